// Copy and Delete of the main menu on the program's own grid over a table of the open
// database: what reaches the clipboard, what is asked and what leaves the file. One test runs
// on the real X11 clipboard, read back by another program (its own CTest entry runs it under
// xvfb-run).
#include "CoreTestSupport.h"
#include "GridOnTable.h"
#include "FakeClipboard.h"
#include "FakeDialogs.h"
#include "PingingUser.h"
#include "SQLiteRows.h"
#include "ScopedService.h"
#include "Taviro.DBGrid.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "TestSupport.h"

#include "Vmx.ClipTools.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.Table.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProcess>
#include <QScrollBar>
#include <QScopeGuard>
#include <QTableView>

using testing_support::processPendingEvents;
using testing_support::waitUntil;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

struct GridCopy : testing::Test, GridOnTable
{
};

QByteArray fileMd5(const QString &file)
{
    QFile bytes(file);
    EXPECT_TRUE(bytes.open(QIODevice::ReadOnly));
    return QCryptographicHash::hash(bytes.readAll(), QCryptographicHash::Md5).toHex();
}

QStringList tenThousandRows()
{
    return {s("create table t(id integer primary key, name text)"),
            s("with recursive c(x) as (select 1 union all select x + 1 from c where x < 10000) "
              "insert into t select x, 'name ' || x from c")};
}

} // namespace

TEST_F(GridCopy, CopyTakesExactlyTheSelectedRowsOrEveryRow)
{
    auto clipboard = std::make_shared<MemoryClipboard>();
    ScopedService<vmx::IClipboard> scoped(clipboard);
    open(tenThousandRows(), s("t"));
    grid.ClearSelection();
    select(2);
    select(5000);
    select(9998);
    table.SetRecNo(7);
    vm.acCopyRecordsExecute(nullptr);
    EXPECT_EQ(clipboard->text, s("id\tname\r\n3\tname 3\r\n5001\tname 5001\r\n9999\tname 9999\r\n"));
    EXPECT_EQ(table.RecNo(), 7) << "the grid's row stays where it was";

    // Every row selected copies every row of the table, also those the grid never showed.
    click(0, Qt::NoModifier);
    click(9999, Qt::ShiftModifier);
    ASSERT_EQ(grid.GetSelectedRows().size(), 10000);
    vm.acCopyRecordsExecute(nullptr);
    const QStringList lines = clipboard->text.split(s("\r\n"));
    ASSERT_EQ(lines.size(), 10002);
    EXPECT_EQ(lines[1], s("1\tname 1"));
    EXPECT_EQ(lines[10000], s("10000\tname 10000"));
    QByteArray json;
    EXPECT_TRUE(clipboard->GetMimeData(vmx::JSONDatasetClipboardFormat, json));
    EXPECT_TRUE(json.endsWith("{\"id\":10000,\"name\":\"name 10000\"}]}"));

    // Cells picked in two columns, the later column first: columns come in their grid order.
    grid.SetCellSelect(true);
    processPendingEvents();
    grid.RowScrollBar()->setValue(0);
    processPendingEvents();
    grid.ClearSelection();
    grid.View()->selectionModel()->select(QItemSelection(grid.IndexOfDataRow(1, 1), grid.IndexOfDataRow(1, 1)),
                                          QItemSelectionModel::Select);
    grid.View()->selectionModel()->select(QItemSelection(grid.IndexOfDataRow(0, 0), grid.IndexOfDataRow(0, 0)),
                                          QItemSelectionModel::Select);
    vm.acCopyRecordsExecute(nullptr);
    const QString idColumn = grid.ColumnField(0)->FieldName(), nameColumn = grid.ColumnField(1)->FieldName();
    EXPECT_EQ(clipboard->text.section(s("\r\n"), 0, 0), idColumn + u'\t' + nameColumn);
    EXPECT_EQ(clipboard->text.count(s("\r\n")), 3);
}

