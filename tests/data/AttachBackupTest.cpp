#include "LockingShell.h"
#include "TestSupport.h"
#include "TestPaths.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.System.FileTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace vmx;

namespace {

const QString kCipherLibrary = testing_support::paths::cipherLibrary();
// Raw keys spare the slow key derivation of the key-capable library.
const QByteArray kRawKey = "x'" + QByteArray(64, 'a') + "'";

QString q(const char *s)
{
    return QString::fromUtf8(s);
}

class NoRepeat : public IRepeatScheduler
{
public:
    void Every(int, std::function<bool()>) override {}
};

std::unique_ptr<TDLSQLiteDatabase> connection(TSQLite3Driver *driver = nullptr)
{
    return std::make_unique<TDLSQLiteDatabase>(driver, std::make_unique<NoRepeat>());
}

// Creates FileName holding table t with Rows rows of about 500 bytes each.
void makeDatabase(TSQLite3Driver *driver, const QString &FileName, int Rows, const QByteArray &Key = QByteArray())
{
    auto db = connection(driver);
    db->SetFileName(FileName);
    db->CreateDatabase(0, 4096, q("UTF-8"), Key);
    db->Execute(q("create table t(id integer primary key, v text, b blob)"));
    db->Execute(q("with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
                  "insert into t(id, v, b) select i, printf('row %d', i), randomblob(500) from n"),
                {Value(qint64(Rows))});
}

class AttachBackupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SQLite3Driver()->sqlite3drv_load_library(q("libsqlite3.so.0")));
        db = connection();
        db->SetAliasName(q("Main"));
        db->SetFileName(dir.file(q("main.db")));
        db->CreateDatabase(0, 4096, q("UTF-8"), QByteArray());
        db->BeforeExecute = [this](TDLSQLiteDatabase *, const QString &SQL) { executed << SQL; };
    }

    testing_support::TempDir dir;
    std::unique_ptr<TDLSQLiteDatabase> db;
    QStringList executed;
};

TEST_F(AttachBackupTest, AttachAndDetachQuoteTheirNamesAndKeepTheSchemaListAndKeys)
{
    const QString other = dir.file(q("it's here.db"));
    makeDatabase(SQLite3Driver(), other, 3);

    db->Attach(other, q("other db"), QByteArray());
    ASSERT_EQ(executed.size(), 1);
    EXPECT_EQ(executed.last(), QStringLiteral("attach '%1' as [other db]").arg(dir.file(q("it''s here.db"))));
    EXPECT_TRUE(db->IsKnownSchema(q("other db")));
    EXPECT_EQ(db->GetStringValue(q("select count(*) from [other db].t")), q("3"));
    EXPECT_TRUE(db->EncryptionKeys(q("other db")).isEmpty());

    db->Detach(q("other db"));
    EXPECT_EQ(executed.last(), q("detach [other db]"));
    EXPECT_FALSE(db->IsKnownSchema(q("other db")));

    // A key goes in as a blob literal of its bytes: the stored key reads back byte for byte,
    // while no text the program shows carries it.
    const QByteArray key("\x01\xAB\xFF", 3);
    db->Attach(other, q("k"), key);
    EXPECT_EQ(db->EncryptionKeys(q("k")), key);
    EXPECT_TRUE(db->IsKnownSchema(q("k")));
    EXPECT_FALSE(executed.last().contains(q("01ABFF"), Qt::CaseInsensitive)) << executed.last().toStdString();
    EXPECT_TRUE(executed.last().startsWith(QStringLiteral("attach '%1' as [k] key ").arg(dir.file(q("it''s here.db")))));
    db->Detach(q("k"));
    EXPECT_FALSE(db->IsKnownSchema(q("k")));
}

