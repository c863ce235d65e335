// The Data tab on real files: the fields it builds for a table, the columns remembered per
// table, refreshing in place on the same row, automatic refreshes after writes of other
// programs, and what happens to a pending edit and to the refresh mark on every path.
#include "CoreTestSupport.h"
#include "Taviro.DataSetHelper.h"
#include "Taviro.DataViewModel.h"
#include "Taviro.DbCache.h"
#include "Taviro.MetadataList.h"
#include "Taviro.SettingsIntf.h"
#include "TestSupport.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.DataSet.Fields.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Table.h"

#include <QRegularExpression>

#include <functional>

#include <gtest/gtest.h>

using namespace taviro;
using testing_support::waitUntil;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Every field but the dataset's own rowid helpers: its name ("#" for the record number), then
// "-" when hidden, "!" when read-only, "=format" when it has a display format.
QStringList describeFields(vmx::TDataSet &ds)
{
    QStringList result;
    for (int i = 0; i < ds.FieldCount(); ++i) {
        vmx::TField *f = ds.Fields()[i];
        if (vmx::IsHiddenRowIDField(f))
            continue;
        QString text = vmx::IsRecordNumberField(f) ? s("#") : f->FieldName();
        if (!f->Visible())
            text += u'-';
        if (f->ReadOnly())
            text += u'!';
        if (auto *n = dynamic_cast<vmx::TNumericField *>(f); n && !n->DisplayFormat().isEmpty())
            text += u'=' + n->DisplayFormat();
        result << text;
    }
    return result;
}

class ColumnsScope
{
public:
    ColumnsScope(const QString &alias, const QString &table, const QStringList &columns) : m_alias(alias), m_table(table)
    {
        cache()->SetColumns(alias, table, columns);
    }
    ~ColumnsScope() { cache()->SetColumns(m_alias, m_table, {}); }
    static TColumnsCache *cache() { return GetDbCacheSettings()->GetColumnsCache(); }
    QStringList saved() const
    {
        const TColumnsCacheItem *item = cache()->Find(m_alias, m_table);
        return item ? item->Columns() : QStringList();
    }

private:
    QString m_alias, m_table;
};

// Counts what reaches the process-wide exception display while it lives.
class ShownErrors
{
public:
    ShownErrors()
    {
        m_previous = vmx::SetExceptionHandler([this](const vmx::ExceptionReport &) { ++count; });
    }
    ~ShownErrors() { vmx::SetExceptionHandler(m_previous); }
    int count = 0;

private:
    vmx::ExceptionHandler m_previous;
};

struct Fixture
{
    explicit Fixture(QStringList statements)
    {
        file = dir.file(s("data.db"));
        MakeDatabase(file, statements);
        list.OpenDatabase(file, s("data"), false, {});
        metadata = list.CurrentMetadata();
    }
    QObject *table(const char *name) const { return metadata->FindTable(s(name)); }
    vmx::TDLSQLiteDatabaseExt &db() const { return *list.Database(metadata); }
    // Shows the table and waits for the refresh that opens it.
    void show(const char *name)
    {
        vm.SetCurrentObject(table(name));
        ASSERT_TRUE(waitUntil([&] { return !vm.RefreshPending(); }));
        ASSERT_TRUE(vm.DataSet().Active());
    }

    testing_support::TempDir dir;
    QString file;
    TMetadataList list;
    vmx::TDLSQLiteMetadata *metadata = nullptr;
    TTaviroDataViewModel vm;
};

const QStringList kTable = {
    s("create table t(id integer primary key, a text, gone int, r real(10,2), r0 real(10,0), n integer)"),
    s("insert into t(a, gone, r, r0, n) values ('x', 1, 1.5, 2, 7)"),
    s("insert into t(a, gone, r, r0, n) values ('y', 2, 2.25, 3, 'eight')"),
    s("insert into t(a, gone, r, r0, n) values ('z', 3, 3, 4, 9)"),
};

} // namespace

TEST(DataViewModel, TheKeyJoinsTheSavedColumnsUnlessSQLiteCallsItTheSameName)
{
    // "É" and "é" are two columns to SQLite: the key must load beside the other.
    Fixture f({s("create table u(\"É\" integer primary key, \"é\" text)"),
               s("insert into u values (1, 'x')")});
    vmx::TDLTable &ds = f.vm.DataSet();
    f.show("u");
    const QStringList saved = {s("é")};
    RebuildFieldsAndOpen(ds, &saved, s("É"), false);
    EXPECT_EQ(describeFields(ds), (QStringList{s("é"), s("É-")}));
}

