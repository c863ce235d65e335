/*
 * Runs find and replace over an editor's text document and keeps the dialog choices between runs.
 * ShowSearchReplaceDialog copies the stored options into the dialog, stores them back after OK and
 * calls DoSearchReplaceText, which turns them into flags for SynSearchReplace. That function walks
 * the matches and, when prompting, asks the editor's replace-text event about each one;
 * SynEditorReplaceText is written to be that event's handler and puts the question to the user.
 * The confirmation dialog is shared state in m_confirm: it is fetched at the first question and
 * dropped when DoSearchReplaceText returns.
 */
#include "Vmx.SynSearch.h"

#include "Vmx.Dialogs.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Localizer.h"
#include "Vmx.ServiceFactory.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QTextBlock>
#include <QTextDocument>

namespace vmx {

namespace {

// The underscore counts as part of a word, so TextAtCaret takes a name such as order_id whole.
bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// One match from At in the search direction, or a null cursor.
class TMatcher
{
public:
    // Turns the options into Qt find flags once, so that each find call needs only a position. An
    // invalid pattern throws here, before SynSearchReplace has opened an undo group or touched the
    // editor.
    TMatcher(QTextDocument &doc, const QString &search, TSynSearchOptions options, bool regularExpression)
        : m_doc(doc), m_search(search)
    {
        if (options.testFlag(ssoBackwards))
            m_flags |= QTextDocument::FindBackward;
        if (options.testFlag(ssoWholeWord))
            m_flags |= QTextDocument::FindWholeWords;
        if (options.testFlag(ssoMatchCase))
            m_flags |= QTextDocument::FindCaseSensitively;
        if (regularExpression) {
            m_regex.setPattern(search);
            // Case sensitivity is set on the pattern as well as in m_flags, so both carry the same
            // choice.
            if (!options.testFlag(ssoMatchCase))
                m_regex.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
            if (!m_regex.isValid())
                throw Exception(m_regex.errorString());
            m_useRegex = true;
        }
    }

