#include "tests/support/widgets/ModalAnswer.h"

#include <QDialog>
#include <QKeyEvent>
#include <memory>
#include <gtest/gtest.h>

namespace {

// A dialog with a fault: it swallows Escape, so answering with Escape does not end it.
class TDeafDialog : public QDialog {
protected:
    void keyPressEvent(QKeyEvent* event) override { event->accept(); }
};

// The answer's own bound, short so that the failing case ends soon; nothing here measures time.
constexpr int KStepMs = 300;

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

}  // namespace
