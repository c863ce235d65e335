// The log and SQL builder tabs as the View menu makes them, bound by their factories to a real
// main view model over real files: the log's rows, error codes, sorting and Clear; the builder
// fed with the current database, joins taken from foreign keys, ticked columns giving a SELECT
// that SQLite runs to the same rows as a hand-written join, the layout following the builder and
// coming back per database, the backquote rewrite, and the builder's popup entries.
#include "CoreTestSupport.h"
#include "SQLiteRows.h"
#include "Taviro.DBGrid.h"
#include "Taviro.LogView.h"
#include "Taviro.LogViewModel.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.QueryBuilderView.h"
#include "Taviro.QueryBuilderViewModel.h"
#include "Taviro.SQLViewModel.h"
#include "TabSheet.h"
#include "TestSupport.h"

#include "Vmx.Actions.h"
#include "Vmx.Button.h"
#include "Vmx.Data.DataSetBase.h"
#include "Vmx.Exceptions.h"
#include "Vmx.QueryBuilder.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"

#include <QAction>
#include <QMenu>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace taviro;
using testing_support::processPendingEvents;
using testing_support::waitUntil;

namespace {

// A music catalogue: artists, their albums and the albums' tracks, tied by foreign keys.
const QStringList kCatalogue{
    QStringLiteral("create table Artist(ArtistId integer primary key, Name text)"),
    QStringLiteral("create table Album(AlbumId integer primary key, Title text not null, "
                   "ArtistId integer not null references Artist(ArtistId))"),
    QStringLiteral("create table Track(TrackId integer primary key, Name text not null, "
                   "AlbumId integer references Album(AlbumId), Milliseconds integer)"),
    QStringLiteral("insert into Artist values (1, 'AC/DC'), (2, 'Accept'), (3, 'Aerosmith')"),
    QStringLiteral("insert into Album values (1, 'For Those About To Rock', 1), (2, 'Balls to the Wall', 2), "
                   "(3, 'Restless and Wild', 2), (4, 'Big Ones', 3)"),
    QStringLiteral("insert into Track values (1, 'For Those About To Rock', 1, 343719), (2, 'Put The Finger On You', "
                   "1, 205662), (3, 'Balls to the Wall', 2, 342562), (4, 'Fast As a Shark', 3, 230619), "
                   "(5, 'Walk On Water', 4, 295680), (6, 'Loose Track', null, 1000)"),
};

struct Tabs : testing::Test
{
    void SetUp() override
    {
        LoadProcessLibrary();
        file = dir.file(QStringLiteral("music.db"));
        MakeDatabase(file, kCatalogue);
        vm.MetadataList()->OpenDatabase(file, QStringLiteral("music"), false, QByteArray());
        meta = vm.MetadataList()->CurrentMetadata();
        ASSERT_NE(meta, nullptr);
    }

    // The tab the command made, given its view by the registered factory as the window does.
    template <class Model>
    Model *openTab(void (TTaviroMainViewModel::*command)(QObject *), TabSheet &sheet)
    {
        (vm.*command)(nullptr);
        auto *tab = qobject_cast<Model *>(vm.SelectedViewModel());
        EXPECT_NE(tab, nullptr);
        const vmx::TViewFactory *factory = vmx::TViewFactory::GetViewFactoryClass(tab->metaObject());
        EXPECT_NE(factory, nullptr);
        tab->SetViewContainer(&sheet);
        factory->BindViewModelToView(tab, &vm, &sheet);
        return tab;
    }

    testing_support::TempDir dir;
    QString file;
    TTaviroMainViewModel vm;
    vmx::TDLSQLiteMetadata *meta = nullptr;
};

// The text the log grid shows in a row (of its window) and a field's column.
QString shown(TTaviroLogView &view, int row, const char *field)
{
    TSQLiteDBGrid *grid = view.Grid();
    const int column = grid->ColumnOfField(view.DataSet()->FieldByName(QLatin1String(field)));
    return grid->View()->model()->index(row, column).data().toString();
}

} // namespace

