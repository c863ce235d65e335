#include "Taviro.Repair.h"

#include "CoreTestSupport.h"
#include "DamagedFile.h"
#include "FakeDialogs.h"
#include "ScopedService.h"
#include "Taviro.MetadataList.h"
#include "TestSupport.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Driver.h"
#include "WindowThreadTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <algorithm>

#include <gtest/gtest.h>

using taviro::TRepairDatabase;

namespace {

QString q(const char *text)
{
    return QString::fromUtf8(text);
}

QByteArray fileBytes(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Starts the repair and runs the dialog's own loop until it has ended: the repair runs apart
// from this thread, and Start returns at once.
void runRepair(TRepairDatabase &Repair)
{
    Repair.Start();
    EXPECT_TRUE(testing_support::waitUntil([&] { return !Repair.Processing(); }, std::chrono::minutes(2)));
}

class OpenFiles : public taviro::IOpenDatabaseFiles
{
public:
    QStringList OpenDatabaseFiles() override { return files; }
    QStringList files;
};

class RepairDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(driver.sqlite3drv_load_library(QString::fromLatin1(vmx::DefaultSQLiteLibrary)));
        source = dir.file(q("shop.db"));
        makeDatabase(source, q("create table t(id integer primary key, v text);"
                               "with recursive n(i) as (select 1 union all select i + 1 from n where i < 1000) "
                               "insert into t select i, printf('value %06d %s', i, hex(zeroblob(40))) from n;"
                               "create table small(a); insert into small values ('whole')"));
        root = valueIn(source, q("select rootpage from sqlite_master where name = 't'")).toInt();
        // A page of the table in the middle of its rows reads as zeros, as after a failed write.
        const testing_support::TreePages tree = testing_support::ReadTreePages(source, root);
        ASSERT_GT(tree.EntryPages.size(), 900u);
        const int page = tree.EntryPages[tree.EntryPages.size() / 2];
        lostRows = int(std::count(tree.EntryPages.begin(), tree.EntryPages.end(), page));
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(qint64(page - 1) * tree.PageSize));
        f.write(QByteArray(tree.PageSize, '\0'));
        f.close();
        damaged = fileBytes(source);

        db = std::make_unique<vmx::TDLSQLiteDatabase>(&driver);
        db->SetFileName(source);
        db->Open();
        repair = std::make_unique<TRepairDatabase>(db.get());
        repair->Show();
    }

    void makeDatabase(const QString &file, const QString &sql)
    {
        vmx::TDLSQLiteDatabase make(&driver);
        make.SetFileName(file);
        make.CreateDatabase(0, 4096, q("UTF-8"), QByteArray());
        make.Execute(sql);
    }

    // The first value of a query, read through a connection of its own.
    QString valueIn(const QString &file, const QString &sql)
    {
        vmx::TDLSQLiteDatabase other(&driver);
        other.SetFileName(file);
        other.Open();
        return other.GetStringValue(sql);
    }

    QString count(const QString &file, const char *table = "t")
    {
        return valueIn(file, QStringLiteral("select count(*) from %1").arg(QString::fromLatin1(table)));
    }

    testing_support::TempDir dir;
    vmx::TSQLite3Driver driver;
    QString source;
    int root = 0;
    int lostRows = 0;
    QByteArray damaged;
    std::unique_ptr<vmx::TDLSQLiteDatabase> db;
    std::unique_ptr<TRepairDatabase> repair;
    std::shared_ptr<RecordedMessages> messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> messageService{messages};
    std::shared_ptr<OpenFiles> openFiles = std::make_shared<OpenFiles>();
    ScopedService<taviro::IOpenDatabaseFiles> openFilesService{openFiles};
};

