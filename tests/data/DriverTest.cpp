/*
 * Drives the run-time loaded SQLite driver against real libraries: Debian's, an SQLCipher build,
 * and files that must be refused. A test either makes its own driver object or takes the shared
 * one through processDriver(), which loads Debian's library again since an earlier test may have
 * unloaded it. Connection works through the entry points of the driver it is given, so it has to
 * close before that driver lets its library go. The shared driver, the keyword list and the
 * registered extensions outlive a single test, so a test that changes them has to leave them as
 * others expect.
 */
#include "TestSupport.h"
#include "TestPaths.h"
#include "Vmx.SQLKeywords.h"
#include "Vmx.SQLite3.Driver.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>

#include <gtest/gtest.h>

#include <algorithm>

using namespace vmx;

namespace {

const QString kDebianLibrary = QStringLiteral("libsqlite3.so.0");
const QString kDebianDescription = QStringLiteral("libsqlite3.so.0 3.40.1 [FTS3 FTS4 FTS5 RTREE]");
const QString kCipherLibrary = testing_support::paths::cipherLibrary();

// The process driver with Debian's library, as the program runs by default.
TSQLite3Driver &processDriver()
{
    TSQLite3Driver *driver = SQLite3Driver();
    // Loading a name that is already loaded keeps the library, so repeated calls do no harm to
    // open connections. EXPECT and not ASSERT, because ASSERT returns without a value and cannot
    // be used in a function that returns a reference.
    EXPECT_TRUE(driver->sqlite3drv_load_library(kDebianLibrary));
    return *driver;
}

// A connection of the given driver that closes itself.
class Connection
{
public:
    Connection(const TSQLite3Driver &driver, const QString &file = QStringLiteral(":memory:"))
        : m_driver(driver)
    {
        m_rc = driver.sqlite3_open(file.toUtf8().constData(), &m_db);
    }
    ~Connection()
    {
        // sqlite3_open can hand back a handle even when it fails, and that handle needs closing
        // too, so the test is on the pointer and not on m_rc.
        if (m_db)
            m_driver.sqlite3_close(m_db);
    }
    sqlite3 *db() const { return m_db; }
    int openResult() const { return m_rc; }
    int exec(const char *sql) const { return m_driver.sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    // The first column of the first row as text, or an empty text.
    QString value(const char *sql) const
    {
        sqlite3_stmt *stmt = nullptr;
        QString result;
        if (m_driver.sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) == SQLITE_OK
            && m_driver.sqlite3_step(stmt) == SQLITE_ROW)
            result = QString::fromUtf8(reinterpret_cast<const char *>(m_driver.sqlite3_column_text(stmt, 0)));
        // The text was copied into result first, because the column pointer dies with the
        // statement. After a failed prepare stmt is null, which sqlite3_finalize accepts.
        m_driver.sqlite3_finalize(stmt);
        return result;
    }

private:
    const TSQLite3Driver &m_driver;
    sqlite3 *m_db = nullptr;
    int m_rc = SQLITE_ERROR;
};

// The state of a driver with no library, expected both before a load and after an unload or a
// failed load. The entry points must be null again, since a stale one could point into code no
// longer mapped.
void expectEmpty(const TSQLite3Driver &d)
{
    EXPECT_FALSE(d.DriverLoaded());
    EXPECT_TRUE(d.DLLFileName().isEmpty());
    EXPECT_EQ(d.DLLHandle(), nullptr);
    EXPECT_EQ(d.sqlite3_initialize, nullptr);
    EXPECT_EQ(d.sqlite3_db_readonly, nullptr);
    EXPECT_EQ(d.sqlite3_keyword_name, nullptr);
    EXPECT_FALSE(d.sqlite3drv_driver_present());
}

QString writeTextFile(const testing_support::TempDir &dir, const QString &name)
{
    QFile f(dir.file(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not a shared library\n");
    return f.fileName();
}

// Puts the built-in keywords back whatever a test did to the process-wide list.
struct KeywordsGuard
{
    ~KeywordsGuard() { LoadDefaultKeywords(); }
};

} // namespace

TEST(SQLiteErrors, BuiltInTexts)
{
    // Codes without a text of their own fall back to the number. 266 is an extended code, 10 + (1
    // << 8), and is not reduced to its primary code 10 before the lookup.
    const std::vector<std::pair<int, const char *>> table = {
        {0, ""},
        {1, "SQL error or missing database"},
        {5, "The database file is locked"},
        {9, "Operation terminated by sqlite_interrupt()"},
        {25, "Second parameter to sqlite3_bind out of range"},
        {26, "File is encrypted or not a database"},
        {27, "Unknown error, code 27"},
        {266, "Unknown error, code 266"},
        {-1, "Unknown error, code -1"},
    };
    for (const auto &[code, text] : table)
        EXPECT_EQ(SQLiteErrorCodeText(code), QString::fromLatin1(text)) << code;
}

TEST(SQLiteErrors, CheckErrorRule)
{
    TSQLite3Driver &d = processDriver();
    Connection c(d);
    ASSERT_EQ(c.openResult(), SQLITE_OK);

    // Returns the text and the ErrorCode parameter of the exception, or a marker text when nothing
    // was thrown, which keeps silence apart from an exception with an empty text.
    auto raised = [&](sqlite3 *db, int code, char *message = nullptr) -> std::pair<QString, QString> {
        try {
            d.sqlite3drv_check_error_msg(db, code, message);
        } catch (const ESQLiteException &e) {
            return {e.message(), e.GetParam(QStringLiteral("ErrorCode"))};
        }
        return {QStringLiteral("<none>"), QString()};
    };

    // The library's own text for the connection.
    ASSERT_NE(c.exec("select * from nosuch"), SQLITE_OK);
    EXPECT_EQ(raised(c.db(), SQLITE_ERROR), std::make_pair(QStringLiteral("no such table: nosuch"), QStringLiteral("1")));

    // "not an error" and no connection fall back to the built-in texts.
    ASSERT_EQ(c.exec("select 1"), SQLITE_OK);
    // The successful select has reset the connection's error, so its text no longer describes a
    // failure; otherwise the missing table would be reported again.
    EXPECT_EQ(raised(c.db(), 5), std::make_pair(QStringLiteral("The database file is locked"), QStringLiteral("5")));
    EXPECT_EQ(raised(nullptr, 300), std::make_pair(QStringLiteral("Unknown error, code 300"), QStringLiteral("300")));

    for (int code : {SQLITE_OK, SQLITE_DONE, SQLITE_ROW})
        EXPECT_EQ(raised(c.db(), code).first, QStringLiteral("<none>")) << code;
    EXPECT_EQ(d.sqlite3drv_get_error_msg(c.db(), SQLITE_ROW), QString());

    // A text the library handed out is used (code 100 included) and released in every case;
    // the leak checker of the test build catches a text left behind.
    EXPECT_EQ(raised(nullptr, SQLITE_ROW, d.sqlite3_mprintf("row %s", "boom")).first, QStringLiteral("row boom"));
    EXPECT_EQ(raised(nullptr, SQLITE_OK, d.sqlite3_mprintf("ignored")).first, QStringLiteral("<none>"));
    // sqlite3_exec allocates this text with the library's allocator. Passing it to the check hands
    // over ownership, so it must not be freed or read here afterwards.
    char *message = nullptr;
    ASSERT_NE(d.sqlite3_exec(c.db(), "select nosuchfunc()", nullptr, nullptr, &message), SQLITE_OK);
    EXPECT_EQ(raised(c.db(), SQLITE_ERROR, message).first, QStringLiteral("no such function: nosuchfunc"));
}

TEST(SQLiteErrors, BusyDatabaseRaisesCodeFive)
{
    TSQLite3Driver &d = processDriver();
    testing_support::TempDir dir;
    const QString file = dir.file(QStringLiteral("locked.db"));
    Connection writer(d, file), reader(d, file);
    // The transaction is left open on purpose: the writer keeps its exclusive lock, and with no
    // busy timeout set the reader gets SQLITE_BUSY at once.
    ASSERT_EQ(writer.exec("create table t(a); begin exclusive; insert into t values(1)"), SQLITE_OK);
    const int rc = reader.exec("select * from t");
    ASSERT_EQ(rc, SQLITE_BUSY);
    try {
        d.sqlite3drv_check_error_msg(reader.db(), rc);
        FAIL() << "no exception";
    } catch (const ESQLiteException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("database is locked"));
        EXPECT_EQ(e.ErrorCode(), 5);
    }
}

TEST(SQLite3Driver, DebianLibraryDescriptionAndFeatures)
{
    TSQLite3Driver d;
    expectEmpty(d);
    ASSERT_TRUE(d.sqlite3drv_load_library(kDebianLibrary));
    EXPECT_TRUE(d.DriverLoaded());
    EXPECT_EQ(d.DLLFileName(), kDebianLibrary);
    EXPECT_EQ(d.GetDescription(), kDebianDescription);
    EXPECT_TRUE(d.sqlite3drv_driver_present());
    EXPECT_TRUE(d.sqlite3drv_supports_backup());
    EXPECT_TRUE(d.sqlite3drv_supports_keywords());
    EXPECT_FALSE(d.sqlite3drv_supports_encryption());
    EXPECT_FALSE(d.sqlite3drv_supports_encryption_v2());
    EXPECT_EQ(d.sqlite3_key, nullptr);

    QString version;
    bool fts3, fts4, fts5, rtree, icu, enc, enc2;
    // The flags above start uninitialised and this one at -1, which is no threading mode, so
    // GetCapabilities has to write its outputs itself.
    int threadSafe = -1;
    d.GetCapabilities(version, fts3, fts4, fts5, rtree, icu, enc, enc2, threadSafe);
    EXPECT_EQ(version, QStringLiteral("3.40.1"));
    EXPECT_TRUE(fts3 && fts4 && fts5 && rtree);
    EXPECT_FALSE(icu || enc || enc2);
    EXPECT_EQ(threadSafe, 1);
    EXPECT_FALSE(d.sqlite3drv_can_execute(QStringLiteral("not sql at all")));

    d.sqlite3drv_unload_library();
    expectEmpty(d);
}

namespace {
std::atomic<int> g_extensionCalls{0};
// A registered automatic extension is called for each new connection, so the counter tells whether
// the registration still exists. SQLITE_OK lets the open succeed.
int countingExtension(sqlite3 *, char **, const sqlite3_api_routines *)
{
    ++g_extensionCalls;
    return SQLITE_OK;
}
} // namespace

TEST(SQLite3Driver, ASecondDriverOfTheSameLibraryLeavesItRunningWhenItGoes)
{
    TSQLite3Driver first;
    ASSERT_TRUE(first.sqlite3drv_load_library(kDebianLibrary));
    // Shutting the library down would forget the automatic extensions, among the rest.
    ASSERT_EQ(first.sqlite3_auto_extension(reinterpret_cast<void (*)()>(countingExtension)), SQLITE_OK);
    {
        TSQLite3Driver second;
        ASSERT_TRUE(second.sqlite3drv_load_library(kDebianLibrary));
        // Both drivers hold the same loaded module, so sqlite3_shutdown from one would tear down
        // state the other depends on.
        EXPECT_EQ(second.DLLHandle(), first.DLLHandle());
    }
    // From zero, so the single open below must account for the whole count: 1 if the registration
    // survived the end of second, 0 if it was lost.
    g_extensionCalls = 0;
    {
        Connection c(first);
        EXPECT_EQ(c.value("select 7"), QStringLiteral("7"));
    }
    EXPECT_EQ(g_extensionCalls, 1) << "the library stayed up for the driver still holding it";
    // The registration belongs to the library and not to first, so without this later connections
    // through other drivers could still run the callback.
    first.sqlite3_reset_auto_extension();
}

TEST(SQLite3Driver, ReloadAndFailedLoads)
{
    testing_support::TempDir dir;
    const QString notALibrary = writeTextFile(dir, QStringLiteral("fake.so"));

    TSQLite3Driver d;
    EXPECT_FALSE(d.sqlite3drv_load_library(QString())) << "an empty name while empty";
    expectEmpty(d);

    ASSERT_TRUE(d.sqlite3drv_load_library(kDebianLibrary));
    {
        void *handle = d.DLLHandle();
        Connection c(d);
        ASSERT_EQ(c.exec("create table t(a); insert into t values(7)"), SQLITE_OK);
        // The same name again keeps the library and every open connection.
        EXPECT_TRUE(d.sqlite3drv_load_library(kDebianLibrary));
        EXPECT_EQ(d.DLLHandle(), handle);
        EXPECT_EQ(c.value("select a from t"), QStringLiteral("7"));
    }

    // Names differ in letter case: another file here, so the current library goes first.
    EXPECT_FALSE(d.sqlite3drv_load_library(QStringLiteral("LIBSQLITE3.SO.0")));
    expectEmpty(d);
    ASSERT_TRUE(d.sqlite3drv_load_library(kDebianLibrary));

    // A file that is not a library, and a library without the SQLite entry points.
    for (const QString &bad : {notALibrary, QStringLiteral("libz.so.1"), dir.file(QStringLiteral("missing.so"))}) {
        // libz.so.1 is a valid library and opens, so it has to be rejected for its missing entry
        // points and let go again. Nothing is reloaded between the rounds, so the later two start
        // from an empty driver.
        EXPECT_FALSE(d.sqlite3drv_load_library(bad)) << qPrintable(bad);
        expectEmpty(d);
    }
    // After a failed load the previous library loads again.
    ASSERT_TRUE(d.sqlite3drv_load_library(kDebianLibrary));
    EXPECT_EQ(d.GetDescription(), kDebianDescription);
}

TEST(SQLite3Driver, CipherLibraryHasKeys)
{
    ASSERT_TRUE(QFileInfo::exists(kCipherLibrary)) << "run scripts/setup.sh to build " << qPrintable(kCipherLibrary);
    TSQLite3Driver d;
    ASSERT_TRUE(d.sqlite3drv_load_library(kCipherLibrary));
    EXPECT_EQ(d.GetDescription(), QStringLiteral("libsqlcipher.so 3.42.0 [FTS3 FTS4 FTS5 RTREE ENC2]"));
    EXPECT_TRUE(d.sqlite3drv_supports_encryption());
    EXPECT_TRUE(d.sqlite3drv_supports_encryption_v2());

    testing_support::TempDir dir;
    const QString file = dir.file(QStringLiteral("secret.db"));
    // A raw key spares the slow key derivation; the encryption is the same.
    const QByteArray key = "x'" + QByteArray(64, 'a') + "'";
    {
        Connection c(d, file);
        // The key has to be set before the first statement reads or writes the database. The 64
        // hex digits stand for 32 key bytes.
        ASSERT_EQ(d.sqlite3_key(c.db(), key.constData(), int(key.size())), SQLITE_OK);
        ASSERT_EQ(c.exec("create table t(a); insert into t values('hidden')"), SQLITE_OK);
    }
    {
        Connection c(d, file);
        const int rc = c.exec("select * from t");
        // Opening without a key succeeds, since the file is first read by the statement; the
        // encrypted header then fails to look like a database.
        EXPECT_EQ(rc, SQLITE_NOTADB);
        EXPECT_THROW(d.sqlite3drv_check_error_msg(c.db(), rc), ESQLiteException);
    }
    {
        Connection c(d, file);
        ASSERT_EQ(d.sqlite3_key_v2(c.db(), "main", key.constData(), int(key.size())), SQLITE_OK);
        EXPECT_EQ(c.value("select a from t"), QStringLiteral("hidden"));
    }
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains("hidden")) << "the file is encrypted";
}

