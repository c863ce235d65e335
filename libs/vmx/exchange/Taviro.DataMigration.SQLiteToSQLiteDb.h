#pragma once
// Copies schema objects and their rows from one open SQLite database into another: the step
// engine with a destination database, run inside the transaction frame. Rows travel value by
// value as SQLite stored them, so that every value keeps its storage class.
#include "Taviro.DataMigration.SQLiteToSQLite.h"

namespace vmx {

class TDLSQLiteDatabase;

class TSQLiteToSQLiteDb : public TSQLiteToSQLite
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteToSQLiteDb(QObject *parent = nullptr);
    ~TSQLiteToSQLiteDb() override;

    const QMetaObject *DestClass() const override;
    TDLSQLiteDatabase *DestDatabase() const;
    void SetDestDatabase(TDLSQLiteDatabase *value);

    // Orders the objects and runs the steps inside the transaction frame on the destination.
    // A destination that is the source's own file is refused with "Source and destination
    // are the same database, transfer aborted".
    void Execute() override;

protected:
    void ExecuteSQL(const QString &sql) override;
    void CopyRecord(const TSourceRows &rows, const QString &tableName) override;
    void EndCopyRecords(const QString &tableName, bool completed) override;
    void CopySequence(const TObjectOption &option) override;

private:
    struct TInsert;
    std::unique_ptr<TInsert> m_insert;
};

} // namespace vmx
