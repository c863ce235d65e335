// Rows of a statement into dataset records, and dataset values into statement parameters.
#include "Vmx.SQLite3.Database.h"

#include "Vmx.DataSet.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLiteParser.h"
#include "Vmx.SQLite3.DataSetData.h"
#include "Vmx.SQLite3.DataTypes.Storage.h"

#include <QUuid>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace vmx {

// ---- Settings of the datasets on this connection -------------------------------------------

void TDLSQLiteDatabase::SetStringOptions(TStringOptions Value)
{
    if (!(Value & (soUseMemo | soUseDefaultSize)))
        Value |= soUseMemo;
    FStringOptions = Value & (soUseMemo | soUseDefaultSize);
}

TEncodingPtr TDLSQLiteDatabase::Encoding()
{
    if (FEncoding)
        return FEncoding;
    const QString name = FDatabaseParams.Encoding();
    TEncodingPtr encoding;
    if (name == u"UTF-8")
        encoding = TEncoding::UTF8();
    else if (name == u"UTF-16" || name == u"UTF-16le")
        encoding = TEncoding::Unicode();
    else
        encoding = TEncoding::BigEndianUnicode();
    // A closed connection has no encoding to remember.
    if (Connected())
        FEncoding = encoding;
    return encoding;
}

TRecDataClass TDLSQLiteDatabase::RecDataClass() const
{
    return &MakeRecData<TDLSQLiteRecData>;
}

TFieldFactory TDLSQLiteDatabase::GetFieldClass(TFieldType FieldType) const
{
    return DefaultFieldClass(FieldType);
}

void TDLSQLiteDatabase::BeforeStatementExecute(const QString &SQL)
{
    BeforeStatementExecute(ClassifyStatement(SQL), SQL);
}

void TDLSQLiteDatabase::AfterStatementExecuted(const QString &SQL)
{
    AfterStatementExecuted(ClassifyStatement(SQL), SQL);
}

// ---- Record loading ------------------------------------------------------------------------

namespace {

// A text of plain ASCII is widened to UTF-16 here: most texts are, and asking SQLite for
// UTF-16 has it convert each one into memory of its own first. Others are left to SQLite, whose
// handling of malformed UTF-8 the stored value must keep.
bool LoadAsciiText(TSQLite3Driver &d, sqlite3_stmt *Statement, int Column, TDLRecData *Record, int Index)
{
    const auto *text = d.sqlite3_column_text(Statement, Column);
    const int size = d.sqlite3_column_bytes(Statement, Column);
    if (!text)
        return false;
    for (int i = 0; i < size; ++i)
        if (text[i] & 0x80)
            return false;
    auto *units = reinterpret_cast<unsigned char *>(Record->LoadBuffer(Index, 2 * qsizetype(size)));
    for (int i = 0; i < size; ++i) {
        units[2 * i] = text[i];
        units[2 * i + 1] = 0;
    }
    return true;
}

// One column of the current row into the record at the field's position. A record of the
// SQLite kind (sqlite, when not null) also keeps the value's storage class. Utf8Text: the
// database stores its texts as UTF-8.
void LoadColumn(TSQLite3Driver &d, sqlite3_stmt *Statement, int Column, bool FullData, TDLRecData *Record,
                TDLSQLiteRecData *sqlite, int Index, TFieldType Type, bool Utf8Text)
{
    const int storageClass = d.sqlite3_column_type(Statement, Column);
    if (sqlite)
        sqlite->SetStorageClassAt(Index, storageClass);
    switch (storageClass) {
    case SQLITE_INTEGER: {
        const qint64 n = qToLittleEndian(d.sqlite3_column_int64(Statement, Column));
        Record->LoadData(Index, &n, sizeof n);
        break;
    }
    case SQLITE_FLOAT: {
        const double v = d.sqlite3_column_double(Statement, Column);
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        bits = qToLittleEndian(bits);
        Record->LoadData(Index, &bits, sizeof bits);
        break;
    }
    case SQLITE_TEXT: {
        if (Utf8Text && LoadAsciiText(d, Statement, Column, Record, Index))
            break;
        const void *text = d.sqlite3_column_text16(Statement, Column);
        Record->LoadData(Index, text, d.sqlite3_column_bytes16(Statement, Column));
        break;
    }
    case SQLITE_BLOB: {
        const int size = d.sqlite3_column_bytes(Statement, Column);
        const bool load = FullData || Type == ftGuid || size < 256
                          || ((Type == ftBlob || Type == ftGraphic) && size <= MaxBlobSize);
        // An empty blob is a value, not NULL: copies and repairs must write it back as X''.
        // One left out is read when someone asks for it.
        if (load)
            Record->LoadData(Index, d.sqlite3_column_blob(Statement, Column), size);
        else
            Record->LoadEmpty(Index, true);
        break;
    }
    default:
        Record->LoadEmpty(Index, false);
        break;
    }
}

} // namespace

