#include "TestSupport.h"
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
#include <QMouseEvent>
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


// A query over two tables of a real database: the columns come from the schema model.
struct JoinFixture : SchemaFixture
{
    JoinFixture()
        : SchemaFixture({QStringLiteral("CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT)"),
                         QStringLiteral("CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER, total REAL)"),
                         QStringLiteral("CREATE TABLE notes (body TEXT)")})
    {
        builder.SetSyntaxProvider(&syntax);
        builder.SetMetadataProvider(&provider);
        builder.RefreshMetadata();
        for (const char *name : {"customers", "orders"})
            for (const TQBMetadataObject &object : builder.Objects())
                if (object.Name == QLatin1String(name))
                    builder.AddObject(object);
        builder.resize(900, 600);
    }
    TVmxQueryBuilder builder;
    TVmxSQLiteSyntaxProvider syntax;
};

TEST(QueryBuilderTest, JoinsBecomeJoinClausesInEitherQuotePair)
{
    JoinFixture f;
    ASSERT_EQ(f.builder.AddedObjects().size(), 2u);
    EXPECT_EQ(f.builder.AddedObjects()[1].Columns, (QStringList{"id", "customer_id", "total"}));
    f.builder.AddOutput(QStringLiteral("customers"), QStringLiteral("name"));
    f.builder.AddOutput(QStringLiteral("orders"), QStringLiteral("total"));
    f.builder.AddJoin({0, QStringLiteral("id"), 1, QStringLiteral("customer_id"), TQBJoin::jkInner});
    const QString brackets = f.builder.SQL();
    EXPECT_EQ(brackets, QStringLiteral("SELECT [customers].[name], [orders].[total]\nFROM [customers]\n"
                                       "INNER JOIN [orders] ON [customers].[id] = [orders].[customer_id]"));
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

TEST(QueryBuilderTest, LayoutTextGivesTheQueryBack)
{
    JoinFixture f;
    f.builder.AddJoin({0, QStringLiteral("id"), 1, QStringLiteral("customer_id"), TQBJoin::jkLeft});
    f.builder.AddOutput(QStringLiteral("customers"), QStringLiteral("name"), QStringLiteral("who"));
    f.builder.AddOutput(QStringLiteral("orders"), QStringLiteral("total"));
    f.builder.SelectGrid()->item(1, 0)->setCheckState(Qt::Unchecked);
    const QString layout = f.builder.Layout();

    TVmxQueryBuilder other;
    TVmxSQLiteSyntaxProvider syntax;
    other.SetSyntaxProvider(&syntax);
    other.SetLayout(layout);
    EXPECT_EQ(other.SQL(), f.builder.SQL());
    EXPECT_EQ(other.SQL(), QStringLiteral("SELECT [customers].[name] AS [who]\nFROM [customers]\n"
                                          "LEFT JOIN [orders] ON [customers].[id] = [orders].[customer_id]"));
    EXPECT_EQ(other.Layout(), layout);
    EXPECT_EQ(other.AddedObjects()[1].Columns, (QStringList{"id", "customer_id", "total"}));

    EXPECT_EQ(testing_support::exceptionMessage([&] { other.SetLayout(QStringLiteral("<query/>")); }),
              QStringLiteral("Invalid query builder layout"));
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
    const QPoint middle = (line.p1() + line.p2()) / 2;
    const QImage after = diagram->grab().toImage();
    const auto lightness = [](const QImage &image, const QPoint &at) { return QColor(image.pixel(at)).lightness(); };
    EXPECT_GT(lightness(before, middle), 150) << "only the background before";
    EXPECT_LT(lightness(after, middle), 120) << "the join's line after";
}

TEST(QueryBuilderTest, ColoursFollowTheSkin)
{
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
    skin.setColor(QPalette::Active, QPalette::Base, QColor(0x20, 0x20, 0x20));
    skin.setColor(QPalette::Disabled, QPalette::Base, QColor(0x30, 0x30, 0x30));
    skin.setColor(QPalette::Active, QPalette::AlternateBase, QColor(0x28, 0x28, 0x28));
    skin.setColor(QPalette::Active, QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    skin.setColor(QPalette::Active, QPalette::Mid, QColor(0x50, 0x50, 0x50));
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
    EXPECT_TRUE(builder.SelectGrid()->alternatingRowColors());
    SetSkinPalette(std::nullopt);
    EXPECT_EQ(builder.TableColor(), TColor(clWindow));
    EXPECT_FALSE(builder.SelectGrid()->alternatingRowColors());
}

} // namespace

namespace qbtest {
// Adds the owner's entries when the builder has completed its context menu.
class TPopupOwner : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void Completed(QObject *Sender)
    {
        auto *builder = static_cast<TVmxQueryBuilder *>(Sender);
        builder->PopupMenuAddItem(nullptr, QStringLiteral("-"), nullptr, true, false, false, {});
        builder->PopupMenuAddItem(nullptr, QStringLiteral("Build SQL"), this, true, false, true,
                                  TNotifyEvent(this, "Clicked"));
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

    auto captions = [](QMenu *menu) {
        QStringList result;
        for (QAction *action : menu->actions())
            result << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return result;
    };
    std::unique_ptr<QMenu> onBox(f.builder.BuildPopupMenu(f.builder.ObjectRect(1).center()));
    EXPECT_EQ(captions(onBox.get()), (QStringList{"Remove", "-", "Build SQL", "More"}));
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
