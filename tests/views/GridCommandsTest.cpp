// The grid and cell commands of the main window, run through the main view model on the
// program's own grid over a database of the open-database list, and judged by what the file
// holds afterwards.
#include "CoreTestSupport.h"
#include "FakeDialogs.h"
#include "GridClick.h"
#include "ScopedService.h"
#include "ValueMatrix.h"
#include "Taviro.DbCache.h"
#include "Taviro.GenerateRandomData.h"
#include "Taviro.GridCommands.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.Settings.h"
#include "Taviro.SettingsService.h"
#include "Taviro.SettingsIntf.h"
#include "Taviro.ValueEditors.h"
#include "TestSupport.h"

#include "Vmx.Actions.h"
#include "Vmx.DBGrid.DX.h"
#include "Vmx.Data.DataSetBase.h"
#include "Vmx.Data.Fields.h"
#include "Vmx.DataSet.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.Query.h"
#include "Vmx.SQLite3.Table.h"
#include "Vmx.ServiceFactory.h"

#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <map>
#include <set>

using testing_support::processPendingEvents;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

class RecordedEditors : public taviro::IValueEditors
{
public:
    void EditText(vmx::TField *) override {}
    void EditImage(vmx::TField *) override {}
    void EditBlob(vmx::TField *) override {}
    void EditRecord(vmx::TDataSet *dataSet) override { records.push_back(dataSet); }
    std::vector<vmx::TDataSet *> records;
};

// Runs the dialog as a user would: the count it starts with is noted, then Answer rows are made
// and the dialog closed.
class ScriptedRandomData : public taviro::IGenerateRandomDataDialog
{
public:
    void Execute(taviro::TGenerateRandomData &generator) override
    {
        generator.Show();
        startedWith = generator.RecordCountText();
        generator.Seed = 7;
        generator.SetRecordCountText(answer);
        generator.Start();
        // The dialog's own loop, while the rows are made apart.
        testing_support::waitUntil([&] { return !generator.Generating(); });
        generator.Close();
    }
    QString startedWith;
    QString answer = s("3");
};

struct GridCommands : testing::Test
{
    void SetUp() override
    {
        LoadProcessLibrary();
        file = dir.file(s("shop.db"));
        MakeDatabase(file, {s("create table t(id integer primary key, a text, b integer)"),
                            s("insert into t(a, b) values ('a1', 1), ('a2', 2), ('a3', 3), ('a4', 4), ('a5', 5)")});
        vm.MetadataList()->OpenDatabase(file, s("shop"), false, QByteArray());
        meta = vm.MetadataList()->CurrentMetadata();
        vm.SetCurrentMetadata(meta);
        db = meta->Database();
        grid.resize(800, 400);
        grid.show();
        vm.SetCurrentGrid(&grid);
        keyValues = vmx::KeyValueSettings();
        savedShowRecordNumbers = taviro::GetSettings().GetShowRecordNumbers();
        savedShowRowid = taviro::GetSettings().GetShowRowid();
    }
    void TearDown() override
    {
        grid.SetDataSource(nullptr);
        vm.SetCurrentDataSet(nullptr);
        taviro::GetSettings().SetShowRecordNumbers(savedShowRecordNumbers);
        taviro::GetSettings().SetShowRowid(savedShowRowid);
    }

    // The table shown in the grid as the data tab shows it, current in the main view model.
    void show(vmx::TDLSQLDataSet &dataSet)
    {
        if (!dataSet.Active())
            dataSet.Open();
        source.SetDataSet(&dataSet);
        grid.SetDataSource(&source);
        vm.SetCurrentDataSet(&dataSet);
        processPendingEvents();
    }
    static QStringList visibleFields(const vmx::TDataSet &dataSet)
    {
        QStringList names;
        for (int i = 0; i < dataSet.FieldCount(); ++i)
            if (dataSet.Fields()[i]->Visible())
                names << dataSet.Fields()[i]->FieldName();
        return names;
    }
    void showQuery(vmx::TDLQuery &query, const QString &sql)
    {
        query.SetDatabase(db);
        query.SetSQL(sql);
        show(query);
    }
    void showTable(const QString &name, bool showRowid = false)
    {
        table.Close();
        table.SetDatabase(db);
        table.SetTableName(name);
        table.SetShowRowID(showRowid);
        show(table);
    }
    // Selects the cells of rows first..last (0-based) in the column of the field.
    void selectCells(int first, int last, const QString &field)
    {
        // The grid rebuilds its rows after a command once the events are handled.
        processPendingEvents();
        grid.SetCellSelect(true);
        const int column = grid.ColumnOfField(table.FieldByName(field));
        QAbstractItemModel &model = *grid.View()->model();
        grid.View()->selectionModel()->select(QItemSelection(model.index(first, column), model.index(last, column)),
                                              QItemSelectionModel::ClearAndSelect);
    }
    QString value(const char *sql) { return db->GetStringValue(s(sql)); }
    void answerCells(const QString &text)
    {
        vm.GridCommands().AskCellValue = [text](QString &entered) {
            if (text.isNull())
                return false;
            entered = text;
            return true;
        };
    }

    testing_support::TempDir dir;
    QString file;
    taviro::TTaviroMainViewModel vm;
    vmx::TDLSQLiteMetadata *meta = nullptr;
    vmx::TDLSQLiteDatabase *db = nullptr;
    vmx::TDLTable table;
    vmx::TDataSource source;
    vmx::TVmxDBGridDX grid;
    std::shared_ptr<vmx::IKeyValueSettings> keyValues;
    bool savedShowRecordNumbers = false;
    bool savedShowRowid = false;
    std::shared_ptr<RecordedMessages> messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> messageService{messages};
};

} // namespace

