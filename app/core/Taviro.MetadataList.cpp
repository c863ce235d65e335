/*
 * Holds the open SQLite databases, each as a schema component in the list with its connection in
 * m_databases, and tracks what the user has selected in them. OpenDatabase reuses or builds such a
 * pair, while closing removes the component before its connection is freed. The selection has
 * three linked levels, item, object and database, and setting one brings the others into line.
 * Around a schema refresh the selected object is remembered by name and looked up again
 * afterwards. The list also serves as the layout cache, reached through a service factory that
 * initialize registers and finalize withdraws.
 */
#include "Taviro.MetadataList.h"

#include "Taviro.Settings.h"
#include "Taviro.SettingsService.h"
#include "Vmx.AsciiCase.h"
#include "Vmx.Binding.Actions.h"
#include "Vmx.DLTypeMappings.h"
#include "Vmx.DbCommon.TypeMappingExt.h"
#include "Vmx.DestroyObservers.h"
#include "Vmx.Json.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.Editor.Apply.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace taviro {

using namespace vmx;
using enum TVmxCollectionNotification;

namespace {

TMetadataList *g_liveList = nullptr;
// Registration takes over the factory, so only its address is kept here, for finalize to
// unregister it.
const TServiceFactory *g_layoutFactory = nullptr;

// Serves the live list, and nothing while there is none.
class TLayoutCacheServiceFactory : public TServiceFactory
{
public:
    bool ClassImplements(const Guid &iid) const override { return iid == ILayoutCache::IID; }
    std::shared_ptr<void> CreateService(const Guid &iid) const override
    {
        // The cast to ILayoutCache must come before the pointer turns into void, since the base
        // part may lie at another address than the list. The reference does not keep the list
        // alive, so it must not be used after the list is gone.
        if (!g_liveList || iid != ILayoutCache::IID)
            return nullptr;
        // The main view model owns the list; the reference handed out never frees it.
        return std::shared_ptr<void>(static_cast<ILayoutCache *>(g_liveList), [](void *) {});
    }
};

// Pairs of event name and handler method name. The handlers are found by these strings, so
// renaming a Metadata... method means changing its entry too.
const TActionBinding::TEventHandlerName kMetadataBindings[] = {
    {"AfterRefresh", "MetadataAfterRefresh"},
    {"BeforeRefresh", "MetadataBeforeRefresh"},
    {"OnRenameAlias", "MetadataRenameAlias"},
};

// The same table serves binding and unbinding, so what was bound on opening is what gets released
// when the database leaves the list.
void bindMetadata(TDLSQLiteMetadata *metadata, QObject *list, bool bind)
{
    if (TActionBinding *binding = ActionBinding())
        binding->BindAll(metadata, list, kMetadataBindings, bind);
}

bool isSchemaObject(const QObject *obj)
{
    return qobject_cast<const TSQLiteTableInfo *>(obj) || qobject_cast<const TSQLiteViewInfo *>(obj)
           || qobject_cast<const TSQLiteVirtualTableInfo *>(obj);
}

// MetadataAfterRefresh uses this to handle a database without tables and views even when it
// reports no modification.
bool holdsAnyObject(const TDLSQLiteMetadata &metadata)
{
    return metadata.Tables().Count() > 0 || metadata.VirtualTables().Count() > 0 || metadata.Views().Count() > 0;
}

} // namespace

namespace {

bool isPathName(const QString &fileName)
{
    return !fileName.isEmpty() && !SameTextAscii(fileName, QLatin1String(":memory:"));
}

bool isMemoryName(const QString &fileName)
{
    return SameTextAscii(fileName, QLatin1String(":memory:"));
}

// A relative name would change its meaning with the working folder; the library takes only
// the lower-case in-memory name, any other case would be a file of that name.
QString absoluteDatabaseName(const QString &fileName)
{
    if (isMemoryName(fileName))
        return QStringLiteral(":memory:");
    // With /home/u as working folder, "data/../a.db" becomes "/home/u/a.db". An empty name is
    // passed on unchanged.
    return isPathName(fileName) ? QDir::cleanPath(QFileInfo(fileName).absoluteFilePath()) : fileName;
}

} // namespace

