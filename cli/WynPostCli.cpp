#include "cli/WynPostCli.h"

#include "platform/core/CodePage.h"

#include "slots/Version.h"
#include "slots/ConnectionSettings.h"
#include "cli/JUnitReport.h"
#include "slots/PostTarget.h"
#include "cli/ReplyCheck.h"
#include "slots/RequestHeaders.h"
#include "slots/ResponseSink.h"
#include "slots/ResponseText.h"
#include "slots/SlotFiles.h"
#include "platform/core/Exception.h"
#include "net/HttpClient.h"
#include "net/HttpUrl.h"
#include "platform/core/TextFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>
#include <QTimer>
#include <QtMath>
#include <algorithm>
#include <climits>
#include <iterator>
#include <new>
#include <optional>
#include <utility>

namespace {

constexpr int KMinSlot = 0;
constexpr int KMaxSlot = 10;
constexpr int KProgressDelayMs = 1000;
constexpr int KProgressTickMs = 250;

const QString KUsageLine =
    QStringLiteral("Usage: wynpost [--dir DIR] [--base URL] [--print] [--quiet] SLOT...\n"
                   "               [--check [--ignore REGEX]...] [--junit FILE] [--timeout SECONDS]\n"
                   "               [--ca-file FILE]... [--pin HOST:PORT=SHA256]...\n"
                   "               [--client-cert HOST:PORT=CERT[,KEY]]... [--passphrase-env NAME]\n"
                   "               [--proxy URL|env|none] [--no-proxy LIST] [--proxy-password-env NAME]\n"
                   "               [--no-settings]");

bool WriteAll(QIODevice* device, QByteArrayView bytes)
{
    if (!device || bytes.isEmpty()) return true;
    return device->write(bytes.data(), bytes.size()) == bytes.size();
}

void WriteText(QIODevice* device, const QString& text)
{
    WriteAll(device, text.toUtf8());
}

// The summary keeps one line per slot; a two-line socket error reads as one.
QString OneLine(QString text)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    return text.replace(breaks, QStringLiteral(" "));
}

QString SizeText(double bytes)
{
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024) return QString::number(qint64(bytes)) + QStringLiteral(" B");
    int unit = -1;
    while (bytes >= 1024 && unit + 1 < int(std::size(units))) {
        bytes /= 1024;
        ++unit;
    }
    return QString::number(bytes, 'f', 1) + u' ' + QLatin1String(units[unit]);
}

bool ParseSlot(const QString& arg, int* slot)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    if (!digits.match(arg).hasMatch()) return false;
    *slot = arg.toInt();
    return *slot >= KMinSlot && *slot <= KMaxSlot;
}

// Takes the value of "--name VALUE" or "--name=VALUE"; false when the value is missing.
bool TakeValue(const QStringList& args, qsizetype* i, const QString& name, QString* value, bool* matched)
{
    const QString& arg = args[*i];
    *matched = false;
    if (arg == name) {
        *matched = true;
        if (*i + 1 >= args.size()) return false;
        *value = args[++*i];
        return true;
    }
    if (arg.startsWith(name + u'=')) {
        *matched = true;
        *value = arg.mid(name.size() + 1);
    }
    return true;
}

struct TSlotFiles {
    QString Url;
    QString Request;
    QString Response;
    QString Headers;
};

TSlotFiles FilesOf(const QString& dir, int slot)
{
    // Without --dir the names stay bare, so they resolve against the working directory exactly as
    // the window's do, and error texts name the file the same way.
    const auto in = [&](const QString& name) { return dir.isEmpty() ? name : QDir(dir).filePath(name); };
    return {in(SlotUrlFileName(slot)), in(SlotRequestFileName(slot)), in(SlotResponseFileName(slot)),
            in(SlotHeadersFileName(slot))};
}

// The URL the window's URL field shows after loading the slot: the file's first line, cut after
// 4096 characters; the default URL when there is no URL file. Throws when something is there but
// cannot be read as a file (no permission; a folder, FIFO, socket or device): the window's post
// fails at its save then, and nothing is sent. *latin1 tells whether the line was read one byte
// per character.
QString ReadSlotUrl(const QString& fileName, bool* latin1)
{
    *latin1 = false;
    if (!PathExists(fileName)) return DefaultUrl;
    const TLoadedText loaded = LoadFirstLine(fileName);
    *latin1 = loaded.Latin1;
    return loaded.Text;
}

// Seconds as a whole or decimal number above 0, to milliseconds rounded up; false when it is not
// one or does not fit a timer.
bool ParseSeconds(const QString& text, int* ms)
{
    static const QRegularExpression number(QStringLiteral("^[0-9]{0,9}(\\.[0-9]*)?$"));
    if (!number.match(text).hasMatch() || text == QLatin1String(".")) return false;
    const double value = std::ceil(text.toDouble() * 1000.0);
    if (!(value >= 1 && value <= INT_MAX)) return false;
    *ms = int(value);
    return true;
}

