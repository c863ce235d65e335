// What a newcomer meets in the main window, driven as a user drives it: a file named on the
// command line, the window with no database open, File > Open and its keys, a new row's defaults,
// an encrypted file with a library that cannot read it and a key changed
// through the Database menu, and a missing function named with the trigger or view that calls
// it.
#include "CoreTestSupport.h"
#include "FakeDialogs.h"
#include "MainViewModelTestSupport.h"
#include "ProgramWindowFixture.h"
#include "SQLiteRows.h"
#include "ScopedService.h"
#include "Taviro.DataView.h"
#include "Taviro.DataViewModel.h"
#include "Taviro.MainView.h"
#include "Taviro.MainViewFactory.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.SQLViewModel.h"
#include "Taviro.Settings.h"
#include "Taviro.SettingsService.h"
#include "TestPaths.h"
#include "TestSupport.h"
#include "Vmx.Actions.h"
#include "Vmx.DBGrid.Cells.h"
#include "Vmx.DBGrid.DX.h"
#include "Vmx.DBNavigator.h"
#include "Vmx.PageControl.h"
#include "Taviro.DBGrid.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.Table.h"
#include "Vmx.ViewModels.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace taviro;
using testing_support::processPendingEvents;
using testing_support::waitUntil;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// The rows of sql read from file on a handle of the test's own, through key when given.
QStringList rowsOf(const QString &file, const QString &sql, const QByteArray &key = {})
{
    vmx::TSQLite3Driver &d = *vmx::SQLite3Driver();
    sqlite3 *db = nullptr;
    if (d.sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        d.sqlite3_close(db);
        return {s("cannot open the file")};
    }
    if (!key.isEmpty() && d.sqlite3_key)
        d.sqlite3_key(db, key.constData(), int(key.size()));
    const QStringList rows = testsupport::SQLiteRows(d, db, sql);
    d.sqlite3_close(db);
    return rows;
}

class FirstSteps : public ProgramWindowFixture
{
protected:
    // The program started anew with these arguments, as main() starts it.
    void restart(const QStringList &commandLine)
    {
        delete vm.data();
        form.reset();
        vm = new TTaviroMainViewModel;
        vm->SetCommandLine(commandLine);
        vm->StartSilentUpdateCheck = [] {};
        form.reset(qobject_cast<TTaviroMainForm *>(vmx::TViewFactory::CreateView(vm)));
        form->show();
        processPendingEvents();
    }
    TTaviroMainViewPanel *panel() { return form->findChild<TTaviroMainViewPanel *>(); }
    QAction *action(const char *name) { return form->findChild<QAction *>(s(name)); }
    // The Data tab over table, as a click in the tree and on the tab show it.
    vmx::TVmxDBGridDX *showTable(const char *table)
    {
        panel()->SetCurrentItem(vm->CurrentMetadata()->FindTable(s(table)));
        processPendingEvents();
        vm->Actions()->GetItemByName(s("acViewDataTab"))->Execute();
        auto *data = FindTab<TTaviroDataViewModel>(*vm);
        EXPECT_TRUE(waitUntil([&] { return data->DataSet().Active() && !data->RefreshPending(); }));
        processPendingEvents();
        return form->findChild<TTaviroDataView *>()->Grid();
    }
    vmx::TDataSet &dataSet() { return FindTab<TTaviroDataViewModel>(*vm)->DataSet(); }
};

} // namespace

// A name that is not there yet is a new database, as the SQLite shell and New Database make
// it; one in a folder that is not there is said, and nothing is made.
TEST_F(FirstSteps, AFileNamedOnTheCommandLineThatIsNotThereIsCreatedOrItsFolderIsSaidMissing)
{
    const QString fresh = dataDir.file(s("nosuch.db"));
    restart({fresh});
    ASSERT_TRUE(QFileInfo::exists(fresh)) << "the file was made";
    ASSERT_NE(vm->CurrentMetadata(), nullptr);
    EXPECT_EQ(QFileInfo(vm->CurrentMetadata()->Database()->FileName()).canonicalFilePath(),
              QFileInfo(fresh).canonicalFilePath());
    vm->CurrentMetadata()->Database()->Execute(s("create table t(x)"));
    EXPECT_EQ(rowsOf(fresh, s("select name from sqlite_schema")), QStringList{s("t")}) << "a real database";
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();

    const QString lost = dataDir.file(s("no-folder/nosuch.db"));
    restart({lost});
    EXPECT_FALSE(QFileInfo::exists(lost));
    EXPECT_EQ(vm->MetadataList()->GetMetadata(lost), nullptr);
    ASSERT_EQ(errors.messages.size(), 1);
    EXPECT_TRUE(errors.messages.front().contains(lost)) << errors.messages.front().toStdString();
}

