// Where the rows of a statement go in a dataset: its field definitions and fields worked out
// from the result columns, pages of rows, and values read whole when they are asked for.
#include "Vmx.SQLite3.RecordLoader.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.Data.BufferedData.h"
#include "Vmx.DataSet.Fields.h"
#include "Vmx.DataSet.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Columns.h"
#include "Vmx.SQLite3.DataSetData.h"
#include "Vmx.SQLite3.KeyClause.h"
#include "Vmx.SQLite3.SchemaFacts.h"
#include "Vmx.SQLiteParser.h"
#include "Vmx.System.DataConversion.h"
#include "Vmx.Tokenizer.h"

#include <QtEndian>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>
#include <typeinfo>
#include <variant>

namespace vmx {

namespace {

bool ListContainsNoCase(const QStringList &list, const QString &name)
{
    return std::any_of(list.begin(), list.end(), [&](const QString &s) { return SameTextAscii(s, name); });
}

bool IsSizedType(TFieldType type)
{
    switch (type) {
    case ftString: case ftBCD: case ftBytes: case ftVarBytes: case ftBlob: case ftMemo: case ftGraphic:
    case ftFmtMemo: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftWideString: case ftADT:
    case ftArray: case ftFMTBcd: case ftWideMemo:
        return true;
    default:
        return false;
    }
}

int FieldScale(const TField *field)
{
    if (auto *f = dynamic_cast<const TDLFloatField *>(field))
        return f->Scale();
    if (auto *f = dynamic_cast<const TDLCurrencyField *>(field))
        return f->Scale();
    return -1;
}

} // namespace

// ---- Result-column analysis -----------------------------------------------------------------

void TSQLiteRecordLoader::GetFieldInfoFromSQL(const QString &SQL, TFieldInfoRecs &FieldInfoRecs,
                                            TTableInfoRecs &TableInfoRecs, TDataSet *DataSet, sqlite3_stmt *Prepared)
{
    FDatabase->CheckConnected();
    TSQLite3Driver &d = *FDatabase->SQLite3Driver();
    TFieldInfoRecs items;
    TSQLiteParser::GetParser(SQL)->GetFieldInfo(items, TableInfoRecs);

    const int tableCount = int(TableInfoRecs.size());
    std::vector<QString> tableNames(static_cast<size_t>(tableCount));
    std::vector<QStringList> columns(static_cast<size_t>(tableCount));
    for (int t = 0; t < tableCount; ++t) {
        const TTableInfoRec &table = TableInfoRecs[size_t(t)];
        tableNames[size_t(t)] = QuoteObjectNameIfNeeded(table.DatabaseName, table.TableName);
        FDatabase->GetFieldNamesFromTable(tableNames[size_t(t)], columns[size_t(t)]);
    }

    // A column written without its table belongs to the first table that has it.
    for (TFieldInfoRec &item : items) {
        if (item.TableIndex >= 0 || item.FieldName.isEmpty())
            continue;
        for (int t = 0; t < tableCount; ++t) {
            if (ListContainsNoCase(columns[size_t(t)], item.FieldName)) {
                item.TableIndex = t;
                break;
            }
        }
    }

    FieldInfoRecs.clear();
    auto addColumnsOf = [&](int t) {
        for (const QString &column : columns[size_t(t)]) {
            TFieldInfoRec rec;
            rec.TableIndex = t;
            rec.FieldName = column;
            FieldInfoRecs.push_back(rec);
        }
    };
    for (const TFieldInfoRec &item : items) {
        if (item.FieldName != u"*") {
            TFieldInfoRec rec;
            rec.TableIndex = item.TableIndex;
            rec.FieldName = item.FieldName;
            rec.FieldAlias = item.FieldAlias;
            FieldInfoRecs.push_back(rec);
        } else if (item.TableIndex >= 0 && item.TableIndex < tableCount) {
            addColumnsOf(item.TableIndex);
        } else {
            for (int t = 0; t < tableCount; ++t)
                addColumnsOf(t);
        }
    }

    {
        // The names and declared types are the compiled statement's own: a column SQLite
        // reads straight from a table or view carries the type declared there.
        TStatementOwner owned{d, Prepared ? nullptr : FDatabase->PrepareChecked(SQL)};
        sqlite3_stmt *statement = Prepared ? Prepared : owned.stmt;
        const int count = statement ? d.sqlite3_column_count(statement) : 0;
        FieldInfoRecs.resize(size_t(count));
        TUniqueNames names;
        for (int i = 0; i < count; ++i) {
            TFieldInfoRec &rec = FieldInfoRecs[size_t(i)];
            rec.OriginalFieldName = ColumnName(d, statement, i);
            rec.FinalName = names.Take(rec.OriginalFieldName);
            rec.DeclaredType = ColumnDeclType(d, statement, i);
        }
    }

    const bool persistentFields = DataSet && DataSet->FieldCount() > 0 && !DataSet->DefaultFields();
    if (persistentFields) {
        for (int i = int(FieldInfoRecs.size()) - 1; i >= 0; --i)
            if (!DataSet->FindField(FieldInfoRecs[size_t(i)].FinalName))
                FieldInfoRecs.erase(FieldInfoRecs.begin() + i);
    }

    // A column without a table (an expression) leaves the result not traceable.
    for (const TFieldInfoRec &rec : FieldInfoRecs)
        if (rec.TableIndex < 0 || rec.TableIndex >= tableCount)
            throw FDatabase->CreateError(
                QStringLiteral("Assertion failed: the result columns of %1 cannot be traced to their tables").arg(SQL), false);
    std::vector<QStringList> storedColumns(static_cast<size_t>(tableCount));
    std::vector<QStringList> rowIDNames(static_cast<size_t>(tableCount));
    std::vector<bool> tableRead(static_cast<size_t>(tableCount), false);
    auto readTable = [&](int t) {
        if (tableRead[size_t(t)])
            return;
        FDatabase->GetDataFieldNamesFromTable(tableNames[size_t(t)], storedColumns[size_t(t)]);
        FDatabase->GetRowIDFields(tableNames[size_t(t)], rowIDNames[size_t(t)]);
        tableRead[size_t(t)] = true;
    };
    // A name the parser traced that is no column of its table (an expression read as one) is
    // settled by a probe that names every column through its table: the probe does not
    // compile then, and the result is not traceable.
    bool allColumnsKnown = true;
    for (const TFieldInfoRec &rec : FieldInfoRecs) {
        const size_t t = size_t(rec.TableIndex);
        readTable(rec.TableIndex);
        allColumnsKnown = allColumnsKnown
                          && (ListContainsNoCase(columns[t], rec.FieldName) || ListContainsNoCase(rowIDNames[t], rec.FieldName));
    }
    if (!allColumnsKnown) {
        QStringList probeItems;
        for (const TFieldInfoRec &rec : FieldInfoRecs) {
            const TTableInfoRec &table = TableInfoRecs[size_t(rec.TableIndex)];
            // Table names come from the parser as written; a column name is the column's own.
            QString item = table.TableAlias.isEmpty() ? QuoteColumnOf(table.DatabaseName, table.TableName, rec.FieldName)
                                                      : QuoteColumnOf(QString(), table.TableAlias, rec.FieldName);
            if (!rec.FieldAlias.isEmpty())
                item += u' ' + QuoteName(rec.FieldAlias);
            probeItems.append(item);
        }
        QStringList probeTables;
        for (const TTableInfoRec &table : TableInfoRecs) {
            QString item = QuoteObjectName(table.DatabaseName, table.TableName);
            if (!table.TableAlias.isEmpty())
                item += u' ' + QuoteIdentifier(table.TableAlias);
            probeTables.append(item);
        }
        const QString probe = QStringLiteral("select ") + probeItems.join(QStringLiteral(", ")) + QStringLiteral(" from ")
                              + probeTables.join(QStringLiteral(", "));
        TStatementOwner statement{d, FDatabase->PrepareChecked(probe)};
        if (!statement.stmt || d.sqlite3_column_count(statement.stmt) != int(FieldInfoRecs.size()))
            throw FDatabase->CreateError(
                QStringLiteral("Assertion failed: the result columns of %1 cannot be traced to their tables").arg(SQL), false);
        for (int i = 0; i < int(FieldInfoRecs.size()); ++i)
            FieldInfoRecs[size_t(i)].DeclaredType = ColumnDeclType(d, statement.stmt, i);
    }
    for (TFieldInfoRec &rec : FieldInfoRecs) {
        int size = 0, scale = -1;
        FDatabase->TypeMappings().SQLStrToDataType(rec.DeclaredType, rec.DataType, size, scale);
        const size_t t = size_t(rec.TableIndex);
        rec.Generated = !ListContainsNoCase(rowIDNames[t], rec.FieldName) && !ListContainsNoCase(storedColumns[t], rec.FieldName);
    }

    for (int t = 0; t < tableCount; ++t) {
        TTableInfoRec &table = TableInfoRecs[size_t(t)];
        if (FDatabase->ViewExists(QuoteObjectName(table.DatabaseName, table.TableName)))
            continue;
        readTable(t);
        const QStringList &rowIDs = rowIDNames[size_t(t)];
        table.RowIDIndex = -1;
        table.RowIDField = rowIDs.isEmpty() ? QString() : rowIDs.first();
        for (int i = 0; i < int(FieldInfoRecs.size()); ++i) {
            const TFieldInfoRec &rec = FieldInfoRecs[size_t(i)];
            if (rec.TableIndex == t && ListContainsNoCase(rowIDs, rec.FieldName)) {
                table.RowIDIndex = i;
                table.RowIDField = rec.FieldName;
                break;
            }
        }
    }

    for (TTableInfoRec &table : TableInfoRecs) {
        table.KeyFieldNames.clear();
        table.OriginKeyFieldNames.clear();
    }
    if (tableCount != 1 || !TSQLiteParser::GetParser(SQL)->IsSimpleSelect())
        return;
    QSet<QString> originalNames;
    for (const TFieldInfoRec &rec : FieldInfoRecs) {
        // A renamed column or two columns of one name cannot be told apart when written back.
        if (!rec.FieldAlias.isEmpty() && !SameTextAscii(rec.FieldAlias, rec.FieldName))
            return;
        const QString key = UpperCaseAscii(rec.OriginalFieldName);
        if (originalNames.contains(key))
            return;
        originalNames.insert(key);
    }
    if (persistentFields) {
        for (TFieldInfoRec &rec : FieldInfoRecs)
            if (!DataSet->FindField(rec.FieldName))
                rec.FieldName.clear();
    }
    // The primary key's columns in key order, as its index lists them.
    const QStringList &keyColumns = FDatabase->SchemaFacts().KeyColumns(tableNames[0]);
    if (!keyColumns.isEmpty()) {
        QStringList keyFields, originKeyFields;
        bool complete = true;
        for (const QString &column : keyColumns) {
            const auto selected = std::find_if(FieldInfoRecs.begin(), FieldInfoRecs.end(), [&](const TFieldInfoRec &r) {
                return SameTextAscii(r.FieldName, column);
            });
            const auto byResultName = std::find_if(FieldInfoRecs.begin(), FieldInfoRecs.end(), [&](const TFieldInfoRec &r) {
                return SameTextAscii(r.OriginalFieldName, column);
            });
            if (selected == FieldInfoRecs.end() || byResultName == FieldInfoRecs.end()) {
                complete = false;
                break;
            }
            originKeyFields.append(QuoteName(column));
            keyFields.append(QuoteName(byResultName->FieldName));
        }
        if (complete) {
            TableInfoRecs[0].KeyFieldNames = keyFields.join(u';');
            TableInfoRecs[0].OriginKeyFieldNames = originKeyFields.join(u';');
        }
    }
}

// ---- Field definitions ----------------------------------------------------------------------

void TSQLiteRecordLoader::GetFieldRecs(TDataSet *DataSet, TSQLiteSQLHandle *SQLHandle, TFieldRecordArray &Fields,
                                       const QString &TableName)
{
    FDatabase->GetFieldRecs(SQLHandle, Fields);
    if (!TableName.isEmpty()) {
        std::vector<TFieldRecord> tableColumns;
        FDatabase->GetFields(TableName, tableColumns);
        // Left empty, the rowid alias takes the next rowid from SQLite, whatever NOT NULL it
        // is declared with, and a column with a default takes its default: a new row needs no
        // value there. Asked only once a column is NOT NULL, since only then does the answer
        // change anything.
        std::optional<QString> rowidAlias;
        for (TFieldRecord &r : Fields) {
            const auto match = std::find_if(tableColumns.begin(), tableColumns.end(),
                                            [&](const TFieldRecord &c) { return c.FieldName == r.FieldName; });
            if (match == tableColumns.end()) {
                r.Generated = true;
                continue;
            }
            if (match->Required && !rowidAlias)
                rowidAlias = FDatabase->GetRowIDAliasName(TableName);
            r.Required = match->Required && match->DefaultValue.isNull() && !SameTextAscii(match->FieldName, *rowidAlias);
            r.DefaultValue = match->DefaultValue;
        }
    }
    if (!DataSet)
        return;
    // A field the dataset already has keeps its type, whatever the column declares.
    for (TFieldRecord &r : Fields) {
        const TField *field = DataSet->FindField(r.FieldName);
        if (!field)
            continue;
        r.SQLType.clear();
        r.DataType = field->DataType();
        r.Size = field->Size();
        auto *floatField = dynamic_cast<const TFloatField *>(field);
        r.Precision = floatField ? floatField->Precision() : r.Size;
        r.Scale = FieldScale(field);
    }
}

void TSQLiteRecordLoader::InitializeFieldDefs(TSQLiteSQLHandle *SQLHandle, TDataSet *DataSet, const QString &TableName)
{
    TFieldRecordArray records;
    GetFieldRecs(DataSet, SQLHandle, records, TableName);
    TFieldDefs &defs = DataSet->FieldDefs();
    defs.Clear();
    for (const TFieldRecord &r : records) {
        auto def = std::make_unique<TSQLiteFieldDef>();
        def->Name = r.FieldName;
        def->DataType = r.DataType;
        def->Size = r.DataType == ftGuid ? 38 : IsSizedType(r.DataType) ? r.Size : 0;
        if (def->Size == 0 && def->DataType == ftString)
            def->DataType = ftMemo;
        else if (def->Size == 0 && def->DataType == ftWideString)
            def->DataType = ftWideMemo;
        def->Precision = r.Precision;
        def->Scale = r.Scale;
        def->SetRequired(r.Required);
        def->OriginalFieldName = r.OriginalFieldName;
        def->FullSQLType = r.FullSQLType;
        def->SQLType = r.SQLType;
        def->DefaultValue = r.DefaultValue;
        if (r.Generated)
            def->Attributes |= faReadonly;
        defs.AddFieldDef(std::move(def));
    }
}


namespace {

// A text of plain ASCII is widened to UTF-16 here: most texts are, and asking SQLite for
// UTF-16 has it convert each one into memory of its own first. Others are left to SQLite, whose
// handling of malformed UTF-8 the cell shows; a record of the SQLite kind keeps the bytes of
// such text besides, since no UTF-16 holds them and the value must be written back and copied
// as it is stored.
// A value of the row being read: a column of the statement standing on it, or a value copied
// from one (TCopiedRow). Both give the same answers for the same value.
struct TStatementColumn
{
    TSQLite3Driver &d;
    sqlite3_stmt *Statement;
    int Column;
    int Type() const { return d.sqlite3_column_type(Statement, Column); }
    qint64 Int64() const { return d.sqlite3_column_int64(Statement, Column); }
    double Double() const { return d.sqlite3_column_double(Statement, Column); }
    const unsigned char *Text() const { return d.sqlite3_column_text(Statement, Column); }
    const void *Text16() const { return d.sqlite3_column_text16(Statement, Column); }
    const void *Blob() const { return d.sqlite3_column_blob(Statement, Column); }
    int Bytes() const { return d.sqlite3_column_bytes(Statement, Column); }
    int Bytes16() const { return d.sqlite3_column_bytes16(Statement, Column); }
};

struct TCopiedValue
{
    TSQLite3Driver &d;
    sqlite3_value *Value;
    int Type() const { return d.sqlite3_value_type(Value); }
    qint64 Int64() const { return d.sqlite3_value_int64(Value); }
    double Double() const { return d.sqlite3_value_double(Value); }
    const unsigned char *Text() const { return d.sqlite3_value_text(Value); }
    const void *Text16() const { return d.sqlite3_value_text16(Value); }
    const void *Blob() const { return d.sqlite3_value_blob(Value); }
    int Bytes() const { return d.sqlite3_value_bytes(Value); }
    int Bytes16() const { return d.sqlite3_value_bytes16(Value); }
};

template <typename Source>
bool LoadUtf8Text(const Source &value, TDLRecData *Record, TDLSQLiteRecData *sqlite, int Index)
{
    const auto *text = value.Text();
    const int size = value.Bytes();
    if (!text)
        return false;
    // Checked and widened sixteen bytes at a time where the machine can: the texts of a screen
    // of rows may hold megabytes each. A text found not to be ASCII is loaded again below.
    auto *units = reinterpret_cast<unsigned char *>(Record->LoadBuffer(Index, 2 * qsizetype(size)));
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        if (_mm_movemask_epi8(bytes) != 0)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(units + 2 * i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(units + 2 * i + 16), _mm_unpackhi_epi8(bytes, zero));
    }
#endif
    for (; i < size && !(text[i] & 0x80); ++i) {
        units[2 * i] = text[i];
        units[2 * i + 1] = 0;
    }
    if (i == size)
        return true;
    const auto *rest = reinterpret_cast<const char *>(text) + i;
    if (!sqlite || IsValidUtf8(rest, size - i))
        return false;
    // Copied first: converting the value to UTF-16 frees SQLite's UTF-8 of it.
    QByteArray bytes(reinterpret_cast<const char *>(text), size);
    const void *wide = value.Text16();
    Record->LoadData(Index, wide, value.Bytes16());
    sqlite->KeepRawTextAt(Index, std::move(bytes));
    return true;
}

// One column of the current row into the record at the field's position. A record of the
// SQLite kind (sqlite, when not null) also keeps the value's storage class. Utf8Text: the
// database stores its texts as UTF-8.
void LoadIntegerAt(TDLRecData *Record, int Index, qint64 Value)
{
    const qint64 n = qToLittleEndian(Value);
    Record->LoadData(Index, &n, sizeof n);
}

// A text longer than this many bytes, and at least as long as the blob limit, is left out
// of a page like a long blob: a cell shows a line of it, and widening megabytes to UTF-16
// for that was nearly all the time of a screen of such rows. The record keeps the start of
// such a value, in UTF-16 units (bytes for a blob), for the grid to show.
constexpr int LongTextBytes = 16 * 1024;
constexpr int KeptStartUnits = 4096;

// The start of a long text of the current row as UTF-16 bytes, as the whole text would give
// it (malformed UTF-8 shows as U+FFFD either way).
template <typename Source>
QByteArray TextStart(const Source &value, bool Utf8Text, int size)
{
    QString start;
    if (Utf8Text) {
        const auto *text = reinterpret_cast<const char *>(value.Text());
        if (!text)
            return QByteArray();
        // No UTF-8 sequence gives more than one UTF-16 unit per byte, none fewer than one
        // per three; the cut goes back to the start of a sequence.
        qsizetype end = std::min<qsizetype>(size, 3 * qsizetype(KeptStartUnits));
        while (end > 0 && end < size && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        start = QString::fromUtf8(text, end);
    } else {
        const auto *units = static_cast<const char16_t *>(value.Text16());
        if (!units)
            return QByteArray();
        start = QString::fromUtf16(units, std::min(size / 2, KeptStartUnits));
    }
    if (start.size() > KeptStartUnits)
        start.truncate(KeptStartUnits);
    if (!start.isEmpty() && start.back().isHighSurrogate())
        start.chop(1);
    return StringToBytes(start);
}

template <typename Source>
void LoadColumn(const Source &value, bool FullData, TDLRecData *Record, TDLSQLiteRecData *sqlite, int Index,
                TFieldType Type, bool Utf8Text, bool ReadLater)
{
    const int storageClass = value.Type();
    if (sqlite) {
        sqlite->SetStorageClassAt(Index, storageClass);
        sqlite->DropRawTextAt(Index);
        sqlite->DropStartAt(Index);
    }
    // Only a text the dataset can read again by the row's key is left out: one that nobody
    // could read later would be lost to every copy, export and edit of the row. (Blobs keep
    // their limit, which bounds the memory a page of pictures takes.)
    const bool leaveOut = !FullData && ReadLater && sqlite;
    switch (storageClass) {
    case SQLITE_INTEGER:
        LoadIntegerAt(Record, Index, value.Int64());
        break;
    case SQLITE_FLOAT: {
        const double v = value.Double();
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        bits = qToLittleEndian(bits);
        Record->LoadData(Index, &bits, sizeof bits);
        break;
    }
    case SQLITE_TEXT: {
        if (leaveOut) {
            const int size = Utf8Text ? value.Bytes() : value.Bytes16();
            if (size > std::max(LongTextBytes, MaxBlobSize)) {
                sqlite->KeepStartAt(Index, TextStart(value, Utf8Text, size));
                Record->LoadEmpty(Index, true);
                break;
            }
        }
        if (Utf8Text && LoadUtf8Text(value, Record, sqlite, Index))
            break;
        const void *text = value.Text16();
        Record->LoadData(Index, text, value.Bytes16());
        break;
    }
    case SQLITE_BLOB: {
        const int size = value.Bytes();
        // Bytes in a column of another type show as their literal, as the bytes of a BLOB
        // column show as what they hold: read whole under the same limit.
        const bool load = FullData || Type == ftGuid || size < 256 || size <= MaxBlobSize;
        // An empty blob is a value, not NULL: copies and repairs must write it back as X''.
        // One left out is read when someone asks for it; in a column of another type its
        // start is kept, for the cell to show the literal's start as it does for shorter ones.
        if (load) {
            Record->LoadData(Index, value.Blob(), size);
        } else {
            if (sqlite && Type != ftBlob && Type != ftGraphic)
                sqlite->KeepStartAt(Index, QByteArray(static_cast<const char *>(value.Blob()),
                                                      std::min(size, KeptStartUnits / 2)));
            Record->LoadEmpty(Index, true);
        }
        break;
    }
    default:
        Record->LoadEmpty(Index, false);
        break;
    }
}

} // namespace

void TSQLiteRecordLoader::LoadRowIntoRecord(TDLDataSet *DataSet, sqlite3_stmt *Statement, bool FullData)
{
    LoadRowIntoRecord(DataSet, Statement, FullData, RowLayoutOf(DataSet, Statement));
}

TSQLiteRecordLoader::TRowLayout TSQLiteRecordLoader::RowLayoutOf(TDLDataSet *DataSet, sqlite3_stmt *Statement)
{
    TRowLayout layout;
    TDLDataSetData *store = DataSet->RecordStore();
    if (!store)
        throw EDatabaseError(QStringLiteral("The dataset has no record store"));
    const TFieldDefs &defs = DataSet->FieldDefs();
    const int columns = std::max(std::min(FDatabase->SQLite3Driver()->sqlite3_column_count(Statement), defs.Count()), 0);
    layout.ColumnIndexes.assign(size_t(columns), -1);
    layout.ColumnTypes.assign(size_t(columns), ftUnknown);
    layout.KeyColumns.assign(size_t(columns), false);
    layout.ReadLater.assign(size_t(columns), false);
    QStringList keyNames;
    SplitIdentifierList(DataSet->KeyFieldNames(), keyNames, u';');
    std::vector<const TField *> keyFields;
    for (const QString &name : keyNames)
        keyFields.push_back(DataSet->FindField(name));
    for (int i = 0; i < columns; ++i) {
        if (const TField *field = DataSet->FindField(defs[i]->Name)) {
            layout.ColumnIndexes[size_t(i)] = store->GetFieldIndex(field);
            layout.ColumnTypes[size_t(i)] = field->DataType();
            layout.KeyColumns[size_t(i)] = std::find(keyFields.begin(), keyFields.end(), field) != keyFields.end();
            layout.ReadLater[size_t(i)] = DataSet->CanLoadFieldLater(field);
        }
    }
    layout.Encoding = FDatabase->Encoding();
    // A data field that a column fills needs no mark: the column's value replaces it.
    const int rowNumber = store->RowNumberIndex();
    for (const auto &field : DataSet->Fields()) {
        if (field->FieldKind() != fkData)
            continue;
        const int index = store->GetFieldIndex(field.get());
        if (index >= 0 && index != rowNumber
            && std::find(layout.ColumnIndexes.begin(), layout.ColumnIndexes.end(), index) == layout.ColumnIndexes.end())
            layout.DataIndexes.push_back(index);
    }
    return layout;
}

namespace {

// Value(i): the source of result column i of the row.
template <typename ValueOf>
void LoadRow(TDLDataSet *DataSet, bool FullData, const TSQLiteRecordLoader::TRowLayout &Layout, const ValueOf &Value)
{
    TDLDataSetData *store = DataSet->RecordStore();
    if (!store)
        throw EDatabaseError(QStringLiteral("The dataset has no record store"));
    std::unique_ptr<TDLRecData> record = store->CreateRecData(DataSet->GetRecordClass());
    TDLRecData &base = *record;
    auto *sqlite = typeid(base) == typeid(TDLSQLiteRecData) ? static_cast<TDLSQLiteRecData *>(record.get())
                                                            : dynamic_cast<TDLSQLiteRecData *>(record.get());
    if (sqlite && sqlite->Encoding() != Layout.Encoding)
        sqlite->SetEncoding(Layout.Encoding);
    for (int index : Layout.DataIndexes)
        if (index < record->FieldCount())
            record->LoadEmpty(index, true);
    const bool utf8 = Layout.Encoding == TEncoding::UTF8();
    for (size_t i = 0; i < Layout.ColumnIndexes.size(); ++i) {
        const int index = Layout.ColumnIndexes[i];
        if (index >= 0 && index < record->FieldCount())
            LoadColumn(Value(int(i)), FullData || Layout.KeyColumns[i], record.get(), sqlite, index,
                       Layout.ColumnTypes[i], utf8, Layout.ReadLater[i]);
    }
    store->Append(std::move(record));
}

} // namespace

void TSQLiteRecordLoader::LoadRowIntoRecord(TDLDataSet *DataSet, sqlite3_stmt *Statement, bool FullData,
                                          const TRowLayout &Layout)
{
    TSQLite3Driver &d = *FDatabase->SQLite3Driver();
    LoadRow(DataSet, FullData, Layout, [&](int column) { return TStatementColumn{d, Statement, column}; });
}

void TSQLiteRecordLoader::LoadRowIntoRecord(TDLDataSet *DataSet, const TCopiedRow &Row, const TRowLayout &Layout)
{
    // A row SQLite could not copy whole is not shown in part.
    if (!Row.Complete() || Row.Count() < int(Layout.ColumnIndexes.size()))
        throw EDatabaseError(QStringLiteral("Out of memory while reading the rows."));
    TSQLite3Driver &d = *FDatabase->SQLite3Driver();
    LoadRow(DataSet, false, Layout, [&](int column) { return TCopiedValue{d, Row.Value(column)}; });
}

void TSQLiteRecordLoader::LoadColumnIntoRecord(sqlite3_stmt *Statement, int Column, bool FullData,
                                             TDLRecData *Record, const TField *Field)
{
    LoadColumn(TStatementColumn{*FDatabase->SQLite3Driver(), Statement, Column}, FullData, Record,
               AsSQLiteRecData(Record), Record->FieldIndex(Field), Field->DataType(),
               FDatabase->Encoding() == TEncoding::UTF8(), false);
}

void TSQLiteRecordLoader::LoadInteger(TDLRecData *Record, const TField *Field, qint64 Value)
{
    const int index = Record->FieldIndex(Field);
    if (TDLSQLiteRecData *sqlite = AsSQLiteRecData(Record))
        sqlite->SetStorageClassAt(index, SQLITE_INTEGER);
    LoadIntegerAt(Record, index, Value);
}

void TSQLiteRecordLoader::LoadColumnsIntoRecord(sqlite3_stmt *Statement, TDLRecData *Record,
                                              const std::vector<const TField *> &Fields)
{
    // The record's kind and the text encoding are the same for every column of the row.
    TDLSQLiteRecData *sqlite = AsSQLiteRecData(Record);
    const bool utf8 = FDatabase->Encoding() == TEncoding::UTF8();
    TSQLite3Driver &d = *FDatabase->SQLite3Driver();
    for (size_t i = 0; i < Fields.size(); ++i)
        LoadColumn(TStatementColumn{d, Statement, int(i)}, true, Record, sqlite, Record->FieldIndex(Fields[i]),
                   Fields[i]->DataType(), utf8, false);
}

// ---- Reading rows ---------------------------------------------------------------------------

TSQLiteRecordLoader::TPageEnd TSQLiteRecordLoader::LoadRecords(TDLDataSet *DataSet, TSQLiteSQLHandle *SQLHandle,
                                                              qint64 Offset, qint64 Limit)
{
    Q_ASSERT(DataSet);
    if (TDLDataSetData *store = DataSet->RecordStore())
        store->Clear();
    return AppendRecords(DataSet, SQLHandle, Offset, Limit);
}

TSQLiteRecordLoader::TPageEnd TSQLiteRecordLoader::AppendRecords(TDLDataSet *DataSet, TSQLiteSQLHandle *SQLHandle,
                                                                qint64 Offset, qint64 Limit)
{
    TPageEnd page;
    Q_ASSERT(DataSet && SQLHandle);
    TDLDataSetData *store = DataSet->RecordStore();
    // A store reading rows apart takes only some of the rows asked for: the others are stepped
    // past as the rows before the first are.
    auto *paged = dynamic_cast<TDLBufferedData *>(store);
    if (paged && !paged->ReadingApart())
        paged = nullptr;
    sqlite3_stmt *stmt = SQLHandle->Statement();
    if (!stmt)
        return page;
    const TDLSQLiteDatabase::THandleTurn turn(*FDatabase);
    TSQLite3Driver &d = *FDatabase->SQLite3Driver();
    const QString sql = SQLHandle->CurrentStatement();
    const TStatementInfo info = ClassifyStatement(sql);
    FDatabase->BeforeStatementExecute(info, sql, SQLHandle);
    const qint64 end = Offset + Limit;
    const TRowLayout layout = RowLayoutOf(DataSet, stmt);
    // A statement's first step may sort or group every row before it yields one, and SQLite
    // asks the progress question nowhere in the last merge of a sort: that step is served.
    // A first step taken apart (TSQLiteReadApart) is read here as if taken now; one whose row
    // the connection has reset since (before a write) is taken again, from its first row.
    // Rows stepped apart and copied come first; the pending step then follows them.
    const bool copiedAhead = SQLHandle->HasRowsAhead();
    int ahead = 0;
    bool hasAhead = !copiedAhead && SQLHandle->TakePendingStep(ahead);
    if (hasAhead && ahead == SQLITE_ROW && d.sqlite3_stmt_busy && d.sqlite3_stmt_busy(stmt) == 0) {
        hasAhead = false;
        SQLHandle->SetSteppedRows(0);
    }
    bool first = !copiedAhead && (d.sqlite3_stmt_busy ? d.sqlite3_stmt_busy(stmt) == 0 : SQLHandle->SteppedRows() == 0);
    try {
        for (;;) {
            std::optional<TCopiedRow> copied;
            if (SQLHandle->HasRowsAhead()) {
                copied.emplace(SQLHandle->TakeRowAhead());
            } else if (copiedAhead && !hasAhead) {
                hasAhead = SQLHandle->TakePendingStep(ahead);
                // Reset since it stood on the last row copied (left idle, before a write): a
                // step would start it again from its first row, numbered as the rows after them.
                if (!hasAhead && d.sqlite3_stmt_busy && d.sqlite3_stmt_busy(stmt) == 0)
                    break;
            }
            const int rc = copied                             ? SQLITE_ROW
                           : std::exchange(hasAhead, false) ? ahead
                           : first                            ? FDatabase->StepServed(stmt, sql)
                                                              : d.sqlite3_step(stmt);
            first = false;
            if (rc == SQLITE_DONE) {
                page.EofReached = true;
                break;
            }
            if (++FDatabase->StepCounter >= 100) {
                FDatabase->StepCounter = 0;
                bool goOn = true;
                FDatabase->DoOnProgress(goOn);
                if (!goOn) {
                    page.Aborted = true;
                    break;
                }
            }
            if (rc == SQLITE_INTERRUPT) {
                page.Aborted = true;
                break;
            }
            if (rc == SQLITE_MISUSE)
                break;
            if (rc != SQLITE_ROW) {
                // The message is read before the statement goes.
                try {
                    FDatabase->CheckResult(rc, sql);
                } catch (...) {
                    SQLHandle->Finalize();
                    throw;
                }
                SQLHandle->Finalize();
                break;
            }
            const qint64 stepped = SQLHandle->SteppedRows();
            if (stepped >= Offset && stepped < end && (!paged || paged->WantsRow(stepped))) {
                if (copied)
                    LoadRowIntoRecord(DataSet, *copied, layout);
                else
                    LoadRowIntoRecord(DataSet, stmt, false, layout);
            }
            SQLHandle->SetSteppedRows(stepped + 1);
            if (stepped + 1 >= end)
                break;
        }
    } catch (...) {
        FDatabase->AfterStatementExecuted(info, sql);
        FDatabase->SetLastLockTime();
        throw;
    }
    FDatabase->AfterStatementExecuted(info, sql);
    FDatabase->SetLastLockTime();
    return page;
}

void TSQLiteRecordLoader::LoadField(TDLDataSet *DataSet, const TFieldInfoRecs &Fields, const TTableInfoRecs &Tables,
                                    const TField *Field, bool Notify)
{
    Q_ASSERT(DataSet && Field);
    const auto entry = std::find_if(Fields.begin(), Fields.end(), [&](const TFieldInfoRec &r) {
        return SameTextAscii(r.FinalName, Field->FieldName());
    });
    if (entry == Fields.end() || entry->TableIndex < 0 || entry->TableIndex >= int(Tables.size()))
        return;
    TParams params;
    const QString where = TSQLiteFieldParams::KeyWhereClause(DataSet, params);
    if (where.isEmpty())
        return;
    const TTableInfoRec &table = Tables[size_t(entry->TableIndex)];
    const QString sql = QStringLiteral("select %1 from %2 %3")
                            .arg(QuoteName(entry->FieldName), QuoteObjectName(table.DatabaseName, table.TableName),
                                 where);
    const TDLSQLiteDatabase::THandleTurn turn(*FDatabase);
    TSQLiteSQLHandle handle(sql, FDatabase);
    if (handle.Complete())
        return;
    FDatabase->Prepare(&handle);
    FDatabase->BindParams(&handle, params);
    const int rc = FDatabase->SQLite3Driver()->sqlite3_step(handle.Statement());
    if (rc == SQLITE_ROW) {
        if (TDLRecData *record = DataSet->GetActiveRecData()) {
            LoadColumnIntoRecord(handle.Statement(), 0, true, record, Field);
            if (Notify)
                DataSet->DataEvent(deFieldChange, Field);
        }
    } else if (rc == SQLITE_DONE) {
        // No row has the key any more: the value cannot be had, and none stands for it.
        throw EDatabaseError(QStringLiteral("The record was not found: it was changed or deleted meanwhile."));
    } else {
        FDatabase->CheckResult(rc, sql);
    }
}

// ---- Filters ----------------------------------------------------------------------------------

namespace {

// Fields whose values the dataset shows otherwise than SQLite compares them: dates and times
// held as numbers or texts, when the filter's own conditions on them hold a text (a date or a
// time as the grid shows one); GUIDs held as bytes or texts, and Booleans held as texts such as
// 'true' and 'false', which SQLite compares as texts with no number. A date compared with
// numbers alone means what it means to SQLite, whose WHERE then judges it as any other
// column's, whatever the other columns' conditions hold.
bool IsClientCompared(TFieldType type, bool comparedWithText)
{
    const bool dateOrTime = type == ftDate || type == ftTime || type == ftDateTime;
    return (dateOrTime && comparedWithText) || type == ftGuid || type == ftBoolean;
}

// The names that stand in a condition of the filter holding a quoted text, a condition being
// one of the terms its outermost ANDs join (the AND of a BETWEEN, and those inside parentheses
// or a CASE, join nothing there). A name in an OR with a text counts: so the filter stays on
// the client rather than hand SQLite a date compared with a text.
QStringList NamesComparedWithText(const QString &expression)
{
    TTokenizer tokens;
    tokens.SetText(expression);
    QStringList result;
    QStringList names;
    bool text = false;
    int depth = 0;
    bool between = false;
    const auto endTerm = [&] {
        if (text)
            result += names;
        names.clear();
        text = false;
    };
    for (int k = 0; k < tokens.TokenCount(); ++k) {
        const TToken &token = *tokens.GetTokens(k);
        const auto is = [&](const char *word) {
            return token.FTokenType == TTokenType::ttUnknown && !token.FIsIdent
                   && SameTextAscii(token.FValue, QLatin1String(word));
        };
        if (token.FTokenType == TTokenType::ttOpenParen || is("CASE")) {
            ++depth;
        } else if ((token.FTokenType == TTokenType::ttCloseParen || is("END")) && depth > 0) {
            --depth;
        } else if (depth == 0 && is("BETWEEN")) {
            between = true;
        } else if (depth == 0 && is("AND")) {
            if (!std::exchange(between, false)) {
                endTerm();
                continue;
            }
        }
        if (token.FTokenType == TTokenType::ttLiteral)
            text = true;
        else if (token.FTokenType == TTokenType::ttUnknown)
            names.append(token.FValue);
    }
    endTerm();
    return result;
}

} // namespace

QString TSQLiteRecordLoader::FixFilterExpression(const QString &FilterExpression, TDataSet *DataSet,
                                               TParams &Values, const QString &SourceSQL)
{
    QStringList excluded;
    const QStringList withText = NamesComparedWithText(FilterExpression);
    const auto comparedWithText = [&](const QString &name) { return ListContainsObjectName(withText, name); };
    // A column the result renames is compared under the name the result gives it: the
    // condition stands where that name is the column's (a WHERE over a query's whole result,
    // or over a table's or view's own columns), never in a renaming text's own WHERE.
    if (DataSet && DataSet->FieldCount() > 0) {
        for (const auto &field : DataSet->Fields())
            if (IsClientCompared(field->DataType(), comparedWithText(field->FieldName())))
                excluded.append(field->FieldName());
    } else if (DataSet) {
        // Closed with fields made at open: the definitions still tell the types.
        for (const auto &def : DataSet->FieldDefs())
            if (IsClientCompared(def->DataType, comparedWithText(def->Name)))
                excluded.append(def->Name);
    }
    if (DataSet && DataSet->FieldCount() == 0 && DataSet->FieldDefs().Count() == 0 && !SourceSQL.isEmpty()) {
        // Without them a date column would be compared by SQLite as a text or a number.
        TFieldRecordArray columns;
        FDatabase->GetFieldsFromSQL(SourceSQL, columns);
        for (const TFieldRecord &column : columns)
            if (IsClientCompared(column.DataType, comparedWithText(column.FieldName)))
                excluded.append(column.FieldName);
    }
    QString result;
    TFilterValues values;
    ConvertFilterExpression(FilterExpression, excluded, result, values);
    for (TFilterValue &value : values) {
        std::visit(
            [&](auto &v) {
                using T = std::decay_t<decltype(v)>;
                constexpr TFieldType type = std::is_same_v<T, QString>  ? ftWideString
                                            : std::is_same_v<T, qint64> ? ftLargeint
                                            : std::is_same_v<T, double> ? ftFloat
                                                                        : ftBlob;
                Values.CreateParam(type, value.Name)->SetValue(Value(std::move(v)));
            },
            value.Value);
    }
    return result;
}

} // namespace vmx
