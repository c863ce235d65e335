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

} // namespace bench
