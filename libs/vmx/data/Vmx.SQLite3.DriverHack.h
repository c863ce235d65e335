#pragma once
// The process driver's support for loadable extensions: the library's routine table for
// extensions, the automatically loaded extensions with their modules, and the inspection that
// tells which SQL functions and collations an extension registers.
#include "Vmx.SQLite3.Driver.h"

#include <memory>

namespace vmx {

class TExtensionList;
class TSQLiteExtensionInfo;
class TSQLiteFunctionList;
class TSQLiteCollationList;

class TSQLite3DriverHack : public TSQLite3Driver
{
public:
    // The library's routine table for extensions; nullptr while not captured.
    const Tsqlite3_api_routines *sqlite3_api_routines = nullptr;

    // The one process-wide lock of everything done with the routine table.
    static void Lock();
    static void Unlock();

protected:
    void AfterLoadLibrary() override;
    void BeforeUnloadLibrary() override;
    // Learns the table by opening a scratch connection with a capturing automatic extension.
    virtual void CaptureApiRoutines();
};

class TSQLite3DriverHackExtensions : public TSQLite3DriverHack
{
public:
    TSQLite3DriverHackExtensions();
    ~TSQLite3DriverHackExtensions() override;

    // In registration order; each entry keeps its module loaded until the registrations end.
    const TExtensionList &AutoExtensions() const { return *FAutoExtensions; }

    void sqlite3drv_auto_load_extension(const QString &FileName, const QString &EntryPoint) override;
    // Ends SQLite's registrations first, then releases the modules; the change notice fires for
    // each of the two steps.
    void sqlite3drv_reset_auto_extension() override;

protected:
    void BeforeUnloadLibrary() override;
    void FreeAutoExtensions();

private:
    std::unique_ptr<TExtensionList> FAutoExtensions;
};

class TSQLite3DriverHackExtensionDetail : public TSQLite3DriverHackExtensions
{
public:
    TSQLite3DriverHackExtensionDetail();
    ~TSQLite3DriverHackExtensionDetail() override;

    // Fills the description's functions and collations.
    void UpdateExtensionInfo(TSQLiteExtensionInfo &ExtensionInfo);
    // Never raises for a file that does not load or lacks the entry point: the lists stay empty.
    void InspectExtension(const QString &FileName, const QString &EntryPoint, TSQLiteCollationList &Collations,
                          TSQLiteFunctionList &Functions);

protected:
    void BeforeUnloadLibrary() override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Makes the detail class the class of the process driver (from vmx::data::initialize).
void RegisterSQLite3DriverHack();

} // namespace vmx
