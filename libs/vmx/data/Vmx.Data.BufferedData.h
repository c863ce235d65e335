#pragma once
// A record store that holds one window of the rows of a query result and asks its owner to load
// another window whenever a row outside it is needed. The rows of a screen that a filter of the
// dataset keeps further apart than a window are held apart from it (EnsureHeld) until the next
// window is read. Store positions are row numbers in the whole result (0-based); each record's
// Index is its 1-based row number.
//
// Two variants differ in their bookmarks: a read-only bookmark is the row number; an editable
// bookmark carries the row number, the store's generation and the row's key values, so that it
// still finds its row after inserts, deletes and reloads.
#include "Vmx.Data.ListData.h"

#include <functional>
#include <map>
#include <memory>
#include <typeinfo>
#include <vector>

namespace vmx {

class TDLBufferedData;

// Rows per window of a new store.
inline constexpr int BufferedDataPageSize = 512;

// Asks the owner to clear the store and append the rows Offset .. Offset + Limit - 1 (fewer at
// the end of the result).
using TLoadRecordsEvent = std::function<void(TDLBufferedData *Sender, qint64 Offset, qint64 Limit)>;
// Asks the owner, for a window that moves down to start at Offset within the rows it holds, to
// go on reading where its last read stopped (at the window's end) instead of reading the rows
// from Offset again: when it can, it keeps the rows the two windows share (KeepFrom) and appends
// the rows after them up to Offset + Limit - 1, and answers true; otherwise it answers false
// and the window is read whole (TLoadRecordsEvent).
using TReadOnEvent = std::function<bool(TDLBufferedData *Sender, qint64 Offset, qint64 Limit)>;

// Both bookmark kinds carry the record's 1-based row number, which the store gives each record
// as it joins the window.
class TBufferedBookmarkData : public TBookmarkData
{
public:
    TBufferedBookmarkData(TDLRecData *recData, quint32 initialRecNo)
        : TBookmarkData(recData), FInitialRecNo(initialRecNo), FRecNo(initialRecNo)
    {
    }
    int GetBookmarkSize() override { return 4; }
    void UpdateBookmark(qint64 curRec) override { FRecNo = quint32(curRec + 1); }
    quint32 RecNo() const { return FRecNo; }
    void SetRecNo(quint32 recNo) { FRecNo = recNo; }
    // Back to the number of a new bookmark, for a record that is used again.
    void Reset() { FRecNo = FInitialRecNo; }

protected:
    const quint32 FInitialRecNo;
    quint32 FRecNo;
};

class TDLBufferedData : public TDLListData
{
public:
    // The dataset must answer GetUnfilteredCount itself: the base dataset's answer asks the
    // store, and this store's count is the dataset's. Records carry bookmarks of the given
    // class, which must derive from TBufferedBookmarkData.
    TDLBufferedData(TDLDataSet *dataSet, TBookmarkDataClass bookmarkClass);
    ~TDLBufferedData() override;

    // nullptr when the row is not in the window even after loading (past the end).
    TDLRecData *GetItems(int index) override;
    void SetItems(int index, std::unique_ptr<TDLRecData> item) override;
    int GetCount() override;
    void UpdateBufferCount() override;
    // Records of the window that is dropped are kept, emptied, for the next rows: scrolling
    // through a large result then fills the same records window after window.
    void Clear() override;
    // A kept record when one of the class is at hand, else a new one.
    std::unique_ptr<TDLRecData> CreateRecData(TRecDataClass recDataClass) override;
    void Delete(int index) override;
    // Numbers the record and its bookmark with the answered 1-based row number.
    int Append(std::unique_ptr<TDLRecData> item) override;
    void Insert(int index, std::unique_ptr<TDLRecData> item) override;
    bool AllRecordsLoaded() override;
    bool Sortable() override { return AllRecordsLoaded(); }
    void Sort(const TField *field, bool ascending) override;
    TFieldTypes SupportedTypes() const override { return PagedSupportedTypes(); }
    // The class form: what the store holds, asked before any store exists.
    static TFieldTypes PagedSupportedTypes();
    bool CanReloadData() const override { return true; }
    int GetBookmarkSize() override { return 4; }
    // The same bookmark gives 0, an empty first one -1, an empty second one 1; anything else
    // the variant decides (CompareDistinctBookmarks).
    int CompareBookmarks(const QByteArray &bookmark1, const QByteArray &bookmark2) override;

