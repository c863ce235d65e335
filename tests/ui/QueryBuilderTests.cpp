#include "TestSupport.h"
#include "UiTestSupport.h"
#include "Vmx.QueryBuilder.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.Metadata.h"

#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <map>

using namespace vmx;

namespace {

class MemoryValues : public IKeyValueSettings
{
public:
    QString GetValues(const QString &name) override { return values[name]; }
    void SetValues(const QString &name, const QString &value) override { values[name] = value; }
    std::map<QString, QString> values;
};

// A database file made by SQL, its connection and the schema component bound to it.
struct SchemaFixture
{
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
    ~SchemaFixture() { meta.SetDatabase(nullptr); }

    testing_support::TempDir dir;
    TDLSQLiteDatabaseExt db;
    TDLSQLiteMetadata meta;
    TVmxSQLiteMetadataProvider provider;
};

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
    SchemaFixture f({QStringLiteral("CREATE TABLE zeta (a)"), QStringLiteral("CREATE TABLE \"Alpha\" (b)"),
                     QStringLiteral("CREATE VIRTUAL TABLE docs USING fts4(body)")});
    TVmxQueryBuilder builder;
    TVmxSQLiteSyntaxProvider syntax;
    EXPECT_EQ(testing_support::exceptionMessage([&] { builder.RefreshMetadata(); }),
              QStringLiteral("Syntax provider is not specified"));
    builder.SetSyntaxProvider(&syntax);
    EXPECT_EQ(testing_support::exceptionMessage([&] { builder.RefreshMetadata(); }),
              QStringLiteral("Metadata provider is not specified"));
    builder.SetMetadataProvider(&f.provider);
    builder.RefreshMetadata();
    // No views in this database: the tables (the full-text index's own tables among them,
    // as only "sqlite_" tables count as system tables) sorted ignoring case, then the virtual
    // table among the system objects.
    EXPECT_EQ(describe(builder.Objects()),
              (QStringList{QStringLiteral("table Alpha"), QStringLiteral("table docs_content"),
                           QStringLiteral("table docs_docsize"), QStringLiteral("table docs_segdir"),
                           QStringLiteral("table docs_segments"), QStringLiteral("table docs_stat"),
                           QStringLiteral("table zeta"), QStringLiteral("table docs (system)")}));

    f.db.Execute(QStringLiteral("CREATE VIEW v AS SELECT a FROM zeta"));
    f.meta.Refresh();
    builder.RefreshMetadata();
    EXPECT_EQ(describe(builder.Objects()).last(), QStringLiteral("view v"));

    EXPECT_TRUE(f.provider.Connected());
    EXPECT_EQ(f.provider.GetConnectionDescription(), QStringLiteral("SQLite Connection"));
    TVmxSQLiteMetadataProvider bare;
    EXPECT_EQ(testing_support::exceptionMessage([&] { bare.CheckConnection(); }),
              QStringLiteral("Connection object is not specified (property Connection is not assigned)"));
}

TEST(QueryBuilderTest, GeneratedSqlUsesEitherQuotePair)
{
    TVmxQueryBuilder builder;
    TVmxSQLiteSyntaxProvider syntax;
    builder.SetSyntaxProvider(&syntax);
    builder.AddObject({QString(), QStringLiteral("order items"), TQBMetadataObject::okTable, false});
    builder.AddObject({QStringLiteral("aux"), QStringLiteral("t]x"), TQBMetadataObject::okTable, false});
    builder.AddOutput(QStringLiteral("order items"), QStringLiteral("qty"), QStringLiteral("n"));
    EXPECT_EQ(builder.SQL(), QStringLiteral("SELECT [order items].[qty] AS [n]\nFROM [order items], [aux].[t]]x]"));
    syntax.SetQuotes(QStringLiteral("\""), QStringLiteral("\""));
    builder.AddOutput(QStringLiteral("order items"), QStringLiteral("say \"hi\""));
    EXPECT_EQ(builder.SQL(), QStringLiteral("SELECT \"order items\".\"qty\" AS \"n\", \"order items\".\"say \"\"hi\"\"\"\n"
                                            "FROM \"order items\", \"aux\".\"t]x\""));
}

TEST(QueryBuilderTest, ColumnWidthsAreRememberedAndNeverNarrowerThanTheirHeaders)
{
    auto values = std::make_shared<MemoryValues>();
    ScopedService<IKeyValueSettings> fake(values);
    values->values[QStringLiteral("QueryBuilder.SelectColumnWidth")] = QStringLiteral("1");     // too narrow
    values->values[QStringLiteral("QueryBuilder.ExpressionColumnWidth")] = QStringLiteral("400"); // kept
    values->values[QStringLiteral("QueryBuilder.AliasColumnWidth")] = QStringLiteral("wide");   // not a number
    {
        TVmxQueryBuilder builder;
        QTableWidget *grid = builder.SelectGrid();
        const QFontMetrics fm(grid->horizontalHeader()->font());
        EXPECT_EQ(grid->columnWidth(0), fm.horizontalAdvance(QStringLiteral("OutputZZ")));
        EXPECT_EQ(grid->columnWidth(1), 400);
        EXPECT_EQ(grid->columnWidth(3), std::max(grid->horizontalHeader()->defaultSectionSize(),
                                                 fm.horizontalAdvance(QStringLiteral("AliasZZ"))));
        EXPECT_GE(grid->columnWidth(6), fm.horizontalAdvance(QStringLiteral("GroupingZZZZZ")));
        grid->setColumnWidth(9, 321);
    }
    EXPECT_EQ(values->values[QStringLiteral("QueryBuilder.ConditionsColumnWidth")], QStringLiteral("321"));
    EXPECT_EQ(values->values[QStringLiteral("QueryBuilder.SelectColumnWidth")],
              QString::number(QFontMetrics(QTableWidget().horizontalHeader()->font()).horizontalAdvance(QStringLiteral("OutputZZ"))));
}

} // namespace
