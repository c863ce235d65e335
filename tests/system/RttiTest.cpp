/*
 * Exercises property access through Qt's meta-object system: listing and classifying properties,
 * creating objects from a class, copying, cloning and comparing them, and then the value and GUID
 * comparisons. fill() gives a TSample known values that the copy and change tests start from, and
 * nestedMessage() digs out the inner error when a property failure arrives wrapped in a second
 * exception. Class and comparer registrations are shared between tests, so the test that registers
 * a comparer resets the registries before it ends. Error texts are compared literally, so
 * rewording a message breaks a test here.
 */
#include "ObjectTestClasses.h"
#include "TestSupport.h"

#include "Vmx.Rtti.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vmx;
using namespace testobjects;

namespace {

// Returns the message of the exception nested inside e. The result is an empty string if nothing
// is nested, because rethrow_if_nested then simply returns, and "?" if the nested exception is not
// an Exception.
QString nestedMessage(const std::exception &e)
{
    try {
        std::rethrow_if_nested(e);
    } catch (const Exception &inner) {
        return inner.message();
    } catch (...) {
        return QStringLiteral("?");
    }
    return QString();
}

// Leaves m_link alone; a test that needs a referenced object sets it afterwards, so that it
// controls the lifetime of the target.
void fill(TSample &s)
{
    s.m_number = 7;
    // Above INT_MAX (2147483647), so a detour through a signed 32-bit integer would change the
    // value.
    s.m_count = 4000000000u;
    // This is 2^53 + 1, which a double cannot hold: passing it through one would give
    // 9007199254740992.
    s.m_big = Q_INT64_C(9007199254740993);
    s.m_ratio = 0.1;
    s.m_flag = true;
    s.m_mode = TSample::mdSafe;
    s.m_options = TSample::opRead | TSample::opShare;
    s.m_text = QStringLiteral("Grüße \"quoted\"");
    s.m_letter = QChar(u'ß');
    s.m_ident = QStringLiteral("Main");
    s.m_file = QStringLiteral("/tmp/a.db");
    s.m_folder = QStringLiteral("/tmp");
    // The half makes a conversion to a whole number visible, since 45000.5 would come back as
    // 45000.
    s.m_when = 45000.5;
    s.m_colour = TColor::FromRgb(1, 2, 3);
    s.m_font = TFont(QStringLiteral("Mono"), 10, TFont::fsBold | TFont::fsItalic, TColor(255));
    s.m_lines = {QStringLiteral("one"), QStringLiteral("two")};
    // Set through the child's own setter. The property that exposes the child is read-only, so a
    // copy must not carry this name over.
    s.m_child.SetName(QStringLiteral("kid"));
}

// Identifiers compare without regard to ASCII letter case.
class IdentComparer : public TPropertyComparer
{
public:
    // The registry files the comparer under this type, so it decides which properties
    // SameProperty() is asked about.
    QMetaType GetTypeInfo() const override { return QMetaType::fromType<TIdentString>(); }
    // The property is looked up once, on the source's class, and then read from both objects. The
    // target must therefore be of the same class or a descendant.
    bool SameProperty(const QObject *source, const QObject *target, const QString &name) const override
    {
        const QMetaProperty p = FindProperty(source->metaObject(), name);
        return QString::compare(p.read(source).toString(), p.read(target).toString(), Qt::CaseInsensitive) == 0;
    }
};

} // namespace

