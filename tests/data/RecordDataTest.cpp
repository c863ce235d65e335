// SQLite records: conversion by field type and storage class, suspicious values, dates and
// GUIDs written under the storage settings; the date and time field classes.
#include "Vmx.Data.DateTime.h"
#include "Vmx.MemDataSet.h"
#include "Vmx.SQLite3.DataSetData.h"
#include "Vmx.SQLite3.DataTypes.Storage.h"

#include "TestSupport.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cstring>

using namespace vmx;

namespace {

// A memory dataset whose records are SQLite records.
class SQLiteRecordDataSet : public TDLMemDataSet
{
public:
    // Has the dataset build its records as TDLSQLiteRecData, which the cast in SetUp depends on.
    TRecDataClass GetRecordClass() override { return &MakeRecData<TDLSQLiteRecData>; }
};

// Integers are stored as 64 bits whatever the width of the field, so this serves the 32-bit field
// too.
QByteArray int64Bytes(qint64 v)
{
    return Int64ToBytes(v);
}

// Reads up to the terminating zero, so the text can't contain one.
QByteArray textBytes(const char16_t *text)
{
    return StringToBytes(QString::fromUtf16(text));
}

// Holds one appended record with a field of each tested type. Tests reach the same data from two
// sides: through the fields, as an application would, and through rec, which shows the storage
// class and stored form.
class RecordDataTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The storage settings are global. They are reset before and after each test, so one that
        // changes them, or fails half way, doesn't affect the next.
        InitializeStorageSettings();
        auto &defs = ds.FieldDefs();
        defs.Add(QStringLiteral("s"), ftWideString, 40);
        defs.Add(QStringLiteral("b"), ftBoolean);
        defs.Add(QStringLiteral("f"), ftFloat);
        defs.Add(QStringLiteral("d"), ftDateTime);
        defs.Add(QStringLiteral("dd"), ftDate);
        defs.Add(QStringLiteral("l"), ftLargeint);
        defs.Add(QStringLiteral("i"), ftInteger);
        defs.Add(QStringLiteral("g"), ftGuid);
        defs.Add(QStringLiteral("m"), ftBlob);
        ds.Open();
        ds.Append();
        // Borrowed from the dataset, and valid only while the appended record stays the active
        // one.
        rec = dynamic_cast<TDLSQLiteRecData *>(ds.GetActiveRecData());
        ASSERT_NE(rec, nullptr);
    }
    void TearDown() override { InitializeStorageSettings(); }

    TField *field(const char *name) { return ds.FieldByName(QString::fromLatin1(name)); }

    // Puts a value into the record as the connection's loading does.
    void store(const char *name, int storageClass, const QByteArray &raw)
    {
        TField *f = field(name);
        // Going past the field's setters lets the storage class disagree with the field type,
        // which the setters would not produce and the matrix needs.
        rec->SetStorageClass(f, storageClass);
        rec->SetRawData(f, raw);
        rec->SetHasData(f, true);
    }

    SQLiteRecordDataSet ds;
    TDLSQLiteRecData *rec = nullptr;
};

// The plain 36-character form. Tests add braces to it or cut it to 35 characters to make it
// invalid.
const QString kGuidText = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");

} // namespace

