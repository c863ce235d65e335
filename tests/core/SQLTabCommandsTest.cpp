// The tab commands of the main view model on real script files: one tab per file however the
// file is named, empty tabs reused, closing that asks first and goes on past a refusal, tabs of
// a kind made again once closed, and the completion's name sources with and without a database.
#include "CoreTestSupport.h"
#include "FakeDialogs.h"
#include "ScopedService.h"
#include "Taviro.CompletionProposal.h"
#include "Taviro.DatabaseFiles.h"
#include "Taviro.DesignViewModel.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.SQLTabCommands.h"
#include "Taviro.SQLViewModel.h"
#include "TestSupport.h"

#include "Vmx.ServiceFactory.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.System.FileTools.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace taviro;
using testing_support::processPendingEvents;

namespace {

struct SQLTabCommands : testing::Test
{
    QString script(const QString &name, const QByteArray &text)
    {
        const QString path = dir.file(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }
    std::vector<TTaviroSQLViewModel *> sqlTabs()
    {
        std::vector<TTaviroSQLViewModel *> tabs;
        for (int i = 0; i < vm.ViewModels()->Count(); ++i)
            if (auto *tab = qobject_cast<TTaviroSQLViewModel *>(vm.ViewModels()->Items(i)))
                tabs.push_back(tab);
        return tabs;
    }
    bool selected(vmx::TViewModel *tab) { return vm.SelectedViewModel() == tab && vm.ViewModels()->Selected() == tab; }

    testing_support::TempDir dir;
    TTaviroMainViewModel vm;
    std::shared_ptr<RecordedMessages> messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> messageService{messages};
};

} // namespace

TEST_F(SQLTabCommands, AScriptOpensOnceAndFillsTheLastEmptyTab)
{
    const QString a = script("a.sql", "select 1;");
    const QString upper = script("A.sql", "select 'upper';");
    ASSERT_EQ(sqlTabs().size(), 1u);
    TTaviroSQLViewModel *first = sqlTabs()[0];

    // The start-up tab is empty: the script goes there.
    EXPECT_EQ(vm.OpenSQLFile(a), first);
    EXPECT_EQ(first->SQL(), QStringLiteral("select 1;"));
    EXPECT_TRUE(selected(first));

    // Two empty tabs: the last one takes the next script. A file whose name differs only in
    // letter case is another file.
    TTaviroSQLViewModel *second = vm.NewSQLTab();
    TTaviroSQLViewModel *third = vm.NewSQLTab();
    second->SetSQL(QStringLiteral("   \n"));
    EXPECT_EQ(vm.OpenSQLFile(upper), third);
    EXPECT_EQ(third->SQL(), QStringLiteral("select 'upper';"));

    // The same file by another path reloads in its tab, edits on disk included.
    script("a.sql", "select 2;");
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    const QString roundabout = dir.path() + QStringLiteral("/sub/../a.sql");
    EXPECT_EQ(vm.OpenSQLFile(roundabout), first);
    EXPECT_EQ(first->SQL(), QStringLiteral("select 2;"));
    EXPECT_TRUE(selected(first));
    if (QFile::link(a, dir.file(QStringLiteral("link.sql")))) {
        EXPECT_EQ(vm.OpenSQLFile(dir.file(QStringLiteral("link.sql"))), first);
    }
    EXPECT_EQ(sqlTabs().size(), 3u);
}

TEST_F(SQLTabCommands, OpenScriptAsksForAFileAndSavesTheSelectedTab)
{
    auto files = std::make_shared<FakeFileDialog>();
    ScopedService<vmx::IOpenDialog> fileService{files};
    const QString a = script("a.sql", "select 1;");

    vm.acOpenSQLScriptExecute(nullptr); // cancelled
    EXPECT_EQ(sqlTabs()[0]->SQL(), QString());
    EXPECT_FALSE(files->saveDialog);
    EXPECT_EQ(files->filter, QStringLiteral("SQL files (*.sql)|*.sql|All files (*.*)|*.*"));

    files->chosen = a;
    vm.acOpenSQLScriptExecute(nullptr);
    TTaviroSQLViewModel *tab = sqlTabs()[0];
    EXPECT_EQ(tab->SQL(), QStringLiteral("select 1;"));

    tab->SetSQL(QStringLiteral("select 3;"));
    vm.acSaveSQLScriptExecute(nullptr);
    QFile saved(a);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("select 3;"));

    // Another kind of tab in front: nothing is saved.
    vm.acViewDDLTabExecute(nullptr);
    tab->SetSQL(QStringLiteral("select 4;"));
    vm.acSaveSQLScriptExecute(nullptr);
    EXPECT_FALSE(tab->Saved());
}

