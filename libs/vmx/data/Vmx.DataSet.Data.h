#pragma once
// The record model shared by every in-house dataset: a record holds, per field, one flag byte
// and one raw byte array (little-endian encodings below); the same record class serves as the
// rows of a store and as the dataset's buffers. A store keeps the rows and forms bookmarks.
#include "Vmx.Data.DataSetBase.h"
#include "Vmx.DataSet.RecordClass.h"
#include "Vmx.Rtti.h"                  // GuidToString
#include "Vmx.System.DataConversion.h" // GUIDToBytes, BytesToGUID

#include <QByteArray>
#include <QHash>
#include <QUuid>

#include <memory>
#include <vector>

class QIODevice;

namespace vmx {

class TDLDataSet;
class TDLDataSetData;
class TDLRecData;

// ---- Raw encodings --------------------------------------------------------------------------

QString BytesToAnsiString(const QByteArray &bytes);
QByteArray AnsiStringToBytes(const QString &text);
QString BytesToString(const QByteArray &bytes);
QByteArray StringToBytes(const QString &text);
QByteArray WideTextToBytes(const char16_t *zeroTerminated);
inline QByteArray WideStringToBytes(const QString &text) { return StringToBytes(text); }
bool BytesToBoolean(const QByteArray &bytes);
QByteArray BooleanToBytes(bool value);
qint32 BytesToInteger(const QByteArray &bytes);
QByteArray IntegerToBytes(qint32 value);
qint64 BytesToInt64(const QByteArray &bytes);
QByteArray Int64ToBytes(qint64 value);
double BytesToFloat(const QByteArray &bytes);
QByteArray FloatToBytes(double value);
double BytesToDateTime(const QByteArray &bytes);
inline QByteArray DateTimeToBytes(double days) { return FloatToBytes(days); }
QByteArray CardinalToBytes(quint32 value);

// The name of the row-number pseudo field (compared without regard to letter case).
extern const QString RowNumberFieldName;

namespace data {

// A marker that tells a constructed record from one that was never constructed. Distinct from
// the foundation's valid object: records are far too many for a registry of live objects, so
// a destroyed record is kept from use by ownership, not looked up.
class TValidObject
{
public:
    TValidObject();
    virtual ~TValidObject();
    TValidObject(const TValidObject &) = delete;
    TValidObject &operator=(const TValidObject &) = delete;
    // Raises "Error 223/224/225..." unless the marker holds the live value.
    void CheckValid() const;

private:
    // The marker's three states as numbers: every field access checks it, so it must be cheap.
    qint64 FSignature;
};

} // namespace data

// ---- Bookmarks ------------------------------------------------------------------------------

class TBookmarkData
{
public:
    explicit TBookmarkData(TDLRecData *recData) : FRecData(recData) {}
    virtual ~TBookmarkData();
    // Points the bookmark at the store's record at position curRec.
    virtual void UpdateBookmark(qint64 curRec) {}
    virtual QByteArray GetBookmark() = 0;
    virtual void SetBookmark(const QByteArray &value) = 0;
    virtual int GetBookmarkSize() = 0;
    TDLRecData *RecData() const { return FRecData; }

protected:
    TDLRecData *FRecData;
};

// The part of comparing bookmarks that every store shares: the same bookmark gives 0, an empty
// first one -1, an empty second one 1. False, Result untouched, when the store must decide.
bool CompareTrivialBookmarks(const QByteArray &bookmark1, const QByteArray &bookmark2, int &result);


template <class B>
std::unique_ptr<TBookmarkData> MakeBookmarkData(TDLRecData *owner)
{
    return std::make_unique<B>(owner);
}

template <class R>
std::unique_ptr<TDLRecData> MakeRecData(TDLDataSetData *store, TBookmarkDataClass bookmarkClass)
{
    return std::make_unique<R>(store, bookmarkClass);
}

// ---- Records --------------------------------------------------------------------------------

enum TRecFlag : quint8 { rfHasData = 1, rfFullData = 2, rfModified = 4 };

class TDLRecData : public data::TValidObject
{
public:
    TDLRecData(TDLDataSetData *store, TBookmarkDataClass bookmarkClass);
    ~TDLRecData() override;

