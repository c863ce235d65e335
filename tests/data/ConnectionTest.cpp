/*
 * Exercises a SQLite connection class against the real libsqlite3 and, for encryption keys,
 * against a second library loaded into a driver of its own. A fixture test starts with an unopened
 * connection, a temporary directory, a clock and an idle timer that move only when the test moves
 * them; it then opens a database, runs SQL through the connection and reads the outcome back as
 * text. Tests about locks, versions and change notices open a second connection on the same file,
 * and whether that one can write shows what the first still holds. Expected results mostly sit in
 * tables of cases walked by one loop. Later tests load rows into memory datasets and turn dataset
 * fields back into statement parameters.
 */
#include "TestSupport.h"
#include "TestPaths.h"
#include "Vmx.MemDataSet.h"
#include "Vmx.SQLite3.DataSetData.h"
#include "Vmx.SQLite3.DataTypes.Storage.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.RecordLoader.h"
#include "Vmx.SQLite3.WriteBack.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace vmx;

namespace {

// Filled while the program's static objects are built, before any test runs. The two key tests
// assert that the file exists, so a machine without it gets a failure with a hint, not a skipped
// test.
const QString kCipherLibrary = testing_support::paths::cipherLibrary();

// Reads the literal as UTF-8, so escapes such as \xC3\xA9 must spell UTF-8 bytes. The length is
// found by the terminating NUL: a text that is to contain a NUL cannot come through here, and the
// tests build such texts from QChar(0) or from UTF-16 with a length.
QString q(const char *s)
{
    return QString::fromUtf8(s);
}

// Calls the tick only when the test says so, and tells the time the test sets.
class ManualScheduler : public IRepeatScheduler
{
public:
    // Stores the callback without running it, so no idle check can happen between two lines of a
    // test. A second call would replace the first callback. The interval is kept so that a test
    // can assert what the connection asked for.
    void Every(int IntervalMs, std::function<bool()> Tick) override
    {
        interval = IntervalMs;
        tick = std::move(Tick);
    }
    int interval = 0;
    // The result tells whether the repetition goes on: the tests expect true from it, after a
    // failed check too. It is empty until Every has been called, and calling an empty
    // std::function throws std::bad_function_call.
    std::function<bool()> tick;
};

struct ManualClock
{
    // Shared with the closures made by clock(), so adding to *now in a test moves the time the
    // connection sees. It starts away from 0 because the tests read a LastLockTime of 0 as "no
    // lock noted"; a time of 0 could not be told from that.
    std::shared_ptr<qint64> now = std::make_shared<qint64>(5000);
    TMonotonicClock clock() const
    {
        // Captures the shared pointer by value: the closure keeps the number alive even if the
        // ManualClock goes first, and it reads the current value at the moment of the call, not
        // the value at the time of capture.
        return [n = now] { return *n; };
    }
};

class ConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // driver without a library. Since this runs before each fixture test on the shared driver,
        // loading the same library again has to succeed as well.
        ASSERT_TRUE(SQLite3Driver()->sqlite3drv_load_library(QStringLiteral("libsqlite3.so.0")));
        auto scheduler = std::make_unique<ManualScheduler>();
        // The plain pointer is taken before the scheduler is moved into the connection, because
        // afterwards the unique_ptr here is empty. It does not own anything and may be used only
        // while the connection keeps the scheduler.
        sched = scheduler.get();
        // The null driver stands for the shared SQLite3Driver(): tests step statements of this
        // connection directly through that driver, which works only if both are the same library.
        db = std::make_unique<TDLSQLiteDatabase>(nullptr, std::move(scheduler), clock.clock());
        db->SetAliasName(q("Test DB"));
    }

    // Creates and opens a fresh file database.
    void openNew(const char *name = "test.db")
    {
        // The connection must be closed here, as SetFileName throws on an open one, and the name
        // must be new in this test's directory, as CreateDatabase refuses a file that exists. A
        // test that wants a second database therefore closes first and passes another name.
        db->SetFileName(dir.file(q(name)));
        // The arguments are the auto_vacuum mode, the page size, the text encoding and the key; an
        // empty key makes a plain file. The first test below shows the mapping: 1 and 8192 come
        // back as auto_vacuum "full" and page_size "8192".
        db->CreateDatabase(0, 4096, q("UTF-8"), QByteArray());
    }

    // Gives the first column of the first row as text, so numbers are compared as strings. Where
    // the type matters too, the tests wrap the column in quote() or typeof() inside the SQL.
    QString value(const char *sql) { return db->GetStringValue(q(sql)); }

    testing_support::TempDir dir;
    ManualClock clock;
    ManualScheduler *sched = nullptr;
    // Declared last so that it is destroyed first: the connection closes its file while the
    // directory and the clock still exist.
    std::unique_ptr<TDLSQLiteDatabase> db;
};

// ---- open, create, status ---------------------------------------------------------------

TEST_F(ConnectionTest, OpenCreateCloseAndStatus)
{
    db->SetFileName(q(":memory:"));
    // A closed memory database has nothing to connect to again, so it is unavailable even though
    // Exists() says yes. A closed database whose file is on disk reports dsDisconnected instead,
    // as checked further down.
    EXPECT_EQ(db->Status(), dsUnavailable);
    EXPECT_TRUE(db->Exists());
    db->Open();
    EXPECT_EQ(db->Status(), dsConnected);
    // SQLite leaves foreign keys off unless it was built otherwise, so the 1 shows that opening
    // the connection switches them on.
    EXPECT_EQ(value("pragma foreign_keys"), q("1"));
    db->Close();
    EXPECT_EQ(db->Status(), dsUnavailable);

    const QString file = dir.file(q("made.db"));
    db->SetFileName(file);
    EXPECT_EQ(db->Status(), dsUnavailable);
    try {
        // SQLite can create a file it does not find, which would hide a mistyped name behind an
        // empty database. Open has to refuse instead and name the full path; the alias travels in
        // a parameter of the exception, not in its message.
        db->Open();
        FAIL() << "opened a missing file";
    } catch (const ESQLiteException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("File %1 does not exist").arg(file));
        EXPECT_TRUE(e.IsFatal());
        EXPECT_EQ(e.GetParam(q("Database Alias")), q("Test DB"));
    }
    db->CreateDatabase(1, 8192, q("UTF-16le"), QByteArray());
    EXPECT_EQ(db->PragmaByName(q("auto_vacuum"))->GetValue(), q("full"));
    EXPECT_EQ(db->PragmaByName(q("PAGE_SIZE"))->GetValue(), q("8192"));
    EXPECT_EQ(db->DatabaseParams().Encoding(), q("UTF-16le"));
    // File name and read-only mode are fixed while the database is open: a change would leave the
    // object describing something other than the handle it holds. Both setters throw, and the
    // read-only one works after Close.
    EXPECT_THROW(db->SetFileName(q("other.db")), ESQLiteException);
    EXPECT_THROW(db->SetOpenReadOnly(true), Exception);
    db->Close();
    EXPECT_EQ(db->Status(), dsDisconnected);
    // The file made above is still there, and creating over it must fail; otherwise this call
    // would destroy an existing database.
    EXPECT_THROW(db->CreateDatabase(0, 4096, q("UTF-8"), QByteArray()), ESQLiteException);

    db->SetOpenReadOnly(true);
    db->Open();
    EXPECT_TRUE(db->DatabaseReadOnly(q("main")));
    EXPECT_THROW(db->Execute(q("create table t(a)")), ESQLiteException);
}

// A file that exists but cannot be used must be told apart from a missing one and from one merely
// closed. The status after the failed open is therefore dsAccessError, although the connection is
// not connected.
TEST_F(ConnectionTest, BrokenFilesGiveTheAccessErrorStatus)
{
    // A header of the old file format: the open names the version.
    const QString old = dir.file(q("old.db"));
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray header("** This file contains an SQLite 2.1 database **");
        // Pads the header with NUL bytes to 4096, so that the file has the size of a whole page
        // and is not rejected merely for being too short.
        header.append(QByteArray(4096 - header.size(), '\0'));
        f.write(header);
    }
    EXPECT_EQ(GetSQLiteFileVersion(old), 2);
    db->SetFileName(old);
    try {
        db->Open();
        FAIL();
    } catch (const ESQLiteException &e) {
        EXPECT_EQ(e.message(), q("Database version is not supported"));
        EXPECT_TRUE(e.IsFatal());
    }
    EXPECT_FALSE(db->Connected());
    EXPECT_EQ(db->Status(), dsAccessError);
}

// The comparison is exact: setting the same alias is silent, while a change of letter case alone,
// "Test DB" to "test db", counts as a rename and fires once.
TEST_F(ConnectionTest, AliasRenameFiresOnlyOnChange)
{
    int fired = 0;
    db->OnRenameAlias = [&](TDLSQLiteDatabase *) { ++fired; };
    db->SetAliasName(q("Test DB"));
    EXPECT_EQ(fired, 0);
    db->SetAliasName(q("test db"));
    EXPECT_EQ(fired, 1);
}

// Does without the fixture because it needs a driver object of its own: the cipher library and the
// system's libsqlite3 are loaded side by side in one process. The driver is declared before the
// connections that point to it, so it outlives them.
TEST(ConnectionCipher, WrongKeyAndRightKey)
{
    ASSERT_TRUE(QFileInfo::exists(kCipherLibrary)) << "run scripts/setup.sh";
    TSQLite3Driver driver;
    ASSERT_TRUE(driver.sqlite3drv_load_library(kCipherLibrary));
    testing_support::TempDir dir;
    const QString file = dir.file(q("secret.db"));
    // Raw keys spare the slow key derivation.
    const QByteArray key = "x'" + QByteArray(64, 'a') + "'";
    // The shape is x'...' around 64 hex digits, 67 bytes in all, which stand for 32 key bytes. The
    // wrong key repeats one letter so that a later check can look for "bbbb" and prove that the
    // error text does not quote the key.
    const QByteArray wrong = "x'" + QByteArray(64, 'b') + "'";
    {
        // The block ends the connection before the next one opens the file, so the second block
        // starts from what is on disk and shares nothing with the connection that wrote it.
        TDLSQLiteDatabase db(&driver, std::make_unique<ManualScheduler>());
        db.SetFileName(file);
        db.CreateDatabase(0, 4096, q("UTF-8"), key);
        db.Execute(q("create table t(a); insert into t values('hidden')"));
    }
    {
        TDLSQLiteDatabase db(&driver, std::make_unique<ManualScheduler>());
        db.SetFileName(file);
        db.SetEncryptionKeys(q("main"), wrong);
        try {
            // Setting a key proves nothing by itself, since SQLite does not look at the file until
            // it first reads it. Open must therefore read something, or the wrong key would
            // surface later in an unrelated statement.
            db.Open();
            FAIL();
        } catch (const ESQLiteException &e) {
            EXPECT_EQ(e.message(), q("File is encrypted or not a SQLite3 database or encryption key does not match"));
            EXPECT_TRUE(e.IsFatal());
            EXPECT_FALSE(e.message().contains(q("bbbb")));
        }
        EXPECT_EQ(db.Status(), dsAccessError);
        // On a closed connection this merely replaces the key to use next, and the same object
        // recovers from the fatal error: its status goes from dsAccessError to dsConnected.
        db.SetEncryptionKeys(q("main"), key);
        db.Open();
        EXPECT_EQ(db.GetStringValue(q("select a from t")), q("hidden"));
        EXPECT_EQ(db.Status(), dsConnected);
        // Re-keying: the old key stops working, the new one opens the file.
        const QByteArray next = "x'" + QByteArray(64, 'c') + "'";
        // On an open connection the same call rewrites the file with the new key. The proof is the
        // reopen below: had the call only remembered the key, the file would still be under the
        // old one and the count could not be read.
        db.SetEncryptionKeys(q("main"), next);
        db.Close();
        db.Open();
        EXPECT_EQ(db.GetStringValue(q("select count(*) from t")), q("1"));
    }
    {
        // Debian's library has no keys: the connection says so instead of writing plain text.
        TDLSQLiteDatabase db(SQLite3Driver(), std::make_unique<ManualScheduler>());
        ASSERT_TRUE(SQLite3Driver()->sqlite3drv_load_library(q("libsqlite3.so.0")));
        db.SetFileName(dir.file(q("plain.db")));
        try {
            db.CreateDatabase(0, 4096, q("UTF-8"), key);
            FAIL();
        } catch (const ESQLiteException &e) {
            EXPECT_EQ(e.message(), q("SQLite library does not support encryption."));
        }
        // The failed creation must not leave a connection open, because whatever was written
        // through it would go to the disk unencrypted.
        EXPECT_FALSE(db.Connected());
    }
}

