/*
 * Checks a database grid widget from the outside, over a real SQLite file in a temporary
 * directory. A typical test creates its tables, opens a query whose rows pass from database to
 * dataset to data source to grid, drives the grid by calls or by sent mouse, key, wheel and
 * tooltip events, and compares cell texts, pixels, selection and dataset state. Column rebuilds
 * and row counts arrive in queued calls, so pending events are processed before such results are
 * read. Three row numbers occur: the model's row inside the view's window, the data row counted
 * from 0 over the whole dataset, and RecNo, which counts from 1.
 */
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "Vmx.DBGrid.Cells.h"
#include "Vmx.Data.BufferedData.h"
#include "Vmx.DBGrid.DX.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.SQLDataSet.h"
#include "Vmx.SQLite3.Table.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QHelpEvent>
#include <QBuffer>
#include <QHeaderView>
#include <QImageWriter>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

using namespace vmx;
using namespace testing_support;

namespace {

QString q(const char *s)
{
    return QString::fromUtf8(s);
}

// A red PNG padded with zero bytes to exactly size bytes (readers stop at its end marker).
QByteArray paddedPng(int size)
{
    // The encoded picture has to be no longer than size. Were it longer, the count of padding
    // bytes would be negative, nothing would be appended, and the result would miss the exact
    // length the limit test depends on.
    QImage image(12, 12, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "PNG").write(image);
    bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

// Counts the rebuilds of the columns and lets a test ask for updates.
class CountingGrid : public TVmxDBGridDX
{
public:
    int rebuilds = 0;
    // The answer given for every column alike, whatever its type. A test that turns it on can
    // therefore tell what the grid decides from the column's type and what from the key.
    bool foreignKeys = false;
    int dblClicks = 0;
    int recordEdits = 0;
    // What a double click's command does besides being counted (it may fail).
    std::function<void()> onDoubleClick;
    // Gives tests access to the protected request for a rebuild. The rebuild itself comes later,
    // from the event loop, and several requests before that share one.
    void requestUpdate() { UpdateColumns(); }
    // Replaces the real record editor without calling the base class, so no dialog can stop a
    // test. The count goes up before the callback runs, so a command that throws is still counted.
    void EditRecord() override
    {
        ++recordEdits;
        if (onDoubleClick)
            onDoubleClick();
    }

protected:
    // Counts and then does the real work; without the call to the base class the grid would have
    // no columns to test.
    void RebuildColumns() override
    {
        ++rebuilds;
        TVmxDBGridDX::RebuildColumns();
    }
    // Like EditRecord, this only counts and runs the callback, so the grid's own double-click
    // action stays out of the tests.
    void DoDblClick() override
    {
        ++dblClicks;
        if (onDoubleClick)
            onDoubleClick();
    }
    bool IsForeignKeyColumn(int) const override { return foreignKeys; }
};

// Runs the event loop until the timer fires (or gives up after ten seconds).
void waitForTimeout(const QTimer &timer)
{
    // The queued connection puts the quit behind the timeout signal, so the slots the grid
    // connected directly have finished when this returns and the caller can look at their effect.
    // A timer that is not running costs the full ten seconds and then fails in the caller's
    // checks, not here.
    QEventLoop loop;
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
}

// Wires database, dataset, data source and grid together anew for each test. Members are destroyed
// in reverse order of declaration, so the grid goes before the source and dataset it reads from,
// the dataset before its database, and the database before the directory that holds its file. Keep
// that order when adding members.
class GridTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A missing library ends the set-up here, before a database object is made; googletest
        // then skips the test body but still runs TearDown.
        ASSERT_TRUE(SQLite3Driver()->sqlite3drv_load_library(q("libsqlite3.so.0")));
        db = std::make_unique<TDLSQLiteDatabase>();
        db->SetFileName(dir.file(q("grid.db")));
        db->CreateDatabase(0, 4096, q("UTF-8"), QByteArray());
        source.SetDataSet(&ds);
        ds.SetDatabase(db.get());
        grid.resize(640, 400);
        // The grid has to be shown at a fixed size: visualRect, the number of visible rows, the
        // scroll bar's page and the grabbed pixels all depend on a laid-out viewport.
        grid.show();
    }
    void TearDown() override
    {
        // The grid lets go of the source before the dataset closes, so closing does not send it
        // through another round of updates.
        grid.SetDataSource(nullptr);
        ds.Close();
    }

    // Runs a query and shows it. The grid is attached only once the dataset is open, and the
    // events are processed so that the queued column rebuild is done when the test goes on. Until
    // a test calls this, the grid has no data source at all.
    void open(const char *sql)
    {
        ds.SetSQLStr(q(sql));
        ds.Open();
        grid.SetDataSource(&source);
        processPendingEvents();
    }

    // 5,000 numbered rows, all counted: more than the view's window holds.
    void openCountedRows()
    {
        // The recursive query numbers the rows from 1, so data row r holds id r + 1 and the label
        // 'row ' followed by r + 1; data row 3000, for one, reads 'row 3001'.
        db->Execute(q("create table n(id integer primary key, label text)"));
        db->Execute(q("with recursive c(x) as (select 1 union all select x + 1 from c where x < 5000) "
                      "insert into n select x, 'row ' || x from c"));
        open("select * from n");
        // Going to the last record makes the dataset read to the end, which settles the count at
        // 5,000. First then puts the cursor back on record 1, where the tests expect to start.
        ds.Last();
        ds.First();
        processPendingEvents();
    }

    // Asked for anew at each call instead of being kept, so the helpers follow whatever model the
    // view has at that moment.
    QAbstractItemModel &model() { return *grid.View()->model(); }
    // Takes a row of the view's window, not of the dataset. The two agree only while the window
    // starts at the first record; tests that scroll go through IndexOfDataRow instead. An index
    // outside the model yields an empty string.
    QString cell(int row, int column) { return model().index(row, column).data().toString(); }
    // Paints the viewport and reads one pixel four to the right of and below the cell's corner,
    // clear of grid lines and cell edges. The mask drops the alpha byte, so pure red compares as
    // 0xFF0000.
    QRgb pixelOf(int row, int column)
    {
        const QRect rect = grid.View()->visualRect(model().index(row, column));
        return grid.View()->viewport()->grab().toImage().pixel(rect.topLeft() + QPoint(4, 4)) & 0xFFFFFF;
    }

    TempDir dir;
    std::unique_ptr<TDLSQLiteDatabase> db;
    TDLSQLDataSet ds;
    TDataSource source;
    CountingGrid grid;
};

} // namespace

// The limit is inclusive: a blob of exactly MaxBlobSize bytes is drawn as a picture, one byte more
// shows the text '(blob)'. Row 3 holds two bytes that are no picture and gets the same text though
// it is tiny.
TEST_F(GridTest, NullBlobAndPictureCellsFollowTheSwitchesAndTheSizeLimit)
{
    db->Execute(q("create table b(id integer, t text, data blob)"));
    db->Execute(q("insert into b values(1, null, null), (2, 'two', ?), (3, 'three', ?), (4, 'four', x'0102')"),
                {Value(paddedPng(MaxBlobSize)), Value(paddedPng(MaxBlobSize + 1))});
    open("select * from b order by id");
    ASSERT_EQ(model().columnCount(), 3);
    EXPECT_EQ(cell(0, 1), q("(null)"));
    EXPECT_EQ(cell(0, 2), q("(null)"));
    EXPECT_EQ(pixelOf(1, 2), 0xFF0000u) << "a picture at the limit is drawn";
    EXPECT_EQ(cell(2, 2), q("(blob)")) << "one byte more is left unloaded";
    EXPECT_EQ(cell(3, 2), q("(blob)"));

    grid.SetShowNullValues(false);
    EXPECT_EQ(cell(0, 1), QString());
    // With pictures off, the row that was drawn red a moment ago has to show the text instead.
    // Checking both the text and the pixel catches a picture that is still painted behind the
    // label.
    grid.SetShowImages(false);
    processPendingEvents();
    EXPECT_EQ(cell(1, 2), q("(blob)"));
    EXPECT_NE(pixelOf(1, 2), 0xFF0000u);
}

