#pragma once
// The record of every dataset that reads from an SQLite connection. SQLite keeps a storage
// class per value whatever the column's declared type, so besides the raw bytes this record
// keeps, per field, the class the value arrived with, and converts between that value and the
// field's type on every read and write. A value whose class does not fit the field's type is
// suspicious: it is shown, but the grid can mark it.
#include "Vmx.DataSet.Data.h"
#include "Vmx.System.Encoding.h"

#include <memory>
#include <typeinfo>
#include <vector>

namespace vmx {

// SQLite's storage classes, numbered as sqlite3_column_type answers them.
enum TSQLiteStorageClass : int {
    scInteger = 1, // raw: 8-byte signed integer
    scFloat = 2,   // raw: 8-byte double
    scText = 3,    // raw: UTF-16 code units
    scBlob = 4,    // raw: the bytes
    scNull = 5,    // no raw data
};

// The class a value written through a field of this type is stored with.
int DefaultStorageClass(TFieldType type);

class TDLSQLiteRecData : public TDLRecData
{
public:
    TDLSQLiteRecData(TDLDataSetData *store, TBookmarkDataClass bookmarkClass);

    void Init() override;
    void Assign(const TDLRecData &buffer) override;
    void CopyField(const TDLRecData &source, const TField *field, const TField *sourceField) override;
    void SetIndex(qint64 value) override;
    bool GetField(const TField *field, Value *value) override;
    void SetField(const TField *field, const Value *value) override;
    QByteArray GetBlobData(const TField *field) override;
    // A number held by a text field as its text.
    QString GetAsString(const TField *field) const override;
    void SetBlobData(const TField *field, const QByteArray &value) override;
    // TEXT values are handed out in, and taken in from, the database's encoding when set.
    QByteArray GetNativeData(const TField *field) override;
    void SetNativeData(const TField *field, const QByteArray &value) override;

    int GetStorageClass(const TField *field) const;
    void SetStorageClass(const TField *field, int value);
    // By the field's position in the store, for loaders that looked it up once per window.
    void SetStorageClassAt(int index, int value) { FStorageClass[size_t(index)] = value; }
    // The value as SQLite holds it: INTEGER as a 64-bit integer, FLOAT as a double, TEXT as a
    // string (as raw text when its bytes are kept, see KeepRawTextAt), BLOB as bytes, NULL as
    // Null.
    Value GetActualValue(const TField *field) const;
    // The inverse: the value stored as it is, whatever the field's type: a 64-bit integer (or
    // Boolean) as INTEGER, a double as FLOAT, a string or raw text as TEXT, bytes as BLOB, Null
    // as NULL. The field converts nothing, so that SQLite's own column affinity decides what is
    // kept.
    void SetActualValue(const TField *field, const Value &value);
    // Text whose bytes in a UTF-8 database are no valid UTF-8: the cell at the position holds
    // what it shows as (U+FFFD for what does not decode), and Bytes are what it stands for.
    // They stand for it as long as the cell holds that same text: any value written over it
    // leaves them behind.
    void KeepRawTextAt(int index, QByteArray bytes);
    void DropRawTextAt(int index)
    {
        if (FRawTexts)
            dropRawText(index);
    }
    // The kept bytes of the text at the position; nullptr when the cell holds none.
    const QByteArray *RawTextAt(int index) const;
    // The start of a long value the loader left out of the cell (has data, not full data), in
    // the raw form of the cell's storage class: what a grid shows of it without reading it
    // whole. It stands for the value only while the cell is left out: once the cell holds a
    // value, loaded or written, StartAt answers nullptr.
    void KeepStartAt(int index, QByteArray start);
    const QByteArray *StartAt(int index) const;
    void DropStartAt(int index)
    {
        if (FStarts)
            dropStart(index);
    }
    bool IsSuspicious(const TField *field) const;

    // The database's text encoding; none means UTF-16.
    const TEncodingPtr &Encoding() const { return FEncoding; }
    void SetEncoding(TEncodingPtr encoding) { FEncoding = std::move(encoding); }

private:
    void dropRawText(int index);
    void dropStart(int index);

    std::vector<int> FStorageClass;
    TEncodingPtr FEncoding;
    // Few rows hold such text: the list exists only for a record that holds one. Shown shares
    // the cell's array while the bytes stand for it; a value written over the cell replaces
    // that array, which is what tells.
    struct TRawText
    {
        int Index;
        QByteArray Bytes;
        QByteArray Shown;
    };
    std::unique_ptr<std::vector<TRawText>> FRawTexts;
    // Few rows hold values long enough to be left out: the list exists only for those.
    struct TStart
    {
        int Index;
        QByteArray Bytes;
    };
    std::unique_ptr<std::vector<TStart>> FStarts;
};

// The record as one of the SQLite kind, nullptr when it is of another. A dataset's records are
// nearly always of exactly that class, which the exact type check finds without the general cast.
inline TDLSQLiteRecData *AsSQLiteRecData(TDLRecData *record)
{
    if (!record)
        return nullptr;
    TDLRecData &base = *record;
    return typeid(base) == typeid(TDLSQLiteRecData) ? static_cast<TDLSQLiteRecData *>(record)
                                                    : dynamic_cast<TDLSQLiteRecData *>(record);
}

} // namespace vmx
