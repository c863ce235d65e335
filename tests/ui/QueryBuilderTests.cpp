/*
 * Exercises a visual query builder from schema to SQL and back, on real SQLite databases in
 * temporary directories. The fixtures build on each other: one opens a database with its schema
 * provider, the next adds a builder holding two tables, the last adds rows and a second builder
 * that reads SQL. Tests change a query through calls, grid cells, mouse events or menu actions,
 * then compare the generated text and often run it to compare rows. Joins name their objects by
 * position, so the order in which tables are added matters.
 */
#include "TestSupport.h"
#include "SQLiteRows.h"
#include "UiTestSupport.h"
#include "Vmx.Colors.h"
#include "Vmx.EditorTheme.h"
#include "Vmx.QueryBuilder.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.Metadata.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QComboBox>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <map>

using namespace vmx;

namespace {

class MemoryValues : public IKeyValueSettings
{
public:
    // operator[] adds an empty entry for an unknown name, so a setting that was never written
    // reads as an empty string and not as an error.
    QString GetValues(const QString &name) override { return values[name]; }
    void SetValues(const QString &name, const QString &value) override { values[name] = value; }
    std::map<QString, QString> values;
};

// A database file made by SQL, its connection and the schema component bound to it.
struct SchemaFixture
{
    // The order of steps matters: the driver library is loaded before the connection opens, and
    // the statements run before Refresh so that the schema model sees their tables. The checks are
    // EXPECT because gtest's ASSERT macros contain a return statement that a constructor does not
    // accept.
    explicit SchemaFixture(const QStringList &statements)
    {
        EXPECT_TRUE(SQLite3Driver()->sqlite3drv_load_library(QStringLiteral("libsqlite3.so.0")));
        QFile file(dir.file(QStringLiteral("qb.db"))); // an empty file is an empty database
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        db.SetFileName(file.fileName());
        meta.SetDatabase(&db);
        db.Open();
        for (const QString &sql : statements)
            db.Execute(sql);
        meta.Refresh();
        provider.SetConnection(&db);
        provider.SetMetadata(&meta);
    }
    // The schema component holds a pointer to the connection, so it is detached before the members
    // are destroyed.
    ~SchemaFixture() { meta.SetDatabase(nullptr); }

