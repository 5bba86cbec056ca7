#include "app/PostRun.h"

#include "app/ReplyFit.h"
#include "slots/ResponseSink.h"
#include "net/ConnectionOptions.h"
#include "net/HttpClient.h"
#include "platform/Application.h"
#include "platform/core/Exception.h"

#include <utility>

TPostRun::TPostRun(TPostWindow& window, TBackgroundWriter& writer) : FWindow(window), FWriter(writer) {}

TPostRun::~TPostRun() = default;

void TPostRun::Click()
{
    // While a post runs the button reads "Stop": a click abandons the wait, writes nothing and
    // reports nothing, so a second request is never sent by accident.
    Fire(FLife.ButtonEvent());
}

void TPostRun::SlotChanged()
{
    Fire(TPostEvent::SlotChange);
}

void TPostRun::Close()
{
    Fire(TPostEvent::Close);
}

void TPostRun::FillEnded()
{
    Fire(TPostEvent::FillEnded);
}

// Takes the life's step for the event and does what it says.
void TPostRun::Fire(TPostEvent event)
{
    const unsigned actions = FLife.Fire(event);
    if (actions & PostSave) Save();
    if ((actions & PostAbort) && FClient) {
        FClient->Abort();
        FClient.reset();
    }
    if (actions & PostDropDisplay) FWindow.DropReplyDisplay();
    if (actions & PostWrite) Write();
    if (actions & PostFill) FWindow.ShowReply(FReply, FOrder.ResponseFile, FReplyWhole);
    if (actions & (PostWrite | PostFill)) FReply.clear();
    // A reply the writer did not take leaves no temporary file: the earlier file stays whole.
    if (actions & (PostAbort | PostEnd)) FSink.reset();
    if (actions & PostEnd) {
        FOrder = {};
        FReply.clear();
    }
    FWindow.SetPostCaption(FLife.ButtonCaption());
    if (actions & PostSend) Send();
    if (actions & PostEnd) emit Ended();
}

void TPostRun::Save()
{
    ++FSerial;
    FTrustAsked = false;
    try {
        // The click saves the slot on the writer, so it never waits for a disk; the request, the
        // bytes its file will hold, goes once the three files are saved.
        FOrder = FWindow.SaveForPost([this, post = FSerial](const QString& error) { Saved(post, error); });
    } catch (...) {
        // A save that could not start ends its post at once; the error box tells why.
        Fire(TPostEvent::Failure);
        throw;
    }
}

void TPostRun::Saved(quint64 post, const QString& error)
{
    if (Current(post)) Fire(error.isEmpty() ? TPostEvent::SaveEnded : TPostEvent::Failure);
}

void TPostRun::Send(bool again)
{
    // A header line that cannot be sent ends the post, saved, before anything goes out.
    if (!FOrder.Refusal.isEmpty()) {
        const QString refusal = FOrder.Refusal;
        Fire(TPostEvent::Failure);
        throw Exception(refusal);
    }
    FClient = std::make_unique<THttpClient>();
    FClient->SetExtraHeaders(FOrder.Headers);
    if (FConnection) FClient->SetConnectionOptions(FConnection->Options());
    // As wynpost does: the reply goes into its file's temporary file as it arrives, and is held
    // for the display too.
    FSink = std::make_shared<TResponseSink>(FOrder.ResponseFile);
    FClient->SetBodySink(FSink.get());
    // Of the reply, only what the response editor can show is held (the file gets it whole).
    FClient->SetHoldLimit(ReplyHoldLimit());
    connect(FClient.get(), &THttpClient::Finished, this,
            [this](const THttpOutcome& outcome) { Application->Guard([&] { Finished(outcome); }); });
    connect(FClient.get(), &THttpClient::Progress, this, &TPostRun::Progress);
    // The body stays until the exchange has ended, for a post that goes once more; the client
    // shares it, so it costs nothing twice.
    FClient->Post(FOrder.Url, FOrder.Body, FOrder.UrlLatin1);
    if (!again) emit Started();
}

void TPostRun::Finished(const THttpOutcome& outcome)
{
    // The client goes once its signal has returned; the outcome holds all that is needed. A reply
    // not committed leaves the earlier file whole, its temporary file going with the sink.
    FClient.release()->deleteLater();
    if (FConnection) FConnection->Exchanged(outcome);
    // A server certificate the user may trust on purpose: asked once per post; trusted, the post
    // goes once more with its pin, and only that exchange's end is reported.
    if (!outcome.Success && outcome.CertificateCanBePinned && FConnection && !FTrustAsked) {
        FTrustAsked = true;
        const quint64 post = FSerial;
        const bool trusted = FConnection->TrustCertificate(outcome);
        // The question waited for the user; the window may have closed meanwhile.
        if (!Current(post) || State() != TPostState::Waiting) return;
        if (trusted) {
            FSink.reset();
            Send(true);
            return;
        }
    }
    FOrder.Body.clear();
    emit Replied(outcome.StatusLine, outcome.Success ? outcome.BodySize : outcome.Body.size(),
                 outcome.Success ? QString() : outcome.ErrorText);
    if (!outcome.Success) {
        FSink.reset();
        Fire(TPostEvent::Failure);
        throw Exception(outcome.ErrorText);
    }
    // The reply goes to its file on the writer while the editor takes it in, so that neither
    // waits for the other; it is shown only while the posted slot is still the one loaded.
    FReply = outcome.Body;
    FReplyWhole = outcome.Body.size() == outcome.BodySize;
    Fire(FOrder.ResponseFile == FWindow.LoadedResponseFile() ? TPostEvent::Reply : TPostEvent::ReplyAway);
}

void TPostRun::Write()
{
    FWriter.Queue(
        {FOrder.ResponseFile}, [sink = std::exchange(FSink, nullptr)] { sink->Commit(); },
        [this, post = FSerial](const QString& error) { Application->Guard([&] { Written(post, error); }); });
}

void TPostRun::Written(quint64 post, const QString& error)
{
    if (Current(post)) Fire(error.isEmpty() ? TPostEvent::WriteEnded : TPostEvent::Failure);
    if (!error.isEmpty()) throw EFileError(error);
}
