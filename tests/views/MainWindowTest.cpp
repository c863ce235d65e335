// The main window on real widgets, a real main view model and real files: the progress texts and
// their timing, the tabs of the tab view models (the SQL tabs nested in one "SQL" tab, a tab
// freed with its view model, the tabs a design leaves choosable), the focused grid handed to
// the view model, the tree's current item after its database closed, the state kept between
// runs and the look and feel.
#include "MainViewModelTestSupport.h"
#include "Taviro.DDLViewModel.h"
#include "Taviro.DBGrid.h"
#include "Taviro.DataView.h"
#include "Taviro.DataViewModel.h"
#include "Taviro.DbPropertiesViewModel.h"
#include "Taviro.DesignViewModel.h"
#include "Taviro.MainView.h"
#include "Taviro.MainViewFactory.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.SQLViewModel.h"
#include "Taviro.SchemaTree.h"
#include "TestSupport.h"

#include "Vmx.AlignLayout.h"
#include "Vmx.BarManager.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.DBGrid.DX.h"
#include "Vmx.Data.DataSetBase.h"
#include "Vmx.EditorTheme.h"
#include "Vmx.Forms.h"
#include "Vmx.PageControl.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.Table.h"
#include "Vmx.Splitter.h"
#include "Vmx.StatusBar.h"
#include "Vmx.TreeViewAdapter.h"
#include "Vmx.UI.Tools.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStyle>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>

using namespace taviro;
using testing_support::processPendingEvents;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// A small tab view of the tests' own: a view panel on the sheet, captioned with the view
// model's title; the DDL tab stays choosable during a design, and the data tab holds a grid.
class TTestTabViewFactory : public vmx::TViewFactoryVcl
{
public:
    explicit TTestTabViewFactory(const QMetaObject *viewModelClass) : m_class(viewModelClass) {}
    const QMetaObject *ViewModelClass() const override { return m_class; }
    void BindViewModelToView(vmx::TViewModel *ViewModel, vmx::TViewModel *, QObject *View) const override
    {
        auto *sheet = qobject_cast<vmx::TVmxTabSheet *>(View);
        auto *panel = new vmx::TViewPanel(sheet);
        vmx::SetAlign(panel, vmx::TAlign::alClient);
        vmx::PropertyBinding()->Add(ViewModel, s("Title"), sheet, s("Caption"));
        if (m_class == &TTaviroDDLViewModel::staticMetaObject)
            sheet->SetTag(1);
    }

    // Serves each class that has no view of its own in this build.
    static void RegisterMissing()
    {
        for (const QMetaObject *cls : {&TTaviroDbPropertiesViewModel::staticMetaObject,
                                       &TTaviroDataViewModel::staticMetaObject, &TTaviroDDLViewModel::staticMetaObject,
                                       &TTaviroSQLViewModel::staticMetaObject})
            if (!vmx::TViewFactory::GetViewFactoryClass(cls))
                vmx::TViewFactory::RegisterViewFactoryClass(std::make_unique<TTestTabViewFactory>(cls));
    }

private:
    const QMetaObject *m_class;
};

// The tab captions of a page control, in order.
QStringList captions(const QTabWidget *pages)
{
    QStringList out;
    for (int i = 0; i < pages->count(); ++i)
        out << pages->tabText(i);
    return out;
}

vmx::TVmxPageControl *nestedPages(TTaviroMainViewPanel *panel, const QString &caption)
{
    QTabWidget *pages = panel->PageControl();
    for (int i = 0; i < pages->count(); ++i)
        if (pages->tabText(i) == caption)
            return pages->widget(i)->findChild<vmx::TVmxPageControl *>();
    return nullptr;
}

// Clicks the tab of that index on the tab bar, as the user does.
void clickTab(QTabWidget *pages, int index)
{
    QTabBar *bar = pages->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    processPendingEvents();
}