TEST(DataViewModel, FieldsFollowTheSavedColumnsTheKeyAndTheDeclaredScale)
{
    Fixture f(kTable);
    vmx::TDLTable &ds = f.vm.DataSet();
    EXPECT_EQ(f.vm.Title(), s("Data"));
    f.show("t");
    // The rowid is the key: loaded, hidden.
    EXPECT_EQ(describeFields(ds), (QStringList{"rowid-!", "id", "a", "gone", "r=0.00", "r0", "n"}));

    // Text stored in an INTEGER column shows as stored.
    ds.SetRecNo(2);
    EXPECT_EQ(ds.GetActualDisplayValue(ds.FieldByName(s("n"))), s("eight"));
    EXPECT_EQ(ds.FieldByName(s("a"))->AsString(), s("y"));

    struct Case
    {
        QStringList saved;
        bool recordNumbers;
        QStringList expected;
    };
    const Case cases[] = {
        // The key loads hidden when the list leaves it out, so that edits reach the row.
        {{"n", "a"}, false, {"n", "a", "id-"}},
        {{"n", "a"}, true, {"n", "a", "id-"}},
        {{"a", "ID"}, false, {"a", "id"}},
        {{}, true, {"#!", "rowid-!", "id", "a", "gone", "r=0.00", "r0", "n"}},
        {{"{57B7525E-9944-428E-A7B5-2C932F2035E7}", "a"}, false, {"#!", "a", "id-"}},
        // A column of the list that no longer exists: the list is ignored as a whole.
        {{"a", "missing"}, false, {"rowid-!", "id", "a", "gone", "r=0.00", "r0", "n"}},
    };
    for (const Case &c : cases) {
        RebuildFieldsAndOpen(ds, c.saved.isEmpty() ? nullptr : &c.saved, s("id"), c.recordNumbers);
        EXPECT_EQ(describeFields(ds), c.expected) << c.saved.join(u',').toStdString() << " " << c.recordNumbers;
        EXPECT_EQ(ds.RecNo(), 1);
    }

    // The record number is the row's number, for the current row and for rows read by position.
    QStringList withNumbers = {vmx::RecordNumberFieldName(), s("a")};
    RebuildFieldsAndOpen(ds, &withNumbers, s("id"), false);
    ds.SetRecNo(3);
    EXPECT_EQ(ds.Fields()[0]->AsLargeInt(), 3);
    {
        vmx::TDLDataSet::TRecordReadScope scope(ds, (*ds.RecordStore())[1]);
        EXPECT_EQ(ds.Fields()[0]->AsLargeInt(), 2);
        EXPECT_EQ(ds.FieldByName(s("a"))->AsString(), s("y"));
    }
    // Edits are written back without the number column.
    ds.Edit();
    ds.FieldByName(s("a"))->SetAsString(s("zz"));
    ds.Post();
    EXPECT_EQ(f.db().GetStringValue(s("select a from t where id = 3")), s("zz"));

    // A dropped column makes the tab show the whole table again.
    ColumnsScope columns(s("data"), s("t"), {s("gone"), s("a")});
    f.vm.SetCurrentObject(nullptr);
    f.show("t");
    EXPECT_EQ(describeFields(ds), (QStringList{"gone", "a", "rowid-!"}));
    f.db().Execute(s("alter table t drop column gone"));
    f.vm.Refresh(nullptr);
    EXPECT_EQ(describeFields(ds), (QStringList{"rowid-!", "id", "a", "r=0.00", "r0", "n"}));
    EXPECT_EQ(columns.saved(), (QStringList{"gone", "a"}));
}

TEST(DataViewModel, ATableOpensFromOneCompileOfItsStatement)
{
    // From the click to the rows: each fact of the table's schema read once, the statement
    // that reads its rows compiled once, fields and their definitions made once. The first
    // table of a connection also asks the file's text encoding; the next one asks nothing else.
    Fixture f({s("create table t(id integer primary key, a text, r real(10,2))"),
               s("create table t2(id integer primary key, b text)"), s("create index t2b on t2(b)"),
               s("insert into t(a, r) values ('x', 1.5)"),
               s("insert into t2(b) values ('y')")});
    QStringList prepared;
    f.db().BeforePrepare = [&](vmx::TDLSQLiteDatabase *, const QString &sql) { prepared << sql.simplified(); };
    const auto reads = [&](const char *table) {
        const QRegularExpression from(s("^select .* from \\[%1\\]").arg(s(table)), QRegularExpression::CaseInsensitiveOption);
        return prepared.filter(from).size();
    };
    const auto compiledTwice = [&] {
        QStringList repeated;
        for (const QString &sql : std::as_const(prepared))
            if (prepared.count(sql) > 1 && !repeated.contains(sql))
                repeated << sql;
        return repeated;
    };

    f.show("t");
    EXPECT_EQ(describeFields(f.vm.DataSet()), (QStringList{"rowid-!", "id", "a", "r=0.00"}));
    EXPECT_EQ(reads("t"), 1) << prepared.join(u'\n').toStdString();
    EXPECT_EQ(compiledTwice(), QStringList());
    EXPECT_LE(prepared.size(), 5) << prepared.join(u'\n').toStdString();

    prepared.clear();
    f.show("t2");
    EXPECT_EQ(f.vm.DataSet().FieldByName(s("b"))->AsString(), s("y"));
    // Its row of the schema table, its columns and its rows: no index is read column by column
    // while no order names it, nor the list of indexes while no NOT NULL column asks whether
    // the key is the rowid.
    EXPECT_EQ(reads("t2"), 1);
    EXPECT_EQ(prepared.size(), 3) << prepared.join(u'\n').toStdString();
    f.db().BeforePrepare = nullptr;
}

