/*
 * Checks the data layer from the bottom up: single values and their conversions, the raw byte
 * forms, records of a store, sorting, and the cache that limits memory held by blobs. Records are
 * made through the store of an open dataset and are written either as edits with SetField or as
 * plain bytes with SetRawData, a difference the cache tests depend on. Field definitions have to
 * be added before Open, and fields are looked up after it. The blob cache is one shared instance,
 * so the tests that change its limit put the old one back.
 */
#include "DataTestSupport.h"

#include "Vmx.Data.Value.h"
#include "Vmx.DataSet.Data.h"
#include "Vmx.MemDataSet.Data.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace vmx;

TEST(Value, UnassignedAndNullStayApart)
{
    const Value unassigned;
    const Value null = Value::null();
    EXPECT_TRUE(unassigned.isUnassigned());
    EXPECT_FALSE(unassigned.isNull());
    EXPECT_TRUE(null.isNull());
    EXPECT_FALSE(null.isUnassigned());
    EXPECT_NE(unassigned, null);
    // isEmpty() covers both states, so code that must tell "nothing assigned" from NULL has to ask
    // isUnassigned() or isNull().
    EXPECT_TRUE(unassigned.isEmpty() && null.isEmpty());
    EXPECT_FALSE(Value(QString()).isEmpty()) << "an empty text is a value";
    EXPECT_EQ(Value(QString()).type(), Value::Type::String);
}

TEST(Value, ConversionsAndEquality)
{
    EXPECT_EQ(Value(7), Value(qint64(7))) << "integer kinds compare by value";
    EXPECT_NE(Value(7), Value(QStringLiteral("7")));
    // The blanks around the digits are ignored in the conversion, so " 42 " gives 42 rather than a
    // cast error.
    EXPECT_EQ(Value(QStringLiteral(" 42 ")).convertedTo(Value::Type::Int64), Value(qint64(42)));
    EXPECT_EQ(Value(2.5).toInt64(), 2) << "ties go to the even neighbour";
    EXPECT_EQ(Value(3.5).toInt64(), 4);
    EXPECT_THROW(Value(QStringLiteral("abc")).convertedTo(Value::Type::Int32), EVariantTypeCast);
    // NULL passes through a conversion as NULL; the cast error is for text that is present but
    // cannot be read as a number.
    EXPECT_TRUE(Value::null().convertedTo(Value::Type::Int32).isNull());
    EXPECT_EQ(Value(0.1).toString(), QStringLiteral("0.1"));
    const Value date = Value(QStringLiteral("2020-01-02 10:20:30")).convertedTo(Value::Type::DateTime);
    // The whole part counts days and the fraction is the time of day: 10:20:30 is 37230 seconds,
    // and 37230 / 86400 is about 0.4309.
    EXPECT_DOUBLE_EQ(date.toDouble(), 43832 + (10 * 3600 + 20 * 60 + 30) / 86400.0);
    EXPECT_EQ(date.toString(), QStringLiteral("2020-01-02 10:20:30"));
    const Value array(std::vector<Value>{Value(1), Value::null()});
    EXPECT_EQ(array.items().size(), 2u);
    EXPECT_TRUE(array.items()[1].isNull());
}

