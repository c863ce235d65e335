// The table, view and virtual-table editors on real database files: change kinds, the column
// mapping as the copy is edited, and the change scripts as golden texts.
#include "EditorTestSupport.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLite3.Editor.Table.h"
#include "Vmx.SQLite3.Editor.View.h"
#include "Vmx.SQLite3.Editor.VirtualTable.h"

#include <gtest/gtest.h>

using namespace vmx;
using schematest::q;
using schematest::settle;
using schematest::TableDesign;

namespace {

// The table brings one index and one trigger, so a rebuild has both to drop and to put back. Their
// names and exact wording return in the golden texts below, which change with this string.
const char *const kOrders = "CREATE TABLE orders (id INTEGER PRIMARY KEY, item TEXT NOT NULL, qty INT);"
                            "CREATE INDEX orders_item ON orders (item);"
                            "CREATE TRIGGER orders_log AFTER INSERT ON orders BEGIN SELECT 1; END;";

// Asks the editor for the script directly instead of reading the copy's ChangeScript, so it sees
// an edit at once and the callers need no settle() first.
QStringList statements(TSQLiteBaseEditor &editor)
{
    TDesignScript script;
    editor.GetScript(script);
    return script.Statements;
}

// Writes each pair as source>destination in mapping order, with a star after the pair that carries
// the rowid: "a>x" is column a copied into x, and "rowid>rowid*" is the row number.
QStringList pairs(const TColumnMappingList &mapping)
{
    QStringList result;
    for (int i = 0; i < mapping.Count(); ++i)
        result << mapping.Items(i)->SourceField + QLatin1String(">") + mapping.Items(i)->DestField
                      + (mapping.Items(i)->IsRowID ? QLatin1String("*") : QLatin1String(""));
    return result;
}

} // namespace

// ---- table editor ----------------------------------------------------------------------------

TEST(TableEditor, AnUnchangedCopyWritesNothingAndIsNotModified)
{
    TableDesign d(kOrders, "orders");
    EXPECT_EQ(d.editor.GetChangeKinds(), 0);
    EXPECT_EQ(d.copy->ChangeScript(), QString());
    EXPECT_FALSE(d.editor.Modified());
    // The rowid pair leads the mapping even here, where id is an INTEGER PRIMARY KEY and thus
    // already another name for the rowid.
    EXPECT_EQ(pairs(d.editor.ColumnMapping()), (QStringList{q("rowid>rowid*"), q("id>id"), q("item>item"), q("qty>qty")}));
}

TEST(TableEditor, ChangeKindsFollowTheChangedProperties)
{
    TableDesign d(kOrders, "orders");
    // The kinds are bit flags worked out on each call, with no settle() in between. Each edit adds
    // its own bit and leaves the earlier ones standing.
    d.copy->SetTableName(q("sales"));
    EXPECT_EQ(d.editor.GetChangeKinds(), tckName);
    d.copy->Indexes().Delete(0);
    EXPECT_EQ(d.editor.GetChangeKinds(), tckName | tckIndexes);
    d.copy->Triggers().Delete(0);
    d.copy->SetStrict(true);
    EXPECT_EQ(d.editor.GetChangeKinds(), tckName | tckIndexes | tckTriggers | tckStructure);
    // ChangeScript is a result kept on the copy and no part of the design, so writing to it adds
    // no kind.
    d.copy->SetChangeScript(q("anything"));
    EXPECT_EQ(d.editor.GetChangeKinds(), tckName | tckIndexes | tckTriggers | tckStructure);

    // With neither source nor destination there is no change to report. A destination without a
    // source is a new table, and that flag stands alone, without the name or structure bits.
    TSQLiteTableEditor fresh;
    EXPECT_EQ(fresh.GetChangeKinds(), 0);
    TSQLiteTableInfo table;
    fresh.SetDestTableInfo(&table);
    EXPECT_EQ(fresh.GetChangeKinds(), tckNewTable);
    // The table is declared after the editor and so destroyed before it; the editor must let go of
    // it while it still exists.
    fresh.SetDestTableInfo(nullptr);
}

