/*
 * Builds a small certificate authority with the openssl command and runs one nginx that offers a
 * server, each on its own port, for every TLS situation the tests need. Construction goes in a
 * fixed order: folders, then certificates and their fingerprints, then ports, configuration and
 * the nginx process. A step that fails stops the rest and leaves its reason in the error text. The
 * table of setups drives both the choice of ports and the server blocks, while the raw server,
 * present only when a backend port is given, is handled beside it. All files lie below one folder,
 * and the process is stopped on destruction.
 */
#include "tests/support/core/TlsServers.h"

#include "tests/support/core/TestEnv.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Goes into the certificates for localhost in place of @LOCAL@, so that one certificate fits the
// name and both loopback addresses.
const QString KLocalNames = QStringLiteral("DNS:localhost, IP:127.0.0.1, IP:::1");
constexpr int KStartTries = 5;

// The configuration of the openssl command: one CA database for every signature, and the
// extensions of each kind of certificate.
const char KOpensslConfig[] = R"([ req ]
distinguished_name = dn
[ dn ]
[ ca ]
default_ca = ca_default
[ ca_default ]
database = @DIR@/ca/index.txt
new_certs_dir = @DIR@/ca
serial = @DIR@/ca/serial
default_md = sha256
policy = policy_any
unique_subject = no
email_in_dn = no
copy_extensions = none
[ policy_any ]
commonName = supplied
[ ca_ext ]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
[ local_ext ]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = @LOCAL@
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ wrong_ext ]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:wrong.example, DNS:other.example
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ client_ext ]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = clientAuth
)";

// One row for each server block. A null Chain means plain HTTP: the block then gets neither the
// ssl flag nor a certificate. In Extra, @DIR@ stands for the test's folder until the configuration
// is written.
struct TServerSetup {
    TTlsServer Server;
    const char* Chain;  // the file nginx sends
    const char* Key;
    const char* Extra;  // more directives of the server
};

// Most rows share one good certificate and differ in their directives. MissingIntermediate sends
// good.pem, the leaf alone, where the others send the chain. NoSharedCipher cannot complete a
// handshake: it allows only an RSA-signed suite while the key is an elliptic curve one. Tls10Only
// lowers OpenSSL's security level because the higher levels rule TLS 1.0 out. The raw server has
// no row, since it is no HTTP server.
const TServerSetup KSetups[] = {
    {TTlsServer::Good, "good-chain.pem", "good.key", ""},
    {TTlsServer::Tls12Only, "good-chain.pem", "good.key", "ssl_protocols TLSv1.2;"},
    {TTlsServer::Tls13Only, "good-chain.pem", "good.key", "ssl_protocols TLSv1.3;"},
    {TTlsServer::SelfSigned, "self.pem", "self.key", ""},
    {TTlsServer::Expired, "expired-chain.pem", "expired.key", ""},
    {TTlsServer::NotYetValid, "future-chain.pem", "future.key", ""},
    {TTlsServer::WrongHost, "wrong-chain.pem", "wrong.key", ""},
    {TTlsServer::MissingIntermediate, "good.pem", "good.key", ""},
    {TTlsServer::ExtraCa, "extra-chain.pem", "extra.key", ""},
    // nginx itself only answers a missing client certificate with a 400 page; OpenSSL's own
    // "Require" makes the handshake refuse it, as most servers do.
    {TTlsServer::ClientCertificate, "good-chain.pem", "good.key",
     "ssl_client_certificate \"@DIR@/root.pem\"; ssl_verify_client on; ssl_conf_command VerifyMode Require;"},
    {TTlsServer::ClientCertificateTls12, "good-chain.pem", "good.key",
     "ssl_protocols TLSv1.2; ssl_client_certificate \"@DIR@/root.pem\"; ssl_verify_client on; "
     "ssl_conf_command VerifyMode Require;"},
    {TTlsServer::Tls10Only, "good-chain.pem", "good.key",
     "ssl_protocols TLSv1; ssl_ciphers DEFAULT:@SECLEVEL=0;"},
    {TTlsServer::NoSharedCipher, "good-chain.pem", "good.key",
     "ssl_protocols TLSv1.2; ssl_ciphers ECDHE-RSA-AES128-GCM-SHA256;"},
    {TTlsServer::Plain, nullptr, nullptr, ""},
    {TTlsServer::ClientCertificatePage, "good-chain.pem", "good.key",
     "ssl_client_certificate \"@DIR@/root.pem\"; ssl_verify_client on;"},
};

