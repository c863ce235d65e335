/*
 * Writes the rows of a dataset as delimited text, and decides which texts would be taken for a
 * literal if they stood there unquoted. The header and the records put their texts through
 * WriteTextValue, which asks CSVTextNeedsQuotes, which in turn asks ClassifyCSVLiteral. Quoting
 * thus follows the classifier: a literal form accepted there is at once quoted here when it occurs
 * as plain text. Bytes and raw text take another path, as unquoted literals built by
 * AppendBlobLiteral.
 */
#include "Vmx.Data.ExportToCSV.h"

#include "Vmx.DataSet.h"
#include "Vmx.System.DataConversion.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace vmx {

namespace {

constexpr TFieldTypes CSVTypes{ftString,   ftSmallint, ftInteger, ftWord,       ftBoolean, ftFloat,     ftCurrency,
                               ftDate,     ftTime,     ftDateTime, ftAutoInc,   ftBlob,    ftMemo,      ftGraphic,
                               ftFixedChar, ftWideString, ftLargeint, ftGuid,   ftTimeStamp, ftFixedWideChar, ftWideMemo};

} // namespace

void AppendBlobLiteral(QByteArray &out, const QByteArray &bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    const qsizetype start = out.size();
    // Three characters for the x and the two quotes, and two digits a byte: the bytes 0A 1B take 3
    // + 4 = 7, x'0A1B'.
    out.resize(start + 3 + 2 * bytes.size());
    // Taken only after the resize, which may move the buffer.
    char *p = out.data() + start;
    *p++ = 'x';
    *p++ = '\'';
    for (const char byte : bytes) {
        *p++ = digits[(uchar(byte) >> 4) & 0xF];
        *p++ = digits[uchar(byte) & 0xF];
    }
    *p = '\'';
}

TCSVLiteral ClassifyCSVLiteral(QStringView text, qint64 *integer, double *real, QByteArray *bytes)
{
    // Must come first: front() needs at least one character.
    if (text.isEmpty())
        return TCSVLiteral::Text;
    const char16_t first = text.front().unicode();
    if (first == u'(')
        return text == u"(BLOB)" ? TCSVLiteral::BlobPlaceholder : TCSVLiteral::Text;
    if (first == u'c') {
        static constexpr QStringView start = u"cast(", end = u" as text)";
        if (!text.startsWith(start) || !text.endsWith(end) || text.size() < start.size() + end.size())
            return TCSVLiteral::Text;
        // Only a BLOB literal counts inside the cast: cast(12 as text) stays Text, and so does a
        // cast within a cast, since the inner one yields RawText and not Blob.
        return ClassifyCSVLiteral(text.sliced(start.size(), text.size() - start.size() - end.size()), nullptr,
                                  nullptr, bytes)
                       == TCSVLiteral::Blob
                   ? TCSVLiteral::RawText
                   : TCSVLiteral::Text;
    }
    if (first == u'x' || first == u'X') {
        // x, two quotes and whole digit pairs make an odd length: x'0A' has 5 characters, x'0A1'
        // has 6 and is refused.
        if (!IsBlobLiteral(text) || text.size() % 2 != 1)
            return TCSVLiteral::Text;
        const QStringView hex = text.mid(2, text.size() - 3);
        for (const QChar c : hex)
            if (HexDigitValue(c) < 0)
                return TCSVLiteral::Text;
        if (bytes)
            *bytes = HexToBytes(hex);
        return TCSVLiteral::Blob;
    }
    // A leading plus sign, point or space makes the text no number.
    if (first != u'-' && (first < u'0' || first > u'9'))
        return TCSVLiteral::Text;
    // Numbers are ASCII: a longer text or any other character is no number.
    char digits[64];
    if (text.size() >= qsizetype(sizeof digits))
        return TCSVLiteral::Text;
    bool isReal = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c > 127)
            return TCSVLiteral::Text;
        isReal = isReal || c == u'.' || c == u'e' || c == u'E';
        digits[i] = char(c);
    }
    const char *end = digits + text.size();
    if (!isReal) {
        qint64 n = 0;
        const auto [ptr, ec] = std::from_chars(digits, end, n);
        // The number must take up the whole text: 12-3 stops at the second sign. One beyond 64
        // bits, such as 9223372036854775808, is Text too and does not fall back to a real.
        if (ec != std::errc() || ptr != end)
            return TCSVLiteral::Text;
        if (integer)
            *integer = n;
        return TCSVLiteral::Integer;
    }
    double d = 0;
    const auto [ptr, ec] = std::from_chars(digits, end, d);
    // Tested before the range error, because from_chars sets ptr past the matched number in that
    // case too.
    if (ptr != end)
        return TCSVLiteral::Text;
    if (ec == std::errc::result_out_of_range) {
        // Only the writer's own infinities: another number too large or too small for a
        // double would change on the way.
        if (text != u"9e999" && text != u"-9e999")
            return TCSVLiteral::Text;
        // from_chars leaves d unchanged when out of range, so the infinity is set by the sign.
        d = first == u'-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc()) {
        return TCSVLiteral::Text;
    }
    if (real)
        *real = d;
    return TCSVLiteral::Real;
}

