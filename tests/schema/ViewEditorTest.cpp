// The view and virtual-table editors on real database files, their scripts as golden texts,
// and their applies: a view's users keep working, a virtual table keeps its rows.
#include "EditorTestSupport.h"
#include "ScopedService.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLite3.Editor.Apply.h"
#include "Vmx.SQLite3.Editor.View.h"
#include "Vmx.SQLite3.Editor.VirtualTable.h"

#include <gtest/gtest.h>

using namespace vmx;
using schematest::q;
using schematest::settle;

namespace {

// The view w reads v, so renaming v breaks w, while nothing reads w itself. Dropping a view makes
// SQLite drop its triggers, so v_ins has to be written back by the script. The double space in "a,
// b" shows whether the SELECT is kept as typed or formatted anew.
const char *const kViews = "CREATE TABLE t (a INT, b TEXT); INSERT INTO t VALUES (1, 'x'), (2, 'y');"
                           "CREATE VIEW v AS SELECT a,  b FROM t WHERE a > 0;"
                           "CREATE VIEW w AS SELECT a FROM v;"
                           "CREATE TRIGGER v_ins INSTEAD OF INSERT ON v BEGIN INSERT INTO t VALUES (new.a, new.b); END;";

// Pairs an object read from a real file with an editable clone. The editor compares the two, so
// tests change copy and leave source as the baseline. Members are destroyed in reverse order: the
// editor goes first, then copy, then the file that source was looked up in.
template <class Info, class Editor>
struct Design
{
    // The lookup comes in as a member pointer, so one constructor serves both views and virtual
    // tables. The script has already run when the lookup happens, because file is built in the
    // initializer list.
    Design(const char *script, Info *(schematest::SchemaFile::*find)(const QString &) const, const char *name)
        : file(q(script))
    {
        source = (file.*find)(q(name));
        copy = CloneObject(source);
    }

    schematest::SchemaFile file;
    Info *source = nullptr;
    std::unique_ptr<Info> copy;
    Editor editor;
};

struct ViewDesign : Design<TSQLiteViewInfo, TSQLiteViewEditor>
{
    // The source goes in before the destination, and settle() follows so that work queued by the
    // setters is done before a test looks. Tests that read ChangeScript after an edit call
    // settle() again; those that use statements() ask the editor for its script directly.
    explicit ViewDesign(const char *name, const char *script = kViews)
        : Design(script, &schematest::SchemaFile::view, name)
    {
        editor.SetSourceViewInfo(source);
        editor.SetDestViewInfo(copy.get());
        settle();
    }
    // A destructor body runs before the base's members are destroyed, so the editor lets go of the
    // clone while both still exist.
    ~ViewDesign() { editor.SetDestViewInfo(nullptr); }
};

struct VirtualDesign : Design<TSQLiteVirtualTableInfo, TSQLiteVirtualTableEditor>
{
    VirtualDesign(const char *script, const char *name) : Design(script, &schematest::SchemaFile::virtualTable, name)
    {
        editor.SetSourceTableInfo(source);
        editor.SetDestTableInfo(copy.get());
        settle();
    }
    ~VirtualDesign() { editor.SetDestTableInfo(nullptr); }
};

// The list includes the transaction frame: index 0 is the SAVEPOINT and the last entry is the
// RELEASE, so the statements of the change itself start at index 1.
QStringList statements(TSQLiteBaseEditor &editor)
{
    TDesignScript script;
    editor.GetScript(script);
    return script.Statements;
}

// Gives one string per row. Tests that check several columns join them with || in the query.
QStringList rows(TDLSQLiteDatabase &db, const char *sql)
{
    QStringList values;
    db.GetValues(q(sql), values);
    return values;
}

// Accepts whatever mapping the editor proposes and leaves it unchanged. Each call is logged as
// "source fields>destination fields=proposed mapping", so a test can check the proposal as well as
// the result.
class TFakeMapping : public IFieldMappingDialog
{
public:
    bool MapFields(const QString &, const QStringList &sourceFields, const QStringList &destFields,
                   QStringList &mapping) override
    {
        asked << sourceFields.join(u',') + q(">") + destFields.join(u',') + q("=") + mapping.join(u',');
        return true;
    }
    QStringList asked;
};

// Answers each question with Cancel and keeps its text, which lets a test check both the wording
// and that nothing was written after a refusal.
class TFakeMessages : public IMessageDialog
{
public:
    int MessageDlgPosHelp(const QString &msg, TMsgDlgType, TMsgDlgButtons, int, int, int, const QString &) override
    {
        questions << msg;
        return mrCancel;
    }
    QStringList questions;
};

} // namespace

