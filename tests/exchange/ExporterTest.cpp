// The writers over real queries of a real file: which rows and columns they write, when they
// report progress, and how each value comes out, by the class SQLite stored it with.
#include "ExchangeTestSupport.h"

#include "Vmx.Data.ExportToCSV.h"
#include "Vmx.Data.ExportToJSON.h"
#include "Vmx.Data.ExportToTSV.h"
#include "Vmx.MemDataSet.h"

#include <QFile>
#include <QLocale>

#include <cmath>
#include <limits>

using namespace vmx;
using exchangetest::s;
using testing_support::exceptionMessage;

namespace {

// Adds a table of numbered rows to the fixture, which gives each test its own database file and
// keeps the queries it opened alive until TearDown.
struct Exporter : exchangetest::DatabaseTest
{
    // A table n(id, label) of ids 1 .. count.
    TDLSQLDataSet &numbers(int count)
    {
        // The recursion goes on while x is below count, so count 3 gives 1, 2 and 3. Its first
        // select has no condition, so even a count of 0 would insert the row 1.
        exec({s("create table n(id integer primary key, label text)"),
              QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c where x < %1) "
                             "insert into n select x, 'row ' || x from c")
                  .arg(count)});
        return query(s("select * from n"));
    }
};

// Exports to memory with a new exporter for each call, so field names filled in by one export do
// not carry over to the next. Arguments left empty leave the choice to the exporter: the visible
// fields, and every row.
QByteArray utf8Tsv(TDataSet &ds, QStringList fields = {}, std::vector<int> numbers = {}, QList<QByteArray> bookmarks = {})
{
    TTSVExporter tsv;
    tsv.DataSet = &ds;
    tsv.Encoding = TEncoding::Default();
    tsv.FieldNames = fields;
    tsv.RecordNumbers = numbers;
    tsv.Bookmarks = bookmarks;
    QByteArray bytes;
    tsv.Export(bytes);
    return bytes;
}

// No preamble is asked for, so the bytes begin with the header itself.
QByteArray csvBinary(TDataSet &ds)
{
    TCSVExporter csv;
    csv.DataSet = &ds;
    csv.Encoding = TEncoding::Default();
    csv.Delimiter = u',';
    QByteArray bytes;
    csv.Export(bytes);
    return bytes;
}

// No encoding is set: the document is plain ASCII, with every other character escaped, as the
// escape tests below check.
QByteArray json(TDataSet &ds, bool includeBlobs = true)
{
    TJSONExporter writer;
    writer.DataSet = &ds;
    writer.IncludeBlobs = includeBlobs;
    QByteArray bytes;
    writer.Export(bytes);
    return bytes;
}

} // namespace

// A report comes at each multiple of 673 rows and once more when the export ends, even if the
// count is the same: 673 rows report 673 twice, 1347 rows report 673, 1346 and 1347, and an empty
// table reports a single 0.
TEST_F(Exporter, ProgressComesEvery673RowsAndOnceMoreAtTheEnd)
{
    const struct
    {
        int rows;
        std::vector<qint64> reports;
    } cases[] = {{0, {0}}, {673, {673, 673}}, {674, {673, 674}}, {1347, {673, 1346, 1347}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rows);
        db->Execute(s("drop table if exists n"));
        // numbers(0) would hold one row, because its recursion starts from an unconditional 1, so
        // the empty case makes its table by itself.
        TDLSQLDataSet &ds = c.rows ? numbers(c.rows) : (exec({s("create table n(id integer)")}), query(s("select * from n")));
        TCSVExporter csv;
        csv.DataSet = &ds;
        csv.Encoding = TEncoding::Default();
        csv.Delimiter = u',';
        std::vector<qint64> reports;
        csv.OnProgress = [&](TBaseDataSetExporter &, qint64 count) { reports.push_back(count); };
        QByteArray bytes;
        csv.Export(bytes);
        EXPECT_EQ(reports, c.reports);
        // No label holds a line break, so each CRLF counted is the end of one line.
        EXPECT_EQ(bytes.count("\r\n"), c.rows + 1) << "header and every row";
    }

    TCSVExporter unset;
    unset.Encoding = TEncoding::Default();
    bool reported = false;
    unset.OnProgress = [&](TBaseDataSetExporter &, qint64) { reported = true; };
    // The old content shows that Export empties the buffer even when no dataset is set.
    QByteArray bytes("left over");
    unset.Export(bytes);
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_FALSE(reported) << "nothing to read, nothing reported";
}