TEST_F(GridCopy, DeleteAsksAndOnlyYesDeletes)
{
    auto messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> scoped(messages);
    open(tenThousandRows(), s("t"));
    grid.ClearSelection();
    select(0);
    select(4000);
    select(9999);

    messages->answers = {vmx::mrNo};
    vm.acDeleteSelectedRowsExecute(nullptr);
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->last(), s("Delete the 3 selected records?"));
    EXPECT_EQ(count(), s("10000")) << "No deletes nothing";

    messages->answers = {vmx::mrYes};
    vm.acDeleteSelectedRowsExecute(nullptr);
    EXPECT_EQ(count(), s("9997"));
    EXPECT_EQ(db->GetStringValue(s("select count(*) from t where id in (1, 4001, 10000)")), s("0"));

    grid.ClearSelection();
    select(10);
    messages->answers = {vmx::mrNo};
    vm.acDeleteSelectedRowsExecute(nullptr);
    EXPECT_EQ(messages->last(), s("Delete record?"));
    EXPECT_EQ(count(), s("9997"));
}

TEST_F(GridCopy, SelectAllTakesEveryRowOfTheTableNotOnlyTheWindow)
{
    auto clipboard = std::make_shared<MemoryClipboard>();
    ScopedService<vmx::IClipboard> scopedClipboard(clipboard);
    auto messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> scopedMessages(messages);
    open(tenThousandRows(), s("t"));
    QTableView *view = grid.View();
    view->setFocus();
    const auto selectAll = [&] {
        QKeyEvent ctrlA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
        QApplication::sendEvent(view, &ctrlA);
    };
    selectAll();
    ASSERT_TRUE(grid.AllSelected());
    EXPECT_EQ(grid.GetSelectedCount(), 10000);
    EXPECT_EQ(grid.GetSelectedRows().size(), 10000);
    vm.acCopyRecordsExecute(nullptr);
    const QStringList lines = clipboard->text.split(s("\r\n"));
    ASSERT_EQ(lines.size(), 10002);
    EXPECT_EQ(lines[10000], s("10000\tname 10000"));
    // Rows the grid had not shown show selected when it gets there.
    grid.RowScrollBar()->setValue(9990);
    waitUntil([&] { return grid.IndexOfDataRow(9995, 1).isValid(); }, std::chrono::milliseconds(3000));
    const QModelIndex far = grid.IndexOfDataRow(9995, 1);
    ASSERT_TRUE(far.isValid());
    EXPECT_TRUE(view->selectionModel()->isSelected(far));

    messages->answers = {vmx::mrNo};
    vm.acDeleteSelectedRowsExecute(nullptr);
    EXPECT_EQ(messages->last(), s("Delete the 10000 selected records?"));
    EXPECT_EQ(count(), s("10000"));

    // A click starts a new selection; a Ctrl+click takes one row out of all of them.
    click(3, Qt::NoModifier);
    EXPECT_FALSE(grid.AllSelected());
    EXPECT_EQ(grid.GetSelectedRows(), QList<int>{3});
    selectAll();
    click(5, Qt::ControlModifier);
    EXPECT_FALSE(grid.AllSelected());
    const QList<int> rest = grid.GetSelectedRows();
    EXPECT_EQ(rest.size(), 9999);
    EXPECT_FALSE(rest.contains(5));

    selectAll();
    messages->answers = {vmx::mrYes};
    vm.acDeleteSelectedRowsExecute(nullptr);
    EXPECT_EQ(count(), s("0"));
    EXPECT_FALSE(grid.AllSelected());
}

// Twenty rows, ten for each of two masters.
QStringList masterAndDetailRows()
{
    return {s("create table mt(id integer primary key)"), s("insert into mt values (1), (2)"),
            s("create table t(id integer primary key, m integer)"),
            s("with recursive c(x) as (select 1 union all select x + 1 from c where x < 20) "
              "insert into t select x, 1 + (x > 10) from c")};
}

