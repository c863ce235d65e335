// Paste of the main menu on the program's own grid over a table of an open database: rows
// copied from a table of another file keep every value's storage class, the field-mapping
// dialog is asked and answered, and one test pastes what another program put on the real X11
// clipboard (its own CTest entry runs it under xvfb-run).
#include "CoreTestSupport.h"
#include "GridClick.h"
#include "FakeClipboard.h"
#include "PingingUser.h"
#include "ProgramWindowFixture.h"
#include "ScopedService.h"
#include "Taviro.DBGrid.h"
#include "Taviro.DataView.h"
#include "Taviro.DataViewModel.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.SQLView.h"
#include "Taviro.SQLViewModel.h"
#include "TestSupport.h"

#include "Vmx.Button.h"
#include "Vmx.CheckBox.h"
#include "Vmx.ClipTools.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.Query.h"
#include "Vmx.SQLite3.Table.h"
#include "Vmx.UI.MapFields.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QScrollBar>
#include <QTableWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <random>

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

    void show(vmx::TDataSet &table)
    {
        source.SetDataSet(&table);
        grid.resize(800, 400);
        grid.SetDataSource(&source);
        grid.show();
        processPendingEvents();
        vm.SetCurrentDataSet(&table);
        vm.SetCurrentGrid(&grid);
    }

    // The rows of the table t shown through a query of them, as the SQL tab shows its result.
    void showQuery(vmx::TDLQuery &query, vmx::TDLSQLiteDatabase *db)
    {
        query.SetDatabase(db);
        query.SetSQL(s("select * from t"));
        query.Open();
        show(query);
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
    // The header first, struck through: it is not stored.
    EXPECT_EQ(shown, (QStringList{s("a"), s("b"), s("c"), s("a"), s("b"), s("c"), s("1.10"), s("007"), s("1e3")}));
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

namespace {

// Number texts as spreadsheets of English and German locales put them on the clipboard, by
// column: each kind says whether its texts settle how they read (a decimal, or a thousands
// separator beside a decimal) and by which, or leave it open (1,000 is a thousand or one).
struct TNumberKind
{
    const char *name;
    char reading; // '.' or ',' where the column's own texts settle it; 0 where they do not
};
const TNumberKind NumberKinds[] = {
    {"English whole thousands", 0},           {"German whole thousands", 0},
    {"English decimals", '.'},                {"German decimals", ','},
    {"English thousands, some decimals", '.'}, {"German thousands, some decimals", ','},
    {"whole numbers and English thousands", 0}, {"English and German decimals", 0},
};

class TNumberTexts
{
public:
    explicit TNumberTexts(quint64 seed) : m_random(unsigned(seed)) {}

    int pick(int bound) { return int(m_random() % unsigned(bound)); }

    // Whole thousands of one group, from 1,000 to 999,999: the reading is open.
    QString thousands(QChar group)
    {
        const int value = 1000 + pick(999000);
        return QString::number(value / 1000) + group + QStringLiteral("%1").arg(value % 1000, 3, 10, QChar(u'0'));
    }
    // Two decimals, sometimes with a thousands separator: only one reading fits.
    QString decimal(QChar group, QChar point)
    {
        const int whole = pick(3) == 0 ? 1000 + pick(99000) : pick(1000);
        const QString cents = QStringLiteral("%1").arg(pick(100), 2, 10, QChar(u'0'));
        QString text = QString::number(whole);
        if (whole >= 1000)
            text = QString::number(whole / 1000) + group + QStringLiteral("%1").arg(whole % 1000, 3, 10, QChar(u'0'));
        return (pick(4) == 0 ? QStringLiteral("-") : QString()) + text + point + cents;
    }
    // The column's texts, one of them of the kind that settles the reading where the kind has
    // one.
    QStringList column(int kind, int count)
    {
        QStringList texts;
        for (int i = 0; i < count; ++i) {
            const bool first = i == 0;
            switch (kind) {
            case 0: texts << thousands(u','); break;
            case 1: texts << thousands(u'.'); break;
            case 2: texts << decimal(u',', u'.'); break;
            case 3: texts << decimal(u'.', u','); break;
            case 4: texts << (first || pick(2) ? decimal(u',', u'.') : thousands(u',')); break;
            case 5: texts << (first || pick(2) ? decimal(u'.', u',') : thousands(u'.')); break;
            case 6: texts << (first || pick(2) ? thousands(u',') : QString::number(pick(1000))); break;
            case 7: texts << (first ? decimal(u',', u'.') : i == 1 ? decimal(u'.', u',')
                              : pick(2) ? decimal(u',', u'.') : decimal(u'.', u',')); break;
            }
        }
        // Where the settling text stands is no matter.
        std::shuffle(texts.begin(), texts.end(), m_random);
        return texts;
    }

private:
    std::mt19937 m_random;
};

// The number SQLite reads, written without the reading's thousands separators.
QString AsSQLiteWrites(const QString &text, char reading)
{
    QString out = text;
    if (reading == '.') {
        out.remove(u',');
    } else if (reading == ',') {
        out.remove(u'.');
        out.replace(u',', u'.');
    }
    return out;
}

QString sqlText(const QString &text)
{
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
}

// quote() and typeof() of every column, row by row.
QString typedRowsSQL(const QStringList &names, const QString &table)
{
    QStringList columns;
    for (const QString &name : names)
        columns << QStringLiteral("quote(%1) || ' ' || typeof(%1)").arg(name);
    return QStringLiteral("select %1 from %2 order by rowid").arg(columns.join(QStringLiteral(" || ' | ' || ")), table);
}

} // namespace

// Columns of number texts from other programs, generated from a printed seed and pasted
// through the main menu's Paste into the data tab's table and into the SQL tab's query. SQLite's
// INSERT of the same texts is the judge, of the values stored and of those the mapping's
// preview shows, with these departures:
// a column whose own texts settle how they read (a decimal beside the thousands) is given as
// SQLite writes numbers where the field is one of numbers; a column that reads either way keeps
// its texts. Empty cells take the column's default where it has one, NULL where it has none.
TEST_F(GridPaste, NumberTextsOfOtherProgramsStoreWhatInsertStores)
{
    const quint64 seed = testing_support::envNumber("TAVIRO_PASTE_NUMBERS_SEED", 109);
    const int rounds = int(testing_support::envNumber("TAVIRO_PASTE_NUMBERS_COUNT", 6));
    std::printf("paste numbers: seed %llu, %d rounds\n", static_cast<unsigned long long>(seed), rounds);
    auto clipboard = std::make_shared<MemoryClipboard>();
    ScopedService<vmx::IClipboard> scoped(clipboard);
    TNumberTexts make(seed);
    // Declared types, and whether the field is one of numbers (which the program's reading
    // serves).
    const std::pair<const char *, bool> types[] = {{"INTEGER", true}, {"REAL", true},   {"NUMERIC", true},
                                                   {"DECIMAL(10,2)", true}, {"TEXT", false}, {"", false}};
    // The empty cells' columns: every combination of NULL, NOT NULL and a default that takes
    // an empty cell without failing.
    const char *const emptyColumns[] = {"en INTEGER", "ed INTEGER DEFAULT 7", "enn INTEGER NOT NULL DEFAULT 0",
                                        "et TEXT DEFAULT 'dflt'"};
    int settledColumns = 0, openColumns = 0, previewsChecked = 0;
    for (int round = 0; round < rounds; ++round) {
        const int count = 2 + make.pick(6);
        const int width = 2 + make.pick(5);
        const QChar delimiter = make.pick(2) ? u'\t' : u';';
        QStringList names, declarations, header;
        std::vector<QStringList> texts;
        std::vector<QString> kinds;
        std::vector<char> readings;
        for (int c = 0; c < width; ++c) {
            const int kind = make.pick(int(std::size(NumberKinds)));
            const auto &[type, numbers] = types[make.pick(int(std::size(types)))];
            names << QStringLiteral("c%1").arg(c);
            declarations << QStringLiteral("c%1 %2").arg(c).arg(QString::fromUtf8(type));
            texts.push_back(make.column(kind, count));
            kinds.push_back(QString::fromUtf8(NumberKinds[kind].name) + QStringLiteral(" in ") + QString::fromUtf8(type));
            readings.push_back(numbers ? NumberKinds[kind].reading : char(0));
            (readings.back() ? settledColumns : openColumns)++;
        }
        // Empty cells where the generator says so.
        std::vector<std::vector<bool>> empty(std::size(emptyColumns), std::vector<bool>(size_t(count)));
        for (const char *column : emptyColumns) {
            names << QString::fromUtf8(column).section(u' ', 0, 0);
            declarations << QString::fromUtf8(column);
        }
        for (auto &cells : empty)
            for (int r = 0; r < count; ++r)
                cells[size_t(r)] = make.pick(2);
        QByteArray text = names.join(delimiter).toUtf8() + "\r\n";
        QStringList inserts;
        for (int r = 0; r < count; ++r) {
            QStringList cells, columns, literals;
            for (int c = 0; c < width; ++c) {
                const QString cell = texts[size_t(c)].at(r);
                cells << cell;
                columns << names.at(c);
                literals << sqlText(AsSQLiteWrites(cell, readings[size_t(c)]));
            }
            for (size_t e = 0; e < std::size(emptyColumns); ++e) {
                const QString name = names.at(width + qsizetype(e));
                if (empty[e][size_t(r)]) {
                    cells << QString();
                    // Left out of the row's INSERT where the column has a default; NULL where not.
                    if (e == 0) {
                        columns << name;
                        literals << QStringLiteral("NULL");
                    }
                } else {
                    cells << QString::number(r);
                    columns << name;
                    literals << sqlText(QString::number(r));
                }
            }
            text += cells.join(delimiter).toUtf8() + "\r\n";
            inserts << QStringLiteral("insert into e(%1) values (%2)").arg(columns.join(QStringLiteral(", ")),
                                                                          literals.join(QStringLiteral(", ")));
        }
        const QString create = QStringLiteral("create table %1(") + declarations.join(QStringLiteral(", ")) + u')';
        for (const bool query : {false, true}) {
            SCOPED_TRACE(std::string(query ? "the SQL tab's query" : "the data tab's table") + ", round "
                         + std::to_string(round) + ":\n" + text.toStdString());
            vmx::TDLTable table;
            vmx::TDLSQLiteDatabase *db = open(QStringLiteral("numbers%1%2").arg(round).arg(int(query)),
                                              {create.arg(s("t")), create.arg(s("e"))}, table);
            for (const QString &insert : inserts)
                db->Execute(insert);
            vmx::TDLQuery sql;
            if (query)
                showQuery(sql, db);
            clipboard->SetMimeData({{vmx::TextClipboardFormat, text}});
            // The preview shows each value as it will be stored, under its field.
            std::map<QString, QStringList> shown;
            bool emptyChoiceShown = false;
            answerMapping([&](vmx::TfrmFieldMapping *form) {
                QTableWidget *preview = form->FPreview;
                // The header above the rows is shown struck through: it is not stored.
                for (int column = 0; column < preview->columnCount(); ++column)
                    for (int row = 0; row < preview->rowCount(); ++row)
                        if (!preview->item(row, column)->font().strikeOut())
                            shown[preview->horizontalHeaderItem(column)->text()] << preview->item(row, column)->text();
                emptyChoiceShown = form->FEmptyCells->isVisibleTo(form);
                form->FOKButton->click();
            });
            const QString message = testing_support::exceptionMessage([&] { vm.acPasteRecordsExecute(nullptr); });
            EXPECT_EQ(message, s("<no exception>"));
            EXPECT_EQ(rows(db, typedRowsSQL(names, s("t"))), rows(db, typedRowsSQL(names, s("e"))));
            // The status bar says how many rows the paste added.
            EXPECT_EQ(vm.RowsAffectedStatus(), QStringLiteral("%1 rows pasted").arg(count));
            EXPECT_TRUE(emptyChoiceShown);
            // As the INSERT stored them, by the column's affinity.
            for (int c = 0; c < width; ++c) {
                const QStringList stored =
                    rows(db, QStringLiteral("select v from (select case typeof(%1) when 'null' then '' else "
                                            "cast(%1 as text) end as v from e order by rowid limit 5)")
                                 .arg(names.at(c)));
                EXPECT_EQ(shown[names.at(c)], stored) << kinds[size_t(c)].toStdString();
                ++previewsChecked;
            }
            EXPECT_FALSE(db->InTransaction());
        }
    }
    std::printf("  %d columns settled by their own texts, %d kept as texts, %d previews checked\n", settledColumns,
                openColumns, previewsChecked);
}

// A first line that names no column is offered as a header, through the menu, on the data tab's
// table and the SQL tab's query, unchecked whatever it holds (a word over numbers, a
// placeholder, text); left as offered, every line is stored.
// An empty cell of a NOT NULL column without a default is refused naming its column and line,
// and stored as empty text once the user chooses that.
TEST_F(GridPaste, TheFirstLineAndEmptyCellsAreOfferedOnBothRoads)
{
    auto clipboard = std::make_shared<MemoryClipboard>();
    ScopedService<vmx::IClipboard> scoped(clipboard);
    struct Case
    {
        const char *name;
        QByteArray text;
        bool checked;
        const char *expected; // quote() of name and qty, row by row
    };
    const Case cases[] = {
        {"a word over numbers", "Artikel\tMenge\r\nBirne\t2\r\nKiwi\t3\r\n", false,
         "'Artikel'|'Menge','Birne'|2,'Kiwi'|3"},
        {"n/a over numbers", "Apfel\tn/a\r\nBirne\t2\r\nKiwi\t3\r\n", false, "'Apfel'|'n/a','Birne'|2,'Kiwi'|3"},
        {"a dash over numbers", "Apfel\t-\r\nBirne\t2\r\n", false, "'Apfel'|'-','Birne'|2"},
        {"a header over text", "Artikel\tNotiz\r\nBirne\tgut\r\n", false, "'Artikel'|'Notiz','Birne'|'gut'"},
    };
    for (const bool query : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(query ? "the SQL tab's query, " : "the data tab's table, ") + c.name);
            vmx::TDLTable table;
            vmx::TDLSQLiteDatabase *db =
                open(QStringLiteral("first%1%2").arg(int(query)).arg(int(&c - cases)),
                     {s("create table t(name TEXT, qty INTEGER NOT NULL DEFAULT 0)")}, table);
            vmx::TDLQuery sql;
            if (query)
                showQuery(sql, db);
            clipboard->SetMimeData({{vmx::TextClipboardFormat, c.text}});
            bool offered = false, checked = false;
            answerMapping([&](vmx::TfrmFieldMapping *form) {
                offered = form->FFirstLineIsHeader->isVisibleTo(form);
                checked = form->FFirstLineIsHeader->isChecked();
                form->FOKButton->click();
            });
            EXPECT_EQ(testing_support::exceptionMessage([&] { vm.acPasteRecordsExecute(nullptr); }), s("<no exception>"));
            EXPECT_TRUE(offered);
            EXPECT_EQ(checked, c.checked);
            EXPECT_EQ(rows(db, s("select quote(name) || '|' || quote(qty) from t order by rowid")).join(u','),
                      s(c.expected));
        }

        // Empty cells of a NOT NULL column with a default and of one without.
        vmx::TDLTable table;
        vmx::TDLSQLiteDatabase *db = open(QStringLiteral("empty%1").arg(int(query)),
                                          {s("create table t(name TEXT NOT NULL, qty INTEGER NOT NULL DEFAULT 0)")},
                                          table);
        vmx::TDLQuery sql;
        if (query)
            showQuery(sql, db);
        clipboard->SetMimeData({{vmx::TextClipboardFormat, "name\tqty\r\nA\t\r\n\t5\r\n"}});
        answerMapping([](vmx::TfrmFieldMapping *form) { form->FOKButton->click(); });
        const QString refused = testing_support::exceptionMessage([&] { vm.acPasteRecordsExecute(nullptr); });
        EXPECT_EQ(refused.section(u'\n', 0, 0).trimmed(), s("NOT NULL constraint failed: t.name"));
        EXPECT_EQ(refused.section(u'\n', 1, 1),
                  s("Line 3: the cell of column name is empty, which is NULL; the column takes no NULL and has no "
                    "default. Choose \"Empty text\" for empty cells to store empty text."));
        EXPECT_EQ(rows(db, s("select count(*) from t")), QStringList{s("0")});
        answerMapping([](vmx::TfrmFieldMapping *form) {
            form->FEmptyCells->setCurrentIndex(1);
            form->FOKButton->click();
        });
        EXPECT_EQ(testing_support::exceptionMessage([&] { vm.acPasteRecordsExecute(nullptr); }), s("<no exception>"));
        // Empty text is text in every column, also where a default stood.
        EXPECT_EQ(rows(db, s("select quote(name) || '|' || quote(qty) from t order by rowid")).join(u','),
                  s("'A'|'',''|5"));
        // A column the text does not hold takes its default, NOT NULL or not.
        clipboard->SetMimeData({{vmx::TextClipboardFormat, "name\r\nB\r\n"}});
        answerMapping([](vmx::TfrmFieldMapping *form) { form->FOKButton->click(); });
        EXPECT_EQ(testing_support::exceptionMessage([&] { vm.acPasteRecordsExecute(nullptr); }), s("<no exception>"));
        EXPECT_EQ(rows(db, s("select quote(name) || '|' || quote(qty) from t where name = 'B'")), QStringList{s("'B'|0")});
        EXPECT_FALSE(db->InTransaction());
    }
}

