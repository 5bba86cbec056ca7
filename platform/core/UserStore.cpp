/*
 * Keeps typed values, integers or text, under a tree of keys belonging to the current user, with
 * TRegistry as the way in. TRegistry holds just the open key's path and a flag, no handle: Resolve
 * turns a key text into a list of names, and reads and writes pass that list to the Backend
 * functions. Those come in two sets chosen at compile time, one calling the Windows registry, the
 * other loading an IniStore, changing it and saving it whole. OpenKey must succeed before values
 * can be read or written; otherwise OpenPath throws ERegistryException. StoredValue carries data
 * between the two layers.
 */
#include "platform/core/UserStore.h"

#include "platform/core/Exception.h"
#include "platform/core/TextFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// The kind tells which member counts: integer for Integer, text for Text, neither for Other. Other
// stands for registry data of a type not handled here, and for entries listed by name alone.
struct StoredValue {
    enum Kind { Integer, Text, Other };
    Kind kind = Other;
    qint32 integer = 0;
    QString text;
};

using StoredWrites = std::vector<std::pair<QString, StoredValue>>;

// Refuses control characters, which includes the line feed: in the store file a key name stands
// unescaped in its section line, so a line feed there would cut that line in two. An empty name
// passes, so callers split paths with empty parts skipped.
bool ValidKeyName(const QString& name)
{
    for (QChar c : name)
        if (c.unicode() < 0x20) return false;
    return true;
}

#ifdef Q_OS_WIN

// The registry itself under HKEY_CURRENT_USER; it compares names without regard to case.
std::wstring NativePath(const QStringList& path)
{
    return path.join(QLatin1Char('\\')).toStdWString();
}

// Closes the key on every way out of a function, a throw included. Out() hands over the bare slot
// without closing what it holds, so one object is to be filled once.
class KeyHandle {
public:
    ~KeyHandle()
    {
        if (FKey) RegCloseKey(FKey);
    }
    HKEY* Out() { return &FKey; }
    HKEY Get() const { return FKey; }

private:
    HKEY FKey = nullptr;
};

// Any failure to open counts as absent, so a key the user may not read is reported like one that
// is not there.
bool BackendKeyExists(const QStringList& path)
{
    KeyHandle key;
    return RegOpenKeyExW(HKEY_CURRENT_USER, NativePath(path).c_str(), 0, KEY_READ, key.Out()) ==
           ERROR_SUCCESS;
}

// The call opens the key when it exists already and makes missing keys on the way, so success
// means the key is there, not that it is new.
bool BackendCreateKey(const QStringList& path)
{
    KeyHandle key;
    return RegCreateKeyExW(HKEY_CURRENT_USER, NativePath(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_WRITE, nullptr, key.Out(), nullptr) == ERROR_SUCCESS;
}

// A value as the registry holds it; a type other than REG_DWORD and REG_SZ is Other.
StoredValue FromRegistry(DWORD type, const BYTE* data, DWORD size)
{
    StoredValue v;
    // The size is checked as well as the type: a REG_DWORD of another length stays Other instead
    // of being read short. The copy avoids reading an integer through a byte pointer that may not
    // be aligned for it.
    if (type == REG_DWORD && size == sizeof(DWORD)) {
        DWORD integer = 0;
        std::memcpy(&integer, data, sizeof integer);
        v.kind = StoredValue::Integer;
        v.integer = qint32(integer);
    } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // Sizes are in bytes and usually count the closing zero, which the data may also lack.
        // "ab" stored with its zero has 6 bytes, so length is 3 and the loop below trims it to 2.
        // An odd last byte is dropped by the division. REG_EXPAND_SZ text comes back with its
        // %NAME% parts as stored.
        size_t length = size / sizeof(wchar_t);
        std::vector<wchar_t> text(length + 1, L'\0');
        std::memcpy(text.data(), data, length * sizeof(wchar_t));
        while (length > 0 && text[length - 1] == L'\0') --length;
        v.kind = StoredValue::Text;
        v.text = QString::fromWCharArray(text.data(), qsizetype(length));
    }
    return v;
}

