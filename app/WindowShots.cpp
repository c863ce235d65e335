// Pictures of the about box, the start-up splash, the memo message window, the schema tree, the
// program's window over a sample database with its database, data, SQL, design, log, schema,
// SQL builder and extensions tabs, the field-mapping dialog of a paste, the Options dialog and the
// pages of the data-transfer wizard around a real run, the Object menu after two clicks in the
// tree, in the light or the dark palette:
// taviro_window_shots <folder> [--dark]. Run by scripts/screenshot-window.sh under a virtual display.
#include "ShotSupport.h"
#include "Taviro.Application.h"
#include "Taviro.Core.h"
#include "Taviro.DBGrid.h"
#include "Taviro.DataTransferWizard.Form.h"
#include "Taviro.DataView.h"
#include "Taviro.DataViewModel.h"
#include "Taviro.DbPropertiesViewModel.h"
#include "Taviro.DesignView.h"
#include "Taviro.DesignViewModel.h"
#include "Taviro.ExtensionsView.h"
#include "Taviro.ExtensionsViewModel.h"
#include "Taviro.HelpAboutViewModel.h"
#include "Taviro.LogViewModel.h"
#include "Taviro.QueryBuilderView.h"
#include "Taviro.QueryBuilderViewModel.h"
#include "Taviro.SchemaViewModel.h"
#include "Taviro.MemoMessage.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.SQLView.h"
#include "Taviro.SQLViewModel.h"
#include "Taviro.SchemaTree.h"
#include "Taviro.Settings.h"
#include "Taviro.SettingsIntf.h"
#include "Taviro.SettingsService.h"
#include "Taviro.SplashScreen.h"
#include "Taviro.TableDesignViewModel.h"
#include "Taviro.TreeViewAdapterSQLiteMetadata.h"
#include "Taviro.Views.h"
#include "Vmx.DBGrid.DX.h"
#include "Vmx.Button.h"
#include "Vmx.DBNavigator.h"
#include "Vmx.Data.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Labels.h"
#include "Vmx.Memo.h"
#include "Vmx.ObjectEditor.Vcl.h"
#include "Vmx.QueryBuilder.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.Table.h"
#include "Vmx.StatusBar.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.Exchange.h"
#include "Vmx.Schema.h"
#include "Vmx.Sql.h"
#include "Vmx.System.h"
#include "Vmx.Ui.h"
#include "Vmx.UiModel.h"
#include "Vmx.UI.MapFields.h"
#include "Vmx.UxGuide.h"
#include "Vmx.ViewModels.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <memory>

#include <cstdio>

