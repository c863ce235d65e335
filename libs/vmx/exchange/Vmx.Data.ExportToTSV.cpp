#include "Vmx.Data.ExportToTSV.h"

#include "Vmx.DataSet.h"
#include "Vmx.Rtti.h"
#include "Vmx.System.DataConversion.h"

namespace vmx {

namespace {

constexpr TFieldTypes TSVTypes{ftString,   ftSmallint, ftInteger,   ftWord,     ftBoolean,  ftFloat,
                               ftCurrency, ftDate,     ftTime,      ftDateTime, ftAutoInc,  ftMemo,
                               ftFixedChar, ftWideString, ftLargeint, ftGuid,   ftTimeStamp, ftFixedWideChar,
                               ftWideMemo};

const QString InvalidData = QStringLiteral("[INVALID_DATA]");
const QString BlobData = QStringLiteral("[BLOB_DATA]");

} // namespace

void TTSVExporter::WriteTSVValue(TExportStream &stream, const QString &text)
{
    for (const QChar ch : text)
        if (ch == u'\t' || ch == u'\r' || ch == u'\n') {
            HasTabsOrCRLF = true;
            WriteString(stream, InvalidData);
            return;
        }
    // Readers of tab-separated text take a value that starts with a double quote as quoted (a
    // spreadsheet's cell with a line break comes so), and a placeholder as the value it stands
    // for: such a text is quoted, so that it reads back as itself.
    if (text.startsWith(u'"') || text == InvalidData || text == BlobData) {
        QString quoted = text;
        quoted.replace(u'"', QStringLiteral("\"\""));
        WriteString(stream, u'"' + quoted + u'"');
        return;
    }
    WriteString(stream, text);
}

void TTSVExporter::WriteHeader(TExportStream &stream)
{
    HasTabsOrCRLF = false;
    HasUnencodableText = false;
    HasBlobs = false;
    if (WriteEncodingPreamble)
        WritePreamble(stream);
    for (qsizetype i = 0; i < FieldNames.size(); ++i) {
        if (i > 0)
            WriteAscii(stream, "\t", 1);
        WriteTSVValue(stream, FieldNames[i]);
    }
    WriteLineEnd(stream);
}

void TTSVExporter::WriteRecord(TExportStream &stream, qint64)
{
    bool first = true;
    for (TField *field : Fields()) {
        if (!first)
            WriteAscii(stream, "\t", 1);
        first = false;
        const Value value = StoredValue(field, false);
        if (value.isEmpty())
            continue;
        if (field->DataType() == ftGuid && value.type() == Value::Type::Bytes && value.toBytes().size() == 16) {
            // Other programs get the GUID as the grid shows it; anything else a GUID column
            // holds is written as in any other column.
            WriteTSVValue(stream, GuidToString(BytesToGUID(value.toBytes())));
        } else if (value.type() == Value::Type::Bytes
                   || (!TSVTypes.contains(field->DataType()) && field->DataType() != ftBlob
                       && field->DataType() != ftGraphic)) {
            // A BLOB column's text or number is written as in any other column: only bytes
            // are left out.
            HasBlobs = true;
            WriteString(stream, BlobData);
        } else if (value.type() == Value::Type::String || value.type() == Value::Type::RawText) {
            const QString text = value.toString();
            // Bytes that are no UTF-8, or a surrogate without its other half, would be written
            // as U+FFFD or "?" and read back as that: left out as a tab is, never changed.
            if (value.type() == Value::Type::RawText ? text.toUtf8() != value.toBytes()
                                                     : !KeepsUnpairedSurrogates() && !text.isValidUtf16()) {
                HasUnencodableText = true;
                WriteString(stream, InvalidData);
            } else {
                WriteTSVValue(stream, text);
            }
        } else {
            WriteValueText(stream, field, value);
        }
    }
    WriteLineEnd(stream);
}

void TTSVExporter::EndExport(TExportStream &)
{
    if (!ErrorLog)
        return;
    if (HasTabsOrCRLF)
        *ErrorLog << QStringLiteral("Columns containing TAB, CR or LF characters have been saved as [INVALID_DATA]");
    if (HasUnencodableText)
        *ErrorLog << QStringLiteral("Columns containing text that the encoding cannot hold have been saved as "
                                    "[INVALID_DATA]");
    if (HasBlobs)
        *ErrorLog << QStringLiteral("Columns containing BLOB data have been saved as [BLOB_DATA]");
}

} // namespace vmx
