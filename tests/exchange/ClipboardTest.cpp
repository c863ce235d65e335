// Rows to the clipboard in every form at once, on the clipboard's in-memory stand-in.
#include "ExchangeTestSupport.h"

#include "FakeClipboard.h"
#include "ScopedService.h"
#include "Vmx.ClipData.Intf.h"
#include "Vmx.ClipData.h"
#include "Vmx.ClipTools.h"
#include "Vmx.ServiceFactory.h"

using namespace vmx;
using exchangetest::s;
using exchangetest::utf16;
using testing_support::exceptionMessage;

namespace {

// The fixture puts a memory clipboard in place of the IClipboard service for each test. A test
// copies a data set, then compares the list from types() and the content from bytes() with literal
// expectations.
struct ClipboardCopy : exchangetest::DatabaseTest
{
    // Must stay declared above scoped: members are initialised in declaration order, and scoped is
    // built from this pointer.
    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
    ScopedService<IClipboard> scoped{clipboard};

    // Keeps the order in which the clipboard holds the formats, so comparing the list checks their
    // sequence as well as their presence.
    QStringList types() const
    {
        QStringList names;
        for (const auto &[type, bytes] : clipboard->mime)
            names << type;
        return names;
    }
    QByteArray bytes(const QString &type) const
    {
        // A missing format is recorded as a failure but does not stop the test; the comparison in
        // the caller then runs on whatever data holds.
        QByteArray data;
        EXPECT_TRUE(clipboard->GetMimeData(type, data)) << type.toStdString();
        return data;
    }
};

// The UTF-16 little-endian byte order mark. The CSV forms are expected to begin with it, the
// tab-separated text and the JSON are not.
const QByteArray bom("\xFF\xFE", 2);

} // namespace

TEST_F(ClipboardCopy, EveryFormOfTheGoldenTable)
{
    TDLSQLDataSet &ds = goldenTable();
    // Through the service the grids use.
    GetService<IDataSetClipboard>()->CopyDataSetToClipboard(&ds, {}, {}, QString());
    EXPECT_EQ(types(), (QStringList{TextClipboardFormat, CSVClipboardFormat, CSVBinaryClipboardFormat,
                                    CSVBinaryQuotedClipboardFormat, JSONDatasetClipboardFormat}));
    // The plain text form is UTF-8 with tabs between fields and CRLF after each row, the last one
    // included. A BLOB appears only as a marker.
    EXPECT_EQ(bytes(TextClipboardFormat), "id\tname\tdata\r\n1\ta,b\t[BLOB_DATA]\r\n2\t\t\r\n");
    // The three CSV forms differ in two ways: the first replaces a BLOB with (BLOB) while the
    // others write it as a hex literal, and the last also quotes the column names. The value a,b
    // is quoted in each of them because it holds the delimiter.
    EXPECT_EQ(bytes(CSVClipboardFormat), bom + utf16(s("id,name,data\r\n1,\"a,b\",(BLOB)\r\n2,,\r\n")));
    EXPECT_EQ(bytes(CSVBinaryClipboardFormat), bom + utf16(s("id,name,data\r\n1,\"a,b\",x'0A1B'\r\n2,,\r\n")));
    EXPECT_EQ(bytes(CSVBinaryQuotedClipboardFormat),
              bom + utf16(s("\"id\",\"name\",\"data\"\r\n1,\"a,b\",x'0A1B'\r\n2,,\r\n")));
    // The size comes from the field itself, so the expected JSON does not depend on how the data
    // set sizes a text column.
    const QByteArray nameSize = QByteArray::number(ds.FieldByName(s("name"))->Size());
    // BLOBs are Base64 here: the bytes 0A 1B become Chs=. The second row has only its id, because
    // NULL fields are left out of a JSON row.
    EXPECT_EQ(bytes(JSONDatasetClipboardFormat),
              "{\"columns\":[{\"name\":\"id\",\"type\":\"integer\",\"size\":0},{\"name\":\"name\",\"type\":\"text\",\"size\":"
                  + nameSize
                  + "},{\"name\":\"data\",\"type\":\"blob\",\"size\":0}],"
                    "\"rows\":[{\"id\":1,\"name\":\"a,b\",\"data\":\"Chs=\"},{\"id\":2}]}");
}