bool CSVTextNeedsQuotes(QStringView text, QChar delimiter)
{
    if (text.isEmpty() || ClassifyCSVLiteral(text) != TCSVLiteral::Text)
        return true;
    for (const QChar ch : text)
        if (ch == delimiter || ch == u'"' || ch == u'\r' || ch == u'\n' || ch == QChar(0))
            return true;
    return false;
}

void TCSVExporter::WriteTextValue(TExportStream &stream, const QString &text)
{
    if (!AlwaysQuoteTextValues && !CSVTextNeedsQuotes(text, Delimiter)) {
        WriteString(stream, text);
        return;
    }
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted += u'"';
    // Inner quotes are doubled: a"b becomes "a""b".
    for (const QChar ch : text) {
        if (ch == u'"')
            quoted += u'"';
        quoted += ch;
    }
    quoted += u'"';
    WriteString(stream, quoted);
}

void TCSVExporter::WriteHeader(TExportStream &stream)
{
    if (WriteEncodingPreamble)
        WritePreamble(stream);
    for (qsizetype i = 0; i < FieldNames.size(); ++i) {
        if (i > 0)
            WriteString(stream, QStringView(&Delimiter, 1));
        // Names follow the rule for texts, so a column named 12 gets quotes.
        WriteTextValue(stream, FieldNames[i]);
    }
    WriteLineEnd(stream);
}

void TCSVExporter::WriteRecord(TExportStream &stream, qint64)
{
    bool first = true;
    for (TField *field : Fields()) {
        if (!first)
            WriteString(stream, QStringView(&Delimiter, 1));
        // Cleared before either continue below, so a skipped field still holds its place: 1, NULL,
        // 3 gives 1,,3 with a comma as delimiter.
        first = false;
        if (!CSVTypes.contains(field->DataType()))
            continue;
        const Value value = StoredValue(field, IncludeBlobs);
        if (value.isEmpty())
            continue;
        // A GUID column is written by what it stores, as any other: its 16 bytes, a text, a
        // number or whatever else it holds.
        if (value.type() == Value::Type::Bytes) {
            QByteArray literal;
            if (IncludeBlobs)
                AppendBlobLiteral(literal, value.toBytes());
            else
                literal = "(BLOB)";
            // Written without quotes: a quoted (BLOB) is how WriteTextValue puts an ordinary text
            // of that spelling.
            WriteAscii(stream, literal);
        } else if (value.type() == Value::Type::RawText) {
            // Does not depend on IncludeBlobs: these bytes are a text's, not a BLOB's.
            QByteArray literal("cast(");
            AppendBlobLiteral(literal, value.toBytes());
            literal.append(" as text)");
            WriteAscii(stream, literal);
        } else if (value.type() == Value::Type::String) {
            WriteTextValue(stream, value.toString());
        } else {
            WriteValueText(stream, field, value);
        }
    }
    WriteLineEnd(stream);
}

} // namespace vmx
