// The schema component of one connection: binding, refresh and change checks, references,
// schema groups and the whole schema's DDL text.
#include "Vmx.SQLite3.Metadata.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.Assert.h"
#include "Vmx.Binding.Actions.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DDLCache.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLiteParser.h"
#include "Vmx.Tokenizer.h"
#include "Vmx.UI.Tools.h"

#include <algorithm>
#include <exception>
#include <set>

namespace vmx {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// In the order they are added.
const TActionBinding::TEventHandlerName kBindings[] = {
    {"AfterConnect", "DatabaseAfterConnect"},
    {"BeforeDisconnect", "DatabaseBeforeDisconnect"},
    {"OnChange", "DatabaseChange"},
    {"OnRenameAlias", "DatabaseRenameAlias"},
};

// Whether SQL ends inside a line comment, so that a ";" written after it would be commented
// out. The tokenizer skips comments: what follows the last token is blanks and comments only.
bool endsInLineComment(const QString &sql)
{
    // The scan starts right behind the last token. FStartPos counts from 1, so the zero-based
    // index after a token is FStartPos - 1 + FSize. For "select 1 -- x" the last token "1" starts
    // at 8 with size 1, giving index 8. The loop steps over the blank there, meets "--" at index
    // 9, finds no line break and returns true. With a line break at the end the result is false.
    // Text without tokens is scanned from index 0.
    TTokenizer tokens;
    tokens.SetText(sql);
    qsizetype i = 0;
    if (const int count = tokens.TokenCount(); count > 0) {
        const TToken &last = *tokens.GetTokens(count - 1);
        i = last.FStartPos - 1 + last.FSize;
    }
    while (i < sql.size()) {
        if (sql.at(i) == QLatin1Char('-') && i + 1 < sql.size() && sql.at(i + 1) == QLatin1Char('-')) {
            const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
            if (end < 0)
                return true;
            i = end + 1;
        } else if (sql.at(i) == QLatin1Char('/') && i + 1 < sql.size() && sql.at(i + 1) == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            if (end < 0)
                return false;
            i = end + 2;
        } else {
            ++i;
        }
    }
    return false;
}

// Virtual tables are tested with their own cast because they are kept apart from the base
// component's table list. A null pointer or an object of another class fails every cast and gives
// an empty string.
QString objectSQL(const QObject *object)
{
    if (const auto *table = qobject_cast<const TBaseTableInfo *>(object))
        return table->SQL();
    if (const auto *view = qobject_cast<const TBaseViewInfo *>(object))
        return view->SQL();
    if (const auto *index = qobject_cast<const TBaseIndexInfo *>(object))
        return index->SQL();
    if (const auto *trigger = qobject_cast<const TBaseTriggerInfo *>(object))
        return trigger->SQL();
    if (const auto *table = qobject_cast<const TSQLiteVirtualTableInfo *>(object))
        return table->SQL();
    return QString();
}

// Replaces the references only when they differ, so that unchanged objects stay quiet.
void setReferences(TMetadataBaseItem &item, const QList<TCloneableItem *> &references)
{
    // The comparison goes by position, so the same objects in another order count as a change.
    // RefreshReferences therefore passes its lists in sorted order, which makes two passes over an
    // unchanged schema produce equal lists.
    TVmxObjectList<TCloneableItem> &list = item.References();
    bool same = list.Count() == references.size();
    for (int i = 0; same && i < list.Count(); ++i)
        same = list.Items(i) == references[i];
    if (same)
        return;
    list.BeginUpdate();
    list.Clear();
    for (TCloneableItem *reference : references)
        list.Add(reference);
    list.EndUpdate();
}

} // namespace

// ---- schema groups --------------------------------------------------------------------------

TAttachedDatabase::TAttachedDatabase(QObject *parent) : TCloneableItem(parent) {}

TAttachedDatabase::~TAttachedDatabase() = default;

// ---- TDLSQLiteMetadata -----------------------------------------------------------------------

