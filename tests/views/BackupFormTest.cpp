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

TEST(BackupForm, TypedNameStartsACopyThatTheWindowFollows)
{
    testing_support::TempDir dir;
    vmx::TSQLite3Driver driver;
    ASSERT_TRUE(driver.sqlite3drv_load_library(QString::fromLatin1(vmx::DefaultSQLiteLibrary)));
    vmx::TDLSQLiteDatabase db(&driver);
    db.SetFileName(dir.file(q("source.db")));
    db.CreateDatabase(0, 4096, q("UTF-8"), QByteArray());
    db.Execute(q("create table t(a); insert into t values (1), (2)"));
    auto files = std::make_shared<FakeFileDialog>();
    files->initialDir = dir.path();
    ScopedService<vmx::IOpenDialog> fileService(files);
    auto messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> messageService(messages);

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

    bool closeRefused = false;
    backup.Yield = [&] {
        EXPECT_EQ(form.btnStart->text(), q("Cancel"));
        EXPECT_FALSE(form.btnClose->isEnabled());
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&form, &escape);
        form.done(vmx::mrOk);
        closeRefused = form.isVisible();
    };
    form.btnStart->click();
    EXPECT_TRUE(closeRefused) << "the dialog closed while copying";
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

} // namespace
