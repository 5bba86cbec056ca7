#include "cli/WynPostCli.h"
#include "platform/core/UserStore.h"
#include "slots/SlotFiles.h"
#include "tests/support/core/LoopbackServer.h"
#include "tests/support/core/RefusedPort.h"
#include "tests/support/core/TestEnv.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QMap>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#ifndef Q_OS_WIN
#include "tests/support/core/InChild.h"

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

struct TRun {
    int Status = -1;
    QByteArray Out;
    QByteArray Err;
};

class WynPostCli : public ::testing::Test {
protected:
    // Runs the program in-process on the test's working directory.
    TRun Run(const QStringList& args, bool terminal = false)
    {
        QBuffer out;
        QBuffer err;
        out.open(QIODevice::WriteOnly);
        err.open(QIODevice::WriteOnly);
        TWynPostIo io;
        io.Out = &out;
        io.Err = &err;
        io.ErrIsTerminal = terminal;
        TRun run;
        run.Status = RunWynPost(args, io);
        run.Out = out.data();
        run.Err = err.data();
        return run;
    }
    static void WriteSlot(int slot, const QString& url, const QByteArray& request,
                          const QString& dir = QString())
    {
        const QDir d(dir.isEmpty() ? QDir::currentPath() : dir);
        TestEnv::WriteFile(d.filePath(SlotUrlFileName(slot)), url.toUtf8() + "\r\n");
        TestEnv::WriteFile(d.filePath(SlotRequestFileName(slot)), request);
    }
    static QList<QByteArray> Lines(const QByteArray& text)
    {
        QList<QByteArray> lines = text.split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }
    // Summary lines with their elapsed milliseconds, which vary, written as "#".
    static QByteArray WithoutMs(const QByteArray& text)
    {
        static const QRegularExpression ms(QStringLiteral(", [0-9]+ ms: "));
        return QString::fromUtf8(text).replace(ms, QStringLiteral(", # ms: ")).toUtf8();
    }
    static QByteArray SummaryLine(int slot, const QString& target, const QString& rest)
    {
        return QStringLiteral("slot %1").arg(slot).toUtf8() +
               (target.isEmpty() ? "" : " " + target.toUtf8()) + rest.toUtf8();
    }
    TestEnv Env;
    TLoopbackServer Server;
};

#define EXPECT_SUMMARY(line, slot, target, rest) EXPECT_EQ(WithoutMs(line), SummaryLine(slot, target, rest))

TEST_F(WynPostCli, UsageErrorsExitWithTwoAndPostNothing)
{
    WriteSlot(0, Server.Url("/"), "<r/>");
    struct TCase {
        QStringList args;
        QByteArray message;
    };
    std::vector<TCase> cases{
        {{}, "wynpost: no slot given\n"},
        {{QStringLiteral("--quiet")}, "wynpost: no slot given\n"},
        {{QStringLiteral("11")}, "wynpost: not a slot: \"11\" (slots are 0 to 10)\n"},
        {{QStringLiteral("0"), QStringLiteral("-1")}, "wynpost: not a slot: \"-1\" (slots are 0 to 10)\n"},
        {{QStringLiteral("x")}, "wynpost: not a slot: \"x\" (slots are 0 to 10)\n"},
        {{QStringLiteral("")}, "wynpost: not a slot: \"\" (slots are 0 to 10)\n"},
        {{QStringLiteral("2.5")}, "wynpost: not a slot: \"2.5\" (slots are 0 to 10)\n"},
        {{QStringLiteral("http://u:secret@h/")},
         "wynpost: not a slot: \"http://u:***@h/\" (slots are 0 to 10)\n"},
        {{QStringLiteral("--bogus"), QStringLiteral("0")}, "wynpost: unknown option --bogus\n"},
        {{QStringLiteral("0"), QStringLiteral("--dir")}, "wynpost: --dir needs a folder\n"},
        {{QStringLiteral("--dir="), QStringLiteral("0")}, "wynpost: --dir needs a folder\n"},
        {{QStringLiteral("0"), QStringLiteral("--base")}, "wynpost: --base needs a URL\n"},
        {{QStringLiteral("--dir"), QStringLiteral("missing"), QStringLiteral("0")},
         "wynpost: no such folder: missing\n"},
        {{QStringLiteral("--dir"), QStringLiteral("HTTPXML_00_URL.txt"), QStringLiteral("0")},
         "wynpost: not a folder: HTTPXML_00_URL.txt\n"},
        {{QStringLiteral("--check"), QStringLiteral("--print"), QStringLiteral("0")},
         "wynpost: --print and --check do not go together: --check writes its diffs there\n"},
        {{QStringLiteral("--ignore"), QStringLiteral("x"), QStringLiteral("0")},
         "wynpost: --ignore needs --check\n"},
        {{QStringLiteral("--check"), QStringLiteral("0"), QStringLiteral("--ignore")},
         "wynpost: --ignore needs a pattern\n"},
        {{QStringLiteral("--check"), QStringLiteral("--ignore=(a"), QStringLiteral("0")},
         "wynpost: --ignore: not a valid pattern: \"(a\" (missing closing parenthesis at character 3)\n"},
        {{QStringLiteral("0"), QStringLiteral("--junit")}, "wynpost: --junit needs a file\n"},
        {{QStringLiteral("--junit="), QStringLiteral("0")}, "wynpost: --junit needs a file\n"},
        {{QStringLiteral("--junit"), QStringLiteral("missing/r.xml"), QStringLiteral("0")},
         "wynpost: no such folder for the --junit report: missing\n"},
        {{QStringLiteral("--junit"), QStringLiteral("."), QStringLiteral("0")},
         "wynpost: the --junit report is a folder: .\n"},
        {{QStringLiteral("0"), QStringLiteral("--timeout")},
         "wynpost: --timeout needs a number of seconds\n"},
        {{QStringLiteral("0"), QStringLiteral("--ca-file")}, "wynpost: --ca-file needs a file\n"},
        {{QStringLiteral("--ca-file="), QStringLiteral("0")}, "wynpost: --ca-file needs a file\n"},
        {{QStringLiteral("0"), QStringLiteral("--pin")}, "wynpost: --pin needs HOST:PORT=SHA256\n"},
        {{QStringLiteral("--pin"), QStringLiteral("localhost:8443"), QStringLiteral("0")},
         "wynpost: --pin needs HOST:PORT=SHA256, as the summary of a post prints it for a certificate that "
         "is "
         "not trusted, not \"localhost:8443\"\n"},
        {{QStringLiteral("--pin=localhost=AB"), QStringLiteral("0")},
         "wynpost: --pin: \"localhost\" is not HOST:PORT\n"},
        {{QStringLiteral("--pin=::1:443=AB"), QStringLiteral("0")},
         "wynpost: --pin: \"::1:443\": write an IPv6 address in brackets, as in [::1]:443\n"},
        {{QStringLiteral("--pin=h:1=AB:CD"), QStringLiteral("0")},
         "wynpost: --pin: \"AB:CD\" is no SHA-256 fingerprint (64 hexadecimal digits, in pairs with colons "
         "between them or without)\n"},
        {{QStringLiteral("0"), QStringLiteral("--client-cert")},
         "wynpost: --client-cert needs HOST:PORT=CERT[,KEY]\n"},
        {{QStringLiteral("--client-cert"), QStringLiteral("h:1"), QStringLiteral("0")},
         "wynpost: --client-cert needs HOST:PORT=CERT or HOST:PORT=CERT,KEY, not \"h:1\"\n"},
        {{QStringLiteral("--client-cert=h:0=c.pem"), QStringLiteral("0")},
         "wynpost: --client-cert: \"h:0\": the port must be a number from 1 to 65535\n"},
        {{QStringLiteral("--client-cert=h:1="), QStringLiteral("0")},
         "wynpost: --client-cert: \"h:1=\" needs the certificate's file after \"=\", and the key's file "
         "after a "
         "comma when it is given\n"},
        {{QStringLiteral("--client-cert=h:1=c.pem,"), QStringLiteral("0")},
         "wynpost: --client-cert: \"h:1=c.pem,\" needs the certificate's file"},
        {{QStringLiteral("0"), QStringLiteral("--passphrase-env")},
         "wynpost: --passphrase-env needs the name of an environment variable\n"},
        {{QStringLiteral("--passphrase-env=A=B"), QStringLiteral("0")},
         "wynpost: --passphrase-env needs the name of an environment variable\n"},
        {{QStringLiteral("--passphrase-env"), QStringLiteral("WYN_TEST_UNSET"), QStringLiteral("0")},
         "wynpost: the environment variable WYN_TEST_UNSET that --passphrase-env names is not set\n"},
        {{QStringLiteral("--proxy-password-env=WYN_TEST_UNSET"), QStringLiteral("0")},
         "wynpost: the environment variable WYN_TEST_UNSET that --proxy-password-env names is not set\n"},
        {{QStringLiteral("0"), QStringLiteral("--proxy")}, "wynpost: --proxy needs URL, env or none\n"},
        {{QStringLiteral("--proxy"), QStringLiteral("http://u:s3cret@p:1"), QStringLiteral("0")},
         "wynpost: --proxy: the password in \"http://u:***@p:1\" would be seen by every user of this "
         "computer; "
         "leave it out of the URL and give it with --proxy-password-env NAME\n"},
        {{QStringLiteral("--proxy=https://p:1"), QStringLiteral("0")},
         "wynpost: --proxy needs URL, env or none: The proxy URL \"https://p:1\" cannot be used: a proxy is "
         "reached over http://.\n"},
        {{QStringLiteral("--proxy=p:1/path"), QStringLiteral("0")},
         "wynpost: --proxy needs URL, env or none: The proxy URL \"p:1/path\" cannot be used"},
        {{QStringLiteral("0"), QStringLiteral("--no-proxy")}, "wynpost: --no-proxy needs a list of hosts\n"},
        {{QStringLiteral("--no-proxy=localhost"), QStringLiteral("0")},
         "wynpost: --no-proxy goes with a proxy URL, given with --proxy URL or kept in the connection "
         "settings "
         "(the environment's proxy takes no_proxy)\n"},
        {{QStringLiteral("--proxy=env"), QStringLiteral("--no-proxy=localhost"), QStringLiteral("0")},
         "wynpost: --no-proxy goes with a proxy URL"},
    };
    qunsetenv("WYN_TEST_UNSET");
    for (const char* seconds : {"0", "0.0", "-1", "1e3", "2147484", ".", "", "1,5", "abc", "nan"}) {
        cases.push_back({{QStringLiteral("--timeout"), QString::fromUtf8(seconds), QStringLiteral("0")},
                         "wynpost: --timeout needs a number of seconds above 0 and up to 2147483, not \"" +
                             QByteArray(seconds) + "\"\n"});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const TRun run = Run(c.args);
        EXPECT_EQ(run.Status, KWynPostUsage);
        EXPECT_TRUE(run.Err.startsWith(c.message)) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains("Usage: wynpost [--dir DIR] [--base URL] [--print] [--quiet] SLOT..."));
        EXPECT_FALSE(run.Err.contains("s3cret"));
        EXPECT_TRUE(run.Out.isEmpty());
    }
    EXPECT_EQ(Server.ConnectionCount(), 0);
}

TEST(WynPostArgs, NewOptionsAreReadWhereverTheyStand)
{
    const struct {
        QStringList Args;
        int TimeoutMs;
    } timeouts[] = {
        {{QStringLiteral("--timeout"), QStringLiteral("30"), QStringLiteral("0")}, 30000},
        {{QStringLiteral("0"), QStringLiteral("--timeout=2.5")}, 2500},
        {{QStringLiteral("--timeout=.5"), QStringLiteral("0")}, 500},
        {{QStringLiteral("--timeout=5."), QStringLiteral("0")}, 5000},
        {{QStringLiteral("--timeout=0.0001"), QStringLiteral("0")}, 1},  // rounded up, never to none
        {{QStringLiteral("--timeout=2147483"), QStringLiteral("0")}, 2147483000},
        {{QStringLiteral("0")}, 0},
    };
    for (const auto& c : timeouts) {
        SCOPED_TRACE(c.Args.join(u' ').toStdString());
        TWynPostOptions options;
        QString error;
        ASSERT_TRUE(ParseWynPostArgs(c.Args, &options, &error)) << error.toStdString();
        EXPECT_EQ(options.TimeoutMs, c.TimeoutMs);
    }
    TWynPostOptions options;
    QString error;
    const QStringList args{QStringLiteral("1"),       QStringLiteral("--ignore=<t>"),
                           QStringLiteral("--check"), QStringLiteral("--ignore"),
                           QStringLiteral("--print"), QStringLiteral("--junit=r.xml"),
                           QStringLiteral("2")};
    ASSERT_TRUE(ParseWynPostArgs(args, &options, &error)) << error.toStdString();
    EXPECT_TRUE(options.Check);
    ASSERT_EQ(options.Ignore.size(), 2);
    // The value after --ignore is its pattern, even when it looks like an option.
    EXPECT_EQ(options.Ignore[0].pattern(), QStringLiteral("<t>"));
    EXPECT_EQ(options.Ignore[1].pattern(), QStringLiteral("--print"));
    EXPECT_FALSE(options.Print);
    EXPECT_EQ(options.JUnit, QStringLiteral("r.xml"));
    EXPECT_EQ(options.Slots, QList<int>({1, 2}));
}