// ---- view editor -----------------------------------------------------------------------------

TEST(ViewEditor, AnUnchangedViewWritesNothing)
{
    ViewDesign d("v");
    EXPECT_EQ(d.editor.GetChangeKinds(), 0);
    EXPECT_EQ(d.copy->ChangeScript(), QString());
    EXPECT_FALSE(d.editor.Modified());
}

// The five statements are SAVEPOINT, DROP VIEW, CREATE VIEW, CREATE TRIGGER and RELEASE. The
// trigger must come after the view because it is attached to it.
TEST(ViewEditor, AChangedColumnListDropsAndCreatesTheViewWithItsTriggers)
{
    ViewDesign d("v");
    d.copy->SetColumns({q("x"), q("y")});
    settle();
    EXPECT_EQ(d.editor.GetChangeKinds(), vckDefinition);
    EXPECT_TRUE(d.editor.Modified());
    const QStringList script = statements(d.editor);
    ASSERT_EQ(script.size(), 5);
    EXPECT_EQ(script.at(1), q("DROP VIEW IF EXISTS [main].[v]"));
    EXPECT_TRUE(script.at(2).startsWith(q("CREATE VIEW [main].[v](\r\n  [x], \r\n  [y])\r\nAS\r\nSELECT a,  b FROM t WHERE a > 0")));
    EXPECT_EQ(script.at(3), q("CREATE TRIGGER v_ins INSTEAD OF INSERT ON v BEGIN INSERT INTO t VALUES (new.a, new.b); END"))
        << "the untouched SELECT and trigger go back as they were written";
}

// No source is set here, and that is what makes the view new: there is nothing to drop, so the
// frame holds a single CREATE VIEW.
TEST(ViewEditor, ANewViewIsCreatedWithoutADrop)
{
    ViewDesign d("v");
    TSQLiteViewInfo fresh;
    fresh.SetViewName(q("n"));
    fresh.SetAsClause(q("SELECT 1"));
    TSQLiteViewEditor editor;
    editor.SetDestViewInfo(&fresh);
    EXPECT_EQ(statements(editor), (QStringList{q("SAVEPOINT [taviro_apply_design_transaction]"), q("CREATE VIEW [main].[n]\r\nAS\r\nSELECT 1"),
                                               q("RELEASE [taviro_apply_design_transaction]")}));
    EXPECT_EQ(ApplyDesign(editor, d.file.meta), TDesignApplyResult::Applied);
    EXPECT_EQ(rows(d.file.db, "SELECT * FROM n"), QStringList{q("1")});
    editor.SetDestViewInfo(nullptr);
}

