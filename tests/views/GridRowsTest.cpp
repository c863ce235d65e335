// Rows the user deletes or adds in the Data tab's grid, clicked and typed as a user does: the
// rows deleted are exactly the rows selected (and what the database's own triggers and
// cascades take with them), whatever the grid reads again in between.
#include "MainViewModelTestSupport.h"
#include "CoreTestSupport.h"
#include "FakeClipboard.h"
#include "FakeDialogs.h"
#include "GridClick.h"
#include "GridOnTable.h"
#include "PingingUser.h"
#include "ScopedService.h"
#include "SQLiteRows.h"
#include "Taviro.DBGrid.h"
#include "Taviro.DataView.h"
#include "Taviro.DataViewModel.h"
#include "Taviro.GridCommands.h"
#include "Taviro.MainView.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.SQLView.h"
#include "Taviro.SQLViewModel.h"
#include "Taviro.SchemaTree.h"
#include "Taviro.MetadataList.h"
#include "Taviro.RecordEditor.h"
#include "TestSupport.h"
#include "UntypedFilterCases.h"
#include "ValueEditorTestSupport.h"
#include "WindowCommands.h"

#include "Vmx.AlignLayout.h"
#include "Vmx.Button.h"
#include "Vmx.Binding.Actions.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.DBNavigator.h"
#include "Vmx.PageControl.h"
#include "Vmx.TreeViewAdapter.h"
#include "Vmx.DataSearch.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Data.BufferedData.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.Query.h"
#include "Vmx.SQLite3.Table.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <QTableView>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

using namespace taviro;
using testing_support::processPendingEvents;
using testing_support::waitUntil;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Whether the grid's work is still under way with SQLite stepping apart from the window: the
// thread reading apart holds the connection inside its step. Waits until that is so or the
// work has ended.
bool readingApart(const vmx::TVmxDBGridDX &grid, vmx::TDLSQLiteDatabase &db)
{
    vmx::TSQLite3Driver &driver = *db.SQLite3Driver();
    sqlite3_mutex *mutex = driver.sqlite3_db_mutex(db.Handle());
    return waitUntil([&] {
               if (!grid.Busy())
                   return true;
               if (driver.sqlite3_mutex_try(mutex) != SQLITE_OK)
                   return true;
               driver.sqlite3_mutex_leave(mutex);
               return false;
           })
           && grid.Busy();
}

// Whether the dataset's store holds the row: asking the view for it would read it.
bool rowHeld(vmx::TDataSet &ds, int row)
{
    auto *store = dynamic_cast<vmx::TDLBufferedData *>(dynamic_cast<vmx::TDLDataSet &>(ds).RecordStore());
    return store && store->Holds(row);
}

// A table (or view) of a database in the program's open-database list, shown in the Data tab's
// view, whose grid is the main view model's current grid: what Delete Selected Rows acts on.
struct DataTabOnTable
{
    // beforeOpen sets the table dataset up (a limit) once it knows its table.
    void open(const QStringList &statements, const QString &tableName, const std::function<void()> &beforeOpen = {})
    {
        OpenTableInList(vm, dir.file(s("rows.db")), statements, table, tableName, [&] {
            db = vm.MetadataList()->CurrentMetadata()->Database();
            if (beforeOpen)
                beforeOpen();
        });
        sheet.resize(800, 500);
        view->SetDataSet(&table);
        vmx::SetAlign(view, vmx::TAlign::alClient);
        sheet.show();
        processPendingEvents();
        vm.SetCurrentDataSet(&table);
        vm.SetCurrentGrid(grid());
    }
    // The table closed, after the view and the main view model let go of it.
    void close()
    {
        vm.SetCurrentGrid(nullptr);
        vm.SetCurrentDataSet(nullptr);
        view->SetDataSet(nullptr);
        table.Close();
    }
    taviro::TSQLiteDBGrid *grid() { return view->Grid(); }
    void click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { clickGridRow(*grid(), row, modifiers); }
    // A click on the caption of the field's column.
    void clickHeader(const char *field)
    {
        clickGridHeader(*grid(), grid()->ColumnOfField(table.FieldByName(s(field))));
        processPendingEvents();
    }
    // Text typed into the field's cell of the filter row, then Enter.
    void typeFilter(const char *field, const char *text)
    {
        typeIntoFilterRow(*grid(), grid()->ColumnOfField(table.FieldByName(s(field))), s(text));
        ASSERT_TRUE(waitUntil([&] { return table.Active() && table.Filtered(); }));
        processPendingEvents();
    }
    void selectAllByKey()
    {
        grid()->View()->setFocus();
        QTest::keyClick(grid()->View(), Qt::Key_A, Qt::ControlModifier);
    }
    // The ids left in t, in order.
    QString idsLeft() { return db->GetStringValue(s("select group_concat(id, ',') from (select id from t order by id)")); }

    testing_support::TempDir dir;
    taviro::TTaviroMainViewModel vm;
    vmx::TDLSQLiteDatabaseExt *db = nullptr;
    vmx::TDLTable table;
    // The tab sheet the view fills, as in the window.
    QWidget sheet;
    taviro::TTaviroDataView *view = new taviro::TTaviroDataView(&sheet);
};

// The SQL tab over a database made of Statements, as the registered factory makes it in a tab
// sheet; the statement run there, its result in the tab's grid.
struct SQLTabOn
{
    explicit SQLTabOn(const QString &statements) : base(statements)
    {
        vm.SetMetadata(base.meta.get());
        const vmx::TViewFactory *factory = vmx::TViewFactory::GetViewFactoryClass(&TTaviroSQLViewModel::staticMetaObject);
        EXPECT_NE(factory, nullptr);
        if (factory)
            factory->BindViewModelToView(&vm, nullptr, &sheet);
        view = sheet.findChild<TTaviroSQLView *>();
        EXPECT_NE(view, nullptr);
        sheet.resize(900, 600);
        sheet.show();
    }
    ~SQLTabOn()
    {
        for (QObject *object : {static_cast<QObject *>(view), static_cast<QObject *>(&vm)}) {
            vmx::PropertyBinding()->RemoveBindingsForObject(object);
            vmx::ActionBinding()->RemoveBindingsForObject(object);
        }
    }
    void run(const char *select)
    {
        vm.RunScript(s(select));
        vm.WaitForRun();
        processPendingEvents();
    }

    OpenDatabase base;
    TTaviroSQLViewModel vm;
    QWidget sheet;
    TTaviroSQLView *view = nullptr;
};

// The filter row under a column with no declared type shows the rows SQLite's own condition
// finds: a number typed after an operator is a number there, as SQLite reads x > 0, and not a
// text, which SQLite orders after every number. So does an ANY column of a STRICT table.
void filterColumnWithNoType(bool strict)
{
    DataTabOnTable t;
    t.open(testsupport::UntypedColumnTable(QRandomGenerator::global()->generate(), strict), s("u"));
    const int column = t.grid()->ColumnOfField(t.table.FieldByName(s("x")));
    for (const QString &typed : testsupport::UntypedFilterTexts()) {
        const QString condition = testsupport::UntypedFilterAsSQLite(*t.db->SQLite3Driver(), s("x"), typed);
        SCOPED_TRACE((typed + s(" as ") + condition).toStdString());
        typeIntoFilterRow(*t.grid(), column, typed);
        ASSERT_TRUE(waitUntil([&] { return t.table.Active() && t.table.Filtered(); }));
        processPendingEvents();
        QStringList shown;
        for (t.table.First(); !t.table.Eof(); t.table.Next())
            shown << t.table.FieldByName(s("id"))->AsString();
        EXPECT_EQ(shown.join(u','),
                  t.db->GetStringValue(s("select group_concat(id, ',') from (select id from u where %1 order by id)").arg(condition)));
    }
}

TEST(GridRows, TheFilterRowComparesAColumnWithNoTypeAsSQLiteDoes)
{
    for (const bool strict : {false, true}) {
        SCOPED_TRACE(strict ? "x ANY of a STRICT table" : "x with no type");
        filterColumnWithNoType(strict);
    }
}

// The Record Editor opened on the current record, "edited" typed into the editor of v, OK.
void editInRecordEditor(DataTabOnTable &f)
{
    valueeditortest::DriveModal<taviro::TfrmRecordEditor>(
        [](taviro::TfrmRecordEditor &form) {
            QWidget *editor = form.EditorOf(s("v"));
            if (auto *memo = qobject_cast<QPlainTextEdit *>(editor))
                memo->selectAll();
            else if (auto *line = qobject_cast<QLineEdit *>(editor))
                line->selectAll();
            QTest::keyClicks(editor, s("edited"));
            form.FOKButton->click();
        },
        [&] { vmx::GuardedCall([&] { taviro::TfrmRecordEditor::EditRecord(&f.table); }); });
}

// Set Cells To Value on the grid's selection, the value given as 'edited'.
void setCellsToEdited(DataTabOnTable &f)
{
    f.vm.GridCommands().AskCellValue = [](QString &text) {
        text = s("'edited'");
        return true;
    };
    vmx::GuardedCall([&] { f.vm.acSetCellsToValueExecute(nullptr); });
}

// "edited" typed into the editor F2 opens on the grid's current cell (clicked before), Return,
// and the row posted where it stays in edit.
void typeEditedIntoCurrentCell(DataTabOnTable &f, const QModelIndex &cell)
{
    QTableView *view = f.grid()->View();
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : view, Qt::Key_F2);
    processPendingEvents();
    auto *editor = qobject_cast<QLineEdit *>(view->indexWidget(cell));
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, s("edited"));
    QTest::keyClick(editor, Qt::Key_Return);
    processPendingEvents();
    if (f.table.State() == vmx::dsEdit)
        f.table.Post();
}

// t(id, m) with ids 1 to 10, where row 3 belongs to row 9: deleting 9 deletes 3, through a
// trigger or a cascade.
QStringList rowThreeGoesWithNine(bool cascade)
{
    QStringList statements = {
        cascade ? s("create table t(id integer primary key, m integer references t(id) on delete cascade)")
                : s("create table t(id integer primary key, m integer)"),
        s("with recursive c(x) as (select 1 union all select x + 1 from c where x < 10) insert into t select x, null from c"),
        s("update t set m = 9 where id = 3")};
    if (!cascade)
        statements << s("create trigger kids after delete on t begin delete from t where m = old.id; end");
    return statements;
}

// t(id, name) with the names "one" to "ten", kept numbered 1 to n by a trigger: deleting a row
// moves every row after it one key down.
QStringList numberedWithoutGaps(const char *options)
{
    return {s("create table t(id integer primary key, name text)%1").arg(s(options)),
            s("insert into t values (1, 'one'), (2, 'two'), (3, 'three'), (4, 'four'), (5, 'five'), (6, 'six'), "
              "(7, 'seven'), (8, 'eight'), (9, 'nine'), (10, 'ten')"),
            s("create trigger dense after delete on t begin update t set id = id - 1 where id > old.id; end")};
}

} // namespace

// The rows deleted are the rows selected, found by their keys, and what their triggers and
// cascades take: a limited grid reads rows it never showed, a sorted or filtered one shows
// them in another order, but neither makes another row go. A selected row a trigger or cascade
// of an earlier one changed or gave another key before its turn is not guessed at: nothing is
// deleted, and the message names the row. One deleted on the way is passed over, as SQLite's
// own DELETE of the selected rows passes over it, where SQLite can tell it from a row moved.
// Each through the command and through the Delete key.
TEST(GridRows, DeleteSelectedRowsTakesTheSelectedRowsAndWhatTheirTriggersTake)
{
    struct Case
    {
        const char *name;
        QStringList schema;
        const char *table;
        std::function<void(DataTabOnTable &)> setUp; // before the table opens
        std::function<void(DataTabOnTable &)> select;
        const char *left;
        const char *namesLeft = nullptr; // in key order
        const char *named = nullptr; // the row the refusal names; nothing deleted
    };
    const auto fiveAndNine = [](DataTabOnTable &f) {
        f.click(4);
        f.click(8, Qt::ControlModifier);
    };
    const auto foreignKeys = [](DataTabOnTable &f) { f.db->Execute(s("pragma foreign_keys = on")); };
    const Case cases[] = {
        {"a trigger takes a row above", rowThreeGoesWithNine(false), "t", {}, fiveAndNine, "1,2,4,6,7,8,10"},
        {"a cascade takes a row above", rowThreeGoesWithNine(true), "t", foreignKeys, fiveAndNine, "1,2,4,6,7,8,10"},
        {"sorted by a click on a header",
         {s("create table t(id integer primary key, name text, parent integer references t(id) on delete cascade)"),
          s("insert into t values (1, 'Zoo', null), (2, 'Ant', 1), (3, 'Bee', null), (4, 'Cat', null), (5, 'Dog', null)")},
         "t", foreignKeys,
         [](DataTabOnTable &f) {
             f.clickHeader("name");
             ASSERT_EQ(f.table.FieldByName(s("name"))->AsString(), s("Ant"));
             f.click(1); // Bee
             f.click(4, Qt::ControlModifier); // Zoo
         },
         "4,5"},
        {"Select All on a table limited to five rows",
         {s("create table t(id integer primary key, m integer references t(id) on delete cascade)"),
          s("with recursive c(x) as (select 1 union all select x + 1 from c where x < 10) insert into t select x, null from c"),
          s("update t set m = 1 where id = 2")},
         "t",
         [](DataTabOnTable &f) {
             f.db->Execute(s("pragma foreign_keys = on"));
             f.table.SetLimit(5);
         },
         [](DataTabOnTable &f) { f.selectAllByKey(); }, "6,7,8,9,10"},
        {"filtered in the filter row", rowThreeGoesWithNine(true), "t", foreignKeys,
         [](DataTabOnTable &f) {
             f.typeFilter("id", "> 1");
             ASSERT_EQ(f.table.RecordCount(), 9);
             f.click(3); // 5
             f.click(7, Qt::ControlModifier); // 9
         },
         "1,2,4,6,7,8,10"},
        {"a view deleting through its trigger",
         rowThreeGoesWithNine(false)
             + QStringList{s("create view v as select id, m from t"),
                           s("create trigger v_delete instead of delete on v begin delete from t where id = old.id; end")},
         "v", {}, fiveAndNine, "1,2,4,6,7,8,10"},
        {"a trigger renumbers the rows after", numberedWithoutGaps(""), "t", {}, fiveAndNine, "1,2,3,4,5,6,7,8,9,10",
         "one,two,three,four,five,six,seven,eight,nine,ten", "id = 9"},
        {"a trigger renumbers the rows after, without rowid", numberedWithoutGaps(" without rowid"), "t", {},
         fiveAndNine, "1,2,3,4,5,6,7,8,9,10", "one,two,three,four,five,six,seven,eight,nine,ten", "id = 9"},
        {"a trigger renumbers the rows after, sorted", numberedWithoutGaps(""), "t", {},
         [](DataTabOnTable &f) {
             f.clickHeader("name");
             f.click(1); // five
             f.click(3, Qt::ControlModifier); // nine
         },
         "1,2,3,4,5,6,7,8,9,10", "one,two,three,four,five,six,seven,eight,nine,ten", "id = 9"},
        {"a trigger renumbers the rows after, filtered", numberedWithoutGaps(" without rowid"), "t", {},
         [](DataTabOnTable &f) {
             f.typeFilter("id", "> 1");
             f.click(3); // five
             f.click(7, Qt::ControlModifier); // nine
         },
         "1,2,3,4,5,6,7,8,9,10", "one,two,three,four,five,six,seven,eight,nine,ten", "id = 9"},
        {"a trigger renumbers the rows after and counts the moves",
         numberedWithoutGaps("") + QStringList{s("alter table t add column moved integer default 0"),
                                               s("drop trigger dense"),
                                               s("create trigger dense after delete on t begin update t set id = id - 1, "
                                                 "moved = moved + 1 where id > old.id; end")},
         "t", {}, fiveAndNine, "1,2,3,4,5,6,7,8,9,10", "one,two,three,four,five,six,seven,eight,nine,ten", "id = 9"},
        {"a trigger renumbers the rows after, names repeated",
         {s("create table t(id integer primary key, name text)"),
          s("insert into t values (1, 'a'), (2, 'b'), (3, 'a'), (4, 'b'), (5, 'a'), (6, 'b')"),
          s("create trigger dense after delete on t begin update t set id = id - 1 where id > old.id; end")},
         "t", {},
         [](DataTabOnTable &f) {
             f.click(1);
             f.click(4, Qt::ControlModifier);
         },
         "1,2,3,4,5,6", "a,b,a,b,a,b", "id = 5"},
        // SQLite's statement passes over a selected row a trigger deleted before its turn.
        {"a trigger deletes the next row, names repeated",
         {s("create table t(id integer primary key, name text)"),
          s("insert into t values (1, 'a'), (2, 'b'), (3, 'b'), (4, 'c')"),
          s("create trigger next after delete on t begin delete from t where id = old.id + 1; end")},
         "t", {},
         [](DataTabOnTable &f) {
             f.click(0);
             f.click(1, Qt::ControlModifier);
         },
         "3,4", "b,c"},
        {"a trigger deletes the next row, without rowid",
         {s("create table t(id integer primary key, name text) without rowid"),
          s("insert into t values (1, 'a'), (2, null), (3, null), (4, 'c')"),
          s("create trigger next after delete on t begin delete from t where id = old.id + 1; end")},
         "t", {},
         [](DataTabOnTable &f) {
             f.click(0);
             f.click(1, Qt::ControlModifier);
         },
         "1,2,3,4", nullptr, "id = 2"},
        {"a trigger changes the next row",
         {s("create table t(id integer primary key, name text, n integer)"),
          s("insert into t values (1, 'a', 0), (2, 'b', 0), (3, 'b', 0), (4, 'c', 0)"),
          s("create trigger next after delete on t begin update t set n = n + 1 where id = old.id + 1; end")},
         "t", {},
         [](DataTabOnTable &f) {
             f.click(0);
             f.click(1, Qt::ControlModifier);
         },
         "1,2,3,4", "a,b,b,c", "id = 2"},
        {"a parent and its child, the child's reference set to NULL",
         {s("create table t(id integer primary key, name text, parent integer references t(id) on delete set null)"),
          s("insert into t values (1, 'p', null), (2, 'c', 1), (3, 'other', 2)")},
         "t", foreignKeys,
         [](DataTabOnTable &f) {
             f.click(0);
             f.click(1, Qt::ControlModifier);
         },
         "1,2,3", "p,c,other", "id = 2"},
    };
    for (const bool byKey : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (byKey ? ", the Delete key" : ", the command"));
            DataTabOnTable f;
            auto messages = std::make_shared<RecordedMessages>();
            ScopedService<vmx::IMessageDialog> scoped(messages);
            QString error;
            const vmx::ExceptionHandler previous =
                vmx::SetExceptionHandler([&](const vmx::ExceptionReport &report) { error += report.message; });
            const auto restore = qScopeGuard([&] { vmx::SetExceptionHandler(previous); });
            f.open(c.schema, s(c.table), [&] {
                if (c.setUp)
                    c.setUp(f);
            });
            std::optional<WindowCommands> window;
            if (byKey) {
                window.emplace(f.vm, &f.sheet);
                ASSERT_TRUE(window->active);
            }
            c.select(f);
            messages->answers = {vmx::mrYes};
            if (byKey) {
                window->press(f.grid()->View(), Qt::Key_Delete);
            } else {
                try {
                    f.vm.acDeleteSelectedRowsExecute(nullptr);
                } catch (const std::exception &e) {
                    error += QString::fromUtf8(e.what());
                }
            }
            processPendingEvents();
            ASSERT_GE(messages->shown.size(), 1u);
            EXPECT_TRUE(messages->shown.front().second.startsWith(s("Delete"))) << messages->shown.front().second.toStdString();
            EXPECT_EQ(f.idsLeft(), s(c.left));
            if (c.namesLeft) {
                EXPECT_EQ(f.db->GetStringValue(s("select group_concat(name, ',') from (select name from t order by id)")),
                          s(c.namesLeft));
            }
            if (c.named) {
                EXPECT_TRUE(error.contains(s(c.named))) << error.toStdString();
            } else {
                EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            }
            EXPECT_FALSE(f.db->InTransaction());
            EXPECT_TRUE(f.table.Active());
            f.close();
        }
    }
}

