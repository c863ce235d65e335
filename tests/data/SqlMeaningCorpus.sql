-- Statements whose meaning hangs on how they are spelled, for the SQL round-trip test, run
-- against the schema of SqlRoundTripTest.cpp. A statement may span lines and ends at a blank
-- line. [query]: compared through EXPLAIN and the names of the result columns; [ddl]: through
-- the schema SQLite reports and the exact column names of every table and view; [reject]:
-- SQLite refuses them and so must the grammar; [invalid]: SQLite refuses them, and the grammar
-- refuses them or writes them back to a text SQLite refuses too.

-- [query]
SELECT count(*) FROM t

SELECT [count(*)] FROM (SELECT count(*) FROM t)

SELECT "count(*)" FROM (SELECT count(*) FROM t)

SELECT count(*), b+c, a  ||  'x', -1, +a, - a FROM t

SELECT max(a)/*the largest*/, min( a ), sum (a) FROM t

SELECT "b+c" FROM (SELECT b+c FROM t)

SELECT * FROM (SELECT a*2, b, upper(name) FROM t)

SELECT "a*2", "upper(name)" FROM (SELECT a*2, b, upper(name) FROM t)

SELECT a, t.b, [c], "name", main.t.x, `y` FROM t

SELECT A, T.B FROM t

SELECT CASE WHEN a > 1 THEN 'big' ELSE 'small' END, coalesce(a, 0) + 1 FROM t

SELECT a COLLATE nocase, b NOT NULL, c IS NULL FROM t

SELECT x'0A', 1.50, 0x1F, 1e3, .5, 'it''s' FROM t

SELECT TRUE, false, NULL, current_timestamp, CURRENT_DATE FROM t

SELECT CAST(a AS integer), CAST(b AS VARCHAR(10)) FROM t

SELECT (a), ((a + 1)) FROM t

SELECT a IN (1, 2), b LIKE 'x%', a BETWEEN 1 AND 2 FROM t

SELECT (SELECT max(id) FROM u), EXISTS (SELECT 1 FROM u) FROM t

SELECT 1 UNION SELECT count(*) FROM t

SELECT a+1 FROM t UNION ALL SELECT b FROM t ORDER BY 1

WITH c AS (SELECT a+1, b FROM t) SELECT * FROM c

WITH c(x) AS (SELECT a+1 FROM t) SELECT x, x*2 FROM c

SELECT id FROM t NATURAL FULL JOIN ids

SELECT [id], "id", t.id, ids.id FROM t NATURAL FULL JOIN ids

SELECT id, [a] FROM t JOIN u USING (id)

SELECT id FROM t RIGHT JOIN ids USING (id)

SELECT [id] FROM t LEFT JOIN ids USING (id)

SELECT * FROM t NATURAL JOIN ids

SELECT * FROM t NATURAL FULL JOIN ids

SELECT v, [w] + 1 FROM t NATURAL LEFT JOIN u

SELECT a +
  1, b
FROM t

SELECT a -- the first
, b FROM t

SELECT 'one
two', a FROM t

SELECT a!=b, ~a, ~ a, a<>b FROM t

SELECT ?1abc, 1'a' FROM t

SELECT 1 ORDER BY EXISTS (SELECT 1 COLLATE nocase)

SELECT a FROM t ORDER BY EXISTS (SELECT b COLLATE nocase FROM u) COLLATE binary

SELECT CAST(1 AS), CAST(a AS) FROM t

SELECT sum(a) OVER (ORDER BY b), row_number() OVER () FROM t

INSERT INTO t (a) VALUES (1) RETURNING a+1, id, upper(b)

UPDATE t SET a = a + 1 RETURNING b || 'x', [a]

DELETE FROM t WHERE a > 1 RETURNING a  *  2

ATTACH 'x.db' AS aux2 KEY x

ATTACH 'x.db' AS aux2 KEY "x"

ATTACH 'x.db' AS aux2 KEY ?

ATTACH ? AS ?

ATTACH 'x.db' AS 'a' || 'b'

EXPLAIN SELECT count(*) FROM t

-- [ddl]
CREATE VIEW v1 AS SELECT count(*), b+c FROM t