// "--pin HOST:PORT=SHA256", the fingerprint in hex with or without colons.
bool ParsePin(const QString& value, TTlsPin* pin, QString* error)
{
    const qsizetype eq = value.indexOf(u'=');
    if (eq < 0) {
        *error = QStringLiteral(
                     "--pin needs HOST:PORT=SHA256, as the summary of a post prints it for a certificate "
                     "that is not trusted, not \"%1\"")
                     .arg(value);
        return false;
    }
    QString why;
    if (!ParseEndpoint(value.left(eq), &pin->Host, &pin->Port, &why)) {
        *error = QStringLiteral("--pin: ") + why;
        return false;
    }
    pin->Sha256 = TlsFingerprintFromText(value.mid(eq + 1));
    if (pin->Sha256.isEmpty()) {
        *error =
            QStringLiteral("--pin: \"%1\" is no SHA-256 fingerprint (64 hexadecimal digits, in pairs with "
                           "colons between them or without)")
                .arg(value.mid(eq + 1));
        return false;
    }
    return true;
}

// "--client-cert HOST:PORT=CERT[,KEY]": the key's file after the first comma.
bool ParseClientCertificate(const QString& value, TClientCertificate* certificate, QString* error)
{
    const qsizetype eq = value.indexOf(u'=');
    QString why;
    if (eq < 0 || !ParseEndpoint(value.left(eq), &certificate->Host, &certificate->Port, &why)) {
        *error = eq < 0
                     ? QStringLiteral("--client-cert needs HOST:PORT=CERT or HOST:PORT=CERT,KEY, not \"%1\"")
                           .arg(value)
                     : QStringLiteral("--client-cert: ") + why;
        return false;
    }
    const QString files = value.mid(eq + 1);
    const qsizetype comma = files.indexOf(u',');
    certificate->Certificate = comma < 0 ? files : files.left(comma);
    certificate->Key = comma < 0 ? QString() : files.mid(comma + 1);
    if (certificate->Certificate.isEmpty() || (comma >= 0 && certificate->Key.isEmpty())) {
        *error =
            QStringLiteral("--client-cert: \"%1\" needs the certificate's file after \"=\", and the key's "
                           "file after a comma when it is given")
                .arg(value);
        return false;
    }
    return true;
}

// "--proxy URL|env|none". A password in the URL is refused: the command line is seen by every
// user of the computer.
bool ParseProxy(const QString& value, TProxyOptions* proxy, QString* error)
{
    *proxy = TProxyOptions();
    if (value == QLatin1String("none")) return true;
    if (value == QLatin1String("env")) {
        proxy->Mode = TProxyOptions::TMode::Environment;
        return true;
    }
    if (MaskUrlPassword(value) != value) {
        *error =
            QStringLiteral("--proxy: the password in \"%1\" would be seen by every user of this computer; "
                           "leave it out of the URL and give it with --proxy-password-env NAME")
                .arg(MaskUrlPassword(value));
        return false;
    }
    const QString refusal = ProxyUrlRefusal(value);
    if (!refusal.isEmpty()) {
        *error = QStringLiteral("--proxy needs URL, env or none: ") + refusal;
        return false;
    }
    proxy->Mode = TProxyOptions::TMode::Custom;
    proxy->Url = value.trimmed();
    return true;
}

bool ParseVariableName(const QString& value, const QString& option, QString* name, QString* error)
{
    if (value.isEmpty() || value.contains(u'=') || value.contains(QChar(0))) {
        *error = QStringLiteral("%1 needs the name of an environment variable").arg(option);
        return false;
    }
    *name = value;
    return true;
}

// The text a post's failure ends with when pinning the server's certificate would let it through:
// its fingerprint, and the option that trusts it.
QString PinHint(const THttpOutcome& outcome)
{
    if (!outcome.CertificateCanBePinned || outcome.PeerCertificate.IsNull()) return QString();
    const QString fingerprint = TlsFingerprintText(outcome.PeerCertificate.Sha256);
    return QStringLiteral(" (SHA-256 fingerprint %1; --pin %2=%1 trusts it)")
        .arg(fingerprint, EndpointText(outcome.TlsHost, outcome.TlsPort));
}

// Whether a reply's body is wanted beyond its response file: printed (--print), compared (--check)
// or reported (--junit). Only then is a failed post's body read rather than dropped.
bool NeedsBody(const TWynPostOptions& options)
{
    return options.Print || options.Check || !options.JUnit.isEmpty();
}

// A slot file's bytes; a missing one reads as empty. A missing request file posts no body, as the
// window would after saving its empty editor; a missing response file is compared as an empty one,
// as the window shows such a slot empty. Throws, as ReadSlotUrl does, for what cannot be read.
QByteArray ReadSlotBytes(const QString& fileName)
{
    if (!PathExists(fileName)) return QByteArray();
    return ReadFileBytes(fileName);
}