TEST(WynPostArgs, ConnectionOptionsForOneRun)
{
    const QString sha = QStringLiteral("AB:").repeated(31) + QStringLiteral("CD");
    TWynPostOptions options;
    QString error;
    const QStringList args{QStringLiteral("--ca-file"),
                           QStringLiteral("/a.pem"),
                           QStringLiteral("0"),
                           QStringLiteral("--ca-file=/b.pem"),
                           QStringLiteral("--pin"),
                           QStringLiteral("localhost:8443=") + sha,
                           QStringLiteral("--pin=[::1]:443=") + QString(sha).remove(u':').toLower(),
                           QStringLiteral("--client-cert=soap.example:443=/c.p12"),
                           QStringLiteral("--client-cert"),
                           QStringLiteral("127.0.0.1:9443=/c.pem,/k, with comma.key"),
                           QStringLiteral("--passphrase-env=KEY_PASS"),
                           QStringLiteral("--proxy"),
                           QStringLiteral("http://alice@proxy:3128"),
                           QStringLiteral("--no-proxy="),
                           QStringLiteral("--proxy-password-env"),
                           QStringLiteral("PROXY_PASS"),
                           QStringLiteral("--no-settings")};
    ASSERT_TRUE(ParseWynPostArgs(args, &options, &error)) << error.toStdString();
    EXPECT_EQ(options.CaFiles, (QStringList{QStringLiteral("/a.pem"), QStringLiteral("/b.pem")}));
    ASSERT_EQ(options.Pins.size(), 2u);
    EXPECT_EQ(options.Pins[0].Host, QStringLiteral("localhost"));
    EXPECT_EQ(options.Pins[0].Port, 8443);
    EXPECT_EQ(options.Pins[0].Sha256, TlsFingerprintFromText(sha));
    EXPECT_EQ(options.Pins[1].Host, QStringLiteral("::1"));
    EXPECT_EQ(options.Pins[1].Sha256, options.Pins[0].Sha256);
    ASSERT_EQ(options.ClientCertificates.size(), 2u);
    EXPECT_EQ(options.ClientCertificates[0].Certificate, QStringLiteral("/c.p12"));
    EXPECT_EQ(options.ClientCertificates[0].Key, QString());
    EXPECT_EQ(options.ClientCertificates[1].Host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(options.ClientCertificates[1].Port, 9443);
    EXPECT_EQ(options.ClientCertificates[1].Certificate, QStringLiteral("/c.pem"));
    EXPECT_EQ(options.ClientCertificates[1].Key,
              QStringLiteral("/k, with comma.key"));  // after the first comma
    EXPECT_EQ(options.PassphraseEnv, QStringLiteral("KEY_PASS"));
    EXPECT_TRUE(options.ProxyGiven);
    EXPECT_EQ(options.Proxy.Mode, TProxyOptions::TMode::Custom);
    EXPECT_EQ(options.Proxy.Url, QStringLiteral("http://alice@proxy:3128"));
    EXPECT_TRUE(options.NoProxyGiven);
    EXPECT_EQ(options.NoProxy, QString());
    EXPECT_EQ(options.ProxyPasswordEnv, QStringLiteral("PROXY_PASS"));
    EXPECT_TRUE(options.NoSettings);
    EXPECT_EQ(options.Slots, QList<int>({0}));

    for (const auto& [arg, mode] : {std::pair{"--proxy=none", TProxyOptions::TMode::None},
                                    std::pair{"--proxy=env", TProxyOptions::TMode::Environment}}) {
        ASSERT_TRUE(ParseWynPostArgs({QString::fromLatin1(arg), QStringLiteral("1")}, &options, &error))
            << arg;
        EXPECT_TRUE(options.ProxyGiven);
        EXPECT_EQ(options.Proxy.Mode, mode) << arg;
    }
    ASSERT_TRUE(ParseWynPostArgs({QStringLiteral("1")}, &options, &error));
    EXPECT_FALSE(options.ProxyGiven);
    EXPECT_FALSE(options.NoSettings);
}

#ifndef Q_OS_WIN
// Reads or writes the store's INI file by hand, which is the store off Windows; there it is the registry.
TEST_F(WynPostCli, WhatTheStoredSettingsLeaveOutIsToldUnlessQuietOrNotRead)
{
    WriteSlot(0, Server.Url("/"), "<r/>");
    QDir().mkpath(QFileInfo(TRegistry::StoreFileName()).absolutePath());
    TestEnv::WriteFile(TRegistry::StoreFileName(), "[SOFTWARE\\keLdor\\WynHTTPXMLPost\\Connection]\n"
                                                   "\"Proxy\"=\"socks\"\n");
    const QByteArray note =
        "wynpost: Left out of the connection settings: the proxy \"socks\", which is none of "
        "none, environment and custom; no proxy is used.\n";
    for (int i = 0; i < 3; ++i) Server.Enqueue(TLoopbackReply::Http("200 OK", "<ok/>"));
    TRun run = Run({QStringLiteral("0")});
    EXPECT_EQ(run.Status, KWynPostOk);
    EXPECT_TRUE(run.Err.startsWith(note)) << run.Err.toStdString();
    run = Run({QStringLiteral("--quiet"), QStringLiteral("0")});
    EXPECT_EQ(run.Status, KWynPostOk);
    EXPECT_EQ(run.Err, QByteArray());
    run = Run({QStringLiteral("--no-settings"), QStringLiteral("0")});
    EXPECT_EQ(run.Status, KWynPostOk);
    EXPECT_FALSE(run.Err.contains("Left out")) << run.Err.toStdString();
    EXPECT_EQ(Server.RequestCount(), 3);
}
#endif

TEST_F(WynPostCli, HelpDescribesEveryOptionAndExitsWithZero)
{
    for (const QString& flag : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        const TRun run = Run({QStringLiteral("99"), flag});
        EXPECT_EQ(run.Status, KWynPostOk);
        EXPECT_TRUE(run.Err.isEmpty());
        EXPECT_TRUE(
            run.Out.startsWith("Usage: wynpost [--dir DIR] [--base URL] [--print] [--quiet] SLOT...\n"));
        for (const char* word : {"--dir DIR",
                                 "--base URL",
                                 "--print",
                                 "--quiet",
                                 "--version",
                                 "--check",
                                 "--ignore REGEX",
                                 "--junit FILE",
                                 "--timeout SECONDS",
                                 "unified diff",
                                 "--ca-file FILE",
                                 "--pin HOST:PORT=SHA256",
                                 "--client-cert HOST:PORT=CERT[,KEY]",
                                 "--passphrase-env NAME",
                                 "--proxy URL|env|none",
                                 "--no-proxy LIST",
                                 "--proxy-password-env NAME",
                                 "--no-settings",
                                 "Connection settings...",
                                 "SHA-256 fingerprint",
                                 "PKCS#12",
                                 "https_proxy",
                                 "1000 changed lines",
                                 "Exit status: 0",
                                 "***",
                                 "HTTPXML_NN_Headers.txt"})
            EXPECT_TRUE(run.Out.contains(word)) << word;
        // It names control characters, never holds them.
        for (const char c : run.Out) EXPECT_TRUE(c == '\n' || uchar(c) >= 0x20) << int(c);
    }
    EXPECT_EQ(Server.ConnectionCount(), 0);
}

TEST_F(WynPostCli, TheRequestLineCarriesTheUrlFilesBytes)
{
    // Not UTF-8, so read one byte per character, and sent so again.
    TestEnv::WriteFile(SlotUrlFileName(2), Server.Url("/caf").toUtf8() + "\xe9?q=\xff\r\n");
    Server.Enqueue(TLoopbackReply::Http("200 OK", "ok"));
    EXPECT_EQ(Run({QStringLiteral("2")}).Status, KWynPostOk);
    ASSERT_EQ(Server.RequestCount(), 1);
    EXPECT_EQ(Server.Requests()[0].RequestLine(), QByteArray("POST /caf\xe9?q=\xff HTTP/1.0"));
}

TEST_F(WynPostCli, PostsOneSlotsFilesAsTheyStand)
{
    // Only the URL file's first line counts; the request goes out byte for byte.
    TestEnv::WriteFile(SlotUrlFileName(3),
                       Server.Url("/svc/x.php?a=1#top").toUtf8() + "\nhttp://ignored/\r\n");
    TestEnv::WriteFile(SlotRequestFileName(3), "<a>\r\n<b/>\n</a>");
    TestEnv::WriteFile(SlotResponseFileName(3), "old");
    const QByteArray reply = "<r>\n  \n<v>1</v>\r\n</r>";
    Server.Enqueue(TLoopbackReply::Http("200 OK", reply));

    const TRun run = Run({QStringLiteral("3")});
    EXPECT_EQ(run.Status, KWynPostOk);
    ASSERT_EQ(Server.RequestCount(), 1);
    const TLoopbackRequest& r = Server.Requests()[0];
    EXPECT_EQ(r.RequestLine(), QByteArray("POST /svc/x.php?a=1 HTTP/1.0"));
    EXPECT_EQ(r.Header("Content-Length"), QByteArray("14"));
    EXPECT_EQ(r.Body(), QByteArray("<a>\r\n<b/>\n</a>"));
    EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(3)), reply);
    // The slot's other files are left as they were.
    EXPECT_EQ(TestEnv::ReadFile(SlotRequestFileName(3)), QByteArray("<a>\r\n<b/>\n</a>"));
    EXPECT_TRUE(TestEnv::ReadFile(SlotUrlFileName(3)).endsWith("http://ignored/\r\n"));
    EXPECT_TRUE(run.Out.isEmpty());
    const QList<QByteArray> lines = Lines(run.Err);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_SUMMARY(lines[0], 3, Server.Url("/svc/x.php?a=1#top"),
                   QStringLiteral(": ok, %1 bytes, # ms: HTTP/1.1 200 OK").arg(reply.size()));
}

TEST_F(WynPostCli, SendsTheSlotsHeadersAsTheWindowDoes)
{
    WriteSlot(4, Server.Url("/svc"), "<a/>");
    TestEnv::WriteFile(SlotHeadersFileName(4),
                       "Content-Type: text/xml; charset=utf-8\nSOAPAction: \"urn:Get\"\n\n"
                       "Authorization: Bearer t0ken\nX-Name: caf\xe9\n");
    Server.Enqueue(TLoopbackReply::Http("200 OK", "ok"));
    const TRun run = Run({QStringLiteral("4")});
    EXPECT_EQ(run.Status, KWynPostOk) << run.Err.toStdString();
    ASSERT_EQ(Server.RequestCount(), 1);
    EXPECT_EQ(Server.Requests()[0].Raw,
              "POST /svc HTTP/1.0\r\nConnection: keep-alive\r\nContent-Length: 4\r\n"
              "Host: 127.0.0.1:" +
                  QByteArray::number(Server.Port()) +
                  "\r\nAccept: text/html, */*\r\nAccept-Encoding: identity\r\n"
                  "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                  "Authorization: Bearer t0ken\r\n"
                  "Content-Type: text/xml; charset=utf-8\r\nSOAPAction: \"urn:Get\"\r\n"
                  "X-Name: caf\xe9\r\n\r\n<a/>");
    // Read, never written.
    EXPECT_EQ(TestEnv::ReadFile(SlotHeadersFileName(4)),
              QByteArray("Content-Type: text/xml; charset=utf-8\nSOAPAction: \"urn:Get\"\n\n"
                         "Authorization: Bearer t0ken\nX-Name: caf\xe9\n"));
}

TEST_F(WynPostCli, ARefusedHeaderFailsItsSlotWithTheWindowsTextAndSendsNothing)
{
    WriteSlot(0, Server.Url("/zero"), "<a/>");
    TestEnv::WriteFile(SlotHeadersFileName(0), "X-A: 1\r\nhost: other\r\n");
    WriteSlot(1, QStringLiteral("http://u:secret@127.0.0.1:%1/one").arg(Server.Port()), "<a/>");
    TestEnv::WriteFile(SlotHeadersFileName(1), "Authorization: Bearer t");
    WriteSlot(2, Server.Url("/two"), "<a/>");
    TestEnv::WriteFile(SlotHeadersFileName(2), "Content-Type: text/xml");
    TestEnv::WriteFile(SlotResponseFileName(0), "old");
    Server.Enqueue(TLoopbackReply::Http("200 OK", "ok"));
    const TRun run = Run({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
    EXPECT_EQ(run.Status, KWynPostFailed);
    ASSERT_EQ(Server.RequestCount(), 1);
    EXPECT_EQ(Server.Requests()[0].RequestLine(), QByteArray("POST /two HTTP/1.0"));
    EXPECT_EQ(Server.Requests()[0].Header("Content-Type"), QByteArray("text/xml"));
    EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(0)), QByteArray("old"));
    const QList<QByteArray> lines = Lines(run.Err);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_SUMMARY(
        lines[0], 0, Server.Url("/zero"),
        QStringLiteral(": failed, 0 bytes, # ms: Request header line 2 names host, which the post sets "
                       "itself from the URL; remove the line."));
    EXPECT_SUMMARY(
        lines[1], 1, QStringLiteral("http://u:***@127.0.0.1:%1/one").arg(Server.Port()),
        QStringLiteral(": failed, 0 bytes, # ms: Request header line 1 names Authorization, but the post "
                       "already sends one from the user name in the URL; remove the line or the user "
                       "name and password from the URL."));
    EXPECT_SUMMARY(lines[2], 2, Server.Url("/two"), QStringLiteral(": ok, 2 bytes, # ms: HTTP/1.1 200 OK"));
}