// With no database open the page says so and offers Open, New and the files used last; a
// recent file chosen there opens, and the offer goes with the first open database.
TEST_F(FirstSteps, TheEmptyWindowOffersOpenNewAndTheRecentFilesUntilADatabaseIsOpen)
{
    const QString recent = dataDir.file(s("recent.db"));
    MakeDatabase(recent, {s("create table t(x)")});
    GetSettings().SetRecentDatabases({recent});
    restart({});
    QWidget *empty = panel()->EmptyState();
    ASSERT_TRUE(empty->isVisible()) << "the window says that no database is open";
    const QRect page = panel()->PageControl()->geometry();
    EXPECT_TRUE(page.contains(empty->geometry())) << "over the tabs' page";
    auto *open = empty->findChild<QToolButton *>(s("EmptyState_acFileOpen"));
    auto *create = empty->findChild<QToolButton *>(s("EmptyState_acFileNew"));
    ASSERT_NE(open, nullptr);
    ASSERT_NE(create, nullptr);
    EXPECT_TRUE(open->isEnabled() && open->isVisible());
    EXPECT_TRUE(create->isEnabled() && create->isVisible());
    EXPECT_EQ(open->defaultAction(), action("acFileOpen"));
    const QList<QPushButton *> listed = empty->findChildren<QPushButton *>(s("EmptyStateRecent"));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.front()->text(), s("recent.db"));

    QTest::mouseClick(listed.front(), Qt::LeftButton);
    processPendingEvents();
    ASSERT_EQ(vm->MetadataList()->Count(), 1);
    EXPECT_TRUE(waitUntil([&] { return !empty->isVisible(); })) << "a database is open";

    vm->Actions()->GetItemByName(s("acFileCloseAll"))->Execute();
    processPendingEvents();
    EXPECT_TRUE(waitUntil([&] { return empty->isVisible(); })) << "and shows again when the last one closes";
}

// Ctrl+O opens File > Open in the user's home (no folder was chosen before), with a choice that
// shows every file, those without a dot in their name included.
TEST_F(FirstSteps, CtrlOOpensTheFileDialogAtHomeWithEveryFileOnOffer)
{
    EXPECT_EQ(action("acFileOpen")->shortcut(), QKeySequence(s("Ctrl+O")));
    EXPECT_EQ(action("acFileNew")->shortcut(), QKeySequence(s("Ctrl+N")));
    EXPECT_EQ(action("acFileExit")->shortcut(), QKeySequence(s("Ctrl+Q")));
    GetSettings().SetValues(s("LastDatabaseFolder"), QString());
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QString directory;
    QStringList filters;
    bool shown = false;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (dialog) {
            shown = true;
            directory = dialog->directory().absolutePath();
            filters = dialog->nameFilters();
            dialog->reject();
        }
    });
    QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier);
    processPendingEvents();
    ASSERT_TRUE(shown) << "Ctrl+O opened the file dialog";
    EXPECT_EQ(QDir(directory).canonicalPath(), QDir(QDir::homePath()).canonicalPath());
    EXPECT_TRUE(filters.contains(s("All files (*)"))) << filters.join(u'|').toStdString();
    EXPECT_EQ(vm->MetadataList()->Count(), 0);
}

