// The readers of delimited text, record by record, and the guesses of delimiter and decimal
// separator made from them.
#include "ExchangeTestSupport.h"

#include "Vmx.Data.CSVParser.h"
#include "Vmx.Data.DelimitedDetect.h"
#include "Vmx.Data.TSVParser.h"
#include "Vmx.System.TextBuffers.h"

#include <QBuffer>

using namespace vmx;
using exchangetest::s;

namespace {

// Every record of the text, each as its values joined by "|" (NULL as <null>); a malformed
// record as "!" and the parser's error.
QStringList records(const QByteArray &bytes, bool tsv, QChar delimiter = u',',
                    TEncodingPtr encoding = TEncoding::Default())
{
    QByteArray data = bytes;
    QBuffer stream(&data);
    stream.open(QIODevice::ReadOnly);
    std::unique_ptr<TTextParser> parser = tsv ? MakeTextParser<TTSVParser>(&stream, encoding)
                                              : MakeTextParser<TCSVParser>(&stream, encoding);
    if (!tsv)
        parser->Delimiter = delimiter;
    QStringList out;
    TVariantArray values;
    for (int guard = 0; guard < 100; ++guard) {
        parser->ReadValues(values);
        if (values.empty()) {
            if (parser->Eof())
                break;
            out << u'!' + parser->LastError();
            continue;
        }
        QStringList parts;
        for (const Value &v : values)
            parts << (v.isNull() ? s("<null>") : v.toString());
        out << parts.join(u'|');
        if (parser->Eof())
            break;
    }
    return out;
}

const QString quoteError = s("!CSV parser error: unexpected double-quote character.");

} // namespace

