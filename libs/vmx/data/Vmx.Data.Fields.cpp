/*
 * Implements dataset fields, the definitions they are created from, and the number formats they
 * display with. A field stores no value itself: reads go through GetData and writes through
 * SetData to the owning dataset, where a null pointer stands for NULL, and the typed classes add
 * parsing and formatting on top. TFieldDef::CreateField picks a class from the factory table, sets
 * the field up and hands it to TFields, which owns it and links it to the dataset. The factory
 * table has to be filled by RegisterBaseFieldClasses before the default classes can be found.
 */
#include "Vmx.Data.Fields.h"

#include "Vmx.Data.DataSetBase.h"

#include <QDateTime>

#include <array>
#include <algorithm>
#include <cmath>

namespace vmx {

QString FieldTypeName(TFieldType type)
{
    // Indexed by the enum value, so the order has to follow TFieldType. The assertion below
    // catches a wrong count, not a wrong order.
    static const char *const names[] = {
        "ftUnknown", "ftString", "ftSmallint", "ftInteger", "ftWord", "ftBoolean", "ftFloat",
        "ftCurrency", "ftBCD", "ftDate", "ftTime", "ftDateTime", "ftBytes", "ftVarBytes",
        "ftAutoInc", "ftBlob", "ftMemo", "ftGraphic", "ftFmtMemo", "ftParadoxOle", "ftDBaseOle",
        "ftTypedBinary", "ftCursor", "ftFixedChar", "ftWideString", "ftLargeint", "ftADT",
        "ftArray", "ftReference", "ftDataSet", "ftOraBlob", "ftOraClob", "ftVariant",
        "ftInterface", "ftIDispatch", "ftGuid", "ftTimeStamp", "ftFMTBcd", "ftFixedWideChar",
        "ftWideMemo", "ftOraTimeStamp", "ftOraInterval", "ftLongWord", "ftShortint", "ftByte",
        "ftExtended", "ftConnection", "ftParams", "ftStream", "ftTimeStampOffset", "ftObject", "ftSingle"};
    static_assert(sizeof(names) / sizeof(names[0]) == ftLastFieldType + 1);
    if (type < 0 || type > ftLastFieldType)
        return QString();
    return QString::fromLatin1(names[type]);
}

// Answers by type, not by class: ftBytes and ftVarBytes get a TBlobField in
// RegisterBaseFieldClasses but are no blob types here.
bool IsBlobFieldType(TFieldType type)
{
    static constexpr TFieldTypes blobs{ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle,
                                       ftDBaseOle, ftTypedBinary, ftOraBlob, ftOraClob, ftWideMemo};
    return blobs.contains(type);
}

// ---- TField ---------------------------------------------------------------------------------

TField::TField(TFieldType dataType) : m_dataType(dataType) {}

TField::~TField() = default;

void TField::SetFieldName(const QString &name)
{
    // A name differing from the current one only in letter case is let through, since the search
    // would find this very field. A field without a dataset is not checked here; TFields::Add does
    // that later.
    if (m_dataSet && !SameTextAscii(name, m_fieldName) && m_dataSet->FindField(name))
        throw EDatabaseError(QStringLiteral("Duplicate field name '%1'").arg(name));
    m_fieldName = name;
}

int TField::Index() const
{
    return m_dataSet ? m_dataSet->Fields().IndexOf(this) : -1;
}

int TField::DataSize() const
{
    // Text sizes count one character more than m_size: size 20 takes 21 bytes, or 42 as wide text.
    // Types not listed, blobs among them, answer 0.
    switch (m_dataType) {
    case ftString:
    case ftFixedChar:
        return m_size + 1;
    case ftWideString:
    case ftFixedWideChar:
        return (m_size + 1) * 2;
    case ftSmallint:
    case ftWord:
    case ftBoolean:
        return 2;
    case ftInteger:
    case ftAutoInc:
        return 4;
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftDate:
    case ftTime:
    case ftDateTime:
        return 8;
    case ftGuid:
        return 39;
    default:
        return 0;
    }
}

// The type ConvertIn converts to before a value reaches the dataset; Bytes is the base class's
// answer.
Value::Type TField::StorageType() const
{
    return Value::Type::Bytes;
}

// False means NULL, and also that the field belongs to no dataset. With a null pointer it only
// asks whether there is a value.
bool TField::GetData(Value *value) const
{
    if (!m_dataSet)
        return false;
    return m_dataSet->GetFieldData(this, value);
}

// Unlike reading, which gives NULL, writing without a dataset raises. A null pointer writes NULL.
void TField::SetData(const Value *value)
{
    if (!m_dataSet)
        throw EDatabaseError(QStringLiteral("Field '%1' has no dataset").arg(DisplayName()));
    m_dataSet->SetFieldData(this, value);
}

Value TField::AsVariant() const
{
    Value v;
    if (!GetData(&v))
        return Value::null();
    return v;
}

void TField::SetAsVariant(const Value &value)
{
    // Empty values skip the conversion and are written as NULL.
    if (value.isEmpty()) {
        SetData(nullptr);
        return;
    }
    const Value converted = ConvertIn(value);
    SetData(&converted);
}

Value TField::ConvertIn(const Value &value) const
{
    // A failed cast becomes an EDatabaseError that names the field. RaiseConvertError always
    // throws, so nothing is returned after the catch.
    try {
        return value.convertedTo(StorageType());
    } catch (const EVariantTypeCast &) {
        RaiseConvertError(value.toString(), ValueTypeName(StorageType()));
    }
}

void TField::RaiseConvertError(const QString &text, const QString &kind) const
{
    throw EDatabaseError(QStringLiteral("'%1' is not a valid %2 value for field '%3'")
                             .arg(text, kind, DisplayName()));
}

QString TField::AsString() const
{
    Value v;
    if (!GetData(&v))
        return QString();
    return v.toString();
}

void TField::SetAsString(const QString &text)
{
    SetAsVariant(Value(text));
}

// Reads the value and converts it with conv (which reports success); NULL reads as T().
template <class T, class Conv>
T TField::ReadAs(Conv conv, const char *kind) const
{
    // NULL gives 0, 0.0 or false, so a caller who must tell NULL from zero asks IsNull first. A
    // value that is there but does not convert raises instead.
    Value v;
    if (!GetData(&v))
        return T();
    bool ok = false;
    const T r = conv(v, &ok);
    if (!ok)
        RaiseConvertError(v.toString(), QString::fromLatin1(kind));
    return r;
}

qint32 TField::AsInteger() const
{
    return ReadAs<qint32>([](const Value &v, bool *ok) { return v.toInt32(ok); }, "integer");
}

qint64 TField::AsLargeInt() const
{
    return ReadAs<qint64>([](const Value &v, bool *ok) { return v.toInt64(ok); }, "integer");
}

double TField::AsFloat() const
{
    return ReadAs<double>([](const Value &v, bool *ok) { return v.toDouble(ok); }, "floating point");
}

bool TField::AsBoolean() const
{
    return ReadAs<bool>([](const Value &v, bool *ok) { return v.toBool(ok); }, "boolean");
}

double TField::AsDateTime() const
{
    return ReadAs<double>([](const Value &v, bool *ok) { return v.toDateTime(ok); }, "date and time");
}

QByteArray TField::AsBytes() const
{
    Value v;
    if (!GetData(&v))
        return QByteArray();
    return v.toBytes();
}

bool TField::IsNull() const
{
    return !GetData(nullptr);
}

void TField::Clear()
{
    SetData(nullptr);
}

QString TField::GetText(bool) const
{
    return AsString();
}

Value TField::OldValue() const
{
    if (!m_dataSet)
        return Value::null();
    return m_dataSet->GetOldFieldValue(this);
}

bool TField::CanModify() const
{
    // A calculated field can be written only while the dataset is computing calculated values,
    // whatever the dataset's own CanModify says. m_readOnly wins over both.
    if (m_readOnly || !m_dataSet)
        return false;
    if (Calculated())
        return m_dataSet->State() == dsCalcFields || m_dataSet->State() == dsInternalCalc;
    return m_dataSet->CanModify();
}

// ---- Typed fields ---------------------------------------------------------------------------

TStringField::TStringField(TFieldType type) : TField(type)
{
    // A default that CreateField replaces only when the definition has a size above 0.
    SetSize(20);
}

TGuidField::TGuidField() : TStringField(ftGuid)
{
    // Replaces the 20 set by TStringField and agrees with the 39 bytes DataSize gives for ftGuid.
    SetSize(38);
}

namespace {

bool parseNumber(const QString &text, Value::Type type, Value &result)
{
    // The default locale is tried first and the plain form second. Under a German locale "1,5" is
    // read by the locale and "1.5" by the fallback, while "1.500" is already accepted by the
    // locale as 1500. On failure result still holds a number, so callers have to look at the
    // returned flag.
    const QString t = text.trimmed();
    bool ok = false;
    const QLocale locale;
    switch (type) {
    case Value::Type::Int32: {
        qint32 v = locale.toInt(t, &ok);
        if (!ok)
            v = t.toInt(&ok);
        result = Value(v);
        return ok;
    }
    case Value::Type::Int64: {
        qint64 v = locale.toLongLong(t, &ok);
        if (!ok)
            v = t.toLongLong(&ok);
        result = Value(v);
        return ok;
    }
    default: {
        double v = locale.toDouble(t, &ok);
        if (!ok)
            v = t.toDouble(&ok);
        result = Value(v);
        return ok;
    }
    }
}

} // namespace

void TNumericField::SetAsString(const QString &text)
{
    // When the dataset answers true here, the assignment ends before the text is parsed or
    // anything is written.
    if (DataSet() && DataSet()->HoldsText(this, text))
        return;
    // Blank text means NULL, not 0.
    if (text.trimmed().isEmpty()) {
        Clear();
        return;
    }
    Value v;
    if (!parseNumber(text, StorageType(), v))
        RaiseConvertError(text, StorageType() == Value::Type::Double ? QStringLiteral("floating point")
                                                                     : QStringLiteral("integer"));
    SetData(&v);
}

QString TNumericField::GetText(bool displayText) const
{
    Value v;
    if (!GetData(&v))
        return QString();
    // Text for editing uses the edit format and falls back to the display format when there is
    // none. Text for display never uses the edit format.
    const QString &format = displayText || m_editFormat.isEmpty() ? m_displayFormat : m_editFormat;
    if (!format.isEmpty())
        return FormatFloat(format, v.toDouble(), QLocale());
    return v.toString();
}

TFloatField::TFloatField(TFieldType type) : TNumericField(type) {}

void TFloatField::SetPrecision(int precision)
{
    // Kept within 2 to 15 significant digits: 0 becomes 2 and 20 becomes 15.
    m_precision = qBound(2, precision, 15);
}

QString TFloatField::GetText(bool displayText) const
{
    Value v;
    if (!GetData(&v))
        return QString();
    // The two tests together send every case with a usable format to the base class, so a format
    // wins over currency and precision. A field with only an edit format still reaches the code
    // below when text is wanted for display.
    if (!DisplayFormat().isEmpty() && (displayText || EditFormat().isEmpty()))
        return TNumericField::GetText(displayText);
    if (!displayText && !EditFormat().isEmpty())
        return TNumericField::GetText(displayText);
    const double d = v.toDouble();
    const QLocale locale;
    if (m_currency) {
        // Text for editing leaves out the currency symbol but keeps the two decimals.
        if (displayText)
            return locale.toCurrencyString(d, locale.currencySymbol(), 2);
        return locale.toString(d, 'f', 2);
    }
    // Precision counts significant digits, not decimals: with 4, the value 12.3456 shows as 12.35.
    return locale.toString(d, 'g', m_precision);
}

TCurrencyField::TCurrencyField() : TFloatField(ftCurrency)
{
    SetCurrency(true);
}

void TBooleanField::SetAsString(const QString &text)
{
    if (DataSet() && DataSet()->HoldsText(this, text))
        return;
    const QString t = text.trimmed();
    // Has to come before the prefix tests below: every string starts with the empty string, so
    // blank text would otherwise be taken as true.
    if (t.isEmpty()) {
        Clear();
        return;
    }
    bool number = false;
    const qint64 n = t.toLongLong(&number);
    // A number, as a column of 0 and 1 shows its values, is true when not 0.
    if (number)
        SetAsBoolean(n != 0);
    else if (QStringLiteral("true").startsWith(t, Qt::CaseInsensitive))
        SetAsBoolean(true);
    else if (QStringLiteral("false").startsWith(t, Qt::CaseInsensitive))
        SetAsBoolean(false);
    else
        RaiseConvertError(text, QStringLiteral("boolean"));
}

QString TBooleanField::GetText(bool) const
{
    Value v;
    if (!GetData(&v))
        return QString();
    // Fixed words whatever the locale, which SetAsString reads back.
    return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
}

void TDateTimeField::SetAsString(const QString &text)
{
    if (DataSet() && DataSet()->HoldsText(this, text))
        return;
    if (text.trimmed().isEmpty()) {
        Clear();
        return;
    }
    // Parsing is left to Value, so the display format plays no part in what can be typed.
    bool ok = false;
    const double days = Value(text).toDateTime(&ok);
    if (!ok)
        RaiseConvertError(text, QStringLiteral("date and time"));
    SetAsDateTime(days);
}

QString TDateTimeField::GetText(bool displayText) const
{
    Value v;
    if (!GetData(&v))
        return QString();
    // The display format is a QDateTime pattern and applies to display only; text for editing
    // always takes the fixed forms below.
    const QDateTime dt = DaysToQDateTime(v.toDouble());
    if (displayText && !m_displayFormat.isEmpty())
        return dt.toString(m_displayFormat);
    switch (DataType()) {
    case ftDate:
        return dt.toString(QStringLiteral("yyyy-MM-dd"));
    case ftTime:
        return dt.toString(QStringLiteral("hh:mm:ss"));
    default:
        return Value::fromDateTime(v.toDouble()).toString();
    }
}

QString TBlobField::AsString() const
{
    // Blob text is taken as UTF-8 here and written as UTF-8 by SetAsString, so the two have to
    // change together.
    return QString::fromUtf8(AsBytes());
}

void TBlobField::SetAsString(const QString &text)
{
    SetAsBytes(text.toUtf8());
}

QString TBlobField::GetText(bool displayText) const
{
    if (!displayText)
        return AsString();
    // The letter case tells whether there is data: "(BLOB)" for a value, "(blob)" for NULL. The
    // content is never shown.
    const bool isNull = IsNull();
    const QString name = DataType() == ftGraphic ? QStringLiteral("GRAPHIC") : QStringLiteral("BLOB");
    return QStringLiteral("(%1)").arg(isNull ? name.toLower() : name);
}

QString TMemoField::AsString() const
{
    // Skips TBlobField's UTF-8 step and uses the text of the stored Value; SetAsString likewise
    // writes a text value instead of bytes.
    return TField::AsString();
}

void TMemoField::SetAsString(const QString &text)
{
    SetAsVariant(Value(text));
}

QString TMemoField::GetText(bool) const
{
    // A memo shows its content in both modes, not the blob placeholder.
    return AsString();
}

// ---- Number formats -------------------------------------------------------------------------

namespace {

// Splits at semicolons outside quotes and keeps the quotes, because FormatFloat scans each section
// for them again. The format 0.00;"a;b"0 gives two sections. There is always at least one, empty
// for an empty format, and an unclosed quote runs to the end.
QStringList splitSections(const QString &format)
{
    QStringList sections;
    QString current;
    QChar quote;
    for (QChar c : format) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u';') {
            sections << current;
            current.clear();
            continue;
        }
        current += c;
    }
    sections << current;
    return sections;
}

