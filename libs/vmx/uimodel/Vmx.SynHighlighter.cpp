/*
 * Turns token scanning into coloured text: blocks of a QTextDocument are fed to the virtual
 * scanner, its token attributes are merged into format ranges, and the ranges go to the block's
 * layout. With a document attached, an edit, a rehighlight call or an attribute change leads to
 * reformatBlocks, which walks on while the carried state differs. When a pass has a line bound,
 * the leftovers are held as a pair of cursors and coloured from a zero-interval timer. The flags
 * for reformatting and continuing are shared by these paths and restored when a path ends, also on
 * an exception.
 */
#include "Vmx.SynHighlighter.h"

#include "Vmx.Colors.h"

#include "Vmx.Exceptions.h"

#include <QScopeGuard>
#include <QScopedValueRollback>

namespace vmx {

// ---- TSynHighlighterAttributes -----------------------------------------------------------

TSynHighlighterAttributes::TSynHighlighterAttributes(QObject *parent)
    : TSynHighlighterAttributes(QString(), QString(), parent)
{
}

// Members are set directly, so building an attribute starts no recolouring. m_index stays -1 until
// AddAttribute gives the attribute its place in the owner's list.
TSynHighlighterAttributes::TSynHighlighterAttributes(const QString &name, const QString &friendlyName,
                                                     QObject *parent)
    : QObject(parent), m_name(name), m_friendlyName(friendlyName), m_background(clNone), m_foreground(clNone)
{
}

// The equality test matters because changed() reaches the owning highlighter, which recolours the
// document at once outside an update.
void TSynHighlighterAttributes::SetBackground(TColor color)
{
    if (m_background == color)
        return;
    m_background = color;
    changed();
}

void TSynHighlighterAttributes::SetForeground(TColor color)
{
    if (m_foreground == color)
        return;
    m_foreground = color;
    changed();
}

void TSynHighlighterAttributes::SetStyle(TFont::TFontStyles style)
{
    if (m_style == style)
        return;
    m_style = style;
    changed();
}

// Copies all three values before the single changed() call. Going through the setters could
// recolour the document up to three times, twice with a half-copied look.
void TSynHighlighterAttributes::Assign(const TSynHighlighterAttributes &source)
{
    if (m_background == source.m_background && m_foreground == source.m_foreground && m_style == source.m_style)
        return;
    m_background = source.m_background;
    m_foreground = source.m_foreground;
    m_style = source.m_style;
    changed();
}

// Sets a property only where the attribute departs from the editor's look. An attribute with no
// colours and no style thus yields a format without properties, which rebuildFormats recognises
// and gives no id.
QTextCharFormat TSynHighlighterAttributes::Format() const
{
    QTextCharFormat format;
    if (m_background.Value != clNone)
        format.setBackground(ToQColor(m_background));
    if (m_foreground.Value != clNone)
        format.setForeground(ToQColor(m_foreground));
    if (m_style & TFont::fsBold)
        format.setFontWeight(QFont::Bold);
    if (m_style & TFont::fsItalic)
        format.setFontItalic(true);
    if (m_style & TFont::fsUnderline)
        format.setFontUnderline(true);
    if (m_style & TFont::fsStrikeOut)
        format.setFontStrikeOut(true);
    return format;
}

// An attribute whose parent is not a highlighter has nobody to tell, so its change stays local.
void TSynHighlighterAttributes::changed()
{
    if (auto *owner = qobject_cast<TSynCustomHighlighter *>(parent()))
        owner->attributeChanged();
}

// ---- TSynCustomHighlighter ---------------------------------------------------------------

namespace {
// A slice of left-over colouring: short enough that typing and scrolling stay smooth.
constexpr qint64 kSliceMilliseconds = 8;
// Lines a slice colours before it looks at the clock, so that every slice makes progress.
constexpr int kMinLinesPerSlice = 32;
} // namespace

// Single shot with interval 0: the timer fires once when control is back in the event loop, which
// is how the end of a pass is noticed.
TSynCustomHighlighter::TSynCustomHighlighter(QObject *parent) : QObject(parent)
{
    m_passTimer.setSingleShot(true);
    m_passTimer.setInterval(0);
    connect(&m_passTimer, &QTimer::timeout, this, [this] { GuardedCall([this] { endOfPass(); }); });
}

TSynCustomHighlighter::~TSynCustomHighlighter()
{
    setDocument(nullptr);
}

// The former document is left with cleared layouts and no connection before the new one is stored.
// The waiting lines are dropped too, as their cursors belong to the former document.
void TSynCustomHighlighter::setDocument(QTextDocument *document)
{
    if (m_document) {
        disconnect(m_contentsConnection);
        QTextCursor cursor(m_document);
        cursor.beginEditBlock();
        for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next())
            block.layout()->clearFormats();
        cursor.endEditBlock();
    }
    m_document = document;
    clearPending();
    if (!m_document)
        return;
    m_contentsConnection = connect(m_document, &QTextDocument::contentsChange, this, &TSynCustomHighlighter::contentsChanged);
    if (!m_document->isEmpty()) {
        m_rehighlightPending = true;
        // Until this queued call runs, the flag makes contentsChanged skip edits, since the full
        // pass will cover them. A rehighlight made in the meantime clears the flag, and the call
        // then returns without scanning a second time.
        QTimer::singleShot(0, this, [this] {
            if (!m_rehighlightPending)
                return;
            m_rehighlightPending = false;
            GuardedCall([this] { rehighlight(); });
        });
    }
}