// A main window over a main view model started as the program starts it.
class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TTestTabViewFactory::RegisterMissing();
        TTaviroSettings &settings = GetSettings();
        settings.SetValues(s("TreeWidth"), QString());
        settings.SetValues(s("SelectedTab"), QString());
        settings.SetValues(s("SelectedNode"), QString());
        settings.SetExpandedNodes({});
        settings.SetHiddenToolbars({});
        vm = new TTaviroMainViewModel;
        vm->SetCommandLine({});
        vm->StartSilentUpdateCheck = [] {};
        form.reset(qobject_cast<TTaviroMainForm *>(vmx::TViewFactory::CreateView(vm)));
        panel = form->findChild<TTaviroMainViewPanel *>();
        ASSERT_NE(panel, nullptr);
    }
    void TearDown() override
    {
        delete vm.data();
        form.reset();
    }

    // Shows the window; its first show restores the state kept last time.
    void show()
    {
        form->show();
        processPendingEvents();
    }

    testing_support::TempDir programDir;
    testing_support::TempDir dataDir;
    ProgramSetup program{programDir.path()};
    QPointer<TTaviroMainViewModel> vm;
    std::unique_ptr<TTaviroMainForm> form;
    TTaviroMainViewPanel *panel = nullptr;
};

} // namespace

TEST(MainWindowProgress, TextsAreCountedThrottledAndEndInOneReady)
{
    struct Case
    {
        int position, max;
        const char *text;
    };
    for (const Case &c : {Case{2, 5, "T 2 of 5, 40.00%"}, Case{7, 0, "T 7"}, Case{0, 0, "T"},
                          Case{1, 3, "T 1 of 3, 33.33%"}})
        EXPECT_EQ(TTaviroMainViewPanel::ProgressText(s("T"), c.position, c.max), s(c.text));

    qint64 now = 10000;
    TTaviroMainForm form;
    auto *panel = new TTaviroMainViewPanel(&form, [&now] { return now; });
    QStringList shown;
    QObject::connect(panel->StatusBar(), &QStatusBar::messageChanged, [&shown](const QString &text) {
        if (!text.isEmpty())
            shown << text;
    });
    // The panel is the program's reporter while it lives.
    vmx::GetProgress()->DoProgress(s("Rows"), 1, 5);
    now += 50;
    panel->SetStatusProgress(s("Rows"), 2, 5);
    now += 60;
    panel->SetStatusProgress(s("Rows"), 3, 5);
    now += 10;
    panel->SetStatusProgress(s("Done"), 0, 0);
    EXPECT_EQ(shown, QStringList({s("Rows 1 of 5, 20.00%"), s("Rows 3 of 5, 60.00%"), s("Done")}));
    EXPECT_TRUE(panel->StatusTimer()->isActive());

    now += 1000;
    panel->StatusTimerTimer();
    EXPECT_EQ(shown.count(TTaviroMainViewPanel::ReadyText), 0) << "a second has not passed yet";
    now += 1;
    panel->StatusTimerTimer();
    panel->StatusTimerTimer();
    EXPECT_EQ(shown.count(TTaviroMainViewPanel::ReadyText), 1);
    EXPECT_FALSE(panel->StatusTimer()->isActive());

    delete panel;
    // Without the window, progress reports reach nobody and fail nothing.
    EXPECT_NO_THROW(vmx::GetProgress()->DoProgress(s("Rows"), 4, 5));
}

TEST_F(MainWindow, OneTabPerViewModelWithTheSQLTabsNestedInOneSQLTab)
{
    QTabWidget *pages = panel->PageControl();
    EXPECT_EQ(captions(pages), QStringList({FindTab<TTaviroDbPropertiesViewModel>(*vm)->Title(),
                                            FindTab<TTaviroDataViewModel>(*vm)->Title(),
                                            FindTab<TTaviroDDLViewModel>(*vm)->Title(),
                                            FindTab<TTaviroDesignViewModel>(*vm)->Title(), s("SQL")}));
    vmx::TVmxPageControl *sql = nestedPages(panel, s("SQL"));
    ASSERT_NE(sql, nullptr);
    EXPECT_EQ(sql->count(), 1);

    auto *second = new TTaviroSQLViewModel;
    vm->ViewModels()->Add(second);
    EXPECT_EQ(pages->count(), 5) << "the SQL tab is made once";
    EXPECT_EQ(sql->count(), 2);
    QPointer<QObject> secondSheet = second->ViewContainer();
    EXPECT_EQ(sql->indexOf(qobject_cast<QWidget *>(secondSheet.data())), 1);

    vm->ViewModels()->Remove(second);
    EXPECT_TRUE(secondSheet.isNull());
    EXPECT_EQ(sql->count(), 1);

    auto *ddl = FindTab<TTaviroDDLViewModel>(*vm);
    QPointer<QObject> ddlSheet = ddl->ViewContainer();
    std::unique_ptr<QObject> extracted(vm->ViewModels()->Extract(ddl));
    EXPECT_TRUE(ddlSheet.isNull()) << "an extracted view model loses its tab too";
    EXPECT_EQ(pages->count(), 4);
}

