// The open-database list on real files: which names find one file, what a failed open leaves,
// which database the closing of another one selects, the order of the selection's notices, and
// how the selection follows schema refreshes caused by other programs and by designers.
#include "CoreTestSupport.h"
#include "Taviro.MetadataList.h"
#include "Taviro.SettingsIntf.h"
#include "TestSupport.h"
#include "Vmx.DbCommon.TypeMappingExt.h"
#include "Vmx.SQLite3.DatabaseExt.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace taviro;
using testing_support::exceptionMessage;
using testing_support::waitUntil;

// Counts the list's AfterRefresh and OnChange events.
class TListEventRecorder : public QObject
{
    Q_OBJECT
public:
    // A test binds this by its name, given as a string, so the method has to stay invokable and
    // keep that exact name.
    Q_INVOKABLE void AfterRefresh(QObject *sender) { refreshed << sender; }
    Q_INVOKABLE void Change(QObject *sender) { changed << sender; }
    // Senders in the order of the events. The tests look for a database's metadata object in here,
    // and clear the list to drop events from earlier steps.
    QList<QObject *> refreshed;
    QList<QObject *> changed;
};

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Restores a setting the test changes.
class SortDatabasesScope
{
public:
    // The old value is read in the initializer, before the body overwrites it.
    explicit SortDatabasesScope(bool value) : m_old(GetBaseSettings()->GetSortDatabases())
    {
        GetBaseSettings()->SetSortDatabases(value);
    }
    // Runs on every way out of the scope, also when a fatal assertion returns early from the test.
    // Two scopes in a row work because the first has put the value back before the second reads
    // it.
    ~SortDatabasesScope() { GetBaseSettings()->SetSortDatabases(m_old); }

private:
    bool m_old;
};

// Writes down the notices a list sends to its observers. It keeps a reference to the list, so it
// has to be declared after the list's owner and is then destroyed first.
class SelectionSpy : public QObject
{
public:
    explicit SelectionSpy(TMetadataList &list) : m_list(list)
    {
        list.AddObserver(vmx::TPropertyChangedEvent(this, &SelectionSpy::changed));
    }
    // An event built again from the same object and method stands for the one added in the
    // constructor, so no copy of it has to be kept.
    ~SelectionSpy() override { m_list.RemoveObserver(vmx::TPropertyChangedEvent(this, &SelectionSpy::changed)); }
    QStringList names;
    QList<QObject *> senders;

private:
    // Each notice adds one entry to both lists. A test that clears only the names no longer has
    // matching positions in the two.
    void changed(QObject *sender, const QString &name)
    {
        names << name;
        senders << sender;
    }
    TMetadataList &m_list;
};

// The list is declared after the folder, so it is destroyed first, before the folder that holds
// its database files.
struct Fixture
{
    // Makes the file without opening it in the list and returns its full path. Without statements
    // the caller gets a table t with the columns a and b, which several tests select by position.
    QString make(const char *name, QStringList statements = {s("create table t(a integer primary key, b)")})
    {
        const QString file = dir.file(s(name));
        MakeDatabase(file, statements);
        return file;
    }
    testing_support::TempDir dir;
    TMetadataList list;
};

} // namespace

