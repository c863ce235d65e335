#include "Vmx.DBGrid.DX.h"

#include "Vmx.Assert.h"
#include "Vmx.BusyGate.h"
#include "Vmx.ServedEvents.h"
#include "Vmx.AsciiCase.h"
#include "Vmx.ClipData.Intf.h"
#include "Vmx.Colors.h"
#include "Vmx.Data.BufferedData.h"
#include "Vmx.DBGrid.Cells.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Localizer.h"
#include "Vmx.DataSet.h"
#include "Vmx.Exceptions.h"
#include "Vmx.GridScrolling.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLKeywords.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.DataSetData.h"
#include "Vmx.SQLite3.RowDeletions.h"
#include "Vmx.Data.SqlLiterals.h"
#include "Vmx.SQLite3.SQLDataSet.h"
#include "Vmx.SQLite3.ReadApart.h"
#include "Vmx.SQLite3.SchemaFacts.h"
#include "Vmx.SQLite3.Table.h"
#include "Vmx.SQLite3.WriteBack.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.UI.ImageTools.h"
#include "Vmx.UI.Tools.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QBasicTimer>
#include <QBuffer>
#include <QCache>
#include <QDataStream>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QCoreApplication>
#include <QWindow>
#include <QPushButton>
#include <QFrame>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPainter>
#include <QPaintEvent>
#include <QWheelEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QBoxLayout>

#include <limits>
#include <algorithm>
#include <numeric>
#include <exception>
#include <optional>
#include <chrono>

namespace vmx {

// ---- Column widths --------------------------------------------------------------------------

int TColumnWidths::IndexOf(const QString &fieldName) const
{
    for (int i = 0; i < m_names.size(); ++i)
        if (m_names[i].compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int TColumnWidths::GetWidthsByName(const QString &fieldName) const
{
    const int i = IndexOf(fieldName);
    return i < 0 ? 0 : m_widths[i];
}

void TColumnWidths::SetWidthsByName(const QString &fieldName, int value)
{
    const int i = IndexOf(fieldName);
    if (i < 0) {
        m_names.append(fieldName);
        m_widths.append(value);
    } else {
        m_widths[i] = value;
    }
    m_updated = true;
}

void TColumnWidths::UpdateWidth(const QString &fieldName, int value)
{
    if (value > GetWidthsByName(fieldName))
        SetWidthsByName(fieldName, value);
}

void TColumnWidths::Clear()
{
    m_names.clear();
    m_widths.clear();
    m_updated = true;
}

// ---- The grid's parts -----------------------------------------------------------------------

namespace {

constexpr int KindRole = Qt::UserRole + 1;
constexpr int ImageRole = Qt::UserRole + 2;
constexpr int FullTextRole = Qt::UserRole + 3;
// The value's text as far as a cell can show it (ShownTextChars): what a painted cell is
// measured by. A long value left out of the page is not read whole for it.
constexpr int ShownTextRole = Qt::UserRole + 4;
// The characters of a long text a cell is given to paint: far more than a cell can show (a
// painted line keeps about one character per pixel of the cell's width), far less than the
// megabytes a value may hold.
constexpr qsizetype ShownTextChars = 64 * 1024;
// Pictures decoded for painting, by cost in kilobytes.
constexpr int ImageCacheKb = 32 * 1024;
// The widest a column grows to fit its texts.
constexpr int MaxFittedWidth = 400;
// How soon rows a paint left unread are asked for again while work on the connection goes on.
constexpr int ShownRowsReadRetryMs = 25;

QColor toQColor(TColor color)
{
    const TColor rgb = ColorToRGB(color);
    return QColor(rgb.Red(), rgb.Green(), rgb.Blue());
}

bool isTextType(TFieldType type)
{
    switch (type) {
    case ftString:
    case ftFloat:
    case ftCurrency:
    case ftMemo:
    case ftWideString:
    case ftLargeint:
    case ftWideMemo:
        return true;
    default:
        return false;
    }
}

bool isBlobType(TFieldType type)
{
    return type == ftBlob || type == ftGraphic;
}

// Offers Handle, a statement read apart, to the dataset's next read (TDLSQLDataSet::OfferFetch);
// the offer is withdrawn when the guard returned goes, whether that read took it or not.
[[nodiscard]] auto OfferForTheNextRead(TDLSQLDataSet *sql, std::unique_ptr<TSQLiteSQLHandle> handle, const QString &text)
{
    if (handle)
        sql->OfferFetch(std::move(handle), text);
    return qScopeGuard([sql = QPointer<TDLSQLDataSet>(sql)] {
        if (sql)
            sql->OfferFetch(nullptr, QString());
    });
}

} // namespace

namespace {

// The filter row: one editor per column in a band under the column captions.
class TGridHeader : public QHeaderView
{
public:
    explicit TGridHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
    {
        setSectionsClickable(true);
        setHighlightSections(false);
        // No arrow until a column is sorted: the header's own default marks the first column.
        setSortIndicator(-1, Qt::AscendingOrder);
        connect(this, &QHeaderView::sectionResized, this, &TGridHeader::placeEditors);
        connect(this, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
            if (m_byMouse && SizedByUser)
                SizedByUser(column, size);
        });
        connect(this, &QHeaderView::sectionMoved, this, &TGridHeader::placeEditors);
        connect(this, &QHeaderView::geometriesChanged, this, &TGridHeader::placeEditors);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (BeforePress)
            BeforePress();
        QHeaderView::mousePressEvent(event);
    }
    // A drag of a caption's edge resizes its column while the mouse moves (a press or a release
    // resizes nothing, and the release of a click may sort, which sets widths of its own); a
    // double click on the edge fits the column to its contents.
    void mouseMoveEvent(QMouseEvent *event) override
    {
        const QScopedValueRollback byMouse(m_byMouse, true);
        QHeaderView::mouseMoveEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        const QScopedValueRollback byMouse(m_byMouse, true);
        QHeaderView::mouseDoubleClickEvent(event);
    }

    void setFilterVisible(bool visible)
    {
        m_filterVisible = visible;
        makeEditors();
        for (QLineEdit *e : m_editors)
            e->setVisible(visible);
        updateGeometries();
        placeEditors();
    }
    bool filterVisible() const { return m_filterVisible; }

    // Called before a press on a caption does what the view does with it: in cell selection
    // the view selects the column and makes its top row current, ahead of the click's sort.
    std::function<void()> BeforePress;
    // The user gave a column its width with the mouse.
    std::function<void(int column, int width)> SizedByUser;

    void setColumnCount(int count, const std::function<void(int)> &changed, const std::function<void(int)> &left)
    {
        m_columns = count;
        m_changed = changed;
        m_left = left;
        while (int(m_editors.size()) > count)
            delete m_editors.takeLast();
        makeEditors();
        placeEditors();
    }
    QLineEdit *editor(int column) const { return column >= 0 && column < m_editors.size() ? m_editors[column] : nullptr; }
    bool editorHasFocus() const
    {
        return std::any_of(m_editors.begin(), m_editors.end(), [](QLineEdit *e) { return e->hasFocus(); });
    }

    QSize sizeHint() const override
    {
        QSize size = QHeaderView::sizeHint();
        if (m_filterVisible)
            size.rheight() += filterHeight();
        return size;
    }

protected:
    // The view asks for the header's size hint after every change of its columns, and the
    // general answer lays out each caption's text anew. A caption's size depends only on its
    // text and the header's font, style and sort indicators, so it is measured once.
    QSize sectionSizeFromContents(int logicalIndex) const override
    {
        const QVariant caption = model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole) : QVariant();
        if (caption.metaType().id() != QMetaType::QString)
            return QHeaderView::sectionSizeFromContents(logicalIndex);
        const QString key = caption.toString() + (isSortIndicatorShown() ? u'1' : u'0');
        if (const auto it = m_captionSizes.constFind(key); it != m_captionSizes.constEnd())
            return *it;
        if (m_captionSizes.size() > 1024)
            m_captionSizes.clear();
        const QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
        m_captionSizes.insert(key, size);
        return size;
    }
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            m_captionSizes.clear();
        QHeaderView::changeEvent(event);
    }
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        QRect caption = rect;
        if (m_filterVisible)
            caption.setHeight(rect.height() - filterHeight());
        QHeaderView::paintSection(painter, caption, logicalIndex);
    }
    void scrollContentsBy(int dx, int dy) override
    {
        QHeaderView::scrollContentsBy(dx, dy);
        placeEditors();
    }

private:
    // The editors are made when the filter row first shows: most grids never show it.
    void makeEditors()
    {
        if (!m_filterVisible)
            return;
        while (int(m_editors.size()) < m_columns) {
            auto *e = new QLineEdit(this);
            const int column = int(m_editors.size());
            e->setFrame(false);
            // Otherwise nothing tells that a part of a value matches too.
            e->setPlaceholderText(Localize(QStringLiteral("= <> < > <= >= % null")));
            e->setToolTip(Localize(QStringLiteral(
                "Text columns show the values that start with what is typed: % stands for any characters, _ for one.\n"
                "Start with =, <>, <, >, <= or >= to compare instead; null finds empty cells, <> null the others.")));
            connect(e, &QLineEdit::textEdited, this, [this, column] { m_changed(column); });
            connect(e, &QLineEdit::editingFinished, this, [this, column] { m_left(column); });
            m_editors.append(e);
        }
    }
    int filterHeight() const { return fontMetrics().height() + 6; }
    void placeEditors()
    {
        if (!m_filterVisible)
            return;
        const int top = height() - filterHeight();
        for (int i = 0; i < m_editors.size(); ++i) {
            QLineEdit *e = m_editors[i];
            if (i >= count() || isSectionHidden(i)) {
                e->hide();
                continue;
            }
            e->setGeometry(sectionViewportPosition(i), top, sectionSize(i) - 1, filterHeight());
            e->show();
        }
    }

    bool m_filterVisible = false;
    bool m_byMouse = false;
    int m_columns = 0;
    std::function<void(int)> m_changed, m_left;
    QList<QLineEdit *> m_editors;
    mutable QHash<QString, QSize> m_captionSizes;
};

// Lies over the rows of a grid whose work is read apart from the window: the rows it has
// stay in sight, dimmed, and the clicks and wheel turns aimed at them are refused, visibly
// (the one note of refused input on the work's bar), instead of acting on rows that are about
// to move. The bar names the work and offers Stop. Over work that moves no row (a count), the
// bar alone lies over them, and the rows take input as usual.
class TBusyCover : public QWidget
{
public:
    // Stop is offered once the work has lasted StopDelayMs, as over the other waits: a short
    // sort ends before it would be in reach.
    TBusyCover(QWidget *rows, const QString &caption, int stopDelayMs, std::function<void()> stop, bool coversRows)
        : QWidget(rows), m_coversRows(coversRows)
    {
        setObjectName(QStringLiteral("BusyCover"));
        setFocusPolicy(Qt::NoFocus);
        m_bar = MakeStopBar(caption, [this, stop = std::move(stop)] {
            if (auto *button = m_bar->findChild<QPushButton *>(QStringLiteral("BusyStop")))
                button->setEnabled(false);
            if (auto *label = m_bar->findChild<QLabel *>(QStringLiteral("BusyCaption")))
                label->setText(QStringLiteral("Stopping\u2026"));
            stop();
        }, this);
        if (auto *button = m_bar->findChild<QPushButton *>(QStringLiteral("BusyStop")); button && stopDelayMs > 0) {
            button->hide();
            QTimer::singleShot(stopDelayMs, button, [this, button] {
                button->show();
                place();
            });
        }
        rows->installEventFilter(this);
        place();
        show();
        raise();
    }
    // Input aimed at the rows was refused: said where the user looks.
    void Refuse()
    {
        TellRefusedOnBar(m_bar, ++m_refused);
        place();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize)
            place();
        return false;
    }
    void paintEvent(QPaintEvent *) override
    {
        if (!m_coversRows)
            return;
        QPainter painter(this);
        QColor dim = palette().color(QPalette::Window);
        dim.setAlpha(150);
        painter.fillRect(rect(), dim);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        Refuse();
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        event->accept();
        Refuse();
    }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
    void wheelEvent(QWheelEvent *event) override
    {
        event->accept();
        Refuse();
    }

private:
    void place()
    {
        auto *rows = static_cast<QWidget *>(parent());
        m_bar->adjustSize();
        if (!m_coversRows) {
            const QSize bar = m_bar->size();
            setGeometry(QRect(QPoint((rows->width() - bar.width()) / 2, rows->height() - bar.height()), bar));
            m_bar->move(0, 0);
            return;
        }
        setGeometry(rows->rect());
        m_bar->move((width() - m_bar->width()) / 2, (height() - m_bar->height()) / 2);
    }
    QWidget *m_bar = nullptr;
    int m_refused = 0;
    const bool m_coversRows;
};

// The row indicators. Their width is fixed, so their size hint needs no measuring: the general
// one measures the texts of up to two hundred rows whenever rows or columns change.
class TGridRowHeader : public QHeaderView
{
public:
    explicit TGridRowHeader(QWidget *parent) : QHeaderView(Qt::Vertical, parent)
    {
        setSectionsClickable(true);
        setHighlightSections(true);
    }
    QSize sizeHint() const override { return QSize(minimumWidth(), length()); }
};

} // namespace

// ---- The private part -----------------------------------------------------------------------

class TGridDataLink;
class TGridModel;

class TVmxDBGridDX::Private
{
public:
    explicit Private(TVmxDBGridDX *grid);

    TVmxDBGridDX *q;
    QTableView *view = nullptr;
    TGridHeader *header = nullptr;
    TGridModel *model = nullptr;
    std::unique_ptr<TGridDataLink> dataLink;
    std::unique_ptr<TGridCellDelegate> delegate;
    TColumnWidths colWidths;
    QString fieldsSignature;

    bool dynamicColumns = true;
    bool editBlobs = false;
    bool adjustColumnByText = false;
    bool showImages = true;
    bool alternateRowColor = false;
    TColor oddRowColor = clBtnFace;
    TColor evenRowColor = clWindow;
    bool filtering = false;
    bool recordEditorOnDblClick = false;
    int stretchColumn = -1;
    TField *selectedField = nullptr;
    // The row the dataset's cursor stands on, as last seen while browsing (the dataset answers
    // no row number while a record is edited).
    int cursorRow = -1;
    // The record the open cell editor was opened on (empty for the record being edited).
    TBookmark editorRecord;
    bool showFilter = false;
    bool cellSelect = false;
    bool cellAutoHeight = false;
    bool showCellHints = false;
    bool highlightSuspicious = true;
    bool showHyperlinks = false;
    bool readOnly = false;
    bool immediateEditor = true;
    bool sorting = false;
    // The record the cursor stood on when a caption was last pressed (0 for none): a sort the
    // click asked for and Stop ended goes back there, not to the row the press made current.
    int recNoAtPress = 0;
    std::optional<int> sortFromRecNo;
    // The sort was asked for by a click on a caption: it is read apart from the window. A sort
    // asked for in code is done by the time the call returns.
    bool sortByClick = false;
    bool columnAutoWidth = false;
    bool adjustingColumns = false;
    QString nullText = QStringLiteral("(null)");
    bool destroying = false;
    bool rebuildQueued = false;
    void queueRebuild();
    bool applyWidthsQueued = false;
    // The sorted columns in sort order, by field name, descending or not.
    QList<std::pair<QString, bool>> sortedColumns;
    // One entry per column, filled as the columns are built.
    std::vector<TColumnProperties> columnProperties;
    bool editButtonsShown = false;
    const TColumnProperties &propertiesOf(int column) const
    {
        static const TColumnProperties defaults;
        return column >= 0 && size_t(column) < columnProperties.size() ? columnProperties[size_t(column)] : defaults;
    }

    // Hints.
    QTimer hintTimer;
    bool hintReady = false;
    QString lastHintText;
    QPoint currentHintCell{-1, -1};
    QPoint lastHintCell{-1, -1};
    // Where the pointer stood when a hint was last asked for; unset once it left the rows.
    std::optional<QPoint> hintPos;
    QTimer filterTimer;
    // What the grid has the database do for the user (a sort, a filter, the count behind
    // Ctrl+End, a refresh, a copy of every row) runs on this thread in the dataset's
    // connection, and may scan millions of rows or never end. Meanwhile the connection's
    // progress callback asks the window's wait (TServedWait), which serves the window, holds
    // its input for afterwards but for Stop, and once the work has lasted StopDelayMs, or input
    // was held, shows a bar over the grid that names it and offers Stop.
    TServedWait *busyWait = nullptr;
    int busyDepth = 0;
    // A sort whose first step, where SQLite sorts every row, runs apart from the window
    // (TSQLiteReadApart) while the window's own loop turns: the grid shows the rows it has
    // under a cover that dims them and refuses the clicks, wheel turns and keys aimed at them,
    // with a bar that names the work and offers Stop. The dataset keeps its order and rows
    // until the stepped statement comes back; it then reads its first page from it.
    std::unique_ptr<TSQLiteReadApart> sortApart;
    QPointer<TDLSQLDataSet> sortApartSet;
    // The dataset's rows the sort is for (TDLSQLDataSet::RowsGeneration).
    quint64 sortApartRows = 0;
    QString sortApartText;
    // The order the dataset holds, and the record its cursor stood on, when the sort began.
    QList<std::pair<QString, bool>> sortApartBefore;
    int sortApartRow = -1;
    // Stop was pressed, and no click on a caption came since.
    bool sortApartStopped = false;
    // A newer click came: its order is read once the older read has ended.
    bool sortApartAgain = false;
    // The dataset was closed, opened or given other fields while the read ran: what the read
    // got to is of rows no longer shown, and the sort is read again.
    bool sortApartDisturbed = false;
    // A sort the user asked for that is to be read (again) once the work of the window's thread
    // that took the connection from it, or read the dataset anew, is over. It is done, or the
    // user stops it, or it goes with the rows it is for (the dataset gave them up for others).
    bool sortApartPending = false;
    // Times the read was started again after it gave way to work of the window's thread.
    int sortApartRetries = 0;
    QPointer<QWidget> busyCover;
    // The statement a read apart steps, prepared by Prepare; null when SQLite refuses it.
    std::unique_ptr<TSQLiteSQLHandle> prepareApart(TDLSQLDataSet &sql,
                                                   const std::function<std::unique_ptr<TSQLiteSQLHandle>()> &prepare);
    bool startSortApart(const QList<std::pair<QString, bool>> &before, int row);
    void sortApartDone(int rc);
    // Reads a pending sort once nothing of the window's thread holds the dataset: apart when it
    // can, else on the window's thread with the bar and Stop of such work.
    void resumeSortApart();
    void queueResumeSortApart();
    // The dataset is closed, opened or given other fields: a read apart ends, and the sort is
    // read again once the dataset is open.
    void disturbSortApart();
    // Sorts on the window's thread, which serves the window from inside the step (Stop on the
    // bar of such work); what SQLite says of an order it refuses is told there.
    void sortServed(const QList<std::pair<QString, bool>> &before, int row);
    // The order before comes back after a sort that Stop ended during its read: its rows, the
    // cursor on its record, the arrow once the rows are in that order again.
    void sortStopped(const QList<std::pair<QString, bool>> &before, int row);
    // Stop ended a sort read apart: the dataset never left the order before.
    void sortApartStoppedByUser();
    // The rows the sort is for were given up (a new statement's result replaces them, or none
    // does): the sort ends with them, its cover too, and no order is left to show.
    bool sortApartRowsGone() const;
    void dropSortApart();
    // A move (a click, a key) to a row the dataset's store does not hold, or a scroll to rows
    // it does not hold: the window of rows the store is about to read is read apart from the
    // window (TSQLiteReadApart): SQLite's first step (a sort of every row), the steps past the
    // rows before the window, and the steps over the rows of the window itself, each of which
    // may lie far from the one before where a condition passes few rows; the window's rows
    // are copied there, and the store then reads them from the copies, stepping nothing
    // (TDLSQLDataSet::PrepareWindow). A move's read lies under the same cover as a sort, and
    // the cursor moves once the rows are there; Stop, or rows read anew or sorted meanwhile,
    // leave it where it was. A scroll's read (rowApartRow -1) leaves the rows to input, under
    // a bar with Stop: a newer scroll or a move takes over from it, and Stop leaves the rows
    // scrolled to unread until they scroll again.
    std::unique_ptr<TSQLiteReadApart> rowApart;
    QPointer<TDLSQLDataSet> rowApartSet;
    QString rowApartText;
    QString rowApartOrder;
    int rowApartRow = -1;
    // The statement read is the dataset's own fetch statement, lent: it goes back to it.
    bool rowApartLent = false;
    // The rows on the screen a scroll's read is for, and the row its window starts at.
    std::pair<int, int> rowApartShown{-1, -1};
    qint64 rowApartStart = -1;
    bool rowApartStopped = false;
    bool rowApartDisturbed = false;
    bool startRowApart(int row);
    // Whether reading the row at the store position steps past few rows (see the .cpp): such a
    // move is read on this thread.
    static bool readsNear(const TDLSQLDataSet &sql, const TDLBufferedData &store, int position);
    // The read of the window from Start (TDLBufferedData::WindowStartFor) for the move to Row,
    // or for the rows shown where Row is -1.
    bool startWindowApart(TDLSQLDataSet &sql, qint64 start, int row);
    void rowApartDone(int rc);
    bool scrollingApart() const { return rowApart && rowApartRow < 0; }
    // The cursor stays where it is: a click's move under way was aimed at a row that other work
    // apart moves.
    void dropRowApart();
    // Told whether the move asked by MoveToRowApart put the cursor on its row, once it is over.
    std::function<void(bool)> rowApartThen;
    void rowApartOver(bool moved);
    // A search of the rows (TDataSearch) stepped apart from the window under the same cover as
    // a sort; the cursor stays where it is until the search has its row, which it then moves
    // to as a click far down does. A sort or a filter begun meanwhile ends it, as Stop does.
    std::unique_ptr<TSQLiteReadApart> searchApart;
    QPointer<TDLSQLDataSet> searchApartSet;
    std::function<void(int, bool)> searchApartDone;
    bool searchApartStopped = false;
    void searchApartEnded(int rc);
    void dropSearchApart();
    // A filter typed into the filter row: the first page of the rows it passes is found apart
    // from the window (TSQLiteReadApart: where it passes few rows, SQLite's first step scans most
    // of the table) under the same cover as a sort, the dataset keeping its filter and rows
    // until the statement comes back; the filter is then set, and its open reads that statement.
    // A filter SQLite does not run (the dataset's own) is set on the window's thread, served.
    std::unique_ptr<TSQLiteReadApart> filterApart;
    QPointer<TDLSQLDataSet> filterApartSet;
    QString filterApartText;
    // What the dataset showed when the read began (its table, or its statement): another is
    // not filtered by what was typed for these rows.
    QString filterApartSource;
    static QString rowsSource(TDLSQLDataSet &sql);
    // The filter read, and the filter row's texts that gave it.
    QString filterApartExpression;
    QStringList filterApartTexts;
    bool filterApartStopped = false;
    // A newer filter was typed: the filter row as it then stands is read once the read has ended.
    bool filterApartAgain = false;
    bool filterApartDisturbed = false;
    // Times the read was started again after it gave way to work of the window's thread.
    int filterApartRetries = 0;
    bool startFilterApart(const QString &expression, const QStringList &texts);
    void filterApartDone(int rc);
    // The read ended, stopped or given up: the cover goes, and a sort asked for meanwhile is read.
    void filterApartOver();
    // A filter typed while a sort is read apart: it is read once the sort is over, unless the
    // sort's Stop drops it.
    bool filterPending = false;
    void resumeFilter();
    void queueResumeFilter();
    // Ctrl+End (and the navigator's Last) where the count of the rows is not known: the last
    // page is read by the result's order turned around, its first step apart from the window
    // (a sort of every row under the user's order), and shown at once with the cursor on the
    // last row, unnumbered; the count then runs apart beside it, under the same cover, and
    // numbers the rows when it comes. Stop of the count leaves the rows shown, unnumbered; a
    // newer move to either end, a sort or a filter ends it.
    // A result that cannot be read backwards (a view, a query in its own order) is counted
    // apart first, and its statement then stepped apart to the last page's first row, which
    // the move to the last row reads from there: the window's thread reads that page alone.
    std::unique_ptr<TSQLiteReadApart> endApart;
    QPointer<TDLSQLDataSet> endApartSet;
    // The text of the statement stepped to the last page's first row.
    QString endApartText;
    bool endApartStopped = false;
    // Moves on with every newer request: a read that gave way begins again only while none came.
    int endApartTurn = 0;
    // Times either read gave way to work of the window's thread on the connection and began
    // again.
    int endApartRetries = 0;
    bool startEndApart();
    void endApartPageDone(int rc);
    bool startCountApart();
    // Reads Handle's first step, and Skip rows after it, apart under the cover with Caption and
    // Stop; Done follows. A read that ends within Uncovered is done at once without the cover,
    // whose paint would cost more than the rows it waits for.
    void readEndApart(std::unique_ptr<TSQLiteSQLHandle> handle, const QString &caption, void (Private::*done)(int),
                      qint64 skip = 0, std::chrono::microseconds uncovered = {});
    void endApartCountDone(int rc);
    // The read of a move to the end that ended with Rc, its cover gone; none where Stop ended it
    // or the grid shows other rows (the cursor then stays where it is), or where it gave way to
    // work of the window's thread, to begin again later by Retry.
    std::unique_ptr<TSQLiteReadApart> endApartEnded(int rc, bool (Private::*retry)());
    void endForwardCountDone(int rc);
    bool startEndForwardPage();
    void endForwardPageDone(int rc);
    // The end read on the window's thread, served with its bar and Stop: what SQLite said of a
    // read that failed apart is told there.
    void goLastServed();
    // With "Show record counts" checked, the count a read of the rows asks for (see
    // TDLSQLDataSet::OnCountWanted) runs apart once the rows read show, in endApart, under a bar
    // with Stop that leaves the rows to input (the count moves none). A sort, a filter, a move
    // to either end, Refresh or a close ends it; work of the window's thread on the connection
    // (a page read, a post) has it give way and begin again. Until it comes, the rows known so
    // far are all the grid knows of.
    QPointer<TDLSQLDataSet> countWatched;
    bool recordCountQueued = false;
    // The read of endApart is that count: it moves no row, and the rows take input meanwhile.
    bool endApartCountsOnly = false;
    // Has the dataset shown leave its counts to this grid.
    void watchCounts();
    bool startRecordCountApart();
    void recordCountDone(int rc);
    // A command on every row selected (Ctrl+A, then Delete or Set Cells) needs their number:
    // where it is not known, the rows are counted apart in endApart, under the bar with Stop
    // over the rows, which refuse input meanwhile, and the command goes on once the count
    // comes. Stop, or other rows shown by then, drops it; it never runs later on its own.
    std::function<void()> afterSelectionCount;
    void whenSelectionCounted(std::function<void()> then);
    bool startSelectionCount();
    // The count begun again after it gave way; where it cannot be, the command goes the road
    // of the window's thread, served.
    bool resumeSelectionCount();
    void selectionCountDone(int rc);
    // Every row selected is counted and numbered: the rows the command takes are known.
    bool selectionCounted();
    // Asks, then deletes the selected rows, their number known or counted served.
    void promptDeleteSelectedRows();
    // A read that gave way begins again later by Start, as long as it has not done so too often.
    bool retryEndApart(bool (Private::*start)());
    // The read ends, its cover goes; the rows held stay as they are.
    void cancelEndApart();
    // The bar of the work with Caption and Stop; CoversRows: over the rows, dimmed, refusing the
    // input aimed at them. Work that covers them ends the count of endApartCountsOnly.
    void showBusyCover(const QString &caption, std::function<void()> stop, bool coversRows = true);
    void hideBusyCover();
    // A sort the user asked for is read apart from the window, or waits to be read again.
    bool sortingApart() const { return sortApart || sortApartPending; }
    // Work on the grid's rows read apart from the window: its rows take no input meanwhile.
    bool workingApart() const
    {
        return sortingApart() || (rowApart && !scrollingApart()) || searchApart || filterApart || filterPending
               || (endApart && !endApartCountsOnly);
    }
    // Work of the grid under way on its rows, either road.
    bool busy() const { return busyDepth > 0 || workingApart() || endApart || rowApart; }
    // Stop was pressed, or a close of the window or a quit came meanwhile (done after it).
    bool busyStopped() const { return busyWait && busyWait->Stopped(); }
    // Runs work on that road; false when Stop (or a close) ended it, its failure then no error.
    bool runBusy(const QString &caption, const std::function<void()> &work);
    // The gate of that work refuses the grid's own queued calls (a rebuild of the columns, the
    // rows' read after a paint): once it is over, each still pending is queued again. Left
    // pending, it would stay so, and each later ask of its kind would wait for it: a result
    // shown after a stopped refresh would never get its columns.
    void queuePendingAgain();
    // The selected rows deleted one by one (all: every row of the dataset), inside a savepoint.
    void deleteSelectedRows(bool all);
    // Every row of the table, shown whole, deleted by one statement inside a savepoint.
    void emptyTable(TDLTable &table);
    // After work that failed or that Stop ended, outside it: an unposted row dropped, and the
    // rows read again as the table holds them (the dataset opened again when it closed).
    void readRowsAgain();
    // Moves the dataset's cursor on that road, the view following.
    void moveBusy(const QString &caption, const std::function<void(TDataSet *)> &move);
    // After work that Stop ended: the cursor back on the record it stood on.
    static void returnToRecord(TDataSet *ds, int recNo);
    // False when Stop ended it.
    bool filterDataSet(TDataSet *ds, const QString &text);
    // The filter in force, and the filter row's texts by column as it was applied.
    QString appliedFilterExpression;
    QStringList appliedFilterTexts;
    QStringList filterRowTexts() const;
    // The filter row as it was applied, where Stop left the rows.
    void showAppliedFilterTexts();

