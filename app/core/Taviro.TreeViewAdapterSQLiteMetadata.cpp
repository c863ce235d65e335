/*
 * Answers a tree view's questions about the open SQLite databases: how many children a node has,
 * which child sits at an index, and what text and icon it gets. The nodes are the schema model's
 * own objects, and a model list doubles as the group node for what it holds, so no parallel tree
 * is built. The display flags decide the shape, and counting and fetching must read them alike or
 * an index would land on the wrong child. ItemKind is the step on which texts, names and icons
 * rest; it tells objects by class and most groups by where their list was found. Row counts arrive
 * through a callback, are cached by alias and name, and are dropped when a list change leaves them
 * without an object.
 */
#include "Taviro.TreeViewAdapterSQLiteMetadata.h"

#include "Taviro.MetadataList.h"
#include "Vmx.Assert.h"
#include "Vmx.Localizer.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"

#include <QSet>

namespace taviro {

using namespace vmx;
using enum TVmxCollectionNotification;
using TItemKind = TTreeViewAdapterSQLiteMetadata::TItemKind;

namespace {

// Gives the interface shared by a whole connection and one attached schema, so the grouping code
// treats both alike. Any other object, or null, gives null, which group() uses to go on to tables
// and views.
ISQLiteDB *schemaOf(QObject *item)
{
    if (auto *metadata = qobject_cast<TDLSQLiteMetadata *>(item))
        return metadata;
    if (auto *schema = qobject_cast<TAttachedDatabase *>(item))
        return schema;
    return nullptr;
}

// Only group kinds have a caption here; any other kind gives an empty string. The text is
// localized on each call, so no translated caption is kept.
QString groupCaption(TItemKind kind)
{
    switch (kind) {
    case TItemKind::TableGroup:
        return Localize(QStringLiteral("Tables"));
    case TItemKind::VirtualTableGroup:
        return Localize(QStringLiteral("Virtual Tables"));
    case TItemKind::ViewGroup:
        return Localize(QStringLiteral("Views"));
    case TItemKind::SystemTableGroup:
        return Localize(QStringLiteral("System Tables"));
    case TItemKind::ShadowTableGroup:
        return Localize(QStringLiteral("Shadow Tables"));
    case TItemKind::ColumnGroup:
        return Localize(QStringLiteral("Columns"));
    case TItemKind::IndexGroup:
        return Localize(QStringLiteral("Indexes"));
    case TItemKind::TriggerGroup:
        return Localize(QStringLiteral("Triggers"));
    default:
        return QString();
    }
}

// A stored name shown as users wrote it: each part without its quotes.
QString unquotedName(const QString &name)
{
    QString schema, object;
    // A name without a schema part leaves schema empty, and the object is then shown alone rather
    // than with a leading dot.
    SplitObjectName(name, schema, object);
    return schema.isEmpty() ? object : schema + QLatin1Char('.') + object;
}

// Passing this test only makes an object eligible: objectText still needs a connection as its
// owner and a cached count before it shows a number.
bool isCountedObject(TItemKind kind)
{
    return kind == TItemKind::Table || kind == TItemKind::View || kind == TItemKind::VirtualTable;
}

} // namespace

TTreeViewAdapterSQLiteMetadata::TTreeViewAdapterSQLiteMetadata(QObject *parent)
    : TTreeViewAdapterSQLiteMetadata(nullptr, nullptr, parent)
{
}

TTreeViewAdapterSQLiteMetadata::TTreeViewAdapterSQLiteMetadata(std::unique_ptr<IRepeatScheduler> Scheduler,
                                                               TMonotonicClock Clock, QObject *parent)
    : TTreeViewAdapter(parent),
      m_recordCounter(std::make_unique<TRecordCounter>(std::move(Scheduler), std::move(Clock)))
{
    // The lambda holds a bare pointer to this adapter. That holds up because the adapter owns the
    // counter and destroys it in its destructor.
    m_recordCounter->OnRecordCount = [this](QObject *sender, const QString &alias, qint64 count,
                                            const QString &name) { recordCount(sender, alias, count, name); };
}

TTreeViewAdapterSQLiteMetadata::~TTreeViewAdapterSQLiteMetadata()
{
    // Takes the observer off the list, which may outlive the adapter. It must come before the
    // counter is reset, since SetMetadataList also hands the null list to the counter.
    SetMetadataList(nullptr);
    m_recordCounter.reset();
}

// ---- properties ------------------------------------------------------------------------------

void TTreeViewAdapterSQLiteMetadata::SetMetadataList(TMetadataList *value)
{
    // The observer is a value built from object and method, so the same one serves to unregister
    // from the old list and register with the new. Setting the current list again removes and
    // re-adds it, leaving one registration.
    const TVmxCollectionNotifyEvent observer(this, &TTreeViewAdapterSQLiteMetadata::listChanged);
    if (m_metadataList)
        m_metadataList->RemoveObserver(observer);
    // Compared before the assignment, which would otherwise hide the difference. An unchanged list
    // still has its observer and counter renewed, but no property change is announced.
    const bool changed = m_metadataList != value;
    m_metadataList = value;
    m_recordCounter->SetMetadataList(value);
    if (value)
        value->AddObserver(observer);
    if (changed)
        NotifyPropertyChanged(QStringLiteral("MetadataList"));
}

QObject *TTreeViewAdapterSQLiteMetadata::GetRoot() const
{
    // The list is held by a QPointer, so once it is destroyed this gives null and the tree counts
    // as empty.
    return m_metadataList.data();
}

void TTreeViewAdapterSQLiteMetadata::SetRoot(QObject *value)
{
    auto *list = qobject_cast<TMetadataList *>(value);
    // The cast gives null both for a null root and for an object of the wrong type. Testing value
    // as well accepts the first, which clears the root, and rejects the second.
    Assert(!value || list, QStringLiteral("The root of the schema tree must be a list of open databases"));
    if (m_metadataList == list)
        return;
    m_metadataList = list;
    NotifyPropertyChanged(QStringLiteral("Root"));
}

// Stores before notifying, so that whoever reacts reads the new value. Setting the value already
// held does nothing, which spares the tree a needless notification.
void TTreeViewAdapterSQLiteMetadata::setFlag(bool &field, bool value, const char *name)
{
    if (field == value)
        return;
    field = value;
    NotifyPropertyChanged(QLatin1String(name));
}

void TTreeViewAdapterSQLiteMetadata::SetShowObjectDetails(bool value)
{
    setFlag(m_showObjectDetails, value, "ShowObjectDetails");
}

void TTreeViewAdapterSQLiteMetadata::SetGroupObjectsByType(bool value)
{
    setFlag(m_groupObjectsByType, value, "GroupObjectsByType");
}

void TTreeViewAdapterSQLiteMetadata::SetGroupObjectsByAttached(bool value)
{
    setFlag(m_groupObjectsByAttached, value, "GroupObjectsByAttached");
}

void TTreeViewAdapterSQLiteMetadata::SetShowSystemTables(bool value)
{
    setFlag(m_showSystemTables, value, "ShowSystemTables");
}

void TTreeViewAdapterSQLiteMetadata::SetShowShadowTables(bool value)
{
    setFlag(m_showShadowTables, value, "ShowShadowTables");
}

void TTreeViewAdapterSQLiteMetadata::SetShowRecordCounts(bool value)
{
    // Does not go through setFlag, because the counter, the cache and the visible texts have to
    // follow before the change is announced.
    if (m_showRecordCounts == value)
        return;
    // Stored before the texts are refreshed below: objectText reads this flag, and would go on
    // looking for counts if it were still on.
    m_showRecordCounts = value;
    // Switched before the cache is emptied, as recordCount stores what it is given without looking
    // at the flag. When counts are turned on, no text is refreshed here; each changes as its count
    // is reported.
    m_recordCounter->SetEnabled(value);
    if (!value) {
        // The counts go at once, not at the next rebuild.
        m_countCache.clear();
        forEachCountedObject([this](QObject *object, const QString &) { DoTextChange(object); });
    }
    NotifyPropertyChanged(QStringLiteral("ShowRecordCounts"));
}

// ---- shape -----------------------------------------------------------------------------------

QObject *TTreeViewAdapterSQLiteMetadata::group(QObject *owner, TItemKind kind) const
{
    // Finds the list that stands for a group of the given owner, or null where the owner has no
    // such group, as with indexes of a view. findGroupKind compares the returned address with a
    // node, so it relies on the model giving the same list object each time.
    if (ISQLiteDB *schema = schemaOf(owner)) {
        switch (kind) {
        case TItemKind::TableGroup:
            return &schema->GetUserTables();
        case TItemKind::VirtualTableGroup:
            return &schema->GetVirtualTables();
        case TItemKind::ViewGroup:
            return &schema->GetViews();
        case TItemKind::SystemTableGroup:
            return &schema->GetSystemTables();
        case TItemKind::ShadowTableGroup:
            return &schema->GetShadowTables();
        default:
            return nullptr;
        }
    }
    if (auto *table = qobject_cast<TBaseTableInfo *>(owner)) {
        switch (kind) {
        case TItemKind::ColumnGroup:
            return &table->Fields();
        case TItemKind::IndexGroup:
            return &table->Indexes();
        case TItemKind::TriggerGroup:
            return &table->Triggers();
        default:
            return nullptr;
        }
    }
    if (auto *view = qobject_cast<TSQLiteViewInfo *>(owner)) {
        switch (kind) {
        case TItemKind::ColumnGroup:
            return &view->Fields();
        case TItemKind::TriggerGroup:
            return &view->Triggers();
        default:
            return nullptr;
        }
    }
    return nullptr;
}

QObject *TTreeViewAdapterSQLiteMetadata::remember(QObject *owner, TItemKind kind) const
{
    QObject *list = group(owner, kind);
    // Keyed by the list's address. Inserting replaces an older entry, so a list created where a
    // destroyed one used to be gets its own owner and kind.
    if (list)
        m_groups.insert(list, TGroupRef{owner, kind});
    return list;
}

// Must agree with schemaItem for every combination of flags. The schema has to be a connection or
// an attached database, since the result of schemaOf is used unchecked.
int TTreeViewAdapterSQLiteMetadata::schemaItemCount(QObject *schema) const
{
    ISQLiteDB *db = schemaOf(schema);
    // Groups are counted even when empty. With system tables shown and shadow tables hidden, that
    // makes 3 + 1 + 0 = 4 children.
    if (m_groupObjectsByType)
        return 3 + (m_showSystemTables ? 1 : 0) + (m_showShadowTables ? 1 : 0);
    return db->GetUserTables().Count() + db->GetVirtualTables().Count() + db->GetViews().Count()
           + (m_showSystemTables ? db->GetSystemTables().Count() : 0)
           + (m_showShadowTables ? db->GetShadowTables().Count() : 0);
}

QObject *TTreeViewAdapterSQLiteMetadata::schemaItem(QObject *schema, int index) const
{
    if (m_groupObjectsByType) {
        // Tables, Virtual Tables and Views always; then the optional groups in their order.
        TItemKind groups[5] = {TItemKind::TableGroup, TItemKind::VirtualTableGroup, TItemKind::ViewGroup};
        // The optional groups are packed behind the first three. With system tables hidden and
        // shadow tables shown, the shadow group takes slot 3, count becomes 4, and index 3 returns
        // it. Slots from count on are never read.
        int count = 3;
        if (m_showSystemTables)
            groups[count++] = TItemKind::SystemTableGroup;
        if (m_showShadowTables)
            groups[count++] = TItemKind::ShadowTableGroup;
        return index >= 0 && index < count ? remember(schema, groups[index]) : nullptr;
    }
    ISQLiteDB *db = schemaOf(schema);
    // Without grouping, the lists are shown as one run of objects, in the same order as the
    // groups. No group node is handed out, so nothing is remembered.
    TVmxObjectListBase *runs[5] = {&db->GetUserTables(), &db->GetVirtualTables(), &db->GetViews(), nullptr, nullptr};
    int count = 3;
    if (m_showSystemTables)
        runs[count++] = &db->GetSystemTables();
    if (m_showShadowTables)
        runs[count++] = &db->GetShadowTables();
    // A negative index would pass the test against the first list's count and reach its Item call.
    if (index < 0)
        return nullptr;
    // Each list that is passed takes its length off the index. With 4 tables and 2 virtual tables,
    // index 5 fails against 4, becomes 1, and picks the second virtual table.
    for (int i = 0; i < count; ++i) {
        if (index < runs[i]->Count())
            return runs[i]->Item(index);
        index -= runs[i]->Count();
    }
    return nullptr;
}

int TTreeViewAdapterSQLiteMetadata::GetItemCount(QObject *parent) const
{
    // A null parent stands for the root. It is tested again afterwards because there may be no
    // list set.
    if (!parent)
        parent = GetRoot();
    if (!parent)
        return 0;
    if (parent == m_metadataList.data())
        return m_metadataList->Count();
    // Grouping by attached database puts a level of schemas under the connection; otherwise the
    // connection's own objects or groups come directly below it.
    if (auto *metadata = qobject_cast<TDLSQLiteMetadata *>(parent))
        return m_groupObjectsByAttached ? metadata->AttachedDatabases().Count() : schemaItemCount(metadata);
    if (qobject_cast<TAttachedDatabase *>(parent))
        return schemaItemCount(parent);
    if (auto *list = qobject_cast<TVmxObjectListBase *>(parent))
        return list->Count();
    // Counts the detail groups, not what is in them, so a table without indexes still has an index
    // group. The 3 here and the 2 for views must match the lengths of tableDetails and viewDetails
    // in GetItem.
    if (qobject_cast<TBaseTableInfo *>(parent))
        return m_showObjectDetails ? 3 : 0;
    if (qobject_cast<TSQLiteViewInfo *>(parent))
        return m_showObjectDetails ? 2 : 0;
    return 0;
}

QObject *TTreeViewAdapterSQLiteMetadata::GetItem(QObject *parent, int index) const
{
    if (!parent)
        parent = GetRoot();
    // This bound protects everything below, including the direct indexing of the detail arrays:
    // while details are hidden the count is 0, so those arrays are not reached.
    if (!parent || index < 0 || index >= GetItemCount(parent))
        return nullptr;
    if (parent == m_metadataList.data())
        return m_metadataList->Item(index);
    if (auto *metadata = qobject_cast<TDLSQLiteMetadata *>(parent))
        return m_groupObjectsByAttached ? metadata->AttachedDatabases().Item(index) : schemaItem(metadata, index);
    if (qobject_cast<TAttachedDatabase *>(parent))
        return schemaItem(parent, index);
    if (auto *list = qobject_cast<TVmxObjectListBase *>(parent))
        return list->Item(index);
    // The order of these arrays is the order of the groups under a table or view. Views have no
    // index group.
    static constexpr TItemKind tableDetails[] = {TItemKind::ColumnGroup, TItemKind::IndexGroup, TItemKind::TriggerGroup};
    static constexpr TItemKind viewDetails[] = {TItemKind::ColumnGroup, TItemKind::TriggerGroup};
    if (qobject_cast<TBaseTableInfo *>(parent))
        return remember(parent, tableDetails[index]);
    if (qobject_cast<TSQLiteViewInfo *>(parent))
        return remember(parent, viewDetails[index]);
    return nullptr;
}

// ---- texts -----------------------------------------------------------------------------------

TItemKind TTreeViewAdapterSQLiteMetadata::findGroupKind(QObject *item) const
{
    const auto known = m_groups.constFind(item);
    // An entry counts only if its owner is still alive and still gives this very list for that
    // kind. An address alone proves nothing, as it may have been reused for another list.
    if (known != m_groups.constEnd() && known->Owner && group(known->Owner, known->Kind) == item)
        return known->Kind;
    // Not handed out by GetItem (or its owner went): look for it among the open databases.
    if (!m_metadataList)
        return TItemKind::None;
    // The system table group is left out because ItemKind recognizes its list class before it
    // comes here.
    static constexpr TItemKind schemaGroups[] = {TItemKind::TableGroup, TItemKind::VirtualTableGroup,
                                                 TItemKind::ViewGroup, TItemKind::ShadowTableGroup};
    static constexpr TItemKind detailGroups[] = {TItemKind::ColumnGroup, TItemKind::IndexGroup,
                                                 TItemKind::TriggerGroup};
    // Kinds an owner does not have are harmless to try: group() gives null for them, and item is
    // not null here, so they cannot match.
    auto search = [&](QObject *owner, const auto &kinds) {
        for (TItemKind kind : kinds)
            if (group(owner, kind) == item) {
                // A hit is stored, so the next question about the same node is answered without
                // walking the databases again.
                remember(owner, kind);
                return kind;
            }
        return TItemKind::None;
    };
    // Goes from the cheapest places to the most numerous: the groups of the connection, those of
    // its attached databases, then the detail groups of each table and view. A list found nowhere
    // is of kind None and gets neither text nor icon.
    for (int i = 0; i < m_metadataList->Count(); ++i) {
        TDLSQLiteMetadata *metadata = m_metadataList->Items(i);
        if (TItemKind kind = search(metadata, schemaGroups); kind != TItemKind::None)
            return kind;
        for (int s = 0; s < metadata->AttachedDatabases().Count(); ++s)
            if (TItemKind kind = search(metadata->AttachedDatabases().Items(s), schemaGroups); kind != TItemKind::None)
                return kind;
        for (int t = 0; t < metadata->Tables().Count(); ++t)
            if (TItemKind kind = search(metadata->Tables().Items(t), detailGroups); kind != TItemKind::None)
                return kind;
        for (int v = 0; v < metadata->Views().Count(); ++v)
            if (TItemKind kind = search(metadata->Views().Items(v), detailGroups); kind != TItemKind::None)
                return kind;
    }
    return TItemKind::None;
}

// The first matching cast wins. A qobject_cast also accepts derived classes, so moving a test can
// change the kind of an object that fits more than one; specific classes must stay ahead of
// general ones.
TItemKind TTreeViewAdapterSQLiteMetadata::ItemKind(QObject *item) const
{
    if (!item)
        return TItemKind::None;
    if (qobject_cast<TDLSQLiteMetadata *>(item))
        return TItemKind::Database;
    if (qobject_cast<TAttachedDatabase *>(item))
        return TItemKind::Schema;
    if (qobject_cast<TBaseTableInfo *>(item))
        return TItemKind::Table;
    if (qobject_cast<TBaseViewInfo *>(item))
        return TItemKind::View;
    if (qobject_cast<TSQLiteVirtualTableInfo *>(item))
        return TItemKind::VirtualTable;
    if (qobject_cast<TBaseFieldInfo *>(item))
        return TItemKind::Column;
    if (qobject_cast<TBaseIndexInfo *>(item))
        return TItemKind::Index;
    if (qobject_cast<TBaseTriggerInfo *>(item))
        return TItemKind::Trigger;
    // The system tables have a list class of their own; the other lists are told by place.
    if (qobject_cast<TSystemTableInfoList *>(item))
        return TItemKind::SystemTableGroup;
    // The root list is excluded, since it is no group of any owner and searching for it would walk
    // every database in vain.
    if (qobject_cast<TVmxObjectListBase *>(item) && item != m_metadataList.data())
        return findGroupKind(item);
    return TItemKind::None;
}

QString TTreeViewAdapterSQLiteMetadata::objectText(QObject *item, TItemKind kind) const
{
    // The stored name is kept apart from the shown one because it is half of the cache key;
    // looking up the unquoted form could miss the count.
    const QString name = GetName(item);
    const QString shown = unquotedName(name);
    if (!m_showRecordCounts || !isCountedObject(kind))
        return shown;
    // The cache key needs the connection's alias. An object whose owner is not the connection
    // itself has none to offer here and is shown without a count.
    auto *metadata = qobject_cast<TDLSQLiteMetadata *>(static_cast<TCloneableItem *>(item)->Owner());
    if (!metadata)
        return shown;
    const auto cached = m_countCache.constFind({metadata->AliasName(), name});
    // No entry means that no count has been reported yet, or that it was pruned; the name then
    // stands alone rather than with a false 0.
    if (cached == m_countCache.constEnd())
        return shown;
    return QStringLiteral("%1 (%2)").arg(shown).arg(*cached);
}

QString TTreeViewAdapterSQLiteMetadata::GetText(QObject *item) const
{
    const TItemKind kind = ItemKind(item);
    switch (kind) {
    case TItemKind::Database:
        return static_cast<TDLSQLiteMetadata *>(item)->AliasName();
    case TItemKind::Schema:
        return static_cast<TAttachedDatabase *>(item)->DatabaseName();
    case TItemKind::Table:
    case TItemKind::View:
    case TItemKind::VirtualTable:
        return objectText(item, kind);
    case TItemKind::Column: {
        auto *field = static_cast<TBaseFieldInfo *>(item);
        // The stored name quoted as a name: a column [g] is not the column g.
        return QStringLiteral("%1: %2").arg(QuoteName(field->FieldName()), field->FullSQLType());
    }
    case TItemKind::Index:
    case TItemKind::Trigger:
        return QuoteIdentifier(static_cast<TMetadataBaseItem *>(item)->Name());
    case TItemKind::None:
        return QString();
    // The kinds left over are exactly the group kinds, each of which has a caption.
    default:
        return groupCaption(kind);
    }
}

// For tables, views and virtual tables this is the stored name, with its quotes and without a
// count, so it does not change when a count arrives. Handling these kinds here also keeps
// objectText, which calls this method, from coming back to itself through GetText.
QString TTreeViewAdapterSQLiteMetadata::GetName(QObject *item) const
{
    const TItemKind kind = ItemKind(item);
    switch (kind) {
    case TItemKind::Table:
    case TItemKind::View:
    case TItemKind::VirtualTable:
        return static_cast<TMetadataBaseItem *>(item)->Name();
    default:
        return GetText(item);
    }
}

QString TTreeViewAdapterSQLiteMetadata::GetIconName(QObject *item) const
{
    switch (ItemKind(item)) {
    case TItemKind::Database: {
        auto *metadata = static_cast<TDLSQLiteMetadata *>(item);
        // A connection stays open on a file that was deleted under it; the data on disk is gone all the same.
        const TDLSQLiteDatabaseExt *db = metadata->Database();
        // Without a database object there is no file to ask about, and the connection status alone
        // decides the icon.
        const bool fileGone = db && !db->Exists();
        return metadata->Status() == dsConnected && !fileGone ? QStringLiteral("pngDatabaseConnected")
                                                              : QStringLiteral("pngDatabaseAccessError");
    }
    case TItemKind::Schema:
        return QStringLiteral("pngFileAttach");
    case TItemKind::TableGroup:
    case TItemKind::SystemTableGroup:
    case TItemKind::ShadowTableGroup:
        return QStringLiteral("pngTables");
    case TItemKind::ViewGroup:
        return QStringLiteral("pngViews");
    case TItemKind::VirtualTableGroup:
        return QStringLiteral("pngVirtualTables");
    case TItemKind::Table:
        return QStringLiteral("pngTable");
    case TItemKind::View:
        return QStringLiteral("pngView");
    case TItemKind::VirtualTable:
        return QStringLiteral("pngVirtualTable");
    case TItemKind::ColumnGroup:
    case TItemKind::Column:
        return QStringLiteral("pngColumns");
    case TItemKind::IndexGroup:
    case TItemKind::Index:
        return QStringLiteral("pngIndexes");
    case TItemKind::TriggerGroup:
    case TItemKind::Trigger:
        return QStringLiteral("pngTrigger");
    case TItemKind::None:
        break;
    }
    return QString();
}

// ---- row counts ------------------------------------------------------------------------------

template <class F>
void TTreeViewAdapterSQLiteMetadata::forEachCountedObject(F &&f) const
{
    // Calls f with each table, view and virtual table of each open database, together with the
    // database's alias. Both the refresh of texts and the pruning of counts use it, so a list left
    // out here would also lose its cached counts at the next pruning.
    if (!m_metadataList)
        return;
    for (int i = 0; i < m_metadataList->Count(); ++i) {
        TDLSQLiteMetadata *metadata = m_metadataList->Items(i);
        const QString alias = metadata->AliasName();
        for (int t = 0; t < metadata->Tables().Count(); ++t)
            f(metadata->Tables().Item(t), alias);
        for (int v = 0; v < metadata->Views().Count(); ++v)
            f(metadata->Views().Item(v), alias);
        for (int v = 0; v < metadata->VirtualTables().Count(); ++v)
            f(metadata->VirtualTables().Item(v), alias);
    }
}

void TTreeViewAdapterSQLiteMetadata::recordCount(QObject *, const QString &alias, qint64 count, const QString &name)
{
    // Stored before the text change is announced, so that a text asked for in response already
    // finds the new count.
    m_countCache.insert({alias, name}, count);
    if (!m_metadataList)
        return;
    TDLSQLiteMetadata *metadata = m_metadataList->FindAlias(alias);
    QObject *object = nullptr;
    // The object may have gone, or its database been closed, between counting and reporting; then
    // there is no node to refresh. Otherwise only this one node is told to change.
    if (metadata && metadata->FindObject(name, object) && object)
        DoTextChange(object);
}

void TTreeViewAdapterSQLiteMetadata::listChanged(QObject *, QObject *item, TVmxCollectionNotification action)
{
    // Observers are told before the caches are tidied, so they may ask about nodes while old
    // entries remain. That is why findGroupKind checks an entry on use instead of relying on the
    // cleanup below.
    NotifyObservers(item, action);
    switch (action) {
    case vnRemoved:
    case vnExtracted:
    case vnModified:
    case vnListModified:
    case vnEndUpdate:
        // Each of these actions can mean that objects have gone or changed name, leaving counts
        // under keys that no longer apply.
        if (m_showRecordCounts)
            pruneCountCache();
        // Groups of objects that are gone would only wait for their addresses to be reused.
        m_groups.removeIf([](QHash<const QObject *, TGroupRef>::iterator entry) { return !entry.value().Owner; });
        break;
    case vnAdded:
    // An addition makes no cached entry stale, and the start of a batch can wait for its
    // vnEndUpdate.
    case vnBeginUpdate:
        break;
    }
}

// Collects the keys that still have an object, then removes the rest, so surviving objects keep
// their counts. If a database with tables a and b loses b, only the entry for b goes.
void TTreeViewAdapterSQLiteMetadata::pruneCountCache()
{
    QSet<std::pair<QString, QString>> valid;
    forEachCountedObject([&](QObject *object, const QString &alias) {
        // The key must be built from the same stored name that objectText looks up; a shown or
        // unquoted name here would discard counts still in use.
        valid.insert({alias, static_cast<TMetadataBaseItem *>(object)->Name()});
    });
    m_countCache.removeIf(
        [&](QHash<std::pair<QString, QString>, qint64>::iterator entry) { return !valid.contains(entry.key()); });
}

} // namespace taviro
