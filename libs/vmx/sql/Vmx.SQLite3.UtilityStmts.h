#pragma once
// The short statements: BEGIN, COMMIT/END, ROLLBACK, SAVEPOINT, RELEASE, ATTACH, DETACH,
// ANALYZE, VACUUM, REINDEX, PRAGMA and EXPLAIN. Node conventions: Vmx.SQLite3.SQLClasses.h.
#include "Vmx.SQLite3.SQLClasses.h"

#include <QByteArray>

namespace vmx {

class TBeginStmt : public TSQLStmt
{
public:
    TBeginStmt() : TSQLStmt(scBegin) {}
    QString Text() const override;

    QString TransactionKind; // DEFERRED, IMMEDIATE or EXCLUSIVE as written
    bool FullForm = false;   // the word TRANSACTION
    QString TransactionName; // the name after TRANSACTION, as written; SQLite ignores it
};

// COMMIT, or END when SQLCommand is scEnd.
class TCommitStmt : public TSQLStmt
{
public:
    explicit TCommitStmt(TSQLCommand command = scCommit) : TSQLStmt(command) {}
    QString Text() const override;

    bool FullForm = false;
    QString TransactionName; // after TRANSACTION, as written
};

class TRollbackStmt : public TSQLStmt
{
public:
    TRollbackStmt() : TSQLStmt(scRollback) {}
    QString Text() const override;

    QString SavepointName;
    bool FullForm = false;      // TRANSACTION
    QString TransactionName;    // after TRANSACTION, as written
    bool FullSavepoint = false; // SAVEPOINT after TO
};

class TSavepointStmt : public TSQLStmt
{
public:
    TSavepointStmt() : TSQLStmt(scSavepoint) {}
    QString Text() const override;

    QString SavepointName;
};

class TReleaseStmt : public TSQLStmt
{
public:
    TReleaseStmt() : TSQLStmt(scRelease) {}
    QString Text() const override;

    QString SavepointName;
    bool FullForm = false; // SAVEPOINT
};

class TAttachStmt : public TSQLStmt
{
public:
    TAttachStmt() : TSQLStmt(scAttach) {}
    // The key, when there is one, is written as the blob literal of its bytes.
    QString Text() const override;
    // Takes the key literal as written (a quoted text or a blob literal) and keeps its bytes.
    void SetEncryptionKey(const QString &value);

    QString DatabaseName; // the alias
    QString FileName;     // the file expression as written
    QByteArray EncryptionKey;
    // A key given by an expression other than a literal (a name, a parameter), written as it
    // stands in place of EncryptionKey. For a name, EncryptionKey holds the name's text.
    QString KeyExpression;
    bool FullForm = false; // DATABASE
    // DatabaseName holds the text of an expression that gives the alias (ATTACH ? AS ?).
    bool NameIsExpression = false;
};

class TDetachStmt : public TSQLStmt
{
public:
    TDetachStmt() : TSQLStmt(scDetach) {}
    QString Text() const override;

    QString DatabaseName;
    bool FullForm = false;
    // DatabaseName holds the text of an expression that gives the name (a parameter, a
    // number, a concatenation): written as it stands, since quoting would make it a name.
    bool NameIsExpression = false;
};

class TAnalyzeStmt : public TSQLStmt
{
public:
    TAnalyzeStmt() : TSQLStmt(scAnalyze) {}
    QString Text() const override;

    QString DatabaseName; // the first name (a schema, or a table when alone)
    QString TableName;    // the name after the dot
};

class TVacuumStmt : public TSQLStmt
{
public:
    TVacuumStmt() : TSQLStmt(scVacuum) {}
    QString Text() const override;

    QString SchemaName;
    QString FileName; // the INTO target as written
};

class TReindexStmt : public TSQLStmt
{
public:
    TReindexStmt() : TSQLStmt(scReindex) {}
    QString Text() const override;

    QString DatabaseName;
    QString ObjectName; // collation, table or index; empty for all
};

// PRAGMA [schema.]name [= value | (value)]. A value is written unchanged when it is an
// integer or already one quoted literal; otherwise as a string literal.
class TPragmaStmt : public TSQLStmt
{
public:
    TPragmaStmt() : TSQLStmt(scPragma) {}
    QString Text() const override;

    QString DatabaseName;
    QString PragmaName; // written as given
    QString Value;
    bool UseParen = false;
};

class TExplainStmt : public TSQLStmt
{
public:
    TExplainStmt() : TSQLStmt(scExplain) {}
    QString Text() const override;

    VMX_SQL_CHILD(TSQLStmt, Statement)
    bool QueryPlan = false;
};

} // namespace vmx
