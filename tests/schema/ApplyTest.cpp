// Applying designs to real database files: every case either keeps each row with its rowid,
// the AUTOINCREMENT sequence, the other tables' keys and the views that use the table, or
// leaves the file exactly as it was (the shell's .dump) with foreign_keys and
// legacy_alter_table as they were.
#include "EditorTestSupport.h"
#include "ScopedService.h"
#include "Vmx.Dialogs.h"
#include "Vmx.SQLite3.Editor.Apply.h"
#include "Vmx.SQLite3.Editor.View.h"
#include "Vmx.SQLite3.Editor.VirtualTable.h"

#include <gtest/gtest.h>

using namespace vmx;
using schematest::q;
using schematest::settle;
using schematest::TableDesign;

namespace {

// Answers every question with one button and remembers the questions.
class TFakeMessages : public IMessageDialog
{
public:
    // The answer is set once per object, so the renumbering test below makes a new one for each of
    // mrCancel and mrOk.
    explicit TFakeMessages(int answer) : answer(answer) {}
    int MessageDlgPosHelp(const QString &msg, TMsgDlgType, TMsgDlgButtons, int, int, int, const QString &) override
    {
        // The text is kept before the answer goes back, so a test can check both the wording and
        // how many questions were asked.
        questions << msg;
        return answer;
    }
    int answer;
    QStringList questions;
};

// Keeps the proposed mapping and remembers what was asked.
class TFakeMapping : public IFieldMappingDialog
{
public:
    bool MapFields(const QString &, const QStringList &sourceFields, const QStringList &destFields,
                   QStringList &mapping) override
    {
        asked << sourceFields.join(u',') + QLatin1String(">") + destFields.join(u',') + QLatin1String("=")
                     + mapping.join(u',');
        return true;
    }
    QStringList asked;
};

// Both settings as one text, foreign_keys first: "1/0" is foreign keys on and legacy_alter_table
// off. They belong to the connection and not to the file, so a dump of the file cannot show a
// change in them and the tests compare them separately.
QString pragmas(TDLSQLiteDatabase &db)
{
    return db.GetStringValue(q("PRAGMA foreign_keys")) + q("/") + db.GetStringValue(q("PRAGMA legacy_alter_table"));
}

// Each record becomes one text with its values joined by "|". A NULL shows as nothing, so a row
// whose added column is NULL ends in a bare "|", as in "1|1|one|". Queries that must tell NULL
// from an empty text, or a number from a text, use quote() or typeof(). The order is the query's
// own, hence the ORDER BY where several rows are compared.
QStringList rows(TDLSQLiteDatabase &db, const char *sql)
{
    const IRecordSetPtr set = db.GetRecordSet(q(sql));
    QStringList result;
    for (int r = 0; r < set->GetRecordCount(); ++r) {
        QStringList values;
        for (int c = 0; c < set->GetNames().size(); ++c)
            values << set->GetValue(r, c);
        result << values.join(u'|');
    }
    return result;
}

// A design whose apply must fail and leave everything as it was.
void expectUntouched(TableDesign &d, const QString &message, const char *setup = "")
{
    if (*setup)
        d.file.db.Execute(q(setup));
    const QString before = schematest::dump(d.file.file);
    const QString pragmasBefore = pragmas(d.file.db);
    // Only the start of the error is compared, so a caller may leave out a tail such as a list of
    // rows. An apply that raises nothing fails here too, because the helper then returns "<no
    // exception>".
    EXPECT_EQ(testing_support::exceptionMessage([&] { ApplyDesign(d.editor, d.file.meta); }).left(message.size()), message);
    EXPECT_EQ(pragmas(d.file.db), pragmasBefore);
    // Holds because the callers start outside a transaction: one that is open now could only have
    // been left by the apply.
    EXPECT_FALSE(d.file.db.InTransaction());
    EXPECT_EQ(schematest::dump(d.file.file), before);
}

// Parent 7 has two children, 12 and 13, so the cascade can be seen by counting: deleting it takes
// the child table from four rows to two. The view joins both tables and gives one row for each
// child, four in all. The gap between the ids 2 and 7 would show a renumbering of the rows.
const char *const kParentChild =
    "CREATE TABLE parent (id INTEGER PRIMARY KEY, name TEXT);"
    "CREATE TABLE child (id INTEGER PRIMARY KEY, pid INT REFERENCES parent (id) ON DELETE CASCADE);"
    "CREATE VIEW parent_names AS SELECT p.name, c.id FROM parent p JOIN child c ON c.pid = p.id;"
    "INSERT INTO parent VALUES (1, 'one'), (2, 'two'), (7, 'seven');"
    "INSERT INTO child VALUES (10, 1), (11, 2), (12, 7), (13, 7);";

} // namespace

