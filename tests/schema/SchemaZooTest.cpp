// The designer's column and index commands over a database shaped like a modern application's:
// expression, partial, collated, descending and UNIQUE indexes, generated columns, STRICT,
// WITHOUT ROWID, CHECKs, foreign keys with every action, AUTOINCREMENT written both ways,
// triggers naming columns called begin and end, views with blanks in their names, FTS5.
// SQLite judges each result: where its own ALTER TABLE (or DROP INDEX, CREATE INDEX) makes the
// same change, the file the designer leaves must equal the file SQLite leaves, by every
// pragma, every stored text but the rebuilt table's own, every value by quote() and typeof(),
// what the views return and what the triggers and constraints do.
#include "EditorTestSupport.h"
#include "FakeDialogs.h"
#include "SchemaZoo.h"
#include "ScopedService.h"
#include "Vmx.Dialogs.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Editor.Apply.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace vmx;
using schematest::q;
using schematest::settle;
using schematest::TableDesign;

namespace {

using schemazoo::kZoo;
using schemazoo::kProbes;

enum class TCommand { AddColumn, RenameColumn, DropColumn, Retype, AddIndex, DropIndex };

struct TZooCase
{
    const char *table;
    TCommand command;
    const char *name; // the column or index
    const char *to;   // the new name, type or (for an index) column
    // What makes the same change in a copy of the zoo; nullptr when the designer must refuse.
    const char *same;
    // A line the change script must hold, or nullptr.
    const char *note = nullptr;
};

QStringList probesWithout(const QString &column)
{
    QStringList probes;
    const QRegularExpression word(q("\\b%1\\b").arg(QRegularExpression::escape(column)));
    for (const char *probe : kProbes)
        if (column.isEmpty() || !q(probe).contains(word))
            probes << q(probe);
    return probes;
}

// The file as SQLite tells it, but for the stored texts of the designed table (which the
// designer writes afresh) and of an index the case adds (its terms are in the table's facts).
QStringList zooState(const QString &file, const QString &table, const QString &newIndex, const QStringList &probes)
{
    return schemazoo::FileState(*SQLite3Driver(), file, probes, {table, newIndex});
}

void runCommand(TableDesign &d, const TZooCase &c)
{
    switch (c.command) {
    case TCommand::AddColumn:
        d.addColumn(c.name, c.to);
        break;
    case TCommand::RenameColumn:
        d.field(c.name)->SetFieldName(q(c.to));
        break;
    case TCommand::DropColumn:
        d.deleteColumn(c.name);
        break;
    case TCommand::Retype:
        d.field(c.name)->SetSQLType(q(c.to));
        break;
    case TCommand::AddIndex: {
        auto index = std::make_unique<TSQLiteIndexInfo>();
        index->SetIndexName(q(c.name));
        auto term = std::make_unique<TSQLiteIndexFieldInfo>();
        term->SetFieldName(q(c.to));
        index->IndexFields().AddCreated(std::move(term));
        d.copy->Indexes().AddCreated(std::move(index));
        break;
    }
    case TCommand::DropIndex:
        for (int i = 0; i < d.copy->Indexes().Count(); ++i)
            if (d.copy->Indexes().Items(i)->IndexName() == q(c.name))
                d.copy->Indexes().Delete(i);
        break;
    }
    settle();
}

const char *commandName(TCommand command)
{
    static const char *const names[] = {"add column", "rename column", "drop column", "retype", "add index", "drop index"};
    return names[int(command)];
}

} // namespace

