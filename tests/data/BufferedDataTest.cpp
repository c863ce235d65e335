#include "DataTestSupport.h"
#include "TestSupport.h"

#include "Vmx.Data.BufferedData.h"
#include "Vmx.Data.Value.h"
#include "Vmx.SQLite3.Database.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace vmx;

namespace {

QString q(const char *s)
{
    return QString::fromUtf8(s);
}

// A dataset over "select id, name from t order by id", paged into a buffered store by
// LIMIT/OFFSET queries on a real SQLite file. It keeps the offsets the store asked for.
class PagedDataSet : public TDLDataSet
{
public:
    PagedDataSet(TDLSQLiteDatabase *db, bool editable) : m_db(db), m_editable(editable) {}
    ~PagedDataSet() override { Close(); }

    TDLBufferedData *Store() const { return static_cast<TDLBufferedData *>(RecordStore()); }

    // Loads the rows of one window into a store, as the SQL dataset's loader does.
    void LoadWindow(TDLBufferedData *store, qint64 offset, qint64 limit)
    {
        requests.emplace_back(offset, limit);
        readBeforeLoad.push_back(rowsRead);
        store->Clear();
        if (failLoads) {
            // As the SQL dataset does when the statement fails for good.
            if (closeOnFailure)
                Close();
            throw EDatabaseError(q("The load failed"));
        }
        TSQLite3Driver *drv = m_db->SQLite3Driver();
        sqlite3_stmt *stmt = m_db->PrepareChecked(q("select id, name from t order by id limit ? offset ?"));
        drv->sqlite3_bind_int64(stmt, 1, limit);
        drv->sqlite3_bind_int64(stmt, 2, offset);
        const TField *id = FieldByName(q("ID"));
        const TField *name = FieldByName(q("Name"));
        for (qint64 position = offset; drv->sqlite3_step(stmt) == SQLITE_ROW; ++position) {
            if (!store->WantsRow(position))
                continue;
            ++rowsLoaded;
            std::unique_ptr<TDLRecData> rec = store->CreateRecData(GetRecordClass());
            const Value idValue(qint64(drv->sqlite3_column_int64(stmt, 0)));
            rec->SetField(id, &idValue);
            if (drv->sqlite3_column_type(stmt, 1) != SQLITE_NULL) {
                const Value nameValue(QString::fromUtf8(
                    reinterpret_cast<const char *>(drv->sqlite3_column_text(stmt, 1))));
                rec->SetField(name, &nameValue);
            }
            rec->ClearModifiedFlag();
            store->Append(std::move(rec));
        }
        drv->sqlite3_finalize(stmt);
    }

    // A store of this dataset's kind whose loads land here.
    std::unique_ptr<TDLBufferedData> NewStore()
    {
        std::unique_ptr<TDLBufferedData> store;
        if (m_editable)
            store = std::make_unique<TDLBufferedEditableData>(this);
        else
            store = std::make_unique<TDLBufferedReadOnlyData>(this);
        store->SetSmartBuffering(true);
        store->OnLoadRecords = [this](TDLBufferedData *sender, qint64 offset, qint64 limit) {
            LoadWindow(sender, offset, limit);
        };
        return store;
    }

    std::unique_ptr<TDLDataSetData> CreateRecordStore() override { return NewStore(); }
    int GetUnfilteredCount() override { return m_count; }

    std::vector<std::pair<qint64, qint64>> requests;
    std::vector<int> readBeforeLoad;
    int rowsRead = 0;
    // Rows a load made records of.
    int rowsLoaded = 0;
    // Loads fail, closing the dataset first when asked (its store goes with it).
    bool failLoads = false;
    bool closeOnFailure = false;

protected:
    void InternalInitFieldDefs() override
    {
        FieldDefs().Clear();
        FieldDefs().Add(q("ID"), ftLargeint);
        FieldDefs().Add(q("Name"), ftWideString, 40);
    }
    void InternalOpen() override
    {
        m_count = m_db->GetStringValue(q("select count(*) from t")).toInt();
        TDLDataSet::InternalOpen();
    }

private:
    TDLSQLiteDatabase *m_db;
    bool m_editable;
    int m_count = 0;
};

class BufferedDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SQLite3Driver()->sqlite3drv_load_library(q("libsqlite3.so.0")));
        db = std::make_unique<TDLSQLiteDatabase>();
        db->SetFileName(dir.file(q("paged.db")));
        db->CreateDatabase(0, 4096, q("UTF-8"), QByteArray());
        db->Execute(q("create table t(id integer primary key, name text);"
                      "with recursive n(i) as (select 1 union all select i + 1 from n where i < 2000) "
                      "insert into t select i, 'row ' || i from n"));
    }

    std::unique_ptr<PagedDataSet> open(bool editable)
    {
        auto ds = std::make_unique<PagedDataSet>(db.get(), editable);
        ds->Open();
        if (editable)
            ds->SetKeyFieldNames(q("ID"));
        return ds;
    }

    static qint64 id(TDLRecData *rec, TDataSet &ds)
    {
        Value v;
        EXPECT_TRUE(rec->GetField(ds.FieldByName(q("ID")), &v));
        return v.toInt64();
    }

    static QByteArray number(quint32 n) { return CardinalToBytes(n); }

    testing_support::TempDir dir;
    std::unique_ptr<TDLSQLiteDatabase> db;
};

