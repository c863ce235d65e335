// Paste of the main menu on the program's own grid over a table of an open database: rows
// copied from a table of another file keep every value's storage class, the field-mapping
// dialog is asked and answered, and one test pastes what another program put on the real X11
// clipboard (its own CTest entry runs it under xvfb-run).
#include "CoreTestSupport.h"
#include "GridClick.h"
#include "FakeClipboard.h"
#include "PingingUser.h"
#include "ScopedService.h"
#include "Taviro.DBGrid.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "TestSupport.h"

#include "Vmx.Button.h"
#include "Vmx.ClipTools.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.Table.h"
#include "Vmx.UI.MapFields.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QScrollBar>
#include <QTableWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <cstdio>

using testing_support::processPendingEvents;
using testing_support::waitUntil;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

struct GridPaste : testing::Test
{
    // Opens the file (made by the statements) in the open-database list and shows its table
    // in the grid, as the data tab does.
    vmx::TDLSQLiteDatabaseExt *open(const QString &name, const QStringList &statements, vmx::TDLTable &table)
    {
        LoadProcessLibrary();
        const QString file = dir.file(name + s(".db"));
        MakeDatabase(file, statements);
        vm.MetadataList()->OpenDatabase(file, name, false, QByteArray());
        vmx::TDLSQLiteMetadata *meta = vm.MetadataList()->CurrentMetadata();
        vm.SetCurrentMetadata(meta);
        table.SetDatabase(meta->Database());
        table.SetTableName(s("t"));
        table.Open();
        show(table);
        return meta->Database();
    }

    void show(vmx::TDLTable &table)
    {
        source.SetDataSet(&table);
        grid.resize(800, 400);
        grid.SetDataSource(&source);
        grid.show();
        processPendingEvents();
        vm.SetCurrentDataSet(&table);
        vm.SetCurrentGrid(&grid);
    }

    void click(int row, Qt::KeyboardModifiers modifiers) { clickGridRow(grid, row, modifiers); }

    // Acts on the field-mapping dialog once the paste shows it; counts the dialogs shown. A
    // paste refused before it asks leaves the timer to the grid.
    void answerMapping(std::function<void(vmx::TfrmFieldMapping *)> action)
    {
        auto *timer = new QTimer(&grid);
        QObject::connect(timer, &QTimer::timeout, [this, timer, action] {
            auto *form = qobject_cast<vmx::TfrmFieldMapping *>(QApplication::activeModalWidget());
            if (!form || !form->isVisible())
                return;
            timer->stop();
            timer->deleteLater();
            ++dialogs;
            action(form);
        });
        timer->start(10);
    }

    static QStringList rows(vmx::TDLSQLiteDatabase *db, const QString &sql)
    {
        QStringList out;
        const int count = db->GetStringValue(s("select count(*) from (") + sql + u')').toInt();
        for (int i = 0; i < count; ++i)
            out << db->GetStringValue(sql + s(" limit 1 offset ") + QString::number(i));
        return out;
    }

    testing_support::TempDir dir;
    taviro::TTaviroMainViewModel vm;
    vmx::TDataSource source;
    taviro::TSQLiteDBGrid grid;
    int dialogs = 0;
};

} // namespace

