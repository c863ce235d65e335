// One table of texts a user types, in columns of every declared type, through every road a
// value is typed into: a cell of the Data tab's grid (opened by F2, or by typing into it), a new
// row, a cell of the SQL tab's result, the Record Editor, and Set Cells To Value. SQLite judges:
// the cell holds what SQLite stores for the typed text in a column of that type (for Set Cells,
// which takes an SQL literal, what SQLite stores for that literal), and no other cell changes.
#include "GridOnTable.h"
#include "ScopedService.h"
#include "Taviro.DataSetHelper.h"
#include "Taviro.GridCommands.h"
#include "Taviro.RecordEditor.h"
#include "Taviro.SQLView.h"
#include "Taviro.SQLViewModel.h"
#include "ValueEditorTestSupport.h"

#include "Vmx.Binding.Actions.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.Button.h"
#include "Vmx.Exceptions.h"
#include "Vmx.ViewModels.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

using testing_support::processPendingEvents;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

using testing_support::envNumber;

// Keys typed one by one into whatever has the focus then (the first key of a cell opens its
// editor); a letter no key of the keyboard names comes as the text of a key event.
void typeText(QWidget *first, const QString &text, bool followFocus = true)
{
    QWidget *target = first;
    for (const QChar ch : text) {
        if (!target)
            return;
        if (ch.unicode() < 128)
            QTest::keyClicks(target, QString(ch));
        else
            QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        if (followFocus)
            target = QApplication::focusWidget();
    }
}

// The columns, by what a user types into them.
enum class Kind { Date, Time, DateTime, Number, Text };

struct TypedColumn
{
    const char *name, *declared;
    Kind kind;
    bool strict;
};

const std::vector<TypedColumn> &TypedColumns()
{
    static const std::vector<TypedColumn> columns = {
        {"c_date", "DATE", Kind::Date, false},       {"c_time", "TIME", Kind::Time, false},
        {"c_dt", "DATETIME", Kind::DateTime, false}, {"c_ts", "TIMESTAMP", Kind::DateTime, false},
        {"c_int", "INTEGER", Kind::Number, false},   {"c_real", "REAL", Kind::Number, false},
        {"c_num", "NUMERIC", Kind::Number, false},   {"c_dec", "DECIMAL(10,2)", Kind::Number, false},
        {"c_none", "", Kind::Text, false},           {"c_text", "TEXT", Kind::Text, false},
        {"c_blob", "BLOB", Kind::Text, false},       {"s_int", "INTEGER", Kind::Number, true},
        {"s_real", "REAL", Kind::Number, true},      {"s_text", "TEXT", Kind::Text, true},
        {"s_any", "ANY", Kind::Text, true},
    };
    return columns;
}

struct TypedCase
{
    TypedColumn column;
    QString typed;
};

// Texts of each kind drawn from the seed: dates and times as the grid shows them, with and
// without a fraction of a second, integers and decimals of a few sizes and signs, and words and
// digits for the columns that keep text.
std::vector<TypedCase> TypedCases(quint64 seed, int perColumn)
{
    QRandomGenerator random{quint32(seed)};
    const auto two = [&](int low, int high) { return QString::number(low + random.bounded(high - low + 1)).rightJustified(2, u'0'); };
    const auto date = [&] {
        return QString::number(1900 + random.bounded(200)) + u'-' + two(1, 12) + u'-' + two(1, 28);
    };
    const auto time = [&](bool fraction) {
        QString t = two(0, 23) + u':' + two(0, 59) + u':' + two(0, 59);
        if (fraction)
            t += u'.' + QString::number(1 + random.bounded(999)).rightJustified(3, u'0');
        return t;
    };
    const auto number = [&](bool integral) {
        const qint64 whole = qint64(random.bounded(1000000)) * (random.bounded(2) ? 1 : -1);
        if (integral)
            return QString::number(whole);
        return QString::number(whole) + u'.' + QString::number(1 + random.bounded(99)).rightJustified(2, u'0');
    };
    const QStringList words = {s("hello"), s("caf\xC3\xA9"), s("two words"), s("007"), s("x'41'"), s("null")};
    std::vector<TypedCase> cases;
    for (const TypedColumn &column : TypedColumns()) {
        for (int i = 0; i < perColumn; ++i) {
            QString typed;
            switch (column.kind) {
            case Kind::Date:
                typed = date();
                break;
            case Kind::Time:
                typed = time(i % 2 == 1);
                break;
            case Kind::DateTime:
                typed = date() + u' ' + time(false);
                break;
            case Kind::Number:
                // An INTEGER column takes no decimals: a strict one refuses them, and the grid's
                // integer field says they are no integer.
                typed = number(i % 2 == 0 || QLatin1String(column.declared) == QLatin1String("INTEGER"));
                break;
            case Kind::Text:
                typed = i % 2 == 0 ? words.at(random.bounded(int(words.size()))) : number(true);
                break;
            }
            cases.push_back({column, typed});
        }
    }
    return cases;
}

