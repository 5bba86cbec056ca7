#include "platform/MessageDialog.h"

#include "platform/Application.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>
#include <array>

namespace {

// Xwayland names its outputs XWAYLAND0, XWAYLAND1 and so on.
bool OnXWayland()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    for (const QScreen* s : QGuiApplication::screens())
        if (s->name().startsWith(QLatin1String("XWAYLAND"))) return true;
    return false;
}

// Indexed by TMsgDlgBtn; the row order is also the order of the buttons on screen.
constexpr std::array<TMsgDlgButtonInfo, mbHelp + 1> ButtonTable{{
    {"&Yes", "Yes", mrYes},
    {"&No", "No", mrNo},
    {"OK", "OK", mrOk},
    {"Cancel", "Cancel", mrCancel},
    {"&Abort", "Abort", mrAbort},
    {"&Retry", "Retry", mrRetry},
    {"&Ignore", "Ignore", mrIgnore},
    {"&All", "All", mrAll},
    {"N&o to All", "NoToAll", mrNoToAll},
    {"Yes to &All", "YesToAll", mrYesToAll},
    {"&Help", "Help", mrNone},
}};

constexpr int DialogMargin = 12;
constexpr int IconTextGap = 12;
constexpr int TextButtonGap = 16;
constexpr int ButtonGap = 8;
constexpr int MinButtonWidth = 75;

bool HasIcon(TMsgDlgType t)
{
    // Relies on the order of TMsgDlgType: a kind added after mtCustom would get no icon.
    return t >= mtWarning && t < mtCustom;
}

QStyle::StandardPixmap IconOf(TMsgDlgType t)
{
    switch (t) {
    case mtWarning:
        return QStyle::SP_MessageBoxWarning;
    case mtError:
        return QStyle::SP_MessageBoxCritical;
    case mtInformation:
        return QStyle::SP_MessageBoxInformation;
    // Serves mtConfirmation; mtCustom is held back by HasIcon before it gets here.
    default:
        return QStyle::SP_MessageBoxQuestion;
    }
}

}  // namespace

const TMsgDlgButtonInfo& MsgDlgButtonInfo(TMsgDlgBtn b)
{
    // at() throws std::out_of_range for a value outside the table.
    return ButtonTable.at(std::size_t(b));
}

QPushButton* MsgDlgButton(QWidget* parent, TMsgDlgBtn b)
{
    const TMsgDlgButtonInfo& info = MsgDlgButtonInfo(b);
    auto* button = new QPushButton(QString::fromLatin1(info.Caption), parent);
    button->setObjectName(QString::fromLatin1(info.Name));
    return button;
}

QString MsgDlgCaption(TMsgDlgType t)
{
    switch (t) {
    case mtWarning:
        return QStringLiteral("Warning");
    case mtError:
        return QStringLiteral("Error");
    case mtInformation:
        return QStringLiteral("Information");
    case mtConfirmation:
        return QStringLiteral("Confirm");
    // A custom kind has no caption of its own and shows the application's title, or Qt's display
    // name while there is no Application object.
    default:
        return Application ? Application->Title() : QGuiApplication::applicationDisplayName();
    }
}

