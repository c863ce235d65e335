// The SQL builder tab's model on real files: the layout kept per database alias in the open
// database list, the "GeneratedSQL" notice, layout files through the file dialog (cancel,
// missing folders, a folder that cannot be made), the names and columns it offers the builder,
// and the View menu's tab commands with "Build SQL" handing the builder's SQL to a new SQL tab.
#include "CoreTestSupport.h"
#include "FakeDialogs.h"
#include "ScopedService.h"
#include "Taviro.LogViewModel.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.QueryBuilderViewModel.h"
#include "Taviro.SQLViewModel.h"
#include "Taviro.SchemaViewModel.h"
#include "TestSupport.h"

#include "Vmx.ServiceFactory.h"
#include "Vmx.System.FileTools.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace taviro;
using testing_support::exceptionMessage;

namespace {

// Each test gets a fresh model with two open databases, shop and zoo. Members are built in the
// order written, so the fake dialog exists before the service that hands it out, and the model is
// destroyed before the folder with its files.
struct QueryBuilderViewModel : testing::Test
{
    void SetUp() override
    {
        LoadProcessLibrary();
        for (const char *name : {"shop", "zoo"}) {
            const QString file = dir.file(QLatin1String(name) + QStringLiteral(".db"));
            MakeDatabase(file, {QStringLiteral("create table t(a, b)")});
            vm.MetadataList()->OpenDatabase(file, QLatin1String(name), false, QByteArray());
        }
        shop = vm.MetadataList()->FindAlias(QStringLiteral("shop"));
        zoo = vm.MetadataList()->FindAlias(QStringLiteral("zoo"));
        // A fatal failure in the set-up keeps the test body from running, so the tests can use
        // both pointers unchecked.
        ASSERT_TRUE(shop && zoo);
    }

    testing_support::TempDir dir;
    TTaviroMainViewModel vm;
    vmx::TDLSQLiteMetadata *shop = nullptr;
    vmx::TDLSQLiteMetadata *zoo = nullptr;
    std::shared_ptr<FakeFileDialog> dialog = std::make_shared<FakeFileDialog>();
    ScopedService<vmx::IOpenDialog> dialogService{dialog};
};

} // namespace

TEST_F(QueryBuilderViewModel, EachDatabaseKeepsItsOwnLayout)
{
    // This builder is not one of the model's tabs. It still reaches the layouts in the model's
    // database list, where the end of the test looks them up.
    TTaviroQueryBuilderViewModel builder;
    EXPECT_EQ(builder.Title(), QStringLiteral("SQL builder"));
    builder.SetCurrentMetadata(shop);
    builder.SetLayout(QStringLiteral("shop layout"));
    builder.SetSaved(true);

    // A database without a layout of its own clears the builder and is not saved.
    builder.SetCurrentMetadata(zoo);
    // The shop layout must not stay visible here, or it would be taken for a layout of zoo.
    EXPECT_EQ(builder.Layout(), QString());
    EXPECT_FALSE(builder.Saved());
    builder.SetLayout(QStringLiteral("zoo layout"));

    builder.SetCurrentMetadata(shop);
    EXPECT_EQ(builder.Layout(), QStringLiteral("shop layout"));
    EXPECT_FALSE(builder.Saved()) << "a layout taken from the cache is a change";
    builder.SetCurrentMetadata(zoo);
    // The layout was never saved to a file; leaving zoo for shop was enough to keep it for the
    // return.
    EXPECT_EQ(builder.Layout(), QStringLiteral("zoo layout"));
    builder.SetCurrentMetadata(nullptr);
    EXPECT_EQ(builder.Layout(), QString());
    EXPECT_EQ(vm.MetadataList()->GetLayout(QStringLiteral("zoo")), QStringLiteral("zoo layout"))
        << "no database: the cache keeps what it had";
}

TEST_F(QueryBuilderViewModel, TheSQLIsAnnouncedAsGeneratedSQLAndOnlyWhenItChanges)
{
    TTaviroQueryBuilderViewModel builder;
    // Three assignments follow but only two notices, since the second one repeats "SELECT 1". An
    // observer has to wait for the name "GeneratedSQL", although the property is read through
    // SQL().
    NoticeRecorder notices(builder);
    builder.SetSQL(QStringLiteral("SELECT 1"));
    builder.SetSQL(QStringLiteral("SELECT 1"));
    builder.SetSQL(QStringLiteral("SELECT 2"));
    EXPECT_EQ(notices.names, (QStringList{QStringLiteral("GeneratedSQL"), QStringLiteral("GeneratedSQL")}));
    EXPECT_EQ(builder.SQL(), QStringLiteral("SELECT 2"));
}

