// The SQL grammar: where errors are reported and with which codes, what each statement becomes,
// the SQLite syntax it reads beyond its first design, and how it copes with deep nesting.
#include "SqlTestSupport.h"
#include "SqliteCheck.h"
#include "Vmx.SQLite3.DataChangeStmts.h"
#include "Vmx.SQLite3.Parser.h"
#include "Vmx.SQLite3.SchemaStmts.h"
#include "Vmx.SQLite3.UtilityStmts.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

using namespace vmx;

namespace {

std::vector<int> errorCodes(const TSQLiteBaseParser &parser)
{
    std::vector<int> codes;
    for (const auto &error : parser.ErrorList())
        codes.push_back(error->ErrorCode);
    return codes;
}

// The items of an expression with nesting shown as brackets: [a, +, [b]].
QString dump(const TSQLBase &node)
{
    if (const auto *item = dynamic_cast<const TSQLItem *>(&node))
        return item->Value;
    const auto *list = dynamic_cast<const TSQLList *>(&node);
    if (!list)
        return QStringLiteral("<node>");
    QStringList parts;
    for (const auto &child : list->Items())
        parts << dump(*child);
    return QLatin1Char('[') + parts.join(QLatin1String(", ")) + QLatin1Char(']');
}

// Parses one statement that must parse cleanly and returns it as T.
template <class T>
T &parseOne(TSQLiteBaseParser &parser, const QString &sql)
{
    EXPECT_TRUE(parser.ParseSQL(sql)) << qPrintable(parser.ListStream());
    EXPECT_EQ(parser.SQLList().Count(), 1);
    auto *stmt = parser.SQLList().IsEmpty() ? nullptr : dynamic_cast<T *>(parser.SQLList()[0]);
    if (!stmt)
        throw std::runtime_error("unexpected statement class");
    return *stmt;
}

const TExpr &firstColumnExpr(TSQLiteBaseParser &parser, const QString &sql)
{
    const auto &select = parseOne<TSelectStmt>(parser, sql);
    return *select.SelectCore()->Columns[0]->Expr();
}

} // namespace

TEST(SqlParser, ErrorsAreReportedWithTheirCodes)
{
    struct Case
    {
        const char *sql;
        std::vector<int> codes;
        int statements;
    };
    const Case cases[] = {
        {"", {226}, 0},
        {"-- only a comment", {226}, 0},
        {"SELEC 1", {226}, 0},
        {"SELECT * FROM", {1}, 1},
        {"SELECT FROM t", {1}, 1},
        {"CREATE TABLE t (a INT", {38}, 1},
        {"DROP COLUMN x", {220}, 0},
        {"SELECT 1 2", {0}, 1},
        {"SELECT 1;;", {0}, 1},
        {"SELECT 1 SELECT 2", {0}, 1},
        {"SELECT 1; SELECT 2;", {}, 2},
        // The faults that follow from WHATEVER come before two more terminals were read.
        {"INSERT OR WHATEVER INTO t VALUES (1)", {217}, 1},
        {"UPDATE OR WHATEVER t SET a = 1", {216}, 1},
        {"ALTER TABLE t MODIFY a", {225}, 1},
        {"CREATE TEMP INDEX i ON t (a)", {221}, 0},
        {"CREATE SOMETHING x", {222}, 0},
        {"EXPLAIN SELEC 1", {219}, 1},
        {"WITH c AS (SELECT 1) CREATE TABLE x (a)", {215}, 1},
        // The key is an expression to SQLite (KEY 1 is one): only its absence is refused.
        {"ATTACH 'f' AS a KEY", {185}, 1},
        {"CREATE TRIGGER t AFTER INSERT ON x FOR EACH BEGIN SELECT 1; END", {204}, 1},
        {"CREATE TABLE t (a) WITHOUT ROWID, UNIQUE", {205}, 1},
        {"CREATE TABLE t", {206}, 1},
        {"CREATE TABLE t (a REFERENCES p ON INSERT CASCADE)", {198}, 1},
        {"CREATE TABLE t (a REFERENCES p ON DELETE SET CASCADE)", {199}, 1},
        {"CREATE TABLE t (a REFERENCES p ON DELETE NOTHING)", {200}, 1},
        {"CREATE TABLE t (a REFERENCES p DEFERRABLE INITIALLY LATER)", {197}, 1},
        {"CREATE TABLE t (a, CONSTRAINT c DEFAULT 1)", {203}, 1},
        {"CREATE TABLE t (a AS (1) AS (2))", {214}, 1},
        {"CREATE TABLE t (a DEFAULT ,)", {213, 1}, 1},
        {"CREATE TABLE t (a UNIQUE ON CONFLICT NOTHING)", {212}, 1},
        {"CREATE TABLE t (a VARCHAR(x))", {209}, 1},
        {"INSERT INTO t VALUES (1) ON CONFLICT DO SOMETHING", {202}, 1},
        {"SELECT RAISE(LATER)", {192}, 1},
        {"SELECT * FROM a NATURAL SOME JOIN b", {194}, 1},
        {"SELECT 1 UNION UPDATE", {191}, 1},
        {"SELECT sum(a) OVER (ORDER BY a ROWS 1 PRECEDING EXCLUDE ALL) FROM t", {190}, 1},
        {"SELECT a NOT 1", {188}, 1},
        {"SELECT )", {185}, 1},
        {"SELECT sum(a) OVER (ROWS 1 AFTER) FROM t", {182}, 1},
        {"SELECT sum(a) OVER (ROWS UNBOUNDED AFTER) FROM t", {183}, 1},
        {"DELETE FROM t RETURNING", {185}, 1},
        {"SELECT 'a' || 'b' )", {0}, 1},
        // Text that ends inside a list ends the parse with the missing ")".
        {"CREATE VIRTUAL TABLE v USING m(a, (b", {38}, 1},
        {"SELECT CAST(x AS INT(1, 2", {38}, 1},
    };
    for (const Case &c : cases) {
        TSQLiteBaseParser parser;
        const bool ok = parser.ParseSQL(QString::fromUtf8(c.sql));
        EXPECT_EQ(errorCodes(parser), c.codes) << c.sql << "\n" << qPrintable(parser.ListStream());
        EXPECT_EQ(ok, c.codes.empty()) << c.sql;
        EXPECT_EQ(parser.SQLList().Count(), c.statements) << c.sql;
    }
}

TEST(SqlParser, ErrorPositionAndListing)
{
    TSQLiteBaseParser parser;
    EXPECT_FALSE(parser.ParseSQL(QStringLiteral("SELECT 1 2")));
    ASSERT_EQ(parser.ErrorList().size(), 1u);
    EXPECT_EQ(parser.ErrorList()[0]->Line, 1);
    EXPECT_EQ(parser.ErrorList()[0]->Col, 11); // the "2": column rule of the runtime (first = 2)
    EXPECT_EQ(parser.ListStream(), QStringLiteral("    1  SELECT 1 2\r\n*****            ^ EOF expected\r\n\r\n    1 error"));

    EXPECT_FALSE(parser.ParseSQL(QStringLiteral("SELECT *\nFROM")));
    ASSERT_EQ(parser.ErrorList().size(), 1u);
    EXPECT_EQ(parser.ErrorList()[0]->Line, 2);
}

