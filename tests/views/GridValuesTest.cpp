// Values typed into the program's grid, and values it shows, judged by what the file holds:
// dates typed into the sectioned date editor as the grid shows them, and numbers of a column
// with a declared scale, shown and edited whole.
#include "GridOnTable.h"
#include "Taviro.DataSetHelper.h"
#include "Taviro.MetadataList.h"
#include "TestSupport.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.Table.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QFile>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using testing_support::processPendingEvents;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// A table as the Data tab opens it (fields rebuilt from the declared types), in the program's
// grid with the main view model pointing at it, as the keys that open an editor need.
struct GridValues : testing::Test, GridOnTable
{
    void open(const QStringList &statements, const QString &tableName)
    {
        GridOnTable::open(statements, tableName, [this] {
            table.RecordCounting = true;
            taviro::RebuildFieldsAndOpen(table, nullptr, QString(), false);
        });
        grid.activateWindow();
        QApplication::setActiveWindow(&grid);
        processPendingEvents();
        // A test that opens another table keeps the handler it found first, for TearDown to put
        // back: its own would outlive it.
        vmx::ExceptionHandler found =
            vmx::SetExceptionHandler([this](const vmx::ExceptionReport &report) { messages << report.message; });
        if (!previous)
            previous = std::move(found);
    }
    void TearDown() override
    {
        if (previous)
            vmx::SetExceptionHandler(*previous);
        grid.SetDataSource(nullptr);
        vm.SetCurrentDataSet(nullptr);
    }
    QModelIndex cell(int row, const char *column)
    {
        return grid.View()->model()->index(row, grid.ColumnOfField(table.FieldByName(s(column))));
    }
    // A click on the cell and F2, as the user opens its editor.
    QWidget *openEditor(const QModelIndex &index)
    {
        QTableView *view = grid.View();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        processPendingEvents();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
        processPendingEvents();
        return view->indexWidget(index);
    }
    // The text the record refused is still in its open editor, for the user to take; Escape
    // drops it and writes nothing.
    void expectTypedTextKeptThenDrop(const QString &typed)
    {
        QTableView *view = grid.View();
        QWidget *editor = view->indexWidget(view->currentIndex());
        ASSERT_NE(editor, nullptr) << "the editor stays open";
        EXPECT_EQ(QApplication::focusWidget(), editor);
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            EXPECT_EQ(line->text(), typed);
        else if (auto *date = qobject_cast<QDateTimeEdit *>(editor))
            EXPECT_EQ(date->text(), typed);
        QTest::keyClick(editor, Qt::Key_Escape);
        processPendingEvents();
        EXPECT_FALSE(grid.CellEditorOpen());
    }
    // The cell shows Shown, its editor opened with F2 holds the same, and Enter takes it again.
    void expectShownAndEnteredAgain(int row, const char *column, const char *shown)
    {
        SCOPED_TRACE(std::string(column) + " row " + std::to_string(row));
        const QModelIndex index = cell(row, column);
        EXPECT_EQ(index.data(Qt::DisplayRole).toString(), s(shown));
        auto *editor = qobject_cast<QLineEdit *>(openEditor(index));
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->text(), s(shown));
        QTest::keyClick(editor, Qt::Key_Return);
        processPendingEvents();
        if (table.State() == vmx::dsEdit)
            table.Post();
    }
    QString stored(const char *column, int id)
    {
        return db->GetStringValue(s("select quote(%1) || ':' || typeof(%1) from t where id = %2").arg(s(column)).arg(id));
    }

    std::optional<vmx::ExceptionHandler> previous;
    QStringList messages;
};

} // namespace

