// The SQL tab's view bound to its real view model over a real file: what it reports of the
// editor, the statement under the caret, a long run that only Stop can interrupt while the rest
// of the window holds input for after it, the grid's work on a result that never ends, the text results,
// dropped files and the main view model's part.
#include "CoreTestSupport.h"
#include "FakeDialogs.h"
#include "GridClick.h"
#include "InterruptWatchdog.h"
#include "MainViewModelTestSupport.h"
#include "PingingUser.h"
#include "PostedClick.h"
#include "ScopedService.h"
#include "SQLiteRows.h"
#include "Taviro.CompletionProposal.h"
#include "Taviro.DBGrid.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.SQLView.h"
#include "Taviro.SQLViewModel.h"
#include "Taviro.Settings.h"
#include "Taviro.SettingsService.h"
#include "TestSupport.h"
#include "UntypedFilterCases.h"
#include "ValueEditorTestSupport.h"
#include "Vmx.Binding.Actions.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.Button.h"
#include "Vmx.Data.BufferedData.h"
#include "Vmx.DataSet.Fields.h"
#include "Vmx.DataSet.h"
#include "Vmx.DBGrid.DX.h"
#include "Vmx.DBNavigator.h"
#include "Vmx.DataSearch.h"
#include "Vmx.DataSearchDialog.h"
#include "Vmx.ComboBox.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Panel.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Query.h"
#include "Vmx.SynMemo.h"
#include "Vmx.Labels.h"
#include "Vmx.SQLite3.Driver.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QFile>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace taviro;
using testing_support::waitUntil;

namespace {

class AnsweringDialog : public vmx::IMessageDialog
{
public:
    int MessageDlgPosHelp(const QString &msg, vmx::TMsgDlgType, vmx::TMsgDlgButtons, int, int, int,
                          const QString &) override
    {
        asked << msg;
        return answer;
    }
    QStringList asked;
    int answer = vmx::mrYes;
};

// A tab sheet with the SQL view the registered factory made in it.
struct Tab
{
    Tab(TTaviroSQLViewModel &vm, vmx::TViewModel *main = nullptr) : vm(vm)
    {
        const vmx::TViewFactory *factory = vmx::TViewFactory::GetViewFactoryClass(&TTaviroSQLViewModel::staticMetaObject);
        EXPECT_NE(factory, nullptr);
        factory->BindViewModelToView(&vm, main, &sheet);
        view = sheet.findChild<TTaviroSQLView *>();
        sheet.resize(900, 600);
        sheet.show();
    }
    ~Tab()
    {
        for (QObject *object : {static_cast<QObject *>(view), static_cast<QObject *>(&vm)}) {
            vmx::PropertyBinding()->RemoveBindingsForObject(object);
            vmx::ActionBinding()->RemoveBindingsForObject(object);
        }
    }
    vmx::TVmxSynMemo &editor() const { return *view->SynMemo(); }
    void select(int anchor, int position) const
    {
        QTextCursor cursor = editor().textCursor();
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        editor().setTextCursor(cursor);
    }

    TTaviroSQLViewModel &vm;
    QWidget sheet;
    TTaviroSQLView *view = nullptr;
};

struct SQLView : testing::Test
{
    SQLView() : base(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);"
                                    "INSERT INTO t(v) VALUES ('a'), ('b');"))
    {
        vm.SetMetadata(base.meta.get());
    }
    QStringList rows(const QString &sql)
    {
        return testsupport::SQLiteRows(*base.db->SQLite3Driver(), base.db->Handle(), sql);
    }

    OpenDatabase base;
    TTaviroSQLViewModel vm;
};

TEST_F(SQLView, ReportsTextSelectionAndCaretLineToTheViewModel)
{
    Tab tab(vm);
    vm.SetSQL(QStringLiteral("SELECT 1;\r\nSELECT 2;"));
    EXPECT_EQ(tab.editor().toPlainText(), QStringLiteral("SELECT 1;\nSELECT 2;"));
    // What runs is the editor's text as it holds it: its line breaks are line feeds.
    EXPECT_EQ(vm.SelectedSQL(), QStringLiteral("SELECT 1;\nSELECT 2;"));

    // The selection is cut from the editor's own text by the editor's positions.
    tab.editor().setPlainText(QStringLiteral("ab\ncd\nef\ngh"));
    tab.select(6, 11);
    EXPECT_EQ(vm.SelectedSQL(), QStringLiteral("ef\ngh"));
    EXPECT_EQ(vm.CurrentSQLLine(), QStringLiteral("gh"));
    tab.select(4, 4);
    EXPECT_EQ(vm.SelectedSQL(), QStringLiteral("ab\ncd\nef\ngh"));
    EXPECT_EQ(vm.CurrentSQLLine(), QStringLiteral("cd"));

    // Typing reaches the view model's text.
    tab.editor().moveCursor(QTextCursor::End);
    QTest::keyClicks(&tab.editor(), QStringLiteral("!"));
    EXPECT_EQ(vm.SQL(), QStringLiteral("ab\ncd\nef\ngh!"));
    EXPECT_EQ(vm.CurrentSQLLine(), QStringLiteral("gh!"));
}

TEST_F(SQLView, CtrlJExpandsACodeTemplateInTheEditor)
{
    Tab tab(vm);
    tab.editor().setPlainText(QStringLiteral("x = (ssf"));
    tab.editor().moveCursor(QTextCursor::End);
    // Key presses reach shortcuts through the active window only.
    tab.sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tab.sheet));
    tab.editor().setFocus();
    QTest::keyClick(&tab.editor(), Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(tab.editor().toPlainText(), QStringLiteral("x = (SELECT * FROM  ;"));
    EXPECT_EQ(tab.editor().textCursor().position(), 19);
}

TEST_F(SQLView, SortingAGridColumnHasTheDatabaseSortTheResult)
{
    base.db->Execute(QStringLiteral("INSERT INTO t(v) VALUES ('d'), ('c')"));
    Tab tab(vm);
    const auto shown = [&] {
        QStringList values;
        for (vm.DataSet()->First(); !vm.DataSet()->Eof(); vm.DataSet()->Next())
            values << vm.DataSet()->FieldByName(QStringLiteral("v"))->AsString();
        return values;
    };
    // A statement with an order or a limit of its own is sorted too, as SQLite sorts its rows.
    // One that ends in a comment left open is sorted as well: the order is not written into it.
    for (const char *select : {"SELECT id, v FROM t", "SELECT id, v FROM t ORDER BY id -- by key",
                               "SELECT id, v FROM t LIMIT 3", "SELECT id, v FROM t /* note left open"}) {
        SCOPED_TRACE(select);
        vm.RunScript(QString::fromUtf8(select));
        vm.WaitForRun();
        const QString own = QString::fromUtf8(select).section(QStringLiteral(" --"), 0, 0).section(QStringLiteral(" /*"), 0, 0);
        tab.view->Grid()->SortColumn(1, 2);
        EXPECT_EQ(vm.DataSet()->OrderClause(), tab.view->Grid()->OrderClause());
        EXPECT_EQ(shown(), rows(QStringLiteral("SELECT v FROM (") + own + QStringLiteral(") ORDER BY v DESC")));
        tab.view->Grid()->SortColumn(1, 1);
        EXPECT_EQ(shown(), rows(QStringLiteral("SELECT v FROM (") + own + QStringLiteral(") ORDER BY v")));
    }

    // A sort the database refuses says why; the arrow goes and the rows stay as they were.
    vm.RunScript(QStringLiteral("PRAGMA table_info(t)"));
    vm.WaitForRun();
    const auto names = [&] {
        QStringList values;
        for (vm.DataSet()->First(); !vm.DataSet()->Eof(); vm.DataSet()->Next())
            values << vm.DataSet()->FieldByName(QStringLiteral("name"))->AsString();
        return values;
    };
    const int column = tab.view->Grid()->ColumnOfField(vm.DataSet()->FieldByName(QStringLiteral("name")));
    const QString refused = testing_support::exceptionMessage([&] { tab.view->Grid()->SortColumn(column, 2); });
    EXPECT_TRUE(refused.contains(QStringLiteral("syntax error"))) << refused.toStdString();
    EXPECT_EQ(tab.view->Grid()->OrderClause(), QString());
    EXPECT_EQ(vm.DataSet()->OrderClause(), QString());
    EXPECT_EQ(names(), (QStringList{"id", "v"}));
}

// Values past the blob limit in the result grid, a text and bytes in a TEXT column, sorted by
// that column: each cell shows the start of what its editor holds whole, as SQLite holds it.
// Through a view, whose rows no key reads again, the text is read whole with its row.
TEST_F(SQLView, LongValuesShowTheirStartAndEditWholeSortedAndThroughAView)
{
    base.db->Execute(QStringLiteral("CREATE TABLE g(id INTEGER PRIMARY KEY, v TEXT)"));
    base.db->Execute(QStringLiteral("INSERT INTO g(v) VALUES (replace(hex(zeroblob(100000)), '00', 'xé')), "
                                    "(randomblob(150000)), ('short')"));
    base.db->Execute(QStringLiteral("CREATE VIEW w AS SELECT * FROM g"));
    Tab tab(vm);
    for (const char *select : {"SELECT * FROM g", "SELECT * FROM w WHERE typeof(v) = 'text'"}) {
        SCOPED_TRACE(select);
        vm.RunScript(QString::fromUtf8(select));
        vm.WaitForRun();
        TSQLiteDBGrid *grid = tab.view->Grid();
        const int column = grid->ColumnOfField(vm.DataSet()->FieldByName(QStringLiteral("v")));
        grid->SortColumn(column, 2);
        const QStringList whole = rows(QStringLiteral("SELECT CASE typeof(v) WHEN 'blob' THEN quote(v) ELSE v END FROM (")
                                       + QString::fromUtf8(select) + QStringLiteral(") ORDER BY v DESC"));
        for (int row = 0; row < whole.size(); ++row) {
            const QModelIndex index = grid->View()->model()->index(row, column);
            const QString shown = index.data(Qt::DisplayRole).toString(), edited = index.data(Qt::EditRole).toString();
            EXPECT_TRUE(edited == whole[row]) << row;
            const qsizetype cut = shown.endsWith(QStringLiteral("(...)")) ? 5 : shown.endsWith(QChar(0x2026)) ? 1 : 0;
            EXPECT_TRUE(cut ? whole[row].startsWith(shown.chopped(cut)) && shown.size() > cut : shown == whole[row])
                << row << " " << shown.left(20).toStdString();
        }
    }
}

// The filter row tests the column it stands under as SQLite reads the shown result filtered as
// a whole, whatever names the statement gives, however it joins, and with a comment left open
// at its end; a BOOLEAN column as the grid reads its values.
TEST_F(SQLView, TheFilterRowTestsTheShownColumn)
{
    base.db->Execute(QStringLiteral("CREATE TABLE n(id INTEGER PRIMARY KEY, a INTEGER, b INTEGER, f BOOLEAN)"));
    base.db->Execute(QStringLiteral("INSERT INTO n VALUES (1, 7, 1, 'true'), (2, 6, 2, 'false'), (3, 5, 1, 1), "
                                    "(4, 4, 2, 0), (5, 3, 1, 'true'), (6, 2, 2, NULL), (7, 1, 1, 'false')"));
    Tab tab(vm);
    const struct
    {
        const char *sql;
        const char *column;
        const char *typed;
        const char *condition; // as SQLite reads it; none where the grid's reading differs
        const char *ids;       // the first column's values shown, where SQLite cannot tell
    } cases[] = {
        {"SELECT a AS id, b FROM n", "id", ">5", "id > 5", nullptr},
        {"SELECT b AS a, a AS b FROM n", "b", "=1", "b = 1", nullptr},
        {"SELECT t1.id, t2.b FROM n t1 JOIN n t2 ON t2.id = t1.id", "b", "=2", "b = 2", nullptr},
        {"SELECT id, b FROM n /* note left open", "b", "=2", "b = 2", nullptr},
        {"SELECT a AS id, b FROM n ORDER BY b LIMIT 5", "id", ">2", "id > 2", nullptr},
        {"SELECT id, f FROM n", "f", "true", nullptr, "1,3,5"},
    };
    TSQLiteDBGrid &grid = *tab.view->Grid();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        vm.RunScript(QString::fromUtf8(c.sql));
        vm.WaitForRun();
        ASSERT_EQ(vm.LastError(), QString());
        vmx::TDataSet &ds = *vm.DataSet();
        const QString first = ds.Fields()[0]->FieldName();
        const QString expected = c.ids ? QString::fromUtf8(c.ids)
                                       : rows(QStringLiteral("SELECT group_concat(%1) FROM (SELECT * FROM (\n%2\n) WHERE %3)")
                                                  .arg(first, QString::fromUtf8(c.sql).section(QStringLiteral(" /*"), 0, 0),
                                                       QString::fromUtf8(c.condition)))
                                             .join(u',');
        grid.SetFilterText(grid.ColumnOfField(ds.FieldByName(QString::fromUtf8(c.column))), QString::fromUtf8(c.typed));
        QStringList shown;
        for (ds.First(); !ds.Eof(); ds.Next())
            shown << ds.Fields()[0]->AsString();
        EXPECT_EQ(shown.join(u','), expected);
        grid.SetFilterText(grid.ColumnOfField(ds.FieldByName(QString::fromUtf8(c.column))), QString());
    }
}