// Gives one spelling per file, so that a link and its target compare equal. canonicalFilePath is
// empty for a file that does not exist, and then the cleaned absolute name stands in.
QString DatabaseIdentity(const QString &fileName)
{
    if (!isPathName(fileName))
        return fileName;
    const QString canonical = QFileInfo(fileName).canonicalFilePath();
    return canonical.isEmpty() ? absoluteDatabaseName(fileName) : canonical;
}

TMetadataList::TMetadataList(QObject *parent) : TVmxObjectList(true, parent)
{
    g_liveList = this;
    AddDestroyObserver(TDestroyNotifyEvent(this, &TMetadataList::objectDestroyed));
    try {
        m_settings = &GetSettings();
        m_settings->AddObserver(TPropertyChangedEvent(this, &TMetadataList::settingsChanged));
    } catch (const Exception &) {
        // Without a settings object (a tool that opens databases alone) the defaults serve.
        m_settings = nullptr;
    }
}

// The order matters. The destroy observer goes first, so that freeing the components no longer
// calls into this object, and m_destroying silences property notifications. The components then
// let go of their connections, because m_databases is freed here while the components live on
// until the inherited destructor runs.
TMetadataList::~TMetadataList()
{
    RemoveDestroyObserver(TDestroyNotifyEvent(this, &TMetadataList::objectDestroyed));
    if (g_liveList == this)
        g_liveList = nullptr;
    if (m_settings)
        m_settings->RemoveObserver(TPropertyChangedEvent(this, &TMetadataList::settingsChanged));
    m_layouts.clear();
    m_destroying = true;
    for (int i = 0; i < Count(); ++i)
        Items(i)->SetDatabase(nullptr);
    m_databases.clear();
    // The inherited destruction frees the schema components.
}

TMetadataList *TMetadataList::Instance()
{
    return g_liveList;
}

// ---- opening and closing ---------------------------------------------------------------------

void TMetadataList::OpenDatabase(const QString &FileName, const QString &Alias, bool OpenReadOnly,
                                 const QByteArray &EncryptionKey)
{
    // A file that is already open is only selected: the alias, the read-only flag and the key of
    // this call are then ignored. An in-memory name finds no entry, so it gets a new database each
    // time.
    TDLSQLiteMetadata *metadata = GetMetadata(FileName);
    if (!metadata) {
        auto db = std::make_unique<TDLSQLiteDatabaseExt>(SQLite3Drivers().SQLite3Driver());
        TDLSQLiteDatabaseExt *connection = db.get();
        connection->SetFileName(absoluteDatabaseName(FileName));
        connection->SetAliasName(Alias);
        connection->SetEncryptionKeys(QStringLiteral("main"), EncryptionKey);
        if (m_settings)
            connection->AutoInstallGenericCollations = GetBaseSettings()->GetAutoInstallGenericCollations();
        auto owned = std::make_unique<TDLSQLiteMetadata>();
        metadata = owned.get();
        // The tree lists tables by name: a table's text is parsed when someone looks at it.
        metadata->SetReadTablesOnDemand(true);
        // Bound before the connection is attached and opened, so that refresh events raised by
        // those steps already reach the handlers.
        bindMetadata(metadata, this, true);
        copyTypeMappings(*connection);
        metadata->SetDatabase(connection);
        // The database must be set by now: on vnAdded, NotifyObservers hooks the connection's
        // after-execute event only if the component has a connection.
        Add(owned.release());
        m_databases.push_back(std::move(db));
        try {
            connection->SetOpenReadOnly(OpenReadOnly);
            connection->Open();
            AlphaSort();
            NotifyObservers(nullptr, vnListModified);
        } catch (const ESQLiteException &e) {
            // After a fatal error the pair is taken back, component first, since it still points
            // to the connection. After another error the entry stays in the list. Either way the
            // caller gets the exception and the selection is not moved to the new database.
            if (e.IsFatal()) {
                Remove(metadata);
                removeDatabase(connection);
            }
            throw;
        }
    }
    SetCurrentMetadata(metadata);
}

