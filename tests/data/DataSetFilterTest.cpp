// Filtering a dataset with the filter language gives the rows SQLite gives for the same
// condition over the same rows.
#include "TestSupport.h"
#include "Vmx.Data.Expr.h"
#include "Vmx.MemDataSet.h"
#include "Vmx.SQLite3.Driver.h"

#include <gtest/gtest.h>

#include <optional>

using namespace vmx;

namespace {

// An empty optional stands for NULL, which is distinct from a zero or an empty string; the last
// row of kRows holds those.
struct Row
{
    std::optional<qint64> a, b;
    std::optional<QString> name;
    std::optional<double> p;
};

const Row kRows[] = {
    {1, 2, QStringLiteral("xa"), 1.0},       {1, 3, QStringLiteral("Xb"), 2.5},
    {2, 2, QStringLiteral("bb"), std::nullopt}, {3, std::nullopt, QStringLiteral("cab"), 0.5},
    {std::nullopt, 2, std::nullopt, 4.0},    {4, 1, QStringLiteral("x%"), -1.0},
    {2, 5, QStringLiteral("ab"), 1.5},       {0, 0, QStringLiteral(""), 0.0},
};

// Loads the same kRows that Database inserts, so both sides filter equal data. A field left unset
// after Append stays NULL.
void fill(TDLMemDataSet &ds)
{
    ds.FieldDefs().Add(QStringLiteral("a"), ftLargeint);
    ds.FieldDefs().Add(QStringLiteral("b"), ftLargeint);
    ds.FieldDefs().Add(QStringLiteral("name"), ftWideString, 20);
    ds.FieldDefs().Add(QStringLiteral("p"), ftFloat);
    ds.Open();
    for (const Row &r : kRows) {
        ds.Append();
        if (r.a)
            ds.FieldByName(QStringLiteral("a"))->SetAsLargeInt(*r.a);
        if (r.b)
            ds.FieldByName(QStringLiteral("b"))->SetAsLargeInt(*r.b);
        if (r.name)
            ds.FieldByName(QStringLiteral("name"))->SetAsString(*r.name);
        if (r.p)
            ds.FieldByName(QStringLiteral("p"))->SetAsFloat(*r.p);
        ds.Post();
    }
}

class Database
{
public:
    Database(TSQLite3Driver &driver, const QString &file) : m_driver(driver)
    {
        // EXPECT rather than ASSERT, since the fatal form contains a return statement that does
        // not compile in a constructor.
        EXPECT_EQ(driver.sqlite3_open(file.toUtf8().constData(), &m_db), SQLITE_OK);
        exec("CREATE TABLE t (a INTEGER, b INTEGER, name TEXT, p REAL)");
        sqlite3_stmt *stmt = nullptr;
        driver.sqlite3_prepare_v2(m_db, "INSERT INTO t VALUES (?, ?, ?, ?)", -1, &stmt, nullptr);
        for (const Row &r : kRows) {
            r.a ? driver.sqlite3_bind_int64(stmt, 1, *r.a) : driver.sqlite3_bind_null(stmt, 1);
            r.b ? driver.sqlite3_bind_int64(stmt, 2, *r.b) : driver.sqlite3_bind_null(stmt, 2);
            if (r.name) {
                // The bytes die at the end of this block, before the statement is stepped, so
                // SQLITE_TRANSIENT is needed to make SQLite take its own copy.
                const QByteArray utf8 = r.name->toUtf8();
                driver.sqlite3_bind_text(stmt, 3, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            } else {
                driver.sqlite3_bind_null(stmt, 3);
            }
            r.p ? driver.sqlite3_bind_double(stmt, 4, *r.p) : driver.sqlite3_bind_null(stmt, 4);
            EXPECT_EQ(driver.sqlite3_step(stmt), SQLITE_DONE);
            // A stepped statement must be reset before it can be bound again. Old bindings survive
            // the reset, but each row binds all four parameters anew.
            driver.sqlite3_reset(stmt);
        }
        // sqlite3_close refuses to close a connection that still has unfinalized statements.
        driver.sqlite3_finalize(stmt);
    }
    ~Database() { m_driver.sqlite3_close(m_db); }

    void exec(const char *sql) { EXPECT_EQ(m_driver.sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

    // Returns -1 when SQLite rejects the condition, which no real count can be. Finalizing is
    // harmless then, because the statement is still null.
    int count(const QString &condition)
    {
        const QByteArray sql = "SELECT count(*) FROM t WHERE " + condition.toUtf8();
        sqlite3_stmt *stmt = nullptr;
        int result = -1;
        if (m_driver.sqlite3_prepare_v2(m_db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK
            && m_driver.sqlite3_step(stmt) == SQLITE_ROW)
            result = m_driver.sqlite3_column_int(stmt, 0);
        m_driver.sqlite3_finalize(stmt);
        return result;
    }

private:
    TSQLite3Driver &m_driver;
    sqlite3 *m_db = nullptr;
};

} // namespace

TEST(DataSetFilter, SameRowsAsSQLite)
{
    TSQLite3Driver driver;
    ASSERT_TRUE(driver.sqlite3drv_load_library(QStringLiteral("libsqlite3.so.0")));
    testing_support::TempDir dir;
    // Declared after the driver and the directory, so it is destroyed first and closes the file
    // while both still exist.
    Database db(driver, dir.file(QStringLiteral("rows.db")));
    TDLMemDataSet ds;
    fill(ds);
    ASSERT_EQ(ds.RecordCount(), int(std::size(kRows)));

    // Row 1 (a 1, b 2) tests precedence: 1 + 2 * 2 is 5 and fails a + b * 2 > 5, while adding
    // first would give 6 and pass. Row 4 (a 3, b NULL) tests three-valued logic: a = 1 OR b = 2 is
    // unknown there, NOT keeps it unknown, and the row is left out.
    const char16_t *filters[] = {
        u"a = 1 AND b = 2",
        u"a = 1 OR b = 2 AND name LIKE 'x%'",
        u"NOT a = 1 AND p > 1.2",
        u"a BETWEEN 1 AND 2 AND b IS NOT NULL",
        u"name LIKE '%b%' OR p IS NULL",
        u"a + b * 2 > 5",
        u"name NOT LIKE 'X%'",
        u"-a < -1 AND name >= 'b'",
        u"a = 2 OR a = 4 AND b = 1 OR p < 0",
        u"NOT (a = 1 OR b = 2)",
        u"a * 10 + b = 13 OR 9223372036854775807 < a",
        u"a <> b AND p <= 2.5",
        // Texts of every length one after another, read into the same place record by record.
        u"name = 'ab' OR name = 'bb'",
        u"name <> 'ab' AND name <> ''",
        u"name = name AND name > 'b'",
        u"name = 'x%' OR name LIKE 'c%'",
    };
    for (const char16_t *f : filters) {
        const QString filter = QString::fromUtf16(f);
        ds.SetFiltered(false);
        ds.SetFilterText(filter);
        ds.SetFiltered(true);
        const int expected = db.count(filter);
        ASSERT_GE(expected, 0) << filter.toStdString();
        EXPECT_EQ(ds.RecordCount(), expected) << filter.toStdString();
    }
}

TEST(DataSetFilter, TextThatDoesNotParseFiltersNothing)
{
    TDLMemDataSet ds;
    fill(ds);
    ds.SetFilterText(QStringLiteral("x IN (1, 2)"));
    try {
        // The error comes when the filter is switched on, not when the text is set; SetFilterText
        // stands outside the try block.
        ds.SetFiltered(true);
        ADD_FAILURE() << "a filter that does not parse was accepted";
    } catch (const EDLExprError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("\")\" expected"))) << e.message().toStdString();
    }
}

TEST(DataSetFilter, FieldsFoundOnceFollowTheFieldsOfEachOpening)
{
    TDLMemDataSet ds;
    fill(ds);
    // A missing field raises only when a record's evaluation reaches it.
    ds.SetFilterText(QStringLiteral("a IS NULL OR a < 5 OR missing = 1"));
    // Every a is NULL or at most 4, so one of the first two terms is true for each row and the
    // missing field is never reached.
    ds.SetFiltered(true);
    EXPECT_EQ(ds.RecordCount(), int(std::size(kRows)));
    ds.SetFilterText(QStringLiteral("b = 2 AND name LIKE 'x%'"));
    EXPECT_EQ(ds.RecordCount(), 1);

    // Reopened, still filtered by the same text, with the fields in another order.
    ds.Close();
    // The name field moves from third place to first, so a field remembered from the earlier
    // opening would no longer be the right one.
    ds.FieldDefs().Clear();
    ds.FieldDefs().Add(QStringLiteral("name"), ftWideString, 20);
    ds.FieldDefs().Add(QStringLiteral("b"), ftLargeint);
    ds.Open();
    const std::pair<const char *, qint64> rows[] = {{"xy", 2}, {"ab", 2}, {"xz", 3}, {"xw", 2}};
    for (const auto &[word, number] : rows) {
        ds.Append();
        ds.FieldByName(QStringLiteral("name"))->SetAsString(QString::fromLatin1(word));
        ds.FieldByName(QStringLiteral("b"))->SetAsLargeInt(number);
        ds.Post();
    }
    ds.First();
    QStringList passing;
    for (; !ds.Eof(); ds.Next())
        passing << ds.FieldByName(QStringLiteral("name"))->AsString();
    // The filter drops ab for its name and xz for its b of 3.
    EXPECT_EQ(passing, (QStringList{QStringLiteral("xy"), QStringLiteral("xw")}));
}