// ---- windows ----------------------------------------------------------------------------

TEST_F(BufferedDataTest, ForwardScrollingLoadsEachWindowWhenItsFirstRowIsNeeded)
{
    auto ds = open(false);
    std::vector<qint64> seen;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        seen.push_back(ds->FieldByName(q("ID"))->AsLargeInt());
        ++ds->rowsRead;
    }
    ASSERT_EQ(seen.size(), 2000u);
    for (size_t i = 0; i < seen.size(); ++i)
        ASSERT_EQ(seen[i], qint64(i + 1)) << "row " << i;
    const std::vector<std::pair<qint64, qint64>> expected{{0, 512}, {512, 512}, {1024, 512}, {1536, 512}};
    EXPECT_EQ(ds->requests, expected);
    EXPECT_EQ(ds->readBeforeLoad, (std::vector<int>{0, 512, 1024, 1536}));
    EXPECT_EQ(ds->Store()->LastRecNo(), 2000);
    EXPECT_EQ(ds->Store()->LoadedCount(), 2000 - 1536);
}

TEST_F(BufferedDataTest, WindowPlacementByDirection)
{
    auto ds = open(false);
    struct Step
    {
        int row;
        bool smart;
        int offset; // expected window start afterwards
        int loaded;
    };
    // The store stands on row 0 after opening (window 0 .. 511).
    const Step steps[] = {
        {1600, true, 1600, 400}, // forward: the window starts at the row
        {1500, true, 1244, 512}, // first step back centres the row
        {1200, true, 689, 512},  // further steps back end the window at the row
        {1000, true, 689, 512},  // inside the window: nothing loads
        {10, true, 0, 512},      // never below row 0
        {1900, true, 1644, 356}, // forward again after two steps back: one step less
        {1000, false, 744, 512}, // without smart buffering the row is centred
        {1999, true, 1488, 512}, // the last row of a known count ends the window
    };
    TDLBufferedData *store = ds->Store();
    for (const Step &s : steps) {
        store->SetSmartBuffering(s.smart);
        TDLRecData *rec = store->GetItems(s.row);
        ASSERT_NE(rec, nullptr) << s.row;
        EXPECT_EQ(id(rec, *ds), s.row + 1) << s.row;
        EXPECT_EQ(rec->Index(), s.row + 1) << "records carry their 1-based row number";
        EXPECT_EQ(store->Offset(), s.offset) << s.row;
        EXPECT_EQ(store->LoadedCount(), s.loaded) << s.row;
    }
    EXPECT_EQ(ds->requests.size(), 8u) << "seven loads after the first window, none for a row inside";
    EXPECT_EQ(store->LastRecNo(), 2000);
    EXPECT_EQ(store->GetItems(2000), nullptr) << "past the end";
}

