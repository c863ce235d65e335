/*
 * Keeps the tables and views of a database and finds them by name, whatever the ASCII letter case.
 * Finds go through hash indexes that are built on demand: a change in the observed lists only sets
 * a stale flag, and the next find rebuilds both indexes. A refresh reads the tables, splits them
 * into user and system lists, reads the views, and raises the collected errors at the end.
 */
#include "Vmx.DbCommon.BaseMetadata.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLIdentifiers.h"

namespace vmx {

using enum TVmxCollectionNotification;

// An empty schema counts as main, so an empty schema with Orders and MAIN with orders both give
// main, NUL, orders. Every key of the indexes has this form.
QString MetadataRawNameKey(const QString &schema, const QString &name)
{
    // A NUL cannot occur in a name SQLite stores, so the pair cannot collide with another.
    return LowerCaseAscii(schema.isEmpty() ? QStringLiteral("main") : schema) + QChar(0) + LowerCaseAscii(name);
}

namespace {

// A name without dots or quotes is a plain name of the main schema: the common case, asked
// for every object of every refresh, skips splitting and unquoting.
bool isPlainName(const QString &name)
{
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u'.' || u == u'"' || u == u'[' || u == u'`' || u == u'\'')
            return false;
    }
    return true;
}

} // namespace

QString MetadataSchemaOf(const QString &name)
{
    if (isPlainName(name))
        return QStringLiteral("main");
    QString schema, object;
    SplitObjectName(name, schema, object);
    // The split unquotes each part once; a second unquote would make the table [z] the table z.
    return schema.isEmpty() ? QStringLiteral("main") : schema;
}

// Both paths end in MetadataRawNameKey, so a plain name and the same name qualified with main
// share one key.
QString MetadataNameKey(const QString &name)
{
    if (isPlainName(name))
        return MetadataRawNameKey(QString(), name);
    QString schema, object;
    SplitObjectName(name, schema, object);
    return MetadataRawNameKey(schema, object);
}

TBaseMetadata::TBaseMetadata(QObject *parent) : QObject(parent)
{
    ObserveObjectList(m_tables);
    ObserveObjectList(m_views);
}

TBaseMetadata::~TBaseMetadata()
{
    // Observers go before the lists are destroyed, so that their teardown cannot call
    // objectsChanged on an object already half gone.
    StopObservingObjectList(m_tables);
    StopObservingObjectList(m_views);
    // The lists that do not own their objects go first, so that none ever holds a freed object.
    m_userTables.Clear();
    m_systemTables.Clear();
}

void TBaseMetadata::ObserveObjectList(TVmxObjectListBase &list)
{
    list.AddObserver(TVmxCollectionNotifyEvent(this, &TBaseMetadata::objectsChanged));
}

void TBaseMetadata::StopObservingObjectList(TVmxObjectListBase &list)
{
    // The event is built anew from the same object and method as in ObserveObjectList; the two
    // must stay alike for the observer to be found.
    list.RemoveObserver(TVmxCollectionNotifyEvent(this, &TBaseMetadata::objectsChanged));
}

// Keeps the owner of listed objects in step with their membership and marks the indexes stale. It
// never rebuilds them itself, so a run of changes costs one rebuild at the next find.
void TBaseMetadata::objectsChanged(QObject *, QObject *item, TVmxCollectionNotification action)
{
    switch (action) {
    case vnAdded:
        if (auto *object = qobject_cast<TCloneableItem *>(item))
            object->SetOwner(this);
        m_lookupsStale = true;
        break;
    case vnRemoved:
    case vnExtracted:
        if (auto *object = qobject_cast<TCloneableItem *>(item))
            object->SetOwner(nullptr);
        m_lookupsStale = true;
        break;
    case vnModified:
        if (!m_lookupsStale && item) {
            const auto *object = qobject_cast<const TMetadataBaseItem *>(item);
            // Only a name that differs from the one noted at the last rebuild makes the indexes
            // stale; other edits leave the keys valid. An object that was not indexed is ignored
            // here.
            const auto known = m_indexedNames.constFind(item);
            if (object && known != m_indexedNames.constEnd() && *known != object->Name())
                m_lookupsStale = true;
        }
        break;
    case vnEndUpdate:
        // Changes inside an update are not announced one by one.
        m_lookupsStale = true;
        break;
    default:
        break;
    }
}

void TBaseMetadata::InvalidateLookups() const
{
    m_lookupsStale = true;
}

void TBaseMetadata::rebuildLookups() const
{
    m_tableIndex.clear();
    m_viewIndex.clear();
    m_indexedNames.clear();
    m_tableIndex.reserve(m_tables.Count());
    m_indexedNames.reserve(m_tables.Count() + m_views.Count());
    // QHash::insert replaces: walking backwards leaves the first object in list order.
    for (int i = m_tables.Count() - 1; i >= 0; --i) {
        TBaseTableInfo *table = m_tables.Items(i);
        m_tableIndex.insert(MetadataNameKey(table->TableName()), table);
        // Noted for the vnModified case, which compares it with the name at that time.
        m_indexedNames.insert(table, table->Name());
    }
    for (int i = m_views.Count() - 1; i >= 0; --i) {
        TBaseViewInfo *view = m_views.Items(i);
        m_viewIndex.insert(MetadataNameKey(view->ViewName()), view);
        m_indexedNames.insert(view, view->Name());
    }
    // Cleared last: if the build throws, the indexes stay stale and the next find starts over.
    m_lookupsStale = false;
}