// Follows the keys the connection remembers per schema when SQL text, not the API, changes them.
// The remembered key is used at the next open, so keeping one that does not fit would lock the
// user out of a good file.
TEST(ConnectionCipher, KeyPragmasAreKeptForTheirSchemaOnlyWhenTheKeyOpensIt)
{
    ASSERT_TRUE(QFileInfo::exists(kCipherLibrary)) << "run scripts/setup.sh";
    TSQLite3Driver driver;
    ASSERT_TRUE(driver.sqlite3drv_load_library(kCipherLibrary));
    testing_support::TempDir dir;
    const auto rawKey = [](char c) { return "x'" + QByteArray(64, c) + "'"; };
    // Makes a file with one known row and closes it again on return, since the connection is
    // local. An empty key makes a plain file.
    const auto make = [&](const QString &file, const QByteArray &key) {
        TDLSQLiteDatabase db(&driver, std::make_unique<ManualScheduler>());
        db.SetFileName(file);
        db.CreateDatabase(0, 4096, q("UTF-8"), key);
        db.Execute(q("create table t(a); insert into t values('row')"));
    };
    // Answers whether a fresh connection can read the known row with this key. Reading the row
    // matters as much as opening; every Exception becomes false, so a wrong key and a missing
    // table look the same here.
    const auto opensWith = [&](const QString &file, const QByteArray &key) {
        TDLSQLiteDatabase db(&driver, std::make_unique<ManualScheduler>());
        db.SetFileName(file);
        db.SetEncryptionKeys(q("main"), key);
        try {
            db.Open();
            return db.GetStringValue(q("select a from t")) == q("row");
        } catch (const Exception &) {
            return false;
        }
    };
    const QString mainFile = dir.file(q("main.db"));
    const QString otherFile = dir.file(q("other.db"));
    const QString plainFile = dir.file(q("plain.db"));
    make(mainFile, rawKey('a'));
    make(otherFile, rawKey('b'));
    make(plainFile, QByteArray());

    {
        TDLSQLiteDatabase db(&driver, std::make_unique<ManualScheduler>());
        db.SetFileName(mainFile);
        db.SetEncryptionKeys(q("main"), rawKey('a'));
        db.Open();
        // The attached file has its own key, given with the attach. From here on two keys are
        // remembered, one under "main" and one under "o".
        db.Attach(otherFile, q("o"), rawKey('b'));
        // The attached schema is re-keyed, named in any letter case; main keeps its key.
        db.Execute(QStringLiteral("pragma O.rekey = \"%1\"").arg(QString::fromLatin1(rawKey('c'))));
        EXPECT_EQ(db.EncryptionKeys(q("o")), rawKey('c'));
        EXPECT_EQ(db.EncryptionKeys(q("main")), rawKey('a'));
        // A key that does not open the file is not taken as its key.
        db.Execute(QStringLiteral("pragma main.key = \"%1\"").arg(QString::fromLatin1(rawKey('d'))));
        EXPECT_EQ(db.EncryptionKeys(q("main")), rawKey('a'));
        db.Execute(QStringLiteral("pragma main.hexrekey = '%1'").arg(QString(64, u'e')));
        // The hex form is remembered as the bytes it spells, not as its text: 64 digits 'e' become
        // 32 bytes of 0xEE. The check after the block opens the file with those bytes, so the
        // remembered form is the one that works.
        EXPECT_EQ(db.EncryptionKeys(q("main")), QByteArray::fromHex(QByteArray(64, 'e')));
    }
    EXPECT_TRUE(opensWith(otherFile, rawKey('c')));
    EXPECT_TRUE(opensWith(mainFile, QByteArray::fromHex(QByteArray(64, 'e'))));

    // A plain file stays plain: no key is kept, it opens again and can be backed up.
    {
        TDLSQLiteDatabase db(&driver, std::make_unique<ManualScheduler>());
        db.SetFileName(plainFile);
        db.Open();
        db.Execute(q("pragma key = 'S3cretWord'"));
        EXPECT_TRUE(db.EncryptionKeys(q("main")).isEmpty());
        db.Close();
        db.Open();
        EXPECT_EQ(db.GetStringValue(q("select a from t")), q("row"));
        EXPECT_EQ(db.Backup(dir.file(q("copy.db")), nullptr), SQLITE_OK);
    }
    EXPECT_TRUE(opensWith(plainFile, QByteArray()));
}

// ---- execution, hooks and errors ---------------------------------------------------------

TEST_F(ConnectionTest, ExecuteRunsInOrderAndStopsAtTheFailingStatement)
{
    openNew();
    QStringList before, after;
    // The listeners receive one statement at a time with the white space around it, so the texts
    // are trimmed before they are compared with the exact expected ones.
    db->BeforeExecute = [&](TDLSQLiteDatabase *, const QString &sql) { before << sql.trimmed(); };
    db->AfterExecute = [&](TDLSQLiteDatabase *, const QString &sql) { after << sql.trimmed(); };
    // Blank text holds no statement: nothing runs, no listener is called and no error is raised.
    db->Execute(q("   "));
    EXPECT_TRUE(before.isEmpty());

    db->Execute(q("create table t(a);\ninsert into t values(1); select * from t; update t set a = 2;"));
    // The select is stepped like the others although nobody reads its rows, and each text keeps
    // its semicolon.
    EXPECT_EQ(before, QStringList({q("create table t(a);"), q("insert into t values(1);"), q("select * from t;"),
                                   q("update t set a = 2;")}));
    EXPECT_EQ(after, before);
    EXPECT_EQ(value("select a from t"), q("2"));

    before.clear();
    EXPECT_THROW(db->Execute(q("insert into t values(3); insert into nothere values(4); insert into t values(5)")),
                 ESQLiteException);
    EXPECT_EQ(before.size(), 1); // the second fails at prepare, the third never runs
    // The first insert stays although the script failed after it: Execute puts no transaction of
    // its own around a script, so the work done before the failure is kept. The value 5 is missing
    // because the rest was dropped.
    EXPECT_EQ(value("select group_concat(a) from t"), q("2,3"));
    // The failing path must release its statement as the good path does; a statement left behind
    // would keep the database busy and hold up closing.
    EXPECT_EQ(db->OpenHandleCount(), 0);

    // Each statement as SQLite ends it: a trigger whose body's commands end in the word END,
    // a division written "//", a virtual table's argument holding ";".
    before.clear();
    db->Execute(q("create table e(id, \"end\");\n"
                  "create trigger tr after insert on e begin update e set id = new.end; delete from t; end;\n"
                  "select 6//*x*/2; delete from t where a = 3;\n"
                  "create virtual table v using fts4(a; b)"));
    EXPECT_EQ(before.size(), 5) << before.join(u'|').toStdString();
    EXPECT_EQ(value("select group_concat(a) from t"), q("2"));
    EXPECT_EQ(value("select group_concat(name) from sqlite_master where type in ('trigger', 'table') and name in ('tr', 'v')"),
              q("tr,v"));
}

// A statement a script's reader cut runs as Execute runs it: the listeners hear the same
// texts, the file holds the same values, a failure says the same, and a text SQLite reads as
// two statements runs both. Literals of every kind of character are stored as SQLite itself
// stores the text it converts from UTF-16, a surrogate without its other half included.
TEST_F(ConnectionTest, ExecuteStatementRunsACutStatementAsExecuteDoes)
{
    openNew();
    db->Execute(q("create table ta(a); create table tb(a)"));
    QStringList heard;
    db->AfterExecute = [&](TDLSQLiteDatabase *, const QString &sql) { heard << sql; };
    // SQLite's own answer for a literal, converted by SQLite from UTF-16.
    const auto sqliteHex = [&](const QString &literal) {
        TSQLite3Driver &d = *SQLite3Driver();
        const QString sql = q("select hex(") + literal + q(")");
        sqlite3_stmt *stmt = nullptr;
        // The length is in bytes, two for each UTF-16 unit, hence the doubled size.
        EXPECT_EQ(d.sqlite3_prepare16_v2(db->Handle(), sql.utf16(), int(sql.size() * 2), &stmt, nullptr), SQLITE_OK);
        QString hex;
        if (d.sqlite3_step(stmt) == SQLITE_ROW)
            hex = QString::fromUtf8(reinterpret_cast<const char *>(d.sqlite3_column_text(stmt, 0)));
        d.sqlite3_finalize(stmt);
        return hex;
    };
    // The last two hold half of a surrogate pair, a low one and a high one, which have no valid
    // UTF-8 form. The blank after an escape such as \xDC80 is needed: a hex escape runs on over
    // every hex digit that follows, and "byte" begins with one.
    const QString literals[] = {q("'plain'"), q("'caf\xC3\xA9 \xE4\xB8\xAD'"), QString::fromUtf16(u"'smile \U0001F600'"),
                                QString::fromUtf16(u"'kept \xDC80 byte'"), QString::fromUtf16(u"'lone \xD83D high'")};
    for (const QString &literal : literals) {
        const QString hex = sqliteHex(literal);
        ASSERT_FALSE(hex.isEmpty());
        for (const char *table : {"ta", "tb"}) {
            const QString statement = q("insert into ") + q(table) + q(" values(") + literal + q(");\n");
            // Table ta takes the road through Execute, tb the one through ExecuteStatement. The
            // comparison reads the row just added, the one with the highest rowid, so earlier
            // literals do not disturb it.
            table == std::string("ta") ? db->Execute(statement) : db->ExecuteStatement(statement);
            EXPECT_EQ(db->GetStringValue(q("select hex(a) from ") + q(table) + q(" order by rowid desc limit 1")), hex)
                << table << " " << literal.toStdString();
        }
    }
    // The percent sign stands for the table name and is replaced for each road, so a piece cannot
    // use that sign for anything else. The pieces cover comments before and after, blank text, a
    // semicolon inside a literal and text that holds two statements.
    const char *const pieces[] = {
        "insert into % values(1)",
        "/* before */ insert into % values(2); ",
        "insert into % values(3); insert into % values(4)", // two statements to SQLite
        "-- nothing but a comment",
        "   ",
        "insert into % values('a;b'); -- after",
        "\n/* before */ insert into % values(5);",
    };
    for (const char *piece : pieces) {
        QStringList heardBy[2];
        for (int road = 0; road < 2; ++road) {
            const QString statement = q(piece).replace(u'%', road == 0 ? q("ta") : q("tb"));
            heard.clear();
            road == 0 ? db->Execute(statement) : db->ExecuteStatement(statement);
            // Renames tb to ta in what the second road heard, so that the two lists can be equal.
            // The list is changed in place and then copied into the slot; it is cleared before the
            // next run.
            heardBy[road] = heard.replaceInStrings(q("tb"), q("ta"));
        }
        EXPECT_EQ(heardBy[1], heardBy[0]) << piece;
    }
    // Comparing through quote() tells 1 from '1', so the roads must agree on the stored types as
    // well as on the values.
    EXPECT_EQ(value("select group_concat(quote(a), ',') from tb"), value("select group_concat(quote(a), ',') from ta"));
    EXPECT_EQ(value("select count(*) from tb where a in (3, 4)"), q("2"));

    QString messages[2];
    for (int road = 0; road < 2; ++road) {
        try {
            road == 0 ? db->Execute(q("insert into nothere values(1)")) : db->ExecuteStatement(q("insert into nothere values(1)"));
        } catch (const ESQLiteException &e) {
            messages[road] = e.message();
        }
    }
    // Guards the comparison after it: if neither road had thrown, both messages would be empty and
    // would count as equal.
    EXPECT_FALSE(messages[0].isEmpty());
    EXPECT_EQ(messages[1], messages[0]);
    EXPECT_EQ(db->OpenHandleCount(), 0);
}

// SQLite stops reading a text at a NUL, whatever length it is given: "delete from t where a
// <NUL>= 1" would delete every row. Such a text is refused before any of it runs, by every road
// that hands SQL to SQLite, the message naming the NUL's line and column.
TEST_F(ConnectionTest, ATextHoldingANulIsRefusedBeforeAnyOfItRuns)
{
    openNew();
    db->Execute(q("create table t(a); insert into t values(1), (2), (3)"));
    // A string of one character whose code is 0. Written as a literal through q() it would end at
    // once and give an empty text.
    const QString nul(QChar(0));
    const QString texts[] = {
        q("delete from t where a ") + nul + q("= 1"),
        q("delete from t where a = 1;\ndelete from t where a ") + nul + q("= 2;\nselect 1;"),
        q("delete from t where a = 3; -- ") + nul,
        q("delete from t;") + nul + q("\nselect 1;"),
    };
    // All four ways take the same texts, so a check added to one road and forgotten in another
    // shows up here under the road's number. IsValidSQL is tested apart, since it answers false
    // where these throw.
    const std::function<void(const QString &)> roads[] = {
        [&](const QString &sql) { db->Execute(sql); },
        [&](const QString &sql) { db->ExecuteStatement(sql); },
        [&](const QString &sql) { db->CheckValidSQL(sql); },
        [&](const QString &sql) { db->GetStringValue(sql); },
    };
    for (const QString &text : texts) {
        const qsizetype at = text.indexOf(QChar(0));
        const QString place = q("line %1, column %2")
                                  .arg(text.left(at).count(u'\n') + 1)
                                  .arg(at - (text.left(at).lastIndexOf(u'\n') + 1) + 1);
        for (size_t road = 0; road < std::size(roads); ++road) {
            SCOPED_TRACE(QStringLiteral("road %1: %2").arg(road).arg(text).toStdString());
            try {
                roads[road](text);
                ADD_FAILURE() << "ran";
            } catch (const ESQLiteException &e) {
                EXPECT_TRUE(e.message().contains(place)) << e.message().toStdString();
            }
            // The rows must be untouched even where the first statement of the text is complete
            // and valid on its own, as in the second and fourth texts. That holds only if the
            // whole text is checked before its first statement runs.
            EXPECT_EQ(value("select group_concat(a) from t"), q("1,2,3"));
        }
        EXPECT_FALSE(db->IsValidSQL(text));
    }
    EXPECT_EQ(db->OpenHandleCount(), 0);
}

