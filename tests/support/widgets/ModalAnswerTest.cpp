/*
 * Runs real dialogs through exec() with a ModalAnswer built beforehand, and checks both the result
 * of the dialog and what the answer reports. One test covers dialogs that do or do not end after
 * the last step, the other typing followed by a click.
 */
#include "tests/support/widgets/ModalAnswer.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <gtest/gtest.h>

namespace {

// A dialog with a fault: it swallows Escape, so answering with Escape does not end it.
class TDeafDialog : public QDialog {
protected:
    // QDialog's own handler is what turns Escape into a rejection; as it is not called here, the
    // key has no effect.
    void keyPressEvent(QKeyEvent* event) override { event->accept(); }
};

// The answer's own bound, short so that the failing case ends soon; nothing here measures time.
constexpr int KStepMs = 300;

// exec() returns Rejected in all three cases, by Escape in the first and by the answer's forced
// end in the others, so only Done() and Error() tell them apart. Applied() is 1 throughout,
// because the time runs out after the step was applied.
TEST(ModalAnswer, ADialogThatOutlivesTheLastStepFailsInsteadOfHanging)
{
    const struct {
        const char* what;
        bool deaf;
        ModalAction action;
        bool done;
    } cases[] = {
        {"Escape ends a dialog", false, ModalAction::PressKey(Qt::Key_Escape), true},
        {"a dialog deaf to Escape", true, ModalAction::PressKey(Qt::Key_Escape), false},
        {"a look leaves it open", false, ModalAction::Look(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<QDialog> dialog(c.deaf ? new TDeafDialog : new QDialog);
        dialog->setWindowTitle(QStringLiteral("Question"));
        ModalAnswer answer(c.action, KStepMs);
        EXPECT_EQ(dialog->exec(), QDialog::Rejected);
        EXPECT_EQ(answer.Applied(), 1);
        EXPECT_EQ(answer.Done(), c.done) << answer.Error().toStdString();
        if (!c.done)
            EXPECT_TRUE(answer.Error().contains(QStringLiteral("(\"Question\") is still open")))
                << answer.Error().toStdString();
        else
            EXPECT_TRUE(answer.Error().isEmpty()) << answer.Error().toStdString();
    }
}

// The other field comes first in the layout and must stay empty, which shows that the text follows
// the focus and not the child order.
TEST(ModalAnswer, TypesIntoTheFieldWithTheFocusThenAnswers)
{
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* other = new QLineEdit(&dialog);
    auto* field = new QLineEdit(&dialog);
    field->setObjectName(QStringLiteral("Field"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* label = new QLabel(QStringLiteral("Name it:"), &dialog);
    label->setObjectName(QStringLiteral("Prompt"));
    layout->addWidget(label);
    // Has no objectName, so it must be absent from the Labels compared below.
    layout->addWidget(new QLabel(QStringLiteral("unnamed"), &dialog));
    layout->addWidget(other);
    layout->addWidget(field);
    layout->addWidget(buttons);
    field->setFocus();

    // The é takes the path for characters beyond ASCII; the space and x after it show that both
    // paths keep the order of the text.
    ModalAnswer answer(
        {ModalAction::Type(QStringLiteral("caf\u00e9 x")), ModalAction::ClickButton(QStringLiteral("OK"))});
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    ASSERT_TRUE(answer.Done()) << answer.Error().toStdString();
    EXPECT_EQ(answer.Seen(0).FocusName, QStringLiteral("Field"));
    EXPECT_EQ(answer.Seen(0).Labels,
              (QMap<QString, QString>{{QStringLiteral("Prompt"), QStringLiteral("Name it:")}}));
    EXPECT_EQ(field->text(), QStringLiteral("caf\u00e9 x"));
    EXPECT_TRUE(other->text().isEmpty());
    // What was typed is not in the step's description, which a failing test prints.
    EXPECT_EQ(ModalAction::Type(QStringLiteral("secret")).Describe(), QStringLiteral("type 6 characters"));
}

}  // namespace
