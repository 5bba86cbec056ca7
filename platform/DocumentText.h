#pragma once
// Exact text in and out of a QTextDocument. The document takes U+2029, U+FDD0 and U+FDD1 for
// paragraph and frame breaks on insertion, and its plain-text export turns U+00A0, U+2028 and
// those three into spaces and line breaks. Here CR LF, a lone CR and a lone LF are the only line
// breaks; every other character comes back as it went in. The three characters the document
// would take for breaks are held as small inline stand-ins that draw as a box and read back as
// the character they stand for; they survive copy and paste inside the editor and undo.
#include <QByteArray>
#include <QString>
#include <QStringView>

class QTextBlock;
class QTextCursor;
class QTextDocument;

// A block with this user state continues the line of the block before it: the two are one line
// of the text, with no break between them (a long line laid out in parts).
constexpr int KBlockContinuesLine = 1;

// Inserts text at the cursor with the rule above.
void InsertExactText(QTextCursor& cursor, QStringView text);
// True when the text holds a character that needs a stand-in.
bool NeedsStandIns(QStringView text);
// Makes the document draw its stand-ins; once per document, before it is shown.
void ShowStandIns(QTextDocument* document);

// The whole text, its lines separated by CR LF, in one pass.
QString ExactDocumentText(const QTextDocument& document);
// The same text encoded as TextFile's EncodeText would, in one pass without the text in between.
QByteArray ExactDocumentBytes(const QTextDocument& document, bool latin1);
// The cursor's selection, its line breaks given as LF.
QString ExactSelectedText(const QTextCursor& cursor);
// One block of the document, without its break.
QString ExactBlockText(const QTextBlock& block);
// The line that starts with block: the block and the blocks that continue it.
QString ExactLineText(const QTextBlock& block);
