#pragma once
// The database-neutral schema objects every schema tree is made of: a column, an index column,
// a constraint, and the named objects table, view, index and trigger; and the two orders that
// every consumer uses, by kind and name and by dependency.
//
// Every object is observable and announces a property's name only when its value really
// changed; those names are the change keys editors and the schema tree act on. An owning list
// passes its items' announcements on, and the object holding the list announces the list
// property. References that do not own (an item's Owner, the References list) are weak: they
// clear when the referenced object is destroyed.
#include "Vmx.Data.Fields.h"
#include "Vmx.NotifyPropertyChanged.h"
#include "Vmx.ObjectList.h"
#include "Vmx.ValueTypes.h"

#include <QFlags>
#include <QHash>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <vector>

namespace vmx {

// (Sender, OldName, NewName)
using TRenameEvent = TMethod<QObject *, const QString &, const QString &>;
// (Sender, FieldName)
using TDeleteEvent = TMethod<QObject *, const QString &>;

class TBaseFieldInfo;
class TBaseIndexInfo;
class TBaseTriggerInfo;

// Observable base of every schema object. A clone names the same owner as its source while
// it belongs to no list.
class TCloneableItem : public TNotifyPropertyChanged, public ICopyProperties
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TCloneableItem(QObject *parent = nullptr);

    QObject *Owner() const { return m_owner.data(); }
    void SetOwner(QObject *owner);

    // Takes the source's owner, without an announcement.
    void CopyProperties(const QObject *source) override;
    bool WatchObserverLifetime() const override { return false; }

private:
    QPointer<QObject> m_owner;
};

class TBaseConstraintInfo : public TCloneableItem
{
    Q_OBJECT
    Q_PROPERTY(vmx::TIdentString ConstraintName READ ConstraintName WRITE SetConstraintName)
public:
    Q_INVOKABLE explicit TBaseConstraintInfo(QObject *parent = nullptr);

    QString ConstraintName() const { return m_constraintName; }
    void SetConstraintName(const QString &value);

private:
    QString m_constraintName;
};

class TBaseFieldInfo : public TCloneableItem
{
    Q_OBJECT
    Q_PROPERTY(vmx::TIdentString FieldName READ FieldName WRITE SetFieldName)
    Q_PROPERTY(QString SQLType READ SQLType WRITE SetSQLType)
    Q_PROPERTY(QString Size READ Size WRITE SetSize)
    Q_PROPERTY(QString Precision READ Precision WRITE SetPrecision)
    Q_PROPERTY(QString Scale READ Scale WRITE SetScale)
    Q_PROPERTY(bool PKDisplay READ PKDisplay WRITE SetPKDisplay)
    Q_PROPERTY(QString DefaultValue READ DefaultValue WRITE SetDefaultValue)
    Q_PROPERTY(bool NotNull READ NotNull WRITE SetNotNull)
public:
    Q_INVOKABLE explicit TBaseFieldInfo(QObject *parent = nullptr);

    QString FieldName() const { return m_fieldName; }
    // A name another column of the owning table already has is refused with
    // "Duplicate column names: " + name: keys and the data mapping match columns by name. A
    // copy edited apart from the table (not in its list) is not judged until it is written back.
    void SetFieldName(const QString &value);
    // Why this column would refuse Value for the property, before anything is written to it
    // (a dialog judges a value when the user leaves its field); empty when it would take it.
    Q_INVOKABLE QString JudgePropertyValue(const QString &PropertyName, const QVariant &Value) const;
    QString SQLType() const { return m_sqlType; }
    void SetSQLType(const QString &value);
    QString Size() const { return m_size; }
    void SetSize(const QString &value);
    QString Precision() const { return m_precision; }
    void SetPrecision(const QString &value);
    QString Scale() const { return m_scale; }
    void SetScale(const QString &value);
    // A display copy of primary-key membership; written without an announcement.
    bool PKDisplay() const { return m_pkDisplay; }
    void SetPKDisplay(bool value) { m_pkDisplay = value; }
    QString DefaultValue() const { return m_defaultValue; }
    void SetDefaultValue(const QString &value);
    bool NotNull() const { return m_notNull; }
    void SetNotNull(bool value);

    // SQLType, then "(" Size [", " Scale] ")" when Size is not empty.
    QString FullSQLType() const;

