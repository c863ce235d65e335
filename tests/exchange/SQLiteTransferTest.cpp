// Copying schema objects and rows from one real database file into another: values keep their
// storage class, objects come in dependency order with their triggers last, and a transfer
// either completes or leaves the destination (and the user's transaction) as it was.
#include "DamagedFile.h"
#include "ExchangeTestSupport.h"
#include "SchemaZoo.h"

#include "Taviro.DataMigration.Options.h"
#include "Taviro.DataMigration.SQLiteToSQLiteDb.h"
#include "Vmx.Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vmx;

namespace {

// Builds real SQLite files in a temporary directory, runs a TSQLiteToSQLiteDb transfer between two
// of them and compares what the destination holds with the source or with fixed values. A test
// makes its TestDatabase objects, gets a configured transfer from service and calls Execute; the
// callbacks set there fill log, errors and completed, which the test then reads. Those callbacks
// capture the fixture, so a service must not outlive it. Each test starts with a fresh fixture,
// but a test that loops shares these fields and the directory between its rounds.
struct SQLiteTransfer : testing::Test
{
    // A service set up as the object copy of the main window sets it up.
    std::unique_ptr<TSQLiteToSQLiteDb> service(TestDatabase &from, TestDatabase &to, const QStringList &names)
    {
        // The service is handed raw pointers to the metadata and the destination, so both
        // databases have to live until it is gone.
        auto s = std::make_unique<TSQLiteToSQLiteDb>();
        s->InitGlobalOptions();
        // Has to follow InitGlobalOptions, which turns this option on.
        s->Options().IncludeDBProperties = false;
        s->SetSourceMetadata(from.meta.get());
        s->SetDestDatabase(to.db.get());
        // Options are added in the order the caller names the objects. Sorting them by dependency
        // is left to Execute, which is what lets a test pass a child before its parent.
        for (const QString &name : names) {
            auto option = std::make_unique<TObjectOption>();
            option->SetSource(from.object(name));
            s->Options().ObjectOptions().AddCreated(std::move(option));
        }
        // The callbacks append or count and never reset, so a second run in the same test adds to
        // what the first one left.
        s->OnLog = [this](TDataMigrationService *, const QString &line) { log << line; };
        s->OnTransferError = [this](TDataMigrationService *, const QString &error) { errors << error; };
        s->OnTransferComplete = [this](TDataMigrationService *) { ++completed; };
        return s;
    }
    // Runs a transfer that is expected to throw and gives the text of the exception. The service
    // is a temporary, destroyed before this returns, so the caller examines the destination with
    // no transfer object around. OnTransferError still fills errors, and the two texts can be
    // compared.
    QString transferError(TestDatabase &from, TestDatabase &to, const QStringList &names)
    {
        return testing_support::exceptionMessage([&] { service(from, to, names)->Execute(); });
    }

    // The databases are locals of the test body, so they are destroyed before the fixture and its
    // directory.
    testing_support::TempDir dir;
    QStringList log;
    QStringList errors;
    // Counts an aborted run as well as a full one; a failure is told by the exception and by
    // errors.
    int completed = 0;
};

// quote() shows the value as a literal, so a blob X'37' and a text '7' differ, and typeof() names
// the storage class beside it. The rowid comes first so that a row which was renumbered on the way
// shows as a difference.
const char *const kQuoteTypes = "select rowid, quote(i), typeof(i), quote(t), typeof(t), quote(r), typeof(r), "
                                "quote(b), typeof(b), quote(n), typeof(n), quote(u), typeof(u) from m order by rowid";

} // namespace

