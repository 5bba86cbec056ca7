#pragma once
// The per-user store: a hierarchy of keys holding typed values (32-bit integers and text), with
// key and value names compared without regard to letter case. The root is the current user's:
// on Windows HKEY_CURRENT_USER of the registry itself; elsewhere a file in the XDG config home
// ($XDG_CONFIG_HOME, else ~/.config), looked up afresh at every use.
#include "platform/core/Exception.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <variant>

// A store that cannot be read or written, a missing value or a value of another type.
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

// A named value to be written: an integer or text.
struct TRegistryValue {
    QString Name;
    std::variant<qint32, QString> Data;
};

// Access to the store, one open key at a time. Key paths use "\" between names; a path that
// begins with "\" starts at the root, any other one at the open key (the root when none is open).
class TRegistry {
public:
    TRegistry() = default;
    ~TRegistry() { CloseKey(); }
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // Opens the key, creating it and any missing key above it when canCreate is set. Returns
    // false, leaving the open key as it was, when the key is missing or the store fails.
    // A key name may hold any character but "\" and control characters.
    bool OpenKey(const QString& key, bool canCreate);
    // False as well when the store cannot be read.
    bool KeyExists(const QString& key) const;
    void CloseKey();
    // The open key's path from the root, as it was asked for; empty when no key is open.
    QString CurrentPath() const { return FCurrentPath.join(QLatin1Char('\\')); }

    // The values of the open key. ValueExists answers false when no key is open or the store
    // cannot be read; the others fail with ERegistryException then.
    bool ValueExists(const QString& name) const;
    // Fails when the value is missing or holds something other than an integer.
    qint32 ReadInteger(const QString& name) const;
    // Fails when the value is missing or holds something other than text.
    QString ReadString(const QString& name) const;
    // Writes at once; a value of that name is replaced whatever its type.
    void WriteInteger(const QString& name, qint32 value);
    void WriteString(const QString& name, const QString& value);
    // Several values of the open key in one write: the store is saved once for all of them, not
    // once per value. A later value of the same name wins.
    void WriteValues(const QList<TRegistryValue>& values);
    // Every integer and text value of the open key in one read, in the store's order (values of
    // other registry types are left out); fails as ReadString does when the store cannot be read.
    QList<TRegistryValue> ReadValues() const;
    // Makes the open key hold exactly these values, in one write: a value of another name goes,
    // so a list kept as numbered values leaves no stale entries when it shrinks.
    void ReplaceValues(const QList<TRegistryValue>& values);

    // Where the store lives away from Windows: $XDG_CONFIG_HOME/keLdor/registry.ini.
    static QString StoreFileName();

private:
    QStringList Resolve(const QString& key) const;
    const QStringList& OpenPath() const;
    QStringList FCurrentPath;
    bool FOpen = false;
};
