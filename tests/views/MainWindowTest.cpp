// The main window on real widgets, a real main view model and real files: the progress texts and
// their timing, the tabs of the tab view models (the SQL tabs nested in one "SQL" tab, a tab
// freed with its view model, the tabs a design leaves choosable), the focused grid handed to
// the view model, the tree's current item after its database closed, the state kept between
// runs, the look and feel, the shared popups each tab view opens, and the bars and menus
// following the icon and font settings.
#include "MainViewModelTestSupport.h"
#include "FakeDialogs.h"
#include "BenchSQLite.h"
#include "InterruptWatchdog.h"
#include "PingingUser.h"
#include "PostedClick.h"
#include "SQLiteRows.h"
#include "ScopedService.h"
#include "Taviro.DbCache.h"
#include "Taviro.DDLView.h"
#include "Taviro.DDLViewModel.h"
#include "Taviro.DBGrid.h"
#include "Taviro.DataView.h"
#include "Taviro.DataViewModel.h"
#include "Taviro.DbPropertiesView.h"
#include "Taviro.ExtensionsView.h"
#include "Taviro.DbPropertiesViewModel.h"
#include "Taviro.DesignViewModel.h"
#include "Taviro.MainView.h"
#include "Taviro.MainViewFactory.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.SQLView.h"
#include "Taviro.SQLViewModel.h"
#include "Taviro.SchemaTree.h"
#include "Taviro.TerminationSignals.h"
#include "Taviro.ViewTools.h"
#include "TestSupport.h"

#include "Vmx.Actions.h"
#include "Vmx.AlignLayout.h"
#include "Vmx.BarManager.h"
#include "Vmx.BusyGate.h"
#include "Vmx.Button.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.DBControls.h"
#include "Vmx.DBGrid.DX.h"
#include "Vmx.DBNavigator.h"
#include "Vmx.Edit.h"
#include "Vmx.Data.DataSetBase.h"
#include "Vmx.EditorTheme.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Forms.h"
#include "Vmx.Memo.h"
#include "Vmx.MessageDlg.h"
#include "Vmx.PageControl.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.Query.h"
#include "Vmx.DataSet.Fields.h"
#include "Vmx.SQLite3.Table.h"
#include "Vmx.Splitter.h"
#include "Vmx.StatusBar.h"
#include "Vmx.SynCompletionProposal.h"
#include "Vmx.SynMemo.h"
#include "Vmx.TreeViewAdapter.h"
#include "Vmx.UI.Tools.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QContextMenuEvent>
#include <QCryptographicHash>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <atomic>
#include <csignal>
#include <cstring>
#include <optional>
#include <thread>
#include <unistd.h>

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

TEST_F(MainWindow, TheStatusPanelsShareTheBarWithoutWideningTheWindow)
{
    show();
    form->resize(1200, 700);
    processPendingEvents();
    const QString longText = s("a status message far longer than any panel could show ").repeated(4);
    panel->SetQueryStatus(longText);
    panel->SetRecordNumberStatus(longText);
    panel->SetRowsAffectedStatus(longText);
    // Each layout, a shown tab's or a resize's, lays the panels out again, and a passing
    // message lays the bar out anew.
    for (int i = 0; i < 3; ++i) {
        panel->AdjustControls();
        panel->StatusBar()->showMessage(s("Ready!"));
        processPendingEvents();
        panel->StatusBar()->clearMessage();
        processPendingEvents();
    }
    EXPECT_EQ(form->width(), 1200);
    vmx::TVmxStatusBar *bar = panel->StatusBar();
    for (int i = 0; i < bar->PanelCount(); ++i) {
        EXPECT_LE(bar->Panel(i)->width(), bar->width() / bar->PanelCount()) << i;
        EXPECT_GT(bar->Panel(i)->width(), bar->width() / bar->PanelCount() - 20) << i;
    }
    EXPECT_EQ(panel->QueryStatus(), longText);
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

// A cell of the Data tab's grid with a value typed into its editor, the editor still open: the
// edit the user sees but has not handed over yet. A text cell and a date cell alike.
struct TypedColumn
{
    const char *name;
    // What the file holds first, then two values typed in turn.
    const char *values[3];
};

void PrintTo(const TypedColumn &column, std::ostream *out)
{
    *out << "column " << column.name;
}

class TypedCell : public MainWindow, public testing::WithParamInterface<TypedColumn>
{
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        file = dataDir.file(s("typed.db"));
        MakeDatabase(file, {s("create table t(id integer primary key, a text, d date)"),
                            s("insert into t(a, d) values ('apple', '2024-01-01')"), s("create table other(x)")});
        vm->MetadataList()->OpenDatabase(file, s("typed"), false, QByteArray());
        show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    vmx::TVmxDBGridDX *grid() { return form->findChild<TTaviroDataView *>()->Grid(); }
    const char *value(int index) const { return GetParam().values[index]; }

    void typeIntoCell(const QString &text)
    {
        auto *data = FindTab<TTaviroDataViewModel>(*vm);
        panel->PageControl()->setCurrentWidget(qobject_cast<QWidget *>(data->ViewContainer()));
        data->SetCurrentObject(vm->CurrentMetadata()->FindTable(s("t")));
        ASSERT_TRUE(testing_support::waitUntil([&] { return data->DataSet().Active() && !data->RefreshPending(); }));
        processPendingEvents();
        QTableView *view = grid()->View();
        const QModelIndex cell =
            view->model()->index(0, grid()->ColumnOfField(data->DataSet().FieldByName(s(GetParam().name))));
        view->setFocus();
        view->setCurrentIndex(cell);
        view->edit(cell);
        processPendingEvents();
        QWidget *editor = view->indexWidget(cell);
        ASSERT_NE(editor, nullptr) << "the cell editor is open";
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            line->selectAll();
        QTest::keyClicks(QApplication::focusWidget(), text);
        ASSERT_EQ(editorText(), text);
    }

    // The text of the open cell editor; null when none is open.
    QString editorText()
    {
        QTableView *view = grid()->View();
        QWidget *editor = view->indexWidget(view->currentIndex());
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            return line->text();
        if (auto *date = qobject_cast<QDateTimeEdit *>(editor))
            return date->text();
        return QString();
    }

    QString stored()
    {
        vmx::TDLSQLiteDatabase db;
        db.SetFileName(file);
        db.Open();
        return db.GetStringValue(s("select %1 from t where id = 1").arg(s(GetParam().name)));
    }

    void closeWith(const char *how)
    {
        if (QLatin1String(how) == QLatin1String("window")) {
            form->close();
            processPendingEvents();
        } else {
            vm->Actions()->GetItemByName(QLatin1String(how))->Execute();
        }
    }

    QString file;
    std::shared_ptr<ScriptedOptions> options = std::make_shared<ScriptedOptions>();
    ScopedService<vmx::IOptionDialog> optionService{options};
};

INSTANTIATE_TEST_SUITE_P(, TypedCell,
                         testing::Values(TypedColumn{"a", {"apple", "banana", "cherry"}},
                                         TypedColumn{"d", {"2024-01-01", "2025-06-15", "2025-07-01"}}),
                         [](const testing::TestParamInfo<TypedColumn> &info) {
                             return std::string(info.param.name[0] == 'a' ? "Text" : "Date");
                         });

// Cancel keeps the database, and the value typed in its editor; Do not apply drops it, Apply
// writes it.
TEST_P(TypedCell, DatabaseCloseAndCloseAllAskAboutTheTypedTextAndDoAsAnswered)
{
    struct Case
    {
        const char *how;
        int answer; // Apply, Do not apply, Cancel
        int typed, stored; // of the column's values
        bool closed;
    };
    const Case cases[] = {
        {"acFileClose", 2, 1, 0, false},   {"acFileClose", 1, 1, 0, true},   {"acFileClose", 0, 1, 1, true},
        {"acFileCloseAll", 2, 2, 1, false}, {"acFileCloseAll", 1, 2, 1, true}, {"acFileCloseAll", 0, 2, 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.how) + " answered " + std::to_string(c.answer));
        if (vm->MetadataList()->Count() == 0)
            vm->MetadataList()->OpenDatabase(file, s("typed"), false, QByteArray());
        typeIntoCell(s(value(c.typed)));
        options->captions.clear();
        options->answers = {c.answer};
        closeWith(c.how);
        EXPECT_EQ(options->captions, std::vector<QString>{s("Pending changes")});
        EXPECT_EQ(vm->MetadataList()->Count() == 0, c.closed);
        if (!c.closed) {
            processPendingEvents();
            EXPECT_EQ(editorText(), s(value(c.typed))) << "Cancel keeps what was typed where it was typed";
            // What Cancel kept is dropped here, for the next case to start from the file.
            FindTab<TTaviroDataViewModel>(*vm)->DataSet().CancelPendingEdit();
            vm->MetadataList()->CloseAllDatabases();
        }
        processPendingEvents();
        EXPECT_EQ(stored(), s(value(c.stored)));
    }
}

TEST_P(TypedCell, TheWindowAsksAboutTheTypedTextCancelKeepsItOpenAndApplyWritesIt)
{
    typeIntoCell(s(value(1)));
    options->answers = {2}; // Cancel
    closeWith("window");
    EXPECT_EQ(options->captions, std::vector<QString>{s("Pending changes")});
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(editorText(), s(value(1)));
    EXPECT_EQ(stored(), s(value(0)));

    options->captions.clear();
    options->answers = {0}; // Apply
    closeWith("window");
    EXPECT_EQ(options->captions, std::vector<QString>{s("Pending changes")});
    EXPECT_EQ(stored(), s(value(1)));
}

TEST_P(TypedCell, DoNotApplyAtTheWindowsCloseLeavesTheFileAsItWas)
{
    typeIntoCell(s(value(1)));
    options->answers = {1};
    closeWith("window");
    EXPECT_EQ(options->captions, std::vector<QString>{s("Pending changes")});
    EXPECT_FALSE(form->isVisible());
    form.reset();
    delete vm.data();
    EXPECT_EQ(stored(), s(value(0)));
}

// Another table chosen in the tree takes the Data tab's dataset: what was typed is written first,
// without a question, as an edit handed over is.
TEST_P(TypedCell, AnotherTableChosenWritesTheTypedValueFirst)
{
    typeIntoCell(s(value(1)));
    FindTab<TTaviroDataViewModel>(*vm)->SetCurrentObject(vm->CurrentMetadata()->FindTable(s("other")));
    processPendingEvents();
    EXPECT_TRUE(options->captions.empty());
    EXPECT_EQ(stored(), s(value(1)));
}

namespace {

// The program's messages as the user meets them: a modal box that takes the focus from the
// control that raised it, closed a moment later as a user closes it.
class ModalMessages
{
public:
    ModalMessages()
        : m_previous(vmx::SetExceptionHandler([this](const vmx::ExceptionReport &report) { show(report.message); }))
    {
    }
    ~ModalMessages() { vmx::SetExceptionHandler(m_previous); }
    QStringList shown;

private:
    void show(const QString &message)
    {
        shown << message;
        if (shown.size() > 4)
            return; // a box raised again by its own focus change would never end
        QMessageBox box(QMessageBox::Critical, s("Taviro"), message, QMessageBox::Ok, QApplication::activeWindow());
        QTimer::singleShot(50, &box, [&box] { box.accept(); });
        box.exec();
    }
    vmx::ExceptionHandler m_previous;
};

// The rows of the file, each as its literals, read on a connection of its own.
QString rowsOf(const QString &file, const QString &columns)
{
    vmx::TDLSQLiteDatabase db;
    db.SetFileName(file);
    db.Open();
    return db.GetStringValue(s("select group_concat(r, ' | ') from (select %1 as r from t order by id)").arg(columns));
}

void executeOn(const QString &file, const QString &sql)
{
    vmx::TDLSQLiteDatabase other;
    other.SetFileName(file);
    other.Open();
    other.Execute(sql);
}

} // namespace

// Another connection deleted the record while its cell editor held typed text, and the rows were
// read again: Return tells the user once, and the text stays in its editor for the user to take,
// with nothing written. Escape then drops it.
TEST_P(TypedCell, TextTypedForARecordDeletedMeanwhileStaysInItsEditorAfterTheMessage)
{
    executeOn(file, s("insert into t(id, a, d) values (2, 'pear', '2023-05-05'), (3, 'plum', '2022-04-04')"));
    const QString before = rowsOf(file, s("id || quote(a) || quote(d)"));
    typeIntoCell(s(value(1)));
    executeOn(file, s("delete from t where id = 1"));
    ModalMessages messages;
    QTest::mouseClick(form->findChild<TTaviroDataView *>()->Navigator()->Button(vmx::TVmxDBNavigator::nbRefresh),
                      Qt::LeftButton);
    processPendingEvents();
    ASSERT_EQ(editorText(), s(value(1))) << "the rows read again keep the typed text";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    processPendingEvents();
    EXPECT_EQ(messages.shown, QStringList{s("The record was not found: it was changed or deleted meanwhile.")});
    EXPECT_EQ(editorText(), s(value(1)));
    // The window system hands the window its activation back once the box is gone: the focus
    // goes back to the editor.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(QApplication::focusWidget(), grid()->View()->indexWidget(grid()->View()->currentIndex()));
    EXPECT_EQ(rowsOf(file, s("id || quote(a) || quote(d)")), before.section(s(" | "), 1));
    // A click on another row neither closes the editor nor tells again; nor do the arrows.
    QTableView *view = grid()->View();
    const QModelIndex current = view->currentIndex();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(1, current.column())).center());
    processPendingEvents();
    EXPECT_EQ(view->currentIndex(), current);
    EXPECT_EQ(editorText(), s(value(1)));
    ASSERT_EQ(QApplication::focusWidget(), view->indexWidget(current));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    processPendingEvents();
    EXPECT_EQ(view->currentIndex(), current);
    EXPECT_EQ(editorText(), s(value(1)));
    EXPECT_EQ(messages.shown.size(), 1);
    // The typed text is still the user's to copy.
    if (auto *line = qobject_cast<QLineEdit *>(QApplication::focusWidget())) {
        line->selectAll();
        EXPECT_EQ(line->selectedText(), s(value(1)));
    }
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    processPendingEvents();
    EXPECT_EQ(editorText(), QString());
    EXPECT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(FindTab<TTaviroDataViewModel>(*vm)->DataSet().State(), vmx::dsBrowse);
    EXPECT_EQ(rowsOf(file, s("id || quote(a) || quote(d)")), before.section(s(" | "), 1));
}

// A row whose value SQLite refuses stays in edit: each command that needs it saved says so once
// and does not run, however many changes of the schema come after it, and the window's close
// still asks and closes.
TEST_F(MainWindow, ARowSQLiteRefusesIsToldOncePerCommandAndTheWindowStillCloses)
{
    const QString file = dataDir.file(s("refused.db"));
    MakeDatabase(file, {s("create table u(id integer primary key, t_id, w)"),
                        s("insert into u values (1, 1, 'one'), (2, 1, 'two')"), s("create table t(n)")});
    vm->MetadataList()->OpenDatabase(file, s("refused"), false, QByteArray());
    show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    auto *data = FindTab<TTaviroDataViewModel>(*vm);
    panel->PageControl()->setCurrentWidget(qobject_cast<QWidget *>(data->ViewContainer()));
    data->SetCurrentObject(vm->CurrentMetadata()->FindTable(s("u")));
    ASSERT_TRUE(testing_support::waitUntil([&] { return data->DataSet().Active() && !data->RefreshPending(); }));
    processPendingEvents();
    vmx::TVmxDBGridDX *grid = form->findChild<TTaviroDataView *>()->Grid();
    QTableView *view = grid->View();
    const QModelIndex cell = view->model()->index(0, grid->ColumnOfField(data->DataSet().FieldByName(s("id"))));
    view->setFocus();
    view->setCurrentIndex(cell);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
    processPendingEvents();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    processPendingEvents();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    processPendingEvents();

    ModalMessages messages;
    // Another table chosen in the tree needs the row saved.
    vmx::GuardedCall([&] { vm->MetadataList()->SetCurrentObject(vm->CurrentMetadata()->FindTable(s("t"))); });
    processPendingEvents();
    ASSERT_EQ(messages.shown.size(), 1) << messages.shown.join(u'\n').toStdString();
    EXPECT_TRUE(messages.shown[0].contains(s("datatype mismatch"))) << messages.shown[0].toStdString();

    // Changes of the schema, each its own run of the SQL tab.
    auto *sql = FindTab<TTaviroSQLViewModel>(*vm);
    for (const char *change : {"create index ti on t(n)", "alter table t add column zz",
                               "create trigger tr after insert on t begin select 1; end"}) {
        SCOPED_TRACE(change);
        sql->RunScript(s(change));
        ASSERT_TRUE(testing_support::waitUntil([&] { return !sql->Executing(); }));
        QTest::qWait(300);
        EXPECT_EQ(sql->LastError(), QString());
    }
    EXPECT_EQ(messages.shown.size(), 1) << "no command of the user needed the row: "
                                         << messages.shown.join(u'\n').toStdString();

    // The user's next choice of the other table is a command of its own, told once again.
    vmx::GuardedCall([&] { vm->MetadataList()->SetCurrentObject(vm->CurrentMetadata()->FindTable(s("u"))); });
    processPendingEvents();
    vmx::GuardedCall([&] { vm->MetadataList()->SetCurrentObject(vm->CurrentMetadata()->FindTable(s("t"))); });
    processPendingEvents();
    EXPECT_EQ(messages.shown.size(), 2) << messages.shown.join(u'\n').toStdString();
    EXPECT_EQ(data->DataSet().State(), vmx::dsEdit) << "the row is still the user's to mend";

    // The close asks about the row and closes without it.
    auto options = std::make_shared<ScriptedOptions>();
    ScopedService<vmx::IOptionDialog> optionService{options};
    options->answers = {1}; // Do not apply
    form->close();
    processPendingEvents();
    EXPECT_EQ(options->captions, std::vector<QString>{s("Pending changes")});
    EXPECT_FALSE(form->isVisible());
    vmx::TDLSQLiteDatabase check;
    check.SetFileName(file);
    check.Open();
    EXPECT_EQ(check.GetStringValue(s("select group_concat(quote(id) || typeof(id), ' ') from u")),
              s("1integer 2integer"));
}