// Lets a path with spaces stand as one argument of an nginx directive; the path itself must hold
// no double quote.
QString Quote(const QString& path)
{
    return u'"' + path + u'"';
}

// The DER bytes of the first certificate of a PEM file, hashed.
QByteArray PemFingerprint(const QString& path)
{
    const QByteArray pem = TestEnv::ReadFile(path);
    const qsizetype begin = pem.indexOf("-----BEGIN CERTIFICATE-----");
    const qsizetype end = pem.indexOf("-----END CERTIFICATE-----", begin);
    // A missing file reads as empty and so ends here too, with an empty result.
    if (begin < 0 || end < 0) return QByteArray();
    // sizeof counts the closing zero of the literal, hence the 1 taken off.
    const qsizetype from = begin + qsizetype(sizeof "-----BEGIN CERTIFICATE-----") - 1;
    // The line breaks inside the block become spaces and are then removed, which leaves plain
    // base64.
    const QByteArray der = QByteArray::fromBase64(pem.mid(from, end - from).simplified().replace(' ', ""));
    return QCryptographicHash::hash(der, QCryptographicHash::Sha256);
}

// A port free on both 127.0.0.1 and ::1, held by the sockets added to held until they are closed.
quint16 FreePort(std::vector<int>* held)
{
    // IPv4 goes first and lets the kernel pick the port; IPv6 then has to get the same number. If
    // that one is taken, both sockets are closed and a new number is tried, up to 50 times. A
    // result of 0 means failure.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int v4 = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (v4 < 0) return 0;
        if (::bind(v4, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(v4, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
            ::close(v4);
            continue;
        }
        const int v6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 b{};
        b.sin6_family = AF_INET6;
        b.sin6_addr = in6addr_loopback;
        // Copied as it is: both fields are in network byte order.
        b.sin6_port = a.sin_port;
        const int on = 1;
        // Keeps the socket to IPv6, apart from the IPv4 one with the same port number.
        if (v6 >= 0) ::setsockopt(v6, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        if (v6 >= 0 && ::bind(v6, reinterpret_cast<sockaddr*>(&b), sizeof b) == 0) {
            // The sockets stay open on purpose: as long as they are bound, a later call cannot be
            // given the same port. The caller closes them.
            held->push_back(v4);
            held->push_back(v6);
            return ntohs(a.sin_port);
        }
        if (v6 >= 0) ::close(v6);
        ::close(v4);
    }
    return 0;
}

}  // namespace

TTlsServers::TTlsServers(const QString& dir, quint16 rawBackendPort)
    : FDir(QDir(dir).absolutePath()), FRawBackendPort(rawBackendPort)
{
    // openssl and nginx write into these folders but do not make them, so they must exist first.
    for (const char* sub : {"ca", "trust", "nginx", "www/files", "www/upload"}) QDir().mkpath(Path(sub));
    // nginx is not tried without certificates, as its configuration names their files.
    FStarted = MakeCertificates() && StartNginx();
}

TTlsServers::~TTlsServers()
{
    // Null when nginx was never started or every try failed.
    if (!FNginx) return;
    FNginx->terminate();
    if (!FNginx->waitForFinished(10000)) {
        FNginx->kill();
        FNginx->waitForFinished(10000);
    }
}

QString TTlsServers::TrustDir() const
{
    return Path(QStringLiteral("trust"));
}

QString TTlsServers::Path(const QString& name) const
{
    return FDir + u'/' + name;
}

// The text is an nginx template: the $ names are filled in by nginx for each request. The servers
// that ask for a client certificate report its subject, the plain one has no TLS values to show,
// and the others report the server name the client sent and the protocol agreed on.
QByteArray TTlsServers::BodyTemplate(TTlsServer server)
{
    switch (server) {
    case TTlsServer::ClientCertificate:
    case TTlsServer::ClientCertificateTls12:
    case TTlsServer::ClientCertificatePage:
        return "client $ssl_client_s_dn $ssl_protocol\n";
    case TTlsServer::Plain:
        return "plain\n";
    default:
        return "sni=[$ssl_server_name] $ssl_protocol\n";
    }
}

// Shows the request line and headers as they reached nginx; a header that was not sent leaves its
// brackets empty.
QByteArray TTlsServers::EchoTemplate()
{
    return "line=[$request] host=[$http_host] auth=[$http_authorization] cookie=[$http_cookie] "
           "proxyauth=[$http_proxy_authorization]\n";
}

bool TTlsServers::Run(const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(FDir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // A missing program fails the first wait, and one that hangs fails the second after 30
    // seconds.
    const bool finished = process.waitForStarted(10000) && process.waitForFinished(30000);
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) return true;
    FError = QStringLiteral("openssl %1 failed: %2")
                 .arg(arguments.join(u' '), QString::fromLocal8Bit(process.readAll()));
    return false;
}

// A key and a certificate for subject signed by issuer ("name.key", "name.pem").
bool TTlsServers::Sign(const QString& name, const QString& subject, const QString& issuer,
                       const QString& extensions, const QString& start, const QString& end)
{
    const QString config = Path(QStringLiteral("openssl.cnf"));
    // Three steps, each reading what the one before wrote: the key, a request for the subject, and
    // the certificate signed by the issuer. The issuer's own .pem and .key must therefore exist
    // already. The ca command is used because it takes explicit start and end times, which the
    // expired and future certificates need. The extensions come only from the named section, since
    // the configuration copies none from the request.
    return Run({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
                Path(name + ".key")}) &&
           Run({"req", "-new", "-config", config, "-key", Path(name + ".key"), "-subj", subject, "-out",
                Path(name + ".csr")}) &&
           Run({"ca", "-batch", "-notext", "-config", config, "-cert", Path(issuer + ".pem"), "-keyfile",
                Path(issuer + ".key"), "-in", Path(name + ".csr"), "-out", Path(name + ".pem"), "-extensions",
                extensions, "-startdate", start, "-enddate", end});
}

// Leaves in the folder every key, certificate and chain that the servers and their clients use,
// then records the fingerprints. It must succeed before nginx starts. Any openssl failure ends it
// with false and the error text already set.
bool TTlsServers::MakeCertificates()
{
    QByteArray config(KOpensslConfig);
    config.replace("@DIR@", FDir.toLocal8Bit()).replace("@LOCAL@", KLocalNames.toLatin1());
    TestEnv::WriteFile(Path(QStringLiteral("openssl.cnf")), config);
    // The ca command wants an existing database and a first serial number. The database may be
    // empty; it grows with each signature, and unique_subject = no is what lets several
    // certificates for localhost be entered.
    TestEnv::WriteFile(Path(QStringLiteral("ca/index.txt")), QByteArray());
    TestEnv::WriteFile(Path(QStringLiteral("ca/serial")), "1000\n");
    TestEnv::WriteFile(Path(QStringLiteral("empty.pem")), "no certificate here\n");

    // Starts a day back, so that the certificates are already valid when the tests use them. The Z
    // is literal text in the format and marks UTC, which is why the time has to be taken in UTC.
    const QString now =
        QDateTime::currentDateTimeUtc().addDays(-1).toString(QStringLiteral("yyyyMMddHHmmss'Z'"));
    const QString soon =
        QDateTime::currentDateTimeUtc().addDays(30).toString(QStringLiteral("yyyyMMddHHmmss'Z'"));
    const QString cnf = Path(QStringLiteral("openssl.cnf"));
    // Makes a self-signed authority. It does not pass through the ca database, and other
    // certificates can be signed by its name afterwards.
    const auto root = [&](const QString& name, const QString& subject) {
        return Run({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
                    Path(name + ".key")}) &&
               Run({"req", "-x509", "-new", "-config", cnf, "-key", Path(name + ".key"), "-subj", subject,
                    "-extensions", "ca_ext", "-days", "30", "-out", Path(name + ".pem")});
    };
    // The server's own certificate comes first and its issuer second, the order nginx expects. It
    // returns true just so that it can stand in the && chain below.
    const auto chain = [&](const QString& name, const QString& issuer) {
        TestEnv::WriteFile(Path(name + "-chain.pem"),
                           TestEnv::ReadFile(Path(name + ".pem")) + TestEnv::ReadFile(Path(issuer + ".pem")));
        return true;
    };
    // The order matters: the authorities come before what they sign, each chain after its leaf,
    // and the client's protected key and PKCS #12 file after the plain key and certificate. The
    // first failure skips the rest. The client certificate is signed by the root directly, the
    // same root.pem that nginx checks clients against. The key other-client.key gets no
    // certificate and does not match the client's.
    const bool made =
        root("root", "/CN=Wyn Test Root CA") && root("extra-ca", "/CN=Wyn Test Extra CA") &&
        Sign("intermediate", "/CN=Wyn Test Intermediate CA", "root", "ca_ext", now, soon) &&
        Sign("good", "/CN=localhost", "intermediate", "local_ext", now, soon) &&
        chain("good", "intermediate") &&
        Sign("expired", "/CN=localhost", "intermediate", "local_ext", "20200101000000Z", "20200201000000Z") &&
        chain("expired", "intermediate") &&
        Sign("future", "/CN=localhost", "intermediate", "local_ext", "20900101000000Z", "20910101000000Z") &&
        chain("future", "intermediate") &&
        Sign("wrong", "/CN=wrong.example", "intermediate", "wrong_ext", now, soon) &&
        chain("wrong", "intermediate") &&
        Sign("extra", "/CN=localhost", "extra-ca", "local_ext", now, soon) && chain("extra", "extra-ca") &&
        Run({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
             Path("self.key")}) &&
        Run({"req", "-x509", "-new", "-config", cnf, "-key", Path("self.key"), "-subj", "/CN=localhost",
             "-extensions", "local_ext", "-days", "30", "-out", Path("self.pem")}) &&
        Sign("client", "/CN=Wyn Test Client", "root", "client_ext", now, soon) &&
        Run({"pkey", "-in", Path("client.key"), "-aes256", "-passout", QStringLiteral("pass:") + KPassphrase,
             "-out", Path("client-protected.key")}) &&
        Run({"pkcs12", "-export", "-in", Path("client.pem"), "-inkey", Path("client.key"), "-passout",
             QStringLiteral("pass:") + KPassphrase, "-out", Path("client.p12")}) &&
        Run({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
             Path("other-client.key")});
    if (!made) return false;
    // Certificate and key in one file, for use where a single PEM file has to supply both.
    TestEnv::WriteFile(Path("client-with-key.pem"),
                       TestEnv::ReadFile(Path("client.pem")) + TestEnv::ReadFile(Path("client.key")));
    // Only the main root is put here, so the chain under extra-ca and the self-signed certificate
    // stay unknown to whoever trusts just this folder.
    QFile::copy(Path("root.pem"), Path("trust/root.pem"));
    // OpenSSL finds certificates in a folder by names made from a hash of the subject; this makes
    // those links, so it has to follow the copy.
    if (!Run({"rehash", TrustDir()})) return false;

    // Each fingerprint is that of the server's own certificate, not of its issuer. The plain
    // server gets none, having no certificate.
    FFingerprints[TTlsServer::SelfSigned] = PemFingerprint(Path("self.pem"));
    FFingerprints[TTlsServer::ExtraCa] = PemFingerprint(Path("extra.pem"));
    FFingerprints[TTlsServer::Expired] = PemFingerprint(Path("expired.pem"));
    FFingerprints[TTlsServer::NotYetValid] = PemFingerprint(Path("future.pem"));
    FFingerprints[TTlsServer::WrongHost] = PemFingerprint(Path("wrong.pem"));
    for (TTlsServer good :
         {TTlsServer::Good, TTlsServer::Tls12Only, TTlsServer::Tls13Only, TTlsServer::MissingIntermediate,
          TTlsServer::ClientCertificate, TTlsServer::ClientCertificateTls12, TTlsServer::Tls10Only,
          TTlsServer::NoSharedCipher, TTlsServer::ClientCertificatePage, TTlsServer::Raw})
        FFingerprints[good] = PemFingerprint(Path("good.pem"));
    return true;
}

// Writes the ports out of FPorts, so they must be chosen before the call, and the text has to be
// made anew whenever they change.
QString TTlsServers::Config() const
{
    const QString nginx = Path(QStringLiteral("nginx"));
    QString config;
    // nginx accepts load_module only ahead of the blocks that follow. It is left out when there is
    // no raw server, so the module need not be installed then.
    if (FRawBackendPort != 0)
        config += QStringLiteral("load_module /usr/lib/nginx/modules/ngx_stream_module.so;\n");
    // One process in the foreground: the child that was started is the one that serves, and
    // stopping it stops everything.
    config += QStringLiteral("daemon off;\nmaster_process off;\n");
    // Run as root, nginx would hand its work to "nobody", who cannot read the test's folder.
    if (::geteuid() == 0) config += QStringLiteral("user root;\n");
    config += QStringLiteral("pid %1;\nerror_log %2 notice;\nevents { worker_connections 256; }\nhttp {\n")
                  .arg(Quote(nginx + "/nginx.pid"), Quote(nginx + "/error.log"));
    config += QStringLiteral("    access_log %1;\n    default_type text/plain;\n")
                  .arg(Quote(nginx + "/access.log"));
    // nginx 1.22 offers TLS 1.3 only when told.
    config += QStringLiteral("    ssl_protocols TLSv1.2 TLSv1.3;\n");
    // The built-in places for these may be out of reach for an ordinary user, so each is moved
    // into the test's folder.
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        config +=
            QStringLiteral("    %1_temp_path %2;\n").arg(QLatin1String(temp), Quote(nginx + "/" + temp));
    for (const TServerSetup& setup : KSetups) {
        const QString port = QString::number(FPorts.value(setup.Server));
        // Empty for the plain server; the same flag goes on both listen lines.
        const QString ssl = setup.Chain ? QStringLiteral(" ssl") : QString();
        config += QStringLiteral("    server {\n        listen 127.0.0.1:%1%2;\n        listen [::1]:%1%2;\n")
                      .arg(port, ssl);
        if (setup.Chain)
            config += QStringLiteral("        ssl_certificate %1;\n        ssl_certificate_key %2;\n")
                          .arg(Quote(Path(setup.Chain)), Quote(Path(setup.Key)));
        config += QStringLiteral("        %1\n").arg(QString::fromLatin1(setup.Extra).replace("@DIR@", FDir));
        // A line feed in the template is written as a backslash and an n, which nginx turns back
        // inside quotes: the plain body becomes return 200 "plain\n" on one line of the
        // configuration.
        config +=
            QStringLiteral("        location / { return 200 \"%1\"; }\n")
                .arg(QString::fromLatin1(BodyTemplate(setup.Server)).replace(u'\n', QStringLiteral("\\n")));
        // root puts the whole request path behind the folder, so /files/a is read from
        // www/files/a.
        config += QStringLiteral("        location /files/ { root %1; }\n").arg(Quote(Path("www")));
        config += QStringLiteral("        location = /echo { return 200 \"%1\"; }\n")
                      .arg(QString::fromLatin1(EchoTemplate()).replace(u'\n', QStringLiteral("\\n")));
        // The target is the query argument named to. Status 307 makes the client repeat the same
        // method and body, and the zero timeout closes the connection, so the next request needs a
        // new one.
        config +=
            QStringLiteral("        location = /redirect { keepalive_timeout 0; return 307 $arg_to; }\n");
        // PUT stores the body under www/upload. The size limit is raised because nginx refuses
        // bodies over 1 MB by default.
        config += QStringLiteral(
                      "        location /upload/ { root %1; dav_methods PUT; client_max_body_size 64m; }\n")
                      .arg(Quote(Path("www")));
        config += QStringLiteral("    }\n");
    }
    config += QStringLiteral("}\n");
    // The stream block stands outside http: nginx ends the TLS here and passes the bytes on,
    // undecoded as HTTP, to the backend on IPv4 loopback.
    if (FRawBackendPort != 0)
        config +=
            QStringLiteral(
                "stream {\n    server {\n        listen 127.0.0.1:%1 ssl;\n        listen [::1]:%1 ssl;\n"
                "        ssl_certificate %2;\n        ssl_certificate_key %3;\n"
                "        proxy_pass 127.0.0.1:%4;\n    }\n}\n")
                .arg(QString::number(FPorts.value(TTlsServer::Raw)), Quote(Path("good-chain.pem")),
                     Quote(Path("good.key")), QString::number(FRawBackendPort));
    return config;
}

bool TTlsServers::StartNginx()
{
    const QString nginx = Path(QStringLiteral("nginx"));
    // A port found free may be taken before nginx binds it: then nginx ends, and another set is
    // tried.
    for (int attempt = 0; attempt < KStartTries; ++attempt) {
        // Collects the sockets of all the ports, so that no two servers of this try can get the
        // same number.
        std::vector<int> held;
        FPorts.clear();
        for (const TServerSetup& setup : KSetups) FPorts[setup.Server] = FreePort(&held);
        if (FRawBackendPort != 0) FPorts[TTlsServer::Raw] = FreePort(&held);
        // Released only when every port is chosen, and before nginx starts, which could not bind
        // them otherwise.
        for (int fd : held) ::close(fd);
        // A 0 is how FreePort reports failure; it would make no usable listen line.
        if (FPorts.values().contains(0)) {
            FError = QStringLiteral("No free port on both 127.0.0.1 and ::1.");
            return false;
        }
        TestEnv::WriteFile(nginx + "/nginx.conf", Config().toUtf8());
        // A pid file left by an earlier try would pass for a sign that the new process is ready.
        QFile::remove(nginx + "/nginx.pid");
        FNginx = std::make_unique<QProcess>();
        FNginx->setProcessChannelMode(QProcess::MergedChannels);
        // The -e option sends messages to the test's log even before nginx has read its
        // configuration.
        FNginx->start(QStringLiteral("nginx"),
                      {"-p", nginx, "-c", nginx + "/nginx.conf", "-e", nginx + "/error.log"});
        if (!FNginx->waitForStarted(10000)) {
            FError = QStringLiteral("nginx does not start: %1").arg(FNginx->errorString());
            FNginx.reset();
            return false;
        }
        // The pid file is written once every port is bound.
        WaitUntil(
            [&] {
                // A missing file has size 0. The QFileInfo is made anew for each look because it
                // may keep what it read before. An nginx that ends early stops the wait.
                return QFileInfo(nginx + "/nginx.pid").size() > 0 || FNginx->state() == QProcess::NotRunning;
            },
            20000);
        // Looks at both again, since the wait also ends on a dead process or a timeout.
        if (FNginx->state() == QProcess::Running && QFileInfo(nginx + "/nginx.pid").size() > 0) return true;
        FNginx->kill();
        FNginx->waitForFinished(10000);
        // Takes in the process's own output as well as the log, and must come before the reset
        // that destroys the process object.
        FError = QStringLiteral("nginx ended: %1 %2")
                     .arg(QString::fromLocal8Bit(FNginx->readAll()),
                          QString::fromLocal8Bit(TestEnv::ReadFile(nginx + "/error.log")));
        FNginx.reset();
    }
    // Every try failed; the error text is that of the last one.
    return false;
}
