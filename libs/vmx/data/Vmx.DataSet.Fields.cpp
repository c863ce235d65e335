/*
 * Lets fields of a TDLDataSet read and write the active record directly, so that NULL and an empty
 * value stay distinct, and falls back to the base field class under any other dataset. Blob reads
 * and writes pass through a stream that copies the record's bytes, works on the copy and stores it
 * back on destruction if it was modified. Number and byte setters of text fields share helpers
 * that ask the dataset whether the column keeps a value's own type. The registration function at
 * the end must run before fields are created for these classes to be used.
 */
#include "Vmx.DataSet.Fields.h"

#include "Vmx.DataSet.h"

#include <new>

namespace vmx {

namespace {

// Null when the field has no dataset or belongs to another kind of dataset; callers take that as
// the sign to use the base class.
TDLDataSet *dlDataSet(const TField *field)
{
    return dynamic_cast<TDLDataSet *>(field->DataSet());
}

// A typed setter of a text field: the number as it is where the column keeps any type, so
// that SQLite stores a number and not its text; otherwise the text field's own conversion.
void setNumber(TField *field, const Value &value)
{
    if (TDLDataSet *ds = dlDataSet(field); ds && ds->ColumnKeepsAnyType(field))
        field->SetData(&value);
    else
        field->SetAsVariant(value);
}

// A typed setter of bytes on a text field, as setNumber does for numbers.
void setBytes(TField *field, const QByteArray &bytes)
{
    const Value value(bytes);
    if (TDLDataSet *ds = dlDataSet(field); ds && ds->ColumnKeepsAnyType(field))
        field->SetData(&value);
    else
        field->SetAsVariant(value);
}

// A whole number given as text to a float field, set as the integer it is; false for any
// other text. "-0" is left to the float, whose sign a real column keeps.
bool setWholeNumberText(TField *field, const QString &text)
{
    // Surrounding spaces are dropped, so " 42 " becomes the integer 42, while "1.5" and "1e3" fail
    // the digit check and go to the float conversion.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    for (qsizetype i = (t.front() == u'-' || t.front() == u'+') ? 1 : 0; i < t.size(); ++i)
        if (!t.at(i).isDigit())
            return false;
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
    // The conversion also fails for a lone sign, which passes the loop with no digits, and for a
    // number beyond 64 bits such as 9223372036854775808.
    if (!ok || (n == 0 && t.front() == u'-'))
        return false;
    const Value value(n);
    field->SetData(&value);
    return true;
}

// The cast is needed because the stream takes a non-const field; opened with bmRead and never
// written to, it stores nothing back when it is destroyed.
QByteArray readBlob(const TField *field)
{
    TDLBlobStream stream(const_cast<TField *>(field), bmRead);
    return stream.ReadAll();
}

// Text of UTF-16 code units: byte count / 2 characters.
QString bytesToWideText(const QByteArray &bytes)
{
    // The characters are copied, so the text outlives the bytes. An odd last byte is ignored: 5
    // bytes give 2 characters.
    return QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2);
}

QString numberText(const TFloatField &field, double value, bool displayText, int scale)
{
    // Text for editing uses the edit format and falls back to the display format when that is
    // empty. A format found here wins over the currency and precision rules below.
    const QString &format = displayText || field.EditFormat().isEmpty() ? field.DisplayFormat() : field.EditFormat();
    const QLocale locale;
    if (!format.isEmpty())
        return FormatFloat(format, value, locale);
    if (field.Currency()) {
        if (displayText)
            return locale.toCurrencyString(value, locale.currencySymbol(), scale < 0 ? -1 : scale);
        // Currency text for editing carries no symbol; with no scale set, 2.5 becomes 2.50 where
        // the locale uses a decimal point.
        return locale.toString(value, 'f', scale < 0 ? 2 : scale);
    }
    // Precision counts significant digits here, not decimals, and the scale is not used.
    return locale.toString(value, 'g', field.Precision());
}

} // namespace

// ---- TDLBlobStream --------------------------------------------------------------------------

TDLBlobStream::TDLBlobStream(TField *field, TBlobStreamMode mode)
    : FField(field), FDataSet(field->DataSet()), FMode(mode)
{
    FSystemAlloc = field->DataType() != ftMemo && field->DataType() != ftWideMemo;
    TDLDataSet *ds = dlDataSet(field);
    FBuffer = ds ? ds->GetActiveRecData() : nullptr;
    if (!FBuffer)
        return;
    // The address alone does not identify a record, because a buffer can be reused for another
    // row; StoreValue compares this number as well.
    FGeneration = ds->ActiveRecordGeneration();
    if (mode == bmWrite || mode == bmReadWrite) {
        if (field->ReadOnly())
            throw EDatabaseError(QStringLiteral("Field is ReadOnly ") + field->DisplayName());
        if (ds->State() != dsEdit && ds->State() != dsInsert)
            throw EDatabaseError(QStringLiteral("Not editing "));
    }
    if (mode == bmRead || mode == bmReadWrite)
        m_data = FBuffer->GetBlobData(field);
    m_position = 0;
    if (mode == bmWrite) {
        // Marked at once, so that a stream opened for writing and closed without a write still
        // stores an empty value. With bmReadWrite the old bytes stay until Write or Truncate
        // changes them.
        FModified = true;
        FBuffer->SetBlobData(field, QByteArray());
        FBuffer->SetHasData(field, true);
    }
}

