#include "DamagedFile.h"
#include "LockingShell.h"
#include "TestPaths.h"
#include "TestSupport.h"
#include "Vmx.Data.SqlLiterals.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLiteRepair.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <map>
#include <set>

using namespace vmx;

namespace {

const QString kCipherLibrary = testing_support::paths::cipherLibrary();

QString q(const char *s)
{
    return QString::fromUtf8(s);
}

QByteArray fileBytes(const QString &FileName)
{
    QFile f(FileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Forwards every prepare to the library and keeps the texts, so that a test can follow the
// windows a repair reads.
// Texts reach SQLite through either entry, as UTF-16 or as UTF-8 (counted with its zero).
struct PrepareRecorder
{
    static inline decltype(TSQLite3Driver::sqlite3_prepare16_v2) real = nullptr;
    static inline decltype(TSQLite3Driver::sqlite3_prepare_v2) real8 = nullptr;
    static inline QStringList *texts = nullptr;
    static int prepare(sqlite3 *db, const void *sql, int bytes, sqlite3_stmt **stmt, const void **tail)
    {
        if (texts)
            texts->append(QString::fromUtf16(static_cast<const char16_t *>(sql), bytes / 2));
        return real(db, sql, bytes, stmt, tail);
    }
    static int prepare8(sqlite3 *db, const char *sql, int bytes, sqlite3_stmt **stmt, const char **tail)
    {
        if (texts)
            texts->append(bytes < 0 ? QString::fromUtf8(sql) : QString::fromUtf8(sql, qstrnlen(sql, size_t(bytes))));
        return real8(db, sql, bytes, stmt, tail);
    }
    static void install(TSQLite3Driver &driver, QStringList *into)
    {
        real = driver.sqlite3_prepare16_v2;
        real8 = driver.sqlite3_prepare_v2;
        texts = into;
        driver.sqlite3_prepare16_v2 = &prepare;
        driver.sqlite3_prepare_v2 = &prepare8;
    }
    static void remove(TSQLite3Driver &driver)
    {
        driver.sqlite3_prepare16_v2 = real;
        driver.sqlite3_prepare_v2 = real8;
    }
};

class RepairTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(driver.sqlite3drv_load_library(q("libsqlite3.so.0")));
        repair.Callback = [this](const QString &text, bool &proceed) {
            // An empty text only lets the caller answer while a long step runs.
            if (text.isEmpty())
                return;
            texts << text;
            AddRepairText(log, text);
            if (abortAt.isEmpty() ? false : text.startsWith(abortAt))
                proceed = false;
        };
    }
    void TearDown() override { PrepareRecorder::texts = nullptr; }

    std::unique_ptr<TDLSQLiteDatabase> open(const QString &FileName, const QByteArray &Key = QByteArray())
    {
        auto db = std::make_unique<TDLSQLiteDatabase>(&driver);
        db->SetFileName(FileName);
        db->SetEncryptionKeys(q("main"), Key);
        db->Open();
        return db;
    }
    std::unique_ptr<TDLSQLiteDatabase> create(const QString &FileName, const QByteArray &Key = QByteArray())
    {
        auto db = std::make_unique<TDLSQLiteDatabase>(&driver);
        db->SetFileName(FileName);
        db->CreateDatabase(0, 4096, q("UTF-8"), Key);
        return db;
    }

    QStringList windowSizes() const
    {
        QStringList sizes;
        for (const QString &sql : recorded)
            if (sql.startsWith(q("select rowid, [id], [v] from main.[t]")))
                sizes << sql.section(u' ', -1);
        return sizes;
    }

    TSQLite3Driver driver;
    testing_support::TempDir dir;
    TSQLiteRepair repair;
    QStringList texts;
    QStringList log;
    QStringList recorded;
    QString abortAt;
};

// ---- a page of garbage ------------------------------------------------------------------------

struct LeafPage
{
    int page = 0;
    int cells = 0;
};

// The leaf pages of a table b-tree in key order.
std::vector<LeafPage> leafPagesFromFile(const QString &file, int root)
{
    std::vector<LeafPage> leaves;
    for (int page : testing_support::ReadTreePages(file, root).EntryPages) {
        if (leaves.empty() || leaves.back().page != page)
            leaves.push_back({page, 0});
        ++leaves.back().cells;
    }
    return leaves;
}

// Fills table t of FileName with ids 1.. (times Step) and overwrites a leaf page in its middle
// with garbage; answers the ids that were on that page.
std::vector<qint64> damageMiddleLeaf(TDLSQLiteDatabase &db, int Rows, int Step)
{
    db.Execute(q("create table t(id integer primary key, v text)"));
    db.Execute(q("with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
                 "insert into t(id, v) select i * ?, printf('value %06d %s', i, hex(zeroblob(30))) from n"),
               {Value(qint64(Rows)), Value(qint64(Step))});
    const int root = db.GetStringValue(q("select rootpage from sqlite_master where name = 't'")).toInt();
    const QString file = db.FileName();
    // dbstat, where the library has it, must agree with the walk through the file.
    std::vector<LeafPage> leaves = leafPagesFromFile(file, root);
    if (db.GetStringValue(q("select count(*) from pragma_module_list where name = 'dbstat'")) == q("1")) {
        QStringList fromStat;
        db.GetValues(q("select pageno || ':' || ncell from dbstat where name = 't' and pagetype = 'leaf' order by path"), fromStat);
        QStringList fromFile;
        for (const LeafPage &leaf : leaves)
            fromFile << QStringLiteral("%1:%2").arg(leaf.page).arg(leaf.cells);
        EXPECT_EQ(fromStat, fromFile);
    }
    db.Close();
    const size_t middle = leaves.size() / 2;
    qint64 first = 1;
    for (size_t i = 0; i < middle; ++i)
        first += leaves[i].cells;
    std::vector<qint64> lost;
    for (int i = 0; i < leaves[middle].cells; ++i)
        lost.push_back((first + i) * Step);

    testing_support::OverwritePage(file, leaves[middle].page);
    return lost;
}

TEST_F(RepairTest, UnreadablePageShrinksTheWindowSkipsItsRowsAndGrowsAgain)
{
    const QString source = dir.file(q("broken.db"));
    const QString dest = dir.file(q("rescued.db"));
    std::vector<qint64> lost;
    {
        auto db = create(source);
        lost = damageMiddleLeaf(*db, 3000, 1);
    }
    ASSERT_GT(lost.size(), 5u);
    ASSERT_LT(lost.back(), 4096);

    PrepareRecorder::install(driver, &recorded);
    repair.PreserveRowID = true;
    repair.SQLiteRepair(&driver, source, dest, QByteArray(), false);
    PrepareRecorder::remove(driver);

    const int n = int(lost.size());
    QStringList expected = {q("4096"), q("1024"), q("256"), q("64"), q("16"), q("4")};
    for (int i = 0; i < n; ++i)
        expected << q("1");
    // After the bad page each run of five good windows makes the window four times larger.
    for (const char *size : {"1", "4", "16", "64"})
        for (int i = 0; i < 5; ++i)
            expected << q(size);
    const QStringList sizes = windowSizes();
    ASSERT_GT(sizes.size(), expected.size());
    EXPECT_EQ(sizes.mid(0, expected.size()), expected);
    for (const QString &rest : sizes.mid(expected.size()))
        EXPECT_EQ(rest, q("256"));

    for (int i = 0; i < n; ++i)
        EXPECT_TRUE(texts.contains(QStringLiteral("Skipped record %1").arg(lost[i]))) << lost[i];
    // The page itself cannot tell how many rows it held: it is reported as a page, and no
    // guessed number of rows is.
    EXPECT_EQ(texts.mid(texts.indexOf(QStringLiteral("Records copied: %1, skipped: 0").arg(3000 - n))),
              (QStringList{QStringLiteral("Records copied: %1, skipped: 0").arg(3000 - n),
                           q("Pages that could not be read: 1"), q("Closing transaction"),
                           QStringLiteral("Table t: %1 rows recovered; how many rows it held is unknown").arg(3000 - n),
                           q("Repair finished with losses: an unknown number of rows of table t could not be recovered")}));

    auto rescued = open(dest);
    EXPECT_EQ(rescued->IntegrityCheck().trimmed(), q("ok"));
    QStringList ids;
    rescued->GetValues(q("select id from t order by id"), ids);
    ASSERT_EQ(ids.size(), 3000 - n);
    EXPECT_EQ(ids.first(), q("1"));
    EXPECT_EQ(ids[int(lost.front()) - 1], QString::number(lost.back() + 1));
    EXPECT_EQ(rescued->GetStringValue(q("select v from t where id = 2999")),
              QStringLiteral("value 002999 ") + QString(q("00")).repeated(30));
}

TEST_F(RepairTest, SparseRowidsAfterAnUnreadablePageAreAllFound)
{
    // Too far apart to step over one by one: the search for the next readable row must speed up
    // without passing over any row behind the bad page.
    const QString source = dir.file(q("sparse.db"));
    std::vector<qint64> lost;
    {
        auto db = create(source);
        lost = damageMiddleLeaf(*db, 1500, 1000);
    }
    repair.SQLiteRepair(&driver, source, dir.file(q("out.db")), QByteArray(), false);
    const qint64 n = qint64(lost.size());
    // Rowids far apart do not make the count of lost rows larger.
    EXPECT_TRUE(texts.contains(QStringLiteral("Records copied: %1, skipped: 0").arg(1500 - n))) << texts.filter(q("Records")).join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(q("Pages that could not be read: 1")));
    EXPECT_EQ(texts.last(), q("Repair finished with losses: an unknown number of rows of table t could not be recovered"));
    auto rescued = open(dir.file(q("out.db")));
    EXPECT_EQ(rescued->GetStringValue(q("select count(*) from t")), QString::number(1500 - n));
    EXPECT_EQ(rescued->GetStringValue(QStringLiteral("select count(*) from t where id between %1 and %2")
                                          .arg(lost.front()).arg(lost.back())),
              q("0"));
    EXPECT_EQ(rescued->GetStringValue(QStringLiteral("select min(id) from t where id > %1").arg(lost.back())),
              QString::number(lost.back() + 1000));
}