// SQLite names the missing function; the message names the trigger or view whose text calls
// it, in the SQL tab and in the grid's write alike.
TEST_F(FirstSteps, AMissingFunctionIsNamedWithTheTriggerOrViewThatCallsIt)
{
    const QString file = dataDir.file(s("books.db"));
    MakeDatabase(file, {s("create table books(id integer primary key, title text, sort text)"),
                        s("insert into books(title) values ('A Tale')"),
                        s("create trigger books_au after update on books begin "
                          "update books set sort = title_sort(new.title) where id = new.id; end"),
                        s("create view shelf as select id, sortconcat(title) as titles from books"),
                        s("create table other(x)"), s("insert into books(title) values ('Z Tale')")});
    vm->MetadataList()->OpenDatabase(file, s("books"), false, QByteArray());
    auto *sql = FindTab<TTaviroSQLViewModel>(*vm);
    const auto run = [&](const char *text) {
        sql->RunScript(s(text));
        EXPECT_TRUE(waitUntil([&] { return !sql->Executing(); }));
        processPendingEvents();
        return sql->LastError();
    };
    QString error = run("update books set title = 'B Tale'");
    EXPECT_TRUE(error.startsWith(s("no such function: title_sort (called by trigger books_au)"))) << error.toStdString();
    error = run("select * from shelf");
    EXPECT_TRUE(error.startsWith(s("no such function: sortconcat (called by view shelf)"))) << error.toStdString();
    error = run("select title_sort(1)");
    EXPECT_TRUE(error.startsWith(s("no such function: title_sort"))) << error.toStdString();
    EXPECT_FALSE(error.contains(s("called by"))) << "the statement calls it itself";

    EXPECT_EQ(rowsOf(file, s("select title from books")), QStringList({s("A Tale"), s("Z Tale")}));

    // The grid's write of a row, when the user leaves it for the next one.
    errors.messages.clear();
    vmx::TVmxDBGridDX *grid = showTable("books");
    QTableView *view = grid->View();
    view->setCurrentIndex(view->model()->index(0, grid->ColumnOfField(dataSet().FieldByName(s("title")))));
    QTest::keyClick(view, Qt::Key_F2);
    processPendingEvents();
    auto *line = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(line, nullptr);
    line->selectAll();
    QTest::keyClicks(line, s("C Tale"));
    QTest::keyClick(line, Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_Down);
    processPendingEvents();
    ASSERT_EQ(errors.messages.size(), 1);
    EXPECT_TRUE(errors.messages.front().contains(s("no such function: title_sort (called by trigger books_au)")))
        << errors.messages.front().toStdString();
    EXPECT_EQ(rowsOf(file, s("select title from books")), QStringList({s("A Tale"), s("Z Tale")}));
}

// A new row shows the constant defaults it will be stored with; a default SQLite computes at
// the write is left to it.
TEST_F(FirstSteps, ANewRowShowsTheConstantDefaultsItWillBeStoredWith)
{
    const QString file = dataDir.file(s("defaults.db"));
    MakeDatabase(file, {s("create table t(id integer primary key, status text default 'new', qty integer default -2, "
                          "price real default 1, flag default true, raw blob default x'00ff', "
                          "digits integer default '0012', made text default current_timestamp, note text)")});
    vm->MetadataList()->OpenDatabase(file, s("defaults"), false, QByteArray());
    vmx::TVmxDBGridDX *grid = showTable("t");
    auto *navigator = form->findChild<TTaviroDataView *>()->Navigator();
    QTest::mouseClick(navigator->Button(vmx::TVmxDBNavigator::nbInsert), Qt::LeftButton);
    processPendingEvents();
    ASSERT_EQ(dataSet().State(), vmx::dsInsert);
    QTableView *view = grid->View();
    const auto cell = [&](const char *name) {
        return view->model()->index(view->currentIndex().row(), grid->ColumnOfField(dataSet().FieldByName(s(name))));
    };
    EXPECT_EQ(cell("status").data().toString(), s("new"));
    EXPECT_EQ(cell("qty").data().toString(), s("-2"));
    EXPECT_EQ(cell("flag").data().toString(), s("1"));
    EXPECT_TRUE(dataSet().FieldByName(s("made"))->IsNull()) << "SQLite sets the time when the row is written";

    // The note typed and the row written with the check button: what the grid showed is what
    // the file holds, as SQLite's own defaults make it.
    view->setCurrentIndex(cell("note"));
    QTest::keyClick(view, Qt::Key_F2);
    processPendingEvents();
    auto *line = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(line, nullptr);
    QTest::keyClicks(line, s("typed"));
    QTest::keyClick(line, Qt::Key_Return);
    QTest::mouseClick(navigator->Button(vmx::TVmxDBNavigator::nbPost), Qt::LeftButton);
    processPendingEvents();
    EXPECT_EQ(dataSet().State(), vmx::dsBrowse);
    vm->CurrentMetadata()->Database()->Execute(s("insert into t(note) values ('by sqlite')"));
    const QString columns = s("quote(status), typeof(status), quote(qty), typeof(qty), quote(price), typeof(price), "
                              "quote(flag), typeof(flag), quote(raw), typeof(raw), quote(digits), typeof(digits), "
                              "made is not null");
    const QStringList rows = rowsOf(file, s("select ") + columns + s(" from t order by id"));
    ASSERT_EQ(rows.size(), 2) << rows.join(u',').toStdString();
    EXPECT_EQ(rows[0], rows[1]);
    EXPECT_EQ(rowsOf(file, s("select note from t order by id")), QStringList({s("typed"), s("by sqlite")}));
}

