// The program's entry: the application object, its title, the main window, the event loop.
#include "app/AppIdentity.h"
#include "app/HTTPXMLPostUnit.h"
#include "app/extras/WindowExtras.h"
#include "platform/Application.h"
#include "platform/WindowStyle.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    // Answered before the GUI starts, so it works without a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("WynHTTPXMLPost %s\n", KWynVersion);
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setStyle(CreateWindowStyle());
    ApplyDesktopIdentity();
    TApplication application;
    application.SetTitle(QStringLiteral("Wyn HTML XML Post"));
    int rc = 0;
    {
        TForm1 form;
        Form1 = &form;
        InstallWindowExtras(&form);
        form.show();
        rc = QApplication::exec();
        Form1 = nullptr;
    }
    return rc;
}
