#include "Vmx.DataSearch.h"

#include "Vmx.Data.DataSetBase.h"
#include "Vmx.DataSet.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.SQLDataSet.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace vmx {

namespace {

// The row-number pseudo field of the record stores; never offered for searching.
const QString kRowNumberField = QStringLiteral("{57B7525E-9944-428E-A7B5-2C932F2035E7}");

bool isWordChar(QChar ch)
{
    return ch.isLetter() || ch.category() == QChar::Number_DecimalDigit;
}

// The search text prepared once for every field of a search.
class TTextMatcher
{
public:
    explicit TTextMatcher(const TSearchOptions &options)
        : m_options(options)
        , m_needle(options.gbSearchCaseSensitive ? options.gsSearchText : options.gsSearchText.toUpper())
    {
        if (options.gbSearchRegex) {
            m_regex.setPattern(options.gsSearchText);
            if (!m_regex.isValid())
                throw Exception(QStringLiteral("Invalid regular expression \"%1\": %2")
                                    .arg(options.gsSearchText, m_regex.errorString()));
        }
    }

    bool matches(const QString &text) const
    {
        // A pattern that finds nothing may still be meant as plain text ("a.b", "(x)").
        if (m_options.gbSearchRegex && regexMatches(text))
            return true;
        return plainMatches(m_options.gbSearchCaseSensitive ? text : text.toUpper());
    }

private:
    bool regexMatches(const QString &text) const
    {
        // An empty match does not count; a later non-empty one does.
        auto it = m_regex.globalMatch(text);
        while (it.hasNext()) {
            if (it.next().capturedLength() > 0)
                return true;
        }
        return false;
    }

    bool plainMatches(const QString &text) const
    {
        qsizetype pos = text.indexOf(m_needle);
        if (!m_options.gbSearchWholeWords)
            return pos >= 0;
        while (pos >= 0) {
            const qsizetype end = pos + m_needle.size();
            const bool startsWord = pos == 0 || !isWordChar(text[pos - 1]);
            const bool endsWord = end >= text.size() || !isWordChar(text[end]);
            if (startsWord && endsWord)
                return true;
            pos = text.indexOf(m_needle, pos + 1);
        }
        return false;
    }

    const TSearchOptions &m_options;
    const QString m_needle;
    QRegularExpression m_regex;
};

std::vector<TField *> searchedFields(const TDataSet &dataSet, const QString &fieldList)
{
    std::vector<TField *> fields;
    qsizetype pos = 0;
    while (pos < fieldList.size()) {
        const QString name = ExtractListItem(fieldList, pos, u',');
        if (!name.isEmpty())
            fields.push_back(dataSet.FieldByName(name));
    }
    if (fields.empty()) {
        for (int i = 0; i < dataSet.FieldCount(); ++i)
            fields.push_back(dataSet.Fields()[i]);
    }
    return fields;
}

class TControlsDisabled
{
public:
    explicit TControlsDisabled(TDataSet &dataSet) : m_dataSet(dataSet) { m_dataSet.DisableControls(); }
    ~TControlsDisabled() { m_dataSet.EnableControls(); }

private:
    TDataSet &m_dataSet;
};

// Moves to the next record in the search's direction; false when there is none.
bool stepRecord(TDataSet &dataSet, bool backwards)
{
    if (backwards) {
        dataSet.Prior();
        return !dataSet.Bof();
    }
    dataSet.Next();
    return !dataSet.Eof();
}

} // namespace

bool DataSearchTextMatches(const QString &fieldText, const TSearchOptions &options)
{
    return TTextMatcher(options).matches(fieldText);
}

TDataSearch::TDataSearch() = default;

TDataSearch::~TDataSearch()
{
    UnbindBeforeClose();
}

bool TDataSearch::Continues(TDataSet *dataSet, IDataSearchGrid *grid, TField *field) const
{
    return dataSet && dataSet == m_lastDataSet && grid == m_lastGrid && field && field == m_lastField;
}

void TDataSearch::BindBeforeClose(TDataSet *dataSet)
{
    if (m_boundDataSet == dataSet)
        return;
    UnbindBeforeClose();
    m_boundDataSet = dataSet;
    m_previousBeforeClose = dataSet->BeforeClose;
    dataSet->BeforeClose = [this](TDataSet &ds) {
        if (m_previousBeforeClose)
            m_previousBeforeClose(ds);
        DataSetBeforeClose(ds);
    };
}

void TDataSearch::UnbindBeforeClose()
{
    if (m_boundDataSet)
        m_boundDataSet->BeforeClose = std::move(m_previousBeforeClose);
    m_boundDataSet = nullptr;
    m_previousBeforeClose = nullptr;
}

void TDataSearch::DataSetBeforeClose(TDataSet &dataSet)
{
    if (&dataSet != m_boundDataSet.data())
        return;
    // The hook being run is replaced here: keep it alive until it returns.
    auto running = std::move(m_boundDataSet->BeforeClose);
    UnbindBeforeClose();
    m_lastDataSet = nullptr;
    m_lastGrid = nullptr;
    m_lastField = nullptr;
}