TEST(DataViewModel, ALockedTableKeepsTheSavedColumns)
{
    Fixture f(kTable);
    ColumnsScope columns(s("data"), s("t"), {s("a")});
    f.show("t");
    EXPECT_EQ(describeFields(f.vm.DataSet()), (QStringList{"a", "rowid-!"}));
    f.db().Execute(s("pragma busy_timeout = 20"));

    vmx::TDLSQLiteDatabase other;
    other.SetFileName(f.file);
    other.Open();
    other.Execute(s("begin exclusive"));
    ShownErrors shown;
    // Rows were read before the lock; a reopen that fails leaves the tab closed and says why.
    f.vm.DataSet().Close();
    f.vm.Refresh(nullptr);
    EXPECT_FALSE(f.vm.DataSet().Active());
    EXPECT_EQ(shown.count, 1);
    EXPECT_EQ(columns.saved(), QStringList{"a"});
    other.Execute(s("rollback"));

    f.vm.Refresh(nullptr);
    ASSERT_TRUE(f.vm.DataSet().Active());
    EXPECT_EQ(describeFields(f.vm.DataSet()), (QStringList{"a", "rowid-!"}));
}

TEST(DataViewModel, AWriteOfAnotherProgramRefreshesOnTheSameRow)
{
    Fixture f(kTable);
    f.show("t");
    vmx::TDLTable &ds = f.vm.DataSet();
    ds.SetRecNo(2);
    ASSERT_EQ(ds.FieldByName(s("a"))->AsString(), s("y"));

    // A row inserted before the current one moves it down; the tab follows it by its key.
    WriteFromOutside(f.file, {s("insert into t(id, a) values (0, 'first')")});
    ASSERT_TRUE(waitUntil([&] { return ds.RecordCount() == 4; }));
    EXPECT_EQ(ds.FieldByName(s("a"))->AsString(), s("y"));
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_FALSE(f.vm.RefreshPending());
}

TEST(DataViewModel, ATableNamedLikeTheQuotedFormOfAnotherShowsItsOwnRows)
{
    Fixture f({s("create table t(a text)"), s("insert into t values ('plain')"), s("create table \"[t]\"(b text)"),
               s("insert into \"[t]\" values ('bracketed'), ('second')")});
    ASSERT_NE(f.table("\"[t]\""), f.table("t"));
    f.show("\"[t]\"");
    EXPECT_EQ(describeFields(f.vm.DataSet()), (QStringList{s("rowid-!"), s("b")}));
    EXPECT_EQ(f.vm.DataSet().RecordCount(), 2);
    EXPECT_EQ(f.vm.DataSet().FieldByName(s("b"))->AsString(), s("bracketed"));
    f.show("t");
    EXPECT_EQ(f.vm.DataSet().FieldByName(s("a"))->AsString(), s("plain"));
}

TEST(DataViewModel, ATableDroppedByAnotherProgramClosesTheTabSilently)
{
    Fixture f(kTable);
    f.show("t");
    ShownErrors shown;
    WriteFromOutside(f.file, {s("drop table t")});
    ASSERT_TRUE(waitUntil([&] { return !f.vm.DataSet().Active(); }));
    testing_support::processPendingEvents();
    EXPECT_EQ(shown.count, 0);
}

