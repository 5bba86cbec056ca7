#include "app/HTTPXMLPostUnit.h"

#include "app/ReplyFit.h"
#include "slots/PostTarget.h"
#include "slots/RequestHeaders.h"
#include "slots/ResponseText.h"
#include "framework/ApplicationWorkUnit.h"
#include "framework/TextWorkUnit.h"
#include "platform/Application.h"
#include "platform/core/Exception.h"
#include "platform/FontFamily.h"
#include "net/HttpUrl.h"
#include "platform/TextFeed.h"
#include "platform/core/TextFile.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFont>
#include <QScopedValueRollback>

QString UrlFileName;
QString RequestFileName;
QString ResponseFileName;
QString HostFileName;
bool SlotModified = false;
QString UrlBaseline;
QString RequestBaseline;

TForm1* Form1 = nullptr;

namespace {

// A response save of at least this many bytes runs on the writer, so the click never waits for
// the disk.
constexpr qint64 KBackgroundSaveBytes = 256 * 1024;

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
    connect(&FPost, &TPostRun::Started, this, &TForm1::PostStarted);
    connect(&FPost, &TPostRun::Progress, this, &TForm1::PostProgress);
    connect(&FPost, &TPostRun::Replied, this, &TForm1::PostReplied);
    connect(&FPost, &TPostRun::Ended, this, &TForm1::PostEnded);
    Application->Guard([this] { FormCreate(); });
}

TForm1::~TForm1()
{
    FPost.Close();
    Application->Guard([this] { FormDestroy(); });
}