    TDLDataSetData *DataSetData() const { return FDataSetData; }
    TBookmarkFlag BookmarkFlag() const { return FBookmarkFlag; }
    void SetBookmarkFlag(TBookmarkFlag flag) { FBookmarkFlag = flag; }
    TBookmarkData *BookmarkData() const { return FBookmarkData.get(); }
    qint64 Index() const { return FIndex; }
    int FieldCount() const { return int(FFlags.size()); }

    virtual void SetIndex(qint64 value);
    virtual void CopyField(const TDLRecData &source, const TField *field, const TField *sourceField);
    virtual QByteArray GetNativeData(const TField *field);
    virtual void SetNativeData(const TField *field, const QByteArray &value);
    virtual void Init();
    virtual void Assign(const TDLRecData &buffer);
    virtual void CopyFrom(const TDLRecData &buffer);
    // The has-data flag; when set and value is given, the value in the field's storage kind.
    virtual bool GetField(const TField *field, Value *value);
    // Null (nullptr) clears the value; any other value is stored in the field's encoding.
    virtual void SetField(const TField *field, const Value *value);
    virtual QByteArray GetBlobData(const TField *field);
    virtual void SetBlobData(const TField *field, const QByteArray &value);
    virtual void UpdateBookmark(qint64 curRec);

    bool GetHasData(const TField *field) const;
    void SetHasData(const TField *field, bool value);
    bool GetFullData(const TField *field) const;
    void SetFullData(const TField *field, bool value);
    bool GetModified(const TField *field) const;
    void SetModified(const TField *field, bool value);
    void ClearModifiedFlag();
    QByteArray GetRawData(const TField *field) const;
    void SetRawData(const TField *field, const QByteArray &value);
    void SetData(const TField *field, const void *buffer, qint64 size);
    void DiscardData(const TField *field);
    // Drops the bytes of every blob and graphic value whose modified bit is clear.
    void DiscardBlobs();
    qint64 TotalBlobSize() const;
    virtual QString GetAsString(const TField *field) const;
    void SetAsString(const TField *field, const QString &value);
    bool GetAsBoolean(const TField *field) const;
    void SetAsBoolean(const TField *field, bool value);
    int CompareTo(TDLRecData &dest, const TField *field);
    void SaveToStream(QIODevice &stream) const;
    void LoadFromStream(QIODevice &stream);

    // Position of the field in this record; raises a range error for a field the store lacks.
    int FieldIndex(const TField *field) const;
    // What this class's GetField gives for a field of the type at the position, for readers
    // that look the position up once (a filter reads a few fields of every record).
    bool ReadAt(int index, TFieldType type, Value *value) const;
    // Whether the value at the position has data the record holds only in part (a long value a
    // page left out, or kept by its start), as GetHasData and GetFullData answer for its field.
    bool PartialAt(int index) const
    {
        const quint8 flags = FFlags[size_t(index)];
        return (flags & rfFullData) == 0 && ((flags & rfHasData) != 0 || IsRowNumber(index));
    }

    // Loading values read from a data source, addressed by the field's position (the loader
    // looks positions up once per window, not once per value). LoadData copies the bytes into
    // the array the position already holds when nobody shares it, so that refilling a reused
    // record allocates nothing; the value has data and full data. LoadBuffer does the same but
    // answers where the caller writes the size bytes itself. LoadEmpty leaves no bytes: a NULL
    // (hasData false, full data) or a value left unread (hasData true, not full).
    void LoadData(int index, const void *buffer, qsizetype size);
    char *LoadBuffer(int index, qsizetype size);
    void LoadEmpty(int index, bool hasData);
    // Empties the record for its store to fill again as if it were new (Init, index 0, the
    // current-record flag) and takes it out of the blob cache. Its bookmark is the store's.
    void Recycle();

protected:
    bool IsRowNumber(int index) const;
    void StoreRaw(int index, const QByteArray &value);

    TDLDataSetData *FDataSetData;
    TBookmarkFlag FBookmarkFlag = bfCurrent;
    std::vector<quint8> FFlags;
    std::vector<QByteArray> FRawData;
    std::unique_ptr<TBookmarkData> FBookmarkData;
    qint64 FIndex = 0;

private:
    friend class TBlobCache;
    bool m_inBlobCache = false;
    qsizetype m_blobCacheSlot = -1; // the record's entry in the cache's list
    qint64 m_blobCacheSize = 0;     // the blob bytes the cache counted for this record
};

// ---- Stores ---------------------------------------------------------------------------------

class TDLDataSetData
{
public:
    explicit TDLDataSetData(TDLDataSet *dataSet);
    virtual ~TDLDataSetData();
    TDLDataSetData(const TDLDataSetData &) = delete;
    TDLDataSetData &operator=(const TDLDataSetData &) = delete;

