#pragma once
// The record store of memory datasets: a list store whose bookmarks are record serial
// numbers, so a bookmark follows its row through inserts, deletes and sorts.
#include "Vmx.Data.ListData.h"

namespace vmx {

class TMemBookmarkData : public TBookmarkData
{
public:
    using TBookmarkData::TBookmarkData;
    QByteArray GetBookmark() override;
    void SetBookmark(const QByteArray &value) override;
    int GetBookmarkSize() override { return 4; }
    void UpdateBookmark(qint64 curRec) override;
    quint32 Serial() const { return FBookmarkData; }
    void SetSerial(quint32 serial) { FBookmarkData = serial; }

private:
    quint32 FBookmarkData = 0;
};

class TDLMemDataSetData : public TDLListData
{
public:
    using TDLListData::TDLListData;
    std::unique_ptr<TDLRecData> CreateRecData(TRecDataClass recDataClass) override;
    bool AllRecordsLoaded() override { return true; }
    int GetBookmarkIndex(const QByteArray &bookmark) override;
    int GetBookmarkSize() override { return 4; }
    bool BookmarkValid(const QByteArray &bookmark) override;
    int CompareBookmarks(const QByteArray &bookmark1, const QByteArray &bookmark2) override;
    // Drops the first Count records (0 <= Count <= the count) in one move.
    void DeleteFirst(int count);

    static quint32 SerialOf(const TDLRecData *record);

protected:
    quint32 FLastBookmark = 0;
};

} // namespace vmx
