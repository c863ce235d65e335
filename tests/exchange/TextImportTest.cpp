// Delimited text and JSON dataset documents read into in-memory datasets: the names and types
// detected, the values loaded, and the errors of bad input.
#include "ExchangeTestSupport.h"

#include "Vmx.Data.ExportToJSON.h"
#include "Vmx.Data.ImportFromJSON.h"
#include "Vmx.Data.Params.h"
#include "Vmx.Data.TextImport.h"
#include "Vmx.Data.TextToMemData.h"
#include "Vmx.MemDataSet.h"

#include <QBuffer>

#include <limits>

using namespace vmx;
using exchangetest::s;
using testing_support::exceptionMessage;

namespace {

// Keeps the text alive for as long as it is read: setBuffer stores a pointer to bytes and copies
// nothing. bytes is declared before buffer, so it is built first and destroyed last; an importer
// may use &stream.buffer only while the Stream is in scope.
struct Stream
{
    explicit Stream(const QByteArray &text) : bytes(text)
    {
        buffer.setBuffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
    }
    QByteArray bytes;
    QBuffer buffer;
};

// Detects the fields, opens ds and fills it in one call. Mind the order of the separators: this
// helper takes the delimiter first, TextToMemData the decimal separator first. A null QChar passes
// through as "none given".
void loadText(TDLMemDataSet &ds, const QByteArray &text, QChar delimiter = u',', QChar decimal = u'.')
{
    Stream stream(text);
    TextToMemData(ds, &stream.buffer, TEncoding::Default(), decimal, delimiter);
}

void loadJSON(TDLMemDataSet &ds, const QByteArray &text)
{
    Stream stream(text);
    ImportFromJSON(ds, &stream.buffer);
}

// Each field as name:type[:size].
QStringList layout(const TDataSet &ds)
{
    QStringList out;
    // A size of 0 is left out, so a Boolean field gives "b:ftBoolean" and a three-character text
    // field "code:ftWideString:3".
    for (const auto &f : ds.Fields())
        out << f->FieldName() + u':' + FieldTypeName(f->DataType()) + (f->Size() ? u':' + QString::number(f->Size()) : QString());
    return out;
}

} // namespace

TEST(TextImport, ColumnTypesAndValues)
{
    TDLMemDataSet ds;
    // Each column pins one rule of detection. Leading zeros keep code as text, yet 007.5 still
    // counts as a number in f. The line break makes memo a memo, a column with no values becomes
    // text of size 50, and 24 digits exceed a 64-bit integer, so big stays text. In qe the quoted
    // empty value keeps the 5 below it from making the column numeric.
    loadText(ds, "b,i,code,f,memo,nul,blob,qe,big,grouped\r\n"
                 "TRUE,1,007,0.5,\"two\r\nlines\",,x'0A0B',\"\",123456789012345678901234,\"1,234\"\r\n"
                 "false,0,012,007.5,x,,x'0C',5,1,\"2,000\"\r\n");
    EXPECT_EQ(layout(ds), (QStringList{s("b:ftBoolean"), s("i:ftLargeint"), s("code:ftWideString:3"), s("f:ftFloat"),
                                       s("memo:ftWideMemo"), s("nul:ftWideString:50"), s("blob:ftBlob"),
                                       s("qe:ftWideString:1"), s("big:ftWideString:24"), s("grouped:ftLargeint")}));
    ASSERT_EQ(ds.RecordCount(), 2);
    ds.First();
    EXPECT_TRUE(ds.FieldByName(s("b"))->AsBoolean());
    EXPECT_EQ(ds.FieldByName(s("i"))->AsLargeInt(), 1);
    EXPECT_EQ(ds.FieldByName(s("code"))->AsString(), s("007"));
    EXPECT_EQ(ds.FieldByName(s("memo"))->AsString(), s("two\r\nlines"));
    EXPECT_TRUE(ds.FieldByName(s("nul"))->IsNull());
    EXPECT_EQ(ds.FieldByName(s("blob"))->AsBytes(), QByteArray("\x0A\x0B"));
    EXPECT_EQ(ds.FieldByName(s("qe"))->AsString(), s(""));
    // A quoted empty value is an empty string, while the unquoted empty one in nul is NULL.
    EXPECT_FALSE(ds.FieldByName(s("qe"))->IsNull());
    EXPECT_EQ(ds.FieldByName(s("big"))->AsString(), s("123456789012345678901234"));
    // The same conversion that judged the column loads it: grouped digits are that integer.
    EXPECT_EQ(ds.FieldByName(s("grouped"))->AsLargeInt(), 1234);
    ds.Next();
    EXPECT_FALSE(ds.FieldByName(s("b"))->AsBoolean());
    EXPECT_DOUBLE_EQ(ds.FieldByName(s("f"))->AsFloat(), 7.5);
    EXPECT_EQ(ds.FieldByName(s("grouped"))->AsLargeInt(), 2000);
}