std::optional<StoredValue> BackendRead(const QStringList& path, const QString& name)
{
    KeyHandle key;
    // A key that cannot be opened gives the same answer as a missing value. Past this point only a
    // missing value does; other errors throw.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, NativePath(path).c_str(), 0, KEY_QUERY_VALUE, key.Out()) !=
        ERROR_SUCCESS)
        return std::nullopt;
    const std::wstring wname = name.toStdWString();
    DWORD type = 0, size = 0;
    // Asks for the size alone; the data follows in a second call. A value that has grown in
    // between no longer fits the buffer, and that second call then fails and throws.
    LONG rc = RegQueryValueExW(key.Get(), wname.c_str(), nullptr, &type, nullptr, &size);
    if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (rc != ERROR_SUCCESS) throw ERegistryException(QStringLiteral("Cannot read value \"%1\"").arg(name));
    // The spare bytes keep the buffer from being empty for a value of size zero, so its pointer is
    // not null, which the call would take as a question for the size.
    std::vector<BYTE> data(size_t(size) + sizeof(wchar_t), 0);
    rc = RegQueryValueExW(key.Get(), wname.c_str(), nullptr, &type, data.data(), &size);
    if (rc != ERROR_SUCCESS) throw ERegistryException(QStringLiteral("Cannot read value \"%1\"").arg(name));
    return FromRegistry(type, data.data(), size);
}

// The names of the key's values, or with data also the values themselves.
StoredWrites EnumerateValues(HKEY key, bool data, const QStringList& path)
{
    const QString failure = QStringLiteral("Cannot read key %1").arg(path.join(QLatin1Char('\\')));
    DWORD count = 0, maxName = 0, maxData = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &maxName,
                         &maxData, nullptr, nullptr) != ERROR_SUCCESS)
        throw ERegistryException(failure);
    // The longest name is reported without its closing zero, but the enumeration writes one, hence
    // the extra character.
    std::vector<wchar_t> name(size_t(maxName) + 1);
    std::vector<BYTE> bytes(data ? size_t(maxData) + sizeof(wchar_t) : 0);
    StoredWrites values;
    for (DWORD i = 0; i < count; ++i) {
        // Both sizes are set anew for each value because the call overwrites them with the lengths
        // it found. Carried over, a 3-character name would leave too little room for a longer one
        // after it.
        DWORD nameSize = DWORD(name.size()), dataSize = DWORD(bytes.size()), type = 0;
        const LONG rc = RegEnumValueW(key, i, name.data(), &nameSize, nullptr, &type,
                                      data ? bytes.data() : nullptr, data ? &dataSize : nullptr);
        // Values removed since the count was taken end the list early and are no error.
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) throw ERegistryException(failure);
        values.emplace_back(QString::fromWCharArray(name.data(), qsizetype(nameSize)),
                            data ? FromRegistry(type, bytes.data(), dataSize) : StoredValue());
    }
    return values;
}

StoredWrites BackendReadAll(const QStringList& path)
{
    KeyHandle key;
    const LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, NativePath(path).c_str(), 0, KEY_QUERY_VALUE, key.Out());
    // A missing key is an empty list, while other failures throw. BackendRead is more lenient and
    // treats every failed open as no value.
    if (rc == ERROR_FILE_NOT_FOUND) return {};
    if (rc != ERROR_SUCCESS)
        throw ERegistryException(QStringLiteral("Cannot read key %1").arg(path.join(QLatin1Char('\\'))));
    return EnumerateValues(key.Get(), true, path);
}

