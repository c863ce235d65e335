#include "Taviro.DataMigration.SQLiteToSQLiteDb.h"

#include "Taviro.DataMigration.BaseDatabaseToSQLite.h"
#include "Taviro.DataMigration.Options.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"

#include <QFileInfo>

namespace vmx {

const QMetaObject *TBaseDatabaseToSQLite::DestClass() const
{
    return &TDLSQLiteDatabase::staticMetaObject;
}

// The insert of the table whose rows are being copied, prepared once for all of them.
struct TSQLiteToSQLiteDb::TInsert
{
    TDLSQLiteDatabase &db;
    QString table;
    QStringList columns;
    QString sql;
    sqlite3_stmt *statement = nullptr;
    ~TInsert()
    {
        if (statement)
            db.SQLite3Driver()->sqlite3_finalize(statement);
    }
};

namespace {

// One file, however it was named; an in-memory database is a file of its own per connection.
bool sameFile(const TDLSQLiteDatabase &a, const TDLSQLiteDatabase &b)
{
    if (&a == &b)
        return true;
    const auto inMemory = [](const QString &name) { return name.isEmpty() || name == QLatin1String(":memory:"); };
    if (inMemory(a.FileName()) || inMemory(b.FileName()))
        return false;
    const QFileInfo fa(a.FileName()), fb(b.FileName());
    const QString ca = fa.canonicalFilePath(), cb = fb.canonicalFilePath();
    if (!ca.isEmpty() && !cb.isEmpty())
        return ca == cb;
    return fa.absoluteFilePath() == fb.absoluteFilePath();
}

} // namespace

TSQLiteToSQLiteDb::TSQLiteToSQLiteDb(QObject *parent) : TSQLiteToSQLite(parent) {}

TSQLiteToSQLiteDb::~TSQLiteToSQLiteDb() = default;

const QMetaObject *TSQLiteToSQLiteDb::DestClass() const
{
    return &TDLSQLiteDatabase::staticMetaObject;
}

TDLSQLiteDatabase *TSQLiteToSQLiteDb::DestDatabase() const
{
    return static_cast<TDLSQLiteDatabase *>(Dest());
}

void TSQLiteToSQLiteDb::SetDestDatabase(TDLSQLiteDatabase *value)
{
    SetDest(value);
}

void TSQLiteToSQLiteDb::Execute()
{
    TDLSQLiteDatabase *dest = DestDatabase();
    TDLSQLiteDatabaseExt &source = SourceDatabase();
    if (!dest)
        throw Exception(QStringLiteral("Assertion failure"));
    ResetAborted();
    // Rows pass from one connection's statement to the other's as the library's own values:
    // both must be of the same library. And a file copied into itself would be read while it
    // is written.
    QString refusal;
    if (sameFile(source, *dest))
        refusal = QStringLiteral("Source and destination are the same database, transfer aborted");
    else if (source.SQLite3Driver() != dest->SQLite3Driver())
        refusal = QStringLiteral("Source and destination use different SQLite libraries, transfer aborted");
    if (!refusal.isEmpty()) {
        DoTransferError(refusal);
        if (!Options().HideExceptions)
            throw Exception(refusal);
        return;
    }
    TVmxObjectList<TObjectOption> ordered(false);
    const bool settled = OrderedOptions(ordered);
    RunInTransactionFrame(*dest, Options().UseTransaction, Options().HideExceptions, AbortedFlag(),
                          [&] { RunSteps(ordered, settled); });
    m_insert.reset();
}

void TSQLiteToSQLiteDb::ExecuteSQL(const QString &sql)
{
    DestDatabase()->Execute(sql);
}

void TSQLiteToSQLiteDb::CopyRecord(const TSourceRows &rows, const QString &tableName)
{
    TDLSQLiteDatabase &db = *DestDatabase();
    TSQLite3Driver &d = *db.SQLite3Driver();
    if (!m_insert || m_insert->table != tableName || m_insert->columns != rows.Columns) {
        if (m_insert)
            EndCopyRecords(m_insert->table, true);
        auto insert = std::make_unique<TInsert>(TInsert{db, tableName, rows.Columns, QString()});
        QStringList names, params;
        for (const QString &column : rows.Columns) {
            names.append(QuoteName(column));
            params.append(QStringLiteral("?"));
        }
        insert->sql = QStringLiteral("insert into %1(%2) values(%3)")
                          .arg(tableName, names.join(QStringLiteral(", ")), params.join(QStringLiteral(", ")));
        insert->statement = db.PrepareChecked(insert->sql);
        // The rows count as one statement for the connection's bookkeeping and its log.
        db.BeforeStatementExecute(insert->sql);
        m_insert = std::move(insert);
    }
    sqlite3_stmt *statement = m_insert->statement;
    const int count = int(rows.Columns.size());
    for (int i = 0; i < count; ++i) {
        const int rc = d.sqlite3_bind_value(statement, i + 1, d.sqlite3_column_value(rows.Statement, i));
        if (rc != SQLITE_OK) {
            d.sqlite3_reset(statement);
            db.CheckResult(rc, m_insert->sql);
        }
    }
    const int rc = d.sqlite3_step(statement);
    if (rc != SQLITE_DONE) {
        // The message is taken before the reset clears it.
        try {
            db.CheckResult(rc == SQLITE_ROW ? SQLITE_MISUSE : rc, m_insert->sql);
        } catch (...) {
            d.sqlite3_reset(statement);
            throw;
        }
    }
    d.sqlite3_reset(statement);
}

void TSQLiteToSQLiteDb::EndCopyRecords(const QString &tableName, bool completed)
{
    if (!m_insert || m_insert->table != tableName)
        return;
    const QString sql = m_insert->sql;
    m_insert.reset();
    if (completed)
        DestDatabase()->AfterStatementExecuted(sql);
}

void TSQLiteToSQLiteDb::CopySequence(const TObjectOption &option)
{
    QStringList statements;
    if (SequenceStatements(option, statements))
        for (const QString &sql : statements)
            DestDatabase()->Execute(sql);
}

} // namespace vmx