TEST(ApplyDesign, ARebuildOutsideATransactionKeepsChildrenViewsAndKeys)
{
    for (const bool rename : {false, true}) {
        TableDesign d(kParentChild, "parent");
        // With the keys on, SQLite's DROP TABLE first deletes the rows of the table, and ON DELETE
        // CASCADE would take the children along. The rebuild therefore has to switch the keys off
        // for its own time and on again afterwards.
        d.file.db.Execute(q("PRAGMA foreign_keys = on"));
        const QStringList childRows = rows(d.file.db, "SELECT * FROM child ORDER BY id");
        const QStringList viewRows = rows(d.file.db, "SELECT * FROM parent_names ORDER BY id");
        d.addColumn("note");
        // The second round changes the name together with the columns, so the child's key and the
        // view have to end up at "people" and not at the old name or at a name used on the way.
        if (rename)
            d.copy->SetTableName(q("people"));
        ASSERT_EQ(ApplyDesign(d.editor, d.file.meta), TDesignApplyResult::Applied);
        const char *table = rename ? "people" : "parent";
        // The empty last value is the new column, NULL in the rows that were there before.
        EXPECT_EQ(rows(d.file.db, rename ? "SELECT rowid, id, name, note FROM people" : "SELECT rowid, id, name, note FROM parent"),
                  (QStringList{q("1|1|one|"), q("2|2|two|"), q("7|7|seven|")}));
        EXPECT_EQ(rows(d.file.db, "SELECT * FROM child ORDER BY id"), childRows);
        EXPECT_EQ(rows(d.file.db, "SELECT * FROM parent_names ORDER BY id"), viewRows);
        EXPECT_EQ(rows(d.file.db, "SELECT \"table\" FROM pragma_foreign_key_list('child')"), QStringList{q(table)})
            << "the child's key follows the table";
        // Foreign keys are on because the test switched them on; legacy_alter_table is back at its
        // default, off.
        EXPECT_EQ(pragmas(d.file.db), q("1/0"));
        EXPECT_FALSE(d.file.db.InTransaction());
        // Checks the key by its effect as well as by its listing: children 12 and 13 must go with
        // parent 7, which leaves 10 and 11.
        d.file.db.Execute(q(rename ? "DELETE FROM people WHERE id = 7" : "DELETE FROM parent WHERE id = 7"));
        EXPECT_EQ(rows(d.file.db, "SELECT count(*) FROM child"), QStringList{q("2")}) << "the cascade still works";
    }
}

TEST(ApplyDesign, InsideATransactionAReferencedTableIsRefusedBeforeAnythingRuns)
{
    TableDesign d(kParentChild, "parent");
    d.file.db.Execute(q("DELETE FROM child"));
    d.file.db.Execute(q("PRAGMA foreign_keys = on"));
    d.addColumn("note");
    d.file.db.Execute(q("BEGIN"));
    const QString pragmasBefore = pragmas(d.file.db);
    EXPECT_EQ(testing_support::exceptionMessage([&] { ApplyDesign(d.editor, d.file.meta); }), kForeignKeyGuardMessage)
        << "an empty child table is refused as well: its key would be pointed at the dropped name";
    EXPECT_EQ(pragmas(d.file.db), pragmasBefore);
    // The refusal leaves no savepoint behind in the caller's transaction, which is still open and
    // is the caller's to end.
    EXPECT_EQ(d.file.db.SavepointCount(), 0);
    d.file.db.Execute(q("ROLLBACK"));

    // Without foreign keys the same apply inside the transaction keeps every child row.
    d.file.db.Execute(q("PRAGMA foreign_keys = off"));
    d.file.db.Execute(q("INSERT INTO child VALUES (20, 1)"));
    d.file.db.Execute(q("BEGIN"));
    ASSERT_EQ(ApplyDesign(d.editor, d.file.meta), TDesignApplyResult::Applied);
    // The apply works inside the caller's transaction without ending it. Had it committed, this
    // COMMIT would find no transaction and fail.
    d.file.db.Execute(q("COMMIT"));
    EXPECT_EQ(rows(d.file.db, "SELECT * FROM child"), QStringList{q("20|1")});
}