TEST_F(BufferedDataTest, ThirdPageFirstAndOffsetAndLimitRules)
{
    auto ds = open(false);
    ds->requests.clear();
    std::unique_ptr<TDLBufferedData> store = ds->NewStore();
    EXPECT_EQ(store->Limit(), 512);
    EXPECT_EQ(store->LastRecNo(), 0);
    TDLRecData *rec = store->GetItems(1024);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(id(rec, *ds), 1025);
    EXPECT_EQ(ds->requests, (std::vector<std::pair<qint64, qint64>>{{1024, 512}}));
    EXPECT_EQ(store->LastRecNo(), 1536);

    store->SetOffset(1024);
    EXPECT_EQ(store->LoadedCount(), 512) << "the same offset keeps the window";
    try {
        store->SetOffset(-1);
        FAIL() << "a negative offset must raise";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.message(), q("Invalid offset"));
    }
    store->SetLimit(100);
    EXPECT_EQ(store->LoadedCount(), 0) << "another limit clears the window";
    ASSERT_NE(store->GetItems(1024), nullptr);
    EXPECT_EQ(ds->requests.back(), (std::pair<qint64, qint64>{974, 100}))
        << "a row at the offset of an empty window counts as a step back: it is centred";

    // An append never grows a window past twice its limit.
    store->SetLimit(2);
    for (int i = 0; i < 5; ++i)
        store->Append(store->CreateRecData(ds->GetRecordClass()));
    EXPECT_EQ(store->LoadedCount(), 1);
    EXPECT_EQ(store->GetItems(store->Offset())->Index(), store->Offset() + 1);
    EXPECT_EQ(store->DataTypeToSupportedDataType(ftInteger), ftLargeint);
    EXPECT_FALSE(store->Sortable());
    EXPECT_THROW(store->Sort(ds->FieldByName(q("ID")), true), Exception);
}

// The rows of a screen, as a filter of the dataset keeps them: within a window of each other
// they are read as a window; further apart, in one read that loads only them, held apart from
// the window, which stays. Rows held apart go once anything else reads a window.
TEST_F(BufferedDataTest, RowsOfAScreenAreHeldWhereverTheyLie)
{
    auto ds = open(false);
    TDLBufferedData *store = ds->Store();
    store->SetLimit(100);
    const auto holdsRows = [&](const std::vector<int> &positions) {
        for (int position : positions) {
            EXPECT_TRUE(store->Holds(position)) << position;
            TDLRecData *record = store->GetItems(position);
            ASSERT_NE(record, nullptr) << position;
            EXPECT_EQ(id(record, *ds), position + 1) << position;
            EXPECT_EQ(record->Index(), position + 1) << position;
        }
    };
    // Within a limit: one window from the first row.
    ds->requests.clear();
    ASSERT_TRUE(store->EnsureHeld({300, 330, 360}));
    EXPECT_EQ(ds->requests, (std::vector<std::pair<qint64, qint64>>{{300, 100}}));
    EXPECT_EQ(store->Offset(), 300);
    EXPECT_EQ(store->LoadedCount(), 100);

    // Apart: one read over their span, which makes records of the rows asked for only; the
    // window's own row is not read again, and the window stays.
    const std::vector<int> screen{5, 310, 1450, 1700, 1999};
    ds->requests.clear();
    ds->rowsLoaded = 0;
    ASSERT_TRUE(store->EnsureHeld(screen));
    EXPECT_EQ(ds->requests, (std::vector<std::pair<qint64, qint64>>{{5, 1995}}));
    EXPECT_EQ(ds->rowsLoaded, 4);
    EXPECT_EQ(store->Offset(), 300);
    EXPECT_EQ(store->LoadedCount(), 100);
    EXPECT_EQ(store->Limit(), 100);
    EXPECT_FALSE(store->Holds(6));
    EXPECT_FALSE(store->Holds(1451));
    ds->requests.clear();
    holdsRows(screen);
    EXPECT_TRUE(ds->requests.empty()) << "rows held apart are read without a load";

    // The screen moves on by a row: the rows still on it stay, the one gone goes, and only the
    // new one is read.
    TDLRecData *kept = store->GetItems(1450);
    const std::vector<int> next{310, 1000, 1450, 1700, 1999};
    ds->rowsLoaded = 0;
    ASSERT_TRUE(store->EnsureHeld(next));
    EXPECT_EQ(ds->requests, (std::vector<std::pair<qint64, qint64>>{{1000, 1}}));
    EXPECT_EQ(ds->rowsLoaded, 1);
    EXPECT_EQ(store->GetItems(1450), kept);
    EXPECT_FALSE(store->Holds(5));
    holdsRows(next);

    // Any other window read lets them go: their places may be another row's by then.
    const quint64 generation = store->Generation();
    ASSERT_NE(store->GetItems(0), nullptr);
    EXPECT_NE(store->Generation(), generation);
    for (int position : {1000, 1450, 1700, 1999})
        EXPECT_FALSE(store->Holds(position)) << position;
    EXPECT_EQ(store->LoadedCount(), 100);
    ds->requests.clear();
    EXPECT_EQ(id(store->GetItems(1999), *ds), 2000);
    EXPECT_EQ(ds->requests.size(), 1u) << "read again as a window";
}

