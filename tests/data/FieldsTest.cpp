/*
 * Exercises the dataset's field classes through in-memory datasets, then the number formatting,
 * number parsing and key value helpers. The tests built on oneField start inside a freshly
 * appended record, so they can assign to the field at once and then carry the record through Post,
 * Edit and Cancel. What they pin is behaviour that callers depend on: NULL against empty, the
 * class made for a type, the wording of errors, and when a blob stream's bytes reach the field.
 * The formatting and parsing tables pass their locale or separators in, so their results do not
 * hang on the machine's settings.
 */
#include "DataTestSupport.h"

#include "Vmx.Data.Tools.h"
#include "Vmx.DataSet.Fields.h"

#include <gtest/gtest.h>

using namespace vmx;
using datatest::HandlerCapture;
using datatest::text;

namespace {



// An open memory dataset with one field of the given type and one empty appended record.
std::unique_ptr<TDLMemDataSet> oneField(TFieldType type, int size = 0)
{
    // The definition has to be there before Open, which makes the field from it, and Append can
    // only follow Open. The caller owns the dataset, and field pointers taken from it must not
    // outlive it.
    auto ds = std::make_unique<TDLMemDataSet>();
    ds->FieldDefs().Add(QStringLiteral("F"), type, size);
    ds->Open();
    ds->Append();
    return ds;
}

} // namespace

TEST(DLFields, NullAndEmptyStayApartInEveryFieldClass)
{
    for (TFieldType type : {ftString, ftWideString, ftMemo, ftWideMemo, ftBlob, ftGraphic}) {
        SCOPED_TRACE(FieldTypeName(type).toStdString());
        auto ds = oneField(type, 10);
        TField *f = ds->Fields()[0];
        EXPECT_TRUE(f->IsNull());
        EXPECT_TRUE(f->AsVariant().isNull());
        // The two memo types are named so that they take the text path whatever IsBlobFieldType
        // says of them. Binary and graphic fields are left to the bytes path.
        const bool text = !IsBlobFieldType(type) || type == ftMemo || type == ftWideMemo;
        if (text) {
            // A null string is no value at all.
            f->SetAsString(QStringLiteral("x"));
            // The "x" assigned just before matters: without it the field would still be NULL from
            // Append, and the check would pass even if this assignment did nothing.
            f->SetAsString(QString());
            EXPECT_TRUE(f->IsNull());
        }
        if (text)
            f->SetAsString(QStringLiteral(""));
        else
            f->SetAsBytes(QByteArray());
        // Text fields tell null from empty by the string they are given. For bytes there is no
        // such difference: even a default QByteArray() is stored as an empty value, and only Clear
        // makes the field NULL.
        EXPECT_FALSE(f->IsNull()) << "an empty value is not NULL";
        EXPECT_FALSE(f->AsVariant().isNull());
        ds->Post();
        // First positions on the posted record, the only one there is, so the next check covers
        // the stored value and not just the finished edit.
        ds->First();
        EXPECT_FALSE(f->IsNull()) << "still empty, not NULL, after the post";
        ds->Edit();
        f->Clear();
        EXPECT_TRUE(f->IsNull());
        ds->Post();
        EXPECT_TRUE(f->IsNull());
    }
}