    TDataSet *dataSet() const;
    TDLDataSet *dlDataSet() const { return dynamic_cast<TDLDataSet *>(dataSet()); }
    bool dataSetActive() const
    {
        TDataSet *ds = dataSet();
        return ds && ds->Active();
    }
    int measure(QStringView text) const { return delegate->CharWidths(view->font()).Width(text); }
    // Columns whose width follows their texts (not blobs or Booleans) and the width of a
    // text there.
    bool fitsText(const TField *field) const;
    int textWidth(const TField *field, const QString &text) const;
    // What the lookup button takes of a cell in the current row, as the delegate draws it.
    int editButtonWidth() const
    {
        return readOnly ? 0 : EditButtonRect(QRect(0, 0, MaxFittedWidth, view->verticalHeader()->defaultSectionSize())).width();
    }
    void fitColumnToText(int column, const QString &text);
    // The columns, by field name, whose width the user gave with the mouse: the grid widens no
    // such column by itself.
    QStringList sizedByUser;
    void columnSizedByUser(int column, int width);
    // A number cut with an ellipsis reads as another number ("19999…" of 199999999): a
    // column whose width the grid chose from the rows it saw first widens to show every digit
    // of a number painted later, as far as a fitted column may grow.
    void numberCut(const QModelIndex &index, const QString &text);
    void applyColumnWidths();
    void queueApplyWidths();
    // Typed: the filter row's own, read apart from the window where it can be; a filter set in
    // code is applied by the time the call returns.
    void applyFilter(bool typed = false);
    // Sets the filter Expression, given by the filter row's Texts, on the window's thread, with
    // the bar and Stop of such work.
    void applyFilterServed(const QString &expression, const QStringList &texts);
    // Dates and times apply on leaving the cell (a half-typed date is no criterion), other
    // columns after a pause in typing.
    bool appliesOnExit(int column) const;
    void filterEdited(int column);
    void filterCellLeft(int column);
    void updateSelectionMode();
    void updateEditTriggers();
    void hintRequested(const QPoint &cell, const QString &text, const QPoint &pos);
    void hintTimerStep();
    void moveDataSet(int distance);
    // Tells the dataset's controls when the open cell editor comes to hold input or stops.
    void noticeInput();
    bool inputHeld = false;
    void followCursor();
    // Moves the cursor to the record the row shows; a record being edited or inserted is
    // posted first, and the row's record found again by its key.
    void moveToRow(int row);
    // Makes the row's cell the view's current cell and selection without moving the dataset.
    void placeCurrent(int row, int column);
    // The row being edited or inserted as the current row again.
    void showEditedRow();
    // The row being inserted as the current row, in its first editable cell.
    void showNewRow();
    // Puts the sort arrow where the rows' order is, or nowhere.
    void syncSortIndicator();

    // The view shows a window of the dataset's rows and the grid's own scroll bar stands for
    // all of them: a view over every row keeps a header section per row, which for millions of
    // rows costs more than everything else the grid holds.
    QScrollBar *rowBar = nullptr;
    // Set while the two scroll bars are brought in line, so that neither answers the other.
    bool syncingBars = false;
    // Rows a paint finds unread in the dataset's store are never read inside the paint: a page
    // far down steps over every row before it, and a page of a sorted result past the first
    // sorts every row again, for as long as SQLite takes, with the window waiting. They show
    // empty, and are read after the paint on the grid's served road, with Stop on offer; the
    // view then paints them again.
    bool painting = false;
    // What reads the rows for a mechanism of the toolkit rather than for the user (the keyboard
    // search, a tooltip, an accessibility client, a paint of another widget) while events are
    // served from inside work on a connection, or at any time for the first two, reads only
    // the rows the store holds: a row it does not hold would be read on this thread with no
    // Stop, or inside the work that holds the connection. Rows not held show empty.
    int heldOnlyReads = 0;
    bool heldRowsOnly() const { return heldOnlyReads > 0 || TServingEvents::Active(); }
    bool shownRowsReadQueued = false;
    // The rows of the last read of the shown rows (none once the rows scrolled since) and the
    // store's window as that read left it. While both stay, rows still unread are not asked
    // again: the read held what it could, or Stop ended it. Once anything else moved the
    // window (a refresh, a search, another read), they are.
    std::pair<int, int> shownRowsRead{-1, -1};
    struct TStoreWindow
    {
        const TDLBufferedData *store = nullptr;
        int offset = 0, count = 0;
        quint64 generation = 0;
        bool operator==(const TStoreWindow &) const = default;
    };
    static TStoreWindow windowOf(const TDLBufferedData &store)
    {
        return {&store, store.Offset(), store.LoadedCount(), store.Generation()};
    }
    TStoreWindow shownRowsReadWindow;
    // The dataset rows on the screen, from the top one to the one past the bottom.
    std::pair<int, int> shownRows() const;
    // A thumb held by the user: the rows it passes over are read once it is let go.
    bool shownRowsReadOnRelease = false;
    // Whether a paint leaves the record at the store position unread (it reads none), asking
    // for the read.
    bool readAfterPaint(TDLBufferedData *store, int position);
    // Delay is for a read that waits for work on the connection, which lasts as long as SQLite
    // takes: asked again at once, the read would keep the window's thread spinning meanwhile.
    void queueShownRowsRead(int delayMs = 0);
    // Whether the rows cannot be read now without the result being replaced inside the read.
    bool shownRowsReadWaits() const;
    // Apart: the window they lie in is read apart from the window's thread where it can be
    // (startWindowApart); otherwise, or once that read has copied them, on this thread.
    void readShownRows(bool apart = true);
    // Tells the store how many rows the screen shows (see TDLBufferedData::NoteShown).
    void noteShownRows();
    // The rows that fit the viewport whole (at least one).
    int fullRows() const;
    // The dataset row at the top of the viewport.
    int topRow() const;
    // Moves the window when the rows from top on do not all lie in it, then shows them.
    void scrollToRow(int top);
    // Scrolls the view so that the dataset row, which the window holds, is at the top.
    void showTop(int top);
    void barScrolled(int top);
    void viewScrolled(int value);
    // Moves the window, when it must, so that it holds the row.
    void windowHoldsRow(int row);
    // The window moved or the row count changed: the grid's scroll bar follows.
    void updateRowBar();
    // Around a move of the window: the row heights fitted to their texts would belong to other
    // rows, and the cursor's row may have come back into the window.
    void windowAboutToMove();
    void windowMoved();
    // Selected cells of rows outside the window, in dataset rows: the view's selection model
    // holds only the window's rows. With the view's own selection they make the grid's.
    struct TCellRange
    {
        int top, bottom, left, right;
    };
    std::vector<TCellRange> parkedSelection;
    // Every row of the dataset is selected, those not read yet too: the view selects the
    // window's rows, and copy and delete take the whole dataset without the rows being read.
    bool allSelected = false;
    // Any other change of the selection starts from the rows known now, as ranges.
    void endAllSelected();
    // The rows of the dataset, counted when the count is not final yet (no row is read); -1
    // when Stop ended the count.
    int allRowCount();
    void parkSelection();
    void unparkSelection();
    std::vector<TCellRange> selectedRanges() const;
    // The fields of the columns holding selected cells, in column order; none in row selection.
    QStringList selectedColumnFields() const;
    // Where the selection that Shift extends began, in dataset rows. The view's own anchor is
    // an index of the window and is lost once its row leaves it; this one is not.
    struct TCell
    {
        int row, column;
    };
    std::optional<TCell> anchor;
    // What was selected besides the extended range, taken at the first extension from the
    // anchor, so that each extension replaces the one before as the view's own would.
    std::optional<std::vector<TCellRange>> extendBase;
    void setAnchor(const QModelIndex &index);
    void forgetAnchor();
    // Selects (or deselects) from the anchor to the target cell on top of what was selected
    // before; false without an anchor, leaving the extension to the view.
    bool extendSelection(const QModelIndex &target, QItemSelectionModel::SelectionFlags command);
    // The column of the current cell, kept for when the cursor's row comes back into view.
    int lastColumn = 0;
    // With CellAutoHeight, the rows on the screen take the height their cells need.
    void queueFitRows();
    void fitVisibleRows();
    // Whether a row on the screen changed its height.
    bool fitRowsOnScreen();
    bool fitRowsQueued = false;
    // Rows given a height of their own, to be given the common one back.
    QSet<int> fittedRows;
    // Rounds of fitting that keep the current row on the screen.
    int keepingCurrent = 0;
};

// ---- The model ------------------------------------------------------------------------------

// Reads the rows the view asks for from the dataset's store by position. Reading never moves
// the cursor or fires a dataset event; the row count follows the dataset only in queued calls,
// so that the view never sees it change in the middle of a paint.
//
// The model's rows are a window of the dataset's rows: model row r shows dataset row
// First() + r. Everything below that takes a plain row number takes a dataset row.
class TGridModel : public QAbstractTableModel
{
public:
    explicit TGridModel(TVmxDBGridDX::Private *grid) : QAbstractTableModel(grid->q), g(grid)
    {
        m_images.setMaxCost(ImageCacheKb);
    }

    std::vector<TField *> columns;

    // Rows in the window: enough for a tall screen and a page of keyboard moves either way,
    // as few as keep moves of the window rare.
    static constexpr int WindowRows = 256;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    // The dataset's rows known so far.
    int total() const { return m_total; }
    int first() const { return m_first; }
    int dataRow(int windowRow) const { return m_first + windowRow; }
    bool holds(int row) const { return row >= m_first && row < m_first + m_rows; }
    // The view index of a dataset row; invalid while the row is outside the window.
    QModelIndex indexOfRow(int row, int column) const
    {
        return holds(row) ? index(row - m_first, column) : QModelIndex();
    }

