// The schema component on real database files: the base component's lookups and gathered
// errors, objects built from stored DDL (damaged entries included), incremental refreshes that
// keep unchanged objects, references across schemas, schema groups, change notices and the
// whole schema's DDL text.
#include "SchemaTestSupport.h"
#include "SQLiteRows.h"
#include "TestSupport.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Json.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DDLCache.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.UI.Tools.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using namespace vmx;
using schematest::q;

// Records the component's events in the order they fire.
class TEventRecorder : public QObject
{
    Q_OBJECT
public:
    // The fixture connects these methods by name as strings, so they must stay invokable, and a
    // renamed method needs its string changed as well.
    Q_INVOKABLE void BeforeRefresh(QObject *) { events << QStringLiteral("BeforeRefresh"); }
    Q_INVOKABLE void AfterRefresh(QObject *) { events << QStringLiteral("AfterRefresh"); }
    // Recorded as OnChange, the name the tests count and compare, although the method is called
    // Change.
    Q_INVOKABLE void Change(QObject *) { events << QStringLiteral("OnChange"); }
    int count(const char *event) const { return int(events.count(QLatin1String(event))); }
    QStringList events;
};

namespace {

// Stores each message once while it repeats, so a step that reports many positions takes one
// entry. A message that returns after a different one is stored again, which keeps the order of
// the steps visible.
class TRecordingProgress : public IProgress
{
public:
    void DoProgress(const QString &message, int, int) override
    {
        if (messages.isEmpty() || messages.last() != message)
            messages << message;
    }
    QStringList messages;
};

// A database file, its connection and the schema component bound to it.
struct Fixture
{
    // The order matters. The file must exist first, the component must be bound to the connection,
    // and the events must be connected before the database opens, because opening already runs the
    // first refresh and the tests look at its events.
    explicit Fixture(const char *script, bool open = true)
    {
        {
            // The inner block closes this connection before the component opens the file. A
            // constructor cannot use the ASSERT macros, which return from the function, so a bad
            // script is reported with EXPECT.
            schematest::Database raw(file);
            EXPECT_EQ(raw.Exec(q(script)), QString());
        }
        meta.SetProgress(progress);
        meta.SetDatabase(&db);
        meta.FBeforeRefresh = TNotifyEvent(&recorder, "BeforeRefresh");
        meta.FAfterRefresh = TNotifyEvent(&recorder, "AfterRefresh");
        meta.FOnChange = TNotifyEvent(&recorder, "Change");
        db.SetFileName(file);
        if (open)
            db.Open();
    }
    // Detaches the component while the connection, the recorder and the progress object are still
    // alive.
    ~Fixture() { meta.SetDatabase(nullptr); }

    // Gives null for a name that is not found as well as for an object of another class.
    TSQLiteTableInfo *table(const char *name) const { return qobject_cast<TSQLiteTableInfo *>(meta.FindTable(q(name))); }
    TSQLiteViewInfo *view(const char *name) const { return qobject_cast<TSQLiteViewInfo *>(meta.FindView(q(name))); }
    QStringList tableNames() const
    {
        QStringList names;
        for (int i = 0; i < meta.Tables().Count(); ++i)
            names << meta.Tables().Items(i)->TableName();
        return names;
    }
    // Changes the stored DDL behind SQLite's back, as a damaged file or an older tool leaves it.
    void damage(const char *sql)
    {
        // The model's own connection gets the setting too. With it SQLite goes on reading a schema
        // that holds entries it cannot parse, and without it the next statement after the damage
        // would fail.
        db.Execute(q("PRAGMA writable_schema = ON"));
        schematest::Database raw(file);
        // The edit of sqlite_master alone would not reach other connections. Changing the schema
        // version makes them see their cached schema as outdated and read it again.
        ASSERT_EQ(raw.Exec(q("PRAGMA writable_schema = ON;") + q(sql) + q("; PRAGMA schema_version = 999;")), QString());
    }

    testing_support::TempDir dir;
    // Initialised from dir, so dir must stay declared before it.
    QString file = dir.file(q("schema.db"));
    std::shared_ptr<TRecordingProgress> progress = std::make_shared<TRecordingProgress>();
    TEventRecorder recorder;
    TDLSQLiteDatabaseExt db;
    // Declared last and so destroyed first, before the connection and the objects its events and
    // progress go to.
    TDLSQLiteMetadata meta;
};

// Works for lists of tables, views, indexes and other objects alike, as long as the items are
// TMetadataBaseItem, since the cast is not checked.
QStringList names(const TVmxObjectListBase &list)
{
    QStringList result;
    for (int i = 0; i < list.Count(); ++i)
        result << qobject_cast<const TMetadataBaseItem *>(list.Item(i))->Name();
    return result;
}

// Returns the text of the error the refresh raised. When nothing is raised the text is <no
// exception>, not an empty string.
QString refreshError(TDLSQLiteMetadata &meta)
{
    return testing_support::exceptionMessage([&] { meta.Refresh(); });
}

// A base component whose tables fail as a source reader's would.
class TFailingMetadata : public TBaseMetadata
{
public:
    QStringList failures;

protected:
    void RefreshTables(QStringList &errors) override
    {
        // Each failure is thrown and caught on its own, so the loop reaches the next one. This is
        // the pattern a real reader follows for single objects that fail.
        for (const QString &failure : failures) {
            try {
                throw Exception(failure);
            } catch (...) {
                // Gets only the list, not the error, so it must be called inside the catch block,
                // where the current exception can still be found.
                CollectRefreshError(errors);
            }
        }
    }
};

// The indexes are named after the table with a number from 0 on, so tableNamed("orders", 3) has
// orders0, orders1 and orders2.
std::unique_ptr<TSQLiteTableInfo> tableNamed(const char *name, int indexes = 0)
{
    auto table = std::make_unique<TSQLiteTableInfo>();
    table->SetTableName(q(name));
    for (int i = 0; i < indexes; ++i) {
        auto index = std::make_unique<TSQLiteIndexInfo>();
        index->SetIndexName(q(name) + QString::number(i));
        table->Indexes().AddCreated(std::move(index));
    }
    return table;
}

} // namespace

// ---- the base component ----------------------------------------------------------------------

TEST(BaseMetadata, ErrorsOfSingleObjectsAreRaisedTogetherAndShownWhenNotIgnored)
{
    TFailingMetadata meta;
    meta.failures = {q("first broke"), q("second broke")};
    // Both failures arrive in one exception, each on its own line below the heading, so the first
    // one did not stop the second from being read.
    EXPECT_EQ(testing_support::exceptionMessage([&] { meta.RefreshSchema(); }),
              q("The following errors were encountered while refreshing schema: \r\n\r\nfirst broke\r\nsecond broke\r\n"));

    QStringList shown;
    ExceptionHandler previous = SetExceptionHandler([&](const ExceptionReport &report) { shown << report.message; });
    // With errors not ignored, each one also goes to the exception handler. The joined exception
    // is still raised at the end.
    meta.SetIgnoreRefreshErrors(false);
    EXPECT_FALSE(testing_support::exceptionMessage([&] { meta.RefreshSchema(); }).isEmpty());
    // The handler is global and refers to the local list shown, so the previous one is put back
    // before the test goes on.
    SetExceptionHandler(previous);
    EXPECT_EQ(shown, (QStringList{q("first broke"), q("second broke")}));

    meta.SetIncludeSystemTables(true);
    // Clear puts the settings back to their defaults: errors are ignored again and system tables
    // are excluded. It does not touch the failures of this test class, which are emptied
    // separately below.
    meta.Clear();
    EXPECT_TRUE(meta.IgnoreRefreshErrors());
    EXPECT_FALSE(meta.IncludeSystemTables());
    meta.failures.clear();
    EXPECT_NO_THROW(meta.RefreshSchema());
}