    const TRenameEvent &OnRename() const { return m_onRename; }
    void SetOnRename(const TRenameEvent &handler) { m_onRename = handler; }

protected:
    virtual void FieldRenamed(const QString &oldName, const QString &newName);

private:
    // "Duplicate column names: " + Value when another column of the owning table has that
    // name; empty for a copy edited apart from the table.
    QString nameClash(const QString &value) const;

    QString m_fieldName;
    QString m_sqlType;
    QString m_size;
    QString m_precision;
    QString m_scale;
    QString m_defaultValue;
    bool m_notNull = false;
    TRenameEvent m_onRename;
    bool m_pkDisplay = false;
};

class TBaseIndexFieldInfo : public TCloneableItem
{
    Q_OBJECT
    Q_PROPERTY(QString FieldName READ FieldName WRITE SetFieldName)
    Q_PROPERTY(QString SortOrder READ SortOrder WRITE SetSortOrder)
public:
    Q_INVOKABLE explicit TBaseIndexFieldInfo(QObject *parent = nullptr);

    QString FieldName() const { return m_fieldName; }
    virtual void SetFieldName(const QString &value);
    // "ASC", "DESC" or empty, as written.
    QString SortOrder() const { return m_sortOrder; }
    void SetSortOrder(const QString &value);

private:
    QString m_fieldName;
    QString m_sortOrder;
};

// A named schema object with the objects it depends on and its DDL text.
class TMetadataBaseItem : public TCloneableItem
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TMetadataBaseItem(QObject *parent = nullptr);
    ~TMetadataBaseItem() override;

    bool WatchObserverLifetime() const override { return true; }

    QString Name() const { return GetName(); }
    int SortOrder() const { return GetSortOrder(); }
    const QString &DDL() const;
    // Not owning; an object that is destroyed leaves the list.
    TVmxObjectList<TCloneableItem> &References() { return m_references; }
    const TVmxObjectList<TCloneableItem> &References() const { return m_references; }
    void SetReferences(const TVmxObjectListBase &source) { m_references.CopyFrom(source); }

    // Stores GetDDLText and announces "DDL" when it differs. An object nobody watches yet (one
    // being read, among thousands) only marks it stale: the next read of DDL writes it.
    void RefreshDDL();
    // Also drops a read that is still pending.
    virtual void Clear();

    // The parts of an object that come from parsing its stored text may be read only when first
    // asked for: a database of thousands of tables is listed by name long before anyone looks
    // at one table's columns. Every accessor of such a part calls EnsureRead first. The read
    // announces nothing, since the object only comes to show what it already stood for, and it
    // reports its own errors: it never raises out of an accessor.
    void EnsureRead() const
    {
        if (m_pendingRead)
            runPendingRead();
    }
    bool ReadPending() const { return bool(m_pendingRead); }
    void SetPendingRead(std::function<void(TMetadataBaseItem &)> read) { m_pendingRead = std::move(read); }
    void CancelPendingRead() { m_pendingRead = nullptr; }

    using TCloneableItem::NotifyPropertyChanged;
    void NotifyPropertyChanged(const QString &propertyName) override;

protected:
    // A part that comes from the stored text, once a pending read has filled it.
    template <class T>
    T &afterRead(T &part) const
    {
        EnsureRead();
        return part;
    }
    virtual QString GetName() const { return QString(); }
    virtual int GetSortOrder() const { return 0; }
    virtual QString GetDDLText() const { return QString(); }

private:
    void referencesChanged(QObject *sender, QObject *item, TVmxCollectionNotification action);
    void referenceDestroyed(QObject *item);
    void runPendingRead() const;

    std::function<void(TMetadataBaseItem &)> m_pendingRead;
    bool m_reading = false;
    mutable bool m_ddlStale = false;
    mutable QString m_ddl;
    TVmxObjectList<TCloneableItem> m_references{false};
    bool m_notifyingReferences = false;
};

// The index options of the data layer; an index of the schema uses ixPrimary and ixUnique.
Q_DECLARE_FLAGS(TIndexOptions, TIndexOption)

class TBaseIndexInfo : public TMetadataBaseItem
{
    Q_OBJECT
    Q_PROPERTY(vmx::TIdentString IndexName READ IndexName WRITE SetIndexName)
    Q_PROPERTY(vmx::TVmxObjectListBase *IndexFields READ IndexFieldsList WRITE SetIndexFields)
    Q_PROPERTY(QString IndexFieldsDisplay READ IndexFieldsDisplay)
public:
    Q_INVOKABLE explicit TBaseIndexInfo(QObject *parent = nullptr);
    ~TBaseIndexInfo() override;

