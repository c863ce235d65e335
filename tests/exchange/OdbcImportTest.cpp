// Importing tables of external data sources into SQLite through ODBC: a PostgreSQL cluster the
// tests start themselves and an SQLite file read through the SQLite ODBC driver, read into the
// schema model and copied with the import service into a real destination file, value by value.
#include "ExchangeTestSupport.h"
#include "OdbcTestSupport.h"

#include "Taviro.DataMigration.ADOToSQLiteDb.h"
#include "Vmx.ADOConnEdit.h"
#include "Vmx.ADODataSet.h"
#include "Vmx.Exceptions.h"

#include <gtest/gtest.h>

using namespace vmx;
using exchangetest::OdbcSource;

namespace {

// Holds what the import tests share: a folder for their files and the lists that the service's
// callbacks fill. The handlers capture the fixture, so a service must not outlive the test. Both
// lists go on growing over all services of a test unless the test clears them.
struct OdbcImport : testing::Test
{
    void SetUp() override { exchangetest::InstallOdbcConfiguration(); }

    // The import as the wizard sets it up: every table the reader lists, structure and data.
    std::unique_ptr<TADOToSQLiteDb> service(OdbcSource &source, TestDatabase &to)
    {
        // The source and the destination are set before the options are initialized, and the tests
        // refresh the source's metadata before they call this.
        auto s = std::make_unique<TADOToSQLiteDb>();
        s->SetSourceMetadata(source.meta.get());
        s->SetDestDatabase(to.db.get());
        s->InitGlobalOptions();
        s->InitDetailOptions();
        s->OnTransferError = [this](TDataMigrationService *, const QString &error) { errors << error; };
        s->OnTableProgress = [this](TDataMigrationService *, const QString &, qint64 records, qint64 total) {
            // The last argument is written first. A table of 250 rows gives 100/250, 200/250 and
            // 250/250, so that argument is the one that grows while the other stays.
            progress << QStringLiteral("%1/%2").arg(total).arg(records);
        };
        return s;
    }

    // Runs the import; the lines it logged.
    QStringList logOf(TADOToSQLiteDb &s)
    {
        QStringList logs;
        s.OnLog = [&](TDataMigrationService *, const QString &line) { logs << line; };
        s.Execute();
        // The handler refers to the local list, so it is taken off before that list goes out of
        // scope.
        s.OnLog = nullptr;
        return logs;
    }

    QStringList tableNames(const OdbcSource &source) const
    {
        QStringList names;
        for (int i = 0; i < source.meta->UserTables().Count(); ++i)
            names << source.meta->UserTables().Items(i)->TableName();
        return names;
    }

    // Belongs to the fixture, so the folder outlives the databases and connections that the test
    // bodies open in it.
    testing_support::TempDir dir;
    // Filled by the handler that service() installs; a test that expects success checks that it is
    // still empty.
    QStringList errors;
    QStringList progress;
};

// The columns of every type the import must carry, the same on both sources.
const char *const kItemsRows =
    "select id, quote(id), quote(big), typeof(big), quote(amount), typeof(amount), quote(ratio), typeof(ratio), "
    "quote(name), typeof(name), quote(data), typeof(data), quote(born), quote(seen), quote(active), "
    "typeof(active) from items order by id";

// quote() and typeof() show the value and its storage class together. Row 1 has an amount of 20
// digits, which stays text, while the -0.5000 of row 2 becomes the real -0.5. Row 2 also has an
// empty text and an empty BLOB, which must not turn into the NULLs of row 3.
QStringList expectedItems()
{
    // A decimal of more digits than a double keeps arrives as its exact text, one a double
    // keeps as that number.
    return {QStringLiteral("1|1|9000000000|integer|'1234567890123456.7891'|text|1.5|real|'Gr\u00fc\u00dfe, "
                           "\u0395\u03bb\u03bb\u03ac\u03b4\u03b1'|text|X'00FF10'|blob|'2024-02-29'|'2024-02-29 13:45:30'|1|integer"),
            QStringLiteral("2|2|-5|integer|-0.5|real|-0.25|real|''|text|X''|blob|'1999-12-31'|'1999-12-31 23:59:59'|0|integer"),
            QStringLiteral("3|3|0|integer|NULL|null|NULL|null|NULL|null|NULL|null|NULL|NULL|NULL|null")};
}

} // namespace

