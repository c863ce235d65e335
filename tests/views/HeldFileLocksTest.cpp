// The locks SQLite holds on a database the program has open in a write transaction (rollback
// journal and WAL) stay, whatever else of the program touches the file: every file dialog of the
// program shown on the database's folder (a name typed there, cancelled or a file beside it
// chosen), and every road that reads a file the user names given the database itself. After
// each, a real sqlite3 shell that tries to write into the file must be refused, and after the
// commit the file must be sound and hold the program's change, not the shell's.
#include "CoreTestSupport.h"
#include "ProgramWindowFixture.h"
#include "MainViewModelTestSupport.h"
#include "FakeDialogs.h"
#include "ScopedService.h"
#include "Taviro.Backup.h"
#include "Taviro.BlobView.h"
#include "Taviro.ConnEdit.Form.h"
#include "Taviro.DataTransferWizard.h"
#include "Taviro.DatabaseFiles.h"
#include "Taviro.DataTransferWizard.Form.h"
#include "Taviro.ImageView.h"
#include "Taviro.MainView.h"
#include "Taviro.MainViewFactory.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MemoView.h"
#include "Taviro.MetadataList.h"
#include "Taviro.QueryBuilderViewModel.h"
#include "Taviro.Repair.h"
#include "TestSupport.h"
#include "Vmx.Actions.h"
#include "Vmx.Button.h"
#include "Vmx.Dialogs.h"
#include "Vmx.HexEditor.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SharedLibraryExports.h"
#include "Vmx.System.MD5.h"
#include "Taviro.Tools.Script.h"
#include "Vmx.ViewModels.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace taviro;
using testing_support::processPendingEvents;
using testing_support::waitUntil;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// What a real sqlite3 shell answers when it writes into the file without waiting: empty when
// its write went through.
QString writeFromAnotherProcess(const QString &file)
{
    QProcess shell;
    shell.start(s("sqlite3"), {file, s("update t set v = 'other' where id = 1")});
    if (!shell.waitForFinished(30000))
        return s("the shell did not answer");
    const QString error = QString::fromUtf8(shell.readAllStandardError()).trimmed();
    return shell.exitCode() == 0 ? QString() : error.isEmpty() ? s("failed") : error;
}

QString shellValue(const QString &file, const char *sql)
{
    QProcess shell;
    shell.start(s("sqlite3"), {file, s(sql)});
    shell.waitForFinished(30000);
    return QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
}

bool sameFolder(const QString &a, const QString &b)
{
    return QFileInfo(a).canonicalFilePath() == QFileInfo(b).canonicalFilePath();
}

// Every row of the folder's node listed, each with what the model learns of a file it looked
// at: its time of change (a name the type database does not know has no type).
bool listedAndLookedAt(QFileSystemModel &model, const QString &folder)
{
    const QModelIndex parent = model.index(folder);
    const int rows = model.rowCount(parent);
    if (rows == 0)
        return false;
    for (int i = 0; i < rows; ++i)
        if (!model.lastModified(model.index(i, 0, parent)).isValid())
            return false;
    return true;
}

// Drives the file dialog a command shows as a user does: the folder typed into the name box
// and Enter (a folder dialog is shown it), until the dialog's model has listed it; then the
// start of a name typed there, which the completer answers from the folder; then Cancel, or the
// path of Chosen typed and Enter (a folder dialog takes the folder). Reach opens the file dialog
// from a form the command shows first (it clicks the form's browse button). A modal window
// that comes after the file dialog, or in its place, is closed.
class TFileDialogDriver
{
public:
    TFileDialogDriver(QString folder, QString chosen, std::function<void(QWidget *)> reach)
        : m_folder(std::move(folder)), m_chosen(std::move(chosen)), m_reach(std::move(reach))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start(20);
    }

    bool Shown() const { return m_driven; }
    bool Listed() const { return m_listed; }