TEST(SqlParser, ErrorTexts)
{
    TSQLiteBaseParser parser;
    EXPECT_EQ(parser.ErrorStr(0, QString()), QStringLiteral("EOF expected"));
    EXPECT_EQ(parser.ErrorStr(1, QString()), QStringLiteral("ident expected"));
    EXPECT_EQ(parser.ErrorStr(6, QString()), QStringLiteral("bind_param expected"));
    EXPECT_EQ(parser.ErrorStr(7, QString()), QStringLiteral("\";\" expected"));
    EXPECT_EQ(parser.ErrorStr(130, QString()), QStringLiteral("\"SELECT\" expected"));
    EXPECT_EQ(parser.ErrorStr(167, QString()), QStringLiteral("\"||\" expected"));
    EXPECT_EQ(parser.ErrorStr(180, QString()), QStringLiteral("\"TIES\" expected"));
    EXPECT_EQ(parser.ErrorStr(181, QString()), QStringLiteral("not expected"));
    EXPECT_EQ(parser.ErrorStr(182, QString()), QStringLiteral("invalid frame_limit_expr"));
    EXPECT_EQ(parser.ErrorStr(184, QString()), QStringLiteral("invalid frame_limit_no_expr"));
    EXPECT_EQ(parser.ErrorStr(205, QString()), QStringLiteral("invalid create_table_stmt"));
    EXPECT_EQ(parser.ErrorStr(226, QString()), QStringLiteral("invalid sql_stmt"));
    EXPECT_EQ(parser.ErrorStr(227, QString()), QStringLiteral("nested too deeply (more than 1000 levels)"));
    EXPECT_EQ(parser.ErrorStr(999, QString()), QStringLiteral("Error: 999"));
    EXPECT_EQ(parser.ErrorStr(999, QStringLiteral("d")), QStringLiteral("Error: 999 (d)"));
}

TEST(SqlParser, ShortStatements)
{
    TSQLiteBaseParser parser;
    const auto &end = parseOne<TCommitStmt>(parser, QStringLiteral("END TRANSACTION"));
    EXPECT_EQ(end.SQLCommand, scEnd);
    EXPECT_TRUE(end.FullForm);

    const auto &drop = parseOne<TDropTableStmt>(parser, QStringLiteral("DROP TABLE IF EXISTS main.t"));
    EXPECT_TRUE(drop.IfExists);
    EXPECT_EQ(drop.DatabaseName, QStringLiteral("main"));
    EXPECT_EQ(drop.TableName, QStringLiteral("t"));
    EXPECT_EQ(parseOne<TDropTableStmt>(parser, QStringLiteral("DROP TABLE [my t]")).TableName, QStringLiteral("[my t]"));

    const auto &insert = parseOne<TInsertStmt>(parser, QStringLiteral("insert Or ignore INTO t VALUES (1)"));
    EXPECT_EQ(insert.InsertKind, QStringLiteral("insert Or ignore"));
    EXPECT_TRUE(parseOne<TInsertStmt>(parser, QStringLiteral("INSERT INTO t DEFAULT VALUES")).DefaultValues);

    // A signed number is one pragma value.
    const auto &pragma = parseOne<TPragmaStmt>(parser, QStringLiteral("PRAGMA main.cache_size = -2000"));
    EXPECT_EQ(pragma.Value, QStringLiteral("-2000"));
    EXPECT_EQ(pragma.DatabaseName, QStringLiteral("main"));
    EXPECT_EQ(parseOne<TPragmaStmt>(parser, QStringLiteral("PRAGMA table_info('t')")).Value, QStringLiteral("'t'"));

    // Bare ANALYZE and REINDEX work on everything.
    EXPECT_TRUE(parseOne<TAnalyzeStmt>(parser, QStringLiteral("ANALYZE")).DatabaseName.isEmpty());
    EXPECT_TRUE(parseOne<TReindexStmt>(parser, QStringLiteral("REINDEX")).ObjectName.isEmpty());
    const auto &analyze = parseOne<TAnalyzeStmt>(parser, QStringLiteral("ANALYZE main.t"));
    EXPECT_EQ(analyze.DatabaseName, QStringLiteral("main"));
    EXPECT_EQ(analyze.TableName, QStringLiteral("t"));

    // File names are expressions, kept as written.
    const auto &attach = parseOne<TAttachStmt>(parser, QStringLiteral("ATTACH DATABASE 'a' || '.db' AS aux KEY x'0102'"));
    EXPECT_EQ(attach.FileName, QStringLiteral("'a' || '.db'"));
    EXPECT_EQ(attach.DatabaseName, QStringLiteral("aux"));
    EXPECT_EQ(attach.EncryptionKey, QByteArray("\x01\x02"));
    EXPECT_EQ(parseOne<TAttachStmt>(parser, QStringLiteral("ATTACH ? AS b")).FileName, QStringLiteral("?"));
    const auto &vacuum = parseOne<TVacuumStmt>(parser, QStringLiteral("VACUUM main INTO :file"));
    EXPECT_EQ(vacuum.SchemaName, QStringLiteral("main"));
    EXPECT_EQ(vacuum.FileName, QStringLiteral(":file"));
    EXPECT_EQ(parseOne<TDetachStmt>(parser, QStringLiteral("DETACH DATABASE aux")).DatabaseName, QStringLiteral("aux"));

    const auto &rollback = parseOne<TRollbackStmt>(parser, QStringLiteral("ROLLBACK TRANSACTION TO SAVEPOINT sp"));
    EXPECT_TRUE(rollback.FullForm);
    EXPECT_TRUE(rollback.FullSavepoint);
    EXPECT_EQ(rollback.SavepointName, QStringLiteral("sp"));
    const auto &begin = parseOne<TBeginStmt>(parser, QStringLiteral("BEGIN immediate"));
    EXPECT_EQ(begin.TransactionKind, QStringLiteral("immediate"));
    const auto &explain = parseOne<TExplainStmt>(parser, QStringLiteral("EXPLAIN QUERY PLAN SELECT 1"));
    EXPECT_TRUE(explain.QueryPlan);
    EXPECT_EQ(explain.Statement()->SQLCommand, scSelect);
}

