// The program's entry: the application object, its title, the main window, the event loop.
#include "app/HTTPXMLPostUnit.h"
#include "platform/Application.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    TApplication application;
    application.SetTitle(QStringLiteral("Wyn HTML XML Post"));
    int rc = 0;
    {
        TForm1 form;
        Form1 = &form;
        form.show();
        rc = QApplication::exec();
        Form1 = nullptr;
    }
    return rc;
}
