// Start-up with ten remembered databases of 100 tables each: from main() to the main view model
// ready (subsystems started, settings read, library loaded, commands, menus and tab models
// built, the ten databases open with their schemas read, the deferred start work done), beside
// a bare Qt program that creates its application object, opens the same ten files with the
// loaded library and reads their sqlite_master.
#include "BenchSupport.h"

#include "Taviro.Core.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Vmx.Data.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.Exchange.h"
#include "Vmx.Schema.h"
#include "Vmx.Sql.h"
#include "Vmx.System.h"
#include "Vmx.UiModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

constexpr int kDatabases = 10;

// Ten distinct files (one file opened twice would be one database), made once and cached.
std::vector<std::string> fixtures(vmx::TSQLite3Driver &driver, const std::filesystem::path &folder, int tables)
{
    std::vector<std::string> files;
    for (int i = 0; i < kDatabases; ++i) {
        const std::string name = "startup_v1_" + std::to_string(tables) + "_" + std::to_string(i) + ".db";
        const std::filesystem::path file = folder / name;
        if (!std::filesystem::exists(file)) {
            const std::filesystem::path part = file.string() + "." + std::to_string(getpid()) + ".part";
            std::filesystem::remove(part);
            sqlite3 *db = nullptr;
            if (driver.sqlite3_open(part.string().c_str(), &db) != SQLITE_OK)
                return {};
            const std::string script = bench::makeSchemaScript(tables, tables / 10, 0, 0);
            const int rc = driver.sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr);
            driver.sqlite3_close(db);
            if (rc != SQLITE_OK)
                return {};
            std::filesystem::rename(part, file);
        }
        files.push_back(file.string());
    }
    return files;
}

// The bare program's work after its application object: open each file, read its schema table.
double bareOpen(vmx::TSQLite3Driver &driver, const std::vector<std::string> &files)
{
    bench::Timer timer;
    for (const std::string &file : files) {
        sqlite3 *db = nullptr;
        if (driver.sqlite3_open(file.c_str(), &db) != SQLITE_OK)
            return -1;
        sqlite3_stmt *stmt = nullptr;
        driver.sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, rootpage, sql FROM sqlite_master", -1, &stmt,
                                  nullptr);
        while (driver.sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < 5; ++c)
                driver.sqlite3_column_text(stmt, c);
        }
        driver.sqlite3_finalize(stmt);
        driver.sqlite3_close(db);
    }
    return timer.seconds();
}

// The program's start-up up to the ready main view model; the application object exists.
double programStart(const std::vector<std::string> &files)
{
    bench::Timer timer;
    vmx::system::initialize();
    vmx::sql::initialize();
    vmx::data::initialize();
    vmx::uimodel::initialize();
    vmx::schema::initialize();
    vmx::exchange::initialize();
    taviro::core::initialize();
    double seconds = 0;
    {
        auto vm = std::make_unique<taviro::TTaviroMainViewModel>();
        vm->StartSilentUpdateCheck = [] {};
        for (int i = 0; i < int(files.size()); ++i)
            vm->MetadataList()->OpenDatabase(QString::fromStdString(files[size_t(i)]),
                                             QStringLiteral("db%1").arg(i), false, QByteArray());
        QCoreApplication::processEvents();
        seconds = timer.seconds();
        if (vm->MetadataList()->Count() != kDatabases)
            seconds = -1;
    }
    taviro::core::finalize();
    vmx::exchange::finalize();
    vmx::schema::finalize();
    vmx::uimodel::finalize();
    vmx::data::finalize();
    vmx::sql::finalize();
    vmx::system::finalize();
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    // The fixtures stay in the cache between runs; the run itself touches neither the user's
    // settings nor the desktop's files.
    const std::filesystem::path cache = bench::cacheFolder();
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool quick = bench::quickMode(argc, argv);

    bench::Timer appTimer;
    QGuiApplication app(argc, argv);
    const double appSeconds = appTimer.seconds();

    std::vector<std::string> files;
    double bare = 0;
    {
        // The fixtures and the reference use a driver of their own, as the bare program would.
        vmx::system::initialize();
        vmx::sql::initialize();
        vmx::data::initialize();
        vmx::TSQLite3Driver driver;
        if (driver.sqlite3drv_load_library(QString::fromLatin1(vmx::DefaultSQLiteLibrary)))
            files = fixtures(driver, cache, quick ? 20 : 100);
        if (!files.empty()) {
            bareOpen(driver, files); // the files into the page cache
            bare = bareOpen(driver, files);
        }
        vmx::data::finalize();
        vmx::sql::finalize();
        vmx::system::finalize();
    }
    if (files.empty() || bare < 0) {
        std::fprintf(stderr, "cannot make the fixtures\n");
        return 1;
    }
    const double program = programStart(files);
    if (program < 0) {
        std::fprintf(stderr, "the databases did not open\n");
        return 1;
    }
    bench::report("startup_to_window", (appSeconds + program) * 1000.0, "ms", (appSeconds + bare) * 1000.0, "<=5.0");
    return 0;
}