TEST(SqlParser, Queries)
{
    TSQLiteBaseParser parser;
    {
        const auto &select = parseOne<TSelectStmt>(parser, QStringLiteral("SELECT a b, t.*, c AS \"d\" FROM t"));
        const TSelectCore &core = *select.SelectCore();
        ASSERT_EQ(core.Columns.Count(), 3);
        EXPECT_EQ(core.Columns[0]->ColumnAlias, QStringLiteral("b"));
        EXPECT_FALSE(core.Columns[0]->UseAs);
        EXPECT_TRUE(core.Columns[1]->All);
        EXPECT_EQ(core.Columns[1]->TableName, QStringLiteral("t"));
        EXPECT_EQ(core.Columns[2]->ColumnAlias, QStringLiteral("\"d\""));
        EXPECT_TRUE(core.Columns[2]->UseAs);
    }
    {
        const auto &select = parseOne<TSelectStmt>(parser, QStringLiteral("SELECT * FROM a LEFT OUTER JOIN b USING (id), json_each(x) j, main.json_each(y), (SELECT 1) s, (c JOIN d ON c.id = d.id)"));
        const TJoinSource &from = *select.SelectCore()->JoinSource();
        ASSERT_EQ(from.Joins.Count(), 5);
        EXPECT_EQ(from.Joins[0]->JoinOp, QStringLiteral("LEFT OUTER JOIN"));
        EXPECT_EQ(from.Joins[0]->JoinConstraint()->Columns, QStringList{QStringLiteral("id")});
        const auto *function = dynamic_cast<TSingleSourceFunction *>(from.Joins[1]->SingleSource());
        ASSERT_TRUE(function);
        EXPECT_EQ(function->FunctionAlias, QStringLiteral("j"));
        const auto *qualified = dynamic_cast<TSingleSourceFunction *>(from.Joins[2]->SingleSource());
        ASSERT_TRUE(qualified);
        EXPECT_EQ(qualified->DatabaseName, QStringLiteral("main"));
        const auto *subquery = dynamic_cast<TSingleSourceSelect *>(from.Joins[3]->SingleSource());
        ASSERT_TRUE(subquery);
        EXPECT_EQ(subquery->SelectAlias, QStringLiteral("s"));
        const auto *join = dynamic_cast<TSingleSourceSelect *>(from.Joins[4]->SingleSource());
        ASSERT_TRUE(join);
        EXPECT_TRUE(join->JoinSource());
    }
    {
        const auto &select = parseOne<TSelectStmt>(parser, QStringLiteral("SELECT 1 UNION ALL SELECT 2 ORDER BY name COLLATE NOCASE DESC NULLS LAST LIMIT 5, 10"));
        ASSERT_EQ(select.CompoundSelectCores.Count(), 1);
        EXPECT_EQ(select.CompoundSelectCores[0]->CompoundOperator, QStringLiteral("UNION ALL"));
        const TOrderingTerm &term = *select.OrderingTerms[0];
        EXPECT_EQ(term.Collate, QStringLiteral("NOCASE"));
        EXPECT_EQ(term.OrderDir, QStringLiteral("DESC"));
        EXPECT_EQ(term.Nulls, QStringLiteral("NULLS LAST"));
        EXPECT_EQ(dump(*term.Expr()), QStringLiteral("[name]"));
        EXPECT_EQ(select.Limit, QStringLiteral("LIMIT"));
        EXPECT_EQ(select.Offset, QStringLiteral(","));
    }
    {
        const auto &values = parseOne<TSelectStmt>(parser, QStringLiteral("VALUES (1, 2), (3, 4)"));
        ASSERT_EQ(values.SelectCore()->Values.size(), 2u);
        EXPECT_EQ(values.SelectCore()->Values[1].Count(), 2);
    }
    {
        // HAVING without GROUP BY.
        const auto &select = parseOne<TSelectStmt>(parser, QStringLiteral("SELECT count(*) FROM t HAVING count(*) > 1"));
        EXPECT_TRUE(select.SelectCore()->Having());
        EXPECT_TRUE(select.SelectCore()->GroupByTerms.IsEmpty());
        EXPECT_EQ(select.SelectCore()->JoinSource()->SingleSource()->Text(), QStringLiteral("[t]"));
    }
    {
        const auto &with = parseOne<TWithStmt>(parser, QStringLiteral("WITH c(x) AS MATERIALIZED (SELECT 1) SELECT x FROM c"));
        ASSERT_EQ(with.Ctes.Count(), 1);
        EXPECT_TRUE(with.Ctes[0]->Materialized);
        EXPECT_EQ(with.Ctes[0]->CteTableName()->Columns, QStringList{QStringLiteral("x")});
        EXPECT_EQ(with.MainStmt()->SQLCommand, scSelect);
    }
}

TEST(SqlParser, DataChanges)
{
    TSQLiteBaseParser parser;
    const auto &del = parseOne<TDeleteStmt>(parser, QStringLiteral("DELETE FROM t INDEXED BY i WHERE x = 1"));
    EXPECT_EQ(del.QualifiedTableName()->IndexedBy, QStringLiteral("i"));
    EXPECT_FALSE(del.QualifiedTableName()->NotIndexed);
    const auto &update = parseOne<TUpdateStmt>(parser, QStringLiteral("UPDATE t NOT INDEXED SET a = 1, (b, c) = (2, 3)"));
    EXPECT_TRUE(update.QualifiedTableName()->NotIndexed);
    ASSERT_EQ(update.UpdateList.Count(), 2);
    EXPECT_TRUE(update.UpdateList[1]->UseColumnList);
    EXPECT_EQ(update.UpdateList[1]->Columns.size(), 2);

    const auto &insert = parseOne<TInsertStmt>(parser, QStringLiteral("INSERT INTO t VALUES (1) ON CONFLICT (id) DO UPDATE SET a = 2 WHERE b"));
    ASSERT_EQ(insert.UpsertClauses.Count(), 1);
    const TUpsertClause &upsert = *insert.UpsertClauses[0];
    EXPECT_EQ(upsert.IndexedColumns.Count(), 1);
    EXPECT_EQ(upsert.UpdateList.Count(), 1);
    EXPECT_TRUE(upsert.UpdateWhereExpr());
    EXPECT_FALSE(upsert.Nothing);

    // RETURNING terms need no alias.
    const auto &returning = parseOne<TDeleteStmt>(parser, QStringLiteral("DELETE FROM t RETURNING id, a AS x, b y, *"));
    const auto &terms = returning.ReturningClause()->ReturningTerms;
    ASSERT_EQ(terms.Count(), 4);
    EXPECT_TRUE(terms[0]->ColumnAlias.isEmpty());
    EXPECT_EQ(terms[1]->ColumnAlias, QStringLiteral("x"));
    EXPECT_EQ(terms[2]->ColumnAlias, QStringLiteral("y"));
    EXPECT_TRUE(terms[3]->All);
}

TEST(SqlParser, TableDefinitions)
{
    TSQLiteBaseParser parser;
    const auto &table = parseOne<TCreateTableStmt>(parser, QStringLiteral(
        "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL DEFAULT 'x' COLLATE NOCASE,"
        " price NUMERIC(10, 2), flag BOOLEAN DEFAULT TRUE, n DEFAULT -1, s DEFAULT (1 + 2),"
        " at DEFAULT CURRENT_TIMESTAMP, g AS (id * 2) STORED, x UNIQUE,"
        " FOREIGN KEY (a) REFERENCES p(id) ON DELETE CASCADE ON UPDATE SET NULL DEFERRABLE INITIALLY DEFERRED,"
        " CHECK (a > 0) UNIQUE (b)) WITHOUT ROWID, STRICT"));
    ASSERT_EQ(table.ColumnDefs.Count(), 9);
    const TColumnDef &id = *table.ColumnDefs[0];
    EXPECT_TRUE(id.PrimaryKey);
    EXPECT_TRUE(id.PrimaryKeyAutoincrement);
    const TColumnDef &name = *table.ColumnDefs[1];
    EXPECT_TRUE(name.NotNull);
    EXPECT_EQ(name.DefaultValue, QVariant(QStringLiteral("'x'")));
    EXPECT_EQ(name.CollateValue, QStringLiteral("NOCASE"));
    const TTypeName &price = table.ColumnDefs[2]->TypeName();
    EXPECT_EQ(price.Size, QStringLiteral("10"));
    EXPECT_EQ(price.Precision, QStringLiteral("10"));
    EXPECT_EQ(price.Scale, QStringLiteral("2"));
    EXPECT_EQ(table.ColumnDefs[3]->DefaultValue, QVariant(true));
    EXPECT_EQ(table.ColumnDefs[4]->DefaultValue, QVariant(QStringLiteral("-1")));
    EXPECT_EQ(table.ColumnDefs[5]->DefaultValue, QVariant(QStringLiteral("(1 + 2)")));
    EXPECT_EQ(table.ColumnDefs[6]->DefaultValue, QVariant(QStringLiteral("CURRENT_TIMESTAMP")));
    EXPECT_EQ(table.ColumnDefs[7]->GeneratedExpr, QStringLiteral("[id] * 2"));
    EXPECT_EQ(table.ColumnDefs[7]->GeneratedStorage, QStringLiteral("STORED"));
    EXPECT_TRUE(table.ColumnDefs[8]->TypeName().Name().isEmpty());

    const TForeignKeyClause &fk = *table.ForeignKeys[0]->ForeignKeyClause();
    EXPECT_EQ(fk.OnDeleteAction, QStringLiteral("CASCADE"));
    EXPECT_EQ(fk.OnUpdateAction, QStringLiteral("SET NULL"));
    EXPECT_EQ(fk.Deferrable, QStringLiteral("DEFERRABLE"));
    EXPECT_EQ(fk.Initially, QStringLiteral("DEFERRED"));
    EXPECT_EQ(table.CheckConstraints.Count(), 1);
    EXPECT_EQ(table.UniqueConstraints.Count(), 1);
    EXPECT_TRUE(table.WithoutRowid);
    EXPECT_TRUE(table.Strict);

    const auto &keyed = parseOne<TCreateTableStmt>(
        parser, QStringLiteral("CREATE TABLE t (a, b, CONSTRAINT pk PRIMARY KEY (a, b DESC) ON CONFLICT REPLACE)"));
    EXPECT_EQ(keyed.PrimaryKeyConstraintName, QStringLiteral("pk"));
    ASSERT_EQ(keyed.PrimaryKeyColumns.Count(), 2);
    EXPECT_EQ(keyed.PrimaryKeyColumns[1]->OrderDir, QStringLiteral("DESC"));
    EXPECT_EQ(keyed.PrimaryKeyConflictClause, QStringLiteral("REPLACE"));

    const auto &unsignedType = parseOne<TCreateTableStmt>(parser, QStringLiteral("CREATE TABLE t (a UNSIGNED BIG INT)"));
    EXPECT_EQ(unsignedType.ColumnDefs[0]->TypeName().Names.size(), 3);

    const auto &index = parseOne<TCreateIndexStmt>(parser, QStringLiteral("CREATE INDEX i ON t (lower(name) COLLATE NOCASE, name COLLATE NOCASE)"));
    EXPECT_TRUE(index.Columns[0]->Expr());
    EXPECT_TRUE(index.Columns[0]->Collation.isEmpty());
    EXPECT_EQ(index.Columns[1]->ColumnName, QStringLiteral("name"));
    EXPECT_EQ(index.Columns[1]->Collation, QStringLiteral("NOCASE"));
}

