#include "Vmx.ClipData.h"

#include "Vmx.ClipData.Intf.h"
#include "Vmx.ClipTools.h"
#include "Vmx.Data.ExportToCSV.h"
#include "Vmx.Data.ExportToJSON.h"
#include "Vmx.Data.ExportToTSV.h"
#include "Vmx.DataSet.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.UI.Tools.h"

namespace vmx {

namespace {

// The dataset goes back to the row it stood on and its grids follow it again, whatever happens.
class TCursorKept
{
public:
    explicit TCursorKept(TDataSet &dataSet) : m_dataSet(dataSet)
    {
        m_dataSet.DisableControls();
        if (m_dataSet.Active() && !m_dataSet.IsEmpty())
            m_bookmark = m_dataSet.GetBookmark();
    }
    ~TCursorKept()
    {
        try {
            if (!m_bookmark.isEmpty() && m_dataSet.Active() && m_dataSet.BookmarkValid(m_bookmark))
                m_dataSet.GotoBookmark(m_bookmark);
        } catch (...) {
            // The row may be gone meanwhile; the copy itself is what counts.
        }
        m_dataSet.EnableControls();
    }
    TCursorKept(const TCursorKept &) = delete;
    TCursorKept &operator=(const TCursorKept &) = delete;

private:
    TDataSet &m_dataSet;
    QByteArray m_bookmark;
};

void CopyForms(TClipboardSession &clipboard, TDataSet *DataSet, const QList<QByteArray> &Bookmarks,
               const QStringList &FieldNames, const QString &MarkerFormat)
{
    // Each form reads the rows anew, all of them the same rows and columns.
    const auto aim = [&](TDataSetExporter &exporter) {
        exporter.DataSet = DataSet;
        exporter.Bookmarks = Bookmarks;
        exporter.FieldNames = FieldNames;
    };
    QByteArray bytes;
    TTSVExporter tsv;
    aim(tsv);
    tsv.IncludeBlobs = false;
    // One text form serves every program: UTF-8 is what text/plain carries here.
    tsv.Encoding = TEncoding::Default();
    tsv.Export(bytes);
    clipboard.SetClipboardBytes(TextClipboardFormat, bytes);

    TCSVExporter csv;
    aim(csv);
    csv.WriteEncodingPreamble = true;
    csv.Encoding = TEncoding::Unicode();
    csv.IncludeBlobs = false;
    csv.Delimiter = u',';
    csv.Export(bytes);
    clipboard.SetClipboardBytes(CSVClipboardFormat, bytes);
    csv.IncludeBlobs = true;
    csv.Export(bytes);
    clipboard.SetClipboardBytes(CSVBinaryClipboardFormat, bytes);
    csv.AlwaysQuoteTextValues = true;
    csv.Export(bytes);
    clipboard.SetClipboardBytes(CSVBinaryQuotedClipboardFormat, bytes);

    if (!MarkerFormat.isEmpty())
        clipboard.SetClipboardBytes(MarkerFormat, QByteArray(1, '\0'));

    TJSONExporter json;
    aim(json);
    json.IncludeBlobs = true;
    json.Export(bytes);
    clipboard.SetClipboardBytes(JSONDatasetClipboardFormat, bytes);
}

class TDataSetClipboard : public IDataSetClipboard
{
public:
    using Interfaces = InterfaceList<IDataSetClipboard>;
    void CopyDataSetToClipboard(TDataSet *dataSet, const QList<QByteArray> &bookmarks, const QStringList &fieldNames,
                                const QString &markerFormat) override
    {
        vmx::CopyDataSetToClipboard(dataSet, bookmarks, fieldNames, markerFormat);
    }
};

} // namespace

void CopyDataSetToClipboard(TDataSet *DataSet, const QList<QByteArray> &Bookmarks, const QStringList &FieldNames,
                            const QString &MarkerFormat)
{
    if (!DataSet)
        return;
    TCursorKept cursor(*DataSet);
    TWaitCursor wait;
    TClipboardSession clipboard;
    try {
        CopyForms(clipboard, DataSet, Bookmarks, FieldNames, MarkerFormat);
    } catch (...) {
        try {
            clipboard.Close();
        } catch (...) {
        }
        throw;
    }
    clipboard.Close();
}

namespace clipdata {
void initialize()
{
    RegisterServiceFactory<TNewObjectServiceFactory<TDataSetClipboard>>();
}
} // namespace clipdata

} // namespace vmx
