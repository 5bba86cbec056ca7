#pragma once
// The application object: title, executable path, the default error box and the one guard that
// every event handler runs inside, so that no exception crosses Qt's event loop.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <utility>

class TApplication : public QObject {
    Q_OBJECT
public:
    explicit TApplication(QObject* parent = nullptr);
    ~TApplication() override;
    Q_DISABLE_COPY(TApplication)

    // The title names the program (the error box's caption); window captions stay exactly
    // their own text.
    QString Title() const { return FTitle; }
    void SetTitle(const QString& title) { FTitle = title; }

    // The first form created; the application's dialogs are its children.
    QWidget* MainForm() const { return FMainForm; }
    void SetMainForm(QWidget* form) { FMainForm = form; }

    // Whether the platform can report where a window is. Where it cannot (Wayland), a window's
    // position is whatever the program last asked for. Tests set it to stand for either kind.
    bool WindowPositionsKnown() const;
    void SetWindowPositionsKnown(bool known) { FPositionsKnown = known ? 1 : 0; }

    // The executable's full path in the system's own form (C:\Tools\Poster.exe on Windows); tests
    // set it to place the files kept beside the executable.
    QString ExeName() const;
    void SetExeName(const QString& path) { FExeName = path; }

    // Dispatches every pending event once.
    void ProcessMessages();

    // The default error box: the title as caption, a stop icon, OK, and the text with a full stop
    // appended when its last character sorts after ".".
    void ShowException(const QString& message);
    static QString ErrorBoxText(const QString& message);
    // Replaces the modal box, for tests that only need to read what would be shown.
    using ErrorBoxHook = std::function<void(const QString& text)>;
    void SetErrorBoxHook(ErrorBoxHook hook) { FErrorBoxHook = std::move(hook); }

    // Runs fn; an exception that leaves it goes to the error box. Returns false when one did.
    template <class Fn> bool Guard(Fn&& fn)
    {
        try {
            std::forward<Fn>(fn)();
            return true;
        } catch (...) {
            HandleException(std::current_exception());
            return false;
        }
    }
    void HandleException(std::exception_ptr error);

    // When on, a change of the system's regional settings reloads the date and time formats.
    bool UpdateFormatSettings() const { return FUpdateFormatSettings; }
    void SetUpdateFormatSettings(bool on) { FUpdateFormatSettings = on; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString FTitle;
    QString FExeName;
    QPointer<QWidget> FMainForm;
    int FPositionsKnown = -1;  // -1: as the platform says
    ErrorBoxHook FErrorBoxHook;
    bool FUpdateFormatSettings = true;
};

// The one application object of the process, created by the program's entry (or the test main).
extern TApplication* Application;
