#pragma once
// What tools that act on the cells a user picked in a data grid need of the grid, so that they
// run without knowing the grid's widgets and are tested with a real grid or without one.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <vector>

namespace vmx {

class TDataSet;

// What a paste of text from another program leaves to the user, asked with the mapping.
struct TPasteOptions
{
    // The first line may be a header or a row: offered where rows follow it; a header to begin
    // with only where each of its cells names a column of the target, else a row.
    bool OfferFirstLine = false;
    bool FirstLineIsHeader = true;
    // The first line's values as text, for showing it.
    QStringList FirstLine;
    // The text has empty cells, or rows shorter than others, that cannot say NULL: they are
    // NULL (a column's default where it has one) in every column, or empty text in every
    // column. Offered only then.
    bool OfferEmptyCells = false;
    bool EmptyCellsAreText = false;
    // The first rows as the target will store them, the first line among them only where it is
    // no header: for each row the text of the value each of DestFields stores, filled from
    // SourceFields (the pairing), given the two choices; so that the mapping shows what will
    // be written. Empty: the rows' texts as they are.
    std::function<std::vector<QStringList>(const QStringList &sourceFields, const QStringList &destFields,
                                           bool firstLineIsHeader, bool emptyCellsAreText)>
        StoredRows;
};

// Asked before rows are pasted: on return SourceFields[i] names the field of the source that
// fills the target's field DestFields[i]; empty lists mean that nothing is pasted. Options
// offers the choices the pasted text leaves and takes the answers.
using TMapFieldsEvent = std::function<void(TDataSet &sourceDataSet, TDataSet &destDataSet, QStringList &sourceFields,
                                           QStringList &destFields, const QString &prompt, TPasteOptions &options)>;

class IGridSelection
{
public:
    virtual ~IGridSelection() = default;
    // The dataset the grid shows; nullptr without one.
    virtual TDataSet *GridDataSet() const = 0;
    // The dataset's bookmarks of the selected rows, top to bottom.
    virtual QList<QByteArray> GetSelectedBookmarks() const = 0;
    // The fields of the selected columns in column order; the focused column's field when no
    // column is selected.
    virtual QStringList GetSelectedFieldNames() = 0;
    // Runs Then once the selected rows are known by number: at once where they are, else once
    // the grid has counted them apart from the window, showing that it does, with a Stop that
    // drops Then. A command on every row selected goes through here before it reads them.
    virtual void WhenSelectionCounted(std::function<void()> then) = 0;
};

// The main commands a grid carries out on its own selection, asked of the focused grid by a
// view model that knows no widget.
class IGridCommands
{
public:
    virtual ~IGridCommands() = default;
    // Whether the rows shown are about to move (read anew apart from the window): a command
    // aimed at them is then refused, as a click or key on them is, and the user told so.
    virtual bool RefusesRowCommands() = 0;
    // The selected rows to the clipboard in every form data exchange writes, with MarkerFormat
    // (a MIME type of the caller's, empty for none) as an extra form.
    virtual void CopySelection(const QString &markerFormat) = 0;
    // Asks, then deletes the selected rows (or the current one).
    virtual void PromptDeleteSelectedRows() = 0;
    // The display format of the focused column's field, asked in the grid's own dialog.
    virtual void ShowCustomFormatDialog() = 0;
    // Whether a cell of the filter row holds the focus (typing there is not a command).
    virtual bool IsFilterRowFocused() const = 0;
    // The filter row's criteria kept by field name, so that they outlive a rebuild of the
    // columns, which may add, drop or move them.
    virtual QByteArray SaveFilterCriteria() const = 0;
    // Puts saved criteria back and filters by them; raises when they cannot be read or name a
    // field the grid no longer shows, leaving the filter as it was.
    virtual void LoadFilterCriteria(const QByteArray &criteria) = 0;
    // Empties the filter row and shows every row.
    virtual void ClearFilter() = 0;
    // The clipboard's rows inserted into the grid's dataset, all or none; nothing when
    // MarkerFormat is given and the clipboard does not hold it. With MapFields the grid's
    // OnMapFields decides which column goes where. Gives the number of rows inserted.
    virtual qint64 PasteData(const QString &markerFormat, bool mapFields) = 0;
    virtual void SetOnMapFields(TMapFieldsEvent handler) = 0;
};

} // namespace vmx
