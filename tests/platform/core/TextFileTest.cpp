#include "platform/core/CodePage.h"
#include "platform/core/Exception.h"
#include "platform/core/TextFile.h"
#include "tests/support/core/TestEnv.h"
#include "tests/support/core/TextCases.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include "tests/support/core/InChild.h"

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

struct NormalizeCase {
    QByteArray in;
    QByteArray out;
};

TEST(TextFile, NormalizesLineBreaksAndCutsAtZeroByte)
{
    const NormalizeCase cases[] = {
        {"a\nb\n", "a\r\nb\r\n"},     {"a\rb", "a\r\nb"},
        {"a\r\nb", "a\r\nb"},         {"a\n\rb", "a\r\n\r\nb"},
        {"\r\r\n\n", "\r\n\r\n\r\n"}, {QByteArray("ab\0cd\nef", 8), "ab"},
        {QByteArray("\0x", 2), ""},   {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(NormalizeTextBytes(c.in), c.out) << c.in.toHex().constData();
}

TEST(TextFile, Latin1BytesSurviveLoadAndSaveUnchanged)
{
    TestEnv env;
    const QByteArray bytes("caf\xe9 \xff\r\nna\xefve");
    TestEnv::WriteFile(env.Path("t.txt"), bytes);
    const TLoadedText loaded = LoadTextFile(env.Path("t.txt"));
    EXPECT_TRUE(loaded.Latin1);
    SaveTextFile(env.Path("u.txt"), loaded.Text, loaded.Latin1);
    EXPECT_EQ(TestEnv::ReadFile(env.Path("u.txt")), bytes);
}

TEST(TextFile, Utf8IsDecodedAndWrittenBackAsUtf8)
{
    TestEnv env;
    const QByteArray bytes = QStringLiteral("gr\u00fc\u00dfe \u20ac").toUtf8();
    TestEnv::WriteFile(env.Path("t.txt"), bytes);
    const TLoadedText loaded = LoadTextFile(env.Path("t.txt"));
    EXPECT_FALSE(loaded.Latin1);
    EXPECT_EQ(loaded.Text, QStringLiteral("gr\u00fc\u00dfe \u20ac"));
    SaveTextFile(env.Path("t.txt"), loaded.Text, loaded.Latin1);
    EXPECT_EQ(TestEnv::ReadFile(env.Path("t.txt")), bytes);
}

// Latin-1 has no euro sign; Windows' code page may have one (TextFileWindowsTest).
#ifndef Q_OS_WIN
TEST(TextFile, TypedCharactersBeyondOneByteKeepTheOtherBytesOfALatin1File)
{
    EXPECT_EQ(EncodeText(QStringLiteral("\u00e9\u20ac"), true), QByteArray("\xe9\xe2\x82\xac"));
}
#endif

TEST(TextFile, FailuresNameTheFile)
{
    TestEnv env;
    try {
        LoadTextFile(QStringLiteral("missing.txt"));
        FAIL() << "no error";
    } catch (const EFileError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot open file missing.txt"));
    }
    QDir().mkdir(QStringLiteral("adir"));
    try {
        SaveTextFile(QStringLiteral("adir"), QStringLiteral("x"), false);
        FAIL() << "no error";
    } catch (const EFileError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot create file adir"));
    }
}

TEST(TextFile, FirstLineEndsAtAnyBreakAndIsCutAt4096)
{
    EXPECT_EQ(FirstLine(QStringLiteral("a\r\nb")), QStringLiteral("a"));
    EXPECT_EQ(FirstLine(QStringLiteral("a\nb")), QStringLiteral("a"));
    EXPECT_EQ(FirstLine(QStringLiteral("a\rb")), QStringLiteral("a"));
    EXPECT_EQ(FirstLine(QString(5000, u'x')).size(), 4096);
    EXPECT_EQ(FirstLine(QString()), QString());
}

// ---- what counts as a file --------------------------------------------------------------------

QString ErrorOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const EFileError& e) {
        return e.Message();
    }
    return QString();
}

#ifdef Q_OS_WIN
// What is at the path: a folder, a file or nothing.
unsigned KindOf(const QString& path)
{
    const QFileInfo info(path);
    return info.isDir() ? 1 : info.isFile() ? 2 : 0;
}
#else
QByteArray Local(const QString& path)
{
    return QFile::encodeName(path);
}

