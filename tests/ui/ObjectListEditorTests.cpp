// The object-list property editor: a list of column definitions edited in a generated dialog,
// through its grid, its buttons and its keys, each item in a dialog of its own.
#include "ObjectEditorTestClasses.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "Vmx.Button.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Edit.h"
#include "Vmx.Forms.h"
#include "Vmx.ObjectDataSet.Generic.h"
#include "Vmx.ObjectEditor.Vcl.h"
#include "Vmx.PropertyEditors.ObjectList.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTableView>

#include <gtest/gtest.h>

using namespace vmx;
using namespace objed;

namespace objed {

// Supplies the descriptions that the generated dialogs are built from. The class is matched by the
// address of its meta-object, so a class derived from one of the two handled here is not matched.
// It gets null like any other class.
std::unique_ptr<TObjectViewModel> TTableContext::CreateViewModel(const QMetaObject *sourceClass)
{
    auto vm = std::make_unique<TObjectViewModel>();
    if (sourceClass == &TTableDef::staticMetaObject) {
        vm->Title = QStringLiteral("Table");
        vm->Add<TStringProperty>(QStringLiteral("Title"), QStringLiteral("Label=Title"));
        // The settings are read when the view model is created, so a test that wants other
        // settings must change columnSettings before it builds its TableDialog.
        vm->Add<TProperty>(QStringLiteral("Columns"), columnSettings);
        // There is no Sortable here, and the first test relies on that: this list must hide its
        // Move buttons while still offering Copy and Paste.
        vm->Add<TProperty>(QStringLiteral("Indexes"), QStringLiteral("Label=Indexes,AllowCopyPaste=True"));
    } else if (sourceClass == &TColumnDef::staticMetaObject) {
        vm->Title = QStringLiteral("Column");
        // Label names the field in the item dialog, while ColumnTitle takes over as the grid
        // heading: the first test expects "Column name" there, not "Name".
        vm->Add<TStringProperty>(QStringLiteral("Name"), QStringLiteral("Label=Name,ColumnTitle=Column name"));
        auto *type = vm->Add<TPickListProperty>(QStringLiteral("Type"), QStringLiteral("Label=Type"));
        type->SetItems({QStringLiteral("INTEGER"), QStringLiteral("TEXT"), QStringLiteral("REAL")});
        // This makes the list closed. The cell editor test expects a combo box that cannot be
        // typed into and that holds exactly the three items set above.
        type->EditorType = plDropDownList;
        vm->Add<TProperty>(QStringLiteral("NotNull"), QStringLiteral("Caption=Not null,ColumnTitle=Not null"));
    } else {
        return nullptr;
    }
    return vm;
}

} // namespace objed

