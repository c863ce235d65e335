#pragma once
// Fields, field definitions and index definitions of the dataset model. A field reads and
// writes its value through its dataset (the dataset decides which record buffer is current);
// a field definition describes a column before any field exists.
#include "Vmx.Data.NamedList.h"
#include "Vmx.Data.Value.h"

#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace vmx {

class TDataSet;
class TField;

// Raised by the dataset model itself: a field not found, a dataset not in the right state...
class EDatabaseError : public Exception
{
public:
    using Exception::Exception;
};

// The field types in their stored order: settings files keep them by name and number.
Q_NAMESPACE

enum TFieldType : int {
    ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD,
    ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic,
    ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString,
    ftLargeint, ftADT, ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob, ftVariant,
    ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd, ftFixedWideChar, ftWideMemo,
    ftOraTimeStamp, ftOraInterval, ftLongWord, ftShortint, ftByte, ftExtended, ftConnection,
    ftParams, ftStream, ftTimeStampOffset, ftObject, ftSingle,
    ftLastFieldType = ftSingle
};
Q_ENUM_NS(TFieldType)

QString FieldTypeName(TFieldType type); // "ftWideString", ...

// A set of field types.
class TFieldTypes
{
public:
    constexpr TFieldTypes() = default;
    constexpr TFieldTypes(std::initializer_list<TFieldType> types)
    {
        for (TFieldType t : types)
            m_bits |= quint64(1) << t;
    }
    constexpr bool contains(TFieldType t) const { return (m_bits >> t) & 1; }
    constexpr void insert(TFieldType t) { m_bits |= quint64(1) << t; }
    constexpr TFieldTypes operator-(TFieldTypes other) const { return TFieldTypes(m_bits & ~other.m_bits); }
    constexpr bool operator==(const TFieldTypes &) const = default;

private:
    constexpr explicit TFieldTypes(quint64 bits) : m_bits(bits) {}
    quint64 m_bits = 0;
};

// Blob-like types whose values are read through blob streams.
bool IsBlobFieldType(TFieldType type);

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc };

// ---- Fields ---------------------------------------------------------------------------------

class TField
{
public:
    explicit TField(TFieldType dataType);
    virtual ~TField();
    TField(const TField &) = delete;
    TField &operator=(const TField &) = delete;

    TDataSet *DataSet() const { return m_dataSet; }

