// The object editor with widgets: a class with one property of every kind edited end to end,
// the buttons' enabling, Escape, Reset, custom apply, the structure of a generated form, the
// choice of editors and the input query.
#include "ObjectEditorTestClasses.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "Vmx.AlignLayout.h"
#include "Vmx.Button.h"
#include "Vmx.CheckBox.h"
#include "Vmx.ComboBox.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Edit.h"
#include "Vmx.EditorTheme.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Forms.h"
#include "Vmx.InputQuery.h"
#include "Vmx.Labels.h"
#include "Vmx.Memo.h"
#include "Vmx.ObjectEditor.Vcl.h"
#include "Vmx.PageControl.h"
#include "Vmx.PropertyEditors.h"
#include "Vmx.Rtti.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SynMemo.h"
#include "Vmx.SynSQLSyn.h"
#include "Vmx.SyntaxHighlighterList.h"

#include <QApplication>
#include <QGroupBox>
#include <QTableWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace vmx;
using namespace objed;
using testing_support::exceptionMessage;

namespace objed {

// Describes TAllKinds property by property. The order of the Add calls matters: it puts page
// General before Files and group Basics before Choices, which the structure test checks by index.
std::unique_ptr<TObjectViewModel> TAllKindsContext::CreateViewModel(const QMetaObject *sourceClass)
{
    // Compares the meta object's address, so just the exact class is accepted; a subclass gets
    // null as well.
    if (sourceClass != &TAllKinds::staticMetaObject)
        return nullptr;
    auto vm = std::make_unique<TObjectViewModel>();
    vm->Title = QStringLiteral("All kinds");
    vm->ShowResetButton = showReset;
    vm->ShowApplyButton = showApply;
    // The prefixes end in a comma so that a property's own settings can be appended. Parts uses
    // its prefix alone, trailing comma included.
    const QString basics = QStringLiteral("Page=General,Group=Basics,");
    const QString choices = QStringLiteral("Page=General,Group=Choices,");
    vm->Add<TStringProperty>(QStringLiteral("Name"), basics + QStringLiteral("Label=Name"));
    // Min and Max become the limits of the spin edit, here 0 to 10000.
    vm->Add<TProperty>(QStringLiteral("Count"), basics + QStringLiteral("Label=Number of rows,Min=0,Max=10000"));
    // Uses Caption instead of Label: the text belongs to the check box itself and no separate
    // label is made.
    vm->Add<TProperty>(QStringLiteral("Flag"), basics + QStringLiteral("Caption=Enabled"));
    vm->Add<TProperty>(QStringLiteral("Colour"), basics + QStringLiteral("Label=Colour"));
    const QStringList modes{"mdOff", "mdOn", "mdAuto"};
    auto *mode = vm->Add<TPickListProperty>(QStringLiteral("Mode"), choices + QStringLiteral("Label=Mode"));
    mode->SetItems(modes);
    // Runs parallel to the items: index 2 is stored as "mdAuto" and shown as "Automatic".
    mode->SetDisplayValues({"Off", "On", "Automatic"});
    auto *level = vm->Add<TPickListProperty>(QStringLiteral("Level"), choices + QStringLiteral("Label=Level"));
    level->SetItems(modes);
    // Mode and Choice keep the default editor type and become radio groups; this line makes Level
    // a drop-down list.
    level->EditorType = plDropDownList;
    auto *parts = vm->Add<TCheckListProperty>(QStringLiteral("Parts"), choices);
    // The items are the key names of the flags, one check box per bit.
    parts->SetItems({"ptHead", "ptBody", "ptFoot"});
    auto *choice = vm->Add<TPickListProperty>(QStringLiteral("Choice"), choices + QStringLiteral("Label=Choice"));
    choice->SetItems({"red", "green", "blue"});
    const QString files = QStringLiteral("Page=Files,");
    vm->Add<TDirectoryNameProperty>(QStringLiteral("Folder"), files + QStringLiteral("Label=Folder"));
    vm->Add<TFileNameProperty>(QStringLiteral("File"), files + QStringLiteral("Label=Database file"));
    vm->Add<TFieldListProperty>(QStringLiteral("Fields"), files + QStringLiteral("Label=Key"));
    vm->Add<TProperty>(QStringLiteral("Font"), files + QStringLiteral("Label=Font"));
    // The property is described but hidden, so neither an edit nor a label may appear for it.
    vm->Add<TStringProperty>(QStringLiteral("Ident"), files + QStringLiteral("Label=Hidden,ShowInEditor=False"));
    vm->Add<TProperty>(QStringLiteral("Lines"), files + QStringLiteral("Label=Lines"));
    // MultiLine asks for a memo and Syntax for highlighting; together they give the SQL editor
    // named mmoSql.
    vm->Add<TStringProperty>(QStringLiteral("Sql"), files + QStringLiteral("Label=SQL,MultiLine=True,Syntax=SQL"));
    return vm;
}

// An empty list means valid. Old messages are cleared first, so a corrected object does not keep
// its earlier error. The cast relies on CreateViewModel refusing classes other than TAllKinds.
void TAllKindsContext::Validate(QObject *source, QStringList &errors)
{
    errors.clear();
    if (requireName && static_cast<TAllKinds *>(source)->Name().isEmpty())
        errors.append(QStringLiteral("Name is required"));
}

} // namespace objed

