/*
 * Runs a real tinyproxy as a child process for as long as the object lives. The constructor makes
 * the folder and then tries to start the proxy: it picks a free port, writes the configuration for
 * it, launches the program and waits until a connection is accepted. A process that ends early or
 * never accepts is dropped and the start is tried again with a new port. The process pointer is
 * set only while there is a child to stop, which the destructor relies on.
 */
#include "tests/support/core/TinyProxy.h"

#include "tests/support/core/TestEnv.h"

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

constexpr int KStartTries = 5;

// A port free on 127.0.0.1 when asked; another process may take it before tinyproxy binds it,
// and then tinyproxy ends and another is tried.
quint16 FreePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    // The probe closes as it goes out of scope, which frees the port for tinyproxy.
    return probe.serverPort();
}

bool Accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(1000);
}

}  // namespace

TTinyProxy::TTinyProxy(const QString& dir, const QString& user, const QString& password)
    : FDir(QDir(dir).absolutePath()), FUser(user), FPassword(password)
{
    QDir().mkpath(FDir);
    FStarted = Start();
}

TTinyProxy::~TTinyProxy()
{
    if (!FProcess) return;
    FProcess->terminate();
    // A proxy that does not end within ten seconds of the polite request is killed, so that it
    // does not outlive the test.
    if (!FProcess->waitForFinished(10000)) {
        FProcess->kill();
        FProcess->waitForFinished(10000);
    }
}

QString TTinyProxy::Url(const QString& userInfo) const
{
    return QStringLiteral("http://") + userInfo + QStringLiteral("127.0.0.1:") + QString::number(FPort);
}

QByteArray TTinyProxy::Log() const
{
    return TestEnv::ReadFile(FDir + QStringLiteral("/tinyproxy.log"));
}

bool TTinyProxy::Start()
{
    for (int attempt = 0; attempt < KStartTries; ++attempt) {
        FPort = FreePort();
        if (FPort == 0) {
            FError = QStringLiteral("No free port on 127.0.0.1.");
            return false;
        }
        QString config =
            QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nLogFile \"%2/tinyproxy.log\"\n"
                           "LogLevel Info\nPidFile \"%2/tinyproxy.pid\"\nMaxClients 20\n")
                .arg(FPort)
                .arg(FDir);
        // Without this line tinyproxy asks for no credentials.
        if (!FUser.isEmpty()) config += QStringLiteral("BasicAuth %1 %2\n").arg(FUser, FPassword);
        TestEnv::WriteFile(FDir + QStringLiteral("/tinyproxy.conf"), config.toUtf8());
        FProcess = std::make_unique<QProcess>();
        FProcess->setProcessChannelMode(QProcess::MergedChannels);
        // -d: in the foreground, so that the process started is the one stopped.
        FProcess->start(QStringLiteral("tinyproxy"), {"-d", "-c", FDir + QStringLiteral("/tinyproxy.conf")});
        // A program that cannot be launched at all will not do better on another port, so there is
        // no further try.
        if (!FProcess->waitForStarted(10000)) {
            FError = QStringLiteral("tinyproxy does not start: %1").arg(FProcess->errorString());
            FProcess.reset();
            return false;
        }
        // Stops early when the process has ended, instead of sitting out the 20 seconds.
        WaitUntil([&] { return FProcess->state() == QProcess::NotRunning || Accepts(FPort); }, 20000);
        // Accepting alone proves little, as another process may have taken the port; the child
        // must also be running.
        if (FProcess->state() == QProcess::Running && Accepts(FPort)) return true;
        FProcess->kill();
        FProcess->waitForFinished(10000);
        // The output has to be read before the reset, which destroys the process object.
        FError = QStringLiteral("tinyproxy ended: %1 %2")
                     .arg(QString::fromLocal8Bit(FProcess->readAll()), QString::fromLocal8Bit(Log()));
        FProcess.reset();
    }
    return false;
}