TEST(SchemaZoo, EveryDesignerCommandOnEveryTableEndsAsSQLiteWouldHaveIt)
{
    auto answers = std::make_shared<RecordedMessages>();
    ScopedService<IMessageDialog> service(answers);
    const TZooCase cases[] = {
        {"p", TCommand::AddColumn, "zadd", "TEXT", "ALTER TABLE p ADD COLUMN zadd TEXT"},
        {"p", TCommand::RenameColumn, "meta", "attrs", "ALTER TABLE p RENAME COLUMN meta TO attrs"},
        {"p", TCommand::RenameColumn, "name", "title", "ALTER TABLE p RENAME COLUMN name TO title"},
        {"p", TCommand::RenameColumn, "memo", "memo 2", "ALTER TABLE p RENAME COLUMN memo TO \"memo 2\""},
        {"p", TCommand::DropColumn, "memo", nullptr, "ALTER TABLE p DROP COLUMN memo"},
        // SQLite refuses while an index uses the column; the designer drops the index and says so.
        {"p", TCommand::DropColumn, "archived", nullptr, "DROP INDEX p_live; ALTER TABLE p DROP COLUMN archived",
         "-- INDEX p_live is dropped: its column archived is deleted"},
        // A CHECK and a generated column use it: that the user must change first.
        {"p", TCommand::DropColumn, "meta", nullptr, nullptr, "-- INDEX p_color is dropped: its column meta is deleted"},
        {"p", TCommand::Retype, "qty", "BIGINT",
         "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, 'qty INTEGER', 'qty BIGINT') "
         "WHERE name = 'p'; PRAGMA writable_schema = OFF"},
        {"p", TCommand::AddIndex, "zoo_new", "memo", "CREATE INDEX zoo_new ON p(memo)"},
        {"p", TCommand::DropIndex, "p_lower", nullptr, "DROP INDEX p_lower"},
        {"s", TCommand::AddColumn, "zadd", "TEXT", "ALTER TABLE s ADD COLUMN zadd TEXT"},
        {"s", TCommand::RenameColumn, "n", "num", "ALTER TABLE s RENAME COLUMN n TO num"},
        {"s", TCommand::RenameColumn, "k", "key", "ALTER TABLE s RENAME COLUMN k TO \"key\""},
        {"s", TCommand::DropColumn, "extra", nullptr, "ALTER TABLE s DROP COLUMN extra"},
        {"s", TCommand::Retype, "n", "INT",
         "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, 'n INTEGER', 'n INT') "
         "WHERE name = 's'; PRAGMA writable_schema = OFF"},
        {"s", TCommand::DropIndex, "s_n", nullptr, "DROP INDEX s_n"},
        {"w", TCommand::AddColumn, "zadd", "TEXT", "ALTER TABLE w ADD COLUMN zadd TEXT"},
        {"w", TCommand::RenameColumn, "v", "val", "ALTER TABLE w RENAME COLUMN v TO val"},
        {"w", TCommand::RenameColumn, "a", "aa", "ALTER TABLE w RENAME COLUMN a TO aa"},
        {"w", TCommand::DropColumn, "v", nullptr, "ALTER TABLE w DROP COLUMN v"},
        {"w", TCommand::AddIndex, "zoo_new", "v", "CREATE INDEX zoo_new ON w(v)"},
        {"q", TCommand::AddColumn, "zadd", "TEXT", "ALTER TABLE q ADD COLUMN zadd TEXT"},
        {"q", TCommand::RenameColumn, "id", "qid", "ALTER TABLE q RENAME COLUMN id TO qid"},
        {"q", TCommand::DropColumn, "note", nullptr, "ALTER TABLE q DROP COLUMN note"},
        {"c", TCommand::AddColumn, "zadd", "TEXT", "ALTER TABLE c ADD COLUMN zadd TEXT"},
        {"c", TCommand::RenameColumn, "pid", "parent", "ALTER TABLE c RENAME COLUMN pid TO parent"},
        {"c", TCommand::RenameColumn, "wb", "wkey", "ALTER TABLE c RENAME COLUMN wb TO wkey"},
        {"c", TCommand::DropColumn, "spare", nullptr, "ALTER TABLE c DROP COLUMN spare"},
        {"e", TCommand::AddColumn, "zadd", "TEXT", "ALTER TABLE e ADD COLUMN zadd TEXT"},
        {"e", TCommand::RenameColumn, "begin", "start", "ALTER TABLE e RENAME COLUMN begin TO start"},
        {"e", TCommand::RenameColumn, "end", "finish", "ALTER TABLE e RENAME COLUMN end TO finish"},
        // Its trigger writes the column: SQLite refuses, and so does the designer.
        {"e", TCommand::DropColumn, "note", nullptr, nullptr},
        {"log", TCommand::AddColumn, "zadd", "TEXT", "ALTER TABLE log ADD COLUMN zadd TEXT"},
        {"log", TCommand::RenameColumn, "entry", "line", "ALTER TABLE log RENAME COLUMN entry TO line"},
    };
    int index = 0;
    for (const TZooCase &c : cases) {
        const QString label = q("%1: %2 %3 %4").arg(q(c.table), q(commandName(c.command)), q(c.name), q(c.to ? c.to : ""));
        SCOPED_TRACE(label.toStdString());
        const bool columnCommand = c.command == TCommand::RenameColumn || c.command == TCommand::DropColumn;
        const QStringList probes = probesWithout(columnCommand ? q(c.name) : QString());
        const QString newIndex = c.command == TCommand::AddIndex ? q(c.name) : QString();

        TableDesign d(kZoo, c.table);
        ASSERT_EQ(d.file.refreshError, QString());
        ASSERT_NE(d.source, nullptr);
        const QStringList before = c.same ? QStringList() : zooState(d.file.file, q(c.table), newIndex, probes);
        runCommand(d, c);
        if (c.note)
            EXPECT_TRUE(d.copy->ChangeScript().contains(q(c.note))) << qPrintable(d.copy->ChangeScript());
        const QString error = testing_support::exceptionMessage([&] { ApplyDesign(d.editor, d.file.meta); });
        if (!c.same) {
            EXPECT_NE(error, q("<no exception>"));
            schemazoo::ExpectSameState(zooState(d.file.file, q(c.table), newIndex, probes), before);
            continue;
        }
        EXPECT_EQ(error, q("<no exception>"));
        EXPECT_FALSE(d.file.db.GetStringValue(q("SELECT sql FROM sqlite_master WHERE name = '%1'").arg(q(c.table))).contains(u'\r'))
            << "the table is stored with the line ends of the change script";

        // The same change made by SQLite on a copy of the zoo.
        const QString copy = d.file.dir.file(q("same%1.db").arg(++index));
        {
            schematest::Database same(copy);
            ASSERT_EQ(same.Exec(q(kZoo)), QString());
            ASSERT_EQ(same.Exec(q(c.same)), QString());
        }
        schemazoo::ExpectSameState(zooState(d.file.file, q(c.table), newIndex, probes), zooState(copy, q(c.table), newIndex, probes));
    }
    EXPECT_EQ(answers->last(), QString()) << "no question is asked";
}