// Checks which properties are listed, in what order, and how their types map to kinds.
TEST(Rtti, PublishedPropertiesAndKinds)
{
    const QList<QMetaProperty> props = PublishedProperties(&TSampleDerived::staticMetaObject);
    // An assertion rather than an expectation, because first() and last() below need a non-empty
    // list.
    ASSERT_GE(props.size(), 2);
    EXPECT_STREQ(props.first().name(), "Number"); // objectName skipped, ancestors first
    EXPECT_STREQ(props.last().name(), "Extra");

    TSample s;
    const struct
    {
        const char *name;
        TTypeKind kind;
    } kinds[] = {
        {"Number", TTypeKind::tkInteger}, {"Count", TTypeKind::tkInteger},   {"Big", TTypeKind::tkInt64},
        {"Ratio", TTypeKind::tkFloat},    {"Flag", TTypeKind::tkEnumeration}, {"Mode", TTypeKind::tkEnumeration},
        {"Options", TTypeKind::tkSet},    {"Text", TTypeKind::tkUString},     {"Letter", TTypeKind::tkWChar},
        {"Ident", TTypeKind::tkUString},  {"File", TTypeKind::tkUString},     {"Folder", TTypeKind::tkUString},
        {"When", TTypeKind::tkFloat},     {"Colour", TTypeKind::tkInteger},   {"Font", TTypeKind::tkClass},
        {"Lines", TTypeKind::tkClass},    {"Child", TTypeKind::tkClass},      {"Link", TTypeKind::tkClass},
    };
    for (const auto &k : kinds) {
        // The name is lowered first, "Number" to "number", to prove that the lookup ignores letter
        // case.
        const QMetaProperty p = FindProperty(s.metaObject(), QString::fromLatin1(k.name).toLower());
        ASSERT_TRUE(p.isValid()) << k.name;
        EXPECT_EQ(PropertyKind(p), k.kind) << k.name;
    }
    // The exact declared type is reported, not just a string type, although the table above gives
    // Ident, File and Text the same kind. Comparers are registered by type and depend on this
    // distinction.
    EXPECT_EQ(GetPropertyTypeInfo(&s, QStringLiteral("ident")), QMetaType::fromType<TIdentString>());
    // QObject does have an objectName property, but it is not published, so it gets the same
    // invalid answer as a name that does not exist.
    EXPECT_FALSE(GetPropertyTypeInfo(&s, QStringLiteral("objectName")).isValid());
    EXPECT_FALSE(GetPropertyTypeInfo(&s, QStringLiteral("Missing")).isValid());
    EXPECT_EQ(TypeKindName(TTypeKind::tkVariant), QStringLiteral("tkVariant"));
}

// Covers lookup by name, creation from a meta-object, and what happens when a class has no
// constructor of its own.
TEST(Rtti, CreateByClassAndName)
{
    // Must come before the lookups by name, which know a class only once it is registered.
    RegisterTestClasses();
    EXPECT_EQ(FindClass(QStringLiteral("tsample")), &TSample::staticMetaObject);
    // FindClass reports an unknown name with nullptr, while GetClass below raises for the same
    // name.
    EXPECT_EQ(FindClass(QStringLiteral("TNobody")), nullptr);
    try {
        GetClass(QStringLiteral("TNobody"));
        // Reached only if the call above did not throw. FAIL() also returns from the test, so
        // nothing after it runs.
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Class TNobody not found"));
    }

    // metaObject() is virtual, so this asks the created instance for its real class instead of
    // trusting the argument.
    EXPECT_EQ(CreateObjectByRtti(&TSampleDerived::staticMetaObject)->metaObject(), &TSampleDerived::staticMetaObject);
    EXPECT_EQ(CreateObjectByRtti(&TSampleList::staticMetaObject)->metaObject(), &TSampleList::staticMetaObject);
    // Without a constructor of its own the nearest ancestor's is used...
    EXPECT_EQ(CreateObjectByRtti(&TNoOwnConstructor::staticMetaObject)->metaObject(), &TSampleChild::staticMetaObject);
    // ...so a clone cannot be made.
    TNoOwnConstructor odd;
    // Creation falls back to TSampleChild here. The clone would have another class than its
    // source, so CloneObject raises instead of returning an object of the ancestor class.
    try {
        CloneObject(&odd);
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Error creating class: expected TNoOwnConstructor actual TSampleChild"));
    }
    // QObject's own invokable constructor is the last resort of every QObject class.
    EXPECT_EQ(CreateObjectByRtti(&TNoConstructor::staticMetaObject)->metaObject(), &QObject::staticMetaObject);
    try {
        // TFont is a value type and not a QObject, so the fallback to QObject's constructor does
        // not apply and creation fails.
        CreateObjectByRtti(&TFont::staticMetaObject);
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Constructor not found for class TFont"));
    }
}