namespace {

// A dialog built for TAllKinds, not yet shown.
struct Dialog
{
    // Creates the form container and then builds the view in it, which hands back the helper. No
    // object is being edited yet: a test must call SetSource before it reads the buffer or expects
    // values in the controls.
    explicit Dialog(std::shared_ptr<TAllKindsContext> ctx = std::make_shared<TAllKindsContext>())
        : context(std::move(ctx))
    {
        owner = ObjectEditorClass()->CreateFormContainer(QStringLiteral("TAllKinds_Editor"));
        // Borrowed from owner, which alone deletes the form.
        form = static_cast<TVmxForm *>(owner.get());
        TObjectEditorHelper *made = nullptr;
        ObjectEditorClass()->MakeObjectView(&TAllKinds::staticMetaObject, form, made, context);
        helper = static_cast<TVclHelper *>(made);
    }
    template <class T>
    T *find(const QString &name) const
    {
        // Reports a missing control by name and still returns null, as the check is not fatal.
        T *w = form->findChild<T *>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    // The cast holds because the view is always built for TAllKinds. The result is the working
    // copy, not the object given to SetSource.
    TAllKinds *buffer() const { return static_cast<TAllKinds *>(helper->Buffer()); }

    // Declared before owner and therefore destroyed after it, so the context is still held while
    // the form goes away.
    std::shared_ptr<TAllKindsContext> context;
    std::unique_ptr<QObject> owner;
    TVmxForm *form;
    TVclHelper *helper;
};

} // namespace

namespace objed {
// Records the apply events in order; On raises when told to.
class TApplyRecorder : public QObject
{
    Q_OBJECT
public:
    // Invokable because TApplyChangesEvent is given the method's name as text; the three methods
    // must keep these names and parameters.
    Q_INVOKABLE void Before(QObject *Sender, QObject *Source, QObject *Target) { calls.append(QStringLiteral("Before")); }
    Q_INVOKABLE void On(QObject *Sender, QObject *Source, QObject *Target)
    {
        // Noted before the throw, so a failing call still shows up in the record.
        calls.append(QStringLiteral("On"));
        if (fail)
            throw Exception(QStringLiteral("disk full"));
        // Source is the edited object and Target the working copy. Just the name is carried over,
        // which lets a test see that Count was not copied by anybody else.
        static_cast<TAllKinds *>(Source)->SetName(static_cast<TAllKinds *>(Target)->Name());
    }
    Q_INVOKABLE void After(QObject *Sender, QObject *Source, QObject *Target) { calls.append(QStringLiteral("After")); }
    QStringList calls;
    bool fail = false;
};
} // namespace objed

TEST(ObjectEditor, EveryKindReachesTheSourceOnlyOnApplyAndCancelRestores)
{
    Dialog d;
    TAllKinds source;
    source.SetName(QStringLiteral("orders"));
    source.SetCount(3);
    source.SetMode(TAllKinds::mdOn);
    source.SetChoice(QStringLiteral("green"));
    source.SetLines({"one", "two"});
    source.SetFields({"id", "first name"});
    source.SetFont(TFont(QStringLiteral("DejaVu Sans"), 10));
    // Makes the working copy and fills the controls. The values set above must be in place by now,
    // as the copy is taken here.
    d.helper->SetSource(&source);

    // The controls show the source.
    EXPECT_EQ(d.find<TVmxEdit>("edtName")->text(), QStringLiteral("orders"));
    EXPECT_EQ(d.find<TVmxSpinEdit>("spnCount")->value(), 3);
    // The list is shown one entry per line, without a line break at the end.
    EXPECT_EQ(d.find<TVmxMemo>("mmoLines")->toPlainText(), QStringLiteral("one\ntwo"));
    EXPECT_EQ(d.find<TVmxEdit>("edtFields")->text(),
              QuoteIdentifier(QStringLiteral("id")) + QStringLiteral(", ") + QuoteIdentifier(QStringLiteral("first name")));
    EXPECT_EQ(d.find<QLabel>("lblFontName")->text(), QStringLiteral("DejaVu Sans, 10"));
    // The buttons are expected in the order of the pick list items, so index 1 is mdOn and index 2
    // mdAuto.
    const QList<TVmxRadioButton *> radios = d.find<QWidget>("pnlMode")->findChildren<TVmxRadioButton *>();
    ASSERT_EQ(radios.size(), 3);
    EXPECT_TRUE(radios[1]->isChecked());
    EXPECT_EQ(radios[2]->text(), QStringLiteral("Automatic"));
    const QList<TVmxRadioButton *> choices = d.find<QWidget>("pnlChoice")->findChildren<TVmxRadioButton *>();
    ASSERT_EQ(choices.size(), 3);
    EXPECT_TRUE(choices[1]->isChecked());
    // Filling the controls from the source must not count as an edit.
    EXPECT_FALSE(d.helper->ApplyButton->isEnabled());

    // A user edits every control.
    d.find<TVmxEdit>("edtName")->setText(QStringLiteral("customers"));
    // The setters called from here on stand in for typing; the controls' change signals have to
    // carry the values to the working copy.
    d.find<TVmxSpinEdit>("spnCount")->setValue(42);
    d.find<TVmxCheckBox>("chkFlag")->click();
    d.find<TVmxColorBox>("clrColour")->SetSelected(TColor::FromRgb(255, 0, 0));
    radios[2]->click();
    // Index 1 of the items is "mdOn", checked in the source after Apply.
    d.find<TVmxComboBox>("cmbLevel")->setCurrentIndex(1);
    const QList<TVmxCheckBox *> parts = d.find<QWidget>("pnlParts")->findChildren<TVmxCheckBox *>();
    ASSERT_EQ(parts.size(), 3);
    // Boxes 0 and 2 are ptHead and ptFoot, so the flags become 1 | 4 = 5.
    parts[0]->click();
    parts[2]->click();
    choices[2]->click();
    d.find<TVmxEdit>("edtFolder")->setText(QStringLiteral("/tmp/db"));
    d.find<TVmxEdit>("edtFile")->setText(QStringLiteral("/tmp/db/a.sqlite"));
    d.find<TVmxMemo>("mmoLines")->setPlainText(QStringLiteral("alpha\nbeta\ngamma"));
    // The SQL memo is the highlighted editor, typed into as a user would.
    auto *sql = d.find<TVmxSynMemo>("mmoSql");
    // The highlighter comes from the setting Syntax=SQL; the gutter is expected along with it.
    EXPECT_NE(qobject_cast<TVmxSynSQLiteSyn *>(sql->Highlighter()), nullptr);
    EXPECT_TRUE(sql->ShowGutter());
    sql->setFocus();
    typeText(sql, QStringLiteral("SELECT 1;"));
    // Return must break the line inside the memo instead of pressing the default OK button, which
    // gives "SELECT 1;\nSELECT 2;" below.
    pressKey(sql, Qt::Key_Return);
    typeText(sql, QStringLiteral("SELECT 2;"));
    // The comma inside the quoted name is no separator: the text must be read back as the two
    // names "a,b" and "c".
    d.helper->findChild<TFieldListPropertyHelper *>()->SetValue(QuoteIdentifier(QStringLiteral("a,b")) + QStringLiteral(", c"));
    // Sets the font through its helper, so no font dialog has to be opened.
    d.helper->findChild<TFontPropertyHelper *>()->SetFont(TFont(QStringLiteral("DejaVu Serif"), 12));

    // Before Apply the edits live in the working copy alone; the source still has its first
    // values.
    EXPECT_EQ(source.Name(), QStringLiteral("orders"));
    EXPECT_EQ(source.Count(), 3);
    EXPECT_TRUE(d.helper->ApplyButton->isEnabled());
    EXPECT_EQ(d.buffer()->Name(), QStringLiteral("customers"));

    d.helper->ApplyButton->click();
    EXPECT_EQ(source.Name(), QStringLiteral("customers"));
    EXPECT_EQ(source.Count(), 42);
    EXPECT_TRUE(source.Flag());
    EXPECT_EQ(source.Colour(), TColor::FromRgb(255, 0, 0));
    EXPECT_EQ(source.Mode(), TAllKinds::mdAuto);
    EXPECT_EQ(source.Level(), TAllKinds::mdOn);
    EXPECT_EQ(source.Parts(), TAllKinds::TParts(TAllKinds::ptHead | TAllKinds::ptFoot));
    EXPECT_EQ(source.Choice(), QStringLiteral("blue"));
    EXPECT_EQ(QString(source.Folder()), QStringLiteral("/tmp/db"));
    EXPECT_EQ(QString(source.File()), QStringLiteral("/tmp/db/a.sqlite"));
    EXPECT_EQ(source.Lines(), (QStringList{"alpha", "beta", "gamma"}));
    EXPECT_EQ(source.Sql(), QStringLiteral("SELECT 1;\nSELECT 2;"));
    EXPECT_EQ(source.Fields(), (QStringList{"a,b", "c"}));
    EXPECT_EQ(source.Font().Name(), QStringLiteral("DejaVu Serif"));
    EXPECT_FALSE(d.helper->ApplyButton->isEnabled()) << "a fresh copy of the source has no changes";

    // Cancel brings the copy, and the controls bound to it, back to the source.
    d.find<TVmxEdit>("edtName")->setText(QStringLiteral("scratch"));
    d.find<TVmxSpinEdit>("spnCount")->setValue(1);
    // "scratch" and 1 were never applied, so Cancel returns to the last applied values,
    // "customers" and 42, not to the ones the test began with.
    d.helper->CancelButton->click();
    EXPECT_EQ(source.Name(), QStringLiteral("customers"));
    EXPECT_EQ(d.buffer()->Name(), QStringLiteral("customers"));
    EXPECT_EQ(d.find<TVmxEdit>("edtName")->text(), QStringLiteral("customers"));
    EXPECT_EQ(d.find<TVmxSpinEdit>("spnCount")->value(), 42);
}

// The memo's highlighter takes its colours from the shared list while a working copy is set. The
// test changes the list once while hooked and once after unhooking, and compares the keyword
// colour.
TEST(ObjectEditor, SqlMemoFollowsTheHighlighterListOnlyWhileHooked)
{
    Dialog d;
    TAllKinds source;
    d.helper->SetSource(&source);
    auto *highlighter = qobject_cast<TVmxSynSQLiteSyn *>(d.find<TVmxSynMemo>("mmoSql")->Highlighter());
    ASSERT_NE(highlighter, nullptr);
    const TColor blue = TColor::FromRgb(0, 0, 255), red = TColor::FromRgb(255, 0, 0);
    struct ListGuard
    {
        // Runs on any way out of the test and empties the shared list, so that coloured sets do
        // not leak into later tests.
        ~ListGuard() { SyntaxHighlighters().Clear(); }
    } guard;

    // A saved set of the theme's darkness arriving in the list recolours the memo at once.
    auto savedSet = [](TColor keyColor) {
        auto set = std::make_unique<TVmxSynSQLiteSyn>();
        // Takes the background from the current editor theme, so that the set matches the theme's
        // darkness, light or dark, and is picked for the memo.
        PaintHighlighterBackground(*set, EditorTheme().GetColor());
        set->KeyAttri()->SetForeground(keyColor);
        return set;
    };
    TVmxSyntaxHighlighterList replacement;
    // release gives up the unique_ptr's ownership and passes the bare pointer on to the list.
    replacement.Add(savedSet(blue).release());
    SyntaxHighlighters().Assign(replacement);
    EXPECT_EQ(highlighter->KeyAttri()->Foreground(), blue);

    // Without a working copy the memo no longer listens.
    d.helper->SetBuffer(nullptr);
    SyntaxHighlighters().Clear();
    SyntaxHighlighters().Add(savedSet(red).release());
    // The list now holds a red set; blue shows that the memo did not follow this last change.
    EXPECT_EQ(highlighter->KeyAttri()->Foreground(), blue);
}

// Runs eight combinations of settings and compares the computed states, and for the form case the
// real buttons too.
TEST(ObjectEditor, ButtonStatesFollowChangesValidityAndContext)
{
    struct Case
    {
        bool acceptSame, change, valid, form;
        bool ok, apply, cancel;
    };
    // The rows follow three rules. OK needs a valid copy and either a change or acceptSame. Apply
    // needs a valid copy and a change. Cancel is enabled by a change or when the form flag is set.
    // Row two (acceptSame, no change, valid, form) thus gives OK on, Apply off, Cancel on.
    const Case cases[] = {
        {false, false, true, true, false, false, true},  {true, false, true, true, true, false, true},
        {false, true, true, true, true, true, true},     {false, true, false, true, false, false, true},
        {true, false, false, true, false, false, true},  {false, false, true, false, false, false, false},
        {false, true, true, false, true, true, true},    {true, true, false, false, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.acceptSame << c.change << c.valid << c.form);
        auto ctx = std::make_shared<TAllKindsContext>();
        ctx->AcceptSameValue = c.acceptSame;
        ctx->requireName = true;
        Dialog d(ctx);
        TAllKinds source;
        // With requireName set, an empty name is what makes the copy invalid.
        source.SetName(c.valid ? QStringLiteral("x") : QString());
        d.helper->SetSource(&source);
        // Changes the working copy directly; its notification is what tells the helper of an edit.
        if (c.change)
            d.buffer()->SetCount(5);
        const auto states = d.helper->ButtonStates(c.form);
        EXPECT_EQ(states.Ok, c.ok);
        EXPECT_EQ(states.Apply, c.apply);
        EXPECT_EQ(states.Cancel, c.cancel);
        // The real buttons are compared in these rows only, since the dialog is a form and its
        // buttons match the states computed with that flag.
        if (c.form) {
            EXPECT_EQ(d.helper->OkButton->isEnabled(), c.ok);
            EXPECT_EQ(d.helper->ApplyButton->isEnabled(), c.apply);
        }
    }
    // Without a context OK waits for nothing.
    TAllKinds source;
    auto owner = ObjectEditorClass()->CreateFormContainer(QStringLiteral("TAllKinds_Editor"));
    TObjectEditorHelper *helper = nullptr;
    ObjectEditorClass()->MakeObjectView(&TAllKinds::staticMetaObject, owner.get(), helper);
    helper->SetSource(&source);
    // Nothing was changed and OK is enabled all the same: the rule about unchanged values comes
    // from the context, and none was passed.
    EXPECT_TRUE(static_cast<TVclHelper *>(helper)->OkButton->isEnabled());
}

TEST(ObjectEditor, ValidatorMemoShowsMessagesWhileTheCopyIsInvalid)
{
    auto ctx = std::make_shared<TAllKindsContext>();
    // A row count above zero is what this test uses to get the memo; the context's default is 0.
    ctx->validatorRows = 2;
    ctx->requireName = true;
    Dialog d(ctx);
    TAllKinds source;
    source.SetName(QStringLiteral("ok"));
    d.helper->SetSource(&source);
    auto *memo = d.find<TVmxMemo>("mmoValidator");
    // The copy starts valid, so the memo exists but is hidden. isHidden is used because the form
    // itself is never shown.
    EXPECT_TRUE(memo->isHidden());
    // The checks follow without processing events, so validation must run within the change
    // notification.
    d.find<TVmxEdit>("edtName")->setText(QString());
    EXPECT_FALSE(memo->isHidden());
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("Name is required"));
    EXPECT_FALSE(d.helper->OkButton->isEnabled());
    EXPECT_FALSE(d.helper->ApplyButton->isEnabled());
    d.find<TVmxEdit>("edtName")->setText(QStringLiteral("fixed"));
    EXPECT_TRUE(memo->isHidden());
    EXPECT_TRUE(d.helper->OkButton->isEnabled());
}