// A date typed into its cell as the grid shows it, with its separators or without, is the date
// the file holds after the post; text that makes no date is refused with a message and the
// file keeps its value.
TEST_F(GridValues, ADateTypedAsShownIsStoredAndOtherTextIsRefused)
{
    open({s("create table t(id integer primary key, d date, dt datetime)"),
          s("insert into t values(1, '2024-02-29', '2024-02-29 13:45:10')")},
         s("t"));
    struct Case
    {
        const char *column, *typed;
        Qt::Key leave;
        const char *stored; // nullptr: refused, the value stays
    };
    const Case cases[] = {
        {"d", "2025-06-15", Qt::Key_Tab, "'2025-06-15':text"},
        {"d", "20250616", Qt::Key_Return, "'2025-06-16':text"},
        {"d", "2025-6-7", Qt::Key_Tab, "'2025-06-07':text"},
        {"d", "2025/01/31", Qt::Key_Tab, "'2025-01-31':text"},
        {"dt", "2024-03-01 10:00:00", Qt::Key_Tab, "'2024-03-01 10:00:00':text"},
        {"dt", "20240302110000", Qt::Key_Return, "'2024-03-02 11:00:00':text"},
        {"dt", "2024-03-03T12:30:05", Qt::Key_Tab, "'2024-03-03 12:30:05':text"},
        {"d", "2025-13-01", Qt::Key_Tab, nullptr},
        {"d", "2025-02-30", Qt::Key_Return, nullptr},
        {"d", "2025-0x-01", Qt::Key_Tab, nullptr},
        {"dt", "2024-03-01 25:00:00", Qt::Key_Tab, nullptr},
        // More than the editor's sections hold, as SQLite's datetime() reads it: as typed.
        {"dt", "2024-03-04T10:00:00.5", Qt::Key_Return, "'2024-03-04T10:00:00.5':text"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.column) + " typed as " + c.typed);
        messages.clear();
        const QString before = stored(c.column, 1);
        const QModelIndex index = cell(0, c.column);
        auto *editor = qobject_cast<QDateTimeEdit *>(openEditor(index));
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor, s(c.typed));
        QTest::keyClick(editor, c.leave);
        processPendingEvents();
        if (table.State() == vmx::dsEdit)
            table.Post();
        if (c.stored) {
            EXPECT_EQ(stored(c.column, 1), s(c.stored));
            EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
        } else {
            EXPECT_EQ(stored(c.column, 1), before);
            ASSERT_EQ(messages.size(), 1);
            EXPECT_EQ(messages.front(), s("'%1' is not a valid %2")
                                            .arg(s(c.typed), s(c.column) == s("d") ? s("date") : s("date and time")));
            EXPECT_EQ(table.State(), vmx::dsBrowse);
            // The editor stays open on what was typed, for the user to mend or drop.
            ASSERT_TRUE(grid.CellEditorOpen());
            EXPECT_EQ(QApplication::focusWidget(), editor);
            QTest::keyClick(editor, Qt::Key_Escape);
            processPendingEvents();
            EXPECT_FALSE(grid.CellEditorOpen());
            EXPECT_EQ(stored(c.column, 1), before);
        }
    }
}

// A time typed into a TIME cell is stored as typed: seconds without a fraction stay without
// one, also in an empty cell, and a fraction keeps the digits it was typed with; digits alone read as hours, minutes and seconds, as they read as
// a date in a DATE cell.
TEST_F(GridValues, ATimeTypedIsStoredAsTyped)
{
    open({s("create table t(id integer primary key, tm time)"), s("insert into t values(1, '09:15:00'), (2, null)")},
         s("t"));
    struct Case
    {
        int row;
        const char *typed, *stored;
    };
    const Case cases[] = {
        {0, "10:00:00", "'10:00:00':text"},     {1, "10:00:00", "'10:00:00':text"},
        {0, "101500", "'10:15:00':text"},       {1, "1130", "'11:30:00':text"},
        {0, "10:00:00.250", "'10:00:00.250':text"}, {0, "10:00:00.5", "'10:00:00.5':text"},
        {1, "23:59:59.123456", "'23:59:59.123456':text"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " in row " + std::to_string(c.row));
        messages.clear();
        auto *editor = qobject_cast<QLineEdit *>(openEditor(cell(c.row, "tm")));
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, s(c.typed));
        QTest::keyClick(editor, Qt::Key_Return);
        processPendingEvents();
        if (table.State() == vmx::dsEdit)
            table.Post();
        EXPECT_EQ(stored("tm", c.row + 1), s(c.stored));
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
    }
}

// Bytes in a column without a type or of TEXT show as the literal that stands for them at any
// length, in the cell and in its editor; entered again unchanged they stay the bytes they are.
TEST_F(GridValues, BytesInATextColumnShowAsTheirLiteralAtAnyLength)
{
    open({s("create table t(id integer primary key, c, tx text)"),
          s("insert into t select value, randomblob(value), randomblob(value) from (select 255 as value "
            "union all select 256 union all select 5000)")},
         s("t"));
    const QString before = db->GetStringValue(s("select group_concat(hex(c) || hex(tx), ',') from t"));
    const int changes = db->GetTotalChanges();
    for (const char *column : {"c", "tx"}) {
        for (int row = 0; row < 3; ++row) {
            SCOPED_TRACE(std::string(column) + " row " + std::to_string(row));
            const QString literal =
                db->GetStringValue(s("select 'X''' || hex(%1) || '''' from t where id = %2").arg(s(column)).arg(row == 0 ? 255 : row == 1 ? 256 : 5000));
            const QModelIndex index = cell(row, column);
            EXPECT_TRUE(index.data(Qt::EditRole).toString() == literal);
            auto *editor = qobject_cast<QLineEdit *>(openEditor(index));
            ASSERT_NE(editor, nullptr);
            EXPECT_TRUE(editor->text() == literal) << editor->text().left(20).toStdString();
            QTest::keyClick(editor, Qt::Key_Return);
            processPendingEvents();
            if (table.State() == vmx::dsEdit)
                table.Post();
        }
    }
    EXPECT_EQ(db->GetStringValue(s("select group_concat(hex(c) || hex(tx), ',') from t")), before);
    EXPECT_EQ(db->GetTotalChanges(), changes);
}

