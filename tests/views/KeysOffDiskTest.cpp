// An encryption key typed in the SQL tab never reaches a file, a log line or the statement
// log, and every file the program writes in its own folders is readable by its owner only:
// driven through the window with the key-capable library, across an exit and a new start.
#include "LogLines.h"
#include "FakeDialogs.h"
#include "MainViewModelTestSupport.h"
#include "ScopedService.h"
#include "SQLiteRows.h"
#include "Taviro.MainView.h"
#include "Taviro.MainViewFactory.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.SQLView.h"
#include "Taviro.SQLViewModel.h"
#include "Taviro.Settings.h"
#include "Taviro.SettingsService.h"
#include "TestPaths.h"
#include "TestSupport.h"
#include "Vmx.Actions.h"
#include "Vmx.FileLogger.h"
#include "Vmx.Logging.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SynMemo.h"
#include "Vmx.System.AppFolders.h"
#include "Vmx.ViewModels.h"

#include <QApplication>
#include <QDialog>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>

using namespace taviro;
using testing_support::processPendingEvents;
using testing_support::waitUntil;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Whether the encrypted file opens with key and reads its row, on a handle of the test's own.
bool opensWith(const QString &file, const QByteArray &key)
{
    vmx::TSQLite3Driver &d = *vmx::SQLite3Driver();
    sqlite3 *db = nullptr;
    bool opens = d.sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
                 && d.sqlite3_key(db, key.constData(), int(key.size())) == SQLITE_OK;
    opens = opens && testsupport::SQLiteRows(d, db, s("select a from t")) == QStringList{s("secret row")};
    d.sqlite3_close(db);
    return opens;
}

// The next modal dialog that asks for a key gets it typed into each of its hidden fields and is
// accepted; the prompts it showed are kept.
class KeyAnswer
{
public:
    explicit KeyAnswer(QString key) : m_key(std::move(key))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            const QList<QLineEdit *> edits = dialog->findChildren<QLineEdit *>();
            for (QLineEdit *edit : edits)
                if (edit->echoMode() == QLineEdit::Password)
                    QTest::keyClicks(edit, m_key);
            ++asked;
            if (asked > 1) {
                dialog->reject();
                return;
            }
            dialog->accept();
        });
        m_timer.start();
    }
    int asked = 0;

private:
    QString m_key;
    QTimer m_timer;
};

class KeysOffDisk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The program's folders are the test's own, so that every file found there was written
        // by this run; the key-capable library lies beside the program, as a user installs it,
        // and the ini beside it switches the log file on.
        vmx::AppEnvironment environment = vmx::CurrentAppEnvironment();
        const QString home = homeDir.path();
        environment.variable = [home](const char *name) {
            const QByteArray n(name);
            if (n == "HOME")
                return home;
            if (n.startsWith("XDG_"))
                return QString();
            return QString::fromLocal8Bit(qgetenv(name));
        };
        m_previous = vmx::SetAppEnvironment(environment);
        ASSERT_TRUE(QFile::copy(testing_support::paths::cipherLibrary(), programDir.file(s("libsqlcipher.so"))));
        QFile ini(vmx::GetIniFileName());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Log]\nEnabled=1\nCached=0\n");
        ini.close();
        GetSettings().SetAutoSaveFiles(true);
        m_logging = vmx::TLogging::IsEnabled();
        vmx::TLogging::RegisterLogger(logger);
        vmx::file_logger::initialize();
        ASSERT_NE(vmx::file_logger::Instance(), nullptr) << "the log file is written";
    }
    void TearDown() override
    {
        delete vm.data();
        form.reset();
        vmx::file_logger::finalize();
        vmx::TLogging::SetEnabled(m_logging);
        vmx::TLogging::UnregisterLogger(logger);
        vmx::SetAppEnvironment(m_previous);
    }
    void start()
    {
        vm = new TTaviroMainViewModel;
        vm->SetCommandLine({});
        vm->StartSilentUpdateCheck = [] {};
        form.reset(qobject_cast<TTaviroMainForm *>(vmx::TViewFactory::CreateView(vm)));
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        processPendingEvents();
        ASSERT_TRUE(vm->SupportsEncryption());
    }
    TTaviroSQLView *showSQLTab()
    {
        vm->Actions()->GetItemByName(s("acViewSQLTab"))->Execute();
        processPendingEvents();
        return form->findChild<TTaviroSQLView *>();
    }
    void exitProgram()
    {
        vm->Actions()->GetItemByName(s("acFileExit"))->Execute();
        ASSERT_TRUE(waitUntil([&] { return vm.isNull(); })) << "the window stayed open";
        form.reset();
    }

    testing_support::TempDir programDir;
    testing_support::TempDir homeDir;
    testing_support::TempDir dataDir;
    ProgramSetup program{programDir.path()};
    RecordedErrors errors;
    std::shared_ptr<testsupport::TLogLines> logger = std::make_shared<testsupport::TLogLines>();
    std::shared_ptr<RecordedMessages> messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> messageService{messages};
    ScopedService<vmx::IOptionDialog> optionService{std::make_shared<ScriptedOptions>()};
    QPointer<TTaviroMainViewModel> vm;
    std::unique_ptr<TTaviroMainForm> form;