void TForm1::CreateControls()
{
    setObjectName(QStringLiteral("Form1"));
    SetCaption(QStringLiteral("Wyn HTML XML Post"));
    setFont(WindowFont());
    resize(DesignedClientWidth, DesignedClientHeight);

    auto label = [this](QWidget* parent, const char* name, int l, int t, int w, int h,
                        const QString& caption) {
        TLabel* c = Make<TLabel>(parent, name);
        c->SetBounds(l, t, w, h);
        c->SetCaption(caption);
        return c;
    };
    auto button = [this](QWidget* parent, const char* name, int l, int t, int w, int h,
                         const QString& caption) {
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

    // The anchored controls take their margins against the designed client; only then does the
    // form take its outer bounds, whatever frame the desktop gives it.
    SetOuterBounds(306, 264, 484, 576);
    SetMinOuterSize(400, 361);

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
    connect(Memo1, &QPlainTextEdit::textChanged, this, &TForm1::ResponseTextChanged);
    connect(Memo1, &TMemo::LoadEnded, this, &TForm1::ResponseLoadEnded);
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

void TForm1::FormClose()
{
    SaveFormPlacement(Application->ExeName(), this);
}

void TForm1::FormDestroy()
{
    SaveBase();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Closing abandons a waiting post at once; the slot is not saved and nothing is asked. A reply
    // or save already on its way to its file is finished whole before the window goes.
    FPost.Close();
    Application->Guard([this] { FormClose(); });
    event->accept();
}

void TForm1::Button3Click()
{
    Memo1->Clear();
    FResponseSource.clear();
    EndResponsePart();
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
    FHeadersFileName = SlotHeadersFileName(slot);
}

void TForm1::LoadSlot(int slot)
{
    // A reply still going into the editor belongs to the slot being left.
    FPost.SlotChanged();
    FShowsPostReply = false;
    FResponseSource.clear();
    EndResponsePart();
    SetSlotFileNames(slot);
    // A save of this slot still on its way to its files is waited for.
    FWriter.WaitFor(UrlFileName);
    FWriter.WaitFor(RequestFileName);
    FWriter.WaitFor(FHeadersFileName);
    Memo3->SetText(DefaultUrl);
    FUrlLatin1 = false;
    try {
        if (RegularFileExists(UrlFileName)) {
            for (TWinControl* c : std::initializer_list<TWinControl*>{Edit1, Memo1, Memo2})
                c->SetColor(clWindow);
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
            // The headers go as the request does, but an unreadable file is neither replaced by a
            // save nor left out of a post silently: the post fails with its error.
            try {
                FHeaders.clear();
                FHeadersLatin1 = false;
                FHeadersKept = false;
                FHeadersReadError.clear();
                if (RegularFileExists(FHeadersFileName)) {
                    FHeadersReadError = QStringLiteral("Cannot open file ") + FHeadersFileName;
                    const TLoadedText headers = LoadTextFile(FHeadersFileName);
                    FHeaders = headers.Text;
                    FHeadersLatin1 = headers.Latin1;
                    FHeadersKept = true;
                    FHeadersReadError.clear();
                }
            } catch (const std::exception&) {
            }
            try {
                Memo1->Clear();
                if (RegularFileExists(ResponseFileName)) {
                    // A reply or save still on its way to this file is waited for.
                    FWriter.WaitFor(ResponseFileName);
                    // Shown on the event loop as a post's reply is, so a large one never stalls;
                    // of one larger than the editor can take, only what it can show is read.
                    bool whole = true;
                    const QByteArray bytes = ReadFileBytes(ResponseFileName, ReplyHoldLimit(), &whole);
                    ShowResponse(bytes, ResponseFileName, whole);
                }
            } catch (const std::exception&) {
            }
        } else {
            for (TWinControl* c : std::initializer_list<TWinControl*>{Edit1, Memo1, Memo2})
                c->SetColor(UnsavedSlotColor);
            Edit1->clear();
            Memo1->Clear();
            Memo2->Clear();
            FHeaders.clear();
            FHeadersLatin1 = false;
            FHeadersKept = false;
            FHeadersReadError.clear();
        }
    } catch (const std::exception&) {
    }
    Edit1->SetText(FirstLine(Memo3->Line(0)));
    UpdatePostTarget();
    SlotModified = false;
}

void TForm1::SaveSlot(int slot)
{
    TakeSlotForSave(slot);
    bool large = false;
    TBackgroundWriter::TJob response = ResponseSaveJob(ResponseFileName, &large);
    // A save with a large response runs on the writer as a whole, so that the files keep their
    // order and the click waits for no disk.
    if (large) return void(QueueSlotSave(std::move(response)));
    Memo3->SaveToFile(UrlFileName);
    Memo2->SaveToFile(RequestFileName);
    if (FHeadersKept) SaveTextFile(FHeadersFileName, FHeaders, FHeadersLatin1);
    response();
    StatusBar1->SetPanelText(1, QStringLiteral("Saved: ") + RequestFileName);
    SlotModified = false;
}

// The slot's file names, and the URL field as the one line its file will hold.
void TForm1::TakeSlotForSave(int slot)
{
    SetSlotFileNames(slot);
    Memo3->SetLoadedText(Edit1->Text() + QStringLiteral("\r\n"), FUrlLatin1);
}

// The job that saves Memo1 to fileName; *large tells whether it should run on the writer.
TBackgroundWriter::TJob TForm1::ResponseSaveJob(const QString& fileName, bool* large)
{
    *large = FWriter.Pending(fileName);  // lands after any earlier save of the file
    const bool sourcePending = !FResponseSource.isEmpty() && FWriter.Pending(FResponseSource);
    const QFileInfo source(FResponseSource);
    if (!FResponseSource.isEmpty() && !sourcePending && !source.isFile())
        FResponseSource.clear();  // the editor's text is all there is
    // An editor that shows only the start of its file leaves the file as it is.
    if (FResponseKept && FResponseSource == fileName) return [] {};
    if (FResponseSource.isEmpty()) {
        // The editor's own text, read here; a large one is encoded and written on the writer.
        const QString text = Memo1->Text();
        *large = *large || text.size() >= KBackgroundSaveBytes;
        return [fileName, text, latin1 = Memo1->Latin1()] { SaveTextFile(fileName, text, latin1); };
    }
    // The untouched editor holds the file's text without its blank lines, by the loading rule;
    // those are the same bytes as its text saved, made from the file without reading the editor.
    *large = *large || sourcePending || source.size() >= KBackgroundSaveBytes;
    return [source = FResponseSource, fileName] {
        WriteFileBytes(fileName, StripBlankLineBytes(ReadFileBytes(source)));
    };
}

// Saves the current slot's three files on the writer, in their order, stopping at the first that
// fails, as SaveSlot does; what each will hold is taken now. Returns the bytes the request file
// will hold. The status and the edit flag follow the save's end (SlotSaved), then the post's
// postSaved when the save is a post's.
QByteArray TForm1::QueueSlotSave(TBackgroundWriter::TJob response, TBackgroundWriter::TDone postSaved)
{
    const QByteArray request = Memo2->TextBytes();
    QStringList files{UrlFileName, RequestFileName, ResponseFileName};
    if (FHeadersKept) files << FHeadersFileName;
    FWriter.Queue(
        files,
        [url = UrlFileName, urlText = Memo3->Text(), urlLatin1 = Memo3->Latin1(),
         requestFile = RequestFileName, request, headersFile = FHeadersKept ? FHeadersFileName : QString(),
         headers = FHeaders, headersLatin1 = FHeadersLatin1, response = std::move(response)] {
            SaveTextFile(url, urlText, urlLatin1);
            WriteFileBytes(requestFile, request);
            if (!headersFile.isEmpty()) SaveTextFile(headersFile, headers, headersLatin1);
            response();
        },
        [this, status = QStringLiteral("Saved: ") + RequestFileName,
         wasModified = std::exchange(SlotModified, false),
         postSaved = std::move(postSaved)](const QString& error) {
            Application->Guard([&] { SlotSaved(status, wasModified, error, postSaved); });
        });
    return request;
}

void TForm1::SlotSaved(const QString& status, bool wasModified, const QString& error,
                       const TBackgroundWriter::TDone& postSaved)
{
    if (error.isEmpty()) StatusBar1->SetPanelText(1, status);
    // A save that failed leaves the edits unsaved, as they were.
    if (!error.isEmpty() && wasModified) SlotModified = true;
    if (postSaved) postSaved(error);
    if (!error.isEmpty()) throw EFileError(error);
}

void TForm1::Button4Click()
{
    SaveSlot(TrackBar1->Position());
}

// Shows a response by the loading rule with its blank lines removed, in one pass over the bytes:
// a worker thread strips and decodes them piece by piece while Memo1 takes the pieces in on the
// event loop. ResponseLoadEnded follows. source is the file that holds the bytes; whole tells
// whether they are all of it. Memo1 takes only as much as the memory left lets it hold
// (ReplyShowBudget); it then shows the start of the text, read-only, and a save leaves the file.
void TForm1::ShowResponse(const QByteArray& bytes, const QString& source, bool whole)
{
    LabelWhite->SetCaption(QString());
    {
        const QScopedValueRollback own(FOwnResponseChange, true);
        Memo1->Clear();  // ends an earlier fill before its feed is replaced
        EndResponsePart();
        const qint64 budget = ReplyShowBudget();
        FResponseFeed = std::make_shared<TTextFeed>([bytes, whole, budget](TTextFeed& feed) {
            TResponsePieces pieces(bytes, !whole);
            QString piece;
            qint64 cost = 0;
            bool cut = !whole;
            while (pieces.Next(&piece)) {
                if (piece.isEmpty()) continue;
                if (budget >= 0 && (cost += ShowCost(piece)) > budget) {
                    cut = true;
                    break;
                }
                if (!feed.Put(std::move(piece))) break;
            }
            return TTextFeed::TEnd{pieces.Latin1(), pieces.Removed(), cut};
        });
        Memo1->LoadFromFeed(FResponseFeed);
    }
    FFillSource = FResponseSource = source;
}

// Memo1 stands for its file no more, or shows it whole: it takes edits again.
void TForm1::EndResponsePart()
{
    FResponseKept = false;
    if (!Memo1->Loading()) Memo1->setReadOnly(false);
    LabelWhite->setToolTip(QString());
}

// Memo1 shows only the start of FResponseSource, or nothing of it: it takes no edits, so that no
// save can write the part over the whole, and the note says where the rest is.
void TForm1::ShowResponsePart(bool removed)
{
    FResponseKept = true;
    Memo1->setReadOnly(true);
    const bool none = Memo1->document()->isEmpty();
    LabelWhite->SetCaption((removed ? QStringLiteral("White space removed. ") : QString()) +
                           (none ? QStringLiteral("Too large to show: the reply is in the file")
                                 : QStringLiteral("Shown in part: the rest is in the file")));
    LabelWhite->setToolTip(
        QStringLiteral("The reply is larger than the memory the window may use. %1 holds it whole; "
                       "Save and Post leave that file as it is.")
            .arg(QFileInfo(FResponseSource).fileName()));
}

void TForm1::ResponseLoadEnded(bool complete)
{
    const std::shared_ptr<TTextFeed> feed = std::exchange(FResponseFeed, nullptr);
    if (!feed) return;
    if (!complete && feed->Failed()) {
        // A fill that failed (out of memory) leaves no part; the file still holds the whole text.
        const QScopedValueRollback own(FOwnResponseChange, true);
        Memo1->Clear();
        FResponseSource = FFillSource;
        ShowResponsePart(false);
    } else if (complete && feed->End().Cut) {
        ShowResponsePart(feed->End().Removed);
    } else if (complete && feed->End().Removed) {
        LabelWhite->SetCaption(QStringLiteral("White space removed"));
    }
    // The post hears of its own fill's end, however it ended: whole, failed, or cleared away by
    // the user. A fill it dropped itself, or a slot load's, is none of its business.
    if (FShowsPostReply) FPost.FillEnded();
}

void TForm1::ResponseTextChanged()
{
    // Whatever the user (or anyone but the window's own steps) does to the text makes it the
    // editor's own.
    if (FOwnResponseChange || Memo1->Loading()) return;
    FResponseSource.clear();
    FShowsPostReply = false;
}

// The same removal on whatever the editor holds now; loads and posts do it on the bytes as they
// fill the editor (ShowResponse), which gives the same text.
void TForm1::StripBlankResponseLines()
{
    if (FResponseKept) return;  // a part of its file stands for the file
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

void TForm1::Edit2KeyUp()
{
    UpdatePostTarget();
}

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

void TForm1::Edit1Enter()
{
    TakeEditBaseline();
}
void TForm1::Memo2Enter()
{
    TakeEditBaseline();
}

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

void TForm1::SetHeaders(const QString& text)
{
    if (text == FHeaders) return;
    FHeaders = text;
    FHeadersKept = true;
    FHeadersReadError.clear();
    SlotModified = true;
}

QString TForm1::HeadersRefusal(const QString& text, int* line) const
{
    const THeaderCheck check = CheckRequestHeaders(text, FHeadersLatin1, FPostTarget);
    if (line) *line = check.ErrorLine;
    return check.Error;
}

void TForm1::Button2Click()
{
    if (ColorMessageDlg(QStringLiteral("Are you sure you want to clear request section?"), mtConfirmation,
                        mbYesNo, Panel1->Color()) == mrYes)
        Memo2->Clear();
}

// ---- post ----------------------------------------------------------------------------------

void TForm1::Button1Click()
{
    FPost.Click();
}

TPostOrder TForm1::SaveForPost(TBackgroundWriter::TDone saved)
{
    TakeSlotForSave(TrackBar1->Position());
    bool large = false;
    TPostOrder order;
    order.Body = QueueSlotSave(ResponseSaveJob(ResponseFileName, &large), std::move(saved));
    LabelWhite->SetCaption(QString());
    {
        // The emptied editor still stands for what the save left in the response file, so a
        // post that fails or is stopped leaves nothing that a save could lose.
        const QScopedValueRollback own(FOwnResponseChange, true);
        // A part shown of this slot's file was kept whole by the save: the emptied editor still
        // stands for all of it.
        const bool kept = FResponseKept && FResponseSource == ResponseFileName;
        Memo1->Clear();
        FShowsPostReply = false;
        FResponseSource = ResponseFileName;
        EndResponsePart();
        FResponseKept = kept;
    }
    // Paint the emptied editor before the wait. A repaint rather than a full event dispatch, so
    // that no queued click can start a second post inside this one.
    Memo1->repaint();
    order.Url = FPostTarget;
    order.UrlLatin1 = FUrlLatin1;
    order.ResponseFile = ResponseFileName;
    // Checked now, with what the post goes with; a refusal ends it once the slot is saved.
    const THeaderCheck headers = CheckRequestHeaders(FHeaders, FHeadersLatin1, order.Url);
    order.Headers = headers.Lines;
    // A headers file that could not be read is not left out silently.
    order.Refusal = FHeadersReadError.isEmpty() ? headers.Error : FHeadersReadError;
    return order;
}

void TForm1::ShowReply(const QByteArray& reply, const QString& file, bool whole)
{
    ShowResponse(reply, file, whole);
    FShowsPostReply = true;
}

void TForm1::DropReplyDisplay()
{
    // Only the post's own reply: after a slot change or an edit Memo1 holds another text.
    if (!std::exchange(FShowsPostReply, false)) return;
    const QScopedValueRollback own(FOwnResponseChange, true);
    Memo1->Clear();
    EndResponsePart();
    LabelWhite->SetCaption(QString());
}

void TForm1::SetPostCaption(const QString& caption)
{
    Button1->SetCaption(caption);
}