TEST(DLFields, DefaultClassesAreTheInHouseOnes)
{
    struct Case
    {
        TFieldType type;
        // A dynamic_cast also accepts descendants, so a class derived from the expected one passes
        // as well.
        bool (*isExpected)(TField *);
    } cases[] = {
        {ftBlob, [](TField *f) { return dynamic_cast<TDLBlobField *>(f) != nullptr; }},
        {ftGraphic, [](TField *f) { return dynamic_cast<TDLGraphicField *>(f) != nullptr; }},
        {ftMemo, [](TField *f) { return dynamic_cast<TDLMemoField *>(f) != nullptr; }},
        {ftWideMemo, [](TField *f) { return dynamic_cast<TDLWideMemoField *>(f) != nullptr; }},
        {ftString, [](TField *f) { return dynamic_cast<TDLStringField *>(f) != nullptr; }},
        {ftWideString, [](TField *f) { return dynamic_cast<TDLWideStringField *>(f) != nullptr; }},
        {ftFloat, [](TField *f) { return dynamic_cast<TDLFloatField *>(f) != nullptr; }},
        {ftCurrency, [](TField *f) { return dynamic_cast<TDLCurrencyField *>(f) != nullptr; }},
        {ftLargeint, [](TField *f) { return dynamic_cast<TLargeintField *>(f) != nullptr; }},
    };
    for (const Case &c : cases) {
        // DefaultFieldClass returns a creator that is handed the type a second time. The field
        // made here belongs to no dataset, so the unique_ptr has to free it.
        std::unique_ptr<TField> f = DefaultFieldClass(c.type)(c.type);
        EXPECT_TRUE(c.isExpected(f.get())) << FieldTypeName(c.type).toStdString();
        EXPECT_EQ(f->DataType(), c.type);
    }
    TDLMemDataSet ds;
    // Adding the definition is accepted; the error comes from Open, when a field would have to be
    // made for it.
    ds.FieldDefs().Add(QStringLiteral("S"), ftSmallint);
    EXPECT_THROW(ds.Open(), EDatabaseError) << "a type the store does not keep has no field class";
}

TEST(DLFields, WideStringKeepsTextLongerThanItsSize)
{
    auto ds = oneField(ftWideString, 5);
    TField *f = ds->Fields()[0];
    f->SetAsString(text("0123456789"));
    ds->Post();
    EXPECT_EQ(f->AsString(), text("0123456789"));
    // Ten UTF-16 units take 20 bytes, and 2 more make 22. By the same sum the declared size of 5
    // would give 12, so DataSize follows the value here and not the definition.
    EXPECT_EQ(f->DataSize(), 22) << "raised to the value's bytes, plus 2";
}

TEST(DLFields, GuidTextRoundTrips)
{
    // 38 is the length of the braced form: 32 hex digits, 4 dashes and 2 braces.
    auto ds = oneField(ftGuid, 38);
    TField *f = ds->Fields()[0];
    // The input is lower case and has no braces, but it reads back upper case and braced. Code
    // that compares GUID texts must therefore expect the normalised form, not the one assigned.
    f->SetAsString(text("12345678-9abc-def0-1122-334455667788"));
    EXPECT_EQ(f->AsString(), text("{12345678-9ABC-DEF0-1122-334455667788}"));
    EXPECT_EQ(TDLDataSet::GetFieldAsString(f, true), text("'{12345678-9ABC-DEF0-1122-334455667788}'"));
    EXPECT_THROW(f->SetAsString(text("not a guid")), EDatabaseError);
}

TEST(DLFields, BlobStreams)
{
    auto ds = oneField(ftBlob);
    TField *f = ds->Fields()[0];
    f->SetAsBytes(QByteArray("abc"));
    ds->Post();
    // A try block is used instead of EXPECT_THROW because the message is checked too, including
    // its trailing space.
    try {
        ds->CreateBlobStream(f, bmWrite);
        FAIL() << "a write stream opened in browse state";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.message(), text("Not editing "));
    }
    // Reading needs no edit state, so this works right after the post.
    EXPECT_EQ(ds->CreateBlobStream(f, bmRead)->ReadAll(), QByteArray("abc"));

    ds->Edit();
    // The returned stream is a temporary that is destroyed at the end of this statement. Opening
    // for write does not keep the old "abc", so the field ends up empty without a single write.
    ds->CreateBlobStream(f, bmWrite); // nothing written
    EXPECT_FALSE(f->IsNull()) << "an empty value, not NULL";
    EXPECT_TRUE(f->AsBytes().isEmpty());
    {
        // The inner scope destroys the stream before the field is read, since a stream may hand
        // over its bytes only when it ends. The value was empty before, so "xyz" is all there is
        // afterwards.
        auto stream = ds->CreateBlobStream(f, bmReadWrite);
        stream->Seek(0, 2);
        stream->WriteBytes(QByteArray("xyz"));
    }
    EXPECT_EQ(f->AsBytes(), QByteArray("xyz"));
    // Writing through a stream has to mark the field as modified in the active record, just as an
    // assignment would.
    EXPECT_TRUE(TDLDataSet::GetActiveRecData(ds.get())->GetModified(f));
    ds->Post();

    // Read-only is a matter of the field: the dataset still enters edit state, and the refusal
    // comes from CreateBlobStream.
    f->SetReadOnly(true);
    ds->Edit();
    try {
        ds->CreateBlobStream(f, bmWrite);
        FAIL() << "a write stream on a read-only field";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.message(), text("Field is ReadOnly F"));
    }
    ds->Cancel();
    // The field's type is checked for reading too, not just for writing.
    auto people = datatest::makePeople({{1, text("a")}});
    try {
        people->CreateBlobStream(people->FieldByName(QStringLiteral("ID")), bmRead);
        FAIL() << "a blob stream over an integer field";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.message(), text("Not a blob field"));
    }
}

