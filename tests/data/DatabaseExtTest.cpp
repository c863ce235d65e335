#include "DataTestSupport.h"
#include "TestPaths.h"
#include "TestSupport.h"
#include "Vmx.QueryQueue.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.DriverHack.h"
#include "Vmx.SQLite3.Extensions.h"
#include "Vmx.SQLite3.RecordSet.h"
#include "Vmx.SQLite3.SQLDataSet.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

using namespace vmx;
using testing_support::TempDir;

namespace {

const QString kTestExtension = testing_support::paths::testExtension();
const QString kTestEntry = QStringLiteral("taviro_test_ext_init");

QString q(const char *s)
{
    return QString::fromUtf8(s);
}

TSQLite3DriverHackExtensions &processDriver()
{
    auto *driver = dynamic_cast<TSQLite3DriverHackExtensions *>(SQLite3Driver());
    EXPECT_NE(driver, nullptr) << "the process runs with the extension-keeping driver";
    EXPECT_TRUE(driver->sqlite3drv_load_library(QStringLiteral("libsqlite3.so.0")));
    return *driver;
}

// Automatic extensions end with the test, whatever way it ends.
struct AutoExtensionsReset
{
    TSQLite3DriverHackExtensions &driver;
    ~AutoExtensionsReset() { driver.sqlite3drv_reset_auto_extension(); }
};

// A database file made by a plain connection, with one table t(a).
QString makeDatabase(const TempDir &dir, const char *name, const char *journalMode = "delete")
{
    const QString file = dir.file(q(name));
    TDLSQLiteDatabase maker;
    maker.SetFileName(file);
    maker.CreateDatabase(0, 4096, q("UTF-8"), QByteArray());
    maker.Execute(q("create table t(a)"));
    maker.GetStringValue(QStringLiteral("pragma journal_mode = %1").arg(q(journalMode)));
    return file;
}

QStringList extensionRows(const TExtensionList &list)
{
    QStringList rows;
    for (int i = 0; i < list.Count(); ++i) {
        const TSQLiteExtension *e = list.Items(i);
        rows << QStringLiteral("%1|%2|%3").arg(QFileInfo(e->FileName).fileName(), e->EntryPoint,
                                               e->Auto ? q("auto") : q("loaded"));
    }
    return rows;
}

// The key-capable library, in a binding of the test's own.
void loadCipherLibrary(TSQLite3Driver &driver)
{
    const QString cipherLibrary = testing_support::paths::cipherLibrary();
    ASSERT_TRUE(QFileInfo::exists(cipherLibrary)) << "run scripts/setup.sh";
    ASSERT_TRUE(driver.sqlite3drv_load_library(cipherLibrary));
}

// The sqlite3 shell, another process, runs SQL on the file; it has ended on return.
void shell(const QString &file, const QString &sql)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), file, sql});
    ASSERT_TRUE(process.waitForFinished(30000)) << "scripts/setup.sh installs the sqlite3 shell";
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

} // namespace

// ---- extensions ----------------------------------------------------------------------------

