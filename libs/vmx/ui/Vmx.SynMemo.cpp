/*
 * Turns QPlainTextEdit into a code editor with a line-number gutter, a right-edge line, theme
 * colours, column selection and keys that know about indentation, and adds a command that toggles
 * a comment prefix on lines. A key press goes to the column selection first, then to the editing
 * keys, then to Home and End, and what none of them takes reaches Qt. The column selection lives
 * beside Qt's own cursor as two line numbers and two pixel positions; it is turned into one cursor
 * per line whenever it is copied, deleted or highlighted, so a change to it must be followed by a
 * new highlight. TVmxSynMemo builds on this with a standard option set and change and resize
 * events.
 */
#include "Vmx.SynMemo.h"

#include "Vmx.Clipboard.h"
#include "Vmx.Colors.h"
#include "Vmx.ControlTools.h"
#include "Vmx.EditorTheme.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Memo.h"
#include "Vmx.SynHighlighter.h"
#include "Vmx.SyntaxHighlighterList.h"

#include <QAbstractUndoItem>
#include <QApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolTip>

namespace vmx {

namespace {

// Lines scanned by the highlighter before an edit returns; the rest of a changed range is
// coloured from the event loop. A few screens' worth, so the visible lines are always done.
constexpr int kHighlightLinesPerPass = 300;

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Columns of the line's leading blanks, tabs expanded.
int leadingColumns(const QString &line, int tabWidth, int *chars = nullptr)
{
    // A tab advances to the next multiple of tabWidth, not by a fixed amount. With tabWidth 4, a
    // space and a tab give 1 and then (1 / 4 + 1) * 4 = 4, so the result is 4 columns from 2
    // characters. Columns and characters therefore differ, and callers that need a text position
    // must ask for chars.
    int column = 0, i = 0;
    for (; i < line.size() && isBlank(line[i]); ++i)
        column = line[i] == u'\t' ? (column / tabWidth + 1) * tabWidth : column + 1;
    if (chars)
        *chars = i;
    return column;
}

// Columns of the first Chars characters of the line, tabs expanded.
int columnOf(const QString &line, int chars, int tabWidth)
{
    // Blank or not, each character counts here, unlike in leadingColumns. A chars value past the
    // end of the line gives the column of the line's end.
    int column = 0;
    for (int i = 0; i < chars && i < line.size(); ++i)
        column = line[i] == u'\t' ? (column / tabWidth + 1) * tabWidth : column + 1;
    return column;
}

// Puts a caret and selection back when its step of the undo list is undone (or redone). The
// text document places the caret at the edit after every custom item has run, so the editor's
// selection is set right after, from the event loop.
class TSelectionUndoItem : public QAbstractUndoItem
{
public:
    // One item serves one direction only: onUndo true acts on undo, false on redo. A command that
    // wants both adds two items, as ToggleComment does.
    TSelectionUndoItem(TSynMemoDX *editor, int anchor, int caret, bool onUndo)
        : m_editor(editor), m_anchor(anchor), m_caret(caret), m_onUndo(onUndo)
    {
    }
    void undo() override
    {
        if (m_onUndo)
            restore();
    }
    void redo() override
    {
        if (!m_onUndo)
            restore();
    }

private:
    void restore()
    {
        // The lambda holds copies of the values instead of this, because the undo list may delete
        // the item before the event loop gets to the call.
        QMetaObject::invokeMethod(
            m_editor.data(),
            [editor = m_editor, anchor = m_anchor, caret = m_caret] {
                if (editor)
                    editor->SetSelection(anchor, caret);
            },
            Qt::QueuedConnection);
    }

    // The undo list keeps the item, not the editor, so the pointer has to turn null by itself if
    // the editor goes first.
    QPointer<TSynMemoDX> m_editor;
    int m_anchor, m_caret;
    bool m_onUndo;
};

} // namespace

// ---- Gutter --------------------------------------------------------------------------------

class TSynMemoDX::TGutter : public QWidget
{
public:
    explicit TGutter(TSynMemoDX *editor) : QWidget(editor), m_editor(editor) {}
    // Only the width matters; the height is set with the geometry in updateGutterWidth.
    QSize sizeHint() const override { return QSize(m_editor->GutterWidth(), 0); }

protected:
    // Painting is passed to the editor because the line positions come from protected members of
    // QPlainTextEdit.
    void paintEvent(QPaintEvent *event) override { m_editor->paintGutter(event); }
private:
    TSynMemoDX *m_editor;
};

// ---- TSynMemoDX ----------------------------------------------------------------------------

TSynMemoDX::TSynMemoDX(QWidget *parent) : QPlainTextEdit(parent)
{
    m_gutter = new TGutter(this);
    // Going from 99 to 100 lines, for example, can need one more digit.
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { updateGutterWidth(); });
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect &rect, int dy) {
        // On a vertical scroll the numbers already drawn are moved by the same distance as the
        // text. Otherwise just the strip beside the repainted text is redrawn, over the gutter's
        // full width.
        if (dy)
            m_gutter->scroll(0, dy);
        else
            m_gutter->update(0, rect.y(), m_gutter->width(), rect.height());
    });
    connect(verticalScrollBar(), &QScrollBar::sliderMoved, this, [this](int value) {
        // Without word wrap the scroll bar of QPlainTextEdit counts lines from 0, so a value of 41
        // is shown as 42.
        if (m_options.testFlag(eoShowScrollHint))
            QToolTip::showText(QCursor::pos(), QString::number(value + 1), this);
    });
    // The calls from here on come after the gutter is created, since updateGutterWidth and
    // UpdateTheme use it.
    SetTabWidth(m_tabWidth);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    applyOptions();
    updateGutterWidth();
    UpdateTheme();
}

