// The widget tests' main: an offscreen QApplication and the application object, then GoogleTest.
#include "platform/Application.h"
#include "platform/WindowStyle.h"
#include "tests/support/core/TestEnv.h"
#include "tests/support/widgets/ScreenReader.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <optional>

#ifdef Q_OS_WIN
#include <QDir>
#include <QFileInfo>
#include <iterator>
#include <windows.h>
#endif

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
#ifdef Q_OS_WIN
    // The off-screen platform on Windows knows only the fonts of one folder: the build's "fonts"
    // beside the tests, which holds the fonts the free systems' tests see.
    if (qgetenv("QT_QPA_FONTDIR").isEmpty()) {
        wchar_t exe[32768];
        const DWORD n = GetModuleFileNameW(nullptr, exe, DWORD(std::size(exe)));
        const QString dir = QFileInfo(QString::fromWCharArray(exe, int(n))).absolutePath();
        qputenv("QT_QPA_FONTDIR", QDir(dir).filePath(QStringLiteral("fonts")).toLocal8Bit());
    }
#endif
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setStyle(CreateWindowStyle());
    TApplication application;
    application.SetTitle(QStringLiteral("Wyn HTML XML Post"));
    TestEnv::PlaceExePath = [](const QString& path) {
        const QString old = Application->ExeName();
        Application->SetExeName(path);
        return old;
    };
    // Every test as a screen reader's user meets it.
    std::optional<TScreenReader> reader;
    if (qgetenv("WYN_TEST_SCREEN_READER") == "1") reader.emplace();
    return RUN_ALL_TESTS();
}
