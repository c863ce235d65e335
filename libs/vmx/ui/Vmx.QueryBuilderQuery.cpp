/*
 * Translates between a query model (objects, joins and select-list rows) and the text of a SELECT,
 * in both directions. Writing goes over the rows once, collecting a list of terms for each clause,
 * and then builds FROM out of the objects and joins. Reading parses the statement and fills the
 * model in a fixed order: FROM, select list, WHERE, GROUP BY, HAVING, ORDER BY, since each step
 * attaches its findings to the objects and rows that earlier steps stored. Both directions cut
 * conditions with the same token scan, which tracks nesting so that the inside of parentheses and
 * CASE is left whole. Constructs the reader checks for and the model has no place for, such as
 * DISTINCT or LIMIT, raise an exception.
 */
#include "Vmx.QueryBuilderQuery.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.SelectStmt.h"
#include "Vmx.SQLiteParser.h"
#include "Vmx.Tokenizer.h"

#include <algorithm>
#include <climits>
#include <memory>

namespace vmx {

// Two single-character quotes go to QuoteNameWith. For other pairs each End inside the name is
// doubled, so that it does not close the name early: with "<<" and ">>", a>>b becomes <<a>>>>b>>.
QString TQBQuotes::Quote(const QString &name) const
{
    if (Begin.size() == 1 && End.size() == 1)
        return QuoteNameWith(name, Begin.at(0), End.at(0));
    // A pair that is not two characters is no SQLite quote pair; the name is still closed off.
    QString inner = name;
    // With an empty End there is nothing to double.
    if (!End.isEmpty())
        inner.replace(End, End + End);
    return Begin + inner + End;
}

// Names are matched ignoring ASCII case, and a row read from SQL takes the spelling listed here.
// QBRowExpression changes the letter case when it writes the function.
const QStringList &QBAggregates()
{
    static const QStringList names{QStringLiteral("Avg"), QStringLiteral("Count"), QStringLiteral("Group_Concat"),
                                   QStringLiteral("Max"), QStringLiteral("Min"),   QStringLiteral("Sum"),
                                   QStringLiteral("Total")};
    return names;
}

// The texts are indexed by the enumerator's numeric value, so their order here has to follow the
// order of TQBSortType. None gives the empty text.
const QString &QBSortTypeText(TQBSortType type)
{
    static const QString texts[] = {QString(), QStringLiteral("Ascending"), QStringLiteral("Descending")};
    return texts[int(type)];
}

// The reverse of QBSortTypeText, ignoring surrounding blanks and ASCII case: " descending " gives
// Descending. Empty or unknown text gives None instead of an error.
TQBSortType QBSortTypeFromText(const QString &text)
{
    for (TQBSortType type : {TQBSortType::Ascending, TQBSortType::Descending})
        if (SameTextAscii(text.trimmed(), QBSortTypeText(type)))
            return type;
    return TQBSortType::None;
}

// Indexed by the enumerator's value like the sort texts, so a new target needs its text at the
// matching place. The empty text stands for Auto.
const QString &QBCriteriaForText(TQBCriteriaFor target)
{
    static const QString texts[] = {QString(), QStringLiteral("for values"), QStringLiteral("for groups")};
    return texts[int(target)];
}

// Ignores surrounding blanks and ASCII case. Text that is neither of the two phrases, the empty
// one included, means Auto, which effectiveTarget later resolves from the row's aggregate.
TQBCriteriaFor QBCriteriaForFromText(const QString &text)
{
    for (TQBCriteriaFor target : {TQBCriteriaFor::Values, TQBCriteriaFor::Groups})
        if (SameTextAscii(text.trimmed(), QBCriteriaForText(target)))
            return target;
    return TQBCriteriaFor::Auto;
}

namespace {

// ---- tokens with their nesting ----------------------------------------------------------------

struct TScanned
{
    TTokenType Type;
    // Set by the tokenizer. isWord rejects tokens that carry it, so such a name is not mistaken
    // for a keyword.
    bool Ident;
    QString Value;
    int Start; // 0-based
    int End;   // exclusive
    int Depth; // parentheses and CASE ... END around the token
};

bool isWord(const TScanned &token, const char *word)
{
    return token.Type == TTokenType::ttUnknown && !token.Ident && SameTextAscii(token.Value, QLatin1String(word));
}

// An opening token and its closing one both get the depth outside them, and what lies between gets
// one more: in "(a OR b)" the parentheses have depth 0 and the three tokens inside have depth 1.
// Callers find the top level of a text by looking for depth 0.
std::vector<TScanned> scan(const QString &text)
{
    TTokenizer tokenizer;
    tokenizer.SetText(text);
    std::vector<TScanned> tokens;
    int depth = 0;
    for (int i = 0; i < tokenizer.TokenCount(); ++i) {
        const TToken *t = tokenizer.GetTokens(i);
        // The tokenizer counts positions from 1. Start and End are offsets into the text, so a
        // token at position 5 of size 2 gets Start 4 and End 6.
        TScanned token{t->FTokenType, t->FIsIdent, t->FValue, t->FStartPos - 1, t->FStartPos - 1 + t->FSize, depth};
        // The depth stops at 0, so a closing token without its opening one cannot push the rest of
        // the text below the top level: in "a) OR b" the OR still has depth 0.
        if (token.Type == TTokenType::ttCloseParen || isWord(token, "END"))
            token.Depth = depth = std::max(0, depth - 1);
        else if (token.Type == TTokenType::ttOpenParen || isWord(token, "CASE"))
            ++depth;
        tokens.push_back(token);
    }
    return tokens;
}

// Tells whether a condition needs parentheses before it is ANDed with others, and whether it may
// be cut at its first comparison. "a = 1 OR b = 2" has such an OR; the same text inside
// parentheses has none.
bool hasTopLevelOr(const QString &text)
{
    for (const TScanned &token : scan(text))
        if (token.Depth == 0 && isWord(token, "OR"))
            return true;
    return false;
}

// The text inside parentheses that enclose all of it; the text itself otherwise.
QString unwrapped(const QString &text)
{
    const std::vector<TScanned> tokens = scan(text);
    if (tokens.size() < 2 || tokens.front().Type != TTokenType::ttOpenParen)
        return text;
    // The first later token at depth 0 is the one that closes the opening parenthesis. If it is
    // also the last token, the pair encloses everything and is removed, then the inside is tried
    // again, so "((x))" gives "x". In "(a) AND (b)" it is not the last, and the text stays whole.
    for (size_t i = 1; i < tokens.size(); ++i)
        if (tokens[i].Depth == 0)
            return i + 1 == tokens.size() && tokens[i].Type == TTokenType::ttCloseParen
                       ? unwrapped(text.mid(tokens[0].End, tokens[i].Start - tokens[0].End).trimmed())
                       : text;
    // The opening parenthesis is not closed, so the text is returned unchanged.
    return text;
}

// The conditions a condition ANDs together, each without enclosing parentheses. The AND of a
// BETWEEN is part of it.
QStringList conjuncts(const QString &text)
{
    QStringList pieces;
    // betweens counts the BETWEENs still waiting for their AND. In "a BETWEEN 1 AND 5 AND b = 2"
    // the first AND uses up the count and the second one cuts, giving "a BETWEEN 1 AND 5" and "b =
    // 2".
    int start = 0, betweens = 0;
    for (const TScanned &token : scan(text)) {
        if (token.Depth != 0)
            continue;
        if (isWord(token, "BETWEEN")) {
            ++betweens;
        } else if (isWord(token, "AND")) {
            if (betweens > 0) {
                --betweens;
                continue;
            }
            pieces << text.mid(start, token.Start - start).trimmed();
            start = token.End;
        }
    }
    // The rest after the last AND, or the whole text when there was none. Empty pieces are dropped
    // below, so an empty condition gives an empty list.
    pieces << text.mid(start).trimmed();
    QStringList result;
    for (const QString &piece : pieces) {
        if (piece.isEmpty())
            continue;
        // Removing parentheses can bring further ANDs to the top level, so the inside is split
        // again: "x = 1 AND (y = 2 AND z = 3)" gives three conditions. The recursion ends because
        // the inside is shorter than the piece. An OR loses its parentheses here, and QBQuerySQL
        // puts them back when writing.
        const QString inner = unwrapped(piece);
        if (inner == piece)
            result << piece;
        else
            result << conjuncts(inner);
    }
    return result;
}

// Covers the comparisons that are spelled as words; symbols such as "=" are recognised by their
// token type in the callers. NOT is included so that "x NOT IN (1, 2)" is cut before NOT and the
// criteria keep their negation.
bool isPredicateWord(const TScanned &token)
{
    for (const char *word : {"IS", "NOT", "IN", "LIKE", "GLOB", "REGEXP", "MATCH", "BETWEEN", "ISNULL", "NOTNULL"})
        if (isWord(token, word))
            return true;
    return false;
}

// Cuts a condition before its first comparison at the top level: "x > 5" into "x" and "> 5".
// False when no comparison follows an operand.
bool splitCondition(const QString &text, QString &operand, QString &criteria)
{
    const std::vector<TScanned> tokens = scan(text);
    // Starts at the second token because a comparison needs an operand before it. A leading NOT
    // therefore stays with the operand: "NOT x = 1" is cut into "NOT x" and "= 1".
    for (size_t i = 1; i < tokens.size(); ++i) {
        const TScanned &token = tokens[i];
        if (token.Depth != 0)
            continue;
        int start = -1;
        if (isPredicateWord(token)) {
            // The symbols excluded below, shifts, those starting with "|" and the division sign,
            // compute a value and belong to the operand: "a || b = c" is cut at "=", not at "||".
            start = token.Start;
        } else if (token.Type == TTokenType::ttPredicate && token.Value != QLatin1String("<<")
                   && token.Value != QLatin1String(">>") && !token.Value.startsWith(u'|') && token.Value != QLatin1String("/")) {
            const TScanned &before = tokens[i - 1];
            const bool adjacent = before.End == token.Start;
            if (adjacent && before.Value.endsWith(u'-'))
                continue; // -> and ->> extract from JSON
            // "!=" can arrive as two touching tokens. The cut then goes before the "!", so "a !=
            // 1" gives "a" and "!= 1" rather than "a !" and "= 1".
            start = adjacent && before.Value == QLatin1String("!") ? before.Start : token.Start;
        }
        if (start > 0) {
            operand = text.left(start).trimmed();
            criteria = text.mid(start).trimmed();
            return !operand.isEmpty();
        }
    }
    return false;
}

// Whether criteria begin with the operator of their comparison; a bare value does not.
bool startsWithOperator(const QString &criteria)
{
    // QBQuerySQL puts "= " before criteria for which this is false, so "5" on column x becomes "x
    // = 5" while "> 5" is written as it stands.
    const std::vector<TScanned> tokens = scan(criteria);
    if (tokens.empty())
        return false;
    const TScanned &first = tokens.front();
    // COLLATE and the symbols listed last do not compare by themselves but continue the expression
    // before them: criteria "* 2 > 10" on x must give "x * 2 > 10", without an added "=".
    return first.Type == TTokenType::ttPredicate || isPredicateWord(first) || isWord(first, "COLLATE")
           || (!first.Ident && first.Type == TTokenType::ttUnknown && !first.Value.isEmpty()
               && QStringLiteral("!*%&").contains(first.Value[0]));
}

// Decides between WHERE (Values) and HAVING (Groups). An explicit choice wins; Auto sends the
// criteria of an aggregate row to HAVING, because WHERE is evaluated before groups exist, and
// those of other rows to WHERE.
TQBCriteriaFor effectiveTarget(const TQBRow &row)
{
    if (row.CriteriaFor != TQBCriteriaFor::Auto)
        return row.CriteriaFor;
    return row.Aggregate.isEmpty() ? TQBCriteriaFor::Values : TQBCriteriaFor::Groups;
}

// A column takes precedence over free text, and the text is used unquoted. With [ and ] as quotes,
// table Orders and column Id give [Orders].[Id]. The schema is not written here, so two objects of
// the same name could not be told apart.
QString baseExpression(const TQBRow &row, const TQBQuotes &quotes)
{
    if (row.Column.isEmpty())
        return row.Expression.trimmed();
    return (row.Table.isEmpty() ? QString() : quotes.Quote(row.Table) + u'.') + quotes.Quote(row.Column);
}

// An empty schema and "main" count as the same one, both when names are written and when they are
// compared.
bool isMainSchema(const QString &schema)
{
    return schema.isEmpty() || SameTextAscii(schema, QLatin1String("main"));
}

// Objects of the main schema are written without a prefix, others as schema.name with each part
// quoted separately.
QString objectName(const TQBMetadataObject &object, const TQBQuotes &quotes)
{
    return (isMainSchema(object.Schema) ? QString() : quotes.Quote(object.Schema) + u'.') + quotes.Quote(object.Name);
}

} // namespace

// Wraps the base expression in the row's aggregate: Count over the text * gives COUNT(*). An empty
// base gives an empty result even with an aggregate set, which QBQuerySQL takes as a row with no
// term of its own.
QString QBRowExpression(const TQBRow &row, const TQBQuotes &quotes, TQBKeywordCase keywordCase)
{
    const QString base = baseExpression(row, quotes);
    if (base.isEmpty() || row.Aggregate.isEmpty())
        return base;
    return (keywordCase == TQBKeywordCase::Lower ? LowerCaseAscii(row.Aggregate) : UpperCaseAscii(row.Aggregate)) + u'('
           + base + u')';
}

std::vector<bool> QBGroupedRows(const TQBQuery &query)
{
    // The expressions are tested here for being empty and not written anywhere, so the default
    // quotes will do.
    const TQBQuotes quotes;
    // True once an aggregate reaches the SQL through output, criteria or sorting. An aggregate on
    // a row that does none of these does not force the other rows into GROUP BY.
    bool aggregated = false;
    for (const TQBRow &row : query.Rows)
        aggregated = aggregated
                     || (!row.Aggregate.isEmpty() && !baseExpression(row, quotes).isEmpty()
                         && (row.Output || !row.Criteria.trimmed().isEmpty() || row.SortType != TQBSortType::None));
    // Holds one entry per row, at the same index. With output rows City and Count of Id, City is
    // grouped although its Grouping is off, since a plain output next to an aggregate has to be a
    // grouping term. A row with an aggregate is not grouped itself.
    std::vector<bool> grouped;
    for (const TQBRow &row : query.Rows)
        grouped.push_back(row.Aggregate.isEmpty() && !baseExpression(row, quotes).isEmpty()
                          && (row.Grouping || (aggregated && row.Output)));
    return grouped;
}

// Left and Right of each join must be valid indexes into query.Objects, as they are used
// unchecked. A query with no output rows selects *, and one with no objects has no FROM.
QString QBQuerySQL(const TQBQuery &query, const TQBQuotes &quotes, TQBKeywordCase keywordCase)
{
    // Every keyword below is written upper case in the source and passed through here.
    const auto kw = [keywordCase](const QString &words) {
        return keywordCase == TQBKeywordCase::Lower ? LowerCaseAscii(words) : words;
    };
    const std::vector<bool> grouped = QBGroupedRows(query);
    QStringList outputs, where, groupBy, having;
    std::vector<std::pair<int, size_t>> sorted; // sort order (unnumbered last), row
    for (size_t i = 0; i < query.Rows.size(); ++i) {
        const TQBRow &row = query.Rows[i];
        const QString expression = QBRowExpression(row, quotes, keywordCase);
        if (row.Output && !expression.isEmpty())
            outputs << (row.Alias.isEmpty() ? expression : expression + kw(QStringLiteral(" AS ")) + quotes.Quote(row.Alias));
        // Rows that repeat an expression add one grouping term between them.
        if (grouped[i] && !groupBy.contains(expression))
            groupBy << expression;
        const QString criteria = row.Criteria.trimmed();
        if (!criteria.isEmpty()) {
            // A row without an expression carries a complete condition in its criteria, which is
            // written as it is. The reader produces such rows for conditions it cannot cut.
            QString condition = expression.isEmpty() ? criteria
                                                     : expression + u' '
                                                           + (startsWithOperator(criteria) ? criteria
                                                                                          : QStringLiteral("= ") + criteria);
            // The conditions are ANDed: an OR of one keeps to its own condition.
            if (hasTopLevelOr(condition))
                condition = u'(' + condition + u')';
            (effectiveTarget(row) == TQBCriteriaFor::Groups ? having : where) << condition;
        }
        // Rows with no positive sort order share INT_MAX and so come after the numbered ones.
        if (row.SortType != TQBSortType::None && !expression.isEmpty())
            sorted.emplace_back(row.SortOrder > 0 ? row.SortOrder : INT_MAX, i);
    }
    // The sort must be stable to keep rows of equal order as they stand in the grid: orders 0, 2,
    // 1 on rows 0, 1, 2 sort by row 2, then 1, then 0.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList orderBy;
    for (const auto &[order, i] : sorted)
        orderBy << QBRowExpression(query.Rows[i], quotes, keywordCase)
                       + (query.Rows[i].SortType == TQBSortType::Descending ? kw(QStringLiteral(" DESC")) : kw(QStringLiteral(" ASC")));

    // A joined object follows the first object it is joined to, with every condition that ties
    // it to the objects before it; an object without joins is listed after a comma.
    QString from;
    // Objects are written in their stored order, the first one without a join.
    for (int i = 0; i < int(query.Objects.size()); ++i) {
        const QString name = objectName(query.Objects[size_t(i)], quotes);
        if (i == 0) {
            from = name;
            continue;
        }
        QStringList conditions;
        TQBJoin::TKind kind = TQBJoin::jkInner;
        for (const TQBJoin &join : query.Joins) {
            // A join is written at the later of its two objects, when both are already in FROM:
            // one between objects 0 and 2 appears in the ON of object 2, whichever side is Left.
            if (std::max(join.Left, join.Right) != i)
                continue;
            // An object has one JOIN keyword for all its conditions, so the first join found sets
            // the kind and the kinds of the others are not used.
            if (conditions.isEmpty())
                kind = join.Kind;
            conditions << objectName(query.Objects[size_t(join.Left)], quotes) + u'.' + quotes.Quote(join.LeftColumn)
                              + QStringLiteral(" = ") + objectName(query.Objects[size_t(join.Right)], quotes) + u'.'
                              + quotes.Quote(join.RightColumn);
        }
        if (conditions.isEmpty())
            from += QStringLiteral(", ") + name;
        else
            from += (kind == TQBJoin::jkLeft ? kw(QStringLiteral("\nLEFT JOIN ")) : kw(QStringLiteral("\nINNER JOIN "))) + name
                    + kw(QStringLiteral(" ON ")) + conditions.join(kw(QStringLiteral(" AND ")));
    }

    // Clauses whose lists are empty are left out, and the order of these steps is the order SQL
    // requires.
    QString sql = kw(QStringLiteral("SELECT ")) + (outputs.isEmpty() ? QStringLiteral("*") : outputs.join(QStringLiteral(", ")));
    if (!from.isEmpty())
        sql += kw(QStringLiteral("\nFROM ")) + from;
    if (!where.isEmpty())
        sql += kw(QStringLiteral("\nWHERE ")) + where.join(kw(QStringLiteral(" AND ")));
    if (!groupBy.isEmpty())
        sql += kw(QStringLiteral("\nGROUP BY ")) + groupBy.join(QStringLiteral(", "));
    if (!having.isEmpty())
        sql += kw(QStringLiteral("\nHAVING ")) + having.join(kw(QStringLiteral(" AND ")));
    if (!orderBy.isEmpty())
        sql += kw(QStringLiteral("\nORDER BY ")) + orderBy.join(QStringLiteral(", "));
    return sql;
}

// ---- reading a SELECT back --------------------------------------------------------------------

namespace {

// The caller supplies the construct's name, giving messages such as "The query builder cannot show
// DISTINCT". It does not return, so code after a failed check may rely on what was checked.
[[noreturn]] void cannotShow(const QString &what)
{
    throw Exception(QStringLiteral("The query builder cannot show ") + what);
}

// Decides whether a clause's term can share an existing row. Both must be columns or both text,
// with the same aggregate. Column and table names are compared ignoring ASCII case, text exactly
// apart from surrounding blanks.
bool sameTerm(const TQBRow &a, const TQBRow &b)
{
    if (!SameTextAscii(a.Aggregate, b.Aggregate) || a.Column.isEmpty() != b.Column.isEmpty())
        return false;
    if (a.Column.isEmpty())
        return a.Expression.trimmed() == b.Expression.trimmed();
    return SameTextAscii(a.Table, b.Table) && SameTextAscii(a.Column, b.Column);
}

// Builds one query from one statement. Joins and m_qualifiers refer to objects by their position,
// so objects are only ever appended. Read moves the result out at its end, which makes a reader
// good for one call.
class TQueryReader
{
public:
    explicit TQueryReader(const TQBObjectResolver &resolve) : m_resolve(resolve) {}

