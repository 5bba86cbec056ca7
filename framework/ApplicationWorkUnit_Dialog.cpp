#include "framework/ApplicationWorkUnit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPalette>

namespace {

// A palette with every role set explicitly, so that a widget carrying it takes nothing from the
// coloured dialog around it.
QPalette SystemButtonPalette()
{
    const QPalette system = QApplication::palette("QPushButton");
    QPalette own;
    for (int g = 0; g < QPalette::NColorGroups; ++g) {
        for (int r = 0; r < QPalette::NColorRoles; ++r) {
            const auto group = QPalette::ColorGroup(g);
            const auto role = QPalette::ColorRole(r);
            own.setBrush(group, role, system.brush(group, role));
        }
    }
    return own;
}

}  // namespace

int ColorMessageDlg(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, TColor Color)
{
    // The dialog is owned here, so it is freed on every way out, a failure while shown included.
    const std::unique_ptr<QDialog> dialog = CreateMessageDialog(Msg, DlgType, Buttons);
    const QPalette buttons = SystemButtonPalette();
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) button->setPalette(buttons);
    QPalette background = dialog->palette();
    background.setColor(QPalette::Window, ColorToQColor(Color));
    // The text keeps its fixed colour on the fixed background whatever the desktop's palette.
    background.setColor(QPalette::WindowText, ColorToQColor(clWindowText));
    dialog->setPalette(background);
    return dialog->exec();
}