TEST(DatabaseExtExtensions, AutomaticLoadedAndStatementExtensionsAreRecorded)
{
    TSQLite3DriverHackExtensions &d = processDriver();
    d.sqlite3drv_auto_load_extension(kTestExtension, kTestEntry);
    AutoExtensionsReset reset{d};
    TempDir dir;
    const QString file = makeDatabase(dir, "ext.db");

    TDLSQLiteDatabaseExt db;
    int loads = 0;
    db.OnLoadExtension = [&](TDLSQLiteDatabase *) { ++loads; };
    db.SetFileName(file);
    db.Open();
    // The automatic extension reached the new connection and is on its record.
    EXPECT_EQ(db.GetStringValue(q("select taviro_test_twice(21)")), q("42"));
    EXPECT_EQ(extensionRows(db.Extensions()), QStringList{q("taviro_test_extension.so|taviro_test_ext_init|auto")});

    const QString pcre = datatest::pcreExtension();
    db.SetSQLLoadExtensionEnabled(true);
    db.Execute(QStringLiteral("select load_extension('%1', 'sqlite3_extension_init')").arg(pcre));
    EXPECT_EQ(db.GetStringValue(q("select count(*) from (select 'abc' as s) where s regexp '^a.c$'")), q("1"));
    db.LoadExtension(pcre, QString());
    // The same file and entry point again, the entry point in other letters: loaded once.
    db.LoadExtension(pcre, QString());
    db.LoadExtension(pcre, q("SQLITE3_EXTENSION_INIT"));
    db.LoadExtension(kTestExtension, q("TAVIRO_TEST_EXT_INIT"));
    EXPECT_EQ(extensionRows(db.Extensions()),
              (QStringList{q("taviro_test_extension.so|taviro_test_ext_init|auto"),
                           q("pcre.so|sqlite3_extension_init|loaded"), q("pcre.so||loaded")}));
    EXPECT_EQ(loads, 3);

    // The record belongs to the open connection; the next connect starts from the automatic ones.
    db.Close();
    EXPECT_EQ(db.Extensions().Count(), 0);
    d.sqlite3drv_reset_auto_extension();
    db.Open();
    EXPECT_EQ(db.Extensions().Count(), 0);
    EXPECT_TRUE(testing_support::exceptionMessage([&] { db.GetStringValue(q("select taviro_test_twice(1)")); })
                    .contains(q("no such function")));
}

TEST(DatabaseExtExtensions, LoadFailuresRaiseSQLitesText)
{
    processDriver();
    TDLSQLiteDatabaseExt db;
    EXPECT_EQ(testing_support::exceptionMessage([&] { db.LoadExtension(kTestExtension, QString()); }),
              q("Database not connected."));
    db.SetFileName(q(":memory:"));
    db.Open();

    // The loader's text names the file; a name outside ASCII comes back as written.
    const QString missing = QStringLiteral("/nonexistent/Erweiterung-\u00e4\u00f6\u00fc-\u6269\u5c55.so");
    const QString message = testing_support::exceptionMessage([&] { db.LoadExtension(missing, QString()); });
    EXPECT_TRUE(message.contains(missing)) << message.toStdString();

    EXPECT_EQ(testing_support::exceptionMessage([&] { db.LoadExtension(kTestExtension, q("no_such_entry")); }),
              kTestExtension + q(": undefined symbol: no_such_entry"));
    db.SetLoadExtensionEnabled(false);
    EXPECT_EQ(testing_support::exceptionMessage([&] { db.LoadExtension(kTestExtension, kTestEntry); }),
              q("not authorized"));
    EXPECT_EQ(db.Extensions().Count(), 0) << "nothing that failed is on the record";
}

// The program's own loads go through the C API, switched on at every open; the SQL function
// loads only while it is switched on for SQL the user runs, and a new connection starts
// without it.
TEST(DatabaseExtExtensions, TheSQLFunctionLoadsOnlyWhileSwitchedOn)
{
    processDriver();
    TDLSQLiteDatabaseExt db;
    db.SetFileName(q(":memory:"));
    db.Open();
    const QString call = QStringLiteral("select load_extension('%1', '%2')").arg(kTestExtension, kTestEntry);
    const auto refused = [&] { return testing_support::exceptionMessage([&] { db.Execute(call); }); };
    EXPECT_TRUE(db.LoadExtensionEnabled());
    EXPECT_TRUE(refused().startsWith(q("not authorized"))) << refused().toStdString();
    db.SetSQLLoadExtensionEnabled(true);
    db.Execute(call);
    EXPECT_EQ(db.GetStringValue(q("select taviro_test_twice(21)")), q("42"));
    db.SetSQLLoadExtensionEnabled(false);
    EXPECT_TRUE(refused().startsWith(q("not authorized"))) << refused().toStdString();
    db.LoadExtension(datatest::pcreExtension(), QString());
    EXPECT_EQ(db.GetStringValue(q("select 'abc' regexp '^a.c$'")), q("1"));

    db.SetSQLLoadExtensionEnabled(true);
    db.Close();
    db.Open();
    EXPECT_FALSE(db.SQLLoadExtensionEnabled());
    EXPECT_TRUE(refused().startsWith(q("not authorized"))) << refused().toStdString();
}