void TDLSQLiteDatabase::LoadRowIntoRecord(TDLDataSet *DataSet, sqlite3_stmt *Statement, bool FullData)
{
    LoadRowIntoRecord(DataSet, Statement, FullData, RowLayoutOf(DataSet, Statement));
}

TDLSQLiteDatabase::TRowLayout TDLSQLiteDatabase::RowLayoutOf(TDLDataSet *DataSet, sqlite3_stmt *Statement)
{
    TRowLayout layout;
    TDLDataSetData *store = DataSet->RecordStore();
    if (!store)
        throw EDatabaseError(QStringLiteral("The dataset has no record store"));
    const TFieldDefs &defs = DataSet->FieldDefs();
    const int columns = std::max(std::min(FSQLite3Driver->sqlite3_column_count(Statement), defs.Count()), 0);
    layout.ColumnIndexes.assign(size_t(columns), -1);
    layout.ColumnTypes.assign(size_t(columns), ftUnknown);
    layout.KeyColumns.assign(size_t(columns), false);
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
        }
    }
    layout.Encoding = Encoding();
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

void TDLSQLiteDatabase::LoadRowIntoRecord(TDLDataSet *DataSet, sqlite3_stmt *Statement, bool FullData,
                                          const TRowLayout &Layout)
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
    TSQLite3Driver &d = *FSQLite3Driver;
    const bool utf8 = Layout.Encoding == TEncoding::UTF8();
    for (size_t i = 0; i < Layout.ColumnIndexes.size(); ++i) {
        const int index = Layout.ColumnIndexes[i];
        if (index >= 0 && index < record->FieldCount())
            LoadColumn(d, Statement, int(i), FullData || Layout.KeyColumns[i], record.get(), sqlite, index,
                       Layout.ColumnTypes[i], utf8);
    }
    store->Append(std::move(record));
}

void TDLSQLiteDatabase::LoadColumnIntoRecord(sqlite3_stmt *Statement, int Column, bool FullData,
                                             TDLRecData *Record, const TField *Field)
{
    LoadColumn(*FSQLite3Driver, Statement, Column, FullData, Record, AsSQLiteRecData(Record),
               Record->FieldIndex(Field), Field->DataType(), Encoding() == TEncoding::UTF8());
}

void TDLSQLiteDatabase::LoadColumnsIntoRecord(sqlite3_stmt *Statement, TDLRecData *Record,
                                              const std::vector<const TField *> &Fields)
{
    // The record's kind and the text encoding are the same for every column of the row.
    TDLSQLiteRecData *sqlite = AsSQLiteRecData(Record);
    const bool utf8 = Encoding() == TEncoding::UTF8();
    TSQLite3Driver &d = *FSQLite3Driver;
    for (size_t i = 0; i < Fields.size(); ++i)
        LoadColumn(d, Statement, int(i), true, Record, sqlite, Record->FieldIndex(Fields[i]), Fields[i]->DataType(),
                   utf8);
}

// ---- Parameters from dataset fields --------------------------------------------------------

TFieldType TDLSQLiteDatabase::VariantToFieldType(const Value &V)
{
    switch (V.type()) {
    case Value::Type::Array:
    case Value::Type::Bytes:
        return ftBlob;
    case Value::Type::Int32:
    case Value::Type::Int64:
        return ftLargeint;
    case Value::Type::Double:
        return ftFloat;
    default:
        return ftWideString;
    }
}