    // Members are destroyed in reverse order. The directory is declared first and so outlives the
    // connection to the file inside it; keep it in front.
    testing_support::TempDir dir;
    TDLSQLiteDatabaseExt db;
    TDLSQLiteMetadata meta;
    TVmxSQLiteMetadataProvider provider;
};

// Turns the objects into short lines, so that a whole list is compared in one step, order
// included, and a failure prints something readable. Whatever is not a view is written as a table.
QStringList describe(const std::vector<TQBMetadataObject> &objects)
{
    QStringList lines;
    for (const TQBMetadataObject &o : objects)
        lines << (o.Kind == TQBMetadataObject::okView ? QStringLiteral("view ") : QStringLiteral("table ")) + o.Name
                     + (o.System ? QStringLiteral(" (system)") : QString());
    return lines;
}

TEST(QueryBuilderTest, ObjectsComeFromTheSchemaModelSortedWithVirtualTablesAsSystemObjects)
{
    // zeta is created before Alpha, so the order of creation cannot pass for sorting.
    SchemaFixture f({QStringLiteral("CREATE TABLE zeta (a)"), QStringLiteral("CREATE TABLE \"Alpha\" (b)"),
                     QStringLiteral("CREATE VIRTUAL TABLE docs USING fts4(body)")});
    TVmxQueryBuilder builder;
    TVmxSQLiteSyntaxProvider syntax;
    // The refresh needs both providers and asks for the syntax provider first. Setting them one at
    // a time meets both messages.
    EXPECT_EQ(testing_support::exceptionMessage([&] { builder.RefreshMetadata(); }),
              QStringLiteral("Syntax provider is not specified"));
    builder.SetSyntaxProvider(&syntax);
    EXPECT_EQ(testing_support::exceptionMessage([&] { builder.RefreshMetadata(); }),
              QStringLiteral("Metadata provider is not specified"));
    builder.SetMetadataProvider(&f.provider);
    QStringList announced;
    builder.SetOnMetadataObjectAdded([&announced](const TQBMetadataObject &object) { announced << object.Name; });
    builder.RefreshMetadata();
    // No views in this database: the tables sorted ignoring case, then the virtual table among
    // the system objects. The tables the full-text index keeps its data in are not offered.
    EXPECT_EQ(describe(builder.Objects()), (QStringList{QStringLiteral("table Alpha"), QStringLiteral("table zeta"),
                                                        QStringLiteral("table docs (system)")}));
    EXPECT_EQ(announced.size(), 3) << "each object as it is added";
    EXPECT_EQ(announced.last(), QStringLiteral("docs"));

    // The view is made after the first refresh, so the schema model is refreshed before the
    // builder reads it again. Views come behind the system objects: docs was last before, now v
    // is.
    f.db.Execute(QStringLiteral("CREATE VIEW v AS SELECT a FROM zeta"));
    f.meta.Refresh();
    builder.RefreshMetadata();
    EXPECT_EQ(describe(builder.Objects()).last(), QStringLiteral("view v"));

    EXPECT_TRUE(f.provider.Connected());
    EXPECT_EQ(f.provider.GetConnectionDescription(), QStringLiteral("SQLite Connection"));
    // A provider that was never given a connection has to answer with an exception that names the
    // property to set.
    TVmxSQLiteMetadataProvider bare;
    EXPECT_EQ(testing_support::exceptionMessage([&] { bare.CheckConnection(); }),
              QStringLiteral("Connection object is not specified (property Connection is not assigned)"));
}

TEST(QueryBuilderTest, GeneratedSqlUsesEitherQuotePair)
{
    TVmxQueryBuilder builder;
    TVmxSQLiteSyntaxProvider syntax;
    builder.SetSyntaxProvider(&syntax);
    // The first field qualifies the name. Left empty, the name stands alone in FROM; with aux it
    // is written as [aux] and a dot in front of the name.
    builder.AddObject({QString(), QStringLiteral("order items"), TQBMetadataObject::okTable, false});
    builder.AddObject({QStringLiteral("aux"), QStringLiteral("t]x"), TQBMetadataObject::okTable, false});
    builder.AddOutput(QStringLiteral("order items"), QStringLiteral("qty"), QStringLiteral("n"));
    // SQLite has no escape inside brackets: such a name is written in double quotes.
    EXPECT_EQ(builder.SQL(), QStringLiteral("SELECT [order items].[qty] AS [n]\nFROM [order items], [aux].\"t]x\""));
    // Quotes are applied when the SQL is generated, so the objects and the output added earlier
    // change as well. Within double quotes a quote character is doubled, which is why the column
    // say "hi" ends in three of them: two for its own last quote and one that closes the name.
    syntax.SetQuotes(QStringLiteral("\""), QStringLiteral("\""));
    builder.AddOutput(QStringLiteral("order items"), QStringLiteral("say \"hi\""));
    EXPECT_EQ(builder.SQL(), QStringLiteral("SELECT \"order items\".\"qty\" AS \"n\", \"order items\".\"say \"\"hi\"\"\"\n"
                                            "FROM \"order items\", \"aux\".\"t]x\""));
}

TEST(QueryBuilderTest, ColumnWidthsAreRememberedAndNeverNarrowerThanTheirHeaders)
{
    auto values = std::make_shared<MemoryValues>();
    ScopedService<IKeyValueSettings> fake(values);
    // The stored widths are put in place before the builder exists, because its grid must already
    // have them right after construction.
    values->values[QStringLiteral("QueryBuilder.SelectColumnWidth")] = QStringLiteral("1");     // too narrow
    values->values[QStringLiteral("QueryBuilder.ExpressionColumnWidth")] = QStringLiteral("400"); // kept
    values->values[QStringLiteral("QueryBuilder.AliasColumnWidth")] = QStringLiteral("wide");   // not a number
    {
        TVmxQueryBuilder builder;
        QTableWidget *grid = builder.SelectGrid();
        const QFontMetrics fm(grid->horizontalHeader()->font());
        // The stored 1 is raised to the minimum, the width of the header text with two more
        // letters. The 400 of the next column lies above its minimum and is kept.
        EXPECT_EQ(grid->columnWidth(0), fm.horizontalAdvance(QStringLiteral("OutputZZ")));
        EXPECT_EQ(grid->columnWidth(1), 400);
        // Text that is not a number counts as no stored width: the header's default size is used,
        // raised to the minimum if that is larger.
        EXPECT_EQ(grid->columnWidth(3), std::max(grid->horizontalHeader()->defaultSectionSize(),
                                                 fm.horizontalAdvance(QStringLiteral("AliasZZ"))));
        EXPECT_GE(grid->columnWidth(6), fm.horizontalAdvance(QStringLiteral("GroupingZZZZZ")));
        // Changed just before the builder goes out of scope. The new width has to be in the
        // settings once the builder is destroyed.
        grid->setColumnWidth(9, 321);
    }
    EXPECT_EQ(values->values[QStringLiteral("QueryBuilder.ConditionsColumnWidth")], QStringLiteral("321"));
    // The corrected width is saved, not the 1 that was read. The builder is gone by now, so the
    // header font comes from a temporary table widget.
    EXPECT_EQ(values->values[QStringLiteral("QueryBuilder.SelectColumnWidth")],
              QString::number(QFontMetrics(QTableWidget().horizontalHeader()->font()).horizontalAdvance(QStringLiteral("OutputZZ"))));
}


// A query over two tables of a real database: the columns come from the schema model.
struct JoinFixture : SchemaFixture
{
    // The base constructor has created the tables and refreshed the schema model before the body
    // below fills the builder from it.
    JoinFixture()
        : SchemaFixture({QStringLiteral("CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT)"),
                         QStringLiteral("CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER, total REAL)"),
                         QStringLiteral("CREATE TABLE notes (body TEXT)")})
    {
        builder.SetSyntaxProvider(&syntax);
        builder.SetMetadataProvider(&provider);
        builder.RefreshMetadata();
        // The names form the outer loop, so customers gets position 0 and orders position 1
        // whatever the order of Objects(). The joins in the tests rely on these positions. The
        // table notes is left out, so that a test can add it as an object without a join.
        for (const char *name : {"customers", "orders"})
            for (const TQBMetadataObject &object : builder.Objects())
                if (object.Name == QLatin1String(name))
                    builder.AddObject(object);
        // Tests ask for the rectangles of boxes and lines, some without showing the builder, so it
        // gets a size here.
        builder.resize(900, 600);
    }
    TVmxQueryBuilder builder;
    TVmxSQLiteSyntaxProvider syntax;
};

TEST(QueryBuilderTest, JoinsBecomeJoinClausesInEitherQuotePair)
{
    JoinFixture f;
    ASSERT_EQ(f.builder.AddedObjects().size(), 2u);
    // An added object has its columns in the order of CREATE TABLE. AddJoin accepts no column name
    // that the object lacks, as the end of this test shows.
    EXPECT_EQ(f.builder.AddedObjects()[1].Columns, (QStringList{"id", "customer_id", "total"}));
    f.builder.AddOutput(QStringLiteral("customers"), QStringLiteral("name"));
    f.builder.AddOutput(QStringLiteral("orders"), QStringLiteral("total"));
    // Object 0 is customers and object 1 is orders. The join moves orders from the comma list of
    // FROM into a JOIN clause, with the two columns compared in ON.
    f.builder.AddJoin({0, QStringLiteral("id"), 1, QStringLiteral("customer_id"), TQBJoin::jkInner});
    const QString brackets = f.builder.SQL();
    EXPECT_EQ(brackets, QStringLiteral("SELECT [customers].[name], [orders].[total]\nFROM [customers]\n"
                                       "INNER JOIN [orders] ON [customers].[id] = [orders].[customer_id]"));
    // Equal strings do not show that the text is valid SQL, so SQLite gets to run it too.
    f.db.Execute(brackets);

    // A left join, and an object joined to nothing, listed after a comma.
    f.builder.RemoveJoin(0);
    f.builder.AddJoin({0, QStringLiteral("id"), 1, QStringLiteral("customer_id"), TQBJoin::jkLeft});
    for (const TQBMetadataObject &object : f.builder.Objects())
        if (object.Name == QLatin1String("notes"))
            f.builder.AddObject(object);
    f.syntax.SetQuotes(QStringLiteral("\""), QStringLiteral("\""));
    const QString quotes = f.builder.SQL();
    EXPECT_EQ(quotes, QStringLiteral("SELECT \"customers\".\"name\", \"orders\".\"total\"\nFROM \"customers\"\n"
                                     "LEFT JOIN \"orders\" ON \"customers\".\"id\" = \"orders\".\"customer_id\", \"notes\""));
    f.db.Execute(quotes);

    // A join needs two different objects and columns they have.
    for (const TQBJoin &bad : {TQBJoin{0, QStringLiteral("id"), 0, QStringLiteral("name")},
                               TQBJoin{0, QStringLiteral("nope"), 1, QStringLiteral("id")},
                               TQBJoin{0, QStringLiteral("id"), 5, QStringLiteral("id")}})
        EXPECT_EQ(testing_support::exceptionMessage([&] { f.builder.AddJoin(bad); }), QStringLiteral("Invalid join"));
}

// The join fixture with rows, and a second builder on the same schema to read SQL back into.
struct DataFixture : JoinFixture
{
    DataFixture()
    {
        // The totals behind the expected rows: Ann has 10 + 15 = 25, Bob 4 + 30 = 34, Cy 2 and Dee
        // 30. Changing a row here changes the results of the tests that run their SQL.
        db.Execute(QStringLiteral("INSERT INTO customers VALUES (1, 'Ann'), (2, 'Bob'), (3, 'Cy'), (4, 'Dee')"));
        db.Execute(QStringLiteral("INSERT INTO orders VALUES (1, 1, 10), (2, 1, 15), (3, 2, 4), (4, 2, 30), (5, 3, 2),"
                                  " (6, 4, 30)"));
        // The reader shares the schema provider but has a syntax provider of its own, so its
        // quotes have to be set separately.
        reader.SetSyntaxProvider(&readerSyntax);
        reader.SetMetadataProvider(&provider);
        reader.RefreshMetadata();
    }
    // Runs the SQL on the fixture's open connection and gives one string for each row, with the
    // values separated by a bar. A statement that fails shows up as text starting with "error",
    // which the read-back test looks for.
    QStringList rows(const QString &sql) { return testsupport::SQLiteRows(*db.SQLite3Driver(), db.Handle(), sql); }
    // Both builders must use the same pair, otherwise SQL that is read and written again would
    // differ in its quotes alone.
    void setQuotes(const QString &begin, const QString &end)
    {
        syntax.SetQuotes(begin, end);
        readerSyntax.SetQuotes(begin, end);
    }
    TVmxQueryBuilder reader;
    TVmxSQLiteSyntaxProvider readerSyntax;
};

// The remaining fields keep their defaults, which make a plain output column: shown, unsorted,
// without aggregate, alias or criteria.
TQBRow columnRow(const char *table, const char *column)
{
    TQBRow row;
    row.Table = QString::fromLatin1(table);
    row.Column = QString::fromLatin1(column);
    return row;
}

// Fits only a query whose object 0 is customers and whose object 1 is orders, the order in which
// JoinFixture adds them.
TQBJoin customerOrders(TQBJoin::TKind kind = TQBJoin::jkInner)
{
    return {0, QStringLiteral("id"), 1, QStringLiteral("customer_id"), kind};
}

// Spending per customer: orders over 4 summed and counted, customers who spent at least 20,
// the biggest spenders first and equal ones by name.
TQBQuery spendingQuery(const TVmxQueryBuilder &builder)
{
    // The builder's own objects are taken over with their columns; the single join refers to them
    // by position. The rows follow below.
    TQBQuery query{builder.AddedObjects(), {customerOrders()}, {}};
    TQBRow name = columnRow("customers", "name");
    name.SortType = TQBSortType::Ascending;
    // SortOrder sets the place in ORDER BY, whatever the place in the select list: name is output
    // first but sorted second, after spent with its 1.
    name.SortOrder = 2;
    TQBRow spent = columnRow("orders", "total");
    spent.Aggregate = QStringLiteral("Sum");
    spent.Alias = QStringLiteral("spent");
    // Criteria on a row with an aggregate test the finished group and go into HAVING. Those of
    // bigOrders below stand on a row without an aggregate, so they go into WHERE and remove orders
    // before anything is summed.
    spent.Criteria = QStringLiteral(">= 20");
    spent.SortType = TQBSortType::Descending;
    spent.SortOrder = 1;
    TQBRow count = columnRow("orders", "id");
    count.Aggregate = QStringLiteral("Count");
    count.Alias = QStringLiteral("n");
    TQBRow bigOrders = columnRow("orders", "total");
    // A hidden row takes part through its criteria alone. That is how total can be summed in one
    // row and filtered by its plain value in another.
    bigOrders.Output = false;
    bigOrders.Criteria = QStringLiteral("> 4");
    query.Rows = {name, spent, count, bigOrders};
    return query;
}

TEST(QueryBuilderTest, AggregatesCriteriaAndSortingShapeTheSql)
{
    DataFixture f;
    f.builder.SetQuery(spendingQuery(f.builder));
    const QString sql = f.builder.SQL();
    EXPECT_EQ(sql, QStringLiteral("SELECT [customers].[name], SUM([orders].[total]) AS [spent], COUNT([orders].[id]) AS [n]\n"
                                  "FROM [customers]\n"
                                  "INNER JOIN [orders] ON [customers].[id] = [orders].[customer_id]\n"
                                  "WHERE [orders].[total] > 4\n"
                                  "GROUP BY [customers].[name]\n"
                                  "HAVING SUM([orders].[total]) >= 20\n"
                                  "ORDER BY SUM([orders].[total]) DESC, [customers].[name] ASC"));
    // WHERE drops Bob's order of 4 and Cy's only order of 2. Left are Ann with 25 from two orders,
    // Bob with 30 from one and Dee with 30 from one; each reaches 20. Bob and Dee are equal, so
    // the name decides. With the filter applied after summing, Bob would have 34.
    const QStringList expected{"Bob|30.0|1", "Dee|30.0|1", "Ann|25.0|2"};
    EXPECT_EQ(f.rows(sql), expected);
    f.setQuotes(QStringLiteral("\""), QStringLiteral("\""));
    EXPECT_TRUE(f.builder.SQL().startsWith(QStringLiteral("SELECT \"customers\".\"name\", SUM(\"orders\".\"total\") AS \"spent\"")));
    EXPECT_EQ(f.rows(f.builder.SQL()), expected);

    // The grid tells which rows the query groups by, the implied ones too.
    QTableWidget *grid = f.builder.SelectGrid();
    QStringList groupBy;
    for (int row = 0; row < grid->rowCount(); ++row)
        groupBy << grid->item(row, 7)->text();
    // The name is output beside aggregates and has none itself, so it is grouped by although its
    // Grouping was never set. The hidden criteria row is not.
    EXPECT_EQ(groupBy, (QStringList{"Group By", "", "", ""}));
}

TEST(QueryBuilderTest, CriteriaBecomeConditions)
{
    DataFixture f;
    const TQBMetadataObject orders = f.builder.AddedObjects()[1];
    // A bare value means equality: 10 becomes = 10, while text that starts with an operator is
    // kept. The OR case depends on its parentheses: AND binds tighter, so without them the
    // condition would read total = 4 or (id = 1 and customer_id = 1) and return orders 1 and 3
    // instead of 1 alone. LIKE compares the real numbers as text, so '1%' finds 10.0 and 15.0.
    struct Case
    {
        std::vector<std::pair<const char *, const char *>> criteria; // column of orders (empty: none), criteria
        const char *where;
        QStringList ids;
    } cases[] = {
        {{{"total", "10"}}, "[orders].[total] = 10", {"1"}},
        {{{"total", "> 10"}}, "[orders].[total] > 10", {"2", "4", "6"}},
        {{{"total", "!= 30"}, {"customer_id", "2"}}, "[orders].[total] != 30 AND [orders].[customer_id] = 2", {"3"}},
        {{{"total", "BETWEEN 4 AND 15"}}, "[orders].[total] BETWEEN 4 AND 15", {"1", "2", "3"}},
        {{{"total", "IN (2, 4)"}}, "[orders].[total] IN (2, 4)", {"3", "5"}},
        {{{"total", "LIKE '1%'"}}, "[orders].[total] LIKE '1%'", {"1", "2"}},
        // An OR keeps to its own row.
        {{{"total", "= 4 OR [orders].[id] = 1"}, {"customer_id", "= 1"}},
         "([orders].[total] = 4 OR [orders].[id] = 1) AND [orders].[customer_id] = 1", {"1"}},
        // A row without an expression holds a whole condition.
        {{{"", "[orders].[id] % 2 = 0"}}, "[orders].[id] % 2 = 0", {"2", "4", "6"}},
    };
    for (const Case &c : cases) {
        // Order ids are the one output column, so a result is a plain list of ids. The rows added
        // below are hidden and bring nothing but their criteria.
        TQBQuery query{{orders}, {}, {columnRow("orders", "id")}};
        for (const auto &[column, criteria] : c.criteria) {
            TQBRow row = *column ? columnRow("orders", column) : TQBRow();
            row.Output = false;
            row.Criteria = QString::fromLatin1(criteria);
            query.Rows.push_back(row);
        }
        f.builder.SetQuery(query);
        const QString sql = f.builder.SQL();
        EXPECT_EQ(sql, QStringLiteral("SELECT [orders].[id]\nFROM [orders]\nWHERE ") + QString::fromLatin1(c.where));
        // SQL promises no row order without ORDER BY, so one is appended for the run and left out
        // of the text comparison.
        EXPECT_EQ(f.rows(sql + QStringLiteral(" ORDER BY 1")), c.ids) << c.where;
    }

    // Criteria for groups on a column that is grouped by go into HAVING.
    TQBRow customer = columnRow("orders", "customer_id");
    // Without this setting the criteria of a row that has no aggregate go into WHERE. Customers 1
    // and 2 have two orders each, hence the rows 1|2 and 2|2.
    customer.CriteriaFor = TQBCriteriaFor::Groups;
    customer.Criteria = QStringLiteral("<= 2");
    TQBRow count = columnRow("orders", "id");
    count.Aggregate = QStringLiteral("Count");
    f.builder.SetQuery({{orders}, {}, {customer, count}});
    EXPECT_EQ(f.builder.SQL(), QStringLiteral("SELECT [orders].[customer_id], COUNT([orders].[id])\nFROM [orders]\n"
                                              "GROUP BY [orders].[customer_id]\nHAVING [orders].[customer_id] <= 2"));
    EXPECT_EQ(f.rows(f.builder.SQL()), (QStringList{"1|2", "2|2"}));
}

TEST(QueryBuilderTest, GridEditsReachTheSql)
{
    DataFixture f;
    f.builder.SetQuery({{f.builder.AddedObjects()[1]}, {}, {columnRow("orders", "customer_id"), columnRow("orders", "total")}});
    QTableWidget *grid = f.builder.SelectGrid();

    // The aggregate is picked from a drop-down of the functions the grid knows.
    QAbstractItemDelegate *delegate = grid->itemDelegate();
    // Row 1 is the total and column 2 its aggregate. The delegate is driven by hand in the way a
    // view does it: create the editor, choose a value, write it to the model.
    const QModelIndex aggregate = grid->model()->index(1, 2);
    // createEditor leaves the widget to its caller. The pointer is declared after the fixture, so
    // the editor is deleted while the viewport, its parent, still exists.
    std::unique_ptr<QWidget> editor(delegate->createEditor(grid->viewport(), QStyleOptionViewItem(), aggregate));
    auto *combo = qobject_cast<QComboBox *>(editor.get());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->findText(QStringLiteral("Group_Concat")), 3);
    combo->setCurrentText(QStringLiteral("Min"));
    delegate->setModelData(combo, grid->model(), aggregate);
    // Setting the text of an item has the same effect as typing into the cell: the query follows
    // without a further call.
    grid->item(1, 4)->setText(QStringLiteral("Descending"));
    grid->item(1, 9)->setText(QStringLiteral("> 3"));
    // Row 0 was not touched. It is grouped by because the other output row now has an aggregate.
    EXPECT_EQ(grid->item(0, 7)->text(), QStringLiteral("Group By"));
    EXPECT_EQ(f.builder.SQL(), QStringLiteral("SELECT [orders].[customer_id], MIN([orders].[total])\nFROM [orders]\n"
                                              "GROUP BY [orders].[customer_id]\nHAVING MIN([orders].[total]) > 3\n"
                                              "ORDER BY MIN([orders].[total]) DESC"));
    // The smallest orders of customers 1 to 4 are 10, 4, 2 and 30. HAVING drops customer 3 with
    // its 2, and the others come largest first.
    EXPECT_EQ(f.rows(f.builder.SQL()), (QStringList{"4|30.0", "1|10.0", "2|4.0"}));