TDLBlobStream::~TDLBlobStream()
{
    if (!FModified)
        return;
    try {
        StoreValue();
    } catch (...) {
        // An exception leaving a destructor would end the program, so a failed store is reported
        // here and the caller of the stream does not see it.
        HandleCurrentException();
    }
}

void TDLBlobStream::StoreValue()
{
    if (!FBuffer)
        return;
    // The stream writes into the record it was opened on; if the dataset moved on or closed
    // meanwhile, storing into whatever record is current now would corrupt another row.
    TDLDataSet *ds = FDataSet ? dlDataSet(FField) : nullptr;
    if (!ds || ds->GetActiveRecData() != FBuffer || ds->ActiveRecordGeneration() != FGeneration)
        throw EDatabaseError(QStringLiteral("The record of the blob stream of field '%1' is no longer current")
                                 .arg(FField->DisplayName()));
    // The value and its flags are set before the event, so that whoever handles the event reads
    // the new state. The has-data flag makes zero bytes an empty value and not NULL.
    FBuffer->SetBlobData(FField, m_data);
    FBuffer->SetHasData(FField, true);
    FBuffer->SetModified(FField, true);
    ds->DataEvent(deFieldChange, FField);
}

qint64 TDLBlobStream::Write(const void *buffer, qint64 count)
{
    const qint64 n = TMemoryStream::Write(buffer, count);
    FModified = true;
    return n;
}

void TDLBlobStream::Truncate()
{
    TMemoryStream::Truncate();
    FModified = true;
}

void TDLBlobStream::Reserve(qint64 size)
{
    if (FSystemAlloc) {
        TMemoryStream::Reserve(size);
        return;
    }
    // Memo streams grow in steps of 64 bytes: a request for 100 gives (100 + 63) / 64 * 64 = 128.
    const qint64 capacity = (size + 63) / 64 * 64;
    if (capacity <= m_data.capacity())
        return;
    try {
        m_data.reserve(capacity);
    } catch (const std::bad_alloc &) {
        throw EDatabaseError(QStringLiteral("Out of memory while expanding internal memory stream"));
    }
}

// ---- Blob and memo fields -------------------------------------------------------------------

bool TDLBlobField::IsNull() const
{
    if (TDLDataSet *ds = dlDataSet(this))
        return ds->FieldIsNull(this);
    return TBlobField::IsNull();
}

Value TDLBlobField::AsVariant() const
{
    TDLDataSet *ds = dlDataSet(this);
    if (!ds)
        return TBlobField::AsVariant();
    TDLRecData *rec = ds->GetActiveRecData();
    // Checked before any stream is opened: with no record a stream would yield empty bytes, which
    // would pass for an empty value.
    if (!rec || !rec->GetHasData(this))
        return Value::null();
    // Bytes the record holds in full are what a blob stream would read: a row scan reads
    // them without building one. A value left unread goes through the stream.
    if (rec->GetFullData(this))
        return Value(rec->GetBlobData(this));
    return Value(readBlob(this));
}

QString TDLBlobField::AsWideString() const
{
    if (!dlDataSet(this))
        return TBlobField::AsWideString();
    return bytesToWideText(readBlob(this));
}

void TDLBlobField::Clear()
{
    // A null pointer stores NULL in the record, where an empty byte array would be a value. Other
    // field kinds are left to the base class.
    if (FieldKind() == fkData || FieldKind() == fkInternalCalc)
        SetData(nullptr);
    else
        TBlobField::Clear();
}

bool TDLMemoField::IsNull() const
{
    if (TDLDataSet *ds = dlDataSet(this))
        return ds->FieldIsNull(this);
    return TMemoField::IsNull();
}

void TDLMemoField::Clear()
{
    if (FieldKind() == fkData || FieldKind() == fkInternalCalc)
        SetData(nullptr);
    else
        TMemoField::Clear();
}

void TDLMemoField::SetAsString(const QString &text)
{
    if (text.isNull())
        Clear();
    else
        TMemoField::SetAsString(text);
}

void TDLMemoField::SetAsInteger(qint32 value)
{
    // Widened to 64 bits, so both integer setters hand over the same value type.
    setNumber(this, Value(qint64(value)));
}

void TDLMemoField::SetAsLargeInt(qint64 value)
{
    setNumber(this, Value(value));
}

void TDLMemoField::SetAsFloat(double value)
{
    setNumber(this, Value(value));
}

void TDLMemoField::SetAsBytes(const QByteArray &bytes)
{
    setBytes(this, bytes);
}

QString TDLWideMemoField::AsWideString() const
{
    if (!dlDataSet(this))
        return TDLMemoField::AsWideString();
    return bytesToWideText(readBlob(this));
}

QString TDLWideMemoField::GetText(bool) const
{
    // Display and edit text are the same whole text, so the flag is ignored.
    return AsWideString();
}