// The rows read again while a value is being typed (the Data tab's refresh after another
// connection changed the file) neither undo what was typed nor give it to another record: the
// value goes to the record it was typed for, and an editor nothing was typed into shows, and
// edits, the record now at its place. A record gone meanwhile is named in a message, and nothing
// is written. Dates, texts, numbers, untyped values and bytes in a text column alike.
TEST_F(GridValues, AValueTypedWhileTheRowsAreReadAgainGoesToTheRecordItWasTypedFor)
{
    open({s("create table t(id integer primary key, d date, note text, n real, u, bytes text, other text)")}, s("t"));
    struct Case
    {
        const char *name, *typedBefore, *change, *typedAfter, *stored, *message;
        bool editorStays; // else the cursor took the record to its new row, the edit with it
    };
    // What is typed and the literal SQLite stores for it; the column's values as literals.
    struct Column
    {
        const char *name, *typed, *typedStored, *first, *second, *added;
    };
    const Column columns[] = {
        {"d", "2025-06-15", "'2025-06-15'", "'2024-02-29'", "'2024-03-01'", "'2000-01-01'"},
        {"note", "typed text", "'typed text'", "'a'", "'b'", "'new'"},
        {"n", "42.5", "42.5", "1.5", "2.5", "0.5"},
        {"u", "x7", "'x7'", "10", "'w'", "3"},
        {"bytes", "X'ABCD'", "X'ABCD'", "X'01'", "X'0203'", "X'FF'"},
    };
    const Case cases[] = {
        {"another column of its row changed", "%typed", "update t set other = 'changed' where id = 1", "",
         "1:%stored,2:%second", nullptr, true},
        {"a row added above it", "%typed", "insert into t(id, %column, other) values(0, %added, '')", "",
         "0:%added,1:%stored,2:%second", nullptr, false},
        {"its row deleted", "%typed", "delete from t where id = 1", "", "2:%second",
         "The record was not found: it was changed or deleted meanwhile.", true},
        {"another column changed before anything was typed", "", "update t set other = 'changed' where id = 1", "",
         "1:%first,2:%second", nullptr, true},
        {"its row deleted before anything was typed", "", "delete from t where id = 1", "%typed",
         "2:%stored", nullptr, true},
    };
    for (const Column &column : columns) {
        const auto fill = [&](const char *text) {
            return s(text)
                .replace(s("%typed"), s(column.typed))
                .replace(s("%stored"), s(column.typedStored))
                .replace(s("%column"), s(column.name))
                .replace(s("%first"), s(column.first))
                .replace(s("%second"), s(column.second))
                .replace(s("%added"), s(column.added));
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(column.name) + ": " + c.name);
            db->Execute(s("delete from t"));
            db->Execute(fill("insert into t(id, %column, other) values(1, %first, ''), (2, %second, '')"));
            table.Refresh();
            processPendingEvents();
            messages.clear();
            QWidget *editor = openEditor(cell(0, column.name));
            ASSERT_NE(editor, nullptr);
            if (auto *line = qobject_cast<QLineEdit *>(editor); line && *c.typedBefore)
                line->selectAll();
            QTest::keyClicks(editor, fill(c.typedBefore));
            db->Execute(fill(c.change));
            table.Refresh();
            processPendingEvents();
            // What holds off the Data tab's own refreshes while a cell is edited.
            EXPECT_EQ(grid.CellEditorOpen(), c.editorStays);
            // The grid follows the record being edited to its new place: the keys go wherever
            // the focus is then.
            const QString after = fill(c.typedAfter);
            if (!after.isEmpty())
                if (auto *line = qobject_cast<QLineEdit *>(QApplication::focusWidget()))
                    line->selectAll();
            for (const QChar key : after)
                QTest::keyClick(QApplication::focusWidget(), key.toLatin1());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            processPendingEvents();
            if (table.State() == vmx::dsEdit)
                table.Post();
            EXPECT_EQ(db->GetStringValue(s("select group_concat(id || ':' || quote(%1), ',') from (select * from t order by id)")
                                             .arg(s(column.name))),
                      fill(c.stored));
            EXPECT_EQ(messages, c.message ? QStringList{s(c.message)} : QStringList());
            if (c.message)
                expectTypedTextKeptThenDrop(fill(c.typedBefore));
        }
    }
}