    // A retyped expression is taken as written.
    grid->item(0, 1)->setText(QStringLiteral("[orders].[customer_id] % 2"));
    // Clearing the aggregate ends the grouping: GROUP BY is gone and the cell of row 0 is empty
    // again. The sort of row 1 stays and now applies to the plain column.
    grid->item(1, 2)->setText(QString());
    grid->item(1, 9)->setText(QString());
    EXPECT_EQ(f.builder.SQL(), QStringLiteral("SELECT [orders].[customer_id] % 2, [orders].[total]\nFROM [orders]\n"
                                              "ORDER BY [orders].[total] DESC"));
    EXPECT_EQ(grid->item(0, 7)->text(), QString());
}

TEST(QueryBuilderTest, SqlReadBackGivesTheSameSql)
{
    DataFixture f;
    f.db.Execute(QStringLiteral("CREATE VIEW big_orders AS SELECT * FROM orders WHERE total > 10"));
    f.db.Execute(QStringLiteral("CREATE TABLE \"odd]name\" (\"a]b\")"));
    // The schema changed after the fixture was built. The model is refreshed first, then both
    // builders, since each keeps an object list of its own.
    f.meta.Refresh();
    f.reader.RefreshMetadata();
    f.builder.RefreshMetadata();
    // Copies the listed object and fills in its columns from the provider. A name that is not
    // listed gives an empty object, so a misspelt name shows up as SQL that fails.
    const auto object = [&](const char *name) {
        for (const TQBMetadataObject &o : f.builder.Objects())
            if (o.Name == QLatin1String(name)) {
                TQBMetadataObject added = o;
                added.Columns = f.provider.GetColumnNames(o);
                return added;
            }
        return TQBMetadataObject();
    };

    std::vector<TQBQuery> queries;
    queries.push_back(spendingQuery(f.builder));
    {
        // Inner and left joins, an object after a comma, a view, hidden criteria, aliases.
        TQBQuery q{{object("customers"), object("orders"), object("notes"), object("big_orders")}, {}, {}};
        // The positions count in this query's own list: 0 customers, 1 orders, 2 notes, 3
        // big_orders. No join mentions 2, so notes is the object listed after the comma.
        q.Joins = {customerOrders(TQBJoin::jkLeft), {1, "id", 3, "id", TQBJoin::jkInner}};
        TQBRow name = columnRow("customers", "name");
        name.Alias = QStringLiteral("who");
        TQBRow hidden = columnRow("customers", "id");
        hidden.Output = false;
        hidden.Criteria = QStringLiteral("IS NOT NULL");
        q.Rows = {name, columnRow("big_orders", "total"), hidden};
        queries.push_back(q);
    }
    {
        // An expression of its own, sorting with and without numbers, a whole condition with
        // an OR, grouping by a column that is not shown, criteria for groups.
        TQBQuery q{{object("orders")}, {}, {}};
        TQBRow doubled;
        doubled.Expression = QStringLiteral("[orders].[total] * 2");
        doubled.Alias = QStringLiteral("twice");
        doubled.SortType = TQBSortType::Descending;
        TQBRow byId = columnRow("orders", "id");
        byId.SortType = TQBSortType::Ascending;
        byId.SortOrder = 1;
        TQBRow whole;
        whole.Output = false;
        // Conditions of separate rows are combined with AND, so an OR like this one cannot be
        // split up and has to stay in a single row.
        whole.Criteria = QStringLiteral("[orders].[id] < 3 OR [orders].[id] > 4");
        TQBRow customer = columnRow("orders", "customer_id");
        customer.Output = false;
        customer.Grouping = true;
        customer.CriteriaFor = TQBCriteriaFor::Groups;
        customer.Criteria = QStringLiteral("> 1");
        q.Rows = {doubled, byId, whole, customer};
        queries.push_back(q);
    }
    queries.push_back({{object("customers")}, {}, {}}); // SELECT *
    // Names holding the closing bracket, which SQLite cannot take inside brackets.
    queries.push_back({{object("odd]name")}, {}, {columnRow("odd]name", "a]b")}});

    // Each query makes the trip in both quote pairs: the builder writes it, SQLite runs it, and
    // the reader parses it and must write the same text. Text is compared here and not the model,
    // since different models can give the same SQL, for example with grouping implied or stated.
    for (const auto &[begin, end] : {std::pair{"[", "]"}, std::pair{"\"", "\""}}) {
        f.setQuotes(QString::fromLatin1(begin), QString::fromLatin1(end));
        for (const TQBQuery &query : queries) {
            f.builder.SetQuery(query);
            const QString sql = f.builder.SQL();
            // value(0) gives an empty string when there are no rows, so an empty result does not
            // count as an error.
            EXPECT_FALSE(f.rows(sql).value(0).startsWith(QStringLiteral("error"))) << sql.toStdString();
            f.reader.SetSQL(sql);
            EXPECT_EQ(f.reader.SQL(), sql);
            // A fatal check, because the loop below uses the query's count to index the reader's
            // objects. Kinds are compared by position, so a view must come back as a view in the
            // same place.
            ASSERT_EQ(f.reader.AddedObjects().size(), query.Objects.size());
            for (size_t i = 0; i < query.Objects.size(); ++i)
                EXPECT_EQ(f.reader.AddedObjects()[i].Kind, query.Objects[i].Kind) << query.Objects[i].Name.toStdString();
        }
    }
    // The model itself comes back too, where the SQL leaves no choice.
    f.setQuotes(QStringLiteral("["), QStringLiteral("]"));
    f.builder.SetQuery(queries[0]);
    f.reader.SetSQL(f.builder.SQL());
    std::vector<TQBRow> expected = queries[0].Rows;
    expected[0].Grouping = true; // implied before, written in GROUP BY
    EXPECT_EQ(f.reader.Query().Rows, expected);
}

