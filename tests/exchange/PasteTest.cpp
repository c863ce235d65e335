// Rows pasted from the clipboard's in-memory stand-in into a query over a real table: which
// form is read, how columns pair, the savepoint around the inserts, and bad input that must
// change nothing.
#include "ExchangeTestSupport.h"

#include "FakeClipboard.h"
#include "FakeDialogs.h"
#include "SQLiteRows.h"
#include "ScopedService.h"
#include "ValueMatrix.h"
#include "Vmx.ClipData.Intf.h"
#include "Vmx.ClipData.h"
#include "Vmx.ClipRows.h"
#include "Vmx.ClipTools.h"
#include "Vmx.Data.ValueRows.h"
#include "Vmx.ServiceFactory.h"

#include <chrono>
#include <cstring>
#include <cstdio>
#include <iostream>
#include <optional>
#include <random>
#include <string_view>

using namespace vmx;
using testsupport::quotedTypedRows;
using testsupport::TypedColumns;
using testsupport::TypedNames;
using exchangetest::s;
using testing_support::exceptionMessage;

namespace {

struct ClipboardPaste : exchangetest::DatabaseTest
{
    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
    ScopedService<IClipboard> scoped{clipboard};
    int mappingCalls = 0;

    void put(const TClipboardFormats &forms) { clipboard->SetMimeData(forms); }
    void putText(const QByteArray &utf8) { put({{TextClipboardFormat, utf8}}); }

    // Through the service the grids use.
    // The number of rows inserted.
    qint64 paste(TDataSet &target, bool mapFields = false, TMapFieldsEvent handler = {})
    {
        return GetService<IDataSetClipboard>()->PasteDataSetFromClipboard(&target, QString(), mapFields, handler);
    }
    QStringList rows(const QString &sql)
    {
        QStringList out;
        TDLSQLDataSet &ds = query(sql);
        for (ds.First(); !ds.Eof(); ds.Next()) {
            QStringList values;
            for (const auto &f : ds.Fields())
                if (f->Visible())
                    values << (f->IsNull() ? s("NULL") : f->AsString());
            out << values.join(u'|');
        }
        return out;
    }
    TMapFieldsEvent countingHandler()
    {
        return [this](TDataSet &, TDataSet &, QStringList &, QStringList &, const QString &, TPasteOptions &) {
            ++mappingCalls;
        };
    }
};

} // namespace

TEST_F(ClipboardPaste, BadInputChangesNothing)
{
    exec({s("create table t(id INTEGER PRIMARY KEY, name TEXT NOT NULL)"), s("insert into t values (1, 'kept')")});
    TDLSQLDataSet &target = query(s("select * from t"));
    struct Case
    {
        const char *name;
        TClipboardFormats forms;
        const char *message; // empty: nothing happens and nothing is said
    };
    const Case cases[] = {
        {"no known format", {{s("application/x-other"), "id\r\n5\r\n"}}, ""},
        {"zero bytes", {{TextClipboardFormat, QByteArray()}}, ""},
        {"malformed JSON", {{JSONDatasetClipboardFormat, "{\"columns\":[}"}, {TextClipboardFormat, "id\r\n5\r\n"}},
         "Invalid JSON dataset: unexpected character at position 13"},
        {"decimal column",
         {{JSONDatasetClipboardFormat, "{\"columns\":[{\"name\":\"id\",\"type\":\"decimal\",\"size\":0}],\"rows\":[]}"}},
         "Unsupported data type decimal"},
        {"stray quote on line 3", {{TextClipboardFormat, "id,name\r\n5,a\r\n6,b\"c\r\n7,d\r\n"}},
         "Line 3: CSV parser error: unexpected double-quote character."},
        {"a lone header line", {{TextClipboardFormat, "id,name"}}, ""},
        // The placeholders of the program's own plain text stand for values it does not carry.
        {"a BLOB's placeholder in plain text", {{TextClipboardFormat, "id\tname\r\n5\t[BLOB_DATA]\r\n"}},
         "Line 2: column name holds a BLOB whose bytes the copied text does not carry"},
        {"a line break's placeholder in plain text",
         {{TextClipboardFormat, "id\tname\r\n5\ta\r\n6\t[INVALID_DATA]\r\n"}},
         "Line 3: column name holds a text with a tab, a line break or a character that the copied text does not "
         "carry"},
        {"constraint failure on row 3", {{TextClipboardFormat, "id,name\r\n5,a\r\n6,b\r\n7,\r\n8,c\r\n"}},
         "NOT NULL constraint failed: t.name"},
    };
    for (const Case &c : cases) {
        put(c.forms);
        mappingCalls = 0;
        const QString message = exceptionMessage([&] { paste(target, true, countingHandler()); });
        EXPECT_TRUE(message.startsWith(s(c.message))) << c.name << ": " << message.toStdString();
        EXPECT_EQ(rows(s("select * from t")), QStringList{s("1|kept")}) << c.name;
        EXPECT_FALSE(db->InTransaction()) << c.name;
        EXPECT_EQ(target.State(), dsBrowse) << c.name;
    }
    // Only the constraint failure came as far as asking for a mapping: the readers fail first.
    EXPECT_EQ(mappingCalls, 1);
}

TEST_F(ClipboardPaste, FailureInsideTheUsersTransactionKeepsItOpen)
{
    exec({s("create table t(id INTEGER PRIMARY KEY, name TEXT NOT NULL)"), s("begin"),
          s("insert into t values (1, 'mine')")});
    TDLSQLDataSet &target = query(s("select * from t"));
    putText("id,name\r\n5,a\r\n6,b\r\n7,\r\n");
    EXPECT_TRUE(exceptionMessage([&] { paste(target); }).startsWith(s("NOT NULL constraint failed: t.name")));
    EXPECT_TRUE(db->InTransaction());
    EXPECT_EQ(rows(s("select * from t")), QStringList{s("1|mine")});
    // The savepoint was released after its rollback: none of that name is left.
    EXPECT_TRUE(exceptionMessage([&] { db->Execute(s("release savepoint taviro_paste_transaction")); })
                    .startsWith(s("no such savepoint: taviro_paste_transaction")));
    db->Execute(s("commit"));
}

TEST_F(ClipboardPaste, JSONDatasetIsPreferredAndTextIsTheLastResort)
{
    exec({s("create table t(id INTEGER, name TEXT)")});
    TDLSQLDataSet &target = query(s("select * from t"));
    put({{TextClipboardFormat, "id\tname\r\n1\tfrom text\r\n"},
         {JSONDatasetClipboardFormat, "{\"columns\":[{\"name\":\"id\",\"type\":\"integer\",\"size\":0},"
                                      "{\"name\":\"name\",\"type\":\"text\",\"size\":0}],"
                                      "\"rows\":[{\"id\":2,\"name\":\"from json\"}]}"}});
    paste(target);
    putText("id\tname\r\n1\tfrom text\r\n");
    paste(target);
    EXPECT_EQ(rows(s("select id, name, typeof(id) from t order by id")),
              (QStringList{s("1|from text|integer"), s("2|from json|integer")}));
}

TEST_F(ClipboardPaste, ByNameWithoutMappingAndInsertSettingsGivenBack)
{
    exec({s("create table t(ID INTEGER, Name TEXT, extra TEXT DEFAULT 'dflt', d DATE)")});
    TDLSQLDataSet &target = query(s("select * from t"));
    // A header naming two of the columns, in another letter case.
    putText("id,NAME\r\n1,a\r\n");
    paste(target);
    // Mapping asked for but nobody to ask: names pair as without mapping.
    putText("id,d\r\n2,2024-02-29\r\n");
    paste(target, true);
    // Inserted with the pasted columns listed, as SQLite's INSERT of them: a column without a
    // source gets its default.
    EXPECT_EQ(rows(s("select ID, Name, quote(extra), d from t order by ID")),
              (QStringList{s("1|a|'dflt'|NULL"), s("2|NULL|'dflt'|2024-02-29")}));
    EXPECT_FALSE(target.InsertNulls);
    EXPECT_TRUE(target.RefreshAfterPost);
    // A later insert of the user gets the column default again.
    target.Append();
    target.FieldByName(s("ID"))->SetAsLargeInt(3);
    target.Post();
    EXPECT_EQ(rows(s("select extra from t where ID = 3")), QStringList{s("dflt")});

    // A date column keeps a text that is no date, as SQLite does: not day zero, not a refusal.
    putText("id,d\r\n4,soon\r\n");
    paste(target);
    EXPECT_EQ(rows(s("select quote(d) from t where ID = 4")), QStringList{s("'soon'")});
}

// The target shows what was pasted, after the rows it showed before, once the paste is done;
// and posts of the user afterwards are read back again (the column default, the new rowid).
TEST_F(ClipboardPaste, TheTargetShowsThePastedRowsAndReadsLaterPostsBack)
{
    exec({s("create table t(id integer primary key, name text, extra text default 'dflt')"),
          s("insert into t(name) values ('old')")});
    TDLSQLDataSet &target = query(s("select * from t"));
    // More rows than the target keeps in one window.
    QByteArray text = "name\r\n";
    for (int i = 1; i <= 1200; ++i)
        text += "n" + QByteArray::number(i) + "\r\n";
    putText(text);
    paste(target);
    QStringList names;
    for (target.First(); !target.Eof(); target.Next())
        names << target.FieldByName(s("name"))->AsString();
    ASSERT_EQ(names.size(), 1201);
    EXPECT_EQ(names.front(), s("old"));
    EXPECT_EQ(names.at(1), s("n1"));
    EXPECT_EQ(names.back(), s("n1200"));
    EXPECT_EQ(target.RecordCount(), 1201);

    target.Append();
    target.FieldByName(s("name"))->SetAsString(s("later"));
    target.Post();
    EXPECT_EQ(target.FieldByName(s("name"))->AsString(), s("later"));
    EXPECT_EQ(target.FieldByName(s("extra"))->AsString(), s("dflt"));
    EXPECT_EQ(target.FieldByName(s("id"))->AsLargeInt(), 1202);
}