// ---- file watching -------------------------------------------------------------------------

TEST(DatabaseExtWatchers, OneWatcherPerDatabaseFileAndItsLog)
{
    processDriver();
    TempDir dir;
    const QString file = makeDatabase(dir, "main.db");
    // Names and files that hold "=" as well.
    const QString other = makeDatabase(dir, "other=1.db");

    TDLSQLiteDatabaseExt db;
    db.SetFileName(q(":memory:"));
    db.Open();
    EXPECT_EQ(db.WatchedFiles(), QStringList());
    db.Close();

    db.SetFileName(file);
    db.Open();
    EXPECT_EQ(db.WatchedFiles(), (QStringList{file, file + q("-wal")}));
    db.Execute(q("create temp table scratch(a)"));
    db.Execute(q("attach ':memory:' as mem"));
    EXPECT_EQ(db.WatchedFiles(), (QStringList{file, file + q("-wal")}));
    db.Execute(QStringLiteral("attach '%1' as \"a=b\"").arg(other));
    EXPECT_EQ(db.WatchedFiles(), (QStringList{file, file + q("-wal"), other, other + q("-wal")}));
    db.Execute(q("detach \"a=b\""));
    EXPECT_EQ(db.WatchedFiles(), (QStringList{file, file + q("-wal")}));
    // Held-back notices need no watching until they are given again; a file attached
    // meanwhile is watched from then on.
    db.DisableChangeNotifications();
    EXPECT_EQ(db.WatchedFiles(), QStringList());
    db.Execute(QStringLiteral("attach '%1' as late").arg(other));
    EXPECT_EQ(db.WatchedFiles(), QStringList());
    db.EnableChangeNotifications();
    EXPECT_EQ(db.WatchedFiles(), (QStringList{file, file + q("-wal"), other, other + q("-wal")}));
    db.Close();
    EXPECT_EQ(db.WatchedFiles(), QStringList());

    // A file made here is watched from the start, as an opened one is.
    const QString made = dir.file(q("made.db"));
    db.SetFileName(made);
    db.CreateDatabase(0, 4096, q("UTF-8"), QByteArray());
    EXPECT_EQ(db.WatchedFiles(), (QStringList{made, made + q("-wal")}));
}

// Another program writes the file: one OnChange per burst, after the burst, whether the
// writer changes the database file itself or, in WAL mode, only its log.
class DatabaseExtOtherWriter : public ::testing::TestWithParam<const char *>
{
};