TEST(BaseMetadata, FindsObjectsByNameAsSQLiteReadsThem)
{
    TBaseMetadata meta;
    // AddCreated returns the position of the new item, which Items turns into a pointer that stays
    // usable while the list owns the table.
    TSQLiteTableInfo *orders = static_cast<TSQLiteTableInfo *>(meta.Tables().Items(meta.Tables().AddCreated(tableNamed("orders", 3))));
    TSQLiteTableInfo *auxOrders = static_cast<TSQLiteTableInfo *>(meta.Tables().Items(meta.Tables().AddCreated(tableNamed("aux.orders", 1))));
    auto view = std::make_unique<TSQLiteViewInfo>();
    view->SetViewName(q("orders"));
    meta.Views().AddCreated(std::move(view));

    EXPECT_EQ(orders->Owner(), &meta);
    // A name without a schema means main, letter case does not count, and brackets or double
    // quotes are not part of the name. These five spellings must therefore reach the same object.
    for (const char *name : {"orders", "main.orders", "[main].[Orders]", "MAIN.ORDERS", "\"orders\""})
        EXPECT_EQ(meta.FindTable(q(name)), orders) << name;
    EXPECT_EQ(meta.FindTable(q("aux.ORDERS")), auxOrders);
    // A name with a schema is looked up in that schema alone and does not fall back to main.
    EXPECT_EQ(meta.FindTable(q("temp.orders")), nullptr);
    QObject *found = nullptr;
    EXPECT_TRUE(meta.FindObject(q("orders"), found));
    EXPECT_EQ(found, orders) << "a table comes before a view of the same name";
    // Three indexes of the first table and one of the second.
    EXPECT_EQ(meta.IndexCount(), 4);

    // The rename happens after the table joined the list. Lookups must follow it, so the new name
    // finds the table and the old one no longer does.
    orders->SetTableName(q("invoices"));
    EXPECT_EQ(meta.FindTable(q("invoices")), orders) << "a renamed object is found by its new name";
    EXPECT_EQ(meta.FindTable(q("orders")), nullptr);
    meta.RemoveTable(orders);
    EXPECT_EQ(meta.FindTable(q("invoices")), nullptr);
    EXPECT_EQ(meta.Tables().Count(), 1);
}


// ---- building objects from stored DDL ----------------------------------------------------------

TEST(SQLiteMetadata, OpeningReadsTheSchemaWithEventsAndProgressInOrder)
{
    Fixture f("CREATE TABLE t (a); CREATE VIEW v AS SELECT a FROM t;");
    // Opening refreshes the schema but does not count as a change, so OnChange is missing here.
    EXPECT_EQ(f.recorder.events, (QStringList{q("BeforeRefresh"), q("AfterRefresh")}));
    const QStringList expected{q("Refreshing metadata..."), q("Reading metadata..."), q("Refreshing schema..."),
                               q("Refreshing references..."), q("Refreshing DDL...")};
    QStringList steps;
    // Other messages may come between these steps. Only the listed ones are kept, and their order
    // is what is compared.
    for (const QString &message : f.progress->messages)
        if (expected.contains(message))
            steps << message;
    EXPECT_EQ(steps, expected);
    EXPECT_TRUE(f.meta.Modified());
    EXPECT_EQ(names(f.meta.UserTables()), QStringList{q("t")});
    EXPECT_EQ(names(f.meta.SystemTables()), QStringList{q("sqlite_master")});
    EXPECT_EQ(names(f.meta.Views()), QStringList{q("v")});

    TSQLiteTableInfo *t = f.table("t");
    // The pointer and the text are kept to show that a refresh without changes keeps the same
    // object and gives the same DDL.
    const QString ddl = f.meta.DDL();
    f.recorder.events.clear();
    f.meta.Refresh();
    EXPECT_FALSE(f.meta.Modified()) << "nothing changed in the stored DDL";
    EXPECT_EQ(f.recorder.events, (QStringList{q("BeforeRefresh"), q("AfterRefresh")}));
    EXPECT_EQ(f.table("t"), t);
    EXPECT_EQ(f.meta.DDL(), ddl);

    // Closing empties the model, so pointers to its objects taken before, such as t, must not be
    // used from here on.
    f.db.Close();
    EXPECT_EQ(f.meta.Tables().Count(), 0);
    EXPECT_EQ(f.meta.AttachedDatabases().Count(), 0);
    EXPECT_EQ(f.progress->messages.last(), q("Deleting metadata objects"));
}

TEST(SQLiteMetadata, TablesIndexesAndTriggersAreBuiltFromTheirDDL)
{
    Fixture f("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT COLLATE NOCASE NOT NULL);"
              "CREATE TABLE k (a INT, b TEXT, PRIMARY KEY (a DESC, b)) WITHOUT ROWID, STRICT;"
              "CREATE TABLE q (id INTEGER PRIMARY KEY);"
              "CREATE TABLE c (pid REFERENCES p, x, FOREIGN KEY (x) REFERENCES q(id));"
              "CREATE TABLE \"my t\" (\"my col\" TEXT, x);"
              "CREATE INDEX ie ON \"my t\"(lower(\"my col\"));"
              "CREATE UNIQUE INDEX iu ON \"my t\"(x) WHERE x > 0;"
              "CREATE TRIGGER tr AFTER UPDATE OF a, b ON k BEGIN SELECT 1; END;");
    TSQLiteTableInfo *t = f.table("t");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->PrimaryKeyColumns().Count(), 1);
    EXPECT_EQ(t->PrimaryKeyColumns().Items(0)->FieldName(), q("id"));
    EXPECT_TRUE(t->PrimaryKeyColumns().Items(0)->Autoincrement());
    // The flag comes from the primary key and is shown on the column, so both sides of the link
    // are checked.
    EXPECT_TRUE(t->Field(0)->PKDisplay());
    EXPECT_EQ(t->Field(1)->CollateValue(), q("NOCASE"));
    EXPECT_TRUE(t->Field(1)->NotNull());

    TSQLiteTableInfo *k = f.table("k");
    ASSERT_EQ(k->PrimaryKeyColumns().Count(), 2);
    EXPECT_EQ(k->PrimaryKeyColumns().Items(0)->SortOrder(), q("DESC"));
    EXPECT_TRUE(k->Field(0)->PKDisplay() && k->Field(1)->PKDisplay());
    EXPECT_TRUE(k->WithoutRowID() && k->Strict());
    ASSERT_EQ(k->Triggers().Count(), 1);
    auto *trigger = static_cast<TSQLiteTriggerInfo *>(k->Triggers().Items(0));
    EXPECT_EQ(trigger->DatabaseEvent(), q("UPDATE OF"));
    EXPECT_EQ(trigger->Columns(), (QStringList{q("a"), q("b")}));
    EXPECT_EQ(trigger->WhenClause(), q("AFTER"));
    EXPECT_FALSE(trigger->IsTemporary());

    TSQLiteTableInfo *c = f.table("c");
    ASSERT_EQ(c->ForeignKeys().Count(), 2);
    EXPECT_EQ(c->ForeignKeys().Items(0)->ChildKey(), QStringList{q("pid")}) << "the column's key comes first";
    // The key names no parent columns, and with no table p there is nothing to take them from, so
    // the list stays empty instead of raising an error.
    EXPECT_EQ(c->ForeignKeys().Items(0)->ParentKey(), QStringList()) << "p does not exist";
    EXPECT_EQ(c->Field(1)->FKDisplay(), q("q.id"));
    EXPECT_EQ(c->Field(0)->FKDisplay(), QString());

    TSQLiteTableInfo *my = f.table("\"my t\"");
    ASSERT_NE(my, nullptr);
    EXPECT_EQ(my->Field(0)->FieldName(), q("my col"));
    ASSERT_EQ(my->Indexes().Count(), 2);
    auto *expression = static_cast<TSQLiteIndexInfo *>(my->Indexes().Items(0));
    auto *partial = static_cast<TSQLiteIndexInfo *>(my->Indexes().Items(1));
    ASSERT_EQ(expression->IndexFields().Count(), 1);
    // An index on an expression has a term without a column name. Code that reads only FieldName
    // finds an empty string here and has to look at Expression.
    EXPECT_EQ(expression->IndexFields().Items(0)->FieldName(), QString());
    EXPECT_FALSE(static_cast<TSQLiteIndexFieldInfo *>(expression->IndexFields().Items(0))->Expression().isEmpty());
    EXPECT_TRUE(partial->Unique());
    // The condition is written in the form of the formatter, so x > 0 comes back as [x] > 0.
    EXPECT_EQ(partial->Where(), q("[x] > 0"));
    EXPECT_FALSE(t->DDL().isEmpty());
}