TEST_F(WynPostCli, PostsSeveralSlotsInTheOrderGiven)
{
    const int order[] = {10, 2, 7};
    for (int slot : order) {
        WriteSlot(slot, Server.Url(QStringLiteral("/s%1").arg(slot)), "req " + QByteArray::number(slot));
        Server.Enqueue(TLoopbackReply::Http("200 OK", "reply " + QByteArray::number(slot)));
    }
    const TRun run = Run({QStringLiteral("10"), QStringLiteral("02"), QStringLiteral("7")});
    EXPECT_EQ(run.Status, KWynPostOk);
    ASSERT_EQ(Server.RequestCount(), 3);
    const QList<QByteArray> lines = Lines(run.Err);
    ASSERT_EQ(lines.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const int slot = order[i];
        SCOPED_TRACE(slot);
        EXPECT_EQ(Server.Requests()[i].RequestLine(),
                  QStringLiteral("POST /s%1 HTTP/1.0").arg(slot).toUtf8());
        EXPECT_EQ(Server.Requests()[i].Body(), "req " + QByteArray::number(slot));
        EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(slot)), "reply " + QByteArray::number(slot));
        EXPECT_SUMMARY(lines[i], slot, Server.Url(QStringLiteral("/s%1").arg(slot)),
                       QStringLiteral(": ok, %1 bytes, # ms: HTTP/1.1 200 OK").arg(slot < 10 ? 7 : 8));
    }
}

TEST_F(WynPostCli, DirNamesTheFolderOfTheSlotFiles)
{
    const QString dir = Env.Path(QStringLiteral("slots"));
    ASSERT_TRUE(QDir().mkpath(dir));
    WriteSlot(1, Server.Url("/in-dir"), "<d/>", dir);
    for (const QStringList& args : {QStringList{QStringLiteral("--dir"), dir, QStringLiteral("1")},
                                    QStringList{QStringLiteral("--dir=slots"), QStringLiteral("1")}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        Server.Enqueue(TLoopbackReply::Http("200 OK", "from dir"));
        EXPECT_EQ(Run(args).Status, KWynPostOk);
        EXPECT_EQ(Server.Requests().last().RequestLine(), QByteArray("POST /in-dir HTTP/1.0"));
        EXPECT_EQ(TestEnv::ReadFile(QDir(dir).filePath(SlotResponseFileName(1))), QByteArray("from dir"));
        EXPECT_FALSE(TestEnv::Exists(SlotResponseFileName(1)));
    }
}

TEST_F(WynPostCli, BaseSubstitutesTheHostAsTheCheckBoxDoes)
{
    const QString base = Server.Url("/");
    const struct {
        QString url;
        QByteArray requestLine;
    } cases[] = {
        {QStringLiteral("http://elsewhere.invalid/svc/x.php?a=1"), "POST /svc/x.php?a=1 HTTP/1.0"},
        {QStringLiteral("http://user:secret@elsewhere.invalid:8080/v/"), "POST /v/ HTTP/1.0"},
        {QStringLiteral("http://elsewhere.invalid"), "POST /elsewhere.invalid HTTP/1.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        WriteSlot(5, c.url, "<b/>");
        for (const QStringList& args : {QStringList{QStringLiteral("--base"), base, QStringLiteral("5")},
                                        QStringList{QStringLiteral("5"), QStringLiteral("--base=") + base}}) {
            Server.Enqueue(TLoopbackReply::Http("200 OK", "ok"));
            const TRun run = Run(args);
            EXPECT_EQ(run.Status, KWynPostOk) << run.Err.toStdString();
            const TLoopbackRequest& r = Server.Requests().last();
            EXPECT_EQ(r.RequestLine(), c.requestLine);
            // User information goes with the host, so no credentials reach the base's server.
            EXPECT_EQ(r.Header("Authorization"), QByteArray("Basic Og=="));
            EXPECT_EQ(r.Header("Host"), QStringLiteral("127.0.0.1:%1").arg(Server.Port()).toUtf8());
        }
    }
    // A target with a scheme of its own goes out unchanged: here one the window refuses.
    WriteSlot(6, QStringLiteral("ftp://elsewhere.invalid/x"), "<b/>");
    const TRun run = Run({QStringLiteral("--base"), base, QStringLiteral("6")});
    EXPECT_EQ(run.Status, KWynPostFailed);
    EXPECT_SUMMARY(Lines(run.Err).value(0), 6, QStringLiteral("ftp://elsewhere.invalid/x"),
                   QStringLiteral(": failed, 0 bytes, # ms: Unknown Protocol"));
}

TEST_F(WynPostCli, PasswordsAreMaskedInSummaries)
{
    QString url = Server.Url("/auth");
    url.insert(url.indexOf(QLatin1String("127.0.0.1")), QStringLiteral("user:secret@"));
    WriteSlot(0, url, "<a/>");
    Server.Enqueue(TLoopbackReply::Http("200 OK", "in"));
    const TRun run = Run({QStringLiteral("0")});
    EXPECT_EQ(run.Status, KWynPostOk);
    EXPECT_EQ(Server.Requests()[0].Header("Authorization"), "Basic " + QByteArray("user:secret").toBase64());
    EXPECT_FALSE(run.Err.contains("secret"));
    EXPECT_SUMMARY(Lines(run.Err).value(0), 0,
                   QString(url).replace(QLatin1String("secret"), QLatin1String("***")),
                   QStringLiteral(": ok, 2 bytes, # ms: HTTP/1.1 200 OK"));
}

TEST_F(WynPostCli, AFailingSlotGivesOneAndTheOthersStillPost)
{
    WriteSlot(0, Server.Url("/a"), "<a/>");
    WriteSlot(1, Server.Url("/b"), "<b/>");
    WriteSlot(2, Server.Url("/c"), "<c/>");
    TestEnv::WriteFile(SlotResponseFileName(1), "kept");
    Server.Enqueue(TLoopbackReply::Http("200 OK", "A"));
    Server.Enqueue(TLoopbackReply::Http("404 Not Found", "missing"));
    Server.Enqueue(TLoopbackReply::Http("200 OK", "C"));

    const TRun run = Run({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
    EXPECT_EQ(run.Status, KWynPostFailed);
    ASSERT_EQ(Server.RequestCount(), 3);
    EXPECT_EQ(Server.Requests()[2].RequestLine(), QByteArray("POST /c HTTP/1.0"));
    EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(0)), QByteArray("A"));
    EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(1)), QByteArray("kept"));
    EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(2)), QByteArray("C"));
    const QList<QByteArray> lines = Lines(run.Err);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_SUMMARY(lines[0], 0, Server.Url("/a"), QStringLiteral(": ok, 1 bytes, # ms: HTTP/1.1 200 OK"));
    EXPECT_SUMMARY(lines[1], 1, Server.Url("/b"),
                   QStringLiteral(": failed, 0 bytes, # ms: HTTP/1.1 404 Not Found"));
    EXPECT_SUMMARY(lines[2], 2, Server.Url("/c"), QStringLiteral(": ok, 1 bytes, # ms: HTTP/1.1 200 OK"));
}

TEST_F(WynPostCli, QuietLeavesOnlyTheErrorTexts)
{
    const TRefusedPort closed;
    const QString refused = closed.Url();
    WriteSlot(0, Server.Url("/a"), "<a/>");
    WriteSlot(1, Server.Url("/b"), "<b/>");
    WriteSlot(2, refused, "<c/>");
    WriteSlot(3, QStringLiteral("http:///x"), "<d/>");

    Server.Enqueue(TLoopbackReply::Http("200 OK", "fine"));
    const TRun ok = Run({QStringLiteral("--quiet"), QStringLiteral("0")});
    EXPECT_EQ(ok.Status, KWynPostOk);
    EXPECT_EQ(ok.Err, QByteArray());
    EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(0)), QByteArray("fine"));

    // Each error text exactly, line breaks inside it kept, no full stop added; an empty one
    // (empty host) leaves its newline alone.
    Server.Enqueue(TLoopbackReply::Http("200 OK", "fine"));
    Server.Enqueue(TLoopbackReply::Http("401 Unauthorized", "no"));
    const TRun failed = Run({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"),
                             QStringLiteral("3"), QStringLiteral("--quiet")});
    EXPECT_EQ(failed.Status, KWynPostFailed);
    EXPECT_EQ(failed.Err, QByteArray("HTTP/1.1 401 Unauthorized\n"
                                     "Socket Error # 10061\r\nConnection refused.\n"
                                     "\n"));
    EXPECT_EQ(failed.Out, QByteArray());
}

TEST_F(WynPostCli, PrintShowsTheResponseAsTheWindowDoes)
{
    const struct {
        const char* name;
        QByteArray reply;
        QByteArray shown;
    } cases[] = {
        {"blank lines go, breaks become CR LF", "<r>\n  \n<v>1</v>\r\n\t\r\n\r</r>",
         "<r>\r\n<v>1</v>\r\n</r>\r\n"},
        {"Latin-1 bytes stay as they were", "<n>Caf\xe9</n>\n\n", "<n>Caf\xe9</n>\r\n"},
        {"UTF-8 stays UTF-8", "<n>Caf\xc3\xa9</n>\r\n \r\n", "<n>Caf\xc3\xa9</n>\r\n"},
        {"the text ends at a zero byte", QByteArray("a\nb\0c\n", 6), "a\r\nb\r\n"},
        {"an empty reply shows nothing", QByteArray(), QByteArray()},
        {"a reply of many megabytes, printed in pieces",
         QByteArray("<v>\xc3\xa9</v>\n \r\n").repeated(400000),
         QByteArray("<v>\xc3\xa9</v>\r\n").repeated(400000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSlot(4, Server.Url("/p"), "<p/>");
        Server.Enqueue(TLoopbackReply::Http("200 OK", c.reply));
        const TRun run = Run({QStringLiteral("--print"), QStringLiteral("4")});
        EXPECT_EQ(run.Status, KWynPostOk);
        EXPECT_EQ(run.Out, c.shown);
        EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(4)), c.reply);  // the file holds it raw
        EXPECT_EQ(Lines(run.Err).size(), 1);
    }
    // Several slots print one after another, a failed one its error body too.
    WriteSlot(5, Server.Url("/q"), "<q/>");
    Server.Enqueue(TLoopbackReply::Http("200 OK", "one\n"));
    Server.Enqueue(TLoopbackReply::Http("500 Internal Server Error", "oops"));
    Server.Enqueue(TLoopbackReply::Http("200 OK", "two"));
    const TRun run =
        Run({QStringLiteral("--print"), QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("4")});
    EXPECT_EQ(run.Status, KWynPostFailed);
    EXPECT_EQ(run.Out, QByteArray("one\r\noops\r\ntwo\r\n"));
}

TEST_F(WynPostCli, AFailedPostsBodyIsPrintedOnlyWithPrintAndItsFileKeepsWhatItHeld)
{
    const QByteArray fault = "<Fault>\r\n\r\n  <code>\xff\x01</code>\n</Fault>";
    WriteSlot(0, Server.Url("/svc"), "<q/>");
    TestEnv::WriteFile(SlotResponseFileName(0), "kept");
    const struct {
        QStringList Args;
        QByteArray Out;
        QString Rest;
    } cases[] = {
        {{QStringLiteral("--print"), QStringLiteral("0")},
         "<Fault>\r\n  <code>\xff\x01</code>\r\n</Fault>\r\n",
         QStringLiteral(": failed, %1 bytes, # ms: HTTP/1.1 500 Internal Server Error").arg(fault.size())},
        {{QStringLiteral("0")},
         QByteArray(),
         QStringLiteral(": failed, 0 bytes, # ms: HTTP/1.1 500 Internal Server Error")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(u' ').toStdString());
        Server.Enqueue(TLoopbackReply::Http("500 Internal Server Error", fault));
        const TRun run = Run(c.Args);
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Out, c.Out);
        EXPECT_SUMMARY(run.Err.chopped(1), 0, Server.Url("/svc"), c.Rest);
        EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(0)), QByteArray("kept"));
    }
}

