#include "Taviro.Backup.h"
#include "TestPaths.h"

#include "FakeDialogs.h"
#include "ScopedService.h"
#include "TestSupport.h"
#include "WindowThreadTime.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Driver.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using taviro::TBackupDatabase;

namespace {

QString q(const char *text)
{
    return QString::fromUtf8(text);
}

class BackupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(driver.sqlite3drv_load_library(QString::fromLatin1(vmx::DefaultSQLiteLibrary)));
        source = dir.file(q("source.db"));
        db = std::make_unique<vmx::TDLSQLiteDatabase>(&driver);
        db->SetFileName(source);
        db->CreateDatabase(0, 4096, q("UTF-8"), QByteArray());
        // About 2 MB: a few hundred pages, many steps of the copy.
        db->Execute(q("create table t(id integer primary key, payload blob);"
                      "with recursive n(i) as (select 1 union all select i + 1 from n where i < 500) "
                      "insert into t(payload) select randomblob(4000) from n"));
        files->initialDir = dir.path();
    }

    // The dialog's own loop, until the copy has ended.
    static void waitForEnd(TBackupDatabase &backup)
    {
        EXPECT_TRUE(testing_support::waitUntil([&] { return !backup.Running(); }, std::chrono::seconds(60)));
    }

    std::unique_ptr<TBackupDatabase> model()
    {
        auto backup = std::make_unique<TBackupDatabase>(db.get());
        backup->Show();
        return backup;
    }

    QString checksum(const QString &file)
    {
        vmx::TDLSQLiteDatabase other(&driver);
        other.SetFileName(file);
        other.Open();
        return other.IntegrityCheck().trimmed() + u' '
               + other.GetStringValue(q("select count(*) || ':' || sum(length(payload)) || ':' "
                                        "|| hex(max(payload)) from t"));
    }

    testing_support::TempDir dir;
    vmx::TSQLite3Driver driver;
    std::unique_ptr<vmx::TDLSQLiteDatabase> db;
    QString source;
    std::shared_ptr<FakeFileDialog> files = std::make_shared<FakeFileDialog>();
    std::shared_ptr<RecordedMessages> messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IOpenDialog> fileService{files};
    ScopedService<vmx::IMessageDialog> messageService{messages};
};

TEST_F(BackupTest, CompleteCopyLeavesStartOffAndTheBarFull)
{
    auto backup = model();
    EXPECT_FALSE(backup->StartEnabled());
    EXPECT_TRUE(files->saveDialog);
    // A typed name is ready to start at once, and a bare one lands in the dialog's folder.
    backup->SetFileName(q("copy.db"));
    EXPECT_TRUE(backup->StartEnabled());
    backup->CompleteFileName();
    const QString copy = dir.file(q("copy.db"));
    EXPECT_EQ(backup->FileName(), copy);

    // The copy runs apart: Start returns at once, and the dialog's thread answers a queued
    // call while the copy goes on, in its own time.
    const testsupport::TWindowThreadTime windowTime;
    int reports = 0;
    double longestMs = 0;
    bool servedDuringCopy = false;
    backup->OnProgress = [&] {
        ++reports;
        EXPECT_TRUE(backup->Running());
        EXPECT_FALSE(backup->CloseEnabled());
        EXPECT_EQ(backup->StartCaption(), q("Cancel"));
        windowTime.Post(backup.get(), [&](double waitedMs) {
            longestMs = std::max(longestMs, waitedMs);
            servedDuringCopy = servedDuringCopy || backup->Running();
        });
    };
    backup->ProgressIntervalMs = 0;
    backup->Start();
    EXPECT_TRUE(backup->Running()) << "Start waited for the copy";
    waitForEnd(*backup);
    EXPECT_GE(reports, 2);
    EXPECT_TRUE(servedDuringCopy) << "the window got no turn during the copy";
    EXPECT_LT(longestMs, 100) << "the window waited for the copy";
    EXPECT_TRUE(messages->shown.empty()) << messages->last().toStdString();
    EXPECT_EQ(backup->ProgressText(), q("Backup complete!"));
    EXPECT_GT(backup->ProgressMax(), 400);
    EXPECT_EQ(backup->ProgressPosition(), backup->ProgressMax());
    EXPECT_FALSE(backup->Running());
    EXPECT_FALSE(backup->Aborted());
    EXPECT_FALSE(backup->StartEnabled());
    EXPECT_TRUE(backup->CloseEnabled());
    EXPECT_EQ(backup->StartCaption(), q("Start"));
    EXPECT_EQ(checksum(copy), checksum(source));

    // Shown again, the dialog is ready for another run.
    backup->Show();
    EXPECT_TRUE(backup->StartEnabled());
}