private:
    vmx::AppEnvironment m_previous;
    bool m_logging = false;
};

} // namespace

// The file is opened through File > Open and its key dialog; the rekey and the key are typed
// into the SQL tab and run with F5, which saves the tab's text; the window is closed and the
// program started again on the same folders, where it asks for the database's key again.
TEST_F(KeysOffDisk, AKeyTypedInTheSQLTabChangesTheFileButReachesNoFileOfTheProgram)
{
    const QString file = dataDir.file(s("keyed.db"));
    start();
    {
        vmx::TDLSQLiteDatabaseExt db(vmx::SQLite3Driver());
        db.SetFileName(file);
        db.CreateDatabase(0, 4096, s("UTF-8"), "old horse");
        db.Execute(s("create table t(a)"));
        db.Execute(s("insert into t values ('secret row')"));
    }
    auto fileDialog = std::make_shared<FakeFileDialog>();
    ScopedService<vmx::IOpenDialog> fileService{fileDialog};
    fileDialog->chosen = file;
    {
        KeyAnswer answer(s("old horse"));
        vm->Actions()->GetItemByName(s("acFileOpen"))->Execute();
        processPendingEvents();
        EXPECT_EQ(answer.asked, 1);
    }
    ASSERT_NE(vm->MetadataList()->GetMetadata(file), nullptr) << errors.messages.join(u'\n').toStdString();
    // The key dialog took the window's activation with it.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    TTaviroSQLView *view = showSQLTab();
    ASSERT_NE(view, nullptr);
    // Spelled as users spell it, comments and quotes included, beside a statement without a key;
    // the count after the key pragma reads the file through the new key.
    const QString typed = s("PRAGMA /* now */ main.\"rekey\" = 'new horse';\n"
                            "-- and again\n"
                            "pragma key('new horse');\n"
                            "select count(*), 'a key' as k from t;");
    view->SynMemo()->setFocus();
    const QStringList lines = typed.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(view->SynMemo(), Qt::Key_Return);
        QTest::keyClicks(view->SynMemo(), lines.at(i));
    }
    ASSERT_EQ(view->SynMemo()->toPlainText(), typed);
    processPendingEvents();
    auto *sql = FindTab<TTaviroSQLViewModel>(*vm);
    QTest::keyClick(view->SynMemo(), Qt::Key_F5);
    // Each key is stretched by the library's key derivation, slow in a sanitizer build on a
    // busy machine: the run is given the time the rekey test below gives it.
    ASSERT_TRUE(waitUntil([&] { return !sql->Executing(); }, std::chrono::seconds(90)));
    processPendingEvents();
    EXPECT_EQ(sql->LastError(), QString());
    EXPECT_TRUE(opensWith(file, "new horse")) << "the statement ran: the file takes the new key";
    EXPECT_FALSE(opensWith(file, "old horse"));
    const QString saved = TTaviroMainViewModel::GetAutoSaveFileName(1);
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(saved); })) << "the run saved the tab's text";
    exitProgram();

    {
        KeyAnswer answer(s("new horse"));
        start();
        EXPECT_TRUE(waitUntil([&] { return vm->MetadataList()->GetMetadata(file) != nullptr; }))
            << "the database opened last opens again with the new key";
        EXPECT_EQ(answer.asked, 1);
    }
    view = showSQLTab();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->SynMemo()->toPlainText(),
              s("PRAGMA /* now */ main.\"rekey\" = /* key not saved */;\n"
                "-- and again\n"
                "pragma key(/* key not saved */);\n"
                "select count(*), 'a key' as k from t;"))
        << "the text comes back with the keys left out";
    exitProgram();
    vmx::file_logger::finalize();

    QStringList written;
    for (QDirIterator it(homeDir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString name = it.next();
        written << QDir(homeDir.path()).relativeFilePath(name);
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray bytes = f.readAll();
        for (const QByteArray &key : {QByteArray("horse"), QByteArray("h\0o\0r\0s\0e\0", 10)})
            EXPECT_FALSE(bytes.contains(key)) << name.toStdString();
        struct stat st{};
        ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name.toStdString();
    }
    const auto holds = [&](const char *part) {
        return std::any_of(written.begin(), written.end(), [&](const QString &n) { return n.contains(s(part)); });
    };
    EXPECT_TRUE(holds("Settings/Query_1.sql") && holds("Log/") && written.size() >= 3)
        << "the settings, the tab's text and the log were written: " << written.join(u' ').toStdString();
    for (const QString &line : logger->lines)
        EXPECT_FALSE(line.contains(s("horse"))) << line.toStdString();
}