namespace {

using shots::save;
using shots::settle;
using shots::shoot;

void makeDatabase(const QString &file, const QStringList &statements)
{
    vmx::TDLSQLiteDatabase db;
    db.SetFileName(file);
    db.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    for (const QString &sql : statements)
        db.Execute(sql);
}

// The sample: a shop with tables (suppliers has two columns, for the table designer), a view,
// an index, a trigger and an FTS5 table, and an archive database to attach to it.
struct TSample
{
    QString main, aux;
};

TSample makeSample(const QTemporaryDir &dir)
{
    const TSample sample{dir.filePath(QStringLiteral("shop.db")), dir.filePath(QStringLiteral("archive.db"))};
    makeDatabase(sample.aux, {QStringLiteral("create table orders_2019(id integer primary key, total real)")});
    makeDatabase(sample.main,
                 {QStringLiteral("create table customers(id integer primary key, name text not null, email text)"),
                  QStringLiteral("create table orders(id integer primary key, customer integer references "
                                 "customers(id), placed text, total real)"),
                  QStringLiteral("create table suppliers(id integer primary key, name text)"),
                  QStringLiteral("create index orders_customer on orders(customer)"),
                  QStringLiteral("create trigger orders_placed after insert on orders begin "
                                 "update orders set placed = datetime('now') where id = new.id; end"),
                  QStringLiteral("create view big_orders as select * from orders where total > 100"),
                  QStringLiteral("create virtual table notes using fts5(body)"),
                  QStringLiteral("insert into customers(name) values ('Ada'), ('Brian'), ('Chen')"),
                  QStringLiteral("insert into orders(customer, total) values (1, 50), (2, 250)")});
    return sample;
}

// Expands the database, its groups and the orders tables with their groups, and focuses the
// orders table.
void expandSample(QTreeView &tree)
{
    const QAbstractItemModel *model = tree.model();
    const QModelIndex database = model->index(0, 0);
    tree.expand(database);
    for (int i = 0; i < model->rowCount(database); ++i)
        tree.expand(model->index(i, 0, database));
    const QModelIndex tables = model->index(0, 0, database);
    for (int i = 0; i < model->rowCount(tables); ++i) {
        const QModelIndex table = model->index(i, 0, tables);
        if (table.data().toString().startsWith(QStringLiteral("orders"))) {
            tree.expand(table);
            for (int j = 0; j < model->rowCount(table); ++j)
                tree.expand(model->index(j, 0, table));
            tree.setCurrentIndex(table);
        }
    }
}

// The row counts arrive a quiet second after opening.
void waitForRowCounts()
{
    QEventLoop wait;
    QTimer::singleShot(1800, &wait, &QEventLoop::quit);
    wait.exec();
}

bool shootTree(const QString &file)
{
    QTemporaryDir dir;
    const TSample sample = makeSample(dir);
    taviro::TMetadataList list;
    taviro::TTreeViewAdapterSQLiteMetadata adapter;
    adapter.SetMetadataList(&list);
    list.OpenDatabase(sample.main, QStringLiteral("shop"), false, {});
    vmx::TDLSQLiteMetadata *db = list.FindAlias(QStringLiteral("shop"));
    list.Database(db)->Attach(sample.aux, QStringLiteral("archive"), {});
    db->Refresh();
    adapter.SetGroupObjectsByType(true);
    adapter.SetShowObjectDetails(true);
    adapter.SetShowRecordCounts(true);
    taviro::TTaviroSchemaTree tree;
    tree.resize(320, 520);
    tree.SetTreeViewAdapter(&adapter);
    tree.RefreshTree();
    tree.show();
    expandSample(tree);
    waitForRowCounts();
    tree.scrollToTop();
    settle();
    const bool saved = save(tree, file);
    tree.SetTreeViewAdapter(nullptr);
    adapter.SetMetadataList(nullptr);
    return saved;
}

// Runs the event loop until done() holds or ten seconds have passed: a sanitizer build on a busy
// machine may take seconds to read a table.
bool waitFor(const std::function<bool()> &done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 10000) {
        QEventLoop wait;
        QTimer::singleShot(20, &wait, &QEventLoop::quit);
        wait.exec();
    }
    return done();
}

// The main window's tab of that view model class; nullptr when it has none.
template <class Tab>
Tab *findTab(taviro::TTaviroMainViewModel &vm)
{
    for (int i = 0; i < vm.ViewModels()->Count(); ++i)
        if (auto *tab = qobject_cast<Tab *>(vm.ViewModels()->Items(i)))
            return tab;
    return nullptr;
}

// Chooses the table of the sample's main database whose tree node starts with Name (a row
// count may follow it); false when the tree has no such node.
bool chooseTable(QWidget &window, const QString &name)
{
    auto *tree = window.findChild<taviro::TTaviroSchemaTree *>();
    if (!tree)
        return false;
    const QAbstractItemModel *model = tree->model();
    const QModelIndex tables = model->index(0, 0, model->index(0, 0));
    for (int i = 0; i < model->rowCount(tables); ++i) {
        const QModelIndex table = model->index(i, 0, tables);
        if (table.data().toString().startsWith(name)) {
            tree->setCurrentIndex(table);
            return true;
        }
    }
    return false;
}

// The data tab on the table chosen in the tree, once its rows are read; nullptr when that fails.
taviro::TTaviroDataViewModel *showTableInDataTab(QWidget &window, taviro::TTaviroMainViewModel &vm, const QString &name)
{
    auto *data = findTab<taviro::TTaviroDataViewModel>(vm);
    if (!data || !chooseTable(window, name))
        return nullptr;
    data->SetSelected(true);
    // The tree hands its choice on a moment later, and the tab reads the rows after that.
    if (!waitFor([data, name] {
            return data->DataSet().TableName().contains(name) && !data->RefreshPending() && data->DataSet().Active();
        }))
        return nullptr;
    settle();
    return data;
}

// The Data tab on the customers table of the sample, chosen in the tree: the navigator, the
// grid with its filter row and the rows.
bool shootDataTab(QWidget &window, taviro::TTaviroMainViewModel &vm, const QString &file)
{
    return showTableInDataTab(window, vm, QStringLiteral("customers")) && save(window, file);
}