TEST(SQLiteMetadata, ViewAndTriggerTextsKeepTheUsersLayoutAndTempTriggersAreTemporary)
{
    Fixture f("CREATE TABLE t (a, b);"
              "CREATE VIEW v (x) AS\n  SELECT a -- the key\n  FROM t;"
              "CREATE TRIGGER tr AFTER INSERT ON t BEGIN\n  -- keep it\n  SELECT 1;\nEND;");
    // Both triggers are stored in temp but fire on objects of main, so the component has to attach
    // them to the view and the table in main.
    f.db.Execute(q("CREATE TEMP TRIGGER tt INSTEAD OF INSERT ON main.v BEGIN SELECT 2; END"));
    f.db.Execute(q("CREATE TEMP TRIGGER tn AFTER DELETE ON main.t BEGIN SELECT 3; END"));
    f.meta.Refresh();
    TSQLiteViewInfo *v = f.view("v");
    ASSERT_NE(v, nullptr);
    // The text after AS is taken from the stored statement with its comment and line break, not
    // rebuilt from the parsed query.
    EXPECT_EQ(v->AsClause(), q("SELECT a -- the key\n  FROM t"));
    EXPECT_EQ(v->Columns(), QStringList{q("x")});
    ASSERT_EQ(v->Fields().Count(), 1);
    ASSERT_EQ(v->Triggers().Count(), 1);
    EXPECT_TRUE(v->Triggers().Items(0)->IsTemporary()) << "a TEMP trigger is temporary whatever it fires on";
    TSQLiteTableInfo *t = f.table("t");
    ASSERT_EQ(t->Triggers().Count(), 2);
    // The loop picks the triggers by name, so the test does not depend on the order in which main
    // and temp triggers join the list.
    for (int i = 0; i < 2; ++i) {
        auto *trigger = static_cast<TSQLiteTriggerInfo *>(t->Triggers().Items(i));
        if (trigger->TriggerName() == q("tr")) {
            EXPECT_EQ(trigger->TriggerBody(), q("-- keep it\n  SELECT 1;"));
            EXPECT_FALSE(trigger->IsTemporary());
            // Filling the object from the stored text must not count as an edit, or an untouched
            // trigger would look changed to the user.
            EXPECT_FALSE(trigger->IsModified());
        } else {
            EXPECT_TRUE(trigger->IsTemporary()) << trigger->TriggerName().toStdString();
        }
    }
}

TEST(SQLiteMetadata, DamagedEntriesCostOnlyThemselves)
{
    Fixture f("CREATE TABLE t (id INTEGER PRIMARY KEY, a UNIQUE); CREATE INDEX ia ON t(a); CREATE INDEX ib ON t(id);"
              "CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END;"
              "CREATE TABLE w (z); CREATE VIEW v AS SELECT a FROM t; CREATE VIEW v2 AS SELECT z FROM w;");
    // The lock keeps the changes below from starting a refresh of their own. The model then meets
    // the damage for the first time in the refresh called by hand.
    f.meta.BeginUpdate();
    // SQLite runs only the first statement of a stored text; the reader takes the text as one
    // statement and refuses the tail.
    f.db.Execute(q("CREATE TABLE u (x DEFAULT -'a', y)"));
    f.damage("UPDATE sqlite_master SET sql = sql || '; this tail is not SQL' WHERE name = 'u';"
             "UPDATE sqlite_master SET sql = 'CREATE INDEX ia ON t(a' WHERE name = 'ia';"
             "UPDATE sqlite_master SET sql = 'CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT (; END' WHERE name = 'tr';"
             "UPDATE sqlite_master SET sql = 'CREATE VIEW v AS SELECT a FROM' WHERE name = 'v'");
    const QString message = refreshError(f.meta);
    f.meta.EndUpdate();
    EXPECT_TRUE(message.startsWith(q("The following errors were encountered while refreshing schema: \r\n\r\n")));
    // Three objects are reported, t, u and v. The broken index is named inside the error of its
    // table, not as an object of its own.
    EXPECT_EQ(message.count(q("Error refreshing schema for ")), 3) << message.toStdString();
    EXPECT_TRUE(message.contains(q("Error refreshing schema for table \"t\": index ia: Parsing unsuccessful: ")));
    EXPECT_TRUE(message.contains(q("Error refreshing schema for table \"u\": Parsing unsuccessful: ")));
    EXPECT_TRUE(message.contains(q("Error refreshing schema for view \"v\": Parsing unsuccessful: ")));

    TSQLiteTableInfo *t = f.table("t");
    EXPECT_EQ(t->PrimaryKeyColumns().Count(), 1) << "the parsed table keeps its keys";
    EXPECT_TRUE(t->Field(1)->Unique());
    // A table is marked incomplete when a part of it could not be read, although its columns and
    // keys are right.
    EXPECT_TRUE(t->Incomplete()) << "a rebuild would drop the index it could not read";
    EXPECT_EQ(names(t->Indexes()), QStringList{q("ib")});
    EXPECT_EQ(t->Triggers().Count(), 0);

    TSQLiteTableInfo *u = f.table("u");
    ASSERT_NE(u, nullptr) << "a table that fails still joins its list";
    EXPECT_TRUE(u->Incomplete()) << "columns from the connection only";
    // The stored text could not be parsed, so the two columns x and y come from what SQLite
    // reports for the table.
    EXPECT_EQ(u->Fields().Count(), 2);
    EXPECT_TRUE(u->DDL().startsWith(q("CREATE TABLE u (x DEFAULT -'a', y);")));

    TSQLiteViewInfo *v = f.view("v");
    // The view was read correctly when the file was opened, and the failed read of the damaged
    // text did not empty it.
    EXPECT_EQ(v->AsClause(), q("SELECT a FROM t")) << "the view keeps what it had";
    EXPECT_EQ(f.view("v2")->AsClause(), q("SELECT z FROM w"));
    // One from opening and one from the refresh by hand. The refresh therefore ends with its event
    // even when it raises, and the EndUpdate after it did not start a third.
    EXPECT_EQ(f.recorder.count("AfterRefresh"), 2);
}

