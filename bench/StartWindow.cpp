// The program's start as main.cpp makes it, ended at the window's first paint: the start-up
// figure, timed as a whole process beside StartBare. The process leaves at once then, so the
// close's writes (placement, substitution base) are not part of the figure.
#include "app/AppIdentity.h"
#include "app/HTTPXMLPostUnit.h"
#include "app/extras/WindowExtras.h"
#include "platform/Application.h"
#include "platform/WindowStyle.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

QElapsedTimer GClock;
// With WYN_START_PHASES set, the phases of the start go to stderr.
void Phase(const char* name)
{
    if (std::getenv("WYN_START_PHASES"))
        std::fprintf(stderr, "%-20s %6.2f ms\n", name, double(GClock.nsecsElapsed()) / 1e6);
}

// Quits once the window has painted.
class TFirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !FSeen) {
            FSeen = true;
            Phase("first paint begins");
            QTimer::singleShot(0, qApp, [] {
                Phase("first paint ends");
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
    GClock.start();
    QApplication app(argc, argv);
    Phase("application");
    QApplication::setStyle(CreateWindowStyle());
    ApplyDesktopIdentity();
    TApplication application;
    application.SetTitle(QStringLiteral("Wyn HTML XML Post"));
    // The first paint of any of the window's widgets; the quit runs once the whole window is drawn.
    TFirstPaint firstPaint;
    app.installEventFilter(&firstPaint);
    TForm1 form;
    InstallWindowExtras(&form);
    Phase("window created");
    Form1 = &form;
    form.show();
    Phase("shown");
    const int rc = QApplication::exec();
    Form1 = nullptr;
    return rc;
}