TEST(SqlParser, ModuleArgumentsKeepTheirSourceText)
{
    struct Case
    {
        const char *sql;
        QStringList arguments;
    };
    const Case cases[] = {
        {"CREATE VIRTUAL TABLE v USING fts5(title, body, tokenize = 'porter')",
         {"title", "body", "tokenize = 'porter'"}},
        {"CREATE VIRTUAL TABLE v USING fts5()", {""}},
        {"CREATE VIRTUAL TABLE v USING m(f(1, 2), x)", {"f(1, 2)", "x"}},
        {"CREATE VIRTUAL TABLE v USING csv(filename=data.csv, header=YES)", {"filename=data.csv", "header=YES"}},
    };
    for (const Case &c : cases) {
        TSQLiteBaseParser parser;
        const auto &stmt = parseOne<TCreateVirtualTableStmt>(parser, QString::fromUtf8(c.sql));
        EXPECT_EQ(stmt.Arguments, c.arguments) << c.sql;
    }
}

TEST(SqlParser, Triggers)
{
    TSQLiteBaseParser parser;
    const auto &trigger = parseOne<TCreateTriggerStmt>(parser, QStringLiteral(
        "CREATE TRIGGER tr AFTER UPDATE OF a, b ON t BEGIN DELETE FROM x; END"));
    EXPECT_EQ(trigger.WhenClause, QStringLiteral("AFTER"));
    EXPECT_EQ(trigger.DatabaseEvent, QStringLiteral("UPDATE OF"));
    EXPECT_EQ(trigger.Columns, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(trigger.Statements.Count(), 1);

    // A temporary trigger on a table of another schema.
    const auto &temp = parseOne<TCreateTriggerStmt>(parser, QStringLiteral(
        "CREATE TEMP TRIGGER t AFTER INSERT ON main.x BEGIN SELECT 1; END"));
    EXPECT_TRUE(temp.Temp);
    EXPECT_EQ(temp.DatabaseName, QStringLiteral("main"));
    EXPECT_EQ(temp.TableName, QStringLiteral("x"));

    // Leniencies kept from the first design: no event, WITH in the body.
    EXPECT_TRUE(parser.ParseSQL(QStringLiteral("CREATE TRIGGER t ON x BEGIN WITH c AS (SELECT 1) SELECT * FROM c; END")));
    EXPECT_TRUE(parseOne<TCreateViewStmt>(parser, QStringLiteral("CREATE TEMP VIEW v AS SELECT 1")).Temp);
    EXPECT_FALSE(parseOne<TCreateViewStmt>(parser, QStringLiteral("CREATE TEMP VIEW v AS SELECT 1")).Temporary);
}

TEST(SqlParser, ExpressionItems)
{
    struct Case
    {
        const char *expr;
        const char *items;
    };
    const Case cases[] = {
        {"a + b * c", "[a, +, [b, *, [c]]]"},
        {"(a + b) * c", "[(, [a, +, [b]], ), *, [c]]"},
        {"x = 1 AND y = 2", "[x, =, [1, AND, [y, =, [2]]]]"},
        {"x NOT LIKE '%a%' ESCAPE '\\'", "[x, NOT, LIKE, ['%a%'], ESCAPE, ['\\']]"},
        {"x BETWEEN 1 AND 5", "[x, BETWEEN, [1], AND, [5]]"},
        {"x BETWEEN a * 2 AND 5", "[x, BETWEEN, [a, *, [2]], AND, [5]]"},
        {"x BETWEEN a + 1 AND b OR c", "[x, BETWEEN, [a, +, [1]], AND, [b, OR, [c]]]"},
        {"x IN (1, 2, 3)", "[x, IN, (, [1], ,, [2], ,, [3], )]"},
        {"x IN ()", "[x, IN, (, )]"},
        {"x IN main.t", "[x, IN, main, ., t]"},
        {"count(*)", "[count, (, *, )]"},
        {"count(DISTINCT a)", "[count, (, DISTINCT, [a], )]"},
        {"f()", "[f, (, )]"},
        {"CAST(x AS VARCHAR(10))", "[CAST, (, [x], AS, VARCHAR, (, 10, ), )]"},
        {"CAST(x AS UNSIGNED BIG INT)", "[CAST, (, [x], AS, UNSIGNED, BIG, INT, )]"},
        {"CASE WHEN a THEN 1 ELSE 2 END", "[CASE, WHEN, [a], THEN, [1], ELSE, [2], END]"},
        {"CASE a WHEN 1 THEN 2 END", "[CASE, [a], WHEN, [1], THEN, [2], END]"},
        {"(1, 2, 3)", "[(, [1], ,, [2], ,, [3], )]"},
        {"'abc'", "['abc']"},
        {"x COLLATE NOCASE", "[x, COLLATE, NOCASE]"},
        {"x COLLATE NOCASE = 'a'", "[x, COLLATE, NOCASE, =, ['a']]"},
        {"x IS NOT DISTINCT FROM y", "[x, IS, NOT, DISTINCT, FROM, [y]]"},
        {"x IS DISTINCT FROM y", "[x, IS, DISTINCT, FROM, [y]]"},
        {"x IS NOT NULL", "[x, IS, [NOT, NULL]]"},
        {"j->'a' ->> '$.b'", "[j, ->, ['a', ->>, ['$.b']]]"},
        {"a - > b", "<error>"},
        {"-a", "[-, a]"},
        {"@p + $q", "[@p, +, [$q]]"},
    };
    for (const Case &c : cases) {
        TSQLiteBaseParser parser;
        const QString sql = QStringLiteral("SELECT ") + QString::fromUtf8(c.expr);
        if (QLatin1String(c.items) == QLatin1String("<error>")) {
            EXPECT_FALSE(parser.ParseSQL(sql)) << c.expr;
            continue;
        }
        EXPECT_EQ(dump(firstColumnExpr(parser, sql)), QString::fromUtf8(c.items)) << c.expr;
    }
    // Parameters are never names: they keep their form when written.
    TSQLiteBaseParser parser;
    const TExpr &params = firstColumnExpr(parser, QStringLiteral("SELECT @p + $q"));
    EXPECT_EQ(params.Text(), QStringLiteral("@p + $q"));
}

TEST(SqlParser, WindowsAndRaise)
{
    TSQLiteBaseParser parser;
    const TExpr &call = firstColumnExpr(parser, QStringLiteral(
        "SELECT sum(x) FILTER (WHERE x > 0) OVER (PARTITION BY y ORDER BY z ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW)"));
    EXPECT_EQ(dump(call), QStringLiteral(
        "[sum, (, [x], ), FILTER, (, WHERE, [x, >, [0]], ), OVER, "
        "[(, PARTITION, BY, [y], ORDER, BY, <node>, ROWS, BETWEEN, UNBOUNDED, PRECEDING, AND, CURRENT, ROW, )]]"));

    const auto &select = parseOne<TSelectStmt>(parser, QStringLiteral("SELECT RAISE(ABORT, 'no'), RAISE(IGNORE)"));
    const auto *abort = dynamic_cast<TRaise *>(select.SelectCore()->Columns[0]->Expr()->Items()[0]);
    ASSERT_TRUE(abort);
    EXPECT_EQ(abort->RaiseKind, QStringLiteral("ABORT"));
    EXPECT_EQ(abort->ErrorMessage, QStringLiteral("'no'"));
    const auto *ignore = dynamic_cast<TRaise *>(select.SelectCore()->Columns[1]->Expr()->Items()[0]);
    ASSERT_TRUE(ignore);
    EXPECT_TRUE(ignore->ErrorMessage.isEmpty());
}

TEST(SqlParser, DeepNestingEndsWithItsOwnError)
{
    struct Case
    {
        QString sql;
        bool ok;
    };
    auto parens = [](int n) {
        return QStringLiteral("SELECT ") + QString(n, QLatin1Char('(')) + QLatin1Char('1') + QString(n, QLatin1Char(')'));
    };
    auto subqueries = [](int n) {
        QString sql;
        for (int i = 0; i < n; ++i)
            sql += QStringLiteral("SELECT (");
        sql += QLatin1Char('1') + QString(n, QLatin1Char(')'));
        return sql;
    };
    const Case cases[] = {
        {parens(900), true},
        {parens(1000), false},
        {parens(10000), false},
        {subqueries(400), true},
        {subqueries(10000), false},
        {QStringLiteral("CREATE TABLE t (a CHECK (") + parens(20000).mid(7) + QStringLiteral("))"), false},
    };
    for (const Case &c : cases) {
        TSQLiteBaseParser parser;
        EXPECT_EQ(parser.ParseSQL(c.sql), c.ok) << c.sql.size();
        if (!c.ok) {
            // Exactly one error, and the parse stops at it.
            EXPECT_EQ(errorCodes(parser), std::vector<int>{errNestingTooDeep});
        }
        for (const auto &stmt : parser.SQLList()) {
            try {
                EXPECT_FALSE(stmt->Text().isEmpty());
            } catch (const ESQLWriterError &) {
                // an incomplete node may refuse to be written; it must not crash
            }
        }
    }
}

TEST(SqlParser, LongOperatorChainsAreReadWrittenAndFreedWithoutRecursion)
{
    // On a thread with a 1 MiB stack, a chain of 20,000 terms overflows any reader, writer or
    // destructor that recurses once per term, as 100,000 terms would on the main thread's 8 MiB.
    const int terms = 20000;
    for (const char *op : {" OR ", " + ", " || ", " = ", " LIKE "}) {
        QStringList parts;
        for (int i = 0; i < terms; ++i)
            parts << QStringLiteral("x%1").arg(i % 10);
        const QString sql = QStringLiteral("SELECT * FROM t WHERE ") + parts.join(QLatin1String(op));
        bool parsed = false;
        QString text;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            TSQLiteBaseParser parser;
            parsed = parser.ParseSQL(sql);
            if (!parsed)
                return;
            const auto *select = dynamic_cast<TSelectStmt *>(parser.SQLList()[0]);
            if (select)
                text = select->SelectCore()->Where()->Text();
        }));
        thread->setStackSize(1024 * 1024);
        thread->start();
        ASSERT_TRUE(thread->wait(QDeadlineTimer(std::chrono::minutes(5)))) << op;
        ASSERT_TRUE(parsed) << op;
        EXPECT_TRUE(text.startsWith(QStringLiteral("[x0]"))) << op;
        EXPECT_TRUE(text.endsWith(QStringLiteral("[x9]"))) << op;
        EXPECT_EQ(text.count(QStringLiteral("[x")), terms) << op;
    }
}