// Puts a separator wherever the digits still to come are a multiple of three: for 1234567 before
// the indexes 1 and 4, giving 1,234,567. It expects digits only, without sign or decimals.
QString groupDigits(const QString &digits, const QString &separator)
{
    QString out;
    const int n = int(digits.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += separator;
        out += digits[i];
    }
    return out;
}

} // namespace

namespace {

// The shortest fixed-point text of a non-negative number that reads back to it.
QString shortestFixed(double magnitude)
{
    return QString::number(magnitude, 'f', QLocale::FloatingPointShortest);
}

int decimalsOf(const QString &fixed)
{
    // Looks for a plain point because QString::number writes one in any locale; "12.345" gives 3.
    const qsizetype point = fixed.indexOf(u'.');
    return point < 0 ? 0 : int(fixed.size() - point - 1);
}

} // namespace

QString FormatFloat(const QString &format, double value, const QLocale &locale)
{
    return FormatFloat(format, value, locale, false);
}

int LocaleCurrencyDecimals(const QLocale &locale)
{
    // Reads the count off a formatted sample: "1,00 €" gives 2, and a sample without a decimal
    // point gives 0. Counting stops at the first character that is no digit, so a symbol behind
    // the amount does not count.
    const QString amount = locale.toCurrencyString(1.0);
    const qsizetype point = amount.lastIndexOf(locale.decimalPoint());
    if (point < 0)
        return 0;
    int digits = 0;
    for (qsizetype i = point + locale.decimalPoint().size(); i < amount.size() && amount.at(i).isDigit(); ++i)
        ++digits;
    return digits;
}