    TVmxObjectList<TBaseIndexFieldInfo> &IndexFields() { return m_indexFields; }
    const TVmxObjectList<TBaseIndexFieldInfo> &IndexFields() const { return m_indexFields; }
    TVmxObjectListBase *IndexFieldsList() { return &m_indexFields; }
    void SetIndexFields(TVmxObjectListBase *source);
    QString IndexName() const { return m_indexName; }
    void SetIndexName(const QString &value);
    TIndexOptions Options() const { return m_options; }
    void SetOptions(TIndexOptions value);
    const QString &SQL() const { return m_sql; }
    void SetSQL(const QString &value);
    QString IndexFieldsDisplay() const { return GetIndexFieldsDisplay(); }
    // "PRIMARY KEY", "UNIQUE" or empty.
    QString OptionsStr() const;

    void Clear() override;
    virtual std::unique_ptr<TBaseIndexFieldInfo> CreateIndexField();

protected:
    QString GetName() const override { return m_indexName; }
    int GetSortOrder() const override { return 3; }
    virtual QString GetIndexFieldsDisplay() const;

private:
    void indexFieldsChanged(QObject *sender, QObject *item, TVmxCollectionNotification action);

    TVmxObjectList<TBaseIndexFieldInfo> m_indexFields;
    QString m_indexName;
    TIndexOptions m_options;
    QString m_sql;
};

class TBaseTriggerInfo : public TMetadataBaseItem
{
    Q_OBJECT
    Q_PROPERTY(vmx::TIdentString TriggerName READ TriggerName WRITE SetTriggerName)
    Q_PROPERTY(bool IsTemporary READ IsTemporary WRITE SetIsTemporary)
public:
    Q_INVOKABLE explicit TBaseTriggerInfo(QObject *parent = nullptr);

    const QString &SQL() const { return m_sql; }
    void SetSQL(const QString &value);
    QString TriggerName() const { return m_triggerName; }
    void SetTriggerName(const QString &value);
    bool IsTemporary() const { return m_isTemporary; }
    void SetIsTemporary(bool value);

    void Clear() override;

protected:
    QString GetName() const override { return m_triggerName; }
    int GetSortOrder() const override { return 4; }

private:
    QString m_sql;
    QString m_triggerName;
    bool m_isTemporary = false;
};

class TBaseTableInfo : public TMetadataBaseItem
{
    Q_OBJECT
    Q_PROPERTY(vmx::TVmxObjectListBase *Fields READ FieldsList WRITE SetFields)
    Q_PROPERTY(vmx::TVmxObjectListBase *Indexes READ IndexesList WRITE SetIndexes)
    Q_PROPERTY(vmx::TIdentString TableName READ TableName WRITE SetTableName)
    Q_PROPERTY(vmx::TVmxObjectListBase *Triggers READ TriggersList WRITE SetTriggers)
    Q_PROPERTY(bool IsTemporary READ IsTemporary WRITE SetIsTemporary)
public:
    Q_INVOKABLE explicit TBaseTableInfo(QObject *parent = nullptr);
    ~TBaseTableInfo() override;

    TVmxObjectList<TBaseFieldInfo> &Fields() { return afterRead(m_fields); }
    const TVmxObjectList<TBaseFieldInfo> &Fields() const { return afterRead(m_fields); }
    TVmxObjectList<TBaseIndexInfo> &Indexes() { return afterRead(m_indexes); }
    const TVmxObjectList<TBaseIndexInfo> &Indexes() const { return afterRead(m_indexes); }
    TVmxObjectList<TBaseTriggerInfo> &Triggers() { return afterRead(m_triggers); }
    const TVmxObjectList<TBaseTriggerInfo> &Triggers() const { return afterRead(m_triggers); }
    TVmxObjectListBase *FieldsList() { return &Fields(); }
    TVmxObjectListBase *IndexesList() { return &Indexes(); }
    TVmxObjectListBase *TriggersList() { return &Triggers(); }
    // Whether List is one of the table's part lists, without reading the table.
    virtual bool HoldsList(const QObject *list) const;
    // Assigning a list copies the other list into the table's own.
    void SetFields(TVmxObjectListBase *source);
    void SetIndexes(TVmxObjectListBase *source);
    void SetTriggers(TVmxObjectListBase *source);

