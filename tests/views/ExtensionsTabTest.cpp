// The extensions tab as the View menu makes it, bound by its factory to a real main view model
// over a real file with tiny extensions loaded: the grids' captions and rows, the selected row
// driving the lower grids and the main view model's extension, and the remembered box height.
#include "CoreTestSupport.h"
#include "FakeDialogs.h"
#include "PingingUser.h"
#include "ScopedService.h"
#include "TestPaths.h"
#include "Taviro.ExtensionsView.h"
#include "Taviro.ExtensionsViewModel.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "TabSheet.h"
#include "TestSupport.h"

#include "Vmx.Actions.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.BusyGate.h"
#include "Vmx.Exceptions.h"
#include "Vmx.CheckBox.h"
#include "Vmx.DBGrid.DX.h"
#include "Vmx.DataSet.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Extensions.h"
#include "Vmx.Splitter.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTableView>

#include <gtest/gtest.h>

using namespace taviro;
using testing_support::paths::tinyExtension;
using testing_support::processPendingEvents;
using testing_support::waitUntil;

namespace {

// The column captions a grid shows, left to right.
QStringList headers(vmx::TVmxDBGridDX *grid)
{
    QStringList names;
    QAbstractItemModel *model = grid->View()->model();
    for (int c = 0; c < model->columnCount(); ++c)
        if (!grid->View()->isColumnHidden(c))
            names << model->headerData(c, Qt::Horizontal).toString();
    return names;
}

// The texts of the column of that caption, top to bottom.
QStringList column(vmx::TVmxDBGridDX *grid, const char *caption)
{
    QStringList values;
    QAbstractItemModel *model = grid->View()->model();
    for (int c = 0; c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal).toString() == QLatin1String(caption))
            for (int r = 0; r < model->rowCount(); ++r)
                values << model->index(r, c).data().toString();
    return values;
}

struct ExtensionsTab : testing::Test
{
    void SetUp() override
    {
        LoadProcessLibrary();
        file = dir.file(QStringLiteral("shop.db"));
        MakeDatabase(file, {QStringLiteral("create table orders(id integer primary key)")});
        vm.MetadataList()->OpenDatabase(file, QStringLiteral("shop"), false, QByteArray());
        db = vm.MetadataList()->Database(vm.MetadataList()->CurrentMetadata());
        ASSERT_NE(db, nullptr);
    }

    // The tab the View menu's command made, given its view by the registered factory.
    TTaviroExtensionsView *openTab(TabSheet &sheet)
    {
        vm.acViewExtensionsExecute(nullptr);
        tab = qobject_cast<TTaviroExtensionsViewModel *>(vm.SelectedViewModel());
        EXPECT_NE(tab, nullptr);
        const vmx::TViewFactory *factory = vmx::TViewFactory::GetViewFactoryClass(tab->metaObject());
        EXPECT_NE(factory, nullptr);
        tab->SetViewContainer(&sheet);
        factory->BindViewModelToView(tab, &vm, &sheet);
        return sheet.findChild<TTaviroExtensionsView *>();
    }

    testing_support::TempDir dir;
    QString file;
    TTaviroMainViewModel vm;
    vmx::TDLSQLiteDatabaseExt *db = nullptr;
    TTaviroExtensionsViewModel *tab = nullptr;
};

} // namespace

TEST_F(ExtensionsTab, TheGridsListTheLoadedExtensionsWithTheirFunctionsAndCollations)
{
    TabSheet sheet;
    TTaviroExtensionsView *view = openTab(sheet);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(sheet.caption, QStringLiteral("Extensions"));
    EXPECT_EQ(tab->Metadata(), vm.MetadataList()->CurrentMetadata());
    db->LoadExtension(tinyExtension("answer"), QStringLiteral("sqlite3_extension_init"));
    db->LoadExtension(testing_support::paths::testExtension(), QStringLiteral("taviro_test_ext_init"));
    db->LoadExtension(tinyExtension("bylength"), QStringLiteral("sqlite3_bylength_init"));
    ASSERT_TRUE(waitUntil([&] { return view->FExtensionsGrid->View()->model()->rowCount() == 3; }));

    EXPECT_EQ(headers(view->FExtensionsGrid), (QStringList{"File Name", "Entry Point", "Auto", "Loaded"}));
    EXPECT_EQ(headers(view->FFunctionsGrid), (QStringList{"Name", "Installer Function", "Args", "Encoding"}));
    EXPECT_EQ(headers(view->FCollationsGrid), (QStringList{"Name", "Installer Function", "Encoding"}));
    EXPECT_EQ(column(view->FExtensionsGrid, "Entry Point"),
              (QStringList{"sqlite3_extension_init", "taviro_test_ext_init", "sqlite3_bylength_init"}));

    // Each row shows what its extension registered, and the main view model learns which.
    const struct
    {
        int row;
        QStringList functions, installers, collations;
    } rows[] = {
        {0, {"answer"}, {"sqlite3_create_function"}, {}},
        {1, {"taviro_test_ext", "taviro_test_twice"}, {"sqlite3_create_function_v2", "sqlite3_create_function_v2"},
         {"taviro_reverse"}},
        {2, {}, {}, {"by_length"}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.row);
        QTableView *grid = view->FExtensionsGrid->View();
        grid->setCurrentIndex(grid->model()->index(r.row, 0));
        processPendingEvents();
        EXPECT_EQ(column(view->FFunctionsGrid, "Name"), r.functions);
        EXPECT_EQ(column(view->FFunctionsGrid, "Installer Function"), r.installers);
        EXPECT_EQ(column(view->FCollationsGrid, "Name"), r.collations);
        ASSERT_NE(vm.CurrentExtension(), nullptr);
        EXPECT_EQ(vm.CurrentExtension()->EntryPoint, column(view->FExtensionsGrid, "Entry Point").value(r.row));
    }
    EXPECT_EQ(column(view->FCollationsGrid, "Encoding"), QStringList{"UTF-8"});
    // The selected extension is what Unload Extension acts on, which it enables.
    vm.UpdateActions();
    EXPECT_TRUE(vm.Actions()->GetItemByName(QStringLiteral("acUnloadExtension"))->Enabled());
}