    TQBQuery Read(const QString &sql)
    {
        // Owns the syntax tree for the whole of Read; the references and pointers taken below
        // point into it.
        const std::unique_ptr<TSQLStmt> stmt = ParseSingleStatement(sql);
        if (stmt->SQLCommand == scWith)
            cannotShow(QStringLiteral("WITH"));
        const auto *select = dynamic_cast<const TSelectStmt *>(stmt.get());
        if (!select)
            cannotShow(QStringLiteral("a statement other than SELECT"));
        const TSelectCore &core = RequireChild(select->SelectCore(), "SELECT", "SelectCore");
        if (!select->CompoundSelectCores.IsEmpty())
            cannotShow(QStringLiteral("compound queries"));
        if (!core.Values.empty())
            cannotShow(QStringLiteral("VALUES"));
        if (core.Distinct)
            cannotShow(QStringLiteral("DISTINCT"));
        if (select->LimitExpr())
            cannotShow(QStringLiteral("LIMIT"));
        if (!core.WindowDefns.IsEmpty())
            cannotShow(QStringLiteral("WINDOW"));

        QStringList conditions; // inner join conditions that tie no columns together, then WHERE
        // FROM comes first because classify resolves column references against the objects
        // collected here.
        if (core.JoinSource())
            readFrom(*core.JoinSource(), conditions);
        // The output rows must exist before the conditions are read, so that a condition on a
        // shown column lands in its row instead of a hidden one.
        for (const auto &column : core.Columns)
            readOutput(*column);
        if (core.Where())
            conditions << conjuncts(core.Where()->Text());
        // The index of the row that took the clause's previous term. It is reset for each clause,
        // since each is written from the first row down.
        int last = -1;
        // An equality between two objects becomes a join; what is left becomes criteria of a row.
        for (const QString &condition : conditions)
            if (!joinFromWhere(condition))
                addCondition(condition, TQBCriteriaFor::Values, last);
        last = -1;
        for (const auto &term : core.GroupByTerms)
            addGrouping(classify(*term), last);
        last = -1;
        if (core.Having())
            for (const QString &condition : conjuncts(core.Having()->Text()))
                addCondition(condition, TQBCriteriaFor::Groups, last);
        // Sort orders count from 1, because QBQuerySQL treats 0 as unnumbered.
        int order = 0;
        for (const auto &term : select->OrderingTerms)
            addOrdering(*term, ++order);
        return std::move(m_query);
    }

private:
    std::vector<TQBMetadataObject> &objects() { return m_query.Objects; }
    std::vector<TQBRow> &rows() { return m_query.Rows; }

