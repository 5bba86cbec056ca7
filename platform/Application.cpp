/*
 * Keeps the application object in a global pointer, filters events sent to Qt's application
 * object, and turns exceptions into an error box. HandleException takes the text out of an
 * exception and passes it to ShowException, which punctuates it and then calls the hook or,
 * without one, runs a modal box.
 */
#include "platform/Application.h"

#include "platform/core/Exception.h"
#include "platform/FormatSettings.h"
#include "platform/MessageDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <memory>

TApplication* Application = nullptr;

TApplication::TApplication(QObject* parent) : QObject(parent)
{
    Application = this;
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

TApplication::~TApplication()
{
    // Cleared just when it still points here, since a later instance may have taken the pointer
    // over.
    if (Application == this) Application = nullptr;
}

bool TApplication::WindowPositionsKnown() const
{
    if (FPositionsKnown >= 0) return FPositionsKnown == 1;
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QString TApplication::ExeName() const
{
    return FExeName.isEmpty() ? QDir::toNativeSeparators(QCoreApplication::applicationFilePath()) : FExeName;
}

void TApplication::ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QString TApplication::ErrorBoxText(const QString& message)
{
    // "Disk full" gains a full stop; "Done!" does not, as "!" sorts before ".".
    if (!message.isEmpty() && message.back() > QChar(u'.')) return message + u'.';
    return message;
}

void TApplication::ShowException(const QString& message)
{
    const QString text = ErrorBoxText(message);
    if (FErrorBoxHook) {
        FErrorBoxHook(text);
        return;
    }
    const std::unique_ptr<QDialog> box = CreateMessageDialog(text, mtError, mbOK, FTitle);
    box->exec();
}

void TApplication::HandleException(std::exception_ptr error)
{
    // Rethrowing lets the exception's type pick the handler; error must not be null, which
    // rethrow_exception does not allow.
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        ShowException(e.Message());
    } catch (const std::exception& e) {
        ShowException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowException(QStringLiteral("Unknown error"));
    }
}

bool TApplication::eventFilter(QObject* watched, QEvent* event)
{
    // The locale-change event reaches every widget; reload once, on the application's own copy.
    if (event->type() == QEvent::LocaleChange && watched == QCoreApplication::instance() &&
        FUpdateFormatSettings)
        LoadFormatSettingsFromSystem();
    return QObject::eventFilter(watched, event);
}
