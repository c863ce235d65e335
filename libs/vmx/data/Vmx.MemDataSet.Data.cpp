/*
 * Numbers each record of a memory store as it is created and uses that serial, as four bytes, for
 * its bookmark. Finding a bookmark's row means scanning the list for the serial, so nothing has to
 * be updated when rows move. A failed search gives -1, while setting malformed bytes on a record
 * raises.
 */
#include "Vmx.MemDataSet.Data.h"

#include <QtEndian>

namespace vmx {

namespace {

bool readSerial(const QByteArray &bookmark, quint32 &serial)
{
    if (bookmark.size() != 4)
        return false;
    serial = qFromLittleEndian<quint32>(bookmark.constData());
    return true;
}

} // namespace

QByteArray TMemBookmarkData::GetBookmark()
{
    return CardinalToBytes(FBookmarkData);
}

void TMemBookmarkData::SetBookmark(const QByteArray &value)
{
    if (!readSerial(value, FBookmarkData))
        throw EDatabaseError(QStringLiteral("Invalid bookmark"));
}

void TMemBookmarkData::UpdateBookmark(qint64 curRec)
{
    TDLDataSetData *store = FRecData->DataSetData();
    // Outside the list, the serial held before is kept.
    if (curRec < 0 || curRec >= store->Count())
        return;
    FBookmarkData = TDLMemDataSetData::SerialOf(store->GetItems(int(curRec)));
}

quint32 TDLMemDataSetData::SerialOf(const TDLRecData *record)
{
    const auto *bookmark = dynamic_cast<const TMemBookmarkData *>(record->BookmarkData());
    return bookmark ? bookmark->Serial() : 0;
}

std::unique_ptr<TDLRecData> TDLMemDataSetData::CreateRecData(TRecDataClass recDataClass)
{
    std::unique_ptr<TDLRecData> record = recDataClass(this, &MakeBookmarkData<TMemBookmarkData>);
    // Counting up before use makes the first serial 1, which leaves 0 for SerialOf to return when
    // a record carries another kind of bookmark.
    static_cast<TMemBookmarkData *>(record->BookmarkData())->SetSerial(++FLastBookmark);
    return record;
}

int TDLMemDataSetData::GetBookmarkIndex(const QByteArray &bookmark)
{
    quint32 serial = 0;
    if (!readSerial(bookmark, serial))
        return -1;
    for (size_t i = 0; i < FList.size(); ++i)
        if (SerialOf(FList[i].get()) == serial)
            return int(i);
    return -1;
}

bool TDLMemDataSetData::BookmarkValid(const QByteArray &bookmark)
{
    return bookmark.size() == 4 && GetBookmarkIndex(bookmark) >= 0;
}

int TDLMemDataSetData::CompareBookmarks(const QByteArray &bookmark1, const QByteArray &bookmark2)
{
    int result = 0;
    if (CompareTrivialBookmarks(bookmark1, bookmark2, result))
        return result;
    quint32 a = 0, b = 0;
    readSerial(bookmark1, a);
    readSerial(bookmark2, b);
    // Serials follow creation, not position: after a sort, serial 7 in the first row still ranks
    // above serial 3 in the last.
    return CompareInteger(qint32(a), qint32(b));
}

void TDLMemDataSetData::DeleteFirst(int count)
{
    // A count past the end would be undefined behaviour; DeleteFirstRecords caps it with std::min.
    FList.erase(FList.begin(), FList.begin() + count);
}

} // namespace vmx