// ---- damage SQLite cannot read past --------------------------------------------------------

enum class Damage { TableRoot, InnerPage, KeyLeaf, CutMidPage, SchemaPage };

struct DamageCase
{
    const char *name;
    Damage damage;
    int pageSize;
    const char *create;
    int rows;
};

// The rows of t in key order as "key|value" texts.
QStringList rowsOf(TDLSQLiteDatabase &db)
{
    QStringList rows;
    db.GetValues(q("select k || '|' || v from t order by k"), rows);
    return rows;
}

TEST_F(RepairTest, RowsOnReadablePagesAreRecoveredAndTheOriginalIsKept)
{
    const DamageCase cases[] = {
        {"root page of a rowid table", Damage::TableRoot, 4096, "create table t(k integer primary key, v text)", 6000},
        {"inner page of a rowid table", Damage::InnerPage, 1024, "create table t(k integer primary key, v text)", 6000},
        {"leaf of a table without rowid", Damage::KeyLeaf, 4096, "create table t(k text primary key, v text) without rowid", 3000},
        {"file cut in the middle of a page", Damage::CutMidPage, 4096, "create table t(k integer primary key, v text)", 3000},
        {"schema page", Damage::SchemaPage, 4096, "create table t(k integer primary key, v text)", 2000},
    };
    for (const DamageCase &c : cases) {
        SCOPED_TRACE(c.name);
        texts.clear();
        const QString file = dir.file(QString::fromUtf8(c.name).replace(u' ', u'_') + q(".db"));
        QStringList all;
        int root = 0;
        int extraTables = 0;
        {
            auto db = std::make_unique<TDLSQLiteDatabase>(&driver);
            db->SetFileName(file);
            db->CreateDatabase(0, c.pageSize, q("UTF-8"), QByteArray());
            db->Execute(q(c.create));
            // Keys inserted out of order, as a table filled over time has them.
            const QString key = c.damage == Damage::KeyLeaf ? q("printf('key%06d', (i * 7919) % ?1)") : q("(i * 7919) % ?1 + 1");
            db->Execute(QStringLiteral("with recursive n(i) as (select 0 union all select i + 1 from n where i < ?1 - 1) "
                                       "insert into t(k, v) select %1, printf('value %06d %s', i, hex(randomblob(40))) from n")
                            .arg(key),
                        {Value(qint64(c.rows))});
            if (c.damage == Damage::SchemaPage) {
                // Enough objects that the schema needs pages beyond the first.
                extraTables = 80;
                for (int i = 0; i < extraTables; ++i)
                    db->Execute(QStringLiteral("create table other_%1(a_rather_long_column_name_%1 text, another_long_column_name_%1 integer); "
                                               "insert into other_%1 values('row of %1', %1)").arg(i));
            }
            root = db->GetStringValue(q("select rootpage from sqlite_master where name = 't'")).toInt();
            all = rowsOf(*db);
        }
        ASSERT_EQ(all.size(), c.rows);
        const testing_support::TreePages tree = testing_support::ReadTreePages(file, root);
        ASSERT_EQ(int(tree.EntryPages.size()), c.rows);

        // Which entries stay readable: those on pages the damage leaves alone.
        std::set<int> lostPages;
        int cutPage = 0;
        switch (c.damage) {
        case Damage::TableRoot:
            testing_support::OverwritePage(file, root);
            break;
        case Damage::InnerPage:
            ASSERT_GT(tree.InnerPages.size(), 2u) << "the tree needs a level between root and leaves";
            testing_support::OverwritePage(file, tree.InnerPages[1]);
            break;
        case Damage::KeyLeaf: {
            const int leaf = tree.EntryPages[tree.EntryPages.size() / 2];
            ASSERT_TRUE(std::find(tree.InnerPages.begin(), tree.InnerPages.end(), leaf) == tree.InnerPages.end());
            lostPages.insert(leaf);
            testing_support::OverwritePage(file, leaf);
            break;
        }
        case Damage::CutMidPage:
            cutPage = tree.EntryPages[tree.EntryPages.size() * 2 / 3];
            for (int page : tree.EntryPages)
                if (page > cutPage)
                    lostPages.insert(page);
            testing_support::TruncateFile(file, qint64(cutPage - 1) * c.pageSize + c.pageSize / 2);
            break;
        case Damage::SchemaPage:
            ASSERT_EQ(testing_support::ReadTreePages(file, 1).InnerPages, std::vector<int>{1});
            testing_support::OverwritePage(file, 1, 100);
            break;
        }
        QStringList readable, onCutPage;
        for (int i = 0; i < c.rows; ++i) {
            const int page = tree.EntryPages[size_t(i)];
            if (page == cutPage)
                onCutPage << all[i];
            else if (!lostPages.count(page))
                readable << all[i];
        }
        const QByteArray damaged = fileBytes(file);

        repair.PreserveRowID = true;
        repair.SQLiteRepair(&driver, file, QString(), QByteArray(), true);
        ASSERT_TRUE(texts.last().startsWith(q("Repair finished with losses"))) << texts.mid(texts.size() - 8).join(u'|').toStdString();
        // The original stays beside the repaired file, byte for byte.
        EXPECT_TRUE(texts.contains(QStringLiteral("The original database has been kept as \"%1\"").arg(QFileInfo(file).fileName() + q(".bak"))));
        EXPECT_EQ(fileBytes(file + q(".bak")), damaged);

        auto rescued = open(file);
        EXPECT_EQ(rescued->IntegrityCheck().trimmed(), q("ok"));
        QStringList recovered = rowsOf(*rescued);
        if (c.damage == Damage::CutMidPage) {
            // Of the page cut in two, the cells that lie wholly in the half that is left are
            // readable; each one that is not is counted as skipped.
            const int cells = testing_support::PageCellCount(file + q(".bak"), cutPage);
            ASSERT_EQ(cells, onCutPage.size());
            QStringList fromCut;
            for (const QString &row : recovered)
                if (onCutPage.contains(row))
                    fromCut << row;
            for (const QString &row : fromCut)
                recovered.removeOne(row);
            EXPECT_TRUE(texts.contains(QStringLiteral("Records copied: %1, skipped: %2")
                                           .arg(readable.size() + fromCut.size()).arg(cells - fromCut.size())))
                << texts.filter(q("Records copied")).join(u'|').toStdString();
        } else {
            EXPECT_TRUE(texts.contains(QStringLiteral("Records copied: %1, skipped: 0").arg(readable.size())))
                << texts.filter(q("Records copied")).join(u'|').toStdString();
        }
        EXPECT_EQ(recovered, readable);
        if (c.damage == Damage::SchemaPage) {
            QStringList others;
            rescued->GetValues(q("select name from sqlite_master where name like 'other%'"), others);
            EXPECT_EQ(others.size(), extraTables);
            EXPECT_EQ(rescued->GetStringValue(q("select a_rather_long_column_name_79 from other_79")), q("row of 79"));
        }
    }
}

TEST_F(RepairTest, StoppedWhileReadingPagesLeavesTheDamagedFileAsItWas)
{
    const QString file = dir.file(q("x.db"));
    {
        auto db = create(file);
        damageMiddleLeaf(*db, 3000, 1);
    }
    const QByteArray before = fileBytes(file);
    abortAt = q("Reading the pages of table t");
    repair.SQLiteRepair(&driver, file, QString(), QByteArray(), true);
    EXPECT_EQ(texts.last(), q("Repair aborted!"));
    EXPECT_EQ(fileBytes(file), before);
    EXPECT_FALSE(QFileInfo::exists(file + q(".repaired")));
    EXPECT_FALSE(QFileInfo::exists(file + q(".bak")));
}

