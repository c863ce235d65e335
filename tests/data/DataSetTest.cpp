/*
 * Exercises the in-memory dataset through its public interface: moving the cursor, editing,
 * filtering, locating, bookmarks, copying, and the notices it sends to attached links. Most tests
 * build a small table of ID and Name rows with makePeople, which leaves the cursor on the first
 * row, then act on it and check the cursor, the row order or a log of events. Small subclasses
 * stand in where a test needs a recorder, a store that fails on demand, a tiny filter language or
 * access to protected members. The cursor is shared state within a test, and ids() walks it to the
 * end, so the order of the checks matters. The filter expression factory is process-wide, so the
 * test that replaces it puts the real language back.
 */
#include "DataTestSupport.h"

#include "Vmx.Data.ExprFilter.h"
#include "Vmx.Data.ListData.h"
#include "Vmx.Data.Tools.h"
#include "Vmx.DataSet.Fields.h"

#include <gtest/gtest.h>

using namespace vmx;
using datatest::HandlerCapture;
using datatest::text;
using datatest::currentId;
using datatest::ids;
using datatest::makePeople;

namespace {

// Records every notice a data link receives.
class RecordingLink : public TDataLink
{
public:
    // Notices in order of arrival. Tests clear it between steps so that each comparison covers one
    // action alone.
    QStringList log;

protected:
    void ActiveChanged() override { log << QStringLiteral("active=%1").arg(Active()); }
    void DataSetChanged() override { log << QStringLiteral("changed"); }
    void DataSetScrolled(int distance) override { log << QStringLiteral("scrolled %1").arg(distance); }
    void EditingChanged() override { log << QStringLiteral("editing=%1").arg(Editing()); }
    void RecordChanged(TField *field) override
    {
        // A null field means the notice concerns the record as a whole; it is logged as "-" so
        // that it stays distinct from a change to one named field.
        log << QStringLiteral("record %1").arg(field ? field->FieldName() : QStringLiteral("-"));
    }
};



} // namespace

// ---- Navigation -------------------------------------------------------------------------------

TEST(DataSet, NavigatesForwardAndBackward)
{
    auto ds = makePeople({{1, text("a")}, {2, text("b")}, {3, text("c")}});
    EXPECT_EQ(ds->RecordCount(), 3);
    EXPECT_TRUE(ds->Bof());
    EXPECT_EQ(currentId(*ds), 1);
    EXPECT_EQ(ds->RecNo(), 1);
    ds->Next();
    EXPECT_EQ(currentId(*ds), 2);
    EXPECT_FALSE(ds->Bof());
    // MoveBy returns the rows really moved, not the distance asked for: from row 2 of 3 a request
    // for 5 moves 1. The sign is kept going back, so -10 from row 3 gives -2 further down.
    EXPECT_EQ(ds->MoveBy(5), 1) << "stops at the last record";
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(currentId(*ds), 3);
    ds->Next();
    EXPECT_EQ(currentId(*ds), 3) << "Next at the end keeps the record";
    ds->Prior();
    EXPECT_EQ(currentId(*ds), 2);
    ds->Last();
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(ds->RecNo(), 3);
    EXPECT_EQ(ds->MoveBy(-10), -2);
    EXPECT_TRUE(ds->Bof());
    ds->SetRecNo(2);
    EXPECT_EQ(currentId(*ds), 2);
    // Comes last because ids() walks the cursor off to the end.
    EXPECT_EQ(ids(*ds), (std::vector<int>{1, 2, 3}));
}

TEST(DataSet, MovingToARowByNumberOrBookmarkLeavesTheEnds)
{
    // The other rows are appended here rather than through makePeople, because makePeople finishes
    // with First() and would clear the end state this test starts from.
    auto ds = makePeople({{1, text("a")}});
    for (int id : {2, 3}) {
        ds->Append();
        ds->FieldByName(text("ID"))->SetAsInteger(id);
        ds->Post();
    }
    // Jumping to a row by number has to drop the Eof state the last append left. Were it kept,
    // Next would take the cursor to be at the end already and stay on row 1.
    ds->SetRecNo(1);
    EXPECT_FALSE(ds->Eof());
    ds->Next();
    EXPECT_EQ(currentId(*ds), 2) << "the appends left the cursor at the end";

    // The mirror case: First sets Bof, and the jump to row 3 has to drop it, or Prior would not
    // move.
    ds->First();
    ds->SetRecNo(3);
    ds->Prior();
    EXPECT_EQ(currentId(*ds), 2);

    // The bookmark is taken by row number, without visiting the row. Reaching row 1 through it
    // from Last must clear Eof just as SetRecNo does.
    const vmx::TBookmark first = ds->GetBookmarkForRecNo(1);
    ds->Last();
    ds->TryGotoBookmark(first);
    EXPECT_EQ(currentId(*ds), 1);
    ds->Next();
    EXPECT_EQ(currentId(*ds), 2);
}