// The SQL tab after a long statement was stopped: Stop clicked once it is offered, the program's
// own question answered Yes, and the status line reading "Query aborted after ...". The
// statement runs on the worker, so that the answer's timer runs; the grid keeps the result of
// the run before.
bool shootStoppedSQLTab(QWidget &window, taviro::TTaviroMainViewModel &vm, const QString &file)
{
    auto *sql = findTab<taviro::TTaviroSQLViewModel>(vm);
    auto *view = window.findChild<taviro::TTaviroSQLView *>();
    auto *status = window.findChild<vmx::TVmxStatusBar *>();
    if (!sql || !view || !status)
        return false;
    sql->SetStopDelayMs(300);
    sql->SetSQL(QStringLiteral("-- Counts to a billion, stopped after a moment\n"
                               "CREATE TEMP TABLE counted AS\n"
                               "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000000)\n"
                               "SELECT count(*) AS n FROM c;"));
    sql->ExecuteSQL();
    if (!waitFor([view] { return view->StopButton()->isEnabled(); }))
        return false;
    QTimer answer;
    answer.setInterval(50);
    QObject::connect(&answer, &QTimer::timeout, [&answer] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *yes = modal ? modal->findChild<QAbstractButton *>(QStringLiteral("Yes")) : nullptr) {
            answer.stop();
            yes->click();
        }
    });
    answer.start();
    view->StopButton()->click();
    // The passing "Ready!" of the schema read after the run covers the status panels a while.
    if (!waitFor([sql, status] { return !sql->Executing() && status->currentMessage().isEmpty(); }))
        return false;
    settle();
    std::printf("status: %s\n", qPrintable(status->Panel(0)->text()));
    return save(window, file);
}

// The screen as it shows the modal window that Open brings up, saved once the window has
// painted; the window is cancelled then, so nothing changes.
bool shootModal(const QString &file, const std::function<void()> &open)
{
    bool saved = false;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        poll.stop();
        settle();
        saved = modal->screen()->grabWindow(0).save(file);
        std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(file));
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    });
    poll.start();
    open();
    return saved;
}

// On the data tab as shootDataTab left it: the set-cells prompt over three selected cells of
// the name column, and the column choice of the table.
bool shootGridPrompts(QWidget &window, taviro::TTaviroMainViewModel &vm, const QString &setCellsFile,
                      const QString &columnsFile)
{
    auto *data = findTab<taviro::TTaviroDataViewModel>(vm);
    vmx::TVmxDBGridDX *grid = nullptr;
    for (auto *candidate : window.findChildren<vmx::TVmxDBGridDX *>())
        if (data && candidate->GridDataSet() == &data->DataSet())
            grid = candidate;
    vmx::TField *name = data ? data->DataSet().FindField(QStringLiteral("name")) : nullptr;
    if (!grid || !name)
        return false;
    grid->SetCellSelect(true);
    // The grid rebuilds its columns for the new mode before it takes a selection.
    settle();
    const int column = grid->ColumnOfField(name);
    QAbstractItemModel &model = *grid->View()->model();
    grid->View()->setCurrentIndex(model.index(1, column));
    grid->View()->selectionModel()->select(QItemSelection(model.index(0, column), model.index(2, column)),
                                           QItemSelectionModel::ClearAndSelect);
    grid->View()->setFocus();
    vm.SetCurrentGrid(grid);
    vm.SetCurrentDataSet(&data->DataSet());
    // The prompt offers the value entered last time.
    if (auto settings = vmx::KeyValueSettings())
        settings->SetValues(QStringLiteral("LastSetCellValue"), QStringLiteral("'unknown'"));
    settle();
    bool saved = shootModal(setCellsFile, [&vm] { vm.acSetCellsToValueExecute(nullptr); });
    saved &= shootModal(columnsFile, [&vm] { vm.acSelectColumnsExecute(nullptr); });
    grid->SetCellSelect(false);
    return saved;
}

// The field-mapping dialog over a paste into the customers table of the Data tab: rows another
// program put on the clipboard, their columns paired by name where the names match. The paste
// is cancelled in the dialog.
bool shootPasteMapping(QWidget &window, taviro::TTaviroMainViewModel &vm, const QString &file)
{
    taviro::TSQLiteDBGrid *grid = nullptr;
    for (auto *candidate : window.findChildren<taviro::TSQLiteDBGrid *>())
        if (candidate->isVisible())
            grid = candidate;
    if (!grid)
        return false;
    vm.SetCurrentGrid(grid);
    QApplication::clipboard()->setText(QStringLiteral("Name\tEMAIL\tphone\r\n"
                                                      "Dora\tdora@example.org\t555-0101\r\n"
                                                      "Eli\teli@example.org\t555-0102\r\n"));
    settle();
    bool saved = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *form = qobject_cast<vmx::TfrmFieldMapping *>(QApplication::activeModalWidget());
        if (!form || !form->isVisible())
            return;
        poll.stop();
        settle();
        saved = save(*form, file);
        form->FCancelButton->click();
    });
    poll.start(20);
    try {
        vm.acPasteRecordsExecute(nullptr);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "paste failed: %s\n", e.what());
    }
    poll.stop();
    return saved;
}

