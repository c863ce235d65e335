#include "Vmx.ClipRows.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.Data.DelimitedDetect.h"
#include "Vmx.Data.ExportToCSV.h"
#include "Vmx.Data.ImportFromJSON.h"
#include "Vmx.Data.TextParser.h"
#include "Vmx.Data.ValueRows.h"
#include "Vmx.Exceptions.h"

#include <QBuffer>

#include <utility>

namespace vmx {

namespace {

// The encoding is judged from the start of the data: a sample decides as well as the whole
// text, which may be hundreds of megabytes.
constexpr qint64 EncodingSampleSize = 1 << 20;
// What the shape of the text is judged by: its first line and the lines after it.
constexpr qint64 ShapeSampleSize = 1 << 16;
constexpr int ShapeSampleRecords = 64;
// A character no text holds: with it as the delimiter, every line is one value.
constexpr QChar NoDelimiter(0xFFFF);

[[noreturn]] void RaiseLine(qint64 line, const QString &message)
{
    throw Exception(QStringLiteral("Line %1: %2").arg(line).arg(message));
}

// A first line that is one word the delimiter would cut: letters, digits and "_" joined by a
// punctuation mark, as order-date or 10.0.0.1 are. Commas, semicolons, tabs and bars separate
// values wherever they stand; the other candidates join words more often than they part
// columns.
bool IsOneWord(QStringView line, QChar delimiter)
{
    if (delimiter == u',' || delimiter == u';' || delimiter == u'\t' || delimiter == u'|')
        return false;
    if (!line.contains(delimiter))
        return false;
    for (const QChar c : line)
        if (c != delimiter && !c.isLetterOrNumber() && c != u'_')
            return false;
    return true;
}

struct TTextShape
{
    QChar Delimiter;
    bool LoneCR = false;
};

// How text from another program is cut into values. Detection measures only how regular the
// lines are; a delimiter that would give the data lines more values than a header of one name,
// or cut a one-word header, is found inside values, and the text is one column.
TTextShape DetectShape(QBuffer &stream, const TEncodingPtr &encoding)
{
    TTextShape shape;
    stream.seek(0);
    shape.Delimiter = DetectDelimiter(&stream, encoding);
    stream.seek(0);
    QByteArray sampleBytes = stream.read(ShapeSampleSize);
    const bool cut = !stream.atEnd();
    QString sample = encoding->GetString(sampleBytes);
    if (sample.startsWith(QChar(0xFEFF)))
        sample.remove(0, 1);
    shape.LoneCR = EndsLinesWithLoneCR(sample);
    qsizetype firstEnd = sample.indexOf(shape.LoneCR ? u'\r' : u'\n');
    QStringView firstLine = QStringView(sample).left(firstEnd < 0 ? sample.size() : firstEnd);
    if (firstLine.endsWith(u'\r'))
        firstLine.chop(1);
    if (shape.Delimiter.isNull()) {
        // A single line gives nothing to measure: tab-separated values are what a
        // spreadsheet puts there for one row.
        shape.Delimiter = firstLine.contains(u'\t') ? QChar(u'\t') : NoDelimiter;
        return shape;
    }
    if (IsOneWord(firstLine, shape.Delimiter)) {
        shape.Delimiter = NoDelimiter;
        return shape;
    }
    QBuffer lines(&sampleBytes);
    lines.open(QIODevice::ReadOnly);
    std::unique_ptr<TTextParser> parser = CreateTextParser(&lines, encoding, shape.Delimiter);
    parser->LoneCREndsRecord = shape.LoneCR;
    TVariantArray values;
    size_t header = 0;
    size_t widest = 0;
    size_t last = 0;
    for (int reads = 0; reads < ShapeSampleRecords && !parser->Eof(); ++reads) {
        parser->ReadValues(values);
        if (values.empty() || IsBlankRecord(values))
            continue;
        if (header == 0) {
            header = values.size();
            continue;
        }
        widest = std::max(widest, last);
        last = values.size();
    }
    // The last record of a cut sample may be cut itself.
    if (!cut)
        widest = std::max(widest, last);
    if (header == 1 && widest > 1)
        shape.Delimiter = NoDelimiter;
    return shape;
}

// False for the placeholder of a BLOB the form left out: what it stood for is not there.
bool AppendValue(TValueRows &rows, const Value &value, bool quoted, TClipForm form, bool tabSeparated)
{
    if (value.isEmpty()) {
        rows.AppendNull();
        return true;
    }
    const QString text = value.toString();
    if (tabSeparated) {
        if (text.isEmpty())
            rows.AppendEmpty();
        else
            rows.AppendText(text);
        return true;
    }
    if (form == TClipForm::Text || quoted) {
        rows.AppendText(text);
        return true;
    }
    qint64 integer = 0;
    double real = 0;
    QByteArray bytes;
    switch (ClassifyCSVLiteral(text, &integer, &real, &bytes)) {
    case TCSVLiteral::Integer: rows.AppendInteger(integer); return true;
    case TCSVLiteral::Real: rows.AppendReal(real); return true;
    case TCSVLiteral::Blob: rows.AppendBlob(bytes); return true;
    case TCSVLiteral::RawText: rows.AppendRawText(bytes); return true;
    case TCSVLiteral::BlobPlaceholder: return false;
    case TCSVLiteral::Text: rows.AppendText(text); return true;
    }
    return true;
}

bool AnyNameMatches(const QStringList &names, const QStringList &targetNames)
{
    for (const QString &name : names)
        for (const QString &target : targetNames)
            if (SameTextAscii(name, target))
                return true;
    return false;
}

void ReadDelimitedRows(TClipForm form, const QByteArray &bytes, const QStringList &targetNames, TValueRows &rows)
{
    QBuffer stream;
    stream.setData(bytes);
    stream.open(QIODevice::ReadOnly);
    const TEncodingPtr encoding =
        GetBytesEncoding(bytes.constData(), std::min<qint64>(bytes.size(), EncodingSampleSize));
    // The program's own forms are comma-separated, with CR LF after each line.
    const TTextShape shape = form == TClipForm::Text ? DetectShape(stream, encoding) : TTextShape{u',', false};
    if (form == TClipForm::Text && shape.Delimiter != u',' && shape.Delimiter != NoDelimiter) {
        stream.seek(0);
        rows.DecimalComma = DetectDecimalSeparator(&stream, encoding, shape.Delimiter, true) == u',';
    }
    stream.seek(0);
    std::unique_ptr<TTextParser> parser = CreateTextParser(&stream, encoding, shape.Delimiter);
    parser->LoneCREndsRecord = shape.LoneCR;
    const bool tabSeparated = shape.Delimiter == u'\t';

    qint64 line = 0;
    TVariantArray values;
    // Empty lines passed over, and whether they are rows: the program's own forms write a line
    // for every row, and a row of one NULL is an empty line; in text of one column an empty
    // line is an empty cell. Empty lines at the end of the text are no rows of other programs.
    qint64 blankLines = 0;
    bool blankLinesAreRows = form != TClipForm::Text;
    // The next record that is not an empty line (or is one that is a row); false at the end.
    const auto next = [&] {
        while (!parser->Eof()) {
            ++line;
            parser->ReadValues(values);
            // Also on the last line: a record that ends the text is no less a record.
            if (!parser->LastError().isEmpty())
                RaiseLine(line, parser->LastError());
            if (values.empty())
                continue;
            if (!IsBlankRecord(values) || (blankLinesAreRows && form != TClipForm::Text))
                return true;
            ++blankLines;
        }
        return false;
    };
    if (!next())
        return;
    blankLines = 0;
    QStringList names = HeaderNames(values);
    // Rows copied without their header: the first is data, paired with the target's columns
    // by position.
    const bool firstIsData = form == TClipForm::Text && !targetNames.isEmpty() && !AnyNameMatches(names, targetNames);
    if (firstIsData)
        for (qsizetype i = 0; i < names.size(); ++i)
            names[i] = i < targetNames.size() ? targetNames.at(i) : QStringLiteral("Field_%1").arg(i + 1);
    rows.Names = names;
    const auto append = [&] {
        if (values.size() > size_t(names.size()))
            RaiseLine(line, QStringLiteral("the line holds %1 values, more than the %2 columns of the first line")
                                .arg(values.size())
                                .arg(names.size()));
        for (size_t i = 0; i < values.size(); ++i)
            if (!AppendValue(rows, values[i], parser->Quoted(i), form, tabSeparated))
                RaiseLine(line, QStringLiteral("column %1 holds a BLOB whose bytes the copied text does not carry")
                                    .arg(names.at(qsizetype(i))));
        rows.EndRow();
    };
    blankLinesAreRows = blankLinesAreRows || names.size() == 1;
    if (firstIsData)
        append();
    while (next()) {
        if (blankLinesAreRows) {
            const TVariantArray record = std::exchange(values, {});
            for (; blankLines > 0; --blankLines) {
                values.assign(1, tabSeparated ? Value(QString()) : Value::null());
                append();
            }
            values = record;
        }
        blankLines = 0;
        append();
    }
}

} // namespace

void ReadClipRows(TClipForm form, const QByteArray &bytes, const QStringList &targetNames, TValueRows &rows)
{
    if (form == TClipForm::JSONDataset)
        ImportJSONRows(bytes, rows);
    else
        ReadDelimitedRows(form, bytes, targetNames, rows);
}

} // namespace vmx
