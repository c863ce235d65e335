#pragma once
// A database shaped like a modern application's, for the tests of the commands that change or
// copy schemas: expression, partial, collated, descending and UNIQUE indexes, generated columns
// (virtual and stored), STRICT, WITHOUT ROWID, CHECKs on columns and on the table, foreign keys
// with every action, AUTOINCREMENT written on the column and in the table's key, triggers that
// name columns called begin and end, views with blanks in their names and an FTS5 table.
#include "SQLiteRows.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

namespace schemazoo {

inline const char *const kZoo = R"sql(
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
inline const char *const kProbes[] = {
    "INSERT INTO p(name, qty) VALUES ('Kiwi', 9); INSERT OR IGNORE INTO p(name, qty) VALUES ('', 1), ('neg', -1);"
    "SELECT entry FROM log UNION ALL SELECT id || name FROM p",
    "UPDATE e SET end = 'e2'; SELECT entry FROM log UNION ALL SELECT quote(note) FROM e",
    "INSERT OR IGNORE INTO q(label) VALUES ('one'), ('three'); SELECT id || label FROM q",
    "INSERT OR IGNORE INTO w(a, b, x) VALUES (2, 'c', 0), (2, 'd', 5); SELECT a || b FROM w",
    "INSERT INTO s(k, n, a) VALUES ('k3', 3, '4'); SELECT k || typeof(a) FROM s",
    "DELETE FROM c WHERE id = 1; SELECT entry FROM log",
    "INSERT INTO docs(title, body) VALUES ('third', 'hello again'); SELECT rowid || title FROM docs WHERE docs MATCH 'hello'",
};

// What SQLite tells of a file of the zoo: per table its columns, indexes with their terms and
// keys, and every value by quote() and typeof(); each view's rows; what each probe returns (run
// in a savepoint that is rolled back); every stored text but those of the names left out; the
// sequence, the key check and integrity_check.
inline QStringList State(vmx::TSQLite3Driver &driver, sqlite3 *db, const QStringList &probes,
                         const QStringList &textsLeftOut = {})
{
    auto rows = [&](const QString &sql) { return testsupport::SQLiteRows(driver, db, sql); };
    auto literal = [](const QString &text) { return QLatin1Char('\'') + QString(text).replace(QLatin1String("'"), QLatin1String("''")) + QLatin1Char('\''); };
    auto name = [](const QString &text) { return QLatin1Char('"') + QString(text).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"'); };
    auto values = [&](const QString &relation, bool withRowID) {
        QStringList columns;
        if (withRowID)
            columns << QStringLiteral("rowid");
        for (const QString &column : rows(QStringLiteral("SELECT name FROM pragma_table_xinfo(%1)").arg(literal(relation))))
            columns << QStringLiteral("quote(%1) || ':' || typeof(%1)").arg(name(column));
        QStringList result = rows(QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QStringLiteral(", ")), name(relation)));
        result.sort();
        return result;
    };
    QStringList state;
    for (const QString &row : rows(QStringLiteral("SELECT wr, name FROM pragma_table_list WHERE schema = 'main' AND type = 'table' "
                                                  "AND name NOT LIKE 'sqlite%' ORDER BY name"))) {
        const QString table = row.section(QLatin1Char('|'), 1);
        state << QStringLiteral("table ") + table;
        for (const QString &column : rows(QStringLiteral("PRAGMA table_xinfo(%1)").arg(name(table))))
            state << QStringLiteral("column ") + column;
        // Automatic indexes are told by origin and terms: their numbers follow the order the
        // constraints are written in.
        QStringList indexes;
        for (const QString &index : rows(QStringLiteral("PRAGMA index_list(%1)").arg(name(table)))) {
            const QStringList parts = index.split(QLatin1Char('|'));
            QString fact = QStringLiteral("index unique=%1 origin=%2 partial=%3").arg(parts.value(2), parts.value(3), parts.value(4));
            if (!parts.value(1).startsWith(QLatin1String("sqlite_autoindex_")))
                fact += QLatin1Char(' ') + parts.value(1);
            for (const QString &term : rows(QStringLiteral("PRAGMA index_xinfo(%1)").arg(name(parts.value(1)))))
                fact += QStringLiteral(" [") + term.section(QLatin1Char('|'), 1) + QLatin1Char(']');
            indexes << fact;
        }
        indexes.sort();
        state << indexes;
        QStringList keys;
        for (const QString &key : rows(QStringLiteral("PRAGMA foreign_key_list(%1)").arg(name(table))))
            keys << QStringLiteral("key ") + key.section(QLatin1Char('|'), 1);
        keys.sort();
        state << keys << values(table, row.startsWith(QLatin1Char('0')));
    }
    for (const QString &view : rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'view' ORDER BY name")))
        state << QStringLiteral("view ") + view << values(view, false);
    for (const QString &probe : probes) {
        const qsizetype select = probe.lastIndexOf(QLatin1Char(';'));
        state << QStringLiteral("probe ") + probe << rows(QStringLiteral("SAVEPOINT probe"));
        for (const QString &statement : probe.left(select).split(QLatin1Char(';')))
            state << rows(statement);
        state << rows(probe.mid(select + 1)) << rows(QStringLiteral("ROLLBACK TO probe")) << rows(QStringLiteral("RELEASE probe"));
    }
    QStringList leftOut;
    for (const QString &text : textsLeftOut)
        leftOut << literal(text);
    for (const QString &row : rows(QStringLiteral("SELECT type, name, tbl_name, CASE WHEN name IN (%1) THEN '-' ELSE sql END "
                                                  "FROM sqlite_master WHERE name NOT LIKE 'sqlite_autoindex%' ORDER BY type, name")
                                       .arg(leftOut.isEmpty() ? QStringLiteral("NULL") : leftOut.join(QLatin1Char(',')))))
        state << QStringLiteral("master ") + row;
    for (const QString &row : rows(QStringLiteral("SELECT name, seq FROM sqlite_sequence ORDER BY name")))
        state << QStringLiteral("sequence ") + row;
    for (const QString &row : rows(QStringLiteral("PRAGMA foreign_key_check")))
        state << QStringLiteral("violation ") + row;
    state << rows(QStringLiteral("PRAGMA integrity_check"));
    return state;
}

// State of a file, read through a connection of its own.
inline QStringList FileState(vmx::TSQLite3Driver &driver, const QString &file, const QStringList &probes,
                             const QStringList &textsLeftOut = {})
{
    sqlite3 *db = nullptr;
    EXPECT_EQ(driver.sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    const QStringList state = State(driver, db, probes, textsLeftOut);
    driver.sqlite3_close(db);
    return state;
}

// Equal states; when not, the lines only one of them holds.
inline void ExpectSameState(const QStringList &actual, const QStringList &expected)
{
    if (actual == expected)
        return;
    QStringList onlyActual, onlyExpected;
    for (const QString &line : actual)
        if (!expected.contains(line))
            onlyActual << line;
    for (const QString &line : expected)
        if (!actual.contains(line))
            onlyExpected << line;
    ADD_FAILURE() << "only here:\n  " << onlyActual.join(QStringLiteral("\n  ")).toStdString() << "\nonly expected:\n  "
                  << onlyExpected.join(QStringLiteral("\n  ")).toStdString();
}

// A file that a copy of the zoo made (which writes each object's text afresh) holds what the zoo
// holds: what SQLite makes of the texts is what must agree.
inline void ExpectSameButTexts(vmx::TSQLite3Driver &driver, const QString &copy, const QString &zoo)
{
    QStringList probes;
    for (const char *probe : kProbes)
        probes << QString::fromUtf8(probe);
    sqlite3 *db = nullptr;
    EXPECT_EQ(driver.sqlite3_open(zoo.toUtf8().constData(), &db), SQLITE_OK);
    const QStringList names = testsupport::SQLiteRows(driver, db, QStringLiteral("SELECT name FROM sqlite_master"));
    driver.sqlite3_close(db);
    ExpectSameState(FileState(driver, copy, probes, names), FileState(driver, zoo, probes, names));
}

} // namespace schemazoo
