/*
 * Shows and edits a byte buffer in two columns, hex digits and characters, that share one caret
 * and one selection. Typing, deleting and pasting change the bytes through replace, which records
 * an undo step; only a low hex digit may instead complete the step its high digit began. The
 * selection lies between m_anchor and m_caret, and m_digit tells which half of the byte the next
 * hex digit sets. refresh schedules the repaint and reports caret changes, so code that alters
 * this state ends by calling it, mostly through ensureCaretVisible. Painting and hit testing share
 * the cell sizes from updateMetrics and must agree on the layout.
 */
#include "Vmx.HexEditor.h"

#include "Vmx.Clipboard.h"
#include "Vmx.Colors.h"
#include "Vmx.System.DataConversion.h"
#include "Vmx.Exceptions.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace vmx {

namespace {

// The digit's value, -1 for a character that is no hex digit (typed keys are mostly that).
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
    return hex ? HexDigitValue(c) : -1;
}

// Hex digits with blanks between bytes allowed; false for anything else or an odd digit count.
bool parseHex(const QString &text, QByteArray &bytes)
{
    QString digits;
    digits.reserve(text.size());
    for (QChar c : text) {
        if (c.isSpace())
            continue;
        if (hexValue(c) < 0)
            return false;
        digits.append(c);
    }
    // Blanks are dropped wherever they stand, so "4A 6F" and "4 A6F" both give two bytes, while
    // "4A6" is refused. The output is resized only after the whole text has passed.
    if (digits.isEmpty() || digits.size() % 2 != 0)
        return false;
    bytes.resize(digits.size() / 2);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(hexValue(digits[2 * i]) << 4 | hexValue(digits[2 * i + 1]));
    return true;
}

TColor toTColor(const QColor &c)
{
    return TColor::FromRgb(c.red(), c.green(), c.blue());
}

// Three parts of the first colour to one of the second, per channel.
QColor mix(const QColor &a, const QColor &b)
{
    // Black mixed with white gives 63 per channel, as the integer division drops the fraction.
    return QColor((3 * a.red() + b.red()) / 4, (3 * a.green() + b.green()) / 4, (3 * a.blue() + b.blue()) / 4);
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

} // namespace

TVmxHexEditor::TVmxHexEditor(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    // This call also runs updateMetrics, which sets the cell sizes that layout and painting divide
    // and multiply by.
    SetParentFont(false);
    SetDefaultThemeColors();
}

TVmxHexEditor::~TVmxHexEditor() = default;

void TVmxHexEditor::SetAsBytes(const QByteArray &bytes)
{
    m_data = bytes;
    // Undo steps hold positions in the old buffer and would corrupt the new one, so they go with
    // it. Loading does not emit Changed.
    m_undo.clear();
    m_caret = 0;
    m_digit = 0;
    m_anchor = -1;
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    refresh();
}

int TVmxHexEditor::RowCount() const
{
    // The added row gives the caret a place after the last byte: when the size is an exact
    // multiple of BytesPerRow, that position starts a row of its own. An empty buffer thus still
    // has one row.
    return int(m_data.size() / BytesPerRow + 1);
}

int TVmxHexEditor::TopRow() const
{
    return verticalScrollBar()->value();
}

void TVmxHexEditor::SetTopRow(int row)
{
    verticalScrollBar()->setValue(row);
}

int TVmxHexEditor::VisibleRowCount() const
{
    // Counts full rows only and is 0 in a very low viewport, which is why callers that step or
    // scroll by it raise it to at least 1.
    return viewport()->height() / m_lineHeight;
}

void TVmxHexEditor::SetParentFont(bool on)
{
    m_parentFont = on;
    if (on) {
        setFont(parentWidget() ? parentWidget()->font() : QFont());
        // setFont marks the widget as having a font of its own; clearing the mark keeps it counted
        // as following its parent.
        setAttribute(Qt::WA_SetFont, false);
    } else {
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // Keeps the current point size and changes only the family. pointSizeF is not positive for
        // a font sized in pixels, and then the system fixed font keeps its own size.
        fixed.setPointSizeF(font().pointSizeF() > 0 ? font().pointSizeF() : fixed.pointSizeF());
        setFont(fixed);
    }
    updateMetrics();
}

