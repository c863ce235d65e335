/*
 * Finds the columns of delimited text and brings its records into a dataset or, as one INSERT
 * each, to a callback. A first pass, ColumnSettings, settles how each column's numbers read;
 * DetectFields and Import then parse the stream again from its start and judge or convert the
 * values with those settings. Import holds the loop that LoadDataSet and SQLImport share and
 * leaves the writing to a TTarget. FCanceled goes out with each progress report and ends the loops
 * between records; nothing here resets it, and a call begun with it set reads nothing.
 */
#include "Vmx.Data.TextImport.h"

#include "Vmx.ClipRows.h"

#include "Vmx.DataSet.h"
#include "Vmx.Data.DataSetBase.h"
#include "Vmx.Data.Params.h"
#include "Vmx.Data.Tools.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.System.DataConversion.h"

#include <QIODevice>

#include <utility>

namespace vmx {

namespace {

// Counted in lines while detecting, but in imported records while importing, where a skipped
// record brings no report.
constexpr int ProgressInterval = 1024;

// What the values seen so far leave possible for one column. The candidates only shrink from value
// to value, save that a BLOB literal replaces them all.
struct TColumnDescription
{
    QString FieldName;
    TFieldTypes FieldTypes;
    // The longest text met, in UTF-16 units; 0 means that no value with text was met.
    int MaxLength = 0;
};

// The thousand separator is whichever of "." and "," the decimals do not use.
TFormatSettings FormatSettingsFor(QChar decimalSeparator)
{
    return {decimalSeparator, decimalSeparator == u'.' ? QChar(u',') : QChar(u'.')};
}

// How each column's numbers read, decided by the column's own texts as a paste decides it: a
// decimal comma or a decimal point that some text of the column settles (1,5 beside 2,000.5 is
// no number), and where none does (1,000 and 12 alone), the separator given, or, without one,
// none: the texts stay as they are. One pass over the records; the stream is back at its start.
std::vector<TFormatSettings> ColumnSettings(QIODevice *stream, const TEncodingPtr &encoding, QChar delimiter,
                                            bool hasHeader, QChar decimalSeparator)
{
    stream->seek(0);
    std::unique_ptr<TTextParser> parser = CreateTextParser(stream, encoding, delimiter);
    std::vector<quint8> readings;
    TVariantArray values;
    bool header = hasHeader;
    // A malformed line is the import's to report, with its number; it settles nothing here.
    while (!parser->Eof()) {
        try {
            parser->ReadValues(values);
        } catch (const std::exception &) {
            continue;
        }
        if (values.empty() || IsBlankRecord(values))
            continue;
        // Only the first record that is not blank is the header, in step with ReadFirstRecord,
        // which passes over blank ones too.
        if (std::exchange(header, false))
            continue;
        // A record may be longer than those before it. A new column starts with both readings
        // open, and each text can only take readings away.
        if (readings.size() < values.size())
            readings.resize(values.size(), DotReading | CommaReading);
        for (size_t i = 0; i < values.size(); ++i) {
            if (values[i].type() != Value::Type::String)
                continue;
            const QString text = values[i].toString();
            if (!text.isEmpty())
                readings[i] &= NumberReadings(text);
        }
    }
    stream->seek(0);
    // Without a given separator two Unicode noncharacters take its place, so that no comma or
    // point in a text can match one.
    const TFormatSettings given = decimalSeparator.isNull() ? TFormatSettings{QChar(0xFFFF), QChar(0xFFFE)}
                                                            : FormatSettingsFor(decimalSeparator);
    std::vector<TFormatSettings> settings(readings.size(), given);
    for (size_t i = 0; i < readings.size(); ++i) {
        // The match is exact: a column with both readings left, or with none, keeps the settings
        // given.
        if (readings[i] == DotReading)
            settings[i] = FormatSettingsFor(u'.');
        else if (readings[i] == CommaReading)
            settings[i] = FormatSettingsFor(u',');
    }
    return settings;
}

// The settings of a column; a column no record held (a header's alone) by the given ones.
const TFormatSettings &SettingsOf(const std::vector<TFormatSettings> &settings, size_t column,
                                  const TFormatSettings &given)
{
    return column < settings.size() ? settings[column] : given;
}

// An Exception carries its message as a QString; the bytes of another exception's what() are read
// in the local 8-bit encoding.
QString MessageOf(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const Exception *>(&e))
        return own->message();
    return QString::fromLocal8Bit(e.what());
}

[[noreturn]] void RaiseLine(int line, const QString &message)
{
    // The number is filled in first, so a %1 or %2 inside the message is not taken for a place to
    // fill.
    throw Exception(QStringLiteral("Line %1: %2").arg(line).arg(message));
}

// The first record that is not an empty line; a malformed one raises with its line number.
void ReadFirstRecord(TTextParser &parser, TVariantArray &values, int &line)
{
    // The count goes up before each read and includes blank records, so on return it is the number
    // of the record in values, also when that record raises.
    do {
        ++line;
        parser.ReadValues(values);
        if (values.empty() && !parser.LastError().isEmpty())
            RaiseLine(line, parser.LastError());
    } while (IsBlankRecord(values) && !parser.Eof());
}

// Digits with an optional sign: a whole number, however many digits it has.
bool IsIntegerText(const QString &text, QChar thousandSeparator)
{
    qsizetype i = text.startsWith(u'-') || text.startsWith(u'+') ? 1 : 0;
    // Empty text or a sign alone is no number.
    if (i >= text.size())
        return false;
    for (; i < text.size(); ++i)
        if (!text[i].isDigit() && text[i] != thousandSeparator)
            return false;
    return true;
}

TFieldTypes Without(TFieldTypes types, TFieldType type)
{
    return types - TFieldTypes{type};
}

// Strikes from the column's candidates the types this value cannot have. With a decimal point, 12
// leaves ftLargeint and ftFloat beside the text types, 1.5 leaves ftFloat beside them, and abc
// leaves the text types alone. A struck type does not come back, so a single odd value settles the
// column.
void AnalyseValue(TColumnDescription &column, const Value &value, bool quotedText, const TFormatSettings &settings)
{
    if (value.isEmpty())
        return;
    const QString text = value.toString();
    column.MaxLength = std::max(column.MaxLength, int(text.size()));
    TFieldTypes types = column.FieldTypes;
    if (text.isEmpty()) {
        // A quoted empty value is text; in tab-separated text an empty value says nothing.
        if (quotedText) {
            // Only types still in the set are kept, so ftWideString stays out once a line break
            // has struck it.
            TFieldTypes kept;
            for (TFieldType t : {ftWideString, ftWideMemo})
                if (types.contains(t))
                    kept.insert(t);
            column.FieldTypes = kept;
        }
        return;
    }
    // One x'..' text turns the whole column into a BLOB, whatever came before. Later texts that
    // are not empty strike nothing more, as ftBlob is not among the types tested below.
    if (text.size() >= 3 && IsBlobLiteral(text)) {
        column.FieldTypes = {ftBlob};
        return;
    }
    if (types.contains(ftBoolean) && text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) != 0
        && text.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) != 0)
        types = Without(types, ftBoolean);
    double number = 0;
    if (types.contains(ftFloat) && !TryTextToFloat(text, number, settings))
        types = Without(types, ftFloat);
    // A bounded string does not take line breaks or NUL characters; ftWideMemo stays as the text
    // type for them.
    if (types.contains(ftWideString)
        && (text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(u'\0'))))
        types = Without(types, ftWideString);
    qint64 integer = 0;
    // 99999999999999999999 does not fit 64 bits yet is all digits, so both number types go. 1.5
    // fails here too, but its decimal point makes it no integer text and it keeps ftFloat.
    if (types.contains(ftLargeint) && !TryTextToInt64(text, integer, settings)) {
        types = Without(types, ftLargeint);
        // A whole number too large for 64 bits would lose digits as a float: it stays text.
        if (IsIntegerText(text.trimmed(), settings.ThousandSeparator))
            types = Without(types, ftFloat);
    }
    // Codes with leading zeros stay text.
    if (text.startsWith(u'0') && text.size() > 1 && !text.contains(settings.DecimalSeparator))
        types = Without(Without(types, ftFloat), ftLargeint);
    // By now 007 has lost both number types, while a lone 0 keeps both and 0.5, read with a
    // decimal point, keeps ftFloat.
    column.FieldTypes = types;
}