    // Places the window's first row, held within the known rows. The view's indexes follow
    // their rows (selection, current cell, open editor); those whose rows left lose them.
    void moveWindow(int first)
    {
        first = std::clamp(first, 0, std::max(0, m_total - m_rows));
        if (first == m_first)
            return;
        g->windowAboutToMove();
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex &i : before) {
            const int row = i.row() + m_first - first;
            after << (row >= 0 && row < m_rows ? createIndex(row, i.column()) : QModelIndex());
        }
        m_first = first;
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        g->windowMoved();
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(columns.size());
    }

    void setColumns(std::vector<TField *> fields)
    {
        beginResetModel();
        columns = std::move(fields);
        m_names.clear();
        for (TField *field : columns)
            m_names.push_back(field->FieldName());
        m_fieldsGeneration = fieldsGeneration();
        m_staleNoticed = false;
        m_total = currentRowCount();
        m_first = 0;
        m_rows = std::min(WindowRows, m_total);
        ++m_generation;
        m_kinds.clear();
        m_columnKinds.clear();
        m_images.clear();
        g->parkedSelection.clear();
        g->forgetAnchor();
        g->columnProperties.assign(columns.size(), TColumnProperties());
        endResetModel();
        g->updateRowBar();
    }

    void clearColumns() { setColumns({}); }

    // The dataset made its fields anew (a filter reopens it): the columns take the fields of
    // their names. False when a name has no field any more.
    bool rebind(TDataSet &ds)
    {
        for (TField *&field : columns) {
            const qsizetype i = &field - columns.data();
            field = ds.FindField(m_names[size_t(i)]);
            if (!field)
                return false;
        }
        m_fieldsGeneration = fieldsGeneration();
        ++m_generation;
        m_kinds.clear();
        m_columnKinds.clear();
        m_images.clear();
        return true;
    }

    // The dataset's rows or values changed: the count follows, every shown cell reads again.
    void refresh()
    {
        ++m_generation;
        m_kinds.clear();
        m_columnKinds.clear();
        m_images.clear();
        syncRowCount();
        if (m_rows > 0 && !columns.empty())
            emit dataChanged(index(0, 0), index(m_rows - 1, int(columns.size()) - 1));
        emit headerDataChanged(Qt::Vertical, 0, std::max(0, m_rows - 1));
    }

    // The known rows follow the dataset: the window grows or shrinks at its end, and moves
    // back when rows it showed are gone.
    void syncRowCount()
    {
        m_syncQueued = false;
        const int total = currentRowCount();
        if (total == m_total)
            return;
        m_total = total;
        const int rows = std::min(WindowRows, total);
        if (m_first + rows > total)
            moveWindow(total - rows);
        const int end = std::min(rows, total - m_first);
        if (end > m_rows) {
            beginInsertRows({}, m_rows, end - 1);
            m_rows = end;
            endInsertRows();
        } else if (end < m_rows) {
            beginRemoveRows({}, end, m_rows - 1);
            m_rows = end;
            endRemoveRows();
        }
        g->updateRowBar();
    }

    void rowChanged(int row)
    {
        if (holds(row) && !columns.empty()) {
            ++m_generation;
            m_kinds.clear();
            emit dataChanged(index(row - m_first, 0), index(row - m_first, int(columns.size()) - 1));
        }
    }

    // Whether the columns still hold the dataset's fields. A dataset whose controls are
    // disabled may close and open again without a notice, freeing the fields the columns point
    // to: until the rebuild that follows, the columns show nothing.
    bool columnsCurrent() const { return columns.empty() || fieldsGeneration() == m_fieldsGeneration; }
    // As columnsCurrent, for what the view asks: stale columns then ask for the rebuild that
    // the held-back notice would have asked for.
    bool columnsShowable() const
    {
        if (columnsCurrent())
            return true;
        if (!m_staleNoticed) {
            m_staleNoticed = true;
            PostAfterServing(g->q, [this, grid = QPointer(g->q)] {
                if (!grid)
                    return;
                // Events served while the dataset opens again with its controls disabled (a
                // refresh read with the window answering) would find it half open: the columns
                // would be cleared, and an open cell editor with them. The notice the dataset
                // sends once its controls are enabled again rebuilds them; until then a later
                // ask queues this again.
                if (TDataSet *ds = g->dataSet(); ds && ds->ControlsDisabled()) {
                    m_staleNoticed = false;
                    return;
                }
                grid->UpdateColumns();
            });
        }
        return false;
    }
    const QString &columnName(int column) const { return m_names[size_t(column)]; }

    // The record the row shows: the edited record on the cursor's row while editing, else the
    // store's record at the row's position; nullptr past the end.
    TDLRecData *recordAt(int row) const { return recordAt(source(), row); }

    // The dataset as a cell's reads need it. Finding it takes type casts that cost more than
    // reading a value, so what reads many cells (a painted cell's roles, the measuring of the
    // first rows) finds it once.
    struct TSource
    {
        TDLDataSet *ds = nullptr;
        TDLSQLDataSet *sql = nullptr;
        // The store that reads its records a page at a time; found only while the view paints
        // or the reads take held rows only.
        TDLBufferedData *paged = nullptr;
        // Only rows the store holds are read; the others show empty (see heldRowsOnly).
        bool heldOnly = false;
    };
    TSource source() const
    {
        TSource s;
        s.ds = g->dlDataSet();
        s.sql = dynamic_cast<TDLSQLDataSet *>(s.ds);
        s.heldOnly = g->heldRowsOnly();
        if ((g->painting || s.heldOnly) && s.ds)
            s.paged = dynamic_cast<TDLBufferedData *>(s.ds->RecordStore());
        return s;
    }

    TDLRecData *recordAt(const TSource &source, int row) const
    {
        TDLDataSet *ds = source.ds;
        if (!ds || !ds->Active() || !ds->RecordStore())
            return nullptr;
        if (ds->State() == dsEdit && row == g->cursorRow)
            return ds->ActiveBuffer();
        if (const int added = newRow(); added >= 0) {
            if (row == added)
                return ds->ActiveBuffer();
            if (row > added)
                --row;
        }
        // Rows may go while the dataset's controls are disabled (a log drops its oldest half)
        // and the view learns of it only in the queued sync: a row past a count the dataset
        // knows for sure is no longer there. A count still growing is found by reading on.
        if (row >= ds->RecordCount() && ds->ValidRecordCount()) {
            queueSync();
            return nullptr;
        }
        const int position = ds->StoreIndexOfRecNo(row + 1);
        if (source.paged && position >= 0) {
            if (source.heldOnly && !source.paged->Holds(position)) {
                if (g->painting)
                    g->queueShownRowsRead();
                return nullptr;
            }
            if (!source.heldOnly && g->readAfterPaint(source.paged, position))
                return nullptr;
        }
        TDLRecData *record = position >= 0 ? ds->RecordStore()->GetItems(position) : nullptr;
        // Reading may have shown more rows (or the end): the count follows after the paint.
        if (currentRowCount() != m_total)
            queueSync();
        return record;
    }

    // Whether a cell holds a number: by the storage class of a value SQLite gave, otherwise
    // by the kind of its column.
    bool holdsNumber(const QModelIndex &index) const
    {
        if (!index.isValid() || index.column() >= int(columns.size()) || !columnsShowable())
            return false;
        const int row = dataRow(index.row());
        if (const TDLSQLiteRecData *stored = AsSQLiteRecData(recordAt(source(), row))) {
            const int storage = stored->GetStorageClass(columns[size_t(index.column())]);
            return storage == scInteger || storage == scFloat;
        }
        const TCellKind kind = cellKind(row, index.column());
        return kind == ckNumber || kind == ckNumberButton || kind == ckCurrency;
    }

    // The kind of a view index, as KindRole answers it (ckDefault where there is none).
    TCellKind kindAt(const QModelIndex &index) const
    {
        if (!index.isValid() || index.column() >= int(columns.size()) || !columnsShowable())
            return ckDefault;
        return cellKind(dataRow(index.row()), index.column());
    }

    // Painting a cell asks for its kind several times (text, alignment, delegate): the answer
    // is kept until the rows change. Only blob columns have kinds that differ by row.
    TCellKind cellKind(int row, int column) const
    {
        if (m_columnKinds.size() != columns.size())
            m_columnKinds.assign(columns.size(), UnknownKind);
        signed char &byColumn = m_columnKinds[size_t(column)];
        if (byColumn == UnknownKind)
            byColumn = isBlobType(columns[size_t(column)]->DataType()) ? KindByRow
                                                                        : static_cast<signed char>(findCellKind(row, column));
        if (byColumn != KindByRow)
            return TCellKind(byColumn);
        const quint64 key = (quint64(quint32(row)) << 20) | quint32(column);
        if (const auto it = m_kinds.constFind(key); it != m_kinds.constEnd())
            return *it;
        if (m_kinds.size() > 8192)
            m_kinds.clear();
        const TCellKind kind = findCellKind(row, column);
        m_kinds.insert(key, kind);
        return kind;
    }

    TCellKind findCellKind(int row, int column) const
    {
        TField *field = columns[size_t(column)];
        const TFieldType type = field->DataType();
        if (isTextType(type)) {
            if (type == ftFloat || type == ftLargeint)
                return g->q->IsForeignKeyColumn(column) ? ckNumberButton : ckNumber;
            if (type == ftCurrency)
                return ckCurrency;
            return g->showHyperlinks ? ckRichText : ckText;
        }
        if (type == ftDate)
            return ckDate;
        if (type == ftDateTime)
            return ckDateTime;
        if (!isBlobType(type))
            return ckDefault;
        return blobKind(row, field);
    }

    TCellKind blobKind(int row, TField *field) const
    {
        TDLDataSet *ds = g->dlDataSet();
        TDLRecData *record = recordAt(row);
        if (!ds || !record)
            return ckNullLabel;
        // A value the loader left unread still has data: a real NULL has none.
        if (!record->GetHasData(field))
            return ckNullLabel;
        if (!record->GetFullData(field))
            return ckBlobLabel;
        const QByteArray bytes = record->GetRawData(field);
        if (!g->showImages || bytes.size() > MaxBlobSize)
            return ckBlobLabel;
        IImageTools *tools = GetImageTools();
        Assert(tools != nullptr, QStringLiteral("Vmx.DBGrid.DX: the image tools are not running"));
        QByteArray head = bytes.left(128);
        QBuffer buffer(&head);
        buffer.open(QIODevice::ReadOnly);
        switch (tools->GetImageFormat(buffer)) {
        case ifJPG:
            return ckJPG;
        case ifPNG:
            return ckPNG;
        case ifGIF:
            return ckGIF;
        case ifTIFF:
            return ckTIFF;
        case ifBMP:
            return ckBMP;
        case ifICO:
            return ckICO;
        default:
            return ckBlobLabel;
        }
    }

    // The text a cell shows, whole (the view cuts long texts); null values give the null text.
    // With shownOnly, of a long text only what a cell can paint: never for an editor or a copy.
    QString fullText(int row, int column) const { return fullText(source(), row, column); }
    QString fullText(const TSource &source, int row, int column, bool shownOnly = false) const
    {
        TDLDataSet *ds = source.ds;
        TDLRecData *record = recordAt(source, row);
        if (!ds || !record)
            return QString();
        TField *field = columns[size_t(column)];
        try {
            TDLDataSet::TRecordReadScope scope(*ds, record);
            if (field->IsNull())
                return g->nullText;
            if (source.sql && !isBlobType(field->DataType()))
                return shownOnly ? source.sql->GetDisplayValueStart(field, ShownTextChars)
                                 : source.sql->GetActualDisplayValue(field);
            return field->DisplayText();
        } catch (const std::exception &) {
            return QString(); // a value that cannot be shown shows nothing, the rest of the grid stays
        }
    }

    // Reads the whole value of a cell the page left out, as an editor opened on it must hold:
    // raises when it cannot be read (its record was deleted meanwhile), where the editor would
    // otherwise open empty, as if the value were.
    void loadLeftOut(int row, int column) const
    {
        const TSource cells = source();
        TDLRecData *record = recordAt(cells, row);
        TDLSQLiteRecData *stored = AsSQLiteRecData(record);
        if (!cells.sql || !stored || column < 0 || column >= int(columns.size()))
            return;
        TField *field = columns[size_t(column)];
        if (!stored->StartAt(stored->FieldIndex(field)))
            return;
        TDLDataSet::TRecordReadScope scope(*cells.ds, record);
        if (!cells.sql->RequestFullData(field))
            throw EDatabaseError(QStringLiteral("Could not load data for field [%1]").arg(field->FieldName()));
    }

    bool suspicious(const TSource &source, int row, int column) const
    {
        if (!g->highlightSuspicious)
            return false;
        try {
            TField *field = columns[size_t(column)];
            if (!source.sql || source.sql->GetDeclaredType(field).isEmpty())
                return false;
            TDLSQLiteRecData *record = AsSQLiteRecData(recordAt(source, row));
            return record && record->IsSuspicious(field);
        } catch (const std::exception &) {
            return false;
        }
    }

    QImage picture(int row, int column) const
    {
        TDLDataSet *ds = g->dlDataSet();
        TDLRecData *record = recordAt(row);
        if (!ds || !record)
            return QImage();
        const int position = ds->StoreIndexOfRecNo(row + 1);
        const QString key = QStringLiteral("%1:%2:%3").arg(m_generation).arg(position).arg(column);
        if (QImage *cached = m_images.object(key))
            return *cached;
        TPicture picture;
        QByteArray bytes = record->GetRawData(columns[size_t(column)]);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        static_cast<TImageTools *>(GetImageTools())->LoadPictureFromStream(picture, buffer);
        const QImage image = picture.Image();
        m_images.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
        return image;
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        QModelRoleData one(role);
        multiData(index, QModelRoleDataSpan(one));
        return one.data();
    }

    // A painted cell asks for seven roles at once: the record, the kind and the suspicion are
    // found once for all of them.
    void multiData(const QModelIndex &index, QModelRoleDataSpan roles) const override
    {
        for (QModelRoleData &r : roles)
            r.clearData();
        if (!index.isValid() || index.column() >= int(columns.size()) || !columnsShowable())
            return;
        const int row = dataRow(index.row()), column = index.column();
        const TSource cells = source();
        // A row read after the paint shows nothing until then.
        if (cells.paged && !recordAt(cells, row))
            return;
        const TCellKind kind = cellKind(row, column);
        int suspect = -1;
        auto isSuspicious = [&] {
            if (suspect < 0)
                suspect = suspicious(cells, row, column) ? 1 : 0;
            return suspect == 1;
        };
        for (QModelRoleData &r : roles)
            switch (r.role()) {
            case Qt::DisplayRole:
                if (kind == ckBlobLabel)
                    r.setData(QStringLiteral("(blob)"));
                else if (kind == ckNullLabel)
                    r.setData(g->nullText);
                else if (kind == ckCurrency && g->propertiesOf(column).DecimalPlaces >= 0)
                    r.setData(currencyText(row, column));
                else if (!isPictureKind(kind))
                    r.setData(CutCellText(fullText(cells, row, column, true)));
                break;
            case Qt::EditRole:
            case FullTextRole:
                r.setData(valueText(cells, row, column));
                break;
            case ShownTextRole:
                r.setData(valueText(cells, row, column, true));
                break;
            case KindRole:
                r.setData(int(kind));
                break;
            case ImageRole:
                if (isPictureKind(kind))
                    r.setData(picture(row, column));
                break;
            case Qt::TextAlignmentRole:
                r.setData(kind == ckNullLabel || kind == ckBlobLabel ? int(Qt::AlignCenter)
                                                                     : int(g->propertiesOf(column).Alignment));
                break;
            case Qt::ForegroundRole:
                if (isSuspicious())
                    r.setData(QApplication::palette().color(QPalette::Inactive, QPalette::HighlightedText));
                break;
            case Qt::BackgroundRole:
                if (isSuspicious())
                    r.setData(QApplication::palette().color(QPalette::Inactive, QPalette::Highlight));
                else if (g->alternateRowColor)
                    r.setData(toQColor(row % 2 ? g->oddRowColor : g->evenRowColor));
                break;
            default:
                break;
            }
    }

    // A currency value with at least the column's decimals; the field's own text when it holds
    // no number.
    QString currencyText(int row, int column) const
    {
        TDLDataSet *ds = g->dlDataSet();
        TDLRecData *record = recordAt(row);
        if (!ds || !record || !record->GetHasData(columns[size_t(column)]))
            return fullText(row, column);
        try {
            const TDLSQLiteRecData *stored = AsSQLiteRecData(record);
            const Value value = stored ? stored->GetActualValue(columns[size_t(column)]) : Value();
            if (value.isNumeric())
                return FormatCurrencyKeepingDigits(value.toDouble(), g->propertiesOf(column).DecimalPlaces, QLocale());
        } catch (const std::exception &) {
        }
        return fullText(row, column);
    }

    // The cell's text as an editor holds it: empty for NULL.
    QString valueText(int row, int column) const { return valueText(source(), row, column); }
    QString valueText(const TSource &source, int row, int column, bool shownOnly = false) const
    {
        const QString text = fullText(source, row, column, shownOnly);
        return text == g->nullText && isNullAt(source, row, column) ? QString() : text;
    }

    bool isNullAt(const TSource &source, int row, int column) const
    {
        TDLRecData *record = recordAt(source, row);
        return !source.ds || !record || !record->GetHasData(columns[size_t(column)]);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        if (orientation == Qt::Horizontal) {
            if (section >= int(columns.size()))
                return QString();
            return columnsShowable() ? columns[size_t(section)]->DisplayLabel() : columnName(section);
        }
        TDataSet *ds = g->dataSet();
        const int marked = newRow() >= 0 ? newRow() : g->cursorRow;
        return ds && ds->Active() && marked == dataRow(section) ? QStringLiteral("\u25B8") : QString();
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = QAbstractTableModel::flags(index);
        if (!index.isValid() || !columnsShowable())
            return f;
        // Decided by the field alone: the header asks for the flags of rows it does not show,
        // and reading their records would load windows nobody looks at. Pictures and blob
        // labels only come from blob fields, which are never edited in place.
        // A dataset that cannot be modified (a view without triggers) offers no editor: an edit
        // would only fail when posted.
        TField *field = columns[size_t(index.column())];
        TDataSet *ds = g->dataSet();
        if (!g->readOnly && ds && ds->CanModify() && !field->ReadOnly() && field->FieldKind() == fkData
            && !isBlobType(field->DataType()))
            f |= Qt::ItemIsEditable;
        return f;
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (role != Qt::EditRole || !index.isValid())
            return false;
        TDataSet *ds = g->dataSet();
        TDataSource *source = g->q->DataSource();
        if (!ds || !source || !columnsShowable())
            return false;
        TField *field = columns[size_t(index.column())];
        int row = dataRow(index.row());
        const bool editing = ds->State() == dsEdit || ds->State() == dsInsert;
        // The text as shown entered again changes nothing, also in a record already being
        // edited: read back through the field, a value the field's type does not fit (a
        // number too large for a double, a date in another form, a blob) would be stored
        // in another form. Nothing typed does not put the record into edit state either.
        const bool text = value.metaType().id() != QMetaType::QDate && value.metaType().id() != QMetaType::QDateTime;
        if (text && value.toString() == data(index, Qt::EditRole).toString())
            return true;
        // What was typed belongs to the record the editor was opened on: the rows read again
        // since (a refresh, another row's post) may show another record at its place, which
        // must not get it. (An editor that held nothing of the user's was loaded again with
        // the record now there.)
        bool moved = false;
        if (!editing && !g->editorRecord.isEmpty()) {
            const TBookmark shown = recordBookmark(row);
            if (shown.isEmpty() || ds->CompareBookmarks(g->editorRecord, shown) != 0) {
                if (!ds->BookmarkValid(g->editorRecord))
                    throw Exception(QStringLiteral("The record was not found: it was changed or deleted meanwhile."));
                ds->GotoBookmark(g->editorRecord);
                row = ds->RecNo() - 1;
                moved = true;
            }
        }
        if (!editing && !moved && ds->RecNo() != row + 1)
            ds->SetRecNo(row + 1);
        if (ds->State() == dsBrowse) {
            source->Edit();
            if (ds->State() == dsBrowse)
                return false;
        }
        if (value.metaType().id() == QMetaType::QDate || value.metaType().id() == QMetaType::QDateTime) {
            const QDateTime dt = value.metaType().id() == QMetaType::QDate ? value.toDate().startOfDay() : value.toDateTime();
            field->SetAsString(dt.toString(field->DataType() == ftDate ? QStringLiteral("yyyy-MM-dd")
                                                                        : QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        } else {
            // A cell emptied by the user holds an empty text; only a null string means NULL.
            const QString text = value.toString();
            field->SetAsString(text.isNull() ? QStringLiteral("") : text);
        }
        rowChanged(row);
        return true;
    }

private:
    quint64 fieldsGeneration() const
    {
        TDataSet *ds = g->dataSet();
        return ds ? ds->Fields().Generation() : 0;
    }

public:
    // The bookmark of the record the row shows; empty when it has none.
    TBookmark recordBookmark(int row) const
    {
        TDataSet *ds = g->dataSet();
        TDLRecData *record = recordAt(row);
        if (!ds || !record || (ds->State() != dsBrowse && record == ds->ActiveBuffer()))
            return TBookmark();
        return record->BookmarkData()->GetBookmark();
    }

    // The rows the model shows once it follows the dataset.
    int currentRowCount() const
    {
        TDataSet *ds = g->dataSet();
        if (!ds || !ds->Active() || columns.empty())
            return 0;
        return std::max(0, ds->RecordCount()) + (newRow() >= 0 ? 1 : 0);
    }

    // A record being inserted is a row of its own, shown where the cursor stood with the rows
    // from there one further down, or after the last row when it is appended: it hides none
    // of them. The dataset counts it once posted.
    int newRow() const
    {
        TDataSet *ds = g->dataSet();
        if (!ds || ds->State() != dsInsert)
            return -1;
        if (TRecordBuffer active = ds->ActiveBuffer(); active && active->BookmarkFlag() == bfEOF)
            return std::max(0, ds->RecordCount());
        return std::max(0, g->cursorRow);
    }

    // See TGridDataLink::QueuePendingAgain. A refused notice of stale columns is asked again by
    // the next read of a cell.
    void queueSyncAgain() const
    {
        m_staleNoticed = false;
        if (!m_syncQueued)
            return;
        m_syncQueued = false;
        queueSync();
    }

private:
    void queueSync() const
    {
        if (m_syncQueued)
            return;
        m_syncQueued = true;
        // See TGridDataLink::queue.
        PostAfterServing(const_cast<TGridModel *>(this), [this] {
            m_syncQueued = false;
            const_cast<TGridModel *>(this)->syncRowCount();
        });
    }

    TVmxDBGridDX::Private *g;
    std::vector<QString> m_names;
    quint64 m_fieldsGeneration = 0;
    mutable bool m_staleNoticed = false;
    // The window: its first dataset row and its rows; and the dataset's rows known.
    int m_first = 0;
    int m_rows = 0;
    int m_total = 0;
    mutable bool m_syncQueued = false;
    quint64 m_generation = 0;
    mutable QCache<QString, QImage> m_images;
    mutable QHash<quint64, TCellKind> m_kinds;
    static constexpr signed char UnknownKind = -1, KindByRow = -2;
    mutable std::vector<signed char> m_columnKinds;
};

// ---- The data link --------------------------------------------------------------------------

// Turns the dataset's notices into the grid's work. Notices arrive while the dataset is in the
// middle of a change, so every reaction is a queued call of the grid.
class TGridDataLink : public TDataLink
{
public:
    explicit TGridDataLink(TVmxDBGridDX::Private *grid) : g(grid) {}

protected:
    void DataSetReplaced() override { g->watchCounts(); }
    void ActiveChanged() override
    {
        g->disturbSortApart();
        g->watchCounts();
        if (!g->filtering)
            g->q->UpdateColumns();
    }
    void LayoutChanged() override
    {
        g->disturbSortApart();
        TDataSet *ds = g->dataSet();
        if (g->filtering && ds && ds->Active() && g->model->rebind(*ds)) {
            g->selectedField = nullptr;
            return;
        }
        // A query read again opens anew, with new fields: rebuilt columns would close an open
        // cell editor, and the input typed into it, or about to be (the focus would leave the
        // grid with it), would be lost. The columns take the new fields of their names instead:
        // input goes to its record when committed, and an editor that holds none yet is loaded
        // with the record now at its place.
        if (ds && ds->Active() && g->q->CellEditorOpen() && g->model->rebind(*ds)) {
            g->selectedField = nullptr;
            DataSetChanged();
            return;
        }
        g->q->UpdateColumns();
    }
    void DataSetChanged() override { queue(m_refreshQueued, [this] { g->model->refresh(); g->followCursor(); }); }
    void DataSetScrolled(int) override { queue(m_followQueued, [this] { g->followCursor(); }); }
    void RecordChanged(TField *) override { queue(m_recordQueued, [this] { recordChanged(); }); }
    // An insert adds the new record's row, and its end takes it away again. Only then are the
    // rows read again: an edit begun by a keystroke must leave the open cell editor's text alone.
    void EditingChanged() override
    {
        RecordChanged(nullptr);
        queue(m_rowsQueued, [this] { rowsChanged(); });
    }
    // The record is about to be posted: what is typed in the open cell editor belongs to it.
    void UpdateData() override;

public:
    bool HoldsInput() const override;
    void DiscardInput() override;
    // The gate of the grid's work refuses the grid's queued calls while the work runs: those
    // still pending once it has ended are queued again (one that was only waiting then runs
    // twice, which changes nothing). Without this a refused call would stay pending, and every
    // later notice of its kind would wait for it.
    void QueuePendingAgain()
    {
        const auto again = [this](bool &pending, auto work) {
            if (pending) {
                pending = false;
                queue(pending, work);
            }
        };
        again(m_refreshQueued, [this] { g->model->refresh(); g->followCursor(); });
        again(m_followQueued, [this] { g->followCursor(); });
        again(m_recordQueued, [this] { recordChanged(); });
        again(m_rowsQueued, [this] { rowsChanged(); });
    }

private:
    template <class F>
    void queue(bool &pending, F work)
    {
        if (pending)
            return;
        pending = true;
        // Held while events are served from inside a statement (a post's search for its row
        // outside the grid's work lets queued calls through): reading the rows then would read
        // them in the middle of that read, and unserved, since the serving below waits for
        // this call. It comes once the statement's work is over.
        PostAfterServing(g->q, [this, &pending, work] {
            pending = false;
            work();
        });
    }

    void recordChanged()
    {
        if (TDataSet *ds = g->dataSet(); ds && ds->Active())
            g->model->rowChanged(ds->RecNo() - 1);
    }
    void rowsChanged()
    {
        if (g->model->currentRowCount() != g->model->total()) {
            g->model->refresh();
            g->followCursor();
        }
        g->showNewRow();
    }

    TVmxDBGridDX::Private *g;
    bool m_refreshQueued = false;
    bool m_followQueued = false;
    bool m_recordQueued = false;
    bool m_rowsQueued = false;
};

// ---- The view -------------------------------------------------------------------------------

class TGridView : public QTableView
{
public:
    TGridView(TVmxDBGridDX::Private *grid, QWidget *parent) : QTableView(parent), g(grid) {}

    // Writes the open cell editor's text to its field and closes the editor, whose text the
    // post takes. A post from outside the grid (the navigator, a command) does not take the
    // focus from the editor, which would otherwise write only after the post had found the
    // field empty, and then again into the posted row.
    // Input the record refuses (it was deleted meanwhile, the text makes no value of the
    // column) stays in the open editor and the exception goes to the caller, which says why.
    void commitOpenEditor()
    {
        if (QWidget *editor = cellEditor()) {
            forgetRefusal();
            m_refusalToCaller = true;
            {
                const auto reset = qScopeGuard([this] { m_refusalToCaller = false; });
                commitData(editor);
            }
            if (std::exception_ptr refusal = std::exchange(m_refusal, nullptr))
                std::rethrow_exception(refusal);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
    // Closes the open cell editor, what it holds dropped.
    void discardOpenEditor()
    {
        if (QWidget *editor = cellEditor())
            closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    }

    // The model refused the editor's input; called inside the handler of its exception. The
    // editor is kept open with the input, so that the user keeps what was typed.
    void inputRefused(QWidget *editor)
    {
        m_refusedEditor = editor;
        m_refusedInput = editorInput(editor);
        m_refusal = std::current_exception();
    }
    // Whether the editor is kept open with input its record refused.
    bool keptRefused(const QWidget *editor) const
    {
        return editor && editor == m_refusedEditor && cellEditor() == editor;
    }
    // The user asked for the input again (Return, Tab): a refusal is said again.
    void forgetRefusal()
    {
        m_refusedEditor = nullptr;
        m_refusedInput.clear();
        m_refusal = nullptr;
    }

protected:
    bool event(QEvent *event) override
    {
        // A shortcut of the window (Delete, Ctrl+V) aimed at rows that are about to move comes
        // here as a key instead, to be refused.
        if (event->type() == QEvent::ShortcutOverride && g->workingApart()) {
            event->accept();
            return true;
        }
        return QTableView::event(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // A newer move to either end takes over from the one that reads the end.
        const bool endKey = (event->modifiers() & Qt::ControlModifier)
                            && (event->key() == Qt::Key_End || event->key() == Qt::Key_Home);
        if (endKey && g->endApart && !g->sortingApart() && !g->rowApart)
            g->cancelEndApart();
        if (g->workingApart()) {
            if (auto *cover = dynamic_cast<TBusyCover *>(g->busyCover.data()))
                cover->Refuse();
            return;
        }
        // A key takes over from a click's pending edit: it opens the editor itself (F2, or a
        // typed key that goes into it) instead of being refused until the edit starts.
        m_clickEdit.stop();
        if (forwardKey(event, true))
            return;
        TDataSet *ds = g->dataSet();
        const bool ctrl = event->modifiers() & Qt::ControlModifier;
        // Escape with no cell editor open drops the row's edit, as it drops a cell's: the way
        // out of a row whose value SQLite refused once the cursor has left its cell.
        if (ds && ds->Active() && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier
            && (ds->State() == dsEdit || ds->State() == dsInsert)) {
            GuardedCall([&] { ds->Cancel(); });
            return;
        }
        // The ends of the data are the dataset's to find: the view knows only the rows read.
        if (ds && ds->Active() && ctrl && (event->key() == Qt::Key_End || event->key() == Qt::Key_Home)) {
            GuardedCall([&] {
                if (event->key() == Qt::Key_End)
                    g->q->GoLast();
                else
                    g->q->GoFirst();
            });
            return;
        }
        const QModelIndex before = currentIndex();
        m_leftRow = false;
        QTableView::keyPressEvent(event);
        if (m_leftRow) {
            selectCurrentAfterLeaving();
            return;
        }
        // A move that starts a new selection (not one that extends it) sets the anchor.
        const QModelIndex after = currentIndex();
        if (after.isValid() && after != before) {
            const QItemSelectionModel::SelectionFlags command = selectionCommand(after, event);
            if (command != QItemSelectionModel::NoUpdate && !(command & QItemSelectionModel::Current))
                g->setAnchor(after);
        }
    }
    // A click or key that starts a new selection drops the rows parked outside the window too.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index, const QEvent *event) const override
    {
        const QItemSelectionModel::SelectionFlags flags = QTableView::selectionCommand(index, event);
        if (flags & QItemSelectionModel::Clear) {
            g->allSelected = false;
            g->parkedSelection.clear();
        } else if (flags != QItemSelectionModel::NoUpdate) {
            g->endAllSelected();
        }
        return flags;
    }
    // Ctrl+A: every row of the dataset, not only the window's.
    void selectAll() override
    {
        if (selectionMode() != ExtendedSelection && selectionMode() != MultiSelection)
            return;
        g->parkedSelection.clear();
        g->extendBase.reset();
        QTableView::selectAll();
        g->allSelected = true;
    }
    // The view extends a selection from its anchor to the far corner of the rectangle; the
    // grid extends from its own anchor, which outlives the window.
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override
    {
        if ((command & QItemSelectionModel::Current) && !(command & QItemSelectionModel::Toggle)
            && g->extendSelection(indexAt(rect.bottomRight()), command))
            return;
        QTableView::setSelection(rect, command);
    }
    // A move past the window's edge moves the window first, so that the view finds the row.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override
    {
        const QModelIndex current = currentIndex();
        if (current.isValid() && g->model->total() > 0) {
            const int row = g->model->dataRow(current.row());
            int target = row;
            switch (action) {
            case MoveUp:
            case MovePrevious:
                target = row - 1;
                break;
            case MoveDown:
            case MoveNext:
                target = row + 1;
                break;
            case MovePageUp:
                target = row - g->fullRows();
                break;
            case MovePageDown:
                target = row + g->fullRows();
                break;
            default:
                break;
            }
            g->windowHoldsRow(std::clamp(target, 0, g->model->total() - 1));
        }
        return QTableView::moveCursor(action, modifiers);
    }
    // The wheel scrolls through all the rows, not through the window.
    void wheelEvent(QWheelEvent *event) override
    {
        const QPoint delta = event->angleDelta();
        if (std::abs(delta.y()) > std::abs(delta.x()))
            QApplication::sendEvent(g->rowBar, event);
        else
            QTableView::wheelEvent(event);
    }
    void keyReleaseEvent(QKeyEvent *event) override
    {
        if (!forwardKey(event, false))
            QTableView::keyReleaseEvent(event);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        m_clickEdit.stop();
        // The cell whose input was refused holds the cursor until the user drops the input or
        // has it taken: a click elsewhere would close the editor and lose it.
        if (QWidget *editor = cellEditor(); keptRefused(editor)) {
            editor->setFocus();
            return;
        }
        if (event->button() == Qt::RightButton)
            g->q->setFocus();
        const QModelIndex hit = indexAt(event->position().toPoint());
        // A press closing an editor only ends that edit; a plain press on a selected cell may
        // start one on its release.
        m_pressedForEdit = event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier
                                   && !cellEditor() && hit.isValid() && selectionModel()
                                   && selectionModel()->isSelected(hit)
                               ? QPersistentModelIndex(hit)
                               : QPersistentModelIndex();
        if (event->button() == Qt::LeftButton && !hit.isValid() && model() && model()->rowCount() > 0
            && event->position().y() >= 0) {
            // Below the last row: the nearest row above takes the click, as its indicator would.
            const int column = std::max(0, columnAt(int(event->position().x())));
            const QModelIndex last = model()->index(model()->rowCount() - 1, column);
            setCurrentIndex(last);
            g->allSelected = false;
            g->parkedSelection.clear();
            selectionModel()->select(last, QItemSelectionModel::ClearAndSelect
                                               | (g->cellSelect ? QItemSelectionModel::NoUpdate : QItemSelectionModel::Rows));
            g->setAnchor(last);
            g->q->SelectedField();
            return;
        }
        // A plain click after Select All starts afresh at once: the view would wait for the
        // release to replace a selection pressed on, and skips it when the press closed an editor.
        if (g->allSelected && event->button() == Qt::LeftButton
            && !(event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier))) {
            g->allSelected = false;
            g->parkedSelection.clear();
            selectionModel()->clearSelection();
        }
        // As the view does: a press that does not extend a selection is where the next begins.
        if (!(selectionCommand(hit, event) & QItemSelectionModel::Current))
            g->setAnchor(hit);
        m_leftRow = false;
        QTableView::mousePressEvent(event);
        selectCurrentAfterLeaving();
        g->q->SelectedField();
    }
    // With ImmediateEditor, a click on a selected cell opens its editor once no second click
    // makes it a double click. The view's own delayed edit would refuse every key until then
    // (a typed letter would search the column and move the cursor): here a key ends the wait.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const QPersistentModelIndex pressed = std::exchange(m_pressedForEdit, QPersistentModelIndex());
        QTableView::mouseReleaseEvent(event);
        if (!g->immediateEditor || !pressed.isValid()
            || event->button() != Qt::LeftButton || cellEditor()
            || indexAt(event->position().toPoint()) != pressed || currentIndex() != pressed)
            return;
        m_clickEdit.start(QApplication::doubleClickInterval(), this);
    }
    void timerEvent(QTimerEvent *event) override
    {
        if (event->timerId() != m_clickEdit.timerId()) {
            QTableView::timerEvent(event);
            return;
        }
        m_clickEdit.stop();
        if (!cellEditor() && currentIndex().isValid())
            edit(currentIndex());
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        m_clickEdit.stop();
        if (!indexAt(event->position().toPoint()).isValid() || g->header->editorHasFocus())
            return;
        // A command that fails is reported here: an error carried back through the toolkit's
        // event delivery skips that code's clean-up.
        GuardedCall([this] {
            if (g->recordEditorOnDblClick)
                g->q->EditRecord();
            else
                g->q->DoDblClick();
        });
    }
    // The toolkit's search asks the model for each row of its window in turn: the rows the
    // store does not hold are not read for it (a page of a sorted result past the first would
    // sort every row again, unserved).
    void keyboardSearch(const QString &search) override
    {
        ++g->heldOnlyReads;
        const auto done = qScopeGuard([this] { --g->heldOnlyReads; });
        QTableView::keyboardSearch(search);
    }
    bool viewportEvent(QEvent *event) override
    {
        // Aimed at the rows while they are read anew: refused, whichever widget it was sent to.
        // The type first: the view hears of its window's end after the grid's own state is gone.
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            if (!g->workingApart())
                break;
            if (auto *cover = dynamic_cast<TBusyCover *>(g->busyCover.data()))
                cover->Refuse();
            event->accept();
            return true;
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            if (!g->workingApart())
                break;
            event->accept();
            return true;
        default:
            break;
        }
        if (event->type() == QEvent::ToolTip) {
            ++g->heldOnlyReads;
            const auto done = qScopeGuard([this] { --g->heldOnlyReads; });
            auto *help = static_cast<QHelpEvent *>(event);
            const QModelIndex index = indexAt(help->pos());
            if (!g->showCellHints || !index.isValid()) {
                QToolTip::hideText();
                return true;
            }
            g->hintRequested(QPoint(index.column(), g->model->dataRow(index.row())), index.data(FullTextRole).toString(),
                             help->pos());
            return true;
        }
        if (event->type() == QEvent::Leave)
            g->hintPos.reset();
        return QTableView::viewportEvent(event);
    }
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override
    {
        QTableView::currentChanged(current, previous);
        if (current != previous)
            m_clickEdit.stop();
        if (current.isValid())
            g->lastColumn = current.column();
        // The edit buttons stand on the current row: the rows that gain and lose them repaint.
        if (g->editButtonsShown && current.row() != previous.row())
            viewport()->update();
        if (current.column() != previous.column())
            g->q->SelectedField();
        if (m_following || !current.isValid() || current.row() == previous.row())
            return;
        const int row = g->model->dataRow(current.row());
        TDataSet *ds = g->dataSet();
        // The row being inserted is the cursor's while it lasts.
        if (!ds || !ds->Active() || row == g->model->newRow() || (ds->State() == dsBrowse && ds->RecNo() == row + 1))
            return;
        try {
            const bool editing = ds->State() != dsBrowse;
            g->moveToRow(row);
            m_leftRow = editing;
        } catch (...) {
            HandleCurrentException();
            // A post refused keeps the row being edited the current one; a failed move shows
            // where the cursor is.
            if (ds->Active() && ds->State() != dsBrowse)
                g->showEditedRow();
            else
                PostAfterServing(g->q, [grid = g] { grid->followCursor(); });
        }
    }
    // The view loads an open editor again when its row is read again. An editor that holds
    // nothing of the user's then shows the record now at its place, which an edit made there
    // belongs to; one that holds input keeps it, for the record it was opened on.
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) override
    {
        QTableView::dataChanged(topLeft, bottomRight, roles);
        const QModelIndex current = currentIndex();
        QWidget *editor = cellEditor();
        if (!editor || current.row() < topLeft.row() || current.row() > bottomRight.row()
            || current.column() < topLeft.column() || current.column() > bottomRight.column())
            return;
        if (!CellEditorHoldsInput(editor))
            g->editorRecord = g->model->recordBookmark(g->model->dataRow(current.row()));
    }
    using QTableView::edit;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override
    {
        const bool opening = !cellEditor();
        const bool editing = QTableView::edit(index, trigger, event);
        // The delegate has read a value the page left out whole before the editor opened, or
        // said why it could not and opened none.
        if (editing && opening && index.isValid())
            g->editorRecord = g->model->recordBookmark(g->model->dataRow(index.row()));
        return editing;
    }
    // Input handed to the model and refused: the message that says why takes the focus from
    // the editor, whose focus-out would hand the same input over again and raise the message
    // again, without end. Input refused and unchanged since is handed over again only when the
    // user asks (Return, Tab, Post): a focus change alone does not.
    void commitData(QWidget *editor) override
    {
        if (editor == m_refusedEditor && editorInput(editor) == m_refusedInput)
            return;
        forgetRefusal();
        QTableView::commitData(editor);
        if (m_refusal && !m_refusalToCaller) {
            try {
                std::rethrow_exception(m_refusal);
            } catch (...) {
                HandleCurrentException();
            }
            m_refusal = nullptr;
        }
    }
    // Tab and Shift+Tab in a cell editor go on to edit the next or the previous cell. When that
    // leaves the row, its post may move rows: the cell edited next is the one the cursor has
    // reached, which the view knows only after the move, never the cell that stood at its place.
    // An editor whose input was refused stays open on its cell, unless the user drops it
    // (Escape) or the cursor has already left it.
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override
    {
        if (hint != QAbstractItemDelegate::RevertModelCache && keptRefused(editor)) {
            // The message box took the window's activation: the delegate gives the focus to the
            // view when the editor loses it so, and the editor takes it back for when the
            // window is active again.
            if (!editor->isActiveWindow())
                QMetaObject::invokeMethod(
                    this,
                    [this, kept = QPointer<QWidget>(editor)] {
                        if (keptRefused(kept))
                            kept->setFocus();
                    },
                    Qt::QueuedConnection);
            return;
        }
        if (editor == m_refusedEditor)
            forgetRefusal();
        if (hint != QAbstractItemDelegate::EditNextItem && hint != QAbstractItemDelegate::EditPreviousItem) {
            QTableView::closeEditor(editor, hint);
            g->editorRecord.clear();
            g->noticeInput();
            return;
        }
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        g->editorRecord.clear();
        g->noticeInput();
        const QModelIndex next =
            moveCursor(hint == QAbstractItemDelegate::EditNextItem ? MoveNext : MovePrevious, Qt::NoModifier);
        if (!next.isValid())
            return;
        selectionModel()->setCurrentIndex(next, QItemSelectionModel::ClearAndSelect | rowSelectionFlags());
        selectCurrentAfterLeaving();
        const QModelIndex now = currentIndex();
        if (now.isValid() && (now.flags() & Qt::ItemIsEditable))
            edit(now);
    }

public:
    // The cell editor open on the current cell. The view's editing state says less: rows removed
    // from the model set it back while an editor on another row stays open.
    QWidget *cellEditor() const
    {
        const QModelIndex current = currentIndex();
        return current.isValid() ? indexWidget(current) : nullptr;
    }
    bool editorOpen() const { return cellEditor() != nullptr; }
    // What an editor holds, to tell whether it changed.
    static QString editorInput(const QWidget *editor)
    {
        if (const auto *line = qobject_cast<const QLineEdit *>(editor))
            return line->text();
        if (const auto *box = qobject_cast<const QAbstractSpinBox *>(editor))
            return box->text();
        return QString();
    }
    bool m_following = false;
    // Set when the cursor left an edited or inserted row for the current one, whose place the
    // post may have changed.
    bool m_leftRow = false;
    QItemSelectionModel::SelectionFlags rowSelectionFlags() const
    {
        return selectionBehavior() == SelectRows ? QItemSelectionModel::Rows : QItemSelectionModel::NoUpdate;
    }
    // The view selected the place pressed or reached before the post moved the rows: the row
    // the cursor reached is selected instead, and nothing else.
    void selectCurrentAfterLeaving()
    {
        if (!std::exchange(m_leftRow, false) || !currentIndex().isValid())
            return;
        selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect | rowSelectionFlags());
        g->setAnchor(currentIndex());
    }
    int rowSizeHint(int row) const { return sizeHintForRow(row); }
    // Lays out rows added or removed since the last paint, so that the scroll range holds them.
    void settle()
    {
        executeDelayedItemsLayout();
        updateGeometries();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QTableView::resizeEvent(event);
        g->updateRowBar();
    }
    // The table view strokes its grid lines pixel by pixel, which costs about as much as all
    // the text of a screen of cells. With its grid pen NoPen (set by the grid) it keeps the
    // pixel between cells free and draws nothing there, and the lines are filled here as
    // rectangles, in the places and the colour it would give them.
    void paintEvent(QPaintEvent *event) override
    {
        const bool painting = std::exchange(g->painting, true);
        const auto painted = qScopeGuard([&] { g->painting = painting; });
        g->noteShownRows();
        QTableView::paintEvent(event);
        if (showGrid() && gridStyle() == Qt::NoPen)
            paintGridLines(event->region());
    }

