// Loading and unloading SQLite extensions through the main window's commands, with tiny
// extensions built by the tests: automatic ones reach the open databases without reopening
// them (attachments, in-memory rows and transactions stay), a removal reopens only after the
// user agrees when something would be lost, and keeps every other extension and attachment.
#include "FakeDialogs.h"
#include "MainViewModelTestSupport.h"
#include "ScopedService.h"
#include "TestPaths.h"
#include "Taviro.DataViewModel.h"
#include "Taviro.EditObjectDialog.h"
#include "Taviro.ExtensionOptions.h"
#include "Taviro.ExtensionsViewModel.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Vmx.DataSet.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.DriverHack.h"
#include "Vmx.SQLite3.Extensions.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.Table.h"
#include "Vmx.DataSet.Fields.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <deque>
#include <optional>

using namespace taviro;
using testing_support::paths::tinyExtension;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

struct TChosenExtension
{
    QString file;
    QString entryPoint;
    bool automatic = false;
};

// Answers the extension-options dialog from a queue, as a user would fill it in; an empty queue
// cancels.
class FakeExtensionDialog : public IEditObjectDialog
{
public:
    // Each call uses up one queued answer and writes it into the options object the command passed
    // in, so the command reads the choice from there. The checks on both arguments pin what the
    // command must hand to the dialog service.
    bool EditObject(QObject *source, const vmx::TObjectEditorContextPtr &context) override
    {
        auto *options = qobject_cast<TExtensionOptions *>(source);
        EXPECT_NE(options, nullptr);
        EXPECT_NE(dynamic_cast<TExtensionOptionsContext *>(context.get()), nullptr);
        if (!options || answers.empty())
            return false;
        // The answer is copied because pop_front destroys the queued element; a reference to it
        // would dangle in the lines that follow.
        const TChosenExtension answer = answers.front();
        answers.pop_front();
        options->SetFileName(vmx::TFileName(answer.file));
        options->SetEntryPoint(answer.entryPoint);
        options->SetAuto(answer.automatic);
        return true;
    }
    std::deque<TChosenExtension> answers;
};

// The automatic list belongs to the driver, which the whole process shares, and not to a
// connection. Casting to a reference throws std::bad_cast when the driver lacks this interface, so
// a wrong driver fails at once instead of giving a null pointer.
vmx::TSQLite3DriverHackExtensions &registry()
{
    return dynamic_cast<vmx::TSQLite3DriverHackExtensions &>(*vmx::SQLite3Driver());
}

QStringList registered()
{
    QStringList names;
    // Only the file name is kept, so the expected lists do not depend on the folder the extensions
    // were built in.
    for (int i = 0; i < registry().AutoExtensions().Count(); ++i)
        names << QFileInfo(registry().AutoExtensions().Items(i)->FileName).fileName();
    return names;
}

// The connection's extensions as "file|auto" (file without folder), in load order.
QStringList loaded(const vmx::TDLSQLiteDatabaseExt &db)
{
    QStringList rows;
    for (int i = 0; i < db.Extensions().Count(); ++i) {
        const vmx::TSQLiteExtension *e = db.Extensions().Items(i);
        // The suffix comes from the flag the connection keeps for each extension. Tests compare
        // whole lists, so both the order and the way each one was loaded are checked.
        rows << QFileInfo(e->FileName).fileName() + (e->Auto ? s("|auto") : s("|own"));
    }
    return rows;
}

// The value of one SQL expression, or the error it raised.
QString valueOf(vmx::TDLSQLiteDatabase &db, const QString &sql)
{
    // The text may go on past the expression, as in "id from archive.old_orders", since it is
    // simply placed after "select ". An SQL failure becomes a value starting with "error: ", which
    // lets a test check that a function is absent in the same way as that it is present.
    try {
        return db.GetStringValue(s("select ") + sql);
    } catch (const std::exception &e) {
        return s("error: ") + QString::fromUtf8(e.what());
    }
}

class ExtensionCommands : public ::testing::Test
{
protected:
    // The update check is replaced by an empty function, so nothing in these tests can start one.
    ExtensionCommands()
    {
        vm.StartSilentUpdateCheck = [] {};
        // The settings file holds the automatic list between runs; this test's list stays out.
        GetSettings().GetAutoExtensions()->Clear();
    }
    // The connections are closed first, then SQLite's automatic list is emptied. That list
    // outlives the view model, so an entry left in it would be loaded into the databases of the
    // next test. This body runs before the members are destroyed, so the view model and the
    // services are still there.
    ~ExtensionCommands() override
    {
        vm.MetadataList()->CloseAllDatabases();
        vmx::SQLite3Driver()->sqlite3drv_reset_auto_extension();
        GetSettings().GetAutoExtensions()->Clear();
    }

