// A bare Qt Widgets program of the window's size and style, ended at its first paint: the floor
// of the start-up figure. Like StartWindow it leaves at once then, so only the start is timed.
//
//   wyn_start_bare [--text] [--idle]
//
// --text adds one label drawn in the window's face and size, the least any window that shows
// text pays (fontconfig's configuration, Qt's font database, one face). --idle stays 500 ms after
// the first paint and prints the resident memory, as wyn_window_bench idle does for the window.
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool GIdle = false;

long StatusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return std::atol(line.mid(qsizetype(std::strlen(field))).constData());
    return -1;
}

class TFirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !FSeen) {
            FSeen = true;
            QTimer::singleShot(GIdle ? 500 : 0, qApp, [] {
                if (GIdle)
                    std::printf("{\"idle_kb\":%ld,\"platform\":\"%s\"}\n", StatusKb("VmRSS:"),
                                qPrintable(QGuiApplication::platformName()));
                std::fflush(nullptr);
                std::_Exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool FSeen = false;
};

}  // namespace

int main(int argc, char** argv)
{
    bool text = false;
    for (int i = 1; i < argc; ++i) {
        text = text || std::strcmp(argv[i], "--text") == 0;
        GIdle = GIdle || std::strcmp(argv[i], "--idle") == 0;
    }
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    // The first paint of any of the window's widgets; the quit runs once the whole window is drawn.
    TFirstPaint firstPaint;
    app.installEventFilter(&firstPaint);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Wyn HTML XML Post"));
    window.resize(476, 542);
    if (text) {
        auto* label = new QLabel(QStringLiteral("Loaded: HTTPXML_00_Request.xml"), &window);
        QFont font(QStringLiteral("Liberation Sans"));
        font.setPixelSize(11);
        label->setFont(font);
        label->move(8, 8);
    }
    window.show();
    return QApplication::exec();
}
