/*
 * Reads a JSON dataset document, an object with "columns" and "rows", into one of two targets.
 * JSONToMemData fills typed fields of an in-memory dataset and converts each member to its field's
 * type through AssignMember; ImportJSONRows fills TValueRows through AppendMember, which goes by
 * the JSON kind and needs the column type only to tell blob columns. Both check the column
 * descriptions with ReadColumns, match members to columns by name and end the import with an
 * exception at the first value that does not fit. Rows handled before that stay in the target, so
 * undoing them is up to the caller.
 */
#include "Vmx.Data.ImportFromJSON.h"

#include "Vmx.Data.Iso8601.h"
#include "Vmx.Data.ValueRows.h"
#include "Vmx.Json.h"
#include "Vmx.MemDataSet.h"
#include "Vmx.SQLite3.DataTypes.Storage.h"
#include "Vmx.TaskPool.h"

#include <QIODevice>

#include <cmath>
#include <limits>

namespace vmx {

namespace {

// Integer and Double share one name because JSON itself knows only numbers. The names appear in
// the messages of RaiseConversion.
QString JsonKindName(const TJsonValue &value)
{
    switch (value.kind()) {
    case TJsonValue::Kind::Null: return QStringLiteral("TJSONNull");
    case TJsonValue::Kind::Bool: return QStringLiteral("TJSONBool");
    case TJsonValue::Kind::Integer:
    case TJsonValue::Kind::Double: return QStringLiteral("TJSONNumber");
    case TJsonValue::Kind::String: return QStringLiteral("TJSONString");
    case TJsonValue::Kind::Array: return QStringLiteral("TJSONArray");
    case TJsonValue::Kind::Object: return QStringLiteral("TJSONObject");
    }
    return QString();
}

[[noreturn]] void RaiseConversion(const TJsonValue &value, const char *target)
{
    throw Exception(QStringLiteral("Conversion from %1 to %2 is not supported")
                        .arg(JsonKindName(value), QLatin1String(target)));
}

// A member a column description cannot do without.
const TJsonValue &ColumnMember(const TJsonObject &column, const char *name, int index)
{
    // Indexes count from 0 in the code and from 1 in the messages: index 0 is reported as column
    // 1.
    const TJsonValue *value = column.Find(QLatin1String(name));
    if (!value)
        throw Exception(QStringLiteral("Invalid JSON dataset: column %1 has no \"%2\"").arg(index + 1).arg(QLatin1String(name)));
    return *value;
}

// The field type a type name stands for, compared without regard to letter case; raises for
// a name of no type.
TFieldType FieldTypeOfName(const QString &typeName)
{
    const auto is = [&](std::initializer_list<const char *> names) {
        for (const char *n : names)
            if (typeName.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    // Short and long text types fall together here; CreateFieldByTypeName tells them apart by the
    // size alone.
    if (is({"String", "WideString", "Memo", "WideMemo", "FixedChar", "FixedWideChar", "text"}))
        return ftWideString;
    if (is({"Currency"}))
        return ftCurrency;
    if (is({"Float", "Single"}))
        return ftFloat;
    // Integers of every width become 64-bit, so no value is too wide for its field. AutoInc loses
    // its counting and takes the numbers as they are in the document.
    if (is({"Integer", "Smallint", "Word", "AutoInc", "LongWord", "ShortInt", "Byte", "Largeint", "Int64"}))
        return ftLargeint;
    if (is({"Time"}))
        return ftTime;
    if (is({"Date"}))
        return ftDate;
    if (is({"DateTime"}))
        return ftDateTime;
    if (is({"Boolean"}))
        return ftBoolean;
    if (is({"Blob"}))
        return ftBlob;
    if (is({"Graphic"}))
        return ftGraphic;
    if (is({"GUID"}))
        return ftGuid;
    throw Exception(QStringLiteral("Unsupported data type ") + typeName);
}

TField *CreateFieldByTypeName(TDLMemDataSet &dataSet, const QString &name, const QString &typeName, int size)
{
    // FieldTypeOfName returns only the types listed here and ftGuid, which the default takes. A
    // new type there needs its own case here, or it silently becomes a GUID field.
    switch (FieldTypeOfName(typeName)) {
    case ftWideString:
        // The size decides, not the type name: "Memo" with size 20 gives a string field of 20,
        // "String" with size 0 gives a memo without a limit set here.
        return size != 0 ? static_cast<TField *>(CreateField<TWideStringField>(dataSet, name, size))
                         : CreateField<TWideMemoField>(dataSet, name);
    case ftCurrency: return CreateField<TCurrencyField>(dataSet, name);
    case ftFloat: return CreateField<TFloatField>(dataSet, name);
    case ftLargeint: return CreateField<TLargeintField>(dataSet, name);
    case ftTime: return CreateField<TTimeField>(dataSet, name);
    case ftDate: return CreateField<TDateField>(dataSet, name);
    case ftDateTime: return CreateField<TDateTimeField>(dataSet, name);
    case ftBoolean: return CreateField<TBooleanField>(dataSet, name);
    case ftBlob: return CreateField<TBlobField>(dataSet, name);
    case ftGraphic: return CreateField<TGraphicField>(dataSet, name);
    default: return CreateField<TGuidField>(dataSet, name);
    }
}

struct TJSONColumn
{
    QString Name;
    QString TypeName;
    int Size = 0;
};

// The column descriptions of "columns", each checked for its name, type and size.
std::vector<TJSONColumn> ReadColumns(const TJsonArray &columns)
{
    std::vector<TJSONColumn> result;
    for (int i = 0; i < columns.size(); ++i) {
        if (!columns.at(i).isObject())
            throw Exception(QStringLiteral("Invalid JSON dataset: column %1 is not an object").arg(i + 1));
        const TJsonObject &column = columns.at(i).toObject();
        const TJsonValue &name = ColumnMember(column, "name", i);
        const TJsonValue &type = ColumnMember(column, "type", i);
        const TJsonValue &size = ColumnMember(column, "size", i);
        if (!name.isString())
            RaiseConversion(name, "string");
        if (!type.isString())
            RaiseConversion(type, "string");
        // The kind has to be Integer: a number the parser holds as Double is refused even when it
        // is whole.
        if (size.kind() != TJsonValue::Kind::Integer)
            RaiseConversion(size, "Integer");
        const qint64 fieldSize = size.toInteger();
        // Checked before the narrowing to int below: 4294967297 would otherwise turn into 1 and
        // pass as a valid size.
        if (fieldSize < 0 || fieldSize > std::numeric_limits<int>::max())
            throw Exception(QStringLiteral("Invalid JSON dataset: column %1 has an invalid size").arg(i + 1));
        result.push_back({name.toString(), type.toString(), int(fieldSize)});
    }
    return result;
}

void CreateFieldsFromColumns(TDLMemDataSet &dataSet, const TJsonArray &columns)
{
    dataSet.Close();
    dataSet.FieldDefs().Clear();
    dataSet.Fields().Clear();
    // ReadColumns has checked every description before the loop makes its first field; the type
    // name is looked up only inside the loop.
    for (const TJSONColumn &column : ReadColumns(columns)) {
        TField *field = CreateFieldByTypeName(dataSet, column.Name, column.TypeName, column.Size);
        field->SetFieldKind(fkData);
        if (column.Size > 0)
            field->SetSize(column.Size);
    }
}

// Base64 as the writer puts it: letters, digits, "+" and "/", lines broken by CR LF, at most
// two "=" at the end. An empty text is the value of no bytes.
bool IsBase64Text(const QString &text)
{
    // After the loop, end stands before the padding: "QQ==" has length 4, end becomes 2 and only
    // "QQ" is checked. An "=" further inside, or a third one, fails the character test. The length
    // itself is not judged.
    qsizetype end = text.size();
    for (int n = 0; n < 2 && end > 0 && text.at(end - 1) == u'='; ++n)
        --end;
    for (qsizetype i = 0; i < end; ++i) {
        const char16_t c = text.at(i).unicode();
        const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+'
                        || c == u'/' || c == u'\r' || c == u'\n';
        if (!ok)
            return false;
    }
    return true;
}

// The member's bytes when it is Base64 text.
std::optional<QByteArray> Base64Bytes(const TJsonValue &value)
{
    if (!value.isString() || !IsBase64Text(value.toString()))
        return std::nullopt;
    // The text is pure ASCII by now, so toLatin1 loses nothing, and fromBase64 skips the line
    // breaks that IsBase64Text lets through.
    return QByteArray::fromBase64(value.toString().toLatin1());
}

// The bytes of {"textBytes": Base64}, text whose bytes are no valid UTF-8.
std::optional<QByteArray> TextBytesOf(const TJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const TJsonObject &tagged = value.toObject();
    // Exactly one member with exactly this name: an object with anything beside it is not taken
    // for the tagged form.
    if (tagged.Count() != 1 || tagged.Name(0) != u"textBytes")
        return std::nullopt;
    return Base64Bytes(tagged.Value(0));
}

// The JSON text of a number, as a text field shows it.
QString NumberText(const TJsonValue &value)
{
    if (value.kind() == TJsonValue::Kind::Integer)
        return QString::number(value.toInteger());
    return JSONToText(value);
}

std::optional<qint64> IntegerOf(const TJsonValue &value)
{
    if (value.kind() == TJsonValue::Kind::Integer)
        return value.toInteger();
    if (value.kind() == TJsonValue::Kind::Double) {
        // The upper bound is exclusive because 2^63 is one more than a qint64 holds, while -2^63
        // is its smallest value. So 3.0 gives 3 and 3.5 gives nothing; NaN fails the comparison
        // with itself and infinity fails the range.
        const double d = value.toDouble();
        // Only a whole number that a 64-bit integer holds exactly.
        if (std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return qint64(d);
    }
    return std::nullopt;
}

// False when the member's kind does not fit the field.
bool AssignMember(TField &field, const TJsonValue &value)
{
    // The cases cover more types than CreateFieldByTypeName makes, since the dataset may arrive
    // with fields of its own. A JSON null does not get here: JSONToMemData clears the field
    // instead.
    switch (field.DataType()) {
    case ftString: case ftMemo: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftWideMemo:
    case ftGuid:
        if (value.isString())
            field.SetAsString(value.toString());
        else if (value.isNumber())
            field.SetAsString(NumberText(value));
        else if (value.isBool())
            field.SetAsString(value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        else if (const std::optional<QByteArray> bytes = TextBytesOf(value))
            // A field of this dataset holds characters only: what does not decode shows as U+FFFD.
            field.SetAsString(QString::fromUtf8(*bytes));
        else
            return false;
        return true;
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLongWord: case ftShortint: case ftByte:
    case ftLargeint: {
        const std::optional<qint64> n = IntegerOf(value);
        if (!n)
            return false;
        field.SetAsLargeInt(*n);
        return true;
    }
    case ftBoolean:
        if (!value.isBool())
            return false;
        field.SetAsBoolean(value.toBool());
        return true;
    case ftFloat: case ftSingle:
        if (!value.isNumber())
            return false;
        field.SetAsFloat(value.toDouble());
        return true;
    case ftCurrency:
        if (!value.isNumber())
            return false;
        // Currency keeps four decimals: 1.23456 becomes 12345.6, rounds to 12346 and is stored as
        // 1.2346.
        field.SetAsFloat(std::round(value.toDouble() * 10000.0) / 10000.0);
        return true;
    case ftDate: case ftTime: case ftDateTime: {
        if (!value.isString())
            return false;
        // Dates are taken from strings only. Text that ParseDateTimeText cannot read returns
        // false, which the caller turns into an exception, so one bad date ends the import.
        const std::optional<double> days = ParseDateTimeText(value.toString(), StorageSettings().DefaultNumTimeType);
        if (!days)
            return false;
        field.SetAsDateTime(*days);
        return true;
    }
    case ftBlob: case ftGraphic: {
        if (!value.isString())
            return false;
        const QString text = value.toString();
        // A string that is no Base64 leaves the field empty and the import goes on. AppendMember
        // differs here: it keeps such a string as text.
        if (!IsBase64Text(text)) {
            field.Clear();
            return true;
        }
        field.SetAsBytes(QByteArray::fromBase64(text.toLatin1()));
        return true;
    }
    default:
        return true;
    }
}

TJsonValue ParseDocument(const QByteArray &bytes, const std::function<void()> &eachValue = {})
{
    QString error;
    // eachValue is passed on to the parser, so a caller can break off during parsing too, not only
    // while the rows are copied.
    std::optional<TJsonValue> document = ParseJSON(QString::fromUtf8(bytes), error, eachValue);
    if (!document)
        throw Exception(QStringLiteral("Invalid JSON dataset: ") + error);
    if (!document->isObject())
        throw Exception(QStringLiteral("Invalid JSON dataset: the document is not an object"));
    // Moved out of the optional; returning *document alone would copy the value.
    return std::move(*document);
}

// One member into the rows; false when its form is none the writer gives.
bool AppendMember(TValueRows &rows, const TJsonValue &value, bool blobColumn)
{
    switch (value.kind()) {
    case TJsonValue::Kind::Null:
        rows.AppendNull();
        return true;
    case TJsonValue::Kind::Bool:
        rows.AppendInteger(value.toBool() ? 1 : 0);
        return true;
    case TJsonValue::Kind::Integer:
        rows.AppendInteger(value.toInteger());
        return true;
    case TJsonValue::Kind::Double:
        rows.AppendReal(value.toDouble());
        return true;
    case TJsonValue::Kind::String:
        if (blobColumn) {
            // Text of another writer that is no Base64 stays what it is.
            if (const std::optional<QByteArray> bytes = Base64Bytes(value)) {
                rows.AppendBlob(*bytes);
                return true;
            }
        }
        rows.AppendText(value.toString());
        return true;
    case TJsonValue::Kind::Object: {
        const TJsonObject &tagged = value.toObject();
        // The tagged forms hold one member with a string value; an object of any other shape is
        // refused before its name is looked at.
        if (tagged.Count() != 1 || !tagged.Value(0).isString())
            return false;
        // The tag overrides the blob column: a bare "abcd" there would be decoded to three bytes,
        // while {"text": "abcd"} stays four characters of text.
        if (tagged.Name(0) == u"text") {
            rows.AppendText(tagged.Value(0).toString());
            return true;
        }
        if (tagged.Name(0) == u"blob") {
            const std::optional<QByteArray> bytes = Base64Bytes(tagged.Value(0));
            if (bytes)
                rows.AppendBlob(*bytes);
            // Unlike a bare string in a blob column, tagged content that is no Base64 is an error
            // and not text.
            return bytes.has_value();
        }
        if (tagged.Name(0) == u"textBytes") {
            const std::optional<QByteArray> bytes = TextBytesOf(value);
            if (bytes)
                rows.AppendRawText(*bytes);
            return bytes.has_value();
        }
        return false;
    }
    case TJsonValue::Kind::Array:
        return false;
    }
    return false;
}

} // namespace

void ImportFromJSON(TDLMemDataSet &memDataSet, QIODevice *stream)
{
    stream->seek(0);
    // The document is parsed before the dataset is touched, so text that is no valid JSON object
    // raises with memDataSet unchanged.
    const TJsonValue document = ParseDocument(stream->readAll());
    JSONToMemData(memDataSet, document.toObject());
}

void ImportJSONRows(const QByteArray &bytes, TValueRows &rows, const std::function<void()> &eachValue)
{
    // A large paste's document is hundreds of thousands of small pieces, whose freeing alone
    // kept the window waiting (0.4 s for 200,000 values in a checked build): the last hold of
    // it is let go on a thread of its own, whichever way the reading ends.
    struct TFreedApart
    {
        TJsonValue document;
        ~TFreedApart()
        {
            TVmxSimpleTask::Run([document = std::move(document)] {});
        }
    } held{ParseDocument(bytes, eachValue)};
    // json and the references taken from it below point into held.document, which therefore has to
    // stay in place until the function ends.
    const TJsonObject &json = held.document.toObject();
    std::vector<TJSONColumn> columns;
    if (const TJsonValue *list = json.Find(QStringLiteral("columns")); list && list->isArray())
        columns = ReadColumns(list->toArray());
    // Runs parallel to columns. The type lookup also raises for a name of no type, even in a
    // document without rows.
    std::vector<bool> blobColumns;
    rows.Names.clear();
    for (const TJSONColumn &column : columns) {
        const TFieldType type = FieldTypeOfName(column.TypeName);
        blobColumns.push_back(type == ftBlob || type == ftGraphic);
        rows.Names << column.Name;
    }
    const TJsonValue *items = json.Find(QStringLiteral("rows"));
    // The names are already set at this point, so a document without "rows" still reports its
    // columns.
    if (!items || !items->isArray())
        return;
    const TJsonArray &list = items->toArray();
    // Stands in for a row that is no object, so that each of its columns becomes NULL. It lives
    // outside the loop because record refers to it.
    const TJsonObject empty;
    for (int row = 0; row < list.size(); ++row) {
        const TJsonObject &record = list.at(row).isObject() ? list.at(row).toObject() : empty;
        for (size_t c = 0; c < columns.size(); ++c) {
            if (eachValue)
                eachValue();
            // Looked up by name, so the order of members is free and a member of no column is
            // ignored. Two columns of the same name both receive the same member.
            const TJsonValue *member = record.Find(columns[c].Name);
            if (!member)
                rows.AppendNull();
            else if (!AppendMember(rows, *member, blobColumns[c]))
                throw Exception(
                    QStringLiteral("Invalid value for field %1 in row %2").arg(columns[c].Name).arg(row + 1));
        }
        // Closes the row after exactly one value for each column; absent members were added as
        // NULL above to keep that count.
        rows.EndRow();
    }
}

void JSONToMemData(TDLMemDataSet &memDataSet, const TJsonObject &json)
{
    // A dataset that already has fields keeps them, and the document's "columns" are then not read
    // or checked at all.
    if (memDataSet.FieldCount() == 0)
        if (const TJsonValue *columns = json.Find(QStringLiteral("columns")); columns && columns->isArray())
            CreateFieldsFromColumns(memDataSet, columns->toArray());
    memDataSet.CreateDataSet();
    memDataSet.Open();
    const TJsonValue *rows = json.Find(QStringLiteral("rows"));
    if (!rows || !rows->isArray()) {
        // Without "rows" the dataset is still left open, with its fields and no record added.
        memDataSet.First();
        return;
    }
    const TJsonArray &items = rows->toArray();
    for (int row = 0; row < items.size(); ++row) {
        memDataSet.Append();
        const TJsonObject empty;
        const TJsonObject &record = items.at(row).isObject() ? items.at(row).toObject() : empty;
        for (const auto &field : memDataSet.Fields()) {
            const TJsonValue *member = record.Find(field->FieldName());
            // An absent member and a null one mean the same: the field has no value.
            if (!member || member->isNull()) {
                field->Clear();
                continue;
            }
            if (!AssignMember(*field, *member)) {
                // Drops the half-filled record before raising, so the dataset does not stay in the
                // middle of an append. Records posted earlier remain.
                memDataSet.Cancel();
                throw Exception(QStringLiteral("Invalid value for field %1 in row %2").arg(field->FieldName()).arg(row + 1));
            }
        }
        memDataSet.Post();
    }
    memDataSet.First();
}

} // namespace vmx