// What the user types becomes the value SQLite stores, with the storage class the text names.
TEST_F(GridCommands, SetCellsWritesTheValueTheTextNames)
{
    db->Execute(s("create table v(id integer primary key, c)"));
    db->Execute(s("insert into v(c) values ('x'), ('y')"));
    showTable(s("v"));
    struct Case
    {
        const char *entered, *quoted, *type;
    };
    for (const Case &c : {Case{"null", "NULL", "null"}, Case{"NuLl", "NULL", "null"}, Case{"'007'", "'007'", "text"},
                          Case{"'null'", "'null'", "text"}, Case{"x'0A'", "X'0A'", "blob"}, Case{"X'ff00'", "X'FF00'", "blob"},
                          Case{"007", "'007'", "text"}, Case{"7", "7", "integer"}, Case{"2.5", "2.5", "real"},
                          Case{"-12345678901", "-12345678901", "integer"}, Case{"7 dwarfs", "'7 dwarfs'", "text"},
                          // One SQL literal is what SQLite reads it as.
                          Case{"'It''s'", "'It''s'", "text"}, Case{"''''", "''''", "text"}, Case{"''", "''", "text"},
                          Case{"true", "1", "integer"}, Case{"FALSE", "0", "integer"},
                          // Not one literal: the text between the quotes.
                          Case{"'a' || 'b'", "'a'' || ''b'", "text"}, Case{"'truth'", "'truth'", "text"}}) {
        selectCells(0, 1, s("c"));
        answerCells(s(c.entered));
        vm.acSetCellsToValueExecute(nullptr);
        EXPECT_EQ(value("select group_concat(quote(c) || ':' || typeof(c), ' ') from v"),
                  s("%1:%3 %2:%3").arg(s(c.quoted), s(c.quoted), s(c.type)))
            << c.entered;
        EXPECT_EQ(keyValues->GetValues(s("LastSetCellValue")), s(c.entered));
    }
    // NULL without a question.
    db->Execute(s("update v set c = 1"));
    table.Refresh();
    selectCells(1, 1, s("c"));
    answerCells(QString());
    vm.acSetCellsToNullExecute(nullptr);
    EXPECT_EQ(value("select group_concat(quote(c), ' ') from v"), s("1 NULL"));
    EXPECT_FALSE(db->InTransaction());
}

// The cells take the value as one UPDATE of their rows would: a trigger of the table that
// changes another selected row neither makes the command refuse nor keeps that row from the
// value, on a table with rowid and one without, from a table and from a query's result.
TEST_F(GridCommands, SetCellsSetsEveryRowAsOneUpdateDoes)
{
    for (const char *options : {"", " without rowid"}) {
        for (const bool fromQuery : {false, true}) {
            SCOPED_TRACE(std::string(options) + (fromQuery ? " query" : " table"));
            db->Execute(s("drop table if exists u"));
            db->Execute(s("create table u(id integer primary key, c text, note text)%1").arg(s(options)));
            db->Execute(s("insert into u values (1, 'a', ''), (2, 'b', ''), (3, 'c', '')"));
            db->Execute(s("create trigger touch after update of c on u begin "
                          "update u set note = note || old.id where id = old.id + 1; end"));
            vmx::TDLQuery query;
            if (fromQuery)
                showQuery(query, s("select * from u"));
            else
                showTable(s("u"));
            vmx::TDLSQLDataSet &dataSet = fromQuery ? static_cast<vmx::TDLSQLDataSet &>(query) : table;
            processPendingEvents();
            grid.SetCellSelect(true);
            const int column = grid.ColumnOfField(dataSet.FieldByName(s("c")));
            QAbstractItemModel &model = *grid.View()->model();
            grid.View()->selectionModel()->select(QItemSelection(model.index(0, column), model.index(2, column)),
                                                  QItemSelectionModel::ClearAndSelect);
            answerCells(s("'z'"));
            vm.acSetCellsToValueExecute(nullptr);
            EXPECT_EQ(value("select group_concat(id || c || note, ' ') from (select * from u order by id)"),
                      s("1z 2z1 3z2"));
            EXPECT_FALSE(db->InTransaction());
            grid.SetDataSource(nullptr);
            vm.SetCurrentDataSet(nullptr);
        }
    }
}

// Rows named by a key of two columns, more of them than one statement takes parameters for
// (the library's limit lowered): every selected row takes the value and no other row does.
TEST_F(GridCommands, SetCellsSetsRowsOfATwoColumnKeyAcrossStatements)
{
    db->Execute(s("create table u(a integer, b text, c text, primary key(a, b)) without rowid"));
    db->Execute(s("insert into u values (1, 'x', 'p'), (1, 'y', 'p'), (2, 'x', 'p'), (2, 'y', 'p'), "
                  "(3, 'x', 'p'), (3, 'y', 'p')"));
    vmx::TSQLite3Driver &d = *db->SQLite3Driver();
    ASSERT_TRUE(d.sqlite3_limit);
    // Three rows of two keys and the value per statement.
    const int before = d.sqlite3_limit(db->Handle(), SQLITE_LIMIT_VARIABLE_NUMBER, 8);
    const auto restore = qScopeGuard([&] { d.sqlite3_limit(db->Handle(), SQLITE_LIMIT_VARIABLE_NUMBER, before); });
    showTable(s("u"));
    processPendingEvents();
    grid.SetCellSelect(true);
    const int column = grid.ColumnOfField(table.FieldByName(s("c")));
    QAbstractItemModel &model = *grid.View()->model();
    grid.View()->selectionModel()->select(QItemSelection(model.index(0, column), model.index(4, column)),
                                          QItemSelectionModel::ClearAndSelect);
    answerCells(s("'z'"));
    vm.acSetCellsToValueExecute(nullptr);
    EXPECT_EQ(value("select group_concat(a || b || c, ' ') from (select * from u order by a, b)"),
              s("1xz 1yz 2xz 2yz 3xz 3yp"));
    EXPECT_FALSE(db->InTransaction());
    grid.SetDataSource(nullptr);
}

// The prompt offers the last value; Cancel writes nothing and keeps the last value.
TEST_F(GridCommands, CancellingTheSetCellsPromptChangesNothing)
{
    showTable(s("t"));
    keyValues->SetValues(s("LastSetCellValue"), s("'kept'"));
    selectCells(0, 2, s("a"));
    QString offered;
    vm.GridCommands().AskCellValue = [&](QString &text) {
        offered = text;
        text = s("'typed'");
        return false;
    };
    vm.acSetCellsToValueExecute(nullptr);
    EXPECT_EQ(offered, s("'kept'"));
    EXPECT_EQ(keyValues->GetValues(s("LastSetCellValue")), s("'kept'"));
    EXPECT_EQ(value("select group_concat(a, ' ') from t"), s("a1 a2 a3 a4 a5"));
}

