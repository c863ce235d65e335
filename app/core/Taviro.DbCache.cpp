/*
 * Remembers open databases and the columns chosen per table, and brings a remembered database
 * back. RememberDatabase reads a connection into a TDbCacheItem; later ShouldReopen tells whether
 * an entry is worth opening, and ReopenDatabase sets up a closed connection from it, opens it and
 * hands over to RestoreExtensionsAndAttachments. Keys pass through KeyToText on the way in and
 * KeyFromText on the way out. The column cache is separate: a list searched by alias and table
 * name, which has to be told when either is renamed.
 */
#include "Taviro.DbCache.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Rtti.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.RecordSet.h"
#include "Vmx.SQLite3.Extensions.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.System.DataConversion.h"

#include <QFileInfo>

namespace taviro {

TDbItem::TDbItem(QObject *parent) : QObject(parent) {}

TDbItemList::TDbItemList(QObject *parent) : TVmxObjectList(true, parent) {}

// Both lists are children of the item, so they exist from the start and are deleted with it; the
// setters change their content and never the pointers.
TDbCacheItem::TDbCacheItem(QObject *parent)
    : TDbItem(parent), m_dbItems(new TDbItemList(this)), m_extensions(new vmx::TExtensionList(this))
{
}

TDbCacheItem::~TDbCacheItem() = default;

void TDbCacheItem::SetDbItems(TDbItemList *value)
{
    // The item's own list passed back changes nothing, and null empties the list instead of
    // removing it.
    if (value && value != m_dbItems)
        m_dbItems->CopyFrom(*value);
    else if (!value)
        m_dbItems->Clear();
}

void TDbCacheItem::SetExtensions(vmx::TExtensionList *value)
{
    if (value && value != m_extensions)
        m_extensions->Assign(*value);
    else if (!value)
        m_extensions->Clear();
}

TDbCache::TDbCache(QObject *parent) : TVmxObjectList(true, parent) {}

TColumnsCacheItem::TColumnsCacheItem(QObject *parent) : QObject(parent) {}

TColumnsCache::TColumnsCache(QObject *parent) : TVmxObjectList(true, parent) {}

TColumnsCacheItem *TColumnsCache::Find(const QString &aliasName, const QString &tableName) const
{
    for (int i = 0; i < Count(); ++i) {
        TColumnsCacheItem *item = Items(i);
        if (item->AliasName() == aliasName && item->TableName() == tableName)
            return item;
    }
    return nullptr;
}

void TColumnsCache::SetColumns(const QString &aliasName, const QString &tableName, const QStringList &columns)
{
    // Finds or adds the entry first, then fills or removes it, so an empty list leaves no entry
    // behind even for a table that had none.
    TColumnsCacheItem *item = Find(aliasName, tableName);
    if (!item) {
        item = new TColumnsCacheItem;
        item->SetAliasName(aliasName);
        item->SetTableName(tableName);
        Add(item);
    }
    if (!columns.isEmpty())
        item->SetColumns(columns);
    else
        Remove(item);
}

void TColumnsCache::ClearAlias(const QString &aliasName)
{
    // Runs backwards because a deletion shifts the later items down: after item 2 is deleted, the
    // former item 3 takes its place, and that one has been looked at already.
    for (int i = Count() - 1; i >= 0; --i)
        if (Items(i)->AliasName() == aliasName)
            Delete(i);
}

void TColumnsCache::RenameAlias(const QString &oldAliasName, const QString &newAliasName)
{
    // An alias can have one entry per table, so the loop goes on after a match, unlike
    // RenameTable, which changes a single entry.
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->AliasName() == oldAliasName)
            Items(i)->SetAliasName(newAliasName);
}

void TColumnsCache::RenameTable(const QString &aliasName, const QString &oldTableName, const QString &newTableName)
{
    if (TColumnsCacheItem *item = Find(aliasName, oldTableName))
        item->SetTableName(newTableName);
}

std::shared_ptr<ILayoutCache> GetLayoutCache()
{
    return vmx::GetService<ILayoutCache>();
}

QString KeyToText(const QByteArray &key)
{
    // The bytes 01 AB become x'01AB'; no key stays an empty text rather than the empty literal
    // x''.
    return key.isEmpty() ? QString() : vmx::BytesToBlobLiteral(key);
}