TEST(RepairDialog, ProposedFileName)
{
    const struct
    {
        const char *database, *proposed;
    } cases[] = {
        {"/data/shop.db", "/data/shop_repaired.db"},
        {"/data/shop", "/data/shop_repaired"},
        {"/data.old/shop", "/data.old/shop_repaired"},
        {"/data/shop.tar.db", "/data/shop.tar_repaired.db"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TRepairDatabase::ProposedFileName(q(c.database)), q(c.proposed)) << c.database;
}

TEST_F(RepairDialogTest, ChoicesEnableTheirControls)
{
    EXPECT_FALSE(repair->SameFile());
    EXPECT_EQ(repair->FileName(), dir.file(q("shop_repaired.db")));
    EXPECT_TRUE(repair->StartEnabled());
    EXPECT_TRUE(repair->FileNameEnabled());
    repair->SetFileName(source);
    EXPECT_FALSE(repair->StartEnabled()) << "the database's own name as a new file";
    repair->SetFileName(QString());
    EXPECT_FALSE(repair->StartEnabled());
    repair->SetSameFile(true);
    EXPECT_TRUE(repair->StartEnabled());
    EXPECT_FALSE(repair->FileNameEnabled());
}

TEST_F(RepairDialogTest, DamagedDatabaseIsRepairedIntoANewFile)
{
    const QString dest = repair->FileName();
    int reports = 0;
    repair->OnProgress = [&] {
        ++reports;
        EXPECT_TRUE(repair->Processing());
        EXPECT_FALSE(repair->CanClose());
        EXPECT_EQ(repair->StartCaption(), q("Stop"));
    };
    repair->Start();
    EXPECT_TRUE(repair->Processing()) << "Start waited for the repair";
    EXPECT_TRUE(testing_support::waitUntil([&] { return !repair->Processing(); }));
    EXPECT_GT(reports, 0);
    EXPECT_FALSE(repair->Processing());
    EXPECT_TRUE(repair->CanClose());
    EXPECT_EQ(repair->StartCaption(), q("Start"));
    const QStringList &log = repair->Log();
    EXPECT_TRUE(log.filter(q("Copying table ")).size() >= 2) << log.join(u'\n').toStdString();
    // The zeroed page cannot tell how many rows it held.
    EXPECT_EQ(log.value(log.size() - 2), q("Repair finished with losses: an unknown number of rows of table t could not be recovered"))
        << log.join(u'\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Table t: %1 rows recovered; how many rows it held is unknown").arg(1000 - lostRows)));
    EXPECT_TRUE(log.contains(q("Table small: 1 of 1 row recovered")));
    EXPECT_TRUE(QRegularExpression(q("^Total time: \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$")).match(log.last()).hasMatch())
        << log.last().toStdString();
    EXPECT_EQ(count(dest), QString::number(1000 - lostRows));
    EXPECT_EQ(count(dest, "small"), q("1"));
    EXPECT_EQ(fileBytes(source), damaged) << "the source was written";
    EXPECT_TRUE(db->Connected());
}

TEST_F(RepairDialogTest, InPlaceRepairKeepsTheOriginalAndReopens)
{
    repair->SetSameFile(true);
    int before = 0, after = 0;
    repair->BeforeRepair = [&] {
        ++before;
        EXPECT_FALSE(db->Connected()) << "the file is swapped under an open connection";
    };
    repair->AfterRepair = [&] { ++after; };
    runRepair(*repair);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    ASSERT_TRUE(db->Connected());
    EXPECT_EQ(db->GetStringValue(q("select count(*) from t")), QString::number(1000 - lostRows));
    EXPECT_EQ(db->IntegrityCheck().trimmed(), q("ok"));
    EXPECT_EQ(fileBytes(source + q(".bak")), damaged);
    EXPECT_TRUE(repair->Log().contains(q("The original database has been kept as \"shop.db.bak\"")))
        << repair->Log().join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(source + q(".repaired")));
}

TEST_F(RepairDialogTest, RefusedInsideATransactionAndForAnOpenDestination)
{
    db->Execute(q("begin; insert into small values ('pending')"));
    repair->SetSameFile(true);
    EXPECT_EQ(testing_support::exceptionMessage([&] { repair->Start(); }),
              q("Cannot repair the database while a transaction is in progress."));
    EXPECT_TRUE(db->InTransaction());
    db->Execute(q("rollback"));
    EXPECT_EQ(fileBytes(source), damaged);

    // Another open database, named by another spelling of its path, is never overwritten.
    const QString other = dir.file(q("other.db"));
    writeFile(other, "someone's database");
    openFiles->files = {dir.path() + q("/./other.db")};
    repair->SetSameFile(false);
    repair->SetFileName(other);
    EXPECT_EQ(testing_support::exceptionMessage([&] { repair->Start(); }),
              QStringLiteral("The database %1 is open and cannot be overwritten.").arg(other));
    EXPECT_TRUE(messages->shown.empty()) << "asked to overwrite an open database";
    EXPECT_EQ(fileBytes(other), QByteArray("someone's database"));
}

// A second connection of the program (another entry of the list) holds the damaged file in a
// write transaction while the dialog repairs it into a new file, its pages read one by one:
// another process is still refused, and the connection's commit is what the file holds.
TEST_F(RepairDialogTest, ASecondConnectionKeepsItsLocksThroughARepair)
{
    vmx::TDLSQLiteDatabase second(&driver);
    second.SetFileName(source);
    second.Open();
    second.Execute(q("begin; update small set a = 'ours'"));
    runRepair(*repair);
    EXPECT_TRUE(repair->Log().contains(q("Reading the pages of table t"))) << repair->Log().join(u'|').toStdString();
    EXPECT_EQ(count(repair->FileName()), QString::number(1000 - lostRows));

    QProcess shell;
    shell.start(q("sqlite3"), {source, q("update small set a = 'shell'")});
    ASSERT_TRUE(shell.waitForFinished(30000));
    EXPECT_TRUE(shell.readAllStandardError().contains("locked")) << "another process wrote under the transaction";
    EXPECT_NO_THROW(second.Execute(q("commit")));
    EXPECT_EQ(second.GetStringValue(q("select a from small")), q("ours"));
}

TEST_F(RepairDialogTest, ExistingDestinationIsReplacedWithItsJournalsOnlyAfterYes)
{
    const QString dest = repair->FileName();
    const QStringList files{dest, dest + q("-journal"), dest + q("-wal"), dest + q("-shm")};
    for (const QString &file : files)
        writeFile(file, "old");

    messages->answers = {vmx::mrNo};
    repair->Start();
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown[0].second, q("Overwrite existing file?"));
    for (const QString &file : files)
        EXPECT_EQ(fileBytes(file), QByteArray("old")) << file.toStdString();
    EXPECT_TRUE(repair->Log().isEmpty());
    EXPECT_FALSE(repair->Processing());

    messages->answers = {vmx::mrYes};
    runRepair(*repair);
    EXPECT_EQ(count(dest), QString::number(1000 - lostRows));
    EXPECT_FALSE(QFileInfo::exists(dest + q("-wal")));
    EXPECT_FALSE(QFileInfo::exists(dest + q("-shm")));
    EXPECT_FALSE(QFileInfo::exists(dest + q("-journal")));
}