QString FormatCurrencyKeepingDigits(double value, int decimals, const QLocale &locale)
{
    if (!std::isfinite(value))
        return QString::number(value);
    // A negative decimals asks for the locale's own count. The result is a minimum only: 1.2345
    // with 2 keeps four decimals, while 1.5 is padded to 1.50.
    const int least = decimals >= 0 ? decimals : LocaleCurrencyDecimals(locale);
    return locale.toCurrencyString(value, QString(), std::max(least, decimalsOf(shortestFixed(std::fabs(value)))));
}

QString FormatFloat(const QString &format, double value, const QLocale &locale, bool keepDigits)
{
    if (!std::isfinite(value))
        return QString::number(value);
    // Sections are for positive, negative and zero values. With "0.00;(0.00)" the value -1.5 gives
    // (1.50): the negative section supplies its own sign, so no minus is added. When that section
    // is missing or empty, the first one is used with a minus.
    const QStringList sections = splitSections(format);
    QString section = sections.value(0);
    bool addMinus = value < 0;
    if (value < 0 && sections.size() > 1 && !sections[1].isEmpty()) {
        section = sections[1];
        addMinus = false;
    }
    // Layout of the section: digit placeholders before and after the decimal point.
    int minInt = 0, minDec = 0, maxDec = 0;
    bool thousands = false, afterPoint = false, placeholders = false;
    QChar quote;
    // First pass, which only measures. For "#,##0.00#" it finds minInt 1, minDec 2, maxDec 3 and
    // thousands. A 0 after a # makes both decimals required, so "0.#0" has minDec 2. Quoted
    // characters do not count.
    for (QChar c : section) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'0' || c == u'#') {
            placeholders = true;
            if (afterPoint) {
                ++maxDec;
                if (c == u'0')
                    minDec = maxDec;
            } else if (c == u'0') {
                ++minInt;
            }
        } else if (c == u'.') {
            afterPoint = true;
        } else if (c == u',') {
            thousands = true;
        }
    }
    const double magnitude = std::fabs(value);
    QString text = QString::number(magnitude, 'f', maxDec);
    if (keepDigits) {
        // The shortest text that reads back to the value, when it needs more decimals than the
        // format has: the format's decimals then only pad.
        const QString whole = shortestFixed(magnitude);
        if (decimalsOf(whole) > maxDec)
            text = whole;
    }
    QString intPart = text.section(u'.', 0, 0);
    QString decPart = text.section(u'.', 1, 1);
    // Drops zeros that only # placeholders asked for: with minDec 2 and maxDec 3, 1.500 becomes
    // 1.50.
    while (decPart.size() > minDec && decPart.endsWith(u'0'))
        decPart.chop(1);
    // Tested on the rounded digits, not on value, so -0.001 under "0.00" counts as zero and gets
    // no minus.
    const bool isZero = intPart.count(u'0') == intPart.size() && decPart.count(u'0') == decPart.size();
    if (isZero && sections.size() > 2 && !sections[2].isEmpty()) {
        // Only the third section is passed on, which has no further sections of its own, so this
        // goes one level deep.
        return FormatFloat(sections[2], 0.0, locale, keepDigits);
    }
    if (isZero)
        addMinus = false;
    // Without a 0 before the point the leading zero is left out: "#.00" writes 0.5 as .50.
    if (intPart == QLatin1String("0") && minInt == 0)
        intPart.clear();
    while (intPart.size() < minInt)
        intPart.prepend(u'0');
    // Grouping follows the padding so that padded zeros are grouped too: "0,000" turns 12 into
    // 0012 and then 0,012.
    if (thousands)
        intPart = groupDigits(intPart, locale.groupSeparator());
    QString number = intPart;
    if (!decPart.isEmpty())
        number += locale.decimalPoint() + decPart;

    QString out;
    if (addMinus)
        out += locale.negativeSign();
    bool numberWritten = false;
    quote = QChar();
    // Second pass, which writes. The whole number goes in at the first placeholder and later
    // placeholders write nothing, so 0.00 "kg" gives 2.50 kg for 2.5. The minus already stands
    // before any leading text: "$0.00" gives -$5.00 for -5.
    for (QChar c : section) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                out += c;
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'0' || c == u'#' || c == u'.' || c == u',') {
            if (!numberWritten) {
                out += number;
                numberWritten = true;
            }
        } else {
            out += c;
        }
    }
    // An empty section has no placeholder to trigger the number, so it is added here; 2.7 gives 3
    // unless keepDigits is set. A section of literal text alone writes just that text.
    if (!placeholders && !numberWritten && section.isEmpty())
        out += number;
    return out;
}

