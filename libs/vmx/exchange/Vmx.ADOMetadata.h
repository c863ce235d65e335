#pragma once
// The tables of an external data source in the database-neutral schema model: the table list,
// each table's columns and its indexes, read through the driver's catalogue functions. Views,
// triggers, foreign keys and check constraints are not read; a primary key shows only as an
// index flag.
#include "Vmx.DbCommon.BaseMetadata.h"

#include <QPointer>

namespace vmx {

class TADODatabase;
class TADOMetadata;
class TDLTypeMappings;

class TADOIndexInfo : public TBaseIndexInfo
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TADOIndexInfo(QObject *parent = nullptr);

    // A copy keeps the primary-key and unique flags, which are no published property.
    void CopyProperties(const QObject *source) override;
};

class TADOTableInfo : public TBaseTableInfo
{
    Q_OBJECT
    Q_PROPERTY(QString TableSchema READ TableSchema WRITE SetTableSchema)
public:
    Q_INVOKABLE explicit TADOTableInfo(QObject *parent = nullptr);

    // The schema the source reported; empty when it has none. It restricts the catalogue
    // reads and tells apart tables of one name in different schemas; the table's names stay
    // the plain name.
    QString TableSchema() const { return FTableSchema; }
    void SetTableSchema(const QString &value) { FTableSchema = value; }
    TADOMetadata *Metadata() const { return FMetadata; }
    void SetMetadata(TADOMetadata *value) { FMetadata = value; }

    std::unique_ptr<TBaseIndexInfo> CreateIndex() override;

    // Columns, then indexes.
    void RefreshSchema();
    void RefreshColumns(TVmxObjectList<TBaseFieldInfo> &fields);
    void RefreshIndexes(TVmxObjectList<TBaseIndexInfo> &indexes);

private:
    QString FTableSchema;
    QPointer<TADOMetadata> FMetadata;
};

class TADOMetadata : public TBaseMetadata
{
    Q_OBJECT
public:
    explicit TADOMetadata(QObject *parent = nullptr);
    ~TADOMetadata() override;

    // Names each column's type; not owned, required before a refresh.
    const TDLTypeMappings *TypeMappings() const { return FTypeMappings; }
    void SetTypeMappings(const TDLTypeMappings *value) { FTypeMappings = value; }
    // Not owned. Another database first disconnects the current one.
    TADODatabase *Database() const { return FDatabase; }
    void SetDatabase(TADODatabase *value);

    // Empties the lists and closes the database's connection.
    void Disconnect();
    // The first table of that schema and name (letter case ignored); nullptr when none.
    TADOTableInfo *FindTableInfo(const QString &schema, const QString &name) const;

protected:
    void RefreshTables(QStringList &errors) override;
    std::unique_ptr<TBaseTableInfo> CreateTableInfo() override;

private:
    struct TItem
    {
        QString Schema;
        QString Name;
    };
    // The tables the catalogue lists, of type TABLE (and SYSTEM TABLE when asked).
    void ReadTableList(std::vector<TItem> &list, bool includeSystem);
    TADOTableInfo *AddTableInfo(const QString &schema, const QString &name);

    const TDLTypeMappings *FTypeMappings = nullptr;
    QPointer<TADODatabase> FDatabase;
};

} // namespace vmx