// Stop asks first; No lets the repair go on to its end (Yes is taken in the large table's test,
// where the repair lasts long enough to be stopped).
TEST_F(RepairDialogTest, StopAsksAndNoLetsTheRepairGoOn)
{
    bool asked = false;
    repair->OnProgress = [&] {
        if (asked || !repair->Processing())
            return;
        asked = true;
        messages->answers = {vmx::mrNo};
        repair->Start();
    };
    runRepair(*repair);
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown[0].second, q("Stop repair?"));
    EXPECT_EQ(messages->shown[0].first, vmx::TMsgDlgType::mtWarning);
    const QStringList &log = repair->Log();
    EXPECT_TRUE(log.value(log.size() - 2).startsWith(q("Repair finished with losses"))) << log.join(u'\n').toStdString();
    EXPECT_FALSE(repair->Processing());
    EXPECT_EQ(fileBytes(source), damaged);
}

// A sound table of 750,000 rows with indexes: its pages and theirs are walked, its rows copied,
// the copy's indexes built over them and the copy written, for seconds, on a thread of the
// repair's own; all the while the window answers a user's pokes within 100 ms of its own time,
// and the whole copy is right. A Stop pressed as the walk begins, or as the copy's indexes are
// built, ends the in-place repair within 500 ms, the original untouched and the connection
// still open on it.
TEST_F(RepairDialogTest, ALargeTableKeepsTheWindowAnsweringAndStopsWithinItsWalk)
{
    constexpr int kRows = 750000;
    // A Stop that takes longer than this is not one the user sees working.
    constexpr double kLongestWaitMs = 500;
    const QString big = dir.file(q("big.db"));
    makeDatabase(big, QStringLiteral("create table t(id integer primary key, v);"
                                   "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                                   "insert into t select i, case i % 3 when 0 then i * 0.5 when 1 then 'row ' || i "
                                   "else x'00ff' || i end from n;"
                                   // Every tree is walked, an index's entries as a table's rows.
                                   "create index i1 on t(id); create index i2 on t(id, v); create index i3 on t(id + 1, v);"
                                   "create index i4 on t(-id); create index i5 on t(id - 1); create index i6 on t(id * 2, v);"
                                   "create index i7 on t(-id, v); create index i8 on t(id + 2)")
                         .arg(kRows));
    const QString sample = q("select count(*), sum(length(quote(v))), quote(max(v)), quote(min(v)) from t");
    const QString indexed = q("select group_concat(name) from (select name from sqlite_master where type = 'index' order by name)");
    vmx::TDLSQLiteDatabase bigDb(&driver);
    bigDb.SetFileName(big);
    bigDb.Open();
    const QString original = bigDb.GetStringValue(sample);
    const QByteArray originalBytes = fileBytes(big);
    TRepairDatabase bigRepair(&bigDb);
    bigRepair.Show();
    const auto lastLine = [&] { return bigRepair.Log().value(bigRepair.Log().size() - 1); };

    // A user who pokes the window every 5 ms from a thread of their own: the longest a poke
    // waited, in the window thread's own time.
    const testsupport::TWindowThreadTime windowTime;
    QObject receiver;
    std::mutex pokeMutex;
    std::condition_variable pokeChanged;
    bool pokingDone = false;
    double longestWait = 0;
    int pokes = 0;
    std::thread poker([&] {
        std::unique_lock lock(pokeMutex);
        while (!pokeChanged.wait_for(lock, std::chrono::milliseconds(5), [&] { return pokingDone; }))
            windowTime.Post(&receiver, [&](double waitedMs) {
                longestWait = std::max(longestWait, waitedMs);
                ++pokes;
            });
    });
    const auto stopPoking = qScopeGuard([&] {
        {
            std::lock_guard lock(pokeMutex);
            pokingDone = true;
        }
        pokeChanged.notify_all();
        poker.join();
    });
    const double wholeStarted = windowTime.OwnMs();
    runRepair(bigRepair);
    std::printf("  whole repair: %.0f ms of the window thread's own time, %d pokes, longest wait %.0f ms\n",
                windowTime.OwnMs() - wholeStarted, pokes, longestWait);
    EXPECT_GT(pokes, 10);
    EXPECT_LT(longestWait, 100);
    EXPECT_EQ(bigRepair.Log().value(bigRepair.Log().size() - 2), q("Repair successful!"))
        << bigRepair.Log().join(u'|').toStdString();
    EXPECT_EQ(valueIn(bigRepair.FileName(), sample), original);
    EXPECT_EQ(valueIn(bigRepair.FileName(), indexed), bigDb.GetStringValue(indexed));
    EXPECT_EQ(valueIn(bigRepair.FileName(), q("pragma integrity_check")), q("ok"));

    // Stop, pressed as the walk through the table's pages begins, or once its rows are copied
    // and the indexes are built: the press is a queued click, after the question's Yes.
    bigRepair.SetSameFile(true);
    int before = 0;
    bigRepair.BeforeRepair = [&] { ++before; };
    for (const QString stopAt : {q("Copying table t"), q("Records copied:")}) {
        SCOPED_TRACE(stopAt.toStdString());
        double stoppedAt = -1;
        bigRepair.OnProgress = [&] {
            if (stoppedAt < 0 && lastLine().startsWith(stopAt)) {
                stoppedAt = windowTime.OwnMs();
                QTimer::singleShot(0, [&] {
                    messages->answers = {vmx::mrYes};
                    bigRepair.Start();
                });
            }
        };
        runRepair(bigRepair);
        const double stopTook = windowTime.OwnMs() - stoppedAt;
        ASSERT_GE(stoppedAt, 0) << "the repair never got there";
        std::printf("  stop at \"%s\": ended after %.0f ms of the window thread's own time\n", qPrintable(stopAt), stopTook);
        // The window's thread is idle meanwhile: its own time is the wall time while this process
        // answers, which a loaded machine stretches.
        EXPECT_LT(stopTook, kLongestWaitMs);
        EXPECT_EQ(bigRepair.Log().value(bigRepair.Log().size() - 2), q("Repair aborted!"))
            << bigRepair.Log().join(u'|').toStdString();
        EXPECT_FALSE(bigRepair.Processing());
        EXPECT_EQ(before, 0) << "the connection was closed for a swap";
        ASSERT_TRUE(bigDb.Connected());
        EXPECT_EQ(bigDb.GetStringValue(sample), original);
        EXPECT_EQ(fileBytes(big), originalBytes);
        EXPECT_EQ(QDir(dir.path()).entryList({q("big.db*")}, QDir::Files), QStringList{q("big.db")});
    }
}