    // A file gets its script before it is opened, through a connection of its own. An in-memory
    // database exists only inside its connection, so there the script has to run after opening.
    // Tests go on using the returned reference after an unload, which relies on the reopening
    // keeping the same database object.
    vmx::TDLSQLiteDatabaseExt &open(const QString &file, const QString &alias, const QStringList &script = {})
    {
        if (file != QLatin1String(":memory:"))
            MakeDatabase(file, script);
        vm.MetadataList()->OpenDatabase(file, alias, false, QByteArray());
        vmx::TDLSQLiteDatabaseExt &db = *database(alias);
        if (file == QLatin1String(":memory:"))
            for (const QString &statement : script)
                db.Execute(statement);
        return db;
    }
    vmx::TDLSQLiteDatabaseExt *database(const QString &alias)
    {
        return vm.MetadataList()->Database(vm.MetadataList()->FindAlias(alias));
    }
    void makeCurrent(const QString &alias) { vm.MetadataList()->SetCurrentMetadata(vm.MetadataList()->FindAlias(alias)); }
    // Selects the object of the current database in the tree, as a click would.
    void selectItem(const char *name)
    {
        // The search reports through this variable, so it starts as null to make a miss visible.
        // ASSERT leaves only this helper, not the calling test.
        QObject *item = nullptr;
        vm.MetadataList()->CurrentMetadata()->FindObject(s(name), item);
        ASSERT_NE(item, nullptr) << name;
        vm.MetadataList()->SetCurrentItem(item);
    }
    QString selectedItem()
    {
        QString alias, item;
        vm.MetadataList()->GetCurrentItemName(alias, item);
        return alias + u'.' + item;
    }
    void load(const char *name, const char *entryPoint, bool automatic)
    {
        // The answer must be queued before the command runs, because the command asks the dialog
        // while it executes. The target of a non-automatic extension is the current database, so
        // tests with several open choose it first with makeCurrent.
        dialog->answers.push_back({tinyExtension(name), s(entryPoint), automatic});
        vm.acLoadExtensionExecute(nullptr);
    }
    // Unloads the extension of that file and entry point as the extensions tab names it.
    void unload(const QString &file, const char *entryPoint, bool automatic)
    {
        // The view model is given the address of a local object. It is cleared again after the
        // command, since the pointer would otherwise outlive this call.
        vmx::TSQLiteExtensionInfo selected(file, s(entryPoint), automatic, true);
        vm.SetCurrentExtension(&selected);
        vm.acUnloadExtensionExecute(nullptr);
        vm.SetCurrentExtension(nullptr);
    }

    // The order of the members matters. The program set-up needs its folder, and the fake dialogs
    // must be registered before the view model is built. As the last member the view model is also
    // destroyed first, while all of these still exist.
    testing_support::TempDir programDir;
    testing_support::TempDir dir;
    ProgramSetup program{programDir.path()};
    std::shared_ptr<FakeExtensionDialog> dialog = std::make_shared<FakeExtensionDialog>();
    ScopedService<IEditObjectDialog> dialogService{dialog};
    std::shared_ptr<RecordedMessages> messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> messageService{messages};
    std::shared_ptr<ScriptedOptions> options = std::make_shared<ScriptedOptions>();
    ScopedService<vmx::IOptionDialog> optionService{options};
    TTaviroMainViewModel vm;
};

} // namespace