// Checks two stages in turn: the schema model the reader builds from the server, then the file the
// import makes from that model.
TEST_F(OdbcImport, PostgresTablesIndexesAndValuesArriveWhole)
{
    // code and note lie on either side of the length limit, 8000 and 8001. The bytea values are in
    // PostgreSQL's hex form, where \x with nothing after it is an empty value rather than NULL.
    const QString source = exchangetest::NewPostgresDatabase(
        {QStringLiteral("create table items (id integer primary key, big bigint not null, amount numeric(20,4), "
                        "ratio real, name text, data bytea, born date, seen timestamp, active boolean, "
                        "code varchar(8000), note varchar(8001))"),
         QStringLiteral("create index items_big_name on items (big desc, name)"),
         QStringLiteral("create view items_view as select id, name from items"),
         QString::fromUtf8("insert into items values (1, 9000000000, 1234567890123456.7891, 1.5, "
                           "'Grüße, Ελλάδα', '\\x00ff10', '2024-02-29', '2024-02-29 13:45:30', true, 'abc', null), "
                           "(2, -5, -0.5000, -0.25, '', '\\x', '1999-12-31', '1999-12-31 23:59:59', false, null, 'x'), "
                           "(3, 0, null, null, null, null, null, null, null, null, null)")});
    TestDatabase to(dir, QStringLiteral("to.db"));
    // The source is given the type mappings of the destination, so the destination is made first;
    // being declared first, it is also destroyed last.
    OdbcSource from(source, &to.db->TypeMappings());
    from.meta->Refresh();
    ASSERT_EQ(tableNames(from), QStringList{QStringLiteral("items")}); // the view is not read

    auto *items = qobject_cast<TADOTableInfo *>(from.meta->UserTables().Items(0));
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->TableSchema(), QStringLiteral("public"));
    QStringList columns;
    for (int i = 0; i < items->Fields().Count(); ++i) {
        const TBaseFieldInfo &f = *items->Fields().Items(i);
        columns << QStringLiteral("%1 %2%3").arg(f.FieldName(), f.FullSQLType(),
                                                  f.NotNull() ? QStringLiteral(" not null") : QString());
    }
    // Character lengths beyond 8000 mean "unlimited" and give no size; decimals of more digits
    // than a double keeps get no declared type (no affinity).
    EXPECT_EQ(columns, QStringList({"id INTEGER not null", "big INTEGER not null", "amount ", "ratio FLOAT",
                                    "name CHAR", "data BLOB", "born DATE", "seen DATETIME", "active BOOLEAN",
                                    "code CHAR(8000)", "note CHAR"}));
    // The model still knows precision and scale, although the column above has no declared type.
    const TBaseFieldInfo &amount = *items->Fields().Items(2);
    EXPECT_EQ(amount.Precision() + u',' + amount.Scale(), QStringLiteral("20,4"));

    auto s = service(from, to);
    // Carries NOT NULL over to the copy, which the check on big below relies on. A later test
    // shows that a copy made without it accepts NULL there.
    s->Options().IncludeConstraints = true;
    s->Execute();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(to.rows(QStringLiteral("select type, name, tbl_name from sqlite_master order by name")),
              QStringList({QStringLiteral("table|items|items"), QStringLiteral("index|items_big_name|items"),
                           QStringLiteral("index|items_pkey|items")}));
    EXPECT_EQ(to.rows(QStringLiteral("select name, desc from pragma_index_xinfo('items_big_name') where key")),
              QStringList({QStringLiteral("big|1"), QStringLiteral("name|0")}));
    // The primary key arrives as a unique index under the name PostgreSQL gave it. The column name
    // is quoted because UNIQUE is a keyword.
    EXPECT_EQ(to.value(QStringLiteral("select \"unique\" from pragma_index_list('items') where name = 'items_pkey'")),
              QStringLiteral("1"));
    EXPECT_EQ(to.value(QStringLiteral("select \"notnull\" from pragma_table_info('items') where name = 'big'")),
              QStringLiteral("1"));
    EXPECT_EQ(to.rows(QString::fromLatin1(kItemsRows)), expectedItems());
}

