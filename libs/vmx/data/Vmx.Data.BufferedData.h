#pragma once
// A record store that holds one window of the rows of a query result and asks its owner to load
// another window whenever a row outside it is needed. Store positions are row numbers in the
// whole result (0-based); each record's Index is its 1-based row number.
//
// Two variants differ in their bookmarks: a read-only bookmark is the row number; an editable
// bookmark carries the row number, the store's generation and the row's key values, so that it
// still finds its row after inserts, deletes and reloads.
#include "Vmx.Data.ListData.h"

#include <functional>

namespace vmx {

class TDLBufferedData;

// Rows per window of a new store.
inline constexpr int BufferedDataPageSize = 512;

// Asks the owner to clear the store and append the rows Offset .. Offset + Limit - 1 (fewer at
// the end of the result).
using TLoadRecordsEvent = std::function<void(TDLBufferedData *Sender, qint64 Offset, qint64 Limit)>;

class TDLBufferedData : public TDLListData
{
public:
    // The dataset must answer GetUnfilteredCount itself: the base dataset's answer asks the
    // store, and this store's count is the dataset's.
    explicit TDLBufferedData(TDLDataSet *dataSet);
    ~TDLBufferedData() override;

    // nullptr when the row is not in the window even after loading (past the end).
    TDLRecData *GetItems(int index) override;
    void SetItems(int index, std::unique_ptr<TDLRecData> item) override;
    int GetCount() override;
    void UpdateBufferCount() override;
    void Delete(int index) override;
    int Append(std::unique_ptr<TDLRecData> item) override;
    void Insert(int index, std::unique_ptr<TDLRecData> item) override;
    bool AllRecordsLoaded() override;
    bool Sortable() override { return AllRecordsLoaded(); }
    void Sort(const TField *field, bool ascending) override;
    TFieldTypes SupportedTypes() const override;
    bool CanReloadData() const override { return true; }

    // Places the window so that it holds the row (see the .cpp for the placement rules);
    // answers whether it does afterwards.
    bool EnsureLoaded(int index);

    int Offset() const { return FOffset; }
    void SetOffset(int value);
    int Limit() const { return FLimit; }
    void SetLimit(int value);
    bool SmartBuffering() const { return FSmartBuffering; }
    void SetSmartBuffering(bool value) { FSmartBuffering = value; }
    // Highest 1-based row number seen in a loaded window so far.
    qint64 LastRecNo() const { return FLastRecNo; }
    // The loader counts the rows it steps past, also those outside the window.
    void SetLastRecNo(qint64 value) { FLastRecNo = value; }
    // Records in the window now.
    int LoadedCount() const { return int(FList.size()); }
    int BackSteps() const { return FBackSteps; }

    TLoadRecordsEvent OnLoadRecords;

protected:
    bool InWindow(qint64 index) const { return index >= FOffset && index < FOffset + qint64(FList.size()); }
    // Gives every record of the window its row number again after the window changed shape.
    void Renumber();
    // The window's list position of a store position; raises a list index error outside.
    int WindowPosition(int index, bool allowEnd) const;