struct stat StatOf(const QString& path)
{
    struct stat st {};
    ::lstat(Local(path).constData(), &st);
    return st;
}

// What is at the path: its file type.
unsigned KindOf(const QString& path)
{
    return StatOf(path).st_mode & S_IFMT;
}

// POSIX: FIFOs, sockets, devices and symbolic links in the file system.
bool MakeFifo(const QString& path)
{
    return ::mkfifo(Local(path).constData(), 0666) == 0;
}

bool MakeLink(const QString& target, const QString& path)
{
    return ::symlink(Local(target).constData(), Local(path).constData()) == 0;
}

// A listening socket's file, left behind when the socket closes.
bool MakeSocket(const QString& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray local = Local(path);
    if (local.size() >= qsizetype(sizeof address.sun_path)) return false;
    std::copy(local.begin(), local.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// Device nodes can be made only with the privilege for it (root, as CI runs).
bool CanMakeDevices()
{
    const QString probe = QStringLiteral("device-probe");
    const bool made = ::mknod(Local(probe).constData(), S_IFCHR | 0666, makedev(1, 5)) == 0;
    QFile::remove(probe);
    return made;
}

bool MakeZeroDevice(const QString& path)
{
    return ::mknod(Local(path).constData(), S_IFCHR | 0666, makedev(1, 5)) == 0;
}
#endif

struct TNotAFile {
    const char* Name;
    std::function<bool(const QString& path)> Make;
};

TEST(TextFile, OnlyRegularFilesCountAndNothingWaitsOnTheOthers)
{
    const TNotAFile cases[] = {
        {"folder", [](const QString& p) { return QDir().mkdir(p); }},
#ifndef Q_OS_WIN
        {"fifo", [](const QString& p) { return ::mkfifo(Local(p).constData(), 0666) == 0; }},
        {"link to a fifo",
         [](const QString& p) { return MakeFifo(p + ".fifo") && MakeLink(p + ".fifo", p); }},
        {"socket", [](const QString& p) { return MakeSocket(p); }},
        {"link to a socket",
         [](const QString& p) { return MakeSocket(p + ".sock") && MakeLink(p + ".sock", p); }},
        {"link to a folder",
         [](const QString& p) { return QDir().mkdir(p + ".d") && MakeLink(p + ".d", p); }},
        // A device of the test's own: the node of the zero device, made in the folder.
        {"device", [](const QString& p) { return MakeZeroDevice(p); }},
        {"link to a device",
         [](const QString& p) { return MakeZeroDevice(p + ".dev") && MakeLink(p + ".dev", p); }},
        {"dangling link", [](const QString& p) { return MakeLink(QStringLiteral("nowhere"), p); }},
#endif
    };
    for (const TNotAFile& c : cases) {
        TestEnv env;
        const QString name = QStringLiteral("HTTPXML_01_URL.txt");
#ifndef Q_OS_WIN
        if (QByteArrayView(c.Name).contains("device") && !CanMakeDevices()) continue;
#endif
        ASSERT_TRUE(c.Make(name)) << c.Name;
        const unsigned kind = KindOf(name);
        const auto entries = [] {
            return QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        };
        const QStringList made = entries();
        EXPECT_FALSE(RegularFileExists(name)) << c.Name;
        const QString cannotOpen = QStringLiteral("Cannot open file ") + name;
        EXPECT_EQ(ErrorOf([&] { ReadFileBytes(name); }), cannotOpen) << c.Name;
        EXPECT_EQ(ErrorOf([&] { LoadTextFile(name); }), cannotOpen) << c.Name;
        EXPECT_EQ(ErrorOf([&] { LoadFirstLine(name); }), cannotOpen) << c.Name;
        if (std::string(c.Name) == "dangling link") continue;  // a write creates its target
        EXPECT_EQ(ErrorOf([&] { WriteFileBytes(name, "x"); }), QStringLiteral("Cannot create file ") + name)
            << c.Name;
        // The path is what it was, and nothing else was left in the folder.
        EXPECT_EQ(KindOf(name), kind) << c.Name;
        EXPECT_EQ(entries(), made) << c.Name;
    }
    TestEnv env;
    TestEnv::WriteFile(QStringLiteral("plain"), "p");
    EXPECT_TRUE(RegularFileExists(QStringLiteral("plain")));
#ifndef Q_OS_WIN
    ASSERT_EQ(::symlink("plain", "link"), 0);
    EXPECT_TRUE(RegularFileExists(QStringLiteral("link")));
#endif
    EXPECT_FALSE(RegularFileExists(QStringLiteral("missing")));
    EXPECT_FALSE(RegularFileExists(QString()));
}

// ---- saves ------------------------------------------------------------------------------------

#ifndef Q_OS_WIN
// POSIX: modes, owners, symbolic and hard links, and a child under a file-size limit.
TEST(TextFile, SaveReplacesTheFileKeepingItsModeOwnerAndGroup)
{
    TestEnv env;
    TestEnv::WriteFile(QStringLiteral("f.xml"), "old");
    ASSERT_EQ(::chown("f.xml", NobodyUid(), NobodyGid()), 0);
    ASSERT_EQ(::chmod("f.xml", 04751), 0);
    const struct stat before = StatOf(QStringLiteral("f.xml"));
    WriteFileBytes(QStringLiteral("f.xml"), "new");
    const struct stat after = StatOf(QStringLiteral("f.xml"));
    EXPECT_EQ(TestEnv::ReadFile(QStringLiteral("f.xml")), QByteArray("new"));
    EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not written over
    EXPECT_EQ(after.st_mode & 07777, 04751u);
    EXPECT_EQ(after.st_uid, NobodyUid());
    EXPECT_EQ(after.st_gid, NobodyGid());
    EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("f.xml")});

    // A new file gets the mode any new file gets.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    WriteFileBytes(QStringLiteral("g.xml"), "g");
    EXPECT_EQ(StatOf(QStringLiteral("g.xml")).st_mode & 07777, 0666u & ~mask);
}

