// A query's filter must choose the rows SQLite chooses for the same condition over the column the
// filter names: generated queries with joins, repeated column names and aliases are filtered
// under each of their columns, and the rows must equal those of SQLite's own
// "select * from (query) where ..." written with SQLite's names for the subquery's columns.
//
// A fixed seed runs in every build. For a longer run with another seed:
//   TAVIRO_FILTER_AGREEMENT_SEED=7 TAVIRO_FILTER_AGREEMENT_COUNT=2000 vmx_data_tests
//     --gtest_filter='QueryFilterAgreement.*'
#include "SQLiteRows.h"
#include "TestSupport.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLKeywords.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Query.h"
#include "Vmx.SQLite3.Table.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

using namespace vmx;

namespace {

QString q(const char *s)
{
    return QString::fromUtf8(s);
}

using testing_support::envNumber;

// Tables whose columns share names, one called as SQLite calls a repeated name in a subquery.
const char *const kSchema =
    "create table t(id integer primary key, a integer, b text);"
    "create table u(id integer primary key, a integer, a_1 integer, c text);"
    "create table w(id integer primary key, a text, \"a:1\" integer);"
    "insert into t values(1, 1, 'x'), (2, 2, 'y'), (3, null, 'x'), (4, 3, null), (5, 2, 'z');"
    "insert into u values(1, 3, 1, 'p'), (2, 2, 2, 'q'), (3, 1, null, 'p'), (5, null, 3, 'r'), (6, 2, 1, 'q');"
    "insert into w values(1, 'x', 2), (2, 'y', 1), (4, null, 3), (5, 'x', null);";

class QueryMaker
{
public:
    explicit QueryMaker(quint64 seed) : m_random(seed) {}

    QString Query()
    {
        static const char *const froms[] = {
            "t join u on u.id = t.id", "t join u using (id)", "t natural join u", "t left join u on u.a = t.a",
            "t, u where t.id = u.id", "t join w using (id)", "w join u on u.id = w.id", "t join t as t2 on t2.a = t.a",
            "t", "u", "u join w using (id) join t using (id)",
        };
        const QString from = q(froms[pick(int(std::size(froms)))]);
        if (chance(40))
            return QStringLiteral("select * from ") + from;
        // The columns of the tables in the FROM, picked with repeats and aliases.
        QStringList pool;
        const auto add = [&](const char *table, std::initializer_list<const char *> columns) {
            if (from.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(q(table)))))
                for (const char *column : columns)
                    pool << q(table) + u'.' + q(column);
        };
        add("t", {"id", "a", "b"});
        add("u", {"id", "a", "a_1", "c"});
        add("w", {"id", "a", "\"a:1\""});
        add("t2", {"id", "a"});
        if (pool.contains(q("t.id")) && chance(30))
            pool << q("t.*");
        QStringList columns;
        for (int k = 1 + pick(5); k > 0; --k) {
            QString column = pool[pick(int(pool.size()))];
            if (!column.endsWith(u'*') && chance(35))
                column += q(pick(2) ? " as a" : " as x");
            columns << column;
        }
        return QStringLiteral("select ") + columns.join(QStringLiteral(", ")) + QStringLiteral(" from ") + from;
    }

    // A condition on a column holding the given values, written as the grid's filter row
    // writes it, with `name` standing for the column.
    QString Condition(const QString &name, const QStringList &values)
    {
        QString value = values.isEmpty() ? q("1") : values[pick(int(values.size()))];
        bool number = false;
        value.toLongLong(&number);
        if (value.isNull() || chance(15))
            return name + (pick(2) ? q(" is null") : q(" is not null"));
        const QString literal = number ? value : u'\'' + value + u'\'';
        static const char *const ops[] = {" = ", " <> ", " > ", " <= "};
        return name + q(ops[pick(int(std::size(ops)))]) + literal;
    }

private:
    int pick(int n) { return int(m_random() % quint64(n)); }
    bool chance(int percent) { return pick(100) < percent; }
    std::mt19937_64 m_random;
};