// ---- String fields --------------------------------------------------------------------------

QString TDLStringField::AsString() const
{
    TDLDataSet *ds = dlDataSet(this);
    if (!ds)
        return TStringField::AsString();
    TDLRecData *rec = ds->GetActiveRecData();
    // NULL gives a null string, which SetAsString turns back into NULL; copying text from field to
    // field therefore keeps NULL and empty apart.
    if (!rec || !rec->GetHasData(this))
        return QString();
    return rec->GetAsString(this);
}

Value TDLStringField::AsVariant() const
{
    TDLDataSet *ds = dlDataSet(this);
    if (!ds)
        return TStringField::AsVariant();
    TDLRecData *rec = ds->GetActiveRecData();
    if (!rec || !rec->GetHasData(this))
        return Value::null();
    return Value(rec->GetAsString(this));
}

void TDLStringField::SetAsString(const QString &text)
{
    // A null string is no value at all, as a NULL read from the field gives one.
    if (text.isNull()) {
        Clear();
        return;
    }
    TStringField::SetAsString(text);
    if (!text.isEmpty())
        return;
    // An empty text is an empty value, not NULL.
    if (TDLDataSet *ds = dlDataSet(this))
        if (TDLRecData *rec = ds->GetActiveRecData())
            rec->SetHasData(this, true);
}

void TDLStringField::SetAsInteger(qint32 value)
{
    setNumber(this, Value(qint64(value)));
}

void TDLStringField::SetAsLargeInt(qint64 value)
{
    setNumber(this, Value(value));
}

void TDLStringField::SetAsFloat(double value)
{
    setNumber(this, Value(value));
}

void TDLStringField::SetAsBytes(const QByteArray &bytes)
{
    setBytes(this, bytes);
}

int TDLStringField::DataSize() const
{
    int size = TStringField::DataSize();
    if (TDLDataSet *ds = dlDataSet(this)) {
        // The stored text may be longer than the declared size, so the result depends on the
        // active record: a base size of 20 and 35 raw bytes give 35 + 2 = 37.
        if (TDLRecData *rec = ds->GetActiveRecData())
            size = std::max(size, int(rec->GetRawData(this).size()));
    }
    return size + 2;
}

// ---- Number fields --------------------------------------------------------------------------

void TDLFloatField::SetScale(int scale)
{
    // With a precision of 15, a scale of 20 becomes 15 and -3 becomes 0, so the initial -1 cannot
    // be set again.
    FScale = qBound(0, scale, Precision());
}

void TDLFloatField::SetAsString(const QString &text)
{
    // Integers above 2^53 need this path: 9007199254740993 would round to 9007199254740992 as a
    // double.
    if (!dlDataSet(this) || !setWholeNumberText(this, text))
        TFloatField::SetAsString(text);
}

QString TDLFloatField::GetText(bool displayText) const
{
    Value v;
    if (!GetData(&v))
        return QString();
    return numberText(*this, v.toDouble(), displayText, FScale);
}

void TDLCurrencyField::SetScale(int scale)
{
    // There is no lower bound, because numberText reads a negative scale as not set.
    FScale = std::min(scale, Precision());
}

QString TDLCurrencyField::GetText(bool displayText) const
{
    Value v;
    if (!GetData(&v))
        return QString();
    return numberText(*this, v.toDouble(), displayText, FScale);
}

// ---- Registration ---------------------------------------------------------------------------

void RegisterDLFieldClasses()
{
    // One factory serves several types, so it passes the type on and the field keeps the one it
    // was created for.
    auto blob = [](TFieldType type) -> std::unique_ptr<TField> { return std::make_unique<TDLBlobField>(type); };
    for (TFieldType t : {ftBlob, ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftOraBlob})
        RegisterFieldClass(t, blob);
    RegisterFieldClass(ftGraphic, [](TFieldType) -> std::unique_ptr<TField> { return std::make_unique<TDLGraphicField>(); });
    RegisterFieldClass(ftMemo, [](TFieldType) -> std::unique_ptr<TField> { return std::make_unique<TDLMemoField>(); });
    for (TFieldType t : {ftWideMemo, ftOraClob})
        RegisterFieldClass(t, [](TFieldType type) -> std::unique_ptr<TField> { return std::make_unique<TDLWideMemoField>(type); });
    // TDLDataSet compares a field's exact class when it binds a filter. A subclass registered here
    // for text or float would still work, but would lose the direct read by position unless it is
    // added there.
    RegisterFieldClass(ftString, [](TFieldType) -> std::unique_ptr<TField> { return std::make_unique<TDLStringField>(); });
    RegisterFieldClass(ftWideString, [](TFieldType) -> std::unique_ptr<TField> { return std::make_unique<TDLWideStringField>(); });
    RegisterFieldClass(ftFloat, [](TFieldType) -> std::unique_ptr<TField> { return std::make_unique<TDLFloatField>(); });
    RegisterFieldClass(ftCurrency, [](TFieldType) -> std::unique_ptr<TField> { return std::make_unique<TDLCurrencyField>(); });
}

} // namespace vmx