TEST_F(Tabs, TheLogShowsEachStatementWithItsErrorSortsAndClears)
{
    TabSheet sheet;
    auto *log = openTab<TTaviroLogViewModel>(&TTaviroMainViewModel::acViewLogExecute, sheet);
    auto *view = sheet.findChild<TTaviroLogView *>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(sheet.caption, QStringLiteral("Log"));
    EXPECT_EQ(view->DataSet(), log->DataSet());

    // Cleared, the grid shows its columns, even before the first statement comes. The call
    // stack, in the program's own function names, is no column of it.
    view->ClearButton()->click();
    processPendingEvents();
    QStringList headers;
    for (int i = 0; i < view->Grid()->View()->model()->columnCount(); ++i)
        headers << view->Grid()->View()->model()->headerData(i, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{"ID", "Date/Time", "Delta", "Total Time", "Database", "SQL", "Error Code",
                                    "Thread ID"}));

    meta->Database()->Execute(QStringLiteral("create table extra(x)"));
    meta->Database()->Execute(QStringLiteral("insert into extra values (1)"));
    EXPECT_ANY_THROW(meta->Database()->Execute(QStringLiteral("select nope from nowhere")));
    // The grid catches up with the log's batch timer.
    ASSERT_TRUE(waitUntil([&] { return view->Grid()->View()->model()->rowCount() >= 3; }));
    processPendingEvents();
    const int rows = view->Grid()->View()->model()->rowCount();
    // The schema component's own reads are logged too; ours ran in this order, and only the
    // failed one has an error code (SQLITE_ERROR) and no run time.
    const QStringList ran{"create table extra(x)", "insert into extra values (1)", "select nope from nowhere"};
    QStringList ours;
    for (int row = 0; row < rows; ++row) {
        if (!ran.contains(shown(*view, row, "SQL")))
            continue;
        EXPECT_EQ(shown(*view, row, "Alias"), QStringLiteral("music"));
        ours << shown(*view, row, "SQL") + u'|' + shown(*view, row, "ErrorCode") + u'|'
                    + (shown(*view, row, "TotalTime").isEmpty() ? QStringLiteral("no time") : QStringLiteral("timed"));
    }
    EXPECT_EQ(ours, (QStringList{"create table extra(x)||timed", "insert into extra values (1)||timed",
                                 "select nope from nowhere|1|no time"}));
    const int lastRow = rows - 1;
    ASSERT_GE(lastRow, 2);

    // The columns, in order, and a read-only grid.
    QStringList fields;
    for (int i = 0; i < log->DataSet()->FieldCount(); ++i)
        fields << log->DataSet()->Fields()[i]->FieldName();
    EXPECT_EQ(fields, (QStringList{"ID", "DateTime", "Delta", "TotalTime", "Alias", "SQL", "ErrorCode", "ThreadID",
                                   "Stack"}));
    EXPECT_TRUE(view->Grid()->ReadOnly());

    // Sorting by the SQL column orders the rows by it; unsorting goes back to running order.
    const int sqlColumn = view->Grid()->ColumnOfField(log->DataSet()->FieldByName(QStringLiteral("SQL")));
    const int idColumn = view->Grid()->ColumnOfField(log->DataSet()->FieldByName(QStringLiteral("ID")));
    const QString lastSQL = shown(*view, lastRow, "SQL");
    view->Grid()->SortColumn(idColumn, 2);
    processPendingEvents();
    EXPECT_EQ(shown(*view, 0, "SQL"), lastSQL);
    EXPECT_EQ(shown(*view, 0, "ID"), QString::number(rows));
    view->Grid()->SortColumn(sqlColumn, 1);
    processPendingEvents();
    QStringList sorted;
    for (int row = 0; row < rows; ++row)
        sorted << shown(*view, row, "SQL");
    QStringList byText = sorted;
    std::sort(byText.begin(), byText.end());
    EXPECT_EQ(sorted, byText);
    view->Grid()->SortColumn(sqlColumn, 0);
    processPendingEvents();
    EXPECT_EQ(shown(*view, lastRow, "SQL"), lastSQL);
    EXPECT_EQ(shown(*view, 0, "ID"), QStringLiteral("1"));

    view->ClearButton()->click();
    processPendingEvents();
    EXPECT_EQ(log->DataSet()->RecordCount(), 0);
    EXPECT_EQ(view->Grid()->View()->model()->rowCount(), 0);
}