// Fixes the exact layout: SQLite's message, a heading between blank lines, then the beginning of
// the SQL. The statement has seven lines and the message shows five, ending in "..."; the whole
// text stays available in the "SQL" parameter. A mistake in the SQL is not fatal, unlike a file
// that cannot be opened.
TEST_F(ConnectionTest, ErrorMessageLayout)
{
    openNew();
    const QString sql = q("select\n1,\n2,\n3,\n4,\n5,\nnothere");
    try {
        db->Execute(sql);
        FAIL();
    } catch (const ESQLiteException &e) {
        EXPECT_EQ(e.message(),
                  q("no such column: nothere\r\n\r\nSQL Statement:\r\n\r\nselect\n1,\n2,\n3,\n4,..."));
        EXPECT_EQ(e.GetParam(q("SQL")), sql);
        EXPECT_EQ(e.GetParam(q("File")), db->FileName());
        EXPECT_EQ(e.GetParam(q("Database Alias")), q("Test DB"));
        EXPECT_EQ(e.ErrorCode(), SQLITE_ERROR);
        EXPECT_FALSE(e.IsFatal());
    }
    db->Close();
    try {
        // Without a connection the check comes before any SQL is compiled, so the message is one
        // plain sentence with no statement attached.
        db->Execute(q("select 1"));
        FAIL();
    } catch (const ESQLiteException &e) {
        EXPECT_EQ(e.message(), q("Database not connected."));
    }
}

// A statement text leaves the connection by two ways, the exceptions and the hooks. Both must show
// it with its key masked, while the statement itself still runs with the real key.
TEST_F(ConnectionTest, KeysNeverLeaveInATextOrAHook)
{
    openNew();
    QStringList seen;
    // All five hooks that receive SQL write into one list, so a single loop can search for the
    // secret. A new hook that passes SQL on belongs here too.
    db->BeforePrepare = [&](TDLSQLiteDatabase *, const QString &s) { seen << s; };
    db->AfterPrepare = [&](TDLSQLiteDatabase *, const QString &s, int) { seen << s; };
    db->BeforeExecute = [&](TDLSQLiteDatabase *, const QString &s) { seen << s; };
    db->AfterExecute = [&](TDLSQLiteDatabase *, const QString &s) { seen << s; };
    db->OnProfile = [&](TDLSQLiteDatabase *, const QString &s, quint64) { seen << s; };
    // A path in a directory that does not exist makes the attach fail, and the error then carries
    // the statement with its key.
    const QString missing = dir.file(q("no/such/dir/x.db"));
    const struct
    {
        QString sql;
        const char *secret;
    } cases[] = {
        {QStringLiteral("attach '%1' as aux key 'S3cretWord'").arg(missing), "S3cretWord"},
        {QStringLiteral("attach '%1' as aux KEY x'0badc0ffee'").arg(missing), "0badc0ffee"},
        {q("pragma key = 'S3cretWord'; select nothere"), "S3cretWord"},
        {q("PRAGMA main.hexkey(\"0badc0ffee\"); select nothere"), "0badc0ffee"},
        {q("pragma rekey = 'S3cretWord"), "S3cretWord"}, // unterminated: SQLite quotes it back
        // Only compiled, but the text still holds the key.
        {q("explain pragma key = 'S3cretWord'; select nothere"), "S3cretWord"},
        {QStringLiteral("EXPLAIN QUERY PLAN attach '%1' as aux key 'S3cretWord'; select nothere").arg(missing), "S3cretWord"},
    };
    for (const auto &c : cases) {
        seen.clear();
        try {
            db->Execute(c.sql);
            ADD_FAILURE() << qPrintable(c.sql);
        } catch (const ESQLiteException &e) {
            EXPECT_FALSE(e.message().contains(QLatin1String(c.secret))) << qPrintable(e.message());
            EXPECT_FALSE(e.GetParam(q("SQL")).contains(QLatin1String(c.secret)));
            // The message must still contain the statement section, so dropping the SQL altogether
            // would not pass as hiding the key.
            EXPECT_TRUE(e.message().contains(q("SQL Statement:")));
        }
        EXPECT_FALSE(seen.isEmpty());
        for (const QString &s : seen)
            EXPECT_FALSE(s.contains(QLatin1String(c.secret))) << qPrintable(s);
    }
    // The function works on the text alone. It replaces the literal after KEY with '***' in any
    // letter case and leaves the rest as it was, and the word "monkey" inside a literal is not
    // taken for KEY.
    EXPECT_EQ(RedactSQLKeys(q("attach 'a.db' as b key 'k1'; select 1")), q("attach 'a.db' as b key '***'; select 1"));
    EXPECT_EQ(RedactSQLKeys(q("select 'monkey'")), q("select 'monkey'"));
    EXPECT_EQ(RedactSQLKeys(q("ATTACH 'a.db' AS b KeY 'k1'")), q("ATTACH 'a.db' AS b KeY '***'"));
}

// A parameter goes to its place by name, by number or, with an empty name, by its position in the
// list. Values are read back through quote(), which shows their type as well.
TEST_F(ConnectionTest, BindByNameNumberAndPosition)
{
    openNew();
    db->Execute(q("create table p(a, b, c)"));
    // The rows fix the rules for a bad fit. A name the statement lacks, :nothere, is ignored, and
    // a placeholder without a parameter, :b, becomes NULL. A fourth parameter for three question
    // marks is dropped. With ?3, ?1, ?2 the numbers decide and not the order of the list, so 20,
    // 30, 10 is stored as 30, 10, 20. True becomes 1.
    const struct
    {
        const char *sql;
        std::vector<std::pair<const char *, Value>> params;
        const char *expected; // quote(a)|quote(b)|quote(c)
    } cases[] = {
        {"insert into p values(:id, @n, $x)", {{":id", 7}, {"@n", "seven"}, {"$x", 7.5}}, "7|'seven'|7.5"},
        {"insert into p values(:id, :b, :c)", {{":c", 3}, {":nothere", 9}, {":id", 1}}, "1|NULL|3"},
        {"insert into p values(?, ?, ?)", {{"", 1}, {"", 2}, {"", 3}, {"", 4}}, "1|2|3"},
        {"insert into p values(?3, ?1, ?2)", {{"?2", 20}, {"?3", 30}, {"?1", 10}}, "30|10|20"},
        {"insert into p values(?, ?, ?)", {{"", Value::null()}, {"", true}, {"", QByteArray("\x01\x02", 2)}},
         "NULL|1|X'0102'"},
    };
    for (const auto &c : cases) {
        db->Execute(q("delete from p"));
        TParams params;
        for (const auto &[name, v] : c.params) {
            // With ftUnknown the type is taken from the value, so the table of cases needs no
            // types of its own.
            TParam *p = params.CreateParam(ftUnknown, q(name));
            p->SetValue(v);
        }
        db->Execute(q(c.sql), params);
        EXPECT_EQ(value("select quote(a) || '|' || quote(b) || '|' || quote(c) from p"), q(c.expected)) << c.sql;
    }

    // A blob parameter that holds no bytes is refused instead of silently written as NULL.
    TParams params;
    TParam *p = params.CreateParam(ftBlob, QString());
    p->SetValue(q("text"));
    EXPECT_THROW(db->Execute(q("insert into p(a) values(?)"), params), ESQLiteException);
    TParams bad;
    bad.CreateParam(ftCursor, QString())->SetValue(1);
    try {
        db->Execute(q("insert into p(a) values(?)"), bad);
        FAIL();
    } catch (const ESQLiteException &e) {
        EXPECT_TRUE(e.message().startsWith(q("Unsupported field type in BindParams: ftCursor")));
    }

    // The list form belongs to the whole script: the delete has no placeholders and takes nothing,
    // and the insert gets its three values. 1 << 40 is 1099511627776, beyond 32 bits, so a value
    // narrowed to int on the way would show here.
    db->Execute(q("delete from p; insert into p values(?, ?, ?)"), {Value(qint64(1) << 40), Value(q("x")), Value(2.5)});
    EXPECT_EQ(value("select quote(a) || '|' || quote(b) || '|' || quote(c) from p"), q("1099511627776|'x'|2.5"));

    QStringList names;
    // The names come in the order of the placeholders and keep their first character; a bare
    // question mark gives an empty string, so the list has an entry for it and positions still
    // match.
    db->GetParamNames(q("select :a, ?, @b"), names);
    EXPECT_EQ(names, QStringList({q(":a"), QString(), q("@b")}));
}

TEST_F(ConnectionTest, BoundTextIsStoredAsItsCharactersInEitherEncoding)
{
    // Plain ASCII and other text take different roads into SQLite: both keep every character,
    // an empty text stays text and a NUL stays inside it.
    const QString texts[] = {QString(), q("plain"), QString::fromUtf16(u"a\0b", 3), q("caf\xC3\xA9 \xF0\x9F\x98\x80"),
                             QString(300, u'x'), QString(300, u'x') + QChar(0xE9)};
    for (const char *encoding : {"UTF-8", "UTF-16le"}) {
        // Close is called before the first database was opened as well and must be harmless then.
        // It is needed on the second round, because the file name cannot be changed while the
        // connection is open.
        db->Close();
        db->SetFileName(dir.file(q(encoding) + q(".db")));
        db->CreateDatabase(0, 4096, q(encoding), QByteArray());
        db->Execute(q("create table t(v)"));
        for (const QString &text : texts) {
            db->Execute(q("delete from t"));
            TParams params;
            params.CreateParam(ftWideString, QString())->SetValue(Value(text));
            db->Execute(q("insert into t values(?)"), params);
            // The expected bytes are made by hand in the file's encoding: the 300 letters take 300
            // bytes in UTF-8 and 600 in UTF-16. The cast copies the units in the byte order of the
            // machine, which is that of UTF-16le on a little-endian one.
            const QByteArray stored = encoding == std::string("UTF-8")
                                          ? text.toUtf8()
                                          : QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
            // typeof() comes first because an empty text and NULL both give an empty hex(). A null
            // QString must arrive as text of length zero, giving "text " and nothing after it.
            EXPECT_EQ(value("select typeof(v) || ' ' || hex(v) from t"), q("text ") + QString::fromLatin1(stored.toHex().toUpper()))
                << encoding << " " << text.left(20).toStdString();
        }
    }
}

// These calls answer questions about a statement without letting it change anything. They back
// decisions such as whether to open a dataset or simply run the text.
TEST_F(ConnectionTest, QuestionsAboutStatements)
{
    openNew();
    db->Execute(q("create table t(a); insert into t values(1),(2),(3)"));
    EXPECT_TRUE(db->HasSQLCursor(q("select 1")));
    // This select is written for the effect of its function, so it counts as a command without a
    // result set although it begins with SELECT.
    EXPECT_FALSE(db->HasSQLCursor(q("select icu_load_collation('de_DE', 'x')")));
    EXPECT_TRUE(db->HasSQLCursor(q("pragma page_size")));
    EXPECT_FALSE(db->HasSQLCursor(q("insert into t values(4)")));
    EXPECT_EQ(db->GetRecordCount(q("select * from t")), 3);
    // A statement that returns no rows counts as 0 and is not run; the table still has its three
    // rows afterwards.
    EXPECT_EQ(db->GetRecordCount(q("delete from t")), 0);
    EXPECT_EQ(db->GetStringValue(q("select a from t")), q("1")); // deletion above never ran
    EXPECT_TRUE(db->IsValidSQL(q("select * from t")));
    EXPECT_FALSE(db->IsValidSQL(q("select * from nothere")));
    QStringList values;
    db->GetValues(q("select a from t order by a desc"), values);
    EXPECT_EQ(values, QStringList({q("3"), q("2"), q("1")}));

    // Classification goes by the first real word, past white space and comments, and past the WITH
    // part to the verb that follows it. The word has to match as a whole and unquoted: "selected",
    // "insert_log" and a quoted "select" are unknown. REPLACE counts as an insert and VALUES as a
    // select.
    const struct
    {
        const char *sql;
        TSQLCommand kind;
    } kinds[] = {
        {"  select 1", scSelect}, {"with x as (select 1) insert into t select * from x", scInsert},
        {"with x as (select 1) select * from x", scSelect}, {"create temp table z(a)", scCreateTable},
        {"create virtual table v using fts5(a)", scCreateVirtualTable}, {"end transaction", scEnd},
        {"release savepoint a", scRelease}, {"PRAGMA x", scPragma}, {"replace into t values(1)", scInsert},
        {"\"select\"", scUnknown}, {"selected", scUnknown}, {"Update t set a = 1", scUpdate},
        {"\n\tDELETE from t", scDelete}, {"values(1)", scSelect}, {"-- note\ninsert into t values(1)", scInsert},
        // SQLite takes no parenthesised statement: nothing to classify.
        {"(select 1)", scUnknown}, {"insert_log", scUnknown},
    };
    for (const auto &k : kinds)
        EXPECT_EQ(GetMainSQLCommand(q(k.sql)), k.kind) << k.sql;

    EXPECT_TRUE(TDLSQLiteDatabase::IsSelectSQL(q("select a from t")));
    EXPECT_FALSE(TDLSQLiteDatabase::IsSelectSQL(q("delete from t")));
    EXPECT_TRUE(TDLSQLiteDatabase::IsSimpleSelect(q("select a from t")));
    EXPECT_FALSE(TDLSQLiteDatabase::IsSimpleSelect(q("select a from t union select 1")));
    EXPECT_TRUE(TDLSQLiteDatabase::HasOrderBy(q("select a from t order by a")));
    EXPECT_FALSE(TDLSQLiteDatabase::HasOrderBy(q("select a from t")));
}