// Erasing the entry frees the connection, so its component must have left the list before. A
// pointer that is not found is ignored.
void TMetadataList::removeDatabase(TDLSQLiteDatabaseExt *db)
{
    auto it = std::find_if(m_databases.begin(), m_databases.end(), [db](const auto &p) { return p.get() == db; });
    if (it != m_databases.end())
        m_databases.erase(it);
}

void TMetadataList::CloseCurrentDatabase()
{
    // The index is negative when no database is current, and nothing is closed then.
    const int index = IndexOf(m_currentMetadata.data());
    if (index < 0)
        return;
    // Both pointers are fetched first because the change of selection below moves
    // m_currentMetadata. With A, B and C open, closing B selects A, closing A selects B, and
    // closing the last one left selects nothing.
    TDLSQLiteMetadata *metadata = Items(index);
    TDLSQLiteDatabaseExt *db = metadata->Database();
    // The tabs leave the database while it is still open: a pending edit of its rows is
    // posted rather than dropped with the connection. A post that fails leaves it open.
    SetCurrentItem(index > 0 ? Items(index - 1) : Count() > 1 ? Items(1) : nullptr);
    // NotifyObservers still reaches the connection to clear its event hook while the component is
    // being removed, so the connection is freed only afterwards.
    Remove(metadata);
    removeDatabase(db);
}

// Same order as for a single database: selection, components, then connections.
void TMetadataList::CloseAllDatabases()
{
    SetCurrentItem(nullptr);
    Clear();
    m_databases.clear();
}

// ---- lookups ---------------------------------------------------------------------------------

TDLSQLiteMetadata *TMetadataList::GetMetadata(const QString &FileName) const
{
    // Each in-memory database is one of its own: the name finds none of them.
    if (isMemoryName(FileName))
        return nullptr;
    // Identities are compared rather than names, so a relative path or a symbolic link to an open
    // file finds the existing entry.
    const QString identity = DatabaseIdentity(FileName);
    for (int i = 0; i < Count(); ++i) {
        const TDLSQLiteDatabaseExt *db = Items(i)->Database();
        if (db && DatabaseIdentity(db->FileName()) == identity)
            return Items(i);
    }
    return nullptr;
}

TDLSQLiteMetadata *TMetadataList::FindAliasByFileName(const QString &FileName) const
{
    return GetMetadata(FileName);
}

// Only the case of ASCII letters is ignored. If two databases share an alias, the first in list
// order is returned.
TDLSQLiteMetadata *TMetadataList::FindAlias(const QString &Alias) const
{
    for (int i = 0; i < Count(); ++i)
        if (SameTextAscii(Items(i)->AliasName(), Alias))
            return Items(i);
    return nullptr;
}

TDLSQLiteDatabaseExt *TMetadataList::Database(const TDLSQLiteMetadata *Metadata) const
{
    return Metadata ? Metadata->Database() : nullptr;
}

void TMetadataList::AlphaSort()
{
    // Without settings, or with sorting switched off, the list keeps its order and nothing is
    // announced. Callers that changed the list therefore send vnListModified themselves.
    if (!m_settings || !GetBaseSettings()->GetSortDatabases())
        return;
    std::vector<QObject *> items;
    items.reserve(size_t(Count()));
    for (int i = 0; i < Count(); ++i)
        items.push_back(Item(i));
    // The stable sort keeps aliases that differ only in ASCII case, such as "Main" and "main", in
    // their previous order.
    std::stable_sort(items.begin(), items.end(), [](const QObject *a, const QObject *b) {
        return CompareTextAscii(static_cast<const TDLSQLiteMetadata *>(a)->AliasName(),
                                static_cast<const TDLSQLiteMetadata *>(b)->AliasName())
               < 0;
    });
    // Reordered in place: the entries are neither freed nor announced as removed.
    SetOwnsObjects(false);
    for (int i = 0; i < Count(); ++i)
        SetItem(i, items[size_t(i)]);
    // Ownership must be restored before a component is removed again, or it would no longer be
    // freed.
    SetOwnsObjects(true);
    NotifyObservers(nullptr, vnListModified);
}

void TMetadataList::GetCurrentItemName(QString &AliasName, QString &ItemName) const
{
    AliasName.clear();
    ItemName.clear();
    auto *item = qobject_cast<const TMetadataBaseItem *>(m_currentObject.data());
    if (m_currentMetadata && item) {
        AliasName = m_currentMetadata->AliasName();
        ItemName = item->Name();
    }
}