TEST_F(RecordDataTest, ConversionAndSuspiciousMatrix)
{
    const QUuid guid = QUuid::fromString(u'{' + kGuidText + u'}');
    struct Case
    {
        const char *field;
        int storageClass;
        QByteArray raw;
        // Halves in integer fields go to the even neighbour: 2.5 reads as 2 and 3.5 as 4. A number
        // out of range, such as 1e30, or text that isn't a number reads as 0.
        Value expected;
        // Tells whether the stored class suits the field type, not whether the conversion worked.
        // The text "-42" reads correctly in an integer field and is still flagged, while an
        // integer in a float field is not. Date and GUID fields accept several forms, and are
        // flagged when no date or GUID comes out, or for a date kept in a blob.
        bool suspicious;
    };
    // Dates count days from 1899-12-30, which is 0. Julian days start at noon, so 2458850.5 is
    // this date at midnight and the whole number 2458851 is noon, half a day later.
    const double jan2 = *TryEncodeDate(2020, 1, 2);
    // One byte more than a 64-bit integer has. As a boolean it is expected to read false although
    // no byte is zero, while a single such byte reads true.
    QByteArray nineBytes(9, '\1');
    const Case cases[] = {
        {"l", scText, textBytes(u"123abc"), Value(qint64(0)), true},
        {"l", scInteger, int64Bytes(5), Value(qint64(5)), false},
        {"l", scFloat, FloatToBytes(2.5), Value(qint64(2)), true},
        {"l", scFloat, FloatToBytes(1e30), Value(qint64(0)), true},
        {"l", scText, textBytes(u"-42"), Value(qint64(-42)), true},
        // SQLite gives every integer in 64 bits; a 32-bit field reads it, not nothing.
        {"i", scInteger, int64Bytes(5), Value(qint32(5)), false},
        {"i", scInteger, int64Bytes(-7), Value(qint32(-7)), false},
        {"i", scText, textBytes(u"12"), Value(qint32(12)), true},
        {"i", scFloat, FloatToBytes(3.5), Value(qint32(4)), true},
        {"b", scText, textBytes(u"true"), Value(true), true},
        {"b", scText, textBytes(u"TRUE"), Value(true), true},
        {"b", scText, textBytes(u"-1"), Value(true), true},
        {"b", scText, textBytes(u"yes"), Value(false), true},
        {"b", scInteger, int64Bytes(0), Value(false), false},
        {"b", scInteger, int64Bytes(7), Value(true), false},
        {"b", scFloat, FloatToBytes(0.5), Value(false), true},
        {"b", scFloat, FloatToBytes(1.5), Value(true), true},
        {"b", scBlob, QByteArray(1, '\1'), Value(true), true},
        {"b", scBlob, nineBytes, Value(false), true},
        {"s", scInteger, int64Bytes(42), Value(QStringLiteral("42")), true},
        {"s", scFloat, FloatToBytes(2.5), Value(QStringLiteral("2.5")), true},
        {"s", scText, textBytes(u"x"), Value(QStringLiteral("x")), false},
        {"s", scBlob, textBytes(u"hi"), Value(QStringLiteral("hi")), true},
        {"f", scText, textBytes(u"2.5"), Value(2.5), true},
        {"f", scText, textBytes(u"abc"), Value(0.0), true},
        {"f", scInteger, int64Bytes(3), Value(3.0), false},
        {"f", scBlob, FloatToBytes(1.25), Value(1.25), true},
        {"d", scText, textBytes(u"2020-01-02"), Value::fromDateTime(jan2), false},
        // What is no date is handed out as the text of what is stored, not as 1899-12-30.
        {"d", scText, textBytes(u"garbage"), Value(QStringLiteral("garbage")), true},
        {"d", scInteger, int64Bytes(1577959200), Value(QStringLiteral("1577959200")), true},
        // A real 1899-12-30 is no failure.
        {"d", scText, textBytes(u"1899-12-30"), Value::fromDateTime(0), false},
        {"d", scFloat, FloatToBytes(2458850.5), Value::fromDateTime(jan2), false},
        {"d", scInteger, int64Bytes(2458851), Value::fromDateTime(jan2 + 0.5), false},
        {"d", scBlob, textBytes(u"2020-01-02"), Value::fromDateTime(jan2), true},
        {"g", scText, textBytes(reinterpret_cast<const char16_t *>(kGuidText.utf16())), Value(GUIDToBytes(guid)), false},
        {"g", scText, StringToBytes(kGuidText.left(35)), Value(GUIDToBytes(QUuid())), true},
        {"g", scText, StringToBytes(u'{' + kGuidText + u'}'), Value(GUIDToBytes(guid)), false},
        {"g", scText, QByteArray(), Value(GUIDToBytes(QUuid())), true},
        {"g", scBlob, GUIDToBytes(guid), Value(GUIDToBytes(guid)), false},
        {"g", scInteger, int64Bytes(1), Value(GUIDToBytes(QUuid())), true},
        {"m", scText, textBytes(u"t"), Value(textBytes(u"t")), true},
        {"m", scBlob, QByteArray("\x01\x02", 2), Value(QByteArray("\x01\x02", 2)), false},
    };
    // The cases share one record; store() replaces class, bytes and flag, so nothing carries over
    // from the case before.
    for (const Case &c : cases) {
        store(c.field, c.storageClass, c.raw);
        Value v;
        // Succeeds for unreadable content too: the caller gets a substitute value, and only
        // IsSuspicious tells that it is one.
        ASSERT_TRUE(rec->GetField(field(c.field), &v)) << c.field;
        EXPECT_EQ(v, c.expected) << c.field << " class " << c.storageClass << " got "
                                 << v.toString().toStdString();
        EXPECT_EQ(rec->IsSuspicious(field(c.field)), c.suspicious)
            << c.field << " class " << c.storageClass << " " << v.toString().toStdString();
    }
    // Without a value nothing is suspicious.
    rec->SetField(field("l"), nullptr);
    // Setting the field from a null pointer cleared it, although its last stored content was
    // flagged text.
    EXPECT_FALSE(rec->IsSuspicious(field("l")));
}