// Follows one filled object through cloning, then checks copies between related classes, a
// property of an unsupported type, and a list that owns its items.
TEST(Rtti, CopyAndClone)
{
    QObject linked;
    TSample source;
    fill(source);
    source.m_link = &linked;

    std::unique_ptr<TSample> clone = CloneObject(&source);
    // Holds although the two children differ ("kid" against an empty name), because Child is
    // read-only and takes no part in the comparison.
    EXPECT_TRUE(SameObjectProperties(&source, clone.get()));
    EXPECT_EQ(clone->m_link, &linked);              // referenced objects are shared
    EXPECT_EQ(clone->m_child.Name(), QString());    // a read-only property is not copied
    EXPECT_EQ(clone->m_font, source.m_font);
    EXPECT_EQ(clone->m_lines, source.m_lines);
    // ...and not compared either.
    QStringList changed;
    GetChangedProperties(&source, clone.get(), changed);
    EXPECT_TRUE(changed.isEmpty());

    // A descendant accepts its ancestor's properties; the other way round is refused.
    TSampleDerived derived;
    // TSampleDerived has every property of TSample, so the copy fills the inherited part.
    CopyObjectProperties(&source, &derived);
    EXPECT_EQ(derived.m_text, source.m_text);
    try {
        CopyObjectProperties(&derived, &source);
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot copy TSampleDerived to TSample"));
    }

    // An unsupported property stops the copy with the failure as inner exception.
    TUnsupported a, b;
    try {
        // Two levels are expected: the outer message says which property of which class failed,
        // the nested one says why.
        CopyObjectProperties(&a, &b);
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Can not copy property TUnsupported.Bytes"));
        EXPECT_EQ(nestedMessage(e), QStringLiteral("Unsupported property type: Bytes"));
    }

    // Cloning an owning list clones its items.
    TSampleList list;
    list.m_name = QStringLiteral("L");
    // The list owns the item, so it is allocated with new and not deleted here.
    list.Add(new TSampleChild(QStringLiteral("a"), 1));
    std::unique_ptr<TSampleList> listClone = CloneObject(&list);
    ASSERT_EQ(listClone->Count(), 1);
    // Different pointers show that the item itself was cloned. Two owning lists must not hold the
    // same object.
    EXPECT_NE(listClone->Items(0), list.Items(0));
    EXPECT_EQ(listClone->m_name, QStringLiteral("L"));
    EXPECT_TRUE(SameObjectProperties(&list, listClone.get()));
    // Changes the size from 1 to 9 in the clone alone. If the lists shared the item, both would
    // change and still compare equal.
    listClone->Items(0)->SetSize(9);
    EXPECT_FALSE(SameObjectProperties(&list, listClone.get()));
}