// Escape ends the innermost activity first. The test goes from the cell editor to the drop-down
// list to the form, and the edit "changed" must survive the first two steps.
TEST(ObjectEditor, EscapeCancelsCellEditThenDropDownThenTheDialog)
{
    Dialog d;
    TAllKinds source;
    source.SetName(QStringLiteral("kept"));
    d.helper->SetSource(&source);
    d.form->show();
    // Focus moves only within the active window, and the steps below depend on which widget has
    // the focus.
    QApplication::setActiveWindow(d.form);
    d.find<TVmxEdit>("edtName")->setText(QStringLiteral("changed"));

    // A cell being edited in a grid on the page: only the cell edit ends.
    struct Grid : QTableWidget
    {
        using QTableWidget::QTableWidget;
        // state() is protected in the item view, so a small subclass makes it readable.
        bool editing() const { return state() == EditingState; }
    };
    auto *grid = new Grid(2, 2, static_cast<QWidget *>(d.helper->GetContainer(QStringLiteral("General"))));
    grid->setItem(0, 0, new QTableWidgetItem(QStringLiteral("v")));
    grid->show();
    grid->setFocus();
    grid->editItem(grid->item(0, 0));
    // The cell editor is a child of the grid's viewport. Waiting for it to have the focus ensures
    // that cancelling meets an open cell editor.
    ASSERT_TRUE(testing_support::waitUntil([&] {
        return QApplication::focusWidget() && QApplication::focusWidget()->parentWidget() == grid->viewport();
    }));
    d.helper->CancelClick();
    // Closing the cell editor may need the event loop, hence the wait instead of an immediate
    // check.
    EXPECT_TRUE(testing_support::waitUntil([&] { return !grid->editing(); }));
    EXPECT_TRUE(d.form->isVisible());
    EXPECT_EQ(d.buffer()->Name(), QStringLiteral("changed"));
    // Removes the grid before the next step, so that it cannot hold the focus any longer.
    delete grid;

    // A dropped-down combo box: only the list closes.
    auto *combo = d.find<TVmxComboBox>("cmbLevel");
    combo->setFocus();
    combo->showPopup();
    ASSERT_TRUE(combo->IsDroppedDown());
    // Calls the Cancel action directly, which must treat the open list the same way Escape does.
    d.helper->CancelClick();
    EXPECT_TRUE(testing_support::waitUntil([&] { return !combo->IsDroppedDown(); }));
    EXPECT_TRUE(d.form->isVisible());
    EXPECT_EQ(d.buffer()->Name(), QStringLiteral("changed"));

    // Escape in a plain edit cancels the changes and closes the form with Cancel.
    auto *edit = d.find<TVmxEdit>("edtName");
    edit->setFocus();
    // This time a real key press is sent, which covers the way from the edit to the Cancel action.
    pressKey(edit, Qt::Key_Escape);
    EXPECT_FALSE(d.form->isVisible());
    EXPECT_EQ(d.form->result(), mrCancel);
    EXPECT_EQ(d.buffer()->Name(), QStringLiteral("kept"));
    EXPECT_EQ(source.Name(), QStringLiteral("kept"));
}