TEST(DataSet, EmptyDataSet)
{
    auto ds = makePeople({});
    EXPECT_TRUE(ds->IsEmpty());
    EXPECT_TRUE(ds->Bof() && ds->Eof());
    EXPECT_EQ(ds->RecordCount(), 0);
    EXPECT_EQ(ds->RecNo(), 0);
    // The two null checks differ when there is no record: the dataset's FieldIsNull answers false,
    // while the field's own IsNull answers true.
    EXPECT_FALSE(ds->FieldIsNull(ds->FieldByName(QStringLiteral("ID")))) << "no current record";
    EXPECT_TRUE(ds->FieldByName(QStringLiteral("ID"))->IsNull());
    EXPECT_THROW(ds->Delete(), EDatabaseError);
}

// ---- Editing ----------------------------------------------------------------------------------

TEST(DataSet, EditPostCancelAndEventOrder)
{
    auto ds = makePeople({{1, text("a")}, {2, text("b")}});
    QStringList events;
    // Builds one handler per event. The list is captured by reference, so the handlers share a
    // single sequence; the name is a copied pointer to a string literal, which outlives them.
    auto log = [&events](const char *name) { return [&events, name](TDataSet &) { events << text(name); }; };
    ds->BeforeEdit = log("BeforeEdit");
    ds->AfterEdit = log("AfterEdit");
    ds->BeforePost = log("BeforePost");
    ds->AfterPost = log("AfterPost");
    ds->BeforeCancel = log("BeforeCancel");
    ds->AfterCancel = log("AfterCancel");
    ds->BeforeInsert = log("BeforeInsert");
    ds->AfterInsert = log("AfterInsert");
    ds->OnNewRecord = log("OnNewRecord");
    ds->BeforeScroll = log("BeforeScroll");
    ds->AfterScroll = log("AfterScroll");
    ds->BeforeDelete = log("BeforeDelete");
    ds->AfterDelete = log("AfterDelete");

    TField *name = ds->FieldByName(QStringLiteral("Name"));
    // Assigning a field outside Edit or Insert throws instead of starting an edit by itself.
    EXPECT_THROW(name->SetAsString(text("x")), EDatabaseError) << "browse state";
    ds->Edit();
    name->SetAsString(text("changed"));
    // While the edit is pending, OldValue still gives the value from before it, and the field
    // itself gives the new one.
    EXPECT_EQ(name->OldValue().toString(), text("a"));
    EXPECT_TRUE(ds->Modified());
    ds->Post();
    EXPECT_EQ(name->AsString(), text("changed"));
    EXPECT_EQ(events, (QStringList{text("BeforeEdit"), text("AfterEdit"), text("BeforePost"), text("AfterPost")}));

    events.clear();
    ds->Edit();
    name->SetAsString(text("discarded"));
    ds->Cancel();
    EXPECT_EQ(name->AsString(), text("changed"));
    // mid(2) skips the BeforeEdit and AfterEdit pair that Edit logged first.
    EXPECT_EQ(events.mid(2), (QStringList{text("BeforeCancel"), text("AfterCancel")}));

    events.clear();
    ds->Next();
    ds->Insert();
    // The first two entries come from Next, the other five from Insert. An insert moves the cursor
    // to a new row, so its scroll events are nested: BeforeScroll follows BeforeInsert, and
    // AfterScroll comes after AfterInsert.
    EXPECT_EQ(events, (QStringList{text("BeforeScroll"), text("AfterScroll"), text("BeforeInsert"),
                                   text("BeforeScroll"), text("OnNewRecord"), text("AfterInsert"),
                                   text("AfterScroll")}));
    ds->FieldByName(QStringLiteral("ID"))->SetAsInteger(9);
    ds->Post();
    EXPECT_EQ(currentId(*ds), 9);
    EXPECT_EQ(ids(*ds), (std::vector<int>{1, 9, 2})) << "inserted before the record that was current";

    // The ids() call above left the cursor on the last row, so the delete that follows removes ID
    // 2, not the ID 9 just inserted.
    events.clear();
    ds->Delete();
    EXPECT_EQ(events, (QStringList{text("BeforeDelete"), text("BeforeScroll"), text("AfterDelete"),
                                   text("AfterScroll")}));
}

TEST(DataSet, CancelOfInsertAndAppendReturnsToTheRecord)
{
    auto ds = makePeople({{1, text("a")}, {2, text("b")}});
    ds->Insert();
    ds->Cancel();
    EXPECT_EQ(currentId(*ds), 1);
    // Append leaves from row 1, yet its Cancel ends on row 2, the last one; cancelling the Insert
    // above ended on the row it started from.
    ds->Append();
    EXPECT_TRUE(ds->FieldByName(QStringLiteral("ID"))->IsNull());
    ds->Cancel();
    EXPECT_EQ(currentId(*ds), 2);
    EXPECT_EQ(ds->RecordCount(), 2);

    // With no row to insert before, Insert must still yield a record that can be posted.
    auto empty = makePeople({});
    empty->Insert();
    empty->FieldByName(QStringLiteral("ID"))->SetAsInteger(5);
    empty->Post();
    EXPECT_EQ(ids(*empty), (std::vector<int>{5}));
}