TEST_F(SQLiteTransfer, ValuesArriveWithTheirStorageClass)
{
    // Many values do not match the declared type of their column. 'abc' stays text in the INTEGER
    // column and x'00ff10' stays a blob in the TEXT one, while '12' becomes the integer 12 under
    // NUMERIC and the number 12 becomes text under TEXT. The integers at both ends of the 64-bit
    // range would lose digits if they passed through a double. Deleting row 2 and adding row 50
    // leaves the rowids 1, 3, 4 and 50.
    TestDatabase from(dir, QStringLiteral("a.db"),
                      {QStringLiteral("create table m(i INTEGER, t TEXT, r REAL, b BLOB, n NUMERIC, u)"),
                       QStringLiteral("insert into m values ('abc', x'00ff10', 1.5, 'text in blob', '12', 1e300)"),
                       QStringLiteral("insert into m values (1.25, 'a' || char(0) || 'b', 2, x'', 'x', -0.0)"),
                       QStringLiteral("insert into m values (9223372036854775807, '', 4.9e-324, zeroblob(0), 3.0, "
                                      "cast('7' as blob))"),
                       QStringLiteral("insert into m values (null, 12, '1e3', -1, 1e20, 0.1)"),
                       QStringLiteral("delete from m where rowid = 2"),
                       QStringLiteral("insert into m(rowid, i) values (50, -9223372036854775808)")});
    TestDatabase to(dir, QStringLiteral("b.db"));

    service(from, to, {QStringLiteral("m")})->Execute();

    const QStringList expected = from.rows(QString::fromLatin1(kQuoteTypes));
    // The count keeps the comparison below from passing on two empty lists.
    ASSERT_EQ(expected.size(), 4);
    EXPECT_EQ(to.rows(QString::fromLatin1(kQuoteTypes)), expected);
    EXPECT_EQ(completed, 1);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(SQLiteTransfer, ChildBeforeParentIsOrderedAndForeignKeysStayOn)
{
    TestDatabase from(dir, QStringLiteral("a.db"),
                      {QStringLiteral("create table parent(id integer primary key, name text)"),
                       QStringLiteral("create table child(id integer primary key, "
                                      "parent_id integer references parent(id), note text)"),
                       QStringLiteral("create view v as select * from child join parent on parent.id = child.parent_id"),
                       QStringLiteral("insert into parent values (1, 'p1'), (7, 'p7')"),
                       QStringLiteral("insert into child values (3, 7, 'c'), (4, 1, 'd')")});
    TestDatabase to(dir, QStringLiteral("b.db"), {QStringLiteral("pragma foreign_keys = on")});
    // SQLite keeps this setting per connection and not in the file, so it is made on to.db itself,
    // the connection the transfer writes through.
    to.db->Execute(QStringLiteral("pragma foreign_keys = on"));

    // The names run against the dependencies: the view reads child, and child references parent.
    // Created in this order, the view would come before both of its tables.
    auto s = service(from, to, {QStringLiteral("v"), QStringLiteral("child"), QStringLiteral("parent")});
    std::vector<std::pair<int, int>> progress;
    // Three objects give the positions 0 to 3 of 3, and the end of the transfer is reported as 100
    // of 100 whatever the number of objects.
    s->OnProgress = [&](TDataMigrationService *, int position, int max) { progress.emplace_back(position, max); };
    std::vector<std::pair<qint64, qint64>> tableProgress;
    // Reported for the rows of a table: parent and child hold two rows each, which gives two equal
    // pairs, and the view adds none.
    s->OnTableProgress = [&](TDataMigrationService *, const QString &, qint64 records, qint64 total) {
        tableProgress.emplace_back(records, total);
    };
    s->Execute();

    const QStringList creates = log.filter(QStringLiteral("Create "));
    EXPECT_EQ(creates, (QStringList{QStringLiteral("Create table: parent"), QStringLiteral("Create table: child"),
                                    QStringLiteral("Create view: v")}));
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}, {100, 100}}));
    EXPECT_EQ(tableProgress, (std::vector<std::pair<qint64, qint64>>{{2, 2}, {2, 2}}));
    EXPECT_EQ(to.rows(QStringLiteral("select * from v order by 1")), from.rows(QStringLiteral("select * from v order by 1")));
    // The user's setting has to be on again after the copy, and the check on the next line looks
    // for child rows without a parent, which SQLite does not look for by itself when the setting
    // is turned back on.
    EXPECT_EQ(to.value(QStringLiteral("pragma foreign_keys")), QStringLiteral("1"));
    EXPECT_TRUE(to.rows(QStringLiteral("pragma foreign_key_check")).isEmpty());
    // Neither a savepoint nor a transaction of the transfer may stay open on the user's
    // connection.
    EXPECT_TRUE(to.savepoints().isEmpty());
    EXPECT_FALSE(to.db->InTransaction());
}

TEST_F(SQLiteTransfer, ReferenceCycleIsCreatedPlainThenInFull)
{
    // The rows point at each other, so whichever goes in first refers to a row that is not there
    // yet. With foreign keys on, the insert into a would fail.
    TestDatabase from(dir, QStringLiteral("a.db"),
                      {QStringLiteral("pragma foreign_keys = off"),
                       QStringLiteral("create table a(id integer primary key, b_id integer references b(id))"),
                       QStringLiteral("create table b(id integer primary key, a_id integer references a(id))"),
                       QStringLiteral("insert into a values (1, 2)"), QStringLiteral("insert into b values (2, 1)")});
    TestDatabase to(dir, QStringLiteral("b.db"));

    // a references b and b references a, so no order puts each table after the one it references.
    service(from, to, {QStringLiteral("a"), QStringLiteral("b")})->Execute();

    // The columns are a.id, a.b_id, b.id and b.a_id, so 1|2|2|1 shows both halves of the cycle
    // with their values in place.
    EXPECT_EQ(to.rows(QStringLiteral("select * from a join b on b.id = a.b_id")), QStringList{QStringLiteral("1|2|2|1")});
    // The real definitions replaced the plain ones: the keys are there.
    EXPECT_EQ(to.rows(QStringLiteral("select \"table\" from pragma_foreign_key_list('a')")), QStringList{"b"});
    EXPECT_EQ(to.rows(QStringLiteral("select \"table\" from pragma_foreign_key_list('b')")), QStringList{"a"});
}