TEST_F(Exporter, RowsComeByNumberThenByBookmarkThenAllOfThem)
{
    TDLSQLDataSet &ds = numbers(3000);
    // A numbers list wins over bookmarks, and both are used in their own order.
    ds.SetRecNo(3);
    // The bookmark is taken on row 3 and has to stay usable after the cursor has moved elsewhere.
    const QByteArray third = ds.GetBookmark();
    ds.First();
    // If the bookmark were used as well, a line with 3 would appear. The numbers are out of order
    // on purpose: 2 must come last, not first.
    EXPECT_EQ(utf8Tsv(ds, {s("id")}, {5, 6, 9, 2}, {third}), "id\r\n5\r\n6\r\n9\r\n2\r\n");
    EXPECT_EQ(ds.RecNo(), 2) << "the cursor stays on the last row read";
    ds.SetRecNo(1);
    const QByteArray first = ds.GetBookmark();
    EXPECT_EQ(utf8Tsv(ds, {s("id")}, {}, {third, first}), "id\r\n3\r\n1\r\n");
    // Neither: every row, also those the dataset had not read yet.
    ds.First();
    const QByteArray all = utf8Tsv(ds, {s("id")});
    // The 3000 rows and the header.
    EXPECT_EQ(all.count("\r\n"), 3001);
    EXPECT_TRUE(all.endsWith("\r\n2999\r\n3000\r\n"));
    // A number past the rows is refused, not written as another row.
    EXPECT_EQ(exceptionMessage([&] { utf8Tsv(ds, {s("id")}, {1, 3001}); }), s("Record 3001 not found"));
}

// With no names given, the first export fills FieldNames from the visible fields. The list then
// belongs to the exporter, so a caller who wants other fields in a later run has to replace it.
TEST_F(Exporter, TheVisibleDataFieldsUnlessTheCallerNamesOthers)
{
    TDLSQLDataSet &ds = goldenTable();
    // The query carries a hidden rowid column to edit by: not written unless named.
    const TField *rowid = nullptr;
    for (const auto &field : ds.Fields())
        if (!field->Visible())
            rowid = field.get();
    ASSERT_NE(rowid, nullptr);
    TTSVExporter tsv;
    tsv.DataSet = &ds;
    tsv.Encoding = TEncoding::Default();
    QByteArray bytes;
    tsv.Export(bytes);
    EXPECT_EQ(tsv.FieldNames, (QStringList{s("id"), s("name"), s("data")})) << "filled once, and kept";
    EXPECT_TRUE(bytes.startsWith("id\tname\tdata\r\n"));

    tsv.FieldNames = {s("name"), rowid->FieldName()};
    tsv.Export(bytes);
    // Named fields come in the caller's order, here without id. The row ids 1 and 2 stand after
    // the names, and the second line begins with the tab because its name is NULL.
    EXPECT_EQ(bytes, (s("name\t") + rowid->FieldName() + s("\r\na,b\t1\r\n\t2\r\n")).toUtf8());
}