// Rows shown in an order the user chose (a click on a column's header) show in that order after
// a paste too, the pasted ones among them; a failed paste keeps the order as well.
TEST_F(ClipboardPaste, TheChosenOrderOutlivesThePaste)
{
    exec({s("create table t(name TEXT NOT NULL)"), s("insert into t values ('b')")});
    TDLSQLDataSet &target = query(s("select * from t"));
    target.SetOrderClause(s("order by name desc"));
    const auto shown = [&] {
        QStringList names;
        for (target.First(); !target.Eof(); target.Next())
            names << target.FieldByName(s("name"))->AsString();
        return names;
    };
    putText("name\r\na\r\nc\r\n");
    paste(target);
    EXPECT_EQ(target.OrderClause(), s("order by name desc"));
    EXPECT_EQ(shown(), (QStringList{s("c"), s("b"), s("a")}));
    putText("name,x\r\nd,1\r\n,2\r\n");
    EXPECT_TRUE(exceptionMessage([&] { paste(target); }).startsWith(s("NOT NULL constraint failed")));
    EXPECT_EQ(target.OrderClause(), s("order by name desc"));
    EXPECT_EQ(shown(), (QStringList{s("c"), s("b"), s("a")}));
}

TEST_F(ClipboardPaste, MappingDecidesWhichColumnGoesWhere)
{
    exec({s("create table t(a TEXT, b TEXT, y TEXT)")});
    TDLSQLDataSet &target = query(s("select * from t"));
    putText("b,y\r\n1,2\r\n");
    QStringList offeredSource;
    QString prompt;
    paste(target, true, [&](TDataSet &, TDataSet &, QStringList &source, QStringList &dest, const QString &text,
                            TPasteOptions &) {
        offeredSource = source;
        prompt = text;
        source = {s("y"), s("b")};
        dest = {s("a"), s("b")};
    });
    EXPECT_EQ(offeredSource, (QStringList{s("b"), s("y")}));
    EXPECT_EQ(prompt, s("Please review the field mapping for the Paste operation:"));
    EXPECT_EQ(rows(s("select a, b from t")), QStringList{s("2|1")});

    // Cancel empties the lists: nothing is inserted and no savepoint is made.
    paste(target, true, [](TDataSet &, TDataSet &, QStringList &source, QStringList &dest, const QString &,
                           TPasteOptions &) {
        source.clear();
        dest.clear();
    });
    EXPECT_EQ(rows(s("select count(*) from t")), QStringList{s("1")});

    // One source column may fill two fields.
    paste(target, true, [](TDataSet &, TDataSet &, QStringList &source, QStringList &dest, const QString &,
                           TPasteOptions &) {
        source = {s("y"), s("y")};
        dest = {s("a"), s("b")};
    });
    EXPECT_EQ(rows(s("select a, b from t order by rowid")), (QStringList{s("2|1"), s("2|2")}));
}

namespace {

// Each row of the judge query as its columns.
std::vector<QStringList> judgedRows(TDLSQLiteDatabase &db, const QString &table, const QStringList &names)
{
    std::vector<QStringList> out;
    for (const QString &row : testsupport::SQLiteRows(*db.SQLite3Driver(), db.Handle(),
                                                      testsupport::MatrixJudgeQuery(table, names)))
        out.push_back(row.split(u'|'));
    return out;
}

} // namespace

// The program's own copy of every value of the matrix, pasted into a table of the same columns
// through each form alone on the clipboard: the forms that carry storage classes give back
// every value as it was stored; the form without BLOBs refuses the rows that hold one; the
// plain text refuses rows whose values it holds only as placeholders, and never pastes one.
TEST_F(ClipboardPaste, EveryStoredValueSurvivesEachOwnForm)
{
    const std::vector<const char *> &values = testsupport::MatrixValues();
    const qsizetype count = qsizetype(values.size());
    testsupport::TMatrixTally tally;
    const std::pair<const QString *, const char *> forms[] = {
        {&JSONDatasetClipboardFormat, "json"},  {&CSVBinaryQuotedClipboardFormat, "csv-binary-quoted"},
        {&CSVBinaryClipboardFormat, "csv-binary"}, {&CSVClipboardFormat, "csv"}, {&TextClipboardFormat, "text"}};
    for (const testsupport::TMatrixTable &table : testsupport::MatrixTables()) {
        for (const char *name : {"src", "dst"})
            exec({s("create table %1(%2)%3").arg(s(name), table.Columns, table.Options)});
        exec(testsupport::MatrixInserts(s("src"), int(table.Names.size())));
        const std::vector<QStringList> expected = judgedRows(*db, s("src"), table.Names);
        ASSERT_EQ(qsizetype(expected.size()), count);
        // The whole table copied at once, and each row copied alone: a form refused for the
        // table is tried row by row, to tell which values it refuses.
        CopyDataSetToClipboard(&query(s("select * from src")), {}, {});
        const TClipboardFormats whole = clipboard->mime;
        std::vector<TClipboardFormats> single;
        for (qsizetype row = 0; row < count; ++row) {
            CopyDataSetToClipboard(&query(s("select * from src where rowid = %1").arg(row + 1)), {}, {});
            single.push_back(clipboard->mime);
        }
        const auto pasteForm = [&](const TClipboardFormats &copied, const QString &format) {
            QByteArray bytes;
            for (const auto &[type, data] : copied)
                if (type == format)
                    bytes = data;
            put({{format, bytes}});
            exec({s("delete from dst")});
            const QString message = exceptionMessage([&] { paste(query(s("select * from dst"))); });
            queries.clear();
            return message == s("<no exception>");
        };
        for (const auto &[format, road] : forms) {
            std::vector<std::optional<QStringList>> pasted(static_cast<size_t>(count));
            if (pasteForm(whole, *format)) {
                const std::vector<QStringList> rows = judgedRows(*db, s("dst"), table.Names);
                ASSERT_EQ(qsizetype(rows.size()), count) << road;
                for (qsizetype row = 0; row < count; ++row)
                    pasted[size_t(row)] = rows[size_t(row)];
            } else {
                for (qsizetype row = 0; row < count; ++row) {
                    if (!pasteForm(single[size_t(row)], *format))
                        continue;
                    // The plain text may leave a row out (one empty line at its end): changed.
                    const std::vector<QStringList> rows = judgedRows(*db, s("dst"), table.Names);
                    ASSERT_LE(rows.size(), 1u) << road << ", value " << values[size_t(row)];
                    pasted[size_t(row)] = rows.empty() ? QStringList() : rows.front();
                }
            }
            const bool carriesClasses = *format != TextClipboardFormat;
            for (qsizetype row = 0; row < count; ++row) {
                const QStringList &want = expected[size_t(row)];
                const bool holdsBlob = want.front().startsWith(s("blob "));
                for (qsizetype column = 0; column < table.Names.size(); ++column) {
                    const std::optional<QStringList> &got = pasted[size_t(row)];
                    const bool exact = got && got->value(column) == want.at(column);
                    tally.Add(road, table.Types.at(column).toStdString(), !got, exact);
                    const std::string where = std::string(road) + ", " + table.Names.at(column).toStdString() + " "
                                              + table.Types.at(column).toStdString() + ", value "
                                              + values[size_t(row)];
                    if (carriesClasses) {
                        // Only the form without BLOBs refuses, and only the rows that hold one.
                        EXPECT_EQ(!got, *format == CSVClipboardFormat && holdsBlob) << where;
                        if (got) {
                            EXPECT_EQ(testsupport::MatrixShort(got->value(column)),
                                      testsupport::MatrixShort(want.at(column)))
                                << where;
                        }
                    } else {
                        // Text of a column of text affinity is carried by the plain text, as
                        // long as it holds no tab or line break and is UTF-8; an empty cell is
                        // NULL unless the user says otherwise.
                        const QByteArray bytes = QByteArray::fromHex(want.at(column).mid(5).toLatin1());
                        const QString type = table.Types.at(column);
                        if (want.at(column).startsWith(s("text ")) && !bytes.isEmpty()
                            && QString::fromUtf8(bytes).toUtf8() == bytes
                            && !bytes.contains('\t') && !bytes.contains('\r') && !bytes.contains('\n')
                            && (type == s("TEXT") || type == s("VARCHAR(10)") || type == s("CLOB")))
                            EXPECT_TRUE(exact) << where;
                        // A text that reads as a number two ways (a thousand, or one) is no
                        // number the paste may guess at, in a column of any type.
                        if (std::string_view(values[size_t(row)]) == "'1,000'")
                            EXPECT_TRUE(exact) << where;
                    }
                    if (!carriesClasses && got) {
                        // The text never pastes a placeholder for what it left out.
                        for (const char *placeholder : {"[BLOB_DATA]", "[INVALID_DATA]"}) {
                            if (got->value(column) == s("text ") + s(QByteArray(placeholder).toHex().toUpper()))
                                EXPECT_EQ(got->value(column), want.at(column)) << where;
                        }
                    }
                }
            }
        }
        queries.clear();
        exec({s("drop table src"), s("drop table dst")});
    }
    std::cout << "exact/changed/refused per form and declared type:\n" << tally.Report();
}