// Select All and Delete take exactly the rows the grid shows, never the rest of the table.
TEST(GridDelete, EverySelectedRowTakesOnlyTheRowsShown)
{
    struct Case
    {
        const char *name;
        std::function<void(GridOnTable &)> setUp;
        int shown;
        const char *left; // the ids left in the file
    };
    const Case cases[] = {
        {"detail of the first master",
         [](GridOnTable &f) {
             f.master.SetDatabase(f.db);
             f.master.SetTableName(s("mt"));
             f.master.Open();
             f.masterSource.SetDataSet(&f.master);
             f.table.SetIndexFieldNames(s("m"));
             f.table.SetMasterSource(&f.masterSource);
             f.table.SetMasterFields(s("id"));
         },
         10, "11,12,13,14,15,16,17,18,19,20"},
        {"limit of five", [](GridOnTable &f) { f.table.SetLimit(5); }, 5, "6,7,8,9,10,11,12,13,14,15,16,17,18,19,20"},
        {"filtered", [](GridOnTable &f) {
             f.table.SetFilterText(s("id % 4 = 0"));
             f.table.SetFiltered(true);
         },
         5, "1,2,3,5,6,7,9,10,11,13,14,15,17,18,19"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GridOnTable f;
        auto messages = std::make_shared<RecordedMessages>();
        ScopedService<vmx::IMessageDialog> scoped(messages);
        f.open(masterAndDetailRows(), s("t"), [&] { c.setUp(f); });
        f.selectAllByKey();
        ASSERT_TRUE(f.grid.AllSelected());
        messages->answers = {vmx::mrYes};
        f.vm.acDeleteSelectedRowsExecute(nullptr);
        EXPECT_EQ(messages->last(), s("Delete the %1 selected records?").arg(c.shown));
        EXPECT_EQ(f.db->GetStringValue(s("select group_concat(id, ',') from (select id from t order by id)")),
                  s(c.left));
        EXPECT_TRUE(f.table.Active());
        f.table.Close();
        f.master.Close();
    }
}

// A delete the file refuses part-way (a trigger's RAISE, a referenced row) leaves every row in
// the file and the grid open on them, whether it was one statement or one per row.
TEST(GridDelete, RefusedDeleteKeepsEveryRowAndTheGridOnThem)
{
    struct Case
    {
        const char *name;
        QStringList schema;
        std::function<void(GridOnTable &)> setUp;
        std::function<void(GridOnTable &)> select;
        int shown;
    };
    const QStringList rows = {s("create table t(id integer primary key, m integer)"),
                              s("with recursive c(x) as (select 1 union all select x + 1 from c where x < 20) "
                                "insert into t select x, x % 3 from c")};
    const auto selectAll = [](GridOnTable &f) { f.selectAllByKey(); };
    const Case cases[] = {
        {"whole table, refused by a trigger",
         rows + QStringList{s("create trigger keep before delete on t begin select raise(abort, 'kept'); end")},
         [](GridOnTable &) {}, selectAll, 20},
        {"filtered table, a row in the middle refused",
         rows + QStringList{s("create trigger keep before delete on t when old.id = 15 "
                              "begin select raise(abort, 'kept'); end")},
         [](GridOnTable &f) {
             f.table.SetFilterText(s("id > 10"));
             f.table.SetFiltered(true);
         },
         selectAll, 10},
        {"a range with a referenced row",
         rows + QStringList{s("create table c(p integer references t(id))"), s("insert into c values (2)")},
         [](GridOnTable &f) { f.db->Execute(s("pragma foreign_keys = on")); },
         [](GridOnTable &f) {
             f.click(0, Qt::NoModifier);
             f.click(3, Qt::ShiftModifier);
         },
         20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GridOnTable f;
        auto messages = std::make_shared<RecordedMessages>();
        ScopedService<vmx::IMessageDialog> scoped(messages);
        f.open(c.schema, s("t"), [&] { c.setUp(f); });
        const QString before = f.rowsOfT();
        c.select(f);
        messages->answers = {vmx::mrYes};
        EXPECT_ANY_THROW(f.vm.acDeleteSelectedRowsExecute(nullptr));
        EXPECT_EQ(f.rowsOfT(), before);
        EXPECT_TRUE(f.table.Active());
        if (!f.table.Active())
            continue;
        EXPECT_EQ(f.table.RecordCount(), c.shown);
        processPendingEvents();
        EXPECT_TRUE(f.grid.IndexOfDataRow(0, 0).isValid()) << "the grid shows the rows";
        EXPECT_FALSE(f.db->InTransaction());
    }
}

// Select All and Delete on a table shown whole empty it by one statement as the grid's own work:
// the window keeps answering and a Stop is offered. Stopped, the file is as it was, byte for
// byte, whether SQLite clears the table in one step or deletes row by row for a trigger, a
// cascade to children or a view's INSTEAD OF trigger; a transaction the user began is still
// open, and the menu's Rollback and Commit end it. Left to run, every row goes with what its
// triggers and cascades take along. SQLite judges the file and the transaction.
TEST(GridDelete, EveryRowOfATableShownWholeGoesServedAndStopLeavesTheFileAsItWas)
{
    // Enough rows that the delete lasts past the first offer of Stop: many more for the one
    // step that clears a table than for a delete row by row.
    const auto base = [](int rows) {
        return QStringList{s("create table t(id integer primary key, m integer)"), s("create index t_m on t(m)"),
                           s("create table child(p integer references t(id) on delete cascade)"),
                           s("create table log(n)"),
                           QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c where x < %1) "
                                          "insert into t select x, x % 7 from c")
                               .arg(rows)};
    };
    const int many = 400000, some = 40000;
    const struct
    {
        const char *name;
        int rows;
        QStringList schema;
        const char *shown;
        bool foreignKeys;
        QString emptied;
    } cases[] = {
        {"a table SQLite clears in one step", many, base(many), "t", false, s("0|0|0|0|0.0")},
        {"a table whose BEFORE DELETE trigger logs each row", some,
         base(some) + QStringList{s("create trigger logged before delete on t begin insert into log values (old.id); end")},
         "t", false, QStringLiteral("0|0|0|%1|%2.0").arg(some).arg(qint64(some) * (some + 1) / 2)},
        {"a parent of ON DELETE CASCADE children", some,
         // The children's key is indexed, as a schema with cascades has it: without the index
         // each parent row scans every child, and SQLite alone needs a minute for the delete
         // on a loaded machine in this build.
         base(some) + QStringList{s("create index child_p on child(p)"), s("insert into child select id from t where id % 3 = 0")},
         "t", true,
         s("0|0|0|0|0.0")},
        {"a view whose INSTEAD OF DELETE trigger deletes from the table", some,
         base(some) + QStringList{s("create view v as select id, m from t"),
                                  s("create trigger vdel instead of delete on v begin delete from t where id = old.id; end")},
         "v", false, s("0|0|0|0|0.0")},
    };
    const QString state = s("select (select count(*) from t), (select count(*) from t indexed by t_m), "
                            "(select count(*) from child), (select count(*) from log), (select total(n) from log)");
    QStringList errors;
    const vmx::ExceptionHandler previous =
        vmx::SetExceptionHandler([&](const vmx::ExceptionReport &report) { errors << report.message; });
    const auto restoreHandler = qScopeGuard([&] { vmx::SetExceptionHandler(previous); });
    for (const auto &c : cases)
        for (const bool inTransaction : {false, true})
            for (const bool stop : {true, false}) {
                SCOPED_TRACE(QStringLiteral("%1, %2, %3")
                                 .arg(s(c.name), s(inTransaction ? "in the user's transaction" : "in autocommit"),
                                      s(stop ? "stopped" : "left to run"))
                                 .toStdString());
                GridOnTable f;
                auto messages = std::make_shared<RecordedMessages>();
                ScopedService<vmx::IMessageDialog> scoped(messages);
                f.open(c.schema, s(c.shown), [&] {
                    if (c.foreignKeys)
                        f.db->Execute(s("pragma foreign_keys = on"));
                });
                vmx::TSQLite3Driver &driver = *f.db->SQLite3Driver();
                sqlite3 *handle = f.db->Handle();
                const QString file = f.dir.file(s("grid.db"));
                const QStringList before = testsupport::SQLiteRows(driver, handle, state);
                ASSERT_EQ(before.value(0).section(u'|', 0, 1), QStringLiteral("%1|%1").arg(c.rows));
                const QByteArray md5 = fileMd5(file);
                if (inTransaction) {
                    f.vm.acBeginTransactionExecute(nullptr);
                    ASSERT_EQ(driver.sqlite3_get_autocommit(handle), 0);
                }
                f.selectAllByKey();
                processPendingEvents();
                ASSERT_TRUE(f.grid.AllSelected());
                messages->answers = {vmx::mrYes};
                errors.clear();
                f.grid.StopDelayMs = 0;
                testsupport::TPingingUser user(f.grid);
                user.pressStop = stop;
                const bool cutShort = user.duringCutShort(driver, handle, [&] { f.vm.acDeleteSelectedRowsExecute(nullptr); },
                                                          std::chrono::seconds(60));
                processPendingEvents();
                ASSERT_FALSE(cutShort) << user.actionMs << " ms";
                EXPECT_EQ(user.stopPressed, stop) << user.actionMs << " ms";
                EXPECT_LT(user.worstMs, 1000.0) << user.actionMs << " ms";
                EXPECT_EQ(errors, QStringList());
                EXPECT_EQ(messages->shown.size(), 1u) << messages->last().toStdString();
                EXPECT_FALSE(f.grid.Busy());
                // The user's transaction goes on, with what the delete did or nothing of it.
                EXPECT_EQ(driver.sqlite3_get_autocommit(handle) == 0, inTransaction);
                EXPECT_EQ(testsupport::SQLiteRows(driver, handle, state), stop ? before : QStringList{c.emptied});
                EXPECT_EQ(testsupport::SQLiteRows(driver, handle, s("pragma integrity_check")), QStringList{s("ok")});
                ASSERT_TRUE(f.table.Active());
                if (stop) {
                    EXPECT_EQ(f.table.RecordCount(), c.rows);
                    EXPECT_TRUE(f.grid.IndexOfDataRow(0, 0).isValid()) << "the grid shows the rows";
                } else {
                    EXPECT_TRUE(f.table.IsEmpty());
                }
                if (inTransaction) {
                    // Rolled back after a Stop, committed after a whole delete, from the menu.
                    if (stop)
                        f.vm.acRollbackExecute(nullptr);
                    else
                        f.vm.acCommitExecute(nullptr);
                    EXPECT_NE(driver.sqlite3_get_autocommit(handle), 0);
                    EXPECT_EQ(errors, QStringList());
                }
                if (stop)
                    EXPECT_EQ(fileMd5(file), md5);
                // What another connection reads from the file.
                sqlite3 *reader = nullptr;
                driver.sqlite3_open_v2(file.toUtf8().constData(), &reader, SQLITE_OPEN_READONLY, nullptr);
                EXPECT_EQ(testsupport::SQLiteRows(driver, reader, state), stop ? before : QStringList{c.emptied});
                driver.sqlite3_close(reader);
            }
}