// A result column with no declared type (a table's, a view's, an expression's, a CTE's) is
// filtered as SQLite's own condition on it filters: a number typed after an operator is a
// number. On an endless statement ">0" then shows its first rows, with no Stop needed.
TEST_F(SQLView, TheFilterRowComparesAColumnWithNoTypeAsSQLiteDoes)
{
    for (const QString &statement : testsupport::UntypedColumnTable(QRandomGenerator::global()->generate()))
        base.db->Execute(statement);
    base.db->Execute(QStringLiteral("CREATE VIEW w AS SELECT id, x FROM u"));
    Tab tab(vm);
    TSQLiteDBGrid &grid = *tab.view->Grid();
    grid.SetShowFilter(true);
    // Typed into the column's cell of the filter row, then Enter.
    const auto typeFilter = [&](const QString &text) {
        testing_support::processPendingEvents();
        typeIntoFilterRow(grid, grid.ColumnOfField(vm.DataSet()->FieldByName(QStringLiteral("x"))), text);
        testing_support::processPendingEvents();
    };
    const char *const statements[] = {
        "SELECT id, x FROM u",
        "SELECT id, x FROM w",
        "SELECT id, +x AS x FROM u",
        "WITH c(id, x) AS (SELECT id, x FROM u) SELECT id, x FROM c",
    };
    for (const char *sql : statements) {
        SCOPED_TRACE(sql);
        vm.RunScript(QString::fromUtf8(sql));
        vm.WaitForRun();
        ASSERT_EQ(vm.LastError(), QString());
        for (const QString &typed : testsupport::UntypedFilterTexts()) {
            const QString condition = testsupport::UntypedFilterAsSQLite(*base.db->SQLite3Driver(), QStringLiteral("x"), typed);
            SCOPED_TRACE((typed + QStringLiteral(" as ") + condition).toStdString());
            typeFilter(typed);
            vmx::TDataSet &ds = *vm.DataSet();
            ASSERT_TRUE(ds.Filtered());
            QStringList shown;
            for (ds.First(); !ds.Eof(); ds.Next())
                shown << ds.FieldByName(QStringLiteral("id"))->AsString();
            EXPECT_EQ(shown.join(u','),
                      rows(QStringLiteral("SELECT coalesce(group_concat(id), '') FROM (SELECT id FROM (\n%1\n) WHERE %2 ORDER BY id)")
                               .arg(QString::fromUtf8(sql), condition))
                          .join(u','));
        }
        typeFilter(QString());
    }

    vm.RunScript(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c"));
    vm.WaitForRun();
    ASSERT_EQ(vm.LastError(), QString());
    // Stop is offered late: a filter that passes no row would read on until the user pressed it.
    grid.StopDelayMs = 20000;
    testsupport::TPingingUser user(grid);
    user.during([&] { typeFilter(QStringLiteral(">0")); });
    grid.StopDelayMs = 0;
    EXPECT_FALSE(user.stopPressed) << user.actionMs << " ms";
    vmx::TDataSet &ds = *vm.DataSet();
    EXPECT_TRUE(ds.Filtered());
    QStringList first;
    for (ds.First(); !ds.Eof() && first.size() < 3; ds.Next())
        first << ds.FieldByName(QStringLiteral("x"))->AsString();
    EXPECT_EQ(first.join(u','), QStringLiteral("1,2,3"));
    typeFilter(QString());
}

TEST_F(SQLView, TheEditorRunsItsTextAsTyped)
{
    Tab tab(vm);
    // A no-break space, a tab and a zero-width joiner, as a paste puts them in.
    const QString literal = QStringLiteral("a\u00A0b\tc\u200Dd");
    tab.editor().setPlainText(QStringLiteral("SELECT hex('"));
    tab.editor().moveCursor(QTextCursor::End);
    tab.editor().insertPlainText(literal);
    tab.editor().insertPlainText(QStringLiteral("') AS h"));
    EXPECT_EQ(vm.SQL(), QStringLiteral("SELECT hex('") + literal + QStringLiteral("') AS h"));
    vm.ExecuteSQL();
    vm.WaitForRun();
    EXPECT_EQ(vm.LastError(), QString());
    EXPECT_EQ(vm.DataSet()->FieldByName(QStringLiteral("h"))->AsString(),
              QString::fromLatin1(literal.toUtf8().toHex().toUpper()));
}

// A statement in the middle of a script fails: the editor selects it, and the status names it,
// where SQLite placed the error, and how many statements ran before it. The whole text, a
// selection further down, and a failure SQLite places nowhere (a constraint met while stepping).
TEST_F(SQLView, AFailingStatementOfAScriptIsSelectedAndNamed)
{
    Tab tab(vm);
    const QString script = QStringLiteral("INSERT INTO t(v) VALUES ('c');\n"
                                          "INSERT INTO t(v) VALUES ('d');\n"
                                          "\n"
                                          "UPDATE t SET v = 'e' WHERE id = 1;\n"
                                          "  INSERT INTO t(v) SELECT w FROM t;\n"
                                          "INSERT INTO t(v) VALUES ('f');\n"
                                          "INSERT INTO t(id, v) VALUES (1, 'g');\n");
    const QString failing = QStringLiteral("INSERT INTO t(v) SELECT w FROM t;");
    const qsizetype failingAt = script.indexOf(failing);
    const struct
    {
        int anchor, position; // the selection run; equal: the whole text
        const char *status;
        qsizetype start, length;
    } cases[] = {
        {0, 0, "^Error in statement 4 at line 5, column 27; 3 statements executed before it in \\d+ ms$", failingAt,
         failing.size()},
        {int(script.indexOf(QStringLiteral("UPDATE"))), int(script.size()),
         "^Error in statement 2 at line 5, column 27; 1 statement executed before it in \\d+ ms$", failingAt,
         failing.size()},
        {int(script.indexOf(QStringLiteral("INSERT INTO t(v) VALUES ('f')"))), int(script.size()),
         "^Error in statement 2 at line 7; 1 statement executed before it in \\d+ ms$",
         script.indexOf(QStringLiteral("INSERT INTO t(id")), QStringLiteral("INSERT INTO t(id, v) VALUES (1, 'g');").size()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        tab.editor().setPlainText(script);
        tab.select(c.anchor, c.position);
        vm.ExecuteSQL();
        vm.WaitForRun();
        EXPECT_FALSE(vm.LastError().isEmpty());
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.status)).match(vm.QueryStatus()).hasMatch())
            << vm.QueryStatus().toStdString();
        const QTextCursor cursor = tab.editor().textCursor();
        EXPECT_EQ(cursor.selectionStart(), c.start);
        EXPECT_EQ(cursor.selectionEnd(), c.start + c.length);
    }
}

// A NUL the editor keeps out of sight would have SQLite run the statement cut short there (a
// DELETE without its WHERE) and nothing after it: the text is refused whole, whether all of it
// runs or only the statement under the caret; the NUL is selected and its line named.
TEST_F(SQLView, ATextHoldingANulIsRefusedAndNothingRuns)
{
    Tab tab(vm);
    const QString script = QStringLiteral("DELETE FROM t WHERE id = 1;\nDELETE FROM t WHERE id ") + QChar(0)
                           + QStringLiteral("= 2;\nSELECT 1;");
    const qsizetype nul = script.indexOf(QChar(0));
    const QString place = QStringLiteral("line 2, column %1").arg(nul - script.indexOf(u'\n'));
    const QStringList before = rows(QStringLiteral("SELECT id, v FROM t ORDER BY id"));
    tab.editor().setPlainText(script);
    ASSERT_EQ(vm.SQL(), script);
    for (const bool current : {false, true}) {
        SCOPED_TRACE(current ? "current statement" : "whole text");
        tab.select(current ? int(nul) + 2 : 0, current ? int(nul) + 2 : 0);
        if (current)
            vm.ExecuteSQLCurrentStatement();
        else
            vm.ExecuteSQL();
        vm.WaitForRun();
        EXPECT_TRUE(vm.LastError().contains(place)) << vm.LastError().toStdString();
        EXPECT_EQ(vm.QueryStatus(), QStringLiteral("NUL character at ") + place + QStringLiteral("; nothing was run"));
        EXPECT_EQ(rows(QStringLiteral("SELECT id, v FROM t ORDER BY id")), before);
        EXPECT_EQ(tab.editor().textCursor().selectionStart(), nul);
        EXPECT_EQ(tab.editor().textCursor().selectionEnd(), nul + 1);
        EXPECT_FALSE(vm.Executing());
    }
}

TEST_F(SQLView, TheNavigatorsDeleteAsksOnceAndDeletesTheSelectedRows)
{
    base.db->Execute(QStringLiteral("INSERT INTO t(v) VALUES ('c')"));
    auto messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> scoped(messages);
    Tab tab(vm);
    vm.RunScript(QStringLiteral("SELECT id, v FROM t ORDER BY id"));
    vm.WaitForRun();
    TSQLiteDBGrid &grid = *tab.view->Grid();
    grid.View()->selectionModel()->select(QItemSelection(grid.IndexOfDataRow(0, 0), grid.IndexOfDataRow(1, 1)),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QToolButton *del = tab.view->Navigator()->Button(vmx::TVmxDBNavigator::nbDelete);
    ASSERT_TRUE(del->isEnabled());

    messages->answers = {vmx::mrNo, vmx::mrYes};
    del->click();
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->last(), QStringLiteral("Delete the 2 selected records?"));
    EXPECT_EQ(rows(QStringLiteral("SELECT v FROM t ORDER BY id")), (QStringList{"a", "b", "c"}));
    del->click();
    EXPECT_EQ(messages->shown.size(), 2u);
    EXPECT_EQ(rows(QStringLiteral("SELECT v FROM t ORDER BY id")), QStringList{"c"});
    EXPECT_EQ(vm.DataSet()->RecordCount(), 1);
}

// A value typed into a cell of the shown result, its editor still open, goes in before the next
// run, as an edit handed over does: a text cell and a date cell alike.
TEST_F(SQLView, AValueStillInItsCellEditorIsWrittenBeforeTheNextRun)
{
    base.db->Execute(QStringLiteral("ALTER TABLE t ADD COLUMN d DATE"));
    base.db->Execute(QStringLiteral("UPDATE t SET d = '2024-01-01'"));
    Tab tab(vm);
    tab.sheet.activateWindow();
    QApplication::setActiveWindow(&tab.sheet);
    struct Case
    {
        const char *column, *typed, *stored;
    };
    const Case cases[] = {{"v", "typed", "'typed'"}, {"d", "2025-06-15", "'2025-06-15'"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.column);
        vm.RunScript(QStringLiteral("SELECT id, v, d FROM t ORDER BY id"));
        vm.WaitForRun();
        testing_support::processPendingEvents();
        TSQLiteDBGrid &grid = *tab.view->Grid();
        QTableView *view = grid.View();
        const QModelIndex cell = grid.IndexOfDataRow(0, grid.ColumnOfField(vm.DataSet()->FieldByName(QString::fromLatin1(c.column))));
        view->setFocus();
        view->setCurrentIndex(cell);
        view->edit(cell);
        testing_support::processPendingEvents();
        QWidget *editor = view->indexWidget(cell);
        ASSERT_NE(editor, nullptr);
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            line->selectAll();
        QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(c.typed));
        // Execute from the toolbar takes no focus: the editor is still open.
        vm.RunScript(QStringLiteral("SELECT count(*) FROM t"));
        vm.WaitForRun();
        EXPECT_EQ(vm.LastError(), QString());
        EXPECT_EQ(rows(QStringLiteral("SELECT quote(%1) FROM t WHERE id = 1").arg(QString::fromLatin1(c.column))),
                  QStringList{QString::fromLatin1(c.stored)});
    }
}

// The shown result read again while a text is typed into one of its cells, after another
// connection changed another column of that row: the text goes to its record, and the other
// change stays.
TEST_F(SQLView, ATextTypedWhileTheResultIsReadAgainGoesToItsRecord)
{
    base.db->Execute(QStringLiteral("ALTER TABLE t ADD COLUMN other TEXT"));
    Tab tab(vm);
    tab.sheet.activateWindow();
    QApplication::setActiveWindow(&tab.sheet);
    vm.RunScript(QStringLiteral("SELECT id, v, other FROM t ORDER BY id"));
    vm.WaitForRun();
    testing_support::processPendingEvents();
    TSQLiteDBGrid &grid = *tab.view->Grid();
    QTableView *view = grid.View();
    const QModelIndex cell = grid.IndexOfDataRow(0, grid.ColumnOfField(vm.DataSet()->FieldByName(QStringLiteral("v"))));
    view->setFocus();
    view->setCurrentIndex(cell);
    view->edit(cell);
    testing_support::processPendingEvents();
    auto *editor = qobject_cast<QLineEdit *>(view->indexWidget(cell));
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("typed"));

    vmx::TDLSQLiteDatabase other;
    other.SetFileName(base.file);
    other.Open();
    other.Execute(QStringLiteral("UPDATE t SET other = 'changed' WHERE id = 1"));
    other.Close();
    vm.DataSet()->Refresh();
    testing_support::processPendingEvents();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    testing_support::processPendingEvents();
    if (vm.DataSet()->State() == vmx::dsEdit)
        vm.DataSet()->Post();
    EXPECT_EQ(rows(QStringLiteral("SELECT quote(v) || quote(other) FROM t ORDER BY id")),
              (QStringList{"'typed''changed'", "'b'NULL"}));
}

