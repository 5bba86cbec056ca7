// The test main: an offscreen QApplication and the application object, then GoogleTest.
#include "platform/Application.h"
#include "platform/WindowStyle.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setStyle(CreateWindowStyle());
    TApplication application;
    application.SetTitle(QStringLiteral("Wyn HTML XML Post"));
    return RUN_ALL_TESTS();
}