// Past its row limit the log drops its oldest half while the grid, between two batches, still
// shows the rows it knew. Painted then, and after the grid catches up, it shows rows the log
// holds and nothing fails.
TEST_F(Tabs, TheLogCutPastItsLimitLeavesTheGridOnRowsThatExist)
{
    TabSheet sheet;
    sheet.resize(800, 2000);
    auto *log = openTab<TTaviroLogViewModel>(&TTaviroMainViewModel::acViewLogExecute, sheet);
    auto *view = sheet.findChild<TTaviroLogView *>();
    ASSERT_NE(view, nullptr);
    sheet.show();
    QStringList errors;
    const vmx::ExceptionHandler previous =
        vmx::SetExceptionHandler([&](const vmx::ExceptionReport &report) { errors << report.message; });
    const int limit = 60;
    log->SetRowLimit(limit);
    QAbstractItemModel *model = view->Grid()->View()->model();
    // Every row is painted as it comes, the grid catching up at the log's pace.
    for (int i = 1; i <= 3 * limit; ++i) {
        log->Add(nullptr, QStringLiteral("statement %1").arg(i), 1, -1, 1);
        view->Grid()->View()->viewport()->repaint();
        if (i % 10 == 0)
            ASSERT_TRUE(waitUntil([&] { return !log->DataSet()->ControlsDisabled(); }));
        processPendingEvents();
    }
    ASSERT_TRUE(waitUntil([&] { return model->rowCount() == log->DataSet()->RecordCount(); }));
    view->Grid()->View()->viewport()->repaint();
    processPendingEvents();
    vmx::SetExceptionHandler(previous);
    EXPECT_EQ(errors, QStringList());
    // Row after row, the grid shows what the log holds, up to its newest statement.
    const int rows = model->rowCount();
    ASSERT_GT(rows, 0);
    ASSERT_LT(rows, limit);
    log->DataSet()->First();
    const qint64 firstID = log->DataSet()->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    EXPECT_EQ(shown(*view, 0, "ID"), QString::number(firstID));
    log->DataSet()->Last();
    EXPECT_EQ(shown(*view, rows - 1, "ID"), log->DataSet()->FieldByName(QStringLiteral("ID"))->AsString());
    EXPECT_EQ(shown(*view, rows - 1, "SQL"), QStringLiteral("statement %1").arg(3 * limit));
}

struct Builder : Tabs
{
    void SetUp() override
    {
        Tabs::SetUp();
        if (HasFatalFailure())
            return;
        model = openTab<TTaviroQueryBuilderViewModel>(&TTaviroMainViewModel::acViewSQLBuilderExecute, sheet);
        view = sheet.findChild<TTaviroQueryBuilderView *>();
        ASSERT_NE(view, nullptr);
        builder = view->QueryBuilder();
        ASSERT_TRUE(waitUntil([&] { return !view->LayoutPending(); }));
    }

    // Adds the offered object of that name as a double click in the tree does.
    void pick(const QString &name)
    {
        QTreeWidget *tree = builder->MetadataTree();
        const QList<QTreeWidgetItem *> items = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(items.size(), 1) << name.toStdString();
        emit tree->itemDoubleClicked(items[0], 0);
    }

    int added(const QString &name) const
    {
        for (int i = 0; i < int(builder->AddedObjects().size()); ++i)
            if (builder->AddedObjects()[size_t(i)].Name == name)
                return i;
        return -1;
    }

    // Ticks a column with a click in its box in the diagram.
    void tick(const QString &object, const QString &column)
    {
        const QRect box = builder->ColumnTickRect(added(object), column);
        ASSERT_FALSE(box.isNull());
        QTest::mouseClick(builder->Diagram(), Qt::LeftButton, {}, box.center());
    }

    TabSheet sheet;
    TTaviroQueryBuilderViewModel *model = nullptr;
    TTaviroQueryBuilderView *view = nullptr;
    vmx::TVmxQueryBuilder *builder = nullptr;
};