TEST(DataViewModel, APendingEditIsPostedBeforeAnotherTableShows)
{
    Fixture f({kTable[0], kTable[1], s("create table u(b)")});
    f.show("t");
    vmx::TDLTable &ds = f.vm.DataSet();
    ds.Edit();
    ds.FieldByName(s("a"))->SetAsString(s("typed"));
    f.vm.SetCurrentObject(f.table("u"));
    EXPECT_EQ(f.db().GetStringValue(s("select a from t")), s("typed"));
    ASSERT_TRUE(waitUntil([&] { return ds.Active(); }));
    EXPECT_EQ(ds.TableName(), s("[u]"));
}

TEST(DataViewModel, APendingEditIsPostedBeforeItsDatabaseCloses)
{
    Fixture f(kTable);
    vmx::PropertyBinding()->Add(&f.list, s("CurrentObject"), &f.vm, s("CurrentObject"));
    f.list.SetCurrentItem(f.table("t"));
    ASSERT_TRUE(waitUntil([&] { return f.vm.DataSet().Active(); }));
    f.vm.DataSet().Edit();
    f.vm.DataSet().FieldByName(s("a"))->SetAsString(s("typed"));
    f.list.CloseCurrentDatabase();
    vmx::PropertyBinding()->RemoveBindingsForObject(&f.vm);
    EXPECT_FALSE(f.vm.DataSet().Active());
    vmx::TDLSQLiteDatabase check;
    check.SetFileName(f.file);
    check.Open();
    EXPECT_EQ(check.GetStringValue(s("select a from t where id = 1")), s("typed"));
}

TEST(DataViewModel, ARefreshThatFindsAnotherWindowActiveDoesNotBlockTheNextOne)
{
    Fixture f(kTable);
    f.show("t");
    vmx::TDLTable &ds = f.vm.DataSet();
    bool mainActive = false;
    f.vm.SetMainFormActiveCheck([&] { return mainActive; });
    f.vm.SetShowImages(true); // queues a refresh, which finds a dialog in front
    EXPECT_TRUE(f.vm.RefreshPending());
    testing_support::processPendingEvents();
    EXPECT_FALSE(f.vm.RefreshPending());

    mainActive = true;
    WriteFromOutside(f.file, {s("insert into t(a) values ('later')")});
    ASSERT_TRUE(waitUntil([&] { return ds.RecordCount() == 4; }));

    // While the user types in a cell nothing is refreshed underneath.
    bool editing = true;
    f.vm.SetCellEditorCheck([&] { return editing; });
    WriteFromOutside(f.file, {s("insert into t(a) values ('even later')")});
    EXPECT_FALSE(waitUntil([&] { return ds.RecordCount() == 5; }, std::chrono::milliseconds(800)));
    editing = false;
    ASSERT_TRUE(waitUntil([&] { return ds.RecordCount() == 5; }));
}

TEST(DataViewModel, WithoutAutomaticRefreshATableWaitsForTheButton)
{
    Fixture f(kTable);
    const bool old = GetBaseSettings()->GetAutoRefreshData();
    GetBaseSettings()->SetAutoRefreshData(false);
    f.vm.SetCurrentObject(f.table("t"));
    testing_support::processPendingEvents();
    EXPECT_FALSE(f.vm.DataSet().Active());
    f.vm.Refresh(nullptr);
    EXPECT_TRUE(f.vm.DataSet().Active());
    GetBaseSettings()->SetAutoRefreshData(old);
}

namespace {

// The active record's value of the field as quote() and typeof() write it.
QString heldAsStored(vmx::TDLTable &ds, const vmx::TField *field)
{
    const vmx::Value v = static_cast<vmx::ISQLiteActualValues &>(ds).GetActualValue(field);
    switch (v.type()) {
    case vmx::Value::Type::Null: return s("NULL null");
    case vmx::Value::Type::Int64: return QString::number(v.toInt64()) + s(" integer");
    case vmx::Value::Type::Double: return QString::number(v.toDouble(), 'g', 17) + s(" real");
    case vmx::Value::Type::String: return u'\'' + v.toString().replace(u'\'', s("''")) + s("' text");
    case vmx::Value::Type::Bytes: return s("X'") + QString::fromLatin1(v.toBytes().toHex().toUpper()) + s("' blob");
    default: return s("?");
    }
}

// Every data field of the active record beside the file's row found by Where, as "name=value
// class"; the hidden rowid field is compared with the row's rowid.
std::pair<QStringList, QStringList> recordAndFile(Fixture &f, const char *where)
{
    vmx::TDLTable &ds = f.vm.DataSet();
    QStringList held, stored;
    for (int i = 0; i < ds.FieldCount(); ++i) {
        const vmx::TField *field = ds.Fields()[i];
        if (field->FieldKind() != vmx::fkData || vmx::IsRecordNumberField(field))
            continue;
        const QString column = vmx::QuoteName(field->FieldName());
        held << field->FieldName() + u'=' + heldAsStored(ds, field);
        stored << field->FieldName() + u'='
                      + f.db().GetStringValue(QStringLiteral("select quote(%1) || ' ' || typeof(%1) from t where %2")
                                                  .arg(column, s(where)));
    }
    return {held, stored};
}

} // namespace