// The tab reads its result again by itself (after a post, or another connection's change) while
// a cell editor is open: whether the editor held input yet or not, what is typed goes to the cell
// it was typed into and no elsewhere.
TEST_F(SQLView, TheResultReadAgainByItselfKeepsTheOpenCellEditor)
{
    // Rows the result leaves out, but reads through before it knows it has no more: long enough
    // that the read again serves the window meanwhile.
    base.db->Execute(QStringLiteral("INSERT INTO t(v) SELECT NULL FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                                    "SELECT x + 1 FROM c WHERE x < 300000) SELECT x FROM c)"));
    for (const bool typedBefore : {false, true}) {
        SCOPED_TRACE(typedBefore ? "typed before the read" : "typed after the read");
        base.db->Execute(QStringLiteral("UPDATE t SET v = CASE id WHEN 1 THEN 'a' ELSE 'b' END WHERE id <= 2"));
        Tab tab(vm);
        tab.sheet.activateWindow();
        QApplication::setActiveWindow(&tab.sheet);
        vm.RunScript(QStringLiteral("SELECT * FROM t WHERE v IS NOT NULL ORDER BY id"));
        vm.WaitForRun();
        testing_support::processPendingEvents();
        TSQLiteDBGrid &grid = *tab.view->Grid();
        QTableView *view = grid.View();
        const QModelIndex cell = grid.IndexOfDataRow(1, grid.ColumnOfField(vm.DataSet()->FieldByName(QStringLiteral("v"))));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
        testing_support::processPendingEvents();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
        testing_support::processPendingEvents();
        ASSERT_NE(qobject_cast<QLineEdit *>(view->indexWidget(cell)), nullptr);
        qobject_cast<QLineEdit *>(view->indexWidget(cell))->selectAll();
        if (typedBefore)
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));

        vmx::TDLSQLiteDatabase other;
        other.SetFileName(base.file);
        other.Open();
        other.Execute(QStringLiteral("UPDATE t SET v = 'x' WHERE id = 1"));
        other.Close();
        // What the tab's check of the file schedules once it sees the change, with the window
        // to be painted meanwhile (a caret's blink, a hover).
        view->viewport()->update();
        vm.RefreshResult();
        testing_support::processPendingEvents();

        if (!typedBefore)
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        testing_support::processPendingEvents();
        if (vm.DataSet()->State() == vmx::dsEdit)
            vm.DataSet()->Post();
        EXPECT_EQ(rows(QStringLiteral("SELECT quote(v) FROM t WHERE v IS NOT NULL ORDER BY id")), (QStringList{"'x'", "'typed'"}));
    }
}

TEST_F(SQLView, TheStatementUnderTheCaret)
{
    Tab tab(vm);
    const struct
    {
        const char *text;
        int caret;
        const char *expected;
    } cases[] = {
        // After a complete statement at the end of its line: that statement.
        {"SELECT 1;\nSELECT 2", 9, "SELECT 1;"},
        // At the start of the next line: the break and the next statement.
        {"SELECT 1;\nSELECT 2", 10, "\nSELECT 2"},
        // In the middle of the only statement: all of it.
        {"SELECT a,\n  b FROM t", 12, "SELECT a,\n  b FROM t"},
        {"SELECT 1;\nSELECT 2;", 0, "SELECT 1;"},
        {"SELECT 1;\nSELECT 2;", 19, "\nSELECT 2;"},
        // A ";" on the line that code follows: right after it, the statement it ends; once
        // past it, the next one.
        {"SELECT 1; SELECT 2;", 9, "SELECT 1;"},
        {"SELECT 1; SELECT 2;", 10, " SELECT 2;"},
        // Nothing after the caret on its line but blanks and a comment: the one on its left.
        {"SELECT 1; -- one\nSELECT 2;", 10, "SELECT 1;"},
        {"SELECT 1; -- one\nSELECT 2;", 16, "SELECT 1;"},
        // The ";" of a trigger's body ends no statement.
        {"CREATE TRIGGER r AFTER INSERT ON t BEGIN SELECT 1;\nEND;", 50,
         "CREATE TRIGGER r AFTER INSERT ON t BEGIN SELECT 1;\nEND;"},
        {"SELECT 1;\nSELECT 2; ", 13, "\nSELECT 2;"},
        // A ";" in quoted text ends nothing.
        {"SELECT 'a;b' AS x;\nSELECT 2", 10, "SELECT 'a;b' AS x;"},
        {"", 0, ""},
        // On blank and comment lines after the last statement: that statement.
        {"SELECT 1;\nSELECT 2;\n\n-- done\n", 29, "\nSELECT 2;"},
        {"SELECT 1;\nSELECT 2;\n;\n", 21, "\nSELECT 2;"},
        // A command of a trigger's body ending in the word END ends neither it nor the trigger.
        {"CREATE TRIGGER r AFTER INSERT ON t BEGIN UPDATE t SET v = new.end;\nDELETE FROM t; END;", 70,
         "CREATE TRIGGER r AFTER INSERT ON t BEGIN UPDATE t SET v = new.end;\nDELETE FROM t; END;"},
        // "//" is no comment.
        {"SELECT 6//*x*/2; DELETE FROM t;", 3, "SELECT 6//*x*/2;"},
    };
    for (const auto &c : cases) {
        tab.editor().setPlainText(QString::fromUtf8(c.text));
        tab.select(c.caret, c.caret);
        QString sql = QStringLiteral("stale");
        tab.view->GetCurrentSQLStatement(nullptr, sql);
        EXPECT_EQ(sql, QString::fromUtf8(c.expected)) << c.text << " at " << c.caret;
    }
    // The view model asks the view.
    tab.editor().setPlainText(QStringLiteral("INSERT INTO t(v) VALUES ('one');\nINSERT INTO t(v) VALUES ('two');"));
    tab.select(40, 40);
    vm.ExecuteSQLCurrentStatement();
    vm.WaitForRun();
    EXPECT_EQ(rows(QStringLiteral("SELECT v FROM t WHERE id > 2")), QStringList{"two"});
}

// Each statement of the script adds its own row, so the file tells which one ran: the one the
// caret stands in, or the one it ends when nothing but blanks and comments follow it on its
// line (where typing a statement leaves the caret); on a blank line after it, the next one.
TEST_F(SQLView, ExecuteCurrentStatementRunsTheStatementTheCaretStandsInOrEnds)
{
    Tab tab(vm);
    const QString one = QStringLiteral("INSERT INTO t(v) VALUES ('1');");
    const QString two = QStringLiteral("INSERT INTO t(v) VALUES ('2'); -- two");
    const QString three = QStringLiteral("INSERT INTO t(v) VALUES ('3');");
    const QString text = one + QStringLiteral("\n\n") + two + QStringLiteral("\n  \n") + three;
    const int at2 = int(text.indexOf(two)), at3 = int(text.indexOf(three));
    const int end1 = int(one.size()), end2 = at2 + int(two.indexOf(u';')) + 1, end3 = at3 + int(three.size());
    const struct
    {
        int caret;
        const char *ran;
    } cases[] = {
        {0, "1"}, {7, "1"}, {end1 - 1, "1"}, {end1, "1"},
        {end1 + 1, "2"}, // the blank line
        {at2, "2"}, {at2 + 7, "2"}, {end2 - 1, "2"}, {end2, "2"}, {end2 + 1, "2"},
        {at2 + int(two.size()), "2"}, // after the comment
        {at2 + int(two.size()) + 2, "3"}, // the line of blanks
        {at3, "3"}, {end3 - 1, "3"}, {end3, "3"},
    };
    tab.editor().setPlainText(text);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.caret);
        tab.select(c.caret, c.caret);
        vm.ExecuteSQLCurrentStatement();
        vm.WaitForRun();
        EXPECT_EQ(vm.LastError(), QString());
        EXPECT_EQ(rows(QStringLiteral("SELECT v FROM t WHERE id > 2")), QStringList{QString::fromUtf8(c.ran)});
        base.db->Execute(QStringLiteral("DELETE FROM t WHERE id > 2"));
    }
}

// With the caret on a command of a trigger's body, the trigger is created; the command does not
// run on its own.
TEST_F(SQLView, ExecuteCurrentStatementInATriggerBodyCreatesTheTrigger)
{
    Tab tab(vm);
    const QString text = QStringLiteral("CREATE TRIGGER r AFTER INSERT ON t BEGIN\n"
                                        "  SELECT new.v AS end;\n"
                                        "  DELETE FROM t WHERE id < 0;\n  DELETE FROM t;\nEND;\nSELECT 1;");
    const QStringList before = rows(QStringLiteral("SELECT id, v FROM t ORDER BY id"));
    ASSERT_FALSE(before.isEmpty());
    tab.editor().setPlainText(text);
    for (const int caret : {int(text.indexOf(QStringLiteral("DELETE FROM t;"))) + 3, int(text.indexOf(u'W')) + 1}) {
        SCOPED_TRACE(caret);
        base.db->Execute(QStringLiteral("DROP TRIGGER IF EXISTS r"));
        tab.select(caret, caret);
        vm.ExecuteSQLCurrentStatement();
        vm.WaitForRun();
        EXPECT_EQ(vm.LastError(), QString());
        EXPECT_EQ(rows(QStringLiteral("SELECT id, v FROM t ORDER BY id")), before);
        EXPECT_EQ(rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger'")), QStringList{"r"});
    }
    // The whole text runs too.
    base.db->Execute(QStringLiteral("DROP TRIGGER r"));
    tab.select(0, 0);
    vm.ExecuteSQL();
    vm.WaitForRun();
    EXPECT_EQ(vm.LastError(), QString());
    EXPECT_EQ(rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger'")), QStringList{"r"});
}

// Counts to a billion: minutes of work, unless interrupted; then a statement that must not run.
const QString kLongScript = QStringLiteral(
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000000)\n"
    "INSERT INTO t(v) SELECT count(*) FROM c;\n"
    "INSERT INTO t(v) VALUES ('after');");

// The bar a wait shows over the window once the user's input waits for it; null when none is.
QWidget *shownWaitBar()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("BusyBar") && w->isVisible())
            return w;
    return nullptr;
}

TEST_F(SQLView, StopIsOfferedOnALongRunAndTheWindowTakesInputMeanwhile)
{
    auto dialog = std::make_shared<AnsweringDialog>();
    ScopedService<vmx::IMessageDialog> service(dialog);
    Tab tab(vm);
    vm.SetStopDelayMs(50);
    vm.RunScript(kLongScript);
    EXPECT_TRUE(tab.view->QueryInProgress());
    EXPECT_FALSE(tab.view->StopButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return tab.view->StopButton()->isEnabled(); }));

    // The run goes on apart: what the user types reaches the editor at once, nothing is held
    // for later and no bar covers the window.
    tab.editor().setFocus();
    QTest::keyClicks(&tab.editor(), QStringLiteral("x"));
    EXPECT_EQ(tab.editor().toPlainText(), QStringLiteral("x"));
    EXPECT_EQ(shownWaitBar(), nullptr);
    EXPECT_TRUE(vm.Executing());

    dialog->answer = vmx::mrNo;
    QTest::mouseClick(tab.view->StopButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->asked, QStringList{"Stop query execution?"});
    EXPECT_TRUE(vm.Executing());
    EXPECT_FALSE(tab.view->Aborted());

    dialog->answer = vmx::mrYes;
    QTest::mouseClick(tab.view->StopButton(), Qt::LeftButton);
    EXPECT_TRUE(tab.view->Aborted());
    vm.WaitForRun();
    EXPECT_TRUE(vm.QueryStatus().startsWith(QStringLiteral("Query aborted after "))) << vm.QueryStatus().toStdString();
    EXPECT_EQ(vm.LastError(), QString());
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM t")), QStringList{"2"}); // nothing after Stop ran
    EXPECT_FALSE(tab.view->QueryInProgress());
    EXPECT_FALSE(tab.view->StopButton()->isEnabled());
    testing_support::processPendingEvents();
    EXPECT_EQ(tab.editor().toPlainText(), QStringLiteral("x"));
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM t")), QStringList{"2"});
}

// Acts as a user would while the shown SELECT's first step runs on the worker: once Stop is
// offered, a letter is typed into the editor; once Stop has been painted enabled, it is clicked.
class TUserDuringStatement : public QObject
{
public:
    TUserDuringStatement(Tab &tab) : tab(tab)
    {
        tab.view->StopButton()->installEventFilter(this);
        QObject::connect(&tab.editor(), &QPlainTextEdit::textChanged, this,
                         [this, &tab] { typedWhileRunning = typedWhileRunning || tab.vm.Executing(); });
    }

