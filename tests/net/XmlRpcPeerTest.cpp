// The exchange against a real peer: Python's standard XML-RPC server on 127.0.0.1. The server
// logs the request body it received and the reply body it sent, so both can be compared byte for
// byte with what the client sent and received.
#include "net/HttpClient.h"

#include "tests/support/core/TestEnv.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <optional>

namespace {

// The server binds and listens in its constructor, so the port is printed only once a client can
// connect; port 0 asks the system for a free one. Both bodies are logged in Base64 so that each
// fits on one line, whatever line ends it holds. The prints run before the response is handed back
// for sending, so by the time a client has its reply both lines have been written.
const char KServerScript[] = R"PY(
import base64, sys
from xmlrpc.server import SimpleXMLRPCServer, SimpleXMLRPCRequestHandler

class Quiet(SimpleXMLRPCRequestHandler):
    def log_message(self, *args):
        pass

class Logged(SimpleXMLRPCServer):
    def _marshaled_dispatch(self, data, dispatch_method=None, path=None):
        print("REQUEST", base64.b64encode(data).decode(), flush=True)
        response = super()._marshaled_dispatch(data, dispatch_method, path)
        print("REPLY", base64.b64encode(response).decode(), flush=True)
        return response

server = Logged(("127.0.0.1", 0), requestHandler=Quiet, logRequests=False, allow_none=True)
server.register_function(lambda a, b: a + b, "add")
server.register_function(lambda: {"list": [1, 2.5, "x & <y>"], "ok": True, "none": None}, "describe")
print("PORT", server.server_address[1], flush=True)
server.serve_forever()
)PY";

class XmlRpcPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
#ifdef Q_OS_WIN
        if (python.isEmpty() && UnderWine())
            GTEST_SKIP()
                << "under Wine the host's python3 is no Windows program, and Wine has none of its own";
#endif
        if (python.isEmpty()) GTEST_SKIP() << "python3 is not installed; the real-peer test does not run";
        FProcess.setProgram(python);
        // The script travels as an argument, so no file has to be found or removed, and -u keeps
        // Python from holding its output back in a pipe.
        FProcess.setArguments({QStringLiteral("-u"), QStringLiteral("-c"), QString::fromUtf8(KServerScript)});
        // A traceback on stderr stays out of the tagged lines and can still be quoted when no port
        // arrives.
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        FProcess.start();
        ASSERT_TRUE(FProcess.waitForStarted(10000)) << FProcess.errorString().toStdString();
        const QByteArray portLine = NextLine("PORT");
        ASSERT_FALSE(portLine.isEmpty())
            << "the server did not report its port: " << FProcess.readAllStandardError().toStdString();
        FPort = portLine.toUShort();
        ASSERT_NE(FPort, 0);
    }

    void TearDown() override
    {
        // TearDown runs after a skip or a failed start too, when there is nothing to kill. A
        // started server loops in serve_forever and does not end by itself.
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }

    // The rest of the next stdout line that starts with tag and a blank.
    QByteArray NextLine(const QByteArray& tag)
    {
        const QByteArray prefix = tag + ' ';
        while (true) {
            if (!FProcess.canReadLine() &&
                !WaitUntil([&] { return FProcess.canReadLine() || FProcess.state() == QProcess::NotRunning; },
                           10000))
                return QByteArray();
            // The wait also ends when the process does, and its last lines may still be buffered
            // then. The answer is empty only when no full line is left.
            if (!FProcess.canReadLine()) return QByteArray();
            const QByteArray line = FProcess.readLine().trimmed();
            // A line with another tag is dropped for good, so tags must be asked for in the order
            // they are printed.
            if (line.startsWith(prefix)) return line.mid(prefix.size());
        }
    }

    THttpOutcome Post(const QByteArray& body)
    {
        THttpClient client;
        std::optional<THttpOutcome> outcome;
        QObject::connect(&client, &THttpClient::Finished, &client,
                         [&](const THttpOutcome& result) { outcome = result; });
        client.Post(QStringLiteral("http://127.0.0.1:%1/RPC2").arg(FPort), body);
        // Not ASSERT, which needs a function returning void. After a timeout the caller gets a
        // default outcome.
        EXPECT_TRUE(WaitUntil([&] { return outcome.has_value(); }, 10000));
        return outcome.value_or(THttpOutcome());
    }

    QProcess FProcess;
    quint16 FPort = 0;
};

struct TCall {
    const char* Name;
    QByteArray Request;
    QByteArray Expect;  // a piece the reply must hold
};

TEST_F(XmlRpcPeer, RepliesArriveByteForByte)
{
    // The line ends and indents of the first request would show a client that tidies its body. The
    // second reply must carry "x & <y>" escaped. An unknown method comes back as a fault inside an
    // ordinary 200 reply, so the status check below holds for it too.
    const TCall calls[] = {
        {"Add",
         "<?xml version=\"1.0\"?>\r\n<methodCall>\r\n  <methodName>add</methodName>\r\n  <params>\r\n"
         "    <param><value><int>2</int></value></param>\r\n    "
         "<param><value><int>40</int></value></param>\r\n"
         "  </params>\r\n</methodCall>",
         "<int>42</int>"},
        {"Structure", "<?xml version=\"1.0\"?><methodCall><methodName>describe</methodName></methodCall>",
         "x &amp; &lt;y&gt;"},
        {"Fault", "<?xml version=\"1.0\"?><methodCall><methodName>nosuch</methodName></methodCall>",
         "<name>faultCode</name>"},
    };
    for (const TCall& call : calls) {
        const THttpOutcome outcome = Post(call.Request);
        ASSERT_TRUE(outcome.Success) << call.Name << ": " << outcome.ErrorText.toStdString();
        EXPECT_EQ(outcome.StatusCode, 200) << call.Name;
        EXPECT_EQ(QByteArray::fromBase64(NextLine("REQUEST")), call.Request) << call.Name;
        const QByteArray sent = QByteArray::fromBase64(NextLine("REPLY"));
        // Without this an empty log entry and an empty body would pass as equal.
        ASSERT_FALSE(sent.isEmpty()) << call.Name;
        EXPECT_EQ(outcome.Body, sent) << call.Name;
        EXPECT_TRUE(outcome.Body.contains(call.Expect)) << call.Name << ": " << outcome.Body.toStdString();
    }
}

}  // namespace
