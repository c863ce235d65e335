/*
 * Works out which kinds of SQL token may follow the caret. A caret in a document is first narrowed
 * to its own statement through StatementAt, whose known statement ends are kept on the document so
 * that typing does not split the whole script again. The text overload of CompletionContext then
 * isolates the unfinished statement, turns it into tokens, drops the word being typed and hands
 * the rest to ExpectedKinds. That runs down a fixed table of rules comparing the last tokens, and
 * falls back to all kinds when nothing matches.
 */
#include "Taviro.CompletionRules.h"

#include "Vmx.Tokenizer.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <bit>

namespace taviro {

// Adds up the set bits of the words in m_bits, so the cost depends on the number of words and not
// on how many kinds are in the set.
int TSQLTokenTypes::count() const
{
    int n = 0;
    for (std::uint64_t word : m_bits)
        n += std::popcount(word);
    return n;
}

namespace {

using K = TSQLTokenType;
using enum TSQLTokenType;

// "No condition" for a rule's first token or section.
constexpr K Any = K(-1);
// The longest tail in the table, REFERENCES with a table and two columns in parentheses, fills all
// seven places. A longer rule needs this raised first, because rule() writes one array element per
// kind.
constexpr size_t MaxRuleTokens = 7;

// A rule matches when the statement's first token has the kind First, the last token stands
// in Section, and the last Length tokens have the kinds of Tail, oldest first.
struct Rule
{
    K first;
    K section;
    std::array<K, MaxRuleTokens> tail;
    size_t length;
    TSQLTokenTypes expected;
};

// Builds one row of the table at compile time. The section comes last and defaults to Any because
// only some SELECT rows need it; places of the tail beyond length stay unset and matches() does
// not look at them.
constexpr Rule rule(K first, std::initializer_list<K> tail, TSQLTokenTypes expected, K section = Any)
{
    Rule r{first, section, {}, tail.size(), expected};
    size_t i = 0;
    for (K kind : tail)
        r.tail[i++] = kind;
    return r;
}

// Offered right after RANGE, ROWS or GROUPS. FrameBound is the same set without BETWEEN, for the
// places where BETWEEN has already been typed.
constexpr TSQLTokenTypes FrameStart{stBetween, stCurrent, stUnbounded};
constexpr TSQLTokenTypes FrameBound{stCurrent, stUnbounded};
// Used both after NOT NULL and UNIQUE in CREATE TABLE and after OR in INSERT and UPDATE. In those
// last two each action has a row of its own saying what comes next, so a new action needs rows
// there too.
constexpr TSQLTokenTypes ConflictActions{stAbort, stFail, stIgnore, stReplace, stRollback};
// Shared by ON DELETE and ON UPDATE. Each of the five actions also has a CREATE TABLE row that
// leads on to Deferrability; an action without one would fall through to the later rows.
constexpr TSQLTokenTypes ForeignKeyActions{stCascade, stNoAction, stRestrict, stSetDefault, stSetNull};
// What may follow a REFERENCES clause. Tails have a fixed length, so the table repeats this set
// for a bare parent table, for one column in parentheses and for two.
constexpr TSQLTokenTypes ForeignKeyTail{stDeferrable, stMatch, stNotDeferrable, stOnDelete, stOnUpdate};
constexpr TSQLTokenTypes Deferrability{stDeferrable, stNotDeferrable};
// Follows a column type, whether it stands bare or ends with a size or a scale and the closing
// parenthesis.
constexpr TSQLTokenTypes ColumnConstraints{stCheck, stCollate, stConstraint, stDefault,
                                           stNotNull, stPrimaryKey, stReferences, stUnique};
// Offered after SELECT and after a comma in a SELECT. The load_extension row also ends in a comma
// and therefore has to stay ahead of the general comma row, which would otherwise answer first.
constexpr TSQLTokenTypes SelectList{stAllFields, stAll, stCount, stCURRENT_DATE, stCURRENT_TIME,
                                    stCURRENT_TIMESTAMP, stDistinct, stFieldName};
// OUTER is missing here because it only comes after LEFT, RIGHT or FULL, which have rows of their
// own.
constexpr TSQLTokenTypes JoinStart{stCross, stFull, stInner, stJoin, stLeft, stNatural, stRight};
// The sources of a SELECT, views included; SchemaOrTable is the counterpart without views. Once a
// database name and a dot are typed, separate rows offer the objects without the database name.
constexpr TSQLTokenTypes TableSource{stDatabaseName, stTableName, stViewName};
constexpr TSQLTokenTypes SchemaOrTable{stDatabaseName, stTableName};
constexpr TSQLTokenTypes TriggerEvents{stDelete, stInsert, stUpdate};

// Tried in order; the first rule that matches decides.
constexpr Rule Rules[] = {
    // Any statement.
    rule(Any, {stTableName, stDot}, {stAllFields, stFieldName}),
    rule(Any, {stCollate}, {stCollateOption}),
    rule(Any, {stCollate, stCollateOption}, {stAscending, stDescending}),
    rule(Any, {stPartition}, {stBy}),
    rule(Any, {stOrder}, {stBy}),
    rule(Any, {stRange}, FrameStart),
    rule(Any, {stRows}, FrameStart),
    rule(Any, {stGroups}, FrameStart),
    rule(Any, {stRange, stUnbounded}, {stPreceding}),
    rule(Any, {stRows, stUnbounded}, {stPreceding}),
    rule(Any, {stGroups, stUnbounded}, {stPreceding}),
    rule(Any, {stRange, stCurrent}, {stRow}),
    rule(Any, {stRows, stCurrent}, {stRow}),
    rule(Any, {stGroups, stCurrent}, {stRow}),
    rule(Any, {stRange, stBetween}, FrameBound),
    rule(Any, {stRows, stBetween}, FrameBound),
    rule(Any, {stGroups, stBetween}, FrameBound),
    rule(Any, {stBetween, stUnbounded}, {stPreceding}),
    rule(Any, {stBetween, stCurrent}, {stRow}),
    rule(Any, {stBetween, stCurrent, stRow}, {stAnd}),
    rule(Any, {stBetween, stUnbounded, stPreceding}, {stAnd}),
    rule(Any, {stPreceding, stAnd}, FrameBound),
    rule(Any, {stCurrent, stRow, stAnd}, FrameBound),
    rule(Any, {stFollowing, stAnd}, FrameBound),
    rule(Any, {stAnd, stCurrent, stRow}, {stExclude}),
    rule(Any, {stAnd, stUnbounded, stFollowing}, {stExclude}),
    rule(Any, {stPreceding}, {stAnd, stExclude}),
    rule(Any, {stExclude}, {stCurrent, stGroup, stNo, stTies}),
    rule(Any, {stExclude, stNo}, {stOthers}),
    rule(Any, {stExclude, stCurrent}, {stRow}),
    rule(Any, {stNulls}, {stFirst, stLast}),
    rule(Any, {stAlter}, {stTable}),
    rule(Any, {stDrop}, {stIndex, stTable, stTrigger, stView}),

    rule(stAlterTable, {stAlterTable}, SchemaOrTable),
    rule(stAlterTable, {stTableName}, {stAddColumn, stRenameTo}),
    rule(stAlterTable, {stDatabaseName, stDot}, {stTableName}),

    rule(stAnalyze, {stAnalyze}, SchemaOrTable),
    rule(stAnalyze, {stDatabaseName, stDot}, {stTableName}),

    rule(stAttach, {stAttach, stFileName}, {stAs}),

    rule(stBegin, {stBegin}, {stTransaction}),

    rule(stCommit, {stCommit}, {stTransaction}),

    rule(stCreate, {stCreate}, {stIndex, stTable, stTemp, stTemporary, stTrigger, stUnique, stView, stVirtual}),
    rule(stCreate, {stCreate, stTemp}, {stIndex, stTable, stTrigger, stView}),
    rule(stCreate, {stCreate, stTemporary}, {stIndex, stTable, stTrigger, stView}),
    rule(stCreate, {stCreate, stUnique}, {stIndex}),
    rule(stCreate, {stCreate, stVirtual}, {stTable}),

    rule(stCreateIndex, {stCreateIndex}, {stDatabaseName, stIfNotExists}),
    rule(stCreateIndex, {stIndexName}, {stOn}),
    rule(stCreateIndex, {stOn}, {stTableName}),
    rule(stCreateIndex, {stOpenParen}, {stFieldName}),
    rule(stCreateIndex, {stComma}, {stFieldName}),
    rule(stCreateIndex, {stFieldName}, {stAscending, stCollate, stDescending}),
    rule(stCreateIndex, {stCollateOption}, {stAscending, stDescending}),

    rule(stCreateTable, {stCreateTable}, {stDatabaseName, stIfNotExists}),
    rule(stCreateTable, {stTableName, stOpenParen}, {stFieldName}),
    rule(stCreateTable, {stFieldName, stComma}, {stFieldName}),
    rule(stCreateTable, {stFieldType, stComma}, {stFieldName}),
    rule(stCreateTable, {stCloseParen, stComma}, {stFieldName}),
    rule(stCreateTable, {stFieldName}, {stFieldType}),
    rule(stCreateTable, {stNot}, {stNull}),
    rule(stCreateTable, {stNotNull}, ConflictActions),
    rule(stCreateTable, {stUnique}, ConflictActions),
    rule(stCreateTable, {stPrimary}, {stKey}),
    rule(stCreateTable, {stPrimaryKey}, {stAscending, stDescending, stOnConflict}),
    rule(stCreateTable, {stPrimaryKey, stAscending}, {stOnConflict}),
    rule(stCreateTable, {stPrimaryKey, stDescending}, {stOnConflict}),
    rule(stCreateTable, {stForeign}, {stKey}),
    rule(stCreateTable, {stReferences}, {stTableName}),
    rule(stCreateTable, {stReferences, stParentTableName, stOpenParen}, {stParentFieldName}),
    rule(stCreateTable, {stParentFieldName, stComma}, {stParentFieldName}),
    rule(stCreateTable, {stOnDelete}, ForeignKeyActions),
    rule(stCreateTable, {stOnUpdate}, ForeignKeyActions),
    rule(stCreateTable, {stDeferrable}, {stInitiallyDeferred, stInitiallyImmediate}),
    rule(stCreateTable, {stNotDeferrable}, {stInitiallyDeferred, stInitiallyImmediate}),
    rule(stCreateTable, {stReferences, stTableName}, ForeignKeyTail),
    rule(stCreateTable, {stReferences, stTableName, stOpenParen, stFieldName, stCloseParen}, ForeignKeyTail),
    rule(stCreateTable,
         {stReferences, stTableName, stOpenParen, stFieldName, stComma, stFieldName, stCloseParen},
         ForeignKeyTail),
    rule(stCreateTable, {stSetNull}, Deferrability),
    rule(stCreateTable, {stSetDefault}, Deferrability),
    rule(stCreateTable, {stCascade}, Deferrability),
    rule(stCreateTable, {stRestrict}, Deferrability),
    rule(stCreateTable, {stNoAction}, Deferrability),
    rule(stCreateTable, {stMatch, stMatchIdentifier}, Deferrability),
    rule(stCreateTable, {stFieldType}, ColumnConstraints),
    rule(stCreateTable, {stFieldSize, stCloseParen}, ColumnConstraints),
    rule(stCreateTable, {stFieldScale, stCloseParen}, ColumnConstraints),
    rule(stCreateTable, {stUnique, stOpenParen}, {stUniqueFieldName}),
    rule(stCreateTable, {stUniqueFieldName, stComma}, {stUniqueFieldName}),

    rule(stCreateTrigger, {stCreateTrigger}, {stDatabaseName, stIfNotExists}),
    rule(stCreateTrigger, {stTriggerName}, {stAfter, stBefore, stInsteadOf}),
    rule(stCreateTrigger, {stBefore}, TriggerEvents),
    rule(stCreateTrigger, {stAfter}, TriggerEvents),
    rule(stCreateTrigger, {stInsteadOf}, TriggerEvents),
    rule(stCreateTrigger, {stUpdate}, {stOf}),
    rule(stCreateTrigger, {stUpdate, stOf}, {stFieldName}),
    rule(stCreateTrigger, {stFieldName, stComma}, {stFieldName}),
    rule(stCreateTrigger, {stFieldName}, {stOn}),
    rule(stCreateTrigger, {stFieldName, stOn}, {stTableName}),
    rule(stCreateTrigger, {stOn, stTableName}, {stBegin, stForEachRow, stWhen}),
    rule(stCreateTrigger, {stForEachRow}, {stBegin, stWhen}),

    rule(stCreateView, {stCreateView}, {stDatabaseName, stIfNotExists}),
    rule(stCreateView, {stViewName}, {stAs}),

    rule(stCreateVirtualTable, {stTableName}, {stUsing}),

    rule(stDelete, {stDelete}, {stFrom}),
    rule(stDelete, {stDelete, stFrom}, SchemaOrTable),
    rule(stDelete, {stDatabaseName, stDot}, {stTableName}),
    rule(stDelete, {stDelete, stFrom, stTableName}, {stIndexedBy, stNotIndexed, stWhere}),
    rule(stDelete, {stDelete, stFrom, stDatabaseName, stDot, stTableName}, {stIndexedBy, stNotIndexed, stWhere}),
    rule(stDelete, {stTableName}, {stWhere}),
    rule(stDelete, {stIndexName}, {stWhere}),
    rule(stDelete, {stNotIndexed}, {stWhere}),
    rule(stDelete, {stNot}, {stIndexed}),
    rule(stDelete, {stTableName, stIndexed}, {stBy}),

    rule(stDetach, {stDatabase}, {stDatabaseName}),

    rule(stDropIndex, {stDropIndex}, {stDatabaseName, stIfExists, stIndexName}),
    rule(stDropIndex, {stIfExists}, {stDatabaseName, stIndexName}),
    rule(stDropIndex, {stDatabaseName, stDot}, {stIndexName}),

    rule(stDropTable, {stDropTable}, {stDatabaseName, stIfExists, stTableName}),
    rule(stDropTable, {stIfExists}, SchemaOrTable),
    rule(stDropTable, {stDatabaseName, stDot}, {stTableName}),

    rule(stDropTrigger, {stDropTrigger}, {stDatabaseName, stIfExists, stTriggerName}),
    rule(stDropTrigger, {stIfExists}, {stDatabaseName, stTriggerName}),
    rule(stDropTrigger, {stDatabaseName, stDot}, {stTriggerName}),

    rule(stDropView, {stDropView}, {stDatabaseName, stIfExists, stViewName}),
    rule(stDropView, {stIfExists}, {stDatabaseName, stViewName}),
    rule(stDropView, {stDatabaseName, stDot}, {stViewName}),

    rule(stEnd, {stEnd}, {stTransaction}),

    rule(stExplain, {stExplain}, {stQueryPlan}),

    rule(stInsert, {stInsert}, {stInto, stOr}),
    rule(stInsert, {stOr}, ConflictActions),
    rule(stInsert, {stRollback}, {stInto}),
    rule(stInsert, {stAbort}, {stInto}),
    rule(stInsert, {stReplace}, {stInto}),
    rule(stInsert, {stFail}, {stInto}),
    rule(stInsert, {stIgnore}, {stInto}),
    rule(stInsert, {stInto}, SchemaOrTable),
    rule(stInsert, {stInto, stDatabaseName, stDot}, {stTableName}),
    rule(stInsert, {stTableName}, {stDefaultValues, stValues}),
    rule(stInsert, {stFieldName, stCloseParen}, {stValues}),
    rule(stInsert, {stTableName, stOpenParen}, {stFieldName}),
    rule(stInsert, {stFieldName, stComma}, {stFieldName}),

    rule(stPragma, {stPragma}, {stPragmaName}),

    rule(stReindex, {stReindex}, {stCollateOption, stDatabaseName, stIndexName, stTableName}),
    rule(stReindex, {stReindex, stDatabaseName, stDot}, {stIndexName, stTableName}),

    rule(stRelease, {stRelease}, {stSavepoint, stSavepointName}),
    rule(stRelease, {stRelease, stSavepoint}, {stSavepointName}),

    rule(stReplace, {stReplace}, {stInto}),
    rule(stReplace, {stInto}, SchemaOrTable),
    rule(stReplace, {stDatabaseName, stDot}, {stTableName}),
    rule(stReplace, {stTableName}, {stDefaultValues, stValues}),
    rule(stReplace, {stFieldName, stCloseParen}, {stValues}),
    rule(stReplace, {stTableName, stOpenParen}, {stFieldName}),
    rule(stReplace, {stFieldName, stComma}, {stFieldName}),

    rule(stRollback, {stRollback}, {stTo, stTransaction}),
    rule(stRollback, {stTransaction}, {stTo}),
    rule(stRollback, {stTo}, {stSavepointName}),

    rule(stSelect, {stLoadExtension, stOpenParen, stFileName, stComma}, {stEntryPoint}),
    rule(stSelect, {stSelect}, SelectList),
    rule(stSelect, {stComma}, SelectList),
    rule(stSelect, {stOrderBy}, {stFieldName}),
    rule(stSelect, {stLimit, stNumber}, {stOffset}),
    rule(stSelect, {stAllFields}, {stFrom}),
    rule(stSelect, {stFieldName}, {stFrom, stGroupBy, stWhere}, stSelect),
    rule(stSelect, {stFrom}, TableSource, stFrom),
    rule(stSelect, {stDatabaseName, stDot}, {stTableName, stViewName}, stFrom),
    rule(stSelect, {stTableName}, JoinStart, stFrom),
    rule(stSelect, {stViewName}, JoinStart, stFrom),
    rule(stSelect, {stNatural}, {stFull, stInner, stJoin, stLeft, stRight}, stFrom),
    rule(stSelect, {stLeft}, {stJoin, stOuter}, stFrom),
    rule(stSelect, {stRight}, {stJoin, stOuter}, stFrom),
    rule(stSelect, {stFull}, {stJoin, stOuter}, stFrom),
    rule(stSelect, {stInner}, {stJoin}, stFrom),
    rule(stSelect, {stCross}, {stJoin}, stFrom),
    rule(stSelect, {stFrom}, TableSource, stJoin),
    rule(stSelect, {stDatabaseName, stDot}, {stTableName, stViewName}, stJoin),

    rule(stUpdate, {stUpdate}, {stDatabaseName, stOr, stTableName}),
    rule(stUpdate, {stOr}, ConflictActions),
    rule(stUpdate, {stRollback}, SchemaOrTable),
    rule(stUpdate, {stAbort}, SchemaOrTable),
    rule(stUpdate, {stReplace}, SchemaOrTable),
    rule(stUpdate, {stFail}, SchemaOrTable),
    rule(stUpdate, {stIgnore}, SchemaOrTable),
    rule(stUpdate, {stDatabaseName, stDot}, {stTableName}),
    rule(stUpdate, {stTableName}, {stIndexedBy, stNotIndexed, stSet}),
    rule(stUpdate, {stIndexName}, {stSet}),
    rule(stUpdate, {stNotIndexed}, {stSet}),
    rule(stUpdate, {stSet}, {stFieldName}),
    rule(stUpdate, {stFieldName, stComma}, {stFieldName}),

    rule(stWith, {stWith}, {stRecursive}),
    rule(stWith, {stAs}, {stMaterialized, stNotMaterialized}),
};

// Compares only the end of the statement, plus its first token and the section of its last one.
// First and tail may be the same token: a lone stInsert satisfies the row whose first kind and
// whole tail are both stInsert.
bool matches(const Rule &r, const TSQLTokenItemArray &tokens)
{
    // Has to come first: it keeps the subtraction for offset below from wrapping around, and, as
    // each row has at least one tail token, it also rejects an empty array before front() and
    // back() are called.
    if (r.length > tokens.size())
        return false;
    if (r.first != Any && tokens.front().Kind != r.first)
        return false;
    // Tells equal tails apart by where they stand. In a SELECT, a field name in section stSelect
    // leads to FROM, GROUP BY or WHERE; a field name in another section does not match that row.
    if (r.section != Any && tokens.back().Section != r.section)
        return false;
    // Index of the first token compared. With 5 tokens and a tail of 3 it is 2, so tokens 2, 3 and
    // 4 are held against the tail, oldest first.
    const size_t offset = tokens.size() - r.length;
    for (size_t i = 0; i < r.length; ++i)
        if (tokens[offset + i].Kind != r.tail[i])
            return false;
    return true;
}

} // namespace

// The ways to begin a statement. Two-word openings such as stCreateTable are single kinds, so they
// are offered whole; when only CREATE, ALTER or DROP has been typed, the table has rows for the
// second word.
TSQLTokenTypes EmptyStatementKinds()
{
    return {stAlterTable, stAnalyze,  stAttach,   stBegin,         stCommit,        stCreateIndex,
            stCreateTable, stCreateTrigger, stCreateView, stCreateVirtualTable, stDelete, stDetach,
            stDropIndex,  stDropTable, stDropTrigger, stDropView,   stEnd,           stExplain,
            stInsert,     stPragma,   stReindex,  stRelease,       stReplace,       stRollback,
            stSavepoint,  stSelect,   stUpdate,   stVacuum};
}

// Reduces the parser's tokens to kind, section and value. The parser is local, so its token
// pointers are used only inside the loop and do not leave this function.
TSQLTokenItemArray TokenizeSQL(const QString &text)
{
    vmx::sqlparser::TSQLParser parser;
    parser.SetText(text);
    TSQLTokenItemArray items;
    const int count = parser.TokenCount();
    items.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const vmx::sqlparser::TSQLToken *t = parser.GetTokens(i);
        items.push_back({t->FSQLToken, t->FSection, t->FValue});
    }
    return items;
}

