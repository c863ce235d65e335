// Designs applied to real files through the schema component and the apply: a design either
// keeps every column, value, index, key, view and trigger of the file, or is refused with the
// file exactly as it was. Each state compares table_xinfo, index_list, foreign_key_list,
// every value as quote() and typeof() give it, every view's rows and what the triggers do.
#include "EditorTestSupport.h"
#include "ScopedService.h"
#include "Vmx.Dialogs.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Editor.Apply.h"

#include <gtest/gtest.h>

using namespace vmx;
using schematest::FileState;
using schematest::q;
using schematest::settle;
using schematest::TableDesign;

namespace {

// SQLite runs only the first statement of a stored text and never reads what follows it; the
// schema reader takes a stored text as one statement and refuses the rest. So a text with a
// tail is one that SQLite reads and the reader cannot, whatever the reader's grammar learns.
QString withTail(const char *object)
{
    return q("PRAGMA writable_schema = ON;"
             "UPDATE sqlite_master SET sql = sql || '; this tail is not SQL' WHERE name = '%1';"
             "PRAGMA writable_schema = OFF;")
        .arg(q(object));
}

// Remembers what the user was told and answers OK.
class TToldMessages : public IMessageDialog
{
public:
    int MessageDlgPosHelp(const QString &msg, TMsgDlgType, TMsgDlgButtons, int, int, int, const QString &) override
    {
        told << msg;
        return mrOk;
    }
    QStringList told;
};

// The apply must fail with the message and leave the file exactly as it was.
void expectRefused(TableDesign &d, const QString &message, const QStringList &probes = {})
{
    const QStringList before = FileState(d.file.file, probes);
    const QString error = testing_support::exceptionMessage([&] { ApplyDesign(d.editor, d.file.meta); });
    EXPECT_TRUE(error.startsWith(message)) << error.toStdString();
    EXPECT_FALSE(d.file.db.InTransaction() && d.file.db.SavepointCount() > 0);
    EXPECT_EQ(FileState(d.file.file, probes), before);
}

// The names SQL must quote, each written here as SQL would write it.
QString sqlName(const QString &name)
{
    return QuoteName(name);
}

} // namespace

TEST(ApplyKeeps, AColumnAddedWhileTheDesignIsOpenIsNeverDropped)
{
    TableDesign d("CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT); INSERT INTO t VALUES (1, 'x'), (2, 'y');", "t");
    d.addColumn("b");
    settle();
    // Another program adds a column and fills it; the change notice reads the schema again.
    {
        schematest::Database other(d.file.file);
        ASSERT_EQ(other.Exec(q("ALTER TABLE t ADD COLUMN extra; UPDATE t SET extra = 'keep-me'")), QString());
    }
    d.file.meta.Refresh();
    ASSERT_NE(d.file.table(q("t"))->FieldByName(q("extra")), nullptr);
    expectRefused(d, kSourceChangedMessage.arg(q("t")));

    // The design taken again from the table as it now is applies, and keeps the column.
    auto fresh = CloneObject(d.file.table(q("t")));
    d.editor.SetSourceTableInfo(d.file.table(q("t")));
    d.editor.SetDestTableInfo(fresh.get());
    d.copy = std::move(fresh);
    d.addColumn("b");
    settle();
    ASSERT_EQ(ApplyDesign(d.editor, d.file.meta), TDesignApplyResult::Applied);
    EXPECT_EQ(d.file.db.GetStringValue(q("SELECT group_concat(id || a || extra || ifnull(b, '-')) FROM t")),
              q("1xkeep-me-,2ykeep-me-"));
}

