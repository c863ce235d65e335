#include "Taviro.ExtensionCommands.h"

#include "Taviro.EditObjectDialog.h"
#include "Taviro.ExtensionOptions.h"
#include "Taviro.ExtensionsViewModel.h"
#include "Vmx.ViewModels.h"
#include "Taviro.MetadataList.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.DriverHack.h"
#include "Vmx.SQLite3.Extensions.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.System.FileTools.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <exception>
#include <utility>

using namespace vmx;

namespace taviro {

namespace {

struct TExtensionName
{
    QString FileName;
    QString EntryPoint;
    bool Auto = false;
};

bool matches(const TExtensionName &e, const QString &fileName, const QString &entryPoint)
{
    return e.FileName == fileName && e.EntryPoint.compare(entryPoint, Qt::CaseInsensitive) == 0;
}

std::vector<TExtensionName> namesOf(const TExtensionList &list)
{
    std::vector<TExtensionName> names;
    for (int i = 0; i < list.Count(); ++i)
        names.push_back({list.Items(i)->FileName, list.Items(i)->EntryPoint, list.Items(i)->Auto});
    return names;
}

// Runs each step; a failing step does not keep the later ones from running, and the first
// failure is raised once all have run.
class TFirstFailure
{
public:
    template <class Fn>
    void run(Fn &&step)
    {
        try {
            step();
        } catch (...) {
            if (!m_failure)
                m_failure = std::current_exception();
        }
    }
    void raise()
    {
        if (m_failure)
            std::rethrow_exception(std::exchange(m_failure, nullptr));
    }

private:
    std::exception_ptr m_failure;
};

// Keeps the modules of the automatic extensions mapped while their registrations end and the
// connections that ran them reopen: those connections hold functions whose code lives there,
// and SQLite keeps no reference of its own for an extension it loaded automatically.
class TModulePins
{
public:
    explicit TModulePins(const std::vector<TExtensionName> &extensions)
    {
        for (const TExtensionName &e : extensions) {
            if (FileHeldOpen(e.FileName))
                continue;
            if (void *module = ::dlopen(QFile::encodeName(e.FileName).constData(), RTLD_NOW | RTLD_LOCAL))
                m_modules.push_back(module);
        }
    }
    ~TModulePins()
    {
        for (void *module : m_modules)
            ::dlclose(module);
    }
    TModulePins(const TModulePins &) = delete;
    TModulePins &operator=(const TModulePins &) = delete;

private:
    std::vector<void *> m_modules;
};

// Notes the selected tree item and selects it again when the command ends, also when it fails:
// reopening a connection rebuilds the database's part of the tree.
class TTreeItemKeeper
{
public:
    explicit TTreeItemKeeper(TMetadataList &list) : m_list(list) { m_list.GetCurrentItemName(m_alias, m_item); }
    ~TTreeItemKeeper()
    {
        GuardedCall([this] { m_list.SelectItem(m_alias, m_item); });
    }
    TTreeItemKeeper(const TTreeItemKeeper &) = delete;
    TTreeItemKeeper &operator=(const TTreeItemKeeper &) = delete;

private:
    TMetadataList &m_list;
    QString m_alias, m_item;
};

} // namespace

TExtensionCommands::TExtensionCommands(TExtensionCommandsContext Context) : FContext(std::move(Context)) {}

TDLSQLiteDatabaseExt *TExtensionCommands::currentConnection() const
{
    TMetadataList &list = *FContext.Databases;
    TDLSQLiteDatabaseExt *db = list.CurrentMetadata() ? list.Database(list.CurrentMetadata()) : nullptr;
    return db && db->Connected() ? db : nullptr;
}

TSQLite3Driver *TExtensionCommands::currentDriver() const
{
    TDLSQLiteDatabaseExt *db = currentConnection();
    return db ? db->SQLite3Driver() : SQLite3Driver();
}

std::vector<TDLSQLiteDatabaseExt *> TExtensionCommands::openConnections() const
{
    std::vector<TDLSQLiteDatabaseExt *> result;
    TMetadataList &list = *FContext.Databases;
    for (int i = 0; i < list.Count(); ++i)
        if (TDLSQLiteDatabaseExt *db = list.Database(list.Items(i)); db && db->Connected())
            result.push_back(db);
    return result;
}

void TExtensionCommands::LoadExtension()
{
    TTreeItemKeeper keeper(*FContext.Databases);
    TExtensionOptions options;
    if (!EditObjectInDialog(&options, std::make_shared<TExtensionOptionsContext>()))
        return;
    const QString fileName = options.FileName().Value;
    const QString entryPoint = options.EntryPoint();
    if (!QFileInfo(fileName).isFile())
        throw Exception(QStringLiteral("Could not open file: %1.").arg(fileName));
    if (auto settings = KeyValueSettings())
        settings->SetValues(QStringLiteral("LastExtensionDirectory"), QFileInfo(fileName).absolutePath());

    if (!options.Auto()) {
        TDLSQLiteDatabaseExt *db = currentConnection();
        if (!db) {
            MessageDlg(QStringLiteral("Only auto extensions are allowed if no database is opened."),
                       TMsgDlgType::mtWarning, mbOK);
            return;
        }
        db->LoadExtension(fileName, entryPoint);
        return;
    }

    TSQLite3Driver *driver = currentDriver();
    driver->sqlite3drv_auto_load_extension(fileName, entryPoint);
    // SQLite runs an automatic extension only in connections opened later. Reopening the open
    // ones would lose their in-memory content and roll back their transactions, so it is
    // loaded into each of them directly.
    TFirstFailure failure;
    for (TDLSQLiteDatabaseExt *db : openConnections())
        if (db->SQLite3Driver() == driver)
            failure.run([&] { db->LoadExtension(fileName, entryPoint, true); });
    failure.raise();
}

void TExtensionCommands::UnloadExtension()
{
    TSQLiteExtensionInfo *selected = FContext.CurrentExtension();
    if (!selected)
        return;
    // The selection is a row of the extensions tab, which reopening the connection rebuilds.
    const QString fileName = selected->FileName;
    const QString entryPoint = selected->EntryPoint;
    const bool isAuto = selected->Auto;
    TDLSQLiteDatabaseExt *db = currentConnection();
    if (!isAuto && !db)
        return;
    const std::vector<TDLSQLiteDatabaseExt *> concerned =
        isAuto ? openConnections() : std::vector<TDLSQLiteDatabaseExt *>{db};
    if (!confirmReconnect(concerned))
        return;
    TTreeItemKeeper keeper(*FContext.Databases);
    if (isAuto)
        RemoveAutoExtension(fileName, entryPoint);
    else
        UnloadExtension(*db, fileName, entryPoint);
}

bool TExtensionCommands::confirmReconnect(const std::vector<TDLSQLiteDatabaseExt *> &Connections) const
{
    QStringList atRisk;
    for (TDLSQLiteDatabaseExt *db : Connections)
        if (db->InTransaction() || db->HoldsDataOfThisProcessOnly())
            atRisk << db->AliasName();
    if (!atRisk.isEmpty()
        && MessageDlg(QStringLiteral("Unloading the extension closes and reopens %1: in-memory databases, "
                                     "temporary objects and open transactions will be lost. Continue?")
                          .arg(atRisk.join(QStringLiteral(", "))),
                      TMsgDlgType::mtConfirmation, TMsgDlgButtons(mbYes) | mbNo)
               != mrYes)
        return false;
    // Rows typed into a grid but not posted would go with the connection's statements.
    for (TDLSQLiteDatabaseExt *db : Connections)
        if (!FContext.SettlePendingEdits(db))
            return false;
    return true;
}

void TExtensionCommands::ReconnectDatabase(TDLSQLiteDatabaseExt &Connection)
{
    TFirstFailure failure;
    failure.run([&] { Connection.Reconnect(); });
    // An extensions tab lets go of its database when the connection closes; the database is
    // still the current one, so the tab follows it again.
    TMetadataList &list = *FContext.Databases;
    if (list.CurrentMetadata() && list.Database(list.CurrentMetadata()) == &Connection)
        for (int i = 0; i < FContext.Tabs->Count(); ++i)
            if (auto *tab = qobject_cast<TTaviroExtensionsViewModel *>(FContext.Tabs->Items(i)))
                tab->SetMetadata(list.CurrentMetadata());
    failure.raise();
}

void TExtensionCommands::ReloadExtensions(TDLSQLiteDatabaseExt &Connection)
{
    std::vector<TExtensionName> byHand = namesOf(Connection.Extensions());
    std::erase_if(byHand, [](const TExtensionName &e) { return e.Auto; });
    TFirstFailure failure;
    failure.run([&] { ReconnectDatabase(Connection); });
    for (const TExtensionName &e : byHand)
        failure.run([&] { Connection.LoadExtension(e.FileName, e.EntryPoint); });
    failure.raise();
}

void TExtensionCommands::RemoveAutoExtension(const QString &FileName, const QString &EntryPoint)
{
    TSQLite3Driver *driver = currentDriver();
    auto *registry = dynamic_cast<TSQLite3DriverHackExtensions *>(driver);
    const std::vector<TExtensionName> registered =
        registry ? namesOf(registry->AutoExtensions()) : std::vector<TExtensionName>{};
    const TModulePins pins(registered);
    TFirstFailure failure;
    driver->sqlite3drv_reset_auto_extension();
    for (const TExtensionName &e : registered)
        if (!matches(e, FileName, EntryPoint))
            failure.run([&] { driver->sqlite3drv_auto_load_extension(e.FileName, e.EntryPoint); });
    for (TDLSQLiteDatabaseExt *db : openConnections())
        failure.run([&] { ReloadExtensions(*db); });
    failure.raise();
}

void TExtensionCommands::UnloadExtension(TDLSQLiteDatabaseExt &Connection, const QString &FileName,
                                         const QString &EntryPoint)
{
    std::vector<TExtensionName> kept = namesOf(Connection.Extensions());
    std::erase_if(kept, [&](const TExtensionName &e) { return matches(e, FileName, EntryPoint); });
    TFirstFailure failure;
    failure.run([&] { ReconnectDatabase(Connection); });
    // The automatic ones are back already and are only found again.
    for (const TExtensionName &e : kept)
        failure.run([&] { Connection.LoadExtension(e.FileName, e.EntryPoint, e.Auto); });
    failure.raise();
}

} // namespace taviro