namespace {

// The program's window over a file of 200 rows in t(id, name, n), more than a screen holds, and
// a view of them whose INSTEAD OF trigger inserts into t; a table or the view shown in the Data
// tab, and rows pasted into its grid by Ctrl+V.
class PasteWindow : public ProgramWindowFixture
{
protected:
    void SetUp() override
    {
        ProgramWindowFixture::SetUp();
        LoadProcessLibrary();
        const QString file = dataDir.file(s("rows.db"));
        MakeDatabase(file, {s("create table t(id integer primary key, name text, n integer)"),
                            s("with recursive c(x) as (select 1 union all select x + 1 from c limit 200) "
                              "insert into t select x, printf('name %03d', x), x from c"),
                            s("create view v as select id, name, n from t"),
                            s("create trigger vi instead of insert on v begin insert into t(name, n) "
                              "values (new.name, new.n); end"),
                            // Tables of the shapes pasted text meets.
                            s("create table colors(name TEXT, red INTEGER, green INTEGER, blue INTEGER)"),
                            s("create table gen(a INTEGER, g AS (a * 2), b TEXT)"),
                            s("create table fruit(name TEXT, qty REAL)"),
                            s("create table nums(n INTEGER, m REAL)"),
                            s("create table dflt(name TEXT, qty INTEGER DEFAULT 9, note TEXT DEFAULT 'n')")});
        vm->MetadataList()->OpenDatabase(file, s("rows"), false, QByteArray());
        form->resize(1000, 700);
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        vm->acViewDataTabExecute(nullptr);
        processPendingEvents();
    }