CREATE VIEW v2 AS SELECT a  +  1, [b], t.c, upper(name), "x" FROM t

CREATE VIEW v3 AS SELECT a +
   1, -- a sum
   b FROM t

CREATE VIEW v4 (p, q) AS SELECT a+1, b FROM t

CREATE VIEW v5 AS SELECT * FROM (SELECT a*2, count(*) FROM t GROUP BY a)

CREATE VIEW v6 AS SELECT [id], a FROM t NATURAL FULL JOIN ids

CREATE TEMP VIEW v7 AS WITH c AS (SELECT a % 3 FROM t) SELECT * FROM c

CREATE TABLE c1 AS SELECT [id], a FROM t NATURAL FULL JOIN ids

CREATE TABLE c2 AS SELECT a*2, b||'x', id, "name" FROM t

CREATE TABLE c3 AS SELECT * FROM (SELECT a+1, count(*) FROM t GROUP BY a)

CREATE TABLE c4 AS SELECT id, v FROM t JOIN u USING (id)

CREATE TABLE q1 (a CONSTRAINT c1)

CREATE TABLE q2 (a NOT NULL DEFERRABLE INITIALLY DEFERRED)

CREATE TABLE q3 (id INTEGER, PRIMARY KEY (id AUTOINCREMENT))

CREATE TABLE q4 (a REFERENCES p (id), b NOT NULL DEFERRABLE INITIALLY DEFERRED, c CONSTRAINT c1 CONSTRAINT c2)

CREATE TABLE q5 (a, CONSTRAINT c1)

CREATE TABLE q6 (a CONSTRAINT c1 DEFAULT 1 CHECK (a > 0), b NOT DEFERRABLE)

CREATE TABLE q7 (a INTEGER, PRIMARY KEY (a AUTOINCREMENT) ON CONFLICT IGNORE)

CREATE TEMP TRIGGER g1 AFTER INSERT ON aux.at BEGIN SELECT count(*) FROM aux.at; END

CREATE TRIGGER aux.g2 AFTER INSERT ON aux.at BEGIN SELECT 1; END

CREATE TRIGGER aux.g3 AFTER INSERT ON at BEGIN DELETE FROM at WHERE k < new.k; END

CREATE TEMP TRIGGER g4 AFTER INSERT ON main.t BEGIN SELECT 1; END

CREATE TEMPORARY TRIGGER g5 BEFORE DELETE ON t BEGIN SELECT 1; END

CREATE TRIGGER g6 AFTER INSERT ON main.t BEGIN SELECT 1; END

CREATE TRIGGER main.g7 AFTER UPDATE ON main.t BEGIN SELECT a+1 FROM t; END

-- [reject]
SELECT 123abc

SELECT 12ab FROM t

SELECT 1from t

SELECT 0x1Fg, 1e5x

SELECT 1.5e3e

SELECT 1 IS #1

SELECT a FROM t WHERE ^x

SELECT a{b} FROM t

SELECT a@b FROM t

CREATE TEMP TRIGGER main.tr AFTER INSERT ON t BEGIN SELECT 1; END

CREATE TEMPORARY TRIGGER temp.tr AFTER INSERT ON t BEGIN SELECT 1; END

CREATE TABLE r1 (a PRIMARY KEY PRIMARY KEY)

CREATE TABLE r2 (a PRIMARY KEY, b, PRIMARY KEY (b))

CREATE TABLE r3 (a, b, PRIMARY KEY (a), PRIMARY KEY (b))

CREATE TABLE r4 (a INTEGER PRIMARY KEY, b INTEGER PRIMARY KEY)

CREATE TABLE r5 (a, PRIMARY KEY (a), b)

CREATE TABLE r6 (a, CHECK (a > 0), b INT)

-- [invalid]
CREATE TRIGGER tr AFTER INSERT ON aux.at BEGIN SELECT 1; END

CREATE TRIGGER aux.tr AFTER INSERT ON main.t BEGIN SELECT 1; END

CREATE TRIGGER main.tr AFTER INSERT ON aux.at BEGIN SELECT 1; END
