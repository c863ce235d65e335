/*
 * Exercises extension handling from plain lists up to inspection of real modules. The first tests
 * work on in-memory entry lists: duplicate rules, copying, JSON text and name order. The later
 * ones go through processDriver(), which hands out the one driver of the process, so automatic
 * extensions registered in one test stay registered until sqlite3drv_reset_auto_extension() is
 * called; tests that register some end with that reset. Results are mostly observed from outside,
 * by running SQL on a connection through valueOnNewConnection(), because automatic extensions take
 * effect when a connection opens.
 */
#include "DataTestSupport.h"
#include "TestPaths.h"
#include "TestSupport.h"
#include "Taviro.SQLite3.Extensions.h"
#include "Vmx.Json.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.DriverHack.h"
#include "Vmx.SQLite3.Extensions.h"

// With SQLITE_CORE defined, sqlite3ext.h declares sqlite3_api_routines but does not turn names
// such as sqlite3_open into macros that go through sqlite3_api. Without it, driver calls like
// d.sqlite3_open(...) below would be rewritten by the preprocessor.
#define SQLITE_CORE 1
#include <sqlite3ext.h>
#undef SQLITE_CORE

#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include <dlfcn.h>

using namespace vmx;

// The leak checker asks the program itself, so the suppression holds however the test is run.
extern "C" const char *__lsan_default_suppressions()
{
    // One suppression per line; LeakSanitizer matches the text after "leak:" against the module,
    // function and source names in the stack of a leak.
    return "leak:/usr/lib/sqlite3/pcre.so\nleak:libpcre.so\n";
}

