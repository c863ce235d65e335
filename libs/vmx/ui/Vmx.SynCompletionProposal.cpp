/*
 * Shows a completion popup for the editors registered with it and replaces the word at the caret
 * by the line chosen. It opens on the shortcut, on a direct call, or a second after a trigger
 * character. In each case execute asks the handler for items and remembers where the word starts,
 * refilter narrows them as the text changes, and accept inserts the choice. The editor keeps the
 * focus throughout, so its keys arrive through the event filter and are either used up here or
 * passed on.
 */
#include "Vmx.SynCompletionProposal.h"

#include "Vmx.Exceptions.h"
#include "Vmx.SynMemo.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QScreen>
#include <QTextBlock>
#include <QTreeWidget>

namespace vmx {

namespace {

// Characters that end a name: what stands before them is not part of the word being typed.
bool breaksWord(QChar c, const QString &endOfTokenChr)
{
    static const QString Breaks = QStringLiteral(",;=<>+-*/%|&!~");
    // A dot is not among the fixed breaks, so a qualified name counts as one word unless the
    // end-of-token characters include the dot.
    return c.isSpace() || endOfTokenChr.contains(c) || Breaks.contains(c);
}

} // namespace

TSynCompletionProposal::TSynCompletionProposal(QObject *parent)
    : QObject(parent), m_shortCut(TShortCut::scCtrl | 0x20)
{
    // Single shot, so one trigger character opens the popup at most once, and starting it again
    // restarts the full second.
    m_timer.setSingleShot(true);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &TSynCompletionProposal::timerFired);

    // A window of its own that never takes the focus: the editor keeps it and the popup reads
    // the editor's keys.
    m_list = new QTreeWidget;
    m_list->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    m_list->setAttribute(Qt::WA_ShowWithoutActivating);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setColumnCount(2);
    m_list->setHeaderHidden(true);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->header()->setStretchLastSection(true);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });
    SetFont(m_list->font());
}

TSynCompletionProposal::~TSynCompletionProposal()
{
    for (const QPointer<TSynMemoDX> &editor : std::as_const(m_editors))
        if (editor)
            editor->removeEventFilter(this);
    // The list was created without a parent, so nothing else deletes it.
    delete m_list;
}

void TSynCompletionProposal::SetAutoInvoke(bool value)
{
    m_autoInvoke = value;
    // Ends a wait already running, so that no popup appears after automatic opening was turned
    // off.
    if (!value)
        m_timer.stop();
}

void TSynCompletionProposal::SetWidth(int value)
{
    m_width = qMax(value, 0);
    m_list->resize(m_width, m_list->height());
}

// The first column fits the widest category, the second the longest command.
void TSynCompletionProposal::SetFont(const QFont &font)
{
    m_font = font;
    m_list->setFont(font);
    QFont bold = font;
    bold.setBold(true);
    m_list->setColumnWidth(0, QFontMetrics(font).horizontalAdvance(QStringLiteral("entry point ")));
    // Measured in bold because refilter shows the names in bold. The sum of both columns is the
    // lower limit for the popup's width, whatever SetWidth asks for.
    m_list->setMinimumWidth(m_list->columnWidth(0)
                            + QFontMetrics(bold).horizontalAdvance(QStringLiteral("CREATE VIRTUAL TABLE")));
}

void TSynCompletionProposal::AddEditor(TSynMemoDX *editor)
{
    // An editor is taken once only; a second connection would refilter twice for each change.
    if (!editor || m_editors.contains(editor))
        return;
    m_editors.append(editor);
    editor->installEventFilter(this);
    connect(editor, &QPlainTextEdit::textChanged, this, &TSynCompletionProposal::editorTextChanged);
    connect(editor, &QObject::destroyed, this, [this](QObject *gone) {
        // The QPointers to a dying editor can already read null, so null entries are dropped along
        // with a match. For the same reason a null m_current may mean that the popup's editor is
        // gone; if no popup was open, cancelling changes nothing.
        m_editors.removeIf([gone](const QPointer<TSynMemoDX> &e) { return !e || e == gone; });
        if (!m_current)
            CancelCompletion();
    });
}

void TSynCompletionProposal::RemoveEditor(TSynMemoDX *editor)
{
    if (!editor)
        return;
    editor->removeEventFilter(this);
    // Cuts every connection from the editor to this object, including the one for its destruction.
    disconnect(editor, nullptr, this, nullptr);
    m_editors.removeAll(editor);
    if (m_current == editor)
        CancelCompletion();
    if (m_timerEditor == editor)
        m_timer.stop();
}

// Both parts are needed: the list can be hidden while m_current is still set, namely when no item
// matches the word for the moment.
bool TSynCompletionProposal::Active() const
{
    return m_current && m_list->isVisible();
}

// Forgets the items and the editor but leaves m_wordStart alone, which accept still reads after
// calling this.
void TSynCompletionProposal::CancelCompletion()
{
    m_list->hide();
    m_current = nullptr;
    m_items.clear();
    m_visible.clear();
}

