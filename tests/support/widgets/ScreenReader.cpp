/*
 * Installs one process-wide accessibility update handler that appends each event to the reader
 * GReader points to. Readers form a chain through FOuter, so they must be destroyed in the reverse
 * order of their construction.
 */
#include "tests/support/widgets/ScreenReader.h"

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace {

TScreenReader* GReader = nullptr;

// Null when the platform has no accessibility support; the callers then skip the switch and still
// record.
QPlatformAccessibility* Platform()
{
    QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    return integration ? integration->accessibility() : nullptr;
}

// The event type decides which event class the cast may assume. Other types keep Position -1 and
// no text.
void Record(QAccessibleEvent* event)
{
    if (!GReader) return;
    TScreenReader::TUpdate u;
    u.Type = event->type();
    u.Object = event->object();
    switch (event->type()) {
    case QAccessible::TextInserted: {
        auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
        u.Position = e->changePosition();
        u.Text = e->textInserted();
        u.Chars = u.Text.size();
        break;
    }
    case QAccessible::TextRemoved: {
        auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
        u.Position = e->changePosition();
        u.Chars = e->textRemoved().size();
        break;
    }
    case QAccessible::TextUpdated: {
        auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
        u.Position = e->changePosition();
        u.Text = e->textInserted();
        // Replacing "ab" with "xyz" counts 5 characters, though Text holds just "xyz".
        u.Chars = u.Text.size() + e->textRemoved().size();
        break;
    }
    default:
        break;
    }
    GReader->Updates.push_back(u);
}

}  // namespace

TScreenReader::TScreenReader() : FOuter(GReader)
{
    GReader = this;
    QAccessible::installUpdateHandler(Record);
    if (QPlatformAccessibility* platform = Platform()) platform->setActive(true);
}

// An inner reader only hands recording back, as the outer one still needs the handler and active
// accessibility. The outermost turns both off.
TScreenReader::~TScreenReader()
{
    GReader = FOuter;
    if (FOuter) return;
    if (QPlatformAccessibility* platform = Platform()) platform->setActive(false);
    QAccessible::installUpdateHandler(nullptr);
}

// An update whose object has since been destroyed holds a null pointer and no longer matches it.
std::vector<TScreenReader::TUpdate> TScreenReader::TextChanges(const QObject* object) const
{
    std::vector<TUpdate> out;
    for (const TUpdate& u : Updates)
        if (u.Object == object && (u.Type == QAccessible::TextInserted ||
                                   u.Type == QAccessible::TextRemoved || u.Type == QAccessible::TextUpdated))
            out.push_back(u);
    return out;
}