private:
    void tick()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || m_busy)
            return;
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (dialog && !m_driven) {
            m_busy = true;
            drive(*dialog);
            m_busy = false;
        } else if (!m_driven && m_reach && !m_reached) {
            m_reached = true;
            // Clicked from the loop, not from here: the file dialog it opens is modal.
            QTimer::singleShot(0, modal, [this, modal] { m_reach(modal); });
        } else if (!dialog || m_done) {
            QTimer::singleShot(0, modal, [modal] {
                if (auto *shown = qobject_cast<QDialog *>(modal))
                    shown->reject();
                else
                    modal->close();
            });
        }
    }

    void drive(QFileDialog &dialog)
    {
        m_driven = true;
        auto *model = dialog.findChild<QFileSystemModel *>();
        auto *edit = dialog.findChild<QLineEdit *>(s("fileNameEdit"));
        if (!model || !edit) {
            m_done = true;
            return;
        }
        bool loaded = false;
        const QMetaObject::Connection watch =
            QObject::connect(model, &QFileSystemModel::directoryLoaded, [&](const QString &path) {
                if (sameFolder(path, m_folder))
                    loaded = true;
            });
        // A dialog built on the folder may have listed it already.
        const bool there = sameFolder(dialog.directory().absolutePath(), m_folder);
        const bool folders = dialog.fileMode() == QFileDialog::Directory;
        edit->setFocus();
        if (!folders) {
            edit->clear();
            QTest::keyClicks(edit, m_folder + u'/');
            if (QCompleter *completer = edit->completer())
                completer->popup()->hide();
            QTest::keyClick(edit, Qt::Key_Return);
        }
        if (!sameFolder(dialog.directory().absolutePath(), m_folder))
            dialog.setDirectory(m_folder);
        m_listed = waitUntil([&] { return loaded || (there && listedAndLookedAt(*model, m_folder)); },
                             std::chrono::milliseconds(20000));
        QObject::disconnect(watch);
        edit->clear();
        QTest::keyClicks(edit, s("he"));
        processPendingEvents();
        // The last step from the loop: what it shows (a message of the dialog's) is closed by
        // the next tick, not waited for here.
        QTimer::singleShot(0, &dialog, [this, &dialog, edit, folders] {
            if (m_chosen.isNull()) {
                dialog.reject();
            } else if (folders) {
                dialog.setDirectory(m_folder);
                static_cast<QDialog &>(dialog).accept();
            } else {
                edit->clear();
                QTest::keyClicks(edit, m_folder + u'/' + m_chosen);
                if (QCompleter *completer = edit->completer())
                    completer->popup()->hide();
                QTest::keyClick(edit, Qt::Key_Return);
            }
            m_done = true;
        });
    }

    QString m_folder, m_chosen;
    std::function<void(QWidget *)> m_reach;
    QTimer m_timer;
    bool m_driven = false, m_reached = false, m_busy = false, m_listed = false, m_done = false;
};

// Clicks the first button of that name on the form.
std::function<void(QWidget *)> clickButton(const char *name)
{
    return [name](QWidget *form) {
        if (auto *button = form->findChild<vmx::TVmxButton *>(s(name)))
            button->click();
    };
}