// Bytes from the server for standard output: exact for a file or pipe; for a terminal with their
// control characters escaped.
QByteArray ForOutput(QByteArray bytes, bool terminal)
{
    if (!terminal) return bytes;
    const TLoadedText text = DecodeText(std::exchange(bytes, QByteArray()));
    return EncodeText(TerminalSafeText(text.Text), text.Latin1);
}

// Printed responses go out in pieces of whole lines of about this size.
constexpr qsizetype KPrintPiece = 1024 * 1024;

// Writes the reply as the window's response editor shows it, encoded back the way the editor
// saves it; on bytes and piece by piece, so printing costs no copy of the whole reply. For a
// terminal its control characters are escaped.
bool PrintResponse(QIODevice* out, QByteArrayView body, bool terminal)
{
    const qsizetype nul = body.indexOf('\0');
    if (nul >= 0) body = body.first(nul);
    // Removing lines of bytes up to 0x20 and changing breaks leaves the bytes valid UTF-8 or not,
    // as the whole decides for the editor.
    const bool latin1 = terminal && !body.isValidUtf8();
    while (!body.isEmpty()) {
        // Cut after an LF: no CR LF pair and no UTF-8 sequence is ever split.
        qsizetype cut = body.size();
        if (cut > KPrintPiece) {
            const qsizetype lf = body.sliced(KPrintPiece - 1).indexOf('\n');
            if (lf >= 0) cut = KPrintPiece + lf;
        }
        QByteArray shown = StripBlankLineBytes(body.first(cut));
        body = body.sliced(cut);
        if (terminal) {
            const QString text =
                latin1 ? EightBitText(shown) : DecodeText(std::exchange(shown, QByteArray())).Text;
            shown = EncodeText(TerminalSafeText(text), latin1);
        }
        if (!WriteAll(out, shown)) return false;
    }
    return true;
}

// The progress line of a post that runs long, drawn over itself with \r on a terminal.
class TProgressLine {
public:
    TProgressLine(QIODevice* err, int slot) : FErr(err), FSlot(slot) {}
    ~TProgressLine() { Clear(); }

    void Draw(qint64 bytes, qint64 elapsedMs)
    {
        const double rate = elapsedMs > 0 ? double(bytes) * 1000.0 / double(elapsedMs) : 0.0;
        QString line = QStringLiteral("slot %1: %2 received, %3/s")
                           .arg(FSlot)
                           .arg(SizeText(double(bytes)), SizeText(rate));
        const qsizetype width = line.size();
        if (width < FWidth) line += QString(FWidth - width, u' ');
        WriteText(FErr, u'\r' + line);
        FWidth = std::max(FWidth, width);
    }
    void Clear()
    {
        if (FWidth == 0) return;
        WriteText(FErr, u'\r' + QString(FWidth, u' ') + u'\r');
        FWidth = 0;
    }

private:
    QIODevice* FErr;
    int FSlot;
    qsizetype FWidth = 0;
};

struct TSlotResult {
    bool Success = false;
    QString Target;   // empty when the slot's URL could not be read
    QString Outcome;  // the status line on success, else the error text
    qint64 BodyBytes = 0;
    qint64 ElapsedMs = 0;
    QByteArray ErrorBody;  // a failed post's reply body as the window would show it, when wanted
    QByteArray Diff;       // --check: from the saved response to the reply; empty when they match
};

