// What the main window's model asks before the window closes and what each answer keeps, the
// switch to another SQLite library with the open databases put back, the desktop's file
// associations, the auto-save of SQL tabs, and one running copy per user.
#include "MainViewModelTestSupport.h"
#include "TestPaths.h"
#include "FakeDialogs.h"
#include "ScopedService.h"
#include "Taviro.DataViewModel.h"
#include "Taviro.FileAssociations.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.QueuedWrites.h"
#include "Taviro.SQLViewModel.h"
#include "Taviro.Settings.h"
#include "Taviro.SettingsService.h"
#include "TestSupport.h"
#include "Vmx.DataSet.Fields.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.DriverHack.h"
#include "Vmx.SQLite3.Extensions.h"
#include "Vmx.SQLite3.Table.h"
#include "Vmx.System.AppFolders.h"
#include "WindowThreadTime.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>


using namespace taviro;
using testing_support::waitUntil;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Opens a connection of its own, so it sees committed data and not what the model's connection
// holds in an open transaction. That is how the tests tell a posted edit from a committed one.
QString readOne(const QString &file, const QString &sql)
{
    vmx::TDLSQLiteDatabase db;
    db.SetFileName(file);
    db.Open();
    return db.GetStringValue(sql);
}

// Every question is answered from a script, so a test lists the answers first, then calls close()
// and compares the captions that were asked.
class MainViewModelClose : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vm = std::make_unique<TTaviroMainViewModel>();
        // Put in place right after construction so that no real update check starts. A test that
        // builds another model has to set it again.
        vm->StartSilentUpdateCheck = [] {};
        file = dataDir.file(s("close.db"));
        // The not null column lets a test provoke a refused post by clearing the field; the single
        // row 'x' is the value to compare with afterwards.
        MakeDatabase(file, {s("create table t(id integer primary key, a text not null)"), s("insert into t(a) values ('x')")});
        vm->MetadataList()->OpenDatabase(file, s("close"), false, {});
    }
    // Ends the model while the scripted dialogs and both folders still exist. Left to member
    // order, the dialog service would go first, as it is declared after the model.
    void TearDown() override { vm.reset(); }

    // The callers dereference the result at once, so a tab of the asked type has to be open.
    template <class T>
    T *tab()
    {
        return FindTab<T>(*vm);
    }
    // Follows the current database. After a test opens a second one, this can mean that one until
    // the first is selected again.
    vmx::TDLSQLiteDatabaseExt &db() { return *vm->MetadataList()->Database(vm->CurrentMetadata()); }
    // Shows table t on the data tab and starts an edit of its row.
    vmx::TDLTable &editRow(const QString &value)
    {
        auto *data = tab<TTaviroDataViewModel>();
        data->SetCurrentObject(vm->CurrentMetadata()->FindTable(s("t")));
        // The table is loaded asynchronously, and an edit begun before the refresh has settled
        // would work on rows about to be replaced. This is an EXPECT because an ASSERT returns
        // without a value and would not compile here.
        EXPECT_TRUE(waitUntil([&] { return data->DataSet().Active() && !data->RefreshPending(); }));
        vmx::TDLTable &ds = data->DataSet();
        ds.Edit();
        // A null string stands for SQL null and clears the field; an empty but not null string
        // would be stored as text.
        if (value.isNull())
            ds.FieldByName(s("a"))->Clear();
        else
            ds.FieldByName(s("a"))->SetAsString(value);
        return ds;
    }
    bool close()
    {
        // Starts as true, so a false result can come from the model alone. The call asks and acts
        // on the answers but closes no window, so a test may repeat it.
        bool canClose = true;
        vm->ViewCloseQuery(nullptr, canClose);
        return canClose;
    }

    testing_support::TempDir programDir;
    testing_support::TempDir dataDir;
    // Built from the folder's path, so it has to stay below programDir, which is initialised
    // first.
    ProgramSetup program{programDir.path()};
    std::unique_ptr<TTaviroMainViewModel> vm;
    QString file;
    // The answers are button positions, taken in the order the questions come. This must precede
    // optionService, whose initialiser uses it.
    std::shared_ptr<ScriptedOptions> options = std::make_shared<ScriptedOptions>();
    ScopedService<vmx::IOptionDialog> optionService{options};

};