// The same road through a grid sorted by a header click, a filtered grid and a table without
// rowid: the record typed for is found by what the grid knows of it, not by its place.
TEST_F(GridValues, ATextTypedWhileTheRowsAreReadAgainGoesToItsRecordInASortedOrFilteredGrid)
{
    struct Grid
    {
        const char *name, *create;
        int added; // a key the grid shows above the edited record
        bool sorted, filtered;
    };
    const Grid grids[] = {
        {"sorted by its key descending", "create table t(id integer primary key, note text, other text)", 3, true, false},
        {"filtered", "create table t(id integer primary key, note text, other text)", 0, false, true},
        {"without rowid", "create table t(id integer primary key, note text, other text) without rowid", 0, false, false},
    };
    struct Case
    {
        const char *name, *change, *stored, *message;
    };
    const Case cases[] = {
        {"another column changed", "update t set other = 'changed' where id = 1", "1:'typed',2:'b'", nullptr},
        {"a row added above", "insert into t values(%added, 'new', '')", "%added:'new',1:'typed',2:'b'", nullptr},
        {"its row deleted", "delete from t where id = 1", "2:'b'",
         "The record was not found: it was changed or deleted meanwhile."},
    };
    for (const Grid &g : grids) {
        grid.SetDataSource(nullptr);
        vm.SetCurrentDataSet(nullptr);
        table.Close();
        vm.MetadataList()->CloseAllDatabases();
        QFile::remove(dir.file(s("grid.db")));
        open({s(g.create)}, s("t"));
        if (g.sorted)
            grid.SortColumn(grid.ColumnOfField(table.FieldByName(s("id"))), 2);
        if (g.filtered)
            grid.SetFilterText(grid.ColumnOfField(table.FieldByName(s("id"))), s("< 100"));
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(g.name) + ": " + c.name);
            const QString added = QString::number(g.added);
            db->Execute(s("delete from t"));
            db->Execute(s("insert into t values(1, 'a', ''), (2, 'b', '')"));
            table.Refresh();
            processPendingEvents();
            messages.clear();
            ASSERT_TRUE(table.Locate(s("id"), 1, 0));
            const QModelIndex index = cell(table.RecNo() - 1, "note");
            ASSERT_EQ(index.data(Qt::EditRole).toString(), s("a"));
            auto *editor = qobject_cast<QLineEdit *>(openEditor(index));
            ASSERT_NE(editor, nullptr);
            editor->selectAll();
            QTest::keyClicks(editor, s("typed"));
            db->Execute(s(c.change).replace(s("%added"), added));
            table.Refresh();
            processPendingEvents();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            processPendingEvents();
            if (table.State() == vmx::dsEdit)
                table.Post();
            QStringList expected = s(c.stored).replace(s("%added"), added).split(u',');
            std::sort(expected.begin(), expected.end(),
                      [](const QString &a, const QString &b) { return a.section(u':', 0, 0).toInt() < b.section(u':', 0, 0).toInt(); });
            EXPECT_EQ(db->GetStringValue(s("select group_concat(id || ':' || quote(note), ',') from (select * from t order by id)")),
                      expected.join(u','));
            EXPECT_EQ(messages, c.message ? QStringList{s(c.message)} : QStringList());
            if (c.message)
                expectTypedTextKeptThenDrop(s("typed"));
        }
    }
}