// A new view has no query until the user types it: the script that follows each edit cannot
// be written meanwhile. Its error waits for the apply instead of reaching the event loop's
// handler, which in the program would put it in front of the user at every edit.
TEST(ViewEditor, AViewWithoutItsQueryYetRaisesNothingBeforeTheApply)
{
    ViewDesign d("v");
    QStringList reported;
    // The handler is replaced just around settle(), where the queued script work would report its
    // failure, and is put back before the expectations run.
    const ExceptionHandler previous =
        SetExceptionHandler([&reported](const ExceptionReport &report) { reported << report.message; });
    TSQLiteViewInfo fresh;
    fresh.SetViewName(q("n"));
    TSQLiteViewEditor editor;
    editor.SetDestViewInfo(&fresh);
    settle();
    SetExceptionHandler(previous);
    EXPECT_EQ(reported, QStringList());
    const QString error = q("TCreateViewStmt cannot be written without its query");
    // The failure is kept in ScriptError and the change script stays empty, yet Modified() is
    // still true, so the unfinished design counts as a pending change.
    EXPECT_EQ(editor.ScriptError(), error);
    EXPECT_EQ(fresh.ChangeScript(), QString());
    EXPECT_TRUE(editor.Modified());
    // The apply raises the stored text as an exception, and the count of 0 shows that no view
    // reached the file.
    EXPECT_EQ(testing_support::exceptionMessage([&] { ApplyDesign(editor, d.file.meta); }), error);
    EXPECT_EQ(rows(d.file.db, "SELECT count(*) FROM sqlite_master WHERE name = 'n'"), QStringList{q("0")});

    // With a query in place the next pass clears the error and writes the script, so the error
    // does not outlive its cause.
    fresh.SetAsClause(q("SELECT 1"));
    settle();
    EXPECT_EQ(editor.ScriptError(), QString());
    EXPECT_TRUE(fresh.ChangeScript().contains(q("CREATE VIEW [main].[n]")));
    editor.SetDestViewInfo(nullptr);
}

// A temporary trigger lives in the temp schema even when its view is in main. If it were recreated
// without TEMP it would become permanent and turn up in main.sqlite_master instead.
TEST(ViewEditor, ATemporaryTriggerOnAViewStaysTemporary)
{
    ViewDesign d("v", "CREATE TABLE t (a INT, b TEXT); CREATE VIEW v AS SELECT a, b FROM t;");
    d.file.db.Execute(q("CREATE TEMP TRIGGER v_tmp INSTEAD OF INSERT ON main.v BEGIN INSERT INTO t VALUES (new.a, 't'); END"));
    // The trigger was created after the file's metadata had been read, so the metadata is
    // refreshed and source, copy and both editor links are set anew. The count of 1 below confirms
    // that the clone carries the trigger.
    d.file.meta.Refresh();
    d.source = d.file.view(q("v"));
    d.copy = CloneObject(d.source);
    d.editor.SetSourceViewInfo(d.source);
    d.editor.SetDestViewInfo(d.copy.get());
    ASSERT_EQ(d.copy->Triggers().Count(), 1);
    d.copy->SetAsClause(q("SELECT a, b FROM t WHERE a IS NOT NULL"));
    ASSERT_EQ(ApplyDesign(d.editor, d.file.meta), TDesignApplyResult::Applied);
    EXPECT_EQ(rows(d.file.db, "SELECT name FROM temp.sqlite_master WHERE type = 'trigger'"), QStringList{q("v_tmp")});
    // Views accept no inserts without an INSTEAD OF trigger. The row (5, 't') therefore proves
    // that the recreated trigger fires, and t was empty before, so 't' is the whole result.
    d.file.db.Execute(q("INSERT INTO v (a) VALUES (5)"));
    EXPECT_EQ(rows(d.file.db, "SELECT b FROM t"), QStringList{q("t")});
}

TEST(ViewEditor, RenamingAViewThatOthersUseIsUndoneAndNamesThem)
{
    ViewDesign d("v");
    d.copy->SetViewName(q("v2"));
    const QString before = schematest::dump(d.file.file);
    // The first line of the message is enough here: section() cuts at the first carriage return,
    // and what follows may vary. The equal dumps then show that the rename left nothing behind in
    // the file.
    EXPECT_EQ(testing_support::exceptionMessage([&] { ApplyDesign(d.editor, d.file.meta); }).section(u'\r', 0, 0),
              q("The change was undone: these views would no longer work: [main].[w]"));
    EXPECT_EQ(schematest::dump(d.file.file), before);

    // Nothing reads w, so the same kind of rename goes through, and w2 still gets its rows 1 and 2
    // through v.
    ViewDesign unused("w");
    unused.copy->SetViewName(q("w2"));
    EXPECT_EQ(ApplyDesign(unused.editor, unused.file.meta), TDesignApplyResult::Applied);
    EXPECT_EQ(rows(unused.file.db, "SELECT a FROM w2"), (QStringList{q("1"), q("2")}));
}

