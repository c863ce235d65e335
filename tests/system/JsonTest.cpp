/*
 * Exercises the JSON serializer from object level down to plain text. The golden tests pin the
 * exact characters written for each kind of property, and the round-trip test reads such text back
 * and compares properties. Further tests fix what reading tolerates, which message each error
 * carries and who frees the items that reading creates. Objects travel as a Type and Value pair,
 * so tests that create objects from a class name call RegisterTestClasses first. The last test
 * works on bare JSON values and the parser, without objects.
 */
#include "ObjectTestClasses.h"
#include "TestSupport.h"

#include "Vmx.Json.h"
#include "Vmx.Rtti.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vmx;
using namespace testobjects;

namespace {

// Turns a thrown Exception into its message, so that tests can compare error texts directly. If
// nothing is thrown, the fixed "(no error)" text comes back and the comparison fails visibly.
// Exceptions of other types are not caught here and fail the calling test.
QString errorOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const Exception &e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

} // namespace

TEST(Json, GoldenListWithNestedObjectsAndNonAsciiText)
{
    TSampleList list;
    list.m_name = QStringLiteral("Liste/1");
    list.Add(new TSampleChild(QStringLiteral("Ärger\t\"x\""), 1));
    list.Add(new TSampleChild(QStringLiteral("日本"), -2));
    EXPECT_EQ(ObjectToJSONText(&list),
              QStringLiteral(R"({"Type":"TSampleList","Value":{"Items":[)"
                             R"({"Type":"TSampleChild","Value":{"Name":"\u00C4rger\t\"x\"","Size":1}},)"
                             R"({"Type":"TSampleChild","Value":{"Name":"\u65E5\u672C","Size":-2}}],)"
                             R"("Name":"Liste\/1"}})"));
    // A null object is written as an empty object, not as null; the null Link in the next test
    // takes the same form.
    EXPECT_EQ(ObjectToJSONText(nullptr), QStringLiteral("{}"));
}

TEST(Json, GoldenEveryPropertyKind)
{
    TSample s;
    s.m_number = -7;
    // Above 2147483647, so this value would turn negative if it passed through a signed 32-bit
    // integer.
    s.m_count = 4000000000u;
    // This is 2^53 + 1, which a double can't hold; the last digit survives only if the value stays
    // an integer all the way to the text.
    s.m_big = Q_INT64_C(9007199254740993);
    s.m_ratio = 0.1;
    s.m_flag = true;
    s.m_mode = TSample::mdSafe;
    // A set is written as one string with its element names joined by commas, here
    // "opRead,opShare".
    s.m_options = TSample::opRead | TSample::opShare;
    s.m_text = QStringLiteral("a\x01" "b\x7F");
    s.m_letter = QChar(u'ß');
    s.m_ident = QStringLiteral("Main");
    s.m_file = QStringLiteral("/tmp/a.db");
    s.m_folder = QStringLiteral("");
    // JSON has no NaN, so null is expected in the text.
    s.m_when = std::numeric_limits<double>::quiet_NaN();
    // Red sits in the lowest byte: 1 + 2 * 256 + 3 * 65536 = 197121, the number expected below.
    s.m_colour = TColor::FromRgb(1, 2, 3);
    s.m_font = TFont(QStringLiteral("Mono"), 10, TFont::fsBold | TFont::fsItalic, TColor(255));
    s.m_child.SetName(QStringLiteral("kid"));
    EXPECT_EQ(ObjectToJSONText(&s),
              QStringLiteral(R"({"Type":"TSample","Value":{"Number":-7,"Count":4000000000,)"
                             R"("Big":9007199254740993,"Ratio":0.1,"Flag":true,"Mode":"mdSafe",)"
                             R"("Options":"opRead,opShare","Text":"a\u0001b)")
                  + QChar(0x7F)
                  + QStringLiteral(R"(","Letter":"\u00DF","Ident":"Main","File":"\/tmp\/a.db",)"
                                   R"("Folder":"","When":null,"Colour":197121,)"
                                   R"("Font":{"Type":"TFont","Value":{"Name":"Mono","Size":10,"Color":255,"Style":"fsBold,fsItalic"}},)"
                                   R"("Lines":{"Type":"TStringList","Value":{"Items":[]}},)"
                                   R"("Child":{"Type":"TSampleChild","Value":{"Name":"kid","Size":0}},)"
                                   R"("Link":{},"Computed":-3}})"));
}

