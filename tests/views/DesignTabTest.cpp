// The Design tab in the program's window, driven as a user drives it: a new table's design left
// by Cancel or Escape, a view stored with CR LF line ends shown unedited (and the next run
// started from the state that run left), and a column renamed in the designer's Columns grid by
// keys and applied to the file.
#include "MainViewModelTestSupport.h"
#include "FakeDialogs.h"
#include "PingingUser.h"
#include "ScopedService.h"
#include "Taviro.DesignView.h"
#include "Taviro.DesignViewModel.h"
#include "Taviro.MainView.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.SchemaTree.h"
#include "TestSupport.h"

#include "Vmx.Actions.h"
#include "Vmx.BarManager.h"
#include "Vmx.BusyGate.h"
#include "Vmx.Button.h"
#include "Vmx.DBGrid.DX.h"
#include "Vmx.Data.DataSetBase.h"
#include "Vmx.ObjectDataSet.Generic.h"
#include "Vmx.ObjectEditor.Helper.h"
#include "Vmx.PageControl.h"
#include "Vmx.PropertyEditors.ObjectList.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.TreeViewAdapter.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace taviro;
using testing_support::processPendingEvents;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// The schema objects' stored texts, as SQLite keeps them.
QString storedSchema(const QString &file)
{
    vmx::TDLSQLiteDatabase db;
    db.SetFileName(file);
    db.Open();
    return db.GetStringValue(s("select group_concat(type || ':' || name || ':' || quote(sql), char(10)) "
                               "from (select * from sqlite_master order by name)"));
}