    void readFrom(const TJoinSource &source, QStringList &conditions)
    {
        addObject(source.SingleSource());
        for (const auto &item : source.Joins) {
            // Collapsing blanks and raising the case lets the words be found however the operator
            // was typed, with line breaks or in lower case.
            const QString op = UpperCaseAscii(item->JoinOp.simplified());
            if (op.contains(QLatin1String("NATURAL")) || op.contains(QLatin1String("RIGHT"))
                || op.contains(QLatin1String("FULL")))
                cannotShow(QStringLiteral("NATURAL, RIGHT or FULL joins"));
            addObject(item->SingleSource());
            const TJoinConstraint *constraint = item->JoinConstraint();
            if (constraint && (!constraint->Columns.isEmpty() || SameTextAscii(constraint->Kind, QLatin1String("USING"))))
                cannotShow(QStringLiteral("USING"));
            // A join without a condition, such as a comma, adds just its object. An equality in
            // WHERE may still join it later.
            if (!constraint || !constraint->Expr())
                continue;
            const bool left = op.contains(QLatin1String("LEFT"));
            // The index of the object just added. A condition counts as this object's join only if
            // its later side is this object: in "A JOIN B JOIN C ON A.x = B.y" the later side is
            // B, so the condition is passed on and tried again with those of WHERE.
            const int joined = int(objects().size()) - 1;
            for (const QString &condition : conjuncts(constraint->Expr()->Text())) {
                TQBJoin join;
                if (columnEquality(condition, join) && std::max(join.Left, join.Right) == joined) {
                    join.Kind = left ? TQBJoin::jkLeft : TQBJoin::jkInner;
                    m_query.Joins.push_back(join);
                } else if (left) {
                    // Outside the join it would drop the unmatched rows the LEFT JOIN keeps.
                    cannotShow(QStringLiteral("a LEFT JOIN condition other than equal columns"));
                } else {
                    conditions << condition;
                }
            }
        }
    }

