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
#include "ScopedService.h"
#include "Vmx.Dialogs.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Editor.Apply.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace vmx;
using schematest::FileState;
using schematest::q;
using schematest::settle;
using schematest::TableDesign;

namespace {

const char *const kZoo = R"sql(
CREATE TABLE log (id INTEGER PRIMARY KEY, entry TEXT);
CREATE TABLE p (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL COLLATE NOCASE CHECK (length(name) > 0),
  meta TEXT CHECK (meta IS NULL OR json_valid(meta)),
  qty INTEGER DEFAULT 0,
  archived INTEGER NOT NULL DEFAULT 0,
  memo TEXT,
  color TEXT GENERATED ALWAYS AS (json_extract(meta, '$.color')) VIRTUAL,
  total REAL AS (qty * 1.5) STORED,
  CHECK (qty >= 0)
);
CREATE INDEX p_color ON p(json_extract(meta, '$.color'));
CREATE INDEX p_lower ON p(lower(name), qty DESC);
CREATE INDEX p_live ON p(name COLLATE BINARY) WHERE archived = 0;
CREATE UNIQUE INDEX p_name ON p(name, id DESC);
CREATE INDEX p_total ON p(total);
CREATE TABLE s (k TEXT PRIMARY KEY, n INTEGER NOT NULL, r REAL, b BLOB, a ANY, extra TEXT) STRICT;
CREATE INDEX s_n ON s(n DESC, r);
CREATE TABLE w (a INTEGER NOT NULL, b TEXT NOT NULL, v, x INT CHECK (x <> 0), PRIMARY KEY (a, b DESC)) WITHOUT ROWID;
CREATE TABLE q (id INTEGER, label TEXT UNIQUE ON CONFLICT IGNORE, note TEXT, PRIMARY KEY (id AUTOINCREMENT));
CREATE TABLE c (
  id INTEGER PRIMARY KEY,
  pid INTEGER REFERENCES p(id) ON DELETE CASCADE ON UPDATE CASCADE,
  sk TEXT REFERENCES s(k) ON DELETE SET NULL ON UPDATE NO ACTION,
  qid INTEGER DEFAULT 1 REFERENCES q(id) ON DELETE SET DEFAULT ON UPDATE RESTRICT,
  rid INTEGER REFERENCES p DEFERRABLE INITIALLY DEFERRED,
  wa INTEGER, wb TEXT,
  spare TEXT,
  CONSTRAINT cw FOREIGN KEY (wa, wb) REFERENCES w(a, b) ON UPDATE SET NULL ON DELETE NO ACTION
);
CREATE TABLE e (id INTEGER PRIMARY KEY, begin TEXT, end TEXT, note TEXT);
CREATE TRIGGER e_upd AFTER UPDATE OF end ON e BEGIN
  INSERT INTO log(entry) VALUES (new.begin || '-' || new.end);
  UPDATE e SET note = new.end WHERE id = new.id AND note IS NOT new.end;
END;
CREATE TRIGGER p_ins AFTER INSERT ON p WHEN new.qty > 5 BEGIN
  INSERT INTO log(entry) VALUES ('big ' || new.name || ' ' || ifnull(new.color, '-') || ' ' || new.total);
END;
CREATE TRIGGER c_del BEFORE DELETE ON c BEGIN INSERT INTO log(entry) VALUES ('gone ' || old.id); END;
CREATE VIEW "p names" AS SELECT id, name, color, total FROM p WHERE total < 100;
CREATE VIEW "e view" AS SELECT begin, end, note FROM e;
CREATE VIEW [c with p] AS SELECT c.id, p.name FROM c JOIN p ON p.id = c.pid;
CREATE VIRTUAL TABLE docs USING fts5(title, body);
INSERT INTO log(entry) VALUES ('start');
INSERT INTO p(name, meta, qty, archived, memo) VALUES ('Apple', '{"color":"red"}', 3, 0, 'm1'),
  ('pear', NULL, 7, 1, NULL), ('Fig', '{"color":"purple"}', 0, 0, x'00ff');
INSERT INTO s VALUES ('k1', 1, 1.5, x'01', 'any', NULL), ('k2', 2, NULL, NULL, 3, 'x');
INSERT INTO w VALUES (1, 'a', 'v1', 1), (1, 'b', 2.5, 2);
INSERT INTO q(label, note) VALUES ('one', 'n'), ('two', NULL);
DELETE FROM q WHERE label = 'two';
INSERT INTO c(pid, sk, qid, rid, wa, wb, spare) VALUES (1, 'k1', 1, 2, 1, 'a', 's'), (3, 'k2', 1, NULL, 1, 'b', NULL);
INSERT INTO e(begin, end, note) VALUES ('b1', 'e1', NULL);
INSERT INTO docs(title, body) VALUES ('first', 'hello world'), ('second', 'goodbye');
)sql";