TEST(DataSet, DeletingTheLastAndTheOnlyRecord)
{
    auto ds = makePeople({{1, text("a")}, {2, text("b")}});
    ds->Last();
    ds->Delete();
    EXPECT_EQ(currentId(*ds), 1) << "the cursor moves back to the new last record";
    ds->Delete();
    EXPECT_EQ(ds->RecordCount(), 0);
    EXPECT_TRUE(ds->IsEmpty());
    EXPECT_EQ(ds->ActiveBuffer(), nullptr) << "the current buffer is empty";
}

// Deleting the first records at once leaves what deleting them one by one leaves: the same
// rows, the cursor on the first of them, the bookmarks of the rest still good; with a filter,
// the first rows it shows go.
TEST(DataSet, DeletingTheFirstRecordsAtOnceAsOneByOne)
{
    // Called twice per case so that both ways of deleting start from equal, independent tables.
    const auto people = [] {
        return makePeople({{1, text("a")}, {2, text("b")}, {3, text("c")}, {4, text("d")}, {5, text("e")}});
    };
    for (const bool filtered : {false, true}) {
        // The counts cover none, one, some, exactly all five, and more than there are. With the
        // filter on, four rows show, so 5 already asks for too many.
        for (const int count : {0, 1, 3, 5, 9}) {
            SCOPED_TRACE(testing::Message() << "filtered " << filtered << ", count " << count);
            auto atOnce = people();
            auto oneByOne = people();
            for (TDLMemDataSet *ds : {atOnce.get(), oneByOne.get()}) {
                if (filtered) {
                    // Hides ID 2, a row in the midst of those being deleted, to show that hidden
                    // rows are neither counted nor removed.
                    ds->OnFilterRecord = [](TDataSet &d, bool &accept) {
                        accept = d.FieldByName(QStringLiteral("ID"))->AsInteger() != 2;
                    };
                    ds->SetFiltered(true);
                }
                // Starting from the last row means DeleteFirstRecords must itself bring the cursor
                // to the first remaining row.
                ds->Last();
            }
            const TBookmark last = atOnce->GetBookmark();
            // The link is attached after the filter and the move, so a "changed" entry in its log
            // can come from the deletion alone.
            TDataSource source;
            source.SetDataSet(atOnce.get());
            RecordingLink link;
            link.SetDataSource(&source);
            atOnce->DeleteFirstRecords(count);
            oneByOne->First();
            // Stops early once no shown row is left, since Delete on an empty dataset throws.
            for (int i = 0; i < count && !oneByOne->IsEmpty(); ++i)
                oneByOne->Delete();
            oneByOne->First();

            EXPECT_EQ(atOnce->RecordCount(), oneByOne->RecordCount());
            EXPECT_EQ(atOnce->IsEmpty(), oneByOne->IsEmpty());
            if (!oneByOne->IsEmpty()) {
                EXPECT_EQ(currentId(*atOnce), currentId(*oneByOne));
                EXPECT_TRUE(atOnce->Bof());
            }
            if (count > 0) {
                EXPECT_TRUE(link.log.contains(QStringLiteral("changed"))) << "a grid hears of the rows gone";
            }
            // The bookmark points at ID 5, the last row to go, so it stays valid exactly as long
            // as some shown row remains.
            EXPECT_EQ(atOnce->BookmarkValid(last), oneByOne->RecordCount() > 0);
            EXPECT_EQ(ids(*atOnce), ids(*oneByOne));
            // Dropping the filter brings hidden rows back into the comparison. With count 3, IDs
            // 1, 3 and 4 go: the filtered view holds 5, the full store 2 and 5.
            atOnce->SetFiltered(false);
            oneByOne->SetFiltered(false);
            EXPECT_EQ(ids(*atOnce), ids(*oneByOne));
        }
    }
}

namespace {

// A memory dataset whose store refuses the first posts, like a database that is busy.
class FlakyDataSet : public TDLMemDataSet
{
public:
    using TDLMemDataSet::TDLMemDataSet;
    // How many more posts to refuse. Each refusal takes one off, and at zero posts go through to
    // the memory store.
    int failuresLeft = 0;

protected:
    void InternalPost() override
    {
        if (failuresLeft > 0) {
            --failuresLeft;
            throw EDatabaseError(QStringLiteral("database is locked"));
        }
        TDLMemDataSet::InternalPost();
    }
};

} // namespace

