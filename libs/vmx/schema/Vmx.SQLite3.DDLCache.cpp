#include "Vmx.SQLite3.DDLCache.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.SchemaStmts.h"
#include "Vmx.SQLiteParser.h"
#include "Vmx.UI.Tools.h"

#include <functional>

namespace vmx {

namespace {

const QString kTable = QStringLiteral("table");
const QString kView = QStringLiteral("view");
const QString kIndex = QStringLiteral("index");
const QString kTrigger = QStringLiteral("trigger");
const QString kReading = QStringLiteral("Reading metadata objects");

// Made for every object of the schema at each refresh, and at each lookup: one allocation.
QString itemKey(const QString &ItemType, const QString &RawName)
{
    QString key(ItemType.size() + 1 + RawName.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(key.data());
    for (const QChar c : ItemType)
        *out++ = AsciiLower(c.unicode());
    *out++ = u'|';
    for (const QChar c : RawName)
        *out++ = AsciiLower(c.unicode());
    return key;
}

bool isTempSchema(const QString &DatabaseName)
{
    return SameIdentifier(DatabaseName, QStringLiteral("temp"));
}

QString masterTableName(const QString &DatabaseName)
{
    return isTempSchema(DatabaseName) ? QStringLiteral("sqlite_temp_master") : QStringLiteral("sqlite_master");
}

// Read as stored: a schema is UTF-8 in nearly every file, and SQLite's own conversion to UTF-16
// costs an allocation per value where ours costs none.
QString columnText(TSQLite3Driver &d, sqlite3_stmt *stmt, int column)
{
    const auto *p = reinterpret_cast<const char *>(d.sqlite3_column_text(stmt, column));
    return p ? QString::fromUtf8(p, d.sqlite3_column_bytes(stmt, column)) : QString();
}

int prepare(TSQLite3Driver &d, sqlite3 *db, const QString &sql, sqlite3_stmt **stmt)
{
    const QByteArray text = sql.toUtf8();
    return d.sqlite3_prepare_v2(db, text.constData(), int(text.size()), stmt, nullptr);
}

QString errorText(TSQLite3Driver &d, sqlite3 *db)
{
    const void *p = d.sqlite3_errmsg16(db);
    return p ? QString::fromUtf16(static_cast<const char16_t *>(p)) : QString();
}

QString schemaError(const QString &DatabaseName, const QString &Message)
{
    return QStringLiteral("Error reading schema %1: %2").arg(DatabaseName, Message);
}

// Finalises on every way out of a read.
struct Statement
{
    TSQLite3Driver &d;
    sqlite3_stmt *stmt = nullptr;
    ~Statement()
    {
        if (stmt)
            d.sqlite3_finalize(stmt);
    }
};

bool endsWithNoCase(const QString &text, const QString &suffix)
{
    return text.size() > suffix.size() && SameTextAscii(QStringView(text).right(suffix.size()), suffix);
}

bool isFtsModule(const QString &Module)
{
    return SameIdentifier(Module, QStringLiteral("fts3")) || SameIdentifier(Module, QStringLiteral("fts4")) ||
           SameIdentifier(Module, QStringLiteral("fts5"));
}

} // namespace

bool TDDLItem::Equals(const TDDLItem &Source) const
{
    if (this == &Source)
        return true;
    if (SQL != Source.SQL || DatabaseName != Source.DatabaseName || FIndexes.size() != Source.FIndexes.size() ||
        FTriggers.size() != Source.FTriggers.size() || IsFtsShadow != Source.IsFtsShadow ||
        IsRtreeShadow != Source.IsRtreeShadow)
        return false;
    for (qsizetype i = 0; i < FIndexes.size(); ++i)
        if (!FIndexes[i]->Equals(*Source.FIndexes[i]))
            return false;
    for (qsizetype i = 0; i < FTriggers.size(); ++i)
        if (!FTriggers[i]->Equals(*Source.FTriggers[i]))
            return false;
    return true;
}

TDDLItem *TDatabaseDDL::Items(const QString &ItemType, const QString &ItemName) const
{
    TDDLItem *item = nullptr;
    if (!TryGetValue(ItemType, ItemName, item))
        throw Exception(QStringLiteral("Item not found: ") + ItemType + QLatin1Char('|') + ItemName);
    return item;
}

bool TDatabaseDDL::TryGetValue(const QString &ItemType, const QString &ItemName, TDDLItem *&Item) const
{
    Item = FIndex.value(itemKey(ItemType, ItemName), nullptr);
    return Item != nullptr;
}

TDDLItem *TDatabaseDDL::Add(std::unique_ptr<TDDLItem> Item)
{
    const QString key = itemKey(Item->ItemType, Item->RawName);
    TDDLItem *raw = Item.get();
    raw->DatabaseDDL = this;
    if (TDDLItem *old = FIndex.value(key, nullptr)) {
        auto it = std::find_if(FRows.begin(), FRows.end(), [&](const auto &row) { return row.get() == old; });
        *it = std::move(Item);
    } else {
        FRows.push_back(std::move(Item));
    }
    FIndex.insert(key, raw);
    return raw;
}

TDDLInternalCache::TDDLInternalCache() = default;
TDDLInternalCache::~TDDLInternalCache() = default;

TDatabaseDDL *TDDLInternalCache::FindSchema(const QString &DatabaseName) const
{
    return FSchemaIndex.value(LowerCaseAscii(DefaultSchemaName(UnquoteIdentifier(DatabaseName))), nullptr);
}

void TDDLInternalCache::Refresh(TDLSQLiteDatabase *Database, const TDDLInternalCache *Previous,
                                TThrottledProgress &Progress)
{
    FSchemas.clear();
    FSchemaIndex.clear();
    FShadowNames.clear();
    FErrors.clear();
    TotalObjectCount = 0;
    if (!Database || !Database->Connected())
        return;
    QStringList names;
    Database->GetDatabaseNames(names);
    for (const QString &name : names) {
        auto ddl = std::make_unique<TDatabaseDDL>(this);
        ReadSchema(Database, name, *ddl, Previous, Progress);
        FSchemaIndex.insert(LowerCaseAscii(name), ddl.get());
        FSchemas.emplace_back(name, std::move(ddl));
    }
    for (auto &[name, ddl] : FSchemas) {
        for (const auto &row : ddl->Rows())
            Resolve(*row);
        for (const auto &row : ddl->Rows())
            DetectShadowTable(*row, *ddl);
    }
}

void TDDLInternalCache::ReadSchema(TDLSQLiteDatabase *Database, const QString &DatabaseName, TDatabaseDDL &DDL,
                                   const TDDLInternalCache *Previous, TThrottledProgress &Progress)
{
    const QString master = masterTableName(DatabaseName);
    auto synthetic = std::make_unique<TDDLItem>();
    synthetic->RawName = synthetic->RawTableName = synthetic->Name = synthetic->TableName = master;
    synthetic->ItemType = kTable;
    synthetic->DatabaseName = DatabaseName;
    synthetic->SQL = QStringLiteral("CREATE TABLE ") + master +
                     QStringLiteral("(\r\n    type TEXT,\r\n    name TEXT,\r\n    tbl_name TEXT,\r\n"
                                    "    rootpage INTEGER,\r\n    sql TEXT)");
    DDL.Add(std::move(synthetic));
    ++TotalObjectCount;

    const QString sql = QStringLiteral("select name, type, tbl_name, sql from ") +
                        (isTempSchema(DatabaseName) ? master : QuoteObjectName(DatabaseName, master));
    TSQLite3Driver &d = *Database->SQLite3Driver();
    Statement stmt{d};
    // An unreadable schema (a damaged or unreadable attached file) shows what it showed before
    // rather than turning into removals.
    const auto keepPrevious = [&] {
        FErrors << schemaError(DatabaseName, errorText(d, Database->Handle()));
        const TDatabaseDDL *before = Previous ? Previous->FindSchema(QuoteIdentifier(DatabaseName)) : nullptr;
        if (!before)
            return;
        for (const auto &row : before->Rows()) {
            if (SameTextAscii(row->RawName, master) && row->ItemType == kTable)
                continue;
            auto copy = std::make_unique<TDDLItem>();
            copy->DatabaseName = row->DatabaseName;
            copy->Name = row->Name;
            copy->ItemType = row->ItemType;
            copy->TableName = row->TableName;
            copy->SQL = row->SQL;
            copy->RawName = row->RawName;
            copy->RawTableName = row->RawTableName;
            DDL.Add(std::move(copy));
        }
        const auto shadows = Previous->FShadowNames.find(const_cast<TDatabaseDDL *>(before));
        if (shadows != Previous->FShadowNames.end())
            FShadowNames.insert(&DDL, shadows.value());
    };
    if (prepare(d, Database->Handle(), sql, &stmt.stmt) != SQLITE_OK || !stmt.stmt) {
        keepPrevious();
        return;
    }
    int rc;
    int rows = 0;
    while ((rc = d.sqlite3_step(stmt.stmt)) == SQLITE_ROW) {
        ++rows;
        ++TotalObjectCount;
        Progress.Report(kReading, TotalObjectCount, 0);
        auto item = std::make_unique<TDDLItem>();
        item->RawName = columnText(d, stmt.stmt, 0);
        // Never unquoted first: a table stored as [z] is not the table z.
        item->Name = QuoteNameIfNeeded(item->RawName);
        item->ItemType = columnText(d, stmt.stmt, 1);
        item->RawTableName = columnText(d, stmt.stmt, 2);
        item->TableName = QuoteNameIfNeeded(item->RawTableName);
        item->SQL = columnText(d, stmt.stmt, 3);
        item->DatabaseName = DatabaseName;
        DDL.Add(std::move(item));
    }
    // A lock, or any error once rows came, means rows are missing: the whole read fails and is
    // tried again later. A schema that fails before its first row for another reason stays as
    // it was, like one that cannot be prepared: damage does not go away by reading again.
    const int primary = rc & 0xff;
    if (rc != SQLITE_DONE && rows == 0 && primary != SQLITE_BUSY && primary != SQLITE_LOCKED) {
        keepPrevious();
        return;
    }
    if (rc != SQLITE_DONE)
        throw Exception(schemaError(DatabaseName, errorText(d, Database->Handle())));
    ReadShadowTables(Database, DatabaseName, DDL);
}

void TDDLInternalCache::ReadShadowTables(TDLSQLiteDatabase *Database, const QString &DatabaseName, TDatabaseDDL &DDL)
{
    // SQLite knows its shadow tables since table_list exists; an older library answers an
    // unknown pragma with no rows, and the name suffixes decide instead.
    const QString sql = QStringLiteral("pragma ") + QuoteIdentifier(DatabaseName) + QStringLiteral(".table_list");
    TSQLite3Driver &d = *Database->SQLite3Driver();
    Statement stmt{d};
    if (prepare(d, Database->Handle(), sql, &stmt.stmt) != SQLITE_OK || !stmt.stmt)
        return;
    QStringList shadows;
    bool anyRow = false;
    int rc;
    while ((rc = d.sqlite3_step(stmt.stmt)) == SQLITE_ROW) {
        anyRow = true;
        if (columnText(d, stmt.stmt, 2) == QLatin1String("shadow"))
            shadows << LowerCaseAscii(columnText(d, stmt.stmt, 1));
    }
    if (rc == SQLITE_DONE && anyRow)
        FShadowNames.insert(&DDL, shadows);
}

TDDLItem *TDDLInternalCache::FindOwner(const QString &DatabaseName, const QString &RawTableName) const
{
    const TDatabaseDDL *ddl = FindSchema(QuoteIdentifier(DatabaseName));
    if (!ddl)
        return nullptr;
    TDDLItem *owner = nullptr;
    if (ddl->TryGetValue(kTable, RawTableName, owner) || ddl->TryGetValue(kView, RawTableName, owner))
        return owner;
    return nullptr;
}

void TDDLInternalCache::Resolve(TDDLItem &Item)
{
    Item.IsVirtual = Item.IsFtsShadow = Item.IsRtreeShadow = Item.IsSystem = false;
    Item.ModuleName.clear();
    Item.ModuleArguments.clear();
    const bool named = Item.ItemType == kTable || Item.ItemType == kView;
    if (!named) {
        Item.FullName = Item.ShortName = QuoteNameIfNeeded(Item.RawName);
    } else {
        Item.FullName = QuoteNamesIfNeeded(Item.DatabaseName, Item.RawName);
        Item.ShortName = SameIdentifier(Item.DatabaseName, QStringLiteral("main")) ? QuoteNameIfNeeded(Item.RawName)
                                                                                    : Item.FullName;
    }
    if (Item.ItemType == kTable) {
        Item.IsSystem = Item.RawTableName.size() >= 7 &&
                        SameTextAscii(QStringView(Item.RawTableName).left(7), QLatin1StringView("sqlite_"));
        // A cheap test first: only a text that names both words can be a virtual table. The
        // words fold ASCII letters only, as SQL keywords do; Qt's Unicode folding of every
        // table's text took a fifth of a refresh.
        if (ContainsTextAscii(Item.SQL, QLatin1StringView("using")) &&
            ContainsTextAscii(Item.SQL, QLatin1StringView("virtual")) &&
            TSQLiteParser::GetParser(Item.SQL)->GetMainSQLCommand() == scCreateVirtualTable) {
            const std::unique_ptr<TSQLStmt> parsed = TryParseSingleStatement(Item.SQL);
            const auto *stmt = dynamic_cast<const TCreateVirtualTableStmt *>(parsed.get());
            if (!stmt) {
                FErrors << QStringLiteral("Parsing unsuccessful: ") +
                               TSQLiteParser::GetParser(Item.SQL)->GetErrorMessage();
                return;
            }
            Item.IsVirtual = true;
            Item.ModuleName = UnquoteIdentifier(stmt->ModuleName);
            Item.ModuleArguments = stmt->Arguments.join(QStringLiteral("\r\n")).trimmed();
        }
    } else if (Item.ItemType == kIndex) {
        TDDLItem *table = nullptr;
        if (Item.DatabaseDDL->TryGetValue(kTable, Item.RawTableName, table))
            table->FIndexes.append(&Item);
        else
            FErrors << QStringLiteral("Error parsing schema for ") + Item.TableName;
    } else if (Item.ItemType == kTrigger) {
        TDDLItem *owner = FindOwner(Item.DatabaseName, Item.RawTableName);
        if (!owner && isTempSchema(Item.DatabaseName)) {
            // A temporary trigger may watch a table of another schema: the one its text names,
            // else the first in SQLite's own search order.
            const std::unique_ptr<TSQLStmt> parsed = TryParseSingleStatement(Item.SQL);
            const auto *stmt = dynamic_cast<const TCreateTriggerStmt *>(parsed.get());
            const QString textSchema = stmt ? UnquoteIdentifier(stmt->TableSchemaName()) : QString();
            if (!textSchema.isEmpty() && !isTempSchema(textSchema)) {
                owner = FindOwner(textSchema, Item.RawTableName);
            } else {
                for (const auto &[schema, ddl] : FSchemas)
                    if (!owner)
                        owner = FindOwner(schema, Item.RawTableName);
            }
        }
        if (owner)
            owner->FTriggers.append(&Item);
        else
            FErrors << QStringLiteral("Error parsing schema for ") + Item.TableName;
    }
}

void TDDLInternalCache::DetectShadowTable(TDDLItem &Item, const TDatabaseDDL &DDL) const
{
    if (Item.ItemType != kTable || Item.IsVirtual)
        return;
    // The virtual table a shadow table belongs to, and its module.
    const auto ownerModule = [&](const QString &suffix, QString &module) {
        if (!endsWithNoCase(Item.RawName, suffix))
            return false;
        TDDLItem *owner = nullptr;
        if (!DDL.TryGetValue(kTable, Item.RawName.left(Item.RawName.size() - suffix.size()), owner) ||
            !owner->IsVirtual)
            return false;
        module = owner->ModuleName;
        return true;
    };
    const auto known = FShadowNames.constFind(const_cast<TDatabaseDDL *>(&DDL));
    if (known != FShadowNames.constEnd()) {
        if (!known->contains(LowerCaseAscii(Item.RawName)))
            return;
        // The owner is the virtual table whose name, an underscore and a suffix make this name.
        for (qsizetype cut = Item.RawName.lastIndexOf(QLatin1Char('_')); cut > 0;
             cut = Item.RawName.lastIndexOf(QLatin1Char('_'), cut - 1)) {
            QString module;
            if (ownerModule(Item.RawName.mid(cut), module)) {
                Item.IsFtsShadow = isFtsModule(module);
                Item.IsRtreeShadow = SameIdentifier(module, QStringLiteral("rtree"));
                return;
            }
        }
        return;
    }
    static const std::pair<QString, QString> ftsSuffixes[] = {
        {QStringLiteral("_content"), QString()},  {QStringLiteral("_segdir"), QStringLiteral("fts3")},
        {QStringLiteral("_segdir"), QStringLiteral("fts4")}, {QStringLiteral("_segments"), QStringLiteral("fts3")},
        {QStringLiteral("_segments"), QStringLiteral("fts4")}, {QStringLiteral("_stat"), QStringLiteral("fts4")},
        {QStringLiteral("_docsize"), QStringLiteral("fts4")}, {QStringLiteral("_docsize"), QStringLiteral("fts5")},
        {QStringLiteral("_config"), QStringLiteral("fts5")},  {QStringLiteral("_data"), QStringLiteral("fts5")},
        {QStringLiteral("_idx"), QStringLiteral("fts5")},
    };
    for (const auto &[suffix, wanted] : ftsSuffixes) {
        QString module;
        if (ownerModule(suffix, module) && isFtsModule(module) && (wanted.isEmpty() || SameIdentifier(module, wanted))) {
            Item.IsFtsShadow = true;
            break;
        }
    }
    for (const QString &suffix : {QStringLiteral("_node"), QStringLiteral("_rowid"), QStringLiteral("_parent")}) {
        QString module;
        if (ownerModule(suffix, module) && SameIdentifier(module, QStringLiteral("rtree"))) {
            Item.IsRtreeShadow = true;
            break;
        }
    }
}

namespace {
void appendRows(const TDatabaseDDL *ddl, QStringList &List, QList<TDDLItem *> *Objects, bool useShortName,
                const std::function<bool(const TDDLItem &)> &wanted)
{
    if (!ddl)
        return;
    for (const auto &row : ddl->Rows()) {
        if (!wanted(*row))
            continue;
        List << (useShortName ? row->ShortName : QuoteNameIfNeeded(row->RawName));
        if (Objects)
            Objects->append(row.get());
    }
}
} // namespace

void TDDLInternalCache::GetTableNames(const QString &DatabaseName, QStringList &List, bool IncludeSystemTables,
                                      QList<TDDLItem *> *Objects) const
{
    appendRows(FindSchema(DatabaseName), List, Objects, false, [&](const TDDLItem &r) {
        return r.ItemType == kTable && !r.IsVirtual && (IncludeSystemTables || !r.IsSystem);
    });
}

void TDDLInternalCache::GetViewNames(const QString &DatabaseName, QStringList &List, QList<TDDLItem *> *Objects) const
{
    appendRows(FindSchema(DatabaseName), List, Objects, false, [](const TDDLItem &r) { return r.ItemType == kView; });
}

void TDDLInternalCache::GetVirtualTableNames(const QString &DatabaseName, QStringList &List,
                                             QList<TDDLItem *> *Objects) const
{
    appendRows(FindSchema(DatabaseName), List, Objects, false, [](const TDDLItem &r) { return r.IsVirtual; });
}

void TDDLInternalCache::GetTableNames(QStringList &List, bool IncludeSystemTables, QList<TDDLItem *> *Objects) const
{
    for (const auto &[name, ddl] : FSchemas)
        appendRows(ddl.get(), List, Objects, true, [&](const TDDLItem &r) {
            return r.ItemType == kTable && (IncludeSystemTables || !r.IsSystem) && !r.IsRtreeShadow;
        });
}

void TDDLInternalCache::GetViewNames(QStringList &List, QList<TDDLItem *> *Objects) const
{
    for (const auto &[name, ddl] : FSchemas)
        appendRows(ddl.get(), List, Objects, true, [](const TDDLItem &r) { return r.ItemType == kView; });
}

void TDDLInternalCache::GetVirtualTableNames(QStringList &List, QList<TDDLItem *> *Objects) const
{
    for (const auto &[name, ddl] : FSchemas)
        appendRows(ddl.get(), List, Objects, true, [](const TDDLItem &r) { return r.IsVirtual; });
}

TDDLItem *TDDLInternalCache::FindItem(const QString &ItemType, const QString &DatabaseName,
                                      const QString &ItemName) const
{
    const TDatabaseDDL *ddl = FindSchema(DatabaseName);
    TDDLItem *item = nullptr;
    if (ddl)
        ddl->TryGetValue(ItemType, UnquoteIdentifier(ItemName), item);
    return item;
}

TDDLItem *TDDLInternalCache::FindItemByFullName(const QString &ItemType, const QString &FullName) const
{
    // The split gives the stored names: they are looked up as they are, not unquoted again.
    QString schema, name;
    SplitObjectName(FullName, schema, name);
    const TDatabaseDDL *ddl = FindSchema(QuoteNameIfNeeded(schema));
    TDDLItem *item = nullptr;
    if (ddl)
        ddl->TryGetValue(ItemType, name, item);
    return item;
}

TDDLItem *TDDLInternalCache::FindTable(const QString &DatabaseName, const QString &Name) const
{
    return FindItem(kTable, DatabaseName, Name);
}

TDDLItem *TDDLInternalCache::FindView(const QString &DatabaseName, const QString &Name) const
{
    return FindItem(kView, DatabaseName, Name);
}

TDDLItem *TDDLInternalCache::FindTableByFullName(const QString &FullName) const
{
    return FindItemByFullName(kTable, FullName);
}

TDDLItem *TDDLInternalCache::FindViewByFullName(const QString &FullName) const
{
    return FindItemByFullName(kView, FullName);
}

TDDLCache::TDDLCache() : FOld(std::make_unique<TDDLInternalCache>()), FCurrent(std::make_unique<TDDLInternalCache>())
{
}

TDDLCache::~TDDLCache() = default;

void TDDLCache::Clear()
{
    FAdded.clear();
    FModified.clear();
    FDeleted.clear();
    FErrors.clear();
    FOld = std::make_unique<TDDLInternalCache>();
    FCurrent = std::make_unique<TDDLInternalCache>();
}

void TDDLCache::Refresh(TDLSQLiteDatabase *Database)
{
    TThrottledProgress progress;
    progress.Flush(kReading, 0, 0);
    FAdded.clear();
    FModified.clear();
    FDeleted.clear();
    FErrors.clear();
    auto fresh = std::make_unique<TDDLInternalCache>();
    fresh->Refresh(Database, FCurrent.get(), progress);
    FOld = std::move(FCurrent);
    FCurrent = std::move(fresh);
    FErrors = FCurrent->Errors();

    for (const auto &[schema, ddl] : FCurrent->Schemas()) {
        for (const auto &row : ddl->Rows()) {
            if (row->ItemType != kTable && row->ItemType != kView)
                continue;
            TDDLItem *old = nullptr;
            if (const TDatabaseDDL *before = FOld->FindSchema(QuoteIdentifier(schema)))
                before->TryGetValue(row->ItemType, row->RawName, old);
            if (!old) {
                FAdded.insert(LowerCaseAscii(row->ShortName), row.get());
            } else if (!row->Equals(*old)) {
                if (old->IsVirtual != row->IsVirtual) {
                    FDeleted.insert(LowerCaseAscii(old->ShortName), old);
                    FAdded.insert(LowerCaseAscii(row->ShortName), row.get());
                } else {
                    FModified.insert(LowerCaseAscii(row->ShortName), row.get());
                }
            }
        }
    }
    for (const auto &[schema, ddl] : FOld->Schemas()) {
        const TDatabaseDDL *now = FCurrent->FindSchema(QuoteIdentifier(schema));
        for (const auto &row : ddl->Rows()) {
            TDDLItem *current = nullptr;
            if ((row->ItemType == kTable || row->ItemType == kView) &&
                !(now && now->TryGetValue(row->ItemType, row->RawName, current)))
                FDeleted.insert(LowerCaseAscii(row->ShortName), row.get());
        }
    }
    progress.Flush(QStringLiteral("Ready!"), 0, 0);
}

void TDDLCache::GetTableNames(const QString &DatabaseName, QStringList &List, bool IncludeSystemTables) const
{
    FCurrent->GetTableNames(DatabaseName, List, IncludeSystemTables);
}

void TDDLCache::GetViewNames(const QString &DatabaseName, QStringList &List) const
{
    FCurrent->GetViewNames(DatabaseName, List);
}

void TDDLCache::GetVirtualTableNames(const QString &DatabaseName, QStringList &List) const
{
    FCurrent->GetVirtualTableNames(DatabaseName, List);
}

void TDDLCache::GetTableNames(QStringList &List, bool IncludeSystemTables) const
{
    FCurrent->GetTableNames(List, IncludeSystemTables);
}

void TDDLCache::GetViewNames(QStringList &List) const
{
    FCurrent->GetViewNames(List);
}

void TDDLCache::GetVirtualTableNames(QStringList &List) const
{
    FCurrent->GetVirtualTableNames(List);
}

TDDLItem *TDDLCache::GetTableDDL(const QString &DatabaseName, const QString &TableName) const
{
    return FCurrent->FindTable(DatabaseName, TableName);
}

TDDLItem *TDDLCache::GetTableDDL(const QString &FullName) const
{
    return FCurrent->FindTableByFullName(FullName);
}

TDDLItem *TDDLCache::GetViewDDL(const QString &FullName) const
{
    return FCurrent->FindViewByFullName(FullName);
}

TDDLItem *TDDLCache::GetViewDDL(const QString &DatabaseName, const QString &ViewName) const
{
    return FCurrent->FindView(DatabaseName, ViewName);
}

} // namespace vmx