TEST(TableEditor, RenameAloneIsOneRenameOrTwoForALetterCaseChange)
{
    TableDesign d(kOrders, "orders");
    d.copy->SetTableName(q("sales"));
    // ChangeScript is filled by a deferred call, so it can be compared only after the event loop
    // has run.
    settle();
    EXPECT_EQ(d.copy->ChangeScript(),
              q("PRAGMA [main].legacy_alter_table = 'off';\r\n\r\nSAVEPOINT [taviro_apply_design_transaction];\r\n\r\n"
                "ALTER TABLE [main].[orders] RENAME TO [sales];\r\n\r\nRELEASE [taviro_apply_design_transaction];\r\n\r\n"));
    EXPECT_TRUE(d.editor.Modified());

    // These two take the first two temporary names, one as a table and one as an index in
    // capitals. The search must pass over both and settle on number 3.
    d.file.db.Execute(q("CREATE TABLE _taviro_temp_table_1 (x)"));
    d.file.db.Execute(q("CREATE INDEX _TAVIRO_TEMP_TABLE_2 ON _taviro_temp_table_1 (x)"));
    // SQLite takes orders and Orders for the same name, so a direct rename would collide with the
    // table itself. The script steps through a temporary name instead.
    d.copy->SetTableName(q("Orders"));
    EXPECT_EQ(statements(d.editor),
              (QStringList{q("PRAGMA [main].legacy_alter_table = 'off'"), q("SAVEPOINT [taviro_apply_design_transaction]"),
                           q("ALTER TABLE [main].[orders] RENAME TO [_taviro_temp_table_3]"),
                           q("ALTER TABLE [main].[_taviro_temp_table_3] RENAME TO [Orders]"),
                           q("RELEASE [taviro_apply_design_transaction]")}))
        << "the temporary name is free of tables and indexes alike, letter case aside";
}

const QStringList kRebuildHead{q("PRAGMA [main].legacy_alter_table = 'on'"), q("PRAGMA [main].foreign_keys = 'off'"),
                               q("SAVEPOINT [taviro_apply_design_transaction]"), q("DROP INDEX [main].[orders_item]"),
                               q("DROP TRIGGER [main].[orders_log]"),
                               q("ALTER TABLE [main].[orders] RENAME TO [_taviro_temp_table_1]")};
// The index and the trigger the design leaves as they were go back as they are stored.
const QStringList kRebuildTail{q("DROP TABLE IF EXISTS [main].[_taviro_temp_table_1]"),
                               q("CREATE INDEX [main].orders_item ON orders (item)"),
                               q("CREATE TRIGGER orders_log AFTER INSERT ON orders BEGIN SELECT 1; END")};
// The savepoint is released first, since foreign_keys can be switched back on only outside a
// transaction.
const QStringList kRebuildEnd{q("RELEASE [taviro_apply_design_transaction]"), q("PRAGMA [main].foreign_keys = 'on'"),
                              q("PRAGMA [main].legacy_alter_table = 'off'")};
// Both column lists are written out, so the copy goes by name and not by position. A column that
// exists only in the design is absent from both and gets its default.
const QString kCopyOrders = q("INSERT OR ABORT INTO [main].[orders]([rowid], [id], [item], [qty])\r\n"
                              "SELECT [rowid], [id], [item], [qty]\r\nFROM [main].[_taviro_temp_table_1]");

TEST(TableEditor, AStructureChangeRebuildsUnderTheOldNameAndRenamesLast)
{
    TableDesign d(kOrders, "orders");
    // The new column has no source, so it shows up in the CREATE TABLE text while the copy
    // statement stays the same as without it.
    d.addColumn("note");
    const QString create = q("CREATE TABLE [main].[orders](\r\n  [id] INTEGER PRIMARY KEY, \r\n  [item] TEXT NOT NULL, \r\n"
                             "  [qty] INT, \r\n  [note] TEXT)");
    EXPECT_EQ(statements(d.editor), (kRebuildHead + QStringList{create, kCopyOrders} + kRebuildTail + kRebuildEnd));

    // With a new name as well, the table is still built and filled under the old name, so
    // that views, triggers and other tables' keys can follow the final rename.
    d.copy->SetTableName(q("sales"));
    EXPECT_EQ(statements(d.editor),
              (kRebuildHead + QStringList{create, kCopyOrders} + kRebuildTail
               + QStringList{q("PRAGMA [main].legacy_alter_table = 'off'"), q("ALTER TABLE [main].[orders] RENAME TO [sales]")}
               + kRebuildEnd));
}

TEST(TableEditor, AddingOnlyAnIndexTakesTheFullRebuild)
{
    TableDesign d(kOrders, "orders");
    // The index is filled completely before it joins the list, and its column before it joins the
    // index.
    auto index = std::make_unique<TSQLiteIndexInfo>();
    index->SetIndexName(q("orders_qty"));
    auto column = std::make_unique<TSQLiteIndexFieldInfo>();
    column->SetFieldName(q("qty"));
    index->IndexFields().AddCreated(std::move(column));
    d.copy->Indexes().AddCreated(std::move(index));
    settle();
    EXPECT_EQ(d.editor.GetChangeKinds(), tckIndexes);
    const QStringList script = statements(d.editor);
    // The head takes places 0 to 5, the CREATE TABLE is 6 and the copy 7. The drop of the
    // temporary table is 8, the stored orders_item 9, and the new index follows at 10, written by
    // the generator with every name in brackets.
    EXPECT_EQ(script.mid(0, 6), kRebuildHead);
    EXPECT_EQ(script.at(7), kCopyOrders);
    EXPECT_EQ(script.at(10), q("CREATE INDEX [main].[orders_qty] ON [orders]([qty])"));
    EXPECT_TRUE(d.copy->ChangeScript().endsWith(q("PRAGMA [main].legacy_alter_table = 'off';\r\n\r\n")));
}