TEST(QueryBuilderTest, HandWrittenSqlIsReadIntoTheDiagram)
{
    DataFixture f;
    const QString written = QStringLiteral(
        "select c.name, sum(o.total) total_spent from customers c, orders as o"
        " where c.id = o.customer_id and (o.total > 4) group by c.name having count(*) > 1 order by 2 desc, c.name");
    // The aliases c and o give way to the table names. The equality of two columns in WHERE
    // becomes an inner join, and what remains of WHERE loses its needless parentheses. The 2 in
    // order by means the second output column, so it is written out as the sum.
    f.reader.SetSQL(written);
    ASSERT_EQ(f.reader.AddedObjects().size(), 2u);
    EXPECT_EQ(f.reader.AddedObjects()[1].Columns, (QStringList{"id", "customer_id", "total"}));
    ASSERT_EQ(f.reader.Joins().size(), 1u);
    EXPECT_EQ(f.reader.Joins()[0].LeftColumn, QStringLiteral("id"));
    EXPECT_EQ(f.reader.Joins()[0].Right, 1);
    const QString sql = f.reader.SQL();
    EXPECT_EQ(sql, QStringLiteral("SELECT [customers].[name], SUM([orders].[total]) AS [total_spent]\n"
                                  "FROM [customers]\n"
                                  "INNER JOIN [orders] ON [customers].[id] = [orders].[customer_id]\n"
                                  "WHERE [orders].[total] > 4\n"
                                  "GROUP BY [customers].[name]\n"
                                  "HAVING COUNT(*) > 1\n"
                                  "ORDER BY SUM([orders].[total]) DESC, [customers].[name] ASC"));
    // The rewritten text must mean the same as the one typed in, so both are run. Ann alone has
    // more than one order over 4, and 10 + 15 = 25.
    EXPECT_EQ(f.rows(sql), f.rows(written));
    EXPECT_EQ(f.rows(sql), (QStringList{"Ann|25.0"}));

    // A column named without its table belongs to the one object that has it; the diagram
    // draws the join read from ON.
    f.reader.SetSQL(QStringLiteral("SELECT name, total FROM customers LEFT JOIN orders ON customers.id = customer_id"
                                   " ORDER BY total DESC"));
    EXPECT_EQ(f.reader.SQL(), QStringLiteral("SELECT [customers].[name], [orders].[total]\nFROM [customers]\n"
                                             "LEFT JOIN [orders] ON [customers].[id] = [orders].[customer_id]\n"
                                             "ORDER BY [orders].[total] DESC"));
    // The fixture gives a size to its first builder but not to the reader, so that is done here
    // before the line is asked for.
    f.reader.resize(900, 600);
    EXPECT_FALSE(f.reader.JoinLine(0).isNull());
}

