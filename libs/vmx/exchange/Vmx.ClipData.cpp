#include "Vmx.ClipData.h"

#include "Vmx.ClipData.Intf.h"
#include "Vmx.ClipTools.h"
#include "Vmx.Data.DelimitedDetect.h"
#include "Vmx.Data.ExportToCSV.h"
#include "Vmx.Data.ExportToJSON.h"
#include "Vmx.Data.ExportToTSV.h"
#include "Vmx.Data.ImportFromJSON.h"
#include "Vmx.Data.Iso8601.h"
#include "Vmx.Data.TextToMemData.h"
#include "Vmx.DataSet.h"
#include "Vmx.MemDataSet.h"
#include "Vmx.SQLite3.SQLDataSet.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.UI.Tools.h"

#include <QBuffer>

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
    void PasteDataSetFromClipboard(TDataSet *dataSet, const QString &markerFormat, bool mapFields,
                                   const TMapFieldsEvent &onMapFields) override
    {
        vmx::PasteDataFromClipboard(dataSet, markerFormat, mapFields, onMapFields);
    }
};

// ---- Paste ----------------------------------------------------------------------------------

// The encoding is judged from the start of the data: a sample decides as well as the whole
// text, which may be hundreds of megabytes.
constexpr qint64 EncodingSampleSize = 1 << 20;

// The richest form the clipboard holds, in this order; 8-bit text is never read.
bool ReadPasteData(QByteArray &bytes, bool &isJSON)
{
    for (const QString &format : {JSONDatasetClipboardFormat, CSVBinaryQuotedClipboardFormat, CSVBinaryClipboardFormat,
                                  CSVClipboardFormat, TextClipboardFormat}) {
        if (GetClipboardBytes(format, bytes)) {
            isJSON = format == JSONDatasetClipboardFormat;
            return true;
        }
    }
    return false;
}

// The clipboard's rows in a dataset of their own, typed as detected.
void ReadSource(TDLMemDataSet &source, QByteArray &bytes, bool isJSON)
{
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    if (isJSON) {
        ImportFromJSON(source, &stream);
        return;
    }
    const TEncodingPtr encoding = GetBytesEncoding(bytes.constData(), std::min<qint64>(bytes.size(), EncodingSampleSize));
    const QChar delimiter = DetectDelimiter(&stream, encoding);
    stream.seek(0);
    const QChar decimalSeparator = DetectDecimalSeparator(&stream, encoding, delimiter, true);
    stream.seek(0);
    TextToMemData(source, &stream, encoding, decimalSeparator, delimiter);
}

// Without a mapping each source column goes to the target field of its name, when there is one.
void MapByName(QStringList &sourceFields, QStringList &destFields)
{
    for (qsizetype i = sourceFields.size() - 1; i >= 0; --i)
        if (!destFields.contains(sourceFields.at(i), Qt::CaseInsensitive))
            sourceFields.removeAt(i);
    destFields = sourceFields;
}

bool IsTextFieldType(TFieldType type)
{
    return type == ftString || type == ftMemo || type == ftWideString || type == ftWideMemo;
}

bool IsDateTimeFieldType(TFieldType type)
{
    return type == ftDate || type == ftTime || type == ftDateTime;
}

// A source field and the target field it fills, with what decides how a value goes across,
// worked out once for the paste rather than for every value.
struct TFieldCopy
{
    TField *Source;
    TField *Dest;
    // A text that is no date would otherwise land as day zero.
    bool DateFromText;
    // A number stays a number in a column that keeps any type, as SQLite would store it.
    bool NumberStaysNumber;

    TFieldCopy(TField *source, TField *dest)
        : Source(source), Dest(dest),
          DateFromText(IsDateTimeFieldType(dest->DataType()) && IsTextFieldType(source->DataType()))
    {
        auto *dl = dynamic_cast<TDLDataSet *>(dest->DataSet());
        NumberStaysNumber = IsTextFieldType(dest->DataType()) && dl && dl->ColumnKeepsAnyType(dest);
    }

    void Copy() const
    {
        if (Source->IsNull()) {
            Dest->Clear();
            return;
        }
        if (DateFromText) {
            const QString text = Source->AsString();
            const std::optional<double> days = ParseDateTimeText(text, StorageSettings().DefaultNumTimeType);
            if (!days)
                throw Exception(QStringLiteral("'%1' is not a valid date and time").arg(text));
            Dest->SetAsDateTime(*days);
            return;
        }
        const Value value = Source->AsVariant();
        if (NumberStaysNumber && value.isNumeric())
            Dest->SetData(&value);
        else
            Dest->SetAsVariant(value);
    }
};