// A row taken out of the window or put into it moves the rows after it: rows held apart go.
TEST_F(BufferedDataTest, RowsHeldApartGoWhenTheWindowGainsOrLosesARow)
{
    auto ds = open(true);
    TDLBufferedData *store = ds->Store();
    store->SetLimit(100);
    ASSERT_TRUE(store->EnsureHeld({0, 1500}));
    ASSERT_TRUE(store->Holds(1500));
    store->Delete(3);
    EXPECT_FALSE(store->Holds(1500));
    ASSERT_TRUE(store->EnsureHeld({0, 1500}));
    store->Insert(3, store->CreateRecData(ds->GetRecordClass()));
    EXPECT_FALSE(store->Holds(1500));
}

// A read apart that fails leaves the store reading windows as before, or, when the failure
// closed the dataset, nothing of the freed store is touched on the way out.
TEST_F(BufferedDataTest, AFailedReadApartLeavesTheStoreAsItWas)
{
    auto ds = open(false);
    TDLBufferedData *store = ds->Store();
    store->SetLimit(100);
    ds->failLoads = true;
    EXPECT_THROW(store->EnsureHeld({5, 1500}), EDatabaseError);
    EXPECT_FALSE(store->ReadingApart());
    ds->failLoads = false;
    EXPECT_EQ(id(store->GetItems(1200), *ds), 1201);
    EXPECT_EQ(store->LoadedCount(), 100) << "the next load clears the window again";

    ds->failLoads = ds->closeOnFailure = true;
    EXPECT_THROW(store->EnsureHeld({5, 1500}), EDatabaseError);
    EXPECT_FALSE(ds->Active());
}

// ---- read-only bookmarks ----------------------------------------------------------------

TEST_F(BufferedDataTest, ReadOnlyBookmarksAreRowNumbers)
{
    auto ds = open(false);
    TDLDataSetData *store = ds->Store();
    EXPECT_EQ(store->GetBookmarkIndex(number(1)), 0);
    EXPECT_EQ(store->GetBookmarkIndex(number(2000)), 1999);
    EXPECT_EQ(store->GetBookmarkIndex(number(0)), -1) << "row numbers start at 1";
    EXPECT_EQ(store->GetBookmarkIndex(QByteArray(3, '\x01')), -1);
    EXPECT_TRUE(store->BookmarkValid(number(2000)));
    EXPECT_FALSE(store->BookmarkValid(number(2001)));
    EXPECT_FALSE(store->BookmarkValid(number(0)));
    EXPECT_FALSE(store->BookmarkValid(number(5) + QByteArray(1, '\0')));
    EXPECT_EQ(store->CompareBookmarks(number(7), number(7)), 0);
    EXPECT_EQ(store->CompareBookmarks(QByteArray(), number(7)), -1);
    EXPECT_EQ(store->CompareBookmarks(number(7), QByteArray()), 1);
    EXPECT_LT(store->CompareBookmarks(number(0x80000000u), number(1)), 0) << "compared as signed numbers";
    EXPECT_GT(store->CompareBookmarks(number(300), number(2)), 0);

    ds->SetRecNo(1500);
    const TBookmark bm = ds->GetBookmark();
    EXPECT_EQ(bm, number(1500));
    ds->First();
    ds->GotoBookmark(bm);
    EXPECT_EQ(ds->FieldByName(q("ID"))->AsLargeInt(), 1500);
    EXPECT_FALSE(ds->BookmarkValid(number(0)));
    EXPECT_THROW(ds->GotoBookmark(number(0)), EBookmarkError);

    try {
        ds->Delete();
        FAIL() << "deleting from the read-only store must raise";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.message(), q("Dataset is read-only"));
    }
}

// ---- editable bookmarks -----------------------------------------------------------------

