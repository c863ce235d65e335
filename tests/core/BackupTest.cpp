#include "Taviro.Backup.h"
#include "TestPaths.h"

#include "FakeDialogs.h"
#include "ScopedService.h"
#include "TestSupport.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Driver.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <gtest/gtest.h>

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

    int yields = 0;
    bool queuedCallRan = false;
    QMetaObject::invokeMethod(
        backup.get(), [&] { queuedCallRan = true; }, Qt::QueuedConnection);
    backup->Yield = [&, defaultYield = backup->Yield] {
        ++yields;
        EXPECT_TRUE(backup->Running());
        EXPECT_FALSE(backup->CloseEnabled());
        EXPECT_EQ(backup->StartCaption(), q("Cancel"));
        defaultYield();
    };
    backup->Start();
    EXPECT_TRUE(queuedCallRan) << "the window got no turn during the copy";
    EXPECT_GE(yields, 1);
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
        ASSERT_EQ(messages->shown.size(), 1u);
        EXPECT_EQ(messages->shown[0].first, vmx::TMsgDlgType::mtError);
        EXPECT_EQ(messages->shown[0].second, q("Backup failed: unable to open database file"));
        EXPECT_FALSE(QFileInfo::exists(dir.file(q(name))));
        EXPECT_TRUE(backup->StartEnabled()) << "the user cannot try another name";
        EXPECT_TRUE(backup->ProgressText().isEmpty());
    }
}

TEST_F(BackupTest, CancelDeletesThePartialCopy)
{
    auto backup = model();
    const QString copy = dir.file(q("copy.db"));
    backup->SetFileName(copy);
    backup->YieldIntervalMs = 0;
    int yields = 0;
    bool partialSeen = false;
    backup->Yield = [&] {
        if (++yields == 3) {
            partialSeen = QFileInfo::exists(copy);
            EXPECT_TRUE(backup->ProgressText().startsWith(q("Copying "))) << backup->ProgressText().toStdString();
            backup->Start(); // the button reads "Cancel" now
        }
    };
    messages->onShow = [&](const QString &) { EXPECT_FALSE(backup->Running()); };
    backup->Start();
    EXPECT_TRUE(partialSeen);
    EXPECT_EQ(yields, 3) << "the copy went on after Cancel";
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

TEST_F(BackupTest, WritersOfOtherConnectionsGetTheirTurnAndTheCopyHasTheirRows)
{
    vmx::TDLSQLiteDatabase writer(&driver);
    writer.SetFileName(source);
    writer.Open();
    driver.sqlite3_busy_timeout(writer.Handle(), 0);
    auto backup = model();
    const QString copy = dir.file(q("copy.db"));
    backup->SetFileName(copy);
    backup->YieldIntervalMs = 0;
    int yields = 0;
    backup->Yield = [&] {
        // Busy at once would raise: the copy holds no lock between its steps.
        if (++yields == 2)
            writer.Execute(q("insert into t(id, payload) values (100000, x'ABCDEF')"));
    };
    backup->Start();
    EXPECT_TRUE(messages->shown.empty()) << messages->last().toStdString();
    EXPECT_EQ(checksum(copy), checksum(source));
    vmx::TDLSQLiteDatabase copied(&driver);
    copied.SetFileName(copy);
    copied.Open();
    EXPECT_EQ(copied.GetStringValue(q("select hex(payload) from t where id = 100000")), q("ABCDEF"));
}

TEST_F(BackupTest, EncryptedDatabaseIsNotCopied)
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
    backup.SetFileName(dir.file(q("copy.db")));
    backup.Start();
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown[0].first, vmx::TMsgDlgType::mtWarning);
    EXPECT_EQ(messages->shown[0].second, q("Cannot backup encrypted database."));
    EXPECT_FALSE(QFileInfo::exists(dir.file(q("copy.db"))));
    EXPECT_TRUE(backup.StartEnabled());
}

} // namespace
