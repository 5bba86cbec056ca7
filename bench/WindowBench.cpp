// The window's figures, measured in one process beside Qt's own floor:
//   show URL RUNS     the post as a user makes it, with the previous reply still shown (the click
//                     saves it first), from the "Post" click to the stripped reply shown
//                     (PostEnded and the first paint of Memo1), and the longest stall of the
//                     event loop meanwhile; the same from an emptied editor; the floor,
//                     QPlainTextEdit::setPlainText of the same text plus its first paint; a slot
//                     load of the reply; and the longest stall of Save with the reply shown, of
//                     Stop and of a slot change during its display, and of typing in the request
//                     editor while it is shown
//   drip URL          the longest gap between two turns of the event loop while a post waits
//   memory URL        resident memory when idle, and the peak over two posts of that reply
//   idle              resident memory of the started window, on whatever platform Qt was given
// Results go to stdout as one JSON object.
#include "app/AppIdentity.h"
#include "app/HTTPXMLPostUnit.h"
#include "app/extras/WindowExtras.h"
#include "slots/ResponseText.h"
#include "platform/Application.h"
#include "platform/core/TextFile.h"
#include "platform/WindowStyle.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <map>
#include <cstdio>
#include <cstdlib>

namespace {

QStringList GErrors;  // what the error box would have shown

double Ms(qint64 ns)
{
    return double(ns) / 1e6;
}

double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

qint64 StatusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(strlen(field))).trimmed().split(' ')[0].toLongLong();
    return -1;
}

// Ticks every millisecond and keeps the longest gap between two ticks: the longest time the event
// loop spent away from its timers.
class TStallProbe {
public:
    TStallProbe()
    {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(1);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
    }
    void Start()
    {
        FLongest = 0;
        FClock.start();
        FLast = 0;
        FTimer.start();
    }
    double StopMs()
    {
        Tick();
        FTimer.stop();
        return Ms(FLongest);
    }

private:
    void Tick()
    {
        const qint64 now = FClock.nsecsElapsed();
        if (now - FLast > FLongest) {
            FLongest = now - FLast;
            FLongestAt = FLast;
        }
        FLast = now;
    }
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLast = 0;
    qint64 FLongest = 0;
    qint64 FLongestAt = 0;

public:
    // When the longest gap began, from Start.
    double LongestAtMs() const { return Ms(FLongestAt); }
};