// The navigator offers Post and Cancel as soon as a cell editor holds typed input, and they do
// what they say: Post writes the text to its record, Cancel drops it and closes the editor.
TEST_P(TypedCell, TheNavigatorsPostAndCancelTakeTheTypedText)
{
    vmx::TVmxDBNavigator *navigator = form->findChild<TTaviroDataView *>()->Navigator();
    typeIntoCell(s(value(1)));
    processPendingEvents();
    EXPECT_TRUE(navigator->Button(vmx::TVmxDBNavigator::nbPost)->isEnabled());
    EXPECT_TRUE(navigator->Button(vmx::TVmxDBNavigator::nbCancel)->isEnabled());
    QTest::mouseClick(navigator->Button(vmx::TVmxDBNavigator::nbPost), Qt::LeftButton);
    processPendingEvents();
    EXPECT_EQ(stored(), s(value(1)));
    EXPECT_EQ(editorText(), QString());
    EXPECT_FALSE(navigator->Button(vmx::TVmxDBNavigator::nbPost)->isEnabled());

    typeIntoCell(s(value(2)));
    processPendingEvents();
    ASSERT_TRUE(navigator->Button(vmx::TVmxDBNavigator::nbCancel)->isEnabled());
    QTest::mouseClick(navigator->Button(vmx::TVmxDBNavigator::nbCancel), Qt::LeftButton);
    processPendingEvents();
    EXPECT_EQ(editorText(), QString());
    EXPECT_EQ(stored(), s(value(1)));
    EXPECT_FALSE(navigator->Button(vmx::TVmxDBNavigator::nbCancel)->isEnabled());
    EXPECT_FALSE(FindTab<TTaviroDataViewModel>(*vm)->DataSet().EditPending());
}

// A script typed in the SQL tab, run as Execute runs it, on the database of the window.
class TypedScript : public MainWindow
{
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        const QString file = dataDir.file(s("script.db"));
        MakeDatabase(file, {s("create table t(id integer primary key, a text)")});
        vm->MetadataList()->OpenDatabase(file, s("script"), false, QByteArray());
        show();
    }
    void run(const QString &script)
    {
        auto *sql = FindTab<TTaviroSQLViewModel>(*vm);
        ASSERT_EQ(sql->Metadata(), vm->CurrentMetadata());
        sql->RunScript(script);
        ASSERT_TRUE(testing_support::waitUntil([&] { return !sql->Executing(); }));
        processPendingEvents();
        EXPECT_EQ(sql->LastError(), QString());
        EXPECT_TRUE(sql->QueryStatus().startsWith(s("Query executed in "))) << sql->QueryStatus().toStdString();
    }
    bool enabled(const char *name) { return vm->Actions()->GetItemByName(QLatin1String(name))->Enabled(); }
    // The window's model may be gone with the window: the file is read on a handle of its own.
    QStringList rowsOnDisk(const QString &sql)
    {
        vmx::TSQLite3Driver &driver = *vmx::SQLite3Driver();
        sqlite3 *file = nullptr;
        if (driver.sqlite3_open_v2(dataDir.file(s("script.db")).toUtf8().constData(), &file, SQLITE_OPEN_READONLY,
                                   nullptr)
            != SQLITE_OK) {
            driver.sqlite3_close(file);
            return {s("cannot open the file")};
        }
        const QStringList rows = testsupport::SQLiteRows(driver, file, sql);
        driver.sqlite3_close(file);
        return rows;
    }
    // Waits until the SQL tab's worker holds the connection for its statement: a command of the
    // window's thread sent before that would run first, and the statement after it.
    static bool workerHoldsTheConnection(vmx::TDLSQLiteDatabase &db)
    {
        vmx::TSQLite3Driver &driver = *db.SQLite3Driver();
        sqlite3_mutex *mutex = driver.sqlite3_db_mutex(db.Handle());
        return testing_support::waitUntil([&] {
            if (driver.sqlite3_mutex_try(mutex) != SQLITE_OK)
                return true;
            driver.sqlite3_mutex_leave(mutex);
            return false;
        }, std::chrono::milliseconds(5000));
    }
    // Table big of 400,000 rows: two indexes to keep up to date make an UPDATE of every row last
    // well past the Stop delay.
    static void makeBigTable(vmx::TDLSQLiteDatabase &db)
    {
        for (const char *statement : {"CREATE TABLE big(n)", "CREATE INDEX big_n ON big(n)", "CREATE INDEX big_m ON big(-n)",
                                      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 400000) "
                                      "INSERT INTO big SELECT x FROM c"})
            db.Execute(QString::fromLatin1(statement));
    }
    // Opens the editor of the first row's cell of column a in grid, as a double click does, and
    // types text over its value.
    static void typeIntoFirstRow(vmx::TVmxDBGridDX &grid, vmx::TDataSet &dataSet, const QString &text)
    {
        QTableView *view = grid.View();
        const QModelIndex cell = grid.IndexOfDataRow(0, grid.ColumnOfField(dataSet.FieldByName(s("a"))));
        view->setFocus();
        view->setCurrentIndex(cell);
        view->edit(cell);
        processPendingEvents();
        auto *line = qobject_cast<QLineEdit *>(view->indexWidget(cell));
        ASSERT_NE(line, nullptr) << "the cell editor is open";
        line->selectAll();
        QTest::keyClicks(line, text);
    }
    // Empty Table, the entry of the tree's popup over table t, as the user opens it.
    QAction *emptyTFromPopup()
    {
        QTreeView *tree = panel->TreeView();
        const QModelIndex database = tree->model()->index(0, 0);
        tree->expand(database);
        processPendingEvents();
        QModelIndex table;
        for (int row = 0; row < tree->model()->rowCount(database); ++row)
            if (tree->model()->index(row, 0, database).data().toString() == s("t"))
                table = tree->model()->index(row, 0, database);
        if (!table.isValid()) {
            ADD_FAILURE() << "no table t in the tree";
            return nullptr;
        }
        const QPoint at = tree->visualRect(table).center();
        QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree->viewport(), &menuEvent);
        processPendingEvents();
        for (QAction *entry : panel->TreePopupMenu()->actions())
            if (entry->objectName().endsWith(s("_miEmptyTable"))) {
                // The entry's state follows the click's selection once the notices of the
                // change have gone round; the user clicks it once it is offered.
                EXPECT_TRUE(testing_support::waitUntil([&] { return entry->isEnabled(); }))
                    << "tables selected: " << vm->SelectedTableCount() << ", focused node: "
                    << tree->currentIndex().data().toString().toStdString();
                return entry;
            }
        ADD_FAILURE() << "no Empty Table in the tree's popup";
        return nullptr;
    }
    // The SQL tab of the active window, clicked, its Stop offered after StopDelayMs.
    TTaviroSQLView *activeSQLTab(int stopDelayMs)
    {
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        QTabWidget *pages = panel->PageControl();
        clickTab(pages, int(captions(pages).indexOf(s("SQL"))));
        FindTab<TTaviroSQLViewModel>(*vm)->SetStopDelayMs(stopDelayMs);
        return form->findChild<TTaviroSQLView *>();
    }
};

TEST_F(TypedScript, TheTransactionCommandsFollowTheStatementsATabRan)
{
    run(s("BEGIN"));
    EXPECT_TRUE(enabled("acCommit"));
    EXPECT_TRUE(enabled("acRollback"));
    EXPECT_FALSE(enabled("acBeginTransaction"));
    run(s("INSERT INTO t(a) VALUES ('x');\nCOMMIT;"));
    EXPECT_FALSE(enabled("acCommit"));
    EXPECT_FALSE(enabled("acRollback"));
    EXPECT_TRUE(enabled("acBeginTransaction"));
}

TEST_F(TypedScript, TheStatusOfARunThatChangedTheSchemaOutlivesTheSchemasNewReading)
{
    QObject *database = vm->MetadataList()->CurrentMetadata();
    panel->SetCurrentItem(database);
    processPendingEvents();
    run(s("CREATE TABLE u(x);\nINSERT INTO t(a) VALUES ('y');"));
    EXPECT_TRUE(vm->QueryStatus().startsWith(s("Query executed in "))) << vm->QueryStatus().toStdString();
    EXPECT_TRUE(vm->RowsAffectedStatus().startsWith(s("1 row affected"))) << vm->RowsAffectedStatus().toStdString();
    EXPECT_NE(vm->CurrentMetadata()->FindTable(s("u")), nullptr) << "the schema was read again";
}

// Types the lines into the SQL tab's editor, emptied first, each after the first on a line of
// its own as Enter makes it, and runs them with the key (F5: Execute SQL; Ctrl+F5: Execute
// current statement), the caret where the typing left it, or at the end of line CaretLine
// (1-based) when one is given.
class TypedKeys : public TypedScript
{
protected:
    void typeAndRun(const QStringList &lines, Qt::KeyboardModifiers modifiers, int caretLine = 0)
    {
        TTaviroSQLView *view = activeSQLTab(60000);
        ASSERT_NE(view, nullptr);
        vmx::TVmxSynMemo *editor = view->SynMemo();
        editor->setFocus();
        processPendingEvents();
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Delete);
        for (int k = 0; k < lines.size(); ++k) {
            if (k > 0)
                QTest::keyClick(editor, Qt::Key_Return);
            // A character beyond ASCII comes as a key that types it; one no key types (U+0085)
            // as a paste of it puts it in.
            for (const QChar c : lines[k]) {
                if (c.unicode() < 128)
                    QTest::keyClicks(editor, QString(c));
                else if (c.isPrint())
                    QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QString(c), Qt::NoModifier);
                else
                    editor->insertPlainText(QString(c));
            }
        }
        ASSERT_EQ(editor->Text(), lines.join(u'\n')) << "typed as written";
        if (caretLine > 0) {
            QTest::keyClick(editor, Qt::Key_Home, Qt::ControlModifier);
            for (int k = 1; k < caretLine; ++k)
                QTest::keyClick(editor, Qt::Key_Down);
            QTest::keyClick(editor, Qt::Key_End);
        }
        auto *sql = FindTab<TTaviroSQLViewModel>(*vm);
        errors.clear();
        // The key is pressed once the command it stands for is offered, as the user sees it.
        const char *command = modifiers ? "acExecuteCurrentSQLStatement" : "acExecuteSQL";
        ASSERT_TRUE(testing_support::waitUntil([&] { return enabled(command); })) << command;
        QTest::keyClick(editor, Qt::Key_F5, modifiers);
        ASSERT_TRUE(testing_support::waitUntil([&] { return !sql->Executing(); }));
        processPendingEvents();
    }
    // The errors the run told, through the process-wide handler.
    RecordedErrors recorded;
    QStringList &errors = recorded.messages;
};

// A literal typed over two lines reaches SQLite with the line feed Enter made, by Execute SQL
// and by Execute current statement alike; a CREATE VIEW run by Execute SQL is stored as typed
// (SQLite writes its first two words in capitals).
TEST_F(TypedKeys, SqliteStoresTheLineBreaksAsTyped)
{
    typeAndRun({s("insert into t(id, a) values (1, 'a"), s("b');")}, Qt::NoModifier);
    typeAndRun({s("insert into t(id, a) values (2, 'a"), s("b');")}, Qt::ControlModifier);
    EXPECT_EQ(rowsOnDisk(s("select id || ':' || hex(a) from t order by id")), (QStringList{s("1:610A62"), s("2:610A62")}));

    typeAndRun({s("create view w as"), s("select 'p"), s("q' as c, a from t;")}, Qt::NoModifier);
    EXPECT_EQ(rowsOnDisk(s("select hex(sql) from sqlite_master where name = 'w'")),
              QStringList{QString::fromLatin1(QByteArray("CREATE VIEW w as\nselect 'p\nq' as c, a from t").toHex().toUpper())});
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

// A space of Unicode after a ";" at a line's end (a web page gives a no-break space easily) is a
// name character to SQLite, which starts the next statement there: Execute current statement at
// the end of that line, or Execute SQL on the whole text, hands SQLite that statement with it,
// and SQLite refuses it; the line below never runs without it, and what ran before stays run.
TEST_F(TypedKeys, ASpaceOfUnicodeAfterASemicolonIsReadAsSqliteReadsIt)
{
    for (const char *space : {"\u00A0", "\u3000", "\u2028", "\u0085"}) {
        SCOPED_TRACE(QString::fromUtf8(space).toUtf8().toHex().toStdString());
        run(s("delete from t; insert into t(id, a) values (1, 'kept'), (2, 'kept')"));
        typeAndRun({s("delete from t where id = 1;") + s(space), s("delete from t;")}, Qt::ControlModifier, 1);
        EXPECT_EQ(rowsOnDisk(s("select group_concat(id) from t")), QStringList{s("1,2")});
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors.front().contains(s("syntax error"))) << errors.front().toStdString();

        typeAndRun({s("delete from t where id = 1;") + s(space) + s("delete from t;")}, Qt::NoModifier);
        EXPECT_EQ(rowsOnDisk(s("select group_concat(id) from t")), QStringList{s("2")});
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors.front().contains(s("syntax error"))) << errors.front().toStdString();

        // At a statement's end SQLite reads it as part of the number before it.
        typeAndRun({s("delete from t where id = 2") + s(space)}, Qt::NoModifier);
        EXPECT_EQ(rowsOnDisk(s("select group_concat(id) from t")), QStringList{s("2")});
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors.front().contains(s("unrecognized token"))) << errors.front().toStdString();
    }
}

// A text typed into a cell of the SQL tab's result, the editor still open.
class TypedResult : public TypedScript
{
protected:
    void SetUp() override
    {
        TypedScript::SetUp();
        run(s("INSERT INTO t(id, a) VALUES (1, 'apple'), (2, 'pear')"));
        run(s("SELECT id, a FROM t ORDER BY id"));
    }
    vmx::TVmxDBGridDX *grid() { return form->findChild<TTaviroSQLView *>()->Grid(); }
    void typeIntoResult(const QString &text)
    {
        auto *sql = FindTab<TTaviroSQLViewModel>(*vm);
        panel->PageControl()->setCurrentWidget(qobject_cast<QWidget *>(sql->ViewContainer()));
        processPendingEvents();
        typeIntoFirstRow(*grid(), *sql->DataSet(), text);
    }
    QString editorText()
    {
        QTableView *view = grid()->View();
        auto *line = qobject_cast<QLineEdit *>(view->indexWidget(view->currentIndex()));
        return line ? line->text() : QString();
    }
    std::shared_ptr<ScriptedOptions> options = std::make_shared<ScriptedOptions>();
    ScopedService<vmx::IOptionDialog> optionService{options};
    std::shared_ptr<RecordedMessages> messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> messageService{messages};
};

// Closing the tab asks about the text as the database's close does: Apply writes it, Do not
// apply drops it, Cancel keeps the tab and the text in its editor.
TEST_F(TypedResult, ClosingTheTabAsksAboutTheTypedTextAndDoesAsAnswered)
{
    struct Case
    {
        int answer; // Apply, Do not apply, Cancel
        const char *stored;
        bool closed;
    };
    for (const Case &c : {Case{2, "'apple'", false}, Case{1, "'apple'", true}, Case{0, "'typed'", true}}) {
        SCOPED_TRACE(c.answer);
        QPointer<TTaviroSQLViewModel> tab = FindTab<TTaviroSQLViewModel>(*vm);
        ASSERT_EQ(grid()->DataSource()->DataSet(), static_cast<vmx::TDataSet *>(tab->DataSet()));
        typeIntoResult(s("typed"));
        options->captions.clear();
        options->answers = {c.answer};
        messages->answers = {vmx::mrNo}; // the script is not saved
        vm->Actions()->GetItemByName(QLatin1String("acCloseSQLTab"))->Execute();
        processPendingEvents();
        EXPECT_EQ(options->captions, std::vector<QString>{s("Pending changes")});
        EXPECT_EQ(tab.isNull() || vm->ViewModels()->IndexOf(tab.data()) < 0, c.closed);
        EXPECT_EQ(rowsOnDisk(s("SELECT group_concat(quote(a), ' ') FROM t")), QStringList{s(c.stored) + s(" 'pear'")});
        if (!c.closed) {
            EXPECT_EQ(editorText(), s("typed")) << "Cancel keeps what was typed where it was typed";
            tab->DataSet()->CancelPendingEdit();
        } else {
            vm->Actions()->GetItemByName(QLatin1String("acNewSQLTab"))->Execute();
            processPendingEvents();
            run(s("SELECT id, a FROM t ORDER BY id"));
        }
    }
}

