/*
 * Drives a modal dialog from inside the event loop that its own blocking call runs. Start queues
 * the first look for a step, Poll re-arms itself until the dialog is ready, and Apply records the
 * dialog, queues what comes next and then sends the input. WatchAfterLast keeps looking after the
 * last step. Fail sets FStopped, which makes later timer callbacks return at once, and ends the
 * dialog so that the blocked caller gets control back.
 */
#include "tests/support/widgets/ModalAnswer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>

namespace {

constexpr int PollIntervalMs = 5;
// Access keys are shortcuts of the active window; a dialog gets this long to become active.
constexpr int ActivationBoundMs = 1000;

// The order decides which button a click picks when two share a caption, as Apply takes the first
// match. Centres are compared, so buttons of different height still count as one row when they are
// centred alike: centres (90, 40) and (10, 40) come out as 10 then 90, and (10, 41) follows both.
QList<QAbstractButton*> VisibleButtons(QWidget* modal)
{
    QList<QAbstractButton*> buttons;
    for (QAbstractButton* b : modal->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(modal)) buttons.append(b);
    std::stable_sort(buttons.begin(), buttons.end(), [modal](QAbstractButton* a, QAbstractButton* b) {
        const QPoint pa = a->mapTo(modal, a->rect().center());
        const QPoint pb = b->mapTo(modal, b->rect().center());
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return buttons;
}

// A label named "Message" wins even when its text is empty; only the last fallback skips empty
// labels, and it goes by child order, not by position on screen.
QString MessageText(QWidget* modal)
{
    if (auto* box = qobject_cast<QMessageBox*>(modal)) return box->text();
    if (auto* label = modal->findChild<QLabel*>(QStringLiteral("Message"))) return label->text();
    for (QLabel* label : modal->findChildren<QLabel*>())
        if (!label->text().isEmpty()) return label->text();
    return QString();
}

QImage IconImage(QWidget* modal)
{
    if (auto* box = qobject_cast<QMessageBox*>(modal)) return box->iconPixmap().toImage();
    if (auto* label = modal->findChild<QLabel*>(QStringLiteral("Image"))) return label->pixmap().toImage();
    return QImage();
}

// Has to run before the action, which may close or destroy the dialog. What it keeps are copies,
// except Widget, which follows the dialog's lifetime. Buttons, ButtonNames and ButtonRects are
// filled in one loop, so the same index means the same button in all three. Of two labels with the
// same objectName, the later one stays in Labels.
ModalSeen Capture(QWidget* modal)
{
    ModalSeen seen;
    seen.Found = true;
    seen.ClassName = QString::fromLatin1(modal->metaObject()->className());
    seen.Title = modal->windowTitle();
    seen.Text = MessageText(modal);
    for (QLabel* label : modal->findChildren<QLabel*>())
        if (!label->objectName().isEmpty()) seen.Labels.insert(label->objectName(), label->text());
    for (QAbstractButton* b : VisibleButtons(modal)) {
        seen.Buttons.append(b->text());
        seen.ButtonNames.append(b->objectName());
        seen.ButtonRects.append(QRect(b->mapTo(modal, QPoint(0, 0)), b->size()));
    }
    // QWidget::focusWidget() tells which child has or would get the focus, so this works even
    // while the dialog is not the active window.
    if (QWidget* focus = modal->focusWidget()) seen.FocusName = focus->objectName();
    seen.Icon = IconImage(modal);
    seen.Geometry = modal->frameGeometry();
    seen.Image = modal->grab().toImage();
    seen.Widget = modal;
    return seen;
}

}  // namespace

ModalAction ModalAction::PressKey(int key, Qt::KeyboardModifiers modifiers)
{
    ModalAction a;
    a.FKind = Kind::Key;
    a.FKey = key;
    a.FModifiers = modifiers;
    return a;
}

ModalAction ModalAction::Type(const QString& text)
{
    ModalAction a;
    a.FKind = Kind::Type;
    a.FText = text;
    return a;
}

ModalAction ModalAction::ClickButton(const QString& captionOrName)
{
    ModalAction a;
    a.FKind = Kind::Click;
    a.FButton = captionOrName;
    return a;
}

ModalAction ModalAction::CloseBox()
{
    ModalAction a;
    a.FKind = Kind::Close;
    return a;
}

ModalAction ModalAction::Look()
{
    return ModalAction();
}

QString ModalAction::Describe() const
{
    switch (FKind) {
    case Kind::Key:
        // Key and modifiers share one integer in a key sequence: Key_N with AltModifier reads
        // "Alt+N".
        return QKeySequence(FKey | int(FModifiers)).toString();
    case Kind::Type:
        // What is typed may be a secret of the test; its length is enough to tell the step.
        return QStringLiteral("type %1 characters").arg(FText.size());
    case Kind::Click:
        return QStringLiteral("click \"%1\"").arg(FButton);
    case Kind::Close:
        return QStringLiteral("close box");
    case Kind::Look:
        break;
    }
    return QStringLiteral("look");
}

ModalAnswer::ModalAnswer(const ModalAction& action, int stepTimeoutMs)
    : ModalAnswer(QList<ModalAction>{action}, stepTimeoutMs)
{}

// FSeen gets one default entry per action up front, so a step that never ran reads as Found false.
// With an empty list Start queues nothing and Done() is true at once.
ModalAnswer::ModalAnswer(const QList<ModalAction>& actions, int stepTimeoutMs)
    : FActions(actions), FSeen(actions.size()), FStepTimeoutMs(stepTimeoutMs),
      FContext(std::make_unique<QObject>())
{
    Start(0);
}

// FContext is declared last and therefore destroyed first, which cancels the pending timers while
// the lists their callbacks use still exist.
ModalAnswer::~ModalAnswer() = default;

const ModalSeen& ModalAnswer::Seen(qsizetype i) const
{
    // Static, so that the returned reference stays valid for an index out of range.
    static const ModalSeen none;
    return i >= 0 && i < FSeen.size() ? FSeen.at(i) : none;
}

// The step's time runs from this call, not from the opening of the dialog. The timer fires only
// once an event loop runs, normally the one of the modal call that follows.
void ModalAnswer::Start(qsizetype step)
{
    if (step >= FActions.size() || FStopped) return;
    const QDeadlineTimer deadline(FStepTimeoutMs);
    QTimer::singleShot(0, FContext.get(), [this, step, deadline] { Poll(step, deadline, std::nullopt); });
}

// The deadline bounds only the wait for a visible modal widget; it is not looked at once there is
// one. With the default 5000 ms, a dialog that appears after 4900 ms still gets its full
// activation wait. The activation bound is empty until a keyboard step first finds the dialog
// inactive.
void ModalAnswer::Poll(qsizetype step, QDeadlineTimer deadline, std::optional<QDeadlineTimer> activation)
{
    if (FStopped) return;
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) {
        if (deadline.hasExpired()) {
            Fail(step, QStringLiteral("no modal widget within %1 ms").arg(FStepTimeoutMs), nullptr);
            return;
        }
        // Drops any activation bound, so that the next dialog to appear gets a whole one.
        QTimer::singleShot(PollIntervalMs, FContext.get(),
                           [this, step, deadline] { Poll(step, deadline, std::nullopt); });
        return;
    }
    const ModalAction::Kind kind = FActions.at(step).What();
    // Clicks, closing and looking do not depend on the active window and go ahead at once. A
    // keyboard step whose dialog is still inactive when the bound ends is applied all the same,
    // since its keys are sent straight to a widget.
    if ((kind == ModalAction::Kind::Key || kind == ModalAction::Kind::Type) &&
        QApplication::activeWindow() != modal) {
        if (!activation) {
            activation = QDeadlineTimer(ActivationBoundMs);
            modal->activateWindow();
        }
        if (!activation->hasExpired()) {
            QTimer::singleShot(PollIntervalMs, FContext.get(),
                               [this, step, deadline, activation] { Poll(step, deadline, activation); });
            return;
        }
    }
    Apply(step, modal);
}

void ModalAnswer::Apply(qsizetype step, QWidget* modal)
{
    const ModalAction& action = FActions.at(step);
    // Recorded before the button is looked up, so a click that finds no button still leaves what
    // the step saw, and the error can list the captions.
    FSeen[step] = Capture(modal);

    QAbstractButton* button = nullptr;
    if (action.What() == ModalAction::Kind::Click) {
        for (QAbstractButton* b : VisibleButtons(modal)) {
            if (b->text() == action.Button() || b->objectName() == action.Button()) {
                button = b;
                break;
            }
        }
        if (!button) {
            Fail(step,
                 QStringLiteral("no button \"%1\" among [%2]")
                     .arg(action.Button(), FSeen[step].Buttons.join(QStringLiteral(", "))),
                 modal);
            return;
        }
    }

    // The next step is scheduled first: the action may open a nested modal loop that only returns
    // once that step has answered it. After the last step, the dialog is watched until it ends.
    ++FApplied;
    if (step + 1 < FActions.size()) {
        Start(step + 1);
    } else {
        const QDeadlineTimer deadline(FStepTimeoutMs);
        QTimer::singleShot(PollIntervalMs, FContext.get(), [this, deadline] { WatchAfterLast(deadline); });
    }

    // Without a usable focus widget the keys go to the dialog itself, where QDialog handles Escape
    // and Return.
    QWidget* target = modal->focusWidget();
    if (!target || (target != modal && !modal->isAncestorOf(target))) target = modal;
    switch (action.What()) {
    case ModalAction::Kind::Key:
        QTest::keyClick(target, Qt::Key(action.Key()), action.Modifiers());
        break;
    case ModalAction::Kind::Type:
        // QTest types ASCII only; other characters go as key events that carry just their text.
        for (const QChar c : action.Text()) {
            // In "café", c, a and f go through QTest, while é (0xE9, not below 0x80) takes the
            // event pair below.
            if (c.unicode() < 0x80) {
                QTest::keyClick(target, char(c.unicode()));
                continue;
            }
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(target, &press);
            QApplication::sendEvent(target, &release);
        }
        break;
    case ModalAction::Kind::Click:
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        break;
    case ModalAction::Kind::Close:
        if (QWindow* window = modal->windowHandle())
            window->close();
        else
            modal->close();
        break;
    case ModalAction::Kind::Look:
        break;
    }
}

// Looks at whichever modal widget is active, not just the one the last step answered. The first
// look that finds none visible ends the watch for good, without an error.
void ModalAnswer::WatchAfterLast(QDeadlineTimer deadline)
{
    if (FStopped) return;
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    if (deadline.hasExpired()) {
        // The last step was already counted as applied, so here Applied() is complete while Done()
        // is false.
        Fail(FActions.size() - 1,
             QStringLiteral("a modal widget (\"%1\") is still open %2 ms after the last step")
                 .arg(modal->windowTitle())
                 .arg(FStepTimeoutMs),
             modal);
        return;
    }
    QTimer::singleShot(PollIntervalMs, FContext.get(), [this, deadline] { WatchAfterLast(deadline); });
}

// A null modal means there is nothing to close. FStopped is set first, so a timer that fires while
// the dialog ends does nothing. A lone Look with a 300 ms bound on a dialog titled "Question"
// gives: step 0 (look): a modal widget ("Question") is still open 300 ms after the last step.
void ModalAnswer::Fail(qsizetype step, const QString& why, QWidget* modal)
{
    FStopped = true;
    FError = QStringLiteral("step %1 (%2): %3").arg(step).arg(FActions.at(step).Describe(), why);
    // End the dialog whatever it is, so that the blocked test goes on to report the failure.
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->done(QDialog::Rejected);
    else if (modal)
        modal->close();
}