TEST_F(WynPostCli, CheckComparesEachReplyWithItsSavedResponseAndWritesNothing)
{
    // As the window saves it: CR LF, no blank lines; the server sends LF and blank lines.
    const QByteArray saved = "<r>\r\n<t>11:00:00</t>\r\n<v>1</v>\r\n</r>\r\n";
    const struct {
        const char* Name;
        std::optional<QByteArray> Saved;  // none: no response file
        QByteArray Reply;
        QStringList Ignore;
        int Status;
        QByteArray Diff;
        const char* State;
    } cases[] = {
        {"TheSameAsShown", saved, "<r>\n\n<t>11:00:00</t>\n<v>1</v>\n  \n</r>", {}, 0, "", "matches"},
        {"ADifference",
         saved,
         "<r>\n<t>11:00:00</t>\n<v>2</v>\n</r>",
         {},
         1,
         "--- HTTPXML_00_Response.xml\n+++ reply to slot 0\n@@ -1,4 +1,4 @@\n <r>\n "
         "<t>11:00:00</t>\n-<v>1</v>\n"
         "+<v>2</v>\n </r>\n",
         "differs"},
        {"IgnoredLinesOnBothSides",
         saved,
         "<r>\n<t>12:34:56</t>\n<id>9</id>\n<v>1</v>\n</r>",
         {QStringLiteral("--ignore"), QStringLiteral("<t>"), QStringLiteral("--ignore=^<id>")},
         0,
         "",
         "matches"},
        {"IgnoredLinesLeaveTheRestCompared",
         saved,
         "<r>\n<t>12:34:56</t>\n<v>2</v>\n</r>",
         {QStringLiteral("--ignore"), QStringLiteral("<t>")},
         1,
         "--- HTTPXML_00_Response.xml\n+++ reply to slot 0\n@@ -1,3 +1,3 @@\n <r>\n-<v>1</v>\n+<v>2</v>\n "
         "</r>\n",
         "differs"},
        {"NoSavedResponseCountsAsEmpty",
         std::nullopt,
         "<r/>",
         {},
         1,
         "--- HTTPXML_00_Response.xml\n+++ reply to slot 0\n@@ -0,0 +1 @@\n+<r/>\n",
         "differs"},
        // Bytes that are not UTF-8 go into the diff as they are.
        {"BytesAsTheyAre",
         QByteArray("caf\xe9\r\n"),
         "caf\xc3\xa9",
         {},
         1,
         "--- HTTPXML_00_Response.xml\n+++ reply to slot 0\n@@ -1 +1 @@\n-caf\xe9\n+caf\xc3\xa9\n",
         "differs"},
    };
    WriteSlot(0, Server.Url("/svc"), "<q/>");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(SlotResponseFileName(0));
        if (c.Saved) TestEnv::WriteFile(SlotResponseFileName(0), *c.Saved);
        Server.Enqueue(TLoopbackReply::Http("200 OK", c.Reply));
        const TRun run = Run(QStringList{QStringLiteral("--check"), QStringLiteral("0")} + c.Ignore);
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_EQ(run.Out.toStdString(), c.Diff.toStdString());
        EXPECT_SUMMARY(
            run.Err.chopped(1), 0, Server.Url("/svc"),
            QStringLiteral(": %1, %2 bytes, # ms: HTTP/1.1 200 OK").arg(c.State).arg(c.Reply.size()));
        if (c.Saved)
            EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(0)), *c.Saved);
        else
            EXPECT_FALSE(TestEnv::Exists(SlotResponseFileName(0)));
    }

    // Several slots: only the differing one writes a diff; a failed post is no match either.
    WriteSlot(1, Server.Url("/one"), "<q/>");
    WriteSlot(2, Server.Url("/two"), "<q/>");
    TestEnv::WriteFile(SlotResponseFileName(0), saved);
    TestEnv::WriteFile(SlotResponseFileName(1), "a\r\n");
    Server.Enqueue(TLoopbackReply::Http("200 OK", saved));
    Server.Enqueue(TLoopbackReply::Http("200 OK", "b"));
    Server.Enqueue(TLoopbackReply::Http("404 Not Found", saved));
    const TRun run =
        Run({QStringLiteral("--check"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out, QByteArray("--- HTTPXML_01_Response.xml\n+++ reply to slot 1\n@@ -1 +1 @@\n-a\n+b\n"));
    const QList<QByteArray> lines = Lines(run.Err);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].contains(": matches, ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(": differs, ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains(": failed, ")) << lines[2].toStdString();
    EXPECT_FALSE(TestEnv::Exists(SlotResponseFileName(2)));
}

TEST_F(WynPostCli, TimeoutEndsAPostThatNeverEndsAndTheNextSlotIsPosted)
{
    // Head and the first bytes of a body of 100, and the connection held open.
    const QByteArray half = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst";
    Server.SetResponder([&](const TLoopbackRequest& request) {
        if (request.RequestLine().startsWith("POST /ok")) return TLoopbackReply::Http("200 OK", "<ok/>");
        TLoopbackReply reply;
        reply.Bytes = half;
        reply.End = TLoopbackReply::TEnd::KeepOpen;
        return reply;
    });
    WriteSlot(0, Server.Url("/stuck"), "<q/>");
    WriteSlot(1, Server.Url("/ok"), "<q/>");
    TestEnv::WriteFile(SlotResponseFileName(0), "kept");
    const TRun run =
        Run({QStringLiteral("--timeout"), QStringLiteral("0.3"), QStringLiteral("0"), QStringLiteral("1")});
    EXPECT_EQ(run.Status, 1);
    const QList<QByteArray> lines = Lines(run.Err);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_SUMMARY(lines[0], 0, Server.Url("/stuck"),
                   QStringLiteral(": failed, %1 bytes, # ms: Timed out after 0.3 s; %1 bytes received.")
                       .arg(half.size()));
    EXPECT_SUMMARY(lines[1], 1, Server.Url("/ok"), QStringLiteral(": ok, 5 bytes, # ms: HTTP/1.1 200 OK"));
    EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(0)), QByteArray("kept"));
    EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(1)), QByteArray("<ok/>"));
}

// --timeout bounds the whole post, redirects included: a chain whose every hop answers well
// within the bound still fails once the chain as a whole passes it.
TEST_F(WynPostCli, TimeoutBoundsAWholeRedirectChainNotEachHop)
{
    Server.SetResponder([&](const TLoopbackRequest& request) {
        TLoopbackReply reply = TLoopbackReply::Http("307 Temporary Redirect", QByteArray(),
                                                    {{"Location", "/again"}, {"Connection", "keep-alive"}});
        reply.DelayMs = 100;
        Q_UNUSED(request);
        return reply.KeepAlive();
    });
    WriteSlot(0, Server.Url("/first"), "<q/>");
    const TRun run = Run({QStringLiteral("--timeout"), QStringLiteral("0.5"), QStringLiteral("0")});
    EXPECT_EQ(run.Status, 1);
    const QList<QByteArray> lines = Lines(run.Err);
    ASSERT_EQ(lines.size(), 1) << run.Err.toStdString();
    EXPECT_TRUE(lines[0].contains(": Timed out after 0.5 s; ")) << lines[0].toStdString();
    // Each hop took 0.1 s, so a bound per hop would have let all 15 through.
    EXPECT_GE(Server.RequestCount(), 2);
    EXPECT_LT(Server.RequestCount(), 15);
}

TEST_F(WynPostCli, MissingFilesPostTheDefaultUrlWithAnEmptyBody)
{
    // A slot never saved: the default URL, which the base makes reachable here, and no body.
    Server.Enqueue(TLoopbackReply::Http("200 OK"));
    const TRun run = Run({QStringLiteral("--base"), Server.Url("/"), QStringLiteral("8")});
    EXPECT_EQ(run.Status, KWynPostOk) << run.Err.toStdString();
    ASSERT_EQ(Server.RequestCount(), 1);
    const TLoopbackRequest& r = Server.Requests()[0];
    const QString defaultHost = DefaultUrl.mid(7);
    EXPECT_EQ(r.RequestLine(), QStringLiteral("POST /%1 HTTP/1.0").arg(defaultHost).toUtf8());
    EXPECT_EQ(r.Header("Content-Length"), QByteArray("0"));
    EXPECT_TRUE(r.Body().isEmpty());
    EXPECT_TRUE(TestEnv::Exists(SlotResponseFileName(8)));
    EXPECT_FALSE(TestEnv::Exists(SlotUrlFileName(8)));
    EXPECT_FALSE(TestEnv::Exists(SlotRequestFileName(8)));
    EXPECT_EQ(WithoutMs(run.Err), SummaryLine(8, Server.Url(QStringLiteral("/") + defaultHost),
                                              QStringLiteral(": ok, 0 bytes, # ms: HTTP/1.1 200 OK\n")));
}

struct TNotRegular {
    const char* Kind;
    std::function<bool(const QString& path)> Make;
};

#ifndef Q_OS_WIN
// POSIX: symbolic links, FIFOs, sockets and devices in the file system.
bool MakeLink(const QString& target, const QString& path)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
}

bool MakeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0666) == 0;
}

// A listening socket's file, left behind when the socket closes.
bool MakeSocket(const QString& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray local = QFile::encodeName(path);
    if (local.size() >= qsizetype(sizeof address.sun_path)) return false;
    std::copy(local.begin(), local.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// The zero device's node, made in the test's folder: only with the privilege for it (root).
bool MakeZeroDevice(const QString& path)
{
    return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 5)) == 0;
}

#endif

std::vector<TNotRegular> NotRegularKinds()
{
    std::vector<TNotRegular> kinds = {
        {"folder", [](const QString& p) { return QDir().mkdir(p); }},
#ifndef Q_OS_WIN
        {"fifo", MakeFifo},
        {"socket", MakeSocket},
        {"link to a folder",
         [](const QString& p) { return QDir().mkdir(p + ".d") && MakeLink(p + ".d", p); }},
        {"link to a fifo",
         [](const QString& p) { return MakeFifo(p + ".fifo") && MakeLink(p + ".fifo", p); }},
        {"link to a socket",
         [](const QString& p) { return MakeSocket(p + ".sock") && MakeLink(p + ".sock", p); }},
#endif
    };
#ifndef Q_OS_WIN
    if (::geteuid() == 0) {
        kinds.push_back({"device", MakeZeroDevice});
        kinds.push_back({"link to a device", [](const QString& p) {
                             return MakeZeroDevice(p + ".dev") && MakeLink(p + ".dev", p);
                         }});
    }
#endif
    return kinds;
}

// A URL or request file that is there but no file to read fails its slot before anything is
// sent, as the window's post fails at its save; nothing waits on a FIFO. A response file that is
// no file is never written, and the reply is still printed. A headers file that is none sends the
// fixed headers alone, as the window, which neither loads nor saves such a file, does.
TEST_F(WynPostCli, ASlotFileThatIsThereButNoFileFailsTheSlotBeforeAnythingIsSent)
{
    const QStringList files = {SlotUrlFileName(3), SlotRequestFileName(3), SlotResponseFileName(3),
                               SlotHeadersFileName(3)};
    Server.SetResponder([](const TLoopbackRequest&) { return TLoopbackReply::Http("200 OK", "<r/>\n"); });
    for (const TNotRegular& kind : NotRegularKinds()) {
        for (const QString& file : files) {
            for (const bool check : {false, true}) {
                SCOPED_TRACE(
                    QStringLiteral("%1 as %2%3")
                        .arg(QLatin1String(kind.Kind), file, check ? QStringLiteral(", --check") : QString())
                        .toStdString());
                TestEnv env;
                WriteSlot(3, Server.Url("/slot"), "<a/>");
                QFile::remove(file);
                ASSERT_TRUE(kind.Make(file));
                const int connections = Server.ConnectionCount();
                const int requests = Server.RequestCount();
                const TRun run =
                    Run({check ? QStringLiteral("--check") : QStringLiteral("--print"), QStringLiteral("3")});
                const bool read = file == SlotUrlFileName(3) || file == SlotRequestFileName(3) ||
                                  (file == SlotResponseFileName(3) && check);
                if (file == SlotHeadersFileName(3)) {
                    EXPECT_EQ(run.Status, check ? KWynPostFailed : KWynPostOk) << run.Err.toStdString();
                    ASSERT_EQ(Server.RequestCount(), requests + 1);
                    EXPECT_EQ(Server.Requests().last().HeaderNames(),
                              (QList<QByteArray>{"Connection", "Content-Length", "Host", "Accept",
                                                 "Accept-Encoding", "User-Agent", "Authorization"}));
                    EXPECT_EQ(Server.Requests().last().Body(), QByteArray("<a/>"));
                } else if (read) {
                    EXPECT_EQ(run.Status, KWynPostFailed);
                    EXPECT_EQ(
                        WithoutMs(run.Err),
                        SummaryLine(
                            3, file == SlotUrlFileName(3) ? QString() : Server.Url("/slot"),
                            QStringLiteral(": failed, 0 bytes, # ms: Cannot open file %1\n").arg(file)));
                    EXPECT_EQ(Server.ConnectionCount(), connections);
                    EXPECT_EQ(run.Out, QByteArray());
                    if (file != SlotResponseFileName(3)) {
                        EXPECT_FALSE(QFileInfo::exists(SlotResponseFileName(3)));
                    }
                } else {
                    EXPECT_EQ(run.Status, KWynPostFailed);
                    EXPECT_EQ(Server.RequestCount(), requests + 1);
                    EXPECT_EQ(run.Out, QByteArray("<r/>\r\n"));
                    EXPECT_TRUE(run.Err.endsWith(": Cannot create file HTTPXML_03_Response.xml\n"))
                        << run.Err.data();
                }
                EXPECT_FALSE(QFileInfo(file).isFile());
            }
        }
    }
}