TEST(SQLite3Driver, ProcessDriverKeepsKeywordsInStep)
{
    KeywordsGuard guard;
    TSQLite3Driver &d = processDriver();
    QStringList libraryWords;
    ASSERT_TRUE(d.GetKeywords(libraryWords));
    EXPECT_EQ(libraryWords.size(), d.sqlite3_keyword_count());

    // Both sides go through Assign, so they are compared in the same stored form whatever order
    // the library lists its words in.
    TSQLKeywordList expected;
    expected.Assign(libraryWords);
    EXPECT_EQ(SQLKeywords().Words(), expected.Words());
    // Debian's library knows exactly the built-in words.
    TSQLKeywordList builtIn;
    builtIn.Assign(DefaultKeywordsText().split(u','));
    EXPECT_EQ(expected.Words(), builtIn.Words());

    // Unloading puts the built-in words back.
    SQLKeywords().Assign({QStringLiteral("ONLY_THIS")});
    // The planted single word makes the reset visible: if unloading left the list alone, the count
    // would be 1 and not 147.
    d.sqlite3drv_unload_library();
    EXPECT_EQ(SQLKeywords().Count(), 147);
    EXPECT_TRUE(SQLKeywords().Contains(u"WITHOUT"));

    // Another driver object never touches the process-wide list.
    ASSERT_TRUE(d.sqlite3drv_load_library(kDebianLibrary));
    SQLKeywords().Assign({QStringLiteral("ONLY_THIS")});
    {
        TSQLite3Driver other;
        ASSERT_TRUE(other.sqlite3drv_load_library(kCipherLibrary));
    }
    // The other driver has loaded in that block and been destroyed at its end; either step would
    // show here if it replaced the planted word.
    EXPECT_EQ(SQLKeywords().Words(), QStringList{QStringLiteral("ONLY_THIS")});
}