TEST(TableEditor, TheRowidTravelsUnderAFreeAliasOrNotAtAll)
{
    // SQLite knows the row number as rowid, _rowid_ and oid, and a real column of that name hides
    // the alias. The first one no column uses is taken, letter case aside: with ROWID and _rowid_
    // in use, oid is left. When all three are hidden, or the table has no rowid, no such pair
    // exists.
    struct Case
    {
        const char *ddl;
        const char *firstPair; // empty: no rowid pair
    } cases[] = {
        {"CREATE TABLE t (a, b)", "rowid>rowid*"},
        {"CREATE TABLE t (rowid, b)", "_rowid_>_rowid_*"},
        {"CREATE TABLE t (ROWID, _rowid_, b)", "oid>oid*"},
        {"CREATE TABLE t (rowid, _rowid_, oid)", ""},
        {"CREATE TABLE t (a PRIMARY KEY, b) WITHOUT ROWID", ""},
    };
    for (const Case &c : cases) {
        TableDesign d(c.ddl, "t");
        const QStringList mapping = pairs(d.editor.ColumnMapping());
        // Only a first pair with a star counts as a rowid pair; an ordinary column pair in that
        // place is read as none. Every case has a column, so the list is not empty when first() is
        // called.
        EXPECT_EQ(mapping.first().endsWith(u'*') ? mapping.first() : QString(), q(c.firstPair)) << c.ddl;
    }
}

TEST(TableEditor, WithoutRowidAndGeneratedColumnsStayOutOfTheCopy)
{
    TableDesign d("CREATE TABLE t (a INTEGER NOT NULL, b INT, c INT AS (b * 2))", "t");
    auto key = std::make_unique<TSQLitePrimaryKeyFieldInfo>();
    key->SetFieldName(q("a"));
    d.copy->PrimaryKeyColumns().AddCreated(std::move(key));
    // Once the copy is WITHOUT ROWID, the new table has no rowid to write to, although the old one
    // can still supply it. The pair is therefore left out when the statement is written.
    d.copy->SetWithoutRowID(true);
    const QStringList script = statements(d.editor);
    EXPECT_EQ(script.at(5), q("INSERT OR ABORT INTO [main].[t]([a], [b])\r\nSELECT [a], [b]\r\nFROM [main].[_taviro_temp_table_1]"));
    EXPECT_EQ(pairs(d.editor.ColumnMapping()).first(), q("rowid>rowid*")) << "the editor's own mapping keeps the pair";
}

TEST(TableEditor, TheMappingFollowsRenamesAndDeletionsOfTheCopy)
{
    TableDesign d("CREATE TABLE t (a, b, c)", "t");
    // The pair keeps its source while its destination takes the new name, and renaming back
    // restores a>a. The mapping is current right after each edit, without settle().
    d.field("a")->SetFieldName(q("x"));
    EXPECT_EQ(pairs(d.editor.ColumnMapping()), (QStringList{q("rowid>rowid*"), q("a>x"), q("b>b"), q("c>c")}));
    d.field("x")->SetFieldName(q("a"));
    EXPECT_EQ(pairs(d.editor.ColumnMapping()), (QStringList{q("rowid>rowid*"), q("a>a"), q("b>b"), q("c>c")}));

    // Two columns swap names through a third: each keeps its own data.
    d.field("a")->SetFieldName(q("tmp"));
    d.field("b")->SetFieldName(q("a"));
    d.field("tmp")->SetFieldName(q("b"));
    EXPECT_EQ(pairs(d.editor.ColumnMapping()), (QStringList{q("rowid>rowid*"), q("a>b"), q("b>a"), q("c>c")}));

    // A deleted column takes its pair with it, and the added d gets none. After the swap, deleting
    // a removes the pair b>a and deleting b removes a>b.
    d.deleteColumn("c");
    d.addColumn("d");
    d.deleteColumn("a");
    d.deleteColumn("b");
    EXPECT_EQ(pairs(d.editor.ColumnMapping()), (QStringList{q("rowid>rowid*")}));
    // With only the rowid pair left the copy still runs, so the new table keeps as many rows as
    // the old one, each under its own number.
    EXPECT_EQ(statements(d.editor).at(5),
              q("INSERT OR ABORT INTO [main].[t]([rowid])\r\nSELECT [rowid]\r\nFROM [main].[_taviro_temp_table_1]"));
}

