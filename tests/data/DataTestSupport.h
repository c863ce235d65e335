#pragma once
// Small datasets for the dataset tests.
#include "TestSupport.h"
#include "Vmx.MemDataSet.h"
#include "Vmx.SQLite3.Database.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <dlfcn.h>

#include <memory>
#include <utility>
#include <vector>

namespace datatest {

inline QString text(const char *s)
{
    return QString::fromUtf8(s);
}

// Catches what reaches the process-wide handler while it lives.
class HandlerCapture
{
public:
    HandlerCapture()
    {
        m_previous = vmx::SetExceptionHandler([this](const vmx::ExceptionReport &r) { messages << r.message; });
    }
    ~HandlerCapture() { vmx::SetExceptionHandler(m_previous); }
    QStringList messages;

private:
    vmx::ExceptionHandler m_previous;
};


// Debian's regular-expression extension, an outside example. It allocates a cache for every
// connection and never frees it; kept loaded for the whole run, the leak checker can name the
// module, and the suppression of the extension tests applies.
inline const QString &pcreExtension()
{
    static const QString path = QStringLiteral("/usr/lib/sqlite3/pcre.so");
    static void *const keep = ::dlopen("/usr/lib/sqlite3/pcre.so", RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(keep, nullptr) << "scripts/setup.sh installs sqlite3-pcre";
    return path;
}

// A memory dataset with the fields ID (integer) and Name (wide string), holding the rows given.
inline std::unique_ptr<vmx::TDLMemDataSet> makePeople(const std::vector<std::pair<int, QString>> &rows)
{
    auto ds = std::make_unique<vmx::TDLMemDataSet>();
    ds->FieldDefs().Add(QStringLiteral("ID"), vmx::ftInteger);
    ds->FieldDefs().Add(QStringLiteral("Name"), vmx::ftWideString, 20);
    ds->Open();
    for (const auto &[id, name] : rows) {
        ds->Append();
        ds->FieldByName(QStringLiteral("ID"))->SetAsInteger(id);
        if (!name.isNull())
            ds->FieldByName(QStringLiteral("Name"))->SetAsString(name);
        ds->Post();
    }
    ds->First();
    return ds;
}

// The IDs of all rows from the first to the end (moves the cursor).
inline std::vector<int> ids(vmx::TDataSet &ds)
{
    std::vector<int> out;
    ds.First();
    while (!ds.Eof()) {
        out.push_back(ds.FieldByName(QStringLiteral("ID"))->AsInteger());
        ds.Next();
    }
    return out;
}

inline int currentId(vmx::TDataSet &ds)
{
    return ds.FieldByName(QStringLiteral("ID"))->AsInteger();
}

// A test with a new database file of its own, open, the library loaded at run time.
class DatabaseFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vmx::SQLite3Driver()->sqlite3drv_load_library(QStringLiteral("libsqlite3.so.0")));
        db = std::make_unique<vmx::TDLSQLiteDatabase>();
        db->SetFileName(dir.file(QStringLiteral("test.db")));
        db->CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    }

    testing_support::TempDir dir;
    std::unique_ptr<vmx::TDLSQLiteDatabase> db;
};

} // namespace datatest
