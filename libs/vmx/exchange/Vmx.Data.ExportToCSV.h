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

} // namespace vmx