bool TDataSearch::Search(TDataSet *dataSet, IDataSearchGrid *grid, bool fromCursor, bool backwards,
                         const QString &fieldList, TField *field)
{
    m_lastDataSet = dataSet;
    m_lastGrid = grid;
    BindBeforeClose(dataSet);

    const TTextMatcher matcher(SearchOptions);
    std::vector<TField *> fields = searchedFields(*dataSet, fieldList);
    if (backwards)
        std::reverse(fields.begin(), fields.end());

    bool found = false;
    TBookmark bookmark;
    // Records held in memory are searched without a statement that would ask whether to go on:
    // the search asks it itself, as the record loader does, so that the window stays served.
    auto *sql = dynamic_cast<TDLSQLDataSet *>(dataSet);
    TDLSQLiteDatabase *db = sql ? sql->Database() : nullptr;
    const auto goOn = [db] {
        bool go = true;
        if (db && ++db->StepCounter >= 100) {
            db->StepCounter = 0;
            db->DoOnProgress(go);
        }
        return go;
    };
    const auto search = [&] {
        // From the row the cursor stands on, which the rows read again may have made another
        // than the record held.
        if (auto *dl = dynamic_cast<TDLDataSet *>(dataSet))
            dl->FollowCursor();
        TControlsDisabled disabled(*dataSet);
        bookmark = dataSet->GetBookmark();
        // Fields of the start record tried before the search goes on to the next record.
        size_t first = 0;
        if (!fromCursor) {
            // A backward search from the start begins at the last record, where it can find
            // everything, rather than trying the first record only.
            if (backwards)
                dataSet->Last();
            else
                dataSet->First();
        } else if (field) {
            const auto it = std::find(fields.begin(), fields.end(), field);
            // A focused field outside the searched ones: the start record counts as searched.
            first = it == fields.end() ? fields.size() : size_t(it - fields.begin()) + 1;
        }
        // A long value the page left out is searched whole, as it is stored.
        auto *dl = dynamic_cast<TDLDataSet *>(dataSet);
        if (dataSet->IsEmpty())
            return;
        while (goOn()) {
            for (size_t i = first; i < fields.size() && !found; ++i) {
                if (dl)
                    dl->RequestFullData(fields[i]);
                if (matcher.matches(fields[i]->AsString())) {
                    found = true;
                    m_lastField = fields[i];
                }
            }
            if (found || !stepRecord(*dataSet, backwards))
                break;
            first = 0;
        }
    };
    const auto run = [this](TWork what, const std::function<void()> &work) {
        if (WorkRunner)
            return WorkRunner(what, work);
        work();
        return true;
    };
    const bool finished = run(TWork::Search, search);
    if (finished && found) {
        if (grid)
            grid->SetSelectedField(m_lastField);
        return true;
    }
    // Stopped, a record found meanwhile does not count: the user asked for the search to end
    // where it started.
    if (!bookmark.isEmpty() && dataSet->Active()) {
        run(TWork::ReturnToStart, [&] { dataSet->GotoBookmark(bookmark); });
    }
    if (finished && OnWarning)
        OnWarning(QStringLiteral("Text not found"));
    return false;
}

bool TDataSearch::SearchNext(TDataSet *dataSet, IDataSearchGrid *grid, TField *field)
{
    return Search(dataSet, grid, Continues(dataSet, grid, field), false, SearchOptions.gsFieldsText, field);
}

bool TDataSearch::SearchPrev(TDataSet *dataSet, IDataSearchGrid *grid, TField *field)
{
    return Search(dataSet, grid, Continues(dataSet, grid, field), true, SearchOptions.gsFieldsText, field);
}

TDataSet *TDataSearch::LastDataSet() const
{
    return m_lastDataSet.data();
}

void TDataSearch::ShowSearchDialog(TDataSet *dataSet, IDataSearchGrid *grid, TField *field)
{
    if (!DialogRunner)
        return;
    TDataSearchDialogData dialog;
    dialog.SearchBackwards = SearchOptions.gbSearchBackwards;
    dialog.SearchCaseSensitive = SearchOptions.gbSearchCaseSensitive;
    dialog.SearchRegularExpression = SearchOptions.gbSearchRegex;
    dialog.SearchWholeWords = SearchOptions.gbSearchWholeWords;
    dialog.SearchText = SearchOptions.gsSearchText;
    dialog.SearchTextHistory = SearchOptions.gsSearchTextHistory;
    dialog.SearchFromCursor = Continues(dataSet, grid, field);
    SplitIdentifierList(SearchOptions.gsFieldsText, dialog.SelectedFields, u',');
    for (int i = 0; i < dataSet->FieldCount(); ++i) {
        const TField *f = dataSet->Fields()[i];
        if (f->Visible() && f->FieldName() != kRowNumberField) {
            dialog.AvailableFields << f->FieldName();
            dialog.DisplayNames << f->DisplayName();
        }
    }
    dialog.FieldsText = SearchOptions.gsFieldsText;
    dialog.FieldsTextHistory = SearchOptions.gsFieldsTextHistory;
    if (!DialogRunner(dialog))
        return;
    SearchOptions.gbSearchBackwards = dialog.SearchBackwards;
    SearchOptions.gbSearchCaseSensitive = dialog.SearchCaseSensitive;
    SearchOptions.gbSearchFromCursor = dialog.SearchFromCursor;
    SearchOptions.gbSearchWholeWords = dialog.SearchWholeWords;
    SearchOptions.gbSearchRegex = dialog.SearchRegularExpression;
    SearchOptions.gsSearchText = dialog.SearchText;
    SearchOptions.gsSearchTextHistory = dialog.SearchTextHistory;
    SearchOptions.gsFieldsText = dialog.FieldsText;
    SearchOptions.gsFieldsTextHistory = dialog.FieldsTextHistory;
    if (!SearchOptions.gsSearchText.isEmpty())
        Search(dataSet, grid, SearchOptions.gbSearchFromCursor, SearchOptions.gbSearchBackwards,
               SearchOptions.gsFieldsText, field);
}

} // namespace vmx