// A text is cut at 1,024 characters only when no blank occurs before that point. Thus 1,024
// letters stay, 1,025 become 1,024 plus '(...)', and 5,000 letters with a blank at position 9 stay
// whole. A blank at position 1,025 comes too late to help.
TEST_F(GridTest, LongTextsAreCutUnlessTheyBreakEarly)
{
    const QString exact(1024, u'a'), over(1025, u'a');
    QString early(5000, u'b');
    early[9] = u' ';
    QString lateBlank = over + u' ';
    EXPECT_EQ(CutCellText(exact), exact);
    EXPECT_EQ(CutCellText(over), QString(1024, u'a') + q("(...)"));
    EXPECT_EQ(CutCellText(early), early);
    EXPECT_EQ(CutCellText(lateBlank), QString(1024, u'a') + q("(...)"));

    db->Execute(q("create table t(x text)"));
    db->Execute(q("insert into t values(?)"), {Value(over)});
    open("select * from t");
    EXPECT_EQ(cell(0, 0), QString(1024, u'a') + q("(...)"));
}

// Painting time must depend on the cell and not on the value. The table calls the trimming
// function directly with exact results; the second half checks that the grid's size hints and row
// heights really go through it.
TEST_F(GridTest, ACellPaintsAndSizesOnlyWhatFitsWhateverTheValuesSize)
{
    const QString ellipsis(QChar(0x2026));
    // Forty thousand times five characters. The early blank matters: it keeps this text from being
    // cut at 1,024 characters, so only the limit by width can shorten it.
    const QString words = QString(q("word ")).repeated(40000); // 200,000 characters, a blank early
    const QString lines = QString(q("line\n")).repeated(100);
    // The expected lengths follow from the width in pixels, counting at least one pixel a
    // character: a width of 100 keeps 101 characters on one line and 101 * 64 = 6,464 when
    // wrapped. The 100 short lines stop after 64, which is 64 * 5 - 1 = 319 characters, since the
    // last line break is dropped before the ellipsis. With no width to go by, 1,024 characters
    // remain.
    struct Case
    {
        const char *what;
        QString text;
        int width;
        bool wrap;
        QString painted;
    } cases[] = {
        {"short", q("abc"), 100, false, q("abc")},
        {"first line only", q("first\r\nsecond"), 100, false, q("first") + ellipsis},
        {"a long line is cut where it cannot fit", words, 100, false, words.left(101)},
        {"no width", QString(5000, u'a'), 0, false, QString(1024, u'a')},
        {"wrapped lines up to 64", lines, 100, true, lines.left(64 * 5 - 1) + ellipsis},
        {"a wrapped long line up to 64 of its width", words, 100, true, words.left(101 * 64) + ellipsis},
        {"a wrapped short text stays", lines.left(20), 100, true, lines.left(20)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CellTextToPaint(c.text, c.width, c.wrap), c.painted) << c.what;

    // Through the grid: values of 200,000 characters size (and so paint) like short ones.
    db->Execute(q("create table big(v text)"));
    // Three kinds of long value: one with blanks throughout, one whose first line is short and
    // whose second is huge, and one solid run without a blank. The short 'x' is a fourth row that
    // the loops below do not visit.
    db->Execute(q("insert into big values(?), (?), (?), ('x')"),
                {Value(words), Value(q("head\n") + QString(200000, u'z')), Value(QString(200000, u'y'))});
    open("select * from big");
    QTableView *view = grid.View();
    view->setColumnWidth(0, 300);
    // Asks the delegate for its size with an option filled in by hand the way the view would,
    // including the wrap flag, which has to follow the view's present setting because the test
    // switches automatic heights on in between.
    auto hint = [&](int row) {
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.rect = view->visualRect(model().index(row, 0));
        option.features = view->wordWrap() ? QStyleOptionViewItem::WrapText : QStyleOptionViewItem::None;
        return view->itemDelegateForIndex(model().index(row, 0))->sizeHint(option, model().index(row, 0));
    };
    // The widest glyph makes this an upper bound for any font: a column of 300 pixels may measure
    // at most 301 characters, and 20 pixels are left for margins.
    const int charWidth = view->fontMetrics().maxWidth();
    for (int row = 0; row < 3; ++row)
        EXPECT_LE(hint(row).width(), 301 * charWidth + 20) << row;
    grid.SetCellAutoHeight(true);
    processPendingEvents();
    // 64 lines of 301 characters wrap into a few hundred lines of words, where the whole text
    // would take thousands.
    const int lineHeight = view->fontMetrics().lineSpacing();
    for (int row = 0; row < 3; ++row) {
        EXPECT_LE(hint(row).height(), 1000 * lineHeight) << row;
        EXPECT_LE(view->rowHeight(row), 1000 * lineHeight) << row;
    }
    // The lower bound guards the other side: without it, a trim that leaves a single line would
    // pass the limits above.
    EXPECT_GE(view->rowHeight(0), 10 * lineHeight) << "a long text still takes many lines";
}

// The ink of a text drawn into an image of the rectangle's size: its bounding box.
template <class Draw>
QRect inkOf(const QSize &size, Draw draw)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    draw(painter);
    painter.end();
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

// DrawLine is a faster way to draw simple text and reports through its result whether it did so.
// Its ink box is compared with QPainter::drawText for each alignment; the text includes accented
// letters to cover the upper half of Latin-1.
TEST_F(GridTest, LatinLinesAreDrawnWhereTheGeneralLayoutDrawsThem)
{
    const QFont font = grid.View()->font();
    const TCharWidths widths(font);
    const QRect rect(0, 0, 200, 24);
    const QString text = q("note 00000042 \xc3\xa9t\xc3\xa9");
    for (const Qt::Alignment alignment : {Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignRight | Qt::AlignVCenter,
                                          Qt::AlignHCenter | Qt::AlignVCenter, Qt::AlignLeft | Qt::AlignTop}) {
        const QRect general = inkOf(rect.size(), [&](QPainter &p) {
            p.setFont(font);
            p.drawText(rect, int(alignment) | Qt::TextSingleLine, text);
        });
        bool drawn = false;
        const QRect own = inkOf(rect.size(), [&](QPainter &p) { drawn = widths.DrawLine(&p, rect, alignment, text); });
        // If DrawLine declined, its box would be empty and the comparisons below would fail with
        // misleading numbers, so this is settled first; the same goes for an empty reference
        // drawing.
        ASSERT_TRUE(drawn) << int(alignment);
        ASSERT_FALSE(general.isEmpty());
        // Kerning, which the glyph path leaves out, may move a glyph by a pixel or two.
        EXPECT_LE(std::abs(own.top() - general.top()), 1) << int(alignment);
        EXPECT_LE(std::abs(own.bottom() - general.bottom()), 1) << int(alignment);
        EXPECT_LE(std::abs(own.left() - general.left()), 2) << int(alignment);
        EXPECT_LE(std::abs(own.right() - general.right()), 2) << int(alignment);
    }
    // Anything past Latin-1, or a control character, is left to the general layout.
    QImage image(rect.size(), QImage::Format_RGB32);
    QPainter painter(&image);
    EXPECT_FALSE(widths.DrawLine(&painter, rect, Qt::AlignLeft, q("\xe2\x86\x92 arrow")));
    EXPECT_FALSE(widths.DrawLine(&painter, rect, Qt::AlignLeft, q("tab\there")));
}

// With Qt::NoPen the grid draws its own lines. Switching the view to a solid pen makes the table
// view stroke its lines over them, so two equal images prove that both sets fall on the same
// pixels in the same colour. Alternate row colours and a current cell add more backgrounds for the
// lines to cross.
TEST_F(GridTest, GridLinesAndLabelsLookAsTheTableViewAndTheStyleDrawThem)
{
    db->Execute(q("create table g(id integer, name text, data blob)"));
    db->Execute(q("insert into g values (1, 'one', x'00'), (2, null, null), (3, 'three', x'01')"));
    open("select * from g");
    QTableView *view = grid.View();
    grid.SetAlternateRowColor(true);
    view->setCurrentIndex(model().index(2, 1));
    processPendingEvents();
    auto shot = [&] { return view->viewport()->grab().toImage(); };
    const QImage own = shot();
    // The table view strokes the same lines itself with a visible grid pen.
    view->setGridStyle(Qt::SolidLine);
    EXPECT_EQ(own, shot()) << "the grid's own lines differ from the table view's";
    view->setGridStyle(Qt::NoPen);
    // Scrolled sideways only a part of the viewport is painted anew.
    view->setColumnWidth(1, 900);
    view->horizontalScrollBar()->setValue(37);
    processPendingEvents();
    const QImage scrolled = shot();
    view->setGridStyle(Qt::SolidLine);
    EXPECT_EQ(scrolled, shot());

    // The "(null)" label of a blob is drawn in the dimmed text colour.
    view->setGridStyle(Qt::NoPen);
    view->horizontalScrollBar()->setValue(0);
    const QModelIndex label = model().index(1, 2);
    ASSERT_EQ(label.data().toString(), q("(null)"));
    QStyleOptionViewItem option;
    option.initFrom(view);
    // The cell is moved to the origin because the image is only as large as the cell; with its
    // place in the viewport the delegate would paint outside the image.
    option.rect = QRect(QPoint(), view->visualRect(label).size());
    QImage image(option.rect.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    view->itemDelegateForIndex(label)->paint(&painter, option, label);
    painter.end();
    // The darkest pixel stands for the ink of the label. It has to be darker than the white
    // ground, yet lighter than halfway between the dimmed and the normal text colour: with
    // lightnesses of 120 and 0, for example, it must stay above 60.
    QColor darkest = Qt::white;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).lightness() < darkest.lightness())
                darkest = image.pixelColor(x, y);
    // Glyph edges may be tinted per colour channel, so the ink is compared by its lightness.
    const QColor dimmed = option.palette.color(QPalette::Disabled, QPalette::Text);
    EXPECT_LT(darkest.lightness(), 255) << "the label is drawn";
    EXPECT_GT(darkest.lightness(), (dimmed.lightness() + option.palette.color(QPalette::Text).lightness()) / 2)
        << "the label is drawn dimmed, not in the text colour";
}