// Text from other programs is bound as text: each column's affinity decides what it keeps,
// exactly as an insert of the same text does, and an empty cell is NULL where text is not
// expected.
TEST_F(ClipboardPaste, TextOfOtherProgramsIsTakenAsSQLiteTakesText)
{
    const char *const texts[] = {"1.10", "(5)", "TRUE", "x'41'", "1e3", " 12 ", "3.14159265358979323846", "NaN",
                                 "12.5", "0.1", "45000", "2", "9223372036854775807", "99999999999999999999",
                                 "(BLOB)", "hello", "2024-01-02 03:04:05", "12:30", "007"};
    exec({s("create table t(%1)").arg(s(TypedColumns)), s("create table expected(%1)").arg(s(TypedColumns))});
    const int columns = 9;
    for (const bool tabs : {true, false}) {
        exec({s("delete from t"), s("delete from expected")});
        QByteArray text = QByteArray(TypedNames).replace(", ", tabs ? "\t" : ",") + "\r\n";
        for (const char *value : texts) {
            QStringList literals;
            for (int i = 0; i < columns; ++i)
                literals << s("'%1'").arg(s(value).replace(u'\'', s("''")));
            exec({s("insert into expected values (%1)").arg(literals.join(s(", ")))});
            QByteArray cell = value;
            if (!tabs)
                cell = '"' + cell + '"';
            QByteArrayList cells;
            for (int i = 0; i < columns; ++i)
                cells << cell;
            text += cells.join(tabs ? '\t' : ',') + "\r\n";
        }
        // Empty cells: tab-separated text cannot tell NULL from empty text, and they are NULL
        // in every column unless the user says otherwise; CSV can tell.
        text += tabs ? QByteArray("\t\t\t\t\t\t\t\t\r\n") : QByteArray(",\"\",,,\"\",,,,\r\n");
        exec({tabs ? s("insert into expected values (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)")
                   : s("insert into expected values (NULL, '', NULL, NULL, '', NULL, NULL, NULL, NULL)")});
        putText(text);
        paste(query(s("select * from t")));
        EXPECT_EQ(quotedTypedRows(*db, s("t"), s(TypedNames)), quotedTypedRows(*db, s("expected"), s(TypedNames)))
            << (tabs ? "tab-separated" : "comma-separated");
    }
}

// Text as spreadsheets and other managers put it on the clipboard: every value arrives, in
// the column it belongs to, or the paste says which line it cannot read and writes nothing.
TEST_F(ClipboardPaste, SpreadsheetShapedText)
{
    const QByteArray longValue(250000, 'x');
    struct Case
    {
        const char *name;
        const char *columns;
        QByteArray text;
        const char *select; // empty: quote() of every column joined by "|"
        QStringList expected; // or the start of the error when fails
        bool fails = false;
    };
    const Case cases[] = {
        {"rows without a header pair with the columns by position", "id INTEGER, name TEXT",
         "1\tone\r\n2\ttwo\r\n", "", {s("1|'one'"), s("2|'two'")}},
        {"a single row without a header", "id INTEGER, name TEXT", "7\tseven", "", {s("7|'seven'")}},
        {"thousands separators in one column", "amount", "amount\r\n1,000\r\n2,500\r\n", "",
         {s("'1,000'"), s("'2,500'")}},
        {"a one-word header with a hyphen", "\"order-date\" TEXT", "order-date\r\n2024-01-02\r\n2024-02-03\r\n", "",
         {s("'2024-01-02'"), s("'2024-02-03'")}},
        {"addresses without a header", "ip TEXT, port INTEGER", "10.0.0.1\r\n10.0.0.2\r\n", "",
         {s("'10.0.0.1'|NULL"), s("'10.0.0.2'|NULL")}},
        {"an empty numeric column", "id INTEGER, n INTEGER", "id\tn\r\n1\t\r\n2\t\r\n", "",
         {s("1|NULL"), s("2|NULL")}},
        {"CR-only line ends", "id INTEGER, name TEXT", "id,name\r1,a\r2,b\r", "", {s("1|'a'"), s("2|'b'")}},
        {"UTF-16LE without a byte-order mark", "id INTEGER, name TEXT",
         exchangetest::utf16(s("id\tname\r\n1\tcaf\xC3\xA9\r\n")), "", {s("1|'caf\xC3\xA9'")}},
        {"UTF-16LE of plain ASCII without a byte-order mark", "id INTEGER, name TEXT",
         exchangetest::utf16(s("id,name\r\n1,abc\r\n2,def\r\n")), "", {s("1|'abc'"), s("2|'def'")}},
        {"a first line longer than the detection sample", "note TEXT, n INTEGER", longValue + "\t1\r\nb\t2\r\nc\t3\r\n",
         "select length(note) || '|' || quote(n) from t", {s("250000|1"), s("1|2"), s("1|3")}},
        // Read with a decimal comma, as the column's 1,5 says: 1,000 is one.
        {"a decimal comma with semicolons", "id INTEGER, price REAL", "id;price\r\n1;1,5\r\n2;1,000\r\n", "",
         {s("1|1.5"), s("2|1.0")}},
        {"more values than the header names", "a, b, c", "a,b,c\r\n1,2,3\r\n1,2,3,4\r\n", "",
         {s("Line 3: the line holds 4 values, more than the 3 columns of the first line")}, true},
        {"an unclosed quote on the last line", "id INTEGER, name TEXT", "id,name\r\n1,a\r\n2,\"b\r\n", "",
         {s("Line 3: CSV parser error: a quoted value is not closed")}, true},
        {"a stray quote on a last line without a line end", "id INTEGER, name TEXT", "id,name\r\n1,a\r\n2,b\"c", "",
         {s("Line 3: CSV parser error: unexpected double-quote character.")}, true},
        // A spreadsheet quotes a cell that holds a line break or quotes.
        {"a spreadsheet cell with quotes and a line break", "name TEXT, note TEXT",
         "name\tnote\r\nA\t\"say \"\"hi\"\"\nnext line\"\r\nB\tplain\r\n", "",
         {s("'A'|'say \"hi\"\nnext line'"), s("'B'|'plain'")}},
        {"tab-separated values that only start with a quote", "a TEXT, b TEXT",
         "a\tb\r\n\"x\" y\tz\r\n\"open\tw\r\n", "", {s("'\"x\" y'|'z'"), s("'\"open'|'w'")}},
        // A header is never a row: its names are read trimmed and unquoted, by the delimiter
        // that cuts it into the target's names.
        {"a short text whose second line is malformed", "item TEXT, size TEXT",
         "item,size\r\npizza,12\" large\r\nsoda,0.5 l\r\n", "",
         {s("Line 2: CSV parser error: unexpected double-quote character.")}, true},
        {"header names with blanks around them", "id INTEGER, name TEXT", "id , name\r\n1,a\r\n2,b\r\n", "",
         {s("1|'a'"), s("2|'b'")}},
        {"quoted header names", "id INTEGER, name TEXT", "\"id\"\t\"name\"\r\n1\ta\r\n", "", {s("1|'a'")}},
        {"tab-separated rows shorter than the header", "id INTEGER, name TEXT, note TEXT",
         "id\tname\tnote\r\n1\tone\r\n2\ttwo\r\n", "", {s("1|'one'|NULL"), s("2|'two'|NULL")}},
    };
    for (const Case &c : cases) {
        exec({s("create table t(%1)").arg(s(c.columns))});
        putText(c.text);
        TDLSQLDataSet &target = query(s("select * from t"));
        QStringList quoted;
        for (const auto &field : target.Fields())
            if (field->Visible())
                quoted << s("quote(\"%1\")").arg(field->FieldName());
        const QString select = *c.select ? s(c.select) : s("select ") + quoted.join(s(" || '|' || ")) + s(" from t");
        const QString message = exceptionMessage([&] { paste(target); });
        if (c.fails) {
            EXPECT_TRUE(message.startsWith(c.expected.value(0))) << c.name << ": " << message.toStdString();
            EXPECT_EQ(rows(s("select count(*) from t")), QStringList{s("0")}) << c.name;
        } else {
            EXPECT_EQ(message, s("<no exception>")) << c.name;
            EXPECT_EQ(rows(select), c.expected) << c.name;
        }
        queries.clear();
        exec({s("drop table t")});
    }
}

// A UTF-16 file has no form for text whose bytes are no UTF-8: a paste of such text is refused,
// naming its rows, and leaves nothing; the other text arrives character for character, U+FFFE
// too, which SQLite's own decoding would read as U+FFFD.
TEST_F(ClipboardPaste, TextWithoutUtf16FormIsRefusedByAUtf16File)
{
    exec({s("create table src(id INTEGER, t TEXT)"),
          s("insert into src values (1, 'plain'), (2, cast(x'61FF62' as text)), (3, 'caf\xC3\xA9'), "
            "(4, cast(x'C328' as text)), (5, char(65534) || 'x')")});
    TDLSQLiteDatabase utf16;
    utf16.SetFileName(dir.file(s("utf16.db")));
    utf16.CreateDatabase(0, 4096, s("UTF-16le"), QByteArray());
    utf16.Execute(s("create table dst(id INTEGER, t TEXT)"));
    ASSERT_EQ(utf16.GetStringValue(s("pragma encoding")), s("UTF-16le"));
    const auto pasteIntoUtf16 = [&](const QString &format) {
        QByteArray bytes;
        EXPECT_TRUE(clipboard->GetMimeData(format, bytes));
        const TClipboardFormats copied = clipboard->mime;
        put({{format, bytes}});
        TDLSQLDataSet target;
        target.SetDatabase(&utf16);
        target.SetSQLStr(s("select * from dst"));
        target.Open();
        const QString message = exceptionMessage([&] { paste(target); });
        clipboard->mime = copied;
        return message;
    };
    const QString forms[] = {JSONDatasetClipboardFormat, CSVBinaryQuotedClipboardFormat, CSVBinaryClipboardFormat};
    CopyDataSetToClipboard(&query(s("select * from src")), {}, {});
    for (const QString &format : forms) {
        EXPECT_EQ(pasteIntoUtf16(format), s("Text that is not valid UTF-8 cannot be stored in a UTF-16 database; "
                                            "not stored: row 2, row 4"))
            << format.toStdString();
        EXPECT_EQ(utf16.GetStringValue(s("select count(*) from dst")), s("0")) << format.toStdString();
        EXPECT_FALSE(utf16.InTransaction()) << format.toStdString();
    }
    exec({s("delete from src where id in (2, 4)")});
    queries.clear();
    CopyDataSetToClipboard(&query(s("select * from src")), {}, {});
    for (const QString &format : forms) {
        utf16.Execute(s("delete from dst"));
        EXPECT_EQ(pasteIntoUtf16(format), s("<no exception>")) << format.toStdString();
        // By the stored units: group_concat() goes through UTF-8, which SQLite reads U+FFFE from
        // as U+FFFD.
        EXPECT_EQ(utf16.GetStringValue(s("select group_concat(id || ':' || hex(t), ',') from dst")),
                  s("1:70006C00610069006E00,3:630061006600E900,5:FEFF7800"))
            << format.toStdString();
    }
}