// Needs a file system that tells letter case apart, since a.db and A.db must be two files in one
// folder.
TEST(MetadataList, OneFileIsOneEntryWhateverItsNameAndLetterCaseMakesTwoFiles)
{
    Fixture f;
    const QString lower = f.make("a.db");
    const QString upper = f.make("A.db");
    const QString old = QDir::currentPath();
    // A relative name depends on the folder of the whole process, so it is changed just for the
    // opening and put back before the next assertion can end the test.
    ASSERT_TRUE(QDir::setCurrent(f.dir.path()));
    f.list.OpenDatabase(s("./a.db"), s("first"), false, {});
    QDir::setCurrent(old);
    ASSERT_EQ(f.list.Count(), 1);
    vmx::TDLSQLiteMetadata *first = f.list.Items(0);
    // The entry was opened as "./a.db" but holds the absolute name, so it still means the same
    // file now that the current folder is another one.
    EXPECT_EQ(f.list.Database(first)->FileName(), lower);

    // The absolute name and a name through a link find the open entry and only select it.
    f.list.SetCurrentMetadata(nullptr);
    // The selection was cleared just before, so finding the entry selected below can only come
    // from this call. The alias "again" makes no second entry.
    f.list.OpenDatabase(lower, s("again"), false, {});
    EXPECT_EQ(f.list.Count(), 1);
    EXPECT_EQ(f.list.CurrentMetadata(), first);
    ASSERT_TRUE(QFile::link(lower, f.dir.file(s("link.db"))));
    EXPECT_EQ(f.list.GetMetadata(f.dir.file(s("link.db"))), first);
    // No folder "sub" exists, so the lookup has to fold "sub/.." away in the name itself and
    // cannot rely on the file system to follow it.
    EXPECT_EQ(f.list.FindAliasByFileName(f.dir.path() + s("/sub/../a.db")), first);

    // A.db is another file.
    EXPECT_EQ(f.list.GetMetadata(upper), nullptr);
    f.list.OpenDatabase(upper, s("second"), false, {});
    ASSERT_EQ(f.list.Count(), 2);
    EXPECT_NE(f.list.CurrentMetadata(), first);
    // Aliases are found whatever their letter case, "SECOND" for "second", while file names that
    // differ in case stay apart.
    EXPECT_EQ(f.list.FindAlias(s("SECOND")), f.list.CurrentMetadata());
    EXPECT_EQ(f.list.FindAlias(s("none")), nullptr);
}

TEST(MetadataList, AFileThatIsNoDatabaseLeavesNothingBehind)
{
    Fixture f;
    const QString file = f.dir.file(s("notes.db"));
    {
        // The inner block closes the file at its end, so its bytes are written out before the list
        // tries to open it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The file must have content: SQLite accepts an empty file as a new, empty database, and
        // the opening would then succeed.
        out.write(QByteArray(4096, 'x'));
    }
    SelectionSpy spy(f.list);
    // Asks only that some exception comes out, whatever its message says.
    EXPECT_NE(exceptionMessage([&] { f.list.OpenDatabase(file, s("notes"), false, {}); }), s("<no exception>"));
    EXPECT_EQ(f.list.Count(), 0);
    EXPECT_EQ(f.list.CurrentMetadata(), nullptr);
    EXPECT_EQ(f.list.GetMetadata(file), nullptr);
    // The spy was attached before the attempt, so a database that was selected for a moment and
    // then dropped again would show here.
    EXPECT_TRUE(spy.names.isEmpty());

    // The same name opens afresh once it holds a database.
    QFile::remove(file);
    MakeDatabase(file, {s("create table t(a)")});
    f.list.OpenDatabase(file, s("notes"), false, {});
    ASSERT_EQ(f.list.Count(), 1);
    EXPECT_EQ(f.list.CurrentMetadata(), f.list.Items(0));
    EXPECT_TRUE(f.list.Database(f.list.Items(0))->Connected());
}

TEST(MetadataList, ClosingTheCurrentDatabaseSelectsThePreviousOne)
{
    struct Case
    {
        int count;
        int closed;
        const char *expected; // alias of the new current database, empty for none
    };
    // The entry before the closed one is selected; when the first is closed, the one that moves up
    // to its place is. With three databases, closing index 2 gives db1, closing index 1 gives db0,
    // and closing index 0 gives db1. Closing the only one leaves no selection.
    const Case cases[] = {{1, 0, ""}, {3, 0, "db1"}, {3, 1, "db0"}, {3, 2, "db1"}};
    for (const Case &c : cases) {
        Fixture f;
        for (int i = 0; i < c.count; ++i) {
            const QByteArray name = "db" + QByteArray::number(i);
            f.list.OpenDatabase(f.make(name + ".db"), QString::fromLatin1(name), false, {});
            f.list.SetLayout(QString::fromLatin1(name), QString::fromLatin1("layout of " + name));
        }
        vmx::TDLSQLiteMetadata *closed = f.list.Items(c.closed);
        // Selecting a table makes its database the current one, which is how each case picks what
        // gets closed. It also leaves the selected item inside that database, so closing must move
        // the item as well.
        f.list.SetCurrentItem(closed->Tables().Items(0));
        // Taken before the close, because the closed metadata object is not touched afterwards.
        const QString alias = closed->AliasName();
        f.list.CloseCurrentDatabase();
        EXPECT_EQ(f.list.Count(), c.count - 1);
        EXPECT_EQ(f.list.CurrentMetadata() ? f.list.CurrentMetadata()->AliasName() : QString(), s(c.expected))
            << c.count << " " << c.closed;
        // The item moves to the new database itself, not to one of its tables. In the case with a
        // single database both sides are null.
        EXPECT_EQ(f.list.CurrentItem(), static_cast<QObject *>(f.list.CurrentMetadata()));
        // Its layout goes with it; a database opened later under the alias starts without one.
        EXPECT_EQ(f.list.GetLayout(alias), QString());
        if (c.count > 1)
            EXPECT_EQ(f.list.GetLayout(s(c.expected)), s("layout of ") + s(c.expected));
    }
}