// Another connection deleted the record while its result cell held typed text and the tab read
// its rows again: Return tells the user once and the text stays in its editor; nothing is written.
TEST_F(TypedResult, TextTypedForARecordDeletedMeanwhileStaysInItsEditorAfterTheMessage)
{
    typeIntoResult(s("typed"));
    executeOn(dataDir.file(s("script.db")), s("DELETE FROM t WHERE id = 1"));
    FindTab<TTaviroSQLViewModel>(*vm)->DataSet()->Refresh();
    processPendingEvents();
    ASSERT_EQ(editorText(), s("typed"));
    ModalMessages shown;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    processPendingEvents();
    EXPECT_EQ(shown.shown, QStringList{s("The record was not found: it was changed or deleted meanwhile.")});
    EXPECT_EQ(editorText(), s("typed"));
    EXPECT_EQ(rowsOnDisk(s("SELECT group_concat(id || quote(a), ' ') FROM t")), QStringList{s("2'pear'")});
    // Asked again (Return), the user is told again; Escape drops the text.
    const auto focusBack = [&] {
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        QTableView *view = grid()->View();
        EXPECT_EQ(QApplication::focusWidget(), view->indexWidget(view->currentIndex()));
        return QApplication::focusWidget();
    };
    QWidget *editor = focusBack();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    processPendingEvents();
    EXPECT_EQ(shown.shown.size(), 2);
    EXPECT_EQ(editorText(), s("typed"));
    editor = focusBack();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Escape);
    processPendingEvents();
    EXPECT_EQ(editorText(), QString());
    EXPECT_EQ(shown.shown.size(), 2);
    EXPECT_EQ(rowsOnDisk(s("SELECT group_concat(id || quote(a), ' ') FROM t")), QStringList{s("2'pear'")});
}

namespace {

// Answers the offer of Stop as the user does, with a click on the button once it is enabled.
class ClickWhenEnabled : public QObject
{
public:
    explicit ClickWhenEnabled(QAbstractButton *button) : button(button)
    {
        button->installEventFilter(this);
        connect(button, &QAbstractButton::clicked, this, [this] { clicked = true; });
    }
    bool offered = false;
    bool clicked = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange && button->isEnabled() && !offered) {
            offered = true;
            postClick(button);
        }
        return false;
    }

private:
    QAbstractButton *button;
};

} // namespace

// A long script started with the SQL tab's Execute button and stopped with its Stop button, the
// question answered Yes: once the run has ended, the window's status line tells how long it ran.
// Both roads of a statement: the shown SELECT read on the window's thread, and a statement
// stepped on the worker. The window system hands the focus back to the main window after the
// question either once the run has ended or at once, to the Stop button the click focused, which
// the run's end disables: the focus stays in the tab, whose status a move out of it would clear.
TEST_F(TypedScript, StopOfALongRunLeavesTheAbortedTimeOnTheStatusLine)
{
    const char *count = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000000)\n";
    for (const bool focusBackAtOnce : {false, true}) {
        for (const QString &script : {s(count) + s("SELECT count(*) AS n FROM c;"),
                                      s(count) + s("INSERT INTO t(a) SELECT count(*) FROM c;\n"
                                                   "INSERT INTO t(a) VALUES ('after');")}) {
            SCOPED_TRACE(script.toStdString());
            SCOPED_TRACE(focusBackAtOnce ? "focus back at once" : "focus back after the run");
            // The question is a window of its own, which has the focus while it is open.
            QWidget question;
            auto *yes = new QPushButton(s("Yes"), &question);
            auto messages = std::make_shared<RecordedMessages>();
            messages->answers = {vmx::mrYes};
            messages->onShow = [&](const QString &) {
                if (focusBackAtOnce) {
                    // The window system's click focused the button (the test's posted one does not).
                    form->findChild<TTaviroSQLView *>()->StopButton()->setFocus(Qt::MouseFocusReason);
                    return;
                }
                question.show();
                question.activateWindow();
                yes->setFocus();
                EXPECT_TRUE(QTest::qWaitForWindowActive(&question));
            };
            ScopedService<vmx::IMessageDialog> service(messages);
            auto *view = activeSQLTab(50);
            ASSERT_NE(view, nullptr);
            auto *sql = FindTab<TTaviroSQLViewModel>(*vm);
            view->SynMemo()->setFocus();
            view->SynMemo()->setPlainText(script);
            processPendingEvents();

            vmx::TDLSQLiteDatabase *db = vm->MetadataList()->CurrentMetadata()->Database();
            ClickWhenEnabled user(view->StopButton());
            {
                // A Stop that is never offered, or does not stop, fails the test instead of hanging it.
                testsupport::InterruptWatchdog watchdog(*db->SQLite3Driver(), db->Handle());
                // A click posted before the shown SELECT began is then delivered inside it.
                PostNudger nudger;
                QTest::mouseClick(view->ExecuteButton(), Qt::LeftButton);
                EXPECT_TRUE(testing_support::waitUntil([&] { return user.clicked && !sql->Executing(); }))
                    << "Stop offered: " << user.offered;
                EXPECT_FALSE(watchdog.fired());
            }
            question.hide();
            form->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
            processPendingEvents();

            EXPECT_EQ(messages->last(), s("Stop query execution?"));
            EXPECT_EQ(messages->shown.size(), 1u);
            EXPECT_EQ(sql->LastError(), QString());
            // The opening of the database ends in a passing "Ready!", which covers the panels for a
            // while; the run's status is what shows once it has passed.
            EXPECT_TRUE(testing_support::waitUntil([&] { return panel->StatusBar()->currentMessage().isEmpty(); }));
            const QLabel *status = panel->StatusBar()->Panel(0);
            EXPECT_TRUE(QRegularExpression(s("^Query aborted after \\d+ ms$")).match(status->text()).hasMatch())
                << status->text().toStdString();
            EXPECT_TRUE(status->isVisible());
            EXPECT_TRUE(view->isAncestorOf(QApplication::focusWidget()))
                << "focus on " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
            EXPECT_EQ(testsupport::SQLiteRows(*db->SQLite3Driver(), db->Handle(), s("SELECT count(*) FROM t")),
                      QStringList{s("0")})
                << "nothing ran after Stop";
        }
    }
}

// A session that ends while a statement runs sends a termination signal: nobody is there to
// press Stop, so the run stops without a question and the window closes once it has, asking
// nothing either. Both roads of a statement: the shown SELECT read on the window's thread, and
// one stepped on the worker.
class TerminatedRun : public TypedScript
{
protected:
    void terminateDuring(const QString &script)
    {
        auto messages = std::make_shared<RecordedMessages>();
        ScopedService<vmx::IMessageDialog> messageService(messages);
        auto options = std::make_shared<ScriptedOptions>();
        ScopedService<vmx::IOptionDialog> optionService{options};
        QTabWidget *pages = panel->PageControl();
        clickTab(pages, int(captions(pages).indexOf(s("SQL"))));
        auto *view = form->findChild<TTaviroSQLView *>();
        ASSERT_NE(view, nullptr);
        view->SynMemo()->setPlainText(script);
        processPendingEvents();

        vmx::TDLSQLiteDatabase *db = vm->MetadataList()->CurrentMetadata()->Database();
        TTerminationSignals termination;
        // Signalled from outside the event loop once the statement runs, as a session sends it
        // (a statement read on the window's thread holds the loop's timers); the watchdog ends a
        // run that nothing stops.
        std::thread session([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            ::kill(::getpid(), SIGTERM);
        });
        QTimer::singleShot(0, view, [view] { QTest::mouseClick(view->ExecuteButton(), Qt::LeftButton); });
        // Bound to the test: fired after it, an exit would end every event loop later tests start.
        QObject watchdogScope;
        QTimer::singleShot(25000, &watchdogScope, [] { QCoreApplication::exit(3); });
        {
            testsupport::InterruptWatchdog watchdog(*db->SQLite3Driver(), db->Handle());
            // The shown SELECT turns the loop while events wait, as the window system's keep it
            // turning for a user; the signal's notice is no posted event.
            PostNudger nudger;
            EXPECT_EQ(QApplication::exec(), 0);
            session.join();
            EXPECT_FALSE(watchdog.fired()) << "the signal did not stop the statement";
        }
        EXPECT_FALSE(form->isVisible()) << "the window closed";
        EXPECT_TRUE(messages->shown.empty()) << "nobody was asked to confirm the Stop";
        // Nor anything at the close: the typed script, unsaved, goes as it would with a kill.
        EXPECT_EQ(options->captions, std::vector<QString>{});
        EXPECT_EQ(rowsOnDisk(s("SELECT count(*) FROM t")), QStringList{s("0")})
            << "nothing the run wrote stayed, nothing ran after the signal";
    }
    const QString count = s("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c)\n");
};

TEST_F(TerminatedRun, AShownSelect)
{
    terminateDuring(count + s("SELECT count(*) AS n FROM c;"));
}

TEST_F(TerminatedRun, AStatementOnTheWorker)
{
    terminateDuring(count + s("INSERT INTO t(a) SELECT count(*) FROM c;\nINSERT INTO t(a) VALUES ('after');"));
}

// An interrupted SELECT leaves open the transaction its script began: the close rolls it back
// instead of asking whether to commit it.
TEST_F(TerminatedRun, ATransactionTheScriptBegan)
{
    terminateDuring(s("BEGIN;\nINSERT INTO t(a) VALUES ('begun');\n") + count
                    + s("SELECT count(*) FROM c;\nSELECT 'shown';"));
}

// The same in a file with a write-ahead log, where the rollback undoes the log's frames.
TEST_F(TerminatedRun, ATransactionTheScriptBeganInAWriteAheadLog)
{
    vm->MetadataList()->CurrentMetadata()->Database()->Execute(s("PRAGMA journal_mode = wal"));
    terminateDuring(s("BEGIN;\nINSERT INTO t(a) VALUES ('begun');\n") + count
                    + s("SELECT count(*) FROM c;\nSELECT 'shown';"));
}

// A log-out while a statement runs: the session manager asks the program to keep its data, and
// may end it once the answer is given. The run stops as it does for a termination signal, what its
// script began is rolled back without a question, the typed text and the settings are on disk,
// and the window closes.
class SessionEnd : public TypedScript
{
protected:
    // Starts the script with Execute, has the request made once the statement runs, and judges
    // what the program left.
    void endDuringARun(const std::function<void()> &request)
    {
        auto messages = std::make_shared<RecordedMessages>();
        ScopedService<vmx::IMessageDialog> messageService(messages);
        auto options = std::make_shared<ScriptedOptions>();
        ScopedService<vmx::IOptionDialog> optionService{options};
        GetSettings().SetAutoSaveFiles(true);
        QTabWidget *pages = panel->PageControl();
        clickTab(pages, int(captions(pages).indexOf(s("SQL"))));
        auto *view = form->findChild<TTaviroSQLView *>();
        ASSERT_NE(view, nullptr);
        // The long SELECT is stepped on the worker, inside the transaction the script began: an
        // interrupted SELECT leaves the transaction open.
        const QString script = s("BEGIN;\nINSERT INTO t(a) VALUES ('begun');\n"
                                 "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c)\n"
                                 "SELECT count(*) FROM c;\nSELECT 'shown';\nCOMMIT;");
        view->SynMemo()->setPlainText(script);
        processPendingEvents();

        vmx::TDLSQLiteDatabase *db = vm->MetadataList()->CurrentMetadata()->Database();
        bool runningAtRequest = false;
        QTimer::singleShot(0, view, [view] { QTest::mouseClick(view->ExecuteButton(), Qt::LeftButton); });
        QTimer::singleShot(1500, vm, [&] {
            runningAtRequest = FindTab<TTaviroSQLViewModel>(*vm)->Executing();
            // What the request writes, not what the run's start wrote.
            QFile::remove(UserSettingsFileName());
            request();
        });
        // Bound to the test: fired after it, an exit would end every event loop later tests start.
        QObject watchdogScope;
        QTimer::singleShot(25000, &watchdogScope, [] { QCoreApplication::exit(3); });
        {
            testsupport::InterruptWatchdog watchdog(*db->SQLite3Driver(), db->Handle());
            EXPECT_EQ(QApplication::exec(), 0);
            EXPECT_FALSE(watchdog.fired()) << "the request did not stop the statement";
        }
        EXPECT_TRUE(runningAtRequest);
        EXPECT_FALSE(form->isVisible()) << "the window closed";
        EXPECT_TRUE(messages->shown.empty());
        EXPECT_EQ(options->captions, std::vector<QString>{}) << "nobody was asked";
        EXPECT_EQ(rowsOnDisk(s("SELECT count(*) FROM t")), QStringList{s("0")})
            << "the row the script inserted was rolled back";

        const QString autoSaved = TTaviroMainViewModel::GetAutoSaveFileName(1);
        QFile text(autoSaved);
        ASSERT_TRUE(text.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(text.readAll()), script);
        TTaviroSettings stored;
        ASSERT_TRUE(ReadSettingsFile(stored, UserSettingsFileName())) << "the settings were written";
        EXPECT_EQ(stored.GetSQLFiles(), QStringList{autoSaved});
    }
};

// Through the function the window connects to the request.
TEST_F(SessionEnd, TheRequestStopsTheRunRollsBackAndKeepsTheTextAndSettings)
{
    endDuringARun([this] { vm->CommitSessionData(); });
}

// The request as Qt delivers it from a session manager speaking the X session protocol: one of
// the tests' own, which started this program and asks for the save when signalled, without
// allowing interaction, as a desktop's log-out does.
TEST_F(SessionEnd, X11TheSessionManagersLogOut)
{
    if (qgetenv("TAVIRO_SESSION_MANAGER") != "1")
        GTEST_SKIP() << "runs under the tests' session manager through its own CTest entry";
    ASSERT_EQ(QGuiApplication::platformName(), s("xcb"));
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("SESSION_MANAGER"));
    endDuringARun([] { ::kill(::getppid(), SIGUSR1); });
}

// A request without a run keeps the data as well, but the session may go on: the window stays
// open, and a later close asks as before.
TEST_F(TypedScript, ASessionEndWithoutARunKeepsTheDataAndLeavesTheWindowAsking)
{
    auto options = std::make_shared<ScriptedOptions>();
    ScopedService<vmx::IOptionDialog> optionService{options};
    GetSettings().SetAutoSaveFiles(true);
    run(s("BEGIN;\nINSERT INTO t(a) VALUES ('open');"));
    FindTab<TTaviroSQLViewModel>(*vm)->SetSQL(s("select 'typed'"));
    QFile::remove(UserSettingsFileName());
    vm->CommitSessionData();
    processPendingEvents();
    EXPECT_TRUE(form->isVisible());
    QFile text(TTaviroMainViewModel::GetAutoSaveFileName(1));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(text.readAll()), s("select 'typed'"));
    TTaviroSettings stored;
    EXPECT_TRUE(ReadSettingsFile(stored, UserSettingsFileName()));

    options->answers = {2}; // Cancel
    form->close();
    processPendingEvents();
    EXPECT_EQ(options->captions, std::vector<QString>{s("Active transaction")});
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(vm->MetadataList()->CurrentMetadata()->Database()->InTransaction());
}

// A second close that comes while the first close's question is up (the window manager's
// close, a second click on the title bar) joins that question: its Cancel keeps the window, and
// the user's transaction with it.
TEST_F(TypedScript, ASecondCloseJoinsTheQuestionAskedAndCancelKeepsTheWindowAndTheTransaction)
{
    struct SecondCloseWhileAsked : ScriptedOptions
    {
        QWindow *window = nullptr;
        bool secondAccepted = true;
        int GetOption(const QString &caption, const QString &prompt, const QStringList &options, int defaultOption,
                      int cancelAction) override
        {
            if (captions.empty() && window) {
                QCloseEvent close;
                QCoreApplication::sendEvent(window, &close);
                secondAccepted = close.isAccepted();
            }
            return ScriptedOptions::GetOption(caption, prompt, options, defaultOption, cancelAction);
        }
    };
    auto options = std::make_shared<SecondCloseWhileAsked>();
    ScopedService<vmx::IOptionDialog> optionService{options};
    run(s("BEGIN;\nINSERT INTO t(a) VALUES ('open');"));
    ASSERT_NE(form->windowHandle(), nullptr);
    options->window = form->windowHandle();
    options->answers = {2}; // Cancel
    form->close();
    processPendingEvents();
    EXPECT_EQ(options->captions, std::vector<QString>{s("Active transaction")});
    EXPECT_FALSE(options->secondAccepted);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(vm->MetadataList()->CurrentMetadata()->Database()->InTransaction());
    EXPECT_EQ(rowsOnDisk(s("select count(*) from t")), QStringList{s("0")});

    // The next close asks again, and does as answered.
    options->window = nullptr;
    options->answers = {0}; // Commit
    form->close();
    processPendingEvents();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(rowsOnDisk(s("select a from t")), QStringList{s("open")});
}

