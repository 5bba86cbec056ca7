#pragma once
// Answers a modal dialog that the code under test is about to open, so that a test can call the
// blocking routine directly and still end the dialog the way a user would.
//
//   ModalAnswer answer(ModalAction::PressKey(Qt::Key_Escape));
//   const int result = ColorMessageDlg("Abandon modifications?", mtConfirmation, mbYesNoCancel, clBtnFace);
//   ASSERT_TRUE(answer.Done()) << answer.Error().toStdString();
//   EXPECT_EQ(answer.Seen().Title, "Confirm");
//
// Construct the answer before the modal call. Single-shot timers then look for
// QApplication::activeModalWidget() every few milliseconds, up to a bound for each step; once a
// visible one is there, they record what it shows (ModalSeen) and apply the step's action. Several
// actions apply one after the other, each to the modal widget active at that time: this answers
// a dialog that stays open after the first action, or a second dialog opened after the first.
//
// A step that cannot be applied (no modal widget within the bound, no such button) is recorded in
// Error(); when a modal widget was there, it is closed, so that a faulty test fails instead of
// hanging. So is a modal widget still open one bound after the last step: a dialog that outlives
// its answer fails the test instead of hanging it. Destroying the answer cancels whatever has not
// run yet.
#include <QDeadlineTimer>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

// One thing a user does to a modal dialog.
class ModalAction {
public:
    enum class Kind { Key, Type, Click, Close, Look };

    // A key press and release, sent to the dialog's focus widget (the dialog itself if none):
    // PressKey(Qt::Key_Return), PressKey(Qt::Key_Escape), PressKey(Qt::Key_N, Qt::AltModifier).
    static ModalAction PressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Key presses typing the text into the dialog's focus widget (a password or file name field).
    static ModalAction Type(const QString& text);
    // A left click on the first visible button whose caption ("&No", "OK") or objectName ("No")
    // equals the given text.
    static ModalAction ClickButton(const QString& captionOrName);
    // The window's close box: the close request goes through the window system, as from the
    // title bar.
    static ModalAction CloseBox();
    // Only records what the dialog shows and leaves it open (for a check between two actions
    // that the dialog is still there).
    static ModalAction Look();

    Kind What() const { return FKind; }
    int Key() const { return FKey; }
    Qt::KeyboardModifiers Modifiers() const { return FModifiers; }
    QString Button() const { return FButton; }
    QString Text() const { return FText; }
    QString Describe() const;

private:
    Kind FKind = Kind::Look;
    int FKey = 0;
    Qt::KeyboardModifiers FModifiers = Qt::NoModifier;
    QString FButton;
    QString FText;
};

// What a step saw of the modal widget, just before applying its action.
struct ModalSeen {
    bool Found = false;
    // The widget's class, e.g. "TMessageDialog" or "QMessageBox", and its windowTitle().
    QString ClassName;
    QString Title;
    // The message: QMessageBox::text(), else the label "Message", else the first label's text.
    QString Text;
    // The text of every label with an objectName, by that name.
    QMap<QString, QString> Labels;
    // The visible buttons, top to bottom and left to right: captions, objectNames, and rectangles
    // in the dialog's coordinates (as in Image).
    QStringList Buttons;
    QStringList ButtonNames;
    QList<QRect> ButtonRects;
    // objectName of the focus widget inside the dialog.
    QString FocusName;
    // QMessageBox::iconPixmap() or the pixmap of the label "Image"; null when there is none.
    QImage Icon;
    // frameGeometry() in screen coordinates, and grab() of the whole dialog.
    QRect Geometry;
    QImage Image;
    // The dialog itself; null once it has been destroyed.
    QPointer<QWidget> Widget;
};

class ModalAnswer {
public:
    explicit ModalAnswer(const ModalAction& action, int stepTimeoutMs = 5000);
    explicit ModalAnswer(const QList<ModalAction>& actions, int stepTimeoutMs = 5000);
    ~ModalAnswer();
    ModalAnswer(const ModalAnswer&) = delete;
    ModalAnswer& operator=(const ModalAnswer&) = delete;

    // True when every action found its modal widget and was applied.
    bool Done() const { return FApplied == FActions.size() && FError.isEmpty(); }
    // How many actions were applied so far.
    qsizetype Applied() const { return FApplied; }
    // Empty, or what went wrong with which step.
    QString Error() const { return FError; }
    // What step i saw (a default ModalSeen with Found false when it never ran).
    const ModalSeen& Seen(qsizetype i = 0) const;

private:
    void Start(qsizetype step);
    void Poll(qsizetype step, QDeadlineTimer deadline, std::optional<QDeadlineTimer> activation);
    void Apply(qsizetype step, QWidget* modal);
    void WatchAfterLast(QDeadlineTimer deadline);
    void Fail(qsizetype step, const QString& why, QWidget* modal);

    QList<ModalAction> FActions;
    QList<ModalSeen> FSeen;
    int FStepTimeoutMs;
    qsizetype FApplied = 0;
    bool FStopped = false;
    QString FError;
    std::unique_ptr<QObject> FContext;  // the pending timers' context; deleting it cancels them
};