// The position of a row matters. For the kinds stDelete, stFrom, stTableName the three-token row
// answers with INDEXED BY, NOT INDEXED and WHERE; the later row for a lone stTableName would give
// only WHERE. A longer tail therefore belongs before a shorter one that it ends with.
TSQLTokenTypes ExpectedKinds(const TSQLTokenItemArray &tokens)
{
    if (tokens.empty())
        return EmptyStatementKinds();
    for (const Rule &r : Rules)
        if (matches(r, tokens))
            return r.expected;
    // A place that no row describes leaves the choice open instead of giving an empty set.
    return TSQLTokenTypes::All();
}

// Takes the two texts around the caret, which may each hold several statements, and keeps only the
// statement the caret is in. Of currentWord only its being empty or not matters here, so the
// caller must pass it exactly when the last token before the caret is still being typed.
TCompletionContext CompletionContext(const QString &textBefore, const QString &textAfter,
                                     const QString &currentWord)
{
    TCompletionContext context;
    QStringList statements;
    vmx::SplitSQLStatements(textBefore, statements);
    // A last piece ending in a semicolon is finished, so the caret stands in front of a new
    // statement and SQLBefore stays empty.
    if (!statements.isEmpty() && !statements.last().endsWith(u';'))
        context.SQLBefore = statements.last();

    // The text after the caret is split together with the part before it, because what was opened
    // earlier decides which semicolon ends the statement. With "SELECT a" before and " FROM t;
    // SELECT 2" after, the first statement is "SELECT a FROM t;", and cutting off the 8 characters
    // of SQLBefore leaves " FROM t;".
    vmx::SplitSQLStatements(context.SQLBefore + textAfter, statements);
    if (!statements.isEmpty())
        context.SQLAfter = statements.first().mid(context.SQLBefore.size());

    // Without a statement before the caret there is no unfinished token to take away.
    const QString word = context.SQLBefore.isEmpty() ? QString() : currentWord;
    context.TokensBefore = TokenizeSQL(context.SQLBefore);
    // The rules describe what precedes the word, not the word itself. For "SELECT fo" with the
    // word "fo" the array shrinks to SELECT and the select list is expected; for a lone "SEL" it
    // becomes empty and the statement openings are expected. The check for an empty array is
    // needed because pop_back() on one is undefined.
    if (!word.isEmpty() && !context.TokensBefore.empty())
        context.TokensBefore.pop_back();
    context.Expected = ExpectedKinds(context.TokensBefore);
    return context;
}

