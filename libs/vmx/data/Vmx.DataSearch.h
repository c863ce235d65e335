#pragma once
// Finds a text in chosen fields of a dataset, record by record, and selects the matching record
// and field. The grid and the dialog are reached through the small seams below, so that the
// search runs and is tested without widgets.
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

namespace vmx {

class TDataSet;
class TField;

// What the search needs of the data grid: selecting the field of a match.
class IDataSearchGrid
{
public:
    virtual ~IDataSearchGrid() = default;
    virtual void SetSelectedField(TField *field) = 0;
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
    bool Search(TDataSet *dataSet, IDataSearchGrid *grid, bool fromCursor, bool backwards,
                const QString &fieldList, TField *field);

    // Called when the last searched dataset closes: the continuation state ends.
    void DataSetBeforeClose(TDataSet &dataSet);

    // Out of line, so that includers need not see TDataSet.
    TDataSet *LastDataSet() const;
    TField *LastField() const { return m_lastField; }

private:
    bool Continues(TDataSet *dataSet, IDataSearchGrid *grid, TField *field) const;
    void BindBeforeClose(TDataSet *dataSet);
    void UnbindBeforeClose();

    QPointer<TDataSet> m_lastDataSet;
    IDataSearchGrid *m_lastGrid = nullptr;
    TField *m_lastField = nullptr;
    // The dataset the close hook is set on, and the hook it had before.
    QPointer<TDataSet> m_boundDataSet;
    std::function<void(TDataSet &)> m_previousBeforeClose;
};

// The field match on its own: the field's text holds the options' search text. An invalid
// regular expression raises vmx::Exception.
bool DataSearchTextMatches(const QString &fieldText, const TSearchOptions &options);

} // namespace vmx