// Each column's numbers read as its own texts settle it, whatever the others do: decimal commas
// in one, decimal points in the next; a column that reads either way (whole thousands alone)
// by the separator given, or kept as its texts without one.
TEST(TextImport, EachColumnReadsItsNumbersByItsOwnSeparator)
{
    // The semicolon delimiter leaves both comma and point free for use inside numbers. 2.000,75
    // can only have a decimal comma and 3,500.5 only a decimal point, but 1.000 and 2.000 fit
    // either reading.
    const QByteArray text = "komma;punkt;offen\r\n1,5;1.25;1.000\r\n2.000,75;3,500.5;2.000\r\n";
    struct Case
    {
        QChar decimal;
        const char *open;       // the field of the open column
        const char *openValue;  // its first value
    };
    // With a comma as decimal separator the point in 1.000 groups digits, giving the integer 1000;
    // with a point it is the fraction 1.000, a float equal to 1; with a null separator the five
    // characters stay text.
    for (const Case &c : {Case{u',', "offen:ftLargeint", "1000"}, Case{u'.', "offen:ftFloat", "1"},
                          Case{QChar(), "offen:ftWideString:5", "1.000"}}) {
        // A null QChar would put a NUL character into the trace, so that case is given a readable
        // name.
        SCOPED_TRACE(c.decimal.isNull() ? std::string("no separator") : QString(c.decimal).toStdString());
        TDLMemDataSet ds;
        loadText(ds, text, u';', c.decimal);
        EXPECT_EQ(layout(ds), (QStringList{s("komma:ftFloat"), s("punkt:ftFloat"), s(c.open)}));
        ASSERT_EQ(ds.RecordCount(), 2);
        ds.First();
        EXPECT_DOUBLE_EQ(ds.FieldByName(s("komma"))->AsFloat(), 1.5);
        EXPECT_DOUBLE_EQ(ds.FieldByName(s("punkt"))->AsFloat(), 1.25);
        // Read as a string so that one check serves the integer, float and text outcomes alike.
        EXPECT_EQ(ds.FieldByName(s("offen"))->AsString(), s(c.openValue));
        ds.Next();
        EXPECT_DOUBLE_EQ(ds.FieldByName(s("komma"))->AsFloat(), 2000.75);
        EXPECT_DOUBLE_EQ(ds.FieldByName(s("punkt"))->AsFloat(), 3500.5);
    }
}