struct TLinkCase {
    const char* Name;
    QString Saved;   // the name the save is given
    QString Target;  // the file whose content must change
    std::function<bool()> Make;
};

TEST(TextFile, SaveWritesThroughSymbolicLinksAndIntoEveryHardLink)
{
    const TLinkCase cases[] = {
        {"relative link", QStringLiteral("link"), QStringLiteral("sub/file"),
         [] { return ::symlink("sub/file", "link") == 0; }},
        {"chain of links", QStringLiteral("first"), QStringLiteral("sub/file"),
         [] { return ::symlink("sub/second", "first") == 0 && ::symlink("file", "sub/second") == 0; }},
        {"absolute link", QStringLiteral("link"), QStringLiteral("sub/file"),
         [] { return ::symlink(Local(QDir::current().filePath("sub/file")).constData(), "link") == 0; }},
        {"dangling link", QStringLiteral("link"), QStringLiteral("sub/new"),
         [] { return ::symlink("sub/new", "link") == 0; }},
        {"hard link", QStringLiteral("other"), QStringLiteral("sub/file"),
         [] { return ::link("sub/file", "other") == 0; }},
    };
    for (const TLinkCase& c : cases) {
        TestEnv env;
        ASSERT_TRUE(QDir().mkdir(QStringLiteral("sub")));
        TestEnv::WriteFile(QStringLiteral("sub/file"), "old text");
        ASSERT_TRUE(c.Make()) << c.Name;
        const struct stat savedBefore = StatOf(c.Saved);
        WriteFileBytes(c.Saved, "new");
        EXPECT_EQ(TestEnv::ReadFile(c.Target), QByteArray("new")) << c.Name;
        EXPECT_EQ(TestEnv::ReadFile(c.Saved), QByteArray("new")) << c.Name;
        // The name saved stays what it was: a link stays a link, a hard link the same file.
        const struct stat savedAfter = StatOf(c.Saved);
        EXPECT_EQ(savedAfter.st_mode & S_IFMT, savedBefore.st_mode & S_IFMT) << c.Name;
        if (S_ISREG(savedBefore.st_mode)) {
            EXPECT_EQ(savedAfter.st_ino, savedBefore.st_ino) << c.Name;
            EXPECT_EQ(savedAfter.st_nlink, 2u) << c.Name;
        }
    }
}

TEST(TextFile, InPlaceSaveThatFailsPartWayIsReported)
{
    TestEnv env;
    TestEnv::WriteFile(QStringLiteral("file"), QByteArray(10000, 'o'));
    ASSERT_EQ(::link("file", "other"), 0);
    const std::optional<QByteArray> error = InChild(
        [] {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 4096;
            return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        },
        [] {
            return ErrorOf([] { WriteFileBytes(QStringLiteral("file"), QByteArray(8000, 'n')); }).toUtf8();
        });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, QByteArray("Cannot create file file"));
}