class DesignTab : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TTaviroSettings &settings = GetSettings();
        for (const char *key : {"TreeWidth", "SelectedTab", "SelectedNode", "TableDesign_TabIndex", "ViewDesign_TabIndex"})
            settings.SetValues(s(key), QString());
        settings.SetExpandedNodes({});
        file = dataDir.file(s("music.db"));
        // Made through the library, as a script written on Windows leaves it.
        MakeDatabase(file, {s("create table tracks(id integer primary key, Composer text, Name text)"),
                            s("insert into tracks(Composer, Name) values ('Bach', 'Air'), ('Satie', 'Gnossienne')"),
                            s("create view long_names as\r\nselect Name,\r\n  Composer\r\nfrom tracks\r\n"
                              "where length(Name) > 3")});
        start();
    }
    void TearDown() override { stop(); }

    // A run of the program on the file: the main view model and its window, shown.
    void start()
    {
        vm = new TTaviroMainViewModel;
        vm->SetCommandLine({});
        vm->StartSilentUpdateCheck = [] {};
        vm->MetadataList()->OpenDatabase(file, s("music"), false, QByteArray());
        form.reset(qobject_cast<TTaviroMainForm *>(vmx::TViewFactory::CreateView(vm)));
        panel = form->findChild<TTaviroMainViewPanel *>();
        ASSERT_NE(panel, nullptr);
        form->show();
        processPendingEvents();
    }
    void stop()
    {
        form.reset();
        delete vm.data();
    }

    QTreeView *tree() const { return panel->TreeView(); }

    // The tree node whose caption starts with the name, its groups expanded on the way.
    QModelIndex node(const QString &name, const QModelIndex &parent = {})
    {
        QAbstractItemModel *model = tree()->model();
        if (model->canFetchMore(parent))
            model->fetchMore(parent);
        for (int i = 0; i < model->rowCount(parent); ++i) {
            const QModelIndex child = model->index(i, 0, parent);
            if (child.data().toString().startsWith(name))
                return child;
            tree()->expand(child);
            if (const QModelIndex found = node(name, child); found.isValid())
                return found;
        }
        return {};
    }

    void clickNode(const QString &name)
    {
        const QModelIndex index = node(name);
        ASSERT_TRUE(index.isValid()) << name.toStdString();
        tree()->scrollTo(index);
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, tree()->visualRect(index).center());
        processPendingEvents();
    }

    int designTab() const
    {
        auto *design = FindTab<TTaviroDesignViewModel>(*vm);
        return design ? panel->PageControl()->indexOf(qobject_cast<QWidget *>(design->ViewContainer())) : -1;
    }

    void clickDesignTab()
    {
        QTabBar *bar = panel->PageControl()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(designTab()).center());
        processPendingEvents();
    }

    TTaviroObjectDesignView *designer(const char *identifier) const
    {
        for (auto *candidate : form->findChildren<TTaviroObjectDesignView *>())
            if (candidate->Identifier() == QLatin1String(identifier))
                return candidate;
        return nullptr;
    }

    // The table designer of the table, shown on its Columns page, and its grid of columns;
    // nothing when either is missing.
    vmx::TVmxListGrid *columnsGrid(const char *tableName, TTaviroObjectDesignView *&table)
    {
        return listGrid(tableName, "Columns", "Fields", table);
    }

    // The table designer of the table, shown on the page, and the grid of the list there.
    vmx::TVmxListGrid *listGrid(const char *tableName, const char *page, const char *list, TTaviroObjectDesignView *&table)
    {
        clickNode(s(tableName));
        clickDesignTab();
        table = designer("TableDesign");
        if (!table || !table->isVisible())
            return nullptr;
        vmx::TObjectEditorHelper *editor = table->EditorHelper();
        for (int i = 0; i < editor->Pages.size(); ++i)
            if (editor->Pages[i].first == s(page))
                editor->setProperty("TabIndex", i);
        processPendingEvents();
        auto *grid = table->findChild<vmx::TVmxListGrid *>(s("grd") + s(list));
        return grid && grid->isVisible() ? grid : nullptr;
    }

    // The cell of a column's name in the designer's grid of columns.
    static QModelIndex nameCell(vmx::TVmxListGrid *grid, int row)
    {
        return grid->IndexOfDataRow(row, grid->ColumnOfField(grid->GridDataSet()->FindField(s("FieldName"))));
    }

    // Deletes the column on the row of the table's list of columns with the Delete key, its
    // question answered yes, and applies the design with its button: the errors told then.
    QStringList deleteColumnAndApply(const char *tableName, int row, const char *column)
    {
        auto messages = std::make_shared<RecordedMessages>();
        ScopedService<vmx::IMessageDialog> messageService{messages};
        TTaviroObjectDesignView *table = nullptr;
        vmx::TVmxListGrid *grid = columnsGrid(tableName, table);
        if (!grid) {
            ADD_FAILURE() << "no list of columns";
            return {};
        }
        QTableView *view = grid->View();
        view->setFocus();
        view->setCurrentIndex(nameCell(grid, row));
        EXPECT_EQ(view->currentIndex().data().toString(), s(column));
        messages->answers = {vmx::mrYes};
        QTest::keyClick(view, Qt::Key_Delete);
        processPendingEvents();
        EXPECT_EQ(messages->last(), s("Delete column \"%1\"?").arg(s(column)));
        errors.messages.clear();
        EXPECT_TRUE(clickApply(*table));
        return errors.messages;
    }

    // Applies the design with its button, as the user does; false when it is not offered.
    bool clickApply(TTaviroObjectDesignView &design)
    {
        auto *apply = design.findChild<vmx::TVmxButton *>(s("btnApply"));
        if (!apply || !apply->isEnabled())
            return false;
        QTest::mouseClick(apply, Qt::LeftButton);
        processPendingEvents();
        return true;
    }

    // One value the file holds, read on a connection of its own.
    QString fileValue(const QString &sql) const
    {
        vmx::TDLSQLiteDatabase db;
        db.SetFileName(file);
        db.Open();
        return db.GetStringValue(sql);
    }

    // The window takes commands again: nothing waits to be applied, the tree is usable, and
    // the commands of the File menu are offered.
    void expectUnlocked(const char *when)
    {
        SCOPED_TRACE(when);
        EXPECT_FALSE(vm->DesignModified());
        EXPECT_FALSE(panel->DisableUI());
        EXPECT_TRUE(tree()->isEnabled());
        EXPECT_NE(panel->QueryStatus(), s("Modified - click apply to save changes."));
        for (const char *name : {"acFileNew", "acFileOpen", "acFileClose"}) {
            QAction *action = vmx::GetActionList(form.get())->Find(QString::fromLatin1(name));
            ASSERT_NE(action, nullptr) << name;
            EXPECT_TRUE(action->isEnabled()) << name;
        }
    }

    testing_support::TempDir programDir;
    testing_support::TempDir dataDir;
    ProgramSetup program{programDir.path()};
    RecordedErrors errors;
    QString file;
    QPointer<TTaviroMainViewModel> vm;
    std::unique_ptr<TTaviroMainForm> form;
    TTaviroMainViewPanel *panel = nullptr;
};

} // namespace