private:
    void paintGridLines(const QRegion &region)
    {
        QHeaderView *rows = verticalHeader(), *columns = horizontalHeader();
        if (rows->count() == 0 || columns->count() == 0)
            return;
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        const QColor color = QColor::fromRgba(QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
        const bool drawWhenHidden = style()->styleHint(QStyle::SH_Table_AlwaysDrawLeftTopGridLines, &option, this);
        const bool rightToLeft = isRightToLeft();
        const int lastX = columns->length() - columns->offset() - (rightToLeft ? 0 : 1);
        const int lastY = rows->length() - rows->offset() - 1;
        QPainter painter(viewport());
        for (QRect dirty : region) {
            dirty.setBottom(std::min(dirty.bottom(), lastY));
            if (rightToLeft)
                dirty.setLeft(std::max(dirty.left(), viewport()->width() - lastX));
            else
                dirty.setRight(std::min(dirty.right(), lastX));
            if (!dirty.isValid())
                continue;
            int left = columns->visualIndexAt(dirty.left()), right = columns->visualIndexAt(dirty.right());
            if (rightToLeft)
                std::swap(left, right);
            if (left == -1)
                left = 0;
            if (right == -1)
                right = columns->count() - 1;
            int bottom = rows->visualIndexAt(dirty.bottom());
            if (bottom == -1)
                bottom = rows->count() - 1;
            const int top = rows->visualIndexAt(dirty.top());
            if (top == -1 || top > bottom)
                continue;
            while (bottom > 0 && rows->isSectionHidden(rows->logicalIndex(bottom)))
                --bottom;
            for (int visual = top; visual <= bottom; ++visual) {
                const int row = rows->logicalIndex(visual);
                if (rows->isSectionHidden(row))
                    continue;
                const int y = rowViewportPosition(row) + rowHeight(row) - 1;
                painter.fillRect(QRect(QPoint(dirty.left(), y), QPoint(dirty.right(), y)), color);
            }
            for (int visual = left; visual <= right; ++visual) {
                const int column = columns->logicalIndex(visual);
                if (columns->isSectionHidden(column))
                    continue;
                const int x = columnViewportPosition(column) + (rightToLeft ? 0 : columnWidth(column) - 1);
                painter.fillRect(QRect(QPoint(x, dirty.top()), QPoint(x, dirty.bottom())), color);
            }
            if (drawWhenHidden && columns->isHidden()) {
                const int row = rows->logicalIndex(top);
                if (!rows->isSectionHidden(row) && rowViewportPosition(row) == dirty.top())
                    painter.fillRect(QRect(dirty.left(), dirty.top(), dirty.width(), 1), color);
            }
            if (drawWhenHidden && rows->isHidden()) {
                const int column = columns->logicalIndex(left);
                if (!columns->isSectionHidden(column)) {
                    const int x = columnViewportPosition(column) + (rightToLeft ? columnWidth(column) - 1 : 0);
                    if (x == (rightToLeft ? dirty.right() : dirty.left()))
                        painter.fillRect(QRect(x, dirty.top(), 1, dirty.height()), color);
                }
            }
        }
    }

    bool forwardKey(QKeyEvent *event, bool down)
    {
        if (g->header->editorHasFocus())
            return false;
        int key = event->key();
        if (down && g->q->OnKeyDown)
            g->q->OnKeyDown(g->q, key, event->modifiers());
        else if (!down && g->q->OnKeyUp)
            g->q->OnKeyUp(g->q, key, event->modifiers());
        if (down && key != 0 && g->q->OnKeyPress && !event->text().isEmpty()) {
            QChar c = event->text().front();
            g->q->OnKeyPress(g->q, c);
            if (c.isNull())
                key = 0;
        }
        return key == 0;
    }

    TVmxDBGridDX::Private *g;
    // The edit a click on a selected cell starts when no second click follows.
    QBasicTimer m_clickEdit;
    QPersistentModelIndex m_pressedForEdit;
    // The open editor whose input the model refused, what it held then, and why; while the
    // exception goes to a caller, the view does not say it.
    QPointer<QWidget> m_refusedEditor;
    QString m_refusedInput;
    std::exception_ptr m_refusal;
    bool m_refusalToCaller = false;
};

void TGridDataLink::UpdateData()
{
    g->q->CommitCellEditor();
}

bool TGridDataLink::HoldsInput() const
{
    QWidget *editor = static_cast<TGridView *>(g->view)->cellEditor();
    return editor && CellEditorHoldsInput(editor);
}

void TGridDataLink::DiscardInput()
{
    static_cast<TGridView *>(g->view)->discardOpenEditor();
}

bool TVmxDBGridDX::CellEditorOpen() const
{
    return static_cast<TGridView *>(d->view)->editorOpen();
}

void TVmxDBGridDX::CommitCellEditor()
{
    static_cast<TGridView *>(d->view)->commitOpenEditor();
}

// ---- Private ------------------------------------------------------------------------------

TVmxDBGridDX::Private::Private(TVmxDBGridDX *grid) : q(grid) {}

TDataSet *TVmxDBGridDX::Private::dataSet() const
{
    TDataSource *source = dataLink ? dataLink->DataSource() : nullptr;
    return source ? source->DataSet() : nullptr;
}

void TVmxDBGridDX::Private::noticeInput()
{
    const bool held = dataLink && dataLink->Active() && dataLink->HoldsInput();
    if (held == inputHeld)
        return;
    inputHeld = held;
    if (TDataSet *ds = dataSet())
        ds->ControlInputChanged();
}

// The sorted columns are the order the rows were asked for. An SQL dataset opened again (another
// table, another statement) comes back in its own order, and the columns built for it may put
// another field where the sorted one stood: the arrow goes with the order and its field, so it
// shows exactly when and where the rows are in that order.
void TVmxDBGridDX::Private::syncSortIndicator()
{
    // The arrow shows the order being read apart; the dataset holds the one before until then.
    if (sortingApart())
        return;
    if (auto *sql = dynamic_cast<TDLSQLDataSet *>(dataSet()); sql && sql->Active() && sql->OrderClause() != q->OrderClause())
        sortedColumns.clear();
    int column = -1;
    Qt::SortOrder order = Qt::AscendingOrder;
    if (!sortedColumns.isEmpty()) {
        const auto &[name, descending] = sortedColumns.last();
        for (int i = 0; i < model->columnCount() && column < 0; ++i)
            if (model->columnName(i) == name)
                column = i;
        order = descending ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
    if (header->sortIndicatorSection() != column || (column >= 0 && header->sortIndicatorOrder() != order))
        header->setSortIndicator(column, order);
}

void TVmxDBGridDX::Private::followCursor()
{
    TDataSet *ds = dataSet();
    if (!ds || !ds->Active() || model->columnCount() == 0)
        return;
    model->syncRowCount();
    if (ds->State() != dsBrowse)
        return;
    const int row = ds->RecNo() - 1;
    cursorRow = row;
    if (row < 0 || row >= model->total())
        return;
    // A cell editor holding input for a record that is gone stays on its cell while the rows
    // are read again: moving the current cell would commit the input, which its record can
    // only refuse, and close the editor with it. (Input for a record still there goes with the
    // move, to that record.)
    if (dataLink->HoldsInput() && !editorRecord.isEmpty() && !ds->BookmarkValid(editorRecord)) {
        emit model->headerDataChanged(Qt::Vertical, 0, std::max(0, model->rowCount() - 1));
        return;
    }
    windowHoldsRow(row);
    auto *v = static_cast<TGridView *>(view);
    const int column = view->currentIndex().isValid() ? view->currentIndex().column() : lastColumn;
    const QModelIndex target = model->indexOfRow(row, column);
    if (view->currentIndex() != target) {
        v->m_following = true;
        parkedSelection.clear();
        view->selectionModel()->setCurrentIndex(
            target, QItemSelectionModel::ClearAndSelect
                        | (cellSelect ? QItemSelectionModel::NoUpdate : QItemSelectionModel::Rows));
        v->m_following = false;
        setAnchor(target);
    }
    view->scrollTo(target);
    emit model->headerDataChanged(Qt::Vertical, 0, std::max(0, model->rowCount() - 1));
}

void TVmxDBGridDX::Private::moveToRow(int row)
{
    TDataSet *ds = dataSet();
    if (ds->State() == dsBrowse) {
        if (startRowApart(row))
            return;
        ds->SetRecNo(row + 1);
        cursorRow = ds->RecNo() - 1;
        return;
    }
    // The record being edited or inserted is posted before the cursor leaves it. The post may
    // move rows (a new row takes its place in the table's order, triggers add or take rows), so
    // the row moved to is found again by its key afterwards, not by its number.
    TDLRecData *target = model->recordAt(row);
    const TBookmark bookmark = target ? target->BookmarkData()->GetBookmark() : TBookmark();
    ds->CheckBrowseMode();
    // The post leaves the rows around its own row read (a new row is found again where the
    // table's order puts it, often at its end), and the row moved to may lie far from them:
    // reading them again steps over every row before them, with Stop on offer. Once stopped
    // (here or in the post's search for its row) the cursor stands on the first rows.
    const auto *sql = dynamic_cast<const TDLSQLDataSet *>(ds);
    const bool stopped = (sql && sql->PostSearchStopped()) || !runBusy(QStringLiteral("Reading rows\u2026"), [&] {
        if (!bookmark.isEmpty() && ds->BookmarkValid(bookmark))
            ds->GotoBookmark(bookmark);
    });
    if (stopped)
        runBusy(QStringLiteral("Reading rows\u2026"), [ds] {
            if (ds->Active() && ds->State() == dsBrowse)
                ds->First();
        });
    // The view's rows follow at once: a cell editor opened next reads the row the cursor is on,
    // not the one that stood at its number before.
    model->refresh();
    followCursor();
}

void TVmxDBGridDX::Private::placeCurrent(int row, int column)
{
    const QModelIndex target = model->indexOfRow(row, column);
    if (!target.isValid())
        return;
    auto *v = static_cast<TGridView *>(view);
    if (view->currentIndex() != target) {
        v->m_following = true;
        allSelected = false;
        parkedSelection.clear();
        view->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | v->rowSelectionFlags());
        v->m_following = false;
        setAnchor(target);
    }
    view->scrollTo(target);
    emit model->headerDataChanged(Qt::Vertical, 0, std::max(0, model->rowCount() - 1));
}

void TVmxDBGridDX::Private::showEditedRow()
{
    const int row = model->newRow() >= 0 ? model->newRow() : cursorRow;
    if (row < 0 || model->columnCount() == 0)
        return;
    model->syncRowCount();
    windowHoldsRow(row);
    placeCurrent(row, view->currentIndex().isValid() ? view->currentIndex().column() : lastColumn);
}

void TVmxDBGridDX::Private::showNewRow()
{
    const int row = model->newRow();
    if (row < 0 || model->columnCount() == 0)
        return;
    model->syncRowCount();
    windowHoldsRow(row);
    // The first cell a value can be typed into, as the columns stand.
    int column = -1;
    QHeaderView *columns = view->horizontalHeader();
    for (int visual = 0; visual < columns->count() && column < 0; ++visual) {
        const int logical = columns->logicalIndex(visual);
        const QModelIndex cell = model->indexOfRow(row, logical);
        if (!columns->isSectionHidden(logical) && cell.isValid() && (cell.flags() & Qt::ItemIsEditable))
            column = logical;
    }
    placeCurrent(row, column >= 0 ? column : std::max(0, lastColumn));
}

int TVmxDBGridDX::Private::fullRows() const
{
    const int rowHeight = view->verticalHeader()->defaultSectionSize();
    return std::max(1, rowHeight > 0 ? view->viewport()->height() / rowHeight : 1);
}

int TVmxDBGridDX::Private::topRow() const
{
    return model->dataRow(view->verticalScrollBar()->value());
}

void TVmxDBGridDX::Private::scrollToRow(int top)
{
    shownRowsRead = {-1, -1};
    // One row more than fit whole: the partly shown row at the bottom.
    const int shown = fullRows() + 1;
    if (top < model->first() || std::min(top + shown, model->total()) > model->first() + model->rowCount())
        model->moveWindow(top - (TGridModel::WindowRows - shown) / 2);
    showTop(top);
}

void TVmxDBGridDX::Private::showTop(int top)
{
    const bool syncing = std::exchange(syncingBars, true);
    QScrollBar *bar = view->verticalScrollBar();
    if (top - model->first() > bar->maximum())
        static_cast<TGridView *>(view)->settle();
    bar->setValue(top - model->first());
    syncingBars = syncing;
}

void TVmxDBGridDX::Private::barScrolled(int top)
{
    if (syncingBars)
        return;
    const bool syncing = std::exchange(syncingBars, true);
    scrollToRow(top);
    syncingBars = syncing;
}

void TVmxDBGridDX::Private::viewScrolled(int value)
{
    if (syncingBars)
        return;
    // The view scrolled itself (to a row the keyboard reached, or while a drag selects): at
    // either end of the window the window moves on.
    const bool syncing = std::exchange(syncingBars, true);
    scrollToRow(model->dataRow(value));
    rowBar->setValue(topRow());
    syncingBars = syncing;
}

void TVmxDBGridDX::Private::windowHoldsRow(int row)
{
    if (model->holds(row) || row < 0 || row >= model->total())
        return;
    // The screen keeps its place relative to the window where it can.
    const int top = topRow();
    model->moveWindow(row - TGridModel::WindowRows / 2);
    showTop(top);
}

void TVmxDBGridDX::Private::updateRowBar()
{
    if (!rowBar || !model)
        return; // a resize while the grid is being built
    const int page = fullRows();
    const bool syncing = std::exchange(syncingBars, true);
    rowBar->setRange(0, std::max(0, model->total() - page));
    rowBar->setPageStep(page);
    // While the bars are brought in line the caller places the value.
    if (!syncing)
        rowBar->setValue(topRow());
    syncingBars = syncing;
    rowBar->setVisible(model->total() > page);
}

std::pair<int, int> TVmxDBGridDX::Private::shownRows() const
{
    // Scrolled to the end, the view ends at the last row: the row partly shown then is above
    // the scroll bar's top row, at the viewport's top.
    const int atTop = view->rowAt(0);
    const int top = atTop >= 0 ? model->dataRow(atTop) : topRow();
    // One row more than fit whole: the partly shown row at the bottom, or at the top.
    return {top, std::min(model->total(), top + fullRows() + 1)};
}

bool TVmxDBGridDX::Private::readAfterPaint(TDLBufferedData *store, int position)
{
    if (store->Holds(position))
        return false;
    if (shownRows() != shownRowsRead || windowOf(*store) != shownRowsReadWindow || shownRowsReadWaits())
        queueShownRowsRead();
    return true;
}

bool TVmxDBGridDX::Private::shownRowsReadWaits() const
{
    auto *sql = dynamic_cast<TDLSQLDataSet *>(dataSet());
    if (!sql)
        return false;
    // Its controls are off while the dataset is read again or replaced.
    if (sql->ControlsDisabled())
        return true;
    // A script of the SQL tab runs on the connection: the read would wait for its statements,
    // serving the window, and the script's shown result, handed to this thread meanwhile, would
    // replace the result under the read, freeing the statement it steps.
    TDLSQLiteDatabase *db = sql->Database();
    return db && db->WorkAhead();
}

void TVmxDBGridDX::Private::queueShownRowsRead(int delayMs)
{
    if (shownRowsReadQueued)
        return;
    shownRowsReadQueued = true;
    QTimer::singleShot(delayMs, q, [this] {
        shownRowsReadQueued = false;
        // Served from inside a statement (see TGridDataLink::queue): the read waits for it.
        if (TServingEvents::Active()) {
            queueShownRowsRead();
            return;
        }
        if (shownRowsReadWaits()) {
            queueShownRowsRead(ShownRowsReadRetryMs);
            return;
        }
        if (rowBar->isSliderDown()) {
            shownRowsReadOnRelease = true;
            return;
        }
        GuardedCall([this] { readShownRows(); });
    });
}

void TVmxDBGridDX::Private::noteShownRows()
{
    auto *sql = dynamic_cast<TDLSQLDataSet *>(dataSet());
    auto *store = sql ? dynamic_cast<TDLBufferedData *>(sql->RecordStore()) : nullptr;
    if (!store || !sql->Active())
        return;
    const auto [top, end] = shownRows();
    const int first = sql->StoreIndexOfRecNo(top + 1), last = sql->StoreIndexOfRecNo(end);
    if (first >= 0 && last >= first)
        store->NoteShown(first, last);
}

void TVmxDBGridDX::Private::readShownRows(bool apart)
{
    auto *sql = dynamic_cast<TDLSQLDataSet *>(dataSet());
    auto *store = sql ? dynamic_cast<TDLBufferedData *>(sql->RecordStore()) : nullptr;
    if (!store || !sql->Active() || sql->State() != dsBrowse || model->columnCount() == 0)
        return;
    const std::pair<int, int> rows = shownRows();
    const auto [top, end] = rows;
    // A filter of the dataset's own may keep the shown rows far apart in the store.
    std::vector<int> positions;
    for (int row = top; row < end; ++row)
        if (const int position = sql->StoreIndexOfRecNo(row + 1); position >= 0)
            positions.push_back(position);
    // A scroll's read of the window these rows lie in goes on for them; one of another window
    // gives way to the read of theirs.
    if (scrollingApart()) {
        if (store->WindowStartFor(positions) == rowApartStart) {
            rowApartShown = rows;
            return;
        }
        dropRowApart();
    }
    if (busy())
        return;
    // Told also when every shown row is held: the next window read for a row moved down to
    // then holds the rows shown above it at once, rather than being read a second time for them.
    if (!positions.empty())
        store->NoteShown(positions.front(), positions.back());
    if (std::all_of(positions.begin(), positions.end(), [store](int position) { return store->Holds(position); }))
        return;
    // Near the rows read, a scroll's rows are read here as a key's are.
    if (apart && !readsNear(*sql, *store, positions.front())
        && startWindowApart(*sql, store->WindowStartFor(positions), -1))
        return;
    runBusy(QStringLiteral("Reading rows\u2026"), [&] { store->EnsureHeld(positions); });
    shownRowsRead = rows;
    if (auto *after = dynamic_cast<TDLBufferedData *>(sql->RecordStore()))
        shownRowsReadWindow = windowOf(*after);
    model->refresh();
}

void TVmxDBGridDX::Private::parkSelection()
{
    for (const QItemSelectionRange &range : view->selectionModel()->selection())
        parkedSelection.push_back(
            {model->dataRow(range.top()), model->dataRow(range.bottom()), range.left(), range.right()});
}

void TVmxDBGridDX::Private::endAllSelected()
{
    if (!allSelected)
        return;
    allSelected = false;
    const int rows = model->rowCount(), lastColumn = model->columnCount() - 1;
    if (rows == 0 || lastColumn < 0)
        return;
    const int first = model->first(), last = model->dataRow(rows - 1);
    parkedSelection.clear();
    if (first > 0)
        parkedSelection.push_back({0, first - 1, 0, lastColumn});
    if (last < model->total() - 1)
        parkedSelection.push_back({last + 1, model->total() - 1, 0, lastColumn});
}

int TVmxDBGridDX::Private::allRowCount()
{
    TDataSet *ds = dataSet();
    if (!ds || !ds->Active())
        return 0;
    // The last rows held unnumbered are not all the rows there are.
    if (TDLDataSet *dl = dlDataSet(); dl && (!dl->ValidRecordCount() || !dl->RowsNumbered()))
        if (!runBusy(QStringLiteral("Counting rows\u2026"), [dl] { dl->CalcRecordCount(); }) || !dl->ValidRecordCount()
            || !dl->RowsNumbered())
            return -1;
    return ds->RecordCount();
}