// Painting rows makes the dataset load more of them. That must neither move its cursor nor fire
// its scroll event, and the scroll bar may learn the larger count only afterwards, because a range
// that changes during painting would alter the layout being painted.
TEST_F(GridTest, ReadingRowsNeverMovesTheCursorAndTheCountFollowsLater)
{
    db->Execute(q("create table n(id integer primary key, label text)"));
    db->Execute(q("with recursive c(x) as (select 1 union all select x + 1 from c where x < 5000) "
                  "insert into n select x, 'row ' || x from c"));
    open("select * from n");
    int scrolls = 0;
    ds.AfterScroll = [&](TDataSet &) { ++scrolls; };
    QScrollBar *bar = grid.RowScrollBar();
    // A scroll bar's maximum is the highest top row, so the page has to be added to get the number
    // of rows: 5,000 rows with a page of 15 give a maximum of 4,985.
    auto rowsKnown = [bar] { return bar->maximum() + bar->pageStep(); };
    const int rowsBefore = rowsKnown();
    // The test means something only while the dataset has read part of the table; with all 5,000
    // rows known from the start, the count could not grow.
    ASSERT_GT(rowsBefore, 0);
    ASSERT_LT(rowsBefore, 5000);
    bar->setValue(bar->maximum());
    // The grab forces a paint at once, and with it the reading of the rows at the bottom, without
    // running the event loop that would deliver the queued count.
    grid.View()->viewport()->grab();
    EXPECT_EQ(grid.IndexOfDataRow(rowsBefore - 1, 1).data().toString(), q("row %1").arg(rowsBefore));
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_EQ(scrolls, 0);
    EXPECT_EQ(rowsKnown(), rowsBefore) << "the count changes only in a queued call";
    processPendingEvents();
    EXPECT_GT(rowsKnown(), rowsBefore);

    // The user's move is the dataset's move.
    grid.View()->setCurrentIndex(grid.IndexOfDataRow(rowsBefore - 10, 0));
    // Data row rowsBefore - 10 counts from 0 and RecNo from 1, hence the difference of one. Last
    // then finds the true end: 5,000 rows, with the current one at data row 4999.
    EXPECT_EQ(ds.RecNo(), rowsBefore - 9);
    ds.Last();
    processPendingEvents();
    EXPECT_EQ(rowsKnown(), 5000);
    EXPECT_EQ(grid.DataRow(grid.View()->currentIndex()), 4999);
}

