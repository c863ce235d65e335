#pragma once
// Field classes of the in-house datasets. Their records keep NULL (no data) apart from an
// empty value, so these classes never turn an empty text or an empty blob into NULL. They
// replace the default field classes when the data library starts.
#include "Vmx.Data.DataSetBase.h"

#include <QPointer>

namespace vmx {

class TDLDataSet;
class TDLRecData;

// The stream through which blob fields read and write the value of the current record. The
// value is stored back when the stream is destroyed.
class TDLBlobStream : public TMemoryStream
{
public:
    TDLBlobStream(TField *field, TBlobStreamMode mode);
    ~TDLBlobStream() override;
    qint64 Write(const void *buffer, qint64 count) override;
    void Truncate() override;
    bool Modified() const { return FModified; }

protected:
    void Reserve(qint64 size) override;

private:
    void StoreValue();
    TField *FField;
    QPointer<TDataSet> FDataSet;
    TDLRecData *FBuffer = nullptr;
    quint64 FGeneration = 0;
    TBlobStreamMode FMode;
    bool FModified = false;
    bool FSystemAlloc = true;
};

class TDLBlobField : public TBlobField
{
public:
    explicit TDLBlobField(TFieldType type = ftBlob) : TBlobField(type) {}
    bool IsNull() const override;
    Value AsVariant() const override;
    QString AsWideString() const override;
    void Clear() override;
};

class TDLGraphicField : public TDLBlobField
{
public:
    TDLGraphicField() : TDLBlobField(ftGraphic) {}
};

class TDLMemoField : public TMemoField
{
public:
    explicit TDLMemoField(TFieldType type = ftMemo) : TMemoField(type) {}
    bool IsNull() const override;
    void Clear() override;
    // A null string clears the field; an empty one is an empty text.
    void SetAsString(const QString &text) override;
    void SetAsInteger(qint32 value) override;
    void SetAsLargeInt(qint64 value) override;
    void SetAsFloat(double value) override;
    void SetAsBytes(const QByteArray &bytes) override;
};

class TDLWideMemoField : public TDLMemoField
{
public:
    explicit TDLWideMemoField(TFieldType type = ftWideMemo) : TDLMemoField(type) {}
    QString AsWideString() const override;

protected:
    QString GetText(bool displayText) const override;
};

class TDLStringField : public TStringField
{
public:
    explicit TDLStringField(TFieldType type = ftString) : TStringField(type) {}
    QString AsString() const override;
    Value AsVariant() const override;
    void SetAsString(const QString &text) override;
    void SetAsInteger(qint32 value) override;
    void SetAsLargeInt(qint64 value) override;
    void SetAsFloat(double value) override;
    // Bytes stay bytes where the column keeps any type; elsewhere they are read as text.
    void SetAsBytes(const QByteArray &bytes) override;
    int DataSize() const override;
};

// Text is stored whole: SQLite does not enforce a declared VARCHAR(n) size, and cutting typed
// or pasted text to it would lose data.
class TDLWideStringField : public TDLStringField
{
public:
    explicit TDLWideStringField(TFieldType type = ftWideString) : TDLStringField(type) {}
};

class TDLFloatField : public TFloatField
{
public:
    explicit TDLFloatField(TFieldType type = ftFloat) : TFloatField(type) {}
    int Scale() const { return FScale; }
    // Clamped to 0 .. Precision.
    void SetScale(int scale);
    // A whole number is set as one, so that no digit is lost to a double.
    void SetAsString(const QString &text) override;

protected:
    QString GetText(bool displayText) const override;

private:
    int FScale = -1;
};

class TDLCurrencyField : public TCurrencyField
{
public:
    TDLCurrencyField() = default;
    int Scale() const { return FScale; }
    // Capped at Precision; a negative scale means the locale's currency decimals.
    void SetScale(int scale);

protected:
    QString GetText(bool displayText) const override;

private:
    int FScale = -1;
};

// Makes the classes above the default field classes of their types.
void RegisterDLFieldClasses();

} // namespace vmx