// ---- SQLite's INSERT as the judge ------------------------------------------------------------

namespace {

// quote() and typeof() of every column of every row, in rowid order.
QStringList typedRows(TDLSQLiteDatabase &db, const QString &table)
{
    QStringList columns;
    for (const QString &name : testsupport::SQLiteRows(*db.SQLite3Driver(), db.Handle(),
                                                       s("select name from pragma_table_info('%1')").arg(table)))
        columns << s("quote(\"%1\") || ' ' || typeof(\"%1\")").arg(name);
    return testsupport::SQLiteRows(*db.SQLite3Driver(), db.Handle(),
                                   s("select %1 from %2 order by rowid").arg(columns.join(s(" || ' | ' || ")), table));
}

struct PasteJudgedByInsert : ClipboardPaste
{
    std::shared_ptr<RecordedMessages> messages = std::make_shared<RecordedMessages>();
    ScopedService<IMessageDialog> scopedMessages{messages};

    struct Outcome
    {
        QString message; // of the paste's failure; "<no exception>" without one
        QStringList pasted;
        qint64 count = -1; // of the rows the paste says it inserted
        QString insertError; // of SQLite's INSERT; empty without one
        QStringList inserted;
    };

    // The text pasted into table t and SQLite's own "INSERT INTO e<insert>" into its twin e,
    // both made by the statements (%1 stands for the table's name).
    Outcome judge(const QStringList &statements, const QByteArray &text, const QString &insert, bool mapFields = false,
                  TMapFieldsEvent handler = {})
    {
        for (const char *table : {"t", "e"})
            for (const QString &sql : statements)
                exec({QString(sql).replace(s("%1"), s(table))});
        putText(text);
        Outcome outcome;
        outcome.message =
            exceptionMessage([&] { outcome.count = paste(query(s("select * from t")), mapFields, handler); });
        // One INSERT a line: rows of other shapes (a column left to its default) need their own.
        outcome.insertError = exceptionMessage([&] {
            db->Execute(s("savepoint judge"));
            try {
                for (const QString &values : insert.split(u'\n'))
                    db->Execute(s("insert into e") + values);
            } catch (...) {
                db->Execute(s("rollback to judge"));
                db->Execute(s("release judge"));
                throw;
            }
            db->Execute(s("release judge"));
        });
        if (outcome.insertError == s("<no exception>"))
            outcome.insertError.clear();
        outcome.pasted = typedRows(*db, s("t"));
        outcome.inserted = typedRows(*db, s("e"));
        queries.clear();
        exec({s("drop table t"), s("drop table e")});
        return outcome;
    }
};

} // namespace

// Text from spreadsheets and other programs stores what SQLite's INSERT of the pasted columns
// stores, given the same texts: columns without a source take their defaults, a row the table
// ignores is passed over (the user is told how many), a failing row fails the paste whole.
// Where the paste departs on purpose, the case says so in its expected INSERT: numbers of a
// column that its own texts show to be written with a decimal comma or thousands separators
// are given as SQLite writes numbers (a column whose texts read either way, 1,000 or 1.000
// alone, is kept as its texts are), an empty cell of tab-separated text is left out of its
// row's INSERT where the column has a default and is NULL elsewhere, and a first line that is
// a header in practice is no row. A row that fails names its line.
TEST_F(PasteJudgedByInsert, TextOfOtherProgramsStoresWhatInsertStores)
{
    const QString defaults = s("create table %1(a INTEGER, b TEXT NOT NULL DEFAULT 'dflt', c REAL DEFAULT 1.5, "
                               "d DEFAULT (1 + 1), e)");
    const QString skipsTwo = s("create trigger %1_skip before insert on %1 when new.a = 2 begin select raise(ignore); end");
    const QString failsOnTwo =
        s("create trigger %1_fail before insert on %1 when new.a = 2 begin select raise(abort, 'no two'); end");
    struct Case
    {
        const char *name;
        QStringList statements;
        QByteArray text;
        const char *insert;
        int ignored = 0;
        const char *failedLine = ""; // the paste's message after SQLite's, for a row that fails
    };
    const Case cases[] = {
        {"columns without a source take their defaults", {defaults}, "a\te\r\n1\tx\r\n2\tz\r\n",
         "(a, e) values ('1', 'x'), ('2', 'z')"},
        {"an empty cell of comma-separated text in a column with a default", {defaults}, "a,c,e\r\n1,,\r\n",
         "(a, e) values ('1', NULL)"},
        {"a trigger's RAISE(IGNORE) passes over its row", {defaults, skipsTwo}, "a\r\n1\r\n2\r\n3\r\n2\r\n",
         "(a) values ('1'), ('2'), ('3'), ('2')", 2},
        {"a column that ignores conflicts", {s("create table %1(a INTEGER UNIQUE ON CONFLICT IGNORE, b)")},
         "a,b\r\n1,x\r\n1,y\r\n2,z\r\n", "(a, b) values ('1', 'x'), ('1', 'y'), ('2', 'z')", 1},
        {"a trigger's RAISE(ABORT) fails every row", {defaults, failsOnTwo}, "a\r\n1\r\n2\r\n3\r\n",
         "(a) values ('1'), ('2'), ('3')", 0, "Line 3."},
        {"a quoted empty text in a NOT NULL column with a default", {defaults}, "a,b\r\n1,\"\"\r\n",
         "(a, b) values ('1', '')"},
        {"decimal commas and thousands points", {s("create table %1(Artikel TEXT, Preis REAL)")},
         "Artikel\tPreis\r\nAuto\t12.345,67\r\nDiesel\t1,759\r\nBrot\t2,5\r\nMiete\t1.000\r\n",
         "(Artikel, Preis) values ('Auto', '12345.67'), ('Diesel', '1.759'), ('Brot', '2.5'), ('Miete', '1000')"},
        {"thousands commas and decimal points", {s("create table %1(Item TEXT, Price REAL)")},
         "Item\tPrice\r\nA\t1,234.50\r\nB\t2\r\nC\t1,000\r\n",
         "(Item, Price) values ('A', '1234.50'), ('B', '2'), ('C', '1000')"},
        // Each reading leaves some text of the column no number: none is read, SQLite takes
        // the texts as they are.
        {"a column of both readings stays as the texts are", {s("create table %1(Item TEXT, Price REAL)")},
         "Item\tPrice\r\nA\t1,5\r\nB\t1,234.50\r\nC\t2\r\n",
         "(Item, Price) values ('A', '1,5'), ('B', '1,234.50'), ('C', '2')"},
        // The decimal comma of column b says nothing of column a.
        {"thousands points beside a column of decimal commas", {s("create table %1(a REAL, b NUMERIC, c TEXT)")},
         "a\tb\tc\r\n1.000\t2,5\t1,5\r\n2.500\t-3,25\t7\r\n",
         "(a, b, c) values ('1.000', '2.5', '1,5'), ('2.500', '-3.25', '7')"},
        {"English whole thousands alone", {s("create table %1(item TEXT, qty INTEGER, salary REAL)")},
         "item\tqty\tsalary\r\nA\t1,000\t12,345\r\nB\t2,500\t1,500\r\nC\t12\t7\r\n",
         "(item, qty, salary) values ('A', '1,000', '12,345'), ('B', '2,500', '1,500'), ('C', '12', '7')"},
        {"semicolons, a byte-order mark and CR-only lines", {s("create table %1(id INTEGER, price NUMERIC)")},
         "\xEF\xBB\xBFid;price\r1;1.234,5\r2;7\r", "(id, price) values ('1', '1234.5'), ('2', '7')"},
        // A first line that names no column is a row until the user says otherwise; its word
        // makes the column's texts no numbers.
        {"a first line that names no column", {s("create table %1(name TEXT, price REAL)")},
         "Artikel\tPreis\r\nA\t1,5\r\nB\t2\r\n",
         "(name, price) values ('Artikel', 'Preis'), ('A', '1,5'), ('B', '2')"},
        {"empty cells of tab-separated text", {s("create table %1(a TEXT, b INTEGER, c JSON, d)")},
         "a\tb\tc\td\r\n\t\t\t\r\nx\t1\t{}\t\r\n", "(a, b, c, d) values (NULL, NULL, NULL, NULL), ('x', '1', '{}', NULL)"},
        // Every combination of NULL, NOT NULL and a default under an empty cell.
        {"empty cells take the defaults of their columns",
         {s("create table %1(k INTEGER, n INTEGER, nd INTEGER DEFAULT 5, nn0 INTEGER NOT NULL DEFAULT 0, "
            "ne TEXT DEFAULT (lower('X')))")},
         "k\tn\tnd\tnn0\tne\r\n1\t\t\t\t\r\n2\t3\t4\t6\ty\r\n",
         "(k, n) values ('1', NULL)\n(k, n, nd, nn0, ne) values ('2', '3', '4', '6', 'y')"},
        {"an empty cell of a NOT NULL column without a default",
         {s("create table %1(k INTEGER, q INTEGER NOT NULL, d INTEGER NOT NULL DEFAULT 0)")},
         "k\tq\td\r\n1\t1\t\r\n\r\n2\t\t\r\n", "(k, q) values ('1', '1')\n(k, q) values ('2', NULL)", 0,
         "Line 4: the cell of column q is empty, which is NULL; the column takes no NULL and has no default. "
         "Choose \"Empty text\" for empty cells to store empty text."},
    };
    for (const Case &c : cases) {
        messages->shown.clear();
        const Outcome outcome = judge(c.statements, c.text, s(c.insert));
        if (outcome.insertError.isEmpty()) {
            EXPECT_EQ(outcome.message, s("<no exception>")) << c.name;
        } else {
            EXPECT_EQ(outcome.message.section(u'\n', 0, 0), outcome.insertError.section(u'\n', 0, 0).replace(s(" e."), s(" t.")))
                << c.name;
            EXPECT_EQ(outcome.message.section(u'\n', 1, 1), s(c.failedLine)) << c.name;
        }
        EXPECT_EQ(outcome.pasted, outcome.inserted) << c.name;
        if (outcome.insertError.isEmpty())
            EXPECT_EQ(outcome.count, outcome.inserted.size()) << c.name;
        if (c.ignored > 0)
            EXPECT_EQ(messages->last(), s("%1 of the pasted rows were not inserted: the table or one of its triggers "
                                          "ignored them.")
                                            .arg(c.ignored))
                << c.name;
        else
            EXPECT_TRUE(messages->shown.empty()) << c.name << ": " << messages->last().toStdString();
        EXPECT_FALSE(db->InTransaction()) << c.name;
    }
}

