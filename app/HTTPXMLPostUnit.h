#pragma once
// The main window: eleven request slots kept as files in the working directory, the post target
// with host substitution, the post itself, and edit tracking with slot switching.
#include "app/BackgroundWriter.h"
#include "app/PostRun.h"
#include "slots/SlotFiles.h"
#include "platform/Controls.h"

#include <memory>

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

class TForm1 : public TForm, private TPostWindow {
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

    // The slot's own request header lines (its file SlotHeadersFileName), as loaded or last
    // edited; Save and Post write them, every post sends them.
    QString Headers() const { return FHeaders; }
    // An edit of the headers: a changed text marks the slot modified and is saved with it.
    void SetHeaders(const QString& text);
    // Why the headers text would be refused by a post to the current target; empty when it would go.
    QString HeadersRefusal(const QString& text, int* line = nullptr) const;

    // The URL the next post goes to; LabelPostTo shows it with any password masked.
    QString PostTarget() const { return FPostTarget; }
    // True from the click on "Post" until the post has ended.
    bool Posting() const { return FPost.Running(); }
    // True while a save or a reply is on its way to its file.
    bool Writing() const { return FWriter.Busy(); }
    // The response file whose text Memo1 shows whole and untouched; empty when Memo1's text is
    // its own or only a part of its file's.
    QString ResponseSource() const { return FResponseKept ? QString() : FResponseSource; }
    // Where the posts take their connection options from (the extras' connection settings); it
    // must outlive the window's posts.
    void SetPostConnection(TPostConnection* connection) { FPost.SetConnection(connection); }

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
    // For the window's feedback: a post went out, bytes came in, its exchange ended (the status
    // line is empty when no reply was read; the error text is empty on success).
    void PostStarted();
    void PostProgress(qint64 bytesReceived);
    void PostReplied(const QString& statusLine, qint64 bodySize, const QString& errorText);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void LoadBase();
    void SaveBase();
    void SetSlotFileNames(int slot);
    void TakeSlotForSave(int slot);
    TBackgroundWriter::TJob ResponseSaveJob(const QString& fileName, bool* large);
    QByteArray QueueSlotSave(TBackgroundWriter::TJob response, TBackgroundWriter::TDone postSaved = {});
    void SlotSaved(const QString& status, bool wasModified, const QString& error,
                   const TBackgroundWriter::TDone& postSaved);
    void ShowResponse(const QByteArray& bytes, const QString& source, bool whole = true);
    void ShowResponsePart(bool removed);
    void EndResponsePart();
    void ResponseLoadEnded(bool complete);
    void ResponseTextChanged();
    void ConnectTrackBar(bool on);

    // What the post asks of the window.
    TPostOrder SaveForPost(TBackgroundWriter::TDone saved) override;
    QString LoadedResponseFile() const override { return ResponseFileName; }
    void ShowReply(const QByteArray& reply, const QString& file, bool whole) override;
    void DropReplyDisplay() override;
    void SetPostCaption(const QString& caption) override;

    QString FPostTarget;
    QString FHeadersFileName;
    QString FHeaders;
    bool FHeadersLatin1 = false;
    // Whether a save writes the headers file: it was there when the slot was loaded, or the headers
    // were edited. A slot whose headers nobody touched gets no file.
    bool FHeadersKept = false;
    // A headers file that could not be read: posts fail with this rather than go without the
    // lines, until the headers are edited.
    QString FHeadersReadError;
    bool FBaseReadFailed = false;
    bool FUrlLatin1 = false;
    // Memo1 shows (or takes in) the post's reply, untouched: what the post's life cannot know,
    // since the user's edit or a slot load takes the editor away from it at any state.
    bool FShowsPostReply = false;
    std::shared_ptr<TTextFeed> FResponseFeed;  // the text on its way into Memo1
    QString FFillSource;                       // the file that text comes from
    // While Memo1 is untouched by the user, the file whose text (without blank lines) it stands
    // for: a save writes that, read from the file, instead of the editor's text. So a display
    // that was stopped, or the editor emptied for a post, never saves an empty text over a reply
    // that is whole in its file; and a large save reads nothing from the editor.
    QString FResponseSource;
    // Memo1 shows only the start of FResponseSource (a reply larger than it can hold), or is
    // emptied for a post after it did: a save leaves that file as it is.
    bool FResponseKept = false;
    bool FOwnResponseChange = false;  // the window, not the user, changes Memo1's text
    QMetaObject::Connection FTrackBarConnection;
    TPostRun FPost{*this, FWriter};   // takes the writer, made next, only once a post runs
    TBackgroundWriter FWriter{this};  // last, so its jobs end before anything else goes
};

extern TForm1* Form1;