    bool stopPaintedWhileRunning = false;
    bool typedWhileRunning = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        QWidget *stop = tab.view->StopButton();
        if (event->type() == QEvent::EnabledChange && stop->isEnabled() && !offered) {
            offered = true;
            for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
                QCoreApplication::postEvent(&tab.editor(),
                                            new QKeyEvent(type, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
        } else if (event->type() == QEvent::Paint && stop->isEnabled() && !stopPaintedWhileRunning && tab.vm.Executing()) {
            stopPaintedWhileRunning = true;
            postClick(stop);
        }
        return false;
    }

private:
    Tab &tab;
    bool offered = false;
};

TEST_F(SQLView, ALongShownSelectLeavesTheWindowPaintingAndTakingInput)
{
    auto dialog = std::make_shared<AnsweringDialog>();
    ScopedService<vmx::IMessageDialog> service(dialog);
    Tab tab(vm);
    vm.SetStopDelayMs(50);
    tab.editor().setFocus();
    TUserDuringStatement user(tab);
    {
        testsupport::InterruptWatchdog watchdog(*base.db->SQLite3Driver(), base.db->Handle());
        vm.RunScript(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000000)\n"
                                    "SELECT count(*) AS n FROM c;\n"
                                    "INSERT INTO t(v) VALUES ('after');"));
        vm.WaitForRun();
        EXPECT_FALSE(watchdog.fired());
    }
    EXPECT_TRUE(user.stopPaintedWhileRunning);
    EXPECT_TRUE(user.typedWhileRunning);
    EXPECT_EQ(dialog->asked, QStringList{"Stop query execution?"});
    EXPECT_TRUE(tab.view->Aborted());
    EXPECT_EQ(tab.editor().toPlainText(), QStringLiteral("x"));
    EXPECT_TRUE(vm.QueryStatus().startsWith(QStringLiteral("Query aborted after "))) << vm.QueryStatus().toStdString();
    EXPECT_EQ(vm.LastError(), QString());
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM t")), QStringList{"2"});
    EXPECT_FALSE(tab.view->QueryInProgress());
    EXPECT_FALSE(tab.view->StopButton()->isEnabled());

    // The connection serves the next run.
    vm.RunScript(QStringLiteral("SELECT v FROM t ORDER BY id"));
    vm.WaitForRun();
    EXPECT_TRUE(vm.QueryStatus().startsWith(QStringLiteral("Query executed in "))) << vm.QueryStatus().toStdString();
    EXPECT_EQ(vm.DataSet()->RecordCount(), 2);
}

namespace {

using testsupport::TPingingUser;

QStringList firstValues(vmx::TDataSet &ds, int count)
{
    QStringList values;
    const int row = ds.RecNo();
    ds.First();
    for (int i = 0; i < count && !ds.Eof(); ++i, ds.Next())
        values << ds.Fields()[0]->AsString();
    ds.SetRecNo(row);
    return values;
}

} // namespace

// The grid over a result that never ends, driven as a user drives it: a header click, Ctrl+End
// and the navigator's refresh each start work that never finishes on its own. The window keeps
// answering meanwhile, Stop ends the work, and the grid is left as it was.
TEST_F(SQLView, GridWorkOnAResultThatNeverEndsKeepsTheWindowAnsweringAndStopsOnStop)
{
    Tab tab(vm);
    TSQLiteDBGrid &grid = *tab.view->Grid();
    grid.StopDelayMs = 300;
    // Where the cursor stands once the work is stopped: on its row, unless the action moved it.
    int leftOn = 4;

    const struct
    {
        const char *name;
        std::function<void()> act;
    } actions[] = {
        {"a click on the column's header",
         [&] {
             QHeaderView *header = grid.View()->horizontalHeader();
             const int column = grid.ColumnOfField(vm.DataSet()->Fields()[0]);
             QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                               QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                                      header->height() / 4));
             waitForGridWork(grid);
         }},
        // The count runs apart from the window until the user stops it.
        {"Ctrl+End",
         [&] {
             QTest::keyClick(grid.View(), Qt::Key_End, Qt::ControlModifier);
             waitForGridWork(grid);
         }},
        // Stop ends the count after the rows were read again, which leave the cursor where the
        // refresh put it: a result without a key has it on its first row.
        {"the navigator's refresh with the rows counted",
         [&] {
             vm.SetShowRecordCount(true);
             tab.view->Navigator()->Button(vmx::TVmxDBNavigator::nbRefresh)->click();
             vm.SetShowRecordCount(false);
             leftOn = vm.DataSet()->RecNo();
             // The count begins once the rows read show.
             testing_support::processPendingEvents();
             waitForGridWork(grid);
         }},
    };
    for (const auto &a : actions) {
        SCOPED_TRACE(a.name);
        vm.RunScript(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c"));
        vm.WaitForRun();
        ASSERT_EQ(vm.LastError(), QString());
        vmx::TDataSet &ds = *vm.DataSet();
        ASSERT_TRUE(ds.Active());
        // The cursor a few rows down, where the user left it.
        grid.View()->setFocus();
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(grid.View(), Qt::Key_Down);
        ASSERT_EQ(ds.RecNo(), 4);
        const QStringList before = firstValues(ds, 5);
        ASSERT_EQ(before, (QStringList{"1", "2", "3", "4", "5"}));

        leftOn = 4;
        TPingingUser user(grid);
        const bool cutShort = user.duringCutShort(*base.db->SQLite3Driver(), base.db->Handle(), [&] {
            a.act();
            EXPECT_TRUE(waitForGridWork(grid));
        });
        // The rows such work leaves behind cannot be read either: the test ends here.
        ASSERT_FALSE(cutShort) << "the work went on until the watchdog cut it short; the window served "
                               << user.servedDuring << " calls in " << user.actionMs << " ms";
        EXPECT_TRUE(user.stopPressed);
        // Pinged every 5 ms: the window served the pings all through its own time, none late.
        EXPECT_TRUE(user.answeredThroughout()) << user.servedDuring << " calls served in " << user.actionOwnMs
                                               << " ms of the window thread's own time";
        EXPECT_LT(user.worstMs, 1000.0);
        // The work runs apart from the window, whose own loop turns all the while.
        EXPECT_LT(user.worstMs, 100.0);

        // The grid as it was: the rows in their order, the cursor on its row.
        ASSERT_TRUE(ds.Active());
        EXPECT_EQ(ds.RecNo(), leftOn);
        EXPECT_EQ(firstValues(ds, 5), before);
        EXPECT_EQ(grid.OrderClause(), QString());
        EXPECT_EQ(grid.View()->horizontalHeader()->sortIndicatorSection(), -1);
        for (const QWidget *bar : grid.findChildren<QWidget *>(QStringLiteral("BusyBar")))
            EXPECT_FALSE(bar->isVisible());
        EXPECT_FALSE(grid.Busy());
    }
}

// A sort stopped while SQLite sorts leaves the result in the order it had before, as SQLite
// gives that order, with the arrow on its column and the cursor on its row.
TEST_F(SQLView, AStoppedSortLeavesTheOrderBefore)
{
    base.db->Execute(QStringLiteral("CREATE TABLE s(id INTEGER PRIMARY KEY, v TEXT, w TEXT)"));
    base.db->Execute(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 600000) "
                                    "INSERT INTO s SELECT x, printf('%07d', x * 7919 % 600000), hex(randomblob(8)) FROM c"));
    Tab tab(vm);
    TSQLiteDBGrid &grid = *tab.view->Grid();
    vm.RunScript(QStringLiteral("SELECT id, v, w FROM s"));
    vm.WaitForRun();
    ASSERT_EQ(vm.LastError(), QString());
    vmx::TDataSet &ds = *vm.DataSet();
    const int v = grid.ColumnOfField(ds.FieldByName(QStringLiteral("v")));
    const int w = grid.ColumnOfField(ds.FieldByName(QStringLiteral("w")));
    grid.StopDelayMs = 0;
    QString order;
    // Stop pressed as soon as it is offered, while SQLite sorts the rows by the other column. A
    // machine busy with other work may let the sort end before the user's press comes through:
    // the sort is then asked again, from the same order, a few times; a grid that never offers
    // Stop fails every time.
    for (int attempt = 0; attempt < 3; ++attempt) {
        grid.SortColumn(v, 1);
        order = grid.OrderClause();
        ASSERT_FALSE(order.isEmpty());
        ds.SetRecNo(6);
        TPingingUser user(grid);
        const bool cutShort = user.duringCutShort(*base.db->SQLite3Driver(), base.db->Handle(), [&] { grid.SortColumn(w, 1); });
        ASSERT_FALSE(cutShort);
        if (user.stopPressed)
            break;
        ASSERT_LT(attempt, 2) << "no Stop was pressed during any of three sorts";
    }

    ASSERT_TRUE(ds.Active());
    EXPECT_EQ(grid.OrderClause(), order);
    EXPECT_EQ(grid.View()->horizontalHeader()->sortIndicatorSection(), v);
    EXPECT_EQ(firstValues(ds, 8), rows(QStringLiteral("SELECT id FROM s ORDER BY v LIMIT 8")));
    EXPECT_EQ(ds.RecNo(), 6);
    EXPECT_FALSE(grid.Busy());
}

// Work on a result stopped while the cursor stands on a row the user paged down to (or clicked,
// or paged to and then scrolled away from with the wheel), inside the first rows read or past
// them, with or without a filter: a header click (the first, or the second on a sorted column),
// Ctrl+End and the navigator's refresh with the rows counted, stopped at once or after a while.
// The cursor stays on its record and on its row of the view, with the order it had.
TEST_F(SQLView, StoppedGridWorkLeavesTheCursorOnTheRowTheUserPagedTo)
{
    base.db->Execute(QStringLiteral("CREATE TABLE s(id INTEGER PRIMARY KEY, v TEXT)"));
    base.db->Execute(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 600000) "
                                    "INSERT INTO s SELECT x, printf('%07d', x * 7919 % 600000) FROM c"));
    Tab tab(vm);
    TSQLiteDBGrid &grid = *tab.view->Grid();
    grid.StopDelayMs = 0;
    QTableView *view = grid.View();
    QHeaderView *header = view->horizontalHeader();
    const auto clickHeader = [&](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                                 header->height() / 4));
        waitForGridWork(grid);
    };
    const QString endless = QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c");
    const QString table = QStringLiteral("SELECT id, v FROM s");
    enum TWork { Sort, SortAgain, CtrlEnd, Refresh };
    // How the cursor got to its record: paged down to with the keys, clicked, or paged down
    // to and then scrolled out of sight with the wheel.
    enum TReach { Keys, Click, Wheel };
    const struct
    {
        QString statement;
        TWork work;
        // The record the cursor is paged to: 512 rows are read at a time.
        int recNo;
        TReach reach = Keys;
        // A filter in the filter row that every row passes.
        bool filtered = false;
        // How long the work runs before Stop is offered (and pressed).
        int stopAfterMs = 0;
        // Cells are selected rather than rows: a press on a caption then selects its column
        // and makes the column's top row current before the click sorts.
        bool cells = false;
    } cases[] = {
        {endless, Sort, 32},
        {endless, Sort, 701},
        {endless, Sort, 1501},
        {table, Sort, 32},
        {table, Sort, 1501},
        {table, SortAgain, 2},
        {table, SortAgain, 1501},
        {endless, CtrlEnd, 1501},
        // A new statement's result right after a stopped count.
        {table, Sort, 32},
        {endless, Sort, 32, Click, false, 1500},
        {endless, Sort, 32, Wheel},
        {endless, Sort, 1501, Wheel, false, 1500},
        {table, Sort, 32, Wheel},
        {table, SortAgain, 1501, Wheel},
        {endless, Sort, 32, Keys, true},
        {table, Sort, 32, Click, true},
        {table, Sort, 1501, Wheel, true},
        {table, SortAgain, 701, Keys, true},
        {table, Sort, 2, Keys, false, 0, true},
        {table, SortAgain, 2, Keys, false, 0, true},
        {endless, Sort, 701, Keys, false, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.statement.toStdString() << ", work " << c.work << ", record " << c.recNo
                                        << ", reached " << c.reach << (c.filtered ? ", filtered" : "") << ", Stop after "
                                        << c.stopAfterMs << " ms" << (c.cells ? ", cells selected" : ""));
        grid.SetCellSelect(c.cells);
        vm.RunScript(c.statement);
        vm.WaitForRun();
        ASSERT_EQ(vm.LastError(), QString());
        vmx::TDataSet &ds = *vm.DataSet();
        if (c.filtered) {
            grid.SetShowFilter(true);
            grid.SetFilterText(c.statement == table ? 1 : 0, c.statement == table ? QStringLiteral("0") : QStringLiteral(">0"));
            testing_support::processPendingEvents();
            ASSERT_TRUE(ds.Filtered());
        }
        // The table sorted by its text column first (its 600,000 rows take SQLite long
        // enough to sort for a Stop), the cursor then moved as a user moves it.
        const int sorted = c.work == SortAgain ? 1 : -1;
        if (sorted >= 0) {
            grid.StopDelayMs = 600000;
            clickHeader(sorted);
            testing_support::processPendingEvents();
            grid.StopDelayMs = 0;
        }
        const QString order = grid.OrderClause();
        view->setFocus();
        if (c.reach == Click) {
            ASSERT_LT(c.recNo, 200) << "a row of the view's first window";
            const QModelIndex cell = view->model()->index(c.recNo - 1, 0);
            view->scrollTo(cell);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
        } else {
            // Under a filter, the rows paged to past those read are read apart: the cursor moves
            // once they are there, and keys meanwhile are refused.
            for (int guard = 0; ds.RecNo() < c.recNo - 30 && guard < 200; ++guard) {
                QTest::keyClick(view, Qt::Key_PageDown);
                ASSERT_TRUE(waitForGridWork(grid));
                testing_support::processPendingEvents();
            }
            for (int guard = 0; ds.RecNo() < c.recNo && guard < 60; ++guard) {
                QTest::keyClick(view, Qt::Key_Down);
                ASSERT_TRUE(waitForGridWork(grid));
            }
        }
        testing_support::processPendingEvents();
        if (c.reach == Wheel) {
            const QPointF at = QPointF(view->viewport()->rect().center());
            for (int notch = 0; notch < 20; ++notch) {
                QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(view->viewport(), &wheel);
                testing_support::processPendingEvents();
            }
        }
        ASSERT_EQ(ds.RecNo(), c.recNo);
        const QModelIndex current = view->currentIndex();
        ASSERT_TRUE(current.isValid());
        const int currentRow = grid.DataRow(current);
        const QString shown = current.data().toString();
        const QStringList firstRows = firstValues(ds, 3);

        // The refresh is stopped in its count of the rows, which never ends here: a Stop during
        // its read of the first rows leaves no rows to come back to, as any stopped first read.
        grid.StopDelayMs = c.work == Refresh ? 500 : c.stopAfterMs;
        TPingingUser user(grid);
        const bool cutShort = user.duringCutShort(*base.db->SQLite3Driver(), base.db->Handle(), [&] {
            switch (c.work) {
            case Sort:
                clickHeader(c.statement == table ? 1 : 0);
                break;
            case SortAgain:
                clickHeader(sorted);
                break;
            case CtrlEnd:
                // The count runs apart from the window until the user stops it.
                QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
                waitForGridWork(grid);
                break;
            case Refresh:
                vm.SetShowRecordCount(true);
                tab.view->Navigator()->Button(vmx::TVmxDBNavigator::nbRefresh)->click();
                vm.SetShowRecordCount(false);
                // The count begins once the rows read show.
                testing_support::processPendingEvents();
                waitForGridWork(grid);
                break;
            }
        }, std::chrono::seconds(30));
        ASSERT_FALSE(cutShort) << user.actionMs << " ms";
        ASSERT_TRUE(user.stopPressed);
        testing_support::processPendingEvents();

        EXPECT_EQ(grid.OrderClause(), order);
        EXPECT_EQ(ds.RecNo(), c.recNo);
        // The view's rows are a window of the dataset's, which may be placed anew. In cell
        // selection the press made the caption's column current, as it does for a sort left to
        // finish: the row is the one the user stood on.
        EXPECT_EQ(grid.DataRow(view->currentIndex()), currentRow);
        EXPECT_EQ(view->currentIndex().siblingAtColumn(current.column()).data().toString(), shown);
        EXPECT_EQ(firstValues(ds, 3), firstRows);
        EXPECT_FALSE(grid.Busy());
        grid.ClearSorting();
        grid.StopDelayMs = 0;
        if (c.filtered)
            grid.SetFilterText(c.statement == table ? 1 : 0, QString());
    }
}

