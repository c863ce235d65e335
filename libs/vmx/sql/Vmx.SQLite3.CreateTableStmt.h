#pragma once
// Table definitions: CREATE TABLE, column definitions with their type and column constraints,
// table constraints (PRIMARY KEY, FOREIGN KEY, CHECK, UNIQUE) and the REFERENCES clause; and
// the indexed column shared by primary keys, UNIQUE constraints, indexes and upsert targets.
// The text is the DDL the table designer shows and runs. Node conventions:
// Vmx.SQLite3.SQLClasses.h.
#include "Vmx.SQLite3.SQLClasses.h"

#include <QVariant>

namespace vmx {

// An indexed or ordered column: a plain column name, or an expression.
class TIndexColumn : public TSQLBase
{
public:
    TIndexColumn() = default;
    // Takes ownership of expr (may be null).
    TIndexColumn(std::unique_ptr<TExpr> expr, const QString &columnName, const QString &collation,
                 const QString &orderDir);
    // A copy; an expression is copied by parsing its text again.
    explicit TIndexColumn(const TIndexColumn &source);

    QString Text() const override;

    TExpr *Expr() const { return m_expr.get(); }
    // The expression's text; empty without an expression.
    QString ExprText() const;
    // Replaces the expression by the parsed text (an empty text removes it). Raises the errors
    // of TExpr::SetText, leaving an empty expression behind.
    void SetExprText(const QString &text);

    QString ColumnName;
    QString Collation;
    QString OrderDir; // ASC or DESC as written, empty when none

private:
    std::unique_ptr<TExpr> m_expr;
};

using TIndexColumnList = TSQLOwningList<TIndexColumn>;

// A type name: words, and optionally (size) or (size, scale).
class TTypeName : public TSQLBase
{
public:
    QString Text() const override;
    // The words joined by single blanks, trimmed.
    QString Name() const;

    QString Size;
    QString Precision; // the grammar's copy of Size; not written
    QString Scale;
    QStringList Names;
};

class TConstraint : public TSQLBase
{
public:
    explicit TConstraint(const QString &constraintName = QString())
        : ConstraintName(constraintName)
    {
    }
    // "CONSTRAINT [name]" when named, else empty.
    QString Text() const override;

    QString ConstraintName;

protected:
    // "CONSTRAINT [name] " when named, else empty.
    QString NamedPrefix() const;
};

class TCheckConstraint : public TConstraint
{
public:
    using TConstraint::TConstraint;
    QString Text() const override;

    VMX_SQL_CHILD(TExpr, Expr)
    QString ExprText; // used only while Expr is not set
};

enum TForeignKeyWhen { fkwUnknown, fkwOnDelete, fkwOnUpdate };

// One ON DELETE, ON UPDATE or MATCH clause as the grammar reads it.
struct TForeignKeyRule
{
    TForeignKeyWhen When = fkwUnknown;
    QString Action; // SET NULL, CASCADE ... as written
    QString MatchIdentifier;
};

class TForeignKeyClause : public TSQLBase
{
public:
    QString Text() const override;
    // Stores the rule's action under its kind; a later rule of the same kind wins.
    void ProcessRule(const TForeignKeyRule &rule);

    QStringList ParentColumns;
    QString ParentTable;
    QString OnDeleteAction;
    QString OnUpdateAction;
    QString MatchIdentifier;
    QString Deferrable; // DEFERRABLE or NOT DEFERRABLE as written
    QString Initially;  // DEFERRED or IMMEDIATE as written
};

class TForeignKeyConstraint : public TConstraint
{
public:
    using TConstraint::TConstraint;

    VMX_SQL_CHILD(TForeignKeyClause, ForeignKeyClause)
};

// The REFERENCES clause of a column.
class TForeignKeyColumnConstraint : public TForeignKeyConstraint
{
public:
    using TForeignKeyConstraint::TForeignKeyConstraint;
    QString Text() const override; // requires ForeignKeyClause
};

class TForeignKeyTableConstraint : public TForeignKeyConstraint
{
public:
    using TForeignKeyConstraint::TForeignKeyConstraint;
    QString Text() const override; // requires ForeignKeyClause