// The insert settings of an SQL dataset for the paste, given back afterwards so that later
// inserts of the user get column defaults and their rows read back again.
class TPasteInsertSettings
{
public:
    explicit TPasteInsertSettings(TDataSet &target) : m_target(dynamic_cast<TDLSQLDataSet *>(&target))
    {
        if (!m_target)
            return;
        m_insertNulls = m_target->InsertNulls;
        m_refreshAfterPost = m_target->RefreshAfterPost;
        // Every writable field is listed, so a column without a source gets NULL and not its
        // default; a row is not read back after each insert.
        m_target->InsertNulls = true;
        m_target->RefreshAfterPost = false;
    }
    ~TPasteInsertSettings()
    {
        if (!m_target)
            return;
        m_target->InsertNulls = m_insertNulls;
        m_target->RefreshAfterPost = m_refreshAfterPost;
    }
    TPasteInsertSettings(const TPasteInsertSettings &) = delete;
    TPasteInsertSettings &operator=(const TPasteInsertSettings &) = delete;

private:
    TDLSQLDataSet *m_target;
    bool m_insertNulls = false;
    bool m_refreshAfterPost = true;
};

void InsertRows(TDLMemDataSet &source, TDataSet &target, const QStringList &sourceFields, const QStringList &destFields)
{
    std::vector<TFieldCopy> copies;
    for (qsizetype i = 0; i < sourceFields.size() && i < destFields.size(); ++i) {
        TField *dest = target.FieldByName(destFields.at(i));
        if (!dest->ReadOnly())
            copies.emplace_back(source.FieldByName(sourceFields.at(i)), dest);
    }
    source.First();
    while (!source.Eof()) {
        target.Insert();
        for (const TFieldCopy &copy : copies)
            copy.Copy();
        target.Post();
        source.Next();
        target.Next();
    }
}

} // namespace

void PasteDataFromClipboard(TDataSet *Target, const QString &MarkerFormat, bool MapFields,
                            const TMapFieldsEvent &OnMapFields)
{
    if (!Target)
        return;
    QByteArray bytes;
    // The marker is only looked for; what it holds means nothing.
    if (!MarkerFormat.isEmpty() && !GetClipboardBytes(MarkerFormat, bytes))
        return;
    bool isJSON = false;
    if (!ReadPasteData(bytes, isJSON) || bytes.isEmpty())
        return;
    auto *sqlTarget = dynamic_cast<TDLSQLDataSet *>(Target);
    TDLSQLiteDatabase *database = sqlTarget ? sqlTarget->Database() : nullptr;

    TWaitCursor wait;
    TDLMemDataSet source;
    ReadSource(source, bytes, isJSON);
    // No rows (a lone header line, say): nothing to ask about and nothing to insert.
    if (!source.Active() || source.IsEmpty())
        return;
    QStringList sourceFields;
    for (const auto &field : source.Fields())
        sourceFields << field->FieldName();
    QStringList destFields;
    for (const auto &field : Target->Fields())
        if (!field->ReadOnly())
            destFields << field->FieldName();
    if (MapFields && OnMapFields)
        OnMapFields(source, *Target, sourceFields, destFields, PasteMappingPrompt);
    else
        MapByName(sourceFields, destFields);
    if (sourceFields.isEmpty())
        return;

    const bool wasInTransaction = database && database->InTransaction();
    if (database)
        database->Execute(QStringLiteral("savepoint ") + PasteSavepointName);
    try {
        TPasteInsertSettings settings(*Target);
        // The rows show with the refresh at the end, not one by one.
        TBulkPostsScope bulk(Target);
        Target->DisableControls();
        struct TEnable
        {
            TDataSet &ds;
            ~TEnable() { ds.EnableControls(); }
        } enable{*Target};
        try {
            InsertRows(source, *Target, sourceFields, destFields);
        } catch (...) {
            Target->Cancel();
            throw;
        }
        if (database)
            database->Execute(QStringLiteral("release savepoint ") + PasteSavepointName);
    } catch (...) {
        // The failure of the paste is what the user must see, not one of undoing it.
        try {
            if (database && database->InTransaction()) {
                if (wasInTransaction) {
                    database->Execute(QStringLiteral("rollback to savepoint ") + PasteSavepointName);
                    database->Execute(QStringLiteral("release savepoint ") + PasteSavepointName);
                } else {
                    database->Rollback();
                }
            }
            Target->Refresh();
        } catch (...) {
        }
        throw;
    }
    Target->Refresh();
}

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