// A URL or request file that is not there, also behind a dangling link, is a slot never saved:
// the default URL, no body, as the window shows and posts such a slot.
TEST_F(WynPostCli, AMissingOrDanglingSlotFilePostsTheDefaultUrlOrNoBody)
{
    for (const QString& file : {SlotUrlFileName(3), SlotRequestFileName(3)}) {
        for (const bool dangling : {false, true}) {
            SCOPED_TRACE(
                (file + (dangling ? QStringLiteral(", a dangling link") : QStringLiteral(", missing")))
                    .toStdString());
            TestEnv env;
            WriteSlot(3, Server.Url("/slot"), "<a/>");
            QFile::remove(file);
            if (dangling) {
#ifdef Q_OS_WIN
                continue;  // POSIX: a symbolic link
#else
                ASSERT_TRUE(MakeLink(QStringLiteral("nowhere"), file));
#endif
            }
            Server.Enqueue(TLoopbackReply::Http("200 OK", "<r/>\n"));
            const int before = Server.RequestCount();
            const TRun run = Run({QStringLiteral("--base"), Server.Url("/"), QStringLiteral("3")});
            EXPECT_EQ(run.Status, KWynPostOk) << run.Err.toStdString();
            ASSERT_EQ(Server.RequestCount(), before + 1);
            const TLoopbackRequest& r = Server.Requests().last();
            const bool url = file == SlotUrlFileName(3);
            EXPECT_EQ(r.RequestLine(), url ? QByteArray("POST /127.0.0.1 HTTP/1.0") : "POST /slot HTTP/1.0");
            EXPECT_EQ(r.Body(), url ? QByteArray("<a/>") : QByteArray());
            EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(3)), QByteArray("<r/>\n"));
        }
    }
}

#ifndef Q_OS_WIN
// POSIX: the runner as another user.
struct TUnprivilegedRun {
    const char* Name;
    std::function<void()> Prepare;  // in the test's folder, as root
    int Status;
    QByteArray Out;
    QByteArray ErrEnd;  // how the summary line ends
};

// Run as another user, so that file permissions hold: unreadable files fail with their names
// before anything is sent; a reply whose file cannot be written is still printed.
TEST_F(WynPostCli, PermissionsAreReportedAndNoReplyIsLost)
{
    const auto ownerOnly = [](const QString& name) {
        QFile(name).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    };
    const auto readOnlyFolder = [](const QString& dir) {
        QFile(dir).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                  QFileDevice::ReadOther | QFileDevice::ExeOther);
    };
    const TUnprivilegedRun cases[] = {
        {"unreadable URL file", [&] { ownerOnly(SlotUrlFileName(0)); }, KWynPostFailed, QByteArray(),
         ": failed, 0 bytes, # ms: Cannot open file HTTPXML_00_URL.txt\n"},
        {"unreadable request file", [&] { ownerOnly(SlotRequestFileName(0)); }, KWynPostFailed, QByteArray(),
         ": failed, 0 bytes, # ms: Cannot open file HTTPXML_00_Request.xml\n"},
        {"unreadable headers file",
         [&] {
             TestEnv::WriteFile(SlotHeadersFileName(0), "X-A: 1");
             ownerOnly(SlotHeadersFileName(0));
         },
         KWynPostFailed, QByteArray(), ": failed, 0 bytes, # ms: Cannot open file HTTPXML_00_Headers.txt\n"},
        {"no response file in a folder it may not write", [&] { QFile::remove(SlotResponseFileName(0)); },
         KWynPostFailed, "<r/>\r\n", ": failed, 0 bytes, # ms: Cannot create file HTTPXML_00_Response.xml\n"},
        {"its own response file in a folder it may not write",
         [&] {
             TestEnv::WriteFile(SlotResponseFileName(0), "old");
             const QByteArray name = QFile::encodeName(SlotResponseFileName(0));
             ASSERT_EQ(::chown(name.constData(), NobodyUid(), NobodyGid()), 0);
         },
         KWynPostOk, "<r/>\r\n", ": ok, 5 bytes, # ms: HTTP/1.1 200 OK\n"},
    };
    // The build folder may lie where the other user cannot reach (a checkout under a private
    // folder): it runs a copy in a folder of its own that everyone may enter.
    QTemporaryDir exeDir;
    ASSERT_TRUE(exeDir.isValid());
    const QString exe = exeDir.filePath(QStringLiteral("wynpost"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(WYNPOST_EXE), exe));
    ASSERT_EQ(::chmod(QFile::encodeName(exeDir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(exe).constData(), 0755), 0);
    for (const TUnprivilegedRun& c : cases) {
        SCOPED_TRACE(c.Name);
        TestEnv env;
        WriteSlot(0, Server.Url("/u"), "<a/>");
        TestEnv::WriteFile(SlotResponseFileName(0), "old");
        c.Prepare();
        readOnlyFolder(env.Dir());
        Server.Enqueue(TLoopbackReply::Http("200 OK", "<r/>\n"));
        const int sent = Server.RequestCount();
        const int connections = Server.ConnectionCount();
        QProcess process;
        process.setWorkingDirectory(env.Dir());
        const uid_t uid = NobodyUid();
        const gid_t gid = NobodyGid();
        process.setChildProcessModifier([uid, gid] {
            const gid_t groups[] = {gid};
            if (::setgroups(1, groups) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(99);
        });
        process.start(exe, {QStringLiteral("--print"), QStringLiteral("0")});
        ASSERT_TRUE(process.waitForStarted(10000));
        ASSERT_TRUE(WaitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000));
        EXPECT_EQ(process.exitCode(), c.Status);
        EXPECT_EQ(Server.RequestCount() - sent, c.Out.isEmpty() ? 0 : 1);
        if (c.Out.isEmpty()) {
            EXPECT_EQ(Server.ConnectionCount(), connections);
        }
        EXPECT_EQ(process.readAllStandardOutput(), c.Out);
        const QByteArray err = WithoutMs(process.readAllStandardError());
        EXPECT_TRUE(err.endsWith(c.ErrEnd)) << err.data();
        const QByteArray kept = TestEnv::ReadFile(SlotResponseFileName(0));
        if (c.Status == KWynPostOk)
            EXPECT_EQ(kept, QByteArray("<r/>\n"));
        else
            EXPECT_NE(kept, QByteArray("<r/>\n"));
    }
}

#endif

TEST_F(WynPostCli, ALongPostShowsProgressOnATerminalAndClearsIt)
{
    WriteSlot(0, Server.Url("/slow"), "<s/>");
    TLoopbackReply slow = TLoopbackReply::Http("200 OK", QByteArray(300, 'x'));
    slow.DripMs = 100;
    slow.DripBytes = 20;  // about two seconds for the whole reply
    Server.Enqueue(slow);
    const TRun run = Run({QStringLiteral("0")}, true);
    EXPECT_EQ(run.Status, KWynPostOk);
    const qsizetype lastCr = run.Err.lastIndexOf('\r');
    ASSERT_GT(lastCr, 0);
    const QByteArray before = run.Err.left(lastCr + 1);
    EXPECT_TRUE(before.startsWith("\rslot 0: ")) << before.toStdString();
    EXPECT_TRUE(before.contains(" received, ")) << before.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\r +\r$")).match(QString::fromUtf8(before)).hasMatch());
    EXPECT_SUMMARY(run.Err.mid(lastCr + 1).chopped(1), 0, Server.Url("/slow"),
                   QStringLiteral(": ok, 300 bytes, # ms: HTTP/1.1 200 OK"));

    // Off a terminal, or quiet, nothing but the summary.
    Server.Enqueue(slow);
    EXPECT_FALSE(Run({QStringLiteral("0")}).Err.contains('\r'));
    Server.Enqueue(slow);
    EXPECT_EQ(Run({QStringLiteral("--quiet"), QStringLiteral("0")}, true).Err, QByteArray());
}