// The program's main window, and the database held.db with a change of the program's own
// pending in a write transaction. What the commands say about the files chosen is not judged
// here; it must not stop them.
class HeldFileLocks : public ProgramWindowFixture
{
protected:
    // The folder of the mode, with held.db in a write transaction of the program and a few
    // files beside it.
    void hold(const char *journalMode)
    {
        folder = dataDir.path() + u'/' + s(journalMode);
        ASSERT_TRUE(QDir().mkpath(folder + s("/sub")));
        held = folder + s("/held.db");
        MakeDatabase(held, {s("pragma journal_mode = %1").arg(s(journalMode)),
                            s("create table t(id integer primary key, v text)"),
                            s("insert into t(v) select 'row' from (with r(n) as (select 1 union all select n + 1 "
                              "from r where n < 300) select n from r)")});
        MakeDatabase(folder + s("/beside.db"), {s("create table b(x)")});
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        ASSERT_TRUE(picture.save(folder + s("/beside.png")));
        for (const char *name : {"beside.sql", "beside.txt", "beside.xml", "beside.dsn"}) {
            QFile file(folder + u'/' + s(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("select 1;\n");
        }
        vm->MetadataList()->OpenDatabase(held, s("held"), false, QByteArray());
        db = vm->MetadataList()->FindAlias(s("held"))->Database();
        journal = held + (s(journalMode) == u"wal" ? s("-wal") : s("-journal"));
    }

    // A change of the program's own pending in a write transaction, which locks the file.
    void begin(int row)
    {
        db->BeginTransaction();
        db->Execute(s("update t set v = 'ours %1' where id = 1").arg(row));
        ASSERT_TRUE(QFileInfo::exists(journal));
    }

    // Whether another process was refused, and the program's change committed: the file is
    // sound and holds it.
    void checkRefusedAndCommit(int row)
    {
        const QString answer = writeFromAnotherProcess(held);
        EXPECT_TRUE(answer.contains(s("locked"))) << "another process " << (answer.isEmpty() ? "wrote" : "got: ")
                                                 << answer.toStdString();
        EXPECT_NO_THROW(db->Commit());
        // A commit refused ("disk I/O error" once the locks are gone) leaves the next row its own start.
        if (db->InTransaction())
            db->Rollback();
        EXPECT_EQ(shellValue(held, "pragma integrity_check"), s("ok"));
        EXPECT_EQ(shellValue(held, "select v from t where id = 1"), s("ours %1").arg(row));
    }

    QString folder, held, journal;
    vmx::TDLSQLiteDatabase *db = nullptr;
};

} // namespace

TEST_F(HeldFileLocks, EveryFileDialogOnTheDatabasesFolderLeavesItLocked)
{
    const auto action = [this](const char *name) {
        return [this, name] { vm->Actions()->GetItemByName(s(name))->Execute(); };
    };
    struct Dialog
    {
        const char *name;
        std::function<void()> show;
        const char *chosen; // a name beside the database; a folder dialog chooses the folder
        std::function<void(QWidget *)> reach = {};
    };
    const std::vector<Dialog> dialogs{
        {"File > Open", action("acFileOpen"), "beside.db"},
        {"File > New", action("acFileNew"), "new.db"},
        {"File > Attach", action("acFileAttach"), "beside.db"},
        {"SQL > Open SQL Script", action("acOpenSQLScript"), "beside.sql"},
        {"SQL > Save SQL Script As", action("acSaveSQLScriptAs"), "saved.sql"},
        {"Load Extension", action("acLoadExtension"), "beside.txt", clickButton("btnBrowse")},
        {"Options, SQLite library", action("acToolsOptions"), "beside.txt", clickButton("btnChooseItem")},
        {"Backup", [this] { TBackupDatabase(db).BrowseFileName(); }, "backup.db"},
        {"Repair", [this] { TRepairDatabase(db).BrowseFileName(); }, "repaired.db"},
        {"SQL Builder, load layout", [] { TTaviroQueryBuilderViewModel().Load(QString()); }, "beside.xml"},
        {"SQL Builder, save layout", [] { TTaviroQueryBuilderViewModel().Save(QString()); }, "layout.xml"},
        {"Hex editor, load", [] { TfrmBlobView().FLoadButton->click(); }, "beside.txt"},
        {"Hex editor, save", [] { TfrmBlobView().FSaveButton->click(); }, "hex.bin"},
        {"Image editor, load", [] { TfrmImageView().FLoadButton->click(); }, "beside.txt"},
        {"Image editor, save",
         [this] {
             TfrmImageView form;
             form.LoadFromFile(folder + s("/beside.png"));
             form.FSaveButton->click();
         },
         "image.png"},
        {"Text editor, load", [] { TfrmMemoView().FLoadButton->click(); }, "beside.txt"},
        {"Text editor, save", [] { TfrmMemoView().FSaveButton->click(); }, "text.txt"},
        {"Data transfer, script source", [] { TDataTransferWizardForm().SourceSQLScriptFileNameButton->click(); },
         "beside.sql"},
        {"Data transfer, script target", [] { TDataTransferWizardForm().TargetSQLScriptFileNameButton->click(); },
         "export.sql"},
        {"ODBC data source file", [] { TfrmConnEdit().Browse(); }, "beside.dsn"},
        {"Folder", [this] {
             QString chosen = dataDir.path();
             vmx::BrowseForFolder(s("Folder"), chosen);
         },
         ""},
    };
    for (const char *mode : {"delete", "wal"}) {
        SCOPED_TRACE(mode);
        hold(mode);
        if (HasFatalFailure())
            return;
        int row = 0;
        for (const Dialog &d : dialogs) {
            for (const bool choose : {false, true}) {
                SCOPED_TRACE(std::string(d.name) + (choose ? ", a file beside it chosen" : ", cancelled"));
                begin(++row);
                if (HasFatalFailure())
                    return;
                {
                    TFileDialogDriver driver(folder, choose ? s(d.chosen) : QString(), d.reach);
                    try {
                        d.show();
                    } catch (const std::exception &) {
                        // What the command does with the file chosen is not judged here.
                    }
                    processPendingEvents();
                    EXPECT_TRUE(driver.Shown()) << "no file dialog was shown";
                    EXPECT_TRUE(driver.Listed()) << "the dialog never listed the folder";
                }
                checkRefusedAndCommit(row);
            }
        }
        vm->Actions()->GetItemByName(s("acFileCloseAll"))->Execute();
        processPendingEvents();
    }
}

// Each road that reads a file the user names, given the database itself: it reads through the
// descriptor SQLite holds, or refuses; it never opens and closes one of its own.
TEST_F(HeldFileLocks, EveryRoadThatReadsAChosenFileLeavesTheDatabaseLocked)
{
    struct Road
    {
        const char *name;
        std::function<void(const QString &)> read;
    };
    const auto current = [this] { return vm->MetadataList()->Database(vm->MetadataList()->FindAlias(s("beside"))); };
    const std::vector<Road> roads{
        {"Hex editor, load",
         [](const QString &file) {
             TfrmBlobView form;
             form.LoadFromFile(file);
             // Read whole through the descriptor; the size comes from the file's entry alone.
             EXPECT_EQ(form.FHexEditor->Size(), QFileInfo(file).size());
         }},
        {"Image editor, load", [](const QString &file) { TfrmImageView().LoadFromFile(file); }},
        {"Text editor, load", [](const QString &file) { TfrmMemoView().LoadFromFile(file); }},
        {"SQL > Open SQL Script", [this](const QString &file) { vm->OpenSQLFile(file); }},
        {"SQL Builder, load layout", [](const QString &file) { TTaviroQueryBuilderViewModel().Load(file); }},
        {"Data transfer, script check",
         [](const QString &file) { CheckSQLScriptFile(file, vmx::TEncoding::UTF8()); }},
        {"Data transfer, script run",
         [this](const QString &file) {
             TDataTransferChoices choices;
             choices.Import = true;
             choices.SourceKind = TDataTransferSourceKind::Script;
             choices.SourceFileName = file;
             choices.SourceEncoding = vmx::TEncoding::UTF8();
             RunTransferToItsEnd(*vm->MetadataList(), choices);
         }},
        {"Load Extension", [&](const QString &file) { current()->LoadExtension(file, QString()); }},
        {"Load Extension, automatic",
         [&](const QString &file) { current()->SQLite3Driver()->sqlite3drv_auto_load_extension(file, s("init")); }},
        {"Options, SQLite library", [](const QString &file) { EXPECT_FALSE(vmx::DescribeSQLiteLibrary(file, nullptr)); }},
        {"Library entry points",
         [](const QString &file) {
             QSet<QString> exports;
             EXPECT_FALSE(vmx::ReadSharedLibraryExports(file, exports));
         }},
        {"Checksum", [](const QString &file) { vmx::FileMD5(file); }},
        {"Database file check", [this](const QString &file) { EXPECT_EQ(IsDatabaseFile(file), file == held); }},
    };
    for (const char *mode : {"delete", "wal"}) {
        SCOPED_TRACE(mode);
        hold(mode);
        if (HasFatalFailure())
            return;
        vm->MetadataList()->OpenDatabase(folder + s("/beside.db"), s("beside"), false, QByteArray());
        vm->MetadataList()->SetCurrentMetadata(vm->MetadataList()->FindAlias(s("beside")));
        int row = 0;
        for (const Road &road : roads) {
            for (const QString &file : {held, journal}) {
                SCOPED_TRACE(std::string(road.name) + ", " + QFileInfo(file).fileName().toStdString());
                begin(++row);
                if (HasFatalFailure())
                    return;
                try {
                    road.read(file);
                } catch (const std::exception &) {
                    // A refusal is one of the two sound answers.
                }
                processPendingEvents();
                checkRefusedAndCommit(row);
            }
        }
        vm->Actions()->GetItemByName(s("acFileCloseAll"))->Execute();
        processPendingEvents();
    }
}