namespace {

// Moves and clicks the mouse, or presses keys, through the X server as a user does (xdotool),
// without waiting: the program may be inside a statement or a question when the input comes.
void xdo(const QStringList &arguments)
{
    EXPECT_TRUE(QProcess::startDetached(QStringLiteral("xdotool"), arguments)) << arguments.join(u' ').toStdString();
}

void xdoClick(QWidget *widget)
{
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    xdo({s("mousemove"), s("--sync"), QString::number(at.x()), QString::number(at.y()), s("click"), s("1")});
}

// Answers the program's questions through the X server once they are active: Yes clicked, or
// Enter pressed. An answered question that closes hands the input focus back to the main window
// at once, as a window manager does (xvfb-run has none).
class AnswerYes : public QObject
{
public:
    AnswerYes(bool byEnter, QWidget *main) : byEnter(byEnter), main(main) { qApp->installEventFilter(this); }
    ~AnswerYes() override { qApp->removeEventFilter(this); }
    QStringList asked;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *box = qobject_cast<vmx::TMessageForm *>(watched);
        if (box && event->type() == QEvent::Hide && asked.contains(box->MessageText))
            xdo({s("windowfocus"), QString::number(main->winId())});
        if (box && event->type() == QEvent::WindowActivate && !asked.contains(box->MessageText)) {
            asked << box->MessageText;
            if (byEnter)
                xdo({s("key"), s("Return")});
            else if (auto *yes = box->findChild<QAbstractButton *>(s("Yes")))
                xdoClick(yes);
            else
                ADD_FAILURE() << "no Yes button";
        }
        return false;
    }

private:
    bool byEnter;
    QWidget *main;
};

// Clicks the button through the X server once it is enabled.
class XClickWhenEnabled : public QObject
{
public:
    explicit XClickWhenEnabled(QAbstractButton *button) : button(button) { button->installEventFilter(this); }
    bool offered = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange && button->isEnabled() && !offered) {
            offered = true;
            xdoClick(button);
        }
        return false;
    }

private:
    QAbstractButton *button;
};

} // namespace

// Execute, Stop and Yes as the user gives them, through the X server to the real window and the
// program's own question box, Yes clicked or Enter pressed, the focus then handed back to the
// window: once the run has ended, the status line and the result area tell that the run was
// stopped, not that it found nothing.
TEST_F(TypedScript, X11StoppedRunIsToldAsStoppedOnTheStatusLineAndInTheResultArea)
{
    if (qgetenv("TAVIRO_X11_INPUT") != "1")
        GTEST_SKIP() << "runs under xvfb-run through its own CTest entry";
    ASSERT_EQ(QGuiApplication::platformName(), s("xcb"));
    const QString script = s("with recursive c(x) as (select 1 union all select x+1 from c limit 3000000000) "
                             "select count(*), sum(x) from c;");
    for (const bool byEnter : {false, true}) {
        SCOPED_TRACE(byEnter ? "Yes by Enter" : "Yes by a click");
        auto *view = activeSQLTab(200);
        ASSERT_NE(view, nullptr);
        auto *sql = FindTab<TTaviroSQLViewModel>(*vm);
        view->SynMemo()->setPlainText(script);
        processPendingEvents();
        // The opening of the database ends in a passing "Ready!" that covers the panels.
        ASSERT_TRUE(testing_support::waitUntil([&] { return panel->StatusBar()->currentMessage().isEmpty(); }));

        vmx::TDLSQLiteDatabase *db = vm->MetadataList()->CurrentMetadata()->Database();
        AnswerYes answer(byEnter, form.get());
        XClickWhenEnabled stop(view->StopButton());
        {
            testsupport::InterruptWatchdog watchdog(*db->SQLite3Driver(), db->Handle());
            xdoClick(view->ExecuteButton());
            EXPECT_TRUE(testing_support::waitUntil([&] { return sql->Executing(); }, std::chrono::milliseconds(10000)));
            EXPECT_TRUE(testing_support::waitUntil([&] { return !sql->Executing(); }, std::chrono::milliseconds(60000))) << "Stop offered: " << stop.offered;
            EXPECT_FALSE(watchdog.fired());
        }
        EXPECT_EQ(answer.asked, QStringList{s("Stop query execution?")});
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        processPendingEvents();
        const QLabel *status = panel->StatusBar()->Panel(0);
        EXPECT_TRUE(QRegularExpression(s("^Query aborted after \\d+ ms$")).match(status->text()).hasMatch())
            << "status: '" << status->text().toStdString() << "'";
        EXPECT_TRUE(status->isVisible());
        const QLabel *stopped = view->findChild<QLabel *>(s("StoppedLabel"));
        ASSERT_NE(stopped, nullptr);
        EXPECT_TRUE(stopped->isVisible());
        EXPECT_EQ(stopped->text(), s("Query aborted: the result holds only the rows read before Stop."));
    }
}

// A termination signal asks the window to close as the user would; after the user cancelled
// that, the next signal asks again.
TEST_F(MainWindow, ATerminationSignalAfterACancelledCloseAsksAgain)
{
    show();
    FindTab<TTaviroSQLViewModel>(*vm)->SetSQL(s("select 'unsaved'"));
    auto options = std::make_shared<ScriptedOptions>();
    ScopedService<vmx::IOptionDialog> optionService{options};
    options->answers = {2, 1}; // Cancel, then Discard
    TTerminationSignals termination;
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    QTimer::singleShot(300, [] { ::raise(SIGTERM); });
    // Reached only when the second signal is lost; bound to the test, as an exit fired after it
    // would end every event loop later tests start.
    QObject watchdogScope;
    QTimer::singleShot(10000, &watchdogScope, [] { QCoreApplication::exit(3); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(options->captions, (std::vector<QString>{s("Unsaved files"), s("Unsaved files")}));
    EXPECT_FALSE(form->isVisible());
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
    // The toolbar goes with the first window; its name is what the second run looks for.
    const QString toolbarName = toolbar->objectName();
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
    EXPECT_EQ(settings.GetHiddenToolbars(), QStringList{toolbarName});
    EXPECT_TRUE(settings.GetExpandedNodes().contains(s("shop")));

    // The next run: the remembered database is open again before the window shows.
    form.reset();
    delete vm.data();
    settings.SetHiddenToolbars({toolbarName, s("HeaderPanel")});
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
    EXPECT_TRUE(form->findChild<QToolBar *>(toolbarName)->isHidden());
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

namespace {

// What a right-button press delivers to a control: the toolkit's context-menu request, sent
// where the press lands (the viewport of a scrolling control) and passed up from there.
void requestContextMenu(QWidget *control)
{
    auto *area = qobject_cast<QAbstractScrollArea *>(control);
    QWidget *target = area ? area->viewport() : control;
    const QPoint at = target->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
}

// The menu items' names without the popup's prefix ("TextPopupMenu_3_miCopyText" → "miCopyText").
QStringList itemNames(const QMenu *menu)
{
    QStringList names;
    for (const QAction *item : menu->actions())
        if (!item->isSeparator())
            names << item->objectName().section(u'_', 2);
    return names;
}

// The popup the control opens, closed again; null when none opened.
QMenu *popupOf(QWidget *control)
{
    requestContextMenu(control);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (menu)
        menu->close();
    processPendingEvents();
    return menu;
}

} // namespace

TEST_F(MainWindow, EachTabViewOpensTheWindowsPopupForItsTextAndGrids)
{
    show();
    auto *sqlView = form->findChild<TTaviroSQLView *>();
    auto *dataView = form->findChild<TTaviroDataView *>();
    auto *ddlView = form->findChild<TTaviroDDLView *>();
    auto *propertiesView = form->findChild<TTaviroDbPropertiesView *>();
    ASSERT_TRUE(sqlView && dataView && ddlView && propertiesView);

    struct Case
    {
        const char *host;
        QWidget *control;
        QMenu *menu;
    };
    const Case cases[] = {
        {"SQL text results", sqlView->TextResults(), panel->TextPopupMenu()},
        {"SQL result grid", sqlView->Grid()->View(), panel->MainDataPopupMenu()},
        {"SQL editor", sqlView->findChild<vmx::TVmxSynMemo *>(), sqlView->SQLPopupMenu()},
        {"data grid", dataView->Grid()->View(), panel->MainDataPopupMenu()},
        {"data text results", dataView->TextResults(), panel->TextPopupMenu()},
        {"DDL text", ddlView->findChild<vmx::TVmxSynMemo *>(s("FSynMemo")), panel->TextPopupMenu()},
        {"databases grid", propertiesView->findChild<vmx::TVmxDBGridDX *>(s("FDbGrid"))->View(),
         panel->DataPopupMenu()},
        {"database properties grid",
         propertiesView->findChild<vmx::TVmxDBGridDX *>(s("FDbPropertiesGrid"))->View(), panel->DataPopupMenu()},
    };
    for (const Case &c : cases) {
        ASSERT_NE(c.control, nullptr) << c.host;
        EXPECT_EQ(popupOf(c.control), c.menu) << c.host;
    }

    // The popups hold the menus of the main view model, each item showing its window action.
    EXPECT_EQ(itemNames(panel->TextPopupMenu()),
              (QStringList{s("miCopyText"), s("miSelectAllText"), s("miFind"), s("miFindNext"), s("miFindPrev"),
                           s("miReplace")}));
    EXPECT_EQ(itemNames(panel->DataPopupMenu()),
              (QStringList{s("miCopyRecords"), s("miFind"), s("miFindNext"), s("miFindPrev")}));
    const QStringList mainData = itemNames(panel->MainDataPopupMenu());
    EXPECT_EQ(mainData.value(0), s("miRecordEditor"));
    EXPECT_TRUE(mainData.contains(s("miSetCellsToNull")) && mainData.contains(s("miCloneRecord")));
    QAction *copyText = panel->TextPopupMenu()->actions().value(0);
    QAction *windowAction = vmx::GetActionList(form.get())->Find(s("acCopyText"));
    ASSERT_NE(windowAction, nullptr);
    EXPECT_EQ(copyText->text(), windowAction->text());
    EXPECT_FALSE(copyText->text().isEmpty());
}

// The extensions tab comes from its one View menu entry; its grid's popup holds the main
// window's extension commands.
TEST_F(MainWindow, TheExtensionsTabOpensFromTheViewMenuWithTheExtensionCommandsInItsPopup)
{
    show();
    QAction *entry = vmx::GetActionList(form.get())->Find(s("acViewExtensions"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), s("Extensions"));
    entry->trigger();
    processPendingEvents();
    auto *view = form->findChild<TTaviroExtensionsView *>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(captions(panel->PageControl()).contains(s("Extensions")));
    EXPECT_EQ(popupOf(view->FExtensionsGrid->View()), view->ExtensionPopupMenu());
    EXPECT_EQ(itemNames(view->ExtensionPopupMenu()), (QStringList{s("miLoadExtension"), s("miUnloadExtension")}));
    EXPECT_EQ(view->ExtensionPopupMenu()->actions().value(0)->text(), s("Load Extension"));
    EXPECT_EQ(view->ExtensionPopupMenu()->actions().value(1)->text(), s("Unload Extension"));
}

TEST_F(MainWindow, ARightButtonPressOnTheDDLTextOpensTheTextPopup)
{
    // With no database open the page offers Open and New over the tabs: one is open here.
    const QString file = dataDir.file(s("ddl.db"));
    MakeDatabase(file, {s("create table t(id integer primary key)")});
    vm->MetadataList()->OpenDatabase(file, s("ddl"), false, QByteArray());
    show();
    auto *ddlView = form->findChild<TTaviroDDLView *>();
    ASSERT_NE(ddlView, nullptr);
    panel->PageControl()->setCurrentWidget(qobject_cast<QWidget *>(FindTab<TTaviroDDLViewModel>(*vm)->ViewContainer()));
    processPendingEvents();
    auto *editor = ddlView->findChild<vmx::TVmxSynMemo *>(s("FSynMemo"));
    ASSERT_TRUE(editor->isVisible());
    // Through the window, as the window system delivers the press.
    const QPoint at = editor->viewport()->mapTo(form.get(), editor->viewport()->rect().center());
    QTest::mousePress(form->windowHandle(), Qt::RightButton, {}, at);
    processPendingEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), panel->TextPopupMenu());
    panel->TextPopupMenu()->close();
    QTest::mouseRelease(form->windowHandle(), Qt::RightButton, {}, at);
    processPendingEvents();
}

TEST_F(MainWindow, AGridWithoutAPopupOfItsOwnGetsTheDataPopupWhenItBecomesCurrent)
{
    show();
    auto *sheet = panel->CreateViewContainer();
    auto *bare = new vmx::TVmxDBGridDX(sheet);
    EXPECT_EQ(popupOf(bare->View()), nullptr);
    panel->SetCurrentGrid(bare);
    EXPECT_EQ(popupOf(bare->View()), panel->DataPopupMenu());

    // A grid with its own popup keeps it.
    auto *dataView = form->findChild<TTaviroDataView *>();
    panel->SetCurrentGrid(dataView->Grid());
    EXPECT_EQ(popupOf(dataView->Grid()->View()), panel->MainDataPopupMenu());
    panel->SetCurrentGrid(nullptr);
}

TEST_F(MainWindow, ThePopupServicesAreThoseOfTheLiveWindowOnly)
{
    EXPECT_EQ(GetDataPopup()->DataPopupMenu(), panel->DataPopupMenu());
    EXPECT_EQ(GetMainDataPopup()->MainDataPopupMenu(), panel->MainDataPopupMenu());
    show();
    GetTextPopup()->PopupTextMenu();
    EXPECT_EQ(QApplication::activePopupWidget(), panel->TextPopupMenu());
    panel->TextPopupMenu()->close();
    processPendingEvents();

    form.reset();
    panel = nullptr;
    struct Case
    {
        std::function<void()> lookUp;
        const char *guid;
    };
    const Case cases[] = {
        {[] { GetTextPopup(); }, "{D7483327-3AC9-4ABC-8550-DE434DA99E50}"},
        {[] { GetDataPopup(); }, "{2C3A88CB-7084-4ABC-8733-599D9D6A84B8}"},
        {[] { GetMainDataPopup(); }, "{EF9CF393-6C7B-4C70-9D7D-A2799AE7A704}"},
    };
    for (const Case &c : cases) {
        try {
            c.lookUp();
            ADD_FAILURE() << "no error for " << c.guid;
        } catch (const vmx::Exception &e) {
            EXPECT_EQ(e.message(), s("Service factory not found for ") + s(c.guid));
        }
    }
}

TEST_F(MainWindow, TheLargeToolbarIconsSettingAndTheBarManagerFollowEachOther)
{
    TTaviroSettings &settings = GetSettings();
    settings.SetLargeToolbarIcons(false);
    TVmxBarManager *bars = panel->BarManager();
    QToolBar *toolbar = bars->Toolbars().value(0);
    ASSERT_NE(toolbar, nullptr);
    ASSERT_NE(bars->LargeSize(), bars->SmallSize());
    EXPECT_EQ(toolbar->iconSize().height(), bars->SmallSize());

    settings.SetLargeToolbarIcons(true);
    EXPECT_TRUE(bars->LargeIcons());
    EXPECT_EQ(toolbar->iconSize().height(), bars->LargeSize());
    // The poll has seen it (and echoes nothing back).
    bars->CheckLargeIcons();
    EXPECT_TRUE(settings.GetLargeToolbarIcons());

    // A change made on the bars themselves reaches the setting through the bar manager's poll.
    bars->SetLargeIcons(false);
    EXPECT_EQ(toolbar->iconSize().height(), bars->SmallSize());
    EXPECT_TRUE(testing_support::waitUntil([&] { return !settings.GetLargeToolbarIcons(); }));
}

TEST_F(MainWindow, TheMenusFollowTheMenuFontAndTheCompletionPopupTheEditorFont)
{
    TTaviroSettings &settings = GetSettings();
    const vmx::TFont menuBefore = settings.MenuFont();
    const vmx::TFont editorBefore = settings.EditorFont();
    auto *menuBar = form->findChild<QMenuBar *>(s("bar_MainMenu"));
    ASSERT_NE(menuBar, nullptr);
    const QList<QWidget *> menus{menuBar,
                                 panel->TreePopupMenu(),
                                 panel->TextPopupMenu(),
                                 panel->DataPopupMenu(),
                                 panel->MainDataPopupMenu(),
                                 panel->SQLTabPopupMenu(),
                                 form->findChild<TTaviroSQLView *>()->SQLPopupMenu()};
    for (QWidget *menu : menus)
        EXPECT_EQ(menu->font().pointSize(), settings.GetMenuFont().pointSize()) << menu->objectName().toStdString();

    vmx::TFont menuFont = menuBefore;
    menuFont.SetSize(menuBefore.Size() + 5);
    settings.SetMenuFont(menuFont);
    for (QWidget *menu : menus)
        EXPECT_EQ(menu->font().pointSize(), menuBefore.Size() + 5) << menu->objectName().toStdString();

    // The window's own font does not reach the menu bar.
    const vmx::TFont applicationBefore = settings.ApplicationFont();
    vmx::TFont applicationFont = applicationBefore;
    applicationFont.SetSize(menuBefore.Size() + 2);
    settings.SetApplicationFont(applicationFont);
    EXPECT_EQ(menuBar->font().pointSize(), menuBefore.Size() + 5);
    settings.SetApplicationFont(applicationBefore);

    auto *sqlView = form->findChild<TTaviroSQLView *>();
    ASSERT_NE(sqlView, nullptr);
    vmx::TFont editorFont = editorBefore;
    editorFont.SetSize(editorBefore.Size() + 7);
    settings.SetEditorFont(editorFont);
    EXPECT_EQ(sqlView->CompletionPopup()->Font().pointSize(), editorBefore.Size() + 7);
    EXPECT_EQ(sqlView->CompletionPopup()->Font().family(), QFont(editorBefore.Name()).family());

    settings.SetMenuFont(menuBefore);
    settings.SetEditorFont(editorBefore);
}

namespace {

// The text of a text box of any of our kinds.
QString textOf(QWidget *box)
{
    if (auto *plain = qobject_cast<QPlainTextEdit *>(box))
        return plain->toPlainText();
    if (auto *rich = qobject_cast<QTextEdit *>(box))
        return rich->toPlainText();
    return qobject_cast<QLineEdit *>(box)->text();
}

// Every way a user pastes into the focused text box: the keys and, where the display keeps a
// selection, the middle button.
void pasteEveryWay(QWidget *box)
{
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
    if (QGuiApplication::clipboard()->supportsSelection()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(box);
        QWidget *target = area ? area->viewport() : box;
        QTest::mouseClick(target, Qt::MiddleButton, {}, QPoint(5, 5));
    }
    processPendingEvents();
}

} // namespace

// Qt's text control of this version reads the first format of what it pastes without looking
// whether there is one. The X clipboard that nobody owns (a fresh display, or the program that
// copied has ended) offers data without any, and so does an emptied clipboard: a paste of it
// leaves every editable text box as it was, and a real text pastes as before.
TEST_F(MainWindow, APasteOfNothingLeavesEveryTextBoxAsItWas)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (qgetenv("TAVIRO_X11_CLIPBOARD") == "1") {
        ASSERT_EQ(QGuiApplication::platformName(), s("xcb"));
        // Nothing was copied on this display: nobody owns its clipboard.
    } else {
        clipboard->setMimeData(new QMimeData);
        if (clipboard->supportsSelection())
            clipboard->setMimeData(new QMimeData, QClipboard::Selection);
    }
    ASSERT_NE(clipboard->mimeData(), nullptr);
    ASSERT_TRUE(clipboard->mimeData()->formats().isEmpty()) << clipboard->mimeData()->formats().join(u' ').toStdString();

    show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    auto *sqlView = form->findChild<TTaviroSQLView *>();
    ASSERT_NE(sqlView, nullptr);
    vm->Actions()->GetItemByName(s("acViewSQLTab"))->Execute();
    processPendingEvents();

    // The window's SQL editor, and each editable text box of the forms and value editors.
    QWidget host;
    host.resize(400, 300);
    std::vector<QWidget *> boxes{sqlView->SynMemo(),     new vmx::TVmxMemo(&host),  new vmx::TVmxRichEdit(&host),
                                 new vmx::TVmxDBRichEdit(&host), new vmx::TVmxSynMemo(&host), new vmx::TVmxEdit(&host)};
    host.show();
    for (QWidget *box : boxes) {
        SCOPED_TRACE(box->metaObject()->className());
        if (auto *plain = qobject_cast<QPlainTextEdit *>(box))
            plain->setPlainText(s("select 1"));
        else if (auto *rich = qobject_cast<QTextEdit *>(box))
            rich->setPlainText(s("select 1"));
        else
            qobject_cast<QLineEdit *>(box)->setText(s("select 1"));
        box->activateWindow();
        box->setFocus();
        processPendingEvents();
        pasteEveryWay(box);
        EXPECT_EQ(textOf(box), s("select 1"));
    }

    clipboard->setText(s(" + 2"));
    for (QWidget *box : boxes) {
        SCOPED_TRACE(box->metaObject()->className());
        box->activateWindow();
        box->setFocus();
        processPendingEvents();
        // Ctrl+End is the end of a document; a line edit goes to its end by End alone.
        QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_End);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        processPendingEvents();
        EXPECT_EQ(textOf(box), s("select 1 + 2"));
    }
}