TEST_P(DatabaseExtOtherWriter, OneChangeNoticePerBurst)
{
    processDriver();
    TempDir dir;
    const QString file = makeDatabase(dir, "shared.db", GetParam());

    TDLSQLiteDatabaseExt db;
    db.SetFileName(file);
    db.Open();
    ASSERT_EQ(db.GetStringValue(q("pragma journal_mode")), q(GetParam()));
    // Each notice records what the connection then sees: a notice too many shows as a repeated
    // row, a notice in the middle of a burst as a row that lacks part of it.
    QStringList seen;
    db.OnChange = [&](TDLSQLiteDatabase *) {
        seen << db.GetStringValue(q("select group_concat(a, ',') from (select a from t order by rowid)"));
    };

    db.Execute(q("insert into t values('own')"));
    EXPECT_EQ(seen, QStringList{q("own")}) << "the own statement reports at once";

    shell(file, q("begin; insert into t values('x1'); insert into t values('x2'); commit;"));
    ASSERT_TRUE(testing_support::waitUntil([&] { return seen.size() >= 2; }));
    // Two commits: the check runs from the event loop, after the writer is done.
    shell(file, q("insert into t values('y1'); insert into t values('y2');"));
    ASSERT_TRUE(testing_support::waitUntil([&] { return seen.size() >= 3; }));

    // Under suspended notices the burst is reported once, by the final enable.
    db.DisableChangeNotifications();
    db.DisableChangeNotifications();
    shell(file, q("insert into t values('z')"));
    testing_support::processPendingEvents();
    db.EnableChangeNotifications();
    EXPECT_EQ(seen.size(), 3);
    db.EnableChangeNotifications();
    EXPECT_EQ(seen.size(), 4);

    shell(file, q("insert into t values('end')"));
    ASSERT_TRUE(testing_support::waitUntil([&] { return seen.size() >= 5; }));
    testing_support::processPendingEvents();
    EXPECT_EQ(seen, (QStringList{q("own"), q("own,x1,x2"), q("own,x1,x2,y1,y2"), q("own,x1,x2,y1,y2,z"),
                                 q("own,x1,x2,y1,y2,z,end")}));
}

INSTANTIATE_TEST_SUITE_P(JournalModes, DatabaseExtOtherWriter, ::testing::Values("delete", "wal"));