// Runs a table of single changes against two identically filled objects, then the special cases:
// different classes, null, the same object twice and an unsupported type.
TEST(Rtti, ChangedPropertiesTable)
{
    struct Case
    {
        const char *name;
        std::function<void(TSample &)> change;
        QStringList expected;
    };
    // Each change is applied to the second object only. An empty expected list also means that the
    // two objects must still compare as the same.
    const std::vector<Case> cases = {
        {"nothing, NaN on both sides", [](TSample &) {}, {}},
        {"integer and text", [](TSample &s) { s.m_number = 8; s.m_text += u'!'; }, {"Number", "Text"}},
        {"NaN on one side", [](TSample &s) { s.m_ratio = 1.5; }, {"Ratio"}},
        {"date-time", [](TSample &s) { s.m_when = 1; }, {"When"}},
        {"enumeration and set", [](TSample &s) { s.m_mode = TSample::mdFast; s.m_options = {}; }, {"Mode", "Options"}},
        {"font style", [](TSample &s) { s.m_font.SetStyle(TFont::fsUnderline); }, {"Font"}},
        {"string list", [](TSample &s) { s.m_lines.removeLast(); }, {"Lines"}},
        {"read-only nested object", [](TSample &s) { s.m_child.SetSize(1); }, {}},
        {"referenced object", [](TSample &s) { qobject_cast<TSampleChild *>(s.m_link)->SetSize(1); }, {"Link"}},
        {"no referenced object", [](TSample &s) { s.m_link = nullptr; }, {"Link"}},
        {"identifier letter case", [](TSample &s) { s.m_ident = QStringLiteral("MAIN"); }, {"Ident"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TSample a, b;
        // Two separate objects with equal contents. Link is reported only when those contents
        // differ or one side is null, which shows that the comparison follows the reference
        // instead of comparing pointers.
        TSampleChild linkA, linkB;
        fill(a);
        fill(b);
        a.m_link = &linkA;
        b.m_link = &linkB;
        // Replaces the ratio from fill(). NaN == NaN is false in C++, so a plain comparison would
        // list Ratio in every case; here it may appear only where a case changes it.
        a.m_ratio = b.m_ratio = std::numeric_limits<double>::quiet_NaN();
        c.change(b);
        // The entry already in the list must survive, since GetChangedProperties appends and does
        // not clear.
        QStringList names{QStringLiteral("kept")};
        GetChangedProperties(&a, &b, names);
        EXPECT_EQ(names, QStringList{QStringLiteral("kept")} + c.expected);
        // Both functions must agree: the objects are the same exactly when no change is listed.
        EXPECT_EQ(SameObjectProperties(&a, &b), c.expected.isEmpty());
    }

    TSample sample;
    TSampleDerived derived;
    QStringList names;
    // With different classes the properties are not compared one by one; the single entry
    // ClassType stands for the difference.
    GetChangedProperties(&sample, &derived, names);
    EXPECT_EQ(names, QStringList{QStringLiteral("ClassType")});
    EXPECT_FALSE(SameObjectProperties(&sample, &derived));
    // Neither a null target nor an object compared with itself adds an entry, so the list still
    // holds the one from above. SameObjectProperties, in contrast, does report a null target as
    // different.
    GetChangedProperties(&sample, nullptr, names);
    GetChangedProperties(&sample, &sample, names);
    EXPECT_EQ(names.size(), 1);
    EXPECT_TRUE(SameObjectProperties(nullptr, nullptr));
    EXPECT_FALSE(SameObjectProperties(&sample, nullptr));

    TUnsupported u1, u2;
    try {
        SameObjectProperties(&u1, &u2);
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Can not compare property TUnsupported.Bytes"));
        // The nested message has no property name here, unlike the one from copying.
        EXPECT_EQ(nestedMessage(e), QStringLiteral("Unsupported property type"));
    }
}

// Shows that a registered comparer replaces the default comparison for its type, and that a reset
// removes it again.
TEST(Rtti, RegisteredComparerDecides)
{
    TSample a, b;
    a.m_ident = QStringLiteral("Main");
    b.m_ident = QStringLiteral("MAIN");
    EXPECT_FALSE(SameObjectProperties(&a, &b));
    // Ownership of the comparer passes to the registry.
    TPropertyComparer::RegisterComparer(std::make_unique<IdentComparer>());
    EXPECT_TRUE(SameObjectProperties(&a, &b));
    try {
        // A second instance is refused as well: what counts is the type it serves, not the object.
        TPropertyComparer::RegisterComparer(std::make_unique<IdentComparer>());
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Property comparer already registered"));
    }
    EXPECT_EQ(TPropertyComparer::GetComparer(QMetaType::fromType<TIdentString>()).GetTypeInfo(),
              QMetaType::fromType<TIdentString>());
    // A type without a comparer of its own still gets an answer, recognisable by its invalid type.
    EXPECT_FALSE(TPropertyComparer::GetComparer(QMetaType::fromType<TFileName>()).GetTypeInfo().isValid());
    // Without this reset a later test would compare identifiers without regard to case, and the
    // "identifier letter case" row of the table above would fail.
    rtti::finalize(); // the registries start empty again
    rtti::initialize();
    EXPECT_FALSE(SameObjectProperties(&a, &b));
}

// Pins down the results of the comparison functions, including their treatment of NaN, unsigned
// values and empty byte arrays.
TEST(Rtti, ValueComparison)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN equals itself and ranks above everything else, even infinity. That gives a total order,
    // which the built-in operators do not.
    EXPECT_EQ(CompareDouble(nan, nan), 0);
    EXPECT_EQ(CompareDouble(nan, inf), 1);
    EXPECT_EQ(CompareDouble(-inf, nan), -1);
    EXPECT_EQ(CompareDouble(1, 2), -1);
    EXPECT_EQ(CompareDouble(0.0, -0.0), 0);
    EXPECT_EQ(CompareDateTime(nan, 1), 1);
    // A strict weak order: sorting with NaN inside gives numbers first, NaNs last.
    std::vector<double> values{3, nan, -1, nan, 2};
    // With a plain < on values containing NaN the behaviour of std::sort would be undefined. Here
    // the result is -1, 2, 3, NaN, NaN.
    std::sort(values.begin(), values.end(), [](double a, double b) { return CompareDouble(a, b) < 0; });
    EXPECT_EQ(values[0], -1);
    EXPECT_EQ(values[2], 3);
    EXPECT_TRUE(std::isnan(values[3]) && std::isnan(values[4]));

    // Read as a signed number, 0xFFFFFFFF would be -1 and the result would flip.
    EXPECT_EQ(CompareCardinal(0xFFFFFFFFu, 1), 1);
    EXPECT_EQ(CompareInteger(-1, 1), -1);
    // The low 32 bits of 2^40 are zero, so a truncated comparison would give -1.
    EXPECT_EQ(CompareInt64(Q_INT64_C(1) << 40, 1), 1);
    EXPECT_EQ(CompareCurrency(-5, -5), 0);
    // 0x81 & 0x7F is 1 and 0x80 & 0x7F is 0, so the second pair counts as equal.
    EXPECT_EQ(CompareBoolean(0x81, 0x00), 1); // only the low 7 bits count
    EXPECT_EQ(CompareBoolean(0x80, 0x00), 0);

    // An empty array ranks after a non-empty one, yet a proper prefix ranks before the longer
    // array. Otherwise the first differing bytes decide, and their unsigned difference is the
    // result: 1 - 255 = -254.
    const struct
    {
        QByteArray a, b;
        int expected;
    } bytes[] = {
        {{}, {}, 0},
        {{}, "a", 1},
        {"a", {}, -1},
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"\x01", "\xFF", 1 - 255},
        {"abd", "abc", 1},
    };
    for (const auto &c : bytes)
        EXPECT_EQ(CompareBytes(c.a, c.b), c.expected) << c.a.toHex().constData() << " " << c.b.toHex().constData();
    EXPECT_EQ(CompareMemory("ab", "xy", 0), 0);
    // The first bytes match, so the second pair decides: 98 - 121 = -23.
    EXPECT_EQ(CompareMemory("ab", "ay", 2), 'b' - 'y');
}