// An unknown alias or object name leaves the selection as it is.
void TMetadataList::SelectItem(const QString &AliasName, const QString &ItemName)
{
    TDLSQLiteMetadata *metadata = FindAlias(AliasName);
    QObject *obj = nullptr;
    if (metadata && metadata->FindObject(ItemName, obj) && obj)
        SetCurrentItem(obj);
}

// An alias without a stored layout yields an empty string. NotifyObservers drops the entry when
// its database leaves the list.
QString TMetadataList::GetLayout(const QString &Alias)
{
    return m_layouts.value(Alias);
}

void TMetadataList::SetLayout(const QString &Alias, const QString &Value)
{
    m_layouts.insert(Alias, Value);
}

// ---- selection -------------------------------------------------------------------------------

QObject *TMetadataList::GetItemObject(QObject *item) const
{
    // Null and schema objects are their own answer, which ends the climb through the owners below.
    // A schema component is neither an object nor a list, so it ends with null.
    if (!item || isSchemaObject(item))
        return item;
    if (auto *cloneable = qobject_cast<TCloneableItem *>(item))
        return GetItemObject(cloneable->Owner());
    // A group list: the database or the table or view it lists the parts of. Every entry is
    // searched and the last match wins.
    QObject *found = nullptr;
    // Lists are recognised by address, not by content.
    auto isList = [item](TVmxObjectListBase &list) { return &list == item; };
    for (int i = 0; i < Count(); ++i) {
        TDLSQLiteMetadata *metadata = Items(i);
        if (isList(metadata->Tables()) || isList(metadata->UserTables()) || isList(metadata->Views())
            || isList(metadata->VirtualTables()) || isList(metadata->SystemTables())
            || isList(metadata->ShadowTables()))
            found = metadata;
        for (int t = 0; t < metadata->Tables().Count(); ++t) {
            // Asked without reading every table of the database.
            if (metadata->Tables().Items(t)->HoldsList(item))
                found = metadata->Tables().Items(t);
        }
        for (int v = 0; v < metadata->Views().Count(); ++v) {
            auto *view = qobject_cast<TSQLiteViewInfo *>(metadata->Views().Items(v));
            if (view && (isList(view->Fields()) || isList(view->Triggers())))
                found = view;
        }
        // Attached databases have no entry of their own, so their lists lead to the component they
        // are attached to.
        for (int s = 0; s < metadata->AttachedDatabases().Count(); ++s) {
            TAttachedDatabase *schema = metadata->AttachedDatabases().Items(s);
            if (isList(schema->Tables()) || isList(schema->UserTables()) || isList(schema->Views())
                || isList(schema->VirtualTables()) || isList(schema->SystemTables())
                || isList(schema->ShadowTables()))
                found = metadata;
        }
    }
    return found;
}

TDLSQLiteMetadata *TMetadataList::GetItemMetadata(QObject *item) const
{
    if (!item)
        return nullptr;
    if (auto *cloneable = qobject_cast<TCloneableItem *>(item))
        return GetItemMetadata(cloneable->Owner());
    if (auto *metadata = qobject_cast<TDLSQLiteMetadata *>(item))
        return metadata;
    QObject *owner = GetItemObject(item);
    // An object that maps to itself would recurse forever, hence the comparison. Null ends the
    // recursion as well.
    return owner == item ? nullptr : GetItemMetadata(owner);
}

void TMetadataList::SetCurrentItem(QObject *Value)
{
    // The key is compared, not the guarded pointer. Once the selected object is destroyed the
    // guarded pointer is null, and a comparison with it would make SetCurrentItem(nullptr) return
    // without updating the rest.
    if (m_currentItemKey == Value)
        return;
    // Both are stored before the calls below, because SetCurrentMetadata reads the current item to
    // decide whether it has to select another one.
    m_currentItem = Value;
    m_currentItemKey = Value;
    // Its destruction must reach objectDestroyed.
    AddWatchedObject(Value);
    SetCurrentObject(GetItemObject(Value));
    notify(QStringLiteral("CurrentItem"));
}