// Shows the object editor's page of that caption; false when it has none.
bool showPage(vmx::TObjectEditorHelper &helper, const QString &caption)
{
    for (int i = 0; i < helper.Pages.size(); ++i)
        if (helper.Pages[i].first == caption) {
            static_cast<vmx::TVclHelper &>(helper).SetTabIndex(i);
            return true;
        }
    return false;
}

// The Design tab on the two-column suppliers table, chosen in the tree: the table designer on
// its Columns page; then, after a column is renamed and another added, the change script the
// designer would run, on its own page. The edit is cancelled afterwards.
bool shootDesignTab(QWidget &window, taviro::TTaviroMainViewModel &vm, const QString &file,
                    const QString &scriptFile)
{
    auto *design = findTab<taviro::TTaviroDesignViewModel>(vm);
    if (!design || !chooseTable(window, QStringLiteral("suppliers")))
        return false;
    design->SetSelected(true);
    taviro::TTaviroTableDesignViewModel *designer = design->TableDesignViewModel();
    if (!waitFor([designer] { return designer->Source() && designer->Source()->TableName() == QLatin1String("suppliers"); }))
        return false;
    taviro::TTaviroObjectDesignView *panel = nullptr;
    for (auto *candidate : window.findChildren<taviro::TTaviroObjectDesignView *>())
        if (candidate->Identifier() == QLatin1String("TableDesign"))
            panel = candidate;
    auto *copy = panel ? qobject_cast<vmx::TSQLiteTableInfo *>(panel->Target()) : nullptr;
    if (!copy || copy->Fields().Count() != 2 || !showPage(*panel->EditorHelper(), QStringLiteral("Columns")))
        return false;
    settle();
    bool saved = save(window, file);

    copy->Field(1)->SetFieldName(QStringLiteral("company"));
    auto phone = std::make_unique<vmx::TSQLiteFieldInfo>();
    phone->SetFieldName(QStringLiteral("phone"));
    phone->SetSQLType(QStringLiteral("TEXT"));
    copy->Fields().AddCreated(std::move(phone));
    // The script is written again a moment after the copy changes.
    saved &= waitFor([copy] { return copy->ChangeScript().contains(QLatin1String("phone")); });
    saved &= showPage(*panel->EditorHelper(), QStringLiteral("Change Script"));
    settle();
    saved &= save(window, scriptFile);
    panel->EditorHelper()->Cancel();
    settle();
    return saved;
}

// The tree node whose caption starts with Name, anywhere below Parent; its parents are expanded.
QModelIndex findNode(QTreeView &tree, const QString &name, const QModelIndex &parent = {})
{
    const QAbstractItemModel *model = tree.model();
    for (int i = 0; i < model->rowCount(parent); ++i) {
        const QModelIndex child = model->index(i, 0, parent);
        if (child.data().toString().startsWith(name))
            return child;
        tree.expand(child);
        if (const QModelIndex found = findNode(tree, name, child); found.isValid())
            return found;
    }
    return {};
}

// The Design tab on a view whose stored text has CR LF line ends (as a script written on
// Windows leaves it), chosen in the tree: the view designer shows it unedited, so the tree, the
// tabs and the commands stay usable and the status line does not ask for an apply.
bool shootDesignCRLFView(QWidget &window, taviro::TTaviroMainViewModel &vm, const QString &file)
{
    auto *design = findTab<taviro::TTaviroDesignViewModel>(vm);
    vmx::TDLSQLiteMetadata *db = vm.MetadataList()->CurrentMetadata();
    auto *tree = window.findChild<taviro::TTaviroSchemaTree *>();
    if (!design || !db || !tree)
        return false;
    db->Database()->Execute(QStringLiteral("create view customer_orders as\r\n"
                                           "select c.name, o.placed, o.total\r\n"
                                           "from customers c\r\n"
                                           "  join orders o on o.customer = c.id"));
    db->Refresh();
    if (!waitFor([tree] { return findNode(*tree, QStringLiteral("customer_orders")).isValid(); }))
        return false;
    const QModelIndex view = findNode(*tree, QStringLiteral("customer_orders"));
    tree->scrollTo(view);
    tree->setCurrentIndex(view);
    design->SetSelected(true);
    taviro::TTaviroObjectDesignView *panel = nullptr;
    for (auto *candidate : window.findChildren<taviro::TTaviroObjectDesignView *>())
        if (candidate->Identifier() == QLatin1String("ViewDesign"))
            panel = candidate;
    if (!panel || !waitFor([panel] { return panel->isVisible() && panel->Source(); }))
        return false;
    settle();
    if (vm.DesignModified() || !tree->isEnabled()) {
        std::fprintf(stderr, "design-crlf-view: the window is locked\n");
        return false;
    }
    return save(window, file);
}

