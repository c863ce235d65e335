#include "Vmx.Data.ExportToJSON.h"

#include "Vmx.DataSet.h"
#include "Vmx.SQLite3.DataTypes.Storage.h"

#include <cmath>

namespace vmx {

void AppendJSONString(QByteArray &out, QStringView text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    out.append('"');
    for (const QChar qc : text) {
        const char16_t ch = qc.unicode();
        switch (ch) {
        case u'"': out.append("\\\""); continue;
        case u'\\': out.append("\\\\"); continue;
        case u'/': out.append("\\/"); continue;
        case u'\b': out.append("\\b"); continue;
        case u'\t': out.append("\\t"); continue;
        case u'\n': out.append("\\n"); continue;
        case u'\f': out.append("\\f"); continue;
        case u'\r': out.append("\\r"); continue;
        default: break;
        }
        if (ch < 32 || ch > 127) {
            const char escape[6] = {'\\', 'u', hex[(ch >> 12) & 0xF], hex[(ch >> 8) & 0xF], hex[(ch >> 4) & 0xF],
                                    hex[ch & 0xF]};
            out.append(escape, 6);
        } else {
            out.append(char(ch));
        }
    }
    out.append('"');
}

namespace {

// Base64 as MIME writes it: a CR LF after every 76 characters.
QString MimeBase64(const QByteArray &bytes)
{
    const QByteArray plain = bytes.toBase64();
    QString text;
    text.reserve(plain.size() + plain.size() / 76 * 2);
    for (qsizetype i = 0; i < plain.size(); i += 76) {
        if (i > 0)
            text += QLatin1String("\r\n");
        text += QLatin1String(plain.constData() + i, std::min<qsizetype>(76, plain.size() - i));
    }
    return text;
}

// The JSON type name of a field type; empty for the types a document leaves out.
QString TypeName(TFieldType type)
{
    switch (type) {
    case ftString: case ftMemo: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftWideMemo:
        return QStringLiteral("text");
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: case ftLongWord:
    case ftShortint: case ftByte:
        return QStringLiteral("integer");
    case ftBoolean: return QStringLiteral("boolean");
    case ftFloat: case ftSingle: return QStringLiteral("float");
    case ftCurrency: return QStringLiteral("currency");
    case ftDate: return QStringLiteral("date");
    case ftTime: return QStringLiteral("time");
    case ftDateTime: return QStringLiteral("datetime");
    case ftBlob: return QStringLiteral("blob");
    case ftGraphic: return QStringLiteral("graphic");
    case ftGuid: return QStringLiteral("guid");
    default: return QString();
    }
}

} // namespace

bool TJSONExporter::Included(const TField *field) const
{
    const TFieldType type = field->DataType();
    return !TypeName(type).isEmpty() && (IncludeBlobs || (type != ftBlob && type != ftGraphic));
}

void TJSONExporter::BeginExport(TExportStream &stream)
{
    m_inRows = false;
    m_written.clear();
    stream.Write("{\"columns\":[", 12);
}

void TJSONExporter::WriteHeader(TExportStream &stream)
{
    m_out.resize(0);
    for (TField *field : Fields()) {
        if (!Included(field))
            continue;
        if (!m_written.empty())
            m_out.append(',');
        m_written.push_back(field);
        m_out.append("{\"name\":");
        AppendJSONString(m_out, field->FieldName());
        m_out.append(",\"type\":");
        AppendJSONString(m_out, TypeName(field->DataType()));
        m_out.append(",\"size\":");
        AppendInteger(m_out, field->Size());
        m_out.append('}');
    }
    m_out.append("],\"rows\":[");
    m_inRows = true;
    stream.Write(m_out);
}

void TJSONExporter::WriteValue(const TField *field, const Value &value)
{
    const bool blobColumn = field->DataType() == ftBlob || field->DataType() == ftGraphic;
    switch (value.type()) {
    case Value::Type::Int32:
    case Value::Type::Int64:
        AppendInteger(m_out, value.toInt64());
        return;
    case Value::Type::Double:
        // 9e999 for an infinity: a number every JSON reader takes, and reads as infinite.
        AppendReal(m_out, value.toDouble());
        return;
    case Value::Type::Boolean:
        m_out.append(value.toBool() ? "true" : "false");
        return;
    case Value::Type::DateTime: {
        const double days = value.toDateTime();
        const TFieldType type = field->DataType();
        AppendJSONString(m_out, type == ftDate ? DateToText(days) : type == ftTime ? TimeToText(days) : DateTimeToText(days));
        return;
    }
    case Value::Type::Bytes:
        // A column of text keeps bytes too: there they are marked, or they would read back as
        // their Base64 text.
        if (!blobColumn)
            m_out.append("{\"blob\":");
        AppendJSONString(m_out, MimeBase64(value.toBytes()));
        if (!blobColumn)
            m_out.append('}');
        return;
    case Value::Type::RawText:
        // Text whose bytes are no UTF-8 has no JSON string: its bytes go as Base64, marked.
        m_out.append("{\"textBytes\":");
        AppendJSONString(m_out, MimeBase64(value.toBytes()));
        m_out.append('}');
        return;
    default:
        // And a BLOB column keeps text, marked so that it is not taken for Base64.
        if (blobColumn)
            m_out.append("{\"text\":");
        AppendJSONString(m_out, value.toString());
        if (blobColumn)
            m_out.append('}');
        return;
    }
}

void TJSONExporter::WriteRecord(TExportStream &stream, qint64 recNo)
{
    m_out.resize(0);
    if (recNo > 0)
        m_out.append(',');
    m_out.append('{');
    bool first = true;
    for (TField *field : m_written) {
        // A GUID column carries what it stores, as any other column: its 16 bytes go marked
        // as bytes, a text or number as one.
        const Value value = StoredValue(field, IncludeBlobs);
        if (value.isEmpty() || (value.type() == Value::Type::Bytes && !IncludeBlobs))
            continue;
        if (!first)
            m_out.append(',');
        first = false;
        AppendJSONString(m_out, field->FieldName());
        m_out.append(':');
        WriteValue(field, value);
    }
    m_out.append('}');
    stream.Write(m_out);
}

void TJSONExporter::EndExport(TExportStream &stream)
{
    // Also after a failure: whatever was written becomes a complete document.
    if (!m_inRows)
        stream.Write("],\"rows\":[", 10);
    stream.Write("]}", 2);
    m_inRows = false;
}

} // namespace vmx
