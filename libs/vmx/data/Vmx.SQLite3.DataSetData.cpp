#include "Vmx.SQLite3.DataSetData.h"

#include "Vmx.Data.Iso8601.h"
#include "Vmx.DataSet.h"
#include "Vmx.SQLite3.DataTypes.Storage.h"
#include "Vmx.System.DataConversion.h"

#include <QLocale>

#include <cmath>
#include <cstring>
#include <optional>
#include <typeinfo>

namespace vmx {

namespace {

// A GUID written as text: 38 characters with braces, or 36 without them.
std::optional<QUuid> parseGuidText(const QString &text)
{
    const QString braced = text.size() == 36 ? u'{' + text + u'}' : text;
    if (braced.size() != 38 || braced.front() != u'{' || braced.back() != u'}')
        return std::nullopt;
    for (int i = 1; i < 37; ++i) {
        const char16_t c = braced.at(i).unicode();
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (dash ? c != u'-' : !hex)
            return std::nullopt;
    }
    return QUuid::fromString(braced);
}

QString generalNumberText(double value)
{
    QString text = QString::number(value, 'g', 15);
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String("."))
        text.replace(u'.', point);
    return text;
}

std::optional<double> localeNumber(const QString &text)
{
    bool ok = false;
    const double v = QLocale().toDouble(text.trimmed(), &ok);
    if (ok)
        return v;
    return std::nullopt;
}

// A double to the nearest 64-bit integer, ties to even; nullopt outside the range.
std::optional<qint64> roundedInt64(double value)
{
    const double r = RoundHalfEven(value);
    if (!std::isfinite(r) || r < -9223372036854775808.0 || r >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(r);
}

bool isStringType(TFieldType type)
{
    return type == ftString || type == ftMemo || type == ftWideString || type == ftWideMemo;
}

// X'..' with an even number of hexadecimal digits.
bool isHexBlobLiteral(const QString &text)
{
    if (text.size() < 3 || (text.front() != u'X' && text.front() != u'x') || text.at(1) != u'\'' || text.back() != u'\''
        || text.size() % 2 == 0)
        return false;
    for (qsizetype i = 2; i < text.size() - 1; ++i)
        if (HexDigitValue(text.at(i)) < 0)
            return false;
    return true;
}

bool isDateType(TFieldType type)
{
    return type == ftDate || type == ftTime || type == ftDateTime;
}

// A stored number or text read as a date-time; nullopt when it is none (text that does not
// read as a date, a number outside the date range under the configured kind).
std::optional<double> storedDateTime(int storageClass, const QByteArray &raw, TNumTimeType kind)
{
    switch (storageClass) {
    case scInteger: return TryInt64ToDateTime(kind, BytesToInt64(raw));
    case scFloat: return TryFloatToDateTime(kind, BytesToFloat(raw));
    case scText: return ParseDateTimeText(BytesToString(raw), kind);
    default: return std::nullopt;
    }
}

// The kind of number a stored number is a date of. One that is no date under the settings'
// kind but is one in Unix seconds (as SQLite's date functions read a number too large for a
// Julian day) is a Unix time: a date written over it is written as one, not in the settings'
// kind, so that the column keeps its integers.
TNumTimeType heldNumberKind(int storageClass, const QByteArray &raw, TNumTimeType kind)
{
    if (storedDateTime(storageClass, raw, kind))
        return kind;
    if (storedDateTime(storageClass, raw, ntUnixTimeSec))
        return ntUnixTimeSec;
    return kind;
}

// A time as SQLite's time() and datetime() write it, "hh:mm:ss", where its fraction is zero.
QString timeWithoutZeroFraction(QString text)
{
    if (text.endsWith(QLatin1String(".000")))
        text.chop(4);
    return text;
}

// The text of a date written over a text a cell holds, laid out as that text is: a date alone
// stays a date alone, "T" stays the separator, and seconds or their fraction are left out
// where the text had none and the value needs none. A text compared or joined on keeps
// matching when the user re-enters what is shown.
QString dateTextLike(const QString &held, TFieldType type, double days)
{
    QString text = type == ftDate   ? DateToText(days)
                   : type == ftTime ? TimeToText(days)
                                    : DateTimeToText(days);
    if (type == ftDate)
        return text;
    const QString heldText = held.trimmed();
    if (type == ftTime) {
        if (!heldText.contains(u'.'))
            text = timeWithoutZeroFraction(text);
        return text;
    }
    const bool heldHasTime = heldText.contains(u':');
    if (!heldHasTime && text.endsWith(QLatin1String(" 00:00:00.000")))
        return text.left(10);
    if (heldText.size() > 10 && (heldText.at(10) == u'T' || heldText.at(10) == u't'))
        text[10] = heldText.at(10);
    if (!heldText.contains(u'.') && text.endsWith(QLatin1String(".000"))) {
        text.chop(4);
        // hh:mm without seconds.
        if (heldText.count(u':') == 1 && text.endsWith(QLatin1String(":00")))
            text.chop(3);
    }
    return text;
}

// The text a stored number shows as (GetActualValue's text).
QString heldNumberText(int storageClass, const QByteArray &raw)
{
    return storageClass == scInteger ? QString::number(BytesToInt64(raw)) : Value(BytesToFloat(raw)).toString();
}

// A truth value read from text as GetField reads it: a number is true when not 0, a word when
// it starts with t.
bool textBoolean(const QString &text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? n != 0 : (!text.isEmpty() && (text.front() == u't' || text.front() == u'T'));
}

// The text of a truth value written over a text a cell holds: the held text itself when it
// already means the value, else the word or number of the same kind and letter case.
QString booleanTextLike(const QString &held, bool value)
{
    if (textBoolean(held) == value)
        return held;
    bool number = false;
    held.toInt(&number);
    if (number)
        return value ? QStringLiteral("1") : QStringLiteral("0");
    const QString lower = held.toLower();
    QString word;
    if (lower == QLatin1String("true") || lower == QLatin1String("false"))
        word = value ? QStringLiteral("true") : QStringLiteral("false");
    else if (lower == QLatin1String("t") || lower == QLatin1String("f"))
        word = value ? QStringLiteral("t") : QStringLiteral("f");
    else
        return value ? QStringLiteral("1") : QStringLiteral("0");
    if (held == held.toUpper())
        return word.toUpper();
    if (held.front().isUpper())
        word[0] = word.front().toUpper();
    return word;
}

} // namespace

int DefaultStorageClass(TFieldType type)
{
    switch (type) {
    case ftBoolean:
    case ftInteger: // as TEXT, the four raw bytes of the number would reach the file as characters
    case ftLargeint:
        return scInteger;
    case ftFloat:
    case ftCurrency:
        return scFloat;
    case ftBlob:
    case ftGraphic:
    case ftGuid:
        return scBlob;
    default:
        return scText;
    }
}

TDLSQLiteRecData::TDLSQLiteRecData(TDLDataSetData *store, TBookmarkDataClass bookmarkClass)
    : TDLRecData(store, bookmarkClass), FStorageClass(size_t(FieldCount()), scNull)
{
}

void TDLSQLiteRecData::Init()
{
    TDLRecData::Init();
    std::fill(FStorageClass.begin(), FStorageClass.end(), int(scNull));
    FRawTexts.reset();
    FStarts.reset();
}

void TDLSQLiteRecData::Assign(const TDLRecData &buffer)
{
    TDLRecData::Assign(buffer);
    // Rows and buffers of one dataset are all of this class: the exact check spares the
    // general cast on every move.
    const auto *source = typeid(buffer) == typeid(TDLSQLiteRecData) ? static_cast<const TDLSQLiteRecData *>(&buffer)
                                                                     : dynamic_cast<const TDLSQLiteRecData *>(&buffer);
    if (source) {
        FStorageClass = source->FStorageClass;
        FEncoding = source->FEncoding;
        if (source->FRawTexts)
            FRawTexts = std::make_unique<std::vector<TRawText>>(*source->FRawTexts);
        else
            FRawTexts.reset();
        if (source->FStarts)
            FStarts = std::make_unique<std::vector<TStart>>(*source->FStarts);
        else
            FStarts.reset();
        return;
    }
    FRawTexts.reset();
    FStarts.reset();
    // A record of another kind knows no classes: its values take their type's default.
    for (int i = 0; i < FieldCount(); ++i)
        FStorageClass[size_t(i)] = (FFlags[size_t(i)] & rfHasData)
                                       ? DefaultStorageClass(FDataSetData->FieldTypeAt(i))
                                       : int(scNull);
}

void TDLSQLiteRecData::CopyField(const TDLRecData &source, const TField *field, const TField *sourceField)
{
    TDLRecData::CopyField(source, field, sourceField);
    const int to = FieldIndex(field);
    DropRawTextAt(to);
    DropStartAt(to);
    if (const auto *sqlite = dynamic_cast<const TDLSQLiteRecData *>(&source)) {
        const int from = sqlite->FieldIndex(sourceField);
        FStorageClass[size_t(to)] = sqlite->FStorageClass[size_t(from)];
        if (const QByteArray *bytes = sqlite->RawTextAt(from))
            KeepRawTextAt(to, *bytes);
        if (const QByteArray *start = sqlite->StartAt(from))
            KeepStartAt(to, *start);
    } else
        FStorageClass[size_t(to)] = (FFlags[size_t(to)] & rfHasData) ? DefaultStorageClass(field->DataType())
                                                                      : int(scNull);
}

void TDLSQLiteRecData::SetIndex(qint64 value)
{
    TDLRecData::SetIndex(value);
    const int rn = FDataSetData->RowNumberIndex();
    if (rn >= 0 && rn < FieldCount())
        FStorageClass[size_t(rn)] = scInteger;
}

int TDLSQLiteRecData::GetStorageClass(const TField *field) const
{
    return FStorageClass[size_t(FieldIndex(field))];
}

void TDLSQLiteRecData::SetStorageClass(const TField *field, int value)
{
    FStorageClass[size_t(FieldIndex(field))] = value;
}

void TDLSQLiteRecData::KeepRawTextAt(int index, QByteArray bytes)
{
    DropRawTextAt(index);
    if (!FRawTexts)
        FRawTexts = std::make_unique<std::vector<TRawText>>();
    FRawTexts->push_back({index, std::move(bytes), FRawData[size_t(index)]});
}

void TDLSQLiteRecData::dropRawText(int index)
{
    std::erase_if(*FRawTexts, [index](const TRawText &text) { return text.Index == index; });
    if (FRawTexts->empty())
        FRawTexts.reset();
}

const QByteArray *TDLSQLiteRecData::RawTextAt(int index) const
{
    if (!FRawTexts || FStorageClass[size_t(index)] != scText || !(FFlags[size_t(index)] & rfHasData))
        return nullptr;
    const QByteArray &held = FRawData[size_t(index)];
    for (const TRawText &text : *FRawTexts)
        if (text.Index == index)
            return held.isSharedWith(text.Shown) ? &text.Bytes : nullptr;
    return nullptr;
}

void TDLSQLiteRecData::KeepStartAt(int index, QByteArray start)
{
    if (!FStarts)
        FStarts = std::make_unique<std::vector<TStart>>();
    for (TStart &kept : *FStarts)
        if (kept.Index == index) {
            kept.Bytes = std::move(start);
            return;
        }
    FStarts->push_back({index, std::move(start)});
}

void TDLSQLiteRecData::dropStart(int index)
{
    std::erase_if(*FStarts, [index](const TStart &kept) { return kept.Index == index; });
    if (FStarts->empty())
        FStarts.reset();
}

const QByteArray *TDLSQLiteRecData::StartAt(int index) const
{
    // The flags tell whether the cell is still left out: every load and every write of a value
    // sets full data, so a start is never taken for a value that replaced it.
    if (!FStarts || (FFlags[size_t(index)] & (rfHasData | rfFullData)) != rfHasData)
        return nullptr;
    for (const TStart &kept : *FStarts)
        if (kept.Index == index)
            return &kept.Bytes;
    return nullptr;
}

Value TDLSQLiteRecData::GetActualValue(const TField *field) const
{
    const int i = FieldIndex(field);
    const QByteArray &raw = FRawData[size_t(i)];
    switch (FStorageClass[size_t(i)]) {
    case scInteger: return Value(BytesToInt64(raw));
    case scFloat: return Value(BytesToFloat(raw));
    case scText:
        if (const QByteArray *bytes = RawTextAt(i))
            return Value::rawText(*bytes);
        return Value(BytesToString(raw));
    case scBlob: return Value(raw);
    default: return Value::null();
    }
}

void TDLSQLiteRecData::SetActualValue(const TField *field, const Value &value)
{
    const int i = FieldIndex(field);
    if (IsRowNumber(i))
        return;
    DropRawTextAt(i);
    QByteArray raw;
    int sc = scNull;
    switch (value.type()) {
    case Value::Type::Boolean:
    case Value::Type::Int32:
    case Value::Type::Int64:
        sc = scInteger;
        raw = Int64ToBytes(value.toInt64());
        break;
    case Value::Type::Double:
        sc = scFloat;
        raw = FloatToBytes(value.toDouble());
        break;
    case Value::Type::String:
        sc = scText;
        raw = StringToBytes(value.toString());
        break;
    case Value::Type::Bytes:
        sc = scBlob;
        raw = value.toBytes();
        break;
    case Value::Type::RawText:
        // The cell shows the text; the bytes go with it for the write and for copies.
        FStorageClass[size_t(i)] = scText;
        FFlags[size_t(i)] |= rfHasData | rfModified | rfFullData;
        StoreRaw(i, StringToBytes(value.toString()));
        KeepRawTextAt(i, value.toBytes());
        return;
    default:
        TDLRecData::SetField(field, nullptr);
        FStorageClass[size_t(i)] = scNull;
        return;
    }
    FStorageClass[size_t(i)] = sc;
    FFlags[size_t(i)] |= rfHasData | rfModified | rfFullData;
    StoreRaw(i, raw);
}

bool TDLSQLiteRecData::GetField(const TField *field, Value *value)
{
    const int i = FieldIndex(field);
    const int sc = FStorageClass[size_t(i)];
    if (IsRowNumber(i) || sc == scNull || sc < scInteger || sc > scBlob)
        return TDLRecData::GetField(field, value);
    const bool has = FFlags[size_t(i)] & rfHasData;
    if (!has || !value)
        return has;
    const QByteArray &raw = FRawData[size_t(i)];
    const TFieldType type = field->DataType();
    const TNumTimeType kind = StorageSettings().DefaultNumTimeType;
    if (isStringType(type)) {
        switch (sc) {
        case scInteger: *value = Value(QString::number(BytesToInt64(raw))); break;
        case scFloat: *value = Value(generalNumberText(BytesToFloat(raw))); break;
        default: *value = Value(BytesToString(raw)); break; // TEXT, and BLOB read as UTF-16
        }
        return true;
    }
    if (isDateType(type)) {
        // A value that is no date under the settings is handed out as the text of what is
        // stored, so that it shows as what it is rather than as a day near 1899-12-30.
        if (const auto days = storedDateTime(sc, raw, kind))
            *value = Value::fromDateTime(*days);
        else if (sc == scBlob)
            *value = Value::fromDateTime(TryParseDateTimeText(BytesToString(raw), kind));
        else
            *value = Value(GetActualValue(field).toString());
        return true;
    }
    switch (type) {
    case ftBoolean: {
        bool b = false;
        if (sc == scInteger) {
            b = BytesToInt64(raw) != 0;
        } else if (sc == scFloat) {
            b = RoundHalfEven(BytesToFloat(raw)) != 0;
        } else if (sc == scText) {
            const QString text = BytesToString(raw);
            bool ok = false;
            const int n = text.toInt(&ok);
            b = ok ? n != 0 : (!text.isEmpty() && (text.front() == u't' || text.front() == u'T'));
        } else if (raw.size() >= 1 && raw.size() <= 8) {
            quint64 n = 0;
            std::memcpy(&n, raw.constData(), size_t(raw.size())); // little-endian
            b = n != 0;
        }
        *value = Value(b);
        return true;
    }
    case ftFloat:
    case ftCurrency: {
        double d = 0;
        switch (sc) {
        case scInteger: d = double(BytesToInt64(raw)); break;
        case scFloat: d = BytesToFloat(raw); break;
        case scText: d = localeNumber(BytesToString(raw)).value_or(0); break;
        default: d = BytesToFloat(raw); break;
        }
        *value = Value(d);
        return true;
    }
    case ftInteger:
    case ftLargeint: {
        qint64 n = 0;
        switch (sc) {
        case scInteger: n = BytesToInt64(raw); break;
        case scFloat: n = roundedInt64(BytesToFloat(raw)).value_or(0); break;
        case scText: {
            bool ok = false;
            n = BytesToString(raw).toLongLong(&ok);
            if (!ok)
                n = 0;
            break;
        }
        default: n = BytesToInt64(raw); break;
        }
        // A 32-bit field keeps the low half, as a 32-bit variable given the number would.
        *value = type == ftInteger ? Value(qint32(n)) : Value(n);
        return true;
    }
    case ftGuid: {
        QUuid guid;
        if (sc == scText)
            guid = parseGuidText(BytesToString(raw)).value_or(QUuid());
        else if (sc == scBlob)
            guid = BytesToGUID(raw);
        *value = Value(GUIDToBytes(guid));
        return true;
    }
    default:
        return TDLRecData::GetField(field, value);
    }
}

void TDLSQLiteRecData::SetField(const TField *field, const Value *value)
{
    const int i = FieldIndex(field);
    if (IsRowNumber(i))
        return;
    if (!value || value->isEmpty()) {
        TDLRecData::SetField(field, nullptr);
        FStorageClass[size_t(i)] = scNull;
        return;
    }
    const TFieldType type = field->DataType();
    // The form the cell holds a value in now; a value written over it keeps that form, so
    // that re-entering what is shown stores what was stored. An empty cell takes the
    // settings' form.
    const int held = (FFlags[size_t(i)] & rfHasData) ? FStorageClass[size_t(i)] : int(scNull);
    const QByteArray heldRaw = FRawData[size_t(i)];
    QByteArray raw;
    int sc = scText;
    if (isDateType(type)) {
        const TSQLiteStorageSettings &settings = StorageSettings();
        // A text the field took as typed (a form SQLite's date and time functions read as it
        // stands) is stored as typed where the cell keeps text; a cell that keeps a number
        // keeps one.
        const bool typedText = value->type() == Value::Type::String;
        const bool keepsNumber = held == scInteger || held == scFloat
                                 || (held == scNull && settings.DefaultTimeType == ttNumeric);
        double days = 0;
        if (typedText && keepsNumber) {
            const std::optional<double> parsed = ParseDateTimeText(value->toString(), settings.DefaultNumTimeType);
            if (!parsed)
                throw EDatabaseError(QStringLiteral("'%1' is not a valid date and time").arg(value->toString()));
            days = *parsed;
        } else if (!typedText) {
            days = value->toDateTime();
        }
        if (typedText && !keepsNumber) {
            raw = StringToBytes(value->toString());
        } else if (held == scInteger || held == scFloat) {
            const TStoredNumber n = DateTimeToStoredNumber(heldNumberKind(held, heldRaw, settings.DefaultNumTimeType), days);
            const double number = n.IsInteger ? double(n.Integer) : n.Real;
            const auto whole = roundedInt64(number);
            if (held == scInteger && (n.IsInteger || (whole && double(*whole) == number))) {
                sc = scInteger;
                raw = Int64ToBytes(n.IsInteger ? n.Integer : *whole);
            } else {
                sc = scFloat;
                raw = FloatToBytes(number);
            }
        } else if (held == scText) {
            raw = StringToBytes(dateTextLike(BytesToString(heldRaw), type, days));
        } else if (settings.DefaultTimeType == ttNumeric) {
            const TStoredNumber n = DateTimeToStoredNumber(settings.DefaultNumTimeType, days);
            sc = n.IsInteger ? scInteger : scFloat;
            raw = n.IsInteger ? Int64ToBytes(n.Integer) : FloatToBytes(n.Real);
        } else {
            // A time carries no fraction it does not need, as SQLite's time() and datetime()
            // write it: typed as "10:00:00", it is found again by the same text.
            const QString text = type == ftDate   ? DateToText(days)
                                 : type == ftTime ? timeWithoutZeroFraction(TimeToText(days))
                                                  : timeWithoutZeroFraction(settings.DefaultTimeType == ttTextISO8601
                                                                                ? DateTimeToISOText(days)
                                                                                : DateTimeToText(days));
            raw = StringToBytes(text);
        }
    } else if (type == ftGuid && value->toBytes().size() != 16) {
        // Bytes that are no GUID (typed as the literal they show as) stay the bytes they are.
        sc = scBlob;
        raw = value->toBytes();
    } else if (type == ftGuid) {
        QByteArray bytes = value->toBytes();
        const QUuid guid = BytesToGUID(bytes);
        TGuidType form = StorageSettings().DefaultGuidType;
        bool lowerCase = false;
        // An empty cell follows the GUIDs the column holds as text, if it holds them so.
        const QString heldText = held == scText ? BytesToString(heldRaw).trimmed()
                                 : held == scNull && FDataSetData->DataSet()
                                     ? FDataSetData->DataSet()->ColumnGuidText(field)
                                     : QString();
        if (held == scBlob) {
            form = gtBlob;
        } else if (held == scText || parseGuidText(heldText)) {
            // Text stays text, with or without braces and in the letter case it had.
            form = heldText.startsWith(u'{') ? gtTextWithBraces : gtText;
            lowerCase = heldText != heldText.toUpper();
        }
        switch (form) {
        case gtBlob:
            sc = scBlob;
            raw = GUIDToBytes(guid);
            break;
        case gtText:
        case gtTextWithBraces: {
            const QString text = guid.toString(form == gtText ? QUuid::WithoutBraces : QUuid::WithBraces);
            raw = StringToBytes(lowerCase ? text.toLower() : text.toUpper());
            break;
        }
        }
    } else if (isStringType(type) && held == scBlob && value->type() == Value::Type::String
               && isHexBlobLiteral(value->toString())) {
        // Bytes a text cell holds show as X'..': the literal typed over them stays bytes.
        sc = scBlob;
        raw = HexToBytes(QStringView(value->toString()).mid(2).chopped(1));
    } else if (isStringType(type) && (held == scInteger || held == scFloat) && value->type() == Value::Type::String
               && value->toString() == heldNumberText(held, heldRaw)) {
        // A number the cell holds, given back as the text it shows as, stays that number.
        sc = held;
        raw = heldRaw;
    } else if (isStringType(type) && (value->type() == Value::Type::Int32 || value->type() == Value::Type::Int64)) {
        // A number given to a text field as a number (its typed setter, on a column that keeps
        // any type): stored as one, for SQLite's own affinity to decide what it becomes.
        sc = scInteger;
        raw = Int64ToBytes(value->toInt64());
    } else if (isStringType(type) && value->type() == Value::Type::Double) {
        sc = scFloat;
        raw = FloatToBytes(value->toDouble());
    } else if (isStringType(type) && value->type() == Value::Type::Bytes) {
        // Bytes given as bytes (the raw setter, on a column that keeps any type) stay bytes.
        sc = scBlob;
        raw = value->toBytes();
    } else if ((type == ftFloat || type == ftCurrency)
               && (value->type() == Value::Type::Int32 || value->type() == Value::Type::Int64)) {
        // A whole number given as one stays one: as a double it would lose the digits beyond
        // 2^53, and SQLite's affinity of the column makes it a real where the column wants one.
        sc = scInteger;
        raw = Int64ToBytes(value->toInt64());
    } else if (type == ftBoolean && held == scText) {
        // A column that keeps its truth values as words keeps them so; re-entering what is
        // shown changes nothing.
        sc = scText;
        raw = StringToBytes(booleanTextLike(BytesToString(heldRaw), value->toBool()));
    } else if (type == ftBoolean && held == scInteger && (BytesToInt64(heldRaw) != 0) == value->toBool()) {
        // Any number other than 0 is true: a true one set true again stays the number it is.
        sc = scInteger;
        raw = heldRaw;
    } else if (type == ftInteger) {
        // Stored as SQLite's own integers are, so that the value reads back whatever the field.
        sc = scInteger;
        raw = Int64ToBytes(value->toInt32());
    } else {
        FStorageClass[size_t(i)] = DefaultStorageClass(type);
        TDLRecData::SetField(field, value);
        return;
    }
    FStorageClass[size_t(i)] = sc;
    FFlags[size_t(i)] |= rfHasData | rfModified;
    StoreRaw(i, raw);
}

QByteArray TDLSQLiteRecData::GetBlobData(const TField *field)
{
    const TFieldType type = field->DataType();
    if (type != ftMemo && type != ftWideMemo)
        return TDLRecData::GetBlobData(field);
    const int i = FieldIndex(field);
    const QByteArray &raw = FRawData[size_t(i)];
    switch (FStorageClass[size_t(i)]) {
    case scInteger: return StringToBytes(QString::number(BytesToInt64(raw)));
    case scFloat: return StringToBytes(generalNumberText(BytesToFloat(raw)));
    case scNull: return QByteArray();
    default: return raw;
    }
}

QString TDLSQLiteRecData::GetAsString(const TField *field) const
{
    const int i = FieldIndex(field);
    const QByteArray &raw = FRawData[size_t(i)];
    switch (FStorageClass[size_t(i)]) {
    case scInteger: return QString::number(BytesToInt64(raw));
    case scFloat: return generalNumberText(BytesToFloat(raw));
    default: return TDLRecData::GetAsString(field);
    }
}

void TDLSQLiteRecData::SetBlobData(const TField *field, const QByteArray &value)
{
    TDLRecData::SetBlobData(field, value);
    FStorageClass[size_t(FieldIndex(field))] = DefaultStorageClass(field->DataType());
}

QByteArray TDLSQLiteRecData::GetNativeData(const TField *field)
{
    const int i = FieldIndex(field);
    const QByteArray &raw = FRawData[size_t(i)];
    if (FStorageClass[size_t(i)] == scText && FEncoding)
        return FEncoding->GetBytes(BytesToString(raw));
    return raw;
}

void TDLSQLiteRecData::SetNativeData(const TField *field, const QByteArray &value)
{
    const int i = FieldIndex(field);
    if (FStorageClass[size_t(i)] == scNull && !value.isEmpty())
        FStorageClass[size_t(i)] = DefaultStorageClass(field->DataType());
    if (FStorageClass[size_t(i)] == scText && FEncoding)
        TDLRecData::SetNativeData(field, StringToBytes(FEncoding->GetString(value)));
    else
        TDLRecData::SetNativeData(field, value);
}

bool TDLSQLiteRecData::IsSuspicious(const TField *field) const
{
    const int i = FieldIndex(field);
    if (!(FFlags[size_t(i)] & rfHasData))
        return false;
    const int sc = FStorageClass[size_t(i)];
    const TFieldType type = field->DataType();
    if (isStringType(type))
        return sc == scInteger || sc == scFloat || sc == scBlob;
    if (isDateType(type))
        return !storedDateTime(sc, FRawData[size_t(i)], StorageSettings().DefaultNumTimeType);
    switch (type) {
    case ftBoolean:
    case ftInteger:
    case ftLargeint:
        return sc == scFloat || sc == scText || sc == scBlob;
    case ftFloat:
    case ftCurrency:
        return sc == scText || sc == scBlob;
    case ftBlob:
    case ftGraphic:
        return sc == scInteger || sc == scFloat || sc == scText;
    case ftGuid:
        return sc == scInteger || sc == scFloat
               || (sc == scText && !parseGuidText(BytesToString(FRawData[size_t(i)])));
    default:
        return false;
    }
}

} // namespace vmx