    const QString &FieldName() const { return m_fieldName; }
    void SetFieldName(const QString &name);
    QString DisplayLabel() const { return m_displayLabel.isEmpty() ? m_fieldName : m_displayLabel; }
    void SetDisplayLabel(const QString &label) { m_displayLabel = label; }
    QString DisplayName() const { return DisplayLabel(); }
    TFieldType DataType() const { return m_dataType; }
    TFieldKind FieldKind() const { return m_fieldKind; }
    void SetFieldKind(TFieldKind kind) { m_fieldKind = kind; }
    bool Calculated() const { return m_fieldKind == fkCalculated || m_fieldKind == fkInternalCalc; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool Required() const { return m_required; }
    void SetRequired(bool required) { m_required = required; }
    const QString &Origin() const { return m_origin; }
    void SetOrigin(const QString &origin) { m_origin = origin; }
    int Size() const { return m_size; }
    virtual void SetSize(int size) { m_size = size; }
    // 1-based number of the field definition the field is bound to; 0 when unbound.
    int FieldNo() const { return m_fieldNo; }
    void SetFieldNo(int fieldNo) { m_fieldNo = fieldNo; }
    // Position in the dataset's field list, -1 without dataset.
    int Index() const;
    // Bytes the platform would reserve for one value; the in-house fields refine it.
    virtual int DataSize() const;

    // The kind of Value the records of this field hold.
    virtual Value::Type StorageType() const;

    // The value; Null when the field holds none. Setting Null or Unassigned clears the field.
    virtual Value AsVariant() const;
    virtual void SetAsVariant(const Value &value);
    Value GetValue() const { return AsVariant(); }
    void SetValue(const Value &value) { SetAsVariant(value); }

    virtual QString AsString() const;
    virtual void SetAsString(const QString &text);
    virtual QString AsWideString() const { return AsString(); }
    virtual void SetAsWideString(const QString &text) { SetAsString(text); }
    virtual qint32 AsInteger() const;
    virtual void SetAsInteger(qint32 value) { SetAsVariant(Value(value)); }
    virtual qint64 AsLargeInt() const;
    virtual void SetAsLargeInt(qint64 value) { SetAsVariant(Value(value)); }
    virtual double AsFloat() const;
    virtual void SetAsFloat(double value) { SetAsVariant(Value(value)); }
    virtual bool AsBoolean() const;
    virtual void SetAsBoolean(bool value) { SetAsVariant(Value(value)); }
    virtual double AsDateTime() const;
    virtual void SetAsDateTime(double days) { SetAsVariant(Value::fromDateTime(days)); }
    virtual QByteArray AsBytes() const;
    virtual void SetAsBytes(const QByteArray &bytes) { SetAsVariant(Value(bytes)); }

    virtual bool IsNull() const;
    virtual void Clear();

    // Edit text and display text.
    QString Text() const { return GetText(false); }
    void SetText(const QString &text) { SetAsString(text); }
    QString DisplayText() const { return GetText(true); }

    // The value the current record had before the pending edit.
    Value OldValue() const;

    bool CanModify() const;
    void FocusControl() {}

    // Raw access through the dataset (the value in the field's storage kind).
    bool GetData(Value *value) const;
    void SetData(const Value *value);

protected:
    virtual QString GetText(bool displayText) const;
    // The value converted to StorageType(); raises a conversion error.
    Value ConvertIn(const Value &value) const;
    void SetDataType(TFieldType type) { m_dataType = type; }
    [[noreturn]] void RaiseConvertError(const QString &text, const QString &kind) const;
    template <class T, class Conv>
    T ReadAs(Conv conv, const char *kind) const;

private:
    friend class TFields;
    TDataSet *m_dataSet = nullptr;
    QString m_fieldName;
    QString m_displayLabel;
    QString m_origin;
    TFieldType m_dataType;
    TFieldKind m_fieldKind = fkData;
    int m_size = 0;
    int m_fieldNo = 0;
    bool m_visible = true;
    bool m_readOnly = false;
    bool m_required = false;
};

class TStringField : public TField
{
public:
    explicit TStringField(TFieldType type = ftString);
    Value::Type StorageType() const override { return Value::Type::String; }
};

class TWideStringField : public TStringField
{
public:
    explicit TWideStringField(TFieldType type = ftWideString) : TStringField(type) {}
};

class TGuidField : public TStringField
{
public:
    TGuidField();
};

class TNumericField : public TField
{
public:
    using TField::TField;
    const QString &DisplayFormat() const { return m_displayFormat; }
    void SetDisplayFormat(const QString &format) { m_displayFormat = format; }
    const QString &EditFormat() const { return m_editFormat; }
    void SetEditFormat(const QString &format) { m_editFormat = format; }
    void SetAsString(const QString &text) override;

protected:
    QString GetText(bool displayText) const override;

private:
    QString m_displayFormat;
    QString m_editFormat;
};

class TIntegerField : public TNumericField
{
public:
    explicit TIntegerField(TFieldType type = ftInteger) : TNumericField(type) {}
    Value::Type StorageType() const override { return Value::Type::Int32; }
};

class TLargeintField : public TNumericField
{
public:
    TLargeintField() : TNumericField(ftLargeint) {}
    Value::Type StorageType() const override { return Value::Type::Int64; }
};

class TFloatField : public TNumericField
{
public:
    explicit TFloatField(TFieldType type = ftFloat);
    Value::Type StorageType() const override { return Value::Type::Double; }
    int Precision() const { return m_precision; }
    virtual void SetPrecision(int precision);
    bool Currency() const { return m_currency; }
    void SetCurrency(bool currency) { m_currency = currency; }

protected:
    QString GetText(bool displayText) const override;

private:
    int m_precision = 15;
    bool m_currency = false;
};

class TCurrencyField : public TFloatField
{
public:
    TCurrencyField();
};

class TBooleanField : public TField
{
public:
    TBooleanField() : TField(ftBoolean) {}
    Value::Type StorageType() const override { return Value::Type::Boolean; }
    void SetAsString(const QString &text) override;

protected:
    QString GetText(bool displayText) const override;
};

class TDateTimeField : public TField
{
public:
    explicit TDateTimeField(TFieldType type = ftDateTime) : TField(type) {}
    Value::Type StorageType() const override { return Value::Type::DateTime; }
    const QString &DisplayFormat() const { return m_displayFormat; }
    void SetDisplayFormat(const QString &format) { m_displayFormat = format; }
    void SetAsString(const QString &text) override;

protected:
    QString GetText(bool displayText) const override;

private:
    QString m_displayFormat;
};

class TDateField : public TDateTimeField
{
public:
    TDateField() : TDateTimeField(ftDate) {}
};

class TTimeField : public TDateTimeField
{
public:
    TTimeField() : TDateTimeField(ftTime) {}
};

class TBlobField : public TField
{
public:
    explicit TBlobField(TFieldType type = ftBlob) : TField(type) {}
    Value::Type StorageType() const override { return Value::Type::Bytes; }
    QString AsString() const override;
    void SetAsString(const QString &text) override;

protected:
    QString GetText(bool displayText) const override;
};

class TGraphicField : public TBlobField
{
public:
    TGraphicField() : TBlobField(ftGraphic) {}
};

// Memo values are text: their records keep UTF-16 code units.
class TMemoField : public TBlobField
{
public:
    explicit TMemoField(TFieldType type = ftMemo) : TBlobField(type) {}
    Value::Type StorageType() const override { return Value::Type::String; }
    QString AsString() const override;
    void SetAsString(const QString &text) override;

protected:
    QString GetText(bool displayText) const override;
};

class TWideMemoField : public TMemoField
{
public:
    TWideMemoField() : TMemoField(ftWideMemo) {}
};

// Formats a number with a display format ("#,##0.00", "0.###;(0.###);zero", quoted literals)
// in the locale given, the way display and edit formats of numeric fields are read.
QString FormatFloat(const QString &format, double value, const QLocale &locale);
// The same, but the format's decimals are a least number: a value with more decimals shows
// them all, so that the text reads back to the same value.
QString FormatFloat(const QString &format, double value, const QLocale &locale, bool keepDigits);
// The number of decimals the locale gives a currency amount.
int LocaleCurrencyDecimals(const QLocale &locale);
// A currency amount as the locale lays one out, without a symbol, with at least Decimals
// decimals (the locale's currency decimals when negative) and with every decimal the value has,
// so that the text reads back to the same value.
QString FormatCurrencyKeepingDigits(double value, int decimals, const QLocale &locale);

// Creates a field of class F, names it and adds it to the dataset (which owns it).
template <class F>
F *CreateField(TDataSet &dataSet, const QString &name, int size = 0);

// ---- Default field class per type, replaceable when a module starts ------------------------

using TFieldFactory = std::function<std::unique_ptr<TField>(TFieldType type)>;

// The factory registered for a type; empty when the type has no field class.
TFieldFactory DefaultFieldClass(TFieldType type);
void RegisterFieldClass(TFieldType type, TFieldFactory factory);
// Puts back the base classes for every type (done once when the data library starts).
void RegisterBaseFieldClasses();

// ---- The field list of a dataset ------------------------------------------------------------

class TFields
{
public:
    explicit TFields(TDataSet *dataSet) : m_dataSet(dataSet) {}
    ~TFields();