TEST_F(WynPostCli, TheExecutableReportsThroughItsStreamsAndExitStatus)
{
    const QString dir = Env.Path(QStringLiteral("slots"));
    ASSERT_TRUE(QDir().mkpath(dir));
    WriteSlot(0, Server.Url("/ok"), "<a/>", dir);
    WriteSlot(1, Server.Url("/gone"), "<b/>", dir);
    const QByteArray reply = "<r>\n\n<v/>\n</r>";
    Server.Enqueue(TLoopbackReply::Http("200 OK", reply));
    Server.Enqueue(TLoopbackReply::Http("410 Gone", "gone"));

    const QByteArray usage =
        "Usage: wynpost [--dir DIR] [--base URL] [--print] [--quiet] SLOT...\n"
        "               [--check [--ignore REGEX]...] [--junit FILE] [--timeout SECONDS]\n"
        "               [--ca-file FILE]... [--pin HOST:PORT=SHA256]...\n"
        "               [--client-cert HOST:PORT=CERT[,KEY]]... [--passphrase-env NAME]\n"
        "               [--proxy URL|env|none] [--no-proxy LIST] [--proxy-password-env NAME]\n"
        "               [--no-settings]\n";
    const struct {
        QStringList args;
        int status;      // 0 all posted, 1 a post failed, 2 usage error
        QByteArray out;  // the beginning of standard output
        QByteArray err;
    } cases[] = {
        {{QStringLiteral("--print"), QStringLiteral("--dir"), dir, QStringLiteral("0"), QStringLiteral("1")},
         1,
         "<r>\r\n<v/>\r\n</r>\r\ngone\r\n",
         SummaryLine(0, Server.Url("/ok"),
                     QStringLiteral(": ok, %1 bytes, # ms: HTTP/1.1 200 OK\n").arg(reply.size())) +
             SummaryLine(1, Server.Url("/gone"),
                         QStringLiteral(": failed, 4 bytes, # ms: HTTP/1.1 410 Gone\n"))},
        {{QStringLiteral("12")},
         2,
         QByteArray(),
         "wynpost: not a slot: \"12\" (slots are 0 to 10)\n" + usage + "Try 'wynpost --help' for more.\n"},
        {{QStringLiteral("--help")}, 0, usage, QByteArray()},
        {{QStringLiteral("7"), QStringLiteral("--version")}, 0, "wynpost 1.0.0\n", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        QProcess process;
        process.start(QStringLiteral(WYNPOST_EXE), c.args);
        ASSERT_TRUE(process.waitForStarted(10000));
        // The server answers from this thread's event loop, so wait by turning it.
        ASSERT_TRUE(WaitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.status);
        const QByteArray out = process.readAllStandardOutput();
        EXPECT_TRUE(c.out.isEmpty() ? out.isEmpty() : out.startsWith(c.out)) << out.toStdString();
        EXPECT_EQ(WithoutMs(process.readAllStandardError()), c.err);
    }
    EXPECT_EQ(Server.RequestCount(), 2);
    EXPECT_EQ(TestEnv::ReadFile(QDir(dir).filePath(SlotResponseFileName(0))), reply);
    EXPECT_FALSE(TestEnv::Exists(QDir(dir).filePath(SlotResponseFileName(1))));
}

#ifndef Q_OS_WIN
// POSIX: a pseudo-terminal.
struct TTerminalRun {
    int Status = -1;
    QByteArray Output;  // standard output and error, as the terminal received them
};

// Runs the real executable in dir with its standard streams on a pseudo-terminal in raw mode (so
// the bytes arrive as written), turning this thread's event loop so the loopback server answers.
TTerminalRun RunOnTerminal(const QStringList& args, const QString& dir)
{
    QList<QByteArray> argBytes{QByteArray(WYNPOST_EXE)};
    for (const QString& arg : args) argBytes << arg.toLocal8Bit();
    std::vector<char*> argv;
    for (QByteArray& arg : argBytes) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const QByteArray dirBytes = QFile::encodeName(dir);
    termios raw{};
    ::cfmakeraw(&raw);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, &raw, nullptr);
    if (pid < 0) return {};
    if (pid == 0) {
        if (::chdir(dirBytes.constData()) != 0) ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    TTerminalRun run;
    const auto drain = [&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) run.Output.append(buffer, n);
    };
    int status = 0;
    const bool exited = WaitUntil(
        [&] {
            drain();
            return ::waitpid(pid, &status, WNOHANG) == pid;
        },
        20000);
    if (!exited) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    drain();
    ::close(master);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

#endif

struct TPipeRun {
    int Status = -1;
    QByteArray Out;
    QByteArray Err;
};

// Runs the real executable in dir with its standard streams on pipes, under an optional limit
// of its address space.
#ifdef Q_OS_WIN
TPipeRun RunOnPipes(const QStringList& args, const QString& dir)
{
    QProcess process;
    process.setWorkingDirectory(dir);
#else
TPipeRun RunOnPipes(const QStringList& args, const QString& dir, rlim_t addressSpace = RLIM_INFINITY)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.setChildProcessModifier([addressSpace] {
        if (addressSpace == RLIM_INFINITY) return;
        rlimit limit{addressSpace, addressSpace};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
    });
#endif
    process.start(QStringLiteral(WYNPOST_EXE), args);
    if (!process.waitForStarted(10000)) return {};
    if (!WaitUntil([&] { return process.state() == QProcess::NotRunning; }, 60000)) {
        process.kill();
        process.waitForFinished();
    }
    TPipeRun run;
    run.Status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = process.readAllStandardOutput();
    run.Err = process.readAllStandardError();
    return run;
}

TEST_F(WynPostCli, TextsFromTheServerReachATerminalEscapedAndAPipeExactly)
{
    // A status line that would set the title, clear the screen and print a fake "ok" over the
    // real line; a body with escape codes, C1 controls and a bell.
    const QByteArray status = "HTTP/1.1 404 \x1b]0;owned\x07\x1b[2J\x1b[1A\x1b[2Kslot 0: ok";
    const QByteArray body = "<a>\x1b[31mred\x07\r\n\r\n\t<b>\xc2\x9b"
                            "1m</b>\x7f</a>";
    Server.SetResponder([&](const TLoopbackRequest& request) {
        if (request.RequestLine().startsWith("POST /fail"))
            return TLoopbackReply::Http(status.mid(9), "gone");
        return TLoopbackReply::Http("200 OK", body);
    });
    WriteSlot(0, Server.Url("/fail"), "<q/>");
    WriteSlot(1, Server.Url("/ok"), "<q/>");
    const QString dir = Env.Dir();
    const QByteArray escapedStatus = "HTTP/1.1 404 \\x1B]0;owned\\x07\\x1B[2J\\x1B[1A\\x1B[2Kslot 0: ok";
    const QByteArray escapedBody = "<a>\\x1B[31mred\\x07\r\n\t<b>\\x9B1m</b>\\x7F</a>\r\n";

    struct TCase {
        QStringList Args;
        int Status;
        QByteArray Shown;  // on the terminal, somewhere in its output
    };
    const TCase onTerminal[] = {
        {{QStringLiteral("0")}, KWynPostFailed, escapedStatus + "\n"},
        {{QStringLiteral("--quiet"), QStringLiteral("0")}, KWynPostFailed, escapedStatus + "\n"},
        {{QStringLiteral("--print"), QStringLiteral("--quiet"), QStringLiteral("1")},
         KWynPostOk,
         escapedBody},
    };
#ifndef Q_OS_WIN
    // POSIX: a pseudo-terminal.
    for (const TCase& c : onTerminal) {
        SCOPED_TRACE(c.Args.join(u' ').toStdString());
        const TTerminalRun run = RunOnTerminal(c.Args, dir);
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_TRUE(run.Output.contains(c.Shown)) << run.Output.toStdString();
        for (const char control : {'\x1b', '\x07', '\x7f'}) EXPECT_FALSE(run.Output.contains(control));
        EXPECT_FALSE(run.Output.contains("\xc2\x9b"));
    }
#else
    Q_UNUSED(onTerminal);
    Q_UNUSED(escapedBody);
#endif

    // To pipes, --quiet gives the status line exactly and --print the shown bytes unchanged.
    const TPipeRun quiet = RunOnPipes({QStringLiteral("--quiet"), QStringLiteral("0")}, dir);
    EXPECT_EQ(quiet.Status, KWynPostFailed);
    EXPECT_EQ(quiet.Err, status + "\n");
    const TPipeRun print =
        RunOnPipes({QStringLiteral("--print"), QStringLiteral("--quiet"), QStringLiteral("1")}, dir);
    EXPECT_EQ(print.Status, KWynPostOk);
    EXPECT_EQ(print.Out, QByteArray("<a>\x1b[31mred\x07\r\n\t<b>\xc2\x9b"
                                    "1m</b>\x7f</a>\r\n"));
    EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(1)), body);
    // The summary line is for reading: escaped wherever it goes.
    const TPipeRun summary = RunOnPipes({QStringLiteral("0")}, dir);
    EXPECT_TRUE(summary.Err.endsWith(": " + escapedStatus + "\n")) << summary.Err.toStdString();
}

TEST_F(WynPostCli, JUnitReportHoldsEverySlotWhateverTheServerSent)
{
    // A status line and bodies with escape codes, C0 controls XML cannot hold, and bytes that are
    // not UTF-8.
    const QByteArray status = "500 Bad \x1b[2J\x01\xff";
    const QByteArray fault = "<Fault>\x02\xfe</Fault>";
    const QByteArray changed = "<v>\x1b[31m\x03\xe9</v>";
    Server.SetResponder([&](const TLoopbackRequest& request) {
        if (request.RequestLine().startsWith("POST /fault")) return TLoopbackReply::Http(status, fault);
        if (request.RequestLine().startsWith("POST /changed")) return TLoopbackReply::Http("200 OK", changed);
        return TLoopbackReply::Http("200 OK", "<same/>");
    });
    const QString dir = Env.Dir();
    WriteSlot(0, QStringLiteral("http://user:secret@127.0.0.1:%1/same").arg(Server.Port()), "<q/>");
    WriteSlot(1, Server.Url("/fault"), "<q/>");
    WriteSlot(2, Server.Url("/changed"), "<q/>");
    TestEnv::WriteFile(SlotResponseFileName(0), "<same/>\r\n");
    TestEnv::WriteFile(SlotResponseFileName(2), "<v>1</v>\r\n");
    const QString report = Env.Path(QStringLiteral("report.xml"));

    const TPipeRun run = RunOnPipes({QStringLiteral("--check"), QStringLiteral("--junit"), report,
                                     QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")},
                                    dir);
    EXPECT_EQ(run.Status, 1);
    // To a pipe the diff is exact.
    EXPECT_EQ(run.Out,
              "--- HTTPXML_02_Response.xml\n+++ reply to slot 2\n@@ -1 +1 @@\n-<v>1</v>\n+" + changed + "\n");

    const QByteArray xml = TestEnv::ReadFile(report);
    EXPECT_FALSE(xml.contains("secret"));
    QXmlStreamReader reader(xml);
    QStringList names;
    QStringList messages;
    QStringList texts;
    QStringList kinds;
    QString tests;
    QString failures;
    QString errors;
    while (!reader.atEnd()) {
        if (!reader.readNext() || !reader.isStartElement()) continue;
        const QXmlStreamAttributes a = reader.attributes();
        if (reader.name() == QLatin1String("testsuite")) {
            tests = a.value(QLatin1String("tests")).toString();
            failures = a.value(QLatin1String("failures")).toString();
            errors = a.value(QLatin1String("errors")).toString();
        } else if (reader.name() == QLatin1String("testcase")) {
            names << a.value(QLatin1String("name")).toString();
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+\\.[0-9]{3}$"))
                            .match(a.value(QLatin1String("time")))
                            .hasMatch());
        } else if (reader.name() == QLatin1String("failure") || reader.name() == QLatin1String("error")) {
            kinds << reader.name().toString();
            messages << a.value(QLatin1String("message")).toString();
            texts << reader.readElementText();
        }
    }
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(tests, QStringLiteral("3"));
    EXPECT_EQ(failures, QStringLiteral("1"));
    EXPECT_EQ(errors, QStringLiteral("1"));
    EXPECT_EQ(kinds, QStringList({QStringLiteral("error"), QStringLiteral("failure")}));
    EXPECT_EQ(names,
              QStringList({QStringLiteral("slot 0 http://user:***@127.0.0.1:%1/same").arg(Server.Port()),
                           QStringLiteral("slot 1 ") + Server.Url("/fault"),
                           QStringLiteral("slot 2 ") + Server.Url("/changed")}));
    // Bytes that are not UTF-8 read one byte per character; controls XML forbids written visibly.
    const QString statusLine = QStringLiteral("HTTP/1.1 500 Bad \\x1B[2J\\x01\u00ff");
    EXPECT_EQ(messages,
              QStringList({statusLine, QStringLiteral("The reply differs from HTTPXML_02_Response.xml")}));
    ASSERT_EQ(texts.size(), 2);
    // The body as the window shows it, its CR LF kept.
    EXPECT_EQ(texts[0], statusLine + QStringLiteral("\n\n<Fault>\\x02\u00fe</Fault>\r\n"));
    EXPECT_EQ(texts[1],
              QStringLiteral("--- HTTPXML_02_Response.xml\n+++ reply to slot 2\n@@ -1 +1 @@\n-<v>1</v>\n"
                             "+<v>\\x1B[31m\\x03\u00e9</v>\n"));

#ifndef Q_OS_WIN
    // On a terminal the diff comes escaped, and a failed post's body after its summary line; both
    // keep the encoding they came in. POSIX: a pseudo-terminal.
    const TTerminalRun check = RunOnTerminal({QStringLiteral("--check"), QStringLiteral("2")}, dir);
    EXPECT_EQ(check.Status, 1);
    EXPECT_TRUE(check.Output.contains("\n+<v>\\x1B[31m\\x03\xe9</v>\n")) << check.Output.toStdString();
    const TTerminalRun print = RunOnTerminal({QStringLiteral("--print"), QStringLiteral("1")}, dir);
    EXPECT_EQ(print.Status, 1);
    const qsizetype summary = print.Output.indexOf(": failed, ");
    const qsizetype body = print.Output.indexOf("<Fault>\\x02\xfe</Fault>\r\n");
    EXPECT_GE(summary, 0) << print.Output.toStdString();
    EXPECT_GT(body, summary) << print.Output.toStdString();
    for (const TTerminalRun* r : {&check, &print}) {
        for (const char control : {'\x1b', '\x01', '\x02', '\x03'}) EXPECT_FALSE(r->Output.contains(control));
    }
#endif
    EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(1)), QByteArray())
        << "a failed post's file was never written";
}

// The report as CI servers read it: libxml2 (xmllint, without --huge) and Python's own parser.
[[maybe_unused]] void ExpectReadableReport(const QString& report)
{
    QProcess xmllint;
    xmllint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), report});
    ASSERT_TRUE(xmllint.waitForStarted(10000)) << "the test needs xmllint (Debian package libxml2-utils)";
    ASSERT_TRUE(xmllint.waitForFinished(60000));
    EXPECT_EQ(xmllint.exitCode(), 0) << xmllint.readAllStandardError().left(2000).toStdString();
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, xml.etree.ElementTree as t; t.parse(sys.argv[1])"), report});
    ASSERT_TRUE(python.waitForStarted(10000));
    ASSERT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().left(2000).toStdString();
}

// A 6 MB reply that differs on every line gives a diff of twice that: the report keeps 1 MiB of it
// with a line saying what was left out, and libxml2 reads the report.
TEST_F(WynPostCli, AReportOfAHugeDiffStaysReadable)
{
    QByteArray reply;
    QByteArray saved;
    for (int i = 0; reply.size() < 6 * 1000 * 1000; ++i) {
        reply += "<item id=\"" + QByteArray::number(i) + "\">new value \xc3\xa9</item>\n";
        saved += "<item id=\"" + QByteArray::number(i) + "\">old value</item>\n";
    }
    Server.SetResponder([&](const TLoopbackRequest&) { return TLoopbackReply::Http("200 OK", reply); });
    WriteSlot(0, Server.Url("/big"), "<q/>");
    TestEnv::WriteFile(SlotResponseFileName(0), saved);
    const TRun run = Run({QStringLiteral("--check"), QStringLiteral("--junit"), QStringLiteral("report.xml"),
                          QStringLiteral("0")});
    EXPECT_EQ(run.Status, KWynPostFailed);
    EXPECT_GT(run.Out.size(), 10 * 1000 * 1000);  // the diff on standard output is whole
#ifndef Q_OS_WIN
    // The free systems' readers: libxml2's xmllint and Python, programs of the host.
    ExpectReadableReport(Env.Path(QStringLiteral("report.xml")));
#endif
    const QByteArray xml = TestEnv::ReadFile(QStringLiteral("report.xml"));
    EXPECT_LT(xml.size(), 2 * 1024 * 1024);
    QXmlStreamReader reader(xml);
    QString text;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("failure"))
            text = reader.readElementText();
    }
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    const qsizetype lastLine = text.lastIndexOf(u'\n', -2) + 1;
    EXPECT_TRUE(text.startsWith(QStringLiteral("--- HTTPXML_00_Response.xml\n+++ reply to slot 0\n")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[\\.\\.\\. [0-9]+ more lines \\([0-9]+ bytes\\) left "
                                                  "out: a test case keeps 1 MiB of text\\]\n$"))
                    .match(text.mid(lastLine))
                    .hasMatch())
        << text.mid(lastLine).toStdString();
    EXPECT_LE(text.left(lastLine).toUtf8().size(), 1024 * 1024);
    // What was kept and what was left out make up the diff.
    const QRegularExpressionMatch counts =
        QRegularExpression(QStringLiteral("([0-9]+) more lines \\(([0-9]+) bytes\\)"))
            .match(text.mid(lastLine));
    EXPECT_EQ(text.left(lastLine).toUtf8().size() + counts.captured(2).toLongLong(), run.Out.size());
    EXPECT_EQ(text.left(lastLine).count(u'\n') + counts.captured(1).toLongLong(), run.Out.count('\n'));
}

