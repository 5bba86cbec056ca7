// The program's start as main.cpp makes it, ended at the window's first paint: the start-up
// figure, timed as a whole process beside StartBare.
#include "app/HTTPXMLPostUnit.h"
#include "platform/Application.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

namespace {

// Quits once the window has painted.
class TFirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    TApplication application;
    application.SetTitle(QStringLiteral("Wyn HTML XML Post"));
    // The first paint of any of the window's widgets; the quit runs once the whole window is drawn.
    TFirstPaint firstPaint;
    app.installEventFilter(&firstPaint);
    TForm1 form;
    Form1 = &form;
        form.show();
    const int rc = QApplication::exec();
    Form1 = nullptr;
    return rc;
}