// ---- The statement at a document position ---------------------------------------------------

namespace {

// The text of Document from From to To, lines separated by "\n" so that offsets in it are
// document positions.
QString documentText(const QTextDocument &document, int from, int to)
{
    QString text;
    if (to <= from)
        return text;
    text.reserve(to - from);
    // Starts at the line that contains from and stops at the first line beginning at or after to,
    // so a long document costs only the lines asked for.
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        const int start = block.position();
        const QString line = block.text();
        const int a = std::max(from, start) - start;
        // The added 1 counts the separator as the last character of its line. For a line "abcde"
        // at position 10 and a range from 12 to 18, a is 2 and b is 6: "cde" and a "\n" are taken,
        // and the next line, at 16, gives the other two characters, 6 in all.
        const int b = std::min(to, start + int(line.size()) + 1) - start;
        text += QStringView(line).mid(a, std::min(b, int(line.size())) - a);
        // The separator is added only when the range reaches past it. Callers stay within
        // documentLength(), so the last line gets none.
        if (b > line.size())
            text += u'\n';
    }
    return text;
}

// Where the statements of one document end, as far as they have been read. Everything before
// a known end stays valid while the text after it changes, so an edit drops only the ends
// behind it, and reading resumes at the last end kept: never before the statement that holds
// the caret once the script has been read up to it.
class TStatementEnds : public QObject
{
public:
    // The document is the parent and deletes this object with itself, which is why a plain
    // reference to it is enough.
    explicit TStatementEnds(QTextDocument &document) : QObject(&document), m_document(document)
    {
        setObjectName(QLatin1String(Name));
        // A document announces where its contents changed only once it has a layout, which
        // an editor's document always has; one without a view gets it here.
        document.documentLayout();
        // The counts of removed and added characters are ignored: whatever lies behind the change
        // is dropped and read again.
        connect(&document, &QTextDocument::contentsChange, this,
                [this](int from, int, int) { forgetFrom(from); });
    }

