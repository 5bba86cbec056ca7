#include "platform/TextFile.h"

#include "platform/Exception.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <optional>
#include <utility>

#ifndef Q_OS_WIN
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
int OpenRegularForReading(const QString& fileName)
{
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st{};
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

bool WriteAllAt(int fd, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, size_t(bytes.size() - done), off_t(done));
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
        struct stat st{};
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

bool FolderRefused(int error) { return error == EACCES || error == EPERM; }

enum class TReplace { Done, Refused, Failed };

// Writes the bytes to a new file beside path, syncs it, gives it the old file's mode, owner and
// group, and renames it over path. Refused when the folder does not let the user do that.
TReplace ReplaceAtomically(const QByteArray& path, QByteArrayView bytes, const struct stat* old)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray() : path.left(slash + 1);
    const QByteArray name = path.mid(slash + 1);
    QByteArray temp;
    TFd fd;
    for (int attempt = 0; fd.Get() < 0; ++attempt) {
        temp = folder + '.' + name + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) +
               ".tmp";
        // A new file gets the mode any new file gets (0666 less the umask); an old one its own.
        const int created =
            ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, old ? 0600 : 0666);
        if (created >= 0) {
            fd.Reset(created);
        } else if (errno != EEXIST || attempt > 100) {
            return FolderRefused(errno) ? TReplace::Refused : TReplace::Failed;
        }
    }
    bool ok = WriteAllAt(fd.Get(), bytes);
    if (ok && old) {
        // Owner first: a change of owner clears the set-id bits, which the mode then restores.
        if (::fchown(fd.Get(), old->st_uid, old->st_gid) != 0)
            (void)::fchown(fd.Get(), uid_t(-1), old->st_gid);
        ok = ::fchmod(fd.Get(), old->st_mode & 07777) == 0;
    }
    ok = ok && ::fsync(fd.Get()) == 0;
    ok = fd.Close() && ok;
    if (!ok) {
        ::unlink(temp.constData());
        return TReplace::Failed;
    }
    if (::rename(temp.constData(), path.constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        return FolderRefused(error) ? TReplace::Refused : TReplace::Failed;
    }
    return TReplace::Done;
}

// The whole content over the old, then the file cut to its length and synced.
bool WriteInPlace(const QByteArray& path, QByteArrayView bytes)
{
    TFd fd(::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) return false;
    struct stat st{};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const bool ok = WriteAllAt(fd.Get(), bytes) && ::ftruncate(fd.Get(), off_t(bytes.size())) == 0 &&
                    ::fsync(fd.Get()) == 0;
    return fd.Close() && ok;
}

#endif

}  // namespace

#ifndef Q_OS_WIN

bool RegularFileExists(const QString& fileName)
{
    struct stat st{};
    return !fileName.isEmpty() && ::stat(QFile::encodeName(fileName).constData(), &st) == 0 &&
           S_ISREG(st.st_mode);
}

QByteArray ReadFileBytes(const QString& fileName)
{
    TFd fd(OpenRegularForReading(fileName));
    if (fd.Get() < 0) throw OpenError(fileName);
    struct stat st{};
    ::fstat(fd.Get(), &st);
    QByteArray bytes;
    // The announced size, then on until the end in case the file grew meanwhile.
    qsizetype want = std::max<qsizetype>(qsizetype(st.st_size), 0) + 1;
    for (;;) {
        qsizetype got = 0;
        if (!ReadSome(fd.Get(), &bytes, want, &got)) throw OpenError(fileName);
        if (got == 0) break;
        want = std::max<qsizetype>(want - got, 64 * 1024);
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
        const qsizetype end = [&] {
            for (qsizetype i = from; i < line.size(); ++i)
                if (line[i] == '\r' || line[i] == '\n' || line[i] == '\0') return i;
            return qsizetype(-1);
        }();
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
    // A line cut at the cap may end inside a character: that one is left out, not taken for an
    // error; anywhere else an incomplete character is one.
    QStringDecoder utf8(QStringDecoder::Utf8, capped ? QStringDecoder::Flag::ConvertInitialBom
                                                     : QStringDecoder::Flag::ConvertInitialBom |
                                                           QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(line);
    TLoadedText loaded{text, false};
    if (utf8.hasError()) loaded = {QString::fromLatin1(line.left(maxChars)), true};
    loaded.Text = FirstLine(loaded.Text, maxChars);
    return loaded;
}

void WriteFileBytes(const QString& fileName, QByteArrayView bytes)
{
    const std::optional<QByteArray> path = FollowLinks(QFile::encodeName(fileName));
    if (!path || fileName.isEmpty()) throw CreateError(fileName);
    struct stat st{};
    const bool exists = ::stat(path->constData(), &st) == 0;
    if (exists && (!S_ISREG(st.st_mode) || ::access(path->constData(), W_OK) != 0))
        throw CreateError(fileName);
    // A second name of the file keeps seeing the new content only when the file itself is written.
    if (!exists || st.st_nlink <= 1) {
        switch (ReplaceAtomically(*path, bytes, exists ? &st : nullptr)) {
        case TReplace::Done: return;
        case TReplace::Failed: throw CreateError(fileName);
        case TReplace::Refused:
            if (!exists) throw CreateError(fileName);
            break;
        }
    }
    if (!WriteInPlace(*path, bytes)) throw CreateError(fileName);
}

#else

bool RegularFileExists(const QString& fileName) { return QFileInfo(fileName).isFile(); }

QByteArray ReadFileBytes(const QString& fileName)
{
    QFile file(fileName);
    if (!QFileInfo(fileName).isFile() || !file.open(QIODevice::ReadOnly)) throw OpenError(fileName);
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) throw OpenError(fileName);
    return bytes;
}

TLoadedText LoadFirstLine(const QString& fileName, int maxChars)
{
    TLoadedText loaded = LoadTextFile(fileName);
    loaded.Text = FirstLine(loaded.Text, maxChars);
    return loaded;
}

void WriteFileBytes(const QString& fileName, QByteArrayView bytes)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) throw CreateError(fileName);
    if (file.write(bytes.data(), bytes.size()) != bytes.size()) {
        file.cancelWriting();
        throw CreateError(fileName);
    }
    if (!file.commit()) throw CreateError(fileName);
}

#endif

TLoadedText LoadTextFile(const QString& fileName)
{
    return DecodeText(NormalizeTextBytes(ReadFileBytes(fileName)));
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
