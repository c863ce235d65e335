#pragma once
// The base of the writers of delimited text: every character they produce goes through one
// routine, so that the whole output is in one encoding.
#include "Vmx.Data.DataSetExporter.h"
#include "Vmx.System.Encoding.h"

#include <QStringView>

namespace vmx {

class TTextExporter : public TDataSetExporter
{
public:
    bool WriteEncodingPreamble = false;
    // The zero character until a caller sets one.
    QChar Delimiter;
    // Must be set before the export; not owned beyond the shared pointer.
    TEncodingPtr Encoding;

protected:
    void BeginExport(TExportStream &stream) override;
    // The encoding's byte-order mark; nothing when it has none.
    void WritePreamble(TExportStream &stream);
    void WriteString(TExportStream &stream, QStringView text);
    // Text known to be ASCII (numbers, placeholders, line ends).
    void WriteAscii(TExportStream &stream, const char *text, qsizetype size);
    void WriteAscii(TExportStream &stream, const QByteArray &text) { WriteAscii(stream, text.constData(), text.size()); }
    void WriteLineEnd(TExportStream &stream) { WriteAscii(stream, "\r\n", 2); }
    // The plain text of a value that is not a BLOB: text as it is, numbers in the shortest
    // form with ".", the field's own text for Boolean and date-time values of a dataset that
    // keeps no storage class.
    void WriteValueText(TExportStream &stream, const TField *field, const Value &value);
    // Whether the encoding has bytes for text that is not valid UTF-16 (a surrogate without
    // its other half): only UTF-16 itself, which writes the units as they are.
    bool KeepsUnpairedSurrogates() const;

private:
    enum class TFastEncoding { None, Utf8, Utf16LE };
    TFastEncoding m_fast = TFastEncoding::None;
    QByteArray m_scratch;
    QByteArray m_number;
};

} // namespace vmx