// Reset works on the copy and waits for a confirmation. The fake message service supplies the
// answer and records the question, so no message box opens.
TEST(ObjectEditor, ResetAsksAndResetsOnlyTheWorkingCopy)
{
    auto fake = std::make_shared<FakeMessages>();
    ScopedService<IMessageDialog> service(fake);
    auto ctx = std::make_shared<TAllKindsContext>();
    ctx->showReset = true;
    Dialog d(ctx);
    TAllKinds source;
    source.SetCount(1);
    d.helper->SetSource(&source);
    ASSERT_NE(d.helper->ResetButton, nullptr);

    // Answering No must leave the copy at 1, with exactly one question asked.
    fake->answer = mrNo;
    d.helper->ResetButton->click();
    EXPECT_EQ(fake->asked, QStringList{"Reset to default values?"});
    EXPECT_EQ(d.buffer()->Count(), 1);

    fake->answer = mrYes;
    d.helper->ResetButton->click();
    // 7 comes from TAllKinds::Reset. The spin edit follows through the notification, while the
    // source keeps 1 until Apply.
    EXPECT_EQ(d.buffer()->Count(), 7);
    EXPECT_EQ(d.find<TVmxSpinEdit>("spnCount")->value(), 7);
    EXPECT_EQ(source.Count(), 1);
    EXPECT_TRUE(d.helper->ApplyButton->isEnabled());
}