// A header click or Ctrl+End on a result that never ends, still at work when the tab runs its
// next statement: that statement replaces the rows the work was for, so
// the work ends with them, whatever the statement does (it is stopped by the tab's Stop and
// leaves no result, SQLite refuses it, or it shows rows of its own). No "Sorting…" stays over
// the grid with a Stop that stops nothing, and the new rows show in SQLite's order.
TEST_F(SQLView, GridWorkOnAResultEndsWhenTheTabRunsItsNextStatement)
{
    auto dialog = std::make_shared<AnsweringDialog>();
    ScopedService<vmx::IMessageDialog> service(dialog);
    Tab tab(vm);
    TSQLiteDBGrid &grid = *tab.view->Grid();
    grid.StopDelayMs = 0;
    vm.SetStopDelayMs(50);
    const QString endless = QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) ");
    enum TNext { StoppedCount, Refused, Rows };
    const struct
    {
        bool sort; // else Ctrl+End
        TNext next;
    } cases[] = {
        {true, StoppedCount}, {true, Refused}, {true, Rows}, {false, StoppedCount}, {false, Refused}, {false, Rows},
    };
    const auto coverOnShow = [&] {
        for (const QWidget *stop : grid.findChildren<QPushButton *>(QStringLiteral("BusyStop")))
            if (stop->isVisible())
                return true;
        return false;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.sort ? "a header click" : "Ctrl+End") << ", next statement " << c.next);
        vm.RunScript(endless + QStringLiteral("SELECT x FROM c"));
        vm.WaitForRun();
        ASSERT_EQ(vm.LastError(), QString());
        grid.View()->setFocus();
        if (c.sort)
            clickGridHeader(grid, grid.ColumnOfField(vm.DataSet()->Fields()[0]), false);
        else
            QTest::keyClick(grid.View(), Qt::Key_End, Qt::ControlModifier);
        ASSERT_TRUE(waitUntil([&] { return grid.Busy() && coverOnShow(); }));

        testsupport::InterruptWatchdog watchdog(*base.db->SQLite3Driver(), base.db->Handle(), std::chrono::seconds(60));
        tab.editor().setPlainText(c.next == StoppedCount ? endless + QStringLiteral("SELECT count(*) FROM c")
                                  : c.next == Refused    ? QStringLiteral("INSERT INTO missing VALUES (1)")
                                                         : QStringLiteral("SELECT id, v FROM t"));
        vm.ExecuteSQL();
        if (c.next == StoppedCount) {
            ASSERT_TRUE(waitUntil([&] { return tab.view->StopButton()->isEnabled(); }));
            dialog->answer = vmx::mrYes;
            QTest::mouseClick(tab.view->StopButton(), Qt::LeftButton);
        }
        vm.WaitForRun();
        EXPECT_EQ(vm.LastError().isEmpty(), c.next != Refused) << vm.LastError().toStdString();
        EXPECT_TRUE(waitForGridWork(grid, std::chrono::seconds(10))) << "the grid still works for the rows replaced";
        EXPECT_FALSE(coverOnShow());
        EXPECT_FALSE(watchdog.fired());
        EXPECT_EQ(grid.OrderClause(), QString());
        EXPECT_EQ(grid.View()->horizontalHeader()->sortIndicatorSection(), -1);
        if (c.next == Rows) {
            vmx::TDataSet &ds = *vm.DataSet();
            ASSERT_TRUE(ds.Active());
            EXPECT_EQ(firstValues(ds, 2), rows(QStringLiteral("SELECT id FROM t")));
        }
    }
}

// Moving down a sorted result with the keys, past the rows read first, reads the rows further
// on without sorting the result again at every key: the window of rows read holds the rows
// shown above the current one too.
TEST_F(SQLView, MovingDownASortedResultSortsItOnlyForNewRows)
{
    const int rowCount = 3000;
    base.db->Execute(QStringLiteral("CREATE TABLE s(id INTEGER PRIMARY KEY, v TEXT)"));
    base.db->Execute(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %1) "
                                    "INSERT INTO s SELECT x, printf('%07d', x * 7919 % %1) FROM c")
                         .arg(rowCount));
    int sortKeys = 0;
    ASSERT_TRUE(testsupport::AddCountedIdentity(*base.db->SQLite3Driver(), base.db->Handle(), "sort_key", sortKeys));
    Tab tab(vm);
    TSQLiteDBGrid &grid = *tab.view->Grid();
    QTableView *view = grid.View();
    const struct
    {
        Qt::Key key;
        // The record moved to, and how many times the result may be sorted on the way: once
        // for each window of rows read after the first (before, twice at every key).
        int recNo;
        int sorts;
    } cases[] = {
        {Qt::Key_PageDown, 1500, 6},
        {Qt::Key_Down, 560, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " to record " << c.recNo);
        vm.RunScript(QStringLiteral("SELECT id, v FROM s ORDER BY sort_key(v)"));
        vm.WaitForRun();
        ASSERT_EQ(vm.LastError(), QString());
        vmx::TDataSet &ds = *vm.DataSet();
        view->setFocus();
        testing_support::processPendingEvents();
        sortKeys = 0;
        for (int guard = 0; ds.RecNo() < c.recNo && guard < 2 * c.recNo; ++guard) {
            QTest::keyClick(view, c.key);
            testing_support::processPendingEvents();
        }
        ASSERT_GE(ds.RecNo(), c.recNo);
        EXPECT_LE(sortKeys, c.sorts * rowCount) << sortKeys / double(rowCount) << " sorts";
        // The row shown current is SQLite's row at that place of the order.
        const QStringList expected = rows(QStringLiteral("SELECT v FROM s ORDER BY v LIMIT 1 OFFSET %1").arg(ds.RecNo() - 1));
        EXPECT_EQ(QStringList{view->currentIndex().siblingAtColumn(1).data().toString()}, expected);
    }
}

namespace {

// Drags the scroll bar's thumb with the mouse, as a user does, to where the bar's value is Value.
void dragThumb(QScrollBar &bar, int value)
{
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = bar.orientation();
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    option.singleStep = bar.singleStep();
    option.pageStep = bar.pageStep();
    option.upsideDown = bar.invertedAppearance();
    QStyle *style = bar.style();
    const QRect thumb = style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
    const QRect groove = style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, &bar);
    const int to = groove.top() + thumb.height() / 2
                   + QStyle::sliderPositionFromValue(bar.minimum(), bar.maximum(), value, groove.height() - thumb.height());
    const QPoint from = thumb.center();
    QTest::mousePress(&bar, Qt::LeftButton, {}, from);
    for (int part = 1; part <= 4; ++part)
        QTest::mouseMove(&bar, QPoint(from.x(), from.y() + (to - from.y()) * part / 4));
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(from.x(), to));
}

// Fills table s(id, v) with Count rows whose v orders them apart from their ids (every v differs).
void fillScrambled(vmx::TDLSQLiteDatabase &db, int count)
{
    const QString n = QString::number(count);
    db.Execute(QStringLiteral("CREATE TABLE s(id INTEGER PRIMARY KEY, v TEXT)"));
    db.Execute(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < ") + n
               + QStringLiteral(") INSERT INTO s SELECT x, printf('%07d', x * 7919 % ") + n + QStringLiteral(") FROM c"));
}

// The dataset row at the top of the grid's view.
int topRow(TSQLiteDBGrid &grid)
{
    return grid.DataRow(grid.View()->indexAt(QPoint(1, 1)));
}

// The first column of the three rows at the top of the grid's view.
QStringList shownIds(TSQLiteDBGrid &grid)
{
    QStringList ids;
    for (int row = topRow(grid); row < topRow(grid) + 3; ++row)
        ids << grid.IndexOfDataRow(row, 0).data().toString();
    return ids;
}

} // namespace

// A large result sorted by a column's header: its rows past the first page come from SQLite's
// whole sort, which takes a while. The rows a scroll far down shows (the thumb dragged to the
// end of the bar, the wheel turned on from there) are read with the window answering, and
// are the rows SQLite puts at that place in that order.
TEST_F(SQLView, ScrollingFarDownALargeSortedResultKeepsTheWindowAnswering)
{
    fillScrambled(*base.db, 600000);
    Tab tab(vm);
    TSQLiteDBGrid &grid = *tab.view->Grid();
    QTableView *view = grid.View();
    vm.RunScript(QStringLiteral("SELECT id, v FROM s"));
    vm.WaitForRun();
    ASSERT_EQ(vm.LastError(), QString());
    vmx::TDataSet &ds = *vm.DataSet();
    const int v = grid.ColumnOfField(ds.FieldByName(QStringLiteral("v")));
    grid.SortColumn(v, 1);
    testing_support::processPendingEvents();
    ASSERT_FALSE(grid.OrderClause().isEmpty());
    QScrollBar *bar = grid.RowScrollBar();
    ASSERT_TRUE(bar->isVisible());

    const struct
    {
        const char *name;
        std::function<void()> act;
    } actions[] = {
        {"the wheel turned down past the first page",
         [&] {
             const QPointF at = QPointF(view->viewport()->rect().center());
             for (int notch = 0; notch < 400 && topRow(grid) < 600; ++notch) {
                 QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                                   Qt::NoModifier, Qt::NoScrollPhase, false);
                 QApplication::sendEvent(view->viewport(), &wheel);
                 testing_support::processPendingEvents();
             }
         }},
        {"the thumb dragged to the end of the bar", [&] { dragThumb(*bar, bar->maximum()); }},
    };
    for (const auto &a : actions) {
        SCOPED_TRACE(a.name);
        const int rowsKnownBefore = bar->maximum() + bar->pageStep();
        TPingingUser user(grid);
        user.pressStop = false;
        user.during([&] {
            a.act();
            // The rows shown are painted, and read where they are not yet.
            testing_support::processPendingEvents();
            waitUntil([&] { return !grid.Busy(); });
            testing_support::processPendingEvents();
        });
        // Read in place on the window's thread, these rows kept it waiting 300 ms and more; read
        // after the paint, its longest wait is a few tens of ms, more on a loaded machine.
        EXPECT_LT(user.worstMs, 280.0) << "in " << user.actionMs << " ms";
        const int top = topRow(grid);
        EXPECT_GE(top + grid.VisibleRowCount(), rowsKnownBefore / 2) << "the rows shown lie past those read before";
        EXPECT_EQ(shownIds(grid), rows(QStringLiteral("SELECT id FROM s ORDER BY v LIMIT 3 OFFSET %1").arg(top)));
        EXPECT_FALSE(grid.Busy());
    }
}