// One post, exactly as the window's "Post" makes it, but from the slot's files as they stand.
TSlotResult PostSlot(int slot, const TWynPostOptions& options, const TConnectionOptions& connection,
                     const TWynPostIo& io)
{
    TSlotResult result;
    QElapsedTimer clock;
    clock.start();
    const TSlotFiles files = FilesOf(options.Dir, slot);
    const auto fail = [&](const QString& text, qint64 bytes = 0) {
        result.Success = false;
        result.Outcome = text;
        result.BodyBytes = bytes;
        result.ElapsedMs = clock.elapsed();
        return result;
    };

    // Everything the slot needs is read before anything is sent.
    QByteArray body;
    QByteArray saved;  // --check: the expected reply
    bool urlLatin1 = false;
    THeaderCheck headers;
    try {
        const QString url = ReadSlotUrl(files.Url, &urlLatin1);
        result.Target = options.BaseGiven ? SubstituteHost(url, options.Base) : url;
        body = ReadSlotBytes(files.Request);
        // The slot's own header lines, checked as the window checks them: one that cannot be sent
        // fails the slot before anything goes out.
        if (RegularFileExists(files.Headers)) {
            const TLoadedText text = LoadTextFile(files.Headers);
            headers = CheckRequestHeaders(text.Text, text.Latin1, result.Target);
            if (!headers.Ok()) return fail(headers.Error);
        }
        if (options.Check) saved = ReadSlotBytes(files.Response);
    } catch (const Exception& e) {
        return fail(e.Message());
    } catch (const std::bad_alloc&) {
        return fail(QStringLiteral("Not enough memory to read the slot's files."));
    }

    // The body goes into the response file's temporary file as it arrives; a failed post drops
    // that with the sink, leaving the earlier file whole. --check never writes the file.
    std::optional<TResponseSink> sink;
    if (!options.Check) sink.emplace(files.Response);
    std::optional<THttpOutcome> outcome;
    {
        THttpClient client;
        client.SetBodySink(sink ? &*sink : nullptr);
        client.SetHoldBody(NeedsBody(options));
        client.SetKeepFailureBody(NeedsBody(options));
        client.SetExchangeTimeout(options.TimeoutMs);
        client.SetExtraHeaders(headers.Lines);
        client.SetConnectionOptions(connection);
        QEventLoop loop;
        QObject::connect(&client, &THttpClient::Finished, &loop, [&](const THttpOutcome& o) {
            outcome = o;
            loop.quit();
        });
        qint64 received = 0;
        QObject::connect(&client, &THttpClient::Progress, &loop, [&](qint64 bytes) { received = bytes; });
        std::optional<TProgressLine> progress;
        QTimer tick;
        if (io.ErrIsTerminal && !options.Quiet) {
            progress.emplace(io.Err, slot);
            QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
                if (clock.elapsed() >= KProgressDelayMs) progress->Draw(received, clock.elapsed());
            });
            tick.start(KProgressTickMs);
        }
        client.Post(result.Target, std::exchange(body, QByteArray()), urlLatin1);
        loop.exec();
    }
    if (!outcome) return fail(QString());
    if (!outcome->Success) {
        // A post cut off by --timeout tells how far it got.
        if (outcome->Failure == THttpFailure::Timeout) return fail(outcome->ErrorText, outcome->Received);
        fail(outcome->ErrorText + PinHint(*outcome), outcome->Body.size());
        try {
            if (!outcome->Body.isEmpty()) result.ErrorBody = StripBlankLineBytes(outcome->Body);
        } catch (const std::bad_alloc&) {
            result.Outcome += QStringLiteral(" (not enough memory to keep its body)");
        }
        return result;
    }
    if (options.Check) {
        // The saved response is the expectation: compared, never overwritten.
        try {
            result.Diff =
                CheckReply(outcome->Body, std::exchange(saved, QByteArray()), options.Ignore,
                           files.Response.toUtf8(), QStringLiteral("reply to slot %1").arg(slot).toUtf8());
        } catch (const std::bad_alloc&) {
            return fail(QStringLiteral("Not enough memory to compare the reply with ") + files.Response);
        }
        result.Success = true;
        result.Outcome = outcome->StatusLine;
        result.BodyBytes = outcome->Body.size();
        result.ElapsedMs = clock.elapsed();
        return result;
    }

    // A reply that cannot be kept in its file is still printed: the post is not lost, only failed.
    QString writeError;
    try {
        sink->Commit();
    } catch (const Exception& e) {
        writeError = e.Message();
    }
    result.Success = true;
    result.Outcome = outcome->StatusLine;
    result.BodyBytes = outcome->BodySize;
    if (options.Print) {
        try {
            if (!PrintResponse(io.Out, outcome->Body, io.OutIsTerminal))
                return fail(QStringLiteral("Cannot write to standard output"));
        } catch (const std::bad_alloc&) {
            // The response file is whole, unless its write failed; only the copy for standard
            // output did not fit.
            if (!writeError.isEmpty()) return fail(writeError);
            return fail(QStringLiteral("Not enough memory to print the response; it is whole in ") +
                        files.Response);
        }
    }
    if (!writeError.isEmpty()) return fail(writeError);
    result.ElapsedMs = clock.elapsed();
    return result;
}

// A slot's entry in the --junit report.
TJUnitCase ReportCase(int slot, const TSlotResult& r, const QString& responseFile)
{
    TJUnitCase c;
    c.Name = QStringLiteral("slot ") + QString::number(slot);
    if (!r.Target.isEmpty()) c.Name += u' ' + MaskUrlPassword(r.Target);
    c.ElapsedMs = r.ElapsedMs;
    if (!r.Success) {
        c.Outcome = TJUnitOutcome::Error;
        c.Message = OneLine(r.Outcome);
        // Each part decoded by the text-file rule on its own, as it came.
        c.Details = r.Outcome;
        if (!r.ErrorBody.isEmpty()) c.Details += QStringLiteral("\n\n") + DecodeText(r.ErrorBody).Text;
    } else if (!r.Diff.isEmpty()) {
        c.Outcome = TJUnitOutcome::Failure;
        c.Message = QStringLiteral("The reply differs from ") + responseFile;
        c.Details = DecodeText(r.Diff).Text;
    }
    return c;
}

void ReportUsageError(const TWynPostIo& io, const QString& error)
{
    WriteText(io.Err, QStringLiteral("wynpost: ") + error + u'\n' + KUsageLine +
                          QStringLiteral("\nTry 'wynpost --help' for more.\n"));
}

}  // namespace