// ---- virtual-table editor ----------------------------------------------------------------------

const char *const kFts = "CREATE VIRTUAL TABLE docs USING fts5(title, body);"
                         "INSERT INTO docs (rowid, title, body) VALUES (3, 'one', 'first text'), (8, 'two', 'second text');";

// A virtual table's arguments are fixed at creation, so a change means a new table: the old one
// moves to a temporary name, the new one is created, rows are copied, and the old one is dropped.
// The copy is no SQL statement in the script; a marker comment holds its place.
TEST(VirtualTableEditor, AnArgumentChangeIsSplitAroundTheDataStep)
{
    VirtualDesign d(kFts, "docs");
    d.copy->SetModuleArguments(q("title\r\nbody\r\ntokenize = 'porter'"));
    settle();
    const QStringList all = statements(d.editor);
    // With legacy_alter_table on, SQLite does not rewrite views and triggers during the rename.
    // Otherwise they would follow the old table to its temporary name and break when it is
    // dropped.
    EXPECT_EQ(all, (QStringList{q("SAVEPOINT [taviro_apply_design_transaction]"), q("PRAGMA [main].legacy_alter_table = 'on'"),
                                q("ALTER TABLE [main].[docs] RENAME TO [_taviro_temp_table_1]"),
                                q("PRAGMA [main].legacy_alter_table = 'off'"),
                                q("CREATE VIRTUAL TABLE [main].[docs] USING [fts5](\r\n  title, \r\n  body, \r\n  tokenize = 'porter')"),
                                kCopyDataComment, q("DROP TABLE IF EXISTS [main].[_taviro_temp_table_1]"),
                                q("RELEASE [taviro_apply_design_transaction]")}));
    // The first part ends with the marker and the second starts with the DROP, so the row copy
    // fits between them. OldTableName tells where the old rows wait meanwhile, and both parts
    // joined give the full script.
    EXPECT_TRUE(d.copy->ChangeScript1().endsWith(kCopyDataComment + q("\r\n\r\n")));
    EXPECT_EQ(d.copy->ChangeScript2(), q("DROP TABLE IF EXISTS [main].[_taviro_temp_table_1];\r\n\r\n"
                                         "RELEASE [taviro_apply_design_transaction];\r\n\r\n"));
    EXPECT_EQ(d.copy->OldTableName(), q("[main].[_taviro_temp_table_1]"));
    EXPECT_EQ(d.copy->ChangeScript(), d.copy->ChangeScript1() + d.copy->ChangeScript2());
}

TEST(VirtualTableEditor, ANewVirtualTableAndAMultiLineArgument)
{
    TSQLiteVirtualTableInfo fresh;
    fresh.SetTableName(q("notes"));
    fresh.SetModuleName(q("fts5"));
    // Line breaks separate arguments, but the second one here lies inside a quoted literal whose
    // doubled quotes stand for single ones. The text therefore splits into two arguments, body and
    // tokenize, not three.
    fresh.SetModuleArguments(q("body\r\ntokenize = 'unicode61 separators ''\r\n'''"));
    TSQLiteVirtualTableEditor editor;
    editor.SetDestTableInfo(&fresh);
    settle();
    EXPECT_EQ(statements(editor).at(1),
              q("CREATE VIRTUAL TABLE [main].[notes] USING [fts5](\r\n  body, \r\n  tokenize = 'unicode61 separators ''\r\n''')"))
        << "the line break inside the literal belongs to the literal";
    // A new table has no old rows to fetch, so the old name is empty and the second part only
    // releases the savepoint.
    EXPECT_EQ(fresh.OldTableName(), QString());
    EXPECT_EQ(fresh.ChangeScript2(), q("RELEASE [taviro_apply_design_transaction];\r\n\r\n"));
    schematest::SchemaFile file(q("CREATE TABLE x (a)"));
    EXPECT_EQ(ApplyDesign(editor, file.meta), TDesignApplyResult::Applied);
    EXPECT_TRUE(file.db.TableExists(q("notes")));
    editor.SetDestTableInfo(nullptr);
}