// The key must come from MetadataNameKey or MetadataRawNameKey; any other spelling misses. The
// result is null when there is no such table.
TBaseTableInfo *TBaseMetadata::FindTableByKey(const QString &key) const
{
    if (m_lookupsStale)
        rebuildLookups();
    return m_tableIndex.value(key);
}

TBaseViewInfo *TBaseMetadata::FindViewByKey(const QString &key) const
{
    if (m_lookupsStale)
        rebuildLookups();
    return m_viewIndex.value(key);
}

bool TBaseMetadata::FindTable(const QString &tableName, TBaseTableInfo *&tableInfo) const
{
    tableInfo = FindTable(tableName);
    return tableInfo != nullptr;
}

bool TBaseMetadata::FindView(const QString &viewName, TBaseViewInfo *&viewInfo) const
{
    viewInfo = FindView(viewName);
    return viewInfo != nullptr;
}

TBaseTableInfo *TBaseMetadata::FindTable(const QString &tableName) const
{
    return FindTableByKey(MetadataNameKey(tableName));
}

TBaseViewInfo *TBaseMetadata::FindView(const QString &viewName) const
{
    return FindViewByKey(MetadataNameKey(viewName));
}

// A table wins over a view of the same name. On a miss obj keeps its old value, unlike the out
// parameters of FindTable and FindView, which become null.
bool TBaseMetadata::FindObject(const QString &objectName, QObject *&obj) const
{
    if (TBaseTableInfo *table = FindTable(objectName)) {
        obj = table;
        return true;
    }
    if (TBaseViewInfo *view = FindView(objectName)) {
        obj = view;
        return true;
    }
    return false;
}

int TBaseMetadata::IndexCount() const
{
    int count = 0;
    for (int i = 0; i < m_tables.Count(); ++i)
        count += m_tables.Items(i)->Indexes().Count();
    return count;
}

int TBaseMetadata::TriggerCount() const
{
    int count = 0;
    for (int i = 0; i < m_tables.Count(); ++i)
        count += m_tables.Items(i)->Triggers().Count();
    return count;
}

void TBaseMetadata::RemoveTable(TBaseTableInfo *tableInfo)
{
    // The lists that only refer to the table let go first, since removal from m_tables may free
    // it.
    m_userTables.Remove(tableInfo);
    m_systemTables.Remove(tableInfo);
    m_tables.Remove(tableInfo);
}

void TBaseMetadata::Clear()
{
    m_userTables.Clear();
    m_systemTables.Clear();
    m_tables.Clear();
    m_views.Clear();
    // Clear also resets the options, so a caller who wants other settings must make them after it.
    m_ignoreRefreshErrors = true;
    m_includeSystemTables = false;
}

void TBaseMetadata::Refresh()
{
    RefreshSchema();
}

// Rebuilds both lists from m_tables, keeping its order. They hold the same pointers as m_tables,
// so this has to run again whenever the tables are read anew.
void TBaseMetadata::SplitTableLists()
{
    m_userTables.BeginUpdate();
    m_systemTables.BeginUpdate();
    m_userTables.Clear();
    m_systemTables.Clear();
    for (int i = 0; i < m_tables.Count(); ++i) {
        TBaseTableInfo *table = m_tables.Items(i);
        if (IsSystemTable(table->TableName()))
            m_systemTables.Add(table);
        else
            m_userTables.Add(table);
    }
    m_systemTables.EndUpdate();
    m_userTables.EndUpdate();
}

std::unique_ptr<TBaseFieldInfo> TBaseMetadata::CreateFieldInfo()
{
    return std::make_unique<TBaseFieldInfo>();
}

void TBaseMetadata::RefreshObjects(QStringList &errors)
{
    RefreshTables(errors);
    SplitTableLists();
    RefreshViews(errors);
}

// Call it only from within a catch block, as it works on the exception in flight. The message is
// stored first, so it is kept even if the handler throws.
void TBaseMetadata::CollectRefreshError(QStringList &errors) const
{
    errors << DescribeCurrentException().message;
    if (!m_ignoreRefreshErrors)
        HandleCurrentException();
}

void TBaseMetadata::RefreshSchema()
{
    QStringList errors;
    RefreshObjects(errors);
    RaiseRefreshErrors(errors);
}

// Collected errors raise here whether or not m_ignoreRefreshErrors is set; that flag only decides
// about handling each one at once. Every entry adds a line break, so even one empty message makes
// the text non-empty and throws, while an empty list does not.
void TBaseMetadata::RaiseRefreshErrors(const QStringList &errors)
{
    QString text;
    for (const QString &line : errors)
        text += line + QStringLiteral("\r\n");
    if (!text.isEmpty())
        throw Exception(QStringLiteral("The following errors were encountered while refreshing schema: \r\n\r\n") + text);
}

} // namespace vmx