TEST(TextImport, HeaderNames)
{
    TDLMemDataSet ds;
    // Blank lines before the header are no header; an empty header cell is named by position.
    loadText(ds, "\r\n  \r\nid,id,ID,\r\n1,2,3,4\r\n");
    // Names are compared without regard to case, so ID collides with id and takes the next suffix
    // but keeps its own capitals. The empty fourth cell becomes Field_4, counted from 1.
    EXPECT_EQ(layout(ds), (QStringList{s("id:ftLargeint"), s("id_1:ftLargeint"), s("ID_2:ftLargeint"),
                                       s("Field_4:ftLargeint")}));
    ds.First();
    EXPECT_EQ(ds.FieldByName(s("id_1"))->AsLargeInt(), 2);
    EXPECT_EQ(ds.FieldByName(s("ID_2"))->AsLargeInt(), 3);
    EXPECT_EQ(ds.FieldByName(s("Field_4"))->AsLargeInt(), 4);
}

TEST(TextImport, NoDelimiterMakesOneColumnOfWholeLines)
{
    TDLMemDataSet ds;
    // A null delimiter turns splitting off. The field size 5 is the length of the value a,b;c, not
    // of the header.
    loadText(ds, "head\r\na,b;c\r\n", QChar());
    EXPECT_EQ(layout(ds), QStringList{s("head:ftWideString:5")});
    ds.First();
    EXPECT_EQ(ds.FieldByName(s("head"))->AsString(), s("a,b;c"));
}

TEST(TextImport, MalformedLine)
{
    const QByteArray text = "a,b\r\n1,x\r\n2,y\"z\r\n3,w\r\n";
    TDLMemDataSet ds;
    EXPECT_EQ(exceptionMessage([&] { loadText(ds, text); }),
              s("Line 3: CSV parser error: unexpected double-quote character."));

    // Told to go on, the importer skips the line and says so.
    TDLMemDataSet target;
    TTextImporter importer;
    importer.IgnoreErrors = true;
    Stream stream(text);
    // Importing by hand takes three steps in this order: detection defines the fields,
    // CreateDataSet opens the dataset with them, and LoadDataSet fills it. The same stream goes to
    // both passes without a rewind here, so loading has to start again from the beginning of the
    // text by itself.
    importer.DetectFields(target, &stream.buffer, true, TEncoding::Default(), u'.', u',', true);
    target.CreateDataSet();
    importer.LoadDataSet(target, &stream.buffer, true, TEncoding::Default(), u'.', u',');
    EXPECT_EQ(target.RecordCount(), 2);
    // The bad line is listed once, although both passes are given the same text.
    EXPECT_EQ(importer.Errors(), QStringList{s("Line 3: CSV parser error: unexpected double-quote character.")});
}

TEST(TextImport, ProgressEvery1024Rows)
{
    QByteArray text = "n\r\n";
    // 2048 rows are exactly two blocks of 1024, so the last periodic report falls on the last row.
    for (int i = 0; i < 2048; ++i)
        text += QByteArray::number(i) + "\r\n";
    TDLMemDataSet ds;
    TTextImporter importer;
    QStringList messages;
    importer.OnProgress = [&](TTextImporter &, const QString &msg, bool &) { messages << msg; };
    Stream stream(text);
    importer.DetectFields(ds, &stream.buffer, true, TEncoding::Default(), u'.', u',', true);
    ds.CreateDataSet();
    importer.LoadDataSet(ds, &stream.buffer, true, TEncoding::Default(), u'.', u',');
    // Detection and loading each report at 1024 and 2048. Loading then adds a closing report,
    // which here repeats the count of the one before it.
    EXPECT_EQ(messages, (QStringList{s("Detecting fields, 1024 lines read"), s("Detecting fields, 2048 lines read"),
                                     s("1024 rows imported, 0 rows skipped"), s("2048 rows imported, 0 rows skipped"),
                                     s("2048 rows imported, 0 rows skipped")}));
    EXPECT_EQ(ds.RecordCount(), 2048);
}