// A post that failed (refused, timed out, an error status) is an <error>; a reply that differs a
// <failure>; one that matches neither.
TEST_F(WynPostCli, AFailedPostIsAnErrorAndADifferingReplyAFailure)
{
    const TRefusedPort refused;
    Server.SetResponder([](const TLoopbackRequest& request) {
        if (request.RequestLine().startsWith("POST /silent")) return TLoopbackReply::NeverAnswer();
        if (request.RequestLine().startsWith("POST /fault"))
            return TLoopbackReply::Http("500 Internal Server Error", "<f/>");
        if (request.RequestLine().startsWith("POST /changed"))
            return TLoopbackReply::Http("200 OK", "<changed/>\n");
        return TLoopbackReply::Http("200 OK", "<same/>\n");
    });
    WriteSlot(0, refused.Url(), "<q/>");
    WriteSlot(1, Server.Url("/silent"), "<q/>");
    WriteSlot(2, Server.Url("/fault"), "<q/>");
    WriteSlot(3, Server.Url("/changed"), "<q/>");
    WriteSlot(4, Server.Url("/same"), "<q/>");
    for (int slot = 0; slot <= 4; ++slot) TestEnv::WriteFile(SlotResponseFileName(slot), "<same/>\n");
    const TRun run =
        Run({QStringLiteral("--check"), QStringLiteral("--timeout"), QStringLiteral("0.5"),
             QStringLiteral("--junit"), QStringLiteral("report.xml"), QStringLiteral("0"),
             QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")});
    EXPECT_EQ(run.Status, KWynPostFailed);
    QXmlStreamReader reader(TestEnv::ReadFile(QStringLiteral("report.xml")));
    QStringList kinds;
    QStringList messages;
    QXmlStreamAttributes suite;
    while (!reader.atEnd()) {
        if (!reader.readNext() || !reader.isStartElement()) continue;
        if (reader.name() == QLatin1String("testsuite")) suite = reader.attributes();
        if (reader.name() == QLatin1String("testcase")) kinds << QStringLiteral("passed");
        if (reader.name() == QLatin1String("failure") || reader.name() == QLatin1String("error")) {
            kinds.last() = reader.name().toString();
            messages << reader.attributes().value(QLatin1String("message")).toString();
        }
    }
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(kinds, QStringList({QStringLiteral("error"), QStringLiteral("error"), QStringLiteral("error"),
                                  QStringLiteral("failure"), QStringLiteral("passed")}));
    EXPECT_EQ(suite.value(QLatin1String("errors")), QLatin1String("3"));
    EXPECT_EQ(suite.value(QLatin1String("failures")), QLatin1String("1"));
    ASSERT_EQ(messages.size(), 4);
    EXPECT_EQ(messages[0], QStringLiteral("Socket Error # 10061 Connection refused."));
    EXPECT_TRUE(messages[1].startsWith(QStringLiteral("Timed out after 0.5 s;")))
        << messages[1].toStdString();
    EXPECT_EQ(messages[2], QStringLiteral("HTTP/1.1 500 Internal Server Error"));
    EXPECT_EQ(messages[3], QStringLiteral("The reply differs from HTTPXML_03_Response.xml"));
}

#ifndef Q_OS_WIN
// POSIX: the runner as another user, and under an address-space limit.

// The report's folder must take the report before the first post: one that cannot ends the run at
// once, nothing sent; a report that can be written in place is fine.
TEST_F(WynPostCli, AReportThatCannotBeWrittenEndsTheRunBeforeAnyPost)
{
    QTemporaryDir exeDir;
    ASSERT_TRUE(exeDir.isValid());
    const QString exe = exeDir.filePath(QStringLiteral("wynpost"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(WYNPOST_EXE), exe));
    ASSERT_EQ(::chmod(QFile::encodeName(exeDir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(exe).constData(), 0755), 0);
    Server.SetResponder([](const TLoopbackRequest&) { return TLoopbackReply::Http("200 OK", "<r/>\n"); });
    const struct {
        const char* Name;
        bool ReportThere;  // the user's own report, which it may write in place
        bool Posts;
    } cases[] = {
        {"a new report in a folder the user may not write", false, false},
        {"the user's report in a folder it may not write", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TestEnv env;
        ASSERT_EQ(::chmod(QFile::encodeName(env.Dir()).constData(), 0777), 0);
        WriteSlot(0, Server.Url("/r"), "<q/>");
        TestEnv::WriteFile(SlotResponseFileName(0), "<old/>\n");
        ASSERT_EQ(::chown(QFile::encodeName(SlotResponseFileName(0)).constData(), NobodyUid(), NobodyGid()),
                  0);
        ASSERT_TRUE(QDir().mkdir(QStringLiteral("out")));
        if (c.ReportThere) {
            TestEnv::WriteFile(QStringLiteral("out/report.xml"), "earlier");
            ASSERT_EQ(::chown("out/report.xml", NobodyUid(), NobodyGid()), 0);
        }
        ASSERT_EQ(::chmod("out", 0555), 0);
        const int connections = Server.ConnectionCount();
        QProcess process;
        process.setWorkingDirectory(env.Dir());
        const uid_t uid = NobodyUid();
        const gid_t gid = NobodyGid();
        process.setChildProcessModifier([uid, gid] {
            const gid_t groups[] = {gid};
            if (::setgroups(1, groups) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(99);
        });
        process.start(exe,
                      {QStringLiteral("--junit"), QStringLiteral("out/report.xml"), QStringLiteral("0")});
        ASSERT_TRUE(process.waitForStarted(10000));
        ASSERT_TRUE(WaitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000));
        const QByteArray err = process.readAllStandardError();
        if (c.Posts) {
            EXPECT_EQ(process.exitCode(), KWynPostOk) << err.toStdString();
            EXPECT_EQ(Server.ConnectionCount(), connections + 1);
            EXPECT_TRUE(TestEnv::ReadFile(QStringLiteral("out/report.xml")).contains("<testcase"));
        } else {
            EXPECT_EQ(process.exitCode(), KWynPostFailed);
            EXPECT_EQ(err, QByteArray("wynpost: Cannot create file out/report.xml; nothing was posted\n"));
            EXPECT_EQ(Server.ConnectionCount(), connections);
            EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(0)), QByteArray("<old/>\n"));
            EXPECT_EQ(QDir(QStringLiteral("out")).entryList(QDir::Files | QDir::Hidden), QStringList());
        }
        ASSERT_EQ(::chmod("out", 0755), 0);
    }
}

// Whether the file holds exactly size bytes of filler repeated; read in blocks, so a large file
// costs the test no copy of it.
bool FileIsFiller(const QString& path, const QByteArray& filler, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != size) return false;
    const QByteArray block = filler.repeated(65536);
    for (qint64 at = 0; at < size;) {
        const QByteArray got = file.read(block.size());
        if (got.isEmpty() || got != block.first(got.size())) return false;
        at += got.size();
    }
    return true;
}

TEST_F(WynPostCli, TheBodyIsHeldInMemoryOnlyWhenItIsPrinted)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer's shadow memory and allocator do not work under an address-space limit";
#endif
    // 256 MiB offered as fast as the runner takes them, to a runner that may map 192 MiB in all:
    // received straight into its file, the reply fits; held for printing, it does not.
    const QByteArray filler = "<x>\xc3\xa9\xff</x>\r\n";
    const qint64 size = qint64(256) << 20;
    const struct {
        const char* Name;
        QStringList Args;
        int Status;
        QString Summary;
        bool Written;
    } cases[] = {
        {"into the file",
         {QStringLiteral("0")},
         KWynPostOk,
         QStringLiteral(": ok, 268435456 bytes, # ms: HTTP/1.1 200 OK\n"),
         true},
        {"printed",
         {QStringLiteral("--print"), QStringLiteral("0")},
         KWynPostFailed,
         QStringLiteral(": failed, 0 bytes, # ms: Not enough memory for the reply.\n"),
         false},
    };
    for (const auto& c : cases) {
        TLoopbackReply huge;
        huge.Bytes = "HTTP/1.1 200 OK\r\nContent-Length: 268435456\r\n\r\n";
        huge.Filler = filler;
        huge.FillerBytes = size;
        Server.Enqueue(huge);
        WriteSlot(0, Server.Url("/huge"), "<q/>");
        TestEnv::WriteFile(SlotResponseFileName(0), "<earlier/>");
        const QStringList entries = QDir().entryList(QDir::Files | QDir::Hidden, QDir::Name);
        const TPipeRun run = RunOnPipes(c.Args, Env.Dir(), rlim_t(192) << 20);
        EXPECT_EQ(run.Status, c.Status) << c.Name << ": " << run.Err.toStdString();
        EXPECT_EQ(WithoutMs(run.Err), SummaryLine(0, Server.Url("/huge"), c.Summary)) << c.Name;
        EXPECT_EQ(run.Out, QByteArray()) << c.Name;
        if (c.Written)
            EXPECT_TRUE(FileIsFiller(SlotResponseFileName(0), filler, size)) << c.Name;
        else
            EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(0)), QByteArray("<earlier/>")) << c.Name;
        EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden, QDir::Name), entries) << c.Name;
    }
}

#endif

TEST_F(WynPostCli, AReplyBrokenOffInItsBodyKeepsTheEarlierFileAndLeavesNoTemporaryFile)
{
#ifdef Q_OS_WIN
    if (UnderWine()) GTEST_SKIP() << KWineReadsAResetAsAnEnd;
#endif
    // Broken off after several blocks of body, so that the temporary file had taken some.
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const struct {
        const char* Name;
        QByteArray Head;
        qint64 FillerBytes;
    } replies[] = {
        {"reset in a length body", ok + "Content-Length: 10485760\r\n\r\n", 5 << 20},
        {"reset inside a chunk", ok + "Transfer-Encoding: chunked\r\n\r\n6\r\n<r/>\r\n\r\n800000\r\n",
         6 << 20},
    };
    const QString reset =
        QStringLiteral(": failed, 0 bytes, # ms: Socket Error # 10054 Connection reset by peer.\n");
    for (const auto& r : replies) {
        for (const bool print : {false, true}) {
            SCOPED_TRACE(std::string(r.Name) + (print ? ", printed" : ""));
            TLoopbackReply reply;
            reply.Bytes = r.Head;
            reply.Filler = "<v>\xe2\x82\xac</v>\n";
            reply.FillerBytes = r.FillerBytes;
            reply.End = TLoopbackReply::TEnd::Reset;
            Server.Enqueue(reply);
            WriteSlot(0, Server.Url("/cut"), "<q/>");
            TestEnv::WriteFile(SlotResponseFileName(0), "<earlier/>\r\n");
            const QStringList entries = QDir().entryList(QDir::Files | QDir::Hidden, QDir::Name);
            const TRun run =
                print ? Run({QStringLiteral("--print"), QStringLiteral("0")}) : Run({QStringLiteral("0")});
            EXPECT_EQ(run.Status, KWynPostFailed);
            EXPECT_EQ(WithoutMs(run.Err), SummaryLine(0, Server.Url("/cut"), reset));
            EXPECT_EQ(run.Out, QByteArray());
            EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(0)), QByteArray("<earlier/>\r\n"));
            EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden, QDir::Name), entries);
        }
    }
}

// ---- what a killed run leaves, and the sync before each file takes its name ----------------------

#ifndef Q_OS_WIN
// POSIX: /proc's open files, strace and kill.

QStringList FolderEntries(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The size of the largest file that the process holds open in folder under no name of the
// folder's (an unnamed temporary file) or under a hidden one (a named temporary file); -1 with none.
qint64 TemporaryFileSize(qint64 pid, const QString& folder)
{
    const QString root = QFileInfo(folder).canonicalFilePath() + u'/';
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    qint64 largest = -1;
    for (const QString& fd : QDir(fds).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds + u'/' + fd);
        if (!target.startsWith(root) || target.mid(root.size()).contains(u'/')) continue;
        const QString name = target.mid(root.size());
        if (!name.endsWith(QLatin1String(" (deleted)")) && !name.startsWith(u'.')) continue;
        struct stat st {};
        if (::stat(QFile::encodeName(fds + u'/' + fd).constData(), &st) == 0)
            largest = std::max<qint64>(largest, st.st_size);
    }
    return largest;
}