#endif

// ---- saves in pieces ---------------------------------------------------------------------------

// Every byte value, in pieces of uneven sizes that run past several write-back stretches.
QList<QByteArray> StreamedPieces()
{
    QList<QByteArray> pieces;
    qsizetype total = 0;
    for (int i = 0; total < 9 * 1024 * 1024 + 7; ++i) {
        QByteArray piece(qsizetype(1 + (i * 7919) % 600000), Qt::Uninitialized);
        for (qsizetype j = 0; j < piece.size(); ++j) piece[j] = char((total + j) * 131 % 256);
        total += piece.size();
        pieces << piece;
    }
    return pieces;
}

QStringList FolderEntries(const QString& folder = QStringLiteral("."))
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

struct TStreamedCase {
    const char* Name;
    bool SecondLink;  // written in place, the pieces held until the commit
    bool Commit;      // else the save is dropped before its commit
};

TEST(TextFile, StreamedSaveTakesEveryPieceAndLeavesTheEarlierFileUntilItsCommit)
{
    const QList<QByteArray> pieces = StreamedPieces();
    const QByteArray whole = pieces.join();
    const TStreamedCase cases[] = {
        {"replaced, committed", false, true},
        {"replaced, dropped", false, false},
#ifndef Q_OS_WIN
        // POSIX: a second hard link.
        {"in place, committed", true, true},
        {"in place, dropped", true, false},
#endif
    };
    for (const TStreamedCase& c : cases) {
        TestEnv env;
        TestEnv::WriteFile(QStringLiteral("r.xml"), "old reply");
#ifndef Q_OS_WIN
        if (c.SecondLink) {
            ASSERT_EQ(::link("r.xml", "other.xml"), 0) << c.Name;
        }
        const ino_t inodeBefore = StatOf(QStringLiteral("r.xml")).st_ino;
#endif
        const QStringList entriesBefore = FolderEntries();
        {
            TFileSave save(QStringLiteral("r.xml"));
            for (const QByteArray& piece : pieces) ASSERT_TRUE(save.Write(piece)) << c.Name;
            EXPECT_EQ(TestEnv::ReadFile(QStringLiteral("r.xml")), QByteArray("old reply")) << c.Name;
            if (c.Commit) save.Commit();
        }
        EXPECT_EQ(FolderEntries(), entriesBefore) << c.Name;  // no temporary file left either way
        const QByteArray expected = c.Commit ? whole : QByteArray("old reply");
        EXPECT_TRUE(TestEnv::ReadFile(QStringLiteral("r.xml")) == expected) << c.Name;
#ifndef Q_OS_WIN
        if (c.SecondLink) {
            EXPECT_TRUE(TestEnv::ReadFile(QStringLiteral("other.xml")) == expected) << c.Name;
            EXPECT_EQ(StatOf(QStringLiteral("r.xml")).st_ino, inodeBefore) << c.Name;
        } else if (c.Commit) {
            EXPECT_NE(StatOf(QStringLiteral("r.xml")).st_ino, inodeBefore) << c.Name;
        }
#endif
    }
}

#ifndef Q_OS_WIN
// POSIX: a child under a file-size limit.
TEST(TextFile, StreamedSaveThatFailsPartWayKeepsTheEarlierFileAndLeavesNoTemporaryFile)
{
    TestEnv env;
    const QByteArray old = QByteArray("\xff\xfe old \0 reply", 14).repeated(500);
    TestEnv::WriteFile(QStringLiteral("r.xml"), old);
    // Beyond the file-size limit the temporary file takes no more.
    const std::optional<QByteArray> childSaw = InChild(
        [] {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 100000;
            return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        },
        [] {
            TFileSave save(QStringLiteral("r.xml"));
            int accepted = 0;
            while (accepted < 100 && save.Write(QByteArray(4000, 'n'))) ++accepted;
            const QByteArray afterFailure = save.Write("x") ? "takes more" : "takes no more";
            return QByteArray::number(accepted) + ' ' + afterFailure + ' ' +
                   ErrorOf([&] { save.Commit(); }).toUtf8();
        });
    ASSERT_TRUE(childSaw.has_value());
    EXPECT_EQ(*childSaw, QByteArray("25 takes no more Cannot create file r.xml"));
    EXPECT_TRUE(TestEnv::ReadFile(QStringLiteral("r.xml")) == old);
    EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("r.xml")});
}
#endif