// With the default library an encrypted file is "not a database" to SQLite: the message says
// what would open it.
TEST_F(FirstSteps, AnEncryptedFileWithThePlainLibraryTellsThatAKeyCapableLibraryIsNeeded)
{
    const QString file = dataDir.file(s("keyed.db"));
    {
        vmx::TSQLite3Driver driver;
        ASSERT_TRUE(driver.sqlite3drv_load_library(testing_support::paths::cipherLibrary()));
        vmx::TDLSQLiteDatabaseExt db(&driver);
        db.SetFileName(file);
        db.CreateDatabase(0, 4096, s("UTF-8"), "s3cret");
        db.Execute(s("create table t(a)"));
    }
    ASSERT_FALSE(vm->SupportsEncryption());
    auto fileDialog = std::make_shared<FakeFileDialog>();
    ScopedService<vmx::IOpenDialog> fileService{fileDialog};
    fileDialog->chosen = file;
    action("acFileOpen")->trigger();
    processPendingEvents();
    ASSERT_EQ(errors.messages.size(), 1);
    EXPECT_TRUE(errors.messages.front().startsWith(s("file is not a database"))) << errors.messages.front().toStdString();
    EXPECT_TRUE(errors.messages.front().contains(s("key-capable SQLite library")));
    EXPECT_EQ(vm->MetadataList()->Count(), 0);

    // A damaged file that SQLite's header still names is no key's matter.
    const QString damaged = dataDir.file(s("damaged.db"));
    QFile out(damaged);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray("SQLite format 3\0", 16) + QByteArray(200, 'x'));
    out.close();
    errors.messages.clear();
    fileDialog->chosen = damaged;
    action("acFileOpen")->trigger();
    processPendingEvents();
    ASSERT_EQ(errors.messages.size(), 1);
    EXPECT_FALSE(errors.messages.front().contains(s("key-capable"))) << errors.messages.front().toStdString();
}

// Database > Change Key... asks for the new key twice in the password dialog and re-encrypts
// the file; the old key opens it no more, and the key is in no file of the program.
TEST_F(FirstSteps, ChangeKeyReencryptsTheOpenDatabaseThroughThePasswordDialog)
{
    delete vm.data();
    form.reset();
    ASSERT_TRUE(QFile::copy(testing_support::paths::cipherLibrary(), programDir.file(s("libsqlcipher.so"))));
    restart({});
    ASSERT_TRUE(vm->SupportsEncryption());
    const QString file = dataDir.file(s("rekey.db"));
    {
        vmx::TDLSQLiteDatabaseExt db(vmx::SQLite3Driver());
        db.SetFileName(file);
        db.CreateDatabase(0, 4096, s("UTF-8"), "first key");
        db.Execute(s("create table t(a)"));
        db.Execute(s("insert into t values ('kept')"));
    }
    vm->MetadataList()->OpenDatabase(file, s("rekey"), false, QByteArray("first key"));
    processPendingEvents();
    QAction *changeKey = action("acChangeKey");
    ASSERT_NE(changeKey, nullptr);
    ASSERT_TRUE(changeKey->isEnabled());
    QStringList fields;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        for (QLineEdit *edit : dialog->findChildren<QLineEdit *>()) {
            fields << QString::number(int(edit->echoMode()));
            QTest::keyClicks(edit, s("second key"));
        }
        dialog->accept();
    });
    changeKey->trigger();
    processPendingEvents();
    EXPECT_EQ(fields, QStringList({QString::number(int(QLineEdit::Password)), QString::number(int(QLineEdit::Password))}))
        << "the key is typed twice, hidden";
    EXPECT_EQ(messages->last(), s("The encryption key was changed."));
    EXPECT_EQ(rowsOf(file, s("select a from t"), "second key"), QStringList{s("kept")});
    EXPECT_NE(rowsOf(file, s("select a from t"), "first key"), QStringList{s("kept")});
    EXPECT_EQ(vm->CurrentMetadata()->Database()->GetStringValue(s("select a from t")), s("kept"))
        << "the open connection goes on";
}