// Values the PostgreSQL driver converts on the way under its default settings (booleans as
// characters, BoolsAsChar=1): decimals beyond a double's digits, dates before year 1, time
// stamps with a zone.
TEST_F(OdbcImport, PostgresValuesKeepDigitsEraZoneAndTruthUnderTheDriversDefaults)
{
    // The zone is stored with the new database, so it applies to the sessions opened later, the
    // import's among them: 12:00 UTC is shown as 17:30+05:30. ALTER DATABASE takes no expression
    // for the name, so the statement is put together with format() and executed.
    QString source = exchangetest::NewPostgresDatabase(
        {QStringLiteral("do $$ begin execute format('alter database %I set timezone to %L', current_database(), "
                        "'Asia/Kolkata'); end $$"),
         QStringLiteral("create table vals (id integer primary key, n numeric(30,10), small numeric(10,2), d date, "
                        "tz timestamptz, ts timestamp, b boolean)"),
         QStringLiteral("insert into vals values "
                        "(1, 12345678901234567890.1234567891, 12.5, '0044-03-15 BC', "
                        "'2024-01-02 03:04:05.123456+05:30', '0010-01-01 10:00:00 BC', true), "
                        "(2, -0.5, -3, '0001-01-01 BC', '2024-07-01 12:00:00+00', '2024-01-01', false), "
                        "(3, 0.1, null, '2024-02-29', null, '2024-02-29 13:45:30.5', null)")});
    // The connection string turns the setting off; without that part the driver uses its default.
    // The next line stops the test if the text was not spelled this way and so was not removed.
    source.remove(QStringLiteral(";BoolsAsChar=0"));
    ASSERT_FALSE(source.contains(QLatin1String("BoolsAsChar")));
    const QString check = QStringLiteral("select id, quote(n), typeof(n), quote(small), typeof(small), quote(d), "
                                         "quote(tz), quote(ts), quote(b), typeof(b) from vals order by id");

    TestDatabase to(dir, QStringLiteral("to.db"));
    OdbcSource from(source, &to.db->TypeMappings());
    from.meta->Refresh();
    QStringList logs;
    auto s = service(from, to);
    s->OnLog = [&](TDataMigrationService *, const QString &line) { logs << line; };
    s->Execute();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    // numeric(30,10) has more digits than a double keeps and gets no declared type. numeric(10,2)
    // becomes FLOAT, whose REAL affinity turns the -3 below into -3.0.
    EXPECT_EQ(to.rows(QStringLiteral("select name, type from pragma_table_info('vals') where name in ('n', 'small', 'b')")),
              QStringList({QStringLiteral("n|"), QStringLiteral("small|FLOAT"),
                           QStringLiteral("b|BOOLEAN")}));
    // ISO 8601 has a year 0, so years before Christ move by one: 44 BC is -0043 and 1 BC is 0000.
    // A time stamp with a zone is written with T and its offset, one without a zone keeps the
    // space.
    EXPECT_EQ(to.rows(check),
              QStringList({QStringLiteral("1|'12345678901234567890.1234567891'|text|12.5|real|'-0043-03-15'|"
                                          "'2024-01-02T03:04:05.123456+05:30'|'-0009-01-01 10:00:00'|1|integer"),
                           QStringLiteral("2|-0.5|real|-3.0|real|'0000-01-01'|'2024-07-01T17:30:00+05:30'|"
                                          "'2024-01-01 00:00:00'|0|integer"),
                           QStringLiteral("3|0.1|real|NULL|null|'2024-02-29'|NULL|'2024-02-29 13:45:30.5'|"
                                          "NULL|null")}));
    // Every digit arrived, so the warning that the second half of the test looks for must not
    // appear here.
    EXPECT_TRUE(logs.filter(QStringLiteral("could not be kept")).isEmpty()) << logs.join(u'\n').toStdString();

    // Into an existing NUMERIC column the digits beyond a double's go, and the import says how
    // many values that changed.
    TestDatabase existing(dir, QStringLiteral("existing.db"),
                          {QStringLiteral("create table vals (id integer primary key, n numeric, small numeric, d, tz, "
                                          "ts, b)")});
    OdbcSource again(source, &existing.db->TypeMappings());
    again.meta->Refresh();
    // Cleared so that the lines counted below come from the second import alone.
    logs.clear();
    auto into = service(again, existing);
    into->OnLog = [&](TDataMigrationService *, const QString &line) { logs << line; };
    // Only rows are copied, into the table that already exists with its own column types. Item 0
    // is vals, the one table of the source.
    into->Options().ObjectOptions().Items(0)->IncludeStructure = false;
    into->Execute();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    // NUMERIC affinity makes a double of the 30-digit decimal and keeps about 16 of its digits.
    // The -3 in small is an integer here, where the FLOAT column of the first import held -3.0.
    EXPECT_EQ(existing.rows(QStringLiteral("select quote(n), quote(small) from vals order by id")),
              QStringList({QStringLiteral("1.23456789012345671677e+19|12.5"), QStringLiteral("-0.5|-3"),
                           QStringLiteral("0.1|NULL")}));
    // Of the three values in n only the first changes, as -0.5 and 0.1 read back the same, so the
    // count is 1. small loses nothing and gets no line.
    EXPECT_EQ(logs.filter(QStringLiteral("could not be kept")),
              QStringList{QStringLiteral("[n] of [vals]: 1 decimal values could not be kept exactly; the column's type "
                                         "made numbers of them")});
}