TEST_F(DesignTab, ANewTablesDesignEndsWithCancelOrEscapeAndCreatesNothing)
{
    const QString before = storedSchema(file);
    // The tree's choice before the command: a table, whose designer was on show, and a view,
    // while the table designer waited hidden.
    const struct
    {
        const char *chosen;
        std::function<void(TTaviroObjectDesignView &)> leave;
    } cases[] = {
        {"tracks", [](TTaviroObjectDesignView &table) {
            auto *cancel = table.findChild<vmx::TVmxButton *>(s("btnCancel"));
            ASSERT_NE(cancel, nullptr);
            EXPECT_TRUE(cancel->isEnabled()) << "a new design can always be left";
            QTest::mouseClick(cancel, Qt::LeftButton);
        }},
        {"long_names", [](TTaviroObjectDesignView &table) {
            auto *name = table.findChild<QLineEdit *>(s("edtTableName"));
            ASSERT_NE(name, nullptr);
            name->setFocus();
            QTest::keyClick(name, Qt::Key_Escape);
        }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chosen);
        clickNode(s(c.chosen));
        clickDesignTab();
        QAction *newTable = vmx::GetActionList(form.get())->Find(s("acNewTable"));
        ASSERT_NE(newTable, nullptr);
        newTable->trigger();
        processPendingEvents();
        TTaviroObjectDesignView *table = designer("TableDesign");
        ASSERT_NE(table, nullptr);
        ASSERT_TRUE(table->isVisible());
        EXPECT_EQ(table->Source(), nullptr) << "a new table is designed";
        EXPECT_TRUE(vm->DesignModified());
        // No columns yet: nothing can be applied.
        EXPECT_FALSE(table->findChild<vmx::TVmxButton *>(s("btnApply"))->isEnabled());

        c.leave(*table);
        processPendingEvents();
        expectUnlocked("after leaving the new design");
        EXPECT_EQ(panel->PageControl()->currentIndex(), designTab());
        TTaviroObjectDesignView *shown = designer(c.chosen == QLatin1String("tracks") ? "TableDesign" : "ViewDesign");
        EXPECT_TRUE(shown->isVisible()) << "the design shows the tree's object again";
        EXPECT_NE(shown->Source(), nullptr);
    }
    EXPECT_EQ(storedSchema(file), before);
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

TEST_F(DesignTab, AViewStoredWithCRLFIsNotModifiedAndTheNextRunIsNotLocked)
{
    const QString before = storedSchema(file);
    ASSERT_TRUE(before.contains(s("\r\n")));
    clickNode(s("long_names"));
    clickDesignTab();
    ASSERT_EQ(panel->PageControl()->currentIndex(), designTab());
    TTaviroObjectDesignView *view = designer("ViewDesign");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->isVisible());
    ASSERT_NE(view->Source(), nullptr);
    expectUnlocked("the view shown");
    EXPECT_FALSE(view->findChild<vmx::TVmxButton *>(s("btnApply"))->isEnabled());
    EXPECT_EQ(view->Target()->property("AsClause").toString(), view->Source()->property("AsClause").toString());

    // Apply of the unedited design (as its button would, were it offered) writes nothing.
    view->EditorHelper()->Apply();
    processPendingEvents();
    EXPECT_EQ(storedSchema(file), before);
    expectUnlocked("after apply");

    // The window keeps the Design tab and the view for the next run, which opens on them.
    form->close();
    processPendingEvents();
    stop();
    start();
    ASSERT_EQ(panel->PageControl()->currentIndex(), designTab());
    view = designer("ViewDesign");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    expectUnlocked("the next run");
    EXPECT_EQ(storedSchema(file), before);

    // An edit still counts, and the window waits for it.
    auto *body = view->findChild<QPlainTextEdit *>(s("mmoAsClause"));
    ASSERT_NE(body, nullptr);
    body->setFocus();
    body->moveCursor(QTextCursor::End);
    QTest::keyClicks(body, s(" and Composer <> ''"));
    processPendingEvents();
    EXPECT_TRUE(vm->DesignModified());
    EXPECT_TRUE(view->findChild<vmx::TVmxButton *>(s("btnApply"))->isEnabled());
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

// A view's body typed over two lines in the designer and applied keeps the line feed Enter made
// inside its literal, as Execute SQL keeps it.
TEST_F(DesignTab, AViewBodyTypedOverTwoLinesIsStoredAsTyped)
{
    clickNode(s("long_names"));
    clickDesignTab();
    TTaviroObjectDesignView *view = designer("ViewDesign");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->isVisible());
    auto *body = view->findChild<QPlainTextEdit *>(s("mmoAsClause"));
    ASSERT_NE(body, nullptr);
    body->setFocus();
    QTest::keyClick(body, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(body, s("select 'p"));
    QTest::keyClick(body, Qt::Key_Return);
    QTest::keyClicks(body, s("q' as c, Name from tracks"));
    processPendingEvents();
    ASSERT_TRUE(clickApply(*view));
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
    EXPECT_EQ(fileValue(s("select group_concat(distinct hex(c)) from long_names")), s("700A71"));
    EXPECT_TRUE(fileValue(s("select sql from sqlite_master where name = 'long_names'")).contains(s("'p\nq'")));
}

TEST_F(DesignTab, AColumnRenamedInTheColumnsGridByKeysIsTakenAndApplied)
{
    TTaviroObjectDesignView *table = nullptr;
    vmx::TVmxListGrid *grid = columnsGrid("tracks", table);
    ASSERT_NE(grid, nullptr);
    vmx::TDataSet *columns = grid->GridDataSet();
    ASSERT_NE(columns, nullptr);
    const int nameColumn = grid->ColumnOfField(columns->FindField(s("FieldName")));
    ASSERT_GE(nameColumn, 0);
    QTableView *view = grid->View();
    view->setFocus();
    view->setCurrentIndex(grid->IndexOfDataRow(1, nameColumn));
    ASSERT_EQ(view->currentIndex().data().toString(), s("Composer"));

    // The column dialog opens on Enter: it shows the name typed in the grid, takes it again
    // and the grid's name back without a clash, and closes on Cancel.
    QString shownName;
    QStringList refused;
    bool closed = false;
    QTimer::singleShot(0, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog)
            return;
        auto *name = dialog->findChild<QLineEdit *>(s("edtFieldName"));
        if (name) {
            shownName = name->text();
            for (const char *typed : {"Composer3", "Composer2"}) {
                name->selectAll();
                QTest::keyClicks(name, s(typed));
            }
        }
        refused = errors.messages;
        if (auto *cancel = dialog->findChild<vmx::TVmxButton *>(s("btnCancel")))
            QTest::mouseClick(cancel, Qt::LeftButton);
        processPendingEvents();
        closed = !dialog->isVisible();
        if (!closed)
            dialog->close();
    });
    QTest::keyClick(view, Qt::Key_F2);
    QWidget *cell = view->indexWidget(view->currentIndex());
    ASSERT_NE(cell, nullptr) << "F2 opens the cell for editing";
    QTest::keyClick(cell, Qt::Key_End);
    QTest::keyClicks(cell, s("2"));
    QTest::keyClick(cell, Qt::Key_Return);
    processPendingEvents();
    EXPECT_EQ(shownName, s("Composer2"));
    EXPECT_TRUE(refused.isEmpty()) << refused.join(u'\n').toStdString();
    EXPECT_TRUE(closed) << "Cancel closes the column dialog";
    EXPECT_EQ(grid->IndexOfDataRow(1, nameColumn).data().toString(), s("Composer2"));
    EXPECT_TRUE(vm->DesignModified());

    auto *apply = table->findChild<vmx::TVmxButton *>(s("btnApply"));
    ASSERT_TRUE(apply->isEnabled());
    QTest::mouseClick(apply, Qt::LeftButton);
    processPendingEvents();
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
    EXPECT_FALSE(vm->DesignModified());
    vmx::TDLSQLiteDatabase db;
    db.SetFileName(file);
    db.Open();
    EXPECT_EQ(db.GetStringValue(s("select group_concat(name, ',') from pragma_table_info('tracks')")),
              s("id,Composer2,Name"));
    EXPECT_EQ(db.GetStringValue(s("select group_concat(quote(Composer2) || '|' || typeof(Composer2), ',') "
                                  "from (select * from tracks order by id)")),
              s("'Bach'|text,'Satie'|text"));
}