// A row the table refuses undoes every cell of the command, leaves no savepoint, and leaves a
// transaction the user had open (with the user's own change) as it was.
TEST_F(GridCommands, SetCellsFailingOnTheThirdRowUndoesTheCommandOnly)
{
    db->Execute(s("create table c(id integer primary key, v integer check (v < 100 or id <> 3))"));
    db->Execute(s("insert into c(v) values (1), (2), (3), (4), (5)"));
    for (const bool userTransaction : {false, true}) {
        SCOPED_TRACE(userTransaction ? "inside the user's transaction" : "outside any transaction");
        if (userTransaction) {
            db->Execute(s("begin"));
            db->Execute(s("savepoint mine"));
            db->Execute(s("update c set v = 50 where id = 5"));
        }
        showTable(s("c"));
        keyValues->SetValues(s("LastSetCellValue"), s("1"));
        selectCells(0, 4, s("v"));
        answerCells(s("100"));
        EXPECT_ANY_THROW(vm.acSetCellsToValueExecute(nullptr));
        EXPECT_EQ(db->InTransaction(), userTransaction);
        EXPECT_EQ(value("select group_concat(v, ' ') from c"), userTransaction ? s("1 2 3 4 50") : s("1 2 3 4 5"));
        EXPECT_EQ(keyValues->GetValues(s("LastSetCellValue")), s("1"));
        // No savepoint of the command is left behind; the user's own stays.
        EXPECT_EQ(db->SavepointCount(), userTransaction ? 1 : 0);
        if (userTransaction) {
            EXPECT_EQ(db->Savepoints(0), s("mine"));
        }
        EXPECT_ANY_THROW(db->Execute(s("release savepoint taviro_set_cells")));
        if (userTransaction) {
            EXPECT_TRUE(db->InTransaction());
            db->Execute(s("rollback"));
        }
        // The grid shows what the table holds.
        table.First();
        EXPECT_EQ(table.FieldByName(s("v"))->GetValue().toString(), s("1"));
    }
}