// Makes the field of the narrowest type left. ftLargeint is asked before ftFloat because whole
// numbers pass as both, and the strings before ftWideMemo because it remains a candidate beside
// them. A name already taken raises.
void CreateDetectedField(TDataSet &dataSet, const TColumnDescription &column)
{
    if (dataSet.FindField(column.FieldName))
        throw Exception(QStringLiteral("Error: duplicate field name: '%1'").arg(column.FieldName));
    const TFieldTypes types = column.FieldTypes;
    TField *field = nullptr;
    // A detected column without any text still has all its candidates, ftBoolean among them, so it
    // has to be caught first; it becomes a string of 50.
    if (types.contains(ftWideString) && column.MaxLength == 0)
        field = CreateField<TWideStringField>(dataSet, column.FieldName, 50);
    else if (types.contains(ftString) && column.MaxLength == 0)
        field = CreateField<TStringField>(dataSet, column.FieldName, 50);
    else if (types.contains(ftBoolean))
        field = CreateField<TBooleanField>(dataSet, column.FieldName);
    else if (types.contains(ftLargeint))
        field = CreateField<TLargeintField>(dataSet, column.FieldName);
    else if (types.contains(ftFloat))
        field = CreateField<TFloatField>(dataSet, column.FieldName);
    else if (types.contains(ftWideString))
        field = CreateField<TWideStringField>(dataSet, column.FieldName, column.MaxLength);
    else if (types.contains(ftString))
        field = CreateField<TStringField>(dataSet, column.FieldName, column.MaxLength);
    else if (types.contains(ftBlob))
        field = CreateField<TBlobField>(dataSet, column.FieldName);
    else if (types.contains(ftWideMemo))
        field = CreateField<TWideMemoField>(dataSet, column.FieldName);
    else
        field = CreateField<TMemoField>(dataSet, column.FieldName);
    field->SetFieldKind(fkData);
}