TEST_F(ExtensionsTab, TheExtensionsBoxKeepsTheHeightTheUserDraggedItTo)
{
    TabSheet sheet;
    TTaviroExtensionsView *view = openTab(sheet);
    ASSERT_NE(view, nullptr);
    sheet.resize(900, 600);
    sheet.show();
    processPendingEvents();
    const int before = view->FExtensionsGroupBox->height();
    ASSERT_GT(before, 0);
    view->FHorzSplitter->MoveBy(30);
    processPendingEvents();
    EXPECT_EQ(view->FExtensionsGroupBox->height(), before + 30);
    // The lower boxes share the width.
    EXPECT_NEAR(view->FFunctionsGroupBox->width(), view->FCollationsGroupBox->width(), 12);

    TabSheet again;
    auto *second = new TTaviroExtensionsView(&again);
    EXPECT_EQ(second->FExtensionsGroupBox->height(), before + 30);
    EXPECT_TRUE(vmx::PropertyBinding()->PersistedProperties().contains(
        QStringLiteral("ExtensionsGridHeight=%1").arg(before + 30)));
}

// Unloading an extension the user loaded reopens the connection, which ends a transaction still
// open by undoing it, after the user agreed to lose it. Undoing a large change is one long step
// of SQLite's: the window answers all through, and no Stop is offered, since SQLite runs a
// rollback to its end. SQLite judges the result: the file is as it was byte for byte, every
// row and index entry back, and the reopened connection no longer knows the extension.
TEST_F(ExtensionsTab, UnloadingAnExtensionUndoesALargeOpenChangeWithTheWindowAnswering)
{
    TabSheet sheet;
    TTaviroExtensionsView *view = openTab(sheet);
    ASSERT_NE(view, nullptr);
    sheet.show();
    // Rows in random order of an index, so that undoing their delete touches every page of it.
    db->Execute(QStringLiteral("create table big(id integer primary key, v text)"));
    db->Execute(QStringLiteral("create index big_v on big(v)"));
    db->Execute(QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c limit 400000) "
                               "insert into big(v) select hex(randomblob(16)) || x from c"));
    const QString state = QStringLiteral("select (select count(*) from big) || '|' || (select count(*) from big indexed by big_v)");
    const auto fileMd5 = [&] {
        QFile bytes(file);
        EXPECT_TRUE(bytes.open(QIODevice::ReadOnly));
        return QCryptographicHash::hash(bytes.readAll(), QCryptographicHash::Md5);
    };
    ASSERT_EQ(db->GetStringValue(QStringLiteral("pragma journal_mode")), QStringLiteral("delete"));
    const QByteArray before = fileMd5();
    db->LoadExtension(tinyExtension("answer"), QStringLiteral("sqlite3_extension_init"));
    ASSERT_TRUE(waitUntil([&] { return view->FExtensionsGrid->View()->model()->rowCount() == 1; }));
    QTableView *grid = view->FExtensionsGrid->View();
    grid->setCurrentIndex(grid->model()->index(0, 0));
    processPendingEvents();
    ASSERT_NE(vm.CurrentExtension(), nullptr);
    vm.UpdateActions();
    vmx::TVmxAction *unload = vm.Actions()->GetItemByName(QStringLiteral("acUnloadExtension"));
    ASSERT_TRUE(unload->Enabled());

    db->BeginTransaction();
    db->Execute(QStringLiteral("delete from big"));
    ASSERT_EQ(db->GetStringValue(state), QStringLiteral("0|0"));
    auto messages = std::make_shared<RecordedMessages>();
    messages->answers = {vmx::mrYes};
    ScopedService<vmx::IMessageDialog> messageService(messages);
    QStringList errors;
    const vmx::ExceptionHandler previous =
        vmx::SetExceptionHandler([&](const vmx::ExceptionReport &report) { errors << report.message; });
    const auto restore = qScopeGuard([&] { vmx::SetExceptionHandler(previous); });
    vmx::SetServedWorkStopDelay(100);
    const auto resetDelay = qScopeGuard([] { vmx::SetServedWorkStopDelay(1000); });

    testsupport::TPingingUser user(&testsupport::TPingingUser::servedWorkStop);
    user.during([&] { unload->Execute(); });
    processPendingEvents();
    EXPECT_FALSE(user.stopPressed) << "no Stop is offered";
    EXPECT_TRUE(user.answeredThroughout()) << user.servedDuring << " answers in " << user.actionMs << " ms";
    EXPECT_LT(user.worstMs, 1000.0) << user.actionMs << " ms";
    EXPECT_EQ(errors, QStringList());
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_TRUE(messages->last().startsWith(QStringLiteral("Unloading the extension closes and reopens")))
        << messages->last().toStdString();

    ASSERT_TRUE(db->Connected());
    EXPECT_FALSE(db->InTransaction());
    EXPECT_EQ(db->GetStringValue(state), QStringLiteral("400000|400000"));
    EXPECT_EQ(db->GetStringValue(QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
    EXPECT_EQ(fileMd5(), before);
    EXPECT_THROW(db->GetStringValue(QStringLiteral("select answer()")), vmx::Exception);
}
