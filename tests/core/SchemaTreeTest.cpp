// The schema tree's data source and its row counter on real files: the tree's shape under each
// display switch, texts and icons, counts appearing and going, and when the counter counts.
// The counter's tick and clock are the test's own, so every interval is exact; the counts
// themselves run on the connection's real background threads.
#include "CoreTestSupport.h"
#include "Taviro.MetadataList.h"
#include "Taviro.TreeViewAdapterSQLiteMetadata.h"
#include "TestSupport.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace taviro;
using testing_support::waitUntil;

// Records what the adapter tells the tree: text changes and list notices.
class TTreeSpy : public QObject
{
    Q_OBJECT
public:
    explicit TTreeSpy(TTreeViewAdapterSQLiteMetadata &adapter) : m_adapter(adapter)
    {
        // The text handler is bound by method name, so TextChange has to stay Q_INVOKABLE and keep
        // its spelling.
        adapter.SetOnTextChange(vmx::TTextChangeEvent(this, "TextChange"));
        adapter.AddObserver(vmx::TVmxCollectionNotifyEvent(this, &TTreeSpy::notify));
    }
    // Removal uses an event built from the same object and method as the one added. In the tests a
    // spy is declared after its Fixture, so it is destroyed first and the adapter is still there
    // for this call.
    ~TTreeSpy() override { m_adapter.RemoveObserver(vmx::TVmxCollectionNotifyEvent(this, &TTreeSpy::notify)); }
    Q_INVOKABLE void TextChange(QObject *, QObject *item) { changedTexts << item; }

    QList<QObject *> changedTexts;
    QList<std::pair<QObject *, vmx::TVmxCollectionNotification>> notices;

private:
    void notify(QObject *, QObject *item, vmx::TVmxCollectionNotification action) { notices.append({item, action}); }
    TTreeViewAdapterSQLiteMetadata &m_adapter;
};

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// The tick is called by the test; the clock reads the test's time.
class ManualScheduler : public vmx::IRepeatScheduler
{
public:
    explicit ManualScheduler(std::function<bool()> *slot) : m_slot(slot) {}
    // The interval is ignored and nothing runs here. The tick is stored for the test to call, and
    // a second call would replace the first one's tick.
    void Every(int, std::function<bool()> tick) override { *m_slot = std::move(tick); }

private:
    std::function<bool()> *m_slot;
};

struct Reports
{
    QStringList all;
    // Tells how many reports came for a name, not how many rows it has. The part before the first
    // '=' is compared whole, so t=3 counts for t and [my t]=2 does not.
    int of(const QString &name) const
    {
        int n = 0;
        for (const QString &r : all)
            n += r.section(QLatin1Char('='), 0, 0) == name ? 1 : 0;
        return n;
    }
};

// Ties a metadata list, the adapter and a hand-driven counter together. A test makes files, opens
// them, turns the switches, then moves time with tickAt and reads the results from the adapter's
// texts or from reports.
struct Fixture
{
    Fixture()
        : adapter(std::make_unique<ManualScheduler>(&tick), [this] { return now; })
    {
        adapter.SetMetadataList(&list);
        // The adapter's handler stays; the test listens beside it through the text notices.
        auto previous = adapter.RecordCounter().OnRecordCount;
        // Wraps the handler that was there: the report is recorded first and then passed on, since
        // the adapter still needs its count. The alias is left out of the entry, so equal table
        // names in two databases look the same in reports.
        adapter.RecordCounter().OnRecordCount = [this, previous](QObject *sender, const QString &alias, qint64 count,
                                                                 const QString &name) {
            reports.all << name + s("=") + QString::number(count);
            previous(sender, alias, count, name);
        };
    }
    ~Fixture() { adapter.SetMetadataList(nullptr); }