TEST(ObjectEditor, CustomApplyLeavesCopyingToHandlersAndAfterRunsEvenOnFailure)
{
    Dialog d;
    TAllKinds source;
    d.helper->SetSource(&source);
    TApplyRecorder recorder;
    // From here on the helper no longer copies values itself; what reaches the source is up to the
    // handler set with SetOnApplyChanges.
    d.helper->SetCustomApplyChanges(true);
    d.helper->SetBeforeApplyChanges(TApplyChangesEvent(&recorder, "Before"));
    d.helper->SetOnApplyChanges(TApplyChangesEvent(&recorder, "On"));
    d.helper->SetAfterApplyChanges(TApplyChangesEvent(&recorder, "After"));

    d.buffer()->SetName(QStringLiteral("renamed"));
    // The handler copies the name alone, so this 9 never reaches the source and is gone once a new
    // working copy is made.
    d.buffer()->SetCount(9);
    d.helper->Apply();
    EXPECT_EQ(recorder.calls, (QStringList{"Before", "On", "After"}));
    EXPECT_EQ(source.Name(), QStringLiteral("renamed"));
    // The copy is made again from what the handlers left in the source.
    EXPECT_EQ(d.buffer()->Count(), 0);

    recorder.calls.clear();
    recorder.fail = true;
    d.buffer()->SetName(QStringLiteral("again"));
    // Remembered to show that a failed apply keeps the very same working copy, so the user's edits
    // are not lost.
    QObject *copy = d.helper->Buffer();
    EXPECT_EQ(exceptionMessage([&] { d.helper->Apply(); }), QStringLiteral("disk full"));
    // After is called even though On has thrown, and the exception still reaches the caller of
    // Apply.
    EXPECT_EQ(recorder.calls, (QStringList{"Before", "On", "After"}));
    EXPECT_EQ(d.helper->Buffer(), copy);
    EXPECT_EQ(d.buffer()->Name(), QStringLiteral("again"));
}