// Closing a tab or a database while a control inside the tab has the focus: the focus moves
// while the view's children go, and nothing of the view that is going may answer that.
TEST_F(TypedScript, ATabClosesWhateverControlOfItHasTheFocus)
{
    run(s("INSERT INTO t(a) VALUES ('x'), ('y');"));
    struct Case
    {
        const char *focus; // "grid", "editor"
        const char *command;
    };
    const Case cases[] = {{"grid", "acCloseSQLTab"}, {"editor", "acCloseSQLTab"}, {"grid", "acFileClose"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.focus) + " " + c.command);
        if (vm->MetadataList()->Count() == 0) {
            vm->MetadataList()->OpenDatabase(dataDir.file(s("script.db")), s("script"), false, QByteArray());
            processPendingEvents();
        }
        vm->Actions()->GetItemByName(s("acNewSQLTab"))->Execute();
        processPendingEvents();
        auto *sql = qobject_cast<TTaviroSQLViewModel *>(vm->SelectedViewModel());
        ASSERT_NE(sql, nullptr);
        auto *view = qobject_cast<QWidget *>(sql->ViewContainer())->findChild<TTaviroSQLView *>();
        ASSERT_NE(view, nullptr);
        const QPointer<TTaviroSQLView> watched = view;
        sql->RunScript(s("select * from t"));
        ASSERT_TRUE(testing_support::waitUntil([&] { return !sql->Executing(); }));
        processPendingEvents();
        QTableView *grid = view->Grid()->View();
        QWidget *target = QLatin1String(c.focus) == QLatin1String("grid") ? grid->viewport() : view->SynMemo()->viewport();
        ASSERT_TRUE(testing_support::waitUntil([&] { return grid->model()->rowCount() >= 2; }));
        const QPoint at = QLatin1String(c.focus) == QLatin1String("grid") ? grid->visualRect(grid->model()->index(1, 0)).center()
                                                                          : QPoint(5, 5);
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
        processPendingEvents();
        ASSERT_TRUE(target->parentWidget()->hasFocus()) << QApplication::focusWidget()->metaObject()->className();

        const int tabs = vm->ViewModels()->Count();
        vm->Actions()->GetItemByName(QLatin1String(c.command))->Execute();
        processPendingEvents();
        if (QLatin1String(c.command) == QLatin1String("acCloseSQLTab")) {
            EXPECT_EQ(vm->ViewModels()->Count(), tabs - 1);
            EXPECT_TRUE(watched.isNull());
        } else {
            EXPECT_EQ(vm->MetadataList()->Count(), 0);
        }
    }
}

// File > Exit whichever tab is on show (the log's rows grow while the exit remembers the open
// databases): the window closes, nothing reaches the main view model on its way out, and the
// unsaved text of the SQL tab is kept for the next start as after any exit.
TEST_F(MainWindow, ExitEndsTheSameWayWhicheverTabIsOnShowAndKeepsTheUnsavedText)
{
    const char *shown[] = {"acViewLog", "acViewDataTab", "acViewDDLTab", "acViewDatabaseTab", "acViewSQLTab",
                           "acViewSchema", "acViewExtensions"};
    const QString file = dataDir.file(s("exit.db"));
    MakeDatabase(file, {s("create table orders(id integer primary key, item text)"),
                        s("insert into orders(item) values ('a')")});
    TTaviroSettings &settings = GetSettings();
    const bool remember = settings.GetRememberOpenDatabases();
    settings.SetRememberOpenDatabases(true);
    settings.SetAutoSaveFiles(true);
    for (const char *tab : shown) {
        SCOPED_TRACE(tab);
        if (!vm) {
            // The next start reopens nothing of the last one: each tab starts alike.
            settings.GetDbCache()->Clear();
            settings.SetSQLFiles({});
            vm = new TTaviroMainViewModel;
            vm->SetCommandLine({});
            vm->StartSilentUpdateCheck = [] {};
            form.reset(qobject_cast<TTaviroMainForm *>(vmx::TViewFactory::CreateView(vm)));
            panel = form->findChild<TTaviroMainViewPanel *>();
        }
        vm->MetadataList()->OpenDatabase(file, s("exit"), false, QByteArray());
        show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        panel->SetCurrentItem(vm->CurrentMetadata()->FindTable(s("orders")));
        processPendingEvents();
        vm->Actions()->GetItemByName(s("acViewSQLTab"))->Execute();
        processPendingEvents();
        auto *editor = form->findChild<TTaviroSQLView *>()->SynMemo();
        editor->setFocus();
        QTest::keyClicks(editor, s("select 'kept'"));
        vm->Actions()->GetItemByName(QLatin1String(tab))->Execute();
        processPendingEvents();

        vm->Actions()->GetItemByName(s("acFileExit"))->Execute();
        ASSERT_TRUE(testing_support::waitUntil([&] { return vm.isNull(); })) << "the window stayed open";
        EXPECT_FALSE(form->isVisible());
        form.reset();
        ASSERT_EQ(settings.GetSQLFiles().size(), 1);
        QFile kept(settings.GetSQLFiles().value(0));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(kept.readAll()), s("select 'kept'"));
        EXPECT_EQ(settings.GetDbCache()->Count(), 1) << "the open database is remembered";
    }
    settings.SetRememberOpenDatabases(remember);
    settings.GetDbCache()->Clear();
}

namespace {

// The Stop of a bar offered over the window while work runs on its thread; null while none is.
QWidget *visibleBusyStop()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        for (auto *stop : window->findChildren<QPushButton *>(s("BusyStop")))
            if (stop->isVisible())
                return stop;
    return nullptr;
}

} // namespace

// A statement the SQL tab's worker steps holds the connection for as long as it runs. Meanwhile
// the user looks at the other tabs of the same database and chooses another table in the tree,
// each of which reads the connection: the window keeps answering while they wait for the
// statement, and each shows what the file holds once it has ended.
TEST_F(TypedScript, TabsOpenedWhileTheWorkerHoldsTheConnectionKeepTheWindowAnswering)
{
    vmx::TDLSQLiteDatabase *db = vm->MetadataList()->CurrentMetadata()->Database();
    auto *sql = FindTab<TTaviroSQLViewModel>(*vm);
    run(s("CREATE TABLE u(x, y); INSERT INTO u VALUES (1, 'one');"));
    activeSQLTab(60000);
    panel->SetCurrentItem(vm->CurrentMetadata()->FindTable(s("t")));
    processPendingEvents();
    QTabWidget *pages = panel->PageControl();
    const QStringList shown = captions(pages);
    testsupport::TPingingUser user(&visibleBusyStop);
    user.pressStop = false;
    const bool cutShort = user.duringCutShort(
        *db->SQLite3Driver(), db->Handle(),
        [&] {
            sql->RunScript(s("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3000000)\n"
                             "INSERT INTO t(a) SELECT count(*) FROM c;"));
            QTest::qWait(200);
            for (const QString &caption : shown) {
                if (caption == s("SQL"))
                    continue;
                clickTab(pages, int(shown.indexOf(caption)));
                QTest::qWait(100);
            }
            // Another table chosen in the tree, and the schema report opened from the View menu.
            panel->SetCurrentItem(vm->CurrentMetadata()->FindTable(s("u")));
            QTest::qWait(100);
            vm->Actions()->GetItemByName(s("acViewSchema"))->Execute();
            EXPECT_TRUE(testing_support::waitUntil([&] { return !sql->Executing(); }, std::chrono::milliseconds(60000)));
        },
        std::chrono::milliseconds(60000));
    ASSERT_FALSE(cutShort) << "the window served " << user.servedDuring << " calls in " << user.actionMs << " ms";
    EXPECT_TRUE(user.answeredThroughout()) << user.servedDuring << " calls served in " << user.actionOwnMs
                                           << " ms of the window thread's own time";
    EXPECT_LT(user.worstMs, 500.0) << user.actionMs << " ms";
    EXPECT_TRUE(sql->QueryStatus().startsWith(s("Query executed in "))) << sql->QueryStatus().toStdString();
    EXPECT_EQ(sql->LastError(), QString());
    EXPECT_EQ(testsupport::SQLiteRows(*db->SQLite3Driver(), db->Handle(), s("SELECT group_concat(a) FROM t")),
              QStringList{s("3000000")});
    // The table chosen meanwhile shows its rows.
    vmx::TDLTable &rows = FindTab<TTaviroDataViewModel>(*vm)->DataSet();
    ASSERT_TRUE(rows.Active());
    EXPECT_EQ(QString::number(rows.RecordCount()) + u' ' + rows.FieldByName(s("y"))->AsString(),
              testsupport::SQLiteRows(*db->SQLite3Driver(), db->Handle(), s("SELECT count(*) || ' ' || y FROM u")).value(0));
}

// The SQL tab's worker runs a statement that never ends while the window's thread reads the same
// connection, as a tab or the tree does. Once the read has waited the Stop delay the window offers
// Stop; pressed, it ends the worker's statement as the tab's own Stop does: the tab says so and
// keeps its text, the read that waited goes on and gives SQLite's answer, and the connection
// answers with no transaction left open.
TEST_F(TypedScript, StopOfferedWhileAReadWaitsForTheWorkersStatementEndsIt)
{
    vmx::SetServedWorkStopDelay(300);
    const auto resetDelay = qScopeGuard([] { vmx::SetServedWorkStopDelay(1000); });
    vmx::TDLSQLiteDatabase *db = vm->MetadataList()->CurrentMetadata()->Database();
    vmx::TSQLite3Driver &driver = *db->SQLite3Driver();
    auto *sql = FindTab<TTaviroSQLViewModel>(*vm);
    run(s("CREATE TABLE u(x, y); INSERT INTO u VALUES (1, 'one'), (2, 'two');"));
    TTaviroSQLView *view = activeSQLTab(60000);
    // Its rows go into a table, so that the worker steps it (a result to show is read on the window's thread).
    const QString endless =
        s("insert into t(a) with recursive c(x) as (select 1 union all select x+1 from c) select count(*) from c");
    view->SynMemo()->setPlainText(endless);
    testsupport::TPingingUser user(&visibleBusyStop);
    QString read;
    const bool cutShort = user.duringCutShort(driver, db->Handle(), [&] {
        sql->RunScript(endless);
        QTest::qWait(200);
        read = db->GetStringValue(s("select group_concat(y, '|') from u"));
        EXPECT_TRUE(testing_support::waitUntil([&] { return !sql->Executing(); }, std::chrono::milliseconds(8000)));
    });
    processPendingEvents();
    ASSERT_FALSE(cutShort) << "nothing stopped the statement; the window served " << user.servedDuring << " calls in "
                           << user.actionMs << " ms";
    EXPECT_TRUE(user.stopPressed);
    EXPECT_TRUE(user.answeredThroughout()) << user.servedDuring << " calls served in " << user.actionOwnMs
                                           << " ms of the window thread's own time";
    EXPECT_LT(user.worstMs, 1000.0);
    EXPECT_TRUE(sql->QueryStatus().startsWith(s("Query aborted after "))) << sql->QueryStatus().toStdString();
    EXPECT_EQ(sql->LastError(), QString());
    EXPECT_EQ(view->SynMemo()->toPlainText(), endless);
    EXPECT_EQ(read, testsupport::SQLiteRows(driver, db->Handle(), s("select group_concat(y, '|') from u")).value(0));
    EXPECT_EQ(testsupport::SQLiteRows(driver, db->Handle(), s("select 1")), QStringList{s("1")});
    EXPECT_NE(driver.sqlite3_get_autocommit(db->Handle()), 0) << "a transaction was left open";
}

// Begin Transaction from the main menu while the SQL tab's worker updates every row of a large
// table: the window answers while the command waits for the statement, with Stop offered. Stopped,
// the update is undone and the transaction the user asked for is open; left to run, the update is
// in the file and the transaction opens after it.
TEST_F(TypedScript, BeginTransactionWhileTheWorkerUpdatesWaitsServedWithStop)
{
    vmx::SetServedWorkStopDelay(100);
    const auto resetDelay = qScopeGuard([] { vmx::SetServedWorkStopDelay(1000); });
    vmx::TDLSQLiteDatabase *db = vm->MetadataList()->CurrentMetadata()->Database();
    vmx::TSQLite3Driver &driver = *db->SQLite3Driver();
    auto *sql = FindTab<TTaviroSQLViewModel>(*vm);
    makeBigTable(*db);
    activeSQLTab(60000);
    const QString sum = s("SELECT sum(n) FROM big");
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped" : "left to run");
        const QString before = rowsOnDisk(sum).value(0);
        testsupport::TPingingUser user(&visibleBusyStop);
        user.pressStop = stop;
        const bool cutShort = user.duringCutShort(driver, db->Handle(), [&] {
            sql->RunScript(s("UPDATE big SET n = n + 1"));
            EXPECT_TRUE(workerHoldsTheConnection(*db));
            vm->Actions()->GetItemByName(s("acBeginTransaction"))->Execute();
            EXPECT_TRUE(testing_support::waitUntil([&] { return !sql->Executing(); }, std::chrono::milliseconds(8000)));
        });
        processPendingEvents();
        ASSERT_FALSE(cutShort) << user.actionMs << " ms";
        EXPECT_EQ(user.stopPressed, stop);
        EXPECT_TRUE(user.answeredThroughout()) << user.servedDuring << " answers in " << user.actionMs << " ms";
        EXPECT_LT(user.worstMs, 1000.0);
        EXPECT_EQ(driver.sqlite3_get_autocommit(db->Handle()), 0) << "the transaction the user began is not open";
        EXPECT_TRUE(db->InTransaction());
        EXPECT_TRUE(sql->QueryStatus().startsWith(stop ? s("Query aborted after ") : s("Query executed in ")))
            << sql->QueryStatus().toStdString();
        const QString expected = stop ? before : QString::number(before.toLongLong() + 400000);
        EXPECT_EQ(rowsOnDisk(sum).value(0), expected);
        EXPECT_EQ(testsupport::SQLiteRows(driver, db->Handle(), sum).value(0), expected);
        vm->Actions()->GetItemByName(s("acRollback"))->Execute();
        processPendingEvents();
        EXPECT_NE(driver.sqlite3_get_autocommit(db->Handle()), 0);
    }
}