    QTextCursor find(int position) const
    {
        // The cursor carries no selection, so the search starts at exactly this position in either
        // direction.
        QTextCursor from(&m_doc);
        from.setPosition(position);
        return m_useRegex ? m_doc.find(m_regex, from, m_flags) : m_doc.find(m_search, from, m_flags);
    }

private:
    // Held by reference: the document must outlive the matcher.
    QTextDocument &m_doc;
    QString m_search;
    QRegularExpression m_regex;
    bool m_useRegex = false;
    QTextDocument::FindFlags m_flags;
};

} // namespace

// Each round finds one match from position, checks it against the scope, then either selects it
// and returns or replaces or skips it and moves position past it. An empty search text or an
// editor without a document gives 0.
int SynSearchReplace(ISynEditor &editor, const QString &search, const QString &replacement,
                     TSynSearchOptions options, bool regularExpression)
{
    QTextDocument *doc = editor.EditorDocument();
    if (!doc || search.isEmpty())
        return 0;
    const bool backwards = options.testFlag(ssoBackwards);
    // In a read-only editor a replace request becomes a plain find: the first match is selected
    // and nothing is changed.
    const bool replace = options.testFlag(ssoReplace) && !editor.EditorReadOnly();
    bool prompt = replace && options.testFlag(ssoPrompt);
    const TMatcher matcher(*doc, search, options, regularExpression);

    // The scope's ends are cursors, so they follow the replacements made inside the scope.
    const QTextCursor caret = editor.EditorCursor();
    QTextCursor scopeStart(doc), scopeEnd(doc);
    scopeEnd.movePosition(QTextCursor::End);
    // Selected-only without a selection falls back to the whole document as scope, with the start
    // still taken from the caret unless ssoEntireScope is set.
    const bool inSelection = options.testFlag(ssoSelectedOnly) && caret.hasSelection();
    if (inSelection) {
        scopeStart.setPosition(caret.selectionStart());
        scopeEnd.setPosition(caret.selectionEnd());
    }
    int position;
    if (options.testFlag(ssoEntireScope) || inSelection)
        position = backwards ? scopeEnd.position() : scopeStart.position();
    else
        position = backwards ? caret.selectionStart() : caret.selectionEnd();

    // Without questions the whole run is one undo step.
    QTextCursor undoGroup(doc);
    // Fixed before the loop: a later raReplaceAll answer stops the questions but does not open a
    // group.
    const bool grouped = replace && !prompt;
    if (grouped)
        undoGroup.beginEditBlock();
    // Closes the group if the loop throws. The normal path dismisses this guard and closes the
    // group itself, since each beginEditBlock needs exactly one endEditBlock.
    auto endGroup = qScopeGuard([&] {
        if (grouped)
            undoGroup.endEditBlock();
    });

    int count = 0;
    // Where the next search starts; an empty match there is not taken (it would be found again
    // and again), the search moves one character on instead.
    int noEmptyMatchAt = -1;
    // Stays null until a match has been replaced or skipped.
    QTextCursor last;
    for (;;) {
        QTextCursor found = matcher.find(position);
        // Replacing the pattern x* by "-" in "abc" shows the need: the empty match at 0 gives
        // "-abc" and position 1, where the same empty match would come back. The search goes on
        // from 2 instead, and the run ends with "-a-b-c-".
        if (!found.isNull() && !found.hasSelection() && found.position() == noEmptyMatchAt) {
            const int next = backwards ? position - 1 : position + 1;
            // characterCount includes the final paragraph separator, so the last valid cursor
            // position is one less.
            if (next < 0 || next > doc->characterCount() - 1)
                break;
            found = matcher.find(next);
        }
        // Backwards, a match must end before the start; one reaching over it is passed by.
        while (backwards && !found.isNull() && found.selectionEnd() > position && found.selectionStart() > 0)
            found = matcher.find(found.selectionStart());
        if (backwards && !found.isNull() && found.selectionEnd() > position)
            found = QTextCursor();
        // Matches come in search order, so the first one outside the scope ends the run.
        if (found.isNull() || found.selectionStart() < scopeStart.position()
            || found.selectionEnd() > scopeEnd.position())
            break;
        // Counted before the question, so cancelling at the first match still returns 1 and
        // DoSearchReplaceText does not report that the text was not found.
        ++count;
        const int start = found.selectionStart();
        if (!replace) {
            QTextCursor selection(doc);
            // The anchor goes to the end where the search came from and the caret to the end it is
            // heading for.
            selection.setPosition(backwards ? found.selectionEnd() : start);
            selection.setPosition(backwards ? start : found.selectionEnd(), QTextCursor::KeepAnchor);
            editor.SetEditorCursor(selection);
            return count;
        }
        TSynReplaceAction action = raReplace;
        if (prompt) {
            editor.SetEditorCursor(found);
            // Line and column are sent counting from 1. With a block starting at 40 and a match at
            // 47 the column is 8, and SynEditorReplaceText gets back to 47 as 40 + 8 - 1.
            const QTextBlock block = doc->findBlock(start);
            if (!editor.DoReplaceText(found.selectedText(), replacement, block.blockNumber() + 1,
                                      start - block.position() + 1, action))
                action = raReplace;
        }
        if (action == raCancel)
            break;
        if (action == raReplaceAll)
            prompt = false;
        if (action != raSkip)
            found.insertText(replacement); // leaves the cursor after the replacement
        const int end = action == raSkip ? found.selectionEnd() : found.position();
        // Going on behind the inserted text keeps the replacement from being searched again, so
        // replacing "a" by "aa" comes to an end. Backwards, start lies before the change and is
        // still valid.
        position = backwards ? start : end;
        noEmptyMatchAt = position;
        last = QTextCursor(doc);
        last.setPosition(start);
        last.setPosition(end, QTextCursor::KeepAnchor);
        if (!options.testFlag(ssoReplaceAll))
            break;
    }
    // The editor lays the text out again when the group closes, before it shows a selection.
    endGroup.dismiss();
    if (grouped)
        undoGroup.endEditBlock();
    // Selects the last match handled. If the first question was cancelled, last is null and the
    // match asked about stays selected.
    if (replace && !last.isNull())
        editor.SetEditorCursor(last);
    return count;
}

// ---- Histories and the text at the caret ---------------------------------------------------

QStringList AddToHistory(QStringList items, const QString &text, bool caseSensitive)
{
    if (text.isEmpty())
        return items;
    const qsizetype index = items.indexOf(text);
    if (caseSensitive) {
        if (index >= 0)
            items.removeAt(index);
    } else {
        // Only the first equal entry is removed. Adding "foo" to "Foo", "bar" gives "foo", "bar";
        // with caseSensitive it gives "foo", "Foo", "bar".
        for (qsizetype i = 0; i < items.size(); ++i)
            if (items[i].compare(text, Qt::CaseInsensitive) == 0) {
                items.removeAt(i);
                break;
            }
    }
    items.prepend(text);
    return items;
}

QString TextAtCaret(const QTextCursor &cursor)
{
    if (cursor.hasSelection()) {
        const QString selected = cursor.selectedText();
        // selectedText marks line breaks with the paragraph separator; a selection over several
        // lines is passed over in favour of the word at the caret.
        if (!selected.contains(QChar::ParagraphSeparator))
            return selected;
    }
    const QString line = cursor.block().text();
    int start = cursor.positionInBlock();
    int end = start;
    // Grows both ways from the caret, so a caret just behind a word still takes it: in "a.b" at
    // position 1 the result is "a". With no word character on either side the result is empty.
    while (start > 0 && isWordChar(line[start - 1]))
        --start;
    while (end < line.size() && isWordChar(line[end]))
        ++end;
    return line.mid(start, end - start);
}

// ---- TSynSearch ----------------------------------------------------------------------------

TSynSearch::TSynSearch(QObject *parent) : QObject(parent) {}

TSynSearch::~TSynSearch() = default;

void TSynSearch::ShowSearchReplaceDialog(ISynEditor &editor, bool replace)
{
    TSynSearchOptionsRecord &o = SearchOptions;
    TTextSearchDialogData data;
    data.SearchBackwards = o.gbSearchBackwards;
    data.SearchCaseSensitive = o.gbSearchCaseSensitive;
    data.SearchFromCursor = o.gbSearchFromCaret;
    data.SearchInSelectionOnly = o.gbSearchSelectionOnly;
    data.SearchWholeWords = o.gbSearchWholeWords;
    data.SearchRegularExpression = o.gbSearchRegex;
    data.SearchText = o.gsSearchText;
    data.SearchTextHistory = o.gsSearchTextHistory;
    // The replacement fields are exchanged only in replace mode, so a plain search leaves the
    // stored replacement and its history alone.
    if (replace) {
        data.ReplaceText = o.gsReplaceText;
        data.ReplaceTextHistory = o.gsReplaceTextHistory;
    }
    if (o.gbSearchTextAtCaret)
        data.SearchText = TextAtCaret(editor.EditorCursor());
    // Cancelling returns before anything is written back.
    if (!GetService<ITextSearchDialog>()->Execute(data, replace))
        return;
    o.gbSearchBackwards = data.SearchBackwards;
    o.gbSearchCaseSensitive = data.SearchCaseSensitive;
    o.gbSearchFromCaret = data.SearchFromCursor;
    o.gbSearchSelectionOnly = data.SearchInSelectionOnly;
    o.gbSearchWholeWords = data.SearchWholeWords;
    o.gbSearchRegex = data.SearchRegularExpression;
    o.gsSearchText = data.SearchText;
    o.gsSearchTextHistory = data.SearchTextHistory;
    if (replace) {
        o.gsReplaceText = data.ReplaceText;
        o.gsReplaceTextHistory = data.ReplaceTextHistory;
    }
    if (!o.gsSearchText.isEmpty()) {
        DoSearchReplaceText(editor, replace, o.gbSearchBackwards);
        // Later searches then continue from the caret instead of finding the first match of the
        // scope again.
        o.gbSearchFromCaret = true;
    }
}

// The direction is a parameter of its own, so a caller can search the other way without changing
// the stored option.
void TSynSearch::DoSearchReplaceText(ISynEditor &editor, bool replace, bool backwards)
{
    // The confirmation dialog lives for one replace run.
    auto releaseConfirm = qScopeGuard([this] { m_confirm.reset(); });
    const TSynSearchOptionsRecord &o = SearchOptions;
    TSynSearchOptions options;
    // A replace from here covers all matches and starts out asking about each.
    if (replace)
        options |= ssoReplace | ssoReplaceAll | ssoPrompt;
    if (backwards)
        options |= ssoBackwards;
    if (o.gbSearchCaseSensitive)
        options |= ssoMatchCase;
    if (!o.gbSearchFromCaret)
        options |= ssoEntireScope;
    if (o.gbSearchSelectionOnly)
        options |= ssoSelectedOnly;
    if (o.gbSearchWholeWords)
        options |= ssoWholeWord;
    if (SynSearchReplace(editor, o.gsSearchText, o.gsReplaceText, options, o.gbSearchRegex) == 0) {
        editor.Beep();
        MessageDlg(Localize(QStringLiteral("Text not found")), TMsgDlgType::mtWarning, mbOK);
        QTextCursor cursor = editor.EditorCursor();
        // Collapses to the edge from which a search in this direction starts, so the failed search
        // does not move the starting point.
        const int collapseTo = backwards ? cursor.selectionStart() : cursor.selectionEnd();
        cursor.setPosition(collapseTo);
        editor.SetEditorCursor(cursor);
    }
}

void TSynSearch::SynEditorReplaceText(QObject *Sender, const QString &ASearch, const QString &AReplace, int Line,
                                      int Column, TSynReplaceAction &Action)
{
    // ASearch is the text as found, compared exactly. Searching "id" without case and replacing it
    // by "ID" skips each "ID" unasked, while "id" still brings the question.
    if (ASearch == AReplace) {
        Action = raSkip;
        return;
    }
    auto *editor = dynamic_cast<ISynEditor *>(Sender);
    // Both rectangles stay empty when the sender is no editor or has no document; the question is
    // asked all the same.
    QRect editorRect, found;
    if (editor && editor->EditorDocument()) {
        const QTextBlock block = editor->EditorDocument()->findBlockByNumber(Line - 1);
        found = editor->PositionScreenRect(block.position() + Column - 1);
        editorRect = editor->EditorScreenRect();
    }
    if (!m_confirm)
        m_confirm = GetService<IConfirmReplaceDialog>();
    // The lower edge is top plus height, one more than QRect::bottom() gives: top 100 and height
    // 16 make 116, not 115.
    switch (m_confirm->Confirm(editorRect, found.left(), found.top(), found.top() + found.height(), ASearch)) {
    case mrYes:
        Action = raReplace;
        break;
    case mrNo:
        Action = raSkip;
        break;
    case mrYesToAll:
        Action = raReplaceAll;
        break;
    // Any other result, such as closing the dialog, ends the whole run.
    default:
        Action = raCancel;
        break;
    }
}

namespace synsearch {
void initialize()
{
    // The name is given with its namespace, as SynEditorReplaceText's invokable signature spells
    // it.
    qRegisterMetaType<TSynReplaceAction>("vmx::TSynReplaceAction");
    RegisterEventType<TReplaceTextEvent>(QStringLiteral("TReplaceTextEvent"));
}
} // namespace synsearch

} // namespace vmx
