#include "platform/core/TextFile.h"

#include "platform/core/Exception.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <new>
#include <optional>
#include <utility>

#ifdef Q_OS_WIN
#include <QDir>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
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
    return {QString::fromLatin1(bytes.data(), bytes.size()), true};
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
    // Runs of one-byte characters and runs of the others; a character the user typed beyond one
    // byte goes out as UTF-8.
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        qsizetype j = i;
        while (j < n && text[j].unicode() <= 0xFF) ++j;
        if (j > i) out->append(text.mid(i, j - i).toLatin1());
        i = j;
        while (j < n && text[j].unicode() > 0xFF) ++j;
        if (j > i) out->append(text.mid(i, j - i).toUtf8());
        i = j;
    }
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
    if (utf8.hasError()) loaded = {QString::fromLatin1(line.left(maxChars)), true};
    loaded.Text = FirstLine(loaded.Text, maxChars);
    return loaded;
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

// Room for the temporary file beside path, created O_EXCL under a fresh name; -1 with errno set
// when the folder will not have it.
int CreateTemporaryBeside(const QByteArray& path, bool forOldFile, QByteArray* temp)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray() : path.left(slash + 1);
    const QByteArray name = path.mid(slash + 1);
    for (int attempt = 0;; ++attempt) {
        // Short enough for any file name's folder entry.
        *temp = folder + '.' + name.left(200) + '.' +
                QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        // A new file gets the mode any new file gets (0666 less the umask); an old one its own.
        const int fd =
            ::open(temp->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, forOldFile ? 0600 : 0666);
        if (fd >= 0 || errno != EEXIST || attempt > 100) return fd;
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
    QByteArray Temp;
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
    const std::optional<QByteArray> path = FollowLinks(QFile::encodeName(FFileName));
    if (!path || FFileName.isEmpty()) return false;
    s.Path = *path;
    s.Exists = ::stat(s.Path.constData(), &s.Old) == 0;
    if (s.Exists && (!S_ISREG(s.Old.st_mode) || ::access(s.Path.constData(), W_OK) != 0)) return false;
    // A second name of the file keeps seeing the new content only when the file itself is written.
    if (s.Exists && s.Old.st_nlink > 1) {
        s.Mode = TState::TMode::InPlace;
        return true;
    }
    const int fd = CreateTemporaryBeside(s.Path, s.Exists, &s.Temp);
    if (fd < 0) {
        s.Temp.clear();
        if (!s.Exists || !FolderRefused(errno)) return false;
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
    if (s.Mode == TState::TMode::Unopened && !Open()) return Fail();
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
    TFd fd(::open(s.Temp.constData(), O_RDONLY | O_CLOEXEC));
    QByteArray bytes;
    qsizetype got = 0;
    bool ok = fd.Get() >= 0;
    while (ok && (ok = ReadSome(fd.Get(), &bytes, 1024 * 1024, &got)) && got > 0) {
    }
    return ok && bytes.size() == s.Written && WriteInPlace(s.Path, bytes);
}

void TFileSave::Commit(QByteArrayView last)
{
    TState& s = *FState;
    if (s.Mode == TState::TMode::Unopened && !Open()) Fail();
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
        ok = ok && ::fsync(s.Fd.Get()) == 0;
        ok = s.Fd.Close() && ok;
        if (ok && ::rename(s.Temp.constData(), s.Path.constData()) == 0)
            s.Temp.clear();
        else if (ok)
            ok = s.Exists && FolderRefused(errno) && CopyTemporaryInPlace();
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
    s.Fd.Close();
    if (!s.Temp.isEmpty()) ::unlink(s.Temp.constData());
    s.Temp.clear();
    s.Held = QByteArray();
    if (s.Mode != TState::TMode::Committed) s.Mode = TState::TMode::Failed;
}

bool RegularFileExists(const QString& fileName)
{
    struct stat st {};
    return !fileName.isEmpty() && ::stat(QFile::encodeName(fileName).constData(), &st) == 0 &&
           S_ISREG(st.st_mode);
}

QByteArray ReadFileBytes(const QString& fileName)
{
    struct stat st {};
    TFd fd(OpenRegularForReading(fileName, &st));
    if (fd.Get() < 0) throw OpenError(fileName);
    QByteArray bytes;
    // The announced size, then on until the end in case the file grew meanwhile. A file too large
    // to hold is a file that cannot be read.
    qsizetype want = std::max<qsizetype>(qsizetype(st.st_size), 0) + 1;
    try {
        for (;;) {
            qsizetype got = 0;
            if (!ReadSome(fd.Get(), &bytes, want, &got)) throw OpenError(fileName);
            if (got == 0) break;
            want = std::max<qsizetype>(want - got, 64 * 1024);
        }
    } catch (const std::bad_alloc&) {
        throw OpenError(fileName);
    }
    return bytes;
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

QByteArray ReadFileBytes(const QString& fileName)
{
    qint64 size = 0;
    THandle file(OpenRegularForReading(fileName, &size));
    if (file.Get() == INVALID_HANDLE_VALUE) throw OpenError(fileName);
    QByteArray bytes;
    // The announced size, then on until the end in case the file grew meanwhile. A file too large
    // to hold is a file that cannot be read.
    qsizetype want = qsizetype(std::min<qint64>(std::max<qint64>(size, 0), 1 << 30)) + 1;
    try {
        for (;;) {
            qsizetype got = 0;
            if (!ReadSome(file.Get(), &bytes, want, &got)) throw OpenError(fileName);
            if (got == 0) break;
            want = std::max<qsizetype>(want - got, 64 * 1024);
        }
    } catch (const std::bad_alloc&) {
        throw OpenError(fileName);
    }
    return bytes;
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

struct TFileSave::TState {
    std::optional<QSaveFile> File;
    bool Failed = false;
    bool Committed = false;
};

TFileSave::TFileSave(QString fileName) : FFileName(std::move(fileName)), FState(std::make_unique<TState>()) {}

TFileSave::~TFileSave()
{
    Discard();
}

bool TFileSave::Open()
{
    FState->File.emplace(FFileName);
    return FState->File->open(QIODevice::WriteOnly);
}

bool TFileSave::Write(QByteArrayView piece)
{
    TState& s = *FState;
    if (s.Failed || s.Committed) return false;
    if (!s.File && !Open()) return Fail();
    if (s.File->write(piece.data(), piece.size()) != piece.size()) return Fail();
    return true;
}

bool TFileSave::Fail()
{
    Discard();
    FState->Failed = true;
    return false;
}

void TFileSave::Commit(QByteArrayView last)
{
    TState& s = *FState;
    if (!Write(last) || !s.File->commit()) {
        Fail();
        throw CreateError(FFileName);
    }
    s.File.reset();
    s.Committed = true;
}

void TFileSave::Discard()
{
    TState& s = *FState;
    if (s.File) s.File->cancelWriting();
    s.File.reset();
    if (!s.Committed) s.Failed = true;
}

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
