#pragma once
// Rows as one JSON document that carries the column names and types with the values, so that
// a paste can rebuild typed columns: {"columns":[{"name","type","size"}...],"rows":[{...}...]}.
// No whitespace; a NULL value is an absent member; pure ASCII (\uXXXX for every character
// outside it); BLOBs in Base64 with a line break after every 76 characters.
//
// The document is written as the rows are read, not built in memory first: a failure part way
// still ends it, so the partial document that was written stays well-formed.
#include "Vmx.Data.DataSetExporter.h"

namespace vmx {

class TJSONExporter : public TDataSetExporter
{
protected:
    void BeginExport(TExportStream &stream) override;
    void WriteHeader(TExportStream &stream) override;
    void WriteRecord(TExportStream &stream, qint64 recNo) override;
    void EndExport(TExportStream &stream) override;

private:
    bool Included(const TField *field) const;
    void WriteValue(const TField *field, const Value &value);
    std::vector<TField *> m_written;
    // For each of m_written, its name as the member's key with the colon after it.
    std::vector<QByteArray> m_keys;
    QByteArray m_out;
    bool m_inRows = false;
};

// Text as a JSON string in the document's escaping, quotes included, appended.
void AppendJSONString(QByteArray &out, QStringView text);

} // namespace vmx
