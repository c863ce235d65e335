/*
 * Supplies the import tests with ODBC sources: connection strings for an SQLite file or a new
 * database in one shared PostgreSQL server, and an object that connects and holds a schema reader.
 * Both kinds of string install the ODBC configuration first, so tests need no setup call. The
 * server sits in a global pointer, starts on first request and is deleted in TearDown.
 */
#include "OdbcTestSupport.h"

#include "TestSupport.h"

#include <QTemporaryDir>

#include <dlfcn.h>

namespace exchangetest {

using testing_support::odbc::ThrowawayPostgres;

namespace {

ThrowawayPostgres *g_postgres = nullptr;
int g_databases = 0;

class OdbcEnvironment : public testing::Environment
{
public:
    void TearDown() override
    {
        delete g_postgres;
        g_postgres = nullptr;
    }
};

} // namespace

testing::Environment *NewOdbcEnvironment()
{
    return new OdbcEnvironment();
}

void InstallOdbcConfiguration()
{
    static QTemporaryDir *folder = nullptr;
    if (folder)
        return;
    // Set before installing, so a failed installation is reported once and not retried.
    folder = new QTemporaryDir();
    // The SQLite driver loads the installer library itself to read a data source's settings
    // and unloads it again; held loaded here, what that library keeps is reported under its
    // own name (and suppressed as a library's), not under an unloaded module's.
    dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_GLOBAL);
    QString error;
    if (!testing_support::odbc::installPrivateConfiguration(folder->path(), &error))
        ADD_FAILURE() << error.toStdString();
}

ThrowawayPostgres &Postgres()
{
    InstallOdbcConfiguration();
    if (!g_postgres)
        g_postgres = new ThrowawayPostgres();
    // A server that is not running is started again on each call. ADD_FAILURE does not return, so
    // callers get the reference even after a failed start.
    if (!g_postgres->running() && !g_postgres->start())
        ADD_FAILURE() << "PostgreSQL did not start: " << g_postgres->error().toStdString();
    return *g_postgres;
}

QString NewPostgresDatabase(const QStringList &statements)
{
    ThrowawayPostgres &server = Postgres();
    // The counter spans the whole run: import1, then import2.
    const QString name = QStringLiteral("import%1").arg(++g_databases);
    EXPECT_TRUE(server.psql(QStringLiteral("create database ") + name)) << server.error().toStdString();
    for (const QString &sql : statements)
        EXPECT_TRUE(server.psql(sql, name)) << sql.toStdString() << ": " << server.error().toStdString();
    return server.connectionString(name);
}

QString SQLiteConnectionString(const QString &file)
{
    InstallOdbcConfiguration();
    return QStringLiteral("DRIVER={%1};Database=%2").arg(QLatin1String(testing_support::odbc::kSQLiteDriver), file);
}

// meta is declared after database, so it is destroyed first, while its raw database pointer is
// still valid.
OdbcSource::OdbcSource(const QString &connectionString, const vmx::TDLTypeMappings *mappings)
    : database(std::make_unique<vmx::TADODatabase>()), meta(std::make_unique<vmx::TADOMetadata>())
{
    database->Connection()->SetConnectionString(connectionString);
    database->SetConnected(true);
    meta->SetDatabase(database.get());
    meta->SetTypeMappings(mappings);
}

} // namespace exchangetest