// A filter written for the dataset is rewritten for SQLite with its literals moved into
// parameters, or is given up as an empty text, which leaves the filtering to the dataset. A half
// translated filter would select wrong rows, so there is nothing in between.
TEST_F(ConnectionTest, FilterExpressionsForTheDatabase)
{
    TDLMemDataSet ds;
    ds.FieldDefs().Add(q("a"), ftLargeint);
    ds.FieldDefs().Add(q("d"), ftDateTime);
    ds.FieldDefs().Add(q("total"), ftLargeint);
    ds.FieldDefs().Add(q("g"), ftGuid);
    ds.Open();
    // The origin differs from the field name in letter case alone, which does not count as a
    // renamed column.
    ds.FieldByName(q("a"))->SetOrigin(q("A"));
    ds.FieldByName(q("d"))->SetOrigin(q("d"));
    ds.FieldByName(q("total"))->SetOrigin(q("amount")); // a renamed column
    ds.FieldByName(q("g"))->SetOrigin(q("g"));
    TParams values;
    EXPECT_EQ(TSQLiteRecordLoader(db.get()).FixFilterExpression(q("a = 1 or a = 'x'"), &ds, values),
              q("a = :taviro_filter_1 or a = :taviro_filter_2"));
    ASSERT_EQ(values.Count(), 2);
    // The type of a parameter comes from the literal and not from the field: both terms compare
    // the same ftLargeint field, yet 1 is bound as a number and 'x' as text.
    EXPECT_EQ(values.ParamByName(q(":taviro_filter_1"))->DataType, ftLargeint);
    EXPECT_EQ(values.ParamByName(q(":taviro_filter_1"))->GetValue().toInt64(), 1);
    EXPECT_EQ(values.ParamByName(q(":taviro_filter_2"))->DataType, ftWideString);
    EXPECT_EQ(values.ParamByName(q(":taviro_filter_2"))->AsString(), q("x"));
    // Fields SQLite cannot compare as the user sees them leave the filter to the dataset: a
    // date compared with a text (a date as the grid shows one), a GUID.
    for (const char *filter : {"d > '2024-01-02'", "d > 1 or a = 'x'", "a = 1 and g = 'x'"}) {
        TParams none;
        EXPECT_TRUE(TSQLiteRecordLoader(db.get()).FixFilterExpression(q(filter), &ds, none).isEmpty()) << filter;
        // Giving up must also take back the parameters collected so far. In "a = 1 and g = 'x'"
        // the first term can be translated and would leave one behind before g is met.
        EXPECT_EQ(none.Count(), 0) << filter;
    }
    // A renamed column is SQLite's to judge under the name the result gives it.
    TParams renamed;
    EXPECT_EQ(TSQLiteRecordLoader(db.get()).FixFilterExpression(q("total = 3"), &ds, renamed),
              q("total = :taviro_filter_1"));
    EXPECT_EQ(renamed.Count(), 1);
    // A date compared with numbers alone is SQLite's to judge, a real as SQLite reads it.
    TParams numbers;
    EXPECT_EQ(TSQLiteRecordLoader(db.get()).FixFilterExpression(q("d > 1 and d < 1e+400"), &ds, numbers),
              q("d > :taviro_filter_1 and d < 1e+400"));
    // 1e+400 is larger than a double can hold, so binding it would pass on a different value. It
    // stays in the text as written, and the literal 1 is the one parameter.
    EXPECT_EQ(numbers.Count(), 1);
}

// A statement left between two rows keeps a read lock on the file and so blocks other writers. Two
// things release it, a write of our own and the idle check; the second connection's attempts to
// write show which state we are in.
TEST_F(ConnectionTest, OpenStatementIsResetBeforeAWrite)
{
    openNew();
    db->Execute(q("create table t(a); insert into t values(1),(2)"));
    // A second connection tries to write while ours holds a read statement half way.
    TDLSQLiteDatabase other(nullptr, std::make_unique<ManualScheduler>());
    other.SetFileName(db->FileName());
    other.Open();
    // Without waiting, a write that meets a lock fails at once, so the expected exceptions do not
    // slow the test down.
    other.Execute(q("pragma busy_timeout = 0"));

    auto handle = db->CreateSQLHandle(q("select a from t"));
    db->Prepare(handle.get());
    ASSERT_EQ(SQLite3Driver()->sqlite3_step(handle->Statement()), SQLITE_ROW);
    // The statement is stepped through the driver and not through the connection, so the
    // connection must be told by hand that a lock is now held.
    db->SetLastLockTime();
    EXPECT_THROW(other.Execute(q("insert into t values(3)")), ESQLiteException); // our read lock
    // Our own UPDATE resets the open statement first, so it succeeds and releases the lock.
    db->Execute(q("update t set a = a + 10"));
    EXPECT_EQ(db->LastLockTime(), 0);
    other.Execute(q("insert into t values(3)"));

    // The idle check resets a statement left open only once a second has passed.
    ASSERT_EQ(SQLite3Driver()->sqlite3_step(handle->Statement()), SQLITE_ROW);
    // Stepping the statement that was reset starts it anew and takes the lock again, and the time
    // noted here is where the idle period begins.
    db->SetLastLockTime();
    ASSERT_EQ(sched->interval, 100);
    *clock.now += 1000;
    // The clock stands at 5000 when the lock is noted. The check at 6000 finds exactly 1000 ms and
    // leaves the statement alone; the one at 6001 resets it. The limit must be passed, not just
    // reached.
    EXPECT_TRUE(sched->tick());
    EXPECT_NE(db->LastLockTime(), 0);
    EXPECT_THROW(other.Execute(q("insert into t values(4)")), ESQLiteException);
    *clock.now += 1;
    EXPECT_TRUE(sched->tick());
    EXPECT_EQ(db->LastLockTime(), 0);
    other.Execute(q("insert into t values(4)"));
}

// An exception leaving the callback would end up in whatever runs the timer, and idle locks might
// then stay for the rest of the session. The check has to report the failure, return true and do
// its work at the next tick.
TEST_F(ConnectionTest, AFailingIdleCheckIsReportedAndTheCheckGoesOn)
{
    // The clock is the one outside part the check calls that a test can make fail.
    auto failing = std::make_shared<bool>(false);
    auto scheduler = std::make_unique<ManualScheduler>();
    ManualScheduler *ticks = scheduler.get();
    // Captures the flag and the time as shared pointers, so the test can change both after the
    // clock has been moved into the connection.
    TDLSQLiteDatabase conn(nullptr, std::move(scheduler), [failing, now = clock.now] {
        if (*failing)
            throw EVmxError(QStringLiteral("clock unavailable"));
        return *now;
    });
    conn.SetFileName(q(":memory:"));
    conn.Open();
    conn.SetLastLockTime();

    QStringList reported;
    auto previous = SetExceptionHandler([&](const ExceptionReport &r) { reported << r.message; });
    *failing = true;
    const bool goesOn = ticks->tick();
    // The handler writes into a local list, so the previous one is put back before anything else
    // happens; otherwise a later report, from another test perhaps, would write into a list that
    // is gone.
    SetExceptionHandler(previous);
    EXPECT_TRUE(goesOn);
    EXPECT_EQ(reported, QStringList{q("clock unavailable")});

    *failing = false;
    *clock.now += 1001;
    EXPECT_TRUE(ticks->tick());
    EXPECT_EQ(conn.LastLockTime(), 0);
}

// ---- transactions and savepoints -------------------------------------------------------------

TEST_F(ConnectionTest, SavepointSequences)
{
    openNew();
    // The unique column is there for the conflict further down, which makes SQLite roll back the
    // whole transaction.
    db->Execute(q("create table t(a unique)"));
    // Joins the names from the outermost savepoint to the innermost, the order in which they were
    // made.
    auto list = [&] {
        QStringList names;
        for (int i = 0; i < db->SavepointCount(); ++i)
            names << db->Savepoints(i);
        return names.join(u',');
    };
    // The list must follow SQLite's rules. With a, b, a open, "release a" takes the innermost a
    // and leaves a,b. "rollback to a" drops b but keeps a itself. Names match in any letter case,
    // quoted or not. A savepoint outside a transaction starts one, and releasing that outermost
    // savepoint ends it, so the list is empty and InTransaction is false.
    const struct
    {
        const char *sql;
        const char *expected;
        bool inTransaction;
    } cases[] = {
        {"savepoint a; savepoint b; savepoint a; release a", "a,b", true},
        {"savepoint a; savepoint b; rollback to a", "a", true},
        {"savepoint a; savepoint b; rollback transaction to savepoint \"A\"", "a", true},
        {"savepoint A; release a", "", false},
        {"begin; savepoint s; savepoint t", "s,t", true},
        {"begin; savepoint s; end", "", false},
        {"begin; savepoint s; rollback", "", false},
        {"begin; savepoint s; commit", "", false},
    };
    for (const auto &c : cases) {
        db->Execute(q(c.sql));
        EXPECT_EQ(list(), q(c.expected)) << c.sql;
        EXPECT_EQ(db->InTransaction(), c.inTransaction) << c.sql;
        // Ends what a case left open, so that the next one starts without a transaction or
        // savepoints.
        if (db->InTransaction())
            db->Rollback();
    }

    // An error that makes SQLite roll the whole transaction back empties the list.
    db->Execute(q("begin; savepoint s; insert into t values(1)"));
    EXPECT_THROW(db->Execute(q("insert or rollback into t values(1)")), ESQLiteException);
    EXPECT_FALSE(db->InTransaction());
    EXPECT_EQ(db->SavepointCount(), 0);

    // Commit without a transaction and a second begin are errors. The calls report them instead of
    // ignoring them, so a caller cannot believe it is inside a transaction of its own when it is
    // in someone else's.
    EXPECT_THROW(db->Commit(), ESQLiteException);
    db->BeginTransaction();
    EXPECT_THROW(db->BeginTransaction(), ESQLiteException);
    db->Commit();
    EXPECT_THROW(db->Savepoints(0), ERangeError);
}

// The mark is set by a statement that changes rows and taken away by a commit, an end or a close.
TEST_F(ConnectionTest, PendingChangesEndWithCommitOrEnd)
{
    openNew();
    db->Execute(q("create table t(a)"));
    db->Execute(q("begin; insert into t values(1); commit"));
    EXPECT_FALSE(db->HasPendingChanges());
    db->Execute(q("insert into t values(2)"));
    // This insert ran outside a transaction, so SQLite has already written it, and still it counts
    // as pending until some commit runs. Even the empty "begin; commit" below clears it. The
    // answer therefore does not tell whether a transaction is open; InTransaction does.
    EXPECT_TRUE(db->HasPendingChanges());
    db->Execute(q("begin; commit"));
    EXPECT_FALSE(db->HasPendingChanges());
    // END is COMMIT by another name: the changes of its transaction are committed too.
    db->Execute(q("begin; insert into t values(3); end transaction"));
    EXPECT_FALSE(db->HasPendingChanges());
    EXPECT_EQ(value("select count(*) from t"), q("3"));
    db->Execute(q("begin; insert into t values(4)"));
    db->Close(); // rolls back
    db->Open();
    EXPECT_EQ(value("select count(*) from t"), q("3"));
    EXPECT_FALSE(db->HasPendingChanges());
}

// OnChange tells listeners that data or schema moved, not how many rows did. A select and an
// update that matches no row stay silent.
TEST_F(ConnectionTest, ChangeCheckFiresOncePerChange)
{
    openNew();
    int changes = 0;
    db->OnChange = [&](TDLSQLiteDatabase *) { ++changes; };
    db->Execute(q("create table t(a)"));
    EXPECT_EQ(changes, 1);
    db->Execute(q("select * from t"));
    EXPECT_EQ(changes, 1);
    db->Execute(q("update t set a = 1")); // no row: nothing changed
    EXPECT_EQ(changes, 1);
    // Twenty inserts while notices are off give a single one when they are turned on again: the
    // change is remembered, not counted, and bulk work does not make listeners refresh after each
    // row.
    db->DisableChangeNotifications();
    for (int i = 0; i < 20; ++i)
        db->Execute(q("insert into t values(1)"));
    EXPECT_EQ(changes, 1);
    db->EnableChangeNotifications();
    EXPECT_EQ(changes, 2);
    // The cached object definitions are dropped when the schema changes. Asking for the definition
    // of t fills one entry, and creating an index empties the cache, since an old text could
    // otherwise be shown.
    EXPECT_EQ(db->DDLCacheCount(), 0);
    EXPECT_FALSE(db->GetObjectDDL(QString(), q("t")).isEmpty());
    EXPECT_EQ(db->DDLCacheCount(), 1);
    db->Execute(q("create index i on t(a)"));
    EXPECT_EQ(db->DDLCacheCount(), 0);
}