    void showInDataTab(const char *name)
    {
        QObject *object = nullptr;
        ASSERT_TRUE(vm->MetadataList()->CurrentMetadata()->FindObject(s(name), object));
        vm->MetadataList()->SetCurrentObject(object);
        data = FindTab<taviro::TTaviroDataViewModel>(*vm);
        ASSERT_NE(data, nullptr);
        ASSERT_TRUE(waitUntil([&] { return data->DataSet().Active() && !data->RefreshPending(); }));
        processPendingEvents();
        grid = form->findChild<taviro::TTaviroDataView *>()->Grid();
        shown = &data->DataSet();
    }

    // The statement run in the SQL tab, its result in the tab's grid.
    void showInSQLTab(const char *select)
    {
        vm->acViewSQLTabExecute(nullptr);
        auto *sql = FindTab<taviro::TTaviroSQLViewModel>(*vm);
        ASSERT_NE(sql, nullptr);
        sql->RunScript(s(select));
        ASSERT_TRUE(waitUntil([&] { return !sql->Executing() && sql->DataSet() && sql->DataSet()->Active(); }));
        processPendingEvents();
        grid = form->findChild<taviro::TTaviroSQLView *>()->Grid();
        shown = sql->DataSet();
    }

    // Ctrl+V in the grid with Text on the clipboard, the mapping looked at (and acted on) by
    // Inspect and answered with OK.
    void paste(const QByteArray &text, std::function<void(vmx::TfrmFieldMapping *)> inspect = {})
    {
        clipboard->SetMimeData({{vmx::TextClipboardFormat, text}});
        auto *timer = new QTimer(grid);
        QObject::connect(timer, &QTimer::timeout, [timer, inspect] {
            if (auto *mapping = qobject_cast<vmx::TfrmFieldMapping *>(QApplication::activeModalWidget());
                mapping && mapping->isVisible()) {
                timer->deleteLater();
                if (inspect)
                    inspect(mapping);
                QTest::mouseClick(mapping->FOKButton, Qt::LeftButton);
            }
        });
        timer->start(10);
        // The mapping dialog of a paste before took the window's activation with it.
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        grid->View()->setFocus();
        processPendingEvents();
        QTest::keyClick(grid->View(), Qt::Key_V, Qt::ControlModifier);
        processPendingEvents();
    }