// Values leave as SQLite stored them, whatever the column is declared as.
TEST_F(Exporter, ValuesTravelByStorageClass)
{
    // Most values do not fit the declared type, yet column affinity still acts on insert: 12 and
    // 1.5 become text in the TEXT column, while 'abc' stays text in the INTEGER one. The BLOB is
    // kept as it is, and 9e999 is too large for a double, so infinity is stored.
    exec({s("create table v(i INTEGER, t TEXT, d DATETIME, b BOOLEAN, r REAL)"),
          s("insert into v values ('abc', x'00FF', '2024-01-01T10:00Z', 'yes', 'n/a'), "
            "(9223372036854775807, 12, 45292.5, 1, 0.1), (-9223372036854775808, 1.5, 2460311, 0, 1e300), "
            "(NULL, '', NULL, NULL, 9e999), (NULL, NULL, NULL, NULL, -9e999), (NULL, NULL, NULL, NULL, 3.0)")});
    TDLSQLDataSet &ds = query(s("select * from v"));
    // Text that looks like a number is quoted, "12" and "1.5", so it can be told from the bare
    // integers and reals. An empty text is written as a pair of quotes, and NULL as nothing at
    // all.
    EXPECT_EQ(csvBinary(ds), QByteArray("i,t,d,b,r\r\n"
                                        "abc,x'00FF',2024-01-01T10:00Z,yes,n/a\r\n"
                                        "9223372036854775807,\"12\",45292.5,1,0.1\r\n"
                                        "-9223372036854775808,\"1.5\",2460311,0,1e+300\r\n"
                                        ",\"\",,,9e999\r\n"
                                        ",,,,-9e999\r\n"
                                        ",,,,3.0\r\n"));
    // TSV has no quotes to tell values apart: the text 12 looks like a number, an empty text looks
    // like NULL, and a BLOB is only a placeholder.
    EXPECT_EQ(utf8Tsv(ds), QByteArray("i\tt\td\tb\tr\r\n"
                                      "abc\t[BLOB_DATA]\t2024-01-01T10:00Z\tyes\tn/a\r\n"
                                      "9223372036854775807\t12\t45292.5\t1\t0.1\r\n"
                                      "-9223372036854775808\t1.5\t2460311\t0\t1e+300\r\n"
                                      "\t\t\t\t9e999\r\n"
                                      "\t\t\t\t-9e999\r\n"
                                      "\t\t\t\t3.0\r\n"));
    const QByteArray document = json(ds);
    // A NULL field is left out of its row, so the last rows hold r alone. A BLOB in a column not
    // declared as one is wrapped in an object with its Base64: the bytes 00 FF are AP8=. Infinity
    // is written as 9e999, which JSON's grammar accepts as a number.
    EXPECT_TRUE(document.endsWith(
        "\"rows\":[{\"i\":\"abc\",\"t\":{\"blob\":\"AP8=\"},\"d\":\"2024-01-01T10:00Z\",\"b\":\"yes\",\"r\":\"n\\/a\"},"
        "{\"i\":9223372036854775807,\"t\":\"12\",\"d\":45292.5,\"b\":1,\"r\":0.1},"
        "{\"i\":-9223372036854775808,\"t\":\"1.5\",\"d\":2460311,\"b\":0,\"r\":1e+300},"
        "{\"t\":\"\",\"r\":9e999},{\"r\":-9e999},{\"r\":3.0}]}"))
        << document.constData();
}

TEST_F(Exporter, NumbersIgnoreTheLocalesDecimalComma)
{
    exec({s("create table m(x REAL, c CURRENCY)"), s("insert into m values (1.5, 2.25), (-0.001, 1000000.5)")});
    TDLSQLDataSet &ds = query(s("select * from m"));
    // The second source is a plain float field in memory, so both ways a number can reach the
    // writer are checked: from SQLite's storage and from a typed field.
    auto memory = std::make_unique<TDLMemDataSet>();
    memory->FieldDefs().Add(s("x"), ftFloat);
    memory->Open();
    memory->Append();
    memory->FieldByName(s("x"))->SetAsFloat(1.5);
    memory->Post();

    // A QLocale made without arguments takes the default of that moment, so it has to be made
    // before the default changes.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ASSERT_EQ(QLocale().toString(1.5), s("1,5")) << "the locale does write a comma";
    const QByteArray fromFile = csvBinary(ds);
    const QByteArray fromMemory = csvBinary(*memory);
    // The default locale belongs to the whole process, so it is put back before the results are
    // compared.
    QLocale::setDefault(saved);
    EXPECT_EQ(fromFile, "x,c\r\n1.5,2.25\r\n-0.001,1000000.5\r\n");
    EXPECT_EQ(fromMemory, "x\r\n1.5\r\n");
}