    void addObject(const TSingleSource *source)
    {
        const auto *table = dynamic_cast<const TSingleSourceTable *>(source);
        if (!table)
            cannotShow(QStringLiteral("subqueries or functions in FROM"));
        const QString schema = UnquoteIdentifier(table->DatabaseName);
        const QString name = UnquoteIdentifier(table->TableName);
        // Columns are written qualified by the object's name alone: it must name one object.
        for (const TQBMetadataObject &object : objects())
            if (SameTextAscii(object.Name, name))
                cannotShow(QStringLiteral("a table named twice"));
        // The resolver contributes what it knows, the columns above all; schema and name are then
        // overwritten with those in the SQL. Without a resolver the object starts with no columns.
        TQBMetadataObject object = m_resolve ? m_resolve(schema, name) : TQBMetadataObject();
        object.Schema = isMainSchema(schema) ? QString() : schema;
        object.Name = name;
        objects().push_back(object);
        // The alias serves to resolve references while reading and is not kept in the query. "FROM
        // Orders o" lets o.Id find Orders, and the row then stores Orders.
        m_qualifiers.push_back(table->TableAlias.isEmpty() ? name : UnquoteIdentifier(table->TableAlias));
    }

    // The added object a column reference (schema, table, column) points to; -1 when none.
    int findObject(const QStringList &parts)
    {
        if (parts.size() == 3) {
            for (size_t i = 0; i < objects().size(); ++i)
                if (SameTextAscii(objects()[i].Name, parts[1])
                    && (SameTextAscii(objects()[i].Schema, parts[0]) || (isMainSchema(objects()[i].Schema) && isMainSchema(parts[0]))))
                    return int(i);
            return -1;
        }
        // The qualifier is compared with the alias when there is one, so after "FROM Orders o" the
        // reference Orders.Id finds nothing here, as in SQLite.
        if (parts.size() == 2) {
            for (size_t i = 0; i < m_qualifiers.size(); ++i)
                if (SameTextAscii(m_qualifiers[i], parts[0]))
                    return int(i);
            return -1;
        }
        // An unqualified name is looked up in the known columns of all objects.
        int found = -1;
        for (size_t i = 0; i < objects().size(); ++i)
            for (const QString &column : objects()[i].Columns)
                if (SameTextAscii(column, parts[0])) {
                    if (found >= 0)
                        return -1; // ambiguous: SQLite refuses it too
                    found = int(i);
                }
        // If no object lists the column but there is just one object, the column is taken to be
        // its own. With several objects it stays unresolved.
        return found < 0 && objects().size() == 1 ? 0 : found;
    }