TEST(ApplyDesign, AutoincrementKeepsItsSequenceAboveDeletedTopRows)
{
    // The keyword on the column and inside a table PRIMARY KEY: SQLite keeps a sequence for both.
    for (const char *ddl : {"CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT)",
                            "CREATE TABLE t (id INTEGER, v TEXT, PRIMARY KEY (id AUTOINCREMENT))"}) {
        // Five rows are numbered 1 to 5 and the last two deleted: the highest id left is 3 while
        // sqlite_sequence still holds 5. Only with such a gap can a kept sequence be told from one
        // worked out again from the copied rows.
        TableDesign d((QByteArray(ddl) + ";INSERT INTO t (v) VALUES ('a'), ('b'), ('c'), ('d'), ('e');"
                                         "DELETE FROM t WHERE id > 3;").constData(),
                      "t");
        d.addColumn("w");
        ASSERT_EQ(ApplyDesign(d.editor, d.file.meta), TDesignApplyResult::Applied) << ddl;
        // Copying the three rows into a new table would by itself leave the sequence at 3, so the
        // old value has to be carried over.
        EXPECT_EQ(rows(d.file.db, "SELECT name, seq FROM sqlite_sequence"), QStringList{q("t|5")}) << ddl;
        EXPECT_TRUE(d.file.db.GetStringValue(q("SELECT sql FROM sqlite_master WHERE name = 't'")).contains(q("AUTOINCREMENT")))
            << ddl;
        // The next id must be 6. A lost sequence would give 4, an id that a deleted row once had.
        d.file.db.Execute(q("INSERT INTO t (v) VALUES ('f')"));
        EXPECT_EQ(rows(d.file.db, "SELECT id FROM t WHERE v = 'f'"), QStringList{q("6")}) << ddl;
    }
}

TEST(ApplyDesign, RowidsSurviveWithAndWithoutAnAliasColumn)
{
    // In the first table id is another name of the rowid, so copying the column copies the number.
    // The second has no such column: its rowids are kept only if the copy names rowid explicitly.
    struct Case
    {
        const char *ddl;
        const char *select;
    } cases[] = {
        {"CREATE TABLE t (id INTEGER, v TEXT, PRIMARY KEY (id DESC))", "SELECT rowid, id, v FROM t ORDER BY rowid"},
        {"CREATE TABLE t (a TEXT, v TEXT)", "SELECT rowid, a, v FROM t ORDER BY rowid"},
    };
    for (const Case &c : cases) {
        // The rowids 5, 9 and 42 have gaps on purpose, because rows numbered afresh would come out
        // as 1, 2 and 3.
        TableDesign d((QByteArray(c.ddl) + ";INSERT INTO t (rowid, v) VALUES (5, 'x'), (9, 'y'), (42, 'z');").constData(), "t");
        const QStringList before = rows(d.file.db, c.select);
        d.addColumn("w");
        ASSERT_EQ(ApplyDesign(d.editor, d.file.meta), TDesignApplyResult::Applied) << c.ddl;
        EXPECT_EQ(rows(d.file.db, c.select), before) << c.ddl;
    }
    TableDesign d("CREATE TABLE t (id INTEGER, v TEXT, PRIMARY KEY (id DESC)); INSERT INTO t VALUES (3, 'x');", "t");
    d.addColumn("w");
    ASSERT_EQ(ApplyDesign(d.editor, d.file.meta), TDesignApplyResult::Applied);
    // SQLite takes PRIMARY KEY (id DESC) written as a table constraint for the rowid, but INTEGER
    // PRIMARY KEY DESC written on the column for an ordinary key with an index of its own. A
    // rebuild that moved the key to the column together with its DESC would lose the alias.
    EXPECT_EQ(d.file.db.GetRowIDAliasName(q("t")), q("id")) << "PRIMARY KEY(id DESC) stays the rowid";
}