TEST(Json, RoundTripOfEveryKind)
{
    // CreateObjectFromJSON at the end of this test finds classes by name, so they must be
    // registered before it runs.
    RegisterTestClasses();
    TSample a;
    // The integer properties take the ends of their ranges, where a wrong width or sign on either
    // way would show.
    a.m_number = std::numeric_limits<int>::min();
    a.m_count = std::numeric_limits<uint>::max();
    a.m_big = std::numeric_limits<qint64>::min();
    // One third has no short decimal form. The check on m_ratio below compares exactly, so the
    // text must carry enough digits to give back the same double.
    a.m_ratio = 1.0 / 3.0;
    a.m_flag = true;
    a.m_mode = TSample::mdFast;
    a.m_options = TSample::opWrite;
    // Mixes characters that have short escapes, a control character that has none, a Latin-1
    // letter and a character outside the basic plane, which needs a surrogate pair.
    a.m_text = QStringLiteral("\"\\/\b\f\n\r\t\x1F \u00FF \U0001F600 end");
    a.m_letter = QChar(u'\\');
    a.m_ident = QStringLiteral("Tab le");
    a.m_file = QStringLiteral("C:\\x.db");
    a.m_folder = QStringLiteral("/home/ü");
    a.m_when = 45000.123456789;
    // A negative colour has to come back with its sign.
    a.m_colour = TColor(-16777201);
    a.m_font = TFont(QStringLiteral("Sans"), 12, TFont::fsStrikeOut, TColor::FromRgb(9, 8, 7));
    a.m_lines = {QStringLiteral("x"), QString(), QStringLiteral("日本")};
    a.m_child.SetName(QStringLiteral("kid"));
    a.m_child.SetSize(3);

    const QString text = ObjectToJSONText(&a);
    for (QChar c : text)
        ASSERT_LT(c.unicode(), 128) << "not pure ASCII";
    TSample b;
    JSONTextToObject(text, &b);
    EXPECT_TRUE(SameObjectProperties(&a, &b));
    EXPECT_EQ(b.m_child.Name(), QStringLiteral("kid")); // filled in place
    EXPECT_EQ(b.m_child.Size(), 3);
    EXPECT_EQ(b.m_ratio, a.m_ratio);
    EXPECT_EQ(b.m_text, a.m_text);
    EXPECT_EQ(b.m_lines, a.m_lines);
    // Writing the copy again must give identical text, which also pins the property order and the
    // number format.
    EXPECT_EQ(ObjectToJSONText(&b), text);

    // A list read back creates its items by class name.
    TSampleList list;
    list.Add(new TSampleChild(QStringLiteral("a"), 1));
    list.Add(new TSampleChild(QStringLiteral("b"), 2));
    std::unique_ptr<QObject> copy = CreateObjectFromJSON(ObjectToJSON(&list));
    // Compares the meta-object itself, so the created object must be exactly a TSampleList and not
    // merely something that converts to one.
    ASSERT_EQ(copy->metaObject(), &TSampleList::staticMetaObject);
    EXPECT_TRUE(SameObjectProperties(&list, copy.get()));
}

TEST(Json, ReadingKeepsWhatTheTextDoesNotMention)
{
    TSample s;
    s.m_number = 5;
    s.m_text = QStringLiteral("kept");
    // Letter case of the type name is ignored; unknown pairs are ignored.
    JSONTextToObject(QStringLiteral(R"({"Type":"tsample","Value":{"Number":6,"Unknown":1,"Ratio":null,"Computed":99}})"), &s);
    EXPECT_EQ(s.m_number, 6);
    EXPECT_EQ(s.m_text, QStringLiteral("kept"));
    // Null reads into a floating-point property as NaN, the reverse of how NaN is written.
    // Computed is also named in the text and raises no error.
    EXPECT_TRUE(std::isnan(s.m_ratio));

    // Text that does not parse changes nothing and raises nothing.
    for (const char *bad : {"not json", R"({"Type":"TSample","Value":{"Number":7)", R"({"Type":"TSample","Value":{"Number":7}} x)",
                            R"({"Type":"TSample","Value":{"Number":07}})", R"({"Type":"TSample","Value":{"Text":"a
b"}})"}) {
        // The samples that name Number carry a 7 while s still holds 6, so a reader that assigned
        // values before the whole text had parsed would be caught here.
        JSONTextToObject(QString::fromUtf8(bad), &s);
        EXPECT_EQ(s.m_number, 6) << bad;
    }
    JSONTextToObject(QString(), &s);
    JSONToObject(nullptr, &s);
    // Text that parses but is not an object does raise an error, unlike text that does not parse
    // at all.
    EXPECT_EQ(errorOf([&] { JSONTextToObject(QStringLiteral("[1]"), &s); }), QStringLiteral("Invalid class typecast"));

    // Numbers and literals read into a string property give their JSON text.
    JSONTextToObject(QStringLiteral(R"({"Type":"TSample","Value":{"Text":12.5,"Ident":true}})"), &s);
    EXPECT_EQ(s.m_text, QStringLiteral("12.5"));
    EXPECT_EQ(s.m_ident.Value, QStringLiteral("true"));
}