// A full-text table is offered; the tables its index keeps its data in are not.
TEST_F(Builder, AFullTextTableIsOfferedWithoutTheTablesOfItsIndex)
{
    meta->Database()->Execute(QStringLiteral("create virtual table notes using fts5(body)"));
    meta->Refresh();
    const auto offered = [&] {
        QStringList names;
        for (const vmx::TQBMetadataObject &object : builder->Objects())
            names << object.Name;
        return names;
    };
    ASSERT_TRUE(waitUntil([&] { return !view->LayoutPending() && offered().contains(QStringLiteral("notes")); }))
        << offered().join(u',').toStdString();
    for (const char *shadow : {"notes_data", "notes_idx", "notes_content", "notes_docsize", "notes_config"})
        EXPECT_FALSE(offered().contains(QLatin1String(shadow))) << shadow;
    EXPECT_TRUE(offered().contains(QStringLiteral("Artist")));
}

TEST_F(Builder, TwoTablesJoinedByTheirForeignKeyGiveTheRowsOfTheHandWrittenJoin)
{
    EXPECT_EQ(sheet.caption, QStringLiteral("SQL builder"));
    QStringList offered;
    for (const vmx::TQBMetadataObject &object : builder->Objects())
        offered << object.Name;
    EXPECT_EQ(offered, (QStringList{"Album", "Artist", "Track"}));

    pick(QStringLiteral("Track"));
    pick(QStringLiteral("Album"));
    ASSERT_EQ(builder->Joins().size(), 1u) << "joined by the foreign key, drawn from the earlier table";
    const vmx::TQBJoin join = builder->Joins()[0];
    EXPECT_EQ(builder->AddedObjects()[size_t(join.Left)].Name, QStringLiteral("Track"));
    EXPECT_EQ(join.LeftColumn, QStringLiteral("AlbumId"));
    EXPECT_EQ(builder->AddedObjects()[size_t(join.Right)].Name, QStringLiteral("Album"));
    EXPECT_EQ(join.RightColumn, QStringLiteral("AlbumId"));
    EXPECT_FALSE(builder->JoinLine(0).isNull());
    EXPECT_EQ(builder->JoinAt(builder->JoinLine(0).center()), 0);

    tick(QStringLiteral("Track"), QStringLiteral("Name"));
    tick(QStringLiteral("Album"), QStringLiteral("Title"));
    EXPECT_TRUE(builder->ColumnTicked(added(QStringLiteral("Album")), QStringLiteral("Title")));
    // A condition and a sort typed into the grid, as the user does.
    QTableWidget *grid = builder->SelectGrid();
    ASSERT_EQ(grid->rowCount(), 2);
    grid->item(0, 9)->setText(QStringLiteral("<> 'Walk On Water'"));
    grid->item(0, 4)->setText(QStringLiteral("Descending"));

    // The SQL reaches the view model as the parser writes it, and SQLite runs it.
    ASSERT_FALSE(model->SQL().isEmpty());
    EXPECT_EQ(model->SQL(), view->SQL());
    EXPECT_TRUE(model->SQL().contains(QStringLiteral("JOIN"))) << model->SQL().toStdString();
    vmx::TDLSQLiteDatabaseExt *db = meta->Database();
    const auto rows = [db](const QString &sql) { return testsupport::SQLiteRows(*db->SQLite3Driver(), db->Handle(), sql); };
    const QStringList built = rows(model->SQL());
    const QStringList byHand = rows(QStringLiteral("select t.Name, a.Title from Track t join Album a on t.AlbumId = "
                                                   "a.AlbumId where t.Name <> 'Walk On Water' order by t.Name desc"));
    EXPECT_EQ(built, byHand);
    EXPECT_EQ(built.size(), 4u);

    // Unticking takes the column out again.
    tick(QStringLiteral("Album"), QStringLiteral("Title"));
    EXPECT_EQ(grid->rowCount(), 1);
    EXPECT_FALSE(model->SQL().contains(QStringLiteral("Title"))) << model->SQL().toStdString();
}

