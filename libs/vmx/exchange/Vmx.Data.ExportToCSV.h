#pragma once
// Comma-separated text (or any delimiter): a header line of field names, one line per row,
// CR LF after each. Text is quoted when it must be, so that an empty text ("") stays apart from
// NULL (nothing between the delimiters); numbers and BLOB literals are never quoted.
#include "Vmx.Data.ExportToText.h"

namespace vmx {

class TCSVExporter : public TTextExporter
{
public:
    bool AlwaysQuoteTextValues = false;

protected:
    void WriteHeader(TExportStream &stream) override;
    void WriteRecord(TExportStream &stream, qint64 recNo) override;

private:
    void WriteTextValue(TExportStream &stream, const QString &text);
};

// Bytes as x'0A1B' (x'' for none), appended.
void AppendBlobLiteral(QByteArray &out, const QByteArray &bytes);

// Whether a text goes quoted between delimiters: empty (else it would read as NULL), taken for
// one of the literals below, or holding the delimiter, a quote, a line break or U+0000.
bool CSVTextNeedsQuotes(QStringView text, QChar delimiter);

// What an unquoted value of this writer's text stands for when the program reads it back: an
// integer or a real as the writer puts numbers (a real always with "." or an exponent, and
// 9e999 for infinity), the BLOB literal x'..', the placeholder of a BLOB left out, or
// cast(x'..' as text) for text whose bytes are no valid UTF-8 (bytes set to them). Text the
// reader would take for one of these is quoted by the writer, so the storage class survives.
enum class TCSVLiteral { Text, Integer, Real, Blob, BlobPlaceholder, RawText };
TCSVLiteral ClassifyCSVLiteral(QStringView text, qint64 *integer = nullptr, double *real = nullptr,
                               QByteArray *bytes = nullptr);

} // namespace vmx
