// The Data tab on real files: the grid's foreign-key columns, alignment, currency decimals and
// ellipsis buttons; the parent-value picker; the data view built by its factory.
#include "BenchSQLite.h"
#include "CoreTestSupport.h"
#include "FakeDialogs.h"
#include "GridClick.h"
#include "HangWatchdog.h"
#include "LockingShell.h"
#include "PingingUser.h"
#include "ScopedService.h"
#include "Taviro.DBGrid.h"
#include "Taviro.DataSetHelper.h"
#include "Taviro.DataView.h"
#include "Taviro.DataViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.SettingsService.h"
#include "Taviro.Settings.h"
#include "Taviro.TableValueSelector.h"
#include "Taviro.ValueEditors.h"
#include "Taviro.Views.h"
#include "TestSupport.h"
#include "Vmx.BusyGate.h"
#include "Vmx.Button.h"
#include "Vmx.DBGrid.Cells.h"
#include "Vmx.DBNavigator.h"
#include "Vmx.Data.Fields.h"
#include "Vmx.Data.SqlLiterals.h"
#include "Vmx.DataSet.Fields.h"
#include "Vmx.Assert.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Memo.h"
#include "Vmx.Panel.h"
#include "Vmx.ServedEvents.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Query.h"
#include "Vmx.SQLite3.Table.h"
#include "Vmx.ViewModels.h"

#include <QAbstractItemDelegate>
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QHeaderView>
#include <QRegularExpression>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

using namespace taviro;
using testing_support::processPendingEvents;
using testing_support::waitUntil;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

QByteArray pngBytes()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "PNG").write(image);
    return bytes;
}

// An open database in the open-database list and a grid over a query on its connection.
struct GridFixture
{
    explicit GridFixture(const QStringList &statements)
    {
        file = dir.file(s("grid.db"));
        MakeDatabase(file, statements);
        list.OpenDatabase(file, s("grid"), false, {});
        metadata = list.CurrentMetadata();
        query.SetDatabase(db());
        source.SetDataSet(&query);
        grid.SetMetadataList(&list);
        grid.resize(640, 300);
    }
    ~GridFixture()
    {
        grid.SetDataSource(nullptr);
        query.Close();
    }
    vmx::TDLSQLiteDatabaseExt *db() const { return list.Database(metadata); }
    void open(const QString &sql)
    {
        query.Close();
        query.SetSQL(sql);
        query.Open();
        grid.SetDataSource(&source);
        processPendingEvents();
    }
    // The table as the Data tab opens it, in the grid.
    void show(vmx::TDLTable &table, vmx::TDataSource &tableSource, const QString &name)
    {
        table.SetDatabase(db());
        table.SetTableName(name);
        RebuildFieldsAndOpen(table, nullptr, QString(), false);
        tableSource.SetDataSet(&table);
        grid.SetDataSource(&tableSource);
        processPendingEvents();
    }
    vmx::TField *field(const char *name) { return query.FieldByName(s(name)); }
    int column(const char *name) { return grid.ColumnOfField(field(name)); }

    testing_support::TempDir dir;
    QString file;
    TMetadataList list;
    vmx::TDLSQLiteMetadata *metadata = nullptr;
    vmx::TDLQuery query;
    vmx::TDataSource source;
    TSQLiteDBGrid grid;
};

const QStringList kKeys = {
    s("create table p(x integer primary key, name text)"),
    s("create table p2(x, y, primary key(x, y))"),
    s("create table c(id integer primary key, a integer references p(x), b integer, d integer, e text, "
      "foreign key(b, d) references p2(x, y))"),
    s("insert into p values(1, 'one'), (2, 'two'), (3, 'three')"),
    s("insert into p2 values(1, 1)"),
    s("insert into c values(10, 2, 1, 1, 'text')"),
};

// Value editors that only note which one opened on which field.
class RecordedEditors : public IValueEditors
{
public:
    void EditText(vmx::TField *f) override { opened << s("text:") + f->FieldName(); }
    void EditImage(vmx::TField *f) override { opened << s("image:") + f->FieldName(); }
    void EditBlob(vmx::TField *f) override { opened << s("hex:") + f->FieldName(); }
    void EditRecord(vmx::TDataSet *) override { opened << s("record"); }
    QStringList opened;
};

} // namespace

TEST(DataGrid, OnlyTheSingleChildColumnOfAKeyOfTheOneSourceTableIsAForeignKeyColumn)
{
    GridFixture f(kKeys);
    struct Case
    {
        const char *sql;
        const char *column;
        bool foreignKey;
    };
    const Case cases[] = {
        {"select * from c", "a", true},
        {"select * from c", "id", false},
        {"select * from c", "e", false},
        // A column of a key of two columns is never one.
        {"select * from c", "b", false},
        {"select * from c", "d", false},
        // Renamed in the result, the column still reads a.
        {"select e, a as parent from c", "parent", true},
        // Two source tables: no foreign-key columns at all.
        {"select c.a, p.name from c join p on p.x = c.a", "a", false},
    };
    for (const Case &c : cases) {
        f.open(s(c.sql));
        EXPECT_EQ(f.grid.IsForeignKeyField(f.field(c.column)), c.foreignKey) << c.sql << " " << c.column;
    }

    // The keys load on first need after each rebuild of the columns, not before.
    f.open(s("select * from c"));
    EXPECT_FALSE(f.grid.ForeignKeysInitialized());
    EXPECT_TRUE(f.grid.IsForeignKeyField(f.field("a")));
    ASSERT_TRUE(f.grid.ForeignKeysInitialized());
    ASSERT_EQ(f.grid.ForeignKeys().size(), 2u);

    // Without the open-database list the grid has none, and asks again once it has one.
    f.grid.SetMetadataList(nullptr);
    f.open(s("select * from c"));
    EXPECT_FALSE(f.grid.IsForeignKeyField(f.field("a")));
    EXPECT_FALSE(f.grid.ForeignKeysInitialized());
    f.grid.SetMetadataList(&f.list);
    EXPECT_TRUE(f.grid.IsForeignKeyField(f.field("a")));
}

TEST(DataGrid, ThePickerWritesTheParentValueOnlyWhenOneWasPicked)
{
    GridFixture f(kKeys);
    f.open(s("select * from c"));
    QStringList calls;
    vmx::Value answer;
    bool picked = false;
    f.grid.SetPicker([&](vmx::TDLSQLiteDatabase *db, const QString &table, vmx::Value &value, const QString &field) {
        EXPECT_EQ(db, f.db());
        calls << table + u'.' + field + u'=' + value.toString();
        if (picked)
            value = answer;
        return picked;
    });
    f.grid.EditFieldValue(f.field("a"));
    EXPECT_EQ(calls, QStringList{s("p.x=2")});
    EXPECT_EQ(f.query.State(), vmx::dsBrowse) << "nothing is written when the picker answers false";

    picked = true;
    answer = vmx::Value(qint64(3));
    f.grid.EditFieldValue(f.field("a"));
    EXPECT_EQ(f.query.State(), vmx::dsEdit);
    EXPECT_EQ(f.field("a")->AsString(), s("3"));
    f.query.Post();
    EXPECT_EQ(f.db()->GetStringValue(s("select a from c")), s("3"));
}

TEST(DataGrid, CellsAlignAfterTheSettingsAndCurrencyColumnsShowTheirScale)
{
    GridFixture f({s("create table t(i integer, r real, s text, m currency(10,2), m2 money)"),
                   s("insert into t values(1, 2.5, 'x', 3.5, 4.25)")});
    f.open(s("select * from t"));
    using vmx::TVmxHorzAlignment;
    using vmx::TVmxVertAlignment;
    struct Case
    {
        TVmxHorzAlignment horz;
        TVmxVertAlignment vert;
        const char *column;
        Qt::Alignment expected;
    };
    const Case cases[] = {
        {vmx::taDefault, vmx::taVDefault, "i", Qt::AlignRight | Qt::AlignVCenter},
        {vmx::taDefault, vmx::taVDefault, "r", Qt::AlignRight | Qt::AlignVCenter},
        {vmx::taDefault, vmx::taVDefault, "s", Qt::AlignLeft | Qt::AlignVCenter},
        {vmx::taLeftJustify, vmx::taTopJustify, "i", Qt::AlignLeft | Qt::AlignTop},
        {vmx::taCenter, vmx::taBottomJustify, "s", Qt::AlignHCenter | Qt::AlignBottom},
        {vmx::taRightJustify, vmx::taVCenter, "s", Qt::AlignRight | Qt::AlignVCenter},
    };
    QAbstractItemModel *model = f.grid.View()->model();
    for (const Case &c : cases) {
        f.grid.SetHorzAlignment(c.horz);
        f.grid.SetVertAlignment(c.vert);
        processPendingEvents();
        const int column = f.column(c.column);
        EXPECT_EQ(f.grid.ColumnProperties(column).Alignment, c.expected) << c.column << " " << c.horz << " " << c.vert;
        EXPECT_EQ(model->index(0, column).data(Qt::TextAlignmentRole).toInt(), int(c.expected)) << c.column;
    }

    // The Data tab's table takes the scale of the declared type: 2 gives two decimals; no scale
    // (-1) leaves the field's own text.
    vmx::TDLTable table;
    vmx::TDataSource tableSource;
    f.show(table, tableSource, s("t"));
    const int m = f.grid.ColumnOfField(table.FieldByName(s("m")));
    EXPECT_EQ(f.grid.ColumnProperties(m).DecimalPlaces, 2);
    EXPECT_EQ(model->index(0, m).data().toString(), s("3.50"));
    EXPECT_EQ(f.grid.ColumnProperties(f.grid.ColumnOfField(table.FieldByName(s("m2")))).DecimalPlaces, -1);
    f.grid.SetDataSource(nullptr);
}

TEST(DataGrid, TheCurrentRowsButtonsLeaveRightAlignedValuesInSight)
{
    GridFixture f(kKeys);
    f.open(s("select * from c"));
    f.grid.SetShowEditButtons(true);
    f.grid.show();
    processPendingEvents();
    QTableView *view = f.grid.View();
    const int column = f.column("a"); // a key column: a number, right-aligned, with a button
    ASSERT_TRUE(f.grid.ColumnProperties(column).EditButton);
    const QRect cell = view->visualRect(view->model()->index(0, column));
    const QRect button = vmx::EditButtonRect(cell);
    const QImage shot = view->viewport()->grab().toImage();
    const QColor background = shot.pixelColor(cell.left() + 1, cell.top() + 1);
    // The digit's pixels are in the part of the cell the button leaves.
    int inked = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x < button.left(); ++x)
            inked += std::abs(shot.pixelColor(x, y).lightness() - background.lightness()) > 60 ? 1 : 0;
    EXPECT_GT(inked, 3);
    f.grid.SetShowEditButtons(false);
}

TEST(DataGrid, TheEllipsisButtonOpensTheEditorOfTheValuesKind)
{
    GridFixture f({s("create table b(id integer primary key, t text, v blob, n integer)")});
    f.db()->Execute(s("insert into b(t, v, n) values('a', ?, 1)"), {vmx::Value(pngBytes())});
    f.db()->Execute(s("insert into b(t, v, n) values('b', ?, 2)"), {vmx::Value(QByteArray("\x89PNX-not-a-picture", 18))});
    auto recorded = std::make_shared<RecordedEditors>();
    ScopedService<IValueEditors> scopedEditors(recorded);
    RecordedEditors &editors = *recorded;
    f.open(s("select * from b"));
    f.grid.EditFieldValue(f.field("v"));
    f.grid.EditFieldValue(f.field("t"));
    f.grid.EditFieldValue(f.field("n"));
    f.query.SetRecNo(2);
    f.grid.EditFieldValue(f.field("v"));
    EXPECT_EQ(editors.opened, (QStringList{s("image:v"), s("text:t"), s("hex:v")}));

    // Buttons only with ShowEditButtons, only on text, BLOB and key columns of a dataset that
    // can be modified.
    auto buttons = [&] {
        processPendingEvents();
        QStringList names;
        for (const char *name : {"id", "t", "v", "n"})
            if (f.grid.ColumnProperties(f.column(name)).EditButton)
                names << s(name);
        return names;
    };
    EXPECT_EQ(buttons(), QStringList());
    f.grid.SetShowEditButtons(true);
    EXPECT_TRUE(f.grid.EditButtonsShown());
    EXPECT_EQ(buttons(), (QStringList{s("t"), s("v")}));
    f.query.Close();
    f.query.SetReadOnly(true);
    f.query.Open();
    EXPECT_EQ(buttons(), QStringList());
    f.query.Close();
    f.query.SetReadOnly(false);
    f.query.Open();
    ASSERT_EQ(buttons(), (QStringList{s("t"), s("v")}));

    // A click on the button drawn on the current row's cell opens the editor of that cell.
    f.grid.show();
    QApplication::setActiveWindow(&f.grid);
    processPendingEvents();
    QTableView *view = f.grid.View();
    const QModelIndex cell = view->model()->index(0, f.column("v"));
    view->setCurrentIndex(view->model()->index(0, f.column("t")));
    processPendingEvents();
    editors.opened.clear();
    const QPoint inButton = vmx::EditButtonRect(view->visualRect(cell)).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, inButton, view->viewport()->mapToGlobal(inButton), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &click);
    }
    processPendingEvents();
    EXPECT_EQ(editors.opened, QStringList{s("image:v")});
    EXPECT_EQ(view->currentIndex().column(), f.column("v"));

    // Nothing while the filter row has the focus.
    f.grid.SetShowFilter(true);
    processPendingEvents();
    auto *filterCell = view->horizontalHeader()->findChild<QLineEdit *>();
    ASSERT_NE(filterCell, nullptr);
    filterCell->setFocus();
    processPendingEvents();
    ASSERT_TRUE(f.grid.IsFilterRowFocused());
    editors.opened.clear();
    f.grid.EditButtonClick();
    EXPECT_EQ(editors.opened, QStringList());
    view->setFocus();
    processPendingEvents();
    f.grid.EditButtonClick();
    EXPECT_EQ(editors.opened, QStringList{s("image:v")});
}