TEST(VirtualTableEditor, TheColumnMappingIsPositional)
{
    VirtualDesign d("CREATE VIRTUAL TABLE r USING rtree(id, x0, x1);", "r");
    ASSERT_EQ(d.source->Fields().Count(), 3);
    // Two destination fields face three source fields. Pairs are made by position, so the third
    // source column, x1, ends up with an empty destination.
    for (const char *name : {"id", "x0"}) {
        auto field = std::make_unique<TSQLiteFieldInfo>();
        field->SetFieldName(q(name));
        d.copy->Fields().AddCreated(std::move(field));
    }
    d.editor.BuildColumnMapping();
    QStringList pairs;
    for (int i = 0; i < d.editor.ColumnMapping().Count(); ++i)
        pairs << d.editor.ColumnMapping().Items(i)->SourceField + q(">") + d.editor.ColumnMapping().Items(i)->DestField;
    EXPECT_EQ(pairs, (QStringList{q("id>id"), q("x0>x0"), q("x1>")}));
}

TEST(VirtualTableEditor, FullTextRowsSurviveAnArgumentChangeAndARename)
{
    VirtualDesign d(kFts, "docs");
    d.file.db.Execute(q("CREATE VIEW titles AS SELECT title FROM docs"));
    d.file.meta.Refresh();
    d.copy->SetModuleArguments(q("title\r\nbody\r\ntokenize = 'porter'"));
    d.copy->SetTableName(q("papers"));
    ASSERT_EQ(ApplyDesign(d.editor, d.file.meta), TDesignApplyResult::Applied);
    EXPECT_EQ(rows(d.file.db, "SELECT rowid || title FROM papers WHERE papers MATCH 'text' ORDER BY rowid"),
              (QStringList{q("3one"), q("8two")}));
    // The porter tokenizer reduces 'texts' to 'text'. The default tokenizer of the old table would
    // find no row, so hits on 3 and 8 mean the index was built anew.
    EXPECT_EQ(rows(d.file.db, "SELECT rowid FROM papers WHERE papers MATCH 'texts'"), (QStringList{q("3"), q("8")}))
        << "the new tokenizer indexed the copied rows";
    EXPECT_EQ(rows(d.file.db, "SELECT count(*) FROM titles"), QStringList{q("2")}) << "the view follows the rename";
    EXPECT_EQ(rows(d.file.db, "SELECT count(*) FROM sqlite_master WHERE name LIKE '_taviro%'"), QStringList{q("0")});

    // With only the name changed, the table is renamed straight to its new name, without a
    // temporary table or a row copy, and its full-text index still answers.
    VirtualDesign renamed(kFts, "docs");
    renamed.copy->SetTableName(q("archive"));
    EXPECT_EQ(statements(renamed.editor).at(2), q("ALTER TABLE [main].[docs] RENAME TO [archive]"));
    ASSERT_EQ(ApplyDesign(renamed.editor, renamed.file.meta), TDesignApplyResult::Applied);
    EXPECT_EQ(rows(renamed.file.db, "SELECT rowid FROM archive WHERE archive MATCH 'second'"), QStringList{q("8")});
}

