// The target URL of a post and the Location of a redirect, from any text. A URL that parses must
// give a request line that is one line, a port that can be connected to and credentials that the
// masked form never shows; resolving a Location never fails.
#include "net/HttpMessage.h"
#include "net/HttpUrl.h"

#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

QString Text(FuzzedDataProvider& input)
{
    const std::string bytes = input.ConsumeRandomLengthString(4096);
    // Both ways a file's bytes become text.
    return input.ConsumeBool() ? QString::fromUtf8(bytes.data(), qsizetype(bytes.size()))
                               : QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

void CheckParsed(const QString& text)
{
    THttpUrl url;
    QString error;
    if (!ParseHttpUrl(text, &url, &error)) {
        Check(url.Host.isEmpty() || !error.isEmpty());
        return;
    }
    Check(error.isEmpty());
    Check(!url.Host.isEmpty());
    Check(url.PortNumber > 0);
    Check(url.Target.startsWith(u'/') && !url.Target.contains(u'#'));
    Check(url.User.isEmpty() <= url.Password.isEmpty());
    const QString scheme = url.Protocol.toLower();
    Check(scheme == QLatin1String("http") || !url.Port.isEmpty());

    THttpRequestHead head;
    head.Target = url.Target.toUtf8();
    head.Host = url.HostHeader().toUtf8();
    head.User = url.User.toUtf8();
    head.Password = url.Password.toUtf8();
    head.ContentLength = 0;
    const QByteArray bytes = BuildRequestHead(head);
    // The request line and the Host line stay single lines, whatever the URL held.
    const QByteArray requestLine = "POST " + head.Target + " HTTP/1.0\r\n";
    Check(bytes.startsWith(requestLine));
    Check(bytes.indexOf("\r\n") == requestLine.size() - 2);
    Check(bytes.count("\r\n") == 9);
    Check(!bytes.contains('\0'));

    // The label's form hides a password and changes nothing else.
    const QString masked = MaskUrlPassword(text);
    THttpUrl shown;
    QString shownError;
    const bool sameParts = ParseHttpUrl(masked, &shown, &shownError) && shown.Host == url.Host &&
                           shown.Port == url.Port && shown.Target == url.Target && shown.User == url.User;
    Check(sameParts || url.Password.isEmpty());
    if (!url.Password.isEmpty()) {
        Check(shown.Password == QLatin1String("***"));
    } else if (!url.User.isEmpty()) {
        Check(masked == text);
    } else if (masked != text) {
        // A password that holds "/", "?" or "#" ends the authority before its "@": what the mask
        // covers runs from a ":" up to an "@" beyond, and everything around it stays.
        const qsizetype stars = masked.indexOf(QLatin1String(":***@"));
        Check(stars >= 0);
        Check(text.startsWith(masked.left(stars + 1)) && text.endsWith(masked.mid(stars + 4)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const QString url = Text(input);
    const QString location = Text(input);
    CheckParsed(url);
    CheckParsed(ResolveHttpLocation(url, location));
    return 0;
}