namespace {

void AssignParam(const TField *Field, TParam *Param, bool Old, ISQLiteActualValues *source)
{
    if (source) {
        const Value actual = Old ? source->GetActualOldValue(Field) : source->GetActualValue(Field);
        Param->DataType = TDLSQLiteDatabase::VariantToFieldType(actual);
        Param->SetValue(actual);
        Param->Size = Field->DataSize();
        return;
    }
    Param->DataType = Field->DataType();
    Param->SetValue(Old ? Field->OldValue() : Field->AsVariant());
    Param->Size = Field->DataSize();
    TDLSQLiteDatabase::ApplyStorageFormat(Field, Param);
}

void AssignParam(const TField *Field, TParam *Param, bool Old)
{
    AssignParam(Field, Param, Old, dynamic_cast<ISQLiteActualValues *>(Field->DataSet()));
}

void AddParams(TDataSet *DataSet, const QString &FieldList, TParams &Params, bool Old)
{
    QStringList names;
    SplitIdentifierList(FieldList, names, u';');
    // Unnamed: the statements take them by position ("where [a] = ? and [b] = ?"); a plain
    // name would match no placeholder and bind nothing.
    for (const QString &name : names) {
        const TField *field = DataSet->FieldByName(name);
        AssignParam(field, Params.CreateParam(ftUnknown, QString()), Old);
    }
}

QUuid GuidOf(const Value &V)
{
    if (V.type() == Value::Type::Bytes) {
        const QByteArray bytes = V.toBytes();
        if (bytes.size() == 16)
            return BytesToGUID(bytes);
    } else {
        const QString text = V.toString().trimmed();
        const QUuid guid = QUuid::fromString(text.startsWith(u'{') ? text : u'{' + text + u'}');
        if (!guid.isNull() || text == u"00000000-0000-0000-0000-000000000000"
            || text == u"{00000000-0000-0000-0000-000000000000}")
            return guid;
    }
    throw EDatabaseError(QStringLiteral("'%1' is not a valid GUID value").arg(V.toString()));
}

} // namespace

void TDLSQLiteDatabase::AssignParamFromField(const TField *Field, TParam *Param)
{
    AssignParam(Field, Param, false);
}

void TDLSQLiteDatabase::AssignParamFromField(const TField *Field, ISQLiteActualValues *Source, TParam *Param)
{
    AssignParam(Field, Param, false, Source);
}

void TDLSQLiteDatabase::AssignParamFromOldValue(const TField *Field, TParam *Param)
{
    AssignParam(Field, Param, true);
}

void TDLSQLiteDatabase::AddFieldParams(TDataSet *DataSet, const QString &FieldList, TParams &Params)
{
    AddParams(DataSet, FieldList, Params, false);
}

void TDLSQLiteDatabase::AddOldFieldParams(TDataSet *DataSet, const QString &FieldList, TParams &Params)
{
    AddParams(DataSet, FieldList, Params, true);
}

void TDLSQLiteDatabase::ApplyStorageFormat(const TField *Field, TParam *Param)
{
    if (Param->IsNull() || dynamic_cast<ISQLiteActualValues *>(Field->DataSet()))
        return;
    const TSQLiteStorageSettings &settings = StorageSettings();
    const TFieldType type = Field->DataType();
    if (type == ftGuid) {
        const QUuid guid = GuidOf(Param->GetValue());
        switch (settings.DefaultGuidType) {
        case gtBlob:
            Param->DataType = ftBlob;
            Param->SetValue(GUIDToBytes(guid));
            Param->Size = 16;
            break;
        case gtText:
            Param->DataType = ftString;
            Param->SetValue(guid.toString(QUuid::WithoutBraces).toUpper());
            break;
        case gtTextWithBraces:
            Param->DataType = ftString;
            Param->SetValue(guid.toString(QUuid::WithBraces).toUpper());
            break;
        }
        return;
    }
    if (type != ftDate && type != ftTime && type != ftDateTime)
        return;
    const double days = Param->GetValue().toDateTime();
    if (settings.DefaultTimeType == ttNumeric) {
        const TStoredNumber n = DateTimeToStoredNumber(settings.DefaultNumTimeType, days);
        if (n.IsInteger) {
            Param->DataType = ftLargeint;
            Param->SetValue(Value(qint64(n.Integer)));
        } else {
            Param->DataType = ftFloat;
            Param->SetValue(Value(n.Real));
        }
        return;
    }
    QString text;
    if (type == ftDate)
        text = DateToText(days);
    else if (type == ftTime)
        text = TimeToText(days);
    else
        text = settings.DefaultTimeType == ttTextISO8601 ? DateTimeToISOText(days) : DateTimeToText(days);
    Param->DataType = ftString;
    Param->SetValue(text);
}

// ---- Questions about statements and filters ------------------------------------------------

bool TDLSQLiteDatabase::IsSelectSQL(const QString &SQL)
{
    return TSQLiteParser::GetParser(SQL)->IsSelectSQL();
}

bool TDLSQLiteDatabase::IsSimpleSelect(const QString &SQL)
{
    return TSQLiteParser::GetParser(SQL)->IsSimpleSelect();
}

bool TDLSQLiteDatabase::HasOrderBy(const QString &SQL)
{
    return TSQLiteParser::GetParser(SQL)->HasOrderBy();
}

} // namespace vmx