TDLSQLiteMetadata::TDLSQLiteMetadata(QObject *parent)
    : TBaseMetadata(parent), m_ddlCache(std::make_unique<TDDLCache>()),
      m_progress(std::make_unique<TThrottledProgress>())
{
    // Paired with StopObservingObjectList in the destructor.
    ObserveObjectList(m_virtualTables);
}

TDLSQLiteMetadata::~TDLSQLiteMetadata()
{
    // An exception that leaves a destructor ends the program, so errors from unbinding or clearing
    // are handled here.
    try {
        SetDatabase(nullptr);
    } catch (...) {
        HandleCurrentException();
    }
    StopObservingObjectList(m_virtualTables);
    // SetDatabase returns at once when no connection is set and then clears nothing, so these
    // lists are emptied here in either case.
    m_attachedDatabases.Clear();
    m_shadowTables.Clear();
}

void TDLSQLiteMetadata::SetProgress(std::shared_ptr<IProgress> progress)
{
    // m_progress is replaced and never set to null: the constructor starts with one that has no
    // target. The other methods rely on this and call it without a check.
    m_progress = std::make_unique<TThrottledProgress>(std::move(progress));
}

TDLSQLiteDatabaseExt *TDLSQLiteMetadata::Database() const
{
    return m_database;
}

// Unbinding has to come first, because bindDatabase works on m_database and needs the old pointer.
// The objects read from the old connection are dropped before the new one is stored. Nothing is
// read here: the content comes with Refresh, for example from DatabaseAfterConnect.
void TDLSQLiteMetadata::SetDatabase(TDLSQLiteDatabaseExt *value)
{
    if (value == m_database)
        return;
    if (m_database) {
        bindDatabase(false);
        // Without this, the later destruction of the old connection would still call
        // databaseDestroyed, which would reset m_database although it points to another connection
        // by then.
        QObject::disconnect(m_databaseDestroyed);
    }
    Clear();
    m_database = value;
    if (m_database) {
        bindDatabase(true);
        m_databaseDestroyed = QObject::connect(m_database, &QObject::destroyed, this,
                                               [this](QObject *database) { databaseDestroyed(database); });
    }
}

void TDLSQLiteMetadata::bindDatabase(bool bind)
{
    TActionBinding *binding = ActionBinding();
    Assert(binding != nullptr, QStringLiteral("The action binder is not running"));
    // Attaches or detaches the four handlers of kBindings, depending on the flag. m_database must
    // not be null here, and SetDatabase checks it before both calls.
    binding->BindAll(m_database, this, kBindings, bind);
}

// QObject emits destroyed from its own destructor, when the derived parts of the connection no
// longer exist. The pointer is therefore dropped without a call through it, and before Clear, so
// that code running during Clear sees no connection.
void TDLSQLiteMetadata::databaseDestroyed(QObject *)
{
    // The bindings go with the connection.
    m_database = nullptr;
    Clear();
}

QString TDLSQLiteMetadata::AliasName() const
{
    return m_database ? m_database->AliasName() : QString();
}

int TDLSQLiteMetadata::Status() const
{
    return m_database ? m_database->Status() : dsUnavailable;
}

void TDLSQLiteMetadata::DatabaseAfterConnect(QObject *)
{
    Refresh();
}

void TDLSQLiteMetadata::DatabaseBeforeDisconnect(QObject *)
{
    Clear();
}

void TDLSQLiteMetadata::DatabaseRenameAlias(QObject *)
{
    DoRenameAlias();
}

// Notices that arrive while updates are locked are not queued. Nothing is lost, since EndUpdate
// compares the versions once when the last lock goes, and that one comparison covers whatever
// happened in between.
void TDLSQLiteMetadata::DatabaseChange(QObject *)
{
    if (m_lockCount == 0)
        checkVersions();
}

void TDLSQLiteMetadata::EndUpdate()
{
    // A call without a matching lock is ignored, so the count cannot fall below zero here. With
    // two nested locks the first EndUpdate leaves a count of 1 and checks nothing; the second
    // reaches 0 and checks.
    if (m_lockCount <= 0)
        return;
    if (--m_lockCount == 0)
        checkVersions();
}