TEST(QueryBuilderTest, SqlTheBuilderCannotHoldLeavesTheQueryAlone)
{
    DataFixture f;
    // A query the builder can hold is loaded first, so that there is something for a refused
    // statement to damage.
    f.reader.SetSQL(QStringLiteral("SELECT name FROM customers"));
    const QString before = f.reader.SQL();
    // Each statement uses a feature that has no place in the diagram or the grid, and is paired
    // with the end of the message that names it. Text that does not parse gets a different
    // message, tested after the loop.
    const std::pair<const char *, const char *> cases[] = {
        {"SELECT DISTINCT name FROM customers", "DISTINCT"},
        {"SELECT name FROM customers LIMIT 1", "LIMIT"},
        {"SELECT id FROM customers UNION SELECT id FROM orders", "compound queries"},
        {"SELECT * FROM (SELECT 1)", "subqueries or functions in FROM"},
        {"SELECT * FROM customers JOIN orders USING (id)", "USING"},
        {"SELECT * FROM customers NATURAL JOIN orders", "NATURAL, RIGHT or FULL joins"},
        {"SELECT * FROM customers a, customers b", "a table named twice"},
        {"SELECT * FROM customers LEFT JOIN orders ON orders.total > 5", "a LEFT JOIN condition other than equal columns"},
        {"SELECT name FROM customers ORDER BY name COLLATE NOCASE", "COLLATE or NULLS in ORDER BY"},
        {"WITH x AS (SELECT 1) SELECT * FROM x", "WITH"},
        {"DELETE FROM customers", "a statement other than SELECT"},
    };
    for (const auto &[sql, what] : cases) {
        EXPECT_EQ(testing_support::exceptionMessage([&] { f.reader.SetSQL(QString::fromLatin1(sql)); }),
                  QStringLiteral("The query builder cannot show ") + QString::fromLatin1(what));
        // Compared after every refusal: a statement has to be accepted as a whole before it
        // replaces the query, or half of it would stay behind.
        EXPECT_EQ(f.reader.SQL(), before) << sql;
    }
    EXPECT_TRUE(testing_support::exceptionMessage([&] { f.reader.SetSQL(QStringLiteral("SELECT FROM WHERE")); })
                    .startsWith(QStringLiteral("Parsing unsuccessful")));
    EXPECT_EQ(f.reader.SQL(), before);
    // Empty text is no error. It clears the query.
    f.reader.SetSQL(QString());
    EXPECT_TRUE(f.reader.AddedObjects().empty());
}

