// The window's figures, measured in one process beside Qt's own floor:
//   show URL RUNS     the post from the "Post" click to the stripped reply shown (PostEnded and the
//                     first paint of Memo1), the longest stall of the event loop meanwhile, and
//                     QPlainTextEdit::setPlainText of the same text plus its first paint; then the
//                     same for loading the slot from its file
//   drip URL          the longest gap between two turns of the event loop while a post waits
//   memory URL        resident memory when idle, and the peak over a post of that reply
// Results go to stdout as one JSON object.
#include "app/HTTPXMLPostUnit.h"
#include "app/ResponseText.h"
#include "platform/Application.h"
#include "platform/TextFile.h"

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
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

QStringList GErrors;  // what the error box would have shown

double Ms(qint64 ns) { return double(ns) / 1e6; }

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

struct TPostRun {
    double TotalMs = -1;
    double StallMs = -1;
    double StallAtMs = -1;  // from the click
};

// One post by the "Post" button, timed to the later of its end and the end of Memo1's first
// paint once the reply is in.
TPostRun TimePost(TForm1& w, int timeoutMs)
{
    TPostRun run;
    bool ended = false;
    qint64 endedNs = 0;
    QElapsedTimer clock;
    TPaintWatch paint(w.Memo1->viewport());
    const auto connection = QObject::connect(&w, &TForm1::PostEnded, [&] {
        ended = true;
        endedNs = clock.nsecsElapsed();
    });
    const auto filled = QObject::connect(w.Memo1, &TMemo::LoadEnded, [&] { paint.Arm(&clock); });
    TStallProbe probe;
    probe.Start();
    // The click comes from the event loop, as a user's would, so the probe sees it as a stall.
    qint64 clickAt = 0;
    QElapsedTimer sinceStart;
    sinceStart.start();
    QTimer::singleShot(0, [&] {
        clickAt = sinceStart.nsecsElapsed();
        clock.start();
        w.Button1->click();
    });
    const bool ok = RunUntil([&] { return ended && paint.Done(); }, timeoutMs);
    QObject::disconnect(connection);
    QObject::disconnect(filled);
    if (!ok || !GErrors.isEmpty()) return run;
    run.TotalMs = Ms(std::max(endedNs, paint.DoneNs()));
    run.StallMs = probe.StopMs();
    run.StallAtMs = probe.LongestAtMs() - Ms(clickAt);
    return run;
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
    RunUntil([&] { return paint.Done(); }, 60000);
    return {Ms(set), Ms(paint.DoneNs())};
}

void ClearEditor(TForm1& w)
{
    w.Button3Click();
    Settle(50);
}

int Show(const QString& url, int runs)
{
    TBenchDir dir(url);
    TForm1 w;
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

    QJsonArray postRuns;
    std::vector<double> post, stall, floorSet, floorTotal, load, loadFloor;
    QString shown;
    qsizetype bodyBytes = 0;
    for (int r = 0; r < runs; ++r) {
        ClearEditor(w);
        const TPostRun p = TimePost(w, 600000);
        if (p.TotalMs < 0) {
            std::fprintf(stderr, "post failed: %s\n", qPrintable(GErrors.join(u'|')));
            return 1;
        }
        post.push_back(p.TotalMs);
        stall.push_back(p.StallMs);
        if (shown.isEmpty()) {
            const QByteArray body = ReadFileBytes(SlotResponseFileName(0));
            bodyBytes = body.size();
            shown = StripBlankLines(DecodeText(NormalizeTextBytes(body)).Text);
            shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            // The window must show exactly what the floor is given.
            QString inWindow = w.Memo1->Text();
            inWindow.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            if (inWindow != shown) {
                std::fprintf(stderr, "the window shows another text than the floor\n");
                return 1;
            }
        }
        const TFloorRun f = TimeFloor(floor, shown);
        floorSet.push_back(f.SetMs);
        floorTotal.push_back(f.TotalMs);
        postRuns.append(QJsonObject{{"post_ms", p.TotalMs},
                                    {"stall_ms", p.StallMs},
                                    {"stall_at_ms", p.StallAtMs},
                                    {"floor_set_ms", f.SetMs},
                                    {"floor_ms", f.TotalMs}});
    }
    // A slot load of the same reply from its file, against the same floor.
    for (int r = 0; r < runs; ++r) {
        ClearEditor(w);
        QElapsedTimer clock;
        clock.start();
        w.LoadSlot(0);
        w.Memo1->viewport()->repaint();
        load.push_back(Ms(clock.nsecsElapsed()));
    }
    const QJsonObject result{
        {"body_bytes", double(bodyBytes)},
        {"runs", postRuns},
        {"post_ms", Median(post)},
        {"stall_ms", Median(stall)},
        {"floor_set_ms", Median(floorSet)},
        {"floor_ms", Median(floorTotal)},
        {"load_ms", Median(load)},
    };
    std::fputs(QJsonDocument(result).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    return 0;
}

int Drip(const QString& url)
{
    TBenchDir dir(url);
    TForm1 w;
    w.show();
    Settle(200);
    const TPostRun p = TimePost(w, 120000);
    if (p.TotalMs < 0) return 1;
    const QJsonObject result{{"post_ms", p.TotalMs}, {"longest_gap_ms", p.StallMs},
                             {"body", w.Memo1->Text()}};
    std::fputs(QJsonDocument(result).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    return 0;
}

int Memory(const QString& url)
{
    TBenchDir dir(url);
    TForm1 w;
    w.show();
    Settle(500);
    const qint64 idleKb = StatusKb("VmRSS:");
    const TPostRun p = TimePost(w, 600000);
    if (p.TotalMs < 0) return 1;
    Settle(200);
    const qint64 peakKb = StatusKb("VmHWM:");
    const QJsonObject result{{"idle_kb", double(idleKb)}, {"peak_kb", double(peakKb)},
                             {"after_kb", double(StatusKb("VmRSS:"))},
                             {"body_bytes", double(QFile(SlotResponseFileName(0)).size())}};
    std::fputs(QJsonDocument(result).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    TApplication application;
    application.SetTitle(QStringLiteral("Wyn HTML XML Post"));
    application.SetErrorBoxHook([](const QString& text) { GErrors << text; });
    const QStringList args = QCoreApplication::arguments();
    if (args.size() >= 4 && args[1] == QLatin1String("show")) return Show(args[2], args[3].toInt());
    if (args.size() >= 3 && args[1] == QLatin1String("drip")) return Drip(args[2]);
    if (args.size() >= 3 && args[1] == QLatin1String("memory")) return Memory(args[2]);
    std::fputs("usage: wyn_window_bench show URL RUNS | drip URL | memory URL\n", stderr);
    return 2;
}