// A conflict clause of ROLLBACK ends the transaction the paste runs in on a later row (and
// with it the row it conflicted with, so that the same INSERT would now succeed): the paste
// fails naming that row's line, and no row of it stays.
TEST_F(ClipboardPaste, ARowWhoseConflictRollsBackEndsThePasteWithNothingWritten)
{
    exec({s("create table t(a INTEGER UNIQUE ON CONFLICT ROLLBACK, b TEXT)")});
    putText("a,b\r\n1,x\r\n2,y\r\n1,z\r\n4,w\r\n");
    const QString message = exceptionMessage([&] { paste(query(s("select * from t"))); });
    EXPECT_EQ(message.section(u'\n', 0, 0).trimmed(), s("UNIQUE constraint failed: t.a")) << message.toStdString();
    EXPECT_EQ(message.section(u'\n', 1, 1), s("Line 4.")) << message.toStdString();
    EXPECT_EQ(rows(s("select count(*) from t")), QStringList{s("0")});
    EXPECT_FALSE(db->InTransaction());
}

// The choices a paste leaves are offered with the mapping, and its answers decide: a first line
// that is a header in practice may be a row after all, and empty cells may be empty text.
TEST_F(PasteJudgedByInsert, TheMappingDecidesAboutTheFirstLineAndEmptyCells)
{
    const QString columns = s("create table %1(name TEXT, price REAL, note TEXT)");
    TPasteOptions offered;
    const auto answer = [&](bool header, bool emptyText) {
        return [&offered, header, emptyText](TDataSet &, TDataSet &, QStringList &, QStringList &, const QString &,
                                             TPasteOptions &options) {
            offered = options;
            options.FirstLineIsHeader = header;
            options.EmptyCellsAreText = emptyText;
        };
    };
    const QByteArray text = "Artikel\tPreis\tBemerkung\r\nA\t1,5\t\r\nB\t2\tgut\r\n";
    Outcome outcome = judge({columns}, text, s("(name, price, note) values ('A', '1.5', NULL), ('B', '2', 'gut')"), true,
                            answer(true, false));
    EXPECT_EQ(outcome.pasted, outcome.inserted);
    EXPECT_TRUE(offered.OfferFirstLine);
    EXPECT_FALSE(offered.FirstLineIsHeader);
    EXPECT_EQ(offered.FirstLine, (QStringList{s("Artikel"), s("Preis"), s("Bemerkung")}));
    EXPECT_TRUE(offered.OfferEmptyCells);
    EXPECT_FALSE(offered.EmptyCellsAreText);

    // A row after all: the column of prices holds a word, so none of it is read as numbers.
    outcome = judge({columns}, text,
                    s("(name, price, note) values ('Artikel', 'Preis', 'Bemerkung'), ('A', '1,5', ''), ('B', '2', 'gut')"),
                    true, answer(false, true));
    EXPECT_EQ(outcome.pasted, outcome.inserted);

    // A header naming the columns, comma-separated values: a header to begin with, and no
    // choice about empty cells.
    outcome = judge({columns}, "name,price\r\nA,1\r\n", s("(name, price) values ('A', '1')"), true, answer(true, false));
    EXPECT_EQ(outcome.pasted, outcome.inserted);
    EXPECT_TRUE(offered.OfferFirstLine);
    EXPECT_TRUE(offered.FirstLineIsHeader);
    EXPECT_FALSE(offered.OfferEmptyCells);
}

// A first line that names no column is offered as a header whenever more rows follow, as only
// the user can tell a header over columns of text from a row; it is a row to begin with,
// whatever stands in it (a word over numbers, a spreadsheet's placeholder such as n/a, -, ?):
// no line is left out unless the user says so. Left as offered, the judge is the INSERT of
// every line.
TEST_F(PasteJudgedByInsert, TheFirstLineIsAHeaderToBeginWithOnlyWhereItsColumnsSaySo)
{
    const QString columns = s("create table %1(name TEXT, price REAL)");
    struct Case
    {
        const char *name;
        QByteArray text;
        bool checked;
        const char *insert;
    };
    const Case cases[] = {
        {"a word over numbers", "Artikel\tPreis\r\nBirne\t2\r\nKiwi\t3\r\n", false,
         "(name, price) values ('Artikel', 'Preis'), ('Birne', '2'), ('Kiwi', '3')"},
        {"n/a over numbers", "Apfel\tn/a\r\nBirne\t2\r\nKiwi\t3\r\n", false,
         "(name, price) values ('Apfel', 'n/a'), ('Birne', '2'), ('Kiwi', '3')"},
        {"a dash over numbers", "Apfel\t-\r\nBirne\t2\r\nKiwi\t3\r\n", false,
         "(name, price) values ('Apfel', '-'), ('Birne', '2'), ('Kiwi', '3')"},
        {"a question mark over numbers", "Apfel\t?\r\nBirne\t2,5\r\n", false,
         "(name, price) values ('Apfel', '?'), ('Birne', '2,5')"},
        {"#N/A over numbers", "Artikel\t#N/A\r\nBirne\t2\r\n", false,
         "(name, price) values ('Artikel', '#N/A'), ('Birne', '2')"},
        {"a header over columns of text", "Artikel\tBemerkung\r\nA\tx\r\nB\ty\r\n", false,
         "(name, price) values ('Artikel', 'Bemerkung'), ('A', 'x'), ('B', 'y')"},
        {"a word that comes again below", "Apfel\tPreis\r\nApfel\t2\r\nKiwi\t3\r\n", false,
         "(name, price) values ('Apfel', 'Preis'), ('Apfel', '2'), ('Kiwi', '3')"},
    };
    for (const Case &c : cases) {
        TPasteOptions offered;
        const Outcome outcome = judge({columns}, c.text, s(c.insert), true,
                                      [&offered](TDataSet &, TDataSet &, QStringList &, QStringList &, const QString &,
                                                 TPasteOptions &options) { offered = options; });
        EXPECT_TRUE(offered.OfferFirstLine) << c.name;
        EXPECT_EQ(offered.FirstLineIsHeader, c.checked) << c.name;
        EXPECT_EQ(outcome.message, s("<no exception>")) << c.name;
        EXPECT_EQ(outcome.pasted, outcome.inserted) << c.name;
    }
    // One row alone is no header to ask about.
    TPasteOptions offered;
    judge({columns}, "Apfel\t1\r\n", s("(name, price) values ('Apfel', '1')"), true,
          [&offered](TDataSet &, TDataSet &, QStringList &, QStringList &, const QString &, TPasteOptions &options) {
              offered = options;
          });
    EXPECT_FALSE(offered.OfferFirstLine);
}