TEST(TextFile, StreamedSaveToWhatIsNoFileFailsAtItsFirstPiece)
{
    TestEnv env;
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("r.xml")));
    TFileSave save(QStringLiteral("r.xml"));
    EXPECT_FALSE(save.Write("reply"));
    EXPECT_EQ(save.ErrorText(), QStringLiteral("Cannot create file r.xml"));
    EXPECT_EQ(ErrorOf([&] { save.Commit(); }), QStringLiteral("Cannot create file r.xml"));
    EXPECT_TRUE(QFileInfo(QStringLiteral("r.xml")).isDir());
    EXPECT_EQ(FolderEntries(), QStringList());
}

// ---- what a killed save leaves ------------------------------------------------------------------

#ifndef Q_OS_WIN
// POSIX: a killed child, and unnamed temporary files.

// Whether the folder's file system has unnamed temporary files (O_TMPFILE).
bool UnnamedFilesIn(const QString& folder)
{
    const int fd = ::open(Local(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// The named route of file systems without unnamed temporary files, for the length of a test.
struct TNamedRoute {
    TNamedRoute() { SetUnnamedTemporaryFiles(false); }
    ~TNamedRoute() { SetUnnamedTemporaryFiles(true); }
};

const QRegularExpression KTemporaryOfR(QStringLiteral("^\\.r\\.xml\\.[0-9a-z]{1,7}\\.tmp$"));

TEST(TextFile, ASaveKilledOnItsWayLeavesNothingOrIsClearedByTheNextSave)
{
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary file" : "named temporary file");
        TestEnv env;
        if (unnamed && !UnnamedFilesIn(env.Dir())) {
            ADD_FAILURE() << "the test folder's file system has no unnamed temporary files";
            continue;
        }
        TestEnv::WriteFile(QStringLiteral("r.xml"), "old");
        const QStringList before = FolderEntries();
        // Killed with 8 MiB in the save's temporary file and more to come.
        const bool killed = KillChildWhenReady(
            [unnamed] {
                SetUnnamedTemporaryFiles(unnamed);
                return true;
            },
            [](const std::function<void()>& ready) {
                TFileSave save(QStringLiteral("r.xml"));
                for (int i = 0; i < 8; ++i)
                    if (!save.Write(QByteArray(1024 * 1024, 'n'))) return;
                ready();
                for (;;) ::pause();
            });
        ASSERT_TRUE(killed);
        EXPECT_EQ(TestEnv::ReadFile(QStringLiteral("r.xml")), QByteArray("old"));
        const QStringList after = FolderEntries();
        if (unnamed) {
            EXPECT_EQ(after, before);
        } else {
            // The named route leaves its file, whole up to the kill, until the next save.
            ASSERT_EQ(after.size(), 2) << after.join(u' ').toStdString();
            const QStringList left = after.filter(KTemporaryOfR);
            ASSERT_EQ(left.size(), 1) << after.join(u' ').toStdString();
            EXPECT_EQ(QFileInfo(left[0]).size(), 8 * 1024 * 1024);
        }
        WriteFileBytes(QStringLiteral("r.xml"), "new");
        EXPECT_EQ(FolderEntries(), before);
        EXPECT_EQ(TestEnv::ReadFile(QStringLiteral("r.xml")), QByteArray("new"));
    }
}

#endif

struct TLeftoverCase {
    const char* Name;
    QString File;
    std::function<bool(const QString& path)> Make;
    bool Cleared;
};

bool MakeFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("left") == 4;
}

// Only a file of the save's own naming for that file, regular, the user's, of one name and held by
// no live save, is a leftover; nothing else in the folder is touched.
TEST(TextFile, TheNextSaveClearsTheLeftoversOfItsOwnFileAndNothingElse)
{
    const auto file = [](const char* n) { return QString::fromLatin1(n); };
    const TLeftoverCase cases[] = {
        {"a leftover", file(".r.xml.1a2b.tmp"), MakeFile, true},
        {"a leftover of seven digits", file(".r.xml.zzzzzzz.tmp"), MakeFile, true},
        {"eight digits", file(".r.xml.zzzzzzzz.tmp"), MakeFile, false},
        {"no digits", file(".r.xml..tmp"), MakeFile, false},
        {"upper-case digits", file(".r.xml.1A2B.tmp"), MakeFile, false},
        {"another character", file(".r.xml.1a-b.tmp"), MakeFile, false},
        {"more after the name", file(".r.xml.1a2b.tmp.keep"), MakeFile, false},
        {"no leading dot", file("r.xml.1a2b.tmp"), MakeFile, false},
        {"another file's", file(".s.xml.1a2b.tmp"), MakeFile, false},
        {"a folder", file(".r.xml.d1r.tmp"), [](const QString& p) { return QDir().mkdir(p); }, false},
#ifndef Q_OS_WIN
        // POSIX: a FIFO, links and owners.
        {"a fifo", file(".r.xml.f1f0.tmp"), MakeFifo, false},
        {"a link to a file", file(".r.xml.l1nk.tmp"),
         [](const QString& p) { return MakeFile(p + ".target") && MakeLink(p + ".target", p); }, false},
        {"a file of two names", file(".r.xml.tw0.tmp"),
         [](const QString& p) {
             return MakeFile(p) && ::link(Local(p).constData(), Local(p + ".2").constData()) == 0;
         },
         false},
        {"another user's file", file(".r.xml.0th3r.tmp"),
         [](const QString& p) {
             return MakeFile(p) && ::chown(Local(p).constData(), NobodyUid(), NobodyGid()) == 0;
         },
         false},
#endif
    };
    for (const TLeftoverCase& c : cases) {
        SCOPED_TRACE(c.Name);
#ifndef Q_OS_WIN
        if (QByteArrayView(c.Name) == "another user's file" && ::geteuid() != 0) continue;
#endif
        TestEnv env;
        TestEnv::WriteFile(QStringLiteral("r.xml"), "old");
        const QString& name = c.File;
        ASSERT_TRUE(c.Make(name));
        const QStringList all = [] {
            return QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                    QDir::Name);
        }();
        for (const bool streamed : {false, true}) {
            if (streamed) {
                TFileSave save(QStringLiteral("r.xml"));
                ASSERT_TRUE(save.Write("new"));
                save.Commit();
            } else {
                WriteFileBytes(QStringLiteral("r.xml"), "new");
            }
        }
        EXPECT_EQ(TestEnv::ReadFile(QStringLiteral("r.xml")), QByteArray("new"));
        QStringList expected = all;
        if (c.Cleared) expected.removeAll(name);
        EXPECT_EQ(QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                   QDir::Name),
                  expected);
        if (!c.Cleared && QFileInfo(name).isFile()) {
            EXPECT_EQ(TestEnv::ReadFile(name), QByteArray("left"));
        }
    }
}