    QStringList Columns; // the child columns
};

class TUniqueTableConstraint : public TConstraint
{
public:
    using TConstraint::TConstraint;
    QString Text() const override;

    TIndexColumnList Columns;
    QString ConflictClause;
};

// The kinds of constraint, to keep the order in which a column's or a table's were read.
enum class TConstraintKind { PrimaryKey, Null, Unique, Default, Collate, Generated, ForeignKey, Check };

class TColumnDef : public TSQLBase
{
public:
    TColumnDef();
    QString Text() const override;

    QString ColumnName;
    TTypeName &TypeName() { return *m_typeName; }
    const TTypeName &TypeName() const { return *m_typeName; }

    bool PrimaryKey = false;
    QString PrimaryKeyConstraintName;
    QString PrimaryKeyOrderDir;
    QString PrimaryKeyConflictClause;
    bool PrimaryKeyAutoincrement = false;

    // NULL or NOT NULL; both share the name and conflict clause. NULL wins when both are set.
    bool Null = false;
    bool NotNull = false;
    QString NotNullConstraintName;
    QString NotNullConflictClause;

    bool Unique = false;
    QString UniqueConstraintName;
    QString UniqueConflictClause;

    QString CollateConstraintName;
    QString CollateValue;

    QString DefaultConstraintName;
    // Invalid when there is no default; a bool for TRUE and FALSE; otherwise the text of a
    // literal, signed number, keyword or parenthesised expression.
    QVariant DefaultValue;

    QString GeneratedConstraintName;
    QString GeneratedExpr; // without its parentheses
    QString GeneratedStorage;

    TSQLOwningList<TCheckConstraint> CheckConstraints;
    TSQLOwningList<TForeignKeyColumnConstraint> ForeignKeys;

    // The constraints in the order they were read, one entry per constraint. The order means
    // something to SQLite: of a UNIQUE and a PRIMARY KEY on the same column the first makes the
    // index, and an unnamed CHECK takes the name of the last CONSTRAINT before it. Each kind is
    // written at its first entry; what has no entry (set in code) follows in the usual order.
    QList<TConstraintKind> ConstraintOrder;

private:
    std::unique_ptr<TTypeName> m_typeName;
};

class TCreateTableStmt : public TSQLStmt
{
public:
    TCreateTableStmt() : TSQLStmt(scCreateTable) {}
    QString Text() const override;

    bool Temp = false;
    bool Temporary = false;
    bool IfNotExists = false;
    QString DatabaseName;
    QString TableName;
    VMX_SQL_CHILD(TSQLStmt, AsSelectStmt)
    TSQLOwningList<TColumnDef> ColumnDefs;
    QString PrimaryKeyConstraintName;
    TIndexColumnList PrimaryKeyColumns;
    bool PrimaryKeyAutoincrement = false; // PRIMARY KEY (id AUTOINCREMENT)
    QString PrimaryKeyConflictClause;
    TSQLOwningList<TCheckConstraint> CheckConstraints;
    TSQLOwningList<TUniqueTableConstraint> UniqueConstraints;
    TSQLOwningList<TForeignKeyTableConstraint> ForeignKeys;
    // The table constraints in the order they were read (see TColumnDef::ConstraintOrder): of a
    // UNIQUE and a PRIMARY KEY on the same columns, the first makes the index.
    QList<TConstraintKind> ConstraintOrder;
    bool WithoutRowid = false;
    bool Strict = false;
};

// A default value as DEFAULT writes it: wrapped in parentheses when it holds an operator
// character and is neither one quoted literal nor already wholly parenthesised, so
// DEFAULT -1 becomes DEFAULT (-1) while DEFAULT 'x' and DEFAULT (a + b) stay.
QString ParenthesizeIfNeeded(const QString &text);

} // namespace vmx