void TSynCustomHighlighter::rehighlight()
{
    if (!m_document)
        return;
    QTextCursor cursor(m_document);
    rehighlightFrom(cursor, QTextCursor::End);
    m_rehighlightPending = false;
}

void TSynCustomHighlighter::rehighlightBlock(const QTextBlock &block)
{
    if (!m_document || !block.isValid() || block.document() != m_document)
        return;
    // Colouring one line does not replace the first colouring of a new document, so the flag is
    // put back as it was.
    const bool pending = m_rehighlightPending;
    QTextCursor cursor(block);
    rehighlightFrom(cursor, QTextCursor::EndOfBlock);
    m_rehighlightPending = pending;
}

void TSynCustomHighlighter::contentsChanged(int from, int charsRemoved, int charsAdded)
{
    if (!m_inReformat && !m_rehighlightPending)
        reformatBlocks(from, charsRemoved, charsAdded);
}

void TSynCustomHighlighter::rehighlightFrom(QTextCursor &cursor, QTextCursor::MoveOperation operation)
{
    // The document announces our format changes as a change of its contents when the edit
    // block ends, which must not start another pass.
    const QScopedValueRollback<bool> inReformat(m_inReformat, true);
    cursor.beginEditBlock();
    const int from = cursor.position();
    cursor.movePosition(operation);
    reformatBlocks(from, 0, cursor.position() - from);
    cursor.endEditBlock();
}

void TSynCustomHighlighter::reformatBlocks(int from, int charsRemoved, int charsAdded)
{
    QTextBlock block = m_document->findBlock(from);
    if (!block.isValid())
        return;
    // After a removal the character behind the edit counts as touched. With lines "abc" at 0 and
    // "def" at 4, a removal at 3 looks up position 3 + 0 + 1 = 4, so "def" is rescanned as well.
    const QTextBlock lastBlock = m_document->findBlock(from + charsAdded + (charsRemoved > 0 ? 1 : 0));
    const int endPosition =
        lastBlock.isValid() ? lastBlock.position() + lastBlock.length() : m_document->characterCount();
    // Positions are counted along, as finding a block's position walks the document's tree.
    int position = block.position();
    bool rangeChanged = false;
    while (block.isValid() && (position < endPosition || rangeChanged)) {
        if (passBudgetSpent()) {
            // The rest of the changed text, or the one line past it whose carried range
            // changed, waits for a later pass.
            const QTextBlock last =
                position < endPosition ? (lastBlock.isValid() ? lastBlock : m_document->lastBlock()) : block;
            deferBlocks(block, last);
            return;
        }
        const int stateBefore = block.userState();
        reformatBlock(block, position);
        rangeChanged = block.userState() != stateBefore;
        position += block.length();
        block = block.next();
    }
}