// ---- incremental refresh ---------------------------------------------------------------------------

TEST(SQLiteMetadata, ARefreshRebuildsOnlyWhatChanged)
{
    Fixture f("CREATE TABLE t0 (a); CREATE TABLE t1 (a); CREATE TABLE t2 (a); CREATE TABLE t3 (a);"
              "CREATE TABLE t4 (a); CREATE TABLE t5 (a); CREATE TABLE t6 (a); CREATE TABLE t7 (a);"
              "CREATE TABLE t8 (a); CREATE TABLE t9 (a);");
    // The addresses show which objects survive. A refresh that built everything anew would give
    // equal tables at other addresses and break pointers held elsewhere.
    QList<TBaseTableInfo *> before;
    for (int i = 0; i < 10; ++i)
        before << f.meta.FindTable(QStringLiteral("t%1").arg(i));
    f.db.Execute(q("DROP TABLE t4"));
    f.meta.Refresh();
    EXPECT_EQ(f.meta.FindTable(q("t4")), nullptr);
    for (int i = 0; i < 10; ++i)
        if (i != 4)
            EXPECT_EQ(f.meta.FindTable(QStringLiteral("t%1").arg(i)), before[i]) << i;

    TSQLiteTableInfo *t2 = f.table("t2");
    f.db.Execute(q("ALTER TABLE t2 ADD COLUMN b TEXT"));
    f.db.Execute(q("CREATE TABLE zz (a)"));
    f.db.Execute(q("CREATE TABLE aa (a)"));
    f.meta.Refresh();
    // A changed table is read again into the same object, so a pointer to it stays valid and shows
    // the new column.
    EXPECT_EQ(f.table("t2"), t2);
    EXPECT_EQ(t2->Fields().Count(), 2);
    // Tables created later take their place by name and are not put at the end: aa comes first and
    // zz last, with sqlite_master sorted among them.
    EXPECT_EQ(f.tableNames(), (QStringList{q("aa"), q("sqlite_master"), q("t0"), q("t1"), q("t2"), q("t3"), q("t5"),
                                           q("t6"), q("t7"), q("t8"), q("t9"), q("zz")}));
}

TEST(SQLiteMetadata, QuotedNamesSurviveAQuoteSettingSwitch)
{
    Fixture f("CREATE TABLE [my \"t\"] (a); CREATE TABLE plain (b REFERENCES [my \"t\"]);");
    TSQLiteTableInfo *my = f.table("[my \"t\"]");
    ASSERT_NE(my, nullptr);
    EXPECT_EQ(UnquoteIdentifier(my->TableName()), q("my \"t\""));
    EXPECT_EQ(f.table("plain")->References().Count(), 1);
    // The quote characters are a setting shared by the whole program, so the old value is kept and
    // put back before the checks at the end.
    const QString quotes = IdentifierQuotes();
    SetIdentifierQuotes(q("\"\""));
    f.meta.Refresh();
    // The stored names were quoted with brackets and new ones get double quotes. Comparing the
    // quoted forms would take the same table for one deleted and one added.
    EXPECT_FALSE(f.meta.Modified()) << "no object was added or deleted";
    // Inside double quotes each quote of the name is doubled, so my "t" becomes "my ""t""".
    EXPECT_EQ(f.meta.FindTable(q("\"my \"\"t\"\"\"")), my);
    f.db.Execute(q("ALTER TABLE \"my \"\"t\"\"\" ADD COLUMN c"));
    f.meta.Refresh();
    SetIdentifierQuotes(quotes);
    // The two tables and sqlite_master. A fourth entry would mean that the altered table was added
    // again under its new quoting.
    EXPECT_EQ(f.meta.Tables().Count(), 3);
    EXPECT_EQ(my->Fields().Count(), 2) << "the changed table is found under either quoting";
}

TEST(SQLiteMetadata, ALockedReadRaisesAndLeavesTheModel)
{
    Fixture f("CREATE TABLE t (a); CREATE TABLE u (b);");
    TBaseTableInfo *t = f.meta.FindTable(q("t"));
    // Lets the refresh fail at once instead of waiting for the lock.
    f.db.Execute(q("pragma busy_timeout = 0"));
    schematest::Database other(f.file);
    // The transaction stays open after the script, so the other connection holds the exclusive
    // lock while the model tries to read.
    ASSERT_EQ(other.Exec(q("BEGIN EXCLUSIVE; CREATE TABLE w (c);")), QString());
    EXPECT_TRUE(refreshError(f.meta).contains(q("database is locked")));
    EXPECT_EQ(f.meta.FindTable(q("t")), t);
    // The tables t and u and sqlite_master are still there: a read that fails must not leave a
    // half emptied list.
    EXPECT_EQ(f.meta.Tables().Count(), 3);
    ASSERT_EQ(other.Exec(q("ROLLBACK")), QString());
    f.meta.Refresh();
    // The rollback undid the table w, so the file is as it was at the first read. A model left
    // half changed by the failed read would show additions or deletions now.
    EXPECT_FALSE(f.meta.Modified()) << "no duplicates after the failed read";
}

// ---- references and groups ---------------------------------------------------------------------------