// Letters typed into the grid of a large sorted result, scrolled so that the grid's window of
// rows reaches past those the result's store holds: the toolkit's keyboard search asks the
// model for each row of that window, and a row not held, read for it, would sort every row
// again on the window's thread with no Stop. The search looks at the rows held only: the
// window's thread spends little of its own time on the keys, and the rows stay as SQLite
// orders them.
TEST_F(SQLView, TypingIntoALargeSortedResultSearchesTheRowsHeldOnly)
{
    Tab tab(vm);
    TSQLiteDBGrid &grid = *tab.view->Grid();
    QTableView *view = grid.View();
    const QString rowsSQL = QStringLiteral("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c LIMIT 1000000) "
                                           "SELECT n AS id, printf('%06x', n * 7919 % 1000003) AS h FROM c");
    vm.RunScript(rowsSQL);
    vm.WaitForRun();
    ASSERT_EQ(vm.LastError(), QString());
    auto *ds = dynamic_cast<vmx::TDLDataSet *>(vm.DataSet());
    ASSERT_NE(ds, nullptr);
    const int h = grid.ColumnOfField(ds->FieldByName(QStringLiteral("h")));
    grid.SortColumn(h, 1);
    testing_support::processPendingEvents();
    ASSERT_FALSE(grid.OrderClause().isEmpty());
    grid.RowScrollBar()->setValue(700);
    testing_support::processPendingEvents();
    waitUntil([&] { return !grid.Busy(); });
    testing_support::processPendingEvents();
    auto *store = dynamic_cast<vmx::TDLBufferedData *>(ds->RecordStore());
    ASSERT_NE(store, nullptr);
    const auto held = [&](int row) { return row >= store->Offset() && row < store->Offset() + store->LoadedCount(); };
    const int top = topRow(grid);
    ASSERT_TRUE(held(top));
    int unheld = 0;
    for (int row = 0; row < view->model()->rowCount(); ++row)
        unheld += held(grid.DataRow(view->model()->index(row, 0))) ? 0 : 1;
    ASSERT_GT(unheld, 0) << "the grid's window lies within the rows held: the keys would read nothing";
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(grid.IndexOfDataRow(top + 1, h)).center());
    testing_support::processPendingEvents();
    const int current = grid.DataRow(view->currentIndex());
    ASSERT_EQ(current, top + 1);

    timespec before{}, after{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
    // No value of the column holds these letters: the search looks at every row of the window.
    QTest::keyClicks(view, QStringLiteral("zq"));
    testing_support::processPendingEvents();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
    const double cpuMs = double(after.tv_sec - before.tv_sec) * 1000.0 + double(after.tv_nsec - before.tv_nsec) / 1e6;
    // A row read past those held sorts the million rows again: seconds of the thread's time.
    EXPECT_LT(cpuMs, 400.0);
    EXPECT_EQ(grid.DataRow(view->currentIndex()), current);
    EXPECT_FALSE(grid.Busy());
    QStringList shown;
    for (int row = topRow(grid); row < topRow(grid) + 3; ++row)
        shown << grid.IndexOfDataRow(row, 0).data().toString();
    EXPECT_EQ(shown, rows(QStringLiteral("SELECT id FROM (%1) ORDER BY h LIMIT 3 OFFSET %2").arg(rowsSQL).arg(topRow(grid))));
}

// A paint far down a sorted result leaves its rows to a read after it; the user runs the next
// statement before that read's turn comes. The read waits for the run and then reads the rows of
// the new result, which the run put in place of the one the paint showed (and whose statement
// it freed), or none where the new result holds them already.
TEST_F(SQLView, RowsLeftToReadAfterAPaintWaitForTheNextRunAndReadItsResult)
{
    fillScrambled(*base.db, 200000);
    Tab tab(vm);
    TSQLiteDBGrid &grid = *tab.view->Grid();
    QTableView *view = grid.View();
    const struct
    {
        const char *name;
        QString next;
        QString expected;
    } cases[] = {
        {"a result of its own", QStringLiteral("SELECT id, v FROM s ORDER BY id DESC"),
         QStringLiteral("SELECT id FROM s ORDER BY id DESC LIMIT 3 OFFSET %1")},
        {"the same statement", QStringLiteral("SELECT id, v FROM s"),
         QStringLiteral("SELECT id FROM s LIMIT 3 OFFSET %1")},
        // What the run returned is shown: no rows, none of the old result's either.
        {"no result", QStringLiteral("UPDATE s SET v = v WHERE id = 1"), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        vm.RunScript(QStringLiteral("SELECT id, v FROM s"));
        vm.WaitForRun();
        ASSERT_EQ(vm.LastError(), QString());
        vmx::TDataSet &ds = *vm.DataSet();
        grid.SortColumn(grid.ColumnOfField(ds.FieldByName(QStringLiteral("v"))), 1);
        testing_support::processPendingEvents();
        ASSERT_FALSE(grid.OrderClause().isEmpty());
        QScrollBar *bar = grid.RowScrollBar();
        ASSERT_TRUE(bar->isVisible());
        bar->setValue(bar->maximum());
        // The rows there are not in the store: the paint leaves them to a read after it.
        view->viewport()->repaint();

        vm.RunScript(c.next);
        vm.WaitForRun();
        ASSERT_EQ(vm.LastError(), QString());
        testing_support::processPendingEvents();
        ASSERT_TRUE(waitUntil([&] { return !grid.Busy(); }));
        testing_support::processPendingEvents();
        if (c.expected.isEmpty())
            EXPECT_EQ(view->model()->rowCount(), 0);
        else
            EXPECT_EQ(shownIds(grid), rows(c.expected.arg(topRow(grid))));
    }
}

namespace {

// Opens the grid's search dialog as Search Text does, fills it as the user would (the text, the
// column chosen) and presses OK.
void searchThroughTheDialog(vmx::TDataSearch &search, vmx::TDataSet &ds, vmx::TVmxDBGridDX &grid,
                            const QString &text, const QString &column)
{
    const bool shown = valueeditortest::DriveModal<vmx::TfrmDataSearchDialog>(
        [&](vmx::TfrmDataSearchDialog &form) {
            form.FSearchTextComboBox->setEditText(text);
            form.SetFieldsText(column);
            form.FOKButton->click();
        },
        [&] { search.ShowSearchDialog(&ds, &grid, ds.Fields()[0]); });
    EXPECT_TRUE(shown);
}

// The grid's search as Search Text, Find Next and Find Previous run it, with the real dialog;
// what it says to the user is kept.
struct GridSearch
{
    // The search reads rows as the grid's own work, as the program's commands run it.
    explicit GridSearch(vmx::TVmxDBGridDX &grid)
    {
        search.WorkRunner = [&grid](vmx::TDataSearch::TWork, const std::function<void()> &work) {
            return grid.RunBusy(QStringLiteral("Searching\u2026"), work);
        };
        search.DialogRunner = [](vmx::TDataSearchDialogData &data) { return vmx::ExecuteDataSearchDialog(data); };
        search.OnWarning = [this](const QString &text) { said << text; };
    }
    vmx::TDataSearch search;
    QStringList said;
};

} // namespace

// A text never found in a result that never ends: the search, started from the dialog or again
// with Find Next or Find Previous, reads rows without end. The window keeps answering, Stop ends
// the search, and the cursor stays on its row with nothing said of the text.
TEST_F(SQLView, SearchingAResultThatNeverEndsServesTheWindowAndStopsWhereItStarted)
{
    Tab tab(vm);
    TSQLiteDBGrid &grid = *tab.view->Grid();
    grid.StopDelayMs = 300;
    vm.RunScript(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c"));
    vm.WaitForRun();
    ASSERT_EQ(vm.LastError(), QString());
    vmx::TDataSet &ds = *vm.DataSet();
    GridSearch searching(grid);
    vmx::TDataSearch &search = searching.search;
    const QStringList &said = searching.said;

    const struct
    {
        const char *name;
        std::function<void()> act;
    } actions[] = {
        {"Search Text", [&] { searchThroughTheDialog(search, ds, grid, QStringLiteral("never"), QStringLiteral("[x]")); }},
        {"Find Next", [&] { search.SearchNext(&ds, &grid, ds.Fields()[0]); }},
        {"Find Previous", [&] { search.SearchPrev(&ds, &grid, ds.Fields()[0]); }},
    };
    for (const auto &a : actions) {
        SCOPED_TRACE(a.name);
        grid.View()->setFocus();
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(grid.View(), Qt::Key_Down);
        ASSERT_EQ(ds.RecNo(), 4);

        TPingingUser user(grid);
        const bool cutShort = user.duringCutShort(*base.db->SQLite3Driver(), base.db->Handle(), [&] {
            a.act();
            EXPECT_TRUE(waitForGridWork(grid));
        });
        ASSERT_FALSE(cutShort) << "the search went on until the watchdog cut it short; the window served "
                               << user.servedDuring << " calls in " << user.actionMs << " ms";
        EXPECT_TRUE(user.stopPressed);
        EXPECT_TRUE(user.answeredThroughout()) << user.servedDuring << " calls served in " << user.actionOwnMs
                                               << " ms of the window thread's own time";
        EXPECT_LT(user.worstMs, 1000.0);

        ASSERT_TRUE(ds.Active());
        EXPECT_EQ(ds.RecNo(), 4);
        EXPECT_EQ(ds.Fields()[0]->AsString(), QStringLiteral("4"));
        EXPECT_TRUE(waitUntil([&] { return grid.View()->currentIndex().row() == grid.IndexOfDataRow(3, 0).row(); }));
        EXPECT_EQ(said, QStringList());
        for (const QWidget *bar : grid.findChildren<QWidget *>(QStringLiteral("BusyBar")))
            EXPECT_FALSE(bar->isVisible());
        EXPECT_FALSE(grid.Busy());
        grid.View()->setFocus();
        QTest::keyClick(grid.View(), Qt::Key_Home, Qt::ControlModifier);
    }
}

// A text found far down a large result: the search reads the rows with the window served, and
// the row it stops on is the one SQLite puts first among those holding the text, in the
// result's order, whatever the case of the text.
TEST_F(SQLView, SearchingALargeResultServesTheWindowAndFindsTheRowSQLitePutsFirst)
{
    base.db->Execute(QStringLiteral("CREATE TABLE big(id INTEGER PRIMARY KEY, v TEXT, w TEXT)"));
    base.db->Execute(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 300000) "
                                    "INSERT INTO big SELECT x, hex(randomblob(6)), 'w' || x FROM c"));
    base.db->Execute(QStringLiteral("UPDATE big SET v = v || ' NeEdLe ' WHERE id IN (1500, 2500)"));
    base.db->Execute(QStringLiteral("UPDATE big SET w = 'needle' WHERE id = 3500"));
    Tab tab(vm);
    TSQLiteDBGrid &grid = *tab.view->Grid();
    grid.StopDelayMs = 300;
    vm.RunScript(QStringLiteral("SELECT id, v, w FROM big ORDER BY id DESC"));
    vm.WaitForRun();
    ASSERT_EQ(vm.LastError(), QString());
    vmx::TDataSet &ds = *vm.DataSet();
    GridSearch searching(grid);
    vmx::TDataSearch &search = searching.search;
    const QStringList &said = searching.said;

    TPingingUser user(grid);
    user.pressStop = false;
    user.during([&] {
        searchThroughTheDialog(search, ds, grid, QStringLiteral("needle"), QStringLiteral("[v]"));
        EXPECT_TRUE(waitForGridWork(grid));
    });
    EXPECT_LT(user.worstMs, 1000.0) << user.actionMs << " ms";
    // Long work offers Stop: some calls were served while it was shown.
    EXPECT_LT(user.servedBeforeStop, user.servedDuring) << "Stop was never offered in " << user.actionMs << " ms";
    const QStringList first = rows(QStringLiteral("SELECT id FROM big WHERE v LIKE '%needle%' ORDER BY id DESC LIMIT 1"));
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("id"))->AsString(), first[0]);
    // The grid follows the cursor once the events queued meanwhile are served.
    const int v = grid.ColumnOfField(ds.FieldByName(QStringLiteral("v")));
    EXPECT_TRUE(waitUntil([&] { return grid.View()->currentIndex() == grid.IndexOfDataRow(ds.RecNo() - 1, v); }))
        << grid.View()->currentIndex().row() << ", " << grid.View()->currentIndex().column();
    EXPECT_EQ(said, QStringList());
    EXPECT_FALSE(grid.Busy());
}

// The shown result's first row may take long to come (here it never does): it is read on the
// window's thread, which is served from the start of that read, not only once Stop is offered.
TEST_F(SQLView, TheFirstReadOfAResultServesTheWindowBeforeStopIsOffered)
{
    auto dialog = std::make_shared<AnsweringDialog>();
    ScopedService<vmx::IMessageDialog> service(dialog);
    Tab tab(vm);
    vm.SetStopDelayMs(1500);
    TPingingUser user([&]() -> QWidget * { return tab.view->StopButton(); });
    const bool cutShort = user.duringCutShort(*base.db->SQLite3Driver(), base.db->Handle(), [&] {
        vm.RunScript(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                    "SELECT x FROM c ORDER BY x DESC"));
        vm.WaitForRun();
    });
    ASSERT_FALSE(cutShort) << "served " << user.servedDuring << " calls in " << user.actionMs << " ms";
    EXPECT_TRUE(user.stopPressed);
    // Pinged every 5 ms for the 1.5 s before Stop was offered: a window served only from then
    // on answers none of them, and the first one late.
    EXPECT_GE(user.servedBeforeStop, 10) << user.actionMs << " ms";
    EXPECT_LT(user.worstMs, 1000.0);
    EXPECT_EQ(dialog->asked, QStringList{"Stop query execution?"});
    EXPECT_TRUE(vm.QueryStatus().startsWith(QStringLiteral("Query aborted after "))) << vm.QueryStatus().toStdString();

    // The tab runs the next statement.
    vm.RunScript(QStringLiteral("SELECT v FROM t ORDER BY id"));
    vm.WaitForRun();
    EXPECT_TRUE(vm.QueryStatus().startsWith(QStringLiteral("Query executed in "))) << vm.QueryStatus().toStdString();
    EXPECT_EQ(QString::number(vm.DataSet()->RecordCount()), rows(QStringLiteral("SELECT count(*) FROM t")).value(0));
}