void TVmxHexEditor::SetCaret(qsizetype pos, TColumn column, bool extendSelection)
{
    m_column = column;
    moveCaret(pos, extendSelection);
}

qsizetype TVmxHexEditor::SelStart() const
{
    // An anchor of -1 means no selection. Otherwise the selection runs from the smaller position
    // up to, but not including, the larger: anchor 10 and caret 4 select bytes 4 to 9.
    return m_anchor < 0 ? m_caret : std::min(m_anchor, m_caret);
}

qsizetype TVmxHexEditor::SelLength() const
{
    return m_anchor < 0 ? 0 : std::abs(m_anchor - m_caret);
}

void TVmxHexEditor::Select(qsizetype start, qsizetype length)
{
    // The start is clamped first because the limit for the length depends on it: with 10 bytes,
    // start 8 and length 5 become 8 and 2. The caret ends behind the selection, and the view does
    // not scroll.
    start = std::clamp<qsizetype>(start, 0, m_data.size());
    length = std::clamp<qsizetype>(length, 0, m_data.size() - start);
    m_anchor = length > 0 ? start : -1;
    m_caret = start + length;
    m_digit = 0;
    refresh();
}

void TVmxHexEditor::moveCaret(qsizetype pos, bool extend)
{
    // Must come before the caret changes, so that a high digit typed earlier is not joined with a
    // digit typed after the move.
    endTyping();
    // The anchor takes the old caret position, so this has to happen before m_caret is set. A
    // selection that already has an anchor keeps it.
    if (extend && m_anchor < 0)
        m_anchor = m_caret;
    else if (!extend)
        m_anchor = -1;
    // Callers may pass positions outside the data, as the paging keys do; they land on 0 or behind
    // the last byte.
    m_caret = std::clamp<qsizetype>(pos, 0, m_data.size());
    m_digit = 0;
    // An extended selection that shrinks back to nothing is stored as no selection, so m_anchor
    // never equals m_caret after a move.
    if (m_anchor == m_caret)
        m_anchor = -1;
    ensureCaretVisible();
    refresh();
}

void TVmxHexEditor::endTyping()
{
    // A digit typed after the caret moved starts a step of its own.
    if (!m_undo.empty())
        m_undo.back().joinable = false;
}

void TVmxHexEditor::replace(qsizetype pos, qsizetype removeCount, const QByteArray &bytes, bool joinable)
{
    // Records the caret and digit as they stand before the change, so callers must move the caret
    // only after this returns. Handlers of Changed consequently run while the caret is still the
    // old one.
    Edit edit{pos, m_data.mid(pos, removeCount), bytes, m_caret, m_digit, joinable};
    // Same length: the bytes are written in place, the buffer is neither moved nor copied.
    m_data.replace(pos, removeCount, bytes);
    m_undo.push_back(std::move(edit));
    if (removeCount != bytes.size())
        updateScrollBars();
    refresh();
    emit Changed();
}

void TVmxHexEditor::deleteSelection()
{
    const qsizetype start = SelStart();
    const qsizetype length = SelLength();
    // With nothing selected m_digit is left alone; TypeChar relies on this when the second digit
    // of a byte arrives.
    if (length == 0)
        return;
    // The deletion is an undo step of its own, so typing or pasting over a selection takes more
    // than one Undo to take back.
    replace(start, length, QByteArray());
    m_anchor = -1;
    m_caret = start;
    m_digit = 0;
}