TEST(ObjectEditor, TwoPagesTwoGroupsStructure)
{
    Dialog d;
    TAllKinds source;
    d.helper->SetSource(&source);
    EXPECT_EQ(d.form->objectName(), QStringLiteral("TAllKinds_Editor"));
    EXPECT_EQ(d.form->windowTitle(), QStringLiteral("All kinds"));

    ASSERT_NE(d.helper->TreeList, nullptr);
    // One entry per page, in the order in which the view model first names them.
    ASSERT_EQ(d.helper->TreeList->topLevelItemCount(), 2);
    EXPECT_EQ(d.helper->TreeList->topLevelItem(0)->text(0), QStringLiteral("General"));
    EXPECT_EQ(d.helper->TreeList->topLevelItem(1)->text(0), QStringLiteral("Files"));
    EXPECT_FALSE(d.helper->PageControl->tabBar()->isHidden());
    EXPECT_EQ(d.helper->PageControl->tabText(1), QStringLiteral("Files"));
    // The page list and the pages follow each other.
    d.helper->TreeList->setCurrentItem(d.helper->TreeList->topLevelItem(1));
    // Selecting in the list switches the page, and the next lines check the way back. Neither
    // direction may undo the other.
    EXPECT_EQ(d.helper->PageControl->currentIndex(), 1);
    EXPECT_EQ(d.helper->TabIndex(), 1);
    d.helper->PageControl->setCurrentIndex(0);
    EXPECT_EQ(d.helper->TreeList->currentItem(), d.helper->TreeList->topLevelItem(0));

    auto *general = static_cast<QWidget *>(d.helper->GetContainer(QStringLiteral("General")));
    auto *files = static_cast<QWidget *>(d.helper->GetContainer(QStringLiteral("Files")));
    ASSERT_TRUE(general && files);
    // The boxes are expected in creation order, that is the order of the groups in the view model.
    const QList<QGroupBox *> boxes = general->findChildren<QGroupBox *>();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0]->title(), QStringLiteral("Basics"));
    EXPECT_EQ(boxes[1]->title(), QStringLiteral("Choices"));
    EXPECT_TRUE(files->findChildren<QGroupBox *>().isEmpty());

    // Check lists and radio groups stand apart by separators; plain editors do not.
    EXPECT_EQ(boxes[0]->findChildren<QFrame *>(QStringLiteral("separator")).size(), 0);
    // The three are the radio groups Mode and Choice and the check list Parts. Level is a
    // drop-down list and gets none.
    EXPECT_EQ(boxes[1]->findChildren<QFrame *>(QStringLiteral("separator")).size(), 3);

    // Hidden from the editor: no control, no label.
    EXPECT_EQ(d.form->findChild<QWidget *>(QStringLiteral("edtIdent")), nullptr);
    EXPECT_EQ(d.form->findChild<QWidget *>(QStringLiteral("lblIdent")), nullptr);
    // No label without a "Label" setting.
    EXPECT_EQ(d.form->findChild<QWidget *>(QStringLiteral("lblFlag")), nullptr);

    // One label width per page: the widest caption + 4.
    auto widthOf = [](QWidget *page) {
        QSet<int> widths;
        int widest = 0;
        for (TVmxLabel *label : page->findChildren<TVmxLabel *>()) {
            // These two labels belong to the font editor's display and are no captions, so they
            // take no part in the common width.
            if (!label->objectName().startsWith(QStringLiteral("lbl")) || label->objectName() == QLatin1String("lblFontName")
                || label->objectName() == QLatin1String("lblSample"))
                continue;
            // A label whose width is not held at its maximum adds -1, so the set equals the one
            // expected value only if all captions are fixed to it. A widest caption of 80 pixels
            // gives 84.
            widths.insert(label->width() == label->maximumWidth() ? label->maximumWidth() : -1);
            widest = std::max(widest, label->fontMetrics().horizontalAdvance(label->text()));
        }
        return std::make_pair(widths, widest + 4);
    };
    const auto [generalWidths, generalExpected] = widthOf(general);
    const auto [filesWidths, filesExpected] = widthOf(files);
    EXPECT_EQ(generalWidths, QSet<int>{generalExpected});
    EXPECT_EQ(filesWidths, QSet<int>{filesExpected});
    // Different widths on the two pages show that the width is worked out per page and not for the
    // whole form.
    EXPECT_NE(generalExpected, filesExpected);

    // Cancel at the right edge, then Apply and OK to its left.
    d.form->show();
    QApplication::processEvents();
    // Positions are read after showing the form and running its events, when the layout has placed
    // the buttons.
    const int ok = d.helper->OkButton->x(), apply = d.helper->ApplyButton->x(), cancel = d.helper->CancelButton->x();
    EXPECT_LT(ok, apply);
    EXPECT_LT(apply, cancel);
    EXPECT_TRUE(d.helper->OkButton->isDefault());
    // With ShowResetButton off the button is not created at all, so code using this pointer has to
    // allow for null.
    EXPECT_EQ(d.helper->ResetButton, nullptr);
    d.form->hide();
}

TEST(ObjectEditor, OnePageHasNoListNoTabsAndNoButtonsEditsTheSourceItself)
{
    class TPlain : public TObjectEditorContext
    {
    public:
        std::unique_ptr<TObjectViewModel> CreateViewModel(const QMetaObject *) override
        {
            auto vm = std::make_unique<TObjectViewModel>();
            // With none of these buttons there is nothing to apply or cancel, so the helper works
            // unbuffered.
            vm->ShowOkButton = vm->ShowCancelButton = vm->ShowApplyButton = false;
            vm->Add<TStringProperty>(QStringLiteral("Name"), QStringLiteral("Label=Name,AlignToClient=True"));
            vm->Add<TProperty>(QStringLiteral("Count"), QStringLiteral("Label=Count"));
            return vm;
        }
    };
    // A plain widget serves as container here; the view does not need a form made by
    // CreateFormContainer.
    QWidget container;
    TObjectEditorHelper *made = nullptr;
    ObjectEditorClass()->MakeObjectView(&TAllKinds::staticMetaObject, &container, made, std::make_shared<TPlain>());
    auto *helper = static_cast<TVclHelper *>(made);
    EXPECT_EQ(helper->TreeList, nullptr);
    EXPECT_TRUE(helper->PageControl->tabBar()->isHidden());
    EXPECT_EQ(helper->OkButton, nullptr);
    EXPECT_EQ(container.findChild<QWidget *>(QStringLiteral("pnlButtons")), nullptr);
    EXPECT_FALSE(helper->Buffered());
    TAllKinds source;
    helper->SetSource(&source);
    // Unbuffered means that no copy is made: the buffer is the source, and typing changes it at
    // once.
    EXPECT_EQ(helper->Buffer(), &source);
    container.findChild<TVmxEdit *>(QStringLiteral("edtName"))->setText(QStringLiteral("direct"));
    EXPECT_EQ(source.Name(), QStringLiteral("direct"));
    // The group holding an AlignToClient property fills the page.
    auto *group = container.findChild<QWidget *>(QStringLiteral("pnlGroup"));
    ASSERT_NE(group, nullptr);
    // Read from the align layout of the group's parent, which is where the alignment is stored.
    EXPECT_EQ(TVmxAlignLayout::of(group->parentWidget())->align(group), TAlign::alClient);
    // The same container can be built again.
    ObjectEditorClass()->MakeObjectView(&TAllKinds::staticMetaObject, &container, made, std::make_shared<TPlain>());
    // The second build must replace the first one's controls; two edits of this name would mean
    // that the old view was left behind.
    EXPECT_EQ(container.findChildren<TVmxEdit *>(QStringLiteral("edtName")).size(), 1);
}