// Decimals of more digits than a double keeps go into a column without affinity: each value
// the NUMERIC rule turns into a number without losing a digit arrives as that number, so the
// column sorts and compares as numbers; only the longer ones stay exact text, and the import
// says how many.
TEST_F(OdbcImport, PostgresDecimalsOfManyDigitsCompareAsNumbers)
{
    // The values lie at the edges of what a number can hold: 9007199254740993 is 2^53 + 1, which
    // fits a 64-bit integer but no double; 0.1000000000000000001 would become 0.1 as a double; and
    // SQLite has no number for NaN.
    const QString source = exchangetest::NewPostgresDatabase(
        {QStringLiteral("create table vals (id integer primary key, n numeric(30,10), w numeric)"),
         QStringLiteral("insert into vals values (1, 9.5, 9.5), (2, 10.25, 1e20), (3, -1, -1), (4, 0.1, 0.1), "
                        "(5, 12345678901234567890.1234567891, 123456789012345678), (6, null, 0.1000000000000000001), "
                        "(7, 999999999999999, 'NaN'), (8, -0.0, 9007199254740993)")});
    TestDatabase to(dir, QStringLiteral("to.db"));
    OdbcSource from(source, &to.db->TypeMappings());
    from.meta->Refresh();
    const QStringList logs = logOf(*service(from, to));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(to.rows(QStringLiteral("select name, type from pragma_table_info('vals') where name in ('n', 'w')")),
              QStringList({QStringLiteral("n|"), QStringLiteral("w|")}));
    // Whole numbers that fit 64 bits become integers, the minus zero of row 8 among them as 0.
    // 1e20 is too large for that and is a real. Two values of w and one of n stay text.
    EXPECT_EQ(to.rows(QStringLiteral("select id, quote(n), typeof(n), quote(w), typeof(w) from vals order by id")),
              QStringList({QStringLiteral("1|9.5|real|9.5|real"), QStringLiteral("2|10.25|real|1.0e+20|real"),
                           QStringLiteral("3|-1|integer|-1|integer"), QStringLiteral("4|0.1|real|0.1|real"),
                           QStringLiteral("5|'12345678901234567890.1234567891'|text|123456789012345678|integer"),
                           QStringLiteral("6|NULL|null|'0.1000000000000000001'|text"),
                           QStringLiteral("7|999999999999999|integer|'NaN'|text"),
                           QStringLiteral("8|0|integer|9007199254740993|integer")}));
    // Numbers before text, as SQLite orders them: the one value that stayed text is also the
    // largest.
    EXPECT_EQ(to.value(QStringLiteral("select group_concat(id) from (select id from vals order by n)")),
              QStringLiteral("6,3,8,4,1,2,7,5"));
    // Row 5 passes because any text is greater than any number, not because of its digits. Row 6
    // is NULL and matches no comparison.
    EXPECT_EQ(to.value(QStringLiteral("select group_concat(id) from vals where n > 5")), QStringLiteral("1,2,5,7"));
    EXPECT_EQ(to.value(QStringLiteral("select max(n) from vals")), QStringLiteral("12345678901234567890.1234567891"));
    // One line for each column with such values, with their count: the long decimal in n, and in w
    // the fraction and NaN.
    EXPECT_EQ(logs.filter(QStringLiteral("stayed text")),
              QStringList({QStringLiteral("[n] of [vals]: 1 decimal values stayed text, as no number holds them "
                                          "exactly"),
                           QStringLiteral("[w] of [vals]: 2 decimal values stayed text, as no number holds them "
                                          "exactly")}));
}

TEST_F(OdbcImport, SQLiteFileThroughItsDriverArrivesWhole)
{
    // The -0.5000 is given as text, but the NUMERIC affinity of the source column already makes
    // the real -0.5 of it. The amount of row 1 has nine digits, so unlike in the PostgreSQL test
    // it is a number on both sides.
    TestDatabase file(dir, QStringLiteral("source.db"),
                      {QStringLiteral("create table items (id integer primary key, big bigint not null, "
                                      "amount numeric(20,4), ratio real, name text, data blob, born date, "
                                      "seen timestamp, active boolean)"),
                       QStringLiteral("create index items_big_name on items (big desc, name)"),
                       QStringLiteral("create table pairs (a text, b text, primary key (a, b))"),
                       QStringLiteral("create view items_view as select id, name from items"),
                       QString::fromUtf8("insert into items values (1, 9000000000, 12345.6789, 1.5, "
                                         "'Grüße, Ελλάδα', x'00ff10', '2024-02-29', '2024-02-29 13:45:30', 1), "
                                         "(2, -5, '-0.5000', -0.25, '', x'', '1999-12-31', '1999-12-31 23:59:59', 0), "
                                         "(3, 0, null, null, null, null, null, null, null)"),
                       QStringLiteral("insert into pairs values ('x', 'y')")});
    TestDatabase to(dir, QStringLiteral("to.db"));
    OdbcSource from(exchangetest::SQLiteConnectionString(file.file), &to.db->TypeMappings());
    from.meta->Refresh();
    // The view is not listed, and the tables come in the order the comparison gives.
    ASSERT_EQ(tableNames(from), QStringList({QStringLiteral("items"), QStringLiteral("pairs")}));

    service(from, to)->Execute();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    // The driver lists the keys as indexes under names SQLite keeps for itself: they arrive
    // under their table's name.
    EXPECT_EQ(to.rows(QStringLiteral("select type, name from sqlite_master order by name")),
              QStringList({QStringLiteral("table|items"), QStringLiteral("index|items_big_name"),
                           QStringLiteral("index|items_sqlite_autoindex_0"), QStringLiteral("table|pairs"),
                           QStringLiteral("index|pairs_sqlite_autoindex_pairs_1")}));
    EXPECT_EQ(to.rows(QStringLiteral("select name from pragma_index_info('items_big_name')")),
              QStringList({QStringLiteral("big"), QStringLiteral("name")}));
    // Value for value and storage class for storage class, as the source file holds them.
    EXPECT_EQ(to.rows(QString::fromLatin1(kItemsRows)), file.rows(QString::fromLatin1(kItemsRows)));
    EXPECT_EQ(to.value(QStringLiteral("select quote(amount) from items where id = 1")), QStringLiteral("12345.6789"));
    EXPECT_EQ(to.rows(QStringLiteral("select * from pairs")), QStringList{QStringLiteral("x|y")});

    // A second read drops the table that went and appends the one that came, keeping the rest.
    TBaseTableInfo *kept = from.meta->Tables().Items(0);
    // The changes are made through the file's own connection, not through ODBC, so the reader
    // learns of them only by its Refresh.
    file.db->Execute(QStringLiteral("drop table pairs"));
    file.db->Execute(QStringLiteral("create table added (v)"));
    from.meta->Refresh();
    EXPECT_EQ(tableNames(from), QStringList({QStringLiteral("items"), QStringLiteral("added")}));
    // The very same object, not an equal one: a pointer to a table that is still in the source
    // stays valid over a Refresh.
    EXPECT_EQ(from.meta->Tables().Items(0), kept);
}

