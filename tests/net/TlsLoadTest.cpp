// The TLS library costs nothing until it is used: a process that makes plain connections never
// maps libssl or libcrypto, and the first TLS connection loads them through our module. A test
// executable of its own, so that no other test has loaded them before.
#include "net/HttpClient.h"
#include "net/TlsStream.h"

#include "tests/support/core/LoopbackServer.h"
#include "tests/support/core/TestEnv.h"
#include "tests/support/core/TlsServers.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// The TLS libraries and our module among the files mapped into this process.
QStringList TlsMappings()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return {QStringLiteral("/proc/self/maps unreadable")};
    const QString all = QString::fromLocal8Bit(maps.readAll());
    static const QRegularExpression library(QStringLiteral("/(libssl\\.so[.0-9]*|libcrypto\\.so[.0-9]*|"
                                                           "wyn-tls-openssl\\.so)$"),
                                            QRegularExpression::MultilineOption);
    QStringList found;
    for (auto match = library.globalMatch(all); match.hasNext();) {
        const QString name = match.next().captured(1);
        if (!found.contains(name)) found << name;
    }
    found.sort();
    return found;
}

TEST(TlsLoad, OnlyTheFirstTlsConnectionLoadsTheTlsLibrary)
{
    TestEnv env;
    ASSERT_EQ(TlsMappings(), QStringList());

    // A plain post, one with connection options for TLS (which a plain post leaves alone), and a
    // TLS stream made but not connected.
    TLoopbackServer server;
    server.Enqueue(TLoopbackReply::Http("200 OK", "<plain/>"));
    server.Enqueue(TLoopbackReply::Http("200 OK", "<plain/>"));
    THttpClient client;
    QSignalSpy finished(&client, &THttpClient::Finished);
    client.Post(server.Url(), "<r/>");
    ASSERT_TRUE(WaitUntil([&] { return finished.count() == 1; }));
    EXPECT_TRUE(finished.at(0).at(0).value<THttpOutcome>().Success);
    TConnectionOptions options;
    options.CaFiles = {env.Path(QStringLiteral("ca.pem"))};
    options.ClientCertificates = {
        {QStringLiteral("127.0.0.1"), server.Port(), env.Path(QStringLiteral("c.p12")), {}}};
    client.SetConnectionOptions(options);
    client.Post(server.Url(), "<r/>");
    ASSERT_TRUE(WaitUntil([&] { return finished.count() == 2; }));
    EXPECT_TRUE(finished.at(1).at(0).value<THttpOutcome>().Success);
    TTlsStream unused;
    EXPECT_EQ(TlsMappings(), QStringList());

    TTlsServers servers(env.Path(QStringLiteral("tls")));
    ASSERT_TRUE(servers.Started()) << servers.Error().toStdString();
    qputenv("SSL_CERT_DIR", servers.TrustDir().toLocal8Bit());
    TTlsStream stream;
    QSignalSpy connected(&stream, &TStream::Connected);
    stream.ConnectToHost(QStringLiteral("localhost"), servers.Port(TTlsServer::Good));
    ASSERT_TRUE(WaitUntil([&] { return connected.count() == 1; }, 20000))
        << stream.Error().Text().toStdString();
    EXPECT_EQ(TlsMappings(), QStringList({"libcrypto.so.3", "libssl.so.3", "wyn-tls-openssl.so"}));

    // The post to https goes through the same module.
    client.SetConnectionOptions({});
    client.Post(QStringLiteral("https://localhost:%1/").arg(servers.Port(TTlsServer::Good)), "<r/>");
    ASSERT_TRUE(WaitUntil([&] { return finished.count() == 3; }, 20000));
    const THttpOutcome https = finished.at(2).at(0).value<THttpOutcome>();
    EXPECT_TRUE(https.Success) << https.ErrorText.toStdString();
    EXPECT_EQ(https.Body, QByteArray("sni=[localhost] TLSv1.3\n"));
    qunsetenv("SSL_CERT_DIR");
}

}  // namespace