TEST_F(AttachBackupTest, PlainAttachThatFailsReportsTheRetryWithTheEmptyKey)
{
    const QString missing = dir.file(q("no such folder/x.db"));
    try {
        db->Attach(missing, q("x"), QByteArray());
        FAIL() << "attached a file in a missing folder";
    } catch (const ESQLiteException &e) {
        EXPECT_EQ(e.ErrorCode(), SQLITE_CANTOPEN);
        EXPECT_TRUE(e.GetParam(q("SQL")).startsWith(QStringLiteral("attach '%1' as [x] key ").arg(missing)))
            << e.GetParam(q("SQL")).toStdString();
    }
    ASSERT_EQ(executed.size(), 2);
    EXPECT_FALSE(executed[0].contains(q(" key ")));
    EXPECT_FALSE(db->IsKnownSchema(q("x")));
}

TEST(AttachCipher, KeyedFileAndPlainFileBesideAnEncryptedMainDatabase)
{
    ASSERT_TRUE(QFileInfo::exists(kCipherLibrary)) << "run scripts/setup.sh";
    TSQLite3Driver driver;
    ASSERT_TRUE(driver.sqlite3drv_load_library(kCipherLibrary));
    testing_support::TempDir dir;
    const QByteArray otherKey = "x'" + QByteArray(64, 'c') + "'";
    makeDatabase(&driver, dir.file(q("secret.db")), 4, otherKey);
    makeDatabase(&driver, dir.file(q("plain.db")), 2);

    auto db = connection(&driver);
    db->SetFileName(dir.file(q("main.db")));
    db->CreateDatabase(0, 4096, q("UTF-8"), kRawKey);
    QStringList texts;
    db->BeforeExecute = [&](TDLSQLiteDatabase *, const QString &SQL) { texts << SQL; };

    db->Attach(dir.file(q("secret.db")), q("s"), otherKey);
    EXPECT_EQ(db->GetStringValue(q("select count(*) from s.t")), q("4"));
    EXPECT_EQ(db->EncryptionKeys(q("s")), otherKey);

    // Without a key the library tries the main database's key on the plain file; only the
    // explicit empty key opens it.
    texts.clear();
    db->Attach(dir.file(q("plain.db")), q("p"), QByteArray());
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[1].endsWith(q(" key '***'"))) << texts[1].toStdString();
    EXPECT_EQ(db->GetStringValue(q("select count(*) from p.t")), q("2"));
    EXPECT_TRUE(db->EncryptionKeys(q("p")).isEmpty());

    // A wrong key fails, and its message does not give the key away.
    try {
        db->Attach(dir.file(q("secret.db")), q("w"), "x'" + QByteArray(64, 'd') + "'");
        FAIL();
    } catch (const ESQLiteException &e) {
        EXPECT_FALSE(e.message().contains(q("dddd")));
        EXPECT_FALSE(e.GetParam(q("SQL")).contains(q("dddd")));
    }

    // The backup API would copy encrypted pages: refused before any file is made.
    const QString copy = dir.file(q("copy.db"));
    try {
        db->Backup(copy, nullptr);
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), q("Cannot backup encrypted database"));
    }
    EXPECT_FALSE(QFileInfo::exists(copy));
}

// ---- backup ----------------------------------------------------------------------------------

// The rows of t, in key order, as one text.
QString content(TDLSQLiteDatabase &db)
{
    return db.GetStringValue(q("select group_concat(id || ':' || v || ':' || hex(b), ',') from (select * from t order by id)"));
}

TEST_F(AttachBackupTest, BackupCopiesEveryPageWithoutWaitingBetweenSteps)
{
    db->Close();
    makeDatabase(SQLite3Driver(), dir.file(q("source.db")), 200);
    db->SetFileName(dir.file(q("source.db")));
    db->Open();
    const int pages = db->GetStringValue(q("pragma page_count")).toInt();
    ASSERT_GT(pages, 20);
    executed.clear();

    std::vector<std::pair<int, int>> calls;
    int waits = 0;
    const QString copy = dir.file(q("copy.db"));
    const int rc = db->Backup(
        copy, [&](int remaining, int count, bool &) { calls.emplace_back(remaining, count); },
        [&](int) { ++waits; });
    EXPECT_EQ(rc, SQLITE_OK);
    EXPECT_EQ(waits, 0);
    ASSERT_EQ(int(calls.size()), (pages + 4) / 5);
    EXPECT_EQ(calls.front(), std::make_pair(pages - 5, pages));
    EXPECT_EQ(calls.back(), std::make_pair(0, pages));
    EXPECT_TRUE(executed.isEmpty()) << "the backup ran statements of the connection";

    auto copied = connection();
    copied->SetFileName(copy);
    copied->Open();
    EXPECT_EQ(copied->IntegrityCheck().trimmed(), q("ok"));
    EXPECT_EQ(content(*copied), content(*db));
    EXPECT_EQ(copied->GetStringValue(q("select count(*) from t")), q("200"));
}