// Every row of a large table deleted in the grid inside a transaction the user began, then the
// transaction ended by the menu's Rollback or Commit: SQLite undoes or writes the delete in one
// long step, and the window answers all through it, without a Stop, since SQLite runs these to
// their end. Rolled back, the file is as it was byte for byte; committed, another connection
// reads the table empty. SQLite judges the file and the transaction.
TEST(GridDelete, TheMenusEndOfTheTransactionAfterTheGridEmptiedATableKeepsTheWindowAnswering)
{
    const QString state = s("select (select count(*) from t), (select count(*) from t indexed by t_v)");
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "Commit" : "Rollback");
        GridOnTable f;
        auto messages = std::make_shared<RecordedMessages>();
        ScopedService<vmx::IMessageDialog> scoped(messages);
        // Rows in random order of an index, so that undoing or writing their delete touches every
        // page of it.
        f.open({s("create table t(id integer primary key, v text)"), s("create index t_v on t(v)"),
                s("with recursive c(x) as (select 1 union all select x + 1 from c limit 400000) "
                  "insert into t(v) select hex(randomblob(16)) || x from c")},
               s("t"));
        vmx::TSQLite3Driver &driver = *f.db->SQLite3Driver();
        sqlite3 *handle = f.db->Handle();
        const QString file = f.dir.file(s("grid.db"));
        const auto fromAnotherConnection = [&](const QString &sql) {
            sqlite3 *reader = nullptr;
            driver.sqlite3_open_v2(file.toUtf8().constData(), &reader, SQLITE_OPEN_READONLY, nullptr);
            const QStringList rows = testsupport::SQLiteRows(driver, reader, sql);
            driver.sqlite3_close(reader);
            return rows;
        };
        const QStringList before = fromAnotherConnection(state);
        ASSERT_EQ(before, QStringList{s("400000|400000")});
        const QByteArray md5 = fileMd5(file);
        f.vm.acBeginTransactionExecute(nullptr);
        f.selectAllByKey();
        processPendingEvents();
        ASSERT_TRUE(f.grid.AllSelected());
        messages->answers = {vmx::mrYes};
        f.vm.acDeleteSelectedRowsExecute(nullptr);
        processPendingEvents();
        ASSERT_EQ(testsupport::SQLiteRows(driver, handle, state), QStringList{s("0|0")});
        ASSERT_EQ(driver.sqlite3_get_autocommit(handle), 0);
        messages->shown.clear();
        testsupport::TPingingUser user(&testsupport::TPingingUser::servedWorkStop);
        const bool cutShort = user.duringCutShort(driver, handle, [&] {
            if (commit)
                f.vm.acCommitExecute(nullptr);
            else
                f.vm.acRollbackExecute(nullptr);
        }, std::chrono::seconds(60));
        processPendingEvents();
        ASSERT_FALSE(cutShort) << user.actionMs << " ms";
        EXPECT_FALSE(user.stopPressed) << "no Stop is offered";
        EXPECT_TRUE(user.answeredThroughout()) << user.servedDuring << " answers in " << user.actionMs << " ms";
        EXPECT_LT(user.worstMs, 1000.0) << user.actionMs << " ms";
        EXPECT_EQ(messages->shown.size(), 0u) << messages->last().toStdString();
        EXPECT_NE(driver.sqlite3_get_autocommit(handle), 0);
        EXPECT_EQ(fromAnotherConnection(state), commit ? QStringList{s("0|0")} : before);
        EXPECT_EQ(fromAnotherConnection(s("pragma integrity_check")), QStringList{s("ok")});
        if (!commit)
            EXPECT_EQ(fileMd5(file), md5);
    }
}