TEST_F(RepairTest, CopyKeepsTheSettingsAndPermissionsOfTheFile)
{
    const QString source = dir.file(q("settings.db"));
    {
        auto db = std::make_unique<TDLSQLiteDatabase>(&driver);
        db->SetFileName(source);
        db->CreateDatabase(1, 8192, q("UTF-8"), QByteArray());
        db->Execute(q("pragma user_version = 7; pragma application_id = 1234567; pragma journal_mode = wal;"
                      "create table t(a); insert into t values(1)"));
    }
    ASSERT_TRUE(QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const QByteArray before = fileBytes(source);
    const QString dest = dir.file(q("copy.db"));
    repair.SQLiteRepair(&driver, source, dest, QByteArray(), false);
    EXPECT_EQ(texts.last(), q("Repair successful!"));
    EXPECT_EQ(fileBytes(source), before);
    EXPECT_EQ(QFile::permissions(dest), QFile::permissions(source));
    auto copy = open(dest);
    EXPECT_EQ(copy->GetStringValue(q("pragma user_version")), q("7"));
    EXPECT_EQ(copy->GetStringValue(q("pragma application_id")), q("1234567"));
    EXPECT_EQ(copy->GetStringValue(q("pragma journal_mode")), q("wal"));
    EXPECT_EQ(copy->GetStringValue(q("pragma page_size")), q("8192"));
    EXPECT_EQ(copy->GetStringValue(q("pragma auto_vacuum")), q("1"));
}

// ---- a sound database -------------------------------------------------------------------------

TEST_F(RepairTest, SoundDatabaseIsCopiedWhole)
{
    const QString source = dir.file(q("x.db"));
    {
        auto db = create(source);
        db->Execute(q("create table a(id integer primary key autoincrement, v text not null);"
                      "create table audit(what text);"
                      "create table plain(v);"
                      "create index a_v on a(v);"
                      "create view av as select v from a;"
                      "create trigger a_added after insert on a begin insert into audit values('added ' || new.id); end;"
                      "insert into a(v) values('one'), ('two'), ('three'), ('four'), ('five');"
                      "delete from a where id > 3;"
                      "delete from audit where what = 'added 2';"
                      "insert into plain(rowid, v) values(10, x''), (20, 1.5), (30, null)"));
        db->Execute(q("with recursive n(i) as (select 1 union all select i + 1 from n where i < 250) "
                      "insert into plain(rowid, v) select 100 + i, 'row ' || i from n"));
    }
    const QByteArray before = fileBytes(source);

    for (bool preserve : {false, true}) {
        SCOPED_TRACE(preserve);
        texts.clear();
        log.clear();
        const QString dest = dir.file(preserve ? q("kept.db") : q("renumbered.db"));
        repair.PreserveRowID = preserve;
        repair.SQLiteRepair(&driver, source, dest, QByteArray(), false);
        EXPECT_EQ(texts.last(), q("Repair successful!"));
        EXPECT_EQ(texts.filter(q("Records copied:")),
                  (QStringList{q("Records copied: 3, skipped: 0"), q("Records copied: 4, skipped: 0"),
                               q("Records copied: 253, skipped: 0")}));
        // Progress lines replace the blank line opened before them.
        EXPECT_EQ(log.mid(log.indexOf(q("Copying table plain"))),
                  (QStringList{q("Copying table plain"), q("Copied 200 records."), q("Records copied: 253, skipped: 0"),
                               q("Closing transaction"), q("Table a: 3 of 3 rows recovered"),
                               q("Table audit: 4 of 4 rows recovered"), q("Table plain: 253 of 253 rows recovered"),
                               q("Repair successful!")}));

        auto copy = open(dest);
        EXPECT_EQ(copy->IntegrityCheck().trimmed(), q("ok"));
        // No trigger fired while rows were copied.
        EXPECT_EQ(copy->GetStringValue(q("select group_concat(what, ',') from audit")), q("added 1,added 3,added 4,added 5"));
        EXPECT_EQ(copy->GetStringValue(q("select group_concat(v, ',') from av")), q("one,two,three"));
        EXPECT_TRUE(copy->ObjectExists(q("a_v")));
        EXPECT_EQ(copy->GetStringValue(q("select group_concat(r, ',') from (select rowid || typeof(v) as r from plain order by rowid limit 3)")),
                  preserve ? q("10blob,20real,30null") : q("1blob,2real,3null"));
        // The AUTOINCREMENT counter came along: deleted numbers are not handed out again, and the
        // trigger works in the copy.
        copy->Execute(q("insert into a(v) values('six')"));
        EXPECT_EQ(copy->GetStringValue(q("select max(id) from a")), q("6"));
        EXPECT_EQ(copy->GetStringValue(q("select count(*) from audit where what = 'added 6'")), q("1"));
    }
    EXPECT_EQ(fileBytes(source), before);
}

TEST_F(RepairTest, ValuesKeepTheirStorageInEveryKindOfTable)
{
    // A UTF-16 file, a table without rowid (read by key) and a generated column (not written).
    const QString source = dir.file(q("wide.db"));
    {
        auto db = std::make_unique<TDLSQLiteDatabase>(&driver);
        db->SetFileName(source);
        db->CreateDatabase(0, 4096, q("UTF-16le"), QByteArray());
        db->Execute(q("create table w(k text primary key, n) without rowid;"
                      "create table \"[odd]\"(\"[c]\"); insert into \"[odd]\" values(7);"
                      "create table g(a int, b int generated always as (a * 2));"
                      "insert into w values('ü€😀', 1), ('a' || char(0) || 'b', 2.5), ('c', x'00ff'), ('d', '12');"
                      "insert into g(a) values(1), (2)"));
    }
    repair.SQLiteRepair(&driver, source, dir.file(q("copy.db")), QByteArray(), false);
    EXPECT_EQ(texts.filter(q("Records copied:")),
              (QStringList{q("Records copied: 4, skipped: 0"), q("Records copied: 1, skipped: 0"),
                           q("Records copied: 2, skipped: 0")}));
    auto copy = open(dir.file(q("copy.db")));
    EXPECT_EQ(copy->DatabaseParams().Encoding(), q("UTF-16le"));
    const char *rows = "select group_concat(hex(k) || typeof(n) || hex(n), ',') from (select * from w order by k)";
    EXPECT_EQ(copy->GetStringValue(q(rows)), open(source)->GetStringValue(q(rows)));
    EXPECT_EQ(copy->GetStringValue(q("select group_concat(a || '=' || b, ',') from g")), q("1=2,2=4"));
    EXPECT_EQ(copy->GetStringValue(q("select \"[c]\" from \"[odd]\"")), q("7"));
}

TEST_F(RepairTest, DestinationMustBeANewFileOtherThanTheSource)
{
    const QString source = dir.file(q("x.db"));
    create(source)->Execute(q("create table t(a); insert into t values(1)"));
    const QByteArray before = fileBytes(source);
    for (const QString &dest : {dir.file(q("./x.db")), dir.file(q(".//x.db"))}) {
        try {
            repair.SQLiteRepair(&driver, source, dest, QByteArray(), false);
            FAIL() << dest.toStdString();
        } catch (const Exception &e) {
            EXPECT_TRUE(e.message().startsWith(q("The repaired database cannot replace its source"))) << e.message().toStdString();
        }
    }
    QFile::link(source, dir.file(q("link.db")));
    EXPECT_THROW(repair.SQLiteRepair(&driver, source, dir.file(q("link.db")), QByteArray(), false), Exception);
    create(dir.file(q("taken.db")));
    try {
        repair.SQLiteRepair(&driver, source, dir.file(q("taken.db")), QByteArray(), false);
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("File %1 already exists").arg(dir.file(q("taken.db"))));
    }
    EXPECT_EQ(fileBytes(source), before);
}

// ---- in place --------------------------------------------------------------------------------

TEST_F(RepairTest, InPlaceSwapsTheCopyInUnderAFreeName)
{
    const QString source = dir.file(q("x.db"));
    create(source)->Execute(q("create table t(a); insert into t values('kept')"));
    {
        QFile taken(source + q(".repaired"));
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        taken.write("not mine");
    }
    QStringList events;
    repair.BeforeRepair = [&](TSQLiteRepair *) { events << q("before"); };
    repair.AfterRepair = [&](TSQLiteRepair *) { events << q("after"); };
    repair.SQLiteRepair(&driver, source, QString(), QByteArray(), true);

    EXPECT_EQ(events, (QStringList{q("before"), q("after")}));
    EXPECT_EQ(texts.mid(texts.indexOf(q("Closing source database"))),
              (QStringList{q("Closing source database"), q("Renaming source database \"x.db\" to \"x.db.bak\""),
                           q("Renaming temporary database \"x.db.repaired_1\" to \"x.db\""),
                           q("Deleting old database \"x.db.bak\""), q("Table t: 1 of 1 row recovered"),
                           q("Repair successful!")}));
    EXPECT_EQ(texts.first(), q("Creating database ") + source + q(".repaired_1"));
    EXPECT_EQ(fileBytes(source + q(".repaired")), QByteArray("not mine"));
    EXPECT_FALSE(QFileInfo::exists(source + q(".repaired_1")));
    EXPECT_FALSE(QFileInfo::exists(source + q(".bak")));
    EXPECT_EQ(open(source)->GetStringValue(q("select a from t")), q("kept"));
}

TEST_F(RepairTest, InPlaceLeavesTheOriginalWhenHeldOrAborted)
{
    const QString source = dir.file(q("x.db"));
    create(source)->Execute(q("create table t(a); with recursive n(i) as (select 1 union all select i + 1 from n "
                              "where i < 500) insert into t select i from n"));
    QByteArray before = fileBytes(source);
    int after = 0;
    repair.AfterRepair = [&](TSQLiteRepair *) { ++after; };

    // Another program in the middle of a write: the file is not swapped under it.
    {
        testsupport::TLockingShell other(source, 3, q("select 1"), QString(), q("begin immediate"));
        ASSERT_TRUE(other.locked()) << other.output.toStdString();
        repair.SQLiteRepair(&driver, source, QString(), QByteArray(), true);
        EXPECT_EQ(texts.mid(texts.size() - 3),
                  (QStringList{q("Error renaming source database."), q("The source database might be locked."),
                               q("The repaired database has been saved to ") + source + q(".repaired")}));
        EXPECT_EQ(after, 1);
        EXPECT_EQ(fileBytes(source), before);
        EXPECT_EQ(open(source + q(".repaired"))->GetStringValue(q("select count(*) from t")), q("500"));
    }

    // Another connection of this program, idle: it holds no lock, and the swap would leave it
    // on the old file.
    {
        ASSERT_TRUE(QFile::remove(source + q(".repaired")));
        texts.clear();
        auto other = open(source);
        repair.SQLiteRepair(&driver, source, QString(), QByteArray(), true);
        EXPECT_EQ(texts.mid(texts.size() - 2), (QStringList{q("The source database is open elsewhere in this program."),
                                                            q("The repaired database has been saved to ") + source
                                                                + q(".repaired")}));
        EXPECT_EQ(fileBytes(source), before);
        EXPECT_NO_THROW(other->Execute(q("insert into t values (501)")));
        EXPECT_EQ(open(source)->GetStringValue(q("select count(*) from t")), q("501"));
        other->Execute(q("delete from t where rowid = 501"));
        before = fileBytes(source);
    }

    // Stopped while rows are copied: no swap, no half copy left behind.
    ASSERT_TRUE(QFile::remove(source + q(".repaired")));
    texts.clear();
    after = 0;
    abortAt = q("\bCopied 200");
    repair.SQLiteRepair(&driver, source, QString(), QByteArray(), true);
    EXPECT_TRUE(repair.Aborted());
    EXPECT_EQ(texts.last(), q("Repair aborted!"));
    EXPECT_TRUE(texts.contains(q("Records copied: 200, skipped: 0")));
    EXPECT_FALSE(texts.contains(q("Closing source database")));
    EXPECT_EQ(after, 0);
    EXPECT_EQ(fileBytes(source), before);
    EXPECT_FALSE(QFileInfo::exists(source + q(".repaired")));
    EXPECT_FALSE(QFileInfo::exists(source + q(".bak")));
}