// The dataset target asks this to decide whether an empty value is written and whether an x'..'
// text is decoded.
bool IsTextField(const TField *field)
{
    switch (field->DataType()) {
    case ftString: case ftMemo: case ftWideString: case ftWideMemo: case ftFixedChar: case ftFixedWideChar:
        return true;
    default:
        return false;
    }
}

bool IsIntegerField(const TField *field)
{
    switch (field->DataType()) {
    case ftSmallint: case ftInteger: case ftWord: case ftLargeint: case ftLongWord: case ftShortint: case ftByte:
    case ftAutoInc:
        return true;
    default:
        return false;
    }
}

// The text of a value read as the field's type, with the very conversion that detection
// judged the column by: a column found to hold integers gets every value as that integer.
void ConvertForField(const TField *field, Value &value, const TFormatSettings &settings)
{
    if (value.type() != Value::Type::String)
        return;
    const QString text = value.toString();
    // Empty texts and BLOB literals pass unconverted whatever the field's type; the targets deal
    // with them.
    if (text.isEmpty() || IsBlobLiteral(text))
        return;
    const TFieldType type = field->DataType();
    if (IsIntegerField(field)) {
        qint64 n = 0;
        if (!TryTextToInt64(text, n, settings))
            throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(text));
        value = Value(n);
    } else if (type == ftFloat || type == ftCurrency || type == ftSingle) {
        double d = 0;
        if (!TryTextToFloat(text, d, settings))
            throw Exception(QStringLiteral("'%1' is not a valid floating point value").arg(text));
        value = Value(d);
    } else if (type == ftBoolean) {
        // Just the two words that AnalyseValue accepts, in upper or lower case: a 1 or a yes
        // raises, and Import puts the line number before the message.
        if (text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0)
            value = Value(true);
        else if (text.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0)
            value = Value(false);
        else
            throw Exception(QStringLiteral("'%1' is not a valid boolean value").arg(text));
    }
}

// The text must have passed IsBlobLiteral, as the first two characters and the last are cut off
// unchecked: x'4142' leaves 4142, the bytes 41 and 42 in hexadecimal.
QByteArray BlobLiteralBytes(const QString &text)
{
    return HexToBytes(QStringView(text).mid(2).chopped(1));
}

} // namespace