// SQLite yields a sort's first row only once it has merged every row, and its last merge asks
// no progress question: on a table of a few million rows that is seconds long. The window answers
// meanwhile, Stop ends the read, and a read nobody stops shows the rows in SQLite's own order.
TEST_F(SQLView, TheSilentMergeOfABigSortKeepsTheWindowAnsweringAndEndsOnStop)
{
    auto dialog = std::make_shared<AnsweringDialog>();
    ScopedService<vmx::IMessageDialog> service(dialog);
    base.db->Execute(QStringLiteral("CREATE TABLE big(id INTEGER PRIMARY KEY, n INTEGER, s TEXT)"));
    base.db->Execute(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 1500000) "
                                    "INSERT INTO big SELECT x, abs(random()) % 1000000, hex(randomblob(16)) FROM c"));
    Tab tab(vm);
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "read whole");
        // Well inside the sort, which takes about a second on a quiet machine once its pages are cached.
        vm.SetStopDelayMs(stop ? 300 : 60000);
        TPingingUser user([&]() -> QWidget * { return tab.view->StopButton(); });
        user.pressStop = stop;
        const bool cutShort = user.duringCutShort(*base.db->SQLite3Driver(), base.db->Handle(), [&] {
            vm.RunScript(QStringLiteral("SELECT * FROM big ORDER BY n DESC, id"));
            vm.WaitForRun();
        }, std::chrono::seconds(60));
        ASSERT_FALSE(cutShort) << "served " << user.servedDuring << " calls in " << user.actionMs << " ms";
        EXPECT_EQ(user.stopPressed, stop);
        EXPECT_TRUE(user.answeredThroughout()) << user.servedDuring << " calls served in " << user.actionOwnMs
                                               << " ms of the window thread's own time";
        EXPECT_LT(user.worstMs, 1000.0) << "ended " << user.worstAtMs << " ms into " << user.actionMs << " ms";
        if (stop) {
            // Stopped inside the sort, before its first row: no row of it is shown.
            EXPECT_EQ(tab.view->Grid()->View()->model()->rowCount(), 0);
            EXPECT_TRUE(vm.ResultStopped());
            EXPECT_TRUE(vm.QueryStatus().startsWith(QStringLiteral("Query aborted after ")))
                << vm.QueryStatus().toStdString();
        } else {
            ASSERT_TRUE(vm.DataSet()->Active());
            EXPECT_TRUE(vm.QueryStatus().startsWith(QStringLiteral("Query executed in ")))
                << vm.QueryStatus().toStdString();
            EXPECT_EQ(firstValues(*vm.DataSet(), 30),
                      rows(QStringLiteral("SELECT id FROM big ORDER BY n DESC, id LIMIT 30")));
        }
    }
}

// The tab reads its result again by itself once the data under it changed; here the statement
// that was quick then now takes long. The window is served from the start of that read, as it is
// in the run's first one: keys typed meanwhile reach the editor once the read is over, and Stop,
// offered after the delay, ends it.
TEST_F(SQLView, TheResultReadAgainByItselfServesTheWindowFromItsStart)
{
    auto dialog = std::make_shared<AnsweringDialog>();
    ScopedService<vmx::IMessageDialog> service(dialog);
    base.db->Execute(QStringLiteral("CREATE TABLE lim(n INTEGER)"));
    base.db->Execute(QStringLiteral("INSERT INTO lim VALUES (3)"));
    Tab tab(vm);
    tab.sheet.activateWindow();
    QApplication::setActiveWindow(&tab.sheet);
    vm.SetStopDelayMs(1500);
    vm.RunScript(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                "WHERE x < (SELECT n FROM lim)) SELECT count(*) AS n FROM c"));
    vm.WaitForRun();
    ASSERT_EQ(vm.DataSet()->Fields()[0]->AsString(), QStringLiteral("3"));
    base.db->Execute(QStringLiteral("UPDATE lim SET n = 2000000000"));
    tab.editor().setFocus();
    tab.editor().setPlainText(QString());

    TPingingUser user([&]() -> QWidget * { return tab.view->StopButton(); });
    bool typed = false;
    const bool cutShort = user.duringCutShort(*base.db->SQLite3Driver(), base.db->Handle(), [&] {
        // The user types while the rows are read.
        std::thread typist([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            QMetaObject::invokeMethod(
                &tab.editor(),
                [&] {
                    QTest::keyClicks(&tab.editor(), QStringLiteral("abc"));
                    typed = true;
                },
                Qt::QueuedConnection);
        });
        vm.RefreshResult();
        typist.join();
    });
    ASSERT_FALSE(cutShort) << "served " << user.servedDuring << " calls in " << user.actionMs << " ms";
    EXPECT_TRUE(typed);
    EXPECT_TRUE(user.stopPressed);
    // Pinged every 5 ms for the 1.5 s before Stop was offered.
    EXPECT_GE(user.servedBeforeStop, 10) << user.actionMs << " ms";
    EXPECT_LT(user.worstMs, 1000.0);
    EXPECT_EQ(dialog->asked, QStringList{"Stop query execution?"});
    EXPECT_TRUE(vm.ResultStopped());
    testing_support::processPendingEvents();
    // The keys typed during the read were refused, and never come after it.
    EXPECT_EQ(tab.editor().toPlainText(), QString());
    EXPECT_FALSE(vm.Executing());

    // With the data as it was, the tab's next run reads what SQLite counts.
    base.db->Execute(QStringLiteral("UPDATE lim SET n = 5"));
    vm.RunScript(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                "WHERE x < (SELECT n FROM lim)) SELECT count(*) AS n FROM c"));
    vm.WaitForRun();
    EXPECT_EQ(vm.DataSet()->Fields()[0]->AsString(), QStringLiteral("5"));
}

// Whether a widget was enabled at any moment, however briefly.
class TEnabledSpy : public QObject
{
public:
    explicit TEnabledSpy(QWidget *widget) : widget(widget) { widget->installEventFilter(this); }
    bool everEnabled = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        everEnabled = everEnabled || (event->type() == QEvent::EnabledChange && widget->isEnabled());
        return false;
    }

private:
    QWidget *widget;
};

TEST_F(SQLView, ARunShorterThanTheDelayNeverOffersStop)
{
    Tab tab(vm);
    // Long enough that a quick statement under a sanitizer on a busy machine stays under it.
    vm.SetStopDelayMs(2000);
    TEnabledSpy stopOffered(tab.view->StopButton());
    // A script that runs on the worker, and a shown SELECT read on the window's thread.
    for (const char *script : {"INSERT INTO t(v) VALUES ('quick')", "SELECT id, v FROM t"}) {
        vm.RunScript(QString::fromUtf8(script));
        vm.WaitForRun();
        EXPECT_FALSE(tab.view->QueryInProgress());
    }
    QElapsedTimer waited;
    waited.start();
    // Past the delay: a timer the run left behind would offer Stop now.
    waitUntil([&] { return waited.elapsed() > 2300; });
    EXPECT_FALSE(stopOffered.everEnabled);
    EXPECT_EQ(rows(QStringLiteral("SELECT v FROM t WHERE id = 3")), QStringList{"quick"});
    EXPECT_EQ(vm.DataSet()->RecordCount(), 3);
}

TEST_F(SQLView, ShowsTheResultAsTextWithinItsSizeLimit)
{
    Tab tab(vm);
    tab.view->SetMaxTextSize(1);
    tab.view->SetShowResults(vmx::srText);
    vm.RunScript(QStringLiteral("SELECT id, v AS value FROM t ORDER BY id"));
    vm.WaitForRun();
    EXPECT_TRUE(tab.view->TextResults()->isVisible());
    EXPECT_FALSE(tab.view->Grid()->isVisible());
    EXPECT_GT(tab.view->BottomPanel()->height(), 0); // the run made room for the result
    EXPECT_EQ(tab.view->TextResults()->toPlainText(), QStringLiteral("id value \n-- ----- \n 1 a     \n 2 b     "));

    tab.view->SetMaxTextSize(0);
    EXPECT_EQ(tab.view->TextResults()->toPlainText().split(u'\n').last(),
              QStringLiteral("Could not load all records: memory limit of 0 bytes reached."));

    tab.view->SetShowResults(vmx::srGrid);
    EXPECT_FALSE(tab.view->TextResults()->isVisible());
    EXPECT_TRUE(tab.view->Grid()->isVisible());
}

TEST_F(SQLView, OneDroppedFileOpensInTheTabSeveralAreIgnored)
{
    Tab tab(vm);
    const QString first = base.dir.file(QStringLiteral("first.sql"));
    const QString second = base.dir.file(QStringLiteral("second.sql"));
    for (const QString &file : {first, second}) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("SELECT 42;");
    }
    const auto drop = [&](const QStringList &files) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString &file : files)
            urls << QUrl::fromLocalFile(file);
        mime.setUrls(urls);
        QWidget *target = tab.editor().viewport();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &dropped);
    };
    drop({first, second});
    EXPECT_EQ(vm.FileName(), QString());
    EXPECT_EQ(tab.editor().toPlainText(), QString());
    drop({second});
    EXPECT_EQ(vm.FileName(), second);
    EXPECT_EQ(tab.editor().toPlainText(), QStringLiteral("SELECT 42;"));
    EXPECT_EQ(tab.view->FileNameCaption(), QStringLiteral("second.sql"));
}

namespace {

// The shown result's rows, column by column, each as the dataset holds it.
QStringList shownRows(vmx::TDataSet &ds)
{
    QStringList result;
    if (!ds.Active())
        return result;
    ds.First();
    for (; !ds.Eof(); ds.Next()) {
        QStringList values;
        for (int i = 0; i < ds.FieldCount(); ++i)
            if (ds.Fields()[i]->Visible())
                values << ds.Fields()[i]->FieldName() + u'=' + ds.Fields()[i]->AsString();
        result << values.join(u' ');
    }
    return result;
}

} // namespace

// What a run returns is what the result shows: the rows a write hands back (RETURNING), taken
// once, and nothing of an earlier result after a run that returns no rows. The rows count as
// SQLite counts them; SQLite counts no rows of a view, and the status says so instead of
// claiming that none changed.
TEST_F(SQLView, ARunShowsWhatItReturnedAndCountsRowsAsSQLiteDoes)
{
    Tab tab(vm);
    const auto runOk = [&](const QString &sql) {
        vm.RunScript(sql);
        vm.WaitForRun();
        EXPECT_EQ(vm.LastError(), QString()) << sql.toStdString();
    };
    runOk(QStringLiteral("SELECT v FROM t ORDER BY id"));
    EXPECT_EQ(shownRows(*vm.DataSet()), (QStringList{"v=a", "v=b"}));

    runOk(QStringLiteral("INSERT INTO t(v) VALUES ('c'), (x'00ff'), (0.5) RETURNING id AS n, quote(v) AS q"));
    // 0.5 goes into a TEXT column as text, by SQLite's affinity.
    EXPECT_EQ(shownRows(*vm.DataSet()), (QStringList{"n=3 q='c'", "n=4 q=X'00FF'", "n=5 q='0.5'"}));
    EXPECT_TRUE(vm.RowsAffectedStatus().startsWith(QStringLiteral("3 rows affected,"))) << vm.RowsAffectedStatus().toStdString();
    // Read again (the navigator's refresh, a scroll back to the top), the insert runs no more.
    vm.DataSet()->Refresh();
    vm.DataSet()->First();
    EXPECT_EQ(rows(QStringLiteral("SELECT group_concat(id || ':' || quote(v) || ':' || typeof(v), ' ') FROM t")),
              QStringList{"1:'a':text 2:'b':text 3:'c':text 4:X'00FF':blob 5:'0.5':text"});

    // A write that hands back no row: its columns, none of the earlier rows.
    runOk(QStringLiteral("DELETE FROM t WHERE id = 99 RETURNING id"));
    EXPECT_TRUE(vm.DataSet()->Active());
    EXPECT_EQ(vm.DataSet()->RecordCount(), 0);
    EXPECT_NE(vm.DataSet()->FindField(QStringLiteral("id")), nullptr);

    runOk(QStringLiteral("SELECT v FROM t ORDER BY id"));
    EXPECT_EQ(vm.DataSet()->RecordCount(), 5);
    for (const QString &noRows : {QStringLiteral("CREATE TABLE u AS SELECT id FROM t"),
                                  QStringLiteral("UPDATE t SET v = v WHERE id = 1")}) {
        runOk(QStringLiteral("SELECT v FROM t ORDER BY id"));
        ASSERT_TRUE(vm.DataSet()->Active());
        runOk(noRows);
        EXPECT_FALSE(vm.DataSet()->Active()) << noRows.toStdString();
        EXPECT_EQ(tab.view->Grid()->View()->model()->rowCount(), 0) << noRows.toStdString();
    }

    // Rows of a view, changed through its INSTEAD OF triggers: SQLite counts none of the view's
    // own, the triggers' rows are told apart.
    runOk(QStringLiteral("CREATE VIEW w AS SELECT id, v FROM t;\n"
                         "CREATE TRIGGER wd INSTEAD OF DELETE ON w BEGIN DELETE FROM t WHERE id = old.id; END;\n"
                         "CREATE TRIGGER wu INSTEAD OF UPDATE ON w BEGIN UPDATE t SET v = new.v WHERE id = old.id; END;"));
    struct Case
    {
        QString sql;
        QString status;
    };
    for (const Case &c : {Case{QStringLiteral("DELETE FROM w WHERE id <= 2"),
                               QStringLiteral("0 rows affected (SQLite does not count the rows of a view changed "
                                              "through its triggers; the triggers changed 2 rows)")},
                          Case{QStringLiteral("UPDATE w SET v = 'z' WHERE id = 3"),
                               QStringLiteral("0 rows affected (SQLite does not count the rows of a view changed "
                                              "through its triggers; the triggers changed 1 row)")},
                          Case{QStringLiteral("DELETE FROM w WHERE id = 99"), QStringLiteral("0 rows affected")},
                          Case{QStringLiteral("DELETE FROM t WHERE id = 5"), QStringLiteral("1 row affected")}}) {
        runOk(c.sql);
        EXPECT_EQ(vm.RowsAffectedStatus().section(QStringLiteral(", "), 0, -2), c.status) << c.sql.toStdString();
    }
    EXPECT_EQ(rows(QStringLiteral("SELECT group_concat(id || quote(v), ' ') FROM t")), QStringList{"3'z' 4X'00FF'"});
}