TEST_F(RepairTest, EncryptedDatabaseKeepsItsKey)
{
    ASSERT_TRUE(QFileInfo::exists(kCipherLibrary)) << "run scripts/setup.sh";
    ASSERT_TRUE(driver.sqlite3drv_load_library(kCipherLibrary));
    const QByteArray key = "x'" + QByteArray(64, 'e') + "'";
    const QString source = dir.file(q("secret.db"));
    create(source, key)->Execute(q("create table t(a); insert into t values('hidden')"));
    repair.SQLiteRepair(&driver, source, dir.file(q("copy.db")), key, false);
    EXPECT_EQ(texts.last(), q("Repair successful!"));
    EXPECT_EQ(open(dir.file(q("copy.db")), key)->GetStringValue(q("select a from t")), q("hidden"));
    EXPECT_THROW(open(dir.file(q("copy.db"))), ESQLiteException);
}

TEST_F(RepairTest, EncryptedTableWithoutRowidGoesOnPastABadPageByKey)
{
    // The pages of an encrypted file cannot be read one by one: SQLite alone must get past
    // the bad page, by key from both ends.
    ASSERT_TRUE(QFileInfo::exists(kCipherLibrary)) << "run scripts/setup.sh";
    ASSERT_TRUE(driver.sqlite3drv_load_library(kCipherLibrary));
    const QByteArray key = "x'" + QByteArray(64, 'f') + "'";
    const QString source = dir.file(q("secret.db"));
    int lostCells = 0;
    {
        auto db = create(source, key);
        db->Execute(q("create table t(k text primary key, v text) without rowid;"
                      "with recursive n(i) as (select 0 union all select i + 1 from n where i < 2999) "
                      "insert into t select printf('key%06d', (i * 7919) % 3000), printf('value %d', i) from n"));
        QStringList leaves;
        db->GetValues(q("select pageno || ':' || ncell from dbstat where name = 't' and pagetype = 'leaf' order by path"), leaves);
        ASSERT_GT(leaves.size(), 10);
        const QStringList middle = leaves[leaves.size() / 2].split(u':');
        lostCells = middle[1].toInt();
        db->Close();
        testing_support::OverwritePage(source, middle[0].toInt(), 0, 4096);
    }
    repair.SQLiteRepair(&driver, source, dir.file(q("copy.db")), key, false);
    EXPECT_EQ(texts.last(), q("Repair finished with losses: an unknown number of rows of table t could not be recovered"));
    EXPECT_TRUE(texts.contains(q("Some records of the table could not be read")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Table t: %1 rows recovered; how many rows it held is unknown").arg(3000 - lostCells)));
    auto copy = open(dir.file(q("copy.db")), key);
    EXPECT_EQ(copy->GetStringValue(q("select count(*) from t")), QString::number(3000 - lostCells));
    // The rows lost are one run of keys: those of the bad page.
    EXPECT_EQ(copy->GetStringValue(q("select count(*) from (select k, lag(k) over (order by k) as prior from t) "
                                     "where cast(substr(k, 4) as integer) != cast(substr(prior, 4) as integer) + 1")),
              q("1"));
}

} // namespace

// ---- changes left in a journal, losses told, and the shell's own recovery as a yardstick -------

namespace {

// x.db holding 2000 committed rows, and a hot journal beside it: another transaction had
// written some of its pages into the file when the program stopped.
void MakeHotJournal(TSQLite3Driver &Driver, const QString &FileName)
{
    const QString scratch = FileName + QStringLiteral(".scratch");
    TDLSQLiteDatabase db(&Driver);
    db.SetFileName(scratch);
    db.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    db.Execute(QStringLiteral("create table t(id integer primary key, v text)"));
    db.Execute(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 2000) "
                              "insert into t select i, 'committed ' || i from n"));
    db.Execute(QStringLiteral("pragma cache_size = 2"));
    db.Execute(QStringLiteral("begin"));
    db.Execute(QStringLiteral("update t set v = 'never committed'"));
    db.Execute(QStringLiteral("delete from t where id > 1000"));
    db.Execute(QStringLiteral("insert into t(v) select hex(randomblob(300)) from t"));
    ASSERT_GT(QFileInfo(scratch + QStringLiteral("-journal")).size(), 0);
    // The file and its journal as the stopped program left them.
    ASSERT_TRUE(QFile::copy(scratch, FileName));
    ASSERT_TRUE(QFile::copy(scratch + QStringLiteral("-journal"), FileName + QStringLiteral("-journal")));
    db.Execute(QStringLiteral("rollback"));
}

} // namespace

// What the journal holds is undone, as SQLite would undo it on the next open: the committed rows
// are recovered, into a new file without touching the source and its journal, and in place.
TEST_F(RepairTest, HotJournalIsUndoneAndTheCommittedRowsRecovered)
{
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "into a new file");
        texts.clear();
        const QString source = dir.file(inPlace ? q("inplace.db") : q("hot.db"));
        MakeHotJournal(driver, source);
        const QByteArray file = fileBytes(source), journal = fileBytes(source + q("-journal"));
        const QString dest = inPlace ? source : dir.file(q("hot-repaired.db"));
        repair.SQLiteRepair(&driver, source, inPlace ? QString() : dest, QByteArray(), inPlace);
        EXPECT_EQ(texts.last(), q("Repair successful!")) << texts.join(u'|').toStdString();
        EXPECT_TRUE(texts.contains(q("Records copied: 2000, skipped: 0")));
        auto copy = open(dest);
        EXPECT_EQ(copy->GetStringValue(q("select count(*) || '|' || sum(v = 'committed ' || id) from t")), q("2000|2000"));
        EXPECT_EQ(copy->IntegrityCheck().trimmed(), q("ok"));
        if (!inPlace) {
            EXPECT_EQ(fileBytes(source), file);
            EXPECT_EQ(fileBytes(source + q("-journal")), journal);
        } else {
            // No journal of the old file is left to be played into the new one.
            EXPECT_FALSE(QFileInfo::exists(source + q("-journal")) && QFileInfo(source + q("-journal")).size() > 0);
        }
    }
}

// Damage that SQLite reads past without an error (a leaf page whose second half was zeroed
// gives rows of nothing) still loses rows: the repair says how many of which table, and finds
// at least as many rows as the sqlite3 shell's own recovery and dump do.
TEST_F(RepairTest, LossesAreToldByTableAndTheShellRecoversNoMore)
{
    const QString source = dir.file(q("zeroed.db"));
    int leaf = 0, cells = 0;
    {
        auto db = create(source);
        db->Execute(q("create table t(k integer primary key, v text); create table u(a text)"));
        db->Execute(q("with recursive n(i) as (select 0 union all select i + 1 from n where i < 2999) "
                      "insert into t(k, v) select (i * 7919) % 3000 + 1, printf('value %06d %s', i, hex(randomblob(40))) from n"));
        db->Execute(q("insert into u values('kept')"));
        const int root = db->GetStringValue(q("select rootpage from sqlite_master where name = 't'")).toInt();
        db->Close();
        std::vector<LeafPage> leaves = leafPagesFromFile(source, root);
        leaf = leaves[leaves.size() / 2].page;
        cells = leaves[leaves.size() / 2].cells;
    }
    testing_support::OverwritePage(source, leaf, 2048);

    // The shell's yardsticks: .recover into a new file, and .dump, which reads on past damage.
    const auto shellRows = [&](const char *command) {
        const QString out = dir.file(QString::fromLatin1(command).mid(1) + q(".db"));
        QProcess shell;
        shell.start(q("sh"), {q("-c"), q("'%4' '%1' %2 | '%4' '%3'")
                                          .arg(source, QString::fromLatin1(command), out, testing_support::paths::sqliteShell())});
        EXPECT_TRUE(shell.waitForFinished(60000));
        TDLSQLiteDatabase db(&driver);
        db.SetFileName(out);
        db.Open();
        return db.TableExists(q("t")) ? db.GetStringValue(q("select count(*) from t where v like 'value %'")).toInt() : 0;
    };
    const int recovered = shellRows(".recover");
    const int dumped = shellRows(".dump");
    // The yardstick itself works: a shell whose library lacks sqlite_dbpage recovers nothing.
    ASSERT_GT(recovered, 0);

    repair.SQLiteRepair(&driver, source, dir.file(q("zeroed-repaired.db")), QByteArray(), false);
    auto copy = open(dir.file(q("zeroed-repaired.db")));
    const int rows = copy->GetStringValue(q("select count(*) from t")).toInt();
    EXPECT_EQ(copy->GetStringValue(q("select count(*) from t where v is null or v not like 'value %'")), q("0"));
    EXPECT_GE(rows, recovered);
    EXPECT_GE(rows, dumped);
    EXPECT_GT(rows, 3000 - cells);
    EXPECT_EQ(copy->GetStringValue(q("select a from u")), q("kept"));
    EXPECT_EQ(texts.last(), QStringLiteral("Repair finished with losses: %1 rows of table t could not be recovered").arg(3000 - rows))
        << texts.mid(texts.size() - 6).join(u'|').toStdString();
}