    QString TableName() const { return m_tableName; }
    void SetTableName(const QString &value);
    bool IsSystemTable() const { return m_isSystemTable; }
    void SetIsSystemTable(bool value);
    bool IsTemporary() const { return m_isTemporary; }
    void SetIsTemporary(bool value);
    const QString &SQL() const { return m_sql; }
    void SetSQL(const QString &value);

    QString FullTableName() const { return GetFullTableName(); }
    QString NativeFullTableName() const { return GetNativeFullTableName(); }

    const TRenameEvent &OnFieldRename() const { return m_onFieldRename; }
    void SetOnFieldRename(const TRenameEvent &handler) { m_onFieldRename = handler; }
    const TDeleteEvent &OnFieldDelete() const { return m_onFieldDelete; }
    void SetOnFieldDelete(const TDeleteEvent &handler) { m_onFieldDelete = handler; }

    // The first column whose name is the same identifier; nullptr when none.
    TBaseFieldInfo *FieldByName(const QString &fieldName) const;
    void GetFieldNames(QStringList &list) const;

    void Clear() override;

    // The rename hook of every owned column.
    virtual void RenameField(QObject *sender, const QString &oldName, const QString &newName);
    virtual void DeleteField(const QString &fieldName);
    // Concrete table classes supply it; the base raises "Abstract error".
    virtual std::unique_ptr<TBaseIndexInfo> CreateIndex();
    virtual std::unique_ptr<TBaseFieldInfo> CreateField();
    virtual std::unique_ptr<TBaseTriggerInfo> CreateTrigger();

protected:
    QString GetName() const override { return m_tableName; }
    int GetSortOrder() const override { return 1; }
    virtual void DoFieldRename(const QString &oldName, const QString &newName);
    virtual void DoFieldDelete(const QString &fieldName);
    virtual QString GetFullTableName() const { return m_tableName; }
    virtual QString GetNativeFullTableName() const { return m_tableName; }

private:
    void fieldsChanged(QObject *sender, QObject *item, TVmxCollectionNotification action);
    void indexesChanged(QObject *sender, QObject *item, TVmxCollectionNotification action);
    void triggersChanged(QObject *sender, QObject *item, TVmxCollectionNotification action);

    QString m_tableName;
    TVmxObjectList<TBaseFieldInfo> m_fields;
    TVmxObjectList<TBaseIndexInfo> m_indexes;
    TVmxObjectList<TBaseTriggerInfo> m_triggers;
    bool m_isSystemTable = false;
    bool m_isTemporary = false;
    TRenameEvent m_onFieldRename;
    TDeleteEvent m_onFieldDelete;
    QString m_sql;
};

class TBaseViewInfo : public TMetadataBaseItem
{
    Q_OBJECT
    Q_PROPERTY(vmx::TIdentString ViewName READ ViewName WRITE SetViewName)
    Q_PROPERTY(bool IsTemporary READ IsTemporary WRITE SetIsTemporary)
public:
    Q_INVOKABLE explicit TBaseViewInfo(QObject *parent = nullptr);
    ~TBaseViewInfo() override;

    const QString &SQL() const { return m_sql; }
    void SetSQL(const QString &value);
    QString ViewName() const { return m_viewName; }
    void SetViewName(const QString &value);
    bool IsTemporary() const { return m_isTemporary; }
    void SetIsTemporary(bool value);
    TVmxObjectList<TBaseFieldInfo> &Fields() { return m_fields; }
    const TVmxObjectList<TBaseFieldInfo> &Fields() const { return m_fields; }
    TVmxObjectListBase *FieldsList() { return &m_fields; }
    void SetFields(TVmxObjectListBase *source);

    QString FullViewName() const { return GetFullViewName(); }
    QString NativeFullViewName() const { return GetNativeFullViewName(); }
    void GetFieldNames(QStringList &list) const;

    void Clear() override;
    virtual std::unique_ptr<TBaseFieldInfo> CreateField();

protected:
    QString GetName() const override { return m_viewName; }
    int GetSortOrder() const override { return 2; }
    virtual QString GetFullViewName() const { return m_viewName; }
    virtual QString GetNativeFullViewName() const { return m_viewName; }

private:
    void fieldsChanged(QObject *sender, QObject *item, TVmxCollectionNotification action);

    QString m_sql;
    QString m_viewName;
    TVmxObjectList<TBaseFieldInfo> m_fields;
    bool m_isTemporary = false;
};

// Every list of system tables.
class TSystemTableInfoList : public TVmxObjectList<TBaseTableInfo>
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSystemTableInfoList(bool ownsObjects = true, QObject *parent = nullptr)
        : TVmxObjectList(ownsObjects, parent)
    {
    }
};