TEST(SqlParser, ExpressionTextParsesThroughTheGrammar)
{
    SetSQLTextParser(ParseSQLWithGrammar);
    TExpr expr;
    expr.SetText(QStringLiteral("a + f(b, 'c')"));
    EXPECT_EQ(expr.Text(), QStringLiteral("[a] + F ([b], 'c')"));
    EXPECT_THROW(expr.SetText(QStringLiteral("a +")), Exception);
    EXPECT_THROW(expr.SetText(QStringLiteral("a, b")), Exception);

    TCreateTriggerStmt trigger;
    trigger.SetTriggerBody(QStringLiteral("UPDATE t SET a = 1; DELETE FROM u;"));
    EXPECT_EQ(trigger.Statements.Count(), 2);
}

namespace {

// What a text means to SQLite: the bytecode it compiles to (without the statement's own
// text), or its error; for a CREATE TABLE, the columns and options of the table it makes.
QString sqliteMeaning(const QString &sql)
{
    testing_sql::SqliteCheck db;
    EXPECT_EQ(db.Exec(QStringLiteral("CREATE TABLE t1(a INTEGER PRIMARY KEY, b TEXT)")), QString());
    std::vector<QString> rows;
    QString error;
    if (sql.startsWith(QLatin1String("CREATE TABLE"), Qt::CaseInsensitive)) {
        error = db.Query(sql);
        if (error.isEmpty()) {
            db.Query(QStringLiteral("SELECT name, type, pk, \"notnull\" FROM pragma_table_xinfo('q')"), &rows);
            db.Query(QStringLiteral("SELECT strict FROM pragma_table_list WHERE name = 'q'"), &rows);
            db.Query(QStringLiteral("EXPLAIN INSERT INTO q DEFAULT VALUES"), &rows);
        }
    } else {
        error = db.Query(QStringLiteral("EXPLAIN ") + sql, &rows);
    }
    if (!error.isEmpty())
        return QStringLiteral("error: ") + error.toLower();
    QString text;
    // A virtual table's address differs from run to run.
    static const QRegularExpression vtab(QStringLiteral("vtab:[0-9A-Fa-f]+"));
    for (const QString &row : rows)
        text += (row.startsWith(QLatin1String("0|Init|")) ? QStringLiteral("Init") : QString(row).replace(vtab, QStringLiteral("vtab")))
                + QLatin1Char('\n');
    return text;
}

} // namespace