// Commit or Rollback from the main menu while the SQL tab's worker updates every row of a large
// table inside a transaction the user began: the command waits for the statement with Stop
// offered, and a Stop ends the update, which makes SQLite roll back the whole transaction. The
// command then tells that the transaction had already ended, as information and not as an
// error, and the file holds nothing of the transaction.
TEST_F(TypedScript, CommandEndingTheUsersTransactionAfterAStoppedWriteSaysItHadEnded)
{
    vmx::SetServedWorkStopDelay(100);
    const auto resetDelay = qScopeGuard([] { vmx::SetServedWorkStopDelay(1000); });
    vmx::TDLSQLiteDatabase *db = vm->MetadataList()->CurrentMetadata()->Database();
    vmx::TSQLite3Driver &driver = *db->SQLite3Driver();
    auto *sql = FindTab<TTaviroSQLViewModel>(*vm);
    makeBigTable(*db);
    activeSQLTab(60000);
    const QString state = s("SELECT (SELECT sum(n) FROM big), (SELECT count(*) FROM t)");
    const struct
    {
        const char *command;
        const char *told;
    } cases[] = {
        {"acCommit", "The transaction had already ended when the running query let go of the database: there was "
                     "nothing left to commit."},
        {"acRollback", "The transaction had already ended when the running query let go of the database: there was "
                       "nothing left to roll back."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        const QStringList before = rowsOnDisk(state);
        vm->Actions()->GetItemByName(s("acBeginTransaction"))->Execute();
        ASSERT_EQ(driver.sqlite3_get_autocommit(db->Handle()), 0);
        db->Execute(s("INSERT INTO t(a) VALUES ('in the transaction')"));
        auto messages = std::make_shared<RecordedMessages>();
        ScopedService<vmx::IMessageDialog> messageService(messages);
        RecordedErrors errors;
        testsupport::TPingingUser user(&visibleBusyStop);
        const bool cutShort = user.duringCutShort(driver, db->Handle(), [&] {
            sql->RunScript(s("UPDATE big SET n = n + 1"));
            EXPECT_TRUE(workerHoldsTheConnection(*db));
            try {
                vm->Actions()->GetItemByName(s(c.command))->Execute();
            } catch (const std::exception &e) {
                errors.messages << s(e.what());
            }
            EXPECT_TRUE(testing_support::waitUntil([&] { return !sql->Executing(); }, std::chrono::milliseconds(8000)));
        });
        processPendingEvents();
        ASSERT_FALSE(cutShort) << user.actionMs << " ms";
        EXPECT_TRUE(user.stopPressed);
        EXPECT_LT(user.worstMs, 1000.0);
        EXPECT_EQ(errors.messages, QStringList());
        ASSERT_EQ(messages->shown.size(), 1u) << messages->last().toStdString();
        EXPECT_EQ(messages->shown.front().first, vmx::TMsgDlgType::mtInformation);
        EXPECT_EQ(messages->last(), s(c.told));
        EXPECT_TRUE(sql->QueryStatus().startsWith(s("Query aborted after "))) << sql->QueryStatus().toStdString();
        // SQLite ended the transaction: neither the update nor the row inserted in it stays.
        EXPECT_NE(driver.sqlite3_get_autocommit(db->Handle()), 0);
        EXPECT_EQ(testsupport::SQLiteRows(driver, db->Handle(), state), before);
        EXPECT_EQ(rowsOnDisk(state), before);
    }
}

// Commands given right after Execute, in the same turn of the event loop, before the SQL tab's
// worker can have taken the connection for its first statement: SQLite sees them after the
// run, in the order the user gave them, also after every statement of a script. The worker's
// start races the command, so each case is given many times. A connection of its own reads the
// file once all is over; the case's state is undone before the next time.
TEST_F(TypedScript, ACommandGivenRightAfterExecuteRunsAfterTheRun)
{
    vmx::TDLSQLiteDatabase *db = vm->MetadataList()->CurrentMetadata()->Database();
    vmx::TSQLite3Driver &driver = *db->SQLite3Driver();
    auto *sql = FindTab<TTaviroSQLViewModel>(*vm);
    auto messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> messageService(messages);
    const struct
    {
        const char *what;
        bool userTransaction; // begun before Execute
        const char *script;
        const char *command;
        const char *onDisk;   // rows of t holding 'x' once all is over
        bool transactionOpen; // once all is over
    } cases[] = {
        {"Begin after an insert", false, "INSERT INTO t(a) VALUES ('x')", "acBeginTransaction", "1", true},
        {"Begin after a script of two inserts", false, "INSERT INTO t(a) VALUES ('x');\nINSERT INTO t(a) VALUES ('x');",
         "acBeginTransaction", "2", true},
        {"Begin after a script whose shown result comes before its insert", false,
         "SELECT * FROM t;\nINSERT INTO t(a) VALUES ('x');", "acBeginTransaction", "1", true},
        {"Begin after an insert whose returned rows are shown", false, "INSERT INTO t(a) VALUES ('x') RETURNING id",
         "acBeginTransaction", "1", true},
        {"Rollback after an insert in the user's transaction", true, "INSERT INTO t(a) VALUES ('x')", "acRollback", "0",
         false},
        {"Commit after a script that begins a transaction", false, "BEGIN;\nINSERT INTO t(a) VALUES ('x');", "acCommit",
         "1", false},
        {"Commit after a script that commits the user's transaction and begins another", true,
         "COMMIT;\nBEGIN;\nINSERT INTO t(a) VALUES ('x');", "acCommit", "1", false},
        {"Empty Table after an insert", false, "INSERT INTO t(a) VALUES ('x')", "miEmptyTable", "0", false},
    };
    const int times = 25;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int outOfOrder = 0;
        for (int time = 0; time < times; ++time) {
            if (c.userTransaction)
                vm->Actions()->GetItemByName(s("acBeginTransaction"))->Execute();
            QAction *empty = std::strcmp(c.command, "miEmptyTable") == 0 ? emptyTFromPopup() : nullptr;
            messages->answers = {vmx::mrYes};
            sql->RunScript(s(c.script));
            if (empty)
                empty->trigger();
            else
                vm->Actions()->GetItemByName(s(c.command))->Execute();
            if (empty)
                panel->TreePopupMenu()->hide();
            EXPECT_TRUE(testing_support::waitUntil([&] { return !sql->Executing(); }));
            processPendingEvents();
            EXPECT_EQ(sql->LastError(), QString());
            const bool open = driver.sqlite3_get_autocommit(db->Handle()) == 0;
            const QStringList onDisk = rowsOnDisk(s("SELECT count(*) FROM t WHERE a = 'x'"));
            if (onDisk != QStringList{s(c.onDisk)} || open != c.transactionOpen) {
                ++outOfOrder;
                ADD_FAILURE() << "time " << time << ": " << onDisk.join(u' ').toStdString() << " on disk, "
                              << (open ? "a transaction open" : "no transaction open");
            }
            if (open)
                db->Execute(s("ROLLBACK"));
            db->Execute(s("DELETE FROM t"));
            processPendingEvents();
        }
        EXPECT_EQ(outOfOrder, 0) << "SQLite saw the command before the run " << outOfOrder << " times out of " << times;
    }
}

// Neighbours of a command given right after Execute: a second SQL tab's run started at once
// runs after the first one's; a close of the database given at once lets the statement run or
// stops it cleanly, never against a closed connection, and the file holds all of the statement
// or none of it.
TEST_F(TypedScript, ASecondRunOrACloseGivenRightAfterExecuteComesAfterTheRun)
{
    auto *first = FindTab<TTaviroSQLViewModel>(*vm);
    vm->Actions()->GetItemByName(s("acNewSQLTab"))->Execute();
    processPendingEvents();
    auto *second = qobject_cast<TTaviroSQLViewModel *>(vm->SelectedViewModel());
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    ASSERT_EQ(second->Metadata(), first->Metadata());
    const int times = 25;
    int outOfOrder = 0;
    for (int time = 0; time < times; ++time) {
        first->RunScript(s("INSERT INTO t(a) VALUES ('x');\nINSERT INTO t(a) VALUES ('x');"));
        second->RunScript(s("UPDATE t SET a = 'y' WHERE a = 'x'"));
        EXPECT_TRUE(testing_support::waitUntil([&] { return !first->Executing() && !second->Executing(); }));
        processPendingEvents();
        EXPECT_EQ(first->LastError(), QString());
        EXPECT_EQ(second->LastError(), QString());
        if (rowsOnDisk(s("SELECT group_concat(a) FROM t")) != QStringList{s("y,y")})
            ++outOfOrder;
        vm->MetadataList()->CurrentMetadata()->Database()->Execute(s("DELETE FROM t"));
        processPendingEvents();
    }
    EXPECT_EQ(outOfOrder, 0) << "the second tab's update ran before the first tab's inserts " << outOfOrder
                             << " times out of " << times;

    const QString thousandRows = s("INSERT INTO t(a) SELECT 'x' FROM (WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL "
                                   "SELECT n + 1 FROM c WHERE n < 1000) SELECT n FROM c)");
    for (int time = 0; time < 10; ++time) {
        SCOPED_TRACE(time);
        auto *sql = FindTab<TTaviroSQLViewModel>(*vm);
        ASSERT_NE(sql, nullptr);
        ASSERT_EQ(sql->Metadata(), vm->CurrentMetadata());
        sql->RunScript(thousandRows);
        ASSERT_TRUE(sql->Executing());
        vm->Actions()->GetItemByName(s("acFileClose"))->Execute();
        processPendingEvents();
        EXPECT_FALSE(sql->Executing());
        EXPECT_EQ(vm->MetadataList()->Count(), 0);
        const QStringList stored = rowsOnDisk(s("SELECT count(*) FROM t"));
        EXPECT_TRUE(stored == QStringList{s("0")} || stored == QStringList{s("1000")}) << stored.join(u' ').toStdString();
        EXPECT_EQ(rowsOnDisk(s("PRAGMA integrity_check")), QStringList{s("ok")});
        vm->MetadataList()->OpenDatabase(dataDir.file(s("script.db")), s("script"), false, QByteArray());
        processPendingEvents();
        vm->MetadataList()->CurrentMetadata()->Database()->Execute(s("DELETE FROM t"));
        processPendingEvents();
    }

    // The window's model goes at once: its tab stops the run and waits for it first.
    FindTab<TTaviroSQLViewModel>(*vm)->RunScript(thousandRows);
    delete vm.data();
    form.reset();
    const QStringList stored = rowsOnDisk(s("SELECT count(*) FROM t"));
    EXPECT_TRUE(stored == QStringList{s("0")} || stored == QStringList{s("1000")}) << stored.join(u' ').toStdString();
    EXPECT_EQ(rowsOnDisk(s("PRAGMA integrity_check")), QStringList{s("ok")});
}

// Answers the SQL tab's question for a parameter's value in the question's own dialog, as the
// user does: Value typed over the text it offers and OK clicked, or Cancel clicked when Value is
// null. The keys and clicks reach the dialog as the user's do, through whatever the window lets
// through at the time. A dialog they did not close is closed here, and counted.
class ParameterAnswers : public QObject
{
public:
    ParameterAnswers() { qApp->installEventFilter(this); }
    ~ParameterAnswers() override { qApp->removeEventFilter(this); }
    QString value;
    int asked = 0;
    int unanswerable = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType()
            || watched->objectName() != s("TInputQuery_Editor"))
            return false;
        ++asked;
        QPointer<QDialog> dialog = qobject_cast<QDialog *>(watched);
        // Once the dialog waits for the user.
        QMetaObject::invokeMethod(
            dialog, [this, dialog] { answer(dialog); }, Qt::QueuedConnection);
        return false;
    }

private:
    void answer(QPointer<QDialog> dialog)
    {
        if (!dialog || !dialog->isVisible())
            return;
        if (!value.isNull()) {
            auto *memo = dialog->findChild<vmx::TVmxSynMemo *>(s("mmoValue"));
            if (memo) {
                memo->setFocus();
                memo->selectAll();
                QTest::keyClicks(memo, value);
            }
        }
        auto *button = dialog->findChild<QAbstractButton *>(value.isNull() ? s("btnCancel") : s("btnOk"));
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
        if (dialog && dialog->isVisible()) {
            ++unanswerable;
            dialog->reject();
        }
    }
};

// The script asks for a parameter's value after a statement of its own, while a command given
// right after Execute (before the worker can have come to the question, or after) waits for the
// run: the command comes after the whole run, the question answered inside its wait, and a
// Cancel of the question ends the run, after which the command goes on. SQLite, on a connection
// of its own once all is over, says what the file holds and whether a transaction is open.
TEST_F(TypedScript, ACommandGivenWhileTheScriptAsksForAParameterComesAfterTheRun)
{
    vmx::TDLSQLiteDatabase *db = vm->MetadataList()->CurrentMetadata()->Database();
    vmx::TSQLite3Driver &driver = *db->SQLite3Driver();
    auto *sql = FindTab<TTaviroSQLViewModel>(*vm);
    vm->Actions()->GetItemByName(s("acNewSQLTab"))->Execute();
    processPendingEvents();
    auto *second = qobject_cast<TTaviroSQLViewModel *>(vm->SelectedViewModel());
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, sql);
    auto messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> messageService(messages);
    ParameterAnswers answers;
    const struct
    {
        const char *what;
        bool userTransaction; // begun before Execute
        const char *script;
        const char *command; // an action, the tree's Empty Table, or a second tab's run
        bool cancel;
        const char *onDisk;   // count and values of t once all is over
        bool transactionOpen; // once all is over
    } cases[] = {
        {"Begin after a script that asks inside its own transaction", false,
         "BEGIN;\nINSERT INTO t(a) VALUES ('x');\nINSERT INTO t(a) VALUES (:p);\nCOMMIT;", "acBeginTransaction", false,
         "2:x,typed", true},
        {"Rollback of the user's transaction the script asks inside", true,
         "INSERT INTO t(a) VALUES ('x');\nINSERT INTO t(a) VALUES (:p);", "acRollback", false, "0:", false},
        {"Empty Table after a script that asks between its inserts", false,
         "INSERT INTO t(a) VALUES ('x');\nINSERT INTO t(a) VALUES (:p);", "miEmptyTable", false, "0:", false},
        {"A second tab's run after a script that asks between its inserts", false,
         "INSERT INTO t(a) VALUES ('x');\nINSERT INTO t(a) VALUES (:p);", "second tab", false, "2:y,y", false},
        {"Begin after a script whose question is cancelled", false,
         "INSERT INTO t(a) VALUES ('x');\nINSERT INTO t(a) VALUES (:p);\nINSERT INTO t(a) VALUES ('z');",
         "acBeginTransaction", true, "1:x", true},
        {"Commit after a cancelled question inside the script's transaction", false,
         "BEGIN;\nINSERT INTO t(a) VALUES ('x');\nINSERT INTO t(a) VALUES (:p);", "acCommit", true, "1:x", false},
    };
    const QString state = s("SELECT count(*) || ':' || coalesce(group_concat(a, ','), '') FROM (SELECT a FROM t ORDER BY id)");
    const int times = 5;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        answers.value = c.cancel ? QString() : s("typed");
        for (int time = 0; time < times; ++time) {
            SCOPED_TRACE(time);
            answers.asked = 0;
            answers.unanswerable = 0;
            if (c.userTransaction)
                vm->Actions()->GetItemByName(s("acBeginTransaction"))->Execute();
            QAction *empty = std::strcmp(c.command, "miEmptyTable") == 0 ? emptyTFromPopup() : nullptr;
            messages->answers = {vmx::mrYes};
            sql->RunScript(s(c.script));
            if (empty) {
                // As a click on it does: the popup closes before its entry acts.
                panel->TreePopupMenu()->hide();
                empty->trigger();
            } else if (std::strcmp(c.command, "second tab") == 0) {
                second->RunScript(s("UPDATE t SET a = 'y'"));
            } else {
                vm->Actions()->GetItemByName(s(c.command))->Execute();
            }
            EXPECT_TRUE(testing_support::waitUntil([&] { return !sql->Executing() && !second->Executing(); }));
            processPendingEvents();
            EXPECT_EQ(answers.asked, 1);
            EXPECT_EQ(answers.unanswerable, 0) << "the question took no input";
            EXPECT_EQ(sql->LastError(), QString());
            EXPECT_EQ(second->LastError(), QString());
            EXPECT_TRUE(sql->QueryStatus().startsWith(c.cancel ? s("Query aborted after ") : s("Query executed in ")))
                << sql->QueryStatus().toStdString();
            const bool open = driver.sqlite3_get_autocommit(db->Handle()) == 0;
            EXPECT_EQ(rowsOnDisk(state), QStringList{s(c.onDisk)});
            EXPECT_EQ(open, c.transactionOpen);
            if (open)
                db->Execute(s("ROLLBACK"));
            db->Execute(s("DELETE FROM t"));
            processPendingEvents();
        }
    }
}

