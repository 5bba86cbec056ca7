/*
 * Gives assistive tools the text, caret and selection of a TMemo, and lets them edit it. Two kinds
 * of position meet here: document positions, which QTextCursor uses, and accessible offsets, which
 * callers pass and receive. CursorAt turns an offset into a cursor and AccessibleOffset turns a
 * position back, so a value must be converted before it crosses over. InstallMemoAccessible
 * registers the factory that makes these objects for memos; the editing methods meet in
 * replaceText.
 */
#include "platform/MemoAccessible.h"

#include "platform/Controls.h"
#include "platform/DocumentText.h"

#include <QFontMetrics>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

QAccessibleInterface* MemoFactory(const QString&, QObject* object)
{
    if (auto* memo = qobject_cast<TMemo*>(object)) return new TMemoAccessible(memo);
    return nullptr;
}

}  // namespace

void InstallMemoAccessible()
{
    // installFactory returns nothing, so the comma gives the static a value; its initialisation
    // runs once however often the function is called.
    static const bool installed = (QAccessible::installFactory(MemoFactory), true);
    Q_UNUSED(installed);
}

TMemoAccessible::TMemoAccessible(TMemo* memo) : QAccessibleWidget(memo, QAccessible::EditableText) {}

TMemo* TMemoAccessible::Memo() const
{
    return static_cast<TMemo*>(widget());
}

void* TMemoAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The result is a void pointer that the caller casts to the interface, so it must be converted
    // to that very base here; with several bases their addresses differ.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TMemoAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.multiLine = true;
    s.readOnly = Memo()->isReadOnly();
    s.editable = !s.readOnly;
    s.selectableText = true;
    return s;
}

QString TMemoAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value) return text(0, characterCount());
    return QAccessibleWidget::text(t);
}

QTextCursor TMemoAccessible::CursorAt(int offset) const
{
    QTextCursor c(Memo()->document());
    // Offsets outside the text are clamped to its ends, so callers need no range check of their
    // own.
    c.setPosition(Memo()->DocumentPosition(std::clamp(offset, 0, characterCount())));
    return c;
}

void TMemoAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    const QTextCursor c = Memo()->textCursor();
    if (selectionIndex != 0 || !c.hasSelection()) return;
    *startOffset = Memo()->AccessibleOffset(c.selectionStart());
    *endOffset = Memo()->AccessibleOffset(c.selectionEnd());
}

int TMemoAccessible::selectionCount() const
{
    return Memo()->textCursor().hasSelection() ? 1 : 0;
}

void TMemoAccessible::addSelection(int startOffset, int endOffset)
{
    // The editor has a single selection, so adding one replaces it.
    setSelection(0, startOffset, endOffset);
}

void TMemoAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex != 0) return;
    QTextCursor c = Memo()->textCursor();
    c.clearSelection();
    Memo()->setTextCursor(c);
}

void TMemoAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0) return;
    // The anchor goes to the start offset and the caret to the end offset, so a start beyond the
    // end makes a backward selection.
    QTextCursor c = CursorAt(startOffset);
    c.setPosition(CursorAt(endOffset).position(), QTextCursor::KeepAnchor);
    Memo()->setTextCursor(c);
}

int TMemoAccessible::cursorPosition() const
{
    return Memo()->AccessibleOffset(Memo()->textCursor().position());
}

void TMemoAccessible::setCursorPosition(int position)
{
    Memo()->setTextCursor(CursorAt(position));
}

QString TMemoAccessible::text(int startOffset, int endOffset) const
{
    // A negative or too large end means the end of the text.
    if (endOffset < 0 || endOffset > characterCount()) endOffset = characterCount();
    if (startOffset >= endOffset) return QString();
    QTextCursor c = CursorAt(startOffset);
    c.setPosition(CursorAt(endOffset).position(), QTextCursor::KeepAnchor);
    return ExactSelectedText(c);
}

