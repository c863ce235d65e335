/*
 * Wraps Qt's plain and rich text boxes so that both filter pasted data through one test before Qt
 * handles it, and both report the caret through one shared function. The plain box also passes
 * text changes on to its OnChange event.
 */
#include "Vmx.Memo.h"

#include "Vmx.Exceptions.h"

#include <QMimeData>
#include <QTextBlock>

namespace vmx {

// A null source counts as not pastable, so callers need no test of their own.
bool IsPastableMimeData(const QMimeData *source)
{
    return source && !source->formats().isEmpty();
}

TVmxMemo::TVmxMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    connect(this, &QPlainTextEdit::textChanged, this, [this] { GuardedCall([this] { m_onChange.Invoke(this); }); });
}

void TVmxMemo::SetWordWrap(bool value)
{
    setLineWrapMode(value ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

bool TVmxMemo::canInsertFromMimeData(const QMimeData *source) const
{
    return IsPastableMimeData(source) && QPlainTextEdit::canInsertFromMimeData(source);
}

// Data that fails the test is dropped silently and the text stays as it is.
void TVmxMemo::insertFromMimeData(const QMimeData *source)
{
    if (IsPastableMimeData(source))
        QPlainTextEdit::insertFromMimeData(source);
}

TVmxRichEdit::TVmxRichEdit(QWidget *parent) : QTextEdit(parent)
{
}

bool TVmxRichEdit::canInsertFromMimeData(const QMimeData *source) const
{
    return IsPastableMimeData(source) && QTextEdit::canInsertFromMimeData(source);
}

void TVmxRichEdit::insertFromMimeData(const QMimeData *source)
{
    if (IsPastableMimeData(source))
        QTextEdit::insertFromMimeData(source);
}

namespace {

// Qt counts UTF-16 units: after a letter, a surrogate pair and a letter positionInBlock is 4,
// while the column is 3. An unpaired surrogate counts as one.
QPoint charCaretPos(const QTextCursor &cursor)
{
    if (cursor.document()->isEmpty())
        return QPoint(0, 0);
    const QTextBlock block = cursor.block();
    const QString before = block.text().left(cursor.positionInBlock());
    int column = 0;
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (before[i].isHighSurrogate() && i + 1 < before.size() && before[i + 1].isLowSurrogate())
            ++i;
        ++column;
    }
    // Blocks are paragraphs, so word wrap does not change the line number.
    return QPoint(column, block.blockNumber());
}

} // namespace

QPoint TVmxMemo::CharCaretPos() const
{
    return charCaretPos(textCursor());
}

QPoint TVmxRichEdit::CharCaretPos() const
{
    return charCaretPos(textCursor());
}

} // namespace vmx
