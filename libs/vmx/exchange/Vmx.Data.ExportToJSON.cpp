#include "Vmx.Data.ExportToJSON.h"

#include "Vmx.DataSet.h"
#include "Vmx.SQLite3.DataTypes.Storage.h"

#include <algorithm>
#include <cmath>

namespace vmx {

void AppendJSONString(QByteArray &out, QStringView text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    // Written in place into room for the longest form (six bytes a character), a block of the
    // text at a time so that a long text asks for little more than it needs, and cut to what
    // was written: a call of the array's own per byte cost more than the escaping itself.
    constexpr qsizetype kBlock = 4096;
    out.append('"');
    for (qsizetype from = 0; from < text.size(); from += kBlock) {
        const QStringView block = text.mid(from, std::min(kBlock, text.size() - from));
        const qsizetype start = out.size();
        out.resize(start + block.size() * 6);
        char *const begin = out.data();
        char *p = begin + start;
        const auto two = [&p](char c) {
            p[0] = '\\';
            p[1] = c;
            p += 2;
        };
        for (const QChar qc : block) {
            const char16_t ch = qc.unicode();
            switch (ch) {
            case u'"': two('"'); continue;
            case u'\\': two('\\'); continue;
            case u'/': two('/'); continue;
            case u'\b': two('b'); continue;
            case u'\t': two('t'); continue;
            case u'\n': two('n'); continue;
            case u'\f': two('f'); continue;
            case u'\r': two('r'); continue;
            default: break;
            }
            if (ch < 32 || ch > 127) {
                p[0] = '\\';
                p[1] = 'u';
                p[2] = hex[(ch >> 12) & 0xF];
                p[3] = hex[(ch >> 8) & 0xF];
                p[4] = hex[(ch >> 4) & 0xF];
                p[5] = hex[ch & 0xF];
                p += 6;
            } else {
                *p++ = char(ch);
            }
        }
        out.truncate(p - begin);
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
    m_keys.clear();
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
        // Every row names its members: the names are escaped once, here.
        QByteArray key;
        AppendJSONString(key, field->FieldName());
        key.append(':');
        m_keys.push_back(key);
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
    for (size_t i = 0; i < m_written.size(); ++i) {
        const TField *field = m_written[i];
        // A GUID column carries what it stores, as any other column: its 16 bytes go marked
        // as bytes, a text or number as one.
        const Value value = StoredValue(field, IncludeBlobs);
        if (value.isEmpty() || (value.type() == Value::Type::Bytes && !IncludeBlobs))
            continue;
        if (!first)
            m_out.append(',');
        first = false;
        m_out.append(m_keys[i]);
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