QString Strace()
{
    return QStandardPaths::findExecutable(QStringLiteral("strace"));
}

// The surroundings of a program run under strace: LeakSanitizer, in a sanitizer build, cannot
// work under ptrace.
QProcessEnvironment TracedEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       asan + (asan.isEmpty() ? QString() : QStringLiteral(":")) +
                           QStringLiteral("detect_leaks=0"));
    return environment;
}

// A kill -9 while the reply streams into its file leaves the folder as it was.
TEST_F(WynPostCli, AKillWhileTheReplyStreamsLeavesTheFolderAsItWas)
{
    // 16 MiB of a 64 MiB body, then the server waits with the connection open.
    TLoopbackReply reply;
    reply.Bytes = "HTTP/1.1 200 OK\r\nContent-Length: 67108864\r\n\r\n";
    reply.Filler = "<v>\xc3\xa9</v>\n";
    reply.FillerBytes = 16 * 1024 * 1024;
    reply.End = TLoopbackReply::TEnd::KeepOpen;
    Server.Enqueue(reply);
    WriteSlot(0, Server.Url("/big"), "<q/>");
    TestEnv::WriteFile(SlotResponseFileName(0), "<earlier/>");
    const QStringList before = FolderEntries(Env.Dir());
    QProcess process;
    process.setWorkingDirectory(Env.Dir());
    process.start(QStringLiteral(WYNPOST_EXE), {QStringLiteral("0")});
    ASSERT_TRUE(process.waitForStarted(10000));
    // The server answers from this thread's event loop while the temporary file fills.
    const qint64 pid = process.processId();
    EXPECT_TRUE(WaitUntil([&] { return TemporaryFileSize(pid, Env.Dir()) >= 8 * 1024 * 1024; }, 30000));
    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(FolderEntries(Env.Dir()), before);
    EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(0)), QByteArray("<earlier/>"));
}

// A kill -9 in the middle of the report's save (at its sync, with its content written) leaves the
// folder as it was: the earlier report, no temporary file.
TEST_F(WynPostCli, AKillWhileTheReportIsSavedLeavesTheFolderAsItWas)
{
    const QString strace = Strace();
    ASSERT_FALSE(strace.isEmpty()) << "the test needs strace (Debian package strace)";
    Server.SetResponder([](const TLoopbackRequest&) { return TLoopbackReply::Http("200 OK", "<new/>\n"); });
    WriteSlot(0, Server.Url("/r"), "<q/>");
    TestEnv::WriteFile(SlotResponseFileName(0), "<old/>\n");
    TestEnv::WriteFile(QStringLiteral("report.xml"), "earlier report");
    const QStringList before = FolderEntries(Env.Dir());
    // --check writes no response file: the report's sync is the run's only one, and the kill
    // comes as the process enters it.
    QProcess process;
    process.setWorkingDirectory(Env.Dir());
    process.setProcessEnvironment(TracedEnvironment());
    process.start(strace, {QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("trace.txt"),
                           QStringLiteral("-e"), QStringLiteral("trace=fsync,fdatasync"),
                           QStringLiteral("-e"), QStringLiteral("inject=fsync,fdatasync:signal=SIGKILL"),
                           QStringLiteral(WYNPOST_EXE), QStringLiteral("--check"), QStringLiteral("--junit"),
                           QStringLiteral("report.xml"), QStringLiteral("0")});
    ASSERT_TRUE(process.waitForStarted(10000));
    ASSERT_TRUE(WaitUntil([&] { return process.state() == QProcess::NotRunning; }, 30000));
    const QByteArray trace = TestEnv::ReadFile(QStringLiteral("trace.txt"));
    EXPECT_TRUE(trace.contains("+++ killed by SIGKILL")) << trace.toStdString();
    EXPECT_EQ(Server.RequestCount(), 1);
    QFile::remove(QStringLiteral("trace.txt"));
    EXPECT_EQ(FolderEntries(Env.Dir()), before);
    EXPECT_EQ(TestEnv::ReadFile(QStringLiteral("report.xml")), QByteArray("earlier report"));
}

#endif

// What killed runs left where the file system has no unnamed temporary files (or earlier versions
// left anywhere) goes at the next save of the same file; nothing else of the folder is touched.
TEST_F(WynPostCli, TheNextRunClearsWhatKilledSavesOfItsFilesLeftAndNothingElse)
{
    Server.SetResponder([](const TLoopbackRequest&) { return TLoopbackReply::Http("200 OK", "<new/>\n"); });
    WriteSlot(0, Server.Url("/r"), "<q/>");
    const QStringList leftovers = {QStringLiteral(".HTTPXML_00_Response.xml.1x2y3z.tmp"),
                                   QStringLiteral(".report.xml.k9.tmp")};
    const QStringList kept = {
        QStringLiteral(".HTTPXML_01_Response.xml.1x2y3z.tmp"),
        QStringLiteral(".HTTPXML_00_Response.xml.1x2y3z.tmp.bak"),
        QStringLiteral("HTTPXML_00_Response.xml.1x2y3z.tmp"),
#ifndef Q_OS_WIN  // names that differ only in letter case are one file on Windows
        QStringLiteral(".report.xml.K9.tmp"),
#endif
    };
    for (const QString& name : leftovers + kept) TestEnv::WriteFile(name, "left");
    const TRun run = Run({QStringLiteral("--junit"), QStringLiteral("report.xml"), QStringLiteral("0")});
    EXPECT_EQ(run.Status, KWynPostOk) << run.Err.toStdString();
    for (const QString& name : leftovers) EXPECT_FALSE(QFileInfo::exists(name)) << name.toStdString();
    for (const QString& name : kept)
        EXPECT_EQ(TestEnv::ReadFile(name), QByteArray("left")) << name.toStdString();
    EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(0)), QByteArray("<new/>\n"));
}

#ifndef Q_OS_WIN
// POSIX: strace.

// One system call of a trace: its name, its arguments as written, its result.
struct TCall {
    QByteArray Name;
    QByteArray Args;
    qint64 Result = -1;
};

QList<TCall> ParseTrace(const QByteArray& trace)
{
    static const QRegularExpression line(QStringLiteral("^([a-z0-9_]+)\\((.*)\\)\\s+= (-?[0-9]+)"));
    QList<TCall> calls;
    for (const QByteArray& l : trace.split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(l));
        if (m.hasMatch())
            calls.push_back({m.captured(1).toUtf8(), m.captured(2).toUtf8(), m.captured(3).toLongLong()});
    }
    return calls;
}

// The quoted strings of a call's arguments, in order.
QList<QByteArray> Quoted(const QByteArray& args)
{
    QList<QByteArray> out;
    static const QRegularExpression quoted(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
    for (auto it = quoted.globalMatch(QString::fromUtf8(args)); it.hasNext();)
        out << it.next().captured(1).toUtf8();
    return out;
}

qint64 FirstNumber(const QByteArray& args)
{
    return args.left(args.indexOf(',') < 0 ? args.size() : args.indexOf(',')).trimmed().toLongLong();
}

// For each file named: whether its content was synced after its last write and before it took the
// file's name (by a link or a rename, or the close of a write in place). Empty when a file never
// took its name in the trace.
QMap<QByteArray, bool> SyncedBeforeNamed(const QList<TCall>& calls, const QList<QByteArray>& files)
{
    QMap<qint64, bool> synced;         // descriptor: synced since its last write
    QMap<QByteArray, qint64> named;    // a temporary name: the descriptor of its content
    QMap<qint64, QByteArray> inPlace;  // descriptor: the file it writes in place
    QMap<QByteArray, bool> result;
    for (const TCall& c : calls) {
        if (c.Result < 0) continue;
        const QList<QByteArray> names = Quoted(c.Args);
        if (c.Name == "openat") {
            synced[c.Result] = true;
            inPlace.remove(c.Result);
            if (names.isEmpty()) continue;
            if (c.Args.contains("O_CREAT"))
                named[names.last()] = c.Result;
            else if (c.Args.contains("O_WRONLY") && files.contains(names.last()))
                inPlace[c.Result] = names.last();
        } else if (c.Name == "write" || c.Name == "pwrite64" || c.Name == "ftruncate") {
            synced[FirstNumber(c.Args)] = false;
        } else if (c.Name == "fsync" || c.Name == "fdatasync") {
            synced[FirstNumber(c.Args)] = true;
        } else if (c.Name == "linkat" && names.size() == 2 && names[0].startsWith("/proc/self/fd/")) {
            const qint64 fd = names[0].mid(14).toLongLong();
            if (files.contains(names[1]))
                result[names[1]] = synced.value(fd, false);
            else
                named[names[1]] = fd;
        } else if (c.Name == "rename" && names.size() == 2 && files.contains(names[1])) {
            result[names[1]] = named.contains(names[0]) && synced.value(named[names[0]], false);
        } else if (c.Name == "close" && inPlace.contains(FirstNumber(c.Args))) {
            const qint64 fd = FirstNumber(c.Args);
            result[inPlace.take(fd)] = synced.value(fd, false);
        }
    }
    return result;
}

// A save survives a crash right after it, with the old text or the new, never an empty file: the
// content is on the disk before the file takes its name, as the kernel saw the saves.
TEST_F(WynPostCli, EverySaveIsOnTheDiskBeforeTheFileTakesItsName)
{
    const QString strace = Strace();
    ASSERT_FALSE(strace.isEmpty()) << "the test needs strace (Debian package strace)";
    Server.SetResponder([](const TLoopbackRequest&) { return TLoopbackReply::Http("200 OK", "<new/>\n"); });
    WriteSlot(0, Server.Url("/r"), "<q/>");
    WriteSlot(1, Server.Url("/r"), "<q/>");
    WriteSlot(2, Server.Url("/r"), "<q/>");
    // Slot 0's response is new, slot 1's replaced, slot 2's written in place (it has a second
    // name); the report is new the first time and replaced the second.
    TestEnv::WriteFile(SlotResponseFileName(1), "<old/>\n");
    TestEnv::WriteFile(SlotResponseFileName(2), "<old/>\n");
    ASSERT_EQ(::link(QFile::encodeName(SlotResponseFileName(2)).constData(), "second-name.xml"), 0);
    const QList<QByteArray> files = {"HTTPXML_00_Response.xml", "HTTPXML_01_Response.xml",
                                     "HTTPXML_02_Response.xml", "report.xml"};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first run" : "second run");
        QProcess process;
        process.setWorkingDirectory(Env.Dir());
        process.setProcessEnvironment(TracedEnvironment());
        process.start(
            strace,
            {QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("trace.txt"), QStringLiteral("-e"),
             QStringLiteral("trace=openat,write,pwrite64,ftruncate,fsync,fdatasync,close,linkat,rename"),
             QStringLiteral(WYNPOST_EXE), QStringLiteral("--junit"), QStringLiteral("report.xml"),
             QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
        ASSERT_TRUE(process.waitForStarted(10000));
        ASSERT_TRUE(WaitUntil([&] { return process.state() == QProcess::NotRunning; }, 30000));
        EXPECT_EQ(process.exitCode(), KWynPostOk) << process.readAllStandardError().toStdString();
        const QMap<QByteArray, bool> synced =
            SyncedBeforeNamed(ParseTrace(TestEnv::ReadFile("trace.txt")), files);
        for (const QByteArray& file : files) {
            ASSERT_TRUE(synced.contains(file)) << file.toStdString() << " never took its name";
            EXPECT_TRUE(synced[file]) << file.toStdString() << " took its name before its content was synced";
        }
        EXPECT_EQ(TestEnv::ReadFile(QStringLiteral("second-name.xml")), QByteArray("<new/>\n"));
        QFile::remove(QStringLiteral("trace.txt"));
    }
}

#endif

TEST(WynPostBuild, TheRunnerNeedsNoGuiLibrary)
{
    // The dynamic section names every library the loader must map; none of the GUI ones may be
    // among them, or the runner would start the GUI stack for nothing.
    const QByteArray exe = TestEnv::ReadFile(QStringLiteral(WYNPOST_EXE));
#ifdef Q_OS_WIN
    ASSERT_TRUE(exe.contains("Qt6Core.dll"));
    EXPECT_FALSE(exe.contains("Qt6Widgets.dll"));
    EXPECT_FALSE(exe.contains("Qt6Gui.dll"));
#else
    ASSERT_TRUE(exe.contains("libQt6Core.so"));
    EXPECT_FALSE(exe.contains("libQt6Widgets.so"));
    EXPECT_FALSE(exe.contains("libQt6Gui.so"));
#endif
}

}  // namespace
