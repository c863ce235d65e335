#include "Taviro.GenerateRandomData.Form.h"
#include "Taviro.Repair.Form.h"

#include "FakeDialogs.h"
#include "ScopedService.h"
#include "Taviro.GenerateRandomData.h"
#include "Taviro.GridTools.h"
#include "Taviro.Repair.h"
#include "TestSupport.h"
#include "Vmx.Button.h"
#include "Vmx.CheckBox.h"
#include "Vmx.DBGrid.DX.h"
#include "Vmx.Edit.h"
#include "Vmx.Labels.h"
#include "Vmx.Memo.h"
#include "Vmx.Panel.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.Table.h"
#include "Vmx.UxGuide.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QTableView>

#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QString q(const char *text)
{
    return QString::fromUtf8(text);
}

// sendEvent delivers the key straight to the form and returns once it has been handled, so the
// form needs no focus and the caller can check its visibility on the next line.
void pressEscape(QWidget *form)
{
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(form, &escape);
}

class ToolFormsTest : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without the SQLite
    // library.
    void SetUp() override
    {
        ASSERT_TRUE(driver.sqlite3drv_load_library(QString::fromLatin1(vmx::DefaultSQLiteLibrary)));
        db.SetFileName(dir.file(q("shop.db")));
        db.CreateDatabase(0, 4096, q("UTF-8"), QByteArray());
        // The recursion starts at 1 and adds one while i is below 500, giving 500 rows from (1,
        // 'row 1') to (500, 'row 500'). The record counts expected by the tests below depend on
        // this number.
        db.Execute(q("create table t(a integer, b text);"
                     "with recursive n(i) as (select 1 union all select i + 1 from n where i < 500) "
                     "insert into t select i, 'row ' || i from n"));
    }

    // Declaration order matters: members are destroyed in reverse, so the database goes before the
    // driver whose address it holds, and the directory with the file goes last.
    testing_support::TempDir dir;
    vmx::TSQLite3Driver driver;
    vmx::TDLSQLiteDatabase db{&driver};
    // Shared with the service registration below, so a test can queue answers and read the shown
    // messages while the dialogs use the same object.
    std::shared_ptr<RecordedMessages> messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> messageService{messages};
};