void TVmxDBGridDX::Private::unparkSelection()
{
    if (allSelected && model->rowCount() > 0 && model->columnCount() > 0) {
        view->selectionModel()->select(
            QItemSelection(model->index(0, 0), model->index(model->rowCount() - 1, model->columnCount() - 1)),
            QItemSelectionModel::Select);
        return;
    }
    if (parkedSelection.empty() || model->rowCount() == 0)
        return;
    const int first = model->first(), last = model->dataRow(model->rowCount() - 1);
    const int lastColumn = model->columnCount() - 1;
    QItemSelection inWindow;
    std::vector<TCellRange> outside;
    for (const TCellRange &range : parkedSelection) {
        const int top = std::max(range.top, first), bottom = std::min(range.bottom, last);
        if (top <= bottom && range.left <= lastColumn)
            inWindow.select(model->index(top - first, range.left),
                            model->index(bottom - first, std::min(range.right, lastColumn)));
        if (range.top < first)
            outside.push_back({range.top, std::min(range.bottom, first - 1), range.left, range.right});
        if (range.bottom > last)
            outside.push_back({std::max(range.top, last + 1), range.bottom, range.left, range.right});
    }
    parkedSelection = std::move(outside);
    if (!inWindow.isEmpty())
        view->selectionModel()->select(inWindow, QItemSelectionModel::Select);
}

namespace {

// The parts of a range that lie outside another, added to out.
template <class Range>
void subtractRange(const Range &from, const Range &cut, std::vector<Range> &out)
{
    if (from.bottom < cut.top || from.top > cut.bottom || from.right < cut.left || from.left > cut.right) {
        out.push_back(from);
        return;
    }
    if (from.top < cut.top)
        out.push_back({from.top, cut.top - 1, from.left, from.right});
    if (from.bottom > cut.bottom)
        out.push_back({cut.bottom + 1, from.bottom, from.left, from.right});
    const int top = std::max(from.top, cut.top), bottom = std::min(from.bottom, cut.bottom);
    if (from.left < cut.left)
        out.push_back({top, bottom, from.left, cut.left - 1});
    if (from.right > cut.right)
        out.push_back({top, bottom, cut.right + 1, from.right});
}

} // namespace

void TVmxDBGridDX::Private::setAnchor(const QModelIndex &index)
{
    if (index.isValid())
        anchor = TCell{model->dataRow(index.row()), index.column()};
    else
        anchor.reset();
    extendBase.reset();
}

void TVmxDBGridDX::Private::forgetAnchor()
{
    anchor.reset();
    extendBase.reset();
}

bool TVmxDBGridDX::Private::extendSelection(const QModelIndex &target, QItemSelectionModel::SelectionFlags command)
{
    if (!anchor || !target.isValid() || model->columnCount() == 0 || model->total() == 0)
        return false;
    const int lastColumn = model->columnCount() - 1;
    // Rows deleted since may have taken the anchor's row with them.
    const int anchorRow = std::min(anchor->row, model->total() - 1), row = model->dataRow(target.row());
    TCellRange range{std::min(anchorRow, row), std::max(anchorRow, row), 0, lastColumn};
    if (cellSelect) {
        const int anchorColumn = std::min(anchor->column, lastColumn);
        range.left = std::min(anchorColumn, target.column());
        range.right = std::max(anchorColumn, target.column());
    }
    if (command & QItemSelectionModel::Clear) {
        allSelected = false;
        extendBase.emplace();
    } else if (!extendBase) {
        endAllSelected();
        extendBase = selectedRanges();
    }
    std::vector<TCellRange> ranges;
    for (const TCellRange &kept : *extendBase)
        subtractRange(kept, range, ranges);
    if (!(command & QItemSelectionModel::Deselect))
        ranges.push_back(range);
    // Parked, the ranges split themselves into the window's part, which the view selects, and
    // the rest, which stays parked.
    parkedSelection = std::move(ranges);
    view->selectionModel()->clearSelection();
    unparkSelection();
    return true;
}

std::vector<TVmxDBGridDX::Private::TCellRange> TVmxDBGridDX::Private::selectedRanges() const
{
    std::vector<TCellRange> ranges = parkedSelection;
    for (const QItemSelectionRange &range : view->selectionModel()->selection())
        ranges.push_back({model->dataRow(range.top()), model->dataRow(range.bottom()), range.left(), range.right()});
    return ranges;
}

QStringList TVmxDBGridDX::Private::selectedColumnFields() const
{
    QStringList names;
    if (!cellSelect)
        return names;
    QList<int> columns;
    for (const TCellRange &range : selectedRanges())
        for (int column = range.left; column <= range.right; ++column)
            if (!columns.contains(column))
                columns << column;
    std::sort(columns.begin(), columns.end());
    for (const int column : columns)
        if (const TField *field = q->ColumnField(column))
            names << field->FieldName();
    return names;
}

void TVmxDBGridDX::Private::windowAboutToMove()
{
    parkSelection();
    QHeaderView *rows = view->verticalHeader();
    for (int row : std::as_const(fittedRows))
        if (row < rows->count())
            rows->resizeSection(row, rows->defaultSectionSize());
    fittedRows.clear();
}

void TVmxDBGridDX::Private::windowMoved()
{
    unparkSelection();
    queueFitRows();
    // The cursor's row came back: it is the current row again, without moving the dataset.
    if (!view->currentIndex().isValid() && model->holds(cursorRow)) {
        auto *v = static_cast<TGridView *>(view);
        v->m_following = true;
        view->selectionModel()->setCurrentIndex(model->indexOfRow(cursorRow, lastColumn),
                                                QItemSelectionModel::NoUpdate);
        v->m_following = false;
    }
    updateRowBar();
}

void TVmxDBGridDX::Private::queueFitRows()
{
    if (!cellAutoHeight || fitRowsQueued)
        return;
    fitRowsQueued = true;
    PostAfterServing(q, [this] {
        fitRowsQueued = false;
        fitVisibleRows();
    });
}

void TVmxDBGridDX::Private::fitVisibleRows()
{
    if (!cellAutoHeight || model->columnCount() == 0)
        return;
    // The current row on the screen stays there while rows above it grow (after the rows are
    // read again, all start at the default height): the view scrolls to it, and the rows that
    // come into view are measured in turn, once the scroll has settled.
    const QModelIndex current = view->currentIndex();
    const auto inView = [&] {
        const QRect cell = view->visualRect(current);
        return current.isValid() && cell.top() >= 0 && cell.bottom() <= view->viewport()->height();
    };
    // A row the user scrolled half out of view is left where it is.
    const bool wasShown = inView();
    const bool grew = fitRowsOnScreen();
    if ((keepingCurrent > 0 || (wasShown && grew)) && !inView() && keepingCurrent < 4) {
        ++keepingCurrent;
        view->scrollTo(current);
        queueFitRows();
    } else {
        keepingCurrent = 0;
    }
}

bool TVmxDBGridDX::Private::fitRowsOnScreen()
{
    // Only the rows on the screen: measuring every row would read the whole table.
    QHeaderView *rows = view->verticalHeader();
    const int bottom = view->viewport()->height();
    bool changed = false;
    for (int row = std::max(0, rows->logicalIndexAt(0)); row < model->rowCount(); ++row) {
        if (rows->sectionViewportPosition(row) >= bottom)
            break;
        const int wanted = std::max(rows->defaultSectionSize(), static_cast<TGridView *>(view)->rowSizeHint(row));
        if (rows->sectionSize(row) != wanted) {
            rows->resizeSection(row, wanted);
            fittedRows.insert(row);
            changed = true;
        }
    }
    return changed;
}

void TVmxDBGridDX::Private::moveDataSet(int distance)
{
    TDataSet *ds = dataSet();
    if (!ds || !ds->Active())
        return;
    if (ds->State() != dsBrowse && model->total() > 0) {
        // From the row being edited to the row shown that far from it, whatever its post moves.
        const int from = model->newRow() >= 0 ? model->newRow() : cursorRow;
        const int to = std::clamp(from + distance, 0, model->total() - 1);
        if (to == from || from < 0)
            ds->CheckBrowseMode();
        else
            moveToRow(to);
        return;
    }
    // To rows not held, under a condition or far from those read, as the view's keys move.
    if (model->total() > 0 && startRowApart(std::clamp(ds->RecNo() - 1 + distance, 0, model->total() - 1)))
        return;
    for (int i = 0; i < std::abs(distance); ++i) {
        if (distance < 0 ? ds->Bof() : ds->Eof())
            break;
        const int before = ds->RecNo();
        if (distance < 0)
            ds->Prior();
        else
            ds->Next();
        if (ds->RecNo() == before)
            break;
    }
}

bool TVmxDBGridDX::Private::fitsText(const TField *field) const
{
    const TFieldType type = field->DataType();
    return !((isBlobType(type) || type == ftBoolean) && type != ftMemo && type != ftWideMemo);
}

int TVmxDBGridDX::Private::textWidth(const TField *field, const QString &text) const
{
    // The first line, its line feed included; a currency's text as if it had its symbol. No
    // column grows past MaxFittedWidth, and every character is at least a pixel wide, so the
    // rest of a long line need not be measured.
    const qsizetype lf = text.indexOf(u'\n');
    const QStringView line = (lf < 0 ? QStringView(text) : QStringView(text).left(lf + 1)).left(MaxFittedWidth + 1);
    return measure(line) + (field->DataType() == ftCurrency ? measure(u"$") : 0);
}

void TVmxDBGridDX::Private::fitColumnToText(int column, const QString &text)
{
    if (columnAutoWidth || column < 0 || column >= int(model->columns.size()) || !model->columnsCurrent())
        return;
    TField *field = model->columns[size_t(column)];
    int width = fitsText(field) ? std::clamp(textWidth(field, text) + 8 + editButtonWidth(), 64, MaxFittedWidth) : 0;
    width = std::max(width, view->columnWidth(column));
    const bool wasUpdated = colWidths.Updated();
    colWidths.UpdateWidth(field->FieldName(), width);
    if (colWidths.Updated() && !wasUpdated)
        queueApplyWidths();
}

void TVmxDBGridDX::Private::columnSizedByUser(int column, int width)
{
    const QString name = model->columnName(column);
    if (!sizedByUser.contains(name, Qt::CaseInsensitive))
        sizedByUser << name;
    // Kept as given, so that widths the grid applies later for other columns leave it be.
    if (const int at = colWidths.IndexOf(name); at >= 0)
        colWidths.SetWidths(at, width);
}

void TVmxDBGridDX::Private::numberCut(const QModelIndex &index, const QString &text)
{
    if (!adjustColumnByText && !sizedByUser.contains(model->columnName(index.column()), Qt::CaseInsensitive)
        && model->holdsNumber(index))
        fitColumnToText(index.column(), text);
}

void TVmxDBGridDX::Private::queueApplyWidths()
{
    if (applyWidthsQueued)
        return;
    applyWidthsQueued = true;
    QMetaObject::invokeMethod(q, [this] {
        applyWidthsQueued = false;
        GuardedCall([this] { applyColumnWidths(); });
    }, Qt::QueuedConnection);
}

void TVmxDBGridDX::Private::applyColumnWidths()
{
    if (!colWidths.Updated())
        return;
    const int columns = int(model->columns.size());
    if (stretchColumn >= 0 && stretchColumn < columns && colWidths.Count() == columns) {
        int used = 2 + (view->verticalHeader()->isVisible() ? view->verticalHeader()->width() + 2 : 0);
        for (int i = 0; i < colWidths.Count(); ++i)
            if (i != stretchColumn && !view->isColumnHidden(i))
                used += colWidths.GetWidths(i);
        colWidths.SetWidths(stretchColumn, q->width() - used - view->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    }
    view->setUpdatesEnabled(false);
    for (int i = 0; i < columns; ++i)
        view->setColumnWidth(i, colWidths.GetWidthsByName(model->columnName(i)));
    view->setUpdatesEnabled(true);
    colWidths.SetUpdated(false);
}

void TVmxDBGridDX::Private::updateSelectionMode()
{
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(cellSelect ? QAbstractItemView::SelectItems : QAbstractItemView::SelectRows);
}

void TVmxDBGridDX::Private::updateEditTriggers()
{
    if (readOnly) {
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        return;
    }
    // A click's edit (ImmediateEditor) is the view's own: see its mouse release.
    view->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
}

namespace {

// A cleared filter is turned off before its text goes: a dataset left filtered by no text
// would read every row to count those that pass.
void SetDataSetFilter(TDataSet *ds, const QString &text)
{
    if (text.isEmpty()) {
        ds->SetFiltered(false);
        ds->SetFilterText(text);
    } else {
        ds->SetFilterText(text);
        ds->SetFiltered(true);
    }
}

} // namespace

void TVmxDBGridDX::Private::queuePendingAgain()
{
    dataLink->QueuePendingAgain();
    model->queueSyncAgain();
    if (std::exchange(rebuildQueued, false))
        queueRebuild();
    if (std::exchange(applyWidthsQueued, false))
        queueApplyWidths();
    if (std::exchange(fitRowsQueued, false))
        queueFitRows();
    if (std::exchange(shownRowsReadQueued, false))
        queueShownRowsRead();
}

bool TVmxDBGridDX::Private::runBusy(const QString &caption, const std::function<void()> &work)
{
    // Work inside work is part of it, under the same Stop.
    if (busyDepth > 0) {
        work();
        return !busyStopped();
    }
    auto *sql = dynamic_cast<TDLSQLDataSet *>(dataSet());
    QPointer<TDLSQLiteDatabase> db = sql ? sql->Database() : nullptr;
    if (!db) {
        work();
        return true;
    }
    TServedWait wait({.Caption = caption, .Owner = q, .Rows = view, .StopDelayMs = q->StopDelayMs});
    ++busyDepth;
    busyWait = &wait;
    // Once stopped, every later step of the work's statements stops as well.
    TDLSQLiteDatabase::TProgressEvent previous = std::exchange(db->OnProgress, [&wait](TDLSQLiteDatabase *, bool &goOn) {
        if (!wait.Serve())
            goOn = false;
    });
    const QPointer<TVmxDBGridDX> alive(q);
    const auto restore = qScopeGuard([&] {
        if (db)
            db->OnProgress = std::move(previous);
        if (!alive)
            return;
        --busyDepth;
        busyWait = nullptr;
        if (busyDepth == 0) {
            queuePendingAgain();
            queueResumeSortApart();
            queueResumeFilter();
        }
    });
    return wait.Run(work);
}

bool TVmxDBGridDX::Private::filterDataSet(TDataSet *ds, const QString &text)
{
    return runBusy(QStringLiteral("Filtering\u2026"), [&] { SetDataSetFilter(ds, text); });
}

QStringList TVmxDBGridDX::Private::filterRowTexts() const
{
    QStringList texts;
    for (int i = 0; i < model->columnCount(); ++i)
        texts << (header->editor(i) ? header->editor(i)->text() : QString());
    return texts;
}

void TVmxDBGridDX::Private::showAppliedFilterTexts()
{
    for (int i = 0; i < model->columnCount(); ++i)
        if (QLineEdit *e = header->editor(i))
            e->setText(appliedFilterTexts.value(i));
}

void TVmxDBGridDX::Private::applyFilter(bool typed)
{
    TDataSet *ds = dataSet();
    if (!ds || filtering)
        return;
    cancelEndApart();
    const QString text = q->FilterExpression();
    if (filterApart) {
        if (typed) {
            // A newer filter: the older read ends, and the filter row is read as it then stands.
            if (text != filterApartExpression) {
                filterApartAgain = true;
                filterApart->Stop();
            }
            return;
        }
        filterApart.reset();
        filterApartOver();
    }
    if (typed && sortingApart()) {
        filterPending = true;
        return;
    }
    filterPending = false;
    filterApartRetries = 0;
    if (typed && startFilterApart(text, filterRowTexts()))
        return;
    applyFilterServed(text, filterRowTexts());
}

void TVmxDBGridDX::Private::applyFilterServed(const QString &text, const QStringList &texts)
{
    TDataSet *ds = dataSet();
    if (!ds || filtering)
        return;
    const bool wasActive = ds->Active();
    const QString textBefore = ds->Filtered() ? appliedFilterExpression : QString();
    const int rowBefore = wasActive && ds->State() == dsBrowse ? ds->RecNo() : -1;
    filtering = true;
    BeginWaitCursor();
    const auto unfiltered = [&] {
        try {
            ds->SetFiltered(false);
            ds->SetFilterText(QString());
            if (wasActive && !ds->Active())
                ds->Open();
        } catch (...) {
            LogExceptionReport(DescribeCurrentException());
        }
    };
    bool applied = false;
    try {
        applied = filterDataSet(ds, text);
    } catch (...) {
        // A filter the dataset refuses (it may have closed on it) must not leave the grid empty
        // for good: the rows come back unfiltered, and the user is told why.
        const QString reason = DescribeCurrentException().message;
        unfiltered();
        filtering = false;
        EndWaitCursor();
        model->refresh();
        throw Exception(QStringLiteral("The filter %1 cannot be applied: %2").arg(text, reason));
    }
    if (applied) {
        appliedFilterExpression = text;
        appliedFilterTexts = texts;
    } else {
        // Stopped: the rows read so far are no answer. The filter before comes back, in the
        // filter row too.
        showAppliedFilterTexts();
        bool restored = false;
        try {
            restored = !textBefore.isEmpty() && filterDataSet(ds, textBefore);
        } catch (...) {
            LogExceptionReport(DescribeCurrentException());
        }
        if (!restored) {
            for (int i = 0; i < model->columnCount(); ++i)
                if (QLineEdit *e = header->editor(i))
                    e->clear();
            appliedFilterTexts.clear();
            runBusy(QStringLiteral("Reading rows\u2026"), unfiltered);
        }
        runBusy(QStringLiteral("Reading rows\u2026"), [&] { returnToRecord(ds, rowBefore); });
    }
    filtering = false;
    EndWaitCursor();
    model->refresh();
}

bool TVmxDBGridDX::Private::appliesOnExit(int column) const
{
    TField *field = q->ColumnField(column);
    const TFieldType type = field ? field->DataType() : ftUnknown;
    return type == ftDate || type == ftTime || type == ftDateTime;
}

void TVmxDBGridDX::Private::filterEdited(int column)
{
    if (!appliesOnExit(column))
        filterTimer.start();
}

void TVmxDBGridDX::Private::filterCellLeft(int column)
{
    if (filterTimer.isActive() || appliesOnExit(column)) {
        filterTimer.stop();
        applyFilter(true);
    }
}

// The cell is given by column and dataset row.
void TVmxDBGridDX::Private::hintRequested(const QPoint &cell, const QString &text, const QPoint &pos)
{
    hintPos = pos;
    if (cell == lastHintCell) {
        QToolTip::hideText();
        return;
    }
    const QString wrapped = WrapHintText(text, 80);
    if (wrapped != lastHintText)
        hintReady = false;
    lastHintText = wrapped;
    if (!hintReady) {
        QToolTip::hideText();
        hintTimer.setInterval(q->HintPause);
    } else {
        currentHintCell = cell;
        const QModelIndex index = model->indexOfRow(cell.y(), cell.x());
        QToolTip::showText(view->viewport()->mapToGlobal(pos), wrapped, view->viewport(), view->visualRect(index),
                           q->HintDisplayTime(wrapped));
        hintTimer.setInterval(q->HintDisplayTime(wrapped));
    }
    hintTimer.start();
}

void TVmxDBGridDX::Private::hintTimerStep()
{
    hintTimer.stop();
    lastHintCell = currentHintCell;
    hintReady = !hintReady;
    // Ask again for the cell under the pointer, as a move of the pointer would.
    if (hintPos && view->viewport()->rect().contains(*hintPos)) {
        QHelpEvent again(QEvent::ToolTip, *hintPos, view->viewport()->mapToGlobal(*hintPos));
        QApplication::sendEvent(view->viewport(), &again);
    }
}

// ---- The grid -------------------------------------------------------------------------------

TVmxDBGridDX::TVmxDBGridDX(QWidget *parent) : QWidget(parent), d(std::make_unique<Private>(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *view = new TGridView(d.get(), this);
    d->view = view;
    d->header = new TGridHeader(view);
    d->header->SizedByUser = [this](int column, int width) { d->columnSizedByUser(column, width); };
    d->header->BeforePress = [this] {
        TDataSet *ds = d->dataSet();
        d->recNoAtPress = ds && ds->Active() && ds->State() == dsBrowse ? ds->RecNo() : 0;
    };
    view->setHorizontalHeader(d->header);
    view->setVerticalHeader(new TGridRowHeader(view));
    layout->addWidget(view);
    d->rowBar = new QScrollBar(Qt::Vertical, this);
    d->rowBar->setFocusPolicy(Qt::NoFocus); // as the view's own bar: Tab goes from the cells on
    d->rowBar->hide();
    layout->addWidget(d->rowBar);
    d->model = new TGridModel(d.get());
    view->setModel(d->model);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    for (QScrollBar *bar : {d->rowBar, view->horizontalScrollBar()}) {
        bar->setTracking(GridThumbTracking());
        FollowGridThumbTracking(bar, [bar](bool on) { bar->setTracking(on); });
    }
    connect(d->rowBar, &QScrollBar::valueChanged, this, [this](int top) { GuardedCall([&] { d->barScrolled(top); }); });
    connect(d->rowBar, &QScrollBar::sliderReleased, this, [this] {
        if (std::exchange(d->shownRowsReadOnRelease, false))
            d->queueShownRowsRead();
    });
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { GuardedCall([&] { d->viewScrolled(value); }); });
    d->delegate = std::make_unique<TGridCellDelegate>(view);
    d->delegate->IsSafeLink = IsSafeLink;
    d->delegate->MoveDataSet = [this](int rows) { GuardedCall([&] { d->moveDataSet(rows); }); };
    d->delegate->EditButtonClick = [this](int column) {
        GuardedCall([&] {
            // A button drawn on a cell is clicked without the cell having been made current.
            const QModelIndex cell = d->model->indexOfRow(d->cursorRow, column);
            if (cell.isValid() && d->view->currentIndex().column() != column)
                d->view->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
            if (OnEditButtonClick)
                OnEditButtonClick(this, column);
        });
    };
    d->delegate->HasEditButton = [this](const QModelIndex &index) {
        return d->editButtonsShown && d->propertiesOf(index.column()).EditButton && DataSource()
               && d->model->dataRow(index.row()) == d->cursorRow;
    };
    d->delegate->VisibleRows = [this] { return VisibleRowCount(); };
    d->delegate->CellKind = [this](const QModelIndex &index) { return d->model->kindAt(index); };
    d->delegate->Picture = [](const QModelIndex &index) { return index.data(ImageRole).value<QImage>(); };
    // Typing puts no record into edit state: the text goes to the record the editor was opened
    // on once it is committed, as a date's does, so that rows read again meanwhile (after a
    // change by another connection) are not posted over with it. Until then the dataset counts
    // it as a pending edit through the data link.
    d->delegate->EditedText = [this](int column, const QString &text) {
        if (d->adjustColumnByText)
            d->fitColumnToText(column, text + QStringLiteral("1H"));
    };
    d->delegate->InputChanged = [this] { d->noticeInput(); };
    d->delegate->MayOpenEditor = [this](const QModelIndex &index) {
        try {
            d->model->loadLeftOut(d->model->dataRow(index.row()), index.column());
            return true;
        } catch (...) {
            HandleCurrentException();
            return false;
        }
    };
    d->delegate->InputRefused = [this](QWidget *editor) { static_cast<TGridView *>(d->view)->inputRefused(editor); };
    d->delegate->EditorKept = [this](QWidget *editor) { return static_cast<TGridView *>(d->view)->keptRefused(editor); };
    d->delegate->CommitAsked = [this](QWidget *editor) {
        if (static_cast<TGridView *>(d->view)->keptRefused(editor))
            static_cast<TGridView *>(d->view)->forgetRefusal();
    };
    d->delegate->Painted = [this](const QModelIndex &index) {
        if (d->adjustColumnByText)
            d->fitColumnToText(index.column(), index.data(ShownTextRole).toString());
    };
    d->delegate->TextCut = [this](const QModelIndex &index, const QString &text) { d->numberCut(index, text); };
    view->setItemDelegate(d->delegate->Router());
    // Every row has one height: the view then places a row of millions by arithmetic.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->verticalHeader()->setFixedWidth(view->fontMetrics().horizontalAdvance(u'W') + 8);
    view->setWordWrap(false);
    view->setGridStyle(Qt::NoPen); // the view fills its grid lines itself
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(d->header, &QHeaderView::sectionClicked, this, [this](int column) {
        if (!d->sorting)
            return;
        const bool extend = QApplication::keyboardModifiers() & Qt::ShiftModifier;
        TField *field = ColumnField(column);
        int order = 1;
        for (const auto &[name, descending] : d->sortedColumns)
            if (field && name == field->FieldName())
                order = descending ? 1 : 2;
        d->sortFromRecNo = d->recNoAtPress;
        d->sortByClick = true;
        const auto forget = qScopeGuard([this] {
            d->sortFromRecNo.reset();
            d->sortByClick = false;
        });
        GuardedCall([&] { SortColumn(column, order, extend); });
    });

    const auto fitRows = [this] { d->queueFitRows(); };
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, fitRows);
    connect(d->header, &QHeaderView::sectionResized, this, fitRows);
    connect(d->model, &QAbstractItemModel::modelReset, this, fitRows);
    connect(d->model, &QAbstractItemModel::dataChanged, this, fitRows);
    connect(d->model, &QAbstractItemModel::rowsInserted, this, fitRows);

    d->hintTimer.setSingleShot(true);
    connect(&d->hintTimer, &QTimer::timeout, this, [this] { GuardedCall([this] { d->hintTimerStep(); }); });
    d->filterTimer.setSingleShot(true);
    d->filterTimer.setInterval(700);
    connect(&d->filterTimer, &QTimer::timeout, this, [this] { GuardedCall([this] { d->applyFilter(true); }); });

    d->dataLink = std::make_unique<TGridDataLink>(d.get());
    SetStretchColumn(-1);
    SetCellSelect(false);
    SetShowFilter(false);
    SetupView();
}

