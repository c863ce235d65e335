// Paste of the main menu on the program's own grid over a table of an open database: rows
// copied from a table of another file keep every value's storage class, the field-mapping
// dialog is asked and answered, and one test pastes what another program put on the real X11
// clipboard (its own CTest entry runs it under xvfb-run).
#include "CoreTestSupport.h"
#include "GridClick.h"
#include "FakeClipboard.h"
#include "ScopedService.h"
#include "Taviro.DBGrid.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "TestSupport.h"

#include "Vmx.Button.h"
#include "Vmx.ClipTools.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.Table.h"
#include "Vmx.UI.MapFields.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

using testing_support::processPendingEvents;
using testing_support::waitUntil;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

struct GridPaste : testing::Test
{
    // Opens the file (made by the statements) in the open-database list and shows its table
    // in the grid, as the data tab does.
    vmx::TDLSQLiteDatabaseExt *open(const QString &name, const QStringList &statements, vmx::TDLTable &table)
    {
        LoadProcessLibrary();
        const QString file = dir.file(name + s(".db"));
        MakeDatabase(file, statements);
        vm.MetadataList()->OpenDatabase(file, name, false, QByteArray());
        vmx::TDLSQLiteMetadata *meta = vm.MetadataList()->CurrentMetadata();
        vm.SetCurrentMetadata(meta);
        table.SetDatabase(meta->Database());
        table.SetTableName(s("t"));
        table.Open();
        show(table);
        return meta->Database();
    }

    void show(vmx::TDLTable &table)
    {
        source.SetDataSet(&table);
        grid.resize(800, 400);
        grid.SetDataSource(&source);
        grid.show();
        processPendingEvents();
        vm.SetCurrentDataSet(&table);
        vm.SetCurrentGrid(&grid);
    }

    void click(int row, Qt::KeyboardModifiers modifiers) { clickGridRow(grid, row, modifiers); }

    // Acts on the field-mapping dialog once the paste shows it; counts the dialogs shown.
    void answerMapping(std::function<void(vmx::TfrmFieldMapping *)> action)
    {
        auto *timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [this, timer, action] {
            auto *form = qobject_cast<vmx::TfrmFieldMapping *>(QApplication::activeModalWidget());
            if (!form || !form->isVisible())
                return;
            timer->stop();
            timer->deleteLater();
            ++dialogs;
            action(form);
        });
        timer->start(10);
    }

    static QStringList rows(vmx::TDLSQLiteDatabase *db, const QString &sql)
    {
        QStringList out;
        const int count = db->GetStringValue(s("select count(*) from (") + sql + u')').toInt();
        for (int i = 0; i < count; ++i)
            out << db->GetStringValue(sql + s(" limit 1 offset ") + QString::number(i));
        return out;
    }

    testing_support::TempDir dir;
    taviro::TTaviroMainViewModel vm;
    vmx::TDataSource source;
    taviro::TSQLiteDBGrid grid;
    int dialogs = 0;
};

} // namespace

TEST_F(GridPaste, CopiedRowsKeepEveryStorageClassInAnotherFile)
{
    auto clipboard = std::make_shared<MemoryClipboard>();
    ScopedService<vmx::IClipboard> scoped(clipboard);
    const QString columns = s("create table t(i INTEGER, r REAL, x TEXT, b BLOB)");
    vmx::TDLTable from;
    vmx::TDLSQLiteDatabase *src = open(s("source"), {columns,
        s("insert into t values (9223372036854775807, 0.1, 'line 1' || char(13, 10) || 'line 2', x'')"),
        s("insert into t values (-9223372036854775808, 0.30000000000000004, 'nul:' || char(0) || ':end', x'00FF')"),
        s("insert into t values (0, 1e-300, 'caf\xC3\xA9', zeroblob(1048576))"),
        s("insert into t values (NULL, NULL, NULL, NULL)")}, from);
    click(0, Qt::NoModifier);
    click(3, Qt::ShiftModifier);
    vm.acCopyRecordsExecute(nullptr);

    vmx::TDLTable to;
    vmx::TDLSQLiteDatabase *dst = open(s("destination"), {columns}, to);
    answerMapping([](vmx::TfrmFieldMapping *form) { form->FOKButton->click(); });
    vm.acPasteRecordsExecute(nullptr);
    EXPECT_EQ(dialogs, 1);
    for (const char *column : {"i", "r", "x", "b"}) {
        const QString sql = s("select quote(%1) || ' ' || typeof(%1) || ' ' || length(%1) from t order by rowid")
                                .arg(QLatin1String(column));
        const QStringList expected = rows(src, sql);
        ASSERT_EQ(expected.size(), 4);
        EXPECT_EQ(rows(dst, sql), expected) << column;
    }
    EXPECT_FALSE(dst->InTransaction());
    EXPECT_EQ(to.RecordCount(), 4) << "the grid shows the pasted rows";
}

TEST_F(GridPaste, MappingDialogCancelPastesNothing)
{
    auto clipboard = std::make_shared<MemoryClipboard>();
    ScopedService<vmx::IClipboard> scoped(clipboard);
    clipboard->SetMimeData({{vmx::TextClipboardFormat, "ID\tNAME\r\n1\tone\r\n"}});
    vmx::TDLTable table;
    vmx::TDLSQLiteDatabase *db = open(s("cancel"), {s("create table t(id INTEGER, name TEXT)")}, table);
    answerMapping([](vmx::TfrmFieldMapping *form) { form->FCancelButton->click(); });
    vm.acPasteRecordsExecute(nullptr);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(db->GetStringValue(s("select count(*) from t")), s("0"));

    answerMapping([](vmx::TfrmFieldMapping *form) { form->FOKButton->click(); });
    vm.acPasteRecordsExecute(nullptr);
    EXPECT_EQ(db->GetStringValue(s("select id || '|' || name from t")), s("1|one"));
}

// Rows another program put on the clipboard of the display, pasted through the main menu.
TEST_F(GridPaste, X11ClipboardOfAnotherProgramIsPasted)
{
    if (qgetenv("TAVIRO_X11_CLIPBOARD") != "1")
        GTEST_SKIP() << "runs under xvfb-run through its own CTest entry";
    ASSERT_EQ(QGuiApplication::platformName(), s("xcb"));
    vmx::TDLTable table;
    vmx::TDLSQLiteDatabase *db = open(s("x11"), {s("create table t(id INTEGER, name TEXT, price REAL)")}, table);

    QProcess xclip;
    xclip.start(s("xclip"), {s("-quiet"), s("-i"), s("-selection"), s("clipboard"), s("-t"), s("text/plain")});
    ASSERT_TRUE(xclip.waitForStarted());
    xclip.write("id;name;price\n1;caf\xC3\xA9;1,5\n2;\"x;y\";2\n");
    xclip.closeWriteChannel();
    // xclip stays in the foreground to serve the selection; the paste asks it through the display.
    ASSERT_TRUE(waitUntil([] {
        QByteArray bytes;
        return vmx::GetClipboardBytes(vmx::TextClipboardFormat, bytes) && bytes.startsWith("id;");
    }));
    answerMapping([](vmx::TfrmFieldMapping *form) { form->FOKButton->click(); });
    vm.acPasteRecordsExecute(nullptr);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(rows(db, s("select id || '|' || name || '|' || price || '|' || typeof(price) from t order by id")),
              (QStringList{s("1|caf\xC3\xA9|1.5|real"), s("2|x;y|2.0|real")}));
    xclip.kill();
    xclip.waitForFinished();
}
