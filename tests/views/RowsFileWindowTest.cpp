// File > Export and File > Import through the program's window: the menu entries, the
// questions answered, the mapping dialog and the dialog of the work driven as a user, the
// window answering all along; the files and the tables judged by SQLite and the sqlite3 shell.
#include "PingingUser.h"
#include "ProgramWindowFixture.h"
#include "SQLiteRows.h"
#include "TestPaths.h"

#include "Taviro.MetadataList.h"
#include "Taviro.RowsFile.Form.h"
#include "Vmx.Button.h"
#include "Vmx.Labels.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.UI.MapFields.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <cstdio>

using testing_support::processPendingEvents;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

class RowsFileWindow : public ProgramWindowFixture
{
protected:
    void open(const QStringList &statements)
    {
        LoadProcessLibrary();
        file = dataDir.file(s("rows.db"));
        MakeDatabase(file, statements);
        vm->MetadataList()->OpenDatabase(file, s("rows"), false, QByteArray());
        vm->SetCurrentMetadata(vm->MetadataList()->CurrentMetadata());
        processPendingEvents();
    }

    vmx::TDLSQLiteDatabaseExt *database() const
    {
        return vm->MetadataList()->Database(vm->MetadataList()->CurrentMetadata());
    }

    QStringList rows(const QString &sql) const
    {
        return testsupport::SQLiteRows(*database()->SQLite3Driver(), database()->Handle(), sql);
    }

    // The entry of the File menu the user clicks.
    QAction *fileMenuEntry(const QString &text)
    {
        for (QMenu *menu : form->findChildren<QMenu *>())
            if (menu->title().remove(u'&') == s("File"))
                for (QAction *action : menu->actions())
                    if (action->text().remove(u'&') == text)
                        return action;
        return nullptr;
    }

    // Runs the entry as a user does, answering the dialogs that come: OK on the mapping, Stop
    // at once on the StopOnTask-th dialog of work (none for 0), and Close once the work has
    // ended. The window's answers are judged all the while.
    void run(const QString &entryText, int stopOnTask = 0)
    {
        QPointer<QWidget> lastTask;
        int tasksSeen = 0;
        QAction *entry = fileMenuEntry(entryText);
        ASSERT_NE(entry, nullptr) << entryText.toStdString();
        ASSERT_TRUE(entry->isEnabled());
        QTimer user;
        user.setInterval(5);
        QObject::connect(&user, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *mapping = qobject_cast<vmx::TfrmFieldMapping *>(modal)) {
                ++mappingsShown;
                QTest::mouseClick(mapping->FOKButton, Qt::LeftButton);
            } else if (auto *task = qobject_cast<taviro::TfrmRowsFileTask *>(modal)) {
                if (lastTask != task) {
                    lastTask = task;
                    ++tasksSeen;
                }
                if (tasksSeen == stopOnTask && task->btnStop->isEnabled()) {
                    QTest::mouseClick(task->btnStop, Qt::LeftButton);
                    stopOnTask = 0;
                } else if (task->btnClose->isEnabled()) {
                    outcomes << task->lblProgress->text();
                    QTest::mouseClick(task->btnClose, Qt::LeftButton);
                }
            }
        });
        user.start();
        testsupport::TPingingUser pinging([]() -> QWidget * { return nullptr; });
        pinging.during([&] { entry->trigger(); });
        user.stop();
        std::printf("  %s in %.0f ms, longest wait %.0f ms ending %.0f ms after the entry was clicked\n", qPrintable(entryText),
                    pinging.actionMs, pinging.worstMs, pinging.worstAtMs);
        // The sanitizers' allocator, shared with the work's thread, costs the window's thread
        // time of its own in the test build: the bound of the paste's window test here.
        EXPECT_LT(pinging.worstMs, 1000) << "the window did not answer for " << pinging.worstMs << " ms, "
                                        << pinging.worstAtMs << " ms after the entry was clicked, of "
                                        << pinging.actionMs;
    }

    QString file;
    testing_support::TempDir otherDir;
    std::shared_ptr<ScriptedTextInput> inputs = std::make_shared<ScriptedTextInput>();
    ScopedService<vmx::IInputDialogs> inputService{inputs};
    std::shared_ptr<ScriptedOptions> options = std::make_shared<ScriptedOptions>();
    ScopedService<vmx::IOptionDialog> chosenOptions{options};
    std::shared_ptr<FakeFileDialog> files = std::make_shared<FakeFileDialog>();
    ScopedService<vmx::IOpenDialog> fileService{files};
    QStringList outcomes;
    int mappingsShown = 0;
};