TEST(Json, ReadingErrors)
{
    RegisterTestClasses();
    // Each row pairs a text with the full message it must raise. The numbers lie just outside the
    // range: 2147483648 is one above the largest int and -2147483649 one below the smallest. An
    // empty object for Child is an error, although the writer uses that form for a null object.
    const struct
    {
        const char *text;
        const char *error;
    } cases[] = {
        {R"({"Value":{}})", "Field [Type] not found in JSONToObject"},
        {R"({"Type":"TOther","Value":{}})", "Class type mismatch in JSONToObject"},
        {R"({"Type":"TSample"})", "Field [Value] not found in JSONToObject"},
        {R"({"Type":"TSample","Value":3})", "Invalid class typecast"},
        {R"({"Type":"TSample","Value":{"Number":2147483648}})", "Range check error"},
        {R"({"Type":"TSample","Value":{"Number":-2147483649}})", "Range check error"},
        {R"({"Type":"TSample","Value":{"Count":-1}})", "Range check error"},
        {R"({"Type":"TSample","Value":{"Number":1.5}})", "'1.5' is not a valid integer value"},
        {R"({"Type":"TSample","Value":{"Mode":"mdWild"}})", "Invalid property element: mdWild"},
        {R"({"Type":"TSample","Value":{"Options":"opRead,opNone"}})", "Invalid property element: opNone"},
        {R"({"Type":"TSample","Value":{"Flag":1}})", "Invalid class typecast"},
        {R"({"Type":"TSample","Value":{"Child":{}}})", "Field [Type] not found in JSONToObject"},
        {R"({"Type":"TSample","Value":{"Child":{"Type":"TSample","Value":{}}}})", "Class type mismatch in JSONToObject"},
        {R"({"Type":"TSample","Value":{"Lines":{"Type":"TFont","Value":{}}}})", "Class type mismatch in JSONToObject"},
        {R"({"Type":"TSample","Value":{"Link":{"Type":"TSampleChild","Value":{}}}})",
         "Can not read property TSample.Link: it refers to no object"},
    };
    for (const auto &c : cases) {
        // A new object for each row keeps values set before an error from reaching the next row.
        TSample s;
        EXPECT_EQ(errorOf([&] { JSONTextToObject(QString::fromUtf8(c.text), &s); }), QString::fromUtf8(c.error))
            << c.text;
    }

    TUnsupported u;
    // Writing visits the properties itself and stops at Bytes. The read below names only Any, so
    // its message is about Any and Bytes is not reported.
    EXPECT_EQ(errorOf([&] { ObjectToJSONText(&u); }),
              QStringLiteral("TSerializer: Unsupported property type: TUnsupported.Bytes :tkDynArray"));
    EXPECT_EQ(errorOf([&] { JSONTextToObject(QStringLiteral(R"({"Type":"TUnsupported","Value":{"Any":1}})"), &u); }),
              QStringLiteral("TSerializer: Unsupported property type: TUnsupported.Any :tkVariant"));
    EXPECT_EQ(errorOf([&] { CreateObjectFromJSON(ParseJSON(QStringLiteral(R"({"Type":"TNobody","Value":{}})"))->toObject()); }),
              QStringLiteral("Class TNobody not found"));

    // A list item that is not an object: the list is already cleared.
    TSampleList list;
    list.Add(new TSampleChild);
    EXPECT_EQ(errorOf([&] { JSONTextToObject(QStringLiteral(R"({"Type":"TSampleList","Value":{"Items":[1]}})"), &list); }),
              QStringLiteral("Invalid class typecast"));
    EXPECT_EQ(list.Count(), 0);

    // A value with properties of its own reads only its own form and keeps what was there.
    QVariant font = QVariant::fromValue(TFont(QStringLiteral("Mono"), 10));
    EXPECT_EQ(errorOf([&] { JSONTextToGadget(QStringLiteral(R"({"Type":"TSample","Value":{}})"), font); }),
              QStringLiteral("Class type mismatch in JSONToObject"));
    EXPECT_EQ(errorOf([&] { JSONTextToGadget(QStringLiteral("[]"), font); }), QStringLiteral("Invalid class typecast"));
    EXPECT_EQ(font.value<TFont>(), TFont(QStringLiteral("Mono"), 10));
    EXPECT_EQ(GadgetToJSONText(QVariant(5)), QStringLiteral("{}")) << "a plain value has no such form";
}