TEST(ApplyKeeps, TablesThatReferToTheTableAreTakenFromSQLiteEvenWhenTheReaderCannotReadThem)
{
    const QString script = q("CREATE TABLE parent (id INTEGER PRIMARY KEY, name TEXT);"
                             "CREATE TABLE child (id INTEGER PRIMARY KEY, pid INT REFERENCES parent (id) ON DELETE CASCADE);"
                             "INSERT INTO parent VALUES (1, 'one'), (2, 'two');"
                             "INSERT INTO child VALUES (10, 1), (11, 2);")
                           + withTail("child");
    TableDesign d(script.toUtf8().constData(), "parent");
    ASSERT_TRUE(d.file.refreshError.contains(q("\"child\""))) << d.file.refreshError.toStdString();
    ASSERT_EQ(d.file.table(q("child"))->ForeignKeys().Count(), 0) << "the schema model knows no key of the child";
    d.file.db.Execute(q("PRAGMA foreign_keys = on"));
    d.addColumn("note");
    settle();

    // Inside a transaction the keys cannot be switched off: moving the parent aside would
    // delete the child's rows. The transaction is committed, so that the file shows what the
    // apply did inside it.
    const QStringList committed = FileState(d.file.file);
    d.file.db.Execute(q("BEGIN"));
    EXPECT_EQ(testing_support::exceptionMessage([&] { ApplyDesign(d.editor, d.file.meta); }), kForeignKeyGuardMessage);
    d.file.db.Execute(q("COMMIT"));
    EXPECT_EQ(FileState(d.file.file), committed);

    // Outside one the design runs, and the child keeps its rows and its key to the parent.
    QStringList expected = FileState(d.file.file);
    ASSERT_EQ(ApplyDesign(d.editor, d.file.meta), TDesignApplyResult::Applied);
    expected.insert(expected.indexOf(q("1|1:integer|'one':text")), q("column 2|note|TEXT|0|NULL|0|0"));
    expected.replaceInStrings(q(":text"), q(":text|NULL:null"));
    EXPECT_EQ(FileState(d.file.file), expected);
}

TEST(ApplyKeeps, NamesThatNeedQuotingSurviveARebuildBesideTheNamesTheyLookLike)
{
    // Beside each table stand the tables its name could be mistaken for.
    const char *const decoys = "CREATE TABLE z (other INT); CREATE TABLE q (other INT); CREATE TABLE y (other INT);"
                               "INSERT INTO z VALUES (1); INSERT INTO q VALUES (2); INSERT INTO y VALUES (3);"
                               "CREATE TABLE log (entry TEXT);";
    for (const char *raw : {"x.y", "a\"b", "a]b", "[z]", "\"q\"", "a b", "select", "\xc3\xb6"}) {
        SCOPED_TRACE(raw);
        const QString name = QString::fromUtf8(raw);
        const QString table = sqlName(name);
        // A column of the same name and a column Ö (which in the table ö stands beside the
        // column ö: two names that differ only beyond ASCII letter case), with an index, a
        // trigger and a view that use them.
        const QString script =
            q(decoys)
            + q("CREATE TABLE %1 (id INTEGER PRIMARY KEY, %1 TEXT, \xc3\x96 INT);"
                "INSERT INTO %1 VALUES (1, 'one', 10), (2, 'two', 20);"
                "CREATE INDEX %2 ON %1 (%1, \xc3\x96);"
                "CREATE TRIGGER %3 AFTER INSERT ON %1 BEGIN INSERT INTO log VALUES (new.%1 || new.\xc3\x96); END;"
                "CREATE VIEW %4 AS SELECT %1, \xc3\x96 FROM %1;")
                  .arg(table, sqlName(q("i ") + name), sqlName(q("tr ") + name), sqlName(q("v ") + name));
        const QStringList probes{q("INSERT INTO %1 (%1, \xc3\x96) VALUES ('new', 7); SELECT * FROM log").arg(table)};
        TableDesign d(script.toUtf8().constData(), QuoteNameIfNeeded(name).toUtf8().constData());
        ASSERT_EQ(d.file.refreshError, QString());
        ASSERT_NE(d.source, nullptr);
        ASSERT_EQ(d.source->Fields().Count(), 3);
        EXPECT_EQ(d.source->Fields().Items(1)->FieldName(), name);
        QStringList tables;
        for (int i = 0; i < d.file.meta.Tables().Count(); ++i)
            tables << d.file.meta.Tables().Items(i)->TableName();
        tables.sort();
        QStringList expected{QuoteNameIfNeeded(name), q("log"), q("q"), q("sqlite_master"), q("y"), q("z")};
        expected.sort();
        EXPECT_EQ(tables, expected) << "none of the tables is taken for another";
        EXPECT_EQ(d.file.table(q("z"))->Fields().Items(0)->FieldName(), q("other"));

        // A CHECK that every row passes changes nothing SQLite reports, but takes a rebuild.
        const QStringList before = FileState(d.file.file, probes);
        auto check = std::make_unique<TSQLiteCheckConstraintInfo>();
        check->SetExpression(q("id > 0"));
        d.copy->CheckConstraints().AddCreated(std::move(check));
        settle();
        ASSERT_EQ(ApplyDesign(d.editor, d.file.meta), TDesignApplyResult::Applied);
        EXPECT_EQ(FileState(d.file.file, probes), before);
        EXPECT_TRUE(d.file.db.GetStringValue(q("SELECT sql FROM sqlite_master WHERE name = %1").arg(q("'") + QString(name).replace(q("'"), q("''")) + q("'")))
                        .contains(q("CHECK")));
    }
}