TEST_F(DesignTab, AColumnNameIsJudgedWhenTheColumnDialogIsDoneAndNoKeyIsLost)
{
    TTaviroObjectDesignView *table = nullptr;
    vmx::TVmxListGrid *grid = columnsGrid("tracks", table);
    ASSERT_NE(grid, nullptr);
    auto *add = grid->parentWidget()->findChild<vmx::TVmxButton *>(s("btnAdd"));
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(add->isVisible());

    // "Name" is a column already, "Name2" is not: the name on its way there is no clash. A
    // name that is one is judged when the user leaves its field, in the dialog's own message
    // lines, which take neither the focus nor the keys typed next; typing it again clears them.
    // OK refuses it, and keeps the dialog open with the name as typed.
    QStringList whileTyping, onOk;
    QString typed, keptAfterRefusal, shownOnLeaving, shownWhileRetyping, typedNext;
    bool focusMovedOn = false, stayedOpen = false, closed = false;
    QTimer::singleShot(0, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog)
            return;
        auto *name = dialog->findChild<QLineEdit *>(s("edtFieldName"));
        auto *ok = dialog->findChild<vmx::TVmxButton *>(s("btnOk"));
        auto *lines = dialog->findChild<QPlainTextEdit *>(s("mmoValidator"));
        const auto shown = [&] { return lines && lines->isVisible() ? lines->toPlainText() : QString(); };
        if (name && ok) {
            name->setFocus();
            name->selectAll();
            QTest::keyClicks(name, s("Name2"));
            processPendingEvents();
            whileTyping = errors.messages;
            typed = name->text();

            name->selectAll();
            QTest::keyClicks(name, s("composer"));
            QTest::keyClick(name, Qt::Key_Tab);
            processPendingEvents();
            shownOnLeaving = shown();
            QWidget *next = QApplication::focusWidget();
            focusMovedOn = next && next != name && next->window() == dialog;
            if (auto *type = dialog->findChild<QComboBox *>(s("cmbSQLType")); type && focusMovedOn) {
                QTest::keyClicks(next, s("text"));
                processPendingEvents();
                typedNext = type->currentText();
            }
            whileTyping += errors.messages;
            name->setFocus();
            QTest::keyClick(name, Qt::Key_End);
            QTest::keyClicks(name, s("2"));
            processPendingEvents();
            shownWhileRetyping = shown();

            name->selectAll();
            QTest::keyClicks(name, s("composer"));
            QTest::mouseClick(ok, Qt::LeftButton);
            processPendingEvents();
            onOk = errors.messages;
            stayedOpen = dialog->isVisible();
            keptAfterRefusal = name->text();

            name->selectAll();
            QTest::keyClicks(name, s("Name2"));
            QTest::mouseClick(ok, Qt::LeftButton);
            processPendingEvents();
        }
        closed = !dialog->isVisible();
        if (!closed)
            dialog->close();
    });
    QTest::mouseClick(add, Qt::LeftButton);
    processPendingEvents();
    EXPECT_TRUE(whileTyping.isEmpty()) << whileTyping.join(u'\n').toStdString();
    EXPECT_EQ(typed, s("Name2"));
    EXPECT_EQ(shownOnLeaving, s("Duplicate column names: composer"));
    EXPECT_TRUE(focusMovedOn);
    EXPECT_EQ(typedNext, s("text"));
    EXPECT_EQ(shownWhileRetyping, QString());
    EXPECT_EQ(onOk, QStringList{s("Duplicate column names: composer")});
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(keptAfterRefusal, s("composer"));
    EXPECT_TRUE(closed) << "OK with a free name closes the dialog";

    errors.messages.clear();
    ASSERT_TRUE(clickApply(*table));
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
    EXPECT_EQ(fileValue(s("select group_concat(name, ',') from pragma_table_info('tracks')")), s("id,Composer,Name,Name2"));
    EXPECT_EQ(fileValue(s("select group_concat(quote(Name) || '|' || quote(Name2), ',') "
                          "from (select * from tracks order by id)")),
              s("'Air'|NULL,'Gnossienne'|NULL"));
}