    // The parts of a column reference, unquoted; empty when the expression is not one.
    static QStringList columnReference(const TSQLBaseItemList &items)
    {
        // Even positions must be identifiers and odd ones dots, so main.Orders.Id, five items,
        // gives three parts. The odd count required at the end rules out a trailing dot and an
        // empty list.
        QStringList parts;
        for (int i = 0; i < items.Count(); ++i) {
            const auto *item = dynamic_cast<const TSQLItem *>(items[i]);
            if (!item || item->SQLToken != (i % 2 == 0 ? stIdentifier : stDot))
                return {};
            if (i % 2 == 0)
                parts << UnquoteIdentifier(item->Value);
        }
        return items.Count() % 2 == 1 && parts.size() <= 3 ? parts : QStringList();
    }

    // An expression as a row: a column of an added object, an aggregate of one, or its text.
    TQBRow classify(const TExpr &expr, bool allowAggregate = true)
    {
        const TSQLBaseItemList &items = expr.Items();
        TQBRow row;
        // A call that can become an aggregate row has exactly four items: name, opening
        // parenthesis, argument and closing parenthesis. Calls of another shape remain text.
        if (allowAggregate && items.Count() == 4) {
            const auto *function = dynamic_cast<const TSQLItem *>(items[0]);
            const auto *open = dynamic_cast<const TSQLItem *>(items[1]);
            const auto *close = dynamic_cast<const TSQLItem *>(items[3]);
            if (function && function->SQLToken == stFunction && open && open->SQLToken == stOpenParen && close
                && close->SQLToken == stCloseParen) {
                for (const QString &aggregate : QBAggregates()) {
                    if (!SameTextAscii(aggregate, function->Value))
                        continue;
                    if (const auto *argument = dynamic_cast<const TExpr *>(items[2])) {
                        // A row holds one aggregate, so a second one inside the argument is kept
                        // as text: Sum(Max(x)) gives Aggregate Sum with Expression Max(x).
                        row = classify(*argument, false);
                    } else if (const auto *star = dynamic_cast<const TSQLItem *>(items[2]); star && star->SQLToken == stAll) {
                        row.Expression = QStringLiteral("*");
                    } else {
                        break;
                    }
                    row.Aggregate = aggregate;
                    return row;
                }
            }
        }
        const QStringList parts = columnReference(items);
        if (!parts.isEmpty()) {
            const int object = findObject(parts);
            if (object >= 0) {
                // A column the SQL names but the object does not list is added to it, so rows and
                // joins read from the text refer to columns their object has.
                QStringList &columns = objects()[size_t(object)].Columns;
                const QString &column = parts.last();
                if (std::none_of(columns.begin(), columns.end(), [&](const QString &c) { return SameTextAscii(c, column); }))
                    columns << column;
                row.Table = objects()[size_t(object)].Name;
                row.Column = column;
                return row;
            }
            // An unqualified name that points to no single object is still kept as a column, with
            // an empty Table, and is written back unqualified. A qualified one becomes text below.
            if (parts.size() == 1) {
                row.Column = parts.first();
                return row;
            }
        }
        row.Expression = expr.Text();
        return row;
    }