TEST(MetadataList, SelectionNoticesComeDatabaseFirstWithTheListAsSender)
{
    Fixture f;
    f.list.OpenDatabase(f.make("a.db"), s("a"), false, {});
    vmx::TDLSQLiteMetadata *a = f.list.CurrentMetadata();
    f.list.OpenDatabase(f.make("b.db", {s("create table u(x, y)"), s("create index ux on u(x)")}), s("b"), false, {});
    vmx::TDLSQLiteMetadata *b = f.list.CurrentMetadata();
    ASSERT_EQ(f.list.CurrentItem(), static_cast<QObject *>(b));

    // Attached after both databases are open, so the notices of opening them are not among the
    // names compared below.
    SelectionSpy spy(f.list);
    auto *t = qobject_cast<vmx::TSQLiteTableInfo *>(a->FindTable(s("t")));
    ASSERT_NE(t, nullptr);
    // Index 1 is column b of table t. Selecting it from database b changes all three levels: the
    // database to a, the object to t and the item to the column.
    f.list.SetCurrentItem(t->Fields().Items(1));
    EXPECT_EQ(spy.names, (QStringList{"CurrentMetadata", "CurrentObject", "CurrentItem"}));
    EXPECT_TRUE(std::all_of(spy.senders.begin(), spy.senders.end(), [&](QObject *o) { return o == &f.list; }));
    EXPECT_EQ(f.list.CurrentObject(), static_cast<QObject *>(t));
    EXPECT_EQ(f.list.CurrentMetadata(), a);
    QString alias, item;
    f.list.GetCurrentItemName(alias, item);
    // For a selected column the name given is that of its table, "t", not that of the column.
    EXPECT_EQ(alias + u'/' + item, s("a/t"));

    // Another part of the same table: only the item changes.
    spy.names.clear();
    f.list.SetCurrentItem(t->Fields().Items(0));
    EXPECT_EQ(spy.names, QStringList{"CurrentItem"});
    f.list.SetCurrentItem(t->Fields().Items(0));
    // Still the single entry from before: selecting the item that is already selected sends
    // nothing.
    EXPECT_EQ(spy.names, QStringList{"CurrentItem"});

    // A group list belongs to its table or database.
    auto *u = qobject_cast<vmx::TSQLiteTableInfo *>(b->FindTable(s("u")));
    f.list.SetCurrentItem(u->IndexesList());
    EXPECT_EQ(f.list.CurrentObject(), static_cast<QObject *>(u));
    EXPECT_EQ(f.list.CurrentMetadata(), b);
    f.list.SetCurrentItem(a->TablesList());
    EXPECT_EQ(f.list.CurrentMetadata(), a);

    // Selecting a database makes it the item and clears the object.
    f.list.SetCurrentItem(u);
    spy.names.clear();
    f.list.SetCurrentMetadata(a);
    EXPECT_EQ(f.list.CurrentItem(), static_cast<QObject *>(a));
    EXPECT_EQ(f.list.CurrentObject(), nullptr);
    // Here the database comes last, unlike the selection of an item above, where it comes first.
    EXPECT_EQ(spy.names, (QStringList{"CurrentObject", "CurrentItem", "CurrentMetadata"}));
    f.list.GetCurrentItemName(alias, item);
    // Both strings still held "a" and "t" from the earlier call, so this shows that they are
    // emptied when no table is selected.
    EXPECT_TRUE(alias.isEmpty() && item.isEmpty());

    // Alias and table name are both matched without regard to letter case. An unknown name, as in
    // the next call, leaves the selection as it is.
    f.list.SelectItem(s("B"), s("U"));
    EXPECT_EQ(f.list.CurrentItem(), static_cast<QObject *>(u));
    f.list.SelectItem(s("b"), s("missing"));
    EXPECT_EQ(f.list.CurrentItem(), static_cast<QObject *>(u));
}