// Text is bound as the characters it holds: a byte-order mark or a noncharacter at its start is
// stored, not taken for the order of its bytes.
TEST_F(OdbcImport, TextStartingWithAByteOrderMarkArrivesByteForByte)
{
    // char(65279) is U+FEFF, the byte-order mark, and char(65534) is U+FFFE, which is the mark
    // with its two bytes swapped. Code that looks for a mark would drop the first and could swap
    // every character after the second. The other rows have the mark inside the text and on its
    // own.
    TestDatabase file(dir, QStringLiteral("source.db"),
                      {QStringLiteral("create table marks (id integer primary key, t text)"),
                       QStringLiteral("insert into marks values (1, char(65279) || 'x'), (2, char(65534) || 'y'), "
                                      "(3, 'a' || char(65279) || 'b'), (4, char(65279))")});
    TestDatabase to(dir, QStringLiteral("to.db"));
    OdbcSource from(exchangetest::SQLiteConnectionString(file.file), &to.db->TypeMappings());
    from.meta->Refresh();
    service(from, to)->Execute();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    // hex() makes the marks visible: U+FEFF is EF BB BF and U+FFFE is EF BF BE, with 78 and 79 for
    // the x and y after them.
    EXPECT_EQ(to.rows(QStringLiteral("select typeof(t) || ' ' || hex(t) from marks order by id")),
              QStringList({QStringLiteral("text EFBBBF78"), QStringLiteral("text EFBFBE79"),
                           QStringLiteral("text 61EFBBBF62"), QStringLiteral("text EFBBBF")}));
}

TEST_F(OdbcImport, WrongPasswordGivesTheServersMessage)
{
    exchangetest::Postgres();
    TADODatabase database;
    database.Connection()->SetConnectionString(
        exchangetest::Postgres().connectionString(QStringLiteral("postgres"), QStringLiteral("wrong")));
    // The server checks the password, so its own words have to come through the driver and the
    // exception to the caller.
    const QString message = testing_support::exceptionMessage([&] { database.SetConnected(true); });
    EXPECT_TRUE(message.contains(QStringLiteral("password authentication failed for user \"taviro\"")))
        << message.toStdString();
    EXPECT_FALSE(database.Connected());
    // The right one connects, and only once.
    database.Connection()->SetConnectionString(exchangetest::Postgres().connectionString());
    database.SetConnected(true);
    // A second connect on an open connection must change nothing; a new connection would show as
    // another handle.
    void *handle = database.Connection()->ConnectionObject();
    database.SetConnected(true);
    EXPECT_EQ(database.Connection()->ConnectionObject(), handle);
    // The table name is taken with its parts bare or already quoted, and both forms count the same
    // rows.
    EXPECT_EQ(database.GetRecordCount(QStringLiteral("pg_catalog.pg_am")),
              database.GetRecordCount(QStringLiteral("\"pg_catalog\".\"pg_am\"")));
    EXPECT_GT(database.GetRecordCount(QStringLiteral("pg_catalog.pg_am")), 0);
}

TEST_F(OdbcImport, TwoTablesForOneNameAreRefusedBeforeAnythingIsWritten)
{
    // PostgreSQL keeps the case of a quoted name and separates schemas, so these are two tables.
    // The import leaves out the schema and SQLite ignores case in names, so both would become one.
    const QString source = exchangetest::NewPostgresDatabase(
        {QStringLiteral("create schema sales"), QStringLiteral("create table public.orders (id integer)"),
         QStringLiteral("create table sales.\"Orders\" (id integer)"),
         QStringLiteral("insert into public.orders values (1)")});
    TestDatabase to(dir, QStringLiteral("to.db"), {QStringLiteral("create table orders (kept text)"),
                                                   QStringLiteral("insert into orders values ('mine')")});
    OdbcSource from(source, &to.db->TypeMappings());
    from.meta->Refresh();
    ASSERT_EQ(from.meta->Tables().Count(), 2);
    auto s = service(from, to);
    // With this option the import would drop the existing orders table. The row 'mine' found at
    // the end shows that the names are compared before anything is dropped.
    s->Options().DropDestination = true;
    EXPECT_EQ(testing_support::exceptionMessage([&] { s->Execute(); }),
              QStringLiteral("Tables public.orders and sales.Orders would both be imported as [Orders]"));
    // The failure is raised to the caller and also reported once through OnTransferError.
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(to.rows(QStringLiteral("select * from orders")), QStringList{QStringLiteral("mine")});
}