QString TerminalSafeText(const QString& text)
{
    QString safe;
    safe.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool lineBreak = c == u'\n' || (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n');
        const bool control = (c < 0x20 && c != u'\t' && !lineBreak) || (c >= 0x7F && c <= 0x9F);
        if (!control) {
            safe += QChar(c);
            continue;
        }
        safe += QStringLiteral("\\x") + QStringLiteral("%1").arg(uint(c), 2, 16, QLatin1Char('0')).toUpper();
    }
    return safe;
}

bool ParseWynPostArgs(const QStringList& args, TWynPostOptions* options, QString* error)
{
    *options = TWynPostOptions();
    // --help and --version win over anything else on the line, so a wrong command still gets them.
    for (const QString& arg : args) {
        if (arg == QLatin1String("--")) break;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            options->Help = true;
            return true;
        }
        if (arg == QLatin1String("--version")) {
            options->Version = true;
            return true;
        }
    }
    bool optionsEnd = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (!optionsEnd && arg.startsWith(u'-') && arg.size() > 1 && !arg.at(1).isDigit()) {
            if (arg == QLatin1String("--")) {
                optionsEnd = true;
                continue;
            }
            if (arg == QLatin1String("--print")) {
                options->Print = true;
                continue;
            }
            if (arg == QLatin1String("--quiet")) {
                options->Quiet = true;
                continue;
            }
            if (arg == QLatin1String("--check")) {
                options->Check = true;
                continue;
            }
            bool matched = false;
            QString value;
            if (!TakeValue(args, &i, QStringLiteral("--ignore"), &value, &matched)) {
                *error = QStringLiteral("--ignore needs a pattern");
                return false;
            }
            if (matched) {
                QRegularExpression pattern(value);
                if (!pattern.isValid()) {
                    *error = QStringLiteral("--ignore: not a valid pattern: \"%1\" (%2 at character %3)")
                                 .arg(value, pattern.errorString())
                                 .arg(pattern.patternErrorOffset() + 1);
                    return false;
                }
                options->Ignore << pattern;
                continue;
            }
            if (!TakeValue(args, &i, QStringLiteral("--junit"), &options->JUnit, &matched) ||
                (matched && options->JUnit.isEmpty())) {
                *error = QStringLiteral("--junit needs a file");
                return false;
            }
            if (matched) continue;
            if (!TakeValue(args, &i, QStringLiteral("--timeout"), &value, &matched)) {
                *error = QStringLiteral("--timeout needs a number of seconds");
                return false;
            }
            if (matched) {
                if (!ParseSeconds(value, &options->TimeoutMs)) {
                    *error = QStringLiteral("--timeout needs a number of seconds above 0 and up to 2147483, "
                                            "not \"%1\"")
                                 .arg(value);
                    return false;
                }
                continue;
            }
            if (arg == QLatin1String("--no-settings")) {
                options->NoSettings = true;
                continue;
            }
            if (!TakeValue(args, &i, QStringLiteral("--ca-file"), &value, &matched) ||
                (matched && value.isEmpty())) {
                *error = QStringLiteral("--ca-file needs a file");
                return false;
            }
            if (matched) {
                if (!options->CaFiles.contains(value)) options->CaFiles << value;
                continue;
            }
            if (!TakeValue(args, &i, QStringLiteral("--pin"), &value, &matched)) {
                *error = QStringLiteral("--pin needs HOST:PORT=SHA256");
                return false;
            }
            if (matched) {
                TTlsPin pin;
                if (!ParsePin(value, &pin, error)) return false;
                options->Pins.push_back(pin);
                continue;
            }
            if (!TakeValue(args, &i, QStringLiteral("--client-cert"), &value, &matched)) {
                *error = QStringLiteral("--client-cert needs HOST:PORT=CERT[,KEY]");
                return false;
            }
            if (matched) {
                TClientCertificate certificate;
                if (!ParseClientCertificate(value, &certificate, error)) return false;
                options->ClientCertificates.push_back(certificate);
                continue;
            }
            if (!TakeValue(args, &i, QStringLiteral("--passphrase-env"), &value, &matched)) {
                *error = QStringLiteral("--passphrase-env needs the name of an environment variable");
                return false;
            }
            if (matched) {
                if (!ParseVariableName(value, QStringLiteral("--passphrase-env"), &options->PassphraseEnv,
                                       error))
                    return false;
                continue;
            }
            if (!TakeValue(args, &i, QStringLiteral("--proxy-password-env"), &value, &matched)) {
                *error = QStringLiteral("--proxy-password-env needs the name of an environment variable");
                return false;
            }
            if (matched) {
                if (!ParseVariableName(value, QStringLiteral("--proxy-password-env"),
                                       &options->ProxyPasswordEnv, error))
                    return false;
                continue;
            }
            if (!TakeValue(args, &i, QStringLiteral("--proxy"), &value, &matched)) {
                *error = QStringLiteral("--proxy needs URL, env or none");
                return false;
            }
            if (matched) {
                if (!ParseProxy(value, &options->Proxy, error)) return false;
                options->ProxyGiven = true;
                continue;
            }
            if (!TakeValue(args, &i, QStringLiteral("--no-proxy"), &options->NoProxy, &matched)) {
                *error = QStringLiteral("--no-proxy needs a list of hosts");
                return false;
            }
            if (matched) {
                options->NoProxyGiven = true;
                continue;
            }
            if (!TakeValue(args, &i, QStringLiteral("--dir"), &options->Dir, &matched)) {
                *error = QStringLiteral("--dir needs a folder");
                return false;
            }
            if (matched) {
                if (options->Dir.isEmpty()) {
                    *error = QStringLiteral("--dir needs a folder");
                    return false;
                }
                continue;
            }
            if (!TakeValue(args, &i, QStringLiteral("--base"), &options->Base, &matched)) {
                *error = QStringLiteral("--base needs a URL");
                return false;
            }
            if (matched) {
                options->BaseGiven = true;
                continue;
            }
            *error = QStringLiteral("unknown option ") + MaskUrlPassword(arg);
            return false;
        }
        int slot = 0;
        if (!ParseSlot(arg, &slot)) {
            *error = QStringLiteral("not a slot: \"%1\" (slots are %2 to %3)")
                         .arg(MaskUrlPassword(arg))
                         .arg(KMinSlot)
                         .arg(KMaxSlot);
            return false;
        }
        options->Slots << slot;
    }
    if (options->Slots.isEmpty()) {
        *error = QStringLiteral("no slot given");
        return false;
    }
    if (!options->Ignore.isEmpty() && !options->Check) {
        *error = QStringLiteral("--ignore needs --check");
        return false;
    }
    if (options->Print && options->Check) {
        *error = QStringLiteral("--print and --check do not go together: --check writes its diffs there");
        return false;
    }
    return true;
}

