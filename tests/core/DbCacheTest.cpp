/*
 * Checks that what is known about a database connection can be stored and brought back: keys as
 * text, column names per table, and a whole connection with its attachments and extensions. The
 * first two tests work purely in memory. The last one builds real databases, captures an open
 * connection into a cache item, closes it, and rebuilds it from that item on a second connection
 * sharing the same driver.
 */
#include "Taviro.DbCache.h"
#include "TestPaths.h"
#include "TestSupport.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.Extensions.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace taviro;

namespace {

// Lists the entries in cache order as alias.table=col,col, so one comparison covers content, count
// and position.
QStringList entries(const TColumnsCache &cache)
{
    QStringList result;
    for (int i = 0; i < cache.Count(); ++i)
        result.append(cache.Items(i)->AliasName() + u'.' + cache.Items(i)->TableName() + u'='
                      + cache.Items(i)->Columns().join(u','));
    return result;
}

} // namespace

TEST(DbCache, KeysSurviveTheirTextFormExactly)
{
    // The explicit lengths keep zero bytes inside the keys. The literal is split before "a"
    // because a hex escape would otherwise take that letter in as another digit.
    const QByteArray keys[] = {QByteArray(), QByteArray("\0", 1), QByteArray("\x00\xff\x10" "a", 4),
                               QByteArray("secret key")};
    for (const QByteArray &key : keys) {
        const QString text = KeyToText(key);
        // Empty text is reserved for the empty key, so a key of one zero byte must still produce
        // text.
        EXPECT_EQ(text.isEmpty(), key.isEmpty());
        if (!key.isEmpty()) {
            EXPECT_TRUE(text.startsWith(QStringLiteral("x'")) && text.endsWith(u'\''));
            // Only the leading x stays lower case; the bytes 00 FF 10 61 become x'00FF1061'.
            EXPECT_EQ(text, text.left(2) + text.mid(2).toUpper());
        }
        EXPECT_EQ(KeyFromText(text), key) << text.toStdString();
    }
    // Reading accepts more than writing produces: either case for the x and the digits, and plain
    // text with or without quotes, which becomes UTF-8 bytes.
    EXPECT_EQ(KeyFromText(QStringLiteral("X'00ab'")), QByteArray("\x00\xab", 2));
    EXPECT_EQ(KeyFromText(QStringLiteral("'p\u00e4ss'")), QByteArray("p\xc3\xa4ss"));
    EXPECT_EQ(KeyFromText(QStringLiteral("plain")), QByteArray("plain"));
}

TEST(DbCache, ColumnsCacheKeepsOneEntryPerAliasAndTable)
{
    TColumnsCache cache;
    cache.SetColumns(QStringLiteral("main"), QStringLiteral("t"), {QStringLiteral("a"), QStringLiteral("b")});
    cache.SetColumns(QStringLiteral("aux"), QStringLiteral("t"), {QStringLiteral("x")});
    cache.SetColumns(QStringLiteral("main"), QStringLiteral("u"), {QStringLiteral("c")});
    // Setting a known table again replaces its columns rather than merging them, and the entry
    // keeps its first position.
    cache.SetColumns(QStringLiteral("main"), QStringLiteral("t"), {QStringLiteral("b")});
    EXPECT_EQ(entries(cache), (QStringList{"main.t=b", "aux.t=x", "main.u=c"}));
    // Lookup is case-sensitive for both alias and table, although SQLite itself ignores case in
    // such names.
    EXPECT_EQ(cache.Find(QStringLiteral("Main"), QStringLiteral("t")), nullptr);
    EXPECT_EQ(cache.Find(QStringLiteral("main"), QStringLiteral("T")), nullptr);
    ASSERT_NE(cache.Find(QStringLiteral("aux"), QStringLiteral("t")), nullptr);

    // An empty column list adds no entry for an unknown table and removes the entry of a known
    // one.
    cache.SetColumns(QStringLiteral("main"), QStringLiteral("none"), {});
    EXPECT_EQ(cache.Count(), 3);
    cache.SetColumns(QStringLiteral("aux"), QStringLiteral("t"), {});
    EXPECT_EQ(entries(cache), (QStringList{"main.t=b", "main.u=c"}));

    cache.RenameTable(QStringLiteral("main"), QStringLiteral("u"), QStringLiteral("v"));
    // Renaming a table that has no entry changes nothing and adds nothing.
    cache.RenameTable(QStringLiteral("main"), QStringLiteral("missing"), QStringLiteral("w"));
    cache.SetColumns(QStringLiteral("other"), QStringLiteral("t"), {QStringLiteral("z")});
    cache.RenameAlias(QStringLiteral("main"), QStringLiteral("db"));
    EXPECT_EQ(entries(cache), (QStringList{"db.t=b", "db.v=c", "other.t=z"}));
    cache.ClearAlias(QStringLiteral("db"));
    EXPECT_EQ(entries(cache), (QStringList{"other.t=z"}));
}