TEST_F(MainViewModelClose, ThreeQuestionsInOrderAndCancelKeepsWhatTheEarlierAnswersDid)
{
    // Three things are left open on purpose, one for each question: an unposted edit, a
    // transaction and an unsaved script.
    vmx::TDLTable &ds = editRow(s("posted"));
    db().BeginTransaction();
    tab<TTaviroSQLViewModel>()->SetSQL(s("select 1"));

    // The numbers index the choices of each question: 0 is "Apply" and 2 is "Cancel" in the list
    // checked below.
    options->answers = {0, 2}; // Apply, then Cancel at the transaction
    EXPECT_FALSE(close());
    EXPECT_EQ(options->captions, std::vector<QString>({s("Pending changes"), s("Active transaction")}));
    EXPECT_EQ(options->prompts.at(1), s("Commit or rollback active transactions?"));
    EXPECT_EQ(options->choices.at(0), QStringList({s("Apply"), s("Do not apply"), s("Cancel")}));
    EXPECT_EQ(ds.State(), vmx::dsBrowse) << "the edit is posted";
    EXPECT_TRUE(db().InTransaction()) << "and the transaction still open";
    // The edit is posted inside the open transaction, so a separate connection still reads the old
    // value.
    EXPECT_EQ(readOne(file, s("select a from t")), s("x")) << "nothing committed";

    options->captions.clear();
    options->answers = {0, 2}; // Commit, then Cancel at the files
    EXPECT_FALSE(close());
    // The question about pending changes is gone, because the edit was posted in the first round.
    // This round gets one question further and stops at the files.
    EXPECT_EQ(options->captions, std::vector<QString>({s("Active transaction"), s("Unsaved files")}));
    EXPECT_FALSE(db().InTransaction());
    EXPECT_EQ(readOne(file, s("select a from t")), s("posted"));
    EXPECT_FALSE(tab<TTaviroSQLViewModel>()->Saved()) << "Cancel saves nothing";

    options->captions.clear();
    // One answer is enough now, as the earlier rounds have settled the edit and the transaction.
    options->answers = {0}; // Save
    EXPECT_TRUE(close());
    EXPECT_EQ(options->captions, std::vector<QString>({s("Unsaved files")}));
    // The tab was never given a file name, so its text goes to the first numbered auto-save file,
    // and the settings list that file for reopening.
    const QString autoSaved = TTaviroMainViewModel::GetAutoSaveFileName(1);
    EXPECT_TRUE(QFile::exists(autoSaved)) << autoSaved.toStdString();
    EXPECT_EQ(GetSettings().GetSQLFiles(), QStringList({autoSaved}));
}

TEST_F(MainViewModelClose, DoNotApplyAndRollbackLeaveTheFileAsItWas)
{
    vmx::TDLTable &ds = editRow(s("dropped"));
    db().BeginTransaction();
    // A second change, made in the transaction itself, so that Rollback has something to undo
    // besides the edit that was never posted.
    db().Execute(s("insert into t(a) values ('in transaction')"));
    options->answers = {1, 1, 1}; // Do not apply, Rollback, Discard
    tab<TTaviroSQLViewModel>()->SetSQL(s("select 2"));
    EXPECT_TRUE(close());
    EXPECT_EQ(options->captions.size(), 3u);
    EXPECT_EQ(ds.State(), vmx::dsEdit) << "nothing posted";
    EXPECT_FALSE(db().InTransaction());
    // One value checks both changes: a surviving insert would add a second item to the list, and a
    // posted edit would replace the x.
    EXPECT_EQ(readOne(file, s("select group_concat(a) from t")), s("x"));
    EXPECT_FALSE(QFile::exists(TTaviroMainViewModel::GetAutoSaveFileName(1)) && tab<TTaviroSQLViewModel>()->Saved());
}