// Covers the byte order of GUIDs and their conversion to and from variants.
TEST(Rtti, GuidValues)
{
    // The first group is little-endian in memory: its lowest byte decides first.
    const QUuid low = QUuid::fromString(u"{00000002-0000-0000-0000-000000000000}");
    // Stored as 01 00 00 01, against 02 00 00 00 for low. The first byte makes low the greater
    // one, although its number is smaller.
    const QUuid high = QUuid::fromString(u"{01000001-0000-0000-0000-000000000000}");
    EXPECT_LT(low, high); // QUuid's own order...
    EXPECT_GT(CompareGuid(low, high), 0); // ...is not the order of the stored bytes
    EXPECT_EQ(GuidToBytes(low).toHex(), QByteArray("02000000000000000000000000000000"));

    const QVariant g = VarGuidCast(QStringLiteral("{6f9619ff-8b86-d011-b42d-00c04fc964ff}"));
    EXPECT_TRUE(VarIsGuid(g));
    EXPECT_EQ(VarGuidToString(g), QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
    // The cast accepts a variant that already holds a GUID as well as text.
    EXPECT_EQ(VarGuidCompare(g, VarGuidCast(g)), 0);
    EXPECT_GT(VarGuidCompare(VarFromGuid(low), VarFromGuid(high)), 0);
    // In turn: no braces, too short, empty, and a last digit that is not hexadecimal.
    for (const char *bad : {"6f9619ff-8b86-d011-b42d-00c04fc964ff", "{6f9619ff}", "", "{6f9619ff-8b86-d011-b42d-00c04fc964fg}"}) {
        try {
            VarGuidCast(QString::fromLatin1(bad));
            FAIL() << bad;
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid GUID value").arg(QString::fromLatin1(bad)));
        }
    }
    try {
        // Comparing with a variant that is not a GUID raises; it does not merely count as unequal.
        VarGuidCompare(g, QVariant(1));
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid variant operation"));
    }
}