TVmxDBGridDX::~TVmxDBGridDX()
{
    d->destroying = true;
    d->sortApart.reset();
    d->rowApart.reset();
    d->rowApartThen = nullptr;
    d->searchApart.reset();
    // The search is told nothing more: it is over with the grid.
    d->searchApartDone = nullptr;
    d->filterApart.reset();
    d->endApart.reset();
    d->dataLink->SetDataSource(nullptr);
}

TDataSource *TVmxDBGridDX::DataSource() const
{
    return d->dataLink->DataSource();
}

void TVmxDBGridDX::SetDataSource(TDataSource *source)
{
    d->dataLink->SetDataSource(source);
    SetupView();
    UpdateColumns();
}

void TVmxDBGridDX::SetupView()
{
    d->updateSelectionMode();
    d->updateEditTriggers();
    d->header->setSortIndicatorShown(d->sorting);
    d->view->verticalHeader()->setVisible(true);
    d->view->setCornerButtonEnabled(false);
}

// ---- Columns --------------------------------------------------------------------------------

void TVmxDBGridDX::UpdateColumns()
{
    if (!d->dataSetActive() && d->model->columnCount() > 0) {
        // The widths the user gave stay for the next open.
        for (int i = 0; i < d->model->columnCount(); ++i)
            d->colWidths.SetWidthsByName(d->model->columnName(i), d->view->columnWidth(i));
        d->model->clearColumns();
        d->selectedField = nullptr;
    }
    d->queueRebuild();
}

void TVmxDBGridDX::Private::queueRebuild()
{
    if (rebuildQueued)
        return;
    rebuildQueued = true;
    PostAfterServing(q, [this] {
        rebuildQueued = false;
        q->RebuildColumns();
    });
}

void TVmxDBGridDX::RebuildColumns()
{
    if (d->destroying || d->adjustingColumns)
        return;
    d->adjustingColumns = true;
    struct Reset
    {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{d->adjustingColumns};
    TDataSet *ds = d->dataSet();
    const bool active = ds && ds->Active();
    d->view->clearSelection();
    d->allSelected = false;
    d->extendBase.reset();
    const int minBlobWidth = 5 * d->measure(QStringLiteral("W"));
    const int maxWidth = 50 * d->measure(QStringLiteral("W"));
    const bool columnsCurrent = d->model->columnsCurrent();
    for (int i = 0; i < d->model->columnCount(); ++i) {
        // Columns whose fields went while controls were disabled keep their widths by name.
        const bool visible = !columnsCurrent || d->model->columns[size_t(i)]->Visible();
        d->colWidths.SetWidthsByName(visible ? d->model->columnName(i) : QString(), d->view->columnWidth(i));
    }
    d->colWidths.SetUpdated(true);

    std::vector<TField *> visible;
    QString signature;
    if (active)
        for (int i = 0; i < ds->FieldCount(); ++i) {
            TField *field = ds->Fields()[i];
            if (!field->Visible())
                continue;
            visible.push_back(field);
            signature += QChar(0) + field->FieldName() + QChar(0) + field->DisplayName() + QChar(0)
                         + QString::number(int(field->DataType())) + QChar(0) + QString::number(field->Size());
        }
    // The columns changed when the fields did: a query closed and opened again keeps its
    // columns' widths, even though its columns went when it closed.
    const bool changed = active && signature != d->fieldsSignature;
    if (active)
        d->fieldsSignature = signature;
    if (d->model->columnCount() > 0 && (changed || (active && (!columnsCurrent || visible != d->model->columns))))
        d->model->clearColumns();
    if (d->dynamicColumns && d->model->columnCount() == 0 && active && !visible.empty()) {
        d->model->setColumns(visible);
        for (int i = 0; i < d->model->columnCount(); ++i)
            d->view->setColumnWidth(i, 8);
        d->header->setColumnCount(
            d->model->columnCount(), [this](int column) { d->filterEdited(column); },
            [this](int column) { GuardedCall([&] { d->filterCellLeft(column); }); });
        InitColumns();
    } else if (active) {
        // What shapes the cells (alignment, buttons) may have changed: the kept columns ask again.
        for (int i = 0; i < d->model->columnCount(); ++i) {
            d->columnProperties[size_t(i)] = TColumnProperties();
            InitColumnProperties(i, d->columnProperties[size_t(i)]);
        }
        d->view->viewport()->update();
    }
    if (!active) {
        d->header->setColumnCount(0, {}, {});
        return;
    }
    d->syncSortIndicator();
    if (changed) {
        d->colWidths.Clear();
        d->sizedByUser.clear();
    }
    if (!d->columnAutoWidth) {
        auto *sql = dynamic_cast<TDLSQLDataSet *>(ds);
        for (int i = 0; i < d->model->columnCount(); ++i) {
            TField *field = d->model->columns[size_t(i)];
            QString value;
            try {
                // No column is wider than maxWidth: what a cell can show of a long text is
                // more than enough to tell.
                if (sql)
                    value = sql->GetDisplayValueStart(field, ShownTextChars);
                else if (field->DataType() == ftDate || field->DataType() == ftTime || field->DataType() == ftDateTime
                         || field->DataType() == ftMemo || field->DataType() == ftWideMemo)
                    value = field->Text();
                else
                    value = field->DisplayText();
            } catch (const std::exception &) {
            }
            int width = std::max(d->measure(field->DisplayLabel()), d->measure(value)) + 8 + d->editButtonWidth();
            if (isBlobType(field->DataType()))
                width = std::max(width, minBlobWidth);
            d->colWidths.UpdateWidth(field->FieldName(), std::min(width, maxWidth));
        }
        // The first rows give the widths their texts need: read from the store by position, so
        // the cursor stays where the user left it, and only those it holds (an open holds them):
        // reading others would step SQLite here, unserved, and move the store's window away
        // from the rows shown, for the paint to ask for them again. Only the widest text of a
        // column can raise its width, so each column is fitted once, to that text.
        const int rows = std::min(50, d->model->total());
        ++d->heldOnlyReads;
        const auto heldOnly = qScopeGuard([this] { --d->heldOnlyReads; });
        const TGridModel::TSource cells = d->model->source();
        for (int i = 0; i < d->model->columnCount() && rows > 0; ++i) {
            TField *field = d->model->columns[size_t(i)];
            QString widest;
            if (d->fitsText(field)) {
                int widestWidth = -1;
                for (int row = 0; row < rows; ++row) {
                    QString text = d->model->valueText(cells, row, i, true);
                    if (const int width = d->textWidth(field, text); width > widestWidth) {
                        widestWidth = width;
                        widest = std::move(text);
                    }
                }
            }
            d->fitColumnToText(i, widest);
        }
    }
    d->applyColumnWidths();
    d->followCursor();
}

void TVmxDBGridDX::InitColumns()
{
    for (int i = 0; i < d->model->columnCount(); ++i) {
        InitColumnProperties(i, d->columnProperties[size_t(i)]);
        InitColumn(i);
    }
}

const TColumnProperties &TVmxDBGridDX::ColumnProperties(int column) const
{
    return d->propertiesOf(column);
}

bool TVmxDBGridDX::EditButtonsShown() const
{
    return d->editButtonsShown;
}

void TVmxDBGridDX::SetEditButtonsShown(bool value)
{
    if (d->editButtonsShown == value)
        return;
    d->editButtonsShown = value;
    d->view->viewport()->update();
}

void TVmxDBGridDX::InitColumn(int column)
{
    Q_UNUSED(column);
}

TColumnWidths &TVmxDBGridDX::ColumnWidths()
{
    return d->colWidths;
}

int TVmxDBGridDX::ColumnOfField(const TField *field) const
{
    const auto &columns = d->model->columns;
    if (!d->model->columnsCurrent())
        return -1;
    const auto it = std::find(columns.begin(), columns.end(), field);
    return it == columns.end() ? -1 : int(it - columns.begin());
}

TField *TVmxDBGridDX::ColumnField(int column) const
{
    if (column < 0 || column >= int(d->model->columns.size()) || !d->model->columnsCurrent())
        return nullptr;
    return d->model->columns[size_t(column)];
}

void TVmxDBGridDX::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    d->queueFitRows();
    if (d->stretchColumn >= 0) {
        d->colWidths.SetUpdated(true);
        d->applyColumnWidths();
    }
}

// ---- Properties -----------------------------------------------------------------------------

bool TVmxDBGridDX::DynamicColumns() const { return d->dynamicColumns; }
void TVmxDBGridDX::SetDynamicColumns(bool value) { d->dynamicColumns = value; }
bool TVmxDBGridDX::ShowImages() const { return d->showImages; }
void TVmxDBGridDX::SetShowImages(bool value)
{
    if (d->showImages == value)
        return;
    d->showImages = value;
    d->model->refresh();
}
bool TVmxDBGridDX::EditBlobs() const { return d->editBlobs; }
void TVmxDBGridDX::SetEditBlobs(bool value) { d->editBlobs = value; }
bool TVmxDBGridDX::AdjustColumnByText() const { return d->adjustColumnByText; }
void TVmxDBGridDX::SetAdjustColumnByText(bool value) { d->adjustColumnByText = value; }
bool TVmxDBGridDX::RecordEditorOnDblClick() const { return d->recordEditorOnDblClick; }
void TVmxDBGridDX::SetRecordEditorOnDblClick(bool value) { d->recordEditorOnDblClick = value; }
bool TVmxDBGridDX::CellSelect() const { return d->cellSelect; }
void TVmxDBGridDX::SetCellSelect(bool value)
{
    d->cellSelect = value;
    d->updateSelectionMode();
}
bool TVmxDBGridDX::CellAutoHeight() const { return d->cellAutoHeight; }
void TVmxDBGridDX::SetCellAutoHeight(bool value)
{
    if (d->cellAutoHeight == value)
        return;
    // Rows on the screen take the height their texts need, wrapped to their columns' widths;
    // the others keep the common height, so that millions of rows are never measured.
    d->cellAutoHeight = value;
    d->view->setWordWrap(value);
    QHeaderView *rows = d->view->verticalHeader();
    rows->setSectionResizeMode(value ? QHeaderView::Interactive : QHeaderView::Fixed);
    if (value) {
        d->queueFitRows();
        return;
    }
    for (int row : std::as_const(d->fittedRows))
        if (row < rows->count())
            rows->resizeSection(row, rows->defaultSectionSize());
    d->fittedRows.clear();
}
bool TVmxDBGridDX::ShowCellHints() const { return d->showCellHints; }
void TVmxDBGridDX::SetShowCellHints(bool value) { d->showCellHints = value; }
bool TVmxDBGridDX::Sorting() const { return d->sorting; }
void TVmxDBGridDX::SetSorting(bool value)
{
    d->sorting = value;
    d->header->setSortIndicatorShown(value);
}
bool TVmxDBGridDX::ReadOnly() const { return d->readOnly; }
void TVmxDBGridDX::SetReadOnly(bool value)
{
    d->readOnly = value;
    d->updateEditTriggers();
}
int TVmxDBGridDX::StretchColumn() const { return d->stretchColumn; }
void TVmxDBGridDX::SetStretchColumn(int value)
{
    d->stretchColumn = value;
    if (value >= 0) {
        d->colWidths.SetUpdated(true);
        d->applyColumnWidths();
    }
}
bool TVmxDBGridDX::ShowFilter() const { return d->showFilter; }
void TVmxDBGridDX::SetShowFilter(bool value)
{
    d->showFilter = value;
    d->header->setFilterVisible(value);
}
bool TVmxDBGridDX::HighlightSuspiciousValues() const { return d->highlightSuspicious; }
void TVmxDBGridDX::SetHighlightSuspiciousValues(bool value)
{
    d->highlightSuspicious = value;
    d->view->viewport()->update();
}
bool TVmxDBGridDX::ShowNullValues() const { return !d->nullText.isEmpty(); }
void TVmxDBGridDX::SetShowNullValues(bool value)
{
    if (value == ShowNullValues())
        return;
    d->nullText = value ? QStringLiteral("(null)") : QString();
    UpdateColumns();
    d->model->refresh();
}
bool TVmxDBGridDX::ShowHyperlinks() const { return d->showHyperlinks; }
void TVmxDBGridDX::SetShowHyperlinks(bool value)
{
    if (d->showHyperlinks == value)
        return;
    d->showHyperlinks = value;
    UpdateColumns();
    d->model->refresh();
}
bool TVmxDBGridDX::ImmediateEditor() const { return d->immediateEditor; }
void TVmxDBGridDX::SetImmediateEditor(bool value)
{
    d->immediateEditor = value;
    d->updateEditTriggers();
}
bool TVmxDBGridDX::AlternateRowColor() const { return d->alternateRowColor; }
void TVmxDBGridDX::SetAlternateRowColor(bool value)
{
    d->alternateRowColor = value;
    d->view->viewport()->update();
}
TColor TVmxDBGridDX::OddRowColor() const { return d->oddRowColor; }
void TVmxDBGridDX::SetOddRowColor(TColor value)
{
    d->oddRowColor = value;
    d->view->viewport()->update();
}
TColor TVmxDBGridDX::EvenRowColor() const { return d->evenRowColor; }
void TVmxDBGridDX::SetEvenRowColor(TColor value)
{
    d->evenRowColor = value;
    d->view->viewport()->update();
}
bool TVmxDBGridDX::ColumnAutoWidth() const { return d->columnAutoWidth; }
void TVmxDBGridDX::SetColumnAutoWidth(bool value)
{
    d->columnAutoWidth = value;
    d->header->setSectionResizeMode(value ? QHeaderView::Stretch : QHeaderView::Interactive);
}

TField *TVmxDBGridDX::SelectedField()
{
    const QModelIndex current = d->view->currentIndex();
    TField *focused = current.isValid() ? ColumnField(current.column()) : nullptr;
    if (focused != d->selectedField) {
        d->selectedField = focused;
        m_onSelectedFieldChange.Invoke(this);
    }
    return d->selectedField;
}

void TVmxDBGridDX::SetSelectedField(TField *field)
{
    if (field == d->selectedField)
        return;
    d->selectedField = field;
    const int column = ColumnOfField(field);
    if (column >= 0 && !d->view->isColumnHidden(column)) {
        const int row = std::max(0, d->view->currentIndex().row());
        d->view->selectionModel()->setCurrentIndex(d->model->index(row, column), QItemSelectionModel::NoUpdate);
    }
    m_onSelectedFieldChange.Invoke(this);
}

// ---- Sorting and filtering ------------------------------------------------------------------

QString TVmxDBGridDX::OrderClause() const
{
    QStringList parts;
    for (const auto &[name, descending] : d->sortedColumns)
        parts << OrderByName(name) + (descending ? QStringLiteral(" DESC") : QString());
    const QString clause = parts.join(QStringLiteral(", ")).trimmed();
    return clause.isEmpty() ? QString() : QStringLiteral("order by ") + clause;
}

QList<std::pair<QString, bool>> TVmxDBGridDX::SortedColumns() const
{
    return d->sortedColumns;
}

void TVmxDBGridDX::SortColumn(int column, int order, bool extend)
{
    TField *field = ColumnField(column);
    if (!field)
        return;
    // While a sort is read apart, the dataset still holds the order before it.
    const QList<std::pair<QString, bool>> before = d->sortingApart() ? d->sortApartBefore : d->sortedColumns;
    if (!extend)
        d->sortedColumns.clear();
    d->sortedColumns.removeIf([field](const auto &entry) { return entry.first == field->FieldName(); });
    if (order != 0)
        d->sortedColumns.append({field->FieldName(), order == 2});
    if (order != 0)
        d->header->setSortIndicator(column, order == 2 ? Qt::DescendingOrder : Qt::AscendingOrder);
    else
        d->header->setSortIndicator(-1, Qt::AscendingOrder);
    TDataSet *ds = d->dataSet();
    const int row = ds && ds->Active() && ds->State() == dsBrowse
                        ? std::exchange(d->sortFromRecNo, std::nullopt).value_or(ds->RecNo())
                        : -1;
    if (d->sortingApart()) {
        // A newer click, also one after Stop: the older read ends, and this order is read once
        // it has (a pending sort reads the newest order when it starts).
        d->sortApartStopped = false;
        d->sortApartRetries = 0;
        if (d->sortApart) {
            d->sortApartAgain = true;
            d->sortApart->Stop();
        }
        return;
    }
    d->sortApartRetries = 0;
    d->cancelEndApart();
    if (d->sortByClick && d->filterApart) {
        // The rows are being filtered apart: the sort is read once they are, and Stop stops both.
        d->sortApartSet = dynamic_cast<TDLSQLDataSet *>(ds);
        d->sortApartRows = d->sortApartSet ? d->sortApartSet->RowsGeneration() : 0;
        d->sortApartBefore = before;
        d->sortApartRow = row;
        d->sortApartStopped = false;
        d->sortApartPending = true;
        return;
    }
    if (d->sortByClick && d->startSortApart(before, row))
        return;
    d->sortServed(before, row);
}

void TVmxDBGridDX::Private::sortServed(const QList<std::pair<QString, bool>> &before, int row)
{
    if (runBusy(QStringLiteral("Sorting\u2026"), [this] { q->m_onSortChange.Invoke(q); }))
        return;
    sortStopped(before, row);
}

void TVmxDBGridDX::Private::sortStopped(const QList<std::pair<QString, bool>> &before, int row)
{
    // The order before comes back, with its rows and the cursor on its row. The arrow follows
    // once the rows are in that order again: until then the dataset holds the order the stopped
    // sort left, which the arrow's check would take for an order given up.
    TDataSet *ds = dataSet();
    sortedColumns = before;
    runBusy(QStringLiteral("Sorting\u2026"), [&] {
        q->m_onSortChange.Invoke(q);
        returnToRecord(ds, row);
    });
    syncSortIndicator();
    model->refresh();
    followCursor();
}

std::unique_ptr<TSQLiteSQLHandle>
TVmxDBGridDX::Private::prepareApart(TDLSQLDataSet &sql, const std::function<std::unique_ptr<TSQLiteSQLHandle>()> &prepare)
{
    // Other work apart takes over from a scroll's read: the rows it reads may change under it.
    if (scrollingApart())
        dropRowApart();
    try {
        // The reads left open start again from their first row when next read, as after any
        // write: with none of them under way, Stop may interrupt the read inside SQLite's
        // last merge of a sort, where it asks no progress question.
        sql.Database()->ResetHandles();
        return prepare();
    } catch (...) {
        return nullptr;
    }
}

bool TVmxDBGridDX::Private::startSortApart(const QList<std::pair<QString, bool>> &before, int row)
{
    auto *sql = dynamic_cast<TDLSQLDataSet *>(dataSet());
    if (!sql || !sql->Active() || sql->State() != dsBrowse || !sql->Database() || busyDepth > 0 || filterApart
        || q->CellEditorOpen())
        return false;
    dropRowApart();
    dropSearchApart();
    QString text;
    // An order SQLite refuses goes the road on the window's thread, which tells the user why.
    std::unique_ptr<TSQLiteSQLHandle> handle
        = prepareApart(*sql, [&] { return sql->PrepareFirstPage(q->OrderClause(), text); });
    if (!handle)
        return false;
    sortApartSet = sql;
    sortApartRows = sql->RowsGeneration();
    sortApartText = text;
    sortApartBefore = before;
    sortApartRow = row;
    sortApartStopped = false;
    sortApartAgain = false;
    sortApart = std::make_unique<TSQLiteReadApart>(*sql->Database(), std::move(handle), q, [this](int rc) {
        GuardedCall([&] { sortApartDone(rc); });
    });
    showBusyCover(QStringLiteral("Sorting\u2026"), [this] {
        sortApartStopped = true;
        if (std::exchange(filterPending, false)) {
            filterTimer.stop();
            showAppliedFilterTexts();
        }
        if (sortApart)
            sortApart->Stop();
        else
            queueResumeSortApart();
    });
    return true;
}

void TVmxDBGridDX::Private::sortApartDone(int rc)
{
    std::unique_ptr<TSQLiteReadApart> read = std::move(sortApart);
    if (!read)
        return;
    TDLSQLDataSet *sql = sortApartSet;
    const bool again = std::exchange(sortApartAgain, false);
    const bool disturbed = std::exchange(sortApartDisturbed, false);
    if (rc == SQLITE_INTERRUPT || sortApartStopped || again || disturbed || !sql || sql != dataSet()
        || !sql->Active() || sql->State() != dsBrowse || sortApartRowsGone()) {
        // Stopped by the user (also once SQLite had sorted, before the rows were shown); or it
        // gave way to work of the window's thread on the connection (a turn of it, the dataset
        // read anew) or to a newer click: it is read again, once that work is over.
        read.reset();
        sortApartRetries = again ? 0 : sortApartRetries + 1;
        sortApartPending = true;
        resumeSortApart();
        return;
    }
    const auto withdrawn = OfferForTheNextRead(sql, read->TakeHandle(), sortApartText);
    read.reset();
    // Bounded now: the statement stands on its first row, and the rest of its page follows
    // at little cost each.
    hideBusyCover();
    sortServed(sortApartBefore, sortApartRow);
}

void TVmxDBGridDX::Private::resumeSortApart()
{
    // A sort asked for while the rows were filtered apart comes once the filter is set.
    if (!sortApartPending || sortApart || filterApart)
        return;
    if (sortApartStopped) {
        sortApartPending = false;
        sortApartStoppedByUser();
        return;
    }
    if (sortApartRowsGone()) {
        dropSortApart();
        return;
    }
    TDLSQLDataSet *sql = sortApartSet;
    if (!sql || sql != dataSet()) {
        // The grid shows other rows now, or none: no sort of these is left to do.
        sortApartPending = false;
        hideBusyCover();
        return;
    }
    // The grid's own work on the window's thread (a refresh, a filter) is under way, or the
    // dataset is between its close and its opening: that work's end, or the opening, resumes.
    if (TServingEvents::Active()) {
        queueResumeSortApart();
        return;
    }
    if (busyDepth > 0 || !sql->Active())
        return;
    sortApartPending = false;
    // Work of the window's thread that keeps taking the connection (more turns than a user's
    // own commands give in the time of one sort) would have the read start for ever: the sort
    // is then done as the window's other long work is, served with its bar and Stop. So is a
    // sort that cannot be read apart now (an edit under way, an order SQLite refuses, which
    // the user is then told of).
    if (sortApartRetries <= 3 && startSortApart(sortApartBefore, sortApartRow))
        return;
    hideBusyCover();
    sortServed(sortApartBefore, sortApartRow);
}

void TVmxDBGridDX::Private::queueResumeSortApart()
{
    if (!sortApartPending)
        return;
    PostAfterServing(q, [this] { resumeSortApart(); });
}

void TVmxDBGridDX::Private::disturbSortApart()
{
    if (destroying)
        return;
    cancelEndApart();
    if (rowApart) {
        rowApartDisturbed = true;
        rowApart->Stop();
    }
    if (searchApart) {
        searchApartStopped = true;
        searchApart->Stop();
    }
    if (filterApart) {
        filterApartDisturbed = true;
        filterApart->Stop();
    }
    if (sortApartRowsGone()) {
        // Ended at once, while the connection is still the window's: the statement that takes
        // the rows' place may run long on a worker, which the end of this read would wait for.
        sortApart.reset();
        dropSortApart();
    } else if (sortApart) {
        sortApartDisturbed = true;
        sortApart->Stop();
    } else {
        queueResumeSortApart();
    }
}

bool TVmxDBGridDX::Private::sortApartRowsGone() const
{
    return sortingApart() && sortApartSet && sortApartSet == dataSet()
           && sortApartSet->RowsGeneration() != sortApartRows;
}

void TVmxDBGridDX::Private::dropSortApart()
{
    // Waiting for the dataset to open again would wait for good where it stays closed (a run
    // stopped, or one SQLite refused), with a cover whose Stop stops nothing; and the order
    // would be read of another statement's rows, which may lack its columns.
    sortApartPending = false;
    sortApartStopped = false;
    sortApartRetries = 0;
    hideBusyCover();
    sortedColumns.clear();
    syncSortIndicator();
}

void TVmxDBGridDX::Private::sortApartStoppedByUser()
{
    // The dataset never left the order before, nor its rows. The press on the caption may
    // have moved the cursor (in cell selection it makes the column current, on the first
    // row): it goes back to the row the user stood on, among the rows the dataset holds.
    hideBusyCover();
    sortedColumns = sortApartBefore;
    syncSortIndicator();
    TDLSQLDataSet *sql = sortApartSet;
    if (sql && sql == dataSet() && sql->Active() && sortApartRow > 0 && sql->RecNo() != sortApartRow) {
        runBusy(QStringLiteral("Reading rows\u2026"), [&] { returnToRecord(sql, sortApartRow); });
        model->refresh();
        followCursor();
    }
}

bool TVmxDBGridDX::Private::startRowApart(int row)
{
    auto *sql = dynamic_cast<TDLSQLDataSet *>(dataSet());
    auto *store = sql ? dynamic_cast<TDLBufferedData *>(sql->RecordStore()) : nullptr;
    if (!store || !sql->Active() || sql->State() != dsBrowse || !sql->Database() || busyDepth > 0 || workingApart()
        || q->CellEditorOpen())
        return false;
    const int position = sql->StoreIndexOfRecNo(row + 1);
    return !readsNear(*sql, *store, position) && startWindowApart(*sql, store->WindowStartFor(position), row);
}

