#pragma once
// The owner of the window's post: its life (TPostLife), the client of its exchange, the sink that
// takes the reply into its file as it arrives, the reply itself and the serial that tells this
// post's late save or write from an earlier one's. The window's handlers forward to it; it runs
// the life's actions and asks the window (TPostWindow) only for the slot and the editor.
#include "app/BackgroundWriter.h"
#include "app/PostLife.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class THttpClient;
struct THttpOutcome;
struct TConnectionOptions;
class TResponseSink;

// What a post goes with, all taken at the click.
struct TPostOrder {
    QString Url;
    bool UrlLatin1 = false;     // the URL's bytes as its file holds them
    QByteArray Body;            // the bytes the request file will hold
    QString ResponseFile;       // where the reply goes
    QList<QByteArray> Headers;  // the slot's own header lines, checked
    QString Refusal;            // why the headers cannot go: the post fails with it and sends nothing
};

// What a post needs of the window it runs in.
class TPostWindow {
public:
    // Saves the loaded slot on the writer and empties the response editor for the reply; saved
    // follows the save's end. Returns what the post goes with.
    virtual TPostOrder SaveForPost(TBackgroundWriter::TDone saved) = 0;
    // The response file of the slot loaded now.
    virtual QString LoadedResponseFile() const = 0;
    // Starts filling the response editor with the reply, headed for file; whole tells whether the
    // reply is all of the body or only the start that the editor could show (SetHoldLimit).
    virtual void ShowReply(const QByteArray& reply, const QString& file, bool whole) = 0;
    // Empties the response editor if it still shows or takes in the reply.
    virtual void DropReplyDisplay() = 0;
    virtual void SetPostCaption(const QString& caption) = 0;

protected:
    ~TPostWindow() = default;
};

// What a post takes from the connection settings and asks of the user about them; the window's
// extras install it. Without it a post goes with no options: direct, trusting the system alone.
class TPostConnection {
public:
    // The options of the next exchange, with their callbacks; taken afresh for each.
    virtual TConnectionOptions Options() = 0;
    // The exchange failed on a server certificate that is not trusted and that a pin for its host
    // and port would let through. True when the user trusts it: Options() then holds its pin, and
    // the post goes once more. May run a modal question.
    virtual bool TrustCertificate(const THttpOutcome& outcome) = 0;
    // An exchange ended, well or not.
    virtual void Exchanged(const THttpOutcome& outcome) = 0;

protected:
    ~TPostConnection() = default;
};

class TPostRun : public QObject {
    Q_OBJECT
public:
    // The writer takes the reply's write; both must outlive the run's jobs.
    TPostRun(TPostWindow& window, TBackgroundWriter& writer);
    ~TPostRun() override;

    // True from the click on "Post" until the post has ended.
    bool Running() const { return FLife.Running(); }
    TPostState State() const { return FLife.State(); }
    // Where the posts take their connection options from; it must outlive the run's posts.
    void SetConnection(TPostConnection* connection) { FConnection = connection; }

    // What the window tells the post.
    void Click();        // the button: starts a post, or stops the one that runs
    void SlotChanged();  // another slot was loaded
    void Close();        // the window closes
    void FillEnded();    // the editor's fill of the reply has ended, however

signals:
    // The request went out, bytes came in, the exchange ended (the status line is empty when no
    // reply was read; the error text is empty on success), the post ended.
    void Started();
    void Progress(qint64 bytesReceived);
    void Replied(const QString& statusLine, qint64 bodySize, const QString& errorText);
    void Ended();

private:
    void Fire(TPostEvent event);
    void Save();
    void Send(bool again = false);
    void Write();
    void Saved(quint64 post, const QString& error);
    void Finished(const THttpOutcome& outcome);
    void Written(quint64 post, const QString& error);
    bool Current(quint64 post) const { return post == FSerial && Running(); }

    TPostWindow& FWindow;
    TBackgroundWriter& FWriter;
    TPostLife FLife;
    quint64 FSerial = 0;  // counts the posts; a save's or write's end names the post it was for
    TPostOrder FOrder;
    TPostConnection* FConnection = nullptr;
    bool FTrustAsked = false;  // this post asked whether to trust the server's certificate
    std::unique_ptr<THttpClient> FClient;
    std::shared_ptr<TResponseSink> FSink;  // the reply's way into its file as it arrives
    QByteArray FReply;                     // the reply, from its arrival until its write and fill have it
    bool FReplyWhole = true;               // FReply is the whole body, not its held start
};
