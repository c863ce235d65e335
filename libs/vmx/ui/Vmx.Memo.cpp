#include "Vmx.Memo.h"

#include "Vmx.Exceptions.h"

#include <QTextBlock>

namespace vmx {

TVmxMemo::TVmxMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    connect(this, &QPlainTextEdit::textChanged, this, [this] { GuardedCall([this] { m_onChange.Invoke(this); }); });
}

void TVmxMemo::SetWordWrap(bool value)
{
    setLineWrapMode(value ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

TVmxRichEdit::TVmxRichEdit(QWidget *parent) : QTextEdit(parent)
{
}

QPoint TVmxRichEdit::CharCaretPos() const
{
    if (document()->isEmpty())
        return QPoint(0, 0);
    const QTextCursor cursor = textCursor();
    const QTextBlock block = cursor.block();
    const QString before = block.text().left(cursor.positionInBlock());
    int column = 0;
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (before[i].isHighSurrogate() && i + 1 < before.size() && before[i + 1].isLowSurrogate())
            ++i;
        ++column;
    }
    return QPoint(column, block.blockNumber());
}

} // namespace vmx
