/*
 * Gives a test surroundings of its own by changing state of the whole process, and puts that state
 * back afterwards. The constructor saves the old values before it sets new ones, and the
 * destructor restores them while the temporary folder still exists. Because the working directory,
 * the environment and the registry root belong to the process, two such objects must nest, not
 * overlap. The wait helper runs the event loop between looks at its condition, so that signals and
 * timers can make it true.
 */
#include "tests/support/core/TestEnv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#ifdef Q_OS_WIN
#include <QUuid>
#include <windows.h>

namespace {

// Points HKEY_CURRENT_USER of this process at a fresh key, so that a test sees an empty per-user
// store and parallel tests never share one; the store's keys below it are as the program makes
// them (a volatile key could hold only volatile ones). Returns the key's path.
QString OverrideCurrentUser()
{
    const QString path =
        QStringLiteral("Software\\WynTests\\") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(path.utf16()), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        ADD_FAILURE() << "cannot create a registry key for the test";
        return QString();
    }
    const LONG rc = RegOverridePredefKey(HKEY_CURRENT_USER, key);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) ADD_FAILURE() << "cannot point HKEY_CURRENT_USER at the test's key";
    return path;
}

void RestoreCurrentUser(const QString& path)
{
    // The override goes first: path is relative to the real HKEY_CURRENT_USER, and under the
    // override it would be looked up inside the test's own key.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    if (!path.isEmpty()) RegDeleteTreeW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(path.utf16()));
}

}  // namespace

const char KWineReadsAResetAsAnEnd[] =
    "Wine tells the receiver of a peer's reset an orderly end of the stream (recv gives 0 bytes), "
    "though its server sees ECONNRESET";

bool UnderWine()
{
    static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}
#endif

QString (*TestEnv::PlaceExePath)(const QString& path) = nullptr;

TestEnv::TestEnv()
{
    FOldCwd = QDir::currentPath();
    FOldConfig = qgetenv("XDG_CONFIG_HOME");
    QDir(FDir.path()).mkpath(QStringLiteral("config"));
    QDir(FDir.path()).mkpath(QStringLiteral("bin"));
    qputenv("XDG_CONFIG_HOME", Path(QStringLiteral("config")).toLocal8Bit());
    QDir::setCurrent(FDir.path());
    if (PlaceExePath) FOldExe = PlaceExePath(ExePath());
#ifdef Q_OS_WIN
    FUserKey = OverrideCurrentUser();
#endif
}

TestEnv::~TestEnv()
{
#ifdef Q_OS_WIN
    RestoreCurrentUser(FUserKey);
#endif
    // FDir removes its folder after this body has run, so the process must have left it by then.
    QDir::setCurrent(FOldCwd);
    // A null value means the variable was not set at all, which is kept apart from set but empty.
    if (FOldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", FOldConfig);
    if (PlaceExePath) PlaceExePath(FOldExe);
}

void TestEnv::WriteFile(const QString& path, const QByteArray& bytes)
{
    // A failed assertion leaves only this function; the caller runs on with the failure recorded.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

QByteArray TestEnv::ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

bool TestEnv::Exists(const QString& path)
{
    return QFile::exists(path);
}

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        // One last look, for a condition that came true after the test above.
        if (deadline.hasExpired()) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}
