#include "Taviro.Backup.Form.h"

#include "FakeDialogs.h"
#include "ScopedService.h"
#include "Taviro.Backup.h"
#include "TestSupport.h"
#include "Vmx.Button.h"
#include "Vmx.Edit.h"
#include "Vmx.Labels.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.StatusBar.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTest>

#include <chrono>

#include <gtest/gtest.h>

namespace {

QString q(const char *text)
{
    return QString::fromUtf8(text);
}

// Types the text into the widget key by key, as a user would.
void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

// A small database, the file and message dialogs replaced.
class BackupForm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(driver.sqlite3drv_load_library(QString::fromLatin1(vmx::DefaultSQLiteLibrary)));
        db.SetFileName(dir.file(q("source.db")));
        db.CreateDatabase(0, 4096, q("UTF-8"), QByteArray());
        db.Execute(q("create table t(a); insert into t values (1), (2)"));
        files->initialDir = dir.path();
    }

    testing_support::TempDir dir;
    vmx::TSQLite3Driver driver;
    vmx::TDLSQLiteDatabase db{&driver};
    std::shared_ptr<FakeFileDialog> files = std::make_shared<FakeFileDialog>();
    ScopedService<vmx::IOpenDialog> fileService{files};
    std::shared_ptr<RecordedMessages> messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> messageService{messages};
};

TEST_F(BackupForm, TypedNameStartsACopyThatTheWindowFollows)
{
    taviro::TBackupDatabase backup(&db);
    taviro::TfrmBackupDatabase form(backup);
    form.show();
    EXPECT_EQ(form.windowTitle(), q("Backup database"));
    EXPECT_FALSE(form.btnStart->isEnabled());
    EXPECT_EQ(form.btnStart->text(), q("Start"));

    // Typing enables Start; leaving the box puts the name into the dialog's folder.
    typeText(form.edFileName, q("copy.db"));
    EXPECT_TRUE(form.btnStart->isEnabled());
    EXPECT_EQ(backup.FileName(), q("copy.db"));
    emit form.edFileName->editingFinished();
    EXPECT_EQ(form.edFileName->text(), dir.file(q("copy.db")));

    // The copy runs apart from the window: the click returns at once, the window follows the
    // copy in its own loop.
    bool followed = false;
    backup.OnProgress = [&] {
        if (!backup.Running())
            return;
        followed = true;
        EXPECT_EQ(form.btnStart->text(), q("Cancel"));
        EXPECT_FALSE(form.btnClose->isEnabled());
    };
    backup.ProgressIntervalMs = 0;
    form.btnStart->click();
    ASSERT_TRUE(testing_support::waitUntil([&] { return !backup.Running(); }));
    EXPECT_TRUE(followed);
    EXPECT_TRUE(messages->shown.empty()) << messages->last().toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir.file(q("copy.db"))));
    EXPECT_EQ(form.lblProgress->text(), q("Backup complete!"));
    EXPECT_EQ(form.pbProgress->value(), form.pbProgress->maximum());
    EXPECT_FALSE(form.btnStart->isEnabled());
    EXPECT_TRUE(form.btnClose->isEnabled());
    EXPECT_EQ(form.btnStart->text(), q("Start"));
    form.btnClose->click();
    EXPECT_FALSE(form.isVisible());
}

// The window closed during the copy (here one that waits for another connection's lock) cancels
// it: the dialog stays until the copy has ended, then closes, and no half copy stays behind.
// Escape meets the Close button, which is off while the copy runs.
TEST_F(BackupForm, ClosingDuringTheCopyCancelsItAndThenCloses)
{
    vmx::TDLSQLiteDatabase holder(&driver);
    holder.SetFileName(db.FileName());
    holder.Open();
    holder.Execute(q("begin exclusive"));

    taviro::TBackupDatabase backup(&db);
    taviro::TfrmBackupDatabase form(backup);
    form.show();
    const QString copy = dir.file(q("copy.db"));
    typeText(form.edFileName, copy);
    backup.ProgressIntervalMs = 0;
    form.btnStart->click();
    ASSERT_TRUE(backup.Running());
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_TRUE(backup.Running());
    form.close();
    EXPECT_TRUE(form.isVisible()) << "closed under the running copy";
    EXPECT_TRUE(testing_support::waitUntil([&] { return !form.isVisible(); }, std::chrono::seconds(5)))
        << "the copy went on after the close";
    holder.Execute(q("rollback"));
    EXPECT_FALSE(backup.Running());
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_TRUE(messages->shown.empty()) << messages->last().toStdString();
}

} // namespace