TEST(RawEncodings, ShortAndLongArrays)
{
    // Sign extension would turn the same two bytes into -1.
    EXPECT_EQ(BytesToInteger(QByteArray("\xFF\xFF", 2)), 65535) << "two bytes zero-extend";
    EXPECT_EQ(BytesToInteger(QByteArray(5, '\x01')), 0) << "more than four bytes give 0";
    EXPECT_EQ(BytesToInteger(QByteArray()), 0);
    EXPECT_EQ(BytesToInt64(Int64ToBytes(-5)), -5);
    EXPECT_EQ(BytesToInt64(QByteArray(9, '\x01')), 0);
    EXPECT_EQ(BytesToFloat(QByteArray(4, '\x01')), 0.0) << "a float needs exactly 8 bytes";
    EXPECT_EQ(BytesToFloat(FloatToBytes(1.25)), 1.25);
    // The double 1.0 is 3FF0000000000000 in hex, so its two non-zero bytes come last when the
    // lowest byte is stored first.
    EXPECT_EQ(FloatToBytes(1.0), QByteArray::fromHex("000000000000f03f")) << "little-endian";
    EXPECT_FALSE(BytesToBoolean(QByteArray(2, '\x01')));
    EXPECT_TRUE(BytesToBoolean(BooleanToBytes(true)));
    // Text is stored as two bytes per character, low byte first: 61 00 is "a", and the lone 62 is
    // read as if a zero byte followed it. The length 3 is passed because the literal contains a
    // zero byte.
    EXPECT_EQ(BytesToString(QByteArray("a\0b", 3)), QString(QStringLiteral("a") + QChar(u'b')))
        << "an odd byte count adds one character";
    EXPECT_EQ(BytesToString(StringToBytes(QStringLiteral("Zürich"))), QStringLiteral("Zürich"));
    const QUuid g = QUuid::fromString(QStringLiteral("{12345678-9ABC-DEF0-1122-334455667788}"));
    // The first group of the GUID is stored as a little-endian number, so 12345678 becomes 78 56
    // 34 12 and not the order in which it is printed.
    EXPECT_EQ(GUIDToBytes(g).left(4), QByteArray::fromHex("78563412"));
    EXPECT_EQ(BytesToGUID(GUIDToBytes(g)), g);
    EXPECT_TRUE(BytesToGUID(QByteArray(15, '\x01')).isNull());
    EXPECT_EQ(CardinalToBytes(1), QByteArray::fromHex("01000000"));
}

TEST(RecordStore, SupportedTypeMapping)
{
    // A type the store does not hold itself is replaced by a wider or related one, a supported
    // type maps to itself, and one with no counterpart becomes ftUnknown.
    EXPECT_EQ(TDLDataSetData::MapDataType(ftSmallint, TDLDataSetData::BaseSupportedTypes()), ftLargeint);
    EXPECT_EQ(TDLDataSetData::MapDataType(ftFixedChar, TDLDataSetData::BaseSupportedTypes()), ftWideString);
    EXPECT_EQ(TDLDataSetData::MapDataType(ftInteger, TDLDataSetData::BaseSupportedTypes()), ftInteger);
    EXPECT_EQ(TDLDataSetData::MapDataType(ftBCD, TDLDataSetData::BaseSupportedTypes()), ftFloat);
    EXPECT_EQ(TDLDataSetData::MapDataType(ftVarBytes, TDLDataSetData::BaseSupportedTypes()), ftBlob);
    EXPECT_EQ(TDLDataSetData::MapDataType(ftOraClob, TDLDataSetData::BaseSupportedTypes()), ftMemo);
    EXPECT_EQ(TDLDataSetData::MapDataType(ftDataSet, TDLDataSetData::BaseSupportedTypes()), ftUnknown);
}

namespace {

// An open memory dataset with an integer, a text and a blob field, for record-level tests.
struct RecordFixture : ::testing::Test
{
    void SetUp() override
    {
        ds.FieldDefs().Add(QStringLiteral("N"), ftInteger);
        ds.FieldDefs().Add(QStringLiteral("T"), ftWideString, 10);
        ds.FieldDefs().Add(QStringLiteral("B"), ftBlob);
        ds.Open();
        n = ds.FieldByName(QStringLiteral("N"));
        t = ds.FieldByName(QStringLiteral("T"));
        b = ds.FieldByName(QStringLiteral("B"));
    }
    // The caller owns the record. Records held in a test body are destroyed before the fixture,
    // and so before the dataset whose store made them.
    std::unique_ptr<TDLRecData> newRecord() { return ds.RecordStore()->CreateRecData(&MakeRecData<TDLRecData>); }

    TDLMemDataSet ds;
    // These point to fields that belong to ds; the fixture does not delete them.
    TField *n = nullptr;
    TField *t = nullptr;
    TField *b = nullptr;
};

} // namespace