TEST(ObjectEditor, EditorChoice)
{
    struct Case
    {
        const char *property;
        const QMetaObject *kind;
        const char *settings;
        int editorType; // pick lists: TPickListEditorType
        const QMetaObject *editor;
    };
    // The choice depends on the property's type, the kind of description and its settings. Name
    // with MultiLine gets a memo, Ident with MultiLine gets no editor at all. A plain description
    // of an enumeration still selects the combo editor, though building it then fails, as the next
    // test shows.
    const Case cases[] = {
        {"Flag", &TProperty::staticMetaObject, "", 0, &TVclBooleanPropertyEditor::staticMetaObject},
        {"Parts", &TCheckListProperty::staticMetaObject, "", 0, &TVclCheckListPropertyEditor::staticMetaObject},
        {"Count", &TProperty::staticMetaObject, "", 0, &TVclIntegerPropertyEditor::staticMetaObject},
        {"Colour", &TProperty::staticMetaObject, "", 0, &TVclColorPropertyEditor::staticMetaObject},
        {"Name", &TProperty::staticMetaObject, "", 0, &TVclStringPropertyEditor::staticMetaObject},
        {"Name", &TStringProperty::staticMetaObject, "MultiLine=True", 0, &TVclMemoPropertyEditor::staticMetaObject},
        {"Ident", &TStringProperty::staticMetaObject, "", 0, &TVclStringPropertyEditor::staticMetaObject},
        {"Ident", &TStringProperty::staticMetaObject, "MultiLine=True", 0, nullptr},
        {"Mode", &TPickListProperty::staticMetaObject, "", plRadioGroup, &TVclRadioPropertyEditor::staticMetaObject},
        {"Mode", &TPickListProperty::staticMetaObject, "", plDropDownList, &TVclComboPropertyEditor::staticMetaObject},
        {"Mode", &TProperty::staticMetaObject, "", 0, &TVclComboPropertyEditor::staticMetaObject},
        {"Choice", &TPickListProperty::staticMetaObject, "", plDropDown, &TVclComboPropertyEditor::staticMetaObject},
        {"Folder", &TDirectoryNameProperty::staticMetaObject, "", 0, &TVclDirectoryNamePropertyEditor::staticMetaObject},
        {"File", &TFileNameProperty::staticMetaObject, "", 0, &TVclFileNamePropertyEditor::staticMetaObject},
        {"Lines", &TProperty::staticMetaObject, "", 0, &TVclMemoPropertyEditor::staticMetaObject},
        {"Fields", &TFieldListProperty::staticMetaObject, "", 0, &TVclFieldListPropertyEditor::staticMetaObject},
        {"Font", &TProperty::staticMetaObject, "", 0, &TVclFontPropertyEditor::staticMetaObject},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.property << " " << c.kind->className() << " " << c.settings);
        TObjectViewModel vm;
        TProperty *d = vm.Add(c.kind, QString::fromLatin1(c.property), QString::fromLatin1(c.settings));
        // The editor type matters for pick lists alone; the 0 in the other rows is never read.
        if (auto *pick = qobject_cast<TPickListProperty *>(d))
            pick->EditorType = TPickListEditorType(c.editorType);
        const QMetaProperty property = FindProperty(&TAllKinds::staticMetaObject, d->Name());
        EXPECT_EQ(TObjectEditor::FindEditorClass(property, d), c.editor);
    }
    // An editor named by the description wins.
    TObjectViewModel vm;
    TProperty *d = vm.Add<TProperty>(QStringLiteral("Name"));
    // By its type Name would get the string editor, so getting the memo proves that the named
    // class comes first.
    d->SetEditorClass(&TVclMemoPropertyEditor::staticMetaObject);
    EXPECT_EQ(TObjectEditor::FindEditorClass(FindProperty(&TAllKinds::staticMetaObject, QStringLiteral("Name")), d),
              &TVclMemoPropertyEditor::staticMetaObject);
}

// Choosing the editor succeeds for this description; the error comes while the view is built,
// before any source is set.
TEST(ObjectEditor, EnumerationWithoutPickListFailsInTheComboEditor)
{
    class TBare : public TObjectEditorContext
    {
    public:
        std::unique_ptr<TObjectViewModel> CreateViewModel(const QMetaObject *) override
        {
            auto vm = std::make_unique<TObjectViewModel>();
            // A plain TProperty has no items to offer, which is what the combo editor complains
            // about.
            vm->Add<TProperty>(QStringLiteral("Mode"), QStringLiteral("Label=Mode"));
            return vm;
        }
    };
    QWidget container;
    TObjectEditorHelper *helper = nullptr;
    EXPECT_EQ(exceptionMessage([&] {
                  ObjectEditorClass()->MakeObjectView(&TAllKinds::staticMetaObject, &container, helper,
                                                      std::make_shared<TBare>());
              }),
              QStringLiteral("The enumeration Mode needs a pick list with one item per value"));
}

