// Throughput of the text helpers against what Qt does with the same bytes and characters:
// reading a UTF-8 and a Shift-JIS stream character by character through the block reader
// (reference: Qt's decoder fed the UTF-8 text in blocks, then a loop over its characters), the
// MD5 digest (reference: QCryptographicHash), and the two string builders (reference:
// appending to a QString).
#include "BenchSupport.h"

#include "MessageDigest_5.h"
#include "Vmx.System.Encoding.h"
#include "Vmx.System.FastStringBuilder.h"
#include "Vmx.System.StringBuilder.h"
#include "Vmx.System.TextBuffers.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QStringDecoder>

namespace {

volatile quint32 g_sink = 0;

QByteArray sampleText(qsizetype bytes)
{
    const QByteArray line = "select 'Grüße aus Köln', 42, x'00FF' from \"Tabelle €\";\r\n";
    QByteArray text;
    text.reserve(bytes + line.size());
    while (text.size() < bytes)
        text += line;
    return text;
}

// MB of input per second.
double readerRate(const QByteArray &bytes, vmx::TEncodingPtr encoding)
{
    QBuffer stream;
    stream.setData(bytes);
    stream.open(QIODevice::ReadOnly);
    bench::Timer timer;
    vmx::TBuffer reader(&stream, std::move(encoding));
    QChar c;
    quint32 sum = 0;
    while (reader.GetChar(c))
        sum += c.unicode();
    g_sink = sum;
    return bytes.size() / 1e6 / timer.seconds();
}

// The same work done directly: Qt's decoder fed 1 MiB blocks, then a loop over the characters.
double qtDecodeRate(const QByteArray &bytes)
{
    bench::Timer timer;
    QStringDecoder decoder(QStringConverter::Utf8);
    quint32 sum = 0;
    QString text;
    for (qsizetype at = 0; at < bytes.size(); at += vmx::TBuffer::BlockSize) {
        text = decoder.decode(QByteArrayView(bytes).sliced(at, std::min(vmx::TBuffer::BlockSize, bytes.size() - at)));
        for (const QChar c : std::as_const(text))
            sum += c.unicode();
    }
    g_sink = sum;
    return bytes.size() / 1e6 / timer.seconds();
}

double md5Rate(const QByteArray &bytes)
{
    bench::Timer timer;
    auto md5 = vmx::CreateMD5();
    md5->Update(QByteArrayView(bytes));
    g_sink = quint32(md5->Final().at(0));
    return bytes.size() / 1e6 / timer.seconds();
}

double qtMd5Rate(const QByteArray &bytes)
{
    bench::Timer timer;
    g_sink = quint32(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).at(0));
    return bytes.size() / 1e6 / timer.seconds();
}

// Million characters per second, appended in chunks of a few words as DDL text is built.
double builderRate(qsizetype chunks)
{
    const QString chunk = QStringLiteral("\"column\" INTEGER, ");
    bench::Timer timer;
    vmx::TStringBuilder sb;
    for (qsizetype i = 0; i < chunks; ++i)
        sb.Append(chunk);
    g_sink = quint32(sb.Length());
    return chunks * chunk.size() / 1e6 / timer.seconds();
}

double qstringAppendRate(qsizetype chunks)
{
    const QString chunk = QStringLiteral("\"column\" INTEGER, ");
    bench::Timer timer;
    QString text;
    for (qsizetype i = 0; i < chunks; ++i)
        text += chunk;
    g_sink = quint32(text.size());
    return chunks * chunk.size() / 1e6 / timer.seconds();
}

// Million characters per second, one at a time in fields of 16 characters, as a CSV reader
// collects them.
double fastBuilderRate(qsizetype chars)
{
    bench::Timer timer;
    vmx::TFastStringBuilder fb;
    quint32 total = 0;
    for (qsizetype i = 0; i < chars; ++i) {
        fb.AppendChar(QChar(char16_t(u'a' + i % 16)));
        if (i % 16 == 15) {
            total += quint32(fb.ToString().size());
            fb.Clear();
        }
    }
    g_sink = total;
    return chars / 1e6 / timer.seconds();
}

double qstringCharRate(qsizetype chars)
{
    bench::Timer timer;
    QString field;
    quint32 total = 0;
    for (qsizetype i = 0; i < chars; ++i) {
        field += QChar(char16_t(u'a' + i % 16));
        if (i % 16 == 15) {
            total += quint32(QString(field).size());
            field.clear();
        }
    }
    g_sink = total;
    return chars / 1e6 / timer.seconds();
}

void report(const char *name, double value, double ref, const char *unit, const char *goal)
{
    bench::report(name, value, unit, ref, goal);
}

} // namespace

int main(int argc, char **argv)
{
    const bool quick = bench::quickMode(argc, argv);
    const qsizetype size = quick ? (3 << 19) : (64 << 20);

    const QByteArray utf8 = sampleText(size);
    readerRate(utf8.first(1 << 19), vmx::TEncoding::UTF8()); // warm-up
    report("text_reader_utf8", readerRate(utf8, vmx::TEncoding::UTF8()), qtDecodeRate(utf8), "MB/s", ">=0.5");

    const vmx::TEncodingPtr sjis = vmx::CodePageToEncoding(932);
    const QByteArray japanese = sjis->GetBytes(QString(20000, QChar(u'日')) + QStringLiteral("abc\r\n"))
                                    .repeated(std::max<qsizetype>(1, size / 40000));
    report("text_reader_shift_jis", readerRate(japanese, sjis), qtDecodeRate(utf8), "MB/s", ">=0.1");

    report("md5", md5Rate(utf8), qtMd5Rate(utf8), "MB/s", ">=0.7");

    const qsizetype chunks = quick ? 50000 : 1000000;
    report("string_builder_append", builderRate(chunks), qstringAppendRate(chunks), "Mchar/s", ">=0.5");
    const qsizetype chars = quick ? 500000 : 50000000;
    report("fast_string_builder_char", fastBuilderRate(chars), qstringCharRate(chars), "Mchar/s", ">=1.0");
    return 0;
}