void TSynCustomHighlighter::reformatBlock(const QTextBlock &block, int position)
{
    if (m_continuing)
        m_lastColoured = block;
    // Counting lines also arms the timer, because endOfPass is what sets the count back to 0.
    // Several edits within one pass therefore share one budget.
    if (m_linesPerPass > 0) {
        ++m_linesThisPass;
        if (!m_continuing && !m_passTimer.isActive())
            m_passTimer.start();
    }
    m_currentBlock = block;
    // The guard resets the current block even when a scanner throws.
    auto done = qScopeGuard([this] { m_currentBlock = QTextBlock(); });
    m_ranges.clear();
    highlightBlock(block.text());
    applyRanges(block, position);
}

void TSynCustomHighlighter::applyRanges(const QTextBlock &block, int position)
{
    QTextLayout *layout = block.layout();
    const QList<QTextLayout::FormatRange> former = layout->formats();
    const int preeditStart = layout->preeditAreaPosition();
    const int preeditLength = int(layout->preeditAreaText().size());
    if (preeditLength != 0) {
        // The input method's formats of the text being composed stay; ours move past it.
        QList<QTextLayout::FormatRange> ranges;
        for (const QTextLayout::FormatRange &range : former)
            if (range.start >= preeditStart && range.start + range.length <= preeditStart + preeditLength)
                ranges.append(range);
        // Scanner ranges know nothing of the composed text and have to be shifted around it. With
        // composed text of length 2 at 4, a range at 6 moves to 8, a range at 2 of length 3
        // reaches past 4 and grows to 5, and a range at 0 of length 3 stays.
        for (QTextLayout::FormatRange range : std::as_const(m_ranges)) {
            if (range.start >= preeditStart)
                range.start += preeditLength;
            else if (range.start + range.length >= preeditStart)
                range.length += preeditLength;
            ranges.append(range);
        }
        m_ranges.swap(ranges);
    }
    if (m_ranges == former)
        return;
    layout->setFormats(m_ranges);
    // The span only widens: changed lines at 10 (length 5) and 40 (length 6) give 10 to 46,
    // including the unchanged lines between them.
    if (m_collectDirty) {
        // Announced once for the whole slice (see continueHighlight).
        m_dirtyFrom = m_dirtyFrom < 0 ? position : qMin(m_dirtyFrom, position);
        m_dirtyEnd = qMax(m_dirtyEnd, position + block.length());
        return;
    }
    m_document->markContentsDirty(position, block.length());
}

// The style is written to the member, not through SetStyle, so adding an attribute starts no
// recolouring. m_index must equal the position in m_attributes, as highlightBlock uses it to index
// m_formatIds.
TSynHighlighterAttributes *TSynCustomHighlighter::AddAttribute(const QString &name, const QString &friendlyName,
                                                               TFont::TFontStyles style)
{
    auto *attr = new TSynHighlighterAttributes(name, friendlyName, this);
    attr->m_style = style;
    attr->m_index = int(m_attributes.size());
    m_attributes.push_back(attr);
    m_formatsValid = false;
    return attr;
}

TSynHighlighterAttributes *TSynCustomHighlighter::AttributeByName(const QString &name) const
{
    for (TSynHighlighterAttributes *attr : m_attributes)
        if (attr->Name() == name)
            return attr;
    return nullptr;
}

void TSynCustomHighlighter::SetDefaultFilter(const QString &filter)
{
    m_defaultFilter = filter;
}

void TSynCustomHighlighter::SetEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    DefHighlightChange();
}

// The update bracket folds the changes into at most one recolouring. Attributes whose name has no
// match here are passed over.
void TSynCustomHighlighter::Assign(const TSynCustomHighlighter &source)
{
    BeginUpdate();
    for (const TSynHighlighterAttributes *from : source.m_attributes)
        if (TSynHighlighterAttributes *to = AttributeByName(from->Name()))
            to->Assign(*from);
    SetDefaultFilter(source.DefaultFilter());
    SetEnabled(source.Enabled());
    EndUpdate();
}