TEST(SQLiteMetadata, ImplicitParentKeysAndReferencesFollowTheParents)
{
    Fixture f("CREATE TABLE customers (id INTEGER, region TEXT, PRIMARY KEY (id, region));"
              "CREATE TABLE loose (n);"
              "CREATE TABLE orders (id INTEGER PRIMARY KEY, cid, reg, lid, "
              "  FOREIGN KEY (cid, reg) REFERENCES customers, FOREIGN KEY (lid) REFERENCES loose,"
              "  FOREIGN KEY (cid) REFERENCES \"Customers\"(id));"
              "CREATE VIEW recent AS SELECT * FROM orders;"
              "CREATE VIEW report AS SELECT o.id FROM orders o JOIN recent r ON r.id = o.id JOIN orders o2 ON 1;");
    TSQLiteTableInfo *orders = f.table("orders");
    TSQLiteTableInfo *customers = f.table("customers");
    // The key names no columns, so it takes those of the parent's primary key in their order: cid
    // goes with id, and reg with region.
    EXPECT_EQ(orders->ForeignKeys().Items(0)->ParentKey(), (QStringList{q("id"), q("region")}));
    EXPECT_EQ(orders->ForeignKeys().Items(1)->ParentKey(), QStringList()) << "a parent without a primary key";
    // Three foreign keys but two parents, since the first and the third both lead to customers.
    ASSERT_EQ(orders->References().Count(), 2);
    EXPECT_EQ(orders->References().Items(0), customers) << "Customers and customers are one parent";
    TSQLiteViewInfo *report = f.view("report");
    // The query names orders twice and recent once. Each object is listed a single time.
    ASSERT_EQ(report->References().Count(), 2);
    EXPECT_TRUE(report->References().IndexOf(orders) >= 0 && report->References().IndexOf(f.view("recent")) >= 0);

    // Without a column, both foreign keys to customers count. With REGION only the key over two
    // columns does, because the other one refers to id alone.
    EXPECT_EQ(f.meta.GetReferenceCount(q("customers"), QString()), 2);
    EXPECT_EQ(f.meta.GetReferenceCount(q("customers"), q("REGION")), 1);

    // The parent's key changes: the implicit parent key follows at the next refresh.
    f.db.Execute(q("DROP TABLE customers"));
    f.db.Execute(q("CREATE TABLE customers (code TEXT PRIMARY KEY)"));
    f.meta.Refresh();
    // The stored text of orders did not change, yet its key now has to name code. Implicit parent
    // keys are therefore worked out again for tables that were not read again.
    EXPECT_EQ(orders->ForeignKeys().Items(0)->ParentKey(), QStringList{q("code")});
    // The parent was dropped and created anew, so the reference must point to the table now in the
    // model and not to the object that was there before.
    EXPECT_EQ(orders->References().Items(0), f.table("customers"));
    f.db.Execute(q("DROP TABLE loose"));
    f.meta.Refresh();
    // The list holds plain pointers to tables. One that stayed behind after its table was freed
    // would be read after deletion.
    EXPECT_EQ(orders->References().Count(), 1) << "a freed parent leaves the references";
}

TEST(SQLiteMetadata, AnAttachedSchemasKeysResolveInThatSchema)
{
    Fixture f("CREATE TABLE p (id INTEGER PRIMARY KEY); CREATE TABLE t (a);");
    const QString auxFile = f.dir.file(q("aux.db"));
    {
        schematest::Database aux(auxFile);
        ASSERT_EQ(aux.Exec(q("CREATE TABLE p (code TEXT PRIMARY KEY); CREATE TABLE c (pc REFERENCES p);"
                             "CREATE TABLE t (b); CREATE VIRTUAL TABLE ft USING fts5(x);")),
                  QString());
    }
    f.db.Attach(auxFile, q("aux"), QByteArray());
    f.db.Execute(q("CREATE TEMP TABLE tmp (z)"));
    f.meta.Refresh();
    TSQLiteTableInfo *c = f.table("aux.c");
    ASSERT_NE(c, nullptr);
    // Both schemas have a table p. The key of aux.c must find the one in aux, whose primary key is
    // code, and not the one in main, whose key is id.
    EXPECT_EQ(c->ForeignKeys().Items(0)->ParentKey(), QStringList{q("code")});
    ASSERT_EQ(c->References().Count(), 1);
    EXPECT_EQ(c->References().Items(0), f.table("aux.p"));
    EXPECT_EQ(f.meta.GetReferenceCount(q("aux.p"), QString()), 1);
    EXPECT_EQ(f.meta.GetReferenceCount(q("p"), QString()), 0);

    QStringList groups;
    for (int i = 0; i < f.meta.AttachedDatabases().Count(); ++i)
        groups << f.meta.AttachedDatabases().Items(i)->DatabaseName();
    // main and temp come first and the attached schema follows. The positions 0, 1 and 2 used
    // below rest on this order.
    EXPECT_EQ(groups, (QStringList{q("main"), q("temp"), q("aux")}));
    TAttachedDatabase *main = f.meta.AttachedDatabases().Items(0);
    TAttachedDatabase *temp = f.meta.AttachedDatabases().Items(1);
    TAttachedDatabase *aux = f.meta.AttachedDatabases().Items(2);
    EXPECT_EQ(names(main->UserTables()), (QStringList{q("p"), q("t")}));
    EXPECT_EQ(names(temp->UserTables()), QStringList{q("temp.tmp")});
    EXPECT_EQ(names(aux->VirtualTables()), QStringList{q("aux.ft")});
    EXPECT_EQ(names(aux->UserTables()), (QStringList{q("aux.c"), q("aux.p"), q("aux.t")}));
    // The fts5 table keeps its data in helper tables of its own. They are listed as shadow tables
    // and appear among the tables of the group as well.
    EXPECT_FALSE(aux->ShadowTables().Count() == 0);
    for (int i = 0; i < aux->ShadowTables().Count(); ++i)
        EXPECT_GE(aux->Tables().IndexOf(aux->ShadowTables().Items(i)), 0);
    // The component offers the same interface for the whole schema, and there its table list is
    // the full one.
    ISQLiteDB &whole = f.meta;
    EXPECT_EQ(&whole.GetTables(), &f.meta.Tables());

    f.db.Execute(q("DROP TABLE temp.tmp"));
    f.meta.Refresh();
    ASSERT_EQ(f.meta.AttachedDatabases().Count(), 3);
    // What remains is the schema table that SQLite itself keeps for temp.
    EXPECT_EQ(f.meta.AttachedDatabases().Items(1)->Tables().Count(), 1) << "an empty schema keeps its group";
}

// ---- change notices ------------------------------------------------------------------------------

TEST(SQLiteMetadata, ABatchUnderTheUpdateLockRefreshesOnceAtItsEnd)
{
    Fixture f("CREATE TABLE t (a);");
    f.recorder.events.clear();
    f.meta.BeginUpdate();
    // The lock counts its calls, so the first EndUpdate below only takes back this second one and
    // must not refresh.
    f.meta.BeginUpdate();
    for (const char *sql : {"CREATE TABLE a (x)", "CREATE TABLE b (x)", "CREATE TABLE c (x)"})
        f.db.Execute(q(sql));
    f.meta.EndUpdate();
    EXPECT_TRUE(f.recorder.events.isEmpty());
    f.meta.EndUpdate();
    // Three statements give one refresh, and the change notice comes after it, when listeners can
    // already read the new tables.
    EXPECT_EQ(f.recorder.events, (QStringList{q("BeforeRefresh"), q("AfterRefresh"), q("OnChange")}));
    // The table t, the three new ones and sqlite_master.
    EXPECT_EQ(f.meta.Tables().Count(), 5);
    // The count must not fall below zero, or the next BeginUpdate would fail to lock.
    f.meta.EndUpdate();
    EXPECT_EQ(f.recorder.events.size(), 3) << "an unmatched EndUpdate does nothing";

    f.db.Execute(q("INSERT INTO t VALUES (1)"));
    EXPECT_EQ(f.recorder.count("OnChange"), 1) << "our own data change moves no version";
}