// A file cut short, as an interrupted copy leaves it: at the boundary of a page, which SQLite
// refuses whole (the header counts more pages than there are), and in the middle of a page.
// Every row on the pages that are left is recovered, byte for byte, and the log names every
// table with the rows it held and the rows its copy holds, or says that the number it held
// cannot be known; the verdict names each table that lost rows.
TEST(RepairDialog, ACutFileIsRecoveredToItsLastPageAndEveryTableIsAccountedFor)
{
    testing_support::TempDir dir;
    vmx::TSQLite3Driver driver;
    ASSERT_TRUE(driver.sqlite3drv_load_library(QString::fromLatin1(vmx::DefaultSQLiteLibrary)));
    const auto rows = [&](const QString &file, const char *sql) {
        vmx::TDLSQLiteDatabase db(&driver);
        db.SetFileName(file);
        db.Open();
        QStringList values;
        db.GetValues(QString::fromLatin1(sql), values);
        return values;
    };
    const QString original = dir.file(q("original.db"));
    MakeDatabase(original, {q("create table small(a text)"), q("insert into small values ('whole')"),
                            q("create table big(id integer primary key, b blob)"),
                            q("with recursive n(i) as (select 1 union all select i + 1 from n where i < 18) "
                              "insert into big select i, randomblob(5000) from n"),
                            q("create table t1(id integer primary key, v text)"), q("create table t2(a, b, c)"),
                            q("with recursive n(i) as (select 1 union all select i + 1 from n where i < 6000) "
                              "insert into t1 select i, printf('value %06d %s', i, hex(randomblob(20))) from n"),
                            q("with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
                              "insert into t2 select i, hex(randomblob(30)), i from n")});
    const QStringList bigRows = rows(original, "select id || ':' || hex(b) from big order by id");
    const auto root = [&](const char *table) {
        return rows(original, (std::string("select rootpage from sqlite_master where name = '") + table + "'").c_str())
            .value(0)
            .toInt();
    };
    const testing_support::TreePages t1 = testing_support::ReadTreePages(original, root("t1"));
    const testing_support::TreePages t2 = testing_support::ReadTreePages(original, root("t2"));
    const int pageSize = t1.PageSize;
    // The cut falls in the middle of the pages of t1; every page of t2 lies after it.
    const int lastWhole = t1.EntryPages[t1.EntryPages.size() * 3 / 4] - 1;
    ASSERT_GT(*std::min_element(t2.EntryPages.begin(), t2.EntryPages.end()), lastWhole + 1);
    const qint64 t1OnWholePages = std::count_if(t1.EntryPages.begin(), t1.EntryPages.end(), [&](int page) { return page <= lastWhole; });

    // SQLite takes the number of pages from the header while the header's change counter says
    // it is current, and from the file's size otherwise (a file an older program wrote last).
    const struct
    {
        const char *name;
        qint64 size;
        bool headerCountsPages;
    } cuts[] = {{"boundary", qint64(lastWhole) * pageSize, true},
                {"boundary-old-header", qint64(lastWhole) * pageSize, false},
                {"middle", qint64(lastWhole) * pageSize + pageSize / 2, true}};
    for (const auto &cut : cuts) {
        SCOPED_TRACE(cut.name);
        const QString source = dir.file(QString::fromLatin1(cut.name) + q(".db"));
        QFile::remove(source);
        ASSERT_TRUE(QFile::copy(original, source));
        // Open in the program when the damage comes, as the dialog is reached from the open file.
        vmx::TDLSQLiteDatabase db(&driver);
        db.SetFileName(source);
        db.Open();
        if (!cut.headerCountsPages) {
            QFile file(source);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.seek(92));
            file.write(QByteArray(4, '\xff'));
        }
        testing_support::TruncateFile(source, cut.size);

        TRepairDatabase repair(&db);
        repair.Show();
        const QString dest = repair.FileName();
        runRepair(repair);
        const QStringList &log = repair.Log();
        const QString text = log.join(u'\n');

        EXPECT_EQ(rows(dest, "select a from small"), QStringList{q("whole")});
        EXPECT_EQ(rows(dest, "select id || ':' || hex(b) from big order by id"), bigRows) << "big is whole in the file";
        const qint64 t1Rows = rows(dest, "select count(*) from t1").value(0).toLongLong();
        EXPECT_GE(t1Rows, t1OnWholePages) << text.toStdString();
        EXPECT_EQ(rows(dest, "select count(*) from t1 where v not like 'value %' or id is null"), QStringList{q("0")});
        const qint64 t2Rows = rows(dest, "select count(*) from t2").value(0).toLongLong();

        EXPECT_TRUE(log.contains(q("Table small: 1 of 1 row recovered"))) << text.toStdString();
        EXPECT_TRUE(log.contains(q("Table big: 18 of 18 rows recovered"))) << text.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Table t1: %1 rows recovered; how many rows it held is unknown").arg(t1Rows)))
            << text.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Table t2: %1 rows recovered; how many rows it held is unknown").arg(t2Rows)))
            << text.toStdString();
        EXPECT_EQ(log.value(log.size() - 2), q("Repair finished with losses: an unknown number of rows of table t1, "
                                               "an unknown number of rows of table t2 could not be recovered"))
            << text.toStdString();
    }
}

