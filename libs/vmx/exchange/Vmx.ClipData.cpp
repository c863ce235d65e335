#include "Vmx.ClipData.h"

#include "Taviro.DataMigration.h"
#include "Vmx.ClipData.Intf.h"
#include "Vmx.ClipRows.h"
#include "Vmx.ClipTools.h"
#include "Vmx.Data.ExportToCSV.h"
#include "Vmx.Data.ExportToJSON.h"
#include "Vmx.Data.ExportToTSV.h"
#include "Vmx.Data.ValueRows.h"
#include "Vmx.DataSet.h"
#include "Vmx.Exceptions.h"
#include "Vmx.MemDataSet.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.SQLDataSet.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.System.DataConversion.h"
#include "Vmx.UI.Tools.h"

#include <thread>
#include <utility>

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
    // Every form from one walk over the rows: each row is reached once, not once a form.
    TTSVExporter tsv;
    // One text form serves every program: UTF-8 is what text/plain carries here.
    tsv.Encoding = TEncoding::Default();
    tsv.IncludeBlobs = false;
    TCSVExporter csv, csvBinary, csvBinaryQuoted;
    for (TCSVExporter *form : {&csv, &csvBinary, &csvBinaryQuoted}) {
        form->WriteEncodingPreamble = true;
        form->Encoding = TEncoding::Unicode();
        form->Delimiter = u',';
    }
    csv.IncludeBlobs = false;
    csvBinaryQuoted.AlwaysQuoteTextValues = true;
    TJSONExporter json;
    json.IncludeBlobs = true;

    TDataSetExporter *const exporters[] = {&tsv, &csv, &csvBinary, &csvBinaryQuoted, &json};
    static const QString *const formats[] = {&TextClipboardFormat, &CSVClipboardFormat, &CSVBinaryClipboardFormat,
                                             &CSVBinaryQuotedClipboardFormat, &JSONDatasetClipboardFormat};
    constexpr qsizetype markerAfter = 3;
    TExportStream streams[std::size(exporters)];
    TExportPart parts[std::size(exporters)];
    for (size_t i = 0; i < std::size(exporters); ++i) {
        exporters[i]->DataSet = DataSet;
        exporters[i]->Bookmarks = Bookmarks;
        exporters[i]->FieldNames = FieldNames;
        parts[i] = {exporters[i], &streams[i]};
    }
    // A read of the rows that Stop cut short looks like their end: what was read is not all
    // that was asked for, and none of it is copied.
    auto *sql = dynamic_cast<TDLSQLDataSet *>(DataSet);
    const bool stoppedBefore = sql && sql->Aborted();
    if (sql)
        sql->SetAborted(false);
    std::exception_ptr failure;
    qsizetype complete = ExportTogether(parts, failure);
    if (sql && sql->Aborted() && !failure) {
        complete = 0;
        failure = std::make_exception_ptr(Exception(QStringLiteral("The copy was stopped: nothing was copied.")));
    } else if (sql && stoppedBefore) {
        sql->SetAborted(true);
    }
    // The forms written whole reach the clipboard, in the order a receiver looks for them.
    for (qsizetype i = 0; i < complete; ++i) {
        clipboard.SetClipboardBytes(*formats[i], std::exchange(streams[i].Bytes(), QByteArray()));
        if (i == markerAfter && !MarkerFormat.isEmpty())
            clipboard.SetClipboardBytes(MarkerFormat, QByteArray(1, '\0'));
    }
    if (failure)
        std::rethrow_exception(failure);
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