void TDLSQLiteMetadata::checkVersions()
{
    // Before the first refresh there is nothing to compare with: the connection tells of its
    // versions while it connects, and the refresh after connecting reads everything.
    if (!m_database || !m_refreshed || !m_database->Connected())
        return;
    // Read afresh, as Refresh records them, so that both sides of the comparison are alike.
    if (m_schemaVersion != m_database->GetSchemaVersions()) {
        // Refresh records both versions, so a commit that changed schema and data is told once and
        // the data branch can be skipped. DoChange follows the refresh so that its handlers find
        // the new objects.
        Refresh();
        DoChange();
    } else if (const QString data = m_database->GetDataVersion(); m_dataVersion != data) {
        // Recorded now: the next notice of the same commit must not tell of it again.
        m_dataVersion = data;
        DoChange();
    }
}

void TDLSQLiteMetadata::DoAfterRefresh()
{
    FAfterRefresh.Invoke(this);
}

void TDLSQLiteMetadata::DoBeforeRefresh()
{
    FBeforeRefresh.Invoke(this);
}

void TDLSQLiteMetadata::DoRenameAlias()
{
    FOnRenameAlias.Invoke(this);
}

void TDLSQLiteMetadata::DoChange()
{
    FOnChange.Invoke(this);
}

// Reads the stored DDL into the cache and lets the differences the cache reports decide the rest:
// only if something was added, modified or deleted are the objects rebuilt, then the references,
// and the text marked as outdated. Once DoBeforeRefresh has returned, DoAfterRefresh runs on every
// path, failures included, so handlers can rely on the pair.
void TDLSQLiteMetadata::Refresh()
{
    TWaitCursor wait;
    m_progress->Flush(QStringLiteral("Refreshing metadata..."), 0, 0);
    DoBeforeRefresh();
    try {
        m_progress->Flush(QStringLiteral("Reading metadata..."), 0, 0);
        // From here on checkVersions has something to compare with. The flag stays set if a later
        // step fails, and Clear takes it back.
        m_refreshed = true;
        if (m_database) {
            // Read now, not the connection's copy from its last check: during AfterConnect
            // that copy is not taken yet, and its check right after would refresh again.
            // SQLite lists "temp" only once it holds an object: the list of schemas may have
            // grown since the connection read it.
            if (m_database->Connected())
                m_database->RefreshDatabaseList();
            m_schemaVersion = m_database->Connected() ? m_database->GetSchemaVersions() : QString();
            m_dataVersion = m_database->Connected() ? m_database->GetDataVersion() : QString();
            // The versions are recorded before the DDL is read. A commit that lands between the
            // two leaves an older version on record, so the next check refreshes again; in the
            // opposite order that change would go unnoticed.
            m_ddlCache->Refresh(m_database);
        } else {
            m_ddlCache->Clear();
        }
        const TDDLCache &cache = *m_ddlCache;
        // One altered table gives 0 + 1 + 0, which is enough for a rebuild. With a sum of 0 the
        // existing objects, references and text are left as they are.
        m_modified = cache.Added().size() + cache.Modified().size() + cache.Deleted().size() > 0;
        if (m_modified) {
            m_progress->Flush(QStringLiteral("Refreshing schema..."), 0, 0);
            std::exception_ptr failure;
            try {
                RefreshSchema();
            } catch (...) {
                // The error is held back until the references are renewed and the text is marked,
                // and is then thrown on to the caller.
                failure = std::current_exception();
            }
            // Even after errors of single objects: no reference may lead to a freed object,
            // and the text must not show objects that are gone.
            m_progress->Flush(QStringLiteral("Refreshing references..."), 0, 0);
            RefreshReferences();
            m_progress->Flush(QStringLiteral("Refreshing DDL..."), 0, 0);
            // The text is not built here but on the next call of DDL, so a refresh does not pay
            // for text that nobody asks for.
            m_ddlStale = true;
            if (failure)
                std::rethrow_exception(failure);
        } else {
            // Nothing is rebuilt on this path, but errors the cache met while reading still have
            // to reach the caller. On the other path RefreshObjects collects them.
            RaiseRefreshErrors(cache.Errors());
        }
    } catch (...) {
        // An error from an after-refresh handler is dealt with on the spot, so that the bare throw
        // below still passes on the error that made the refresh fail.
        try {
            DoAfterRefresh();
        } catch (...) {
            HandleCurrentException();
        }
        throw;
    }
    DoAfterRefresh();
}