// The log after a few statements (one failing), the schema report, and the SQL builder with
// orders joined to customers by their foreign key, two columns ticked, a condition and a sort,
// and the SQL it wrote: each tab made by its View menu command.
bool shootLogSchemaAndBuilderTabs(QWidget &window, taviro::TTaviroMainViewModel &vm,
                                  const std::function<QString(const char *)> &file)
{
    vmx::TDLSQLiteMetadata *db = vm.MetadataList()->CurrentMetadata();
    if (!db)
        return false;
    vm.acViewLogExecute(nullptr);
    auto *log = findTab<taviro::TTaviroLogViewModel>(vm);
    vmx::TDLSQLiteDatabaseExt *connection = db->Database();
    connection->Execute(QStringLiteral("select count(*) from orders"));
    connection->Execute(QStringLiteral("update customers set email = 'ada@example.com' where name = 'Ada'"));
    try {
        connection->Execute(QStringLiteral("select total from order_lines"));
    } catch (const vmx::Exception &) {
        // The failure is what the log shows.
    }
    connection->Execute(QStringLiteral("insert into suppliers(name) values ('Nordic Imports')"));
    bool saved = log && waitFor([log] { return log->DataSet()->RecordCount() >= 4; });
    settle();
    saved &= save(window, file("log-tab"));

    vm.acViewSchemaExecute(nullptr);
    auto *schema = findTab<taviro::TTaviroSchemaViewModel>(vm);
    saved &= schema && waitFor([schema] { return schema->Schema().contains(QLatin1String("customers")); });
    settle();
    saved &= save(window, file("schema-tab"));

    vm.acViewSQLBuilderExecute(nullptr);
    auto *builderTab = findTab<taviro::TTaviroQueryBuilderViewModel>(vm);
    auto *view = window.findChild<taviro::TTaviroQueryBuilderView *>();
    if (!builderTab || !view || !waitFor([view] { return !view->LayoutPending() && !view->QueryBuilder()->Objects().empty(); }))
        return false;
    vmx::TVmxQueryBuilder *builder = view->QueryBuilder();
    for (const char *name : {"customers", "orders"})
        for (const vmx::TQBMetadataObject &object : builder->Objects())
            if (object.Name == QLatin1String(name))
                builder->AddObjectJoined(object);
    builder->SetColumnTicked(0, QStringLiteral("name"), true);
    builder->SetColumnTicked(1, QStringLiteral("total"), true);
    vmx::TQBQuery query = builder->Query();
    if (query.Rows.size() == 2) {
        query.Rows[1].Criteria = QStringLiteral("> 20");
        query.Rows[1].SortType = vmx::TQBSortType::Descending;
        builder->SetQuery(query);
    }
    saved &= waitFor([builderTab] { return builderTab->SQL().contains(QLatin1String("JOIN")); });
    settle();
    saved &= save(window, file("builder-tab"));
    return saved;
}

// The data tab of an artist table keyed as Chinook keys its tables (an INTEGER NOT NULL column
// named by a table-level PRIMARY KEY): a new row is added with the navigator, its name typed and
// its key left empty, and posted: the grid shows the id SQLite gave it.
bool shootNewArtistRow(QWidget &window, taviro::TTaviroMainViewModel &vm, const QString &file)
{
    vmx::TDLSQLiteMetadata *db = vm.MetadataList()->CurrentMetadata();
    auto *view = window.findChild<taviro::TTaviroDataView *>();
    if (!db || !view)
        return false;
    db->Database()->Execute(QStringLiteral("create table Artist(ArtistId INTEGER NOT NULL, Name NVARCHAR(120), "
                                           "CONSTRAINT PK_Artist PRIMARY KEY (ArtistId))"));
    db->Database()->Execute(QStringLiteral("insert into Artist values (1, 'AC/DC'), (2, 'Accept'), (3, 'Aerosmith'), "
                                           "(4, 'Alanis Morissette'), (5, 'Alice In Chains')"));
    db->Refresh();
    settle();
    taviro::TTaviroDataViewModel *data = showTableInDataTab(window, vm, QStringLiteral("Artist"));
    if (!data)
        return false;
    vmx::TDLTable &ds = data->DataSet();
    ds.Last();
    view->Navigator()->ClickButton(vmx::TVmxDBNavigator::nbInsert);
    settle();
    if (ds.State() != vmx::dsInsert)
        return false;
    ds.FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("Led Zeppelin"));
    view->Navigator()->ClickButton(vmx::TVmxDBNavigator::nbPost);
    settle();
    if (ds.State() != vmx::dsBrowse || ds.FieldByName(QStringLiteral("ArtistId"))->AsString() != QLatin1String("6"))
        return false;
    return save(window, file);
}

