#include "Vmx.SQLite3.DDLCache.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.SchemaStmts.h"
#include "Vmx.SQLiteParser.h"
#include "Vmx.UI.Tools.h"

#include <QSet>

#include <functional>
#include <chrono>
#include <cstdio>

namespace vmx {

namespace {

const QString kTable = QStringLiteral("table");
const QString kView = QStringLiteral("view");
const QString kIndex = QStringLiteral("index");
const QString kTrigger = QStringLiteral("trigger");
const QString kReading = QStringLiteral("Reading metadata objects");

size_t keyHash(QStringView ItemType, QStringView Name)
{
    size_t h = 14695981039346656037ull;
    const auto add = [&](QStringView text) {
        for (const QChar c : text)
            h = (h ^ AsciiLower(c.unicode())) * 1099511628211ull;
    };
    add(ItemType);
    h = (h ^ u'|') * 1099511628211ull;
    add(Name);
    return h;
}

bool sameKey(QStringView TypeA, QStringView NameA, QStringView TypeB, QStringView NameB)
{
    return SameTextAscii(NameA, NameB) && SameTextAscii(TypeA, TypeB);
}

// The type as one shared text: every row holds one, and a copy each would cost as much as the
// name.
QString itemType(TSQLite3Driver &d, sqlite3_stmt *stmt, int column)
{
    const auto *p = reinterpret_cast<const char *>(d.sqlite3_column_text(stmt, column));
    const QLatin1StringView text(p ? p : "", p ? d.sqlite3_column_bytes(stmt, column) : 0);
    for (const QString *known : {&kTable, &kIndex, &kView, &kTrigger})
        if (text == *known)
            return *known;
    return p ? QString::fromUtf8(p, d.sqlite3_column_bytes(stmt, column)) : QString();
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

// A column as SQLite stores it against a text read before: ASCII as Latin-1, which Qt compares
// fast; anything else through a decoded copy.
bool sameText(const QString &text, const unsigned char *p, int bytes)
{
    if (!p)
        return text.isNull();
    if (text.isNull() || bytes < text.size())
        return false;
    unsigned char high = 0;
    for (int i = 0; i < bytes; ++i)
        high |= p[i];
    if (high < 0x80)
        return bytes == text.size() && QLatin1StringView(reinterpret_cast<const char *>(p), bytes) == text;
    return QString::fromUtf8(reinterpret_cast<const char *>(p), bytes) == text;
}

// The row a master-table row gave in the read before, when it gave the same texts.
bool sameRow(const TDDLItem &Item, TSQLite3Driver &d, sqlite3_stmt *stmt, const QString &DatabaseName)
{
    const auto column = [&](int i, const QString &text) {
        return sameText(text, d.sqlite3_column_text(stmt, i), d.sqlite3_column_bytes(stmt, i));
    };
    return column(0, Item.RawName) && column(3, Item.SQL) && column(2, Item.RawTableName) &&
           column(1, Item.ItemType) && Item.DatabaseName == DatabaseName;
}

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

namespace {
// Position by position, lists of the same length.
bool equalItems(const QList<TDDLItem *> &A, const QList<TDDLItem *> &B)
{
    for (qsizetype i = 0; i < A.size(); ++i)
        if (!A[i]->Equals(*B[i]))
            return false;
    return true;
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
    return equalItems(FIndexes, Source.FIndexes) && equalItems(FTriggers, Source.FTriggers);
}

TDDLItem *TDatabaseDDL::Items(const QString &ItemType, const QString &ItemName) const
{
    TDDLItem *item = nullptr;
    if (!TryGetValue(ItemType, ItemName, item))
        throw Exception(QStringLiteral("Item not found: ") + ItemType + QLatin1Char('|') + ItemName);
    return item;
}

bool TDDLItem::SameLinks(const TDDLTakenOver &Before) const
{
    // As Equals would find it against the row as it was: the same rows in the same places
    // are equal without a look at their texts.
    if (IsFtsShadow != Before.IsFtsShadow || IsRtreeShadow != Before.IsRtreeShadow ||
        FIndexes.size() != Before.Indexes.size() || FTriggers.size() != Before.Triggers.size())
        return false;
    return equalItems(FIndexes, Before.Indexes) && equalItems(FTriggers, Before.Triggers);
}

size_t TDDLItemKeyHash::operator()(const TDDLItem *Item) const
{
    return keyHash(Item->ItemType, Item->RawName);
}

size_t TDDLItemKeyHash::operator()(const TDDLItemKey &Key) const
{
    return keyHash(Key.ItemType, Key.Name);
}

bool TDDLItemKeyEqual::operator()(const TDDLItem *A, const TDDLItem *B) const
{
    return sameKey(A->ItemType, A->RawName, B->ItemType, B->RawName);
}

bool TDDLItemKeyEqual::operator()(const TDDLItemKey &A, const TDDLItem *B) const
{
    return sameKey(A.ItemType, A.Name, B->ItemType, B->RawName);
}

bool TDDLItemKeyEqual::operator()(const TDDLItem *A, const TDDLItemKey &B) const
{
    return sameKey(A->ItemType, A->RawName, B.ItemType, B.Name);
}

bool TDatabaseDDL::TryGetValue(const QString &ItemType, const QString &ItemName, TDDLItem *&Item) const
{
    const auto it = FIndex.find(TDDLItemKey{ItemType, ItemName});
    Item = it == FIndex.end() ? nullptr : *it;
    return Item != nullptr;
}

TDDLItem *TDatabaseDDL::Add(std::unique_ptr<TDDLItem> Item)
{
    TDDLItem *raw = Item.get();
    raw->DatabaseDDL = this;
    if (const auto found = FIndex.find(raw); found != FIndex.end()) {
        TDDLItem *old = *found;
        FIndex.erase(found);
        auto it = std::find_if(FRows.begin(), FRows.end(), [&](const auto &row) { return row.get() == old; });
        *it = std::move(Item);
    } else {
        FRows.push_back(std::move(Item));
    }
    FIndex.insert(raw);
    return raw;
}

TDDLInternalCache::TDDLInternalCache() = default;
TDDLInternalCache::~TDDLInternalCache() = default;

TDatabaseDDL *TDDLInternalCache::FindSchema(const QString &DatabaseName) const
{
    return FSchemaIndex.value(LowerCaseAscii(DefaultSchemaName(UnquoteIdentifier(DatabaseName))), nullptr);
}

void TDDLInternalCache::Refresh(TDLSQLiteDatabase *Database, TDDLInternalCache *Previous,
                                TThrottledProgress &Progress)
{
    FSchemas.clear();
    FSchemaIndex.clear();
    FShadowNames.clear();
    FErrors.clear();
    TotalObjectCount = 0;
    if (!Database || !Database->Connected())
        return;
    FQuotes = IdentifierQuotes();
    QStringList names;
    Database->GetDatabaseNames(names);
    try {
        for (const QString &name : names) {
            FSchemas.emplace_back(name, std::make_unique<TDatabaseDDL>(this));
            ReadSchema(Database, name, *FSchemas.back().second, Previous, Progress);
            FSchemaIndex.insert(LowerCaseAscii(name), FSchemas.back().second.get());
        }
    } catch (...) {
        // The read before stays whole: it is still the current one.
        for (auto &[name, ddl] : FSchemas)
            ddl->GiveBack();
        throw;
    }
    for (auto &[name, ddl] : FSchemas) {
        const auto &rows = ddl->Rows();
        for (size_t i = 0; i < rows.size(); ++i)
            Resolve(*rows[i], ddl->TakenOver(i));
        if (ddl->FRead) {
            // Asking SQLite makes it connect every virtual table and work out the columns of
            // every view, a tenth of a second on a large schema: its answer is taken again as
            // long as no row it depends on changed.
            const QStringList *known = nullptr;
            if (ddl->FBefore) {
                const auto it = Previous->FShadowNames.constFind(const_cast<TDatabaseDDL *>(ddl->FBefore));
                if (it != Previous->FShadowNames.constEnd())
                    known = &it.value();
            }
            if (known && !ShadowTablesMayDiffer(*ddl)) {
                // Nothing a verdict depends on changed: the rows taken over keep theirs.
                FShadowNames.insert(ddl.get(), *known);
                for (size_t i = 0; i < rows.size(); ++i)
                    if (ddl->TakenOver(i)) {
                        rows[i]->IsFtsShadow = ddl->FTakenOver[i]->IsFtsShadow;
                        rows[i]->IsRtreeShadow = ddl->FTakenOver[i]->IsRtreeShadow;
                    } else {
                        DetectShadowTable(*rows[i], *ddl);
                    }
                continue;
            }
            ReadShadowTables(Database, name, *ddl);
        }
        for (const auto &row : rows)
            DetectShadowTable(*row, *ddl);
    }
}

bool TDDLInternalCache::ShadowTablesMayDiffer(const TDatabaseDDL &DDL) const
{
    // Whether a table is a shadow table follows from its name and the virtual tables of its
    // schema: only a new virtual table, one gone, or a new table named after one can change it.
    // The rows taken over left empty places in the read before.
    for (const auto &row : DDL.FBefore->Rows())
        if (row && row->IsVirtual)
            return true;
    const auto &rows = DDL.Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        const TDDLItem &row = *rows[i];
        if (DDL.TakenOver(i))
            continue;
        if (row.ItemType != kTable)
            continue;
        if (row.IsVirtual)
            return true;
        for (qsizetype cut = row.RawName.indexOf(QLatin1Char('_')); cut > 0;
             cut = row.RawName.indexOf(QLatin1Char('_'), cut + 1)) {
            TDDLItem *owner = nullptr;
            if (DDL.TryGetValue(kTable, row.RawName.left(cut), owner) && owner->IsVirtual)
                return true;
        }
    }
    return false;
}

void TDatabaseDDL::GiveBack()
{
    if (!FBefore)
        return;
    for (size_t i = 0; i < FRows.size(); ++i) {
        if (!TakenOver(i))
            continue;
        TDDLTakenOver &from = *FTakenOver[i];
        FRows[i]->FIndexes = std::move(from.Indexes);
        FRows[i]->FTriggers = std::move(from.Triggers);
        FRows[i]->IsFtsShadow = from.IsFtsShadow;
        FRows[i]->IsRtreeShadow = from.IsRtreeShadow;
        FRows[i]->DatabaseDDL = FBefore;
        FBefore->FRows[from.Position] = std::move(FRows[i]);
    }
    FIndex.clear();
    FReplaced.clear();
    FBefore->FIndex.clear();
    for (const auto &row : FBefore->FRows)
        FBefore->FIndex.insert(row.get());
    // What is left here are rows made anew, and their entries with them.
    std::erase(FRows, nullptr);
    for (const auto &row : FRows)
        FIndex.insert(row.get());
    FTakenOver.clear();
}

void TDDLInternalCache::ReadSchema(TDLSQLiteDatabase *Database, const QString &DatabaseName, TDatabaseDDL &DDL,
                                   TDDLInternalCache *Previous, TThrottledProgress &Progress)
{
    const TDLSQLiteDatabase::THandleTurn turn(*Database);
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
    // The rows come in the order of the read before, apart from what changed: each is first
    // compared with the next row of that read, and a row that did not change is taken over
    // with the names and verdicts worked out for it then. Making every row anew cost most of a
    // refresh of a large schema. Names written with other quotes than then are made anew.
    TDatabaseDDL *before =
        Previous && Previous->FQuotes == IdentifierQuotes() ? Previous->FindSchema(QuoteIdentifier(DatabaseName)) : nullptr;
    DDL.FBefore = before;
    if (before) {
        DDL.FTakenOver.resize(DDL.FRows.size());
        DDL.FTakenOver.reserve(before->FRows.size() + 1);
        DDL.FRows.reserve(before->FRows.size() + 1);
        // The lookup of the read before serves this one: the rows taken over are the same
        // objects. Rows made anew replace their entries, and the entries of rows that went are
        // taken out once the read is complete; GiveBack builds that read's lookup again.
        TDDLItem *masterRow = DDL.FRows.front().get();
        DDL.FIndex = std::move(before->FIndex);
        before->FIndex.clear();
        if (const auto found = DDL.FIndex.find(masterRow); found != DDL.FIndex.end()) {
            DDL.FReplaced.insert(masterRow, *found);
            DDL.FIndex.erase(found);
        }
        DDL.FIndex.insert(masterRow);
    }
    size_t next = 0;
    int rc;
    int rows = 0;
    while ((rc = d.sqlite3_step(stmt.stmt)) == SQLITE_ROW) {
        ++rows;
        ++TotalObjectCount;
        Progress.Report(kReading, TotalObjectCount, 0);
        std::optional<size_t> same;
        if (before) {
            auto &previous = before->FRows;
            while (next < previous.size() && previous[next]->RawName == master && previous[next]->ItemType == kTable)
                ++next;
            if (next < previous.size() && sameRow(*previous[next], d, stmt.stmt, DatabaseName)) {
                same = next++;
            } else {
                // Out of order: looked up by name, and found only a little ahead, after a
                // removal. Rows further away are made anew, which is never wrong.
                TDDLItem *found = nullptr;
                if (DDL.TryGetValue(columnText(d, stmt.stmt, 1), columnText(d, stmt.stmt, 0), found) &&
                    found->DatabaseDDL == before && sameRow(*found, d, stmt.stmt, DatabaseName)) {
                    for (size_t ahead = next; ahead < std::min(previous.size(), next + 16) && !same; ++ahead)
                        if (previous[ahead].get() == found) {
                            same = ahead;
                            next = ahead + 1;
                        }
                }
            }
        }
        if (same) {
            std::unique_ptr<TDDLItem> item = std::move(before->FRows[*same]);
            TDDLTakenOver from{*same, std::move(item->FIndexes), std::move(item->FTriggers),
                                          item->IsFtsShadow, item->IsRtreeShadow};
            item->FIndexes.clear();
            item->FTriggers.clear();
            item->DatabaseDDL = &DDL;
            DDL.FRows.push_back(std::move(item));
            DDL.FTakenOver.push_back(std::move(from));
            continue;
        }
        auto item = std::make_unique<TDDLItem>();
        item->RawName = columnText(d, stmt.stmt, 0);
        // Never unquoted first: a table stored as [z] is not the table z.
        item->Name = QuoteNameIfNeeded(item->RawName);
        item->ItemType = itemType(d, stmt.stmt, 1);
        item->RawTableName = columnText(d, stmt.stmt, 2);
        item->TableName = QuoteNameIfNeeded(item->RawTableName);
        item->SQL = columnText(d, stmt.stmt, 3);
        item->DatabaseName = DatabaseName;
        if (before) {
            // The entry of the same name is the row of the read before, or one of this read.
            TDDLItem *replaced = nullptr;
            if (const auto found = DDL.FIndex.find(item.get()); found != DDL.FIndex.end()) {
                replaced = *found;
                DDL.FIndex.erase(found);
            }
            if (replaced && replaced->DatabaseDDL == &DDL) {
                DDL.FIndex.insert(replaced);
                DDL.Add(std::move(item));
            } else {
                if (replaced)
                    DDL.FReplaced.insert(item.get(), replaced);
                DDL.FIndex.insert(item.get());
                item->DatabaseDDL = &DDL;
                DDL.FRows.push_back(std::move(item));
            }
            DDL.FTakenOver.emplace_back();
        } else {
            DDL.Add(std::move(item));
        }
    }
    // A lock, or any error once rows came, means rows are missing: the whole read fails and is
    // tried again later. A schema that fails before its first row for another reason stays as
    // it was, like one that cannot be prepared: damage does not go away by reading again.
    const int primary = rc & 0xff;
    if (rc != SQLITE_DONE && rows == 0 && primary != SQLITE_BUSY && primary != SQLITE_LOCKED) {
        if (before) {
            DDL.GiveBack();
            DDL.FBefore = nullptr;
        }
        keepPrevious();
        return;
    }
    if (rc != SQLITE_DONE)
        throw Exception(schemaError(DatabaseName, errorText(d, Database->Handle())));
    if (before)
        for (const auto &row : before->FRows)
            if (row)
                if (const auto found = DDL.FIndex.find(row.get()); found != DDL.FIndex.end() && *found == row.get())
                    DDL.FIndex.erase(found);
    DDL.FRead = true;
}

void TDDLInternalCache::ReadShadowTables(TDLSQLiteDatabase *Database, const QString &DatabaseName, TDatabaseDDL &DDL)
{
    const TDLSQLiteDatabase::THandleTurn turn(*Database);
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

void TDDLInternalCache::Resolve(TDDLItem &Item, bool NamesKnown)
{
    Item.IsFtsShadow = Item.IsRtreeShadow = false;
    // A copy of the same row read with the same quotes keeps its names and verdicts; only its
    // links are made anew.
    if (!NamesKnown || Item.FUnparsed)
        ResolveNames(Item);
    Link(Item);
}

void TDDLInternalCache::ResolveNames(TDDLItem &Item)
{
    Item.IsVirtual = Item.IsSystem = Item.FUnparsed = false;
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
                Item.FUnparsed = true;
                return;
            }
            Item.IsVirtual = true;
            Item.ModuleName = UnquoteIdentifier(stmt->ModuleName);
            Item.ModuleArguments = stmt->Arguments.join(QStringLiteral("\r\n")).trimmed();
        }
    }
}

void TDDLInternalCache::Link(TDDLItem &Item)
{
    if (Item.ItemType == kIndex) {
        TDDLItem *table = nullptr;
        if (Item.DatabaseDDL->TryGetValue(kTable, Item.RawTableName, table))
            table->FIndexes.append(&Item);
        else
            FErrors << QStringLiteral("Error parsing schema for ") + Item.TableName;
    } else if (Item.ItemType == kTrigger) {
        TDDLItem *owner = nullptr;
        if (!Item.DatabaseDDL->TryGetValue(kTable, Item.RawTableName, owner))
            Item.DatabaseDDL->TryGetValue(kView, Item.RawTableName, owner);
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
        else if (!isTempSchema(Item.DatabaseName))
            FErrors << QStringLiteral("Error parsing schema for ") + Item.TableName;
        // A temporary trigger outlives the table or view of another schema it watched when
        // another connection drops or renames it: SQLite keeps the trigger, which fires again
        // once an object of that name is back. No owner is no damage, and every refresh
        // failing for it would leave the user no way out.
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

    // The rows of the read before that have a row of the same schema, type and name now.
    QSet<const TDDLItem *> kept;
    for (const auto &[schema, ddl] : FCurrent->Schemas()) {
        const TDatabaseDDL *before = ddl->FBefore ? ddl->FBefore : FOld->FindSchema(QuoteIdentifier(schema));
        const auto &rows = ddl->Rows();
        for (size_t i = 0; i < rows.size(); ++i) {
            TDDLItem *row = rows[i].get();
            if (row->ItemType != kTable && row->ItemType != kView)
                continue;
            if (ddl->TakenOver(i)) {
                // The same row as before: changed only through its indexes, triggers or verdicts.
                if (!row->SameLinks(*ddl->FTakenOver[i]))
                    FModified.insert(LowerCaseAscii(row->ShortName), row);
                continue;
            }
            // Rows taken over are no longer the read before's: only a row left there is the old one.
            TDDLItem *old = nullptr;
            if (ddl->FBefore)
                old = ddl->FReplaced.value(row, nullptr);
            else if (before)
                before->TryGetValue(row->ItemType, row->RawName, old);
            if (!old) {
                FAdded.insert(LowerCaseAscii(row->ShortName), row);
                continue;
            }
            kept.insert(old);
            if (!row->Equals(*old)) {
                if (old->IsVirtual != row->IsVirtual) {
                    FDeleted.insert(LowerCaseAscii(old->ShortName), old);
                    FAdded.insert(LowerCaseAscii(row->ShortName), row);
                } else {
                    FModified.insert(LowerCaseAscii(row->ShortName), row);
                }
            }
        }
    }
    // What is left of the read before holds the rows that changed or went; nothing looks them up.
    for (const auto &[schema, ddl] : FOld->Schemas()) {
        std::erase(ddl->FRows, nullptr);
        ddl->FIndex.clear();
        for (const auto &row : ddl->Rows())
            if ((row->ItemType == kTable || row->ItemType == kView) && !kept.contains(row.get()))
                FDeleted.insert(LowerCaseAscii(row->ShortName), row.get());
    }
    for (const auto &[schema, ddl] : FCurrent->Schemas()) {
        ddl->FBefore = nullptr;
        ddl->FTakenOver = {};
        ddl->FReplaced = {};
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