namespace {

const QString kTestExtension = testing_support::paths::testExtension();
const QString kTestEntry = QStringLiteral("taviro_test_ext_init");
// Being a macro, this calls pcreExtension() at each use, while the constants around it are set
// during static initialisation.
#define kPcre datatest::pcreExtension()
const QString kPcreEntry = QStringLiteral("sqlite3_extension_init");

// Builds a heap entry for a list to take. The module handle and entry point address are left as
// the constructor sets them; tests that need them assign them afterwards.
TSQLiteExtension *entry(const QString &file, const QString &entryPoint, bool isAuto)
{
    auto *e = new TSQLiteExtension();
    e->FileName = file;
    e->EntryPoint = entryPoint;
    e->Auto = isAuto;
    return e;
}

// Returns the shared driver, not a fresh one, so callbacks and registrations set on it outlive the
// test that made them. The load is requested on each call and has to succeed also when an earlier
// test already loaded the library.
TSQLite3DriverHackExtensionDetail &processDriver()
{
    auto *driver = dynamic_cast<TSQLite3DriverHackExtensionDetail *>(SQLite3Driver());
    EXPECT_NE(driver, nullptr) << "the process runs with the inspecting driver";
    EXPECT_TRUE(driver->sqlite3drv_load_library(QStringLiteral("libsqlite3.so.0")));
    return *driver;
}

// The first column of the first row of SQL on a new in-memory connection, or the error text.
QString valueOnNewConnection(const TSQLite3Driver &d, const char *sql, sqlite3 *db = nullptr)
{
    // Stays null when the caller passes a connection, so only a connection opened here is closed
    // at the end.
    sqlite3 *own = nullptr;
    if (!db) {
        d.sqlite3_open(":memory:", &own);
        db = own;
    }
    sqlite3_stmt *stmt = nullptr;
    QString result;
    // The error text is copied into the result before the connection is closed. A statement that
    // prepares but yields no row gives an empty string, not an error.
    if (d.sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        result = QStringLiteral("error: ") + QString::fromUtf8(d.sqlite3_errmsg(db));
    else if (d.sqlite3_step(stmt) == SQLITE_ROW)
        result = QString::fromUtf8(reinterpret_cast<const char *>(d.sqlite3_column_text(stmt, 0)));
    // The statement must be finalized first, since sqlite3_close refuses to close a connection
    // that still has statements. After a failed prepare stmt is null, which sqlite3_finalize
    // accepts.
    d.sqlite3_finalize(stmt);
    if (own)
        d.sqlite3_close(own);
    return result;
}

QStringList functionNames(const TSQLiteFunctionList &list)
{
    QStringList names;
    for (int i = 0; i < list.Count(); ++i)
        names << list.Items(i)->Name;
    return names;
}

} // namespace

TEST(ExtensionList, AddFindAndDuplicates)
{
    TExtensionList list;
    EXPECT_EQ(list.Add(entry(QStringLiteral("/x/ext.so"), QStringLiteral("init"), false)), 0);
    // Add returns the index of the new entry, or -1 when file, entry point and Auto all match an
    // existing one. With index 0 taken above, the accepted cases get 1, 2 and 3 and two are
    // refused, which leaves four entries.
    struct Case
    {
        const char *file;
        const char *entryPoint;
        bool isAuto;
        int expected;
    } cases[] = {
        {"/x/ext.so", "INIT", false, -1}, // entry points ignore letter case
        {"/x/ext.so", "init", true, 1},   // the other Auto value is another entry
        {"/x/EXT.so", "init", false, 2},  // file names do not: another file
        {"/x/ext.so", "init", true, -1},
        {"/x/ext.so", "", false, 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(list.Add(entry(QString::fromUtf8(c.file), QString::fromUtf8(c.entryPoint), c.isAuto)), c.expected)
            << c.file << " " << c.entryPoint << " " << c.isAuto;
    EXPECT_EQ(list.Count(), 4);

    EXPECT_EQ(list.Find(QStringLiteral("/x/ext.so"), QStringLiteral("Init")), list.Items(0));
    EXPECT_EQ(list.Find(QStringLiteral("/x/EXT.so"), QStringLiteral("init")), list.Items(2));
    EXPECT_EQ(list.Find(QStringLiteral("/x/Ext.so"), QStringLiteral("init")), nullptr);
    // The entry with Auto false goes and the one with Auto true moves from index 1 to 0. Find
    // takes no Auto argument, so it now returns that one.
    list.Delete(0);
    EXPECT_EQ(list.Find(QStringLiteral("/x/ext.so"), QStringLiteral("init")), list.Items(0)) << "found whatever its Auto";
    EXPECT_TRUE(list.Items(0)->Auto);

    // The address of the list serves only as a distinct non-null value; nothing calls it.
    list.Items(1)->EntryPointAddr = &list;
    EXPECT_EQ(list.FindByEntryPointAddr(&list), list.Items(1));
    // Null is compared like any other address: it finds the first entry that has no address yet,
    // here index 0, instead of returning null.
    EXPECT_EQ(list.FindByEntryPointAddr(nullptr), list.Items(0));

    // Through the base interface any QObject compiles as an argument, so the entry type can only
    // be checked at run time. The object lives on the stack and must not end up in the list.
    QObject notAnEntry;
    IObjectList &asList = list;
    try {
        asList.Add(&notAnEntry);
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid class typecast"));
    }
    // Three entries are left after the deletion, so index 7 is out of range and has to throw
    // instead of returning null.
    EXPECT_THROW(list.Items(7), EListError);
}

TEST(ExtensionList, AssignCopiesNamesAndFlagsOnly)
{
    TExtensionList source;
    TSQLiteExtension *e = entry(QStringLiteral("/x/a.so"), QStringLiteral("a_init"), true);
    // Gives the source entry a non-null handle and address, so that the null checks on the copy
    // prove these two fields are not carried over.
    int marker = 0;
    e->ExtensionHandle = &marker;
    e->EntryPointAddr = &marker;
    source.Add(e);
    source.Add(entry(QStringLiteral("/x/b.so"), QString(), false));

    TExtensionList copy;
    copy.Add(entry(QStringLiteral("/x/old.so"), QStringLiteral("old"), false));
    // Assign replaces the content: the old.so entry is gone and the count is 2, not 3.
    copy.Assign(source);
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.Items(0)->FileName, QStringLiteral("/x/a.so"));
    EXPECT_EQ(copy.Items(0)->EntryPoint, QStringLiteral("a_init"));
    EXPECT_TRUE(copy.Items(0)->Auto);
    EXPECT_EQ(copy.Items(0)->ExtensionHandle, nullptr);
    EXPECT_EQ(copy.Items(0)->EntryPointAddr, nullptr);
    EXPECT_FALSE(copy.Items(1)->Auto);

    TExtensionListExt observable;
    int added = 0;
    // Notifications arrive through a plain member function pointer, so the receiver needs no
    // signal or slot declarations.
    struct Counter : QObject
    {
        int *count;
        void notify(QObject *, QObject *, TVmxCollectionNotification action)
        {
            // Only additions count, so whatever else is reported while entries are replaced does
            // not alter the total.
            if (action == TVmxCollectionNotification::vnAdded)
                ++*count;
        }
    } counter;
    counter.count = &added;
    observable.AddObserver(TVmxCollectionNotifyEvent(&counter, &Counter::notify));
    observable.Assign(source);
    // The second Assign adds both entries anew even though they are equal to the present ones: two
    // rounds of two give the four additions expected below, while the count stays 2.
    observable.Assign(source);
    ASSERT_EQ(observable.Count(), 2);
    EXPECT_EQ(added, 4);
    EXPECT_EQ(observable.Items(1)->FileName, QStringLiteral("/x/b.so"));
    EXPECT_EQ(observable.Items(0)->EntryPointAddr, nullptr);
}

TEST(ExtensionList, JsonFormRoundTrips)
{
    TExtensionList list;
    list.Add(entry(QStringLiteral("/x/a.so"), QStringLiteral("a_init"), true));
    list.Add(entry(QStringLiteral("/x/b \"q\".so"), QString(), false));
    const QString text = ObjectToJSONText(&list);
    // The writer is pure ASCII and escapes the slash, as the stored settings have it.
    EXPECT_EQ(text.toStdString(),
              std::string("{\"Type\":\"TExtensionList\",\"Value\":{\"Items\":["
                             "{\"Type\":\"TSQLiteExtension\",\"Value\":{\"FileName\":\"\\/x\\/a.so\",\"EntryPoint\":"
                             "\"a_init\",\"Auto\":true}},"
                             "{\"Type\":\"TSQLiteExtension\",\"Value\":{\"FileName\":\"\\/x\\/b \\\"q\\\".so\","
                             "\"EntryPoint\":\"\",\"Auto\":false}}]}}"));

    // Starts with an entry that is not in the text, to show that reading replaces the list instead
    // of appending to it.
    TExtensionList read;
    read.Add(entry(QStringLiteral("/x/gone.so"), QStringLiteral("x"), false));
    JSONTextToObject(text, &read);
    ASSERT_EQ(read.Count(), 2);
    EXPECT_EQ(read.Items(0)->FileName, QStringLiteral("/x/a.so"));
    EXPECT_TRUE(read.Items(0)->Auto);
    EXPECT_EQ(read.Items(1)->FileName, QStringLiteral("/x/b \"q\".so"));

    // Settings written from the plain list read into the observable one.
    TExtensionListExt ext;
    JSONTextToObject(text, &ext);
    ASSERT_EQ(ext.Count(), 2);
    EXPECT_EQ(ext.Items(0)->EntryPoint, QStringLiteral("a_init"));
}

TEST(ExtensionInfo, EncodingAndNameOrder)
{
    // The whole value is compared, flags included. SQLITE_UTF8 is 1, but 1 | SQLITE_DETERMINISTIC
    // is 2049, which matches no known encoding and gives an empty text, as 0 and 6 do.
    const std::pair<int, const char *> encodings[] = {
        {1, "UTF-8"}, {2, "UTF16-LE"}, {3, "UTF16-BE"}, {4, "UTF-16"}, {5, "ANY"},
        {0, ""},      {6, ""},         {1 | SQLITE_DETERMINISTIC, ""},
    };
    for (const auto &[rep, text] : encodings) {
        EXPECT_EQ(TSQLiteFunction(QStringLiteral("f"), QString(), rep, 0).Encoding(), QString::fromUtf8(text)) << rep;
        EXPECT_EQ(TSQLiteCollation(QStringLiteral("c"), QString(), rep).Encoding(), QString::fromUtf8(text)) << rep;
    }

    TSQLiteExtensionInfo info(QStringLiteral("/x/a.so"), QStringLiteral("init"), true, false);
    for (const char *name : {"lower", "Upper", "abs", "ABS", "b"})
        info.Functions().Add(new TSQLiteFunction(QString::fromUtf8(name), QString(), 1, 1));
    // The order is by character code, so capitals come before small letters: "Upper" sorts before
    // "abs", and "ABS" and "abs" remain two separate names.
    SortByName(info.Functions());
    EXPECT_EQ(functionNames(info.Functions()),
              (QStringList{"ABS", "Upper", "abs", "b", "lower"}));
    // The five functions added above do not appear in the text: what an inspection found is not
    // part of the JSON form.
    EXPECT_EQ(ObjectToJSONText(&info).toStdString(),
              std::string("{\"Type\":\"TSQLiteExtensionInfo\",\"Value\":{\"FileName\":\"\\/x\\/a.so\","
                             "\"EntryPoint\":\"init\",\"Auto\":true,\"Loaded\":false}}"));
}

TEST(DriverExtensions, RoutineTableFollowsTheLoadedLibrary)
{
    TSQLite3DriverHackExtensionDetail &d = processDriver();
    ASSERT_NE(d.sqlite3_api_routines, nullptr);
    // SQLite packs its version as major * 1000000 + minor * 1000 + patch, so 3040001 is 3.40.1.
    // The test is tied to that library and needs a new number when the library changes.
    EXPECT_EQ(d.sqlite3_api_routines->libversion_number(), 3040001);

    // A driver of its own on the key-capable library: another table, gone with the library.
    TSQLite3DriverHackExtensionDetail other;
    ASSERT_TRUE(other.sqlite3drv_load_library(testing_support::paths::cipherLibrary()));
    ASSERT_NE(other.sqlite3_api_routines, nullptr);
    EXPECT_NE(other.sqlite3_api_routines, d.sqlite3_api_routines);
    // Asks the version once through the table and once through the driver's own function pointer;
    // equal answers show that both come from the same library.
    EXPECT_EQ(QByteArray(other.sqlite3_api_routines->libversion()), QByteArray(other.sqlite3_libversion()));
    // The table lives inside the library, so the pointer has to be null after unloading or it
    // would dangle.
    other.sqlite3drv_unload_library();
    EXPECT_EQ(other.sqlite3_api_routines, nullptr);
}

TEST(DriverExtensions, AutoExtensionsKeepTheirModules)
{
    TSQLite3DriverHackExtensionDetail &d = processDriver();
    int notices = 0;
    // The lambda refers to a local counter but is stored in the shared driver, so it must be
    // cleared before this test returns.
    d.OnAutoExtensionsChanged = [&](TSQLite3Driver *) { ++notices; };

    d.sqlite3drv_auto_load_extension(kTestExtension, kTestEntry);
    // Lowering the letters gives exactly kTestEntry again, so this is a repeated registration. It
    // still sends a notice, hence three notices but two entries.
    d.sqlite3drv_auto_load_extension(kTestExtension, QStringLiteral("TAVIRO_test_ext_init").toLower());
    d.sqlite3drv_auto_load_extension(kPcre, kPcreEntry);
    EXPECT_EQ(notices, 3);
    ASSERT_EQ(d.AutoExtensions().Count(), 2) << "the same file and entry point is kept once";
    const TSQLiteExtension *first = d.AutoExtensions().Items(0);
    EXPECT_EQ(first->FileName, kTestExtension);
    EXPECT_TRUE(first->Auto);
    EXPECT_NE(first->ExtensionHandle, nullptr);
    // Looking the symbol up in the stored handle shows that the handle is still open and that the
    // address belongs to that module.
    EXPECT_EQ(first->EntryPointAddr, ::dlsym(first->ExtensionHandle, "taviro_test_ext_init"));
    EXPECT_EQ(d.AutoExtensions().Items(1)->FileName, kPcre);

    EXPECT_EQ(valueOnNewConnection(d, "select taviro_test_twice(21)"), QStringLiteral("42"));
    // SQLite parses the REGEXP operator but has no function behind it by default, so an answer
    // here proves that the second extension reached the new connection. The pattern matches the
    // "bc" at the end of 'abc'.
    EXPECT_EQ(valueOnNewConnection(d, "select 'abc' regexp 'b.$'"), QStringLiteral("1"));

    // A failed load changes nothing.
    EXPECT_THROW(d.sqlite3drv_auto_load_extension(kPcre, QStringLiteral("missing_init")), Exception);
    EXPECT_EQ(d.AutoExtensions().Count(), 2);
    EXPECT_EQ(notices, 3);

    // The reset sends two notices of its own, taking the count from 3 to 5.
    d.sqlite3drv_reset_auto_extension();
    EXPECT_EQ(notices, 5) << "registrations end, then the modules go";
    EXPECT_EQ(d.AutoExtensions().Count(), 0);
    EXPECT_TRUE(valueOnNewConnection(d, "select taviro_test_twice(21)").startsWith(QStringLiteral("error: ")));
    d.OnAutoExtensionsChanged = nullptr;
}

TEST(DriverExtensions, InspectionRecordsFunctionsAndCollations)
{
    TSQLite3DriverHackExtensionDetail &d = processDriver();
    // A copy by value, taken before any inspection, to compare with the live table at the end of
    // the test.
    const sqlite3_api_routines table = *d.sqlite3_api_routines;

    TSQLiteExtensionInfo info(kTestExtension, kTestEntry, false, false);
    d.UpdateExtensionInfo(info);
    ASSERT_EQ(info.Functions().Count(), 2);
    const TSQLiteFunction *f0 = info.Functions().Items(0);
    const TSQLiteFunction *f1 = info.Functions().Items(1);
    EXPECT_EQ(f0->Name, QStringLiteral("taviro_test_ext"));
    EXPECT_EQ(f0->Args, 0);
    // The raw flags are kept as the extension passed them, which is why Encoding() is empty for
    // this function although it is registered as UTF-8.
    EXPECT_EQ(f0->TextRep, SQLITE_UTF8 | SQLITE_DETERMINISTIC);
    EXPECT_EQ(f0->Encoding(), QString());
    EXPECT_EQ(f1->Name, QStringLiteral("taviro_test_twice"));
    EXPECT_EQ(f1->Args, 1);
    EXPECT_EQ(f1->Encoding(), QStringLiteral("UTF-8"));
    // InstallFunction names the SQLite call that the extension used to register the item, so it
    // differs between modules: this one uses the _v2 form, the other one the older call.
    for (const TSQLiteFunction *f : {f0, f1})
        EXPECT_EQ(f->InstallFunction, QStringLiteral("sqlite3_create_function_v2"));
    ASSERT_EQ(info.Collations().Count(), 1);
    EXPECT_EQ(info.Collations().Items(0)->Name, QStringLiteral("taviro_reverse"));
    EXPECT_EQ(info.Collations().Items(0)->InstallFunction, QStringLiteral("sqlite3_create_collation"));
    EXPECT_EQ(info.Collations().Items(0)->Encoding(), QStringLiteral("UTF-8"));

    TSQLiteExtensionInfo pcre(kPcre, kPcreEntry, false, false);
    d.UpdateExtensionInfo(pcre);
    ASSERT_EQ(pcre.Functions().Count(), 1);
    EXPECT_EQ(pcre.Functions().Items(0)->Name, QStringLiteral("REGEXP"));
    EXPECT_EQ(pcre.Functions().Items(0)->Args, 2);
    EXPECT_EQ(pcre.Functions().Items(0)->InstallFunction, QStringLiteral("sqlite3_create_function"));
    EXPECT_EQ(pcre.Collations().Count(), 0);

    // The library's own table was never written.
    EXPECT_EQ(std::memcmp(&table, d.sqlite3_api_routines, sizeof table), 0);
    EXPECT_EQ(reinterpret_cast<void *>(d.sqlite3_api_routines->create_function),
              reinterpret_cast<void *>(d.sqlite3_create_function));
}

TEST(DriverExtensions, InspectionOfBadFilesGivesEmptyLists)
{
    TSQLite3DriverHackExtensionDetail &d = processDriver();
    testing_support::TempDir dir;
    QFile notALibrary(dir.file(QStringLiteral("fake.so")));
    ASSERT_TRUE(notALibrary.open(QIODevice::WriteOnly));
    notALibrary.write("not a library");
    // Closing flushes the text to disk, so the loader meets a file that exists but is no library.
    notALibrary.close();

    // One case per way to fail: a file that is no library, a file that does not exist, a symbol
    // the module lacks, and an empty entry point.
    const std::pair<QString, QString> cases[] = {
        {notALibrary.fileName(), kTestEntry},
        {QStringLiteral("/nonexistent/ext.so"), kTestEntry},
        {kTestExtension, QStringLiteral("missing_init")},
        {kTestExtension, QString()},
    };
    for (const auto &[file, entryPoint] : cases) {
        TSQLiteExtensionInfo info(file, entryPoint, false, false);
        // A leftover entry shows that a failed inspection still empties the lists instead of
        // keeping the earlier result.
        info.Functions().Add(new TSQLiteFunction(QStringLiteral("stale"), QString(), 1, 1));
        d.UpdateExtensionInfo(info);
        EXPECT_EQ(info.Functions().Count(), 0) << qPrintable(file) << " " << qPrintable(entryPoint);
        EXPECT_EQ(info.Collations().Count(), 0);
    }
}

// Inspection resets SQLite's automatic registrations; afterwards they are back, every one, and
// a connection opened before it keeps working with the extension module it shares.
TEST(DriverExtensions, InspectionRestoresAutomaticExtensions)
{
    TSQLite3DriverHackExtensionDetail &d = processDriver();
    d.sqlite3drv_auto_load_extension(kPcre, kPcreEntry);
    d.sqlite3drv_auto_load_extension(kTestExtension, kTestEntry);
    // The same module with a second entry point counts as a separate registration. Its
    // taviro_test_ext() returns 7 and replaces the one registered before it, which makes the order
    // of registration visible in SQL.
    d.sqlite3drv_auto_load_extension(kTestExtension, QStringLiteral("taviro_test_alt_init"));
    EXPECT_EQ(valueOnNewConnection(d, "select taviro_test_ext()"), QStringLiteral("7")) << "the last one registered wins";
    sqlite3 *before = nullptr;
    ASSERT_EQ(d.sqlite3_open(":memory:", &before), SQLITE_OK);

    // Two inspections follow, one that succeeds and one with a missing entry point, since the
    // registrations have to come back after either.
    TSQLiteExtensionInfo info(kTestExtension, kTestEntry, true, false);
    d.UpdateExtensionInfo(info);
    EXPECT_EQ(info.Functions().Count(), 2);
    TSQLiteExtensionInfo bad(kTestExtension, QStringLiteral("missing_init"), false, false);
    d.UpdateExtensionInfo(bad);

    EXPECT_EQ(valueOnNewConnection(d, "select taviro_test_twice(4)", before), QStringLiteral("8"));
    // Ordinary text order would return 'a' first; 'b' shows that the collation still works on the
    // connection opened before the inspections.
    EXPECT_EQ(valueOnNewConnection(d, "select x from (select 'a' x union all select 'b') order by x collate taviro_reverse",
                                   before),
              QStringLiteral("b"));
    EXPECT_EQ(valueOnNewConnection(d, "select taviro_test_twice(21)"), QStringLiteral("42"));
    EXPECT_EQ(valueOnNewConnection(d, "select 'abc' regexp 'b'"), QStringLiteral("1"));
    EXPECT_EQ(valueOnNewConnection(d, "select taviro_test_ext()"), QStringLiteral("7")) << "registered again in list order";
    d.sqlite3_close(before);

    // A connection of another thread during no inspection records nothing anywhere.
    std::thread other([&] { EXPECT_EQ(valueOnNewConnection(d, "select taviro_test_twice(1)"), QStringLiteral("2")); });
    // The thread has to finish before the count is read and before the reset below. Its connection
    // ran the automatic extensions again, yet info still holds two functions.
    other.join();
    EXPECT_EQ(info.Functions().Count(), 2);
    d.sqlite3drv_reset_auto_extension();
}

TEST(ExtensionDescriptions, UpdateInspectsEachExtensionOnce)
{
    TSQLite3DriverHackExtensionDetail &d = processDriver();
    d.sqlite3drv_auto_load_extension(kPcre, kPcreEntry);
    TDLSQLiteDatabaseExt db(&d);
    db.SetFileName(QStringLiteral(":memory:"));
    db.Open();
    db.LoadExtension(kTestExtension, kTestEntry);

    // Qualified because vmx, imported above, has a TExtensionList of its own; this one holds
    // descriptions with functions and collations and is filled by Update.
    taviro::TExtensionList infos;
    // Update returns whether anything changed, so the calls below alternate between a real change
    // and a repeat that must return false.
    EXPECT_TRUE(infos.Update(&db));
    ASSERT_EQ(infos.Count(), 2);
    EXPECT_EQ(infos.Items(0)->FileName, kPcre) << "automatic extensions come first";
    EXPECT_TRUE(infos.Items(0)->Auto);
    EXPECT_TRUE(infos.Items(0)->Loaded) << "an automatic extension is in every new connection";
    EXPECT_EQ(infos.Items(0)->Functions().Count(), 1);
    EXPECT_EQ(infos.Items(1)->FileName, kTestExtension);
    EXPECT_FALSE(infos.Items(1)->Auto);
    EXPECT_TRUE(infos.Items(1)->Loaded);
    ASSERT_EQ(infos.Items(1)->Functions().Count(), 2);
    EXPECT_EQ(infos.Items(1)->Collations().Count(), 1);

    // Nothing changed: the descriptions and what their inspection found stay as they are, and
    // the extension that is both automatic and loaded does not read as a change.
    const TSQLiteFunction *found = infos.Items(1)->Functions().Items(0);
    EXPECT_FALSE(infos.Update(&db));
    // The same pointer, not just an equal name, shows that the extension was not inspected a
    // second time.
    EXPECT_EQ(infos.Items(1)->Functions().Items(0), found);
    EXPECT_EQ(infos.FindInfo(kTestExtension, QStringLiteral("TAVIRO_TEST_EXT_INIT")), infos.Items(1));

    // Loaded by a statement as well (SQL the user runs, where the SQL function is live): one
    // description, the connection's last entry decides.
    db.SetSQLLoadExtensionEnabled(true);
    db.Execute(QStringLiteral("select load_extension('%1', '%2')").arg(kPcre, kPcreEntry));
    EXPECT_TRUE(infos.Update(&db));
    ASSERT_EQ(infos.Count(), 2);
    // Auto turns from true to false because the entry made by the statement now describes the
    // extension. That flip is the change Update reported, and the next call finds none.
    EXPECT_FALSE(infos.Items(0)->Auto);
    EXPECT_TRUE(infos.Items(0)->Loaded);
    EXPECT_FALSE(infos.Update(&db));

    // The connection closes: what it loaded goes, the automatic extension stays, not loaded.
    db.Close();
    EXPECT_TRUE(infos.Update(&db));
    ASSERT_EQ(infos.Count(), 1);
    EXPECT_EQ(infos.Items(0)->FileName, kPcre);
    // With the connection's entries gone, the driver's registration decides again, so Auto is back
    // to true.
    EXPECT_TRUE(infos.Items(0)->Auto);
    EXPECT_FALSE(infos.Items(0)->Loaded);

    // No connection: the process driver's automatic extensions only.
    EXPECT_FALSE(infos.Update(nullptr));
    d.sqlite3drv_reset_auto_extension();
    EXPECT_TRUE(infos.Update(nullptr));
    EXPECT_EQ(infos.Count(), 0);
    EXPECT_FALSE(infos.Update(nullptr));
}

TEST(ExtensionDescriptions, MergeKeepsTheOrderOfFirstSight)
{
    TSQLite3DriverHackExtensionDetail &d = processDriver();
    taviro::TExtensionList infos;
    taviro::TExtensionList wanted;
    // The files do not exist, so inspecting them finds nothing and the test depends on order and
    // identity alone.
    wanted.Add(new TSQLiteExtensionInfo(QStringLiteral("/nonexistent/a.so"), QStringLiteral("a"), false, true));
    wanted.Add(new TSQLiteExtensionInfo(QStringLiteral("/nonexistent/b.so"), QStringLiteral("b"), false, true));
    EXPECT_TRUE(infos.MergeFrom(wanted, d));
    // The wanted list goes from a, b to b, A. Merging drops a.so, keeps b.so and appends A.so
    // after it, because file names are compared with letter case.
    wanted.Delete(0);
    wanted.Add(new TSQLiteExtensionInfo(QStringLiteral("/nonexistent/A.so"), QStringLiteral("a"), false, true));
    EXPECT_TRUE(infos.MergeFrom(wanted, d));
    ASSERT_EQ(infos.Count(), 2);
    EXPECT_EQ(infos.Items(0)->FileName, QStringLiteral("/nonexistent/b.so"));
    EXPECT_EQ(infos.Items(1)->FileName, QStringLiteral("/nonexistent/A.so")) << "another file, not the same one";
    EXPECT_EQ(infos.Items(1)->Functions().Count(), 0);
}