TEST(SqlParser, ReadsWhatSqliteReadsAndWritesItBackWithItsMeaning)
{
    const char *const accepted[] = {
        // Operators after ISNULL, NOT NULL and IN; prefix operators in a row.
        "SELECT a ISNULL = 1, b NOT NULL <> 0, 1 IN (1) = 1, a IN t1 IS NOT NULL FROM t1",
        "SELECT NOT - 1, - - 1, ~ ~ 2, 1 IS NOT NOT 1",
        // IN a table-valued function; TRUE and FALSE as calls and as a table alias.
        "SELECT 1 IN json_each('[1]'), 2 NOT IN main.json_each('[2]')",
        "SELECT FALSE(), true()",
        "SELECT true.a FROM t1 AS true",
        // COLLATE chains, and an ordering term that goes on after its COLLATE.
        "SELECT b COLLATE nocase COLLATE rtrim = 'x' FROM t1",
        "SELECT a FROM t1 ORDER BY b COLLATE nocase = 'x', b COLLATE nocase DESC",
        // Transaction names.
        "BEGIN TRANSACTION t", "COMMIT TRANSACTION t", "END TRANSACTION t", "ROLLBACK TRANSACTION t",
        // OVER, FILTER, WINDOW and OFFSET as names where no clause follows.
        "SELECT max(a) OVER, 1 FROM t1", "SELECT a filter FROM t1 window", "SELECT a offset FROM t1 offset",
        // Tcl-style parameters; a column list before DEFAULT VALUES; join words in any order.
        "SELECT $a::b, $c(d), :1", "INSERT INTO t1(b) DEFAULT VALUES",
        "SELECT * FROM t1 LEFT NATURAL JOIN t1 AS x",
        // Table options after a comma; GENERATED and a quoted word inside a type name; the last
        // NOT NULL deciding the conflict.
        "CREATE TABLE q (a INT), STRICT", "CREATE TABLE q (a INT GENERATED, b INT always)",
        "CREATE TABLE q (c DOUBLE PRECISION 'x', d 'quoted' TYPE)",
        "CREATE TABLE q (a NOT NULL ON CONFLICT IGNORE NOT NULL)",
        "CREATE TABLE q (a NOT NULL ON CONFLICT IGNORE NULL ON CONFLICT REPLACE)",
        // A quoted name as a pragma value; CURRENT_TIMESTAMP as an indexed value.
        "PRAGMA table_info([t1])", "CREATE INDEX i ON t1(a, CURRENT_TIMESTAMP)",
        // Every kind of value a pragma takes.
        "PRAGMA cache_size = +2000", "PRAGMA cache_size(-2000)", "PRAGMA journal_mode = 'wal'",
        "PRAGMA foreign_keys = ON", "PRAGMA secure_delete = DELETE", "PRAGMA synchronous = FULL",
        "PRAGMA temp_store = DEFAULT", "PRAGMA foreign_keys = true",
        // WITH as a name where no query can start; a keyword as a bare default; COLLATE inside
        // a default's parentheses.
        "SELECT with.a, - with.a FROM t1 AS with", "CREATE TABLE q (a DEFAULT key, b DEFAULT ('x' COLLATE nocase))",
        // Any word after a generated column's expression is its storage; SQLite fails the
        // column unless it is STORED or VIRTUAL, and so must the written text.
        "CREATE TABLE q (a AS (1) STORED, b AS (2) foo)",
        // A table-valued function's alias may be an operator word elsewhere; after a comma in
        // a row value WITH is a name.
        "SELECT like.value FROM json_each('[1]') like", "SELECT (1, with.a) = (1, 2) FROM t1 AS with",
        // COLLATE inside a subquery of an ordering term; a cast to no type; the alias and the
        // key of ATTACH as expressions; a constraint name standing alone; a DEFERRABLE clause
        // of its own; AUTOINCREMENT inside a table's key.
        "SELECT 1 ORDER BY EXISTS (SELECT 1 COLLATE nocase)", "SELECT CAST(1 AS), CAST(a AS) FROM t1",
        "ATTACH 'x.db' AS aux KEY x", "ATTACH ? AS ?", "ATTACH 'x.db' AS 'a' || 'b' KEY :k",
        "CREATE TABLE q (a CONSTRAINT c1)", "CREATE TABLE q (a, CONSTRAINT c1)",
        "CREATE TABLE q (a NOT NULL DEFERRABLE INITIALLY DEFERRED)",
        "CREATE TABLE q (id INTEGER, PRIMARY KEY (id AUTOINCREMENT))",
        // A number followed by a parameter or a literal is no illegal token.
        "SELECT ?1abc, 1'a', 1[b], 0x1Fg FROM t1",
        // ALL where DISTINCT may stand in a call; a sign before any literal of a default; a
        // bracketed name holding "[".
        "SELECT count(all a), sum(ALL b), count(DISTINCT a) FROM t1",
        "CREATE TABLE q (a DEFAULT -'hello', b DEFAULT +NULL, c DEFAULT -x'01', d DEFAULT -CURRENT_TIME)",
        "CREATE TABLE q ([br[ack] INT, b, UNIQUE ([br[ack]))", "SELECT [br[ack] FROM (SELECT 1 AS [br[ack])",
    };
    for (const char *sql : accepted) {
        const QString text = QString::fromUtf8(sql);
        TSQLiteBaseParser parser;
        ASSERT_TRUE(parser.ParseSQL(text)) << sql << "\n" << qPrintable(parser.ListStream());
        ASSERT_EQ(parser.SQLList().Count(), 1) << sql;
        const QString written = parser.SQLList().First()->Text();
        const QString meaning = sqliteMeaning(text);
        EXPECT_FALSE(meaning.contains(QLatin1String("syntax error"))) << sql;
        EXPECT_EQ(sqliteMeaning(written), meaning) << sql << "\nwritten: " << qPrintable(written);
    }
}

TEST(SqlParser, AddedColumnKeepsASignedLiteralDefault)
{
    // The default of an added column is what the rows already there read: written back, the
    // statement must give them the same value, judged by quote() and typeof().
    const char *const statements[] = {
        "ALTER TABLE t1 ADD COLUMN e TEXT DEFAULT -'hello'",
        "ALTER TABLE t1 ADD COLUMN e DEFAULT +'7'",
        "ALTER TABLE t1 ADD COLUMN e DEFAULT -x'01'",
        "ALTER TABLE t1 ADD COLUMN e DEFAULT +NULL",
    };
    const auto valuesAfter = [](const QString &sql) {
        testing_sql::SqliteCheck db;
        EXPECT_EQ(db.Exec(QStringLiteral("CREATE TABLE t1(a INTEGER PRIMARY KEY, b TEXT); INSERT INTO t1 VALUES (1, 'x')")),
                  QString());
        const QString error = db.Exec(sql);
        std::vector<QString> rows;
        db.Query(QStringLiteral("INSERT INTO t1(a) VALUES (2)"));
        db.Query(QStringLiteral("SELECT quote(e), typeof(e) FROM t1 ORDER BY a"), &rows);
        return error + QStringList(rows.begin(), rows.end()).join(QLatin1Char(','));
    };
    for (const char *sql : statements) {
        const QString text = QString::fromUtf8(sql);
        TSQLiteBaseParser parser;
        ASSERT_TRUE(parser.ParseSQL(text)) << sql << "\n" << qPrintable(parser.ListStream());
        const QString written = parser.SQLList().First()->Text();
        const QString expected = valuesAfter(text);
        EXPECT_TRUE(expected.contains(QLatin1Char('|'))) << sql << ": " << qPrintable(expected);
        EXPECT_EQ(valuesAfter(written), expected) << sql << "\nwritten: " << qPrintable(written);
    }
}