void TSynCustomHighlighter::BeginUpdate()
{
    ++m_updateCount;
}

// A surplus call is ignored, so the count cannot go below 0. The flag is cleared before the
// announcement, leaving the next update to start clean.
void TSynCustomHighlighter::EndUpdate()
{
    if (m_updateCount == 0)
        return;
    if (--m_updateCount == 0 && m_changedInUpdate) {
        m_changedInUpdate = false;
        DefHighlightChange();
    }
}

void TSynCustomHighlighter::DefHighlightChange()
{
    if (m_updateCount > 0) {
        m_changedInUpdate = true;
        return;
    }
    if (document())
        rehighlight();
}

void TSynCustomHighlighter::attributeChanged()
{
    m_formatsValid = false;
    DefHighlightChange();
}

void TSynCustomHighlighter::SetLine(QStringView line)
{
    m_line = line;
    m_run = 0;
    m_tokenPos = 0;
}

void TSynCustomHighlighter::rebuildFormats()
{
    // Attributes with equal formats share one id, so that neighbouring tokens of such kinds
    // become one format range.
    m_formats.clear();
    m_formatIds.assign(m_attributes.size(), -1);
    for (size_t i = 0; i < m_attributes.size(); ++i) {
        const QTextCharFormat format = m_attributes[i]->Format();
        if (format.properties().isEmpty())
            continue; // the editor's own look: nothing to set
        // Linear search for an equal format. Three attributes, one plain and two bold, give the
        // ids -1, 0, 0 and a single stored format.
        size_t id = 0;
        while (id < m_formats.size() && m_formats[id] != format)
            ++id;
        if (id == m_formats.size())
            m_formats.push_back(format);
        m_formatIds[i] = int(id);
    }
    m_formatsValid = true;
}

// Negative values count as 0. Taking the bound away also colours what still waits, as otherwise
// those lines would stay behind until a timer pass.
void TSynCustomHighlighter::SetLinesPerPass(int lines)
{
    m_linesPerPass = qMax(0, lines);
    if (m_linesPerPass == 0)
        FinishHighlight();
}

void TSynCustomHighlighter::FinishHighlight()
{
    m_passTimer.stop();
    continueHighlight(true);
    m_linesThisPass = 0;
}

// A first pass stops at the line bound. A later slice needs both conditions, the minimum of lines
// and the elapsed time, so a slow scanner still moves on by 32 lines.
bool TSynCustomHighlighter::passBudgetSpent() const
{
    if (m_linesPerPass == 0 || m_unbounded)
        return false;
    if (m_continuing)
        return m_linesThisPass >= kMinLinesPerSlice && m_slice.hasExpired(kSliceMilliseconds);
    return m_linesThisPass >= m_linesPerPass;
}

void TSynCustomHighlighter::deferBlocks(const QTextBlock &first, const QTextBlock &last)
{
    // The lines keep what they showed, so they do not flash uncoloured until their turn comes.
    // Their carried ranges are left as they were, which ends the reformatting of an edit here
    // unless the edit itself reaches further.
    if (m_pendingFrom.isNull() || m_pendingFrom.document() != first.document()) {
        m_pendingFrom = QTextCursor(first);
        m_pendingTo = QTextCursor(last);
    } else {
        const int from = first.position();
        if (from < m_pendingFrom.block().position())
            m_pendingFrom.setPosition(from);
        const int to = last.position();
        if (to > m_pendingTo.block().position())
            m_pendingTo.setPosition(to);
    }
    if (!m_passTimer.isActive())
        m_passTimer.start();
}

void TSynCustomHighlighter::clearPending()
{
    m_pendingFrom = QTextCursor();
    m_pendingTo = QTextCursor();
}

// Zeroes the count before and after the slice, so the lines a slice coloured are not charged to
// the next edit.
void TSynCustomHighlighter::endOfPass()
{
    m_linesThisPass = 0;
    if (HighlightPending()) {
        continueHighlight(false);
        m_linesThisPass = 0;
        if (HighlightPending())
            m_passTimer.start();
    }
}

