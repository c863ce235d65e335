// Every kind of statement the object model writes, built in code with awkward names and run
// through the real SQLite library under both quote pairs and both keyword cases: the texts
// must be SQL that SQLite accepts and that reaches the objects meant.
#include "SqlTestSupport.h"
#include "SqliteCheck.h"
#include "TestSqlParser.h"
#include "Vmx.SQLite3.DataChangeStmts.h"
#include "Vmx.SQLite3.SchemaStmts.h"
#include "Vmx.SQLite3.UtilityStmts.h"

#include <gtest/gtest.h>

using namespace vmx;
using testing_sql::exprOf;

namespace {

using Script = std::vector<std::unique_ptr<TSQLStmt>>;

// Builds a column with a name and a one-part type and nothing else. Callers set the constraints on
// the returned object and only then move it into a table's ColumnDefs, because the move leaves
// their own pointer null.
std::unique_ptr<TColumnDef> columnDef(const QString &name, const QString &type)
{
    auto c = std::make_unique<TColumnDef>();
    c->ColumnName = name;
    c->TypeName().Names = QStringList{type};
    return c;
}

// The null first argument is the expression slot: this index column is identified by name and has
// no collation. The index below uses the same constructor the other way round, with an expression
// and an empty name.
std::unique_ptr<TIndexColumn> indexColumn(const QString &name, const QString &dir = QString())
{
    return std::make_unique<TIndexColumn>(nullptr, name, QString(), dir);
}

// Parses the text into an expression and ties UseAs to the alias, so an alias such as "the name"
// comes with AS and an empty one leaves it off.
std::unique_ptr<TResultColumn> resultColumn(const QString &exprText, const QString &alias = QString())
{
    auto c = std::make_unique<TResultColumn>();
    c->SetExpr(exprOf(exprText));
    c->ColumnAlias = alias;
    c->UseAs = !alias.isEmpty();
    return c;
}

// Wraps a single table in the join source that SELECT and UPDATE take even when there is no join.
// The single source is created here as a TSingleSourceTable, which is what makes the callers'
// static_cast of SingleSource() valid when they add an alias.
std::unique_ptr<TJoinSource> fromTable(const QString &name, const QString &schema = QString())
{
    auto t = std::make_unique<TSingleSourceTable>();
    t->TableName = name;
    t->DatabaseName = schema;
    auto source = std::make_unique<TJoinSource>();
    source->SetSingleSource(std::move(t));
    return source;
}

// Puts a core inside a full statement. ORDER BY, LIMIT, OFFSET and compound parts belong to the
// statement and not to the core, so callers add them to the returned object.
std::unique_ptr<TSelectStmt> selectOf(std::unique_ptr<TSelectCore> core)
{
    auto stmt = std::make_unique<TSelectStmt>();
    stmt->SetSelectCore(std::move(core));
    return stmt;
}

// UPDATE and DELETE name their table through this type instead of a join source.
std::unique_ptr<TQualifiedTableName> target(const QString &name)
{
    auto t = std::make_unique<TQualifiedTableName>();
    t->TableName = name;
    return t;
}

// Returns the statements in the order they must run: tables before the index, view and triggers on
// them, rows before the UPDATE that joins them, drops and the table rename last. A new statement
// has to go after whatever it refers to and before whatever drops or renames it. The returned
// vector owns the statements.
Script buildScript()
{
    Script script;

    // A parent table with column constraints of every kind.
    auto parent = std::make_unique<TCreateTableStmt>();
    parent->TableName = QStringLiteral("parent table");
    auto id = columnDef(QStringLiteral("id"), QStringLiteral("INTEGER"));
    // SQLite accepts AUTOINCREMENT only on an INTEGER PRIMARY KEY, so the type given to this
    // column has to stay INTEGER.
    id->PrimaryKey = true;
    id->PrimaryKeyAutoincrement = true;
    parent->ColumnDefs.Add(std::move(id));
    auto name = columnDef(QStringLiteral("name"), QStringLiteral("TEXT"));
    name->NotNull = true;
    name->NotNullConstraintName = QStringLiteral("name required");
    // DefaultValue holds SQL text, so a string default carries its own quotes. The number default
    // of score below is written the same way, sign included.
    name->DefaultValue = QStringLiteral("'x'");
    // The upsert further down names this column as its conflict target, and SQLite rejects such a
    // target unless a unique constraint or index matches it.
    name->Unique = true;
    name->UniqueConflictClause = QStringLiteral("ignore");
    name->CollateValue = QStringLiteral("NOCASE");
    parent->ColumnDefs.Add(std::move(name));
    auto score = columnDef(QStringLiteral("score"), QStringLiteral("REAL"));
    score->DefaultValue = QStringLiteral("-1.5");
    auto check = std::make_unique<TCheckConstraint>(QStringLiteral("score range"));
    // AND binds tighter than OR, so this reads as (score >= -10 AND score <= 1000000000) OR score
    // IS NULL. The scores written later, 1, 2 and 3, all pass.
    check->SetExpr(exprOf(QStringLiteral("score >= -10 AND score <= 1000000000 OR score IS NULL")));
    score->CheckConstraints.Add(std::move(check));
    parent->ColumnDefs.Add(std::move(score));
    auto total = columnDef(QStringLiteral("total"), QStringLiteral("REAL"));
    // A computed column: a score of 3 gives a total of 6. SQLite refuses to write to generated
    // columns, which is why the INSERT and UPDATE below list only name and score.
    total->GeneratedExpr = QStringLiteral("score * 2");
    total->GeneratedStorage = QStringLiteral("virtual");
    parent->ColumnDefs.Add(std::move(total));
    script.push_back(std::move(parent));

    // A child table whose names hold brackets, quotes and blanks, with table constraints.
    auto child = std::make_unique<TCreateTableStmt>();
    // The name holds both a closing bracket and a double quote. SQLite ends a bracketed name at
    // the first ], so brackets cannot carry it; double quotes can, with the inner quote doubled,
    // as in "child]""table".
    child->TableName = QStringLiteral("child]\"table");
    child->IfNotExists = true;
    child->ColumnDefs.Add(columnDef(QStringLiteral("a]b"), QStringLiteral("TEXT")));
    child->ColumnDefs.Add(columnDef(QStringLiteral("q\"uote"), QStringLiteral("INTEGER")));
    child->ColumnDefs.Add(columnDef(QStringLiteral("sel ect"), QStringLiteral("TEXT")));
    child->ColumnDefs.Add(columnDef(QStringLiteral("parent"), QStringLiteral("INTEGER")));
    // A key over two columns has to be a table constraint, since a column constraint covers only
    // its own column. The second part also carries a sort direction.
    child->PrimaryKeyColumns.Add(indexColumn(QStringLiteral("a]b")));
    child->PrimaryKeyColumns.Add(indexColumn(QStringLiteral("q\"uote"), QStringLiteral("desc")));
    auto fk = std::make_unique<TForeignKeyTableConstraint>(QStringLiteral("to parent"));
    fk->Columns = QStringList{"parent"};
    auto clause = std::make_unique<TForeignKeyClause>();
    clause->ParentTable = QStringLiteral("parent table");
    clause->ParentColumns = QStringList{"id"};
    // Deleting a parent row is to delete its child rows. The constraint is also deferred, which
    // puts its check at commit instead of at each statement.
    clause->ProcessRule({fkwOnDelete, QStringLiteral("cascade"), QString()});
    clause->Deferrable = QStringLiteral("deferrable");
    clause->Initially = QStringLiteral("deferred");
    fk->SetForeignKeyClause(std::move(clause));
    child->ForeignKeys.Add(std::move(fk));
    auto unique = std::make_unique<TUniqueTableConstraint>();
    unique->Columns.Add(indexColumn(QStringLiteral("sel ect")));
    child->UniqueConstraints.Add(std::move(unique));
    // A STRICT table accepts only a short list of type names. TEXT and INTEGER, the two used here,
    // are on it; a free-form type would make the CREATE fail.
    child->Strict = true;
    // SQLite requires a declared primary key for a table without a rowid; the two-column key above
    // meets that.
    child->WithoutRowid = true;
    script.push_back(std::move(child));

    auto index = std::make_unique<TCreateIndexStmt>();
    index->IndexName = QStringLiteral("ix]child");
    index->TableName = QStringLiteral("child]\"table");
    index->Columns.Add(indexColumn(QStringLiteral("sel ect"), QStringLiteral("asc")));
    // The second index column is an expression with a collation, so its name stays empty. lower()
    // is allowed here because SQLite treats it as deterministic, which index expressions must be.
    index->Columns.Add(std::make_unique<TIndexColumn>(exprOf(QStringLiteral("lower(parent)")), QString(),
                                                      QStringLiteral("NOCASE"), QString()));
    // A WHERE clause makes this a partial index: only rows with a parent above 0 get an entry.
    index->SetWhere(exprOf(QStringLiteral("parent > 0")));
    script.push_back(std::move(index));

    // A view over a join with grouping, ordering and a limit.
    auto core = std::make_unique<TSelectCore>();
    core->Columns.Add(resultColumn(QStringLiteral("p.name"), QStringLiteral("the name")));
    core->Columns.Add(resultColumn(QStringLiteral("count(*)"), QStringLiteral("n")));
    auto from = fromTable(QStringLiteral("parent table"));
    // The alias is needed by the expressions of this query, which say p.name, p.score and p.id.
    // UseAs is not set here but is set for c below.
    static_cast<TSingleSourceTable *>(from->SingleSource())->TableAlias = QStringLiteral("p");
    auto on = std::make_unique<TJoinConstraint>();
    on->Kind = QStringLiteral("ON");
    on->SetExpr(exprOf(QStringLiteral("c.parent = p.id")));
    auto childSource = std::make_unique<TSingleSourceTable>();
    childSource->TableName = QStringLiteral("child]\"table");
    childSource->TableAlias = QStringLiteral("c");
    childSource->UseAs = true;
    // A join item bundles the operator, the ON constraint and the right-hand table. The left-hand
    // table is the single source already inside from.
    from->Joins.Emplace<TJoinItem>(QStringLiteral("LEFT OUTER JOIN"), std::move(on), std::move(childSource));
    core->SetJoinSource(std::move(from));
    // The first AND belongs to BETWEEN and is no logical operator, so the condition is (score
    // between 0 and 100) OR (name like 'a%').
    core->SetWhere(exprOf(QStringLiteral("p.score BETWEEN 0 AND 100 OR p.name LIKE 'a%'")));
    core->GroupByTerms.Add(exprOf(QStringLiteral("p.name")));
    core->SetHaving(exprOf(QStringLiteral("count(*) >= 0")));
    auto query = selectOf(std::move(core));
    auto order = std::make_unique<TOrderingTerm>();
    // n is the alias given to count(*) above, so the view sorts by the size of each group.
    order->SetExpr(exprOf(QStringLiteral("n")));
    order->OrderDir = QStringLiteral("DESC");
    query->OrderingTerms.Add(std::move(order));
    // Limit and Offset hold the keywords themselves; the numbers go into the separate expressions
    // beside them.
    query->Limit = QStringLiteral("LIMIT");
    query->SetLimitExpr(exprOf(QStringLiteral("10")));
    query->Offset = QStringLiteral("OFFSET");
    query->SetOffsetExpr(exprOf(QStringLiteral("0")));
    auto view = std::make_unique<TCreateViewStmt>();
    view->ViewName = QStringLiteral("summary view");
    // These names replace the aliases inside the query. There must be as many of them as result
    // columns, two here, or SQLite reports an error once the view is used.
    view->Columns = QStringList{"who", "how many"};
    view->SetSelectStmt(std::move(query));
    script.push_back(std::move(view));

    // Triggers: a temporary one on a main table (its schema goes on the table) and a plain one.
    auto temp = std::make_unique<TCreateTriggerStmt>();
    temp->Temp = true;
    // SQLite does not allow a schema in front of a temporary trigger's name, so main has to be
    // written before the table name instead. The trigger itself lives in the temp schema, where
    // the test looks for it.
    temp->DatabaseName = QStringLiteral("main");
    temp->TriggerName = QStringLiteral("guard");
    temp->WhenClause = QStringLiteral("BEFORE");
    temp->DatabaseEvent = QStringLiteral("INSERT");
    temp->TableName = QStringLiteral("parent table");
    temp->TriggerAction = QStringLiteral("FOR EACH ROW");
    temp->SetWhenExpression(exprOf(QStringLiteral("new.score < -5")));
    // The body is SQL text and keeps its closing semicolon, which SQLite requires before END. None
    // of the rows inserted later has a score below -5, so the abort is never reached.
    temp->SetTriggerBody(QStringLiteral("SELECT RAISE(ABORT, 'too low');"));
    script.push_back(std::move(temp));
    auto logged = std::make_unique<TCreateTriggerStmt>();
    logged->DatabaseName = QStringLiteral("main");
    logged->TriggerName = QStringLiteral("after update");
    logged->WhenClause = QStringLiteral("AFTER");
    // The event includes the word OF because a column list follows: the trigger fires only for
    // updates that set name or score.
    logged->DatabaseEvent = QStringLiteral("UPDATE OF");
    logged->Columns = QStringList{"name", "score"};
    logged->TableName = QStringLiteral("parent table");
    // The body is raw text, so the quoting is done by hand, with the inner double quote doubled.
    // The table has no schema in front, since SQLite forbids one on the target of an UPDATE inside
    // a trigger.
    logged->SetTriggerBody(QStringLiteral("UPDATE \"child]\"\"table\" SET parent = new.id WHERE parent = old.id;"));
    script.push_back(std::move(logged));

    auto fts = std::make_unique<TCreateVirtualTableStmt>();
    fts->TableName = QStringLiteral("docs");
    // This statement passes only if the SQLite library in use was built with the FTS5 module.
    fts->ModuleName = QStringLiteral("fts5");
    fts->Arguments = QStringList{"title", "body"};
    script.push_back(std::move(fts));

    // Data changes with upsert, RETURNING, FROM and ordering.
    auto insert = std::make_unique<TInsertStmt>();
    insert->TableName = QStringLiteral("parent table");
    insert->Columns = QStringList{"name", "score"};
    auto values = std::make_unique<TSelectCore>();
    // Each text is one row, split at the blank into one expression per column: 'a' goes to name
    // and 1 to score. A literal with a blank inside would be cut in two.
    for (const char *row : {"'a' 1", "'b' 2"}) {
        TExprList exprs;
        for (const QString &v : QString::fromUtf8(row).split(QLatin1Char(' ')))
            exprs.Add(exprOf(v));
        values->Values.push_back(std::move(exprs));
    }
    insert->SetSelectStmt(selectOf(std::move(values)));
    auto upsert = std::make_unique<TUpsertClause>();
    // The conflict target relies on the UNIQUE constraint of name.
    upsert->IndexedColumns.Add(indexColumn(QStringLiteral("name")));
    auto set = std::make_unique<TUpdateItem>();
    set->Columns = QStringList{"score"};
    // excluded is SQLite's name for the row that could not be inserted. In a fresh database 'a'
    // and 'b' do not clash, so this branch is compiled but does not run.
    set->Values.Add(exprOf(QStringLiteral("excluded.score")));
    upsert->UpdateList.Add(std::move(set));
    upsert->SetUpdateWhereExpr(exprOf(QStringLiteral("excluded.score > 0")));
    insert->UpsertClauses.Add(std::move(upsert));
    auto returning = std::make_unique<TReturningClause>();
    auto term = std::make_unique<TReturningTerm>();
    // The table is new, so the ids handed back are 1 for 'a' and 2 for 'b'. The child row and the
    // UPDATE below count on id 1 existing.
    term->SetExpr(exprOf(QStringLiteral("id")));
    term->ColumnAlias = QStringLiteral("new id");
    term->UseAs = true;
    returning->ReturningTerms.Add(std::move(term));
    insert->SetReturningClause(std::move(returning));
    script.push_back(std::move(insert));

    auto insertChild = std::make_unique<TInsertStmt>();
    // InsertKind holds the whole opening of the statement, conflict action included.
    insertChild->InsertKind = QStringLiteral("INSERT OR REPLACE");
    insertChild->TableName = QStringLiteral("child]\"table");
    insertChild->Columns = QStringList{"a]b", "q\"uote", "sel ect", "parent"};
    auto childRow = std::make_unique<TSelectCore>();
    TExprList row;
    // The values follow the order of Columns. The last 1 is the id of parent row 'a', which lets
    // the UPDATE below join the two tables; 's' is the text it then copies.
    for (const char *v : {"'k'", "1", "'s'", "1"})
        row.Add(exprOf(QString::fromUtf8(v)));
    childRow->Values.push_back(std::move(row));
    insertChild->SetSelectStmt(selectOf(std::move(childRow)));
    script.push_back(std::move(insertChild));

    auto update = std::make_unique<TUpdateStmt>();
    update->SetQualifiedTableName(target(QStringLiteral("parent table")));
    auto assign = std::make_unique<TUpdateItem>();
    // One item sets two columns as a list, matched by position: name takes the child's text and
    // score takes 3. Through c.parent = 1 this turns row 'a' into 's' with a total of 6, the row
    // the test asks for at the end.
    assign->UseColumnList = true;
    assign->Columns = QStringList{"name", "score"};
    assign->Values.Add(exprOf(QStringLiteral("c.\"sel ect\"")));
    assign->Values.Add(exprOf(QStringLiteral("3")));
    update->UpdateList.Add(std::move(assign));
    auto updateFrom = fromTable(QStringLiteral("child]\"table"));
    static_cast<TSingleSourceTable *>(updateFrom->SingleSource())->TableAlias = QStringLiteral("c");
    update->SetJoinSource(std::move(updateFrom));
    // The updated table has no alias, so the condition has to use its full quoted name.
    update->SetWhereExpression(exprOf(QStringLiteral("c.parent = \"parent table\".id")));
    script.push_back(std::move(update));

    auto del = std::make_unique<TDeleteStmt>();
    del->SetQualifiedTableName(target(QStringLiteral("parent table")));
    // The ids are 1 and 2, so this deletes nothing. The statement is exercised without removing
    // rows that are counted later.
    del->SetWhereExpression(exprOf(QStringLiteral("id = 99")));
    auto delReturning = std::make_unique<TReturningClause>();
    auto all = std::make_unique<TReturningTerm>();
    all->All = true;
    delReturning->ReturningTerms.Add(std::move(all));
    del->SetReturningClause(std::move(delReturning));
    script.push_back(std::move(del));

    // A recursive common table expression.
    auto cteName = std::make_unique<TCteTableName>();
    cteName->TableName = QStringLiteral("counter");
    cteName->Columns = QStringList{"n"};
    auto seed = std::make_unique<TSelectCore>();
    // The seed yields 1 and the step adds 1 while n is below 3, so the result is 1, 2, 3. The
    // WHERE in the step is what ends the recursion.
    seed->Columns.Add(resultColumn(QStringLiteral("1")));
    auto step = std::make_unique<TSelectCore>();
    step->Columns.Add(resultColumn(QStringLiteral("n + 1")));
    step->SetJoinSource(fromTable(QStringLiteral("counter")));
    step->SetWhere(exprOf(QStringLiteral("n < 3")));
    auto cteBody = selectOf(std::move(seed));
    // The step must come after the seed: SQLite expects the part that reads counter to follow one
    // that does not.
    cteBody->CompoundSelectCores.Emplace<TCompoundSelectCore>(QStringLiteral("UNION ALL"), std::move(step));
    auto cte = std::make_unique<TCte>();
    cte->SetCteTableName(std::move(cteName));
    cte->SetSelectStmt(std::move(cteBody));
    auto with = std::make_unique<TWithStmt>();
    with->Recursive = true;
    with->Ctes.Add(std::move(cte));
    auto mainCore = std::make_unique<TSelectCore>();
    mainCore->Columns.Add(resultColumn(QStringLiteral("n")));
    mainCore->SetJoinSource(fromTable(QStringLiteral("counter")));
    with->SetMainStmt(selectOf(std::move(mainCore)));
    script.push_back(std::move(with));

    // Transactions, pragmas, attach and maintenance.
    auto savepoint = std::make_unique<TSavepointStmt>();
    // The next three statements share one name and depend on their order. ROLLBACK TO undoes work
    // but keeps the savepoint open; RELEASE then removes it and, as it is the outermost one, ends
    // the transaction. Without that the BEGIN below would fail, as SQLite does not nest
    // transactions.
    savepoint->SavepointName = QStringLiteral("taviro_set_cells");
    script.push_back(std::move(savepoint));
    auto rollbackTo = std::make_unique<TRollbackStmt>();
    rollbackTo->SavepointName = QStringLiteral("taviro_set_cells");
    rollbackTo->FullSavepoint = true;
    script.push_back(std::move(rollbackTo));
    auto release = std::make_unique<TReleaseStmt>();
    release->SavepointName = QStringLiteral("taviro_set_cells");
    release->FullForm = true;
    script.push_back(std::move(release));
    auto begin = std::make_unique<TBeginStmt>();
    begin->TransactionKind = QStringLiteral("IMMEDIATE");
    begin->FullForm = true;
    script.push_back(std::move(begin));
    auto rollback = std::make_unique<TRollbackStmt>();
    script.push_back(std::move(rollback));
    for (auto [pragmaName, value, paren] : {std::tuple{"cache_size", "-2000", false},
                                            std::tuple{"table_info", "parent table", true},
                                            std::tuple{"journal_mode", "'MEMORY'", false},
                                            std::tuple{"user_version", "$1F", false}}) {
        auto pragma = std::make_unique<TPragmaStmt>();
        pragma->DatabaseName = QStringLiteral("main");
        pragma->PragmaName = QString::fromUtf8(pragmaName);
        pragma->Value = QString::fromUtf8(value);
        pragma->UseParen = paren;
        script.push_back(std::move(pragma));
    }
    auto attach = std::make_unique<TAttachStmt>();
    // FileName is an SQL expression and brings its own quotes, while DatabaseName is a bare name.
    // An in-memory database leaves no file behind.
    attach->FileName = QStringLiteral("':memory:'");
    attach->DatabaseName = QStringLiteral("other db");
    attach->FullForm = true;
    script.push_back(std::move(attach));
    auto detach = std::make_unique<TDetachStmt>();
    detach->DatabaseName = QStringLiteral("other db");
    script.push_back(std::move(detach));
    auto analyze = std::make_unique<TAnalyzeStmt>();
    analyze->DatabaseName = QStringLiteral("main");
    script.push_back(std::move(analyze));
    // REINDEX without a name rebuilds the indexes of all attached databases.
    script.push_back(std::make_unique<TReindexStmt>());
    auto explain = std::make_unique<TExplainStmt>();
    explain->QueryPlan = true;
    auto explained = std::make_unique<TSelectCore>();
    explained->Columns.Add(resultColumn(QStringLiteral("*")));
    // CREATE VIEW does not check the tables and columns it mentions. Planning a query on the view
    // does, so this is where a wrong name inside it would show, and it must run before the view is
    // dropped.
    explained->SetJoinSource(fromTable(QStringLiteral("summary view"), QStringLiteral("main")));
    explain->SetStatement(selectOf(std::move(explained)));
    script.push_back(std::move(explain));

    // Schema changes and drops.
    auto add = std::make_unique<TAlterTableStmt>();
    add->TableName = QStringLiteral("parent table");
    add->IsAddColumn = true;
    add->UseColumn = true;
    // A column that may be null and has no constraints can be added to a table that already has
    // rows.
    add->SetColumnDef(columnDef(QStringLiteral("extra col"), QStringLiteral("TEXT")));
    script.push_back(std::move(add));
    auto renameColumn = std::make_unique<TAlterTableStmt>();
    renameColumn->TableName = QStringLiteral("parent table");
    renameColumn->IsRename = true;
    // When a column is renamed, SQLite parses the views and triggers again and fails if one no
    // longer resolves. The view and both triggers still exist here, so their text is tested once
    // more.
    renameColumn->OldColumnName = QStringLiteral("extra col");
    renameColumn->NewColumnName = QStringLiteral("extra]col");
    script.push_back(std::move(renameColumn));
    // The number picks the statement class: 0 view, 1 index, 2 trigger, anything else table. After
    // this loop the view, index and trigger that mention the child table are gone.
    for (auto drop : std::initializer_list<std::pair<int, const char *>>{
             {0, "summary view"}, {1, "ix]child"}, {2, "after update"}, {3, "docs"}}) {
        std::unique_ptr<TDropStmt> stmt;
        switch (drop.first) {
        // Each class has its own name field, which the base pointer cannot reach, hence the cast
        // right after creation. IfExists and DatabaseName are in the base class and are set once
        // after the switch.
        case 0: stmt = std::make_unique<TDropViewStmt>(); static_cast<TDropViewStmt &>(*stmt).ViewName = drop.second; break;
        case 1: stmt = std::make_unique<TDropIndexStmt>(); static_cast<TDropIndexStmt &>(*stmt).IndexName = drop.second; break;
        case 2: stmt = std::make_unique<TDropTriggerStmt>(); static_cast<TDropTriggerStmt &>(*stmt).TriggerName = drop.second; break;
        default: stmt = std::make_unique<TDropTableStmt>(); static_cast<TDropTableStmt &>(*stmt).TableName = drop.second; break;
        }
        stmt->IfExists = true;
        stmt->DatabaseName = QStringLiteral("main");
        script.push_back(std::move(stmt));
    }
    // This comes last because every earlier statement uses the old name. The new one contains both
    // brackets.
    auto renameTable = std::make_unique<TAlterTableStmt>();
    renameTable->TableName = QStringLiteral("child]\"table");
    renameTable->IsRename = true;
    renameTable->NewTableName = QStringLiteral("renamed [child]");
    script.push_back(std::move(renameTable));
    return script;
}

} // namespace