void TVmxHexEditor::TypeChar(QChar c)
{
    if (m_readOnly)
        return;
    if (m_column == cHex) {
        const int value = hexValue(c);
        if (value < 0)
            return;
        deleteSelection();
        // A high digit keeps the low half of an overwritten byte: A typed over 3C gives AC, and a
        // following 7 gives A7. In insert mode, or behind the last byte, a new byte A0 appears
        // first and then becomes A7.
        if (m_digit == 0) {
            if (m_insertMode || m_caret == m_data.size())
                replace(m_caret, 0, QByteArray(1, char(value << 4)), true);
            else
                replace(m_caret, 1, QByteArray(1, char(value << 4 | (quint8(m_data.at(m_caret)) & 0x0F))), true);
            // The caret stays on the byte until its low digit is typed. A digit of 1 requires a
            // byte under the caret, because the branch below reads it without a check.
            m_digit = 1;
        } else {
            const char byte = char((quint8(m_data.at(m_caret)) & 0xF0) | value);
            Edit *last = m_undo.empty() ? nullptr : &m_undo.back();
            // Joins only if the last step put a single byte at this very place and nothing has
            // closed it since. After a move to the low digit by arrow key or mouse, the change
            // gets its own step below.
            if (last && last->joinable && last->pos == m_caret && last->inserted.size() == 1) {
                // The low digit completes the byte its high digit started: one undo step.
                last->inserted[0] = byte;
                last->joinable = false;
                m_data[m_caret] = byte;
                refresh();
                emit Changed();
            } else {
                replace(m_caret, 1, QByteArray(1, byte));
            }
            m_digit = 0;
            ++m_caret;
        }
    } else {
        // One character has to be one byte here, so only printable characters up to 0xFF are
        // taken.
        if (c.unicode() > 0xFF || !c.isPrint())
            return;
        deleteSelection();
        const QByteArray byte(1, char(c.unicode()));
        // The condition is read after deleteSelection, since the deletion can move the caret to
        // the end of the data, where there is nothing left to overwrite.
        replace(m_caret, m_insertMode || m_caret == m_data.size() ? 0 : 1, byte);
        ++m_caret;
        m_digit = 0;
    }
    m_anchor = -1;
    ensureCaretVisible();
}

void TVmxHexEditor::DeleteBack()
{
    if (m_readOnly)
        return;
    if (SelLength() > 0) {
        deleteSelection();
    } else if (m_caret > 0 || m_digit == 1) {
        // With the caret between two digits, the byte under it is removed; otherwise the one
        // before it. At caret 5 that is byte 5 for digit 1 and byte 4 for digit 0.
        const qsizetype pos = m_digit == 1 ? m_caret : m_caret - 1;
        replace(pos, 1, QByteArray());
        m_caret = pos;
        m_digit = 0;
    }
    ensureCaretVisible();
}

void TVmxHexEditor::DeleteForward()
{
    if (m_readOnly)
        return;
    if (SelLength() > 0)
        deleteSelection();
    else if (m_caret < m_data.size()) {
        // The caret keeps its position, and the following byte moves under it. Behind the last
        // byte nothing happens.
        replace(m_caret, 1, QByteArray());
        m_digit = 0;
    }
    ensureCaretVisible();
}

bool TVmxHexEditor::CanPaste() const
{
    return !m_readOnly && !GetClipboard()->GetText().isEmpty();
}

void TVmxHexEditor::Copy()
{
    if (!CanCopy())
        return;
    const QByteArray bytes = m_data.mid(SelStart(), SelLength());
    // The column last used decides the format. Latin-1 maps each byte to exactly one character, so
    // text copied here carries the byte values unchanged; the hex column gives "4A 6F", a form
    // that parseHex reads back.
    if (m_column == cText) {
        GetClipboard()->SetText(QString::fromLatin1(bytes));
        return;
    }
    QString text;
    text.reserve(bytes.size() * 3);
    for (char b : bytes) {
        if (!text.isEmpty())
            text += u' ';
        text += QLatin1Char(kHexDigits[quint8(b) >> 4]);
        text += QLatin1Char(kHexDigits[quint8(b) & 0x0F]);
    }
    GetClipboard()->SetText(text);
}

void TVmxHexEditor::Cut()
{
    if (m_readOnly || !CanCopy())
        return;
    // Copy reads the selection, so it has to run before the deletion.
    Copy();
    deleteSelection();
    ensureCaretVisible();
}

void TVmxHexEditor::Paste()
{
    if (m_readOnly)
        return;
    const QString text = GetClipboard()->GetText();
    if (text.isEmpty())
        return;
    QByteArray bytes;
    // In the hex column, "1F 2B" pastes two bytes, while "xyz" is no hex and pastes its characters
    // as 78 79 7A. The text column takes the characters even when they look like hex.
    if (m_column != cHex || !parseHex(text, bytes)) {
        // A single character above 0xFF switches the whole text to UTF-8, so é alone is the byte
        // E9 but becomes two bytes when it stands next to €.
        const bool latin1 = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
        bytes = latin1 ? text.toLatin1() : text.toUtf8();
    }
    deleteSelection();
    writeBytes(bytes);
}