TEST_F(BackupTest, FileNameCompletionAndBrowsing)
{
    auto backup = model();
    files->initialDir = q("/data/");
    backup->SetFileName(q("a.db"));
    backup->CompleteFileName();
    EXPECT_EQ(backup->FileName(), q("/data/a.db"));
    backup->SetFileName(q("/elsewhere/b.db"));
    backup->CompleteFileName();
    EXPECT_EQ(backup->FileName(), q("/elsewhere/b.db"));

    // The browse dialog starts in the folder of the name it chose last time.
    backup->SetFileName(QString());
    files->fileName = q("/last/time.db");
    files->chosen = q("/chosen/new.db");
    backup->BrowseFileName();
    EXPECT_EQ(files->initialDirAtExecute, q("/last"));
    EXPECT_EQ(backup->FileName(), q("/chosen/new.db"));
    EXPECT_TRUE(backup->StartEnabled());
    files->chosen.clear();
    backup->BrowseFileName();
    EXPECT_EQ(backup->FileName(), q("/chosen/new.db")) << "a cancelled dialog changed the name";
}

TEST_F(BackupTest, ExistingFileIsRefusedAndKept)
{
    const QString existing = dir.file(q("existing.db"));
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    auto backup = model();
    backup->SetFileName(existing);
    EXPECT_EQ(testing_support::exceptionMessage([&] { backup->Start(); }),
              QStringLiteral("File %1 already exists.").arg(existing));
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));
    EXPECT_TRUE(backup->Aborted()) << "a refused start counted as a run";
    EXPECT_TRUE(backup->StartEnabled());
}