TEST_F(MainViewModelClose, AFailingPostOrSaveIsShownAndTheWindowStaysOpen)
{
    // Collects the error messages shown from here on, in place of a dialog. Both blocks share it,
    // so the second clears it first.
    RecordedErrors shown;
    {
        SCOPED_TRACE("a post the table refuses");
        // A null string clears the field, which the table's not null column does not allow.
        vmx::TDLTable &ds = editRow(QString());
        options->answers = {0};
        EXPECT_FALSE(close());
        // An ASSERT, because the next line reads the first message and needs it to exist.
        ASSERT_EQ(shown.messages.size(), 1);
        EXPECT_EQ(shown.messages.first(), s("Field 'a' must have a value"));
        EXPECT_EQ(ds.State(), vmx::dsEdit) << "the edit is still there to correct";
        // Without this the second block would be asked about the pending edit first and would
        // spend its one answer there.
        ds.Cancel();
    }
    {
        SCOPED_TRACE("a script that cannot be written");
        shown.messages.clear();
        // A file stands where the script's folder would be made.
        QFile blocker(dataDir.file(s("blocker")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        auto *sql = tab<TTaviroSQLViewModel>();
        // The path leads through a regular file, so the folder cannot be made whatever rights the
        // test runs with.
        sql->SetFileName(dataDir.file(s("blocker/script.sql")));
        sql->SetSQL(s("select 3"));
        options->answers = {0};
        EXPECT_FALSE(close());
        EXPECT_EQ(shown.messages.size(), 1);
        EXPECT_FALSE(sql->Saved());
    }
}

TEST_F(MainViewModelClose, WithAutoSaveTheTabsAreSavedWithoutAQuestion)
{
    // With this on, the question about unsaved files is skipped and its saving is done directly,
    // which the empty caption list proves.
    GetSettings().SetAutoSaveFiles(true);
    auto *sql = tab<TTaviroSQLViewModel>();
    sql->SetSQL(s("select 'kept'"));
    EXPECT_TRUE(vm->HasModifiedSQLFiles());
    EXPECT_TRUE(close());
    EXPECT_TRUE(options->captions.empty());
    QFile saved(TTaviroMainViewModel::GetAutoSaveFileName(1));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(saved.readAll()).contains(s("select 'kept'")));
    EXPECT_EQ(sql->FileName(), QString()) << "the tab keeps no auto-save name of its own";

    sql->SetSQL(s("select 'again'"));
    // Removed first, so that finding the file afterwards proves that the auto-save call itself
    // wrote it.
    QFile::remove(UserSettingsFileName());
    vm->AutoSaveSQLFiles(false);
    EXPECT_TRUE(sql->Saved());
    EXPECT_TRUE(QFile::exists(UserSettingsFileName())) << "the settings file is written at once";
}

TEST_F(MainViewModelClose, TheOpenDatabasesAreStoredAsSoonAsTheListChanges)
{
    TTaviroSettings &settings = GetSettings();
    // The settings object is shared through GetSettings(), so the old value is kept and put back
    // at the end.
    const bool remember = settings.GetRememberOpenDatabases();
    settings.SetRememberOpenDatabases(true);
    // Whether the settings file remembers the database file (its JSON escapes the slashes).
    const auto remembered = [](const QString &fileName) {
        // Reads the file and not the settings object, since the file is what a killed program
        // leaves behind. A path such as /tmp/other.db is searched for as \/tmp\/other.db.
        QFile file(UserSettingsFileName());
        return file.open(QIODevice::ReadOnly)
               && QString::fromUtf8(file.readAll()).contains(QString(fileName).replace(u'/', s("\\/")));
    };
    // A program killed after the open still reopens both files; one killed after the close,
    // only the one left.
    QFile::remove(UserSettingsFileName());
    const QString other = dataDir.file(s("other.db"));
    MakeDatabase(other, {s("create table o(x)")});
    vm->MetadataList()->OpenDatabase(other, s("other"), false, {});
    // The write follows the list change with a delay, so the test polls for it instead of checking
    // once.
    EXPECT_TRUE(waitUntil([&] { return remembered(other) && remembered(file); }));
    // The database opened last is the current one, so this closes other.db and leaves the
    // fixture's file open.
    vm->MetadataList()->CloseCurrentDatabase();
    EXPECT_TRUE(waitUntil([&] { return !remembered(other) && remembered(file); }));
    settings.SetRememberOpenDatabases(remember);
}

TEST_F(MainViewModelClose, SwitchingTheLibraryPutsTheOpenDatabasesBackAndCancelKeepsTheOldOne)
{
    const QString other = dataDir.file(s("other.db"));
    MakeDatabase(other, {s("create table o(x)")});
    vm->MetadataList()->OpenDatabase(other, s("other"), false, {});
    // Makes the fixture's database current again with table t selected. This is the place the
    // switch has to restore, and it also decides which database db() means below.
    vm->MetadataList()->SelectItem(s("close"), s("t"));
    // An absent cache gives an empty text and an empty cache gives "0", so the later comparison
    // tells the two apart.
    const QString stored = GetSettings().GetDbCache() ? QString::number(GetSettings().GetDbCache()->Count()) : QString();
    // The open transaction is what makes the switch ask a question, first answered with Cancel and
    // then with Commit.
    db().BeginTransaction();
    const QString before = vm->DriverDescription();
    const QString keyLibrary = programDir.file(s("libsqlcipher.so"));
    QFile::copy(testing_support::paths::cipherLibrary(), keyLibrary);

    options->answers = {2}; // Cancel at the transaction
    // The setting is changed before the switch is tried, so a cancelled switch has to put the old
    // value back, as checked below.
    GetSettings().SetSQLiteLibrary(keyLibrary);
    vm->SetSQLiteLibrary(keyLibrary);
    EXPECT_EQ(vm->DriverDescription(), before);
    EXPECT_FALSE(vm->SupportsEncryption());
    EXPECT_TRUE(db().InTransaction());
    EXPECT_EQ(GetSettings().GetSQLiteLibrary(), QString()) << "the setting names the library that stays";

    // Registered with the library still loaded, so the checks after the switch show whether the
    // registration is carried over to the new one.
    vmx::SQLite3Driver()->sqlite3drv_auto_load_extension(testing_support::paths::testExtension(), s("taviro_test_ext_init"));
    options->answers = {0}; // Commit
    vm->SetSQLiteLibrary(keyLibrary);
    EXPECT_EQ(vmx::SQLite3Driver()->DLLFileName(), keyLibrary);
    EXPECT_TRUE(vm->SupportsEncryption());
    EXPECT_TRUE(vm->DriverDescription().startsWith(s("SQLite library: libsqlcipher.so")));
    // An ASSERT, because the following checks look into the reopened list.
    ASSERT_EQ(vm->MetadataList()->Count(), 2);
    EXPECT_NE(vm->MetadataList()->FindAlias(s("close")), nullptr);
    EXPECT_NE(vm->MetadataList()->FindAlias(s("other")), nullptr);
    EXPECT_EQ(vm->CurrentMetadata()->AliasName(), s("close")) << "the remembered item is selected again";
    EXPECT_EQ(qobject_cast<vmx::TBaseTableInfo *>(vm->MetadataList()->CurrentObject())->Name(), s("t"));
    EXPECT_EQ(GetSettings().GetDbCache() ? QString::number(GetSettings().GetDbCache()->Count()) : QString(), stored)
        << "the remembered databases of the settings are untouched";
    auto *driver = dynamic_cast<vmx::TSQLite3DriverHackExtensions *>(vmx::SQLite3Driver());
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->AutoExtensions().Count(), 1) << "the automatic extension is registered with the new library";
    // The function comes from the extension, so the query can succeed only if the extension was
    // loaded into the reopened connection.
    EXPECT_EQ(db().GetStringValue(s("select taviro_test_ext()")), s("42")) << "and loads into the reopened databases";
    // The driver is reached through a global function and outlives this test, so the registration
    // is taken back before other tests open databases.
    driver->sqlite3drv_reset_auto_extension();
}

