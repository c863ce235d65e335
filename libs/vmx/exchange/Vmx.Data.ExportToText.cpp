/*
 * Turns the values of delimited text exports into bytes of one encoding. BeginExport insists on an
 * encoding and picks a path in m_fast: a straight copy for UTF-16LE, an ASCII shortcut for UTF-8,
 * Encoding->GetBytes for the rest. WriteString and WriteAscii follow that choice and
 * WriteValueText hands its text to one of them, so BeginExport has to run before the first write.
 */
#include "Vmx.Data.ExportToText.h"

#include "Vmx.Data.Fields.h"

namespace vmx {

void TTextExporter::BeginExport(TExportStream &stream)
{
    if (!Encoding)
        throw Exception(QStringLiteral("No encoding is set for the text export"));
    // UTF-8 and UTF-16 are what the clipboard and most files take: written directly, without a
    // converted copy of every value.
    switch (Encoding->CodePage()) {
    case 65001: m_fast = TFastEncoding::Utf8; break;
    case 1200: m_fast = TFastEncoding::Utf16LE; break;
    default: m_fast = TFastEncoding::None; break;
    }
}

// Code page 1201 is big-endian UTF-16: it counts here like 1200 but has no fast path, so its text
// goes through Encoding->GetBytes. Without an encoding the answer is false.
bool TTextExporter::KeepsUnpairedSurrogates() const
{
    return Encoding && (Encoding->CodePage() == 1200 || Encoding->CodePage() == 1201);
}

void TTextExporter::WritePreamble(TExportStream &stream)
{
    stream.Write(Encoding->GetPreamble());
}

void TTextExporter::WriteString(TExportStream &stream, QStringView text)
{
    if (text.isEmpty())
        return;
    switch (m_fast) {
    case TFastEncoding::Utf16LE:
        static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "UTF-16LE is written as the text lies in memory");
        stream.Write(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        return;
    case TFastEncoding::Utf8: {
        const char16_t *units = text.utf16();
        qsizetype ascii = 0;
        // Counts the leading ASCII units. Only when the count reaches the full length is each unit
        // narrowed to one byte; a single "é" sends the whole value through toUtf8.
        while (ascii < text.size() && units[ascii] < 0x80)
            ++ascii;
        if (ascii == text.size()) {
            m_scratch.resize(ascii);
            char *out = m_scratch.data();
            for (qsizetype i = 0; i < ascii; ++i)
                out[i] = char(units[i]);
            stream.Write(m_scratch);
        } else {
            stream.Write(text.toUtf8());
        }
        return;
    }
    case TFastEncoding::None:
        stream.Write(Encoding->GetBytes(text));
        return;
    }
}

void TTextExporter::WriteAscii(TExportStream &stream, const char *text, qsizetype size)
{
    switch (m_fast) {
    case TFastEncoding::Utf8:
        stream.Write(text, size);
        return;
    case TFastEncoding::Utf16LE:
        // A zero byte follows each ASCII byte, so the two bytes of a line end become 0D 00 0A 00.
        m_scratch.resize(size * 2);
        for (qsizetype i = 0; i < size; ++i) {
            m_scratch.data()[2 * i] = text[i];
            m_scratch.data()[2 * i + 1] = 0;
        }
        stream.Write(m_scratch);
        return;
    case TFastEncoding::None:
        stream.Write(Encoding->GetBytes(QString::fromLatin1(text, size)));
        return;
    }
}

void TTextExporter::WriteValueText(TExportStream &stream, const TField *field, const Value &value)
{
    switch (value.type()) {
    case Value::Type::Int32:
    case Value::Type::Int64:
        // Emptied first because AppendInteger adds to what the buffer holds; the previous number
        // would otherwise stay in front.
        m_number.resize(0);
        AppendInteger(m_number, value.toInt64());
        WriteAscii(stream, m_number);
        return;
    case Value::Type::Double:
        m_number.resize(0);
        AppendReal(m_number, value.toDouble());
        WriteAscii(stream, m_number);
        return;
    case Value::Type::Boolean:
    case Value::Type::DateTime:
        WriteString(stream, field->Text());
        return;
    default:
        WriteString(stream, value.toString());
        return;
    }
}

} // namespace vmx