void TDLSQLiteMetadata::Clear()
{
    m_progress->Flush(QStringLiteral("Deleting metadata objects"), 0, 0);
    // The shadow list and the groups point to objects that are held in other lists, so they are
    // emptied before those lists and never show an object that is gone.
    m_shadowTables.Clear();
    m_attachedDatabases.Clear();
    m_groupedSchemas.clear();
    TBaseMetadata::Clear();
    m_virtualTables.Clear();
    m_ddlCache->Clear();
    // The cache is keyed by the address of the view, so its entries must not outlive the views.
    m_viewTableNames.clear();
    m_ddl.clear();
    // An empty text that is not stale: DDL returns an empty string after Clear instead of building
    // one.
    m_ddlStale = false;
    m_refreshed = false;
}

bool TDLSQLiteMetadata::FindObject(const QString &objectName, QObject *&obj) const
{
    // The base component does not know the virtual tables, so they are searched when it finds
    // nothing. Both names pass through MetadataNameKey, so they are compared in the same
    // normalized form.
    if (TBaseMetadata::FindObject(objectName, obj))
        return true;
    const QString key = MetadataNameKey(objectName);
    for (int i = 0; i < m_virtualTables.Count(); ++i) {
        if (MetadataNameKey(m_virtualTables.Items(i)->TableName()) == key) {
            obj = m_virtualTables.Items(i);
            return true;
        }
    }
    return false;
}

void TDLSQLiteMetadata::GetTableNames(const QString &databaseName, QStringList &tableNames,
                                      bool includeSystemTables) const
{
    // Answered from the cache, and so as of the last refresh; ReadViewNames, in contrast, asks the
    // connection.
    m_ddlCache->GetTableNames(databaseName, tableNames, includeSystemTables);
}

void TDLSQLiteMetadata::GetViewNames(const QString &databaseName, QStringList &viewNames) const
{
    m_ddlCache->GetViewNames(databaseName, viewNames);
}

void TDLSQLiteMetadata::GetVirtualTableNames(const QString &databaseName, QStringList &names) const
{
    m_ddlCache->GetVirtualTableNames(databaseName, names);
}

// ---- overrides of the base component ---------------------------------------------------------

void TDLSQLiteMetadata::SplitTableLists()
{
    if (!m_listsChanged)
        return;
    // The three lists are refilled from Tables, and each table lands in exactly one of them. The
    // system test comes first, so a table that is both system and shadow counts as system. A table
    // that is not a TSQLiteTableInfo cannot be tested for shadow and goes to the user tables.
    UserTables().BeginUpdate();
    SystemTables().BeginUpdate();
    m_shadowTables.BeginUpdate();
    UserTables().Clear();
    SystemTables().Clear();
    m_shadowTables.Clear();
    for (int i = 0; i < Tables().Count(); ++i) {
        TBaseTableInfo *table = Tables().Items(i);
        auto *sqliteTable = qobject_cast<TSQLiteTableInfo *>(table);
        // The stored DDL tells system and shadow tables apart, in every schema.
        if (table->IsSystemTable())
            SystemTables().Add(table);
        else if (sqliteTable && sqliteTable->IsShadow())
            m_shadowTables.Add(sqliteTable);
        else
            UserTables().Add(table);
    }
    m_shadowTables.EndUpdate();
    SystemTables().EndUpdate();
    UserTables().EndUpdate();
}