// Set Cells To Value reads the rows again in the order a click on a header gave them: the grid
// shows the rows as SQLite orders them, also where the value moves the row it was set in.
// A header click on a large table, or on a view of it, sorts apart from the window: while
// SQLite sorts, the grid shows its rows as they were, dimmed, and refuses the click on a row,
// Delete and the typing given meanwhile, saying so; the window answers all the while. Once the
// rows arrive, nothing was deleted or edited, and they stand in SQLite's order. A second click
// given before the first sort ended takes over from it.
TEST(GridRows, InputGivenDuringASortActsOnNoRowTheSortMoves)
{
    for (const char *object : {"t", "v"}) {
        SCOPED_TRACE(object);
        DataTabOnTable f;
        f.open({s("create table t(id integer primary key, name text)"),
                s("with recursive c(x) as (select 1 union all select x + 1 from c where x < 300000) "
                  "insert into t select x, printf('n%07d', x * 7919 % 300007) from c"),
                s("create view v as select id, name from t")},
               s(object));
        WindowCommands window(f.vm, &f.sheet);
        ASSERT_TRUE(window.active);
        auto messages = std::make_shared<RecordedMessages>();
        ScopedService<vmx::IMessageDialog> scoped(messages);
        messages->answers = {vmx::mrYes, vmx::mrYes};
        taviro::TSQLiteDBGrid &grid = *f.grid();
        QTableView &view = *grid.View();
        const int column = grid.ColumnOfField(f.table.FieldByName(s("name")));
        const QString file = s("select count(*) || ':' || total(id * unicode(substr(name, 8))) from t");
        const QString before = f.db->GetStringValue(file);
        view.setFocus();
        processPendingEvents();
        const auto shownNames = [&] {
            QStringList names;
            for (int row = 0; row < 5; ++row)
                names << view.model()->index(row, column).data().toString();
            return names.join(u',');
        };
        const QString namesBefore = shownNames();
        const auto refusal = [&] {
            auto *note = grid.findChild<QLabel *>(s("BusyRefused"));
            return note && note->isVisible() ? note->text() : QString();
        };

        testsupport::TPingingUser user([] { return testsupport::TPingingUser::servedWorkStop(); });
        user.pressStop = false;
        QString refusalAfterInput;
        bool busyDuringInput = false;
        user.during([&] {
            clickGridHeader(grid, column, false);
            // The third row, as the user sees it now: the click lands on what is at that place.
            const QPoint at = view.visualRect(view.model()->index(2, column)).center();
            QWidget *under = view.viewport()->childAt(at);
            QWidget *target = under ? under : view.viewport();
            const QPoint local = target->mapFrom(view.viewport(), at);
            QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, local);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
            QTest::keyClicks(QApplication::focusWidget(), s("EDITED"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            busyDuringInput = grid.Busy();
            refusalAfterInput = refusal();
            // A second click on the caption: the other way round.
            clickGridHeader(grid, column, false);
            ASSERT_TRUE(waitUntil([&] { return !grid.Busy(); }, std::chrono::seconds(60)));
        });
        processPendingEvents();
        EXPECT_TRUE(busyDuringInput);
        EXPECT_EQ(shownNames().isEmpty(), false);
        EXPECT_TRUE(refusalAfterInput.contains(s("input not taken"))) << refusalAfterInput.toStdString();
        EXPECT_TRUE(messages->shown.empty()) << messages->last().toStdString();
        EXPECT_EQ(f.db->GetStringValue(file), before);
        EXPECT_FALSE(grid.CellEditorOpen());
        EXPECT_EQ(f.table.State(), vmx::dsBrowse);
        EXPECT_EQ(shownNames(),
                  f.db->GetStringValue(s("select group_concat(name, ',') from (select name from t order by name desc limit 5)")));
        EXPECT_NE(shownNames(), namesBefore);
        EXPECT_EQ(grid.View()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
        EXPECT_LT(user.worstMs, 100.0) << "at " << user.worstAtMs << " ms of " << user.actionMs;
        f.close();
    }
}

// A caption's sort read apart from the window gives way to work of the window's thread on the
// connection (a statement, a Refresh that reads the rows anew) and is read again once that work
// is over, however often it comes: the sort the user asked for is done, in SQLite's order,
// unless the user stops it. A click given after Stop, before the stopped read came back, sorts
// by that click. Tried on a table and a view, with a filter SQLite runs and one of the dataset's
// own (its rows counted again by the window's thread), in WAL and with a rollback journal.
TEST(GridRows, ASortGivesWayToTheWindowsWorkAndIsDoneAfterIt)
{
    struct Case
    {
        const char *name, *journal, *object, *filterField, *filter, *where;
        bool ownFilter;
    };
    const Case cases[] = {
        {"table, wal", "wal", "t", nullptr, nullptr, "", false},
        {"table, rollback journal, filtered by SQLite", "delete", "t", "name", "> n01", " where name > 'n01'", false},
        {"table, wal, the dataset's own filter", "wal", "t", "d", "> 2020-01-01", " where d > '2020-01-01'", true},
        {"view, rollback journal, the dataset's own filter", "delete", "v", "d", "> 2020-01-01", " where d > '2020-01-01'",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DataTabOnTable f;
        f.open({s("pragma journal_mode = %1").arg(s(c.journal)), s("create table t(id integer primary key, name text, d date)"),
                s("with recursive c(x) as (select 1 union all select x + 1 from c where x < 200000) "
                  "insert into t select x, printf('n%07d', x * 7919 % 200003), "
                  "case when x % 3 = 0 then '2019-01-01' else '2021-01-01' end from c"),
                s("create view v as select id, name, d from t")},
               s(c.object));
        taviro::TSQLiteDBGrid &grid = *f.grid();
        grid.StopDelayMs = 0;
        if (c.filter) {
            grid.SetShowFilter(true);
            processPendingEvents();
            f.typeFilter(c.filterField, c.filter);
            ASSERT_EQ(f.table.ServerFilter(), !c.ownFilter);
        }
        QTableView &view = *grid.View();
        const int column = grid.ColumnOfField(f.table.FieldByName(s("name")));
        const auto shownNames = [&] {
            QStringList names;
            for (int row = 0; row < 5; ++row)
                names << view.model()->index(row, column).data().toString();
            return names.join(u',');
        };
        const auto inSQLite = [&](const char *order) {
            return f.db->GetStringValue(
                s("select group_concat(name, ',') from (select name from t%1 order by %2 limit 5)").arg(s(c.where), s(order)));
        };
        ASSERT_EQ(shownNames(), inSQLite("id"));

        // Stop, then another click on the caption before the stopped read came back.
        clickGridHeader(grid, column, false);
        auto *stop = grid.findChild<QPushButton *>(s("BusyStop"));
        ASSERT_NE(stop, nullptr);
        ASSERT_TRUE(stop->isVisible());
        QTest::mouseClick(stop, Qt::LeftButton);
        clickGridHeader(grid, column);
        processPendingEvents();
        EXPECT_EQ(shownNames(), inSQLite("name desc"));
        EXPECT_EQ(view.horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

        // The window's thread takes the connection again and again while SQLite sorts the rows
        // apart from it (its thread holds the connection inside the step).
        const auto sorting = [&] { return readingApart(grid, *f.db); };
        clickGridHeader(grid, column, false);
        int turnsDuringTheSort = 0;
        for (int turn = 0; turn < 8 && sorting(); ++turn) {
            ++turnsDuringTheSort;
            if (turn == 1)
                f.view->RefreshButton()->click();
            else
                f.db->GetStringValue(s("select count(*) from t"));
            processPendingEvents();
        }
        EXPECT_GE(turnsDuringTheSort, 4) << "the sort ended before the window's work came: the test shows nothing";
        ASSERT_TRUE(waitForGridWork(grid));
        processPendingEvents();
        EXPECT_EQ(shownNames(), inSQLite("name"));
        EXPECT_EQ(view.horizontalHeader()->sortIndicatorSection(), column);
        EXPECT_EQ(view.horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
        f.close();
    }
}

// The rows a grid's dataset holds, each as SQLite quotes its id and name, against SQLite's own
// rows of t under the condition Where, in the order of id.
void expectRowsOfSQLite(vmx::TDataSet &ds, vmx::TDLSQLiteDatabase &db, const QString &where)
{
    QStringList shown;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        ASSERT_EQ(ds.FieldByName(s("id"))->DataType(), vmx::ftLargeint);
        shown << ds.FieldByName(s("id"))->AsString() + u':' + u'\'' + ds.FieldByName(s("name"))->AsString() + u'\'';
    }
    EXPECT_EQ(shown.join(u','),
              db.GetStringValue(s("select group_concat(quote(id) || ':' || quote(name), ',') from "
                                  "(select id, name from t where %1 order by id)")
                                    .arg(where)));
}

// The note that input aimed at the grid's rows was refused, as the grid shows it; empty for none.
QString refusalShown(vmx::TVmxDBGridDX &grid)
{
    auto *note = grid.findChild<QLabel *>(s("BusyRefused"));
    return note && note->isVisible() ? note->text() : QString();
}

// A filter typed into the Data tab's filter row over a large table, passing only rows near its
// end: SQLite scans for them apart from the window, which answers all the while, the grid dimmed
// under "Filtering…". A click on a row meanwhile changes nothing, and says so; Stop leaves the
// rows unfiltered; a second filter typed before the first was found takes over from it. The rows
// then shown are those SQLite's own WHERE gives.
TEST(GridRows, AFilterTypedIntoTheFilterRowIsFoundApartFromTheWindow)
{
    DataTabOnTable f;
    f.open({s("create table t(id integer primary key, name text)"),
            s("with recursive c(x) as (select 1 union all select x + 1 from c where x < 1200000) "
              "insert into t select x, printf('n%07d', x) from c")},
           s("t"));
    taviro::TSQLiteDBGrid &grid = *f.grid();
    grid.SetShowFilter(true);
    processPendingEvents();
    QTableView &view = *grid.View();
    const int column = grid.ColumnOfField(f.table.FieldByName(s("name")));
    const auto filterRowText = [&] {
        for (QLineEdit *e : view.horizontalHeader()->findChildren<QLineEdit *>())
            if (e->isVisible() && e->geometry().left() == view.horizontalHeader()->sectionViewportPosition(column))
                return e->text();
        return s("(none)");
    };

    {
        SCOPED_TRACE("stopped");
        grid.StopDelayMs = 0;
        testsupport::TPingingUser user(grid);
        QString caption;
        user.during([&] {
            typeIntoFilterRow(grid, column, s(">= n1199990"), false);
            auto *cover = grid.findChild<QWidget *>(s("BusyCover"));
            auto *label = cover ? cover->findChild<QLabel *>(s("BusyCaption")) : nullptr;
            caption = label && grid.Busy() ? label->text() : QString();
            ASSERT_TRUE(waitForGridWork(grid));
        });
        processPendingEvents();
        EXPECT_EQ(caption, s("Filtering\u2026"));
        EXPECT_TRUE(user.stopPressed);
        EXPECT_LT(user.worstMs, 100.0) << "at " << user.worstAtMs << " ms of " << user.actionMs;
        EXPECT_FALSE(f.table.Filtered());
        EXPECT_EQ(filterRowText(), QString());
        EXPECT_EQ(view.model()->index(0, column).data().toString(), s("n0000001"));
        EXPECT_EQ(f.table.RecNo(), 1);
    }
    {
        SCOPED_TRACE("typed during a caption's sort");
        grid.StopDelayMs = 60000;
        testsupport::TPingingUser user(grid);
        user.pressStop = false;
        // The work the grid's cover names, in turn, as the user sees it while waiting.
        QStringList named;
        user.during([&] {
            clickGridHeader(grid, column, false);
            typeIntoFilterRow(grid, column, s(">= n1199000"), false);
            ASSERT_TRUE(waitUntil(
                [&] {
                    auto *cover = grid.findChild<QWidget *>(s("BusyCover"));
                    auto *label = cover ? cover->findChild<QLabel *>(s("BusyCaption")) : nullptr;
                    if (label && named.value(named.size() - 1) != label->text())
                        named << label->text();
                    return !grid.Busy();
                },
                std::chrono::seconds(60)));
        });
        processPendingEvents();
        // The count of the rows the filter passes may follow.
        EXPECT_EQ(named.mid(0, 2), QStringList({s("Sorting\u2026"), s("Filtering\u2026")}));
        EXPECT_EQ(named.mid(2), named.size() > 2 ? QStringList(s("Counting rows\u2026")) : QStringList());
        EXPECT_LT(user.worstMs, 100.0) << "at " << user.worstAtMs << " ms of " << user.actionMs;
        EXPECT_EQ(view.horizontalHeader()->sortIndicatorSection(), column);
        QStringList shown;
        for (int row = 0; row < 5; ++row)
            shown << view.model()->index(row, column).data().toString();
        EXPECT_EQ(shown.join(u','), f.db->GetStringValue(s("select group_concat(name, ',') from "
                                                           "(select name from t where name >= 'n1199000' order by name limit 5)")));
    }
    {
        SCOPED_TRACE("a click meanwhile, and a second filter");
        grid.StopDelayMs = 60000;
        clickGridRow(grid, 2, Qt::NoModifier);
        processPendingEvents();
        ASSERT_EQ(f.table.RecNo(), 3);
        testsupport::TPingingUser user(grid);
        user.pressStop = false;
        bool busy = false;
        QString refusal;
        int recNoAfterClick = -1;
        user.during([&] {
            typeIntoFilterRow(grid, column, s(">= n1190000"), false);
            busy = grid.Busy();
            const QModelIndex fifth = view.model()->index(4, column);
            QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, view.visualRect(fifth).center());
            refusal = refusalShown(grid);
            recNoAfterClick = f.table.RecNo();
            typeIntoFilterRow(grid, column, s(">= n1199990"), false);
            ASSERT_TRUE(waitForGridWork(grid));
        });
        processPendingEvents();
        EXPECT_TRUE(busy);
        EXPECT_TRUE(refusal.contains(s("input not taken"))) << refusal.toStdString();
        EXPECT_EQ(recNoAfterClick, 3);
        EXPECT_LT(user.worstMs, 100.0) << "at " << user.worstAtMs << " ms of " << user.actionMs;
        EXPECT_TRUE(f.table.Filtered());
        EXPECT_EQ(filterRowText(), s(">= n1199990"));
        EXPECT_EQ(f.table.State(), vmx::dsBrowse);
        expectRowsOfSQLite(f.table, *f.db, s("name >= 'n1199990'"));
    }
    f.close();
}

// A filter's read apart gives way to work of the window's thread on the connection (a statement,
// a Refresh that reads the rows anew) and is read again once that work is over, however often it
// comes: the filter typed is set, and the rows are SQLite's own under it. Another table shown in
// the grid before a filter was found is not filtered by it.
TEST(GridRows, AFilterGivesWayToTheWindowsWorkAndIsSetAfterIt)
{
    DataTabOnTable f;
    f.open({s("create table t(id integer primary key, name text)"),
            s("with recursive c(x) as (select 1 union all select x + 1 from c where x < 1200000) "
              "insert into t select x, printf('n%07d', x) from c"),
            s("create table u(id integer primary key, name text)"), s("insert into u values (1, 'a'), (2, 'b')")},
           s("t"));
    taviro::TSQLiteDBGrid &grid = *f.grid();
    grid.SetShowFilter(true);
    processPendingEvents();
    const auto filtering = [&] { return readingApart(grid, *f.db); };
    typeIntoFilterRow(grid, grid.ColumnOfField(f.table.FieldByName(s("name"))), s(">= n1199990"), false);
    int turnsDuringTheFilter = 0;
    for (int turn = 0; turn < 8 && filtering(); ++turn) {
        ++turnsDuringTheFilter;
        if (turn == 1)
            f.view->RefreshButton()->click();
        else
            f.db->GetStringValue(s("select count(*) from t"));
        processPendingEvents();
    }
    EXPECT_GE(turnsDuringTheFilter, 4) << "the filter was set before the window's work came: the test shows nothing";
    ASSERT_TRUE(waitForGridWork(grid));
    processPendingEvents();
    EXPECT_TRUE(f.table.Filtered());
    expectRowsOfSQLite(f.table, *f.db, s("name >= 'n1199990'"));

    typeIntoFilterRow(grid, grid.ColumnOfField(f.table.FieldByName(s("name"))), s(">= n1199000"), false);
    ASSERT_TRUE(grid.Busy());
    f.table.Close();
    f.table.SetTableName(s("u"));
    f.table.SetFiltered(false);
    f.table.SetFilterText(QString());
    f.table.Open();
    ASSERT_TRUE(waitForGridWork(grid));
    processPendingEvents();
    EXPECT_FALSE(f.table.Filtered());
    EXPECT_EQ(f.table.RecordCount(), 2);
    f.close();
}

// The SQL tab's result filtered by its filter row: the rows the filter passes are found apart
// from the window, which answers meanwhile; Stop leaves the result as it was; once found, the
// rows are SQLite's own under that condition.
TEST(GridRows, TheSQLTabsResultIsFilteredApartFromTheWindow)
{
    SQLTabOn tab(s("create table t(id integer primary key, name text);"
                   "with recursive c(x) as (select 1 union all select x + 1 from c where x < 1200000) "
                   "insert into t select x, printf('n%07d', x) from c;"));
    ASSERT_NE(tab.view, nullptr);
    tab.run("select id, name from t");
    TSQLiteDBGrid &grid = *tab.view->Grid();
    vmx::TDataSet &ds = *tab.vm.DataSet();
    // Work the run left to the grid ends first: a filter typed meanwhile would be set after it,
    // on the window's thread, and the test would show nothing of the filter's read apart.
    ASSERT_TRUE(waitForGridWork(grid));
    grid.SetShowFilter(true);
    processPendingEvents();
    const int column = grid.ColumnOfField(ds.FieldByName(s("name")));
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped" : "found");
        grid.StopDelayMs = stop ? 0 : 60000;
        testsupport::TPingingUser user(grid);
        user.pressStop = stop;
        bool busy = false;
        user.during([&] {
            typeIntoFilterRow(grid, column, s(">= n1199990"), false);
            busy = grid.Busy();
            ASSERT_TRUE(waitForGridWork(grid));
        });
        processPendingEvents();
        EXPECT_TRUE(busy);
        EXPECT_EQ(user.stopPressed, stop);
        EXPECT_LT(user.worstMs, 100.0) << "at " << user.worstAtMs << " ms of " << user.actionMs;
        EXPECT_EQ(ds.Filtered(), !stop);
        if (stop)
            EXPECT_EQ(grid.View()->model()->index(0, column).data().toString(), s("n0000001"));
        else
            expectRowsOfSQLite(ds, *tab.base.db, s("name >= 'n1199990'"));
    }
}

// A click on a row far down a large sorted result, scrolled to and clicked before its rows were
// read: SQLite sorts and steps to that row apart from the window, whose own loop turns all the
// while; the grid is dimmed meanwhile. The cursor then stands on the row clicked, the one SQLite
// has at that place. Stop leaves the cursor where it was.
TEST(GridRows, AClickFarDownASortedResultReadsItsRowApartFromTheWindow)
{
    for (const auto &[object, journal] : {std::pair{"t", "delete"}, std::pair{"v", "wal"}}) {
        SCOPED_TRACE(object);
        DataTabOnTable f;
        f.open({s("pragma journal_mode = %1").arg(s(journal)), s("create table t(id integer primary key, name text)"),
                s("with recursive c(x) as (select 1 union all select x + 1 from c where x < 1000000) "
                  "insert into t select x, printf('n%07d', x * 7919 % 1000003) from c"),
                s("create view v as select id, name from t")},
               s(object));
        taviro::TSQLiteDBGrid &grid = *f.grid();
        f.clickHeader("name");
        ASSERT_FALSE(grid.OrderClause().isEmpty());
        QTableView &view = *grid.View();
        const int column = grid.ColumnOfField(f.table.FieldByName(s("name")));
        const auto sqliteNameAt = [&](int row) {
            return f.db->GetStringValue(s("select name from t order by name limit 1 offset %1").arg(row));
        };
        for (const bool stop : {true, false}) {
            SCOPED_TRACE(stop ? "stopped" : "read to its end");
            const int recNoBefore = f.table.RecNo();
            const int row = stop ? 700000 : 800000;
            testsupport::TPingingUser user(grid);
            user.pressStop = stop;
            grid.StopDelayMs = stop ? 0 : 1000;
            bool dimmed = false;
            user.during([&] {
                grid.RowScrollBar()->setValue(row);
                const QModelIndex index = grid.IndexOfDataRow(row, column);
                ASSERT_TRUE(index.isValid());
                QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, view.visualRect(index).center());
                dimmed = grid.Busy();
                ASSERT_TRUE(waitForGridWork(grid));
            });
            processPendingEvents();
            EXPECT_TRUE(dimmed);
            EXPECT_LT(user.worstMs, 100.0) << "at " << user.worstAtMs << " ms of " << user.actionMs;
            EXPECT_EQ(f.table.State(), vmx::dsBrowse);
            if (stop) {
                EXPECT_TRUE(user.stopPressed);
                EXPECT_EQ(f.table.RecNo(), recNoBefore);
            } else {
                EXPECT_EQ(f.table.RecNo(), row + 1);
                EXPECT_EQ(f.table.FieldByName(s("name"))->AsString(), sqliteNameAt(row));
                EXPECT_EQ(view.model()->index(view.currentIndex().row(), column).data().toString(), sqliteNameAt(row));
            }
        }
        // A click on the caption while a clicked row is read: the sort takes over, and its Stop
        // stops it.
        grid.StopDelayMs = 0;
        grid.RowScrollBar()->setValue(600000);
        const QModelIndex far = grid.IndexOfDataRow(600000, column);
        ASSERT_TRUE(far.isValid());
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, view.visualRect(far).center());
        ASSERT_TRUE(grid.Busy());
        clickGridHeader(grid, column, false);
        auto *stop = grid.findChild<QPushButton *>(s("BusyStop"));
        ASSERT_NE(stop, nullptr);
        ASSERT_TRUE(stop->isVisible());
        QTest::mouseClick(stop, Qt::LeftButton);
        ASSERT_TRUE(waitForGridWork(grid));
        processPendingEvents();
        EXPECT_EQ(view.horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
        EXPECT_EQ(f.table.FieldByName(s("name"))->AsString(), sqliteNameAt(f.table.RecNo() - 1));
        f.close();
    }
}

TEST(GridRows, SetCellsKeepsTheOrderOfAHeaderClick)
{
    for (const bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        DataTabOnTable f;
        f.open({s("create table t(id integer primary key, name text)"),
                s("insert into t values (1, 'b'), (2, 'd'), (3, 'f'), (4, 'h'), (5, 'j')")},
               s("t"));
        const auto shownIds = [&] {
            QAbstractItemModel &model = *f.grid()->View()->model();
            const int column = f.grid()->ColumnOfField(f.table.FieldByName(s("id")));
            QStringList ids;
            for (int row = 0; row < model.rowCount(); ++row)
                ids << model.index(row, column).data().toString();
            return ids.join(u',');
        };
        const QString order = descending ? s("desc") : s("asc");
        const auto sqliteIds = [&] {
            return f.db->GetStringValue(s("select group_concat(id, ',') from (select id from t order by name %1)").arg(order));
        };
        f.clickHeader("name");
        if (descending)
            f.clickHeader("name");
        ASSERT_EQ(shownIds(), sqliteIds());
        // The second row shown, named 'g': it moves to stand between 'f' and 'h'.
        f.click(1);
        f.vm.GridCommands().AskCellValue = [](QString &text) {
            text = s("'g'");
            return true;
        };
        f.vm.acSetCellsToValueExecute(nullptr);
        processPendingEvents();
        EXPECT_EQ(f.db->GetStringValue(s("select group_concat(name, ',') from (select name from t order by id)")),
                  descending ? s("b,d,f,g,j") : s("b,g,f,h,j"));
        EXPECT_EQ(shownIds(), sqliteIds());
        f.close();
    }
}

// PageDown through a view sorted by a caption click, past the rows read first, reads the rows
// further on without sorting the view again at every key.
TEST(GridRows, PagingDownAViewSortedByItsCaptionSortsItOnlyForNewRows)
{
    const int rowCount = 3000;
    // The values SQLite asks of the view's column: every row's at each sort of the view.
    int viewValues = 0;
    DataTabOnTable f;
    f.open({s("create table s(id integer primary key, v text)"),
            s("with recursive c(x) as (select 1 union all select x + 1 from c where x < %1) "
              "insert into s select x, printf('%07d', x * 7919 % %1) from c")
                .arg(rowCount),
            s("create view w as select id, counted(v) as v from s")},
           s("w"), [&] {
               ASSERT_TRUE(testsupport::AddCountedIdentity(*f.db->SQLite3Driver(), f.db->Handle(), "counted", viewValues));
           });
    f.clickHeader("v");
    // A sort of every row asks each row's value at most three times: as sorted, and in the
    // tie-break as bytes and by its storage class.
    const int perSort = 3 * rowCount;
    QTableView *view = f.grid()->View();
    view->setFocus();
    processPendingEvents();
    viewValues = 0;
    for (int guard = 0; f.table.RecNo() < 1500 && guard < 400; ++guard) {
        QTest::keyClick(view, Qt::Key_PageDown);
        processPendingEvents();
    }
    ASSERT_GE(f.table.RecNo(), 1500);
    // Each window of rows read after the first may sort the view once (before, twice a key).
    EXPECT_LE(viewValues, 6 * perSort) << viewValues / double(perSort) << " sorts";
    EXPECT_EQ(view->currentIndex().siblingAtColumn(f.grid()->ColumnOfField(f.table.FieldByName(s("v")))).data().toString(),
              f.db->GetStringValue(s("select v from s order by v limit 1 offset %1").arg(f.table.RecNo() - 1)));
    f.close();
}

namespace {

// Registers Name on the connection as a collation that orders as BINARY does and counts its
// comparisons in Calls: what a sort by a column of that collation costs.
bool addCountedCollation(vmx::TSQLite3Driver &driver, sqlite3 *db, const char *name, int &calls)
{
    const auto compare = [](void *counted, int size1, const void *text1, int size2, const void *text2) {
        ++*static_cast<int *>(counted);
        const int common = std::memcmp(text1, text2, size_t(std::min(size1, size2)));
        return common != 0 ? common : size1 - size2;
    };
    return driver.sqlite3_create_collation_v2(db, name, SQLITE_UTF8, &calls, compare, nullptr) == SQLITE_OK;
}

} // namespace

// PageDown window after window down a sorted result reads on where the result's statement
// stands: SQLite sorts the result a fixed number of times however far the keys go, not once a
// window, and the rows shown at every key are SQLite's rows at those places. A table sorted by
// a caption click, and the SQL tab's query with an order of its own, also filtered and limited
// by itself. Another connection commits
// between two keys, once the connection reset its statement left idle: from then on the rows
// shown are SQLite's at their places in the result as it is now.
TEST(GridRows, PagingDownASortedResultReadsOnWhereItsStatementStands)
{
    const int rowCount = 3000;
    const QString fill = s("with recursive c(x) as (select 1 union all select x + 1 from c where x < %1) "
                           "insert into s select x, printf('%07d', x * 7919 % %1) from c")
                             .arg(rowCount);
    const struct
    {
        // The SQL tab's query (its order by a counted sort key), or none for the Data tab's
        // table sorted by a click on the caption of its column of a counted collation.
        const char *query;
        // The ids of the result in its order, as SQLite reads them.
        const char *inOrder;
        int target;
        bool commitBetween;
        // Down by the scroll bar's page step instead of PageDown: the cursor stays.
        bool byScrollBar;
    } cases[] = {
        {nullptr, "select id from s order by v, rowid", 2800, false, false},
        {nullptr, "select id from s order by v, rowid", 2800, true, false},
        {nullptr, "select id from s order by v, rowid", 2800, false, true},
        {"select id, v from s order by sort_key(v)", "select id from s order by v", 2800, false, false},
        {"select id, v from s order by sort_key(v)", "select id from s order by v", 2800, true, false},
        {"select id, v from s order by sort_key(v)", "select id from s order by v", 2800, false, true},
        {"select id, v from s where id % 7 <> 0 order by sort_key(v)", "select id from s where id % 7 <> 0 order by v",
         2400, false, false},
        {"select id, v from s order by sort_key(v) limit 2900", "select id from s order by v limit 2900", 2800, false, false},
    };
    for (const auto &c : cases) {
        const bool commitBetween = c.commitBetween;
        SCOPED_TRACE(std::string(c.query ? c.query : "Data tab") + (commitBetween ? ", another connection commits" : "")
                     + (c.byScrollBar ? ", by the scroll bar" : ""));
        // What the sort of the result counts, once per row (the SQL tab's sort key) or per
        // comparison of two rows (the table's column collation); how much one sort of it
        // counts, as SQLite runs the statement once.
        int counted = 0, perSort = 0;
        std::unique_ptr<DataTabOnTable> dataTab;
        std::unique_ptr<SQLTabOn> sqlTabOn;
        vmx::TDLSQLiteDatabase *db = nullptr;
        vmx::TDLSQLDataSet *ds = nullptr;
        TSQLiteDBGrid *grid = nullptr;
        const QString inOrder = s(c.inOrder);
        if (c.query) {
            sqlTabOn = std::make_unique<SQLTabOn>(s("create table s(id integer primary key, v text);") + fill);
            db = sqlTabOn->base.db.get();
            ASSERT_TRUE(testsupport::AddCountedIdentity(*db->SQLite3Driver(), db->Handle(), "sort_key", counted));
            sqlTabOn->run(c.query);
            ds = dynamic_cast<vmx::TDLSQLDataSet *>(sqlTabOn->vm.DataSet());
            grid = sqlTabOn->view->Grid();
            counted = 0;
            testsupport::SQLiteRows(*db->SQLite3Driver(), db->Handle(), s(c.query));
        } else {
            dataTab = std::make_unique<DataTabOnTable>();
            dataTab->open({}, s("s"), [&] {
                db = dataTab->db;
                ASSERT_TRUE(addCountedCollation(*db->SQLite3Driver(), db->Handle(), "counted", counted));
                db->Execute(s("create table s(id integer primary key, v text collate counted)"));
                db->Execute(fill);
            });
            dataTab->clickHeader("v");
            ds = &dataTab->table;
            grid = dataTab->grid();
            counted = 0;
            testsupport::SQLiteRows(*db->SQLite3Driver(), db->Handle(), inOrder);
        }
        perSort = counted;
        const int target = c.target;
        ASSERT_TRUE(ds && ds->Active());
        const auto sqliteIds = [&] { return testsupport::SQLiteRows(*db->SQLite3Driver(), db->Handle(), inOrder); };
        QStringList expected = sqliteIds();
        ASSERT_GT(expected.size(), target);
        QTableView *view = grid->View();
        const int idColumn = grid->ColumnOfField(ds->FieldByName(s("id")));
        view->setFocus();
        processPendingEvents();
        vmx::TDLSQLiteDatabase other;
        other.SetFileName(db->FileName());
        other.Open();
        bool committed = false;
        int sortsBefore = 0;
        // The result after the commit, which the rows shown are once they were read again.
        QStringList changed;
        const vmx::TDLDataSetData *storeAtCommit = nullptr;
        quint64 generationAtCommit = 0;
        const auto readSinceCommit = [&] {
            auto *store = dynamic_cast<vmx::TDLBufferedData *>(ds->RecordStore());
            return store != storeAtCommit || (store && store->Generation() != generationAtCommit);
        };
        QScrollBar *bar = grid->RowScrollBar();
        const auto topRow = [&] { return grid->DataRow(view->indexAt(QPoint(1, 1))); };
        const auto reached = [&] { return c.byScrollBar ? topRow() : ds->RecNo(); };
        counted = 0;
        for (int guard = 0; reached() < target && guard < 1000; ++guard) {
            if (commitBetween && !committed && ds->RecNo() >= 1200) {
                committed = true;
                sortsBefore = counted;
                ASSERT_TRUE(waitUntil([&] { return db->LastLockTime() == 0; }, std::chrono::seconds(5)));
                // Rows shown go, rows not yet shown go, and one not yet shown moves to the top.
                const QString shown = expected[ds->RecNo() - 10], ahead = expected[ds->RecNo() + 300];
                const QString toTop = expected[ds->RecNo() + 600];
                other.Execute(s("delete from s where id in (%1, %2, %3)").arg(shown, ahead, expected[5]));
                other.Execute(s("update s set v = '' where id = %1").arg(toTop));
                const int countedNow = counted;
                changed = sqliteIds();
                counted = countedNow;
                storeAtCommit = ds->RecordStore();
                generationAtCommit = dynamic_cast<vmx::TDLBufferedData &>(*ds->RecordStore()).Generation();
            }
            if (c.byScrollBar) {
                const int to = bar->value() + bar->pageStep();
                bar->setValue(to);
                // The rows scrolled to are read apart from the window: the user waits for them.
                ASSERT_TRUE(waitUntil([&] {
                    auto *store = dynamic_cast<vmx::TDLBufferedData *>(ds->RecordStore());
                    return grid->IndexOfDataRow(to, idColumn).isValid() && store && store->Holds(to) && !grid->Busy();
                })) << to;
            } else {
                QTest::keyClick(view, Qt::Key_PageDown);
                // Under a condition, the rows paged to past those read are read apart: the cursor
                // moves once they are there.
                ASSERT_TRUE(waitForGridWork(*grid));
            }
            processPendingEvents();
            if (!changed.isEmpty() && readSinceCommit())
                expected = std::exchange(changed, {});
            // The row current and the row at the top of the grid are SQLite's at their places.
            const int recNo = ds->RecNo();
            ASSERT_GE(recNo, 1);
            ASSERT_LE(recNo, expected.size());
            if (!c.byScrollBar) {
                ASSERT_EQ(view->currentIndex().siblingAtColumn(idColumn).data().toString(), expected[recNo - 1])
                    << "at record " << recNo;
            }
            const QModelIndex top = view->indexAt(QPoint(1, 1));
            const int row = grid->DataRow(top);
            ASSERT_GE(row, 0);
            ASSERT_EQ(top.siblingAtColumn(idColumn).data().toString(), expected[row]) << "at row " << row;
        }
        EXPECT_TRUE(changed.isEmpty()) << "the rows were not read again after the commit";
        ASSERT_GE(reached(), target);
        // The result's first page was read before the keys. The rows after it are read by one
        // sort of every row (the window of the row moved to past the first page, which holds
        // the rows shown above it too), and after the commit, where the statement that stood
        // there was reset, by at most two more (the rows read anew, then the window they
        // numbered); before, every window read afresh sorted every row again, and the first
        // window past the first page was read twice.
        const double sorts = counted / double(perSort), before = sortsBefore / double(perSort);
        EXPECT_LE(sorts, commitBetween ? 3.5 : 1.5) << sorts << " sorts";
        EXPECT_LE(before, 1.5) << before << " sorts before the commit";
        other.Close();
        if (dataTab)
            dataTab->close();
    }
}

// Ctrl+End in the Data tab shows the rows SQLite has last in the grid's order, numbered as
// SQLite counts them: in rowid order, in the order of a header click either way (names repeat
// and some are NULL, so the rowid decides among them), under the filter row, in a table without
// rowid, and in a view: in its own order, which the grid cannot turn around, and sorted by a
// header click, its columns deciding among equal names. So do the rows scrolled to from there,
// and an edit of the last row lands on its row.
TEST(GridRows, CtrlEndShowsTheRowsSQLiteHasLast)
{
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(seed);
    QRandomGenerator random(seed);
    QStringList rows, keyed;
    for (int id = 1; id <= 3000; ++id) {
        const int name = int(random.bounded(60));
        rows << QStringLiteral("(%1, %2, %3)")
                    .arg(id)
                    .arg(random.bounded(1000))
                    .arg(name == 0 ? s("null") : QStringLiteral("'name %1'").arg(name));
        keyed << QStringLiteral("('k%1', %2)").arg(random.bounded(1000000)).arg(id);
    }
    const QStringList statements{s("create table t(id integer primary key, n integer, name text)"),
                                 s("insert into t values ") + rows.join(u','),
                                 s("create table w(k text primary key, id integer) without rowid"),
                                 s("insert or ignore into w values ") + keyed.join(u','),
                                 s("create view v as select id, n, name from t where n % 2 = 0")};
    const struct
    {
        const char *name;
        const char *table;
        std::function<void(DataTabOnTable &)> arrange;
        // The ids of every row in the grid's order, as SQLite reads them.
        const char *inOrder;
    } cases[] = {
        {"rowid order", "t", {}, "select id from t order by rowid"},
        {"sorted by name", "t", [](DataTabOnTable &f) { f.clickHeader("name"); }, "select id from t order by name, rowid"},
        {"sorted by name descending", "t",
         [](DataTabOnTable &f) {
             f.clickHeader("name");
             f.clickHeader("name");
         },
         "select id from t order by name desc, rowid"},
        {"filtered", "t", [](DataTabOnTable &f) { f.typeFilter("n", "> 500"); }, "select id from t where n > 500 order by rowid"},
        {"filtered and sorted", "t",
         [](DataTabOnTable &f) {
             f.typeFilter("n", "> 500");
             f.clickHeader("name");
         },
         "select id from t where n > 500 order by name, rowid"},
        {"without rowid", "w", {}, "select id from w order by k"},
        {"a view", "v", {}, "select id from v"},
        {"a view sorted by name descending", "v",
         [](DataTabOnTable &f) {
             f.clickHeader("name");
             f.clickHeader("name");
         },
         "select id from v order by name desc, id"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DataTabOnTable f;
        f.open(statements, s(c.table));
        if (c.arrange)
            c.arrange(f);
        const QStringList expected = f.db->GetStringValue(QStringLiteral("select group_concat(id, ',') from (%1)").arg(s(c.inOrder))).split(u',');
        const int count = int(expected.size());
        ASSERT_GT(count, 1000);
        const int idColumn = f.grid()->ColumnOfField(f.table.FieldByName(s("id")));
        // The ids the grid shows from its row First on, Rows of them.
        const auto shown = [&](int first, int rows) {
            QStringList ids;
            for (int row = first; row < first + rows; ++row) {
                const QModelIndex index = f.grid()->IndexOfDataRow(row, idColumn);
                ids << (index.isValid() ? index.data().toString() : s("-"));
            }
            return ids;
        };
        QTableView *view = f.grid()->View();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        ASSERT_TRUE(waitForGridWork(*f.grid()));
        processPendingEvents();
        EXPECT_EQ(f.table.RecordCount(), count);
        EXPECT_EQ(f.table.RecNo(), count);
        EXPECT_EQ(f.table.FieldByName(s("id"))->AsString(), expected.last());
        EXPECT_EQ(shown(count - 20, 20), expected.mid(count - 20));
        EXPECT_FALSE(f.grid()->IndexOfDataRow(count, idColumn).isValid()) << "a row past the last";

        // Up from there, past the window the jump read.
        const int top = count - 700;
        f.grid()->RowScrollBar()->setValue(top);
        ASSERT_TRUE(waitUntil([&] { return f.grid()->IndexOfDataRow(top, idColumn).isValid(); }));
        EXPECT_EQ(shown(top, 10), expected.mid(top, 10));

        // The last row edited: SQLite has the value on that row's key, and the cursor stays on it.
        if (std::string_view(c.table) == "v")
            continue;
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        ASSERT_TRUE(waitForGridWork(*f.grid()));
        processPendingEvents();
        f.table.Edit();
        f.table.FieldByName(s("id"))->SetAsString(s("-7"));
        f.table.Post();
        EXPECT_EQ(f.table.FieldByName(s("id"))->AsString(), s("-7"));
        EXPECT_EQ(f.db->GetStringValue(QStringLiteral("select group_concat(id) from %1 where id in (-7, %2)")
                                           .arg(s(c.table), expected.last())),
                  s("-7"));
    }
}

namespace {

// Rows alike but for the storage class of n: 1 and 1.0, 2 and 2.0, in three groups of k, and
// in each group scanned integers first. Neither sort SQLite runs orders such ties (both leave
// them in scan order), so only the grid's own tie-break keeps the last rows that Ctrl+End reads
// sorted the other way round from showing again, or never, in the rows scrolled to above them.
QStringList integersThenRealsAlike()
{
    return {s("create table t(k text, n)"),
            s("with recursive c(i) as (select 0 union all select i + 1 from c where i < 1199) "
              "insert into t select 'g' || (i / 400), case (i % 400) / 100 when 0 then 1 when 1 then 2 "
              "when 2 then 1.0 else 2.0 end from c"),
            s("create view v as select k, n from t")};
}

// Every row of the grid from its last up to its first, each as "k|n" as shown: Ctrl+End, then
// the scroll bar moved up a window of rows at a time.
QStringList shownFromTheEndUp(vmx::TVmxDBGridDX &grid, const vmx::TField *k, const vmx::TField *n, int count)
{
    QTableView *view = grid.View();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    if (!waitForGridWork(grid))
        return {QStringLiteral("the last rows never shown")};
    processPendingEvents();
    const int kColumn = grid.ColumnOfField(k), nColumn = grid.ColumnOfField(n);
    QStringList rows;
    for (int last = count - 1; last >= 0;) {
        const int top = std::max(0, last - view->model()->rowCount() / 2);
        grid.RowScrollBar()->setValue(top);
        if (!waitUntil([&] { return grid.IndexOfDataRow(top, kColumn).isValid() && grid.IndexOfDataRow(last, kColumn).isValid(); }))
            return rows << QStringLiteral("rows %1 to %2 never shown").arg(top).arg(last);
        for (int row = last; row >= top; --row)
            rows.prepend(grid.IndexOfDataRow(row, kColumn).data().toString() + u'|' + grid.IndexOfDataRow(row, nColumn).data().toString());
        last = top - 1;
    }
    return rows;
}

// Where two lists of rows first part, or "alike".
QString firstDifference(const QStringList &shown, const QStringList &expected)
{
    for (qsizetype i = 0; i < std::max(shown.size(), expected.size()); ++i)
        if (i >= shown.size() || i >= expected.size() || shown[i] != expected[i])
            return QStringLiteral("row %1 of %2: %3 where SQLite has %4")
                .arg(i)
                .arg(expected.size())
                .arg(i < shown.size() ? shown[i] : s("nothing"), i < expected.size() ? expected[i] : s("nothing"));
    return s("alike");
}

// The rows shown are SQLite's rows, each once, in SQLite's order: the order is judged on what
// decides it (n's value, then k, or k alone), the rows as shown ("k|n").
void expectSQLitesRows(vmx::TDLSQLiteDatabase &db, const QStringList &shown, const char *from, const char *order)
{
    const bool byN = s(order).startsWith(u'n');
    const QString rows = QStringLiteral("select k, n from %1 order by %2").arg(s(from), s(order));
    QStringList sorted = shown;
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    EXPECT_EQ(firstDifference(sorted, db.GetStringValue(QStringLiteral("select group_concat(r, ',') from "
                                                                       "(select k || '|' || n as r from (%1) order by r)")
                                                            .arg(rows))
                                          .split(u',')),
              s("alike"))
        << "rows shown twice or lost";
    QStringList shownOrder;
    for (const QString &row : shown)
        shownOrder << (byN ? QString::number(row.section(u'|', 1).toDouble()) + u'|' : QString()) + row.section(u'|', 0, 0);
    const QString decides = byN ? s("printf('%d', n) || '|' || k") : s("k");
    EXPECT_EQ(firstDifference(shownOrder, db.GetStringValue(QStringLiteral("select group_concat(%1, ',') from (%2)").arg(decides, rows))
                                              .split(u',')),
              s("alike"))
        << "not in SQLite's order";
}

} // namespace

// A view and a query sorted by a caption, read from the end up: every row shows once, in
// SQLite's order, though rows that tie in it differ only in holding an integer or a real.
TEST(GridRows, RowsAlikeButForIntegerAndRealShowOnceFromTheEndOfASortedViewOrQuery)
{
    const struct
    {
        const char *caption;
        int clicks;
        const char *order;
    } sorts[] = {{"k", 1, "k"}, {"k", 2, "k desc"}, {"n", 1, "n, k"}, {"n", 2, "n desc, k"}};
    for (const auto &sort : sorts) {
        SCOPED_TRACE(sort.order);
        {
            SCOPED_TRACE("a view in the Data tab");
            DataTabOnTable f;
            f.open(integersThenRealsAlike(), s("v"));
            for (int click = 0; click < sort.clicks; ++click)
                f.clickHeader(sort.caption);
            const QStringList shown = shownFromTheEndUp(*f.grid(), f.table.FieldByName(s("k")), f.table.FieldByName(s("n")), 1200);
            expectSQLitesRows(*f.db, shown, "v", sort.order);
            f.close();
        }
        // No key stands behind these rows: over a view, or a compound of two selects.
        for (const char *query : {"select k, n from v", "select k, n from t where k < 'g1' union all select k, n from t where k >= 'g1'"}) {
            SCOPED_TRACE(query);
            SQLTabOn tab(integersThenRealsAlike().join(u';'));
            ASSERT_NE(tab.view, nullptr);
            tab.run(query);
            TSQLiteDBGrid &grid = *tab.view->Grid();
            for (int click = 0; click < sort.clicks; ++click) {
                clickGridHeader(grid, grid.ColumnOfField(tab.vm.DataSet()->FieldByName(s(sort.caption))));
                processPendingEvents();
            }
            const QStringList shown = shownFromTheEndUp(grid, tab.vm.DataSet()->FieldByName(s("k")),
                                                        tab.vm.DataSet()->FieldByName(s("n")), 1200);
            expectSQLitesRows(*tab.base.db, shown, "t", sort.order);
        }
    }
}

// The same from the end up where the tied rows differ only in the case of a column declared
// NOCASE: the grid's tie-break tells them apart as SQLite's BINARY does, not as the column's
// own collation, which ties them again.
TEST(GridRows, RowsAlikeButForTheCaseOfANocaseColumnShowOnceFromTheEndOfASortedView)
{
    const QStringList statements{s("create table t(k text, n text collate nocase)"),
                                 s("with recursive c(i) as (select 0 union all select i + 1 from c where i < 1199) "
                                   "insert into t select 'g' || (i / 400), case (i % 400) / 100 when 0 then 'a' when 1 "
                                   "then 'b' when 2 then 'A' else 'B' end from c"),
                                 s("create view v as select k, n from t")};
    for (const auto &[clicks, order] : {std::pair{1, "k"}, std::pair{2, "k desc"}}) {
        SCOPED_TRACE(order);
        DataTabOnTable f;
        f.open(statements, s("v"));
        for (int click = 0; click < clicks; ++click)
            f.clickHeader("k");
        const QStringList shown = shownFromTheEndUp(*f.grid(), f.table.FieldByName(s("k")), f.table.FieldByName(s("n")), 1200);
        expectSQLitesRows(*f.db, shown, "v", order);
        f.close();
    }
}

// Another connection adds a row above the one the user acts on, or deletes one, in a table with
// rowid and one without whose untyped key holds both 1 and '1'; the grid reads its rows again
// or not. A cell typed into, Set Cells To Value, the Record Editor and Delete Selected Rows
// change the row the user acted on and no other, as SQLite's own statement on that key does.
TEST(GridRows, AnEditAfterAnotherConnectionMovedTheRowsLandsOnItsRow)
{
    enum class Road { Cell, SetCells, RecordEditor, Delete };
    const std::pair<Road, const char *> roads[] = {{Road::Cell, "cell"},
                                                   {Road::SetCells, "Set Cells To Value"},
                                                   {Road::RecordEditor, "Record Editor"},
                                                   {Road::Delete, "Delete Selected Rows"}};
    auto messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> scoped(messages);
    QStringList errors;
    const vmx::ExceptionHandler previous =
        vmx::SetExceptionHandler([&](const vmx::ExceptionReport &report) { errors << report.message; });
    const auto restore = qScopeGuard([&] { vmx::SetExceptionHandler(previous); });
    for (const char *options : {"", " without rowid"}) {
        const bool withoutRowid = *options != 0;
        DataTabOnTable f;
        f.open({s("create table t(k primary key, v text)%1").arg(s(options))}, s("t"));
        vmx::TDLSQLiteDatabase other;
        other.SetFileName(f.dir.file(s("rows.db")));
        other.Open();
        // Above the row of '1': before it in rowid order, or in key order (numbers before text).
        const char *const changes[] = {withoutRowid ? "insert into t(k, v) values (0, 'new')"
                                                    : "insert into t(rowid, k, v) values (-1, 0, 'new')",
                                       "delete from t where k = 1 and typeof(k) = 'integer'"};
        for (const char *change : changes) {
            for (const bool readAgain : {false, true}) {
                for (const auto &[road, roadName] : roads) {
                    SCOPED_TRACE(std::string(roadName) + ", " + change + options + (readAgain ? ", read again" : ""));
                    errors.clear();
                    f.db->Execute(s("delete from t"));
                    f.db->Execute(
                        s("insert into t values (1, 'int one'), ('1', 'text one'), (2, 'int two'), ('2', 'text two')"));
                    f.grid()->SetCellSelect(false);
                    f.table.Refresh();
                    processPendingEvents();
                    other.Execute(s(change));
                    if (readAgain)
                        f.table.Refresh();
                    processPendingEvents();
                    // SQLite's own statement on the key of the row the user acts on, '1' as text.
                    const char *const rows = "select group_concat(quote(k) || ':' || v, ',') "
                                             "from (select * from t order by typeof(k), k)";
                    other.Execute(s("begin"));
                    other.Execute(road == Road::Delete ? s("delete from t where k = '1'")
                                                       : s("update t set v = 'edited' where k = '1'"));
                    const QString expected = other.GetStringValue(s(rows));
                    other.Execute(s("rollback"));

                    // The row the grid shows 'text one' in, and its cell in column v.
                    QTableView *view = f.grid()->View();
                    QAbstractItemModel &model = *view->model();
                    const int column = f.grid()->ColumnOfField(f.table.FieldByName(s("v")));
                    int row = -1;
                    for (int r = 0; r < model.rowCount() && row < 0; ++r)
                        if (model.index(r, column).data().toString() == s("text one"))
                            row = r;
                    ASSERT_GE(row, 0);
                    const QModelIndex index = model.index(row, column);
                    if (road == Road::SetCells)
                        f.grid()->SetCellSelect(true);
                    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
                    processPendingEvents();
                    switch (road) {
                    case Road::Cell:
                        typeEditedIntoCurrentCell(f, index);
                        break;
                    case Road::SetCells:
                        setCellsToEdited(f);
                        break;
                    case Road::RecordEditor:
                        editInRecordEditor(f);
                        break;
                    case Road::Delete:
                        messages->answers = {vmx::mrYes};
                        vmx::GuardedCall([&] { f.vm.acDeleteSelectedRowsExecute(nullptr); });
                        break;
                    }
                    processPendingEvents();
                    EXPECT_EQ(other.GetStringValue(s(rows)), expected);
                    EXPECT_EQ(errors, QStringList());
                }
            }
        }
        f.close();
    }
}

// A query's result in the SQL tab, in the statement's own order, loses its selected rows the
// same way: row 10 belongs to row 2, above the other row selected.
TEST(GridRows, DeleteSelectedRowsOfAQueryResultTakesTheSelectedRows)
{
    SQLTabOn tab(s("create table t(id integer primary key, m integer references t(id) on delete cascade);"
                   "with recursive c(x) as (select 1 union all select x + 1 from c where x < 10) "
                   "insert into t select x, null from c;"
                   "update t set m = 2 where id = 10;"));
    ASSERT_NE(tab.view, nullptr);
    tab.base.db->Execute(s("pragma foreign_keys = on"));
    auto messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> scoped(messages);
    tab.run("SELECT id, m FROM t ORDER BY id DESC");
    clickGridRow(*tab.view->Grid(), 1, Qt::NoModifier); // 9
    clickGridRow(*tab.view->Grid(), 8, Qt::ControlModifier); // 2
    messages->answers = {vmx::mrYes};
    QTest::mouseClick(tab.view->Navigator()->Button(vmx::TVmxDBNavigator::nbDelete), Qt::LeftButton);
    EXPECT_EQ(messages->last(), s("Delete the 2 selected records?"));
    EXPECT_EQ(tab.base.db->GetStringValue(s("select group_concat(id, ',') from (select id from t order by id)")),
              s("1,3,4,5,6,7,8"));
}

namespace {

// The program's window over a file with grp(cat, id, name) of three rows, an empty table and a
// table whose name starts with T (the tree's type-ahead would jump to it), the Data tab chosen.
class NewRowWindow : public ::testing::Test
{
public:
    void SetUp() override
    {
        TTaviroSettings &settings = GetSettings();
        settings.SetValues(s("SelectedNode"), QString());
        settings.SetValues(s("SelectedTab"), QString());
        settings.SetExpandedNodes({});
        vm = new TTaviroMainViewModel;
        vm->SetCommandLine({});
        vm->StartSilentUpdateCheck = [] {};
        form.reset(qobject_cast<TTaviroMainForm *>(vmx::TViewFactory::CreateView(vm)));
        panel = form->findChild<TTaviroMainViewPanel *>();
        ASSERT_NE(panel, nullptr);
        file = dataDir.file(s("rows.db"));
        MakeDatabase(file, {s("create table grp(cat text, id integer primary key, name text)"),
                            s("insert into grp values ('A', 1, 'x'), ('B', 2, 'y'), ('C', 3, 'z')"),
                            s("create table language(id integer primary key, name text)"),
                            s("create table track(id integer primary key, title text)"),
                            s("create virtual table notes using fts5(title, body)"),
                            s("insert into notes(rowid, title, body) values (1, 'one', 'first text'), (2, 'two', 'second text')")});
        vm->MetadataList()->OpenDatabase(file, s("rows"), false, QByteArray());
        form->resize(1000, 700);
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        processPendingEvents();
        data = FindTab<TTaviroDataViewModel>(*vm);
        ASSERT_NE(data, nullptr);
        QTabBar *bar = panel->PageControl()->tabBar();
        const int index = panel->PageControl()->indexOf(qobject_cast<QWidget *>(data->ViewContainer()));
        ASSERT_GE(index, 0);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        processPendingEvents();
        view = form->findChild<TTaviroDataView *>();
        ASSERT_NE(view, nullptr);
        grid = view->Grid();
    }
    void TearDown() override
    {
        delete vm.data();
        form.reset();
    }

    // A click on the table's node in the schema tree, as the user clicks it, and its rows shown.
    void clickTable(const char *name)
    {
        QTreeView *tree = panel->TreeView();
        const QAbstractItemModel *model = tree->model();
        QModelIndex found;
        for (int i = 0; i < model->rowCount() && !found.isValid(); ++i) {
            const QModelIndex top = model->index(i, 0);
            tree->expand(top);
            for (int j = 0; j < model->rowCount(top); ++j)
                if (model->index(j, 0, top).data().toString() == s(name))
                    found = model->index(j, 0, top);
        }
        ASSERT_TRUE(found.isValid()) << name;
        tree->scrollTo(found);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(found).center());
        ASSERT_TRUE(waitUntil([&] {
            return data->DataSet().Active() && !data->RefreshPending() && data->DataSet().TableName() == u'[' + s(name) + u']';
        }));
        processPendingEvents();
    }
    void clickButton(int button)
    {
        QTest::mouseClick(view->Navigator()->Button(button), Qt::LeftButton);
        processPendingEvents();
    }
    QModelIndex cell(int row, const char *field)
    {
        return grid->IndexOfDataRow(row, grid->ColumnOfField(data->DataSet().FieldByName(s(field))));
    }
    void clickCell(int row, const char *field)
    {
        const QModelIndex at = cell(row, field);
        ASSERT_TRUE(at.isValid());
        QTest::mouseClick(grid->View()->viewport(), Qt::LeftButton, {}, grid->View()->visualRect(at).center());
        processPendingEvents();
    }
    // Keys as the user types them: each to whatever has the keyboard focus then.
    void type(const QString &text)
    {
        for (const QChar c : text) {
            QWidget *focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            QTest::keyClick(focus, c.toLatin1());
            processPendingEvents();
        }
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key, modifiers);
        processPendingEvents();
    }
    QString stored(const char *table)
    {
        vmx::TDLSQLiteDatabase db;
        db.SetFileName(file);
        db.Open();
        return db.GetStringValue(s("select group_concat(r, ';') from (select quote(%1) || ',' || typeof(%1) || ',' || "
                                   "quote(id) || ',' || quote(name) as r from %2 order by id)")
                                     .arg(QString::fromLatin1(table) == s("grp") ? s("cat") : s("name"),
                                          QString::fromLatin1(table)));
    }
    // Whatever the grid holds open is handed over as the user would: Post, then a cell editor
    // opened and closed on the row reached, which is the row of that id, as it was.
    void handOverAndCheck(const char *idAfter)
    {
        if (view->Navigator()->Button(vmx::TVmxDBNavigator::nbPost)->isEnabled())
            clickButton(vmx::TVmxDBNavigator::nbPost);
        EXPECT_EQ(data->DataSet().State(), vmx::dsBrowse);
        EXPECT_EQ(currentId(), s(idAfter));
        press(Qt::Key_F2);
        press(Qt::Key_Return);
        if (view->Navigator()->Button(vmx::TVmxDBNavigator::nbPost)->isEnabled())
            clickButton(vmx::TVmxDBNavigator::nbPost);
    }
    // The three rows again, shown unsorted.
    void startAgain()
    {
        data->DataSet().Cancel();
        restoreRows();
        grid->ClearSorting();
        data->DataSet().SetOrderClause(QString());
        data->Refresh(nullptr);
        ASSERT_TRUE(waitUntil([&] { return !data->RefreshPending(); }));
        processPendingEvents();
    }
    void clickHeader(const char *field)
    {
        QHeaderView *header = grid->View()->horizontalHeader();
        const int column = grid->ColumnOfField(data->DataSet().FieldByName(s(field)));
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, 4);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        // The user waits for the rows in the new order: the grid takes no click while it sorts.
        ASSERT_TRUE(waitForGridWork(*grid));
        processPendingEvents();
    }
    void restoreRows()
    {
        vmx::TDLSQLiteDatabase *db = vm->MetadataList()->CurrentMetadata()->Database();
        db->Execute(s("delete from grp"));
        db->Execute(s("insert into grp values ('A', 1, 'x'), ('B', 2, 'y'), ('C', 3, 'z')"));
    }
    // The current row's id as the grid and the dataset see it.
    QString currentId() { return data->DataSet().FieldByName(s("id"))->AsString(); }

    testing_support::TempDir programDir;
    testing_support::TempDir dataDir;
    ProgramSetup program{programDir.path()};
    QPointer<TTaviroMainViewModel> vm;
    std::unique_ptr<TTaviroMainForm> form;
    TTaviroMainViewPanel *panel = nullptr;
    TTaviroDataViewModel *data = nullptr;
    TTaviroDataView *view = nullptr;
    TSQLiteDBGrid *grid = nullptr;
    QString file;
};

} // namespace