TMessageDialog::TMessageDialog(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                               const QString& Caption)
    : QDialog(Application ? Application->MainForm() : nullptr)
{
    // Only a null caption is replaced; an empty one that is not null gives an empty title.
    setWindowTitle(Caption.isNull() ? MsgDlgCaption(DlgType) : Caption);
    // A caption and a close box; no minimise or maximise box, and the fixed size below.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(DialogMargin, DialogMargin, DialogMargin, DialogMargin);
    top->setSpacing(TextButtonGap);
    // Ties the dialog's size to the layout's size hint, so the user cannot resize it.
    top->setSizeConstraint(QLayout::SetFixedSize);

    auto* body = new QHBoxLayout;
    body->setSpacing(IconTextGap);
    if (HasIcon(DlgType)) {
        auto* image = new QLabel(this);
        image->setObjectName(QStringLiteral("Image"));
        const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        image->setPixmap(style()->standardIcon(IconOf(DlgType), nullptr, this).pixmap(size, size));
        image->setFixedSize(size, size);
        body->addWidget(image, 0, Qt::AlignTop);
    }

    // The text wraps at half the screen's width, as a long message would otherwise run off it.
    auto* message = new QLabel(this);
    message->setObjectName(QStringLiteral("Message"));
    // Markup in a message is shown as typed, not interpreted.
    message->setTextFormat(Qt::PlainText);
    message->setText(Msg);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // A screen 1920 pixels wide lets the text run to 960; the limit does not fall below 200.
    const int maxWidth = screen ? qMax(200, screen->availableGeometry().width() / 2) : 400;
    const QRect textRect =
        QFontMetrics(message->font()).boundingRect(QRect(0, 0, maxWidth, 0), Qt::TextWordWrap, Msg);
    message->setWordWrap(true);
    // An empty message measures as nothing, so the label is kept at one pixel or more each way.
    message->setFixedSize(textRect.size().expandedTo(QSize(1, 1)));
    body->addWidget(message, 1, Qt::AlignTop);
    top->addLayout(body);

    auto* row = new QHBoxLayout;
    row->setSpacing(ButtonGap);
    // With the matching stretch after the buttons, this centres the row.
    row->addStretch(1);
    // Indexed by TMsgDlgBtn and null for buttons not asked for; the default and cancel buttons are
    // chosen from it below.
    std::array<QPushButton*, mbHelp + 1> made{};
    // Follows the enum, so the order in which the caller named the buttons has no effect.
    for (int i = mbYes; i <= mbHelp; ++i) {
        const auto b = TMsgDlgBtn(i);
        if (!Buttons.Contains(b)) continue;
        const TMsgDlgButtonInfo& info = MsgDlgButtonInfo(b);
        auto* button = new QPushButton(QString::fromLatin1(info.Caption), this);
        button->setObjectName(QString::fromLatin1(info.Name));
        button->setMinimumWidth(MinButtonWidth);
        const TModalResult result = info.Result;
        // A button without a result (Help) leaves the dialog open.
        if (result != mrNone) connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        row->addWidget(button);
        made[std::size_t(i)] = button;
    }
    row->addStretch(1);
    top->addLayout(row);
    // Wide enough to show its caption whole: the title bar holds it beside an icon and the window
    // manager's buttons, about a title-bar height each.
    QFont titleFont = font();
    titleFont.setBold(true);
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    const int captionWidth = QFontMetrics(titleFont).horizontalAdvance(windowTitle()) + 5 * titleBar;
    // The spacer has no height and only sets a least width. The layout adds its two side margins,
    // so they are taken off: a needed width of 320 gives a spacer of 296.
    top->addItem(
        new QSpacerItem(captionWidth - 2 * DialogMargin, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));

    // Yes/No/Cancel gives Yes and Cancel. Abort/Retry/Ignore gives Retry and no cancel button, so
    // Escape does nothing there. A lone OK is both.
    FDefaultButton = made[mbOK] ? made[mbOK] : made[mbYes] ? made[mbYes] : made[mbRetry];
    FCancelButton = made[mbCancel] ? made[mbCancel] : made[mbNo] ? made[mbNo] : made[mbOK];
    if (FDefaultButton) {
        FDefaultButton->setDefault(true);
        FDefaultButton->setFocus(Qt::OtherFocusReason);
    }

    // The size must be settled first, as centring computes from it.
    adjustSize();
    CentreOnScreen();
}

QMargins TMessageDialog::FrameMargins() const
{
    const auto marginsOf = [](const QWidget* w) {
        const QRect f = w->frameGeometry(), g = w->geometry();
        return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(),
                        f.bottom() - g.bottom());
    };
    const QMargins own = marginsOf(this);
    // Before the dialog is framed, its frame and client rectangles are equal and the margins null.
    // The parent's window then lends its own; without a parent they stay zero.
    if (!own.isNull() || !parentWidget()) return own;
    return marginsOf(parentWidget()->window());
}

void TMessageDialog::CentreOnScreen()
{
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QMargins m = FrameMargins();
    const QSize frame = size().grownBy(m);
    const QRect area = screen->availableGeometry();
    // move() places the outer frame of a window, so the frame's size is what gets centred: 400 by
    // 200 in an area of 1920 by 1040 at the origin goes to 760, 420.
    move(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
}

void TMessageDialog::showEvent(QShowEvent* event)
{
    FCentredByFrame = false;
    CentreOnScreen();
    // weston's X window manager puts a dialog that is transient for a shown window where it
    // likes and takes no position from it; one transient for the application's group it puts
    // where the dialog asks. Under Xwayland the dialog is therefore transient for the group (as
    // Qt makes a dialog without a transient parent), which also keeps it above the group's
    // windows.
    if (OnXWayland() && windowHandle()) windowHandle()->setTransientParent(nullptr);
    QDialog::showEvent(event);
}

// Once the window manager has framed the dialog, the frame it really has is centred, if it
// differs from the one taken at first.
bool TMessageDialog::event(QEvent* event)
{
    // Qt handles the event first; the test below only adds to that and does not change the result.
    const bool handled = QDialog::event(event);
    const bool moved = event->type() == QEvent::Move || event->type() == QEvent::Resize;
    if (moved && isVisible() && !FCentredByFrame) {
        const QRect f = frameGeometry();
        // Equal rectangles mean the frame is not known yet, so a later move or resize is awaited.
        if (f != geometry()) {
            // Set before centring, because the move can send another Move event back into this
            // method.
            FCentredByFrame = true;
            CentreOnScreen();
        }
    }
    return handled;
}

void TMessageDialog::reject()
{
    // QDialog's own reject() would end with 0, which equals mrNone here. The close box arrives
    // through this method too.
    done(mrCancel);
}

void TMessageDialog::keyPressEvent(QKeyEvent* event)
{
    // Escape belongs to the cancel button; without one it does nothing, so that it cannot stand
    // for an answer the dialog does not offer.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Clicking gives the button's own result, so Escape in a Yes/No dialog returns mrNo, not
        // mrCancel.
        if (FCancelButton) FCancelButton->click();
        // The key goes no further: QDialog's handler would call reject() and close the dialog even
        // without a cancel button.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

std::unique_ptr<QDialog> CreateMessageDialog(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                                             const QString& Caption)
{
    // The caller owns the dialog, although it may also be a child of the main form, so it must be
    // released before that form is destroyed.
    return std::make_unique<TMessageDialog>(Msg, DlgType, Buttons, Caption);
}