void TDLSQLiteMetadata::RefreshObjects(QStringList &errors)
{
    errors << m_ddlCache->Errors();
    // Reset before the base class runs, so that afterwards the flag speaks of this pass only.
    m_listsChanged = false;
    TBaseMetadata::RefreshObjects(errors);
    RefreshVirtualTables(errors);
    // The groups only change with the lists, or when the connection's schemas did.
    QStringList schemas;
    if (m_database && m_database->Connected())
        m_database->GetDatabaseNames(schemas);
    // The names are compared too, because attaching or detaching an empty schema leaves the object
    // lists alone but still changes the set of groups. This runs after the virtual tables are
    // refreshed, since the groups list them as well.
    if (m_listsChanged || schemas != m_groupedSchemas)
        RefreshAttachedDatabases();
    m_groupedSchemas = schemas;
}

void TDLSQLiteMetadata::ReadViewNames(QStringList &list)
{
    if (m_database && m_database->Connected())
        m_database->GetViewNames(list);
}

// These factories make the base component build the SQLite classes, which the casts to
// TSQLiteTableInfo and TSQLiteViewInfo in this component depend on.
std::unique_ptr<TBaseTableInfo> TDLSQLiteMetadata::CreateTableInfo()
{
    return std::make_unique<TSQLiteTableInfo>();
}

std::unique_ptr<TBaseViewInfo> TDLSQLiteMetadata::CreateViewInfo()
{
    return std::make_unique<TSQLiteViewInfo>();
}

std::unique_ptr<TBaseFieldInfo> TDLSQLiteMetadata::CreateFieldInfo()
{
    return std::make_unique<TSQLiteFieldInfo>();
}

QString TDLSQLiteMetadata::GetTableDDL(const QString &fullName)
{
    // Tables and views take their DDL from the cache, while GetObjectDDL and GetTriggerDDL ask the
    // connection. A name the cache does not hold gives an empty string.
    const TDDLItem *item = m_ddlCache->GetTableDDL(fullName);
    return item ? item->SQL : QString();
}

QString TDLSQLiteMetadata::GetViewDDL(const QString &fullName)
{
    const TDDLItem *item = m_ddlCache->GetViewDDL(fullName);
    return item ? item->SQL : QString();
}

QString TDLSQLiteMetadata::GetObjectDDL(const QString &ownerName, const QString &objectName)
{
    return m_database ? m_database->GetObjectDDL(ownerName, objectName) : QString();
}

QString TDLSQLiteMetadata::GetTriggerDDL(const QString &ownerName, const QString &objectName, bool isTemporary)
{
    return m_database ? m_database->GetTriggerDDL(ownerName, objectName, isTemporary) : QString();
}

void TDLSQLiteMetadata::GetTriggerNames(const QString &tableName, QStringList &triggerNames)
{
    // Cleared first, so that without a connection the caller gets an empty list and not its old
    // content.
    triggerNames.clear();
    if (m_database)
        m_database->GetTriggerNamesOfTable(tableName, triggerNames);
}

void TDLSQLiteMetadata::GetTemporaryTriggerNames(const QString &tableName, QStringList &triggerNames)
{
    triggerNames.clear();
    if (m_database)
        m_database->GetTemporaryTriggerNames(tableName, triggerNames);
}

bool TDLSQLiteMetadata::IsSystemTable(const QString &tableName)
{
    // Decided by the name alone, so it works without a connection, unlike the two tests for
    // temporary objects, which then answer false.
    return TDLSQLiteDatabase::IsSystemTable(tableName);
}

bool TDLSQLiteMetadata::IsTemporaryTable(const QString &tableName)
{
    return m_database && m_database->IsTemporaryTable(tableName);
}

bool TDLSQLiteMetadata::IsTemporaryView(const QString &viewName)
{
    return m_database && m_database->IsTemporaryView(viewName);
}

// ---- references --------------------------------------------------------------------------------