// Values go in one at a time, so a throw leaves those before it written. Whatever is not Integer
// is written as text.
void SetValues(HKEY key, const StoredWrites& writes)
{
    for (const auto& [name, value] : writes) {
        const std::wstring wname = name.toStdWString();
        LONG rc;
        if (value.kind == StoredValue::Integer) {
            const DWORD data = DWORD(value.integer);
            rc = RegSetValueExW(key, wname.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                                sizeof data);
        } else {
            const std::wstring data = value.text.toStdWString();
            // The length is in bytes and includes the closing zero: "50,60" has 5 characters, so
            // (5 + 1) * 2 = 12 bytes.
            rc = RegSetValueExW(key, wname.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                DWORD((data.size() + 1) * sizeof(wchar_t)));
        }
        if (rc != ERROR_SUCCESS)
            throw ERegistryException(QStringLiteral("Cannot write value \"%1\"").arg(name));
    }
}

// The right to query is requested just for a replace, which has to list the existing names first.
void BackendWrite(const QStringList& path, const StoredWrites& writes, bool replace)
{
    KeyHandle key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, NativePath(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | (replace ? KEY_QUERY_VALUE : 0), nullptr, key.Out(),
                        nullptr) != ERROR_SUCCESS)
        throw ERegistryException(QStringLiteral("Cannot create key %1").arg(path.join(QLatin1Char('\\'))));
    // The names are collected in full before the first delete, as deleting while walking by index
    // would shift the later values and skip some.
    if (replace) {
        // The registry has no replace of a whole key: the values not written again are deleted.
        for (const auto& [name, unused] : EnumerateValues(key.Get(), false, path)) {
            // Compared folded because the registry ignores case: with "X" stored and "x" to be
            // written, "X" is kept here and then overwritten by SetValues.
            const QString folded = name.toCaseFolded();
            const bool kept = std::any_of(writes.begin(), writes.end(), [&](const auto& write) {
                return write.first.toCaseFolded() == folded;
            });
            if (!kept && RegDeleteValueW(key.Get(), name.toStdWString().c_str()) != ERROR_SUCCESS)
                throw ERegistryException(QStringLiteral("Cannot delete value \"%1\"").arg(name));
        }
    }
    SetValues(key.Get(), writes);
}

#else

// Away from Windows the hierarchy lives in one INI-style file: a section per key, named by its
// path, and one line per value, its name quoted and its data typed as in the registry:
//   [SOFTWARE\keLdor\WynHTTPXMLPost\Form1]
//   "x"=dword:00000064
//   "GridDrawGrid1"="50,60"
// Names are matched case-folded and keep the spelling they were first written with. Every use
// reads the file afresh and every write replaces it in one step, so a failed write never
// truncates it; a file that does not parse is never rewritten.

QString Fold(const QString& s)
{
    return s.toCaseFolded();
}

// Compares the first count names of two paths. A path shorter than count does not match, so with
// count set to one path's full length this asks whether the other is that key or lies below it.
bool SameNames(const QStringList& a, const QStringList& b, qsizetype count)
{
    if (a.size() < count || b.size() < count) return false;
    for (qsizetype i = 0; i < count; ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

struct StoredEntry {
    QString name;
    StoredValue value;
};

// One section of the file, its values in file order. Names are unique when folded, because whoever
// adds a value calls Find first.
struct StoredKey {
    QStringList path;
    std::vector<StoredEntry> values;

    // The pointer leads into the vector and holds until the next value is added to this key.
    StoredEntry* Find(const QString& name)
    {
        const QString folded = Fold(name);
        for (StoredEntry& e : values)
            if (Fold(e.name) == folded) return &e;
        return nullptr;
    }
};

// An empty text is not hex. Signs, spaces and prefixes are refused too, so what passes can go to
// the number conversions as it is.
bool IsHex(const QString& s)
{
    for (QChar c : s)
        if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) &&
            !(c >= QLatin1Char('a') && c <= QLatin1Char('f')) &&
            !(c >= QLatin1Char('A') && c <= QLatin1Char('F')))
            return false;
    return !s.isEmpty();
}