TEST(DataSet, RequiredFieldsAndPostErrorActions)
{
    FlakyDataSet ds;
    ds.FieldDefs().Add(QStringLiteral("ID"), ftInteger, 0, true);
    ds.Open();
    ds.Append();
    // The failed post leaves the new record pending, so the next line can still fill in its ID.
    EXPECT_THROW(ds.Post(), EDatabaseError) << "a required field without a value";
    ds.FieldByName(QStringLiteral("ID"))->SetAsInteger(1);

    struct Case
    {
        TDataAction action;
        int failures;
        bool posted;
        bool aborted;
    } cases[] = {{daFail, 1, false, false}, {daAbort, 1, false, true}, {daRetry, 2, true, false}};
    // All the cases work on the same pending record: daFail and daAbort leave it in insert state
    // for the next one, and daRetry finally stores it. That is why daRetry comes last and the
    // count at the end is 1. With two failures it tries three times and calls the handler twice.
    for (const Case &c : cases) {
        ds.failuresLeft = c.failures;
        int calls = 0;
        ds.OnPostError = [&](TDataSet &, const Exception &e, TDataAction &action) {
            ++calls;
            EXPECT_EQ(e.message(), text("database is locked"));
            action = c.action;
        };
        // The two flags tell the outcomes apart: daAbort ends in EAbort, daFail in the store's own
        // EDatabaseError, and a successful retry in neither.
        bool aborted = false;
        bool failed = false;
        try {
            ds.Post();
        } catch (const EAbort &) {
            aborted = true;
        } catch (const EDatabaseError &) {
            failed = true;
        }
        EXPECT_EQ(calls, c.failures);
        EXPECT_EQ(aborted, c.aborted);
        EXPECT_EQ(failed, !c.posted && !c.aborted);
        EXPECT_EQ(ds.State(), c.posted ? dsBrowse : dsInsert);
    }
    EXPECT_EQ(ds.RecordCount(), 1);
}

TEST(DataSet, CalculatedFieldsAreComputedOnFetchAndEdit)
{
    TDLMemDataSet ds;
    auto *id = CreateField<TIntegerField>(ds, QStringLiteral("ID"));
    auto *twice = CreateField<TIntegerField>(ds, QStringLiteral("Twice"));
    // The kind is set before Open, while the fields are still being defined.
    twice->SetFieldKind(fkCalculated);
    // Computes nothing while ID has no value, as on a freshly appended record.
    ds.OnCalcFields = [&](TDataSet &) {
        if (!id->IsNull())
            twice->SetAsInteger(id->AsInteger() * 2);
    };
    ds.Open();
    ds.Append();
    id->SetAsInteger(21);
    EXPECT_EQ(twice->AsInteger(), 42) << "recomputed when a data field changes";
    ds.Post();
    // Moving to the row again reads it back from the store, which checks the computation on fetch
    // rather than on a field change.
    ds.First();
    EXPECT_EQ(twice->AsInteger(), 42);
    EXPECT_THROW(twice->SetAsInteger(1), EDatabaseError) << "browse state";
}

TEST(DataSet, ClosingWithAFailedPostCancelsAndReports)
{
    // Declared before the dataset, so the capture is still in place when the dataset is destroyed.
    HandlerCapture handler;
    auto ds = makePeople({{1, text("a")}});
    ds->BeforePost = [](TDataSet &) { throw EDatabaseError(QStringLiteral("disk full")); };
    ds->Edit();
    ds->FieldByName(QStringLiteral("Name"))->SetAsString(text("lost"));
    // Close first tries to post the pending edit. When BeforePost throws, the edit is cancelled
    // and the dataset closes anyway; the error goes to the process-wide handler, not to the
    // caller.
    ds->Close();
    EXPECT_FALSE(ds->Active());
    EXPECT_EQ(handler.messages, QStringList{text("disk full")}) << "the lost edit is reported";
}

// ---- Controls and links -----------------------------------------------------------------------

TEST(DataSet, DisableControlsNestsAndSendsOneChangeAtTheEnd)
{
    auto ds = makePeople({{1, text("a")}, {2, text("b")}, {3, text("c")}});
    TDataSource source;
    source.SetDataSet(ds.get());
    RecordingLink link;
    link.SetDataSource(&source);
    // Attaching to a dataset that is already open sends the link one notice of the active state.
    EXPECT_EQ(link.log, QStringList{text("active=1")});
    link.log.clear();

    ds->Next();
    EXPECT_EQ(link.log, QStringList{text("scrolled 1")});
    link.log.clear();

    // The calls are counted, so two disables need two enables. Next and Prior in between bring the
    // cursor back to where it was, and the last enable still sends a single "changed".
    ds->DisableControls();
    ds->DisableControls();
    ds->Next();
    ds->EnableControls();
    ds->Prior();
    EXPECT_TRUE(link.log.isEmpty()) << "still disabled after one EnableControls";
    ds->EnableControls();
    EXPECT_EQ(link.log, QStringList{text("changed")});
    link.log.clear();

    ds->Edit();
    ds->FieldByName(QStringLiteral("Name"))->SetAsString(text("z"));
    ds->Post();
    // Starting the edit gives a state notice and one for the whole record, the assignment names
    // its field, and Post ends the edit with a general change.
    EXPECT_EQ(link.log, (QStringList{text("editing=1"), text("record -"), text("record Name"),
                                     text("editing=0"), text("changed")}));
    link.log.clear();
    ds->Close();
    EXPECT_EQ(link.log, QStringList{text("active=0")});
    EXPECT_FALSE(link.Active());
}

