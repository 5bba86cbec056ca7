#include "platform/core/TextFile.h"

#include "platform/core/CodePage.h"
#include "platform/core/Exception.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QDir>
#include <QStringDecoder>

#include <algorithm>
#include <atomic>
#include <new>
#include <optional>
#include <utility>

#ifdef Q_OS_WIN
#include <vector>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

QByteArray NormalizeTextBytes(QByteArrayView bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0) bytes = bytes.first(nul);
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 16 + 2);
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (p < end) {
        // Copy the run up to the next break in one block.
        const char* q = p;
        while (q < end && *q != '\r' && *q != '\n') ++q;
        out.append(p, q - p);
        if (q == end) break;
        out.append("\r\n", 2);
        p = (*q == '\r' && q + 1 < end && q[1] == '\n') ? q + 2 : q + 1;
    }
    return out;
}

TLoadedText DecodeText(QByteArrayView bytes)
{
    // A leading byte order mark stays a character, so it is written back as it was read.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return {text, false};
    return {EightBitText(bytes), true};
}

QByteArray EncodeText(QStringView text, bool latin1)
{
    QByteArray out;
    out.reserve(text.size());
    AppendEncodedText(&out, text, latin1);
    return out;
}

void AppendEncodedText(QByteArray* out, QStringView text, bool latin1)
{
    if (!latin1) {
        out->append(text.toUtf8());
        return;
    }
    AppendEightBit(out, text);
}

