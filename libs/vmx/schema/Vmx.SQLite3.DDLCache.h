#pragma once
// The stored DDL of every object of every schema of one connection, read straight from the
// master tables, and what changed since the previous read: the schema model rebuilds only the
// tables and views that were added, changed or removed.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vmx {

class TDLSQLiteDatabase;
class TDatabaseDDL;
class TDDLInternalCache;
class TThrottledProgress;

class TDDLItem;

// A row of one read taken over by the next: where it was, and its links and verdicts then.
struct TDDLTakenOver
{
    size_t Position = 0;
    QList<TDDLItem *> Indexes;
    QList<TDDLItem *> Triggers;
    bool IsFtsShadow = false;
    bool IsRtreeShadow = false;
};

// One master-table row. Names are kept twice: as written by the user (quoted only where a
// plain identifier would not do) and raw, as SQLite stores them; lookups use the raw form, so
// the quote style never changes which row a name finds.
class TDDLItem
{
public:
    QString DatabaseName;
    QString Name;
    QString ItemType;
    QString TableName;
    QString SQL;
    bool IsVirtual = false;
    QString ModuleName;
    bool IsFtsShadow = false;
    bool IsRtreeShadow = false;
    bool IsSystem = false;
    QString FullName;
    QString ShortName;
    QString ModuleArguments;
    QString RawName;
    QString RawTableName;
    TDatabaseDDL *DatabaseDDL = nullptr;

    const QList<TDDLItem *> &Indexes() const { return FIndexes; }
    const QList<TDDLItem *> &Triggers() const { return FTriggers; }

    // Same stored text, schema, shadow flags, and indexes and triggers equal position by position.
    bool Equals(const TDDLItem &Source) const;

private:
    friend class TDDLInternalCache;
    friend class TDatabaseDDL;
    friend class TDDLCache;
    bool SameLinks(const TDDLTakenOver &Before) const;
    QList<TDDLItem *> FIndexes;
    QList<TDDLItem *> FTriggers;
    bool FUnparsed = false; // a virtual table's text that did not parse
};

// Rows are found by type and raw name, ASCII letter case aside, without a key of their own:
// a large schema has tens of thousands of rows.
struct TDDLItemKey
{
    QStringView ItemType;
    QStringView Name;
};

struct TDDLItemKeyHash
{
    using is_transparent = void;
    size_t operator()(const TDDLItem *Item) const;
    size_t operator()(const TDDLItemKey &Key) const;
};

struct TDDLItemKeyEqual
{
    using is_transparent = void;
    bool operator()(const TDDLItem *A, const TDDLItem *B) const;
    bool operator()(const TDDLItemKey &A, const TDDLItem *B) const;
    bool operator()(const TDDLItem *A, const TDDLItemKey &B) const;
};

// The rows of one schema, in the order the master table gave them.
class TDatabaseDDL
{
public:
    explicit TDatabaseDDL(TDDLInternalCache *Cache) : DDLCache(Cache) {}

    // Raw names in any letter case; Items raises a lookup error when the row is missing.
    TDDLItem *Items(const QString &ItemType, const QString &ItemName) const;
    bool TryGetValue(const QString &ItemType, const QString &ItemName, TDDLItem *&Item) const;
    // Keyed by the item's own type and raw name; replaces a row of the same key.
    TDDLItem *Add(std::unique_ptr<TDDLItem> Item);
    const std::vector<std::unique_ptr<TDDLItem>> &Rows() const { return FRows; }

    TDDLInternalCache *DDLCache;

private:
    friend class TDDLInternalCache;
    friend class TDDLCache;
    std::vector<std::unique_ptr<TDDLItem>> FRows;
    std::unordered_set<TDDLItem *, TDDLItemKeyHash, TDDLItemKeyEqual> FIndex;
    // Kept from a read until the differences to the read before it are taken: that read's rows
    // of this schema, and for each row of this one where it came from when it is the very row
    // of that read (the same master row, taken over), with that row's links and verdicts.
    TDatabaseDDL *FBefore = nullptr;
    std::vector<std::optional<TDDLTakenOver>> FTakenOver;
    QHash<const TDDLItem *, TDDLItem *> FReplaced; // a row made anew: the row of the same name before
    bool FRead = false;
    bool TakenOver(size_t Row) const { return Row < FTakenOver.size() && FTakenOver[Row]; }
    // Hands the rows taken over back to the read before, as they were.
    void GiveBack();
};

// One complete read of every schema.
class TDDLInternalCache
{
public:
    TDDLInternalCache();
    ~TDDLInternalCache();

    // Reads every schema of Database. A schema whose master table cannot be prepared keeps
    // its rows of Previous; rows that cannot be placed become lines of Errors. Raises when a
    // master table cannot be read to its end.
    // The rows that did not change are taken over from Previous, which keeps the others and
    // gives up its lookups to this read: from then on it only holds what changed or went.
    void Refresh(TDLSQLiteDatabase *Database, TDDLInternalCache *Previous, TThrottledProgress &Progress);