TEST(SQLite3Driver, FolderListingSkipsTheLibraryInUse)
{
    KeywordsGuard guard;
    TSQLite3Driver &d = processDriver();
    // The library was loaded by bare name, so the file behind it has to be asked for before it can
    // be copied or linked.
    const QString debianFile = d.LoadedFilePath();
    ASSERT_FALSE(debianFile.isEmpty());
    // Its table lives in memory, so the row read back near the end is gone if the listing shuts
    // this library down.
    Connection open(d);
    ASSERT_EQ(open.exec("create table t(a); insert into t values(1)"), SQLITE_OK);

    testing_support::TempDir dir;
    ASSERT_TRUE(QFile::copy(debianFile, dir.file(QStringLiteral("copy.so"))));
    ASSERT_TRUE(QFile::link(debianFile, dir.file(QStringLiteral("link.so.0"))));
    ASSERT_TRUE(QFile::copy(kCipherLibrary, dir.file(QStringLiteral("libsqlcipher.so.4.5"))));
    ASSERT_TRUE(QFile::copy(debianFile, dir.file(QStringLiteral("UPPER.SO"))));
    ASSERT_TRUE(QFile::copy(debianFile, dir.file(QStringLiteral("plain.txt"))));
    // broken.so has a fitting name but does not load, so it is left out. UPPER.SO and plain.txt
    // hold a real library but fail the name test, which is case-sensitive and also admits a
    // version after .so.
    writeTextFile(dir, QStringLiteral("broken.so"));
    SQLKeywords().Assign({QStringLiteral("ONLY_THIS")});

    QStringList names, descriptions;
    GetSQLiteDrivers(dir.path() + u'/', names, &descriptions);
    ASSERT_EQ(names.size(), descriptions.size());
    QStringList rows;
    for (int i = 0; i < names.size(); ++i)
        rows << names[i] + QStringLiteral(" => ") + descriptions[i];
    rows.sort();
    EXPECT_EQ(rows.join(u'\n').toStdString(), QStringList({
                        QStringLiteral("copy.so => copy.so 3.40.1 [FTS3 FTS4 FTS5 RTREE]"),
                        QStringLiteral("libsqlcipher.so.4.5 => libsqlcipher.so.4.5 3.42.0 [FTS3 FTS4 FTS5 RTREE ENC2]"),
                        // The symlink reaches the library in use: described, never probed.
                        QStringLiteral("link.so.0 => ") + kDebianDescription,
                    }).join(u'\n').toStdString());

    // The library in use was not shut down, and its keyword list was left alone.
    EXPECT_TRUE(d.DriverLoaded());
    EXPECT_EQ(open.value("select a from t"), QStringLiteral("1"));
    EXPECT_EQ(SQLKeywords().Words(), QStringList{QStringLiteral("ONLY_THIS")});

    // Without the trailing delimiter the folder is the same folder; names only, no descriptions.
    QStringList again;
    GetSQLiteDrivers(dir.path(), again, nullptr);
    again.sort();
    EXPECT_EQ(again, (QStringList{QStringLiteral("copy.so"), QStringLiteral("libsqlcipher.so.4.5"), QStringLiteral("link.so.0")}));

    // The program folder (the test build folder) holds no SQLite library: Debian's is the default.
    EXPECT_EQ(DefaultSQLiteLibraryName(), QStringLiteral("libsqlite3.so.0"));
    EXPECT_EQ(DefaultSQLiteLibraryName(dir.path()).left(dir.path().size() + 1), dir.path() + u'/');
}

