#pragma once
// Whole-file text load and save. Reading cuts the text at the first zero byte and turns every
// lone CR and lone LF into CR LF. Text is decoded as UTF-8 when the bytes are valid UTF-8, else
// one byte per character in the 8-bit code page (CodePage.h: Latin-1, on Windows the system's
// code page); saving encodes it back the same way.
//
// Only regular files count as files: a folder, FIFO, device or socket (also behind a symbolic
// link) does not exist for RegularFileExists, cannot be read and is never written, and nothing
// here ever waits on one. Saves follow symbolic links to their target and:
// - replace the file in one step (a temporary file beside it, synced, then given the file's
//   name), so a failed or interrupted save leaves the earlier file whole; an existing file keeps its
//   permission bits and, where the user may set them, its owner and group;
// - write in place where a replace would fail or split the file: in a folder the user may not
//   write, and for a file with a second hard link. In place means the whole new content is
//   written over the old, the file truncated to its length and synced; a failure part-way
//   leaves a mixed file and is reported as any other.
// A file the user may not write is not replaced either.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>

struct TLoadedText {
    QString Text;
    bool Latin1 = false;  // decoded one byte per character, in the 8-bit code page
};

// The bytes cut at the first zero byte, with lone CR and lone LF made CR LF.
QByteArray NormalizeTextBytes(QByteArrayView bytes);
TLoadedText DecodeText(QByteArrayView bytes);
// Characters of the 8-bit code page as one byte each when latin1, anything beyond as UTF-8.
QByteArray EncodeText(QStringView text, bool latin1);
// The same, appended to out.
void AppendEncodedText(QByteArray* out, QStringView text, bool latin1);

// A regular file, after following symbolic links.
bool RegularFileExists(const QString& fileName);
// Anything at all at the path, after following symbolic links (a dangling link is nothing); a
// path that cannot be looked up (a folder on the way that may not be searched) counts as there.
bool PathExists(const QString& fileName);

// Throws EFileError "Cannot open file NAME", also for a path that is not a regular file.
QByteArray ReadFileBytes(const QString& fileName);
// At most the first maxBytes of the file (all of it when maxBytes < 0); *whole, when given, tells
// whether that is the whole file.
QByteArray ReadFileBytes(const QString& fileName, qint64 maxBytes, bool* whole);
TLoadedText LoadTextFile(const QString& fileName);
// The first line of a one-line file, as FirstLine would take it from the loaded text, reading
// only the bytes that line needs. Its encoding is decided on the line's own bytes.
TLoadedText LoadFirstLine(const QString& fileName, int maxChars = 4096);
// Throws EFileError "Cannot create file NAME".
void WriteFileBytes(const QString& fileName, QByteArrayView bytes);
void SaveTextFile(const QString& fileName, const QString& text, bool latin1);

// A save whose bytes come in pieces (a reply as it arrives), by the same rules as WriteFileBytes.
// Where the file is replaced, each piece goes into the temporary file as it comes and the kernel
// is asked to write it back early, so Commit waits only for the tail. Where it is written in
// place, the pieces are held until Commit. Either way a save that is not committed leaves the
// earlier file whole and no temporary file: Discard and the destructor remove it. Nothing is
// opened before Open, the first piece or Commit.
//
// The temporary file has no name where the file system has unnamed temporary files (Linux's
// O_TMPFILE), so a process killed while it saves leaves nothing behind. Elsewhere it is named
// ".NAME.N.tmp" beside the file (N a random number in base 36), and each save removes what killed
// saves of the same file left under that naming; a live save holds a lock on its own, which tells
// it apart.
class TFileSave {
public:
    // Write-back is started in stretches of this size.
    static constexpr qint64 KWriteBackStretch = 4 * 1024 * 1024;

    explicit TFileSave(QString fileName);
    ~TFileSave();
    TFileSave(const TFileSave&) = delete;
    TFileSave& operator=(const TFileSave&) = delete;

    // Opens the save now, as its first piece would: false when the file cannot be saved (the save
    // has then failed). So a save whose content comes late is known to be possible beforehand.
    bool Open();
    // False once the save has failed (or was discarded); it then takes no more pieces and its
    // Commit throws.
    bool Write(QByteArrayView piece);
    // Syncs and puts the content in the file's place, last piece included. Throws EFileError
    // "Cannot create file NAME".
    void Commit(QByteArrayView last = {});
    void Discard();
    QString ErrorText() const { return QStringLiteral("Cannot create file ") + FFileName; }

private:
    struct TState;
    bool Fail();
    bool TakeName();
    bool CopyTemporaryInPlace();

    QString FFileName;
    std::unique_ptr<TState> FState;
};

// Saves put their content into an unnamed temporary file where the file system has them, so that
// a save killed on its way leaves nothing; off, they take the named route of the file systems
// without. Tests switch it to see both routes on any file system.
void SetUnnamedTemporaryFiles(bool allowed);

// The first line of a text (up to the first CR or LF), cut after maxChars UTF-16 code units but
// never inside a surrogate pair.
QString FirstLine(const QString& text, int maxChars = 4096);