TEST(DLFields, BlobStreamNeverWritesIntoAnotherRecord)
{
    // Must be in place before the stream is dropped, because the stream's late failure is expected
    // here as a message and not as an exception from reset().
    HandlerCapture handler;
    auto ds = oneField(ftWideMemo);
    TField *f = ds->Fields()[0];
    f->SetAsString(text("first"));
    ds->Post();
    ds->Append();
    f->SetAsString(text("second"));
    ds->Post();
    ds->First();
    ds->Edit();
    auto stream = ds->CreateBlobStream(f, bmWrite);
    stream->WriteBytes(StringToBytes(text("late")));
    // The edit ends while the stream still holds "late". After Next the current record is
    // "second", so a stream that simply wrote to the current record on its end would overwrite the
    // wrong one.
    ds->Cancel();
    ds->Next();
    stream.reset();
    EXPECT_EQ(handler.messages.size(), 1);
    EXPECT_EQ(f->AsString(), text("second"));
    ds->First();
    EXPECT_EQ(f->AsWideString(), text("first"));
}

TEST(DLFields, NumberTexts)
{
    auto ds = oneField(ftCurrency);
    auto *cur = static_cast<TDLCurrencyField *>(ds->Fields()[0]);
    cur->SetAsFloat(1234.5);
    cur->SetScale(2);
    EXPECT_TRUE(cur->DisplayText().contains(text("1234.50"))) << cur->DisplayText().toStdString();
    EXPECT_EQ(cur->Text(), text("1234.50"));
    // Currency fields keep a negative scale as a setting of its own, whereas the float field below
    // turns -3 into 0. Both cap the scale at 15.
    cur->SetScale(-1);
    EXPECT_EQ(cur->Scale(), -1) << "a negative scale stays: the locale's decimals";
    EXPECT_TRUE(cur->DisplayText().contains(text("1234.50")));
    cur->SetScale(40);
    EXPECT_EQ(cur->Scale(), 15);
    cur->Clear();
    EXPECT_EQ(cur->DisplayText(), QString());

    auto fds = oneField(ftFloat);
    auto *fl = static_cast<TDLFloatField *>(fds->Fields()[0]);
    fl->SetScale(-3);
    EXPECT_EQ(fl->Scale(), 0);
    fl->SetScale(99);
    EXPECT_EQ(fl->Scale(), 15);
    fl->SetAsFloat(-1234.5);
    // The scale of 15 adds no zeros here, while the currency field's scale of 2 padded 1234.5 to
    // 1234.50.
    EXPECT_EQ(fl->Text(), text("-1234.5"));
    // The section after the semicolon formats negative values and supplies their sign itself, so
    // the parentheses replace the minus.
    fl->SetDisplayFormat(text("#,##0.00;(#,##0.00)"));
    EXPECT_EQ(fl->DisplayText(), text("(1,234.50)"));
    EXPECT_EQ(fl->Text(), text("(1,234.50)")) << "no edit format: the display format";
    fl->SetEditFormat(text("0.0"));
    EXPECT_EQ(fl->Text(), text("-1234.5"));
}