TEST_F(MainViewModelClose, TheLoadedLibraryChosenAgainIsNoSwitchAndARealOneAsksBeforeMemoryIsLost)
{
    auto messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> messageService{messages};
    vm->MetadataList()->OpenDatabase(s(":memory:"), s("memory"), false, {});
    // A QPointer becomes null when its object is destroyed, so the checks below notice a database
    // that was closed and opened again, even under the same alias.
    QPointer<vmx::TDLSQLiteDatabaseExt> memory = vm->MetadataList()->Database(vm->MetadataList()->FindAlias(s("memory")));
    ASSERT_NE(memory, nullptr);
    memory->Execute(s("create table kept(x)"));
    memory->Execute(s("insert into kept values (1)"));
    // A temporary table lives and dies with its connection. Counting its rows therefore fails if
    // the connection was replaced, although the count itself is 0.
    db().Execute(s("create temp table scratch(y)"));

    // A fresh install stores no library; the one offered is the one loaded.
    ASSERT_EQ(vm->SQLiteLibrary(), QString());
    // The loaded library can be named in two ways, by the default name or by the full path of the
    // loaded file; neither may count as a switch.
    for (const QString &same : {s(vmx::DefaultSQLiteLibrary), vmx::SQLite3Driver()->LoadedFilePath()}) {
        GetSettings().SetSQLiteLibrary(same);
        vm->SetSQLiteLibrary(same);
        EXPECT_TRUE(messages->shown.empty()) << same.toStdString();
        ASSERT_NE(memory, nullptr) << same.toStdString();
        EXPECT_EQ(memory->GetStringValue(s("select count(*) from kept")), s("1"));
        EXPECT_EQ(db().GetStringValue(s("select count(*) from temp.scratch")), s("0")) << "the temporary table is there";
    }

    const QString keyLibrary = programDir.file(s("libsqlcipher.so"));
    QFile::copy(testing_support::paths::cipherLibrary(), keyLibrary);
    const QString loaded = vmx::SQLite3Driver()->DLLFileName();
    const QString before = GetSettings().GetSQLiteLibrary();
    // The first real switch is refused. Library, setting and in-memory rows must then all be as
    // before.
    messages->answers = {vmx::mrNo};
    GetSettings().SetSQLiteLibrary(keyLibrary);
    vm->SetSQLiteLibrary(keyLibrary);
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_TRUE(messages->last().contains(s("in-memory databases and temporary objects will be lost")));
    EXPECT_EQ(vmx::SQLite3Driver()->DLLFileName(), loaded) << "No keeps the library";
    EXPECT_EQ(GetSettings().GetSQLiteLibrary(), before);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->GetStringValue(s("select count(*) from kept")), s("1"));

    messages->answers = {vmx::mrYes};
    GetSettings().SetSQLiteLibrary(keyLibrary);
    vm->SetSQLiteLibrary(keyLibrary);
    EXPECT_EQ(vmx::SQLite3Driver()->DLLFileName(), keyLibrary);
    // One message for each real attempt. The in-memory database is not looked at again, since the
    // switch the user accepted gives it up.
    EXPECT_EQ(messages->shown.size(), 2u);
}