TSynMemoDX::~TSynMemoDX()
{
    // The highlighter is detached, not deleted, and only while it still serves this document; one
    // that has since been given to another document is left alone.
    if (m_highlighter && m_highlighter->document() == document())
        m_highlighter->setDocument(nullptr);
}

void TSynMemoDX::SetOptions(TSynEditorOptions options)
{
    m_options = options;
    applyOptions();
}

void TSynMemoDX::applyOptions()
{
    // Passes on the options that Qt itself must know about. The others are tested by the key and
    // mouse handlers when they are needed, so changing them takes effect without any work here.
    const Qt::ScrollBarPolicy policy =
        m_options.testFlag(eoHideShowScrollbars) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOn;
    setVerticalScrollBarPolicy(policy);
    setHorizontalScrollBarPolicy(policy);
    // The text option is a copy, so it has to be written back after the flag is changed.
    QTextOption option = document()->defaultTextOption();
    QTextOption::Flags flags = option.flags();
    flags.setFlag(QTextOption::ShowTabsAndSpaces, m_options.testFlag(eoShowSpecialChars));
    option.setFlags(flags);
    document()->setDefaultTextOption(option);
    // Either option switches drops on for the widget; the drag handlers then sort out which kind
    // is let in.
    setAcceptDrops(m_options.testFlag(eoDragDropEditing) || m_options.testFlag(eoDropFiles));
    // Without column mode the mouse can no longer start a block, so an existing one is not left
    // behind.
    if (!m_options.testFlag(eoAltSetsColumnMode))
        ClearBlockSelection();
}

void TSynMemoDX::SetTabWidth(int width)
{
    // At least 1, because the column arithmetic divides by the tab width.
    m_tabWidth = qMax(1, width);
    // Qt wants the distance in pixels, which depends on the font; changeEvent calls this again
    // when the font changes.
    setTabStopDistance(m_tabWidth * columnWidth());
}