TEST(ApplyKeeps, ABracketedNameHoldingABracketIsReadAndRebuilt)
{
    // SQLite ends a bracketed name at its first "]": [br[ack] is the name br[ack.
    TableDesign d("CREATE TABLE log (entry TEXT);"
                  "CREATE TABLE [br[ack] ([br[ack] INTEGER PRIMARY KEY, [v[1] TEXT);"
                  "INSERT INTO [br[ack] VALUES (1, 'one'), (2, 'two');"
                  "CREATE INDEX [i[x] ON [br[ack] ([v[1]);"
                  "CREATE TRIGGER [t[r] AFTER INSERT ON [br[ack] BEGIN INSERT INTO log VALUES (new.[v[1]); END;"
                  "CREATE VIEW [v[w] AS SELECT [br[ack], [v[1] FROM [br[ack];",
                  QuoteNameIfNeeded(q("br[ack")).toUtf8().constData());
    ASSERT_EQ(d.file.refreshError, QString());
    ASSERT_NE(d.source, nullptr);
    ASSERT_EQ(d.source->Fields().Count(), 2);
    EXPECT_EQ(d.source->Fields().Items(0)->FieldName(), q("br[ack"));
    EXPECT_EQ(d.source->Fields().Items(1)->FieldName(), q("v[1"));
    ASSERT_EQ(d.source->PrimaryKeyColumns().Count(), 1);
    EXPECT_EQ(d.source->PrimaryKeyColumns().Items(0)->FieldName(), q("br[ack"));

    const QStringList probes{q("INSERT INTO \"br[ack\" (\"v[1\") VALUES ('new'); SELECT * FROM log")};
    const QStringList before = FileState(d.file.file, probes);
    auto check = std::make_unique<TSQLiteCheckConstraintInfo>();
    check->SetExpression(q("[br[ack] > 0"));
    d.copy->CheckConstraints().AddCreated(std::move(check));
    settle();
    ASSERT_EQ(ApplyDesign(d.editor, d.file.meta), TDesignApplyResult::Applied);
    EXPECT_EQ(FileState(d.file.file, probes), before);
    EXPECT_EQ(d.file.refreshError, QString());
    ASSERT_NE(d.file.table(QuoteNameIfNeeded(q("br[ack"))), nullptr);
    EXPECT_EQ(d.file.table(QuoteNameIfNeeded(q("br[ack")))->CheckConstraints().Count(), 1);
}

TEST(ApplyKeeps, ATableNamedLikeTheQuotedFormOfAnotherIsDesignedOnItsOwn)
{
    TableDesign d("CREATE TABLE \"[z]\" (b INT, c INT); INSERT INTO \"[z]\" VALUES (1, 2);", "\"[z]\"");
    ASSERT_NE(d.source, nullptr);
    EXPECT_EQ(d.source->TableName(), q("\"[z]\""));
    EXPECT_EQ(d.file.table(q("z")), nullptr) << "a lone [z] is not the table z";
    const QStringList before = FileState(d.file.file);
    d.addColumn("d");
    settle();
    ASSERT_EQ(ApplyDesign(d.editor, d.file.meta), TDesignApplyResult::Applied);
    EXPECT_EQ(d.file.db.GetStringValue(q("SELECT group_concat(b || c || ifnull(d, '-')) FROM \"[z]\"")), q("12-"));
    EXPECT_EQ(d.file.db.GetStringValue(q("SELECT count(*) FROM sqlite_master WHERE name = 'z'")), q("0"));
}