TEST_F(ClipboardCopy, TheSelectedRowsAndColumnsInTheirOrderPlusTheCallersMarker)
{
    exec({s("create table p(id integer primary key, name text, price real)"),
          s("insert into p values (1, 'caf\xC3\xA9', 2.5), (2, 'tea', 1.25), (3, 'jam', 4.0)")});
    TDLSQLDataSet &ds = query(s("select * from p"));
    // Taking a bookmark means moving the cursor to its row. The cursor is then left on row 2,
    // which is not selected, so a copy that failed to restore it would be noticed.
    ds.SetRecNo(3);
    const QByteArray third = ds.GetBookmark();
    ds.SetRecNo(1);
    const QByteArray first = ds.GetBookmark();
    ds.SetRecNo(2);
    // Rows follow the bookmark list (3, then 1) and columns follow the name list (price, then
    // name), both against the order of the table.
    CopyDataSetToClipboard(&ds, {third, first}, {s("price"), s("name")}, s("application/x-taviro-test-list"));
    // The caller's format goes after the CSV forms and before the JSON, not at the end.
    EXPECT_EQ(types(), (QStringList{TextClipboardFormat, CSVClipboardFormat, CSVBinaryClipboardFormat,
                                    CSVBinaryQuotedClipboardFormat, s("application/x-taviro-test-list"),
                                    JSONDatasetClipboardFormat}));
    EXPECT_EQ(bytes(TextClipboardFormat), "price\tname\r\n4.0\tjam\r\n2.5\tcaf\xC3\xA9\r\n");
    // The marker format carries a single zero byte; its presence is the message.
    EXPECT_EQ(bytes(s("application/x-taviro-test-list")), QByteArray(1, '\0'));
    EXPECT_TRUE(bytes(JSONDatasetClipboardFormat)
                    .endsWith("\"rows\":[{\"price\":4.0,\"name\":\"jam\"},{\"price\":2.5,\"name\":\"caf\\u00E9\"}]}"));
    EXPECT_EQ(ds.RecNo(), 2) << "the copy leaves the cursor where it found it";
    EXPECT_FALSE(ds.ControlsDisabled());
}

TEST_F(ClipboardCopy, AMissingFormatIsFalseAndEmptyAndChangesNothing)
{
    TDLSQLDataSet &ds = goldenTable();
    CopyDataSetToClipboard(&ds, {}, {});
    const TClipboardFormats before = clipboard->mime;
    // Filled beforehand to prove that a failed lookup empties the buffer instead of leaving old
    // bytes in it.
    QByteArray data("stale");
    EXPECT_FALSE(GetClipboardBytes(s("application/x-taviro-schema-objects"), data));
    EXPECT_TRUE(data.isEmpty());
    EXPECT_EQ(clipboard->mime, before);
    // The same buffer is used again, now for a format that is there, so the earlier miss must not
    // affect a later read.
    EXPECT_TRUE(GetClipboardBytes(CSVBinaryClipboardFormat, data));
    EXPECT_TRUE(data.startsWith(bom));
}

TEST_F(ClipboardCopy, AFailureKeepsTheFormsPutBeforeIt)
{
    exec({s("create table f(id integer)"), s("insert into f values (1)")});
    // The BLOB of an expression cannot be read again whole: the text forms go, the binary fail.
    TDLSQLDataSet &ds = query(s("select id, zeroblob(300000) as z from f"));
    // The first two forms need only a marker for the BLOB. The third, CSV with binary values,
    // needs its bytes, and there the copy throws.
    EXPECT_EQ(exceptionMessage([&] { CopyDataSetToClipboard(&ds, {}, {}); }), s("Could not load data for field z"));
    EXPECT_EQ(types(), (QStringList{TextClipboardFormat, CSVClipboardFormat}));
    EXPECT_EQ(bytes(CSVClipboardFormat), bom + utf16(s("id,z\r\n1,(BLOB)\r\n")));
    // The controls must be enabled again even when the copy ends in an exception, or the data set
    // would stay cut off from its views.
    EXPECT_FALSE(ds.ControlsDisabled());
}