void TVmxHexEditor::writeBytes(const QByteArray &bytes)
{
    // Overwriting stops at the end of the data and the rest is appended: 5 bytes pasted at caret 8
    // of 10 replace 2 and add 3, all in one undo step.
    const qsizetype over = m_insertMode ? 0 : std::min<qsizetype>(bytes.size(), m_data.size() - m_caret);
    replace(m_caret, over, bytes);
    m_caret += bytes.size();
    m_digit = 0;
    m_anchor = -1;
    ensureCaretVisible();
}

void TVmxHexEditor::Undo()
{
    if (m_undo.empty())
        return;
    const Edit edit = std::move(m_undo.back());
    m_undo.pop_back();
    // Puts the removed bytes back in place of the inserted ones. The position is valid only
    // because steps are taken back strictly from the newest to the oldest.
    m_data.replace(edit.pos, edit.inserted.size(), edit.removed);
    m_caret = std::min(edit.caret, m_data.size());
    m_digit = edit.digit;
    m_anchor = -1;
    // The scroll range has to fit the restored size before the next call scrolls, because a scroll
    // bar clamps its value to its range.
    updateScrollBars();
    ensureCaretVisible();
    refresh();
    emit Changed();
}

void TVmxHexEditor::SetDefaultThemeColors()
{
    const QPalette p = palette();
    const QColor digits = p.color(QPalette::Text);
    const QColor grid = p.color(QPalette::Mid);
    // The whole map is replaced, so colours stored in it before are lost, also when a palette
    // change leads here. paintEvent looks colours up by these names.
    m_colors = {
        {QStringLiteral("AddressText"), p.color(QPalette::ButtonText)},
        {QStringLiteral("AddressBkGnd"), p.color(QPalette::Button)},
        {QStringLiteral("BkGnd"), p.color(QPalette::Base)},
        {QStringLiteral("DigitTextOdd"), digits},
        {QStringLiteral("DigitTextEven"), mix(digits, IsDark(toTColor(digits)) ? Qt::white : Qt::black)},
        {QStringLiteral("DigitBkGnd"), p.color(QPalette::Base)},
        {QStringLiteral("HorzLines"), grid},
        {QStringLiteral("InactiveCaretBkGnd"), Qt::white},
        {QStringLiteral("InactiveCaretSelBkGnd"), Qt::black},
        {QStringLiteral("InactiveCaretSelText"), Qt::white},
        {QStringLiteral("InactiveCaretText"), Qt::black},
        {QStringLiteral("LinesHighLight"), grid},
        {QStringLiteral("SelBkGnd"), p.color(QPalette::Inactive, QPalette::Highlight)},
        {QStringLiteral("SelBkGndFocused"), p.color(QPalette::Active, QPalette::Highlight)},
        {QStringLiteral("SelText"), p.color(QPalette::Inactive, QPalette::HighlightedText)},
        {QStringLiteral("SelTextFocused"), p.color(QPalette::Active, QPalette::HighlightedText)},
        {QStringLiteral("Separators"), grid},
        {QStringLiteral("TextText"), p.color(QPalette::Text)},
        {QStringLiteral("TextBkgnd"), p.color(QPalette::Base)},
        {QStringLiteral("VertLines"), grid},
    };
    refresh();
}

void TVmxHexEditor::updateMetrics()
{
    const QFontMetrics fm(font());
    // Both sizes are kept at 1 or more because VisibleRowCount and hitTest divide by them.
    m_charWidth = std::max(1, fm.horizontalAdvance(QLatin1Char('0')));
    m_lineHeight = std::max(1, fm.height());
    // Address digits, two blanks, three characters per byte, a blank, the text.
    const int addressDigits = 8;
    m_hexLeft = (addressDigits + 2) * m_charWidth;
    m_textLeft = m_hexLeft + (BytesPerRow * 3 + 1) * m_charWidth;
    updateScrollBars();
    refresh();
}

