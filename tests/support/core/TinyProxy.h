#pragma once
// A real HTTP proxy for the tests: tinyproxy from Debian on 127.0.0.1 with a port of its own, its
// configuration, pid file and log in a folder of the test, asking for Basic credentials when a
// user is given. Destroying it stops tinyproxy and waits for it.
//
//   TTinyProxy proxy(env.Path("proxy"), "alice", "s3cret");
//   ASSERT_TRUE(proxy.Started()) << proxy.Error();
//   options.Proxy = {TProxyOptions::TMode::Custom, proxy.Url("alice:s3cret@"), {}};
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <memory>

class TTinyProxy {
public:
    explicit TTinyProxy(const QString& dir, const QString& user = QString(),
                        const QString& password = QString());
    ~TTinyProxy();
    TTinyProxy(const TTinyProxy&) = delete;
    TTinyProxy& operator=(const TTinyProxy&) = delete;

    bool Started() const { return FStarted; }
    // Why it did not start: what tinyproxy said.
    QString Error() const { return FError; }
    quint16 Port() const { return FPort; }
    // "http://" + userInfo + "127.0.0.1:PORT"
    QString Url(const QString& userInfo = QString()) const;
    // The log so far.
    QByteArray Log() const;

private:
    bool Start();

    QString FDir;
    QString FUser;
    QString FPassword;
    quint16 FPort = 0;
    bool FStarted = false;
    QString FError;
    std::unique_ptr<QProcess> FProcess;
};