TEST(ApplyDesign, RowidsThatCannotBeKeptAreRenumberedOnlyWhenTheUserAgrees)
{
    for (const int answer : {int(mrCancel), int(mrOk)}) {
        // The three columns take all the names by which SQL can reach the hidden rowid, so no
        // statement can read or set it and the copy cannot carry it over.
        TableDesign d("CREATE TABLE t (rowid TEXT, _rowid_ TEXT, oid TEXT); INSERT INTO t (rowid) VALUES ('a');"
                      "DELETE FROM t; INSERT INTO t (rowid) VALUES ('b');",
                      "t");
        auto messages = std::make_shared<TFakeMessages>(answer);
        // The fake has to be in place before the apply runs, since the apply asks its question
        // through this service.
        ScopedService<IMessageDialog> service(messages);
        d.addColumn("w");
        const QString before = schematest::dump(d.file.file);
        const TDesignApplyResult result = ApplyDesign(d.editor, d.file.meta);
        // The question is asked once, whatever the answer will be, and before anything is changed:
        // after Cancel the dump below equals the one taken before.
        EXPECT_EQ(messages->questions, QStringList{q("Row ids of t will be renumbered.")});
        if (answer == mrCancel) {
            EXPECT_EQ(result, TDesignApplyResult::Cancelled);
            EXPECT_EQ(schematest::dump(d.file.file), before);
        } else {
            EXPECT_EQ(result, TDesignApplyResult::Applied);
            // Here "rowid" is the text column of that name, so this checks that the data was
            // copied and says nothing of the row's number.
            EXPECT_EQ(rows(d.file.db, "SELECT \"rowid\" FROM t"), QStringList{q("b")});
        }
    }
}

TEST(ApplyDesign, ATemporaryTriggerIsMadeAgainInTemp)
{
    TableDesign d("CREATE TABLE t (a); CREATE TABLE log (x);", "t");
    // A temporary trigger lives in the temp schema of the connection that made it, so it cannot be
    // part of the script that builds the file and is made here on the design's own connection.
    d.file.db.Execute(q("CREATE TEMP TRIGGER t_log AFTER INSERT ON main.t BEGIN INSERT INTO log VALUES (new.a); END"));
    d.file.meta.Refresh();
    // The source and the copy were taken before the trigger was there. Both are taken again after
    // the refresh, the copy from the new source, and handed to the editor; otherwise the design
    // would not know of the trigger.
    d.source = d.file.table(q("t"));
    d.copy = CloneObject(d.source);
    d.editor.SetSourceTableInfo(d.source);
    d.editor.SetDestTableInfo(d.copy.get());
    // A precondition: without the trigger in the design the checks below would not be testing its
    // re-creation.
    ASSERT_EQ(d.copy->Triggers().Count(), 1);
    d.addColumn("b");
    ASSERT_EQ(ApplyDesign(d.editor, d.file.meta), TDesignApplyResult::Applied);
    EXPECT_EQ(rows(d.file.db, "SELECT name FROM temp.sqlite_master WHERE type = 'trigger'"), QStringList{q("t_log")});
    // Made again without TEMP, the trigger would land in main, be saved in the file and fire for
    // every other connection too.
    EXPECT_EQ(rows(d.file.db, "SELECT count(*) FROM main.sqlite_master WHERE type = 'trigger'"), QStringList{q("0")});
    d.file.db.Execute(q("INSERT INTO t (a) VALUES (4)"));
    EXPECT_EQ(rows(d.file.db, "SELECT x FROM log"), QStringList{q("4")});
}

// A trigger whose commands end in the word END (a column, an alias, a CASE) is one statement,
// made again whole when its table is rebuilt.
TEST(ApplyDesign, ATriggerWhoseCommandsEndInTheWordEndIsMadeAgain)
{
    TableDesign d("CREATE TABLE t (a, \"end\"); CREATE TABLE log (x);"
                  "CREATE TRIGGER t_log AFTER INSERT ON t BEGIN INSERT INTO log SELECT new.end;"
                  " INSERT INTO log SELECT CASE WHEN new.a > 1 THEN 'big' END; DELETE FROM log WHERE x IS NULL; END;",
                  "t");
    d.addColumn("b");
    ASSERT_EQ(ApplyDesign(d.editor, d.file.meta), TDesignApplyResult::Applied);
    EXPECT_EQ(rows(d.file.db, "SELECT name FROM sqlite_master WHERE type = 'trigger'"), QStringList{q("t_log")});
    // Runs all three commands of the trigger: the first logs 5 from the column "end", the second
    // logs 'big' because 2 > 1, and the third finds no NULL to delete. A trigger cut short at an
    // earlier END could not give both rows. SQLite sorts numbers before texts, so 5 comes first.
    d.file.db.Execute(q("INSERT INTO t (a, \"end\") VALUES (2, 5)"));
    EXPECT_EQ(rows(d.file.db, "SELECT x FROM log ORDER BY x"), QStringList({q("5"), q("big")}));
}