TEST(SQLiteMetadata, ACommitOfAnotherConnectionIsToldOnce)
{
    Fixture f("CREATE TABLE t (a);");
    f.recorder.events.clear();
    {
        schematest::Database other(f.file);
        ASSERT_EQ(other.Exec(q("INSERT INTO t VALUES (1)")), QString());
    }
    // The change is noticed from outside, so the test has to wait for it while events are
    // processed.
    ASSERT_TRUE(testing_support::waitUntil([&] { return f.recorder.count("OnChange") > 0; }));
    // A second check finds the same commit and must stay silent, because it has been told already.
    f.db.CheckDatabaseChanges();
    // The condition never comes true, so this simply lets 600 milliseconds pass in which a
    // repeated notice could arrive.
    testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(600));
    f.db.Execute(q("SELECT * FROM t"));
    // Only the notice is there: a change of rows does not make the component read the schema
    // again.
    EXPECT_EQ(f.recorder.events, QStringList{q("OnChange")});

    {
        schematest::Database other(f.file);
        ASSERT_EQ(other.Exec(q("CREATE TABLE u (b)")), QString());
    }
    ASSERT_TRUE(testing_support::waitUntil([&] { return f.recorder.count("OnChange") > 1; }));
    EXPECT_NE(f.meta.FindTable(q("u")), nullptr);
    // The commit that created a table did lead to a refresh, exactly one for both commits
    // together.
    EXPECT_EQ(f.recorder.count("AfterRefresh"), 1);
}

// ---- the whole schema's DDL ----------------------------------------------------------------------

TEST(SQLiteMetadata, TheSchemaDDLIsInDependencyOrderAndSafeAfterLineComments)
{
    Fixture f("CREATE TABLE child (pid REFERENCES parent); CREATE TABLE parent (id INTEGER PRIMARY KEY);"
              "CREATE INDEX ic ON child(pid); CREATE VIEW v AS SELECT * FROM child;"
              "CREATE TABLE noted (a);");
    // The stored text now ends in a line comment. A semicolon put directly behind it would belong
    // to the comment, and the next statement would run into this one.
    f.damage("UPDATE sqlite_master SET sql = 'CREATE TABLE noted (a) -- see (b)' WHERE name = 'noted'");
    f.meta.Refresh();
    const QString ddl = f.meta.DDL();
    // The tables without parents come first, and child waits for parent although it was created
    // before it and sorts before it. Views follow the tables, and the index comes last. For noted
    // the semicolon stands on a line of its own, while the other statements have it at their end.
    EXPECT_EQ(ddl, q("CREATE TABLE noted (a) -- see (b)\r\n;\r\n\r\n"
                     "CREATE TABLE parent (id INTEGER PRIMARY KEY);\r\n\r\n"
                     "CREATE TABLE child (pid REFERENCES parent);\r\n\r\n"
                     "CREATE VIEW v AS SELECT * FROM child;\r\n\r\n"
                     "CREATE INDEX ic ON child(pid);\r\n\r\n"));
}

// ---- tables read on demand -----------------------------------------------------------------------

namespace {

// A second connection to the fixture's file, whose component reads tables on demand.
struct OnDemand
{
    explicit OnDemand(const QString &file)
    {
        // Must be set before the database opens, since opening runs the refresh that decides which
        // tables are left unread.
        meta.SetReadTablesOnDemand(true);
        meta.SetDatabase(&db);
        db.SetFileName(file);
        db.Open();
    }
    ~OnDemand() { meta.SetDatabase(nullptr); }

    TSQLiteTableInfo *table(const char *name) const { return qobject_cast<TSQLiteTableInfo *>(meta.FindTable(q(name))); }

    TDLSQLiteDatabaseExt db;
    TDLSQLiteMetadata meta;
};

// The handler is passed as a member pointer and not by name, so the class needs no Q_OBJECT.
struct TNoticeCounter : QObject
{
    void Changed(QObject *, const QString &) { ++count; }
    int count = 0;
};

// All that callers can read of a component's objects, one text per object in list order.
QStringList published(const TDLSQLiteMetadata &meta)
{
    // Reading an object here also makes a pending table load itself, so this list forces the
    // deferred reads and then compares their results. References and the whole DDL are added
    // because they are made from several objects together.
    QStringList texts;
    for (int i = 0; i < meta.Tables().Count(); ++i)
        texts << ObjectToJSONText(meta.Tables().Items(i)) + meta.Tables().Items(i)->DDL();
    for (int i = 0; i < meta.Views().Count(); ++i)
        texts << ObjectToJSONText(meta.Views().Items(i)) + meta.Views().Items(i)->DDL();
    QStringList references;
    meta.GetReferences(q("parent"), QString(), references);
    texts << references.join(q(",")) << meta.DDL();
    return texts;
}

} // namespace

TEST(SQLiteMetadata, TablesReadOnDemandEqualTablesReadAtOnceAlsoAfterAChange)
{
    Fixture f("CREATE TABLE parent (id INTEGER PRIMARY KEY AUTOINCREMENT, code TEXT NOT NULL UNIQUE COLLATE NOCASE,"
              " amount REAL DEFAULT 0 CHECK (amount >= 0), total AS (amount * 2) STORED);"
              "CREATE TABLE child (pid INTEGER REFERENCES parent, note TEXT,"
              " CONSTRAINT fk FOREIGN KEY (note) REFERENCES parent(code));"
              "CREATE TABLE pairs (a, b, PRIMARY KEY (a DESC, b), UNIQUE (b, a)) WITHOUT ROWID;"
              "CREATE TABLE typed (n INTEGER NOT NULL, t TEXT) STRICT;"
              "CREATE INDEX ip ON parent (code) WHERE amount > 0;"
              "CREATE TRIGGER tp AFTER UPDATE OF amount ON parent BEGIN UPDATE child SET note = 'x' WHERE pid = new.id; END;"
              "CREATE VIEW v AS SELECT p.code, c.note FROM parent p JOIN child c ON c.pid = p.id;");
    // A second connection and component on the same file. The fixture reads its tables at once and
    // serves as the expected result.
    OnDemand lazy(f.file);
    TSQLiteTableInfo *pairs = lazy.table("pairs");
    TSQLiteTableInfo *typed = lazy.table("typed");
    ASSERT_TRUE(pairs && typed);
    EXPECT_TRUE(pairs->ReadPending());
    EXPECT_TRUE(typed->ReadPending());
    EXPECT_FALSE(lazy.table("child")->ReadPending()) << "a table with foreign keys is read at once";

    TNoticeCounter notices;
    typed->AddObserver(TPropertyChangedEvent(&notices, &TNoticeCounter::Changed));
    // Asking for the fields is what starts the read. After it the table is no longer pending.
    EXPECT_EQ(typed->Fields().Count(), 2);
    EXPECT_FALSE(typed->ReadPending());
    EXPECT_EQ(notices.count, 0) << "a read on demand changes nothing anyone could have seen";
    // The counter is destroyed at the end of the test before the component that owns the table, so
    // the observer must not stay registered.
    typed->RemoveObserver(TPropertyChangedEvent(&notices, &TNoticeCounter::Changed));

    // One table read before the change, one left to read, one new.
    EXPECT_EQ(pairs->PrimaryKeyColumns().Count(), 2);
    {
        schematest::Database other(f.file);
        // A third connection makes the change, so neither of the two components has run these
        // statements itself.
        ASSERT_EQ(other.Exec(q("ALTER TABLE pairs ADD COLUMN c; ALTER TABLE parent ADD COLUMN d;"
                               "CREATE TABLE later (z UNIQUE); CREATE INDEX it ON later (z DESC);")),
                  QString());
    }
    // The file has changed, but neither component has refreshed. A table still unread at this
    // point, such as parent, must load as it was at the last refresh and not show the new column
    // d.
    EXPECT_EQ(published(lazy.meta), published(f.meta)) << "before the change";
    f.meta.Refresh();
    lazy.meta.Refresh();
    ASSERT_EQ(lazy.table("pairs"), pairs);
    EXPECT_FALSE(pairs->ReadPending()) << "a table read already is read again at once";
    EXPECT_EQ(pairs->Fields().Count(), 3);
    // A new table starts out pending even when others were read already.
    EXPECT_TRUE(lazy.table("later")->ReadPending());
    EXPECT_EQ(published(lazy.meta), published(f.meta)) << "after the change";
}