// The extensions tab as its View menu entry makes it: the tests' extension loaded into the
// sample and a tiny one registered for every connection (both built in the test tree named by
// TAVIRO_SHOT_BUILD), with the loaded one chosen, its functions and collation below.
bool shootExtensionsTab(QWidget &window, taviro::TTaviroMainViewModel &vm, const QString &file)
{
    const QString build = qEnvironmentVariable("TAVIRO_SHOT_BUILD");
    const QString loaded = build + QStringLiteral("/tests/data/taviro_test_extension.so");
    const QString automatic = build + QStringLiteral("/tests/support/extensions/answer.so");
    vmx::TDLSQLiteMetadata *db = vm.MetadataList()->CurrentMetadata();
    if (!db || !QFileInfo(loaded).isFile() || !QFileInfo(automatic).isFile()) {
        std::fprintf(stderr, "extensions tab: build taviro_test_extension and taviro_tiny_extensions first\n");
        return false;
    }
    vmx::TDLSQLiteDatabaseExt *connection = db->Database();
    vmx::SQLite3Driver()->sqlite3drv_auto_load_extension(automatic, QStringLiteral("sqlite3_extension_init"));
    connection->LoadExtension(automatic, QStringLiteral("sqlite3_extension_init"), true);
    connection->LoadExtension(loaded, QStringLiteral("taviro_test_ext_init"));
    vm.acViewExtensionsExecute(nullptr);
    auto *tab = findTab<taviro::TTaviroExtensionsViewModel>(vm);
    auto *view = window.findChild<taviro::TTaviroExtensionsView *>();
    if (!tab || !view || !waitFor([tab] { return tab->ExtensionsDataSet()->RecordCount() == 2; }))
        return false;
    // The refreshes the loads asked for run first: each puts the cursor back on the first row.
    settle();
    QTableView *grid = view->FExtensionsGrid->View();
    grid->setCurrentIndex(grid->model()->index(1, 0));
    grid->setFocus();
    settle();
    return save(window, file);
}

// The program's window as it opens on the sample: menus, toolbars, header, the schema tree
// expanded, the tabs and the status bar, in the look the settings name; then its database tab,
// its data tab on a table, its SQL tab with a highlighted query and its result in the grid, and
// its design tab on a table and on the change script of an edit.
// A left click on the node of the tree, pressed and released as the window system delivers it.
void clickNode(QTreeView &tree, const QModelIndex &node)
{
    tree.scrollTo(node);
    const QPoint at = tree.visualRect(node).center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, tree.viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(tree.viewport(), &event);
    }
    settle();
}

// The Object menu open after two clicks in the tree, orders and then customers: its commands
// name the table clicked last. The menu is a window of its own, so the picture is the screen's.
bool shootObjectMenu(QWidget &window, const QString &file)
{
    auto *tree = window.findChild<taviro::TTaviroSchemaTree *>();
    auto *bar = window.findChild<QMenuBar *>();
    if (!tree || !bar)
        return false;
    const QAbstractItemModel *model = tree->model();
    const QModelIndex tables = model->index(0, 0, model->index(0, 0));
    const auto table = [&](const QString &name) {
        for (int i = 0; i < model->rowCount(tables); ++i)
            if (const QString text = model->index(i, 0, tables).data().toString();
                text == name || text.startsWith(name + QStringLiteral(" (")))
                return model->index(i, 0, tables);
        return QModelIndex();
    };
    const QModelIndex orders = table(QStringLiteral("orders")), customers = table(QStringLiteral("customers"));
    if (!orders.isValid() || !customers.isValid())
        return false;
    tree->setFocus();
    clickNode(*tree, orders);
    clickNode(*tree, customers);
    QMenu *menu = nullptr;
    for (QAction *entry : bar->actions())
        if (entry->menu() && entry->text().remove(u'&') == QLatin1String("Object"))
            menu = entry->menu();
    if (!menu)
        return false;
    menu->popup(bar->mapToGlobal(bar->actionGeometry(menu->menuAction()).bottomLeft()));
    settle();
    const QRect area = window.frameGeometry();
    const bool saved = window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(file);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(file));
    menu->close();
    settle();
    return saved;
}

