#include "Vmx.DataSearch.h"

#include "Vmx.Data.DataSetBase.h"
#include "Vmx.DataSet.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.SQLDataSet.h"
#include "Vmx.System.Encoding.h"

#include <QRegularExpression>

#include <sqlite3.h>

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

    const TSearchOptions m_options;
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

bool isBlobType(TFieldType type)
{
    return type == ftBlob || type == ftGraphic;
}

// The text of the field of the active record the search matches: what the grid shows of it,
// whole, also of a long value the page left out; of a blob column, which shows a label or a
// picture, its bytes read as text. NULL matches nothing.
QString searchedText(TDataSet &dataSet, TField *field)
{
    if (auto *dl = dynamic_cast<TDLDataSet *>(&dataSet))
        dl->RequestFullData(field);
    auto *sql = dynamic_cast<TDLSQLDataSet *>(&dataSet);
    if (!sql || field->IsNull() || isBlobType(field->DataType()))
        return field->AsString();
    return sql->GetActualDisplayValue(field);
}

// A searched field as a thread that holds no field reads it from the row a statement of the
// dataset's rows stands on.
struct TSearchedColumn
{
    int Column = -1;
    TShownValueForm Form;
    bool Blob = false;
};

// The text searchedText gives of the column's value; none where only the field can tell (the
// row is then read and asked).
std::optional<QString> columnText(TSQLite3Driver &d, sqlite3_stmt *stmt, const TSearchedColumn &c, bool utf8)
{
    const int storage = d.sqlite3_column_type(stmt, c.Column);
    Value stored;
    switch (storage) {
    case SQLITE_INTEGER: stored = Value(qint64(d.sqlite3_column_int64(stmt, c.Column))); break;
    case SQLITE_FLOAT: stored = Value(d.sqlite3_column_double(stmt, c.Column)); break;
    case SQLITE_TEXT:
        // As the record holds it: what does not decode as U+FFFD.
        if (utf8)
            stored = Value(QString::fromUtf8(reinterpret_cast<const char *>(d.sqlite3_column_text(stmt, c.Column)),
                                             d.sqlite3_column_bytes(stmt, c.Column)));
        else
            stored = Value(QString(static_cast<const QChar *>(d.sqlite3_column_text16(stmt, c.Column)),
                                   d.sqlite3_column_bytes16(stmt, c.Column) / 2));
        break;
    case SQLITE_BLOB:
        stored = Value(QByteArray(static_cast<const char *>(d.sqlite3_column_blob(stmt, c.Column)),
                                  d.sqlite3_column_bytes(stmt, c.Column)));
        break;
    default: return QString();
    }
    if (c.Blob) {
        if (storage == SQLITE_BLOB)
            return QString::fromUtf8(stored.toBytes());
        return std::nullopt;
    }
    return ShownValueText(c.Form, storage, stored);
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

// A search whose rows a grid steps apart from the window: what its row test, on the reading
// thread, and the window's thread, once the read ends, share.
struct TDataSearch::TApartSearch
{
    TApartSearch(const TSearchOptions &options) : Matcher(options), WindowMatcher(options) {}
    // The reading thread's own, and the window thread's.
    const TTextMatcher Matcher;
    const TTextMatcher WindowMatcher;
    QPointer<TDataSet> DataSet;
    IDataSearchGrid *Grid = nullptr;
    bool FromCursor = false;
    bool Backwards = false;
    QString FieldList;
    TField *Field = nullptr;
    std::optional<int> ReturnRow;
    // The row the cursor stood on when the user's search began.
    int OriginRow = -1;
    // In the search's order, with their columns.
    std::vector<TField *> Fields;
    std::vector<TSearchedColumn> Columns;
    TSQLite3Driver *Driver = nullptr;
    bool Utf8 = true;
    // The row the search starts on, searched from the field First on; -1 for none.
    qint64 StartRow = -1;
    size_t First = 0;
    // Written by the reading thread alone until its end is told.
    qint64 FoundRow = -1;
    int FoundField = -1;
};

bool TDataSearch::SearchApart(TDataSet *dataSet, IDataSearchGrid *grid, bool fromCursor, bool backwards,
                              const QString &fieldList, TField *field, std::optional<int> returnRow)
{
    auto *sql = dynamic_cast<TDLSQLDataSet *>(dataSet);
    // Rows a filter of the dataset's own passes, or unnumbered last rows, have no place among
    // the statement's rows that the grid knows them by: they are walked.
    if (!sql || !grid || !sql->Active() || sql->State() != dsBrowse || !sql->Database() || sql->OwnFilterActive()
        || !sql->RowsNumbered())
        return false;
    auto search = std::make_shared<TApartSearch>(SearchOptions);
    search->DataSet = dataSet;
    search->Grid = grid;
    search->FromCursor = fromCursor;
    search->Backwards = backwards;
    search->FieldList = fieldList;
    search->Field = field;
    search->ReturnRow = returnRow;
    search->Fields = searchedFields(*dataSet, fieldList);
    if (backwards)
        std::reverse(search->Fields.begin(), search->Fields.end());
    for (TField *f : search->Fields) {
        TSearchedColumn column{sql->ResultColumnOf(f), sql->ShownValueForm(f), isBlobType(f->DataType())};
        // A field no column fills (a calculated one) is known on this thread alone.
        if (column.Column < 0)
            return false;
        search->Columns.push_back(column);
    }
    search->Driver = sql->Database()->SQLite3Driver();
    search->Utf8 = sql->Database()->Encoding() == TEncoding::UTF8();
    if (sql->IsEmpty())
        return false;
    sql->FollowCursor();
    search->OriginRow = returnRow ? *returnRow : sql->RecNo() - 1;
    if (fromCursor) {
        search->StartRow = sql->RecNo() - 1;
        if (field) {
            const auto it = std::find(search->Fields.begin(), search->Fields.end(), field);
            search->First = it == search->Fields.end() ? search->Fields.size()
                                                       : size_t(it - search->Fields.begin()) + 1;
        }
    }
    // Backwards, the rows up to the start are read in their order and the last match found is
    // the one: the rows hand themselves out in one order only.
    const qint64 skip = fromCursor && !backwards ? search->StartRow : 0;
    TApartSearch *s = search.get();
    const auto test = [s](sqlite3_stmt *stmt, qint64 row) {
        const bool startRow = row == s->StartRow;
        for (size_t i = startRow ? s->First : 0; i < s->Columns.size(); ++i) {
            const std::optional<QString> text = columnText(*s->Driver, stmt, s->Columns[i], s->Utf8);
            if (!text || s->Matcher.matches(*text)) {
                s->FoundRow = row;
                s->FoundField = int(i);
                break;
            }
        }
        return s->Backwards ? startRow : s->FoundRow == row;
    };
    const auto done = [this, alive = std::weak_ptr<bool>(m_alive), search](int rc, bool stopped) {
        if (alive.lock())
            SearchedApart(search, rc, stopped);
    };
    // The grid holds the token while the read lives: a grid gone ends the search with it.
    auto running = std::make_shared<int>(0);
    const auto told = [done, running](int rc, bool stopped) { done(rc, stopped); };
    if (!grid->StepRowsApart(*sql, skip, test, told))
        return false;
    m_apartRunning = running;
    return true;
}

void TDataSearch::SearchedApart(const std::shared_ptr<TApartSearch> &search, int rc, bool stopped)
{
    m_apartRunning.reset();
    TDataSet *dataSet = search->DataSet;
    if (stopped || !dataSet || !dataSet->Active()) {
        m_apartRetries = 0;
        EndApart(*search, false);
        return;
    }
    if (rc == SQLITE_INTERRUPT) {
        // Given way to work of the window's thread on the connection: the search begins again.
        // Work that keeps taking the connection would have it begin for ever: the search is then
        // done as the window's other long work is, with its bar and Stop, and never dropped.
        if (++m_apartRetries <= 3
            && SearchApart(dataSet, search->Grid, search->FromCursor, search->Backwards, search->FieldList,
                           search->Field, search->ReturnRow))
            return;
        m_apartRetries = 0;
        if (!SearchOnWindow(dataSet, search->Grid, search->FromCursor, search->Backwards, search->FieldList,
                            search->Field))
            EndApart(*search, false);
        return;
    }
    m_apartRetries = 0;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        EndApart(*search, false);
        throw EDatabaseError(QStringLiteral("The rows could not be searched: %1")
                                 .arg(QString::fromUtf8(search->Driver->sqlite3_errstr(rc))));
    }
    if (search->FoundRow < 0 || search->FoundRow >= std::numeric_limits<int>::max()) {
        EndApart(*search, true);
        return;
    }
    // The rows the read stepped are known to be there.
    if (auto *sql = dynamic_cast<TDLSQLDataSet *>(dataSet); !sql->EofReached() && sql->LastRecNo() <= search->FoundRow)
        sql->SetLastRecNo(int(search->FoundRow) + 1);
    const auto landed = [this, alive = std::weak_ptr<bool>(m_alive), search](bool moved) {
        if (alive.lock())
            LandedApart(search, moved);
    };
    search->Grid->MoveToRowApart(int(search->FoundRow), landed);
}