// A name as the filter row writes a field's name.
QString filterName(const QString &name)
{
    return IsValidIdentifier(name) && !IsSQLKeyword(name) ? name : QuoteName(name);
}

// The visible rows of the dataset, each as its values joined by "|", NULL for a null; sorted.
QStringList rowsOf(TDataSet &ds)
{
    QStringList rows;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        QStringList values;
        for (const auto &field : ds.Fields())
            if (field->Visible())
                values << (field->IsNull() ? q("NULL") : field->AsString());
        rows << values.join(u'|');
    }
    rows.sort();
    return rows;
}

} // namespace

TEST(QueryFilterAgreement, FilteredRowsAreSqlitesRows)
{
    const quint64 seed = envNumber("TAVIRO_FILTER_AGREEMENT_SEED", 93);
    const int count = int(envNumber("TAVIRO_FILTER_AGREEMENT_COUNT", 60));
    std::printf("filter agreement: seed %llu, %d queries\n", static_cast<unsigned long long>(seed), count);
    ASSERT_TRUE(SQLite3Driver()->sqlite3drv_load_library(q("libsqlite3.so.0")));
    testing_support::TempDir dir;
    TDLSQLiteDatabase db;
    db.SetFileName(dir.file(q("filter.db")));
    db.CreateDatabase(0, 4096, q("UTF-8"), QByteArray());
    db.Execute(q(kSchema));
    TSQLite3Driver &driver = *SQLite3Driver();

    QueryMaker maker(seed);
    int repeated = 0;
    for (int round = 0; round < count; ++round) {
        const QString sql = maker.Query();
        SCOPED_TRACE(QStringLiteral("seed %1, query %2: %3").arg(seed).arg(round).arg(sql).toStdString());
        // SQLite's names of the subquery's columns, read from the prepared statement.
        const QString wrapped = QStringLiteral("select * from (\n%1\n)").arg(sql);
        sqlite3_stmt *stmt = nullptr;
        ASSERT_EQ(driver.sqlite3_prepare_v2(db.Handle(), wrapped.toUtf8().constData(), -1, &stmt, nullptr), SQLITE_OK);
        QStringList sqliteNames;
        for (int i = 0; i < driver.sqlite3_column_count(stmt); ++i)
            sqliteNames << QString::fromUtf8(driver.sqlite3_column_name(stmt, i));
        driver.sqlite3_finalize(stmt);

        TDLQuery plain;
        plain.SetDatabase(&db);
        plain.SetSQL(sql);
        plain.Open();
        QStringList fields;
        std::vector<QStringList> values;
        for (const auto &field : plain.Fields())
            if (field->Visible())
                fields << field->FieldName();
        ASSERT_EQ(fields.size(), sqliteNames.size());
        values.resize(size_t(fields.size()));
        for (plain.First(); !plain.Eof(); plain.Next())
            for (int k = 0; k < fields.size(); ++k) {
                const TField *field = plain.FieldByName(fields[k]);
                values[size_t(k)] << (field->IsNull() ? QString() : field->AsString());
            }
        if (fields != sqliteNames)
            ++repeated;

        for (int k = 0; k < fields.size(); ++k) {
            const QString filter = maker.Condition(filterName(fields[k]), values[size_t(k)]);
            const QString condition = QString(filter).replace(0, filterName(fields[k]).size(), QuoteName(sqliteNames[k]));
            QStringList expected = testsupport::SQLiteRows(driver, db.Handle(), wrapped + QStringLiteral(" where ") + condition);
            expected.sort();
            TDLQuery filtered;
            filtered.SetDatabase(&db);
            filtered.SetSQL(sql);
            filtered.SetFilterText(filter);
            filtered.SetFiltered(true);
            try {
                filtered.Open();
            } catch (const Exception &e) {
                FAIL() << "filter " << filter.toStdString() << ": " << e.message().toStdString();
            }
            EXPECT_EQ(rowsOf(filtered), expected) << "filter " << filter.toStdString() << " on column " << k;
        }
    }
    // The queries must reach the names the dataset gives otherwise than SQLite.
    EXPECT_GT(repeated, count / 4);
}

