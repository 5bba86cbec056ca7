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
    // On Windows the per-user store is the registry: HKEY_CURRENT_USER is then, for this process,
    // a fresh key of its own, removed at the end.
    TestEnv();
    ~TestEnv();
    TestEnv(const TestEnv&) = delete;
    TestEnv& operator=(const TestEnv&) = delete;

    QString Dir() const { return FDir.path(); }
    QString Path(const QString& name) const { return FDir.filePath(name); }
#ifdef Q_OS_WIN
    // As the system names it: C:\...\bin\WynHTTPXMLPost.exe.
    QString ExePath() const
    {
        return QDir::toNativeSeparators(Path(QStringLiteral("bin/WynHTTPXMLPost.exe")));
    }
#else
    QString ExePath() const
    {
        return Path(QStringLiteral("bin/WynHTTPXMLPost"));
    }
#endif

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
#ifdef Q_OS_WIN
    QString FUserKey;  // below the real HKEY_CURRENT_USER
#endif
};

#ifdef Q_OS_WIN
// True when running under Wine, which some cases cannot pass for Wine's own reasons.
bool UnderWine();
// Why a case that needs a peer's reset told apart from its orderly close is skipped under Wine.
extern const char KWineReadsAResetAsAnEnd[];
#endif

// Processes events until pred holds or timeoutMs passes; returns pred's last value.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);