TEST(ApplyDesign, TwoColumnsSwappingNamesKeepTheirData)
{
    TableDesign d("CREATE TABLE t (a, b); INSERT INTO t VALUES (1, 2);", "t");
    // The swap goes through a third name, so that no two columns share a name at any step. Each
    // lookup uses the name the column has at that moment: "tmp" is the column that began as a.
    d.field("a")->SetFieldName(q("tmp"));
    d.field("b")->SetFieldName(q("a"));
    d.field("tmp")->SetFieldName(q("b"));
    ASSERT_EQ(ApplyDesign(d.editor, d.file.meta), TDesignApplyResult::Applied);
    // The 1 that stood in a is now in b. A copy that matched the columns by name instead of
    // following each one through its renames would give 2|1.
    EXPECT_EQ(rows(d.file.db, "SELECT b, a FROM t"), QStringList{q("1|2")});
}

TEST(ApplyDesign, AFailedRestoreOfThePragmasAfterAFailureIsReported)
{
    // ON CONFLICT IGNORE would silently drop the rows that collide under NOCASE: the apply
    // fails, and setting foreign_keys back fails after it.
    TableDesign d("CREATE TABLE t (name TEXT UNIQUE ON CONFLICT IGNORE); INSERT INTO t VALUES ('a'), ('A');", "t");
    // Under NOCASE 'a' and 'A' are the same value, so the second row breaks the UNIQUE constraint
    // of the new table.
    d.field("name")->SetCollateValue(q("NOCASE"));
    int pragmaRuns = 0;
    // The hook sees each statement before it runs, and an exception thrown in it takes the place
    // of a refusal by SQLite. Only statements that name foreign_keys are counted, because the
    // counter stands after the && and is not reached for others.
    d.file.db.BeforeExecute = [&](TDLSQLiteDatabase *, const QString &sql) {
        // The trial of the change to the schema switches foreign_keys off and back, without
        // the rows; then the script switches it off, and the fourth is the restore.
        if (sql.contains(q("foreign_keys")) && ++pragmaRuns == 4)
            throw Exception(q("the restore is refused"));
    };
    const QString message = testing_support::exceptionMessage([&] { ApplyDesign(d.editor, d.file.meta); });
    // The hook is taken off before the checks, so that it cannot count or stop a later statement;
    // it also refers to a local variable of this test.
    d.file.db.BeforeExecute = nullptr;
    EXPECT_EQ(pragmaRuns, 4);
    // The message leads with the failed restore, since the connection may be left with other
    // settings than the user's, and still carries the failure that came first.
    EXPECT_TRUE(message.startsWith(q("foreign_keys and legacy_alter_table could not be set back: the restore is refused")))
        << qPrintable(message);
    EXPECT_TRUE(message.contains(q("It failed first with: UNIQUE constraint failed"))) << qPrintable(message);
}

TEST(ApplyDesign, FailuresLeaveTheFileAndBothPragmasAsTheyWere)
{
    {
        // ON CONFLICT IGNORE would silently drop the rows that collide under NOCASE.
        TableDesign d("CREATE TABLE t (name TEXT UNIQUE ON CONFLICT IGNORE); INSERT INTO t VALUES ('a'), ('A');", "t");
        d.field("name")->SetCollateValue(q("NOCASE"));
        expectUntouched(d, q("UNIQUE constraint failed"), "PRAGMA foreign_keys = on; PRAGMA legacy_alter_table = on");
    }
    {
        // A statement late in the script fails after the rows were copied.
        TableDesign d("CREATE TABLE t (a, b); INSERT INTO t VALUES (1, 2);", "t");
        auto index = std::make_unique<TSQLiteIndexInfo>();
        index->SetIndexName(q("t_missing"));
        auto column = std::make_unique<TSQLiteIndexFieldInfo>();
        column->SetFieldName(q("nowhere"));
        index->IndexFields().AddCreated(std::move(column));
        d.copy->Indexes().AddCreated(std::move(index));
        // This is SQLite's own message, passed on with nothing put before it.
        expectUntouched(d, q("no such column: nowhere"));
    }
    {
        TableDesign d(kParentChild, "parent");
        // Sets by hand the mark of a table that was not read completely. The added column then
        // asks for more than a rename, and that is refused, because a rebuild from an incomplete
        // model could lose what the model does not know.
        d.source->SetIncomplete(true);
        d.addColumn("note");
        expectUntouched(d, kIncompleteTableMessage.arg(q("parent")));
    }
    {
        // The view uses the column that goes.
        TableDesign d(kParentChild, "parent");
        d.deleteColumn("name");
        expectUntouched(d, q("Column \"name\" of parent is gone from the new design, but view \"parent_names\" uses it. "
                             "Nothing was changed."));
    }
    {
        // A column with a NOT NULL constraint and no default.
        TableDesign d(kParentChild, "child");
        d.file.db.Execute(q("PRAGMA foreign_keys = on"));
        d.field("pid")->SetNotNull(false);
        d.addColumn("extra");
        // No table "nowhere" exists, so all four child rows would be left without a parent. The
        // error speaks of a change that was undone: the breakage is found after the statements
        // have run, and everything is rolled back.
        d.copy->ForeignKeys().Items(0)->SetParentTableName(q("nowhere"));
        expectUntouched(d, q("The change was undone: it would break foreign keys"));
    }
}