TEST_F(ExtensionCommands, AnAutomaticExtensionReachesTheOpenDatabasesWithoutReopeningThem)
{
    // Each of the three databases holds something that closing its connection would lose: shop an
    // attachment, scratch its in-memory rows, and ledger an uncommitted insert.
    vmx::TDLSQLiteDatabaseExt &shop = open(dir.file(s("shop.db")), s("shop"), {s("create table orders(id)")});
    MakeDatabase(dir.file(s("archive.db")), {s("create table old_orders(id)"), s("insert into old_orders values (7)")});
    shop.Attach(dir.file(s("archive.db")), s("archive"), QByteArray());
    vmx::TDLSQLiteDatabaseExt &scratch =
        open(s(":memory:"), s("scratch"), {s("create table notes(t)"), s("insert into notes values ('kept')")});
    vmx::TDLSQLiteDatabaseExt &ledger = open(dir.file(s("ledger.db")), s("ledger"), {s("create table entries(n)")});
    ledger.Execute(s("begin"));
    ledger.Execute(s("insert into entries values (1)"));
    // The tree selection is looked up in the current database, so shop is made current again after
    // the others were opened.
    makeCurrent(s("shop"));
    selectItem("orders");

    load("answer", "sqlite3_extension_init", true);

    EXPECT_EQ(registered(), QStringList{s("answer.so")});
    for (vmx::TDLSQLiteDatabaseExt *db : {&shop, &scratch, &ledger}) {
        EXPECT_EQ(valueOf(*db, s("answer()")), s("42")) << db->AliasName().toStdString();
        EXPECT_EQ(loaded(*db), QStringList{s("answer.so|auto")});
    }
    // These checks tell loading into a live connection from reopening it. A reopened scratch would
    // have no notes table, and a reopened ledger would have no transaction and would count 0
    // entries.
    EXPECT_EQ(valueOf(shop, s("id from archive.old_orders")), s("7"));
    EXPECT_EQ(valueOf(scratch, s("t from notes")), s("kept"));
    EXPECT_TRUE(ledger.InTransaction());
    EXPECT_EQ(valueOf(ledger, s("count(*) from entries")), s("1"));
    EXPECT_EQ(selectedItem(), s("shop.orders"));
    // The command stores the folder of the chosen file, not the file itself.
    EXPECT_EQ(vmx::KeyValueSettings()->GetValues(s("LastExtensionDirectory")),
              QFileInfo(tinyExtension("answer")).absolutePath());
    EXPECT_TRUE(messages->shown.empty());

    // A database opened afterwards gets it from SQLite itself.
    vmx::TDLSQLiteDatabaseExt &later = open(dir.file(s("later.db")), s("later"));
    EXPECT_EQ(valueOf(later, s("answer()")), s("42"));
}

TEST_F(ExtensionCommands, AnExtensionOfOneDatabaseIsLoadedOnlyThere)
{
    vmx::TDLSQLiteDatabaseExt &shop = open(dir.file(s("shop.db")), s("shop"));
    vmx::TDLSQLiteDatabaseExt &other = open(dir.file(s("other.db")), s("other"));
    // Opening other came later, and the dialog's answer names no database, so the current one
    // decides where the extension goes.
    makeCurrent(s("shop"));
    load("doubler", "sqlite3_doubler_init", false);
    EXPECT_EQ(valueOf(shop, s("doubled(21)")), s("42"));
    EXPECT_EQ(loaded(shop), QStringList{s("doubler.so|own")});
    EXPECT_TRUE(valueOf(other, s("doubled(21)")).startsWith(s("error: no such function")));
    // An empty automatic list means that databases opened later would not get this extension
    // either.
    EXPECT_TRUE(registered().isEmpty());
}

