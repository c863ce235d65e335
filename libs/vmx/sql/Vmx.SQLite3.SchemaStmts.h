#pragma once
// The other schema statements: CREATE INDEX, CREATE VIEW, CREATE TRIGGER with its body,
// CREATE VIRTUAL TABLE, ALTER TABLE and the four DROP statements. Node conventions:
// Vmx.SQLite3.SQLClasses.h.
#include "Vmx.SQLite3.CreateTableStmt.h"

namespace vmx {

// CREATE [UNIQUE] INDEX. Kept on one line when it has one column, no WHERE and at most
// SingleLineLimit characters; otherwise "ON" and every column start lines of their own.
class TCreateIndexStmt : public TSQLStmt
{
public:
    TCreateIndexStmt();
    QString Text() const override;

    TIndexColumnList Columns;
    bool Unique = false;
    bool IfNotExists = false;
    QString IndexName;
    QString DatabaseName;
    QString TableName;
    VMX_SQL_CHILD(TExpr, Where) // the partial-index condition; empty when none

private:
    QString write(bool multiLine) const;
};

class TCreateViewStmt : public TSQLStmt
{
public:
    TCreateViewStmt();
    // Requires SelectStmt with its core, or SelectSQL.
    QString Text() const override;

    bool Temporary = false;
    bool Temp = false;
    bool IfNotExists = false;
    QString DatabaseName;
    QString ViewName;
    QStringList Columns;

    // The query as a tree, or as raw text: setting one drops the other.
    TSQLStmt *SelectStmt() const { return m_selectStmt.get(); }
    void SetSelectStmt(std::unique_ptr<TSQLStmt> stmt);
    const QString &SelectSQL() const { return m_selectSQL; }
    void SetSelectSQL(const QString &sql);

private:
    std::unique_ptr<TSQLStmt> m_selectStmt;
    QString m_selectSQL;
};

class TCreateTriggerStmt : public TSQLStmt
{
public:
    TCreateTriggerStmt();
    QString Text() const override;

    QStringList Columns; // the columns of UPDATE OF
    // The parsed body. Any change of the list drops the raw body text.
    TSQLStmtList Statements;
    // With parsed statements: each statement followed by ";\r\n"; otherwise the raw body
    // followed by "\r\n".
    QString TriggerBody() const;
    // Parses the body; text that does not parse is kept as it is, as the raw body. Never raises.
    void SetTriggerBody(const QString &text);
    bool HasValidBody() const { return !Statements.IsEmpty(); }

    bool Temporary = false;
    bool Temp = false;
    bool IfNotExists = false;
    // The trigger's schema; a temporary trigger lives in temp, and there it names the schema
    // of its table instead.
    QString DatabaseName;
    QString TriggerName;
    QString TableName;
    // The schema written before the table of a trigger that is not temporary; empty when none.
    QString TableDatabaseName;
    // The schema of the table as the text names it: a trigger that is not temporary watches a
    // table of its own schema unless the table names one.
    QString TableSchemaName() const
    {
        return Temporary || Temp || TableDatabaseName.isEmpty() ? DatabaseName : TableDatabaseName;
    }
    QString WhenClause;    // BEFORE, AFTER or INSTEAD OF as written; empty when none
    QString DatabaseEvent; // DELETE, INSERT, UPDATE or UPDATE OF as written
    QString TriggerAction; // FOR EACH ROW as written; empty when none
    VMX_SQL_CHILD(TExpr, WhenExpression) // empty when there is no WHEN

private:
    QString m_rawBody;
};

class TCreateVirtualTableStmt : public TSQLStmt
{
public:
    TCreateVirtualTableStmt() : TSQLStmt(scCreateVirtualTable) {}
    QString Text() const override;

    bool IfNotExists = false;
    QStringList Arguments; // one entry per module argument, written as they are
    QString DatabaseName;
    QString TableName;
    QString ModuleName;
};

// ALTER TABLE: exactly one of IsRename, IsAddColumn, IsDropColumn is set.
class TAlterTableStmt : public TSQLStmt
{
public:
    TAlterTableStmt() : TSQLStmt(scAlterTable) {}
    QString Text() const override;

    QString TableName;
    QString DatabaseName;
    QString NewTableName;  // RENAME TO
    QString ColumnName;    // DROP COLUMN, written as stored
    QString OldColumnName; // RENAME COLUMN
    QString NewColumnName;
    VMX_SQL_CHILD(TColumnDef, ColumnDef) // ADD COLUMN
    bool UseColumn = false;              // the word COLUMN is written
    bool IsRename = false;
    bool IsAddColumn = false;
    bool IsDropColumn = false;
};

// DROP INDEX/TABLE/TRIGGER/VIEW [IF EXISTS] [schema.]name.
class TDropStmt : public TSQLStmt
{
public:
    QString Text() const override;

    QString DatabaseName;
    bool IfExists = false;

protected:
    TDropStmt(TSQLCommand command, const char *keyword) : TSQLStmt(command), m_keyword(keyword) {}
    virtual const QString &ObjectName() const = 0;

private:
    const char *m_keyword;
};

class TDropIndexStmt : public TDropStmt
{
public:
    TDropIndexStmt() : TDropStmt(scDropIndex, "DROP INDEX ") {}
    QString IndexName;

protected:
    const QString &ObjectName() const override { return IndexName; }
};

class TDropTableStmt : public TDropStmt
{
public:
    TDropTableStmt() : TDropStmt(scDropTable, "DROP TABLE ") {}
    QString TableName;

protected:
    const QString &ObjectName() const override { return TableName; }
};

class TDropTriggerStmt : public TDropStmt
{
public:
    TDropTriggerStmt() : TDropStmt(scDropTrigger, "DROP TRIGGER ") {}
    QString TriggerName;

protected:
    const QString &ObjectName() const override { return TriggerName; }
};

class TDropViewStmt : public TDropStmt
{
public:
    TDropViewStmt() : TDropStmt(scDropView, "DROP VIEW ") {}
    QString ViewName;

protected:
    const QString &ObjectName() const override { return ViewName; }
};

} // namespace vmx