TEST_F(ClipboardCopy, EveryFormOfMixedValuesInRowsApart)
{
    // A long text holding the CSV's quote and delimiter; a BLOB with a zero byte and an empty
    // one; reals at the edges of their text; text that looks like a number; rows not next to
    // each other, the middle one all NULL.
    exec({s("create table m(id INTEGER, r REAL, t TEXT, b BLOB, d DATE, x)"),
          s("insert into m values (1, 0.1, replace(hex(zeroblob(400)), '00', 'say \"hi\", '), x'00FF', "
            "'2024-01-02 03:04:05', 3), (2, 2.5, 'not copied', NULL, NULL, NULL), "
            "(NULL, NULL, NULL, NULL, NULL, NULL), (4, 4.5, 'not copied', NULL, NULL, NULL), "
            "(-9223372036854775808, -1e300, 'tab\there \xC3\xA9', x'', '', '12')")});
    TDLSQLDataSet &ds = query(s("select * from m"));
    QList<QByteArray> bookmarks;
    // Rows 2 and 4 hold the text 'not copied', so a copy that took the whole range between the
    // bookmarks would show it.
    for (const int recNo : {1, 3, 5}) {
        ds.SetRecNo(recNo);
        bookmarks << ds.GetBookmark();
    }
    ds.SetRecNo(2);
    CopyDataSetToClipboard(&ds, bookmarks, {});

    // Matches the SQL above: hex(zeroblob(400)) is 800 zeros, or 400 pairs of 00, and each pair is
    // replaced by the phrase.
    const QString phrase = s("say \"hi\", ").repeated(400);
    // CSV quoting doubles every inner quote and then wraps the whole value. The replacement works
    // on a copy, since phrase is needed unchanged for the text and JSON forms.
    const QString quotedPhrase = u'"' + QString(phrase).replace(u'"', s("\"\"")) + u'"';
    // Quotes and commas pass through the text form as they are, but a value with a tab would split
    // into two columns, so [INVALID_DATA] takes its place. The all-NULL row is just its five tabs.
    EXPECT_EQ(bytes(TextClipboardFormat),
              (s("id\tr\tt\tb\td\tx\r\n1\t0.1\t") + phrase + s("\t[BLOB_DATA]\t2024-01-02 03:04:05\t3\r\n\t\t\t\t\t\r\n")
               + s("-9223372036854775808\t-1e+300\t[INVALID_DATA]\t[BLOB_DATA]\t\t12\r\n"))
                  .toUtf8());
    // Builds the CSV text from the parts that vary between the three forms; the digit in a
    // parameter name is the row it belongs to. The fixed parts hold two distinctions: an empty
    // text is written as "" while NULL is nothing at all, and the text '12' is quoted while the
    // number 3 is not.
    const auto csv = [&](const QString &header, const QString &blob1, const QString &date, const QString &blob5,
                         const QString &text5) {
        return bom
               + utf16(header + s("\r\n1,0.1,") + quotedPhrase + u',' + blob1 + u',' + date + s(",3\r\n,,,,,\r\n")
                       + s("-9223372036854775808,-1e+300,") + text5 + u',' + blob5 + s(",\"\",\"12\"\r\n"));
    };
    const QString header = s("id,r,t,b,d,x"), date = s("2024-01-02 03:04:05"), text5 = s("tab\there \xC3\xA9");
    EXPECT_EQ(bytes(CSVClipboardFormat), csv(header, s("(BLOB)"), date, s("(BLOB)"), text5));
    EXPECT_EQ(bytes(CSVBinaryClipboardFormat), csv(header, s("x'00FF'"), date, s("x''"), text5));
    // Only this form quotes the date and the text with a tab; numbers and hex literals stay bare.
    EXPECT_EQ(bytes(CSVBinaryQuotedClipboardFormat),
              csv(s("\"id\",\"r\",\"t\",\"b\",\"d\",\"x\""), s("x'00FF'"), u'"' + date + u'"', s("x''"),
                  u'"' + text5 + u'"'));
    const QByteArray tSize = QByteArray::number(ds.FieldByName(s("t"))->Size());
    // Column x has no declared type and is reported as text, yet its row values keep their own
    // kind: 3 is written as a number and '12' as a string.
    const QByteArray xColumn = "{\"name\":\"x\",\"type\":\"text\",\"size\":" + QByteArray::number(ds.FieldByName(s("x"))->Size()) + "}";
    // The NULL row becomes an empty object, whereas the empty BLOB and the empty date stay as
    // empty strings. The bytes 00 FF are AP8= in Base64.
    EXPECT_EQ(bytes(JSONDatasetClipboardFormat),
              "{\"columns\":[{\"name\":\"id\",\"type\":\"integer\",\"size\":0},{\"name\":\"r\",\"type\":\"float\",\"size\":0},"
              "{\"name\":\"t\",\"type\":\"text\",\"size\":"
                  + tSize
                  + "},{\"name\":\"b\",\"type\":\"blob\",\"size\":0},{\"name\":\"d\",\"type\":\"date\",\"size\":0},"
                  + xColumn + "],\"rows\":[{\"id\":1,\"r\":0.1,\"t\":\""
                  + QString(phrase).replace(u'"', s("\\\"")).toUtf8()
                  + "\",\"b\":\"AP8=\",\"d\":\"2024-01-02 03:04:05\",\"x\":3},{},"
                    "{\"id\":-9223372036854775808,\"r\":-1e+300,\"t\":\"tab\\there \\u00E9\",\"b\":\"\",\"d\":\"\",\"x\":\"12\"}]}");
    EXPECT_EQ(ds.RecNo(), 2);
}