// A database chosen as a script is refused whole: its bytes are no text, and a save would write
// back the text, not them. The file is read through the descriptor SQLite holds on it, because
// closing a descriptor of our own would drop the locks of the transaction running on it and let
// another process write into it.
TEST_F(SQLTabCommands, ADatabaseFileIsRefusedAsAScriptAndTheLocksOnItStay)
{
    const QString file = dir.file(QStringLiteral("shop.db"));
    MakeDatabase(file, {QStringLiteral("create table t(id integer primary key, v text)"),
                        QStringLiteral("insert into t values (1, 'a')")});
    vm.MetadataList()->OpenDatabase(file, QStringLiteral("shop"), false, {});
    vmx::TDLSQLiteDatabase *db = vm.MetadataList()->CurrentMetadata()->Database();
    db->BeginTransaction();
    db->Execute(QStringLiteral("update t set v = 'ours'"));
    TTaviroSQLViewModel *tab = sqlTabs()[0];
    tab->SetSQL(QStringLiteral("select 1;"));

    EXPECT_THROW(vm.OpenSQLFile(file), vmx::EFileError);
    EXPECT_EQ(tab->SQL(), QStringLiteral("select 1;"));
    EXPECT_TRUE(IsDatabaseFile(file)) << "the header is read too";
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {file, QStringLiteral("update t set v = 'shell'")});
    ASSERT_TRUE(shell.waitForFinished(20000));
    EXPECT_NE(shell.exitCode(), 0) << "another process wrote into our transaction";
    EXPECT_TRUE(shell.readAllStandardError().contains("locked"));
    db->Rollback();

    // Text with a NUL or bytes its encoding does not give back is refused too; text is not.
    EXPECT_THROW(vm.OpenSQLFile(script(QStringLiteral("nul.sql"), QByteArray("select 1;\0", 10))), vmx::EFileError);
    const QByteArray latin("select 'caf\xe9 cr\xe8me br\xfbl\xe9e';\n");
    const QString latinFile = script(QStringLiteral("latin.sql"), latin);
    TTaviroSQLViewModel *opened = nullptr;
    ASSERT_NO_THROW(opened = vm.OpenSQLFile(latinFile));
    opened->SetSaved(false);
    ASSERT_TRUE(opened->Save());
    QFile saved(latinFile);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), latin) << "a save writes back the bytes that were read";
}

TEST_F(SQLTabCommands, ClosingOtherTabsKeepsTheOneThatRefusesAndClosesTheRest)
{
    QObject containers[4];
    TTaviroSQLViewModel *tabs[4] = {sqlTabs()[0], vm.NewSQLTab(), vm.NewSQLTab(), vm.NewSQLTab()};
    for (int i = 0; i < 4; ++i)
        tabs[i]->SetViewContainer(&containers[i]);
    tabs[1]->SetSQL(QStringLiteral("select 'unsaved';")); // asks, and the answer is Cancel
    tabs[3]->SetSQL(QStringLiteral("select 'unsaved too';"));
    tabs[3]->SetSaved(true);
    messages->answers = {vmx::mrCancel};
    QPointer<TTaviroSQLViewModel> keep0(tabs[0]), refused(tabs[1]), popup(tabs[2]), gone3(tabs[3]);

    vm.SetLastPopupTab(&containers[2]);
    vm.acCloseOtherSQLTabsFromTabExecute(nullptr);
    EXPECT_EQ(sqlTabs().size(), 4u); // deferred until the menu is gone
    processPendingEvents();
    EXPECT_FALSE(keep0);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(popup);
    EXPECT_FALSE(gone3);
    EXPECT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->last(), QStringLiteral("Save SQL script?"));

    // The popup's own tab closes through its command; the selected one through the other.
    vm.acCloseSQLTabFromTabExecute(nullptr);
    processPendingEvents();
    EXPECT_FALSE(popup);
    vm.NewSQLTab();
    ASSERT_EQ(sqlTabs().size(), 2u);
    QPointer<TTaviroSQLViewModel> newest(sqlTabs()[1]);
    vm.acCloseSQLTabExecute(nullptr);
    processPendingEvents();
    EXPECT_FALSE(newest);
    EXPECT_TRUE(refused);
}