namespace {

EFileError OpenError(const QString& fileName)
{
    return EFileError(QStringLiteral("Cannot open file ") + fileName);
}
EFileError CreateError(const QString& fileName)
{
    return EFileError(QStringLiteral("Cannot create file ") + fileName);
}

// Where the first line of a file ends in the bytes read so far, from; -1 when not yet.
qsizetype LineEnd(const QByteArray& line, qsizetype from)
{
    for (qsizetype i = from; i < line.size(); ++i)
        if (line[i] == '\r' || line[i] == '\n' || line[i] == '\0') return i;
    return -1;
}

// The first line's bytes as its text: a line cut at the cap may end inside a character, which is
// left out, not taken for an error; anywhere else an incomplete character is one.
TLoadedText DecodeFirstLine(const QByteArray& line, bool capped, int maxChars)
{
    QStringDecoder utf8(QStringDecoder::Utf8,
                        capped ? QStringDecoder::Flag::ConvertInitialBom
                               : QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(line);
    TLoadedText loaded{text, false};
    if (utf8.hasError()) loaded = {EightBitText(line.left(maxChars)), true};
    loaded.Text = FirstLine(loaded.Text, maxChars);
    return loaded;
}

// A whole file's bytes, or its first maxBytes (maxBytes >= 0; *whole then says whether that was
// all): first want bytes (the announced size and one), then on until the end in case the file grew
// meanwhile. A file too large to hold is a file that cannot be read. readSome is the system's read.
template <class THandleValue, class TReadSome>
QByteArray ReadBounded(THandleValue handle, qsizetype want, qint64 maxBytes, bool* whole,
                       const QString& fileName, TReadSome readSome)
{
    QByteArray bytes;
    if (maxBytes >= 0) want = std::min<qsizetype>(want, qsizetype(maxBytes) + 1);
    try {
        for (;;) {
            qsizetype got = 0;
            if (!readSome(handle, &bytes, want, &got)) throw OpenError(fileName);
            if (got == 0) break;
            want = std::max<qsizetype>(want - got, 64 * 1024);
            // One byte beyond the bound tells that there is more.
            if (maxBytes >= 0) want = std::min<qsizetype>(want, qsizetype(maxBytes) + 1 - bytes.size());
            if (want <= 0) break;
        }
    } catch (const std::bad_alloc&) {
        throw OpenError(fileName);
    }
    if (whole) *whole = maxBytes < 0 || bytes.size() <= maxBytes;
    if (maxBytes >= 0 && bytes.size() > maxBytes) bytes.truncate(qsizetype(maxBytes));
    return bytes;
}

#ifndef Q_OS_WIN

class TFd {
public:
    explicit TFd(int fd = -1) : FFd(fd) {}
    ~TFd() { Close(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }
    void Reset(int fd)
    {
        Close();
        FFd = fd;
    }
    bool Close() { return FFd < 0 || ::close(std::exchange(FFd, -1)) == 0; }

private:
    int FFd;
};

// Opens a regular file for reading. O_NONBLOCK keeps the open itself from waiting for a FIFO's
// writer; fstat then refuses anything but a regular file before a byte is read.
int OpenRegularForReading(const QString& fileName, struct stat* found = nullptr)
{
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat own {};
    struct stat& st = found ? *found : own;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads up to size bytes at the end of out; false on a read error.
bool ReadSome(int fd, QByteArray* out, qsizetype size, qsizetype* got)
{
    const qsizetype old = out->size();
    out->resize(old + size);
    ssize_t n;
    do n = ::read(fd, out->data() + old, size_t(size));
    while (n < 0 && errno == EINTR);
    out->resize(old + std::max<ssize_t>(n, 0));
    *got = std::max<ssize_t>(n, 0);
    return n >= 0;
}

bool WriteAllAt(int fd, QByteArrayView bytes, qint64 at)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, size_t(bytes.size() - done), off_t(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// The path a write lands on: symbolic links followed to their final target, which need not exist
// yet (a dangling link creates its target, as a plain write through it would).
std::optional<QByteArray> FollowLinks(QByteArray path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        QByteArray target(qsizetype(st.st_size > 0 ? st.st_size : 256) + 1, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
        if (n < 0 || n >= target.size()) return std::nullopt;
        target.truncate(n);
        if (target.startsWith('/')) {
            path = target;
        } else {
            const qsizetype slash = path.lastIndexOf('/');
            path = (slash < 0 ? QByteArray() : path.left(slash + 1)) + target;
        }
    }
    return std::nullopt;
}

bool FolderRefused(int error)
{
    return error == EACCES || error == EPERM;
}

// ---- temporary files ----
// A save's content goes into a temporary file beside the file, which then takes the file's name.
// Where the file system has unnamed temporary files (Linux's O_TMPFILE), that file has no name
// until its content is whole and synced, so a save killed on its way leaves nothing. Elsewhere it
// is named "." + the file's name (its first 200 bytes) + "." + a random number in base 36 +
// ".tmp" from the start; an unnamed one has such a name for the moment between its link and the
// rename over the file, since a link cannot replace a name. A live save holds its temporary file
// locked (flock) throughout, so the next save of the file can tell a leftover of a save that was
// killed from one going on, and removes only the leftovers.

std::atomic<bool> GUnnamedAllowed{true};

QByteArray FolderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray() : path.left(slash + 1);
}

QByteArray TemporaryPrefix(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    // Short enough for any file name's folder entry.
    return '.' + path.mid(slash + 1).left(200) + '.';
}

QByteArray TemporaryName(const QByteArray& path)
{
    return FolderOf(path) + TemporaryPrefix(path) +
           QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
}

// Whether entry, a name in the file's folder, is of the file's temporary naming.
bool IsTemporaryName(QByteArrayView entry, QByteArrayView prefix)
{
    const QByteArrayView suffix(".tmp");
    if (entry.size() < prefix.size() + 1 + suffix.size() || !entry.startsWith(prefix) ||
        !entry.endsWith(suffix))
        return false;
    const QByteArrayView number = entry.sliced(prefix.size(), entry.size() - prefix.size() - suffix.size());
    // A 32-bit number takes at most seven digits in base 36.
    return number.size() <= 7 && std::all_of(number.begin(), number.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
           });
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes what killed saves of path left: files of its temporary naming that are regular, the
// user's, of one name, and that no live save holds locked. Nothing else is touched.
void ClearLeftovers(const QByteArray& path)
{
    const QByteArray folder = FolderOf(path);
    const QByteArray prefix = TemporaryPrefix(path);
    DIR* dir = ::opendir(folder.isEmpty() ? "." : folder.constData());
    if (!dir) return;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (!IsTemporaryName(QByteArrayView(name), prefix)) continue;
        struct stat named {};
        if (::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
            named.st_nlink != 1 || named.st_uid != ::geteuid())
            continue;
        TFd fd(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened {};
        if (fd.Get() < 0 || ::fstat(fd.Get(), &opened) != 0 || !SameFile(opened, named)) continue;
        // Where locks cannot be taken, nothing can be told apart and nothing is removed.
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) continue;
        struct stat still {};
        if (::fstatat(dirFd, name, &still, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(still, opened))
            (void)::unlinkat(dirFd, name, 0);
    }
    ::closedir(dir);
}

// Takes the live save's lock on its temporary file. False when the file is no longer the one at
// name, or another holds it: a save clearing leftovers took it between its creation and the lock.
bool LockTemporary(int fd, const QByteArray& name)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK && errno != EINTR;
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(name.constData(), &named) == 0 && SameFile(opened, named);
}

// A new file gets the mode any new file gets (0666 less the umask); an old one its own, set at
// the commit.
mode_t TemporaryMode(bool forOldFile)
{
    return forOldFile ? 0600 : 0666;
}

// An unnamed temporary file in path's folder, locked; -1 where the file system has none (or the
// folder refuses it).
int CreateUnnamedBeside(const QByteArray& path, bool forOldFile)
{
#ifdef O_TMPFILE
    // The link at the commit goes through the descriptor's entry in /proc.
    static const bool procFds = ::access("/proc/self/fd", X_OK) == 0;
    if (!GUnnamedAllowed || !procFds) return -1;
    const QByteArray folder = FolderOf(path);
    const int fd = ::open(folder.isEmpty() ? "." : folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC,
                          TemporaryMode(forOldFile));
    if (fd >= 0) (void)::flock(fd, LOCK_EX);
    return fd;
#else
    Q_UNUSED(path);
    Q_UNUSED(forOldFile);
    return -1;
#endif
}

// A named temporary file beside path, created O_EXCL under a fresh name and locked; -1 with errno
// set when the folder will not have it.
int CreateTemporaryBeside(const QByteArray& path, bool forOldFile, QByteArray* temp)
{
    for (int attempt = 0;; ++attempt) {
        *temp = TemporaryName(path);
        const int fd =
            ::open(temp->constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, TemporaryMode(forOldFile));
        if (fd < 0 && (errno != EEXIST || attempt > 100)) return fd;
        if (fd < 0) continue;
        if (LockTemporary(fd, *temp)) return fd;
        ::close(fd);
        if (attempt > 100) {
            errno = EEXIST;
            return -1;
        }
    }
}

// Gives the unnamed temporary file fd the name *temp, fresh and of the temporary naming; false
// with errno set when it cannot be linked.
bool LinkUnderTemporaryName(int fd, const QByteArray& path, QByteArray* temp)
{
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd);
    for (int attempt = 0;; ++attempt) {
        *temp = TemporaryName(path);
        if (::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, temp->constData(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST || attempt > 100) {
            temp->clear();
            return false;
        }
    }
}

// The whole content over the old, then the file cut to its length and synced.
bool WriteInPlace(const QByteArray& path, QByteArrayView bytes)
{
    TFd fd(::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) return false;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const bool ok = WriteAllAt(fd.Get(), bytes, 0) && ::ftruncate(fd.Get(), off_t(bytes.size())) == 0 &&
                    ::fsync(fd.Get()) == 0;
    return fd.Close() && ok;
}

// Asks the kernel to start writing a finished stretch of the file back now, without waiting, so
// that the sync at the end finds most of it on its way.
void StartWriteBack(int fd, qint64 from, qint64 size)
{
#ifdef Q_OS_LINUX
    if (size > 0) (void)::sync_file_range(fd, off_t(from), off_t(size), SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(fd);
    Q_UNUSED(from);
    Q_UNUSED(size);
#endif
}

#endif

}  // namespace

#ifndef Q_OS_WIN

struct TFileSave::TState {
    enum class TMode { Unopened, Replace, InPlace, Failed, Committed };
    TMode Mode = TMode::Unopened;
    QByteArray Path;  // after following links
    struct stat Old {};
    bool Exists = false;
    bool Unnamed = false;  // the temporary file has no name (until its commit links it)
    QByteArray Temp;       // the temporary file's name, while it has one
    TFd Fd;
    qint64 Written = 0;
    qint64 WriteBackFrom = 0;  // where the stretch not yet handed to write-back begins
    QByteArray Held;           // the content of a save in place, written at Commit
};

TFileSave::TFileSave(QString fileName) : FFileName(std::move(fileName)), FState(std::make_unique<TState>()) {}

TFileSave::~TFileSave()
{
    Discard();
}

bool TFileSave::Open()
{
    TState& s = *FState;
    if (s.Mode != TState::TMode::Unopened)
        return s.Mode == TState::TMode::Replace || s.Mode == TState::TMode::InPlace;
    const std::optional<QByteArray> path = FollowLinks(QFile::encodeName(FFileName));
    if (!path || FFileName.isEmpty()) return Fail();
    s.Path = *path;
    s.Exists = ::stat(s.Path.constData(), &s.Old) == 0;
    if (s.Exists && (!S_ISREG(s.Old.st_mode) || ::access(s.Path.constData(), W_OK) != 0)) return Fail();
    ClearLeftovers(s.Path);
    // A second name of the file keeps seeing the new content only when the file itself is written.
    if (s.Exists && s.Old.st_nlink > 1) {
        s.Mode = TState::TMode::InPlace;
        return true;
    }
    int fd = CreateUnnamedBeside(s.Path, s.Exists);
    s.Unnamed = fd >= 0;
    if (!s.Unnamed) fd = CreateTemporaryBeside(s.Path, s.Exists, &s.Temp);
    if (fd < 0) {
        s.Temp.clear();
        if (!s.Exists || !FolderRefused(errno)) return Fail();
        s.Mode = TState::TMode::InPlace;
        return true;
    }
    s.Fd.Reset(fd);
    s.Mode = TState::TMode::Replace;
    return true;
}

bool TFileSave::Write(QByteArrayView piece)
{
    TState& s = *FState;
    if (s.Mode == TState::TMode::Unopened && !Open()) return false;
    switch (s.Mode) {
    case TState::TMode::Replace:
        for (qsizetype done = 0; done < piece.size();) {
            const qint64 stretchLeft = KWriteBackStretch - (s.Written - s.WriteBackFrom);
            const qsizetype n = qsizetype(std::min<qint64>(piece.size() - done, stretchLeft));
            if (!WriteAllAt(s.Fd.Get(), piece.sliced(done, n), s.Written)) return Fail();
            s.Written += n;
            done += n;
            if (s.Written - s.WriteBackFrom == KWriteBackStretch) {
                StartWriteBack(s.Fd.Get(), s.WriteBackFrom, KWriteBackStretch);
                s.WriteBackFrom = s.Written;
            }
        }
        return true;
    case TState::TMode::InPlace:
        s.Held.append(piece.data(), piece.size());
        return true;
    case TState::TMode::Unopened:
    case TState::TMode::Failed:
    case TState::TMode::Committed:
        break;
    }
    return false;
}

bool TFileSave::Fail()
{
    Discard();
    FState->Mode = TState::TMode::Failed;
    return false;
}

// Written back from the temporary file when the folder let it be created but refuses the rename
// (a sticky folder holding another user's file): the content is whole there.
bool TFileSave::CopyTemporaryInPlace()
{
    TState& s = *FState;
    QByteArray bytes;
    bytes.resize(s.Written);
    for (qint64 done = 0; done < s.Written;) {
        const ssize_t n = ::pread(s.Fd.Get(), bytes.data() + done, size_t(s.Written - done), off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return WriteInPlace(s.Path, bytes);
}

// Gives the synced temporary file the file's name.
bool TFileSave::TakeName()
{
    TState& s = *FState;
    if (s.Unnamed) {
        // A new file appears whole in one step; a link cannot replace an existing one, so the
        // content takes a fresh name of its own first and then the file's name by rename.
        const QByteArray proc = "/proc/self/fd/" + QByteArray::number(s.Fd.Get());
        if (!s.Exists &&
            ::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, s.Path.constData(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (!s.Exists && errno != EEXIST) return false;
        if (!LinkUnderTemporaryName(s.Fd.Get(), s.Path, &s.Temp)) return false;
    }
    if (::rename(s.Temp.constData(), s.Path.constData()) == 0) {
        s.Temp.clear();
        return true;
    }
    return s.Exists && FolderRefused(errno) && CopyTemporaryInPlace();
}

void TFileSave::Commit(QByteArrayView last)
{
    TState& s = *FState;
    if (s.Mode == TState::TMode::Unopened && !Open()) throw CreateError(FFileName);
    // A save in place that comes whole with its commit is written from where it lies.
    if (s.Mode == TState::TMode::InPlace && s.Held.isEmpty()) {
        if (!WriteInPlace(s.Path, last)) {
            Fail();
            throw CreateError(FFileName);
        }
        s.Mode = TState::TMode::Committed;
        return;
    }
    if (!last.isEmpty() && !Write(last)) throw CreateError(FFileName);
    bool ok = false;
    switch (s.Mode) {
    case TState::TMode::Replace:
        ok = true;
        if (s.Exists) {
            // Owner first: a change of owner clears the set-id bits, which the mode then restores.
            if (::fchown(s.Fd.Get(), s.Old.st_uid, s.Old.st_gid) != 0)
                (void)::fchown(s.Fd.Get(), uid_t(-1), s.Old.st_gid);
            ok = ::fchmod(s.Fd.Get(), s.Old.st_mode & 07777) == 0;
        }
        // The content is on the disk before it takes the file's name, so that a crash leaves the
        // old file or the new one, never one without its content. The lock is held until then.
        ok = ok && ::fsync(s.Fd.Get()) == 0;
        ok = ok && TakeName();
        s.Fd.Close();  // nothing of the content is left to report once it is synced
        break;
    case TState::TMode::InPlace:
        ok = WriteInPlace(s.Path, s.Held);
        break;
    case TState::TMode::Unopened:
    case TState::TMode::Failed:
    case TState::TMode::Committed:
        break;
    }
    if (!ok) {
        Fail();
        throw CreateError(FFileName);
    }
    if (!s.Temp.isEmpty()) ::unlink(s.Temp.constData());  // left only after a copy in place
    s.Temp.clear();
    s.Held = QByteArray();
    s.Mode = TState::TMode::Committed;
}

void TFileSave::Discard()
{
    TState& s = *FState;
    // The name goes first, while the lock still tells that its save is alive.
    if (!s.Temp.isEmpty()) ::unlink(s.Temp.constData());
    s.Temp.clear();
    s.Fd.Close();
    s.Held = QByteArray();
    if (s.Mode != TState::TMode::Committed) s.Mode = TState::TMode::Failed;
}

void SetUnnamedTemporaryFiles(bool allowed)
{
    GUnnamedAllowed = allowed;
}

bool RegularFileExists(const QString& fileName)
{
    struct stat st {};
    return !fileName.isEmpty() && ::stat(QFile::encodeName(fileName).constData(), &st) == 0 &&
           S_ISREG(st.st_mode);
}

bool PathExists(const QString& fileName)
{
    struct stat st {};
    if (fileName.isEmpty()) return false;
    return ::stat(QFile::encodeName(fileName).constData(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

QByteArray ReadFileBytes(const QString& fileName)
{
    return ReadFileBytes(fileName, -1, nullptr);
}

QByteArray ReadFileBytes(const QString& fileName, qint64 maxBytes, bool* whole)
{
    struct stat st {};
    TFd fd(OpenRegularForReading(fileName, &st));
    if (fd.Get() < 0) throw OpenError(fileName);
    return ReadBounded(fd.Get(), std::max<qsizetype>(qsizetype(st.st_size), 0) + 1, maxBytes, whole, fileName,
                       ReadSome);
}

TLoadedText LoadFirstLine(const QString& fileName, int maxChars)
{
    TFd fd(OpenRegularForReading(fileName));
    if (fd.Get() < 0) throw OpenError(fileName);
    // No character of the line takes more than four bytes; three more finish one cut at the cap.
    const qsizetype cap = qsizetype(maxChars) * 4 + 3;
    QByteArray line;
    bool capped = false;
    for (;;) {
        const qsizetype from = line.size();
        qsizetype got = 0;
        if (!ReadSome(fd.Get(), &line, std::min<qsizetype>(4096, cap - from), &got))
            throw OpenError(fileName);
        const qsizetype end = LineEnd(line, from);
        if (end >= 0) {
            line.truncate(end);
            break;
        }
        if (got == 0) break;
        if (line.size() >= cap) {
            capped = true;
            break;
        }
    }
    return DecodeFirstLine(line, capped, maxChars);
}

#else

namespace {

class THandle {
public:
    explicit THandle(HANDLE handle) : FHandle(handle) {}
    ~THandle()
    {
        if (FHandle != INVALID_HANDLE_VALUE) ::CloseHandle(FHandle);
    }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    HANDLE Get() const { return FHandle; }

private:
    HANDLE FHandle;
};

// Opens a regular file for reading while others may read it but not write it: a file held open
// for writing elsewhere cannot be opened, and counts as unreadable.
HANDLE OpenRegularForReading(const QString& fileName, qint64* size = nullptr)
{
    if (fileName.isEmpty()) return INVALID_HANDLE_VALUE;
    const std::wstring name = QDir::toNativeSeparators(fileName).toStdWString();
    const HANDLE file = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return file;
    BY_HANDLE_FILE_INFORMATION about{};
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &about) ||
        (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    if (size) *size = qint64((quint64(about.nFileSizeHigh) << 32) | about.nFileSizeLow);
    return file;
}

// Reads up to size bytes at the end of out; false on a read error.
bool ReadSome(HANDLE file, QByteArray* out, qsizetype size, qsizetype* got)
{
    const qsizetype old = out->size();
    out->resize(old + size);
    DWORD n = 0;
    const bool ok =
        ::ReadFile(file, out->data() + old, DWORD(std::min<qsizetype>(size, 1 << 30)), &n, nullptr);
    out->resize(old + (ok ? qsizetype(n) : 0));
    *got = ok ? qsizetype(n) : 0;
    return ok;
}

}  // namespace

bool RegularFileExists(const QString& fileName)
{
    return QFileInfo(fileName).isFile();
}

bool PathExists(const QString& fileName)
{
    return !fileName.isEmpty() && QFileInfo::exists(fileName);
}

QByteArray ReadFileBytes(const QString& fileName)
{
    return ReadFileBytes(fileName, -1, nullptr);
}

QByteArray ReadFileBytes(const QString& fileName, qint64 maxBytes, bool* whole)
{
    qint64 size = 0;
    THandle file(OpenRegularForReading(fileName, &size));
    if (file.Get() == INVALID_HANDLE_VALUE) throw OpenError(fileName);
    return ReadBounded(file.Get(), qsizetype(std::min<qint64>(std::max<qint64>(size, 0), 1 << 30)) + 1,
                       maxBytes, whole, fileName, ReadSome);
}

TLoadedText LoadFirstLine(const QString& fileName, int maxChars)
{
    THandle file(OpenRegularForReading(fileName));
    if (file.Get() == INVALID_HANDLE_VALUE) throw OpenError(fileName);
    // No character of the line takes more than four bytes; three more finish one cut at the cap.
    const qsizetype cap = qsizetype(maxChars) * 4 + 3;
    QByteArray line;
    bool capped = false;
    for (;;) {
        const qsizetype from = line.size();
        qsizetype got = 0;
        if (!ReadSome(file.Get(), &line, std::min<qsizetype>(4096, cap - from), &got))
            throw OpenError(fileName);
        const qsizetype end = LineEnd(line, from);
        if (end >= 0) {
            line.truncate(end);
            break;
        }
        if (got == 0) break;
        if (line.size() >= cap) {
            capped = true;
            break;
        }
    }
    return DecodeFirstLine(line, capped, maxChars);
}

// The temporary file is named as elsewhere, "." + the file's name (its first 200 characters) +
// "." + a random number in base 36 + ".tmp", beside the file. A live save holds it open without
// sharing, so that nobody can open or delete it while its save goes on; each save of the file
// deletes the others of its naming, the leftovers of saves that were killed.
namespace {

QString TemporaryPrefix(const QString& path)
{
    return u'.' + QFileInfo(path).fileName().left(200) + u'.';
}

bool IsTemporaryName(const QString& entry, const QString& prefix)
{
    const QLatin1String suffix(".tmp");
    if (entry.size() < prefix.size() + 1 + suffix.size() || !entry.startsWith(prefix) ||
        !entry.endsWith(suffix))
        return false;
    const QStringView number =
        QStringView(entry).sliced(prefix.size(), entry.size() - prefix.size() - suffix.size());
    return number.size() <= 7 && std::all_of(number.begin(), number.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z');
           });
}

std::wstring Native(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

void ClearLeftovers(const QString& path)
{
    const QFileInfo info(path);
    const QString prefix = TemporaryPrefix(path);
    const QDir folder = info.absoluteDir();
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!IsTemporaryName(name, prefix)) continue;
        // Opened as itself, never through a link; a live save's file cannot be opened at all.
        const HANDLE file =
            ::CreateFileW(Native(folder.filePath(name)).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) continue;
        BY_HANDLE_FILE_INFORMATION about{};
        if (::GetFileInformationByHandle(file, &about) && about.nNumberOfLinks == 1 &&
            !(about.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
            FILE_DISPOSITION_INFO disposition{};
            disposition.DeleteFile = TRUE;
            (void)::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
        }
        ::CloseHandle(file);
    }
}

// Gives the open temporary file the file's name, replacing what is there; the handle stays open.
bool RenameOpenFile(HANDLE file, const std::wstring& target)
{
    const size_t bytes = sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t);
    std::vector<char> buffer(bytes, 0);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = DWORD(target.size() * sizeof(wchar_t));
    std::copy(target.begin(), target.end(), rename->FileName);
    return ::SetFileInformationByHandle(file, FileRenameInfo, rename, DWORD(bytes));
}

}  // namespace

struct TFileSave::TState {
    enum class TMode { Unopened, Open, Failed, Committed };
    TMode Mode = TMode::Unopened;
    QString Path;  // after following links
    std::wstring Temp;
    HANDLE File = INVALID_HANDLE_VALUE;
};

TFileSave::TFileSave(QString fileName) : FFileName(std::move(fileName)), FState(std::make_unique<TState>()) {}

TFileSave::~TFileSave()
{
    Discard();
}

bool TFileSave::Open()
{
    TState& s = *FState;
    if (s.Mode != TState::TMode::Unopened) return s.Mode == TState::TMode::Open;
    if (FFileName.isEmpty()) return Fail();
    QFileInfo target(FFileName);
    for (int hops = 0; target.isSymLink() && hops < 40; ++hops) target.setFile(target.symLinkTarget());
    if (target.isSymLink() || (target.exists() && (!target.isFile() || !target.isWritable()))) return Fail();
    s.Path = target.absoluteFilePath();
    ClearLeftovers(s.Path);
    const QString folder = target.absolutePath();
    for (int attempt = 0; attempt <= 100; ++attempt) {
        s.Temp = Native(QDir(folder).filePath(TemporaryPrefix(s.Path) +
                                              QString::number(QRandomGenerator::global()->generate(), 36) +
                                              QStringLiteral(".tmp")));
        s.File = ::CreateFileW(s.Temp.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (s.File != INVALID_HANDLE_VALUE) {
            s.Mode = TState::TMode::Open;
            return true;
        }
        if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    s.Temp.clear();
    return Fail();
}

bool TFileSave::Write(QByteArrayView piece)
{
    TState& s = *FState;
    if (s.Mode == TState::TMode::Unopened && !Open()) return false;
    if (s.Mode != TState::TMode::Open) return false;
    for (qsizetype done = 0; done < piece.size();) {
        const DWORD n = DWORD(std::min<qsizetype>(piece.size() - done, 1 << 30));
        DWORD written = 0;
        if (!::WriteFile(s.File, piece.data() + done, n, &written, nullptr) || written == 0) return Fail();
        done += written;
    }
    return true;
}

bool TFileSave::Fail()
{
    Discard();
    FState->Mode = TState::TMode::Failed;
    return false;
}

bool TFileSave::TakeName()
{
    TState& s = *FState;
    const std::wstring target = Native(s.Path);
    if (RenameOpenFile(s.File, target)) {
        s.Temp.clear();
        return true;
    }
    // Where a handle cannot rename its file, the file is renamed by name once it is closed.
    ::CloseHandle(std::exchange(s.File, INVALID_HANDLE_VALUE));
    if (!::MoveFileExW(s.Temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return false;
    s.Temp.clear();
    return true;
}

// Windows saves are never written in place: a folder that refuses the rename fails the save.
bool TFileSave::CopyTemporaryInPlace()
{
    return false;
}

void TFileSave::Commit(QByteArrayView last)
{
    TState& s = *FState;
    if (s.Mode == TState::TMode::Unopened && !Open()) throw CreateError(FFileName);
    if (!last.isEmpty() && !Write(last)) throw CreateError(FFileName);
    // The content is on the disk before it takes the file's name.
    const bool ok = s.Mode == TState::TMode::Open && ::FlushFileBuffers(s.File) && TakeName();
    if (!ok) {
        Fail();
        throw CreateError(FFileName);
    }
    if (s.File != INVALID_HANDLE_VALUE) ::CloseHandle(std::exchange(s.File, INVALID_HANDLE_VALUE));
    s.Mode = TState::TMode::Committed;
}

void TFileSave::Discard()
{
    TState& s = *FState;
    if (s.File != INVALID_HANDLE_VALUE) ::CloseHandle(std::exchange(s.File, INVALID_HANDLE_VALUE));
    if (!s.Temp.empty()) ::DeleteFileW(s.Temp.c_str());
    s.Temp.clear();
    if (s.Mode != TState::TMode::Committed) s.Mode = TState::TMode::Failed;
}

void SetUnnamedTemporaryFiles(bool) {}

#endif

TLoadedText LoadTextFile(const QString& fileName)
{
    return DecodeText(NormalizeTextBytes(ReadFileBytes(fileName)));
}

void WriteFileBytes(const QString& fileName, QByteArrayView bytes)
{
    TFileSave(fileName).Commit(bytes);
}

void SaveTextFile(const QString& fileName, const QString& text, bool latin1)
{
    WriteFileBytes(fileName, EncodeText(text, latin1));
}

QString FirstLine(const QString& text, int maxChars)
{
    qsizetype end = 0;
    while (end < text.size() && end < maxChars && text[end] != u'\r' && text[end] != u'\n') ++end;
    if (end == maxChars && end < text.size() && text[end - 1].isHighSurrogate() && text[end].isLowSurrogate())
        --end;
    return text.left(end);
}