// The database is updated even when the object stays the same. Going from database A to database B
// keeps the object null both times, yet the current database has to change. For that case it is
// derived from the item, as the null object leads nowhere.
void TMetadataList::SetCurrentObject(QObject *Value)
{
    const bool changed = m_currentObject != Value;
    if (changed)
        m_currentObject = Value;
    TDLSQLiteMetadata *metadata = GetItemMetadata(Value);
    SetCurrentMetadata(metadata ? metadata : GetItemMetadata(m_currentItem.data()));
    // Sent after the database has been updated, so observers of the object find the matching
    // database. Selecting an item thus announces CurrentMetadata, CurrentObject and CurrentItem in
    // that order, as far as they changed.
    if (changed)
        notify(QStringLiteral("CurrentObject"));
}

void TMetadataList::SetCurrentMetadata(TDLSQLiteMetadata *Value)
{
    if (m_currentMetadata == Value)
        return;
    // Stored before the item is checked: if the selected item belongs to another database, the
    // component itself becomes the item, and the nested call returning here finds the value
    // already set and stops.
    m_currentMetadata = Value;
    if (GetItemMetadata(m_currentItem.data()) != Value)
        SetCurrentItem(Value);
    notify(QStringLiteral("CurrentMetadata"));
}

// Clearing the selection also resets the key, so a later object created at the same address is not
// mistaken for the old one.
void TMetadataList::objectDestroyed(QObject *sender)
{
    // The guarded pointer is already empty here; the key still tells which object it was.
    if (sender && sender == m_currentItemKey)
        SetCurrentItem(nullptr);
}

void TMetadataList::notify(const QString &propertyName)
{
    if (!m_destroying)
        m_notifier.NotifyPropertyChanged(this, propertyName);
}

void TMetadataList::NotifyPropertyChanged(QObject *sender, const QString &propertyName)
{
    m_notifier.NotifyPropertyChanged(sender, propertyName);
}

void TMetadataList::AddObserver(const TPropertyChangedEvent &observer)
{
    m_notifier.AddObserver(observer);
}

void TMetadataList::RemoveObserver(const TPropertyChangedEvent &observer)
{
    m_notifier.RemoveObserver(observer);
}

// ---- refresh and events ----------------------------------------------------------------------

void TMetadataList::MetadataBeforeRefresh(QObject *)
{
    auto *item = qobject_cast<TMetadataBaseItem *>(m_currentObject.data());
    // A name already stored by EditorAfterApplyChanges takes precedence, so an object just created
    // or renamed is selected after the refresh instead of the earlier one.
    if (m_savedItemName.isEmpty() && item)
        m_savedItemName = item->Name();
    // A schema component's text would be its whole schema: only schema objects are compared.
    m_currentItemJson = qobject_cast<TCloneableItem *>(m_currentItem.data())
                            ? ObjectToJSONText(m_currentItem.data())
                            : QString();
}

void TMetadataList::MetadataAfterRefresh(QObject *Sender)
{
    auto *metadata = qobject_cast<TDLSQLiteMetadata *>(Sender);
    // A refresh that changed nothing in a filled database skips the selection work, but
    // FAfterRefresh is still invoked.
    if (metadata && (metadata->Modified() || !holdsAnyObject(*metadata))) {
        NotifyObservers(metadata, vnModified);
        // A database refreshed in the background (another program wrote to it) must not take
        // the selection away from the database the user works in.
        if (!m_currentMetadata || m_currentMetadata == metadata) {
            QObject *target = nullptr;
            // If the remembered object is gone, or none was remembered, the database itself is
            // selected.
            if (m_savedItemName.isEmpty() || !metadata->FindObject(m_savedItemName, target) || !target)
                target = metadata;
            // Selecting the same pointer again would return at once and tell nobody. If its
            // content differs from the text taken before the refresh, the selection is cleared
            // first, so that observers see a change.
            if (target == m_currentItem.data()) {
                const bool changed = qobject_cast<TCloneableItem *>(target)
                                         ? ObjectToJSONText(target) != m_currentItemJson
                                         : metadata->Modified();
                if (changed)
                    SetCurrentItem(nullptr);
            }
            SetCurrentItem(target);
        }
    }
    FAfterRefresh.Invoke(Sender);
    // Emptied so that the next refresh remembers the object selected at that time.
    m_savedItemName.clear();
}