// A column taken out of a table big enough that rebuilding it takes seconds: the window
// answers a user's calls while the design is applied, and Stop, offered after its delay,
// leaves the schema and the rows as SQLite read them before, and the design still waiting to
// be applied. Inside a transaction the user began, the Stop leaves that transaction open with
// the change the user made in it. Applied to its end, every row is there without the column,
// as SQLite reads it.
TEST_F(DesignTab, ApplyingABigTablesRebuildKeepsTheWindowAnsweringAndEndsOnStop)
{
    stop();
    {
        vmx::TDLSQLiteDatabase db;
        db.SetFileName(file);
        db.Open();
        db.Execute(s("create table big(id integer primary key, v text, w integer)"));
        db.Execute(s("with recursive c(x) as (select 1 union all select x + 1 from c limit 200000) "
                     "insert into big(v, w) select hex(randomblob(16)) || x, x from c"));
        db.Execute(s("create index big_v on big(v)"));
    }
    start();
    const auto read = [&](const QString &sql) {
        vmx::TDLSQLiteDatabase db;
        db.SetFileName(file);
        db.Open();
        return db.GetStringValue(sql);
    };
    const QString rowsSeen = s("select count(*) || '|' || sum(id) || '|' || sum(length(v)) from big");
    const QString wSeen = s("select count(w) || '|' || sum(w) from big");
    const QString wBefore = read(wSeen);
    const QString rowsBefore = read(rowsSeen);
    auto messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> messageService{messages};
    vmx::SetServedWorkStopDelay(100);
    const auto resetDelay = qScopeGuard([] { vmx::SetServedWorkStopDelay(1000); });

    TTaviroObjectDesignView *table = nullptr;
    vmx::TVmxListGrid *grid = columnsGrid("big", table);
    ASSERT_NE(grid, nullptr);
    QTableView *view = grid->View();
    view->setFocus();
    view->setCurrentIndex(nameCell(grid, 2));
    ASSERT_EQ(view->currentIndex().data().toString(), s("w"));
    messages->answers = {vmx::mrYes};
    QTest::keyClick(view, Qt::Key_Delete);
    processPendingEvents();
    ASSERT_EQ(messages->last(), s("Delete column \"w\"?"));
    auto *apply = table->findChild<vmx::TVmxButton *>(s("btnApply"));
    ASSERT_TRUE(apply->isEnabled());

    vmx::TDLSQLiteDatabaseExt &db = *vm->MetadataList()->FindAlias(s("music"))->Database();
    vmx::TSQLite3Driver &driver = *db.SQLite3Driver();
    enum class Run { Stopped, StoppedInTheUsersTransaction, Applied };
    for (const Run run : {Run::Stopped, Run::StoppedInTheUsersTransaction, Run::Applied}) {
        const bool pressStop = run != Run::Applied;
        const bool usersTransaction = run == Run::StoppedInTheUsersTransaction;
        SCOPED_TRACE(!pressStop ? "applied" : usersTransaction ? "stopped in the user's transaction" : "stopped");
        const QString schemaBefore = storedSchema(file);
        if (usersTransaction) {
            db.BeginTransaction();
            db.Execute(s("update big set w = -w where id = 1"));
        }
        errors.messages.clear();
        testsupport::TPingingUser user(&testsupport::TPingingUser::servedWorkStop);
        user.pressStop = pressStop;
        const bool cutShort = user.duringCutShort(*db.SQLite3Driver(), db.Handle(),
                                                  [&] { QTest::mouseClick(apply, Qt::LeftButton); },
                                                  std::chrono::seconds(pressStop ? 8 : 60));
        processPendingEvents();
        ASSERT_FALSE(cutShort) << "the apply went on until the watchdog cut it short";
        EXPECT_EQ(user.stopPressed, pressStop);
        EXPECT_TRUE(user.answeredThroughout()) << user.servedDuring << " answers in " << user.actionMs << " ms";
        EXPECT_LT(user.worstMs, 1000.0) << user.actionMs << " ms";
        // The user's transaction goes on, its change there and nothing of the design's.
        EXPECT_EQ(driver.sqlite3_get_autocommit(db.Handle()) == 0, usersTransaction);
        if (usersTransaction) {
            EXPECT_EQ(db.GetStringValue(s("select w from big where id = 1")), s("-1"));
            EXPECT_EQ(db.GetStringValue(s("select group_concat(name, ',') from pragma_table_info('big')")), s("id,v,w"));
            db.Rollback();
        }
        // SQLite judges the file, read by another connection once the user's transaction has
        // ended: a stopped statement that wrote much may have left it holding the file whole.
        EXPECT_EQ(read(s("pragma integrity_check")), s("ok"));
        if (pressStop) {
            EXPECT_EQ(errors.messages, QStringList{s("Applying the changes was stopped; the database is as it was.")});
            EXPECT_EQ(storedSchema(file), schemaBefore);
            EXPECT_EQ(read(rowsSeen), rowsBefore);
            EXPECT_EQ(read(wSeen), wBefore);
            EXPECT_TRUE(vm->DesignModified());
            EXPECT_TRUE(apply->isEnabled());
        } else {
            EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
            EXPECT_EQ(read(s("select group_concat(name, ',') from pragma_table_info('big')")), s("id,v"));
            EXPECT_EQ(read(rowsSeen), rowsBefore);
            EXPECT_EQ(read(s("select group_concat(name) from pragma_index_list('big')")), s("big_v"));
            EXPECT_FALSE(vm->DesignModified());
        }
    }
}