    QString current(const char *field) { return shown->FieldByName(s(field))->AsString(); }

    // Two rows pasted into rows sorted by name: the first, the 203rd row of t, stands among them,
    // current and on the screen.
    void pasteAmongTheNames()
    {
        paste("name\tn\r\nname 150a\t600\r\nname 150b\t601\r\n");
        EXPECT_EQ(vm->RowsAffectedStatus(), s("2 rows pasted"));
        EXPECT_EQ(current("name"), s("name 150a"));
        EXPECT_EQ(current("id"), s("203"));
        EXPECT_TRUE(currentRowShown());
    }

    // Whether the grid's current row is on the screen.
    bool currentRowShown()
    {
        const QModelIndex at = grid->View()->currentIndex();
        return at.isValid() && grid->View()->viewport()->rect().intersects(grid->View()->visualRect(at));
    }

    QString stored(const QString &sql)
    {
        return vm->MetadataList()->CurrentMetadata()->Database()->GetStringValue(sql);
    }

    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
    ScopedService<vmx::IClipboard> scopedClipboard{clipboard};
    taviro::TTaviroDataViewModel *data = nullptr;
    taviro::TSQLiteDBGrid *grid = nullptr;
    vmx::TDataSet *shown = nullptr;
};

} // namespace

// After a paste the first row pasted is the current row, on the screen: at the end of the
// table's rows, and where a sort of the grid puts it among them. Rows a filter hides leave the
// cursor on a row the filter shows; a view's INSTEAD OF trigger takes the rows, and the status
// bar counts them.
TEST_F(PasteWindow, CtrlVBringsTheFirstPastedRowIntoView)
{
    showInDataTab("t");
    ASSERT_EQ(current("id"), s("1"));
    paste("name\tn\r\nadded one\t500\r\nadded two\t501\r\n");
    EXPECT_EQ(vm->RowsAffectedStatus(), s("2 rows pasted"));
    EXPECT_EQ(current("id"), s("201"));
    EXPECT_TRUE(currentRowShown());

    // Sorted by name, the first row pasted stands among the others.
    const int nameColumn = grid->ColumnOfField(data->DataSet().FieldByName(s("name")));
    clickGridHeader(*grid, nameColumn);
    processPendingEvents();
    ASSERT_FALSE(data->DataSet().OrderClause().isEmpty());
    data->DataSet().First();
    processPendingEvents();
    pasteAmongTheNames();
    grid->ClearSorting();
    data->DataSet().SetOrderClause(QString());
    data->Refresh(nullptr);
    ASSERT_TRUE(waitUntil([&] { return !data->RefreshPending(); }));

    // Filtered to small numbers, the rows pasted do not show: the cursor stays on a row shown.
    grid->SetShowFilter(true);
    grid->SetFilterText(grid->ColumnOfField(data->DataSet().FieldByName(s("n"))), s("<100"));
    processPendingEvents();
    paste("name\tn\r\nhidden\t700\r\n");
    EXPECT_EQ(vm->RowsAffectedStatus(), s("1 row pasted"));
    EXPECT_EQ(stored(s("select count(*) from t where name = 'hidden'")), s("1"));
    EXPECT_LT(current("n").toInt(), 100);
    EXPECT_TRUE(currentRowShown());
    grid->ClearFilter();
    processPendingEvents();

    // The view's trigger inserts each row into t.
    showInDataTab("v");
    paste("name\tn\r\nby view one\t800\r\nby view two\t801\r\n");
    EXPECT_EQ(vm->RowsAffectedStatus(), s("2 rows pasted"));
    EXPECT_EQ(stored(s("select group_concat(quote(name) || typeof(n), ',') from t where n >= 800")),
              s("'by view one'integer,'by view two'integer"));
}