TEST_F(AttachBackupTest, BackupWaitsOnlyWhileAnotherConnectionHoldsTheSource)
{
    db->Close();
    makeDatabase(SQLite3Driver(), dir.file(q("source.db")), 60);
    db->SetFileName(dir.file(q("source.db")));
    db->Open();
    // Busy at once rather than after the connection's own timeout.
    SQLite3Driver()->sqlite3_busy_timeout(db->Handle(), 0);
    auto writer = connection();
    writer->SetFileName(dir.file(q("source.db")));
    writer->Open();
    writer->Execute(q("begin exclusive"));

    std::vector<int> remaining;
    int waits = 0;
    const int rc = db->Backup(
        dir.file(q("copy.db")),
        [&](int left, int, bool &) {
            remaining.push_back(left);
            if (remaining.size() == 2)
                writer->Execute(q("commit"));
        },
        [&](int ms) {
            EXPECT_EQ(ms, 50);
            ++waits;
        });
    EXPECT_EQ(rc, SQLITE_OK);
    // Two busy steps waited; every step after the lock went away copied straight on.
    EXPECT_EQ(waits, 2);
    ASSERT_GT(remaining.size(), 4u);
    EXPECT_EQ(remaining.back(), 0);

    auto copied = connection();
    copied->SetFileName(dir.file(q("copy.db")));
    copied->Open();
    EXPECT_EQ(copied->IntegrityCheck().trimmed(), q("ok"));
    EXPECT_EQ(content(*copied), content(*db));
}

TEST_F(AttachBackupTest, StoppedBackupAndFailedOpen)
{
    db->Close();
    makeDatabase(SQLite3Driver(), dir.file(q("source.db")), 60);
    db->SetFileName(dir.file(q("source.db")));
    db->Open();

    // The flag set on the first call ends the copy after that step: the result says it was
    // stopped, and the unfinished file the backup made is gone.
    int calls = 0;
    const QString copy = dir.file(q("partial.db"));
    const int rc = db->Backup(copy, [&](int, int, bool &stop) {
        ++calls;
        stop = true;
    });
    EXPECT_EQ(rc, SQLITE_ABORT);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(QFileInfo::exists(copy));

    // Stopped on the step that finished the copy, it is a whole copy all the same.
    const int last = db->Backup(copy, [&](int remaining, int, bool &stop) { stop = remaining == 0; });
    EXPECT_EQ(last, SQLITE_OK);
    auto whole = connection();
    whole->SetFileName(copy);
    whole->Open();
    EXPECT_EQ(content(*whole), content(*db));

    EXPECT_EQ(db->Backup(dir.file(q("missing/copy.db")), nullptr), SQLITE_CANTOPEN);
}