TEST_F(QueryBuilderViewModel, LayoutFilesGoThroughTheDialogAndACancelledSaveWritesNothing)
{
    TTaviroQueryBuilderViewModel builder;
    builder.SetCurrentMetadata(shop);
    // The accented letter is not ASCII, so the comparisons further down also show that the text
    // comes through writing and reading unharmed.
    builder.SetLayout(QStringLiteral("<layout>\u00e9</layout>"));
    ASSERT_FALSE(builder.Saved());

    // Cancelled: nothing written, Saved as it was, the dialog set up for layout files.
    EXPECT_FALSE(builder.Save(QString()));
    // An empty name makes Save ask the dialog. No file has been chosen in the fake yet, which
    // counts as a cancel.
    EXPECT_EQ(dialog->executed, 1);
    EXPECT_TRUE(dialog->saveDialog);
    EXPECT_TRUE(dialog->options & vmx::ofOverwritePrompt);
    EXPECT_EQ(dialog->defaultExt, QStringLiteral("*.xml"));
    EXPECT_EQ(dialog->filter, QStringLiteral("XML files (*.xml)|*.xml|All files (*.*)|*.*"));
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.xml")}, QDir::Files).isEmpty());
    EXPECT_FALSE(builder.Saved());

    // Chosen in a folder that does not exist yet: the folders are made and remembered.
    const QString file = dir.path() + QStringLiteral("/layouts/2024/query.xml");
    // Neither "layouts" nor "2024" exists, so saving has to make two levels of folders before it
    // can write the file.
    dialog->chosen = file;
    EXPECT_TRUE(builder.Save(QString()));
    EXPECT_TRUE(builder.Saved());
    EXPECT_EQ(vmx::LoadStringFromFile(file), builder.Layout());
    // Only the folder is remembered, without the file name. The load below starts its dialog
    // there.
    EXPECT_EQ(vmx::KeyValueSettings()->GetValues(QStringLiteral("LastLayoutFolder")),
              dir.path() + QStringLiteral("/layouts/2024"));

    // Loading takes the file's text as the layout and counts as saved.
    builder.SetLayout(QString());
    // A second fake takes over as the dialog service, so what it records comes from loading alone
    // and not from the two saves.
    auto loading = std::make_shared<FakeFileDialog>();
    loading->chosen = file;
    ScopedService<vmx::IOpenDialog> loadingService{loading};
    builder.Load(QString());
    EXPECT_FALSE(loading->saveDialog);
    EXPECT_EQ(loading->initialDirAtExecute, dir.path() + QStringLiteral("/layouts/2024"));
    EXPECT_EQ(builder.Layout(), QStringLiteral("<layout>\u00e9</layout>"));
    EXPECT_TRUE(builder.Saved());
    // Loading also replaces the layout kept for the current database, which the empty layout set
    // before it had changed.
    EXPECT_EQ(vm.MetadataList()->GetLayout(QStringLiteral("shop")), builder.Layout());
    // A cancelled load changes nothing.
    loading->chosen.clear();
    builder.Load(QString());
    EXPECT_EQ(builder.Layout(), QStringLiteral("<layout>\u00e9</layout>"));
}

TEST_F(QueryBuilderViewModel, AFolderThatCannotBeMadeFailsTheSaveAndKeepsTheState)
{
    TTaviroQueryBuilderViewModel builder;
    builder.SetLayout(QStringLiteral("x"));
    // A plain file stands where the path needs a folder, so no folder can be made beneath it,
    // whatever rights the test runs with.
    const QString blocker = dir.file(QStringLiteral("plain-file"));
    vmx::SaveStringToFile(QStringLiteral("not a folder"), blocker);
    // A name is given, so no dialog is asked. The message names the folder that could not be made,
    // without the file "q.xml".
    EXPECT_EQ(exceptionMessage([&] { builder.Save(blocker + QStringLiteral("/sub/q.xml")); }),
              QStringLiteral("Failed to create folder: ") + blocker + QStringLiteral("/sub"));
    EXPECT_FALSE(builder.Saved());
    EXPECT_EQ(builder.Layout(), QStringLiteral("x"));
}