// The model holds only a stretch of the rows. DataRow turns one of its indexes into a row of the
// dataset, and IndexOfDataRow goes the other way and gives an invalid index when the row lies
// outside the stretch. The row scroll bar runs over the whole dataset.
TEST_F(GridTest, TheViewHoldsAWindowOfTheRowsThatMovesWithTheScrollBarAndTheKeys)
{
    openCountedRows();
    QTableView *view = grid.View();
    QScrollBar *bar = grid.RowScrollBar();
    ASSERT_EQ(bar->maximum() + bar->pageStep(), 5000);
    EXPECT_LT(model().rowCount(), 5000) << "the view never holds every row";
    // The data row in the viewport's top left corner. It has to equal the scroll bar's value after
    // each move, since the bar counts rows and not pixels.
    auto topRow = [&] { return grid.DataRow(view->indexAt(QPoint(1, 1))); };

    bar->setValue(3000);
    EXPECT_EQ(topRow(), 3000);
    EXPECT_EQ(view->indexAt(QPoint(1, 1)).data().toString(), q("3001"));
    view->setCurrentIndex(grid.IndexOfDataRow(3100, 1));
    EXPECT_EQ(ds.RecNo(), 3101);

    // Scrolling on moves the window; the current and selected row stay with their record.
    const int windowRows = model().rowCount();
    // Row 3100 is now above the screen but still within the window, so the view can keep it
    // current. The window has moved and kept its size, which means the same record now sits at
    // another model row.
    bar->setValue(3130);
    EXPECT_EQ(topRow(), 3130);
    EXPECT_EQ(model().rowCount(), windowRows);
    EXPECT_EQ(grid.DataRow(view->currentIndex()), 3100);
    ASSERT_EQ(view->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(grid.DataRow(view->selectionModel()->selectedRows().first()), 3100);

    // Far away the record leaves the window; back again it is current once more.
    bar->setValue(0);
    // The view has no index for a row outside its window, so its current index becomes invalid.
    // The dataset's cursor stays on record 3101, and that is what the grid restores the index from
    // on the way back.
    EXPECT_FALSE(view->currentIndex().isValid());
    EXPECT_EQ(ds.RecNo(), 3101);
    bar->setValue(3090);
    EXPECT_EQ(grid.DataRow(view->currentIndex()), 3100);

    // Down on the window's last row moves the window, the screen and the dataset on.
    const int last = grid.DataRow(model().index(model().rowCount() - 1, 0));
    view->setCurrentIndex(grid.IndexOfDataRow(last, 1));
    pressKey(view, Qt::Key_Down);
    EXPECT_EQ(grid.DataRow(view->currentIndex()), last + 1);
    EXPECT_EQ(ds.RecNo(), last + 2);
    EXPECT_EQ(view->currentIndex().data().toString(), q("row %1").arg(last + 2));
    EXPECT_GT(topRow() + grid.VisibleRowCount(), last + 1) << "the screen follows the current row";

    // The wheel scrolls through all the rows.
    const int before = bar->value();
    const QPoint at = view->viewport()->rect().center();
    // An angle delta of -120 is one notch of the wheel towards the user, which scrolls down.
    QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_GT(bar->value(), before);
    EXPECT_EQ(topRow(), bar->value());

    // Deleting the selection deletes the records it shows.
    view->setCurrentIndex(grid.IndexOfDataRow(bar->value() + 1, 0));
    // The id is read before the deletion, as the index shows another record afterwards. The two
    // counts together prove that this record went and no other.
    const QString id = view->currentIndex().data().toString();
    grid.DeleteSelected(false);
    EXPECT_EQ(db->GetStringValue(q("select count(*) from n where id = ") + id), q("0"));
    EXPECT_EQ(db->GetStringValue(q("select count(*) from n")), q("4999"));
}

// Selected rows that leave the window are remembered by the grid by data row, since the view's
// selection model can only hold indexes of the present model. GetSelectedRows joins both parts.
TEST_F(GridTest, RowsSelectedAndScrolledOutOfTheWindowStaySelectedUntilANewSelectionStarts)
{
    openCountedRows();
    QTableView *view = grid.View();
    QScrollBar *bar = grid.RowScrollBar();
    QList<int> picked;
    for (int row = 10; row <= 20; ++row)
        picked << row;
    // Opening and moving the cursor may have left a row selected; clearing first makes the lists
    // below exact.
    grid.ClearSelection();
    view->selectionModel()->select(QItemSelection(grid.IndexOfDataRow(10, 0), grid.IndexOfDataRow(20, 1)),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);

    bar->setValue(4000);
    ASSERT_FALSE(grid.IndexOfDataRow(10, 0).isValid()) << "the rows left the window";
    view->selectionModel()->select(grid.IndexOfDataRow(4001, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(grid.GetSelectedRows(), picked + QList<int>{4001});
    // Eleven rows from 10 to 20 plus row 4001.
    EXPECT_EQ(grid.GetSelectedCount(), 12);

    bar->setValue(0);
    QList<int> shown;
    for (const QModelIndex &index : view->selectionModel()->selectedRows())
        shown << grid.DataRow(index);
    // The selection model promises no order for its rows, so they are sorted before the
    // comparison. GetSelectedRows is compared as it comes, since ascending order is part of what
    // is expected of it.
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, picked) << "back in the window, the rows show selected again";
    EXPECT_EQ(grid.GetSelectedRows(), picked + QList<int>{4001});

    // A plain click starts a new selection: rows parked far away go as well.
    QWidget *viewport = view->viewport();
    clickWidget(viewport, view->visualRect(grid.IndexOfDataRow(2, 0)).center());
    EXPECT_EQ(grid.GetSelectedRows(), QList<int>{2});
    bar->setValue(4000);
    // Row 2 is still selected but outside the window, so the view shows nothing while the grid
    // still reports it.
    EXPECT_TRUE(view->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(grid.GetSelectedRows(), QList<int>{2});
}

// Shift extends from where the selection began, even when that row has left the view's window.
TEST_F(GridTest, ShiftExtendsFromTheAnchorOutsideTheWindow)
{
    openCountedRows();
    QTableView *view = grid.View();
    QScrollBar *bar = grid.RowScrollBar();
    QWidget *viewport = view->viewport();
    // Sends press and release straight to the viewport with the given modifiers. The assertion
    // leaves only this lambda, so after a failure the rest of the test still runs with no click
    // made.
    auto click = [&](int row, int column, Qt::KeyboardModifiers modifiers) {
        const QModelIndex index = grid.IndexOfDataRow(row, column);
        ASSERT_TRUE(index.isValid()) << "row " << row << " is not in the window";
        const QPoint at = view->visualRect(index).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          modifiers);
        QApplication::sendEvent(viewport, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            modifiers);
        QApplication::sendEvent(viewport, &release);
    };
    auto rowsFrom = [](int first, int last) {
        QList<int> rows;
        for (int row = first; row <= last; ++row)
            rows << row;
        return rows;
    };
    auto shownSelected = [&] {
        QList<int> rows;
        for (const QModelIndex &index : view->selectionModel()->selectedRows())
            rows << grid.DataRow(index);
        std::sort(rows.begin(), rows.end());
        return rows;
    };

    // Whole rows: the anchor's row is far out of the window when Shift+click extends.
    click(10, 1, Qt::NoModifier);
    bar->setValue(4000);
    ASSERT_FALSE(grid.IndexOfDataRow(10, 0).isValid());
    click(4005, 1, Qt::ShiftModifier);
    EXPECT_EQ(grid.GetSelectedRows(), rowsFrom(10, 4005));
    EXPECT_EQ(ds.RecNo(), 4006) << "the clicked row is the current one";
    // The view can show only its own part of the range, so the selected rows on view start at the
    // window's first row and not at the anchor, row 10.
    EXPECT_EQ(shownSelected(), rowsFrom(grid.DataRow(model().index(0, 0)), 4005));
    // A second extension replaces the first rather than adding to it.
    click(4002, 1, Qt::ShiftModifier);
    EXPECT_EQ(grid.GetSelectedRows(), rowsFrom(10, 4002));
    bar->setValue(0);
    EXPECT_EQ(shownSelected().first(), 10);
    // Rows 10 to 4002, both included: 4002 - 10 + 1 = 3993.
    EXPECT_EQ(grid.GetSelectedCount(), 3993);

    // With Ctrl too, what was selected before stays.
    click(3, 0, Qt::NoModifier);
    // The Ctrl click adds row 5 and makes it the new anchor. The extension therefore runs from 5
    // to 2001, row 3 stays selected by itself, and row 4 is left out.
    click(5, 0, Qt::ControlModifier);
    bar->setValue(2000);
    click(2001, 0, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(grid.GetSelectedRows(), QList<int>{3} + rowsFrom(5, 2001));

    // Cells: the rectangle runs from the anchor's cell, columns included.
    grid.SetCellSelect(true);
    bar->setValue(0);
    grid.ClearSelection();
    click(12, 1, Qt::NoModifier);
    bar->setValue(3000);
    click(3003, 0, Qt::ShiftModifier);
    // 2,992 rows times two columns make 5,984 cells. The anchor is in column 1 and the click in
    // column 0, so the rectangle has to span both columns although it is drawn from right to left.
    EXPECT_EQ(grid.GetSelectedCount(), (3003 - 12 + 1) * 2);
    EXPECT_EQ(grid.GetSelectedFieldNames(), (QStringList{q("id"), q("label")}));

    // The keys extend from the anchor as well, and shrink back once the window has moved on.
    grid.SetCellSelect(false);
    bar->setValue(0);
    click(0, 0, Qt::NoModifier);
    for (int i = 0; i < 20; ++i)
        pressKey(view, Qt::Key_PageDown, Qt::ShiftModifier);
    const int bottom = grid.DataRow(view->currentIndex());
    // Fails if twenty pages are too few to leave the first window; in that case the check of the
    // keys would not exercise the moved window at all.
    ASSERT_GT(bottom, 300) << "the selection ran past the window it started in";
    EXPECT_EQ(grid.GetSelectedRows(), rowsFrom(0, bottom));
    pressKey(view, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(grid.GetSelectedRows(), rowsFrom(0, bottom - 1));
}

// Closing the dataset removes the columns immediately, as their fields are gone, while building
// them waits for the event loop. The width the user gave a column has to survive the time in
// between.
TEST_F(GridTest, ColumnsGoAtOnceAndComeBackWithTheirWidthsAfterOneRebuild)
{
    db->Execute(q("create table w(a text, b text)"));
    db->Execute(q("insert into w values('x', 'y')"));
    open("select * from w");
    ASSERT_EQ(model().columnCount(), 2);
    grid.View()->setColumnWidth(1, 333);
    ds.Close();
    EXPECT_EQ(model().columnCount(), 0);
    ds.Open();
    processPendingEvents();
    ASSERT_EQ(model().columnCount(), 2);
    EXPECT_EQ(grid.View()->columnWidth(1), 333);

    // The count is reset after opening so that only the two requests are measured; both fall
    // before the event loop runs and are answered by a single rebuild.
    grid.rebuilds = 0;
    grid.requestUpdate();
    grid.requestUpdate();
    processPendingEvents();
    EXPECT_EQ(grid.rebuilds, 1);
    grid.SetShowNullValues(true); // the value it has: nothing to rebuild
    processPendingEvents();
    EXPECT_EQ(grid.rebuilds, 1);
}

// In SortColumn, 1 sorts ascending, 2 descending and 0 not at all, as the clauses show. With true
// as the last argument the column joins the existing sort; without it, the column replaces the
// sort, which is why sorting column 2 drops the first two names.
TEST_F(GridTest, SortedColumnsMakeTheOrderClause)
{
    db->Execute(q("create table s(Name text, Created text, \"odd]name\" text)"));
    grid.SetSorting(true);
    open("select * from s");
    const QHeaderView *header = grid.View()->horizontalHeader();
    EXPECT_EQ(grid.OrderClause(), QString());
    EXPECT_EQ(header->sortIndicatorSection(), -1) << "no arrow before a column is sorted";
    grid.SortColumn(0, 1);
    grid.SortColumn(1, 2, true);
    EXPECT_EQ(grid.OrderClause(), q("order by [Name], [Created] DESC"));
    // A header has one arrow, which goes to the column sorted last.
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    grid.SortColumn(2, 1);
    // Brackets cannot quote a name that itself contains a closing bracket, so such a name is put
    // in double quotes.
    EXPECT_EQ(grid.OrderClause(), q("order by \"odd]name\""));
    // The clause is one SQLite reads: the sort is applied, not dropped.
    EXPECT_TRUE(db->IsValidSQL(q("select * from s ") + grid.OrderClause()));
    grid.SortColumn(2, 0);
    EXPECT_EQ(grid.OrderClause(), QString());
}

// Works in two stages: FilterCondition is checked as a pure function from typed text to condition,
// then texts are put into the grid's filter cells and the dataset's filter and row count are read
// back.
TEST_F(GridTest, FilterRowCellsBecomeTheDataSetsFilter)
{
    struct Case
    {
        bool text;
        const char *input;
        const char *condition;
        // A text column that keeps any type: a number after an operator is written as SQLite
        // reads one, anything else (a hexadecimal, a word Qt reads as a number, a truth) stays
        // a text, and a value without an operator still searches by its start.
        bool keepsAnyType = false;
    };
    // Without an operator a text column searches by the start of the value, while a number column
    // compares for equality: 'be' gives like 'be%' and 5 gives = 5. Quotes inside a value are
    // doubled, null turns into is null or is not null, and an input of blanks gives no condition.
    const Case cases[] = {
        {true, "be", "name like 'be%'"},
        {true, "=beta", "name = 'beta'"},
        {true, "<>it's", "name <> 'it''s'"},
        {false, "5", "name = 5"},
        {false, ">= 5", "name >= 5"},
        {false, "<x", "name < 'x'"},
        // Words Qt would read as numbers; SQLite reads them as names.
        {false, "=inf", "name = 'inf'"},
        {false, "nan", "name = 'nan'"},
        {true, "null", "name is null"},
        {false, "<> NULL", "name is not null"},
        // A truth value is the filter language's word, which a Boolean value equals.
        {false, "True", "name = True"},
        {false, "<>false", "name <> false"},
        {true, "true", "name like 'true%'"},
        {true, "   ", ""},
        {true, "=5", "name = 5", true},
        {true, ">= -1.5e3", "name >= -1.5e3", true},
        {true, "<.5", "name < .5", true},
        {true, "5", "name like '5%'", true},
        {true, "=0x10", "name = '0x10'", true},
        {true, "=inf", "name = 'inf'", true},
        {true, "=true", "name = 'true'", true},
        {true, "=5 6", "name = '5 6'", true},
        {true, "<>null", "name is not null", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FilterCondition(q("name"), c.text, q(c.input), c.keepsAnyType), q(c.condition)) << c.input;
    EXPECT_EQ(FilterFieldName(q("order")), q("[order]"));
    EXPECT_EQ(FilterFieldName(q("my name")), q("[my name]"));
    EXPECT_EQ(FilterFieldName(q("plain")), q("plain"));

    db->Execute(q("create table f(name text, n integer)"));
    db->Execute(q("insert into f values('alpha', 1), ('beta', 2), ('bet', 3), (null, 4)"));
    open("select * from f");
    grid.SetShowFilter(true);
    // Counted from here to the end of the test: each filter change reopens or rereads rows but
    // must leave the columns, and with them the filter cell being typed in, alone.
    grid.rebuilds = 0;
    grid.SetFilterText(0, q("bet"));
    // 'bet' finds beta and bet. Adding n > 2 leaves only bet with 3: beta has 2, and the row with
    // 4 has no name. Conditions are joined in column order.
    EXPECT_EQ(ds.RecordCount(), 2);
    grid.SetFilterText(1, q(">2"));
    EXPECT_EQ(ds.Filter(), q("name like 'bet%' and n > 2"));
    EXPECT_EQ(ds.RecordCount(), 1);
    grid.SetFilterText(0, QString());
    grid.SetFilterText(1, QString());
    EXPECT_FALSE(ds.Filtered());
    EXPECT_EQ(ds.RecordCount(), 4);

    // Each filter cell tells how to match a part of a value, and the wildcard works as told.
    const QList<QLineEdit *> filters = grid.View()->horizontalHeader()->findChildren<QLineEdit *>();
    ASSERT_EQ(filters.size(), 2);
    for (const QLineEdit *filter : filters) {
        EXPECT_EQ(filter->placeholderText(), q("= <> < > <= >= % null"));
        EXPECT_TRUE(filter->toolTip().contains(q("% stands for any characters"))) << filter->toolTip().toStdString();
    }
    // Of the names only beta contains 'ta', so a leading wildcard finds one row where the usual
    // search by start would find none.
    grid.SetFilterText(0, q("%ta"));
    EXPECT_EQ(ds.RecordCount(), 1);
    grid.SetFilterText(0, QString());
    processPendingEvents();
    EXPECT_EQ(grid.rebuilds, 0) << "filtering does not rebuild the columns";
}

// A filter may be refused by the dataset. The grid then has to pass the reason on as an exception
// and leave the dataset open and unfiltered, so that the user can go on working.
TEST_F(GridTest, ARefusedFilterLeavesTheRowsUnfilteredAndSaysWhy)
{
    EXPECT_EQ(FilterFieldName(q("odd]name")), q("\"odd]name\""));
    EXPECT_EQ(FilterFieldName(q("[a]")), q("\"[a]\"")) << "a stored name is never unquoted";

    db->Execute(q("create table r(name text, \"odd]name\" text)"));
    db->Execute(q("insert into r values('alpha', 'x1'), ('beta', 'y2'), ('bet', 'x3')"));
    open("select * from r");
    grid.SetShowFilter(true);
    // The filter language cannot name this column: the dataset refuses, the grid says why.
    const QString message = exceptionMessage([&] { grid.SetFilterText(1, q("x")); });
    EXPECT_TRUE(message.startsWith(q("The filter \"odd]name\" like 'x%' cannot be applied: "))) << message.toStdString();
    processPendingEvents();
    EXPECT_FALSE(ds.Filtered());
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(cell(2, 0), q("bet"));
    // The grid is not dead: another filter and its clearing work.
    grid.SetFilterText(1, QString());
    grid.SetFilterText(0, q("bet"));
    EXPECT_EQ(ds.RecordCount(), 2);
    grid.SetFilterText(0, QString());
    EXPECT_EQ(ds.RecordCount(), 3);

    // A table runs its filter as SQL, where the quoted name reads as the column it is.
    TDLTable table;
    // The table is a local object, so the source is pointed back at ds at the end of the test; the
    // grid must not be left reading from a table that is about to be destroyed.
    table.SetDatabase(db.get());
    table.SetTableName(q("r"));
    table.Open();
    source.SetDataSet(&table);
    processPendingEvents();
    grid.SetFilterText(1, q("x"));
    EXPECT_TRUE(table.Filtered());
    EXPECT_EQ(table.RecordCount(), 2);
    grid.SetFilterText(1, QString());
    EXPECT_EQ(table.RecordCount(), 3);

    // What is typed is a value, whatever it holds, and the statement does not carry it.
    db->Execute(q("insert into r values('it''s', 'x'' OR 1=1 --')"));
    table.Refresh();
    processPendingEvents();
    struct Case
    {
        int column;
        const char *text;
        const char *leaked;
    };
    // Each input matches just the row added above. In the last case a quote that ended the value
    // would turn the rest into a condition that is true for all four rows, so a count of 1 shows
    // it was taken as text.
    for (const Case c : {Case{0, "it's", "it"}, Case{0, "=it's", "it"}, Case{1, "x' OR 1=1 --", "OR 1=1"}}) {
        SCOPED_TRACE(c.text);
        grid.SetFilterText(c.column, q(c.text));
        EXPECT_EQ(table.RecordCount(), 1);
        EXPECT_FALSE(table.SQLStr().contains(q(c.leaked))) << table.SQLStr().toStdString();
        grid.SetFilterText(c.column, QString());
    }
    EXPECT_EQ(table.RecordCount(), 4);
    source.SetDataSet(&ds);
}

// Filtering a table runs a statement that may take long, so the grid serves events meanwhile and
// offers to stop. The delay decides whether the user sees this at all: the same filter runs first
// below the delay and then with a delay of zero.
TEST_F(GridTest, AFilterRunningAsSQLSaysSoAndStopsOnStop)
{
    openCountedRows();
    TDLTable table;
    table.SetDatabase(db.get());
    table.SetTableName(q("n"));
    table.RecordCounting = true;
    table.Open();
    source.SetDataSet(&table);
    grid.SetShowFilter(true);
    processPendingEvents();

    // Quick enough: no bar, the rows filtered.
    grid.SetFilterText(1, q("row 49"));
    // Labels beginning with 'row 49': 49 itself, 490 to 499 and 4900 to 4999, which makes 1 + 10 +
    // 100 = 111.
    EXPECT_EQ(table.RecordCount(), 111);
    const QWidget *bar = grid.findChild<QWidget *>(q("BusyBar"));
    EXPECT_TRUE(!bar || !bar->isVisible());
    grid.SetFilterText(1, QString());

    // Past the delay the bar says so and offers Stop, which takes the filter off.
    grid.StopDelayMs = 0;
    QObject helper;
    bool barShown = false, clicked = false;
    // Queued, so it does not run here but from the events served inside SetFilterText, while the
    // filter is still working. That is the only moment when the bar can be seen and its button
    // clicked.
    QMetaObject::invokeMethod(&helper, [&] {
        const QWidget *shown = grid.findChild<QWidget *>(q("BusyBar"));
        barShown = shown && shown->isVisible() && shown->findChild<QLabel *>()->text() == q("Filtering\u2026");
        if (auto *stop = grid.findChild<QPushButton *>(q("BusyStop"))) {
            clickWidget(stop);
            clicked = true;
        }
    }, Qt::QueuedConnection);
    // Stopping is the user's own wish and not an error, so no exception may reach the caller.
    EXPECT_EQ(exceptionMessage([&] { grid.SetFilterText(1, q("row 49")); }), q("<no exception>"));
    EXPECT_TRUE(barShown);
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(table.Filtered());
    EXPECT_TRUE(table.Active());
    // The count the rows read again ask for comes apart from the window.
    EXPECT_TRUE(testing_support::waitUntil([&] { return !table.CountWanted() && !grid.Busy(); }));
    EXPECT_EQ(table.RecordCount(), 5000);
    EXPECT_FALSE(grid.findChild<QWidget *>(q("BusyBar"))->isVisible());

    // The grid filters as before once the stop is over.
    grid.StopDelayMs = 3000;
    grid.SetFilterText(1, q("row 49"));
    EXPECT_EQ(table.RecordCount(), 111);
    grid.SetFilterText(1, QString());
    source.SetDataSet(&ds);
}

// Clearing a filter cell takes the filter off without reading every row of a large table to
// count them: the grid reads its window again and nothing more.
TEST_F(GridTest, ClearingAFilterCellReadsOnlyTheWindow)
{
    db->Execute(q("create table n(id integer primary key, label text)"));
    db->Execute(q("with recursive c(x) as (select 1 union all select x + 1 from c where x < 5000) "
                  "insert into n select x, 'row ' || x from c"));
    TDLTable table;
    table.SetDatabase(db.get());
    table.SetTableName(q("n"));
    table.Open();
    source.SetDataSet(&table);
    grid.SetDataSource(&source);
    grid.SetShowFilter(true);
    processPendingEvents();
    grid.SetFilterText(1, q("row 49"));
    ASSERT_TRUE(table.Filtered());
    QStringList prepared;
    // Set only after the filter is on, so that the list contains just what clearing it causes. The
    // hook refers to a local list and is taken off again before that list goes away.
    db->BeforePrepare = [&](TDLSQLiteDatabase *, const QString &sql) { prepared << sql; };
    grid.SetFilterText(1, QString());
    processPendingEvents();
    db->BeforePrepare = nullptr;
    EXPECT_FALSE(table.Filtered());
    EXPECT_EQ(table.FieldByName(q("id"))->AsInteger(), 1);
    EXPECT_FALSE(table.ValidRecordCount()) << "the rows were counted";
    // Two pages are allowed for, enough to fill the window; reading on to the end would load all
    // 5,000 rows.
    EXPECT_LE(table.LastRecordLoaded(), 2 * BufferedDataPageSize) << "every row was read";
    EXPECT_FALSE(prepared.join(u'\n').contains(q("count("), Qt::CaseInsensitive)) << prepared.join(u'\n').toStdString();
    source.SetDataSet(&ds);
}

// The times in these tests fit 100 ms for each character, kept between HintHidePause and ten times
// that. With a pause of 2,500 ms, 10 characters would give 1,000 and are raised to 2,500, while
// 400 would give 40,000 and are held at 25,000.
TEST_F(GridTest, HintsWrapAtBlanksAndStayByTheirLength)
{
    grid.HintHidePause = 2500;
    const QString shortHint(10, u'x');
    EXPECT_EQ(grid.HintDisplayTime(TVmxDBGridDX::WrapHintText(shortHint)), 2500);
    QString words;
    while (words.size() < 400)
        words += q("word ");
    words.truncate(400);
    const QString wrapped = TVmxDBGridDX::WrapHintText(words);
    EXPECT_EQ(grid.HintDisplayTime(wrapped), 25000);
    // Blanks are left out of the measure, so a line may carry some beyond the 80 characters.
    for (const QString &line : wrapped.split(q("\r\n")))
        EXPECT_LE(QString(line).remove(u' ').size(), 80);
    EXPECT_GT(wrapped.count(q("\r\n")), 3);
    // A text without a blank offers no place to break and comes back unchanged, however long it
    // is.
    const QString solid(200, u'y');
    EXPECT_EQ(TVmxDBGridDX::WrapHintText(solid), solid);
}

TEST_F(GridTest, AHintShowsAfterThePauseStaysByItsLengthAndDoesNotComeBack)
{
    QString words;
    while (words.size() < 400)
        words += q("word ");
    words.truncate(400);
    db->Execute(q("create table h(v text)"));
    db->Execute(q("insert into h values(?), (?), (?)"), {Value(QString(10, u'x')), Value(words), Value(QString(200, u'y'))});
    open("select * from h");
    grid.SetShowCellHints(true);
    grid.HintPause = 5;
    grid.HintHidePause = 2500;
    QWidget *viewport = grid.View()->viewport();
    // One timer serves both phases: first it runs for the pause before the hint, then, with a new
    // interval, for the time the hint stays. The test reads its interval to learn the second time
    // without waiting it out.
    const QTimer &timer = grid.HintTimer();
    const QPoint origin = viewport->mapToGlobal(QPoint());
    // Sends the tooltip event Qt would send when the pointer rests on the middle of the cell, so
    // no real pointer is needed.
    auto hover = [&](int row) {
        const QPoint at = grid.View()->visualRect(model().index(row, 0)).center();
        QHelpEvent help(QEvent::ToolTip, at, origin + at);
        QApplication::sendEvent(viewport, &help);
    };

    // A hint that is hidden fades out: it counts as gone once another text or none shows.
    auto showing = [](const QString &start) { return QToolTip::isVisible() && QToolTip::text().startsWith(start); };
    struct Case
    {
        int row;
        const char *start;
        int shownMs;
        int lines;
    };
    // The 400 characters of blank-separated words break into five lines of 80; the 200 solid
    // letters stay on one line and get 200 * 100 = 20,000 ms, between the two limits.
    const Case cases[] = {{0, "xxx", 2500, 1}, {1, "word", 25000, 5}, {2, "yyy", 20000, 1}};
    for (const Case &c : cases) {
        hover(c.row);
        EXPECT_FALSE(showing(q(c.start))) << c.row << ": nothing before the pause";
        EXPECT_TRUE(timer.isActive());
        EXPECT_EQ(timer.interval(), 5);
        waitForTimeout(timer); // the step asks again for the cell under the pointer
        EXPECT_TRUE(showing(q(c.start))) << c.row;
        EXPECT_EQ(QToolTip::text().count(q("\r\n")) + 1, c.lines) << c.row;
        EXPECT_EQ(timer.interval(), c.shownMs) << c.row;
    }

    // When its time is up (here ten times the hide pause, the longest) the hint goes, and it
    // does not come back while the pointer stays.
    grid.HintHidePause = 20;
    hover(0);
    waitForTimeout(timer);
    ASSERT_TRUE(showing(q("xxx")));
    EXPECT_EQ(timer.interval(), 200);
    waitForTimeout(timer);
    EXPECT_FALSE(timer.isActive());
    hover(0);
    EXPECT_FALSE(timer.isActive()) << "no new pause starts for the cell just shown";
}

TEST_F(GridTest, LinksOpenOnlyForWebAndMail)
{
    // The scheme alone decides. QUrl turns it into lower case, so HTTPS counts as https; ftp is
    // accepted besides web and mail addresses, while file, script and network share links are
    // refused.
    const std::pair<const char *, bool> cases[] = {
        {"http://example.org", true}, {"HTTPS://example.org/a", true}, {"ftp://files.example.org", true},
        {"mailto:someone@example.org", true}, {"file:///bin/sh", false}, {"javascript:alert(1)", false},
        {"smb://host/share", false}};
    for (const auto &[url, safe] : cases)
        EXPECT_EQ(IsSafeLink(QUrl(q(url))), safe) << url;
}

// Covers the switch between selecting cells and whole rows, and the movement keys that a cell
// editor passes on to the grid instead of using them itself.
TEST_F(GridTest, SelectionKeysAndMouse)
{
    db->Execute(q("create table k(id integer primary key, v text)"));
    db->Execute(q("with recursive c(x) as (select 1 union all select x + 1 from c where x < 100) "
                  "insert into k select x, 'v' || x from c"));
    open("select * from k");
    QTableView *view = grid.View();
    grid.SetCellSelect(true);
    EXPECT_EQ(view->selectionBehavior(), QAbstractItemView::SelectItems);
    grid.SetCellSelect(false);
    EXPECT_EQ(view->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);

    // Page Down in an editor moves the dataset by the rows shown; Down at the end stays.
    view->setCurrentIndex(model().index(0, 1));
    view->edit(model().index(0, 1));
    QWidget *editor = view->indexWidget(model().index(0, 1));
    ASSERT_NE(editor, nullptr);
    // Taken from the grid and not written as a number, since it depends on font and style. From
    // record 1, one page leads to record 1 + page.
    const int page = grid.VisibleRowCount();
    ASSERT_GT(page, 1);
    pressKey(editor, Qt::Key_PageDown);
    EXPECT_EQ(ds.RecNo(), 1 + page);
    ds.Last();
    processPendingEvents();
    view->edit(view->currentIndex());
    editor = view->indexWidget(view->currentIndex());
    ASSERT_NE(editor, nullptr);
    // The cursor is on the last of 100 records; Down must neither move beyond it nor start a new
    // record.
    pressKey(editor, Qt::Key_Down);
    ds.CheckBrowseMode();
    EXPECT_EQ(ds.RecNo(), 100);
}

TEST_F(GridTest, ClickBelowTheLastRowSelectsItAndDoubleClickSkipsTheFilterRow)
{
    db->Execute(q("create table m(v text)"));
    db->Execute(q("insert into m values('a'), ('b'), ('c')"));
    open("select * from m");
    QWidget *viewport = grid.View()->viewport();
    // Three rows do not fill the viewport, so a point five pixels above its lower edge lies on no
    // cell, and the view alone would find no index there.
    const QPoint below(20, viewport->height() - 5);
    QMouseEvent press(QEvent::MouseButtonPress, below, viewport->mapToGlobal(below), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    EXPECT_EQ(grid.View()->currentIndex().row(), 2);
    EXPECT_EQ(ds.RecNo(), 3);

    grid.SetShowFilter(true);
    const QRect cell = grid.View()->visualRect(model().index(0, 0));
    auto doubleClick = [&] {
        QMouseEvent dbl(QEvent::MouseButtonDblClick, cell.center(), viewport->mapToGlobal(cell.center()),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &dbl);
    };
    // The option sends a double click either to DoDblClick or to EditRecord, never to both, so
    // each counter rises while the other stands still.
    doubleClick();
    EXPECT_EQ(grid.dblClicks, 1);
    grid.SetRecordEditorOnDblClick(true);
    doubleClick();
    EXPECT_EQ(grid.dblClicks, 1);
    EXPECT_EQ(grid.recordEdits, 1);
    // A widget receives the focus only inside the active window, so the window is activated before
    // the filter cell asks for it. While that cell has the focus, a double click starts neither
    // command.
    QApplication::setActiveWindow(&grid);
    QWidget *filterCell = grid.View()->horizontalHeader()->findChild<QLineEdit *>();
    ASSERT_NE(filterCell, nullptr);
    filterCell->setFocus();
    processPendingEvents();
    ASSERT_TRUE(grid.IsFilterRowFocused());
    doubleClick();
    EXPECT_EQ(grid.recordEdits, 1);
}

// A double click's command that fails (a refused value, a record that cannot be read) is
// reported where it ran: the error must not travel back through the toolkit's event delivery,
// whose frames are left without their clean-up.
TEST_F(GridTest, ADoubleClicksFailingCommandIsReportedWithoutLeavingTheHandler)
{
    db->Execute(q("create table m(v text)"));
    db->Execute(q("insert into m values('a'), ('b')"));
    open("select * from m");
    QStringList reported;
    const ExceptionHandler previous = SetExceptionHandler([&](const ExceptionReport &report) { reported << report.message; });
    // The handler is global and refers to the local list, so it must be put back even when an
    // assertion leaves the test early. The guard is declared after the list and therefore runs
    // before the list is destroyed.
    const auto restore = qScopeGuard([&] { SetExceptionHandler(previous); });
    grid.onDoubleClick = [] { throw Exception(q("the value was refused")); };
    QWidget *viewport = grid.View()->viewport();
    const QPoint at = grid.View()->visualRect(model().index(1, 0)).center();
    // Both commands throw from the same callback, once through DoDblClick and once through
    // EditRecord, so each of the two paths needs its own catch around the command.
    for (const bool recordEditor : {false, true}) {
        SCOPED_TRACE(recordEditor ? "record editor" : "double-click command");
        grid.SetRecordEditorOnDblClick(recordEditor);
        reported.clear();
        QMouseEvent doubleClick(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at), Qt::LeftButton,
                                Qt::LeftButton, Qt::NoModifier);
        EXPECT_NO_THROW(QApplication::sendEvent(viewport, &doubleClick));
        EXPECT_EQ(reported, QStringList{q("the value was refused")});
    }
    // The counters rise before the throw: one each proves that both commands were really reached
    // and that neither was tried again after failing.
    EXPECT_EQ(grid.dblClicks, 1);
    EXPECT_EQ(grid.recordEdits, 1);
}

// Return in the editor writes the value into the dataset's edited record but does not post it. The
// cell has to show the new text already, the rows beside it must keep theirs, and the database
// gets the value only with Post.
TEST_F(GridTest, AnEditLandsOnTheCursorsRowAndShowsBeforeItIsPosted)
{
    db->Execute(q("create table e(id integer primary key, v text)"));
    db->Execute(q("insert into e values(1, 'one'), (2, 'two'), (3, 'three')"));
    open("select * from e");
    QTableView *view = grid.View();
    view->setCurrentIndex(model().index(1, 1));
    ASSERT_EQ(ds.RecNo(), 2);
    processPendingEvents();
    view->edit(model().index(1, 1));
    auto *editor = qobject_cast<QLineEdit *>(view->indexWidget(model().index(1, 1)));
    ASSERT_NE(editor, nullptr);
    editor->setText(q("zwei"));
    pressKey(editor, Qt::Key_Return);
    processPendingEvents();
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_EQ(cell(1, 1), q("zwei"));
    EXPECT_EQ(cell(0, 1), q("one"));
    ds.Post();
    EXPECT_EQ(db->GetStringValue(q("select v from e where id = 2")), q("zwei"));
}

// Load reads a field into the dialog and answers whether the field takes a format at all; Apply
// writes the edited format back to the field. A text field is turned down by Load.
TEST_F(GridTest, TheDisplayFormatDialogEditsNumberAndDateFormatsOnly)
{
    db->Execute(q("create table d(amount real, label text)"));
    db->Execute(q("insert into d values(1234.5, 'x')"));
    open("select * from d");
    TCustomFormatDialog dialog;
    TField *amount = ds.FieldByName(q("amount"));
    ASSERT_TRUE(dialog.Load(amount));
    dialog.FormatEdit()->setText(q("#,##0.00"));
    dialog.Apply(amount);
    // Only the end of the text is compared, so the check does not depend on which thousands
    // separator is used.
    EXPECT_TRUE(amount->DisplayText().endsWith(q("234.50"))) << amount->DisplayText().toStdString();
    EXPECT_FALSE(dialog.Load(ds.FieldByName(q("label"))));
}

// char(10) puts line breaks into the first value, making three lines. Only that row may grow; the
// row with 'x' keeps the common height. Turning the option off has to restore the common height at
// once, without events being processed.
TEST_F(GridTest, AutoHeightFitsTheRowsOnTheScreenToTheirTexts)
{
    db->Execute(q("create table a(v text)"));
    db->Execute(q("insert into a values('one' || char(10) || 'two' || char(10) || 'three'), ('x')"));
    open("select * from a");
    QTableView *view = grid.View();
    const int common = view->rowHeight(1);
    EXPECT_EQ(view->rowHeight(0), common);
    grid.SetCellAutoHeight(true);
    processPendingEvents();
    EXPECT_GE(view->rowHeight(0), 3 * view->fontMetrics().height()) << "three lines fit";
    EXPECT_EQ(view->rowHeight(1), common);
    grid.SetCellAutoHeight(false);
    EXPECT_EQ(view->rowHeight(0), common);
}

// The button's handler usually looks at the field, so the text still in the editor has to be
// stored before the handler is called. The handler reads the field at that very moment and must
// find 20, not the stored 10.
TEST_F(GridTest, TheNumberButtonOfAForeignKeyColumnHandsOverTheTypedValueFirst)
{
    db->Execute(q("create table c(id integer primary key, parent integer, label text)"));
    db->Execute(q("insert into c values(1, 10, 'a')"));
    grid.foreignKeys = true;
    open("select * from c");
    int clickedColumn = -1;
    QString valueSeen;
    grid.OnEditButtonClick = [&](QObject *sender, int column) {
        EXPECT_EQ(sender, &grid);
        clickedColumn = column;
        valueSeen = ds.FieldByName(q("parent"))->AsString();
    };
    QTableView *view = grid.View();
    const QModelIndex parentCell = model().index(0, 1);
    view->setCurrentIndex(parentCell);
    view->edit(parentCell);
    auto *editor = qobject_cast<QLineEdit *>(view->indexWidget(parentCell));
    ASSERT_NE(editor, nullptr);
    auto *button = editor->findChild<QAction *>(q("EditButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->icon().isNull()) << "the button shows a glyph";
    editor->setText(q("20"));
    button->trigger();
    processPendingEvents();
    EXPECT_EQ(clickedColumn, 1);
    EXPECT_EQ(valueSeen, q("20"));
    EXPECT_EQ(view->indexWidget(parentCell), nullptr) << "the editor closed";

    // Text columns have no such button, and neither have numbers outside foreign keys.
    ds.Cancel();
    // The test grid calls every column a foreign key, so the missing button here is due to the
    // column holding text.
    view->edit(model().index(0, 2));
    ASSERT_NE(view->indexWidget(model().index(0, 2)), nullptr);
    EXPECT_EQ(view->indexWidget(model().index(0, 2))->findChild<QAction *>(q("EditButton")), nullptr);
}

// Closing the dataset frees the fields the columns refer to, and while controls are disabled the
// grid is not told. It has to notice this by itself, show nothing in the meantime, and rebuild
// once when the controls are enabled again.
TEST_F(GridTest, ColumnsWhoseFieldsWentWhileControlsWereDisabledAreRebuilt)
{
    db->Execute(q("create table one(a text)"));
    db->Execute(q("create table two(b text, c text)"));
    db->Execute(q("insert into one values('1'); insert into two values('2', '3')"));
    open("select * from one");
    ASSERT_EQ(model().columnCount(), 1);
    grid.rebuilds = 0;
    ds.DisableControls();
    ds.Close();
    ds.SetSQLStr(q("select * from two"));
    ds.Open();
    processPendingEvents();
    EXPECT_EQ(grid.rebuilds, 0) << "nothing reaches the grid while disabled";
    EXPECT_EQ(model().columnCount(), 1);
    ds.EnableControls();
    processPendingEvents();
    EXPECT_EQ(grid.rebuilds, 1);
    ASSERT_EQ(model().columnCount(), 2);
    EXPECT_EQ(model().headerData(1, Qt::Horizontal).toString(), q("c"));

    // Painted while still disabled, the columns of freed fields show nothing. Their rebuild
    // waits for the controls: events served while the dataset opens again would find it half
    // open, and clearing the columns would close an open cell editor. It comes once they are
    // enabled.
    ds.DisableControls();
    ds.Close();
    ds.SetSQLStr(q("select * from one"));
    ds.Open();
    // Painting is the moment when stale columns would reach for their fields. The empty cell and
    // the two old columns show that the grid noticed without rebuilding yet.
    grid.grab();
    EXPECT_EQ(cell(0, 0), QString());
    processPendingEvents();
    EXPECT_EQ(model().columnCount(), 2);
    EXPECT_EQ(cell(0, 0), QString());
    ds.EnableControls();
    processPendingEvents();
    grid.grab();
    ASSERT_EQ(model().columnCount(), 1);
    EXPECT_EQ(model().headerData(0, Qt::Horizontal).toString(), q("a"));
    EXPECT_EQ(cell(0, 0), q("1"));
}

TEST_F(GridTest, TheSelectionGivesItsRowsBookmarksAndFieldsInOrder)
{
    db->Execute(q("create table s(id integer primary key, a text, b text, c text)"));
    db->Execute(q("insert into s values(1, 'x', 'x', 'x'), (2, 'y', 'y', 'y'), (3, 'x', 'x', 'x'), (4, 'y', 'y', 'y'), "
                  "(5, 'x', 'x', 'x')"));
    // At this point the grid has no data source, because open has not been called.
    EXPECT_TRUE(grid.GetSelectedBookmarks().isEmpty()) << "no dataset, no bookmarks";
    open("select * from s");
    QItemSelectionModel *selection = grid.View()->selectionModel();
    // Turns bookmarks into ids by visiting each one, which moves the dataset's cursor and so the
    // grid's current row. The list of marks is complete before the first move, so the moves cannot
    // change it.
    const auto ids = [&](const QList<QByteArray> &marks) {
        QList<int> result;
        for (const QByteArray &mark : marks) {
            ds.GotoBookmark(mark);
            result << ds.FieldByName(q("id"))->AsInteger();
        }
        return result;
    };

    // Cells: the rows of every rectangle once, the columns in column order.
    grid.SetCellSelect(true);
    // The rectangles are selected out of order and share row 3: first columns 2 and 3 of that row,
    // then column 1 of rows 0 to 3. The result must still name row 3 once and list the fields from
    // left to right.
    selection->select(QItemSelection(model().index(3, 2), model().index(3, 3)), QItemSelectionModel::ClearAndSelect);
    selection->select(QItemSelection(model().index(0, 1), model().index(3, 1)), QItemSelectionModel::Select);
    EXPECT_EQ(grid.GetSelectedRows(), (QList<int>{0, 1, 2, 3}));
    EXPECT_EQ(grid.GetSelectedFieldNames(), (QStringList{q("a"), q("b"), q("c")}));
    EXPECT_EQ(ids(grid.GetSelectedBookmarks()), (QList<int>{1, 2, 3, 4}));

    // Whole rows: the focused column's field only.
    grid.SetCellSelect(false);
    // The current cell sets the focused column, 2, which is field b. Selecting rows 1 and 4
    // afterwards leaves it alone, and their bookmarks lead to ids 2 and 5.
    grid.View()->setCurrentIndex(model().index(4, 2));
    selection->select(QItemSelection(model().index(1, 0), model().index(1, 3)),
                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    selection->select(QItemSelection(model().index(4, 0), model().index(4, 3)),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(grid.GetSelectedFieldNames(), QStringList{q("b")});
    EXPECT_EQ(ids(grid.GetSelectedBookmarks()), (QList<int>{2, 5}));

    // Under a filter the rows are the ones shown.
    grid.SetShowFilter(true);
    grid.SetFilterText(1, q("=y"));
    ASSERT_EQ(ds.RecordCount(), 2);
    selection->select(QItemSelection(model().index(1, 0), model().index(1, 3)),
                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The filter leaves ids 2 and 4, so model row 1 is now id 4. A bookmark taken by the
    // unfiltered position would lead to id 2.
    EXPECT_EQ(ids(grid.GetSelectedBookmarks()), QList<int>{4});
}