TEST_F(OdbcImport, NamesProgressAndAbort)
{
    // The dots are part of the table names, not separators. dbox.T begins with the same letters as
    // the prefix but has another one before the dot, so it must keep its name, while DBO.Customers
    // becomes Customers.
    QStringList statements = {QStringLiteral("create table \"DBO.Customers\" (id integer not null, name text)"),
                              QStringLiteral("create index IX_Name on \"DBO.Customers\" (name)"),
                              QStringLiteral("create table \"dbox.T\" (v)"),
                              QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 250) "
                                             "insert into \"DBO.Customers\" select i, 'c' || i from n")};
    TestDatabase file(dir, QStringLiteral("source.db"), statements);
    TestDatabase to(dir, QStringLiteral("to.db"));
    OdbcSource from(exchangetest::SQLiteConnectionString(file.file), &to.db->TypeMappings());
    from.meta->Refresh();

    auto s = service(from, to);
    s->Options().RemoveDBOPrefix = true;
    s->Options().PrefixIndexName = true;
    s->Execute();
    EXPECT_EQ(to.rows(QStringLiteral("select type, name from sqlite_master order by name")),
              QStringList({QStringLiteral("table|Customers"), QStringLiteral("index|Customers_IX_Name"),
                           QStringLiteral("table|dbox.T")}));
    // Without constraints the copy accepts what the source would refuse.
    to.db->Execute(QStringLiteral("insert into Customers values (null, null)"));
    // The table of 250 rows reports after every 100 and at its end; the empty dbox.T reports once,
    // with 0/0.
    EXPECT_EQ(progress, QStringList({"100/250", "200/250", "250/250", "0/0"}));

    // The same options again name the index the same way.
    TestDatabase twice(dir, QStringLiteral("twice.db"));
    // The service runs again with its options as the first run left them. Had that run stored the
    // prefixed name there, the index would now be called Customers_Customers_IX_Name.
    s->SetDestDatabase(twice.db.get());
    s->Execute();
    EXPECT_EQ(twice.rows(QStringLiteral("select name from sqlite_master where type = 'index'")),
              QStringList{QStringLiteral("Customers_IX_Name")});

    // An abort after 200 rows leaves nothing behind.
    TestDatabase again(dir, QStringLiteral("again.db"));
    progress.clear();
    auto aborted = service(from, again);
    int asked = 0;
    // Only the third question is answered with true. Later ones would get false again, so the
    // import has to remember the abort by itself.
    aborted->OnCheckAbort = [&](TDataMigrationService *, bool &abort) { abort = ++asked == 3; };
    aborted->Execute();
    EXPECT_TRUE(aborted->Aborted());
    // After an abort both numbers are the rows reached, not 200/250.
    EXPECT_EQ(progress.last(), QStringLiteral("200/200"));
    // Not even the tables remain, so their creation is undone together with the rows.
    EXPECT_EQ(again.value(QStringLiteral("select count(*) from sqlite_master")), QStringLiteral("0"));
}

