#pragma once
// External sources for the import tests: the private ODBC configuration, the PostgreSQL
// cluster that the first test asking for it starts (and the program's end stops, failed tests
// or not), and a connected source with its schema reader.
#include "ThrowawayPostgres.h"

#include "Vmx.ADODatabase.h"
#include "Vmx.ADOMetadata.h"

#include <gtest/gtest.h>

#include <memory>

namespace exchangetest {

// Stops the cluster once every test has run; added to the program's environments.
testing::Environment *NewOdbcEnvironment();

// The private ODBC configuration, installed once per program.
void InstallOdbcConfiguration();
// The program's cluster, started on first use; fails the test when it cannot start.
testing_support::odbc::ThrowawayPostgres &Postgres();

// A database of its own in the cluster, made by the statements.
QString NewPostgresDatabase(const QStringList &statements);

// An SQLite file read through the SQLite ODBC driver.
QString SQLiteConnectionString(const QString &file);

// An open source with its schema reader over the destination's type names.
struct OdbcSource
{
    explicit OdbcSource(const QString &connectionString, const vmx::TDLTypeMappings *mappings = nullptr);

    std::unique_ptr<vmx::TADODatabase> database;
    std::unique_ptr<vmx::TADOMetadata> meta;
};

} // namespace exchangetest