TEST(ApplyKeeps, AViewThatUsesTheTableOnlyInsideACTEOrASubqueryStopsTheChange)
{
    TableDesign d("CREATE TABLE t (id INTEGER PRIMARY KEY, a INT, b INT); INSERT INTO t VALUES (1, 5, 6);"
                  "CREATE VIEW in_cte AS WITH c AS (SELECT a FROM t) SELECT a FROM c;"
                  "CREATE VIEW in_subquery AS SELECT (SELECT max(a) FROM t) AS m;"
                  "CREATE VIEW on_view AS SELECT * FROM in_cte;",
                  "t");
    d.deleteColumn("a");
    settle();
    expectRefused(d, q("Column \"a\" of t is gone from the new design, but view \"in_cte\", view \"in_subquery\", "
                       "view \"on_view\" uses it. Nothing was changed."));
}

TEST(ApplyKeeps, RenamedColumnsAreCarriedIntoTheTriggersThatNameThem)
{
    const char *const script =
        "CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT, keep TEXT); INSERT INTO t VALUES (1, 'x', 'k');"
        "CREATE TABLE log (entry TEXT); CREATE TABLE other (v TEXT);"
        "CREATE TRIGGER t_upd AFTER UPDATE ON t BEGIN INSERT INTO log VALUES ('own ' || new.a); END;"
        "CREATE TRIGGER other_ins AFTER INSERT ON other BEGIN UPDATE t SET a = new.v WHERE id = 1;"
        "  INSERT INTO log SELECT 'other ' || a FROM t WHERE id = 1; END;"
        "CREATE VIEW va AS SELECT a FROM t;";
    const QStringList probes{q("UPDATE t SET keep = 'u'; SELECT * FROM log"),
                             q("INSERT INTO other VALUES ('new'); SELECT * FROM log")};

    // Renamed: every trigger and view follows the new name, the table's own unedited trigger
    // too, and they all do what they did.
    TableDesign renamed(script, "t");
    renamed.field("a")->SetFieldName(q("b"));
    settle();
    QStringList expected = FileState(renamed.file.file, probes);
    ASSERT_EQ(ApplyDesign(renamed.editor, renamed.file.meta), TDesignApplyResult::Applied);
    for (QString &line : expected)
        line.replace(q("column 1|a|"), q("column 1|b|"));
    QStringList after = FileState(renamed.file.file, probes);
    EXPECT_EQ(after, expected);
    EXPECT_FALSE(renamed.file.db.GetStringValue(q("SELECT sql FROM sqlite_master WHERE name = 't_upd'")).contains(q("new.a")));

    // Deleted: the trigger of the other table would name a column that is gone.
    TableDesign deleted(script, "t");
    deleted.deleteColumn("a");
    deleted.file.db.Execute(q("DROP VIEW va"));
    deleted.file.meta.Refresh();
    settle();
    expectRefused(deleted,
                  q("Column \"a\" of t is gone from the new design, but trigger \"other_ins\", trigger \"t_upd\" uses it. "
                    "Nothing was changed."),
                  probes);
}

TEST(ApplyKeeps, ATableWithAnIndexOrTriggerTheReaderCannotReadIsNotRebuilt)
{
    for (const char *part : {"ia", "tr"}) {
        SCOPED_TRACE(part);
        const QString script = q("CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT); INSERT INTO t VALUES (1, 'x');"
                                 "CREATE TABLE log (entry TEXT); CREATE INDEX ia ON t (a);"
                                 "CREATE TRIGGER tr AFTER INSERT ON t BEGIN INSERT INTO log VALUES (new.a); END;")
                               + withTail(part);
        TableDesign d(script.toUtf8().constData(), "t");
        ASSERT_TRUE(d.file.refreshError.contains(q(part))) << d.file.refreshError.toStdString();
        EXPECT_TRUE(d.source->Incomplete());
        d.addColumn("b");
        settle();
        expectRefused(d, kIncompleteTableMessage.arg(q("t")), {q("INSERT INTO t (a) VALUES ('p'); SELECT * FROM log")});
    }
}