void TVmxHexEditor::refresh()
{
    viewport()->update();
    // Whoever shows the caret or enables commands by the selection learns of a move at once.
    if (m_caret != m_shownCaret || m_digit != m_shownDigit || m_anchor != m_shownAnchor) {
        m_shownCaret = m_caret;
        m_shownDigit = m_digit;
        m_shownAnchor = m_anchor;
        emit CaretMoved();
    }
}

void TVmxHexEditor::updateScrollBars()
{
    // The largest top row puts the last row at the bottom: 20 rows with 6 visible scroll up to row
    // 14.
    verticalScrollBar()->setRange(0, std::max(0, RowCount() - VisibleRowCount()));
    verticalScrollBar()->setPageStep(std::max(1, VisibleRowCount()));
    const int width = m_textLeft + (BytesPerRow + 1) * m_charWidth;
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

void TVmxHexEditor::ensureCaretVisible()
{
    const int row = int(m_caret / BytesPerRow);
    if (row < TopRow())
        SetTopRow(row);
    else if (row >= TopRow() + std::max(1, VisibleRowCount()))
        SetTopRow(row - std::max(1, VisibleRowCount()) + 1);
    refresh();
}

bool TVmxHexEditor::hitTest(const QPoint &point, qsizetype &pos, TColumn &column, int &digit) const
{
    // The view is painted shifted by the horizontal scroll value, so a point has to be shifted
    // back before it is compared with the column edges.
    const int x = point.x() + horizontalScrollBar()->value();
    const qsizetype row = TopRow() + point.y() / m_lineHeight;
    int index;
    if (x >= m_textLeft) {
        column = cText;
        index = (x - m_textLeft) / m_charWidth;
        digit = 0;
    } else if (x >= m_hexLeft - m_charWidth) {
        // The hex area starts one character early, so a click just left of the first digit still
        // hits it; the address area further left gives no position.
        column = cHex;
        // A byte takes three cells, two digits and a blank: cell 7 is byte 2, low digit. The blank
        // counts as the high digit of the byte before it.
        const int cell = std::max(0, x - m_hexLeft) / m_charWidth;
        index = cell / 3;
        digit = cell % 3 == 1 ? 1 : 0;
    } else {
        return false;
    }
    index = std::clamp(index, 0, BytesPerRow - 1);
    // Points right of a row take its last byte, and points below the data take the position behind
    // the last byte. There the digit must be 0, as there is no byte to split.
    pos = std::min<qsizetype>(row * BytesPerRow + index, m_data.size());
    if (pos == m_data.size())
        digit = 0;
    return true;
}

void TVmxHexEditor::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setFont(font());
    const QFontMetrics fm(font());
    painter.fillRect(viewport()->rect(), Color(QStringLiteral("BkGnd")));
    // Applied after the background fill, which covers the viewport at any scroll position. Only
    // the horizontal scroll is in pixels; vertically the view moves by whole rows.
    painter.translate(-horizontalScrollBar()->value(), 0);
    painter.fillRect(QRect(0, 0, m_hexLeft - m_charWidth, viewport()->height()), Color(QStringLiteral("AddressBkGnd")));
    painter.setPen(Color(QStringLiteral("Separators")));
    painter.drawLine(m_textLeft - m_charWidth / 2, 0, m_textLeft - m_charWidth / 2, viewport()->height());

    const qsizetype selStart = SelStart();
    const qsizetype selEnd = selStart + SelLength();
    const bool focused = hasFocus();
    const QColor selBack = Color(focused ? QStringLiteral("SelBkGndFocused") : QStringLiteral("SelBkGnd"));
    const QColor selText = Color(focused ? QStringLiteral("SelTextFocused") : QStringLiteral("SelText"));
    // One more than the full rows, for the row cut off at the bottom edge.
    const int rows = VisibleRowCount() + 1;
    for (int r = 0; r < rows; ++r) {
        const qsizetype row = TopRow() + r;
        const qsizetype first = row * BytesPerRow;
        // A row starting exactly at the data size is still drawn, with its address but no bytes,
        // since the caret can stand there.
        if (first > m_data.size())
            break;
        const int y = r * m_lineHeight;
        const int baseline = y + fm.ascent();
        painter.setPen(Color(QStringLiteral("AddressText")));
        painter.drawText(m_charWidth / 2, baseline, QStringLiteral("%1").arg(first, 8, 16, QLatin1Char('0')).toUpper());
        for (int i = 0; i < BytesPerRow && first + i < m_data.size(); ++i) {
            const qsizetype pos = first + i;
            const quint8 b = quint8(m_data.at(pos));
            const QRect hexCell(m_hexLeft + i * 3 * m_charWidth, y, 2 * m_charWidth, m_lineHeight);
            const QRect textCell(m_textLeft + i * m_charWidth, y, m_charWidth, m_lineHeight);
            const bool selected = pos >= selStart && pos < selEnd;
            if (selected) {
                painter.fillRect(hexCell, selBack);
                painter.fillRect(textCell, selBack);
            }
            // The index counts from 0, so the first byte of a row takes the odd colour.
            painter.setPen(selected ? selText
                                    : Color(i % 2 ? QStringLiteral("DigitTextEven") : QStringLiteral("DigitTextOdd")));
            const char hex[2] = {kHexDigits[b >> 4], kHexDigits[b & 0x0F]};
            painter.drawText(hexCell.left(), baseline, QString::fromLatin1(hex, 2));
            painter.setPen(selected ? selText : Color(QStringLiteral("TextText")));
            // Only plain ASCII from 32 to 126 is shown as itself; other bytes appear as a dot.
            painter.drawText(textCell.left(), baseline, QString(QChar(b >= 32 && b < 127 ? b : '.')));
        }
    }

    // The caret: a block over the digit or character in the column typed into, an outline in
    // the other; a bar in insert mode.
    const qsizetype caretRow = m_caret / BytesPerRow - TopRow();
    if (caretRow < 0 || caretRow > rows)
        return;
    const int col = int(m_caret % BytesPerRow);
    const int y = int(caretRow) * m_lineHeight;
    // Has to match the cell arithmetic of hitTest: byte 2, low digit, is cell 7.
    const QRect hexCaret(m_hexLeft + (col * 3 + m_digit) * m_charWidth, y, m_charWidth, m_lineHeight);
    const QRect textCaret(m_textLeft + col * m_charWidth, y, m_charWidth, m_lineHeight);
    const QRect active = m_column == cHex ? hexCaret : textCaret;
    const QRect other = m_column == cHex ? textCaret : hexCaret;
    const QColor caretColor = Color(QStringLiteral("TextText"));
    // Without focus only the outline in the other column is drawn. The overwrite block is
    // translucent, so the digit under it stays readable.
    if (focused) {
        if (m_insertMode)
            painter.fillRect(QRect(active.left(), active.top(), 2, active.height()), caretColor);
        else
            painter.fillRect(active, QColor(caretColor.red(), caretColor.green(), caretColor.blue(), 96));
    }
    painter.setPen(caretColor);
    // drawRect with a thin pen paints one pixel beyond the width and height, so the rectangle is
    // made smaller to stay in its cell.
    painter.drawRect(other.adjusted(0, 0, -1, -1));
}