TEST_F(RecordFixture, NullSortsFirstAndTextComparesByCharacters)
{
    auto a = newRecord();
    auto c = newRecord();
    EXPECT_EQ(a->CompareTo(*c, n), 0) << "two NULLs are equal";
    const Value five(5);
    c->SetField(n, &five);
    EXPECT_LT(a->CompareTo(*c, n), 0);
    EXPECT_GT(c->CompareTo(*a, n), 0);
    const Value upperA(QStringLiteral("A"));
    // U+0140 is stored as 40 01 and "A" as 41 00. A comparison byte by byte would put U+0140
    // first, so this pair proves that whole characters are compared.
    const Value lDot(QString(QChar(0x0140)));
    a->SetField(t, &upperA);
    c->SetField(t, &lDot);
    EXPECT_LT(a->CompareTo(*c, t), 0) << "A comes before U+0140";
}

TEST_F(RecordFixture, AssignSharesBytesAndMarksEveryFieldModified)
{
    auto a = newRecord();
    auto c = newRecord();
    const Value text(QStringLiteral("x"));
    a->SetField(t, &text);
    // With the flags of the source cleared, the modified flags found on the target must come from
    // Assign itself and cannot have been copied.
    a->ClearModifiedFlag();
    c->Assign(*a);
    EXPECT_TRUE(c->GetModified(n)) << "even a field whose value did not change";
    EXPECT_TRUE(c->GetModified(t));
    EXPECT_FALSE(c->GetHasData(n));
    // Equal addresses prove the sharing. constData() is needed here, since data() would detach the
    // array and give it a copy of its own.
    EXPECT_EQ(c->GetRawData(t).constData(), a->GetRawData(t).constData()) << "arrays are shared";
}

TEST_F(RecordFixture, StreamFormRoundTrips)
{
    auto a = newRecord();
    const Value num(-3);
    const Value blob(QByteArray("\x00\x01\x02", 3));
    a->SetField(n, &num);
    a->SetField(b, &blob);
    QBuffer io;
    io.open(QIODevice::ReadWrite);
    a->SaveToStream(io);
    // Each of the three fields takes five bytes, the unset text included; the integer adds 4 and
    // the blob 3, which makes 22.
    EXPECT_EQ(io.size(), 3 * 5 + 4 + 3);
    io.seek(0);
    auto c = newRecord();
    c->LoadFromStream(io);
    Value out;
    EXPECT_TRUE(c->GetField(n, &out));
    EXPECT_EQ(out.toInt32(), -3);
    // A null target is accepted when just the answer is wanted, here that the unset text came back
    // as having no data.
    EXPECT_FALSE(c->GetField(t, nullptr));
    EXPECT_EQ(c->GetBlobData(b), QByteArray("\x00\x01\x02", 3));

    QBuffer shortStream;
    // Three bytes end inside the five that the first field needs, so loading has to throw instead
    // of taking a partial record.
    shortStream.setData(QByteArray("\x01\x04\x00", 3));
    shortStream.open(QIODevice::ReadOnly);
    EXPECT_THROW(c->LoadFromStream(shortStream), EDatabaseError);
}

TEST(RecordStore, RowNumberPseudoField)
{
    TDLMemDataSet ds;
    // The lower-case name shows that the pseudo field is recognised whatever the case of its name.
    ds.FieldDefs().Add(RowNumberFieldName.toLower(), ftLargeint);
    ds.FieldDefs().Add(QStringLiteral("V"), ftInteger);
    ds.Open();
    TField *rowNo = ds.Fields()[0];
    auto rec = ds.RecordStore()->CreateRecData(&MakeRecData<TDLRecData>);
    EXPECT_TRUE(rec->GetHasData(rowNo)) << "even on a fresh record";
    const Value v(99);
    rec->SetField(rowNo, &v);
    EXPECT_EQ(BytesToInt64(rec->GetRawData(rowNo)), 0) << "writes are ignored";
    // The value is taken from the index of the record, which is why it changes here without a
    // write to the field.
    rec->SetIndex(12);
    Value out;
    rec->GetField(rowNo, &out);
    EXPECT_EQ(out.toInt64(), 12);
}