// ---- The picker ----------------------------------------------------------------------------

namespace {

// The focused row of the picker's grid, by the value of a column.
void focusRow(TfrmTableValueSelector &form, const char *column, const QString &value)
{
    vmx::TDLQuery &q = form.Query();
    q.First();
    while (!q.Eof() && q.FieldByName(s(column))->AsString() != value)
        q.Next();
    ASSERT_FALSE(q.Eof()) << value.toStdString();
}

} // namespace

TEST(TableValueSelector, OKAnswersTheFocusedRowsKeyOnlyWhenItDiffers)
{
    GridFixture f(kKeys);
    TfrmTableValueSelector form;
    f.grid.show();
    form.Load(f.db(), s("p"), vmx::Value(qint64(2)), s("x"));
    EXPECT_EQ(form.Caption(), s("Select foreign key p.x"));
    EXPECT_EQ(form.Query().FieldByName(s("x"))->AsString(), s("2")) << "placed on the current value";
    vmx::Value value(qint64(2));
    EXPECT_FALSE(form.Apply(value));
    EXPECT_EQ(value.toString(), s("2"));
    focusRow(form, "x", s("3"));
    EXPECT_TRUE(form.Apply(value));
    EXPECT_EQ(value.toString(), s("3"));

    // NULL finds no row: the picker stands on the first one, and OK takes its key.
    TfrmTableValueSelector nullForm;
    nullForm.Load(f.db(), s("p"), vmx::Value::null(), s("x"));
    EXPECT_EQ(nullForm.Query().RecNo(), 1);
    vmx::Value none = vmx::Value::null();
    EXPECT_TRUE(nullForm.Apply(none));
    EXPECT_EQ(none.toString(), s("1"));

    // Sorting keeps the focus on the same key.
    processPendingEvents();
    focusRow(form, "x", s("3"));
    form.DataGrid()->SortColumn(form.DataGrid()->ColumnOfField(form.Query().FieldByName(s("name"))), 2);
    processPendingEvents();
    EXPECT_EQ(form.Query().OrderClause(), s("order by [name] DESC"));
    EXPECT_EQ(form.Query().FieldByName(s("x"))->AsString(), s("3"));
    EXPECT_EQ(form.Query().RecNo(), 2) << "two, three, one";

    // A missing table raises, and the caller's value stays.
    vmx::Value kept(qint64(7));
    EXPECT_THROW(TfrmTableValueSelector::SelectTableValue(f.db(), s("missing"), kept, s("x")), std::exception);
    EXPECT_EQ(kept.toString(), s("7"));
}

TEST(TableValueSelector, TheModalRunAnswersOKAndCancel)
{
    GridFixture f(kKeys);
    struct Case
    {
        bool ok;
        bool moveToThree;
        bool expected;
        const char *value;
    };
    const Case cases[] = {{true, false, false, "2"}, {true, true, true, "3"}, {false, true, false, "2"}};
    for (const Case &c : cases) {
        QTimer::singleShot(0, [&] {
            auto *form = qobject_cast<TfrmTableValueSelector *>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            if (c.moveToThree)
                focusRow(*form, "x", s("3"));
            form->SetModalResult(c.ok ? vmx::mrOk : vmx::mrCancel);
        });
        vmx::Value value(qint64(2));
        EXPECT_EQ(TfrmTableValueSelector::SelectTableValue(f.db(), s("p"), value, s("x")), c.expected);
        EXPECT_EQ(value.toString(), s(c.value));
    }
}

TEST(TableValueSelector, AParentInAnAttachedSchemaIsQueriedByItsQualifiedName)
{
    GridFixture f({s("create table p(x integer primary key)"), s("insert into p values(100)")});
    const QString other = f.dir.file(s("other db.db"));
    MakeDatabase(other, {s("create table \"my p\"(x integer primary key, name text)"),
                         s("create table c(id integer primary key, a integer references \"my p\"(x))"),
                         s("insert into \"my p\" values(1, 'one'), (2, 'two')"), s("insert into c values(1, 1)")});
    f.db()->Attach(other, s("aux"), QByteArray());
    f.metadata->Refresh();
    f.open(s("select * from aux.c"));
    QString tableSeen;
    f.grid.SetPicker([&](vmx::TDLSQLiteDatabase *, const QString &table, vmx::Value &, const QString &) {
        tableSeen = table;
        return false;
    });
    ASSERT_TRUE(f.grid.IsForeignKeyField(f.field("a")));
    f.grid.EditFieldValue(f.field("a"));
    EXPECT_EQ(tableSeen, s("aux.[my p]"));

    TfrmTableValueSelector form;
    form.Load(f.db(), tableSeen, vmx::Value(qint64(2)), s("x"));
    EXPECT_EQ(form.Query().SQLText(), s("select * from aux.[my p]"));
    EXPECT_EQ(form.Query().FieldByName(s("name"))->AsString(), s("two")) << "not main's p";
    EXPECT_EQ(form.Caption(), s("Select foreign key aux.[my p].x"));
}

// ---- The data view ---------------------------------------------------------------------------

namespace {

// The Data tab its factory made in a tab sheet, over a file of the test's statements.
struct DataTab
{
    explicit DataTab(const QStringList &statements)
    {
        file = dir.file(s("data.db"));
        MakeDatabase(file, statements);
        openFile();
    }
    // The tab over a copy of the file Fixture.
    struct CopyOf
    {
        QString fixture;
    };
    explicit DataTab(const CopyOf &source)
    {
        file = dir.file(s("data.db"));
        EXPECT_TRUE(QFile::copy(source.fixture, file)) << source.fixture.toStdString();
        openFile();
    }
    void openFile()
    {
        list.OpenDatabase(file, s("data"), false, {});
        sheet.resize(800, 500);
        vmx::TViewFactory::InitializeView(&vm, &sheet);
        view = sheet.findChild<TTaviroDataView *>();
    }
    // Makes the table the tab's current object and waits for its rows.
    void showTable(const char *name)
    {
        vm.SetCurrentObject(list.CurrentMetadata()->FindTable(s(name)));
        ASSERT_TRUE(waitUntil([&] { return !vm.RefreshPending(); }));
        processPendingEvents();
    }
    // Shows the sheet with the table or view Name the tab's current object, its rows read, as a
    // user who opened the file and picked it sees it.
    void open(const char *name)
    {
        sheet.show();
        QObject *object = nullptr;
        ASSERT_TRUE(list.CurrentMetadata()->FindObject(s(name), object)) << name;
        vm.SetCurrentObject(object);
        ASSERT_TRUE(waitUntil([&] { return !vm.RefreshPending(); }));
        processPendingEvents();
    }
    // The connection of the file the tab shows.
    vmx::TDLSQLiteDatabaseExt *db() { return list.Database(list.CurrentMetadata()); }

    testing_support::TempDir dir;
    QString file;
    TMetadataList list;
    TTaviroDataViewModel vm;
    QWidget sheet;
    TTaviroDataView *view = nullptr;
};

// Types into the cell's editor as a user does, and hands the value over with Enter.
void typeIntoCell(QTableView &view, const QModelIndex &cell, const QString &text)
{
    view.setFocus();
    view.setCurrentIndex(cell);
    view.edit(cell);
    processPendingEvents();
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr) << "the cell editor is open";
    editor->selectAll();
    editor->insert(text);
    QTest::keyClick(editor, Qt::Key_Return);
    processPendingEvents();
}

} // namespace

TEST(DataView, TheFactoryBuildsTheTabOverTheViewModelsRows)
{
    DataTab tab({s("create table t(id integer primary key, v text)"), s("insert into t(v) values('a'), ('b'), ('c')")});
    TTaviroDataViewModel &vm = tab.vm;
    TTaviroDataView *view = tab.view;
    TMetadataList &list = tab.list;
    const QString &file = tab.file;
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->DataSet(), vm.DataSetObject());
    EXPECT_EQ(view->GetFocusControl(), view->Grid());
    view->SetMetadataList(&list);
    tab.open("t");
    EXPECT_EQ(view->Grid()->View()->model()->rowCount(), 3);
    EXPECT_TRUE(view->Grid()->ShowFilter());

    // The settings reach the dataset, the view and the grid, at once.
    TTaviroSettings &settings = GetSettings();
    const bool showRowid = settings.GetShowRowid(), editButtons = settings.GetShowEditButtons();
    settings.SetShowRowid(!showRowid);
    EXPECT_EQ(vm.DataSet().ShowRowID(), !showRowid);
    settings.SetShowRowid(showRowid);
    EXPECT_EQ(vm.DataSet().ShowRowID(), showRowid);
    settings.SetShowEditButtons(!editButtons);
    EXPECT_EQ(view->Grid()->ShowEditButtons(), !editButtons);
    settings.SetShowEditButtons(editButtons);

    // Text results hide the grid's frame and the navigator; the grid comes back on its source.
    view->SetShowResults(vmx::srText);
    EXPECT_FALSE(view->GridResultsPanel()->isVisible());
    EXPECT_FALSE(view->Navigator()->isVisibleTo(view));
    EXPECT_TRUE(view->TextResults()->isVisible());
    view->SetShowResults(vmx::srGrid);
    processPendingEvents();
    EXPECT_TRUE(view->GridResultsPanel()->isVisible());
    EXPECT_TRUE(view->Navigator()->isVisible());
    EXPECT_FALSE(view->TextResults()->isVisible());
    EXPECT_EQ(view->Grid()->DataSource(), view->DataSource());
    EXPECT_GT(view->Grid()->width(), 0);

    // The navigator's Delete asks once; only Yes deletes.
    auto messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> scoped(messages);
    messages->answers = {vmx::mrNo, vmx::mrYes};
    view->Navigator()->ClickButton(vmx::TVmxDBNavigator::nbDelete);
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->last(), s("Delete record?"));
    EXPECT_EQ(vm.DataSet().RecordCount(), 3);
    view->Navigator()->ClickButton(vmx::TVmxDBNavigator::nbDelete);
    EXPECT_EQ(messages->shown.size(), 2u);
    EXPECT_EQ(list.Database(list.CurrentMetadata())->GetStringValue(s("select count(*) from t")), s("2"));

    // Refresh reads what another program wrote.
    WriteFromOutside(file, {s("insert into t(v) values('d'), ('e')")});
    view->RefreshButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !vm.RefreshPending() && vm.DataSet().RecordCount() == 4; }));
}

