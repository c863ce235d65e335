// Parameters carry each value as SQLite holds it where the dataset knows that value, so that a
// key compares equal to what is stored; otherwise as the storage settings write the field's type.
#include "Vmx.SQLite3.KeyClause.h"

#include "Vmx.DataSet.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DataTypes.Storage.h"

#include <QUuid>

namespace vmx {

// Turns field values into statement parameters and writes the where clause that finds a record by
// its key. A value goes from a field through AddParams and AssignParam into a parameter. A dataset
// that implements ISQLiteActualValues supplies the value itself, and the parameter type follows
// from that value; otherwise the field's own type and value are taken, and ApplyStorageFormat
// rewrites dates, times and GUIDs. KeyWhereClause fills the parameters before it asks for the
// clause, because the clause text depends on which of them are NULL. Placeholders are matched by
// position, so columns and parameters must keep the same order.
void ISQLiteActualValues::GetWholeOldValues(const std::vector<const TField *> &Fields,
                                            std::vector<std::optional<Value>> &Values)
{
    Values.clear();
    for (const TField *field : Fields)
        Values.emplace_back(GetActualOldValue(field));
}

// ---- The key clause ------------------------------------------------------------------------

QStringList TSQLiteFieldParams::ListItems(const QString &Text)
{
    QStringList items;
    SplitIdentifierList(Text, items, u';');
    return items;
}

QString TSQLiteFieldParams::KeyClause(const QStringList &Columns, const TParams &KeyParams, const QStringList &Collations)
{
    QString clause;
    for (int i = 0; i < Columns.size(); ++i) {
        clause += i == 0 ? QStringLiteral("where ") : QStringLiteral(" and ");
        clause += QuoteName(Columns.at(i));
        // Collations may be shorter than Columns or hold empty entries; such a column gets no
        // collate and compares by its own collation.
        if (i < Collations.size() && !Collations.at(i).isEmpty())
            clause += QStringLiteral(" collate ") + QuoteName(Collations.at(i));
        // In SQL "= NULL" is not true even for a NULL, so a NULL key part needs IS to find its
        // row. Columns a and b with the values 5 and NULL give "where [a] = ? and [b] is ?". A
        // column beyond the end of KeyParams gets "=".
        const bool isNull = i < KeyParams.Count() && KeyParams[i]->IsNull();
        clause += isNull ? QStringLiteral(" is ?") : QStringLiteral(" = ?");
    }
    return clause;
}

QString TSQLiteFieldParams::KeyWhereClause(TDLDataSet *DataSet, TParams &KeyParams)
{
    if (!DataSet || DataSet->OriginKeyFieldNames().isEmpty())
        return QString();
    // KeyClause pairs column i with KeyParams[i], so the list should come in empty, and the
    // dataset's field names must run in the same order as the origin names.
    AddOldFieldParams(DataSet, DataSet->KeyFieldNames(), KeyParams);
    return KeyClause(ListItems(DataSet->OriginKeyFieldNames()), KeyParams);
}

// ---- Parameters from dataset fields --------------------------------------------------------

TFieldType TSQLiteFieldParams::VariantToFieldType(const Value &V)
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
    // Text ends up here, and so does a NULL, whose type has no case of its own.
    default:
        return ftWideString;
    }
}

namespace {

void AssignParam(const TField *Field, TParam *Param, bool Old, ISQLiteActualValues *source)
{
    // The value is already in its stored form, so this branch returns before the storage format,
    // which could turn it into something unequal to the stored key.
    if (source) {
        const Value actual = Old ? source->GetActualOldValue(Field) : source->GetActualValue(Field);
        Param->DataType = TSQLiteFieldParams::VariantToFieldType(actual);
        Param->SetValue(actual);
        Param->Size = Field->DataSize();
        return;
    }
    Param->DataType = Field->DataType();
    Param->SetValue(Old ? Field->OldValue() : Field->AsVariant());
    Param->Size = Field->DataSize();
    TSQLiteFieldParams::ApplyStorageFormat(Field, Param);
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
    // Bytes count as a GUID only at a length of 16; other lengths are not tried as text but go to
    // the throw below.
    if (V.type() == Value::Type::Bytes) {
        const QByteArray bytes = V.toBytes();
        if (bytes.size() == 16)
            return BytesToGUID(bytes);
    } else {
        const QString text = V.toString().trimmed();
        // fromString returns the null GUID for text it cannot parse, so a null result is accepted
        // only where the text really spells out the zero GUID.
        const QUuid guid = QUuid::fromString(text.startsWith(u'{') ? text : u'{' + text + u'}');
        if (!guid.isNull() || text == u"00000000-0000-0000-0000-000000000000"
            || text == u"{00000000-0000-0000-0000-000000000000}")
            return guid;
    }
    throw EDatabaseError(QStringLiteral("'%1' is not a valid GUID value").arg(V.toString()));
}

} // namespace

void TSQLiteFieldParams::AssignParamFromField(const TField *Field, TParam *Param)
{
    AssignParam(Field, Param, false);
}

void TSQLiteFieldParams::AssignParamFromField(const TField *Field, ISQLiteActualValues *Source, TParam *Param)
{
    AssignParam(Field, Param, false, Source);
}

void TSQLiteFieldParams::AssignParamFromOldValue(const TField *Field, TParam *Param)
{
    AssignParam(Field, Param, true);
}

void TSQLiteFieldParams::AssignParamFromOldValue(const TField *Field, ISQLiteActualValues *Source, TParam *Param)
{
    AssignParam(Field, Param, true, Source);
}

void TSQLiteFieldParams::AddFieldParams(TDataSet *DataSet, const QString &FieldList, TParams &Params)
{
    AddParams(DataSet, FieldList, Params, false);
}

void TSQLiteFieldParams::AddOldFieldParams(TDataSet *DataSet, const QString &FieldList, TParams &Params)
{
    AddParams(DataSet, FieldList, Params, true);
}

void TSQLiteFieldParams::ApplyStorageFormat(const TField *Field, TParam *Param)
{
    if (dynamic_cast<ISQLiteActualValues *>(Field->DataSet()))
        return;
    ApplyStorageFormat(Field->DataType(), Param);
}

void TSQLiteFieldParams::ApplyStorageFormat(TFieldType type, TParam *Param)
{
    // A NULL has nothing to format and keeps the type its caller gave it.
    if (Param->IsNull())
        return;
    const TSQLiteStorageSettings &settings = StorageSettings();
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
            // QUuid writes lower-case digits, and SQLite's default text comparison is
            // case-sensitive, so the case chosen here decides whether a key matches.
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
    // Numeric storage treats all three types alike; DefaultNumTimeType decides whether the number
    // is bound as an integer or a real.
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
    // The ISO 8601 setting changes only ftDateTime; dates and times have one text form each.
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

} // namespace vmx