bool TVmxDBGridDX::Private::readsNear(const TDLSQLDataSet &sql, const TDLBufferedData &store, int position)
{
    // Within a window of the rows read (the keys' moves, a scroll on) the read goes on where
    // the statement stands, or steps past at most a window; near the first row it steps past a
    // few thousand rows at most, a matter of milliseconds. Further away, the read steps past
    // every row before the row's window, as many as the result holds; and under a condition
    // that passes few rows, the rows of even the next window may lie over most of a table.
    if (sql.TestsEachRow())
        return false;
    constexpr int rowsSteppedHere = 20000;
    const int limit = store.Limit();
    return position < std::max(limit, rowsSteppedHere)
           || (position >= store.Offset() - limit && position < store.Offset() + store.LoadedCount() + limit);
}

bool TVmxDBGridDX::Private::startWindowApart(TDLSQLDataSet &sql, qint64 start, int row)
{
    if (start < 0 || !sql.Database())
        return false;
    // A newer move or scroll takes over from a scroll's read.
    if (scrollingApart())
        dropRowApart();
    qint64 skip = 0;
    int keep = 0;
    bool lent = false;
    QString text;
    std::unique_ptr<TSQLiteSQLHandle> handle;
    try {
        // The reads left open stay so, unlike other work apart's (see prepareApart): in a
        // database in WAL mode they keep the snapshot the rows held and their count come from,
        // which the rows read now must number alike. Stop then ends the read at its next
        // progress question rather than by SQLite's interrupt.
        handle = sql.PrepareWindow(int(start), skip, keep, text, lent);
    } catch (...) {
        handle.reset();
    }
    if (!handle)
        return false;
    rowApartSet = &sql;
    rowApartText = text;
    rowApartOrder = sql.OrderClause();
    rowApartRow = row;
    rowApartLent = lent;
    rowApartShown = row < 0 ? shownRows() : std::pair{-1, -1};
    rowApartStart = start;
    rowApartStopped = false;
    rowApartDisturbed = false;
    rowApart = std::make_unique<TSQLiteReadApart>(
        *sql.Database(), std::move(handle), q, [this](int rc) { GuardedCall([&] { rowApartDone(rc); }); }, skip, keep);
    showBusyCover(
        QStringLiteral("Reading rows\u2026"),
        [this] {
            rowApartStopped = true;
            if (rowApart)
                rowApart->Stop();
        },
        row >= 0);
    return true;
}

void TVmxDBGridDX::Private::rowApartDone(int rc)
{
    std::unique_ptr<TSQLiteReadApart> read = std::move(rowApart);
    if (!read)
        return;
    if (!sortingApart() && !filterApart)
        hideBusyCover();
    TDLSQLDataSet *sql = rowApartSet;
    const int row = rowApartRow;
    // The row clicked is the one at that place of the rows shown then: not once they were read
    // anew or sorted, nor after Stop. The cursor then stays, and the grid shows it where it is.
    const bool disturbed = std::exchange(rowApartDisturbed, false);
    if (rowApartStopped || disturbed || !sql || sql != dataSet() || !sql->Active() || sql->State() != dsBrowse
        || sortingApart() || sql->OrderClause() != rowApartOrder) {
        read.reset();
        model->refresh();
        if (row >= 0) {
            followCursor();
        } else if (rowApartStopped && shownRows() == rowApartShown) {
            // Stopped, the rows scrolled to stay unread until they scroll again.
            shownRowsRead = rowApartShown;
            if (auto *store = dynamic_cast<TDLBufferedData *>(sql ? sql->RecordStore() : nullptr))
                shownRowsReadWindow = windowOf(*store);
        }
        rowApartOver(false);
        return;
    }
    // Given way to work of the window's thread on the connection: a move is made there, served
    // with the bar and Stop of such work; the rows scrolled to are read once that work is over.
    std::unique_ptr<TSQLiteSQLHandle> handle = rc != SQLITE_INTERRUPT ? read->TakeHandle() : nullptr;
    read.reset();
    if (row < 0 && !handle) {
        queueShownRowsRead(ShownRowsReadRetryMs);
        return;
    }
    if (rowApartLent)
        sql->TakeBackFetch(std::move(handle));
    const auto withdrawn = OfferForTheNextRead(sql, std::move(handle), rowApartText);
    if (row < 0) {
        readShownRows(false);
        return;
    }
    const bool moved = runBusy(QStringLiteral("Reading rows\u2026"), [&] { sql->SetRecNo(row + 1); });
    if (sql->Active())
        cursorRow = sql->RecNo() - 1;
    model->refresh();
    followCursor();
    rowApartOver(moved && sql->Active());
}

void TVmxDBGridDX::Private::dropRowApart()
{
    if (!rowApart)
        return;
    const bool scroll = scrollingApart();
    rowApart.reset();
    hideBusyCover();
    model->refresh();
    if (!scroll)
        followCursor();
    rowApartOver(false);
}

void TVmxDBGridDX::Private::rowApartOver(bool moved)
{
    if (auto then = std::exchange(rowApartThen, nullptr))
        then(moved);
}

bool TVmxDBGridDX::StepRowsApart(TDLSQLDataSet &dataSet, qint64 skip, TRowTest test,
                                 std::function<void(int, bool)> done)
{
    Private &g = *d;
    auto *sql = dynamic_cast<TDLSQLDataSet *>(g.dataSet());
    if (sql != &dataSet || !sql->Active() || sql->State() != dsBrowse || !sql->Database() || g.busyDepth > 0
        || g.workingApart() || CellEditorOpen())
        return false;
    QString text;
    std::unique_ptr<TSQLiteSQLHandle> handle = g.prepareApart(*sql, [&] { return sql->PrepareAllRows(text); });
    if (!handle)
        return false;
    g.searchApartSet = sql;
    g.searchApartDone = std::move(done);
    g.searchApartStopped = false;
    g.searchApart = std::make_unique<TSQLiteReadApart>(
        *sql->Database(), std::move(handle), this, [&g](int rc) { GuardedCall([&] { g.searchApartEnded(rc); }); }, skip, 0,
        std::move(test));
    g.showBusyCover(QStringLiteral("Searching\u2026"), [&g] {
        g.searchApartStopped = true;
        if (g.searchApart)
            g.searchApart->Stop();
    });
    return true;
}

void TVmxDBGridDX::Private::searchApartEnded(int rc)
{
    std::unique_ptr<TSQLiteReadApart> read = std::move(searchApart);
    if (!read)
        return;
    read.reset();
    if (!sortingApart() && !filterApart)
        hideBusyCover();
    TDLSQLDataSet *sql = searchApartSet;
    const bool stopped = searchApartStopped || !sql || sql != dataSet() || !sql->Active() || sql->State() != dsBrowse;
    if (auto done = std::exchange(searchApartDone, nullptr))
        done(rc, stopped);
}

void TVmxDBGridDX::Private::dropSearchApart()
{
    if (!searchApart)
        return;
    searchApart.reset();
    hideBusyCover();
    if (auto done = std::exchange(searchApartDone, nullptr))
        done(SQLITE_INTERRUPT, true);
}

void TVmxDBGridDX::MoveToRowApart(int row, std::function<void(bool)> then)
{
    Private &g = *d;
    TDataSet *ds = g.dataSet();
    if (!ds || !ds->Active() || ds->State() != dsBrowse) {
        if (then)
            then(false);
        return;
    }
    if (g.startRowApart(row)) {
        g.rowApartThen = std::move(then);
        return;
    }
    // Near the rows held, the move reads a window at most.
    const bool moved = g.runBusy(QStringLiteral("Reading rows\u2026"), [&] { ds->SetRecNo(row + 1); });
    if (ds->Active())
        g.cursorRow = ds->RecNo() - 1;
    g.model->refresh();
    g.followCursor();
    if (then)
        then(moved && ds->Active());
}

bool TVmxDBGridDX::Private::startFilterApart(const QString &expression, const QStringList &texts)
{
    auto *sql = dynamic_cast<TDLSQLDataSet *>(dataSet());
    if (!sql || !sql->Active() || sql->State() != dsBrowse || !sql->Database() || busyDepth > 0 || sortApart
        || q->CellEditorOpen())
        return false;
    // The filter in force already: setting it again reads nothing.
    if (expression == (sql->Filtered() ? sql->Filter() : QString()))
        return false;
    dropRowApart();
    dropSearchApart();
    QString text;
    std::unique_ptr<TSQLiteSQLHandle> handle
        = prepareApart(*sql, [&] { return sql->PrepareFilteredFirstPage(expression, text); });
    if (!handle)
        return false;
    filterApartSet = sql;
    filterApartText = text;
    filterApartSource = rowsSource(*sql);
    filterApartExpression = expression;
    filterApartTexts = texts;
    filterApartStopped = false;
    filterApartAgain = false;
    filterApartDisturbed = false;
    // The whole first page is found there: the rows after the first that the filter passes may
    // lie as far apart as the first lies from the table's start.
    filterApart = std::make_unique<TSQLiteReadApart>(
        *sql->Database(), std::move(handle), q, [this](int rc) { GuardedCall([&] { filterApartDone(rc); }); }, 0,
        BufferedDataPageSize);
    showBusyCover(QStringLiteral("Filtering\u2026"), [this] {
        filterApartStopped = true;
        filterTimer.stop();
        if (sortApartPending)
            sortApartStopped = true;
        if (filterApart)
            filterApart->Stop();
    });
    return true;
}

bool TVmxDBGridDX::Private::startEndApart()
{
    auto *sql = dynamic_cast<TDLSQLDataSet *>(dataSet());
    auto *store = sql ? dynamic_cast<TDLBufferedData *>(sql->RecordStore()) : nullptr;
    if (!store || !sql->Active() || sql->State() != dsBrowse || !sql->Database() || busyDepth > 0 || workingApart()
        || q->CellEditorOpen())
        return false;
    // Held already, the last row is a move within the rows held.
    const int count = sql->RecordCount();
    if (sql->ValidRecordCount() && sql->RowsNumbered() && count > 0 && store->Holds(count - 1))
        return false;
    endApartSet = sql;
    if (std::unique_ptr<TSQLiteSQLHandle> handle = prepareApart(*sql, [&] { return sql->PrepareLastPage(); })) {
        // Read in the key's order turned around, the last page's first row is at hand: the
        // window then waits that blink, far less than a turn of its own, and shows the rows.
        readEndApart(std::move(handle), QStringLiteral("Reading rows\u2026"), &Private::endApartPageDone, 0,
                     std::chrono::milliseconds(2));
        return true;
    }
    // Rows that a filter of the dataset's own passes are known only by testing each on the
    // window's thread: they go the road there.
    if (sql->OwnFilterActive())
        return false;
    if (sql->EndStillKnown())
        return startEndForwardPage();
    std::unique_ptr<TSQLiteSQLHandle> counting = prepareApart(*sql, [&] { return sql->PrepareCount(); });
    if (!counting)
        return false;
    readEndApart(std::move(counting), QStringLiteral("Counting rows\u2026"), &Private::endForwardCountDone);
    return true;
}

void TVmxDBGridDX::Private::readEndApart(std::unique_ptr<TSQLiteSQLHandle> handle, const QString &caption,
                                         void (Private::*done)(int), qint64 skip, std::chrono::microseconds uncovered)
{
    endApartStopped = false;
    endApartCountsOnly = done == &Private::recordCountDone;
    endApart = std::make_unique<TSQLiteReadApart>(
        *endApartSet->Database(), std::move(handle), q, [this, done](int rc) { GuardedCall([&] { (this->*done)(rc); }); },
        skip);
    // Done here, the read is over before its queued end comes, which then does nothing.
    if (const std::optional<int> rc = uncovered.count() > 0 ? endApart->WaitEnded(uncovered) : std::nullopt) {
        GuardedCall([&] { (this->*done)(*rc); });
        return;
    }
    showBusyCover(caption, [this] {
        endApartStopped = true;
        if (endApart)
            endApart->Stop();
    }, !endApartCountsOnly);
}

void TVmxDBGridDX::Private::filterApartDone(int rc)
{
    std::unique_ptr<TSQLiteReadApart> read = std::move(filterApart);
    if (!read)
        return;
    TDLSQLDataSet *sql = filterApartSet;
    const bool again = std::exchange(filterApartAgain, false);
    const bool disturbed = std::exchange(filterApartDisturbed, false);
    if (filterApartStopped) {
        // The dataset never left the filter before, nor its rows: the filter row shows it again.
        read.reset();
        showAppliedFilterTexts();
        filterApartOver();
        return;
    }
    if (!sql || sql != dataSet() || (!again && rowsSource(*sql) != filterApartSource)) {
        // The grid shows other rows now, or none: no filter of these is left to set.
        read.reset();
        filterApartOver();
        return;
    }
    QString expression = filterApartExpression;
    QStringList texts = filterApartTexts;
    if (again) {
        filterApartRetries = 0;
        expression = q->FilterExpression();
        texts = filterRowTexts();
    }
    const bool failed = rc != SQLITE_ROW && rc != SQLITE_DONE && rc != SQLITE_INTERRUPT;
    if (again || rc == SQLITE_INTERRUPT || disturbed || failed || !sql->Active() || sql->State() != dsBrowse) {
        // A newer filter; or the read gave way to work of the window's thread on the connection
        // (a turn of it, the dataset read anew), or failed: read again. Work of the window's
        // thread that keeps taking the connection (more turns than a user's own commands give
        // in the time of one filter) would have it start for ever: the filter is then set as
        // the window's other long work is, served with its bar and Stop, which also tells what
        // SQLite said of a filter that failed.
        read.reset();
        if (!again)
            ++filterApartRetries;
        if (filterApartRetries <= 3 && !failed && startFilterApart(expression, texts))
            return;
        filterApartOver();
        applyFilterServed(expression, texts);
        return;
    }
    const auto withdrawn = OfferForTheNextRead(sql, read->TakeHandle(), filterApartText);
    read.reset();
    // Bounded now: the statement stands on the first row the filter passes.
    filterApartOver();
    applyFilterServed(expression, texts);
}

QString TVmxDBGridDX::Private::rowsSource(TDLSQLDataSet &sql)
{
    // A table's statement is written anew at each open, with the filter in it.
    const QString table = sql.FieldDefsTableName();
    return table.isEmpty() ? sql.SQLStr() : table;
}

void TVmxDBGridDX::Private::filterApartOver()
{
    hideBusyCover();
    queueResumeSortApart();
}

void TVmxDBGridDX::Private::endApartPageDone(int rc)
{
    std::unique_ptr<TSQLiteReadApart> read = std::move(endApart);
    if (!read)
        return;
    hideBusyCover();
    TDLSQLDataSet *sql = endApartSet;
    if (endApartStopped || !sql || sql != dataSet() || !sql->Active() || sql->State() != dsBrowse) {
        // Stopped: the cursor stays where it was.
        read.reset();
        model->refresh();
        followCursor();
        return;
    }
    if (rc == SQLITE_INTERRUPT) {
        read.reset();
        retryEndApart(&Private::startEndApart);
        return;
    }
    // Bounded now: the statement stands on the last row, and the rest of the page follows at
    // little cost each.
    std::unique_ptr<TSQLiteSQLHandle> handle = read->TakeHandle();
    read.reset();
    runBusy(QStringLiteral("Reading rows\u2026"), [&] { sql->ShowLastPage(std::move(handle)); });
    if (sql->Active() && sql->State() == dsBrowse)
        cursorRow = sql->RecNo() - 1;
    model->refresh();
    followCursor();
    // A count SQLite does not compile leaves the rows unnumbered, as its Stop does.
    if (sql->Active() && sql->LastRowsUnnumbered())
        startCountApart();
}

bool TVmxDBGridDX::Private::startCountApart()
{
    TDLSQLDataSet *sql = endApartSet;
    if (!sql || sql != dataSet() || !sql->Active() || !sql->LastRowsUnnumbered() || sql->State() != dsBrowse
        || busyDepth > 0 || workingApart() || !sql->Database())
        return false;
    std::unique_ptr<TSQLiteSQLHandle> handle = prepareApart(*sql, [&] { return sql->PrepareCount(); });
    if (!handle)
        return false;
    readEndApart(std::move(handle), QStringLiteral("Counting rows\u2026"), &Private::endApartCountDone);
    return true;
}

void TVmxDBGridDX::Private::endApartCountDone(int rc)
{
    // Stopped, the rows stay shown without their numbers.
    std::unique_ptr<TSQLiteReadApart> read = endApartEnded(rc, &Private::startCountApart);
    if (!read)
        return;
    TDLSQLDataSet *sql = endApartSet;
    // A count by steps ends done, with no row.
    const bool counted = rc == SQLITE_ROW || rc == SQLITE_DONE;
    const bool numbered = counted && sql->NumberLastRows(read->TakeHandle());
    read.reset();
    if (!numbered && counted) {
        // Another connection changed the rows between the two reads: the last page is read
        // again.
        retryEndApart(&Private::startEndApart);
        return;
    }
    endApartRetries = 0;
    if (sql->Active() && sql->State() == dsBrowse)
        cursorRow = sql->RecNo() - 1;
    model->refresh();
    followCursor();
}

std::unique_ptr<TSQLiteReadApart> TVmxDBGridDX::Private::endApartEnded(int rc, bool (Private::*retry)())
{
    std::unique_ptr<TSQLiteReadApart> read = std::move(endApart);
    if (!read)
        return nullptr;
    hideBusyCover();
    TDLSQLDataSet *sql = endApartSet;
    if (endApartStopped || !sql || sql != dataSet() || !sql->Active() || sql->State() != dsBrowse) {
        endApartRetries = 0;
        model->refresh();
        followCursor();
        return nullptr;
    }
    if (rc == SQLITE_INTERRUPT) {
        read.reset();
        retryEndApart(retry);
        return nullptr;
    }
    return read;
}

void TVmxDBGridDX::Private::endForwardCountDone(int rc)
{
    // Stopped, the cursor stays where it was, the rows still uncounted.
    std::unique_ptr<TSQLiteReadApart> read = endApartEnded(rc, &Private::startEndApart);
    if (!read)
        return;
    TDLSQLDataSet *sql = endApartSet;
    const bool counted = sql->TakeCount(read->TakeHandle());
    read.reset();
    model->refresh();
    if (!counted) {
        goLastServed();
        return;
    }
    // A commit of another connection since the count has it taken again.
    if (!startEndForwardPage())
        retryEndApart(&Private::startEndApart);
}

bool TVmxDBGridDX::Private::startEndForwardPage()
{
    TDLSQLDataSet *sql = endApartSet;
    if (!sql || sql != dataSet() || !sql->Active() || sql->State() != dsBrowse || busyDepth > 0 || workingApart()
        || !sql->Database())
        return false;
    qint64 skip = 0;
    QString text;
    std::unique_ptr<TSQLiteSQLHandle> handle = prepareApart(*sql, [&] { return sql->PrepareLastPageForward(skip, text); });
    if (!handle)
        return false;
    endApartText = text;
    readEndApart(std::move(handle), QStringLiteral("Reading rows\u2026"), &Private::endForwardPageDone, skip);
    return true;
}

void TVmxDBGridDX::Private::endForwardPageDone(int rc)
{
    // Stopped, the cursor stays where it was; the count stays known.
    std::unique_ptr<TSQLiteReadApart> read = endApartEnded(rc, &Private::startEndApart);
    if (!read)
        return;
    TDLSQLDataSet *sql = endApartSet;
    std::unique_ptr<TSQLiteSQLHandle> handle = read->TakeHandle();
    read.reset();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        handle.reset();
        goLastServed();
        return;
    }
    // Asked while the statement still reads: the rows it stands in are those counted, or
    // another connection (or this one) changed them since, and they are counted again.
    if (rc != SQLITE_ROW || !sql->EndStillKnown()) {
        handle.reset();
        retryEndApart(&Private::startEndApart);
        return;
    }
    endApartRetries = 0;
    {
        // Bounded now: the statement stands on the last page's first row.
        const auto withdrawn = OfferForTheNextRead(sql, std::move(handle), endApartText);
        runBusy(QStringLiteral("Reading rows\u2026"), [&] { sql->Last(); });
    }
    if (sql->Active() && sql->State() == dsBrowse)
        cursorRow = sql->RecNo() - 1;
    model->refresh();
    followCursor();
}

void TVmxDBGridDX::Private::goLastServed()
{
    endApartRetries = 0;
    moveBusy(QStringLiteral("Counting rows\u2026"), [](TDataSet *ds) { ds->Last(); });
}

void TVmxDBGridDX::Private::watchCounts()
{
    auto *sql = dynamic_cast<TDLSQLDataSet *>(dataSet());
    if (!sql || sql == countWatched)
        return;
    countWatched = sql;
    // Left on a dataset this grid no longer shows, the hook declines: the read counts itself.
    sql->OnCountWanted = [grid = QPointer<TVmxDBGridDX>(q)](TDLSQLDataSet &counted) {
        if (!grid || grid->d->destroying || grid->d->dataSet() != &counted)
            return false;
        Private *g = grid->d.get();
        if (!std::exchange(g->recordCountQueued, true))
            PostAfterServing(grid, [g] {
                // A newer read asks anew, however often an older count gave way.
                if (!g->endApart)
                    g->endApartRetries = 0;
                GuardedCall([g] { g->startRecordCountApart(); });
            });
        return true;
    };
}

bool TVmxDBGridDX::Private::startRecordCountApart()
{
    recordCountQueued = false;
    auto *sql = dynamic_cast<TDLSQLDataSet *>(dataSet());
    // Under other work apart, the read that ends it asks again.
    if (!sql || !sql->CountWanted() || !sql->Active() || !sql->Database() || busyDepth > 0
        || workingApart() || endApart || rowApart)
        return false;
    endApartSet = sql;
    std::unique_ptr<TSQLiteSQLHandle> handle = prepareApart(*sql, [&] { return sql->PrepareCount(); });
    if (!handle) {
        // A result that neither compiles as a subquery nor only reads is stepped through on the
        // window's thread, served.
        runBusy(QStringLiteral("Counting rows\u2026"), [&] { sql->CalcRecordCount(); });
        model->refresh();
        return false;
    }
    readEndApart(std::move(handle), QStringLiteral("Counting rows\u2026"), &Private::recordCountDone);
    return true;
}

void TVmxDBGridDX::Private::recordCountDone(int rc)
{
    std::unique_ptr<TSQLiteReadApart> read = std::move(endApart);
    if (!read)
        return;
    hideBusyCover();
    TDLSQLDataSet *sql = endApartSet;
    if (endApartStopped || !sql || sql != dataSet() || !sql->Active()) {
        // Stopped: the rows known so far stay all the grid knows of, until a read asks again.
        endApartRetries = 0;
        model->refresh();
        return;
    }
    if (rc == SQLITE_INTERRUPT) {
        read.reset();
        retryEndApart(&Private::startRecordCountApart);
        return;
    }
    // A count that failed leaves the number unknown; the rows read stay as they are.
    sql->TakeCount(read->TakeHandle());
    read.reset();
    endApartRetries = 0;
    model->refresh();
}

bool TVmxDBGridDX::Private::selectionCounted()
{
    TDLDataSet *dl = dlDataSet();
    return !allSelected || !dl || !dl->Active() || (dl->ValidRecordCount() && dl->RowsNumbered());
}

void TVmxDBGridDX::Private::whenSelectionCounted(std::function<void()> then)
{
    if (!selectionCounted()) {
        // Rows about to move are not counted: the command is refused, visibly.
        if (q->RefusesRowCommands())
            return;
        // The count of "Show record counts" is the same count: this one, which a command
        // waits for, takes over from it.
        if (endApart && endApartCountsOnly)
            cancelEndApart();
        afterSelectionCount = std::move(then);
        if (startSelectionCount())
            return;
        then = std::exchange(afterSelectionCount, nullptr);
    }
    // Counted already, or rows SQLite cannot count apart (a filter of the dataset's own, a
    // dataset of no connection): the command counts them on the window's thread, served.
    then();
}

bool TVmxDBGridDX::Private::startSelectionCount()
{
    auto *sql = dynamic_cast<TDLSQLDataSet *>(dataSet());
    if (!afterSelectionCount || !sql || !sql->Active() || sql->State() != dsBrowse || !sql->Database()
        || sql->OwnFilterActive() || busyDepth > 0 || workingApart() || endApart)
        return false;
    endApartSet = sql;
    std::unique_ptr<TSQLiteSQLHandle> handle = prepareApart(*sql, [&] { return sql->PrepareCount(); });
    if (!handle)
        return false;
    readEndApart(std::move(handle), QStringLiteral("Counting rows\u2026"), &Private::selectionCountDone);
    return true;
}

bool TVmxDBGridDX::Private::resumeSelectionCount()
{
    if (startSelectionCount())
        return true;
    if (std::function<void()> then = std::exchange(afterSelectionCount, nullptr); then && allSelected)
        then();
    return false;
}

void TVmxDBGridDX::Private::selectionCountDone(int rc)
{
    std::unique_ptr<TSQLiteReadApart> read = std::move(endApart);
    if (!read)
        return;
    hideBusyCover();
    std::function<void()> then = std::exchange(afterSelectionCount, nullptr);
    TDLSQLDataSet *sql = endApartSet;
    if (endApartStopped || !then || !allSelected || !sql || sql != dataSet() || !sql->Active()
        || sql->State() != dsBrowse) {
        // Stopped, or the grid shows other rows now: nothing is done, the rows stay uncounted.
        endApartRetries = 0;
        read.reset();
        model->refresh();
        return;
    }
    const bool failed = rc != SQLITE_ROW && rc != SQLITE_DONE && rc != SQLITE_INTERRUPT;
    bool counted = false;
    if (rc != SQLITE_INTERRUPT && !failed)
        counted = sql->LastRowsUnnumbered() ? sql->NumberLastRows(read->TakeHandle())
                                            : sql->TakeCount(read->TakeHandle());
    read.reset();
    model->refresh();
    if (!counted && !failed) {
        // The count gave way to work of the window's thread on the connection, or another
        // connection changed the rows since the last rows were read: counted again.
        afterSelectionCount = std::move(then);
        if (retryEndApart(&Private::resumeSelectionCount))
            return;
        then = std::exchange(afterSelectionCount, nullptr);
    }
    endApartRetries = 0;
    // A count that failed apart is taken again served, which tells what SQLite said.
    then();
}