    QString make(const char *name, const QStringList &statements)
    {
        const QString file = dir.file(s(name));
        MakeDatabase(file, statements);
        return file;
    }
    vmx::TDLSQLiteMetadata *open(const QString &file, const char *alias)
    {
        list.OpenDatabase(file, s(alias), false, {});
        return list.FindAlias(s(alias));
    }
    // Moves the clock and runs one tick.
    void tickAt(qint64 ms)
    {
        // The time has to be set first, since the tick reads the clock. The tick has to be in
        // place by then, because calling an empty std::function throws; the tests turn the counts
        // on before the first tickAt.
        now = ms;
        tick();
    }
    QStringList texts(QObject *parent) const
    {
        QStringList out;
        for (int i = 0; i < adapter.GetItemCount(parent); ++i)
            out << adapter.GetText(adapter.GetItem(parent, i));
        return out;
    }
    // Finds a child by its shown text, not its name, and gives null when none matches. Once a
    // count is shown the text of t is "t (3)", which "t" does not match. A null parent searches
    // the top level, so a missing group in a nested call does not stop the lookup.
    QObject *child(QObject *parent, const QString &text) const
    {
        for (int i = 0; i < adapter.GetItemCount(parent); ++i)
            if (adapter.GetText(adapter.GetItem(parent, i)) == text)
                return adapter.GetItem(parent, i);
        return nullptr;
    }

    // The order of the members matters. The adapter's constructor receives the address of tick and
    // a clock that reads now, so both stand before it. Destruction runs the other way: the adapter
    // goes before the list, and dir last of all.
    testing_support::TempDir dir;
    TMetadataList list;
    std::function<bool()> tick;
    qint64 now = 0;
    TTreeViewAdapterSQLiteMetadata adapter;
    Reports reports;
};

// Later checks rest on these statements: autoincrement brings sqlite_sequence into being, the name
// with a space needs quoting, and the inserted rows give the counts 3 for t and 2 for my t.
const QStringList kMainSchema = {
    s("create table t(id integer primary key autoincrement, name text)"),
    s("create index t_name on t(name)"),
    s("create trigger t_ins after insert on t begin select 1; end"),
    s("create table \"my t\"(x)"),
    s("create view v as select id from t"),
    s("create virtual table docs using fts5(body)"),
    s("insert into t(name) values ('a'), ('b'), ('c')"),
    s("insert into \"my t\" values (1), (2)"),
};

} // namespace