    // An expression written as text; false when it does not parse as one.
    bool classifyText(const QString &text, TQBRow &row)
    {
        // The expression lives just for this call; the row takes strings from it. If the text does
        // not parse, the row is left untouched.
        TExpr expr;
        try {
            expr.SetText(text);
        } catch (const Exception &) {
            return false;
        }
        row = classify(expr);
        return true;
    }

    // "a.x = b.y" between columns of two different added objects.
    bool columnEquality(const QString &condition, TQBJoin &join)
    {
        QString operand, criteria;
        if (!splitCondition(condition, operand, criteria))
            return false;
        const std::vector<TScanned> tokens = scan(criteria);
        // Other comparisons do not make a join, since QBQuerySQL writes joins with "=".
        if (tokens.empty() || (tokens[0].Value != QLatin1String("=") && tokens[0].Value != QLatin1String("==")))
            return false;
        TQBRow left, right;
        // Both sides must be plain columns: "a.x = b.y + 1" fails because its right side becomes
        // text with no Column.
        if (!classifyText(operand, left) || !classifyText(criteria.mid(tokens[0].End), right) || left.Column.isEmpty()
            || right.Column.isEmpty() || !left.Aggregate.isEmpty() || !right.Aggregate.isEmpty())
            return false;
        // The join is filled in before the last test, so its contents count only when the result
        // is true. "a.x = a.y" fails that test because both indexes are the same.
        join.Left = indexOf(left.Table);
        join.Right = indexOf(right.Table);
        join.LeftColumn = left.Column;
        join.RightColumn = right.Column;
        return join.Left >= 0 && join.Right >= 0 && join.Left != join.Right;
    }

