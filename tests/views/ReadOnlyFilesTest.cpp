// Files SQLite will not write: one the user may not write, and one in a folder the user may not
// write, where SQLite opens the file for writing yet cannot make its journal at the first write.
// The grid takes no edit that would fail only when posted, and a write the user tries anyway
// fails with the reason. Root may write any of them, so as root the checks run in a second run of
// this program as the unprivileged user nobody.
#include "CoreTestSupport.h"
#include "Taviro.DBGrid.h"
#include "Taviro.DataView.h"
#include "Taviro.DataViewModel.h"
#include "Taviro.SQLViewModel.h"
#include "Taviro.MetadataList.h"
#include "TestSupport.h"
#include "Vmx.DBNavigator.h"
#include "Vmx.Data.DataSetBase.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.Table.h"
#include "Vmx.SQLite3.WriteAccess.h"
#include "Vmx.ViewModels.h"

#include <QToolButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace taviro;
using testing_support::processPendingEvents;
using testing_support::waitUntil;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

constexpr const char *FixtureVariable = "TAVIRO_READ_ONLY_FIXTURE";

struct TCase
{
    const char *file;   // under the fixture's folder
    const char *reason; // what the refusal must say
};
const TCase Cases[] = {
    {"locked/locked.db", "the file "},
    {"closed/open.db", "may not be written, so SQLite cannot make the journal of open.db there"},
};

// The checks themselves, as a user who may not write the fixture's files.
void checkFixture(const QString &folder)
{
    LoadProcessLibrary();
    for (const TCase &c : Cases) {
        SCOPED_TRACE(c.file);
        const QString file = QDir(folder).filePath(s(c.file));
        TMetadataList list;
        list.OpenDatabase(file, s("ro"), false, {});
        vmx::TDLSQLiteDatabaseExt *db = list.Database(list.CurrentMetadata());
        ASSERT_NE(db, nullptr);
        EXPECT_TRUE(vmx::WhyReadOnly(*db, s("main")).contains(s(c.reason))) << vmx::WhyReadOnly(*db, s("main")).toStdString();

        TTaviroDataViewModel vm;
        QWidget sheet;
        sheet.resize(800, 500);
        vmx::TViewFactory::InitializeView(&vm, &sheet);
        auto *view = sheet.findChild<TTaviroDataView *>();
        ASSERT_NE(view, nullptr);
        sheet.show();
        vm.SetCurrentObject(list.CurrentMetadata()->FindTable(s("t")));
        ASSERT_TRUE(waitUntil([&] { return !vm.RefreshPending(); }));
        processPendingEvents();

        // A user types over the first cell and presses Enter, and looks for the + button.
        QTableView *grid = view->Grid()->View();
        ASSERT_EQ(grid->model()->rowCount(), 2);
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(0, grid->model()->columnCount() - 1));
        QTest::keyClicks(grid, s("typed"));
        QTest::keyClick(grid, Qt::Key_Return);
        processPendingEvents();
        EXPECT_EQ(vm.DataSet().State(), vmx::dsBrowse);
        EXPECT_FALSE(view->Navigator()->Button(vmx::TVmxDBNavigator::nbInsert)->isEnabled());
        EXPECT_EQ(db->GetStringValue(s("select group_concat(quote(v), ',') from t")), s("'a','b'"));

        // A write given anyway (an SQL tab, a command of the tree) says why SQLite refused it.
        const QString refusal = testing_support::exceptionMessage([&] { db->Execute(s("delete from t")); });
        EXPECT_TRUE(refusal.contains(s("readonly database"))) << refusal.toStdString();
        EXPECT_TRUE(refusal.contains(s(c.reason))) << refusal.toStdString();
        EXPECT_EQ(db->GetStringValue(s("select count(*) from t")), s("2"));

        // The same write typed in an SQL tab says the same.
        TTaviroSQLViewModel sql;
        sql.SetMetadata(list.CurrentMetadata());
        sql.RunScript(s("delete from t"));
        ASSERT_TRUE(waitUntil([&] { return !sql.Executing(); }));
        processPendingEvents();
        EXPECT_TRUE(sql.LastError().contains(s("readonly database"))) << sql.LastError().toStdString();
        EXPECT_TRUE(sql.LastError().contains(s(c.reason))) << sql.LastError().toStdString();
        EXPECT_EQ(db->GetStringValue(s("select count(*) from t")), s("2"));
    }
}

void makeReadable(const QString &path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

} // namespace

TEST(ReadOnlyFiles, AFileSQLiteWillNotWriteTakesNoEditAndARefusedWriteSaysWhy)
{
    if (qEnvironmentVariableIsSet(FixtureVariable)) {
        checkFixture(qEnvironmentVariable(FixtureVariable));
        return;
    }
    testing_support::TempDir dir;
    const QString root = dir.path();
    ASSERT_TRUE(QDir(root).mkpath(s("locked")));
    ASSERT_TRUE(QDir(root).mkpath(s("closed")));
    for (const TCase &c : Cases)
        MakeDatabase(QDir(root).filePath(s(c.file)),
                     {s("create table t(id integer primary key, v text)"), s("insert into t(v) values('a'), ('b')")});
    const bool asRoot = ::geteuid() == 0;
    const passwd *nobody = asRoot ? ::getpwnam("nobody") : nullptr;
    if (asRoot)
        ASSERT_NE(nobody, nullptr) << "no user nobody to run the checks as";
    makeReadable(root, 0755);
    makeReadable(QDir(root).filePath(s("locked")), 0755);
    makeReadable(QDir(root).filePath(s("locked/locked.db")), 0444);
    const QString open = QDir(root).filePath(s("closed/open.db"));
    if (asRoot) {
        // The user owns the file and may write it; the folder stays root's.
        ASSERT_EQ(::chown(QFile::encodeName(open).constData(), nobody->pw_uid, nobody->pw_gid), 0);
        makeReadable(QDir(root).filePath(s("closed")), 0755);
    } else {
        makeReadable(QDir(root).filePath(s("closed")), 0555);
    }
    if (!asRoot) {
        checkFixture(root);
        makeReadable(QDir(root).filePath(s("closed")), 0755);
        return;
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(s("runuser"), {s("-u"), s("nobody"), s("--"), s("env"), s("%1=%2").arg(s(FixtureVariable), root),
                               QCoreApplication::applicationFilePath(),
                               s("--gtest_filter=ReadOnlyFiles.AFileSQLiteWillNotWriteTakesNoEditAndARefusedWriteSaysWhy")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(s("[  PASSED  ] 1 test"))) << output.toStdString();
}
