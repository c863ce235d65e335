#include "SchemaTestSupport.h"

#include "SQLiteRows.h"
#include "Vmx.AsciiCase.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.CreateTableStmt.h"
#include "Vmx.SQLiteParser.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vmx;

namespace schematest {

namespace {

// The load is requested again for each Database that is constructed. A failed load is recorded as
// a test failure but does not stop execution, so the reference is returned either way.
TSQLite3Driver &loadedDriver()
{
    TSQLite3Driver *driver = SQLite3Driver();
    EXPECT_TRUE(driver->sqlite3drv_load_library(QStringLiteral("libsqlite3.so.0")));
    return *driver;
}

QString quoted(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

} // namespace

Database::Database(const QString &fileName) : m_driver(loadedDriver())
{
    // EXPECT_EQ is non-fatal: when the open fails, the test is marked failed and the object still
    // finishes construction.
    EXPECT_EQ(m_driver.sqlite3_open(fileName.toUtf8().constData(), &m_db), SQLITE_OK);
}

Database::~Database()
{
    m_driver.sqlite3_close(m_db);
}

// An empty result means success, and Round relies on that. On failure the text is SQLite's own
// message, or \"error\" with the result code if SQLite supplied none.
QString Database::Exec(const QString &sql)
{
    char *message = nullptr;
    const int rc = m_driver.sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    QString result;
    if (rc != SQLITE_OK)
        result = message ? QString::fromUtf8(message) : QStringLiteral("error %1").arg(rc);
    // The message is allocated by SQLite and must go back through sqlite3_free, after its text has
    // been copied into result.
    if (message)
        m_driver.sqlite3_free(message);
    return result;
}

QStringList Database::Rows(const QString &sql)
{
    return testsupport::SQLiteRows(m_driver, m_db, sql);
}

// Describes a table as lines that depend on its meaning, not on how its DDL was worded. Columns
// stay in table order, so a changed column order shows up as a difference, while indexes and
// foreign keys are sorted within their own groups.
QStringList Database::TableFacts(const QString &table)
{
    QStringList facts;
    // table_xinfo, unlike table_info, also lists generated and hidden columns.
    for (const QString &column : Rows(QStringLiteral("PRAGMA main.table_xinfo(%1)").arg(quoted(table))))
        facts << QStringLiteral("column ") + column;
    // Automatic index names number the constraints in the order they were written, which the
    // writer is free to change; the index is told by its origin and columns instead.
    QStringList indexes;
    for (const QString &index : Rows(QStringLiteral("PRAGMA main.index_list(%1)").arg(quoted(table)))) {
        // index_list gives seq, name, unique, origin and partial. A row
        // 0|sqlite_autoindex_t_1|1|u|0 becomes \"index unique=1 origin=u partial=0\", with the
        // automatic name left out.
        const QStringList parts = index.split(QLatin1Char('|'));
        const QString name = parts.value(1);
        QString fact = QStringLiteral("index unique=%1 origin=%2 partial=%3")
                           .arg(parts.value(2), parts.value(3), parts.value(4));
        if (!name.startsWith(QLatin1String("sqlite_autoindex_")))
            fact += QLatin1Char(' ') + name;
        // Dropping the first section removes the position within the index, which the order of the
        // appended brackets already tells. The real name is still needed here for the lookup, even
        // when it is kept out of the fact.
        for (const QString &column : Rows(QStringLiteral("PRAGMA main.index_xinfo(%1)").arg(quoted(name))))
            fact += QStringLiteral(" [") + column.section(QLatin1Char('|'), 1) + QLatin1Char(']');
        indexes << fact;
    }
    // index_list order follows how the indexes were created, so sorting is needed before two
    // tables can be compared.
    std::sort(indexes.begin(), indexes.end());
    facts << indexes;
    // Key ids follow the written order too: a key is told by its rows without the id.
    QStringList keys;
    // A key over several columns yields one row per column. The sequence number stays in each row,
    // so the column's position within its key survives the sort.
    for (const QString &key : Rows(QStringLiteral("PRAGMA main.foreign_key_list(%1)").arg(quoted(table))))
        keys << QStringLiteral("key ") + key.section(QLatin1Char('|'), 1);
    std::sort(keys.begin(), keys.end());
    facts << keys;
    return facts;
}

// Leaves out the sql text and root page, so two databases with the same objects match even if the
// statements were worded differently.
QStringList Database::MasterRows()
{
    return Rows(QStringLiteral("SELECT type, name, tbl_name FROM main.sqlite_master ORDER BY type, name"));
}

namespace {

// An index column is either an expression or a plain name, and only one of the two is set. Primary
// key fields go through here too, as well as the fields of unique constraints.
void fillIndexField(TSQLiteIndexFieldInfo &field, const TIndexColumn &column)
{
    if (!column.ExprText().isEmpty())
        field.SetExpression(column.ExprText());
    else
        field.SetFieldName(column.ColumnName);
    field.SetCollate(column.Collation);
    field.SetSortOrder(column.OrderDir);
}

// Fills the part that column-level and table-level keys have in common. The constraint name and
// the child columns are left to the caller, because a column-level key has just its own column as
// child.
void fillForeignKey(TSQLiteForeignKeyInfo &key, const TForeignKeyClause &clause)
{
    key.SetParentTableName(clause.ParentTable);
    key.SetParentKey(clause.ParentColumns);
    key.SetOnDeleteAction(clause.OnDeleteAction);
    key.SetOnUpdateAction(clause.OnUpdateAction);
    key.SetMatchIdentifier(clause.MatchIdentifier);
    key.SetDeferrable(clause.Deferrable);
    key.SetInitially(clause.Initially);
}

} // namespace

// Builds the table description from the parsed statement alone, without a database. Throws if the
// text parses to anything other than CREATE TABLE; the caller owns the result.
std::unique_ptr<TSQLiteTableInfo> TableFromDDL(const QString &sql)
{
    std::unique_ptr<TSQLStmt> parsed = ParseSingleStatement(sql);
    const auto *stmt = dynamic_cast<const TCreateTableStmt *>(parsed.get());
    if (!stmt)
        throw Exception(QStringLiteral("not a CREATE TABLE: ") + sql);
    auto table = std::make_unique<TSQLiteTableInfo>();
    table->BeginUpdate();
    // Objects of the main schema are named bare, others with their schema.
    const bool mainSchema = stmt->DatabaseName.isEmpty() || SameTextAscii(stmt->DatabaseName, QLatin1StringView("main"));
    // A table t in main or without a schema is named t, while one in aux gets a name that includes
    // aux.
    table->SetTableName(mainSchema ? stmt->TableName : QuoteObjectNameIfNeeded(stmt->DatabaseName, stmt->TableName));
    table->SetIsTemporary(stmt->Temporary || stmt->Temp);
    table->SetWithoutRowID(stmt->WithoutRowid);
    table->SetStrict(stmt->Strict);
    table->SetSQL(sql);
    // These hold the table-level key's values; a column marked PRIMARY KEY overwrites them in the
    // loop below.
    table->SetPrimaryKeyConstraintName(stmt->PrimaryKeyConstraintName);
    table->SetPrimaryKeyConflictClause(stmt->PrimaryKeyConflictClause);
    for (const auto &column : stmt->ColumnDefs) {
        auto field = std::make_unique<TSQLiteFieldInfo>();
        field->SetFieldName(column->ColumnName);
        field->SetSQLType(column->TypeName().Name());
        field->SetSize(column->TypeName().Size);
        field->SetPrecision(column->TypeName().Precision);
        field->SetScale(column->TypeName().Scale);
        field->SetNotNull(column->NotNull);
        field->SetNotNullConstraintName(column->NotNullConstraintName);
        field->SetNotNullConflictClause(column->NotNullConflictClause);
        field->SetUnique(column->Unique);
        field->SetUniqueConstraintName(column->UniqueConstraintName);
        field->SetUniqueConflictClause(column->UniqueConflictClause);
        field->SetCollateConstraintName(column->CollateConstraintName);
        field->SetCollateValue(column->CollateValue);
        field->SetDefaultConstraintName(column->DefaultConstraintName);
        // Booleans are handled first because QVariant would turn them into lowercase \"true\" or
        // \"false\". An invalid variant means the column has no DEFAULT, and the field is then
        // left untouched.
        if (column->DefaultValue.typeId() == QMetaType::Bool)
            field->SetDefaultValue(column->DefaultValue.toBool() ? q("TRUE") : q("FALSE"));
        else if (column->DefaultValue.isValid())
            field->SetDefaultValue(column->DefaultValue.toString());
        field->SetGeneratedConstraintName(column->GeneratedConstraintName);
        field->SetGeneratedExpr(column->GeneratedExpr);
        field->SetGeneratedStorage(column->GeneratedStorage);
        // A key written on the column adds its one entry here and does not set the
        // table-constraint flag, which keeps the two spellings distinguishable.
        if (column->PrimaryKey) {
            auto key = std::make_unique<TSQLitePrimaryKeyFieldInfo>();
            key->SetFieldName(column->ColumnName);
            key->SetSortOrder(column->PrimaryKeyOrderDir);
            key->SetAutoincrement(column->PrimaryKeyAutoincrement);
            table->PrimaryKeyColumns().AddCreated(std::move(key));
            table->SetPrimaryKeyConstraintName(column->PrimaryKeyConstraintName);
            table->SetPrimaryKeyConflictClause(column->PrimaryKeyConflictClause);
        }
        for (const auto &fk : column->ForeignKeys) {
            auto key = std::make_unique<TSQLiteForeignKeyInfo>();
            key->SetConstraintName(fk->ConstraintName);
            key->SetChildKey({column->ColumnName});
            fillForeignKey(*key, *fk->ForeignKeyClause());
            table->ForeignKeys().AddCreated(std::move(key));
        }
        for (const auto &check : column->CheckConstraints) {
            auto info = std::make_unique<TSQLiteCheckConstraintInfo>();
            info->SetConstraintName(check->ConstraintName);
            // The parsed expression's text is preferred; the raw ExprText serves when there is no
            // parsed expression.
            info->SetExpression(check->Expr() ? check->Expr()->Text() : check->ExprText);
            table->CheckConstraints().AddCreated(std::move(info));
        }
        // Ownership of the field passes to the table here, so this must come after the last use of
        // field.
        table->Fields().AddCreated(std::move(field));
    }
    if (!stmt->PrimaryKeyColumns.IsEmpty()) {
        table->SetPrimaryKeyAsTableConstraint(true);
        for (const auto &column : stmt->PrimaryKeyColumns) {
            auto key = std::make_unique<TSQLitePrimaryKeyFieldInfo>();
            fillIndexField(*key, *column);
            // AUTOINCREMENT is held once on the statement for a table-level key, so its value is
            // copied to each key column.
            key->SetAutoincrement(stmt->PrimaryKeyAutoincrement);
            table->PrimaryKeyColumns().AddCreated(std::move(key));
        }
    }
    for (const auto &check : stmt->CheckConstraints) {
        auto info = std::make_unique<TSQLiteCheckConstraintInfo>();
        info->SetConstraintName(check->ConstraintName);
        info->SetExpression(check->Expr() ? check->Expr()->Text() : check->ExprText);
        table->CheckConstraints().AddCreated(std::move(info));
    }
    for (const auto &unique : stmt->UniqueConstraints) {
        auto info = std::make_unique<TSQLiteUniqueConstraintInfo>();
        info->SetConstraintName(unique->ConstraintName);
        info->SetConflictClause(unique->ConflictClause);
        for (const auto &column : unique->Columns) {
            auto field = std::make_unique<TSQLiteIndexFieldInfo>();
            fillIndexField(*field, *column);
            info->Fields().AddCreated(std::move(field));
        }
        table->UniqueConstraints().AddCreated(std::move(info));
    }
    for (const auto &fk : stmt->ForeignKeys) {
        auto key = std::make_unique<TSQLiteForeignKeyInfo>();
        key->SetConstraintName(fk->ConstraintName);
        key->SetChildKey(fk->Columns);
        fillForeignKey(*key, *fk->ForeignKeyClause());
        table->ForeignKeys().AddCreated(std::move(key));
    }
    table->EndUpdate();
    return table;
}

// Returns one statement built from the schema as db sees it now. It need not be valid: columns a,
// b and c may already have been renamed, for example, so the caller must expect failures. The
// temporary flag affects only new tables, views and triggers.
QString RandomSchema::Next(TDLSQLiteDatabase &db, bool temporary)
{
    const auto rows = [&](const char *sql) {
        return testsupport::SQLiteRows(*db.SQLite3Driver(), db.Handle(), q(sql));
    };
    // Virtual tables fail the CREATE TABLE match, and the name filters keep out the ordinary
    // tables that fts5 and rtree create behind them.
    const QStringList tables = rows("SELECT name FROM main.sqlite_master WHERE type = 'table' AND sql LIKE "
                                    "'CREATE TABLE%' AND name NOT LIKE 'fts%' AND name NOT LIKE 'geo%'");
    const QStringList views = rows("SELECT name FROM main.sqlite_master WHERE type = 'view'");
    // Yields text such as table 't0', ready to follow DROP. Automatic indexes have null sql and
    // cannot be dropped, so they are excluded; virtual tables are kept, but not their backing
    // tables.
    const QStringList droppable = rows(
        "SELECT type || ' ' || quote(name) FROM main.sqlite_master WHERE sql IS NOT NULL AND (type <> 'table' "
        "OR sql LIKE 'CREATE VIRTUAL%' OR (name NOT LIKE 'fts%' AND name NOT LIKE 'geo%'))");
    // Names that need quotes of every kind, and letters beyond ASCII.
    const QString name = QuoteIdentifier(pick({q("t"), q("T"), q("odd name "), q("x\"q"), q("b[r]"), q("`g`"), q("\u00fc ")}) +
                                         QString::number(m_next++));
    const QString rawTable = tables.isEmpty() ? QString() : pick(tables);
    const QString table = rawTable.isEmpty() ? QString() : QuoteIdentifier(rawTable);
    // Takes the table when there are no views, otherwise a coin toss decides between table and
    // view.
    const QString source = views.isEmpty() || pick(2) ? table : QuoteIdentifier(pick(views));
    const QString prefix = temporary ? q("TEMP ") : QString();
    // With no table to work on, the only choice is to create one. Otherwise 0 to 11 select a case
    // and 12 to 14 fall to the drop in default.
    switch (table.isEmpty() ? 0 : pick(15)) {
    case 0:
    case 1:
        return q("CREATE %1TABLE %2 (a INTEGER PRIMARY KEY, b TEXT, c)%3")
            .arg(prefix, name, pick(4) ? QString() : q(" WITHOUT ROWID"));
    case 2:
        return q("CREATE INDEX %1 ON %2 (%3)").arg(name, table, pick({q("b"), q("c, b"), q("a")}));
    case 3:
        return q("CREATE UNIQUE INDEX %1 ON %2 (c) WHERE c > %3").arg(name, table).arg(pick(100));
    case 4:
        return q("CREATE %1VIEW %2 AS SELECT * FROM %3").arg(prefix, name, source);
    case 5:
        // SQLite accepts AFTER triggers only on tables and INSTEAD OF triggers only on views, so
        // the form follows what source turned out to be.
        return source == table ? q("CREATE %1TRIGGER %2 AFTER INSERT ON %3 BEGIN SELECT 1; END").arg(prefix, name, table)
                               : q("CREATE %1TRIGGER %2 INSTEAD OF DELETE ON %3 BEGIN SELECT 2; END").arg(prefix, name, source);
    case 6:
        return q("ALTER TABLE %1 RENAME TO %2").arg(table, name);
    case 7:
        return q("ALTER TABLE %1 ADD COLUMN %2 INTEGER").arg(table, name);
    case 8:
        return q("ALTER TABLE %1 RENAME COLUMN b TO %2").arg(table, name);
    case 9:
        // The fts and geo prefixes must match the name filters in the queries above, which use
        // them to recognise these tables and their backing tables.
        return pick(2) ? q("CREATE VIRTUAL TABLE fts%1 USING fts5(body)").arg(m_next++)
                       : q("CREATE VIRTUAL TABLE geo%1 USING rtree(id, x0, x1)").arg(m_next++);
    case 10:
        // The stored texts keep their lengths: only their bytes tell of the change.
        return q("ALTER TABLE %1 RENAME COLUMN %2 TO %3").arg(table, pick({q("a"), q("b"), q("c")}), pick({q("x"), q("y"), q("z")}));
    case 11: {
        // A table renamed to a name of the same length: one character becomes a quote, a
        // bracket, a blank, another letter's case, or a letter beyond ASCII.
        QString renamed = rawTable;
        // Each replacement is a single QChar, so front() takes it whole. The result may hold a
        // quote or bracket, hence the quoting afterwards.
        renamed[pick(int(renamed.size()))] =
            pick({q("\""), q("["), q("]"), q("`"), q(" "), q("Q"), q("q"), q("\u00e9")}).front();
        return q("ALTER TABLE %1 RENAME TO %2").arg(table, QuoteIdentifier(renamed));
    }
    default:
        return droppable.isEmpty() ? q("DROP TABLE %1").arg(table) : q("DROP ") + pick(droppable);
    }
}

// Tries one to three statements and returns those that took effect, each marked with the
// connection that ran it. The list can be shorter than the number tried, or empty.
QStringList RandomSchema::Round(TDLSQLiteDatabase &db, Database &other)
{
    QStringList done;
    for (int n = 1 + pick(3); n > 0; --n) {
        const bool ours = pick(2);
        // The schema is read through db even when the other connection will run the statement.
        // Temporary objects are visible only to the connection that made them, so they are asked
        // for only on our side, in one case of four.
        const QString sql = Next(db, ours && pick(4) == 0);
        if (ours) {
            try {
                db.Execute(sql);
                // Reached only if Execute did not throw; a rejected statement is an expected
                // outcome of random choice and is simply left out.
                done << q("ours: ") + sql;
            } catch (const std::exception &) {
            }
        } else if (other.Exec(sql).isEmpty()) {
            done << q("other: ") + sql;
        }
    }
    return done;
}

} // namespace schematest