void TVmxHexEditor::keyPressEvent(QKeyEvent *event)
{
    GuardedCall([this, event] {
        const bool shift = event->modifiers() & Qt::ShiftModifier;
        const bool ctrl = event->modifiers() & Qt::ControlModifier;
        const qsizetype page = qsizetype(std::max(1, VisibleRowCount())) * BytesPerRow;
        if (event->matches(QKeySequence::Copy))
            Copy();
        else if (event->matches(QKeySequence::Paste))
            Paste();
        else if (event->matches(QKeySequence::Cut))
            Cut();
        else if (event->matches(QKeySequence::Undo))
            Undo();
        else if (event->matches(QKeySequence::SelectAll))
            Select(0, m_data.size());
        else {
            switch (event->key()) {
            case Qt::Key_Left:
                // From the low digit, Left goes to the high digit of the same byte; from there it
                // goes to the previous byte. With Shift held, moves go by whole bytes, because a
                // selection has no half bytes.
                if (m_column == cHex && m_digit == 1 && !shift) {
                    endTyping();
                    m_digit = 0;
                    refresh();
                } else {
                    moveCaret(m_caret - 1, shift);
                }
                break;
            case Qt::Key_Right:
                // Behind the last byte there is no low digit to step to, hence the check against
                // the size.
                if (m_column == cHex && m_digit == 0 && !shift && m_caret < m_data.size()) {
                    endTyping();
                    m_digit = 1;
                    m_anchor = -1;
                    refresh();
                } else {
                    moveCaret(m_caret + 1, shift);
                }
                break;
            case Qt::Key_Up: moveCaret(m_caret - BytesPerRow < 0 ? m_caret : m_caret - BytesPerRow, shift); break;
            case Qt::Key_Down:
                // A step past the end leaves the caret where it is and so keeps its column,
                // whereas the paging keys go to the very end through the clamp in moveCaret.
                moveCaret(m_caret + BytesPerRow > m_data.size() ? m_caret : m_caret + BytesPerRow, shift);
                break;
            case Qt::Key_PageUp: moveCaret(m_caret - page, shift); break;
            case Qt::Key_PageDown: moveCaret(m_caret + page, shift); break;
            case Qt::Key_Home: moveCaret(ctrl ? 0 : m_caret - m_caret % BytesPerRow, shift); break;
            case Qt::Key_End:
                // End stops on the last byte of the row, not behind it, as the position behind it
                // already belongs to the next row. In a shorter last row moveCaret clamps it to
                // the end of the data.
                moveCaret(ctrl ? m_data.size() : m_caret - m_caret % BytesPerRow + BytesPerRow - 1, shift);
                break;
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
                endTyping();
                m_column = m_column == cHex ? cText : cHex;
                m_digit = 0;
                refresh();
                break;
            case Qt::Key_Insert: m_insertMode = !m_insertMode; refresh(); break;
            case Qt::Key_Backspace: DeleteBack(); break;
            case Qt::Key_Delete: DeleteForward(); break;
            case Qt::Key_Escape:
                // Not a character to type: the window it stands in closes on it.
                event->ignore();
                return;
            default:
                if (!event->text().isEmpty() && !ctrl) {
                    for (QChar c : event->text())
                        TypeChar(c);
                } else {
                    QAbstractScrollArea::keyPressEvent(event);
                    // Leaves without accepting, so what becomes of an unused key is up to the base
                    // class.
                    return;
                }
            }
        }
        event->accept();
    });
}

