// The field-mapping dialog through the services that paste and the table designer ask, driven
// while its exec() runs.
#include "TestSupport.h"
#include "UiTestSupport.h"

#include "Vmx.Button.h"
#include "Vmx.CheckBox.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Labels.h"
#include "Vmx.MemDataSet.h"
#include "Vmx.Panel.h"
#include "Vmx.UI.MapFields.Intf.h"
#include "Vmx.UI.MapFields.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QTableWidget>

using namespace vmx;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Gives each test a source and a destination whose names pair up only when case is ignored: id
// with ID and Name with NAME, while extra and NOTE have no partner. A test calls run() and then
// reads the answer from the two lists.
struct FieldMapping : testing::Test
{
    FieldMapping()
    {
        for (const char *name : {"id", "Name", "extra"})
            CreateField<TWideStringField>(source, s(name), 20);
        for (const char *name : {"ID", "NAME", "NOTE"})
            CreateField<TWideStringField>(dest, s(name), 20);
        // Fields nobody can write get no row.
        CreateField<TWideStringField>(dest, s("RO"), 20)->SetReadOnly(true);
        // Each of these three fields is left out for a different reason: read-only, invisible or
        // calculated. The rows are therefore 0 for ID, 1 for NAME and 2 for NOTE, and the tests
        // rely on those numbers.
        CreateField<TWideStringField>(dest, s("HIDDEN"), 20)->SetVisible(false);
        CreateField<TWideStringField>(dest, s("CALC"), 20)->SetFieldKind(fkCalculated);
    }

    // The dialog's rows as "source>destination".
    static QStringList rowsOf(TfrmFieldMapping *form)
    {
        // A row without a source gives an empty left side, as in ">NOTE".
        QStringList out;
        for (int row = 0; row < form->RowCount(); ++row)
            out << form->SourceField(row) + u'>' + form->DestinationField(row);
        return out;
    }

    // The callback must close the dialog through one of its buttons, because DataMapFields waits
    // for that. Its result is true after OK and false after Cancel. Capturing by reference works
    // since the callback runs before this function returns.
    bool run(const std::function<void(TfrmFieldMapping *)> &act)
    {
        whenModal([&](QWidget *modal) {
            auto *form = qobject_cast<TfrmFieldMapping *>(modal);
            ASSERT_NE(form, nullptr);
            act(form);
        });
        // The data sets go in as source, destination, but the lists as destination, source. Both
        // lists have the same type, so swapping them would still compile.
        return GetMapFields()->DataMapFields(&source, &dest, s("Please review the field mapping for the Paste operation:"),
                                             destFields, sourceFields);
    }

    TDLMemDataSet source;
    TDLMemDataSet dest;
    // The stale entries prove that the service replaces the lists, even when the answer is empty
    // or the dialog is cancelled.
    QStringList sourceFields{s("stale")};
    QStringList destFields{s("stale")};
};

} // namespace

TEST_F(FieldMapping, OpensMappedByNameAndAnswersOnOK)
{
    // The values are copied out inside the callback, while the form is open, and compared once the
    // dialog has closed.
    QStringList shown;
    QString caption;
    QString prompt;
    EXPECT_TRUE(run([&](TfrmFieldMapping *form) {
        shown = rowsOf(form);
        caption = form->Caption();
        prompt = form->FDescriptionLabel->text();
        form->FOKButton->click();
    }));
    // The source's own spelling is what the row's list offers and what the answer names.
    EXPECT_EQ(shown, (QStringList{s("id>ID"), s("Name>NAME"), s(">NOTE")}));
    EXPECT_EQ(caption, s("Field Mapping"));
    EXPECT_EQ(prompt, s("Please review the field mapping for the Paste operation:"));
    // NOTE has no source and appears in neither list, so entry i of one list always belongs to
    // entry i of the other.
    EXPECT_EQ(sourceFields, (QStringList{s("id"), s("Name")}));
    EXPECT_EQ(destFields, (QStringList{s("ID"), s("NAME")}));
}

TEST_F(FieldMapping, ClearAllThenOKAnswersNothingToPaste)
{
    // An empty mapping confirmed with OK still returns true. Only the result tells it apart from a
    // cancel, which empties the lists as well.
    EXPECT_TRUE(run([](TfrmFieldMapping *form) {
        form->FClearButton->click();
        form->FOKButton->click();
    }));
    EXPECT_TRUE(sourceFields.isEmpty());
    EXPECT_TRUE(destFields.isEmpty());
}

TEST_F(FieldMapping, CancelAfterAutoEmptiesTheLists)
{
    EXPECT_FALSE(run([](TfrmFieldMapping *form) {
        // The dialog opens with id and Name already mapped, so the empty lists at the end show
        // that Cancel discards existing pairs.
        form->FAutoButton->click();
        form->FCancelButton->click();
    }));
    EXPECT_TRUE(sourceFields.isEmpty());
    EXPECT_TRUE(destFields.isEmpty());
}

TEST_F(FieldMapping, UserChoiceReachesTheAnswerThroughOK)
{
    EXPECT_TRUE(run([](TfrmFieldMapping *form) {
        // Row 2 is NOTE and gets a source it did not have; row 0 is ID and loses its source
        // through the empty name.
        form->SetSourceField(2, s("extra"));
        form->SetSourceField(0, QString());
        // The refused name leaves row 1 as it was, which is why Name and NAME are still in the
        // answer.
        EXPECT_THROW(form->SetSourceField(1, s("nonesuch")), Exception);
        form->FOKButton->click();
    }));
    EXPECT_EQ(sourceFields, (QStringList{s("Name"), s("extra")}));
    EXPECT_EQ(destFields, (QStringList{s("NAME"), s("NOTE")}));
}