// The richest form the clipboard holds, in this order; 8-bit text is never read.
bool ReadPasteData(QByteArray &bytes, TClipForm &form)
{
    static const std::pair<const QString &, TClipForm> forms[] = {
        {JSONDatasetClipboardFormat, TClipForm::JSONDataset},
        {CSVBinaryQuotedClipboardFormat, TClipForm::CSVBinaryQuoted},
        {CSVBinaryClipboardFormat, TClipForm::CSVBinary},
        {CSVClipboardFormat, TClipForm::CSV},
        {TextClipboardFormat, TClipForm::Text}};
    for (const auto &[format, kind] : forms) {
        if (GetClipboardBytes(format, bytes)) {
            form = kind;
            return true;
        }
    }
    return false;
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

bool IsNumberFieldType(TFieldType type)
{
    switch (type) {
    case ftSmallint: case ftInteger: case ftWord: case ftLargeint: case ftAutoInc: case ftLongWord: case ftShortint:
    case ftByte: case ftFloat: case ftCurrency: case ftSingle: case ftBCD: case ftFMTBcd: case ftExtended:
        return true;
    default:
        return false;
    }
}

// A number with a decimal comma (1,5 or -0,25) as SQLite reads numbers, for a column of
// numbers; nothing else changes. Three digits after the comma may as well be thousands
// (1,000), so such text stays as it is.
void DecimalCommaToPoint(QString &text)
{
    const qsizetype comma = text.indexOf(u',');
    if (comma < 0 || text.size() - comma - 1 == 3 || comma + 1 >= text.size())
        return;
    const qsizetype start = text.startsWith(u'-') ? 1 : 0;
    if (comma == start)
        return;
    for (qsizetype i = start; i < text.size(); ++i)
        if (i != comma && (text[i] < u'0' || text[i] > u'9'))
            return;
    text[comma] = u'.';
}

// Rows of the source the mapping shows, as what will be written.
constexpr qint64 PreviewRows = 5;

// The source's columns as fields of a dataset holding its first rows as text: what the mapping
// looks at and shows. A value of bytes shows as its literal, NULL as an empty cell.
void DescribeSource(TDLMemDataSet &source, const TValueRows &rows)
{
    for (const QString &name : rows.Names)
        CreateField<TWideMemoField>(source, name)->SetFieldKind(fkData);
    source.CreateDataSet();
    source.Open();
    TValueRows::TReader reader(rows);
    TValueRows::TKind kind;
    Value value;
    for (qint64 row = 0; row < std::min(PreviewRows, rows.RowCount()); ++row) {
        source.Append();
        for (const auto &field : source.Fields()) {
            reader.Next(kind, value);
            if (kind == TValueRows::TKind::Blob)
                field->SetAsString(BytesToBlobLiteral(value.toBytes()));
            else if (kind == TValueRows::TKind::Empty)
                field->SetAsString(QString());
            else if (kind != TValueRows::TKind::Null)
                field->SetAsString(value.toString());
        }
        source.Post();
    }
    source.First();
}

// The target field each source column fills (nullptr for none).
struct TColumnTarget
{
    TField *Dest = nullptr;
    // An empty value of text that cannot say NULL is empty text here, NULL elsewhere.
    bool Text = false;
    // Text with a decimal comma is a number here.
    bool DecimalComma = false;
};

// A value into the target field as SQLite is to store it: the storage class it came with, or
// text that the column's affinity decides about. A dataset that writes by its fields' types
// (one that is not of SQLite) converts it as its fields do.
void SetValue(TDLSQLDataSet *sqlTarget, const TColumnTarget &target, TValueRows::TKind kind, Value &value)
{
    if (kind == TValueRows::TKind::Empty) {
        value = target.Text ? Value(QString()) : Value::null();
    } else if (kind == TValueRows::TKind::Text && target.DecimalComma) {
        QString text = value.toString();
        DecimalCommaToPoint(text);
        value = Value(std::move(text));
    }
    if (sqlTarget) {
        sqlTarget->SetActualValue(target.Dest, value);
        return;
    }
    if (value.isEmpty())
        target.Dest->Clear();
    else if (value.type() == Value::Type::Bytes)
        target.Dest->SetAsBytes(value.toBytes());
    else
        target.Dest->SetAsVariant(value);
}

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

// SQLite's mutex of the connection, held by the paste over a batch of rows: every call on the
// connection then takes it again without the cost of a lock (it is recursive), and the other
// threads' calls on the connection wait for the end of a batch.
class TConnectionHeld
{
public:
    explicit TConnectionHeld(TDLSQLiteDatabase *database)
    {
        if (database && database->Connected() && database->SQLite3Driver()->sqlite3_db_mutex) {
            m_driver = database->SQLite3Driver();
            m_mutex = m_driver->sqlite3_db_mutex(database->Handle());
        }
        Take();
    }
    ~TConnectionHeld() { Release(); }
    TConnectionHeld(const TConnectionHeld &) = delete;
    TConnectionHeld &operator=(const TConnectionHeld &) = delete;

    // Lets the calls of other threads on the connection go between two batches.
    void Pause()
    {
        Release();
        std::this_thread::yield();
        Take();
    }

private:
    void Take()
    {
        if (m_mutex) {
            m_driver->sqlite3_mutex_enter(m_mutex);
            m_held = true;
        }
    }
    void Release()
    {
        if (m_held) {
            m_driver->sqlite3_mutex_leave(m_mutex);
            m_held = false;
        }
    }

    TSQLite3Driver *m_driver = nullptr;
    sqlite3_mutex *m_mutex = nullptr;
    bool m_held = false;
};

// Rows inserted while the connection is held for them.
constexpr qint64 HeldBatchRows = 1024;

void InsertRows(const TValueRows &rows, TDataSet &target, const QStringList &sourceFields, const QStringList &destFields)
{
    // A source column may fill several fields.
    std::vector<std::vector<TColumnTarget>> columns(size_t(rows.Names.size()));
    for (qsizetype i = 0; i < sourceFields.size() && i < destFields.size(); ++i) {
        TField *dest = target.FieldByName(destFields.at(i));
        const qsizetype column = rows.Names.indexOf(sourceFields.at(i));
        if (!dest->ReadOnly() && column >= 0)
            columns[size_t(column)].push_back({dest, IsTextFieldType(dest->DataType()),
                                               rows.DecimalComma && IsNumberFieldType(dest->DataType())});
    }
    auto *sqlTarget = dynamic_cast<TDLSQLDataSet *>(&target);
    // SQLite would store U+FFFD in place of bytes that are no UTF-8 in a UTF-16 file, and other
    // characters in place of a surrogate without its other half in a UTF-8 one: such rows are
    // refused, all of them named.
    const QString encoding = sqlTarget && sqlTarget->Database()
                                 ? sqlTarget->Database()->GetStringValue(QStringLiteral("pragma encoding"))
                                 : QString();
    const bool utf16 = encoding.startsWith(u"UTF-16");
    const bool utf8 = encoding == u"UTF-8" && rows.HoldsUnpairedSurrogates();
    TRowsWithoutTextForm refused(utf8 ? TRowsWithoutTextForm::TInto::Utf8 : TRowsWithoutTextForm::TInto::Utf16);
    TConnectionHeld held(sqlTarget ? sqlTarget->Database() : nullptr);
    TValueRows::TReader reader(rows);
    TValueRows::TKind kind;
    Value read;
    Value value;
    for (qint64 row = 0; row < rows.RowCount(); ++row) {
        if (row > 0 && row % HeldBatchRows == 0)
            held.Pause();
        target.Insert();
        bool withoutTextForm = false;
        for (const std::vector<TColumnTarget> &targets : columns) {
            reader.Next(kind, read);
            if (!targets.empty() && utf16 && kind == TValueRows::TKind::RawText) {
                // Well-formed UTF-8 that SQLite would decode into U+FFFD (U+FFFE, U+FFFF) is
                // given our own decoding; bytes that are no UTF-8 have no UTF-16 form.
                QString chars;
                if (DecodeUtf8Exactly(read.toBytes(), chars)) {
                    read = Value(std::move(chars));
                    kind = TValueRows::TKind::Text;
                } else {
                    withoutTextForm = true;
                }
            } else if (!targets.empty() && utf8 && kind == TValueRows::TKind::Text
                       && !QStringView(read.toString()).isValidUtf16()) {
                withoutTextForm = true;
            }
            for (const TColumnTarget &column : targets) {
                value = read;
                SetValue(sqlTarget, column, kind, value);
            }
        }
        if (withoutTextForm) {
            refused.Add(QStringLiteral("row %1").arg(row + 1));
            target.Cancel();
            continue;
        }
        target.Post();
        target.Next();
    }
    if (refused.Count() > 0)
        throw Exception(refused.Message());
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
    TClipForm form = TClipForm::Text;
    if (!ReadPasteData(bytes, form) || bytes.isEmpty())
        return;
    auto *sqlTarget = dynamic_cast<TDLSQLDataSet *>(Target);
    TDLSQLiteDatabase *database = sqlTarget ? sqlTarget->Database() : nullptr;

    TWaitCursor wait;
    QStringList destFields;
    // The columns the user sees, which rows copied without a header are paired with in order.
    QStringList shownFields;
    for (const auto &field : Target->Fields()) {
        if (field->ReadOnly())
            continue;
        destFields << field->FieldName();
        if (field->Visible())
            shownFields << field->FieldName();
    }
    // Every row is read, and every malformed line reported, before anything is written.
    TValueRows rows;
    ReadClipRows(form, bytes, shownFields, rows);
    bytes = QByteArray();
    // No rows (a lone header line, say): nothing to ask about and nothing to insert.
    if (rows.IsEmpty())
        return;
    TDLMemDataSet source;
    DescribeSource(source, rows);
    QStringList sourceFields = rows.Names;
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
            InsertRows(rows, *Target, sourceFields, destFields);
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