// Works off the waiting span from its start, either until the slice is spent or, when unbounded,
// to its end. Both guards run on every exit, so the dirty span is announced even if a scanner
// throws.
void TSynCustomHighlighter::continueHighlight(bool unbounded)
{
    // A cursor that never had a document cannot be asked for one.
    if (!HighlightPending() || !document() || m_pendingFrom.document() != document()) {
        clearPending();
        return;
    }
    m_continuing = true;
    m_unbounded = unbounded;
    m_linesThisPass = 0;
    m_slice.start();
    auto finally = qScopeGuard([this] {
        m_continuing = false;
        m_unbounded = false;
    });
    // The lines of a slice are announced to the document's view as one change at its end:
    // announced one by one, each asked the view to lay it out or repaint at once. No edit block
    // either, as ending one tells every listener of the document that its text changed.
    const QScopedValueRollback<bool> inReformat(m_inReformat, true);
    m_collectDirty = true;
    auto announce = qScopeGuard([this] {
        m_collectDirty = false;
        const int from = m_dirtyFrom;
        m_dirtyFrom = -1;
        if (from >= 0 && m_document)
            m_document->markContentsDirty(from, m_dirtyEnd - from);
        m_dirtyEnd = -1;
    });
    while (HighlightPending() && !passBudgetSpent()) {
        const QTextBlock block = m_pendingFrom.block();
        // The span is moved past this line before it is coloured, because reformatBlocks may defer
        // lines again and must find the span already shortened. Its length less 1 is passed on
        // below to keep the line end inside this block; the full length would take in the next
        // line.
        if (!block.isValid() || !block.next().isValid() || block.position() >= m_pendingTo.block().position())
            clearPending();
        else
            m_pendingFrom.setPosition(block.next().position());
        m_lastColoured = QTextBlock();
        // Colours the line and every following one whose carried range changes (until the
        // slice ends, which leaves the rest waiting again).
        reformatBlocks(block.position(), 0, block.length() - 1);
        if (HighlightPending() && m_lastColoured.isValid()) {
            const QTextBlock next = m_lastColoured.next();
            if (!next.isValid() || next.position() > m_pendingTo.block().position())
                clearPending();
            else if (next.position() > m_pendingFrom.block().position())
                m_pendingFrom.setPosition(next.position());
        }
    }
}

// Scans the line token by token and joins neighbours with the same format id into one range. A
// first line, or one after a line never scanned (state -1), begins with ResetRange.
void TSynCustomHighlighter::highlightBlock(const QString &text)
{
    if (!m_formatsValid)
        rebuildFormats();
    const QTextBlock previousBlock = m_currentBlock.previous();
    const int previous = previousBlock.isValid() ? previousBlock.userState() : -1;
    if (previous < 0)
        ResetRange();
    else
        SetRange(previous);
    SetLine(text);
    qsizetype runStart = 0;
    int runId = -1;
    // A range is added only for an id of 0 or more. With the highlighter disabled no range is
    // added, yet the scan still runs and keeps the block states right.
    auto flush = [&](qsizetype end) {
        end = qMin(end, text.size());
        if (runId >= 0 && end > runStart && m_enabled)
            m_ranges.append(QTextLayout::FormatRange{int(runStart), int(end - runStart), m_formats[size_t(runId)]});
    };
    while (!GetEol()) {
        Next();
        const TSynHighlighterAttributes *attr = GetTokenAttribute();
        const int id = attr ? m_formatIds[size_t(attr->m_index)] : -1;
        // A change of id closes the open run at the start of the current token, where the next run
        // begins.
        if (id != runId) {
            flush(m_tokenPos);
            runStart = m_tokenPos;
            runId = id;
        }
    }
    flush(text.size());
    m_currentBlock.setUserState(GetRange());
    // The view points into the caller's text and would dangle once that string is gone.
    m_line = QStringView();
}

} // namespace vmx