// Set Cells names its rows as the table's key tells them apart: by the key's own collation (not
// the column's, under which two keys are one value), and by the value SQLite stores, bound (a
// REAL key's shortest text reads back in SQLite 3.40 as a neighbouring double, which may be a
// key too). Only the selected row takes the value.
TEST_F(GridCommands, SetCellsSetsTheRowOfTheKeyAsTheKeyComparesIt)
{
    struct Case
    {
        const char *what;
        const char *create; // k, v, and pos, the order the rows are shown in
        vmx::Value keys[2]; // the row set first
    };
    const Case cases[] = {
        {"a key of BINARY on a NOCASE column",
         "create table u(k text collate nocase, v integer, pos integer, primary key(k collate binary)) without rowid",
         {vmx::Value(s("a")), vmx::Value(s("A"))}},
        {"a key of BINARY on an RTRIM column",
         "create table u(k text collate rtrim, v integer, pos integer, primary key(k collate binary)) without rowid",
         {vmx::Value(s("a")), vmx::Value(s("a "))}},
        {"a REAL key", "create table u(k real primary key, v integer, pos integer) without rowid",
         {vmx::Value(426.7798408854662), vmx::Value(426.77984088546623)}},
        {"a REAL key of a table with rowid, the key read without it",
         "create table u(k real primary key, v integer, pos integer)",
         {vmx::Value(426.7798408854662), vmx::Value(426.77984088546623)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        db->Execute(s("drop table if exists u"));
        db->Execute(s(c.create));
        db->Execute(s("insert into u values (?1, 0, 1)"), {c.keys[0]});
        db->Execute(s("insert into u values (?1, 0, 2)"), {c.keys[1]});
        ASSERT_EQ(value("select count(*) from u"), s("2"));
        vmx::TDLQuery query;
        showQuery(query, s("select k, v from u order by pos"));
        ASSERT_EQ(query.RecordCount(), 2);
        processPendingEvents();
        grid.SetCellSelect(true);
        const int column = grid.ColumnOfField(query.FieldByName(s("v")));
        QAbstractItemModel &model = *grid.View()->model();
        grid.View()->selectionModel()->select(model.index(0, column), QItemSelectionModel::ClearAndSelect);
        answerCells(s("7"));
        try {
            vm.acSetCellsToValueExecute(nullptr);
        } catch (const std::exception &e) {
            ADD_FAILURE() << e.what();
        }
        EXPECT_EQ(value("select group_concat(v, ',') from (select v from u order by pos)"), s("7,0"));
        EXPECT_FALSE(db->InTransaction());
        grid.SetDataSource(nullptr);
        vm.SetCurrentDataSet(nullptr);
    }
}

// A row another connection changed, or deleted and put back as another row under the same key,
// since it was read is not the row the user saw: Set Cells refuses it as a post of the row
// refuses it, and writes no cell of the command.
TEST_F(GridCommands, SetCellsAndPostRefuseARowChangedUnderTheirKeyMeanwhile)
{
    const char *const changes[] = {"update t set b = 20 where id = 2",
                                   "delete from t where id = 2; insert into t values (2, 'other', 9)"};
    for (const char *change : changes) {
        for (const bool post : {false, true}) {
            SCOPED_TRACE(std::string(change) + (post ? ", an edit posted" : ", Set Cells"));
            db->Execute(s("delete from t"));
            db->Execute(s("insert into t(id, a, b) values (1, 'a1', 1), (2, 'a2', 2), (3, 'a3', 3)"));
            showTable(s("t"));
            const QString before = value("select group_concat(id || a || b, ' ') from t");
            WriteFromOutside(file, s(change).split(u';'));
            const QString changed = value("select group_concat(id || a || b, ' ') from t");
            // A row changed elsewhere whose key still names a row is put to the user: kept in
            // edit, unsaved (the question's cancel), the post fails and nothing is written.
            auto options = std::make_shared<ScriptedOptions>();
            ScopedService<vmx::IOptionDialog> scopedOptions(options);
            if (post) {
                table.SetRecNo(2);
                table.Edit();
                table.FieldByName(s("b"))->SetAsString(s("5"));
                EXPECT_ANY_THROW(table.Post());
                table.Cancel();
            } else {
                selectCells(0, 2, s("b"));
                answerCells(s("5"));
                // The rows judged together fail; judged alone, the one changed is named.
                const QString message = testing_support::exceptionMessage([&] { vm.acSetCellsToValueExecute(nullptr); });
                EXPECT_TRUE(message.contains(s("= 2 was not found as it was read"))) << message.toStdString();
            }
            EXPECT_EQ(value("select group_concat(id || a || b, ' ') from t"), changed) << before.toStdString();
            EXPECT_FALSE(db->InTransaction());
        }
    }
}

// The Set Cells prompt answers to Enter as every prompt does: the value typed is set, without
// the line break, and OK is not needed. Ctrl+Enter and Shift+Enter type a line break into it.
TEST_F(GridCommands, EnterInTheSetCellsPromptSetsTheValueTyped)
{
    struct Key
    {
        const char *text; // typed, or else
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    struct Case
    {
        const char *column;
        std::vector<Key> keys;
        const char *expected; // SQL of the value the cell holds afterwards
    };
    const Case cases[] = {
        {"b", {{"true", Qt::Key_unknown, {}}, {nullptr, Qt::Key_Return, {}}}, "1"},
        {"b", {{"12", Qt::Key_unknown, {}}, {nullptr, Qt::Key_Enter, Qt::KeypadModifier}}, "12"},
        {"a",
         {{"'two", Qt::Key_unknown, {}}, {nullptr, Qt::Key_Return, Qt::ControlModifier}, {"lines", Qt::Key_unknown, {}},
          {nullptr, Qt::Key_Return, Qt::ShiftModifier}, {"'", Qt::Key_unknown, {}}, {nullptr, Qt::Key_Return, {}}},
         "'two' || char(10) || 'lines' || char(10)"},
    };
    vm.GridCommands().AskCellValue = nullptr;
    showTable(s("t"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        selectCells(0, 0, s(c.column));
        int shown = 0;
        QTimer::singleShot(0, [&] {
            QWidget *dialog = nullptr;
            testing_support::waitUntil([&] { return (dialog = QApplication::activeModalWidget()) != nullptr; });
            ASSERT_NE(dialog, nullptr);
            ++shown;
            auto *memo = dialog->findChild<QPlainTextEdit *>(s("mmoValue"));
            ASSERT_NE(memo, nullptr);
            memo->setFocus();
            memo->selectAll();
            for (const Key &key : c.keys) {
                if (key.text)
                    QTest::keyClicks(memo, s(key.text));
                else
                    QTest::keyClick(memo, key.key, key.modifiers);
            }
            processPendingEvents();
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the prompt is still open";
                static_cast<QDialog *>(dialog)->reject();
            }
        });
        vm.acSetCellsToValueExecute(nullptr);
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(db->GetStringValue(s("select quote(%1) || ':' || typeof(%1) from t where id = 1").arg(s(c.column))),
                  db->GetStringValue(s("select quote(%1) || ':' || typeof(%1)").arg(s(c.expected))));
    }
}

// A clone takes the values the user gave, never those the database makes itself, and posts.
TEST_F(GridCommands, CloneLeavesTheRowidAndGeneratedColumnsToTheDatabase)
{
    db->Execute(s("create table r(a text, b integer)"));
    db->Execute(s("insert into r values ('r1', 10)"));
    db->Execute(s("create table w(k text primary key, v integer) without rowid"));
    db->Execute(s("insert into w values ('k1', 7)"));
    db->Execute(s("create table g(id integer primary key, a integer, twice integer generated always as (a * 2) stored, "
                  "half integer as (a / 2))"));
    db->Execute(s("insert into g(a) values (8)"));

    // INTEGER PRIMARY KEY: a new id is given out.
    showTable(s("t"));
    table.Last();
    vm.acCloneRecordExecute(nullptr);
    ASSERT_EQ(table.State(), vmx::dsInsert);
    EXPECT_TRUE(table.FieldByName(s("id"))->GetValue().isNull());
    table.Post();
    EXPECT_EQ(value("select group_concat(id || a || b, ' ') from t where id > 4"), s("5a55 6a55"));

    // A key that aliases the rowid through a table-level PRIMARY KEY, NOT NULL as well: the
    // clone leaves it empty and takes the next rowid, which the posted row then holds.
    db->Execute(s("create table Artist(ArtistId INTEGER NOT NULL, Name NVARCHAR(120), "
                  "CONSTRAINT PK_Artist PRIMARY KEY (ArtistId))"));
    db->Execute(s("insert into Artist values (1, 'AC/DC'), (7, 'Accept')"));
    showTable(s("Artist"));
    table.Last();
    vm.acCloneRecordExecute(nullptr);
    ASSERT_EQ(table.State(), vmx::dsInsert);
    EXPECT_TRUE(table.FieldByName(s("ArtistId"))->GetValue().isNull());
    table.Post();
    EXPECT_EQ(value("select group_concat(ArtistId || Name, ' ') from Artist"), s("1AC/DC 7Accept 8Accept"));
    EXPECT_EQ(table.FieldByName(s("ArtistId"))->AsString(), s("8"));

    // A rowid table whose rowid the grid shows.
    showTable(s("r"), true);
    ASSERT_NE(table.FindField(s("rowid")), nullptr);
    vm.acCloneRecordExecute(nullptr);
    table.Post();
    EXPECT_EQ(value("select group_concat(rowid || a || b, ' ') from r"), s("1r110 2r110"));

    // Without rowid: the key is copied for the user to change before posting.
    showTable(s("w"));
    vm.acCloneRecordExecute(nullptr);
    EXPECT_EQ(table.FieldByName(s("v"))->GetValue().toString(), s("7"));
    table.FieldByName(s("k"))->SetValue(vmx::Value(s("k2")));
    table.Post();
    EXPECT_EQ(value("select group_concat(k || v, ' ') from w"), s("k17 k27"));

    // Generated columns are computed by the table.
    showTable(s("g"));
    vm.acCloneRecordExecute(nullptr);
    table.FieldByName(s("a"))->SetValue(vmx::Value(qint64(20)));
    table.Post();
    EXPECT_EQ(value("select group_concat(id || ':' || a || ':' || twice || ':' || half, ' ') from g"),
              s("1:8:16:4 2:20:40:10"));

    // A query's result clones into the table it reads.
    vmx::TDLQuery query;
    showQuery(query, s("select * from g"));
    vm.acCloneRecordExecute(nullptr);
    ASSERT_EQ(query.State(), vmx::dsInsert);
    query.Post();
    EXPECT_EQ(value("select count(*) || ':' || max(id) || ':' || sum(a) from g"), s("3:3:36"));
    grid.SetDataSource(nullptr);
    vm.SetCurrentDataSet(nullptr);
}

// A clone holds the source row's values as SQLite stored them, whatever the column's declared
// type: every kind of value of the copy and paste matrix, and blobs too large for the page the
// loader reads, in columns of every declared type, cloned from a table and from a query. A NULL
// is cloned as NULL, also where the column has a default, and a row of NULLs clones too. A
// UTF-16 file holds its texts in code units of its own, which the clone must not pass through a
// conversion that changes them.
TEST_F(GridCommands, CloneHoldsEveryStoredValueAsStored)
{
    MakeDatabase(dir.file(s("wide.db")), {s("pragma encoding = 'UTF-16le'"), s("create table seed(x)")});
    for (const char *encoding : {"UTF-8", "UTF-16le"}) {
    SCOPED_TRACE(encoding);
    if (s(encoding) != s("UTF-8")) {
        vm.MetadataList()->OpenDatabase(dir.file(s("wide.db")), s("wide"), false, QByteArray());
        meta = vm.MetadataList()->CurrentMetadata();
        vm.SetCurrentMetadata(meta);
        db = meta->Database();
        ASSERT_EQ(value("pragma encoding"), s(encoding));
    }
    const QString columns = testsupport::MatrixColumnsDDL() + s(", c_cur CURRENCY, c_def TEXT DEFAULT 'default'");
    const QString names = testsupport::MatrixColumnNames().join(s(", ")) + s(", c_cur, c_def");
    QStringList values;
    for (const char *value : testsupport::MatrixValues())
        values << QString::fromUtf8(value);
    // Left out of the page the loader reads: over the blob limit, or a long blob in a text column.
    values << s("randomblob(100001)") << s("randomblob(300)") << s("x'0102'") << s("'29.02.2024'") << s("'yes'");
    const qsizetype columnCount = names.split(s(", ")).size();
    db->Execute(s("create table m(%1)").arg(columns));
    for (const QString &value : values)
        db->Execute(s("insert into m values (%1)").arg(QStringList(columnCount, value).join(s(", "))));
    const qsizetype count = values.size();
    const QStringList source = testsupport::quotedTypedRows(*db, s("m"), names);
    ASSERT_EQ(source.size(), count);

    vmx::TDLQuery query;
    for (const bool fromQuery : {false, true}) {
        SCOPED_TRACE(fromQuery ? "query" : "table");
        vmx::TDLSQLDataSet &dataSet = fromQuery ? static_cast<vmx::TDLSQLDataSet &>(query) : table;
        if (fromQuery)
            showQuery(query, s("select * from m where rowid <= %1").arg(count));
        else
            showTable(s("m"));
        // From the last row up: a clone stands where the cursor was, which moves no row above it.
        for (qsizetype i = count - 1; i >= 0; --i) {
            SCOPED_TRACE(values.at(i).toStdString());
            dataSet.SetRecNo(int(i) + 1);
            vm.acCloneRecordExecute(nullptr);
            ASSERT_EQ(dataSet.State(), vmx::dsInsert);
            dataSet.Post();
        }
        QStringList clones = testsupport::quotedTypedRows(*db, s("m"), names, s("where rowid > %1").arg(count));
        std::reverse(clones.begin(), clones.end());
        ASSERT_EQ(clones.size(), count);
        const QStringList columnNames = names.split(s(", "));
        for (qsizetype i = 0; i < count; ++i) {
            const QStringList cloned = clones.at(i).split(s(" | ")), stored = source.at(i).split(s(" | "));
            ASSERT_EQ(cloned.size(), stored.size());
            for (qsizetype c = 0; c < stored.size(); ++c)
                EXPECT_TRUE(cloned.at(c) == stored.at(c))
                    << "value " << values.at(i).toStdString() << " in " << columnNames.at(c).toStdString() << ": "
                    << cloned.at(c).left(120).toStdString() << " instead of " << stored.at(c).left(120).toStdString();
        }
        db->Execute(s("delete from m where rowid > %1").arg(count));
        grid.SetDataSource(nullptr);
        dataSet.Close();
    }
    vm.SetCurrentDataSet(nullptr);
    }
}

namespace {

// What a user types into the prompt of "Set cells" to name a stored value (as the matrix reads
// it), or a null text where no typed text names it: an infinity, text that is no UTF-8 or that
// holds a NUL or a carriage return, which the prompt's lines do not take.
QString TypedTextOf(const QString &stored)
{
    const QString kind = stored.section(u' ', 0, 0), rest = stored.section(u' ', 1);
    if (kind == s("null"))
        return s("null");
    if (kind == s("integer"))
        return rest;
    if (kind == s("blob"))
        return s("x'") + rest.toUpper() + u'\'';
    if (kind == s("real")) {
        const double d = rest.toDouble();
        if (!std::isfinite(d))
            return QString();
        char digits[32];
        const auto result = std::to_chars(digits, digits + sizeof digits, d);
        QString text = QString::fromLatin1(digits, result.ptr - digits);
        if (!text.contains(u'.') && !text.contains(u'e'))
            text += s(".0");
        return text;
    }
    const QByteArray bytes = QByteArray::fromHex(rest.toLatin1());
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder(bytes);
    if (text.toUtf8() != bytes)
        return QString();
    if (text.contains(QChar(0)) || text.contains(u'\r'))
        return QString();
    return u'\'' + text + u'\'';
}

} // namespace

// Each value of the matrix that a typed text names, typed into the cells of a row through "Set
// cells" on a table of a UTF-8 and of a UTF-16 file, in columns of every declared type and in a
// strict column of any type: the file holds what SQLite stored from the literal in a UTF-8 file.
TEST_F(GridCommands, EveryValueATypedTextNamesIsStoredAsNamedInEitherEncoding)
{
    const std::vector<const char *> &values = testsupport::MatrixValues();
    const int count = int(values.size());
    testsupport::TMatrixTally tally;
    int untyped = 0;
    for (const testsupport::TMatrixTable &matrix : testsupport::MatrixTables()) {
        const QString names = matrix.Names.join(s(", "));
        db->Execute(s("drop table if exists src"));
        db->Execute(s("create table src(%1)%2").arg(matrix.Columns, matrix.Options));
        for (const QString &insert : testsupport::MatrixInserts(s("src"), int(matrix.Names.size())))
            db->Execute(insert);
        const QStringList expected = testsupport::MatrixStoredValues(*db, s("src"), names);
        ASSERT_EQ(expected.size(), count);
        for (const char *encoding : {"UTF-8", "UTF-16le"}) {
            SCOPED_TRACE(std::string(encoding) + ", " + matrix.Names.front().toStdString());
            const QString road = s("typed ") + s(encoding);
            const QString name = s("typed%1%2").arg(matrix.Names.size()).arg(s(encoding).left(6).remove(u'-'));
            const QString typedFile = dir.file(name + s(".db"));
            MakeDatabase(typedFile, {s("pragma encoding = '%1'").arg(s(encoding)),
                                     s("create table dst(%1)%2").arg(matrix.Columns, matrix.Options),
                                     s("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                                       "insert into dst(rowid) select i from n").arg(count)});
            vm.MetadataList()->OpenDatabase(typedFile, name, false, QByteArray());
            vmx::TDLSQLiteDatabase *typedDb = vm.MetadataList()->CurrentMetadata()->Database();
            ASSERT_EQ(typedDb->GetStringValue(s("pragma encoding")), s(encoding));
            table.Close();
            table.SetDatabase(typedDb);
            table.SetTableName(s("dst"));
            table.SetShowRowID(false);
            show(table);
            // A command that fails changes none of its cells: each is then typed alone, so that
            // only the cells the program refuses count as refused.
            std::set<std::pair<int, QString>> refused;
            const auto setCells = [&](int row, const QString &typed, const QStringList &fields) {
                processPendingEvents();
                grid.SetCellSelect(true);
                QAbstractItemModel &model = *grid.View()->model();
                QItemSelection selection;
                for (const QString &field : fields) {
                    const int column = grid.ColumnOfField(table.FieldByName(field));
                    selection.select(model.index(row, column), model.index(row, column));
                }
                grid.View()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
                answerCells(typed);
                return testing_support::exceptionMessage([&] { vm.acSetCellsToValueExecute(nullptr); });
            };
            for (int row = 0; row < count; ++row) {
                // The cells of the row that the same text names, set together.
                std::map<QString, QStringList> cellsOfText;
                const QStringList stored = expected.at(row).split(s(" | "));
                for (qsizetype column = 0; column < stored.size(); ++column)
                    if (const QString typed = TypedTextOf(stored.at(column)); !typed.isNull())
                        cellsOfText[typed] << matrix.Names.at(column);
                for (const auto &[typed, fields] : cellsOfText) {
                    if (setCells(row, typed, fields) == s("<no exception>"))
                        continue;
                    for (const QString &field : fields) {
                        const QString message = setCells(row, typed, {field});
                        if (message == s("<no exception>"))
                            continue;
                        refused.insert({row, field});
                        // Refused with a message that names the value.
                        EXPECT_TRUE(message.contains(s(" is not a valid ")))
                            << "value " << values[size_t(row)] << " in " << field.toStdString() << ": "
                            << testsupport::MatrixShort(message);
                    }
                }
            }
            const QStringList arrived = testsupport::MatrixStoredValues(*typedDb, s("dst"), names);
            ASSERT_EQ(arrived.size(), count);
            for (int row = 0; row < count; ++row) {
                const QStringList want = expected.at(row).split(s(" | ")), got = arrived.at(row).split(s(" | "));
                for (qsizetype column = 0; column < want.size(); ++column) {
                    if (TypedTextOf(want.at(column)).isNull()) {
                        ++untyped;
                        continue;
                    }
                    const bool isRefused = refused.count({row, matrix.Names.at(column)}) > 0;
                    const bool exact = got.value(column) == want.at(column);
                    tally.Add(road.toStdString(), matrix.Types.at(column).toStdString(), isRefused, exact);
                    // A refused cell keeps what it held; any other holds the value as stored.
                    EXPECT_EQ(testsupport::MatrixShort(got.value(column)),
                              testsupport::MatrixShort(isRefused ? s("null") : want.at(column)))
                        << "value " << values[size_t(row)] << " in " << matrix.Names.at(column).toStdString()
                        << " typed as " << testsupport::MatrixShort(TypedTextOf(want.at(column)));
                }
            }
            grid.SetDataSource(nullptr);
            table.Close();
        }
    }
    vm.SetCurrentDataSet(nullptr);
    std::cout << "exact/changed/refused per declared type of the values a typed text names (" << untyped
              << " cells without one):\n"
              << tally.Report();
}

// A row of a UTF-16 file whose text holds a surrogate without its other half is edited and
// cloned as any other: the row is found by its stored units, and the text stays those units.
TEST_F(GridCommands, RowsWithUnpairedSurrogatesOfAUtf16FileAreEditedAndClonedExactly)
{
    const QString utf16File = dir.file(s("utf16.db"));
    MakeDatabase(utf16File, {s("pragma encoding = 'UTF-16le'"), s("create table u(x TEXT, y, z)"),
                             s("insert into u values (cast(x'00D8' as text), cast(x'610000D86200' as text), 1), "
                               "(cast(x'00DC' as text), cast(x'00DC00D8' as text), 2)")});
    vm.MetadataList()->OpenDatabase(utf16File, s("utf16"), false, QByteArray());
    db = vm.MetadataList()->CurrentMetadata()->Database();
    ASSERT_EQ(value("pragma encoding"), s("UTF-16le"));
    const char *const judge = "select group_concat(hex(x) || ' ' || hex(y) || ' ' || z, ', ') from u";
    showTable(s("u"));
    for (int row = 0; row < 2; ++row) {
        table.SetRecNo(row + 1);
        table.Edit();
        table.FieldByName(s("z"))->SetValue(vmx::Value(qint64(10 + row)));
        table.Post();
    }
    EXPECT_EQ(value(judge), s("00D8 610000D86200 10, 00DC 00DC00D8 11"));
    table.SetRecNo(1);
    vm.acCloneRecordExecute(nullptr);
    ASSERT_EQ(table.State(), vmx::dsInsert);
    table.Post();
    EXPECT_EQ(value(judge), s("00D8 610000D86200 10, 00DC 00DC00D8 11, 00D8 610000D86200 10"));
    // Deleted by its stored units too: the second row in the file's order.
    table.Refresh();
    table.SetRecNo(2);
    ASSERT_EQ(table.FieldByName(s("z"))->GetValue().toString(), s("11"));
    table.Delete();
    EXPECT_EQ(value(judge), s("00D8 610000D86200 10, 00D8 610000D86200 10"));
    grid.SetDataSource(nullptr);
    vm.SetCurrentDataSet(nullptr);
}

// A new record, cloned here, is a row of its own where the cursor stood: the record there moves
// one row down instead of being hidden, and the status counts the new row at that place. An
// empty result is record 0 of 0.
TEST_F(GridCommands, ANewRowHidesNoRowAndTheStatusCountsIt)
{
    taviro::GetSettings().SetShowRecordNumbers(false);
    showTable(s("t"));
    clickGridRow(grid, 2, Qt::NoModifier);
    processPendingEvents();
    ASSERT_EQ(table.RecNo(), 3);
    ASSERT_TRUE(testing_support::waitUntil([&] { return vm.RecordNumberStatus() == s("Record 3 of 5"); }))
        << vm.RecordNumberStatus().toStdString();
    QAbstractItemModel &model = *grid.View()->model();
    const int a = grid.ColumnOfField(table.FieldByName(s("a")));
    const auto shownA = [&] {
        QStringList texts;
        for (int row = 0; row < model.rowCount(); ++row)
            texts << model.index(row, a).data().toString();
        return texts;
    };

    vm.acCloneRecordExecute(nullptr);
    processPendingEvents();
    ASSERT_EQ(table.State(), vmx::dsInsert);
    table.FieldByName(s("a"))->SetAsString(s("new"));
    processPendingEvents();
    EXPECT_EQ(shownA(), (QStringList{s("a1"), s("a2"), s("new"), s("a3"), s("a4"), s("a5")}));
    EXPECT_EQ(grid.View()->currentIndex().row(), 2) << "the cursor is on the new row";
    ASSERT_TRUE(testing_support::waitUntil([&] { return vm.RecordNumberStatus() == s("Record 3 of 6"); }))
        << vm.RecordNumberStatus().toStdString();

    // Cancelled, the row goes again.
    table.Cancel();
    processPendingEvents();
    EXPECT_EQ(shownA(), (QStringList{s("a1"), s("a2"), s("a3"), s("a4"), s("a5")}));
    ASSERT_TRUE(testing_support::waitUntil([&] { return vm.RecordNumberStatus() == s("Record 3 of 5"); }))
        << vm.RecordNumberStatus().toStdString();

    // A filter nothing passes.
    grid.SetShowFilter(true);
    processPendingEvents();
    grid.SetFilterText(grid.ColumnOfField(table.FieldByName(s("b"))), s("> 100"));
    ASSERT_EQ(table.RecordCount(), 0);
    ASSERT_TRUE(testing_support::waitUntil([&] { return vm.RecordNumberStatus() == s("Record 0 of 0"); }))
        << vm.RecordNumberStatus().toStdString();
}

// The column choice rebuilds the shown columns, is remembered for the table, and keeps the
// filter the user typed into the grid.
TEST_F(GridCommands, SelectColumnsRebuildsTheColumnsAndKeepsTheFilter)
{
    auto inputs = std::make_shared<ScriptedTextInput>();
    ScopedService<vmx::IInputDialogs> inputService{inputs};
    taviro::TColumnsCache *cache = taviro::GetDbCacheSettings()->GetColumnsCache();

    taviro::GetSettings().SetShowRecordNumbers(false);
    taviro::GetSettings().SetShowRowid(false);
    showTable(s("t"));
    grid.SetShowFilter(true);
    processPendingEvents();
    grid.SetFilterText(grid.ColumnOfField(table.FieldByName(s("b"))), s(">= 3"));
    ASSERT_EQ(table.RecordCount(), 3);

    // Cancel: nothing changes.
    vm.acSelectColumnsExecute(nullptr);
    ASSERT_EQ(inputs->fieldQuestions.size(), 1u);
    EXPECT_EQ(inputs->fieldQuestions[0].caption, s("Select columns to display"));
    EXPECT_EQ(inputs->fieldQuestions[0].names, (QStringList{s("id"), s("a"), s("b")}));
    EXPECT_EQ(inputs->fieldQuestions[0].selection, (QStringList{s("id"), s("a"), s("b")}));
    EXPECT_EQ(cache->Find(s("shop"), s("t")), nullptr);

    // b moves before a and id goes: the filter follows b to its new column.
    inputs->fieldAnswers.push_back({s("b"), s("a")});
    vm.acSelectColumnsExecute(nullptr);
    processPendingEvents();
    EXPECT_EQ(visibleFields(table), (QStringList{s("b"), s("a")}));
    ASSERT_NE(cache->Find(s("shop"), s("t")), nullptr);
    EXPECT_EQ(cache->Find(s("shop"), s("t"))->Columns(), (QStringList{s("b"), s("a")}));
    EXPECT_EQ(grid.FilterText(grid.ColumnOfField(table.FieldByName(s("b")))), s(">= 3"));
    EXPECT_EQ(grid.FilterText(grid.ColumnOfField(table.FieldByName(s("a")))), QString());
    EXPECT_EQ(table.RecordCount(), 3);

    // A filtered column chosen away takes its filter with it: every row shows.
    inputs->fieldAnswers.push_back({s("a")});
    vm.acSelectColumnsExecute(nullptr);
    processPendingEvents();
    EXPECT_EQ(visibleFields(table), QStringList{s("a")});
    EXPECT_EQ(grid.FilterText(0), QString());
    EXPECT_EQ(table.RecordCount(), 5);

    // With record numbers on they are offered first; choosing nothing shows every column
    // after them and forgets the table's choice.
    taviro::GetSettings().SetShowRecordNumbers(true);
    taviro::GetSettings().SetShowRowid(true);
    inputs->fieldAnswers.push_back({});
    vm.acSelectColumnsExecute(nullptr);
    processPendingEvents();
    const auto &question = inputs->fieldQuestions.back();
    EXPECT_EQ(question.names.value(0), vmx::RecordNumberFieldName());
    EXPECT_EQ(question.displayNames.value(0), s("RecNo"));
    EXPECT_EQ(question.names.mid(1), (QStringList{s("id"), s("a"), s("b")}));
    EXPECT_EQ(visibleFields(table), (QStringList{vmx::RecordNumberFieldName(), s("id"), s("a"), s("b")}));
    EXPECT_EQ(cache->Find(s("shop"), s("t")), nullptr);

    // Chosen without the record number, it does not show although the setting is on.
    inputs->fieldAnswers.push_back({s("a")});
    vm.acSelectColumnsExecute(nullptr);
    processPendingEvents();
    EXPECT_EQ(visibleFields(table), QStringList{s("a")});
    cache->SetColumns(s("shop"), s("t"), QStringList());
}

// A table without an INTEGER PRIMARY KEY offers its rowid first when rowids are shown; a
// query offers the columns of its statement, not the rowid it reads to edit through, and its
// choice is not remembered.
TEST_F(GridCommands, SelectColumnsOffersTheTablesRowidAndAQuerysOwnColumns)
{
    auto inputs = std::make_shared<ScriptedTextInput>();
    ScopedService<vmx::IInputDialogs> inputService{inputs};
    db->Execute(s("create table r(a text, b integer)"));
    taviro::GetSettings().SetShowRecordNumbers(false);
    taviro::GetSettings().SetShowRowid(true);
    showTable(s("r"), true);
    vm.acSelectColumnsExecute(nullptr);
    ASSERT_EQ(inputs->fieldQuestions.size(), 1u);
    EXPECT_EQ(inputs->fieldQuestions[0].names, (QStringList{s("rowid"), s("a"), s("b")}));

    vmx::TDLQuery query;
    showQuery(query, s("select b, a from t"));
    inputs->fieldAnswers.push_back({s("a")});
    vm.acSelectColumnsExecute(nullptr);
    EXPECT_EQ(inputs->fieldQuestions.back().names, (QStringList{s("b"), s("a")}));
    EXPECT_EQ(inputs->fieldQuestions.back().selection, (QStringList{s("b"), s("a")}));
    EXPECT_EQ(visibleFields(query), QStringList{s("a")});
    EXPECT_EQ(taviro::GetDbCacheSettings()->GetColumnsCache()->Find(s("shop"), s("select b, a from t")), nullptr);
    grid.SetDataSource(nullptr);
    vm.SetCurrentDataSet(nullptr);
}

// Random rows go to the table the result reads, in its own schema, and the count is kept.
TEST_F(GridCommands, RandomDataFillsTheTableOfTheShownResult)
{
    auto dialog = std::make_shared<ScriptedRandomData>();
    ScopedService<taviro::IGenerateRandomDataDialog> dialogService{dialog};
    const QString auxFile = dir.file(s("aux.db"));
    MakeDatabase(auxFile, {s("create table t(id integer primary key, a text, b integer)")});
    db->Execute(s("attach database '%1' as aux").arg(auxFile));

    vmx::TDLQuery query;
    showQuery(query, s("select * from aux.t"));

    keyValues->SetValues(s("RandomRecordCount"), s("many"));
    vm.acGenerateRandomDataExecute(nullptr);
    EXPECT_EQ(dialog->startedWith, s("100"));
    EXPECT_EQ(value("select count(*) from aux.t"), s("3"));
    EXPECT_EQ(value("select count(*) from main.t"), s("5"));
    EXPECT_EQ(query.RecordCount(), 3);
    EXPECT_EQ(keyValues->GetValues(s("RandomRecordCount")), s("3"));

    dialog->answer = s("2");
    vm.acGenerateRandomDataExecute(nullptr);
    EXPECT_EQ(dialog->startedWith, s("3"));
    EXPECT_EQ(value("select count(*) from aux.t"), s("5"));

    // The data tab's table dataset names its table itself.
    showTable(s("t"));
    vm.acGenerateRandomDataExecute(nullptr);
    EXPECT_EQ(value("select count(*) from main.t"), s("7"));
    EXPECT_EQ(taviro::TGridCommands::RandomDataTableName(&query), s("aux.t"));
    query.SetSQL(s("select * from t, aux.t"));
    EXPECT_EQ(taviro::TGridCommands::RandomDataTableName(&query), QString());
}

// A double click opens the record editor only when set to, and never from the filter row;
// the selection mode toggles with its caption.
TEST_F(GridCommands, DoubleClickAndSelectionMode)
{
    auto editors = std::make_shared<RecordedEditors>();
    ScopedService<taviro::IValueEditors> editorService{editors};
    showTable(s("t"));
    grid.SetShowFilter(true);
    processPendingEvents();

    vm.SetDblClickOpensRecordEditor(false);
    vm.GridDblClick(grid.View());
    EXPECT_TRUE(editors->records.empty());
    vm.SetDblClickOpensRecordEditor(true);
    vm.GridDblClick(grid.View());
    ASSERT_EQ(editors->records.size(), 1u);
    EXPECT_EQ(editors->records[0], &table);

    grid.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
    QLineEdit *filterCell = grid.View()->horizontalHeader()->findChild<QLineEdit *>();
    ASSERT_NE(filterCell, nullptr);
    filterCell->setFocus();
    processPendingEvents();
    ASSERT_TRUE(grid.IsFilterRowFocused());
    vm.GridDblClick(grid.View());
    EXPECT_EQ(editors->records.size(), 1u);

    vmx::TVmxAction *toggle = vm.Actions()->GetItemByName(s("acToggleCellSelect"));
    const bool before = vm.CellSelect();
    vm.acToggleCellSelectExecute(nullptr);
    EXPECT_EQ(vm.CellSelect(), !before);
    EXPECT_EQ(toggle->Caption(), vm.CellSelect() ? s("Switch to Row Select Mode") : s("Switch to Cell Select Mode"));
    vm.acToggleCellSelectExecute(nullptr);
    EXPECT_EQ(vm.CellSelect(), before);
    EXPECT_EQ(toggle->Caption(), before ? s("Switch to Row Select Mode") : s("Switch to Cell Select Mode"));
}

// The display format dialog opens on the current grid's focused column.
TEST_F(GridCommands, CustomFormatDialogOpensForTheCurrentGrid)
{
    showTable(s("t"));
    grid.View()->setCurrentIndex(grid.View()->model()->index(0, grid.ColumnOfField(table.FieldByName(s("b")))));
    bool opened = false;
    QWidget *owner = nullptr;
    QTimer::singleShot(0, [&] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            opened = true;
            owner = dialog->parentWidget();
            dialog->reject();
        }
    });
    vm.acShowCustomFormatDialogExecute(nullptr);
    processPendingEvents();
    EXPECT_TRUE(opened);
    EXPECT_EQ(owner, &grid);
}