TEST(ApplyKeeps, ASchemaThatCannotBeReadAfterTheChangeIsToldNotRaised)
{
    // A virtual table the reader cannot read makes every reading of the schema report it.
    const QString script = q("CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT); INSERT INTO t VALUES (1, 'x');"
                             "CREATE VIRTUAL TABLE ft USING fts5(body);")
                           + withTail("ft");
    TableDesign d(script.toUtf8().constData(), "t");
    ASSERT_FALSE(d.file.refreshError.isEmpty());
    auto messages = std::make_shared<TToldMessages>();
    ScopedService<IMessageDialog> service(messages);
    d.addColumn("b");
    settle();
    ASSERT_EQ(ApplyDesign(d.editor, d.file.meta), TDesignApplyResult::Applied);
    EXPECT_EQ(d.file.db.GetStringValue(q("SELECT group_concat(id || a || ifnull(b, '-')) FROM t")), q("1x-"));
    ASSERT_EQ(messages->told.size(), 1);
    EXPECT_TRUE(messages->told.first().startsWith(kSchemaNotReadMessage.arg(QString()))) << messages->told.first().toStdString();
}

// SQLite reads generated columns and CHECK constraints when it prepares a table's CREATE: a
// design whose new definition SQLite refuses is stopped before any statement runs, naming the
// column that is gone and what still uses it; a design that deletes a column nothing uses, or
// renames one, goes through.
TEST(ApplyKeeps, ADeletedColumnStillUsedByTheNewDefinitionIsNamedBeforeAnythingRuns)
{
    struct Case
    {
        const char *table;
        const char *deleted;
        const char *renamedTo; // null: the column is deleted
        const char *refusal;   // null: the design applies
    };
    const Case cases[] = {
        {"CREATE TABLE t (a INT, b INT, c INT AS (a + b))", "b", nullptr,
         "Column \"b\" of t is gone from the new design, but generated column \"c\" AS ([a] + [b]) uses it."},
        {"CREATE TABLE t (a INT, b INT, CHECK (a < b))", "a", nullptr,
         "Column \"a\" of t is gone from the new design, but CHECK ([a] < [b]) uses it."},
        {"CREATE TABLE t (a INT, b INT, c INT AS (a * 2) STORED, d INT AS (b) VIRTUAL, CHECK (a > 0), CHECK (b > 0))", "a",
         nullptr,
         "Column \"a\" of t is gone from the new design, but generated column \"c\" AS ([a] * 2), CHECK ([a] > 0) uses it."},
        // A CHECK written on the column stands among the table's CHECK constraints in the design.
        {"CREATE TABLE t (a INT CHECK (a > 0), b INT)", "a", nullptr,
         "Column \"a\" of t is gone from the new design, but CHECK ([a] > 0) uses it."},
        // Nothing uses the deleted column.
        {"CREATE TABLE t (a INT, b INT, c INT AS (b * 2), CHECK (b > 0))", "a", nullptr, nullptr},
        // A rename is carried into what uses the column.
        {"CREATE TABLE t (a INT, b INT, c INT AS (a + b), CHECK (a < b))", "a", "a2", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        TableDesign d((std::string(c.table) + "; INSERT INTO t (a, b) VALUES (1, 2);").c_str(), "t");
        if (c.renamedTo)
            d.field(c.deleted)->SetFieldName(q(c.renamedTo));
        else
            d.deleteColumn(c.deleted);
        settle();
        if (c.refusal) {
            const QString message = q(c.refusal) + q(" Nothing was changed.");
            expectRefused(d, message);
            EXPECT_EQ(testing_support::exceptionMessage([&] { ApplyDesign(d.editor, d.file.meta); }), message);
            continue;
        }
        ASSERT_EQ(ApplyDesign(d.editor, d.file.meta), TDesignApplyResult::Applied);
        const QString kept = c.renamedTo ? q(c.renamedTo) : q("b");
        EXPECT_EQ(d.file.db.GetStringValue(q("SELECT quote(%1) FROM t").arg(kept)), c.renamedTo ? q("1") : q("2"));
    }

    // Any other refusal of the new definition is SQLite's own, told of the table itself.
    TableDesign d("CREATE TABLE t (a INT, b INT); INSERT INTO t VALUES (1, 2);", "t");
    d.copy->SetWithoutRowID(true);
    settle();
    expectRefused(d, q("The new definition of t is not valid: PRIMARY KEY missing on table t. Nothing was changed."));
}
