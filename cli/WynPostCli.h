#pragma once
// wynpost, the window's command-line companion: posts saved request slots as they stand on disk,
// through the same HTTP client as the window's "Post", for scripted replays.
#include "net/ConnectionOptions.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

class QIODevice;

// Exit statuses.
constexpr int KWynPostOk = 0;      // every post succeeded (and with --check, every reply matched)
constexpr int KWynPostFailed = 1;  // at least one post failed or differed; the others were still posted
constexpr int KWynPostUsage = 2;   // bad arguments; nothing was posted

struct TWynPostOptions {
    QString Dir;             // folder of the slot files; empty: the current working directory
    bool BaseGiven = false;  // substitute the host, as the window's check box does
    QString Base;
    bool Print = false;
    bool Quiet = false;
    bool Help = false;
    bool Version = false;
    bool Check = false;                // compare each reply with the saved response, write nothing
    QList<QRegularExpression> Ignore;  // lines left out of the comparison
    QString JUnit;                     // the report's file; empty: none
    int TimeoutMs = 0;                 // bound on each post; 0: none
    QList<int> Slots;                  // in the order given; a slot named twice is posted twice
    // Connection options for this run, beside (or, with NoSettings, instead of) the stored ones.
    QStringList CaFiles;
    std::vector<TTlsPin> Pins;
    std::vector<TClientCertificate> ClientCertificates;  // each in place of a stored one for its endpoint
    QString PassphraseEnv;                               // the variable holding a client key's passphrase
    bool ProxyGiven = false;                             // in place of the stored proxy
    TProxyOptions Proxy;
    bool NoProxyGiven = false;
    QString NoProxy;
    QString ProxyPasswordEnv;  // the variable holding the proxy's password
    bool NoSettings = false;   // the stored connection settings are not read
};

// Where the program's output goes, and what it needs to know of its surroundings.
struct TWynPostIo {
    QIODevice* Out = nullptr;    // --print's responses, --check's diffs
    QIODevice* Err = nullptr;    // summaries, progress, errors
    bool ErrIsTerminal = false;  // progress lines are drawn only on a terminal
    bool OutIsTerminal = false;  // --print escapes control characters only on a terminal
};

// Text from a server or a slot file made harmless for a terminal: control characters (C0 other
// than tab, LF and a CR before LF; DEL; C1) shown as "\x1B" and the like, everything else kept.
QString TerminalSafeText(const QString& text);

// Parses the arguments after the program's name. False with *error set on a usage error.
bool ParseWynPostArgs(const QStringList& args, TWynPostOptions* options, QString* error);
QString WynPostHelp();

// Runs the program on the arguments after its name and returns its exit status. Needs a Qt
// application object; the posts run on a local event loop of the calling thread.
int RunWynPost(const QStringList& args, const TWynPostIo& io);