// ---- Default field classes ------------------------------------------------------------------

namespace {

std::array<TFieldFactory, ftLastFieldType + 1> &fieldClasses()
{
    // Created on first use, so a registration made during static initialization finds the table
    // ready.
    static std::array<TFieldFactory, ftLastFieldType + 1> classes;
    return classes;
}

// For classes that serve several field types and are told which one; fixed() is for classes whose
// constructor takes no type.
template <class F>
TFieldFactory typed()
{
    return [](TFieldType type) -> std::unique_ptr<TField> { return std::make_unique<F>(type); };
}

template <class F>
TFieldFactory fixed()
{
    return [](TFieldType) -> std::unique_ptr<TField> { return std::make_unique<F>(); };
}

} // namespace

// Gives an empty factory for a type out of range or one without a class, so callers have to test
// it before calling it.
TFieldFactory DefaultFieldClass(TFieldType type)
{
    if (type < 0 || type > ftLastFieldType)
        return {};
    return fieldClasses()[type];
}

void RegisterFieldClass(TFieldType type, TFieldFactory factory)
{
    if (type >= 0 && type <= ftLastFieldType)
        fieldClasses()[type] = std::move(factory);
}

void RegisterBaseFieldClasses()
{
    auto &c = fieldClasses();
    // Clears every earlier registration, so RegisterFieldClass calls meant to replace a default
    // have to come after this. Types not listed below, such as ftADT, stay without a class.
    c.fill(TFieldFactory());
    for (TFieldType t : {ftString, ftFixedChar})
        c[t] = typed<TStringField>();
    for (TFieldType t : {ftWideString, ftFixedWideChar})
        c[t] = typed<TWideStringField>();
    for (TFieldType t : {ftSmallint, ftInteger, ftWord, ftAutoInc, ftShortint, ftByte})
        c[t] = typed<TIntegerField>();
    c[ftLargeint] = fixed<TLargeintField>();
    for (TFieldType t : {ftFloat, ftBCD, ftFMTBcd, ftExtended, ftSingle})
        c[t] = typed<TFloatField>();
    c[ftCurrency] = fixed<TCurrencyField>();
    c[ftBoolean] = fixed<TBooleanField>();
    for (TFieldType t : {ftDateTime, ftTimeStamp})
        c[t] = typed<TDateTimeField>();
    c[ftDate] = fixed<TDateField>();
    c[ftTime] = fixed<TTimeField>();
    for (TFieldType t : {ftBlob, ftBytes, ftVarBytes, ftTypedBinary, ftOraBlob, ftParadoxOle, ftDBaseOle})
        c[t] = typed<TBlobField>();
    c[ftGraphic] = fixed<TGraphicField>();
    for (TFieldType t : {ftMemo, ftFmtMemo, ftOraClob})
        c[t] = typed<TMemoField>();
    c[ftWideMemo] = fixed<TWideMemoField>();
    c[ftGuid] = fixed<TGuidField>();
}

