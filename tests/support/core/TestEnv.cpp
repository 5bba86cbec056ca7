#include "tests/support/core/TestEnv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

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
}

TestEnv::~TestEnv()
{
    QDir::setCurrent(FOldCwd);
    if (FOldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", FOldConfig);
    if (PlaceExePath) PlaceExePath(FOldExe);
}

void TestEnv::WriteFile(const QString& path, const QByteArray& bytes)
{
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
        if (deadline.hasExpired()) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}
