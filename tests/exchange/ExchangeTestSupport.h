#pragma once
// Real database files for the exchange tests, made by SQL in a temporary folder: opened with the
// connection and schema component the program uses, and queried as the grids open their queries.
#include "SQLiteRows.h"
#include "TestSupport.h"

#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.SQLDataSet.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

// Debian's library on the process driver, unless a test loaded another one already.
void LoadProcessLibrary();

struct TestDatabase
{
    // A new file of that name in Dir, made by the statements, its text in the encoding.
    TestDatabase(const testing_support::TempDir &dir, const QString &name, const QStringList &statements = {},
                 const QString &encoding = QStringLiteral("UTF-8"));
    ~TestDatabase();

    // The rows of a query as SQLite holds them (columns joined by "|").
    QStringList rows(const QString &sql) const;
    QString value(const QString &sql) const { return rows(sql).value(0); }
    QStringList savepoints() const;
    // Runs a script through the library itself, as SQLite runs it, and reads the schema again.
    void runRaw(const QString &script);
    // The schema object of that name; fails the test when there is none.
    vmx::TMetadataBaseItem *object(const QString &name) const;

    QString file;
    std::unique_ptr<vmx::TDLSQLiteDatabaseExt> db;
    std::unique_ptr<vmx::TDLSQLiteMetadata> meta;
};

namespace exchangetest {

inline QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// UTF-16LE bytes of text, as the comma-separated formats carry it.
inline QByteArray utf16(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

struct DatabaseTest : testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(vmx::SQLite3Driver()->sqlite3drv_load_library(QStringLiteral("libsqlite3.so.0")));
        db = std::make_unique<vmx::TDLSQLiteDatabase>();
        db->SetFileName(dir.file(s("exchange.db")));
        db->CreateDatabase(0, 4096, s("UTF-8"), QByteArray());
    }
    void TearDown() override
    {
        queries.clear();
        db.reset();
    }

    void exec(const QStringList &statements)
    {
        for (const QString &sql : statements)
            db->Execute(sql);
    }

    // The query open on its first row, as the SQL tab and the data tab open theirs.
    vmx::TDLSQLDataSet &query(const QString &sql)
    {
        auto ds = std::make_unique<vmx::TDLSQLDataSet>();
        ds->SetDatabase(db.get());
        ds->SetSQLStr(sql);
        ds->Open();
        queries.push_back(std::move(ds));
        return *queries.back();
    }

    // The table of three columns every format is checked against.
    vmx::TDLSQLDataSet &goldenTable()
    {
        exec({s("create table t(id INTEGER, name TEXT, data BLOB)"),
              s("insert into t values (1, 'a,b', x'0A1B'), (2, NULL, NULL)")});
        return query(s("select * from t"));
    }

    testing_support::TempDir dir;
    std::unique_ptr<vmx::TDLSQLiteDatabase> db;
    std::vector<std::unique_ptr<vmx::TDLSQLDataSet>> queries;
};

} // namespace exchangetest