TEST_F(SQLTabCommands, TabsOfAKindComeToTheFrontAndAreMadeAgainOnceClosed)
{
    // Start-up made the design tab: showing it adds nothing.
    const int before = vm.ViewModels()->Count();
    vm.acViewDesignTabExecute(nullptr);
    auto *design = qobject_cast<TTaviroDesignViewModel *>(vm.SelectedViewModel());
    ASSERT_NE(design, nullptr);
    EXPECT_EQ(vm.ViewModels()->Count(), before);
    vm.acViewSQLTabExecute(nullptr);
    vm.acViewDesignTabExecute(nullptr);
    EXPECT_EQ(vm.SelectedViewModel(), design);
    EXPECT_EQ(vm.ViewModels()->Count(), before);

    vm.ViewModels()->Remove(design);
    ASSERT_EQ(vm.ViewModels()->Count(), before - 1);
    vm.acViewDesignTabExecute(nullptr);
    EXPECT_NE(qobject_cast<TTaviroDesignViewModel *>(vm.SelectedViewModel()), nullptr);
    EXPECT_EQ(vm.ViewModels()->Count(), before);
}

TEST_F(SQLTabCommands, CompletionAsksTheCurrentDatabaseAndForgetsSavepointsWithoutOne)
{
    TCompletionProposal &proposal = GetCompletionProposal();
    const auto ask = [&](const char *event) {
        QStringList list{QStringLiteral("stale")};
        proposal.property(event).value<TStringsEvent>().Invoke(&proposal, list);
        return list;
    };
    // No current database: only the savepoints are cleared.
    EXPECT_EQ(ask("OnGetSavepoints"), QStringList());
    EXPECT_EQ(ask("OnGetTableNames"), QStringList{"stale"});
    EXPECT_EQ(ask("OnGetDatabases"), QStringList{"stale"});

    LoadProcessLibrary();
    const QString file = dir.file(QStringLiteral("shop.db"));
    MakeDatabase(file, {QStringLiteral("create table orders(id)")});
    vm.MetadataList()->OpenDatabase(file, QStringLiteral("shop"), false, QByteArray());
    vm.MetadataList()->Database(vm.MetadataList()->CurrentMetadata())->Execute(QStringLiteral("savepoint sp1"));
    EXPECT_EQ(ask("OnGetSavepoints"), QStringList{"sp1"});
    EXPECT_TRUE(ask("OnGetTableNames").contains(QStringLiteral("orders")));
    EXPECT_TRUE(ask("OnGetDatabases").contains(QStringLiteral("main")));
}

// The tab commands on a tab list of their own, the deferred work run by hand: the tab to close
// is chosen when the command comes, and one that is gone by the time the work runs is passed
// over.
TEST(SQLTabCommandsArea, ClosingLaterClosesTheTabChosenWhenAskedOrNothing)
{
    vmx::TViewModelList list;
    vmx::TViewModel *front = nullptr;
    QObject *popup = nullptr;
    std::vector<std::function<void()>> later;
    int closedOthers = 0;
    TSQLTabCommandsContext context;
    context.SelectedTab = [&] { return front; };
    context.TabSelected = [&](vmx::TViewModel *tab) { front = tab; };
    context.LastPopupTab = [&] { return popup; };
    context.Later = [&](std::function<void()> work) { later.push_back(std::move(work)); };
    context.TabsClosed = [&] { ++closedOthers; };
    TSQLTabCommands commands(list, context);

    QObject views[3];
    TTaviroSQLViewModel *tabs[3] = {commands.NewSQLTab(), commands.NewSQLTab(), commands.NewSQLTab()};
    for (int i = 0; i < 3; ++i)
        tabs[i]->SetViewContainer(&views[i]);
    EXPECT_EQ(front, tabs[2]);
    EXPECT_EQ(list.Selected(), tabs[2]);

    // Chosen now: the popup moving on before the work runs changes nothing.
    popup = &views[0];
    commands.CloseSQLTabFromTab();
    popup = &views[1];
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(commands.SQLTabs().size(), 3u);
    later[0]();
    EXPECT_EQ(commands.SQLTabs(), (std::vector<TTaviroSQLViewModel *>{tabs[1], tabs[2]}));

    // The chosen tab goes some other way first: the work finds nothing to do.
    commands.CloseOtherSQLTabsFromTab(); // popup on tabs[1]
    commands.CloseSQLTab();              // the one in front, tabs[2]
    list.Remove(tabs[2]);
    ASSERT_EQ(later.size(), 3u);
    later[2]();
    EXPECT_EQ(commands.SQLTabs(), std::vector<TTaviroSQLViewModel *>{tabs[1]});
    EXPECT_EQ(closedOthers, 0);
    later[1]();
    EXPECT_EQ(commands.SQLTabs(), std::vector<TTaviroSQLViewModel *>{tabs[1]});
    EXPECT_EQ(closedOthers, 1);

    // Nothing in front, no popup: nothing is even scheduled.
    front = nullptr;
    popup = nullptr;
    commands.CloseSQLTab();
    commands.CloseSQLTabFromTab();
    EXPECT_EQ(later.size(), 3u);
}
