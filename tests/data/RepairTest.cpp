#include "TestSupport.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLiteRepair.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace vmx;

namespace {

const QString kCipherLibrary = QStringLiteral(TAVIRO_SQLCIPHER_LIBRARY);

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
struct PrepareRecorder
{
    static inline decltype(TSQLite3Driver::sqlite3_prepare16_v2) real = nullptr;
    static inline QStringList *texts = nullptr;
    static int prepare(sqlite3 *db, const void *sql, int bytes, sqlite3_stmt **stmt, const void **tail)
    {
        if (texts)
            texts->append(QString::fromUtf16(static_cast<const char16_t *>(sql), bytes / 2));
        return real(db, sql, bytes, stmt, tail);
    }
};

class RepairTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(driver.sqlite3drv_load_library(q("libsqlite3.so.0")));
        repair.Callback = [this](const QString &text, bool &proceed) {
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

// The leaf pages of a table b-tree in key order, read from the file itself.
std::vector<LeafPage> leafPagesFromFile(const QByteArray &file, int root)
{
    int pageSize = qFromBigEndian<quint16>(file.constData() + 16);
    if (pageSize == 1)
        pageSize = 65536;
    std::vector<LeafPage> leaves;
    std::function<void(int)> walk = [&](int page) {
        const char *p = file.constData() + qsizetype(page - 1) * pageSize + (page == 1 ? 100 : 0);
        const int cells = qFromBigEndian<quint16>(p + 3);
        if (p[0] == 0x0D) {
            leaves.push_back({page, cells});
            return;
        }
        if (p[0] != 0x05)
            return;
        const char *base = file.constData() + qsizetype(page - 1) * pageSize;
        for (int i = 0; i < cells; ++i) {
            const int cell = qFromBigEndian<quint16>(p + 12 + 2 * i);
            walk(int(qFromBigEndian<quint32>(base + cell)));
        }
        walk(int(qFromBigEndian<quint32>(p + 8)));
    };
    walk(root);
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
    std::vector<LeafPage> leaves = leafPagesFromFile(fileBytes(file), root);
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

    QByteArray garbage(4096, '\0');
    QRandomGenerator random(15);
    for (char &c : garbage)
        c = char(random.bounded(256));
    garbage[0] = char(0x5A); // no page type: the page cannot be mistaken for one
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(qint64(leaves[middle].page - 1) * 4096);
    f.write(garbage);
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

    PrepareRecorder::real = driver.sqlite3_prepare16_v2;
    PrepareRecorder::texts = &recorded;
    driver.sqlite3_prepare16_v2 = &PrepareRecorder::prepare;
    repair.PreserveRowID = true;
    repair.SQLiteRepair(&driver, source, dest, QByteArray(), false);
    driver.sqlite3_prepare16_v2 = PrepareRecorder::real;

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
    EXPECT_TRUE(texts.contains(QStringLiteral("Records copied: %1, skipped: %2").arg(3000 - n).arg(n)));
    EXPECT_EQ(texts.last(), q("Repair successful!"));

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
    EXPECT_TRUE(texts.contains(QStringLiteral("Records copied: %1, skipped: %2").arg(1500 - n).arg(n * 1000))) << texts.filter(q("Records")).join(u'|').toStdString();
    auto rescued = open(dir.file(q("out.db")));
    EXPECT_EQ(rescued->GetStringValue(q("select count(*) from t")), QString::number(1500 - n));
    EXPECT_EQ(rescued->GetStringValue(QStringLiteral("select count(*) from t where id between %1 and %2")
                                          .arg(lost.front()).arg(lost.back())),
              q("0"));
    EXPECT_EQ(rescued->GetStringValue(QStringLiteral("select min(id) from t where id > %1").arg(lost.back())),
              QString::number(lost.back() + 1000));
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
                               q("Closing transaction"), q("Repair successful!")}));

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
    // A UTF-16 file, a table without rowid (read by offset) and a generated column (not written).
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
                           q("Deleting old database \"x.db.bak\""), q("Repair successful!")}));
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
    const QByteArray before = fileBytes(source);
    int after = 0;
    repair.AfterRepair = [&](TSQLiteRepair *) { ++after; };

    // Another program in the middle of a write: the file is not swapped under it.
    {
        auto other = open(source);
        other->Execute(q("begin immediate"));
        repair.SQLiteRepair(&driver, source, QString(), QByteArray(), true);
        EXPECT_EQ(texts.mid(texts.size() - 3),
                  (QStringList{q("Error renaming source database."), q("The source database might be locked."),
                               q("The repaired database has been saved to ") + source + q(".repaired")}));
        EXPECT_EQ(after, 1);
        EXPECT_EQ(fileBytes(source), before);
        EXPECT_EQ(open(source + q(".repaired"))->GetStringValue(q("select count(*) from t")), q("500"));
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

} // namespace