TEST_F(BackupTest, DestinationThatCannotBeWrittenIsReportedAndLeavesNoFile)
{
    // A folder that is a plain file and one that does not exist: neither can hold the copy,
    // whatever the user's rights.
    QFile plain(dir.file(q("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    for (const char *name : {"plain/copy.db", "missing/copy.db"}) {
        SCOPED_TRACE(name);
        messages->shown.clear();
        auto backup = model();
        backup->SetFileName(dir.file(q(name)));
        backup->Start();
        waitForEnd(*backup);
        ASSERT_EQ(messages->shown.size(), 1u);
        EXPECT_EQ(messages->shown[0].first, vmx::TMsgDlgType::mtError);
        EXPECT_EQ(messages->shown[0].second, q("Backup failed: unable to open database file"));
        EXPECT_FALSE(QFileInfo::exists(dir.file(q(name))));
        EXPECT_TRUE(backup->StartEnabled()) << "the user cannot try another name";
        EXPECT_TRUE(backup->ProgressText().isEmpty());
    }
}

// Cancel while the copy waits for the source, which another connection holds: the copy ends at
// its next step, long before it would give up waiting, and its file goes.
TEST_F(BackupTest, CancelDeletesThePartialCopy)
{
    vmx::TDLSQLiteDatabase holder(&driver);
    holder.SetFileName(source);
    holder.Open();
    holder.Execute(q("begin exclusive"));
    auto backup = model();
    const QString copy = dir.file(q("copy.db"));
    backup->SetFileName(copy);
    backup->ProgressIntervalMs = 0;
    bool partialSeen = false;
    bool cancelled = false;
    backup->OnProgress = [&] {
        if (cancelled)
            return;
        cancelled = true;
        partialSeen = QFileInfo::exists(copy);
        EXPECT_EQ(backup->StartCaption(), q("Cancel"));
        backup->Start(); // the button reads "Cancel" now
    };
    messages->onShow = [&](const QString &) { EXPECT_FALSE(backup->Running()); };
    backup->Start();
    EXPECT_TRUE(testing_support::waitUntil([&] { return !backup->Running(); }, std::chrono::seconds(5)))
        << "the copy went on after Cancel";
    holder.Execute(q("rollback"));
    EXPECT_TRUE(partialSeen);
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown[0].first, vmx::TMsgDlgType::mtInformation);
    EXPECT_EQ(messages->shown[0].second, q("Backup operation was canceled."));
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_FALSE(QFileInfo::exists(copy + q("-journal")));
    EXPECT_TRUE(backup->Aborted());
    EXPECT_TRUE(backup->StartEnabled());
    EXPECT_EQ(backup->ProgressPosition(), 0);
    EXPECT_TRUE(backup->ProgressText().isEmpty());
}

// Another connection that writes while the copy runs gets its turn (the copy holds no lock
// between its steps, and waits while the writer holds one), and the copy has its rows.
TEST_F(BackupTest, WritersOfOtherConnectionsGetTheirTurnAndTheCopyHasTheirRows)
{
    vmx::TDLSQLiteDatabase writer(&driver);
    writer.SetFileName(source);
    writer.Open();
    driver.sqlite3_busy_timeout(writer.Handle(), 0);
    writer.Execute(q("begin exclusive; insert into t(id, payload) values (100000, x'ABCDEF')"));
    auto backup = model();
    const QString copy = dir.file(q("copy.db"));
    backup->SetFileName(copy);
    backup->ProgressIntervalMs = 0;
    int reports = 0;
    backup->OnProgress = [&] {
        // Busy at once would raise.
        if (++reports == 2) {
            writer.Execute(q("insert into t(id, payload) values (100001, x'01')"));
            writer.Execute(q("commit"));
        }
    };
    backup->Start();
    waitForEnd(*backup);
    EXPECT_GE(reports, 2);
    EXPECT_TRUE(messages->shown.empty()) << messages->last().toStdString();
    EXPECT_EQ(checksum(copy), checksum(source));
    vmx::TDLSQLiteDatabase copied(&driver);
    copied.SetFileName(copy);
    copied.Open();
    EXPECT_EQ(copied.GetStringValue(q("select group_concat(hex(payload)) from t where id >= 100000")), q("ABCDEF,01"));
}

// An encrypted database cannot be copied page by page: the dialog says so as it opens, and
// Start stays off whatever name is typed.
TEST_F(BackupTest, EncryptedDatabaseIsRefusedAsTheDialogOpens)
{
    const QString cipherLibrary = testing_support::paths::cipherLibrary();
    ASSERT_TRUE(QFileInfo::exists(cipherLibrary)) << "run scripts/setup.sh";
    vmx::TSQLite3Driver cipher;
    ASSERT_TRUE(cipher.sqlite3drv_load_library(cipherLibrary));
    vmx::TDLSQLiteDatabase secret(&cipher);
    secret.SetFileName(dir.file(q("secret.db")));
    secret.CreateDatabase(0, 4096, q("UTF-8"), "x'" + QByteArray(64, 'a') + "'");
    secret.Execute(q("create table t(a)"));

    TBackupDatabase backup(&secret);
    backup.Show();
    EXPECT_EQ(backup.ProgressText(), q("Cannot backup encrypted database."));
    EXPECT_EQ(backup.Refusal(), q("Cannot backup encrypted database."));
    backup.SetFileName(dir.file(q("copy.db")));
    EXPECT_FALSE(backup.StartEnabled()) << "a name typed for a copy that cannot be made";
    backup.Start();
    EXPECT_FALSE(backup.Running());
    EXPECT_FALSE(QFileInfo::exists(dir.file(q("copy.db"))));

    // The same dialog over a plain database offers Start once a name is typed.
    TBackupDatabase plain(db.get());
    plain.Show();
    EXPECT_TRUE(plain.Refusal().isEmpty());
    plain.SetFileName(dir.file(q("copy.db")));
    EXPECT_TRUE(plain.StartEnabled());
}

// The connection closed while the copy runs (the program quits): the copy ends first, and no
// half copy stays.
TEST_F(BackupTest, ClosingTheConnectionEndsTheCopyFirst)
{
    auto backup = model();
    const QString copy = dir.file(q("copy.db"));
    backup->SetFileName(copy);
    backup->ProgressIntervalMs = 0;
    bool closed = false;
    backup->OnProgress = [&] {
        if (!closed) {
            closed = true;
            db->Close();
        }
    };
    backup->Start();
    waitForEnd(*backup);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(db->Connected());
    EXPECT_TRUE(backup->Aborted());
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_TRUE(messages->shown.empty()) << messages->last().toStdString();
}

} // namespace