namespace {

// A value of the generated rows: NULL, a short text, or a text past the blob limit, which a
// page keeps only the start of; "needle" at its start, inside, at its end or nowhere.
QString longFilterValue(std::mt19937_64 &random, QString &exactLong)
{
    const auto letters = [&](qsizetype n) {
        QString s(n, u'a');
        for (QChar &c : s)
            c = QChar(u'a' + char16_t(random() % 26));
        return s;
    };
    const int kind = int(random() % 6);
    if (kind == 0)
        return QString();
    QString s = letters(kind == 1 ? qsizetype(1 + random() % 30) : qsizetype(100001 + random() % 30000));
    switch (random() % 4) {
    case 0:
        s.replace(0, 6, QStringLiteral("needle"));
        break;
    case 1:
        s.replace(s.size() / 2, 6, QStringLiteral("needle"));
        break;
    case 2:
        s += QStringLiteral("needle");
        break;
    default:
        break;
    }
    if (s.size() > 100000 && exactLong.isEmpty())
        exactLong = s;
    return s;
}

} // namespace

// A filter the dataset evaluates itself (one naming a truth-value column, which SQLite compares
// otherwise than the dataset shows it) judges a text past the blob limit by its whole value, not by the start a page keeps of it:
// the rows it keeps are the rows SQLite's own WHERE keeps for the same condition.
TEST(QueryFilterAgreement, TextsPastTheBlobLimitAreJudgedWhole)
{
    const quint64 seed = envNumber("TAVIRO_FILTER_AGREEMENT_SEED", 93);
    std::printf("long-value filter agreement: seed %llu\n", static_cast<unsigned long long>(seed));
    ASSERT_TRUE(SQLite3Driver()->sqlite3drv_load_library(q("libsqlite3.so.0")));
    testing_support::TempDir dir;
    TDLSQLiteDatabase db;
    db.SetFileName(dir.file(q("long.db")));
    db.CreateDatabase(0, 4096, q("UTF-8"), QByteArray());
    db.Execute(q("create table t(id integer primary key, s text, flag boolean)"));
    std::mt19937_64 random(seed);
    QString exactLong;
    for (int id = 1; id <= 10; ++id) {
        const QString s = longFilterValue(random, exactLong);
        db.Execute(q("insert into t(id, s) values(?, ?)"), {Value(id), s.isNull() ? Value::null() : Value(s)});
    }
    ASSERT_FALSE(exactLong.isEmpty()) << "seed " << seed << " made no long text";
    ASSERT_GT(db.GetStringValue(q("select count(*) from t where length(s) > 100000")).toInt(), 2);
    // The same rows in a table without rowid, whose rows are read again by their primary key.
    db.Execute(q("create table k(id integer primary key, s text, flag boolean) without rowid; insert into k select * from t"));
    TSQLite3Driver &driver = *SQLite3Driver();

    const QString conditions[] = {
        q("%1 like '%needle'"), q("%1 like '%needle%'"), q("%1 like 'needle%'"), q("%1 > 'm'"),
        q("%1 is not null"),    q("%1 = '") + exactLong + u'\'', q("%1 <> '") + exactLong + u'\'',
    };
    // The rows the dataset keeps, by id, after it filtered them itself.
    const auto keptIds = [](TDLDataSet &ds, const QString &filter) {
        ds.SetFilterText(filter);
        ds.SetFiltered(true);
        ds.Open();
        EXPECT_FALSE(ds.ServerFilter());
        QStringList ids;
        for (ds.First(); !ds.Eof(); ds.Next())
            ids << ds.FieldByName(q("id"))->AsString();
        return ids;
    };
    for (const QString &condition : conditions) {
        SCOPED_TRACE(QStringLiteral("seed %1, %2").arg(seed).arg(condition.left(40)).toStdString());
        for (const char *name : {"t", "k"}) {
            SCOPED_TRACE(name);
            // A query's renamed column, its rows in reverse order.
            const QString sql = q("select id, s as x, flag from %1 order by id desc").arg(q(name)),
                          queryFilter = q("flag is null and ") + condition.arg(q("x"));
            TDLQuery query;
            query.SetDatabase(&db);
            query.SetSQL(sql);
            EXPECT_EQ(keptIds(query, queryFilter),
                      testsupport::SQLiteRows(driver, db.Handle(), q("select id from (%1) where ").arg(sql) + queryFilter))
                << "query";
            // A table's column.
            const QString tableFilter = q("flag is null and ") + condition.arg(q("s"));
            TDLTable table;
            table.SetDatabase(&db);
            table.SetTableName(q(name));
            EXPECT_EQ(keptIds(table, tableFilter),
                      testsupport::SQLiteRows(driver, db.Handle(), q("select id from %1 where ").arg(q(name)) + tableFilter))
                << "table";
        }
    }
}