TEST(VirtualTableEditor, NewColumnsAreRefusedWhileNoDialogCanMapTheOldOnes)
{
    // Without the dialog that asks the user which old column fills which new one, rows could
    // land in the wrong columns: the design is refused and the file stays as it was.
    for (const char *arguments : {"title\r\nbody\r\nauthor", "body\r\ntitle", "heading\r\nbody"}) {
        SCOPED_TRACE(arguments);
        VirtualDesign d(kFts, "docs");
        d.copy->SetModuleArguments(q(arguments));
        const QString before = schematest::dump(d.file.file);
        const QString error = testing_support::exceptionMessage([&] { ApplyDesign(d.editor, d.file.meta); });
        EXPECT_EQ(error, kColumnsChangeMessage.arg(q("docs")));
        EXPECT_EQ(schematest::dump(d.file.file), before);
        // No open transaction means the refusal also closed the savepoint, so the connection is
        // ready for other work.
        EXPECT_FALSE(d.file.db.InTransaction());
    }
}

TEST(VirtualTableEditor, RTreeRowsAreCopiedThroughTheMapping)
{
    VirtualDesign d("CREATE VIRTUAL TABLE r USING rtree(id, x0, x1);"
                    "INSERT INTO r VALUES (4, 1, 2), (9, 5, 7);",
                    "r");
    auto mapping = std::make_shared<TFakeMapping>();
    ScopedService<IFieldMappingDialog> service(mapping);
    d.copy->SetModuleArguments(q("id, x0, x1, +label"));
    ASSERT_EQ(ApplyDesign(d.editor, d.file.meta), TDesignApplyResult::Applied);
    // The proposed mapping has one entry per destination column. The trailing comma is the empty
    // fourth entry: the added column label has no source.
    EXPECT_EQ(mapping->asked, QStringList{q("id,x0,x1>id,x0,x1,label=id,x0,x1,")});
    // An rtree stores its coordinates as floating-point numbers by default, so the inserted 1
    // comes back as 1.0 while the id stays an integer.
    EXPECT_EQ(rows(d.file.db, "SELECT id || ':' || x0 || '-' || x1 FROM r ORDER BY id"), (QStringList{q("4:1.0-2.0"), q("9:5.0-7.0")}));
}

TEST(VirtualTableEditor, RowsThatCannotBeReadAreLetGoOnlyWhenTheUserAgrees)
{
    // With content='' FTS5 keeps just the index and not the text, so the body of row 1 cannot be
    // read back for a copy. The user has to accept the loss first.
    VirtualDesign d("CREATE VIRTUAL TABLE c USING fts5(body, content='');"
                    "INSERT INTO c (rowid, body) VALUES (1, 'gone');",
                    "c");
    auto messages = std::make_shared<TFakeMessages>();
    ScopedService<IMessageDialog> service(messages);
    d.copy->SetModuleArguments(q("body, content='', tokenize = 'porter'"));
    const QString before = schematest::dump(d.file.file);
    EXPECT_EQ(ApplyDesign(d.editor, d.file.meta), TDesignApplyResult::Cancelled);
    EXPECT_EQ(messages->questions, QStringList{q("The rows of c will not be carried over. Continue?")});
    EXPECT_EQ(schematest::dump(d.file.file), before);
}

TEST(VirtualTableEditor, ExternalContentIsRebuiltFromItsTable)
{
    // An external-content table holds an index over src and takes its text from there. The rows
    // were put into src first, so the 'rebuild' command is what fills the index.
    VirtualDesign d("CREATE TABLE src (id INTEGER PRIMARY KEY, body TEXT);"
                    "INSERT INTO src VALUES (2, 'running fast'), (5, 'walking');"
                    "CREATE VIRTUAL TABLE ix USING fts5(body, content='src', content_rowid='id');"
                    "INSERT INTO ix(ix) VALUES ('rebuild');",
                    "ix");
    d.copy->SetModuleArguments(q("body, content='src', content_rowid='id', tokenize='porter'"));
    ASSERT_EQ(ApplyDesign(d.editor, d.file.meta), TDesignApplyResult::Applied);
    // Only the porter tokenizer turns 'running' into 'run', so finding row 2 shows that the index
    // was rebuilt from src with the new arguments.
    EXPECT_EQ(rows(d.file.db, "SELECT rowid FROM ix WHERE ix MATCH 'run'"), QStringList{q("2")});
}