// A new row left in any way is inserted as typed, and the cursor goes to the row the user moved
// to, which stays as it was: no cell editor opened there holds a text of another row.
TEST_F(NewRowWindow, ANewRowLeftInAnyWayInsertsItselfAndChangesNoOtherRow)
{
    struct Case
    {
        const char *how;
        const char *typedInto;
        std::function<void(NewRowWindow &)> leave;
        const char *idAfter; // the row the cursor reached
    };
    const Case cases[] = {
        {"Tab from the last cell", "name", [](NewRowWindow &t) { t.press(Qt::Key_Tab); }, "2"},
        {"Shift+Tab from the first cell", "cat", [](NewRowWindow &t) { t.press(Qt::Key_Backtab, Qt::ShiftModifier); }, "1"},
        {"Down", "name", [](NewRowWindow &t) { t.press(Qt::Key_Down); }, "2"},
        {"Up", "name", [](NewRowWindow &t) { t.press(Qt::Key_Up); }, "1"},
        {"a click on another row", "name", [](NewRowWindow &t) { t.clickCell(3, "cat"); }, "3"},
        {"Post", "name", [](NewRowWindow &t) { t.clickButton(vmx::TVmxDBNavigator::nbPost); }, "4"},
    };
    const QString before = s("'A',text,1,'x';'B',text,2,'y';'C',text,3,'z'");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        clickTable("grp");
        vmx::TDLTable &ds = data->DataSet();
        ASSERT_EQ(stored("grp"), before);
        // On B, the second row: the new row comes above it.
        clickCell(1, "name");
        clickButton(vmx::TVmxDBNavigator::nbInsert);
        ASSERT_EQ(ds.State(), vmx::dsInsert);
        clickCell(1, c.typedInto);
        press(Qt::Key_F2);
        type(s("w"));
        c.leave(*this);
        handOverAndCheck(c.idAfter);
        const QString added = QLatin1String(c.typedInto) == QLatin1String("cat") ? s("'w',text,4,NULL")
                                                                                   : s("NULL,null,4,'w'");
        EXPECT_EQ(stored("grp"), before + u';' + added);
        startAgain();
    }
}