// Which columns an index uses inside its expressions and its WHERE, as SQLite tells it: it
// refuses to drop a column an index uses. Beside the columns used stand columns named like a
// function, a collation, a type and a text the expressions hold.
TEST(SchemaZoo, AnIndexUsesTheColumnsSQLiteSaysItUses)
{
    const char *const indexes[] = {
        "CREATE INDEX i1 ON t(lower(name))",
        "CREATE INDEX i2 ON t(name COLLATE nocase)",
        "CREATE INDEX i3 ON t(CAST(name AS text))",
        "CREATE INDEX i4 ON t(\"na me\" || 'lower')",
        "CREATE INDEX i5 ON t(id) WHERE archived = 0 AND lower IS NOT NULL",
        "CREATE INDEX i6 ON t(json_extract(text, '$.a'), [na me] DESC)",
        "CREATE INDEX i7 ON t(abs(id)) WHERE \"archived\" IN (1, 2)",
    };
    QString script = q("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, lower TEXT, nocase TEXT, text TEXT, "
                       "[na me] TEXT, archived INT);");
    for (const char *index : indexes)
        script += q(index) + u';';
    const schematest::SchemaFile file(script);
    const TSQLiteTableInfo *table = file.table(q("t"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->Indexes().Count(), int(std::size(indexes)));
    schematest::Database sqlite(file.file);
    for (int i = 0; i < table->Indexes().Count(); ++i) {
        const auto &index = *qobject_cast<const TSQLiteIndexInfo *>(table->Indexes().Items(i));
        for (const char *column : {"name", "lower", "nocase", "text", "na me", "archived"}) {
            SCOPED_TRACE(index.SQL().toStdString() + " / " + column);
            ASSERT_EQ(sqlite.Exec(q("SAVEPOINT probe")), QString());
            for (int j = 0; j < table->Indexes().Count(); ++j)
                if (j != i)
                    ASSERT_EQ(sqlite.Exec(q("DROP INDEX %1").arg(table->Indexes().Items(j)->IndexName())), QString());
            const QString refused = sqlite.Exec(q("ALTER TABLE t DROP COLUMN %1").arg(QuoteName(q(column))));
            ASSERT_EQ(sqlite.Exec(q("ROLLBACK TO probe; RELEASE probe")), QString());
            EXPECT_EQ(IndexUsesColumn(index, q(column)), !refused.isEmpty()) << refused.toStdString();
        }
    }
}
