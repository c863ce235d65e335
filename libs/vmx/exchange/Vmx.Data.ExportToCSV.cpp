#include "Vmx.Data.ExportToCSV.h"

#include "Vmx.DataSet.h"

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
    out.resize(start + 3 + 2 * bytes.size());
    char *p = out.data() + start;
    *p++ = 'x';
    *p++ = '\'';
    for (const char byte : bytes) {
        *p++ = digits[(uchar(byte) >> 4) & 0xF];
        *p++ = digits[uchar(byte) & 0xF];
    }
    *p = '\'';
}

void TCSVExporter::WriteTextValue(TExportStream &stream, const QString &text)
{
    bool quote = AlwaysQuoteTextValues || text.isEmpty();
    if (!quote)
        for (const QChar ch : text)
            if (ch == Delimiter || ch == u'"' || ch == u'\r' || ch == u'\n' || ch == QChar(0)) {
                quote = true;
                break;
            }
    if (!quote) {
        WriteString(stream, text);
        return;
    }
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted += u'"';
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
        first = false;
        if (!CSVTypes.contains(field->DataType()))
            continue;
        const Value value = StoredValue(field, IncludeBlobs);
        if (value.isEmpty())
            continue;
        if (field->DataType() == ftGuid) {
            auto *dl = dynamic_cast<TDLDataSet *>(DataSet);
            WriteString(stream, dl ? dl->GetGUIDFieldAsString(field, false) : field->AsString());
        } else if (value.type() == Value::Type::Bytes) {
            QByteArray literal;
            if (IncludeBlobs)
                AppendBlobLiteral(literal, value.toBytes());
            else
                literal = "(BLOB)";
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