// A post shows what the file made of the row: what a trigger, a default, a computed column, the
// rowid SQLite chose or the column's affinity put there.
TEST(DataViewModel, APostedRowShowsWhatTheFileHolds)
{
    struct Case
    {
        const char *name;
        QStringList schema;
        bool append;
        std::function<void(vmx::TDLTable &)> set;
        const char *where;
    };
    const auto text = [](const char *field, const char *value) {
        return [=](vmx::TDLTable &ds) { ds.FieldByName(s(field))->SetAsString(s(value)); };
    };
    const Case cases[] = {
        {"a trigger writes the row",
         {s("create table t(id integer primary key, a text, stamp text)"), s("insert into t values (1, 'a', null)"),
          s("create trigger tu after update of a on t begin update t set stamp = 'saw ' || new.a where id = new.id; end")},
         false, text("a", "edited"), "id = 1"},
        {"a foreign key action writes the row",
         {s("create table t(id integer primary key, code text unique, up text references t(code) on update cascade, "
            "a text)"),
          s("insert into t values (1, 'c', 'c', 'a')")},
         false, text("code", "d"), "id = 1"},
        {"a default fills a column left out",
         {s("create table t(id integer primary key, a text, d text default 'dflt')")}, true, text("a", "new"),
         "a = 'new'"},
        {"a computed column follows",
         {s("create table t(id integer primary key, n integer, g integer generated always as (n * 2))"),
          s("insert into t(id, n) values (1, 1)")},
         false, [](vmx::TDLTable &ds) { ds.FieldByName(s("n"))->SetAsInteger(21); }, "id = 1"},
        {"SQLite gives the new row its rowid",
         {s("create table t(a text, b integer)"), s("insert into t(rowid, a, b) values (41, 'x', 1)")}, true,
         [](vmx::TDLTable &ds) {
             ds.FieldByName(s("a"))->SetAsString(s("new"));
             ds.FieldByName(s("b"))->SetAsInteger(2);
         },
         "a = 'new'"},
        {"the rowid alias left empty",
         {s("create table t(id integer primary key, a text)"), s("insert into t values (41, 'x')")}, true,
         text("a", "new"), "a = 'new'"},
        {"an integral REAL in a NUMERIC column becomes an INTEGER",
         {s("create table t(id integer primary key, num numeric, r real)"), s("insert into t values (1, 0.5, 0.5)")},
         false,
         [](vmx::TDLTable &ds) {
             ds.FieldByName(s("num"))->SetAsFloat(2.0);
             ds.FieldByName(s("r"))->SetAsFloat(2.5);
         },
         "id = 1"},
        {"a lone surrogate does not survive the encoding",
         {s("create table t(id integer primary key, a text)"), s("insert into t values (1, 'a')")}, false,
         [](vmx::TDLTable &ds) { ds.FieldByName(s("a"))->SetAsString(s("x") + QChar(0xD800) + s("y")); }, "id = 1"},
        {"every value kept as written",
         {s("create table t(id integer primary key, a text, n integer, r real, v)"),
          s("insert into t values (1, 'a', 1, 0.5, x'00')")},
         true,
         [](vmx::TDLTable &ds) {
             ds.FieldByName(s("id"))->SetAsInteger(7);
             ds.FieldByName(s("a"))->SetAsString(s("it's"));
             ds.FieldByName(s("n"))->SetAsInteger(-3);
             ds.FieldByName(s("r"))->SetAsFloat(2.5);
             ds.FieldByName(s("v"))->SetAsString(s("any"));
         },
         "id = 7"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.schema);
        f.show("t");
        vmx::TDLTable &ds = f.vm.DataSet();
        if (c.append)
            ds.Append();
        else
            ds.Edit();
        c.set(ds);
        ds.Post();
        const auto [held, stored] = recordAndFile(f, c.where);
        EXPECT_EQ(held, stored);
        // The next edit of the posted row lands on it and on no other.
        if (!ds.FindField(s("a")))
            continue;
        const QString rowid = f.db().GetStringValue(QStringLiteral("select rowid from t where %1").arg(s(c.where)));
        ds.Edit();
        ds.FieldByName(s("a"))->SetAsString(s("again"));
        ds.Post();
        EXPECT_EQ(f.db().GetStringValue(s("select group_concat(rowid) from t where a = 'again'")), rowid);
    }
}