void TSynMemoDX::SetWordWrap(bool value)
{
    setLineWrapMode(value ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TSynMemoDX::SetShowGutter(bool value)
{
    m_showGutter = value;
    m_gutter->setVisible(value);
    // A hidden gutter has width 0, so this also gives its margin back to the text.
    updateGutterWidth();
}

void TSynMemoDX::SetGutterDigitCount(int digits)
{
    m_gutterDigitCount = qMax(1, digits);
    updateGutterWidth();
}

void TSynMemoDX::SetRightEdge(int column)
{
    // Zero, which negative values become, switches the line off.
    m_rightEdge = qMax(0, column);
    viewport()->update();
}

void TSynMemoDX::SetHighlighter(TSynCustomHighlighter *highlighter)
{
    if (m_highlighter == highlighter)
        return;
    // The old highlighter lets go of the document before the new one takes it, so two never colour
    // the same text. Passing null just removes the old one.
    if (m_highlighter && m_highlighter->document() == document())
        m_highlighter->setDocument(nullptr);
    m_highlighter = highlighter;
    if (highlighter) {
        // Big scripts stay responsive: an edit that opens a comment colours a bounded number
        // of lines at once, the rest follows from the event loop.
        highlighter->SetLinesPerPass(kHighlightLinesPerPass);
        highlighter->setDocument(document());
    }
}

void TSynMemoDX::UpdateTheme()
{
    const IEditorTheme &theme = EditorTheme();
    m_color = ToQColor(theme.GetColor());
    m_fontColor = ToQColor(theme.GetFontColor());
    m_gutterGradient = theme.GetGutterGradient();
    m_gutterGradientEnd = ToQColor(theme.GetGutterGradientEndColor());
    m_gutterGradientStart = ToQColor(theme.GetGutterGradientStartColor());
    m_gutterColor = ToQColor(theme.GetGutterColor());
    m_gutterFontColor = ToQColor(theme.GetGutterFontColor());
    m_gutterBorderColor = ToQColor(theme.GetGutterBorderColor());
    m_rightEdgeColor = ToQColor(theme.GetRightEdgeColor());

    // The palette is set only when one of the two colours differs, which spares a round of change
    // events on every theme refresh. setPalette delivers its PaletteChange before it returns, so
    // the flag needs to be up only during that call.
    QPalette pal = palette();
    if (pal.color(QPalette::Base) != m_color || pal.color(QPalette::Text) != m_fontColor) {
        pal.setColor(QPalette::Base, m_color);
        pal.setColor(QPalette::Text, m_fontColor);
        // Our own palette change must not come back here as a look-and-feel change.
        m_themeChanging = true;
        setPalette(pal);
        m_themeChanging = false;
    }
    // The token colours belong to the highlighter and are not covered by the palette.
    if (m_highlighter)
        ApplyEditorTheme(*m_highlighter);
    m_gutter->update();
    viewport()->update();
}

int TSynMemoDX::columnWidth() const
{
    // A column is as wide as the digit 0, which is exact for fixed-pitch fonts. The lower bound of
    // 1 keeps tab stops and the right edge from collapsing to zero width.
    return qMax(1, fontMetrics().horizontalAdvance(QLatin1Char('0')));
}

int TSynMemoDX::GutterWidth() const
{
    if (!m_showGutter)
        return 0;
    // Counts the digits of the last line number: 1234 is divided down to 123, 12 and 1, which
    // makes 4. The configured digit count is a minimum, so short texts do not make the gutter
    // jump. The extra 12 pixels become 6 on either side of the widest number, as paintGutter ends
    // its text 6 pixels before the right edge.
    int digits = 1;
    for (int n = qMax(1, blockCount()); n >= 10; n /= 10)
        ++digits;
    return fontMetrics().horizontalAdvance(QLatin1Char('9')) * qMax(m_gutterDigitCount, digits) + 12;
}

void TSynMemoDX::updateGutterWidth()
{
    // The margin keeps the viewport clear of the strip on the left, and the gutter is then laid
    // over exactly that strip. Both must use the same width, or the gutter would cover text or
    // leave a gap.
    setViewportMargins(GutterWidth(), 0, 0, 0);
    const QRect area = contentsRect();
    m_gutter->setGeometry(QRect(area.left(), area.top(), GutterWidth(), area.height()));
}

void TSynMemoDX::paintGutter(QPaintEvent *event)
{
    QPainter painter(m_gutter);
    const QRect area = m_gutter->rect();
    if (m_gutterGradient) {
        // The gradient spans the whole gutter, not the rectangle being repainted, so partial
        // repaints join without a seam.
        QLinearGradient gradient(area.topLeft(), area.topRight());
        gradient.setColorAt(0, m_gutterGradientStart);
        gradient.setColorAt(1, m_gutterGradientEnd);
        painter.fillRect(event->rect(), gradient);
    } else {
        painter.fillRect(event->rect(), m_gutterColor);
    }
    painter.setPen(m_gutterBorderColor);
    painter.drawLine(area.right(), event->rect().top(), area.right(), event->rect().bottom());

    painter.setPen(m_gutterFontColor);
    painter.setFont(font());
    // Starts at the first line on screen and adds up block heights, so the cost depends on the
    // visible lines and not on the length of the text. The content offset turns the block's
    // document position into a viewport position.
    QTextBlock block = firstVisibleBlock();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    const int lineHeight = fontMetrics().height();
    while (block.isValid() && top <= event->rect().bottom()) {
        const int bottom = top + qRound(blockBoundingRect(block).height());
        // Blocks above the repainted strip are passed over but still move top along. A wrapped
        // line gets one number, beside its first row, because the text box is one row high.
        if (block.isVisible() && bottom >= event->rect().top())
            painter.drawText(0, top, area.width() - 6, lineHeight, Qt::AlignRight,
                             QString::number(block.blockNumber() + 1));
        block = block.next();
        top = bottom;
    }
}

bool TSynMemoDX::event(QEvent *event)
{
    // The look and feel of the program changed: the theme's colours follow the palette.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::StyleChange) {
        // The base class handles the event first, so UpdateTheme works on a widget that has
        // already taken the change.
        const bool result = QPlainTextEdit::event(event);
        GuardedCall([this] { UpdateTheme(); });
        return result;
    }
    return QPlainTextEdit::event(event);
}

void TSynMemoDX::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !m_themeChanging)
        GuardedCall([this] { UpdateTheme(); });
    else if (event->type() == QEvent::FontChange) {
        // Tab stops and gutter width are both pixel values derived from the font. Setting the tab
        // width to itself recomputes the first.
        SetTabWidth(m_tabWidth);
        updateGutterWidth();
    }
}

void TSynMemoDX::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    // The gutter is not in a layout, so its height has to follow the widget here.
    updateGutterWidth();
}

void TSynMemoDX::paintEvent(QPaintEvent *event)
{
    // The text is painted first; the line is drawn on top of it.
    QPlainTextEdit::paintEvent(event);
    if (m_rightEdge <= 0)
        return;
    QPainter painter(viewport());
    // The offset makes the line scroll sideways with the text. Unscrolled, with a margin of 4,
    // columns 8 pixels wide and an edge at 80, x is 4 + 80 * 8 = 644.
    const int x = qRound(contentOffset().x() + document()->documentMargin()) + m_rightEdge * columnWidth();
    painter.setPen(m_rightEdgeColor);
    painter.drawLine(x, event->rect().top(), x, event->rect().bottom());
}

