// What the main view model keeps between runs: the open databases with their aliases, keys,
// layouts, extensions and attached files; the SQL files of the SQL tabs; and the extensions
// loaded into every connection. Restoring never stops at a broken entry: each database, each
// extension and each attachment fails on its own, shown by the process-wide handler.
#include "Taviro.MainViewModel.h"

#include "Taviro.DatabaseFiles.h"
#include "Taviro.DbCache.h"
#include "Taviro.MetadataList.h"
#include "Taviro.SQLViewModel.h"
#include "Taviro.Settings.h"
#include "Taviro.SettingsService.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.DriverHack.h"
#include "Vmx.SQLite3.Extensions.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.ServedEvents.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <set>
#include <utility>
#include <vector>

using namespace vmx;

namespace taviro {

void TTaviroMainViewModel::StoreOpenDatabases()
{
    if (!FMetadataList)
        return;
    TTaviroSettings &settings = GetSettings();
    const bool rememberKeys = settings.GetRememberEncryptionKeys();
    TDbCache *cache = settings.GetDbCache();
    cache->BeginUpdate();
    try {
        cache->Clear();
        for (int i = 0; i < FMetadataList->Count(); ++i) {
            TDLSQLiteDatabaseExt *db = FMetadataList->Database(FMetadataList->Items(i));
            if (!db)
                continue;
            // Keys of attached files follow the same setting as the main key: a key the user
            // did not ask to keep never reaches the settings file.
            cache->Add(RememberDatabase(*db, FMetadataList->GetLayout(db->AliasName()), rememberKeys).release());
        }
    } catch (...) {
        cache->EndUpdate();
        throw;
    }
    cache->EndUpdate();

    TColumnsCache *columns = settings.GetColumnsCache();
    for (int i = columns->Count() - 1; i >= 0; --i) {
        const TColumnsCacheItem *item = columns->Items(i);
        TDLSQLiteMetadata *metadata = FMetadataList->FindAlias(item->AliasName());
        QObject *object = nullptr;
        if (!metadata || !metadata->FindObject(item->TableName(), object) || !object)
            columns->Delete(i);
    }
}

void TTaviroMainViewModel::openDatabasesChanged(QObject *, QObject *, TVmxCollectionNotification Action)
{
    using enum TVmxCollectionNotification;
    if (Action != vnAdded && Action != vnRemoved && Action != vnExtracted && Action != vnListModified)
        return;
    // Stored once the change is complete: a database being removed is still in the list
    // while its removal is announced.
    if (FOpenDatabasesStorePending)
        return;
    FOpenDatabasesStorePending = true;
    // The list is stored in the settings' database: never from inside another connection's
    // statement that serves the window (closing a database commits its transaction so).
    PostAfterServing(this, [this] {
        FOpenDatabasesStorePending = false;
        GuardedCall([this] { storeOpenDatabasesNow(); });
    });
}

void TTaviroMainViewModel::storeOpenDatabasesNow()
{
    // A restore half done would be remembered as the whole list.
    if (FRestoringOpenDatabases || !FMetadataList || !GetSettings().GetRememberOpenDatabases())
        return;
    StoreOpenDatabases();
    SaveSettings();
}

void TTaviroMainViewModel::RestoreOpenDatabases()
{
    FRestoringOpenDatabases = true;
    const auto restored = qScopeGuard([this] {
        FRestoringOpenDatabases = false;
        openDatabasesChanged(nullptr, nullptr, TVmxCollectionNotification::vnListModified);
    });
    // A copy: opening changes the settings' list (the recent databases, the selection).
    TDbCache remembered;
    remembered.CopyFrom(*GetSettings().GetDbCache());
    for (int i = 0; i < remembered.Count(); ++i) {
        const TDbCacheItem &item = *remembered.Items(i);
        GuardedCall([&] {
            if (!ShouldReopen(item))
                return;
            // Another database may hold the remembered alias by now.
            const QString alias = UniqueAlias(item.AliasName(), item.FileName(), OpenAliases());
            const int before = FMetadataList->Count();
            try {
                FMetadataList->OpenDatabase(item.FileName(), alias, item.OpenReadOnly(), KeyFromText(item.EncryptionKey()));
            } catch (const ESQLiteException &e) {
                if ((e.ErrorCode() & 0xff) != 26 || !SupportsEncryption())
                    throw;
                OpenDatabase(item.FileName(), alias, item.OpenReadOnly());
            }
            TDLSQLiteMetadata *metadata = FMetadataList->CurrentMetadata();
            // Nothing new when the user cancelled the key, or the file was open already.
            if (FMetadataList->Count() == before || !metadata || metadata->AliasName() != alias)
                return;
            FMetadataList->SetLayout(alias, item.Layout());
            // Shown one by one: a missing extension or attached file costs only itself.
            RestoreExtensionsAndAttachments(item, *metadata->Database(), [](const QString &) { HandleCurrentException(); });
        });
    }
}

void TTaviroMainViewModel::StoreAutoExtensions()
{
    auto *driver = dynamic_cast<TSQLite3DriverHackExtensions *>(SQLite3Driver());
    if (!driver)
        return;
    TExtensionListExt *list = GetSettings().GetAutoExtensions();
    list->BeginUpdate();
    list->Clear();
    list->Assign(driver->AutoExtensions());
    list->EndUpdate();
}

void TTaviroMainViewModel::LoadAutoExtensions()
{
    std::vector<std::pair<QString, QString>> entries;
    const TExtensionListExt *list = GetSettings().GetAutoExtensions();
    for (int i = 0; i < list->Count(); ++i)
        entries.emplace_back(list->Items(i)->FileName, list->Items(i)->EntryPoint);
    for (const auto &[fileName, entryPoint] : entries)
        GuardedCall([&] { SQLite3Driver()->sqlite3drv_auto_load_extension(fileName, entryPoint); });
}

void TTaviroMainViewModel::StoreSQLFileList()
{
    // The numbers follow the tabs: after a tab without a file closed, the next one takes its
    // number, and its file must hold its own text, not the closed tab's. A text the user chose
    // not to save is not written; a tab that holds one keeps the file it came from, with the
    // text saved before, and no other tab takes that file's number.
    std::set<QString> kept;
    for (TTaviroSQLViewModel *sql : sqlViewModels())
        if (sql->FileName().isEmpty() && !sql->Saved() && !sql->AutoSaveFileName().isEmpty())
            kept.insert(sql->AutoSaveFileName());
    QStringList files;
    int unnamed = 0;
    for (TTaviroSQLViewModel *sql : sqlViewModels()) {
        if (!sql->FileName().isEmpty()) {
            files.append(sql->FileName());
        } else if (!sql->Saved()) {
            if (!sql->AutoSaveFileName().isEmpty())
                files.append(sql->AutoSaveFileName());
        } else {
            QString name;
            do
                name = GetAutoSaveFileName(++unnamed);
            while (kept.count(name) > 0);
            files.append(name);
            sql->SaveAs(name);
        }
    }
    GetSettings().SetSQLFiles(files);
}

void TTaviroMainViewModel::ReopenSQLFiles()
{
    for (const QString &fileName : GetSettings().GetSQLFiles())
        if (QFileInfo::exists(fileName))
            GetEmptySQLTab()->Open(fileName);
}

} // namespace taviro