// The same when the post moves rows by itself: a new row in a sorted grid, an edit whose
// trigger deletes a row above.
TEST_F(NewRowWindow, ARowWhosePostMovesRowsIsLeftForTheRowMovedTo)
{
    vm->MetadataList()->CurrentMetadata()->Database()->Execute(
        s("create trigger take_a after update of name on grp when new.name = 'gone' "
          "begin delete from grp where id = 1; end"));
    struct Case
    {
        const char *name;
        std::function<void(NewRowWindow &)> edit;
        const char *idAfter;
        const char *stored;
    };
    const Case cases[] = {
        {"a new row in a grid sorted by a header click",
         [](NewRowWindow &t) {
             // Twice: by name descending, C, B, A.
             t.clickHeader("name");
             t.clickHeader("name");
             t.clickCell(1, "name");
             t.clickButton(vmx::TVmxDBNavigator::nbInsert);
             t.clickCell(1, "name");
             t.press(Qt::Key_F2);
             t.type(s("w"));
             t.press(Qt::Key_Tab);
         },
         "2", "'A',text,1,'x';'B',text,2,'y';'C',text,3,'z';NULL,null,4,'w'"},
        {"an edit whose trigger deletes the row above",
         [](NewRowWindow &t) {
             t.clickCell(1, "name");
             t.press(Qt::Key_F2);
             t.press(Qt::Key_A, Qt::ControlModifier);
             t.type(s("gone"));
             t.press(Qt::Key_Tab);
         },
         "3", "'B',text,2,'gone';'C',text,3,'z'"},
        // Last: the filter stays for the rest of the test.
        {"a new row in a filtered grid that its value does not pass",
         [](NewRowWindow &t) {
             t.grid->SetShowFilter(true);
             processPendingEvents();
             t.grid->SetFilterText(t.grid->ColumnOfField(t.data->DataSet().FieldByName(s("name"))), s("> x"));
             processPendingEvents();
             ASSERT_TRUE(waitUntil([&] { return !t.data->RefreshPending() && t.data->DataSet().RecordCount() == 2; }));
             t.clickCell(0, "name");
             t.clickButton(vmx::TVmxDBNavigator::nbInsert);
             t.clickCell(0, "name");
             t.press(Qt::Key_F2);
             t.type(s("w"));
             t.press(Qt::Key_Tab);
         },
         "2", "'A',text,1,'x';'B',text,2,'y';'C',text,3,'z';NULL,null,4,'w'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clickTable("grp");
        c.edit(*this);
        handOverAndCheck(c.idAfter);
        EXPECT_EQ(stored("grp"), s(c.stored));
        startAgain();
    }
}

// "+" and "++" give the keyboard focus to the new row's first cell: what the user types next
// goes into it, not into the schema tree that had the focus. "++" puts its row after the last.
TEST_F(NewRowWindow, TheNewRowTakesTheKeyboardFocusInItsFirstCell)
{
    for (int button : {vmx::TVmxDBNavigator::nbInsert, vmx::TVmxDBNavigator::nbAppend}) {
        SCOPED_TRACE(button);
        clickTable("grp");
        // Where the click left it: loading the table into the Design tab may take it away.
        panel->TreeView()->setFocus();
        processPendingEvents();
        ASSERT_TRUE(panel->TreeView()->hasFocus());
        clickButton(button);
        ASSERT_EQ(data->DataSet().State(), vmx::dsInsert);
        const int newRow = grid->DataRow(grid->View()->currentIndex());
        EXPECT_EQ(newRow, button == vmx::TVmxDBNavigator::nbAppend ? 3 : 0);
        type(s("Toys"));
        press(Qt::Key_Return);
        clickButton(vmx::TVmxDBNavigator::nbPost);
        EXPECT_EQ(data->DataSet().TableName(), s("[grp]"));
        EXPECT_EQ(stored("grp"), s("'A',text,1,'x';'B',text,2,'y';'C',text,3,'z';'Toys',text,4,NULL"));
        restoreRows();
        data->Refresh(nullptr);
        ASSERT_TRUE(waitUntil([&] { return !data->RefreshPending(); }));
        panel->TreeView()->setFocus();
        processPendingEvents();
    }
}

// The first row of an empty table is typed like any other: a click on its cell or Tab keeps it.
TEST_F(NewRowWindow, TheFirstRowOfAnEmptyTableIsTypedInTheGrid)
{
    struct Case
    {
        const char *how;
        std::function<void(NewRowWindow &)> toName;
    };
    const Case cases[] = {
        {"a click on its cell", [](NewRowWindow &t) { t.clickCell(0, "name"); }},
        {"Tab", [](NewRowWindow &t) { t.press(Qt::Key_Tab); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        clickTable("language");
        clickButton(vmx::TVmxDBNavigator::nbInsert);
        ASSERT_EQ(data->DataSet().State(), vmx::dsInsert);
        c.toName(*this);
        EXPECT_EQ(data->DataSet().State(), vmx::dsInsert) << "the new row is still there";
        type(s("English"));
        clickButton(vmx::TVmxDBNavigator::nbPost);
        EXPECT_EQ(stored("language"), s("'English',text,1,'English'"));
        vm->MetadataList()->CurrentMetadata()->Database()->Execute(s("delete from language"));
        data->Refresh(nullptr);
        ASSERT_TRUE(waitUntil([&] { return !data->RefreshPending(); }));
        panel->TreeView()->setFocus();
        processPendingEvents();
    }
}

// With "Immediate editor" on, a click on the selected cell opens its editor after the double
// click's interval; a key pressed meanwhile opens it at once and goes into it, in that row.
TEST_F(NewRowWindow, AKeyRightAfterAClickOnTheSelectedCellGoesIntoItsEditor)
{
    GetSettings().SetImmediateEditor(true);
    const auto reset = qScopeGuard([] { GetSettings().SetImmediateEditor(false); });
    struct Case
    {
        const char *how;
        std::function<void(NewRowWindow &)> keys;
        const char *stored;
    };
    const Case cases[] = {
        {"F2 and a name", [](NewRowWindow &t) { t.press(Qt::Key_F2); t.type(s("w")); }, "'x';'w';'z'"},
        // Without the editor a letter searches the column: "z" would move to the third row.
        {"a name typed at once", [](NewRowWindow &t) { t.type(s("zz")); }, "'x';'zz';'z'"},
        {"no key: the click's own edit",
         [](NewRowWindow &t) {
             QTest::qWait(QApplication::doubleClickInterval() + 200);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
             t.type(s("v"));
         },
         "'x';'v';'z'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        clickTable("grp");
        clickCell(1, "name");
        ASSERT_EQ(currentId(), s("2"));
        clickCell(1, "name");
        c.keys(*this);
        EXPECT_NE(grid->View()->indexWidget(cell(1, "name")), nullptr) << "the second row's name is being edited";
        press(Qt::Key_Return);
        clickButton(vmx::TVmxDBNavigator::nbPost);
        vmx::TDLSQLiteDatabase db;
        db.SetFileName(file);
        db.Open();
        EXPECT_EQ(db.GetStringValue(s("select group_concat(quote(name), ';') from (select name from grp order by id)")),
                  s(c.stored));
        startAgain();
    }
}

// A full-text table's rows are typed over, added and deleted in the grid as in a table's: SQLite
// keeps them by their rowid, and its index follows every change.
TEST_F(NewRowWindow, AFullTextTableIsEditedInTheGridAsSQLiteAllows)
{
    clickTable("notes");
    vmx::TDLTable &ds = data->DataSet();
    ASSERT_TRUE(ds.CanModify());
    const auto notes = [this] {
        vmx::TDLSQLiteDatabase db;
        db.SetFileName(file);
        db.Open();
        return db.GetStringValue(s("select group_concat(r, ';') from (select rowid || ',' || quote(title) || ',' || "
                                   "quote(body) as r from notes order by rowid)"))
               + u'|'
               + db.GetStringValue(s("select group_concat(rowid, ',') from notes where notes match 'uno OR three'"));
    };

    clickCell(0, "title");
    press(Qt::Key_F2);
    press(Qt::Key_A, Qt::ControlModifier);
    type(s("uno"));
    press(Qt::Key_Return);
    if (view->Navigator()->Button(vmx::TVmxDBNavigator::nbPost)->isEnabled())
        clickButton(vmx::TVmxDBNavigator::nbPost);
    EXPECT_EQ(notes(), s("1,'uno','first text';2,'two','second text'|1"));

    clickCell(1, "title");
    clickButton(vmx::TVmxDBNavigator::nbInsert);
    ASSERT_EQ(ds.State(), vmx::dsInsert);
    clickCell(1, "title");
    press(Qt::Key_F2);
    type(s("three"));
    clickButton(vmx::TVmxDBNavigator::nbPost);
    EXPECT_EQ(notes(), s("1,'uno','first text';2,'two','second text';3,'three',NULL|1,3"));

    auto messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> scoped(messages);
    messages->answers = {vmx::mrYes};
    clickCell(0, "title");
    clickButton(vmx::TVmxDBNavigator::nbDelete);
    EXPECT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(notes(), s("2,'two','second text';3,'three',NULL|3"));
}

namespace {

// Another program: a connection of its own on a thread of its own, with its own event loop,
// that adds one to items.counter of row 1 every few milliseconds until it is stopped, and
// counts its commits.
class CounterWriter : public QThread
{
public:
    explicit CounterWriter(QString file) : m_file(std::move(file)) { start(); }
    ~CounterWriter() override { stop(); }
    void stop()
    {
        quit();
        wait();
    }
    std::atomic<int> commits{0};
    std::atomic<int> failures{0};

protected:
    void run() override
    {
        vmx::TDLSQLiteDatabase other;
        other.SetFileName(m_file);
        other.Open();
        other.Execute(s("pragma busy_timeout = 10000"));
        QTimer timer;
        timer.setInterval(3);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            try {
                other.Execute(s("update items set counter = counter + 1 where id = 1"));
                ++commits;
            } catch (const std::exception &) {
                ++failures;
            }
        });
        timer.start();
        exec();
    }

private:
    QString m_file;
};

} // namespace

// A row another program keeps changing can be edited: the post finds the row no longer as it
// was read, shows it as it is now beside the edit, and the user applies the edit to it (only
// the column edited is written, and the other program's counter stays as that program left
// it) or drops it (the grid then shows the row as it is now). Typed into the grid's cell.
TEST(GridRows, AnEditOfARowAnotherProgramKeepsChangingIsAppliedToTheRowAsItIsNowOrDropped)
{
    struct Case
    {
        const char *name;
        const char *journal;
        const char *options;
        bool sorted;
    };
    const Case cases[] = {{"WAL", "wal", "", false},
                          {"WAL, without rowid, sorted by a header click", "wal", " without rowid", true},
                          {"rollback journal", "delete", "", false}};
    for (const Case &c : cases) {
        for (const bool apply : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (apply ? ", applied" : ", dropped"));
            DataTabOnTable f;
            auto options = std::make_shared<ScriptedOptions>();
            ScopedService<vmx::IOptionDialog> scopedOptions(options);
            auto messages = std::make_shared<RecordedMessages>();
            ScopedService<vmx::IMessageDialog> scopedMessages(messages);
            QStringList errors;
            const vmx::ExceptionHandler previous =
                vmx::SetExceptionHandler([&](const vmx::ExceptionReport &report) { errors << report.message; });
            const auto restore = qScopeGuard([&] { vmx::SetExceptionHandler(previous); });
            f.open({s("pragma journal_mode = %1").arg(s(c.journal)),
                    s("create table items(id integer primary key, name text, counter integer not null default 0)%1")
                        .arg(s(c.options)),
                    s("insert into items(id, name) values (1, 'one'), (2, 'two')")},
                   s("items"));
            f.db->Execute(s("pragma busy_timeout = 10000"));
            if (c.sorted)
                f.clickHeader("name");
            QTableView *view = f.grid()->View();
            const int column = f.grid()->ColumnOfField(f.table.FieldByName(s("name")));
            const QModelIndex index = f.grid()->IndexOfDataRow(0, column);
            ASSERT_EQ(index.data().toString(), s("one"));

            CounterWriter writer(f.dir.file(s("rows.db")));
            ASSERT_TRUE(waitUntil([&] { return writer.commits >= 3; }));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
            processPendingEvents();
            QTest::keyClick(view, Qt::Key_F2);
            processPendingEvents();
            auto *editor = qobject_cast<QLineEdit *>(view->indexWidget(index));
            ASSERT_NE(editor, nullptr);
            editor->selectAll();
            QTest::keyClicks(editor, s("edited"));
            // The other program commits again while the user types.
            const int seen = writer.commits;
            ASSERT_TRUE(waitUntil([&] { return writer.commits >= seen + 3; }));
            options->answers = {apply ? 0 : 1};
            QTest::keyClick(editor, Qt::Key_Return);
            processPendingEvents();
            // The navigator's post button, as the user saves the row.
            QTest::mouseClick(f.view->Navigator()->Button(vmx::TVmxDBNavigator::nbPost), Qt::LeftButton);
            processPendingEvents();
            writer.stop();
            EXPECT_EQ(writer.failures, 0);
            EXPECT_EQ(errors, QStringList());
            EXPECT_EQ(f.table.State(), vmx::dsBrowse);

            // Asked once, with the row as it is now beside the edit.
            ASSERT_EQ(options->prompts.size(), 1u);
            const QString &prompt = options->prompts.front();
            EXPECT_TRUE(prompt.contains(s("name: 'one'; your edit: 'edited'"))) << prompt.toStdString();
            EXPECT_TRUE(prompt.contains(QRegularExpression(s("counter: [0-9]+ \\(was [0-9]+ when read\\)"))))
                << prompt.toStdString();
            EXPECT_EQ(options->choices.front().size(), 3);

            // Nothing of the other program's is written over: the counter holds its every commit.
            EXPECT_EQ(f.db->GetStringValue(s("select counter from items where id = 1")), QString::number(writer.commits));
            EXPECT_EQ(f.db->GetStringValue(s("select group_concat(quote(name), ',') from (select name from items order by id)")),
                      apply ? s("'edited','two'") : s("'one','two'"));
            // The grid shows the row as the file holds it, without being read again.
            EXPECT_EQ(f.grid()->IndexOfDataRow(0, column).data().toString(), apply ? s("edited") : s("one"));
            f.close();
        }
    }
}

// Another program deletes a run of rows around the current one (itself among them) of a file of
// 3,000 rows, while the grid shows them, and commits; the grid reads its rows again as it
// scrolls away and back. Every command acts on the row the grid shows as current, which is
// SQLite's row at that number: a search that finds nothing leaves the record on it, Down goes to
// the row after it, and the Record Editor, Set Cells To Value and a value typed into its cell
// write that row and no other. A table with a rowid and one without, a view with INSTEAD OF
// triggers; a write-ahead log and a rollback journal; in the table's order, sorted by a header
// click, and under a filter of the filter row that the dataset keeps itself (a date).
TEST(GridRows, AfterAnotherConnectionDeletedRowsTheCommandsActOnTheRowShownCurrent)
{
    enum class Road { Search, Down, RecordEditor, SetCells, Cell, Refresh };
    const std::pair<Road, const char *> roads[] = {{Road::Search, "a search that finds nothing"},
                                                   {Road::Down, "Down"},
                                                   {Road::RecordEditor, "Record Editor"},
                                                   {Road::SetCells, "Set Cells To Value"},
                                                   {Road::Cell, "typed into the cell"},
                                                   {Road::Refresh, "the navigator's Refresh"}};
    struct Neighbour
    {
        const char *name;
        const char *journal;
        const char *table; // the table t, as created
        bool view = false; // shown through the view w
        bool sorted = false;
        bool filtered = false;
    };
    const char *const rowid = "create table t(id integer primary key, name text, v text, d date)";
    const char *const withoutRowid = "create table t(name text primary key, id integer not null, v text, d date) without rowid";
    const Neighbour neighbours[] = {
        {"rowid, wal", "wal", rowid},
        {"rowid, wal, sorted", "wal", rowid, false, true},
        {"rowid, rollback journal", "delete", rowid},
        {"rowid, rollback journal, sorted", "delete", rowid, false, true},
        {"without rowid, wal, filtered", "wal", withoutRowid, false, false, true},
        {"without rowid, rollback journal, sorted", "delete", withoutRowid, false, true},
        {"view, wal", "wal", rowid, true},
        {"rowid, wal, sorted and filtered", "wal", rowid, false, true, true},
    };
    QStringList errors;
    const vmx::ExceptionHandler previous =
        vmx::SetExceptionHandler([&](const vmx::ExceptionReport &report) { errors << report.message; });
    const auto restore = qScopeGuard([&] { vmx::SetExceptionHandler(previous); });
    for (const Neighbour &n : neighbours) {
        DataTabOnTable f;
        QStringList statements = {s("pragma journal_mode = %1").arg(s(n.journal)), s(n.table),
                                  s("with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
                                    "insert into t(id, name, v, d) select i, printf('t%05d', i), 'v', "
                                    "case when i % 4 = 0 then '2019-05-01' else '2021-02-03' end from n")};
        if (n.view)
            statements << s("create view w as select id, name, v, d from t")
                       << s("create trigger wu instead of update on w begin update t set v = new.v where id = old.id; end");
        f.open(statements, n.view ? s("w") : s("t"));
        if (n.filtered) {
            f.grid()->SetShowFilter(true);
            processPendingEvents();
            f.typeFilter("d", "> 2020-01-01");
            ASSERT_FALSE(f.table.ServerFilter());
        }
        if (n.sorted)
            f.clickHeader("name");
        const QString where = n.filtered ? s(" where d > '2020-01-01'") : QString();
        const QString order = n.sorted ? s(" order by name") : QString();
        QTableView *view = f.grid()->View();
        const int nameColumn = f.grid()->ColumnOfField(f.table.FieldByName(s("name")));
        const auto shownCurrent = [&] { return view->model()->index(view->currentIndex().row(), nameColumn).data().toString(); };
        int start = 1199;
        for (const auto &[road, roadName] : roads) {
            SCOPED_TRACE(std::string(n.name) + ", " + roadName);
            errors.clear();
            f.grid()->SetCellSelect(road == Road::SetCells);
            f.click(start);
            processPendingEvents();
            const QString clicked = f.table.FieldByName(s("name"))->AsString();
            ASSERT_EQ(shownCurrent(), clicked);
            const int clickedRecNo = f.table.RecNo();
            // Another program's delete, on a thread of its own: with a rollback journal it waits
            // until the grid's read lets go of the file, which the window's own loop does.
            const int id = f.table.FieldByName(s("id"))->AsInteger();
            std::atomic<bool> deleted = false;
            std::thread other([&, file = f.dir.file(s("rows.db"))] {
                vmx::TDLSQLiteDatabase db;
                db.SetFileName(file);
                db.Open();
                db.Execute(s("pragma busy_timeout = 20000"));
                db.Execute(s("delete from t where id between %1 and %2").arg(id - 40).arg(id + 40));
                deleted = true;
            });
            const bool done = waitUntil([&] { return deleted.load(); }, std::chrono::seconds(30));
            other.join();
            ASSERT_TRUE(done);
            if (road == Road::Refresh) {
                // The rows read again at once: the current row is gone, and the row now at its
                // number is current, found without reading every row.
                QToolButton *refresh = f.view->Navigator()->Button(vmx::TVmxDBNavigator::nbRefresh);
                ASSERT_TRUE(refresh->isEnabled());
                QTest::mouseClick(refresh, Qt::LeftButton);
                processPendingEvents();
                EXPECT_EQ(f.table.RecNo(), clickedRecNo);
            } else {
                // Scrolled away and back, as a user looks around, who waits each time until the
                // rows scrolled to show: a scroll back before the grid read the rows scrolled
                // away to finds the rows read before the delete still held, and reads nothing.
                QScrollBar *bar = f.grid()->RowScrollBar();
                const auto scrollTo = [&](int top) {
                    bar->setValue(top);
                    const bool read = waitUntil([&] {
                        return !f.grid()->Busy() && rowHeld(f.table, f.table.StoreIndexOfRecNo(bar->value() + 1));
                    });
                    // The view takes the rows read in a queued call.
                    processPendingEvents();
                    return read;
                };
                const int away = start > f.table.RecordCount() / 2 ? 0 : f.table.RecordCount() - 1;
                // Rows not held yet: the grid reads them after the delete.
                ASSERT_FALSE(rowHeld(f.table, f.table.StoreIndexOfRecNo(away + 1)));
                ASSERT_TRUE(scrollTo(away));
                ASSERT_TRUE(scrollTo(start - 5));
            }
            const QString shown = shownCurrent();
            ASSERT_FALSE(shown.isEmpty());
            const auto sqliteRowAt = [&](int recNo) {
                return f.db->GetStringValue(
                    s("select name from t%1%2 limit 1 offset %3").arg(where, order).arg(recNo - 1));
            };
            EXPECT_EQ(shown, sqliteRowAt(f.table.RecNo())) << "the row shown current, at " << f.table.RecNo();
            // The count the read asked for comes apart from the window.
            ASSERT_TRUE(waitUntil([&] { return !f.table.CountWanted() && !f.grid()->Busy(); })) << "no count came";
            EXPECT_EQ(f.table.RecordCount(), f.db->GetStringValue(s("select count(*) from t%1").arg(where)).toInt());
            switch (road) {
            case Road::Search: {
                vmx::TDataSearch search;
                QStringList said;
                search.OnWarning = [&](const QString &text) { said << text; };
                search.SearchOptions.gsSearchText = s("nothing like it");
                search.SearchOptions.gsFieldsText = s("name");
                EXPECT_FALSE(search.SearchNext(&f.table, f.grid(), f.table.FieldByName(s("name"))));
                ASSERT_TRUE(waitForGridWork(*f.grid()));
                processPendingEvents();
                EXPECT_EQ(said, QStringList{s("Text not found")});
                EXPECT_EQ(shownCurrent(), shown);
                break;
            }
            case Road::Down: {
                const int before = f.table.RecNo();
                view->setFocus();
                QTest::keyClick(view, Qt::Key_Down);
                processPendingEvents();
                EXPECT_EQ(f.table.RecNo(), before + 1);
                EXPECT_EQ(shownCurrent(), sqliteRowAt(before + 1));
                break;
            }
            case Road::RecordEditor:
                editInRecordEditor(f);
                break;
            case Road::Refresh:
                break;
            case Road::SetCells:
            case Road::Cell: {
                // A click on the current row's cell in column v.
                const QModelIndex cell = view->model()->index(view->currentIndex().row(),
                                                              f.grid()->ColumnOfField(f.table.FieldByName(s("v"))));
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
                processPendingEvents();
                if (road == Road::SetCells)
                    setCellsToEdited(f);
                else
                    typeEditedIntoCurrentCell(f, cell);
                break;
            }
            }
            processPendingEvents();
            EXPECT_EQ(errors, QStringList());
            EXPECT_EQ(f.table.FieldByName(s("name"))->AsString(), shownCurrent()) << "the record and the row shown current";
            if (road == Road::RecordEditor || road == Road::SetCells || road == Road::Cell)
                EXPECT_EQ(f.db->GetStringValue(s("select group_concat(name) from t where v = 'edited'")), shown);
            f.db->Execute(s("update t set v = 'v' where v = 'edited'"));
            start += 120;
        }
        f.close();
    }
}

// Ctrl+End right after another connection deleted the last rows of the grid's order: the rows
// shown at the end are SQLite's last rows now, numbered within the count. The grid's first page
// was read in the snapshot before the delete, and its statement may still hold that snapshot.
TEST(GridRows, CtrlEndRightAfterAnotherConnectionsDeleteShowsSQLitesLastRowsWithinTheCount)
{
    for (const char *journal : {"wal", "delete"}) {
        for (const int waitMs : {0, 50, 400}) {
            SCOPED_TRACE(std::string(journal) + ", Ctrl+End " + std::to_string(waitMs) + " ms after the delete");
            DataTabOnTable f;
            f.open({s("pragma journal_mode = %1").arg(s(journal)), s("create table t(id integer primary key, name text)"),
                    s("with recursive n(i) as (select 1 union all select i + 1 from n where i < 1300) "
                      "insert into t select i, printf('t%05d', (i * 7919) % 1300) from n")},
                   s("t"));
            f.clickHeader("name");
            // Another program's delete, on a thread of its own: with a rollback journal it waits
            // until the grid's read lets go of the file, which the window's own loop does.
            std::atomic<bool> deleted = false;
            std::thread other([&, file = f.dir.file(s("rows.db"))] {
                vmx::TDLSQLiteDatabase db;
                db.SetFileName(file);
                db.Open();
                db.Execute(s("pragma busy_timeout = 20000"));
                db.Execute(s("delete from t where id in (select id from t order by name desc, rowid desc limit 130)"));
                deleted = true;
            });
            const bool done = waitUntil([&] { return deleted.load(); }, std::chrono::seconds(30));
            other.join();
            ASSERT_TRUE(done);
            if (waitMs > 0)
                QTest::qWait(waitMs);
            QTableView *view = f.grid()->View();
            view->setFocus();
            QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
            ASSERT_TRUE(waitForGridWork(*f.grid()));
            processPendingEvents();
            const QStringList expected =
                f.db->GetStringValue(s("select group_concat(id, ',') from (select id from t order by name, rowid)")).split(u',');
            const int count = int(expected.size());
            ASSERT_EQ(count, 1170);
            EXPECT_EQ(f.table.RecordCount(), count);
            EXPECT_EQ(f.table.RecNo(), count);
            EXPECT_EQ(f.table.FieldByName(s("id"))->AsString(), expected.last());
            const int idColumn = f.grid()->ColumnOfField(f.table.FieldByName(s("id")));
            QStringList shown;
            for (int row = count - 20; row < count; ++row) {
                const QModelIndex index = f.grid()->IndexOfDataRow(row, idColumn);
                shown << (index.isValid() ? index.data().toString() : s("-"));
            }
            EXPECT_EQ(shown, expected.mid(count - 20));
            EXPECT_FALSE(f.grid()->IndexOfDataRow(count, idColumn).isValid()) << "a row past the last";
        }
    }
}

// Rows scrolled to that were not read yet are read after the paint that meets them, never
// inside it: the paint steps no statement, and the rows then show.
TEST(GridRows, APaintStepsNoStatementAndTheRowsItMetUnreadShowAfterIt)
{
    DataTabOnTable f;
    f.open({s("create table t(id integer primary key, name text)"),
            s("with recursive n(i) as (select 1 union all select i + 1 from n where i < 20000) "
              "insert into t select i, printf('row %05d', i) from n")},
           s("t"));
    f.table.CalcRecordCount();
    processPendingEvents();
    vmx::TSQLite3Driver &d = *f.db->SQLite3Driver();
    ASSERT_NE(d.sqlite3_db_status, nullptr);
    // Every page a statement reads is a hit or a miss of the connection's page cache.
    const auto pagesRead = [&] {
        int hits = 0, misses = 0, highest = 0;
        d.sqlite3_db_status(f.db->Handle(), SQLITE_DBSTATUS_CACHE_HIT, &hits, &highest, 0);
        d.sqlite3_db_status(f.db->Handle(), SQLITE_DBSTATUS_CACHE_MISS, &misses, &highest, 0);
        return qint64(hits) + misses;
    };
    const int idColumn = f.grid()->ColumnOfField(f.table.FieldByName(s("id")));
    for (const int top : {15000, 9000, 19950}) {
        SCOPED_TRACE(top);
        f.grid()->RowScrollBar()->setValue(top);
        const qint64 before = pagesRead();
        f.grid()->View()->viewport()->repaint();
        EXPECT_EQ(pagesRead(), before) << "the paint read rows";
        ASSERT_TRUE(waitUntil([&] { return f.grid()->IndexOfDataRow(top, idColumn).isValid(); }));
        EXPECT_EQ(f.grid()->IndexOfDataRow(top, idColumn).data().toString(), QString::number(top + 1));
    }
}

// What the bar of the grid's work read apart says; empty without one. The bar of work on the
// window's thread stays, hidden, once shown.
QString coverSays(const vmx::TVmxDBGridDX &grid)
{
    auto *cover = grid.findChild<QWidget *>(s("BusyCover"));
    auto *caption = cover ? cover->findChild<QLabel *>(s("BusyCaption")) : nullptr;
    return grid.Busy() && caption ? caption->text() : QString();
}

// Ctrl+End on a table in its key's order, its rows not counted: the last rows are read in the
// key's order turned around, whose first row is at hand, so they are shown within the key
// press itself, the cursor on the last, without a cover dimming the rows first; the count
// follows apart, its bar leaving the rows to input, and numbers them. Timed by the machine's
// scheduler, the read is given three tries to end within that blink.
TEST(GridRows, CtrlEndInTheKeysOrderShowsTheLastRowsWithinTheKeyPress)
{
    const QStringList statements{s("create table t(id integer primary key, name text)"),
                                 s("with recursive n(i) as (select 1 union all select i + 1 from n where i < 20000) "
                                   "insert into t select i, printf('row %05d', i) from n")};
    QStringList tries;
    for (int attempt = 0; attempt < 3 && tries.value(tries.size() - 1) != s("at once"); ++attempt) {
        DataTabOnTable f;
        f.open(statements, s("t"));
        // Show record counts unchecked: the rows are counted by Ctrl+End alone.
        f.table.Close();
        f.table.RecordCounting = false;
        f.table.Open();
        processPendingEvents();
        taviro::TSQLiteDBGrid &grid = *f.grid();
        QTableView *view = grid.View();
        ASSERT_FALSE(f.table.ValidRecordCount()) << "counted before Ctrl+End: the test shows nothing";
        const int idColumn = grid.ColumnOfField(f.table.FieldByName(s("id")));
        view->setFocus();
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        const QString cover = coverSays(grid);
        const QString current = view->currentIndex().siblingAtColumn(idColumn).data().toString();
        tries << (f.table.FieldByName(s("id"))->AsString() == s("20000") && current == s("20000")
                          && (cover.isEmpty() || cover == s("Counting rows\u2026"))
                      ? s("at once")
                      : s("cursor on %1, cover %2").arg(current, cover));
        ASSERT_TRUE(waitForGridWork(grid));
        processPendingEvents();
        EXPECT_EQ(f.table.RecordCount(), 20000);
        EXPECT_EQ(f.table.RecNo(), 20000);
        EXPECT_EQ(grid.IndexOfDataRow(19999, idColumn).data().toString(), s("20000"));
        EXPECT_EQ(grid.IndexOfDataRow(19980, idColumn).data().toString(), s("19981"));
        f.close();
    }
    EXPECT_EQ(tries.last(), s("at once")) << tries.join(s("; ")).toStdString();
}

// The captions of the grid's work, in turn, seen while SQLite stepped apart from the window for
// it, until the work ended.
QStringList captionsApart(const vmx::TVmxDBGridDX &grid, vmx::TDLSQLiteDatabase &db)
{
    QStringList seen;
    while (readingApart(grid, db)) {
        const QString caption = coverSays(grid);
        if (seen.value(seen.size() - 1) != caption)
            seen << caption;
        waitUntil([&] { return !grid.Busy() || coverSays(grid) != caption; }, std::chrono::seconds(60));
    }
    return seen;
}

// A view of a large table whose count SQLite cannot take from the table's pages alone: it tests
// every row.
QStringList largeTableAndView()
{
    return {s("create table t(id integer primary key, name text)"),
            s("with recursive c(x) as (select 1 union all select x + 1 from c where x < 1200000) "
              "insert into t select x, printf('n%07d', x * 7919 % 1200007) from c"),
            s("create view v as select id, name from t where name <> ''")};
}

// A table of Rows rows for the grid's search, the rows holding what is searched placed by
// Random: two names holding "Needle", a REAL that shows as "1000.0" (every other r shows
// as "x.5") and a blob holding the bytes of "haystack"; a view of it.
QStringList searchedTable(QRandomGenerator &random, int rows, int (&places)[4])
{
    for (int &place : places)
        place = int(random.bounded(rows / 4, rows));
    std::sort(std::begin(places), std::end(places));
    return {s("pragma journal_mode = wal"), s("create table t(id integer primary key, name text, r real, b blob)"),
            s("with recursive c(x) as (select 1 union all select x + 1 from c where x < %1) "
              "insert into t select x, printf('n%07d', x * 7919 % 1000003), x + 0.5, null from c")
                .arg(rows),
            s("update t set name = name || ' Needle' where id in (%1, %2)").arg(places[0]).arg(places[2]),
            s("update t set r = 1000.0 where id = %1").arg(places[1]),
            s("update t set b = cast('a haystack' as blob) where id = %1").arg(places[3]),
            s("create view v as select * from t")};
}

// The grid's search (Find Next, Find Previous) on a large table, a view and the SQL tab's
// query, sorted and under the filter row: the rows are stepped apart from the window, the
// cursor staying until the row is found, and the row found is the one SQLite finds in the
// grid's order: forwards and backwards, from the start and on from the last match, matching the
// text the grid shows (a REAL as "1000.0") and a blob's bytes. Stop leaves the cursor.
TEST(GridRows, FindStepsTheRowsApartAndStopsOnTheRowSQLiteFinds)
{
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    QRandomGenerator random(seed);
    constexpr int rows = 300000;
    int places[4];
    const QStringList statements = searchedTable(random, rows, places);
    for (const char *object : {"t", "v", "query"}) {
        SCOPED_TRACE(object);
        const bool query = std::strcmp(object, "query") == 0;
        std::optional<DataTabOnTable> tab;
        std::optional<SQLTabOn> sqlTab;
        if (query) {
            sqlTab.emplace(statements.join(u';'));
            sqlTab->run("select * from v");
        } else {
            tab.emplace();
            tab->open(statements, s(object));
        }
        TSQLiteDBGrid &grid = tab ? *tab->grid() : *sqlTab->view->Grid();
        vmx::TDataSet &ds = tab ? static_cast<vmx::TDataSet &>(tab->table) : *sqlTab->vm.DataSet();
        vmx::TDLSQLiteDatabase &db = tab ? *tab->db : *sqlTab->base.db;
        QTableView &view = *grid.View();
        vmx::TDataSearch search;
        QStringList said;
        search.OnWarning = [&](const QString &text) { said << text; };
        grid.StopDelayMs = 60000;
        const auto id = [&] { return ds.FieldByName(s("id"))->AsString(); };
        // SQLite's first row (or last, backwards) of t under Where in the order of Order, after
        // (or before) the row of id After.
        const auto sqliteFinds = [&](const QString &where, const QString &order, bool backwards, const QString &after) {
            QString condition = where;
            if (!after.isEmpty())
                condition += s(" and %1 %2 (select %1 from t where id = %3)")
                                 .arg(order, backwards ? s("<") : s(">"), after);
            return db.GetStringValue(s("select id from t where %1 order by %2 %3 limit 1")
                                         .arg(condition, order, backwards ? s("desc") : s("asc")));
        };
        // The row's number in the rows shown, by SQLite: those before it in the grid's order,
        // ascending by Column, under Where.
        const auto rowOf = [&](const QString &rowId, const char *column = "id", const QString &where = s("1")) {
            return db.GetStringValue(s("select count(*) from t where %2 and %1 < (select %1 from t where id = %3)")
                                         .arg(s(column), where, rowId)).toInt() + 1;
        };
        // The search as Find Next (or Find Previous) runs it, on from the last match where it
        // continues, or as the dialog's OK does from the start; the window answers meanwhile.
        const auto find = [&](const char *text, const char *fields, bool backwards, bool watchApart = false,
                              bool fromStart = false) {
            search.SearchOptions.gsSearchText = s(text);
            search.SearchOptions.gsFieldsText = s(fields);
            const int recNo = ds.RecNo();
            testsupport::TPingingUser user(grid);
            user.pressStop = false;
            bool apart = false;
            user.during([&] {
                vmx::TField *field = grid.SelectedField();
                if (fromStart)
                    search.Search(&ds, &grid, false, backwards, search.SearchOptions.gsFieldsText, field);
                else if (backwards)
                    search.SearchPrev(&ds, &grid, field);
                else
                    search.SearchNext(&ds, &grid, field);
                if (watchApart) {
                    apart = readingApart(grid, db);
                    EXPECT_EQ(ds.RecNo(), recNo) << "the cursor moved before the row was found";
                }
                ASSERT_TRUE(waitForGridWork(grid));
            });
            processPendingEvents();
            EXPECT_LT(user.worstMs, 100.0) << "at " << user.worstAtMs << " ms of " << user.actionMs;
            if (watchApart)
                EXPECT_TRUE(apart) << "the rows were not searched apart from the window";
        };
        const auto expectOn = [&](const QString &rowId, int recNo, const char *field) {
            ASSERT_FALSE(rowId.isEmpty());
            EXPECT_EQ(id(), rowId);
            EXPECT_EQ(ds.RecNo(), recNo);
            ASSERT_NE(grid.SelectedField(), nullptr);
            EXPECT_EQ(grid.SelectedField()->FieldName(), s(field));
            const int column = grid.ColumnOfField(ds.FieldByName(s(field)));
            EXPECT_EQ(view.currentIndex(), grid.IndexOfDataRow(ds.RecNo() - 1, column));
            EXPECT_EQ(said, QStringList());
            said.clear();
        };
        const QString needle = s("instr(lower(name), 'needle')");
        {
            SCOPED_TRACE("in the table's order");
            find("needle", "name", false, true);
            const QString first = sqliteFinds(needle, s("id"), false, QString());
            expectOn(first, rowOf(first), "name");
            find("needle", "name", false);
            const QString second = sqliteFinds(needle, s("id"), false, first);
            expectOn(second, rowOf(second), "name");
            // No third: the cursor stays on the second.
            find("needle", "name", false);
            EXPECT_EQ(said, QStringList{s("Text not found")});
            said.clear();
            EXPECT_EQ(id(), second);
            find("needle", "name", true);
            expectOn(first, rowOf(first), "name");
            // Backwards from the start, in every field: the last row holding it.
            find("NEEDLE", "", true, false, true);
            expectOn(second, rowOf(second), "name");
            find("1000.0", "r", false, false, true);
            const QString real = sqliteFinds(s("r = 1000.0 and typeof(r) = 'real'"), s("id"), false, QString());
            expectOn(real, rowOf(real), "r");
            find("haystack", "b", false, false, true);
            const QString blob = sqliteFinds(s("instr(b, cast('haystack' as blob))"), s("id"), false, QString());
            expectOn(blob, rowOf(blob), "b");
        }
        {
            SCOPED_TRACE("stopped");
            view.setFocus();
            QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
            ASSERT_TRUE(waitForGridWork(grid));
            QTest::keyClick(&view, Qt::Key_Down);
            processPendingEvents();
            const int recNo = ds.RecNo();
            grid.StopDelayMs = 0;
            search.SearchOptions.gsSearchText = s("nowhere at all");
            search.SearchOptions.gsFieldsText = QString();
            search.SearchNext(&ds, &grid, grid.SelectedField());
            ASSERT_TRUE(readingApart(grid, db));
            EXPECT_EQ(coverSays(grid), s("Searching\u2026"));
            auto *stop = grid.findChild<QPushButton *>(s("BusyStop"));
            ASSERT_TRUE(stop && stop->isVisible());
            QTest::mouseClick(stop, Qt::LeftButton);
            ASSERT_TRUE(waitForGridWork(grid));
            processPendingEvents();
            EXPECT_EQ(ds.RecNo(), recNo);
            EXPECT_EQ(said, QStringList());
            grid.StopDelayMs = 60000;
        }
        if (tab) {
            SCOPED_TRACE("another connection takes the text out of the first row during the search");
            vmx::TDLSQLiteDatabase other;
            other.SetFileName(db.FileName());
            other.Open();
            const QString taken = sqliteFinds(needle, s("id"), false, QString());
            const QString name = db.GetStringValue(s("select name from t where id = %1").arg(taken));
            search.SearchOptions.gsSearchText = s("needle");
            search.Search(&ds, &grid, false, false, s("name"), grid.SelectedField());
            ASSERT_TRUE(readingApart(grid, db));
            other.Execute(s("update t set name = 'n-' where id = %1").arg(taken));
            ASSERT_TRUE(waitForGridWork(grid));
            processPendingEvents();
            // The grid's connection may still stand in a read begun before the update (a
            // statement of its rows part-way): the row found is the first holding the text in
            // what that connection reads, and shows the text. Where it reads the update, the
            // row taken out is passed over.
            const QString now = sqliteFinds(needle, s("id"), false, QString());
            const bool updateRead = db.GetStringValue(s("select name from t where id = %1").arg(taken)) == s("n-");
            EXPECT_EQ(now == taken, !updateRead);
            expectOn(now, rowOf(now), "name");
            EXPECT_TRUE(ds.FieldByName(s("name"))->AsString().contains(s("needle"), Qt::CaseInsensitive));
            other.Execute(s("update t set name = '%1' where id = %2").arg(name, taken));
        }
        if (tab) {
            SCOPED_TRACE("the window's thread takes the connection again and again during the search");
            // Backwards from the start, every row is read: time for the turns to come. Done on the
            // window's thread at last, the search leaves every row read: the sort below reads
            // them anew.
            view.setFocus();
            QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
            ASSERT_TRUE(waitForGridWork(grid));
            search.SearchOptions.gsSearchText = s("NEEDLE");
            search.SearchOptions.gsFieldsText = QString();
            search.Search(&ds, &grid, false, true, QString(), grid.SelectedField());
            // As the window's own work on the connection takes it (a refresh, a filter), each
            // time the read holds it inside a step: the read gives way and begins again.
            vmx::TSQLite3Driver &driver = *db.SQLite3Driver();
            sqlite3_mutex *mutex = driver.sqlite3_db_mutex(db.Handle());
            int turns = 0;
            for (int looks = 0; grid.Busy() && looks < 1000000; ++looks) {
                QCoreApplication::processEvents();
                if (driver.sqlite3_mutex_try(mutex) == SQLITE_OK) {
                    driver.sqlite3_mutex_leave(mutex);
                    continue;
                }
                const vmx::TDLSQLiteDatabase::THandleTurn turn(db);
                ++turns;
            }
            EXPECT_GT(turns, 3);
            ASSERT_TRUE(waitForGridWork(grid));
            processPendingEvents();
            const QString last = sqliteFinds(needle, s("id"), true, QString());
            expectOn(last, rowOf(last), "name");
        }
        if (tab) {
            SCOPED_TRACE("sorted by name, descending");
            tab->clickHeader("name");
            tab->clickHeader("name");
            ASSERT_EQ(view.horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
            const auto rowDescending = [&](const QString &rowId) {
                return db.GetStringValue(s("select count(*) from t where name > (select name from t where id = %1)")
                                             .arg(rowId)).toInt() + 1;
            };
            find("needle", "name", false, true, true);
            const QString first
                = db.GetStringValue(s("select id from t where %1 order by name desc limit 1").arg(needle));
            expectOn(first, rowDescending(first), "name");
            find("needle", "name", false);
            const QString second
                = db.GetStringValue(s("select id from t where %1 order by name desc limit 1 offset 1").arg(needle));
            expectOn(second, rowDescending(second), "name");
            find("needle", "name", true);
            expectOn(first, rowDescending(first), "name");
        }
        if (tab) {
            SCOPED_TRACE("under the filter row");
            grid.SetShowFilter(true);
            processPendingEvents();
            tab->clickHeader("id");
            const QString bound = db.GetStringValue(s("select name from t where id = %1").arg(places[0])).left(8);
            tab->typeFilter("name", (s("> ") + bound).toUtf8().constData());
            ASSERT_TRUE(waitForGridWork(grid));
            view.setFocus();
            const QString where = s("%1 and name > '%2'").arg(needle, bound);
            find("needle", "name", false, false, true);
            const QString first = sqliteFinds(where, s("id"), false, QString());
            expectOn(first, rowOf(first, "id", s("name > '%1'").arg(bound)), "name");
        }
        if (tab)
            tab->close();
    }
}

// Ctrl+End on rows SQLite cannot read backwards (a view in its own order, the same under the
// filter row, the SQL tab's query sorted by its own ORDER BY): the rows are counted apart from
// the window, then their statement steps apart to where the last page begins, and the window
// reads that page alone. Stop of the count, or a Ctrl+Home meanwhile, leaves the first rows
// shown; Stop of the steps leaves them too, the count known. Read to its end, the cursor stands
// on SQLite's last row, numbered by SQLite's own count.
TEST(GridRows, CtrlEndOnRowsThatCannotBeReadBackwardsIsCountedAndReadApart)
{
    const struct
    {
        const char *name, *object, *query, *filter;
        // The rows' ids as the grid shows them, in its order.
        const char *rows;
    } cases[] = {
        {"view", "v", nullptr, nullptr, "select id from v"},
        {"view under the filter row", "v", nullptr, ">= n0600000", "select id from v where name >= 'n0600000'"},
        {"query in its own order", nullptr, "select id, name from v order by name", nullptr, "select id from v order by name"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<DataTabOnTable> tab;
        std::optional<SQLTabOn> sqlTab;
        if (c.object) {
            tab.emplace();
            tab->open(largeTableAndView(), s(c.object));
            // Show record counts unchecked: the rows are counted by Ctrl+End alone.
            tab->table.Close();
            tab->table.RecordCounting = false;
            tab->table.Open();
        } else {
            sqlTab.emplace(largeTableAndView().join(u';'));
            sqlTab->run(c.query);
        }
        taviro::TSQLiteDBGrid &grid = tab ? *tab->grid() : *sqlTab->view->Grid();
        vmx::TDLDataSet &ds = tab ? static_cast<vmx::TDLDataSet &>(tab->table) : dynamic_cast<vmx::TDLDataSet &>(*sqlTab->vm.DataSet());
        vmx::TDLSQLiteDatabase &db = tab ? *tab->db : *sqlTab->base.db;
        QTableView &view = *grid.View();
        if (c.filter) {
            grid.SetShowFilter(true);
            processPendingEvents();
            tab->typeFilter("name", c.filter);
            ASSERT_TRUE(waitForGridWork(grid));
            ASSERT_TRUE(tab->table.ServerFilter());
        }
        processPendingEvents();
        ASSERT_FALSE(ds.ValidRecordCount()) << "counted before Ctrl+End: the test shows nothing";
        const int idColumn = grid.ColumnOfField(ds.FieldByName(s("id")));
        const int count = db.GetStringValue(s("select count(*) from (%1)").arg(s(c.rows))).toInt();
        const QString firstId = db.GetStringValue(s("%1 limit 1").arg(s(c.rows)));
        const QString lastIds = db.GetStringValue(
            s("select group_concat(id, ',') from (%1 limit 20 offset %2)").arg(s(c.rows)).arg(count - 20));
        const auto shownLastIds = [&] {
            QStringList ids;
            for (int row = count - 20; row < count; ++row)
                ids << grid.IndexOfDataRow(row, idColumn).data().toString();
            return ids.join(u',');
        };
        const auto end = [&] {
            view.setFocus();
            QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
        };
        const auto stop = [&] {
            auto *button = grid.findChild<QPushButton *>(s("BusyStop"));
            ASSERT_TRUE(button && button->isVisible());
            QTest::mouseClick(button, Qt::LeftButton);
            ASSERT_TRUE(waitForGridWork(grid));
            processPendingEvents();
        };
        const auto onTheFirstRows = [&] {
            EXPECT_EQ(ds.RecNo(), 1);
            EXPECT_EQ(view.model()->index(0, idColumn).data().toString(), firstId);
        };
        {
            SCOPED_TRACE("the count stopped");
            grid.StopDelayMs = 0;
            end();
            ASSERT_TRUE(readingApart(grid, db)) << "the rows were not counted apart from the window";
            EXPECT_EQ(coverSays(grid), s("Counting rows\u2026"));
            stop();
            EXPECT_FALSE(ds.ValidRecordCount());
            onTheFirstRows();
        }
        {
            SCOPED_TRACE("Ctrl+Home during the count");
            end();
            ASSERT_TRUE(readingApart(grid, db));
            QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
            processPendingEvents();
            EXPECT_FALSE(grid.Busy());
            EXPECT_FALSE(ds.ValidRecordCount());
            onTheFirstRows();
        }
        {
            SCOPED_TRACE("read to its end");
            grid.StopDelayMs = 60000;
            testsupport::TPingingUser user(grid);
            user.pressStop = false;
            QStringList apart;
            user.during([&] {
                end();
                apart = captionsApart(grid, db);
            });
            processPendingEvents();
            EXPECT_EQ(apart, QStringList({s("Counting rows\u2026"), s("Reading rows\u2026")}));
            EXPECT_LT(user.worstMs, 100.0) << "at " << user.worstAtMs << " ms of " << user.actionMs;
            EXPECT_TRUE(ds.ValidRecordCount());
            EXPECT_EQ(ds.RecordCount(), count);
            EXPECT_EQ(ds.RecNo(), count);
            EXPECT_EQ(ds.FieldByName(s("id"))->AsString(), lastIds.split(u',').last());
            EXPECT_EQ(shownLastIds(), lastIds);
            EXPECT_FALSE(grid.IndexOfDataRow(count, idColumn).isValid()) << "a row past the last";
        }
        {
            SCOPED_TRACE("the steps to the last page stopped");
            QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
            ASSERT_TRUE(waitForGridWork(grid));
            onTheFirstRows();
            grid.StopDelayMs = 0;
            end();
            ASSERT_TRUE(readingApart(grid, db));
            EXPECT_EQ(coverSays(grid), s("Reading rows\u2026")) << "counted again";
            stop();
            onTheFirstRows();
            EXPECT_EQ(ds.RecordCount(), count);
        }
        if (tab)
            tab->close();
    }
}

// The processor time this thread spends in work: the window's own, whatever the load.
double onThisThreadMs(const std::function<void()> &work)
{
    const auto cpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
    };
    const double start = cpuMs();
    work();
    return cpuMs() - start;
}

// A pragma's rows, which SQLite does not take as a subquery, are counted apart by reading them
// through again: with "Show record counts" checked once they show, and by Ctrl+End, which then
// steps apart to the last page. The count and the last row are SQLite's own. The window's thread
// is judged by its own processor time, against what the count costs it: apart, it reads a page.
// A page read from the statement the count by steps left on the last page goes on from there.
TEST(GridRows, APragmasRowsAreCountedApartByReadingThemThrough)
{
    // Every child row names a parent that is not there: each is a row of the check.
    SQLTabOn tab(s("pragma journal_mode = wal; pragma foreign_keys = off; create table p(id integer primary key);"
                   "create table c(x integer, pid integer references p(id));"
                   "with recursive n(x) as (select 1 union all select x + 1 from n where x < 2400000) "
                   "insert into c select x, x from n"));
    const char *const pragma = "pragma foreign_key_check";
    vmx::TDLSQLiteDatabase &db = *tab.base.db;
    int count = 0;
    const double countMs = onThisThreadMs([&] {
        count = db.GetStringValue(s("select count(*) from pragma_foreign_key_check()")).toInt();
    });
    TSQLiteDBGrid &grid = *tab.view->Grid();
    const auto dataSet = [&] { return dynamic_cast<vmx::TDLDataSet *>(tab.vm.DataSet()); };
    {
        SCOPED_TRACE("Show record counts");
        tab.vm.SetShowRecordCount(true);
        const double ms = onThisThreadMs([&] {
            tab.vm.RunScript(s(pragma));
            tab.vm.WaitForRun();
            ASSERT_TRUE(waitUntil([&] { return dataSet()->ValidRecordCount() && !grid.Busy(); }, std::chrono::seconds(60)));
        });
        EXPECT_LT(ms, countMs / 2) << "counted on the window's thread";
        EXPECT_EQ(dataSet()->RecordCount(), count);
    }
    {
        SCOPED_TRACE("Ctrl+End");
        tab.vm.SetShowRecordCount(false);
        tab.run(pragma);
        vmx::TDLDataSet &ds = *dataSet();
        ASSERT_FALSE(ds.ValidRecordCount());
        const double ms = onThisThreadMs([&] {
            grid.View()->setFocus();
            QTest::keyClick(grid.View(), Qt::Key_End, Qt::ControlModifier);
            ASSERT_TRUE(waitUntil([&] { return ds.ValidRecordCount() && !grid.Busy(); }, std::chrono::seconds(60)));
            processPendingEvents();
        });
        EXPECT_LT(ms, countMs / 2) << "counted or stepped on the window's thread";
        EXPECT_EQ(ds.RecordCount(), count);
        EXPECT_EQ(ds.RecNo(), count);
        EXPECT_EQ(ds.FieldByName(s("rowid"))->AsString(),
                  db.GetStringValue(s("select rowid from pragma_foreign_key_check() limit 1 offset %1").arg(count - 1)));
    }
    {
        SCOPED_TRACE("another connection adds a row of the check while the count reads");
        tab.vm.SetShowRecordCount(true);
        tab.vm.RunScript(s(pragma));
        tab.vm.WaitForRun();
        // The count holds the connection inside its step.
        vmx::TSQLite3Driver &driver = *db.SQLite3Driver();
        sqlite3_mutex *mutex = driver.sqlite3_db_mutex(db.Handle());
        ASSERT_TRUE(waitUntil([&] {
            if (driver.sqlite3_mutex_try(mutex) != SQLITE_OK)
                return true;
            driver.sqlite3_mutex_leave(mutex);
            return false;
        }));
        vmx::TDLSQLiteDatabase other;
        other.SetFileName(db.FileName());
        other.Open();
        other.Execute(s("pragma foreign_keys = off"));
        other.Execute(s("insert into c values (0, -1)"));
        vmx::TDLDataSet &ds = *dataSet();
        ASSERT_TRUE(waitUntil([&] { return ds.ValidRecordCount() && !grid.Busy(); }, std::chrono::seconds(60)));
        processPendingEvents();
        // Counted in the read begun before the insert, the count is no longer the end: Ctrl+End
        // goes to SQLite's last row now, numbered by its count now.
        grid.View()->setFocus();
        QTest::keyClick(grid.View(), Qt::Key_End, Qt::ControlModifier);
        ASSERT_TRUE(waitUntil([&] { return ds.ValidRecordCount() && !grid.Busy(); }, std::chrono::seconds(60)));
        processPendingEvents();
        const int now = db.GetStringValue(s("select count(*) from pragma_foreign_key_check()")).toInt();
        EXPECT_EQ(ds.RecordCount(), now);
        EXPECT_EQ(ds.RecNo(), now);
        EXPECT_EQ(ds.FieldByName(s("rowid"))->AsString(),
                  db.GetStringValue(s("select rowid from pragma_foreign_key_check() limit 1 offset %1").arg(now - 1)));
    }
}

// With "Show record counts" checked, the count a read of the rows asks for runs apart from the
// window once the rows show (after an open, a filter), on a table under the filter row and a
// view; the status bar says "at least" until it comes, then SQLite's own count. Stop leaves the
// rows uncounted; a filter typed while the rows are counted ends that count, and the count that
// comes is of the rows the newer filter passes. The SQL tab's query leaves its count to the same
// road.
TEST(GridRows, TheCountOfShowRecordCountsRunsApartOnceTheRowsShow)
{
    // A table's rows SQLite counts from its pages alone, in moments: under the filter row it
    // tests each.
    const struct
    {
        const char *object, *filter, *where;
    } cases[] = {{"t", ">= n0300000", " where name >= 'n0300000'"}, {"v", nullptr, ""}};
    for (const auto &c : cases) {
        const char *const object = c.object;
        SCOPED_TRACE(object);
        DataTabOnTable f;
        f.open(largeTableAndView(), s(object));
        taviro::TSQLiteDBGrid &grid = *f.grid();
        vmx::TDLTable &ds = f.table;
        ASSERT_TRUE(ds.RecordCounting);
        QTableView &view = *grid.View();
        const int nameColumn = grid.ColumnOfField(ds.FieldByName(s("name")));
        grid.SetShowFilter(true);
        processPendingEvents();
        if (c.filter) {
            f.typeFilter("name", c.filter);
            ASSERT_TRUE(waitForGridWork(grid));
            ASSERT_TRUE(ds.ServerFilter());
        }
        const QString all = f.db->GetStringValue(s("select count(*) from %1%2").arg(s(object), s(c.where)));
        const auto statusSays = [&](const QString &status) {
            return waitUntil([&] { return f.vm.RecordNumberStatus() == status; });
        };
        // The table opened again, as the tab opens it when chosen again.
        const auto reopen = [&] {
            ds.Close();
            ds.Open();
        };
        // The count begins once the rows read show.
        const auto untilCounting = [&] {
            return waitUntil([&] { return coverSays(grid) == s("Counting rows\u2026") || ds.ValidRecordCount(); },
                             std::chrono::seconds(60))
                   && readingApart(grid, *f.db);
        };
        {
            SCOPED_TRACE("stopped");
            grid.StopDelayMs = 0;
            reopen();
            ASSERT_TRUE(untilCounting()) << "the rows were not counted apart from the window";
            const QString statusWhileCounting = f.vm.RecordNumberStatus();
            auto *stop = grid.findChild<QPushButton *>(s("BusyStop"));
            ASSERT_TRUE(stop && stop->isVisible());
            QTest::mouseClick(stop, Qt::LeftButton);
            ASSERT_TRUE(waitForGridWork(grid));
            processPendingEvents();
            EXPECT_EQ(statusWhileCounting, s("Record 1 of at least %1").arg(ds.LastRecNo()));
            EXPECT_FALSE(ds.ValidRecordCount());
            EXPECT_EQ(ds.RecNo(), 1);
            EXPECT_EQ(view.model()->index(0, nameColumn).data().toString(),
                      f.db->GetStringValue(s("select name from %1%2 limit 1").arg(s(object), s(c.where))));
        }
        {
            SCOPED_TRACE("counted");
            grid.StopDelayMs = 60000;
            testsupport::TPingingUser user(grid);
            user.pressStop = false;
            QStringList apart;
            user.during([&] {
                reopen();
                ASSERT_TRUE(waitUntil([&] { return grid.Busy() || ds.ValidRecordCount(); }));
                apart = captionsApart(grid, *f.db);
            });
            processPendingEvents();
            EXPECT_EQ(apart, QStringList(s("Counting rows\u2026")));
            EXPECT_LT(user.worstMs, 100.0) << "at " << user.worstAtMs << " ms of " << user.actionMs;
            EXPECT_TRUE(ds.ValidRecordCount());
            EXPECT_EQ(QString::number(ds.RecordCount()), all);
            EXPECT_TRUE(statusSays(s("Record 1 of %1").arg(all))) << f.vm.RecordNumberStatus().toStdString();
        }
        {
            SCOPED_TRACE("a filter typed during the count");
            typeIntoFilterRow(grid, nameColumn, s(">= n0600000"), false);
            ASSERT_TRUE(waitUntil([&] { return ds.Filtered() && coverSays(grid) == s("Counting rows\u2026"); },
                                  std::chrono::seconds(60)));
            ASSERT_TRUE(readingApart(grid, *f.db));
            typeIntoFilterRow(grid, nameColumn, s(">= n0900000"), false);
            ASSERT_TRUE(waitUntil([&] { return ds.Active() && ds.Filtered() && !grid.Busy() && ds.ValidRecordCount(); },
                                  std::chrono::seconds(60)));
            processPendingEvents();
            EXPECT_EQ(ds.Filter(), grid.FilterExpression());
            const QString passed = f.db->GetStringValue(s("select count(*) from %1 where name >= 'n0900000'").arg(s(object)));
            EXPECT_EQ(QString::number(ds.RecordCount()), passed);
            EXPECT_TRUE(statusSays(s("Record 1 of %1").arg(passed))) << f.vm.RecordNumberStatus().toStdString();
        }
        f.close();
    }
    {
        SCOPED_TRACE("the SQL tab's query");
        SQLTabOn tab(largeTableAndView().join(u';'));
        tab.vm.SetShowRecordCount(true);
        const char *const query = "select id, name from v";
        TSQLiteDBGrid &grid = *tab.view->Grid();
        const auto counted = [&] {
            auto *ds = dynamic_cast<vmx::TDLDataSet *>(tab.vm.DataSet());
            return ds && ds->Active() && ds->ValidRecordCount();
        };
        const auto run = [&] {
            tab.vm.RunScript(s(query));
            tab.vm.WaitForRun();
            ASSERT_TRUE(waitUntil([&] { return counted() && !grid.Busy(); }, std::chrono::seconds(60)));
            processPendingEvents();
        };
        run();
        // Run again, the count is left to the grid's count apart (judged above on a table and a
        // view) rather than taken inside the read.
        auto *sql = dynamic_cast<vmx::TDLSQLDataSet *>(tab.vm.DataSet());
        ASSERT_NE(sql, nullptr);
        const auto gridsCount = sql->OnCountWanted;
        ASSERT_TRUE(gridsCount);
        int leftToTheGrid = 0;
        sql->OnCountWanted = [&](vmx::TDLSQLDataSet &asking) {
            const bool left = gridsCount(asking);
            leftToTheGrid += left ? 1 : 0;
            return left;
        };
        run();
        sql->OnCountWanted = gridsCount;
        EXPECT_EQ(leftToTheGrid, 1);
        EXPECT_TRUE(counted());
        EXPECT_EQ(QString::number(tab.vm.DataSet()->RecordCount()),
                  tab.base.db->GetStringValue(s("select count(*) from (%1)").arg(s(query))));
    }
}

namespace {

// A table of a million rows of which one in a thousand passes "name >= 'p'": the rows that pass
// lie a thousand table rows apart, so that finding each window of them steps over most of the
// table. Every name SQLite reads is computed by stepped(), which counts the rows read on the
// window's thread.
QStringList sparseRows()
{
    return {s("create table t(id integer primary key, raw text, name text as (stepped(raw)))"),
            s("with recursive c(x) as (select 1 union all select x + 1 from c where x < 1000000) "
              "insert into t(id, raw) select x, case when x % 1000 = 0 then printf('p%07d', x) else printf('n%07d', x) end "
              "from c"),
            s("create view v as select id, name from t"),
            s("create table w(k text primary key, raw text, name text as (stepped(raw))) without rowid"),
            s("insert into w(k, raw) select printf('k%07d', id), raw from t where id <= 400000")};
}

// Registers stepped(x), which returns x and counts in WindowCalls the calls made on the thread
// that registers it.
bool addStepped(vmx::TDLSQLiteDatabase &db, std::atomic<int> &windowCalls)
{
    struct TCounter
    {
        std::thread::id window = std::this_thread::get_id();
        std::atomic<int> *calls;
    };
    const auto identity = [](sqlite3_context *context, int, sqlite3_value **values) {
        auto *counter = static_cast<TCounter *>(vmx::SQLite3Driver()->sqlite3_user_data(context));
        if (std::this_thread::get_id() == counter->window)
            ++*counter->calls;
        vmx::SQLite3Driver()->sqlite3_result_value(context, values[0]);
    };
    const auto destroy = [](void *counter) { delete static_cast<TCounter *>(counter); };
    vmx::TSQLite3Driver &driver = *db.SQLite3Driver();
    return driver.sqlite3_create_function_v2(db.Handle(), "stepped", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                             new TCounter{std::this_thread::get_id(), &windowCalls}, identity,
                                             nullptr, nullptr, destroy)
           == SQLITE_OK;
}

// What the user saw while the grid scrolled by its scroll bar: how many rows SQLite read on the
// window's thread meanwhile, and how long the window kept the user waiting.
struct TScrolled
{
    int rowsReadHere = 0;
    bool stopped = false;
    double worstMs = 0;
};

TScrolled scrollTo(vmx::TVmxDBGridDX &grid, vmx::TDataSet &ds, std::atomic<int> &windowCalls, int target,
                   bool stop = false)
{
    TScrolled seen;
    testsupport::TPingingUser user(grid);
    user.pressStop = stop;
    grid.StopDelayMs = stop ? 0 : 60000;
    const int before = windowCalls;
    user.during([&] {
        grid.RowScrollBar()->setValue(target);
        // The rows show empty at the paint, and are read after it.
        ASSERT_TRUE(waitUntil([&] { return grid.Busy() || rowHeld(ds, target); }));
        ASSERT_TRUE(waitForGridWork(grid));
    });
    processPendingEvents();
    seen.rowsReadHere = windowCalls - before;
    seen.stopped = user.stopPressed;
    seen.worstMs = user.worstMs;
    return seen;
}

QString shownAt(const vmx::TVmxDBGridDX &grid, int row, int column)
{
    const QModelIndex index = grid.IndexOfDataRow(row, column);
    return index.isValid() ? index.data().toString() : s("(not in the view)");
}

// The cursor on the last row of the window the dataset's store reads from row From, with the
// rows below it on the screen left unread by Stop: the rows a key moves to past it are not held.
int cursorOnLastRowRead(vmx::TVmxDBGridDX &grid, vmx::TDataSet &ds, std::atomic<int> &windowCalls, int from)
{
    scrollTo(grid, ds, windowCalls, from);
    auto &store = dynamic_cast<vmx::TDLBufferedData &>(*dynamic_cast<vmx::TDLDataSet &>(ds).RecordStore());
    const int last = store.Offset() + store.LoadedCount() - 1;
    {
        testsupport::TPingingUser user(grid);
        grid.StopDelayMs = 0;
        user.during([&] {
            grid.RowScrollBar()->setValue(last - grid.VisibleRowCount() + 3);
            EXPECT_TRUE(waitUntil([&] { return grid.Busy(); }));
            EXPECT_TRUE(waitForGridWork(grid));
        });
        EXPECT_TRUE(user.stopPressed);
    }
    ds.SetRecNo(last + 1);
    grid.View()->setFocus();
    processPendingEvents();
    EXPECT_EQ(ds.RecNo(), last + 1);
    EXPECT_FALSE(rowHeld(ds, last + 1));
    EXPECT_FALSE(grid.Busy());
    grid.StopDelayMs = 60000;
    return last;
}

// Down and PageDown at the last row read, under a condition, land the cursor on SQLite's row
// there, and SQLite steps over none of the rows on the window's thread; a key pressed while the
// rows are read is refused, not replayed; Stop leaves the cursor where it was.
void judgeKeysPastRowsRead(vmx::TVmxDBGridDX &grid, vmx::TDataSet &ds, std::atomic<int> &windowCalls,
                           const std::function<QString(int)> &sqliteAt)
{
    QTableView *view = grid.View();
    const int column = grid.ColumnOfField(ds.FieldByName(s("name")));
    // From the grid's rows, and from a cell editor open on the last row read where the rows
    // take edits.
    for (const auto [key, from, editing] :
         {std::tuple{Qt::Key_Down, 200, false}, std::tuple{Qt::Key_PageDown, 100, false}, std::tuple{Qt::Key_Down, 300, true}}) {
        if (editing && !ds.CanModify())
            continue;
        SCOPED_TRACE(std::string(key == Qt::Key_Down ? "Down" : "PageDown") + " past the rows read"
                     + (editing ? " from a cell editor" : ""));
        const int last = cursorOnLastRowRead(grid, ds, windowCalls, from);
        if (editing) {
            // The name is computed by SQLite, and read only: the id is edited.
            view->setCurrentIndex(grid.IndexOfDataRow(last, grid.ColumnOfField(ds.FieldByName(s("id")))));
            QTest::keyClick(view, Qt::Key_F2);
            processPendingEvents();
            ASSERT_TRUE(grid.CellEditorOpen());
            ASSERT_EQ(ds.RecNo(), last + 1);
        }
        const int before = windowCalls;
        QTest::keyClick(editing ? QApplication::focusWidget() : view, key);
        // Pressed while the rows are read: the cursor goes no further than the first key's row.
        QTest::keyClick(view, Qt::Key_Down);
        ASSERT_TRUE(waitUntil([&] { return !grid.Busy(); }, std::chrono::seconds(60)));
        processPendingEvents();
        EXPECT_EQ(windowCalls - before, 0) << "rows were stepped on the window's thread";
        const int row = ds.RecNo() - 1;
        if (key == Qt::Key_Down) {
            EXPECT_EQ(row, last + 1);
        } else {
            EXPECT_GE(row, last + grid.VisibleRowCount() - 2);
        }
        EXPECT_EQ(ds.FieldByName(s("name"))->AsString(), sqliteAt(row));
        EXPECT_EQ(view->currentIndex().row(), grid.IndexOfDataRow(row, column).row());
    }
    {
        SCOPED_TRACE("PageDown past the rows read, stopped");
        const int last = cursorOnLastRowRead(grid, ds, windowCalls, 0);
        testsupport::TPingingUser user(grid);
        grid.StopDelayMs = 0;
        const int before = windowCalls;
        user.during([&] {
            QTest::keyClick(view, Qt::Key_PageDown);
            ASSERT_TRUE(waitUntil([&] { return !grid.Busy(); }, std::chrono::seconds(60)));
        });
        processPendingEvents();
        EXPECT_TRUE(user.stopPressed);
        EXPECT_EQ(windowCalls - before, 0) << "rows were stepped on the window's thread";
        EXPECT_EQ(ds.RecNo(), last + 1);
        EXPECT_EQ(view->currentIndex().row(), grid.IndexOfDataRow(last, column).row());
        grid.StopDelayMs = 60000;
    }
}

// Scrolled far down the rows, the grid shows SQLite's rows at those places, and SQLite read none
// of them on the window's thread; Stop leaves the rows scrolled to unread and the cursor where it
// was; a scroll while a read runs takes over from it. InOrder: SQLite's result, judged by limit
// and offset; Targets: rows to scroll to in turn, the second outside the window the first reads.
void judgeScrolls(vmx::TVmxDBGridDX &grid, vmx::TDLSQLiteDatabase &db, vmx::TDataSet &ds, std::atomic<int> &windowCalls,
                  const QString &inOrder, const std::vector<int> &targets)
{
    const int column = grid.ColumnOfField(ds.FieldByName(s("name")));
    const auto sqliteAt = [&](int row) {
        return db.GetStringValue(s("select name from (%1) limit 1 offset %2").arg(inOrder).arg(row));
    };
    const int recNo = ds.RecNo();
    for (const int target : targets) {
        SCOPED_TRACE(target);
        const TScrolled seen = scrollTo(grid, ds, windowCalls, target);
        EXPECT_EQ(seen.rowsReadHere, 0) << "rows were stepped on the window's thread";
        EXPECT_LT(seen.worstMs, 100.0);
        for (const int row : {target, target + 1, target + 5})
            EXPECT_EQ(shownAt(grid, row, column), sqliteAt(row)) << "at row " << row;
        EXPECT_EQ(ds.RecNo(), recNo);
    }
    {
        SCOPED_TRACE("stopped");
        // Rows the store does not hold, below those read last.
        int target = targets.front() - 100;
        while (target > 0 && (rowHeld(ds, target) || rowHeld(ds, target + 20)))
            target -= 20;
        const TScrolled seen = scrollTo(grid, ds, windowCalls, target, true);
        EXPECT_EQ(seen.rowsReadHere, 0);
        EXPECT_TRUE(seen.stopped);
        EXPECT_FALSE(rowHeld(ds, target));
        processPendingEvents();
        EXPECT_FALSE(grid.Busy()) << "the rows stopped were read again";
        EXPECT_EQ(ds.RecNo(), recNo);
    }
    {
        SCOPED_TRACE("a newer scroll during the read");
        grid.StopDelayMs = 60000;
        const int first = targets.front() + 20, second = targets.front() - 200;
        const int before = windowCalls;
        grid.RowScrollBar()->setValue(first);
        ASSERT_TRUE(waitUntil([&] { return grid.Busy() || rowHeld(ds, first); }));
        grid.RowScrollBar()->setValue(second);
        ASSERT_TRUE(waitUntil([&] { return !grid.Busy() && rowHeld(ds, second); }, std::chrono::seconds(60)));
        EXPECT_EQ(windowCalls - before, 0);
        EXPECT_EQ(shownAt(grid, second, column), sqliteAt(second));
        EXPECT_EQ(ds.RecNo(), recNo);
    }
    // Under a condition, rows just past those read may lie far down the table: the wheel's are
    // found apart too.
    if (dynamic_cast<vmx::TDLSQLDataSet &>(ds).TestsEachRow()) {
        SCOPED_TRACE("the wheel past the rows read");
        auto &store = dynamic_cast<vmx::TDLBufferedData &>(*dynamic_cast<vmx::TDLDataSet &>(ds).RecordStore());
        const int end = store.Offset() + store.LoadedCount();
        grid.RowScrollBar()->setValue(end - grid.VisibleRowCount());
        ASSERT_TRUE(waitUntil([&] { return !grid.Busy(); }));
        processPendingEvents();
        const int before = windowCalls;
        QWidget *viewport = grid.View()->viewport();
        const QPoint at = viewport->rect().center();
        for (int notch = 0; notch < 4 && grid.RowScrollBar()->value() < end; ++notch) {
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
            processPendingEvents();
        }
        const int top = grid.RowScrollBar()->value();
        ASSERT_TRUE(waitUntil([&] { return !grid.Busy() && rowHeld(ds, top + grid.VisibleRowCount() - 1); },
                              std::chrono::seconds(60)));
        EXPECT_EQ(windowCalls - before, 0) << "rows were stepped on the window's thread";
        EXPECT_EQ(shownAt(grid, top + grid.VisibleRowCount() - 1, column), sqliteAt(top + grid.VisibleRowCount() - 1));
    }
    if (dynamic_cast<vmx::TDLSQLDataSet &>(ds).TestsEachRow())
        judgeKeysPastRowsRead(grid, ds, windowCalls, sqliteAt);
}

} // namespace

// Rows scrolled to past the first page are found apart from the window: the steps over the
// rows before them, and over those between them that a condition passes over, run on a thread
// of their own. A table under the filter row, unsorted and sorted by its caption; a view; a
// table without rowid; the SQL tab's query with a WHERE of its own.
TEST(GridRows, RowsScrolledToAreFoundApartFromTheWindow)
{
    for (const char *object : {"t", "t sorted", "v", "w"}) {
        SCOPED_TRACE(object);
        const bool sorted = object == std::string("t sorted");
        const QString from = s(object).left(1);
        std::atomic<int> windowCalls{0};
        DataTabOnTable f;
        f.open({}, from, [&] {
            ASSERT_TRUE(addStepped(*f.db, windowCalls));
            for (const QString &statement : sparseRows())
                f.db->Execute(statement);
        });
        taviro::TSQLiteDBGrid &grid = *f.grid();
        const bool filtered = from == s("t");
        if (filtered) {
            grid.SetShowFilter(true);
            processPendingEvents();
            f.typeFilter("name", ">= p");
        }
        if (sorted)
            f.clickHeader("name");
        ASSERT_TRUE(waitForGridWork(grid));
        processPendingEvents();
        const QString inOrder = s("select name from %1%2 order by %3")
                                    .arg(from, filtered ? s(" where name >= 'p'") : QString(),
                                         sorted ? s("name") : from == s("w") ? s("k") : s("id"));
        judgeScrolls(grid, *f.db, f.table, windowCalls, inOrder,
                     filtered ? std::vector<int>{950, 600} : std::vector<int>{300000, 390000});
        f.close();
    }
    {
        SCOPED_TRACE("the SQL tab's query");
        std::atomic<int> windowCalls{0};
        SQLTabOn tab(QString{});
        ASSERT_TRUE(addStepped(*tab.base.db, windowCalls));
        for (const QString &statement : sparseRows())
            tab.base.db->Execute(statement);
        tab.run("select id, name from t where name >= 'p'");
        vmx::TDataSet *ds = tab.vm.DataSet();
        ASSERT_TRUE(ds && ds->Active());
        judgeScrolls(*tab.view->Grid(), *tab.base.db, *ds, windowCalls, s("select name from t where name >= 'p'"),
                     {950, 600});
    }
}

namespace {

// A WAL table of 300,000 rows whose names Random scatters, about one in 400 beginning
// with "p", so that "name >= 'p'" passes rows spread over the whole table; each name is computed
// by stepped() (see addStepped), as in v, a view of the rows that pass, and the SQL tab's query.
QStringList scatteredNames(QRandomGenerator &random)
{
    // A multiplier prime to the modulus gives every row a name of its own.
    const quint32 step = 1 + random.bounded(1000002u), offset = random.bounded(1000003u);
    return {s("pragma journal_mode = wal"),
            s("create table t(id integer primary key, raw text, name text as (stepped(raw)), note text default 'kept')"),
            s("with recursive c(x) as (select 1 union all select x + 1 from c where x < 300000) "
              "insert into t(id, raw) select x, printf('%s%07d', case when (x * %1 + %2) % 1000003 % 400 = 0 "
              "then 'p' else 'n' end, (x * %1 + %2) % 1000003) from c")
                .arg(step)
                .arg(offset),
            s("create view v as select id, name from t where name >= 'p'")};
}

// A connection of its own to File, reading names through an identity of its own.
struct Judge
{
    explicit Judge(const QString &file)
    {
        driver.sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        // Deterministic, as a generated column's function must be.
        const auto identity = [](sqlite3_context *context, int, sqlite3_value **values) {
            vmx::SQLite3Driver()->sqlite3_result_value(context, values[0]);
        };
        driver.sqlite3_create_function_v2(db, "stepped", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, identity,
                                          nullptr, nullptr, nullptr);
    }
    ~Judge() { driver.sqlite3_close(db); }
    QStringList rows(const QString &sql) { return testsupport::SQLiteRows(driver, db, sql); }
    QString value(const QString &sql) { return rows(sql).value(0); }

    vmx::TSQLite3Driver &driver = *vmx::SQLite3Driver();
    sqlite3 *db = nullptr;
};

} // namespace

// Ctrl+A, then Delete Selected Rows, Copy or Set Cells to NULL, on a large WAL table shown whole,
// the same under the filter row and sorted by a header click, a view and the SQL tab's query,
// none of them counted yet: the count of every row runs apart from the window, under "Counting
// rows…" with Stop, no row of it stepped on the window's thread; the command goes on once it
// comes, its prompt naming SQLite's own count, and takes the rows SQLite says. Stop leaves the
// file and the clipboard as they were, and nothing follows later. Delete on a view is refused as
// before, without a count. Copy takes every row by reading them through, with no count at all.
TEST(GridRows, CommandsOnEveryRowSelectedCountTheRowsApartFromTheWindow)
{
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const struct
    {
        const char *name, *object, *query;
        bool filtered, sorted;
        // The rows the grid shows, in its order, and what is left of t once they are deleted.
        const char *rows, *left;
        // Delete alone, given while the count of "Show record counts" runs, or once Ctrl+End
        // showed the last rows, whose count was stopped.
        bool counting = false, fromTheEnd = false;
    } cases[] = {
        {"table", "t", nullptr, false, false, "select id, raw, name, note from t", nullptr},
        {"table under the filter row, sorted", "t", nullptr, true, true,
         "select id, raw, name, note from t where name >= 'p' order by name", "select count(*) from t where raw < 'p'"},
        {"view", "v", nullptr, false, false, "select id, name from v", nullptr},
        {"query", nullptr, "select id, name from t where name >= 'p'", false, false,
         "select id, name from t where name >= 'p'", "select count(*) from t where raw < 'p'"},
        {"table under the filter row, its rows being counted", "t", nullptr, true, false,
         "select id, raw, name, note from t where name >= 'p'", "select count(*) from t where raw < 'p'", true},
        {"table under the filter row, its last rows shown uncounted", "t", nullptr, true, false,
         "select id, raw, name, note from t where name >= 'p'", "select count(*) from t where raw < 'p'", false, true},
    };
    for (const auto &c : cases) {
        for (const char *command : {"delete", "copy", "set cells"}) {
            const bool deleting = command == std::string("delete"), copying = command == std::string("copy");
            // A whole table's copy only reads every row; Set Cells needs a column to write.
            if ((copying && !c.filtered && c.object && std::string(c.object) == "t")
                || (command == std::string("set cells") && !c.filtered)
                || ((c.counting || c.fromTheEnd) && !deleting))
                continue;
            SCOPED_TRACE(std::string(c.name) + ", " + command);
            QRandomGenerator random(seed);
            std::atomic<int> windowCalls{0};
            auto messages = std::make_shared<RecordedMessages>();
            ScopedService<vmx::IMessageDialog> scopedMessages(messages);
            auto clipboard = std::make_shared<MemoryClipboard>();
            ScopedService<vmx::IClipboard> scopedClipboard(clipboard);
            QString error;
            const vmx::ExceptionHandler previous =
                vmx::SetExceptionHandler([&](const vmx::ExceptionReport &report) { error += report.message; });
            const auto restore = qScopeGuard([&] { vmx::SetExceptionHandler(previous); });
            std::optional<DataTabOnTable> tab;
            std::optional<SQLTabOn> sqlTab;
            QString file;
            if (c.object) {
                tab.emplace();
                tab->open({}, s(c.object), [&] {
                    ASSERT_TRUE(addStepped(*tab->db, windowCalls));
                    for (const QString &statement : scatteredNames(random))
                        tab->db->Execute(statement);
                });
                // Show record counts unchecked: nothing counts the rows but the command.
                tab->table.Close();
                tab->table.RecordCounting = c.counting;
                tab->table.Open();
                file = tab->dir.file(s("rows.db"));
            } else {
                sqlTab.emplace(QString{});
                ASSERT_TRUE(addStepped(*sqlTab->base.db, windowCalls));
                for (const QString &statement : scatteredNames(random))
                    sqlTab->base.db->Execute(statement);
                sqlTab->run(c.query);
                file = sqlTab->base.file;
            }
            // The main window's commands, aimed at the SQL tab's grid as at the Data tab's.
            std::optional<taviro::TTaviroMainViewModel> queryWindow;
            taviro::TTaviroMainViewModel &vm = tab ? tab->vm : queryWindow.emplace();
            taviro::TSQLiteDBGrid &grid = tab ? *tab->grid() : *sqlTab->view->Grid();
            vmx::TDLDataSet &ds =
                tab ? static_cast<vmx::TDLDataSet &>(tab->table) : dynamic_cast<vmx::TDLDataSet &>(*sqlTab->vm.DataSet());
            const auto forget = qScopeGuard([&] {
                if (queryWindow) {
                    queryWindow->SetCurrentGrid(nullptr);
                    queryWindow->SetCurrentDataSet(nullptr);
                }
            });
            if (queryWindow) {
                queryWindow->SetCurrentDataSet(&ds);
                queryWindow->SetCurrentGrid(&grid);
            }
            if (c.filtered) {
                grid.SetShowFilter(true);
                processPendingEvents();
                tab->typeFilter("name", ">= p");
                ASSERT_TRUE(tab->table.ServerFilter());
            }
            if (c.sorted)
                tab->clickHeader("name");
            grid.StopDelayMs = 0;
            const auto stop = [&] {
                auto *button = grid.findChild<QPushButton *>(s("BusyStop"));
                if (button && button->isVisible())
                    QTest::mouseClick(button, Qt::LeftButton);
                else
                    ADD_FAILURE() << "no Stop offered";
            };
            if (c.counting) {
                ASSERT_TRUE(waitUntil([&] { return coverSays(grid) == s("Counting rows\u2026"); }));
            } else {
                ASSERT_TRUE(waitForGridWork(grid));
                processPendingEvents();
            }
            if (c.fromTheEnd) {
                grid.View()->setFocus();
                QTest::keyClick(grid.View(), Qt::Key_End, Qt::ControlModifier);
                ASSERT_TRUE(waitUntil([&] { return coverSays(grid) == s("Counting rows\u2026"); }));
                stop();
                ASSERT_TRUE(waitForGridWork(grid));
                processPendingEvents();
                ASSERT_TRUE(dynamic_cast<vmx::TDLSQLDataSet &>(ds).LastRowsUnnumbered());
            }
            ASSERT_FALSE(ds.ValidRecordCount() && ds.RowsNumbered())
                << "counted before the command: the test shows nothing";
            Judge judge(file);
            const QStringList rows = judge.rows(s(c.rows));
            const QString before = judge.value(s("select count(*) || ',' || sum(id) || ',' || count(note) from t"));
            clipboard->SetText(s("as it was"));
            if (command == std::string("set cells"))
                grid.View()->setCurrentIndex(grid.IndexOfDataRow(0, grid.ColumnOfField(ds.FieldByName(s("note")))));
            const auto selectAll = [&] {
                grid.View()->setFocus();
                QTest::keyClick(grid.View(), Qt::Key_A, Qt::ControlModifier);
                ASSERT_TRUE(grid.AllSelected());
            };
            const auto run = [&] {
                if (deleting)
                    vm.acDeleteSelectedRowsExecute(nullptr);
                else if (copying)
                    vm.acCopyRecordsExecute(nullptr);
                else
                    vm.acSetCellsToNullExecute(nullptr);
            };
            const auto asItWas = [&] {
                EXPECT_EQ(judge.value(s("select count(*) || ',' || sum(id) || ',' || count(note) from t")), before);
                EXPECT_EQ(clipboard->text, s("as it was"));
            };
            selectAll();
            windowCalls = 0;
            if (copying) {
                run();
                ASSERT_TRUE(waitForGridWork(grid));
                EXPECT_TRUE(messages->shown.empty());
                QStringList copied = clipboard->text.split(s("\r\n"));
                ASSERT_GE(copied.size(), 2);
                copied = copied.mid(1, copied.size() - 2);
                EXPECT_EQ(copied.replaceInStrings(s("\t"), s("|")), rows);
                EXPECT_TRUE(error.isEmpty()) << error.toStdString();
                if (tab)
                    tab->close();
                continue;
            }
            if (c.object && std::string(c.object) == "v") {
                // A view with nothing to delete through: refused as ever, nothing counted.
                run();
                processPendingEvents();
                EXPECT_TRUE(messages->shown.empty());
                EXPECT_FALSE(grid.Busy());
                EXPECT_EQ(windowCalls, 0);
                EXPECT_FALSE(ds.ValidRecordCount());
                asItWas();
                tab->close();
                continue;
            }
            {
                SCOPED_TRACE("Stop during the count");
                run();
                EXPECT_TRUE(messages->shown.empty()) << "asked before the rows were counted apart";
                EXPECT_EQ(coverSays(grid), s("Counting rows\u2026"));
                stop();
                ASSERT_TRUE(waitForGridWork(grid));
                processPendingEvents();
                EXPECT_TRUE(messages->shown.empty());
                EXPECT_FALSE(ds.ValidRecordCount() && ds.RowsNumbered());
                EXPECT_TRUE(grid.AllSelected());
                asItWas();
                EXPECT_EQ(windowCalls, 0) << "rows were stepped on the window's thread";
            }
            {
                SCOPED_TRACE("counted");
                int callsWhenAsked = -1, countWhenAsked = -1;
                messages->shown.clear();
                messages->answers = {vmx::mrYes};
                messages->onShow = [&](const QString &) {
                    callsWhenAsked = windowCalls;
                    countWhenAsked = ds.RecordCount();
                };
                run();
                EXPECT_TRUE(messages->shown.empty()) << "asked before the rows were counted apart";
                EXPECT_EQ(coverSays(grid), s("Counting rows\u2026"));
                ASSERT_TRUE(waitForGridWork(grid));
                processPendingEvents();
                if (deleting) {
                    EXPECT_EQ(countWhenAsked, rows.size());
                    EXPECT_EQ(messages->last(), s("Delete the %1 selected records?").arg(rows.size()));
                    EXPECT_EQ(callsWhenAsked, 0) << "rows were stepped on the window's thread";
                    EXPECT_EQ(judge.value(s("select count(*) from t")),
                              c.left ? judge.value(s(c.left)) : s("0"));
                    EXPECT_EQ(judge.rows(s(c.rows)), QStringList());
                } else {
                    EXPECT_TRUE(messages->shown.empty());
                    EXPECT_EQ(judge.value(s("select count(*) from t where note is null")), QString::number(rows.size()));
                    EXPECT_EQ(judge.value(s("select count(*) from t where note is null and raw < 'p'")), s("0"));
                }
                EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            }
            if (tab)
                tab->close();
        }
    }
}

namespace {

// A WAL table r of two million rows whose column nm, computed by stepped(), passes "nm >= 'p'" in
// one row of 800 to 1200 (as far apart as Stop needs to find a read under way), at places the
// seed chooses, its names in another order than the ids; and a view rv that shows nm as name.
QStringList renamedColumnRows(quint32 seed)
{
    const quint32 every = 800 + seed % 400, shift = (seed / 400) % every;
    return {s("pragma journal_mode = wal"),
            s("create table r(id integer primary key, raw text, nm text as (stepped(raw)))"),
            s("with recursive c(x) as (select 1 union all select x + 1 from c where x < 2000000) "
              "insert into r(id, raw) select x, printf('%s%08d', case when (x + %1) % %2 = 0 then 'p' else 'n' end, "
              "x * 7919 % 10000019) from c")
                .arg(shift)
                .arg(every),
            s("create view rv as select id, nm as name from r")};
}

} // namespace

// A filter typed under a column the SQL tab's query shows under another name (and under a view's
// column that does so) is SQLite's to run, as any other column's: the rows it passes are found
// apart from the window when typed, scrolled to far down (Stop leaving them as they were),
// sorted by their caption, moved to by Ctrl+End and searched, and SQLite steps none of the
// table's rows on the window's thread, not even to learn whether the filter can be written
// around the query. The rows shown are those SQLite's own WHERE gives.
TEST(GridRows, AFilterOnARenamedColumnIsFoundApartFromTheWindow)
{
    const quint32 seed = QRandomGenerator::global()->generate();
    std::printf("renamed column filter: seed %u\n", seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    for (const bool query : {true, false}) {
        SCOPED_TRACE(query ? "the SQL tab's query" : "a view");
        std::atomic<int> windowCalls{0};
        std::optional<DataTabOnTable> tab;
        std::optional<SQLTabOn> sqlTab;
        const auto makeRows = [&](vmx::TDLSQLiteDatabase &db) {
            ASSERT_TRUE(addStepped(db, windowCalls));
            for (const QString &statement : renamedColumnRows(seed))
                db.Execute(statement);
        };
        if (query) {
            sqlTab.emplace(QString{});
            makeRows(*sqlTab->base.db);
            sqlTab->run("select id, nm as name from r");
        } else {
            tab.emplace();
            tab->open({}, s("rv"), [&] { makeRows(*tab->db); });
        }
        TSQLiteDBGrid &grid = tab ? *tab->grid() : *sqlTab->view->Grid();
        vmx::TDataSet &ds = tab ? static_cast<vmx::TDataSet &>(tab->table) : *sqlTab->vm.DataSet();
        vmx::TDLSQLiteDatabase &db = tab ? static_cast<vmx::TDLSQLiteDatabase &>(*tab->db) : *sqlTab->base.db;
        ASSERT_TRUE(ds.Active());
        const QString passing = s("select id, name from rv where name >= 'p'");
        // What SQLite's own WHERE does on this thread, stepping every row: the most the window's
        // work on the rows may cost it is a fraction of that.
        QString count;
        const double sqliteMs = onThisThreadMs([&] { count = db.GetStringValue(s("select count(*) from (%1)").arg(passing)); });
        ASSERT_GT(count.toInt(), 1600);
        const int column = grid.ColumnOfField(ds.FieldByName(s("name")));
        grid.SetShowFilter(true);
        processPendingEvents();
        {
            SCOPED_TRACE("typed");
            const int before = windowCalls;
            testsupport::TPingingUser user(grid);
            user.pressStop = false;
            grid.StopDelayMs = 60000;
            user.during([&] {
                typeIntoFilterRow(grid, column, s(">= p"), false);
                ASSERT_TRUE(waitUntil([&] { return ds.Active() && ds.Filtered() && !grid.Busy(); }, std::chrono::seconds(60)));
            });
            processPendingEvents();
            EXPECT_TRUE(dynamic_cast<vmx::TDLDataSet &>(ds).ServerFilter()) << "the dataset tests the rows itself";
            EXPECT_EQ(windowCalls - before, 0) << "rows were stepped on the window's thread";
            EXPECT_LT(user.worstMs, 100.0) << "at " << user.worstAtMs << " ms of " << user.actionMs;
            EXPECT_EQ(shownAt(grid, 0, column), db.GetStringValue(s("select name from (%1) order by id limit 1").arg(passing)));
        }
        const QString inOrder = s("select name from (%1) order by id").arg(passing);
        if (query) {
            judgeScrolls(grid, db, ds, windowCalls, inOrder, {950, 600});
        } else {
            SCOPED_TRACE("scrolled far down");
            const TScrolled seen = scrollTo(grid, ds, windowCalls, 950);
            EXPECT_EQ(seen.rowsReadHere, 0) << "rows were stepped on the window's thread";
            EXPECT_LT(seen.worstMs, 100.0);
            EXPECT_EQ(shownAt(grid, 950, column), db.GetStringValue(s("select name from (%1) limit 1 offset 950").arg(inOrder)));
        }
        const auto sqliteName = [&](const char *order, int offset) {
            return db.GetStringValue(s("select name from (%1) order by name %2 limit 1 offset %3").arg(passing, s(order)).arg(offset));
        };
        {
            SCOPED_TRACE("sorted by its caption");
            const int before = windowCalls;
            const double ms = onThisThreadMs([&] {
                clickGridHeader(grid, column);
                processPendingEvents();
            });
            EXPECT_EQ(windowCalls - before, 0) << "rows were stepped on the window's thread";
            EXPECT_LT(ms, sqliteMs / 2);
            for (const int row : {0, 1, 5})
                EXPECT_EQ(shownAt(grid, row, column), sqliteName("asc", row)) << "at row " << row;
        }
        {
            SCOPED_TRACE("Ctrl+End under the sort");
            const int before = windowCalls;
            const double ms = onThisThreadMs([&] {
                grid.View()->setFocus();
                QTest::keyClick(grid.View(), Qt::Key_End, Qt::ControlModifier);
                ASSERT_TRUE(waitUntil([&] { return dynamic_cast<vmx::TDLDataSet &>(ds).ValidRecordCount() && !grid.Busy(); },
                                      std::chrono::seconds(60)));
                processPendingEvents();
            });
            EXPECT_EQ(windowCalls - before, 0) << "rows were stepped on the window's thread";
            EXPECT_LT(ms, sqliteMs / 2);
            EXPECT_EQ(ds.FieldByName(s("name"))->AsString(), sqliteName("desc", 0));
            EXPECT_EQ(ds.RecNo(), count.toInt());
        }
        {
            SCOPED_TRACE("Find");
            // A name halfway down the sorted rows, searched from the start: names are unique and
            // all of one length, so only that row holds it.
            const QString wanted = sqliteName("asc", count.toInt() / 2);
            vmx::TDataSearch search;
            QStringList said;
            search.OnWarning = [&](const QString &text) { said << text; };
            search.SearchOptions.gsSearchText = wanted;
            search.SearchOptions.gsFieldsText = s("name");
            const int before = windowCalls;
            testsupport::TPingingUser user(grid);
            user.pressStop = false;
            const double ms = onThisThreadMs([&] {
                user.during([&] {
                    search.Search(&ds, &grid, false, false, search.SearchOptions.gsFieldsText, ds.FieldByName(s("name")));
                    ASSERT_TRUE(waitForGridWork(grid));
                });
                processPendingEvents();
            });
            EXPECT_EQ(said, QStringList());
            EXPECT_EQ(windowCalls - before, 0) << "rows were stepped on the window's thread";
            EXPECT_LT(ms, sqliteMs / 2);
            EXPECT_LT(user.worstMs, 100.0) << "at " << user.worstAtMs << " ms of " << user.actionMs;
            EXPECT_EQ(ds.FieldByName(s("name"))->AsString(), wanted);
            EXPECT_EQ(ds.RecNo(), count.toInt() / 2 + 1);
        }
        if (tab)
            tab->close();
    }
}
