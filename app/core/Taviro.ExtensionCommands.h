#pragma once
// The commands that load SQLite extensions into the current database or register them as
// automatic extensions of every connection, and that remove them again. SQLite cannot unload an
// extension, so a removal reopens the connections concerned (keeping their attachments and the
// other extensions); it first asks when reopening would lose what exists only in a connection.
// A new automatic extension is loaded straight into the open connections instead, which keeps
// their in-memory content and transactions.
#include <QString>

#include <functional>
#include <vector>

namespace vmx {
class TDLSQLiteDatabase;
class TDLSQLiteDatabaseExt;
class TSQLite3Driver;
class TViewModelList;
class TSQLiteExtensionInfo;
} // namespace vmx

namespace taviro {

class TMetadataList;

struct TExtensionCommandsContext
{
    TMetadataList *Databases = nullptr;
    // The tabs, whose extensions tab follows a reopened database.
    vmx::TViewModelList *Tabs = nullptr;
    // The row chosen in the extensions tab.
    std::function<vmx::TSQLiteExtensionInfo *()> CurrentExtension;
    // Whether the rows typed into the connection's grids are settled (posted or dropped).
    std::function<bool(const vmx::TDLSQLiteDatabase *Connection)> SettlePendingEdits;
};

class TExtensionCommands
{
public:
    explicit TExtensionCommands(TExtensionCommandsContext Context);

    // Asks for the file, entry point and scope of an extension and loads or registers it.
    void LoadExtension();
    // Removes the extension selected in the extensions tab.
    void UnloadExtension();

    // The steps of a removal, for one connection or for every open one.
    // Reopens the connection with its attachments; the extensions tabs follow it again.
    void ReconnectDatabase(vmx::TDLSQLiteDatabaseExt &Connection);
    // Reopens the connection and loads again, in order, the extensions loaded into it by hand.
    void ReloadExtensions(vmx::TDLSQLiteDatabaseExt &Connection);
    // Ends the registration of the automatic extension (file compared exactly, entry point
    // ignoring case), keeps the other registrations, and reopens every open connection.
    void RemoveAutoExtension(const QString &FileName, const QString &EntryPoint);
    // Reopens the connection without that extension, every other one loaded again in order.
    void UnloadExtension(vmx::TDLSQLiteDatabaseExt &Connection, const QString &FileName, const QString &EntryPoint);

private:
    vmx::TDLSQLiteDatabaseExt *currentConnection() const;
    // The library binding automatic extensions are registered with: the current database's,
    // else the process-wide one.
    vmx::TSQLite3Driver *currentDriver() const;
    std::vector<vmx::TDLSQLiteDatabaseExt *> openConnections() const;
    // Whether reopening the connections may go on: the user is asked when one of them holds
    // what would be lost with it, and about rows typed into its grids.
    bool confirmReconnect(const std::vector<vmx::TDLSQLiteDatabaseExt *> &Connections) const;

    TExtensionCommandsContext FContext;
};

} // namespace taviro