// Where imported records go: the fields they were resolved to by name (nullptr for a name
// without a field) and the values read for them.
class TTextImporter::TTarget
{
public:
    virtual ~TTarget() = default;
    // Names and fields run in parallel, but values may be shorter or longer than both, so a target
    // has to bound its own loop.
    virtual void WriteRecord(const QStringList &names, const std::vector<TField *> &fields,
                             const TVariantArray &values) = 0;
};

namespace {

class TTextImportTargetDataSet : public TTextImporter::TTarget
{
public:
    explicit TTextImportTargetDataSet(TDataSet &dataSet)
        : FDataSet(dataSet), FDLDataSet(dynamic_cast<TDLDataSet *>(&dataSet))
    {
    }

    void WriteRecord(const QStringList &, const std::vector<TField *> &fields, const TVariantArray &values) override
    {
        FDataSet.Append();
        const size_t count = std::min(fields.size(), values.size());
        for (size_t i = 0; i < count; ++i) {
            TField *field = fields[i];
            // A header name that matches no field: its value is dropped.
            if (!field)
                continue;
            const Value &value = values[i];
            // Outside text fields a missing value is not assigned, so the field keeps what Append
            // left in it. In a text field an empty string is written as one, and a null clears the
            // field.
            const bool missing = value.isEmpty() || (value.type() == Value::Type::String && value.toString().isEmpty());
            if (missing && !IsTextField(field))
                continue;
            // A text field keeps x'41' as those very characters; a field of another type gets the
            // decoded bytes.
            if (value.isNull())
                field->Clear();
            else if (value.type() == Value::Type::String && !IsTextField(field) && IsBlobLiteral(value.toString()))
                field->SetAsBytes(BlobLiteralBytes(value.toString()));
            else
                field->SetAsVariant(value);
        }
        FDataSet.Post();
        // Large imports keep no BLOB of the records already posted in memory.
        if (FDLDataSet)
            FDLDataSet->DiscardData(TFieldTypes{ftBlob, ftGraphic});
    }

private:
    TDataSet &FDataSet;
    // The same dataset as FDataSet, or nullptr when it is no TDLDataSet; then no BLOB data is
    // discarded after a post.
    TDLDataSet *FDLDataSet;
};

// Turns each record into an INSERT with its parameters and runs nothing itself. The fields are not
// used here, but they have already shaped the values: Import's conversion decides whether a text
// arrives as an integer, a float or a string.
class TTextImportDestSQL : public TTextImporter::TTarget
{
public:
    TTextImportDestSQL(const QString &tableName, TTextImporter::TSQLCallbackEvent callback)
        : FTableName(tableName), FOnCallback(std::move(callback))
    {
    }

    void WriteRecord(const QStringList &names, const std::vector<TField *> &, const TVariantArray &values) override
    {
        TParams params;
        QStringList columns;
        QStringList marks;
        for (qsizetype i = 0; i < names.size(); ++i) {
            // A record shorter than the names is filled up with nulls; values beyond the names are
            // dropped.
            const Value value = size_t(i) < values.size() ? values[size_t(i)] : Value::null();
            // The statement has plain question marks, so parameters pair with columns by order
            // alone and have to be created in the order of the names.
            const QString name = QStringLiteral("p%1").arg(i + 1);
            TParam *param = nullptr;
            switch (value.type()) {
            case Value::Type::Unassigned:
            case Value::Type::Null:
                param = params.CreateParam(ftWideString, name);
                param->SetValue(Value::null());
                break;
            case Value::Type::Int32:
            case Value::Type::Int64:
                param = params.CreateParam(ftLargeint, name);
                param->SetValue(Value(value.toInt64()));
                break;
            case Value::Type::Double:
                param = params.CreateParam(ftFloat, name);
                param->SetValue(value);
                break;
            // Anything else goes by its text, an empty string as an empty string and not as null.
            // An x'..' text becomes a BLOB whatever the column's type, unlike in the dataset
            // target.
            default: {
                const QString text = value.toString();
                if (IsBlobLiteral(text)) {
                    param = params.CreateParam(ftBlob, name);
                    param->SetValue(Value(BlobLiteralBytes(text)));
                } else {
                    param = params.CreateParam(ftWideString, name);
                    param->SetValue(Value(text));
                }
                break;
            }
            }
            columns << QuoteName(names.at(i));
            marks << QStringLiteral("?");
        }
        // Names cannot be bound as parameters and are quoted instead. The one arg call fills all
        // three places at once, so a %2 within a table name is left alone. The names stay the same
        // throughout an import, and so does this text.
        const QString SQL = QStringLiteral("insert into %1(%2) values(%3)")
                                .arg(QuoteQualifiedName(FTableName), columns.join(QLatin1String(", ")),
                                     marks.join(QLatin1String(", ")));
        if (FOnCallback)
            FOnCallback(SQL, params);
    }

private:
    QString FTableName;
    TTextImporter::TSQLCallbackEvent FOnCallback;
};

} // namespace