// ---- the schema component ------------------------------------------------------------------

// The lookup key of an object name: schema (main when the name has none) and name, unquoted,
// ASCII letters folded. Two names find the same object exactly when their keys are equal.
QString MetadataNameKey(const QString &name);
// The same key of a name already split and unquoted, as SQLite stores it; an empty schema is main.
QString MetadataRawNameKey(const QString &schema, const QString &name);
// The schema part of an object name, unquoted; "main" when the name has none.
QString MetadataSchemaOf(const QString &name);

// The database-neutral schema component: owns the tables and views of one database, sorts the
// tables into user and system tables, and runs a refresh through virtual operations that each
// database kind fills in. Errors of single objects are gathered and raised together at the end,
// so that one damaged object does not stop the reading of the others.
class TBaseMetadata : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool IncludeSystemTables READ IncludeSystemTables WRITE SetIncludeSystemTables)
    Q_PROPERTY(bool IgnoreRefreshErrors READ IgnoreRefreshErrors WRITE SetIgnoreRefreshErrors)
    Q_PROPERTY(vmx::TVmxObjectListBase *Tables READ TablesList)
    Q_PROPERTY(vmx::TVmxObjectListBase *UserTables READ UserTablesList)
    Q_PROPERTY(vmx::TVmxObjectListBase *SystemTables READ SystemTablesList)
    Q_PROPERTY(vmx::TVmxObjectListBase *Views READ ViewsList)
public:
    explicit TBaseMetadata(QObject *parent = nullptr);
    ~TBaseMetadata() override;

    // Read by sources that list table names themselves; false after construction and Clear.
    bool IncludeSystemTables() const { return m_includeSystemTables; }
    void SetIncludeSystemTables(bool value) { m_includeSystemTables = value; }
    // False: each error of a single object is also shown at once. True after construction and
    // after Clear.
    bool IgnoreRefreshErrors() const { return m_ignoreRefreshErrors; }
    void SetIgnoreRefreshErrors(bool value) { m_ignoreRefreshErrors = value; }

    // Tables and Views own their objects; UserTables and SystemTables hold the same objects.
    TVmxObjectList<TBaseTableInfo> &Tables() { return m_tables; }
    const TVmxObjectList<TBaseTableInfo> &Tables() const { return m_tables; }
    TVmxObjectList<TBaseTableInfo> &UserTables() { return m_userTables; }
    const TVmxObjectList<TBaseTableInfo> &UserTables() const { return m_userTables; }
    TSystemTableInfoList &SystemTables() { return m_systemTables; }
    const TSystemTableInfoList &SystemTables() const { return m_systemTables; }
    TVmxObjectList<TBaseViewInfo> &Views() { return m_views; }
    const TVmxObjectList<TBaseViewInfo> &Views() const { return m_views; }
    TVmxObjectListBase *TablesList() { return &m_tables; }
    TVmxObjectListBase *UserTablesList() { return &m_userTables; }
    TVmxObjectListBase *SystemTablesList() { return &m_systemTables; }
    TVmxObjectListBase *ViewsList() { return &m_views; }

    // Over all tables; the triggers of views are not counted.
    int IndexCount() const;
    int TriggerCount() const;

    // A name matches an object when both read as the same schema and name (a bare name is of
    // the main schema), quotes and ASCII letter case aside; the first object in list order wins.
    // The out value is nullptr when nothing is found.
    bool FindTable(const QString &tableName, TBaseTableInfo *&tableInfo) const;
    bool FindView(const QString &viewName, TBaseViewInfo *&viewInfo) const;
    TBaseTableInfo *FindTable(const QString &tableName) const;
    TBaseViewInfo *FindView(const QString &viewName) const;
    // By MetadataNameKey.
    TBaseTableInfo *FindTableByKey(const QString &key) const;
    TBaseViewInfo *FindViewByKey(const QString &key) const;
    // Tables first, then views; Obj is left as it is when nothing is found.
    virtual bool FindObject(const QString &objectName, QObject *&obj) const;

    // Frees the table.
    void RemoveTable(TBaseTableInfo *tableInfo);
    // Runs RefreshObjects and raises "The following errors were encountered while refreshing
    // schema: " with one line per gathered error, after a blank line.
    void RefreshSchema();

    virtual void Clear();
    virtual void Refresh();