// Auto-save is off: what the user discards is this session's typing, never a text saved before.
TEST_F(MainViewModelClose, DiscardKeepsEveryTabsSavedTextInItsOwnFile)
{
    const QString first = TTaviroMainViewModel::GetAutoSaveFileName(1);
    const QString second = TTaviroMainViewModel::GetAutoSaveFileName(2);
    // The files are written before any save by the model, so their folder may not exist yet.
    QDir().mkpath(QFileInfo(first).absolutePath());
    const auto write = [](const QString &name, const char *text) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    // A missing file reads as an empty string, which differs from both saved texts and so fails
    // the comparison.
    const auto read = [](const QString &name) {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    write(first, "select 'first'");
    write(second, "select 'second'");
    // Clears a possible leftover, so that the file's absence at the end says something about this
    // close.
    QFile::remove(TTaviroMainViewModel::GetAutoSaveFileName(3));
    GetSettings().SetSQLFiles({first, second});
    vm->ReopenSQLFiles();
    // The view models include tabs of other kinds, so the SQL tabs are picked out by type, in tab
    // order.
    std::vector<TTaviroSQLViewModel *> tabs;
    for (int i = 0; i < vm->ViewModels()->Count(); ++i)
        if (auto *sql = qobject_cast<TTaviroSQLViewModel *>(vm->ViewModels()->Items(i)))
            tabs.push_back(sql);
    ASSERT_EQ(tabs.size(), 2u);
    ASSERT_EQ(tabs[0]->SQL(), s("select 'first'"));
    tabs[0]->SetSQL(s("select 'typed today'"));
    // Three cases now stand side by side: a saved tab with new typing, a saved tab left alone, and
    // a tab that never had a file.
    vm->GetEmptySQLTab()->SetSQL(s("select 'never saved'"));

    // A single question covers all the changed tabs, so one answer is enough.
    options->answers = {1}; // Discard
    EXPECT_TRUE(close());
    EXPECT_EQ(options->captions, std::vector<QString>({s("Unsaved files")}));
    EXPECT_EQ(read(first), s("select 'first'"));
    EXPECT_EQ(read(second), s("select 'second'"));
    // The list still names both files, so the next start reopens the saved texts and not the
    // discarded typing.
    EXPECT_EQ(GetSettings().GetSQLFiles(), QStringList({first, second}));
    EXPECT_FALSE(QFile::exists(TTaviroMainViewModel::GetAutoSaveFileName(3)));
}

TEST_F(MainViewModelClose, AKeyedDatabaseReopensWithItsKeyAfterTheSwitch)
{
    // Two copies of one library under different names: going from one to the other is a real
    // switch, yet both can read the keyed file.
    const QString first = programDir.file(s("libsqlcipher.so"));
    const QString second = programDir.file(s("libkeys.so"));
    QFile::copy(testing_support::paths::cipherLibrary(), first);
    QFile::copy(testing_support::paths::cipherLibrary(), second);
    vm->SetSQLiteLibrary(first);
    ASSERT_TRUE(vm->SupportsEncryption());
    const QString keyed = dataDir.file(s("keyed.db"));
    {
        // In a block of its own, so the connection that creates the file is gone before the model
        // opens it.
        vmx::TDLSQLiteDatabase maker;
        maker.SetFileName(keyed);
        maker.CreateDatabase(0, 4096, s("UTF-8"), QByteArray("secret"));
        maker.Execute(s("create table k(x)"));
    }
    vm->MetadataList()->OpenDatabase(keyed, s("keyed"), false, QByteArray("secret"));
    const bool rememberKeys = GetSettings().GetRememberEncryptionKeys();
    // Turned off so that the key cannot come back from the settings; the switch has to use the one
    // it holds in memory.
    GetSettings().SetRememberEncryptionKeys(false);
    vm->SetSQLiteLibrary(second);
    GetSettings().SetRememberEncryptionKeys(rememberKeys);
    EXPECT_EQ(vmx::SQLite3Driver()->DLLFileName(), second);
    vmx::TDLSQLiteMetadata *reopened = vm->MetadataList()->FindAlias(s("keyed"));
    ASSERT_NE(reopened, nullptr);
    EXPECT_NE(reopened->FindTable(s("k")), nullptr) << "the key held in memory opened it again";
}

// The desktop's association files, seen through folders of the test's own.
TEST_F(MainViewModelClose, FileAssociationsAreWrittenOnlyWhenTheInstalledStateDiffers)
{
    testing_support::TempDir xdg;
    vmx::AppEnvironment environment = vmx::CurrentAppEnvironment();
    const auto real = environment.variable;
    // Redirects the two folders where associations are kept and passes other names on to the real
    // lookup. The lambda refers to the local folder, so the previous environment must be restored
    // before the test ends.
    environment.variable = [&xdg, real](const char *name) {
        if (qstrcmp(name, "XDG_DATA_HOME") == 0)
            return xdg.file(s("data"));
        if (qstrcmp(name, "XDG_CONFIG_HOME") == 0)
            return xdg.file(s("config"));
        return real(name);
    };
    const vmx::AppEnvironment previous = vmx::SetAppEnvironment(environment);
    // Path and modification time of each file, so that rewriting a file with the same content
    // shows as a difference too.
    const auto snapshot = [&] {
        QStringList files;
        QDirIterator it(xdg.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            files << info.filePath() + u' ' + QString::number(info.lastModified().toMSecsSinceEpoch());
        }
        // A directory walk promises no order, so the list is sorted before two snapshots are
        // compared.
        files.sort();
        return files;
    };
    // Starts from the installed state and then sets the selection of each entry, with .db as the
    // single one that can be wanted.
    const auto wanted = [](bool db) {
        auto list = std::make_unique<vmx::TFileAssociationList>();
        list->Refresh();
        for (int i = 0; i < list->Count(); ++i)
            list->Items(i)->SetSelected(db && list->Items(i)->Extension() == s(".db"));
        return list;
    };

    vm->SetFileAssociations(wanted(false).get());
    EXPECT_TRUE(snapshot().isEmpty()) << "nothing installed, nothing wanted: nothing written";

    vm->SetFileAssociations(wanted(true).get());
    const QStringList written = snapshot();
    EXPECT_FALSE(written.isEmpty());
    vmx::TFileAssociationList installed;
    // A newly read list, so the check rests on what was installed and not on the list handed in.
    installed.Refresh();
    EXPECT_EQ(installed.FileExtensions(), QStringList({s(".db")}));

    // Modification times are compared in milliseconds. The pause makes sure that a rewrite would
    // get a different time from the first write.
    QThread::msleep(20);
    vm->SetFileAssociations(wanted(true).get());
    EXPECT_EQ(snapshot(), written) << "the same state again leaves every file alone";
    vmx::SetAppEnvironment(previous);
}

} // namespace