QString WynPostHelp()
{
    return KUsageLine + QStringLiteral(R"(

Posts each request slot (0 to 10) as the window's "Post" would, with the slot's files as they
stand: the target is the first line of HTTPXML_NN_URL.txt (http://127.0.0.1 when that file is
missing), the body is the bytes of HTTPXML_NN_Request.xml (none when that file is missing), and
the body of a successful reply is written unchanged to HTTPXML_NN_Response.xml. A failed post
leaves the response file as it was. A URL or request file that is there but cannot be read (no
permission; a folder, FIFO, socket or device) fails its slot with "Cannot open file NAME" and
nothing is sent. Slots are posted one after another in the order given; a failed post does not
stop the others.

Request headers: when the slot has a file HTTPXML_NN_Headers.txt (the window's "Request
headers..." writes it), each of its lines, "Name: value", is sent with the post as the window
sends it: Connection, Accept, Accept-Encoding, User-Agent and Authorization lines replace those
fixed headers in their place, every other line (Content-Type, SOAPAction, ...) follows the fixed
ones; blank lines are left out. An Authorization or Cookie line goes only to the URL's own host
and port, never to another one a redirect leads to. A line that is no header, or that names Host,
Content-Length, Transfer-Encoding or (with a user name in the URL) Authorization, fails the slot
with a text naming the line, and nothing is sent.

HTTPS and proxies: an https:// target is posted over TLS 1.2 or 1.3, its certificate verified
against the system's trust store and the URL's host. The connection settings the window keeps
(its URL field's "Connection settings...") apply here too: trusted CA files, pinned server
certificates, client certificates per host and port, and the proxy; the options below add to
them for one run or take their place, and --no-settings leaves them out. A TLS or proxy failure
says what went wrong and what to do. When the server's certificate is not trusted, the summary
also gives its SHA-256 fingerprint and the --pin option that trusts it: compare the fingerprint
with the one the server's administrator gives you before you use it.

Options:
  --dir DIR    read and write the slot files in DIR instead of the current directory
  --base URL   replace the scheme and host of every http:// target with URL, as the window's
               "On Post, substitute Host with" does; URL should end with "/"
  --print      write each response to standard output as the window shows it: line breaks
               made CR LF, whitespace-only lines removed; the body of a failed post too (a
               SOAP fault with status 500, say), after the summary line that says it failed; a
               reply whose file cannot be written is still printed, and its slot counts as
               failed
  --quiet      no summary lines: standard error stays empty when every post succeeds and holds
               only the error text of each failed post, each followed by a newline
  --check      compare each reply with the slot's saved HTTPXML_NN_Response.xml instead of
               writing it; both are taken as the window shows them (the text up to a zero byte,
               whitespace-only lines removed) and compared line by line, byte for byte; a
               missing file counts as empty. Each differing slot gets a unified diff on
               standard output, from the saved response (---) to the reply (+++), with three
               lines of context. Up to 1000 changed lines are told apart line by line; beyond
               that (or beyond 50 million line comparisons) the differing part is shown as one
               block removed and one added. Not with --print.
  --ignore REGEX  with --check: leave out the lines, on both sides, in which REGEX (a Perl-style
               regular expression) matches anywhere, such as time stamps and ids; may be
               given more than once. Hunk line numbers count the lines that are left.
  --junit FILE write a JUnit XML report of the slots posted to FILE (relative to the current
               directory, not to --dir): one test case per slot named "slot N URL", its time,
               an <error> with the error text for a post that failed, a <failure> with the
               diff for a reply that differs. A case's text is cut at 1 MiB with a last line
               saying how many lines and bytes were left out. Characters XML cannot hold are
               written as \x1B and the like. A FILE that cannot be written ends the run before
               anything is posted.
  --timeout SECONDS  bound each post, its connect and all of its exchange after it, redirects
               included (decimals allowed, such as 2.5); past it the post fails with the text
               "Timed out after SECONDS s; BYTES bytes received.", its response file keeps what
               it held, and the next slot is posted. Without it a post waits as long as the
               server keeps the connection open.
  --ca-file FILE  trust the certificate authorities in the PEM file FILE besides the system's;
               may be given more than once
  --pin HOST:PORT=SHA256  trust the server certificate with that SHA-256 fingerprint (64 hex
               digits, colons between pairs allowed) for HOST and PORT, although nothing vouches
               for it (a dev server's self-signed certificate); an IPv6 address goes in
               brackets, as [::1]:8443; may be given more than once
  --client-cert HOST:PORT=CERT[,KEY]  show the client certificate in the file CERT to HOST and
               PORT: a PEM certificate with its key in the file KEY or in CERT itself, or a
               PKCS#12 bundle; in place of a stored one for that host and port; may be given
               more than once
  --passphrase-env NAME  the passphrase of a protected client key is the value of the
               environment variable NAME, as CI secrets come; it is never given on the command
               line, and NAME must be set
  --proxy URL|env|none  for this run, go through the proxy at URL ([http://][user@]host[:port]),
               through the environment's (http_proxy; https_proxy or HTTPS_PROXY; no_proxy or
               NO_PROXY, as curl reads them), or straight to each server; a password in URL is
               refused, since every user of the computer sees the command line
  --no-proxy LIST  with a proxy URL, the hosts reached directly, separated by commas or blanks
               (localhost, .example.com, 10.0.0.1; * for all); in place of the stored list
  --proxy-password-env NAME  the password for the user a proxy URL names is the value of the
               environment variable NAME, which must be set
  --no-settings  leave the stored connection settings out: only the options above apply
  -h, --help   show this text and exit
  --version    show the version and exit

Standard error gets one summary line per slot:
  slot N URL: ok, BYTES bytes, MS ms: STATUS LINE
  slot N URL: failed, BYTES bytes, MS ms: ERROR TEXT
With --check, "matches" or "differs" stands in place of "ok". BYTES is the reply body's size; for
a failed post, that of the failed reply's body when --print, --check or --junit keep it (else 0),
or the bytes received when --timeout cut the post off. Passwords in URLs are shown as ***. On a terminal, a
post that takes longer than a second shows the bytes received and the rate until it ends.
Control characters (other than tab) in text from the server or the slot files are shown as \x1B
and the like in summary lines, and in --quiet texts, --print output and diffs when they go to a
terminal; to a file or pipe those stay exact.

Exit status: 0 when every post succeeded (and with --check every reply matched), 1 when any
failed or differed or the report could not be written, 2 for a usage error (an environment
variable named by --passphrase-env or --proxy-password-env that is not set included).
)");
}

int RunWynPost(const QStringList& args, const TWynPostIo& io)
{
    TWynPostOptions options;
    QString error;
    if (!ParseWynPostArgs(args, &options, &error)) {
        ReportUsageError(io, error);
        return KWynPostUsage;
    }
    if (options.Help) {
        WriteText(io.Out, WynPostHelp());
        return KWynPostOk;
    }
    if (options.Version) {
        WriteText(io.Out, QStringLiteral("wynpost %1\n").arg(QLatin1String(KWynVersion)));
        return KWynPostOk;
    }
    if (!options.Dir.isEmpty() && !QFileInfo(options.Dir).isDir()) {
        const bool exists = QFileInfo::exists(options.Dir);
        ReportUsageError(io, QLatin1String(exists ? "not a folder: " : "no such folder: ") + options.Dir);
        return KWynPostUsage;
    }
    // Found out before the posts, not after a long replay.
    if (!options.JUnit.isEmpty()) {
        const QFileInfo report(options.JUnit);
        if (!QFileInfo(report.absolutePath()).isDir()) {
            ReportUsageError(io, QStringLiteral("no such folder for the --junit report: ") + report.path());
            return KWynPostUsage;
        }
        if (report.isDir()) {
            ReportUsageError(io, QStringLiteral("the --junit report is a folder: ") + options.JUnit);
            return KWynPostUsage;
        }
    }
    // The report's save is opened before the first post, so a folder that will not take it ends the
    // run before anything is sent; its content follows at the end.
    std::optional<TFileSave> reportSave;
    if (!options.JUnit.isEmpty()) {
        reportSave.emplace(options.JUnit);
        if (!reportSave->Open()) {
            WriteText(io.Err, QStringLiteral("wynpost: ") + reportSave->ErrorText() +
                                  QStringLiteral("; nothing was posted\n"));
            return KWynPostFailed;
        }
    }

    // Secrets come from the environment, as CI gives them, never from the command line.
    const std::pair<QString, QString> variables[] = {
        {QStringLiteral("--passphrase-env"), options.PassphraseEnv},
        {QStringLiteral("--proxy-password-env"), options.ProxyPasswordEnv}};
    for (const auto& [option, name] : variables)
        if (!name.isEmpty() && !qEnvironmentVariableIsSet(name.toLocal8Bit().constData())) {
            ReportUsageError(
                io, QStringLiteral("the environment variable %1 that %2 names is not set").arg(name, option));
            return KWynPostUsage;
        }
    TConnectionOptions connection;
    if (!options.NoSettings) {
        // The window's settings; what they left out is told, and a store that cannot be read
        // stops no post.
        const TStoredConnection stored = LoadConnectionSettings();
        connection = stored.Options;
        if (!options.Quiet)
            for (const QString& note : stored.Notes)
                WriteText(io.Err, QStringLiteral("wynpost: ") + note + u'\n');
    }
    for (const QString& file : options.CaFiles)
        if (!connection.CaFiles.contains(file)) connection.CaFiles << file;
    for (const TTlsPin& pin : options.Pins) AddPin(&connection, pin);
    for (const TClientCertificate& certificate : options.ClientCertificates)
        SetClientCertificate(&connection, certificate);
    if (options.ProxyGiven) connection.Proxy = options.Proxy;
    if (options.NoProxyGiven) {
        if (connection.Proxy.Mode != TProxyOptions::TMode::Custom) {
            ReportUsageError(
                io, QStringLiteral("--no-proxy goes with a proxy URL, given with --proxy URL or kept in "
                                   "the connection settings (the environment's proxy takes no_proxy)"));
            return KWynPostUsage;
        }
        connection.Proxy.NoProxy = options.NoProxy.trimmed();
    }
    if (!options.PassphraseEnv.isEmpty())
        connection.Passphrase = [name = options.PassphraseEnv.toLocal8Bit()](const QString&, quint16,
                                                                             const QString&) {
            return qgetenv(name.constData());
        };
    if (!options.ProxyPasswordEnv.isEmpty())
        connection.ProxyPassword = [name = options.ProxyPasswordEnv.toLocal8Bit()](
                                       const QString&, const QString&) { return qgetenv(name.constData()); };

    int status = KWynPostOk;
    QList<TJUnitCase> report;
    for (int slot : options.Slots) {
        const TSlotResult r = PostSlot(slot, options, connection, io);
        if (!r.Success || !r.Diff.isEmpty()) status = KWynPostFailed;
        if (!options.JUnit.isEmpty()) report << ReportCase(slot, r, FilesOf(options.Dir, slot).Response);
        if (options.Quiet) {
            // Exact for a script that reads it; harmless on a terminal.
            if (!r.Success)
                WriteText(io.Err, (io.ErrIsTerminal ? TerminalSafeText(r.Outcome) : r.Outcome) + u'\n');
        } else {
            const QString state = !r.Success         ? QStringLiteral("failed")
                                  : !options.Check   ? QStringLiteral("ok")
                                  : r.Diff.isEmpty() ? QStringLiteral("matches")
                                                     : QStringLiteral("differs");
            QString line = QStringLiteral("slot ") + QString::number(slot);
            if (!r.Target.isEmpty()) line += u' ' + MaskUrlPassword(r.Target);
            line += QStringLiteral(": %1, %2 bytes, %3 ms: ").arg(state).arg(r.BodyBytes).arg(r.ElapsedMs);
            // A summary line is for reading, wherever it goes: escaped always.
            WriteText(io.Err, TerminalSafeText(line + OneLine(r.Outcome)) + u'\n');
        }
        // After the summary that says what they are: a check's diff, a failed post's body.
        const QByteArray& after = !r.Diff.isEmpty() ? r.Diff : options.Print ? r.ErrorBody : QByteArray();
        if (!WriteAll(io.Out, ForOutput(after, io.OutIsTerminal))) {
            WriteText(io.Err, QStringLiteral("wynpost: cannot write to standard output\n"));
            status = KWynPostFailed;
        }
    }
    if (!options.JUnit.isEmpty()) {
        try {
            reportSave->Commit(JUnitReportXml(QStringLiteral("wynpost"), report));
        } catch (const Exception& e) {
            WriteText(io.Err, QStringLiteral("wynpost: ") + e.Message() + u'\n');
            status = KWynPostFailed;
        }
    }
    return status;
}