// Inside a transaction nothing is committed yet, but the notices must come with each change all
// the same.
TEST_F(ConnectionTest, ChangeCheckInsideATransactionSeesEveryChange)
{
    openNew();
    db->Execute(q("create table t(a)"));
    int changes = 0;
    db->OnChange = [&](TDLSQLiteDatabase *) { ++changes; };
    db->Execute(q("begin"));
    db->Execute(q("insert into t values(1)"));
    db->Execute(q("insert into t values(2)"));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(db->TotalChanges(), db->GetTotalChanges());
    db->Execute(q("update t set a = 0 where 0"));
    EXPECT_EQ(changes, 2);
    // Asks for a table that does not exist yet. The empty answer must not stay in the cache, or
    // the same question after the create below would still find nothing.
    EXPECT_TRUE(db->GetObjectDDL(QString(), q("u")).isEmpty());
    const QString schema = db->SchemaVersion();
    db->Execute(q("create table u(b)"));
    EXPECT_EQ(changes, 3);
    EXPECT_NE(db->SchemaVersion(), schema);
    EXPECT_FALSE(db->GetObjectDDL(QString(), q("u")).isEmpty());
    db->Execute(q("rollback"));
    // A rollback counts as a change, because what listeners have shown may be gone. The schema
    // version returns to the value it had before the table was created, so the two can be compared
    // for equality.
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(db->SchemaVersion(), schema);

    // Another connection's write is seen with our next statement.
    {
        TDLSQLiteDatabase other(nullptr, std::make_unique<ManualScheduler>());
        other.SetFileName(db->FileName());
        other.Open();
        other.Execute(q("insert into t values(3)"));
    }
    const QString data = db->DataVersion();
    db->Execute(q("insert into t values(4)"));
    EXPECT_NE(db->DataVersion(), data);
    // The other connection's insert and our own together give one notice, raised with our
    // statement: 4 after the rollback, 5 now.
    EXPECT_EQ(changes, 5);
}

// The check after a statement run outside a transaction reads its versions inside a read
// transaction of its own: it must end it, and still see what another connection wrote.
TEST_F(ConnectionTest, ChangeCheckOutsideATransactionLeavesNoLockAndSeesOtherWriters)
{
    openNew();
    // Both connections run the same attach text, so they share the two files under the same schema
    // names.
    const QString attach = QStringLiteral("attach '%1' as aux").arg(dir.file(q("aux.db")));
    db->Execute(attach);
    db->Execute(q("create table t(a); create table aux.u(b)"));
    int changes = 0;
    db->OnChange = [&](TDLSQLiteDatabase *) { ++changes; };
    TDLSQLiteDatabase other(nullptr, std::make_unique<ManualScheduler>());
    other.SetFileName(db->FileName());
    other.Open();
    other.Execute(attach);
    for (const char *sql : {"insert into t values(1)", "insert into aux.u values(1)", "update t set a = 2",
                            "delete from aux.u", "select count(*) from t"}) {
        const int before = changes;
        db->Execute(q(sql));
        EXPECT_FALSE(db->InTransaction()) << sql;
        // The select adds nothing although the other connection has written just before it; the
        // other statements add one each, whether that write is in between or not.
        EXPECT_EQ(changes, before + (sql[0] == 's' ? 0 : 1)) << sql;
        // No lock of either file is left: the other connection writes both in one go.
        EXPECT_NO_THROW(other.Execute(q("begin exclusive; insert into t values(0); insert into aux.u values(0); commit")))
            << sql;
    }
    const QString data = db->DataVersion(), schema = db->SchemaVersion();
    other.Execute(q("create table aux.w(c)"));
    db->Execute(q("insert into t values(5)"));
    EXPECT_FALSE(db->InTransaction());
    EXPECT_NE(db->DataVersion(), data);
    EXPECT_NE(db->SchemaVersion(), schema);
    EXPECT_TRUE(db->TableExists(q("aux.w")));
    // Seven rows: one from our first insert, five from the other connection, which adds one in
    // each of the five rounds, and one from the last insert. Our update and the statements on
    // aux.u leave the number in t as it is.
    EXPECT_EQ(value("select count(*) from t"), q("7"));
}

// ---- schema questions --------------------------------------------------------------------------