TEST_F(Builder, TheLayoutFollowsTheBuilderAndComesBackForEachDatabase)
{
    pick(QStringLiteral("Artist"));
    ASSERT_TRUE(waitUntil([&] { return !model->Layout().isEmpty(); })) << "the poll passes the builder's layout on";
    const QString musicLayout = model->Layout();
    EXPECT_EQ(musicLayout, builder->Layout());

    // A second database: the builder is emptied and fed with its tables.
    const QString other = dir.file(QStringLiteral("zoo.db"));
    MakeDatabase(other, {QStringLiteral("create table animals(name text)")});
    vm.MetadataList()->OpenDatabase(other, QStringLiteral("zoo"), false, QByteArray());
    vmx::TDLSQLiteMetadata *zoo = vm.MetadataList()->FindAlias(QStringLiteral("zoo"));
    vm.MetadataList()->SetCurrentMetadata(zoo);
    ASSERT_TRUE(waitUntil([&] { return builder->Objects().size() == 1 && !view->LayoutPending(); }));
    EXPECT_TRUE(builder->AddedObjects().empty());
    EXPECT_EQ(model->Layout(), QString());
    pick(QStringLiteral("animals"));
    ASSERT_TRUE(waitUntil([&] { return model->Layout().contains(QStringLiteral("animals")); }));

    // Back to the first: its query again, from the layout the list kept for it.
    vm.MetadataList()->SetCurrentMetadata(meta);
    ASSERT_TRUE(waitUntil([&] { return !view->LayoutPending() && builder->AddedObjects().size() == 1; }));
    EXPECT_EQ(builder->AddedObjects()[0].Name, QStringLiteral("Artist"));
    EXPECT_EQ(model->Layout(), musicLayout);

    // A schema change of the current database reloads the builder with the new table offered.
    meta->Database()->Execute(QStringLiteral("create table Genre(GenreId integer primary key, Name text)"));
    meta->Refresh();
    ASSERT_TRUE(waitUntil([&] { return !view->LayoutPending() && builder->Objects().size() == 4; }));
    EXPECT_EQ(builder->AddedObjects().size(), 1u) << "the query stays";
}

TEST_F(Builder, BackquotedNamesAreReadAsBracketedOnes)
{
    const struct
    {
        const char *sql;
        const char *expected;
    } cases[] = {
        {"select `a` from `t`", "select [a] from [t] "},
        {"SELECT `x]y`, b FROM t", "SELECT \"x]y\" , b FROM t "},
        {"select a from t", "select a from t"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TTaviroQueryBuilderView::BackquotesToBrackets(QString::fromUtf8(c.sql)), QString::fromUtf8(c.expected))
            << c.sql;

    view->LoadIntoSQLBuilder(nullptr, QStringLiteral("select `Track`.`Name` from `Track`"));
    ASSERT_EQ(builder->AddedObjects().size(), 1u);
    EXPECT_EQ(builder->AddedObjects()[0].Name, QStringLiteral("Track"));
    EXPECT_EQ(builder->SelectGrid()->rowCount(), 1);
}

TEST_F(Builder, ThePopupOffersBuildingAndRearrangingOnlyWithADatabase)
{
    pick(QStringLiteral("Artist"));
    tick(QStringLiteral("Artist"), QStringLiteral("Name"));
    const auto captions = [&] {
        std::unique_ptr<QMenu> menu(builder->BuildPopupMenu(QPoint(1, 1)));
        QStringList texts;
        for (QAction *action : menu->actions())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return std::pair(texts, std::move(menu));
    };
    EXPECT_EQ(captions().first,
              (QStringList{"-", "-", "Build SQL", "Build and Execute SQL", "-", "Rearrange layout"}));

    // Build and Execute: a new SQL tab with the builder's SQL, run.
    vm.UpdateActions();
    auto [texts, menu] = captions();
    QAction *buildAndRun = menu->actions()[3];
    ASSERT_TRUE(buildAndRun->isEnabled());
    buildAndRun->trigger();
    auto *sql = qobject_cast<TTaviroSQLViewModel *>(vm.SelectedViewModel());
    ASSERT_NE(sql, nullptr);
    EXPECT_EQ(sql->SQL(), model->SQL());
    sql->WaitForRun();

    // Rearranging keeps the query.
    const QString before = model->SQL();
    view->RearrangeLayout();
    EXPECT_EQ(model->SQL(), before);

    vm.MetadataList()->SetCurrentMetadata(nullptr);
    processPendingEvents();
    EXPECT_TRUE(captions().first.isEmpty());
}
