#pragma once
// Per-test surroundings: a temporary working directory and config home, and bounded waits.
#include "tests/support/core/QtPrinters.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

class TestEnv {
public:
    // Makes a fresh folder, changes the working directory into it, points XDG_CONFIG_HOME at a
    // folder inside it and places the executable path there; all of it is undone on destruction.
    TestEnv();
    ~TestEnv();
    TestEnv(const TestEnv&) = delete;
    TestEnv& operator=(const TestEnv&) = delete;

    QString Dir() const { return FDir.path(); }
    QString Path(const QString& name) const { return FDir.filePath(name); }
    QString ExePath() const { return Path(QStringLiteral("bin/WynHTTPXMLPost")); }

    static void WriteFile(const QString& path, const QByteArray& bytes);
    static QByteArray ReadFile(const QString& path);
    static bool Exists(const QString& path);

    // Set by the widget tests' main: places the executable path in the application object and
    // returns the path it replaces. The Qt Core tests have no application object to tell.
    static QString (*PlaceExePath)(const QString& path);

private:
    QTemporaryDir FDir;
    QString FOldCwd;
    QByteArray FOldConfig;
    QString FOldExe;
};

// Processes events until pred holds or timeoutMs passes; returns pred's last value.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);