// A pointer of an inner page turned to the leaf beside it: SQLite reads that leaf twice and the
// one it pointed to not at all, without an error. The pages tell, and the rows of the leaf no
// pointer reaches are recovered instead of lost under "Repair successful!".
TEST_F(RepairTest, LeafThatNoPointerReachesIsRecovered)
{
    const QString source = dir.file(q("turned.db"));
    QStringList all;
    {
        auto db = create(source);
        db->Execute(q("create table t(id integer primary key, v text); create table u(a text); insert into u values('kept')"));
        db->Execute(q("with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
                      "insert into t select i, printf('value %06d %s', i, hex(randomblob(20))) from n"));
        db->GetValues(q("select id || '|' || v from t order by id"), all);
        const int root = db->GetStringValue(q("select rootpage from sqlite_master where name = 't'")).toInt();
        db->Close();
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        uchar *page = reinterpret_cast<uchar *>(bytes.data()) + qint64(root - 1) * 4096;
        ASSERT_EQ(page[0], 5) << "the root is an inner page of the table";
        const int cells = qFromBigEndian<quint16>(page + 3);
        ASSERT_GT(cells, 4);
        const auto child = [&](int cell) { return page + qFromBigEndian<quint16>(page + 12 + 2 * cell); };
        std::memcpy(child(cells / 2), child(cells / 2 - 1), 4);
        file.seek(0);
        file.write(bytes);
    }
    {
        // SQLite itself sees nothing wrong while reading.
        auto damaged = open(source);
        EXPECT_EQ(damaged->GetStringValue(q("select count(*) from t")), q("3000"));
        EXPECT_EQ(damaged->IntegrityCheck().contains(q("out of order")), true);
    }
    const QString dest = dir.file(q("turned-repaired.db"));
    repair.SQLiteRepair(&driver, source, dest, QByteArray(), false);
    auto copy = open(dest);
    QStringList rows;
    copy->GetValues(q("select id || '|' || v from t order by id"), rows);
    EXPECT_EQ(rows, all);
    EXPECT_EQ(copy->GetStringValue(q("select a from u")), q("kept"));
    EXPECT_EQ(copy->IntegrityCheck().trimmed(), q("ok"));
    // Nothing was lost in the end.
    EXPECT_EQ(texts.last(), q("Repair successful!")) << texts.mid(texts.size() - 6).join(u'|').toStdString();
}

// A leaf holding a copy of another leaf's cells (a write that went to the wrong page): SQLite
// reads it without an error, as the other leaf's rows once more, and the rows it held are gone.
// The loss is named, and no row reaches the copy twice, with or without a rowid alias; how many
// rows the page held nothing tells (the copy's cells count the other leaf's), and the report
// says so rather than give the copy's count.
TEST_F(RepairTest, ALeafHoldingACopyOfAnothersCellsIsToldAsALoss)
{
    for (const char *ddl : {"create table t(id integer primary key, v text)", "create table t(id int, v text)"}) {
        SCOPED_TRACE(ddl);
        texts.clear();
        const QString source = dir.file(QString::fromLatin1(ddl).contains(q("primary")) ? q("alias.db") : q("plain.db"));
        QStringList all;
        int root = 0;
        {
            auto db = create(source);
            db->Execute(q("create table u(a text); insert into u values('kept')"));
            db->Execute(q(ddl));
            db->Execute(q("with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
                          "insert into t select i, printf('value %06d %s', i, hex(randomblob(20))) from n"));
            db->GetValues(q("select id || '|' || v from t order by id"), all);
            root = db->GetStringValue(q("select rootpage from sqlite_master where name = 't'")).toInt();
        }
        const std::vector<LeafPage> leaves = leafPagesFromFile(source, root);
        const size_t middle = leaves.size() / 2;
        ASSERT_EQ(leaves[middle - 1].cells, leaves[middle].cells);
        qsizetype first = 0;
        for (size_t i = 0; i < middle; ++i)
            first += leaves[i].cells;
        QStringList expected = all;
        expected.remove(first, leaves[middle].cells);
        testing_support::CopyPage(source, leaves[middle - 1].page, leaves[middle].page);

        const QString dest = source + q(".repaired");
        repair.SQLiteRepair(&driver, source, dest, QByteArray(), false);
        auto copy = open(dest);
        QStringList rows;
        copy->GetValues(q("select id || '|' || v from t order by id"), rows);
        EXPECT_EQ(rows, expected);
        EXPECT_EQ(copy->GetStringValue(q("select a from u")), q("kept"));
        EXPECT_EQ(texts.last(), q("Repair finished with losses: an unknown number of rows of table t could not be recovered"))
            << texts.mid(texts.size() - 6).join(u'|').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("Table t: %1 rows recovered; how many rows it held is unknown")
                                       .arg(expected.size())));
    }
}

// The file ends inside the last page, which holds all of a table: SQLite reads the missing part
// as zeros, a row of rowid 0 for every cell there, without an error. The cells that lie wholly
// in what is left are the rows recovered, the others are told as lost.
TEST_F(RepairTest, ATableOnThePageTheFileEndsInsideKeepsTheCellsThatAreLeft)
{
    const QString source = dir.file(q("cut.db"));
    QStringList all;
    int root = 0;
    {
        auto db = create(source);
        db->Execute(q("create table u(a text); insert into u values('kept')"));
        db->Execute(q("create table t(id integer primary key, v text)"));
        db->Execute(q("with recursive n(i) as (select 1 union all select i + 1 from n where i < 40) "
                      "insert into t select i, printf('value %06d %s', i, hex(randomblob(20))) from n"));
        db->GetValues(q("select id || '|' || v from t order by id"), all);
        root = db->GetStringValue(q("select rootpage from sqlite_master where name = 't'")).toInt();
        ASSERT_EQ(db->GetStringValue(q("pragma page_count")).toInt(), root) << "the table's only page is the last";
    }
    // The cells were written from the end of the page down, one row after the other, each
    // ending where the one before begins.
    const int cut = 2048;
    const QByteArray bytes = fileBytes(source);
    const qint64 start = qint64(root - 1) * 4096;
    const uchar *page = reinterpret_cast<const uchar *>(bytes.constData()) + start;
    ASSERT_EQ(page[0], 13);
    const int cells = qFromBigEndian<quint16>(page + 3);
    ASSERT_EQ(cells, all.size());
    QStringList left;
    for (int i = 0; i < cells; ++i)
        if ((i == 0 ? 4096 : qFromBigEndian<quint16>(page + 8 + 2 * (i - 1))) <= cut)
            left << all[i];
    ASSERT_GT(left.size(), 0);
    ASSERT_LT(left.size(), cells);
    testing_support::TruncateFile(source, start + cut);

    repair.PreserveRowID = true;
    const QString dest = dir.file(q("cut-repaired.db"));
    repair.SQLiteRepair(&driver, source, dest, QByteArray(), false);
    auto copy = open(dest);
    QStringList rows;
    copy->GetValues(q("select id || '|' || v from t order by id"), rows);
    EXPECT_EQ(rows, left);
    EXPECT_EQ(copy->GetStringValue(q("select a from u")), q("kept"));
    EXPECT_EQ(texts.last(), QStringLiteral("Repair finished with losses: %1 rows of table t could not be recovered")
                                .arg(cells - left.size()))
        << texts.mid(texts.size() - 6).join(u'|').toStdString();
}

// ---- the loss count against what SQLite finds missing ------------------------------------------

namespace {

using testing_support::envNumber;

// Writes Bytes at Offset of the file, as a failing disk leaves them.
void writeAt(const QString &FileName, qint64 Offset, const QByteArray &Bytes)
{
    QFile f(FileName);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(Offset));
    ASSERT_EQ(f.write(Bytes), Bytes.size());
}

} // namespace

// Tables of every kind and size, damaged on random pages in the ways a disk damages them (a page
// or part of one zeroed or overwritten, a page written over another, the file cut short): the
// count of lost rows the repair tells is the number of the source's rows that the repaired file
// does not hold, as SQLite reads both, or it says that the count is unknown.
TEST_F(RepairTest, TheLossToldIsTheRowsTheRepairedFileLacks)
{
    const quint64 seed = envNumber("TAVIRO_REPAIR_AGREEMENT_SEED", 7);
    const int count = int(envNumber("TAVIRO_REPAIR_AGREEMENT_COUNT", 40));
    std::cout << "seed " << seed << ", " << count << " damaged files\n";
    QRandomGenerator random{quint32(seed)};
    const char *const creates[] = {"create table t(id integer primary key, v text)",
                                   "create table t(id int, v text)",
                                   "create table t(id text primary key, v text) without rowid",
                                   "create table t(id integer primary key, v text); create index tv on t(v)"};
    enum { ZeroLeaf, ZeroLeafTail, NoiseInLeaf, ZeroInner, CopyLeaf, Cut, Kinds };
    int unknown = 0, exact = 0;
    for (int i = 0; i < count; ++i) {
        const char *ddl = creates[random.bounded(int(std::size(creates)))];
        const int rows = 40 + random.bounded(2500);
        const int kind = random.bounded(int(Kinds));
        // Some values long enough to leave their page.
        const int longEvery = random.bounded(2) ? 0 : 5 + random.bounded(20);
        const QString file = dir.file(QStringLiteral("agree%1.db").arg(i));
        std::string what = std::string(ddl) + ", " + std::to_string(rows) + " rows, damage " + std::to_string(kind)
                           + ", long values every " + std::to_string(longEvery);
        int root = 0;
        {
            auto db = create(file);
            db->Execute(q(ddl));
            const QString key = QString::fromLatin1(ddl).contains(q("without")) ? q("printf('key%06d', (i * 7919) % ?1)")
                                                                                   : q("(i * 7919) % ?1 + 1");
            db->Execute(QStringLiteral("with recursive n(i) as (select 0 union all select i + 1 from n where i < ?1 - 1) "
                                       "insert into t(id, v) select %1, printf('value %06d %s', i, "
                                       "hex(randomblob(iif(?2 > 0 and i % ?2 = 0, 3000, 10 + i % 40)))) from n")
                            .arg(key),
                        {Value(qint64(rows)), Value(qint64(longEvery))});
            root = db->GetStringValue(q("select rootpage from sqlite_master where name = 't'")).toInt();
        }
        QStringList before;
        open(file)->GetValues(q("select quote(id) || '|' || quote(v) from t"), before);
        const testing_support::TreePages tree = testing_support::ReadTreePages(file, root);
        std::vector<int> leaves;
        for (int page : tree.EntryPages)
            if (leaves.empty() || leaves.back() != page)
                leaves.push_back(page);
        const int pageSize = tree.PageSize;
        const int leaf = leaves[size_t(random.bounded(int(leaves.size())))];
        const qint64 at = qint64(leaf - 1) * pageSize;
        switch (kind) {
        case ZeroLeaf:
            writeAt(file, at, QByteArray(pageSize, '\0'));
            break;
        case ZeroLeafTail: {
            const int from = 8 + random.bounded(pageSize - 8);
            what += ", from byte " + std::to_string(from);
            writeAt(file, at + from, QByteArray(pageSize - from, '\0'));
            break;
        }
        case NoiseInLeaf: {
            const int from = random.bounded(pageSize), length = 1 + random.bounded(pageSize - from);
            what += ", bytes " + std::to_string(from) + "+" + std::to_string(length);
            QByteArray noise(length, '\0');
            for (char &c : noise)
                c = char(random.bounded(256));
            writeAt(file, at + from, noise);
            break;
        }
        case ZeroInner:
            if (tree.InnerPages.empty())
                writeAt(file, at, QByteArray(pageSize, '\0'));
            else
                writeAt(file, qint64(tree.InnerPages[size_t(random.bounded(int(tree.InnerPages.size())))] - 1) * pageSize,
                        QByteArray(pageSize, '\0'));
            break;
        case CopyLeaf:
            if (leaves.size() > 1) {
                const int other = leaves[size_t(random.bounded(int(leaves.size())))];
                if (other != leaf)
                    testing_support::CopyPage(file, other, leaf);
            }
            break;
        case Cut:
            testing_support::TruncateFile(file, at + random.bounded(pageSize));
            break;
        }
        SCOPED_TRACE(what);
        texts.clear();
        const QString dest = file + q(".repaired");
        repair.SQLiteRepair(&driver, file, dest, QByteArray(), false);
        QStringList after;
        open(dest)->GetValues(q("select quote(id) || '|' || quote(v) from t"), after);
        // Rows the repaired file holds that the source never did: only bytes overwritten inside
        // a row can change its values so that they still read as a row.
        std::multiset<QString> source(before.begin(), before.end());
        int changed = 0;
        for (const QString &row : after) {
            const auto found = source.find(row);
            if (found == source.end())
                ++changed;
            else
                source.erase(found);
        }
        if (kind != NoiseInLeaf && kind != ZeroLeafTail) {
            EXPECT_EQ(changed, 0);
        }
        const QString last = texts.isEmpty() ? QString() : texts.last();
        const qint64 lost = qint64(before.size()) - qint64(after.size());
        if (last.contains(q("an unknown number of rows of table t"))) {
            EXPECT_TRUE(texts.contains(QStringLiteral("Table t: %1 rows recovered; how many rows it held is unknown")
                                           .arg(after.size())));
            ++unknown;
            continue;
        }
        ++exact;
        EXPECT_EQ(last, lost == 0 ? q("Repair successful!")
                                  : QStringLiteral("Repair finished with losses: %1 %2 of table t could not be recovered")
                                        .arg(lost)
                                        .arg(lost == 1 ? q("row") : q("rows")))
            << texts.mid(texts.size() - 6).join(u'|').toStdString();
    }
    std::cout << exact << " counted, " << unknown << " unknown\n";
}