// A page of a result read moments ago keeps its statement open, and with it the file as it was
// then: the check that follows another program's commit sees nothing new. The commit is noticed
// once the idle check has reset that statement, with no further notice from the file.
TEST(DatabaseExtWatchers, ACommitMadeWhileAReadIsOpenIsNoticedOnceTheReadIsReset)
{
    processDriver();
    TempDir dir;
    const QString file = makeDatabase(dir, "open.db", "wal");
    struct ManualScheduler : IRepeatScheduler
    {
        void Every(int, std::function<bool()> Tick) override { tick = std::move(Tick); }
        std::function<bool()> tick;
    };
    auto scheduler = std::make_unique<ManualScheduler>();
    ManualScheduler &idleCheck = *scheduler;
    qint64 now = 1000;
    TDLSQLiteDatabaseExt db(nullptr, std::move(scheduler), [&now] { return now; });
    db.SetFileName(file);
    db.Open();
    db.Execute(q("with recursive c(x) as (select 1 union all select x + 1 from c where x < 2000) insert into t select x from c"));
    TDLSQLDataSet ds;
    ds.SetDatabase(&db);
    ds.SetSQLStr(q("select a from t"));
    ds.Open();
    int notices = 0;
    db.OnChange = [&](TDLSQLiteDatabase *) { ++notices; };

    shell(file, q("insert into t values('outside')"));
    EXPECT_FALSE(testing_support::waitUntil([&] { return notices > 0; }, std::chrono::milliseconds(1000)))
        << "the open read shows the file as it was";
    now += 2000;
    ASSERT_TRUE(idleCheck.tick);
    idleCheck.tick();
    ASSERT_TRUE(testing_support::waitUntil([&] { return notices > 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(db.GetStringValue(q("select a from t order by rowid desc limit 1")), q("outside"));
}

// Another connection swaps two columns' names: once the watching connection has seen the
// change, what it compiles next knows the new columns, and an edit of one writes that one.
TEST(DatabaseExtWatchers, AfterAnotherConnectionsChangeTheNextStatementSeesTheNewColumns)
{
    processDriver();
    TempDir dir;
    const QString file = dir.file(q("swap.db"));
    TDLSQLiteDatabase other;
    other.SetFileName(file);
    other.CreateDatabase(0, 4096, q("UTF-8"), QByteArray());
    other.Execute(q("create table t(id integer primary key, a text, b text)"));
    other.Execute(q("insert into t values (1, 'A', 'B')"));

    TDLSQLiteDatabaseExt watcher;
    watcher.SetFileName(file);
    watcher.Open();
    int notices = 0;
    watcher.OnChange = [&](TDLSQLiteDatabase *) { ++notices; };
    auto columnsOf = [](TDataSet &ds) {
        QStringList names;
        for (const auto &field : ds.Fields())
            if (!IsHiddenRowIDField(field.get()))
                names << field->FieldName() + u'=' + field->AsString();
        return names;
    };
    {
        // The watcher has compiled and run a statement on the table as it was.
        TDLSQLDataSet ds;
        ds.SetDatabase(&watcher);
        ds.SetSQLStr(q("select * from t"));
        ds.Open();
        ASSERT_EQ(columnsOf(ds), (QStringList{q("id=1"), q("a=A"), q("b=B")}));
    }

    for (const char *rename : {"alter table t rename column a to tmp", "alter table t rename column b to a",
                               "alter table t rename column tmp to b"})
        other.Execute(q(rename));
    ASSERT_TRUE(testing_support::waitUntil([&] { return notices > 0; })) << "the watcher sees the change";

    EXPECT_EQ(watcher.GetRecordSet(q("select * from t"))->GetNames(), (QStringList{q("id"), q("b"), q("a")}));
    TDLSQLDataSet ds;
    ds.SetDatabase(&watcher);
    ds.SetSQLStr(q("select * from t"));
    ds.Open();
    EXPECT_EQ(columnsOf(ds), (QStringList{q("id=1"), q("b=A"), q("a=B")}));
    ASSERT_TRUE(ds.CanModify());
    ds.Edit();
    ds.FieldByName(q("b"))->SetAsString(q("edited"));
    ds.Post();
    EXPECT_EQ(other.GetStringValue(q("select quote(a) || '|' || quote(b) from t")), q("'B'|'edited'"));
}

// ---- background queries --------------------------------------------------------------------

namespace {

// Runs a count on the connection's background threads and waits for its report.
struct CountProbe
{
    std::vector<Value> results;
    std::vector<bool> onMainThread;

    bool run(TDLSQLiteDatabaseExt &db, const char *sql = "select count(*) from t")
    {
        const std::size_t before = results.size();
        db.RunAsyncTask(std::make_unique<TQueryTask>(q(sql), [this](TThreadTask &task) {
            results.push_back(static_cast<TQueryTask &>(task).Result());
            onMainThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
        }));
        return testing_support::waitUntil([&] { return results.size() == before + 1; });
    }
};

} // namespace

TEST(DatabaseExtQueries, ThreadsFollowTheConnection)
{
    processDriver();
    TempDir dir;
    const QString file = makeDatabase(dir, "queries.db");
    TDLSQLiteDatabaseExt db;
    CountProbe probe;
    EXPECT_EQ(db.ThreadPool(), nullptr);

    db.SetFileName(q(":memory:"));
    db.Open();
    EXPECT_EQ(db.ThreadPool(), nullptr) << "the threads start with the first background query";
    ASSERT_TRUE(probe.run(db)) << "a task no thread can take is still reported";
    ASSERT_NE(db.ThreadPool(), nullptr);
    EXPECT_EQ(db.ThreadPool()->ThreadCount(), 0);
    db.Close();
    EXPECT_EQ(db.ThreadPool(), nullptr);

    db.SetFileName(file);
    db.Open();
    EXPECT_EQ(db.ThreadPool(), nullptr);
    db.Execute(q("insert into t values(1), (2), (3)"));
    ASSERT_TRUE(probe.run(db));
    ASSERT_NE(db.ThreadPool(), nullptr);
    EXPECT_EQ(db.ThreadPool()->ThreadCount(), 4);
    db.Close();
    EXPECT_EQ(db.ThreadPool(), nullptr);
    ASSERT_TRUE(probe.run(db)) << "closed: reported without a run";
    EXPECT_EQ(probe.results, (std::vector<Value>{Value(), Value(qint64(3)), Value()}));
    EXPECT_EQ(probe.onMainThread, (std::vector<bool>{true, true, true}));
}

TEST(DatabaseExtQueries, ANewKeyRestartsTheThreads)
{
    TSQLite3Driver driver;
    ASSERT_NO_FATAL_FAILURE(loadCipherLibrary(driver));
    TempDir dir;
    // Raw keys spare the slow key derivation.
    const QByteArray key = "x'" + QByteArray(64, 'a') + "'";
    const QByteArray next = "x'" + QByteArray(64, 'c') + "'";
    CountProbe probe;
    {
        TDLSQLiteDatabaseExt db(&driver);
        db.SetFileName(dir.file(q("secret.db")));
        db.CreateDatabase(0, 4096, q("UTF-8"), key);
        db.Execute(q("create table t(a); insert into t values('hidden'), ('too')"));
        ASSERT_TRUE(probe.run(db));
        db.SetEncryptionKeys(q("main"), next);
        EXPECT_EQ(db.ThreadPool(), nullptr) << "the threads with the old key are stopped";
        // The old key no longer opens the file: this count shows the threads use the new one.
        ASSERT_TRUE(probe.run(db));
    }
    EXPECT_EQ(probe.results, (std::vector<Value>{Value(qint64(2)), Value(qint64(2))}));
}

// ---- reconnecting --------------------------------------------------------------------------

// Reopening keeps what lives in files: attached files come back under their names, an encrypted
// one with its key; what lived only in the connection is gone, which the connection tells.
TEST(DatabaseExtReconnect, AttachedFilesComeBackWithTheirKeys)
{
    processDriver(); // makes the plain files
    TSQLite3Driver driver;
    ASSERT_NO_FATAL_FAILURE(loadCipherLibrary(driver));
    TempDir dir;
    const QByteArray key = "x'" + QByteArray(64, 'b') + "'";
    {
        TDLSQLiteDatabaseExt maker(&driver);
        maker.SetFileName(dir.file(q("vault.db")));
        maker.CreateDatabase(0, 4096, q("UTF-8"), key);
        maker.Execute(q("create table secrets(s); insert into secrets values ('kept')"));
    }
    TDLSQLiteDatabaseExt db(&driver);
    db.SetFileName(makeDatabase(dir, "main.db"));
    db.Open();
    db.Attach(makeDatabase(dir, "plain.db"), q("plain"), QByteArray());
    db.Attach(dir.file(q("vault.db")), q("vault"), key);
    db.Attach(q(":memory:"), q("scratch"), QByteArray());
    db.Execute(q("create table scratch.notes(n)"));
    EXPECT_TRUE(db.HoldsDataOfThisProcessOnly());

    db.Reconnect();
    QStringList names;
    db.GetDatabaseNames(names);
    EXPECT_EQ(names, (QStringList{q("main"), q("plain"), q("vault"), q("scratch")}));
    EXPECT_EQ(db.GetStringValue(q("select s from vault.secrets")), q("kept"));
    EXPECT_EQ(db.GetStringValue(q("select count(*) from scratch.sqlite_master")), q("0"));

    // A file that no longer opens stays away; the others are attached, and its failure is raised.
    db.Execute(q("detach scratch"));
    EXPECT_FALSE(db.HoldsDataOfThisProcessOnly());
    db.Execute(q("create temp table t(x)"));
    EXPECT_TRUE(db.HoldsDataOfThisProcessOnly());
    {
        QFile spoiled(dir.file(q("plain.db")));
        ASSERT_TRUE(spoiled.open(QIODevice::WriteOnly | QIODevice::Truncate));
        spoiled.write(QByteArray(4096, 'z'));
    }
    EXPECT_THROW(db.Reconnect(), std::exception);
    db.GetDatabaseNames(names);
    EXPECT_TRUE(names.contains(q("vault")));
    EXPECT_FALSE(db.HoldsDataOfThisProcessOnly());
}