TEST(NumberFormats, FormatFloatTable)
{
    // The C locale fixes "." for decimals and "," for thousands.
    const QLocale c = QLocale::c();
    struct Case
    {
        // Semicolons separate the sections for positive, negative and zero values. A 0 forces a
        // digit and a # leaves it out, so 0.5 under "#.##" has no leading zero. The sign is
        // settled after rounding: -0.04 under "0.0" rounds to zero and loses its minus.
        const char *format;
        double value;
        const char *expected;
    } cases[] = {
        {"0.###", 1.5, "1.5"},
        {"0.00", 2, "2.00"},
        {"#.##", 0.5, ".5"},
        {"00000", 42, "00042"},
        {"#,##0", 1234567, "1,234,567"},
        {"#,##0.00;(#,##0.00)", -1234.5, "(1,234.50)"},
        {"0.00;-0.00;'zero'", 0, "zero"},
        {"0.0", -0.04, "0.0"},
        {"'EUR '0.00", 3.14159, "EUR 3.14"},
        {"0%", 12, "12%"},
    };
    for (const Case &tc : cases)
        EXPECT_EQ(FormatFloat(text(tc.format), tc.value, c), text(tc.expected)) << tc.format;
}

TEST(DataTools, TolerantNumberParsing)
{
    const TFormatSettings us; // "." decimals, "," thousands
    TFormatSettings de;
    de.DecimalSeparator = u',';
    de.ThousandSeparator = u'.';
    // Thousand separators are optional, but where they stand they must split off groups of three:
    // "12,345" is read and "1,2345" is refused.
    struct IntCase
    {
        const char *text;
        bool ok;
        qint64 value;
    } ints[] = {{"1,234,567", true, 1234567}, {"1,23,4567", false, 0}, {"-12", true, -12},
                {"1,2345", false, 0}, {"12,345", true, 12345}, {"abc", false, 0}};
    for (const IntCase &c : ints) {
        qint64 v = 0;
        EXPECT_EQ(TryTextToInt64(text(c.text), v, us), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    // Parentheses mean a negative number, and blanks around it are ignored. With the German
    // settings "1.5" fails because the dot is then a thousand separator with one digit behind it.
    // A value past a double's range, such as 1e400, counts as a failure and not as infinity.
    struct FloatCase
    {
        const char *text;
        const TFormatSettings *settings;
        bool ok;
        double value;
    } floats[] = {
        {"(1,234.50)", &us, true, -1234.5},
        {"1,234.5", &us, true, 1234.5},
        {"1.5e3", &us, true, 1500},
        {"1,23", &us, false, 0}, // a misplaced separator is not silently 123
        {"1.234,5", &de, true, 1234.5},
        {"1,5", &de, true, 1.5},
        {"1.5", &de, false, 0},
        {"(12)", &us, true, -12},
        {"", &us, false, 0},
        {"+2.5", &us, true, 2.5},
        {" -.5 ", &us, true, -0.5},
        {"5.", &us, true, 5},
        {"1e", &us, false, 0},
        {"+-1", &us, false, 0},
        {"1e400", &us, false, 0},
        {"12abc", &us, false, 0},
        {"0.30000000000000004", &us, true, 0.30000000000000004},
    };
    for (const FloatCase &c : floats) {
        double v = 0;
        EXPECT_EQ(TryTextToFloat(text(c.text), v, *c.settings), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
}

TEST(DataTools, KeyValuesAndArrays)
{
    auto ds = datatest::makePeople({{7, text("x")}});
    std::vector<Value> values;
    // Names are split at semicolons, and blanks and brackets around them are dropped. The values
    // come back in the order of the list, so "x" precedes 7.
    GetFieldValues(*ds, QStringLiteral("Name; [ID]"), values);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], Value(text("x")));
    EXPECT_EQ(values[1].toInt32(), 7);
    EXPECT_THROW(GetFieldValues(*ds, QStringLiteral("Nope"), values), EDatabaseError);
    // NULL and an unset value give no elements, a single value gives one, and an array gives its
    // own elements.
    EXPECT_TRUE(VariantToArray(Value::null()).empty());
    EXPECT_TRUE(VariantToArray(Value()).empty());
    EXPECT_EQ(VariantToArray(Value(3)).size(), 1u);
    EXPECT_EQ(VariantToArray(Value(std::vector<Value>{Value(1), Value(2)})).size(), 2u);
}