TEST(TextImport, SQLStatementsPerLine)
{
    TDLMemDataSet fields;
    // Only amount is declared, as a float, which makes 1,5 bind as 1.5 under the decimal comma.
    // The data column has no field here but still gets its place in the statement, and x'41' binds
    // as the single byte A.
    CreateField<TFloatField>(fields, s("amount"));
    TTextImporter importer;
    QStringList statements;
    std::vector<std::vector<Value>> bound;
    importer.OnSQLCallback = [&](const QString &SQL, TParams &params) {
        statements << SQL;
        std::vector<Value> values;
        // The values are taken out during the call, because params is only a reference to an
        // object of the importer.
        for (int i = 0; i < params.Count(); ++i)
            values.push_back(params.Items(i)->GetValue());
        bound.push_back(values);
    };
    Stream stream("amount;data\r\n1,5;x'41'\r\n");
    importer.SQLImport(fields, &stream.buffer, true, TEncoding::Default(), u',', u';', s("main.my t"));
    ASSERT_EQ(statements.size(), 1);
    // The table name is split at the dot and each part bracketed by itself, which lets the blank
    // in "my t" through.
    EXPECT_EQ(statements.front(), s("insert into [main].[my t]([amount], [data]) values(?, ?)"));
    EXPECT_EQ(bound.front(), (std::vector<Value>{Value(1.5), Value(QByteArray("A"))}));
}

// ---- The JSON dataset reader --------------------------------------------------------------------

struct JSONReader : exchangetest::DatabaseTest
{
};