// ---- TFields --------------------------------------------------------------------------------

TFields::~TFields() = default;

int TFields::IndexOf(const TField *field) const
{
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].get() == field)
            return int(i);
    return -1;
}

TField *TFields::FindField(const QString &name) const
{
    // Names match without regard to ASCII letter case, which is why Add and SetFieldName treat
    // "Id" and "ID" as duplicates.
    for (const auto &f : m_fields)
        if (SameTextAscii(f->FieldName(), name))
            return f.get();
    return nullptr;
}

TField *TFields::FieldByName(const QString &name) const
{
    TField *f = FindField(name);
    if (!f)
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return f;
}

TField *TFields::Add(std::unique_ptr<TField> field)
{
    // Both checks come before any change, so a refused field leaves the list and m_generation as
    // they were; the field itself is then destroyed with the parameter. Unnamed fields are not
    // compared and may occur more than once.
    if (m_dataSet)
        m_dataSet->CheckFieldListChange();
    if (!field->FieldName().isEmpty() && FindField(field->FieldName()))
        throw EDatabaseError(QStringLiteral("Duplicate field name '%1'").arg(field->FieldName()));
    field->m_dataSet = m_dataSet;
    m_fields.push_back(std::move(field));
    ++m_generation;
    return m_fields.back().get();
}