    TDLDataSet *DataSet() const { return FDataSet; }
    virtual TDLRecData *GetItems(int index) = 0;
    virtual void SetItems(int index, std::unique_ptr<TDLRecData> item) = 0;
    virtual int GetCount() = 0;
    int Count() { return GetCount(); }
    TDLRecData *operator[](int index) { return GetItems(index); }
    virtual void UpdateBufferCount() {}
    virtual void Clear() = 0;
    virtual std::unique_ptr<TDLRecData> CreateRecData(TRecDataClass recDataClass) = 0;
    virtual int GetBookmarkIndex(const QByteArray &bookmark) = 0;
    virtual void Delete(int index) = 0;
    // Takes the record; answers its 1-based position, -1 when the store does not append.
    virtual int Append(std::unique_ptr<TDLRecData> item);
    virtual void Insert(int index, std::unique_ptr<TDLRecData> item);
    virtual bool Sortable() = 0;
    virtual bool AllRecordsLoaded() = 0;
    virtual int GetBookmarkSize() = 0;
    virtual bool BookmarkValid(const QByteArray &bookmark) = 0;
    virtual int CompareBookmarks(const QByteArray &bookmark1, const QByteArray &bookmark2) = 0;
    virtual void RecordUpdated() {}
    virtual TFieldTypes SupportedTypes() const;
    virtual TFieldType DataTypeToSupportedDataType(TFieldType dataType) const;
    // Whether values dropped by the blob cache can be read again from their source. Stores that
    // hold the only copy of their values (memory and object stores) answer False.
    virtual bool CanReloadData() const { return false; }

    // The class forms: the base store's types and its mapping.
    static TFieldTypes BaseSupportedTypes();
    static TFieldType MapDataType(TFieldType dataType, TFieldTypes supported);

    // By name; the dataset's own fields are found by address first (they live as long as
    // the store), other datasets' fields by their name.
    int GetFieldIndex(const TField *field) const;
    int FieldCount() const { return FFieldCount; }
    int RowNumberIndex() const { return FRowNumberIndex; }
    const QString &FieldNameAt(int index) const { return FFieldNames[size_t(index)]; }
    TFieldType FieldTypeAt(int index) const { return FFieldTypes[size_t(index)]; }

protected:
    TDLDataSet *FDataSet;
    QHash<QString, int> FFields;
    QHash<const TField *, int> FOwnFields;
    // The same in field order: a short list is scanned faster than the hash is asked, and
    // every value read and written asks.
    std::vector<const TField *> FOwnFieldList;

private:
    std::vector<QString> FFieldNames;
    std::vector<TFieldType> FFieldTypes;
    int FFieldCount = 0;
    int FRowNumberIndex = -1;
};

// ---- The process-wide blob cache ------------------------------------------------------------

class TBlobCache
{
public:
    static constexpr qint64 DefaultLimit = 134217728;

    // nullptr outside the data library's start and stop.
    static TBlobCache *Instance();
    static void Create();
    static void Destroy();

    void Add(TDLRecData *record);
    void Remove(TDLRecData *record);
    void DiscardOldBlobs();
    int Count() const { return int(FList.size()) - FRemoved; }
    bool Contains(const TDLRecData *record) const;
    qint64 Limit() const { return FLimit; }
    void SetLimit(qint64 limit) { FLimit = limit; }
    bool Enabled = true;

private:
    // Drops the entries of removed records and gives the others their new slots.
    void Compact();

    // Oldest first. A removed record leaves nullptr behind until the list is compacted: a
    // window of rows leaving memory removes hundreds of records at once, and closing each gap
    // would move the whole list every time.
    std::vector<TDLRecData *> FList;
    int FRemoved = 0;
    // The blob bytes of the listed records, kept as records come and go so that adding one
    // does not walk the whole list.
    qint64 FTotal = 0;
    qint64 FLimit = DefaultLimit;
    bool FModified = false;
};

} // namespace vmx