// ---- rows that lose their table ----------------------------------------------------------------

namespace {

// The pages of the tree at Root on the level below its root, when the tree has one more below.
std::vector<int> secondLevelInnerPages(const QString &File, int Root)
{
    const testing_support::TreePages tree = testing_support::ReadTreePages(File, Root);
    std::vector<int> inner(tree.InnerPages.begin(), tree.InnerPages.end());
    std::erase(inner, Root);
    return inner;
}

} // namespace

// A table whose inner page is lost beside tables of other layouts, the same layout among them:
// the leaves the lost page led to go back to their own table and to no other, values as they
// were; none lands in a table copied before it, whose layout would take them too.
TEST_F(RepairTest, LeavesOfALostInnerPageGoToTheirOwnTableOnly)
{
    for (const char *other : {"create table t1(id integer primary key, v text, n)",
                              "create table t1(id integer primary key, v text)"}) {
        SCOPED_TRACE(other);
        texts.clear();
        const QString source = dir.file(QString::fromLatin1(other).contains(q(", n")) ? q("wide.db") : q("same.db"));
        QString before1;
        int root = 0;
        {
            auto db = std::make_unique<TDLSQLiteDatabase>(&driver);
            db->SetFileName(source);
            db->CreateDatabase(0, 1024, q("UTF-8"), QByteArray());
            db->Execute(q(other));
            db->Execute(q("create table t5(id integer primary key, v int)"));
            db->Execute(q("with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
                          "insert into t1(id, v) select i, printf('one %d', i) from n"));
            db->Execute(q("with recursive n(i) as (select 1 union all select i + 1 from n where i < 40000) "
                          "insert into t5 select i, i * 3 from n"));
            before1 = db->GetStringValue(q("select group_concat(quote(id) || quote(v), ',') from t1"));
            root = db->GetStringValue(q("select rootpage from sqlite_master where name = 't5'")).toInt();
        }
        const std::vector<int> inner = secondLevelInnerPages(source, root);
        ASSERT_GT(inner.size(), 2u) << "t5 needs a level between its root and its leaves";
        writeAt(source, qint64(inner[inner.size() / 2] - 1) * 1024, QByteArray(1024, '\0'));

        repair.PreserveRowID = true;
        const QString dest = source + q(".repaired");
        repair.SQLiteRepair(&driver, source, dest, QByteArray(), false);
        auto copy = open(dest);
        EXPECT_EQ(copy->IntegrityCheck().trimmed(), q("ok"));
        EXPECT_EQ(copy->GetStringValue(q("select group_concat(quote(id) || quote(v), ',') from t1")), before1);
        // Every row of t5 is back, each as it was written.
        EXPECT_EQ(copy->GetStringValue(q("select count(*) || '|' || sum(v = id * 3 and typeof(v) = 'integer') from t5")),
                  q("40000|40000"));
        EXPECT_FALSE(copy->TableExists(q("lost_and_found")));
        EXPECT_EQ(texts.last(), q("Repair finished with losses: an unknown number of rows of table t5 could not be recovered"))
            << texts.mid(texts.size() - 6).join(u'|').toStdString();
    }
}

// Leaves no tree reaches whose table cannot be told (the schema page that named it is lost, or
// two tables could hold them) go to a table of their own, as the sqlite3 shell's recovery
// keeps them, and the verdict counts them.
TEST_F(RepairTest, RowsWhoseTableIsNotKnownKeepATableOfTheirOwn)
{
    const QString source = dir.file(q("orphans.db"));
    int root = 0;
    {
        auto db = std::make_unique<TDLSQLiteDatabase>(&driver);
        db->SetFileName(source);
        db->CreateDatabase(0, 1024, q("UTF-8"), QByteArray());
        db->Execute(q("create table a(id integer primary key, v text); create table b(id integer primary key, v text)"));
        db->Execute(q("with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
                      "insert into a select i, printf('a%d', i) from n"));
        db->Execute(q("insert into b select id + 100000, 'b' || id from a"));
        root = db->GetStringValue(q("select rootpage from sqlite_master where name = 'a'")).toInt();
    }
    // The root of a is lost: its leaves fit a's range of rowids and b's layout, and b's tree
    // is sound, so they are a's; then the same file with b's range open too.
    const testing_support::TreePages tree = testing_support::ReadTreePages(source, root);
    ASSERT_FALSE(tree.InnerPages.empty());
    const int rootB = open(source)->GetStringValue(q("select rootpage from sqlite_master where name = 'b'")).toInt();
    const QString both = dir.file(q("orphans-both.db"));
    ASSERT_TRUE(QFile::copy(source, both));
    writeAt(source, qint64(root - 1) * 1024, QByteArray(1024, '\0'));
    writeAt(both, qint64(root - 1) * 1024, QByteArray(1024, '\0'));
    writeAt(both, qint64(rootB - 1) * 1024, QByteArray(1024, '\0'));

    repair.SQLiteRepair(&driver, source, source + q(".repaired"), QByteArray(), false);
    {
        auto copy = open(source + q(".repaired"));
        EXPECT_EQ(copy->GetStringValue(q("select count(*) || '|' || sum(v = 'a' || id) from a")), q("3000|3000"));
        EXPECT_EQ(copy->GetStringValue(q("select count(*) || '|' || sum(v = 'b' || (id - 100000)) from b")), q("3000|3000"));
        EXPECT_FALSE(copy->TableExists(q("lost_and_found")));
    }
    texts.clear();
    repair.SQLiteRepair(&driver, both, both + q(".repaired"), QByteArray(), false);
    auto copy = open(both + q(".repaired"));
    EXPECT_EQ(copy->IntegrityCheck().trimmed(), q("ok"));
    EXPECT_EQ(copy->GetStringValue(q("select count(*) from a")), q("0"));
    EXPECT_EQ(copy->GetStringValue(q("select count(*) from b")), q("0"));
    // Every row of both, with its rowid and values, and nothing else.
    EXPECT_EQ(copy->GetStringValue(q("select count(*) || '|' || sum(nfield = 2 and c0 is null and "
                                     "(c1 = 'a' || id or c1 = 'b' || (id - 100000))) from lost_and_found")),
              q("6000|6000"));
    EXPECT_EQ(texts.last(), q("Repair finished with losses: an unknown number of rows of table a, an unknown number of "
                              "rows of table b, 6000 rows whose table is not known (kept in table lost_and_found) could "
                              "not be recovered"))
        << texts.mid(texts.size() - 6).join(u'|').toStdString();
}