namespace {

// A decimal number of 16 to 30 significant digits, as a user types one: "-0.000123...",
// "9.76...e-12", "1234...".
QString manyDigits(std::mt19937_64 &random)
{
    const int digits = 16 + int(random() % 15);
    QString mantissa;
    mantissa += QChar(u'1' + char16_t(random() % 9));
    for (int k = 1; k < digits; ++k)
        mantissa += QChar(u'0' + char16_t(random() % 10));
    const int point = int(random() % quint64(digits + 1));
    QString text = random() % 4 == 0 ? QStringLiteral("0.") + mantissa : mantissa.left(point) + u'.' + mantissa.mid(point);
    if (text.startsWith(u'.'))
        text.prepend(u'0');
    if (random() % 3 == 0)
        text += QStringLiteral("e%1").arg(int(random() % 41) - 20);
    return random() % 3 == 0 ? u'-' + text : text;
}

} // namespace

// Numbers of 16 to 30 significant digits in a filter, and columns declared DATE: SQLite reads
// such a number otherwise than a correctly rounded conversion does, and compares a date column
// holding a number, an infinity or a blob as it compares any other, also beside another
// column's condition on a text. The rows a table, a query of its columns and a query renaming
// them keep under each column are those SQLite's own WHERE keeps for the same condition. The
// disagreements are counted and the first few told.
TEST(QueryFilterAgreement, ManyDigitNumbersAndDateColumnsFilterAsSqliteDoes)
{
    const quint64 seed = envNumber("TAVIRO_FILTER_AGREEMENT_SEED", 93);
    const int count = int(envNumber("TAVIRO_FILTER_AGREEMENT_COUNT", 60));
    std::printf("number and date filter agreement: seed %llu, %d conditions per shape\n",
                static_cast<unsigned long long>(seed), count);
    ASSERT_TRUE(SQLite3Driver()->sqlite3drv_load_library(q("libsqlite3.so.0")));
    testing_support::TempDir dir;
    TDLSQLiteDatabase db;
    db.SetFileName(dir.file(q("numbers.db")));
    db.CreateDatabase(0, 4096, q("UTF-8"), QByteArray());
    const QStringList columns{q("i"), q("r"), q("m"), q("u"), q("d"), q("s")};
    db.Execute(q("create table n(id integer primary key, i integer, r real, m numeric, u, d date, s datetime, "
                 "t text)"));
    std::mt19937_64 random(seed);
    // What the rows hold, written as SQL literals so that SQLite reads each as it would in a WHERE.
    QStringList stored;
    const auto value = [&]() -> QString {
        switch (random() % 10) {
        case 0: return q("-1e400");
        case 1: return q("1e400");
        case 2: return q("x'35'");
        case 3: return q("'2024-01-02'");
        case 4: return q("NULL");
        case 5: return QString::number(qint64(random() % 200) - 100);
        case 6: return q("100000");
        case 7: return q("9223372036854775808.0");
        case 8: return random() % 2 ? q("9223372036854775807") : q("1");
        default: return manyDigits(random);
        }
    };
    for (int id = 1; id <= 24; ++id) {
        QStringList row;
        for (int k = 0; k < columns.size(); ++k) {
            row << value();
            stored << row.back();
        }
        const char *const texts[] = {"'ann'", "'bob'", "NULL", "'Ann'"};
        db.Execute(q("insert into n values(%1, %2, %3)").arg(id).arg(row.join(q(", ")), q(texts[random() % 4])));
    }
    TSQLite3Driver &driver = *SQLite3Driver();
    const char *const ops[] = {" = ", " <> ", " < ", " > ", " <= ", " >= "};
    const auto literal = [&]() -> QString {
        switch (random() % 11) {
        case 0: return q("0");
        case 1: return q("2.5");
        case 2: return q("1e+2");
        case 3: return q("1e-400");
        case 4: return q("-1e400");
        case 8: return q("1e5");
        case 9: return q(".1e1");
        case 10: return q("9223372036854775807");
        case 5: {
            // One the rows hold, so that = finds it.
            QString number;
            while (!IsDecimalNumberLiteral(number))
                number = stored[int(random() % quint64(stored.size()))];
            return number;
        }
        default: return manyDigits(random);
        }
    };
    struct Shape
    {
        const char *name;
        QString sql;    // empty: the table itself
        QString prefix; // how the shape names column c
    };
    const Shape shapes[] = {
        {"table", QString(), QString()},
        {"query", q("select * from n"), QString()},
        {"renamed", q("select id, i as c_i, r as c_r, m as c_m, u as c_u, d as c_d, s as c_s, t as c_t from n"),
         q("c_")},
    };
    int conditions = 0, wrong = 0;
    for (int round = 0; round < count; ++round) {
        const QString column = columns[int(random() % quint64(columns.size()))];
        const QString comparison = q(ops[random() % std::size(ops)]) + literal();
        // Each condition alone, and with a condition on another column's text beside it.
        const char *const texts[] = {"t = 'ann'", "t <> 'bob'", "t like '%a%'", "t >= 'b'"};
        const bool textFirst = random() % 2;
        for (const QString &text : {QString(), q(texts[random() % std::size(texts)])}) {
            // The condition as a shape names its columns.
            const auto conditionAs = [&](const QString &prefix) {
                const QString own = prefix + column + comparison;
                if (text.isEmpty())
                    return own;
                return textFirst ? prefix + text + q(" and ") + own : own + q(" and ") + prefix + text;
            };
            const QString condition = conditionAs(QString());
            const QStringList expected = [&] {
                QStringList ids = testsupport::SQLiteRows(driver, db.Handle(), q("select id from n where ") + condition);
                ids.sort();
                return ids;
            }();
            for (const Shape &shape : shapes) {
                ++conditions;
                std::unique_ptr<TDLDataSet> ds;
                if (shape.sql.isEmpty()) {
                    auto table = std::make_unique<TDLTable>();
                    table->SetDatabase(&db);
                    table->SetTableName(q("n"));
                    ds = std::move(table);
                } else {
                    auto query = std::make_unique<TDLQuery>();
                    query->SetDatabase(&db);
                    query->SetSQL(shape.sql);
                    ds = std::move(query);
                }
                ds->SetFilterText(conditionAs(shape.prefix));
                ds->SetFiltered(true);
                QStringList kept;
                try {
                    ds->Open();
                    for (ds->First(); !ds->Eof(); ds->Next())
                        kept << ds->FieldByName(q("id"))->AsString();
                } catch (const Exception &e) {
                    kept = QStringList{q("error: ") + e.message()};
                }
                kept.sort();
                if (kept == expected)
                    continue;
                if (++wrong <= 5)
                    ADD_FAILURE() << "seed " << seed << ", " << shape.name << ": " << condition.toStdString() << "\n kept "
                                  << kept.join(u',').toStdString() << "\n SQLite " << expected.join(u',').toStdString();
            }
        }
    }
    std::printf("number and date filter agreement: %d of %d filtered results differ from SQLite's\n", wrong, conditions);
    EXPECT_EQ(wrong, 0);
}
