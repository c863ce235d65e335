/*
 * Builds CREATE TABLE trees by hand and compares the text they write, from a whole statement down
 * to column definitions, constraints, type names and index columns. Parts are made as unique
 * pointers, filled in and then moved into their parent, which leaves the local pointer empty.
 * Where both quote styles are checked, the first expected text has square brackets and the second
 * double quotes. The last test also sets an index expression from text, for which it installs a
 * parser.
 */
#include "SqlTestSupport.h"
#include "TestSqlParser.h"
#include "Vmx.SQLite3.CreateTableStmt.h"
#include "Vmx.SQLite3.SelectStmt.h"

#include <gtest/gtest.h>

using namespace vmx;
using testing_sql::exprOf;

namespace {

// Splits the type at blanks, so a type of two words becomes two entries in Names. An empty type
// leaves the list untouched, and the column is written as its name alone.
std::unique_ptr<TColumnDef> columnDef(const QString &name, const QString &type = QString())
{
    auto c = std::make_unique<TColumnDef>();
    c->ColumnName = name;
    if (!type.isEmpty())
        c->TypeName().Names = type.split(QLatin1Char(' '));
    return c;
}

// Makes an index column that is a bare name: the two empty strings mean no collation and no
// direction.
std::unique_ptr<TIndexColumn> indexColumn(const QString &name)
{
    return std::make_unique<TIndexColumn>(nullptr, name, QString(), QString());
}

} // namespace

TEST(SqlCreateTableStmt, DocumentedExample)
{
    TCreateTableStmt stmt;
    stmt.TableName = QStringLiteral("t");
    auto id = columnDef(QStringLiteral("id"), QStringLiteral("INTEGER"));
    id->PrimaryKey = true;
    id->PrimaryKeyAutoincrement = true;
    stmt.ColumnDefs.Add(std::move(id));
    auto name = columnDef(QStringLiteral("name"), QStringLiteral("TEXT"));
    name->NotNull = true;
    name->DefaultValue = QStringLiteral("'x'");
    stmt.ColumnDefs.Add(std::move(name));
    auto unique = std::make_unique<TUniqueTableConstraint>();
    unique->Columns.Add(indexColumn(QStringLiteral("name")));
    stmt.UniqueConstraints.Add(std::move(unique));
    // With several entries in the parentheses, columns and constraints start lines of their own; a
    // table with a single column, as in the next test, stays on one line.
    ExpectUnderBothQuotes(stmt, QStringLiteral("CREATE TABLE [t](\r\n"
                                               "  [id] INTEGER PRIMARY KEY AUTOINCREMENT, \r\n"
                                               "  [name] TEXT NOT NULL DEFAULT 'x', \r\n"
                                               "  UNIQUE([name]))"),
                          // An indexed column is an expression to SQLite: never double-quoted.
                          QStringLiteral("CREATE TABLE \"t\"(\r\n"
                                         "  \"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \r\n"
                                         "  \"name\" TEXT NOT NULL DEFAULT 'x', \r\n"
                                         "  UNIQUE(name))"));
    // Keywords follow the case setting, but INTEGER and TEXT do not: type names are written as
    // they were given.
    ScopedWriterSettings lower(csLower);
    EXPECT_EQ(stmt.Text(), QStringLiteral("create table [t](\r\n"
                                          "  [id] INTEGER primary key autoincrement, \r\n"
                                          "  [name] TEXT not null default 'x', \r\n"
                                          "  unique([name]))"));
    EXPECT_EQ(stmt.SQLCommand, scCreateTable);
}

