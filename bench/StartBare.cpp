// A bare Qt Widgets program of the window's size and style, ended at its first paint: the floor
// of the start-up figure. Like StartWindow it leaves at once then, so only the start is timed.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace {

class TFirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, qApp, [] {
                std::fflush(nullptr);
                std::_Exit(0);
            });
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    // The first paint of any of the window's widgets; the quit runs once the whole window is drawn.
    TFirstPaint firstPaint;
    app.installEventFilter(&firstPaint);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Wyn HTML XML Post"));
    window.resize(476, 542);
    window.show();
    return QApplication::exec();
}