TEST(DataView, ShowsTheRowsAsTextWithinItsSizeLimitAndFollowsTheirChanges)
{
    DataTab tab({s("create table item(id integer primary key, name text, picture blob, price real)"),
                 s("insert into item values(1, 'tea', null, 2.5), (2, null, x'0102', 10), "
                   "(3, 'two' || char(10) || 'lines', null, -1.25)"),
                 // 1,100 rows of 1,000 characters: more than one megabyte of text.
                 s("create table big(v text)"),
                 s("insert into big with recursive n(i) as (select 1 union all select i + 1 from n "
                   "where i < 1100) select replace(hex(zeroblob(500)), '00', 'xx') from n")});
    TTaviroDataViewModel &vm = tab.vm;
    TTaviroDataView *view = tab.view;
    ASSERT_NE(view, nullptr);
    tab.sheet.show();
    TTaviroSettings &settings = GetSettings();
    const bool showRowid = settings.GetShowRowid();
    settings.SetShowRowid(false);
    settings.SetMaxTextSize(1);
    tab.showTable("item");
    const auto text = [&] { return view->TextResults()->toPlainText().split(u'\n'); };

    // The options switch the tab to text: the grid's frame and the navigator go, the rows show
    // as aligned columns, NULL and BLOB values by name, numbers right-aligned.
    settings.SetShowResults(vmx::srText);
    EXPECT_EQ(view->ShowResults(), vmx::srText);
    EXPECT_TRUE(view->TextResults()->isVisible());
    EXPECT_FALSE(view->GridResultsPanel()->isVisible());
    const QStringList threeRows{s("id name          picture price "), s("-- ------------- ------- ----- "),
                                s(" 1 tea           (null)    2.5 "), s(" 2 (null)        (blob)     10 "),
                                s(" 3 two (more...) (null)  -1.25 ")};
    EXPECT_EQ(text(), threeRows);
    EXPECT_TRUE(view->TextResults()->isReadOnly());
    EXPECT_EQ(vm.DataSet().RecNo(), 1) << "the dataset is back on its first record";

    // An edit posted, rows written by another program and read again: the text follows.
    vm.DataSet().Last();
    vm.DataSet().Edit();
    vm.DataSet().FieldByName(s("price"))->SetAsVariant(vmx::Value(7.5));
    vm.DataSet().Post();
    processPendingEvents();
    const QString third = s(" 3 two (more...) (null)    7.5 ");
    EXPECT_EQ(text().value(4), third);
    WriteFromOutside(tab.file, {s("insert into item values(4, 'cake', null, 3)")});
    vm.Refresh(nullptr);
    processPendingEvents();
    EXPECT_EQ(text(), threeRows.mid(0, 4) << third << s(" 4 cake          (null)      3 "));

    // The limit counts the characters of the cells: the record that passes it is the last one
    // shown, with a note; the limit is in megabytes.
    view->SetMaxTextSize(0);
    EXPECT_EQ(text(), (QStringList{s("id name picture price "), s("-- ---- ------- ----- "),
                                   s(" 1 tea  (null)    2.5 "), QString(), QString(),
                                   s("Could not load all records: memory limit of 0 bytes reached.")}));
    settings.SetMaxTextSize(2);
    EXPECT_EQ(view->MaxTextSize(), 2);
    tab.showTable("big");
    QStringList lines = text();
    EXPECT_EQ(lines.size(), 2 + 1100);
    EXPECT_EQ(lines.last(), QString(1000, u'x') + u' ');
    settings.SetMaxTextSize(1);
    lines = text();
    EXPECT_EQ(lines.size(), 2 + 1049 + 3) << "1,049 rows of 1,000 characters pass 1,048,576";
    EXPECT_EQ(lines.last(), s("Could not load all records: memory limit of 1048576 bytes reached."));

    // Back to the grid: it shows the rows of the same source; the text is no longer rebuilt.
    tab.showTable("item");
    settings.SetShowResults(vmx::srGrid);
    processPendingEvents();
    EXPECT_TRUE(view->GridResultsPanel()->isVisible());
    EXPECT_FALSE(view->TextResults()->isVisible());
    EXPECT_EQ(view->Grid()->View()->model()->rowCount(), 4);
    const QString shown = view->TextResults()->toPlainText();
    WriteFromOutside(tab.file, {s("delete from item where id = 4")});
    vm.Refresh(nullptr);
    processPendingEvents();
    EXPECT_EQ(view->Grid()->View()->model()->rowCount(), 3);
    EXPECT_EQ(view->TextResults()->toPlainText(), shown);

    settings.SetShowRowid(showRowid);
    settings.SetMaxTextSize(1);
}

namespace {

// The visible columns of the tab's dataset, by name.
QStringList visibleColumns(vmx::TDataSet &ds)
{
    QStringList names;
    for (int i = 0; i < ds.FieldCount(); ++i)
        if (ds.Fields()[i]->Visible())
            names << ds.Fields()[i]->FieldName();
    return names;
}

QStringList shownValues(vmx::TDataSet &ds, const char *field)
{
    QStringList values;
    for (ds.First(); !ds.Eof(); ds.Next())
        values << ds.FieldByName(s(field))->AsString();
    return values;
}

} // namespace

TEST(DataView, SortingByAColumnHasTheDatabaseReorderATableWithAKey)
{
    DataTab tab({s("create table t(id integer primary key, v text)"),
                 s("insert into t(v) values('pear'), ('apple'), ('fig'), ('kiwi')")});
    tab.open("t");
    vmx::TDLTable &ds = tab.vm.DataSet();
    TSQLiteDBGrid *grid = tab.view->Grid();
    vmx::TDLSQLiteDatabaseExt *db = tab.db();
    const auto sqliteOrder = [&](const QString &order) {
        QStringList values;
        for (const QString &line : db->GetStringValue(s("select group_concat(v, '|') from (select v from t order by ")
                                                        + order + s(")"))
                                       .split(u'|'))
            values << line;
        return values;
    };
    const int column = grid->ColumnOfField(ds.FieldByName(s("v")));
    grid->SortColumn(column, 2);
    EXPECT_EQ(shownValues(ds, "v"), sqliteOrder(s("v desc")));
    grid->SortColumn(column, 1);
    EXPECT_EQ(shownValues(ds, "v"), sqliteOrder(s("v")));
    EXPECT_EQ(ds.OrderClause(), grid->OrderClause());
}

TEST(DataView, AViewIsEditableOnlyThroughItsTriggers)
{
    DataTab tab({s("create table t(id integer primary key, v text)"), s("insert into t(v) values('a'), ('b')"),
                 s("create view plain as select id, v from t"),
                 s("create view written as select id, v from t"),
                 s("create trigger written_update instead of update on written "
                   "begin update t set v = new.v where id = old.id; end"),
                 s("create trigger written_insert instead of insert on written "
                   "begin insert into t(id, v) values(new.id, new.v); end"),
                 s("create trigger written_delete instead of delete on written "
                   "begin delete from t where id = old.id; end")});
    tab.sheet.show();
    vmx::TDLTable &ds = tab.vm.DataSet();
    TSQLiteDBGrid *grid = tab.view->Grid();
    vmx::TVmxDBNavigator *navigator = tab.view->Navigator();
    const auto show = [&](const char *name) {
        QObject *view = nullptr;
        ASSERT_TRUE(tab.list.CurrentMetadata()->FindObject(s(name), view));
        tab.vm.SetCurrentObject(view);
        ASSERT_TRUE(waitUntil([&] { return !tab.vm.RefreshPending() && ds.Active(); }));
        processPendingEvents();
    };
    const auto editable = [&] {
        const QModelIndex cell = grid->View()->model()->index(0, grid->ColumnOfField(ds.FieldByName(s("v"))));
        return bool(cell.flags() & Qt::ItemIsEditable);
    };

    // Without triggers nothing offers an edit that could only fail when posted.
    show("plain");
    EXPECT_FALSE(ds.CanModify());
    EXPECT_FALSE(editable());
    for (int button : {vmx::TVmxDBNavigator::nbInsert, vmx::TVmxDBNavigator::nbDelete, vmx::TVmxDBNavigator::nbEdit})
        EXPECT_FALSE(navigator->Button(button)->isEnabled()) << button;

    show("written");
    EXPECT_TRUE(ds.CanModify());
    EXPECT_TRUE(editable());
    EXPECT_TRUE(navigator->Button(vmx::TVmxDBNavigator::nbInsert)->isEnabled());
    ds.First();
    ds.Edit();
    ds.FieldByName(s("v"))->SetAsString(s("changed"));
    ds.Post();
    EXPECT_EQ(tab.db()->GetStringValue(s("select v from t where id = 1")),
              s("changed"));
}

