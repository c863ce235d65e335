#pragma once
// The data grid: a table view over a dataset that reads the rows it shows from the dataset's
// record store by position. A table of millions of rows shows its first screen at once and
// scrolls anywhere without loading the rest; painting never moves the dataset's cursor, only
// the user's moves do. Columns come from the dataset's fields, each cell picks its editor by
// the field's type and the value it holds, and the filter row and column sorting turn into the
// dataset's filter and an ORDER BY clause.
#include "Vmx.Data.FieldPointer.h"
#include "Vmx.Events.h"
#include "Vmx.DataSearch.h"
#include "Vmx.GridSelection.h"
#include "Vmx.ValueTypes.h"
#include "Vmx.WindowPump.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>

class QModelIndex;
class QScrollBar;
class QTableView;
class QTimer;

namespace vmx {

class TDataSet;
class TDataSource;
class TField;

// A remembered width per field name; names match without regard to letter case.
class TColumnWidths
{
public:
    int Count() const { return int(m_names.size()); }
    const QString &Name(int index) const { return m_names.at(index); }
    int GetWidths(int index) const { return m_widths.at(index); }
    // Leaves the updated mark alone.
    void SetWidths(int index, int value) { m_widths[index] = value; }
    // 0 when the name is absent.
    int GetWidthsByName(const QString &fieldName) const;
    void SetWidthsByName(const QString &fieldName, int value);
    // Stores only a width larger than the stored one.
    void UpdateWidth(const QString &fieldName, int value);
    void Clear();
    bool Updated() const { return m_updated; }
    void SetUpdated(bool value) { m_updated = value; }
    // -1 when the name is absent.
    int IndexOf(const QString &fieldName) const;

private:
    QStringList m_names;
    QList<int> m_widths;
    bool m_updated = true;
};

// What the cells of a column take from the grid that shows them; asked for at each rebuild of
// the columns (InitColumnProperties).
struct TColumnProperties
{
    Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignVCenter;
    // Currency columns: the decimals shown; -1 keeps the field's own text.
    int DecimalPlaces = -1;
    // An ellipsis button on the column's cell of the current row, while the grid shows edit
    // buttons (SetEditButtonsShown).
    bool EditButton = false;
};

class TVmxDBGridDX : public QWidget,
                    public IGridSelection,
                    public IGridCommands,
                    public IDataSearchGrid,
                    public IBusyWorkRunner
{
    Q_OBJECT
    Q_PROPERTY(bool DynamicColumns READ DynamicColumns WRITE SetDynamicColumns)
    Q_PROPERTY(bool ShowImages READ ShowImages WRITE SetShowImages)
    Q_PROPERTY(bool EditBlobs READ EditBlobs WRITE SetEditBlobs)
    Q_PROPERTY(bool AdjustColumnByText READ AdjustColumnByText WRITE SetAdjustColumnByText)
    Q_PROPERTY(QString OrderClause READ OrderClause)
    Q_PROPERTY(bool RecordEditorOnDblClick READ RecordEditorOnDblClick WRITE SetRecordEditorOnDblClick)
    Q_PROPERTY(bool CellSelect READ CellSelect WRITE SetCellSelect)
    Q_PROPERTY(bool CellAutoHeight READ CellAutoHeight WRITE SetCellAutoHeight)
    Q_PROPERTY(bool ShowCellHints READ ShowCellHints WRITE SetShowCellHints)
    Q_PROPERTY(bool Sorting READ Sorting WRITE SetSorting)
    Q_PROPERTY(vmx::TNotifyEvent OnDblClick MEMBER m_onDblClick)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(int StretchColumn READ StretchColumn WRITE SetStretchColumn)
    Q_PROPERTY(bool ShowFilter READ ShowFilter WRITE SetShowFilter)
    Q_PROPERTY(bool HighlightSuspiciousValues READ HighlightSuspiciousValues WRITE SetHighlightSuspiciousValues)
    Q_PROPERTY(bool ShowNullValues READ ShowNullValues WRITE SetShowNullValues)
    Q_PROPERTY(bool ShowHyperlinks READ ShowHyperlinks WRITE SetShowHyperlinks)
    Q_PROPERTY(bool ImmediateEditor READ ImmediateEditor WRITE SetImmediateEditor)
    Q_PROPERTY(bool AlternateRowColor READ AlternateRowColor WRITE SetAlternateRowColor)
    Q_PROPERTY(vmx::TColor OddRowColor READ OddRowColor WRITE SetOddRowColor)
    Q_PROPERTY(vmx::TColor EvenRowColor READ EvenRowColor WRITE SetEvenRowColor)
    Q_PROPERTY(vmx::TField *SelectedField READ SelectedField WRITE SetSelectedField)
    Q_PROPERTY(vmx::TNotifyEvent OnSelectedFieldChange MEMBER m_onSelectedFieldChange)
    Q_PROPERTY(vmx::TNotifyEvent OnSortChange MEMBER m_onSortChange)

public:
    Q_INVOKABLE explicit TVmxDBGridDX(QWidget *parent = nullptr);
    ~TVmxDBGridDX() override;

    TDataSource *DataSource() const;
    void SetDataSource(TDataSource *source);

    bool DynamicColumns() const;
    void SetDynamicColumns(bool value);
    bool ShowImages() const;
    void SetShowImages(bool value);
    bool EditBlobs() const;
    void SetEditBlobs(bool value);
    bool AdjustColumnByText() const;
    void SetAdjustColumnByText(bool value);
    // "order by [A], [B] DESC" for the sorted columns in sort order; empty when none is sorted.
    QString OrderClause() const;
    bool RecordEditorOnDblClick() const;
    void SetRecordEditorOnDblClick(bool value);
    // Rectangles of cells when on, whole rows (several at once) when off.
    bool CellSelect() const;
    void SetCellSelect(bool value);
    bool CellAutoHeight() const;
    void SetCellAutoHeight(bool value);
    bool ShowCellHints() const;
    void SetShowCellHints(bool value);
    bool Sorting() const;
    void SetSorting(bool value);
    bool ReadOnly() const;
    void SetReadOnly(bool value);
    int StretchColumn() const;
    void SetStretchColumn(int value);
    bool ShowFilter() const;
    void SetShowFilter(bool value);
    bool HighlightSuspiciousValues() const;
    void SetHighlightSuspiciousValues(bool value);
    bool ShowNullValues() const;
    void SetShowNullValues(bool value);
    bool ShowHyperlinks() const;
    void SetShowHyperlinks(bool value);
    bool ImmediateEditor() const;
    void SetImmediateEditor(bool value);
    bool AlternateRowColor() const;
    void SetAlternateRowColor(bool value);
    TColor OddRowColor() const;
    void SetOddRowColor(TColor value);
    TColor EvenRowColor() const;
    void SetEvenRowColor(TColor value);
    bool ColumnAutoWidth() const;
    void SetColumnAutoWidth(bool value);
    // The field of the focused column (reading it follows the focus first).
    TField *SelectedField();
    void SetSelectedField(TField *field) override;
    bool StepRowsApart(TDLSQLDataSet &dataSet, qint64 skip, TRowTest test,
                       std::function<void(int, bool)> done) override;
    void MoveToRowApart(int row, std::function<void(bool)> then) override;

    // Key events of the view, not fired while the filter row has the focus. Key may be set to
    // 0 to consume it.
    std::function<void(QObject *sender, int &key, Qt::KeyboardModifiers modifiers)> OnKeyDown, OnKeyUp;
    std::function<void(QObject *sender, QChar &key)> OnKeyPress;
    // The ellipsis button of a cell was clicked: a number cell of a foreign-key column
    // (IsForeignKeyColumn) or a cell whose column has an edit button. The clicked cell is the
    // current one, and an open editor has handed its text to the record and closed.
    std::function<void(QObject *sender, int column)> OnEditButtonClick;

    // The pause before a cell hint shows and the shortest time it stays (the longest is ten
    // times that), in milliseconds.
    int HintPause = 500;
    // Work the grid has the database do (a sort, a filter, a count, a refresh, a copy of every
    // row) offers Stop once it has lasted this long; the window's events are processed
    // meanwhile from the start.
    int StopDelayMs = 1000;
    // Runs work, which reads the grid's dataset, as the grid runs its own: the window keeps
    // answering, and Stop ends the work. False when Stop (or a close of the window, or a quit,
    // which follow once the work has let go) ended it; its failure is then no error.
    bool RunBusy(const QString &caption, const std::function<void()> &work) override;
    // Whether such work is running now.
    bool Busy() const;
    // The dataset's first row, or its last (counting rows not read yet), as Ctrl+Home and
    // Ctrl+End go there; a stopped count leaves the cursor where it was.
    void GoFirst();
    void GoLast();
    // Reads the rows again, the cursor staying on its record where it can.
    void RefreshRows();
    int HintHidePause = 2500;
    // Lines of a hint break at a blank once they pass Width characters; blanks are not counted
    // and a line without blanks stays whole.
    static QString WrapHintText(const QString &text, int width = 80);
    // How long a hint of that (wrapped) text stays: 100 ms per character, within the bounds.
    int HintDisplayTime(const QString &hint) const;
    // Runs the hint pause, then how long the hint stays; the hint of a cell shows once while
    // the pointer stays on it.
    const QTimer &HintTimer() const;

    void ProcessMessageLoop();
    void ClearSelection();
    // Selects every row of the dataset, also those not read yet, without reading them (as
    // Ctrl+A does): copy and delete then take the whole dataset. Any other change of the
    // selection ends it, keeping the rows known by then selected.
    void SelectAll();
    bool AllSelected() const;
    virtual void EditRecord() {}
    // Hands the text of an open cell editor to the record and closes the editor; nothing when
    // no cell is being edited.
    void CommitCellEditor();
    // A cell editor is open in the grid.
    bool CellEditorOpen() const;
    int VisibleRowCount() const;
    // Starts a new row where the cursor is (Insert) or after the last row (Append), and gives
    // the keyboard focus to its first editable cell: what is typed next goes into it.
    void InsertRow(bool append);
    void DeleteSelected(bool confirm);
    // Asks once ("Delete record?", or "Delete the %d selected records?" for several), then
    // deletes the selected rows; nothing without a modifiable dataset holding rows.
    bool RefusesRowCommands() override;
    void PromptDeleteSelectedRows() override;
    // The selected rows (every row of the dataset, also those not yet read, when all are
    // selected; the current row when none is) with the fields of the columns holding selected
    // cells in column order (every visible field in row selection) to the clipboard, through
    // the copy service of data exchange.
    void CopySelection(const QString &markerFormat = QString()) override;
    // The clipboard's rows inserted into the dataset through the paste service of data
    // exchange, inside one savepoint; with MapFields OnMapFields pairs the columns first.
    qint64 PasteData(const QString &markerFormat, bool mapFields) override;
    void SetOnMapFields(TMapFieldsEvent handler) override { OnMapFields = std::move(handler); }
    TMapFieldsEvent OnMapFields;
    int GetSelectedCount() const;
    // The selected rows, 0-based and ascending: whole rows, or the rows of the selected cells.
    QList<int> GetSelectedRows() const;
    // The dataset's bookmarks of the selected rows; empty without an open dataset.
    QList<QByteArray> GetSelectedBookmarks() const override;
    // The fields of the columns holding selected cells, in column order; the focused column's
    // field when no column is selected (or whole rows are).
    QStringList GetSelectedFieldNames() override;
    TDataSet *GridDataSet() const override;
    void WhenSelectionCounted(std::function<void()> then) override;
    void EnableEditing(bool value);
    // Invokable, so that the view model, which knows no widget, can ask the focused grid.
    Q_INVOKABLE bool IsFilterRowFocused() const override;
    // The display format of the focused column's number or date field, in a small dialog.
    void ShowCustomFormatDialog() override;
    QByteArray SaveFilterCriteria() const override;
    void LoadFilterCriteria(const QByteArray &criteria) override;
    void ClearFilter() override;
    // The filter row's text of a column; setting it applies the filter as typing would.
    QString FilterText(int column) const;
    void SetFilterText(int column, const QString &text);
    // The filter row's criteria in the dataset's filter language.
    QString FilterExpression() const;
    // Sorts by the column (adding to the sort with extend); order 0 removes it.
    void SortColumn(int column, int order, bool extend = false);
    // Removes every column's sorting without announcing it (OnSortChange does not fire).
    void ClearSorting();
    // The sorted columns' field names in sort order, each with whether it sorts descending.
    QList<std::pair<QString, bool>> SortedColumns() const;

    // The view shows a window of the dataset's rows; its row numbers are not the dataset's.
    QTableView *View() const;
    // Scrolls through all the dataset's rows; its value is the dataset row at the top.
    QScrollBar *RowScrollBar() const;
    // The dataset row (0-based) a view index shows; -1 for an invalid index.
    int DataRow(const QModelIndex &index) const;
    // The view index of a dataset row; invalid while the row is outside the view's window.
    QModelIndex IndexOfDataRow(int row, int column) const;
    TColumnWidths &ColumnWidths();
    // The column of a field; -1 when none shows it.
    int ColumnOfField(const TField *field) const;
    TField *ColumnField(int column) const;
    // Defaults for a column the grid does not show.
    const TColumnProperties &ColumnProperties(int column) const;
    bool EditButtonsShown() const;

protected:
    virtual void DoDblClick();
    // Called for each column as the columns are built; adjusts alignment and the like.
    virtual void InitColumnProperties(int column, TColumnProperties &properties) {}
    // Whether the current row shows the edit buttons of the columns that have one.
    void SetEditButtonsShown(bool value);
    virtual void UpdateColumns();
    virtual void InitColumns();
    virtual void InitColumn(int column);
    virtual bool IsForeignKeyColumn(int column) const { return false; }
    virtual void SetupView();
    // The deferred rebuild of the columns (one per burst of dataset events).
    virtual void RebuildColumns();
    void resizeEvent(QResizeEvent *event) override;

private:
    class Private;
    friend class Private;
    friend class TGridModel;
    friend class TGridDataLink;
    friend class TGridView;
    std::unique_ptr<Private> d;
    TNotifyEvent m_onDblClick;
    TNotifyEvent m_onSelectedFieldChange;
    TNotifyEvent m_onSortChange;
};

} // namespace vmx