TEST_F(GridPaste, CopiedRowsKeepEveryStorageClassInAnotherFile)
{
    auto clipboard = std::make_shared<MemoryClipboard>();
    ScopedService<vmx::IClipboard> scoped(clipboard);
    // Each value in a column of every affinity and of the types that suggest dates and truth.
    const QStringList names = {s("n"), s("i"), s("r"), s("num"), s("x"), s("b"), s("d"), s("dt"), s("bo")};
    const QString columns =
        s("create table t(n, i INTEGER, r REAL, num NUMERIC, x TEXT, b BLOB, d DATE, dt DATETIME, bo BOOLEAN)");
    const char *const values[] = {"9223372036854775807", "-9223372036854775808", "0.30000000000000004", "9e999",
                                  "x''", "x'00FF'", "zeroblob(65536)", "'hello'", "'line 1' || char(13, 10) || 'line 2'",
                                  "'nul:' || char(0) || ':end'", "'2024-01-02 03:04:05'", "'12:30'", "NULL",
                                  // Text whose bytes are no valid UTF-8.
                                  "cast(x'C328' as text)", "cast(x'FF' as text)", "cast(x'EDA080' as text)",
                                  "cast(x'6F6BFF6F6B' as text)"};
    QStringList statements = {columns};
    for (const char *value : values) {
        QStringList literals;
        for (qsizetype i = 0; i < names.size(); ++i)
            literals << s(value);
        statements << s("insert into t values (%1)").arg(literals.join(s(", ")));
    }
    vmx::TDLTable from;
    vmx::TDLSQLiteDatabase *src = open(s("source"), statements, from);
    grid.resize(800, 800);
    processPendingEvents();
    click(0, Qt::NoModifier);
    click(int(std::size(values)) - 1, Qt::ShiftModifier);
    vm.acCopyRecordsExecute(nullptr);

    vmx::TDLTable to;
    vmx::TDLSQLiteDatabase *dst = open(s("destination"), {columns}, to);
    answerMapping([](vmx::TfrmFieldMapping *form) { form->FOKButton->click(); });
    vm.acPasteRecordsExecute(nullptr);
    EXPECT_EQ(dialogs, 1);
    for (const QString &column : names) {
        const QString sql = s("select quote(%1) || ' ' || typeof(%1) || ' ' || length(%1) || ' ' "
                              "|| iif(typeof(%1) = 'text', hex(%1), '') from t order by rowid").arg(column);
        const QStringList expected = rows(src, sql);
        ASSERT_EQ(expected.size(), qsizetype(std::size(values)));
        EXPECT_EQ(rows(dst, sql), expected) << column.toStdString();
    }
    EXPECT_FALSE(dst->InTransaction());
    EXPECT_EQ(to.RecordCount(), int(std::size(values))) << "the grid shows the pasted rows";
}

// A GUID column holds what it was given, as any other: 16 bytes, GUID texts, other texts,
// numbers, other bytes. The grid shows a value that is no GUID as it is stored, and a copy
// pasted into another file keeps every one of them.
TEST_F(GridPaste, GuidColumnsCarryTheirStoredValues)
{
    auto clipboard = std::make_shared<MemoryClipboard>();
    ScopedService<vmx::IClipboard> scoped(clipboard);
    const QString columns = s("create table t(id INTEGER PRIMARY KEY, u UNIQUEIDENTIFIER, g GUID)");
    struct Value
    {
        const char *literal;
        const char *shown;
    };
    // 16 bytes show as the GUID they hold, its first three groups stored least significant
    // byte first.
    const Value values[] = {{"x'A0EEBC999C0B4EF8BB6D6BB9BD380A11'", "{99BCEEA0-0B9C-F84E-BB6D-6BB9BD380A11}"},
                            {"'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"},
                            {"'{A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11}'", "{A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11}"},
                            {"42", "42"},
                            {"1.5", "1.5"},
                            {"'not a guid'", "not a guid"},
                            {"'a,b'", "a,b"},
                            {"'say \"hi\"'", "say \"hi\""},
                            {"'x''00'''", "x'00'"},
                            {"''", ""},
                            {"x'00FF'", "X'00FF'"},
                            {"'line' || char(10) || 'break'", "line\nbreak"}};
    QStringList statements = {columns};
    for (const Value &value : values)
        statements << s("insert into t(u, g) values (%1, %1)").arg(s(value.literal));
    vmx::TDLTable from;
    vmx::TDLSQLiteDatabase *src = open(s("source"), statements, from);
    grid.resize(800, 800);
    processPendingEvents();
    for (size_t row = 0; row < std::size(values); ++row)
        for (const char *column : {"u", "g"})
            EXPECT_EQ(grid.View()->model()->index(int(row), grid.ColumnOfField(from.FieldByName(s(column)))).data().toString(),
                      s(values[row].shown))
                << column << " " << values[row].literal;
    click(0, Qt::NoModifier);
    click(int(std::size(values)) - 1, Qt::ShiftModifier);
    vm.acCopyRecordsExecute(nullptr);

    vmx::TDLTable to;
    vmx::TDLSQLiteDatabase *dst = open(s("destination"), {columns}, to);
    answerMapping([](vmx::TfrmFieldMapping *form) { form->FOKButton->click(); });
    vm.acPasteRecordsExecute(nullptr);
    EXPECT_EQ(dialogs, 1);
    const QString sql = s("select typeof(u) || ' ' || hex(u) || ' ' || typeof(g) || ' ' || hex(g) from t order by id");
    const QStringList expected = rows(src, sql);
    ASSERT_EQ(expected.size(), qsizetype(std::size(values)));
    EXPECT_EQ(rows(dst, sql), expected);
}

