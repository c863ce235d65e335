#include "CoreTestSupport.h"

#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Driver.h"

#include <gtest/gtest.h>

// The program loads its library at start; the tests load Debian's with the first file they make.
void LoadProcessLibrary()
{
    vmx::TSQLite3Driver *driver = vmx::SQLite3Driver();
    if (!driver->DriverLoaded())
        ASSERT_TRUE(driver->sqlite3drv_load_library(QStringLiteral("libsqlite3.so.0")));
}

void MakeDatabase(const QString &fileName, const QStringList &statements)
{
    LoadProcessLibrary();
    vmx::TDLSQLiteDatabase db;
    db.SetFileName(fileName);
    db.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    for (const QString &sql : statements)
        db.Execute(sql);
}

void WriteFromOutside(const QString &fileName, const QStringList &statements)
{
    vmx::TDLSQLiteDatabase db;
    db.SetFileName(fileName);
    db.Open();
    for (const QString &sql : statements)
        db.Execute(sql);
}