TEST_F(Exporter, CSVQuotesTextOnlyWhereItMust)
{
    exec({s("create table q(a TEXT, n INTEGER)"),
          s("insert into q values ('plain', 1), ('say \"hi\"', 2), ('', 3), ('two\r\nlines', NULL), (NULL, 4)")});
    TDLSQLDataSet &ds = query(s("select * from q"));
    // A quote inside a text is doubled, and a line break is kept inside the quotes. The empty text
    // gives "" while the NULL in the last row gives nothing before its comma.
    EXPECT_EQ(csvBinary(ds), QByteArray("a,n\r\nplain,1\r\n\"say \"\"hi\"\"\",2\r\n\"\",3\r\n\"two\r\nlines\",\r\n,4\r\n"));
    TCSVExporter quoted;
    quoted.DataSet = &ds;
    quoted.Encoding = TEncoding::Default();
    quoted.Delimiter = u';';
    quoted.AlwaysQuoteTextValues = true;
    QByteArray bytes;
    quoted.Export(bytes);
    // The option quotes the header names and every text, but not the integers, and NULL stays an
    // empty field: the last line is ;4.
    EXPECT_EQ(bytes, QByteArray("\"a\";\"n\"\r\n\"plain\";1\r\n\"say \"\"hi\"\"\";2\r\n\"\";3\r\n\"two\r\nlines\";\r\n;4\r\n"));
}

TEST_F(Exporter, TSVReplacesTabsAndLineBreaksAndSaysSoOnce)
{
    // The first column has a tab in its name, because the header line needs the same care as the
    // values.
    exec({s("create table w(\"x\ty\" TEXT, z BLOB)"),
          s("insert into w values ('one\ttwo', x'00'), ('three\nfour', NULL), ('five', x'')")});
    TDLSQLDataSet &ds = query(s("select * from w"));
    QStringList log;
    TTSVExporter tsv;
    tsv.DataSet = &ds;
    tsv.Encoding = TEncoding::Unicode();
    tsv.ErrorLog = &log;
    QByteArray bytes;
    tsv.Export(bytes);
    // The whole value is replaced, not just the tab or line break in it. The empty BLOB x'' still
    // gets its placeholder, while NULL gives an empty field.
    EXPECT_EQ(bytes, exchangetest::utf16(s("[INVALID_DATA]\tz\r\n[INVALID_DATA]\t[BLOB_DATA]\r\n"
                                            "[INVALID_DATA]\t\r\nfive\t[BLOB_DATA]\r\n")));
    // Three cells became [INVALID_DATA], one of them in the header, and two became [BLOB_DATA],
    // yet each reason is logged once.
    EXPECT_EQ(log, (QStringList{s("Columns containing TAB, CR or LF characters have been saved as [INVALID_DATA]"),
                                s("Columns containing BLOB data have been saved as [BLOB_DATA]")}));
}