protected:
    virtual void SplitTableLists();
    virtual void RefreshTables(QStringList &errors) {}
    virtual void RefreshViews(QStringList &errors) {}
    virtual void ReadTableNames(QStringList &list, bool systemTables) {}
    virtual void ReadViewNames(QStringList &list) {}
    virtual std::unique_ptr<TBaseTableInfo> CreateTableInfo() { return nullptr; }
    virtual std::unique_ptr<TBaseViewInfo> CreateViewInfo() { return nullptr; }
    virtual QString GetTableDDL(const QString &fullName) { return QString(); }
    virtual QString GetViewDDL(const QString &fullName) { return QString(); }
    virtual QString GetObjectDDL(const QString &ownerName, const QString &objectName) { return QString(); }
    virtual QString GetTriggerDDL(const QString &ownerName, const QString &objectName, bool isTemporary)
    {
        return QString();
    }
    virtual void GetTriggerNames(const QString &tableName, QStringList &triggerNames) { triggerNames.clear(); }
    virtual void GetTemporaryTriggerNames(const QString &tableName, QStringList &triggerNames)
    {
        triggerNames.clear();
    }
    virtual bool IsSystemTable(const QString &tableName) { return false; }
    virtual bool IsTemporaryTable(const QString &tableName) { return false; }
    virtual bool IsTemporaryView(const QString &viewName) { return false; }
    virtual std::unique_ptr<TBaseFieldInfo> CreateFieldInfo();
    virtual void RefreshObjects(QStringList &errors);

    // Inside a catch block: adds the error's message to Errors and, unless errors are ignored,
    // shows it at once through the process's handler.
    void CollectRefreshError(QStringList &errors) const;
    // Raises the combined message of the errors; nothing when there are none.
    static void RaiseRefreshErrors(const QStringList &errors);
    // The lookup indexes are rebuilt on their next use; for code that reorders a list.
    void InvalidateLookups() const;
    bool LookupsCurrent() const { return !m_lookupsStale; }
    // For a pass that rebuilt objects in place under the same keys, over lookups that were
    // current before it: the update notices of its lists changed nothing they hold.
    void KeepLookups() const { m_lookupsStale = false; }
    // Takes the objects of a list owned by the component: Owner set, lookups kept current.
    void ObserveObjectList(TVmxObjectListBase &list);
    void StopObservingObjectList(TVmxObjectListBase &list);

private:
    void objectsChanged(QObject *sender, QObject *item, TVmxCollectionNotification action);
    void rebuildLookups() const;

    bool m_includeSystemTables = false;
    bool m_ignoreRefreshErrors = true;
    TVmxObjectList<TBaseTableInfo> m_tables{true};
    TVmxObjectList<TBaseTableInfo> m_userTables{false};
    TSystemTableInfoList m_systemTables{false};
    TVmxObjectList<TBaseViewInfo> m_views{true};
    mutable QHash<QString, TBaseTableInfo *> m_tableIndex;
    mutable QHash<QString, TBaseViewInfo *> m_viewIndex;
    // The name each indexed object had when the index was built: a rename makes it stale.
    mutable QHash<const QObject *, QString> m_indexedNames;
    mutable bool m_lookupsStale = true;
};

// ---- ordering ------------------------------------------------------------------------------

// Objects of one class by unquoted name (each part of a qualified name; ASCII letters folded);
// objects of different classes by SortOrder: virtual tables, tables, views, indexes, triggers.
int CompareMetadataItems(const QObject *a, const QObject *b);
// True when B is an element of A's References (identity).
bool MetadataItemReferences(const QObject *a, const QObject *b);

using TMetadataCompare = std::function<int(const QObject *, const QObject *)>;
// Appends the objects Item depends on.
using TMetadataDependencies = std::function<void(const QObject *item, std::vector<const QObject *> &dependencies)>;

// Orders the list so that every object comes after the objects of the list it depends on;
// among the objects free to come next the one first by Compare comes first. Dependencies on
// objects outside the list and on the object itself are ignored. False when the dependencies
// form a cycle: the objects caught in it and after it follow in Compare order. An empty list
// answers false, as it always has. The items are rearranged without list notices; the list
// is expected not to own them.
bool SortByDependencies(TVmxObjectListBase &list, const TMetadataCompare &compare,
                        const TMetadataDependencies &dependencies);
// SortByDependencies by CompareMetadataItems and the References of each object.
bool SortMetadataItems(TVmxObjectListBase &list);

} // namespace vmx

Q_DECLARE_OPERATORS_FOR_FLAGS(vmx::TIndexOptions)
