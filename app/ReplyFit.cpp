#include "app/ReplyFit.h"

#include "platform/core/MemoryRoom.h"

#include <algorithm>

using namespace ReplyFit;

qint64 ReplyHoldLimit()
{
    const qint64 room = MemoryRoom();
    if (room < 0) return -1;
    // Held bytes h leave (room - h - KReserve) / 2 for the editor, which shows at most one
    // character a byte: h = (room - h - KReserve) / (2 * KCharCost).
    return std::max<qint64>(0, (room - KReserve) / (2 * KCharCost + 1));
}

qint64 ReplyShowBudget()
{
    const qint64 room = MemoryRoom();
    if (room < 0) return -1;
    return std::max<qint64>(0, (room - KReserve) / 2);
}

qint64 ShowCost(QStringView piece)
{
    return KCharCost * piece.size() + KBlockCost * (piece.count(u'\n') + 1);
}