// What the load command does when it cannot load, table by table: the user's answer, what is
// shown or raised, and that nothing is loaded or registered. The tree item comes back each time.
TEST_F(ExtensionCommands, ALoadThatCannotHappenLoadsNothingAndSaysWhy)
{
    // A refusal reaches the user in one of two ways: as a warning in the message dialog or as an
    // exception raised by the command. A case with both texts empty expects neither.
    struct Case
    {
        const char *name;
        std::optional<TChosenExtension> answer; // none: the dialog is cancelled
        bool withDatabase;
        QString warning;
        QString error; // a part of the raised text
    };
    const QString missing = dir.file(s("gone/missing.so"));
    const QString answer = tinyExtension("answer");
    const Case cases[] = {
        {"cancelled", std::nullopt, true, {}, {}},
        {"missing file", TChosenExtension{missing, s("sqlite3_extension_init"), true}, true, {},
         s("Could not open file: %1.").arg(missing)},
        {"one database's extension without a database", TChosenExtension{answer, s("sqlite3_extension_init"), false},
         false, s("Only auto extensions are allowed if no database is opened."), {}},
        {"automatic with a wrong entry point", TChosenExtension{answer, s("no_such_init"), true}, true, {},
         s("Entry point no_such_init not found in library: %1").arg(answer)},
        {"own with a wrong entry point", TChosenExtension{answer, s("no_such_init"), false}, true, {},
         s("no_such_init")},
    };
    // Each round that needs a database gets a new file, shop1.db to shop4.db here, because the
    // script would fail on a table that already exists. The round without a database does not
    // advance the number.
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Closing everything at the start keeps the rounds apart, and gives the round without a
        // database the empty list its warning depends on.
        vm.MetadataList()->CloseAllDatabases();
        messages->shown.clear();
        if (c.withDatabase) {
            open(dir.file(QStringLiteral("shop%1.db").arg(++round)), s("shop"), {s("create table orders(id)")});
            selectItem("orders");
        }
        if (c.answer)
            dialog->answers.push_back(*c.answer);
        QString raised;
        try {
            vm.acLoadExtensionExecute(nullptr);
        } catch (const std::exception &e) {
            raised = QString::fromUtf8(e.what());
        }
        // Only a part of the text is compared. For the non-automatic extension that part is just
        // the name of the entry point, so the rest of the message may vary.
        if (c.error.isEmpty())
            EXPECT_EQ(raised, QString());
        else
            EXPECT_TRUE(raised.contains(c.error)) << raised.toStdString();
        if (!c.warning.isEmpty()) {
            ASSERT_EQ(messages->shown.size(), 1u);
            EXPECT_EQ(messages->shown[0].first, vmx::TMsgDlgType::mtWarning);
            EXPECT_EQ(messages->shown[0].second, c.warning);
        } else {
            EXPECT_TRUE(messages->shown.empty());
        }
        // The automatic case with a wrong entry point matters most here: had it stayed registered,
        // SQLite would try it again on each database opened later.
        EXPECT_TRUE(registered().isEmpty());
        if (c.withDatabase) {
            EXPECT_TRUE(loaded(*database(s("shop"))).isEmpty());
            EXPECT_EQ(selectedItem(), s("shop.orders"));
        }
    }
}

TEST_F(ExtensionCommands, UnloadingFromAnInMemoryDatabaseAsksAndNoKeepsEverything)
{
    vmx::TDLSQLiteDatabaseExt &scratch =
        open(s(":memory:"), s("scratch"), {s("create table notes(t)"), s("insert into notes values ('kept')")});
    load("doubler", "sqlite3_doubler_init", false);
    load("answer", "sqlite3_extension_init", false);

    // The message dialog is scripted to answer No. Unloading means closing the connection and
    // loading the remaining extensions into a new one, and for an in-memory database that would
    // discard the rows, hence the question.
    messages->answers = {vmx::mrNo};
    unload(tinyExtension("doubler"), "sqlite3_doubler_init", false);
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown[0].first, vmx::TMsgDlgType::mtConfirmation);
    EXPECT_TRUE(messages->shown[0].second.contains(s("scratch"))) << messages->last().toStdString();
    EXPECT_EQ(valueOf(scratch, s("t from notes")), s("kept"));
    EXPECT_EQ(valueOf(scratch, s("doubled(2)")), s("4"));
    EXPECT_EQ(loaded(scratch), (QStringList{s("doubler.so|own"), s("answer.so|own")}));

    // Yes reopens it, which is what the user agreed to lose.
    messages->answers = {vmx::mrYes};
    unload(tinyExtension("doubler"), "sqlite3_doubler_init", false);
    // The missing table and the missing function show that the connection really was replaced.
    // answer() still gives 42, so the extension that was not removed has been loaded into the new
    // connection.
    EXPECT_TRUE(valueOf(scratch, s("t from notes")).startsWith(s("error: no such table")));
    EXPECT_TRUE(valueOf(scratch, s("doubled(2)")).startsWith(s("error: no such function")));
    EXPECT_EQ(valueOf(scratch, s("answer()")), s("42"));
}

TEST_F(ExtensionCommands, AnOpenTransactionOrTemporaryTableIsAskedAboutToo)
{
    vmx::TDLSQLiteDatabaseExt &shop = open(dir.file(s("shop.db")), s("shop"), {s("create table orders(id)")});
    load("doubler", "sqlite3_doubler_init", false);
    // Answering No leaves doubler loaded, so the second round starts with the same extension and
    // needs no new load. Each round must raise one question for its own reason.
    for (const char *setUp : {"begin", "create temp table scratch(x)"}) {
        SCOPED_TRACE(setUp);
        shop.Execute(s(setUp));
        messages->shown.clear();
        messages->answers = {vmx::mrNo};
        unload(tinyExtension("doubler"), "sqlite3_doubler_init", false);
        EXPECT_EQ(messages->shown.size(), 1u);
        EXPECT_EQ(valueOf(shop, s("doubled(2)")), s("4"));
        if (QLatin1String(setUp) == QLatin1String("begin")) {
            EXPECT_TRUE(shop.InTransaction());
            // Without this commit the transaction would still be open in the second round, and the
            // question there would no longer prove that a temporary table is enough to cause it.
            shop.Execute(s("commit"));
        }
    }
}