TEST_F(ToolFormsTest, RepairDialogFollowsTheChoiceAndStaysOpenWhileRunning)
{
    taviro::TRepairDatabase repair(&db);
    taviro::TfrmRepair form(repair);
    form.show();
    EXPECT_EQ(form.windowTitle(), q("Repair database"));
    EXPECT_TRUE(form.rbNewDatabase->isChecked());
    EXPECT_EQ(form.edFileName->text(), dir.file(q("shop_repaired.db")));
    form.rbSameDatabase->click();
    EXPECT_FALSE(form.edFileName->isEnabled());
    EXPECT_FALSE(form.btnFileName->isEnabled());
    EXPECT_TRUE(form.btnStart->isEnabled());
    form.rbNewDatabase->click();
    EXPECT_TRUE(form.edFileName->isEnabled());

    // Escape while the repair runs asks whether to stop it: No keeps both going.
    bool stayedOpen = false;
    // Runs during the repair. Once Escape has been refused, stayedOpen makes later calls return at
    // once, which is why exactly one question is expected afterwards.
    repair.OnProgress = [&] {
        if (stayedOpen || !repair.Processing())
            return;
        // The answer has to be in place before Escape, because the question is asked and answered
        // inside that call.
        messages->answers = {vmx::mrNo};
        pressEscape(&form);
        stayedOpen = form.isVisible();
        EXPECT_EQ(form.btnStart->text(), q("Stop"));
        EXPECT_FALSE(form.gbDestination->isEnabled());
    };
    form.btnStart->click();
    ASSERT_TRUE(testing_support::waitUntil([&] { return !repair.Processing(); }));
    EXPECT_TRUE(stayedOpen);
    // Fatal, since the next line indexes the first message.
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown[0].second, q("Stop repair?"));
    EXPECT_TRUE(form.mmoLog->toPlainText().contains(q("Records copied: 500"))) << form.mmoLog->toPlainText().toStdString();
    EXPECT_EQ(form.btnStart->text(), q("Start"));
    EXPECT_TRUE(form.gbDestination->isEnabled());
    // With the repair finished, the same key now closes the form.
    pressEscape(&form);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(ToolFormsTest, RepairDialogPlacesTheFileNameBesideItsRadioButtonAtAnySize)
{
    taviro::TRepairDatabase repair(&db);
    taviro::TfrmRepair form(repair);
    form.show();
    auto g = vmx::GetUxGuide();
    for (const int extraWidth : {0, 200}) {
        form.resize(form.minimumWidth() + extraWidth, form.minimumHeight() + 50);
        // The layout must settle after the resize before any geometry is read.
        testing_support::processPendingEvents();
        const QRect radio = form.rbNewDatabase->geometry();
        const QRect edit = form.edFileName->geometry();
        const QRect button = form.btnFileName->geometry();
        // Centres of rectangles are whole pixels: from top 0, a height of 20 gives 9 and a height
        // of 21 gives 10, so a difference of one is still centred.
        EXPECT_LE(std::abs(edit.center().y() - radio.center().y()), 1) << extraWidth;
        EXPECT_EQ(edit.height(), g->GetTextBoxHeight());
        // The edit starts after the caption's measured width, so its place follows the font and
        // the text.
        EXPECT_EQ(edit.left(), radio.left() + form.fontMetrics().horizontalAdvance(form.rbNewDatabase->text())
                                   + g->GetRadioButtonHeight() + g->GetSpacingRelatedControlsHorz());
        // QRect::right() is the last pixel inside: an edit at 100 that is 50 wide ends at 149, and
        // the button starts at 150.
        EXPECT_EQ(button.left(), edit.right() + 1);
        EXPECT_EQ(button.top(), edit.top());
        EXPECT_EQ(button.width(), button.height()) << "the button is square";
        EXPECT_EQ(button.right(), radio.right()) << "and ends where the radio button does at width +" << extraWidth;
        EXPECT_EQ(form.rbSameDatabase->geometry().bottom() + g->GetSpacingSmallestSpaceBetweenControlsVert() + 1, radio.top());
        const QRect destination = form.gbDestination->geometry();
        EXPECT_EQ(destination.left(), g->GetSpacingDialogBoxMarginHorz());
        EXPECT_EQ(destination.right() + 1 + g->GetSpacingDialogBoxMarginHorz(), form.width());
        EXPECT_LT(destination.bottom(), form.gbLog->mapTo(&form, QPoint(0, 0)).y());
        EXPECT_EQ(form.pnlBottom->geometry().bottom() + 1, form.height());
        EXPECT_EQ(form.btnStart->geometry().bottom() + 1 + g->GetSpacingDialogBoxMarginVert(), form.pnlBottom->height());
    }
}

TEST_F(ToolFormsTest, RandomDataDialogTakesTheCountAndReportsTheRun)
{
    taviro::TGenerateRandomData generator(&db, q("t"));
    // Set before the form is built, which shows this count in its edit.
    generator.RandomRecordCount = 150;
    taviro::TfrmGenerateRandomData form(generator);
    form.show();
    EXPECT_EQ(form.FRecordCountEdit->text(), q("150"));
    form.FRecordCountEdit->setText(q("x"));
    EXPECT_FALSE(form.FStartButton->isEnabled());
    form.FRecordCountEdit->setText(q("120"));
    ASSERT_TRUE(form.FStartButton->isEnabled());
    form.FStartButton->click();
    ASSERT_TRUE(testing_support::waitUntil([&] { return !generator.Generating(); }));
    // The 500 rows of the fixture plus the 120 generated.
    EXPECT_EQ(db.GetStringValue(q("select count(*) from t")), q("620"));
    EXPECT_TRUE(form.FProgressLabel->text().startsWith(q("Generating... 120/120  Time: ")));
    EXPECT_TRUE(generator.DataModified());
    form.FCloseButton->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(generator.RandomRecordCount, 120);
}