// A column of a declared scale, or a currency column, shows its numbers with at least the
// decimals of its scale (the locale's currency decimals for a currency column without one) and
// with every decimal they have: what the cell shows and its editor opens on reads back to the
// value stored, and entered unchanged it writes nothing.
TEST_F(GridValues, ADeclaredScalePadsNumbersButHidesNoDigit)
{
    open({s("create table t(id integer primary key, price decimal(5, 2), cash currency, fixed money(10, 2))"),
          s("insert into t select value, x, x, x from (select 1 as value, 1.005 as x union all select 2, 0.1 "
            "union all select 3, 2 union all select 4, 0.30000000000000004 union all select 5, 12.5 "
            "union all select 6, 1.23456 union all select 7, -1.005)")},
         s("t"));
    struct Case
    {
        const char *column;
        const char *shown[7];
    };
    const Case cases[] = {
        {"price", {"1.005", "0.10", "2.00", "0.30000000000000004", "12.50", "1.23456", "-1.005"}},
        {"cash", {"1.005", "0.10", "2.00", "0.30000000000000004", "12.50", "1.23456", "-1.005"}},
        {"fixed", {"1.005", "0.10", "2.00", "0.30000000000000004", "12.50", "1.23456", "-1.005"}},
    };
    const QString before = db->GetStringValue(
        s("select group_concat(quote(price) || typeof(price) || quote(cash) || typeof(cash) || quote(fixed) || "
          "typeof(fixed), ' ') from t"));
    const int changes = db->GetTotalChanges();
    for (const Case &c : cases)
        for (int row = 0; row < 7; ++row)
            expectShownAndEnteredAgain(row, c.column, c.shown[row]);
    EXPECT_EQ(db->GetStringValue(s("select group_concat(quote(price) || typeof(price) || quote(cash) || typeof(cash) "
                                   "|| quote(fixed) || typeof(fixed), ' ') from t")),
              before);
    EXPECT_EQ(db->GetTotalChanges(), changes);
}

// A REAL shows as one, 1000.0 and not the 1000 an integer shows, in a REAL column and in a
// column of any type (a CHECK on typeof() tells them apart); its editor holds the same text, and
// entered again unchanged it stays the REAL it was.
TEST_F(GridValues, ARealShowsAsARealAndStaysOneWhenEnteredAgain)
{
    open({s("create table t(id integer primary key, r real, u)"),
          s("insert into t values(1, 1000.0, 1000.0), (2, 0.0, 1000), (3, 2.5, -0.5), (4, 1e20, 1e20), (5, -3.0, '7.0')")},
         s("t"));
    struct Case
    {
        const char *column;
        const char *shown[5];
    };
    const Case cases[] = {
        {"r", {"1000.0", "0.0", "2.5", "1e+20", "-3.0"}},
        {"u", {"1000.0", "1000", "-0.5", "1e+20", "7.0"}},
    };
    const QString before =
        db->GetStringValue(s("select group_concat(quote(r) || typeof(r) || quote(u) || typeof(u), ' ') from t"));
    const int changes = db->GetTotalChanges();
    for (const Case &c : cases)
        for (int row = 0; row < 5; ++row)
            expectShownAndEnteredAgain(row, c.column, c.shown[row]);
    EXPECT_EQ(db->GetStringValue(s("select group_concat(quote(r) || typeof(r) || quote(u) || typeof(u), ' ') from t")),
              before);
    EXPECT_EQ(db->GetTotalChanges(), changes);
}

// A value SQLite refuses, typed into a row's key and posted by leaving the row, is told once and
// keeps the row in edit; Escape, with no cell editor open any more, drops the row's edit, and
// both rows are in the file as they were. The same for a new row.
TEST_F(GridValues, EscapeDropsARowEditThatSQLiteRefusedAfterItsCellClosed)
{
    open({s("create table t(id integer primary key, a text)"), s("insert into t values (1, 'one'), (2, 'two')")},
         s("t"));
    QTableView *view = grid.View();
    view->setFocus();
    view->setCurrentIndex(cell(1, "id"));
    processPendingEvents();
    QTest::keyClick(QApplication::focusWidget(), '1');
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    processPendingEvents();
    ASSERT_EQ(messages.size(), 1) << messages.join(u'\n').toStdString();
    EXPECT_TRUE(messages[0].contains(s("UNIQUE constraint failed"))) << messages[0].toStdString();
    ASSERT_EQ(table.State(), vmx::dsEdit) << "the refused value is still the user's to mend";
    ASSERT_FALSE(grid.CellEditorOpen());
    QApplication::setActiveWindow(&grid);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Escape);
    processPendingEvents();
    EXPECT_EQ(table.State(), vmx::dsBrowse);
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(db->GetStringValue(s("select group_concat(id || quote(a), ' ') from t")), s("1'one' 2'two'"));
    EXPECT_EQ(cell(1, "id").data().toString(), s("2"));

    // A new row whose key SQLite refuses: Escape drops the new row.
    table.Append();
    table.FieldByName(s("id"))->SetAsInteger(1);
    EXPECT_ANY_THROW(table.Post());
    ASSERT_EQ(table.State(), vmx::dsInsert);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Escape);
    processPendingEvents();
    EXPECT_EQ(table.State(), vmx::dsBrowse);
    EXPECT_EQ(db->GetStringValue(s("select count(*) from t")), s("2"));
}