    int Count() const { return int(m_fields.size()); }
    TField *Fields(int index) const { return m_fields.at(size_t(index)).get(); }
    TField *operator[](int index) const { return Fields(index); }
    int IndexOf(const TField *field) const;
    // Case-insensitive lookup of a name; nullptr when absent.
    TField *FindField(const QString &name) const;
    // As FindField, raising "Field '%s' not found" when absent.
    TField *FieldByName(const QString &name) const;
    TField *Add(std::unique_ptr<TField> field);
    std::unique_ptr<TField> Remove(TField *field);
    void Clear();
    // Changes whenever a field joins or leaves the list. A reader that keeps field pointers
    // across the dataset's notices (which disabled controls hold back) compares it before
    // using them.
    quint64 Generation() const { return m_generation; }

    auto begin() const { return m_fields.begin(); }
    auto end() const { return m_fields.end(); }

private:
    TDataSet *m_dataSet;
    std::vector<std::unique_ptr<TField>> m_fields;
    quint64 m_generation = 0;
};

// ---- Field definitions ----------------------------------------------------------------------

enum TFieldAttribute : unsigned { faHiddenCol = 1, faReadonly = 2, faRequired = 4, faFixed = 8 };

class TFieldDef
{
public:
    TFieldDef() = default;
    virtual ~TFieldDef();

    QString Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    int Precision = 0;
    int Scale = -1;
    unsigned Attributes = 0;
    int FieldNo = 0; // 1-based position in the definitions

    bool Required() const { return Attributes & faRequired; }
    void SetRequired(bool required);
    // A field of the default class for the type, named and sized after this definition and
    // added to the dataset.
    TField *CreateField(TDataSet *dataSet) const;
};

class TFieldDefs : public TNamedItemList<TFieldDef>
{
public:
    virtual ~TFieldDefs() = default;
    TFieldDef *Add(const QString &name, TFieldType type, int size = 0, bool required = false);
    TFieldDef *AddFieldDef(std::unique_ptr<TFieldDef> def);
    TFieldDef *Find(const QString &name) const; // raises "Field '%s' not found"
    bool Updated = false;

protected:
    // The class of the definitions Add makes; a source with richer column descriptions
    // makes its own.
    virtual std::unique_ptr<TFieldDef> NewFieldDef() const;
};

// ---- Index definitions ----------------------------------------------------------------------

enum TIndexOption : unsigned {
    ixPrimary = 1,
    ixUnique = 2,
    ixDescending = 4,
    ixCaseInsensitive = 8,
};

class TIndexDef
{
public:
    QString Name;
    QString Fields; // ";"-separated field names
    unsigned Options = 0;
    QString DescFields;    // the fields of Fields that sort descending
    QString CaseInsFields; // the fields of Fields that compare without letter case
};

class TIndexDefs : public TNamedItemList<TIndexDef>
{
public:
    TIndexDef *Add(const QString &name, const QString &fields, unsigned options);
    TIndexDef *FindIndexForFields(const QString &fields) const; // nullptr when none
    TIndexDef *GetPrimaryIndex() const;
};

} // namespace vmx
