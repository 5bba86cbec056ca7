#pragma once
// The main window: eleven request slots kept as files in the working directory, the post target
// with host substitution, the post itself, and edit tracking with slot switching.
#include "app/SlotFiles.h"
#include "platform/Controls.h"

#include <QPointer>
#include <memory>
#include <thread>

class THttpClient;
struct THttpOutcome;
class TResponseSink;
class TTextFeed;

// Shared state of the window, one set per process.
extern QString UrlFileName;
extern QString RequestFileName;
extern QString ResponseFileName;
extern QString HostFileName;
extern bool SlotModified;
extern QString UrlBaseline;
extern QString RequestBaseline;

// The tint of the URL field and editors of a slot that was never saved.
constexpr TColor UnsavedSlotColor = 16448250;


class TForm1 : public TForm {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls, by their designer names.
    TPanel* Panel1;
    TLabel* Label3;
    TEdit* Edit1;
    TCheckBox* HostSub;
    TEdit* Edit2;
    TLabel* Label4;
    TButton* Button2;
    TMemo* Memo2;
    TButton* Button1;
    TLabel* LabelPostTo;
    TPanel* Panel3;
    TLabel* LabelSel;
    TTrackBar* TrackBar1;
    TButton* Button4;
    TMemo* Memo3;
    TMemo* Memo4;
    TSplitter* Splitter1;
    TPanel* Panel2;
    TLabel* Label1;
    TButton* Button3;
    TLabel* LabelWhite;
    TMemo* Memo1;
    TStatusBar* StatusBar1;
    TTimer* Timer1;

    void LoadSlot(int slot);
    void SaveSlot(int slot);
    void UpdatePostTarget();
    void StripBlankResponseLines();
    void TakeEditBaseline();

    // The URL the next post goes to; LabelPostTo shows it with any password masked.
    QString PostTarget() const { return FPostTarget; }
    // True while a post waits for its reply.
    bool Posting() const;

    // Event handlers.
    void FormCreate();
    void FormClose();
    void FormDestroy();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void TrackBar1Change();
    void Edit1Enter();
    void Edit1KeyUp();
    void Edit2KeyUp();
    void HostSubClick();
    void Memo2Enter();
    void Memo2KeyUp();
    void Timer1Timer();

signals:
    // A post ended: its reply was written and shown, it failed, or it was stopped.
    void PostEnded();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void LoadBase();
    void SaveBase();
    void SetSlotFileNames(int slot);
    void ShowResponse(const QByteArray& bytes);
    void ResponseLoadEnded(bool complete);
    void ResponseWritten(quint64 write, bool failed, const QString& error);
    void JoinResponseWriter();
    void EndShownPost();
    void PostFinished(const THttpOutcome& outcome);
    void AbandonPost();
    void ConnectTrackBar(bool on);

    QString FPostTarget;
    bool FBaseReadFailed = false;
    bool FUrlLatin1 = false;
    std::unique_ptr<THttpClient> FClient;
    QString FPostResponseFile;
    std::shared_ptr<TResponseSink> FReplySink;  // the reply's way into its file as it arrives
    std::shared_ptr<TTextFeed> FResponseFeed;  // the reply on its way into Memo1
    bool FShowingPost = false;                 // the post ends once Memo1 shows its reply
    bool FResponseFilled = false;              // and Memo1's fill of it has ended
    std::thread FResponseWriter;               // and the reply is in its file
    quint64 FResponseWrite = 0;                // the write waited for; 0 when none
    quint64 FResponseWrites = 0;
    QString FResponseWriteError;
    QMetaObject::Connection FTrackBarConnection;
};

extern TForm1* Form1;