TEST_F(GridPaste, MappingDialogCancelPastesNothing)
{
    auto clipboard = std::make_shared<MemoryClipboard>();
    ScopedService<vmx::IClipboard> scoped(clipboard);
    clipboard->SetMimeData({{vmx::TextClipboardFormat, "ID\tNAME\r\n1\tone\r\n"}});
    vmx::TDLTable table;
    vmx::TDLSQLiteDatabase *db = open(s("cancel"), {s("create table t(id INTEGER, name TEXT)")}, table);
    answerMapping([](vmx::TfrmFieldMapping *form) { form->FCancelButton->click(); });
    vm.acPasteRecordsExecute(nullptr);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(db->GetStringValue(s("select count(*) from t")), s("0"));

    answerMapping([](vmx::TfrmFieldMapping *form) { form->FOKButton->click(); });
    vm.acPasteRecordsExecute(nullptr);
    EXPECT_EQ(db->GetStringValue(s("select id || '|' || name from t")), s("1|one"));
}

// Rows another program put on the clipboard of the display, pasted through the main menu.
TEST_F(GridPaste, X11ClipboardOfAnotherProgramIsPasted)
{
    if (qgetenv("TAVIRO_X11_CLIPBOARD") != "1")
        GTEST_SKIP() << "runs under xvfb-run through its own CTest entry";
    ASSERT_EQ(QGuiApplication::platformName(), s("xcb"));
    vmx::TDLTable table;
    vmx::TDLSQLiteDatabase *db =
        open(s("x11"), {s("create table t(id INTEGER, name TEXT, price REAL, code TEXT)")}, table);

    QProcess xclip;
    xclip.start(s("xclip"), {s("-quiet"), s("-i"), s("-selection"), s("clipboard"), s("-t"), s("text/plain")});
    ASSERT_TRUE(xclip.waitForStarted());
    xclip.write("id;name;price;code\n1;caf\xC3\xA9;1,5;007\n2;\"x;y\";2;1.10\n");
    xclip.closeWriteChannel();
    // xclip stays in the foreground to serve the selection; the paste asks it through the display.
    ASSERT_TRUE(waitUntil([] {
        QByteArray bytes;
        return vmx::GetClipboardBytes(vmx::TextClipboardFormat, bytes) && bytes.startsWith("id;");
    }));
    answerMapping([](vmx::TfrmFieldMapping *form) { form->FOKButton->click(); });
    vm.acPasteRecordsExecute(nullptr);
    EXPECT_EQ(dialogs, 1);
    // Text stays the text it was in a text column; a number column takes the decimal comma.
    EXPECT_EQ(rows(db, s("select id || '|' || name || '|' || price || '|' || typeof(price) || '|' || quote(code) "
                         "from t order by id")),
              (QStringList{s("1|caf\xC3\xA9|1.5|real|'007'"), s("2|x;y|2.0|real|'1.10'")}));
    xclip.kill();
    xclip.waitForFinished();

    // Unquoted comma-separated text into columns without a type: each value stays the text it
    // was, as SQLite keeps text in such a column.
    vmx::TDLTable untyped;
    vmx::TDLSQLiteDatabase *other = open(s("untyped"), {s("create table t(a, b, c)")}, untyped);
    QProcess csv;
    csv.start(s("xclip"), {s("-quiet"), s("-i"), s("-selection"), s("clipboard"), s("-t"), s("text/plain")});
    ASSERT_TRUE(csv.waitForStarted());
    csv.write("a,b,c\n1.10,007,1e3\n");
    csv.closeWriteChannel();
    ASSERT_TRUE(waitUntil([] {
        QByteArray bytes;
        return vmx::GetClipboardBytes(vmx::TextClipboardFormat, bytes) && bytes.startsWith("a,b,c");
    }));
    answerMapping([](vmx::TfrmFieldMapping *form) { form->FOKButton->click(); });
    vm.acPasteRecordsExecute(nullptr);
    EXPECT_EQ(rows(other, s("select quote(a) || typeof(a) || quote(b) || typeof(b) || quote(c) || typeof(c) from t")),
              QStringList{s("'1.10'text'007'text'1e3'text")});
    csv.kill();
    csv.waitForFinished();
}