TEST(MetadataList, AnExternalChangeReselectsOnlyInTheCurrentDatabase)
{
    Fixture f;
    TListEventRecorder recorder;
    f.list.FAfterRefresh = vmx::TNotifyEvent(&recorder, "AfterRefresh");
    f.list.FOnChange = vmx::TNotifyEvent(&recorder, "Change");
    const QString fileA = f.make("a.db");
    // This database has a table t as well, so a reselection that went by the table's name alone
    // would jump from a to b.
    const QString fileB = f.make("b.db", {s("create table t(z)")});
    f.list.OpenDatabase(fileA, s("a"), false, {});
    vmx::TDLSQLiteMetadata *a = f.list.CurrentMetadata();
    f.list.OpenDatabase(fileB, s("b"), false, {});
    vmx::TDLSQLiteMetadata *b = f.list.CurrentMetadata();
    QObject *tableOfA = a->FindTable(s("t"));
    f.list.SetCurrentItem(tableOfA);
    // Drops the refreshes recorded so far, so the wait below can end only on one that follows the
    // outside write.
    recorder.refreshed.clear();

    // Another program changes the schema of b, which holds a table t too: the selection stays
    // in a.
    WriteFromOutside(fileB, {s("create table other(x)")});
    ASSERT_TRUE(waitUntil([&] { return recorder.refreshed.contains(b); }));
    EXPECT_NE(b->FindTable(s("other")), nullptr);
    EXPECT_EQ(f.list.CurrentItem(), tableOfA);
    EXPECT_EQ(f.list.CurrentMetadata(), a);

    // A change of the current database selects its table again, now the rebuilt one.
    SelectionSpy spy(f.list);
    WriteFromOutside(fileA, {s("alter table t add column c")});
    ASSERT_TRUE(waitUntil([&] { return recorder.refreshed.contains(a); }));
    // The refresh builds the table objects anew, so the pointer taken earlier is not used again
    // and t is looked up by name.
    QObject *rebuilt = a->FindTable(s("t"));
    EXPECT_EQ(f.list.CurrentItem(), rebuilt);
    EXPECT_EQ(f.list.CurrentObject(), rebuilt);
    EXPECT_TRUE(spy.names.contains(s("CurrentItem")));

    // A write of rows only is a change notice, not a refresh.
    recorder.refreshed.clear();
    WriteFromOutside(fileA, {s("insert into t(b) values (1)")});
    ASSERT_TRUE(waitUntil([&] { return recorder.changed.contains(a); }));
    EXPECT_TRUE(recorder.refreshed.isEmpty());
}

TEST(MetadataList, SortingByAliasKeepsTheOpeningOrderOfEqualAliases)
{
    Fixture f;
    // Enough entries that a sort which does not keep equal ones in order shows it.
    QStringList opened;
    {
        SortDatabasesScope off(false);
        // The letters go round b, B, a, A, giving b0, B1, a2, A3, b4 and so on. Only the letter
        // becomes the alias; the number goes into the file name. Ignoring case, that makes two
        // groups of twelve equal aliases.
        for (int i = 0; i < 24; ++i) {
            const QString alias = QString(QChar(u"bBaA"[i % 4])) + QString::number(i);
            opened << alias;
            f.list.OpenDatabase(f.make(QByteArray::number(i) + ".db", {}), alias.left(1), false, {});
        }
        EXPECT_EQ(f.list.Count(), 24);
    }
    // The a group comes first, then the b group, each in opening order: a2, A3, a6, A7 and on,
    // then b0, B1, b4, B5 and on.
    QStringList expected;
    for (const char *letter : {"a", "b"})
        for (const QString &alias : opened)
            if (alias.left(1).compare(QLatin1String(letter), Qt::CaseInsensitive) == 0)
                expected << alias;
    SortDatabasesScope on(true);
    f.list.AlphaSort();
    QStringList sorted;
    // The file name leads back to the opening position: "7.db" gives 7, and opened[7] is "A7". The
    // alias could not tell equal entries apart.
    for (int i = 0; i < f.list.Count(); ++i)
        sorted << opened[f.list.Database(f.list.Items(i))->FileName().section(u'/', -1).section(u'.', 0, 0).toInt()];
    EXPECT_EQ(sorted, expected);
}