// A row typed into the data tab would go with the connection's statements: the user applies
// it first, or cancels the unloading.
TEST_F(ExtensionCommands, ARowTypedIntoTheDataTabIsAppliedOrTheUnloadingCancelled)
{
    vmx::TDLSQLiteDatabaseExt &shop =
        open(dir.file(s("shop.db")), s("shop"), {s("create table t(id integer primary key, a text)"),
                                                  s("insert into t(a) values ('x')")});
    load("doubler", "sqlite3_doubler_init", false);
    auto *data = FindTab<TTaviroDataViewModel>(vm);
    ASSERT_NE(data, nullptr);
    data->SetCurrentObject(vm.MetadataList()->CurrentMetadata()->FindTable(s("t")));
    // The tab fills its data set after the call has returned. Editing has to wait until the set is
    // active and no refresh is pending, or the refresh could replace the row being edited.
    ASSERT_TRUE(testing_support::waitUntil([&] { return data->DataSet().Active() && !data->RefreshPending(); }));
    vmx::TDLTable &rows = data->DataSet();
    rows.Edit();
    // The value is set but not posted, so at this point it exists only in the data set's edit
    // buffer and not in the database.
    rows.FieldByName(s("a"))->SetAsString(s("typed"));

    options->answers = {2}; // Cancel
    unload(tinyExtension("doubler"), "sqlite3_doubler_init", false);
    EXPECT_EQ(options->captions, std::vector<QString>{s("Pending changes")});
    // Cancelling stops the command before anything is closed: the row is still in edit state and
    // the function still works.
    EXPECT_EQ(rows.State(), vmx::dsEdit);
    EXPECT_EQ(valueOf(shop, s("doubled(2)")), s("4"));

    options->answers = {0}; // Apply
    unload(tinyExtension("doubler"), "sqlite3_doubler_init", false);
    // The value is read through the reopened connection, so the row was written before the old one
    // was closed. No confirmation is shown, since a file database without a transaction or
    // temporary table loses nothing once the row is applied.
    EXPECT_EQ(valueOf(shop, s("a from t")), s("typed"));
    EXPECT_TRUE(valueOf(shop, s("doubled(2)")).startsWith(s("error: no such function")));
    EXPECT_TRUE(messages->shown.empty());
}

TEST_F(ExtensionCommands, UnloadingKeepsTheOtherExtensionsAndTheAttachments)
{
    vmx::TDLSQLiteDatabaseExt &shop = open(dir.file(s("shop.db")), s("shop"), {s("create table orders(id)")});
    MakeDatabase(dir.file(s("archive.db")), {s("create table old_orders(id)"), s("insert into old_orders values (7)")});
    shop.Attach(dir.file(s("archive.db")), s("archive"), QByteArray());
    selectItem("orders");
    // Three extensions are loaded with doubler in the middle, so its removal also shows that the
    // ones before and after it keep their order.
    load("answer", "sqlite3_extension_init", false);
    load("doubler", "sqlite3_doubler_init", false);
    load("bylength", "sqlite3_bylength_init", false);

    // A file named in other letter case is another file: nothing matches, and only the
    // reopening happens. The entry point may be written in any case.
    QString upper = tinyExtension("doubler");
    upper.replace(s("doubler.so"), s("DOUBLER.so"));
    unload(upper, "sqlite3_doubler_init", false);
    EXPECT_EQ(loaded(shop), (QStringList{s("answer.so|own"), s("doubler.so|own"), s("bylength.so|own")}));
    // Here the file matches exactly and only the entry point differs in case, which is enough to
    // find and remove the extension.
    unload(tinyExtension("doubler"), "SQLITE3_DOUBLER_INIT", false);

    EXPECT_TRUE(messages->shown.empty()) << messages->last().toStdString();
    EXPECT_EQ(loaded(shop), (QStringList{s("answer.so|own"), s("bylength.so|own")}));
    EXPECT_TRUE(valueOf(shop, s("doubled(2)")).startsWith(s("error: no such function")));
    EXPECT_EQ(valueOf(shop, s("answer()")), s("42"));
    // What proves the extension is loaded is that the statement runs at all, since SQLite rejects
    // an unknown collation. The result alone would not: a, bb, ccc is also their plain text order.
    EXPECT_EQ(valueOf(shop, s("group_concat(x, ',') from (select column1 as x from (values ('ccc'), ('a'), ('bb')) "
                              "order by x collate by_length)")),
              s("a,bb,ccc"));
    // Attachments belong to a connection, so a closed one forgets them. Reading 7 through the
    // archive schema shows that the command attached the file again.
    EXPECT_EQ(valueOf(shop, s("id from archive.old_orders")), s("7"));
    EXPECT_EQ(selectedItem(), s("shop.orders"));
}

