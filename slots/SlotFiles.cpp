/*
 * Holds the default URLs and builds a slot's file names around a shared two-digit tag.
 */
#include "slots/SlotFiles.h"

const QString DefaultUrl = QStringLiteral("http://127.0.0.1");
// The closing slash is needed: SubstituteHost appends the path without its leading one.
const QString DefaultBase = QStringLiteral("http://127.0.0.1/");

namespace {
// The last two digits of "00" + the number.
QString SlotTag(int slot)
{
    // Slot 7 gives "007", then "07"; 0 to 99 stay distinct.
    return (QStringLiteral("00") + QString::number(slot)).right(2);
}
}  // namespace

QString SlotUrlFileName(int slot)
{
    return QStringLiteral("HTTPXML_") + SlotTag(slot) + QStringLiteral("_URL.txt");
}
QString SlotRequestFileName(int slot)
{
    return QStringLiteral("HTTPXML_") + SlotTag(slot) + QStringLiteral("_Request.xml");
}
QString SlotResponseFileName(int slot)
{
    return QStringLiteral("HTTPXML_") + SlotTag(slot) + QStringLiteral("_Response.xml");
}
QString SlotHeadersFileName(int slot)
{
    return QStringLiteral("HTTPXML_") + SlotTag(slot) + QStringLiteral("_Headers.txt");
}
