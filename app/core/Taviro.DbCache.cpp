#include "Taviro.DbCache.h"

#include "Vmx.Rtti.h"
#include "Vmx.SQLite3.Extensions.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.System.DataConversion.h"

namespace taviro {

TDbItem::TDbItem(QObject *parent) : QObject(parent) {}

TDbItemList::TDbItemList(QObject *parent) : TVmxObjectList(true, parent) {}

TDbCacheItem::TDbCacheItem(QObject *parent)
    : TDbItem(parent), m_dbItems(new TDbItemList(this)), m_extensions(new vmx::TExtensionList(this))
{
}

TDbCacheItem::~TDbCacheItem() = default;

void TDbCacheItem::SetDbItems(TDbItemList *value)
{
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
    for (int i = Count() - 1; i >= 0; --i)
        if (Items(i)->AliasName() == aliasName)
            Delete(i);
}

void TColumnsCache::RenameAlias(const QString &oldAliasName, const QString &newAliasName)
{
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
    return key.isEmpty() ? QString() : vmx::BytesToBlobLiteral(key);
}

QByteArray KeyFromText(const QString &text)
{
    return vmx::SQLLiteralToBytes(text);
}

void RegisterDbCacheClasses()
{
    vmx::RegisterClass<TDbItem>();
    vmx::RegisterClass<TDbCacheItem>();
    vmx::RegisterClass<TColumnsCacheItem>();
}

} // namespace taviro