TEST(SQLiteMetadata, ATableReadOnDemandReportsTheErrorARefreshWouldRaise)
{
    Fixture f("CREATE TABLE t (id INTEGER PRIMARY KEY, a UNIQUE); CREATE INDEX ia ON t(a); CREATE INDEX ib ON t(id);");
    // Open before the damage, which SQLite would refuse to open.
    OnDemand lazy(f.file);
    // The fixture sets this only on its own connection, and this one has to go on reading the
    // damaged schema as well.
    lazy.db.Execute(q("PRAGMA writable_schema = ON"));
    f.meta.BeginUpdate();
    // SQLite runs only the first statement of a stored text; the reader refuses the tail.
    f.db.Execute(q("CREATE TABLE u (x DEFAULT -'a', y)"));
    f.damage("UPDATE sqlite_master SET sql = sql || '; this tail is not SQL' WHERE name = 'u';"
             "UPDATE sqlite_master SET sql = 'CREATE INDEX ia ON t(a' WHERE name = 'ia'");
    // The messages of the component that reads at once, kept as the wording the deferred reads
    // must match.
    const QString eager = refreshError(f.meta);
    f.meta.EndUpdate();
    ASSERT_TRUE(eager.contains(q("Error refreshing schema for table \"u\": ")));

    QStringList shown;
    ExceptionHandler previous = SetExceptionHandler([&](const ExceptionReport &report) { shown << report.message; });
    EXPECT_EQ(refreshError(lazy.meta), q("<no exception>")) << "nothing is parsed yet";
    EXPECT_EQ(shown, QStringList());
    TSQLiteTableInfo *u = lazy.table("u");
    TSQLiteTableInfo *t = lazy.table("t");
    ASSERT_TRUE(u && t);
    // The first access parses the text and fails. A getter has no caller that expects an error, so
    // the message goes to the exception handler and the columns known to SQLite are returned.
    EXPECT_EQ(u->Fields().Count(), 2) << "columns from the connection, as before";
    EXPECT_TRUE(u->Incomplete());
    EXPECT_EQ(t->Indexes().Count(), 1);
    EXPECT_TRUE(t->Incomplete());
    // These repeated reads must not report the errors a second time, which the count of two below
    // checks.
    u->Fields();
    t->Indexes();
    // Put back before the first ASSERT, which could leave the test while the handler still refers
    // to the local list.
    SetExceptionHandler(previous);

    // Each once, in the words of the refresh that read every table at once.
    const QString head = q("The following errors were encountered while refreshing schema: \r\n\r\n");
    ASSERT_EQ(shown.size(), 2);
    for (const QString &message : shown) {
        EXPECT_TRUE(message.startsWith(head)) << message.toStdString();
        // Both texts begin with the same heading, so it is cut off here. The rest, about one
        // table, must occur in the joined message of the other component.
        EXPECT_TRUE(eager.contains(message.mid(head.size()))) << message.toStdString();
    }
    EXPECT_EQ(ObjectToJSONText(u), ObjectToJSONText(f.table("u")));
    EXPECT_EQ(ObjectToJSONText(t), ObjectToJSONText(f.table("t")));
}

// ---- the lists after random changes --------------------------------------------------------------

namespace {

// Per schema, the model's groups by kind and each table's columns and indexes, in list order.
QStringList modelLists(const TDLSQLiteMetadata &meta)
{
    // Builds rows of the form main|user|t0|a,b,c|i0(b)| with schema, kind, name, columns, indexes
    // and triggers. sqliteLists returns the same form, so the two lists can be compared as text,
    // and a change to one needs the same change in the other.
    QStringList rows;
    for (int g = 0; g < meta.AttachedDatabases().Count(); ++g) {
        TAttachedDatabase *group = meta.AttachedDatabases().Items(g);
        const auto add = [&](const char *kind, const TVmxObjectListBase &list) {
            for (int i = 0; i < list.Count(); ++i) {
                const auto *object = qobject_cast<const TMetadataBaseItem *>(list.Item(i));
                // The key holds the schema and the name with a null character between them. Only
                // the part behind it is used, since the schema already stands at the front of the
                // row.
                QString row = group->DatabaseName() + u'|' + q(kind) + u'|' + MetadataNameKey(object->Name()).section(QChar(0), 1);
                // Only user tables carry details. The other kinds are compared by schema, kind and
                // name.
                if (const auto *table = qobject_cast<const TSQLiteTableInfo *>(object); table && q(kind) == q("user")) {
                    QStringList fields, indexes, triggers;
                    table->GetFieldNames(fields);
                    for (int x = 0; x < table->Indexes().Count(); ++x) {
                        const TBaseIndexInfo *index = table->Indexes().Items(x);
                        QStringList terms;
                        for (int t = 0; t < index->IndexFields().Count(); ++t)
                            terms << index->IndexFields().Items(t)->FieldName();
                        indexes << UnquoteIdentifier(index->IndexName()).toLower() + u'(' + terms.join(u',') + u')';
                    }
                    for (int x = 0; x < table->Triggers().Count(); ++x)
                        triggers << UnquoteIdentifier(table->Triggers().Items(x)->TriggerName()).toLower();
                    // Indexes and triggers are sorted because the query sorts them too. The
                    // columns are left as they are, since their order is part of what is tested.
                    indexes.sort();
                    triggers.sort();
                    row += u'|' + fields.join(u',') + u'|' + indexes.join(u',') + u'|' + triggers.join(u',');
                }
                rows << row;
            }
        };
        // The kinds come in the order that the query gives them by the numbers 0 to 4.
        add("user", group->UserTables());
        add("system", group->SystemTables());
        add("shadow", group->ShadowTables());
        add("view", group->Views());
        add("virtual", group->VirtualTables());
    }
    return rows;
}

// The same as SQLite lists it: its tables by kind in the order of their names with ASCII letters
// folded to capitals (so "_", "[" and "`" come after the letters, as the lists sort), the
// columns of a user table, its indexes that have a text with their key columns, and its
// triggers. A temporary trigger belongs to the object of its name in "temp", else in "main";
// one whose object another connection dropped or renamed belongs to none.
QStringList sqliteLists(TDLSQLiteDatabase &db)
{
    // The schema tables are renamed to their older names because the model lists them that way. Of
    // the indexes, only those with origin c count, which leaves out the ones SQLite makes for
    // UNIQUE and PRIMARY KEY, and the key filter leaves out the extra columns stored at the end of
    // an index. The final sort puts temp last and then follows kind and name, as the model's
    // groups do.
    return testsupport::SQLiteRows(
        *db.SQLite3Driver(), db.Handle(),
        q("WITH objects AS (SELECT schema, CASE name WHEN 'sqlite_schema' THEN 'sqlite_master' "
          "  WHEN 'sqlite_temp_schema' THEN 'sqlite_temp_master' ELSE name END AS name, "
          "  CASE WHEN type = 'table' AND name LIKE 'sqlite\\_%' ESCAPE '\\' THEN 'system' "
          "  WHEN type = 'table' THEN 'user' ELSE type END AS kind FROM pragma_table_list), "
          "triggers AS (SELECT 'main' AS schema, name, tbl_name FROM main.sqlite_master WHERE type = 'trigger' "
          "  UNION ALL SELECT CASE WHEN EXISTS (SELECT 1 FROM temp.sqlite_master AS m WHERE m.type IN ('table', 'view') "
          "    AND m.name = t.tbl_name COLLATE NOCASE) THEN 'temp' ELSE 'main' END, name, tbl_name "
          "  FROM temp.sqlite_master AS t WHERE type = 'trigger') "
          "SELECT schema || '|' || kind || '|' || lower(name) || CASE kind WHEN 'user' THEN "
          "  '|' || (SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_table_xinfo(o.name, o.schema) ORDER BY cid)) "
          "  || '|' || ifnull((SELECT group_concat(n, ',') FROM (SELECT lower(i.name) || '(' || "
          "    (SELECT group_concat(x.name, ',') FROM (SELECT name FROM pragma_index_xinfo(i.name, o.schema) "
          "      WHERE key ORDER BY seqno) AS x) || ')' AS n "
          "    FROM pragma_index_list(o.name, o.schema) AS i WHERE i.origin = 'c' ORDER BY 1)), '') "
          "  || '|' || ifnull((SELECT group_concat(n, ',') FROM (SELECT lower(g.name) AS n FROM triggers AS g "
          "    WHERE g.schema = o.schema AND g.tbl_name = o.name COLLATE NOCASE ORDER BY 1)), '') ELSE '' END "
          "FROM objects AS o ORDER BY schema = 'temp', schema, "
          "  CASE kind WHEN 'user' THEN 0 WHEN 'system' THEN 1 WHEN 'shadow' THEN 2 WHEN 'view' THEN 3 ELSE 4 END, upper(name)"));
}

} // namespace