TEST(RepairDialog, DatabaseOpenInTheProgramIsNotOverwritten)
{
    testing_support::TempDir dir;
    const QString open = dir.file(q("open.db"));
    const QString source = dir.file(q("source.db"));
    MakeDatabase(open, {q("create table kept(a)")});
    MakeDatabase(source, {q("create table t(a)")});
    taviro::TMetadataList list;
    list.OpenDatabase(open, q("open"), false, {});
    vmx::TSQLite3Driver driver;
    ASSERT_TRUE(driver.sqlite3drv_load_library(QString::fromLatin1(vmx::DefaultSQLiteLibrary)));
    vmx::TDLSQLiteDatabase db(&driver);
    db.SetFileName(source);
    db.Open();
    TRepairDatabase repair(&db);
    repair.SetFileName(dir.path() + q("//open.db"));
    EXPECT_EQ(testing_support::exceptionMessage([&] { repair.Start(); }),
              QStringLiteral("The database %1 is open and cannot be overwritten.").arg(dir.path() + q("//open.db")));
    EXPECT_EQ(list.Database(list.Items(0))->GetStringValue(q("select count(*) from sqlite_master")), q("1"));
}

} // namespace

// An in-memory database has no file: a repair would read another, empty in-memory database
// and write it to a file named after ":memory:" in whatever folder the program runs in. No
// name is proposed, Start stays disabled for either choice, and Start itself refuses.
TEST(RepairDialog, AnInMemoryDatabaseHasNoFileToRepair)
{
    testing_support::TempDir dir;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const auto back = qScopeGuard([&] { QDir::setCurrent(previous); });
    vmx::TSQLite3Driver driver;
    ASSERT_TRUE(driver.sqlite3drv_load_library(QString::fromLatin1(vmx::DefaultSQLiteLibrary)));
    vmx::TDLSQLiteDatabase db(&driver);
    db.SetFileName(q(":memory:"));
    db.Open();
    db.Execute(q("create table t(a); insert into t values (1)"));
    TRepairDatabase repair(&db);
    repair.Show();
    EXPECT_EQ(repair.FileName(), QString());
    for (const bool sameFile : {false, true}) {
        repair.SetSameFile(sameFile);
        EXPECT_FALSE(repair.StartEnabled()) << sameFile;
    }
    repair.SetSameFile(false);
    repair.SetFileName(q("memory_repaired.db"));
    EXPECT_FALSE(repair.StartEnabled());
    EXPECT_EQ(testing_support::exceptionMessage([&] { repair.Start(); }), q("An in-memory database has no file to repair."));
    EXPECT_EQ(db.GetStringValue(q("select count(*) from t")), q("1"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
}