    // Places the window so that it holds the row (see the .cpp for the placement rules);
    // answers whether it does afterwards.
    bool EnsureLoaded(int index);
    // Holds the rows at the positions, ascending (a screen of them), with one read: placed row
    // by row, the window placed for the first row may end before the last, and each placement
    // may cost a pass over every row before it. Rows within a window of each other are read
    // as a window: below the window they start it, above it they end it, as scrolling on finds
    // the rows read next. Rows further apart (a filter of the dataset keeps them so) are read
    // in one pass over their span that loads only them, and are held apart from the window,
    // which stays as it was. Answers whether every row is held afterwards.
    bool EnsureHeld(const std::vector<int> &positions);
    // The row the window read for the row (EnsureLoaded), or for the rows at the positions
    // (EnsureHeld), would start at: what a read of it apart from the window reads ahead
    // (TDLSQLDataSet::PrepareWindow). -1 where no window is read: every row is held, or the
    // rows lie too far apart for one window and are read by a pass over their span.
    qint64 WindowStartFor(int index);
    qint64 WindowStartFor(const std::vector<int> &positions) const;
    // The rows shown, first and last by position: a window read later for a row moved down to
    // holds as many rows above it, so that the rows shown with it need no second read.
    void NoteShown(int first, int last);
    // Whether reading the row reads nothing: it is in the window or held apart.
    bool Holds(int index) const { return InWindow(index) || FApart.count(index) != 0; }
    // Moves on whenever the store lets rows go (a window read, the rows changed): rows held
    // apart go with them, since their positions may no longer be theirs.
    quint64 Generation() const { return FGeneration; }
    // Asked by the loader for each row it steps over in the rows asked for: while rows are
    // read apart, only those asked for are loaded.
    bool WantsRow(qint64 position);
    // While rows are read apart the loader leaves the window as it is.
    bool ReadingApart() const { return FReadingApart; }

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
    // The window's records in the opposite order, numbered again: for rows read from the
    // result's end backwards.
    void ReverseWindow();
    // The window's records numbered from Offset on, as rows whose place became known after
    // they were read: bookmarks taken before find them by their key.
    void RenumberFrom(int offset);
    int BackSteps() const { return FBackSteps; }
    // The window starts at the row, one of its own: the records before it are let go, those
    // from it on stay at their row numbers, and the rows held apart go as at a window read.
    void KeepFrom(int offset);

    TLoadRecordsEvent OnLoadRecords;
    TReadOnEvent OnReadOn;

protected:
    virtual int CompareDistinctBookmarks(const QByteArray &bookmark1, const QByteArray &bookmark2) = 0;
    bool InWindow(qint64 index) const { return index >= FOffset && index < FOffset + qint64(FList.size()); }
    // Gives every record of the window its row number again after the window changed shape.
    void Renumber();
    // Reads the window that starts at the row.
    void LoadWindow(qint64 start);
    // Where the window read for the row starts, BackSteps being the backward moves counted.
    qint64 PlannedStart(int index, int &backSteps);
    // A window start within the rows a store can number.
    qint64 ClampedStart(qint64 start) const;
    // The window's list position of a store position; raises a list index error outside.
    int WindowPosition(int index, bool allowEnd) const;