// Every row refused by a long CHECK: the message wraps inside the dialog, which stays on the
// screen with its Close button, however long the message.
TEST_F(ToolFormsTest, RandomDataDialogWrapsALongRefusalWithinTheScreen)
{
    QString check = q("b is null");
    // Starts at 9 characters and adds 22 a turn, so 27 turns reach 603. Only null or a text of
    // 100000 to 100026 characters passes the check.
    for (int i = 0; check.size() < 600; ++i)
        check += QStringLiteral(" or length(b) = %1").arg(100000 + i);
    db.Execute(QStringLiteral("create table c(a integer, b text check (%1))").arg(check));
    taviro::TGenerateRandomData generator(&db, q("c"));
    generator.RandomRecordCount = 3;
    taviro::TfrmGenerateRandomData form(generator);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QRect screen = form.screen()->availableGeometry();
    form.FStartButton->click();
    ASSERT_TRUE(testing_support::waitUntil([&] { return !generator.Generating(); }));
    testing_support::processPendingEvents();
    const QString text = form.FProgressLabel->text();
    ASSERT_TRUE(text.startsWith(q("Unable to generate random data. CHECK constraint failed"))) << text.toStdString();
    // Proves the message needs wrapping; with a short one the size checks below would show
    // nothing.
    ASSERT_GT(form.FProgressLabel->fontMetrics().horizontalAdvance(text), screen.width()) << "a message that would not fit";
    EXPECT_TRUE(screen.contains(form.frameGeometry())) << form.frameGeometry().width() << " on " << screen.width();
    EXPECT_TRUE(form.rect().contains(QRect(form.FCloseButton->mapTo(&form, QPoint(0, 0)), form.FCloseButton->size())));
    // All of the message shows: its lines fit the label's height.
    EXPECT_TRUE(form.FProgressLabel->wordWrap());
    EXPECT_GE(form.FProgressLabel->height(), form.FProgressLabel->heightForWidth(form.FProgressLabel->width()));
    EXPECT_LE(form.FProgressLabel->geometry().right(), form.FProgressLabel->parentWidget()->width());
    form.FCloseButton->click();
    EXPECT_FALSE(form.isVisible());
}

// The cells the user selected in a real grid, and only those, take the value.
TEST_F(ToolFormsTest, CellToolsSetTheCellsOfTheGridsSelection)
{
    db.Execute(q("create table c(id integer primary key, a text, b text, c text);"
                 "insert into c values (1, 'a1', 'b1', 'c1'), (2, 'a2', 'b2', 'c2'), (3, 'a3', 'b3', 'c3'), "
                 "(4, 'a4', 'b4', 'c4')"));
    vmx::TDLTable table;
    table.SetDatabase(&db);
    table.SetTableName(q("c"));
    table.Open();
    vmx::TDataSource source;
    source.SetDataSet(&table);
    vmx::TVmxDBGridDX grid;
    grid.resize(640, 400);
    grid.show();
    grid.SetDataSource(&source);
    testing_support::processPendingEvents();
    QAbstractItemModel &model = *grid.View()->model();
    QItemSelectionModel &selection = *grid.View()->selectionModel();
    // Reads the stored rows rather than the grid, with a dash for null, as in 2:a2--.
    const auto rows = [&] {
        return db.GetStringValue(q("select group_concat(id || ':' || ifnull(a, '-') || ifnull(b, '-') || ifnull(c, '-'), ' ') "
                                   "from c"));
    };

    grid.SetCellSelect(true);
    // Model indexes count from zero and column 0 is id, so this block is b and c of ids 2 and 3.
    selection.select(QItemSelection(model.index(1, 2), model.index(2, 3)), QItemSelectionModel::ClearAndSelect);
    taviro::SetCells(&grid, &db, vmx::Value::null());
    EXPECT_EQ(rows(), q("1:a1b1c1 2:a2-- 3:a3-- 4:a4b4c4"));
    testing_support::processPendingEvents();

    // Whole rows: the focused column's cells, after the user typed the value.
    grid.SetCellSelect(false);
    // The current cell picks column a. It is set before the selection because moving it can change
    // what is selected.
    grid.View()->setCurrentIndex(model.index(3, 1));
    selection.select(QItemSelection(model.index(0, 0), model.index(0, 3)),
                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Select without Clear adds id 4 to the already selected id 1.
    selection.select(QItemSelection(model.index(3, 0), model.index(3, 3)), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The callback stands in for the user's input: an SQL literal with its quotes, stored as plain
    // x.
    EXPECT_TRUE(taviro::SetCellsToValue(&grid, &db, [](QString &text) {
        text = q("'x'");
        return true;
    }));
    EXPECT_EQ(rows(), q("1:xb1c1 2:a2-- 3:a3-- 4:xb4c4"));
    EXPECT_FALSE(db.InTransaction());
    // The grid lets go of the source while the source and the table still exist.
    grid.SetDataSource(nullptr);
}

} // namespace
