#include "Vmx.ClipData.h"

#include "Taviro.DataMigration.h"
#include "Vmx.AsciiCase.h"
#include "Vmx.ClipData.Intf.h"
#include "Vmx.ClipRows.h"
#include "Vmx.ClipTools.h"
#include "Vmx.Data.ExportToCSV.h"
#include "Vmx.Data.ExportToJSON.h"
#include "Vmx.Data.ExportToTSV.h"
#include "Vmx.Data.SqlLiterals.h"
#include "Vmx.Data.ValueRows.h"
#include "Vmx.DataSet.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Exceptions.h"
#include "Vmx.MemDataSet.h"
#include "Vmx.SQLite3.ChangeNotices.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.SQLDataSet.h"
#include "Vmx.SQLite3.Table.h"
#include "Vmx.SQLite3.WriteBack.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.System.DataConversion.h"
#include "Vmx.UI.Tools.h"


#include <limits>
#include <optional>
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
    qint64 PasteDataSetFromClipboard(TDataSet *dataSet, const QString &markerFormat, bool mapFields,
                                     const TMapFieldsEvent &onMapFields) override
    {
        return vmx::PasteDataFromClipboard(dataSet, markerFormat, mapFields, onMapFields);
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

// Rows of the source the mapping shows, as what will be written.
constexpr qint64 PreviewRows = 5;

// A value as the mapping shows it: a value of bytes as its literal, NULL as an empty cell.
QString PreviewText(TValueRows::TKind kind, const Value &value)
{
    if (kind == TValueRows::TKind::Blob)
        return BytesToBlobLiteral(value.toBytes());
    if (kind == TValueRows::TKind::Empty || kind == TValueRows::TKind::Null)
        return QString();
    return value.toString();
}

// The source's columns as fields of a dataset holding its first rows as text: what the mapping
// looks at and shows. A first row that may be a header is left to the options, which show it.
void DescribeSource(TDLMemDataSet &source, const TValueRows &rows, TPasteOptions &options)
{
    for (const QString &name : rows.Names)
        CreateField<TWideMemoField>(source, name)->SetFieldKind(fkData);
    source.CreateDataSet();
    source.Open();
    TValueRows::TReader reader(rows);
    TValueRows::TKind kind;
    Value value;
    const qint64 first = options.OfferFirstLine ? 1 : 0;
    for (qint64 row = 0; row < std::min(PreviewRows + first, rows.RowCount()); ++row) {
        if (row < first) {
            for (qsizetype column = 0; column < rows.Names.size(); ++column) {
                reader.Next(kind, value);
                options.FirstLine << PreviewText(kind, value);
            }
            continue;
        }
        source.Append();
        for (const auto &field : source.Fields()) {
            reader.Next(kind, value);
            if (kind != TValueRows::TKind::Null)
                field->SetAsString(PreviewText(kind, value));
        }
        source.Post();
    }
    source.First();
}

// How the texts of a source column are read into a field: as numbers only for a field of
// numbers, and only when every text of the column reads so, all by one reading: never some
// values numbers and others text, never a value read otherwise.
quint8 ReadingOf(const TValueRows &rows, qsizetype column, const TField &dest, bool skipFirst)
{
    if (column < 0 || size_t(column) >= rows.ColumnReadings.size() || !IsNumberFieldType(dest.DataType()))
        return NoNumberReading;
    quint8 readings = rows.ColumnReadings[size_t(column)];
    if (!skipFirst)
        readings &= rows.FirstRowReadings[size_t(column)];
    return ColumnReading(readings);
}

// A text of the column as it goes into a field by the column's reading.
QString StoredNumberText(const QString &text, quint8 reading)
{
    return reading != NoNumberReading && (NumberReadings(text) & reading) ? NumberTextForSQLite(text, reading) : text;
}

// The target field each source column fills (nullptr for none).
struct TColumnTarget
{
    TField *Dest = nullptr;
    // How the column's text reads as numbers, for a field of numbers (TNumberReading).
    quint8 Reading = NoNumberReading;
    // What the table says of the field's column: an empty cell is left to a default, and
    // NULL is refused by NOT NULL.
    bool HasDefault = false;
    bool NotNull = false;
};

// The facts of the target's table about the columns its fields write (empty for a dataset
// that writes no table of SQLite).
struct TColumnFacts
{
    bool HasDefault = false;
    bool NotNull = false;
};

TColumnFacts ColumnFactsOf(TDLSQLDataSet *sqlTarget, const TField &field)
{
    if (!sqlTarget || !sqlTarget->Database() || sqlTarget->InternalTableName().isEmpty())
        return {};
    std::vector<TFieldRecord> columns;
    sqlTarget->Database()->GetFields(sqlTarget->InternalTableName(), columns);
    const QString name = SourceColumnName(&field);
    for (const TFieldRecord &column : columns)
        if (SameTextAscii(column.FieldName, name))
            return {!column.DefaultValue.isNull(), column.Required};
    return {};
}

// A value as SQLite is to store it in the target's column: the storage class it came with, or
// text that the column's affinity decides about; a number of the column's reading written as
// SQLite reads numbers. False where the column is left out of the row's INSERT.
bool StoredValue(TDLSQLDataSet *sqlTarget, const TColumnTarget &target, TValueRows::TKind kind, Value &value,
                 bool emptyIsText)
{
    if (kind == TValueRows::TKind::Empty) {
        // An empty cell says nothing: the column's default where it has one, as a column
        // left out of the INSERT gets it.
        if (!emptyIsText && sqlTarget && target.HasDefault)
            return false;
        value = emptyIsText ? Value(QString()) : Value::null();
    } else if (kind == TValueRows::TKind::Text && target.Reading != NoNumberReading) {
        if (value.type() != Value::Type::RawText) {
            value = Value(StoredNumberText(value.toString(), target.Reading));
        } else {
            // The UTF-8 of a text bound as it is: only a separator the reading takes out or
            // turns into a point changes it.
            const QByteArray bytes = value.toBytes();
            if (bytes.contains(',') || (target.Reading == CommaReading && bytes.contains('.'))) {
                QString text;
                DecodeUtf8Exactly(bytes, text);
                value = Value(StoredNumberText(text, target.Reading));
            }
        }
    }
    return true;
}

// A stored value into the target field of a record. A dataset that writes by its fields' types
// (one that is not of SQLite) converts it as its fields do.
void SetValue(TDLSQLDataSet *sqlTarget, const TColumnTarget &target, const Value &value)
{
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
        m_passIgnored = m_target->PassIgnoredInserts;
        // Only the fields set are listed, as an INSERT names the pasted columns: a column
        // without a source gets its default. A row is not read back after each insert. A row
        // the table ignores is passed over, as SQLite's INSERT of many rows does.
        m_target->InsertNulls = false;
        m_target->RefreshAfterPost = false;
        m_target->PassIgnoredInserts = true;
        m_target->IgnoredInserts = 0;
        // SQLite judges NOT NULL, as for its INSERT: a column may take NULL ON CONFLICT IGNORE
        // or REPLACE, and a table and a query over it are to fail alike.
        for (const auto &field : m_target->Fields())
            if (field->Required()) {
                field->SetRequired(false);
                m_required.push_back(field.get());
            }
    }
    ~TPasteInsertSettings()
    {
        if (!m_target)
            return;
        m_target->InsertNulls = m_insertNulls;
        m_target->RefreshAfterPost = m_refreshAfterPost;
        m_target->PassIgnoredInserts = m_passIgnored;
        for (TField *field : m_required)
            field->SetRequired(true);
    }
    // The rows the table ignored so far.
    qint64 Ignored() const { return m_target ? m_target->IgnoredInserts : 0; }
    TPasteInsertSettings(const TPasteInsertSettings &) = delete;
    TPasteInsertSettings &operator=(const TPasteInsertSettings &) = delete;

private:
    TDLSQLDataSet *m_target;
    bool m_insertNulls = false;
    bool m_refreshAfterPost = true;
    bool m_passIgnored = false;
    std::vector<TField *> m_required;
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

// The target fields each source column fills: a source column may fill several fields; a
// field filled twice takes the later column; a field that takes no value (generated) none.
std::vector<std::vector<TColumnTarget>> PairColumns(const TValueRows &rows, TDataSet &target,
                                                    const QStringList &sourceFields, const QStringList &destFields,
                                                    bool skipFirst)
{
    auto *sqlTarget = dynamic_cast<TDLSQLDataSet *>(&target);
    std::vector<std::vector<TColumnTarget>> columns(size_t(rows.Names.size()));
    for (qsizetype i = 0; i < sourceFields.size() && i < destFields.size(); ++i) {
        TField *dest = target.FieldByName(destFields.at(i));
        const qsizetype column = rows.Names.indexOf(sourceFields.at(i));
        if (!dest->ReadOnly() && column >= 0) {
            for (std::vector<TColumnTarget> &targets : columns)
                std::erase_if(targets, [dest](const TColumnTarget &t) { return t.Dest == dest; });
            const TColumnFacts facts = ColumnFactsOf(sqlTarget, *dest);
            columns[size_t(column)].push_back(
                {dest, ReadingOf(rows, column, *dest, skipFirst), facts.HasDefault, facts.NotNull});
        }
    }
    return columns;
}

// A value as the preview shows it: NULL as an empty cell, bytes as their literal.
QString ShownStoredValue(const Value &value)
{
    if (value.isEmpty())
        return QString();
    if (value.type() == Value::Type::Bytes)
        return BytesToBlobLiteral(value.toBytes());
    if (value.type() == Value::Type::RawText) {
        QString text;
        DecodeUtf8Exactly(value.toBytes(), text);
        return text;
    }
    return value.toString();
}

// The first rows as the target's table stores them, for each of destFields in that order.
// What a table stores of a text is its column's affinity's to decide, and what a column left
// out of the INSERT gets is its default's: both are SQLite's, asked of a twin of the table in
// a database in memory (its columns' declared types and defaults, nothing else), so that the
// user's file is not touched. Without a table of SQLite, or where the twin cannot be made (a
// default calling a function of the user's connection), the values as they are given.
std::vector<QStringList> StoredPreviewRows(const TValueRows &rows, TDataSet &target, const QStringList &sourceFields,
                                           const QStringList &destFields, bool skipFirst, bool emptyIsText,
                                           qint64 count)
{
    auto *sqlTarget = dynamic_cast<TDLSQLDataSet *>(&target);
    const std::vector<std::vector<TColumnTarget>> columns = PairColumns(rows, target, sourceFields, destFields, skipFirst);
    TDLSQLiteDatabase *database = sqlTarget ? sqlTarget->Database() : nullptr;
    std::optional<TDLSQLiteDatabase> twin;
    if (database && !sqlTarget->InternalTableName().isEmpty()) {
        try {
            std::vector<TFieldRecord> fields;
            database->GetFields(sqlTarget->InternalTableName(), fields);
            QStringList definitions;
            for (const TFieldRecord &field : fields)
                definitions << QuoteName(field.FieldName) + u' ' + field.FullSQLType
                                   + (field.DefaultValue.isNull() ? QString()
                                                                  : QStringLiteral(" default (%1)").arg(field.DefaultValue));
            twin.emplace(database->SQLite3Driver());
            twin->SetFileName(QStringLiteral(":memory:"));
            twin->Open();
            twin->Execute(QStringLiteral("create table twin(%1)").arg(definitions.join(QStringLiteral(", "))));
        } catch (const std::exception &) {
            twin.reset();
        }
    }
    std::vector<QStringList> shown;
    TValueRows::TReader reader(rows);
    TValueRows::TKind kind;
    Value read;
    if (skipFirst)
        for (qsizetype column = 0; column < rows.Names.size(); ++column)
            reader.Next(kind, read);
    for (qint64 row = skipFirst ? 1 : 0; row < rows.RowCount() && qint64(shown.size()) < count; ++row) {
        std::vector<std::pair<const TField *, Value>> given;
        for (const std::vector<TColumnTarget> &targets : columns) {
            reader.Next(kind, read);
            for (const TColumnTarget &column : targets) {
                Value value = read;
                if (StoredValue(sqlTarget, column, kind, value, emptyIsText))
                    given.emplace_back(column.Dest, std::move(value));
            }
        }
        QStringList cells;
        bool stored = false;
        if (twin) {
            try {
                QStringList names, literals;
                for (const auto &[field, value] : given) {
                    names << QuoteName(SourceColumnName(field));
                    literals << (value.type() == Value::Type::RawText ? Utf8TextToSQLLiteral(value.toBytes())
                                                                       : StoredValueToSQLLiteral(value));
                }
                twin->Execute(names.isEmpty() ? QStringLiteral("insert into twin default values")
                                              : QStringLiteral("insert into twin(%1) values (%2)")
                                                    .arg(names.join(QStringLiteral(", ")), literals.join(QStringLiteral(", "))));
                for (const QString &dest : destFields) {
                    const TField *field = target.FindField(dest);
                    cells << (field ? twin->GetStringValue(
                                          QStringLiteral("select case typeof(%1) when 'blob' then quote(%1) when 'null' then '' "
                                                         "else cast(%1 as text) end from twin where rowid = "
                                                         "last_insert_rowid()")
                                              .arg(QuoteName(SourceColumnName(field))))
                                    : QString());
                }
                stored = true;
            } catch (const std::exception &) {
                cells.clear();
            }
        }
        if (!stored) {
            for (const QString &dest : destFields) {
                const TField *field = target.FindField(dest);
                const auto at = std::find_if(given.begin(), given.end(), [field](const auto &g) { return g.first == field; });
                cells << (at == given.end() ? QString() : ShownStoredValue(at->second));
            }
        }
        shown.push_back(cells);
    }
    return shown;
}

// The rows of a paste into a table, each by an INSERT kept prepared for the columns it names
// (a row whose empty cells take their defaults names fewer), its values bound as they are: the
// dataset's insert would build a record of parameters and look its statement up again for
// every row. The first row goes through the dataset's insert, which checks the dataset and the
// schema as every post does; so does a row SQLite refuses while the transaction lasts, so that
// its failure is told as the dataset tells it, and a value of a kind the rows do not hold.
class TKeptRowInsert
{
public:
    explicit TKeptRowInsert(TDLSQLDataSet &target)
        : m_target(target), m_db(*target.Database()), d(*m_db.SQLite3Driver())
    {
    }
    ~TKeptRowInsert()
    {
        const TDLSQLiteDatabase::THandleTurn turn(m_db);
        for (const TKept &kept : m_kept)
            if (kept.Statement)
                d.sqlite3_finalize(kept.Statement);
    }
    TKeptRowInsert(const TKeptRowInsert &) = delete;
    TKeptRowInsert &operator=(const TKeptRowInsert &) = delete;

    void Insert(const std::vector<const TField *> &fields, const std::vector<Value> &values)
    {
        const TKept *kept = std::exchange(m_started, true) ? find(fields) : nullptr;
        if (!kept || !kept->Statement || !bind(kept->Statement, values)) {
            m_target.InsertValues(fields, values);
            return;
        }
        const TDLSQLiteDatabase::THandleTurn turn(m_db);
        const int rc = d.sqlite3_step(kept->Statement);
        d.sqlite3_reset(kept->Statement);
        if (rc == SQLITE_DONE) {
            // A table that ignores a row (ON CONFLICT IGNORE, RAISE(IGNORE)) changes none.
            if (d.sqlite3_changes(m_db.Handle()) > 0)
                return;
            if (m_target.PassIgnoredInserts) {
                ++m_target.IgnoredInserts;
                return;
            }
            // Ignored again, and refused as the dataset refuses it.
            m_target.InsertValues(fields, values);
            return;
        }
        // A conflict clause of ROLLBACK ended the transaction: nothing may be written again.
        if (d.sqlite3_get_autocommit(m_db.Handle()))
            m_db.CheckResult(rc, kept->SQL);
        m_target.InsertValues(fields, values);
    }

    // Other threads may have used the connection: its reads are reset, as before any write.
    void Paused() { m_db.ResetHandles(); }

private:
    struct TKept
    {
        std::vector<const TField *> Fields;
        QString SQL;
        sqlite3_stmt *Statement = nullptr;
    };
    // Column sets kept at most: rows mostly name one or two.
    static constexpr size_t MaxKept = 16;

    // The statement of the columns; none where the dataset's insert names others.
    const TKept *find(const std::vector<const TField *> &fields)
    {
        for (const TKept &kept : m_kept)
            if (kept.Fields == fields)
                return &kept;
        if (m_kept.size() >= MaxKept)
            return nullptr;
        TKept &kept = m_kept.emplace_back();
        kept.Fields = fields;
        QStringList columns, marks;
        for (const TField *field : fields) {
            // As the dataset's insert names them; a field it would leave out leaves this way.
            if (field->FieldKind() != fkData || field->ReadOnly())
                return &kept;
            columns << QuoteName(field->Origin().isEmpty() ? field->FieldName() : SourceColumnName(field));
            marks << QStringLiteral("?");
        }
        if (columns.isEmpty())
            return &kept;
        kept.SQL = QStringLiteral("insert into %1(%2) values(%3)")
                       .arg(QuoteQualifiedName(m_target.InternalTableName()), columns.join(QStringLiteral(", ")),
                            marks.join(QStringLiteral(", ")));
        const QByteArray sql = kept.SQL.toUtf8();
        const TDLSQLiteDatabase::THandleTurn turn(m_db);
        if (d.sqlite3_prepare_v2(m_db.Handle(), sql.constData(), int(sql.size()), &kept.Statement, nullptr) != SQLITE_OK
            && kept.Statement) {
            d.sqlite3_finalize(kept.Statement);
            kept.Statement = nullptr;
        }
        return &kept;
    }

    // False for a value of another kind than the rows hold. Bytes are bound where they lie,
    // in Values, which outlive the step; every parameter is bound again before the next.
    bool bind(sqlite3_stmt *statement, const std::vector<Value> &values)
    {
        for (size_t i = 0; i < values.size(); ++i) {
            const Value &v = values[i];
            const int position = int(i) + 1;
            int rc = SQLITE_OK;
            switch (v.type()) {
            case Value::Type::Unassigned:
            case Value::Type::Null:
                rc = d.sqlite3_bind_null(statement, position);
                break;
            case Value::Type::Int64:
                rc = d.sqlite3_bind_int64(statement, position, v.toInt64());
                break;
            case Value::Type::Double:
                rc = d.sqlite3_bind_double(statement, position, v.toDouble());
                break;
            case Value::Type::RawText: {
                const QByteArray bytes = v.toBytes();
                rc = d.sqlite3_bind_text(statement, position, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
                break;
            }
            case Value::Type::String:
                rc = BindTextExact(d, statement, position, v.toString());
                break;
            case Value::Type::Bytes: {
                const QByteArray bytes = v.toBytes();
                rc = d.sqlite3_bind_blob(statement, position, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
                break;
            }
            default:
                return false;
            }
            if (rc != SQLITE_OK)
                return false;
        }
        return true;
    }

    TDLSQLDataSet &m_target;
    TDLSQLiteDatabase &m_db;
    TSQLite3Driver &d;
    std::vector<TKept> m_kept;
    bool m_started = false;
};

// Rows inserted while the connection is held for them.
constexpr qint64 HeldBatchRows = 1024;
// Lines or values read from the clipboard between two questions whether to go on.
constexpr int ReadStepsPerQuestion = 256;

// Gives the number of rows posted, the ones the table ignored among them; FirstRowID gets the
// rowid of the first row a table of SQLite took, where the rows are written by their INSERT.
qint64 InsertRows(const TValueRows &rows, TDataSet &target, const QStringList &sourceFields,
                  const QStringList &destFields, const TPasteOptions &options, std::optional<qint64> &FirstRowID)
{
    const bool skipFirst = options.OfferFirstLine && options.FirstLineIsHeader;
    auto *sqlTarget = dynamic_cast<TDLSQLDataSet *>(&target);
    const std::vector<std::vector<TColumnTarget>> columns = PairColumns(rows, target, sourceFields, destFields, skipFirst);
    // A table of SQLite takes each row by its INSERT alone: a record and a post for each row
    // would cost more than the statement. Other datasets take the rows through a record.
    const bool direct = sqlTarget && sqlTarget->Database() && !sqlTarget->InternalTableName().isEmpty();
    std::vector<const TField *> rowFields;
    std::vector<Value> rowValues;
    // SQLite would store U+FFFD in place of bytes that are no UTF-8 in a UTF-16 file, and other
    // characters in place of a surrogate without its other half in a UTF-8 one: such rows are
    // refused, all of them named.
    const QString encoding = sqlTarget && sqlTarget->Database()
                                 ? sqlTarget->Database()->GetStringValue(QStringLiteral("pragma encoding"))
                                 : QString();
    const bool utf16 = encoding.startsWith(u"UTF-16");
    const bool utf8 = encoding == u"UTF-8" && rows.HoldsUnpairedSurrogates();
    // A text kept in UTF-8 goes to a UTF-8 file by its bytes, which SQLite stores as they are:
    // the same bytes as its UTF-16 form would become, without the round through UTF-16.
    const bool bytesAsTheyAre = direct && encoding == u"UTF-8";
    TRowsWithoutTextForm refused(utf8 ? TRowsWithoutTextForm::TInto::Utf8 : TRowsWithoutTextForm::TInto::Utf16);
    TConnectionHeld held(sqlTarget ? sqlTarget->Database() : nullptr);
    // A view takes its rows through INSTEAD OF triggers, which SQLite counts as no change.
    std::optional<TKeptRowInsert> kept;
    if (bytesAsTheyAre && !sqlTarget->Database()->ViewExists(sqlTarget->InternalTableName()))
        kept.emplace(*sqlTarget);
    TValueRows::TReader reader(rows);
    TValueRows::TKind kind;
    Value read;
    Value value;
    if (skipFirst)
        for (qsizetype column = 0; column < rows.Names.size(); ++column)
            reader.Next(kind, read);
    qint64 posted = 0;
    for (qint64 row = skipFirst ? 1 : 0; row < rows.RowCount(); ++row) {
        if (row > 0 && row % HeldBatchRows == 0) {
            held.Pause();
            if (kept)
                kept->Paused();
        }
        if (direct) {
            rowFields.clear();
            rowValues.clear();
        } else {
            target.Insert();
        }
        bool withoutTextForm = false;
        // The first column whose empty cell is NULL where NOT NULL refuses it, to name it.
        const TColumnTarget *emptyNotNull = nullptr;
        for (const std::vector<TColumnTarget> &targets : columns) {
            reader.Next(kind, read, bytesAsTheyAre);
            if (kind == TValueRows::TKind::Empty && !options.EmptyCellsAreText && !emptyNotNull)
                for (const TColumnTarget &column : targets)
                    if (column.NotNull && !column.HasDefault) {
                        emptyNotNull = &column;
                        break;
                    }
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
            } else if (!targets.empty() && utf8 && kind == TValueRows::TKind::Text && read.type() == Value::Type::String
                       && !QStringView(read.toString()).isValidUtf16()) {
                withoutTextForm = true;
            }
            for (const TColumnTarget &column : targets) {
                value = read;
                if (!StoredValue(sqlTarget, column, kind, value, options.EmptyCellsAreText))
                    continue;
                if (direct) {
                    rowFields.push_back(column.Dest);
                    rowValues.push_back(std::move(value));
                } else {
                    SetValue(sqlTarget, column, value);
                }
            }
        }
        if (withoutTextForm) {
            refused.Add(QStringLiteral("row %1").arg(row + (skipFirst ? 0 : 1)));
            if (!direct)
                target.Cancel();
            continue;
        }
        try {
            if (direct) {
                const qint64 ignoredBefore = sqlTarget->IgnoredInserts;
                if (kept)
                    kept->Insert(rowFields, rowValues);
                else
                    sqlTarget->InsertValues(rowFields, rowValues);
                if (!FirstRowID && sqlTarget->IgnoredInserts == ignoredBefore)
                    FirstRowID = sqlTarget->Database()->GetLastInsertRowID();
            } else {
                target.Post();
            }
        } catch (Exception &e) {
            // SQLite's message names no row: the line of the text does, and what the user can
            // choose where an empty cell met NOT NULL.
            const qint64 line = rows.LineOf(row);
            QString where = line > 0 ? QStringLiteral("Line %1").arg(line) : QStringLiteral("Row %1").arg(row + 1);
            if (emptyNotNull)
                where += QStringLiteral(": the cell of column %1 is empty, which is NULL; the column takes no NULL and "
                                        "has no default. Choose \"Empty text\" for empty cells to store empty text.")
                             .arg(emptyNotNull->Dest->FieldName());
            else
                where += u'.';
            // Right under SQLite's message, before the statement it may carry.
            const qsizetype end = e.message().indexOf(u'\n');
            e.setMessage(end < 0 ? e.message() + u'\n' + where
                                 : e.message().left(end) + u'\n' + where + e.message().mid(end));
            throw;
        }
        ++posted;
        if (!direct)
            target.Next();
    }
    if (refused.Count() > 0)
        throw Exception(refused.Message());
    return posted;
}

// The cursor onto the first row pasted into a table that names its rows by rowid, so that the
// grid shows the new rows from there. Where the rows show in rowid order, the rows before it
// tell its place; elsewhere (a sort) the rows shown are searched. A row that a filter hides
// is not looked for, nor is a row of a view, whose INSTEAD OF triggers give it no rowid.
void ShowPastedRow(TDataSet &target, qint64 rowID)
{
    auto *sql = dynamic_cast<TDLSQLDataSet *>(&target);
    TDLSQLiteDatabase *db = sql ? sql->Database() : nullptr;
    const TField *key = sql ? sql->FindField(sql->KeyFieldNames()) : nullptr;
    if (!db || !key || !target.Active() || target.Filtered() || !db->TableExists(sql->InternalTableName())
        || !db->IsRowIDField(sql->InternalTableName(), SourceColumnName(key)))
        return;
    auto *table = dynamic_cast<TDLTable *>(&target);
    if (table && table->ShowsWholeTable() && sql->OrderClause().isEmpty()) {
        const qint64 before = db->GetStringValue(QStringLiteral("select count(*) from %1 where %2 < %3")
                                                     .arg(sql->InternalTableName(), QuoteName(SourceColumnName(key)),
                                                          QString::number(rowID)))
                                  .toLongLong();
        if (before < std::numeric_limits<int>::max())
            target.SetRecNo(int(before) + 1);
    }
    // A look at the row the cursor stands on, where the place was right.
    target.Locate(key->FieldName(), Value(rowID), 0);
}

} // namespace

void PasteTargetFields(TDataSet &Target, QStringList &ShownFields, QStringList &DestFields)
{
    auto *sqlTarget = dynamic_cast<TDLSQLDataSet *>(&Target);
    TDLSQLiteDatabase *database = sqlTarget ? sqlTarget->Database() : nullptr;
    ShownFields.clear();
    DestFields.clear();
    // A column that takes no value (generated) is one of them all the same, so that the values
    // under it in a copy of the grid's rows stay under it; the mapping shows it taking none.
    // The rowid a table's grid may show is no column of the text: no program but this one
    // knows it.
    for (const auto &field : Target.Fields()) {
        if (!field->ReadOnly())
            DestFields << field->FieldName();
        else if (database && !sqlTarget->InternalTableName().isEmpty()
                 && database->IsRowIDField(sqlTarget->InternalTableName(), SourceColumnName(field.get())))
            continue;
        if (field->Visible() && field->FieldKind() == fkData)
            ShownFields << field->FieldName();
    }
}

bool MapPasteRows(const TValueRows &Rows, TDataSet &Target, const TMapFieldsEvent &OnMapFields,
                  QStringList &SourceFields, QStringList &DestFields, TPasteOptions &Options)
{
    Options.OfferFirstLine = Rows.FirstRowMayBeHeader;
    Options.FirstLineIsHeader = Rows.FirstRowLooksLikeHeader;
    Options.OfferEmptyCells = Options.OfferEmptyCells || Rows.HoldsEmpty();
    Options.StoredRows = [&Rows, &Target](const QStringList &sourceFields, const QStringList &destFields,
                                          bool firstLineIsHeader, bool emptyCellsAreText) {
        return StoredPreviewRows(Rows, Target, sourceFields, destFields, firstLineIsHeader, emptyCellsAreText,
                                 PreviewRows);
    };
    TDLMemDataSet source;
    DescribeSource(source, Rows, Options);
    SourceFields = Rows.Names;
    if (OnMapFields)
        OnMapFields(source, Target, SourceFields, DestFields, PasteMappingPrompt, Options);
    else
        MapByName(SourceFields, DestFields);
    // The preview reads the rows, which may go once the answer is in.
    Options.StoredRows = nullptr;
    return !SourceFields.isEmpty();
}

qint64 InsertPasteRows(const TValueRows &Rows, TDataSet &Target, const QStringList &SourceFields,
                       const QStringList &DestFields, const TPasteOptions &Options, std::optional<qint64> *FirstRowID,
                       qint64 *Ignored)
{
    TPasteInsertSettings settings(Target);
    // The rows show with the refresh at the end, not one by one.
    TBulkPostsScope bulk(&Target);
    Target.DisableControls();
    struct TEnable
    {
        TDataSet &ds;
        ~TEnable() { ds.EnableControls(); }
    } enable{Target};
    std::optional<qint64> firstRowID;
    qint64 inserted = 0;
    try {
        inserted = InsertRows(Rows, Target, SourceFields, DestFields, Options, firstRowID);
    } catch (...) {
        Target.Cancel();
        throw;
    }
    if (FirstRowID)
        *FirstRowID = firstRowID;
    if (Ignored)
        *Ignored = settings.Ignored();
    return inserted - settings.Ignored();
}

qint64 PasteDataFromClipboard(TDataSet *Target, const QString &MarkerFormat, bool MapFields,
                            const TMapFieldsEvent &OnMapFields)
{
    if (!Target)
        return 0;
    QByteArray bytes;
    // The marker is only looked for; what it holds means nothing.
    if (!MarkerFormat.isEmpty() && !GetClipboardBytes(MarkerFormat, bytes))
        return 0;
    TClipForm form = TClipForm::Text;
    if (!ReadPasteData(bytes, form) || bytes.isEmpty())
        return 0;
    auto *sqlTarget = dynamic_cast<TDLSQLDataSet *>(Target);
    TDLSQLiteDatabase *database = sqlTarget ? sqlTarget->Database() : nullptr;

    TWaitCursor wait;
    QStringList destFields;
    QStringList shownFields;
    PasteTargetFields(*Target, shownFields, destFields);
    // Every row is read, and every malformed line reported, before anything is written. A long
    // text takes seconds to read: the reading asks the connection's question whether to go on,
    // as its statements do, so that work running the paste serves the window meanwhile and its
    // Stop ends the paste here, with nothing written.
    int sinceAsked = 0;
    const auto step = [database, &sinceAsked] {
        if (!database || ++sinceAsked < ReadStepsPerQuestion)
            return;
        sinceAsked = 0;
        bool goOn = true;
        database->DoOnProgress(goOn);
        if (!goOn)
            throw Exception(QStringLiteral("The paste was stopped: nothing was pasted."));
    };
    TValueRows rows;
    ReadClipRows(form, bytes, shownFields, rows, step);
    bytes = QByteArray();
    // No rows (a lone header line, say): nothing to ask about and nothing to insert.
    if (rows.IsEmpty())
        return 0;
    // A line that names the columns and nothing below it: a header without rows.
    if (rows.FirstRowLooksLikeHeader && rows.RowCount() == 1)
        return 0;
    TPasteOptions options;
    QStringList sourceFields;
    if (!MapPasteRows(rows, *Target, MapFields ? OnMapFields : TMapFieldsEvent(), sourceFields, destFields, options))
        return 0;

    const bool wasInTransaction = database && database->InTransaction();
    if (database)
        database->Execute(QStringLiteral("savepoint ") + PasteSavepointName);
    qint64 ignored = 0;
    qint64 inserted = 0;
    std::optional<qint64> firstRowID;
    try {
        // One check of the file once the rows are in, not one and a notice to every listener
        // after each row's INSERT.
        std::optional<TChangeNotificationsOff> quiet;
        if (database)
            quiet.emplace(*database);
        inserted = InsertPasteRows(rows, *Target, sourceFields, destFields, options, &firstRowID, &ignored);
        if (database) {
            // Ending the transaction writes every page of the rows in one step that asks no
            // progress question: stepped apart, the window is served meanwhile.
            TDLSQLiteDatabase::TStepsApart apart(*database);
            database->Execute(QStringLiteral("release savepoint ") + PasteSavepointName);
        }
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
            // Read again in the order they were shown: a sort the user chose outlives the paste.
            Target->Refresh();
        } catch (...) {
        }
        throw;
    }
    Target->Refresh();
    if (firstRowID)
        ShowPastedRow(*Target, *firstRowID);
    if (ignored > 0)
        MessageDlg(QStringLiteral("%1 of the pasted rows were not inserted: the table or one of its triggers ignored them.")
                       .arg(ignored),
                   TMsgDlgType::mtInformation, mbOK);
    return inserted;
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