TEST(ApplyDesign, AnIncompleteTableCanStillBeRenamed)
{
    TableDesign d(kParentChild, "parent");
    d.source->SetIncomplete(true);
    // The name is the only difference here. The same mark that stops an added column in the test
    // above does not stop a plain rename.
    d.copy->SetTableName(q("people"));
    ASSERT_EQ(ApplyDesign(d.editor, d.file.meta), TDesignApplyResult::Applied);
    EXPECT_EQ(rows(d.file.db, "SELECT count(*) FROM people"), QStringList{q("3")});
    // One row for each of the four children: the view still finds the table under its new name.
    EXPECT_EQ(rows(d.file.db, "SELECT count(*) FROM parent_names"), QStringList{q("4")}) << "the view follows the rename";
}

TEST(ApplyDesign, ANewTableIsCreatedAndAnUnchangedCopyRunsNothing)
{
    TableDesign d(kParentChild, "parent");
    // The copy was not edited, so there is nothing to run, and the result says so instead of
    // reporting a change.
    EXPECT_EQ(ApplyDesign(d.editor, d.file.meta), TDesignApplyResult::Nothing);
    const std::unique_ptr<TSQLiteTableInfo> table = schematest::newTable("fresh", "a");
    TSQLiteTableEditor editor;
    // This editor is given no source table, which makes the design a new table rather than a
    // change to an existing one.
    editor.SetDestTableInfo(table.get());
    ASSERT_EQ(ApplyDesign(editor, d.file.meta), TDesignApplyResult::Applied);
    EXPECT_TRUE(d.file.db.TableExists(q("fresh")));
    // The editor was handed a plain pointer to a table that the unique_ptr owns, and lets go of it
    // before both are destroyed.
    editor.SetDestTableInfo(nullptr);
}

