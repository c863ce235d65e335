#include "Vmx.Data.ExportToTSV.h"

#include "Vmx.DataSet.h"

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
    WriteString(stream, text);
}

void TTSVExporter::WriteHeader(TExportStream &stream)
{
    HasTabsOrCRLF = false;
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
        if (!TSVTypes.contains(field->DataType()) || value.type() == Value::Type::Bytes) {
            HasBlobs = true;
            WriteTSVValue(stream, BlobData);
        } else if (field->DataType() == ftGuid) {
            auto *dl = dynamic_cast<TDLDataSet *>(DataSet);
            WriteTSVValue(stream, dl ? dl->GetGUIDFieldAsString(field, false) : field->AsString());
        } else if (value.type() == Value::Type::String) {
            WriteTSVValue(stream, value.toString());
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
    if (HasBlobs)
        *ErrorLog << QStringLiteral("Columns containing BLOB data have been saved as [BLOB_DATA]");
}

} // namespace vmx
