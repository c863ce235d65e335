// The SQL tab: a script of 100,000 INSERT statements run as the window runs it (the main view
// model's open-database list holding the file, its SQL tab running the script, every listener
// the window binds to the list's statement notices) beside the sqlite3 shell reading the same
// script into a copy of the same file; and the check for an automatic refresh with nothing
// changed (the connection reads its versions, the tab compares) beside the same versions read
// straight from SQLite.
#include "BenchHome.h"
#include "BenchSQLite.h"

#include "Taviro.Core.h"
#include "Taviro.DbPropertiesViewModel.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.SQLViewModel.h"
#include "Taviro.SettingsIntf.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.Query.h"
#include "Vmx.Binding.Actions.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.Exchange.h"
#include "Vmx.Schema.h"
#include "Vmx.UiModel.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <unistd.h>

using namespace vmx;

namespace {

const char *const kCreateItems =
    "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL, amount REAL, note TEXT)";

int count(TSQLite3Driver &driver, const std::string &file)
{
    sqlite3 *db = nullptr;
    driver.sqlite3_open(file.c_str(), &db);
    sqlite3_stmt *stmt = nullptr;
    driver.sqlite3_prepare_v2(db, "SELECT count(*) FROM items", -1, &stmt, nullptr);
    const int rows = driver.sqlite3_step(stmt) == SQLITE_ROW ? driver.sqlite3_column_int(stmt, 0) : -1;
    driver.sqlite3_finalize(stmt);
    driver.sqlite3_close(db);
    return rows;
}

// The shell reads the script file into its own copy of the empty table's file; Cpu receives
// the processor seconds it used.
double shellRun(const std::string &base, const std::string &copy, const std::string &script, double &cpu)
{
    std::filesystem::copy_file(base, copy, std::filesystem::copy_options::overwrite_existing);
    const std::string command = "sqlite3 -bail '" + copy + "' < '" + script + "' > /dev/null";
    bench::ProcessCpuTimer cpuTimer;
    bench::Timer timer;
    if (std::system(command.c_str()) != 0)
        return -1;
    const double seconds = timer.seconds();
    cpu = cpuTimer.childSeconds();
    return seconds;
}

// A connection to the file with its schema component and an SQL tab on it.
struct TOpenTab
{
    TOpenTab(TSQLite3Driver &driver, const std::string &file) : database(&driver)
    {
        database.SetFileName(QString::fromStdString(file));
        database.Open();
        metadata.SetDatabase(&database);
        tab.SetMetadata(&metadata);
    }
    TDLSQLiteDatabaseExt database;
    TDLSQLiteMetadata metadata;
    taviro::TTaviroSQLViewModel tab;
};

template <class T>
T *tabOf(taviro::TTaviroMainViewModel &vm)
{
    for (int i = 0; i < vm.ViewModels()->Count(); ++i)
        if (auto *tab = qobject_cast<T *>(vm.ViewModels()->Items(i)))
            return tab;
    return nullptr;
}

// The main view model with the file open in its list, and the bindings the window's factories
// make between the list and the models that listen to it.
struct TProgram
{
    explicit TProgram(const std::string &file) : vm(std::make_unique<taviro::TTaviroMainViewModel>())
    {
        vm->StartSilentUpdateCheck = [] {};
        taviro::TMetadataList *list = vm->MetadataList();
        sql = tabOf<taviro::TTaviroSQLViewModel>(*vm);
        auto *database = tabOf<taviro::TTaviroDbPropertiesViewModel>(*vm);
        const auto action = [](QObject *source, const char *event, QObject *target, const char *method) {
            ActionBinding()->Add(source, QLatin1String(event), target, QLatin1String(method));
        };
        action(list, "AfterExecute", vm.get(), "AfterExecuteSQL");
        action(list, "AfterExecute", database, "AfterExecuteSQL");
        action(list, "OnChange", database, "MetadataChange");
        action(list, "OnChange", sql, "MetadataChange");
        PropertyBinding()->Add(list, QStringLiteral("CurrentMetadata"), sql, QStringLiteral("Metadata"));
        PropertyBinding()->Add(list, QStringLiteral("CurrentMetadata"), database, QStringLiteral("Metadata"));
        list->OpenDatabase(QString::fromStdString(file), QStringLiteral("bench"), false, QByteArray());
        QCoreApplication::processEvents();
    }
    ~TProgram()
    {
        for (QObject *bound : {static_cast<QObject *>(vm.get()), static_cast<QObject *>(sql)}) {
            ActionBinding()->RemoveBindingsForObject(bound);
            PropertyBinding()->RemoveBindingsForObject(bound);
        }
        vm.reset();
    }
    std::unique_ptr<taviro::TTaviroMainViewModel> vm;
    taviro::TTaviroSQLViewModel *sql = nullptr;
};

// Cpu receives the processor seconds of all the program's threads over the run.
double tabRun(TSQLite3Driver &driver, const std::string &base, const std::string &copy, const std::string &script,
              int statements, double &cpu)
{
    std::filesystem::copy_file(base, copy, std::filesystem::copy_options::overwrite_existing);
    double seconds = 0;
    {
        TProgram program(copy);
        taviro::TTaviroSQLViewModel &tab = *program.sql;
        if (tab.Metadata() != program.vm->MetadataList()->CurrentMetadata()) {
            std::fprintf(stderr, "the SQL tab does not follow the open database\n");
            return -1;
        }
        bench::ProcessCpuTimer cpuTimer;
        bench::CpuTimer windowCpu;
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        bench::Timer timer;
        tab.Open(QString::fromStdString(script));
        tab.ExecuteSQL();
        tab.WaitForRun();
        // What the run's notices scheduled (the commands' states, the tree's counts) is part of it.
        QCoreApplication::processEvents();
        seconds = timer.seconds();
        cpu = cpuTimer.seconds();
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        const auto ms = [](const timeval &a, const timeval &b) {
            return double(b.tv_sec - a.tv_sec) * 1000 + double(b.tv_usec - a.tv_usec) / 1000;
        };
        std::fprintf(stderr,
                     "tab run: %.0f ms, %.0f cpu ms (user %.0f, system %.0f, %ld minor faults), the window's "
                     "thread %.0f of them\n",
                     seconds * 1000, cpu * 1000, ms(before.ru_utime, after.ru_utime), ms(before.ru_stime, after.ru_stime),
                     after.ru_minflt - before.ru_minflt, windowCpu.seconds() * 1000);
        if (!tab.LastError().isEmpty()) {
            std::fprintf(stderr, "the run failed: %s\n", qPrintable(tab.LastError()));
            return -1;
        }
    }
    if (count(driver, copy) != statements) {
        std::fprintf(stderr, "the tab wrote %d rows of %d\n", count(driver, copy), statements);
        return -1;
    }
    return seconds;
}

int runScript(TSQLite3Driver &driver, bool quick)
{
    const int statements = quick ? 2000 : 100000;
    const std::string text = bench::insertScript(quick);
    const std::string script = (bench::cacheFolder() / ("insert_script_v1_" + std::to_string(statements) + ".sql")).string();
    const std::string base = bench::cachedDatabase(driver, "items_empty_v1.db", kCreateItems);
    if (base.empty() || !std::filesystem::exists(script))
        return 1;
    const std::string stem = (bench::cacheFolder() / ("items." + std::to_string(getpid()))).string();
    double shell = 1e9, tab = 1e9, shellCpu = 1e9, tabCpu = 1e9;
    for (int round = 0; round < (quick ? 1 : 3); ++round) {
        double sc = 0, tc = 0;
        const double s = shellRun(base, stem + ".shell.db", script, sc);
        const double t = tabRun(driver, base, stem + ".tab.db", script, statements, tc);
        if (s < 0 || t < 0)
            return 1;
        if (count(driver, stem + ".shell.db") != statements) {
            std::fprintf(stderr, "the shell wrote %d rows\n", count(driver, stem + ".shell.db"));
            return 1;
        }
        shell = std::min(shell, s);
        tab = std::min(tab, t);
        shellCpu = std::min(shellCpu, sc);
        tabCpu = std::min(tabCpu, tc);
    }
    std::filesystem::remove(stem + ".shell.db");
    std::filesystem::remove(stem + ".tab.db");
    const std::string name = quick ? "sqltab_script_2k" : "sqltab_script_100k";
    bench::report(name, tab * 1000, "ms", shell * 1000, "<=1.3");
    // What each side asked of the processors, which a loaded machine's waiting does not blur:
    // a run that meets its goal only by waiting on the disk alongside the shell still misses.
    bench::report(name + "_cpu", tabCpu * 1000, "cpu_ms", shellCpu * 1000, "<=1.3");
    return 0;
}

int runRefreshCheck(TSQLite3Driver &driver, bool quick)
{
    const int checks = quick ? 2000 : 200000;
    const std::string base = bench::cachedDatabase(driver, "items_empty_v1.db", kCreateItems);
    const std::string copy = (bench::cacheFolder() / ("items." + std::to_string(getpid()) + ".refresh.db")).string();
    std::filesystem::copy_file(base, copy, std::filesystem::copy_options::overwrite_existing);
    double value = 0, reference = 0;
    {
        TOpenTab open(driver, copy);
        taviro::TTaviroSQLViewModel &tab = open.tab;
        tab.RunScript(QStringLiteral("SELECT * FROM items"));
        tab.WaitForRun();
        if (!tab.DataSet()->Active()) {
            std::fprintf(stderr, "the result is not open\n");
            return 1;
        }
        taviro::GetBaseSettings()->SetAutoRefreshData(true);
        tab.RefreshResult(); // notes the versions the checks compare with

        // The question the tab asks when the file may have changed: the connection reads the
        // schema and data versions and the change count, and the tab compares what it noted.
        // The reference asks SQLite the same of every schema of the connection.
        sqlite3 *db = open.database.Handle();
        bench::CpuTimer timer;
        for (int i = 0; i < checks; ++i) {
            open.database.CheckDatabaseChanges();
            tab.CheckAutoRefresh();
        }
        value = timer.seconds();
        if (tab.RefreshPending()) {
            std::fprintf(stderr, "a check saw a change where there was none\n");
            return 1;
        }

        std::vector<std::string> schemas;
        {
            sqlite3_stmt *list = nullptr;
            driver.sqlite3_prepare_v2(db, "PRAGMA database_list", -1, &list, nullptr);
            while (driver.sqlite3_step(list) == SQLITE_ROW)
                schemas.emplace_back(reinterpret_cast<const char *>(driver.sqlite3_column_text(list, 1)));
            driver.sqlite3_finalize(list);
        }
        bench::CpuTimer refTimer;
        int sum = 0;
        for (int i = 0; i < checks; ++i) {
            sum += driver.sqlite3_total_changes(db);
            for (const std::string &schema : schemas)
                for (const char *pragma : {"schema_version", "data_version"}) {
                    const std::string sql = "PRAGMA \"" + schema + "\"." + pragma;
                    sqlite3_stmt *stmt = nullptr;
                    driver.sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
                    if (driver.sqlite3_step(stmt) == SQLITE_ROW)
                        sum += driver.sqlite3_column_int(stmt, 0);
                    driver.sqlite3_finalize(stmt);
                }
        }
        reference = refTimer.seconds();
        if (sum < 0)
            return 1;
    }
    std::filesystem::remove(copy);
    // Measured at 1.31 to 1.34 on a quiet machine: the goal leaves room for noise, and a check
    // twice as slow (2.6 and more) misses it.
    bench::report("sqltab_refresh_check", value / checks * 1e6, "us", reference / checks * 1e6, "<=2.0");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    bench::ScratchHome home;
    return bench::runWithSQLite<QGuiApplication>(argc, argv, [](TSQLite3Driver &driver, bool quick) {
        bench::Libraries libraries{{vmx::uimodel::initialize, vmx::uimodel::finalize},
                                   {vmx::schema::initialize, vmx::schema::finalize},
                                   {vmx::exchange::initialize, vmx::exchange::finalize},
                                   {taviro::core::initialize, taviro::core::finalize}};
        const int result = runScript(driver, quick);
        return result == 0 ? runRefreshCheck(driver, quick) : result;
    });
}