    // Finds the ends kept for this document or creates them on first use, so there is one set per
    // document however many callers ask.
    static TStatementEnds &of(QTextDocument &document)
    {
        // The class has no Q_OBJECT, so the lookup goes by object name and the cast relies on it:
        // no other direct child of a document may carry this name.
        if (auto *ends = document.findChild<QObject *>(QLatin1String(Name), Qt::FindDirectChildrenOnly))
            return *static_cast<TStatementEnds *>(ends);
        return *new TStatementEnds(document);
    }

    // A position right behind a semicolon belongs to the next statement. In "SELECT 1;SELECT 2;"
    // the ends are 9 and 18: position 8 gives 0 to 9, position 9 gives 9 to 18, and position 18
    // gives the empty range 18 to 18. Text after the last semicolon runs to the end of the
    // document.
    TStatementBounds boundsAt(int position)
    {
        const int length = documentLength();
        position = std::clamp(position, 0, length);
        // Read on until a known end lies beyond the position, or the whole text is read.
        while ((m_ends.empty() || m_ends.back() <= position) && m_readTo < length)
            readMore(position, length);
        const auto after = std::upper_bound(m_ends.begin(), m_ends.end(), position);
        TStatementBounds bounds;
        bounds.Start = after == m_ends.begin() ? 0 : *(after - 1);
        bounds.End = after == m_ends.end() ? length : *after;
        return bounds;
    }

private:
    static constexpr const char *Name = "taviro_statement_ends";

