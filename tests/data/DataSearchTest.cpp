/*
 * Exercises text search over a dataset, from the word matcher up to repeated searches and the
 * search dialog. Apart from the word matching test, which calls the matcher directly, the tests
 * build the same four-record dataset, set the options of a TDataSearch and run it. A hit shows in
 * two places: the record the dataset's cursor stands on and the field handed to a recording grid.
 * The expected records follow from those four rows, so changing a row shifts expectations in
 * several tests.
 */
#include "DataTestSupport.h"
#include "Vmx.DataSearch.h"

#include <gtest/gtest.h>

using namespace vmx;
using datatest::currentId;

namespace {

// Keeps the last field a search selected. Null means nothing was selected since the grid was
// created, as after a miss or a cancelled dialog.
struct RecordingGrid : IDataSearchGrid
{
    void SetSelectedField(TField *field) override { selected = field; }
    TField *selected = nullptr;
};

// IDs run from 1 in append order, so an ID is also the record's position. The cursor is not
// rewound after the last Post.
std::unique_ptr<TDLMemDataSet> makeAnimals()
{
    auto ds = std::make_unique<TDLMemDataSet>();
    ds->FieldDefs().Add(QStringLiteral("ID"), ftInteger);
    ds->FieldDefs().Add(QStringLiteral("Name"), ftWideString, 30);
    ds->FieldDefs().Add(QStringLiteral("Note"), ftWideString, 30);
    ds->Open();
    // For the text cat, the Name column holds in turn a whole word, a match inside concatenate, no
    // match and a capitalised match.
    const char *rows[][2] = {{"the cat sat", "alpha"}, {"concatenate", "Beta"}, {"dog", "1 a+b"}, {"Cat", "x"}};
    int id = 1;
    for (const auto &row : rows) {
        ds->Append();
        ds->FieldByName(QStringLiteral("ID"))->SetAsInteger(id++);
        ds->FieldByName(QStringLiteral("Name"))->SetAsString(QString::fromUtf8(row[0]));
        ds->FieldByName(QStringLiteral("Note"))->SetAsString(QString::fromUtf8(row[1]));
        ds->Post();
    }
    return ds;
}

struct SearchCase
{
    const char *title;
    const char *text;
    bool wholeWords, caseSensitive, regex;
    const char *fields;
    int startId;         // record the cursor stands on
    bool fromCursor, backwards;
    const char *focused; // the caller's field, or nullptr
    int foundId;         // 0: not found
    const char *foundField;
};

// As a regex, a+b needs an a directly before a b, which no row has, so the plain text is tried and
// hits record 3. The pattern x* matches the empty string in every value, yet only the real x in
// record 4 counts. Backwards from ID in record 3 no field is left there, so the search goes to
// record 2 and begins with its last field, Note, which holds Beta. With Note,Name backwards, Name
// in record 4 is tried first, and Cat contains an a.
const SearchCase kCases[] = {
    {"plain, from the start", "cat", false, false, false, "", 3, false, false, nullptr, 1, "Name"},
    {"continues after the focused field", "cat", false, false, false, "", 1, true, false, "Name", 2, "Name"},
    {"whole words skip concatenate", "cat", true, false, false, "", 1, true, false, "Name", 4, "Name"},
    {"case sensitive", "Cat", false, true, false, "", 1, false, false, nullptr, 4, "Name"},
    {"other case found when not sensitive", "BETA", false, false, false, "", 1, false, false, nullptr, 2, "Note"},
    {"regex respects case", "C.t", false, false, true, "", 1, false, false, nullptr, 4, "Name"},
    {"regex finding nothing falls back to plain text", "a+b", false, false, true, "", 1, false, false, nullptr, 3, "Note"},
    {"empty regex matches do not count", "x*", false, false, true, "", 1, false, false, nullptr, 4, "Note"},
    {"backwards from the first field goes on with the previous record's last", "beta", false, false, false, "", 3, true, true, "ID", 2, "Note"},
    {"backwards from the start begins at the last record", "cat", false, false, false, "", 2, false, true, nullptr, 4, "Name"},
    {"field list in its order", "a", false, false, false, "Note, \"Name\"", 1, false, false, nullptr, 1, "Note"},
    {"backwards tries the list in reverse", "a", false, false, false, "Note,Name", 1, false, true, nullptr, 4, "Name"},
    {"focused field outside the list starts at the next record", "cat", false, false, false, "Name", 1, true, false, "Note", 2, "Name"},
    {"no match anywhere", "zebra", false, false, false, "", 3, false, false, nullptr, 0, nullptr},
    {"from the cursor at the last field of the last record", "x", false, false, false, "", 4, true, false, "Note", 0, nullptr},
};

TEST(DataSearch, Cases)
{
    for (const SearchCase &c : kCases) {
        SCOPED_TRACE(c.title);
        auto ds = makeAnimals();
        ds->First();
        ds->MoveBy(c.startId - 1);
        RecordingGrid grid;
        QStringList warnings;
        TDataSearch search;
        search.OnWarning = [&](const QString &text) { warnings << text; };
        search.SearchOptions.gsSearchText = QString::fromUtf8(c.text);
        search.SearchOptions.gbSearchWholeWords = c.wholeWords;
        search.SearchOptions.gbSearchCaseSensitive = c.caseSensitive;
        search.SearchOptions.gbSearchRegex = c.regex;
        TField *focused = c.focused ? ds->FieldByName(QString::fromUtf8(c.focused)) : nullptr;
        const bool found = search.Search(ds.get(), &grid, c.fromCursor, c.backwards, QString::fromUtf8(c.fields), focused);
        EXPECT_EQ(found, c.foundId != 0);
        EXPECT_FALSE(ds->ControlsDisabled());
        if (c.foundId) {
            EXPECT_EQ(currentId(*ds), c.foundId);
            // ASSERT because the next check dereferences the pointer; a failure ends the whole
            // test, not just this case.
            ASSERT_NE(grid.selected, nullptr);
            EXPECT_EQ(grid.selected->FieldName(), QString::fromUtf8(c.foundField));
            EXPECT_EQ(search.LastField(), grid.selected);
            EXPECT_TRUE(warnings.isEmpty());
        } else {
            EXPECT_EQ(currentId(*ds), c.startId) << "the cursor returns";
            EXPECT_EQ(grid.selected, nullptr);
            EXPECT_EQ(warnings, QStringList{QStringLiteral("Text not found")});
        }
    }
}

// A whole word has no letter or digit on either side; spaces, punctuation and the ends of the text
// are borders.
TEST(DataSearch, WholeWordsUseLettersAndDigits)
{
    TSearchOptions o;
    o.gsSearchText = QStringLiteral("cat");
    o.gbSearchWholeWords = true;
    EXPECT_TRUE(DataSearchTextMatches(QStringLiteral("the cat sat"), o));
    EXPECT_TRUE(DataSearchTextMatches(QStringLiteral("concatenate, cat."), o)) << "a later whole occurrence counts";
    EXPECT_FALSE(DataSearchTextMatches(QStringLiteral("concatenate"), o));
    EXPECT_FALSE(DataSearchTextMatches(QStringLiteral("cat2"), o));
    // The literal is split because a hex escape takes every hex digit after it; unsplit, it would
    // swallow the c and a of cat.
    EXPECT_FALSE(DataSearchTextMatches(QString::fromUtf8("\xc3\xa9" "cat"), o)) << "accented letters are word characters";
    EXPECT_TRUE(DataSearchTextMatches(QStringLiteral("(cat)"), o));
}

TEST(DataSearch, ErrorsLeaveControlsEnabledAndCursorInPlace)
{
    auto ds = makeAnimals();
    ds->First();
    ds->Next();
    TDataSearch search;
    // An unclosed group is an invalid pattern and raises. The fallback to plain text serves valid
    // patterns that match nothing.
    search.SearchOptions.gsSearchText = QStringLiteral("(");
    search.SearchOptions.gbSearchRegex = true;
    EXPECT_THROW(search.Search(ds.get(), nullptr, false, false, QString(), nullptr), Exception);
    EXPECT_FALSE(ds->ControlsDisabled());
    EXPECT_EQ(currentId(*ds), 2);

    search.SearchOptions.gbSearchRegex = false;
    search.SearchOptions.gsSearchText = QStringLiteral("cat");
    // Record 1 has cat in Name, yet the unknown second name still raises, so an early hit does not
    // hide a bad list.
    EXPECT_THROW(search.Search(ds.get(), nullptr, false, false, QStringLiteral("Name,Nope"), nullptr), EDatabaseError);
    EXPECT_FALSE(ds->ControlsDisabled());
    EXPECT_EQ(currentId(*ds), 2);
}

// A repeat goes on from the last match only while the focused field passed in is that match's
// field; with null or another field it starts over.
TEST(DataSearch, RepeatContinuesOnlyFromTheLastMatch)
{
    auto ds = makeAnimals();
    RecordingGrid grid;
    TDataSearch search;
    search.SearchOptions.gsSearchText = QStringLiteral("cat");
    ASSERT_TRUE(search.SearchNext(ds.get(), &grid, nullptr));
    EXPECT_EQ(currentId(*ds), 1);
    ASSERT_TRUE(search.SearchNext(ds.get(), &grid, grid.selected));
    EXPECT_EQ(currentId(*ds), 2);
    ASSERT_TRUE(search.SearchNext(ds.get(), &grid, grid.selected));
    EXPECT_EQ(currentId(*ds), 4);
    ASSERT_TRUE(search.SearchPrev(ds.get(), &grid, grid.selected));
    EXPECT_EQ(currentId(*ds), 2);
    // Another focused field is a new search: from the start.
    ASSERT_TRUE(search.SearchNext(ds.get(), &grid, ds->FieldByName(QStringLiteral("Note"))));
    EXPECT_EQ(currentId(*ds), 1);

    // Closing the dataset ends the continuation and restores the dataset's own hook.
    int ownHookCalls = 0;
    auto other = makeAnimals();
    // Set before the search runs, so there is a handler to restore later. It refers to
    // ownHookCalls, which is declared before the dataset and so outlives it.
    other->BeforeClose = [&](TDataSet &) { ++ownHookCalls; };
    ASSERT_TRUE(search.SearchNext(other.get(), &grid, nullptr));
    ASSERT_EQ(search.LastDataSet(), other.get());
    other->Close();
    EXPECT_EQ(ownHookCalls, 1);
    EXPECT_EQ(search.LastDataSet(), nullptr);
    EXPECT_EQ(search.LastField(), nullptr);
    other->Open();
    other->Close();
    EXPECT_EQ(ownHookCalls, 2);
}

TEST(DataSearch, DialogFilledAndTakenBack)
{
    auto ds = makeAnimals();
    ds->FieldByName(QStringLiteral("ID"))->SetVisible(false);
    ds->FieldByName(QStringLiteral("Note"))->SetDisplayLabel(QStringLiteral("Remark"));
    RecordingGrid grid;
    TDataSearch search;
    search.SearchOptions.gsFieldsText = QStringLiteral("Name,Note");
    TDataSearchDialogData seen;
    bool accept = false;
    search.DialogRunner = [&](TDataSearchDialogData &d) {
        // Copied before the edits below, so seen holds what the dialog was given, not what it
        // returned.
        seen = d;
        d.SearchText = QStringLiteral("beta");
        d.FieldsText = QStringLiteral("Note");
        d.SearchCaseSensitive = false;
        // Captured by reference, so one runner first cancels and later confirms. The edits happen
        // both times, but only a true result carries them into SearchOptions.
        return accept;
    };
    search.ShowSearchDialog(ds.get(), &grid, nullptr);
    EXPECT_EQ(seen.AvailableFields, (QStringList{QStringLiteral("Name"), QStringLiteral("Note")}));
    EXPECT_EQ(seen.DisplayNames, (QStringList{QStringLiteral("Name"), QStringLiteral("Remark")}));
    EXPECT_EQ(seen.SelectedFields, (QStringList{QStringLiteral("Name"), QStringLiteral("Note")}));
    EXPECT_FALSE(seen.SearchFromCursor);
    EXPECT_TRUE(search.SearchOptions.gsSearchText.isEmpty()) << "cancel keeps the options";
    EXPECT_EQ(grid.selected, nullptr);

    accept = true;
    search.ShowSearchDialog(ds.get(), &grid, nullptr);
    EXPECT_EQ(search.SearchOptions.gsSearchText, "beta");
    EXPECT_EQ(search.SearchOptions.gsFieldsText, "Note");
    EXPECT_EQ(currentId(*ds), 2);
    ASSERT_NE(grid.selected, nullptr);
    EXPECT_EQ(grid.selected->FieldName(), "Note");

    search.ShowSearchDialog(ds.get(), &grid, grid.selected);
    EXPECT_TRUE(seen.SearchFromCursor) << "the focused field is the last match";
}

} // namespace