// A save going on beside another of the same file keeps its temporary file: only one whose save
// has ended is a leftover.
TEST(TextFile, ALiveSavesTemporaryFileIsNoLeftover)
{
#ifdef Q_OS_WIN
    for (const bool unnamed : {false}) {  // Windows has no unnamed temporary files
#else
    for (const bool unnamed : {true, false}) {
#endif
        SCOPED_TRACE(unnamed ? "unnamed temporary file" : "named temporary file");
        TestEnv env;
        SetUnnamedTemporaryFiles(unnamed);
        TestEnv::WriteFile(QStringLiteral("r.xml"), "old");
        TFileSave live(QStringLiteral("r.xml"));
        ASSERT_TRUE(live.Write("live "));
        SetUnnamedTemporaryFiles(true);
        WriteFileBytes(QStringLiteral("r.xml"), "other");
        EXPECT_EQ(TestEnv::ReadFile(QStringLiteral("r.xml")), QByteArray("other"));
        ASSERT_TRUE(live.Write("save"));
        live.Commit();
        EXPECT_EQ(TestEnv::ReadFile(QStringLiteral("r.xml")), QByteArray("live save"));
        EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("r.xml")});
    }
}

#ifndef Q_OS_WIN
// POSIX: a child under an address-space limit, a child as another user.
TEST(TextFile, AFileTooLargeToHoldIsAFileThatCannotBeRead)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer's allocator aborts where the limit should make the allocation fail";
#endif
    TestEnv env;
    // 64 GiB, sparse, read by a child whose address space cannot hold it.
    TestEnv::WriteFile(QStringLiteral("big.xml"), "<a/>");
    ASSERT_EQ(::truncate("big.xml", off_t(64) << 30), 0);
    const std::optional<QByteArray> error = InChild(
        [] {
            rlimit limit{};
            ::getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = rlim_t(16) << 30;
            return ::setrlimit(RLIMIT_AS, &limit) == 0;
        },
        [] { return ErrorOf([] { ReadFileBytes(QStringLiteral("big.xml")); }).toUtf8(); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, QByteArray("Cannot open file big.xml"));
}