// A paragraph is one of the editor's lines, all its parts; the other boundaries are Qt's own.
QString TMemoAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                      int* startOffset, int* endOffset) const
{
    const int count = characterCount();
    *startOffset = *endOffset = -1;
    if (offset < 0 || offset > count) return QString();
    if (boundaryType == QAccessible::NoBoundary) {
        *startOffset = 0;
        *endOffset = count;
        return text(0, count);
    }
    const QTextCursor at = CursorAt(offset);
    int start = 0, end = 0;
    if (boundaryType == QAccessible::ParagraphBoundary) {
        // A block marked KBlockContinuesLine belongs to the line of the block before it. For a
        // line held in parts A, B and C, an offset in B walks back to A and then on to C.
        QTextBlock first = at.block();
        while (first.userState() == KBlockContinuesLine && first.previous().isValid())
            first = first.previous();
        QTextBlock last = first;
        while (last.next().isValid() && last.next().userState() == KBlockContinuesLine) last = last.next();
        start = first.position();
        // length() counts the block's closing separator. It is kept as the line break, except in
        // the last block, where it is not text: a last block at 10 holding 5 characters has length
        // 6 and ends at 15.
        end = last.position() + last.length() - (last.next().isValid() ? 0 : 1);
    } else {
        const auto bounds = QAccessible::qAccessibleTextBoundaryHelper(at, boundaryType);
        start = bounds.first;
        end = bounds.second;
    }
    *startOffset = Memo()->AccessibleOffset(start);
    *endOffset = std::min(count, Memo()->AccessibleOffset(end));
    return text(*startOffset, *endOffset);
}

QString TMemoAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                          int* startOffset, int* endOffset) const
{
    int start = 0, end = 0;
    textAtOffset(offset, boundaryType, &start, &end);
    // Covers both a unit at the start of the text and the -1 of a bad offset. Otherwise start - 1
    // lies in the unit before: for a unit from 10 to 15, offset 9.
    if (start <= 0) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    return textAtOffset(start - 1, boundaryType, startOffset, endOffset);
}

QString TMemoAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                         int* startOffset, int* endOffset) const
{
    int start = 0, end = 0;
    textAtOffset(offset, boundaryType, &start, &end);
    // The end is exclusive, so it is itself the first offset of the next unit, unless the text
    // stops there or the offset was bad.
    if (end < 0 || end >= characterCount()) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    return textAtOffset(end, boundaryType, startOffset, endOffset);
}

int TMemoAccessible::characterCount() const
{
    // Qt counts the final paragraph separator, so an empty document has 1 character and its last
    // position is 0.
    return Memo()->AccessibleOffset(Memo()->document()->characterCount() - 1);
}

QRect TMemoAccessible::characterRect(int offset) const
{
    const QTextCursor c = CursorAt(offset);
    QRect r = Memo()->cursorRect(c);
    const QString ch = text(offset, offset + 1);
    // The caret rectangle says nothing of the character's width, so that is measured from the
    // font; one pixel is the least, as at the end of the text there is no character.
    r.setWidth(std::max(1, Memo()->fontMetrics().horizontalAdvance(ch)));
    return QRect(Memo()->viewport()->mapToGlobal(r.topLeft()), r.size());
}

int TMemoAccessible::offsetAtPoint(const QPoint& point) const
{
    const QPoint local = Memo()->viewport()->mapFromGlobal(point);
    // cursorForPosition() picks the nearest character even for a point outside, so such points
    // must be turned away first.
    if (!Memo()->viewport()->rect().contains(local)) return -1;
    return Memo()->AccessibleOffset(Memo()->cursorForPosition(local).position());
}

void TMemoAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    QTextCursor c = CursorAt(startIndex);
    // The start is shown first and the end last, so where both do not fit the end stays in view.
    // The substring is left selected.
    Memo()->setTextCursor(c);
    Memo()->ensureCursorVisible();
    c.setPosition(CursorAt(endIndex).position(), QTextCursor::KeepAnchor);
    Memo()->setTextCursor(c);
    Memo()->ensureCursorVisible();
}

QString TMemoAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    // One font and colour throughout.
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
}

void TMemoAccessible::deleteText(int startOffset, int endOffset)
{
    replaceText(startOffset, endOffset, QString());
}

void TMemoAccessible::insertText(int offset, const QString& text)
{
    replaceText(offset, offset, text);
}

void TMemoAccessible::replaceText(int startOffset, int endOffset, const QString& text)
{
    // A QTextCursor edits the document even when the widget is read-only, so the check has to be
    // here; deleteText and insertText rely on it too.
    if (Memo()->isReadOnly()) return;
    QTextCursor c = CursorAt(startOffset);
    c.setPosition(CursorAt(endOffset).position(), QTextCursor::KeepAnchor);
    // One edit block makes the removal and the insertion a single undo step.
    c.beginEditBlock();
    c.removeSelectedText();
    InsertExactText(c, text);
    c.endEditBlock();
    Memo()->setTextCursor(c);
}