TEST_F(RecordDataTest, NumbersInUnixTimesFollowTheSetting)
{
    // 1577959200 seconds are 18263 days, which lead to 2020-01-02, and 36000 seconds, which are
    // 10:00; no time zone is applied. Under the settings of the matrix test the same number is no
    // date and is flagged.
    StorageSettings().DefaultNumTimeType = ntUnixTimeSec;
    store("d", scInteger, int64Bytes(1577959200));
    EXPECT_EQ(field("d")->AsString(), QStringLiteral("2020-01-02 10:00:00.000"));
    // Numeric text is read by the same kind.
    store("d", scText, textBytes(u"1577959200"));
    EXPECT_EQ(field("d")->AsString(), QStringLiteral("2020-01-02 10:00:00.000"));
}

TEST_F(RecordDataTest, DatesAndGuidsAreWrittenByTheSettings)
{
    // The 750 milliseconds show which stored forms keep the fraction of a second.
    const double when = *TryEncodeDateTime({2020, 1, 2, 10, 0, 0, 750});
    TField *d = field("d");
    TField *dd = field("dd");
    struct Case
    {
        TTimeType timeType;
        TNumTimeType numType;
        TField *field;
        Value expected;
    };
    // In whole seconds the .750 is cut off, not rounded up: 1577959200, against 1577959200750 in
    // milliseconds. For the text forms the number kind plays no part. The ntBorland form stores
    // the day count unchanged.
    const Case cases[] = {
        {ttText, ntJulianDay, d, Value(QStringLiteral("2020-01-02 10:00:00.750"))},
        {ttText, ntJulianDay, dd, Value(QStringLiteral("2020-01-02"))},
        {ttTextISO8601, ntJulianDay, d, Value(QStringLiteral("2020-01-02T10:00:00.750"))},
        {ttNumeric, ntUnixTimeMilliSec, d, Value(qint64(1577959200750))},
        {ttNumeric, ntUnixTimeSec, d, Value(qint64(1577959200))},
        {ttNumeric, ntUnixTimeMicroSec, d, Value(qint64(1577959200750000))},
        {ttNumeric, ntBorland, d, Value(when)},
    };
    for (const Case &c : cases) {
        StorageSettings().DefaultTimeType = c.timeType;
        StorageSettings().DefaultNumTimeType = c.numType;
        // An empty cell takes the settings' form; one holding a value would keep its own.
        c.field->Clear();
        // The date-only field is given midnight, the others the full time.
        c.field->SetAsDateTime(c.field == dd ? *TryEncodeDate(2020, 1, 2) : when);
        // GetActualValue shows the form that is stored; GetField would convert it back to a date
        // and hide the difference.
        EXPECT_EQ(rec->GetActualValue(c.field), c.expected) << int(c.timeType) << "/" << int(c.numType);
        EXPECT_FALSE(rec->IsSuspicious(c.field));
    }
    StorageSettings().DefaultTimeType = ttNumeric;
    StorageSettings().DefaultNumTimeType = ntJulianDay;
    d->Clear();
    d->SetAsDateTime(when);
    EXPECT_EQ(rec->GetStorageClass(d), scFloat);
    // 10:00:00.750 is 0.4166753 of a day, added to 2458850.5. The tolerance of 1e-6 day is under a
    // tenth of a second, so losing the 750 milliseconds would still be noticed.
    EXPECT_NEAR(rec->GetActualValue(d).toDouble(), 2458850.9166753, 1e-6);

    TField *g = field("g");
    const QUuid guid = QUuid::fromString(u'{' + kGuidText + u'}');
    const struct
    {
        TGuidType type;
        Value expected;
    } guids[] = {
        {gtBlob, Value(GUIDToBytes(guid))},
        {gtText, Value(kGuidText)},
        {gtTextWithBraces, Value(u'{' + kGuidText + u'}')},
    };
    for (const auto &c : guids) {
        StorageSettings().DefaultGuidType = c.type;
        const Value bytes(GUIDToBytes(guid));
        // Cleared first so that each form is written into an empty cell, as with the dates above.
        rec->SetField(g, nullptr);
        rec->SetField(g, &bytes);
        EXPECT_EQ(rec->GetActualValue(g), c.expected) << int(c.type);
        Value back;
        rec->GetField(g, &back);
        // Whatever form is stored, the field reads back the same 16 bytes, so the setting stays
        // invisible to users of the field.
        EXPECT_EQ(back, Value(GUIDToBytes(guid)));
    }
}