// A query's result in the SQL tab takes the rows as its table does: the first row pasted
// becomes the current row, on the screen, at the end of the rows, where a sort of the grid puts
// it, and where the result does not show the rowid that finds it. Where the result leaves the
// row out (its WHERE, or a view's trigger that gives it no rowid), the cursor stays on the row
// it stood on.
TEST_F(PasteWindow, CtrlVIntoAQueryResultBringsTheFirstPastedRowIntoView)
{
    showInSQLTab("select id, name, n from t");
    paste("name\tn\r\nadded one\t500\r\nadded two\t501\r\n");
    EXPECT_EQ(vm->RowsAffectedStatus(), s("2 rows pasted"));
    EXPECT_EQ(current("id"), s("201"));
    EXPECT_TRUE(currentRowShown());

    clickGridHeader(*grid, grid->ColumnOfField(shown->FieldByName(s("name"))));
    processPendingEvents();
    ASSERT_FALSE(dynamic_cast<vmx::TDLSQLDataSet &>(*shown).OrderClause().isEmpty());
    QTest::keyClick(grid->View(), Qt::Key_Home, Qt::ControlModifier);
    processPendingEvents();
    pasteAmongTheNames();

    const struct
    {
        const char *select;
        bool shows; // the row pasted
    } cases[] = {{"select name, n from t", true},
                 {"select id, name, n from t where n < 100", false},
                 {"select * from v", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.select);
        showInSQLTab(c.select);
        grid->View()->setFocus();
        for (int down = 0; down < 5; ++down)
            QTest::keyClick(grid->View(), Qt::Key_Down);
        processPendingEvents();
        ASSERT_EQ(current("name"), s("name 006"));
        const QString name = QStringLiteral("pasted %1").arg(&c - cases);
        paste(QStringLiteral("name\tn\r\n%1\t700\r\n").arg(name).toUtf8());
        EXPECT_EQ(vm->RowsAffectedStatus(), s("1 row pasted"));
        EXPECT_EQ(stored(QStringLiteral("select count(*) from t where name = '%1'").arg(name)), s("1"));
        EXPECT_EQ(current("name"), c.shows ? name : s("name 006"));
        EXPECT_TRUE(currentRowShown());
    }
}