    // An empty name belongs to a column that was not resolved to an object, so it gives -1 like an
    // unknown table.
    int indexOf(const QString &table)
    {
        if (table.isEmpty())
            return -1;
        for (size_t i = 0; i < objects().size(); ++i)
            if (SameTextAscii(objects()[i].Name, table))
                return int(i);
        return -1;
    }

    // An equality of the columns of two objects in WHERE joins them, unless the later one is
    // left joined: there WHERE and ON differ.
    bool joinFromWhere(const QString &condition)
    {
        TQBJoin join;
        if (!columnEquality(condition, join))
            return false;
        // In "A LEFT JOIN B ON A.x = B.x WHERE A.y = B.y" the WHERE drops rows of A without a
        // match, while the same test in ON would keep them. The condition therefore stays a
        // criterion.
        const int later = std::max(join.Left, join.Right);
        for (const TQBJoin &existing : m_query.Joins)
            if (std::max(existing.Left, existing.Right) == later && existing.Kind == TQBJoin::jkLeft)
                return false;
        m_query.Joins.push_back(join);
        return true;
    }

    void readOutput(const TResultColumn &column)
    {
        TQBRow row;
        if (column.Expr())
            row = classify(*column.Expr());
        else
            row.Expression = column.Text(); // * or table.*
        row.Alias = UnquoteIdentifier(column.ColumnAlias);
        rows().push_back(row);
        // Kept as an index, because later clauses append hidden rows and may move the vector's
        // storage. ORDER BY uses it to find outputs by position or alias.
        m_outputs.push_back(rows().size() - 1);
    }