    int TotalObjectCount = 0;
    const QStringList &Errors() const { return FErrors; }
    const std::vector<std::pair<QString, std::unique_ptr<TDatabaseDDL>>> &Schemas() const { return FSchemas; }
    TDatabaseDDL *FindSchema(const QString &DatabaseName) const;

    void GetTableNames(const QString &DatabaseName, QStringList &List, bool IncludeSystemTables,
                       QList<TDDLItem *> *Objects = nullptr) const;
    void GetViewNames(const QString &DatabaseName, QStringList &List, QList<TDDLItem *> *Objects = nullptr) const;
    void GetVirtualTableNames(const QString &DatabaseName, QStringList &List, QList<TDDLItem *> *Objects = nullptr) const;
    void GetTableNames(QStringList &List, bool IncludeSystemTables, QList<TDDLItem *> *Objects = nullptr) const;
    void GetViewNames(QStringList &List, QList<TDDLItem *> *Objects = nullptr) const;
    void GetVirtualTableNames(QStringList &List, QList<TDDLItem *> *Objects = nullptr) const;

    // Schema and name as the user writes them, quoted or not.
    TDDLItem *FindItem(const QString &ItemType, const QString &DatabaseName, const QString &ItemName) const;
    TDDLItem *FindItemByFullName(const QString &ItemType, const QString &FullName) const;
    TDDLItem *FindTable(const QString &DatabaseName, const QString &Name) const;
    TDDLItem *FindView(const QString &DatabaseName, const QString &Name) const;
    TDDLItem *FindTableByFullName(const QString &FullName) const;
    TDDLItem *FindViewByFullName(const QString &FullName) const;

private:
    void ReadSchema(TDLSQLiteDatabase *Database, const QString &DatabaseName, TDatabaseDDL &DDL,
                    TDDLInternalCache *Previous, TThrottledProgress &Progress);
    void ReadShadowTables(TDLSQLiteDatabase *Database, const QString &DatabaseName, TDatabaseDDL &DDL);
    bool ShadowTablesMayDiffer(const TDatabaseDDL &DDL) const;
    void Resolve(TDDLItem &Item, bool NamesKnown);
    void ResolveNames(TDDLItem &Item);
    void Link(TDDLItem &Item);
    void DetectShadowTable(TDDLItem &Item, const TDatabaseDDL &DDL) const;
    TDDLItem *FindOwner(const QString &DatabaseName, const QString &RawTableName) const;

    std::vector<std::pair<QString, std::unique_ptr<TDatabaseDDL>>> FSchemas;
    QHash<QString, TDatabaseDDL *> FSchemaIndex;
    QHash<TDatabaseDDL *, QStringList> FShadowNames; // from pragma table_list; absent: use suffixes
    QStringList FErrors;
    QString FQuotes; // the identifier quotes the names were written with
};

class TDDLCache
{
public:
    using TItemSet = QHash<QString, TDDLItem *>;

    TDDLCache();
    ~TDDLCache();
    TDDLCache(const TDDLCache &) = delete;
    TDDLCache &operator=(const TDDLCache &) = delete;

    void Clear();
    // Reads every schema aside and, only when the read succeeds, makes it current and
    // recomputes the three sets. A failed read raises and leaves the cache as it was, with
    // empty sets. The rows that did not change stay the same objects.
    void Refresh(TDLSQLiteDatabase *Database);

    void GetTableNames(const QString &DatabaseName, QStringList &List, bool IncludeSystemTables) const;
    void GetViewNames(const QString &DatabaseName, QStringList &List) const;
    void GetVirtualTableNames(const QString &DatabaseName, QStringList &List) const;
    void GetTableNames(QStringList &List, bool IncludeSystemTables) const;
    void GetViewNames(QStringList &List) const;
    void GetVirtualTableNames(QStringList &List) const;
    TDDLItem *GetTableDDL(const QString &DatabaseName, const QString &TableName) const;
    TDDLItem *GetTableDDL(const QString &FullName) const;
    TDDLItem *GetViewDDL(const QString &FullName) const;
    TDDLItem *GetViewDDL(const QString &DatabaseName, const QString &ViewName) const;

    // Keyed by the lower-cased short name. Added and Modified hold current rows, Deleted rows
    // of the previous read, valid until the next Refresh.
    const TItemSet &Added() const { return FAdded; }
    const TItemSet &Modified() const { return FModified; }
    const TItemSet &Deleted() const { return FDeleted; }
    // Rows of the last read that could not be placed, and schemas that could not be read.
    const QStringList &Errors() const { return FErrors; }
    const TDDLInternalCache &Current() const { return *FCurrent; }

private:
    std::unique_ptr<TDDLInternalCache> FOld;
    std::unique_ptr<TDDLInternalCache> FCurrent;
    TItemSet FAdded;
    TItemSet FModified;
    TItemSet FDeleted;
    QStringList FErrors;
};

} // namespace vmx