TEST_F(SQLiteTransfer, SpecialTablesKeepTheirNature)
{
    // Each table has a trait that a plain create and insert would lose: no rowid, a key counter
    // ahead of the rows, computed columns, rowids with gaps, or a full-text index that takes its
    // text from another table. They are copied in one transfer, so the handling of one kind is
    // also tested beside the others.
    TestDatabase from(
        dir, QStringLiteral("a.db"),
        {QStringLiteral("create table wr(k text primary key, v) without rowid"),
         QStringLiteral("insert into wr values ('x', 1), ('y', x'01')"),
         QStringLiteral("create table seq(id integer primary key autoincrement, v)"),
         QStringLiteral("insert into seq(v) values ('a'), ('b'), ('c')"), QStringLiteral("delete from seq where id = 3"),
         // The keyword inside the table's key, on a name that holds a bracket.
         QStringLiteral("create table [br[ack]([br[ack] integer, v, primary key([br[ack] autoincrement))"),
         QStringLiteral("insert into [br[ack](v) values ('a'), ('b'), ('c')"),
         QStringLiteral("delete from [br[ack] where v = 'c'"),
         QStringLiteral("create table gen(a integer, b integer generated always as (a * 2) stored, "
                        "c text generated always as (a || 'x') virtual, d)"),
         QStringLiteral("insert into gen(a, d) values (1, 'one'), (5, 'five')"),
         QStringLiteral("create table plain(v)"), QStringLiteral("insert into plain(rowid, v) values (10, 'a'), (20, 'b')"),
         QStringLiteral("create table docs(body text, tag text)"),
         QStringLiteral("create unique index docs_tag on docs(tag)"),
         QStringLiteral("create virtual table docs_fts using fts5(body, content='docs')"),
         QStringLiteral("create trigger docs_ai after insert on docs begin "
                        "insert into docs_fts(rowid, body) values (new.rowid, new.body); end"),
         QStringLiteral("insert into docs(rowid, body, tag) values (5, 'red apple', 't'), (9, 'green apple', 'u')")});
    TestDatabase to(dir, QStringLiteral("b.db"));

    service(from, to,
            {QStringLiteral("wr"), QStringLiteral("seq"), QStringLiteral("br[ack"), QStringLiteral("gen"),
             QStringLiteral("plain"), QStringLiteral("docs"), QStringLiteral("docs_fts")})
        ->Execute();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();

    EXPECT_EQ(to.value(QStringLiteral("select wr from pragma_table_list where name = 'wr'")), QStringLiteral("1"));
    EXPECT_EQ(to.rows(QStringLiteral("select k, quote(v) from wr")), from.rows(QStringLiteral("select k, quote(v) from wr")));
    // The key has one index in the copy, so it was not added a second time beside the table's own
    // definition.
    EXPECT_EQ(to.value(QStringLiteral("select count(*) from pragma_index_list('wr') where origin = 'pk'")),
              QStringLiteral("1"));
    // The counter goes on where the source's would: key 3 was used and deleted.
    EXPECT_EQ(to.value(QStringLiteral("select seq from sqlite_sequence where name = 'seq'")), QStringLiteral("3"));
    // With the counter at 3 the new row gets key 4. A counter worked out from the copied rows,
    // whose highest key is 2, would hand out 3 again.
    to.db->Execute(QStringLiteral("insert into seq(v) values ('d')"));
    EXPECT_EQ(to.value(QStringLiteral("select max(id) from seq")), QStringLiteral("4"));
    // The name is br[ack: inside square brackets a further opening bracket is an ordinary
    // character. In the source the name is written in brackets, here in double quotes, and both
    // mean the same table and column.
    EXPECT_EQ(to.rows(QStringLiteral("select name from pragma_table_info('br[ack')")),
              (QStringList{QStringLiteral("br[ack"), QStringLiteral("v")}));
    EXPECT_EQ(to.value(QStringLiteral("select seq from sqlite_sequence where name = 'br[ack'")), QStringLiteral("3"));
    // Same rule as for seq: the source used keys 1 to 3 and lost the third, so the new row becomes
    // 4.
    to.db->Execute(QStringLiteral("insert into \"br[ack\"(v) values ('d')"));
    EXPECT_EQ(to.rows(QStringLiteral("select \"br[ack\", v from \"br[ack\"")),
              (QStringList{QStringLiteral("1|a"), QStringLiteral("2|b"), QStringLiteral("4|d")}));
    // SQLite refuses an insert that names a generated column, so the copy can carry a and d alone
    // and the destination computes the rest: for a = 5, b is 10 and c is '5x'.
    EXPECT_EQ(to.rows(QStringLiteral("select a, b, c, d from gen order by a")),
              (QStringList{QStringLiteral("1|2|1x|one"), QStringLiteral("5|10|5x|five")}));
    // No column of this table holds its rowid, so a copy that leaves it out would number the rows
    // 1 and 2 and not 10 and 20.
    EXPECT_EQ(to.rows(QStringLiteral("select rowid, v from plain")), from.rows(QStringLiteral("select rowid, v from plain")));
    // Each row of the content table is indexed exactly once, under its own rowid.
    EXPECT_EQ(to.rows(QStringLiteral("select rowid from docs_fts where docs_fts match 'apple' order by rowid")),
              (QStringList{QStringLiteral("5"), QStringLiteral("9")}));
    // FTS5 takes its check as an insert into the column named after the table. It returns no rows
    // whether it succeeds or not, so the result shows up in the error code read next; no other
    // statement may run on this connection in between.
    EXPECT_EQ(to.rows(QStringLiteral("insert into docs_fts(docs_fts) values ('integrity-check')")), QStringList());
    EXPECT_EQ(to.db->SQLite3Driver()->sqlite3_errcode(to.db->Handle()), SQLITE_OK);
    // The trigger has to be there in the end but not while rows go in. It adds each new docs row
    // to docs_fts, so firing during the copy it would index rows on top of what the transfer
    // itself puts there.
    EXPECT_EQ(to.rows(QStringLiteral("select name from sqlite_master where type = 'trigger'")),
              QStringList{QStringLiteral("docs_ai")});
    EXPECT_EQ(to.rows(QStringLiteral("select name, \"unique\" from pragma_index_list('docs')")),
              QStringList{QStringLiteral("docs_tag|1")});
    // Made before the rows went in, the index holds each of them.
    EXPECT_EQ(to.rows(QStringLiteral("select body from docs indexed by docs_tag where tag = 'u'")),
              QStringList{QStringLiteral("green apple")});
    EXPECT_EQ(to.value(QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
}

TEST_F(SQLiteTransfer, AFailureLeavesTheDestinationAsItWas)
{
    // The table first can be created without trouble, and t then collides with the destination's
    // own t. So the failure comes when there is already something to undo.
    TestDatabase from(dir, QStringLiteral("a.db"),
                      {QStringLiteral("create table first(x)"), QStringLiteral("insert into first values (1)"),
                       QStringLiteral("create table t(y)")});
    // Without a user transaction, and inside one (foreign keys off, so the copy may run there).
    for (const bool userTransaction : {false, true}) {
        SCOPED_TRACE(userTransaction);
        // Both rounds use the same fixture, and the check further down expects exactly one error.
        errors.clear();
        // Each round needs its own file, since the directory lasts for the whole test.
        TestDatabase to(dir, userTransaction ? QStringLiteral("c.db") : QStringLiteral("b.db"),
                        {QStringLiteral("create table t(z)"), QStringLiteral("insert into t values ('mine')")});
        if (userTransaction) {
            // This has to come before begin: SQLite ignores a change of foreign_keys while a
            // transaction is open.
            to.db->Execute(QStringLiteral("pragma foreign_keys = off"));
            to.db->Execute(QStringLiteral("begin"));
            to.db->Execute(QStringLiteral("insert into t values ('pending')"));
            // The transfer must undo its own work without releasing this savepoint or rolling back
            // past it, or the pending row would be lost with it.
            to.db->Execute(QStringLiteral("savepoint user_sp"));
        } else {
            to.db->Execute(QStringLiteral("pragma foreign_keys = on"));
        }

        const QString message = transferError(from, to, {QStringLiteral("first"), QStringLiteral("t")});
        EXPECT_TRUE(message.contains(QStringLiteral("already exists"))) << message.toStdString();
        // The callback is called once and gets the same text as the exception carries.
        EXPECT_EQ(errors, QStringList{message});
        EXPECT_EQ(to.rows(QStringLiteral("select name from sqlite_master")), QStringList{QStringLiteral("t")});
        EXPECT_EQ(to.db->InTransaction(), userTransaction);
        EXPECT_EQ(to.savepoints(), userTransaction ? QStringList{QStringLiteral("user_sp")} : QStringList());
        // 'mine' is there in both rounds; 'pending' is the second row in the round with a user
        // transaction, still uncommitted.
        EXPECT_EQ(to.rows(QStringLiteral("select z from t")).size(), userTransaction ? 2 : 1);
        if (!userTransaction)
            EXPECT_EQ(to.value(QStringLiteral("pragma foreign_keys")), QStringLiteral("1"));
    }
}

// A copy of whole records into a table whose index existed already would take the entries of
// the source's index as they are stored. A source whose index is damaged where a quick check
// does not look (one leaf page written over another, as a misdirected write does) must still
// give a copy whose index holds every row: the copy's indexes are built from its rows.
TEST_F(SQLiteTransfer, ADamagedIndexOfTheSourceIsBuiltSoundInTheCopy)
{
    // The values are distinct and equally long, and 3000 of them spread the index over many leaf
    // pages, of which the test needs at least five.
    TestDatabase from(dir, QStringLiteral("a.db"),
                      {QStringLiteral("create table t(id integer primary key, v text)"),
                       QStringLiteral("create index t_v on t(v)"),
                       QStringLiteral("with r(n) as (select 1 union all select n + 1 from r where n < 3000) "
                                      "insert into t select n, printf('value %05d', n) from r")});
    const int root = from.value(QStringLiteral("select rootpage from sqlite_master where name = 't_v'")).toInt();
    const testing_support::TreePages tree = testing_support::ReadTreePages(from.file, root);
    std::vector<int> leaves;
    // Inner pages of an index tree hold entries too, so they are left out, and a page that is
    // listed more than once is taken once. The order of first appearance is kept.
    for (const int page : tree.EntryPages)
        if (std::find(tree.InnerPages.begin(), tree.InnerPages.end(), page) == tree.InnerPages.end()
            && std::find(leaves.begin(), leaves.end(), page) == leaves.end())
            leaves.push_back(page);
    ASSERT_GE(leaves.size(), 5u);
    // Both pages are well formed leaves of the same tree, so the file still reads as a sound
    // structure, but the entries of one page are now there twice and those of the other are gone.
    testing_support::CopyPage(from.file, leaves[4], leaves[2]);
    // The page was changed in the file behind the connection, which may hold the earlier page in
    // its cache. Opening again makes it read the file.
    from.db->Close();
    from.db->Open();
    // These two lines prove the setup. quick_check does not compare an index with its table and
    // finds nothing, while integrity_check does and must complain; otherwise the test would copy a
    // source with no damage, or one that is damaged in another way.
    ASSERT_EQ(from.value(QStringLiteral("pragma quick_check")), QStringLiteral("ok"));
    ASSERT_NE(from.value(QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
    // The index t_v holds both v and the rowid, enough to answer this query without the table.
    // "not indexed" keeps SQLite on the table's own rows, which are undamaged.
    const QString everyRow = QStringLiteral("select quote(id) || ' ' || quote(v) from t not indexed order by id");
    const QStringList sourceRows = from.rows(everyRow);
    ASSERT_EQ(sourceRows.size(), 3000);
    TestDatabase to(dir, QStringLiteral("b.db"));

    service(from, to, {QStringLiteral("t")})->Execute();

    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(to.value(QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
    EXPECT_EQ(to.rows(everyRow), sourceRows);
    // Every row is found through the copy's index, by the value it holds.
    EXPECT_EQ(to.value(QStringLiteral("select count(*) from t as a where exists "
                                      "(select 1 from t as b indexed by t_v where b.v = a.v and b.id = a.id)")),
              QStringLiteral("3000"));
}

TEST_F(SQLiteTransfer, RefusalsComeBeforeAnyWrite)
{
    TestDatabase from(dir, QStringLiteral("a.db"),
                      {QStringLiteral("create table t(x)"), QStringLiteral("insert into t values (1)")});
    // A virtual table of a module this library lacks, as another program may have made it.
    {
        // A separate connection writes the schema row, so that from.db takes no part in it and
        // meets the table as something found in the file.
        TSQLite3Driver &d = *from.db->SQLite3Driver();
        sqlite3 *raw = nullptr;
        ASSERT_EQ(d.sqlite3_open_v2(from.file.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        // An ordinary CREATE VIRTUAL TABLE would fail for want of the module. With writable_schema
        // on, the row goes straight into sqlite_master; its root page is 0 because a virtual table
        // has no tree of its own.
        EXPECT_EQ(d.sqlite3_exec(raw,
                                 "pragma writable_schema = on; insert into sqlite_master values ('table', 'vt', "
                                 "'vt', 0, 'CREATE VIRTUAL TABLE vt USING nosuchmodule(a)')",
                                 nullptr, nullptr, nullptr),
                  SQLITE_OK);
        d.sqlite3_close(raw);
    }
    from.db->Close();
    // The schema reads the table but cannot ask the module for its columns.
    try {
        // Either call may throw because of the unknown module. What the test needs is that the
        // object is known afterwards, and the assertion below makes sure of that.
        from.db->Open();
        from.meta->Refresh();
    } catch (const Exception &) {
    }
    ASSERT_NE(from.object(QStringLiteral("vt")), nullptr);

    // Foreign keys on and a transaction open: they cannot be turned off for the copy.
    TestDatabase busy(dir, QStringLiteral("b.db"));
    // Set before begin, since SQLite ignores the change inside a transaction.
    busy.db->Execute(QStringLiteral("pragma foreign_keys = on"));
    busy.db->Execute(QStringLiteral("begin"));
    EXPECT_EQ(transferError(from, busy, {QStringLiteral("t")}),
              QStringLiteral("Active transaction on destination database, transfer aborted"));
    EXPECT_EQ(errors.last(), QStringLiteral("Active transaction on destination database, transfer aborted"));
    // The refusal leaves the user's transaction open; the rollback that follows is the test's own.
    EXPECT_TRUE(busy.db->InTransaction());
    busy.db->Execute(QStringLiteral("rollback"));
    EXPECT_TRUE(busy.rows(QStringLiteral("select name from sqlite_master")).isEmpty());

    // The same file under another connection.
    TestDatabase again(dir, QStringLiteral("c.db"));
    again.db->Close();
    // "/./a.db" is the same file under another spelling, so comparing the two names as text would
    // not be enough to notice it.
    again.db->SetFileName(dir.path() + QStringLiteral("/./a.db"));
    try {
        again.db->Open();
    } catch (const Exception &) {
        // the virtual table again
    }
    // Open may throw over the virtual table and still leave the connection open. Without a
    // connection the refusal below would be tested against nothing.
    ASSERT_TRUE(again.db->Connected());
    EXPECT_EQ(transferError(from, again, {QStringLiteral("t")}),
              QStringLiteral("Source and destination are the same database, transfer aborted"));
    // The two tables are t and vt, the same as before the refused copy.
    EXPECT_EQ(from.rows(QStringLiteral("select count(*) from sqlite_master where type = 'table'")), QStringList{"2"});

    // A module the destination lacks: the engine's message, and nothing of the copy stays.
    TestDatabase to(dir, QStringLiteral("d.db"));
    // The message goes on after a carriage return; the part in front of it is the engine's own
    // text.
    EXPECT_EQ(transferError(from, to, {QStringLiteral("t"), QStringLiteral("vt")}).section(u'\r', 0, 0),
              QStringLiteral("no such module: nosuchmodule"));
    // t was asked for in the same transfer and could have been created, yet it may not stay
    // either.
    EXPECT_TRUE(to.rows(QStringLiteral("select name from sqlite_master")).isEmpty());
}

TEST_F(SQLiteTransfer, AnAbortAtTheFirstObjectKeepsTheUserTransaction)
{
    TestDatabase from(dir, QStringLiteral("a.db"), {QStringLiteral("create table t(x)"), QStringLiteral("insert into t values (1)")});
    TestDatabase to(dir, QStringLiteral("b.db"), {QStringLiteral("create table mine(v)")});
    to.db->Execute(QStringLiteral("pragma foreign_keys = off"));
    to.db->Execute(QStringLiteral("begin"));
    to.db->Execute(QStringLiteral("insert into mine values ('pending')"));
    to.db->Execute(QStringLiteral("savepoint user_sp"));

    auto s = service(from, to, {QStringLiteral("t")});
    std::vector<std::pair<int, int>> progress;
    s->OnProgress = [&](TDataMigrationService *, int position, int max) { progress.emplace_back(position, max); };
    // Says yes at the first question, which comes before any object has been created.
    s->OnCheckAbort = [](TDataMigrationService *, bool &aborted) { aborted = true; };
    // An abort is not an error: Execute returns normally, OnTransferComplete is called, and
    // Aborted tells the difference.
    s->Execute();

    EXPECT_TRUE(s->Aborted());
    EXPECT_EQ(completed, 1);
    // The "Create table" line would be logged for the first object, so an empty log shows that the
    // abort took effect before it.
    EXPECT_TRUE(log.isEmpty());
    // The start is reported as 0 of 1, no object is finished, and the closing 100 of 100 comes all
    // the same.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 1}, {100, 100}}));
    EXPECT_TRUE(to.db->InTransaction());
    EXPECT_EQ(to.savepoints(), QStringList{QStringLiteral("user_sp")});
    EXPECT_EQ(to.rows(QStringLiteral("select name from sqlite_master")), QStringList{QStringLiteral("mine")});
    EXPECT_EQ(to.rows(QStringLiteral("select v from mine")), QStringList{QStringLiteral("pending")});
}

TEST_F(SQLiteTransfer, AnAbortAmongTheRowsRollsTheCopyBack)
{
    // A source of another text encoding cannot be attached: its rows go one by one, and the
    // abort is asked before each.
    TestDatabase from(dir, QStringLiteral("a.db"),
                      {QStringLiteral("pragma encoding = 'UTF-16le'"), QStringLiteral("create table t(x)"),
                       QStringLiteral("with recursive n(v) as (select 1 union all select v + 1 from n where v < 250) "
                                      "insert into t select v from n")});
    // If the encoding had not taken effect, the rows could be copied in a single statement and the
    // test would miss the loop it is about.
    ASSERT_EQ(from.value(QStringLiteral("pragma encoding")), QStringLiteral("UTF-16le"));
    TestDatabase to(dir, QStringLiteral("b.db"));
    auto s = service(from, to, {QStringLiteral("t")});
    qint64 lastCopied = 0;
    s->OnTableProgress = [&](TDataMigrationService *, const QString &, qint64, qint64 copied) { lastCopied = copied; };
    int asked = 0;
    // Asked once before the object in the structure pass and once in the data pass, then once
    // per row.
    s->OnCheckAbort = [&](TDataMigrationService *, bool &aborted) { aborted = ++asked > 150; };
    s->Execute();
    EXPECT_TRUE(s->Aborted());
    // Of the 150 questions answered with no, two belong to the object and 148 to rows, so question
    // 151 stops the copy before row 149. The bounds are wider than that and do not depend on how
    // often progress is reported, but they show that the abort came in the middle of the rows.
    EXPECT_GT(lastCopied, 100);
    EXPECT_LT(lastCopied, 250);
    EXPECT_TRUE(to.rows(QStringLiteral("select name from sqlite_master")).isEmpty());
}

TEST_F(SQLiteTransfer, AnAbortDuringACopyInsideSQLiteStopsItAndRollsItBack)
{
    // Two million rows keep the copying statement busy long enough for a question to be asked
    // while it runs. With a small table it could end first, and the third question would not come.
    TestDatabase from(dir, QStringLiteral("a.db"),
                      {QStringLiteral("create table t(x, y)"),
                       QStringLiteral("with recursive n(v) as (select 1 union all select v + 1 from n where v < 2000000) "
                                      "insert into t select v, v * 2 from n")});
    TestDatabase to(dir, QStringLiteral("b.db"));
    auto s = service(from, to, {QStringLiteral("t")});
    int asked = 0;
    // Twice before the object (structure and data passes); the third ask comes from inside the
    // statement, a tenth of a second into it.
    s->OnCheckAbort = [&](TDataMigrationService *, bool &aborted) { aborted = ++asked >= 3; };
    s->Execute();
    EXPECT_TRUE(s->Aborted());
    // Once the answer is yes, the transfer does not ask again.
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(to.rows(QStringLiteral("select name from sqlite_master")).isEmpty());
    EXPECT_EQ(from.value(QStringLiteral("select count(*) from t")), QStringLiteral("2000000"));
}

// Rows go inside SQLite (the source attached to the destination's connection) when it can
// read what the user sees; otherwise row by row. Either way the destination holds the same
// values, rowids and sequence, and the source is left unattached and unchanged.
TEST_F(SQLiteTransfer, RowsGoInsideSQLiteWhereTheDestinationCanAttachTheSourceAndRowByRowElsewhere)
{
    // Deleting key 5 leaves the counter of k at 5 with 4 as the highest key, g is computed and
    // cannot be inserted, and the rows of r go in with rowids out of order. Both ways of copying
    // have to get all of this right.
    const QStringList schema{
        QStringLiteral("create table k(id integer primary key autoincrement, v, g as (v || '!'))"),
        QStringLiteral("create table r(v)"),
        QStringLiteral("insert into k(v) values (1), (x'00ff'), ('t'), (2.5), (null)"),
        QStringLiteral("delete from k where id = 5"),
        QStringLiteral("insert into r(rowid, v) values (7, 'seven'), (3, 'three')")};
    const QString kValues = QStringLiteral("select id, quote(v), typeof(v) from k order by id");
    const QString rValues = QStringLiteral("select rowid, quote(v) from r order by rowid");
    const QString sequence = QStringLiteral("select seq from sqlite_sequence where name = 'k'");
    // The way the rows are expected to take; it is checked further down by the statements the
    // destination ran.
    enum class Road { InsideSQLite, RowByRow };
    const struct
    {
        const char *name;
        Road road;
        // Runs before the schema, as the encoding must be set before the first table is made.
        QStringList sourceSetup;
    } cases[] = {
        {"plain files", Road::InsideSQLite, {}},
        {"another encoding", Road::RowByRow, {QStringLiteral("pragma encoding = 'UTF-16le'")}},
        // The row typed into the source's open transaction is what the user sees: it goes too.
        {"source in a transaction", Road::RowByRow, {}},
        {"destination in a transaction", Road::RowByRow, {}},
    };
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case files of its own in the shared directory.
        ++round;
        TestDatabase from(dir, QStringLiteral("from%1.db").arg(round), c.sourceSetup + schema);
        TestDatabase to(dir, QStringLiteral("to%1.db").arg(round));
        if (!c.sourceSetup.isEmpty())
            ASSERT_EQ(from.value(QStringLiteral("pragma encoding")), QStringLiteral("UTF-16le"));
        // The two transaction cases are recognised by their name, so a name changed in the table
        // has to be changed here or below as well, or the case runs without its transaction.
        const bool sourceTransaction = QLatin1String(c.name) == QLatin1String("source in a transaction");
        if (sourceTransaction) {
            from.db->Execute(QStringLiteral("begin"));
            // Other connections see committed rows only, so the source attached to the destination
            // would lack this one. It has to be read through the user's own connection.
            from.db->Execute(QStringLiteral("insert into r(rowid, v) values (9, 'uncommitted')"));
        }
        if (QLatin1String(c.name) == QLatin1String("destination in a transaction")) {
            // With foreign keys on, a transfer into an open transaction is refused, and the
            // setting cannot be changed after begin.
            to.db->Execute(QStringLiteral("pragma foreign_keys = off"));
            to.db->Execute(QStringLiteral("begin"));
        }
        QStringList statements;
        // Collects the SQL that the destination's connection runs. It is taken off right after the
        // transfer, so the queries of the checks do not end up in the list, which is local to this
        // round.
        to.db->OnProfile = [&](TDLSQLiteDatabase *, const QString &sql, quint64) { statements << sql; };
        service(from, to, {QStringLiteral("k"), QStringLiteral("r")})->Execute();
        to.db->OnProfile = nullptr;

        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        EXPECT_EQ(to.rows(kValues), from.rows(kValues));
        EXPECT_EQ(to.rows(rValues), from.rows(rValues));
        EXPECT_EQ(to.value(sequence), QStringLiteral("5"));
        EXPECT_EQ(to.value(QStringLiteral("select g from k where id = 3")), QStringLiteral("t!"));
        // The attached source has a schema name starting with taviro, so an empty result means it
        // was detached.
        EXPECT_EQ(to.rows(QStringLiteral("select name from pragma_database_list where name like 'taviro%'")),
                  QStringList());
        // A copy inside SQLite reads from the attached schema, one statement for each of the two
        // tables. Row by row, the destination never mentions that schema, so the count is 0.
        const QStringList insideSQLite = statements.filter(QStringLiteral(" from [taviro_transfer_source]."));
        EXPECT_EQ(insideSQLite.size(), c.road == Road::InsideSQLite ? 2 : 0) << statements.join(u'\n').toStdString();
        if (sourceTransaction)
            EXPECT_EQ(to.value(QStringLiteral("select v from r where rowid = 9")), QStringLiteral("uncommitted"));
    }
}

TEST_F(SQLiteTransfer, DetailOptionsAndThePassesFollowTheObjectKinds)
{
    TestDatabase from(dir, QStringLiteral("a.db"),
                      {QStringLiteral("create table t(x)"), QStringLiteral("insert into t values (1), (2)"),
                       QStringLiteral("create trigger t_ai after insert on t begin select 1; end"),
                       QStringLiteral("create view v as select x from t"),
                       QStringLiteral("create virtual table f using fts5(body)"),
                       QStringLiteral("insert into f values ('word')"),
                       QStringLiteral("create table s(id integer primary key autoincrement)")});
    // t exists here already, without the trigger, so the transfer may not create it again.
    TestDatabase to(dir, QStringLiteral("b.db"), {QStringLiteral("create table t(x)")});

    // Built without the helper, because the test is about the defaults and about the list that
    // InitDetailOptions makes by itself.
    TSQLiteToSQLiteDb s;
    s.InitGlobalOptions();
    EXPECT_TRUE(s.Options().UseTransaction);
    EXPECT_TRUE(s.Options().IncludeDBProperties);
    EXPECT_TRUE(s.Options().PreserveRowID);
    s.SetSourceMetadata(from.meta.get());
    s.SetDestDatabase(to.db.get());
    // Fills the object options from the source's metadata, where the other tests name their
    // objects one by one.
    s.InitDetailOptions();
    QStringList offered;
    for (int i = 0; i < s.Options().ObjectOptions().Count(); ++i)
        offered << s.Options().ObjectOptions().Items(i)->Source()->Name();
    // User tables, then virtual tables, then views, each in the schema's order; neither
    // sqlite_sequence nor the index tables of the full-text table.
    ASSERT_EQ(offered, (QStringList{"s", "t", "f", "v"}));

    // The existing table t only receives rows; its trigger comes all the same.
    s.Options().ObjectOptions().Items(1)->IncludeStructure = false;
    s.OnLog = [this](TDataMigrationService *, const QString &line) { log << line; };
    // The transfer goes through the objects in passes: structure, then rows, then triggers. The
    // "Copy data" right after f belongs to f, and the two later ones to s and t, the empty s
    // included. The trigger of t comes last even though t itself was not created.
    s.Execute();
    // The virtual table is made and filled in the structure pass, before any table's rows.
    EXPECT_EQ(log, (QStringList{"Create virtual table: f", "Copy data", "Create table: s", "Create view: v",
                                "Copy data", "Copy data", "Create triggers: t"}));
    // Two rows and no more: the existing table was filled once.
    EXPECT_EQ(to.rows(QStringLiteral("select x from t")), (QStringList{"1", "2"}));
    EXPECT_EQ(to.rows(QStringLiteral("select body from f")), QStringList{"word"});
    EXPECT_EQ(to.value(QStringLiteral("select count(*) from sqlite_master where name = 't_ai'")), QStringLiteral("1"));
}

// Every kind of table, index, trigger and view a modern schema holds, copied into an empty
// file, is what SQLite holds in the source: terms, keys, values, what the triggers and
// constraints do.
TEST_F(SQLiteTransfer, TheSchemaZooArrivesAsItIs)
{
    TestDatabase from(dir, QStringLiteral("zoo.db"));
    // The zoo is one script of many statements, run as a whole.
    from.runRaw(QString::fromUtf8(schemazoo::kZoo));
    TestDatabase to(dir, QStringLiteral("copy.db"));
    QStringList names;
    // Objects are copied by name, so a table or view added to the zoo has to be listed here too.
    // Some names contain spaces, which the transfer has to quote in the statements it writes.
    for (const char *name : {"log", "p", "s", "w", "q", "c", "e", "p names", "e view", "c with p", "docs"})
        names << QString::fromUtf8(name);
    service(from, to, names)->Execute();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    // Takes the two files by path, the copy first and the source second.
    schemazoo::ExpectSameButTexts(*SQLite3Driver(), to.file, from.file);
}