TEST_F(QueryBuilderViewModel, TheBuilderIsOfferedTablesVirtualTablesThenViewsWithTheirColumns)
{
    // The objects are made in mixed order, the view first and the table a2 between the two virtual
    // tables, so the order checked below cannot come from the order of creation. The SQLite
    // library needs both FTS4 and FTS5.
    shop->Database()->Execute(QStringLiteral("create view v as select b from t; create virtual table docs using "
                                             "fts4(body); create table a2(x); create virtual table notes using fts5(body)"));
    shop->Refresh();
    TTaviroQueryBuilderViewModel builder;
    // The entry left in the list shows that the call empties what it is given, even when there is
    // no database to read names from.
    QStringList tables{QStringLiteral("stale")};
    builder.QueryBuilderGetTables(&builder, tables);
    EXPECT_TRUE(tables.isEmpty()) << "no database, no names";

    builder.SetCurrentMetadata(shop);
    builder.QueryBuilderGetTables(&builder, tables);
    // t, a2, docs, notes and v make five. More names would pass, so the checks below compare
    // positions and not the whole list. The assertion is fatal because those positions need the
    // entries to be there.
    ASSERT_GE(tables.size(), 5);
    // The tables the full-text indexes keep their data in are not offered.
    for (const char *shadow : {"docs_content", "docs_segments", "docs_segdir", "notes_content", "notes_data",
                               "notes_idx", "notes_config", "notes_docsize"})
        EXPECT_FALSE(tables.contains(QLatin1String(shadow))) << shadow;
    // With five names, notes is at index 3 and v at index 4: the last virtual table comes directly
    // before the only view.
    EXPECT_EQ(tables.indexOf(QStringLiteral("notes")), tables.size() - 2);
    EXPECT_EQ(tables.last(), QStringLiteral("v"));
    EXPECT_LT(tables.indexOf(QStringLiteral("t")), tables.indexOf(QStringLiteral("docs")));
    EXPECT_LT(tables.indexOf(QStringLiteral("a2")), tables.indexOf(QStringLiteral("docs")));

    const struct
    {
        const char *name;
        QStringList expected;
    } cases[] = {
        {"t", {QStringLiteral("kept"), QStringLiteral("a"), QStringLiteral("b")}},
        {"v", {QStringLiteral("kept"), QStringLiteral("b")}},
        {"docs", {QStringLiteral("kept"), QStringLiteral("body")}},
        {"missing", {QStringLiteral("kept")}},
    };
    // Unlike the list of tables, the list of columns is added to and not emptied: "kept" stays in
    // front. An unknown table adds nothing and raises no error.
    for (const auto &c : cases) {
        QStringList fields{QStringLiteral("kept")};
        builder.QueryBuilderGetTableFields(&builder, QLatin1String(c.name), fields);
        EXPECT_EQ(fields, c.expected) << c.name;
    }
}

TEST_F(QueryBuilderViewModel, TheViewMenuMakesEachTabOnceAndBuildSQLOpensANewSQLTab)
{
    // Counts the tabs of a class, including those of classes derived from it.
    const auto count = [this](const QMetaObject &kind) {
        int n = 0;
        for (int i = 0; i < vm.ViewModels()->Count(); ++i)
            n += vm.ViewModels()->Items(i)->metaObject()->inherits(&kind) ? 1 : 0;
        return n;
    };
    // The first round makes the tabs. The second must find and select them again, so each count
    // after the loop is still one.
    for (int round = 0; round < 2; ++round) {
        vm.acViewLogExecute(nullptr);
        EXPECT_TRUE(qobject_cast<TTaviroLogViewModel *>(vm.SelectedViewModel()));
        vm.acViewSchemaExecute(nullptr);
        EXPECT_TRUE(qobject_cast<TTaviroSchemaViewModel *>(vm.SelectedViewModel()));
        vm.acViewSQLBuilderExecute(nullptr);
        EXPECT_TRUE(qobject_cast<TTaviroQueryBuilderViewModel *>(vm.SelectedViewModel()));
    }
    EXPECT_EQ(count(TTaviroLogViewModel::staticMetaObject), 1);
    EXPECT_EQ(count(TTaviroSchemaViewModel::staticMetaObject), 1);
    EXPECT_EQ(count(TTaviroQueryBuilderViewModel::staticMetaObject), 1);
    auto *log = static_cast<TTaviroLogViewModel *>(vm.FindTabViewModel(&TTaviroLogViewModel::staticMetaObject));
    EXPECT_EQ(log->MetadataList(), vm.MetadataList()) << "the log follows the open databases";

    // The builder was the last tab shown in the loop, so it is the selected one here.
    auto *builder = static_cast<TTaviroQueryBuilderViewModel *>(vm.SelectedViewModel());
    // The number of SQL tabs is taken as a starting point, so the checks do not depend on how many
    // the model already has.
    const int sqlTabs = count(TTaviroSQLViewModel::staticMetaObject);
    vm.acBuildSQLExecute(nullptr);
    EXPECT_EQ(count(TTaviroSQLViewModel::staticMetaObject), sqlTabs) << "no SQL built yet, no tab";

    // The brackets, the line break and the empty lines at the end have to reach the new tab
    // unchanged, as the last check compares the full text.
    builder->SetSQL(QStringLiteral("SELECT [t].[a]\nFROM [t];\n\n"));
    vm.acBuildSQLExecute(nullptr);
    ASSERT_EQ(count(TTaviroSQLViewModel::staticMetaObject), sqlTabs + 1);
    // The new tab is also the selected one, which is how the test gets hold of it.
    auto *sql = qobject_cast<TTaviroSQLViewModel *>(vm.SelectedViewModel());
    ASSERT_NE(sql, nullptr);
    EXPECT_EQ(sql->SQL(), builder->SQL());
}