TEST_F(OdbcImport, RowSourceAndQuotePairs)
{
    // The third column is named x"y; the quote is doubled only in the SQL text.
    TestDatabase file(dir, QStringLiteral("source.db"),
                      {QStringLiteral("create table t (C integer, c2 text, \"x\"\"y\" integer)"),
                       QStringLiteral("insert into t values (1, 'a', 10), (2, 'b', 20)")});
    OdbcSource from(exchangetest::SQLiteConnectionString(file.file));
    EXPECT_EQ(from.database->QuoteChars(), QStringLiteral("\"\""));
    // The name is split at the dot outside quotes. The bare part gets quotes, and the part that
    // has them already keeps its doubled quote instead of being quoted twice.
    EXPECT_EQ(from.database->QuoteAdoTableName(QStringLiteral("s.\"a\"\"b\"")), QStringLiteral("\"s\".\"a\"\"b\""));
    EXPECT_EQ(from.database->QuoteAdoTableName(QStringLiteral("t")), QStringLiteral("\"t\""));
    auto rows = from.database->OpenTableIntf(QStringLiteral("t"));
    ASSERT_EQ(rows->GetFieldCount(), 3);
    // An index on either side of the range 0 to 2 gives null, as does an unknown name, rather than
    // an exception.
    EXPECT_EQ(rows->GetFields(-1), nullptr);
    EXPECT_EQ(rows->GetFields(3), nullptr);
    EXPECT_EQ(rows->FieldByName(QStringLiteral("nothing")), nullptr);
    // A field is found without regard to case but reports its name as the source spells it: c
    // finds C.
    const auto first = rows->FieldByName(QStringLiteral("c"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetFieldName(), QStringLiteral("C"));
    EXPECT_FALSE(first->GetRequired());
    EXPECT_TRUE(rows->Bof());
    EXPECT_EQ(first->GetAsVariant(), Value(qint64(1)));
    rows->Next();
    // The field object stays the same and shows the value of the current row, so it need not be
    // fetched again after Next.
    EXPECT_EQ(first->GetAsVariant(), Value(qint64(2)));
    EXPECT_EQ(rows->FieldByName(QStringLiteral("x\"y"))->GetAsVariant(), Value(qint64(20)));
    // The rows come from a forward-only cursor, so once Next has been called there is no way back
    // to the first one.
    EXPECT_EQ(testing_support::exceptionMessage([&] { rows->First(); }),
              QStringLiteral("The rows of an external source can only be read forward"));
    rows->Next();
    EXPECT_TRUE(rows->Eof());

    // A table no quote pair finds: the rows raise, the count answers 0, and the pair has moved.
    EXPECT_EQ(from.database->GetRecordCount(QStringLiteral("missing")), 0);
    // A lookup that fails moves on to the next pair of quotes, from double quotes to backticks and
    // then, after the second failure below, to square brackets.
    EXPECT_EQ(from.database->QuoteChars(), QStringLiteral("``"));
    EXPECT_NE(testing_support::exceptionMessage([&] { from.database->OpenTableIntf(QStringLiteral("missing")); }),
              QStringLiteral("<no exception>"));
    EXPECT_EQ(from.database->QuoteChars(), QStringLiteral("[]"));
    // SQLite accepts names in square brackets too, so the pair that the failures left in place
    // still finds t.
    EXPECT_EQ(from.database->GetRecordCount(QStringLiteral("t")), 2);

    from.database->Commit(); // nothing open: nothing happens
    EXPECT_FALSE(from.database->InTransaction());
}

TEST(OdbcTypes, DecimalsAndOtherTypesMapByPrecisionAndScale)
{
    struct Case
    {
        int sqlType, precision, scale;
        bool bcd;
        TFieldType expected;
    };
    // The pairs of precision and scale mark the limits: 19 digits with 4 decimals still give
    // ftBCD, while 20 digits or 5 decimals give ftFMTBcd. With bcd off a decimal is ftFloat, and a
    // code without a mapping gives ftUnknown.
    const Case cases[] = {{3, 18, 2, true, ftBCD},     {3, 20, 2, true, ftFMTBcd},   {2, 18, 5, true, ftFMTBcd},
                          {2, 19, 4, true, ftBCD},     {3, 30, 10, false, ftFloat},  {-5, 0, 0, true, ftLargeint},
                          {-7, 0, 0, true, ftBoolean}, {-9, 0, 0, true, ftWideString}, {-4, 0, 0, true, ftBlob},
                          {91, 0, 0, true, ftDate},    {93, 0, 0, true, ftDateTime}, {-11, 0, 0, true, ftGuid},
                          {101, 0, 0, true, ftUnknown}};
    for (const Case &c : cases)
        EXPECT_EQ(MapAdoDataType(c.sqlType, c.precision, c.scale, c.bcd), c.expected)
            << c.sqlType << " " << c.precision << "," << c.scale;
}

// A year before Christ moves by one, as ISO has a year 0: 10 BC is -0009 and 100 BC is -0099. A
// date and time with a zone gets the T, and an offset of hours alone gets its minutes, so -08
// becomes -08:00. Infinity has no ISO form and passes unchanged, and so does a column of type text
// even if it holds such a date.
TEST(OdbcTypes, PostgresDateTextsBecomeIso8601)
{
    const struct
    {
        const char *type, *text, *iso;
    } cases[] = {
        {"date", "2024-02-29", "2024-02-29"},
        {"date", "0044-03-15 BC", "-0043-03-15"},
        {"date", "0001-01-01 BC", "0000-01-01"},
        {"date", "infinity", "infinity"},
        {"date", "-infinity", "-infinity"},
        {"timestamp", "0010-01-01 10:00:00 BC", "-0009-01-01 10:00:00"},
        {"timestamptz", "2024-01-02 03:04:05.5+05:30", "2024-01-02T03:04:05.5+05:30"},
        {"timestamp with time zone", "1850-01-01 00:00:00+00:53:28", "1850-01-01T00:00:00+00:53:28"},
        {"timestamptz", "0100-03-01 12:00:00-08 BC", "-0099-03-01T12:00:00-08:00"},
        {"timetz", "03:04:05-08", "03:04:05-08:00"},
        {"text", "0044-03-15 BC", "0044-03-15 BC"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PostgresTextToIso(QString::fromLatin1(c.text), QString::fromLatin1(c.type)), QString::fromLatin1(c.iso))
            << c.type << " " << c.text;
}

TEST(OdbcConnectionText, DataSourceOrConnectionString)
{
    struct Case
    {
        const char *text;
        bool useDataSource;
        const char *shown;
    };
    // A text counts as a data source only if DSN or FILEDSN is its single entry, a semicolon at
    // the end aside. Any further entry, such as UID, makes it a connection string, which is then
    // shown exactly as given.
    const Case cases[] = {
        {"DSN=Sales", true, "Sales"},
        {"DSN=Sales;", true, "Sales"},
        {"FILEDSN=/home/me/sales.dsn", true, "/home/me/sales.dsn"},
        {"dsn=Sales", false, "dsn=Sales"}, // the keyword in another case is a connection string
        {"DSN=Sales;UID=me", false, "DSN=Sales;UID=me"},
        {"DRIVER={SQLite3};Database=/tmp/a b.db", false, "DRIVER={SQLite3};Database=/tmp/a b.db"},
        {"", false, ""},
    };
    for (const Case &c : cases) {
        TConnEditState state;
        state.Load(QString::fromUtf8(c.text));
        EXPECT_EQ(state.UseDataSource, c.useDataSource) << c.text;
        EXPECT_EQ(c.useDataSource ? state.DataSource : state.ConnectionString, QString::fromUtf8(c.shown)) << c.text;
    }
    TConnEditState state;
    state.UseDataSource = true;
    // With a data source chosen but not named yet, the result is empty, not a DSN= without a
    // value.
    EXPECT_EQ(state.Result(), QString());
    state.DataSource = QStringLiteral("Sales");
    EXPECT_EQ(state.Result(), QStringLiteral("DSN=Sales"));
    // A path is written under FILEDSN instead of DSN, and the space in it needs no braces.
    state.DataSource = QStringLiteral("/srv/odbc/my sales.dsn");
    EXPECT_EQ(state.Result(), QStringLiteral("FILEDSN=/srv/odbc/my sales.dsn"));
    // The semicolon would end the value, so the name goes into braces.
    state.DataSource = QStringLiteral("odd;name");
    EXPECT_EQ(state.Result(), QStringLiteral("DSN={odd;name}"));
    state.UseDataSource = false;
    state.ConnectionString = QStringLiteral("DRIVER={X};A=1");
    EXPECT_EQ(state.Result(), QStringLiteral("DRIVER={X};A=1"));

    // Inside braces a semicolon is an ordinary character and }} stands for one }, so the first
    // value is A;B};x. Spaces around an unbraced value are kept. The empty entry and noval, which
    // has no equals sign, are skipped, so three pairs remain.
    const TConnectionPairs pairs = ParseConnectionString(QStringLiteral("DRIVER={A;B}};x};PWD= p ;;noval;Port=5"));
    ASSERT_EQ(pairs.size(), 3);
    EXPECT_EQ(pairs[0].second, QStringLiteral("A;B};x"));
    EXPECT_EQ(pairs[1].second, QStringLiteral(" p "));
    // The text need not come back as it was: " p " gets braces because of its outer spaces. The
    // pairs do come back, as the next line checks.
    EXPECT_EQ(ComposeConnectionString(pairs), QStringLiteral("DRIVER={A;B}};x};PWD={ p };Port=5"));
    EXPECT_EQ(ParseConnectionString(ComposeConnectionString(pairs)), pairs);
    // Both spellings of the keyword are removed, PWD and Password. The braces have to be respected
    // here too: cutting the value at its semicolon would leave t} in the text.
    EXPECT_EQ(ConnectionTextWithoutPassword(QStringLiteral("DSN=x;UID=a;PWD=secret;Password={s;t}")),
              QStringLiteral("DSN=x;UID=a"));
    EXPECT_EQ(ConnectionTextWithoutPassword(QStringLiteral("DSN=x")), QStringLiteral("DSN=x"));
}

TEST_F(OdbcImport, DataSourceNamesOfTheDriverManagerConnect)
{
    TestDatabase file(dir, QStringLiteral("source.db"),
                      {QStringLiteral("create table t (v)"), QStringLiteral("insert into t values (7)")});
    // The driver manager looks up data sources in the file that ODBCINI names, so the section
    // written here is what makes Sales known. Whatever the file held before is replaced.
    QFile ini(QString::fromLocal8Bit(qgetenv("ODBCINI")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(QStringLiteral("[Sales]\nDriver=%1\nDatabase=%2\n")
                  .arg(QLatin1String(testing_support::odbc::kSQLiteDriver), file.file)
                  .toUtf8());
    // Closing writes out the buffered text, so it has to come before the driver manager reads the
    // file.
    ini.close();
    EXPECT_TRUE(OdbcDataSources().contains(QStringLiteral("Sales")));
    EXPECT_TRUE(OdbcDrivers().contains(QLatin1String(testing_support::odbc::kPostgresDriver)));
    TConnEditState state;
    state.UseDataSource = true;
    state.DataSource = QStringLiteral("Sales");
    // The state yields DSN=Sales, so the driver and the path come from the section above. The one
    // row counted shows that the name led to the right file.
    OdbcSource from(state.Result());
    EXPECT_EQ(from.database->GetRecordCount(QStringLiteral("t")), 1);
}