// Tells when a widget's next paint is over: the event loop's next turn after that paint.
class TPaintWatch : public QObject {
public:
    explicit TPaintWatch(QWidget* widget) : FWidget(widget) { widget->installEventFilter(this); }
    ~TPaintWatch() override { FWidget->removeEventFilter(this); }
    void Arm(QElapsedTimer* clock)
    {
        FClock = clock;
        FSeen = false;
        FDoneNs = -1;
    }
    bool Done() const { return FDoneNs >= 0; }
    qint64 DoneNs() const { return FDoneNs; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (FClock && !FSeen && event->type() == QEvent::Paint) {
            FSeen = true;
            QTimer::singleShot(0, this, [this] { FDoneNs = FClock->nsecsElapsed(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* FWidget;
    QElapsedTimer* FClock = nullptr;
    bool FSeen = false;
    qint64 FDoneNs = -1;
};

// Runs the event loop until done() holds, or fails the run after the time-out.
bool RunUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

void Settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A fresh working directory and config home whose slot 0 posts to url.
struct TBenchDir {
    explicit TBenchDir(const QString& url)
    {
        QDir::setCurrent(Dir.path());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Dir.filePath(QStringLiteral("config"))));
        Application->SetExeName(Dir.filePath(QStringLiteral("WynHTTPXMLPost")));
        WriteFileBytes(SlotUrlFileName(0), url.toUtf8() + "\r\n");
        WriteFileBytes(SlotRequestFileName(0), "<request/>");
    }
    QTemporaryDir Dir;
};

// Runs act from the event loop, as a user's click would come, and keeps the longest stall until
// done holds; -1 when it did not within the time-out or the error box was shown.
struct TTimed {
    double TotalMs = -1;
    double StallMs = -1;
    double StallAtMs = -1;  // from act
};

TTimed TimeUntil(const std::function<void()>& act, const std::function<bool()>& done, int timeoutMs,
                 QElapsedTimer* clock = nullptr)
{
    QElapsedTimer own;
    if (!clock) clock = &own;
    TTimed run;
    TStallProbe probe;
    probe.Start();
    qint64 actAt = 0;
    QElapsedTimer sinceStart;
    sinceStart.start();
    QTimer::singleShot(0, [&] {
        actAt = sinceStart.nsecsElapsed();
        clock->start();
        act();
    });
    const bool ok = RunUntil([&] { return clock->isValid() && done(); }, timeoutMs);
    if (!ok || !GErrors.isEmpty()) return run;
    run.TotalMs = Ms(clock->nsecsElapsed());
    run.StallMs = probe.StopMs();
    run.StallAtMs = probe.LongestAtMs() - Ms(actAt);
    return run;
}

// Waits until no save or reply is on its way to its file, so that runs do not overlap.
void WaitForFiles(TForm1& w)
{
    RunUntil([&] { return !w.Writing(); }, 600000);
}

// Shows whatever starts a fill of Memo1, timed to the later of the fill's own end (or the post's)
// and the end of Memo1's first paint after it.
TTimed TimeShown(TForm1& w, const std::function<void()>& act, bool post, int timeoutMs)
{
    bool ended = !post;
    qint64 endedNs = 0;
    QElapsedTimer clock;
    TPaintWatch paint(w.Memo1->viewport());
    const auto connection = QObject::connect(&w, &TForm1::PostEnded, [&] {
        ended = true;
        endedNs = clock.nsecsElapsed();
    });
    const auto filled = QObject::connect(w.Memo1, &TMemo::LoadEnded, [&] { paint.Arm(&clock); });
    TTimed run = TimeUntil(
        act, [&] { return ended && paint.Done(); }, timeoutMs, &clock);
    QObject::disconnect(connection);
    QObject::disconnect(filled);
    if (run.TotalMs >= 0) run.TotalMs = Ms(std::max(endedNs, paint.DoneNs()));
    WaitForFiles(w);
    return run;
}

TTimed TimePost(TForm1& w, int timeoutMs)
{
    return TimeShown(
        w, [&] { w.Button1->click(); }, true, timeoutMs);
}

// The floor: what Qt itself takes to show the same text in a bare editor of the same kind.
struct TFloorRun {
    double SetMs = 0;
    double TotalMs = 0;
};

TFloorRun TimeFloor(QPlainTextEdit& edit, const QString& text)
{
    edit.clear();
    Settle(20);
    TPaintWatch paint(edit.viewport());
    QElapsedTimer clock;
    clock.start();
    edit.setPlainText(text);
    const qint64 set = clock.nsecsElapsed();
    paint.Arm(&clock);
    RunUntil([&] { return paint.Done(); }, 600000);
    return {Ms(set), Ms(paint.DoneNs())};
}

void ClearEditor(TForm1& w)
{
    w.Button3Click();
    Settle(50);
}

// The stall of an action during the display of a fresh reply: the post is started, and act comes
// once the reply is going into Memo1.
TTimed TimeDuringDisplay(TForm1& w, const std::function<void()>& act, int timeoutMs)
{
    // A small reply can be shown whole before the first look; then the post is made again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        w.Button1->click();
        if (!RunUntil([&] { return w.Memo1->Loading() || !w.Posting(); }, timeoutMs)) return {};
        if (w.Memo1->Loading()) {
            TTimed run = TimeUntil(
                act, [&] { return !w.Posting(); }, timeoutMs);
            WaitForFiles(w);
            return run;
        }
        WaitForFiles(w);
    }
    return {};
}

// Types ten characters into the request editor, one per turn of the event loop.
TTimed TimeTyping(TForm1& w, int timeoutMs)
{
    int typed = 0;
    std::function<void()> next = [&] {
        QTest::keyClick(w.Memo2, Qt::Key_A);
        if (++typed < 10) QTimer::singleShot(0, next);
    };
    w.Memo2->setFocus();
    TTimed run = TimeUntil(
        next, [&] { return typed == 10; }, timeoutMs);
    w.Memo2->SetText(QStringLiteral("<request/>"));
    return run;
}

int Show(const QString& url, int runs)
{
    TBenchDir dir(url);
    TForm1 w;
    InstallWindowExtras(&w);
    w.show();
    Settle(200);
    // The floor's editor: a plain QPlainTextEdit with Memo1's size, font and wrapping.
    QPlainTextEdit floor;
    floor.setFont(w.Memo1->font());
    floor.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    floor.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    floor.resize(w.Memo1->size());
    floor.show();
    Settle(100);
    const int timeout = 600000;

    // The first post puts a reply on show; every timed post after it posts again over it.
    if (TimePost(w, timeout).TotalMs < 0) {
        std::fprintf(stderr, "post failed: %s\n", qPrintable(GErrors.join(u'|')));
        return 1;
    }
    const QByteArray body = ReadFileBytes(SlotResponseFileName(0));
    QString shown = StripBlankLines(DecodeText(NormalizeTextBytes(body)).Text);
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    {
        // The window must show exactly what the floor is given.
        QString inWindow = w.Memo1->Text();
        inWindow.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        if (inWindow != shown) {
            std::fprintf(stderr, "the window shows another text than the floor\n");
            return 1;
        }
    }

    QJsonArray all;
    std::map<QString, std::vector<double>> figures;
    const auto keep = [&](QJsonObject& run, const char* name, double value) {
        run.insert(QLatin1String(name), value);
        figures[QLatin1String(name)].push_back(value);
    };
    for (int r = 0; r < runs; ++r) {
        QJsonObject run;
        const TTimed again = TimePost(w, timeout);
        ClearEditor(w);
        const TTimed cleared = TimePost(w, timeout);
        const TFloorRun f = TimeFloor(floor, shown);
        ClearEditor(w);
        const TTimed load = TimeShown(
            w, [&] { w.LoadSlot(0); }, false, timeout);
        const TTimed save = TimeUntil([&] { w.Button4->click(); }, [&] { return !w.Writing(); }, timeout);
        const TTimed typing = TimeTyping(w, timeout);
        const TTimed stop = TimeDuringDisplay(
            w, [&] { w.Button1->click(); }, timeout);
        const TTimed slot = TimeDuringDisplay(
            w, [&] { w.TrackBar1->SetPosition(1); }, timeout);
        w.TrackBar1->SetPosition(0);
        // The reply back on show for the next run's post.
        if (w.Memo1->Loading()) w.Memo1->FinishLoad();
        for (const TTimed* t : {&again, &cleared, &load, &save, &typing, &stop, &slot})
            if (t->TotalMs < 0) {
                std::fprintf(stderr, "run %d failed: %s\n", r, qPrintable(GErrors.join(u'|')));
                return 1;
            }
        keep(run, "post_ms", again.TotalMs);
        keep(run, "stall_ms", again.StallMs);
        run.insert(QLatin1String("stall_at_ms"), again.StallAtMs);
        keep(run, "cleared_post_ms", cleared.TotalMs);
        keep(run, "cleared_stall_ms", cleared.StallMs);
        keep(run, "floor_set_ms", f.SetMs);
        keep(run, "floor_ms", f.TotalMs);
        keep(run, "load_ms", load.TotalMs);
        keep(run, "load_stall_ms", load.StallMs);
        keep(run, "save_stall_ms", save.StallMs);
        keep(run, "save_ms", save.TotalMs);
        keep(run, "typing_stall_ms", typing.StallMs);
        keep(run, "stop_stall_ms", stop.StallMs);
        keep(run, "slot_stall_ms", slot.StallMs);
        all.append(run);
    }
    QJsonObject result{{"body_bytes", double(body.size())}, {"runs", all}};
    for (const auto& [name, values] : figures) result.insert(name, Median(values));
    std::fputs(QJsonDocument(result).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    return 0;
}

int Drip(const QString& url)
{
    TBenchDir dir(url);
    TForm1 w;
    InstallWindowExtras(&w);
    w.show();
    Settle(200);
    const TTimed p = TimePost(w, 120000);
    if (p.TotalMs < 0) return 1;
    const QJsonObject result{
        {"post_ms", p.TotalMs}, {"longest_gap_ms", p.StallMs}, {"body", w.Memo1->Text()}};
    std::fputs(QJsonDocument(result).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    return 0;
}

int Memory(const QString& url)
{
    TBenchDir dir(url);
    TForm1 w;
    InstallWindowExtras(&w);
    w.show();
    Settle(500);
    const qint64 idleKb = StatusKb("VmRSS:");
    // Two posts as a user makes them: the second with the first reply still shown.
    for (int post = 0; post < 2; ++post)
        if (TimePost(w, 600000).TotalMs < 0) return 1;
    Settle(200);
    const qint64 peakKb = StatusKb("VmHWM:");
    const QJsonObject result{{"idle_kb", double(idleKb)},
                             {"peak_kb", double(peakKb)},
                             {"after_kb", double(StatusKb("VmRSS:"))},
                             {"body_bytes", double(QFile(SlotResponseFileName(0)).size())}};
    std::fputs(QJsonDocument(result).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    return 0;
}

// The window as started, with nothing posted: what it costs to keep it open.
int Idle()
{
    ApplyDesktopIdentity();
    TBenchDir dir(QStringLiteral("http://127.0.0.1/"));
    TForm1 w;
    InstallWindowExtras(&w);
    w.show();
    Settle(500);
    const QJsonObject result{{"idle_kb", double(StatusKb("VmRSS:"))},
                             {"platform", QGuiApplication::platformName()}};
    std::fputs(QJsonDocument(result).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(CreateWindowStyle());
    TApplication application;
    application.SetTitle(QStringLiteral("Wyn HTML XML Post"));
    application.SetErrorBoxHook([](const QString& text) { GErrors << text; });
    const QStringList args = QCoreApplication::arguments();
    if (args.size() >= 4 && args[1] == QLatin1String("show")) return Show(args[2], args[3].toInt());
    if (args.size() >= 3 && args[1] == QLatin1String("drip")) return Drip(args[2]);
    if (args.size() >= 3 && args[1] == QLatin1String("memory")) return Memory(args[2]);
    if (args.size() >= 2 && args[1] == QLatin1String("idle")) return Idle();
    std::fputs("usage: wyn_window_bench show URL RUNS | drip URL | memory URL | idle\n", stderr);
    return 2;
}
