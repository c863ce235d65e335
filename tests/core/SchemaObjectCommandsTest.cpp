// The commands on tree objects against real database files opened in the open-database list,
// foreign keys on: drops in dependency order inside one savepoint, renames that change only the
// letter case, emptying and reindexing in each object's own database, and copying objects
// between two open databases through the clipboard.
#include "CoreTestSupport.h"
#include "FakeClipboard.h"
#include "FakeDialogs.h"
#include "ScopedService.h"
#include "Taviro.DesignViewModel.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.SchemaObjectCommands.h"
#include "TestSupport.h"

#include "SQLiteRows.h"
#include "Vmx.ClipObjects.h"
#include "Vmx.ObjectList.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"

#include <gtest/gtest.h>

using namespace taviro;
using testing_support::exceptionMessage;
using testing_support::processPendingEvents;

namespace {

// Each test gets a fresh directory, main view model and set of fakes. A test scripts the answers
// first, runs a command on the view model, then reads the database, the messages or the statement
// log.
struct SchemaObjectCommands : testing::Test
{
    void SetUp() override { LoadProcessLibrary(); }

    // A new file opened in the list under the alias, made current, foreign keys on.
    vmx::TDLSQLiteMetadata *open(const QString &alias, const QStringList &statements)
    {
        // The alias is also the file name, so two calls in one test need different aliases.
        const QString file = dir.file(alias + QStringLiteral(".db"));
        MakeDatabase(file, statements);
        vm.MetadataList()->OpenDatabase(file, alias, false, QByteArray());
        vmx::TDLSQLiteMetadata *meta = vm.MetadataList()->GetMetadata(file);
        // SQLite keeps this setting per connection, not in the file, so it has to be set on the
        // connection the commands will use.
        meta->Database()->Execute(QStringLiteral("pragma foreign_keys = on"));
        vm.SetCurrentMetadata(meta);
        processPendingEvents();
        return meta;
    }
    // A missing name is recorded as a failure but does not stop the test: the caller goes on with
    // a null pointer.
    static QObject *object(vmx::TDLSQLiteMetadata *meta, const QString &name)
    {
        // Null to start with, so a lookup that finds nothing and leaves the variable alone is
        // still noticed.
        QObject *found = nullptr;
        meta->FindObject(name, found);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // Replaces the selection, keeping the order of the names, which the delete cases depend on.
    // The last name becomes the current object; an empty list leaves none.
    void select(vmx::TDLSQLiteMetadata *meta, const QStringList &names)
    {
        selection.Clear();
        for (const QString &name : names)
            selection.Add(object(meta, name));
        vm.SetSelection(&selection);
        vm.SetCurrentObject(selection.Count() ? selection.Items(selection.Count() - 1) : nullptr);
    }
    // Reads through the connection's own handle, so rows that an open transaction has not
    // committed yet are visible. Columns of a row are joined with a bar, as in "10|p".
    static QStringList rows(vmx::TDLSQLiteMetadata *meta, const QString &sql)
    {
        return testsupport::SQLiteRows(*meta->Database()->SQLite3Driver(), meta->Database()->Handle(), sql);
    }
    // Lists indexes as well as tables and views, sorted by name, so expected lists must be sorted
    // too. The underscore is an ordinary character in a glob pattern, so the table notes itself
    // stays in the list.
    static QStringList names(vmx::TDLSQLiteMetadata *meta)
    {
        // Without the tables a full-text table keeps its index in.
        return rows(meta, QStringLiteral("select name from sqlite_master where name not like 'sqlite%' and "
                                         "name not glob 'notes_*' order by name"));
    }
    // An empty list after a command shows that it left no savepoint of its own open.
    static QStringList savepoints(vmx::TDLSQLiteMetadata *meta)
    {
        QStringList list;
        for (int i = 0; i < meta->Database()->SavepointCount(); ++i)
            list << meta->Database()->Savepoints(i);
        return list;
    }
    // Every statement but queries that the connection runs from now on.
    QStringList &logStatements(vmx::TDLSQLiteMetadata *meta)
    {
        // The test is on the first word only, ignoring case. The hook writes to the fixture's
        // single list, so logging two databases in one test would mix their statements.
        meta->Database()->BeforeExecute = [this](vmx::TDLSQLiteDatabase *, const QString &sql) {
            if (!sql.startsWith(QLatin1String("select"), Qt::CaseInsensitive)
                && !sql.startsWith(QLatin1String("pragma"), Qt::CaseInsensitive))
                statements << sql;
        };
        // A reference to the live list: a test can clear it between commands and keep reading
        // through the same name.
        return statements;
    }

    // Declared before the view model so that it is destroyed after it, and the directory outlasts
    // the databases opened in it.
    testing_support::TempDir dir;
    TTaviroMainViewModel vm;
    vmx::TVmxObjectList<QObject> selection{false};
    QStringList statements;
    // Held both here and by the service below: the commands reach the fake through the service,
    // while the test sets answers and reads messages through this pointer. The input and clipboard
    // fakes are shared in the same way.
    std::shared_ptr<RecordedMessages> messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> messageService{messages};
    std::shared_ptr<ScriptedTextInput> input = std::make_shared<ScriptedTextInput>();
    ScopedService<vmx::IInputDialogs> inputService{input};
    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
    ScopedService<vmx::IClipboard> clipboardService{clipboard};
};

// Six named objects with the dependencies the commands must handle: child refers to parent, kids
// reads both, a and b refer to each other, and notes is a virtual table. SQLite accepts a
// reference to a table that does not exist yet, so a can be created before b. The parent row goes
// in before the child row that needs it, and kids then yields one row, 10 and p.
const QStringList kShop = {
    QStringLiteral("create table parent(id integer primary key, name text)"),
    QStringLiteral("create table child(id integer primary key, parent_id integer not null references parent(id))"),
    QStringLiteral("create table a(id integer primary key, b_id integer references b(id))"),
    QStringLiteral("create table b(id integer primary key, a_id integer references a(id))"),
    QStringLiteral("create view kids as select child.id, parent.name from child join parent on parent.id = "
                   "child.parent_id"),
    QStringLiteral("create virtual table notes using fts5(body)"),
    QStringLiteral("insert into parent values (1, 'p')"),
    QStringLiteral("insert into child values (10, 1)"),
    QStringLiteral("insert into notes values ('hello')"),
};

} // namespace

// Runs each case on a new database, once on its own and once inside a transaction the user has
// already begun. In the cycle case a and b each need the other gone first, so no order works, and
// kids must survive as well although it could have been dropped alone.
TEST_F(SchemaObjectCommands, DeleteDropsInDependencyOrderOrNothing)
{
    struct Case
    {
        const char *title;
        QStringList selected;
        // What names() must return afterwards, in sorted order. For a failing case it is the full
        // set of six, because a delete that fails halfway must undo the drops it has made.
        QStringList remaining;
        // First line of the expected exception message, or null when the delete must succeed.
        const char *error;
    } cases[] = {
        {"parent then child", {"parent", "child"}, {"a", "b", "kids", "notes"}, nullptr},
        {"child then parent", {"child", "parent"}, {"a", "b", "kids", "notes"}, nullptr},
        {"a table and the view that reads it", {"kids", "parent", "child"}, {"a", "b", "notes"}, nullptr},
        {"a view after its table", {"child", "parent", "kids"}, {"a", "b", "notes"}, nullptr},
        {"a virtual table", {"notes"}, {"a", "b", "child", "kids", "parent"}, nullptr},
        {"a cycle", {"a", "b", "kids"}, {"a", "b", "child", "kids", "notes", "parent"},
         "Could not delete all the selected objects."},
        // The child's rows refer to the parent, and the child stays: foreign keys refuse it.
        {"a parent without its child", {"parent"}, {"a", "b", "child", "kids", "notes", "parent"},
         "FOREIGN KEY constraint failed"},
    };
    // Numbers the databases. Seven cases run twice, less the one skipped below, give db1 to db13.
    int n = 0;
    for (const Case &c : cases) {
        for (const bool userTransaction : {false, true}) {
            SCOPED_TRACE(std::string(c.title) + (userTransaction ? ", in a transaction" : ""));
            // Inside the user's transaction foreign keys are off (they cannot change there).
            if (userTransaction && c.error && QByteArray(c.error).startsWith("FOREIGN"))
                continue;
            vmx::TDLSQLiteMetadata *meta = open(QStringLiteral("db%1").arg(++n), kShop);
            select(meta, c.selected);
            if (userTransaction) {
                meta->Database()->Execute(QStringLiteral("pragma foreign_keys = off"));
                meta->Database()->Execute(QStringLiteral("begin"));
                // The pending row and the savepoint stand for the user's unfinished work. Both are
                // checked after the delete, to show that the command ends or undoes only what it
                // started itself.
                meta->Database()->Execute(QStringLiteral("insert into parent values (2, 'pending')"));
                meta->Database()->Execute(QStringLiteral("savepoint mine"));
            }
            messages->answers = {vmx::mrYes};
            const QString error = exceptionMessage([&] { vm.acDeleteItemExecute(nullptr); });
            // The tree lets go of dropped objects; this stand-in for its selection must too.
            selection.Clear();
            // Only the text before the first carriage return is compared, as a message may go on
            // with details. A call that throws nothing is reported as "<no exception>", which is
            // what a null error stands for.
            EXPECT_EQ(error.section(u'\r', 0, 0), QString::fromLatin1(c.error ? c.error : "<no exception>"))
                << error.toStdString();
            QStringList expected = c.remaining;
            EXPECT_EQ(names(meta), expected);
            // The savepoint mine must still be there and be the only one, whether the delete
            // succeeded or failed.
            EXPECT_EQ(savepoints(meta), userTransaction ? QStringList{QStringLiteral("mine")} : QStringList());
            EXPECT_EQ(meta->Database()->InTransaction(), userTransaction);
            // The pending row can be looked for only where parent survives: the virtual table and
            // the cycle.
            if (userTransaction && c.remaining.contains(QStringLiteral("parent")))
                EXPECT_EQ(rows(meta, QStringLiteral("select name from parent where id = 2")), QStringList{"pending"});
            // Ends the transaction the test began, before the database is closed.
            if (userTransaction)
                meta->Database()->Execute(QStringLiteral("rollback"));
            vm.MetadataList()->CloseCurrentDatabase();
        }
    }
}

// Each question is answered No, so the three deletes can run on one database and only the wording
// differs: a view by its type and name, a virtual table simply as a table, and several objects
// without names.
TEST_F(SchemaObjectCommands, DeleteAsksFirstAndNamesTheObject)
{
    vmx::TDLSQLiteMetadata *meta = open(QStringLiteral("shop"), kShop);
    select(meta, {QStringLiteral("kids")});
    messages->answers = {vmx::mrNo};
    vm.acDeleteItemExecute(nullptr);
    EXPECT_EQ(messages->last(), QStringLiteral("Delete View kids?"));
    select(meta, {QStringLiteral("notes")});
    messages->answers = {vmx::mrNo};
    vm.acDeleteItemExecute(nullptr);
    EXPECT_EQ(messages->last(), QStringLiteral("Delete Table notes?"));
    select(meta, {QStringLiteral("notes"), QStringLiteral("kids")});
    messages->answers = {vmx::mrNo};
    vm.acDeleteItemExecute(nullptr);
    EXPECT_EQ(messages->last(), QStringLiteral("Delete selected objects?"));
    // All six objects are left after three refusals.
    EXPECT_EQ(names(meta).size(), 6);
}

// Both databases have a table t, with 1 in the first and 2 in the second, so a command that
// reached the wrong database would show in the rows.
TEST_F(SchemaObjectCommands, CommandsActOnEachObjectsOwnDatabase)
{
    vmx::TDLSQLiteMetadata *first = open(QStringLiteral("first"), {QStringLiteral("create table t(x)"),
                                                                    QStringLiteral("create index t_x on t(x)"),
                                                                    QStringLiteral("insert into t values (1)")});
    vmx::TDLSQLiteMetadata *second = open(QStringLiteral("second"), {QStringLiteral("create table t(x)"),
                                                                      QStringLiteral("create table other(y)"),
                                                                      QStringLiteral("insert into t values (2)")});
    // Only the first database is logged; the second is checked by its contents.
    QStringList &firstLog = logStatements(first);
    // The tree shows first.t selected while second is the current database and its table the
    // current object.
    selection.Add(object(first, QStringLiteral("t")));
    vm.SetSelection(&selection);
    vm.SetCurrentMetadata(second);
    vm.SetCurrentObject(object(second, QStringLiteral("other")));

    messages->answers = {vmx::mrYes};
    vm.acEmptyTableExecute(nullptr);
    EXPECT_EQ(messages->last(), QStringLiteral("Delete all records in table t?"));
    // The selected table is emptied although the current database and current object are both in
    // the second file, whose t keeps its row.
    EXPECT_EQ(rows(first, QStringLiteral("select count(*) from t")), QStringList{"0"});
    EXPECT_EQ(rows(second, QStringLiteral("select x from t")), QStringList{"2"});

    // Drops the statements of the emptying, so that the comparison below sees the reindex alone.
    firstLog.clear();
    vm.acReindexTableExecute(nullptr);
    // Even a single table is reindexed inside a savepoint, which is released at the end.
    EXPECT_EQ(firstLog, (QStringList{QStringLiteral("savepoint [taviro_reindex_tables]"), QStringLiteral("reindex [t]"),
                                     QStringLiteral("release savepoint [taviro_reindex_tables]")}));
    EXPECT_EQ(messages->last(), QStringLiteral("Reindex completed OK"));

    // A delete that spans two databases is refused before any statement runs.
    selection.Add(object(second, QStringLiteral("t")));
    // Log and messages are both cleared, so finding them empty afterwards proves that the delete
    // neither ran a statement nor asked a question.
    firstLog.clear();
    messages->shown.clear();
    EXPECT_FALSE(exceptionMessage([&] { vm.acDeleteItemExecute(nullptr); }).isEmpty());
    EXPECT_TRUE(firstLog.isEmpty());
    EXPECT_TRUE(messages->shown.empty());
    EXPECT_EQ(names(first), (QStringList{QStringLiteral("t"), QStringLiteral("t_x")}));
    EXPECT_EQ(names(second), (QStringList{QStringLiteral("other"), QStringLiteral("t")}));

    // Objects of two databases are not copied together.
    vm.acCopyItemExecute(nullptr);
    // The copy leaves no schema objects on the clipboard, not even those of one of the two
    // databases.
    EXPECT_FALSE(clipboard->HasFormat(vmx::SchemaObjectsClipboardFormat()));
}

// SQLite compares table names without regard to case, so renaming t to T directly would clash with
// the table itself. That is why a change of case takes two statements and any other rename takes
// one.
TEST_F(SchemaObjectCommands, RenameChangesTheNameOnlyWhenAskedTo)
{
    // The second table occupies the first temporary name, ending in 0, so the rename has to move
    // on to the one ending in 1.
    vmx::TDLSQLiteMetadata *meta = open(QStringLiteral("shop"), {QStringLiteral("create table t(x)"),
                                                                 QStringLiteral("create table \"_taviro_temp_table_0\"(y)"),
                                                                 QStringLiteral("insert into t values (1)")});
    QStringList &log = logStatements(meta);
    // Clears the log, selects the table, scripts the answer and returns the statements that ran.
    // The result is a copy, so a later call that clears the log does not change it.
    const auto rename = [&](const QString &current, const QString &answer) {
        log.clear();
        select(meta, {current});
        input->answers = {answer};
        vm.acRenameTableExecute(nullptr);
        return log;
    };

    // Only the letter case: through a free temporary name, both steps in one savepoint.
    EXPECT_EQ(rename(QStringLiteral("t"), QStringLiteral("T")),
              (QStringList{QStringLiteral("savepoint [taviro_rename_table]"),
                           QStringLiteral("alter table [main].[t] rename to [_taviro_temp_table_1]"),
                           QStringLiteral("alter table [main].[_taviro_temp_table_1] rename to [T]"),
                           QStringLiteral("release savepoint [taviro_rename_table]")}));
    EXPECT_EQ(input->asked.back().caption, QStringLiteral("Rename Table t"));
    EXPECT_EQ(input->asked.back().prompt, QStringLiteral("New name: "));
    EXPECT_EQ(input->asked.back().startValue, QStringLiteral("t"));
    // The like operator ignores the case of ASCII letters, so this finds the table under either
    // spelling, and the result shows which one is stored.
    EXPECT_EQ(rows(meta, QStringLiteral("select name from sqlite_master where name like 't'")), QStringList{"T"});
    EXPECT_TRUE(savepoints(meta).isEmpty());
    // The renamed table is looked up again under its new name and must be the current object, so
    // the user does not lose the place in the tree.
    EXPECT_EQ(vm.MetadataList()->CurrentObject(), object(meta, QStringLiteral("T")));

    // A truly different name needs no detour: one statement and no savepoint.
    EXPECT_EQ(rename(QStringLiteral("T"), QStringLiteral("u")),
              QStringList{QStringLiteral("alter table [main].[T] rename to [u]")});
    EXPECT_EQ(rows(meta, QStringLiteral("select x from u")), QStringList{"1"});
    EXPECT_EQ(vm.MetadataList()->CurrentObject(), object(meta, QStringLiteral("u")));

    // The same name, a blank one or Cancel: nothing runs, and the table stays selected.
    for (const QString &answer : {QStringLiteral("u"), QStringLiteral("   "), QString()}) {
        EXPECT_TRUE(rename(QStringLiteral("u"), answer).isEmpty()) << answer.toStdString();
        EXPECT_EQ(vm.MetadataList()->CurrentObject(), object(meta, QStringLiteral("u")));
    }
}

// The names are selected with child and kids ahead of parent, though both depend on it, so the
// paste cannot rely on the selection order. Rows must arrive along with the definitions.
TEST_F(SchemaObjectCommands, ObjectsAreCopiedBetweenDatabasesThroughTheClipboard)
{
    vmx::TDLSQLiteMetadata *source = open(QStringLiteral("source"), kShop);
    // Opening the target also makes it current; the copy below still has to take the objects
    // selected in the source.
    vmx::TDLSQLiteMetadata *target = open(QStringLiteral("target"), {QStringLiteral("create table keep(x)")});
    select(source, {QStringLiteral("child"), QStringLiteral("kids"), QStringLiteral("parent")});
    vm.acCopyItemExecute(nullptr);
    ASSERT_TRUE(clipboard->HasFormat(vmx::SchemaObjectsClipboardFormat()));

    // Into the database the objects came from: refused.
    vm.SetCurrentMetadata(source);
    EXPECT_FALSE(exceptionMessage([&] { vm.acPasteItemExecute(nullptr); }).isEmpty());
    // The source keeps its six objects, with no duplicates added.
    EXPECT_EQ(names(source).size(), 6);

    vm.SetCurrentMetadata(target);
    messages->answers = {vmx::mrYes};
    vm.acPasteItemExecute(nullptr);
    EXPECT_EQ(messages->last(), QStringLiteral("Copy selected objects from [source] to [target]?"));
    // The three pasted objects join keep, which was there before.
    EXPECT_EQ(names(target), (QStringList{QStringLiteral("child"), QStringLiteral("keep"), QStringLiteral("kids"),
                                          QStringLiteral("parent")}));
    // This row needs all three objects: 10 comes from child, p from parent, and the join from the
    // view kids.
    EXPECT_EQ(rows(target, QStringLiteral("select * from kids")), QStringList{"10|p"});
    // Foreign keys were on when the target was opened and must be on again once the paste is over.
    EXPECT_EQ(rows(target, QStringLiteral("pragma foreign_keys")), QStringList{"1"});
    // The lines above read the file's schema directly. This one lets queued work run before the
    // metadata objects are asked for the new table.
    processPendingEvents();
    EXPECT_NE(target->FindTable(QStringLiteral("child")), nullptr);
}

// A paste that cannot find its objects says why instead of doing nothing: the alias now names
// another file, the source was closed, or reopened under another alias.
TEST_F(SchemaObjectCommands, APasteWithoutItsSourceDatabaseSaysWhyAndChangesNothing)
{
    vmx::TDLSQLiteMetadata *source = open(QStringLiteral("source"), {QStringLiteral("create table t(x)")});
    const QString sourceFile = source->Database()->FileName();
    vmx::TDLSQLiteMetadata *target = open(QStringLiteral("target"), {});
    // The clipboard content is built by hand so that alias and file can be set separately. It
    // starts with the alias of an open database but the path of a different file.
    vmx::TClipObjects objects;
    objects.SetDatabaseAlias(QStringLiteral("source"));
    objects.SetDatabaseFile(dir.file(QStringLiteral("elsewhere/source.db")));
    objects.AddItem(QStringLiteral("t"));
    // Puts the objects on the clipboard anew on each call, since the file is changed between
    // calls, and makes the target current again after the test has opened or closed other
    // databases.
    const auto paste = [&] {
        vmx::CopyComponentToClipboard(vmx::SchemaObjectsClipboardFormat(), objects);
        vm.SetCurrentMetadata(target);
        return exceptionMessage([&] { vm.acPasteItemExecute(nullptr); });
    };
    // The placeholder takes the file recorded with the objects, not the file now open under the
    // alias.
    const QString gone = QStringLiteral("The objects cannot be pasted: the database [source] (%1) they were copied "
                                        "from is no longer open under that alias. Open it as [source], or copy the "
                                        "objects again.");
    EXPECT_EQ(paste(), gone.arg(dir.file(QStringLiteral("elsewhere/source.db"))));

    objects.SetDatabaseFile(sourceFile);
    // Closing acts on the current database, so the source has to be made current first.
    vm.MetadataList()->SetCurrentMetadata(source);
    vm.MetadataList()->CloseCurrentDatabase();
    EXPECT_EQ(paste(), gone.arg(sourceFile));

    // The right file is open again but under another alias, and the paste is still refused: alias
    // and file must both match.
    vm.MetadataList()->OpenDatabase(sourceFile, QStringLiteral("renamed"), false, QByteArray());
    EXPECT_EQ(paste(), gone.arg(sourceFile));
    // Three refused pastes so far, and none of them got as far as a question.
    EXPECT_TRUE(messages->shown.empty()) << "nothing was asked";
    EXPECT_TRUE(names(target).isEmpty());

    // Under its own alias again, but the object was dropped meanwhile.
    vm.MetadataList()->SetCurrentMetadata(vm.MetadataList()->FindAlias(QStringLiteral("renamed")));
    vm.MetadataList()->CloseCurrentDatabase();
    vm.MetadataList()->OpenDatabase(sourceFile, QStringLiteral("source"), false, QByteArray());
    // Looked up afresh, because the database has been closed and reopened since the first pointer
    // was taken.
    vmx::TDLSQLiteMetadata *again = vm.MetadataList()->FindAlias(QStringLiteral("source"));
    ASSERT_NE(again, nullptr);
    again->Database()->Execute(QStringLiteral("drop table t"));
    // The drop ran directly on the connection, so the metadata is reloaded before the paste looks
    // for the table.
    again->Refresh();
    EXPECT_EQ(paste(), QStringLiteral("The objects cannot be pasted: none of them exists in [source] any more."));
    EXPECT_TRUE(names(target).isEmpty());
}

// Runs the three commands one after another in the same window, so the second and third find a
// Design tab already there.
TEST_F(SchemaObjectCommands, NewObjectsOpenTheDesignTab)
{
    open(QStringLiteral("shop"), {});
    // Pairs each command, as a pointer to a member function, with the class the Design tab must
    // then be set to.
    const std::pair<void (TTaviroMainViewModel::*)(QObject *), const QMetaObject *> cases[] = {
        {&TTaviroMainViewModel::acNewTableExecute, &vmx::TSQLiteTableInfo::staticMetaObject},
        {&TTaviroMainViewModel::acNewViewExecute, &vmx::TSQLiteViewInfo::staticMetaObject},
        {&TTaviroMainViewModel::acNewVirtualTableExecute, &vmx::TSQLiteVirtualTableInfo::staticMetaObject},
    };
    for (const auto &[command, objectClass] : cases) {
        (vm.*command)(nullptr);
        auto *design = qobject_cast<TTaviroDesignViewModel *>(vm.SelectedViewModel());
        ASSERT_NE(design, nullptr);
        EXPECT_EQ(design->SourceClass(), objectClass);
        // There is no source object because the item being designed does not exist in the database
        // yet.
        EXPECT_EQ(design->SourceObject(), nullptr);
    }
    // Each match adds one. Three commands must leave a single Design tab, which means it is reused
    // and not opened again.
    int designTabs = 0;
    for (int i = 0; i < vm.ViewModels()->Count(); ++i)
        designTabs += qobject_cast<TTaviroDesignViewModel *>(vm.ViewModels()->Items(i)) != nullptr;
    EXPECT_EQ(designTabs, 1);
}

// The commands on an open-database list of their own: they act on the items the window says are
// selected, ask the window for the Design tab, and report a change only when one was made.
TEST_F(SchemaObjectCommands, TheAreaActsOnTheSelectionItIsGivenAndReportsWhatChanged)
{
    // Separate from the main view model's list; the commands reach it only through the constructor
    // and the context below.
    TMetadataList databases;
    const QString file = dir.file(QStringLiteral("own.db"));
    MakeDatabase(file, {QStringLiteral("create table t(x)"), QStringLiteral("create table u(x)"),
                        QStringLiteral("insert into t values (1)")});
    databases.OpenDatabase(file, QStringLiteral("own"), false, QByteArray());
    vmx::TDLSQLiteMetadata *meta = databases.GetMetadata(file);
    processPendingEvents();

    // The callbacks capture these variables by reference, so a selection assigned after the
    // commands object is built is the one it sees.
    QList<QObject *> selected;
    const QMetaObject *designed = nullptr;
    int changes = 0;
    TSchemaObjectCommandsContext context;
    context.SelectedItems = [&] { return selected; };
    // The last selected item counts as current, as in the fixture's select.
    context.CurrentObject = [&] { return selected.isEmpty() ? nullptr : selected.last(); };
    context.CurrentMetadata = [&] { return meta; };
    context.DesignNewObject = [&](const QMetaObject *objectClass) { designed = objectClass; };
    context.Changed = [&] { ++changes; };
    TSchemaObjectCommands commands(databases, context);

    commands.NewView();
    // Only the class is handed over; opening a tab is left to the callback.
    EXPECT_EQ(designed, &vmx::TSQLiteViewInfo::staticMetaObject);

    selected = {object(meta, QStringLiteral("t")), object(meta, QStringLiteral("u"))};
    messages->answers = {vmx::mrNo};
    commands.EmptyTable();
    commands.DeleteItem();
    // Two refused commands report no change, and the row in t is still there.
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(rows(meta, QStringLiteral("select count(*) from t")), QStringList{"1"});

    messages->answers = {vmx::mrYes};
    commands.EmptyTable();
    // Two tables were emptied but one change is reported: the count goes by command, not by
    // object.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(rows(meta, QStringLiteral("select count(*) from t")), QStringList{"0"});
    EXPECT_EQ(messages->last(), QStringLiteral("Delete all records in selected tables?"));

    messages->answers = {vmx::mrYes};
    commands.DeleteItem();
    // The second confirmed command brings the count to 2, and with both tables dropped the
    // database has no named objects left.
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(names(meta).isEmpty());
}