TEST_F(ClipboardCopy, ManyRowsApartReachEveryFormWhole)
{
    // Enough rows that the forms' sizes are estimated from the first ones, which are shorter.
    exec({s("create table w(id integer primary key, name text)"),
          s("with recursive c(x) as (select 1 union all select x + 1 from c where x < 3000) "
            "insert into w select x, 'name ' || x || case when x > 1000 then hex(zeroblob(x % 50)) else '' end from c")});
    TDLSQLDataSet &ds = query(s("select * from w"));
    QList<QByteArray> bookmarks;
    // Takes the odd rows only, 1500 of the 3000, so no two selected rows are neighbours.
    for (int recNo = 1; recNo <= 3000; recNo += 2) {
        ds.SetRecNo(recNo);
        bookmarks << ds.GetBookmark();
    }
    CopyDataSetToClipboard(&ds, bookmarks, {});
    // SQLite builds the expected rows itself, with char(9) between fields and CRLF between rows.
    // group_concat puts no separator after the last row, so the final CRLF is added in the
    // comparisons.
    const QString rows = db->GetStringValue(
        s("select group_concat(id || char(9) || name, char(13, 10)) from (select * from w where id % 2 = 1 order by id)"));
    EXPECT_EQ(bytes(TextClipboardFormat), (s("id\tname\r\n") + rows + s("\r\n")).toUtf8());
    // Swapping tabs for commas is enough to get the CSV, because these names contain no tab, comma
    // or quote.
    QString csvRows = rows;
    csvRows.replace(u'\t', u',');
    EXPECT_EQ(bytes(CSVBinaryClipboardFormat), bom + utf16(s("id,name\r\n") + csvRows + s("\r\n")));
    // The last selected row is 2999, and 2999 % 50 = 49 zero bytes give 98 zeros in hex. Finding
    // them at the very end shows that the JSON was not cut short.
    EXPECT_TRUE(bytes(JSONDatasetClipboardFormat).endsWith("{\"id\":2999,\"name\":\"name 2999" + QByteArray(2 * (2999 % 50), '0') + "\"}]}"));
}