TEST(SchemaTreeAdapter, ShapeFollowsTheFourSwitches)
{
    Fixture f;
    const QString aux = f.make("aux.db", {s("create table a2(k)")});
    vmx::TDLSQLiteMetadata *db = f.open(f.make("main.db", kMainSchema), "maindb");
    ASSERT_NE(db, nullptr);
    f.list.Database(db)->Attach(aux, s("aux"), {});
    db->Refresh();

    EXPECT_EQ(f.texts(nullptr), QStringList{s("maindb")});
    EXPECT_EQ(f.adapter.GetIconName(db), s("pngDatabaseConnected"));

    struct Case
    {
        bool byType, byAttached, system, shadow;
        QStringList children; // of the database node
    };
    const QStringList userObjects = {s("my t"), s("t"), s("aux.a2"), s("docs"), s("v")};
    // With system tables on, three entries join the five: sqlite_master, sqlite_sequence and
    // aux.sqlite_master. There is no aux.sqlite_sequence, because a2 has no autoincrement column.
    const Case cases[] = {
        {false, false, false, false, userObjects},
        {false, false, true, false, userObjects + QStringList{s("sqlite_master"), s("sqlite_sequence"), s("aux.sqlite_master")}},
        {true, false, false, false, {s("Tables"), s("Virtual Tables"), s("Views")}},
        {true, false, true, true, {s("Tables"), s("Virtual Tables"), s("Views"), s("System Tables"), s("Shadow Tables")}},
        {true, false, false, true, {s("Tables"), s("Virtual Tables"), s("Views"), s("Shadow Tables")}},
        {false, true, false, false, {s("main"), s("aux")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.children.join(s(",")).toStdString());
        f.adapter.SetGroupObjectsByType(c.byType);
        f.adapter.SetGroupObjectsByAttached(c.byAttached);
        f.adapter.SetShowSystemTables(c.system);
        f.adapter.SetShowShadowTables(c.shadow);
        QStringList children = f.texts(db);
        // The flat run keeps the model's order within each kind; compare as sets of a run.
        EXPECT_EQ(children.size(), c.children.size());
        // The expected names of a case differ from one another, so equal sizes together with this
        // check prove the same set of children.
        for (const QString &expected : c.children)
            EXPECT_TRUE(children.contains(expected)) << expected.toStdString() << " in " << children.join(s(",")).toStdString();
    }

    // Schemas, grouped: a schema entry lists its own groups, and the groups its objects.
    f.adapter.SetGroupObjectsByAttached(true);
    f.adapter.SetGroupObjectsByType(true);
    f.adapter.SetShowSystemTables(true);
    f.adapter.SetShowShadowTables(true);
    QObject *auxSchema = f.child(db, s("aux"));
    ASSERT_NE(auxSchema, nullptr);
    EXPECT_EQ(f.adapter.GetIconName(auxSchema), s("pngFileAttach"));
    // The aux schema has no views, virtual tables or shadow tables, yet all five groups are
    // listed; empty groups are not left out.
    EXPECT_EQ(f.texts(auxSchema), (QStringList{s("Tables"), s("Virtual Tables"), s("Views"), s("System Tables"),
                                               s("Shadow Tables")}));
    EXPECT_EQ(f.texts(f.child(auxSchema, s("Tables"))), QStringList{s("aux.a2")});
    QObject *mainSchema = f.child(db, s("main"));
    QObject *shadow = f.child(mainSchema, s("Shadow Tables"));
    EXPECT_EQ(f.adapter.GetItemCount(shadow), 5); // fts5 keeps five tables of its own
    EXPECT_EQ(f.texts(f.child(mainSchema, s("System Tables"))), (QStringList{s("sqlite_master"), s("sqlite_sequence")}));
    const std::pair<const char *, const char *> groupIcons[] = {
        {"Tables", "pngTables"}, {"Virtual Tables", "pngVirtualTables"}, {"Views", "pngViews"},
        {"System Tables", "pngTables"}, {"Shadow Tables", "pngTables"}};
    for (const auto &[group, icon] : groupIcons)
        EXPECT_EQ(f.adapter.GetIconName(f.child(mainSchema, s(group))), s(icon)) << group;

    // Details: a table has three groups, a view two, a virtual table none; only with the switch.
    QObject *tables = f.child(mainSchema, s("Tables"));
    QObject *t = f.child(tables, s("t"));
    QObject *docs = f.child(f.child(mainSchema, s("Virtual Tables")), s("docs"));
    QObject *v = f.child(f.child(mainSchema, s("Views")), s("v"));
    ASSERT_TRUE(t && docs && v);
    EXPECT_EQ(f.adapter.GetItemCount(t), 0);
    EXPECT_EQ(f.adapter.GetItemCount(v), 0);
    f.adapter.SetShowObjectDetails(true);
    EXPECT_EQ(f.texts(t), (QStringList{s("Columns"), s("Indexes"), s("Triggers")}));
    EXPECT_EQ(f.texts(v), (QStringList{s("Columns"), s("Triggers")}));
    EXPECT_EQ(f.adapter.GetItemCount(docs), 0);
    EXPECT_EQ(f.texts(f.child(t, s("Columns"))), (QStringList{s("[id]: integer"), s("[name]: text")}));
    EXPECT_EQ(f.texts(f.child(t, s("Indexes"))), QStringList{s("[t_name]")});
    EXPECT_EQ(f.texts(f.child(t, s("Triggers"))), QStringList{s("[t_ins]")});
    const std::tuple<QObject *, const char *, const char *> icons[] = {
        {t, "pngTable", "t"}, {v, "pngView", "v"}, {docs, "pngVirtualTable", "docs"},
        {f.child(t, s("Columns")), "pngColumns", "Columns"},
        {f.adapter.GetItem(f.child(t, s("Columns")), 0), "pngColumns", "[id]: integer"},
        {f.child(t, s("Indexes")), "pngIndexes", "Indexes"},
        {f.adapter.GetItem(f.child(t, s("Indexes")), 0), "pngIndexes", "[t_name]"},
        {f.child(t, s("Triggers")), "pngTrigger", "Triggers"},
        {f.adapter.GetItem(f.child(t, s("Triggers")), 0), "pngTrigger", "[t_ins]"},
    };
    for (const auto &[item, icon, name] : icons) {
        EXPECT_EQ(f.adapter.GetIconName(item), s(icon)) << name;
        EXPECT_EQ(f.adapter.GetName(item), s(name));
    }
    // A table named with quotes is shown without them; its name stays as the model gives it.
    QObject *quoted = f.child(tables, s("my t"));
    ASSERT_NE(quoted, nullptr);
    EXPECT_EQ(f.adapter.GetName(quoted), s("[my t]"));
    // Anything else is no item of the tree.
    QObject stranger;
    EXPECT_EQ(f.adapter.GetText(&stranger), QString());
    EXPECT_EQ(f.adapter.GetIconName(&stranger), QString());
}

TEST(SchemaTreeAdapter, ADatabaseWhoseFileIsGoneShowsTheAccessErrorIcon)
{
    Fixture f;
    const QString file = f.make("gone.db", {s("create table t(a)")});
    vmx::TDLSQLiteMetadata *db = f.open(file, "gone");
    ASSERT_EQ(f.adapter.GetIconName(db), s("pngDatabaseConnected"));
    ASSERT_TRUE(QFile::remove(file));
    // No Refresh comes between removing the file and this call, so the icon has to follow the
    // file's state at the time of asking.
    EXPECT_EQ(f.adapter.GetIconName(db), s("pngDatabaseAccessError"));
    f.list.Database(db)->Close();
    EXPECT_EQ(f.adapter.GetIconName(db), s("pngDatabaseAccessError"));
}

TEST(SchemaTreeAdapter, CountsFollowTheNamesAndGoWithTheSwitch)
{
    Fixture f;
    const QString aux = f.make("aux.db", {s("create table a2(k)"), s("insert into a2 values (1), (2), (3), (4)")});
    vmx::TDLSQLiteMetadata *db = f.open(f.make("main.db", kMainSchema), "maindb");
    f.list.Database(db)->Attach(aux, s("aux"), {});
    db->Refresh();
    TTreeSpy spy(f.adapter);
    QList<QObject *> &changedTexts = spy.changedTexts;

    NoticeRecorder notices(f.adapter);
    f.adapter.SetShowRecordCounts(true);
    EXPECT_EQ(notices.count(s("ShowRecordCounts")), 1);
    // The counts were switched on at time 0 and counting needs more than 1000 ms to pass, so 1001
    // is the first moment it can start.
    f.tickAt(1001);
    // The background counts arrive later and in no fixed order. The names are the model's, so the
    // table with a space is reported as [my t] although it is shown as my t.
    waitUntil([&] { return f.reports.of(s("t")) == 1 && f.reports.of(s("[my t]")) == 1 && f.reports.of(s("v")) == 1; });

    QObject *t = nullptr, *myT = nullptr, *a2 = nullptr;
    ASSERT_TRUE(db->FindObject(s("t"), t) && db->FindObject(s("[my t]"), myT) && db->FindObject(s("aux.a2"), a2));
    EXPECT_EQ(f.adapter.GetText(t), s("t (3)"));
    EXPECT_EQ(f.adapter.GetText(myT), s("my t (2)"));
    // The attached schema is counted on the main connection at once.
    EXPECT_EQ(f.adapter.GetText(a2), s("aux.a2 (4)"));
    EXPECT_TRUE(changedTexts.contains(t) && changedTexts.contains(a2));

    // Inside a transaction the main connection counts, uncommitted rows included.
    f.list.Database(db)->BeginTransaction();
    f.list.Database(db)->Execute(s("insert into t(name) values ('d')"));
    // The insert was made at 1001, so 2100 is 1099 ms later and past the wait. The text is read
    // with no waiting, as the main connection counts within the tick.
    f.tickAt(2100);
    EXPECT_EQ(f.adapter.GetText(t), s("t (4)"));
    f.list.Database(db)->Rollback();

    // Off: the counts go at once, with a text notice for every object.
    changedTexts.clear();
    f.adapter.SetShowRecordCounts(false);
    EXPECT_EQ(f.adapter.GetText(t), s("t"));
    EXPECT_EQ(f.adapter.GetText(a2), s("aux.a2"));
    EXPECT_TRUE(changedTexts.contains(t) && changedTexts.contains(myT) && changedTexts.contains(a2));
}

TEST(RecordCounter, TenQuickInsertsGiveOneRecountOneSecondAfterTheLast)
{
    Fixture f;
    vmx::TDLSQLiteMetadata *db = f.open(f.make("main.db", {s("create table t(a)")}), "maindb");
    vmx::TDLSQLiteDatabaseExt *connection = f.list.Database(db);
    f.adapter.SetShowRecordCounts(true);
    for (int i = 1; i <= 10; ++i) {
        // Round i ticks at i * 100 - 50 and inserts at i * 100: for i = 10 that is 950 and 1000.
        // The last insert therefore stands at 1000, and the second of quiet runs from there.
        f.tickAt(i * 100 - 50);
        f.now = i * 100;
        connection->Execute(s("insert into t values (%1)").arg(i));
    }
    // Still within a second of the last insert: nothing counted.
    f.tickAt(1900);
    f.tickAt(2000);
    // Ten inserts leave one request, as a request stands for a database and not for a statement.
    // At exactly 1000 ms after the last insert it is still waiting.
    EXPECT_EQ(f.adapter.RecordCounter().PendingRequests(), 1);
    f.tickAt(2001);
    EXPECT_EQ(f.adapter.RecordCounter().PendingRequests(), 0);
    // The system table is counted with the others.
    const QStringList once = {s("sqlite_master=1"), s("t=10")};
    ASSERT_TRUE(waitUntil([&] { return f.reports.all.size() == once.size(); }));
    f.reports.all.sort();
    EXPECT_EQ(f.reports.all, once);
    // Ticks from 5000 to 5400 are well past the wait. With no change since the count, they must
    // add no report.
    for (int i = 0; i < 5; ++i)
        f.tickAt(5000 + i * 100);
    // Delivers what may still be queued, so a report too many would show up in the comparison
    // below.
    testing_support::processPendingEvents();
    f.reports.all.sort();
    EXPECT_EQ(f.reports.all, once);

    // A SELECT or a CREATE marks nothing by itself; an UPDATE does.
    connection->Execute(s("select count(*) from t"));
    EXPECT_EQ(f.adapter.RecordCounter().PendingRequests(), 0);
    connection->Execute(s("update t set a = a + 1"));
    EXPECT_EQ(f.adapter.RecordCounter().PendingRequests(), 1);
}

TEST(RecordCounter, OffLeavesNoRequestsAndOnMarksEveryOpenDatabase)
{
    Fixture f;
    vmx::TDLSQLiteMetadata *one = f.open(f.make("one.db", {s("create table t(a)")}), "one");
    f.open(f.make("two.db", {s("create table t(a)")}), "two");
    f.list.Database(one)->Execute(s("insert into t values (1)"));
    EXPECT_EQ(f.adapter.RecordCounter().PendingRequests(), 0);
    f.adapter.SetShowRecordCounts(true);
    // Two requests, one for each open database, though rows were changed in just one of them.
    EXPECT_EQ(f.adapter.RecordCounter().PendingRequests(), 2);
}

TEST(RecordCounter, ABrokenViewCostsOnlyItsOwnCount)
{
    Fixture f;
    vmx::TDLSQLiteMetadata *db = f.open(
        f.make("main.db", {s("create table gone(a)"), s("create table t(a)"), s("insert into t values (1)"),
                           s("create view broken as select a from gone"), s("drop table gone")}),
        "maindb");
    // The view is still in the model although its table was dropped, so the counter will try to
    // count it.
    ASSERT_EQ(db->Views().Count(), 1);
    // Inside a transaction every object is counted on the main connection, where the view fails.
    f.list.Database(db)->BeginTransaction();
    f.adapter.SetShowRecordCounts(true);
    f.tickAt(1001);
    // sqlite_master has two rows left, for t and broken; the row of gone went with the drop.
    const QStringList counted = {s("sqlite_master=2"), s("t=1")};
    f.reports.all.sort();
    EXPECT_EQ(f.reports.all, counted);
    EXPECT_EQ(f.adapter.RecordCounter().PendingRequests(), 0);
    // Twenty ticks up to 3001, two full seconds after the count: the failing view must not leave a
    // request that is tried again.
    for (int i = 1; i <= 20; ++i)
        f.tickAt(1001 + i * 100);
    f.reports.all.sort();
    EXPECT_EQ(f.reports.all, counted);
    f.list.Database(db)->Rollback();
}

TEST(RecordCounter, ATableNamedLikeTheQuotedFormOfAnotherIsShownAndCountedOnItsOwn)
{
    Fixture f;
    vmx::TDLSQLiteMetadata *db = f.open(f.make("main.db", {s("create table t(a)"), s("insert into t values (1), (2), (3)"),
                                                         s("create table \"[t]\"(b)"), s("insert into \"[t]\" values (1)")}),
                                        "maindb");
    // The second table's real name contains brackets, so its model name is in double quotes.
    // Stripping quotes twice would turn "[t]" into [t] and then into t, merging the two tables;
    // hence the check that the objects differ.
    QObject *plain = nullptr, *bracketed = nullptr;
    ASSERT_TRUE(db->FindObject(s("t"), plain) && db->FindObject(s("\"[t]\""), bracketed));
    ASSERT_NE(plain, bracketed);
    f.adapter.SetShowRecordCounts(true);
    // In the background and, inside a transaction, on the main connection.
    for (const bool inTransaction : {false, true}) {
        f.reports.all.clear();
        if (inTransaction)
            f.list.Database(db)->BeginTransaction();
        f.tickAt(inTransaction ? 3001 : 1001);
        waitUntil([&] { return f.reports.of(s("t")) == 1 && f.reports.of(s("\"[t]\"")) == 1; });
        EXPECT_EQ(f.adapter.GetText(plain), s("t (3)"));
        // One layer of quotes comes off for display, leaving the brackets that belong to the name.
        EXPECT_EQ(f.adapter.GetText(bracketed), s("[t] (1)"));
        if (inTransaction)
            f.list.Database(db)->Rollback();
    }
}

TEST(RecordCounter, ClosingADatabaseDropsItsPendingCount)
{
    Fixture f;
    f.open(f.make("one.db", {s("create table t(a)"), s("insert into t values (1)")}), "one");
    f.adapter.SetShowRecordCounts(true);
    ASSERT_EQ(f.adapter.RecordCounter().PendingRequests(), 1);
    // Closed before any tick, so the request has to go with the database and not by being counted.
    f.list.CloseCurrentDatabase();
    EXPECT_EQ(f.adapter.RecordCounter().PendingRequests(), 0);
    f.tickAt(5000);

    // A count already under way when its database closes is not reported either.
    f.open(f.make("two.db", {s("create table t(a)"), s("insert into t values (1)")}), "two");
    // Counts are still on, so opening a database places a request by itself.
    ASSERT_EQ(f.adapter.RecordCounter().PendingRequests(), 1);
    // The database was opened at 5000, so by 7000 the wait is over and the count starts.
    f.tickAt(7000);
    ASSERT_EQ(f.adapter.RecordCounter().PendingRequests(), 0);
    f.list.CloseCurrentDatabase();
    // The condition cannot come true, so this waits out the full 300 ms and gives a late result
    // time to arrive.
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(f.reports.all.isEmpty()) << f.reports.all.join(s(",")).toStdString();
}

TEST(SchemaTreeAdapter, RemovingTheDatabaseOfTheCurrentItemLeavesNoCurrentItem)
{
    Fixture f;
    // A second database stays open, so the current item must become null even though the list
    // still has something it could move to.
    f.open(f.make("kept.db", {s("create table t(a)")}), "kept");
    TTreeSpy spy(f.adapter);
    for (const bool focusTable : {false, true}) {
        SCOPED_TRACE(focusTable ? "a table of it focused" : "the database focused");
        vmx::TDLSQLiteMetadata *db = f.open(f.make(focusTable ? "b.db" : "a.db", {s("create table u(a)")}),
                                            focusTable ? "b" : "a");
        QObject *focused = focusTable ? db->Tables().Item(0) : db;
        f.list.SetCurrentItem(focused);
        ASSERT_EQ(f.list.CurrentItem(), focused);
        // Drops the notices from opening and focusing, so the first one left comes from the
        // removal.
        spy.notices.clear();
        f.list.Remove(db);
        EXPECT_EQ(f.list.CurrentItem(), nullptr);
        EXPECT_EQ(f.list.CurrentMetadata(), nullptr);
        ASSERT_FALSE(spy.notices.isEmpty());
        EXPECT_EQ(spy.notices.first().second, vmx::TVmxCollectionNotification::vnRemoved);
    }
}

#include "SchemaTreeTest.moc"
