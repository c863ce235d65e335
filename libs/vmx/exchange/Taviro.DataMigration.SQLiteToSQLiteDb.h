#pragma once
// Copies schema objects and their rows from one open SQLite database into another: the step
// engine with a destination database, run inside the transaction frame. Rows travel value by
// value as SQLite stored them, so that every value keeps its storage class: inside SQLite, by
// INSERT ... SELECT from the source file attached to the destination's connection, where that
// connection can attach it; otherwise row by row between the two connections' statements.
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
    void CopyData(const TObjectOption &option) override;
    void CreateTableIndexes(const TSQLiteTableInfo &table) override;

private:
    struct TInsideCopy
    {
        QString Sql; // empty: the rows go row by row
        QString Into, Schema, Table;
        bool WholeRecords = false;
    };

    struct TInsert;
    std::unique_ptr<TInsert> m_insert;
    // The schema name the source file has on the destination's connection while the transfer
    // runs; empty when the rows go row by row.
    QString m_attached;
    // Rows whose text the destination cannot hold (a UTF-16 file given bytes that are no UTF-8,
    // a UTF-8 file given a surrogate without its other half), with the table being read and its
    // row number for naming them.
    bool m_checkUtf8 = false;
    bool m_checkUtf16 = false;
    TRowsWithoutTextForm m_refused;
    QString m_rowTable;
    qint64 m_row = 0;

    void attachSource();
    void detachSource() noexcept;
    TInsideCopy planInsideCopy(const TObjectOption &option);
    bool copyInsideSQLite(const TObjectOption &option);
};

} // namespace vmx