// Walks left from the caret to the nearest break, within the caret's line. In "SELECT na" with the
// caret at column 9, the start stops at 7 and the word is "na"; text to the right of the caret is
// not included.
QString TSynCompletionProposal::CurrentWord(const TSynMemoDX &editor) const
{
    const QTextCursor cursor = editor.textCursor();
    const QString line = cursor.block().text();
    const int column = cursor.positionInBlock();
    int start = column;
    while (start > 0 && !breaksWord(line.at(start - 1), m_endOfTokenChr))
        --start;
    return line.mid(start, column - start);
}

TSynCompletionItems TSynCompletionProposal::VisibleItems() const
{
    return m_list->isVisible() ? m_visible : TSynCompletionItems();
}

int TSynCompletionProposal::Position() const
{
    const QModelIndex index = m_list->currentIndex();
    return Active() && index.isValid() ? index.row() : -1;
}

void TSynCompletionProposal::ActivateCompletion(TSynMemoDX *editor)
{
    // An explicit opening replaces a pending automatic one, which would otherwise ask for the
    // items again a moment later.
    m_timer.stop();
    if (editor)
        execute(editor);
}

void TSynCompletionProposal::execute(TSynMemoDX *editor)
{
    // Closes any earlier popup first, so that a handler that fails or returns nothing leaves no
    // old list behind.
    CancelCompletion();
    const QString word = CurrentWord(*editor);
    const int caret = editor->textCursor().position();
    TSynCompletionItems items;
    try {
        m_onExecute.Invoke(this, editor->document(), caret, word, items);
    } catch (...) {
        // Opening the popup is never worth an error in the editor: the handler's failure
        // shows no list and goes to the process-wide handler.
        HandleCurrentException();
        items.clear();
    }
    if (items.isEmpty())
        return;
    applyColours();
    m_current = editor;
    m_items = std::move(items);
    // A position in the whole document, not in the line. With the caret at 9 and the word "na" it
    // is 7, and it stays fixed while the user types on.
    m_wordStart = caret - int(word.size());
    refilter();
}

// The colours of the look and feel in force now, which may have changed since the last
// opening. The popup never becomes the active window, so the active colours are given to
// every state: the chosen line shows in the real selection colour, not the faded one of an
// inactive window.
void TSynCompletionProposal::applyColours()
{
    const QPalette current = QApplication::palette(m_list);
    QPalette palette = m_list->palette();
    for (const QPalette::ColorRole role : {QPalette::HighlightedText, QPalette::Highlight, QPalette::Base}) {
        const QColor colour = current.color(QPalette::Active, role);
        palette.setColor(QPalette::Active, role, colour);
        palette.setColor(QPalette::Inactive, role, colour);
    }
    m_list->setPalette(palette);
}

// Shows the lines whose insert text (or name) begins with the word typed since the popup
// opened, letter case aside; closes when none does or the caret left the word.
void TSynCompletionProposal::refilter()
{
    if (!m_current)
        return;
    const QTextCursor cursor = m_current->textCursor();
    const int caret = cursor.position();
    // Moving before the start of the word or into another line ends the completion.
    if (caret < m_wordStart || m_current->document()->findBlock(m_wordStart) != cursor.block()) {
        CancelCompletion();
        return;
    }
    const QString word = cursor.block().text().mid(m_wordStart - cursor.block().position(), caret - m_wordStart);
    // After "na", typing a space makes the last character a break and closes the popup; an empty
    // word is fine and matches every item.
    if (!word.isEmpty() && breaksWord(word.back(), m_endOfTokenChr)) {
        CancelCompletion();
        return;
    }
    m_visible.clear();
    for (const TSynCompletionItem &item : std::as_const(m_items))
        if (item.InsertText.startsWith(word, Qt::CaseInsensitive) || item.Name.startsWith(word, Qt::CaseInsensitive))
            m_visible.append(item);
    if (m_visible.isEmpty()) {
        // Only hides the list and keeps the items and the editor. If "nax" matches nothing,
        // deleting the x brings the matches for "na" back without asking the handler again.
        m_list->hide();
        return;
    }
    m_list->clear();
    QFont bold = m_font;
    bold.setBold(true);
    QList<QTreeWidgetItem *> rows;
    rows.reserve(m_visible.size());
    for (const TSynCompletionItem &item : std::as_const(m_visible)) {
        auto *row = new QTreeWidgetItem({item.Category, item.Name});
        row->setFont(1, bold);
        rows.append(row);
    }
    m_list->addTopLevelItems(rows);
    // Rows are in the order of m_visible, so a row number is also an index into it. Selecting the
    // first gives Return something to accept at once.
    m_list->setCurrentItem(rows.first());
    place();
}