void TDLSQLiteMetadata::GetReferences(const QString &tableName, const QString &fieldName, QStringList &list,
                                      QList<TSQLiteForeignKeyInfo *> *keys) const
{
    if (const TBaseTableInfo *table = FindTable(tableName))
        GetReferences(table, fieldName, list, keys);
}

// Searches in the opposite direction to RefreshReferences: it finds the tables whose foreign keys
// point to the given one. Results are appended, one per matching key, so list and keys grow in
// step. If both lists start empty, entry n of one belongs to entry n of the other. Keys of the
// table to itself are left out, and an empty field name accepts every key to the table.
void TDLSQLiteMetadata::GetReferences(const TBaseTableInfo *tableInfo, const QString &fieldName, QStringList &list,
                                      QList<TSQLiteForeignKeyInfo *> *keys) const
{
    const QString target = MetadataNameKey(tableInfo->TableName());
    for (int t = 0; t < Tables().Count(); ++t) {
        const auto *table = qobject_cast<const TSQLiteTableInfo *>(Tables().Items(t));
        // A table still to be read has no foreign key.
        if (!table || table == tableInfo || table->ReadPending() || table->ForeignKeys().Count() == 0)
            continue;
        // SQLite foreign keys cannot leave their schema, so the parent name is completed with the
        // schema of the child table. A key in aux.orders to "customers" means aux.customers and
        // does not match main.customers.
        const QString schema = MetadataSchemaOf(table->TableName());
        for (int k = 0; k < table->ForeignKeys().Count(); ++k) {
            TSQLiteForeignKeyInfo *key = table->ForeignKeys().Items(k);
            if (MetadataRawNameKey(schema, key->ParentTableName()) != target)
                continue;
            if (!fieldName.isEmpty() && !ListContainsIdentifier(key->ParentKey(), fieldName))
                continue;
            list << table->TableName();
            if (keys)
                *keys << key;
        }
    }
}

int TDLSQLiteMetadata::GetReferenceCount(const QString &tableName, const QString &fieldName) const
{
    // Counts foreign keys, not tables: if orders refers to customers once for billing and once for
    // shipping, the result is 2.
    QStringList list;
    GetReferences(tableName, fieldName, list);
    return int(list.size());
}