TEST_F(DesignTab, DeletingAColumnThatTheNewDefinitionStillUsesNamesItsUsersAndRunsNothing)
{
    stop();
    {
        vmx::TDLSQLiteDatabase db;
        db.SetFileName(file);
        db.Open();
        db.Execute(s("create table parts(id integer primary key, price real, qty int, total real as (price * 2), "
                     "note text, check (qty >= 0))"));
        db.Execute(s("insert into parts(price, qty, note) values (1.5, 3, 'x')"));
    }
    const QString schemaBefore = storedSchema(file);
    struct Case
    {
        int row; // in the columns grid
        const char *column;
        const char *user;
    };
    const Case cases[] = {{1, "price", "generated column \"total\" AS ([price] * 2)"},
                          {2, "qty", "CHECK ([qty] >= 0)"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.column);
        start();
        const QStringList told = deleteColumnAndApply("parts", c.row, c.column);
        ASSERT_EQ(told.size(), 1) << told.join(u'\n').toStdString();
        EXPECT_EQ(told.first(), s("Column \"%1\" of parts is gone from the new design, but %2 uses it. Nothing was changed.")
                                               .arg(s(c.column), s(c.user)));
        EXPECT_EQ(storedSchema(file), schemaBefore);
        EXPECT_TRUE(vm->DesignModified());
        stop();
    }
    start();
}