QString ColumnList(bool strict)
{
    QStringList columns{s("id integer primary key")};
    for (const TypedColumn &column : TypedColumns())
        if (column.strict == strict)
            columns << (s(column.name) + u' ' + s(column.declared)).trimmed();
    return columns.join(s(", "));
}

// The text as an SQL literal: what a user types into Set Cells To Value to name it.
QString LiteralOf(const TypedCase &c)
{
    bool number = false;
    if (c.column.kind == Kind::Number || c.column.kind == Kind::Text)
        c.typed.toDouble(&number);
    if (number && !c.typed.startsWith(u'0'))
        return c.typed;
    return u'\'' + QString(c.typed).replace(u'\'', s("''")) + u'\'';
}

enum class Road { CellByF2, CellByTyping, NewRow, QueryResult, RecordEditor, SetCells };

const char *RoadName(Road road)
{
    switch (road) {
    case Road::CellByF2:
        return "Data tab cell, F2";
    case Road::CellByTyping:
        return "Data tab cell, typed into";
    case Road::NewRow:
        return "new row";
    case Road::QueryResult:
        return "SQL tab result cell";
    case Road::RecordEditor:
        return "Record Editor";
    case Road::SetCells:
        return "Set Cells To Value";
    }
    return "";
}

struct TypedValues : testing::Test, GridOnTable
{
    void SetUp() override
    {
        previous = vmx::SetExceptionHandler([this](const vmx::ExceptionReport &report) { messages << report.message; });
    }
    void TearDown() override
    {
        vmx::SetExceptionHandler(previous);
        grid.SetDataSource(nullptr);
        vm.SetCurrentDataSet(nullptr);
        vm.SetCurrentGrid(nullptr);
    }
    // SQLite's own answer: the typed text bound into a column of the same declared type, or the
    // literal itself.
    QString judged(const TypedCase &c, bool literal)
    {
        const QString table = c.column.strict ? s("judge_strict") : s("judge");
        db->Execute(s("delete from %1").arg(table));
        if (literal)
            db->Execute(s("insert into %1(%2) values (%3)").arg(table, s(c.column.name), LiteralOf(c)));
        else
            db->Execute(s("insert into %1(%2) values (?1)").arg(table, s(c.column.name)), {vmx::Value(c.typed)});
        return db->GetStringValue(s("select quote(%1) || ':' || typeof(%1) from %2").arg(s(c.column.name), table));
    }
    // Every cell of the table as SQLite stores it, but the cell typed into.
    QStringList cells(const QString &table, int typedId, const QString &typedColumn)
    {
        QStringList names{s("id")};
        for (const TypedColumn &column : TypedColumns())
            if (column.strict == (table == s("s")))
                names << s(column.name);
        QStringList parts;
        for (const QString &name : names)
            parts << (name == typedColumn ? s("iif(id = %2, '', quote(%1) || ':' || typeof(%1))").arg(name).arg(typedId)
                                          : s("quote(%1) || ':' || typeof(%1)").arg(name));
        QStringList rows;
        db->GetValues(s("select %1 from %2 order by id").arg(parts.join(s(" || ' ' || ")), table), rows);
        return rows;
    }

    // A click on the cell, then F2 or not, the text, and Return; a record left in edit is posted.
    void typeIntoCell(vmx::TVmxDBGridDX &into, int dataRow, int column, const QString &text, bool byF2)
    {
        QTableView *view = into.View();
        // The row scrolled into the grid's window, and read, first.
        into.RowScrollBar()->setValue(dataRow);
        testing_support::waitUntil([&] { return into.IndexOfDataRow(dataRow, column).isValid(); },
                                   std::chrono::milliseconds(3000));
        const QModelIndex index = into.IndexOfDataRow(dataRow, column);
        EXPECT_TRUE(index.isValid());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        processPendingEvents();
        if (byF2) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
            processPendingEvents();
            QWidget *editor = view->indexWidget(index);
            if (auto *line = qobject_cast<QLineEdit *>(editor))
                line->selectAll();
            typeText(editor ? editor : QApplication::focusWidget(), text);
        } else {
            typeText(QApplication::focusWidget() ? QApplication::focusWidget() : view, text);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        processPendingEvents();
        if (vmx::TDataSet *ds = into.GridDataSet(); ds && (ds->State() == vmx::dsEdit || ds->State() == vmx::dsInsert))
            ds->Post();
        processPendingEvents();
    }