void TSynMemoDX::SetSelection(int anchor, int caret)
{
    // characterCount includes the closing paragraph separator, so a text of "abc" counts 4 and its
    // last valid position is 3. Both ends are clamped to that range. The caret may lie before the
    // anchor, which gives a backward selection.
    const int last = qMax(0, document()->characterCount() - 1);
    QTextCursor cursor(document());
    cursor.setPosition(qBound(0, anchor, last));
    cursor.setPosition(qBound(0, caret, last), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void TSynMemoDX::SetEditorCursor(const QTextCursor &cursor)
{
    // A block left active would take the next Delete or typed character instead of the new cursor.
    ClearBlockSelection();
    setTextCursor(cursor);
    ensureCursorVisible();
}

QRect TSynMemoDX::EditorScreenRect() const
{
    const QWidget *area = viewport();
    return QRect(area->mapToGlobal(QPoint(0, 0)), area->size());
}

QRect TSynMemoDX::PositionScreenRect(int position) const
{
    QTextCursor at(document());
    // Out-of-range positions are clamped as in SetSelection. The rectangle from Qt is relative to
    // the viewport, hence the mapping to the screen.
    at.setPosition(qBound(0, position, qMax(0, document()->characterCount() - 1)));
    const QRect local = cursorRect(at);
    return QRect(viewport()->mapToGlobal(local.topLeft()), local.size());
}

bool TSynMemoDX::DoReplaceText(const QString &found, const QString &replacement, int line, int column,
                               TSynReplaceAction &action)
{
    return m_onReplaceText.Invoke(this, found, replacement, line, column, action);
}

void TSynMemoDX::Beep()
{
    QApplication::beep();
}

// ---- Keys ----------------------------------------------------------------------------------

void TSynMemoDX::keyPressEvent(QKeyEvent *event)
{
    // Comes first so that Backspace, Delete and typing act on the block before smartBackspace and
    // the other handlers see the key. A false result means the key still has to go through the
    // normal path.
    if (m_block.active && handleBlockKey(event))
        return;
    if (!isReadOnly() && handleEditingKey(event))
        return;
    // Only Shift may accompany the key, to extend the selection. Other combinations, such as
    // Ctrl+Home, keep Qt's meaning.
    if (event->key() == Qt::Key_Home && m_options.testFlag(eoEnhanceHomeKey)
        && (event->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier) {
        moveHome(event->modifiers() & Qt::ShiftModifier);
        return;
    }
    if (event->key() == Qt::Key_End && m_options.testFlag(eoEnhanceEndKey)
        && (event->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier) {
        moveEnd(event->modifiers() & Qt::ShiftModifier);
        return;
    }
    if (!m_options.testFlag(eoGroupUndo) && !event->text().isEmpty() && !isReadOnly()) {
        // Each keystroke its own undo step: an edit block is never merged with the one before.
        QTextCursor cursor = textCursor();
        cursor.beginEditBlock();
        QPlainTextEdit::keyPressEvent(event);
        cursor.endEditBlock();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

bool TSynMemoDX::handleEditingKey(QKeyEvent *event)
{
    // The keypad flag is dropped so that Enter on the keypad behaves like Return.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Tab:
        if (mods != Qt::NoModifier)
            return false;
        // Tab indents only when the selection reaches over more than one line. A selection inside
        // one line is replaced by the tab, in insertTab.
        if (m_options.testFlag(eoTabIndent) && textCursor().hasSelection()
            && document()->findBlock(textCursor().selectionStart()) != document()->findBlock(textCursor().selectionEnd())) {
            indentLines(false);
            return true;
        }
        insertTab();
        return true;
    case Qt::Key_Backtab:
        // Needs no selection: with a bare caret, indentLines takes the caret's line.
        if (m_options.testFlag(eoTabIndent)) {
            indentLines(true);
            return true;
        }
        return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods != Qt::NoModifier || !m_options.testFlag(eoAutoIndent))
            return false;
        newLineWithIndent();
        return true;
    case Qt::Key_Backspace:
        // When smartBackspace declines, the false result leaves the key to Qt, which deletes one
        // character.
        return mods == Qt::NoModifier && m_options.testFlag(eoSmartTabDelete) && smartBackspace();
    default:
        return false;
    }
}

QString TSynMemoDX::indentText(int columns) const
{
    if (m_options.testFlag(eoTabsToSpaces))
        return QString(columns, u' ');
    // Whole tabs first, then spaces for the rest: 10 columns at tab width 4 become two tabs and
    // two spaces. This holds only for text placed at a line's first column.
    return QString(columns / m_tabWidth, u'\t') + QString(columns % m_tabWidth, u' ');
}

void TSynMemoDX::insertTab()
{
    QTextCursor cursor = textCursor();
    // Removal and insertion form one undo step. The selection has to go before the column is
    // measured, since the tab belongs where the selection began.
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    const QString line = cursor.block().text();
    const int column = columnOf(line, cursor.positionInBlock(), m_tabWidth);
    // Stays -1 when smart tabs are off or nothing suitable is found, which selects the ordinary
    // tab below.
    int target = -1;
    if (m_options.testFlag(eoSmartTabs)) {
        // The next word start of the nearest non-empty line above, right of the caret.
        for (QTextBlock above = cursor.block().previous(); above.isValid(); above = above.previous()) {
            const QString text = above.text();
            if (text.trimmed().isEmpty())
                continue;
            int col = 0;
            bool inBlank = false;
            // A word starts at a non-blank after a blank. With the caret in column 5 under "select
            // name", the scan passes the blanks in columns 6 and 7 and stops at 8, so three spaces
            // are inserted.
            for (int i = 0; i < text.size(); ++i) {
                if (col > column && !isBlank(text[i]) && (inBlank || i == 0)) {
                    target = col;
                    break;
                }
                inBlank = isBlank(text[i]);
                col = text[i] == u'\t' ? (col / m_tabWidth + 1) * m_tabWidth : col + 1;
            }
            // Ends the search at the first non-empty line, even if it has no word further right;
            // lines above it are not tried.
            break;
        }
    }
    if (target > column) {
        // Aligning to a word uses spaces even when tabs are kept, because the target need not be a
        // tab stop.
        cursor.insertText(QString(target - column, u' '));
    } else if (m_options.testFlag(eoTabsToSpaces)) {
        // Fills up to the next tab stop: in column 5 with width 4 that is 4 - 1 = 3 spaces,
        // reaching column 8.
        cursor.insertText(QString(m_tabWidth - column % m_tabWidth, u' '));
    } else {
        cursor.insertText(QStringLiteral("\t"));
    }
    cursor.endEditBlock();
    // textCursor returned a copy, so the editor's caret moves only when it is set back.
    setTextCursor(cursor);
}

void TSynMemoDX::indentLines(bool unindent)
{
    QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart(), end = cursor.selectionEnd();
    QTextBlock first = document()->findBlock(start);
    QTextBlock last = document()->findBlock(end);
    // A selection ending at a line's first column leaves that line alone.
    if (last != first && end == last.position())
        last = last.previous();
    QTextCursor edit(document());
    edit.beginEditBlock();
    const QString indent = indentText(m_tabWidth);
    for (QTextBlock block = first;; block = block.next()) {
        // The position is read from the block on every turn because the edits to the lines above
        // have shifted it.
        edit.setPosition(block.position());
        if (unindent) {
            int chars = 0;
            const QString text = block.text();
            int columns = 0;
            // Removes at most one tab width of blanks, and a tab always completes it. With width
            // 4, two spaces followed by a tab count 1, 2 and 4, so all three characters go. A line
            // with fewer blanks loses what it has.
            while (chars < text.size() && isBlank(text[chars]) && columns < m_tabWidth) {
                columns = text[chars] == u'\t' ? m_tabWidth : columns + 1;
                ++chars;
            }
            edit.setPosition(block.position() + chars, QTextCursor::KeepAnchor);
            edit.removeSelectedText();
        } else if (!block.text().isEmpty()) {
            edit.insertText(indent);
        }
        if (block == last)
            break;
    }
    edit.endEditBlock();
    QTextCursor selection(document());
    // Selects the touched lines in full, so that pressing the key again over several lines works
    // on the same ones. The - 1 leaves out the last line's paragraph separator.
    selection.setPosition(first.position());
    selection.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
    setTextCursor(selection);
}

bool TSynMemoDX::smartBackspace()
{
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection() || cursor.positionInBlock() == 0)
        return false;
    const QString line = cursor.block().text();
    int blankChars = 0;
    leadingColumns(line, m_tabWidth, &blankChars);
    // Past the first non-blank character, Backspace is an ordinary delete. A caret in or right at
    // the end of the leading blanks continues.
    if (cursor.positionInBlock() > blankChars)
        return false;
    const int column = columnOf(line, cursor.positionInBlock(), m_tabWidth);
    // Back to the indentation of the nearest line above that is indented less.
    int target = 0;
    // Blank lines say nothing about indentation and are skipped. If no line above is indented
    // less, the target stays at column 0.
    for (QTextBlock above = cursor.block().previous(); above.isValid(); above = above.previous()) {
        const QString text = above.text();
        if (text.trimmed().isEmpty())
            continue;
        const int indent = leadingColumns(text, m_tabWidth);
        if (indent < column) {
            target = indent;
            break;
        }
    }
    int chars = cursor.positionInBlock();
    // Steps back over characters until the column is no longer beyond the target. With eight
    // spaces before the caret and a target of 4, chars goes from 8 to 4 and four spaces are
    // removed.
    while (chars > 0 && columnOf(line, chars, m_tabWidth) > target)
        --chars;
    cursor.beginEditBlock();
    cursor.setPosition(cursor.block().position() + chars, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // A tab can jump over the target. With width 4, a single tab and a target of 2, the tab is
    // removed, column 0 is reached and two spaces are put back.
    const int reached = columnOf(cursor.block().text(), chars, m_tabWidth);
    if (reached < target)
        cursor.insertText(QString(target - reached, u' '));
    cursor.endEditBlock();
    setTextCursor(cursor);
    return true;
}

void TSynMemoDX::newLineWithIndent()
{
    QTextCursor cursor = textCursor();
    const QString line = cursor.block().text();
    int chars = 0;
    leadingColumns(line, m_tabWidth, &chars);
    // Copies the blanks themselves, so tabs stay tabs, but only those before the caret. With eight
    // blanks and the caret after the second, two are copied and the other six move down with the
    // text, which keeps the indent at eight.
    const QString indent = line.left(qMin(chars, cursor.positionInBlock()));
    cursor.beginEditBlock();
    cursor.insertBlock();
    cursor.insertText(indent);
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TSynMemoDX::moveHome(bool select)
{
    QTextCursor cursor = textCursor();
    const QString line = cursor.block().text();
    int firstNonBlank = 0;
    leadingColumns(line, m_tabWidth, &firstNonBlank);
    // Toggles between the first non-blank character and the line's start. On a line with four
    // leading blanks, repeated presses go from column 10 to 4, to 0 and to 4 again.
    const int target = cursor.positionInBlock() == firstNonBlank ? 0 : firstNonBlank;
    cursor.setPosition(cursor.block().position() + target, select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    ClearBlockSelection();
    setTextCursor(cursor);
}

void TSynMemoDX::moveEnd(bool select)
{
    QTextCursor cursor = textCursor();
    const QString line = cursor.block().text();
    int lastNonBlank = int(line.size());
    while (lastNonBlank > 0 && isBlank(line[lastNonBlank - 1]))
        --lastNonBlank;
    // The mirror image of moveHome: the real end first, then the end without trailing blanks. For
    // "abc" followed by two spaces that is 5, then 3, then 5 again.
    const int target = cursor.positionInBlock() == line.size() ? lastNonBlank : int(line.size());
    cursor.setPosition(cursor.block().position() + target, select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    ClearBlockSelection();
    setTextCursor(cursor);
}

// ---- Block selection -----------------------------------------------------------------------

QPoint TSynMemoDX::documentPoint(const QPoint &viewportPoint) const
{
    // Taking the scroll offset out ties a block's edges to the text, so they stay in place when
    // the view scrolls sideways.
    return viewportPoint - contentOffset().toPoint();
}

void TSynMemoDX::SelectBlock(int fromLine, int fromColumn, int toLine, int toColumn)
{
    // Columns become document x positions of the lines' first layout lines.
    auto xOf = [this](int line, int column) {
        const QTextBlock block = document()->findBlockByNumber(qBound(0, line, blockCount() - 1));
        const QTextLayout *layout = block.layout();
        // A line that has not been laid out offers no positions, so its columns are estimated from
        // the column width.
        if (!layout || layout->lineCount() == 0)
            return int(document()->documentMargin()) + column * columnWidth();
        const QTextLine first = layout->lineAt(0);
        const int length = block.length() - 1;
        if (column <= length)
            return qRound(first.cursorToX(column) + document()->documentMargin());
        // A column beyond the end of the line is extended with average columns: column 10 on a
        // line of 3 characters lies 7 column widths after its end. This lets a block be wider than
        // its first or last line.
        return qRound(first.cursorToX(length) + document()->documentMargin()) + (column - length) * columnWidth();
    };
    // Makes sure style and font are settled before columns are measured in pixels.
    ensurePolished();
    m_block.active = true;
    m_block.dragging = false;
    m_block.anchorLine = fromLine;
    m_block.caretLine = toLine;
    m_block.anchorX = xOf(fromLine, fromColumn);
    m_block.caretX = xOf(toLine, toColumn);
    updateBlockHighlight();
}

void TSynMemoDX::ClearBlockSelection()
{
    if (!m_block.active)
        return;
    // With the state reset, blockPieces returns nothing, and the refresh below it therefore
    // removes the highlight.
    m_block = TBlockSelection();
    updateBlockHighlight();
}

QList<QTextCursor> TSynMemoDX::blockPieces() const
{
    QList<QTextCursor> pieces;
    if (!m_block.active)
        return pieces;
    // The drag may have run upwards or to the left, so both axes are put in order. The pieces
    // always come from top to bottom.
    const int top = qMin(m_block.anchorLine, m_block.caretLine);
    const int bottom = qMax(m_block.anchorLine, m_block.caretLine);
    // The stored positions include the document margin, while text layouts measure without it.
    const qreal left = qMin(m_block.anchorX, m_block.caretX) - document()->documentMargin();
    const qreal right = qMax(m_block.anchorX, m_block.caretX) - document()->documentMargin();
    QTextBlock block = document()->findBlockByNumber(top);
    for (int line = top; line <= bottom && block.isValid(); ++line, block = block.next()) {
        QTextCursor piece(block);
        const QTextLayout *layout = block.layout();
        if (layout && layout->lineCount() > 0) {
            // Only the first row of a wrapped line takes part, which matches the measuring in
            // SelectBlock. On a line that ends left of the block both edges fall on its end,
            // giving an empty piece.
            const QTextLine first = layout->lineAt(0);
            // Between the characters whose middles lie inside the block's columns.
            const int from = first.xToCursor(left, QTextLine::CursorBetweenCharacters);
            const int to = first.xToCursor(right, QTextLine::CursorBetweenCharacters);
            piece.setPosition(block.position() + from);
            piece.setPosition(block.position() + qMax(from, to), QTextCursor::KeepAnchor);
        }
        // Empty pieces are kept too, so there is one for each line of the block.
        pieces.append(piece);
    }
    return pieces;
}

QString TSynMemoDX::BlockSelectionText() const
{
    QStringList lines;
    for (const QTextCursor &piece : blockPieces())
        lines.append(piece.selectedText());
    // Lines too short for the block add empty strings, so the copied text has as many lines as the
    // block.
    return lines.join(u'\n');
}

void TSynMemoDX::deleteBlock()
{
    const QList<QTextCursor> pieces = blockPieces();
    if (pieces.isEmpty())
        return;
    QTextCursor edit(document());
    edit.beginEditBlock();
    // Qt moves cursors along with every change of the document, so removing one piece leaves the
    // remaining ones on their own text.
    for (QTextCursor piece : pieces)
        piece.removeSelectedText();
    edit.endEditBlock();
    // The first piece has shrunk to the block's top left corner, and the caret goes there. Callers
    // that insert text afterwards rely on this.
    QTextCursor caret = pieces.first();
    caret.clearSelection();
    m_block = TBlockSelection();
    updateBlockHighlight();
    setTextCursor(caret);
}

void TSynMemoDX::updateBlockHighlight()
{
    QList<QTextEdit::ExtraSelection> selections;
    const QPalette pal = palette();
    for (const QTextCursor &piece : blockPieces()) {
        if (!piece.hasSelection())
            continue;
        QTextEdit::ExtraSelection selection;
        selection.cursor = piece;
        selection.format.setBackground(pal.brush(QPalette::Highlight));
        selection.format.setForeground(pal.brush(QPalette::HighlightedText));
        selections.append(selection);
    }
    // Replaces the editor's whole list of extra selections, so highlights set by other code
    // through the same call would be lost here. An empty list clears the block's highlight.
    setExtraSelections(selections);
}

bool TSynMemoDX::handleBlockKey(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut)) {
        // Cut in a read-only editor still copies and leaves the text alone. The key counts as
        // handled either way, so Qt does not copy its own selection over this text.
        GetClipboard()->SetText(BlockSelectionText());
        if (event->matches(QKeySequence::Cut) && !isReadOnly())
            deleteBlock();
        return true;
    }
    // The remaining keys go to Qt with the block still in place, so one can scroll a read-only
    // text without losing it.
    if (isReadOnly())
        return false;
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        deleteBlock();
        return true;
    }
    const QString text = event->text();
    // The text of Tab and Enter is not printable, so these keys end the block and are then handled
    // as usual.
    if (!text.isEmpty() && text[0].isPrint() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // Typing replaces the block by the text on its first line, in one undo step.
        QTextCursor edit(document());
        edit.beginEditBlock();
        // The edit block inside deleteBlock is nested in this one, which is what joins removal and
        // typing. The caret must be read after it, when it stands at the block's corner.
        deleteBlock();
        QTextCursor caret = textCursor();
        caret.insertText(text);
        edit.endEditBlock();
        setTextCursor(caret);
        return true;
    }
    // Any other key (moving the caret, Escape, ...) ends the block selection.
    ClearBlockSelection();
    return false;
}

// ---- Mouse and drops -----------------------------------------------------------------------

void TSynMemoDX::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::AltModifier)
        && m_options.testFlag(eoAltSetsColumnMode)) {
        // The line comes from the text but x from the mouse, so a block can start to the right of
        // a line's last character.
        const QPoint point = documentPoint(event->position().toPoint());
        const QTextCursor at = cursorForPosition(event->position().toPoint());
        m_block.active = true;
        m_block.dragging = true;
        m_block.anchorLine = m_block.caretLine = at.blockNumber();
        m_block.anchorX = m_block.caretX = point.x();
        setTextCursor(at);
        updateBlockHighlight();
        event->accept();
        return;
    }
    // Other buttons keep the block, so a context menu can still act on it.
    if (event->button() == Qt::LeftButton)
        ClearBlockSelection();
    QPlainTextEdit::mousePressEvent(event);
}

void TSynMemoDX::mouseMoveEvent(QMouseEvent *event)
{
    if (m_block.dragging && (event->buttons() & Qt::LeftButton)) {
        const QPoint point = documentPoint(event->position().toPoint());
        const QTextCursor at = cursorForPosition(event->position().toPoint());
        m_block.caretLine = at.blockNumber();
        // Dragging out past the left edge stops at 0, and cursorForPosition keeps the line inside
        // the document.
        m_block.caretX = qMax(0, point.x());
        setTextCursor(at);
        updateBlockHighlight();
        event->accept();
        return;
    }
    QPlainTextEdit::mouseMoveEvent(event);
}

void TSynMemoDX::mouseReleaseEvent(QMouseEvent *event)
{
    // Only the drag ends; the block stays active for the keys. Qt is not told of the release
    // because it never got the press.
    if (m_block.dragging) {
        m_block.dragging = false;
        event->accept();
        return;
    }
    QPlainTextEdit::mouseReleaseEvent(event);
}

bool TSynMemoDX::isFileDrop(const QMimeData *data) const
{
    if (!data || !data->hasUrls())
        return false;
    // A single address that is not a local file makes the whole drop an ordinary one, treated as
    // text.
    for (const QUrl &url : data->urls())
        if (!url.isLocalFile())
            return false;
    return true;
}

// Dropped files belong to the window's drop handler (which opens them), so the editor lets
// them through instead of pasting their names.
void TSynMemoDX::dragEnterEvent(QDragEnterEvent *event)
{
    if (isFileDrop(event->mimeData()) && m_options.testFlag(eoDropFiles)) {
        event->ignore();
        return;
    }
    if (!m_options.testFlag(eoDragDropEditing)) {
        event->ignore();
        return;
    }
    QPlainTextEdit::dragEnterEvent(event);
}

void TSynMemoDX::dragMoveEvent(QDragMoveEvent *event)
{
    // Repeats the two refusals of dragEnterEvent, as does dropEvent. The three have to agree, or a
    // drag accepted at first would be turned down later.
    if ((isFileDrop(event->mimeData()) && m_options.testFlag(eoDropFiles)) || !m_options.testFlag(eoDragDropEditing)) {
        event->ignore();
        return;
    }
    QPlainTextEdit::dragMoveEvent(event);
}

void TSynMemoDX::dropEvent(QDropEvent *event)
{
    if ((isFileDrop(event->mimeData()) && m_options.testFlag(eoDropFiles)) || !m_options.testFlag(eoDragDropEditing)) {
        event->ignore();
        return;
    }
    QPlainTextEdit::dropEvent(event);
}

bool TSynMemoDX::canInsertFromMimeData(const QMimeData *source) const
{
    return IsPastableMimeData(source) && QPlainTextEdit::canInsertFromMimeData(source);
}

void TSynMemoDX::insertFromMimeData(const QMimeData *source)
{
    // Refused before the block selection goes: nothing to paste leaves the text as it was.
    if (!IsPastableMimeData(source))
        return;
    // Pasting replaces the block: deleteBlock leaves the caret at its top left corner, where Qt
    // then inserts.
    if (m_block.active && !isReadOnly())
        deleteBlock();
    QPlainTextEdit::insertFromMimeData(source);
}

// ---- TVmxSynMemo ---------------------------------------------------------------------------

QString TVmxSynMemo::Text() const
{
    return TextAsTyped(*document());
}

TVmxSynMemo::TVmxSynMemo(QWidget *parent) : TSynMemoDX(parent)
{
    connect(this, &QPlainTextEdit::textChanged, this, [this] { GuardedCall([this] { m_onChange.Invoke(this); }); });
    // Without a parent the standard options are not set yet; event does that once the editor is
    // given one.
    if (parent) {
        setTabChangesFocus(false);
        SetOptions(DefaultOptions());
    }
}

TSynMemoDX::TSynEditorOptions TVmxSynMemo::DefaultOptions()
{
    // With this set Tab fills with spaces, scroll bars show only when needed, and special
    // characters stay hidden.
    return TSynEditorOptions() | eoAltSetsColumnMode | eoAutoIndent | eoAutoSizeMaxScrollWidth | eoDragDropEditing
           | eoDropFiles | eoEnhanceHomeKey | eoEnhanceEndKey | eoGroupUndo | eoHideShowScrollbars | eoKeepCaretX
           | eoShowScrollHint | eoSmartTabDelete | eoSmartTabs | eoTabIndent | eoTabsToSpaces;
}

void TVmxSynMemo::SetSmartTabs(bool value)
{
    // Changes one flag and keeps the rest. The setting lasts until the editor gets a new parent,
    // when event restores the standard set.
    TSynEditorOptions options = Options();
    options.setFlag(eoSmartTabs, value);
    SetOptions(options);
}

bool TVmxSynMemo::event(QEvent *event)
{
    const bool result = TSynMemoDX::event(event);
    // Placed on a form or moved to another one: tabs are text, and the options are the
    // editor's standard set again.
    if (event->type() == QEvent::ParentChange && parentWidget()) {
        setTabChangesFocus(false);
        // Replaces options set earlier, so code that wants its own must set them after the editor
        // has been placed.
        SetOptions(DefaultOptions());
    }
    return result;
}

void TVmxSynMemo::resizeEvent(QResizeEvent *event)
{
    // The gutter has its new size before the handler runs.
    TSynMemoDX::resizeEvent(event);
    GuardedCall([this] { m_onResize.Invoke(this); });
}

void TVmxSynMemo::mousePressEvent(QMouseEvent *event)
{
    // A context menu acts on the control it was opened over, so that control becomes the
    // active one of its window first.
    if (event->buttons() & Qt::RightButton) {
        if (QWidget *window = this->window())
            window->activateWindow();
        setFocus(Qt::MouseFocusReason);
    }
    TSynMemoDX::mousePressEvent(event);
}

// ---- ToggleComment -------------------------------------------------------------------------

void ToggleComment(TSynMemoDX &editor, const QString &prefix)
{
    QTextDocument *doc = editor.document();
    // A copy taken before the edits, because the undo item below needs the old anchor and caret.
    const QTextCursor caret = editor.textCursor();
    int start = caret.selectionStart();
    int end = caret.selectionEnd();
    bool selected = caret.hasSelection();
    if (editor.BlockSelectionActive()) {
        // A block spans whole lines for this command, whatever its columns.
        start = doc->findBlockByNumber(editor.BlockSelectionTopLine()).position();
        end = doc->findBlockByNumber(editor.BlockSelectionBottomLine()).position();
        selected = true;
    }
    const QTextBlock first = doc->findBlock(start);
    // Unlike in indentLines, a selection that ends at a line's first column includes that line.
    const QTextBlock last = doc->findBlock(end);
    // The first line decides for all. If it has the prefix, lines without one are left alone. If
    // not, every line gets one, even a line that already starts with it, so removing again
    // restores the lines as they were. The prefix counts only at the very start of a line.
    const bool removing = first.text().startsWith(prefix, Qt::CaseSensitive);

    QTextCursor edit(doc);
    edit.beginEditBlock();
    // Added inside the edit block, so that it belongs to the same undo step as the text changes.
    // Its positions refer to the text before the edits, which is the text that undo brings back.
    doc->appendUndoItem(new TSelectionUndoItem(&editor, caret.anchor(), caret.position(), true));
    for (QTextBlock block = first;; block = block.next()) {
        // Earlier insertions or removals have shifted the line, so its position is read anew.
        edit.setPosition(block.position());
        if (!removing) {
            edit.insertText(prefix);
        } else if (block.text().startsWith(prefix, Qt::CaseSensitive)) {
            edit.setPosition(block.position() + int(prefix.size()), QTextCursor::KeepAnchor);
            edit.removeSelectedText();
        }
        if (block == last)
            break;
    }
    int anchor, position;
    // The edits are done, so these positions already include the prefixes. Several lines end up
    // selected in full, without the last separator, which lets the command be repeated to reverse
    // itself.
    if (first != last) {
        anchor = first.position();
        position = last.position() + last.length() - 1;
    } else if (!selected) {
        // Repeated use walks down the lines; the last line keeps the caret at its start.
        const QTextBlock next = first.next();
        anchor = position = next.isValid() ? next.position() : first.position();
    } else {
        anchor = first.position();
        position = first.position() + first.length() - 1;
    }
    // The counterpart for redo, with positions in the changed text.
    doc->appendUndoItem(new TSelectionUndoItem(&editor, anchor, position, false));
    edit.endEditBlock();
    // The block's pixel positions no longer fit the shifted text, so it gives way to the ordinary
    // selection.
    editor.ClearBlockSelection();
    editor.SetSelection(anchor, position);
}

} // namespace vmx