namespace {

// The preview's cells, row by row, joined by '|'.
QStringList previewRows(const vmx::TfrmFieldMapping *form)
{
    QStringList out;
    for (int row = 0; row < form->FPreview->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < form->FPreview->columnCount(); ++column)
            cells << form->FPreview->item(row, column)->text();
        out << cells.join(u'|');
    }
    return out;
}

QStringList previewHeader(const vmx::TfrmFieldMapping *form)
{
    QStringList out;
    for (int column = 0; column < form->FPreview->columnCount(); ++column)
        out << form->FPreview->horizontalHeaderItem(column)->text();
    return out;
}

} // namespace

// A first line with one cell equal to a column's name is a row: the header box is offered
// unchecked, the preview shows every line, and every line is stored by position. Checked by a
// click, the box shows the line it leaves out, struck through, and that line is not stored.
TEST_F(PasteWindow, AFirstLineWithOneColumnsNameIsARowUnlessTheUserSaysOtherwise)
{
    showInDataTab("colors");
    const QByteArray text = "red\t255\t0\t0\r\ngreen\t0\t255\t0\r\nblue\t0\t0\t255\r\n";
    bool offered = false, checked = true;
    QStringList shown;
    paste(text, [&](vmx::TfrmFieldMapping *form) {
        offered = form->FFirstLineIsHeader->isVisibleTo(form);
        checked = form->FFirstLineIsHeader->isChecked();
        shown = previewRows(form);
    });
    EXPECT_TRUE(offered);
    EXPECT_FALSE(checked);
    EXPECT_EQ(shown, (QStringList{s("red|255|0|0"), s("green|0|255|0"), s("blue|0|0|255")}));
    EXPECT_EQ(vm->RowsAffectedStatus(), s("3 rows pasted"));
    EXPECT_EQ(stored(s("select group_concat(quote(name) || quote(red) || quote(green) || quote(blue), ',') from colors")),
              s("'red'25500,'green'02550,'blue'00255"));

    bool struck = false;
    paste(text, [&](vmx::TfrmFieldMapping *form) {
        QTest::mouseClick(form->FFirstLineIsHeader, Qt::LeftButton, {}, QPoint(4, form->FFirstLineIsHeader->height() / 2));
        shown = previewRows(form);
        struck = form->FPreview->item(0, 0)->font().strikeOut();
    });
    EXPECT_EQ(shown, (QStringList{s("red|255|0|0"), s("green|0|255|0"), s("blue|0|0|255")}));
    EXPECT_TRUE(struck);
    EXPECT_EQ(vm->RowsAffectedStatus(), s("2 rows pasted"));
    EXPECT_EQ(stored(s("select count(*) from colors")), s("5"));
}