TEST_F(MainWindow, ADesignLeavesOnlyTheMarkedTabsChoosable)
{
    show();
    QTabWidget *pages = panel->PageControl();
    const int ddl = pages->indexOf(qobject_cast<QWidget *>(FindTab<TTaviroDDLViewModel>(*vm)->ViewContainer()));
    const int sql = int(captions(pages).indexOf(s("SQL")));
    const int data = pages->indexOf(qobject_cast<QWidget *>(FindTab<TTaviroDataViewModel>(*vm)->ViewContainer()));
    pages->setCurrentIndex(data);

    vm->SetDesignModified(true);
    EXPECT_TRUE(panel->DisableUI());
    EXPECT_FALSE(panel->TreeView()->isEnabled());
    clickTab(pages, sql);
    EXPECT_EQ(pages->currentIndex(), data);
    clickTab(pages, ddl);
    EXPECT_EQ(pages->currentIndex(), ddl);

    vm->SetDesignModified(false);
    EXPECT_TRUE(panel->TreeView()->isEnabled());
    clickTab(pages, sql);
    EXPECT_EQ(pages->currentIndex(), sql);
}

TEST_F(MainWindow, TheFocusedGridItsDataSetAndTheFocusReachTheViewModel)
{
    const QString file = dataDir.file(s("shop.db"));
    MakeDatabase(file, {s("create table orders(id integer primary key, item text)"),
                        s("insert into orders(item) values ('a'), ('b')")});
    vm->MetadataList()->OpenDatabase(file, s("shop"), false, QByteArray());
    vmx::TDLTable table;
    table.SetDatabase(vm->MetadataList()->CurrentMetadata()->Database());
    table.SetTableName(s("orders"));
    table.Open();
    vmx::TDataSource source;
    source.SetDataSet(&table);
    // The Data tab's own grid, here over a table of the test's.
    auto *dataView = form->findChild<TTaviroDataView *>();
    ASSERT_NE(dataView, nullptr);
    vmx::TVmxDBGridDX *grid = dataView->Grid();
    grid->SetDataSource(&source);
    show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));

    panel->PageControl()->setCurrentWidget(qobject_cast<QWidget *>(FindTab<TTaviroDataViewModel>(*vm)->ViewContainer()));
    grid->View()->setFocus();
    processPendingEvents();
    EXPECT_EQ(vm->ActiveControl(), grid->View());
    EXPECT_EQ(vm->CurrentGrid(), grid);
    EXPECT_EQ(vm->CurrentDataSet(), &table);
    EXPECT_FALSE(vm->IsGridEditing());

    panel->TreeView()->setFocus();
    processPendingEvents();
    EXPECT_EQ(vm->ActiveControl(), panel->TreeView());
    EXPECT_EQ(vm->CurrentGrid(), grid) << "the grid stays current while another control has the focus";
    grid->SetDataSource(nullptr);
}

TEST_F(MainWindow, ClosingTheFocusedDatabaseLeavesNoCurrentItem)
{
    const QString file = dataDir.file(s("shop.db"));
    MakeDatabase(file, {s("create table orders(id integer primary key)")});
    show();
    vm->MetadataList()->OpenDatabase(file, s("shop"), false, QByteArray());
    processPendingEvents();
    QObject *database = vm->MetadataList()->CurrentMetadata();
    panel->SetCurrentItem(database);
    processPendingEvents();
    EXPECT_EQ(vm->MetadataList()->CurrentItem(), database);

    vm->MetadataList()->CloseCurrentDatabase();
    processPendingEvents();
    EXPECT_EQ(panel->CurrentItem(), nullptr);
    EXPECT_EQ(vm->MetadataList()->CurrentItem(), nullptr);
    EXPECT_EQ(panel->Selection()->Count(), 0);
}