// The program's copy as another program on the same display receives it, byte for byte.
TEST_F(GridCopy, X11ClipboardIsReadBackByAnotherProgram)
{
    if (qgetenv("TAVIRO_X11_CLIPBOARD") != "1")
        GTEST_SKIP() << "runs under xvfb-run through its own CTest entry";
    ASSERT_EQ(QGuiApplication::platformName(), s("xcb"));
    open({s("create table t(id INTEGER, name TEXT, data BLOB)"),
          s("insert into t values (1, 'a,b', x'0A1B'), (2, NULL, NULL), (3, 'caf\xC3\xA9', x'')")},
         s("t"));
    click(0, Qt::NoModifier);
    click(2, Qt::ShiftModifier);
    vm.acCopyRecordsExecute(nullptr);

    const auto readBack = [](const QString &type) {
        QProcess xclip;
        xclip.start(s("xclip"), {s("-o"), s("-selection"), s("clipboard"), s("-t"), type});
        // The clipboard's owner answers from this event loop while the other program waits.
        EXPECT_TRUE(waitUntil([&] { return xclip.state() == QProcess::NotRunning; }));
        EXPECT_EQ(xclip.exitCode(), 0) << xclip.readAllStandardError().toStdString();
        return xclip.readAllStandardOutput();
    };
    const QByteArray bom("\xFF\xFE", 2);
    const auto utf16 = [](const QString &text) {
        return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    };
    EXPECT_EQ(readBack(vmx::TextClipboardFormat), "id\tname\tdata\r\n1\ta,b\t[BLOB_DATA]\r\n2\t\t\r\n3\tcaf\xC3\xA9\t[BLOB_DATA]\r\n");
    EXPECT_EQ(readBack(vmx::CSVClipboardFormat),
              bom + utf16(s("id,name,data\r\n1,\"a,b\",(BLOB)\r\n2,,\r\n3,caf\xC3\xA9,(BLOB)\r\n")));
    EXPECT_EQ(readBack(vmx::CSVBinaryClipboardFormat),
              bom + utf16(s("id,name,data\r\n1,\"a,b\",x'0A1B'\r\n2,,\r\n3,caf\xC3\xA9,x''\r\n")));
    EXPECT_EQ(readBack(vmx::CSVBinaryQuotedClipboardFormat),
              bom + utf16(s("\"id\",\"name\",\"data\"\r\n1,\"a,b\",x'0A1B'\r\n2,,\r\n3,\"caf\xC3\xA9\",x''\r\n")));
    const QByteArray json = readBack(vmx::JSONDatasetClipboardFormat);
    EXPECT_TRUE(json.endsWith("\"rows\":[{\"id\":1,\"name\":\"a,b\",\"data\":\"Chs=\"},{\"id\":2},"
                              "{\"id\":3,\"name\":\"caf\\u00E9\",\"data\":\"\"}]}"))
        << json.constData();
    // The other program's plain text request gets the same UTF-8 rows.
    EXPECT_EQ(readBack(s("UTF8_STRING")), readBack(vmx::TextClipboardFormat));
}