    int FOffset = 0;
    int FLimit = BufferedDataPageSize;
    bool FSmartBuffering = false;
    int FBackSteps = 0;
    // How many rows above a row the window last had to hold with it (the rows shown above the
    // grid's current row), kept when the window moves down to a row.
    int FShownAbove = 0;
    qint64 FLastRecNo = 0;

private:
    // Drops the rows held apart, their records kept for the next rows.
    void DropApart();
    // Keeps an emptied record for the next rows, when fewer than keep are kept and it is of
    // the kept class; otherwise the record stays where it is, to be freed with its holder.
    void Recycle(std::unique_ptr<TDLRecData> &record, size_t keep);
    size_t SpareRoom() const;

    bool FCounting = false;
    TBookmarkDataClass FBookmarkClass;
    // Rows outside the window, by store position, read by EnsureHeld.
    std::map<int, std::unique_ptr<TDLRecData>> FApart;
    bool FReadingApart = false;
    // While rows are read apart: the positions to read, and the one the loader loads next.
    std::vector<int> FApartWanted;
    qint64 FApartNext = -1;
    quint64 FGeneration = 0;
    // Goes with the store: what outlives a call into the dataset tells by it that the store went.
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
    // Emptied records of dropped windows, all made by FSpareClass (of dynamic type
    // FSpareType): a record of another class is never handed out for it.
    std::vector<std::unique_ptr<TDLRecData>> FSpare;
    TRecDataClass FSpareClass = nullptr;
    const std::type_info *FSpareType = nullptr;
};

// ---- Read-only variant: the bookmark is the 1-based row number ------------------------------

class TBufferedReadOnlyBookmarkData : public TBufferedBookmarkData
{
public:
    explicit TBufferedReadOnlyBookmarkData(TDLRecData *recData) : TBufferedBookmarkData(recData, 1) {}
    QByteArray GetBookmark() override;
    // Exactly 4 bytes.
    void SetBookmark(const QByteArray &value) override;
};

class TDLBufferedReadOnlyData : public TDLBufferedData
{
public:
    explicit TDLBufferedReadOnlyData(TDLDataSet *dataSet);
    // Raises "Dataset is read-only".
    void Delete(int index) override;
    // The row number - 1; -1 for anything but 4 bytes holding a number above 0.
    int GetBookmarkIndex(const QByteArray &bookmark) override;
    bool BookmarkValid(const QByteArray &bookmark) override;

protected:
    // The numbers compared as signed 32-bit values.
    int CompareDistinctBookmarks(const QByteArray &bookmark1, const QByteArray &bookmark2) override;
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
    explicit TBufferedEditableBookmarkData(TDLRecData *recData) : TBufferedBookmarkData(recData, 0) {}
    // Rebuilt from the store's generation, the row number and the record's current key values.
    QByteArray GetBookmark() override;
    // Takes only the row number (0 when the bytes are not a valid bookmark).
    void SetBookmark(const QByteArray &value) override;

private:
    QByteArray FBookmarkData;
};

class TDLBufferedEditableData : public TDLBufferedData
{
public:
    explicit TDLBufferedEditableData(TDLDataSet *dataSet);
    void RecordUpdated() override;
    bool BookmarkValid(const QByteArray &bookmark) override;
    int GetBookmarkIndex(const QByteArray &bookmark) override;

    quint32 UpdateCount() const { return FUpdateCount; }
    int LastBookmarkIndex() const { return FLastBookmarkIndex; }
    // The key of a record from the dataset's KeyFieldNames, in their listed order.
    QByteArray RecordKey(TDLRecData *record);
    // The store position of the window's record with this key; -1 when none has it. Loads
    // nothing.
    int WindowIndexOfKey(const QByteArray &key);

protected:
    // Of the same generation by row number, else by the key bytes.
    int CompareDistinctBookmarks(const QByteArray &bookmark1, const QByteArray &bookmark2) override;

    quint32 FUpdateCount;
    int FLastBookmarkIndex = -1;

private:
    bool KeyMatches(qint64 position, const QByteArray &key);
    QString FKeyFieldNames;
    std::vector<const TField *> FKeyFields;
};

} // namespace vmx