    int FOffset = 0;
    int FLimit = BufferedDataPageSize;
    bool FSmartBuffering = false;
    int FBackSteps = 0;
    qint64 FLastRecNo = 0;

private:
    bool FCounting = false;
};

// ---- Read-only variant: the bookmark is the 1-based row number ------------------------------

class TBufferedBookmarkData : public TBookmarkData
{
public:
    using TBookmarkData::TBookmarkData;
    int GetBookmarkSize() override { return 4; }
};

class TBufferedReadOnlyBookmarkData : public TBufferedBookmarkData
{
public:
    using TBufferedBookmarkData::TBufferedBookmarkData;
    QByteArray GetBookmark() override;
    // Exactly 4 bytes.
    void SetBookmark(const QByteArray &value) override;
    void UpdateBookmark(qint64 curRec) override { FBookmarkData = quint32(curRec + 1); }
    quint32 Number() const { return FBookmarkData; }
    void SetNumber(quint32 number) { FBookmarkData = number; }

private:
    quint32 FBookmarkData = 1;
};

class TDLBufferedReadOnlyData : public TDLBufferedData
{
public:
    using TDLBufferedData::TDLBufferedData;
    std::unique_ptr<TDLRecData> CreateRecData(TRecDataClass recDataClass) override;
    // Raises "Dataset is read-only".
    void Delete(int index) override;
    int Append(std::unique_ptr<TDLRecData> item) override;
    // The row number - 1; -1 for anything but 4 bytes holding a number above 0.
    int GetBookmarkIndex(const QByteArray &bookmark) override;
    int GetBookmarkSize() override { return 4; }
    bool BookmarkValid(const QByteArray &bookmark) override;
    int CompareBookmarks(const QByteArray &bookmark1, const QByteArray &bookmark2) override;
};

// ---- Editable variant: the bookmark finds its row by key once the rows moved ----------------

// The bytes of an editable bookmark, little-endian: marker, generation, 1-based row number,
// key length N, then the key (the marker again, and per key field a has-value byte followed,
// when 1, by the field's raw bytes).
struct TBookmarkRec
{
    static constexpr quint32 Marker = 0x083DA4E6;
    static constexpr int HeaderSize = 16;

    QByteArray FData;

    static TBookmarkRec Encode(quint32 updateCount, quint32 recNo, const QByteArray &key);
    // An empty bookmark unless the bytes start with the marker and hold a key of positive
    // length; otherwise the header and the key (bytes after them are not part of it).
    static TBookmarkRec GetFromPointer(const QByteArray &bookmark);
    bool IsValid() const { return FData.size() >= HeaderSize; }
    quint32 UpdateCount() const;
    quint32 RecNo() const;
    QByteArray Key() const;
};

class TDLBufferedEditableData;

class TBufferedEditableBookmarkData : public TBufferedBookmarkData
{
public:
    using TBufferedBookmarkData::TBufferedBookmarkData;
    // Rebuilt from the store's generation, the row number and the record's current key values.
    QByteArray GetBookmark() override;
    // Takes only the row number (0 when the bytes are not a valid bookmark).
    void SetBookmark(const QByteArray &value) override;
    void UpdateBookmark(qint64 curRec) override { FRecNo = quint32(curRec + 1); }
    quint32 RecNo() const { return FRecNo; }
    void SetRecNo(quint32 recNo) { FRecNo = recNo; }

private:
    quint32 FRecNo = 0;
    QByteArray FBookmarkData;
};

class TDLBufferedEditableData : public TDLBufferedData
{
public:
    explicit TDLBufferedEditableData(TDLDataSet *dataSet);
    std::unique_ptr<TDLRecData> CreateRecData(TRecDataClass recDataClass) override;
    int Append(std::unique_ptr<TDLRecData> item) override;
    void Insert(int index, std::unique_ptr<TDLRecData> item) override;
    void RecordUpdated() override;
    int GetBookmarkSize() override { return 4; }
    bool BookmarkValid(const QByteArray &bookmark) override;
    int GetBookmarkIndex(const QByteArray &bookmark) override;
    int CompareBookmarks(const QByteArray &bookmark1, const QByteArray &bookmark2) override;

    quint32 UpdateCount() const { return FUpdateCount; }
    int LastBookmarkIndex() const { return FLastBookmarkIndex; }
    // The key of a record from the dataset's KeyFieldNames, in their listed order.
    QByteArray RecordKey(TDLRecData *record);

protected:
    quint32 FUpdateCount;
    int FLastBookmarkIndex = -1;

private:
    bool KeyMatches(qint64 position, const QByteArray &key);
    QString FKeyFieldNames;
    std::vector<const TField *> FKeyFields;
};

} // namespace vmx