TEST(QueryBuilderTest, LayoutTextGivesTheQueryBack)
{
    JoinFixture f;
    f.builder.AddJoin({0, QStringLiteral("id"), 1, QStringLiteral("customer_id"), TQBJoin::jkLeft});
    f.builder.AddOutput(QStringLiteral("customers"), QStringLiteral("name"), QStringLiteral("who"));
    f.builder.AddOutput(QStringLiteral("orders"), QStringLiteral("total"));
    // Unchecking the output keeps the row in the grid. The SQL no longer mentions it, so the
    // layout must carry what the SQL cannot.
    f.builder.SelectGrid()->item(1, 0)->setCheckState(Qt::Unchecked);
    const QString layout = f.builder.Layout();

    TVmxQueryBuilder other;
    TVmxSQLiteSyntaxProvider syntax;
    // This builder gets a syntax provider but no metadata provider, so the columns checked below
    // can come from nowhere but the layout text.
    other.SetSyntaxProvider(&syntax);
    other.SetLayout(layout);
    EXPECT_EQ(other.SQL(), f.builder.SQL());
    EXPECT_EQ(other.SQL(), QStringLiteral("SELECT [customers].[name] AS [who]\nFROM [customers]\n"
                                          "LEFT JOIN [orders] ON [customers].[id] = [orders].[customer_id]"));
    EXPECT_EQ(other.Layout(), layout);
    EXPECT_EQ(other.AddedObjects()[1].Columns, (QStringList{"id", "customer_id", "total"}));

    EXPECT_EQ(testing_support::exceptionMessage([&] { other.SetLayout(QStringLiteral("<query/>")); }),
              QStringLiteral("Invalid query builder layout"));
    // The failed call above must leave the earlier query as it was, just as a refused SetSQL does.
    // Empty text, in contrast, clears objects and rows.
    EXPECT_EQ(other.Layout(), layout) << "a bad layout changes nothing";
    other.SetLayout(QString());
    EXPECT_TRUE(other.AddedObjects().empty());
    EXPECT_EQ(other.SelectGrid()->rowCount(), 0);
}