void TDLSQLiteMetadata::RefreshReferences()
{
    // A table that has just lost its last foreign key still passes this test through its old
    // references, and the empty list then clears them. Parents that cannot be found are left out.
    const auto refreshTable = [this](TSQLiteTableInfo *table) {
        // A table still to be read has no foreign key, and so never had references.
        if (!table || table->ReadPending() || (table->ForeignKeys().Count() == 0 && table->References().Count() == 0))
            return;
        const QString schema = MetadataSchemaOf(table->TableName());
        // Sorted and without duplicates, letter case aside.
        std::set<QString> keys;
        QStringList names;
        for (int k = 0; k < table->ForeignKeys().Count(); ++k) {
            const QString name = table->ForeignKeys().Items(k)->ParentTableName();
            // Two keys to "Customers" and "customers" give one name, in the spelling met first.
            if (keys.insert(LowerCaseAscii(name)).second)
                names << name;
        }
        std::sort(names.begin(), names.end(),
                  [](const QString &a, const QString &b) { return CompareTextAscii(a, b) < 0; });
        QList<TCloneableItem *> references;
        for (const QString &name : names)
            if (TBaseTableInfo *parent = FindTableByKey(MetadataRawNameKey(schema, name)))
                references << parent;
        setReferences(*table, references);
    };
    const auto refreshView = [this](TSQLiteViewInfo *view) {
        if (!view)
            return;
        // Parsing the view's query is the costly part, so the names found are kept with the text
        // they came from and are used again until that text differs. An empty text is not parsed
        // and gives no names.
        auto cached = m_viewTableNames.find(view);
        if (cached == m_viewTableNames.end() || cached->first != view->AsClause()) {
            QStringList names;
            if (!view->AsClause().isEmpty())
                TSQLiteParser::GetParser(view->AsClause())->GetTableNames(names);
            cached = m_viewTableNames.insert(view, {view->AsClause(), names});
        }
        const QString schema = MetadataSchemaOf(view->ViewName());
        std::set<QString> seen;
        QStringList keys;
        for (const QString &name : cached->second) {
            QString nameSchema, object;
            SplitObjectName(name, nameSchema, object);
            // An unqualified name is read in the view's own schema.
            const QString key = MetadataRawNameKey(nameSchema.isEmpty() ? schema : nameSchema, object);
            // Duplicates are removed after the schema is filled in. In a view of schema aux, "t"
            // and "aux.t" become the same key and count once, while "main.t" stays a second one.
            if (seen.insert(key).second)
                keys << key;
        }
        std::sort(keys.begin(), keys.end());
        QList<TCloneableItem *> references;
        for (const QString &key : keys) {
            if (TBaseTableInfo *table = FindTableByKey(key); table && !references.contains(table))
                references << table;
            if (TBaseViewInfo *other = FindViewByKey(key); other && !references.contains(other))
                references << other;
        }
        setReferences(*view, references);
    };
    // A changed object is rebuilt in place and keeps its address, and references are found by
    // name: while no table or view came or went, those of the others still hold.
    const TDDLCache &cache = *m_ddlCache;
    if (cache.Added().isEmpty() && cache.Deleted().isEmpty()) {
        // Only the modified objects are looked at here. A lookup that finds nothing gives a null
        // pointer, which both lambdas ignore.
        for (const TDDLItem *item : cache.Modified()) {
            if (item->ItemType == QLatin1String("view"))
                refreshView(qobject_cast<TSQLiteViewInfo *>(FindView(item->ShortName)));
            else
                refreshTable(qobject_cast<TSQLiteTableInfo *>(FindTable(item->ShortName)));
        }
        return;
    }
    for (int t = 0; t < Tables().Count(); ++t)
        refreshTable(qobject_cast<TSQLiteTableInfo *>(Tables().Items(t)));
    QSet<const QObject *> liveViews;
    for (int v = 0; v < Views().Count(); ++v) {
        auto *view = qobject_cast<TSQLiteViewInfo *>(Views().Items(v));
        if (view)
            liveViews.insert(view);
        refreshView(view);
    }
    // Forget the names of views that are gone: a new view may be built at the same address.
    for (auto it = m_viewTableNames.begin(); it != m_viewTableNames.end();)
        it = liveViews.contains(it.key()) ? std::next(it) : m_viewTableNames.erase(it);
}

// ---- schema groups -----------------------------------------------------------------------------

void TDLSQLiteMetadata::RefreshAttachedDatabases()
{
    // Built anew from the connection's schema names. The groups repeat the content of the user,
    // system and shadow lists, so those have to be split before this runs.
    m_attachedDatabases.Clear();
    QStringList names;
    if (m_database && m_database->Connected())
        m_database->GetDatabaseNames(names);
    QHash<QString, TAttachedDatabase *> bySchema;
    for (const QString &name : names) {
        auto group = std::make_unique<TAttachedDatabase>();
        group->SetDatabaseName(name);
        group->SetOwner(this);
        // Group names are stripped of quotes and lowered so that they meet the lowered schema of
        // an object name: a schema listed as "Sales" in quotes gets the key sales. If two names
        // give the same key, the first group receives the objects.
        const QString key = LowerCaseAscii(UnquoteIdentifier(name));
        // Taken before the move, which leaves the unique pointer empty. The list keeps the group
        // alive from then on, and the lookup table lives only as long as this call.
        TAttachedDatabase *raw = group.get();
        m_attachedDatabases.AddCreated(std::move(group));
        if (!bySchema.contains(key))
            bySchema.insert(key, raw);
    }
    // An unknown schema gives a null pointer, and the object then joins no group.
    auto groupOf = [&bySchema](const QString &objectName) {
        return bySchema.value(LowerCaseAscii(MetadataSchemaOf(objectName)));
    };
    for (int i = 0; i < Tables().Count(); ++i)
        if (TAttachedDatabase *group = groupOf(Tables().Items(i)->TableName()))
            group->Tables().Add(Tables().Items(i));
    for (int i = 0; i < UserTables().Count(); ++i)
        if (TAttachedDatabase *group = groupOf(UserTables().Items(i)->TableName()))
            group->UserTables().Add(UserTables().Items(i));
    for (int i = 0; i < SystemTables().Count(); ++i)
        if (TAttachedDatabase *group = groupOf(SystemTables().Items(i)->TableName()))
            group->SystemTables().Add(SystemTables().Items(i));
    for (int i = 0; i < Views().Count(); ++i)
        if (TAttachedDatabase *group = groupOf(Views().Items(i)->ViewName()))
            group->Views().Add(Views().Items(i));
    for (int i = 0; i < m_virtualTables.Count(); ++i)
        if (TAttachedDatabase *group = groupOf(m_virtualTables.Items(i)->TableName()))
            group->VirtualTables().Add(m_virtualTables.Items(i));
    for (int i = 0; i < m_shadowTables.Count(); ++i)
        if (TAttachedDatabase *group = groupOf(m_shadowTables.Items(i)->TableName()))
            group->ShadowTables().Add(m_shadowTables.Items(i));
}