TEST(DataView, TheRowidShowsOnlyForATableWithoutAColumnThatHoldsIt)
{
    DataTab tab({s("create table aliased(id integer primary key, v text)"),
                 s("create table constrained(id integer not null, v text, constraint pk primary key(id))"),
                 s("create table plain(v text)"), s("insert into plain values('x')")});
    tab.sheet.show();
    TTaviroSettings &settings = GetSettings();
    const bool showRowid = settings.GetShowRowid();
    settings.SetShowRowid(true);
    const struct
    {
        const char *table;
        QStringList visible;
    } cases[] = {
        {"aliased", {s("id"), s("v")}},
        {"constrained", {s("id"), s("v")}},
        {"plain", {s("rowid"), s("v")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        tab.showTable(c.table);
        EXPECT_EQ(visibleColumns(tab.vm.DataSet()), c.visible);
    }
    settings.SetShowRowid(showRowid);
}

TEST(DataView, ADeleteTheDatabaseRefusesShowsItsErrorWithNoActiveWindow)
{
    DataTab tab({s("create table track(id integer primary key, name text)"),
                 s("create table playlist_track(track integer references track(id))"),
                 s("insert into track values(1, 'one')"), s("insert into playlist_track values(1)")});
    tab.db()->Execute(s("pragma foreign_keys = on"));
    tab.showTable("track");
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    auto messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> scoped(messages);
    messages->answers = {vmx::mrYes};
    const vmx::ExceptionHandler previous = vmx::SetExceptionHandler(views::ShowException);
    testing::internal::CaptureStderr();
    tab.view->Navigator()->Button(vmx::TVmxDBNavigator::nbDelete)->click();
    // An error the user is told of in its box is no failure of the program: a log a packager
    // reads must not call it one. A failure of the program's own state still is one.
    const std::string userErrorOutput = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    vmx::GuardedCall([] { vmx::Assert(false, s("the grid lost its place")); });
    const std::string internalErrorOutput = testing::internal::GetCapturedStderr();
    vmx::SetExceptionHandler(previous);
    ASSERT_EQ(messages->shown.size(), 3u);
    EXPECT_EQ(messages->shown[0].second, s("Delete record?"));
    EXPECT_EQ(messages->shown[1].first, vmx::TMsgDlgType::mtError);
    EXPECT_TRUE(messages->shown[1].second.contains(s("FOREIGN KEY constraint failed"))) << messages->last().toStdString();
    EXPECT_EQ(tab.db()->GetStringValue(s("select count(*) from track")), s("1"));
    EXPECT_EQ(userErrorOutput.find("Unhandled exception"), std::string::npos) << userErrorOutput;
    EXPECT_NE(internalErrorOutput.find("Unhandled exception vmx::EAssertionFailed: the grid lost its place"),
              std::string::npos)
        << internalErrorOutput;
    EXPECT_EQ(messages->shown[2].second, s("the grid lost its place"));
}

TEST(DataView, ANewRowPostsWhatIsTypedInItsOpenCellAtTheFirstPost)
{
    DataTab tab({s("create table track(id integer primary key, name text, price real not null)"),
                 s("insert into track values(1, 'first', 1.5)")});
    tab.open("track");
    vmx::TDLTable &ds = tab.vm.DataSet();
    TSQLiteDBGrid *grid = tab.view->Grid();
    QTableView *view = grid->View();
    vmx::TDLSQLiteDatabaseExt *db = tab.db();
    const QLocale previousLocale;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const vmx::ExceptionHandler previous =
        vmx::SetExceptionHandler([](const vmx::ExceptionReport &report) { ADD_FAILURE() << report.message.toStdString(); });
    // A decimal comma as the locale writes it, and a dot as most people type it.
    for (const char *typed : {"0,99", "0.99"}) {
        SCOPED_TRACE(typed);
        db->Execute(s("delete from track where id > 1"));
        tab.vm.Refresh(nullptr);
        processPendingEvents();
        tab.view->Navigator()->Button(vmx::TVmxDBNavigator::nbInsert)->click();
        processPendingEvents();
        ASSERT_EQ(ds.State(), vmx::dsInsert);
        const int row = view->currentIndex().isValid() ? view->currentIndex().row() : 0;
        // The name cell is only passed through: its editor opens and closes untouched.
        const QModelIndex name = view->model()->index(row, grid->ColumnOfField(ds.FieldByName(s("name"))));
        const QModelIndex price = view->model()->index(row, grid->ColumnOfField(ds.FieldByName(s("price"))));
        view->setCurrentIndex(name);
        view->edit(name);
        processPendingEvents();
        view->setCurrentIndex(price);
        view->edit(price);
        processPendingEvents();
        auto *editor = qobject_cast<QLineEdit *>(view->indexWidget(price));
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor, s(typed));
        // The navigator's Post leaves the editor open: the typed value must still go in.
        tab.view->Navigator()->ClickButton(vmx::TVmxDBNavigator::nbPost);
        processPendingEvents();
        EXPECT_EQ(ds.State(), vmx::dsBrowse);
        EXPECT_EQ(db->GetStringValue(s("select quote(price) || ' ' || quote(name) from track where id > 1")),
                  s("0.99 NULL"));
    }
    vmx::SetExceptionHandler(previous);
    QLocale::setDefault(previousLocale);
}

// Every kind of stored value in every kind of column shows in the Data tab's grid as a text
// that stands for it, and entering that text again, in a record being edited, stores nothing
// new: the same quote() and typeof() in the file, and no write at all. Dates go through the
// date editor as well.
TEST(DataGrid, ShownTextEnteredAgainLeavesEveryStoredValueAsItWas)
{
    const QStringList values = {s("9223372036854775807"), s("x'616263'"), s("x'00ff10'"), s("x'01'"), s("x'0102'"),
                                s("'false'"), s("1577959200"), s("2459946.5"), s("'2020-01-02T10:20:30+01:00'"),
                                s("'not a date'"), s("'2024-02-29 13:45:30.5'"), s("1.5"), s("'text'")};
    struct Table
    {
        const char *name;
        QStringList columns;
        const char *create;
    };
    const Table tables[] = {
        {"t", {s("i"), s("r"), s("tx"), s("b"), s("n"), s("bo"), s("d"), s("dt"), s("u")},
         "create table t(id integer primary key, i integer, r real, tx text, b blob, n numeric, bo boolean, d date, "
         "dt datetime, u)"},
        {"st", {s("a")}, "create table st(id integer primary key, a any) strict"},
    };
    QStringList statements;
    for (const Table &t : tables) {
        statements << s(t.create);
        for (const QString &value : values)
            statements << s("insert into %1(%2) values(%3)")
                              .arg(s(t.name), t.columns.join(u", "), QStringList(t.columns.size(), value).join(u", "));
    }
    GridFixture f(statements);
    QAbstractItemModel *model = f.grid.View()->model();
    for (const Table &t : tables) {
        SCOPED_TRACE(t.name);
        QStringList stored;
        for (const QString &column : t.columns)
            stored << s("quote(%1) || ':' || typeof(%1)").arg(column);
        const QString query = s("select %1 from %2 order by id").arg(stored.join(s(" || '|' || ")), s(t.name));
        QStringList before;
        f.db()->GetValues(query, before);
        const int changesBefore = f.db()->GetTotalChanges();

        vmx::TDLTable table;
        vmx::TDataSource tableSource;
        f.show(table, tableSource, s(t.name));
        for (int row = 0; row < values.size(); ++row) {
            table.SetRecNo(row + 1);
            table.Edit();
            const QStringList cells = before.at(row).split(u'|');
            for (int c = 0; c < t.columns.size(); ++c) {
                const QString column = t.columns.at(c);
                const QModelIndex index = model->index(row, f.grid.ColumnOfField(table.FieldByName(column)));
                SCOPED_TRACE((column + s(" holding ") + cells.at(c)).toStdString());
                if (!(model->flags(index) & Qt::ItemIsEditable))
                    continue;
                const QString shown = index.data(Qt::EditRole).toString();
                // Bytes show as the literal SQLite writes for them; a stored text that is no
                // date, or that a date field would write otherwise, shows as it is.
                const QString quoted = cells.at(c).section(u':', 0, -2);
                QString expected;
                if (cells.at(c).endsWith(s(":blob")))
                    expected = quoted;
                else if (cells.at(c).endsWith(s(":text")) && quoted.startsWith(u'\''))
                    expected = quoted.mid(1, quoted.size() - 2);
                else if (values.at(row) == s("1577959200"))
                    // As SQLite quotes it: a REAL shows as one (1577959200.0), an integer as one.
                    expected = quoted;
                if (!expected.isEmpty()) {
                    EXPECT_EQ(shown, expected);
                }
                EXPECT_TRUE(model->setData(index, shown, Qt::EditRole));
                if (column == s("d") || column == s("dt")) {
                    QAbstractItemDelegate *delegate = f.grid.View()->itemDelegateForIndex(index);
                    std::unique_ptr<QWidget> editor(delegate->createEditor(f.grid.View()->viewport(), QStyleOptionViewItem(), index));
                    ASSERT_TRUE(editor);
                    delegate->setEditorData(editor.get(), index);
                    delegate->setModelData(editor.get(), model, index);
                }
            }
            table.Post();
        }
        QStringList after;
        f.db()->GetValues(query, after);
        EXPECT_EQ(after, before);
        EXPECT_EQ(f.db()->GetTotalChanges(), changesBefore);
        f.grid.SetDataSource(nullptr);
    }

    // Bytes edited as their literal stay bytes.
    vmx::TDLTable table;
    vmx::TDataSource tableSource;
    f.show(table, tableSource, s("t"));
    const QModelIndex bytes = model->index(1, f.grid.ColumnOfField(table.FieldByName(s("tx"))));
    ASSERT_EQ(bytes.data(Qt::EditRole).toString(), s("X'616263'"));
    ASSERT_TRUE(model->setData(bytes, s("X'6162FF'"), Qt::EditRole));
    table.Post();
    EXPECT_EQ(f.db()->GetStringValue(s("select quote(tx) || typeof(tx) from t where id = 2")), s("X'6162FF'blob"));
    f.grid.SetDataSource(nullptr);
}

// A key that is the rowid under another name (an INTEGER column named by a table-level PRIMARY
// KEY, ascending or descending, whatever NOT NULL it carries) may be left empty in a new row:
// SQLite gives it the next rowid, and the grid shows that value once the row is posted. A key
// that is no alias (INTEGER PRIMARY KEY DESC on the column, any key of a table without rowid)
// still needs a value.
TEST(DataView, ANewRowLeftWithoutItsRowidAliasGetsTheNextRowidAndShowsIt)
{
    DataTab tab({s("create table Artist(ArtistId INTEGER NOT NULL, Name NVARCHAR(120), "
                   "CONSTRAINT PK_Artist PRIMARY KEY (ArtistId))"),
                 s("create table down(id integer not null, Name text, primary key(id desc))"),
                 s("create table columnDesc(id integer primary key desc not null, Name text)"),
                 s("create table noRowid(id integer not null primary key, Name text) without rowid"),
                 s("insert into Artist values(1, 'AC/DC'), (7, 'Accept')"), s("insert into down values(1, 'a'), (7, 'b')"),
                 s("insert into columnDesc values(1, 'a'), (7, 'b')"), s("insert into noRowid values(1, 'a'), (7, 'b')")});
    tab.sheet.show();
    vmx::TDLTable &ds = tab.vm.DataSet();
    TSQLiteDBGrid *grid = tab.view->Grid();
    QTableView *view = grid->View();
    vmx::TDLSQLiteDatabaseExt *db = tab.db();
    QStringList errors;
    const vmx::ExceptionHandler previous =
        vmx::SetExceptionHandler([&](const vmx::ExceptionReport &report) { errors << report.message; });
    const struct
    {
        const char *table;
        const char *key;
        const char *error; // nullptr: the row goes in with the id 8
    } cases[] = {
        {"Artist", "ArtistId", nullptr},
        {"down", "id", nullptr},
        {"columnDesc", "id", "Field 'id' must have a value"},
        {"noRowid", "id", "Field 'id' must have a value"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        errors.clear();
        tab.showTable(c.table);
        tab.view->Navigator()->Button(vmx::TVmxDBNavigator::nbInsert)->click();
        processPendingEvents();
        ASSERT_EQ(ds.State(), vmx::dsInsert);
        ds.FieldByName(s("Name"))->SetAsString(s("new"));
        try {
            tab.view->Navigator()->ClickButton(vmx::TVmxDBNavigator::nbPost);
        } catch (const vmx::Exception &e) {
            errors << e.message();
        }
        processPendingEvents();
        const QString inFile =
            db->GetStringValue(QStringLiteral("select quote(%1) from %2 where Name = 'new'").arg(s(c.key), s(c.table)));
        if (c.error) {
            EXPECT_EQ(errors, QStringList{s(c.error)});
            EXPECT_EQ(inFile, QString());
            ds.Cancel();
            continue;
        }
        EXPECT_EQ(errors, QStringList());
        EXPECT_EQ(ds.State(), vmx::dsBrowse);
        EXPECT_EQ(inFile, s("8"));
        // The grid's row of the new record shows the id SQLite gave it.
        const QModelIndex current = view->currentIndex();
        ASSERT_TRUE(current.isValid());
        EXPECT_EQ(view->model()->index(current.row(), grid->ColumnOfField(ds.FieldByName(s("Name")))).data().toString(),
                  s("new"));
        EXPECT_EQ(view->model()->index(current.row(), grid->ColumnOfField(ds.FieldByName(s(c.key)))).data().toString(),
                  s("8"));
    }
    vmx::SetExceptionHandler(previous);
}

// The arrow in a column header says the rows are in that column's order: it stays, with the
// order, while a filter is typed and cleared, and it does not stay behind on the column at the
// same place when another table is shown.
TEST(DataView, TheSortArrowShowsExactlyWhereTheRowsAreInItsOrder)
{
    DataTab tab({s("create table Track(TrackId integer primary key, Name text, Composer text)"),
                 s("insert into Track(Name, Composer) values('t1', 'Young'), ('t2', 'Bach'), ('t3', 'Mercury'), "
                   "('t4', 'Adams'), ('t5', 'Clapton')"),
                 s("create table Invoices(InvoiceId integer primary key, Total real, ShipCountry text)"),
                 s("insert into Invoices(Total, ShipCountry) values(1, 'Norway'), (2, 'Chile'), (3, 'Brazil')")});
    tab.sheet.show();
    vmx::TDLTable &ds = tab.vm.DataSet();
    TSQLiteDBGrid *grid = tab.view->Grid();
    QHeaderView *header = grid->View()->horizontalHeader();
    vmx::TDLSQLiteDatabaseExt *db = tab.db();
    const auto inSQLiteOrder = [&](const char *select) {
        return db->GetStringValue(QStringLiteral("select group_concat(Name, '|') from (%1)").arg(s(select))).split(u'|');
    };
    tab.showTable("Track");
    grid->SetShowFilter(true);
    processPendingEvents();
    const int composer = grid->ColumnOfField(ds.FieldByName(s("Composer")));
    const auto clickHeader = [&](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, 5));
        waitForGridWork(*grid);
        processPendingEvents();
    };
    const auto typeFilter = [&](const QString &text) {
        grid->SetFilterText(composer, text);
        processPendingEvents();
    };

    clickHeader(composer);
    EXPECT_EQ(shownValues(ds, "Name"), inSQLiteOrder("select Name from Track order by Composer"));
    EXPECT_EQ(header->sortIndicatorSection(), composer);

    // A filter narrows the sorted rows; they stay in the arrow's order, and so do all of them
    // once it is cleared.
    typeFilter(s("<> Mercury"));
    EXPECT_EQ(shownValues(ds, "Name"), inSQLiteOrder("select Name from Track where Composer <> 'Mercury' order by Composer"));
    EXPECT_EQ(header->sortIndicatorSection(), composer);
    typeFilter(QString());
    EXPECT_EQ(shownValues(ds, "Name"), inSQLiteOrder("select Name from Track order by Composer"));
    EXPECT_EQ(header->sortIndicatorSection(), composer);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);

    // Another table comes in its key order: no arrow on its column at the same place.
    tab.showTable("Invoices");
    ASSERT_EQ(grid->ColumnOfField(ds.FieldByName(s("ShipCountry"))), composer);
    EXPECT_EQ(ds.OrderClause(), QString());
    EXPECT_EQ(header->sortIndicatorSection(), -1);
    EXPECT_EQ(grid->OrderClause(), QString());
    QStringList ids;
    for (ds.First(); !ds.Eof(); ds.Next())
        ids << ds.FieldByName(s("InvoiceId"))->AsString();
    EXPECT_EQ(ids, (QStringList{s("1"), s("2"), s("3")}));
}

// A table without rowid, filtered in the filter row and sorted by a caption's click, shows the
// rows SQLite gives for the filter and the order with the primary key after it: on the screen
// and all through the rows past the first page, ascending and descending, NULLs where SQLite
// puts them, a text column compared with its own collation.
TEST(DataView, AFilteredTableWithoutRowidSortedByACaptionShowsSQLitesOrder)
{
    DataTab tab({s("create table p(k text collate nocase, id integer, v integer, primary key(k, id)) without rowid"),
                 s("with recursive c(i) as (select 1 union all select i + 1 from c where i < 1500) insert into p "
                   "select case i % 3 when 0 then 'b' when 1 then 'B' else 'a' end, i, "
                   "case when i % 7 = 0 then null else i % 4 end from c")});
    tab.open("p");
    vmx::TDLTable &ds = tab.vm.DataSet();
    TSQLiteDBGrid *grid = tab.view->Grid();
    QHeaderView *header = grid->View()->horizontalHeader();
    vmx::TDLSQLiteDatabaseExt *db = tab.db();
    grid->SetShowFilter(true);
    processPendingEvents();
    const int v = grid->ColumnOfField(ds.FieldByName(s("v")));
    const int k = grid->ColumnOfField(ds.FieldByName(s("k")));
    const int id = grid->ColumnOfField(ds.FieldByName(s("id")));
    grid->SetFilterText(id, s("> 100"));
    processPendingEvents();
    struct Case
    {
        int column;
        const char *order;
    };
    const Case cases[] = {{v, "v"}, {v, "v desc"}, {k, "k"}, {k, "k desc"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.order);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(c.column) + header->sectionSize(c.column) / 2, 5));
        waitForGridWork(*grid);
        processPendingEvents();
        const QStringList expected
            = db->GetStringValue(s("select group_concat(id) from (select id from p where id > 100 order by %1, k, id)").arg(s(c.order)))
                  .split(u',');
        QStringList screen;
        for (int row = 0; row < 10; ++row)
            screen << grid->View()->model()->index(row, id).data().toString();
        EXPECT_EQ(screen, expected.mid(0, 10));
        EXPECT_EQ(shownValues(ds, "id"), expected);
    }
}