TEST(ApplyDesign, AKeyWrittenWithAutoincrementInsideATablePrimaryKeyStaysOnItsColumn)
{
    const char *const script = "CREATE TABLE t (a INTEGER, id INTEGER, v, PRIMARY KEY (id AUTOINCREMENT));"
                               "INSERT INTO t VALUES (10, 1, 'x'), (20, 2, 'y');";
    // The key's column under a new name, and the key's old name given to another column.
    const struct
    {
        // The renames run in the order listed. In the second case id must become k before a may
        // become id, or two columns would bear the name id at once.
        std::vector<std::pair<const char *, const char *>> renames;
        const char *key;
        const char *select;
        QStringList rows;
    } cases[] = {
        {{{"id", "k"}}, "k", "SELECT rowid, quote(a), quote(k), quote(v) FROM t ORDER BY rowid",
         {q("1|10|1|'x'"), q("2|20|2|'y'")}},
        {{{"id", "k"}, {"a", "id"}}, "k", "SELECT rowid, quote(id), quote(k), quote(v) FROM t ORDER BY rowid",
         {q("1|10|1|'x'"), q("2|20|2|'y'")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.renames.size());
        TableDesign d(script, "t");
        EXPECT_TRUE(d.field("id")->PKDisplay()) << "the Columns grid shows the key";
        EXPECT_FALSE(d.field("a")->PKDisplay());
        for (const auto &[from, to] : c.renames)
            d.field(from)->SetFieldName(q(to));
        // The key belongs to the column and not to its name. In the second case a column called id
        // exists again, but it is the former a, and the key must stay on k.
        ASSERT_EQ(d.copy->PrimaryKeyColumns().Count(), 1);
        EXPECT_EQ(d.copy->PrimaryKeyColumns().Items(0)->FieldName(), q(c.key));
        ASSERT_EQ(ApplyDesign(d.editor, d.file.meta), TDesignApplyResult::Applied);
        // The first row reads 1|10|1|'x': rowid 1, the former a with 10, the key with 1. Had the
        // key gone to the column now named id, the rowids would be 10 and 20.
        EXPECT_EQ(rows(d.file.db, c.select), c.rows);
        EXPECT_EQ(rows(d.file.db, "SELECT name FROM pragma_table_info('t') WHERE pk > 0"), QStringList{q(c.key)});
        EXPECT_TRUE(d.file.db.GetStringValue(q("SELECT sql FROM sqlite_master WHERE name = 't'")).contains(q("AUTOINCREMENT")));
        // The sequence still hands out the key's next value.
        d.file.db.Execute(q("INSERT INTO t (v) VALUES ('z')"));
        EXPECT_EQ(rows(d.file.db, "SELECT rowid FROM t WHERE v = 'z'"), QStringList{q("3")});
    }
}

TEST(ApplyDesign, AConstraintOrIndexNamingADeletedColumnGoesWithItAndTheScriptSaysSo)
{
    // w repeats: a constraint or index left on w alone would refuse the rows.
    const char *const rowsSQL = "INSERT INTO p VALUES (1, 'x'), (2, 'x'); INSERT INTO t VALUES (1, 1, 'x'), (2, 2, 'x');";
    const struct
    {
        const char *ddl;
        const char *note;
        const char *left; // what SQLite lists of keys and indexes on t afterwards
    } cases[] = {
        {"CREATE TABLE t (v, id INTEGER PRIMARY KEY, w, UNIQUE (v))", "-- UNIQUE (v) is dropped: its column v is deleted", ""},
        {"CREATE TABLE t (v, id INTEGER PRIMARY KEY, w, UNIQUE (v, w))", "-- UNIQUE (v, w) is dropped: its column v is deleted",
         ""},
        {"CREATE TABLE t (v, id INTEGER, w, PRIMARY KEY (v, w))", "-- PRIMARY KEY (v, w) is dropped: its column v is deleted",
         ""},
        {"CREATE TABLE t (v, id INTEGER PRIMARY KEY, w, FOREIGN KEY (v, w) REFERENCES p (k, l))",
         "-- FOREIGN KEY (v, w) REFERENCES p is dropped: its column v is deleted", ""},
        {"CREATE TABLE t (v, id INTEGER PRIMARY KEY, w, CONSTRAINT kw UNIQUE (w), UNIQUE (v, w))",
         "-- UNIQUE (v, w) is dropped: its column v is deleted", "index:sqlite_autoindex_t_1:u"},
        {"CREATE TABLE t (v, id INTEGER PRIMARY KEY, w); CREATE UNIQUE INDEX ix ON t (v, w); CREATE INDEX iw ON t (w)",
         "-- UNIQUE INDEX ix is dropped: its column v is deleted", "index:iw:c"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ddl);
        SCOPED_TRACE(c.note);
        // One case keeps a UNIQUE constraint on w alone, so its rows need different values there;
        // the other cases use the repeating rows, which would expose a constraint wrongly narrowed
        // to w.
        const bool keepsW = QByteArray(c.ddl).contains("kw UNIQUE");
        const QByteArray script = QByteArray("CREATE TABLE p (k, l, PRIMARY KEY (k, l));") + c.ddl + ";"
                                  + (keepsW ? QByteArray("INSERT INTO t VALUES (1, 1, 'x'), (2, 2, 'y');") : QByteArray(rowsSQL));
        TableDesign d(script.constData(), "t");
        // typeof() stands beside quote() so that a value that changed its storage class on the way
        // is noticed. The deleted column v is left out, as the same query runs again after the
        // apply.
        const QStringList before = rows(d.file.db, "SELECT rowid, quote(id), quote(w), typeof(w) FROM t ORDER BY rowid");
        d.deleteColumn("v");
        settle();
        // The script is read before the apply, while the design still differs from the file. The
        // note is an SQL comment in it, there for the user to read and without effect when run.
        EXPECT_TRUE(d.copy->ChangeScript().contains(q(c.note))) << qPrintable(d.copy->ChangeScript());
        // An exception is turned into text, so that one failing case is reported and the loop goes
        // on with the next instead of ending the test.
        const QString failure = testing_support::exceptionMessage(
            [&] { EXPECT_EQ(ApplyDesign(d.editor, d.file.meta), TDesignApplyResult::Applied); });
        EXPECT_EQ(failure, q("<no exception>"));
        if (failure != q("<no exception>"))
            continue;
        EXPECT_EQ(rows(d.file.db, "SELECT rowid, quote(id), quote(w), typeof(w) FROM t ORDER BY rowid"), before);
        // One list of whatever could still hold w: indexes with their origin ("u" for a UNIQUE
        // constraint, "c" for CREATE INDEX), foreign key columns, and key columns other than id.
        // An empty text means all are gone; "index:iw:c" means that only the plain index on w
        // stayed.
        QStringList left = rows(d.file.db, "SELECT 'index:' || name || ':' || origin FROM pragma_index_list('t') "
                                            "UNION ALL SELECT 'key:' || \"from\" FROM pragma_foreign_key_list('t') "
                                            "UNION ALL SELECT 'pk:' || name FROM pragma_table_info('t') WHERE pk > 0 "
                                            "AND name <> 'id'");
        EXPECT_EQ(left.join(u','), q(c.left));
    }
    // A CHECK is an expression, not a list of columns: SQLite refuses it, and the apply tells
    // which column is missing and which CHECK uses it.
    TableDesign d("CREATE TABLE t (v, id INTEGER PRIMARY KEY, w, CHECK (v <> w)); INSERT INTO t VALUES (1, 1, 'x');", "t");
    d.deleteColumn("v");
    // A list of columns can be dropped as a whole, but an expression is left to the user, so the
    // apply stops. The names appear in brackets because the message shows the CHECK as the design
    // writes it.
    expectUntouched(d, q("Column \"v\" of t is gone from the new design, but CHECK ([v] <> [w]) uses it."));
}

TEST(ApplyDesign, AForeignKeyViolationThatWasThereBeforeIsNoNewOneWhenTheKeysAreNumberedAgain)
{
    // The rebuild writes each one-column key on its column, in column order: SQLite then
    // numbers the two keys the other way round.
    const char *const script =
        "CREATE TABLE p (id INTEGER PRIMARY KEY); CREATE TABLE q (id INTEGER PRIMARY KEY);"
        "CREATE TABLE c (id INTEGER PRIMARY KEY, a, b, FOREIGN KEY (b) REFERENCES q (id), FOREIGN KEY (a) REFERENCES p (id));"
        "INSERT INTO p VALUES (1); INSERT INTO q VALUES (1), (7), (99); INSERT INTO c VALUES (1, 99, 1), (2, 1, 7);";
    const char *const violations = "SELECT \"table\", rowid, parent FROM pragma_foreign_key_check('c')";
    {
        TableDesign d(script, "c");
        d.file.db.Execute(q("PRAGMA foreign_keys = on"));
        const QString keysBefore = d.file.db.GetStringValue(q("SELECT group_concat(id || \"table\") FROM pragma_foreign_key_list('c')"));
        // Row 1 has a = 99 and p holds only 1, so it breaks the key on a from the start. Its b = 1
        // and both values of row 2 have their parents. The script could insert it because the keys
        // are switched on only afterwards.
        ASSERT_EQ(rows(d.file.db, violations), QStringList{q("c|1|p")});
        d.addColumn("note");
        ASSERT_EQ(ApplyDesign(d.editor, d.file.meta), TDesignApplyResult::Applied);
        // Makes sure the keys really were renumbered. SQLite gives number 0 to the key declared
        // last, so the list goes from "0p,1q" to "0q,1p"; without that change the test would prove
        // nothing.
        EXPECT_NE(d.file.db.GetStringValue(q("SELECT group_concat(id || \"table\") FROM pragma_foreign_key_list('c')")),
                  keysBefore);
        EXPECT_EQ(rows(d.file.db, violations), QStringList{q("c|1|p")});
        EXPECT_EQ(rows(d.file.db, "SELECT id, quote(a), quote(b) FROM c ORDER BY id"), (QStringList{q("1|99|1"), q("2|1|7")}));
    }
    {
        // The same row breaking a key of another parent is a new violation.
        TableDesign d(script, "c");
        d.file.db.Execute(q("PRAGMA foreign_keys = on"));
        // The two keys trade parents: b now refers to p and a to q. Row 1 is healed, as q holds 99
        // and p holds 1, but row 2 breaks, as p has no 7. There is one violation before and one
        // after, both of table c against p, so comparing their number or their tables would miss
        // the new one; the row and the columns tell them apart.
        d.copy->ForeignKeys().Items(0)->SetParentTableName(q("p"));
        d.copy->ForeignKeys().Items(0)->SetParentKey({q("id")});
        d.copy->ForeignKeys().Items(1)->SetParentTableName(q("q"));
        d.copy->ForeignKeys().Items(1)->SetParentKey({q("id")});
        expectUntouched(d, q("The change was undone: it would break foreign keys (table|rowid|parent|columns): c|2|p|b>id"));
    }
}
