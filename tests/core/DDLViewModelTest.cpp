// The DDL tab's text for each selection, with and without formatting, on real files.
#include "CoreTestSupport.h"
#include "Taviro.DDLViewModel.h"
#include "Taviro.MetadataList.h"
#include "TestSupport.h"
#include "Vmx.Binding.Actions.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLiteParser.h"

#include <gtest/gtest.h>

using namespace taviro;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// The DDL tab bound to the list as its view factory binds it.
struct Fixture
{
    Fixture()
    {
        vmx::PropertyBinding()->Add(&list, s("CurrentObject"), &vm, s("CurrentObject"));
        vmx::PropertyBinding()->Add(&list, s("CurrentMetadata"), &vm, s("CurrentMetadata"));
        vmx::ActionBinding()->Add(&list, s("AfterRefresh"), &vm, s("MetadataAfterRefresh"));
    }
    ~Fixture()
    {
        vmx::PropertyBinding()->RemoveBindingsForObject(&vm);
        vmx::ActionBinding()->RemoveBindingsForObject(&vm);
    }
    testing_support::TempDir dir;
    TMetadataList list;
    TTaviroDDLViewModel vm;
};

} // namespace

TEST(DDLViewModel, ShowsTheCreateTextOfWhatIsSelected)
{
    Fixture f;
    EXPECT_EQ(f.vm.Title(), s("DDL"));
    f.vm.SetShowFormatted(true);
    EXPECT_EQ(f.vm.DDL(), QString());
    f.vm.SetShowFormatted(false);

    const QString file = f.dir.file(s("a.db"));
    MakeDatabase(file, {s("create table t(a integer primary key, b text)"), s("create index tb on t(b)"),
                        s("create view v as select b from t")});
    f.list.OpenDatabase(file, s("a"), false, {});
    vmx::TDLSQLiteMetadata *a = f.list.CurrentMetadata();
    EXPECT_EQ(f.vm.CurrentMetadata(), a);
    EXPECT_EQ(f.vm.DDL(), a->DDL());
    EXPECT_TRUE(f.vm.DDL().contains(s("CREATE VIEW v"), Qt::CaseInsensitive)) << f.vm.DDL().toStdString();

    // A column or an index shows its table's whole CREATE text.
    auto *t = qobject_cast<vmx::TSQLiteTableInfo *>(a->FindTable(s("t")));
    const QString tableDDL = t->DDL();
    EXPECT_TRUE(tableDDL.startsWith(s("CREATE TABLE t(a integer primary key, b text);"))) << tableDDL.toStdString();
    EXPECT_FALSE(tableDDL.contains(s("VIEW")));
    f.list.SetCurrentItem(t->Fields().Items(1));
    EXPECT_EQ(f.vm.DDL(), tableDDL);
    f.list.SetCurrentItem(t->Indexes().Items(0));
    EXPECT_EQ(f.vm.DDL(), tableDDL);

    // Formatting and back gives the stored text exactly.
    f.vm.SetShowFormatted(true);
    const QString formatted = f.vm.DDL();
    EXPECT_EQ(formatted, vmx::FormatSQLText(tableDDL));
    EXPECT_NE(formatted, tableDDL);
    f.vm.SetShowFormatted(false);
    EXPECT_EQ(f.vm.DDL(), tableDDL);
    f.vm.SetShowFormatted(true);
    EXPECT_EQ(f.vm.DDL(), formatted);

    // A changed definition reaches the text through the refresh, the selection left as it was.
    f.vm.SetShowFormatted(false);
    f.list.Database(a)->Execute(s("alter table t add column c"));
    ASSERT_TRUE(testing_support::waitUntil([&] { return f.vm.DDL().contains(s(", c")); })) << f.vm.DDL().toStdString();
    EXPECT_EQ(f.list.CurrentItem(), static_cast<QObject *>(a->FindTable(s("t"))));

    f.list.CloseAllDatabases();
    EXPECT_EQ(f.vm.DDL(), QString());
}