TEST_F(RecordDataTest, NullAndNativeDataTakeTheDefaultClass)
{
    TField *s = field("s");
    s->SetAsString(QStringLiteral("x"));
    EXPECT_EQ(rec->GetStorageClass(s), scText);
    s->Clear();
    EXPECT_EQ(rec->GetStorageClass(s), scNull);
    EXPECT_TRUE(rec->GetActualValue(s).isNull());
    // The cell was just cleared and has class scNull; writing raw bytes must give it the class of
    // its field type again.
    rec->SetNativeData(s, textBytes(u"y"));
    EXPECT_EQ(rec->GetStorageClass(s), scText);
    field("l")->SetAsLargeInt(3);
    EXPECT_EQ(rec->GetStorageClass(field("l")), scInteger);
    field("i")->SetAsInteger(-3);
    EXPECT_EQ(rec->GetStorageClass(field("i")), scInteger);
    // The 32-bit field's value is widened to 64 bits in its stored form, while the field itself
    // still reads -3.
    EXPECT_EQ(rec->GetActualValue(field("i")), Value(qint64(-3))) << "written to the file as an integer";
    EXPECT_EQ(field("i")->AsInteger(), -3);
    field("f")->SetAsFloat(1.5);
    EXPECT_EQ(rec->GetStorageClass(field("f")), scFloat);

    // A database in another encoding gets its text in that encoding.
    rec->SetEncoding(TEncoding::UTF8());
    // Five bytes of UTF-8, two for each accented letter. The record decodes them for AsString and
    // returns them unchanged as native data.
    rec->SetNativeData(s, QByteArray("\xc3\xa9t\xc3\xa9"));
    rec->SetHasData(s, true);
    EXPECT_EQ(s->AsString(), QStringLiteral("été"));
    EXPECT_EQ(rec->GetNativeData(s), QByteArray("\xc3\xa9t\xc3\xa9"));

    // Memo text from numbers.
    EXPECT_EQ(DefaultStorageClass(ftGuid), scBlob);
    // These classes follow from the field type alone, without any record, under the settings that
    // SetUp leaves.
    EXPECT_EQ(DefaultStorageClass(ftBoolean), scInteger);
    EXPECT_EQ(DefaultStorageClass(ftInteger), scInteger);
    EXPECT_EQ(DefaultStorageClass(ftString), scText);
}

