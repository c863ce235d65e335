#pragma once
// The per-database state kept across program runs: the databases that were open at exit, with
// what reopening them needs, and the grid columns the user chose per table. Both are lists of
// the settings object and are saved with it. Keys are kept in their key text form: "x'" and
// upper-case hexadecimal digits and "'", empty for no key.
#include "Vmx.Guid.h"
#include "Vmx.ObjectList.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

Q_MOC_INCLUDE("Vmx.SQLite3.Extensions.h")

namespace vmx {
class TDLSQLiteDatabaseExt;
class TExtensionList;
} // namespace vmx

namespace taviro {

// One attached database.
class TDbItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(QString AliasName READ AliasName WRITE SetAliasName)
    Q_PROPERTY(QString EncryptionKey READ EncryptionKey WRITE SetEncryptionKey)
public:
    Q_INVOKABLE explicit TDbItem(QObject *parent = nullptr);

    const QString &FileName() const { return m_fileName; }
    void SetFileName(const QString &value) { m_fileName = value; }
    // The schema name it is attached under.
    const QString &AliasName() const { return m_aliasName; }
    void SetAliasName(const QString &value) { m_aliasName = value; }
    // In key text form; empty when it has no key.
    const QString &EncryptionKey() const { return m_encryptionKey; }
    void SetEncryptionKey(const QString &value) { m_encryptionKey = value; }

private:
    QString m_fileName;
    QString m_aliasName;
    QString m_encryptionKey;
};

class TDbItemList : public vmx::TVmxObjectList<TDbItem>
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TDbItemList(QObject *parent = nullptr);
};

// One remembered open database. Its EncryptionKey is the key of its "main" schema.
class TDbCacheItem : public TDbItem
{
    Q_OBJECT
    Q_PROPERTY(bool OpenReadOnly READ OpenReadOnly WRITE SetOpenReadOnly)
    Q_PROPERTY(taviro::TDbItemList *DbItems READ DbItems WRITE SetDbItems)
    Q_PROPERTY(vmx::TExtensionList *Extensions READ Extensions WRITE SetExtensions)
    Q_PROPERTY(QString Layout READ Layout WRITE SetLayout)
public:
    Q_INVOKABLE explicit TDbCacheItem(QObject *parent = nullptr);
    ~TDbCacheItem() override;

    bool OpenReadOnly() const { return m_openReadOnly; }
    void SetOpenReadOnly(bool value) { m_openReadOnly = value; }
    // The attached databases; the setter copies item by item.
    TDbItemList *DbItems() const { return m_dbItems; }
    void SetDbItems(TDbItemList *value);
    // The extensions loaded into the connection; the setter copies.
    vmx::TExtensionList *Extensions() const { return m_extensions; }
    void SetExtensions(vmx::TExtensionList *value);
    // The query-builder layout of the database.
    const QString &Layout() const { return m_layout; }
    void SetLayout(const QString &value) { m_layout = value; }

private:
    bool m_openReadOnly = false;
    TDbItemList *m_dbItems;             // child
    vmx::TExtensionList *m_extensions;  // child
    QString m_layout;
};

class TDbCache : public vmx::TVmxObjectList<TDbCacheItem>
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TDbCache(QObject *parent = nullptr);
};

// The columns chosen for one table of one database, in display order.
class TColumnsCacheItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString AliasName READ AliasName WRITE SetAliasName)
    Q_PROPERTY(QString TableName READ TableName WRITE SetTableName)
    Q_PROPERTY(QStringList Columns READ Columns WRITE SetColumns)
public:
    Q_INVOKABLE explicit TColumnsCacheItem(QObject *parent = nullptr);

    const QString &AliasName() const { return m_aliasName; }
    void SetAliasName(const QString &value) { m_aliasName = value; }
    const QString &TableName() const { return m_tableName; }
    void SetTableName(const QString &value) { m_tableName = value; }
    const QStringList &Columns() const { return m_columns; }
    void SetColumns(const QStringList &value) { m_columns = value; }

private:
    QString m_aliasName;
    QString m_tableName;
    QStringList m_columns;
};

// Names compare exactly here (letter case counts): the cache keys what the data tab holds.
class TColumnsCache : public vmx::TVmxObjectList<TColumnsCacheItem>
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TColumnsCache(QObject *parent = nullptr);

    // The first item of that alias and table; nullptr when none.
    TColumnsCacheItem *Find(const QString &aliasName, const QString &tableName) const;
    // Stores the columns of the table; an empty list removes its entry.
    void SetColumns(const QString &aliasName, const QString &tableName, const QStringList &columns);
    // Removes every entry of the alias, keeping the others in order.
    void ClearAlias(const QString &aliasName);
    void RenameAlias(const QString &oldAliasName, const QString &newAliasName);
    // Nothing when the table has no entry.
    void RenameTable(const QString &aliasName, const QString &oldTableName, const QString &newTableName);
};

// The query-builder layout of each open database, kept by the open-database list while the
// program runs.
class ILayoutCache
{
public:
    static constexpr vmx::Guid IID{"{A866EA1B-3556-4C6C-88EC-D117AC9A533B}"};
    virtual ~ILayoutCache() = default;
    // Empty for an alias without a layout.
    virtual QString GetLayout(const QString &alias) = 0;
    // Adds or replaces.
    virtual void SetLayout(const QString &alias, const QString &value) = 0;
};

// Raises the registry's "Service factory not found for " error when nothing serves it.
std::shared_ptr<ILayoutCache> GetLayoutCache();

// A key in its text form, empty for no key; and back. Text that is not a blob literal gives
// its own bytes (a quoted text those between the quotes), as keys typed by users do.
QString KeyToText(const QByteArray &key);
QByteArray KeyFromText(const QString &text);

// The entry that reopens the open database Db as it is: its file, alias, read-only state,
// extensions and attached databases (none while it is not connected), and Layout. Keys, of
// "main" and of the attached files alike, are kept only when RememberKeys.
std::unique_ptr<TDbCacheItem> RememberDatabase(vmx::TDLSQLiteDatabaseExt &db, const QString &layout, bool rememberKeys);
// Whether an entry is reopened at start: its file still exists, or it is an in-memory database.
bool ShouldReopen(const TDbCacheItem &item);
// Opens the entry's database in the closed connection Db with its file, alias, key and
// read-only state, then loads the extensions that do not load by themselves and attaches the
// attached databases with their keys. Raises when the database does not open; an extension
// or attachment that fails goes to OnError and the next one is tried.
void ReopenDatabase(const TDbCacheItem &item, vmx::TDLSQLiteDatabaseExt &db,
                    const std::function<void(const QString &)> &onError);

// What ReopenDatabase does once the database is open: the extensions that do not load by
// themselves, then the attached databases with their keys; each failure goes to OnError
// (called while its exception is being handled) and the next one is tried.
void RestoreExtensionsAndAttachments(const TDbCacheItem &item, vmx::TDLSQLiteDatabaseExt &db,
                                     const std::function<void(const QString &)> &onError);

// Registers the item classes by name, so that the settings file can recreate them.
void RegisterDbCacheClasses();

} // namespace taviro