// File > Open takes a file by what it holds, not by its name: one that begins with SQLite's
// header opens whatever its extension, an empty one is an empty database, and one that does
// not is refused with the reason before SQLite is asked, left as it was with nothing beside it.
TEST_F(FirstSteps, FileOpenTakesASQLiteFileByItsHeaderWhateverItsName)
{
    ASSERT_FALSE(vm->SupportsEncryption());
    auto fileDialog = std::make_shared<FakeFileDialog>();
    ScopedService<vmx::IOpenDialog> fileService{fileDialog};
    const auto write = [&](const char *name, const QByteArray &bytes) {
        QFile out(dataDir.file(s(name)));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return out.fileName();
    };
    struct Case
    {
        const char *name;
        bool madeBySQLite; // else the bytes are the file
        QByteArray bytes;
        bool opens;
    };
    const Case cases[] = {
        {"deck.anki2", true, {}, true},
        {"tiles.mbtiles", true, {}, true},
        {"no-extension", true, {}, true},
        {"empty.db", false, {}, true},
        {"notes.db", false, "create table t(x);\n", false},
        {"short.sqlite", false, QByteArray("SQLite format", 13), false},
        {"old.db", false, QByteArray("** This file contains an SQLite 2.1 database **") + QByteArray(1000, '\0'), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dataDir.file(s(c.name));
        if (c.madeBySQLite)
            MakeDatabase(file, {s("create table t(x)"), s("insert into t values (42)")});
        else
            write(c.name, c.bytes);
        const QByteArray before = [&] {
            QFile in(file);
            return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
        }();
        errors.messages.clear();
        fileDialog->chosen = file;
        action("acFileOpen")->trigger();
        processPendingEvents();
        if (c.opens) {
            EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
            EXPECT_NE(vm->MetadataList()->GetMetadata(file), nullptr);
            continue;
        }
        EXPECT_EQ(vm->MetadataList()->GetMetadata(file), nullptr);
        ASSERT_EQ(errors.messages.size(), 1);
        EXPECT_TRUE(errors.messages.front().startsWith(s("file is not a database: ") + file
                                                       + s(" does not begin with the header of a SQLite database file")))
            << errors.messages.front().toStdString();
        EXPECT_TRUE(errors.messages.front().contains(s("key-capable SQLite library")));
        QFile in(file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        EXPECT_EQ(in.readAll(), before);
        EXPECT_EQ(QDir(dataDir.path()).entryList({s(c.name) + s("-*")}, QDir::Files), QStringList());
    }
    EXPECT_EQ(rowsOf(dataDir.file(s("deck.anki2")), s("select x from t")), QStringList{s("42")});
}

// In the current row a foreign-key cell shows its lookup button beside the value: the column is
// wide enough for every digit of the number and the button, as the grid paints them.
TEST_F(FirstSteps, AForeignKeyNumberInTheCurrentRowIsShownWholeBesideItsLookupButton)
{
    const QString file = dataDir.file(s("keys.db"));
    MakeDatabase(file, {s("create table parent(id integer primary key, name text)"),
                        s("insert into parent values (135629, 'a'), (7, 'b'), (99999999, 'c')"),
                        s("create table child(id integer primary key, p integer references parent(id))"),
                        s("insert into child(p) values (135629), (7), (99999999)")});
    vm->MetadataList()->OpenDatabase(file, s("keys"), false, QByteArray());
    form->resize(1000, 700);
    vmx::TVmxDBGridDX *grid = showTable("child");
    QTableView *view = grid->View();
    const int column = grid->ColumnOfField(dataSet().FieldByName(s("p")));
    QStyle *style = view->style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    for (int row = 0; row < 3; ++row) {
        const QModelIndex cell = view->model()->index(row, column);
        SCOPED_TRACE(cell.data().toString().toStdString());
        view->setCurrentIndex(cell);
        processPendingEvents();
        // Painted, and painted again once the grid has widened what it found cut.
        view->viewport()->grab();
        processPendingEvents();
        view->viewport()->grab();
        const QRect rect = view->visualRect(cell);
        const int room = rect.width() - vmx::EditButtonRect(rect).width() - 2 * margin;
        EXPECT_LE(QFontMetrics(view->font()).horizontalAdvance(cell.data().toString()), room)
            << "the value is cut behind the button in a column " << rect.width() << " wide";
    }
}