bool TVmxDBGridDX::Private::retryEndApart(bool (Private::*start)())
{
    // Work of the window's thread that keeps taking the connection would have the read begin
    // for ever: after a few turns the rows stay as they are (unnumbered, or where the cursor
    // was).
    if (++endApartRetries > 3) {
        endApartRetries = 0;
        model->refresh();
        followCursor();
        return false;
    }
    PostAfterServing(q, [this, start, turn = endApartTurn] {
        if (turn != endApartTurn || endApart || busyDepth > 0)
            return;
        GuardedCall([&] { (this->*start)(); });
    });
    return true;
}

void TVmxDBGridDX::Private::cancelEndApart()
{
    ++endApartTurn;
    afterSelectionCount = nullptr;
    if (!endApart)
        return;
    endApart.reset();
    endApartRetries = 0;
    hideBusyCover();
    if (!destroying)
        model->refresh();
}

void TVmxDBGridDX::Private::showBusyCover(const QString &caption, std::function<void()> stop, bool coversRows)
{
    if (busyCover && coversRows && endApart && endApartCountsOnly)
        cancelEndApart();
    if (busyCover)
        return;
    busyCover = new TBusyCover(view->viewport(), caption, q->StopDelayMs, std::move(stop), coversRows);
    if (!coversRows)
        return;
    view->verticalHeader()->setEnabled(false);
    if (rowBar)
        rowBar->setEnabled(false);
}

void TVmxDBGridDX::Private::resumeFilter()
{
    if (!filterPending || filtering || busyDepth > 0 || sortingApart() || rowApart || filterApart)
        return;
    applyFilter(true);
}

void TVmxDBGridDX::Private::queueResumeFilter()
{
    if (filterPending)
        PostAfterServing(q, [this] { GuardedCall([this] { resumeFilter(); }); });
}

void TVmxDBGridDX::Private::hideBusyCover()
{
    queueResumeFilter();
    delete busyCover.data();
    view->verticalHeader()->setEnabled(true);
    if (rowBar)
        rowBar->setEnabled(true);
}

bool TVmxDBGridDX::RunBusy(const QString &caption, const std::function<void()> &work)
{
    return d->runBusy(caption, work);
}

bool TVmxDBGridDX::Busy() const
{
    return d->busy();
}

void TVmxDBGridDX::Private::moveBusy(const QString &caption, const std::function<void(TDataSet *)> &move)
{
    TDataSet *ds = dataSet();
    if (!ds || !ds->Active())
        return;
    // Stopped: the rows read by then stay, and the cursor goes back to its row.
    const int row = ds->State() == dsBrowse ? ds->RecNo() : -1;
    if (!runBusy(caption, [&] { move(ds); }) && row > 0)
        runBusy(QStringLiteral("Reading rows\u2026"), [ds, row] { returnToRecord(ds, row); });
    model->refresh();
    followCursor();
}

void TVmxDBGridDX::Private::returnToRecord(TDataSet *ds, int recNo)
{
    if (recNo <= 0 || !ds || !ds->Active() || ds->State() != dsBrowse)
        return;
    // Stopped work that read the rows afresh knows fewer of them than before, and a record
    // number past the rows known is refused: the cursor goes as far as the rows known, which
    // reads the rows there and makes more known, until it reaches its record or the rows end.
    // The pages read on the way do not start again the count that Stop may have ended.
    auto *sql = dynamic_cast<TDLSQLDataSet *>(ds);
    const bool counting = sql && std::exchange(sql->RecordCounting, false);
    const auto countAgain = qScopeGuard([&] {
        if (counting)
            sql->RecordCounting = true;
    });
    for (int at = ds->RecNo(); at != recNo;) {
        const int count = ds->RecordCount();
        ds->SetRecNo(count < 0 ? recNo : std::min(recNo, count));
        if (ds->RecNo() == at)
            break;
        at = ds->RecNo();
    }
}

void TVmxDBGridDX::GoFirst()
{
    d->cancelEndApart();
    d->moveBusy(QStringLiteral("Reading rows\u2026"), [](TDataSet *ds) { ds->First(); });
}

void TVmxDBGridDX::GoLast()
{
    // A newer move to the end reads it again.
    d->cancelEndApart();
    d->endApartRetries = 0;
    if (d->startEndApart())
        return;
    // The last row is known once every row was counted, which a result may never finish.
    d->goLastServed();
}

void TVmxDBGridDX::RefreshRows()
{
    d->cancelEndApart();
    d->moveBusy(QStringLiteral("Reading rows\u2026"), [](TDataSet *ds) { ds->Refresh(); });
}

void TVmxDBGridDX::ClearSorting()
{
    d->sortedColumns.clear();
    d->header->setSortIndicator(-1, Qt::AscendingOrder);
}

QString TVmxDBGridDX::FilterText(int column) const
{
    QLineEdit *e = d->header->editor(column);
    return e ? e->text() : QString();
}

void TVmxDBGridDX::SetFilterText(int column, const QString &text)
{
    QLineEdit *e = d->header->editor(column);
    if (!e)
        return;
    e->setText(text);
    d->filterTimer.stop();
    d->applyFilter();
}

namespace {

// Whether SQLite keeps what the field's column is given and applies no affinity when comparing
// it: a column declared with no type (an expression's, a CTE's) or as ANY (as a STRICT table's;
// elsewhere ANY is NUMERIC, which converts a number-like text anyway). Only a field read from
// SQLite can tell.
bool ComparesWithoutAffinity(TDataSet *ds, const TField *field)
{
    if (!dynamic_cast<TDLSQLDataSet *>(ds))
        return false;
    const int index = ds->FieldDefs().IndexOf(field->FieldName());
    const auto *def = index < 0 ? nullptr : dynamic_cast<const TSQLiteFieldDef *>(ds->FieldDefs().Items(index));
    if (!def)
        return false;
    const QString declared = def->FullSQLType.trimmed();
    return ColumnAffinity(declared) == TColumnAffinity::Blob || SameTextAscii(declared, QLatin1String("ANY"));
}

} // namespace

QString TVmxDBGridDX::FilterExpression() const
{
    QStringList conditions;
    for (int i = 0; i < d->model->columnCount(); ++i) {
        TField *field = ColumnField(i);
        if (!field)
            continue;
        const TFieldType type = field->DataType();
        const bool text = type == ftString || type == ftWideString || type == ftMemo || type == ftWideMemo
                          || type == ftFixedChar || type == ftFixedWideChar || type == ftGuid;
        const bool keepsAnyType = text && field->FieldKind() == fkData && ComparesWithoutAffinity(d->dataSet(), field);
        const QString condition
            = FilterCondition(FilterFieldName(field->FieldName()), text, FilterText(i), keepsAnyType);
        if (!condition.isEmpty())
            conditions << condition;
    }
    return conditions.join(QStringLiteral(" and "));
}

bool TVmxDBGridDX::IsFilterRowFocused() const
{
    return d->header->editorHasFocus();
}

QByteArray TVmxDBGridDX::SaveFilterCriteria() const
{
    QByteArray criteria;
    QDataStream out(&criteria, QIODevice::WriteOnly);
    for (int i = 0; i < d->model->columnCount(); ++i) {
        const QString text = FilterText(i);
        if (TField *field = ColumnField(i); field && !text.isEmpty())
            out << field->FieldName() << text;
    }
    return criteria;
}

void TVmxDBGridDX::LoadFilterCriteria(const QByteArray &criteria)
{
    // The columns of a dataset opened anew are built once the events settle; the criteria go
    // to the columns the fields have then, not to those of before.
    if (d->rebuildQueued)
        RebuildColumns();
    QDataStream in(criteria);
    std::vector<std::pair<int, QString>> texts;
    while (!in.atEnd()) {
        QString name, text;
        in >> name >> text;
        if (in.status() != QDataStream::Ok)
            throw Exception(QStringLiteral("Invalid filter criteria"));
        TDataSet *ds = d->dataSet();
        const int column = ds ? ColumnOfField(ds->FindField(name)) : -1;
        if (column < 0 || !d->header->editor(column))
            throw Exception(QStringLiteral("Field not found: ") + name);
        texts.emplace_back(column, text);
    }
    for (int i = 0; i < d->model->columnCount(); ++i)
        if (QLineEdit *e = d->header->editor(i))
            e->clear();
    for (const auto &[column, text] : texts)
        d->header->editor(column)->setText(text);
    d->filterTimer.stop();
    d->applyFilter();
}

void TVmxDBGridDX::ClearFilter()
{
    for (int i = 0; i < d->model->columnCount(); ++i)
        if (QLineEdit *e = d->header->editor(i))
            e->clear();
    d->filterTimer.stop();
    d->applyFilter();
}

// ---- Hints ----------------------------------------------------------------------------------

QString TVmxDBGridDX::WrapHintText(const QString &text, int width)
{
    QString result = text;
    int column = 1;
    qsizetype lastBlank = -1;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar c = result[i];
        if (c == u'\r' || c == u'\n') {
            column = 1;
            lastBlank = -1;
            continue;
        }
        if (c == u' ') {
            lastBlank = i;
            continue;
        }
        ++column;
        if (column > width && lastBlank >= 0) {
            result[lastBlank] = u'\r';
            result.insert(lastBlank + 1, u'\n');
            // The characters after the break start the new line.
            column = 1 + int(i + 1 - (lastBlank + 2));
            i += 1;
            lastBlank = -1;
        }
    }
    return result;
}

const QTimer &TVmxDBGridDX::HintTimer() const
{
    return d->hintTimer;
}

int TVmxDBGridDX::HintDisplayTime(const QString &hint) const
{
    return std::clamp(100 * int(hint.size()), HintHidePause, 10 * HintHidePause);
}

// ---- Operations -----------------------------------------------------------------------------

void TVmxDBGridDX::DoDblClick()
{
    m_onDblClick.Invoke(this);
}

void TVmxDBGridDX::ProcessMessageLoop()
{
    QCoreApplication::sendPostedEvents(this);
}

void TVmxDBGridDX::ClearSelection()
{
    d->allSelected = false;
    d->parkedSelection.clear();
    d->extendBase.reset();
    d->view->clearSelection();
}

int TVmxDBGridDX::VisibleRowCount() const
{
    const int rowHeight = d->view->verticalHeader()->defaultSectionSize();
    if (rowHeight <= 0 || d->model->total() == 0)
        return 0;
    return std::min(d->model->total(), d->view->viewport()->height() / rowHeight);
}

void TVmxDBGridDX::SelectAll()
{
    d->view->selectAll();
}

bool TVmxDBGridDX::AllSelected() const
{
    return d->allSelected;
}

int TVmxDBGridDX::GetSelectedCount() const
{
    if (d->allSelected) {
        // A count stopped leaves the rows known so far.
        const int rows = d->allRowCount();
        const qint64 count = qint64(rows >= 0 ? rows : std::max(0, d->dataSet()->RecordCount()))
                             * (d->cellSelect ? d->model->columnCount() : 1);
        return int(std::min<qint64>(count, std::numeric_limits<int>::max()));
    }
    if (!d->cellSelect)
        return int(GetSelectedRows().size());
    qint64 cells = 0;
    for (const Private::TCellRange &range : d->selectedRanges())
        cells += qint64(range.bottom - range.top + 1) * (range.right - range.left + 1);
    return int(std::min<qint64>(cells, std::numeric_limits<int>::max()));
}

QList<int> TVmxDBGridDX::GetSelectedRows() const
{
    if (d->allSelected) {
        // Not every row when the count was stopped: none, so that nothing is done to some.
        QList<int> all(std::max(0, d->allRowCount()));
        std::iota(all.begin(), all.end(), 0);
        return all;
    }
    // Read by ranges: selecting all of ten million rows is one range, not a list of cells.
    QSet<int> rows;
    for (const Private::TCellRange &range : d->selectedRanges())
        for (int row = range.top; row <= range.bottom; ++row)
            rows.insert(row);
    QList<int> sorted(rows.begin(), rows.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

TDataSet *TVmxDBGridDX::GridDataSet() const
{
    return d->dataSet();
}

QList<TBookmark> TVmxDBGridDX::GetSelectedBookmarks() const
{
    QList<TBookmark> bookmarks;
    TDLDataSet *ds = d->dlDataSet();
    if (!ds || !ds->Active())
        return bookmarks;
    for (const int row : GetSelectedRows()) {
        const TBookmark bookmark = ds->GetBookmarkForRecNo(row + 1);
        if (!bookmark.isEmpty())
            bookmarks << bookmark;
    }
    return bookmarks;
}

QStringList TVmxDBGridDX::GetSelectedFieldNames()
{
    QStringList names = d->selectedColumnFields();
    if (names.isEmpty())
        if (const TField *field = SelectedField())
            names << field->FieldName();
    return names;
}

void TVmxDBGridDX::InsertRow(bool append)
{
    TDataSet *ds = d->dataSet();
    if (!ds || !ds->Active())
        return;
    if (append) {
        // The appended row stands after the last row, which a count still growing does not know.
        d->allRowCount();
        ds->Append();
    } else {
        ds->Insert();
    }
    d->view->setFocus();
    d->showNewRow();
}

void TVmxDBGridDX::DeleteSelected(bool confirm)
{
    TDataSet *ds = d->dataSet();
    Assert(ds != nullptr);
    if (confirm) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(d->view, &press);
        return;
    }
    TWaitCursor wait;
    const bool all = d->allSelected;
    auto *table = dynamic_cast<TDLTable *>(ds);
    const bool wholeTable = all && table && table->ShowsWholeTable();
    std::exception_ptr failure;
    // The rows go as the grid's own work: the window keeps answering, and Stop leaves them as
    // they were.
    const bool finished = RunBusy(QStringLiteral("Deleting rows\u2026"), [&] {
        try {
            if (wholeTable)
                d->emptyTable(*table);
            else
                d->deleteSelectedRows(all);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (finished && !failure)
        return;
    // The rows are back in the file (or gone, when Stop came after the work was through): the
    // grid shows what the table holds rather than the gaps.
    d->readRowsAgain();
    if (failure && finished)
        std::rethrow_exception(failure);
}

void TVmxDBGridDX::Private::readRowsAgain()
{
    TDataSet *ds = dataSet();
    if (!ds)
        return;
    GuardedCall([&] {
        ds->Cancel();
        if (!ds->Active())
            ds->Open();
        ds->Refresh();
    });
    model->refresh();
    followCursor();
}

void TVmxDBGridDX::Private::emptyTable(TDLTable &table)
{
    allSelected = false;
    TDLSQLiteDatabase *db = table.Database();
    if (!db) {
        table.EmptyTable();
        return;
    }
    table.CheckBrowseMode();
    // The table, shown unfiltered, is emptied by one statement, its rows never read. SQLite
    // clears a table that no trigger or reference watches in one step that never asks the
    // progress question: stepped apart, the window is served during it too. A Stop given
    // meanwhile lets that step end for the savepoint to undo it; a delete row by row (for
    // triggers, cascades, a view) it ends at once, unless a transaction of the user's is open,
    // which an interrupted write would end: then the delete runs on and the savepoint undoes it.
    // The dataset stays open on the rows it shows: refused or stopped, they are still there.
    TDLSQLiteDatabase::TStepsApart apart(*db, db->InTransaction());
    db->RunInSavepoint(QStringLiteral("taviro_delete_rows"), [&] {
        db->Execute(QStringLiteral("DELETE FROM ") + QuoteQualifiedName(table.TableName()));
    });
    table.Refresh();
}

void TVmxDBGridDX::Private::deleteSelectedRows(bool all)
{
    TDataSet *ds = dataSet();
    // Else exactly the rows shown (those of the master's row, the filter or the limit), one by
    // one: all of them go, or none does. Each is found again by its key: a delete's triggers
    // and cascades may take other rows with it, and the rows read again after it stand at
    // other numbers, or are rows never shown (those past a limit).
    // Rows not read yet are read on the way, a window at a time; a Stop given meanwhile ends
    // the reading, rather than each later read failing on its own.
    QList<TBookmark> bookmarks;
    if (TDLDataSet *dl = dlDataSet()) {
        for (const int row : q->GetSelectedRows()) {
            if (busyStopped())
                throw Exception(QStringLiteral("Deleting the rows was stopped."));
            if (const TBookmark bookmark = dl->GetBookmarkForRecNo(row + 1); !bookmark.isEmpty())
                bookmarks << bookmark;
        }
    }
    allSelected = false;
    auto *sql = dynamic_cast<TDLSQLDataSet *>(ds);
    TDLSQLiteDatabase *db = sql ? sql->Database() : nullptr;
    if (!db) {
        ds->DisableControls();
        const auto enable = qScopeGuard([ds] { ds->EnableControls(); });
        for (const TBookmark &bookmark : std::as_const(bookmarks)) {
            if (!ds->BookmarkValid(bookmark))
                throw Exception(QStringLiteral("A selected row is no longer there: no row was deleted."));
            ds->GotoBookmark(bookmark);
            ds->Delete();
        }
        return;
    }
    // Each row is known by every value it was read with. A trigger or a cascade of an earlier
    // row's delete may have changed a row before its turn, or given its key to another row (a
    // list kept numbered without gaps): which row the user meant then cannot be told, and a
    // guess would delete a row nobody chose. The whole command is undone instead, naming the
    // row. A row only deleted on the way is passed over, as SQLite's own statement over the
    // same rows passes over it; one moved to another key is not deleted, so it counts as
    // changed: SQLite tells the two apart for a table with rowid, and for any other every row
    // gone from its key counts as changed.
    std::vector<TField *> rowFields, keyFields;
    ds->GetFieldList(keyFields, sql->KeyFieldNames());
    for (int i = 0; i < ds->FieldCount(); ++i)
        if (TField *field = ds->Fields()[i]; field->FieldKind() == fkData)
            rowFields.push_back(field);
    if (keyFields.empty())
        keyFields = rowFields;
    std::vector<std::vector<Value>> readRows(size_t(bookmarks.size())), readKeys(size_t(bookmarks.size()));
    {
        ds->DisableControls();
        const auto enable = qScopeGuard([ds] { ds->EnableControls(); });
        for (qsizetype i = 0; i < bookmarks.size(); ++i) {
            if (busyStopped())
                throw Exception(QStringLiteral("Deleting the rows was stopped."));
            ds->GotoBookmark(bookmarks.at(i));
            readRows[size_t(i)] = sql->StoredValues(rowFields);
            readKeys[size_t(i)] = sql->StoredValues(keyFields);
        }
    }
    const auto rowName = [&](size_t i) {
        QStringList parts;
        for (size_t f = 0; f < keyFields.size() && f < readKeys[i].size(); ++f)
            // A key the program added to the user's own statement goes by the column it reads.
            parts << QuoteNameIfNeeded(IsHiddenRowIDField(keyFields[f]) ? SourceColumnName(keyFields[f])
                                                                           : keyFields[f]->FieldName())
                         + QStringLiteral(" = ")
                         + StoredValueToSQLLiteral(readKeys[i][f]);
        return parts.join(QStringLiteral(", "));
    };
    const QString table = sql->InternalTableName();
    // SQLite reports deleted rows by rowid: only a key that is the rowid finds its row there.
    const bool keyIsRowID = keyFields.size() == 1 && !table.isEmpty() && db->SchemaFacts().IsTable(table)
                            && (db->IsRowIDField(table, SourceColumnName(keyFields.front()))
                                || SameTextAscii(db->SchemaFacts().RowIDAlias(table), SourceColumnName(keyFields.front())));
    // SQLite's own DELETE over the selected keys takes its rows in the order its search finds
    // them, not the grid's: a trigger whose effect depends on the order does here what it does
    // there.
    if (!table.isEmpty() && bookmarks.size() > 1) {
        QStringList keyColumns;
        for (const TField *field : keyFields)
            keyColumns << SourceColumnName(field);
        if (const auto order = SQLiteDeleteOrder(*db, table, keyColumns, readKeys)) {
            QList<TBookmark> inOrder;
            std::vector<std::vector<Value>> rowsInOrder, keysInOrder;
            for (const size_t i : *order) {
                inOrder << bookmarks.at(qsizetype(i));
                rowsInOrder.push_back(std::move(readRows[i]));
                keysInOrder.push_back(std::move(readKeys[i]));
            }
            bookmarks = std::move(inOrder);
            readRows = std::move(rowsInOrder);
            readKeys = std::move(keysInOrder);
        }
    }
    db->RunInSavepoint(QStringLiteral("taviro_delete_rows"), [&] {
        TSQLiteRowDeletions deletions(*db, table);
        // The grid paints once at the end.
        ds->DisableControls();
        const auto enable = qScopeGuard([ds] { ds->EnableControls(); });
        for (qsizetype i = 0; i < bookmarks.size(); ++i) {
            const TBookmark &bookmark = bookmarks.at(i);
            const std::vector<Value> &read = readRows[size_t(i)];
            const bool atKey = ds->BookmarkValid(bookmark);
            if (atKey)
                ds->GotoBookmark(bookmark);
            if (!read.empty() && !(atKey && sql->HoldsStoredValues(rowFields, read))) {
                const std::vector<Value> &key = readKeys[size_t(i)];
                const bool deletedOnTheWay = !atKey && keyIsRowID && deletions.Watching() && key.size() == 1
                                             && key.front().isNumeric() && deletions.Deleted(key.front().toInt64());
                if (deletedOnTheWay)
                    continue;
                throw Exception(QStringLiteral("The selected row %1 was changed or moved by the triggers or "
                                               "foreign keys of another selected row before its turn; which row "
                                               "was meant cannot be told, so no row was deleted.")
                                    .arg(rowName(size_t(i))));
            }
            if (!atKey)
                throw Exception(QStringLiteral("The selected row %1 is no longer there: no row was deleted.")
                                    .arg(rowName(size_t(i))));
            ds->Delete();
        }
    });
    // A limited or detail table shows what is left of its rows now.
    if (all)
        ds->Refresh();
}

void TVmxDBGridDX::CopySelection(const QString &markerFormat)
{
    TDataSet *ds = d->dataSet();
    if (!ds || !ds->Active())
        return;
    QList<TBookmark> bookmarks;
    const QList<int> rows = d->allSelected ? QList<int>() : GetSelectedRows();
    if (rows.isEmpty() && !d->allSelected) {
        // Nothing selected is the current row, not the whole table.
        if (!ds->IsEmpty())
            bookmarks << ds->GetBookmark();
    } else {
        // Every row selected copies the dataset from its first row to its last, also the rows
        // not read yet; a count that is not final yet could take rows for all that are not.
        TDLDataSet *dl = d->dlDataSet();
        const bool allRows = d->allSelected || (rows.size() == ds->RecordCount() && (!dl || (dl->ValidRecordCount() && dl->RowsNumbered())));
        if (!allRows)
            bookmarks = GetSelectedBookmarks();
    }
    const QStringList fields = d->selectedColumnFields();
    RunBusy(QStringLiteral("Copying rows\u2026"), [&] {
        GetService<IDataSetClipboard>()->CopyDataSetToClipboard(ds, bookmarks, fields, markerFormat);
    });
}

qint64 TVmxDBGridDX::PasteData(const QString &markerFormat, bool mapFields)
{
    TDataSet *ds = d->dataSet();
    if (!ds || !ds->Active())
        return 0;
    ds->CheckBrowseMode();
    // The rows go in as the grid's own work: the window keeps answering, and Stop undoes the
    // paste. Stopped, the rows are read again outside the stopped work, whose every later
    // statement fails.
    qint64 inserted = 0;
    if (!RunBusy(QStringLiteral("Pasting rows\u2026"), [&] {
            inserted =
                GetService<IDataSetClipboard>()->PasteDataSetFromClipboard(ds, markerFormat, mapFields, OnMapFields);
        })) {
        d->readRowsAgain();
        return 0;
    }
    return inserted;
}

bool TVmxDBGridDX::RefusesRowCommands()
{
    if (!d->workingApart())
        return false;
    if (auto *cover = dynamic_cast<TBusyCover *>(d->busyCover.data()))
        cover->Refuse();
    else
        QApplication::beep();
    return true;
}

void TVmxDBGridDX::PromptDeleteSelectedRows()
{
    // Refused before the count: rows that cannot be deleted are not counted either.
    TDataSet *ds = d->dataSet();
    if (!ds || !ds->Active() || !ds->CanModify() || ds->IsEmpty())
        return;
    d->whenSelectionCounted([this] { d->promptDeleteSelectedRows(); });
}

void TVmxDBGridDX::Private::promptDeleteSelectedRows()
{
    TDataSet *ds = dataSet();
    if (!ds || !ds->Active() || !ds->CanModify() || ds->IsEmpty())
        return;
    const qsizetype count = allSelected ? allRowCount() : q->GetSelectedRows().size();
    if (count < 0)
        return;
    const QString question = count > 1 ? Localize(QStringLiteral("Delete the %d selected records?"))
                                             .replace(QStringLiteral("%d"), QString::number(count))
                                       : Localize(QStringLiteral("Delete record?"));
    if (MessageDlg(question, TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes)
        return;
    ds->CheckBrowseMode();
    if (count == 0)
        ds->Delete();
    else
        q->DeleteSelected(false);
}

void TVmxDBGridDX::WhenSelectionCounted(std::function<void()> then)
{
    d->whenSelectionCounted(std::move(then));
}

void TVmxDBGridDX::EnableEditing(bool value)
{
    SetReadOnly(!value);
}

QTableView *TVmxDBGridDX::View() const
{
    return d->view;
}

QScrollBar *TVmxDBGridDX::RowScrollBar() const
{
    return d->rowBar;
}

int TVmxDBGridDX::DataRow(const QModelIndex &index) const
{
    return index.isValid() ? d->model->dataRow(index.row()) : -1;
}

QModelIndex TVmxDBGridDX::IndexOfDataRow(int row, int column) const
{
    return d->model->indexOfRow(row, column);
}

void TVmxDBGridDX::ShowCustomFormatDialog()
{
    TField *field = SelectedField();
    if (!field)
        return;
    TCustomFormatDialog dialog(this);
    dialog.Load(field);
    if (dialog.exec() == QDialog::Accepted) {
        dialog.Apply(field);
        d->model->refresh();
    }
}

} // namespace vmx