TEST_F(ConnectionTest, SchemaQuestions)
{
    openNew();
    db->Execute(q(R"(
        create table docs(a);
        create virtual table fts using fts4(body);
        create virtual table ft5 using fts5(body);
        create virtual table box using rtree(id, x0, x1);
        create table plain(a); create table plain_content(a);
        create table wr(k text primary key, v) without rowid;
        create table st(a integer, b text) strict;
        create table shadowed(rowid text, _rowid_ text, oid text, primary key (oid, rowid));
        create table a_b(x); create table axb(y);
        create table ck(c integer, d text, primary key (d, c));
        create table ipk(id integer primary key, t text);
        create table tpk(name text primary key, n);
        create index ck_x on ck(c);
        create view v as select 1;
    )"));
    // The flags say what a table is, rowid the name under which its row number can be selected,
    // and key the columns that find a row again, joined by semicolons. In "shadowed" ordinary
    // columns take all three names SQLite has for the row number, so none is left and the declared
    // key is used. "plain_content" has the ending of a shadow table, but "plain" is no virtual
    // table.
    const struct
    {
        const char *name;
        bool fts, rtree, virt, withoutRowid, strict;
        const char *rowid, *key;
    } cases[] = {
        {"fts_content", true, false, false, false, false, "rowid", "rowid"},
        {"fts_segdir", true, false, false, false, false, "rowid", "rowid"},
        {"fts_docsize", true, false, false, false, false, "rowid", "rowid"},
        {"ft5_data", true, false, false, false, false, "rowid", "rowid"},
        {"ft5_idx", true, false, false, true, false, "", "segid;term"},
        {"box_node", false, true, false, false, false, "rowid", "rowid"},
        {"plain_content", false, false, false, false, false, "rowid", "rowid"},
        // A full-text table keeps its rows by rowid; an R*Tree, as far as the grid goes, does not.
        {"fts", false, false, true, false, false, "rowid", "rowid"},
        {"ft5", false, false, true, false, false, "rowid", "rowid"},
        {"box", false, false, true, false, false, "", ""},
        {"wr", false, false, false, true, false, "", "k"},
        {"st", false, false, false, false, true, "rowid", "rowid"},
        {"shadowed", false, false, false, false, false, "", "oid;rowid"},
        {"ck", false, false, false, false, false, "rowid", "rowid"},
        {"ipk", false, false, false, false, false, "rowid", "rowid"},
    };
    for (const auto &c : cases) {
        const QString name = q(c.name);
        EXPECT_EQ(db->IsFtsShadowTable(name), c.fts) << c.name;
        EXPECT_EQ(db->IsRtreeShadowTable(name), c.rtree) << c.name;
        EXPECT_EQ(db->IsVirtualTable(name), c.virt) << c.name;
        EXPECT_EQ(db->IsWithoutRowID(name), c.withoutRowid) << c.name;
        EXPECT_EQ(db->IsStrict(name), c.strict) << c.name;
        EXPECT_EQ(db->GetRowIDFieldName(name), q(c.rowid)) << c.name;
        EXPECT_EQ(db->GetKeyFieldNames(name), q(c.key)) << c.name;
    }
    QString module;
    EXPECT_TRUE(db->IsVirtualTable(q("main.box"), module));
    EXPECT_EQ(module, q("rtree"));
    EXPECT_TRUE(db->IsFtsVirtualTable(q("ft5")));
    // Tables that belong to a virtual table's inner storage must not be edited by hand, since a
    // change there would damage the index; a table that merely has a similar name may be.
    EXPECT_FALSE(db->CanModifyTable(q("fts_content")));
    EXPECT_TRUE(db->CanModifyTable(q("plain_content")));

    // Names holding _ or % are looked up exactly.
    EXPECT_TRUE(db->TableExists(q("a_b")));
    EXPECT_FALSE(db->TableExists(q("a_c")));
    EXPECT_FALSE(db->TableExists(q("a%")));
    EXPECT_TRUE(db->TableExists(q("A_B")));
    // TableExists ignores letter case as SQLite does, while ObjectExists wants the name exactly as
    // stored, though it accepts it quoted and with its schema.
    EXPECT_FALSE(db->ObjectExists(q("A_B"))); // same name only in another letter case
    EXPECT_TRUE(db->ObjectExists(q("\"main\".\"a_b\"")));
    EXPECT_TRUE(db->TableExists(q("sqlite_master")));
    EXPECT_FALSE(db->TableExists(q("temp.sqlite_master")));
    EXPECT_FALSE(db->TableExists(q("aux.a_b")));
    EXPECT_TRUE(db->ViewExists(q("v")));
    EXPECT_FALSE(db->ViewExists(q("a_b")));
    // As a LIKE pattern "a%b" would match a_b and axb, so finding nothing shows that the name is
    // compared as plain text.
    EXPECT_TRUE(db->GetObjectDDL(QString(), q("a%b")).isEmpty());
    EXPECT_EQ(db->GetUniqueTableName(QString(), q("a_b")), q("a_b1"));

    QStringList columns;
    db->GetPrimaryKeyColumns(q("ck"), columns);
    // The order is that of the key, d before c, and not that of the columns in the table.
    EXPECT_EQ(columns, QStringList({q("d"), q("c")}));

    std::vector<TIndexRecord> indexes;
    db->GetIndexes(q("tpk"), indexes);
    // The assertion stops the test before an index into a vector that is too short. The same
    // vector is passed again below without being cleared: each call replaces its contents.
    ASSERT_EQ(indexes.size(), 1u);
    EXPECT_EQ(indexes[0].IndexName, q("sqlite_autoindex_tpk_1"));
    EXPECT_TRUE(indexes[0].Primary);
    db->GetIndexes(q("ipk"), indexes);
    ASSERT_EQ(indexes.size(), 1u);
    // An INTEGER PRIMARY KEY is the row number itself and has no index in SQLite. It is still
    // reported, as one entry without a name, so that callers can see the key.
    EXPECT_TRUE(indexes[0].IndexName.isEmpty());
    db->GetIndexes(q("ck"), indexes); // composite key starting with an INTEGER: not the rowid
    ASSERT_EQ(indexes.size(), 2u);
    EXPECT_EQ(indexes[0].IndexName, q("sqlite_autoindex_ck_1"));
    EXPECT_EQ(indexes[1].IndexName, q("ck_x"));

    QStringList tables;
    db->GetTableNames(q("main"), tables, true, false, true);
    EXPECT_EQ(tables.mid(0, 2), QStringList({q("sqlite_master"), q("sqlite_temp_master")}));
    EXPECT_FALSE(tables.contains(q("fts_content")));
    EXPECT_TRUE(tables.contains(q("plain_content")));
    // Virtual tables come last.
    EXPECT_EQ(tables.mid(tables.size() - 3), QStringList({q("box"), q("ft5"), q("fts")}));
    QStringList names;
    db->GetDatabaseNames(names);
    EXPECT_EQ(names, QStringList({q("main")}));
    db->Execute(QStringLiteral("attach '%1' as aux").arg(dir.file(q("aux.db"))));
    db->GetDatabaseNames(names);
    EXPECT_EQ(names, QStringList({q("main"), q("aux")}));
    EXPECT_EQ(db->EncryptionKeys(q("aux")), QByteArray());
    db->Execute(q("create table aux.a_b(z)"));
    tables.clear();
    db->GetTableNames(q("aux"), tables, false, false, true);
    // Names from an attached schema carry its prefix, so they can be put into SQL as they are;
    // names from main above come without one.
    EXPECT_EQ(tables, QStringList({q("aux.a_b")}));
    db->Execute(q("detach aux"));
    db->GetDatabaseNames(names);
    EXPECT_EQ(names, QStringList({q("main")}));
}

// The versions are read through statements the connection keeps: they must still name the
// schemas attached now and see another connection's change, as SQLite's own pragma read anew
// tells them, and a file that cannot be read must say so rather than answer old cookies.
TEST_F(ConnectionTest, SchemaVersionsAreTheFilesCookiesThroughAttachesAndOtherWriters)
{
    openNew();
    db->Execute(q("create table t(a)"));
    // Two files whose schemas differ in version: one table, then three.
    for (const auto &[file, tables] : {std::pair{"one.db", 1}, std::pair{"three.db", 3}}) {
        TDLSQLiteDatabase made(nullptr, std::make_unique<ManualScheduler>());
        made.SetFileName(dir.file(q(file)));
        made.CreateDatabase(0, 4096, q("UTF-8"), QByteArray());
        // A file's schema version moves with each table created, so one table in one file and
        // three in the other give two different numbers.
        for (int i = 0; i < tables; ++i)
            made.Execute(QStringLiteral("create table x%1(a)").arg(i));
    }
    const auto sqliteCookies = [&] {
        QStringList names, cookies;
        db->GetDatabaseNames(names);
        for (const QString &name : names)
            cookies << db->GetStringValue(QStringLiteral("pragma %1.schema_version").arg(QuoteIdentifier(name)));
        return cookies.join(u',');
    };
    EXPECT_EQ(db->GetSchemaVersions(), sqliteCookies());
    db->Execute(QStringLiteral("attach '%1' as aux").arg(dir.file(q("one.db"))));
    EXPECT_EQ(db->GetSchemaVersions(), sqliteCookies());
    const QString withOne = db->GetSchemaVersions();
    db->Execute(q("detach aux"));
    db->Execute(QStringLiteral("attach '%1' as aux").arg(dir.file(q("three.db"))));
    EXPECT_NE(db->GetSchemaVersions(), withOne) << "another file under the same name";
    EXPECT_EQ(db->GetSchemaVersions(), sqliteCookies());

    TDLSQLiteDatabase other(nullptr, std::make_unique<ManualScheduler>());
    other.SetFileName(db->FileName());
    other.Open();
    // The other connection attaches the same second file, so its one script below moves the
    // versions of both files at once.
    other.Execute(QStringLiteral("attach '%1' as aux").arg(dir.file(q("three.db"))));
    other.Execute(q("create table main.u(b); create table aux.v(c)"));
    const QString moved = db->GetSchemaVersions();
    EXPECT_EQ(moved, sqliteCookies());
    EXPECT_NE(moved, withOne);

    // The other connection holds the file: the versions cannot be read, and say so; the
    // generation stays as it was.
    db->Execute(q("pragma busy_timeout = 0"));
    // Records the versions as they are now, so that the generation taken next can move only
    // because of what happens after this point.
    db->NoteSchemaCookies();
    const int generation = db->SchemaGeneration();
    other.Execute(q("begin exclusive; insert into main.u values(1)"));
    // The two calls treat the same failure differently. Asking for the versions throws, since an
    // old answer would be wrong; noting them stays quiet and leaves the generation alone, because
    // a file that cannot be read is no proof of a changed schema. Once the lock is gone, the
    // created table moves it.
    EXPECT_THROW(db->GetSchemaVersions(), ESQLiteException);
    EXPECT_NO_THROW(db->NoteSchemaCookies());
    EXPECT_EQ(db->SchemaGeneration(), generation);
    other.Execute(q("create table main.w(d); commit"));
    EXPECT_EQ(db->GetSchemaVersions(), sqliteCookies());
    db->NoteSchemaCookies();
    EXPECT_GT(db->SchemaGeneration(), generation);
}

// After a statement of ours that changed rows outside a transaction, the file's counter has
// moved by our own commit: what SQLite tells there must still part it from another
// connection's commit made in between, whichever file that commit went to.
TEST_F(ConnectionTest, ARowChangeOfOursStillSeesAnotherConnectionsCommitMadeBeforeIt)
{
    // The two journal modes write a commit to the file in different ways, so the counters are
    // checked in both. Each round has its own file name, as CreateDatabase does not accept an
    // existing file.
    for (const char *journal : {"delete", "wal"}) {
        SCOPED_TRACE(journal);
        openNew((std::string(journal) + ".db").c_str());
        db->GetStringValue(QStringLiteral("pragma journal_mode = %1").arg(q(journal)));
        db->Execute(q("create table t(a); create temp table s(c)"));
        int changes = 0;
        db->OnChange = [&](TDLSQLiteDatabase *) { ++changes; };
        TDLSQLiteDatabase other(nullptr, std::make_unique<ManualScheduler>());
        other.SetFileName(db->FileName());
        other.Open();

        // Our commit alone moves main's counter by one, another's before it by one more.
        std::vector<quint32> before = db->FileDataVersions(true);
        db->Execute(q("insert into t values(1)"));
        ASSERT_EQ(db->FileDataVersions().size(), before.size());
        // The first entry belongs to main. The difference is what counts, not the number: 1 for
        // our commit alone, and 2 below, where another connection's commit came before ours.
        EXPECT_EQ(db->FileDataVersions()[0] - before[0], 1u);
        before = db->FileDataVersions();
        other.Execute(q("insert into t values(2)"));
        db->Execute(q("insert into t values(3)"));
        EXPECT_EQ(db->FileDataVersions()[0] - before[0], 2u);

        // Runs one statement on the other connection and then one on ours, and expects the data
        // version to move and a single notice for both. It also checks that the version kept after
        // the statement equals the one read afresh, so no difference is left to raise a late
        // notice.
        const auto seesTheirs = [&](const char *theirs, const char *ours) {
            SCOPED_TRACE(ours);
            const QString data = db->DataVersion();
            const int noticed = changes;
            other.Execute(q(theirs));
            db->Execute(q(ours));
            EXPECT_FALSE(db->InTransaction());
            EXPECT_NE(db->DataVersion(), data);
            EXPECT_EQ(db->DataVersion(), db->GetDataVersion());
            EXPECT_EQ(changes, noticed + 1);
        };
        seesTheirs("insert into t values(4)", "insert into t values(5)");
        seesTheirs("insert into t values(4)", "update t set a = 0 where 0"); // ours changed no row
        seesTheirs("insert into t values(4)", "insert into s select count(*) from t"); // ours wrote the temp file
        // With no one else writing, the versions stay those SQLite reads.
        for (int i = 0; i < 3; ++i) {
            const QString data = db->DataVersion();
            db->Execute(q("insert into t values(6)"));
            // Our own commits must not look like someone else's. If the version moved here, a
            // program comparing it would reload data after each of its own writes.
            EXPECT_EQ(db->DataVersion(), data);
            EXPECT_EQ(db->DataVersion(), db->GetDataVersion());
        }
        // Another file attached: a commit to it, or to main, that our statement did not read.
        const QString attach = QStringLiteral("attach '%1' as aux").arg(dir.file(q(journal) + q("-aux.db")));
        db->Execute(attach);
        db->Execute(q("create table aux.u(b)"));
        other.Execute(attach);
        seesTheirs("insert into t values(4)", "insert into aux.u values(1)");
        seesTheirs("insert into aux.u values(2)", "delete from t where a = 5");
        // The listener refers to a counter that ends with this round, while the connection lives
        // on, so it is removed before Close and before the next round can call it.
        db->OnChange = nullptr;
        db->Close();
    }
}

// An attached schema may have any name, even one with an equals sign. Code that cuts such a name
// at the sign would report a schema "a" that does not exist and would miss changes in the real
// one.
TEST_F(ConnectionTest, AnAliasHoldingAnEqualsSignIsOneSchema)
{
    openNew();
    int changes = 0;
    db->OnChange = [&](TDLSQLiteDatabase *) { ++changes; };
    db->Execute(QStringLiteral("attach '%1' as \"a=b\"").arg(dir.file(q("aux=1.db"))));
    QStringList names;
    db->GetDatabaseNames(names);
    EXPECT_EQ(names, QStringList({q("main"), q("a=b")}));
    // Schema names match in any letter case, but only as a whole: "a" alone is not known.
    EXPECT_TRUE(db->IsKnownSchema(q("A=B")));
    EXPECT_FALSE(db->IsKnownSchema(q("a")));
    const QString schema = db->SchemaVersion();
    const int before = changes;
    db->Execute(q("create table \"a=b\".t(x)"));
    EXPECT_NE(db->SchemaVersion(), schema) << "the attached schema's version is part of the check";
    EXPECT_EQ(changes, before + 1);
}

// ---- pragmas ---------------------------------------------------------------------------------

TEST_F(ConnectionTest, PragmaValues)
{
    openNew();
    EXPECT_EQ(db->PragmaCount(), 42);
    EXPECT_EQ(db->PragmaByName(q("nothere")), nullptr);
    auto get = [&](const char *name) { return db->PragmaByName(q(name))->GetValue(); };
    EXPECT_EQ(get("auto_vacuum"), q("none"));
    EXPECT_EQ(get("journal_mode"), q("delete"));
    EXPECT_EQ(get("page_size"), q("4096"));
    // The options speak in words where SQLite answers with numbers: the same setting reads as "1"
    // when the first test asks SQLite directly.
    EXPECT_EQ(get("foreign_keys"), q("on"));
    EXPECT_EQ(get("case_sensitive_like"), q("off"));
    EXPECT_EQ(get("synchronous"), q("full"));
    EXPECT_TRUE(get("collation_list").contains(q("NOCASE")));

    // The first argument is the schema, and an empty one leaves it out. With "aux" the value is
    // written to and read from the attached file alone, as the cache size below shows.
    db->PragmaByName(q("user_version"))->SetValue(QString(), q("5"));
    EXPECT_EQ(get("user_version"), q("5"));
    db->PragmaByName(q("synchronous"))->SetValue(QString(), q("NORMAL"));
    EXPECT_EQ(get("synchronous"), q("normal"));
    db->Execute(QStringLiteral("attach '%1' as aux").arg(dir.file(q("aux.db"))));
    db->PragmaByName(q("cache_size"))->SetValue(q("aux"), q("-3000"));
    EXPECT_EQ(db->PragmaByName(q("cache_size"))->GetValue(q("aux")), q("-3000"));
    EXPECT_EQ(db->IntegrityCheck(), q("ok\n"));
}

TEST_F(ConnectionTest, PragmaValueCannotRunASecondStatement)
{
    openNew();
    db->Execute(q("create table victim(a); insert into victim values(1)"));
    const struct
    {
        const char *pragma;
        const char *value;
    } attempts[] = {
        {"user_version", "5\"; drop table victim; --"},
        {"user_version", "5; drop table victim"},
        {"journal_mode", "wal\"; drop table victim; --"},
        {"foreign_keys", "on; drop table victim"},
        {"encoding", "UTF-8\"; drop table victim; --"},
    };
    for (const auto &a : attempts) {
        EXPECT_THROW(db->PragmaByName(q(a.pragma))->SetValue(QString(), q(a.value)), ESQLiteException) << a.value;
        EXPECT_TRUE(db->TableExists(q("victim"))) << a.value;
    }
    // A free-text pragma keeps its value inside the quotes.
    EXPECT_EQ(db->PragmaByName(q("user_version"))->GetValue(), q("0"));
    EXPECT_EQ(value("select count(*) from victim"), q("1"));
}

TEST_F(ConnectionTest, PragmaValuesAreWrittenByTheirKind)
{
    openNew();
    const struct
    {
        const char *pragma;
        const char *value;
        const char *written; // nullptr: refused
    } cases[] = {
        {"user_version", " -42 ", "-42"},
        {"user_version", "+7", "7"},
        {"user_version", "1e3", nullptr},
        {"user_version", "", nullptr},
        {"page_size", "8192", "8192"},
        {"journal_mode", "WAL", "\"wal\""},
        {"journal_mode", "1", nullptr},
        {"foreign_keys", "ON", "\"on\""},
        {"foreign_keys", "1", nullptr},
        {"foreign_keys", "true", nullptr},
        {"encoding", "utf-16LE", "\"UTF-16le\""},
        {"collation_list", "x", nullptr},
    };
    for (const auto &c : cases) {
        const TSQLitePragmaOption *option = db->PragmaByName(q(c.pragma));
        // The branches stand without braces although each macro holds an if of its own; gtest's
        // macros are built to be used like this, so the else belongs to this condition.
        if (c.written)
            EXPECT_EQ(option->SQLValue(q(c.value)), q(c.written)) << c.pragma << " " << c.value;
        else
            EXPECT_THROW(option->SQLValue(q(c.value)), ESQLiteException) << c.pragma << " " << c.value;
    }
}

} // namespace

namespace {

TEST_F(ConnectionTest, ColumnsAndTypeMappings)
{
    openNew();
    db->Execute(q("create table f(a INT(11) not null default 3, b NUMERIC(10.5), c varchar(20), "
                  "d NUMERIC(10,2), e text(9000), g my_blob_kind, h)"));
    std::vector<TFieldRecord> fields;
    db->GetFields(q("f"), fields);
    // Fatal on purpose: the loop below uses the same index for the expected rows, of which there
    // are seven.
    ASSERT_EQ(fields.size(), 7u);
    // The type is found from the declared word, even inside a longer one such as my_blob_kind, and
    // a column with no type reads as text. A size of 0 means none and a scale of -1 means none was
    // given: INT(11) gives 11 and -1. In NUMERIC(10.5) the size part cannot be read, so the type
    // is kept and the size dropped, and text(9000) becomes a memo without a size.
    const struct
    {
        const char *sqlType;
        TFieldType type;
        int size, scale;
    } expected[] = {
        {"INT", ftLargeint, 11, -1}, {"NUMERIC", ftFloat, 0, -1},    {"varchar", ftWideString, 20, -1},
        {"NUMERIC", ftFloat, 10, 2}, {"text", ftWideMemo, 0, -1}, {"my_blob_kind", ftBlob, 0, -1},
        {"", ftWideString, 0, -1},
    };
    for (size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].SQLType, q(expected[i].sqlType)) << i;
        EXPECT_EQ(fields[i].DataType, expected[i].type) << i;
        EXPECT_EQ(fields[i].Size, expected[i].size) << i;
        EXPECT_EQ(fields[i].Scale, expected[i].scale) << i;
    }
    EXPECT_TRUE(fields[0].Required);
    EXPECT_EQ(fields[0].DefaultValue, q("3"));
    // Declared types whose size part does not read still give a type, without a size; words
    // after the size belong to the type's name and leave the size readable.
    const struct
    {
        const char *declared;
        TFieldType type;
        int size, scale;
    } odd[] = {
        {"INT(11) UNSIGNED", ftLargeint, 11, -1}, {"NUMERIC(10.5)", ftFloat, 0, -1}, {"CHAR(x)", ftWideString, 0, -1},
        {"DECIMAL(10, 2)", ftFloat, 10, 2},      {"varchar(9001)", ftWideMemo, 0, -1},
    };
    for (const auto &o : odd) {
        TFieldType type = ftUnknown;
        // Starts from values no case expects, so an output the function forgot to set would be
        // noticed.
        int size = 99, scale = 99;
        db->SQLStrToDataType(q(o.declared), type, size, scale);
        EXPECT_EQ(type, o.type) << o.declared;
        EXPECT_EQ(size, o.size) << o.declared;
        EXPECT_EQ(scale, o.scale) << o.declared;
    }
    EXPECT_EQ(db->DataTypeToSQLStr(ftInteger), q("INTEGER"));
    EXPECT_EQ(db->DataTypeToSQLStr(ftWideString, 20, 0), q("CHAR(20)"));
    EXPECT_EQ(db->DataTypeToSQLStr(ftFloat, 10, 2), q("FLOAT(10,2)"));
    EXPECT_TRUE(db->SupportsDataType(ftWideMemo));
    EXPECT_FALSE(db->SupportsDataType(ftCursor));
}