    // The document's characters, without the paragraph end the last line always has.
    int documentLength() const { return m_document.characterCount() - 1; }

    // Reading must resume at the start of a statement, so m_readTo goes back to the last end kept,
    // or to 0, and not to the place of the edit.
    void forgetFrom(int from)
    {
        // An end equal to from is kept, since its statement lies wholly before the change. With
        // ends 9 and 18, an edit at 9 keeps the 9, while an edit at 4 drops both.
        m_ends.erase(std::upper_bound(m_ends.begin(), m_ends.end(), from), m_ends.end());
        m_readTo = m_ends.empty() ? 0 : m_ends.back();
        m_window = 0;
    }

    // Splits a piece of text that begins at the last known end. Only statements followed by
    // more text in the piece are taken: the last one may be cut short by the piece's end,
    // unless that end is the document's. When nothing could be taken, the next piece is
    // twice as long.
    void readMore(int position, int length)
    {
        const int from = m_readTo;
        // Reaches at least 4096 characters past the position, so the end of the caret's statement
        // is usually in the first piece. From 0 with position 10000 the first window is 14096, and
        // if that yields no end the next is 28192.
        m_window = std::max({m_window * 2, (position - from) + 4096, 4096});
        // The sum is made in 64 bits so that a large window cannot overflow int before it is
        // limited to the document's length.
        const int to = int(std::min<qint64>(qint64(from) + m_window, length));
        const QString text = documentText(m_document, from, to);
        const std::vector<vmx::TStatementRange> ranges = vmx::SplitSQLStatementRanges(text);
        const bool atEnd = to == length;
        // Of three ranges in a piece cut short, two are taken. The test for an empty result keeps
        // size() - 1 from wrapping around.
        const size_t complete = atEnd ? ranges.size() : (ranges.empty() ? 0 : ranges.size() - 1);
        for (size_t i = 0; i < complete; ++i) {
            const vmx::TStatementRange &r = ranges[i];
            // Only a semicolon makes an end; an unterminated statement at the end of the document
            // records none. Ranges count from the start of the piece, so from is added to get a
            // document position. Ends are appended in rising order, which the binary searches
            // depend on.
            if (r.End > r.Start && text.at(r.End - 1) == u';')
                m_ends.push_back(from + int(r.End));
        }
        if (atEnd) {
            m_readTo = length;
        } else if (!m_ends.empty() && m_ends.back() > from) {
            // Progress was made, so the next piece starts at a statement boundary with a fresh
            // window. Without progress both members keep their values, and the next call doubles
            // the window.
            m_readTo = m_ends.back();
            m_window = 0;
        }
    }

