// The copy of a typed text that the program writes without being asked leaves every key out:
// whatever spelling the key-capable library takes for a key statement (SQLite is the judge: the
// file's key changed), the key's text is not in the copy; a statement the library does not take
// for one keeps its text.
#include "SQLiteRows.h"
#include "TestPaths.h"
#include "TestSupport.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Driver.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace vmx;

namespace {

QString q(const char *text)
{
    return QString::fromUtf8(text);
}

// The file opens through key and reads its table.
bool opensWith(TSQLite3Driver &d, const QString &file, const QByteArray &key)
{
    sqlite3 *db = nullptr;
    bool opens = d.sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
    if (opens && !key.isEmpty())
        opens = d.sqlite3_key(db, key.constData(), int(key.size())) == SQLITE_OK;
    const QString count = opens ? testsupport::SQLiteRows(d, db, q("select count(*) from sqlite_schema")).value(0) : QString();
    opens = opens && !count.isEmpty() && !count.startsWith(q("error"));
    d.sqlite3_close(db);
    return opens;
}

} // namespace

TEST(KeyText, EveryStatementTheLibraryTakesForAKeyLosesItsKeyInTheSavedCopy)
{
    TSQLite3Driver d;
    ASSERT_TRUE(d.sqlite3drv_load_library(testing_support::paths::cipherLibrary()));
    testing_support::TempDir dir;
    // "zebra42" is the new key (7a6562726134 32 in hex); each statement runs on a file keyed
    // "old" as the only statement of its text.
    const char *const statements[] = {
        "PRAGMA rekey = 'zebra42'",
        "pragma REKEY='zebra42';",
        "PRAGMA main.rekey = 'zebra42'",
        "PRAGMA main . \"rekey\" = 'zebra42'",
        "PRAGMA [rekey] = 'zebra42'",
        "PRAGMA `rekey` = 'zebra42'",
        "PRAGMA /* a */ rekey /* b */ = /* c */ 'zebra42' /* d */",
        "-- first a comment\nPRAGMA rekey = 'zebra42'",
        "PRAGMA rekey('zebra42')",
        "PRAGMA rekey = \"zebra42\"",
        "PRAGMA rekey = zebra42",
        "PRAGMA hexrekey = '7a656272613432'",
        "PRAGMA \"main\".hexrekey('7a656272613432')",
        "EXPLAIN PRAGMA rekey = 'zebra42'",
        // Not key statements: their text stays.
        "select 'zebra42' as rekey",
        "PRAGMA user_version = 42 -- rekey = 'zebra42'",
    };
    int takenForKeys = 0;
    for (const char *statement : statements) {
        SCOPED_TRACE(statement);
        const QString file = dir.file(QString::number(takenForKeys) + q("-") + QString::number(qHash(q(statement))) + q(".db"));
        sqlite3 *db = nullptr;
        ASSERT_EQ(d.sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(d.sqlite3_key(db, "old", 3), SQLITE_OK);
        testsupport::SQLiteRows(d, db, q("create table t(a)"));
        testsupport::SQLiteRows(d, db, q(statement));
        d.sqlite3_close(db);
        ASSERT_TRUE(opensWith(d, file, "old") || opensWith(d, file, "zebra42"));
        const bool taken = !opensWith(d, file, "old");
        const QString copy = OmitSQLKeys(q(statement));
        if (taken) {
            ++takenForKeys;
            EXPECT_FALSE(copy.contains(q("zebra42"), Qt::CaseInsensitive)) << copy.toStdString();
            EXPECT_FALSE(copy.contains(q("7a656272613432"))) << copy.toStdString();
            EXPECT_TRUE(copy.contains(q("/* key not saved */"))) << copy.toStdString();
        } else {
            EXPECT_EQ(copy, q(statement));
        }
    }
    EXPECT_GE(takenForKeys, 12) << "the library took the spellings for key statements";

    // A key given to an attached file: its file is made with the key, and the copy lacks it.
    const QString attached = dir.file(q("attached.db"));
    const QString statement = q("ATTACH '%1' AS b KEY 'zebra42'").arg(attached);
    sqlite3 *db = nullptr;
    ASSERT_EQ(d.sqlite3_open_v2(dir.file(q("main.db")).toUtf8().constData(), &db,
                                SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    testsupport::SQLiteRows(d, db, statement);
    testsupport::SQLiteRows(d, db, q("create table b.t(a)"));
    d.sqlite3_close(db);
    EXPECT_FALSE(opensWith(d, attached, {}));
    EXPECT_TRUE(opensWith(d, attached, "zebra42"));
    EXPECT_EQ(OmitSQLKeys(statement), q("ATTACH '%1' AS b KEY /* key not saved */").arg(attached));
}