TEST_F(AttachBackupTest, BackupThatCouldNeverFinishReturnsWithinItsBound)
{
    db->Close();
    const QString source = dir.file(q("source.db"));
    makeDatabase(SQLite3Driver(), source, 60);
    db->SetFileName(source);
    db->Open();
    ASSERT_TRUE(QFile::link(source, dir.file(q("symlink.db"))));
    ASSERT_EQ(::link(QFile::encodeName(source).constData(), QFile::encodeName(dir.file(q("hardlink.db"))).constData()), 0);

    int waits = 0;
    const auto wait = [&](int) { ++waits; };
    // The source itself under any of its names: refused before anything is opened.
    for (const char *name : {"source.db", "./source.db", "symlink.db", "hardlink.db"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(testing_support::exceptionMessage([&] { db->Backup(dir.file(q(name)), nullptr, wait); }),
                  q("Cannot backup database to its own file"));
    }

    // A write of this connection not yet committed.
    db->Execute(q("begin; insert into t(id, v) values(1000, 'pending')"));
    EXPECT_EQ(testing_support::exceptionMessage([&] { db->Backup(dir.file(q("during.db")), nullptr, wait); }),
              q("Cannot backup database in a write transaction"));
    EXPECT_FALSE(QFileInfo::exists(dir.file(q("during.db"))));
    db->Execute(q("commit"));
    EXPECT_EQ(waits, 0);

    // A database another connection of the program has open: refused before anything is
    // opened, as its journal is.
    const QString held = dir.file(q("held.db"));
    makeDatabase(SQLite3Driver(), held, 3);
    {
        auto other = connection();
        other->SetFileName(held);
        other->Open();
        for (const QString &file : {held, held + q("-journal")})
            EXPECT_EQ(testing_support::exceptionMessage([&] { db->Backup(file, nullptr, wait); }),
                      q("Cannot write file \"%1\". The file is in use by a database this program has open.").arg(file));
        EXPECT_FALSE(QFileInfo::exists(held + q("-journal")));
    }

    // A destination another process keeps to itself: the wait has an end, and the file keeps
    // what it held.
    {
        testsupport::TLockingShell shell(held, 3, q("select 1"));
        ASSERT_TRUE(shell.locked()) << shell.output.toStdString();
        EXPECT_EQ(db->Backup(held, nullptr, wait), SQLITE_BUSY);
        EXPECT_EQ(waits, 200);
    }
    auto other = connection();
    other->SetFileName(held);
    other->Open();
    EXPECT_EQ(other->GetStringValue(q("select count(*) from t")), q("3"));
}

} // namespace

// A save given a file a connection of the program holds (attached by the program or by SQL,
// read-write or read-only, or the journal of one) writes nothing; a file the process only reads,
// or a device, is written as ever.
TEST_F(AttachBackupTest, ASaveIsRefusedOnlyTheFilesDatabasesHold)
{
    const auto identity = [](const QString &file) {
        struct stat info{};
        if (::stat(QFile::encodeName(file).constData(), &info) != 0)
            return q("no file");
        return q("%1 %2 %3.%4").arg(info.st_ino).arg(info.st_size).arg(info.st_mtim.tv_sec).arg(info.st_mtim.tv_nsec);
    };
    for (const char *name : {"attached.db", "by-sql.db", "read-only.db"})
        makeDatabase(SQLite3Driver(), dir.file(q(name)), 2);
    db->Attach(dir.file(q("attached.db")), q("a"), QByteArray());
    db->Execute(q("attach '%1' as s").arg(dir.file(q("by-sql.db"))));
    auto reader = connection();
    reader->SetFileName(dir.file(q("read-only.db")));
    reader->SetOpenReadOnly(true);
    reader->Open();
    ASSERT_EQ(reader->GetStringValue(q("select count(*) from t")), q("2"));
    for (const char *name : {"main.db", "attached.db", "by-sql.db", "read-only.db", "main.db-journal", "by-sql.db-wal"}) {
        const QString file = dir.file(q(name));
        SCOPED_TRACE(name);
        const QString before = identity(file);
        EXPECT_EQ(testing_support::exceptionMessage([&] { SaveBytesToFile("saved", file); }),
                  q("Cannot write file \"%1\". The file is in use by a database this program has open.").arg(file));
        EXPECT_EQ(identity(file), before);
    }
    db->Execute(q("insert into s.t(id, v) values (3, 'after')"));
    EXPECT_EQ(db->GetStringValue(q("select group_concat(v, ',') from s.t")), q("row 1,row 2,after"));

    // Only read: the reader keeps the bytes it opened, the name gets the new ones.
    const QString notes = dir.file(q("notes.txt"));
    SaveBytesToFile("old", notes);
    QFile read(notes);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    SaveBytesToFile("new", notes);
    EXPECT_EQ(read.readAll(), "old");
    EXPECT_EQ(ReadFileBytes(notes), "new");
    EXPECT_NO_THROW(SaveBytesToFile("nothing", q("/dev/null")));
}