namespace {

// Raw keys spare the slow key derivation of the key-capable library.
QByteArray rawKey(char digit)
{
    // The x and the quotes are part of the key bytes, so the result is 67 bytes long, with 64 hex
    // digits standing for 32 bytes.
    return "x'" + QByteArray(64, digit) + "'";
}

// Each caller passes a different row count, which later tells which file an alias really reaches.
void makeDatabase(vmx::TSQLite3Driver &driver, const QString &fileName, const QByteArray &key, int rows)
{
    vmx::TDLSQLiteDatabaseExt db(&driver);
    db.SetFileName(fileName);
    db.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), key);
    db.Execute(QStringLiteral("create table t(a)"));
    for (int i = 0; i < rows; ++i)
        db.Execute(QStringLiteral("insert into t values (%1)").arg(i));
}

} // namespace

TEST(DbCache, RememberedDatabasesReopenAsTheyWere)
{
    const QString cipherLibrary = testing_support::paths::cipherLibrary();
    ASSERT_TRUE(QFileInfo::exists(cipherLibrary)) << "run scripts/setup.sh";
    vmx::TSQLite3Driver driver;
    ASSERT_TRUE(driver.sqlite3drv_load_library(cipherLibrary));
    testing_support::TempDir dir;
    makeDatabase(driver, dir.file(QStringLiteral("main.db")), rawKey('a'), 1);
    makeDatabase(driver, dir.file(QStringLiteral("secret.db")), rawKey('b'), 2);
    makeDatabase(driver, dir.file(QStringLiteral("plain.db")), QByteArray(), 3);

    vmx::TDLSQLiteDatabaseExt db(&driver);
    db.SetFileName(dir.file(QStringLiteral("main.db")));
    db.SetAliasName(QStringLiteral("Main db"));
    db.SetOpenReadOnly(true);
    db.SetEncryptionKeys(QStringLiteral("main"), rawKey('a'));
    db.Open();
    db.Attach(dir.file(QStringLiteral("secret.db")), QStringLiteral("s"), rawKey('b'));
    db.Attach(dir.file(QStringLiteral("plain.db")), QStringLiteral("p"), QByteArray());
    db.LoadExtension(testing_support::paths::testExtension(), QStringLiteral("taviro_test_ext_init"));

    // With false as the last argument the attachments are still remembered, but neither the main
    // key nor theirs is kept.
    const std::unique_ptr<TDbCacheItem> keyless = RememberDatabase(db, QString(), false);
    EXPECT_TRUE(keyless->EncryptionKey().isEmpty());
    ASSERT_EQ(keyless->DbItems()->Count(), 2);
    EXPECT_TRUE(keyless->DbItems()->Items(0)->EncryptionKey().isEmpty());

    const std::unique_ptr<TDbCacheItem> item = RememberDatabase(db, QStringLiteral("<layout/>"), true);
    EXPECT_EQ(item->FileName(), dir.file(QStringLiteral("main.db")));
    EXPECT_EQ(item->AliasName(), QStringLiteral("Main db"));
    EXPECT_TRUE(item->OpenReadOnly());
    EXPECT_EQ(item->Layout(), QStringLiteral("<layout/>"));
    EXPECT_EQ(KeyFromText(item->EncryptionKey()), rawKey('a'));
    // The main database is held by the item itself, so only the two attachments count here, in the
    // order they were attached.
    ASSERT_EQ(item->DbItems()->Count(), 2);
    EXPECT_EQ(item->DbItems()->Items(0)->AliasName(), QStringLiteral("s"));
    EXPECT_EQ(KeyFromText(item->DbItems()->Items(0)->EncryptionKey()), rawKey('b'));
    EXPECT_TRUE(item->DbItems()->Items(1)->EncryptionKey().isEmpty());
    ASSERT_EQ(item->Extensions()->Count(), 1);
    db.Close();

    // One attachment whose file has gone costs only itself.
    auto gone = new TDbItem;
    // The folder does not exist either, so SQLite cannot simply create an empty database under
    // this name.
    gone->SetFileName(dir.file(QStringLiteral("gone/x.db")));
    gone->SetAliasName(QStringLiteral("g"));
    // Placed first, the failing attachment shows that the ones after it are still attached.
    item->DbItems()->Insert(0, gone);
    vmx::TDLSQLiteDatabaseExt reopened(&driver);
    QStringList errors;
    ReopenDatabase(*item, reopened, [&](const QString &message) { errors.append(message); });
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(reopened.AliasName(), QStringLiteral("Main db"));
    EXPECT_TRUE(reopened.DatabaseReadOnly(QStringLiteral("main")));
    // The counts 1, 2 and 3 match the rows written to each file, and reading the first two also
    // needs their keys to have been restored.
    EXPECT_EQ(reopened.GetStringValue(QStringLiteral("select count(*) from main.t")), QStringLiteral("1"));
    EXPECT_EQ(reopened.GetStringValue(QStringLiteral("select count(*) from s.t")), QStringLiteral("2"));
    EXPECT_EQ(reopened.GetStringValue(QStringLiteral("select count(*) from p.t")), QStringLiteral("3"));
    EXPECT_EQ(reopened.Extensions().Count(), 1);

    // The missing attachment does not stop the item from qualifying.
    EXPECT_TRUE(ShouldReopen(*item));
    TDbCacheItem memory;
    // An in-memory name qualifies without any file on disk, whatever its case.
    memory.SetFileName(QStringLiteral(":MEMORY:"));
    EXPECT_TRUE(ShouldReopen(memory));
    memory.SetFileName(dir.file(QStringLiteral("deleted.db")));
    EXPECT_FALSE(ShouldReopen(memory));
}
