// Rows of a statement into dataset records, and dataset values into statement parameters.
#include "Vmx.SQLite3.Database.h"

#include "Vmx.DataSet.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLiteParser.h"
#include "Vmx.SQLite3.DataSetData.h"
#include "Vmx.SQLite3.DataTypes.Storage.h"

#include <QUuid>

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

void TDLSQLiteDatabase::LoadRowIntoRecord(TDLDataSet *DataSet, sqlite3_stmt *Statement, bool FullData)
{
    LoadRowIntoRecord(DataSet, Statement, FullData, ColumnFieldsOf(DataSet, Statement));
}

std::vector<const TField *> TDLSQLiteDatabase::ColumnFieldsOf(TDLDataSet *DataSet, sqlite3_stmt *Statement)
{
    const TFieldDefs &defs = DataSet->FieldDefs();
    const int columns = std::min(FSQLite3Driver->sqlite3_column_count(Statement), defs.Count());
    std::vector<const TField *> fields(size_t(std::max(columns, 0)), nullptr);
    for (int i = 0; i < columns; ++i)
        fields[size_t(i)] = DataSet->FindField(defs[i]->Name);
    return fields;
}

void TDLSQLiteDatabase::LoadRowIntoRecord(TDLDataSet *DataSet, sqlite3_stmt *Statement, bool FullData,
                                          const std::vector<const TField *> &ColumnFields)
{
    TDLDataSetData *store = DataSet->RecordStore();
    if (!store)
        throw EDatabaseError(QStringLiteral("The dataset has no record store"));
    std::unique_ptr<TDLRecData> record = store->CreateRecData(DataSet->GetRecordClass());
    if (auto *sqlite = dynamic_cast<TDLSQLiteRecData *>(record.get()))
        sqlite->SetEncoding(Encoding());
    // Until a column says otherwise a field has a value that is yet to be read.
    const int rowNumber = store->RowNumberIndex();
    for (const auto &field : DataSet->Fields()) {
        if (field->FieldKind() != fkData || store->GetFieldIndex(field.get()) == rowNumber)
            continue;
        record->DiscardData(field.get());
        record->SetHasData(field.get(), true);
    }
    for (size_t i = 0; i < ColumnFields.size(); ++i)
        if (const TField *field = ColumnFields[i])
            LoadColumnIntoRecord(Statement, int(i), FullData, record.get(), field);
    store->Append(std::move(record));
}

void TDLSQLiteDatabase::LoadColumnIntoRecord(sqlite3_stmt *Statement, int Column, bool FullData,
                                             TDLRecData *Record, const TField *Field)
{
    TSQLite3Driver &d = *FSQLite3Driver;
    const int storageClass = d.sqlite3_column_type(Statement, Column);
    if (auto *sqlite = dynamic_cast<TDLSQLiteRecData *>(Record))
        sqlite->SetStorageClass(Field, storageClass);
    switch (storageClass) {
    case SQLITE_INTEGER:
        Record->SetRawData(Field, Int64ToBytes(d.sqlite3_column_int64(Statement, Column)));
        Record->SetHasData(Field, true);
        break;
    case SQLITE_FLOAT:
        Record->SetRawData(Field, FloatToBytes(d.sqlite3_column_double(Statement, Column)));
        Record->SetHasData(Field, true);
        break;
    case SQLITE_TEXT: {
        const void *text = d.sqlite3_column_text16(Statement, Column);
        const int bytes = d.sqlite3_column_bytes16(Statement, Column);
        Record->SetData(Field, text, bytes);
        Record->SetHasData(Field, true);
        break;
    }
    case SQLITE_BLOB: {
        const TFieldType type = Field->DataType();
        const int size = d.sqlite3_column_bytes(Statement, Column);
        const bool load = FullData || type == ftGuid || size < 256
                          || ((type == ftBlob || type == ftGraphic) && size <= MaxBlobSize);
        if (load) {
            // An empty blob is a value, not NULL: copies and repairs must write it back as X''.
            Record->SetData(Field, d.sqlite3_column_blob(Statement, Column), size);
            Record->SetHasData(Field, true);
        } else {
            // Left out: the dataset reads the value when someone asks for it.
            Record->DiscardData(Field);
            Record->SetHasData(Field, true);
        }
        break;
    }
    default:
        Record->DiscardData(Field);
        Record->SetHasData(Field, false);
        Record->SetFullData(Field, true);
        break;
    }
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

void AssignParam(const TField *Field, TParam *Param, bool Old)
{
    if (auto *source = dynamic_cast<ISQLiteActualValues *>(Field->DataSet())) {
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
