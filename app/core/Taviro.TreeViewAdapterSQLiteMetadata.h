#pragma once
// The data source of the schema tree: the open databases, optionally their schemas, optionally
// object groups, the tables, views and virtual tables, and optionally each table's and view's
// columns, indexes and triggers. The tree asks it item by item and never walks the schema
// model itself. It also owns the row counter and remembers the counts it reported, which it
// appends to the object texts while row counts are shown.
#include "Taviro.RecordCounter.h"
#include "Vmx.TreeViewAdapter.h"

#include <QHash>
#include <QPointer>

#include <utility>

namespace taviro {

class TMetadataList;

class TTreeViewAdapterSQLiteMetadata : public vmx::TTreeViewAdapter
{
    Q_OBJECT
    Q_MOC_INCLUDE("Taviro.MetadataList.h")
    Q_PROPERTY(taviro::TMetadataList *MetadataList READ MetadataList WRITE SetMetadataList)
    Q_PROPERTY(QObject *Root READ GetRoot WRITE SetRoot)
    Q_PROPERTY(bool ShowObjectDetails READ ShowObjectDetails WRITE SetShowObjectDetails)
    Q_PROPERTY(bool GroupObjectsByType READ GroupObjectsByType WRITE SetGroupObjectsByType)
    Q_PROPERTY(bool GroupObjectsByAttached READ GroupObjectsByAttached WRITE SetGroupObjectsByAttached)
    Q_PROPERTY(bool ShowRecordCounts READ ShowRecordCounts WRITE SetShowRecordCounts)
    Q_PROPERTY(bool ShowSystemTables READ ShowSystemTables WRITE SetShowSystemTables)
    Q_PROPERTY(bool ShowShadowTables READ ShowShadowTables WRITE SetShowShadowTables)
public:
    explicit TTreeViewAdapterSQLiteMetadata(QObject *parent = nullptr);
    // The scheduler and clock drive the row counter (nullptr: a timer and the steady clock).
    TTreeViewAdapterSQLiteMetadata(std::unique_ptr<vmx::IRepeatScheduler> Scheduler, vmx::TMonotonicClock Clock,
                                   QObject *parent = nullptr);
    ~TTreeViewAdapterSQLiteMetadata() override;

    QObject *GetRoot() const override;
    // Must be a TMetadataList; unlike MetadataList it moves neither observer nor row counter.
    void SetRoot(QObject *value) override;
    QString GetText(QObject *item) const override;
    QString GetName(QObject *item) const override;
    QString GetIconName(QObject *item) const override;
    QObject *GetItem(QObject *parent, int index) const override;
    int GetItemCount(QObject *parent) const override;

    TMetadataList *MetadataList() const { return m_metadataList.data(); }
    void SetMetadataList(TMetadataList *value);
    bool ShowObjectDetails() const { return m_showObjectDetails; }
    void SetShowObjectDetails(bool value);
    bool GroupObjectsByType() const { return m_groupObjectsByType; }
    void SetGroupObjectsByType(bool value);
    bool GroupObjectsByAttached() const { return m_groupObjectsByAttached; }
    void SetGroupObjectsByAttached(bool value);
    bool ShowRecordCounts() const { return m_showRecordCounts; }
    void SetShowRecordCounts(bool value);
    bool ShowSystemTables() const { return m_showSystemTables; }
    void SetShowSystemTables(bool value);
    bool ShowShadowTables() const { return m_showShadowTables; }
    void SetShowShadowTables(bool value);

    TRecordCounter &RecordCounter() { return *m_recordCounter; }

    // Every kind of item the tree shows.
    enum class TItemKind {
        None,
        Database,
        Schema,
        TableGroup,
        VirtualTableGroup,
        ViewGroup,
        SystemTableGroup,
        ShadowTableGroup,
        ColumnGroup,
        IndexGroup,
        TriggerGroup,
        Table,
        View,
        VirtualTable,
        Column,
        Index,
        Trigger,
    };
    TItemKind ItemKind(QObject *item) const;

private:
    struct TGroupRef
    {
        QPointer<QObject> Owner;
        TItemKind Kind = TItemKind::None;
    };

    QObject *group(QObject *owner, TItemKind kind) const;
    QObject *remember(QObject *owner, TItemKind kind) const;
    TItemKind findGroupKind(QObject *item) const;
    int schemaItemCount(QObject *schema) const;
    QObject *schemaItem(QObject *schema, int index) const;
    QString objectText(QObject *item, TItemKind kind) const;
    void recordCount(QObject *sender, const QString &alias, qint64 count, const QString &name);
    void listChanged(QObject *sender, QObject *item, vmx::TVmxCollectionNotification action);
    void pruneCountCache();
    template <class F>
    void forEachCountedObject(F &&f) const;
    void setFlag(bool &field, bool value, const char *name);

    QPointer<TMetadataList> m_metadataList;
    bool m_showObjectDetails = false;
    bool m_groupObjectsByType = false;
    bool m_groupObjectsByAttached = false;
    std::unique_ptr<TRecordCounter> m_recordCounter;
    // (alias, object name as the schema model gives it) -> the last count reported.
    QHash<std::pair<QString, QString>, qint64> m_countCache;
    bool m_showRecordCounts = false;
    bool m_showSystemTables = false;
    bool m_showShadowTables = false;
    // The object lists handed out as group nodes: a list does not know what it lists, so its
    // caption comes from where it was found. Checked against its owner before each use.
    mutable QHash<const QObject *, TGroupRef> m_groups;
};

} // namespace taviro
