/*
 * Builds a real SQLite file for a test in two steps: one connection creates it and runs the
 * statements, then a second one opens it with the schema component attached. Queries run on the
 * second connection's handle, while raw scripts go through a separate library handle, after which
 * the schema is read again.
 */
#include "ExchangeTestSupport.h"

#include <gtest/gtest.h>

void LoadProcessLibrary()
{
    vmx::TSQLite3Driver *driver = vmx::SQLite3Driver();
    if (!driver->DriverLoaded())
        ASSERT_TRUE(driver->sqlite3drv_load_library(QStringLiteral("libsqlite3.so.0")));
}

TestDatabase::TestDatabase(const testing_support::TempDir &dir, const QString &name, const QStringList &statements,
                           const QString &encoding)
{
    LoadProcessLibrary();
    file = dir.file(name);
    {
        // This connection lives only inside the block, so it is gone before db opens the same
        // file.
        vmx::TDLSQLiteDatabase maker;
        maker.SetFileName(file);
        maker.CreateDatabase(0, 4096, encoding, QByteArray());
        for (const QString &sql : statements)
            maker.Execute(sql);
    }
    db = std::make_unique<vmx::TDLSQLiteDatabaseExt>();
    meta = std::make_unique<vmx::TDLSQLiteMetadata>();
    meta->SetDatabase(db.get());
    db->SetAliasName(name.section(u'.', 0, 0));
    db->SetFileName(file);
    db->Open();
    meta->Refresh();
}

void TestDatabase::runRaw(const QString &script)
{
    vmx::TSQLite3Driver &driver = *vmx::SQLite3Driver();
    sqlite3 *raw = nullptr;
    ASSERT_EQ(driver.sqlite3_open(file.toUtf8().constData(), &raw), SQLITE_OK);
    char *message = nullptr;
    EXPECT_EQ(driver.sqlite3_exec(raw, script.toUtf8().constData(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
    // sqlite3_exec allocates the message with SQLite's own allocator, so sqlite3_free releases it;
    // the null left by a success is accepted there.
    driver.sqlite3_free(message);
    driver.sqlite3_close(raw);
    meta->Refresh();
}

TestDatabase::~TestDatabase()
{
    // The schema is detached while both objects still exist; the members then go in reverse order,
    // meta before db.
    meta->SetDatabase(nullptr);
}

QStringList TestDatabase::rows(const QString &sql) const
{
    return testsupport::SQLiteRows(*db->SQLite3Driver(), db->Handle(), sql);
}

QStringList TestDatabase::savepoints() const
{
    QStringList names;
    for (int i = 0; i < db->SavepointCount(); ++i)
        names << db->Savepoints(i);
    return names;
}

vmx::TMetadataBaseItem *TestDatabase::object(const QString &name) const
{
    QObject *found = nullptr;
    meta->FindObject(name, found);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return qobject_cast<vmx::TMetadataBaseItem *>(found);
}