TEST(DateTimeFields, TextAndAssignment)
{
    // A plain memory dataset, so the date and time field classes are tested without SQLite records
    // beneath them.
    TDLMemDataSet ds;
    ds.FieldDefs().Add(QStringLiteral("dt"), ftDateTime);
    ds.FieldDefs().Add(QStringLiteral("d"), ftDate);
    ds.FieldDefs().Add(QStringLiteral("t"), ftTime);
    ds.Open();
    ds.Append();
    TField *dt = ds.FieldByName(QStringLiteral("dt"));
    TField *d = ds.FieldByName(QStringLiteral("d"));
    TField *t = ds.FieldByName(QStringLiteral("t"));
    // The dataset picks the field class by the declared type; the checks below rely on each
    // class's own text format.
    ASSERT_NE(dynamic_cast<TDLDateTimeField *>(dt), nullptr);
    ASSERT_NE(dynamic_cast<TDLDateField *>(d), nullptr);
    ASSERT_NE(dynamic_cast<TDLTimeField *>(t), nullptr);

    // A default-made QLocale copies the current default, which is global to the process and has to
    // be put back.
    const QLocale saved;
    // German writes dates with dots and decimals with a comma, so text that followed the locale
    // would differ from the fixed form expected below.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // All three get the same text and keep just their part: the date field drops the time, the
    // time field drops the date.
    for (TField *f : {dt, d, t})
        f->SetAsString(QStringLiteral("2020-01-02 10:20:30.004"));
    EXPECT_EQ(dt->Text(), QStringLiteral("2020-01-02 10:20:30.004"));
    EXPECT_EQ(dt->DisplayText(), QStringLiteral("2020-01-02 10:20:30.004"));
    EXPECT_EQ(d->Text(), QStringLiteral("2020-01-02"));
    EXPECT_EQ(t->Text(), QStringLiteral("10:20:30.004"));
    QLocale::setDefault(saved);

    // Unreadable text raises and keeps the value; empty text means NULL.
    EXPECT_THROW(dt->SetAsString(QStringLiteral("2020-02-30")), EDatabaseError);
    EXPECT_EQ(dt->Text(), QStringLiteral("2020-01-02 10:20:30.004"));
    dt->SetAsString(QString());
    EXPECT_TRUE(dt->IsNull());
    EXPECT_EQ(dt->Text(), QString());
    dt->SetAsString(QStringLiteral("1899-12-30"));
    // This date is day 0, so a zero value must not be mistaken for NULL.
    EXPECT_FALSE(dt->IsNull());
    EXPECT_EQ(dt->AsDateTime(), 0.0);
}

// The filter reads every record's text into one value: each read must give exactly the text
// stored, longer or shorter than the one before, and must leave a copy taken earlier alone.
TEST(RecordText, ReadingIntoOneValueLeavesEarlierCopiesAlone)
{
    TDLMemDataSet ds;
    ds.FieldDefs().Add(QStringLiteral("s"), ftWideString, 40);
    ds.Open();
    ds.Append();
    TField *s = ds.FieldByName(QStringLiteral("s"));
    const TDLRecData *rec = ds.GetActiveRecData();
    // Looked up once and reused, since the position of a field doesn't change from one read to the
    // next.
    const int index = rec->FieldIndex(s);
    Value read;
    // The lengths go down to nothing and up again, so characters left over from the previous text
    // would show in the comparison.
    for (const QString &text : {QStringLiteral("a longer text"), QStringLiteral("short"), QStringLiteral(""),
                                QStringLiteral("\u00e9t\u00e9"), QStringLiteral("a longer text again")}) {
        s->SetAsString(text);
        // Must succeed for the empty text as well: in a text field that is a value, unlike in the
        // date fields, where it means NULL.
        ASSERT_TRUE(rec->ReadAt(index, ftWideString, &read));
        EXPECT_EQ(read.toString(), text);
    }
    // Taken before the next read into the same value. If both shared a buffer and the read wrote
    // into it in place, this copy would change to "next".
    const Value copy = read;
    s->SetAsString(QStringLiteral("next"));
    ASSERT_TRUE(rec->ReadAt(index, ftWideString, &read));
    EXPECT_EQ(read.toString(), QStringLiteral("next"));
    EXPECT_EQ(copy.toString(), QStringLiteral("a longer text again"));
    ds.Cancel();
}