TEST(DataSet, BufferCountFollowsTheLinks)
{
    auto ds = makePeople({{1, text("a")}});
    TDataSource source;
    source.SetDataSet(ds.get());
    EXPECT_EQ(ds->DataLinkBufferCount(), 1);
    {
        // The inner scope destroys the link while source and dataset live on, so the count must
        // fall from 25 back to 1.
        RecordingLink grid;
        grid.SetDataSource(&source);
        grid.SetBufferCount(25);
        EXPECT_EQ(ds->DataLinkBufferCount(), 25);
    }
    EXPECT_EQ(ds->DataLinkBufferCount(), 1) << "a destroyed link leaves its source";
}

TEST(DataSet, MasterLinkFollowsTheMasterRecord)
{
    auto master = makePeople({{1, text("a")}, {2, text("b")}});
    auto detail = makePeople({});
    TDataSource source;
    source.SetDataSet(master.get());
    TMasterDataLink link(detail.get());
    std::vector<int> seen;
    int disabled = 0;
    // The handlers are set before the link is connected, so the list also holds the master's first
    // record, 1, ahead of the 2 that Next brings.
    link.OnMasterChange = [&] { seen.push_back(link.Fields().at(0)->AsInteger()); };
    link.OnMasterDisable = [&] { ++disabled; };
    link.SetFieldNames(QStringLiteral("ID"));
    link.SetDataSource(&source);
    master->Next();
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    // Drops calls made while the link was being set up, so that only those from Close are counted.
    disabled = 0;
    master->Close();
    EXPECT_EQ(disabled, 1);
}

// ---- Filtering --------------------------------------------------------------------------------