// A view has no key to break the ties of a sort: a click on a caption still has SQLite keep only
// the first page as it sorts, not sort every row before the first shows. The screen shows
// SQLite's first rows of that order, ascending and descending, with NULLs where SQLite puts
// them, and the pages after it every row once.
TEST(DataView, AViewSortedByACaptionReadsOnlyItsFirstPage)
{
    DataTab tab({s("create table base(k text collate nocase, n, w text)"),
                 s("with recursive c(i) as (select 1 union all select i + 1 from c where i < 1500) insert into base "
                   "select case i % 3 when 0 then 'b' when 1 then 'B' else 'a' end, "
                   "case when i % 97 = 0 then null when i % 5 = 0 then (i % 400) + 0.0 else i % 400 end, 'w' || (i % 2) from c"),
                 s("create view vw as select k, n, w from base")});
    tab.open("vw");
    vmx::TDLTable &ds = tab.vm.DataSet();
    ASSERT_TRUE(waitUntil([&] { return ds.Active(); }));
    TSQLiteDBGrid *grid = tab.view->Grid();
    QHeaderView *header = grid->View()->horizontalHeader();
    vmx::TDLSQLiteDatabaseExt *db = tab.db();
    std::mutex preparing;
    QStringList prepared;
    db->BeforePrepare = [&](vmx::TDLSQLiteDatabase *, const QString &sql) {
        const std::lock_guard lock(preparing);
        prepared << sql.simplified();
    };
    const auto forget = qScopeGuard([db] { db->BeforePrepare = nullptr; });
    const int n = grid->ColumnOfField(ds.FieldByName(s("n")));
    for (const char *order : {"n", "n desc"}) {
        SCOPED_TRACE(order);
        {
            const std::lock_guard lock(preparing);
            prepared.clear();
        }
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(n) + header->sectionSize(n) / 2, 5));
        waitForGridWork(*grid);
        processPendingEvents();
        grid->View()->viewport()->repaint();
        {
            // The first page was read by a sort limited to it (the statements without the limit
            // are only compiled, to check them).
            const std::lock_guard lock(preparing);
            EXPECT_TRUE(std::any_of(prepared.begin(), prepared.end(),
                                    [](const QString &sql) { return sql.contains(s("from [vw] order by")) && sql.endsWith(s(" limit 512 offset 0")); }))
                << prepared.join(u'\n').toStdString();
        }
        // The values in SQLite's order, as Shown writes them (NULL as Null).
        const auto sqliteOrder = [&](const char *shown, const char *null) {
            return db->GetStringValue(s("select group_concat(ifnull(%1, '%2'), '|') from (select n from vw order by %3)")
                                          .arg(s(shown), s(null), s(order)))
                .split(u'|');
        };
        ASSERT_EQ(grid->View()->rowAt(0), 0);
        QStringList screen;
        for (int row = 0; row < 30; ++row)
            screen << grid->View()->model()->index(row, n).data().toString();
        EXPECT_EQ(screen, sqliteOrder("n", "(null)").mid(0, 30));
        // Every row once, on through the pages after the first: the dataset writes 1.0 as "1".
        EXPECT_EQ(shownValues(ds, "n"), sqliteOrder("case when n is not null then printf('%g', n) end", ""));
    }
}

// Records the text of each cell the view paints, and paints it as the grid does.
class PaintedCells : public QStyledItemDelegate
{
public:
    explicit PaintedCells(QAbstractItemDelegate *grid) : m_grid(grid) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        texts[{index.row(), index.column()}] = index.data().toString();
        m_grid->paint(painter, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return m_grid->sizeHint(option, index);
    }

    mutable std::map<std::pair<int, int>, QString> texts;

private:
    QAbstractItemDelegate *m_grid;
};

// A filter SQLite cannot run (dates, compared as the dataset shows them) keeps rows far apart in
// the table: the rows of one screen spread over many more rows than one read of the store holds,
// at 1 row kept in 100 and at 1 in 2,000, whose screen spans more rows than any one window would
// hold; of a table and of a view (whose rows the grid cannot write). Once the grid settled, every
// row on the screen shows its values, in the table's order and in a column's, at the top and at
// the end, as SQLite's own select of the kept rows gives them.
TEST(DataView, RowsKeptFarApartByAFilterSQLiteCannotRunAreAllShown)
{
    struct Case
    {
        int rows, keptEvery;
        const char *object;
    };
    for (const Case c : {Case{20000, 100, "t"}, Case{200000, 2000, "t"}, Case{200000, 2000, "w"}}) {
        SCOPED_TRACE(std::to_string(c.keptEvery) + c.object);
        DataTab tab({s("create table t(id integer primary key, d date, v text)"),
                     s("create view w as select id, d, v from t"),
                     s("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                       "insert into t(d, v) select case when i % %2 = 0 then '2030-01-01' else '2000-01-01' end, "
                       "'v' || (i * 7919 % 200033) from n")
                         .arg(c.rows)
                         .arg(c.keptEvery)});
        tab.open(c.object);
        vmx::TDLTable &ds = tab.vm.DataSet();
        TSQLiteDBGrid *grid = tab.view->Grid();
        QTableView *view = grid->View();
        vmx::TDLSQLiteDatabaseExt *db = tab.db();
        const int id = grid->ColumnOfField(ds.FieldByName(s("id"))), v = grid->ColumnOfField(ds.FieldByName(s("v")));
        typeIntoFilterRow(*grid, grid->ColumnOfField(ds.FieldByName(s("d"))), s("> 2020-01-01"));
        ASSERT_TRUE(waitUntil([&] { return ds.Active() && ds.Filtered(); }));
        processPendingEvents();
        ASSERT_FALSE(ds.ServerFilter());

        // The cells as the paint shows them: the paint reads only the rows the grid holds.
        PaintedCells painted(grid->View()->itemDelegate());
        view->setItemDelegateForColumn(id, &painted);
        view->setItemDelegateForColumn(v, &painted);
        const auto shownRows = [&] {
            painted.texts.clear();
            view->viewport()->repaint();
            QStringList rows;
            const int bottom = view->rowAt(view->viewport()->height() - 1);
            for (int row = view->rowAt(0); row >= 0 && row <= (bottom < 0 ? view->model()->rowCount() - 1 : bottom); ++row)
                rows << painted.texts[{row, id}] + u' ' + painted.texts[{row, v}];
            return rows;
        };
        // The kept rows from the screen's top row on.
        const auto inSQLite = [&](const char *order, int rows) {
            return db->GetStringValue(QStringLiteral("select group_concat(id || ' ' || v, '|') from (select id, v from t "
                                                     "where d > '2020-01-01' order by %1 limit %2 offset %3)")
                                          .arg(s(order))
                                          .arg(rows)
                                          .arg(std::max(view->rowAt(0), 0)))
                .split(u'|');
        };
        const auto settlesOn = [&](const char *order) {
            QStringList shown;
            const auto same = [&] {
                processPendingEvents();
                shown = shownRows();
                return shown.size() > 20 && shown == inSQLite(order, int(shown.size()));
            };
            // Not settled while a read of the rows is still to come; settled wrong, it stays wrong.
            waitUntil(same, std::chrono::milliseconds(5000));
            EXPECT_EQ(shown, inSQLite(order, std::max(int(shown.size()), 1))) << order;
        };
        settlesOn("id");
        // A row of the screen far from the first, edited as a user does: SQLite has the value,
        // and the screen shows what SQLite has.
        if (c.object == std::string("t")) {
            const QModelIndex cell = view->model()->index(view->rowAt(0) + 12, v);
            const QString edited = painted.texts[{cell.row(), id}];
            typeIntoCell(*view, cell, s("edited"));
            tab.view->Navigator()->ClickButton(vmx::TVmxDBNavigator::nbPost);
            processPendingEvents();
            EXPECT_EQ(db->GetStringValue(s("select v from t where id = %1").arg(edited)), s("edited"));
            settlesOn("id");
        }
        clickGridHeader(*grid, v);
        ASSERT_TRUE(waitUntil([&] { return !tab.vm.RefreshPending() && ds.Active(); }));
        settlesOn("v");
        // The last of them, where the window is read up to the end.
        view->setFocus();
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        ASSERT_TRUE(waitForGridWork(*grid));
        processPendingEvents();
        ASSERT_GT(view->rowAt(0), c.rows / c.keptEvery / 2);
        settlesOn("v");
    }
}

// Text is typed and compared byte for byte: a byte-order mark or a noncharacter at the start
// of a typed value is stored as typed, and a row holding one (or U+FFFF) is found again for
// each edit of another of its cells.
TEST(DataView, TextStartingWithAByteOrderMarkIsTypedAndEditedByteForByte)
{
    DataTab tab({s("create table t(id integer primary key, a text, b text)"),
                 s("insert into t(a, b) values (char(65279) || 'x', 'old'), (char(65534) || 'y', 'old'), "
                   "('z' || char(65535), 'old'), ('a' || char(65279) || 'b', 'old')")});
    tab.open("t");
    vmx::TDLTable &ds = tab.vm.DataSet();
    TSQLiteDBGrid *grid = tab.view->Grid();
    QTableView *view = grid->View();
    vmx::TDLSQLiteDatabaseExt *db = tab.db();
    QStringList errors;
    const vmx::ExceptionHandler previous =
        vmx::SetExceptionHandler([&](const vmx::ExceptionReport &report) { errors << report.message; });
    const auto type = [&](int row, const char *column, const QString &text) {
        typeIntoCell(*view, view->model()->index(row, grid->ColumnOfField(ds.FieldByName(s(column)))), text);
    };
    const auto post = [&] {
        try {
            tab.view->Navigator()->ClickButton(vmx::TVmxDBNavigator::nbPost);
        } catch (const vmx::Exception &e) {
            errors << e.message();
        }
        processPendingEvents();
    };
    const QString before = db->GetStringValue(s("select group_concat(hex(a), ',') from t"));
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        type(row, "b", s("edited"));
        post();
        EXPECT_EQ(errors, QStringList());
        errors.clear();
    }
    EXPECT_EQ(db->GetStringValue(s("select group_concat(b, ',') from t")), s("edited,edited,edited,edited"));
    EXPECT_EQ(db->GetStringValue(s("select group_concat(hex(a), ',') from t")), before);

    tab.view->Navigator()->Button(vmx::TVmxDBNavigator::nbInsert)->click();
    processPendingEvents();
    ASSERT_EQ(ds.State(), vmx::dsInsert);
    const int newRow = view->currentIndex().row();
    type(newRow, "a", QString(QChar(0xFEFF)) + s("new"));
    type(newRow, "b", QString(QChar(0xFFFE)) + s("new"));
    post();
    EXPECT_EQ(errors, QStringList());
    EXPECT_EQ(db->GetStringValue(s("select hex(a) || ' ' || hex(b) from t where id = 5")),
              s("EFBBBF6E6577 EFBFBE6E6577"));
    vmx::SetExceptionHandler(previous);
}

// ---- Reading rows on the window's thread -----------------------------------------------------

using testsupport::TLockingShell;

// A view whose first row never comes (an endless series, sorted): opening it in the tab and its
// Refresh each keep the window answering and end on Stop; the tab, empty, then says why, and
// shows another table as before.
TEST(DataView, RowsThatNeverComeKeepTheWindowAnsweringAndEndOnStop)
{
    DataTab tab({s("create table t(id integer primary key, v text)"), s("insert into t(v) values('a'), ('b')"),
                 s("create view endless as with recursive c(x) as (select 1 union all select x + 1 from c) "
                   "select x from c order by x desc")});
    tab.sheet.show();
    TSQLiteDBGrid &grid = *tab.view->Grid();
    grid.StopDelayMs = 300;
    vmx::TDLSQLiteDatabaseExt *db = tab.db();
    const struct
    {
        const char *name;
        std::function<void()> act;
    } actions[] = {
        {"opening the view",
         [&] {
             tab.vm.SetCurrentObject(tab.list.CurrentMetadata()->FindView(s("endless")));
             waitUntil([&] { return !tab.vm.RefreshPending(); });
         }},
        {"its Refresh", [&] { tab.view->RefreshButton()->click(); }},
    };
    for (const auto &a : actions) {
        SCOPED_TRACE(a.name);
        testsupport::TPingingUser user(grid);
        const bool cutShort = user.duringCutShort(*db->SQLite3Driver(), db->Handle(), a.act);
        ASSERT_FALSE(cutShort) << "the read went on until the watchdog cut it short; the window served "
                               << user.servedDuring << " calls in " << user.actionMs << " ms";
        EXPECT_TRUE(user.stopPressed);
        EXPECT_TRUE(user.answeredThroughout()) << user.servedDuring << " calls served in " << user.actionOwnMs
                                               << " ms of the window thread's own time";
        EXPECT_LT(user.worstMs, 1000.0);
        processPendingEvents();
        EXPECT_EQ(grid.View()->model()->rowCount(), 0);
        EXPECT_TRUE(tab.view->ReadStoppedLabel()->isVisible());
        EXPECT_EQ(tab.view->ReadStoppedLabel()->text(), s("Reading the rows was stopped. Refresh reads them again."));
        EXPECT_FALSE(grid.Busy());
        EXPECT_FALSE(grid.findChild<QWidget *>(s("BusyBar"))->isVisible());
    }

    // The tab goes on: another table shows all its rows, and the notice goes.
    tab.showTable("t");
    EXPECT_EQ(QString::number(grid.View()->model()->rowCount()), db->GetStringValue(s("select count(*) from t")));
    EXPECT_FALSE(tab.view->ReadStoppedLabel()->isVisible());
}

