#pragma once
// The post target: host substitution and the file that keeps the substitution base.
#include <QString>

// The base followed by everything after the first "/" behind the host of an "http://" URL
// (at most 999 characters of it); any other URL unchanged.
QString SubstituteHost(const QString& url, const QString& base);
// The executable's full path with its extension replaced by "_url.txt", or that appended.
QString HostFileNameFor(const QString& exePath);