TEST(DataSet, FilterRecordEventHidesRowsAndCountsThePassingOnes)
{
    auto ds = makePeople({{1, text("a")}, {2, text("b")}, {3, text("c")}, {4, text("d")}, {5, text("e")}});
    ds->OnFilterRecord = [](TDataSet &d, bool &accept) { accept = d.FieldByName(QStringLiteral("ID"))->AsInteger() % 2 == 1; };
    ds->SetFiltered(true);
    EXPECT_EQ(ids(*ds), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(ds->RecordCount(), 3);
    ds->Last();
    // Row numbers count shown rows alone: ID 5 is the third of 1, 3, 5, and number 2 is ID 3.
    EXPECT_EQ(ds->RecNo(), 3);
    ds->SetRecNo(2);
    EXPECT_EQ(currentId(*ds), 3);

    // A posted record that no longer passes: the current record moves back to an accepted one.
    ds->Edit();
    // 30 is even, so the filter now rejects the row being edited.
    ds->FieldByName(QStringLiteral("ID"))->SetAsInteger(30);
    ds->Post();
    EXPECT_EQ(currentId(*ds), 1);
    EXPECT_EQ(ds->RecordCount(), 2);
    ds->Append();
    ds->FieldByName(QStringLiteral("ID"))->SetAsInteger(7);
    ds->Post();
    EXPECT_EQ(ds->RecordCount(), 3);
    EXPECT_EQ(ds->RecNo(), 3);
    EXPECT_EQ(ids(*ds), (std::vector<int>{1, 5, 7}));

    ds->SetFiltered(false);
    // The edited row kept its place in the store: 30 stands where 3 was, between 2 and 4.
    EXPECT_EQ(ids(*ds), (std::vector<int>{1, 2, 30, 4, 5, 7}));
}

TEST(DataSet, RefreshKeepsTheRowsOfAMemoryDataSet)
{
    auto ds = makePeople({{1, text("a")}, {2, text("b")}});
    ds->Next();
    int opens = 0;
    ds->AfterOpen = [&](TDataSet &) { ++opens; };
    // The rows exist only in memory, so a refresh by closing and opening would lose them. The
    // AfterOpen count shows that no reopening took place.
    ds->Refresh();
    EXPECT_EQ(opens, 0);
    EXPECT_EQ(currentId(*ds), 2);
    EXPECT_EQ(ds->RecordCount(), 2);
    bool has = false;
    TDLDataSetData *store = ds->RecordStore();
    // Reads row 0 of the store while the cursor stays on the second row; the has argument reports
    // whether a value was there.
    EXPECT_EQ(ds->ReadRecordValue(store->GetItems(0), ds->FieldByName(QStringLiteral("Name")), has), Value(text("a")))
        << "a view reads any row by position";
    EXPECT_TRUE(has);
}

TEST(DataSet, ChangingTheFilterKeepsTheRowsOfAMemoryDataSet)
{
    auto ds = makePeople({{1, text("a")}, {2, text("b")}});
    int opens = 0;
    int changes = 0;
    ds->AfterOpen = [&](TDataSet &) { ++opens; };
    TDataSource source;
    source.SetDataSet(ds.get());
    source.OnDataChange = [&](TDataSource &, TField *) { ++changes; };
    // Filtered is already off, so this call must not send a notice.
    ds->SetFiltered(false);
    EXPECT_EQ(changes, 0) << "setting Filtered to its value changes nothing";
    ds->OnFilterRecord = [](TDataSet &d, bool &accept) { accept = d.FieldByName(QStringLiteral("ID"))->AsInteger() == 2; };
    ds->SetFiltered(true);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(opens, 0) << "closing would free the only copy of the rows";
    // The cursor stood on ID 1, which the filter now hides, so it moves to the first accepted row.
    EXPECT_EQ(currentId(*ds), 2);
    ds->SetFiltered(true);
    EXPECT_EQ(changes, 1);
}

namespace {

// A stand-in for the filter language: understands only "<identifier> = '<text>'".
class EqualsExpression : public TDLFilterExpression
{
public:
    explicit EqualsExpression(Hooks hooks) : m_hooks(std::move(hooks)) {}
    void SetText(const QString &text) override { m_text = text; }
    Value Execute() override
    {
        // For "[Name] = 'a'" the identifier is "[Name]", brackets included, and the literal loses
        // its first and last character to become a. Taking the brackets or quotes off the field
        // name is left to the dataset's identifier hook, which is what the test checks.
        const QString ident = m_text.section(u'=', 0, 0).trimmed();
        const QString literal = m_text.section(u'=', 1).trimmed().mid(1).chopped(1);
        Value v;
        m_hooks.identifier(ident, v);
        return Value(v.toString() == literal);
    }
    void SetCaseInsensitive(bool) override {}
    void SetDateFormat(const QString &) override {}
    void SetTimeFormat(const QString &) override {}
    void SetDecimalSeparator(QChar) override {}

private:
    Hooks m_hooks;
    QString m_text;
};

} // namespace

TEST(DataSet, FilterTextNamesFieldsInBracketsOrQuotes)
{
    // The dataset picks up its expression inside makePeople, while the factory is set. Clearing
    // the factory right after does not affect it, but the second dataset below is made without any
    // filter language.
    SetFilterExpressionFactory([](TDLFilterExpression::Hooks hooks) { return std::make_unique<EqualsExpression>(std::move(hooks)); });
    auto ds = makePeople({{1, text("a")}, {2, text("b")}, {3, text("a")}});
    SetFilterExpressionFactory({});
    ds->SetFilterText(QStringLiteral("[Name] = 'a'"));
    ds->SetFiltered(true);
    EXPECT_EQ(ids(*ds), (std::vector<int>{1, 3}));
    // The filter is already on, so the new text takes effect at once.
    ds->SetFilterText(QStringLiteral("\"Name\" = 'b'"));
    EXPECT_EQ(ids(*ds), (std::vector<int>{2}));

    auto plain = makePeople({{1, text("a")}});
    plain->SetFilterText(QStringLiteral("Name = 'a'"));
    // Setting the text alone is accepted; the missing language shows when the filter is switched
    // on.
    EXPECT_THROW(plain->SetFiltered(true), EDatabaseError) << "no filter language: no silent pass";
    // The tests after this one filter with the real language.
    RegisterFilterExpressionLanguage();
}

// ---- Locate and Lookup ------------------------------------------------------------------------

TEST(DataSet, LocateOptionsApplyToWideStrings)
{
    // A null QString leaves Name unset, so row 4 holds NULL there.
    auto ds = makePeople({{1, text("Anna")}, {2, text("Bernd  ")}, {3, text("Zoë")}, {4, QString()}});
    struct Case
    {
        Value key;
        unsigned options;
        int expected; // 0: not found
    } cases[] = {
        {Value(text("bernd")), 0, 0},
        {Value(text("bernd")), loCaseInsensitive, 2},
        {Value(text("Ber")), loPartialKey, 2},
        {Value(text("zo")), loCaseInsensitive | loPartialKey, 3},
        {Value(text("Bernd")), 0, 2}, // trailing blanks do not count
        {Value::null(), 0, 0}, // a NULL key gives no key values at all
        {Value(text("Anna")), 0, 1},
    };
    for (const Case &c : cases) {
        // Row 4 is a neutral start that no case looks for, so a failed search can be seen to leave
        // the cursor alone. The key "zo" needs both options to reach row 3: one for the capital Z,
        // the other for the letter left over.
        ds->Last();
        const bool found = ds->Locate(QStringLiteral("Name"), c.key, c.options);
        EXPECT_EQ(found, c.expected != 0) << c.key.toString().toStdString();
        if (c.expected) {
            EXPECT_EQ(currentId(*ds), c.expected);
        } else {
            EXPECT_EQ(currentId(*ds), 4) << "a failed Locate leaves the cursor";
        }
    }
    EXPECT_TRUE(ds->Locate(QStringLiteral("ID"), Value(qint64(3)), 0));
    // Several fields are separated by semicolons, and the key is a list of values in the same
    // order.
    EXPECT_TRUE(ds->Locate(QStringLiteral("ID;Name"), Value(std::vector<Value>{Value(1), Value(text("Anna"))}), 0));
    EXPECT_EQ(currentId(*ds), 1);
}

TEST(DataSet, LocateEdgeCases)
{
    auto ds = makePeople({{1, text("a")}, {2, text("b")}, {3, text("c")}});
    ds->Next();
    TDataSource source;
    source.SetDataSet(ds.get());
    RecordingLink link;
    link.SetDataSource(&source);
    link.log.clear();
    EXPECT_TRUE(ds->Locate(QStringLiteral("ID"), Value(2), 0));
    // The log is joined into one string because the scroll entries carry a distance, so an exact
    // list lookup would miss them.
    EXPECT_FALSE(link.log.join(u' ').contains(text("scrolled"))) << "the current record does not scroll";

    // A key with too few values counts as not found, whereas an unknown field name throws.
    EXPECT_FALSE(ds->Locate(QStringLiteral("ID;Name"), Value(3), 0)) << "two fields, one value";
    EXPECT_EQ(currentId(*ds), 2);
    EXPECT_FALSE(ds->Locate(QStringLiteral("ID"), Value::null(), 0)) << "a NULL key on one field";
    EXPECT_THROW(ds->Locate(QStringLiteral("Missing"), Value(1), 0), EDatabaseError);

    // Lookup returns a null Value when nothing matches, and the cursor stays on row 2.
    EXPECT_TRUE(ds->Lookup(QStringLiteral("ID"), Value(7), QStringLiteral("Name")).isNull());
    EXPECT_EQ(currentId(*ds), 2);
    EXPECT_EQ(ds->Lookup(QStringLiteral("ID"), Value(3), QStringLiteral("Name")), Value(text("c")));
    const Value both = ds->Lookup(QStringLiteral("Name"), Value(text("a")), QStringLiteral("ID;Name"));
    // Asking for several result fields gives a list in the order of the names. The assertion stops
    // the test before an index past the end could be read.
    ASSERT_EQ(both.items().size(), 2u);
    EXPECT_EQ(both.items()[0].toInt32(), 1);
}

// ---- Bookmarks --------------------------------------------------------------------------------

TEST(DataSet, BookmarksFollowTheirRowsThroughSortAndDelete)
{
    auto ds = makePeople({{1, text("d")}, {2, text("c")}, {3, text("b")}, {4, text("a")}});
    ds->SetRecNo(3);
    const TBookmark third = ds->GetBookmark();
    ds->First();
    const TBookmark first = ds->GetBookmark();
    ds->Next();
    const TBookmark second = ds->GetBookmark();
    EXPECT_LT(ds->CompareBookmarks(first, second), 0);
    EXPECT_EQ(ds->CompareBookmarks(second, second), 0);
    // An empty bookmark sorts before one that points to a row.
    EXPECT_LT(ds->CompareBookmarks(TBookmark(), second), 0);

    ds->First();
    ds->Delete(); // rows before the bookmarked one go away
    // Sort belongs to TDLListData, not to the type RecordStore returns. The static_cast does no
    // check, so it relies on the memory dataset keeping its rows in such a list. The names left
    // are c, b and a, which puts ID 3 in the middle.
    static_cast<TDLListData *>(ds->RecordStore())->Sort(ds->FieldByName(QStringLiteral("Name")), true);
    ds->GotoBookmark(third);
    EXPECT_EQ(currentId(*ds), 3);
    EXPECT_EQ(ds->RecNo(), 2) << "after the sort the row is second";

    EXPECT_FALSE(ds->BookmarkValid(first));
    EXPECT_TRUE(ds->BookmarkValid(third));
    // A try block instead of EXPECT_THROW, because the message is checked as well.
    try {
        ds->GotoBookmark(first);
        FAIL() << "a deleted row's bookmark resolved";
    } catch (const EBookmarkError &e) {
        EXPECT_EQ(e.message(), text("Bookmark not found"));
    }
    EXPECT_EQ(currentId(*ds), 3);
    ds->TryGotoBookmark(first);
    EXPECT_EQ(currentId(*ds), 3) << "TryGotoBookmark tolerates it";
    EXPECT_EQ(ds->GetBookmarkForRecNo(2), third);
}

// ---- Copying ----------------------------------------------------------------------------------

TEST(DataSet, CopyRecsKeepsNullAndEmptyApart)
{
    // Row 1 has an empty name and row 2 none: makePeople skips a null QString but stores an empty
    // one.
    auto source = makePeople({{1, text("")}, {2, QString()}, {3, text("x")}});
    source->SetRecNo(2);
    TDLMemDataSet target;
    target.AssignFields(source->Fields());
    EXPECT_EQ(target.FieldDefs().Count(), 2);
    EXPECT_EQ(target.FieldDefs()[0]->DataType, ftInteger);
    // The target is never opened explicitly; after AssignFields, CopyRecs can fill it as it is.
    target.CopyRecs(*source);
    EXPECT_EQ(datatest::currentId(*source), 2) << "the source returns to its record";
    EXPECT_EQ(ids(target), (std::vector<int>{1, 2, 3}));
    target.First();
    EXPECT_FALSE(target.FieldByName(QStringLiteral("Name"))->IsNull());
    target.Next();
    EXPECT_TRUE(target.FieldByName(QStringLiteral("Name"))->IsNull());
    source->Close();
    EXPECT_THROW(target.CopyRecord(*source), Exception);
}

TEST(DataSet, ParamsByName)
{
    TParams params;
    params.CreateParam(ftInteger, QStringLiteral("Id"))->SetValue(Value(5));
    // The name was given as "Id" and is found as "ID", so letter case does not count.
    EXPECT_EQ(params.ParamByName(QStringLiteral("ID"))->GetValue(), Value(5));
    EXPECT_THROW(params.ParamByName(QStringLiteral("other")), EDatabaseError);
    TParam *p = params.CreateParam(ftUnknown, QStringLiteral("t"));
    EXPECT_FALSE(p->Bound());
    p->SetValue(Value(text("x")));
    // A parameter of unknown type takes its type from the value assigned, here text.
    EXPECT_EQ(p->DataType, ftWideString);
}

namespace {

// Opens up the services the dataset offers its descendants.
class OpenDataSet : public TDLMemDataSet
{
public:
    using TDLMemDataSet::CheckModifyState;
    using TDLMemDataSet::SetCanModify;
};

} // namespace

TEST(DataSet, ModifyStateChecks)
{
    OpenDataSet ds;
    ds.FieldDefs().Add(QStringLiteral("ID"), ftInteger);
    ds.Open();
    // Returns the text of the refusal, or an empty string when modifying is allowed.
    const auto message = [&ds]() -> QString {
        try {
            ds.CheckModifyState();
        } catch (const Exception &e) {
            return e.message();
        }
        return QString();
    };
    EXPECT_EQ(message(), text("Not editing"));
    ds.Append();
    EXPECT_EQ(message(), QString());
    // The permission is withdrawn with the insert already under way; the check looks at it again
    // on each call, and the wording follows the current state, insert or edit.
    ds.SetCanModify(false);
    EXPECT_EQ(message(), text("Can not insert"));
    ds.SetCanModify(true);
    ds.FieldByName(QStringLiteral("ID"))->SetAsInteger(1);
    ds.Post();
    ds.Edit();
    ds.SetReadOnly(true);
    EXPECT_EQ(message(), text("Can not edit"));
    // Leaving the edit still works on a dataset that has become read-only.
    ds.Cancel();
    EXPECT_THROW(ds.Edit(), EDatabaseError) << "a read-only dataset refuses edits";
}

TEST(DataSet, PostReturnsToTheRecordByItsKey)
{
    auto ds = makePeople({{1, text("a")}, {2, text("b")}, {3, text("c")}});
    ds->SetKeyFieldNames(QStringLiteral("ID"));
    ds->Last();
    // Inserting from the last row puts the new one before it, so ID 9 takes row number 3 and ID 3
    // moves to fourth.
    ds->Insert();
    ds->FieldByName(QStringLiteral("ID"))->SetAsInteger(9);
    ds->Post();
    EXPECT_EQ(currentId(*ds), 9);
    EXPECT_EQ(ds->RecNo(), 3);
    ds->Edit();
    ds->FieldByName(QStringLiteral("Name"))->SetAsString(text("z"));
    ds->Post();
    EXPECT_EQ(currentId(*ds), 9) << "located again by its key values";
    EXPECT_EQ(ids(*ds), (std::vector<int>{1, 2, 9, 3}));
}

TEST(DataSet, IndexDefinitions)
{
    // Index definitions are plain descriptions here: the dataset has no fields and is never
    // opened.
    TDLMemDataSet ds;
    ds.IndexDefs().Add(QStringLiteral("pk"), QStringLiteral("ID"), ixPrimary | ixUnique);
    ds.IndexDefs().Add(QStringLiteral("byName"), QStringLiteral("Name"), ixCaseInsensitive | ixDescending);
    ASSERT_NE(ds.IndexDefs().GetPrimaryIndex(), nullptr);
    EXPECT_EQ(ds.IndexDefs().GetPrimaryIndex()->Name, QStringLiteral("pk"));
    // The lookup goes by the indexed fields, not the index name, and "name" finds "Name". The
    // options come back as the combined flags given to Add.
    EXPECT_EQ(ds.IndexDefs().FindIndexForFields(QStringLiteral("name"))->Options, unsigned(ixCaseInsensitive | ixDescending));
    EXPECT_EQ(ds.IndexDefs().FindIndexForFields(QStringLiteral("Other")), nullptr);
}