TEST(SqlParser, NamesUnderDoubleQuotesNeverTurnIntoTexts)
{
    // SQLite reads a double-quoted name that stands alone in an expression and matches no
    // column as a text: a misspelt column written back in double quotes would make a failing
    // statement run with a constant. Qualified names and names already quoted keep their form.
    ScopedWriterSettings settings(csUpper, QStringLiteral("\"\""));
    const char *const texts[] = {
        "SELECT zz FROM t1", "SELECT a, key FROM t1", "UPDATE t1 SET b = zz WHERE zz = 1",
        "SELECT a FROM t1 ORDER BY zz", "CREATE INDEX i ON t1(zz)", "CREATE INDEX i ON t1(zz COLLATE nocase, b)",
        "SELECT \"zz\", t1.b, [b] FROM t1", "DELETE FROM t1 WHERE b IN (SELECT zz)",
    };
    for (const char *sql : texts) {
        const QString text = QString::fromUtf8(sql);
        TSQLiteBaseParser parser;
        ASSERT_TRUE(parser.ParseSQL(text)) << sql << "\n" << qPrintable(parser.ListStream());
        const QString written = parser.SQLList().First()->Text();
        EXPECT_TRUE(written.contains(QLatin1String("\"t1\""))) << qPrintable(written);
        EXPECT_EQ(sqliteMeaning(written), sqliteMeaning(text)) << sql << "\nwritten: " << qPrintable(written);
    }
}

TEST(SqlParser, TableDefinitionsKeepWhatSqliteMakesOfThem)
{
    // The order of constraints means something to SQLite: of a UNIQUE and a PRIMARY KEY on the
    // same columns the first makes the index (its order and collation), and an unnamed CHECK
    // takes the name of the CONSTRAINT before it. A declared type of 16 or more characters
    // loses a trailing ALWAYS, blanks counted as written.
    const char *const tables[] = {
        "CREATE TABLE q (a UNIQUE PRIMARY KEY DESC)",
        "CREATE TABLE q (a, b, UNIQUE (a DESC), PRIMARY KEY (a COLLATE nocase))",
        "CREATE TABLE q (a CHECK (0 < a) CONSTRAINT c NOT NULL CHECK (1 < a))",
        "CREATE TABLE q (a CONSTRAINT c NULL CHECK (0 < a))",
        "CREATE TABLE q (a INT          always, b INT GENERATED)",
    };
    auto meaning = [](const QString &sql) {
        testing_sql::SqliteCheck db;
        QString error = db.Query(sql);
        if (!error.isEmpty())
            return error;
        std::vector<QString> rows;
        db.Query(QStringLiteral("SELECT name, type FROM pragma_table_xinfo('q')"), &rows);
        db.Query(QStringLiteral("SELECT i.origin, x.name, x.\"desc\", x.coll FROM pragma_index_list('q') AS i, "
                                "pragma_index_xinfo(i.name) AS x WHERE x.key"), &rows);
        rows.push_back(db.Query(QStringLiteral("INSERT INTO q VALUES (0)")));
        QStringList lines(rows.begin(), rows.end());
        return lines.join(QLatin1Char('\n'));
    };
    // The message of an unnamed CHECK is its text as written: names bare, as in the source.
    ScopedWriterSettings settings(csUpper, QStringLiteral("\"\""));
    for (const char *sql : tables) {
        const QString text = QString::fromUtf8(sql);
        TSQLiteBaseParser parser;
        ASSERT_TRUE(parser.ParseSQL(text)) << sql << "\n" << qPrintable(parser.ListStream());
        const QString written = parser.SQLList().First()->Text();
        EXPECT_EQ(meaning(written).toStdString(), meaning(text).toStdString()) << sql << "\nwritten: " << qPrintable(written);
    }
}

TEST(SqlParser, DetachTakesAnExpressionAsWritten)
{
    // A parameter or a number is a value that gives the name, not a name to quote.
    for (const char *sql : {"DETACH ?", "DETACH DATABASE :name", "DETACH 'a' || 'b'"}) {
        TSQLiteBaseParser parser;
        const auto &detach = parseOne<TDetachStmt>(parser, QString::fromUtf8(sql));
        EXPECT_TRUE(detach.NameIsExpression) << sql;
        EXPECT_EQ(detach.Text(), QString::fromUtf8(sql));
    }
}

TEST(SqlParser, IndexedColumnGoingOnAfterItsCollateIsAnExpression)
{
    TSQLiteBaseParser parser;
    const auto &index = parseOne<TCreateIndexStmt>(
        parser, QStringLiteral("CREATE INDEX i ON t1(b COLLATE nocase NOT NULL COLLATE rtrim, a COLLATE nocase DESC)"));
    ASSERT_EQ(index.Columns.Count(), 2);
    EXPECT_EQ(index.Columns[0]->ColumnName, QString());
    EXPECT_EQ(index.Columns[0]->ExprText(), QStringLiteral("[b] COLLATE [nocase] NOT NULL COLLATE [rtrim]"));
    EXPECT_EQ(index.Columns[1]->ColumnName, QStringLiteral("a"));
    EXPECT_EQ(index.Columns[1]->Collation, QStringLiteral("nocase"));
}

TEST(SqlParser, RefusesWhatSqliteRefuses)
{
    const char *const refused[] = {
        // Reserved words are no names, so invalid text is never written back as valid SQL.
        "SELECT b -> FROM t1", "CREATE TABLE t (ON)", "SELECT 1 NULL", "SELECT a AS FROM FROM t1",
        "SELECT a FROM t1 ORDER BY a COLLATE nocase ON",
        // Statements and clauses SQLite does not have.
        "WITH a AS (SELECT 1) WITH b AS (SELECT 2) SELECT 1", "SELECT 1 NOT DISTINCT FROM 2",
        "SELECT CAST(1 AS INT(1 2))", "SELECT CAST(1 AS INT(a))",
        "SELECT * FROM t1 OUTER JOIN t1 AS x", "SELECT * FROM t1 INNER LEFT JOIN t1 AS x",
        "SELECT $a(b c)", "SELECT $",
        // A pragma value is one number, name or string: an operator, nothing or a parameter
        // would otherwise be written back quoted as a valid value.
        "PRAGMA user_version = ||", "PRAGMA table_info())", "PRAGMA user_version =",
        "PRAGMA user_version = ?", "PRAGMA user_version = x'01'",
        // GENERATED after a generated column's expression is its storage word; CAST starts an
        // expression, so it is no database name.
        "CREATE TABLE q (a AS (1) GENERATED ALWAYS AS (2))", "DETACH cast", "SELECT (with.a) FROM t1 AS with",
        // An indexed column and an ATTACH alias are expressions, which CAST starts; the join
        // words are names, but no words of a type.
        "CREATE TABLE q (a, UNIQUE (cast DESC))", "ATTACH 'x' AS cast", "SELECT CAST(1 AS cross)",
        "CREATE TABLE q (a INT cross)",
        // A number that runs straight into a name is one illegal token to SQLite (not so a
        // hexadecimal number: 0x1Fg is 0x1F with the alias g), though the
        // scanner reads a number and a name; so are names with characters SQLite takes in no
        // name. Written back, they would be a number with an alias and quoted names.
        "SELECT 123abc", "SELECT 1from t1", "SELECT .5x", "SELECT 1.5e3e", "SELECT 2.x",
        "SELECT 1 IS #1", "SELECT a FROM t1 WHERE ^x", "SELECT a{b} FROM t1", "SELECT b@c FROM t1",
        // No column after a table constraint.
        "CREATE TABLE q (a, PRIMARY KEY (a), b)", "CREATE TABLE q (a, CHECK (a > 0) b INT)",
    };
    testing_sql::SqliteCheck db;
    ASSERT_EQ(db.Exec(QStringLiteral("CREATE TABLE t1(a INTEGER PRIMARY KEY, b TEXT)")), QString());
    for (const char *sql : refused) {
        const QString text = QString::fromUtf8(sql);
        const QString sqlite = db.Query(text, nullptr, false);
        EXPECT_TRUE(sqlite.contains(QLatin1String("syntax error")) || sqlite.contains(QLatin1String("unrecognized token"))
                    || sqlite.contains(QLatin1String("unknown join type")) || sqlite.contains(QLatin1String("incomplete input")))
            << sql << ": " << qPrintable(sqlite);
        TSQLiteBaseParser parser;
        EXPECT_FALSE(parser.ParseSQL(text)) << sql;
    }
    // SQLite refuses these after reading them; the writer would keep only one primary key, and
    // move a temporary trigger's schema to its table.
    const char *const refusedLater[] = {
        "CREATE TABLE q (a PRIMARY KEY PRIMARY KEY)", "CREATE TABLE q (a PRIMARY KEY, b, PRIMARY KEY (b))",
        "CREATE TABLE q (a, b, PRIMARY KEY (a), PRIMARY KEY (b))",
        "CREATE TABLE q (a INTEGER PRIMARY KEY, b INTEGER PRIMARY KEY)",
        "CREATE TEMP TRIGGER main.tr AFTER INSERT ON t1 BEGIN SELECT 1; END",
        "CREATE TEMPORARY TRIGGER temp.tr AFTER INSERT ON t1 BEGIN SELECT 1; END",
    };
    for (const char *sql : refusedLater) {
        const QString text = QString::fromUtf8(sql);
        EXPECT_FALSE(db.Query(text, nullptr, false).isEmpty()) << sql;
        TSQLiteBaseParser parser;
        EXPECT_FALSE(parser.ParseSQL(text)) << sql;
    }
    // A second generated clause fails the statement in SQLite; kept alone it would succeed.
    TSQLiteBaseParser parser;
    EXPECT_FALSE(parser.ParseSQL(QStringLiteral("CREATE TABLE q (a AS (1) AS (2))")));
    EXPECT_EQ(db.Query(QStringLiteral("CREATE TABLE q (a AS (1) AS (2))"), nullptr, false),
              QStringLiteral("error in generated column \"a\""));
}

