// Declared column types and field types, both ways, over the default list and the user's
// editable rows.
#include "SchemaTestSupport.h"
#include "TestSupport.h"
#include "Vmx.DbCommon.TypeMappingExt.h"
#include "Vmx.Json.h"
#include "Vmx.Rtti.h"

#include <gtest/gtest.h>

using namespace vmx;
using schematest::q;

namespace {

// The user's rows as the settings build them: the defaults, the SQLite names, sorted.
void fillUserRows(TDLTypeMappingsExt &rows)
{
    // The order counts: EnsureSQLiteTypeMappings appends the names that are absent at the end, so
    // sorting comes last to bring them into alphabetical place. The ANY answer in
    // FieldTypeToDeclaredType rests on that order.
    rows.Assign(DefaultTypeMappings());
    rows.EnsureSQLiteTypeMappings();
    rows.Sort();
}

// A connection's list copied from the user's rows.
TDLTypeMappings userList()
{
    TDLTypeMappingsExt rows;
    fillUserRows(rows);
    TDLTypeMappings list;
    rows.AssignTo(list);
    return list;
}

// Each declared text goes through three forms of SQLStrToDataType: one gives the size and scale as
// text, a static one only splits the text, and one gives them as numbers.
TEST(TypeMapping, DeclaredTypeToFieldType)
{
    const TDLTypeMappings list = userList();
    const struct
    {
        const char *declared;
        TFieldType type;
        // Size and scale are texts here because a size need not be a number, as MAX shows; an
        // empty text means none was declared.
        const char *size;
        const char *scale;
    } cases[] = {
        {"nvarchar(9000)", ftWideMemo, "", ""},
        {"nvarchar(8000)", ftWideString, "8000", ""},
        {"MEDIUMINT", ftLargeint, "", ""},           // through INT
        {"CHARACTER VARYING(20)", ftWideString, "20", ""}, // through TEXT
        {"DOUBLE", ftFloat, "", ""},                 // its own row
        {"JSON", ftWideString, "", ""},              // through TEXT
        {"", ftWideString, "", ""},
        {"varchar ( 50 )", ftWideString, "50", ""},
        {"DECIMAL(10,2)", ftFloat, "10", "2"},
        {"MONEY", ftCurrency, "", ""},
        {"INT(11) UNSIGNED", ftLargeint, "11", ""}, // the words after the size join the name
        {"VARCHAR(MAX)", ftWideString, "MAX", ""},
        {"REALLY_BIG_FLOAT", ftFloat, "", ""},      // REAL is tested before FLOA
    };
    for (const auto &c : cases) {
        // No case expects ftUnknown, so a lookup that leaves the type unwritten shows up as a
        // mismatch.
        TFieldType type = ftUnknown;
        QString size, scale;
        list.SQLStrToDataType(q(c.declared), type, size, scale);
        EXPECT_EQ(FieldTypeName(type), FieldTypeName(c.type)) << c.declared;
        EXPECT_EQ(size, q(c.size)) << c.declared;
        EXPECT_EQ(scale, q(c.scale)) << c.declared;
    }

    // The static form needs no list: it takes the 11 out as the size and joins INT and UNSIGNED
    // into one name.
    QString name, size, scale;
    TDLTypeMappings::SQLStrToDataType(q("INT(11) UNSIGNED"), name, size, scale);
    EXPECT_EQ(name, q("INT UNSIGNED"));
    TFieldType type = ftUnknown;
    // 99 differs from both expected results, so the call must write both: MAX is no number and
    // gives 0, and an absent scale gives -1.
    int number = 99, fraction = 99;
    list.SQLStrToDataType(q("VARCHAR(MAX)"), type, number, fraction);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(fraction, -1);
    EXPECT_EQ(testing_support::exceptionMessage([&] { list.SQLStrToDataType(q("NUMERIC(10"), type, size, scale); }),
              q("Error reading field size"));

    // A name whose fall-back is missing leaves the caller's type alone.
    TDLTypeMappings bare;
    bare.AddTypeMapping(q("int"), ftInteger);
    type = ftGuid;
    bare.SQLStrToDataType(q("JSON"), type, size, scale);
    EXPECT_EQ(type, ftGuid);
    // Names are kept in upper case, which is why Int clashes with int on the next line, even with
    // another field type.
    EXPECT_EQ(bare.Items(0).DeclaredType, q("INT"));
    EXPECT_EQ(testing_support::exceptionMessage([&] { bare.AddTypeMapping(q("Int"), ftLargeint); }), q("Assertion failure"));
}

TEST(TypeMapping, FieldTypeToDeclaredType)
{
    TDLTypeMappingsExt rows;
    fillUserRows(rows);
    TDLTypeMappings list;
    rows.AssignTo(list);
    // Several names map to ftWideString, and CHAR is chosen ahead of ANY, which sorts before it.
    EXPECT_EQ(list.DataTypeToSQLStr(ftWideString), q("CHAR"));
    EXPECT_EQ(list.DataTypeToSQLStr(ftFloat, 10, 2), q("FLOAT(10,2)"));
    // A scale of -1 is left out, and in the next check a size of 0 drops the parentheses
    // altogether; these are the values the numeric parse gives for an absent scale and an unusable
    // size.
    EXPECT_EQ(list.DataTypeToSQLStr(ftWideString, 50, -1), q("CHAR(50)"));
    EXPECT_EQ(list.DataTypeToSQLStr(ftInteger, 0, 0), q("INTEGER"));
    EXPECT_EQ(list.DataTypeToSQLStr(ftCursor), q("CHAR"));
    EXPECT_FALSE(list.SupportsDataType(ftMemo));
    EXPECT_TRUE(list.SupportsDataType(ftWideMemo));
    EXPECT_TRUE(list.GetDataTypes().contains(ftGuid));
    EXPECT_FALSE(list.GetDataTypes().contains(ftString));

    // Without the CHAR row the alphabetically first name of the type answers.
    rows.Remove(rows.FindDeclaredType(q("char")));
    // AssignTo replaces what the list held, so the CHAR row it was given earlier no longer
    // answers.
    rows.AssignTo(list);
    EXPECT_EQ(list.DataTypeToSQLStr(ftWideString), q("ANY"));
    TDLTypeMappings empty;
    // With no rows there is no name to fall back on, unlike the filled list, which gives CHAR for
    // ftCursor.
    EXPECT_EQ(empty.DataTypeToSQLStr(ftGraphic), q("UNKNOWN"));
}

TEST(TypeMapping, UserRowsAnnounceAndKeepTheSQLiteNames)
{
    TDLTypeMappingsExt rows;
    rows.AddTypeMapping(q("text"), ftMemo);
    rows.AddTypeMapping(q("Zeta"), ftBlob);
    rows.AddTypeMapping(q("alpha"), ftFloat);
    // TEXT is already there, so just INT, INTEGER, REAL, BLOB and ANY are appended, behind the
    // three rows and in that order.
    rows.EnsureSQLiteTypeMappings();
    QStringList names;
    for (int i = 0; i < rows.Count(); ++i)
        names << rows.Items(i)->DeclaredType();
    EXPECT_EQ(names, (QStringList{q("TEXT"), q("ZETA"), q("ALPHA"), q("INT"), q("INTEGER"), q("REAL"), q("BLOB"), q("ANY")}));
    EXPECT_EQ(rows.FindDeclaredType(q("Text"))->DataType(), ftMemo); // an existing row is kept

    int listNotices = 0;
    struct Counter : QObject
    {
        int *count;
        // The comparison adds 1 for a list change and 0 for another action.
        void changed(QObject *, QObject *, TVmxCollectionNotification action)
        {
            *count += action == TVmxCollectionNotification::vnListModified;
        }
    } counter;
    counter.count = &listNotices;
    // Observing starts after the rows are added, so the count of 1 belongs to Sort alone: one
    // notice for the whole list, not one for each row moved.
    rows.AddObserver(TVmxCollectionNotifyEvent(&counter, &Counter::changed));
    rows.Sort();
    names.clear();
    for (int i = 0; i < rows.Count(); ++i)
        names << rows.Items(i)->DeclaredType();
    EXPECT_EQ(names, (QStringList{q("ALPHA"), q("ANY"), q("BLOB"), q("INT"), q("INTEGER"), q("REAL"), q("TEXT"), q("ZETA")}));
    EXPECT_EQ(listNotices, 1);

    // After the sort this is ALPHA, mapped to ftFloat, so the first display type set below is a
    // real change.
    TDLTypeMappingExt *row = rows.Items(0);
    QStringList announced;
    struct Recorder : QObject
    {
        QStringList *names;
        void changed(QObject *, const QString &name) { names->append(name); }
    } rec;
    rec.names = &announced;
    row->AddObserver(TPropertyChangedEvent(&rec, &Recorder::changed));
    row->SetDisplayType(q("largeint"));
    EXPECT_EQ(row->DataType(), ftLargeint);
    // The display name is matched without regard to case, so this sets the same type again and
    // announces nothing.
    row->SetDisplayType(q("LargeInt"));
    row->SetDisplayType(q("no such type"));
    EXPECT_EQ(row->DataType(), ftUnknown);
    // Three calls make two changes, to ftLargeint and to ftUnknown, and each announces DataType
    // before DisplayType.
    EXPECT_EQ(announced, (QStringList{q("DataType"), q("DisplayType"), q("DataType"), q("DisplayType")}));
    row->SetDataType(ftWideString);
    EXPECT_EQ(row->DisplayType(), q("WideString"));
}

TEST(TypeMapping, FieldTypesAreStoredByName)
{
    // The position in this array is the expected enum value, so a type inserted or moved in the
    // enum shifts what follows and fails the checks below.
    const char *const names[] = {
        "ftUnknown", "ftString", "ftSmallint", "ftInteger", "ftWord", "ftBoolean", "ftFloat", "ftCurrency",
        "ftBCD", "ftDate", "ftTime", "ftDateTime", "ftBytes", "ftVarBytes", "ftAutoInc", "ftBlob", "ftMemo",
        "ftGraphic", "ftFmtMemo", "ftParadoxOle", "ftDBaseOle", "ftTypedBinary", "ftCursor", "ftFixedChar",
        "ftWideString", "ftLargeint", "ftADT", "ftArray", "ftReference", "ftDataSet", "ftOraBlob", "ftOraClob",
        "ftVariant", "ftInterface", "ftIDispatch", "ftGuid", "ftTimeStamp", "ftFMTBcd", "ftFixedWideChar",
        "ftWideMemo", "ftOraTimeStamp", "ftOraInterval", "ftLongWord", "ftShortint", "ftByte", "ftExtended",
        "ftConnection", "ftParams", "ftStream", "ftTimeStampOffset", "ftObject", "ftSingle"};
    const QMetaEnum meta = QMetaEnum::fromType<TFieldType>();
    ASSERT_EQ(meta.keyCount(), int(std::size(names)) + 1); // and ftLastFieldType
    for (int i = 0; i < int(std::size(names)); ++i) {
        EXPECT_EQ(FieldTypeName(TFieldType(i)), q(names[i]));
        // Together with the name check this proves that the values run from 0 without gaps.
        EXPECT_EQ(meta.value(i), i);
    }

    TDLTypeMappingsExt rows;
    rows.AddTypeMapping(q("money"), ftCurrency);
    // The field type is written as its enum name, so the stored text does not depend on the
    // numeric value.
    const QString json = ObjectToJSONText(&rows);
    EXPECT_TRUE(json.contains(q("\"DataType\":\"ftCurrency\""))) << qPrintable(json);
    TDLTypeMappingsExt read;
    JSONTextToObject(json, &read);
    ASSERT_EQ(read.Count(), 1);
    EXPECT_EQ(read.Items(0)->DataType(), ftCurrency);
    EXPECT_EQ(read.Items(0)->DeclaredType(), q("MONEY"));
    EXPECT_EQ(FindClass(q("TDLTypeMappingExt")), &TDLTypeMappingExt::staticMetaObject);
}

} // namespace