// What a paste learns of its text comes from every line, not only from the first few that
// the mapping shows: the cell far down that makes a column's texts no numbers, or gives them a
// reading, an empty cell, a text without a UTF-8 form, the line of a row that fails after
// empty lines. Each text has 30 rows.
TEST_F(PasteJudgedByInsert, WhatTheRowsHoldIsLearnedFromEveryLine)
{
    constexpr int rowCount = 30;
    // Rows 1..30 of "<i>\t<price>", the last row's price apart.
    const auto pricesEndingIn = [](const char *price, const char *last) {
        QByteArray text = "k\tprice\r\n";
        for (int i = 1; i < rowCount; ++i)
            text += QByteArray::number(i) + '\t' + price + "\r\n";
        return text + QByteArray::number(rowCount) + '\t' + last + "\r\n";
    };
    // The INSERT of those rows, every price but the last one given.
    const auto insertOf = [](const char *price, const char *last) {
        QStringList rows;
        for (int i = 1; i < rowCount; ++i)
            rows << s("('%1', '%2')").arg(i).arg(s(price));
        rows << s("('%1', '%2')").arg(rowCount).arg(s(last));
        return s("(k, price) values ") + rows.join(s(", "));
    };
    const QString prices = s("create table %1(k INTEGER, price REAL)");
    struct Case
    {
        const char *name;
        QByteArray text;
        QString insert;
    };
    const Case cases[] = {
        {"a decimal comma in the last row reads every point as thousands", pricesEndingIn("1.000", "2,5"),
         insertOf("1000", "2.5")},
        {"a decimal point in the last row reads every comma as thousands", pricesEndingIn("1,000", "2.5"),
         insertOf("1000", "2.5")},
        {"a word in the last row keeps every text", pricesEndingIn("1,5", "n/a"), insertOf("1,5", "n/a")},
    };
    for (const Case &c : cases) {
        const Outcome outcome = judge({prices}, c.text, c.insert);
        EXPECT_EQ(outcome.message, s("<no exception>")) << c.name;
        EXPECT_EQ(outcome.pasted, outcome.inserted) << c.name;
        EXPECT_EQ(outcome.count, rowCount) << c.name;
    }

    // An empty cell only in the last row is offered, and taken as the answer says.
    TPasteOptions offered;
    const Outcome emptyText = judge(
        {prices}, pricesEndingIn("1.000", ""), insertOf("1.000", ""), true,
        [&offered](TDataSet &, TDataSet &, QStringList &, QStringList &, const QString &, TPasteOptions &options) {
            offered = options;
            options.EmptyCellsAreText = true;
        });
    EXPECT_TRUE(offered.OfferEmptyCells);
    EXPECT_EQ(emptyText.pasted, emptyText.inserted);

    // A row that fails after empty lines names the line it stands on.
    QByteArray spaced = "k\tprice\r\n1\t1\r\n\r\n\r\n";
    for (int i = 2; i <= rowCount; ++i)
        spaced += QByteArray::number(i) + "\t1\r\n";
    const Outcome failed =
        judge({prices, s("create trigger %1_fail before insert on %1 when new.k = 25 begin select raise(abort, 'no "
                         "25'); end")},
              spaced, insertOf("1", "1"));
    EXPECT_EQ(failed.message.section(u'\n', 0, 0).trimmed(), s("no 25"));
    EXPECT_EQ(failed.message.section(u'\n', 1, 1), s("Line 28."));
    EXPECT_EQ(failed.pasted, QStringList());

    // A surrogate without its other half in row 20 of text in UTF-16 has no form in a UTF-8
    // file: the paste is refused as such, and nothing is stored.
    QString utf16Text = s("\uFEFFk\tprice\r\n");
    for (int i = 1; i <= rowCount; ++i)
        utf16Text += s("%1\t%2\r\n").arg(i).arg(i == 20 ? s("x") + QChar(0xD800) : s("1"));
    const Outcome refused = judge({prices}, QByteArray(reinterpret_cast<const char *>(utf16Text.utf16()),
                                                       utf16Text.size() * qsizetype(sizeof(char16_t))),
                                  insertOf("1", "1"));
    EXPECT_EQ(refused.message,
              s("Text that is not valid UTF-16 cannot be stored in a UTF-8 database; not stored: row 20"));
    EXPECT_EQ(refused.pasted, QStringList());
    EXPECT_FALSE(db->InTransaction());
}

namespace {

// A cell of generated comma-separated text: the text the line carries, whether it is written
// quoted, and NULL for a cell with neither characters nor quotes.
struct GeneratedCell
{
    QString text;
    bool quoted = false;
    bool null = false;
};

// Cells of the shapes whose storage is easy to get wrong: numbers of up to 40 digits, leading
// zeros, signs, exponents, blanks around a number, empty cells quoted and not, quotes, commas
// and line breaks inside quotes, letters beyond ASCII (a U+FEFF or U+FFFE among them, at the
// start too), and long texts.
GeneratedCell GeneratedFreeCell(std::mt19937 &random)
{
    const auto pick = [&random](int bound) { return int(random() % unsigned(bound)); };
    const auto digits = [&](int count) {
        QString out;
        for (int i = 0; i < count; ++i)
            out += QChar(u'0' + pick(10));
        return out;
    };
    static const QString words[] = {s("it's"), s("say \"hi\""), s("a,b"), s("line\r\nbreak"), s("lone\rcr"),
                                    s("lone\nlf"), s("caf\u00E9"), s("\u65E5\u672C\u8A9E"), s("\U0001F600 smile"),
                                    s("\uFEFFmarked"), s("in\uFFFEside"), s("\uFFFE"), s("no\u00A0break"),
                                    s("tab\there"), s("NULL"), s("x'00'")};
    GeneratedCell cell;
    switch (pick(10)) {
    case 0: cell.text = (pick(3) == 0 ? s("-") : QString()) + digits(1 + pick(40)); break;
    case 1: cell.text = s("000") + digits(1 + pick(6)); break;
    case 2: cell.text = digits(1 + pick(8)) + u'.' + digits(pick(6)) + (pick(2) ? s("e") + digits(1 + pick(2)) : QString()); break;
    case 3: cell.text = (pick(2) ? s(" ") : QString()) + digits(1 + pick(4)) + (pick(2) ? s(" ") : QString()); break;
    case 4: cell.null = true; break;
    case 5: cell.quoted = true; break; // empty text
    case 6: {
        const qsizetype length = 500 + pick(4000);
        while (cell.text.size() < length)
            cell.text += words[pick(int(std::size(words)))] + u' ';
        break;
    }
    default: cell.text = words[pick(int(std::size(words)))]; break;
    }
    cell.quoted = cell.quoted || pick(4) == 0;
    return cell;
}

// Numbers written with separators, all of one column read by one reading: thousands commas and
// decimal points, or thousands points and decimal commas. The first row holds a number of that
// reading alone.
GeneratedCell GeneratedNumberCell(std::mt19937 &random, bool decimalComma, bool first)
{
    const auto pick = [&random](int bound) { return int(random() % unsigned(bound)); };
    const QChar group = decimalComma ? u'.' : u',';
    const QChar decimal = decimalComma ? u',' : u'.';
    GeneratedCell cell;
    if (first) {
        cell.text = s("2") + decimal + s("5");
        return cell;
    }
    switch (pick(4)) {
    case 0: cell.text = QString::number(pick(1000)); break;
    case 1: cell.text = QString::number(1 + pick(999)) + group + s("%1").arg(pick(1000), 3, 10, QChar(u'0')); break;
    case 2:
        cell.text = (pick(2) ? s("-") : QString()) + QString::number(1 + pick(99)) + group
                    + s("%1").arg(pick(1000), 3, 10, QChar(u'0')) + group + s("%1").arg(pick(1000), 3, 10, QChar(u'0'))
                    + decimal + QString::number(pick(100));
        break;
    default: cell.null = true; break;
    }
    cell.quoted = pick(5) == 0;
    return cell;
}

} // namespace

// Generated cells of text from other programs are stored exactly as SQLite stores the same
// texts given to it in an INSERT, by typeof() and every byte (hex()), whatever road a value
// takes to the file: with every column's affinity deciding, and the two columns of numbers
// with separators written as SQLite writes numbers. A printed seed; another through
// TAVIRO_PASTE_CELLS_SEED.
TEST_F(ClipboardPaste, GeneratedCellsAreStoredAsAnInsertOfTheirTextsStoresThem)
{
    const quint64 seed = testing_support::envNumber("TAVIRO_PASTE_CELLS_SEED", 7193);
    const int rowCount = 400;
    std::printf("paste cells: seed %llu, %d rows\n", static_cast<unsigned long long>(seed), rowCount);
    std::mt19937 random{unsigned(seed)};
    const QStringList names{s("a"), s("b"), s("c"), s("d"), s("e"), s("f"), s("g")};
    for (const char *table : {"t", "e"})
        exec({s("create table %1(a INTEGER, b REAL, c TEXT, d NUMERIC, e, f INTEGER, g REAL)").arg(s(table))});

    QByteArray text = names.join(u',').toUtf8() + "\r\n";
    db->Execute(s("savepoint expected"));
    for (int row = 0; row < rowCount; ++row) {
        QStringList line;
        QStringList values;
        for (qsizetype column = 0; column < names.size(); ++column) {
            const GeneratedCell cell = column < 5 ? GeneratedFreeCell(random)
                                                  : GeneratedNumberCell(random, column == 6, row == 0);
            if (cell.null) {
                line << QString();
                values << s("NULL");
                continue;
            }
            const bool mustQuote = cell.text.contains(u',') || cell.text.contains(u'"') || cell.text.contains(u'\r')
                                   || cell.text.contains(u'\n');
            line << (cell.quoted || mustQuote ? u'"' + QString(cell.text).replace(s("\""), s("\"\"")) + u'"' : cell.text);
            // What SQLite is given: the cell's text, a number of the separated columns as
            // SQLite writes numbers.
            QString given = cell.text;
            if (column == 5)
                given.remove(u',');
            else if (column == 6)
                given.remove(u'.').replace(u',', u'.');
            values << s("cast(x'%1' as text)").arg(QString::fromLatin1(given.toUtf8().toHex()));
        }
        text += line.join(u',').toUtf8() + "\r\n";
        db->Execute(s("insert into e values (%1)").arg(values.join(u',')));
    }
    db->Execute(s("release expected"));

    putText(text);
    EXPECT_EQ(paste(query(s("select * from t"))), rowCount);
    QStringList compared;
    for (const QString &name : names)
        compared << s("typeof(t.%1) is not typeof(e.%1) or hex(t.%1) is not hex(e.%1)").arg(name);
    const QStringList differing = testsupport::SQLiteRows(
        *db->SQLite3Driver(), db->Handle(),
        s("select t.rowid from t join e on e.rowid = t.rowid where %1 limit 10").arg(compared.join(s(" or "))));
    EXPECT_EQ(differing, QStringList()) << "rows whose values differ from the INSERT's, of seed " << seed;
    EXPECT_EQ(testsupport::SQLiteRows(*db->SQLite3Driver(), db->Handle(), s("select count(*) from t")),
              QStringList{QString::number(rowCount)});
}