TTextImporter::TTextImporter() = default;
TTextImporter::~TTextImporter() = default;

void TTextImporter::Progress(const QString &msg)
{
    if (OnProgress)
        OnProgress(*this, msg, FCanceled);
}

void TTextImporter::DetectFields(TDataSet &dataSet, QIODevice *stream, bool hasHeader, TEncodingPtr encoding,
                                 QChar decimalSeparator, QChar delimiter, bool detectTypes)
{
    if (FCanceled)
        return;
    stream->seek(0);
    // This has to come before the parser below is made, since both read the same stream and this
    // pass leaves it back at the start.
    const std::vector<TFormatSettings> settings = ColumnSettings(stream, encoding, delimiter, hasHeader, decimalSeparator);
    // Used for a column beyond those the pass met; here a missing separator means a decimal point.
    const TFormatSettings given = FormatSettingsFor(decimalSeparator.isNull() ? QChar(u'.') : decimalSeparator);
    std::unique_ptr<TTextParser> parser = CreateTextParser(stream, encoding, delimiter);
    const bool quotedText = delimiter != u'\t';

    int line = 0;
    TVariantArray values;
    ReadFirstRecord(*parser, values, line);
    // The first record fixes the number of columns; extra values in longer records are not looked
    // at.
    std::vector<TColumnDescription> columns(values.size());
    const QStringList names = hasHeader ? HeaderNames(values) : QStringList();
    for (size_t i = 0; i < columns.size(); ++i) {
        columns[i].FieldName = hasHeader ? names.at(qsizetype(i)) : QStringLiteral("Field_%1").arg(i + 1);
        // Without type detection ftWideMemo is the only candidate, so every column becomes a memo
        // and the records are not read through.
        columns[i].FieldTypes = detectTypes ? TFieldTypes{ftBoolean, ftFloat, ftWideString, ftLargeint, ftWideMemo}
                                            : TFieldTypes{ftWideMemo};
    }
    if (hasHeader)
        values.clear();
    else
        line = 0; // the first record is the first line of data
    if (detectTypes) {
        // Without a header the record already read is data. It is judged before the next read, and
        // also when it is the only one and the parser is at its end.
        bool first = !hasHeader;
        while (first || !parser->Eof()) {
            try {
                if (!first)
                    parser->ReadValues(values);
                first = false;
                ++line;
                const size_t count = std::min(values.size(), columns.size());
                for (size_t i = 0; i < count; ++i)
                    AnalyseValue(columns[i], values[i], quotedText, SettingsOf(settings, i, given));
            } catch (const std::exception &) {
                // A line that cannot be judged says nothing about the columns.
            }
            if (line % ProgressInterval == 0)
                Progress(QStringLiteral("Detecting fields, %1 lines read").arg(line));
            // A cancel leaves here before the dataset is touched, so its old fields stay.
            if (FCanceled)
                return;
        }
    }

    dataSet.Close();
    dataSet.DisableControls();
    struct TEnable
    {
        // The destructor enables the controls again also when a duplicate field name raises below.
        TDataSet &ds;
        ~TEnable() { ds.EnableControls(); }
    } enable{dataSet};
    dataSet.FieldDefs().Clear();
    dataSet.Fields().Clear();
    for (const TColumnDescription &column : columns)
        CreateDetectedField(dataSet, column);
}