// Text the encoding has no bytes for (bytes that are no UTF-8, a surrogate without its other
// half) is left out as a tab is, and said so once, instead of being written as U+FFFD or "?";
// UTF-16 writes the half as it is. A noncharacter is well-formed UTF-8 and is written.
TEST_F(Exporter, TSVLeavesOutTextItsEncodingCannotHold)
{
    const auto tsv = [](TDataSet &ds, const TEncodingPtr &encoding, QStringList *log) {
        TTSVExporter exporter;
        exporter.DataSet = &ds;
        exporter.Encoding = encoding;
        exporter.ErrorLog = log;
        QByteArray bytes;
        exporter.Export(bytes);
        return bytes;
    };
    const QString said = s("Columns containing text that the encoding cannot hold have been saved as [INVALID_DATA]");
    // The casts take the bytes as text without checking them. 61 FF is an "a" and a byte that
    // never occurs in UTF-8; EF BF BE is U+FFFE in its regular three-byte form, followed by an
    // "x".
    exec({s("create table v(t TEXT)"),
          s("insert into v values (cast(x'61FF' as text)), (cast(x'EFBFBE78' as text)), ('plain')")});
    QStringList log;
    EXPECT_EQ(tsv(query(s("select * from v")), TEncoding::Default(), &log),
              QByteArray("t\r\n[INVALID_DATA]\r\n\xEF\xBF\xBEx\r\nplain\r\n"));
    EXPECT_EQ(log, QStringList{said});

    // A cast to text reads the BLOB in the encoding of the database, so storing a lone surrogate
    // takes a UTF-16 file: in little-endian order 61 00 is "a" and 00 D8 is the half D800.
    TDLSQLiteDatabase utf16;
    utf16.SetFileName(dir.file(s("utf16.db")));
    utf16.CreateDatabase(0, 4096, s("UTF-16le"), QByteArray());
    utf16.Execute(s("create table v(t TEXT)"));
    utf16.Execute(s("insert into v values (cast(x'610000D8' as text)), ('plain')"));
    // Declared after its database, so it is destroyed before it.
    TDLSQLDataSet halves;
    halves.SetDatabase(&utf16);
    halves.SetSQLStr(s("select * from v"));
    halves.Open();
    log.clear();
    EXPECT_EQ(tsv(halves, TEncoding::Default(), &log), QByteArray("t\r\n[INVALID_DATA]\r\nplain\r\n"));
    EXPECT_EQ(log, QStringList{said});
    log.clear();
    EXPECT_EQ(tsv(halves, TEncoding::Unicode(), &log),
              exchangetest::utf16(s("t\r\na") + QChar(0xD800) + s("\r\nplain\r\n")));
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(Exporter, JSONEscapesEverythingOutsideASCIIAndBreaksBase64Lines)
{
    QByteArray blob;
    // The product runs up to 693 and wraps in a char, so bytes above 127 occur as well.
    for (int i = 0; i < 100; ++i)
        blob.append(char(i * 7));
    exec({s("create table j(t TEXT, b BLOB)")});
    db->Execute(s("insert into j values (?, ?)"),
                {Value(QString::fromUtf8("caf\xC3\xA9 \xF0\x9F\x98\x80 \"q\" a\\b\t\x01/")), Value(blob)});
    exec({s("insert into j values (NULL, NULL), ('', x'')")});
    TDLSQLDataSet &ds = query(s("select * from j"));
    const QByteArray document = json(ds);

    QByteArray base64 = blob.toBase64();
    // A hundred bytes make 34 groups of three, the last one padded, at four characters each: 136.
    // One break after 76 characters therefore leaves a second line of 60.
    ASSERT_EQ(base64.size(), 136);
    QByteArray wrapped = base64.left(76) + "\\r\\n" + base64.mid(76);
    // The slashes are escaped after the break is put in, because the 76 counts Base64 characters;
    // escaping first would move the break.
    wrapped.replace("/", "\\/");
    // A row of NULLs is an empty object, while the empty text and the empty BLOB are empty
    // strings. A character beyond U+FFFF takes two escapes: U+1F600 is D83D and DE00. In a column
    // declared BLOB the Base64 is a plain string.
    EXPECT_EQ(document, "{\"columns\":[{\"name\":\"t\",\"type\":\"text\",\"size\":" + QByteArray::number(ds.FieldByName(s("t"))->Size())
                            + "},{\"name\":\"b\",\"type\":\"blob\",\"size\":0}],\"rows\":["
                              "{\"t\":\"caf\\u00E9 \\uD83D\\uDE00 \\\"q\\\" a\\\\b\\t\\u0001\\/\",\"b\":\""
                            + wrapped + "\"},{},{\"t\":\"\",\"b\":\"\"}]}");
    // Without BLOBs the column leaves both arrays.
    EXPECT_EQ(json(ds, false), "{\"columns\":[{\"name\":\"t\",\"type\":\"text\",\"size\":"
                                   + QByteArray::number(ds.FieldByName(s("t"))->Size())
                                   + "}],\"rows\":[{\"t\":\"caf\\u00E9 \\uD83D\\uDE00 \\\"q\\\" a\\\\b\\t\\u0001\\/\"},{},{\"t\":\"\"}]}");
}

TEST_F(Exporter, JSONLongTextReadsBackAsStored)
{
    // Longer than the pieces the writer escapes a text in, with every kind of escape around
    // their edges, a surrogate pair split between two pieces among them: SQLite reads the
    // document's string back to the very text stored.
    const QString kinds[] = {s("x"), s("\""), s("\\"), s("/"), s("\t"), QString(QChar(1)), s("\u00E9"), s("\U0001F600"), s("\n")};
    QString text;
    for (int i = 0; text.size() < 3 * 4096 + 7; ++i) {
        // The emoji is two UTF-16 units, so one put in at 4095 has its halves at 4095 and 4096, on
        // both sides of the edge. One round of the nine kinds adds ten units, and the size does
        // stop at exactly 4095 and later at 8191; changing the kinds could make it step over them.
        if (text.size() == 4095 || text.size() == 8191)
            text += s("\U0001F600");
        text += kinds[i % std::size(kinds)];
    }
    exec({s("create table j(t TEXT)")});
    db->Execute(s("insert into j values (?)"), {Value(text)});
    const QByteArray document = json(query(s("select * from j")));
    // Printable ASCII throughout, which also makes the conversion from Latin-1 below lossless.
    EXPECT_TRUE(std::all_of(document.begin(), document.end(), [](char c) { return c > 31 && c < 127; }));
    db->Execute(s("create table d(doc TEXT)"));
    db->Execute(s("insert into d values (?)"), {Value(QString::fromLatin1(document))});
    // SQLite parses the document with its own JSON reader and compares the texts inside the
    // database, so the check does not depend on the writer's idea of an escape.
    EXPECT_EQ(db->GetStringValue(s("select json_extract(doc, '$.rows[0].t') = t from d, j")), s("1"));
}

// Without storage classes to go by, the writer has to choose each JSON form from the field type: a
// Boolean is true rather than 1, and dates and times are strings.
TEST_F(Exporter, JSONTypesOfADatasetWithoutStorageClasses)
{
    TDLMemDataSet ds;
    ds.FieldDefs().Add(s("n"), ftLargeint);
    ds.FieldDefs().Add(s("f"), ftFloat);
    ds.FieldDefs().Add(s("ok"), ftBoolean);
    ds.FieldDefs().Add(s("day"), ftDate);
    ds.FieldDefs().Add(s("at"), ftDateTime);
    ds.FieldDefs().Add(s("clock"), ftTime);
    ds.Open();
    ds.Append();
    // The largest 64-bit integer is far beyond 2^53, so a detour through a double would change its
    // last digits.
    ds.FieldByName(s("n"))->SetAsLargeInt(std::numeric_limits<qint64>::max());
    // The sum is not the double nearest to 0.3, and it takes all 17 digits to read back as the
    // same value: 0.30000000000000004.
    ds.FieldByName(s("f"))->SetAsFloat(0.1 + 0.2);
    ds.FieldByName(s("ok"))->SetAsBoolean(true);
    ds.FieldByName(s("day"))->SetAsString(s("2024-02-29"));
    ds.FieldByName(s("at"))->SetAsString(s("2024-02-29 13:14:15.016"));
    ds.FieldByName(s("clock"))->SetAsString(s("13:14:15.016"));
    ds.Post();
    EXPECT_EQ(json(ds), "{\"columns\":[{\"name\":\"n\",\"type\":\"integer\",\"size\":0},"
                        "{\"name\":\"f\",\"type\":\"float\",\"size\":0},{\"name\":\"ok\",\"type\":\"boolean\",\"size\":0},"
                        "{\"name\":\"day\",\"type\":\"date\",\"size\":0},{\"name\":\"at\",\"type\":\"datetime\",\"size\":0},"
                        "{\"name\":\"clock\",\"type\":\"time\",\"size\":0}],"
                        "\"rows\":[{\"n\":9223372036854775807,\"f\":0.30000000000000004,\"ok\":true,"
                        "\"day\":\"2024-02-29\",\"at\":\"2024-02-29 13:14:15.016\",\"clock\":\"13:14:15.016\"}]}");
}

TEST_F(Exporter, BlobsAreWrittenWholeOrNotAtAll)
{
    // A megabyte is more than the query reads with its rows: the writer loads it.
    exec({s("create table big(id integer primary key, b BLOB)"),
          s("insert into big values (1, randomblob(1048576)), (2, x'0102'), (3, x''), (4, NULL)")});
    TDLSQLDataSet &ds = query(s("select * from big"));
    // randomblob makes other bytes in each run, so the expected ones are read back through hex(),
    // apart from the dataset the writers use.
    const QByteArray stored = QByteArray::fromHex(db->GetStringValue(s("select hex(b) from big where id = 1")).toLatin1());
    ASSERT_EQ(stored.size(), 1048576);
    const QByteArray csv = csvBinary(ds);
    EXPECT_EQ(csv, "id,b\r\n1,x'" + stored.toHex().toUpper() + "'\r\n2,x'0102'\r\n3,x''\r\n4,\r\n");
    const QByteArray document = json(ds);
    // The key, its colon and the opening quote are five characters. Base64 holds no quote, so the
    // next one ends the value.
    const qsizetype start = document.indexOf("\"b\":\"") + 5;
    QByteArray base64 = document.mid(start, document.indexOf('"', start) - start);
    EXPECT_EQ(QByteArray::fromBase64(base64.replace("\\r\\n", "").replace("\\/", "/")), stored);

    // A value that cannot be loaded whole (no table to read it from) is refused, not cut; the
    // JSON document written so far is still complete.
    TDLSQLDataSet &expression = query(s("select id, case id when 2 then zeroblob(300000) else x'01' end as b from big where id < 3"));
    EXPECT_EQ(exceptionMessage([&] { csvBinary(expression); }), s("Could not load data for field b"));
    TJSONExporter writer;
    writer.DataSet = &expression;
    QByteArray partial;
    EXPECT_EQ(exceptionMessage([&] { writer.Export(partial); }), s("Could not load data for field b"));
    // The row that failed is left out altogether, its id too. The column is an expression without
    // a declared type, so the one byte 01 comes wrapped in an object, unlike column b of the table
    // above.
    EXPECT_TRUE(partial.endsWith("\"rows\":[{\"id\":1,\"b\":{\"blob\":\"AQ==\"}}]}")) << partial.constData();
    // Without the data a BLOB needs no loading.
    EXPECT_EQ(utf8Tsv(expression), "id\tb\r\n1\t[BLOB_DATA]\r\n2\t[BLOB_DATA]\r\n");
}

// A megabyte of text, in a column declared with a small size too, is written whole, each of its
// characters of one to three UTF-8 bytes as it is stored.
TEST_F(Exporter, LongTextIsWrittenWhole)
{
    // hex(zeroblob(n)) is n times "00", and each pair is replaced by a short text, which gives n
    // repeats without a long literal. SQLite does not enforce varchar(20), so title takes them
    // all.
    exec({s("create table big(id integer primary key, title varchar(20), body text)"),
          s("insert into big values (1, replace(hex(zeroblob(150001)), '00', 'bü€'), "
            "replace(hex(zeroblob(150000)), '00', 'a€éz')), (2, 'x', NULL)")});
    TDLSQLDataSet &ds = query(s("select * from big"));
    const QByteArray title = db->GetStringValue(s("select title from big where id = 1")).toUtf8();
    const QByteArray body = db->GetStringValue(s("select body from big where id = 1")).toUtf8();
    // The four characters a, €, é and z take 1 + 3 + 2 + 1 = 7 bytes.
    ASSERT_EQ(body.size(), 7 * 150000);
    // The comparison is made inside EXPECT_TRUE, so a mismatch does not print two texts of a
    // megabyte or more.
    EXPECT_TRUE(utf8Tsv(ds) == "id\ttitle\tbody\r\n1\t" + title + '\t' + body + "\r\n2\tx\t\r\n");
    EXPECT_TRUE(csvBinary(ds) == "id,title,body\r\n1," + title + ',' + body + "\r\n2,x,\r\n");
}

TEST_F(Exporter, AFileIsReplacedOnlyByACompleteExport)
{
    exec({s("create table f(b BLOB)"), s("insert into f values (x'01')")});
    // z is an expression too large to come with its row, and there is no column to load it from:
    // naming it makes the export fail midway, while b alone succeeds.
    TDLSQLDataSet &ds = query(s("select b, zeroblob(300000) as z from f"));
    const QString file = dir.file(s("out.csv"));
    TCSVExporter csv;
    csv.DataSet = &ds;
    csv.Encoding = TEncoding::UTF8();
    csv.WriteEncodingPreamble = true;
    csv.Delimiter = u',';
    csv.FieldNames = {s("b")};
    csv.ExportToFile(file);
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The literal is split because b is a hex digit: joined to \xBF it would be read as part of
    // that escape.
    EXPECT_EQ(written.readAll(), "\xEF\xBB\xBF" "b\r\nx'01'\r\n");
    written.close();

    csv.FieldNames = {s("b"), s("z")};
    EXPECT_EQ(exceptionMessage([&] { csv.ExportToFile(file); }), s("Could not load data for field z"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "\xEF\xBB\xBF" "b\r\nx'01'\r\n") << "the earlier file stays";
}

// An export given the file of the database it reads from, or that database's journal, writes
// nothing: SQLite's file is the one it was, and the rows written after it are on disk.
TEST_F(Exporter, AFileOfTheOpenDatabaseIsRefused)
{
    TDLSQLDataSet &ds = numbers(3);
    const QString database = dir.file(s("exchange.db"));
    const QFileInfo before(database);
    TCSVExporter csv;
    csv.DataSet = &ds;
    csv.Encoding = TEncoding::UTF8();
    for (const QString &file : {database, database + s("-journal")}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(exceptionMessage([&] { csv.ExportToFile(file); }),
                  s("Cannot write file \"%1\". The file is in use by a database this program has open.").arg(file));
        EXPECT_EQ(QFileInfo(database).fileTime(QFile::FileModificationTime), before.fileTime(QFile::FileModificationTime));
        EXPECT_EQ(QFileInfo(database).size(), before.size());
        // A refusal has to come before the target is opened for writing, or the second case would
        // leave an empty journal beside the database.
        EXPECT_FALSE(QFileInfo::exists(database + s("-journal")));
    }
    // The connection that was open all along still writes after the refusals. It is then closed,
    // so the new connection below reads its rows from the file.
    exec({s("insert into n values (4, 'after')")});
    // The queries use the database and go first, as in TearDown. From here on ds and the
    // exporter's DataSet refer to a destroyed object.
    queries.clear();
    db.reset();
    TDLSQLiteDatabase fresh;
    fresh.SetFileName(database);
    fresh.Open();
    EXPECT_EQ(fresh.GetStringValue(s("select group_concat(quote(label), ' ') from n")),
              s("'row 1' 'row 2' 'row 3' 'after'"));
}
