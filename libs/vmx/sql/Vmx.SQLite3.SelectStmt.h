#pragma once
// Query nodes: SELECT with compound parts, ordering and limit; the select core with result
// columns, FROM sources and joins, WHERE, GROUP BY, HAVING and WINDOW, or a VALUES list; and
// WITH with its common table expressions. Node conventions: Vmx.SQLite3.SQLClasses.h.
//
// Layout: clause keywords stand in a column seven characters wide ("SELECT ", "FROM   ",
// "WHERE  ", "HAVING ", "WINDOW "), so clause bodies start in column 7 and continue there.
#include "Vmx.SQLite3.SQLClasses.h"

namespace vmx {

// A result column: an expression, or * / table.* (All), with an optional alias.
class TResultColumn : public TSQLBase
{
public:
    QString Text() const override;

    bool All = false;
    VMX_SQL_CHILD(TExpr, Expr)
    QString DatabaseName;
    QString TableName;
    QString ColumnName;
    QString ColumnAlias;
    bool UseAs = false; // AS was written before the alias
    // The expression as written, when SQLite names the column after that text (no alias, and
    // not a plain column reference): it is written back so, or the name would change. Code
    // that changes the expression clears it.
    QString ExprSource;
};

// Whether the expression is a reference to a column and nothing else: a name, or names joined
// by dots (with qualifiedOnly, at least two).
bool IsColumnReference(const TExpr &expr, bool qualifiedOnly);

// Writes a result column's expression. Without an alias, and with the expression's source
// text at hand, the source text is kept, since SQLite names the column after it. Where the
// layout of the statement would change that text (it spans lines, or ends in a line comment),
// the expression is written in the usual form and alias becomes the name, as a string literal
// after AS, for the caller to write.
void AppendResultExpression(TSQLBuilder &b, const TExpr &expr, const QString &exprSource,
                            QString &alias, bool &useAs);

// One source of a FROM clause.
class TSingleSource : public TSQLBase
{
};

class TSingleSourceTable : public TSingleSource
{
public:
    QString Text() const override;

    QString TableName;
    QString TableAlias;
    QString DatabaseName;
    QString IndexedBy;
    bool NotIndexed = false;
    bool UseAs = false;
};

// A table-valued function call.
class TSingleSourceFunction : public TSingleSource
{
public:
    QString Text() const override;

    QString DatabaseName;
    VMX_SQL_CHILD(TExpr, Expr)
    QString FunctionAlias;
    bool UseAs = false;
};

// ON expr, or USING(columns).
class TJoinConstraint : public TSQLBase
{
public:
    QString Text() const override;

    QStringList Columns;
    VMX_SQL_CHILD(TExpr, Expr)
    QString Kind; // ON or USING as written
};

class TJoinItem : public TSQLBase
{
public:
    TJoinItem(const QString &joinOp, std::unique_ptr<TJoinConstraint> joinConstraint,
              std::unique_ptr<TSingleSource> singleSource);
    QString Text() const override;

    QString JoinOp; // "," or the join words as written, such as LEFT OUTER JOIN
    VMX_SQL_CHILD(TJoinConstraint, JoinConstraint)
    VMX_SQL_CHILD(TSingleSource, SingleSource)
};

// The first source and the joins that follow it; every source after the first starts a line.
class TJoinSource : public TSQLBase
{
public:
    QString Text() const override;

    VMX_SQL_CHILD(TSingleSource, SingleSource)
    TSQLOwningList<TJoinItem> Joins;
};

// A subquery, or a parenthesised join when JoinSource is set.
class TSingleSourceSelect : public TSingleSource
{
public:
    QString Text() const override;

    VMX_SQL_CHILD(TJoinSource, JoinSource)
    VMX_SQL_CHILD(TSQLStmt, SelectStmt)
    QString SelectAlias;
    bool UseAs = false;
};

class TSingleSourceJoin : public TSingleSource
{
public:
    QString Text() const override;

    VMX_SQL_CHILD(TJoinSource, JoinSource)
};

class TOrderingTerm : public TSQLBase
{
public:
    QString Text() const override; // requires Expr

    VMX_SQL_CHILD(TExpr, Expr)
    QString Collate;
    QString OrderDir; // ASC or DESC as written, empty when none
    QString Nulls;    // NULLS FIRST or NULLS LAST as written, empty when none
};

// A named window: NAME AS (items).
class TWindowDefn : public TSQLList
{
public:
    QString Name;
};

class TSelectCore : public TSQLBase
{
public:
    QString Text() const override;

    bool All = false;
    bool Distinct = false;
    TSQLOwningList<TResultColumn> Columns;
    VMX_SQL_CHILD(TJoinSource, JoinSource)
    VMX_SQL_CHILD(TExpr, Where)
    TExprList GroupByTerms;
    VMX_SQL_CHILD(TExpr, Having)
    // Rows of the VALUES form; the SELECT form is written while this is empty.
    std::vector<TExprList> Values;
    TSQLOwningList<TWindowDefn> WindowDefns;
};

class TCompoundSelectCore : public TSQLBase
{
public:
    TCompoundSelectCore(const QString &compoundOperator, std::unique_ptr<TSelectCore> selectCore);
    QString Text() const override;

    QString CompoundOperator; // UNION, UNION ALL, INTERSECT, EXCEPT as written
    VMX_SQL_CHILD(TSelectCore, SelectCore)
};

class TSelectStmt : public TSQLStmt
{
public:
    TSelectStmt() : TSQLStmt(scSelect) {}
    QString Text() const override; // requires SelectCore

    VMX_SQL_CHILD(TSelectCore, SelectCore)
    TSQLOwningList<TCompoundSelectCore> CompoundSelectCores;
    TSQLOwningList<TOrderingTerm> OrderingTerms;
    QString Limit;  // the LIMIT keyword as written; empty when there is no limit
    QString Offset; // the OFFSET keyword as written, or "," for LIMIT x, y
    VMX_SQL_CHILD(TExpr, LimitExpr)
    VMX_SQL_CHILD(TExpr, OffsetExpr)
};

class TCteTableName : public TSQLBase
{
public:
    QString Text() const override;

    QStringList Columns;
    QString TableName;
};

class TCte : public TSQLBase
{
public:
    QString Text() const override; // requires CteTableName and SelectStmt

    VMX_SQL_CHILD(TCteTableName, CteTableName)
    VMX_SQL_CHILD(TSQLStmt, SelectStmt)
    bool Materialized = false;
    bool NotMaterialized = false;
};

class TWithStmt : public TSQLStmt
{
public:
    TWithStmt() : TSQLStmt(scWith) {}
    QString Text() const override; // requires MainStmt

    bool Recursive = false;
    TSQLOwningList<TCte> Ctes;
    VMX_SQL_CHILD(TSQLStmt, MainStmt)
};

// Shared by the statements that carry these clauses.
// Identifier forms of the names joined by ", ".
QString JoinIdentifiers(const QStringList &names);
// CR LF and keyword; one term on the same line, several each on a line of their own behind
// `indent` blanks, separated by `separator` at the end of the previous line.
void WriteOrderingTerms(TSQLBuilder &b, const TSQLOwningList<TOrderingTerm> &terms,
                        const QString &keyword, const QString &separator, int indent);
// CR LF, then LIMIT and OFFSET as written with their expressions (required when the keyword is
// set), OFFSET on a line of its own unless oneLine.
void WriteSelectLimit(TSQLBuilder &b, const char *owner, const QString &limit,
                      const QString &offset, const TExpr *limitExpr, const TExpr *offsetExpr,
                      bool oneLine);

} // namespace vmx