bool TVmxHexEditor::focusNextPrevChild(bool next)
{
    // Tab switches between the hex and the text column instead of leaving the editor.
    Q_UNUSED(next);
    // False makes QWidget hand the Tab key on to keyPressEvent, where the column is switched.
    return false;
}

void TVmxHexEditor::mousePressEvent(QMouseEvent *event)
{
    qsizetype pos;
    TColumn column;
    int digit;
    if (event->button() != Qt::LeftButton || !hitTest(event->position().toPoint(), pos, column, digit)) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    m_column = column;
    moveCaret(pos, event->modifiers() & Qt::ShiftModifier);
    // Has to follow moveCaret, which sets the digit to 0.
    m_digit = column == cHex ? digit : 0;
}

void TVmxHexEditor::mouseMoveEvent(QMouseEvent *event)
{
    qsizetype pos;
    TColumn column;
    int digit;
    if (!(event->buttons() & Qt::LeftButton) || !hitTest(event->position().toPoint(), pos, column, digit))
        return;
    // The column found under the pointer is not taken over, so a drag keeps the column it began
    // in, even when it crosses into the other one.
    moveCaret(pos, true);
}

void TVmxHexEditor::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void TVmxHexEditor::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    // Neither handler changes the palette or the font itself, so they do not bring on the same
    // event again.
    if (event->type() == QEvent::PaletteChange)
        SetDefaultThemeColors();
    else if (event->type() == QEvent::FontChange)
        updateMetrics();
    else if (event->type() == QEvent::ParentChange && m_parentFont)
        SetParentFont(true);
}

void TVmxHexEditor::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Selection colours and the caret shape depend on the focus, so gaining or losing it needs a
    // repaint.
    refresh();
}

void TVmxHexEditor::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    refresh();
}

} // namespace vmx