TEST_F(BufferedDataTest, EditableBookmarkLayout)
{
    const TBookmarkRec rec = TBookmarkRec::Encode(2, 3, QByteArray("AB"));
    EXPECT_EQ(rec.FData.toHex(), QByteArray("e6a43d08020000000300000002000000" "4142"));
    const struct
    {
        QByteArray bytes;
        bool valid;
    } cases[] = {
        {rec.FData, true},
        {rec.FData + "trailing", true},
        {rec.FData.left(17), false},                                               // key cut short
        {QByteArray::fromHex("e6a43d0802000000030000000000000041"), false},         // no key
        {QByteArray::fromHex("e7a43d08020000000300000002000000" "4142"), false},    // marker
        {QByteArray(), false},
    };
    for (const auto &c : cases) {
        const TBookmarkRec read = TBookmarkRec::GetFromPointer(c.bytes);
        EXPECT_EQ(read.IsValid(), c.valid) << c.bytes.toHex().constData();
        if (c.valid) {
            EXPECT_EQ(read.FData, rec.FData);
            EXPECT_EQ(read.UpdateCount(), 2u);
            EXPECT_EQ(read.RecNo(), 3u);
            EXPECT_EQ(read.Key(), QByteArray("AB"));
        }
    }
}

TEST_F(BufferedDataTest, EditableBookmarksFollowTheirRowByKey)
{
    auto ds = open(true);
    auto *store = static_cast<TDLBufferedEditableData *>(ds->Store());
    auto bookmarkOf = [&](int recNo) {
        ds->SetRecNo(recNo);
        return ds->GetBookmark();
    };
    const TBookmark at700 = bookmarkOf(700);
    const TBookmark at1500 = bookmarkOf(1500);
    const TBookmark at10 = bookmarkOf(10);
    EXPECT_EQ(TBookmarkRec::GetFromPointer(at700).Key().toHex(), QByteArray("e6a43d0801bc02000000000000"))
        << "marker, has-value byte, the 64-bit key";
    EXPECT_EQ(store->GetBookmarkIndex(at700), 699) << "same generation: the row number";
    EXPECT_LT(ds->CompareBookmarks(at700, at1500), 0);
    EXPECT_GT(ds->CompareBookmarks(at700, at10), 0);

    // A delete written through while its row is in the window: the row goes from the file and
    // from the store.
    ASSERT_NE(store->GetItems(100), nullptr);
    db->Execute(q("delete from t where id = 101"));
    store->Delete(100);
    store->RecordUpdated();
    EXPECT_EQ(store->GetBookmarkIndex(at700), 698);
    EXPECT_EQ(store->GetBookmarkIndex(at1500), 1498) << "found outside the window by scanning";
    // An insert in front of all rows.
    ASSERT_NE(store->GetItems(0), nullptr);
    db->Execute(q("insert into t values(0, 'first')"));
    std::unique_ptr<TDLRecData> rec = store->CreateRecData(ds->GetRecordClass());
    const Value zero(qint64(0));
    rec->SetField(ds->FieldByName(q("ID")), &zero);
    store->Insert(0, std::move(rec));
    store->RecordUpdated();
    EXPECT_EQ(store->GetBookmarkIndex(at700), 699);
    EXPECT_EQ(store->GetBookmarkIndex(at10), 10);
    EXPECT_EQ(store->LastBookmarkIndex(), 10);

    // Different generations compare by key bytes: 256 (00 01 ...) sorts before 1 (01 00 ...).
    const TBookmark at256 = bookmarkOf(256);
    store->RecordUpdated();
    const TBookmark at1 = bookmarkOf(2);
    EXPECT_EQ(TBookmarkRec::GetFromPointer(at256).RecNo(), 256u);
    EXPECT_LT(ds->CompareBookmarks(at256, at1), 0);
    EXPECT_EQ(ds->CompareBookmarks(at1, at1 + "x"), 0) << "bytes after the key are not part of it";

    // The dataset reopens on rows that moved: the bookmarks find their rows by key.
    db->Execute(q("delete from t where id <= 20"));
    ds->Close();
    ds->Open();
    ds->GotoBookmark(at700);
    EXPECT_EQ(ds->FieldByName(q("ID"))->AsLargeInt(), 700);
    EXPECT_EQ(ds->RecNo(), 679);
    EXPECT_FALSE(ds->BookmarkValid(at10)) << "its row is gone";

    // A bookmark taken before its key changed no longer finds a row.
    store = static_cast<TDLBufferedEditableData *>(ds->Store());
    const TBookmark at50 = bookmarkOf(30);
    db->Execute(q("update t set id = 5000 where id = 50"));
    ds->Close();
    ds->Open();
    EXPECT_EQ(static_cast<TDLBufferedEditableData *>(ds->Store())->GetBookmarkIndex(at50), -1);
    EXPECT_THROW(ds->GotoBookmark(at50), EBookmarkError);
}

} // namespace