namespace {

// Returns a raw new object that nothing here deletes, so the caller must pass it on at once, as
// TableDialog does by adding it to the source's list. The strings are read as Latin-1.
TColumnDef *column(const char *name, const char *type = "TEXT")
{
    auto *c = new TColumnDef;
    c->SetName(QString::fromLatin1(name));
    c->SetType(QString::fromLatin1(type));
    return c;
}

// Reduces a list to its names in order, so that one comparison covers count, order and content.
// Two different items with the same name look alike here, which is why some tests also compare
// pointers.
QStringList names(const TColumnDefs &list)
{
    QStringList result;
    for (int i = 0; i < list.Count(); ++i)
        result << list.Items(i)->Name();
    return result;
}

// Lets the grid catch up with the dataset's notices, which it handles from the event loop.
void settle()
{
    // This is a fixed number of passes, not a wait. Events posted while others are handled get a
    // further chance to run, but a timer that is not yet due is not waited for.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// A table dialog built over a source with the columns a, b, c, d.
struct TableDialog
{
    // The steps depend on each other: the source is filled before it is bound, the view is
    // generated into the form before there is a helper to bind, and the list helper is looked up
    // among that helper's children. The final settle lets tests start with a grid that already
    // shows the four rows.
    explicit TableDialog(std::shared_ptr<TTableContext> ctx = std::make_shared<TTableContext>())
        : context(std::move(ctx))
    {
        for (const char *name : {"a", "b", "c", "d"})
            source.Columns()->Add(column(name));
        owner = ObjectEditorClass()->CreateFormContainer(QStringLiteral("TTableDef_Editor"));
        form = static_cast<QWidget *>(owner.get());
        TObjectEditorHelper *made = nullptr;
        // The call hands back the helper through its third argument, which is why the cast to the
        // concrete helper type comes after it.
        ObjectEditorClass()->MakeObjectView(&TTableDef::staticMetaObject, form, made, context);
        helper = static_cast<TVclHelper *>(made);
        helper->SetSource(&source);
        list = helperOf(QStringLiteral("Columns"));
        settle();
    }
    // A table has two list properties, Columns and Indexes, so the helper is picked by property
    // name. A miss is recorded as a non-fatal failure and yields null, so the test keeps running
    // and has to check the pointer before using it.
    TListPropertyHelper *helperOf(const QString &property) const
    {
        for (TListPropertyHelper *h : helper->findChildren<TListPropertyHelper *>())
            if (h->PropertyName() == property)
                return h;
        ADD_FAILURE() << "no list helper for " << property.toStdString();
        return nullptr;
    }
    // The list inside the helper's buffer, as opposed to source.Columns(). Comparing the two is
    // how the tests tell a pending edit from an applied one. It is fetched anew on each call, so
    // no reference to an earlier buffer is kept.
    TColumnDefs &copy() const { return *static_cast<TTableDef *>(helper->Buffer())->Columns(); }
    QTableView *view() const { return list->Grid()->View(); }
    // Replaces the selection with the given rows, and an empty list just clears it. Rows count
    // from 0, whereas SetRecNo counts from 1, so row 1 and record 2 are both the item b.
    void selectRows(std::initializer_list<int> rows) const
    {
        view()->clearSelection();
        // Select without a clear flag lets the rows accumulate, and the Rows flag extends the
        // index in column 0 across the whole row.
        for (int row : rows)
            view()->selectionModel()->select(view()->model()->index(row, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QList<int> selectedRows() const
    {
        QList<int> rows;
        for (const QModelIndex &index : view()->selectionModel()->selectedRows())
            rows << index.row();
        // The selection model promises no particular order, so the rows are sorted to make them
        // comparable with a literal list.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // The item dialog that Add, Insert or Modify opens: a name typed, then OK or Cancel.
    static void answerItemDialog(const QString &name, bool ok)
    {
        // This must be set up before the click or key that opens the dialog, because a modal
        // dialog holds that call up until it is answered. The name and the answer are captured by
        // value, since the callback runs after this function has returned.
        whenModal([name, ok](QWidget *modal) {
            if (!name.isEmpty())
                modal->findChild<TVmxEdit *>(QStringLiteral("edtName"))->setText(name);
            modal->findChild<TVmxButton *>(ok ? QStringLiteral("btnOk") : QStringLiteral("btnCancel"))->click();
        });
    }

    // Members are destroyed in reverse order of declaration, so the form goes before the source
    // and the context it was built over. Keep owner below both. The three raw pointers at the end
    // are not deleted by this struct.
    std::shared_ptr<TTableContext> context;
    TTableDef source;
    std::unique_ptr<QObject> owner;
    QWidget *form;
    TVclHelper *helper;
    TListPropertyHelper *list;
};

} // namespace

TEST(ObjectListEditor, GridShowsDescribedColumnsAndButtonsFollowTheSettings)
{
    TableDialog d;
    ASSERT_NE(d.list, nullptr);
    EXPECT_EQ(qobject_cast<const TVclObjectListPropertyEditor *>(
                  TPropertyEditor::Instance(&TVclObjectListPropertyEditor::staticMetaObject))
                  ->GetHeightUnits(nullptr),
              11);

    // One row per item; the titles the item's descriptions give, the record number hidden.
    EXPECT_EQ(d.view()->model()->rowCount(), 4);
    QStringList titles;
    // The titles come from the model rather than the header view, so the record number has to be
    // absent from the model's columns, not merely hidden on screen. The order found here, Name,
    // Type, NotNull, is what the column numbers 0, 1 and 2 in later tests refer to.
    for (int i = 0; i < d.view()->model()->columnCount(); ++i)
        titles << d.view()->model()->headerData(i, Qt::Horizontal).toString();
    EXPECT_EQ(titles, (QStringList{"Column name", "Type", "Not null"}));

    // The buttons in their order, Move and Copy/Paste shown by the settings.
    QStringList captions;
    // Children are found in the order they were added, whether hidden or not, so this checks all
    // eight captions and leaves visibility to the lines below.
    for (TVmxButton *button : d.list->ButtonPanel->findChildren<TVmxButton *>())
        captions << button->Caption();
    EXPECT_EQ(captions, (QStringList{"Add", "Insert", "Delete", "Modify", "Move Up", "Move Down", "Copy", "Paste"}));
    // isHidden reports whether the button itself was hidden. isVisible would also be false
    // whenever the dialog is not on screen, so it could not tell the two cases apart.
    EXPECT_FALSE(d.list->MoveUpButton->isHidden());
    EXPECT_FALSE(d.list->CopyButton->isHidden());
    EXPECT_EQ(d.list->ClipboardFormat, QStringLiteral("VMX_TObject_0"));
    TListPropertyHelper *indexes = d.helperOf(QStringLiteral("Indexes"));
    EXPECT_TRUE(indexes->MoveUpButton->isHidden());
    EXPECT_FALSE(indexes->PasteButton->isHidden());
    EXPECT_FALSE(indexes->DeleteButton->isEnabled()) << "an empty list has nothing to delete";
    EXPECT_TRUE(indexes->AddButton->isEnabled());

    // Read-only: the items show, no button does.
    auto readOnly = std::make_shared<TTableContext>();
    readOnly->columnSettings = QStringLiteral("Label=Columns,ReadOnly=True,Sortable=True");
    TableDialog r(readOnly);
    EXPECT_EQ(r.view()->model()->rowCount(), 4);
    EXPECT_TRUE(r.list->ButtonPanel->isHidden());
}

TEST(ObjectListEditor, AddEditsTheNewItemAndCancelTakesItOutAgain)
{
    TableDialog d;
    // OK: the new item is in the working copy only, until Apply.
    TableDialog::answerItemDialog(QStringLiteral("e"), true);
    d.list->AddButton->click();
    settle();
    EXPECT_EQ(names(d.copy()), (QStringList{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(names(*d.source.Columns()), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(d.view()->model()->rowCount(), 5);
    EXPECT_EQ(d.view()->model()->index(4, 0).data().toString(), QStringLiteral("e"));
    EXPECT_TRUE(d.helper->ApplyButton->isEnabled());

    // Cancel after Add or Insert leaves no half-made item behind.
    TableDialog::answerItemDialog(QStringLiteral("never"), false);
    d.list->AddButton->click();
    settle();
    // With no row selected, only the current record is left to say where Insert should work.
    d.selectRows({});
    // Record 2 is b, so this cancelled item would sit in the middle of the list, while the one
    // before it was added at the end. Both have to disappear without disturbing their neighbours.
    d.list->ObjectDataSet()->SetRecNo(2);
    TableDialog::answerItemDialog(QStringLiteral("never"), false);
    d.list->InsertButton->click();
    settle();
    EXPECT_EQ(names(d.copy()), (QStringList{"a", "b", "c", "d", "e"}));

    // Insert with OK puts the item at the current position.
    d.list->ObjectDataSet()->SetRecNo(2);
    TableDialog::answerItemDialog(QStringLiteral("x"), true);
    d.list->InsertButton->click();
    settle();
    EXPECT_EQ(names(d.copy()), (QStringList{"a", "x", "b", "c", "d", "e"}));

    d.helper->ApplyButton->click();
    EXPECT_EQ(names(*d.source.Columns()), (QStringList{"a", "x", "b", "c", "d", "e"}));
    // After Apply both lists hold the same names, so only the addresses can show that the values
    // were copied rather than the items shared.
    EXPECT_NE(d.source.Columns()->Items(1), d.copy().Items(1)) << "the source holds items of its own";
}

TEST(ObjectListEditor, Keys)
{
    struct Case
    {
        const char *what;
        int key;
        int recNo;           // the current record before the key
        bool startEdit;      // a cell edit is pending
        const char *dialog;  // the item dialog's answer: "" none, "ok" or "cancel"
        bool consumed;
        QStringList names;   // the working copy's list afterwards
        // Counted from 1 like recNo. Inserting at record 2 puts the new item there and pushes b to
        // 3, so the current record stays 2. Adding after record 4 moves it to 5.
        int recNoAfter;
    } cases[] = {
        {"Down on the last row adds", Qt::Key_Down, 4, false, "ok", true, {"a", "b", "c", "d", "new"}, 5},
        {"Down elsewhere moves", Qt::Key_Down, 2, false, "", false, {"a", "b", "c", "d"}, 3},
        {"Insert inserts here", Qt::Key_Insert, 2, false, "ok", true, {"a", "new", "b", "c", "d"}, 2},
        {"Enter modifies", Qt::Key_Return, 3, false, "ok", true, {"a", "b", "new", "d"}, 3},
        {"Escape cancels an edit", Qt::Key_Escape, 1, true, "", true, {"a", "b", "c", "d"}, 1},
        {"Escape while browsing is the grid's", Qt::Key_Escape, 1, false, "", false, {"a", "b", "c", "d"}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TableDialog d;
        TDLObjectListDataSet *dataSet = d.list->ObjectDataSet();
        dataSet->SetRecNo(c.recNo);
        settle();
        if (c.startEdit) {
            // Leaves a typed value unposted, so Escape has something to discard: the list must
            // still read "a" afterwards, not "typed".
            dataSet->Edit();
            dataSet->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("typed"));
        }
        if (*c.dialog)
            TableDialog::answerItemDialog(QStringLiteral("new"), QString::fromLatin1(c.dialog) == QLatin1String("ok"));
        // A copy, because the handler reports a consumed key by setting this variable to 0. The
        // table's own value is needed again below.
        int key = c.key;
        d.list->Grid()->OnKeyDown(d.list->Grid(), key, Qt::NoModifier);
        // Calling the handler directly does not run the grid's own key handling. For a key that
        // should pass through, the real key press follows, and it is what moves Down from record 2
        // to 3. The branch goes by the expected result, and the check after it confirms that the
        // handler agreed.
        if (!c.consumed)
            pressKey(d.view(), c.key);
        settle();
        EXPECT_EQ(key == 0, c.consumed);
        EXPECT_EQ(names(d.copy()), c.names);
        EXPECT_EQ(dataSet->State(), dsBrowse);
        EXPECT_EQ(dataSet->RecNo(), c.recNoAfter);
    }
}

// Rows move as a group. With rows 1 and 3 moved up, b changes places with a and d with c, giving
// b, a, d, c with rows 0 and 2 selected. If one selected row is already at the edge, none of them
// moves, so the gaps between them are kept.
TEST(ObjectListEditor, MovesKeepTheMovedRowsSelected)
{
    struct Case
    {
        std::initializer_list<int> selected;
        bool up;
        QStringList names;
        QList<int> selectedAfter;
    } cases[] = {
        {{0, 2}, true, {"a", "b", "c", "d"}, {0, 2}},  // the first row is at the top already
        {{1, 3}, true, {"b", "a", "d", "c"}, {0, 2}},
        {{1, 3}, false, {"a", "b", "c", "d"}, {1, 3}}, // the last row is at the bottom already
        {{0, 2}, false, {"b", "a", "d", "c"}, {1, 3}},
    };
    for (const Case &c : cases) {
        TableDialog d;
        d.selectRows(c.selected);
        d.list->UpdateButtons();
        // The selections are written in ascending order, so the first entry is the topmost row.
        // Move Up must be disabled when that is row 0, and clicking a disabled button does
        // nothing, which leaves the first case unchanged.
        EXPECT_EQ(d.list->MoveUpButton->isEnabled(), *c.selected.begin() > 0);
        (c.up ? d.list->MoveUpButton : d.list->MoveDownButton)->click();
        settle();
        EXPECT_EQ(names(d.copy()), c.names);
        EXPECT_EQ(d.selectedRows(), c.selectedAfter);
        // Reads the name through the grid's model, to show that the grid followed the move and not
        // just the list behind it.
        EXPECT_EQ(d.view()->model()->index(0, 0).data().toString(), c.names.first());
    }
}

TEST(ObjectListEditor, DeleteAsksForTheSelectedRows)
{
    auto answer = std::make_shared<FakeMessages>();
    // Replaces the message service for the length of the test, so the questions are recorded and
    // answered without a real message box. It has to be in place before the first Delete click.
    ScopedService<IMessageDialog> fake(answer);
    TableDialog d;
    d.selectRows({1, 3});
    d.list->DeleteButton->click();
    settle();
    EXPECT_EQ(answer->asked, QStringList{QStringLiteral("Delete the 2 selected records?")});
    EXPECT_EQ(names(d.copy()), (QStringList{"a", "b", "c", "d"})) << "No deletes nothing";

    // The rows are not selected again, so this also shows that answering No keeps the selection:
    // the second click still removes b and d.
    answer->answer = mrYes;
    d.list->DeleteButton->click();
    settle();
    EXPECT_EQ(names(d.copy()), (QStringList{"a", "c"}));

    // Without a selection the current record goes, after the singular question.
    d.selectRows({});
    d.list->ObjectDataSet()->SetRecNo(1);
    settle();
    // Cleared once more because moving to the record and settling may have selected its row, and
    // the click has to find no selection at all. Record 1 is a, so c remains.
    d.selectRows({});
    d.list->DeleteButton->click();
    settle();
    EXPECT_EQ(answer->asked.last(), QStringLiteral("Delete record?"));
    EXPECT_EQ(names(d.copy()), QStringList{QStringLiteral("c")});
}

TEST(ObjectListEditor, CellChangesReachTheItemAtOnce)
{
    TableDialog d;
    QAbstractItemModel *model = d.view()->model();
    // Row 1 is b. Writing through the model takes the path of a finished cell edit without opening
    // an editor, and the dataset must be back in browse state afterwards with nothing left to
    // post.
    ASSERT_TRUE(model->setData(model->index(1, 0), QStringLiteral("renamed"), Qt::EditRole));
    settle();
    EXPECT_EQ(d.copy().Items(1)->Name(), QStringLiteral("renamed"));
    EXPECT_EQ(d.list->ObjectDataSet()->State(), dsBrowse);

    // A Boolean cell is a check box: a click flips the item's value and posts it.
    d.list->Grid()->ToggleCheck(2, 2);
    settle();
    EXPECT_TRUE(d.copy().Items(2)->NotNull());
    EXPECT_EQ(model->index(2, 2).data(Qt::EditRole).toString(), QStringLiteral("True"));
    EXPECT_EQ(names(*d.source.Columns()), (QStringList{"a", "b", "c", "d"})) << "the source waits for Apply";
    EXPECT_TRUE(d.helper->ApplyButton->isEnabled());

    // A column described by a fixed pick list is edited with a list of its items only.
    const QModelIndex type = model->index(0, 1);
    // The delegate is asked for its editor directly, with a default style option. The pointer owns
    // the widget although the viewport is its parent. It is declared after the dialog and so
    // destroyed first, which means the widget is deleted just once.
    std::unique_ptr<QWidget> editor(d.view()->itemDelegateForColumn(1)->createEditor(d.view()->viewport(), {}, type));
    auto *combo = qobject_cast<QComboBox *>(editor.get());
    ASSERT_NE(combo, nullptr);
    EXPECT_FALSE(combo->isEditable());
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->maxVisibleItems(), 20);
}

TEST(ObjectListEditor, AnUntickedBoxShowsInBothPalettes)
{
    TableDialog d;
    const QModelIndex cell = d.view()->model()->index(3, 2);
    // The box has to be unticked, because a tick mark could supply the contrast by itself and hide
    // a missing outline.
    ASSERT_NE(cell.data(Qt::EditRole).toString().toLower(), QStringLiteral("true")) << "an unticked box";
    const QColor light(255, 255, 255), dark(30, 30, 30);
    for (const QColor &base : {light, dark}) {
        SCOPED_TRACE(base.name().toStdString());
        QPalette palette = d.view()->palette();
        const bool isDark = base == dark;
        // The colours are changed on a copy that goes into the style option, while the view keeps
        // its own palette. The delegate therefore has to take its colours from the option to pass
        // in both rounds.
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::Window, isDark ? QColor(45, 45, 48) : QColor(239, 239, 239));
        palette.setColor(QPalette::Text, isDark ? QColor(220, 220, 220) : QColor(Qt::black));
        QStyleOptionViewItem option;
        option.palette = palette;
        option.rect = QRect(0, 0, 40, 20);
        option.state = QStyle::State_Enabled;
        option.widget = d.view();
        QImage image(option.rect.size(), QImage::Format_RGB32);
        // A new image has undefined pixels. Filling it with the base colour makes the starting
        // contrast 0, so whatever is measured later was painted by the delegate.
        image.fill(base);
        {
            // The inner block ends the painter before the pixels are read back.
            QPainter painter(&image);
            d.view()->itemDelegateForIndex(cell)->paint(&painter, option, cell);
        }
        // The box's outline stands out from the cell it sits on.
        int contrast = 0;
        // Takes the largest grey difference from the background over all pixels. On white (255)
        // some pixel must be 194 or darker. On the dark base (30) one must reach at least 91,
        // since going darker can differ by 30 at most.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                contrast = std::max(contrast, std::abs(qGray(image.pixel(x, y)) - qGray(base.rgb())));
        EXPECT_GT(contrast, 60);
    }
}

TEST(ObjectListEditor, CopyAndPasteBetweenListsByPropertyName)
{
    auto clipboard = std::make_shared<MemoryClipboard>();
    ScopedService<IClipboard> fake(clipboard);
    TableDialog d;
    // The state of Paste depends on what the clipboard holds, so the buttons are refreshed by hand
    // before it is checked, here with an empty clipboard.
    d.list->UpdateButtons();
    EXPECT_FALSE(d.list->PasteButton->isEnabled());

    d.selectRows({1, 2});
    d.list->CopyButton->click();
    ASSERT_TRUE(clipboard->HasFormat(d.list->ClipboardFormat));
    // Values travel as text keyed by property name, which is what lets a list of another class
    // pick out the ones it knows.
    EXPECT_TRUE(clipboard->text.contains(QStringLiteral("\"Name\":\"b\"")));

    // Into the same list: copies inserted at the current row.
    d.list->ObjectDataSet()->SetRecNo(1);
    d.list->UpdateButtons();
    EXPECT_TRUE(d.list->PasteButton->isEnabled());
    d.list->PasteButton->click();
    settle();
    EXPECT_EQ(names(d.copy()), (QStringList{"b", "c", "a", "b", "c", "d"}));
    // Rows 0 and 3 are both named b, so different addresses prove that the paste created new items
    // instead of listing the old ones twice.
    EXPECT_NE(d.copy().Items(0), d.copy().Items(3));

    // Into a list of another class, which takes the names it shares.
    TListPropertyHelper *indexes = d.helperOf(QStringLiteral("Indexes"));
    indexes->UpdateButtons();
    EXPECT_TRUE(indexes->PasteButton->isEnabled()) << "every object list shares the format";
    indexes->PasteButton->click();
    settle();
    TIndexEntries *copied = static_cast<TTableDef *>(d.helper->Buffer())->Indexes();
    ASSERT_EQ(copied->Count(), 2);
    EXPECT_EQ(copied->Items(0)->m_name, QStringLiteral("b"));
    EXPECT_EQ(indexes->Grid()->View()->model()->rowCount(), 2);

    // Other text on the clipboard pastes nothing.
    clipboard->SetText(QStringLiteral("b,c"));
    indexes->PasteButton->click();
    EXPECT_EQ(copied->Count(), 2);
}