// How a text of another program reads as a number decides a whole column, by the readings its
// texts have in common: each text's readings, and the number as SQLite reads numbers.
TEST(NumberTextReadings, EachTextReadsByItsSeparators)
{
    struct Case
    {
        const char *text;
        quint8 readings;
        const char *byDot; // empty: no such reading
        const char *byComma;
    };
    const quint8 both = DotReading | CommaReading;
    const Case cases[] = {
        {"12", both, "12", "12"},
        {"-7", both, "-7", "-7"},
        {"1.000", both, "1.000", "1000"},
        {"1,000", both, "1000", "1.000"},
        {"2,5", CommaReading, "", "2.5"},
        {"12.345,67", CommaReading, "", "12345.67"},
        {"1,234.50", DotReading, "1234.50", ""},
        {"1,234,567", DotReading, "1234567", ""},
        {"1.234.567", CommaReading, "", "1234567"},
        {".5", DotReading, ".5", ""},
        {"1e3", DotReading, "1e3", ""},
        {"-1.5E-2", DotReading, "-1.5E-2", ""},
        // A first group that starts with 0 is no group of thousands.
        {"0,123", CommaReading, "", "0.123"},
        {"0.123", DotReading, "0.123", ""},
        // Groups of other sizes, separators without digits, and what is no number at all.
        {"12,34,567", NoNumberReading, "", ""},
        {"1,2345", CommaReading, "", "1.2345"},
        {"1.", NoNumberReading, "", ""},
        {",5", NoNumberReading, "", ""},
        {"1,5e3", NoNumberReading, "", ""},
        {" 12", NoNumberReading, "", ""},
        {"12 ", NoNumberReading, "", ""},
        {"(5)", NoNumberReading, "", ""},
        {"1.2.3,4,5", NoNumberReading, "", ""},
        {"-", NoNumberReading, "", ""},
        {"", NoNumberReading, "", ""},
    };
    for (const Case &c : cases) {
        const QString text = s(c.text);
        EXPECT_EQ(int(NumberReadings(text)), int(c.readings)) << c.text;
        if (*c.byDot)
            EXPECT_EQ(NumberTextForSQLite(text, DotReading), s(c.byDot)) << c.text;
        if (*c.byComma)
            EXPECT_EQ(NumberTextForSQLite(text, CommaReading), s(c.byComma)) << c.text;
    }
    // A column whose texts all read both ways is read neither way: nothing in it says which.
    EXPECT_EQ(int(ColumnReading(both)), int(NoNumberReading));
    EXPECT_EQ(int(ColumnReading(DotReading)), int(DotReading));
    EXPECT_EQ(int(ColumnReading(CommaReading)), int(CommaReading));
    EXPECT_EQ(int(ColumnReading(NoNumberReading)), int(NoNumberReading));
}