// GetFields leaves out generated columns, to which SQLite accepts no values, and GetSchemaFields
// lists them with a mark. Callers that show a table's structure need the second, those that write
// rows the first.
TEST_F(ConnectionTest, SchemaColumnsKeepGeneratedColumnsAndSkipHiddenOnes)
{
    openNew();
    db->Execute(q("create table g(a int, b int generated always as (a * 2) stored, c as (a + 1), d text);"
                  "create virtual table docs using fts5(title, body)"));
    // Adds a star to the name of a generated column, so that name, order and mark are compared in
    // one list.
    auto names = [](const std::vector<TFieldRecord> &records) {
        QStringList result;
        for (const TFieldRecord &r : records)
            result << r.FieldName + (r.Generated ? q("*") : QString());
        return result;
    };
    std::vector<TFieldRecord> records;
    db->GetFields(q("g"), records);
    EXPECT_EQ(names(records), (QStringList{q("a"), q("d")}));
    db->GetSchemaFields(q("g"), records);
    EXPECT_EQ(names(records), (QStringList{q("a"), q("b*"), q("c*"), q("d")}));
    // fts5 keeps hidden columns named after the table and "rank".
    db->GetSchemaFields(q("main.docs"), records);
    EXPECT_EQ(names(records), (QStringList{q("title"), q("body")}));
}

} // namespace

namespace {

TEST_F(ConnectionTest, RecordSets)
{
    openNew();
    IRecordSetPtr rs = db->GetRecordSet(q("select 1 as a, null as A, 'x' as b where 0"));
    // The names are there although no row is, since they come from the compiled statement. Names
    // that differ only in letter case are kept apart.
    EXPECT_EQ(rs->GetNames(), QStringList({q("a"), q("A"), q("b")}));
    EXPECT_EQ(rs->GetRecordCount(), 0);
    rs = db->GetRecordSet(q("select 1 as a, null as A, 'x' as b union all select 2, 'n', ''; select 9"));
    // The text has a second select, yet the set holds the two rows of the first alone.
    ASSERT_EQ(rs->GetRecordCount(), 2);
    // NULL is given as an empty string, so in this set it looks the same as the '' in the second
    // row.
    EXPECT_EQ(rs->GetValue(0, 1), QString());
    EXPECT_EQ(rs->GetValueByName(1, q("A")), q("2")); // the first of equal names
    EXPECT_EQ(rs->GetValue(1, 1), q("n"));
    // Names fold as SQLite folds them, ASCII letters only: "É" is not "é".
    rs = db->GetRecordSet(q("select 1 as \"\u00e9\", 2 as \"\u00c9\""));
    EXPECT_EQ(rs->GetValueByName(0, q("\u00c9")), q("2"));
    EXPECT_EQ(db->GetRecordSet(q("  "))->GetNames().size(), 0);
    EXPECT_THROW(db->GetRecordSet(q("select * from nothere")), ESQLiteException);
    EXPECT_EQ(db->OpenHandleCount(), 0);
}

} // namespace

// ---- record loading and parameters from fields --------------------------------------------

namespace {

// A memory dataset over the connection's records that knows the values SQLite holds, as the
// datasets reading through the connection do.
class SQLiteRecordSet : public TDLMemDataSet, public ISQLiteActualValues
{
public:
    explicit SQLiteRecordSet(TRecDataClass recordClass) : FRecordClass(recordClass)
    {
        // Must happen before any definition is added, so that the definitions are made as the
        // SQLite kind, which also carries a scale; a test below casts one and relies on it.
        SetFieldDefsClass(std::make_unique<TSQLiteFieldDefs>());
    }
    TRecDataClass GetRecordClass() override { return FRecordClass; }
    Value GetActualValue(const TField *field) override
    {
        // The cast is unchecked and right only when the record class given to the constructor
        // makes TDLSQLiteRecData records; the tests pass the connection's own RecDataClass for
        // that reason.
        return static_cast<TDLSQLiteRecData *>(GetActiveRecData())->GetActualValue(field);
    }
    Value GetActualOldValue(const TField *field) override
    {
        // Reads the stored record at the current position, not the active one. During an edit the
        // new values are in the active record, so this is where the loaded ones can still be
        // found; it needs a current row.
        return static_cast<TDLSQLiteRecData *>(RecordStore()->GetItems(CurRec()))->GetActualValue(field);
    }

private:
    TRecDataClass FRecordClass;
};

// What a record knows of one field: whether there is a value, whether all of it was loaded, and
// how many bytes are held. A value left in the database shows as true, false, 0.
struct LoadedValue
{
    bool hasData;
    bool fullData;
    int size;
};

LoadedValue loaded(TDLRecData *rec, const TField *field)
{
    return {rec->GetHasData(field), rec->GetFullData(field), int(rec->GetRawData(field).size())};
}

} // namespace

TEST_F(ConnectionTest, BlobRuleDecidesWhatARowLoads)
{
    openNew();
    db->Execute(q("create table t(b blob, s text, g blob)"));
    // Pairs of sizes on either side of 256 and of 100000, so that a limit moved by one byte shows.
    const int sizes[] = {0, 255, 256, 100000, 100001};
    for (int size : sizes) {
        const QByteArray bytes(size, 'x');
        // The same bytes go into all three columns, so the text field and the GUID field hold
        // blobs too. The storage class checked below is the stored one, whatever type the field
        // has.
        db->Execute(q("insert into t values(?, ?, ?)"), {Value(bytes), Value(bytes), Value(bytes)});
    }
    SQLiteRecordSet ds(db->RecDataClass());
    ds.FieldDefs().Add(q("b"), ftBlob);
    ds.FieldDefs().Add(q("s"), ftWideMemo);
    ds.FieldDefs().Add(q("g"), ftGuid);
    ds.Open();
    TField *b = ds.FieldByName(q("b"));
    TField *s = ds.FieldByName(q("s"));
    TField *g = ds.FieldByName(q("g"));
    // Twice: as a page is fetched, then with everything.
    for (bool full : {false, true}) {
        // The order by length makes the records follow the sizes, smallest first. The loop further
        // down depends on it, since it finds the expected row by position. The statement is a bare
        // handle, so the test has to finalize it itself.
        sqlite3_stmt *stmt = db->PrepareChecked(q("select b, s, g from t order by length(b)"));
        while (SQLite3Driver()->sqlite3_step(stmt) == SQLITE_ROW)
            TSQLiteRecordLoader(db.get()).LoadRowIntoRecord(&ds, stmt, full);
        SQLite3Driver()->sqlite3_finalize(stmt);
    }
    // Five rows loaded twice: records 0 to 4 come from the first pass, 5 to 9 from the one with
    // full data.
    ASSERT_EQ(ds.RecordStore()->Count(), 10);
    const struct
    {
        int size;
        bool blobLoaded; // in a BLOB field
        bool textLoaded; // in a text field
    } expected[] = {{0, true, true}, {255, true, true}, {256, true, true}, {100000, true, true}, {100001, false, false}};
    // Record 4 is the 100001 bytes of the first pass: there is a value but it was left in the
    // database, so its size here is 0. Record 9 is the same row with full data and holds
    // everything. The GUID field is loaded in both passes, whatever its size.
    for (int i = 0; i < 10; ++i) {
        const auto &e = expected[i % 5];
        const bool full = i >= 5;
        TDLRecData *rec = ds.RecordStore()->GetItems(i);
        for (const auto &[field, isLoaded] : {std::pair{b, e.blobLoaded || full}, std::pair{s, e.textLoaded || full},
                                              std::pair{g, true}}) {
            const LoadedValue v = loaded(rec, field);
            SCOPED_TRACE(testing::Message() << e.size << " bytes, field " << field->FieldName().toStdString()
                                            << (full ? ", full data" : ""));
            EXPECT_TRUE(v.hasData);
            EXPECT_EQ(v.fullData, isLoaded);
            EXPECT_EQ(v.size, isLoaded ? e.size : 0);
            EXPECT_EQ(static_cast<TDLSQLiteRecData *>(rec)->GetStorageClass(field), int(scBlob));
        }
    }
    // An empty blob is a zero-length value, not NULL.
    bool hasData = false;
    const Value empty = ds.ReadRecordValue(ds.RecordStore()->GetItems(0), b, hasData);
    EXPECT_TRUE(hasData);
    EXPECT_EQ(empty.type(), Value::Type::Bytes);
    EXPECT_TRUE(empty.toBytes().isEmpty());
}

TEST_F(ConnectionTest, LoadedRowsKeepStorageClassesAndMatchFieldsByDefinition)
{
    openNew();
    SQLiteRecordSet ds(db->RecDataClass());
    // The columns are matched by the definitions' order; a definition without a field is skipped.
    ds.FieldDefs().Add(q("n"), ftWideString, 20);
    ds.FieldDefs().Add(q("f"), ftFloat);
    ds.FieldDefs().Add(q("t"), ftWideString, 20);
    ds.FieldDefs().Add(q("z"), ftLargeint);
    ds.FieldDefs().Add(q("nothere"), ftLargeint);
    ds.Open();
    // char(233) adds a letter outside ASCII, so the text also shows that the bytes are read in the
    // right encoding.
    sqlite3_stmt *stmt = db->PrepareChecked(q("select 42, 2.5, 'abc' || char(233), null, 'skipped'"));
    ASSERT_EQ(SQLite3Driver()->sqlite3_step(stmt), SQLITE_ROW);
    TSQLiteRecordLoader(db.get()).LoadRowIntoRecord(&ds, stmt, false);
    SQLite3Driver()->sqlite3_finalize(stmt);
    auto *rec = static_cast<TDLSQLiteRecData *>(ds.RecordStore()->GetItems(0));
    // The record remembers what SQLite stored apart from what the field makes of it. The 42 sits
    // in a text field and keeps its integer class and its value as a number. For the null there is
    // no data, and still it counts as fully loaded, so nobody goes back to fetch it.
    const struct
    {
        const char *field;
        int storageClass;
        Value actual;
    } cases[] = {
        {"n", scInteger, Value(qint64(42))},
        {"f", scFloat, Value(2.5)},
        {"t", scText, Value(q("abc\u00e9"))},
        {"z", scNull, Value::null()},
    };
    for (const auto &c : cases) {
        const TField *field = ds.FieldByName(q(c.field));
        EXPECT_EQ(rec->GetStorageClass(field), c.storageClass) << c.field;
        EXPECT_EQ(rec->GetActualValue(field), c.actual) << c.field;
        EXPECT_EQ(rec->GetHasData(field), !c.actual.isNull()) << c.field;
        EXPECT_TRUE(rec->GetFullData(field)) << c.field;
    }
    // The number in the text field reads as its text; the record carries the file's encoding.
    bool hasData = false;
    EXPECT_EQ(ds.ReadRecordValue(rec, ds.FieldByName(q("n")), hasData), Value(q("42")));
    ASSERT_TRUE(rec->Encoding());
    EXPECT_EQ(rec->Encoding()->GetBytes(q("\u00e9")), QByteArray("\xc3\xa9"));
    EXPECT_TRUE(ds.FieldDefs().Count() == 5 && dynamic_cast<TSQLiteFieldDef *>(ds.FieldDefs()[0]));
    EXPECT_EQ(static_cast<TSQLiteFieldDef *>(ds.FieldDefs()[0])->Scale, -1);
}

TEST_F(ConnectionTest, EncodingIsReadAgainAfterAStatementAboutIt)
{
    openNew();
    // This first reading would be kept if nothing made the connection ask again; the statement
    // after it must do so, in whatever letter case it is written.
    EXPECT_EQ(db->Encoding(), TEncoding::UTF8());
    db->Execute(q("PRAGMA Encoding = 'UTF-16le'")); // still possible: the file holds nothing yet
    EXPECT_EQ(db->Encoding(), TEncoding::Unicode());
    db->Execute(q("create table t(a)"));
    // Another file may have another encoding: each open reads it anew.
    db->Close();
    db->SetFileName(dir.file(q("be.db")));
    db->CreateDatabase(0, 4096, q("UTF-16be"), QByteArray());
    EXPECT_EQ(db->Encoding(), TEncoding::BigEndianUnicode());
    // The option set is never empty.
    db->SetStringOptions(0);
    // Setting 0 gives soUseMemo, so code that reads the options can count on at least one being
    // set.
    EXPECT_EQ(db->StringOptions(), TStringOptions(soUseMemo));
    db->SetStringOptions(soUseDefaultSize);
    EXPECT_EQ(db->StringOptions(), TStringOptions(soUseDefaultSize));
}