TEST(FieldMappingPickList, QuotedNamesSortByTheirInnerName)
{
    TDLMemDataSet source;
    TDLMemDataSet dest;
    // By inner name and without regard to case the order is Amount, beta, Gamma, zeta. Sorting the
    // raw text would put "Gamma" first, then [Amount], because both the quote and the bracket come
    // before lower-case letters.
    for (const char *name : {"zeta", "[Amount]", "beta", "\"Gamma\""})
        CreateField<TWideStringField>(source, s(name), 20);
    CreateField<TWideStringField>(dest, s("x"), 20);
    TfrmFieldMapping form;
    // No exec() runs here, so the test takes the steps itself: create the components, set the data
    // sets, then call FormShow before reading the list.
    form.InitializeComponents();
    form.SetDataSets(&source, &dest);
    form.FormShow();
    // The empty entry at the top is the choice that leaves a destination without a source.
    EXPECT_EQ(form.PickList(), (QStringList{QString(), s("[Amount]"), s("beta"), s("\"Gamma\""), s("zeta")}));
}

TEST(FieldMappingByName, DesignerMappingStartsFromItsProposal)
{
    // Holds one source name for each destination, in destination order: b is proposed to come from
    // old_b, and c has no source yet.
    QStringList mapping{s("old_b"), QString()};
    whenModal([](QWidget *modal) {
        auto *form = qobject_cast<TfrmFieldMapping *>(modal);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->SourceField(0), s("old_b"));
        form->SetSourceField(1, s("old_a"));
        form->FOKButton->click();
    });
    // Unlike DataMapFields, this call answers in the same list it got the proposal in, and c's
    // slot is now filled with old_a.
    EXPECT_TRUE(MapFields(s("t"), {s("old_a"), s("old_b")}, {s("b"), s("c")}, mapping));
    EXPECT_EQ(mapping, (QStringList{s("old_b"), s("old_a")}));
}

// The choices a pasted text leaves show with the mapping only when it leaves them: a first line
// that may be a header (a header unless unchecked, shown struck through; unchecked, the preview
// shows it as the first row), and what empty cells are (NULL unless chosen otherwise). OK answers them.
TEST_F(FieldMapping, ThePastesChoicesShowWhenOfferedAndOKAnswersThem)
{
    // One record with the values v_id, v_Name and v_extra gives the preview a data row to show
    // beside the first line.
    source.Open();
    source.Append();
    for (const char *name : {"id", "Name", "extra"})
        source.FieldByName(s(name))->SetAsString(s("v_") + s(name));
    source.Post();
    // Does the same as run(), but also passes the options, which carry the offers in and the
    // user's choices back out.
    const auto runWith = [&](TPasteOptions &options, const std::function<void(TfrmFieldMapping *)> &act) {
        whenModal([&](QWidget *modal) {
            auto *form = qobject_cast<TfrmFieldMapping *>(modal);
            ASSERT_NE(form, nullptr);
            act(form);
        });
        return GetMapFields()->DataMapFields(&source, &dest, s("Please review the field mapping for the Paste operation:"),
                                             destFields, sourceFields, &options);
    };
    TPasteOptions none;
    // isHidden() looks at the widget's own hidden state, whereas isVisible() would also depend on
    // its parents.
    EXPECT_TRUE(runWith(none, [](TfrmFieldMapping *form) {
        EXPECT_TRUE(form->FOptionsPanel->isHidden());
        form->FOKButton->click();
    }));

    TPasteOptions offered;
    offered.OfferFirstLine = true;
    // The texts stand in the order of the source fields, so "Nr" belongs to id and shows up in the
    // same preview column as v_id.
    offered.FirstLine = {s("Nr"), s("Bezeichnung"), s("Extra")};
    offered.OfferEmptyCells = true;
    EXPECT_TRUE(runWith(offered, [](TfrmFieldMapping *form) {
        EXPECT_FALSE(form->FFirstLineIsHeader->isHidden());
        EXPECT_TRUE(form->FFirstLineIsHeader->isChecked());
        EXPECT_FALSE(form->FEmptyCells->isHidden());
        EXPECT_EQ(form->FEmptyCells->currentText(), s("NULL"));
        // A header is left out, and shown so: struck through above the rows.
        ASSERT_EQ(form->FPreview->rowCount(), 2);
        EXPECT_EQ(form->FPreview->item(0, 0)->text(), s("Nr"));
        EXPECT_TRUE(form->FPreview->item(0, 0)->font().strikeOut());
        // The row count is two before and after this click: the first line plus the one record.
        // Only the strike-out changes.
        form->FFirstLineIsHeader->click();
        // The first line is a row now: it shows above the others, under the fields it fills.
        ASSERT_EQ(form->FPreview->rowCount(), 2);
        EXPECT_EQ(form->FPreview->item(0, 0)->text(), s("Nr"));
        EXPECT_FALSE(form->FPreview->item(0, 0)->font().strikeOut());
        EXPECT_EQ(form->FPreview->item(1, 0)->text(), s("v_id"));
        // Entry 0 is NULL, as checked above. Entry 1 is the other choice and comes back as
        // EmptyCellsAreText.
        form->FEmptyCells->setCurrentIndex(1);
        form->FOKButton->click();
    }));
    EXPECT_FALSE(offered.FirstLineIsHeader);
    EXPECT_TRUE(offered.EmptyCellsAreText);
}