void TDataSearch::LandedApart(const std::shared_ptr<TApartSearch> &search, bool moved)
{
    TDataSet *dataSet = search->DataSet;
    if (!moved || !dataSet || !dataSet->Active() || dataSet->RecNo() != search->FoundRow + 1) {
        EndApart(*search, false);
        return;
    }
    TField *field = search->Fields[size_t(search->FoundField)];
    if (search->WindowMatcher.matches(searchedText(*dataSet, field))) {
        m_lastField = field;
        search->Grid->SetSelectedField(field);
        return;
    }
    // The row read now does not hold it: another connection changed it since, or only the
    // field could tell. The search goes on after it.
    if (!SearchApart(dataSet, search->Grid, true, search->Backwards, search->FieldList, field, search->OriginRow))
        EndApart(*search, false);
}

void TDataSearch::EndApart(const TApartSearch &search, bool notFound)
{
    TDataSet *dataSet = search.DataSet;
    // A row found before that did not hold the match once read: the cursor goes back.
    if (search.ReturnRow && dataSet && dataSet->Active() && dataSet->RecNo() != *search.ReturnRow + 1)
        search.Grid->MoveToRowApart(*search.ReturnRow, {});
    if (notFound && OnWarning)
        OnWarning(QStringLiteral("Text not found"));
}

bool TDataSearch::Search(TDataSet *dataSet, IDataSearchGrid *grid, bool fromCursor, bool backwards,
                         const QString &fieldList, TField *field)
{
    // The search under way apart finds its row, or says it found none: the cursor is its.
    if (Searching())
        return false;
    m_lastDataSet = dataSet;
    m_lastGrid = grid;
    BindBeforeClose(dataSet);

    m_apartRetries = 0;
    if (SearchApart(dataSet, grid, fromCursor, backwards, fieldList, field, std::nullopt))
        return false;
    return SearchOnWindow(dataSet, grid, fromCursor, backwards, fieldList, field);
}

bool TDataSearch::SearchOnWindow(TDataSet *dataSet, IDataSearchGrid *grid, bool fromCursor, bool backwards,
                                 const QString &fieldList, TField *field)
{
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
        if (dataSet->IsEmpty())
            return;
        while (goOn()) {
            for (size_t i = first; i < fields.size() && !found; ++i) {
                if (matcher.matches(searchedText(*dataSet, fields[i]))) {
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