// The same text through the clipboard's stand-in, as the offscreen run has no display.
TEST_F(GridPaste, UnquotedCommaSeparatedTextStaysText)
{
    auto clipboard = std::make_shared<MemoryClipboard>();
    ScopedService<vmx::IClipboard> scoped(clipboard);
    clipboard->SetMimeData({{vmx::TextClipboardFormat, "a,b,c\r\n1.10,007,1e3\r\n"}});
    vmx::TDLTable table;
    vmx::TDLSQLiteDatabase *db = open(s("untyped"), {s("create table t(a, b, c)")}, table);
    // The dialog shows the rows it will write, under the fields they go to.
    QStringList shown;
    answerMapping([&](vmx::TfrmFieldMapping *form) {
        QTableWidget *preview = form->FPreview;
        for (int column = 0; column < preview->columnCount(); ++column)
            shown << preview->horizontalHeaderItem(column)->text();
        for (int row = 0; row < preview->rowCount(); ++row)
            for (int column = 0; column < preview->columnCount(); ++column)
                shown << preview->item(row, column)->text();
        form->FOKButton->click();
    });
    vm.acPasteRecordsExecute(nullptr);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(rows(db, s("select quote(a) || typeof(a) || quote(b) || typeof(b) || quote(c) || typeof(c) from t")),
              QStringList{s("'1.10'text'007'text'1e3'text")});
    EXPECT_EQ(shown, (QStringList{s("a"), s("b"), s("c"), s("1.10"), s("007"), s("1e3")}));
}

// A UTF-16 file holds text as UTF-16 code units, also a surrogate without its other half. Rows
// copied in the grid and pasted into a table of the same file through each of the program's
// forms alone keep those units exactly; the plain text, UTF-8 for other programs, has no form
// for them, and its paste refuses the row instead of storing something else, as a UTF-8 file
// refuses the rows.
TEST_F(GridPaste, UnpairedSurrogatesOfAUtf16FileSurviveEveryForm)
{
    auto clipboard = std::make_shared<MemoryClipboard>();
    ScopedService<vmx::IClipboard> scoped(clipboard);
    // Units little-endian: a high half alone, inside text, a low half alone, the halves in the
    // wrong order, and a pair.
    const char *const values[] = {"cast(x'00D8' as text)", "cast(x'610000D86200' as text)", "cast(x'00DC' as text)",
                                  "cast(x'00DC00D8' as text)", "cast(x'3DD800DE' as text)", "'plain'"};
    const QString columns = s("(id INTEGER PRIMARY KEY, x TEXT, n, v VARCHAR(10))");
    QStringList statements = {s("pragma encoding = 'UTF-16le'"), s("create table t") + columns,
                              s("create table u") + columns};
    for (const char *value : values)
        statements << s("insert into t(x, n, v) values (%1, %1, %1)").arg(s(value));
    vmx::TDLTable from;
    vmx::TDLSQLiteDatabase *db = open(s("utf16"), statements, from);
    ASSERT_EQ(db->GetStringValue(s("pragma encoding")), s("UTF-16le"));
    click(0, Qt::NoModifier);
    click(int(std::size(values)) - 1, Qt::ShiftModifier);
    vm.acCopyRecordsExecute(nullptr);
    const vmx::TClipboardFormats copied = clipboard->mime;

    const QString judge = s("select typeof(x) || ' ' || hex(x) || ' ' || typeof(n) || ' ' || hex(n) || ' ' || "
                            "typeof(v) || ' ' || hex(v) from %1 order by id");
    const QStringList expected = rows(db, judge.arg(s("t")));
    ASSERT_EQ(expected.size(), qsizetype(std::size(values)));
    ASSERT_TRUE(expected.front().startsWith(s("text 00D8 ")));
    vmx::TDLTable to;
    to.SetDatabase(db);
    to.SetTableName(s("u"));
    to.Open();
    show(to);
    for (const QString *format : {&vmx::JSONDatasetClipboardFormat, &vmx::CSVBinaryQuotedClipboardFormat,
                                  &vmx::CSVBinaryClipboardFormat, &vmx::CSVClipboardFormat, &vmx::TextClipboardFormat}) {
        SCOPED_TRACE(format->toStdString());
        db->Execute(s("delete from u"));
        QByteArray bytes;
        for (const auto &[type, data] : copied)
            if (type == *format)
                bytes = data;
        ASSERT_FALSE(bytes.isEmpty());
        clipboard->SetMimeData({{*format, bytes}});
        answerMapping([](vmx::TfrmFieldMapping *form) { form->FOKButton->click(); });
        const QString message = testing_support::exceptionMessage([&] { vm.acPasteRecordsExecute(nullptr); });
        if (*format == vmx::TextClipboardFormat) {
            // The header is line 1: the first row's values have no UTF-8 form.
            EXPECT_EQ(message, s("Line 2: column x holds a text with a tab, a line break or a character that the "
                                 "copied text does not carry"));
            EXPECT_EQ(rows(db, s("select count(*) from u")), QStringList{s("0")});
        } else {
            EXPECT_EQ(message, s("<no exception>"));
            EXPECT_EQ(rows(db, judge.arg(s("u"))), expected);
        }
        EXPECT_FALSE(db->InTransaction());
    }

    // UTF-8 has no form for the halves: a UTF-8 file refuses their rows and stores nothing.
    vmx::TDLTable other;
    vmx::TDLSQLiteDatabase *utf8 = open(s("utf8"), {s("create table t") + columns}, other);
    for (const QString *format : {&vmx::JSONDatasetClipboardFormat, &vmx::CSVBinaryClipboardFormat}) {
        SCOPED_TRACE(format->toStdString());
        for (const auto &[type, data] : copied)
            if (type == *format)
                clipboard->SetMimeData({{type, data}});
        answerMapping([](vmx::TfrmFieldMapping *form) { form->FOKButton->click(); });
        EXPECT_EQ(testing_support::exceptionMessage([&] { vm.acPasteRecordsExecute(nullptr); }),
                  s("Text that is not valid UTF-16 cannot be stored in a UTF-8 database; not stored: row 1, row 2, "
                    "row 3, row 4"));
        EXPECT_EQ(rows(utf8, s("select count(*) from t")), QStringList{s("0")});
        EXPECT_FALSE(utf8->InTransaction());
    }
}

