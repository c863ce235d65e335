#pragma once
// Data-changing statements: INSERT (columns, VALUES or SELECT source, upsert clauses,
// RETURNING), UPDATE (SET items, FROM, WHERE, RETURNING, ORDER BY, LIMIT) and DELETE, with the
// table reference of UPDATE and DELETE. Node conventions: Vmx.SQLite3.SQLClasses.h.
#include "Vmx.SQLite3.CreateTableStmt.h"
#include "Vmx.SQLite3.SelectStmt.h"

namespace vmx {

// The target of UPDATE and DELETE: [schema.]table [AS alias] [INDEXED BY i | NOT INDEXED].
class TQualifiedTableName : public TSQLBase
{
public:
    QString Text() const override;

    QString TableName;
    QString DatabaseName;
    QString Alias;
    QString IndexedBy;
    bool NotIndexed = false;
};

class TReturningTerm : public TSQLBase
{
public:
    QString Text() const override;

    VMX_SQL_CHILD(TExpr, Expr)
    bool All = false; // the term is *
    bool UseAs = false;
    QString ColumnAlias;
    QString ExprSource; // as TResultColumn::ExprSource
};

class TReturningClause : public TSQLBase
{
public:
    QString Text() const override;

    TSQLOwningList<TReturningTerm> ReturningTerms;
};

// One SET assignment: column = value, or (columns) = values with UseColumnList.
class TUpdateItem : public TSQLBase
{
public:
    QString Text() const override; // without UseColumnList: exactly one column and one value

    QStringList Columns;
    TExprList Values;
    bool UseColumnList = false;
};

using TUpdateItemList = TSQLOwningList<TUpdateItem>;

// ON CONFLICT [(target) [WHERE ...]] DO NOTHING | DO UPDATE SET ... [WHERE ...].
class TUpsertClause : public TSQLBase
{
public:
    QString Text() const override; // DO UPDATE requires at least one SET item

    TIndexColumnList IndexedColumns; // empty when no conflict target is given
    VMX_SQL_CHILD(TExpr, ConflictWhereExpr)
    bool Nothing = false;
    TUpdateItemList UpdateList;
    VMX_SQL_CHILD(TExpr, UpdateWhereExpr)
};

class TInsertStmt : public TSQLStmt
{
public:
    TInsertStmt() : TSQLStmt(scInsert) {}
    QString Text() const override;

    QString DatabaseName;
    QString TableName;
    QString Alias;
    QStringList Columns;
    QString InsertKind = QStringLiteral("INSERT"); // INSERT, REPLACE, INSERT OR IGNORE ...
    bool DefaultValues = false;
    VMX_SQL_CHILD(TSQLStmt, SelectStmt) // the SELECT or VALUES source
    VMX_SQL_CHILD(TReturningClause, ReturningClause)
    TSQLOwningList<TUpsertClause> UpsertClauses;
};

class TUpdateStmt : public TSQLStmt
{
public:
    TUpdateStmt() : TSQLStmt(scUpdate) {}
    QString Text() const override; // requires QualifiedTableName

    TUpdateItemList UpdateList;
    TSQLOwningList<TOrderingTerm> OrderingTerms;
    QString UpdateKind = QStringLiteral("UPDATE"); // or UPDATE OR <action> as written
    VMX_SQL_CHILD(TQualifiedTableName, QualifiedTableName)
    VMX_SQL_CHILD(TExpr, WhereExpression)
    QString Limit;
    QString Offset;
    VMX_SQL_CHILD(TExpr, LimitExpr)
    VMX_SQL_CHILD(TExpr, OffsetExpr)
    bool UseColumnList = false; // carried for callers; not written
    VMX_SQL_CHILD(TJoinSource, JoinSource) // the FROM clause
    VMX_SQL_CHILD(TReturningClause, ReturningClause)
};

class TDeleteStmt : public TSQLStmt
{
public:
    TDeleteStmt() : TSQLStmt(scDelete) {}
    QString Text() const override; // requires QualifiedTableName

    VMX_SQL_CHILD(TQualifiedTableName, QualifiedTableName)
    VMX_SQL_CHILD(TExpr, WhereExpression)
    TSQLOwningList<TOrderingTerm> OrderingTerms;
    QString Limit;
    QString Offset;
    VMX_SQL_CHILD(TExpr, LimitExpr)
    VMX_SQL_CHILD(TExpr, OffsetExpr)
    VMX_SQL_CHILD(TReturningClause, ReturningClause)
};

} // namespace vmx