TEST_F(MainWindow, TheWindowKeepsItsTreeWidthTabNodesAndHiddenToolbarsBetweenRuns)
{
    const QString file = dataDir.file(s("shop.db"));
    MakeDatabase(file, {s("create table orders(id integer primary key, item text)")});
    vm->MetadataList()->OpenDatabase(file, s("shop"), false, QByteArray());
    show();
    QToolBar *toolbar = vmx::GetBarManager(form.get())->Toolbars().value(0);
    ASSERT_NE(toolbar, nullptr);
    toolbar->hide();
    auto *splitter = form->findChild<vmx::TVmxSplitter *>(s("LeftSplitter"));
    splitter->MoveBy(310 - panel->TreeView()->width());
    processPendingEvents();
    panel->PageControl()->setCurrentIndex(2);
    const QModelIndex database = panel->TreeView()->model()->index(0, 0);
    panel->TreeView()->expand(database);
    panel->TreeView()->setCurrentIndex(database);
    form->close();
    processPendingEvents();

    TTaviroSettings &settings = GetSettings();
    EXPECT_EQ(settings.GetValues(s("TreeWidth")), s("310"));
    EXPECT_EQ(settings.GetValues(s("SelectedTab")), s("2"));
    EXPECT_EQ(settings.GetValues(s("SelectedNode")), s("shop"));
    EXPECT_EQ(settings.GetHiddenToolbars(), QStringList{toolbar->objectName()});
    EXPECT_TRUE(settings.GetExpandedNodes().contains(s("shop")));

    // The next run: the remembered database is open again before the window shows.
    form.reset();
    delete vm.data();
    settings.SetHiddenToolbars({toolbar->objectName(), s("HeaderPanel")});
    vm = new TTaviroMainViewModel;
    vm->SetCommandLine({});
    vm->StartSilentUpdateCheck = [] {};
    vm->MetadataList()->OpenDatabase(file, s("shop"), false, QByteArray());
    form.reset(qobject_cast<TTaviroMainForm *>(vmx::TViewFactory::CreateView(vm)));
    panel = form->findChild<TTaviroMainViewPanel *>();
    show();
    EXPECT_EQ(panel->TreeView()->width(), 310);
    EXPECT_EQ(panel->PageControl()->currentIndex(), 2);
    EXPECT_TRUE(panel->TreeView()->isExpanded(panel->TreeView()->model()->index(0, 0)));
    EXPECT_TRUE(form->findChild<QToolBar *>(toolbar->objectName())->isHidden());
    EXPECT_FALSE(panel->HeaderPanel()->isHidden()) << "the header is never hidden";

    struct Case
    {
        const char *stored;
        int tab;
    };
    const int last = panel->PageControl()->count() - 1;
    for (const Case &c : {Case{"9", last}, Case{"-3", 0}, Case{"x", 0}, Case{"", 0}}) {
        settings.SetValues(s("SelectedTab"), s(c.stored));
        panel->PageControl()->setCurrentIndex(1);
        panel->LoadMainViewState();
        EXPECT_EQ(panel->PageControl()->currentIndex(), c.tab) << c.stored;
    }
}

TEST_F(MainWindow, TheLookAndFeelFollowsTheSettingAndAnUnknownNameKeepsTheLook)
{
    TTaviroSettings &settings = GetSettings();
    const QString before = settings.GetLookAndFeel();
    settings.SetLookAndFeel(s("Dark"));
    processPendingEvents();
    ASSERT_TRUE(vmx::SkinPalette().has_value());
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 100);
    EXPECT_EQ(QApplication::style()->name().toLower(), s("fusion"));

    settings.SetLookAndFeel(s("Office2007Pink"));
    processPendingEvents();
    EXPECT_EQ(panel->LookAndFeel(), s("Office2007Pink"));
    EXPECT_TRUE(vmx::SkinPalette().has_value()) << "an unknown name keeps the dark look";
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 100);

    settings.SetLookAndFeel(s("Light"));
    processPendingEvents();
    EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 150);

    settings.SetLookAndFeel(s("Native"));
    processPendingEvents();
    EXPECT_FALSE(vmx::SkinPalette().has_value());
    settings.SetLookAndFeel(before);
}