std::unique_ptr<TField> TFields::Remove(TField *field)
{
    const int i = IndexOf(field);
    // A field that is not in this list gives nullptr, without asking the dataset or counting a
    // change.
    if (i < 0)
        return nullptr;
    if (m_dataSet)
        m_dataSet->CheckFieldListChange();
    std::unique_ptr<TField> owned = std::move(m_fields[size_t(i)]);
    m_fields.erase(m_fields.begin() + i);
    ++m_generation;
    // Ownership passes to the caller. Cut off from the dataset, the field reads as NULL and raises
    // when written.
    owned->m_dataSet = nullptr;
    return owned;
}

void TFields::Clear()
{
    // Clearing an empty list changes nothing, so it neither asks the dataset nor raises
    // m_generation.
    if (m_dataSet && !m_fields.empty())
        m_dataSet->CheckFieldListChange();
    if (!m_fields.empty())
        ++m_generation;
    m_fields.clear();
}

// ---- Field definitions ----------------------------------------------------------------------

TFieldDef::~TFieldDef() = default;

void TFieldDef::SetRequired(bool required)
{
    if (required)
        Attributes |= faRequired;
    else
        Attributes &= ~unsigned(faRequired);
}

TField *TFieldDef::CreateField(TDataSet *dataSet) const
{
    // The dataset chooses the class and must not be null. An empty factory means that no class
    // exists for the type.
    TFieldFactory factory = dataSet->GetFieldClass(DataType);
    if (!factory)
        throw EDatabaseError(QStringLiteral("Field '%1' is of an unknown type").arg(Name));
    std::unique_ptr<TField> field = factory(DataType);
    // The field has no dataset yet, so a duplicate name is not noticed here but in Add at the end,
    // and the unfinished field is then released.
    field->SetFieldName(Name);
    switch (DataType) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar:
    case ftGuid:
    case ftBytes:
    case ftVarBytes:
        // A size of 0 or less keeps the one set by the constructor, 20 for strings and 38 for
        // ftGuid. Other types take the definition's size as it is.
        if (Size > 0)
            field->SetSize(Size);
        break;
    default:
        field->SetSize(Size);
        break;
    }
    field->SetRequired(Required());
    field->SetReadOnly(Attributes & faReadonly);
    field->SetFieldNo(FieldNo);
    // Only float fields have a precision, and one of 0 or less leaves their default alone.
    if (auto *f = dynamic_cast<TFloatField *>(field.get()); f && Precision > 0)
        f->SetPrecision(Precision);
    return dataSet->Fields().Add(std::move(field));
}