bool shootMainWindow(const shots::TShotRun &run, bool dark)
{
    const auto file = [&run](const char *name) { return run.folder.filePath(QLatin1String(name) + run.suffix); };
    QTemporaryDir dir;
    const TSample sample = makeSample(dir);
    taviro::TTaviroSettings &settings = taviro::GetSettings();
    settings.SetLookAndFeel(dark ? vmx::DarkPaletteName : vmx::LightPaletteName);
    settings.SetGroupObjectsByType(true);
    settings.SetShowObjectDetails(true);
    settings.SetShowRecordCounts(true);
    settings.SetRememberOpenDatabases(false);
    auto *vm = new taviro::TTaviroMainViewModel;
    vm->SetCommandLine({sample.main});
    vm->StartSilentUpdateCheck = [] {};
    std::unique_ptr<QWidget> window(qobject_cast<QWidget *>(vmx::TViewFactory::CreateView(vm)));
    window->resize(1200, 740);
    window->show();
    settle();
    vmx::TDLSQLiteMetadata *db = vm->MetadataList()->CurrentMetadata();
    if (!db) {
        delete vm;
        return false;
    }
    vm->MetadataList()->Database(db)->Attach(sample.aux, QStringLiteral("archive"), {});
    db->Refresh();
    auto *tree = window->findChild<taviro::TTaviroSchemaTree *>();
    expandSample(*tree);
    waitForRowCounts();
    tree->scrollToTop();
    settle();
    bool saved = save(*window, file("main-window"));
    if (auto *tab = findTab<taviro::TTaviroDbPropertiesViewModel>(*vm))
        tab->SetSelected(true);
    settle();
    saved &= save(*window, file("database-tab"));
    saved &= shootDataTab(*window, *vm, file("data-tab"));
    saved &= shootGridPrompts(*window, *vm, file("set-cells"), file("select-columns"));
    saved &= shootPasteMapping(*window, *vm, file("paste-mapping"));
    vm->acViewSQLTabExecute(nullptr);
    if (auto *sql = findTab<taviro::TTaviroSQLViewModel>(*vm)) {
        sql->SetSQL(QStringLiteral("-- Orders per customer\n"
                                   "SELECT c.name, count(o.id) AS orders, sum(o.total) AS total\n"
                                   "FROM customers c\n"
                                   "  LEFT JOIN orders o ON o.customer = c.id\n"
                                   "WHERE c.name <> 'nobody'\n"
                                   "GROUP BY c.name\n"
                                   "ORDER BY total DESC;"));
        sql->ExecuteSQL();
        sql->WaitForRun();
        settle();
        saved &= save(*window, file("sql-tab"));
        saved &= shootStoppedSQLTab(*window, *vm, file("sql-tab-stopped"));
    } else {
        saved = false;
    }
    saved &= shootDesignTab(*window, *vm, file("design-tab"), file("design-script"));
    saved &= shootLogSchemaAndBuilderTabs(*window, *vm, file);
    saved &= shootExtensionsTab(*window, *vm, file("extensions-tab"));
    saved &= shootObjectMenu(*window, file("object-menu"));
    saved &= shootNewArtistRow(*window, *vm, file("data-tab-new-artist"));
    saved &= shootDesignCRLFView(*window, *vm, file("design-crlf-view"));
    window.reset();
    delete vm;
    return saved;
}

// The Options dialog as the Options command shows it, on its first page and on the page of the
// SQLite libraries, with the system's library chosen.
bool shootOptions(const QDir &folder, const QString &suffix)
{
    taviro::GetSettings().SetSQLiteLibrary(QString::fromLatin1(vmx::DefaultSQLiteLibrary));
    vmx::TObjectEditor *editor = vmx::ObjectEditorClass();
    std::unique_ptr<QObject> container = editor->CreateFormContainer(QStringLiteral("Settings_Editor"));
    vmx::TObjectEditorHelper *helper = nullptr;
    editor->MakeObjectView(&taviro::TTaviroSettings::staticMetaObject, container.get(), helper);
    helper->SetSource(&taviro::GetSettings());
    auto *form = qobject_cast<QWidget *>(container.get());
    bool ok = true;
    const std::pair<const char *, const char *> shots[] = {{"General", "options"}, {"SQLite library", "options-library"}};
    for (const auto &[page, name] : shots) {
        ok &= showPage(*helper, QLatin1String(page));
        ok &= shoot(*form, folder.filePath(QLatin1String(name) + suffix));
    }
    return ok;
}