// ---- the whole schema's DDL text ---------------------------------------------------------------

QString TDLSQLiteMetadata::DDL() const
{
    // Built on first use after a refresh and kept until the next change. The flag is reset only
    // after building has succeeded, so after an exception the next call tries again.
    if (m_ddlStale) {
        m_ddl = buildDDL();
        m_ddlStale = false;
    }
    return m_ddl;
}

QString TDLSQLiteMetadata::buildDDL() const
{
    // A scratch list for sorting. The objects in it still belong to the metadata they were
    // collected from.
    TVmxObjectList<QObject> objects(false);
    objects.BeginUpdate();
    for (int i = 0; i < Tables().Count(); ++i) {
        m_progress->Report(QStringLiteral("Refreshing table DDL"), i + 1, Tables().Count());
        TBaseTableInfo *table = Tables().Items(i);
        // SQLite creates its system tables itself and rejects a CREATE TABLE with such a reserved
        // name, so they are left out together with their indexes and triggers.
        if (table->IsSystemTable())
            continue;
        objects.Add(table);
        for (int k = 0; k < table->Indexes().Count(); ++k)
            objects.Add(table->Indexes().Items(k));
        for (int k = 0; k < table->Triggers().Count(); ++k)
            objects.Add(table->Triggers().Items(k));
    }
    for (int i = 0; i < m_virtualTables.Count(); ++i) {
        m_progress->Report(QStringLiteral("Refreshing virtual table DDL"), i + 1, m_virtualTables.Count());
        objects.Add(m_virtualTables.Items(i));
    }
    for (int i = 0; i < Views().Count(); ++i) {
        m_progress->Report(QStringLiteral("Refreshing view DDL"), i + 1, Views().Count());
        // The cast is needed for the triggers only. A view of another class is still added, and
        // the loop condition then skips its triggers.
        auto *view = qobject_cast<TSQLiteViewInfo *>(Views().Items(i));
        objects.Add(Views().Items(i));
        for (int k = 0; view && k < view->Triggers().Count(); ++k)
            objects.Add(view->Triggers().Items(k));
    }
    objects.EndUpdate();
    // The order of collecting does not decide the order of the text; this sort does.
    SortMetadataItems(objects);
    QString text;
    for (int i = 0; i < objects.Count(); ++i) {
        QString sql = objectSQL(objects.Item(i));
        // For SQL that ends in "-- note" the line break moves the semicolon to a line of its own,
        // where it still closes the statement. Without it the next statement would run into this
        // one.
        if (endsInLineComment(sql))
            sql += kCrLf;
        text += sql + QLatin1Char(';') + kCrLf + kCrLf;
    }
    m_progress->Flush(QStringLiteral("Finished refreshing DDL"), 0, 0);
    return text;
}

} // namespace vmx
