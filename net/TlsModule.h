#pragma once
// The TLS engine of our module wyn-tls-openssl, opened with QLibrary only when it is first asked
// for, so that a program that never posts to https never loads the TLS library.
#include "net/TlsEngine.h"

#include <QString>
#include <QStringList>

// The engine, loaded on the first call; null with *error set to a text for the user when the module
// cannot be found or opened (asked again, it is looked for again). The module stays loaded.
const WynTlsEngine* TlsEngine(QString* error);
// Where the module is looked for, in order: beside the executable, then in the install's lib folder.
QStringList TlsModulePaths(const QString& executableDir);
