#pragma once
// Finds a text in chosen fields of a dataset, record by record, and selects the matching record
// and field. The grid and the dialog are reached through the small seams below, so that the
// search runs and is tested without widgets.
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

struct sqlite3_stmt;

namespace vmx {

class TDataSet;
class TDLSQLDataSet;
class TField;

// What the search needs of the data grid: selecting the field of a match, and the rows of an
// SQL dataset stepped apart from the window.
class IDataSearchGrid
{
public:
    virtual ~IDataSearchGrid() = default;
    virtual void SetSelectedField(TField *field) = 0;
    // Tells, on the reading thread, whether the read ends at the row (0-based) the statement
    // stands on.
    using TRowTest = std::function<bool(sqlite3_stmt *Statement, qint64 Row)>;
    // Steps every row of DataSet's result (TDLSQLDataSet::PrepareAllRows) apart from the window,
    // those from Skip on given to Test, under the grid's sign of work with Stop; Done follows on
    // the window's thread with SQLite's code (SQLITE_ROW: Test ended the read; SQLITE_DONE: the
    // rows ended; SQLITE_INTERRUPT: it gave way to work of the window's thread) and whether the
    // user stopped it or the grid came to show other rows meanwhile. False, nothing begun, where
    // the grid cannot now.
    virtual bool StepRowsApart(TDLSQLDataSet &DataSet, qint64 Skip, TRowTest Test,
                               std::function<void(int Rc, bool Stopped)> Done)
    {
        (void)DataSet, (void)Skip, (void)Test, (void)Done;
        return false;
    }
    // Moves the cursor to the row (0-based) of the rows shown, as a click on it does (one far
    // down read apart from the window, with Stop); Then follows, told whether the cursor moved.
    virtual void MoveToRowApart(int Row, std::function<void(bool Moved)> Then)
    {
        (void)Row;
        if (Then)
            Then(false);
    }
};

struct TSearchOptions
{
    bool gbSearchBackwards = false;
    bool gbSearchCaseSensitive = false;
    bool gbSearchFromCursor = false;
    bool gbSearchWholeWords = false;
    bool gbSearchRegex = false;
    QString gsSearchText;
    QString gsSearchTextHistory;
    QString gsFieldsText; // "," separated field names; empty: every field
    QString gsFieldsTextHistory;
};

// The contents of the data search dialog: filled before it is shown, read back after OK.
struct TDataSearchDialogData
{
    bool SearchBackwards = false;
    bool SearchCaseSensitive = false;
    bool SearchFromCursor = false;
    bool SearchWholeWords = false;
    bool SearchRegularExpression = false;
    QString SearchText;
    QString SearchTextHistory;
    QString FieldsText;
    QString FieldsTextHistory;
    QStringList SelectedFields;
    QStringList AvailableFields;
    QStringList DisplayNames;
};

class TDataSearch
{
public:
    // Shows the dialog modally; true when it closed with OK.
    using TDialogRunner = std::function<bool(TDataSearchDialogData &)>;
    // Shows a warning to the user.
    using TWarningHandler = std::function<void(const QString &)>;

    TDataSearch();
    ~TDataSearch();
    TDataSearch(const TDataSearch &) = delete;
    TDataSearch &operator=(const TDataSearch &) = delete;

    // The long work of a search: the search itself, and the way back to its start after Stop.
    enum class TWork { Search, ReturnToStart };
    // Runs Work, which may read rows without end, as the caller's long work (the window told and
    // a Stop offered meanwhile, as the caller sees fit); false when Stop ended it. The work asks
    // the connection's progress question between its records. Unset: Work runs as it is.
    using TWorkRunner = std::function<bool(TWork What, const std::function<void()> &Work)>;

    TSearchOptions SearchOptions;
    TDialogRunner DialogRunner;
    TWarningHandler OnWarning;
    TWorkRunner WorkRunner;

    void ShowSearchDialog(TDataSet *dataSet, IDataSearchGrid *grid, TField *field);
    // Repeat the search forwards or backwards with the stored options; from the cursor when the
    // call continues the last search, else from the first (forwards) or last (backwards) record.
    bool SearchNext(TDataSet *dataSet, IDataSearchGrid *grid, TField *field);
    bool SearchPrev(TDataSet *dataSet, IDataSearchGrid *grid, TField *field);

    // True when the match was found; the dataset then stands on its record and field is the
    // field of the match. Otherwise the cursor returns and "Text not found" is shown, unless
    // Stop ended the search: the cursor returns then without a word.
    // The rows of an SQL dataset that its grid reads apart from the window are searched there
    // (IDataSearchGrid::StepRowsApart): false at once, the match or the warning following.
    // Meanwhile (Searching) no other search begins.
    bool Search(TDataSet *dataSet, IDataSearchGrid *grid, bool fromCursor, bool backwards,
                const QString &fieldList, TField *field);
    bool Searching() const { return !m_apartRunning.expired(); }

    // Called when the last searched dataset closes: the continuation state ends.
    void DataSetBeforeClose(TDataSet &dataSet);

    // Out of line, so that includers need not see TDataSet.
    TDataSet *LastDataSet() const;
    TField *LastField() const { return m_lastField; }

private:
    struct TApartSearch;
    // Searches the rows of an SQL dataset apart from the window; false where it cannot, nothing
    // begun. ReturnRow: the row the user's search began on, where an earlier row found did not
    // hold the match once read (see SearchedApart).
    bool SearchApart(TDataSet *dataSet, IDataSearchGrid *grid, bool fromCursor, bool backwards,
                     const QString &fieldList, TField *field, std::optional<int> returnRow);
    void SearchedApart(const std::shared_ptr<TApartSearch> &search, int rc, bool stopped);
    // Steps the records on the window's thread, through WorkRunner.
    bool SearchOnWindow(TDataSet *dataSet, IDataSearchGrid *grid, bool fromCursor, bool backwards,
                        const QString &fieldList, TField *field);
    void LandedApart(const std::shared_ptr<TApartSearch> &search, bool moved);
    // The search apart ends without a match: the cursor back where the user's search began.
    void EndApart(const TApartSearch &search, bool notFound);
    bool Continues(TDataSet *dataSet, IDataSearchGrid *grid, TField *field) const;
    void BindBeforeClose(TDataSet *dataSet);
    void UnbindBeforeClose();

    QPointer<TDataSet> m_lastDataSet;
    IDataSearchGrid *m_lastGrid = nullptr;
    TField *m_lastField = nullptr;
    // The dataset the close hook is set on, and the hook it had before.
    QPointer<TDataSet> m_boundDataSet;
    std::function<void(TDataSet &)> m_previousBeforeClose;
    // Held by the grid while it reads the rows of a search apart.
    std::weak_ptr<int> m_apartRunning;
    // Turns of the same search apart that gave way to work of the window's thread.
    int m_apartRetries = 0;
    // Gone with the search: what comes back after it does nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The field match on its own: the field's text holds the options' search text. An invalid
// regular expression raises vmx::Exception.
bool DataSearchTextMatches(const QString &fieldText, const TSearchOptions &options);

} // namespace vmx