// The inverse of Unquote. Control characters become \x and two digits, which is enough below 0x20:
// a line feed turns into \x0a, so a value stays on one line of the file.
QString Quote(const QString& s)
{
    QString out = QStringLiteral("\"");
    for (QChar c : s) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (c.unicode() < 0x20) {
            out += QStringLiteral("\\x%1").arg(int(c.unicode()), 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out + QLatin1Char('"');
}

// Reads a quoted text that starts at pos; on success pos is just past the closing quote.
std::optional<QString> Unquote(const QString& line, qsizetype& pos)
{
    if (pos >= line.size() || line[pos] != QLatin1Char('"')) return std::nullopt;
    QString out;
    for (++pos; pos < line.size(); ++pos) {
        const QChar c = line[pos];
        if (c == QLatin1Char('"')) {
            ++pos;
            return out;
        }
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        if (++pos >= line.size()) return std::nullopt;
        const QChar e = line[pos];
        if (e == QLatin1Char('\\') || e == QLatin1Char('"')) {
            // For \x0a, pos stands on the x, the two digits are read after it, and pos then moves
            // to the last digit so that the loop's own step leaves the escape. The size check
            // makes sure both digits lie inside the line.
            out += e;
        } else if (e == QLatin1Char('x') && pos + 2 < line.size() && IsHex(line.mid(pos + 1, 2))) {
            out += QChar(line.mid(pos + 1, 2).toInt(nullptr, 16));
            pos += 2;
        } else {
            // An unknown escape fails the whole text. Guessing at it would let the next save write
            // the guess back.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Takes the two forms Save writes, and fewer than 8 hex digits as well: dword:64 gives 100.
// Anything after a closing quote makes the data invalid.
std::optional<StoredValue> ParseData(const QString& data)
{
    StoredValue v;
    if (data.startsWith(QLatin1String("dword:"))) {
        const QString hex = data.mid(6);
        if (!IsHex(hex) || hex.size() > 8) return std::nullopt;
        v.kind = StoredValue::Integer;
        // Read unsigned first, since the upper half of the range does not fit a signed number:
        // ffffffff is 4294967295 and becomes -1.
        v.integer = qint32(hex.toUInt(nullptr, 16));
        return v;
    }
    qsizetype pos = 0;
    std::optional<QString> text = Unquote(data, pos);
    if (!text || pos != data.size()) return std::nullopt;
    v.kind = StoredValue::Text;
    v.text = *text;
    return v;
}

// The whole store in memory. The Backend functions each load their own copy, and a change lasts
// only if Save follows.
class IniStore {
public:
    // Reads the store; a missing file is an empty store.
    static IniStore Load()
    {
        IniStore store;
        store.FFileName = TRegistry::StoreFileName();
        // Only a regular file is a store; anything else in its place is none, and is never read.
        if (!RegularFileExists(store.FFileName)) return store;
        QByteArray bytes;
        try {
            // File errors are turned into ERegistryException, here and in Save, so the Backend
            // functions have one type to catch or pass on.
            bytes = ReadFileBytes(store.FFileName);
        } catch (const EFileError&) {
            throw ERegistryException(
                QStringLiteral("Cannot read the per-user store file %1").arg(store.FFileName));
        }
        // Decoded strictly, not with DecodeText, whose fallback to one byte per character would
        // accept invalid bytes. Those would otherwise be read as other characters and written back
        // that way by the next save.
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(bytes);
        if (decoder.hasError() || text.contains(QChar(0))) store.Damaged(0);
        store.Parse(text);
        return store;
    }

    // Writes the file from the parsed keys alone, so comment lines and layout that Parse skipped
    // are gone after a save.
    void Save() const
    {
        QString text =
            QStringLiteral("; Per-user store: one section per key; values are dword:HEX or \"text\".\n");
        for (const StoredKey& key : FKeys) {
            text += QLatin1String("\n[") + key.path.join(QLatin1Char('\\')) + QLatin1String("]\n");
            for (const StoredEntry& e : key.values) {
                text += Quote(e.name) + QLatin1Char('=');
                // The cast gives negative numbers their 8-digit form, which ParseData takes back:
                // 100 becomes 00000064 and -1 becomes ffffffff.
                if (e.value.kind == StoredValue::Integer)
                    text += QStringLiteral("dword:%1").arg(quint32(e.value.integer), 8, 16, QLatin1Char('0'));
                else
                    text += Quote(e.value.text);
                text += QLatin1Char('\n');
            }
        }
        const QString failure = QStringLiteral("Cannot write the per-user store file %1").arg(FFileName);
        // The folder may not exist before the first save; mkpath also succeeds when it is already
        // there.
        if (!QDir().mkpath(QFileInfo(FFileName).absolutePath())) throw ERegistryException(failure);
        try {
            WriteFileBytes(FFileName, text.toUtf8());
        } catch (const EFileError&) {
            throw ERegistryException(failure);
        }
    }

    // The key itself, or any key below it, is stored.
    bool Exists(const QStringList& path) const
    {
        // Given a section for A\B alone, the path A exists too, although it has no section of its
        // own.
        for (const StoredKey& key : FKeys)
            if (SameNames(key.path, path, path.size())) return true;
        return false;
    }

    // Stricter than Exists: the key needs its own section. With just A\B stored, this returns null
    // for A, so A can be opened but has no values.
    StoredKey* Find(const QStringList& path)
    {
        for (StoredKey& key : FKeys)
            if (key.path.size() == path.size() && SameNames(key.path, path, path.size())) return &key;
        return nullptr;
    }

    // Finds or adds the key; a new key takes the spelling of keys already stored above it.
    StoredKey& Ensure(const QStringList& path)
    {
        if (StoredKey* key = Find(path)) return *key;
        QStringList spelled = path;
        // For each depth, the first stored key sharing the path down to there lends its spelling.
        // With Soft\App stored, soft\app\Main is added as Soft\App\Main, so one branch does not
        // appear in two spellings.
        for (qsizetype i = 0; i < path.size(); ++i)
            for (const StoredKey& key : FKeys)
                if (SameNames(key.path, path, i + 1)) {
                    spelled[i] = key.path[i];
                    break;
                }
        FKeys.push_back(StoredKey{spelled, {}});
        return FKeys.back();
    }

private:
    [[noreturn]] void Damaged(int line) const
    {
        throw ERegistryException(
            line > 0
                ? QStringLiteral("The per-user store file %1 is damaged at line %2").arg(FFileName).arg(line)
                : QStringLiteral("The per-user store file %1 is damaged").arg(FFileName));
    }

    // Throws at the first line it cannot read, so Load hands out no partly read store that a save
    // could then write over the file.
    void Parse(const QString& text)
    {
        StoredKey* current = nullptr;
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype n = 0; n < lines.size(); ++n) {
            // Trimming also removes the CR of files with CR LF endings. Spaces that belong to a
            // name or text are inside its quotes and survive.
            const QString line = lines[n].trimmed();
            const int lineNo = int(n + 1);
            // Value lines begin with a quote, so a name that itself starts with one of these marks
            // is not mistaken for a comment or a section.
            if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
                continue;
            if (line.startsWith(QLatin1Char('['))) {
                if (!line.endsWith(QLatin1Char(']'))) Damaged(lineNo);
                const QStringList path =
                    line.mid(1, line.size() - 2).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
                if (path.isEmpty()) Damaged(lineNo);
                for (const QString& name : path)
                    if (!ValidKeyName(name)) Damaged(lineNo);
                // A section that occurs twice, in whatever case, continues the first one.
                current = &Ensure(path);
                continue;
            }
            qsizetype pos = 0;
            const std::optional<QString> name = Unquote(line, pos);
            // A value ahead of the first section has no key to belong to and counts as damage.
            if (!current || !name) Damaged(lineNo);
            const QString rest = line.mid(pos).trimmed();
            if (!rest.startsWith(QLatin1Char('='))) Damaged(lineNo);
            const std::optional<StoredValue> value = ParseData(rest.mid(1).trimmed());
            if (!value) Damaged(lineNo);
            // A repeated name keeps its first place and spelling and takes the last value.
            if (StoredEntry* e = current->Find(*name))
                e->value = *value;
            else
                current->values.push_back(StoredEntry{*name, *value});
        }
    }

    QString FFileName;
    std::deque<StoredKey> FKeys;  // stable addresses while Parse adds keys
};

// An unreadable or damaged store looks like a missing key here. OpenKey may then try to create it,
// but BackendCreateKey fails on the same load, so the file stays untouched.
bool BackendKeyExists(const QStringList& path)
{
    try {
        return IniStore::Load().Exists(path);
    } catch (const ERegistryException&) {
        return false;
    }
}

bool BackendCreateKey(const QStringList& path)
{
    try {
        IniStore store = IniStore::Load();
        // Nothing is written for a key that exists, even if it does so only through keys below it.
        if (store.Exists(path)) return true;
        store.Ensure(path);
        store.Save();
        return true;
    } catch (const ERegistryException&) {
        return false;
    }
}

// Returns a copy, as the entry found belongs to the store loaded for this call. Unlike the
// existence test, a damaged store throws.
std::optional<StoredValue> BackendRead(const QStringList& path, const QString& name)
{
    IniStore store = IniStore::Load();
    StoredKey* key = store.Find(path);
    if (!key) return std::nullopt;
    StoredEntry* e = key->Find(name);
    if (!e) return std::nullopt;
    return e->value;
}

StoredWrites BackendReadAll(const QStringList& path)
{
    IniStore store = IniStore::Load();
    StoredWrites values;
    if (StoredKey* key = store.Find(path))
        for (const StoredEntry& e : key->values) values.emplace_back(e.name, e.value);
    return values;
}

// All of them in one save; with replace, they are all the key holds afterwards.
void BackendWrite(const QStringList& path, const StoredWrites& writes, bool replace)
{
    IniStore store = IniStore::Load();
    // Adds the key if it has gone from the file since it was opened.
    StoredKey& key = store.Ensure(path);
    // Clearing leaves the key itself, so a replace with no values still saves its section and the
    // key goes on existing.
    if (replace) key.values.clear();
    for (const auto& [name, value] : writes) {
        if (StoredEntry* e = key.Find(name))
            e->value = value;
        else
            key.values.push_back(StoredEntry{name, value});
    }
    store.Save();
}

#endif

}  // namespace

// Worked out again at each load, so a change of the environment applies from the next access on.
QString TRegistry::StoreFileName()
{
    // Relative or empty values of XDG_CONFIG_HOME are ignored, as the XDG rules ask.
    QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (home.isEmpty() || QDir::isRelativePath(home)) home = QDir::homePath() + QLatin1String("/.config");
    return QDir(home).filePath(QStringLiteral("keLdor/registry.ini"));
}

// A leading backslash starts at the root, anything else below the open key. With SOFTWARE\A open,
// "B" gives SOFTWARE\A\B, "\B" gives B, and an empty text gives the open key itself. A lone
// backslash gives an empty path, which the callers refuse.
QStringList TRegistry::Resolve(const QString& key) const
{
    const QStringList names = key.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (key.startsWith(QLatin1Char('\\')) || !FOpen) return names;
    return FCurrentPath + names;
}

const QStringList& TRegistry::OpenPath() const
{
    if (!FOpen) throw ERegistryException(QStringLiteral("No key is open"));
    return FCurrentPath;
}

// The open key changes only on success; after a failure the earlier one stays open and relative
// names still start from it.
bool TRegistry::OpenKey(const QString& key, bool canCreate)
{
    const QStringList path = Resolve(key);
    if (path.isEmpty()) return false;
    for (const QString& name : path)
        if (!ValidKeyName(name)) return false;
    // Creation is tried only when the key was not found and the caller permits it.
    if (!BackendKeyExists(path) && !(canCreate && BackendCreateKey(path))) return false;
    FCurrentPath = path;
    FOpen = true;
    return true;
}

bool TRegistry::KeyExists(const QString& key) const
{
    const QStringList path = Resolve(key);
    if (path.isEmpty()) return false;
    for (const QString& name : path)
        if (!ValidKeyName(name)) return false;
    return BackendKeyExists(path);
}

// From here on relative keys start at the root, and reading or writing a value throws until a key
// is opened.
void TRegistry::CloseKey()
{
    FCurrentPath.clear();
    FOpen = false;
}

// Does not throw for a closed key or a failed read, it answers false. True does not promise a
// readable value: one of kind Other exists, yet ReadInteger and ReadString both throw on it.
bool TRegistry::ValueExists(const QString& name) const
{
    if (!FOpen) return false;
    try {
        return BackendRead(FCurrentPath, name).has_value();
    } catch (const ERegistryException&) {
        return false;
    }
}

// No conversion between kinds: the text "5" throws here just as an absent value does, with another
// message.
qint32 TRegistry::ReadInteger(const QString& name) const
{
    const std::optional<StoredValue> v = BackendRead(OpenPath(), name);
    if (!v) throw ERegistryException(QStringLiteral("Value \"%1\" does not exist").arg(name));
    if (v->kind != StoredValue::Integer)
        throw ERegistryException(QStringLiteral("Value \"%1\" is not an integer").arg(name));
    return v->integer;
}

QString TRegistry::ReadString(const QString& name) const
{
    const std::optional<StoredValue> v = BackendRead(OpenPath(), name);
    if (!v) throw ERegistryException(QStringLiteral("Value \"%1\" does not exist").arg(name));
    if (v->kind != StoredValue::Text)
        throw ERegistryException(QStringLiteral("Value \"%1\" is not text").arg(name));
    return v->text;
}

// A batch of one. With the file store each such call reads and rewrites the whole file, so several
// values are better passed to WriteValues together.
void TRegistry::WriteInteger(const QString& name, qint32 value)
{
    WriteValues({{name, value}});
}

void TRegistry::WriteString(const QString& name, const QString& value)
{
    WriteValues({{name, value}});
}

namespace {

// Keeps order and duplicates. Both backends write in this order, so the last of two equal names
// wins.
StoredWrites ToStored(const QList<TRegistryValue>& values)
{
    StoredWrites writes;
    writes.reserve(size_t(values.size()));
    for (const TRegistryValue& value : values) {
        StoredValue v;
        if (const qint32* integer = std::get_if<qint32>(&value.Data)) {
            v.kind = StoredValue::Integer;
            v.integer = *integer;
        } else {
            v.kind = StoredValue::Text;
            v.text = std::get<QString>(value.Data);
        }
        writes.emplace_back(value.Name, v);
    }
    return writes;
}

}  // namespace

// Values of the key that are not in the list stay as they are. In the file store the list goes in
// with one save, so it is written as a whole or not at all.
void TRegistry::WriteValues(const QList<TRegistryValue>& values)
{
    BackendWrite(OpenPath(), ToStored(values), false);
}

// Afterwards the key holds just these values; an empty list empties it but leaves the key. In the
// registry this takes several steps, and a failure between them leaves some of the old values
// deleted.
void TRegistry::ReplaceValues(const QList<TRegistryValue>& values)
{
    BackendWrite(OpenPath(), ToStored(values), true);
}

// Values of kind Other are left out, so the list can be shorter than what the key holds. Passing
// it on to ReplaceValues would delete the ones left out.
QList<TRegistryValue> TRegistry::ReadValues() const
{
    QList<TRegistryValue> values;
    for (const auto& [name, value] : BackendReadAll(OpenPath())) {
        if (value.kind == StoredValue::Integer)
            values.append({name, value.integer});
        else if (value.kind == StoredValue::Text)
            values.append({name, value.text});
    }
    return values;
}