QByteArray KeyFromText(const QString &text)
{
    return vmx::SQLLiteralToBytes(text);
}

std::unique_ptr<TDbCacheItem> RememberDatabase(vmx::TDLSQLiteDatabaseExt &db, const QString &layout, bool rememberKeys)
{
    auto item = std::make_unique<TDbCacheItem>();
    item->SetFileName(db.FileName());
    item->SetAliasName(db.AliasName());
    item->SetOpenReadOnly(db.OpenReadOnly());
    if (rememberKeys)
        item->SetEncryptionKey(KeyToText(db.EncryptionKeys(QStringLiteral("main"))));
    item->Extensions()->Assign(db.Extensions());
    item->SetLayout(layout);
    // A database whose file could not be read still comes back; it has nothing attached.
    if (!db.Connected())
        return item;
    // The connection itself is asked for its schemas, so a database attached by a plain ATTACH
    // statement is remembered too.
    const vmx::IRecordSetPtr schemas = db.GetRecordSet(QStringLiteral("PRAGMA database_list"));
    for (int row = 0; row < schemas->GetRecordCount(); ++row) {
        const QString name = schemas->GetValueByName(row, QStringLiteral("name"));
        // The main schema is the item itself, and temp lives only as long as the connection, so
        // neither is something to attach again.
        if (vmx::SameTextAscii(name, u"main") || vmx::SameTextAscii(name, u"temp"))
            continue;
        auto attached = new TDbItem;
        attached->SetAliasName(name);
        attached->SetFileName(schemas->GetValueByName(row, QStringLiteral("file")));
        if (rememberKeys)
            attached->SetEncryptionKey(KeyToText(db.EncryptionKeys(name)));
        item->DbItems()->Add(attached);
    }
    return item;
}

bool ShouldReopen(const TDbCacheItem &item)
{
    return item.FileName().compare(QStringLiteral(":memory:"), Qt::CaseInsensitive) == 0
           || QFileInfo::exists(item.FileName());
}

void ReopenDatabase(const TDbCacheItem &item, vmx::TDLSQLiteDatabaseExt &db,
                    const std::function<void(const QString &)> &onError)
{
    db.SetFileName(item.FileName());
    db.SetAliasName(item.AliasName());
    db.SetOpenReadOnly(item.OpenReadOnly());
    // File, alias, read-only state and key have to be in place before Open, which needs the key to
    // read an encrypted file. An exception from Open leaves this function, so nothing is loaded
    // into or attached to a database that did not open.
    db.SetEncryptionKeys(QStringLiteral("main"), KeyFromText(item.EncryptionKey()));
    db.Open();
    RestoreExtensionsAndAttachments(item, db, onError);
}

void RestoreExtensionsAndAttachments(const TDbCacheItem &item, vmx::TDLSQLiteDatabaseExt &db,
                                     const std::function<void(const QString &)> &onError)
{
    // Gives each step its own try block, so one failure does not keep the rest from being tried.
    // Only vmx::Exception is caught; another exception ends the whole restore.
    auto guarded = [&](const std::function<void()> &step) {
        try {
            step();
        } catch (const vmx::Exception &e) {
            onError(e.message());
        }
    };
    for (int i = 0; i < item.Extensions()->Count(); ++i) {
        const vmx::TSQLiteExtension *extension = item.Extensions()->Items(i);
        // An extension marked Auto loads by itself and would be loaded a second time here.
        if (!extension->Auto)
            guarded([&] { db.LoadExtension(extension->FileName, extension->EntryPoint); });
    }
    // Attached in list order, which is the order RememberDatabase read them in, and under the
    // aliases they had.
    for (int i = 0; i < item.DbItems()->Count(); ++i) {
        const TDbItem *attached = item.DbItems()->Items(i);
        guarded([&] { db.Attach(attached->FileName(), attached->AliasName(), KeyFromText(attached->EncryptionKey())); });
    }
}

void RegisterDbCacheClasses()
{
    // Only the item classes are registered; a TDbCacheItem creates its two lists in its
    // constructor.
    vmx::RegisterClass<TDbItem>();
    vmx::RegisterClass<TDbCacheItem>();
    vmx::RegisterClass<TColumnsCacheItem>();
}

} // namespace taviro