// A paste of many rows copied as the program's JSON: the window answers from the reading of the
// text to the end of the paste, and the rows land as SQLite holds them in the source table.
TEST_F(GridPaste, LargeJsonPasteKeepsTheWindowAnsweringToItsEnd)
{
    auto clipboard = std::make_shared<MemoryClipboard>();
    ScopedService<vmx::IClipboard> scoped(clipboard);
    // 200,000 values: 20,000 rows of ten, texts and numbers.
    QStringList names, values, members;
    for (int k = 0; k < 10; ++k) {
        names << s("c%1 %2").arg(k).arg(k % 2 ? s("REAL") : s("TEXT"));
        values << (k % 2 ? s("x * %1.5").arg(k) : s("'text %1 ' || x").arg(k));
        members << s("'c%1', c%1").arg(k);
    }
    const QString columns = u'(' + names.join(s(", ")) + u')';
    vmx::TDLTable from;
    vmx::TDLSQLiteDatabase *db =
        open(s("big"),
             {s("create table t") + columns, s("create table u") + columns,
              s("with recursive c(x) as (select 1 union all select x + 1 from c limit 20000) "
                "insert into t select %1 from c").arg(values.join(s(", ")))},
             from);
    // The grid copies one row, which gives the document its columns; SQLite writes every row
    // into it, which copying them all through the grid would take most of the test's time to.
    click(0, Qt::NoModifier);
    vm.acCopyRecordsExecute(nullptr);
    QByteArray json;
    for (const auto &[type, data] : clipboard->mime)
        if (type == vmx::JSONDatasetClipboardFormat)
            json = data;
    ASSERT_FALSE(json.isEmpty());
    json = db->GetStringValue(s("select json_set('%1', '$.rows', (select json_group_array(json_object(%2)) from t))")
                                  .arg(QString::fromUtf8(json).replace(u'\'', s("''")), members.join(s(", "))))
               .toUtf8();
    ASSERT_GT(json.size(), 1000000);
    clipboard->SetMimeData({{vmx::JSONDatasetClipboardFormat, json}});

    vmx::TDLTable to;
    to.SetDatabase(db);
    to.SetTableName(s("u"));
    to.Open();
    show(to);
    answerMapping([](vmx::TfrmFieldMapping *form) { form->FOKButton->click(); });
    testsupport::TPingingUser user(grid);
    user.pressStop = false;
    user.during([&] { vm.acPasteRecordsExecute(nullptr); });
    std::printf("  paste in %.0f ms, longest wait %.0f ms\n", user.actionMs, user.worstMs);
    EXPECT_EQ(dialogs, 1);
    EXPECT_LT(user.worstMs, 1000.0) << user.actionMs << " ms";
    const QString judge = s("select count(*) || ' ' || total(c9) || ' ' || (select count(*) from "
                            "(select * from t except select * from %1)) from %1");
    const QStringList pasted = rows(db, judge.arg(s("u")));
    EXPECT_TRUE(pasted.value(0).startsWith(s("20000 "))) << pasted.value(0).toStdString();
    EXPECT_EQ(pasted, rows(db, judge.arg(s("t"))));
}