std::unique_ptr<TFieldDef> TFieldDefs::NewFieldDef() const
{
    return std::make_unique<TFieldDef>();
}

TFieldDef *TFieldDefs::Add(const QString &name, TFieldType type, int size, bool required)
{
    std::unique_ptr<TFieldDef> def = NewFieldDef();
    def->Name = name;
    def->DataType = type;
    def->Size = size;
    def->SetRequired(required);
    return AddFieldDef(std::move(def));
}

TFieldDef *TFieldDefs::AddFieldDef(std::unique_ptr<TFieldDef> def)
{
    if (IndexOf(def->Name) >= 0)
        throw EDatabaseError(QStringLiteral("Duplicate field name '%1'").arg(def->Name));
    // Field numbers start at 1 and follow the order of adding; any number already in def is
    // overwritten.
    def->FieldNo = Count() + 1;
    return Append(std::move(def));
}

TFieldDef *TFieldDefs::Find(const QString &name) const
{
    TFieldDef *def = FindItem(name);
    if (!def)
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return def;
}

// ---- Index definitions ----------------------------------------------------------------------

TIndexDef *TIndexDefs::Add(const QString &name, const QString &fields, unsigned options)
{
    auto def = std::make_unique<TIndexDef>();
    def->Name = name;
    def->Fields = fields;
    def->Options = options;
    return Append(std::move(def));
}

TIndexDef *TIndexDefs::FindIndexForFields(const QString &fields) const
{
    // Compares the field list as one text, ignoring ASCII letter case only, so the same fields in
    // another order do not match. The first match wins.
    for (const auto &d : *this)
        if (SameTextAscii(d->Fields, fields))
            return d.get();
    return nullptr;
}

TIndexDef *TIndexDefs::GetPrimaryIndex() const
{
    // Gives the first definition marked primary, or nullptr when there is none.
    for (const auto &d : *this)
        if (d->Options & ixPrimary)
            return d.get();
    return nullptr;
}

} // namespace vmx