TEST(ObjectEditor, SpinLimitsComeFromMinAndMaxWhenTheyAreNumbers)
{
    Dialog d;
    auto *spin = d.find<TVmxSpinEdit>("spnCount");
    // The limits are in place as soon as the view is built; no source has been set here.
    EXPECT_EQ(spin->minimum(), 0);
    EXPECT_EQ(spin->maximum(), 10000);

    class TBadMin : public TObjectEditorContext
    {
    public:
        std::unique_ptr<TObjectViewModel> CreateViewModel(const QMetaObject *) override
        {
            auto vm = std::make_unique<TObjectViewModel>();
            // "ten" is not a number, so the lower limit stays at the smallest int, while Max=20
            // still applies: the two limits are read independently.
            vm->Add<TProperty>(QStringLiteral("Count"), QStringLiteral("Min=ten,Max=20"));
            return vm;
        }
    };
    QWidget container;
    TObjectEditorHelper *helper = nullptr;
    ObjectEditorClass()->MakeObjectView(&TAllKinds::staticMetaObject, &container, helper, std::make_shared<TBadMin>());
    auto *other = container.findChild<TVmxSpinEdit *>(QStringLiteral("spnCount"));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->minimum(), std::numeric_limits<int>::min());
    EXPECT_EQ(other->maximum(), 20);
}

// The empty text shows as the first choice too, but stays empty in the copy until the user
// clicks: an unset value is no edit.
TEST(ObjectEditor, RadioGroupOnTextWithUnknownOrEmptyValueChecksTheFirst)
{
    struct Case
    {
        const char *value, *read;
    };
    // "purple" is not among the choices and is replaced by "red" in the copy, whereas an empty
    // text stays empty although the first button is checked.
    for (const Case &c : {Case{"purple", "red"}, Case{"", ""}}) {
        SCOPED_TRACE(c.value);
        Dialog d;
        TAllKinds source;
        source.SetChoice(QString::fromLatin1(c.value));
        d.helper->SetSource(&source);
        const QList<TVmxRadioButton *> choices = d.find<QWidget>("pnlChoice")->findChildren<TVmxRadioButton *>();
        ASSERT_EQ(choices.size(), 3);
        EXPECT_TRUE(choices[0]->isChecked());
        EXPECT_FALSE(choices[1]->isChecked() || choices[2]->isChecked());
        // Index 1 is the helper of Choice: Mode comes first, and Level has no radio helper because
        // it is a drop-down list.
        TRadioPropertyHelper *helper = d.helper->findChildren<TRadioPropertyHelper *>()[1];
        EXPECT_EQ(helper->Value(), QString::fromLatin1(c.read));
        EXPECT_EQ(d.buffer()->Choice(), QString::fromLatin1(c.read));
        // The first button is already checked, so no toggle takes place; the click itself must
        // store the value.
        choices[0]->click();
        EXPECT_EQ(d.buffer()->Choice(), QStringLiteral("red")) << "a click chooses";
    }
}

TEST(ObjectEditor, InputQueryEnablesOkOnlyForANewTextUnlessSameIsAccepted)
{
    // Rename: the default is the current name; OK waits for a change.
    QString name;
    QString formName;
    // Starts at the opposite of what is expected, so the test fails if the callback never runs.
    bool okAtFirst = true;
    whenModal([&](QWidget *modal) {
        formName = modal->objectName();
        auto *ok = modal->findChild<TVmxButton *>(QStringLiteral("btnOk"));
        okAtFirst = ok->isEnabled();
        auto *edit = modal->findChild<TVmxEdit *>(QStringLiteral("edtValue"));
        EXPECT_EQ(edit->text(), QStringLiteral("orders"));
        EXPECT_EQ(modal->findChild<TVmxLabel *>(QStringLiteral("lblValue"))->text(), QStringLiteral("New name"));
        // The input query offers no Apply button, so the value can be taken only by closing with
        // OK.
        EXPECT_EQ(modal->findChild<TVmxButton *>(QStringLiteral("btnApply")), nullptr);
        edit->setText(QStringLiteral("orders_old"));
        EXPECT_TRUE(ok->isEnabled());
        ok->click();
    });
    // In this overload the default text and the result are separate: "orders" fills the edit, and
    // name receives the new text.
    EXPECT_TRUE(InputQuery(QStringLiteral("Rename"), QStringLiteral("New name"), QStringLiteral("orders"), false, false, name));
    EXPECT_EQ(formName, QStringLiteral("TInputQuery_Editor"));
    EXPECT_FALSE(okAtFirst);
    EXPECT_EQ(name, QStringLiteral("orders_old"));

    // A missing parameter: several lines, the last value accepted as it is.
    QString value = QStringLiteral("42");
    bool memoShown = false;
    whenModal([&](QWidget *modal) {
        // A plain text editor: no highlighter, no gutter.
        auto *memo = modal->findChild<TVmxSynMemo *>(QStringLiteral("mmoValue"));
        // False unless the memo exists and has neither highlighter nor gutter, so one flag carries
        // the three checks out of the callback.
        memoShown = memo && !memo->Highlighter() && !memo->ShowGutter();
        auto *ok = modal->findChild<TVmxButton *>(QStringLiteral("btnOk"));
        okAtFirst = ok->isEnabled();
        ok->click();
    });
    // The last argument accepts an unchanged value, so OK is enabled at once and "42" comes back
    // as it was.
    EXPECT_TRUE(InputQuery(QStringLiteral("Parameter"), QStringLiteral(":id"), value, QStringLiteral("42"), true, false, true));
    EXPECT_TRUE(memoShown);
    EXPECT_TRUE(okAtFirst);
    EXPECT_EQ(value, QStringLiteral("42"));

    // Cancel leaves the value alone.
    whenModal([](QWidget *modal) {
        modal->findChild<TVmxEdit *>(QStringLiteral("edtValue"))->setText(QStringLiteral("typed"));
        modal->findChild<TVmxButton *>(QStringLiteral("btnCancel"))->click();
    });
    // Differs from the default "other" and from the typed text, so whichever of them was written
    // on Cancel would show.
    QString kept = QStringLiteral("kept");
    EXPECT_FALSE(InputQuery(QStringLiteral("Rename"), QStringLiteral("New name"), kept, QStringLiteral("other"), false,
                            false, false));
    EXPECT_EQ(kept, QStringLiteral("kept"));
}

#include "ObjectEditorTests.moc"