// The library reports a rekey as done when another connection's read kept it from rewriting the
// file: the program says that the key was not changed, by the SQL tab and by Change Key alike,
// and the file keeps the key it had.
TEST_F(KeysOffDisk, ARekeyThatAnotherReaderKeptFromTheFileIsToldAsNotDone)
{
    start();
    vmx::TSQLite3Driver &d = *vmx::SQLite3Driver();
    for (const bool typed : {true, false}) {
        SCOPED_TRACE(typed ? "typed in the SQL tab" : "Change Key");
        const QString file = dataDir.file(typed ? s("typed.db") : s("menu.db"));
        {
            vmx::TDLSQLiteDatabaseExt db(vmx::SQLite3Driver());
            db.SetFileName(file);
            db.CreateDatabase(0, 4096, s("UTF-8"), "old horse");
            db.Execute(s("create table t(a)"));
            db.Execute(s("insert into t values ('secret row')"));
        }
        vm->MetadataList()->OpenDatabase(file, s("held"), false, QByteArray("old horse"));
        processPendingEvents();
        // Another program stands on a row of the file.
        sqlite3 *other = nullptr;
        sqlite3_stmt *reading = nullptr;
        ASSERT_EQ(d.sqlite3_open_v2(file.toUtf8().constData(), &other, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        ASSERT_EQ(d.sqlite3_key(other, "old horse", 9), SQLITE_OK);
        ASSERT_EQ(d.sqlite3_prepare_v2(other, "select a from t", -1, &reading, nullptr), SQLITE_OK);
        ASSERT_EQ(d.sqlite3_step(reading), SQLITE_ROW);

        QString told;
        if (typed) {
            auto *sql = FindTab<TTaviroSQLViewModel>(*vm);
            sql->RunScript(s("pragma rekey = 'new horse';\nselect 'not run';"));
            ASSERT_TRUE(waitUntil([&] { return !sql->Executing(); }, std::chrono::seconds(90)));
            processPendingEvents();
            told = sql->LastError();
        } else {
            told = testing_support::exceptionMessage(
                [&] { vm->CurrentMetadata()->Database()->ChangeEncryptionKey(s("main"), "new horse"); });
        }
        EXPECT_TRUE(told.startsWith(s("The encryption key was not changed"))) << told.toStdString();
        d.sqlite3_finalize(reading);
        d.sqlite3_close(other);
        EXPECT_EQ(vm->CurrentMetadata()->Database()->EncryptionKeys(s("main")), QByteArray("old horse"));
        // The library's failed rewrite leaves its connection holding the file until it closes.
        vm->Actions()->GetItemByName(s("acFileCloseAll"))->Execute();
        processPendingEvents();
        EXPECT_EQ(vm->MetadataList()->Count(), 0);
        EXPECT_TRUE(opensWith(file, "old horse"));
        EXPECT_FALSE(opensWith(file, "new horse"));
        errors.messages.clear();
    }
}