TEST(QueryBuilderTest, JoinsAreDrawnBetweenTheirColumnsAndMadeByDragging)
{
    JoinFixture f;
    f.builder.show();
    QWidget *diagram = f.builder.Diagram();
    // Both rectangles are in the diagram's coordinates, so their centres serve directly as mouse
    // positions and later as pixels of the grabbed image.
    const QRect from = f.builder.ColumnRect(0, QStringLiteral("id"));
    const QRect to = f.builder.ColumnRect(1, QStringLiteral("customer_id"));
    ASSERT_FALSE(from.isNull());
    ASSERT_FALSE(to.isNull());
    EXPECT_TRUE(f.builder.ObjectRect(0).contains(from));
    EXPECT_LT(f.builder.ObjectRect(0).right(), f.builder.ObjectRect(1).left()) << "boxes stand side by side";

    // A column dragged onto a column of the other box joins them.
    auto mouse = [diagram](QEvent::Type type, const QPoint &at) {
        QMouseEvent event(type, QPointF(at), diagram->mapToGlobal(QPointF(at)), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(diagram, &event);
    };
    // Taken before the drag, so that the same pixel can be compared without and with the line.
    const QImage before = diagram->grab().toImage();
    mouse(QEvent::MouseButtonPress, from.center());
    mouse(QEvent::MouseMove, to.center());
    mouse(QEvent::MouseButtonRelease, to.center());
    ASSERT_EQ(f.builder.Joins().size(), 1u);
    EXPECT_EQ(f.builder.Joins()[0].RightColumn, QStringLiteral("customer_id"));

    // The line runs from the right side of the left box at the column's row to the left side
    // of the right box, and is painted there.
    const QLine line = f.builder.JoinLine(0);
    EXPECT_EQ(line.p1(), QPoint(from.right(), from.center().y()));
    EXPECT_EQ(line.p2(), QPoint(to.left(), to.center().y()));
    // The boxes stand side by side and the line spans the gap between them, so its middle lies on
    // bare background and not inside a box.
    const QPoint middle = (line.p1() + line.p2()) / 2;
    const QImage after = diagram->grab().toImage();
    const auto lightness = [](const QImage &image, const QPoint &at) { return QColor(image.pixel(at)).lightness(); };
    EXPECT_GT(lightness(before, middle), 150) << "only the background before";
    EXPECT_LT(lightness(after, middle), 120) << "the join's line after";
}

TEST(QueryBuilderTest, ThePopupTurnsAJoinLeftAndRemovesJoinsAndObjectsWithTheirRows)
{
    JoinFixture f;
    f.builder.AddJoin({0, QStringLiteral("id"), 1, QStringLiteral("customer_id"), TQBJoin::jkInner});
    f.builder.AddOutput(QStringLiteral("customers"), QStringLiteral("name"));
    f.builder.AddOutput(QStringLiteral("orders"), QStringLiteral("total"));
    // Builds a new menu for the given point and looks an entry up by its caption; the result is
    // null when the menu does not offer it. What the menu offers depends on what lies under the
    // point: a join's line or a box.
    const auto item = [&](const QPoint &at, const QString &caption) -> QAction * {
        QMenu *menu = f.builder.BuildPopupMenu(at);
        for (QAction *action : menu->actions())
            if (action->text() == caption)
                return action;
        return nullptr;
    };

    const QPoint onLine = f.builder.JoinLine(0).center();
    ASSERT_EQ(f.builder.JoinAt(onLine), 0);
    // Twenty pixels below the line nothing is hit, and -1 stands for no join.
    EXPECT_EQ(f.builder.JoinAt(onLine + QPoint(0, 20)), -1);
    QAction *left = item(onLine, QStringLiteral("Left Join"));
    ASSERT_NE(left, nullptr);
    left->trigger();
    EXPECT_TRUE(f.builder.SQL().contains(QStringLiteral("LEFT JOIN"))) << f.builder.SQL().toStdString();
    // Turning the join into a left join does not move its line, so the same point still finds it.
    // With the join gone, both tables stay in FROM, separated by a comma.
    item(onLine, QStringLiteral("Remove Join"))->trigger();
    EXPECT_TRUE(f.builder.Joins().empty());
    EXPECT_EQ(f.builder.SQL(), QStringLiteral("SELECT [customers].[name], [orders].[total]\nFROM [customers], [orders]"));

    // A removed object takes its columns out of the select list, so the SQL stays whole.
    item(f.builder.ObjectRect(1).center(), QStringLiteral("Remove"))->trigger();
    EXPECT_EQ(f.builder.AddedObjects().size(), 1u);
    EXPECT_EQ(f.builder.SelectGrid()->rowCount(), 1);
    EXPECT_EQ(f.builder.SQL(), QStringLiteral("SELECT [customers].[name]\nFROM [customers]"));
}

TEST(QueryBuilderTest, ColoursFollowTheSkin)
{
    // Created before any skin is set, so the checks further down also show that an existing
    // builder follows the change.
    TVmxQueryBuilder builder;
    struct Expect
    {
        const char *property;
        TColor fixed;
    } fixed[] = {
        {"BorderColor", clSilver},       {"Color", clBtnFace},         {"TableColor", clWindow},
        {"BkColor", clBtnFace},          {"SubqueriesTabColor", clBtnFace}, {"GridColor", clBtnFace},
        {"GridAlternateRowColor", clNone}, {"GridFontColor", clWindowText}, {"GridLineColor", clSilver},
    };
    for (const Expect &e : fixed)
        EXPECT_EQ(builder.property(e.property).value<TColor>(), e.fixed) << e.property;

    // A skin: content, its disabled look, even rows, text and grid lines from its palette.
    QPalette skin;
    // Each role gets a grey of its own, so a colour taken from the wrong role is noticed. The
    // active base becomes the table colour, the disabled base the surrounding areas, and Mid the
    // borders and grid lines.
    skin.setColor(QPalette::Active, QPalette::Base, QColor(0x20, 0x20, 0x20));
    skin.setColor(QPalette::Disabled, QPalette::Base, QColor(0x30, 0x30, 0x30));
    skin.setColor(QPalette::Active, QPalette::AlternateBase, QColor(0x28, 0x28, 0x28));
    skin.setColor(QPalette::Active, QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    skin.setColor(QPalette::Active, QPalette::Mid, QColor(0x50, 0x50, 0x50));
    // The palette applies to the whole process and is not handed to the builder. The checks before
    // the reset are EXPECT, so a failed one still lets the reset run and later tests do not
    // inherit the skin.
    SetSkinPalette(skin);
    const TColor content = TColor::FromRgb(0x20, 0x20, 0x20), disabled = TColor::FromRgb(0x30, 0x30, 0x30),
                 lines = TColor::FromRgb(0x50, 0x50, 0x50);
    const std::pair<const char *, TColor> skinned[] = {
        {"BorderColor", lines},       {"Color", disabled},         {"TableColor", content},
        {"BkColor", disabled},        {"SubqueriesTabColor", disabled}, {"GridColor", disabled},
        {"GridAlternateRowColor", TColor::FromRgb(0x28, 0x28, 0x28)},
        {"GridFontColor", TColor::FromRgb(0xEE, 0xEE, 0xEE)}, {"GridLineColor", lines},
    };
    for (const auto &[property, color] : skinned)
        EXPECT_EQ(builder.property(property).value<TColor>(), color) << property;
    // Without a skin the alternate colour is clNone and the rows are not alternated. The skin's
    // own alternate colour switches this on, and removing the skin switches it off again.
    EXPECT_TRUE(builder.SelectGrid()->alternatingRowColors());
    SetSkinPalette(std::nullopt);
    EXPECT_EQ(builder.TableColor(), TColor(clWindow));
    EXPECT_FALSE(builder.SelectGrid()->alternatingRowColors());
}

} // namespace

namespace qbtest {
// Keeps every SQL the builder announces.
class TSQLWatcher : public QObject
{
    Q_OBJECT
public:
    // Found by its name through TNotifyEvent, which needs Q_INVOKABLE. The cast is valid as long
    // as the event is set on query builders alone. Reading the SQL inside the handler shows that
    // the change is complete when it is announced.
    Q_INVOKABLE void Updated(QObject *Sender) { texts << static_cast<TVmxQueryBuilder *>(Sender)->SQL(); }
    QStringList texts;
};
} // namespace qbtest

namespace {

TEST(QueryBuilderTest, EveryChangeOfTheSqlIsAnnouncedOnce)
{
    DataFixture f;
    qbtest::TSQLWatcher watcher;
    f.builder.setProperty("OnSQLUpdated", QVariant::fromValue(TNotifyEvent(&watcher, "Updated")));
    f.builder.SetQuery(spendingQuery(f.builder));
    // The query brings objects, a join and four rows, but the handler must see the finished result
    // and none of the steps.
    ASSERT_EQ(watcher.texts.size(), 1) << "a whole query at once";
    EXPECT_EQ(watcher.texts.last(), f.builder.SQL());

    // Row 3 is the hidden criteria row and column 9 its criteria, which already hold this text.
    f.builder.SelectGrid()->item(3, 9)->setText(QStringLiteral("> 4")); // the same criteria again
    EXPECT_EQ(watcher.texts.size(), 1) << "no change, no announcement";
    f.builder.SelectGrid()->item(3, 9)->setText(QStringLiteral("> 9"));
    f.builder.RemoveJoin(0);
    // The quotes are changed on the syntax provider and not on the builder, yet the builder has to
    // announce it, since its text changes with them.
    f.syntax.SetQuotes(QStringLiteral("\""), QStringLiteral("\""));
    f.builder.SetKeywordCase(TQBKeywordCase::Lower);
    // The texts in order: the whole query, the new criteria, the removed join, the other quotes,
    // the lower-case keywords.
    ASSERT_EQ(watcher.texts.size(), 5);
    EXPECT_TRUE(watcher.texts[1].contains(QStringLiteral("> 9")));
    EXPECT_FALSE(watcher.texts[2].contains(QStringLiteral("JOIN")));
    EXPECT_TRUE(watcher.texts[3].startsWith(QStringLiteral("SELECT \"customers\"")));

    // Lower-case keywords, the aggregates' names among them; the query still runs and reads back.
    f.builder.SetQuery(spendingQuery(f.builder));
    const QString lower = f.builder.SQL();
    EXPECT_TRUE(lower.startsWith(QStringLiteral("select \"customers\".\"name\", sum(\"orders\".\"total\") as \"spent\"")))
        << lower.toStdString();
    EXPECT_TRUE(lower.endsWith(QStringLiteral("order by sum(\"orders\".\"total\") desc, \"customers\".\"name\" asc")));
    EXPECT_EQ(f.rows(lower), (QStringList{"Bob|30.0|1", "Dee|30.0|1", "Ann|25.0|2"}));
    // The reader needs the same keyword case and quotes, otherwise it would write an equal query
    // as different text.
    f.reader.SetKeywordCase(TQBKeywordCase::Lower);
    f.readerSyntax.SetQuotes(QStringLiteral("\""), QStringLiteral("\""));
    f.reader.SetSQL(lower);
    EXPECT_EQ(f.reader.SQL(), lower);
}

} // namespace

namespace qbtest {
// Adds the owner's entries when the builder has completed its context menu.
class TPopupOwner : public QObject
{
    Q_OBJECT
public:
    // Runs while BuildPopupMenu is at work, after the builder has added its own items. The
    // arguments are the parent action, the caption, an object kept as the action's data, then
    // enabled, checked and default, and last the handler. A null parent adds to the menu itself,
    // and the caption "-" makes a separator.
    Q_INVOKABLE void Completed(QObject *Sender)
    {
        auto *builder = static_cast<TVmxQueryBuilder *>(Sender);
        builder->PopupMenuAddItem(nullptr, QStringLiteral("-"), nullptr, true, false, false, {});
        builder->PopupMenuAddItem(nullptr, QStringLiteral("Build SQL"), this, true, false, true,
                                  TNotifyEvent(this, "Clicked"));
        // The returned action serves as the parent of the next item, which gives it a submenu.
        QAction *more = builder->PopupMenuAddItem(nullptr, QStringLiteral("More"), nullptr, true, false, false, {});
        builder->PopupMenuAddItem(more, QStringLiteral("Rearrange layout"), nullptr, false, true, false, {});
    }
    Q_INVOKABLE void Clicked(QObject *Sender) { ++clicks; }
    int clicks = 0;
};
} // namespace qbtest

namespace {

TEST(QueryBuilderTest, ContextMenuTakesTheOwnersItemsAfterItsOwn)
{
    JoinFixture f;
    qbtest::TPopupOwner owner;
    f.builder.setProperty("OnPopupMenuCompleted", QVariant::fromValue(TNotifyEvent(&owner, "Completed")));

    // Separators are written as a dash, so that their places are compared together with the
    // captions.
    auto captions = [](QMenu *menu) {
        QStringList result;
        for (QAction *action : menu->actions())
            result << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return result;
    };
    // The caller owns the menu it gets back, so a smart pointer deletes it at the end of the test.
    std::unique_ptr<QMenu> onBox(f.builder.BuildPopupMenu(f.builder.ObjectRect(1).center()));
    EXPECT_EQ(captions(onBox.get()), (QStringList{"Remove", "-", "Build SQL", "More"}));
    // The index follows from the captions just checked: Remove is 0, the separator 1, Build SQL 2
    // and More 3.
    QAction *build = onBox->actions()[2];
    EXPECT_EQ(build->data().value<QObject *>(), &owner);
    EXPECT_EQ(onBox->defaultAction(), build);
    build->trigger();
    EXPECT_EQ(owner.clicks, 1);
    QMenu *sub = onBox->actions()[3]->menu();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(captions(sub), QStringList{QStringLiteral("Rearrange layout")});
    EXPECT_FALSE(sub->actions()[0]->isEnabled());
    EXPECT_TRUE(sub->actions()[0]->isChecked());

    // Remove takes the box and its joins away.
    f.builder.AddJoin({0, QStringLiteral("id"), 1, QStringLiteral("customer_id")});
    onBox->actions()[0]->trigger();
    EXPECT_EQ(f.builder.AddedObjects().size(), 1u);
    EXPECT_TRUE(f.builder.Joins().empty());

    // On empty space only the owner's items; outside a completion nothing can be added.
    std::unique_ptr<QMenu> empty(f.builder.BuildPopupMenu(QPoint(2, 500)));
    EXPECT_EQ(captions(empty.get()).first(), QStringLiteral("-"));
    EXPECT_FALSE(testing_support::exceptionMessage([&] {
                     f.builder.PopupMenuAddItem(nullptr, QStringLiteral("x"), nullptr, true, false, false, {});
                 }).isEmpty());
}

} // namespace

#include "QueryBuilderTests.moc"