// The Transaction menu's entry (miCommit, ...) as the user finds it, the menu's states brought
// up to date as its opening does.
QAction *transactionEntry(QMainWindow &form, const char *item)
{
    for (QAction *entry : form.menuBar()->actions()) {
        if (!entry->menu() || entry->text().remove(u'&') != s("Transaction"))
            continue;
        emit entry->menu()->aboutToShow();
        processPendingEvents();
        for (QAction *action : entry->menu()->actions())
            if (action->objectName().endsWith(u'_' + s(item)))
                return action;
    }
    ADD_FAILURE() << item << " is not in the Transaction menu";
    return nullptr;
}

// The savepoints the Transaction menu offers after a run that made some are the ones the
// connection has, as SQLite has them: also after a run that failed, was stopped or had its
// question cancelled part-way, and none once SQLite rolled the whole transaction back. SQLite
// judges: a ROLLBACK TO of each offered name succeeds, and releasing the outermost one, chosen
// as the user does from the menu, ends the transaction the script's first savepoint began.
TEST_F(TypedScript, TheSavepointsOfferedAfterARunAreTheOnesSQLiteHas)
{
    vmx::TDLSQLiteDatabase *db = vm->MetadataList()->CurrentMetadata()->Database();
    vmx::TSQLite3Driver &driver = *db->SQLite3Driver();
    auto *sql = FindTab<TTaviroSQLViewModel>(*vm);
    // Stop is offered at once.
    TTaviroSQLView *view = activeSQLTab(0);
    makeBigTable(*db);
    auto input = std::make_shared<ScriptedTextInput>();
    ScopedService<vmx::IInputDialogs> inputService(input);
    auto messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> messageService(messages);
    ParameterAnswers answers;
    std::atomic<int> steps{0};
    sql->BeforeStatementStep = [&steps] { ++steps; };
    const auto noHook = qScopeGuard([&] { sql->BeforeStatementStep = nullptr; });
    enum class Then { Runs, Fails, StoppedInItsSecondStatement, QuestionCancelled };
    const struct
    {
        const char *what;
        const char *script;
        Then then;
        QStringList offered;
    } cases[] = {
        {"a savepoint and a write after it", "SAVEPOINT x;\nINSERT INTO t(a) VALUES ('x');", Then::Runs, {s("x")}},
        {"nested ones, a name in quotes, the newest released", "SAVEPOINT a;\nSAVEPOINT \"two words\";\nSAVEPOINT c;\nRELEASE c;",
         Then::Runs, {s("a"), s("two words")}},
        {"one rolled back to and one made after it", "SAVEPOINT a;\nSAVEPOINT b;\nROLLBACK TO a;\nSAVEPOINT c;", Then::Runs,
         {s("a"), s("c")}},
        {"a failure after the savepoint", "SAVEPOINT x;\nINSERT INTO t(a) VALUES ('x');\nINSERT INTO nosuch VALUES (1);",
         Then::Fails, {s("x")}},
        {"a failure that rolls the whole transaction back", "SAVEPOINT x;\nINSERT OR ROLLBACK INTO t(id, a) VALUES (1, 'again');",
         Then::Fails, {}},
        {"a write stopped after the savepoint", "SAVEPOINT x;\nUPDATE big SET n = n + 1;", Then::StoppedInItsSecondStatement, {}},
        {"a question cancelled after the savepoint", "SAVEPOINT x;\nINSERT INTO t(a) VALUES (:p);", Then::QuestionCancelled,
         {s("x")}},
    };
    const auto quoted = [](QString name) { return u'"' + name.replace(u'"', s("\"\"")) + u'"'; };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        db->Execute(s("INSERT INTO t(id, a) VALUES (1, 'one')"));
        processPendingEvents();
        steps = 0;
        answers.value = QString();
        messages->answers = {vmx::mrYes};
        sql->RunScript(s(c.script));
        if (c.then == Then::StoppedInItsSecondStatement) {
            ASSERT_TRUE(testing_support::waitUntil([&] { return steps >= 2; }));
            QTest::qWait(100);
            ASSERT_TRUE(sql->Executing());
            QTest::mouseClick(view->StopButton(), Qt::LeftButton);
        }
        ASSERT_TRUE(testing_support::waitUntil([&] { return !sql->Executing(); }, std::chrono::milliseconds(60000)));
        processPendingEvents();
        EXPECT_EQ(sql->LastError().isEmpty(), c.then != Then::Fails) << sql->LastError().toStdString();
        if (c.then == Then::StoppedInItsSecondStatement || c.then == Then::QuestionCancelled) {
            EXPECT_TRUE(sql->QueryStatus().startsWith(s("Query aborted after "))) << sql->QueryStatus().toStdString();
        }
        EXPECT_EQ(answers.asked, c.then == Then::QuestionCancelled ? 1 : 0);
        answers.asked = 0;

        QAction *release = transactionEntry(*form, "miReleaseSavepoint");
        ASSERT_NE(release, nullptr);
        EXPECT_EQ(release->isEnabled(), !c.offered.isEmpty());
        if (release->isEnabled()) {
            input->asked.clear();
            input->answers = {QString()};
            release->trigger();
            processPendingEvents();
            ASSERT_EQ(input->asked.size(), 1u);
            EXPECT_EQ(input->asked.front().choices, c.offered);
        }
        // SQLite's own word on each name offered, newest first so that each is still there.
        for (qsizetype k = c.offered.size() - 1; k >= 0; --k)
            EXPECT_EQ(driver.sqlite3_exec(db->Handle(), (s("ROLLBACK TO ") + quoted(c.offered[k])).toUtf8().constData(),
                                          nullptr, nullptr, nullptr),
                      SQLITE_OK)
                << c.offered[k].toStdString() << ": " << driver.sqlite3_errmsg(db->Handle());
        if (!c.offered.isEmpty()) {
            input->answers = {c.offered.first()};
            release->trigger();
            processPendingEvents();
            EXPECT_EQ(db->SavepointCount(), 0);
        }
        EXPECT_NE(driver.sqlite3_get_autocommit(db->Handle()), 0) << "a transaction is open that the list did not show";
        if (driver.sqlite3_get_autocommit(db->Handle()) == 0)
            db->Execute(s("ROLLBACK"));
        db->Execute(s("DELETE FROM t"));
        processPendingEvents();
    }
}

// A write that makes SQLite roll the user's whole transaction back (one stopped with Stop, an
// INSERT OR ROLLBACK that meets its conflict) leaves the Data tab's grid showing the rows as the
// file has them again, not the edit the transaction had made, and the transaction commands
// offering what SQLite has: no Commit or Rollback for a transaction that is gone. The grid
// shares the connection: while the write runs it waits, served, for the run, and the user
// stops the run there with the Stop on offer, the SQL tab's own or the one of the wait's bar.
// A click on an enabled Stop ends the run.
TEST_F(TypedScript, AWriteThatRollsTheTransactionBackLeavesTheGridAndCommandsAsSQLiteHasThem)
{
    vmx::TDLSQLiteDatabase *db = vm->MetadataList()->CurrentMetadata()->Database();
    vmx::TSQLite3Driver &driver = *db->SQLite3Driver();
    auto *sql = FindTab<TTaviroSQLViewModel>(*vm);
    auto *data = FindTab<TTaviroDataViewModel>(*vm);
    db->Execute(s("INSERT INTO t(id, a) VALUES (1, 'one'), (2, 'two')"));
    auto messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> messageService(messages);
    vmx::TVmxDBGridDX *grid = form->findChild<TTaviroDataView *>()->Grid();
    const auto shownA = [&](int row) {
        return grid->View()->model()->index(row, grid->ColumnOfField(data->DataSet().FieldByName(s("a")))).data().toString();
    };
    const auto onConnection = [&](const char *query) {
        return testsupport::SQLiteRows(driver, db->Handle(), s(query));
    };
    // Long writes: a count far past what runs before Stop is offered.
    const QString count = s("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000000)\n");
    enum class Then { Stopped, Fails };
    // The Stop the user presses: the SQL tab's is offered first, the bar of the grid's wait later.
    enum class Press { Nothing, TabsStop, WaitsStop };
    // What has the grid wait for the run: its rows read again, or sorted by a column.
    enum class Wait { Refresh, Sort };
    const struct
    {
        const char *what;
        QString script;
        Then then;
        Press press;
        Wait wait;
    } cases[] = {
        {"a write stopped with the SQL tab's Stop", count + s("INSERT INTO t(a) SELECT count(*) FROM c;"),
         Then::Stopped, Press::TabsStop, Wait::Refresh},
        {"a write stopped with the SQL tab's Stop, the grid sorted", count + s("INSERT INTO t(a) SELECT count(*) FROM c;"),
         Then::Stopped, Press::TabsStop, Wait::Sort},
        {"a write stopped with the Stop of the grid's wait", count + s("INSERT INTO t(a) SELECT count(*) FROM c;"),
         Then::Stopped, Press::WaitsStop, Wait::Refresh},
        {"an INSERT OR ROLLBACK that meets its conflict", s("INSERT OR ROLLBACK INTO t(id, a) VALUES (2, 'again');"),
         Then::Fails, Press::Nothing, Wait::Refresh},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        vm->Actions()->GetItemByName(QLatin1String("acBeginTransaction"))->Execute();
        processPendingEvents();
        ASSERT_EQ(driver.sqlite3_get_autocommit(db->Handle()), 0);
        ASSERT_TRUE(enabled("acCommit"));

        // The user edits row 1 in the Data tab's grid, inside the transaction.
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        panel->PageControl()->setCurrentWidget(qobject_cast<QWidget *>(data->ViewContainer()));
        data->SetCurrentObject(vm->CurrentMetadata()->FindTable(s("t")));
        ASSERT_TRUE(testing_support::waitUntil([&] { return data->DataSet().Active() && !data->RefreshPending(); }));
        processPendingEvents();
        typeIntoFirstRow(*grid, data->DataSet(), s("edited"));
        ASSERT_FALSE(HasFatalFailure());
        QTest::mouseClick(form->findChild<TTaviroDataView *>()->Navigator()->Button(vmx::TVmxDBNavigator::nbPost),
                          Qt::LeftButton);
        processPendingEvents();
        ASSERT_EQ(data->DataSet().State(), vmx::dsBrowse);
        ASSERT_EQ(onConnection("SELECT quote(a) FROM t WHERE id = 1"), QStringList{s("'edited'")});
        ASSERT_EQ(shownA(0), s("edited"));

        // The window's thread waits, served, for a run the grid's connection is lent to: the
        // user clicks the Stop on offer inside that wait, as soon as it is enabled.
        TTaviroSQLView *sqlView = activeSQLTab(300);
        bool gridWaited = false, tabsStopReached = false;
        const QMetaObject::Connection reached =
            QObject::connect(sqlView->StopButton(), &QAbstractButton::clicked, [&] { tabsStopReached = true; });
        testsupport::TPingingUser user([&]() -> QWidget * {
            gridWaited = gridWaited || db->WaitingForHandle();
            if (c.press == Press::TabsStop && sqlView->StopButton()->isEnabled() && gridWaited)
                return sqlView->StopButton();
            return c.press == Press::WaitsStop ? visibleBusyStop() : nullptr;
        });
        messages->answers = {vmx::mrYes};
        // A click on an enabled Stop that does not end the run fails the test instead of
        // letting the run go on for minutes.
        const bool cutShort = user.duringCutShort(driver, db->Handle(), [&] {
            sql->RunScript(c.script);
            // The grid reads its rows meanwhile; sorted, in the order of the column's values.
            if (c.wait == Wait::Sort)
                grid->SortColumn(grid->ColumnOfField(data->DataSet().FieldByName(s("a"))), 1);
            else
                data->DataSet().Refresh();
            EXPECT_TRUE(testing_support::waitUntil([&] { return !sql->Executing(); }, std::chrono::milliseconds(60000)));
        }, std::chrono::seconds(30));
        QObject::disconnect(reached);
        processPendingEvents();
        EXPECT_FALSE(cutShort) << "Stop pressed: " << user.stopPressed << ", the grid waited: " << gridWaited
                               << ", the SQL tab's Stop enabled: " << sqlView->StopButton()->isEnabled();
        EXPECT_EQ(user.stopPressed, c.press != Press::Nothing);
        if (c.press == Press::TabsStop) {
            EXPECT_TRUE(gridWaited);
            EXPECT_TRUE(tabsStopReached) << "the click on the SQL tab's enabled Stop was lost";
        }
        EXPECT_EQ(sql->LastError().isEmpty(), c.then != Then::Fails) << sql->LastError().toStdString();
        if (c.then != Then::Fails) {
            EXPECT_TRUE(sql->QueryStatus().startsWith(s("Query aborted after "))) << sql->QueryStatus().toStdString();
        }

        // SQLite's word: no transaction, the edit undone on the connection and in the file.
        EXPECT_NE(driver.sqlite3_get_autocommit(db->Handle()), 0);
        EXPECT_EQ(onConnection("SELECT group_concat(id || quote(a), ' ') FROM t"), QStringList{s("1'one' 2'two'")});
        EXPECT_EQ(rowsOnDisk(s("SELECT group_concat(id || quote(a), ' ') FROM t")), QStringList{s("1'one' 2'two'")});
        // The grid follows it once its refresh has come; the commands follow it at once.
        EXPECT_TRUE(testing_support::waitUntil([&] {
            processPendingEvents();
            return shownA(0) == s("one");
        }, std::chrono::milliseconds(5000)))
            << "the grid shows " << shownA(0).toStdString();
        EXPECT_EQ(data->DataSet().FieldByName(s("a"))->AsString(), s("one"));
        EXPECT_FALSE(enabled("acCommit"));
        EXPECT_FALSE(enabled("acRollback"));
        EXPECT_TRUE(enabled("acBeginTransaction"));
        EXPECT_FALSE(enabled("acReleaseSavepoint"));

        if (driver.sqlite3_get_autocommit(db->Handle()) == 0)
            db->Execute(s("ROLLBACK"));
        db->Execute(s("UPDATE t SET a = 'one' WHERE id = 1"));
        data->DataSet().Refresh();
        processPendingEvents();
    }
}