TEST(TextFile, AFilesStartIsReadUpToABound)
{
    TestEnv env;
    TestEnv::WriteFile(QStringLiteral("ten.xml"), "0123456789");
    const struct {
        qint64 Max;
        QByteArray Bytes;
        bool Whole;
    } cases[] = {{-1, "0123456789", true}, {0, "", false},           {4, "0123", false},
                 {9, "012345678", false},  {10, "0123456789", true}, {11, "0123456789", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Max);
        bool whole = !c.Whole;
        EXPECT_EQ(ReadFileBytes(QStringLiteral("ten.xml"), c.Max, &whole), c.Bytes);
        EXPECT_EQ(whole, c.Whole);
    }
    // Of a file far larger than memory, only the bound is read.
    TestEnv::WriteFile(QStringLiteral("big.xml"), "<a/>");
    ASSERT_EQ(::truncate("big.xml", off_t(64) << 30), 0);
    bool whole = true;
    const QByteArray start = ReadFileBytes(QStringLiteral("big.xml"), 1 << 20, &whole);
    EXPECT_FALSE(whole);
    EXPECT_TRUE(start == QByteArray("<a/>") + QByteArray((1 << 20) - 4, '\0'));
}

struct TPermissionCase {
    const char* Name;
    bool FolderOwnedByUser;
    mode_t FolderMode;
    bool FileOwnedByUser;
    mode_t FileMode;  // 0: no file
    bool Saves;
    bool Replaced;  // a new file took the name, rather than the old one written over
};

TEST(TextFile, SaveAsAnUnprivilegedUserReplacesWhereItMayAndWritesInPlaceWhereItMustNot)
{
    const TPermissionCase cases[] = {
        {"own file in own folder", true, 0755, true, 0640, true, true},
        {"own file in a folder the user may not write", false, 0755, true, 0644, true, false},
        {"other's writable file in own folder", true, 0755, false, 0666, true, true},
        {"other's writable file in a sticky folder", false, 01777, false, 0666, true, false},
        {"read-only own file", true, 0755, true, 0444, false, false},
        {"new file in a folder the user may not write", false, 0755, true, 0, false, false},
    };
    for (const TPermissionCase& c : cases) {
        TestEnv env;
        ASSERT_EQ(::chmod(Local(env.Dir()).constData(), 0755), 0);
        ASSERT_TRUE(QDir().mkdir(QStringLiteral("d")));
        const QString file = QStringLiteral("d/HTTPXML_00_Request.xml");
        if (c.FileMode) {
            TestEnv::WriteFile(file, "old");
            ASSERT_EQ(::chmod(Local(file).constData(), c.FileMode), 0);
            if (c.FileOwnedByUser) {
                ASSERT_EQ(::chown(Local(file).constData(), NobodyUid(), NobodyGid()), 0);
            }
        }
        ASSERT_EQ(::chmod("d", c.FolderMode), 0);
        if (c.FolderOwnedByUser) {
            ASSERT_EQ(::chown("d", NobodyUid(), NobodyGid()), 0);
        }
        const struct stat before = StatOf(file);

        const std::optional<QByteArray> error =
            AsUnprivilegedUser([&] { return ErrorOf([&] { WriteFileBytes(file, "new"); }).toUtf8(); });
        ASSERT_TRUE(error.has_value()) << c.Name;
        const struct stat after = StatOf(file);
        if (!c.Saves) {
            EXPECT_EQ(*error, "Cannot create file " + Local(file)) << c.Name;
            EXPECT_EQ(TestEnv::ReadFile(file), c.FileMode ? QByteArray("old") : QByteArray()) << c.Name;
            const qsizetype files = QDir(QStringLiteral("d")).entryList(QDir::Files | QDir::Hidden).size();
            EXPECT_EQ(files, c.FileMode ? 1 : 0) << c.Name;
            continue;
        }
        EXPECT_EQ(*error, QByteArray()) << c.Name;
        EXPECT_EQ(TestEnv::ReadFile(file), QByteArray("new")) << c.Name;
        EXPECT_EQ(after.st_ino != before.st_ino, c.Replaced) << c.Name;
        EXPECT_EQ(after.st_mode & 07777, c.FileMode) << c.Name;
        // Kept where the user may keep it; a replace by another user makes the file that user's.
        EXPECT_EQ(after.st_uid, c.FileOwnedByUser || !c.Replaced ? before.st_uid : NobodyUid()) << c.Name;
        EXPECT_EQ(QDir(QStringLiteral("d")).entryList(QDir::Files | QDir::Hidden).size(), 1) << c.Name;
    }
}