    vmx::ExceptionHandler previous;
    QStringList messages;
};

} // namespace

TEST_F(TypedValues, EveryRoadStoresWhatSQLiteStoresForTheTypedText)
{
    const quint64 seed = envNumber("TAVIRO_TYPED_VALUES_SEED", 94);
    const int perColumn = int(envNumber("TAVIRO_TYPED_VALUES_COUNT", 2));
    std::cout << "seed " << seed << ", " << perColumn << " texts per column\n";
    const std::vector<TypedCase> cases = TypedCases(seed, perColumn);
    const int rows = int(cases.size());
    open({s("create table t(%1)").arg(ColumnList(false)), s("create table s(%1) strict").arg(ColumnList(true)),
          s("create table judge(%1)").arg(ColumnList(false)), s("create table judge_strict(%1) strict").arg(ColumnList(true)),
          s("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
            "insert into t(id) select i from n").arg(rows),
          s("insert into s(id) select id from t")},
         s("t"), [this] { taviro::RebuildFieldsAndOpen(table, nullptr, QString(), false); });
    grid.activateWindow();
    QApplication::setActiveWindow(&grid);
    processPendingEvents();

    // Judged first: no write to the file comes between the texts typed.
    std::vector<QString> typedWant, literalWant;
    for (const TypedCase &c : cases) {
        typedWant.push_back(judged(c, false));
        literalWant.push_back(judged(c, true));
    }
    std::map<std::string, int> failures;
    for (const Road road : {Road::CellByF2, Road::CellByTyping, Road::NewRow, Road::QueryResult, Road::RecordEditor,
                            Road::SetCells}) {
        SCOPED_TRACE(RoadName(road));
        for (const bool strict : {false, true}) {
            const QString tableName = strict ? s("s") : s("t");
            db->Execute(s("update %1 set %2").arg(tableName, [&] {
                QStringList nulls;
                for (const TypedColumn &column : TypedColumns())
                    if (column.strict == strict)
                        nulls << s(column.name) + s(" = null");
                return nulls.join(s(", "));
            }()));
            db->Execute(s("delete from %1 where id > %2").arg(tableName).arg(rows));
            table.Close();
            table.SetTableName(tableName);
            taviro::RebuildFieldsAndOpen(table, nullptr, QString(), false);
            processPendingEvents();
            // The SQL tab shows the same table as the result of its statement.
            std::unique_ptr<taviro::TTaviroSQLViewModel> sql;
            std::unique_ptr<QWidget> sheet;
            vmx::TVmxDBGridDX *resultGrid = nullptr;
            if (road == Road::QueryResult) {
                sql = std::make_unique<taviro::TTaviroSQLViewModel>();
                sql->SetMetadata(vm.MetadataList()->CurrentMetadata());
                sheet = std::make_unique<QWidget>();
                vmx::TViewFactory::GetViewFactoryClass(&taviro::TTaviroSQLViewModel::staticMetaObject)
                    ->BindViewModelToView(sql.get(), nullptr, sheet.get());
                sheet->resize(1400, 600);
                sheet->show();
                sql->RunScript(s("SELECT * FROM %1 ORDER BY id").arg(tableName));
                sql->WaitForRun();
                processPendingEvents();
                resultGrid = sheet->findChild<taviro::TTaviroSQLView *>()->Grid();
            }
            for (int i = 0; i < rows; ++i) {
                const TypedCase &c = cases[size_t(i)];
                if (c.column.strict != strict)
                    continue;
                SCOPED_TRACE(std::string(c.column.name) + " typed as " + c.typed.toStdString());
                messages.clear();
                // A BLOB column's cell and field take bytes from the blob editors, not typed text.
                if (QLatin1String(c.column.declared) == QLatin1String("BLOB") && road != Road::SetCells)
                    continue;
                const QString field = s(c.column.name);
                int id = road == Road::NewRow ? 0 : i + 1;
                const QStringList before = cells(tableName, id, field);
                switch (road) {
                case Road::CellByF2:
                case Road::CellByTyping:
                    table.SetRecNo(i + 1);
                    processPendingEvents();
                    typeIntoCell(grid, i, grid.ColumnOfField(table.FieldByName(field)), c.typed, road == Road::CellByF2);
                    break;
                case Road::NewRow: {
                    table.Last();
                    table.Append();
                    processPendingEvents();
                    // The new row is where the cursor went.
                    QTableView *view = grid.View();
                    const QModelIndex index =
                        view->model()->index(view->currentIndex().row(), grid.ColumnOfField(table.FieldByName(field)));
                    EXPECT_TRUE(index.isValid());
                    view->setCurrentIndex(index);
                    QTest::keyClick(view, Qt::Key_F2);
                    processPendingEvents();
                    QWidget *editor = view->indexWidget(index);
                    EXPECT_NE(editor, nullptr);
                    typeText(editor ? editor : view, c.typed);
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                    processPendingEvents();
                    if (table.State() == vmx::dsInsert || table.State() == vmx::dsEdit)
                        table.Post();
                    id = db->GetStringValue(s("select max(id) from %1").arg(tableName)).toInt();
                    break;
                }
                case Road::QueryResult: {
                    vmx::TDataSet *result = resultGrid->GridDataSet();
                    if (!result) {
                        ADD_FAILURE() << "no result";
                        continue;
                    }
                    result->SetRecNo(i + 1);
                    processPendingEvents();
                    typeIntoCell(*resultGrid, i, resultGrid->ColumnOfField(result->FieldByName(field)), c.typed, true);
                    break;
                }
                case Road::RecordEditor:
                    table.SetRecNo(i + 1);
                    valueeditortest::DriveModal<taviro::TfrmRecordEditor>(
                        [&](taviro::TfrmRecordEditor &form) {
                            QWidget *editor = form.EditorOf(field);
                            ASSERT_NE(editor, nullptr);
                            editor->setFocus();
                            if (auto *line = qobject_cast<QLineEdit *>(editor))
                                line->selectAll();
                            else if (auto *memo = qobject_cast<QPlainTextEdit *>(editor))
                                memo->selectAll();
                            typeText(editor, c.typed, false);
                            form.FOKButton->click();
                        },
                        [&] { taviro::TfrmRecordEditor::EditRecord(&table); });
                    break;
                case Road::SetCells: {
                    processPendingEvents();
                    grid.SetCellSelect(true);
                    const QModelIndex index = grid.IndexOfDataRow(i, grid.ColumnOfField(table.FieldByName(field)));
                    grid.View()->scrollTo(index);
                    QTest::mouseClick(grid.View()->viewport(), Qt::LeftButton, {}, grid.View()->visualRect(index).center());
                    processPendingEvents();
                    const QString literal = LiteralOf(c);
                    vm.GridCommands().AskCellValue = [literal](QString &text) {
                        text = literal;
                        return true;
                    };
                    vm.acSetCellsToValueExecute(nullptr);
                    processPendingEvents();
                    break;
                }
                }
                const QString want = road == Road::SetCells ? literalWant[size_t(i)] : typedWant[size_t(i)];
                const QString got = db->GetStringValue(
                    s("select quote(%1) || ':' || typeof(%1) from %2 where id = %3").arg(field, tableName).arg(id));
                EXPECT_EQ(got, want) << messages.join(u'|').toStdString();
                if (got != want)
                    ++failures[std::string(RoadName(road)) + " " + c.column.declared + (c.column.strict ? " STRICT" : "")];
                EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
                // No other cell changed; a new row is the only row added.
                QStringList after = cells(tableName, id, field);
                if (road == Road::NewRow) {
                    EXPECT_EQ(after.size(), before.size() + 1);
                    if (after.size() == before.size() + 1)
                        after.removeLast();
                }
                EXPECT_EQ(after, before);
            }
            if (sql) {
                for (QObject *object : {static_cast<QObject *>(sheet.get()), static_cast<QObject *>(sql.get())}) {
                    vmx::PropertyBinding()->RemoveBindingsForObject(object);
                    vmx::ActionBinding()->RemoveBindingsForObject(object);
                }
                sheet.reset();
                sql.reset();
            }
        }
    }
    for (const auto &[what, count] : failures)
        std::cout << what << ": " << count << " stored otherwise\n";
}