// Rows without a header pair with the columns as the grid shows them, a generated column among
// them: it is listed as taking no value, and nothing beside it moves or is lost.
TEST_F(PasteWindow, AGeneratedColumnTakesNoValueAndMovesNoOther)
{
    showInDataTab("gen");
    QString generatedRow;
    bool generatedEnabled = true;
    QStringList header, shown;
    paste("1\t2\tx\r\n3\t6\ty\r\n", [&](vmx::TfrmFieldMapping *form) {
        for (int row = 0; row < form->dbgFieldMappings->rowCount(); ++row)
            if (form->dbgFieldMappings->item(row, 1)->text() == s("g")) {
                auto *combo = qobject_cast<QComboBox *>(form->dbgFieldMappings->cellWidget(row, 0));
                generatedRow = combo->currentText();
                generatedEnabled = combo->isEnabled();
            }
        header = previewHeader(form);
        shown = previewRows(form);
    });
    EXPECT_EQ(generatedRow, vmx::TfrmFieldMapping::TakesNoValueText());
    EXPECT_FALSE(generatedEnabled);
    EXPECT_EQ(header, (QStringList{s("a"), s("b")}));
    EXPECT_EQ(shown, (QStringList{s("1|x"), s("3|y")}));
    EXPECT_EQ(vm->RowsAffectedStatus(), s("2 rows pasted"));
    EXPECT_EQ(stored(s("select group_concat(quote(a) || quote(g) || quote(b), ',') from gen")), s("12'x',36'y'"));
}

