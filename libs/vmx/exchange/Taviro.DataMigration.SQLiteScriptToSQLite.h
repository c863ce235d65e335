#pragma once
// Runs an SQL script from a stream against an open SQLite database, statement by statement,
// inside the transaction frame of the migration services. Small scripts are read whole; large
// ones chunk by chunk, so that a script of any size costs memory for one chunk only.
#include "Taviro.DataMigration.h"
#include "Taviro.Tools.Script.h"
#include "Vmx.System.Encoding.h"

class QIODevice;

namespace vmx {

class TDLSQLiteDatabase;

class TSQLiteScriptToSQLiteOptions : public TDataMigrationOptions
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteScriptToSQLiteOptions(QObject *parent = nullptr);
    ~TSQLiteScriptToSQLiteOptions() override;

    // Run the script inside the savepoint frame. A script that opens its own transaction
    // (BEGIN) cannot run inside it: it needs this off.
    bool UseTransaction = false;
    bool HideExceptions = false;
    // The script's text encoding; must be set by the caller. Its byte-order mark is skipped.
    TEncodingPtr Encoding;
};

// Not listed as a migration service: its users create it by class.
class TSQLiteScriptToSQLite : public TDataMigrationService
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteScriptToSQLite(QObject *parent = nullptr);
    ~TSQLiteScriptToSQLite() override;

    const QMetaObject *SourceClass() const override;
    const QMetaObject *DestClass() const override;
    TSQLiteScriptToSQLiteOptions &Options() const
    {
        return static_cast<TSQLiteScriptToSQLiteOptions &>(*TDataMigrationService::Options());
    }
    // Not owned; read from where it stands.
    QIODevice *SourceStream() const;
    void SetSourceStream(QIODevice *value);
    TDLSQLiteDatabase *DestDatabase() const;
    void SetDestDatabase(TDLSQLiteDatabase *value);
    // Where a script stops being read whole and how large its chunks are; tests choose small
    // ones.
    void SetReadLimits(const ScriptCheckLimits &limits) { m_limits = limits; }

    // UseTransaction on; nothing else changes.
    void InitGlobalOptions() override;
    // Runs the statements in order inside the transaction frame; the first that fails stops
    // the run. Progress: (statement, statements) for a script read whole, thousandths of the
    // stream read for one read in chunks. OnCheckAbort is asked after every statement (whole)
    // or chunk.
    void Execute() override;

    bool Aborted() const { return m_aborted; }

private:
    void Run(TDLSQLiteDatabase &dest);

    ScriptCheckLimits m_limits;
    bool m_aborted = false;
};

} // namespace vmx