TEST(TableEditor, ARenamedColumnDoesNotCaptureTheDataOfAColumnThatHadItsName)
{
    TableDesign d("CREATE TABLE t (a, b)", "t");
    d.deleteColumn("a");
    // The name a is free again and b takes it. The pair must still read from b: a match by name
    // would give a>a and bring back the data of the deleted column.
    d.field("b")->SetFieldName(q("a"));
    EXPECT_EQ(pairs(d.editor.ColumnMapping()), (QStringList{q("rowid>rowid*"), q("b>a")}));
}

TEST(TableEditor, WithNoPairsLeftOnlyTheDropFollowsTheCreate)
{
    // The three columns hide every alias of the rowid and are then deleted, while n has no source.
    // No pair is left, so there is nothing an INSERT could list, and the drop at 5 directly
    // follows the CREATE at 4.
    TableDesign d("CREATE TABLE t (rowid, _rowid_, oid)", "t");
    d.addColumn("n");
    for (const char *name : {"rowid", "_rowid_", "oid"})
        d.deleteColumn(name);
    const QStringList script = statements(d.editor);
    EXPECT_EQ(script.at(3), q("ALTER TABLE [main].[t] RENAME TO [_taviro_temp_table_1]"));
    EXPECT_EQ(script.at(4), q("CREATE TABLE [main].[t]([n] TEXT)"));
    EXPECT_EQ(script.at(5), q("DROP TABLE IF EXISTS [main].[_taviro_temp_table_1]"));
}

TEST(TableEditor, ANewTableIsCreatedWithItsIndexesAndTriggersAndNothingIsCopied)
{
    schematest::SchemaFile file(q(kOrders));
    const std::unique_ptr<TSQLiteTableInfo> table = schematest::newTable("fresh", "a");
    TSQLiteTableEditor editor;
    editor.SetDestTableInfo(table.get());
    settle();
    EXPECT_TRUE(editor.Modified());
    EXPECT_EQ(statements(editor),
              (QStringList{q("PRAGMA [main].legacy_alter_table = 'on'"), q("PRAGMA [main].foreign_keys = 'off'"),
                           q("SAVEPOINT [taviro_apply_design_transaction]"), q("CREATE TABLE [main].[fresh]([a])")}
               + kRebuildEnd));
    editor.SetDestTableInfo(nullptr);
}

TEST(TableEditor, TheScriptFollowsEveryEditOnceTheDeferredCallsRun)
{
    TableDesign d(kOrders, "orders");
    d.copy->SetTableName(q("sales"));
    d.copy->SetTableName(q("orders"));
    d.copy->SetTableName(q("stock"));
    EXPECT_EQ(d.copy->ChangeScript(), QString()) << "the recomputation waits for the event loop";
    // One run of the event loop brings the script up to the last name, stock; the names in between
    // leave nothing behind.
    settle();
    EXPECT_TRUE(d.copy->ChangeScript().contains(q("RENAME TO [stock]")));
    EXPECT_TRUE(d.editor.Modified());
    // Going back to the stored name is no change at all: the script is emptied again and the
    // editor no longer counts as modified.
    d.copy->SetTableName(q("orders"));
    settle();
    EXPECT_EQ(d.copy->ChangeScript(), QString());
    EXPECT_FALSE(d.editor.Modified());
}

TEST(TableEditor, AScriptThatCannotBeWrittenIsEmptyAndItsErrorKept)
{
    TableDesign d(kOrders, "orders");
    d.copy->SetTableName(q("sales"));
    settle();
    ASSERT_FALSE(d.copy->ChangeScript().isEmpty());
    // A valid rename script is in place by now. The added column forces a rebuild, which has to
    // write the trigger again, and a trigger with an empty body cannot be written.
    d.addColumn("note");
    static_cast<TSQLiteTriggerInfo *>(d.copy->Triggers().Items(0))->SetTriggerBody(QString());
    // Called directly, the update passes the error on to its caller. It also empties the earlier
    // script, so that no outdated text could be run in place of the failed one, and keeps the
    // message in ScriptError.
    EXPECT_EQ(testing_support::exceptionMessage([&] { d.editor.UpdateChangeScript(); }), q("Trigger orders_log has an empty body"));
    EXPECT_EQ(d.copy->ChangeScript(), QString());
    EXPECT_EQ(d.editor.ScriptError(), q("Trigger orders_log has an empty body"));
}