// Checks both directions of writing back an edited row: values taken from a SQLite dataset keep
// the form SQLite has them in, and values from another dataset take the form the storage settings
// ask for.
TEST_F(ConnectionTest, ParametersFromFields)
{
    openNew();
    db->Execute(q("create table k(id, v)"));
    // A key stored as text in a column whose field reads it as a number.
    db->Execute(q("insert into k values('12', 'old')"));
    SQLiteRecordSet sqlds(db->RecDataClass());
    sqlds.FieldDefs().Add(q("id"), ftLargeint);
    sqlds.FieldDefs().Add(q("v"), ftWideString, 20);
    sqlds.Open();
    sqlite3_stmt *stmt = db->PrepareChecked(q("select id, v from k"));
    ASSERT_EQ(SQLite3Driver()->sqlite3_step(stmt), SQLITE_ROW);
    TSQLiteRecordLoader(db.get()).LoadRowIntoRecord(&sqlds, stmt, false);
    SQLite3Driver()->sqlite3_finalize(stmt);
    sqlds.First();
    EXPECT_EQ(sqlds.FieldByName(q("id"))->AsLargeInt(), 12);
    sqlds.Edit();
    sqlds.FieldByName(q("v"))->SetAsString(q("new"));
    // The order of the calls is the order of the list: the new v first, then the old id and the
    // old v. The copy further down goes by these positions.
    TParams params;
    TSQLiteWriteBack::AddFieldParams(&sqlds, q("v"), params);
    TSQLiteWriteBack::AddOldFieldParams(&sqlds, q("id;v"), params);
    ASSERT_EQ(params.Count(), 3);
    // The key goes out as the text SQLite holds, so the row is found.
    EXPECT_EQ(params[1]->DataType, ftWideString);
    // The column has no declared type, so SQLite converts nothing when it compares, and '12' is
    // not equal to 12. Sent as the field's number, the key would find no row and the update would
    // change nothing without an error.
    EXPECT_EQ(params[1]->GetValue(), Value(q("12")));
    EXPECT_EQ(params[2]->GetValue(), Value(q("old")));
    // The parameters are copied into ones named as this statement names them, matched by position;
    // one changed row proves that the old values fit.
    db->Execute(q("update k set v = :v where id = :id and v = :old"), [&] {
        TParams named;
        for (const char *n : {":v", ":id", ":old"})
            named.CreateParam(ftUnknown, q(n));
        for (int i = 0; i < 3; ++i) {
            named[i]->DataType = params[i]->DataType;
            named[i]->SetValue(params[i]->GetValue());
        }
        return named;
    }());
    EXPECT_EQ(db->GetChanges(), 1);
    EXPECT_EQ(value("select v from k"), q("new"));
    sqlds.Cancel();

    // Other datasets: dates and GUIDs take the form the storage settings choose.
    TDLMemDataSet plain;
    plain.FieldDefs().Add(q("d"), ftDateTime);
    plain.FieldDefs().Add(q("day"), ftDate);
    plain.FieldDefs().Add(q("g"), ftGuid);
    plain.Open();
    plain.Append();
    const double moment = TryEncodeDateTime({2024, 2, 29, 13, 45, 30, 250}).value();
    plain.FieldByName(q("d"))->SetAsDateTime(moment);
    // A date field holds whole days, so the time of day is cut off. The expected forms then show a
    // date with no time part for it.
    plain.FieldByName(q("day"))->SetAsDateTime(std::floor(moment));
    const QUuid guid = QUuid::fromString(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
    plain.FieldByName(q("g"))->SetAsString(guid.toString());
    plain.Post();
    struct Form
    {
        TTimeType time;
        TNumTimeType kind;
        TGuidType guid;
        TFieldType dateType;
        Value date, day, guidValue;
        TFieldType guidType;
    };
    // The moment 2024-02-29 13:45:30 in seconds. Midnight of that day is 1709164800, and 13:45:30
    // adds 49530. The form in seconds drops the quarter of a second, the one in milliseconds keeps
    // it as 250.
    const qint64 unix = 1709214330;
    const Form forms[] = {
        {ttText, ntJulianDay, gtBlob, ftString, Value(q("2024-02-29 13:45:30.250")), Value(q("2024-02-29")),
         Value(GUIDToBytes(guid)), ftBlob},
        {ttTextISO8601, ntJulianDay, gtText, ftString, Value(q("2024-02-29T13:45:30.250")), Value(q("2024-02-29")),
         Value(q("6F9619FF-8B86-D011-B42D-00C04FC964FF")), ftString},
        {ttNumeric, ntUnixTimeSec, gtTextWithBraces, ftLargeint, Value(unix), Value(qint64(1709164800)),
         Value(q("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")), ftString},
        {ttNumeric, ntUnixTimeMilliSec, gtBlob, ftLargeint, Value(unix * 1000 + 250), Value(qint64(1709164800000)),
         Value(GUIDToBytes(guid)), ftBlob},
        {ttNumeric, ntJulianDay, gtBlob, ftFloat, Value(moment + 2415018.5), Value(std::floor(moment) + 2415018.5),
         Value(GUIDToBytes(guid)), ftBlob},
    };
    for (const Form &f : forms) {
        // These settings belong to the whole program. They are put back after the loop, and the
        // checks in between do not leave the test early, so the tests that follow find the usual
        // ones.
        StorageSettings().DefaultTimeType = f.time;
        StorageSettings().DefaultNumTimeType = f.kind;
        StorageSettings().DefaultGuidType = f.guid;
        TParams p;
        TSQLiteWriteBack::AddFieldParams(&plain, q("d;day;g"), p);
        SCOPED_TRACE(testing::Message() << int(f.time) << '/' << int(f.kind) << '/' << int(f.guid));
        EXPECT_EQ(p[0]->DataType, f.dateType);
        EXPECT_EQ(p[0]->GetValue(), f.date);
        EXPECT_EQ(p[1]->GetValue(), f.day);
        EXPECT_EQ(p[2]->DataType, f.guidType);
        EXPECT_EQ(p[2]->GetValue(), f.guidValue);
    }
    InitializeStorageSettings();
    // A null stays null whatever the settings say.
    plain.Edit();
    plain.FieldByName(q("g"))->Clear();
    TParam nullGuid;
    // Must copy the null and not turn it into an empty GUID in the chosen form, which would be
    // stored as a value.
    TSQLiteWriteBack::AssignParamFromField(plain.FieldByName(q("g")), &nullGuid);
    EXPECT_TRUE(nullGuid.IsNull());
    plain.Cancel();
}

TEST_F(ConnectionTest, IndexDefinitionsTriggersAndSelectTexts)
{
    openNew();
    db->Execute(q(R"(
        create table ipk(id integer primary key, t text);
        create table tpk(name text primary key, n);
        create table ck(c integer, d text, primary key (d, c));
        create unique index ck_x on ck(c, d);
        create table wr(k text primary key, v) without rowid;
        create view v as select 1;
    )"));
    // Expected definitions by position. The key of ipk has no index in SQLite, so its name is
    // empty; that of ck lists d before c as declared, while ck_x has c before d. A primary key
    // counts as unique too.
    const struct
    {
        const char *table;
        std::vector<std::tuple<const char *, const char *, unsigned>> defs; // name, fields, options
    } tables[] = {
        {"ipk", {{"", "id", ixPrimary | ixUnique}}},
        {"tpk", {{"sqlite_autoindex_tpk_1", "name", ixPrimary | ixUnique}}},
        // A composite key keeps every column in key order and is not the rowid.
        {"ck", {{"ck_x", "c;d", ixUnique}, {"sqlite_autoindex_ck_1", "d;c", ixPrimary | ixUnique}}},
    };
    for (const auto &t : tables) {
        TIndexDefs defs;
        db->UpdateIndexDefs(q(t.table), defs);
        ASSERT_EQ(defs.Count(), int(t.defs.size())) << t.table;
        for (int i = 0; i < defs.Count(); ++i) {
            const auto &[name, fields, options] = t.defs[size_t(i)];
            EXPECT_EQ(defs.Items(i)->Name, q(name)) << t.table;
            EXPECT_EQ(defs.Items(i)->Fields, q(fields)) << t.table;
            EXPECT_EQ(defs.Items(i)->Options, options) << t.table;
        }
    }
    QStringList fields;
    // An empty index name asks for the primary key, whose own index name the caller need not know.
    db->GetIndexFields(q("ck"), QString(), fields);
    EXPECT_EQ(fields, QStringList({q("d"), q("c")}));
    fields.clear();
    db->GetIndexFields(q("ck"), q("ck_x"), fields);
    EXPECT_EQ(fields, QStringList({q("c"), q("d")}));
    QStringList made;
    // This form lists the indexes made by CREATE INDEX and leaves out SQLite's automatic one; the
    // table may be named in any letter case.
    db->GetIndexes(q("CK"), made);
    EXPECT_EQ(made, QStringList({q("ck_x")}));

    std::vector<TFieldRecord> recs(3);
    recs[0].FieldName = q("a");
    recs[1].FieldName = q("B");
    recs[2].FieldName = q("c");
    // Names match in any letter case, and the last argument limits the search. The "c" at index 2
    // lies beyond a limit of 1, so the second call gives -1 although the vector holds it.
    EXPECT_EQ(TDLSQLiteDatabase::IndexOfFieldRecord(q("b"), recs, 2), 1);
    EXPECT_EQ(TDLSQLiteDatabase::IndexOfFieldRecord(q("c"), recs, 1), -1);

    // Temporary triggers are found by the schema their ON clause names.
    db->Execute(QStringLiteral("attach '%1' as aux").arg(dir.file(q("aux.db"))));
    db->Execute(q(R"(
        create table aux.ck(x);
        create view aux.av as select 2;
        create temp trigger on_main after insert on main.ck begin select 1; end;
        create temp trigger on_aux after insert on aux.ck begin select 2; end;
        create trigger in_main after delete on ck begin select 3; end;
    )"));
    QStringList triggers;
    db->GetTemporaryTriggerNames(q("ck"), triggers);
    // A name without a schema means main here: on_aux belongs to the table of the same name in the
    // attached file and must not be listed. Asked for "temp.ck", the call gives both.
    EXPECT_EQ(triggers, QStringList({q("on_main")}));
    triggers.clear();
    db->GetTemporaryTriggerNames(q("aux.ck"), triggers);
    EXPECT_EQ(triggers, QStringList({q("on_aux")}));
    triggers.clear();
    db->GetTemporaryTriggerNames(q("temp.ck"), triggers);
    EXPECT_EQ(triggers.size(), 2);
    EXPECT_TRUE(db->GetTriggerDDL(QString(), q("on_aux"), true).contains(q("aux.ck")));
    // The last argument says whether a temporary trigger is meant. With false on_aux is not found,
    // and the answer is an empty text instead of an error.
    EXPECT_TRUE(db->GetTriggerDDL(QString(), q("on_aux"), false).isEmpty());
    EXPECT_TRUE(db->GetTriggerDDL(q("ck"), q("in_main"), false).contains(q("select 3")));
    EXPECT_TRUE(db->IsTempTrigger(q("on_main")));
    EXPECT_FALSE(db->IsTempTrigger(q("in_main")));

    QStringList views;
    db->GetViewNames(views);
    EXPECT_EQ(views, QStringList({q("v"), q("aux.av")}));

    // Select texts: the rowid first where there is one, named columns quoted.
    QStringList columns;
    db->GetFieldNamesFromSQL(db->GetSelectSQL(q("ipk")), columns);
    EXPECT_EQ(columns, QStringList({q("rowid"), q("id"), q("t")}));
    const QStringList wanted = {q("v")};
    db->GetFieldNamesFromSQL(db->GetSelectSQL(q("wr"), &wanted), columns);
    // This table is WITHOUT ROWID, so there is no row number to put in front, and selecting one
    // would be an error.
    EXPECT_EQ(columns, QStringList({q("v")}));
    db->GetFieldNamesFromSQL(db->GetSelectSQL(q("aux.ck")), columns);
    EXPECT_EQ(columns, QStringList({q("rowid"), q("x")}));

    QStringList functions;
    db->GetFunctionNames(functions);
    // SQLite lists a function once for each number of arguments it takes, and substr takes two or
    // three; the names given to the user must hold it once.
    EXPECT_EQ(functions.count(q("substr")), 1);
    QStringList collations;
    db->GetCollationNames(collations);
    EXPECT_TRUE(collations.contains(q("NOCASE")));
}

TEST_F(ConnectionTest, GenericCollationsOnlyWhenAsked)
{
    // The reopen shows that neither way of opening installs the collations unasked: the query must
    // fail with the setting off.
    openNew();
    db->Close();
    db->Open();
    const char *numeric = "select group_concat(x, ' ') from "
                          "(select column1 as x from (values ('10'), ('9'), ('2.5'), ('b'), ('A')) order by x collate numericstring)";
    EXPECT_THROW(value(numeric), ESQLiteException);
    // The setting is read when a database is opened, so it has no effect on the connection as it
    // stands; hence the Close and Open.
    db->AutoInstallGenericCollations = true;
    db->Close();
    db->Open();
    // Numbers by value, texts after them without regard to letter case.
    EXPECT_EQ(value(numeric), q("2.5 9 10 A b"));
    // IUnicode tells letter cases apart in this comparison, while a collation name unknown to the
    // program falls back to one that does not. A database made elsewhere with its own collations
    // can thus be read.
    EXPECT_EQ(value("select 'a' = 'A' collate IUnicode"), q("0"));
    EXPECT_EQ(value("select 'a' = 'A' collate SomeOtherProgramsOrder"), q("1"));
    // A database made here has them at once, as an opened one does.
    db->Close();
    openNew("made.db");
    EXPECT_EQ(value(numeric), q("2.5 9 10 A b"));
}