TEST(TextParsers, CSVRecords)
{
    struct Case
    {
        const char *name;
        QByteArray text;
        QStringList expected;
    };
    const QByteArray nul("a\0b,c\r\n", 7);
    const Case cases[] = {
        {"empty and quoted empty", "a,,\"\",b", {s("a|<null>||b")}},
        {"doubled quote", "\"say \"\"hi\"\"\",x", {s("say \"hi\"|x")}},
        {"quoted comma", "\"a,b\",c", {s("a,b|c")}},
        {"quoted line break", "\"l1\r\nl2\",z\r\nnext", {s("l1\r\nl2|z"), s("next")}},
        {"stray quote skips only its record", "ab\"c,d\r\ne,f\r\n", {quoteError, s("e|f")}},
        {"blanks after closing quote", "\"abc\"  ,e", {s("abc|e")}},
        {"text after closing quote", "\"abc\"d,e\r\nx", {quoteError, s("x")}},
        {"CRLF empty line is one NULL", "\r\n", {s("<null>")}},
        {"LF empty line is one NULL", "\na", {s("<null>"), s("a")}},
        {"LF ends a record once", "a,b\nc\n", {s("a|b"), s("c")}},
        {"trailing delimiter", "a,", {s("a|<null>")}},
        {"NUL is an ordinary character", nul, {s("a") + QChar(u'\0') + s("b|c")}},
        {"lone CR separates values", "a\rb\r\n", {s("a|b")}},
        {"semicolon delimiter", "1;\"x;y\"", {s("1|x;y")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(records(c.text, false, c.name == std::string("semicolon delimiter") ? u';' : u','), c.expected)
            << c.name;
}

TEST(TextParsers, CSVRecordsCutAtEveryPointByTheReadBlock)
{
    // Values are read in runs up to the end of a decoded block: a value, a doubled quote or a
    // line end cut there reads as it does whole.
    const QByteArray tail = "\"say \"\"hi\"\"\",x\r\n\"l1\r\nl2\",caf\xC3\xA9\r\n\"\"\"\",,z";
    const QStringList expected{s("say \"hi\"|x"), s("l1\r\nl2|caf\xC3\xA9"), s("\"|<null>|z")};
    for (qsizetype cut = 0; cut <= tail.size(); ++cut) {
        const QByteArray filler(TBuffer::BlockSize - cut - 2, 'f');
        const QStringList read = records(filler + "\r\n" + tail, false);
        ASSERT_FALSE(read.isEmpty()) << cut;
        EXPECT_EQ(read.first().size(), filler.size()) << cut;
        EXPECT_EQ(read.mid(1), expected) << "cut after " << cut << " bytes of the tail";
    }
}

TEST(TextParsers, TSVRecords)
{
    struct Case
    {
        const char *name;
        QByteArray text;
        QStringList expected;
    };
    const QByteArray nul("a\0b\tc", 5);
    const Case cases[] = {
        // A value enclosed in quotes, as spreadsheets write a cell with a line break or a
        // quote, is quoted; any other quote is text.
        {"a quoted value", "\"a\"\tb", {s("a|b")}},
        {"a quoted value with a line break and a doubled quote", "\"say \"\"hi\"\"\r\nbye\"\tb\r\nc\td",
         {s("say \"hi\"\r\nbye|b"), s("c|d")}},
        {"a quoted empty value", "\"\"\tb", {s("|b")}},
        {"quotes inside a value are text", "12\" x\ta\"b\"", {s("12\" x|a\"b\"")}},
        {"a value that only starts with a quote is text", "\"a\" b\tc\r\n\"d\te", {s("\"a\" b|c"), s("\"d|e")}},
        {"CRLF empty line is one empty string", "\r\nx", {s(""), s("x")}},
        {"LF empty line is skipped", "\nx\n", {s("x")}},
        {"trailing tab", "a\t", {s("a|")}},
        {"NUL kept", nul, {s("a") + QChar(u'\0') + s("b|c")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(records(c.text, true), c.expected) << c.name;
}

TEST(TextParsers, EndOfInputAndByteOrderMark)
{
    // The last line without a line end comes with Eof; after a CR LF only the next call ends.
    QByteArray data("a,b\r\n");
    QBuffer stream(&data);
    stream.open(QIODevice::ReadOnly);
    TCSVParser parser(&stream, TEncoding::Default());
    TVariantArray values;
    parser.ReadValues(values);
    EXPECT_EQ(values.size(), 2u);
    EXPECT_FALSE(parser.Eof());
    parser.ReadValues(values);
    EXPECT_TRUE(values.empty());
    EXPECT_TRUE(parser.Eof());

    const QString text = s("x,y");
    const QByteArray utf16 = QByteArray("\xFF\xFE", 2) + exchangetest::utf16(text);
    EXPECT_EQ(records(utf16, false, u',', TEncoding::Unicode()), QStringList{s("x|y")});
}

namespace {

QChar delimiterOf(QByteArray text)
{
    QBuffer stream(&text);
    stream.open(QIODevice::ReadOnly);
    return DetectDelimiter(&stream, TEncoding::Default());
}

QChar decimalOf(QByteArray text, QChar delimiter, bool hasHeader = false)
{
    QBuffer stream(&text);
    stream.open(QIODevice::ReadOnly);
    return DetectDecimalSeparator(&stream, TEncoding::Default(), delimiter, hasHeader);
}

} // namespace

TEST(DelimiterDetection, Table)
{
    struct Case
    {
        const char *name;
        QByteArray text;
        QChar expected;
    };
    const Case cases[] = {
        {"semicolons beat commas inside values", "a,1;b,2;c\nd;e,3;f\ng;h;i,4\nj;k;l\n", u';'},
        {"one column gives comma", "alpha\nbeta\ngamma\n", u','},
        {"a single line gives nothing", "a,b,c\n", QChar()},
        {"irregular comma counts lose to the one-column semicolon", "a,b,c,d\ne,f,g,h\ni\nlast,x\n", u';'},
        {"empty", "", QChar()},
        {"tabs", "a\tb\tc\n1\t2\t3\n4\t5\t6\n", u'\t'},
        {"pipe from the extra list", "a|b|c\n1|2|3\n4|5|6\n", u'|'},
        // Known weakness: without a header the first line still only counts as a record like
        // any other; two lines measure one, and that is enough to guess.
        {"two headerless lines", "1;2;3\n4;5;6", u';'},
    };
    for (const Case &c : cases)
        EXPECT_EQ(delimiterOf(c.text), c.expected) << c.name;
}

TEST(DecimalDetection, Table)
{
    struct Case
    {
        const char *name;
        QByteArray text;
        QChar delimiter;
        bool header;
        QChar expected;
    };
    const Case cases[] = {
        {"comma votes", "1.234,5;2,5\n", u';', false, u','},
        {"dot votes", "3.14\t2.5\n", u'\t', false, u'.'},
        {"comma delimiter reads nothing", "1,5\n", u',', false, u'.'},
        {"no numbers", "a;b\n", u';', false, u','},
        {"even votes", "1,5;2.5\n", u';', false, u','},
        {"header not counted", "1.5;2.5\n3,5;4\n", u';', true, u','},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decimalOf(c.text, c.delimiter, c.header), c.expected) << c.name;
}