// The data-transfer wizard over the sample, with an empty database open beside it: its welcome,
// options and objects pages, then a real export of the sample into the empty database, with the
// log of the run and the page that ends the wizard.
bool shootDataTransferWizard(const QDir &folder, const QString &suffix)
{
    using W = taviro::TDataTransferWizardForm;
    const auto file = [&](const char *name) { return folder.filePath(QLatin1String(name) + suffix); };
    QTemporaryDir dir;
    const TSample sample = makeSample(dir);
    const QString target = dir.filePath(QStringLiteral("backup.db"));
    makeDatabase(target, {});
    taviro::TMetadataList list;
    list.OpenDatabase(target, QStringLiteral("backup"), false, {});
    list.OpenDatabase(sample.main, QStringLiteral("shop"), false, {});
    taviro::GetUISettings()->SetDataTransferWizardState({});
    bool ok = true;
    {
        W form;
        form.SetMetadataList(&list);
        form.show();
        form.restart();
        settle();
        ok &= save(form, file("transfer-welcome"));
        const auto moveTo = [&form](int page) {
            while (form.currentId() != page && form.NextEnabled() && form.nextId() >= 0)
                form.next();
            settle();
            return form.currentId() == page;
        };
        ok &= moveTo(W::OptionsPage) && save(form, file("transfer-options"));
        if ((ok &= moveTo(W::ObjectsPage))) {
            form.ObjectsTree->expandAll();
            settle();
            ok &= save(form, file("transfer-objects"));
        }
        // The run starts once its page shows and processes the events of its progress reports.
        ok &= moveTo(W::InProgressPage);
        QElapsedTimer waited;
        waited.start();
        while ((form.InProgress() || !form.NextEnabled()) && waited.elapsed() < 30000)
            settle();
        settle();
        ok &= save(form, file("transfer-progress"));
        form.next();
        settle();
        ok &= form.currentId() == W::FinishPage && save(form, file("transfer-finish"));
        form.hide();
    }
    list.CloseAllDatabases();
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const std::optional<shots::TShotRun> run = shots::startShots("taviro_window_shots");
    if (!run)
        return 2;
    const QDir &folder = run->folder;
    const QString &suffix = run->suffix;

    bool ok = true;
    try {
        taviro::InitializeSubsystems();
        if (!vmx::SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(vmx::DefaultSQLiteLibrary)))
            throw vmx::Exception(QStringLiteral("SQLite library not loaded"));
        QWidget mainForm;
        mainForm.resize(1000, 700);
        vmx::GetUxGuide()->SetMainForm(&mainForm);

        vmx::TViewModel *model = nullptr;
        QObject *view = nullptr;
        vmx::CreateServiceClasses(&taviro::TTaviroHelpAboutViewModel::staticMetaObject, model, view);
        ok &= shoot(*qobject_cast<QWidget *>(view), folder.filePath(QStringLiteral("about") + suffix));
        delete view;
        delete model;

        taviro::MakeSplash({});
        taviro::ShowSplash();
        // The splash no longer paints once shown: the picture is what the screen shows of it.
        if (QWidget *splash = taviro::SplashForm()) {
            settle();
            const QString file = folder.filePath(QStringLiteral("splash") + suffix);
            const bool saved = splash->screen()->grabWindow(0, splash->x(), splash->y(), splash->width(),
                                                            splash->height()).save(file);
            std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(file));
            ok &= saved;
        } else {
            ok = false;
        }
        taviro::CloseSplash(QStringLiteral("taviro_window_shots"));

        taviro::TfrmMemoMessage memo;
        memo.InitControls();
        memo.SetCaption(QStringLiteral("Database"));
        memo.lblTitle->setText(QStringLiteral("Integrity check result: "));
        memo.mmoMessage->setPlainText(
            QStringLiteral("*** in database main ***\nOn tree page 4 cell 2: Rowid 17 out of order\n"
                           "row 9 missing from index orders_customer\nrow 12 missing from index orders_customer\n"
                           "wrong # of entries in index orders_customer"));
        ok &= shoot(memo, folder.filePath(QStringLiteral("memo") + suffix));

        ok &= shootTree(folder.filePath(QStringLiteral("schema-tree") + suffix));
        ok &= shootMainWindow(*run, QApplication::arguments().contains(QStringLiteral("--dark")));
        ok &= shootOptions(folder, suffix);
        ok &= shootDataTransferWizard(folder, suffix);
        vmx::GetUxGuide()->SetMainForm(nullptr);
    } catch (...) {
        vmx::HandleCurrentException();
        ok = false;
    }
    taviro::FinalizeSubsystems();
    return ok ? 0 : 1;
}