// Random DDL from a printed seed, made by the model's own connection (one statement at a time
// or in a batch under the update lock) and by another connection: after each round every list
// of every schema holds, in name order, the tables and views SQLite lists for it, with their
// columns and indexes, and the whole lists are the groups' lists together.
TEST(SQLiteMetadata, ListsAfterRandomChangesEqualSqlite)
{
    // The seed and the number of rounds can be set from the environment, so a failure is repeated
    // by passing the printed values.
    const quint64 seed = testing_support::envNumber("TAVIRO_MODEL_AGREEMENT_SEED", 96);
    const int count = int(testing_support::envNumber("TAVIRO_MODEL_AGREEMENT_COUNT", 40));
    std::printf("model agreement: seed %llu, %d rounds\n", static_cast<unsigned long long>(seed), count);
    Fixture f("CREATE TABLE t0 (a INTEGER PRIMARY KEY, b TEXT, c); CREATE INDEX i0 ON t0(b);"
              "CREATE VIEW v0 AS SELECT * FROM t0; CREATE VIRTUAL TABLE fts0 USING fts5(body);");
    // Temporary objects cannot come from the file, so the model's own connection creates this one
    // to give the temp schema a user table from the start.
    f.db.Execute(q("CREATE TEMP TABLE scratch (z)"));
    f.meta.Refresh();
    schematest::Database other(f.file);
    schematest::RandomSchema maker(seed);
    int applied = 0;
    for (int round = 0; round < count; ++round) {
        // In a batch the model sees the changes of the round together. Otherwise it follows the
        // statements of its own connection one at a time.
        const bool batch = maker.pick(2);
        if (batch)
            f.meta.BeginUpdate();
        const QStringList done = maker.Round(f.db, other);
        // A round without a batch takes the lock only now, after its changes. Either way exactly
        // one EndUpdate follows, the last moment for the model to catch up, also with the other
        // connection, before the lists are compared.
        if (!batch)
            f.meta.BeginUpdate();
        f.meta.EndUpdate();
        applied += int(done.size());
        // The last two values are passed in one call, so a percent sign with a number in the SQL
        // of the round is not taken for a placeholder.
        const std::string context = QStringLiteral("seed %1, round %2%3:\n%4")
                                        .arg(seed)
                                        .arg(round)
                                        .arg(batch ? q(" (one batch)") : QString(), done.join(u'\n'))
                                        .toStdString();
        const QStringList model = modelLists(f.meta), sqlite = sqliteLists(f.db);
        QString firstDifference;
        // Stops at the first pair of rows that differ and does not read past the end of the
        // shorter list.
        for (qsizetype i = 0; i < std::min(model.size(), sqlite.size()) && firstDifference.isEmpty(); ++i)
            if (model[i] != sqlite[i])
                firstDifference = model[i] + q(" / ") + sqlite[i];
        // If both of these stay empty although the lists differ, the rows are the same and their
        // order or a duplicate is the cause.
        QStringList onlyModel, onlySQLite;
        for (const QString &row : model)
            if (!sqlite.contains(row))
                onlyModel << row;
        for (const QString &row : sqlite)
            if (!model.contains(row))
                onlySQLite << row;
        // Ends the test at the first round that disagrees, because later rounds build on the same
        // model and would repeat the difference.
        ASSERT_EQ(model, sqlite) << context << "\nfirst difference (model / SQLite): " << firstDifference.toStdString()
                                 << "\nonly in the model: " << onlyModel.join(u' ').toStdString()
                                 << "\nonly in SQLite: " << onlySQLite.join(u' ').toStdString();
        // Two ways of splitting the tables, by kind and by schema, must each add up to the full
        // list. Duplicates stay in, so a table that sits in two lists fails here as surely as one
        // that is missing. Views and virtual tables are not part of this sum.
        QStringList whole, groups;
        for (const TVmxObjectListBase *list : {static_cast<const TVmxObjectListBase *>(&f.meta.UserTables()),
                                                static_cast<const TVmxObjectListBase *>(&f.meta.SystemTables()),
                                                static_cast<const TVmxObjectListBase *>(&f.meta.ShadowTables())})
            whole << names(*list);
        for (int g = 0; g < f.meta.AttachedDatabases().Count(); ++g)
            groups << names(f.meta.AttachedDatabases().Items(g)->Tables());
        QStringList tables = names(f.meta.Tables());
        // The three lists are put together in different orders, so they are sorted before the
        // comparison.
        whole.sort();
        groups.sort();
        tables.sort();
        ASSERT_EQ(whole, tables) << context;
        ASSERT_EQ(groups, tables) << context;
    }
    // With 40 rounds at least 41 changes must have gone through. Without this check a generator
    // whose statements SQLite refuses would let the test pass on a schema that hardly changed.
    EXPECT_GT(applied, count) << "SQLite refused most of the changes: the game tests little";
}

#include "SchemaComponentTest.moc"
