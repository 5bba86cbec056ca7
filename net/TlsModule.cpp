/*
 * Finds the module that holds the TLS engine, loads it once and hands its table of functions to
 * whoever asks. TlsModulePaths gives the candidate places; TlsEngine takes the first that exists,
 * checks that the interface fits and keeps the pointer for later calls. A failure is not
 * remembered, only described in *error, which must not be null.
 */
#include "net/TlsModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>

namespace {

// Another sentence follows the library's words in the message, so they must end with a full stop.
QString Sentence(QString text)
{
    text = text.trimmed();
    if (!text.endsWith(u'.')) text += u'.';
    return text;
}

}  // namespace

QStringList TlsModulePaths(const QString& executableDir)
{
    const QString file = QStringLiteral(WYN_TLS_MODULE_FILE);
    return {QDir::cleanPath(executableDir + u'/' + file),
            QDir::cleanPath(executableDir + u'/' + QStringLiteral(WYN_TLS_MODULE_FROM_BIN) + u'/' + file)};
}

const WynTlsEngine* TlsEngine(QString* error)
{
    static QMutex mutex;
    static const WynTlsEngine* engine = nullptr;
    const QMutexLocker lock(&mutex);
    if (engine) return engine;
    const QStringList paths = TlsModulePaths(QCoreApplication::applicationDirPath());
    for (const QString& path : paths) {
        // The first file that exists decides: when it does not load or does not fit, the second
        // place is not tried.
        if (!QFileInfo(path).isFile()) continue;
        // Never unloaded (the object's end leaves the library loaded): the TLS library keeps
        // state until the process ends.
        static QLibrary library;
        library.setFileName(path);
        if (!library.load()) {
            *error = QStringLiteral("The HTTPS module %1 cannot be loaded: %2 Install OpenSSL 3 (libssl3) or "
                                    "reinstall the program.")
                         .arg(QDir::toNativeSeparators(path), Sentence(library.errorString()));
            return nullptr;
        }
        const auto entry = reinterpret_cast<WynTlsEntry>(library.resolve(WYN_TLS_ENGINE_ENTRY));
        const WynTlsEngine* offered = entry ? entry(WYN_TLS_ENGINE_VERSION) : nullptr;
        // A larger table is accepted; a smaller one lacks members this program may call.
        if (!offered || offered->version != WYN_TLS_ENGINE_VERSION || offered->size < sizeof(WynTlsEngine)) {
            *error =
                QStringLiteral("The HTTPS module %1 belongs to another version of the program. Reinstall "
                               "the program.")
                    .arg(QDir::toNativeSeparators(path));
            return nullptr;
        }
        engine = offered;
        return engine;
    }
    *error = QStringLiteral("HTTPS needs the module %1, which is neither beside the program nor in %2. "
                            "Reinstall the program.")
                 .arg(QStringLiteral(WYN_TLS_MODULE_FILE),
                      QDir::toNativeSeparators(QFileInfo(paths.last()).absolutePath()));
    return nullptr;
}