// Reads, converts and hands on the records one by one. The dataset's fields have to exist already,
// as they give the names and the types. Records written before an error or a cancel are not taken
// back here.
void TTextImporter::Import(TDataSet &dataSet, QIODevice *stream, bool hasHeader, const TEncodingPtr &encoding,
                           QChar decimalSeparator, QChar delimiter, TTarget &target)
{
    if (FCanceled)
        return;
    const std::vector<TFormatSettings> settings = ColumnSettings(stream, encoding, delimiter, hasHeader, decimalSeparator);
    const TFormatSettings given = FormatSettingsFor(decimalSeparator.isNull() ? QChar(u'.') : decimalSeparator);
    std::unique_ptr<TTextParser> parser = CreateTextParser(stream, encoding, delimiter);

    QStringList names;
    // Without a header the visible fields stand for the columns in their order: the second value
    // goes to the second visible field, with hidden ones passed over.
    for (const auto &field : dataSet.Fields())
        if (field->Visible())
            names << field->FieldName();
    int line = 0;
    TVariantArray values;
    if (hasHeader) {
        try {
            ReadFirstRecord(*parser, values, line);
            names = HeaderNames(values);
        } catch (const Exception &e) {
            // When errors are ignored and the header cannot be read, the names of the visible
            // fields stay in force and the records are matched by position.
            if (!IgnoreErrors)
                throw;
            FErrors << e.message();
        }
    }
    // Looked up once for all records. A name without a field gives nullptr: its values stay
    // unconverted, and the SQL target still writes them under that name.
    std::vector<TField *> fields;
    fields.reserve(size_t(names.size()));
    for (const QString &name : names)
        fields.push_back(dataSet.FindField(name));

    int imported = 0;
    int skipped = 0;
    while (!parser->Eof() && !FCanceled) {
        ++line;
        try {
            parser->ReadValues(values);
            if (values.empty()) {
                // Also on the last line: a record that ends the text is no less a record.
                if (!parser->LastError().isEmpty())
                    throw Exception(parser->LastError());
                continue;
            }
            // Blank records count neither as imported nor as skipped, though they do count as
            // lines.
            if (IsBlankRecord(values))
                continue;
            const size_t count = std::min(values.size(), fields.size());
            for (size_t i = 0; i < count; ++i)
                if (fields[i])
                    ConvertForField(fields[i], values[i], SettingsOf(settings, i, given));
            target.WriteRecord(names, fields, values);
            ++imported;
            if (imported % ProgressInterval == 0)
                Progress(QStringLiteral("%1 rows imported, %2 rows skipped").arg(imported).arg(skipped));
        } catch (const std::exception &e) {
            // Parsing, conversion and writing all fail into this one place, which adds the line
            // number. With IgnoreErrors the message is kept in FErrors and the loop goes on with
            // the next record; otherwise the first failure ends the import.
            const QString message = QStringLiteral("Line %1: %2").arg(line).arg(MessageOf(e));
            if (!IgnoreErrors)
                throw Exception(message);
            FErrors << message;
            ++skipped;
        }
    }
    // The last report gives the final counts, also after a cancel.
    Progress(QStringLiteral("%1 rows imported, %2 rows skipped").arg(imported).arg(skipped));
}

void TTextImporter::LoadDataSet(TDataSet &dataSet, QIODevice *stream, bool hasHeader, TEncodingPtr encoding,
                                QChar decimalSeparator, QChar delimiter)
{
    dataSet.DisableControls();
    struct TEnable
    {
        // Made before Open, so the controls come back also when opening or importing raises.
        TDataSet &ds;
        ~TEnable() { ds.EnableControls(); }
    } enable{dataSet};
    dataSet.Open();
    TTextImportTargetDataSet target(dataSet);
    Import(dataSet, stream, hasHeader, encoding, decimalSeparator, delimiter, target);
}

// The dataset serves only for its field names and types: it is neither opened nor written here,
// and the records go to OnSQLCallback as statements on tableName.
void TTextImporter::SQLImport(TDataSet &dataSet, QIODevice *stream, bool hasHeader, TEncodingPtr encoding,
                              QChar decimalSeparator, QChar delimiter, const QString &tableName)
{
    TTextImportDestSQL target(tableName, OnSQLCallback);
    Import(dataSet, stream, hasHeader, encoding, decimalSeparator, delimiter, target);
}

} // namespace vmx