// A leaf of one table written over with a copy of a leaf of another: none of the other table's
// rows goes into the first, the first keeps all its other rows, and its loss is told as not
// known rather than as the copy's count.
TEST_F(RepairTest, ALeafCopiedFromAnotherTableGivesItNoRows)
{
    const QString source = dir.file(q("crossed.db"));
    int leafOfT1 = 0, leafOfT2 = 0;
    QStringList t1;
    {
        auto db = create(source);
        db->Execute(q("create table t1(id integer primary key, v text, n); create table t2(id integer primary key, v text, n)"));
        db->Execute(q("with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
                      "insert into t1 select i, printf('t1 %06d %s', i, hex(randomblob(20))), i from n"));
        db->Execute(q("insert into t2 select id + 3000, 't2 ' || id, n from t1"));
        db->GetValues(q("select id || '|' || v from t1 order by id"), t1);
        const auto leaves = [&](const char *table) {
            return leafPagesFromFile(source, db->GetStringValue(QStringLiteral("select rootpage from sqlite_master where name = '%1'")
                                                                   .arg(QLatin1String(table))).toInt());
        };
        const std::vector<LeafPage> l1 = leaves("t1"), l2 = leaves("t2");
        qsizetype first = 0;
        for (size_t i = 0; i < l1.size() / 2; ++i)
            first += l1[i].cells;
        t1.remove(first, l1[l1.size() / 2].cells);
        leafOfT1 = l1[l1.size() / 2].page;
        leafOfT2 = l2.back().page;
    }
    testing_support::CopyPage(source, leafOfT2, leafOfT1);
    repair.PreserveRowID = true;
    repair.SQLiteRepair(&driver, source, source + q(".repaired"), QByteArray(), false);
    auto copy = open(source + q(".repaired"));
    QStringList rows;
    copy->GetValues(q("select id || '|' || v from t1 order by id"), rows);
    EXPECT_EQ(rows, t1);
    EXPECT_EQ(copy->GetStringValue(q("select count(*) || '|' || sum(v = 't2 ' || (id - 3000)) from t2")), q("3000|3000"));
    EXPECT_EQ(texts.last(), q("Repair finished with losses: an unknown number of rows of table t1 could not be recovered"))
        << texts.mid(texts.size() - 6).join(u'|').toStdString();
}

// ---- the locks of the program's other connections ----------------------------------------------

namespace {

// What a sqlite3 shell answers when it runs Sql on File without waiting: empty when it went
// through.
QString shellRun(const QString &File, const QString &Sql)
{
    QProcess shell;
    shell.start(q("sqlite3"), {File, Sql});
    if (!shell.waitForFinished(30000))
        return q("the shell did not answer");
    const QString error = QString::fromUtf8(shell.readAllStandardError()).trimmed();
    return shell.exitCode() == 0 && error.isEmpty() ? QString() : error.isEmpty() ? q("failed") : error;
}

} // namespace

// Another connection of the program holds the file in a transaction (a write or a read, as a
// second entry of the list or an attached file does), in rollback-journal and WAL mode with
// changes waiting in the log: a repair into a new file reads the file and its journal or log
// without dropping that connection's locks. Another process is still refused, the connection's
// commit goes through and its rows are in the file; the copy holds what was committed.
TEST_F(RepairTest, ARepairLeavesTheLocksOfTheProgramsOtherConnections)
{
    struct LockCase
    {
        const char *name;
        const char *mode;
        bool attached;
        const char *inside;  // what the other connection runs inside its transaction
        const char *shell;   // what another process then tries
        bool inPlace = false;
    };
    const LockCase cases[] = {
        {"write, rollback journal", "delete", false, "update %1.t set v = 'ours' where id < 50", "update t set v = 'shell' where id < 100"},
        {"write, WAL", "wal", false, "update %1.t set v = 'ours' where id < 50",
         "pragma journal_mode = delete; delete from t where id > 1000; vacuum"},
        {"write, attached under another name", "delete", true, "update %1.t set v = 'ours' where id < 50",
         "update t set v = 'shell' where id < 100"},
        {"read, rollback journal", "delete", false, "select count(*) from %1.t", "update t set v = 'shell' where id < 100"},
        {"read, WAL", "wal", false, "select count(*) from %1.t", "pragma journal_mode = delete; vacuum"},
        // In place the copy is not swapped in: it is kept beside the file.
        {"write, WAL, in place", "wal", false, "update %1.t set v = 'ours' where id < 50", "update t set v = 'shell' where id < 100", true},
    };
    for (const LockCase &c : cases) {
        SCOPED_TRACE(c.name);
        texts.clear();
        const QString file = dir.file(QString::fromLatin1(c.name).replace(u' ', u'_').remove(u',') + q(".db"));
        {
            auto db = create(file);
            db->Execute(QStringLiteral("pragma journal_mode = %1").arg(QLatin1String(c.mode)));
            db->Execute(q("create table t(id integer primary key, v text)"));
            db->Execute(q("with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
                          "insert into t select i, printf('row %d', i) from n"));
        }
        std::unique_ptr<TDLSQLiteDatabase> holder;
        QString schema = q("main");
        if (c.attached) {
            holder = create(dir.file(QString::fromLatin1(c.name).replace(u' ', u'_').remove(u',') + q("-main.db")));
            holder->Execute(q("attach database ? as other"), {Value(file)});
            schema = q("other");
        } else {
            holder = open(file);
        }
        const bool wal = QLatin1String(c.mode) == QLatin1String("wal");
        if (wal) {
            // Committed changes wait in the log for a checkpoint.
            holder->Execute(q("pragma wal_autocheckpoint = 0"));
            holder->Execute(q("update t set v = v || ' logged' where id > 2000"));
            ASSERT_GT(QFileInfo(file + q("-wal")).size(), 0);
        }
        holder->Execute(q("begin"));
        holder->Execute(QString::fromLatin1(c.inside).arg(schema));
        ASSERT_FALSE(shellRun(file, QString::fromLatin1(c.shell)).isEmpty()) << "the shell must be refused before the repair";

        const QString dest = file + q(".repaired");
        repair.SQLiteRepair(&driver, file, c.inPlace ? QString() : dest, QByteArray(), c.inPlace);
        if (c.inPlace)
            EXPECT_TRUE(texts.contains(q("The source database is open elsewhere in this program."))) << texts.join(u'|').toStdString();
        else
            EXPECT_EQ(texts.last(), q("Repair successful!")) << texts.join(u'|').toStdString();

        const QString answer = shellRun(file, QString::fromLatin1(c.shell));
        EXPECT_TRUE(answer.contains(q("locked"))) << "another process " << (answer.isEmpty() ? "wrote" : "got: ")
                                                 << answer.toStdString();
        EXPECT_NO_THROW(holder->Execute(q("commit")));
        holder.reset();
        auto after = open(file);
        EXPECT_EQ(after->IntegrityCheck().trimmed(), q("ok"));
        const bool wrote = QString::fromLatin1(c.inside).startsWith(q("update"));
        EXPECT_EQ(after->GetStringValue(q("select count(*) || '|' || sum(v = 'ours') || '|' || sum(v like '% logged') from t")),
                  QStringLiteral("3000|%1|%2").arg(wrote ? 49 : 0).arg(wal ? 1000 : 0));
        auto copy = open(dest);
        EXPECT_EQ(copy->GetStringValue(q("select count(*) || '|' || sum(v = 'row ' || id) || '|' || sum(v like '% logged') from t")),
                  QStringLiteral("3000|%1|%2").arg(wal ? 2000 : 3000).arg(wal ? 1000 : 0));
    }
}

// ---- the sqlite3 shell's recovery as the judge -------------------------------------------------

namespace {

struct RecoverTable
{
    const char *name;
    const char *create;
    const char *fill; // ?1: the number of rows
};

// Tables of different layouts: a rowid alias, a plain rowid table with an index, a table
// without rowid, and one whose values leave their page.
const RecoverTable kRecoverTables[] = {
    {"a", "create table a(id integer primary key, v text, n real)",
     "insert into a select i, printf('a %d %s', i, hex(randomblob(i % 30))), i / 7.0 from n"},
    {"b", "create table b(x int, y text); create index by on b(y)", "insert into b select i * 2, printf('b %d', i) from n"},
    {"c", "create table c(k text primary key, v int) without rowid",
     "insert into c select printf('c%06d', (i * 7919) % 100000), i from n"},
    {"d", "create table d(id integer primary key, body blob)",
     "insert into d select i + 500, iif(i % 7 = 0, randomblob(2500), randomblob(20)) from n"},
};

// The rows of every table a file holds, each as the quoted values of its columns.
std::map<QString, std::multiset<QString>> tableRows(TDLSQLiteDatabase &Db)
{
    std::map<QString, std::multiset<QString>> rows;
    QStringList tables;
    Db.GetValues(q("select name from sqlite_master where type = 'table' and name not like 'sqlite%' order by name"), tables);
    for (const QString &table : tables) {
        QStringList columns, values;
        Db.GetValues(QStringLiteral("select 'quote(\"' || replace(name, '\"', '\"\"') || '\")' from pragma_table_info(%1)")
                         .arg(TextToSQLLiteral(table)),
                     columns);
        try {
            Db.GetValues(QStringLiteral("select %1 from \"%2\"").arg(columns.join(q(" || '|' || ")), table), values);
        } catch (const std::exception &) {
        }
        rows[table].insert(values.begin(), values.end());
    }
    return rows;
}

} // namespace