#endif

// ---- the first line ---------------------------------------------------------------------------

struct TFirstLineCase {
    const char* Name;
    QByteArray File;
    QString Line;
    bool Latin1;
};

TEST(TextFile, FirstLineIsReadFromItsOwnBytes)
{
    const QString smile = QStringLiteral("\U0001F600");
    const QByteArray smiles = smile.repeated(5000).toUtf8();
    const TFirstLineCase cases[] = {
        {"CR LF", "http://a/\r\nsecond", QStringLiteral("http://a/"), false},
        {"LF", "http://a/\nsecond", QStringLiteral("http://a/"), false},
        {"CR", "http://a/\rsecond", QStringLiteral("http://a/"), false},
        {"zero byte", QByteArray("http://a/\0b\r\n", 13), QStringLiteral("http://a/"), false},
        {"empty", "", QString(), false},
        {"break alone", "\r\n", QString(), false},
        {"no break", "http://a/b", QStringLiteral("http://a/b"), false},
        {"5000 characters", QByteArray(5000, 'u') + "\r\n", QString(4096, u'u'), false},
        {"Latin-1", "http://h\xe9:8080/\r\n", QStringLiteral("http://h\u00e9:8080/"), true},
        {"UTF-8 line, other bytes after it", "http://h\xc3\xa9/\r\n\xff", QStringLiteral("http://h\u00e9/"),
         false},
        {"byte order mark", "\xef\xbb\xbfhttp://a/\r\n", QStringLiteral("\ufeffhttp://a/"), false},
        // Characters of four bytes: 2048 of them fill the 4096 code units, none is split.
        {"long UTF-8 line", smiles, smile.repeated(2048), false},
#ifdef Q_OS_WIN
        // One byte per character of the system's code page (TextFileWindowsTest checks the page).
        {"line ending inside a character", "http://a/\xe2\x82",
         QStringLiteral("http://a/") + EightBitText("\xe2\x82"), true},
#else
        {"line ending inside a character", "http://a/\xe2\x82", QStringLiteral("http://a/\u00e2\u0082"),
         true},
#endif
    };
    for (const TFirstLineCase& c : cases) {
        TestEnv env;
        TestEnv::WriteFile(QStringLiteral("u.txt"), c.File);
        const TLoadedText line = LoadFirstLine(QStringLiteral("u.txt"));
        EXPECT_EQ(line.Text, c.Line) << c.Name;
        EXPECT_EQ(line.Latin1, c.Latin1) << c.Name;
        // Written back as one line, it is the file's first line byte for byte.
        EXPECT_EQ(EncodeText(line.Text, line.Latin1), c.File.left(EncodeText(line.Text, line.Latin1).size()))
            << c.Name;
    }
}

#ifndef Q_OS_WIN
// POSIX: /proc's count of bytes read, and a sparse file.
qint64 BytesReadSoFar()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar: ")) return line.mid(7).toLongLong();
    return -1;
}

TEST(TextFile, FirstLineOfAHugeFileReadsOnlyWhatTheLineNeeds)
{
    TestEnv env;
    // 64 GiB without a break: a sparse file, so it costs the disk nothing.
    TestEnv::WriteFile(QStringLiteral("u.txt"), "http://a/" + QByteArray(100000, 'x'));
    ASSERT_EQ(::truncate("u.txt", off_t(64) << 30), 0);
    const qint64 before = BytesReadSoFar();
    ASSERT_GE(before, 0);
    const TLoadedText line = LoadFirstLine(QStringLiteral("u.txt"));
    const qint64 read = BytesReadSoFar() - before;
    EXPECT_EQ(line.Text, QStringLiteral("http://a/") + QString(4096 - 9, u'x'));
    // The line's 4096 characters take at most four bytes each; the rest of the file is never read.
    EXPECT_LE(read, 4 * 4096 + 3 + 4096);
}

#endif

}  // namespace