// Under the caret, inside the screen.
void TSynCompletionProposal::place()
{
    // At most eight rows are shown and the rest scroll. Twenty items with rows of 18 and a frame
    // of 1 give 8 * 18 + 2 + 2 = 148 pixels.
    const int rows = qMin(int(m_visible.size()), 8);
    const int rowHeight = qMax(m_list->sizeHintForRow(0), QFontMetrics(m_font).height());
    const int height = rows * rowHeight + 2 * m_list->frameWidth() + 2;
    const QRect caret = m_current->cursorRect();
    QPoint at = m_current->viewport()->mapToGlobal(caret.bottomLeft());
    if (const QScreen *screen = m_current->screen()) {
        const QRect area = screen->availableGeometry();
        // With too little room below the line, the popup goes above it, its lower edge at the top
        // of the caret, so the typed word stays visible.
        if (at.y() + height > area.bottom())
            at.setY(m_current->viewport()->mapToGlobal(caret.topLeft()).y() - height);
        // The inner maximum keeps the upper limit from falling below the lower one when the popup
        // is wider than the screen; it then starts at the left edge.
        at.setX(qBound(area.left(), at.x(), qMax(area.left(), area.right() - m_width)));
    }
    m_list->setGeometry(QRect(at, QSize(qMax(m_width, m_list->minimumWidth()), height)));
    m_list->show();
}

void TSynCompletionProposal::accept()
{
    const int row = Position();
    if (row < 0 || !m_current) {
        CancelCompletion();
        return;
    }
    // Text, editor and caret are read before the cancel below, which clears the items and
    // m_current. The cancel in turn comes before the insertion, so that the resulting textChanged
    // finds no current editor and does not filter again.
    const QString text = m_visible.at(row).InsertText;
    TSynMemoDX *editor = m_current;
    QTextCursor cursor = editor->textCursor();
    const int caret = cursor.position();
    CancelCompletion();
    // Removing the word and inserting the text form one undo step. For "na" at 7 to 9 and the text
    // "name", the caret ends at 11.
    cursor.beginEditBlock();
    cursor.setPosition(m_wordStart);
    cursor.setPosition(caret, QTextCursor::KeepAnchor);
    cursor.insertText(text);
    cursor.endEditBlock();
    editor->setTextCursor(cursor);
}

void TSynCompletionProposal::timerFired()
{
    // The editor may have been destroyed during the wait, in which case nothing opens.
    if (m_timerEditor && m_autoInvoke)
        execute(m_timerEditor);
}

void TSynCompletionProposal::editorTextChanged()
{
    // All registered editors are connected here, but only changes in the one with the popup matter
    // to it.
    if (m_current && sender() == m_current.data())
        refilter();
}

bool TSynCompletionProposal::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut && watched == m_current.data()) {
        CancelCompletion();
    } else if (event->type() == QEvent::KeyPress) {
        auto *editor = qobject_cast<TSynMemoDX *>(watched);
        if (editor && m_editors.contains(editor)) {
            // Exceptions must not travel through Qt's event delivery, so they end here. The key
            // counts as handled and does not reach the editor.
            try {
                return handleKey(editor, static_cast<QKeyEvent *>(event));
            } catch (...) {
                HandleCurrentException();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

// True when the key is the popup's and the editor must not see it.
bool TSynCompletionProposal::handleKey(TSynMemoDX *editor, QKeyEvent *event)
{
    const QKeySequence shortCut = QVariant::fromValue(m_shortCut).value<QKeySequence>();
    // An empty sequence skips this test, so without a shortcut no key opens the popup this way.
    if (!shortCut.isEmpty() && QKeySequence(event->keyCombination()) == shortCut) {
        ActivateCompletion(editor);
        return true;
    }

    if (Active() && editor == m_current) {
        const int count = int(m_visible.size());
        const int row = Position();
        switch (event->key()) {
        case Qt::Key_Escape:
            CancelCompletion();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
            accept();
            return true;
        case Qt::Key_Up:
            // The arrow and page keys stop at the ends and do not wrap. Paging up from row 3 gives
            // max(3 - 8, 0) = 0, and the step of eight matches the number of rows that place
            // shows.
            m_list->setCurrentItem(m_list->topLevelItem(qMax(row - 1, 0)));
            return true;
        case Qt::Key_Down:
            m_list->setCurrentItem(m_list->topLevelItem(qMin(row + 1, count - 1)));
            return true;
        case Qt::Key_PageUp:
            m_list->setCurrentItem(m_list->topLevelItem(qMax(row - 8, 0)));
            return true;
        case Qt::Key_PageDown:
            m_list->setCurrentItem(m_list->topLevelItem(qMin(row + 8, count - 1)));
            return true;
        // Other keys go on to the editor; if they change the text, textChanged leads to refilter,
        // which narrows or closes the list.
        default:
            break;
        }
        // An end-of-token character takes the selected line, then is typed after it.
        if (event->text().size() == 1 && m_endOfTokenChr.contains(event->text().at(0)))
            accept();
    }

    // Typing a trigger character starts the wait; any other key ends it.
    if (m_autoInvoke && event->text().size() == 1 && m_triggerChars.contains(event->text().at(0))) {
        // The editor is remembered because the timer fires without one. Another trigger character
        // typed during the wait starts the second anew.
        m_timerEditor = editor;
        m_timer.start();
    } else {
        m_timer.stop();
    }
    // The editor still receives the key, which is how an end-of-token character lands behind the
    // text just inserted.
    return false;
}

} // namespace vmx