// The script is built once and written four times, for two keyword cases times two quote pairs.
// Text() is called inside the loops, while the settings of that pass are in force.
TEST(SqlGeneratedSql, SQLiteAcceptsEveryStatementUnderEverySetting)
{
    const Script script = buildScript();
    for (TCaseSwitch letterCase : {csUpper, csLower}) {
        for (const QString &quotes : {QStringLiteral("[]"), QStringLiteral("\"\"")}) {
            ScopedWriterSettings settings(letterCase, quotes, letterCase == csUpper ? 2 : 4);
            // Each pass needs its own database: the parent table is created without IF NOT EXISTS,
            // so running the script twice in one database would fail.
            testing_sql::SqliteCheck sqlite;
            for (const auto &stmt : script) {
                const QString sql = stmt->Text();
                // Exec returns the error text, empty on success. A failure does not stop the loop,
                // so later statements may fail as a result of it; the first one reported is the
                // one to look at.
                EXPECT_EQ(sqlite.Exec(sql), QString()) << sql.toStdString();
            }
            // The objects the names were meant for exist under their exact names.
            int rows = 0;
            // These queries are quoted by hand, so they do not depend on the writer being tested.
            // The single row is the one inserted into the child table before its rename.
            EXPECT_EQ(sqlite.Exec(QStringLiteral("SELECT \"a]b\", \"q\"\"uote\", \"sel ect\" FROM \"renamed [child]\""), &rows), QString());
            EXPECT_EQ(rows, 1);
            // No row was inserted with the name 's'. It exists only because the UPDATE copied it
            // from the child table, so one row here also confirms that join.
            EXPECT_EQ(sqlite.Exec(QStringLiteral("SELECT \"extra]col\", total FROM \"parent table\" WHERE name = 's'"), &rows), QString());
            EXPECT_EQ(rows, 1);
            EXPECT_EQ(sqlite.Exec(QStringLiteral("SELECT 1 FROM sqlite_temp_master WHERE name = 'guard'"), &rows), QString());
            EXPECT_EQ(rows, 1);
            EXPECT_EQ(sqlite.Exec(QStringLiteral("PRAGMA user_version"), &rows), QString());
        }
    }
}