// What the triggers, CHECKs, UNIQUE conflicts, STRICT, AUTOINCREMENT and the full-text index
// do; a probe naming a column that the case renames or drops is left out of that case.
const char *const kProbes[] = {
    "INSERT INTO p(name, qty) VALUES ('Kiwi', 9); INSERT OR IGNORE INTO p(name, qty) VALUES ('', 1), ('neg', -1);"
    "SELECT entry FROM log UNION ALL SELECT id || name FROM p",
    "UPDATE e SET end = 'e2'; SELECT entry FROM log UNION ALL SELECT quote(note) FROM e",
    "INSERT OR IGNORE INTO q(label) VALUES ('one'), ('three'); SELECT id || label FROM q",
    "INSERT OR IGNORE INTO w(a, b, x) VALUES (2, 'c', 0), (2, 'd', 5); SELECT a || b FROM w",
    "INSERT INTO s(k, n, a) VALUES ('k3', 3, '4'); SELECT k || typeof(a) FROM s",
    "DELETE FROM c WHERE id = 1; SELECT entry FROM log",
    "INSERT INTO docs(title, body) VALUES ('third', 'hello again'); SELECT rowid || title FROM docs WHERE docs MATCH 'hello'",
};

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

// The file as SQLite tells it: FileState with the probes, every stored text but the designed
// table's own (which the designer writes afresh) and an index the case adds (written by the
// designer, its terms in the table's facts), the sequence, the key check and integrity_check.
QStringList zooState(const QString &file, const QString &table, const QString &newIndex, const QStringList &probes)
{
    QStringList state = FileState(file, probes);
    schematest::Database db(file);
    for (const QString &row : db.Rows(q("SELECT type, name, tbl_name, CASE WHEN (type = 'table' AND name = '%1') "
                                        "OR name = '%2' THEN '-' ELSE sql END FROM sqlite_master "
                                        "WHERE name NOT LIKE 'sqlite_autoindex%' ORDER BY type, name")
                                          .arg(table, newIndex)))
        state << q("master ") + row;
    for (const QString &row : db.Rows(q("SELECT name, seq FROM sqlite_sequence ORDER BY name")))
        state << q("sequence ") + row;
    for (const QString &row : db.Rows(q("PRAGMA foreign_key_check")))
        state << q("violation ") + row;
    state << db.Rows(q("PRAGMA integrity_check"));
    return state;
}

// Equal states; when not, the lines only one of them holds.
void expectSameState(const QStringList &designed, const QStringList &expected)
{
    if (designed == expected)
        return;
    QStringList onlyDesigned, onlyExpected;
    for (const QString &line : designed)
        if (!expected.contains(line))
            onlyDesigned << line;
    for (const QString &line : expected)
        if (!designed.contains(line))
            onlyExpected << line;
    ADD_FAILURE() << "designed only:\n  " << onlyDesigned.join(q("\n  ")).toStdString() << "\nexpected only:\n  "
                  << onlyExpected.join(q("\n  ")).toStdString();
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
            expectSameState(zooState(d.file.file, q(c.table), newIndex, probes), before);
            continue;
        }
        EXPECT_EQ(error, q("<no exception>"));

        // The same change made by SQLite on a copy of the zoo.
        const QString copy = d.file.dir.file(q("same%1.db").arg(++index));
        {
            schematest::Database same(copy);
            ASSERT_EQ(same.Exec(q(kZoo)), QString());
            ASSERT_EQ(same.Exec(q(c.same)), QString());
        }
        expectSameState(zooState(d.file.file, q(c.table), newIndex, probes), zooState(copy, q(c.table), newIndex, probes));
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