TEST_F(JSONReader, ReadsBackWhatTheWriterWrote)
{
    // The rows hold values that a careless round trip would damage: both ends of the 64-bit
    // integer range, which a double cannot hold exactly, a NUL inside text, an empty BLOB beside a
    // NULL one, and the bytes C3 28, which are not valid UTF-8.
    exec({s("create table t(id INTEGER, name TEXT, price REAL, data BLOB)"),
          s("insert into t values (9223372036854775807, 'line\nbreak' || char(0) || 'end', 0.1, x'00FF'),"
            " (-9223372036854775808, 'caf\xC3\xA9', 1e300, x''), (3, NULL, NULL, NULL),"
            " (4, cast(x'C328' as text), NULL, NULL)")});
    TDLSQLDataSet &table = query(s("select * from t"));
    TJSONExporter writer;
    writer.DataSet = &table;
    writer.IncludeBlobs = true;
    QByteArray document;
    writer.Export(document);

    TDLMemDataSet ds;
    loadJSON(ds, document);
    EXPECT_EQ(layout(ds).mid(0, 1), QStringList{s("id:ftLargeint")});
    EXPECT_EQ(ds.FieldByName(s("price"))->DataType(), ftFloat);
    EXPECT_EQ(ds.FieldByName(s("data"))->DataType(), ftBlob);
    ASSERT_EQ(ds.RecordCount(), 4);
    ds.First();
    EXPECT_EQ(ds.FieldByName(s("id"))->AsLargeInt(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(ds.FieldByName(s("name"))->AsString(), s("line\nbreak") + QChar(u'\0') + s("end"));
    // Compared exactly, not within a tolerance: the number written must read back as the same
    // double.
    EXPECT_EQ(ds.FieldByName(s("price"))->AsFloat(), 0.1);
    // The length is given because the first byte is zero and would otherwise end the literal at no
    // bytes.
    EXPECT_EQ(ds.FieldByName(s("data"))->AsBytes(), QByteArray("\x00\xFF", 2));
    ds.Next();
    EXPECT_EQ(ds.FieldByName(s("id"))->AsLargeInt(), std::numeric_limits<qint64>::min());
    EXPECT_EQ(ds.FieldByName(s("name"))->AsString(), s("caf\xC3\xA9"));
    EXPECT_EQ(ds.FieldByName(s("price"))->AsFloat(), 1e300);
    // No bytes is a value of its own, not NULL.
    EXPECT_FALSE(ds.FieldByName(s("data"))->IsNull());
    EXPECT_EQ(ds.FieldByName(s("data"))->AsBytes(), QByteArray());
    ds.Next();
    EXPECT_TRUE(ds.FieldByName(s("name"))->IsNull());
    EXPECT_TRUE(ds.FieldByName(s("data"))->IsNull());
    // Text whose bytes are no UTF-8 is written as those bytes; a field of characters shows
    // what does not decode as U+FFFD.
    ds.Next();
    EXPECT_EQ(ds.FieldByName(s("name"))->AsString(), QChar(0xFFFD) + s("("));
}

TEST(JSONReaderDocuments, MembersAndTypes)
{
    TDLMemDataSet ds;
    // Type names are accepted in capitals and small letters. The first row spells its member id
    // against the column ID, and the second leaves out all the other members.
    loadJSON(ds, "{\"columns\":[{\"name\":\"ID\",\"type\":\"INTEGER\",\"size\":0},"
                 "{\"name\":\"note\",\"type\":\"text\",\"size\":20},{\"name\":\"pic\",\"type\":\"blob\",\"size\":0},"
                 "{\"name\":\"day\",\"type\":\"date\",\"size\":0}],"
                 "\"rows\":[{\"id\":1,\"note\":\"n\",\"pic\":\"not base64!\",\"day\":\"2024-02-29\"},{\"ID\":2}]}");
    EXPECT_EQ(layout(ds), (QStringList{s("ID:ftLargeint"), s("note:ftWideString:20"), s("pic:ftBlob"), s("day:ftDate")}));
    ds.First();
    // Members are found by their exact name only; text that is not Base64 is no BLOB.
    EXPECT_TRUE(ds.FieldByName(s("ID"))->IsNull());
    EXPECT_TRUE(ds.FieldByName(s("pic"))->IsNull());
    // A date is a count of days from 1899-12-30: 2024-01-01 is 45292, and 59 days later is 45351.
    EXPECT_DOUBLE_EQ(ds.FieldByName(s("day"))->AsDateTime(), 45351.0); // 2024-02-29
    ds.Next();
    EXPECT_EQ(ds.FieldByName(s("ID"))->AsLargeInt(), 2);

    TDLMemDataSet empty;
    // A document without "rows" still gives an open dataset, just one with no records.
    loadJSON(empty, "{\"columns\":[{\"name\":\"a\",\"type\":\"text\",\"size\":0}]}");
    EXPECT_TRUE(empty.Active());
    EXPECT_EQ(empty.RecordCount(), 0);
}

TEST(JSONReaderDocuments, BadDocuments)
{
    struct Case
    {
        const char *document;
        const char *message;
    };
    // Positions, columns and rows in the messages count from 1: the x in the second document has
    // 14 characters before it and is reported at 15. The last two cases show that values are not
    // converted to fit: a string is no integer, and the number 1 is no Boolean.
    const Case cases[] = {
        {"{\"columns\":[", "Invalid JSON dataset: unexpected end of text"},
        {"{\"columns\":[] x}", "Invalid JSON dataset: unexpected character at position 15"},
        {"[1]", "Invalid JSON dataset: the document is not an object"},
        {"{\"columns\":[{\"name\":\"p\",\"type\":\"decimal\",\"size\":0}]}", "Unsupported data type decimal"},
        {"{\"columns\":[{\"name\":\"p\",\"size\":0}]}", "Invalid JSON dataset: column 1 has no \"type\""},
        {"{\"columns\":[{\"name\":\"p\",\"type\":\"integer\",\"size\":0}],\"rows\":[{\"p\":1},{\"p\":\"x\"}]}",
         "Invalid value for field p in row 2"},
        {"{\"columns\":[{\"name\":\"b\",\"type\":\"boolean\",\"size\":0}],\"rows\":[{\"b\":1}]}",
         "Invalid value for field b in row 1"},
    };
    for (const Case &c : cases) {
        // A new dataset for each document, so that nothing left by a failed load reaches the next
        // case.
        TDLMemDataSet ds;
        EXPECT_EQ(exceptionMessage([&] { loadJSON(ds, c.document); }), s(c.message)) << c.document;
    }
}