namespace {

// The second copy of the hand-over below: this program started again by the test, with the
// test's runtime folder, so that both copies meet at one socket.
TEST(MainViewModelSecondCopy, HandsOverItsCommandLineAndEnds)
{
    // In an ordinary run this test is skipped; the variable is set by the hand-over test when it
    // starts this program again.
    if (qEnvironmentVariableIsEmpty("TAVIRO_SECOND_COPY"))
        GTEST_SKIP() << "started by the hand-over test as the second copy";
    // This copy's own temporary home would outlive an ending inside the guard.
    QDir(qEnvironmentVariable("HOME")).removeRecursively();
    const QByteArray home = qgetenv("TAVIRO_SECOND_HOME");
    // The environment is set before the settings and the model are touched. The home folders are
    // the second copy's own, so anything written there can be found; the runtime folder is the
    // first copy's, so the two can meet.
    qputenv("HOME", home);
    qputenv("XDG_DATA_HOME", home + "/data");
    qputenv("XDG_CONFIG_HOME", home + "/config");
    qputenv("XDG_RUNTIME_DIR", qgetenv("TAVIRO_FIRST_RUNTIME"));
    GetSettings().SetSingleInstance(true);
    // The constructor is expected to hand over and end the process, so the next line is reached
    // when that did not happen.
    TTaviroMainViewModel vm;
    // The hand-over test searches this copy's output for part of this text, so the two have to be
    // changed together.
    ADD_FAILURE() << "the second copy went on running";
}

} // namespace