// A table sorted by a column's header, the cursor on a row the user clicked, then the same
// header clicked again and the sort stopped while SQLite sorts: the rows stay in the order
// before, as SQLite gives it, the arrow on its column and the cursor on the clicked row.
TEST(DataView, AStoppedSortLeavesTheOrderAndTheCursorAsTheyWere)
{
    DataTab tab({s("create table t(id integer primary key, name text)"),
                 s("with recursive c(x) as (select 1 union all select x + 1 from c where x < 600000) "
                   "insert into t select x, 'name ' || x from c")});
    tab.open("t");
    TSQLiteDBGrid &grid = *tab.view->Grid();
    vmx::TDLTable &ds = tab.vm.DataSet();
    vmx::TDLSQLiteDatabaseExt *db = tab.db();
    QHeaderView *header = grid.View()->horizontalHeader();
    const int column = grid.ColumnOfField(ds.FieldByName(s("name")));
    const auto clickHeader = [&] {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, 5));
        waitForGridWork(grid);
    };
    clickHeader();
    processPendingEvents();
    const QString order = grid.OrderClause();
    ASSERT_FALSE(order.isEmpty());
    const QModelIndex cell = grid.View()->model()->index(1, column);
    QTest::mouseClick(grid.View()->viewport(), Qt::LeftButton, {}, grid.View()->visualRect(cell).center());
    processPendingEvents();
    ASSERT_EQ(grid.View()->currentIndex().row(), 1);

    grid.StopDelayMs = 0;
    testsupport::TPingingUser user(grid);
    const bool cutShort = user.duringCutShort(*db->SQLite3Driver(), db->Handle(), clickHeader);
    ASSERT_FALSE(cutShort);
    ASSERT_TRUE(user.stopPressed);
    processPendingEvents();

    EXPECT_EQ(grid.OrderClause(), order);
    EXPECT_EQ(header->sortIndicatorSection(), column);
    EXPECT_EQ(grid.View()->currentIndex().row(), 1);
    EXPECT_EQ(ds.RecNo(), 2);
    QStringList first;
    for (int row = 0; row < 5; ++row)
        first << grid.View()->model()->index(row, column).data().toString();
    EXPECT_EQ(first.join(u'|'), db->GetStringValue(s("select group_concat(name, '|') from (select name from t order by name limit 5)")));
    EXPECT_FALSE(grid.Busy());
}

// An accessibility client (a screen reader on the session's bus) asks the grid's table for its
// cells from a thread of its own, as the bridge hands its questions to the window's thread as
// queued calls, all through a sort, a refresh, a read of the last rows and of the first ones
// of a large table. Asked while the grid's work holds the connection (served from inside it, or
// read apart from the window), the cells answer from the rows the grid holds, at once; a read of
// other rows there would wait for that work, which waits for it. Afterwards the client reads the
// rows SQLite has in that order.
class TAccessibilityClient
{
public:
    TAccessibilityClient(vmx::TVmxDBGridDX &grid, int column) : m_grid(grid), m_view(*grid.View()), m_column(column)
    {
        m_worker = std::thread([this] {
            std::unique_lock lock(m_mutex);
            while (!m_changed.wait_for(lock, std::chrono::milliseconds(5), [this] { return m_done; }))
                QMetaObject::invokeMethod(&m_context, [this] { ask(); }, Qt::QueuedConnection);
        });
    }
    ~TAccessibilityClient()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        m_worker.join();
        processPendingEvents();
    }
    // The cell's text, as the bridge reads it for the client.
    QString cellText(int row) const
    {
        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(&m_view);
        QAccessibleTableInterface *cells = table ? table->tableInterface() : nullptr;
        QAccessibleInterface *cell = cells ? cells->cellAt(row, m_column) : nullptr;
        return cell ? cell->text(QAccessible::Name) : QString();
    }

    int answered = 0;
    int answeredDuringWork = 0;

private:
    void ask()
    {
        const int rows = m_view.model()->rowCount();
        if (rows == 0)
            return;
        // Rows all over the grid's window, most of them not on the screen.
        for (const int row : {0, 40, rows / 2, rows - 1})
            cellText(row);
        ++answered;
        if (vmx::TServingEvents::Active() || m_grid.Busy())
            ++answeredDuringWork;
    }

    vmx::TVmxDBGridDX &m_grid;
    QTableView &m_view;
    int m_column;
    QObject m_context;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    std::thread m_worker;
};

TEST(DataView, AnAccessibilityClientReadsTheGridWhileItWorksWithoutWaitingForIt)
{
    DataTab tab({s("create table t(id integer primary key, name text)"),
                 s("with recursive c(x) as (select 1 union all select x + 1 from c where x < 400000) "
                   "insert into t select x, 'name ' || (x * 7919 % 400000) from c")});
    tab.open("t");
    QAccessible::setActive(true);
    const QAccessible::UpdateHandler previousHandler = QAccessible::installUpdateHandler([](QAccessibleEvent *) {});
    const auto inactive = qScopeGuard([&] {
        QAccessible::installUpdateHandler(previousHandler);
        QAccessible::setActive(false);
    });
    TSQLiteDBGrid &grid = *tab.view->Grid();
    QTableView *view = grid.View();
    vmx::TDLTable &ds = tab.vm.DataSet();
    vmx::TDLSQLiteDatabaseExt *db = tab.db();
    QHeaderView *header = view->horizontalHeader();
    const int column = grid.ColumnOfField(ds.FieldByName(s("name")));
    const struct
    {
        const char *name;
        std::function<void()> act;
    } actions[] = {
        {"a sort by a header click",
         [&] {
             QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                               QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, 5));
             waitForGridWork(grid);
         }},
        {"the Refresh", [&] { tab.view->RefreshButton()->click(); }},
        {"Ctrl+End",
         [&] {
             QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
             waitForGridWork(grid);
         }},
        {"Ctrl+Home", [&] { QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier); }},
    };
    view->setFocus();
    for (const auto &a : actions) {
        SCOPED_TRACE(a.name);
        testsupport::HangWatchdog hang(a.name);
        TAccessibilityClient client(grid, column);
        testsupport::TPingingUser user(grid);
        user.pressStop = false;
        const bool cutShort = user.duringCutShort(*db->SQLite3Driver(), db->Handle(), a.act, std::chrono::seconds(60));
        processPendingEvents();
        ASSERT_FALSE(cutShort) << "the work went on until the watchdog cut it short";
        EXPECT_FALSE(grid.Busy());
        EXPECT_GT(client.answered, 0);
        if (std::string_view(a.name) != "Ctrl+Home")
            EXPECT_GT(client.answeredDuringWork, 0) << "no question came inside the work: the test shows nothing";
    }
    // Sorted by name, on the first rows again: the client reads what SQLite has there. Without
    // a bridge the table's cells kept from before the rows changed are not told of it: the
    // client starts afresh, as a screen reader does that opens the window anew.
    if (QAccessibleInterface *table = QAccessible::queryAccessibleInterface(view))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(table));
    const TAccessibilityClient reader(grid, column);
    const QString first = db->GetStringValue(s("select name from t order by name limit 1"));
    EXPECT_EQ(reader.cellText(0), first);
    EXPECT_EQ(view->model()->index(0, column).data().toString(), first);
}

// A row inserted far down a large table and posted has to be found again among the rows read,
// which reads the window it went into again by stepping over every row before it. Each row of
// this table costs SQLite time to compute (a long generated column), so that a few hundred
// thousand rows take seconds. Through the navigator's Post, Return and Down (which posts it and
// then reads the rows around the row under it again) and the tab's Refresh the window keeps
// answering; a Stop given meanwhile, over the post's search or over the move after it, leaves
// the row written once and the grid on its first rows. Sorted by a header click, the post's
// search (served outside the grid's work) passes the grid's queued follow-ups meanwhile: they
// wait for it, rather than read the rows in the middle of its read. SQLite judges the file,
// and where its order puts the new row.
TEST(DataView, PostingANewRowFarDownALargeTableKeepsTheWindowAnswering)
{
    DataTab tab({s("create table t(id integer primary key, name text, "
                   "padded text generated always as (replace(printf('%.*c', 400, 'x'), 'x', name)))"),
                 s("with recursive c(x) as (select 1 union all select x + 1 from c where x < 120000) "
                   "insert into t(id, name) select x, 'name ' || x from c")});
    tab.open("t");
    TSQLiteDBGrid &grid = *tab.view->Grid();
    grid.StopDelayMs = 300;
    QTableView *view = grid.View();
    vmx::TDLTable &ds = tab.vm.DataSet();
    vmx::TDLSQLiteDatabaseExt *db = tab.db();
    const auto resetDelay = qScopeGuard([] { vmx::SetServedWorkStopDelay(1000); });
    const vmx::ExceptionHandler previous =
        vmx::SetExceptionHandler([](const vmx::ExceptionReport &report) { ADD_FAILURE() << report.message.toStdString(); });
    const auto restoreHandler = qScopeGuard([&] { vmx::SetExceptionHandler(previous); });
    const auto byNavigator = [&](QLineEdit *) { tab.view->Navigator()->ClickButton(vmx::TVmxDBNavigator::nbPost); };
    const auto byReturnAndDown = [&](QLineEdit *editor) {
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClick(view, Qt::Key_Down);
    };
    // Where the cursor ends: on the new row, on the first row (a Stop leaves it there), or
    // anywhere (Down leaves the new row for the row under it; a stopped Refresh goes back).
    enum TEnd { OnNewRow, OnFirstRow, Anywhere };
    const struct
    {
        const char *typed;
        bool stop;
        // The post's search offers no Stop of its own: the user's is the grid's, over the move.
        bool stopInMove;
        TEnd end;
        std::function<void(QLineEdit *)> post;
        // Sorted by a click on the name's header first (and from then on).
        bool sorted = false;
    } cases[] = {
        {"by the navigator", false, false, OnNewRow, byNavigator},
        {"by the navigator, stopped", true, false, OnFirstRow, byNavigator},
        {"by Return and Down", false, false, Anywhere, byReturnAndDown},
        {"by Return and Down, stopped", true, false, OnFirstRow, byReturnAndDown},
        {"by Return and Down, stopped in the move", true, true, OnFirstRow, byReturnAndDown},
        {"by Refresh", true, false, Anywhere, [&](QLineEdit *) { tab.view->RefreshButton()->click(); }},
        {"by the navigator, sorted", false, false, OnNewRow, byNavigator, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        vmx::SetServedWorkStopDelay(c.stopInMove ? 600000 : 300);
        if (c.sorted && grid.OrderClause().isEmpty()) {
            QHeaderView *header = view->horizontalHeader();
            const int column = grid.ColumnOfField(ds.FieldByName(s("name")));
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, 5));
            waitForGridWork(grid);
            processPendingEvents();
            ASSERT_FALSE(grid.OrderClause().isEmpty());
        }
        const QString rows = db->GetStringValue(s("select count(*) from t"));
        // Rows far down, short of the last ones (counted first: a row number past the rows read
        // so far goes nowhere), and a new row among them.
        grid.RunBusy(s("Reading rows\u2026"), [&] {
            ds.CalcRecordCount();
            ds.SetRecNo(100000);
        });
        processPendingEvents();
        ASSERT_EQ(ds.RecNo(), 100000);
        tab.view->Navigator()->Button(vmx::TVmxDBNavigator::nbInsert)->click();
        processPendingEvents();
        ASSERT_EQ(ds.State(), vmx::dsInsert);
        const int nameColumn = grid.ColumnOfField(ds.FieldByName(s("name")));
        const QModelIndex name = view->model()->index(view->currentIndex().row(), nameColumn);
        view->setCurrentIndex(name);
        view->edit(name);
        processPendingEvents();
        auto *editor = qobject_cast<QLineEdit *>(view->indexWidget(name));
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor, s(c.typed));

        testsupport::TPingingUser user(&testsupport::TPingingUser::servedWorkStop);
        user.pressStop = c.stop;
        const bool cutShort = user.duringCutShort(*db->SQLite3Driver(), db->Handle(), [&] { c.post(editor); },
                                                  std::chrono::seconds(60));
        ASSERT_FALSE(cutShort) << "the post went on until the watchdog cut it short";
        processPendingEvents();
        EXPECT_TRUE(user.answeredThroughout()) << user.servedDuring << " calls served in " << user.actionOwnMs
                                               << " ms of the window thread's own time";
        EXPECT_LT(user.worstMs, 1000.0) << "ended " << user.worstAtMs << " ms into " << user.actionMs << " ms";
        EXPECT_EQ(user.stopPressed, c.stop) << user.actionMs << " ms";
        EXPECT_EQ(ds.State(), vmx::dsBrowse);
        EXPECT_FALSE(grid.Busy());
        EXPECT_EQ(db->GetStringValue(s("select count(*) from t")).toInt(), rows.toInt() + 1);
        EXPECT_EQ(db->GetStringValue(s("select count(*) || ' ' || quote(name) || ' ' || typeof(name) from t where name = '%1'")
                                         .arg(s(c.typed))),
                  s("1 '%1' text").arg(s(c.typed)));
        // Found again, or, once stopped, wherever the grid stands: what it shows is the file's.
        const QString id = ds.FieldByName(s("id"))->AsString();
        EXPECT_EQ(ds.FieldByName(s("name"))->AsString(), db->GetStringValue(s("select name from t where id = %1").arg(id)));
        const QModelIndex current = view->currentIndex();
        ASSERT_TRUE(current.isValid());
        EXPECT_EQ(view->model()->index(current.row(), nameColumn).data().toString(), ds.FieldByName(s("name"))->AsString());
        if (c.end == OnNewRow) {
            EXPECT_EQ(ds.FieldByName(s("name"))->AsString(), s(c.typed));
            // Where SQLite's order puts it.
            EXPECT_EQ(ds.RecNo(), db->GetStringValue(c.sorted ? s("select count(*) from t where name <= '%1'").arg(s(c.typed))
                                                               : s("select count(*) from t where id <= %1").arg(id))
                                      .toInt());
        } else if (c.end == OnFirstRow) {
            EXPECT_EQ(ds.RecNo(), 1);
        }
    }
}