TEST(Json, ItemsReadIntoAListThatDoesNotOwnItemsAreFreedWithTheList)
{
    RegisterTestClasses();
    auto list = std::make_unique<TSampleList>(false);
    // This object lives on the stack, so a list that deleted it would crash the test. It stands
    // for an item whose owner is somebody else.
    TSampleChild outside(QStringLiteral("kept"), 1);
    list->Add(&outside);
    JSONTextToObject(QStringLiteral(R"({"Type":"TSampleList","Value":{"Items":[)"
                                    R"({"Type":"TSampleChild","Value":{"Name":"made","Size":2}}],"Name":"n"}})"),
                     list.get());
    ASSERT_EQ(list->Count(), 1) << "the item that was there is taken out, not freed";
    // QPointer becomes null when its object is destroyed, which lets the test see the deletion
    // without touching freed memory.
    QPointer<QObject> made = list->Item(0);
    // The list doesn't own its items, so the item made by reading is tied to it through the Qt
    // parent instead, and goes when the list goes.
    EXPECT_EQ(made->parent(), list.get());
    list.reset();
    EXPECT_TRUE(made.isNull());
    EXPECT_EQ(outside.Name(), QStringLiteral("kept"));
}

TEST(Json, SelfSerializingObjects)
{
    // The class decides its own form: m_hidden is set but does not appear in the text, and a
    // Hidden pair in the input leaves the member at 0.
    TSelfSerialized s;
    s.m_custom = QStringLiteral("mine");
    s.m_hidden = 4;
    EXPECT_EQ(ObjectToJSONText(&s), QStringLiteral(R"({"Type":"TSelfSerialized","Value":{"Custom":"mine"}})"));
    TSelfSerialized t;
    JSONTextToObject(QStringLiteral(R"({"Type":"TSelfSerialized","Value":{"Custom":"back","Hidden":9}})"), &t);
    EXPECT_EQ(t.m_custom, QStringLiteral("back"));
    EXPECT_EQ(t.m_hidden, 0);
}

TEST(Json, TextLevel)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The smallest qint64 is built by subtraction because 9223372036854775808 without its sign
    // does not fit the type.
    TJsonArray values{TJsonValue(0.1), TJsonValue(1e300), TJsonValue(-2.5e-7), TJsonValue(nan),
                      TJsonValue(std::numeric_limits<double>::infinity()), TJsonValue(Q_INT64_C(-9223372036854775807) - 1),
                      TJsonValue(3.0), TJsonValue(QStringLiteral("\U0001F600"))};
    const QString text = JSONToText(values);
    // NaN and infinity both become null, and 3.0 is written without a fraction.
    EXPECT_EQ(text, QStringLiteral(R"([0.1,1e+300,-2.5e-07,null,null,-9223372036854775808,3,"\uD83D\uDE00"])"));
    const std::optional<TJsonValue> back = ParseJSON(text);
    ASSERT_TRUE(back);
    const TJsonArray &items = back->toArray();
    EXPECT_EQ(items[0].toDouble(), 0.1);
    EXPECT_EQ(items[1].toDouble(), 1e300);
    EXPECT_EQ(items[2].toDouble(), -2.5e-7);
    EXPECT_EQ(items[5].toInteger(), std::numeric_limits<qint64>::min());
    EXPECT_EQ(items[7].toString(), QStringLiteral("\U0001F600"));

    EXPECT_TRUE(ParseJSON(QStringLiteral(" {\"a\" : [ true , false , null ] } ")));
    // Covers, among others, trailing commas, a leading zero, a bare decimal point, unknown
    // escapes, an unquoted key and a missing comma.
    for (const char *bad : {"", "{", "[1,]", "{\"a\":1,}", "01", "1.", "-", "tru", "\"\\x\"", "\"\\u12G4\"", "{1:2}", "[1 2]"})
        EXPECT_FALSE(ParseJSON(QString::fromLatin1(bad))) << bad;
    // Hostile nesting is refused, not followed down the stack.
    EXPECT_FALSE(ParseJSON(QString(100000, u'[') + QString(100000, u']')));
    // A hundred levels must still be accepted, so the nesting limit lies somewhere between this
    // and the depth refused above.
    EXPECT_TRUE(ParseJSON(QString(100, u'[') + QString(100, u']')));
}
