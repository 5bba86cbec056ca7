#include "app/HTTPXMLPostUnit.h"

#include "app/PostTarget.h"
#include "app/ResponseSink.h"
#include "app/ResponseText.h"
#include "framework/ApplicationWorkUnit.h"
#include "framework/TextWorkUnit.h"
#include "platform/Application.h"
#include "platform/Exception.h"
#include "platform/FontFamily.h"
#include "net/HttpClient.h"
#include "net/HttpUrl.h"
#include "platform/TextFeed.h"
#include "platform/TextFile.h"

#include <QCloseEvent>
#include <QFile>
#include <QFont>

QString UrlFileName;
QString RequestFileName;
QString ResponseFileName;
QString HostFileName;
bool SlotModified = false;
QString UrlBaseline;
QString RequestBaseline;

TForm1* Form1 = nullptr;

namespace {

// The window's designed client size; the outer bounds add the frame.
constexpr int DesignedClientWidth = 476;
constexpr int DesignedClientHeight = 542;

QFont WindowFont()
{
    // Where the designed faces are missing, the metric-compatible free ones.
    QFont f(InstalledFamily(QStringLiteral("MS Sans Serif")));
    f.setPixelSize(11);
    return f;
}

QFont BoldFont()
{
    QFont f = WindowFont();
    f.setBold(true);
    return f;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : TForm(parent)
{
    CreateControls();
    Application->Guard([this] { FormCreate(); });
}

TForm1::~TForm1()
{
    AbandonPost();
    Application->Guard([this] { FormDestroy(); });
}

void TForm1::CreateControls()
{
    setObjectName(QStringLiteral("Form1"));
    SetCaption(QStringLiteral("Wyn HTML XML Post"));
    setFont(WindowFont());
    resize(DesignedClientWidth, DesignedClientHeight);
    SetOuterBounds(306, 264, 484, 576);
    SetMinOuterSize(400, 361);

    auto label = [this](QWidget* parent, const char* name, int l, int t, int w, int h, const QString& caption) {
        TLabel* c = Make<TLabel>(parent, name);
        c->SetBounds(l, t, w, h);
        c->SetCaption(caption);
        return c;
    };
    auto button = [this](QWidget* parent, const char* name, int l, int t, int w, int h, const QString& caption) {
        TButton* c = Make<TButton>(parent, name);
        c->SetBounds(l, t, w, h);
        c->SetCaption(caption);
        return c;
    };
    auto memo = [this](QWidget* parent, const char* name, int l, int t, int w, int h, bool wrap) {
        TMemo* c = Make<TMemo>(parent, name);
        c->SetBounds(l, t, w, h);
        c->SetWordWrap(wrap);
        c->setVerticalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        return c;
    };

    Panel1 = Make<TPanel>(this, "Panel1");
    Panel1->SetBounds(0, 0, DesignedClientWidth, 209);
    Panel1->setMinimumHeight(150);
    Panel1->SetAlign(alTop);

    Label3 = label(Panel1, "Label3", 8, 8, 26, 13, QStringLiteral("URL"));
    Label3->setFont(BoldFont());
    Label3->SetCaption(Label3->Caption());
    Edit1 = Make<TEdit>(Panel1, "Edit1");
    Edit1->SetBounds(8, 24, 460, 21);
    Edit1->SetAnchors(akLeft | akTop | akRight);
    HostSub = Make<TCheckBox>(Panel1, "HostSub");
    HostSub->SetBounds(8, 50, 161, 17);
    HostSub->setText(QStringLiteral("On Post, substitute Host with"));
    Edit2 = Make<TEdit>(Panel1, "Edit2");
    Edit2->SetBounds(168, 48, 300, 21);
    Edit2->SetAnchors(akLeft | akTop | akRight);
    Label4 = label(Panel1, "Label4", 8, 72, 70, 13, QStringLiteral("Request.xml"));
    Label4->setFont(BoldFont());
    Label4->SetCaption(Label4->Caption());
    Button2 = button(Panel1, "Button2", 96, 69, 17, 17, QStringLiteral("x"));
    Button2->setFocusPolicy(Qt::ClickFocus);
    Memo2 = memo(Panel1, "Memo2", 8, 88, 460, 81, true);
    Memo2->SetAnchors(akLeft | akTop | akRight | akBottom);
    Button1 = button(Panel1, "Button1", 8, 176, 75, 25, QStringLiteral("Post"));
    Button1->SetAnchors(akLeft | akBottom);
    LabelPostTo = label(Panel1, "LabelPostTo", 88, 181, 129, 13, QStringLiteral("http://"));
    LabelPostTo->SetAutoSize(false);
    LabelPostTo->SetBounds(88, 181, 129, 13);
    LabelPostTo->SetAnchors(akLeft | akRight | akBottom);
    Panel3 = Make<TPanel>(Panel1, "Panel3");
    Panel3->SetBounds(208, 176, 25, 27);
    Panel3->SetBorderWidth(1);
    Panel3->SetAnchors(akRight | akBottom);
    LabelSel = label(Panel3, "LabelSel", 2, 2, 21, 23, QStringLiteral("0"));
    LabelSel->SetAutoSize(false);
    LabelSel->SetBounds(2, 2, 21, 23);
    LabelSel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    {
        QFont f(InstalledFamily(QStringLiteral("Arial")));
        f.setPixelSize(19);
        f.setBold(true);
        LabelSel->setFont(f);
        QPalette p = LabelSel->palette();
        p.setColor(QPalette::WindowText, ColorToQColor(clBlack));
        LabelSel->setPalette(p);
    }
    TrackBar1 = Make<TTrackBar>(Panel1, "TrackBar1");
    TrackBar1->SetBounds(232, 171, 158, 35);
    TrackBar1->SetAnchors(akRight | akBottom);
    Button4 = button(Panel1, "Button4", 392, 176, 75, 25, QStringLiteral("Save"));
    Button4->SetAnchors(akRight | akBottom);
    Memo3 = memo(Panel1, "Memo3", 96, 96, 121, 23, false);
    Memo4 = memo(Panel1, "Memo4", 96, 120, 121, 23, false);
    for (TMemo* hidden : {Memo3, Memo4}) {
        hidden->SetAnchors(akLeft | akTop | akRight);
        hidden->setVisible(false);
        hidden->setFocusPolicy(Qt::NoFocus);
        hidden->SetText(QStringLiteral("http://127.0.0.1/sample"));
    }

    Splitter1 = Make<TSplitter>(this, "Splitter1");
    Splitter1->SetBounds(0, 209, DesignedClientWidth, 8);
    Splitter1->SetColor(clSkyBlue);
    Splitter1->SetAlign(alTop);

    StatusBar1 = Make<TStatusBar>(this, "StatusBar1");
    StatusBar1->SetBounds(0, DesignedClientHeight - 19, DesignedClientWidth, 19);
    StatusBar1->SetPanelWidths({80, 50});
    StatusBar1->SetAlign(alBottom);

    Panel2 = Make<TPanel>(this, "Panel2");
    Panel2->SetBounds(0, 217, DesignedClientWidth, DesignedClientHeight - 217 - 19);
    Panel2->SetCaption(QStringLiteral("Panel2"));
    Panel2->SetAlign(alClient);
    Label1 = label(Panel2, "Label1", 8, 8, 79, 13, QStringLiteral("Response.xml"));
    Label1->setFont(BoldFont());
    Label1->SetCaption(Label1->Caption());
    Button3 = button(Panel2, "Button3", 96, 5, 17, 17, QStringLiteral("x"));
    Button3->setFocusPolicy(Qt::ClickFocus);
    LabelWhite = label(Panel2, "LabelWhite", 120, 8, 12, 13, QStringLiteral("    "));
    Memo1 = memo(Panel2, "Memo1", 8, 25, 460, 271, true);
    Memo1->SetAnchors(akLeft | akTop | akRight | akBottom);

    Timer1 = MakeNonVisual<TTimer>("Timer1");

    setTabOrder(Edit1, HostSub);
    setTabOrder(HostSub, Edit2);
    setTabOrder(Edit2, Memo2);
    setTabOrder(Memo2, Button1);
    setTabOrder(Button1, TrackBar1);
    setTabOrder(TrackBar1, Button4);
    setTabOrder(Button4, Memo1);
    Edit1->setFocus();

    // Every handler runs inside the application's guard, so a failure shows the error box.
    auto guarded = [](TForm1* self, void (TForm1::*handler)()) {
        return [self, handler] { Application->Guard([self, handler] { (self->*handler)(); }); };
    };
    connect(Button1, &TButton::OnClick, this, guarded(this, &TForm1::Button1Click));
    connect(Button2, &TButton::OnClick, this, guarded(this, &TForm1::Button2Click));
    connect(Button3, &TButton::OnClick, this, guarded(this, &TForm1::Button3Click));
    connect(Button4, &TButton::OnClick, this, guarded(this, &TForm1::Button4Click));
    connect(Edit1, &TEdit::OnEnter, this, guarded(this, &TForm1::Edit1Enter));
    connect(Edit1, &TEdit::OnKeyUp, this, guarded(this, &TForm1::Edit1KeyUp));
    connect(Edit2, &TEdit::OnKeyUp, this, guarded(this, &TForm1::Edit2KeyUp));
    connect(HostSub, &TCheckBox::OnClick, this, guarded(this, &TForm1::HostSubClick));
    connect(Memo2, &TMemo::OnEnter, this, guarded(this, &TForm1::Memo2Enter));
    connect(Memo2, &TMemo::OnKeyUp, this, guarded(this, &TForm1::Memo2KeyUp));
    connect(Timer1, &TTimer::OnTimer, this, guarded(this, &TForm1::Timer1Timer));
    ConnectTrackBar(true);
    Timer1->SetEnabled(true);
}

void TForm1::ConnectTrackBar(bool on)
{
    if (!on) {
        disconnect(FTrackBarConnection);
        return;
    }
    FTrackBarConnection = connect(TrackBar1, &TTrackBar::OnChange, this,
                                  [this] { Application->Guard([this] { TrackBar1Change(); }); });
}

// ---- creation, close, destruction ----------------------------------------------------------

void TForm1::FormCreate()
{
    ApplyFormTheme(this);
    RestoreFormPlacement(Application->ExeName(), this);
    SlotModified = false;
    LoadSlot(TrackBar1->Position());
    LoadBase();
}

void TForm1::FormClose() { SaveFormPlacement(Application->ExeName(), this); }

void TForm1::FormDestroy() { SaveBase(); }

void TForm1::closeEvent(QCloseEvent* event)
{
    // Closing abandons a waiting post at once; the slot is not saved and nothing is asked.
    AbandonPost();
    Application->Guard([this] { FormClose(); });
    event->accept();
}

void TForm1::Button3Click()
{
    Memo1->Clear();
    LabelWhite->SetCaption(QString());
}

void TForm1::Timer1Timer()
{
    StatusBar1->SetPanelText(0, PickVariant(SlotModified, QStringLiteral("Modified"), QString()).toString());
}

// ---- request slots -------------------------------------------------------------------------

void TForm1::SetSlotFileNames(int slot)
{
    UrlFileName = SlotUrlFileName(slot);
    RequestFileName = SlotRequestFileName(slot);
    ResponseFileName = SlotResponseFileName(slot);
}

void TForm1::LoadSlot(int slot)
{
    // A reply still going into the editor belongs to the slot being left.
    if (Memo1->Loading()) Memo1->Clear();
    SetSlotFileNames(slot);
    Memo3->SetText(DefaultUrl);
    FUrlLatin1 = false;
    try {
        if (RegularFileExists(UrlFileName)) {
            for (TWinControl* c : std::initializer_list<TWinControl*>{Edit1, Memo1, Memo2}) c->SetColor(clWindow);
            Memo3->LoadLineFromFile(UrlFileName);
            FUrlLatin1 = Memo3->Latin1();
            try {
                Memo2->Clear();
                if (RegularFileExists(RequestFileName)) {
                    Memo2->LoadFromFile(RequestFileName);
                    StatusBar1->SetPanelText(1, QStringLiteral("Loaded: ") + RequestFileName);
                }
            } catch (const std::exception&) {
            }
            try {
                Memo1->Clear();
                if (RegularFileExists(ResponseFileName)) {
                    ShowResponse(ReadFileBytes(ResponseFileName));
                    Memo1->FinishLoad();
                }
            } catch (const std::exception&) {
            }
        } else {
            for (TWinControl* c : std::initializer_list<TWinControl*>{Edit1, Memo1, Memo2}) c->SetColor(UnsavedSlotColor);
            Edit1->clear();
            Memo1->Clear();
            Memo2->Clear();
        }
    } catch (const std::exception&) {
    }
    Edit1->SetText(FirstLine(Memo3->Line(0)));
    UpdatePostTarget();
    SlotModified = false;
}

void TForm1::SaveSlot(int slot)
{
    SetSlotFileNames(slot);
    Memo3->SetLoadedText(Edit1->Text() + QStringLiteral("\r\n"), FUrlLatin1);
    Memo3->SaveToFile(UrlFileName);
    Memo2->SaveToFile(RequestFileName);
    Memo1->SaveToFile(ResponseFileName);
    StatusBar1->SetPanelText(1, QStringLiteral("Saved: ") + RequestFileName);
    SlotModified = false;
}

void TForm1::Button4Click() { SaveSlot(TrackBar1->Position()); }

// Shows a response by the loading rule with its blank lines removed, in one pass over the bytes:
// a worker thread strips and decodes them piece by piece while Memo1 takes the pieces in on the
// event loop. ResponseLoadEnded follows.
void TForm1::ShowResponse(const QByteArray& bytes)
{
    LabelWhite->SetCaption(QString());
    connect(Memo1, &TMemo::LoadEnded, this, &TForm1::ResponseLoadEnded, Qt::UniqueConnection);
    FResponseFeed = std::make_shared<TTextFeed>([bytes](TTextFeed& feed) {
        TResponsePieces pieces(bytes);
        QString piece;
        while (pieces.Next(&piece))
            if (!piece.isEmpty() && !feed.Put(std::move(piece))) break;
        return TTextFeed::TEnd{pieces.Latin1(), pieces.Removed()};
    });
    Memo1->LoadFromFeed(FResponseFeed);
}

void TForm1::ResponseLoadEnded(bool complete)
{
    const std::shared_ptr<TTextFeed> feed = std::exchange(FResponseFeed, nullptr);
    if (!feed) return;
    // A fill that was abandoned is cleared by whoever abandoned it; one that failed leaves no part.
    if (!complete && feed->Failed()) Memo1->Clear();
    if (complete && feed->End().Removed) LabelWhite->SetCaption(QStringLiteral("White space removed"));
    if (!FShowingPost) return;
    FResponseFilled = true;
    EndShownPost();
}

void TForm1::ResponseWritten(quint64 write, bool failed, const QString& error)
{
    if (write != FResponseWrite) return;  // the post was abandoned meanwhile
    JoinResponseWriter();
    if (failed) {
        FResponseWriteError = error;
        // A reply that could not be kept is not shown either.
        if (FPostResponseFile == ResponseFileName) {
            const bool showing = std::exchange(FShowingPost, false);
            Memo1->Clear();
            LabelWhite->SetCaption(QString());
            FShowingPost = showing;
            FResponseFilled = true;
        }
    }
    EndShownPost();
}

void TForm1::JoinResponseWriter()
{
    if (FResponseWriter.joinable()) FResponseWriter.join();
    FResponseWrite = 0;
}

// The shown post ends once its reply is in its file and Memo1's fill of it has ended.
void TForm1::EndShownPost()
{
    if (!FShowingPost || FResponseWrite != 0 || !FResponseFilled) return;
    FShowingPost = false;
    Button1->SetCaption(QStringLiteral("Post"));
    const QString error = std::exchange(FResponseWriteError, QString());
    emit PostEnded();
    if (!error.isEmpty()) throw EFileError(error);
}

// The same removal on whatever the editor holds now; loads and posts do it on the bytes as they
// fill the editor (ShowResponse), which gives the same text.
void TForm1::StripBlankResponseLines()
{
    bool removed = false;
    LabelWhite->SetCaption(QString());
    Memo1->setUpdatesEnabled(false);
    const QString kept = StripBlankLines(Memo1->Text(), &removed);
    if (removed || kept != Memo1->Text()) Memo1->SetText(kept);
    Memo1->setUpdatesEnabled(true);
    if (removed) LabelWhite->SetCaption(QStringLiteral("White space removed"));
}

// ---- post target ---------------------------------------------------------------------------

void TForm1::UpdatePostTarget()
{
    FPostTarget = HostSub->Checked() ? SubstituteHost(Edit1->Text(), Edit2->Text()) : Edit1->Text();
    // The label shows a password in the URL as ***; the post uses the real URL.
    LabelPostTo->SetCaption(MaskUrlPassword(FPostTarget));
}

void TForm1::HostSubClick()
{
    UpdatePostTarget();
    StatusBar1->SetPanelText(1, QStringLiteral("URL: ") + LabelPostTo->Caption());
}

void TForm1::Edit2KeyUp() { UpdatePostTarget(); }

void TForm1::LoadBase()
{
    HostFileName = HostFileNameFor(Application->ExeName());
    Memo4->Clear();
    if (RegularFileExists(HostFileName)) {
        FBaseReadFailed = true;
        Memo4->LoadLineFromFile(HostFileName);
        FBaseReadFailed = false;
    } else {
        Memo4->AddLine(DefaultBase);
    }
    Edit2->SetText(FirstLine(Memo4->Line(0)));
}

void TForm1::SaveBase()
{
    // A base file that could not be read keeps its content rather than being replaced by nothing.
    if (FBaseReadFailed || HostFileName.isEmpty()) return;
    // Written back in the encoding it was read in.
    const bool latin1 = Memo4->Latin1();
    Memo4->Clear();
    Memo4->SetLoadedText(Edit2->Text() + QStringLiteral("\r\n"), latin1);
    Memo4->SaveToFile(HostFileName);
}

// ---- edit tracking -------------------------------------------------------------------------

void TForm1::TakeEditBaseline()
{
    UrlBaseline = Edit1->Text();
    RequestBaseline = Memo2->Text();
}

void TForm1::Edit1Enter() { TakeEditBaseline(); }
void TForm1::Memo2Enter() { TakeEditBaseline(); }

void TForm1::Edit1KeyUp()
{
    if (Edit1->Text() != UrlBaseline) SlotModified = true;
    UpdatePostTarget();
}

void TForm1::Memo2KeyUp()
{
    if (Memo2->Text() != RequestBaseline) SlotModified = true;
}

void TForm1::TrackBar1Change()
{
    LabelWhite->SetCaption(QString());
    ConnectTrackBar(false);
    // Re-attached on every path, so a failing load or question leaves the track bar working.
    struct Reattach {
        TForm1* Self;
        ~Reattach() { Self->ConnectTrackBar(true); }
    } reattach{this};
    if (!SlotModified) {
        LoadSlot(TrackBar1->Position());
    } else if (ColorMessageDlg(QStringLiteral("Abandon modifications?"), mtConfirmation, mbYesNoCancel,
                               Panel1->Color()) == mrYes) {
        SlotModified = false;
        LoadSlot(TrackBar1->Position());
    }
    LabelSel->SetCaption(QString::number(TrackBar1->Position()));
    TakeEditBaseline();
    Memo2->setFocus();
}

void TForm1::Button2Click()
{
    if (ColorMessageDlg(QStringLiteral("Are you sure you want to clear request section?"), mtConfirmation, mbYesNo,
                        Panel1->Color()) == mrYes)
        Memo2->Clear();
}

// ---- post ----------------------------------------------------------------------------------

bool TForm1::Posting() const { return (FClient && FClient->Busy()) || FShowingPost; }

void TForm1::Button1Click()
{
    // While a post waits the button reads "Stop": a click abandons the wait, writes nothing and
    // reports nothing, so a second request is never sent by accident.
    if (Posting()) {
        AbandonPost();
        emit PostEnded();
        return;
    }
    SaveSlot(TrackBar1->Position());
    LabelWhite->SetCaption(QString());
    Memo1->Clear();
    // Paint the emptied editor before the wait. A repaint rather than a full event dispatch, so
    // that no queued click can start a second post inside this one.
    Memo1->repaint();
    const QByteArray body = ReadFileBytes(RequestFileName);
    FPostResponseFile = ResponseFileName;
    FClient = std::make_unique<THttpClient>();
    // As wynpost does: the reply goes into its file's temporary file as it arrives, and is held
    // for the display too.
    FReplySink = std::make_shared<TResponseSink>(FPostResponseFile);
    FClient->SetBodySink(FReplySink.get());
    connect(FClient.get(), &THttpClient::Finished, this,
            [this](const THttpOutcome& outcome) { Application->Guard([&] { PostFinished(outcome); }); });
    Button1->SetCaption(QStringLiteral("Stop"));
    FClient->Post(FPostTarget, body, FUrlLatin1);  // the URL's bytes as its file holds them
}

void TForm1::PostFinished(const THttpOutcome& outcome)
{
    // The client goes once its signal has returned; the outcome holds all that is needed. A reply
    // not committed leaves the earlier file whole, its temporary file going with the sink.
    FClient.release()->deleteLater();
    std::shared_ptr<TResponseSink> sink = std::exchange(FReplySink, nullptr);
    struct Ended {
        TForm1* Self;
        bool Now = true;
        ~Ended()
        {
            if (!Now) return;
            Self->Button1->SetCaption(QStringLiteral("Post"));
            emit Self->PostEnded();
        }
    } ended{this};
    if (!outcome.Success) throw Exception(outcome.ErrorText);
    // Shown only while the posted slot is still the one loaded; the file holds it either way.
    if (FPostResponseFile != ResponseFileName) return sink->Commit();
    // The reply goes to its file on a worker thread while Memo1 takes it in, so that neither waits
    // for the other; the post ends when both are done, and until then "Stop" abandons the display.
    ended.Now = false;
    FShowingPost = true;
    FResponseFilled = false;
    FResponseWriteError.clear();
    const quint64 write = ++FResponseWrites;
    FResponseWrite = write;
    FResponseWriter = std::thread([this, write, sink] {
        bool failed = false;
        QString error;
        try {
            sink->Commit();
        } catch (const Exception& e) {
            failed = true;
            error = e.Message();
        } catch (const std::exception& e) {
            failed = true;
            error = QString::fromLocal8Bit(e.what());
        }
        QMetaObject::invokeMethod(
            this,
            [this, write, failed, error] {
                Application->Guard([&] { ResponseWritten(write, failed, error); });
            },
            Qt::QueuedConnection);
    });
    ShowResponse(outcome.Body);
}

void TForm1::AbandonPost()
{
    // A reply that had arrived is finished whole in its file; only its display stops.
    JoinResponseWriter();
    if (std::exchange(FShowingPost, false)) {
        FResponseWriteError.clear();
        if (Memo1->Loading()) Memo1->Clear();
        Button1->SetCaption(QStringLiteral("Post"));
    }
    if (!FClient) return;
    FClient->Abort();
    FClient.reset();
    FReplySink.reset();
    Button1->SetCaption(QStringLiteral("Post"));
}
