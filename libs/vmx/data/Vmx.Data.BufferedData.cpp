#include "Vmx.Data.BufferedData.h"

#include "Vmx.DataSet.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DataSetData.h"

#include <QScopeGuard>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <limits>
#include <typeinfo>
#include <utility>

namespace vmx {

namespace {

constexpr qint64 MaxInt32 = std::numeric_limits<qint32>::max();

[[noreturn]] void listIndexError(qint64 index)
{
    throw EDatabaseError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

quint32 readCardinal(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

void appendCardinal(QByteArray &bytes, quint32 value)
{
    bytes.append(CardinalToBytes(value));
}

// Generations of editable stores come from one sequence, so that a bookmark taken from a store
// that has since been replaced (the dataset reopened on changed rows) never passes for one of
// the new store and is found by its key instead of a row number that may now mean another row.
std::atomic<quint32> g_generation{0};

} // namespace

// ---- TDLBufferedData ------------------------------------------------------------------------

TDLBufferedData::TDLBufferedData(TDLDataSet *dataSet, TBookmarkDataClass bookmarkClass)
    : TDLListData(dataSet), FBookmarkClass(bookmarkClass)
{
}

TDLBufferedData::~TDLBufferedData() = default;

int TDLBufferedData::WindowPosition(int index, bool allowEnd) const
{
    const qint64 position = qint64(index) - FOffset;
    const qint64 end = qint64(FList.size()) + (allowEnd ? 1 : 0);
    if (position < 0 || position >= end)
        listIndexError(index);
    return int(position);
}

qint64 TDLBufferedData::PlannedStart(int index, int &backSteps)
{
    // Forward scrolling starts the window at the requested row; a first step backwards centres
    // it; further steps backwards put it at the window's end, so that scrolling on in the same
    // direction finds the rows already loaded.
    const qint64 limit = FLimit;
    qint64 start;
    if (FSmartBuffering) {
        if (index > FOffset) {
            if (backSteps > 0)
                --backSteps;
        } else if (backSteps < 2) {
            ++backSteps;
        }
        start = index - (limit * backSteps) / 2;
    } else {
        start = index - limit / 2;
    }
    // The last row is asked for by a move to the end, and the rows above it are the ones shown
    // next: the window ends at that row instead of holding it alone.
    if (FDataSet->ValidRecordCount() && qint64(index) + 1 == GetCount())
        start = qint64(index) - limit + 1;
    // A window that began at the row moved down to would leave out the rows shown above it,
    // and reading those would put the window back where it was: for a sorted result, two
    // readings from its first row at every move.
    start = std::min(start, qint64(index) - FShownAbove);
    return ClampedStart(std::max(start, qint64(index) - limit + 1));
}

qint64 TDLBufferedData::ClampedStart(qint64 start) const
{
    return std::min(std::max<qint64>(start, 0), MaxInt32 - FLimit);
}

bool TDLBufferedData::EnsureLoaded(int index)
{
    if (InWindow(index))
        return true;
    LoadWindow(PlannedStart(index, FBackSteps));
    return InWindow(index);
}

qint64 TDLBufferedData::WindowStartFor(int index)
{
    if (Holds(index))
        return -1;
    int backSteps = FBackSteps;
    return PlannedStart(index, backSteps);
}

qint64 TDLBufferedData::WindowStartFor(const std::vector<int> &positions) const
{
    if (positions.empty() || std::all_of(positions.begin(), positions.end(), [this](int position) { return Holds(position); }))
        return -1;
    const int first = positions.front(), last = positions.back();
    if (qint64(last) - first >= FLimit)
        return -1;
    return ClampedStart(first >= FOffset ? qint64(first) : qint64(last) - FLimit + 1);
}

bool TDLBufferedData::EnsureHeld(const std::vector<int> &positions)
{
    const auto allHeld = [&] {
        return std::all_of(positions.begin(), positions.end(), [this](int position) { return Holds(position); });
    };
    if (positions.empty() || allHeld())
        return true;
    const int first = positions.front(), last = positions.back();
    if (qint64(last) - first < FLimit) {
        NoteShown(first, last);
        LoadWindow(first >= FOffset ? qint64(first) : qint64(last) - FLimit + 1);
        return allHeld();
    }
    // Of the rows held apart, those asked for again stay and the others go: what is held apart
    // is never more than the rows asked for last.
    std::map<int, std::unique_ptr<TDLRecData>> kept;
    std::vector<int> wanted;
    for (const int position : positions) {
        if (InWindow(position))
            continue;
        if (auto node = FApart.extract(position))
            kept.insert(std::move(node));
        else
            wanted.push_back(position);
    }
    for (auto &[position, record] : FApart)
        Recycle(record, SpareRoom());
    FApart = std::move(kept);
    if (wanted.empty())
        return true;
    FReadingApart = true;
    FApartWanted = std::move(wanted);
    // A load that fails may close the dataset, which frees its store on the way out.
    const std::weak_ptr<int> alive = FAlive;
    const auto done = qScopeGuard([this, alive] {
        if (alive.expired())
            return;
        FReadingApart = false;
        FApartWanted.clear();
        FApartNext = -1;
    });
    if (OnLoadRecords)
        OnLoadRecords(this, FApartWanted.front(), qint64(FApartWanted.back()) - FApartWanted.front() + 1);
    if (!FApart.empty())
        FLastRecNo = std::max(FLastRecNo, qint64(FApart.rbegin()->first) + 1);
    return allHeld();
}

void TDLBufferedData::NoteShown(int first, int last)
{
    if (qint64(last) - first < FLimit)
        FShownAbove = std::max(0, std::min(last - first, FLimit / 4));
}

bool TDLBufferedData::WantsRow(qint64 position)
{
    if (!FReadingApart)
        return true;
    if (!std::binary_search(FApartWanted.begin(), FApartWanted.end(), position))
        return false;
    FApartNext = position;
    return true;
}

void TDLBufferedData::LoadWindow(qint64 start)
{
    start = ClampedStart(start);
    // A window moving down within the rows it holds keeps them, and the owner reads only the
    // rows after them where its read stands: for a sorted result, a read of them from the
    // window's start would sort the whole result again.
    const bool readOn = start > FOffset && start < qint64(FOffset) + qint64(FList.size()) && !FReadingApart && OnReadOn
                        && OnReadOn(this, start, FLimit);
    if (!readOn) {
        SetOffset(int(start));
        if (OnLoadRecords)
            OnLoadRecords(this, FOffset, FLimit);
    }
    if (!FList.empty())
        FLastRecNo = std::max(FLastRecNo, qint64(FOffset) + qint64(FList.size()));
}

TDLRecData *TDLBufferedData::GetItems(int index)
{
    if (!InWindow(index))
        if (const auto apart = FApart.find(index); apart != FApart.end())
            return apart->second.get();
    if (!EnsureLoaded(index))
        return nullptr;
    return FList[size_t(qint64(index) - FOffset)].get();
}

void TDLBufferedData::SetItems(int index, std::unique_ptr<TDLRecData> item)
{
    if (!item)
        throw EDatabaseError(QStringLiteral("A store entry must be a record"));
    if (!InWindow(index))
        if (const auto apart = FApart.find(index); apart != FApart.end()) {
            apart->second = std::move(item);
            return;
        }
    EnsureLoaded(index);
    FList[size_t(WindowPosition(index, false))] = std::move(item);
}

int TDLBufferedData::GetCount()
{
    // A dataset that leaves the count to the store would ask us again: answer what we have
    // seen instead of recursing until the stack runs out.
    if (FCounting)
        return int(FLastRecNo);
    FCounting = true;
    int count = 0;
    try {
        count = FDataSet->UnfilteredCount();
    } catch (...) {
        FCounting = false;
        throw;
    }
    FCounting = false;
    return count;
}

void TDLBufferedData::UpdateBufferCount()
{
    FLimit = std::max(FLimit, 2 * FDataSet->DataLinkBufferCount());
}

size_t TDLBufferedData::SpareRoom() const
{
    // Two windows' worth at most: Append lets a window grow to twice its limit.
    return size_t(2) * size_t(std::max(FLimit, 1));
}

void TDLBufferedData::Recycle(std::unique_ptr<TDLRecData> &record, size_t keep)
{
    if (!record || !FSpareType || typeid(*record) != *FSpareType || FSpare.size() >= keep)
        return;
    record->Recycle();
    static_cast<TBufferedBookmarkData *>(record->BookmarkData())->Reset();
    FSpare.push_back(std::move(record));
}

void TDLBufferedData::DropApart()
{
    ++FGeneration;
    for (auto &[position, record] : FApart)
        Recycle(record, SpareRoom());
    FApart.clear();
}

void TDLBufferedData::Clear()
{
    // A loader reading rows apart clears the store before its rows: the window stays.
    if (FReadingApart)
        return;
    DropApart();
    for (std::unique_ptr<TDLRecData> &record : FList)
        Recycle(record, SpareRoom());
    FList.clear();
}

std::unique_ptr<TDLRecData> TDLBufferedData::CreateRecData(TRecDataClass recDataClass)
{
    if (recDataClass == FSpareClass && !FSpare.empty()) {
        std::unique_ptr<TDLRecData> record = std::move(FSpare.back());
        FSpare.pop_back();
        return record;
    }
    std::unique_ptr<TDLRecData> record = recDataClass(this, FBookmarkClass);
    if (recDataClass != FSpareClass) {
        // Records are kept for the class asked for last: a store fills its window with one.
        FSpare.clear();
        FSpareClass = recDataClass;
        FSpareType = &typeid(*record);
    }
    return record;
}

void TDLBufferedData::Renumber()
{
    for (size_t i = 0; i < FList.size(); ++i) {
        const qint64 row = qint64(FOffset) + qint64(i);
        FList[i]->SetIndex(row + 1);
        FList[i]->UpdateBookmark(row);
    }
}

void TDLBufferedData::Delete(int index)
{
    EnsureLoaded(index);
    // The rows after it move up a place.
    DropApart();
    FList.erase(FList.begin() + WindowPosition(index, false));
    Renumber();
}

int TDLBufferedData::Append(std::unique_ptr<TDLRecData> item)
{
    if (FReadingApart) {
        // A row read apart keeps its place in the result; one the loader was not asked for
        // (it loaded without asking) is not kept.
        if (FApartNext < 0) {
            Recycle(item, SpareRoom());
            return -1;
        }
        const int position = int(std::exchange(FApartNext, -1));
        item->SetIndex(qint64(position) + 1);
        item->UpdateBookmark(position);
        std::unique_ptr<TDLRecData> &slot = FApart[position];
        Recycle(slot, SpareRoom());
        slot = std::move(item);
        return position + 1;
    }
    if (qint64(FList.size()) >= 2 * qint64(FLimit)) {
        // The window moves on past the rows it drops, or the next record would take the row
        // number of the first dropped one.
        const int dropped = int(FList.size());
        Clear();
        FOffset += dropped;
    }
    TDLRecData *record = item.get();
    FList.push_back(std::move(item));
    const qint64 recNo = qint64(FList.size()) + FOffset;
    record->SetIndex(recNo);
    record->UpdateBookmark(recNo - 1);
    return int(recNo);
}

void TDLBufferedData::Insert(int index, std::unique_ptr<TDLRecData> item)
{
    if (qint64(FList.size()) >= 2 * qint64(FLimit))
        Clear();
    EnsureLoaded(index);
    // The rows after it move down a place.
    DropApart();
    FList.insert(FList.begin() + WindowPosition(index, true), std::move(item));
    Renumber();
}

void TDLBufferedData::KeepFrom(int offset)
{
    if (!InWindow(offset))
        listIndexError(offset);
    DropApart();
    const auto kept = FList.begin() + (offset - FOffset);
    for (auto record = FList.begin(); record != kept; ++record)
        Recycle(*record, SpareRoom());
    FList.erase(FList.begin(), kept);
    FOffset = offset;
}

void TDLBufferedData::ReverseWindow()
{
    std::reverse(FList.begin(), FList.end());
    Renumber();
}

void TDLBufferedData::RenumberFrom(int offset)
{
    if (offset < 0)
        throw EDatabaseError(QStringLiteral("Invalid offset"));
    DropApart();
    FOffset = offset;
    Renumber();
    FLastRecNo = qint64(FOffset) + qint64(FList.size());
    RecordUpdated();
}

bool TDLBufferedData::AllRecordsLoaded()
{
    return GetCount() == int(FList.size());
}

void TDLBufferedData::Sort(const TField *field, bool ascending)
{
    if (!AllRecordsLoaded())
        throw EVmxError(QStringLiteral("Only a store holding all rows of its result can be sorted"));
    DropApart();
    TDLListData::Sort(field, ascending);
}

int TDLBufferedData::CompareBookmarks(const QByteArray &bookmark1, const QByteArray &bookmark2)
{
    int result = 0;
    if (CompareTrivialBookmarks(bookmark1, bookmark2, result))
        return result;
    return CompareDistinctBookmarks(bookmark1, bookmark2);
}

TFieldTypes TDLBufferedData::PagedSupportedTypes()
{
    // SQLite integers are 64-bit: 32-bit integer columns read as large integers.
    return BaseSupportedTypes() - TFieldTypes{ftInteger};
}

void TDLBufferedData::SetOffset(int value)
{
    if (value < 0)
        throw EDatabaseError(QStringLiteral("Invalid offset"));
    if (value == FOffset)
        return;
    Clear();
    FOffset = value;
}

void TDLBufferedData::SetLimit(int value)
{
    if (value == FLimit)
        return;
    Clear();
    FLimit = value;
}

// ---- Read-only variant ----------------------------------------------------------------------

QByteArray TBufferedReadOnlyBookmarkData::GetBookmark()
{
    return CardinalToBytes(FRecNo);
}

void TBufferedReadOnlyBookmarkData::SetBookmark(const QByteArray &value)
{
    if (value.size() != 4)
        throw EDatabaseError(QStringLiteral("Invalid bookmark"));
    FRecNo = readCardinal(value, 0);
}

TDLBufferedReadOnlyData::TDLBufferedReadOnlyData(TDLDataSet *dataSet)
    : TDLBufferedData(dataSet, &MakeBookmarkData<TBufferedReadOnlyBookmarkData>)
{
}

void TDLBufferedReadOnlyData::Delete(int)
{
    throw EDatabaseError(QStringLiteral("Dataset is read-only"));
}

int TDLBufferedReadOnlyData::GetBookmarkIndex(const QByteArray &bookmark)
{
    // Row numbers start at 1: a number of 0 is no row at all, not row -1.
    if (bookmark.size() != 4)
        return -1;
    const quint32 number = readCardinal(bookmark, 0);
    if (number == 0 || number > quint32(MaxInt32))
        return -1;
    return int(number - 1);
}

bool TDLBufferedReadOnlyData::BookmarkValid(const QByteArray &bookmark)
{
    if (bookmark.size() != 4)
        return false;
    const quint32 number = readCardinal(bookmark, 0);
    return number != 0 && qint64(number) <= qint64(FDataSet->RecordCount());
}

int TDLBufferedReadOnlyData::CompareDistinctBookmarks(const QByteArray &bookmark1, const QByteArray &bookmark2)
{
    const qint32 a = bookmark1.size() == 4 ? qint32(readCardinal(bookmark1, 0)) : 0;
    const qint32 b = bookmark2.size() == 4 ? qint32(readCardinal(bookmark2, 0)) : 0;
    return CompareInteger(a, b);
}

// ---- Editable bookmarks ---------------------------------------------------------------------

TBookmarkRec TBookmarkRec::Encode(quint32 updateCount, quint32 recNo, const QByteArray &key)
{
    TBookmarkRec rec;
    rec.FData.reserve(HeaderSize + key.size());
    appendCardinal(rec.FData, Marker);
    appendCardinal(rec.FData, updateCount);
    appendCardinal(rec.FData, recNo);
    appendCardinal(rec.FData, quint32(key.size()));
    rec.FData.append(key);
    return rec;
}

TBookmarkRec TBookmarkRec::GetFromPointer(const QByteArray &bookmark)
{
    TBookmarkRec rec;
    if (bookmark.size() < HeaderSize || readCardinal(bookmark, 0) != Marker)
        return rec;
    const qint32 keyLength = qint32(readCardinal(bookmark, 12));
    // A length that runs past the bytes given is not a bookmark of ours either.
    if (keyLength <= 0 || keyLength > bookmark.size() - HeaderSize)
        return rec;
    rec.FData = bookmark.left(HeaderSize + keyLength);
    return rec;
}

quint32 TBookmarkRec::UpdateCount() const
{
    return IsValid() ? readCardinal(FData, 4) : 0;
}

quint32 TBookmarkRec::RecNo() const
{
    return IsValid() ? readCardinal(FData, 8) : 0;
}

QByteArray TBookmarkRec::Key() const
{
    return IsValid() ? FData.mid(HeaderSize) : QByteArray();
}

QByteArray TBufferedEditableBookmarkData::GetBookmark()
{
    auto *store = static_cast<TDLBufferedEditableData *>(FRecData->DataSetData());
    const TBookmarkRec rec = TBookmarkRec::Encode(store->UpdateCount(), FRecNo, store->RecordKey(FRecData));
    if (rec.FData != FBookmarkData)
        FBookmarkData = rec.FData;
    return FBookmarkData;
}

void TBufferedEditableBookmarkData::SetBookmark(const QByteArray &value)
{
    FRecNo = TBookmarkRec::GetFromPointer(value).RecNo();
}

// ---- Editable variant -----------------------------------------------------------------------

TDLBufferedEditableData::TDLBufferedEditableData(TDLDataSet *dataSet)
    : TDLBufferedData(dataSet, &MakeBookmarkData<TBufferedEditableBookmarkData>), FUpdateCount(++g_generation)
{
}

void TDLBufferedEditableData::RecordUpdated()
{
    FUpdateCount = ++g_generation;
}

QByteArray TDLBufferedEditableData::RecordKey(TDLRecData *record)
{
    if (FKeyFieldNames != FDataSet->KeyFieldNames()) {
        QStringList names;
        SplitIdentifierList(FDataSet->KeyFieldNames(), names, u';');
        std::vector<const TField *> fields;
        for (const QString &name : names)
            fields.push_back(FDataSet->FieldByName(name));
        FKeyFields = std::move(fields);
        FKeyFieldNames = FDataSet->KeyFieldNames();
    }
    QByteArray key = CardinalToBytes(TBookmarkRec::Marker);
    // The storage class tells keys apart whose bytes agree: 1 and '1' in a column without a
    // type are two rows.
    const TDLSQLiteRecData *stored = AsSQLiteRecData(record);
    for (const TField *field : FKeyFields) {
        if (record->GetHasData(field)) {
            key.append(char(stored ? 1 + stored->GetStorageClass(field) : 1));
            key.append(record->GetRawData(field));
        } else {
            key.append(char(0));
        }
    }
    return key;
}

bool TDLBufferedEditableData::BookmarkValid(const QByteArray &bookmark)
{
    return TBookmarkRec::GetFromPointer(bookmark).IsValid();
}

bool TDLBufferedEditableData::KeyMatches(qint64 position, const QByteArray &key)
{
    if (position < 0 || position > MaxInt32)
        return false;
    TDLRecData *record = GetItems(int(position));
    return record && RecordKey(record) == key;
}

int TDLBufferedEditableData::WindowIndexOfKey(const QByteArray &key)
{
    for (size_t i = 0; i < FList.size(); ++i)
        if (FList[i] && RecordKey(FList[i].get()) == key)
            return int(qint64(FOffset) + qint64(i));
    return -1;
}

int TDLBufferedEditableData::GetBookmarkIndex(const QByteArray &bookmark)
{
    const TBookmarkRec rec = TBookmarkRec::GetFromPointer(bookmark);
    if (rec.IsValid() && rec.UpdateCount() == FUpdateCount && rec.RecNo() != 0) {
        FLastBookmarkIndex = int(rec.RecNo() - 1);
        return FLastBookmarkIndex;
    }
    int found = -1;
    if (rec.IsValid()) {
        const QByteArray key = rec.Key();
        // Small moves first: the last position found and its neighbours, then the window.
        for (const qint64 candidate :
             {qint64(FLastBookmarkIndex), qint64(FLastBookmarkIndex) + 1, qint64(FLastBookmarkIndex) - 1}) {
            if (InWindow(candidate) && KeyMatches(candidate, key)) {
                found = int(candidate);
                break;
            }
        }
        if (found < 0)
            found = WindowIndexOfKey(key);
        // Posts that moved no row (edits, above all) leave it at the number the bookmark was
        // taken at: one window there, before every row from the first is read.
        if (found < 0 && rec.RecNo() != 0 && KeyMatches(qint64(rec.RecNo()) - 1, key))
            found = int(rec.RecNo() - 1);
        if (found < 0) {
            // Every row of the result, also those a filter of the dataset's own passes over:
            // the dataset's count is of the passing rows only, while a row that passes may
            // stand anywhere among all of them. From the number the bookmark was taken at
            // outwards, as rows deleted or added before it move it a few places: the windows
            // read stay near it. Rows are contiguous: once a row is missing, so are all after
            // it, and asking for each of them would load a window per row.
            const qint64 count = Count();
            const qint64 start = std::clamp<qint64>(qint64(rec.RecNo()) - 1, 0, std::max<qint64>(count - 1, 0));
            bool below = true, above = true;
            for (qint64 step = 0; found < 0 && (below || above); ++step) {
                for (const qint64 i : {start - step, start + step + 1}) {
                    const bool down = i <= start;
                    if (!(down ? below : above))
                        continue;
                    if (i < 0 || i >= count) {
                        (down ? below : above) = false;
                        continue;
                    }
                    TDLRecData *record = GetItems(int(i));
                    if (!record) {
                        (down ? below : above) = false;
                        continue;
                    }
                    if (RecordKey(record) == key) {
                        found = int(i);
                        break;
                    }
                }
            }
        }
    }
    FLastBookmarkIndex = found;
    return found;
}

int TDLBufferedEditableData::CompareDistinctBookmarks(const QByteArray &bookmark1, const QByteArray &bookmark2)
{
    const TBookmarkRec a = TBookmarkRec::GetFromPointer(bookmark1);
    const TBookmarkRec b = TBookmarkRec::GetFromPointer(bookmark2);
    if (a.UpdateCount() == b.UpdateCount()) {
        return CompareInteger(qint32(a.RecNo()), qint32(b.RecNo()));
    }
    const QByteArray ka = a.Key(), kb = b.Key();
    const qsizetype n = std::min(ka.size(), kb.size());
    for (qsizetype i = 0; i < n; ++i)
        if (ka[i] != kb[i])
            return int(quint8(ka[i])) - int(quint8(kb[i]));
    return 0;
}

} // namespace vmx