TEST_F(MainViewModelClose, ASecondCopyHandsOverAbsolutePathsAndEndsWithoutWritingSettings)
{
    // The fixture's model was built before the setting was turned on. It is replaced by one built
    // with the setting on, which becomes the copy that receives the command line.
    vm.reset();
    const QString handed = dataDir.file(s("handed.db"));
    MakeDatabase(handed);
    GetSettings().SetSingleInstance(true);
    vm = std::make_unique<TTaviroMainViewModel>();
    vm->StartSilentUpdateCheck = [] {};
    GetSettings().SetSingleInstance(false);

    testing_support::TempDir secondHome;
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Limits the second process to the one test above; otherwise it would run the whole suite
    // again.
    environment.insert(s("GTEST_FILTER"), s("MainViewModelSecondCopy.*"));
    environment.insert(s("TAVIRO_SECOND_COPY"), s("1"));
    environment.insert(s("TAVIRO_SECOND_HOME"), secondHome.path());
    environment.insert(s("TAVIRO_FIRST_RUNTIME"), qEnvironmentVariable("XDG_RUNTIME_DIR"));
    second.setProcessEnvironment(environment);
    // The argument is a bare file name that has a meaning in this folder. The first copy can open
    // the file only if the second makes the path absolute before handing it over.
    second.setWorkingDirectory(dataDir.path());
    second.start(QCoreApplication::applicationFilePath(), {s("handed.db")});
    ASSERT_TRUE(second.waitForStarted());
    // Polled and not waited for with a blocking call, because this copy must go on serving events
    // to receive the hand-over.
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, std::chrono::milliseconds(60000)));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardOutput().toStdString();
    // The output is still unread here: the message of the check above is evaluated just when that
    // check fails.
    EXPECT_FALSE(second.readAllStandardOutput().contains("went on running"));

    ASSERT_TRUE(waitUntil([&] { return vm->MetadataList()->GetMetadata(handed) != nullptr; }));
    EXPECT_EQ(vm->MetadataList()->CurrentMetadata(), vm->MetadataList()->GetMetadata(handed));
    EXPECT_TRUE(QDir(secondHome.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
        << "the second copy wrote no settings file";
}

namespace {

// A named pipe that nobody reads for a while, as a disk busy with other work keeps a sync
// waiting: a writer hangs in opening it until the reader comes, which then keeps what one
// writer put in.
class LatePipeReader
{
public:
    // The pipe is created before the thread starts, so a writer that comes first finds it and
    // waits in its open. A pipe already at the path is used again, which lets a second reader
    // follow the first.
    LatePipeReader(const QString &path, std::chrono::milliseconds delay) : m_path(QFile::encodeName(path))
    {
        if (!QFileInfo::exists(path)) {
            EXPECT_EQ(::mkfifo(m_path.constData(), 0600), 0);
        }
        m_thread = std::thread([this, delay] { read(delay); });
    }
    // Waits for the reader, which gives up after about 20 seconds if no writer comes.
    ~LatePipeReader() { m_thread.join(); }
    bool finished() const { return m_finished; }
    QByteArray bytes()
    {
        // Joining first makes the bytes safe to read from this thread. An idle thread then takes
        // the place of the joined one, because the destructor joins again and joining a finished
        // handle throws.
        m_thread.join();
        m_thread = std::thread([] {});
        return m_bytes;
    }

private:
    void read(std::chrono::milliseconds delay)
    {
        std::this_thread::sleep_for(delay);
        // Non-blocking, so the open succeeds without a writer. A blocking open would hang for good
        // if no writer came, and the time limit below would never be reached.
        const int fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK);
        // Until a writer comes an empty read means nothing; after, it means the writer is done.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool written = false;
        char piece[4096];
        while (fd >= 0 && std::chrono::steady_clock::now() < giveUp) {
            // A result of 0 means that no writer has the pipe open, a negative one mostly that a
            // writer has sent nothing yet. Both lead to a short sleep, except 0 after data, which
            // ends the loop.
            const ssize_t n = ::read(fd, piece, sizeof piece);
            if (n > 0) {
                written = true;
                m_bytes.append(piece, n);
            } else if (n == 0 && written)
                break;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (fd >= 0)
            ::close(fd);
        // Set last, also after a failed open or the time limit, so a test waiting for it is
        // released and sees the complete bytes.
        m_finished = true;
    }

    QByteArray m_path;
    QByteArray m_bytes;
    std::atomic<bool> m_finished{false};
    // Declared last, so the other members exist before the thread can use them.
    std::thread m_thread;
};

// Notes the longest a call posted to the window's thread every 5 ms waited to be served, in the
// window thread's own time (see TWindowThreadTime).
class WindowPinger
{
public:
    WindowPinger()
    {
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            // wait_for returns the predicate's value: false after 5 ms without an end, which posts
            // one more ping, and true once the destructor has set the flag, which ends the loop.
            while (!m_changed.wait_for(lock, std::chrono::milliseconds(5), [this] { return m_done; }))
                m_time.Post(&m_receiver, [this](double waitedMs) { worstMs = std::max(worstMs, waitedMs); });
        });
    }
    // The order matters: stop the thread, join it, then serve the pings still queued while the
    // members they write to are alive.
    ~WindowPinger()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        m_thread.join();
        testing_support::processPendingEvents();
    }
    // Written by the posted calls on the window's thread and read by the test on that same thread,
    // so it needs no lock.
    double worstMs = 0;