// Files with tables of several layouts, damaged as disks damage them (a lost inner page of one
// table and of several at once, a leaf written over with another table's, a page of the free
// list put back into use, an overflow chain cut, a page of the schema lost, pages zeroed, the
// file cut short), repaired by the program and by the sqlite3 shell's recovery. Table by table:
// every row the program puts in a table was a row of that table, and one the shell keeps there
// too or leaves among the rows it cannot place; every row of a table the shell keeps is kept,
// or the table's loss is told (as a number that is then the rows the copy lacks, or as not
// known); the rows the program cannot place are in a table of their own that the verdict
// counts.
TEST_F(RepairTest, TheShellsRecoveryKeepsNoRowTheRepairPutsElsewhere)
{
    const quint64 seed = envNumber("TAVIRO_REPAIR_RECOVER_SEED", 11);
    const int count = int(envNumber("TAVIRO_REPAIR_RECOVER_COUNT", 16));
    std::cout << "seed " << seed << ", " << count << " damaged files\n";
    const QString sqliteShell = testing_support::paths::sqliteShell();
    ASSERT_TRUE(QFileInfo(sqliteShell).isExecutable()) << "scripts/build-sqlite-shell.sh builds the judge";
    QRandomGenerator random{quint32(seed)};
    enum { LostInner, LostInners, LeafOverAnother, FreePageReused, OverflowCut, SchemaPageLost, ZeroedPages, CutShort, Kinds };
    qint64 original = 0, kept = 0, shellKept = 0, placedByUs = 0, unplaced = 0, shellUnplaced = 0, wrongByShell = 0;
    for (int i = 0; i < count; ++i) {
        const int kind = i < Kinds ? i : random.bounded(int(Kinds));
        const QString file = dir.file(QStringLiteral("recover%1.db").arg(i));
        std::string what = "file " + std::to_string(i) + ", damage " + std::to_string(kind);
        std::map<QString, int> roots;
        {
            auto db = std::make_unique<TDLSQLiteDatabase>(&driver);
            db->SetFileName(file);
            db->CreateDatabase(0, 1024, q("UTF-8"), QByteArray());
            for (const RecoverTable &table : kRecoverTables) {
                const int rows = 200 + random.bounded(2500);
                what += QStringLiteral(", %1 %2 rows").arg(QLatin1String(table.name)).arg(rows).toStdString();
                db->Execute(QString::fromLatin1(table.create));
                db->Execute(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < ?1) %1")
                                .arg(QLatin1String(table.fill)),
                            {Value(qint64(rows))});
            }
            if (kind == SchemaPageLost)
                for (int t = 0; t < 60; ++t)
                    db->Execute(QStringLiteral("create table extra_%1(p integer primary key, q text, a_long_column_name_%1 int); "
                                               "insert into extra_%1 values(%1, 'extra %1', %1)").arg(t));
            if (kind == FreePageReused)
                db->Execute(q("delete from b where x % 3 = 0 or x > 1000"));
            QStringList names;
            db->GetValues(q("select name || ' ' || rootpage from sqlite_master where rootpage > 0"), names);
            for (const QString &n : names)
                roots[n.section(u' ', 0, 0)] = n.section(u' ', 1).toInt();
        }
        std::map<QString, std::multiset<QString>> before = tableRows(*open(file));
        const auto tree = [&](const char *name) { return testing_support::ReadTreePages(file, roots[q(name)]); };
        const auto leavesOf = [&](const char *name) {
            std::vector<int> leaves;
            for (int page : tree(name).EntryPages)
                if (leaves.empty() || leaves.back() != page)
                    leaves.push_back(page);
            return leaves;
        };
        const auto zero = [&](int page) { writeAt(file, qint64(page - 1) * 1024, QByteArray(1024, '\0')); };
        const auto anyOf = [&](const std::vector<int> &pages) { return pages[size_t(random.bounded(int(pages.size())))]; };
        const qint64 pages = QFileInfo(file).size() / 1024;
        switch (kind) {
        case LostInner:
        case LostInners: {
            // Tables whose tree has an inner page below the root; the root itself otherwise.
            std::vector<const char *> names{"a", "b", "d"};
            const int tables = kind == LostInner ? 1 : 2 + random.bounded(2);
            for (int t = 0; t < tables && !names.empty(); ++t) {
                const char *name = names[size_t(random.bounded(int(names.size())))];
                std::erase(names, name);
                std::vector<int> inner = tree(name).InnerPages;
                if (inner.empty())
                    continue;
                if (inner.size() > 1)
                    inner.erase(inner.begin());
                const int page = anyOf(inner);
                what += std::string(", inner page ") + std::to_string(page) + " of " + name;
                zero(page);
            }
            break;
        }
        case LeafOverAnother: {
            const char *const rowidTables[] = {"a", "b", "d"};
            const char *from = rowidTables[random.bounded(3)];
            const char *to = rowidTables[random.bounded(3)];
            const int source = anyOf(leavesOf(from)), target = anyOf(leavesOf(to));
            what += std::string(", leaf ") + std::to_string(source) + " of " + from + " over " + std::to_string(target) + " of " + to;
            if (source != target)
                testing_support::CopyPage(file, source, target);
            break;
        }
        case FreePageReused: {
            // The first leaf the free list names becomes a leaf of table a: its old rows of b
            // are read where a's were.
            const QByteArray header = fileBytes(file).left(100);
            const int trunk = int(qFromBigEndian<quint32>(header.constData() + 32));
            ASSERT_GT(trunk, 0) << "the deletes leave free pages";
            const QByteArray trunkPage = fileBytes(file).mid(qint64(trunk - 1) * 1024, 1024);
            const int freed = qFromBigEndian<quint32>(trunkPage.constData() + 4) > 0
                                  ? int(qFromBigEndian<quint32>(trunkPage.constData() + 8))
                                  : trunk;
            const int target = anyOf(leavesOf("a"));
            what += ", free page " + std::to_string(freed) + " over " + std::to_string(target) + " of a";
            testing_support::CopyPage(file, freed, target);
            break;
        }
        case OverflowCut: {
            // The pages of no tree are the overflow pages of d's long values.
            std::set<int> used{1};
            for (const auto &[name, root] : roots) {
                const testing_support::TreePages t = testing_support::ReadTreePages(file, root);
                used.insert(t.EntryPages.begin(), t.EntryPages.end());
                used.insert(t.InnerPages.begin(), t.InnerPages.end());
            }
            std::vector<int> overflow;
            for (int page = 2; page <= pages; ++page)
                if (!used.count(page))
                    overflow.push_back(page);
            ASSERT_FALSE(overflow.empty());
            const int page = anyOf(overflow);
            what += ", overflow page " + std::to_string(page) + " cut";
            writeAt(file, qint64(page - 1) * 1024, QByteArray(4, '\0'));
            break;
        }
        case SchemaPageLost: {
            const testing_support::TreePages schema = testing_support::ReadTreePages(file, 1);
            std::vector<int> leaves(schema.EntryPages.begin(), schema.EntryPages.end());
            std::erase(leaves, 1);
            ASSERT_FALSE(leaves.empty());
            const int page = anyOf(leaves);
            what += ", schema page " + std::to_string(page);
            zero(page);
            break;
        }
        case ZeroedPages:
            for (int n = 1 + random.bounded(3); n > 0; --n) {
                const int page = 2 + random.bounded(int(pages) - 1);
                what += ", zeroed " + std::to_string(page);
                zero(page);
            }
            break;
        case CutShort: {
            const qint64 size = 2 * 1024 + random.bounded(qint64(pages - 2) * 1024);
            what += ", cut at " + std::to_string(size);
            testing_support::TruncateFile(file, size);
            break;
        }
        }
        SCOPED_TRACE(what);

        const QString recovered = file + q(".recover.db");
        QProcess shell;
        shell.start(q("sh"), {q("-c"), q("'%3' '%1' .recover | '%3' '%2'").arg(file, recovered, sqliteShell)});
        ASSERT_TRUE(shell.waitForFinished(120000));
        std::map<QString, std::multiset<QString>> byShell = tableRows(*open(recovered));

        texts.clear();
        repair.PreserveRowID = true;
        const QString dest = file + q(".repaired");
        repair.SQLiteRepair(&driver, file, dest, QByteArray(), false);
        const QString verdict = texts.last();
        auto copy = open(dest);
        EXPECT_EQ(copy->IntegrityCheck().trimmed(), q("ok"));
        std::map<QString, std::multiset<QString>> ours = tableRows(*copy);

        const auto contains = [](const std::multiset<QString> &rows, const QString &row) { return rows.count(row) > 0; };
        for (const auto &[table, rows] : before) {
            SCOPED_TRACE(table.toStdString());
            original += qint64(rows.size());
            // A row the table never held is one SQLite reads changed (the zeroed end of an
            // overflow chain reads as zeros): the shell then holds it there too.
            int foreign = 0;
            for (const QString &row : ours[table]) {
                if (!contains(rows, row))
                    foreign += contains(byShell[table], row) ? 0 : 1;
                else if (!contains(byShell[table], row))
                    ++placedByUs;
            }
            EXPECT_EQ(foreign, 0) << "rows in " << table.toStdString() << " that were never its own";
            for (const QString &row : rows)
                kept += contains(ours[table], row) ? 1 : 0;
            for (const QString &row : byShell[table])
                (contains(rows, row) ? shellKept : wrongByShell) += 1;
            // A table with fewer rows says so: by their number, or as not known; every row the
            // shell keeps there is in the copy unless the table says so.
            const qint64 lacking = qint64(rows.size()) - qint64(ours[table].size());
            int shellOnly = 0;
            for (const QString &row : byShell[table])
                shellOnly += contains(rows, row) && !contains(ours[table], row) ? 1 : 0;
            const QRegularExpression counted(QStringLiteral("(\\d+) rows? of table %1( could|,)").arg(QRegularExpression::escape(table)));
            const QRegularExpressionMatch match = counted.match(verdict);
            const bool unknown = verdict.contains(QStringLiteral("an unknown number of rows of table %1 ").arg(table))
                                 || verdict.contains(QStringLiteral("an unknown number of rows of table %1,").arg(table));
            if (match.hasMatch()) {
                EXPECT_EQ(match.captured(1).toLongLong(), lacking) << verdict.toStdString();
            } else if (lacking > 0 || shellOnly > 0) {
                EXPECT_TRUE(unknown || !copy->TableExists(table))
                    << lacking << " rows lacking, " << shellOnly << " of them kept by the shell: " << verdict.toStdString();
            }
        }
        for (const char *lost : {"lost_and_found", "lost_and_found_0"})
            shellUnplaced += qint64(byShell[q(lost)].size());
        const qint64 ourUnplaced = copy->TableExists(q("lost_and_found"))
                                       ? copy->GetStringValue(q("select count(*) from lost_and_found")).toLongLong()
                                       : 0;
        unplaced += ourUnplaced;
        if (ourUnplaced > 0) {
            EXPECT_TRUE(verdict.contains(QStringLiteral("%1 %2 whose table is not known (kept in table lost_and_found)")
                                             .arg(ourUnplaced)
                                             .arg(ourUnplaced == 1 ? q("row") : q("rows"))))
                << verdict.toStdString();
        }
    }
    std::cout << original << " rows; kept in their table: " << kept << " by the repair, " << shellKept
              << " by the shell; kept by the repair where the shell could not place them: " << placedByUs
              << "; rows in a table of their own: " << unplaced << " by the repair, " << shellUnplaced
              << " by the shell; rows the shell put into a table they were not of: " << wrongByShell << "\n";
}