TEST(RecordStore, ListStoreSortIsStable)
{
    auto ds = datatest::makePeople({{1, QStringLiteral("b")}, {2, QStringLiteral("a")}, {3, QStringLiteral("b")},
                                    {4, QString()}, {5, QStringLiteral("a")}});
    auto *store = static_cast<TDLListData *>(ds->RecordStore());
    store->Sort(ds->FieldByName(QStringLiteral("Name")), true);
    ds->Resync();
    EXPECT_EQ(datatest::ids(*ds), (std::vector<int>{4, 2, 5, 1, 3}));
    // Descending order is not the ascending list reversed: equal names keep their order, so 1
    // stays before 3 and 2 before 5. A plain reversal would give 3, 1, 5, 2, 4.
    store->Sort(ds->FieldByName(QStringLiteral("Name")), false);
    EXPECT_EQ(datatest::ids(*ds), (std::vector<int>{1, 3, 2, 5, 4}));
    store->Sort(nullptr, true);
    EXPECT_EQ(datatest::ids(*ds), (std::vector<int>{1, 3, 2, 5, 4})) << "no field, no change";
}

// ---- Blob cache ---------------------------------------------------------------------------------

namespace {

// A store whose values could be read again from a database: the blob cache may drop them.
class ReloadableData : public TDLMemDataSetData
{
public:
    using TDLMemDataSetData::TDLMemDataSetData;
    // This answer is what lets the cache drop bytes; records of the plain memory store do not
    // enter the cache at all.
    bool CanReloadData() const override { return true; }
};

class ReloadableDataSet : public TDLMemDataSet
{
public:
    using TDLMemDataSet::TDLMemDataSet;
    std::unique_ptr<TDLDataSetData> CreateRecordStore() override { return std::make_unique<ReloadableData>(this); }
};

// Since the cache outlives each test, its limit is saved before the change and restored
// afterwards, or later tests would run with the small one.
struct BlobCacheFixture : ::testing::Test
{
    void SetUp() override
    {
        cache = TBlobCache::Instance();
        ASSERT_NE(cache, nullptr);
        savedLimit = cache->Limit();
        // Room for one blob of 100 bytes but not for two, so storing a second one forces the older
        // out.
        cache->SetLimit(128);
    }
    void TearDown() override { cache->SetLimit(savedLimit); }

    TBlobCache *cache = nullptr;
    qint64 savedLimit = 0;
};

} // namespace

TEST_F(BlobCacheFixture, NewestBlobsStayOlderOnesAreDropped)
{
    ReloadableDataSet ds;
    ds.FieldDefs().Add(QStringLiteral("B"), ftBlob);
    ds.Open();
    TField *b = ds.Fields()[0];
    std::vector<std::unique_ptr<TDLRecData>> recs;
    for (int i = 0; i < 3; ++i) {
        recs.push_back(ds.RecordStore()->CreateRecData(&MakeRecData<TDLRecData>));
        recs.back()->SetRawData(b, QByteArray(100, char('a' + i)));
        recs.back()->SetHasData(b, true);
    }
    // The newest two together exceed 128 bytes: the first two lose their bytes.
    EXPECT_EQ(cache->Count(), 1);
    EXPECT_TRUE(cache->Contains(recs[2].get()));
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(recs[size_t(i)]->GetRawData(b).isEmpty());
        EXPECT_TRUE(recs[size_t(i)]->GetHasData(b)) << "a dropped value keeps its has-data flag";
        // The has-data flag together with a false GetFullData marks a value whose bytes were
        // dropped, as opposed to a blob that is really empty.
        EXPECT_FALSE(recs[size_t(i)]->GetFullData(b));
    }
    EXPECT_EQ(recs[2]->GetRawData(b).size(), 100);
    recs.clear();
    EXPECT_EQ(cache->Count(), 0) << "records leave the cache when destroyed";
}

