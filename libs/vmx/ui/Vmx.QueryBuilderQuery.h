#pragma once
// The query a query builder edits, held as plain data: the objects added to it, the joins
// between their columns and the rows of the select-list grid. It writes itself as a SELECT,
// and a SELECT is read back into it as far as such a query can express the statement.
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace vmx {

// One object the builder offers.
struct TQBMetadataObject
{
    enum TKind { okTable, okView };
    QString Schema;
    QString Name;
    TKind Kind = okTable;
    bool System = false; // virtual tables are listed among the system objects
    QStringList Columns; // filled when the object is added to a query
};

// One join of the query: a column of one added object equal to a column of another.
struct TQBJoin
{
    enum TKind { jkInner, jkLeft };
    int Left = -1; // index among the added objects
    QString LeftColumn;
    int Right = -1;
    QString RightColumn;
    TKind Kind = jkInner;
};

// A foreign key of an offered object: its columns refer to those of the parent, in order.
struct TQBForeignKey
{
    QStringList Columns;
    QString ParentTable;
    QStringList ParentColumns;
};

// The identifier quotes of the generated SQL.
struct TQBQuotes
{
    QString Begin = QStringLiteral("[");
    QString End = QStringLiteral("]");
    // The name between the quotes as the rest of the program writes it: a bracketed name that
    // holds a bracket goes in double quotes instead, and a quote character inside is doubled.
    QString Quote(const QString &name) const;
};

enum class TQBSortType { None, Ascending, Descending };
// Where a row's criteria go: Auto puts those of an aggregated row into HAVING and all others
// into WHERE.
enum class TQBCriteriaFor { Auto, Values, Groups };

// One row of the select-list grid.
struct TQBRow
{
    bool Output = true;
    // A column of an added object (Table empty: a column no object was found for); with
    // Column empty the row's expression is the text of Expression, written as it stands.
    QString Table;
    QString Column;
    QString Expression;
    QString Aggregate; // the function applied to the expression, such as "Count"; empty: none
    QString Alias;
    TQBSortType SortType = TQBSortType::None;
    int SortOrder = 0; // rows numbered 1, 2, ... are sorted by first, in that order; 0 after them
    bool Grouping = false;
    TQBCriteriaFor CriteriaFor = TQBCriteriaFor::Auto;
    // A condition on the expression: "> 5", "LIKE 'a%'", "IS NULL"; a bare value means equal
    // to it. A row without an expression holds a whole condition here.
    QString Criteria;

    bool operator==(const TQBRow &) const = default;
};

struct TQBQuery
{
    std::vector<TQBMetadataObject> Objects;
    std::vector<TQBJoin> Joins;
    std::vector<TQBRow> Rows;
};

enum class TQBKeywordCase { Upper, Lower };

// The aggregate functions the grid offers, as shown.
const QStringList &QBAggregates();
const QString &QBSortTypeText(TQBSortType type);
TQBSortType QBSortTypeFromText(const QString &text);
const QString &QBCriteriaForText(TQBCriteriaFor target);
TQBCriteriaFor QBCriteriaForFromText(const QString &text);

// The row's expression as the SELECT writes it, its aggregate applied; empty when it has none.
QString QBRowExpression(const TQBRow &row, const TQBQuotes &quotes, TQBKeywordCase keywordCase = TQBKeywordCase::Upper);
// Whether the row's expression goes into GROUP BY: when checked for grouping, and for every
// output without an aggregate once any row aggregates.
std::vector<bool> QBGroupedRows(const TQBQuery &query);

// The SELECT: output columns, FROM with the joins, WHERE, GROUP BY, HAVING and ORDER BY. The
// keyword case applies to the words the builder writes, the aggregates' names among them, and
// leaves the user's own expressions and criteria as typed.
QString QBQuerySQL(const TQBQuery &query, const TQBQuotes &quotes, TQBKeywordCase keywordCase = TQBKeywordCase::Upper);

// The object the builder offers under a name written in FROM (schema empty for the main one),
// with its columns; an object it does not know comes back as a table without columns.
using TQBObjectResolver = std::function<TQBMetadataObject(const QString &schema, const QString &name)>;

// A SELECT read back into a query: its tables and views, joins (from ON and from WHERE
// equalities between columns of two objects), output columns with aggregates and aliases,
// WHERE and HAVING conditions as row criteria, GROUP BY and ORDER BY. Raises the parser's
// message for text that does not parse, and "The query builder cannot show " with the reason
// for a statement it cannot hold (another statement, DISTINCT, LIMIT, compound queries,
// subqueries in FROM, a table named twice, ...).
TQBQuery QBParseQuery(const QString &sql, const TQBObjectResolver &resolve);

} // namespace vmx
