#pragma once
// Copies tables, their indexes and their rows from an external data source into an open
// SQLite database, inside the transaction frame of the migration services. The source side is
// the external connection and its schema reader.
#include "Taviro.DataMigration.Options.h"
#include "Taviro.DataMigration.h"
#include "Vmx.ObjectList.h"

#include <QPointer>

namespace vmx {

class TADODatabase;
class TADOMetadata;
class TADOTableInfo;
class TDLSQLiteDatabase;

class TADOToSQLiteDbOptions : public TDataMigrationOptions
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TADOToSQLiteDbOptions(QObject *parent = nullptr);
    ~TADOToSQLiteDbOptions() override;

    bool EmptyDestination = false;
    bool DropDestination = false;
    bool HideExceptions = false;
    bool UseTransaction = false;
    // Strip a leading "DBO." (any letter case) from destination table names.
    bool RemoveDBOPrefix = false;
    // Name each index after its table: table + "_" + index.
    bool PrefixIndexName = false;
    // Create the tables with the source's NOT NULL constraints.
    bool IncludeConstraints = false;
    TVmxObjectList<TObjectOption> &ObjectOptions() { return m_objectOptions; }

private:
    TVmxObjectList<TObjectOption> m_objectOptions{true};
};

class TADOToSQLiteDb : public TDataMigrationService
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TADOToSQLiteDb(QObject *parent = nullptr);
    ~TADOToSQLiteDb() override;

    const QMetaObject *SourceClass() const override;
    const QMetaObject *DestClass() const override;

    TADOToSQLiteDbOptions &Options() const
    {
        return static_cast<TADOToSQLiteDbOptions &>(*TDataMigrationService::Options());
    }
    // Setting it also sets Source to its database.
    TADOMetadata *SourceMetadata() const { return FSourceMetadata; }
    void SetSourceMetadata(TADOMetadata *value);
    TDLSQLiteDatabase *DestDatabase() const;
    void SetDestDatabase(TDLSQLiteDatabase *value);

    // No emptying, dropping or hiding; inside a transaction; no object options. The three
    // naming and constraint options are left as they are.
    void InitGlobalOptions() override;
    // One option, structure and data included, per table the schema reader lists.
    void InitDetailOptions() override;
    // Two tables that would land in one destination table are refused before anything is
    // written: "Tables %1 and %2 would both be imported as %3".
    void Execute() override;

    // The destination table of a source table, quoted as one identifier.
    QString DestTableName(const TADOTableInfo &table) const;
    // The destination name of an index of that destination table.
    QString DestIndexName(const QString &destTableName, const QString &indexName) const;
    bool Aborted() const { return FAborted; }

protected:
    virtual void ExecuteSQL(const QString &sql);
    virtual void CreateTable(const TADOTableInfo &source, const TADOTableInfo &dest, const QString &destName, bool plain);
    virtual void CopyData(const TADOTableInfo &source, const QString &destName);

private:
    void runSteps();
    bool checkAbort();
    TADODatabase &sourceDatabase() const;

    QPointer<TADOMetadata> FSourceMetadata;
    bool FAborted = false;
};

} // namespace vmx