TEST_F(BlobCacheFixture, RecordsLeavingInAnyOrderKeepCountAndAgeOfTheRest)
{
    // 100 blobs of 10 bytes stay far below this limit, so the count can fall only because records
    // are destroyed.
    cache->SetLimit(1 << 20);
    ReloadableDataSet ds;
    ds.FieldDefs().Add(QStringLiteral("B"), ftBlob);
    ds.Open();
    TField *b = ds.Fields()[0];
    std::vector<std::unique_ptr<TDLRecData>> recs;
    for (int i = 0; i < 100; ++i) {
        recs.push_back(ds.RecordStore()->CreateRecData(&MakeRecData<TDLRecData>));
        recs.back()->SetRawData(b, QByteArray(10, char(i)));
    }
    // Every other one goes, newest first, which leaves gaps all over the list.
    for (int i = 98; i >= 0; i -= 2)
        recs[size_t(i)].reset();
    EXPECT_EQ(cache->Count(), 50);
    // Walking from the newest: 10 + 10 + 10 bytes fit in 35, the fourth passes the limit.
    cache->SetLimit(35);
    auto newest = ds.RecordStore()->CreateRecData(&MakeRecData<TDLRecData>);
    newest->SetRawData(b, QByteArray(10, 'n'));
    EXPECT_EQ(cache->Count(), 3);
    // The survivors are the newest by age across the gaps: the new record, then 99 and 97. Record
    // 95 would bring the total to 40, above 35.
    for (TDLRecData *kept : {newest.get(), recs[99].get(), recs[97].get()}) {
        EXPECT_TRUE(cache->Contains(kept));
        EXPECT_EQ(kept->GetRawData(b).size(), 10);
    }
    EXPECT_FALSE(cache->Contains(recs[95].get()));
    EXPECT_TRUE(recs[95]->GetRawData(b).isEmpty());
    EXPECT_TRUE(recs[1]->GetRawData(b).isEmpty());
    recs.clear();
    // The one left is newest, which is held outside the vector.
    EXPECT_EQ(cache->Count(), 1);
}

TEST_F(BlobCacheFixture, ModifiedValuesAndMemoryStoresAreNeverDropped)
{
    ReloadableDataSet ds;
    ds.FieldDefs().Add(QStringLiteral("B"), ftBlob);
    ds.Open();
    TField *b = ds.Fields()[0];
    auto edited = ds.RecordStore()->CreateRecData(&MakeRecData<TDLRecData>);
    const Value bytes(QByteArray(100, 'e'));
    edited->SetField(b, &bytes); // an edit: the modified bit is set
    auto loaded = ds.RecordStore()->CreateRecData(&MakeRecData<TDLRecData>);
    // SetRawData stores bytes without marking an edit, as loading does, so this value may be
    // dropped although it is newer than the edited one.
    loaded->SetRawData(b, QByteArray(100, 'l'));
    auto newest = ds.RecordStore()->CreateRecData(&MakeRecData<TDLRecData>);
    newest->SetRawData(b, QByteArray(100, 'n'));
    EXPECT_EQ(edited->GetRawData(b), QByteArray(100, 'e')) << "an unposted edit survives";
    EXPECT_TRUE(loaded->GetRawData(b).isEmpty());

    TDLMemDataSet mem;
    mem.FieldDefs().Add(QStringLiteral("B"), ftBlob);
    mem.Open();
    std::vector<std::unique_ptr<TDLRecData>> memRecs;
    for (int i = 0; i < 4; ++i) {
        memRecs.push_back(mem.RecordStore()->CreateRecData(&MakeRecData<TDLRecData>));
        memRecs.back()->SetRawData(mem.Fields()[0], QByteArray(100, 'm'));
    }
    // The four blobs total 400 bytes, well over the limit of 128, yet each keeps its bytes.
    for (const auto &r : memRecs) {
        EXPECT_EQ(r->GetRawData(mem.Fields()[0]).size(), 100) << "a memory store holds the only copy";
        EXPECT_FALSE(cache->Contains(r.get()));
    }
}
