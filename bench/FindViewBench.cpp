// Find and the formatted XML view on a large response, in the window as a user meets them:
//   wyn_find_view_bench MEGABYTES lines|oneline
// loads slot 0 with a response of about MEGABYTES MB (one element a line, or all on one line),
// then times a search for the last element (key to caret moved) and the formatted view (switch
// to layout shown and painted), each with the longest pause of the event loop meanwhile, and
// scrolling the view to its end. Results go to stdout as one JSON object.
#include "app/extras/FindBar.h"
#include "app/HTTPXMLPostUnit.h"
#include "app/extras/WindowExtras.h"
#include "app/extras/XmlView.h"
#include "platform/Application.h"
#include "platform/core/TextFile.h"
#include "platform/WindowStyle.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

QStringList GErrors;

// Runs the event loop until done() holds; returns the longest time one turn of it took, in ms,
// or -1 after the time-out. A 0 ms timer marks every turn.
double LongestTurnUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    turn.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return double(longest) / 1e6;
}

QByteArray Response(int megabytes, bool oneLine)
{
    QByteArray out = "<?xml version=\"1.0\"?><list>";
    for (int i = 0; out.size() < qsizetype(megabytes) * 1024 * 1024; ++i) {
        out += "<item n=\"" + QByteArray::number(i) + "\"><name>caf\xc3\xa9 " + QByteArray::number(i) +
               "</name><v>x</v></item>";
        if (!oneLine) out += '\n';
    }
    return out + "<last/></list>";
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
    if (args.size() < 3) {
        std::fputs("usage: wyn_find_view_bench MEGABYTES lines|oneline\n", stderr);
        return 2;
    }
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    Application->SetExeName(dir.filePath(QStringLiteral("WynHTTPXMLPost")));
    WriteFileBytes(SlotUrlFileName(0), "http://127.0.0.1/\r\n");
    WriteFileBytes(SlotResponseFileName(0), Response(args[1].toInt(), args[2] == QLatin1String("oneline")));

    TForm1 w;

    InstallWindowExtras(&w);
    w.show();
    QElapsedTimer clock;
    clock.start();
    if (LongestTurnUntil([&] { return !w.Memo1->Loading(); }, 600000) < 0) return 1;
    const double loadMs = double(clock.elapsed());

    // Find: the bar's Enter, as typed, until the caret is on the match.
    w.Memo1->setFocus();
    TFindBar* bar = w.Memo1->findChild<TFindBar*>();
    bar->Open();
    bar->Text->setText(QStringLiteral("<last/>"));
    bool found = false;
    QObject::connect(bar, &TFindBar::Searched, [&](bool f) { found = f; });
    clock.restart();
    QTimer::singleShot(0, [&] { bar->Find(true); });
    const double findStall = LongestTurnUntil([&] { return found; }, 600000);
    const double findMs = double(clock.elapsed());
    // Again, on the copy already taken.
    found = false;
    w.Memo1->moveCursor(QTextCursor::Start);
    clock.restart();
    QTimer::singleShot(0, [&] { bar->Find(true); });
    const double againStall = LongestTurnUntil([&] { return found; }, 600000);
    const double againMs = double(clock.elapsed());

    // The formatted view, from the switch to its first painted layout.
    TXmlView* view = TXmlView::Of(w.Memo1);
    bool built = false;
    QObject::connect(view, &TXmlView::Built, [&] { built = true; });
    clock.restart();
    QTimer::singleShot(0, [&] { view->Switch()->setChecked(true); });
    const double viewStall = LongestTurnUntil([&] { return built; }, 600000);
    const double viewMs = double(clock.elapsed());
    clock.restart();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    view->viewport()->repaint();
    const double scrollMs = double(clock.nsecsElapsed()) / 1e6;

    const QJsonObject result{{"load_ms", loadMs},
                             {"find_ms", findMs},
                             {"find_stall_ms", findStall},
                             {"find_again_ms", againMs},
                             {"find_again_stall_ms", againStall},
                             {"view_ms", viewMs},
                             {"view_stall_ms", viewStall},
                             {"view_rows", view->RowCount()},
                             {"scroll_to_end_ms", scrollMs},
                             {"errors", GErrors.join(u'|')}};
    std::fputs(QJsonDocument(result).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    return found && built && GErrors.isEmpty() ? 0 : 1;
}