    QTextDocument &m_document;
    std::vector<int> m_ends; // sorted; a statement ends right before each
    int m_readTo = 0;        // every end up to here is known
    // Length of the piece tried last; 0 lets the next read start again from the smallest size.
    int m_window = 0;
};

} // namespace

// Takes the document non-const because the first call attaches the object that remembers the ends,
// and makes the layout if there is none. That first call reads from the beginning of the script;
// later ones reuse what is known.
TStatementBounds StatementAt(QTextDocument &document, int position)
{
    return TStatementEnds::of(document).boundsAt(position);
}

// Passes on only the text of the caret's statement, so the splitting and tokenizing in the other
// overload depend on the size of that statement and not of the script. In "SELECT 1;SELECT 2;"
// with the caret at 15 the two texts are "SELECT" and " 2;".
TCompletionContext CompletionContext(QTextDocument &document, int caretPosition,
                                     const QString &currentWord)
{
    const TStatementBounds bounds = StatementAt(document, caretPosition);
    // StatementAt limits the position to the document itself, so the original value may lie
    // outside the bounds it returns; a caret of -5 becomes 0 here.
    const int caret = std::clamp(caretPosition, bounds.Start, bounds.End);
    return CompletionContext(documentText(document, bounds.Start, caret),
                             documentText(document, caret, bounds.End), currentWord);
}

} // namespace taviro