TEST_F(ExtensionCommands, UnloadingAnAutomaticExtensionRemovesItEverywhereAndKeepsTheOthersRegistered)
{
    vmx::TDLSQLiteDatabaseExt &shop = open(dir.file(s("shop.db")), s("shop"));
    vmx::TDLSQLiteDatabaseExt &other = open(dir.file(s("other.db")), s("other"));
    load("answer", "sqlite3_extension_init", true);
    load("doubler", "sqlite3_doubler_init", true);
    // One connection also has an extension of its own, which comes back after the reopening.
    makeCurrent(s("other"));
    load("bylength", "sqlite3_bylength_init", false);

    // The current database is other at this point, yet the removal must reach shop as well,
    // because an automatic extension belongs to all the open connections.
    unload(tinyExtension("answer"), "sqlite3_extension_init", true);

    EXPECT_EQ(registered(), QStringList{s("doubler.so")});
    for (vmx::TDLSQLiteDatabaseExt *db : {&shop, &other}) {
        SCOPED_TRACE(db->AliasName().toStdString());
        EXPECT_TRUE(valueOf(*db, s("answer()")).startsWith(s("error: no such function")));
        EXPECT_EQ(valueOf(*db, s("doubled(4)")), s("8"));
    }
    EXPECT_EQ(loaded(shop), QStringList{s("doubler.so|auto")});
    // The automatic extension comes before the connection's own one. In shop, which has none of
    // its own, only doubler is left.
    EXPECT_EQ(loaded(other), (QStringList{s("doubler.so|auto"), s("bylength.so|own")}));
    vmx::TDLSQLiteDatabaseExt &later = open(dir.file(s("later.db")), s("later"));
    EXPECT_TRUE(valueOf(later, s("answer()")).startsWith(s("error: no such function")));
}

// The extensions tab names the extension to unload; it lets go of its database while the
// connection is closed, and follows it again afterwards.
TEST_F(ExtensionCommands, TheExtensionsTabSelectsWhatIsUnloadedAndFollowsTheReopenedDatabase)
{
    open(dir.file(s("shop.db")), s("shop"));
    vm.acViewExtensionsExecute(nullptr);
    auto *tab = FindTab<TTaviroExtensionsViewModel>(vm);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(vm.SelectedViewModel(), tab);
    // The tab is pointed at the database by hand, so its later return to the same metadata can be
    // checked against a known start.
    tab->SetMetadata(vm.MetadataList()->CurrentMetadata());
    load("doubler", "sqlite3_doubler_init", false);
    load("answer", "sqlite3_extension_init", false);
    // The rows arrive after the load commands have returned, so the test waits for both before it
    // moves to the first one.
    ASSERT_TRUE(testing_support::waitUntil([&] { return tab->ExtensionsDataSet()->RecordCount() == 2; }));

    tab->ExtensionsDataSet()->First();
    ASSERT_NE(tab->CurrentExtension(), nullptr);
    // The rows follow the load order, so the first is doubler. This test passes the tab's own
    // object to the command, where the unload helper would pass a local one; that object may not
    // survive the refresh, so it is not touched after the command.
    vm.SetCurrentExtension(tab->CurrentExtension());
    EXPECT_EQ(QFileInfo(vm.CurrentExtension()->FileName).fileName(), s("doubler.so"));
    vm.acUnloadExtensionExecute(nullptr);

    EXPECT_EQ(tab->Metadata(), vm.MetadataList()->CurrentMetadata());
    // The drop from two rows to one shows that the tab has read the reopened connection and is not
    // still showing its old list. The row left must be answer.so.
    ASSERT_TRUE(testing_support::waitUntil([&] { return tab->ExtensionsDataSet()->RecordCount() == 1; }));
    tab->ExtensionsDataSet()->First();
    EXPECT_EQ(QFileInfo(tab->ExtensionsDataSet()->FieldByName(s("FileName"))->AsString()).fileName(), s("answer.so"));
}