// Long texts in the grid's own editor, opened by F2 and left open a while: one of 150,000 bytes
// that are no valid UTF-8 (SQLite reads them as characters of every script, each drawn from
// another font), one of as many ASCII letters, one of characters of a few scripts. The window
// answers all the while, and the value left unchanged stays as stored, byte for byte.
TEST(DataView, TheGridsEditorOnALongTextOfAnyBytesKeepsTheWindowAnswering)
{
    DataTab tab({s("create table t(id integer primary key, v text)"),
                 s("insert into t values (1, cast(randomblob(150000) as text)), "
                   "(2, replace(hex(zeroblob(75000)), '0', 'a')), "
                   "(3, replace(hex(zeroblob(25000)), '00', 'aé中😀'))")});
    tab.open("t");
    TSQLiteDBGrid &grid = *tab.view->Grid();
    QTableView *view = grid.View();
    vmx::TDLTable &ds = tab.vm.DataSet();
    vmx::TDLSQLiteDatabaseExt *db = tab.db();
    const char *const names[] = {"bytes that are no UTF-8", "ASCII", "a few scripts"};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(names[row]);
        const QString before = db->GetStringValue(s("select hex(v) from t where id = %1").arg(row + 1));
        const QModelIndex index = view->model()->index(row, grid.ColumnOfField(ds.FieldByName(s("v"))));
        view->setFocus();
        view->setCurrentIndex(index);
        QTest::keyClick(view, Qt::Key_F2);
        processPendingEvents();
        auto *editor = qobject_cast<QLineEdit *>(view->indexWidget(index));
        ASSERT_NE(editor, nullptr);
        testsupport::TPingingUser user(nullptr);
        // The caret blinks a few times meanwhile.
        user.during([] { QTest::qWait(2500); });
        EXPECT_LT(user.worstMs, 250.0) << user.actionMs << " ms";
        EXPECT_TRUE(user.answeredThroughout()) << user.servedDuring << " answers in " << user.actionMs << " ms";
        QTest::keyClick(editor, Qt::Key_Return);
        processPendingEvents();
        if (ds.State() != vmx::dsBrowse)
            ds.Post();
        EXPECT_TRUE(db->GetStringValue(s("select hex(v) from t where id = %1").arg(row + 1)) == before);
    }
}

// Ctrl+End on the benchmarks' table of a million rows (ids 1 to a million, the order of a
// header click, the filter row) shows the rows SQLite has last at once, read apart from the
// window by the order turned around, and numbers them once the count, run apart beside them,
// comes; the window answers all the while. Stop of the count leaves them shown without their
// numbers, and a Ctrl+Home while it runs ends it and shows the first rows.
TEST(DataView, CtrlEndShowsTheLastRowsBeforeTheirCountAndNumbersThemWhenItComes)
{
    LoadProcessLibrary();
    const QString fixture = bench::rowsFixture(*vmx::SQLite3Driver(), 1000000);
    ASSERT_FALSE(fixture.isEmpty());
    const struct
    {
        const char *name;
        // The caption clicked and the filter typed into the filter row, where there are.
        const char *sortedBy, *filterField, *filter;
        // The rows in the grid's order turned around, as SQLite reads them.
        const char *lastFirst;
    } cases[] = {
        {"rowid order", nullptr, nullptr, nullptr, "from t order by rowid desc"},
        {"sorted by n", "n", nullptr, nullptr, "from t order by n desc, rowid desc"},
        {"filtered by n", nullptr, "n", "> 990", "from t where n > 990 order by rowid desc"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DataTab tab(DataTab::CopyOf{fixture});
        tab.open("t");
        TSQLiteDBGrid &grid = *tab.view->Grid();
        vmx::TDLTable &ds = tab.vm.DataSet();
        vmx::TDLSQLiteDatabaseExt *db = tab.db();
        QTableView *view = grid.View();
        const int idColumn = grid.ColumnOfField(ds.FieldByName(s("id")));
        if (c.sortedBy)
            clickGridHeader(grid, grid.ColumnOfField(ds.FieldByName(s(c.sortedBy))));
        if (c.filter) {
            grid.SetShowFilter(true);
            processPendingEvents();
            typeIntoFilterRow(grid, grid.ColumnOfField(ds.FieldByName(s(c.filterField))), s(c.filter));
            ASSERT_TRUE(waitUntil([&] { return ds.Active() && ds.Filtered() && !grid.Busy(); }));
            ASSERT_TRUE(ds.ServerFilter());
        }
        processPendingEvents();
        ASSERT_FALSE(ds.ValidRecordCount()) << "the rows were counted before Ctrl+End: the test shows nothing";
        const int count = db->GetStringValue(s("select count(*) ") + s(c.lastFirst)).toInt();
        const QStringList lastIds =
            db->GetStringValue(s("select group_concat(id, ',') from (select id %1 limit 20)").arg(s(c.lastFirst))).split(u',');
        const QString lastRow = db->GetStringValue(
            s("select quote(id) || '|' || quote(n) || '|' || quote(name) || '|' || quote(note) || '|' || quote(data) %1 limit 1")
                .arg(s(c.lastFirst)));
        // The ids shown from the current row up, the last row first; and the current record as
        // SQLite would quote it.
        const auto shownIdsUp = [&] {
            QStringList ids;
            for (int row = view->currentIndex().row(); row >= 0 && ids.size() < 20; --row)
                ids << view->model()->index(row, idColumn).data().toString();
            return ids;
        };
        const auto currentQuoted = [&] {
            QStringList values;
            for (const char *field : {"id", "n", "name", "note", "data"})
                values << s("quote(%1)").arg(vmx::StoredValueToSQLLiteral(ds.GetActualValue(ds.FieldByName(s(field)))));
            return db->GetStringValue(s("select ") + values.join(s(" || '|' || ")));
        };

        // What the cover over the rows says; empty without one.
        const auto coverSays = [&] {
            auto *caption = grid.findChild<QLabel *>(s("BusyCaption"));
            return grid.Busy() && caption ? caption->text() : QString();
        };
        // Ctrl+End, and the user waits until the rows are being counted.
        const auto endUntilCounting = [&] {
            view->setFocus();
            QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
            return waitUntil([&] { return coverSays() == s("Counting rows\u2026") || !grid.Busy(); }, std::chrono::seconds(60))
                   && grid.Busy();
        };

        // The last rows show while the count runs; Stop then leaves them shown, without their
        // numbers.
        grid.StopDelayMs = 0;
        testsupport::TPingingUser stopping(nullptr);
        bool counting = false;
        QStringList shownWhileCounting;
        stopping.during([&] {
            counting = endUntilCounting();
            shownWhileCounting = shownIdsUp();
            if (auto *stop = grid.findChild<QPushButton *>(s("BusyStop")); counting && stop)
                QTest::mouseClick(stop, Qt::LeftButton);
            ASSERT_TRUE(waitForGridWork(grid));
        });
        processPendingEvents();
        ASSERT_TRUE(counting) << "the rows were counted before they showed";
        EXPECT_EQ(shownWhileCounting, lastIds);
        EXPECT_LT(stopping.worstMs, 100.0) << "at " << stopping.worstAtMs << " ms of " << stopping.actionMs;
        EXPECT_FALSE(ds.RowsNumbered());
        EXPECT_EQ(shownIdsUp(), lastIds);
        EXPECT_EQ(currentQuoted(), lastRow);

        // A Ctrl+Home while the count runs ends it: the first rows, numbered from 1.
        grid.StopDelayMs = 60000;
        ASSERT_TRUE(endUntilCounting());
        QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
        ASSERT_TRUE(waitForGridWork(grid));
        processPendingEvents();
        EXPECT_TRUE(ds.RowsNumbered());
        EXPECT_EQ(ds.RecNo(), 1);
        EXPECT_EQ(ds.FieldByName(s("id"))->AsString(),
                  db->GetStringValue(s("select id %1 limit 1 offset %2").arg(s(c.lastFirst)).arg(count - 1)));

        // Read to its end: the count numbers the rows, the cursor on the last.
        testsupport::TPingingUser user(grid);
        user.pressStop = false;
        user.during([&] {
            view->setFocus();
            QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
            ASSERT_TRUE(waitForGridWork(grid));
        });
        processPendingEvents();
        EXPECT_LT(user.worstMs, 100.0) << "at " << user.worstAtMs << " ms of " << user.actionMs;
        EXPECT_TRUE(ds.RowsNumbered());
        EXPECT_TRUE(ds.ValidRecordCount());
        EXPECT_EQ(ds.RecordCount(), count);
        EXPECT_EQ(ds.RecNo(), count);
        EXPECT_EQ(shownIdsUp(), lastIds);
        EXPECT_EQ(currentQuoted(), lastRow);
        EXPECT_TRUE(grid.IndexOfDataRow(count - 1, idColumn).isValid());
        EXPECT_FALSE(grid.IndexOfDataRow(count, idColumn).isValid()) << "a row past the last";
        tab.vm.SetCurrentObject(nullptr);
    }
}

// Another program commits a row every 300 ms to the WAL file of a large table the tab shows, at
// its top and at its end, as a program that logs into the file does: the tab shows each change,
// and the window answers all the while, a read of the rows again included.
TEST(DataView, AnotherProgramsCommitsToALargeTableAreShownWithTheWindowAnswering)
{
    DataTab tab({s("pragma journal_mode = wal"), s("create table t(id integer primary key, name text)"),
                 s("with recursive c(x) as (select 1 union all select x + 1 from c where x < 1000000) "
                   "insert into t(id, name) select x, 'name ' || x from c")});
    tab.open("t");
    TSQLiteDBGrid &grid = *tab.view->Grid();
    vmx::TDLTable &ds = tab.vm.DataSet();
    vmx::TDLSQLiteDatabaseExt *db = tab.db();
    int written = 0;
    for (const bool atEnd : {false, true}) {
        SCOPED_TRACE(atEnd ? "at the end" : "at the top");
        if (atEnd) {
            QTest::keyClick(grid.View(), Qt::Key_End, Qt::ControlModifier);
            ASSERT_TRUE(waitUntil([&] { return !grid.Busy() && !tab.vm.RefreshPending(); }, std::chrono::seconds(60)));
            processPendingEvents();
        }
        QString script = s(".timeout 10000\n");
        for (int i = 0; i < 12; ++i)
            script += s("insert into t(name) values('outside %1');\n.shell sleep 0.3\n").arg(++written);
        QProcess writer;
        writer.setProcessChannelMode(QProcess::MergedChannels);
        writer.start(s("sqlite3"), {tab.file});
        writer.write(script.toUtf8() + ".quit\n");
        writer.closeWriteChannel();
        testsupport::TPingingUser user(nullptr);
        user.pressStop = false;
        user.during([&] {
            EXPECT_TRUE(waitUntil([&] { return writer.state() == QProcess::NotRunning; }, std::chrono::seconds(60)))
                << writer.readAll().constData();
            // The last commit noticed and shown (no notice of the file follows it), and a while
            // after it.
            EXPECT_TRUE(waitUntil([&] { return !grid.Busy() && !tab.vm.RefreshPending(); }, std::chrono::seconds(30)));
            QTest::qWait(1500);
        });
        EXPECT_LT(user.worstMs, 250.0) << user.actionMs << " ms";
        EXPECT_TRUE(user.answeredThroughout()) << user.servedDuring << " answers in " << user.actionMs << " ms";
        // What the tab shows is what SQLite holds, soon: the last row is the other program's last.
        const auto lastShown = [&] {
            ds.Last();
            return ds.FieldByName(s("name"))->AsString();
        };
        EXPECT_TRUE(waitUntil([&] { return lastShown() == s("outside %1").arg(written); }, std::chrono::seconds(3)))
            << lastShown().toStdString();
        EXPECT_EQ(lastShown(), db->GetStringValue(s("select name from t order by id desc limit 1")));
    }
}

// Another program holds the file in an exclusive transaction for three seconds, less than the
// connection's busy timeout: the tab's Refresh and a sort by a header click wait for it with the
// window answering, and then show the rows as SQLite has them, that program's row included.
TEST(DataView, WaitingForAnotherProgramsLockKeepsTheWindowAnswering)
{
    DataTab tab({s("create table t(id integer primary key, v text)"), s("insert into t(v) values('b'), ('c'), ('a')")});
    tab.open("t");
    TSQLiteDBGrid &grid = *tab.view->Grid();
    grid.StopDelayMs = 300;
    vmx::TDLTable &ds = tab.vm.DataSet();
    vmx::TDLSQLiteDatabaseExt *db = tab.db();
    QHeaderView *header = grid.View()->horizontalHeader();
    const struct
    {
        const char *name;
        std::function<void()> act;
        const char *order;
    } actions[] = {
        {"the Refresh", [&] { tab.view->RefreshButton()->click(); }, "id"},
        {"a header click",
         [&] {
             const int column = grid.ColumnOfField(ds.FieldByName(s("v")));
             QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                               QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, 5));
             waitForGridWork(grid);
         },
         "v"},
    };
    // The wait outlasts the other program's hold: on a loaded machine its commit can come well
    // after the hold, past the usual deadline.
    db->Execute(s("pragma busy_timeout = 15000"));
    for (const auto &a : actions) {
        SCOPED_TRACE(a.name);
        TLockingShell other(tab.file, 3);
        ASSERT_TRUE(other.locked()) << other.output.constData();
        testsupport::TPingingUser user(grid);
        user.pressStop = false;
        user.during(a.act);
        processPendingEvents();
        // It did wait for the lock, and was served meanwhile. A wait that served nothing would
        // keep the window waiting for the whole hold; a loaded machine alone has left a served
        // one unanswered for a second.
        EXPECT_GT(user.actionMs, 2000.0);
        EXPECT_TRUE(user.answeredThroughout()) << user.servedDuring << " calls served in " << user.actionOwnMs
                                               << " ms of the window thread's own time";
        EXPECT_LT(user.worstMs, 1500.0) << user.actionMs << " ms";
        EXPECT_EQ(shownValues(ds, "v").join(u'|'),
                  db->GetStringValue(QStringLiteral("select group_concat(v, '|') from (select v from t order by %1)")
                                         .arg(s(a.order))));
        EXPECT_FALSE(grid.Busy());
    }
}