void TMetadataList::MetadataRenameAlias(QObject *)
{
    AlphaSort();
    NotifyObservers(nullptr, vnListModified);
}

// Opens the update that EditorAfterApplyChanges closes; both act on the current database and do
// nothing without one.
void TMetadataList::EditorBeforeApplyChanges(QObject *, QObject *, QObject *)
{
    if (m_currentMetadata)
        m_currentMetadata->BeginUpdate();
}

void TMetadataList::EditorAfterApplyChanges(QObject *, QObject *, QObject *Target)
{
    if (auto *target = qobject_cast<TMetadataBaseItem *>(Target)) {
        QString schema, name;
        SplitObjectName(target->Name(), schema, name);
        auto *table = qobject_cast<TBaseTableInfo *>(target);
        auto *view = qobject_cast<TBaseViewInfo *>(target);
        // The temporary flag overrides the schema split from the name: a temporary table "t" is
        // remembered with schema "temp", so that it is not confused with a "t" in another schema.
        if ((table && table->IsTemporary()) || (view && view->IsTemporary()))
            schema = QStringLiteral("temp");
        m_savedItemName = QuoteNamesIfNeeded(schema, name);
    } else {
        m_savedItemName.clear();
    }
    // The update ends only after the name is stored, so a refresh set off by it already finds the
    // name to select.
    if (m_currentMetadata)
        vmx::EndUpdateAfterApply(*m_currentMetadata);
}

void TMetadataList::DatabaseAfterExecute(QObject *Sender, const QString &SQL)
{
    FAfterExecute.Invoke(Sender, SQL);
}

void TMetadataList::DatabaseChange(QObject *Sender)
{
    FOnChange.Invoke(Sender);
}

void TMetadataList::NotifyObservers(QObject *item, TVmxCollectionNotification action)
{
    auto *metadata = qobject_cast<TDLSQLiteMetadata *>(item);
    const bool leaving = action == vnRemoved || action == vnExtracted;
    // Dropped so that a database opened later under the same alias does not inherit this layout.
    if (leaving && metadata)
        m_layouts.remove(metadata->AliasName());
    TVmxObjectList::NotifyObservers(item, action);
    // List-wide messages such as vnListModified come with a null item and need no hooks.
    if (!metadata)
        return;
    TDLSQLiteDatabaseExt *db = metadata->Database();
    if (action == vnAdded) {
        if (db)
            db->FAfterExecuteEvent = TSQLEvent(this, "DatabaseAfterExecute");
        metadata->FOnChange = TNotifyEvent(this, "DatabaseChange");
    } else if (leaving) {
        // An extracted component lives on outside the list, so its hooks into the list must go
        // too. The connection can be null, as in the destructor, which detaches it beforehand.
        if (db)
            db->FAfterExecuteEvent = TSQLEvent();
        metadata->FOnChange = TNotifyEvent();
        bindMetadata(metadata, this, false);
    }
}

void TMetadataList::copyTypeMappings(TDLSQLiteDatabaseExt &db) const
{
    if (!m_settings)
        return;
    TDLTypeMappings mappings;
    GetBaseSettings()->GetTypeMappings()->AssignTo(mappings);
    db.SetTypeMappings(mappings);
}

// Of the settings used here, only the type mappings are passed on to open databases; the collation
// setting is read once, when a connection is created.
void TMetadataList::settingsChanged(QObject *, const QString &propertyName)
{
    if (propertyName != u"TypeMappings")
        return;
    for (const auto &db : m_databases)
        copyTypeMappings(*db);
}

namespace metadata_list {

void initialize()
{
    auto factory = std::make_unique<TLayoutCacheServiceFactory>();
    // The address is taken before the move, which leaves the local pointer empty.
    g_layoutFactory = factory.get();
    RegisterServiceFactory(std::move(factory));
}

void finalize()
{
    UnregisterServiceFactory(g_layoutFactory);
    g_layoutFactory = nullptr;
}

} // namespace metadata_list

} // namespace taviro