TEST(SqlCreateTableStmt, HeadsOptionsAndConstraintOrder)
{
    TCreateTableStmt stmt;
    stmt.Temp = true;
    stmt.IfNotExists = true;
    stmt.DatabaseName = QStringLiteral("temp");
    stmt.TableName = QStringLiteral("t");
    stmt.ColumnDefs.Add(columnDef(QStringLiteral("a")));
    EXPECT_EQ(stmt.Text(), QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS [temp].[t]([a])"));
    // Temp is still true here, so this shows that Temporary wins when both are set.
    stmt.Temporary = true;
    stmt.Strict = true;
    stmt.WithoutRowid = true;
    EXPECT_EQ(stmt.Text(), QStringLiteral("CREATE TEMPORARY TABLE IF NOT EXISTS [temp].[t]([a]) STRICT, WITHOUT ROWID"));
    stmt.Strict = false;
    EXPECT_TRUE(stmt.Text().endsWith(QStringLiteral("([a]) WITHOUT ROWID")));

    // Constraints are written primary key, foreign keys, checks, uniques, whatever the order
    // they were added in.
    TCreateTableStmt all;
    all.TableName = QStringLiteral("c");
    all.ColumnDefs.Add(columnDef(QStringLiteral("a")));
    all.ColumnDefs.Add(columnDef(QStringLiteral("b")));
    auto unique = std::make_unique<TUniqueTableConstraint>(QStringLiteral("uq"));
    unique->Columns.Add(indexColumn(QStringLiteral("b")));
    unique->ConflictClause = QStringLiteral("ignore");
    all.UniqueConstraints.Add(std::move(unique));
    auto check = std::make_unique<TCheckConstraint>();
    // Check text given as a string is trimmed and otherwise written as it stands, so a gets no
    // quotes in either style. The tree form in the next test does quote its names.
    check->ExprText = QStringLiteral("  a > 0 ");
    all.CheckConstraints.Add(std::move(check));
    auto fk = std::make_unique<TForeignKeyTableConstraint>(QStringLiteral("fk"));
    fk->Columns = QStringList{"a"};
    auto clause = std::make_unique<TForeignKeyClause>();
    clause->ParentTable = QStringLiteral("p");
    clause->ParentColumns = QStringList{"id"};
    clause->ProcessRule({fkwOnDelete, QStringLiteral("set null"), QString()});
    clause->ProcessRule({fkwOnUpdate, QStringLiteral("restrict"), QString()});
    // A second rule for the same event replaces the first: CASCADE is written and RESTRICT is not.
    // The third value adds MATCH SIMPLE after the actions.
    clause->ProcessRule({fkwOnUpdate, QStringLiteral("cascade"), QStringLiteral("simple")});
    clause->Deferrable = QStringLiteral("not deferrable");
    clause->Initially = QStringLiteral("deferred");
    fk->SetForeignKeyClause(std::move(clause));
    all.ForeignKeys.Add(std::move(fk));
    // The table's primary key has no constraint object of its own; its name, columns and conflict
    // clause are fields of the statement. Set last here, it is still written first.
    all.PrimaryKeyConstraintName = QStringLiteral("pk");
    all.PrimaryKeyColumns.Add(indexColumn(QStringLiteral("a")));
    all.PrimaryKeyColumns.Add(std::make_unique<TIndexColumn>(nullptr, QStringLiteral("b"), QString(), QStringLiteral("desc")));
    all.PrimaryKeyConflictClause = QStringLiteral("replace");
    // The double-quoted form separates two kinds of name. Foreign key columns can be nothing but
    // names and are quoted, while primary key and unique columns are expressions to SQLite, which
    // may read a double-quoted word as a string.
    ExpectUnderBothQuotes(all, QStringLiteral(
        "CREATE TABLE [c](\r\n"
        "  [a], \r\n"
        "  [b], \r\n"
        "  CONSTRAINT [pk] PRIMARY KEY([a], [b] DESC) ON CONFLICT REPLACE, \r\n"
        "  CONSTRAINT [fk] FOREIGN KEY([a]) REFERENCES [p]([id]) ON DELETE SET NULL ON UPDATE CASCADE"
        " MATCH SIMPLE NOT DEFERRABLE INITIALLY DEFERRED, \r\n"
        "  CHECK(a > 0), \r\n"
        "  CONSTRAINT [uq] UNIQUE([b]) ON CONFLICT IGNORE)"), QStringLiteral(
        "CREATE TABLE \"c\"(\r\n"
        "  \"a\", \r\n"
        "  \"b\", \r\n"
        "  CONSTRAINT \"pk\" PRIMARY KEY(a, b DESC) ON CONFLICT REPLACE, \r\n"
        "  CONSTRAINT \"fk\" FOREIGN KEY(\"a\") REFERENCES \"p\"(\"id\") ON DELETE SET NULL ON UPDATE CASCADE"
        " MATCH SIMPLE NOT DEFERRABLE INITIALLY DEFERRED, \r\n"
        "  CHECK(a > 0), \r\n"
        "  CONSTRAINT \"uq\" UNIQUE(b) ON CONFLICT IGNORE)"));
}

TEST(SqlCreateTableStmt, ColumnConstraintsInFixedOrder)
{
    // The expected order is primary key, NOT NULL, UNIQUE, DEFAULT, COLLATE, GENERATED, REFERENCES
    // and CHECK, whatever the order of the assignments: the check is added before the foreign key
    // but written after it.
    auto c = columnDef(QStringLiteral("c"), QStringLiteral("VARCHAR"));
    c->TypeName().Size = QStringLiteral("10");
    c->PrimaryKey = true;
    c->PrimaryKeyConstraintName = QStringLiteral("pk");
    c->PrimaryKeyOrderDir = QStringLiteral("asc");
    c->PrimaryKeyConflictClause = QStringLiteral("abort");
    c->NotNull = true;
    c->NotNullConstraintName = QStringLiteral("nn");
    c->Unique = true;
    c->UniqueConflictClause = QStringLiteral("fail");
    // The default is SQL text, not a number, and a signed value is wrapped: -1 becomes (-1).
    c->DefaultValue = QStringLiteral("-1");
    c->CollateValue = QStringLiteral("NOCASE");
    c->GeneratedExpr = QStringLiteral("a + b");
    c->GeneratedStorage = QStringLiteral("stored");
    auto check = std::make_unique<TCheckConstraint>(QStringLiteral("ck"));
    check->SetExpr(exprOf(QStringLiteral("c <> ''")));
    c->CheckConstraints.Add(std::move(check));
    auto fk = std::make_unique<TForeignKeyColumnConstraint>();
    auto clause = std::make_unique<TForeignKeyClause>();
    clause->ParentTable = QStringLiteral("p");
    fk->SetForeignKeyClause(std::move(clause));
    c->ForeignKeys.Add(std::move(fk));
    EXPECT_EQ(c->Text(), QStringLiteral("[c] VARCHAR(10) CONSTRAINT [pk] PRIMARY KEY asc ON CONFLICT ABORT"
                                        " CONSTRAINT [nn] NOT NULL UNIQUE ON CONFLICT FAIL DEFAULT (-1)"
                                        " COLLATE NOCASE GENERATED ALWAYS AS (a + b) STORED"
                                        " REFERENCES [p] CONSTRAINT [ck] CHECK([c] <> '')"));

    auto both = columnDef(QStringLiteral("n"));
    // Null and NotNull contradict each other; Null wins and nothing of NotNull is written.
    both->Null = true;
    both->NotNull = true;
    EXPECT_EQ(both->Text(), QStringLiteral("[n] NULL"));

    auto flag = columnDef(QStringLiteral("f"));
    // The default can hold a bool as well as text. A bool is written as a keyword and follows the
    // case setting, while a null string, as at the end of the test, means no DEFAULT clause.
    flag->DefaultValue = true;
    EXPECT_EQ(flag->Text(), QStringLiteral("[f] DEFAULT TRUE"));
    ScopedWriterSettings lower(csLower);
    EXPECT_EQ(flag->Text(), QStringLiteral("[f] default true"));
    flag->DefaultValue = false;
    EXPECT_EQ(flag->Text(), QStringLiteral("[f] default false"));
    flag->DefaultValue = QString();
    EXPECT_EQ(flag->Text(), QStringLiteral("[f]"));
}

TEST(SqlCreateTableStmt, TypeNames)
{
    TTypeName type;
    type.Names = QStringList{"DECIMAL"};
    // Size and Precision are both 10, and the later steps tell them apart. With a scale the text
    // is (10, 2); without one it is the size alone, and once Size is cleared no parentheses remain
    // although Precision is still set.
    type.Size = QStringLiteral("10");
    type.Precision = QStringLiteral("10");
    type.Scale = QStringLiteral("2");
    EXPECT_EQ(type.Text(), QStringLiteral("DECIMAL(10, 2)"));
    // A single name that contains a blank is quoted to keep it one unit, whereas Name() joins the
    // parts without quotes.
    type.Names = QStringList{"unsigned", "big int"};
    type.Scale.clear();
    EXPECT_EQ(type.Text(), QStringLiteral("unsigned [big int](10)"));
    EXPECT_EQ(type.Name(), QStringLiteral("unsigned big int"));
    type.Names = QStringList{"[TEXT]"};
    type.Size.clear();
    EXPECT_EQ(type.Text(), QStringLiteral("TEXT"));
}

TEST(SqlCreateTableStmt, ParenthesizeIfNeeded)
{
    struct Case
    {
        const char *in;
        const char *out;
    };
    // Plain digits, one string literal, CURRENT_TIMESTAMP and text already enclosed pass
    // unchanged. Looking at the first and last character is not enough: in (a) + (b) the first
    // parenthesis closes after a, so an outer pair is added, and in ('(' || x) the one inside the
    // literal must not be counted.
    for (const Case &c : std::vector<Case>{{"0", "0"},
                                           {"'x'", "'x'"},
                                           {"'a(b'", "'a(b'"},
                                           {"'it''s'", "'it''s'"},
                                           {"CURRENT_TIMESTAMP", "CURRENT_TIMESTAMP"},
                                           {"-1", "(-1)"},
                                           {"1.5", "(1.5)"},
                                           {"(a + b)", "(a + b)"},
                                           {" (a + b) ", " (a + b) "},
                                           {"(a) + (b)", "((a) + (b))"},
                                           {"('(' || x)", "('(' || x)"},
                                           // Two literals joined are no single literal.
                                           {"'a' || 'b'", "('a' || 'b')"},
                                           {"x'00'", "(x'00')"}}) {
        EXPECT_EQ(ParenthesizeIfNeeded(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }
}

TEST(SqlCreateTableStmt, CheckConstraintsAndAsSelect)
{
    TCheckConstraint check(QStringLiteral("ck"));
    check.SetExpr(exprOf(QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaa > 0 AND bbbbbbbbbbbbbbbbbbbbbbbbbbbbb > 0")));
    // The second line continues in the column after "CHECK(".
    const QString text = check.Text();
    // CONSTRAINT [ck] CHECK( is 22 characters long and the expression's own indent before AND adds
    // 2, so the second line starts after 24 blanks.
    EXPECT_EQ(text, "CONSTRAINT [ck] CHECK([aaaaaaaaaaaaaaaaaaaaaaaaa] > 0\r\n" + QString(22 + 2, QLatin1Char(' '))
                        + "AND [bbbbbbbbbbbbbbbbbbbbbbbbbbbbb] > 0)");
    TConstraint plain;
    EXPECT_EQ(plain.Text(), QString());

    TCreateTableStmt stmt;
    stmt.TableName = QStringLiteral("copy");
    stmt.ColumnDefs.Add(columnDef(QStringLiteral("ignored")));
    auto select = std::make_unique<TSelectStmt>();
    auto core = std::make_unique<TSelectCore>();
    auto star = std::make_unique<TResultColumn>();
    star->All = true;
    core->Columns.Add(std::move(star));
    select->SetSelectCore(std::move(core));
    stmt.SetAsSelectStmt(std::move(select));
    // AS SELECT takes the place of the column list, so the definition added above does not appear.
    EXPECT_EQ(stmt.Text(), QStringLiteral("CREATE TABLE [copy] AS SELECT *"));

    TForeignKeyColumnConstraint noClause;
    EXPECT_THROW(noClause.Text(), ESQLWriterError);
}

TEST(SqlCreateTableStmt, IndexColumnExpressions)
{
    testing_sql::ScopedTestParser parser;
    TIndexColumn column(nullptr, QStringLiteral("c"), QStringLiteral("NOCASE"), QStringLiteral("desc"));
    EXPECT_EQ(column.Text(), QStringLiteral("[c] COLLATE [NOCASE] DESC"));
    EXPECT_EQ(column.ExprText(), QString());
    // The parsed expression takes the place of the name in the text; collation and direction stay.
    column.SetExprText(QStringLiteral("lower(c)"));
    EXPECT_EQ(column.Text(), QStringLiteral("LOWER ([c]) COLLATE [NOCASE] DESC"));
    TIndexColumn copy(column);
    // Copying clones the expression, so a change to one column's tree does not reach the other.
    EXPECT_NE(copy.Expr(), column.Expr());
    EXPECT_EQ(copy.Text(), column.Text());
    // Empty text removes the expression object itself, whereas the failed parse that follows
    // leaves one that exists but has no items. The ASSERT guards the dereference after it.
    column.SetExprText(QString());
    EXPECT_EQ(column.Expr(), nullptr);
    EXPECT_THROW(column.SetExprText(QStringLiteral("a, b")), Exception);
    ASSERT_NE(column.Expr(), nullptr);
    EXPECT_EQ(column.Expr()->Items().Count(), 0);
}