// A text not on screen is made when it is read: whatever changed last, the text read right
// after equals what the schema says, and showing the tab announces that same text.
TEST(DDLViewModel, ATextNotShownIsMadeWhenReadOrShown)
{
    Fixture f;
    NoticeRecorder notices(f.vm);
    f.vm.SetTextShown(false);

    const QString file = f.dir.file(s("a.db"));
    MakeDatabase(file, {s("create table t(a integer primary key, b text)"), s("create view v as select b from t")});
    f.list.OpenDatabase(file, s("a"), false, {});
    vmx::TDLSQLiteMetadata *a = f.list.CurrentMetadata();
    EXPECT_EQ(notices.count(s("DDL")), 0) << "nothing is made while nobody looks";
    EXPECT_EQ(f.vm.DDL(), a->DDL());
    auto *t = qobject_cast<vmx::TSQLiteTableInfo *>(a->FindTable(s("t")));
    f.list.SetCurrentItem(t->Fields().Items(1));
    EXPECT_EQ(f.vm.DDL(), t->DDL());
    f.vm.SetShowFormatted(true);
    EXPECT_EQ(f.vm.DDL(), vmx::FormatSQLText(t->DDL()));

    // Changed by a refresh while not shown: shown again, the tab gets the new text.
    f.vm.SetShowFormatted(false);
    f.list.Database(a)->Execute(s("alter table t add column c"));
    ASSERT_TRUE(testing_support::waitUntil([&] { return t->DDL().contains(s(", c")); })) << t->DDL().toStdString();
    notices.names.clear();
    f.vm.SetTextShown(true);
    EXPECT_EQ(notices.count(s("DDL")), 1);
    EXPECT_EQ(f.vm.DDL(), t->DDL());

    // Shown, a change is made and announced at once, as before.
    QObject *v = nullptr;
    a->FindObject(s("v"), v);
    ASSERT_NE(v, nullptr);
    notices.names.clear();
    f.list.SetCurrentItem(v);
    EXPECT_EQ(notices.count(s("DDL")), 1);
    EXPECT_EQ(f.vm.DDL(), qobject_cast<vmx::TMetadataBaseItem *>(v)->DDL());
}

TEST(DDLViewModel, FormattedTextThatDoesNotParseShowsAsStored)
{
    testing_support::TempDir dir;
    const QString file = dir.file(s("a.db"));
    // SQLite runs only the first statement of a stored text; the SQL reader takes the text as
    // one statement and refuses the tail.
    MakeDatabase(file, {s("create table t(a)"), s("create table u(x default -'a', y)")});
    {
        // The program's connections refuse to write the schema table; a plain one does not.
        vmx::TSQLite3Driver &driver = *vmx::SQLite3Driver();
        sqlite3 *raw = nullptr;
        ASSERT_EQ(driver.sqlite3_open(file.toUtf8().constData(), &raw), 0);
        EXPECT_EQ(driver.sqlite3_exec(raw,
                                      "pragma writable_schema = on;"
                                      "update sqlite_master set sql = sql || '; this tail is not SQL' where name = 'u';",
                                      nullptr, nullptr, nullptr),
                  0);
        driver.sqlite3_close(raw);
    }
    vmx::TDLSQLiteDatabaseExt db;
    vmx::TDLSQLiteMetadata meta;
    meta.SetDatabase(&db);
    db.SetFileName(file);
    testing_support::exceptionMessage([&] { db.Open(); }); // reports u; the rest is read
    ASSERT_NE(meta.FindTable(s("u")), nullptr);

    TTaviroDDLViewModel vm;
    vm.SetShowFormatted(true);
    vm.SetCurrentMetadata(&meta);
    vm.SetCurrentObject(meta.FindTable(s("t")));
    EXPECT_EQ(vm.DDL(), vmx::FormatSQLText(meta.FindTable(s("t"))->DDL()));
    vm.SetCurrentObject(meta.FindTable(s("u")));
    EXPECT_EQ(vm.DDL(), meta.FindTable(s("u"))->DDL());
    EXPECT_TRUE(vm.DDL().contains(s("u(x default -'a', y)")));
    meta.SetDatabase(nullptr);
}
