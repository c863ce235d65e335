#pragma once
// Tab-separated text as spreadsheets paste it: nothing is ever quoted, so a value holding a
// TAB or a line break is replaced by a placeholder, and so is BLOB data; the export notes both
// in the error log.
#include "Vmx.Data.ExportToText.h"

namespace vmx {

class TTSVExporter : public TTextExporter
{
public:
    // Set while writing: a value was replaced by "[INVALID_DATA]" for its tab or line break,
    // or for characters the encoding has no bytes for; a column written as "[BLOB_DATA]".
    // Cleared by the header.
    bool HasTabsOrCRLF = false;
    bool HasUnencodableText = false;
    bool HasBlobs = false;

protected:
    void WriteHeader(TExportStream &stream) override;
    void WriteRecord(TExportStream &stream, qint64 recNo) override;
    void EndExport(TExportStream &stream) override;

private:
    void WriteTSVValue(TExportStream &stream, const QString &text);
};

} // namespace vmx
