#pragma once
// What the tests of the main window's model share: a program folder of the test's own, the
// start-up settings put back afterwards, and the errors that reach the process-wide display.
#include "CoreTestSupport.h"
#include "Taviro.Settings.h"
#include "Taviro.SettingsService.h"
#include "TestSupport.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.System.AppFolders.h"

// The messages shown by the process-wide exception display while it lives.
class RecordedErrors
{
public:
    RecordedErrors()
    {
        m_previous = vmx::SetExceptionHandler([this](const vmx::ExceptionReport &report) { messages << report.message; });
    }
    ~RecordedErrors() { vmx::SetExceptionHandler(m_previous); }
    QStringList messages;

private:
    vmx::ExceptionHandler m_previous;
};

// The program runs from Folder; the settings start-up reads begin empty and are put back, and
// Debian's library is loaded again, when it ends.
class ProgramSetup
{
public:
    explicit ProgramSetup(const QString &folder)
    {
        LoadProcessLibrary();
        vmx::AppEnvironment environment = vmx::SystemAppEnvironment();
        environment.programPath = folder + QStringLiteral("/taviro");
        m_previousEnvironment = vmx::SetAppEnvironment(environment);
        taviro::TTaviroSettings &settings = taviro::GetSettings();
        m_library = settings.GetSQLiteLibrary();
        m_singleInstance = settings.GetSingleInstance();
        m_autoSave = settings.GetAutoSaveFiles();
        m_sqlFiles = settings.GetSQLFiles();
        m_checkDays = settings.GetCheckUpdateDays();
        settings.SetSQLiteLibrary(QString());
        settings.SetSingleInstance(false);
        settings.SetAutoSaveFiles(false);
        settings.SetSQLFiles({});
    }
    ~ProgramSetup()
    {
        taviro::TTaviroSettings &settings = taviro::GetSettings();
        settings.SetSQLiteLibrary(m_library);
        settings.SetSingleInstance(m_singleInstance);
        settings.SetAutoSaveFiles(m_autoSave);
        settings.SetSQLFiles(m_sqlFiles);
        settings.SetCheckUpdateDays(m_checkDays);
        vmx::SetAppEnvironment(m_previousEnvironment);
        vmx::TSQLite3Driver *driver = vmx::SQLite3Driver();
        if (driver->DLLFileName() != QStringLiteral("libsqlite3.so.0"))
            driver->sqlite3drv_load_library(QStringLiteral("libsqlite3.so.0"));
    }
    ProgramSetup(const ProgramSetup &) = delete;
    ProgramSetup &operator=(const ProgramSetup &) = delete;

private:
    vmx::AppEnvironment m_previousEnvironment;
    QString m_library;
    bool m_singleInstance = false;
    bool m_autoSave = false;
    QStringList m_sqlFiles;
    int m_checkDays = 0;
};

// The first tab view model of that class, or null.
template <class T, class MainViewModel>
T *FindTab(MainViewModel &vm)
{
    for (int i = 0; i < vm.ViewModels()->Count(); ++i)
        if (auto *found = qobject_cast<T *>(vm.ViewModels()->Items(i)))
            return found;
    return nullptr;
}