// A result is read when the user runs its statement, and only then: another program's commits,
// however many, never run it again (it might have effects, or last long); the result says that
// the file changed, and Execute reads it again. With a write-ahead log and a rollback journal.
TEST_F(SQLView, AnotherProgramsCommitsMarkTheResultAndNeverRunItAgain)
{
    for (const QString mode : {QStringLiteral("wal"), QStringLiteral("delete")}) {
        SCOPED_TRACE(mode.toStdString());
        OpenDatabase file(QStringLiteral("CREATE TABLE log(n)"));
        file.db->Execute(QStringLiteral("PRAGMA journal_mode = ") + mode);
        TTaviroSQLViewModel sql;
        sql.SetMetadata(file.meta.get());
        Tab tab(sql);
        sql.SetSelected(true);
        sql.RunScript(QStringLiteral("SELECT count(*) AS n FROM log"));
        sql.WaitForRun();
        ASSERT_EQ(shownRows(*sql.DataSet()), QStringList{"n=0"});
        EXPECT_FALSE(tab.view->ResultOutOfDate());

        // Another program commits ten times, 100 ms apart, while the tab is on show.
        QProcess writer;
        writer.setProcessChannelMode(QProcess::MergedChannels);
        writer.start(QStringLiteral("sqlite3"), {file.file});
        QByteArray script(".timeout 5000\n");
        for (int i = 1; i <= 10; ++i)
            script += "insert into log values (" + QByteArray::number(i) + ");\n.shell sleep 0.1\n";
        writer.write(script + ".quit\n");
        writer.closeWriteChannel();
        ASSERT_TRUE(waitUntil([&] { return writer.state() == QProcess::NotRunning; }, std::chrono::seconds(20)));
        EXPECT_EQ(writer.exitCode(), 0) << writer.readAll().toStdString();
        QTest::qWait(400); // the tab's checks run every 100 ms
        EXPECT_EQ(testsupport::SQLiteRows(*file.db->SQLite3Driver(), file.db->Handle(), QStringLiteral("SELECT count(*) FROM log")),
                  QStringList{"10"});

        EXPECT_EQ(shownRows(*sql.DataSet()), QStringList{"n=0"}) << "the statement ran again";
        EXPECT_FALSE(sql.Executing());
        EXPECT_TRUE(sql.ResultOutOfDate());
        EXPECT_TRUE(tab.view->ResultOutOfDate());
        EXPECT_TRUE(tab.view->findChild<QLabel *>(QStringLiteral("OutOfDateLabel"))->isVisible());

        // Execute is the way to read it again.
        sql.RunScript(QStringLiteral("SELECT count(*) AS n FROM log"));
        sql.WaitForRun();
        EXPECT_EQ(shownRows(*sql.DataSet()), QStringList{"n=10"});
        EXPECT_FALSE(tab.view->ResultOutOfDate());
    }
}

// A delete the SQL tab refuses names the row as the Data tab does: by the row id SQLite knows
// it by, not by the column the program added to the user's statement to read it.
TEST_F(SQLView, ARefusedDeleteNamesTheRowByItsRowID)
{
    base.db->Execute(QStringLiteral("CREATE TABLE r(v);\n"
                                    "INSERT INTO r(rowid, v) VALUES (4, 'a'), (5, 'b');\n"
                                    "CREATE TRIGGER rt BEFORE DELETE ON r BEGIN "
                                    "UPDATE r SET v = v || '!' WHERE rowid = old.rowid + 1; END;"));
    auto messages = std::make_shared<RecordedMessages>();
    messages->answers = {vmx::mrYes};
    ScopedService<vmx::IMessageDialog> scoped(messages);
    RecordedErrors errors;
    Tab tab(vm);
    vm.RunScript(QStringLiteral("SELECT v FROM r ORDER BY rowid"));
    vm.WaitForRun();
    TSQLiteDBGrid &grid = *tab.view->Grid();
    grid.View()->selectionModel()->select(QItemSelection(grid.IndexOfDataRow(0, 0), grid.IndexOfDataRow(1, 0)),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tab.view->Navigator()->Button(vmx::TVmxDBNavigator::nbDelete)->click();
    ASSERT_EQ(errors.messages.size(), 1) << errors.messages.join(u'\n').toStdString();
    EXPECT_TRUE(errors.messages.front().startsWith(QStringLiteral("The selected row rowid = 5 was changed")))
        << errors.messages.front().toStdString();
    EXPECT_EQ(rows(QStringLiteral("SELECT group_concat(rowid || quote(v), ' ') FROM r")), QStringList{"4'a' 5'b'"});
}

TEST(SQLViewOnTheMainViewModel, KeepsItsDatabaseAndFeedsTheMainViewModel)
{
    LoadProcessLibrary();
    testing_support::TempDir dir;
    const QString file = dir.file(QStringLiteral("shop.db"));
    MakeDatabase(file, {QStringLiteral("create table orders(id integer primary key, item text)")});
    TTaviroMainViewModel main;
    main.MetadataList()->OpenDatabase(file, QStringLiteral("shop"), false, QByteArray());
    auto *vm = FindTab<TTaviroSQLViewModel>(main);
    ASSERT_NE(vm, nullptr);
    {
        Tab tab(*vm, &main);
        EXPECT_EQ(vm->Metadata(), main.MetadataList()->CurrentMetadata());
        tab.editor().setPlainText(QStringLiteral("SELECT item FROM orders"));
        EXPECT_EQ(main.SQL(), QStringLiteral("SELECT item FROM orders"));
        EXPECT_EQ(main.SelectedSQL(), QStringLiteral("SELECT item FROM orders"));

        // The completion popup names the current database's tables.
        QStringList tables;
        const QList<TCompletionEntry> entries =
            GetCompletionProposal().Execute(QStringLiteral("SELECT * FROM "), QString(), QString());
        for (const TCompletionEntry &entry : entries)
            tables << entry.Name;
        EXPECT_TRUE(tables.contains(QStringLiteral("orders"))) << tables.join(u',').toStdString();

        vm->RunScript(QStringLiteral("insert into orders(item) values ('tea')"));
        vm->WaitForRun();
        EXPECT_TRUE(main.QueryStatus().startsWith(QStringLiteral("Query executed in ")))
            << main.QueryStatus().toStdString();

        // The tab says which database it runs on, and keeps it when another one is opened and
        // chosen: its text was written for its own.
        EXPECT_EQ(tab.view->DatabaseLabel()->text(), QStringLiteral("Database: shop"));
        const QString otherFile = dir.file(QStringLiteral("other.db"));
        MakeDatabase(otherFile, {QStringLiteral("create table orders(id integer primary key, item text)")});
        main.MetadataList()->OpenDatabase(otherFile, QStringLiteral("other"), false, QByteArray());
        vmx::TDLSQLiteMetadata *shop = main.MetadataList()->FindAlias(QStringLiteral("shop"));
        ASSERT_NE(main.MetadataList()->CurrentMetadata(), shop);
        EXPECT_EQ(vm->Metadata(), shop);
        EXPECT_EQ(tab.view->DatabaseLabel()->text(), QStringLiteral("Database: shop"));
        vm->RunScript(QStringLiteral("insert into orders(item) values ('rice')"));
        vm->WaitForRun();
        const auto items = [&](const QString &fileName) {
            vmx::TSQLite3Driver &driver = *vmx::SQLite3Driver();
            sqlite3 *handle = nullptr;
            driver.sqlite3_open_v2(fileName.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr);
            const QStringList rows = testsupport::SQLiteRows(driver, handle, QStringLiteral("select group_concat(quote(item)) from orders"));
            driver.sqlite3_close(handle);
            return rows;
        };
        EXPECT_EQ(items(file), QStringList{"'tea','rice'"});
        EXPECT_EQ(items(otherFile), QStringList{"NULL"});

        // Its database closed, the tab takes the one chosen then, and says so.
        main.MetadataList()->SetCurrentMetadata(shop);
        main.MetadataList()->CloseCurrentDatabase();
        ASSERT_NE(main.MetadataList()->CurrentMetadata(), nullptr);
        EXPECT_TRUE(waitUntil([&] { return vm->Metadata() == main.MetadataList()->CurrentMetadata(); }));
        EXPECT_EQ(tab.view->DatabaseLabel()->text(), QStringLiteral("Database: other (its database shop was closed)"));
    }
    for (QObject *object : {static_cast<QObject *>(vm), static_cast<QObject *>(&main)}) {
        vmx::PropertyBinding()->RemoveBindingsForObject(object);
        vmx::ActionBinding()->RemoveBindingsForObject(object);
    }
}

TEST(SQLViewOnTheMainViewModel, TheResultGridPicksParentValuesOfAForeignKeyColumn)
{
    LoadProcessLibrary();
    testing_support::TempDir dir;
    const QString file = dir.file(QStringLiteral("shop.db"));
    MakeDatabase(file, {QStringLiteral("create table customers(id integer primary key, name text)"),
                        QStringLiteral("create table orders(id integer primary key, customer integer references "
                                       "customers(id), note text)"),
                        QStringLiteral("insert into customers values (1, 'Ada'), (2, 'Brian')"),
                        QStringLiteral("insert into orders values (10, 1, 'first')")});
    TTaviroMainViewModel main;
    main.MetadataList()->OpenDatabase(file, QStringLiteral("shop"), false, QByteArray());
    auto *vm = FindTab<TTaviroSQLViewModel>(main);
    ASSERT_NE(vm, nullptr);
    TTaviroSettings &settings = GetSettings();
    const bool editButtons = settings.GetShowEditButtons();
    settings.SetShowEditButtons(true);
    {
        Tab tab(*vm, &main);
        TSQLiteDBGrid *grid = tab.view->Grid();
        EXPECT_EQ(grid->MetadataList(), main.MetadataList());
        EXPECT_TRUE(grid->ShowEditButtons());
        vm->RunScript(QStringLiteral("select * from orders"));
        vm->WaitForRun();
        testing_support::processPendingEvents();
        vmx::TField *customer = vm->DataSet()->FieldByName(QStringLiteral("customer"));
        vmx::TField *note = vm->DataSet()->FieldByName(QStringLiteral("note"));
        EXPECT_TRUE(grid->IsForeignKeyField(customer));
        EXPECT_FALSE(grid->IsForeignKeyField(note));
        EXPECT_TRUE(grid->ColumnProperties(grid->ColumnOfField(customer)).EditButton);
        EXPECT_TRUE(grid->ColumnProperties(grid->ColumnOfField(note)).EditButton) << "the text editor's";

        QStringList asked;
        grid->SetPicker([&](vmx::TDLSQLiteDatabase *, const QString &table, vmx::Value &value, const QString &field) {
            asked << table + u'.' + field + u'=' + value.toString();
            value = vmx::Value(qint64(2));
            return true;
        });
        grid->EditFieldValue(customer);
        EXPECT_EQ(asked, QStringList{QStringLiteral("customers.id=1")});
        vm->DataSet()->Post();
        EXPECT_EQ(main.MetadataList()->Database(main.MetadataList()->CurrentMetadata())->GetStringValue(
                      QStringLiteral("select customer from orders")),
                  QStringLiteral("2"));

        // A result of two tables has no foreign-key columns.
        vm->RunScript(QStringLiteral("select o.customer, c.name from orders o join customers c on c.id = o.customer"));
        vm->WaitForRun();
        testing_support::processPendingEvents();
        EXPECT_FALSE(grid->IsForeignKeyField(vm->DataSet()->FieldByName(QStringLiteral("customer"))));
    }
    settings.SetShowEditButtons(editButtons);
    for (QObject *object : {static_cast<QObject *>(vm), static_cast<QObject *>(&main)}) {
        vmx::PropertyBinding()->RemoveBindingsForObject(object);
        vmx::ActionBinding()->RemoveBindingsForObject(object);
    }
}

} // namespace