const char *const kRows =
    "with recursive c(x) as (select 1 union all select x + 1 from c where x < 300000) "
    "insert into t select x, x * 7, x / 8.0, 'name ' || x || ', \"quoted\"', case x % 3 when 0 then null else "
    "printf('%.2f', x / 3.0) end from c";

} // namespace

TEST_F(RowsFileWindow, ExportFromTheFileMenuWritesWhatTheShellReadsBack)
{
    open({s("create table t(id integer primary key, n integer, r real, s text, d)"), s(kRows)});
    const QString csv = dataDir.file(s("t.csv"));
    inputs->answers = {s("t")};
    options->answers = {0};
    files->chosen = csv;
    run(s("Export..."));
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_TRUE(outcomes[0].startsWith(s("300000 rows exported"))) << outcomes[0].toStdString();
    // The shell reads the file into a table of text: the same cells as the table holds.
    const QString judge = dataDir.file(s("judge.db"));
    QProcess shell;
    shell.start(testing_support::paths::sqliteShell(), {judge});
    shell.write(s("create table a(id, n, r, s, d);\n.import --csv --skip 1 %1 a\nattach '%2' as o;\n"
                  "select count(*) from a;\nselect count(*) from (select cast(id as text), cast(n as text), "
                  "cast(r as real), s, d from a except select cast(id as text), cast(n as text), r, s, ifnull(d, '') "
                  "from o.t);\n")
                    .arg(csv, file)
                    .toUtf8());
    shell.closeWriteChannel();
    ASSERT_TRUE(shell.waitForFinished(60000));
    EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()), s("300000\n0\n"));

    // A Stop pressed at once leaves the file that was there as it was, and says so.
    outcomes.clear();
    inputs->answers = {s("t")};
    options->answers = {3};
    files->chosen = csv;
    QFile before(csv);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray written = before.readAll();
    before.close();
    run(s("Export..."), 1);
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0], s("Stopped: nothing was changed."));
    QFile after(csv);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), written);
    EXPECT_EQ(QDir(dataDir.path()).entryList({s("t.csv*")}, QDir::Files | QDir::Hidden), QStringList{s("t.csv")});
}

TEST_F(RowsFileWindow, ImportFromTheFileMenuGoesThroughTheMappingIntoTheTable)
{
    open({s("create table t(id integer primary key, n integer, r real, s text, d)"), s(kRows),
          s("create table back(id integer primary key, n integer, r real, s text, d)")});
    const QString csv = otherDir.file(s("t.csv"));
    inputs->answers = {s("t")};
    options->answers = {0};
    files->chosen = csv;
    run(s("Export..."));
    ASSERT_EQ(outcomes.size(), 1);

    // Into the existing table: the header names its columns, the mapping pairs them by name.
    outcomes.clear();
    files->chosen = csv;
    options->answers = {0};
    inputs->answers = {s("back")};
    run(s("Import..."));
    EXPECT_EQ(mappingsShown, 1);
    // The reading of the file closes its dialog itself (unless the user was quicker); the rows'
    // dialog stays to say the end.
    ASSERT_FALSE(outcomes.isEmpty());
    EXPECT_EQ(outcomes.back(), s("300000 rows imported into back"));
    // What a column of no type holds is text to a reader of text: d is compared as text.
    const QString columns = s("quote(id), typeof(id), quote(n), typeof(n), quote(r), typeof(r), quote(s), quote(d)");
    EXPECT_EQ(rows(s("select count(*) from (select %1 from back except select %1 from t)").arg(columns)),
              QStringList{s("0")});
    EXPECT_EQ(rows(s("select count(*) from back")), QStringList{s("300000")});

    // Into a new table, stopped at once while the file is read and while its rows go in: no
    // table is left, and the user is told.
    for (const int stopOnTask : {1, 2}) {
        outcomes.clear();
        mappingsShown = 0;
        files->chosen = csv;
        options->answers = {1};
        inputs->answers = {s("fresh")};
        run(s("Import..."), stopOnTask);
        ASSERT_FALSE(outcomes.isEmpty()) << stopOnTask;
        EXPECT_EQ(outcomes.back(), s("Stopped: nothing was changed.")) << stopOnTask;
        EXPECT_TRUE(rows(s("select name from sqlite_master where name = 'fresh'")).isEmpty()) << stopOnTask;
    }
}