// A placeholder of any language over numbers is a cell of a row: the box is not checked, and
// the line is stored.
TEST_F(PasteWindow, PlaceholdersOfAnyLanguageMakeNoHeader)
{
    showInDataTab("fruit");
    for (const char *placeholder : {"#NV", "TBD", "k.A.", "unknown", "#N/A"}) {
        SCOPED_TRACE(placeholder);
        bool checked = true;
        paste(QByteArray("Apfel\t") + placeholder + "\r\nBirne\t2\r\n",
              [&](vmx::TfrmFieldMapping *form) { checked = form->FFirstLineIsHeader->isChecked(); });
        EXPECT_FALSE(checked);
        EXPECT_EQ(vm->RowsAffectedStatus(), s("2 rows pasted"));
        EXPECT_EQ(stored(s("select quote(qty) from fruit where name = 'Apfel'")), s("'") + s(placeholder) + u'\'');
        stored(s("delete from fruit"));
    }
}

// One line of comma-separated values is cut as such, a quoted decimal comma too.
TEST_F(PasteWindow, OneLineOfCommaSeparatedValuesIsCut)
{
    showInDataTab("fruit");
    QStringList shown;
    paste("Apfel,\"1,5\"", [&](vmx::TfrmFieldMapping *form) { shown = previewRows(form); });
    EXPECT_EQ(shown, QStringList{s("Apfel|1.5")});
    EXPECT_EQ(vm->RowsAffectedStatus(), s("1 row pasted"));
    EXPECT_EQ(stored(s("select quote(name) || quote(qty) || typeof(qty) from fruit")), s("'Apfel'1.5real"));
    paste("Birne,3");
    EXPECT_EQ(stored(s("select quote(qty) || typeof(qty) from fruit where name = 'Birne'")), s("3.0real"));
}

// The preview shows the values as the table stores them: a column read neither way is the
// texts its INTEGER column makes of them, beside a column read with a decimal comma.
TEST_F(PasteWindow, ThePreviewShowsTheValuesStored)
{
    showInDataTab("nums");
    QStringList shown;
    paste("1.000\t1,5\r\n2.000\t2.000\r\n", [&](vmx::TfrmFieldMapping *form) { shown = previewRows(form); });
    QStringList storedRows;
    for (int row = 1; row <= 2; ++row)
        storedRows << stored(s("select cast(n as text) || '|' || cast(m as text) from nums where rowid = %1").arg(row));
    EXPECT_EQ(shown, storedRows);
    EXPECT_EQ(storedRows, (QStringList{s("1|1.5"), s("2|2000.0")}));
}

// A short row's missing cells are empty cells: the column's default, as the preview shows, or
// empty text once the user chooses that; a first line shorter than those after it is no error.
TEST_F(PasteWindow, AShortRowsMissingCellsAreEmptyCells)
{
    showInDataTab("dflt");
    QStringList byDefault, asText;
    paste("B\r\nA\t1\t2\r\n", [&](vmx::TfrmFieldMapping *form) {
        byDefault = previewRows(form);
        form->FEmptyCells->setCurrentIndex(1);
        asText = previewRows(form);
        form->FEmptyCells->setCurrentIndex(0);
    });
    EXPECT_EQ(byDefault, (QStringList{s("B|9|n"), s("A|1|2")}));
    EXPECT_EQ(asText, (QStringList{s("B||"), s("A|1|2")}));
    EXPECT_EQ(vm->RowsAffectedStatus(), s("2 rows pasted"));
    EXPECT_EQ(stored(s("select group_concat(quote(name) || quote(qty) || quote(note), ',') from dflt")),
              s("'B'9'n','A'1'2'"));
}