// A user who writes the busy_timeout pragma sets how long a wait for another program's lock
// lasts; the wait stays the program's own, which keeps the window answering.
TEST(DataView, TheBusyTimeoutAUserWritesIsTheDeadlineOfAServedWait)
{
    DataTab tab({s("create table t(id integer primary key, v text)"), s("insert into t(v) values('a')")});
    tab.open("t");
    TSQLiteDBGrid &grid = *tab.view->Grid();
    grid.StopDelayMs = 60000;
    vmx::TDLTable &ds = tab.vm.DataSet();
    vmx::TDLSQLiteDatabaseExt *db = tab.db();
    db->Execute(s("pragma busy_timeout = 4500"));
    EXPECT_EQ(db->LockWaitDeadlineMs(), 4500);
    // Held longer than the default deadline, shorter than the user's.
    TLockingShell other(tab.file, 3.5);
    ASSERT_TRUE(other.locked()) << other.output.constData();
    testsupport::TPingingUser user(grid);
    user.pressStop = false;
    user.during([&] { tab.view->RefreshButton()->click(); });
    processPendingEvents();
    EXPECT_GT(user.actionMs, 3000.0);
    EXPECT_TRUE(user.answeredThroughout()) << user.servedDuring << " calls served in " << user.actionOwnMs
                                           << " ms of the window thread's own time";
    EXPECT_LT(user.worstMs, 1000.0) << user.actionMs << " ms";
    EXPECT_EQ(shownValues(ds, "v").join(u'|'),
              db->GetStringValue(s("select group_concat(v, '|') from (select v from t order by id)")));
    EXPECT_EQ(shownValues(ds, "v").join(u'|'), s("a|outside"));
}

// While the window waits for another program's lock, inside the step that met it, a read the
// program queues meanwhile waits for the step's end and then reads the rows as SQLite has them.
// A read that a queued call runs there anyway takes the connection inside the step: that is
// reported (here to the test, elsewhere as the end of the process), and it does not wait for
// the step or the lock either, nothing serving the window meanwhile: it fails at once, the
// connection saying it is busy with the statement that runs, and the wait it came inside goes
// on served. In the tab's Refresh (the grid's stoppable work) and in a plain statement of the
// window's thread.
TEST(DataView, AStatementMeetingALockInsideAServedWaitFailsAtOnce)
{
    const struct
    {
        const char *name;
        std::function<void(TTaviroDataView &, vmx::TDLSQLiteDatabase &)> act;
        const char *rows;
        bool shown;
    } waits[] = {
        {"the Refresh", [](TTaviroDataView &view, vmx::TDLSQLiteDatabase &) { view.RefreshButton()->click(); }, "a|outside", true},
        {"an insert", [](TTaviroDataView &, vmx::TDLSQLiteDatabase &db) { db.Execute(s("insert into t(v) values('mine')")); },
         "a|outside|mine", false},
    };
    for (const auto &w : waits) {
        SCOPED_TRACE(w.name);
        DataTab tab({s("create table t(id integer primary key, v text)"), s("insert into t(v) values('a')")});
        tab.open("t");
        tab.view->Grid()->StopDelayMs = 60000;
        vmx::TDLSQLiteDatabaseExt *db = tab.db();
        // The wait is to outlast the other program's hold: on a loaded machine its commit can
        // come well after the hold's 2.5 s, past the usual deadline.
        db->Execute(s("pragma busy_timeout = 15000"));
        TLockingShell other(tab.file, 2.5);
        ASSERT_TRUE(other.locked()) << other.output.constData();
        std::vector<QString> reports;
        vmx::SetServedTurnHandler([&](const QString &message) { reports.push_back(message); });
        const auto defaultReport = qScopeGuard([] { vmx::SetServedTurnHandler(nullptr); });
        bool waiting = false, heldRanInside = false;
        QString heldCount;
        vmx::PostAfterServing(&tab.sheet, [&] {
            heldRanInside = waiting;
            heldCount = db->GetStringValue(s("select count(*) from t"));
        });
        QString nestedError;
        double nestedMs = -1;
        QMetaObject::invokeMethod(
            &tab.sheet,
            [&] {
                const testsupport::TWindowThreadTime clock;
                try {
                    db->GetStringValue(s("select count(*) from t"));
                } catch (const vmx::Exception &e) {
                    nestedError = e.message();
                }
                nestedMs = clock.OwnMs();
            },
            Qt::QueuedConnection);
        testsupport::TPingingUser user(&testsupport::TPingingUser::servedWorkStop);
        user.pressStop = false;
        user.during([&] {
            waiting = true;
            w.act(*tab.view, *db);
            waiting = false;
        });
        processPendingEvents();
        EXPECT_GT(user.actionMs, 1500.0) << "the lock was not waited for";
        EXPECT_FALSE(heldRanInside);
        EXPECT_EQ(heldCount, db->GetStringValue(s("select count(*) from t")));
        // Each turn the read takes is reported: its own, and its statement's inside it.
        ASSERT_FALSE(reports.empty());
        for (const QString &report : reports)
            EXPECT_TRUE(report.contains(s("GetStringValue"))) << report.toStdString();
        EXPECT_LT(user.worstMs, 1000.0) << user.actionMs << " ms";
        ASSERT_GE(nestedMs, 0.0) << "the call was not served during the wait";
        EXPECT_LT(nestedMs, 500.0);
        EXPECT_TRUE(nestedError.contains(s("The connection is busy with a statement that is running")))
            << nestedError.toStdString();
        // The wait itself went on to its end, as SQLite has the file: the other program's row,
        // then the window's own.
        const QString rows = db->GetStringValue(s("select group_concat(v, '|') from (select v from t order by id)"));
        EXPECT_EQ(rows, s(w.rows));
        if (w.shown)
            EXPECT_EQ(shownValues(tab.vm.DataSet(), "v").join(u'|'), rows);
    }
}

// Whether a cell of the view shows all of its text: judged by the font, not by the grid's own
// measure.
static bool ShownWhole(QTableView *view, const QModelIndex &cell)
{
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    return cell.isValid()
           && QFontMetrics(view->font()).horizontalAdvance(cell.data().toString()) <= view->visualRect(cell).width() - 2 * margin;
}

// The grid sizes its columns from the rows it reads first. A number that comes into view later
// (at the end of a large table, after Ctrl+End) and is wider than that would be cut with an
// ellipsis, and "19999…" reads as a value: the column widens to show its digits, whether the
// column is declared a number or the value is stored as one. A text is cut as before, and a
// column the user sized with the mouse keeps the width given.
TEST(DataView, NumbersSeenAfterAJumpToTheEndAreShownWhole)
{
    DataTab tab({s("create table t(id integer primary key, n, r real, note text)"),
                 s("with recursive c(x) as (select 1 union all select x + 1 from c where x < 300) "
                   "insert into t select x, x, x * 1.5, 'a' from c"),
                 s("insert into t values(100000000001, 12345678901234567, 123456789.125, printf('%.200c', 'w'))")});
    tab.open("t");
    TSQLiteDBGrid &grid = *tab.view->Grid();
    QTableView *view = grid.View();
    vmx::TDLTable &ds = tab.vm.DataSet();
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const QFontMetrics metrics(view->font());
    const auto columnOf = [&](const char *name) { return grid.ColumnOfField(ds.FieldByName(s(name))); };
    const int noteWidth = view->columnWidth(columnOf("note"));
    const auto lastCell = [&](const char *name) { return grid.IndexOfDataRow(ds.RecordCount() - 1, columnOf(name)); };
    const auto shownWhole = [&](const char *name) { return ShownWhole(view, lastCell(name)); };

    view->setFocus();
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    const char *numbers[] = {"id", "n", "r"};
    waitUntil([&] {
        return std::all_of(std::begin(numbers), std::end(numbers), [&](const char *name) { return shownWhole(name); });
    }, std::chrono::milliseconds(3000));
    for (const char *name : numbers) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(lastCell(name).isValid());
        EXPECT_TRUE(shownWhole(name)) << lastCell(name).data().toString().toStdString() << " in "
                                      << view->columnWidth(columnOf(name)) << " pixels";
    }
    EXPECT_EQ(lastCell("id").data().toString(), s("100000000001"));
    EXPECT_EQ(lastCell("n").data().toString(), s("12345678901234567"));
    EXPECT_EQ(view->columnWidth(columnOf("note")), noteWidth);
    EXPECT_FALSE(shownWhole("note"));

    // The user narrows the id column by its caption's edge: it stays as narrow, its number cut,
    // as the rows are shown again.
    QHeaderView *header = view->horizontalHeader();
    const int id = columnOf("id");
    const int edge = header->sectionViewportPosition(id) + header->sectionSize(id) - 1;
    const int narrow = metrics.horizontalAdvance(s("1000")) + 2 * margin;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, 5));
    QMouseEvent drag(QEvent::MouseMove, QPointF(edge - (header->sectionSize(id) - narrow), 5),
                     header->viewport()->mapToGlobal(QPointF(edge - (header->sectionSize(id) - narrow), 5)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &drag);
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(edge - (header->sectionSize(id) - narrow), 5));
    ASSERT_EQ(view->columnWidth(id), narrow);
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    processPendingEvents();
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    waitUntil([&] { return lastCell("id").isValid(); }, std::chrono::milliseconds(3000));
    view->viewport()->repaint();
    processPendingEvents();
    EXPECT_EQ(view->columnWidth(id), narrow);
    EXPECT_FALSE(shownWhole("id"));
}

// The same in a query's result, whose computed column has no declared type: the value's storage
// class tells a number.
TEST(DataGrid, NumbersOfAQueryResultSeenAtItsEndAreShownWhole)
{
    GridFixture f({s("create table t(id integer primary key)"),
                   s("with recursive c(x) as (select 1 union all select x + 1 from c where x < 300) insert into t select x from c")});
    f.grid.show();
    f.open(s("select id, id * id * id * id * id * 1000 as big from t order by id"));
    QTableView *view = f.grid.View();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    const auto last = [&] { return f.grid.IndexOfDataRow(f.query.RecordCount() - 1, f.column("big")); };
    waitUntil([&] { return ShownWhole(view, last()); }, std::chrono::milliseconds(3000));
    ASSERT_TRUE(last().isValid());
    EXPECT_EQ(last().data().toString(), s("2430000000000000"));
    EXPECT_TRUE(ShownWhole(view, last())) << view->columnWidth(f.column("big")) << " pixels";
}