TEST_F(DesignTab, DeletingSeveralColumnsAsksForTheirNumber)
{
    auto messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> messageService{messages};
    TTaviroObjectDesignView *table = nullptr;
    vmx::TVmxListGrid *grid = columnsGrid("tracks", table);
    ASSERT_NE(grid, nullptr);
    QTableView *view = grid->View();
    view->setFocus();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(nameCell(grid, 1)).center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, view->visualRect(nameCell(grid, 2)).center());
    processPendingEvents();
    messages->answers = {vmx::mrNo};
    QTest::keyClick(view, Qt::Key_Delete);
    processPendingEvents();
    EXPECT_EQ(messages->last(), s("Delete the 2 selected columns?"));
    // Declined: both columns stay.
    EXPECT_EQ(grid->GridDataSet()->RecordCount(), 3);
}

TEST_F(DesignTab, TheDesignersOtherListsNameWhatTheyDelete)
{
    stop();
    {
        vmx::TDLSQLiteDatabase db;
        db.SetFileName(file);
        db.Open();
        db.Execute(s("create table stock(id integer primary key, qty int, check (qty >= 0))"));
        db.Execute(s("create index stock_qty on stock(qty)"));
    }
    start();
    auto messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> messageService{messages};
    struct Case
    {
        const char *page;
        const char *list;
        const char *question;
    };
    // A CHECK without a name is told by its kind.
    const Case cases[] = {{"Indexes", "Indexes", "Delete index \"stock_qty\"?"},
                          {"Check Constraints", "CheckConstraints", "Delete this check constraint?"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        TTaviroObjectDesignView *table = nullptr;
        vmx::TVmxListGrid *grid = listGrid("stock", c.page, c.list, table);
        ASSERT_NE(grid, nullptr);
        grid->View()->setFocus();
        grid->View()->setCurrentIndex(grid->IndexOfDataRow(0, 0));
        messages->answers = {vmx::mrNo};
        QTest::keyClick(grid->View(), Qt::Key_Delete);
        processPendingEvents();
        EXPECT_EQ(messages->last(), s(c.question));
        EXPECT_EQ(grid->GridDataSet()->RecordCount(), 1);
    }
}

// A view or trigger that uses the deleted column is told by name before the rows are copied: a
// view over such a view uses the column too, a trigger of another table that names it as well,
// and a view that was broken before the design is no business of this change.
TEST_F(DesignTab, DeletingAColumnThatAViewOrTriggerUsesNamesThemBeforeAnythingRuns)
{
    stop();
    {
        vmx::TDLSQLiteDatabase db;
        db.SetFileName(file);
        db.Open();
        for (const char *statement :
             {"create table parts(id integer primary key, qty int, note text)", "create table log(x text)",
              "create table gone(y)", "create view broken_before as select y from gone",
              "create view notes as select id, note from parts", "create view note_count as select count(note) from notes",
              "create trigger log_note after insert on log begin update parts set qty = qty + 1 where note = new.x; end",
              "create view quantities as select id, qty from parts",
              "insert into parts(qty, note) values (3, 'x')"})
            db.Execute(s(statement));
        db.Execute(s("drop table gone"));
    }
    const QString schemaBefore = storedSchema(file);
    start();
    const QStringList told = deleteColumnAndApply("parts", 2, "note");
    ASSERT_EQ(told.size(), 1) << told.join(u'\n').toStdString();
    EXPECT_EQ(told.first(), s("Column \"note\" of parts is gone from the new design, but view \"notes\", "
                                         "view \"note_count\", trigger \"log_note\" uses it. Nothing was changed."));
    EXPECT_EQ(storedSchema(file), schemaBefore);
    EXPECT_TRUE(vm->DesignModified());
}