TEST(SQLite3Driver, AutoExtensions)
{
    TSQLite3Driver &d = processDriver();
    int notices = 0;
    // The callback captures a local counter and the driver outlives the test, so it is cleared at
    // the end. The checks in between use forms that do not return early, which keeps that line
    // reachable.
    d.OnAutoExtensionsChanged = [&](TSQLite3Driver *sender) {
        EXPECT_EQ(sender, &d);
        ++notices;
    };
    const QString extension = testing_support::paths::testExtension();

    d.sqlite3drv_auto_load_extension(extension, QStringLiteral("taviro_test_ext_init"));
    EXPECT_EQ(notices, 1);
    // The connection is opened after the registration, because automatic extensions run when a
    // connection opens; the temporary lasts until value() has returned.
    EXPECT_EQ(Connection(d).value("select taviro_test_ext()"), QStringLiteral("42"));

    // The process driver ends the registrations and then releases the modules: two notices.
    d.sqlite3drv_reset_auto_extension();
    EXPECT_EQ(notices, 3);
    EXPECT_NE(Connection(d).exec("select taviro_test_ext()"), SQLITE_OK);

    try {
        d.sqlite3drv_auto_load_extension(extension, QStringLiteral("nope"));
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Entry point nope not found in library: ") + extension);
    }
    const QString missing = QStringLiteral("/nonexistent/ext.so");
    try {
        d.sqlite3drv_auto_load_extension(missing, QStringLiteral("x"));
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Could not load library: /nonexistent/ext.so\r\n")))
            << qPrintable(e.message());
        // 26 is the length of the fixed text: 24 characters up to the space after the colon, then
        // CR and LF. Anything beyond that and the path is the loader's message.
        EXPECT_GT(e.message().size(), missing.size() + 26) << "the loader's own text follows";
    }
    EXPECT_EQ(notices, 3);
    d.OnAutoExtensionsChanged = nullptr;
}

TEST(SQLite3DriverList, RegisteredClassDecidesUntilFirstUse)
{
    // A distinct type lets dynamic_cast show which of the registered factories ran.
    struct Derived : TSQLite3Driver
    {
    };
    TSQLite3DriverList holder;
    EXPECT_FALSE(holder.HasInstance());
    holder.SetDriverClass([] { return std::make_unique<TSQLite3Driver>(); });
    holder.SetDriverClass([] { return std::make_unique<Derived>(); });
    // The first request creates the driver with the factory registered last; from here on the
    // choice is fixed.
    TSQLite3Driver *driver = holder.SQLite3Driver();
    EXPECT_NE(dynamic_cast<Derived *>(driver), nullptr);
    EXPECT_TRUE(driver->IsProcessDriver());
    EXPECT_EQ(holder.SQLite3Driver(), driver);
    try {
        holder.SetDriverClass([] { return std::make_unique<TSQLite3Driver>(); });
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot change driver class: at least one driver is already loaded"));
    }
}
