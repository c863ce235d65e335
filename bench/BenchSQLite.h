#pragma once
// The start-up the SQLite benchmarks share: an application object, the subsystems started in
// their order, and the default SQLite library loaded into a driver of the benchmark's own.
#include "BenchSupport.h"

#include "Vmx.Data.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.Sql.h"
#include "Vmx.System.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>

namespace bench {

// Runs body(driver, quick) between start-up and shut-down and answers its exit code; 1 when
// the library does not load.
template <class Body>
int runWithSQLite(int argc, char **argv, Body body)
{
    QCoreApplication app(argc, argv);
    const bool quick = quickMode(argc, argv);
    vmx::system::initialize();
    vmx::sql::initialize();
    vmx::data::initialize();
    int result = 0;
    {
        vmx::TSQLite3Driver driver;
        if (!driver.sqlite3drv_load_library(QString::fromLatin1(vmx::DefaultSQLiteLibrary))) {
            std::fprintf(stderr, "cannot load %s\n", vmx::DefaultSQLiteLibrary);
            result = 1;
        } else {
            result = body(driver, quick);
        }
    }
    vmx::data::finalize();
    vmx::sql::finalize();
    vmx::system::finalize();
    return result;
}

// A database file made by running Script, stored in the fixture cache under Name the first
// time. Built under a temporary name and renamed, so that a run cut short leaves no half file.
inline std::string cachedDatabase(vmx::TSQLite3Driver &driver, const std::string &name, const std::string &script)
{
    const std::filesystem::path file = cacheFolder() / name;
    if (std::filesystem::exists(file))
        return file.string();
    const std::filesystem::path part = file.string() + ".part";
    std::filesystem::remove(part);
    sqlite3 *db = nullptr;
    if (driver.sqlite3_open(part.string().c_str(), &db) != SQLITE_OK)
        return std::string();
    char *error = nullptr;
    const int rc = driver.sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK)
        std::fprintf(stderr, "fixture %s: %s\n", name.c_str(), error ? error : "error");
    driver.sqlite3_free(error);
    driver.sqlite3_close(db);
    if (rc != SQLITE_OK)
        return std::string();
    std::filesystem::rename(part, file);
    return file.string();
}

} // namespace bench