// A large change the SQL tab made inside the user's transaction or savepoint, ended from the
// Transaction menu or by the question the window's close asks: undoing or writing it is one
// long step of SQLite's, and the window answers the user's calls all through it. No Stop is
// offered, since SQLite runs these statements to their end. SQLite judges the result: rolled
// back, the file is as it was byte for byte and the connection is in autocommit; committed,
// another connection reads the change. With a rollback journal and with a WAL.
TEST_F(TypedScript, EndingALargeChangeFromTheMenuKeepsTheWindowAnswering)
{
    vmx::TDLSQLiteDatabase *db = vm->MetadataList()->CurrentMetadata()->Database();
    vmx::TSQLite3Driver &driver = *db->SQLite3Driver();
    const QString file = dataDir.file(s("script.db"));
    const auto fileMd5 = [&] {
        QFile bytes(file);
        EXPECT_TRUE(bytes.open(QIODevice::ReadOnly));
        return QCryptographicHash::hash(bytes.readAll(), QCryptographicHash::Md5).toHex();
    };
    // Rows in random order of an index, so that undoing or writing their delete touches every
    // page of it.
    const QString fill = s("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 400000) "
                           "INSERT INTO big(v) SELECT hex(randomblob(16)) || x FROM c");
    db->Execute(s("CREATE TABLE big(id INTEGER PRIMARY KEY, v TEXT)"));
    db->Execute(s("CREATE INDEX big_v ON big(v)"));
    const QString state = s("SELECT (SELECT count(*) FROM big), (SELECT count(*) FROM big INDEXED BY big_v), "
                            "(SELECT count(*) FROM t)");
    auto input = std::make_shared<ScriptedTextInput>();
    ScopedService<vmx::IInputDialogs> inputService(input);
    auto options = std::make_shared<ScriptedOptions>();
    ScopedService<vmx::IOptionDialog> optionService(options);
    auto messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> messageService(messages);
    vmx::SetServedWorkStopDelay(100);
    const auto resetDelay = qScopeGuard([] { vmx::SetServedWorkStopDelay(1000); });
    activeSQLTab(60000);
    enum class End { Rollback, Commit, RollbackToSavepoint, ReleaseSavepoint, CloseAndRollBack };
    const struct
    {
        const char *what;
        End end;
    } cases[] = {
        {"Rollback", End::Rollback},
        {"Rollback To Savepoint", End::RollbackToSavepoint},
        {"Release Savepoint", End::ReleaseSavepoint},
        {"Commit", End::Commit},
    };
    for (const char *journal : {"wal", "delete"}) {
        db->Execute(s("PRAGMA journal_mode = %1").arg(s(journal)));
        for (const auto &c : cases) {
            // The window's close comes last of all: it ends the test's window.
            const bool closing = std::strcmp(journal, "delete") == 0 && c.end == End::Commit;
            for (const End end : closing ? std::vector<End>{c.end, End::CloseAndRollBack} : std::vector<End>{c.end}) {
                SCOPED_TRACE(QStringLiteral("%1 journal, %2")
                                 .arg(s(journal), end == End::CloseAndRollBack ? s("the close's Rollback") : s(c.what))
                                 .toStdString());
                if (testsupport::SQLiteRows(driver, db->Handle(), s("SELECT count(*) FROM big")) == QStringList{s("0")})
                    db->Execute(fill);
                const QStringList before = rowsOnDisk(state);
                ASSERT_EQ(before, QStringList{s("400000|400000|0")});
                const QByteArray md5 = fileMd5();
                const bool savepoint = end == End::RollbackToSavepoint || end == End::ReleaseSavepoint;
                input->answers = {s("before delete")};
                transactionEntry(*form, savepoint ? "miSavepoint" : "miBeginTransaction")->trigger();
                processPendingEvents();
                ASSERT_EQ(driver.sqlite3_get_autocommit(db->Handle()), 0);
                run(s("INSERT INTO t(a) VALUES ('in the transaction');\nDELETE FROM big;"));
                ASSERT_EQ(testsupport::SQLiteRows(driver, db->Handle(), state), QStringList{s("0|0|1")});
                QAction *entry = nullptr;
                switch (end) {
                case End::Rollback: entry = transactionEntry(*form, "miRollback"); break;
                case End::Commit: entry = transactionEntry(*form, "miCommit"); break;
                case End::RollbackToSavepoint: entry = transactionEntry(*form, "miRollbackToSavepoint"); break;
                case End::ReleaseSavepoint: entry = transactionEntry(*form, "miReleaseSavepoint"); break;
                case End::CloseAndRollBack: break;
                }
                ASSERT_TRUE(end == End::CloseAndRollBack || (entry && entry->isEnabled()));
                input->answers = {s("before delete")};
                options->answers = {1}; // Rollback
                options->captions.clear();
                messages->shown.clear();
                RecordedErrors errors;
                testsupport::TPingingUser user(&visibleBusyStop);
                const bool cutShort = user.duringCutShort(driver, db->Handle(), [&] {
                    if (entry)
                        entry->trigger();
                    else
                        form->close();
                }, std::chrono::seconds(60));
                processPendingEvents();
                ASSERT_FALSE(cutShort) << user.actionMs << " ms";
                EXPECT_FALSE(user.stopPressed) << "no Stop is offered";
                EXPECT_TRUE(user.answeredThroughout()) << user.servedDuring << " answers in " << user.actionMs << " ms";
                EXPECT_LT(user.worstMs, 1000.0) << user.actionMs << " ms";
                EXPECT_EQ(errors.messages, QStringList());
                EXPECT_EQ(messages->shown.size(), 0u) << messages->last().toStdString();
                if (end == End::CloseAndRollBack) {
                    EXPECT_EQ(options->captions, std::vector<QString>{s("Active transaction")});
                    EXPECT_FALSE(form->isVisible());
                } else if (end == End::RollbackToSavepoint) {
                    // The savepoint's change is undone and the transaction stays, the user's to end.
                    EXPECT_EQ(driver.sqlite3_get_autocommit(db->Handle()), 0);
                    EXPECT_EQ(testsupport::SQLiteRows(driver, db->Handle(), state), before);
                    transactionEntry(*form, "miRollback")->trigger();
                    processPendingEvents();
                }
                if (end != End::CloseAndRollBack) {
                    EXPECT_NE(driver.sqlite3_get_autocommit(db->Handle()), 0);
                }
                const bool committed = end == End::Commit || end == End::ReleaseSavepoint;
                EXPECT_EQ(rowsOnDisk(state), committed ? QStringList{s("0|0|1")} : before);
                EXPECT_EQ(rowsOnDisk(s("PRAGMA integrity_check")), QStringList{s("ok")});
                if (!committed) {
                    EXPECT_EQ(fileMd5(), md5);
                }
                if (committed && db->Connected())
                    db->Execute(s("DELETE FROM t"));
            }
        }
    }
}

namespace {

// Calls Hidden when an object it filters is hidden.
class TOnHide : public QObject
{
public:
    std::function<void()> hidden;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && hidden)
            hidden();
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// The benchmarks' table t (bench::rowsFixture) of this many rows: dropping or emptying it is one
// step of SQLite's, more than a second long, in which no progress question is asked.
constexpr qint64 kLongStepRows = 2'000'000;

// The SQL tab's worker is inside one long step of SQLite's (dropping or emptying a large table,
// the sort of a new index) when the user closes what the run uses: the tab, the other tabs from
// the tab's popup, the database, or the tab and then the window. The close waits for the run
// with the window answering and a bar saying what it waits for (no Stop: the run is stopped
// already); a close of the window asked meanwhile is done once the run has ended. The other
// tab keeps its text and runs on the connection afterwards, and SQLite judges the file: intact,
// with the statement done or undone whole, as SQLite decided.
TEST_F(TypedScript, ClosingWhatARunUsesInsideOneLongStepWaitsServed)
{
    const QString fixture = bench::rowsFixture(*vmx::SQLite3Driver(), kLongStepRows);
    ASSERT_FALSE(fixture.isEmpty());
    vmx::SetServedWorkStopDelay(100);
    const auto resetDelay = qScopeGuard([] { vmx::SetServedWorkStopDelay(1000); });
    enum class Close { Tab, OtherTabs, Database, TabThenWindow };
    const struct
    {
        const char *what;
        const char *statement;
        Close close;
        // What SQLite may leave: the statement undone, or done.
        const char *undone, *done;
    } cases[] = {
        {"drop table, tab closed", "drop table t", Close::Tab, "1|2000000", "0|0"},
        {"drop table, other tabs closed", "drop table t", Close::OtherTabs, "1|2000000", "0|0"},
        {"drop table, database closed", "drop table t", Close::Database, "1|2000000", "0|0"},
        {"delete, tab closed", "delete from t", Close::Tab, "1|2000000", "1|0"},
        {"create index, database closed", "create index t_note on t(note, name)", Close::Database, "1|2000000",
         "2|2000000"},
        // Last: the window's close ends the test's window.
        {"drop table, tab then window closed", "drop table t", Close::TabThenWindow, "1|2000000", "0|0"},
    };
    const auto onDisk = [&](const QString &file, const QString &sql) {
        vmx::TSQLite3Driver &driver = *vmx::SQLite3Driver();
        sqlite3 *handle = nullptr;
        QStringList rows{s("cannot open the file")};
        if (driver.sqlite3_open_v2(file.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
            rows = testsupport::SQLiteRows(driver, handle, sql);
        driver.sqlite3_close(handle);
        return rows;
    };
    // The objects of table t, and its rows when it is there.
    const auto state = [&](const QString &file) {
        const QString objects = onDisk(file, s("SELECT count(*) FROM sqlite_master WHERE tbl_name = 't'")).value(0);
        return objects + u'|' + (objects == s("0") ? s("0") : onDisk(file, s("SELECT count(*) FROM t")).value(0));
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = dataDir.file(s("big%1.db").arg(++n));
        ASSERT_TRUE(QFile::copy(fixture, file));
        ASSERT_EQ(state(file), s(c.undone));
        vm->MetadataList()->OpenDatabase(file, s("big%1").arg(n), false, QByteArray());
        processPendingEvents();
        vmx::TDLSQLiteDatabase *db = vm->MetadataList()->CurrentMetadata()->Database();
        ASSERT_EQ(db->FileName(), file);
        // A tab beside the run's, holding a text of its own.
        vm->Actions()->GetItemByName(s("acNewSQLTab"))->Execute();
        processPendingEvents();
        const QPointer<TTaviroSQLViewModel> other = qobject_cast<TTaviroSQLViewModel *>(vm->SelectedViewModel());
        ASSERT_TRUE(other);
        other->SetSQL(s("SELECT count(*) FROM sqlite_master"));
        other->SetSaved(true);
        vm->Actions()->GetItemByName(s("acNewSQLTab"))->Execute();
        processPendingEvents();
        const QPointer<TTaviroSQLViewModel> running = qobject_cast<TTaviroSQLViewModel *>(vm->SelectedViewModel());
        ASSERT_TRUE(running && running != other);
        ASSERT_EQ(running->Metadata(), vm->CurrentMetadata());
        running->SetStopDelayMs(60000);
        std::atomic<bool> stepping{false};
        running->BeforeStatementStep = [&stepping] { stepping = true; };
        running->SetSQL(s(c.statement));
        running->SetSaved(true);
        const QPointer<QWidget> window = form.get();
        // The user sees the bar of the wait, and closes the window then in the last case.
        bool barSeen = false, windowCloseAsked = false;
        // What is judged is the wait, which ends as its bar goes; not the work done once the run
        // has ended (its books kept, the tab, the database or the window closed).
        TOnHide waitEnded;
        testsupport::TPingingUser user([&]() -> QWidget * {
            for (QWidget *bar : QApplication::topLevelWidgets())
                if (bar->objectName() == s("BusyBar") && bar->isVisible()) {
                    auto *caption = bar->findChild<QLabel *>(s("BusyCaption"));
                    if (!barSeen && caption && caption->text() == s("Waiting for the statement to end\u2026")) {
                        barSeen = true;
                        bar->installEventFilter(&waitEnded);
                    }
                    EXPECT_EQ(bar->findChild<QPushButton *>(s("BusyStop")), nullptr) << "the run is stopped already";
                }
            if (barSeen && c.close == Close::TabThenWindow && !windowCloseAsked && window) {
                windowCloseAsked = true;
                window->close();
            }
            return nullptr;
        });
        waitEnded.hidden = [&] { user.endNow(); };
        RecordedErrors errors;
        auto messages = std::make_shared<RecordedMessages>();
        ScopedService<vmx::IMessageDialog> messageService(messages);
        user.during([&] {
            running->ExecuteSQL();
            ASSERT_TRUE(testing_support::waitUntil([&] { return stepping.load(); }));
            // Well inside the step by now.
            QTest::qWait(150);
            switch (c.close) {
            case Close::Tab:
            case Close::TabThenWindow:
                vm->Actions()->GetItemByName(s("acCloseSQLTab"))->Execute();
                break;
            case Close::OtherTabs:
                panel->SetLastPopupTab(other->ViewContainer());
                vm->Actions()->GetItemByName(s("acCloseOtherSQLTabsFromTab"))->Execute();
                break;
            case Close::Database:
                vm->Actions()->GetItemByName(s("acFileClose"))->Execute();
                break;
            }
            EXPECT_TRUE(testing_support::waitUntil(
                [&] {
                    if (c.close == Close::TabThenWindow)
                        return !window || !window->isVisible();
                    if (c.close == Close::Database)
                        return vm->MetadataList()->GetMetadata(file) == nullptr;
                    return running.isNull();
                },
                std::chrono::milliseconds(60000)));
        });
        processPendingEvents();
        EXPECT_LT(user.worstMs, 1000.0) << "ended " << user.worstAtMs << " ms into " << user.actionMs << " ms";
        EXPECT_TRUE(user.answeredThroughout()) << user.servedDuring << " answers in " << user.actionMs << " ms";
        EXPECT_EQ(errors.messages, QStringList());
        EXPECT_EQ(messages->shown.size(), 0u) << messages->last().toStdString();
        const QString after = state(file);
        EXPECT_TRUE(after == s(c.undone) || after == s(c.done)) << after.toStdString();
        EXPECT_EQ(onDisk(file, s("PRAGMA integrity_check")), QStringList{s("ok")});
        if (c.close == Close::TabThenWindow) {
            EXPECT_TRUE(windowCloseAsked);
            EXPECT_FALSE(form->isVisible());
            break;
        }
        // The close came inside the step, and the window said what it waited for.
        if (!QLatin1String(c.statement).startsWith(QLatin1String("create"))) {
            EXPECT_TRUE(barSeen);
        }
        ASSERT_TRUE(other);
        EXPECT_EQ(other->SQL(), s("SELECT count(*) FROM sqlite_master"));
        if (c.close == Close::Database) {
            // The run's tab stays, stopped, with its text.
            ASSERT_TRUE(running);
            EXPECT_FALSE(running->Executing());
            EXPECT_EQ(running->SQL(), s(c.statement));
            vm->SetSelectedViewModel(running);
            vm->Actions()->GetItemByName(s("acCloseSQLTab"))->Execute();
            processPendingEvents();
            EXPECT_TRUE(running.isNull());
            continue;
        }
        EXPECT_TRUE(running.isNull());
        // The connection serves the next run in the other tab.
        vm->SetSelectedViewModel(other);
        other->ExecuteSQL();
        ASSERT_TRUE(testing_support::waitUntil([&] { return !other->Executing(); }));
        processPendingEvents();
        EXPECT_EQ(other->LastError(), QString());
        EXPECT_EQ(other->DataSet()->Fields()[0]->AsString(), onDisk(file, s("SELECT count(*) FROM sqlite_master")).value(0));
        vm->Actions()->GetItemByName(s("acFileClose"))->Execute();
        processPendingEvents();
        EXPECT_EQ(vm->MetadataList()->GetMetadata(file), nullptr);
    }
}

// Another program commits a row, then holds the file in an exclusive transaction for longer than
// a wait for a lock lasts. The window's check of the file, which the commit sets off, does not
// wait for that lock: the user types on meanwhile, every key reaching the editor at once, and
// the row the program wrote at last is seen once it lets go.
TEST_F(TypedScript, AnotherProgramsLongLockLeavesTheWindowTakingInput)
{
    auto *sql = FindTab<TTaviroSQLViewModel>(*vm);
    TTaviroSQLView *view = activeSQLTab(60000);
    vmx::TVmxSynMemo *editor = view->SynMemo();
    editor->setFocus();
    processPendingEvents();
    vmx::TDLSQLiteDatabase *db = vm->MetadataList()->CurrentMetadata()->Database();
    const QString version = db->DataVersion();
    QProcess shell;
    shell.setProcessChannelMode(QProcess::MergedChannels);
    shell.start(s("sqlite3"), {dataDir.file(s("script.db"))});
    shell.write("insert into t(a) values('before');\nbegin exclusive;\ninsert into t(a) values('held');\n"
                "select 'locked';\n.shell sleep 8\ncommit;\n.quit\n");
    shell.closeWriteChannel();
    QByteArray output;
    while (!output.contains("locked") && shell.waitForReadyRead(5000))
        output += shell.readAll();
    ASSERT_TRUE(output.contains("locked")) << output.constData();
    QElapsedTimer held;
    held.start();
    // A key every 50 ms for 4 s, while the file stays locked.
    int sent = 0, refused = 0;
    std::atomic<bool> typing{true};
    std::thread typist([&] {
        for (int i = 0; i < 80; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            QMetaObject::invokeMethod(
                editor,
                [&] {
                    const qsizetype before = editor->toPlainText().size();
                    QTest::keyClick(editor, Qt::Key_X);
                    ++sent;
                    if (editor->toPlainText().size() == before)
                        ++refused;
                },
                Qt::QueuedConnection);
        }
        typing = false;
    });
    while (typing)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    typist.join();
    processPendingEvents();
    // The keys take 4 s at the least; the lock is held for 8.
    EXPECT_LT(held.elapsed(), 8000) << "the keys came after the lock went";
    EXPECT_EQ(sent, 80);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(editor->toPlainText(), QString(80, u'x'));
    ASSERT_TRUE(shell.waitForFinished(15000));
    // Once it has let go, the change is seen, and a run reads both rows.
    EXPECT_TRUE(testing_support::waitUntil([&] { return db->DataVersion() != version; }));
    editor->clear();
    sql->RunScript(s("select group_concat(a, '|') from t"));
    ASSERT_TRUE(testing_support::waitUntil([&] { return !sql->Executing(); }));
    EXPECT_EQ(sql->DataSet()->Fields()[0]->AsString(), s("before|held"));
}

// Row counts that only the main connection can make (the objects of an attached file) run on the
// window's thread: it keeps answering while they run, a Stop is offered, and Stop ends them.
TEST_F(TypedScript, CountsOnTheMainConnectionKeepTheWindowAnsweringAndEndOnStop)
{
    const QString aux = dataDir.file(s("aux.db"));
    MakeDatabase(aux, {s("create table a(k)"), s("insert into a values (1), (2)"),
                       s("create view big as with recursive c(x) as (select 1 union all select x + 1 from c "
                         "where x < 2000000000) select x from c")});
    vmx::TDLSQLiteMetadata *metadata = vm->CurrentMetadata();
    vmx::TDLSQLiteDatabaseExt *db = vm->MetadataList()->Database(metadata);
    db->Attach(aux, s("aux"), {});
    metadata->Refresh();
    processPendingEvents();
    TTaviroSettings &settings = GetSettings();
    const bool shown = settings.GetShowRecordCounts();
    testsupport::TPingingUser user(&visibleBusyStop);
    const bool cutShort = user.duringCutShort(*db->SQLite3Driver(), db->Handle(), [&] {
        settings.SetShowRecordCounts(true);
        testing_support::waitUntil([&] { return user.stopPressed; }, std::chrono::milliseconds(7000));
        QTest::qWait(300);
    });
    settings.SetShowRecordCounts(shown);
    processPendingEvents();
    ASSERT_FALSE(cutShort) << "the window served " << user.servedDuring << " calls in " << user.actionMs << " ms";
    EXPECT_TRUE(user.stopPressed);
    EXPECT_TRUE(user.answeredThroughout()) << user.servedDuring << " calls served in " << user.actionOwnMs
                                           << " ms of the window thread's own time";
    EXPECT_LT(user.worstMs, 1000.0);
    EXPECT_EQ(db->GetStringValue(s("select count(*) from aux.a")), s("2"));
}