TEST(MetadataList, ADesignedTemporaryTableIsSelectedUnderItsNewName)
{
    Fixture f;
    f.list.OpenDatabase(f.make("a.db"), s("a"), false, {});
    vmx::TDLSQLiteMetadata *a = f.list.CurrentMetadata();
    vmx::TDLSQLiteDatabaseExt *db = f.list.Database(a);
    // Runs on the list's own connection, because SQLite shows a temporary table only to the
    // connection that made it.
    db->Execute(s("create temp table tt(x)"));
    ASSERT_NE(a->FindTable(s("temp.tt")), nullptr);

    // Describes the table as it is after the design: the new name and the temporary flag together
    // lead to "temp.uu". The other arguments of both calls are null, so target alone says what to
    // select.
    vmx::TSQLiteTableInfo target;
    target.SetTableName(s("uu"));
    target.SetIsTemporary(true);
    f.list.EditorBeforeApplyChanges(nullptr, nullptr, &target);
    db->Execute(s("alter table temp.tt rename to uu"));
    // Held back until the change is applied.
    EXPECT_NE(a->FindTable(s("temp.tt")), nullptr);
    f.list.EditorAfterApplyChanges(nullptr, nullptr, &target);
    QObject *renamed = a->FindTable(s("temp.uu"));
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(f.list.CurrentItem(), renamed);
}

TEST(MetadataList, OpenConnectionsFollowTheTypeMappingsOfTheSettings)
{
    Fixture f;
    f.list.OpenDatabase(f.make("a.db"), s("a"), false, {});
    const vmx::TDLSQLiteDatabaseExt *db = f.list.Database(f.list.CurrentMetadata());
    // These mappings belong to the shared settings, so the type must be unknown at the start and
    // is removed again at the end.
    vmx::TDLTypeMappingsExt *mappings = GetBaseSettings()->GetTypeMappings();
    ASSERT_EQ(mappings->FindDeclaredType(s("SHOESIZE")), nullptr);
    EXPECT_EQ(db->TypeMappings().FindDeclaredType(s("SHOESIZE")), nullptr);
    // As the options dialog applies its rows: one notice for the batch.
    mappings->BeginUpdate();
    mappings->AddTypeMapping(s("SHOESIZE"), vmx::ftFloat);
    mappings->EndUpdate();
    ASSERT_NE(db->TypeMappings().FindDeclaredType(s("SHOESIZE")), nullptr);
    EXPECT_EQ(db->TypeMappings().FindDeclaredType(s("SHOESIZE"))->DataType, vmx::ftFloat);
    mappings->BeginUpdate();
    mappings->Remove(mappings->FindDeclaredType(s("SHOESIZE")));
    mappings->EndUpdate();
    EXPECT_EQ(db->TypeMappings().FindDeclaredType(s("SHOESIZE")), nullptr);
}

TEST(MetadataList, TheLayoutCacheServiceIsTheLiveList)
{
    {
        TMetadataList list;
        GetLayoutCache()->SetLayout(s("x"), s("text"));
        EXPECT_EQ(list.GetLayout(s("x")), s("text"));
        // Layouts are kept by the exact alias, so "X" does not find the layout of "x", unlike a
        // search for a database by alias.
        EXPECT_EQ(list.GetLayout(s("X")), QString());
    }
    // The list withdraws the service when it is destroyed. This holds only while no other list is
    // alive in the process.
    EXPECT_EQ(vmx::FindService<ILayoutCache>(), nullptr);
}

#include "MetadataListTest.moc"
