#pragma once
// How much of a reply the response editor takes. The text document does not survive an
// allocation failure, so a reply larger than the memory the window may use would end the
// process inside it; instead the editor takes only what fits, sized beforehand from MemoryRoom,
// and the rest stays in the response file.
//
// A text's cost in the editor, in bytes: KCharCost a character (UTF-16 in a buffer that grows by
// doubling) and KBlockCost a block (the document's block and fragment records, the layout's
// share), as measured on filled editors, with a margin. The editor may take half of what is left
// beyond KReserve; the other half stays for what the text costs elsewhere: a copy to find in or
// to format, the text of a save.
#include <QStringView>

namespace ReplyFit {
constexpr qint64 KCharCost = 4;
constexpr qint64 KBlockCost = 192;
constexpr qint64 KReserve = qint64(128) << 20;  // threads' stacks and arenas, painting, the post
}  // namespace ReplyFit

// The bytes of a reply worth holding for the editor: the most it could still show with them
// held. -1 when nothing bounds it.
qint64 ReplyHoldLimit();
// What the editor's text may cost now; -1 when nothing bounds it.
qint64 ReplyShowBudget();
// The cost of one piece of an editor's fill (LF-separated text that starts a block).
qint64 ShowCost(QStringView piece);
