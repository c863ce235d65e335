#pragma once
// Real database files for the exchange tests: each made by a script in a temporary folder and
// opened with the connection and schema component the program uses.
#include "SQLiteRows.h"
#include "TestSupport.h"

#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"

#include <memory>

// Debian's library on the process driver, unless a test loaded another one already.
void LoadProcessLibrary();

struct TestDatabase
{
    // A new file of that name in Dir, made by the statements.
    TestDatabase(const testing_support::TempDir &dir, const QString &name, const QStringList &statements = {});
    ~TestDatabase();

    // The rows of a query as SQLite holds them (columns joined by "|").
    QStringList rows(const QString &sql) const;
    QString value(const QString &sql) const { return rows(sql).value(0); }
    QStringList savepoints() const;
    // The schema object of that name; fails the test when there is none.
    vmx::TMetadataBaseItem *object(const QString &name) const;

    QString file;
    std::unique_ptr<vmx::TDLSQLiteDatabaseExt> db;
    std::unique_ptr<vmx::TDLSQLiteMetadata> meta;
};