// The reading of a paste's JSON calls back as it goes, so that the window is served; what it
// does after its last call back is not served. Letting go of a document of 100,000 values took
// a fifth of a second there: the reading must end soon after its last call.
TEST(PasteReading, AJsonDocumentEndsSoonAfterItsLastValue)
{
    QByteArray json = R"({"columns":[{"name":"a","type":"text","size":0},{"name":"b","type":"float","size":0}],"rows":[)";
    for (int i = 0; i < 50000; ++i)
        json += (i ? "," : "") + QByteArray(R"({"a":"text )") + QByteArray::number(i) + R"(","b":)"
                + QByteArray::number(i * 1.5) + "}";
    json += "]}";
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastCall;
    TValueRows rows;
    ReadClipRows(TClipForm::JSONDataset, json, {}, rows, [&lastCall] { lastCall = Clock::now(); });
    const double tailMs = std::chrono::duration<double, std::milli>(Clock::now() - lastCall).count();
    EXPECT_EQ(rows.Names, QStringList({s("a"), s("b")}));
    EXPECT_EQ(rows.RowCount(), 50000);
    EXPECT_LT(tailMs, 50.0);
}

namespace {

// Each row of a table as a preview shows it: NULL as an empty cell, bytes as their literal,
// every other value as SQLite's text of it; the columns joined by '|'.
QStringList shownRows(TDLSQLiteDatabase &db, const QString &table, const QStringList &columns)
{
    QStringList cells;
    for (const QString &column : columns)
        cells << s("case typeof(\"%1\") when 'blob' then quote(\"%1\") when 'null' then '' else cast(\"%1\" as text) end")
                     .arg(column);
    return testsupport::SQLiteRows(*db.SQLite3Driver(), db.Handle(),
                                   s("select %1 from %2 order by rowid").arg(cells.join(s(" || '|' || ")), table));
}

} // namespace

// First lines of every shape, judged three ways: what the paste stores is what SQLite's INSERT
// of the same cells stores, the header box is offered and checked only where every cell of the
// first line names a column, and the mapping's preview shows exactly the values stored. The
// mapping pairs the columns as the dialog does at first: a column with the target's column of
// its name, a column under a generated one with none.
TEST_F(PasteJudgedByInsert, FirstLinesOfEveryShapeAreShownAndStoredAsTheInsertStoresThem)
{
    struct Case
    {
        const char *name;
        const char *columns; // of table %1
        QByteArray text;
        const char *insert;
        bool offered;
        bool checked;
    };
    const Case cases[] = {
        // One cell equal to a column's name makes no header: every line is a row, by position.
        {"one cell names a column", "name TEXT, red INTEGER, green INTEGER, blue INTEGER",
         "red\t255\t0\t0\r\ngreen\t0\t255\t0\r\nblue\t0\t0\t255\r\n",
         "(name, red, green, blue) values ('red', '255', '0', '0'), ('green', '0', '255', '0'), ('blue', '0', '0', '255')",
         true, false},
        {"values that are names of other columns", "status TEXT, open INTEGER, closed INTEGER",
         "closed\t3\t12\r\nopen\t7\t1\r\n", "(status, open, closed) values ('closed', '3', '12'), ('open', '7', '1')",
         true, false},
        {"some cells name columns", "name TEXT, qty INTEGER, note TEXT", "name\tqty\tBemerkung\r\nA\t1\tx\r\n",
         "(name, qty, note) values ('name', 'qty', 'Bemerkung'), ('A', '1', 'x')", true, false},
        {"every cell names a column, in another order", "name TEXT, qty INTEGER, note TEXT",
         "NOTE\tname\r\nx\tA\r\ny\tB\r\n", "(note, name) values ('x', 'A'), ('y', 'B')", true, true},
        // Placeholders of any language are cells of a row, whatever stands below them.
        {"#NV over numbers", "name TEXT, qty REAL", "Apfel\t#NV\r\nBirne\t2\r\nKiwi\t3\r\n",
         "(name, qty) values ('Apfel', '#NV'), ('Birne', '2'), ('Kiwi', '3')", true, false},
        {"TBD over numbers", "name TEXT, qty REAL", "Apfel\tTBD\r\nBirne\t2,5\r\n",
         "(name, qty) values ('Apfel', 'TBD'), ('Birne', '2,5')", true, false},
        {"k.A. over numbers", "name TEXT, qty REAL", "Apfel\tk.A.\r\nBirne\t2\r\n",
         "(name, qty) values ('Apfel', 'k.A.'), ('Birne', '2')", true, false},
        {"unknown over numbers", "name TEXT, qty REAL", "Apfel\tunknown\r\nBirne\t2\r\n",
         "(name, qty) values ('Apfel', 'unknown'), ('Birne', '2')", true, false},
        {"a word over numbers", "name TEXT, qty REAL", "Artikel\tMenge\r\nBirne\t2\r\n",
         "(name, qty) values ('Artikel', 'Menge'), ('Birne', '2')", true, false},
        // One line of comma- or semicolon-separated values is cut as such; one that gives more
        // values than the target has columns is one text.
        {"one line of comma-separated values", "name TEXT, qty INTEGER", "Apfel,3",
         "(name, qty) values ('Apfel', '3')", false, false},
        {"one line with a quoted decimal comma", "name TEXT, qty REAL", "Apfel,\"1,5\"\r\n",
         "(name, qty) values ('Apfel', '1.5')", false, false},
        {"one line of semicolon-separated values", "name TEXT, qty REAL", "Apfel;1,5",
         "(name, qty) values ('Apfel', '1.5')", false, false},
        {"one line with a comma into one column", "note TEXT", "Hello, world", "(note) values ('Hello, world')",
         false, false},
        // A column the grid shows that takes no value keeps the others in their places.
        {"a generated column among them", "a INTEGER, g AS (a * 2), b TEXT", "1\t2\tx\r\n3\t6\ty\r\n",
         "(a, b) values ('1', 'x'), ('3', 'y')", true, false},
        // Each column by its own reading, and the preview as the column's affinity stores it.
        {"a column of either reading beside one of decimal commas", "n INTEGER, m REAL",
         "1.000\t1,5\r\n2.000\t2.000\r\n", "(n, m) values ('1.000', '1.5'), ('2.000', '2000')", true, false},
        // The cells a short row lacks are empty cells: the column's default, NULL without one.
        {"a short row", "name TEXT, qty INTEGER DEFAULT 9, note TEXT DEFAULT 'n', other",
         "name\tqty\tnote\tother\r\nA\t1\t2\t3\r\nB\r\nC\t\t\t\r\n",
         "(name, qty, note, other) values ('A', '1', '2', '3')\n(name, other) values ('B', NULL)\n"
         "(name, other) values ('C', NULL)",
         true, true},
        {"a first line shorter than the lines after it", "name TEXT, qty INTEGER DEFAULT 9, note TEXT DEFAULT 'n'",
         "B\r\nA\t1\t2\r\n", "(name) values ('B')\n(name, qty, note) values ('A', '1', '2')", true, false},
    };
    for (const Case &c : cases) {
        TPasteOptions offered;
        std::vector<QStringList> preview;
        QStringList previewed;
        const Outcome outcome = judge(
            {s("create table %1(") + s(c.columns) + u')'}, c.text, s(c.insert), true,
            [&](TDataSet &, TDataSet &, QStringList &sourceFields, QStringList &destFields, const QString &,
                TPasteOptions &options) {
                offered = options;
                QStringList sources, dests;
                for (const QString &source : sourceFields)
                    if (destFields.contains(source)) {
                        sources << source;
                        dests << source;
                    }
                sourceFields = sources;
                destFields = dests;
                previewed = dests;
                preview = options.StoredRows(sources, dests, options.OfferFirstLine && options.FirstLineIsHeader,
                                             options.EmptyCellsAreText);
            });
        EXPECT_EQ(outcome.message, s("<no exception>")) << c.name;
        EXPECT_EQ(outcome.insertError, QString()) << c.name;
        EXPECT_EQ(outcome.pasted, outcome.inserted) << c.name;
        EXPECT_EQ(outcome.count, outcome.inserted.size()) << c.name;
        EXPECT_EQ(offered.OfferFirstLine, c.offered) << c.name;
        if (c.offered)
            EXPECT_EQ(offered.FirstLineIsHeader, c.checked) << c.name;
        // The rows the insert stored, as the preview shows them.
        exec({s("create table e(") + s(c.columns) + u')'});
        db->Execute(s("savepoint shown"));
        for (const QString &values : s(c.insert).split(u'\n'))
            db->Execute(s("insert into e") + values);
        QStringList shown;
        for (const QStringList &row : preview)
            shown << row.join(u'|');
        EXPECT_EQ(shown, shownRows(*db, s("e"), previewed)) << c.name;
        db->Execute(s("rollback to shown"));
        db->Execute(s("release shown"));
        exec({s("drop table e")});
    }
}

namespace {

// Gives a device's bytes a few at a time after its first read (where the shape of the text is
// judged), as a pipe or a slow disk may: a record read from bytes is then cut at every point.
class TTricklingDevice : public QIODevice
{
public:
    // Largest: the most bytes a read after the first gives.
    TTricklingDevice(QByteArray bytes, std::mt19937 &random, unsigned largest = 7)
        : m_bytes(std::move(bytes)), m_random(random), m_largest(largest)
    {
    }
    qint64 size() const override { return m_bytes.size(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 at = pos();
        qint64 n = std::min(maxSize, m_bytes.size() - at);
        if (!std::exchange(m_first, false))
            n = std::min(n, qint64(m_random() % m_largest + 1));
        std::memcpy(data, m_bytes.constData() + at, size_t(n));
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    std::mt19937 &m_random;
    unsigned m_largest;
    bool m_first = true;
};

// All a reading of text tells: its failure, or the names, the column readings, the flags, and
// each row's line and cells (kind and text).
QString describeRows(const std::vector<TValueRows> &batches)
{
    if (batches.empty())
        return s("no rows");
    const TValueRows &last = batches.back();
    QStringList out{last.Names.join(u'|')};
    QString readings;
    for (size_t i = 0; i < last.ColumnReadings.size(); ++i)
        readings += QString::number(last.ColumnReadings[i]) + u'/' + QString::number(last.FirstRowReadings[i]) + u' ';
    out << readings << s("header %1 %2").arg(batches.front().FirstRowMayBeHeader).arg(last.FirstRowLooksLikeHeader);
    for (const TValueRows &rows : batches) {
        TValueRows::TReader reader(rows);
        TValueRows::TKind kind;
        Value value;
        for (qint64 row = 0; row < rows.RowCount(); ++row) {
            QString line = QString::number(rows.LineOf(row)) + u':';
            for (qsizetype column = 0; column < rows.Names.size(); ++column) {
                reader.Next(kind, value);
                line += QString::number(int(kind)) + u'=' + value.toString() + u'|';
            }
            out << line;
        }
    }
    return out.join(u'\n');
}

QString readWhole(const QByteArray &bytes, const QStringList &targets)
{
    std::vector<TValueRows> rows(1);
    const QString failure = exceptionMessage([&] { ReadClipRows(TClipForm::Text, bytes, targets, rows[0]); });
    return failure.isEmpty() ? describeRows(rows) : failure;
}

} // namespace

// A byte-order mark is no character of the text also when a device gives it a byte at a time:
// the first column's name is the same as from the text read whole.
TEST(PasteReading, AByteOrderMarkGivenAByteAtATimeIsNoCharacter)
{
    const QByteArray text("\xEF\xBB\xBFmark,b\r\n1,2\r\n");
    std::mt19937 random(1);
    TTricklingDevice device(text, random, 1);
    device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    TDelimitedRowsReader reader(device, QStringList());
    TValueRows rows;
    ASSERT_TRUE(reader.Read(rows, 10));
    EXPECT_EQ(reader.Names(), (QStringList{s("mark"), s("b")}));
    EXPECT_EQ(rows.RowCount(), 1);
}

// UTF-8 text is read by its bytes, and text in other encodings by its characters: a generated
// text (from a printed seed) of quoted values, doubled quotes, line breaks inside and outside
// quotes, lone CRs, blanks after a closing quote, stray quotes, empty lines, placeholders,
// numbers of both separators and characters beyond ASCII reads the same in UTF-8 as in
// UTF-16, whole and given a few bytes at a time in batches of three rows.
TEST(PasteReading, Utf8TextReadsAsTheSameTextInUtf16)
{
    const unsigned seed = qEnvironmentVariableIsSet("TAVIRO_PASTE_READING_SEED")
                              ? qEnvironmentVariable("TAVIRO_PASTE_READING_SEED").toUInt()
                              : std::random_device{}();
    std::printf("seed %u (TAVIRO_PASTE_READING_SEED repeats it)\n", seed);
    std::mt19937 random(seed);
    const auto pick = [&random](const auto &choices) { return choices[random() % std::size(choices)]; };
    const char *const cells[] = {"abc", "1,234.5", "1.234,5", "12", "-3e4", "1,5", ".5", "", "\"\"", "\"a,b\"",
                                 "\"say \"\"hi\"\"\"", "\"l1\r\nl2\"", "\"x\"  ", "caf\xC3\xA9", "\xE2\x82\xAC 5",
                                 "\xF0\x9F\x98\x80", "\xEF\xBB\xBFmark", " pad ", "[BLOB_DATA]", "\"[BLOB_DATA]\"",
                                 "a\"b", "\"open", "1.000", "x;y", "\"q\"\"\"", "0012", "\"t\"\t"};
    const char *const ends[] = {"\r\n", "\n", "\r\n", "\n", "\r"};
    const char delimiters[] = {',', ',', ';', '|'};
    const QStringList targets{s("a"), s("b"), s("c"), s("d"), s("e")};
    for (int round = 0; round < 120; ++round) {
        const char delimiter = pick(delimiters);
        // Lone CRs end lines only in a text that has no LF at all.
        const bool loneCR = random() % 8 == 0;
        QByteArray text;
        const int lines = int(random() % 8) + 1;
        const int width = int(random() % 4) + 1;
        for (int line = 0; line < lines; ++line) {
            if (random() % 10 == 0) {
                text += loneCR ? "\r" : pick(ends);
                continue;
            }
            const int count = random() % 6 == 0 ? int(random() % 5) + 1 : width;
            for (int cell = 0; cell < count; ++cell) {
                if (cell > 0)
                    text += delimiter;
                QByteArray value = pick(cells);
                if (loneCR)
                    value.replace('\n', ' ');
                text += value;
            }
            if (line + 1 < lines || random() % 2)
                text += loneCR ? "\r" : pick(ends);
        }
        const QStringList names = random() % 2 ? targets : QStringList();
        const QString utf16Text = QString::fromUtf8(text);
        QByteArray utf16("\xFF\xFE", 2);
        utf16.append(reinterpret_cast<const char *>(utf16Text.utf16()), utf16Text.size() * 2);
        const QString expected = readWhole(utf16, names);
        EXPECT_EQ(readWhole(text, names), expected) << "round " << round << " text " << text.toStdString();

        std::vector<TValueRows> batches;
        const QString failure = exceptionMessage([&] {
            TTricklingDevice device(text, random);
            device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
            TDelimitedRowsReader reader(device, names);
            for (;;) {
                TValueRows batch;
                if (!reader.Read(batch, 3))
                    break;
                batches.push_back(std::move(batch));
            }
        });
        const QString trickled = failure.isEmpty() ? describeRows(batches) : failure;
        // Lines are counted per batch, and a reader of a device names only the columns.
        if (!expected.startsWith(s("Line")) && expected != s("no rows"))
            EXPECT_EQ(trickled.section(u'\n', 0, 0), expected.section(u'\n', 0, 0)) << "round " << round;
        else
            EXPECT_EQ(trickled, expected) << "round " << round << " text " << text.toStdString();
    }
}