TEST(SqlParser, TriggerKeepsTheSchemaOfItsTableWhereItWasWritten)
{
    // A trigger that is not temporary watches a table of its own schema: SQLite refuses one on
    // a table of another, and the text written back must not move the table's schema to the
    // trigger's name. A temporary trigger names the schema of its table alone.
    struct Case
    {
        const char *sql;
        const char *written;
        const char *tableSchema;
    };
    const Case cases[] = {
        {"CREATE TRIGGER tr AFTER INSERT ON aux.t BEGIN SELECT 1; END",
         "CREATE TRIGGER [tr] AFTER INSERT ON [aux].[t]", "aux"},
        {"CREATE TRIGGER aux.tr AFTER INSERT ON aux.t BEGIN SELECT 1; END",
         "CREATE TRIGGER [aux].[tr] AFTER INSERT ON [aux].[t]", "aux"},
        {"CREATE TRIGGER aux.tr AFTER INSERT ON t BEGIN SELECT 1; END",
         "CREATE TRIGGER [aux].[tr] AFTER INSERT ON [t]", "aux"},
        {"CREATE TEMP TRIGGER tr AFTER INSERT ON aux.t BEGIN SELECT 1; END",
         "CREATE TEMP TRIGGER [tr] AFTER INSERT ON [aux].[t]", "aux"},
        {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END", "CREATE TRIGGER [tr] AFTER INSERT ON [t]", ""},
    };
    for (const Case &c : cases) {
        TSQLiteBaseParser parser;
        const auto &trigger = parseOne<TCreateTriggerStmt>(parser, QString::fromUtf8(c.sql));
        EXPECT_TRUE(trigger.Text().startsWith(QString::fromUtf8(c.written))) << qPrintable(trigger.Text());
        EXPECT_EQ(trigger.TableSchemaName(), QString::fromUtf8(c.tableSchema)) << c.sql;
    }
}

TEST(SqlParser, DeferrableClauseOfItsOwnDefersTheLastForeignKey)
{
    // SQLite applies a DEFERRABLE clause that follows no REFERENCES of its own column to the
    // foreign key read last in the table: here the one of column a.
    TSQLiteBaseParser parser;
    const auto &table = parseOne<TCreateTableStmt>(
        parser, QStringLiteral("CREATE TABLE q (a REFERENCES p (id), b NOT NULL DEFERRABLE INITIALLY DEFERRED)"));
    ASSERT_EQ(table.ColumnDefs[0]->ForeignKeys.Count(), 1);
    const TForeignKeyClause &clause = *table.ColumnDefs[0]->ForeignKeys[0]->ForeignKeyClause();
    EXPECT_EQ(clause.Deferrable, QStringLiteral("DEFERRABLE"));
    EXPECT_EQ(clause.Initially, QStringLiteral("DEFERRED"));
    // And the written table defers the check to the commit, as the original does.
    auto behaviour = [](const QString &sql) {
        testing_sql::SqliteCheck db;
        QStringList results;
        results << db.Exec(QStringLiteral("PRAGMA foreign_keys = ON; CREATE TABLE p (id INTEGER PRIMARY KEY)"))
                << db.Exec(sql) << db.Exec(QStringLiteral("BEGIN; INSERT INTO q (a, b) VALUES (5, 1)"))
                << db.Exec(QStringLiteral("COMMIT"));
        return results.join(QLatin1Char('|'));
    };
    const QString original = QStringLiteral("CREATE TABLE q (a REFERENCES p (id), b NOT NULL DEFERRABLE INITIALLY DEFERRED)");
    EXPECT_EQ(behaviour(original), QStringLiteral("|||FOREIGN KEY constraint failed"));
    EXPECT_EQ(behaviour(table.Text()), behaviour(original)) << qPrintable(table.Text());
}

TEST(SqlParser, ResultColumnsKeepTheTextTheyAreNamedAfter)
{
    // SQLite names a result column without alias after its text as written, unless it is a
    // plain column reference; a text that the layout would change gets that name as an alias.
    struct Case
    {
        const char *sql;
        const char *written;
    };
    const Case cases[] = {
        {"SELECT count(*), b+c, a FROM t1", "SELECT \r\n       count(*), \r\n       b+c, \r\n       [a]\r\nFROM   [t1]"},
        {"SELECT max( a ) /* top */ FROM t1", "SELECT max( a ) /* top */\r\nFROM   [t1]"},
        {"SELECT a+1 AS x FROM t1", "SELECT [a] + 1 AS [x]\r\nFROM   [t1]"},
        {"SELECT a +\n 1 FROM t1", "SELECT [a] + 1 AS 'a +\n 1'\r\nFROM   [t1]"},
        {"SELECT 'a' || 'b' -- note\n FROM t1", "SELECT 'a' || 'b' AS '''a'' || ''b'' -- note'\r\nFROM   [t1]"},
        // A name that a FULL join merges is read as a function of both sides, named as written.
        {"SELECT id, t1.id FROM t1 NATURAL FULL JOIN t2",
         "SELECT \r\n       id, \r\n       [t1].[id]\r\nFROM   [t1]\r\n       NATURAL FULL JOIN [t2]"},
        {"INSERT INTO t1 (a) VALUES (1) RETURNING a*2, a", "RETURNING a*2, \r\n[a]"},
    };
    for (const Case &c : cases) {
        TSQLiteBaseParser parser;
        ASSERT_TRUE(parser.ParseSQL(QString::fromUtf8(c.sql))) << c.sql << qPrintable(parser.ListStream());
        const QString written = parser.SQLList().First()->Text();
        EXPECT_TRUE(written.endsWith(QString::fromUtf8(c.written))) << c.sql << "\nwritten: " << qPrintable(written);
        // Written again, the text stays as it is.
        TSQLiteBaseParser again;
        ASSERT_TRUE(again.ParseSQL(written)) << qPrintable(written);
        EXPECT_EQ(again.SQLList().First()->Text(), written);
    }
}