private:
    testsupport::TWindowThreadTime m_time;
    QObject m_receiver;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace

TEST_F(MainViewModelClose, SilentAutoSaveWritesBesideTheWindowAndMarksOnlyTheTextWritten)
{
    GetSettings().SetAutoSaveFiles(true);
    auto *sql = tab<TTaviroSQLViewModel>();
    const QString pipe = dataDir.file(s("slow.sql"));
    sql->SetFileName(pipe);
    // The text is set before the reader creates the pipe and is the one the silent save has to
    // pick up.
    sql->SetSQL(s("select 'taken'"));
    {
        LatePipeReader reader(pipe, std::chrono::milliseconds(2000));
        WindowPinger pinger;
        // The start of a query triggers the silent auto-save. It takes the text as it is now, and
        // the write then hangs until the reader opens the pipe 2 seconds later.
        vm->QueryStarted(nullptr);
        sql->SetSQL(s("select 'typed meanwhile'"));
        EXPECT_TRUE(waitUntil([&] { return reader.finished(); }, std::chrono::seconds(30)));
        // First the queue is drained, then the events are served, so the finished write has been
        // reported to the tab before its state is checked.
        queued_writes::WaitForAll();
        testing_support::processPendingEvents();
        // The pipe stays unread for 2000 ms, so a save made on the window's thread would far
        // exceed the limit of 400.
        EXPECT_LT(pinger.worstMs, 400) << "the window waited on the disk";
        EXPECT_EQ(reader.bytes(), QByteArray("select 'taken'"));
    }
    EXPECT_FALSE(sql->Saved()) << "what was typed after the snapshot is not in the file";

    // The same pipe with a reader that comes at once. The second save carries the later text, and
    // with nothing typed after it the tab becomes saved.
    LatePipeReader again(pipe, std::chrono::milliseconds(0));
    vm->QueryStarted(nullptr);
    EXPECT_TRUE(waitUntil([&] { return sql->Saved(); }));
    EXPECT_EQ(again.bytes(), QByteArray("select 'typed meanwhile'"));
    EXPECT_EQ(sql->FileName(), pipe);
}

TEST_F(MainViewModelClose, AnExplicitSaveLandsAfterTheSilentOnesQueuedBeforeIt)
{
    GetSettings().SetAutoSaveFiles(true);
    auto *slow = tab<TTaviroSQLViewModel>();
    const QString pipe = dataDir.file(s("slow.sql"));
    slow->SetFileName(pipe);
    slow->SetSQL(s("select 'slow'"));
    TTaviroSQLViewModel *other = vm->NewSQLTab();
    const QString file = dataDir.file(s("other.sql"));
    other->SetFileName(file);
    other->SetSQL(s("select 'older'"));

    // Holds the first queued write for a second, long enough to make the explicit save overtake
    // it.
    LatePipeReader reader(pipe, std::chrono::milliseconds(1000));
    // The older text of the other tab waits in the queue behind the slow one; the explicit save
    // neither waits behind it nor is overwritten by it later.
    vm->QueryStarted(nullptr);
    other->SetSQL(s("select 'newer'"));
    EXPECT_TRUE(other->Save());
    // The save has returned while the slow write is still held up, so it did not wait for its turn
    // in the queue.
    EXPECT_FALSE(reader.finished());
    EXPECT_TRUE(waitUntil([&] { return reader.finished(); }, std::chrono::seconds(30)));
    // Gives the older queued text its full chance to reach the file; checking earlier could miss a
    // late overwrite.
    queued_writes::WaitForAll();
    testing_support::processPendingEvents();
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("select 'newer'"));
    EXPECT_TRUE(other->Saved());
    EXPECT_EQ(reader.bytes(), QByteArray("select 'slow'"));
}