    // The conditions of a clause go to the rows in the order they are written: each to the
    // next row after the previous one's that shows the same expression, or to a hidden row.
    void addCondition(const QString &condition, TQBCriteriaFor target, int &last)
    {
        TQBRow term;
        QString operand, criteria;
        // "x > 5" becomes the term x with criteria "> 5". With a top-level OR the cut would tie
        // the whole condition to its first operand, so it goes uncut into a row without an
        // expression, as do conditions that cannot be cut or parsed.
        if (hasTopLevelOr(condition) || !splitCondition(condition, operand, criteria) || !classifyText(operand, term)) {
            term = TQBRow();
            criteria = condition;
        }
        // Looking only below the last row used keeps the written order. With outputs a and b, "b =
        // 1 AND a = 2" puts the first part on row b; row a lies above it, so the second part gets
        // a new hidden row at the end.
        for (int i = last + 1; i < int(rows().size()); ++i) {
            TQBRow &row = rows()[size_t(i)];
            // A row whose criteria would go elsewhere by default takes them where they stand.
            if (row.Criteria.isEmpty() && sameTerm(row, term)
                && (effectiveTarget(row) == target || row.CriteriaFor == TQBCriteriaFor::Auto)) {
                row.Criteria = criteria;
                // The target is set explicitly only where Auto would choose the other clause, for
                // example for a plain column in HAVING.
                if (effectiveTarget(row) != target)
                    row.CriteriaFor = target;
                last = i;
                return;
            }
        }
        // No row was free, so a hidden one is appended and becomes the last row used.
        term.Output = false;
        term.Criteria = criteria;
        if (effectiveTarget(term) != target)
            term.CriteriaFor = target;
        rows().push_back(term);
        last = int(rows().size()) - 1;
    }

    void addGrouping(const TQBRow &term, int &last)
    {
        // As with conditions, the search goes on below the previous term, so GROUP BY is written
        // back in its original order.
        for (int i = last + 1; i < int(rows().size()); ++i) {
            TQBRow &row = rows()[size_t(i)];
            if (!row.Grouping && sameTerm(row, term)) {
                row.Grouping = true;
                last = i;
                return;
            }
        }
        // A grouping term that is not shown gets a hidden row, which reaches the SQL through
        // Grouping alone.
        TQBRow row = term;
        row.Output = false;
        row.Grouping = true;
        rows().push_back(row);
        last = int(rows().size()) - 1;
    }

    void addOrdering(const TOrderingTerm &term, int order)
    {
        if (!term.Collate.isEmpty() || !term.Nulls.isEmpty())
            cannotShow(QStringLiteral("COLLATE or NULLS in ORDER BY"));
        const TExpr &expr = RequireChild(term.Expr(), "ORDER BY", "Expr");
        TQBRow *target = nullptr;
        // By position in the select list, or by alias.
        if (expr.Items().Count() == 1) {
            if (const auto *item = dynamic_cast<const TSQLItem *>(expr.Items()[0])) {
                // Positions count from 1, so "ORDER BY 2" sorts the row of the second output. A
                // number outside the select list picks no row here and is handled as an expression
                // below.
                bool number = false;
                const int position = item->Value.toInt(&number);
                if (item->SQLToken == stIntegerLiteral && number && position >= 1 && position <= int(m_outputs.size()))
                    target = &rows()[m_outputs[size_t(position - 1)]];
                else if (item->SQLToken == stIdentifier)
                    for (size_t i : m_outputs)
                        if (!rows()[i].Alias.isEmpty() && SameTextAscii(rows()[i].Alias, UnquoteIdentifier(item->Value)))
                            target = &rows()[i];
            }
        }
        // A row holds one sort setting, so a row already sorted by an earlier term is not
        // overwritten; another row is looked for or added.
        if (target && target->SortType != TQBSortType::None)
            target = nullptr;
        if (!target) {
            const TQBRow wanted = classify(expr);
            for (size_t i = 0; !target && i < rows().size(); ++i)
                if (rows()[i].SortType == TQBSortType::None && sameTerm(rows()[i], wanted))
                    target = &rows()[i];
            if (!target) {
                // The pointer is taken after push_back, which can move the rows in memory.
                rows().push_back(wanted);
                target = &rows().back();
                target->Output = false;
            }
        }
        // A term without a direction sorts ascending, which is SQL's default.
        target->SortType = SameTextAscii(term.OrderDir, QLatin1String("DESC")) ? TQBSortType::Descending
                                                                               : TQBSortType::Ascending;
        target->SortOrder = order;
    }

    // A reference, so the resolver has to outlive the reader. QBParseQuery uses the reader within
    // a single expression, which satisfies this.
    const TQBObjectResolver &m_resolve;
    TQBQuery m_query;
    std::vector<QString> m_qualifiers; // per object: its alias, or its name
    std::vector<size_t> m_outputs;     // rows of the select list, in order
};

} // namespace

// The query is returned by value once it is complete. When reading raises, the caller gets no
// half-filled query and whatever it held before is unchanged.
TQBQuery QBParseQuery(const QString &sql, const TQBObjectResolver &resolve)
{
    return TQueryReader(resolve).Read(sql);
}

} // namespace vmx
