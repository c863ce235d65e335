/*
 * Lets the user edit a list of objects held in a property, as a grid with a column of buttons
 * beside it. The property editor at the end creates one TListPropertyHelper per list property; the
 * helper puts a dataset over the list, feeds the grid from it and reports changes to its owner
 * through listChanged. Cell edits run from the grid into the dataset and are posted to the item
 * once the current event is over. Rows count from zero, whereas the dataset's record numbers count
 * from one, so conversions between them recur throughout.
 */
#include "Vmx.PropertyEditors.ObjectList.h"

#include "Vmx.ServedEvents.h"
#include "Vmx.AlignLayout.h"
#include "Vmx.Assert.h"
#include "Vmx.Button.h"
#include "Vmx.Clipboard.h"
#include "Vmx.Colors.h"
#include "Vmx.Data.Fields.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Json.h"
#include "Vmx.Localizer.h"
#include "Vmx.ObjectDataSet.Generic.h"
#include "Vmx.Panel.h"
#include "Vmx.Rtti.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.UISettings.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>

#include <algorithm>

namespace vmx {

namespace {

const QString kTrue = QStringLiteral("True");
// The captions run parallel to the buttons and actions arrays in the TListPropertyHelper
// constructor: entry i of all three describes the same button, so a new button needs an entry at
// the same place in each.
const char *const kButtonCaptions[] = {"Add", "Insert", "Delete", "Modify", "Move Up", "Move Down", "Copy", "Paste"};

// The name every object list's items travel under: the dataset has no fields yet when the
// format is named, so all lists share it and items paste between lists by property name.
QString clipboardFormatName(const TDataSet &dataSet)
{
    // The field count is followed by the field names: fields Name and Kind would give
    // VMX_TObject_2_Name_Kind, and a dataset without fields gives VMX_TObject_0.
    QString name = QStringLiteral("VMX_TObject_") + QString::number(dataSet.FieldCount());
    for (const auto &field : dataSet.Fields())
        name += u'_' + field->FieldName();
    return name;
}

// The button column: the command-button width, or wider for a long caption.
void sizeButtonPanel(QObject *target)
{
    auto *panel = static_cast<QWidget *>(target);
    IUxGuide &g = *GetUxGuide();
    const int spacing = g.GetSpacingUnrelatedControlsHorz();
    int widest = 0;
    for (const TVmxButton *button : panel->findChildren<TVmxButton *>(Qt::FindDirectChildrenOnly))
        widest = std::max(widest, button->fontMetrics().horizontalAdvance(button->Caption()));
    // With a command width of 75 and a spacing of 10, a widest caption of 40 gives max(75, 60) +
    // 10 = 85, and one of 70 gives max(75, 90) + 10 = 100. The final spacing makes room for the
    // margin that sizeListButton puts on the buttons.
    panel->setFixedWidth(std::max(g.GetCommandButtonWidth(), widest + 2 * spacing) + spacing);
}

void sizeListButton(QObject *target)
{
    auto *button = static_cast<QWidget *>(target);
    IUxGuide &g = *GetUxGuide();
    button->setFixedHeight(g.GetCommandButtonHeight());
    SetMargins(button, g.GetSpacingUnrelatedControlsHorz(), 0, 0, g.GetSpacingBetweenButtonsVert());
}

// The editor of one column of the list grid.
class TListCellDelegate : public QStyledItemDelegate
{
public:
    // InitColumn picks the kind: ckCheck for Boolean fields, ckPickList where the property
    // description is a pick list, ckText for the rest.
    enum TKind { ckText, ckCheck, ckPickList };

    TListCellDelegate(TVmxListGrid *grid, TKind kind, TProperty *description)
        : QStyledItemDelegate(grid), m_grid(grid), m_kind(kind), m_description(description)
    {
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Check cells never open an editor, since editorEvent changes them in place. A read-only
        // column returns null here too, which tells the view that there is nothing to edit.
        if (m_kind == ckCheck || readOnly())
            return nullptr;
        if (m_kind == ckText)
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto *combo = new QComboBox(parent);
        // The cast relies on InitColumn choosing ckPickList only after a qobject_cast to this type
        // has succeeded.
        auto *pick = static_cast<TPickListProperty *>(m_description.data());
        // Only a fixed list keeps the user to its items.
        combo->setEditable(pick->EditorType != plDropDownList);
        combo->setMaxVisibleItems(20);
        combo->addItems(items());
        return combo;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            const QString text = index.data(Qt::EditRole).toString();
            // findText gives -1 for a value that is not among the items, which leaves a fixed list
            // with nothing selected. An editable combo shows the text all the same.
            const int found = combo->findText(text);
            if (combo->isEditable())
                combo->setEditText(text);
            else
                combo->setCurrentIndex(found);
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            model->setData(index, combo->currentText(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (m_kind != ckCheck) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The option arrives const, so a copy is changed. Its text is cleared because the cell's
        // value is the word True or False, which would otherwise be drawn beside the box.
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        opt.text.clear();
        opt.features |= QStyleOptionViewItem::HasCheckIndicator;
        opt.checkState = isChecked(index) ? Qt::Checked : Qt::Unchecked;
        // The style outlines the box in the window colour darkened, which vanishes on the dark
        // cells of a dark palette: there the outline comes from the text colour.
        const QColor base = opt.palette.color(QPalette::Base);
        if (IsDark(TColor::FromRgb(base.red(), base.green(), base.blue())))
            opt.palette.setColor(QPalette::Window, opt.palette.color(QPalette::Text));
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    }

    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        if (m_kind != ckCheck || readOnly())
            return QStyledItemDelegate::editorEvent(event, model, option, index);
        const bool click = event->type() == QEvent::MouseButtonRelease
                           && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
        const bool space = event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space;
        // Of the remaining events only a double click is reported as handled, without toggling, so
        // that the view does not go on to act on it as an edit request.
        if (!click && !space)
            return event->type() == QEvent::MouseButtonDblClick;
        m_grid->ToggleCheck(index.row(), index.column());
        return true;
    }

    static bool isChecked(const QModelIndex &index)
    {
        // Anything but "True" in some letter case counts as unchecked, an empty value included, so
        // toggling an empty cell makes it True.
        return index.data(Qt::EditRole).toString().compare(kTrue, Qt::CaseInsensitive) == 0;
    }

private:
    bool readOnly() const { return m_description && m_description->IsTrue(QStringLiteral("ReadOnly")); }

    // The description's items, refilled first through its OnGetItems for the current item (or,
    // while a record is being edited, for an object made from that record).
    QStringList items() const
    {
        auto *list = static_cast<TBaseListProperty *>(m_description.data());
        QStringList result = list->Items();
        const TGetItemsEvent &getItems = m_description->OnGetItems();
        auto *dataSet = m_grid->DataSource() ? dynamic_cast<TBaseObjectDataSet *>(m_grid->DataSource()->DataSet()) : nullptr;
        if (!getItems.Assigned() || !dataSet || !dataSet->Active())
            return result;
        // Owns the object made from the record being edited, which has to live until the handler
        // below has returned, as source is only a plain pointer to it.
        std::unique_ptr<QObject> temporary;
        QObject *source = dataSet->Current();
        if (dataSet->State() == dsEdit || dataSet->State() == dsInsert) {
            temporary = dataSet->ActiveRecordToObject();
            source = temporary.get();
        }
        // The handler gets the current items in result and may change them. This runs whenever a
        // combo is created, so the choices can differ from row to row.
        getItems.Invoke(nullptr, source, result);
        return result;
    }

    TVmxListGrid *m_grid;
    TKind m_kind;
    // The description comes from the grid's view model, which SetViewModel can replace while this
    // delegate is still installed. The QPointer turns null if the description is destroyed, and
    // readOnly then answers false.
    QPointer<TProperty> m_description;
};

} // namespace

// ---- TVmxListGrid ---------------------------------------------------------------------------------

TVmxListGrid::TVmxListGrid(QWidget *parent) : TVmxDBGridDX(parent)
{
}

TVmxListGrid::~TVmxListGrid() = default;

void TVmxListGrid::SetViewModel(std::unique_ptr<TObjectViewModel> viewModel)
{
    m_viewModel = std::move(viewModel);
}

// Gives the column a delegate suited to its field. Descriptions are looked up in the view model,
// so SetViewModel has to come before the columns are set up; without a model or a matching
// description a column can only be text or, for a Boolean field, a check box.
void TVmxListGrid::InitColumn(int column)
{
    TVmxDBGridDX::InitColumn(column);
    TField *field = ColumnField(column);
    if (!field)
        return;
    TProperty *description = m_viewModel ? m_viewModel->GetPropertyByName(field->FieldName()) : nullptr;
    TListCellDelegate::TKind kind = TListCellDelegate::ckText;
    if (field->DataType() == ftBoolean)
        kind = TListCellDelegate::ckCheck;
    else if (qobject_cast<TPickListProperty *>(description))
        kind = TListCellDelegate::ckPickList;
    // The view does not own column delegates, so the old one is deleted here, or one more would
    // stay with the grid at each initialisation. It goes only after its replacement is installed,
    // so the view is not left pointing at a deleted object.
    QAbstractItemDelegate *previous = View()->itemDelegateForColumn(column);
    View()->setItemDelegateForColumn(column, new TListCellDelegate(this, kind, description));
    delete previous;
}

void TVmxListGrid::PromptDeleteSelectedRows()
{
    // A handler replaces the inherited prompt entirely and has to do both the asking and the
    // deleting.
    if (OnPromptDelete)
        OnPromptDelete();
    else
        TVmxDBGridDX::PromptDeleteSelectedRows();
}

// Flips a check cell and posts the record at once instead of waiting for the post that
// fieldChanged queues. That later call finds the dataset out of edit mode and does nothing.
void TVmxListGrid::ToggleCheck(int row, int column)
{
    QAbstractItemModel *model = View()->model();
    const QModelIndex index = model->index(row, column);
    if (!index.isValid() || !(model->flags(index) & Qt::ItemIsEditable))
        return;
    const bool checked = TListCellDelegate::isChecked(index);
    model->setData(index, checked ? QStringLiteral("False") : kTrue, Qt::EditRole);
    TDataSet *dataSet = DataSource() ? DataSource()->DataSet() : nullptr;
    if (!dataSet || (dataSet->State() != dsEdit && dataSet->State() != dsInsert))
        return;
    // The check box is the value: a record the item refuses stays as it was.
    try {
        dataSet->Post();
    } catch (const std::exception &) {
        // Cancelling may fail as well; the guard keeps that from escaping into the event handler
        // that called the toggle.
        GuardedCall([dataSet] { dataSet->Cancel(); });
    }
}

// ---- TListPropertyHelper -----------------------------------------------------------------------

TListPropertyHelper::TListPropertyHelper(TObjectEditorHelper *owner, const QString &propertyName, QWidget *panel,
                                         TProperty *description)
    : TPropertyEditorHelper(owner), m_owner(owner), m_context(owner->Context())
{
    SetPropertyName(propertyName);
    m_dataSet = std::make_unique<TDLObjectListDataSet>();
    m_dataSource = std::make_unique<TDataSource>();
    m_dataSource->SetDataSet(m_dataSet.get());
    // A call without a field does not concern one cell and is ignored; only a change to a
    // particular field leads to a post.
    m_dataSource->OnDataChange = [this](TDataSource &, TField *field) {
        if (field)
            fieldChanged(field);
    };
    m_dataSet->AfterScroll = [this](TDataSet &) { queueButtonUpdate(); };

    m_grid = new TVmxListGrid(panel);
    m_grid->setObjectName(QStringLiteral("grd") + propertyName);
    SetAlign(m_grid, TAlign::alClient);
    SetMargins(m_grid, 0, 0, 0, 0);
    m_grid->SetDataSource(m_dataSource.get());
    if (auto settings = FindService<IUISettings>())
        m_grid->SetImmediateEditor(settings->GetImmediateEditor());
    // The event is bound by method name, here and for the buttons below, so renaming Modify or one
    // of the button actions means changing the string as well. The compiler does not notice a
    // mismatch.
    m_grid->setProperty("OnDblClick", QVariant::fromValue(TNotifyEvent(this, "Modify")));
    m_grid->OnKeyDown = [this](QObject *sender, int &key, Qt::KeyboardModifiers modifiers) {
        keyDown(sender, key, modifiers);
    };
    m_grid->SetShowFilter(false);
    m_grid->SetShowNullValues(false);

    ButtonPanel = new TVmxPanel(panel);
    ButtonPanel->setObjectName(QStringLiteral("pnlButtons"));
    ButtonPanel->setContentsMargins(0, 0, 0, 0);
    SetAlign(ButtonPanel, TAlign::alRight);
    // Pointers to the members, so that the loop can store each new button in its own field.
    // UpdateButtons uses all eight without a null check, so even the buttons hidden below have to
    // be created.
    TVmxButton **buttons[] = {&AddButton, &InsertButton, &DeleteButton, &ModifyButton,
                              &MoveUpButton, &MoveDownButton, &CopyButton, &PasteButton};
    const char *const actions[] = {"Add", "Insert", "Delete", "Modify", "MoveUp", "MoveDown", "Copy", "Paste"};
    for (size_t i = 0; i < std::size(buttons); ++i) {
        auto *button = new TVmxButton(ButtonPanel);
        button->setObjectName(QStringLiteral("btn") + QString::fromLatin1(actions[i]));
        button->SetCaption(Localize(QString::fromLatin1(kButtonCaptions[i])));
        SetAlign(button, TAlign::alTop);
        RegisterForMetrics(owner, button, sizeListButton);
        button->setProperty("OnClick", QVariant::fromValue(TNotifyEvent(this, actions[i])));
        *buttons[i] = button;
    }
    RegisterForMetrics(owner, ButtonPanel, sizeButtonPanel);

    const bool sortable = description->IsTrue(QStringLiteral("Sortable"));
    MoveUpButton->setVisible(sortable);
    MoveDownButton->setVisible(sortable);
    const bool copyPaste = description->IsTrue(QStringLiteral("AllowCopyPaste"));
    CopyButton->setVisible(copyPaste);
    PasteButton->setVisible(copyPaste);
    // Without AllowCopyPaste the format stays empty, and Copy, Paste and UpdateButtons take an
    // empty format to mean that the clipboard is off for this list.
    if (copyPaste)
        ClipboardFormat = clipboardFormatName(*m_dataSet);
    ButtonPanel->setVisible(!description->IsTrue(QStringLiteral("ReadOnly")));
    // A list the user may change asks through its own question, as its Delete button does.
    if (!description->IsTrue(QStringLiteral("ReadOnly")))
        m_grid->OnPromptDelete = [this] { Delete(); };
    m_itemCaption = description->GetValue(QStringLiteral("ItemCaption"));
    m_itemCaptions = description->GetValue(QStringLiteral("ItemCaptions"));
    // A missing plural is formed by adding an s: "column" becomes "columns". Captions with another
    // plural need ItemCaptions in the description.
    if (m_itemCaptions.isEmpty() && !m_itemCaption.isEmpty())
        m_itemCaptions = m_itemCaption + QLatin1Char('s');
    m_itemNameProperty = description->GetValue(QStringLiteral("ItemName"));

    // The buttons also depend on the grid's selection and the clipboard's content, and no
    // notification of either is connected here. Polling every 100 ms picks those changes up, while
    // scrolling is handled sooner through queueButtonUpdate.
    m_buttonsTimer = new QTimer(this);
    m_buttonsTimer->setInterval(100);
    connect(m_buttonsTimer, &QTimer::timeout, this, [this] { GuardedCall([this] { UpdateButtons(); }); });
    m_buttonsTimer->start();
    UpdateButtons();
}

TListPropertyHelper::~TListPropertyHelper()
{
    // The timer is stopped first so that UpdateButtons cannot run while the members it reads are
    // being taken apart.
    m_buttonsTimer->stop();
    Release();
    // The dataset goes before the data source that points at it; neither calls back any more.
    m_dataSet->AfterScroll = nullptr;
    m_dataSource->OnDataChange = nullptr;
    // The grid was created with the panel as its parent, not this helper, so it can outlive the
    // data source and must let go of it here.
    if (m_grid)
        m_grid->SetDataSource(nullptr);
    m_dataSource->SetDataSet(nullptr);
}

void TListPropertyHelper::HookSource()
{
    // The property is read by name and must hold an object list. Otherwise the dataset gets a null
    // list and stays closed, which UpdateButtons turns into disabled buttons.
    QObject *list = Source()->property(PropertyName().toLatin1().constData()).value<QObject *>();
    auto *items = qobject_cast<TVmxObjectListBase *>(list);
    m_dataSet->SetItemList(items);
    if (!items)
        return;
    std::unique_ptr<TObjectViewModel> viewModel = TObjectEditor::CreateViewModel(items->GetItemClass(), m_context);
    // A class whose view model describes no properties gets default ones, so the grid still has
    // descriptions to work with.
    if (viewModel->Properties().Count() == 0)
        AddDefaultProperties(viewModel.get(), items->GetItemClass());
    // The view model and the column attributes are in place before Open, because InitColumn
    // consults the model for each column that it sets up.
    m_grid->SetViewModel(std::move(viewModel));
    ApplyColumnAttributes(*m_dataSet, m_context);
    m_dataSet->Open();
    UpdateButtons();
}

void TListPropertyHelper::UnhookSource()
{
    // Closed before the list is taken away, so the dataset is not open without its items.
    m_dataSet->Close();
    m_dataSet->SetItemList(nullptr);
}

// Returns zero-based dataset rows, translated from the grid's own rows by DataRow. With nothing
// selected the current record stands in, so record number 3 gives row 2; the result is empty when
// the grid is gone, or when nothing is selected and the dataset is closed or empty.
QList<int> TListPropertyHelper::SelectedRows() const
{
    QList<int> rows;
    if (!m_grid)
        return rows;
    for (const QModelIndex &index : m_grid->View()->selectionModel()->selectedRows())
        rows.append(m_grid->DataRow(index));
    if (rows.isEmpty() && m_dataSet->Active() && !m_dataSet->IsEmpty())
        rows.append(m_dataSet->RecNo() - 1);
    return rows;
}

// Setting key to zero marks the key as used, so the grid does not act on it as well. Keys that do
// not fit the current state keep their value and go on to the grid, such as Delete while a cell is
// being edited.
void TListPropertyHelper::keyDown(QObject *, int &key, Qt::KeyboardModifiers)
{
    if (!m_dataSet->Active())
        return;
    const TDataSetState state = m_dataSet->State();
    switch (key) {
    case Qt::Key_Down:
        // Down on the last record, or in an empty list, adds a new item; elsewhere it moves the
        // cursor as usual.
        if (state == dsBrowse && (m_dataSet->IsEmpty() || m_dataSet->RecNo() == m_dataSet->RecordCount())) {
            key = 0;
            Add();
        }
        break;
    case Qt::Key_Insert:
        key = 0;
        Insert();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        key = 0;
        Modify();
        break;
    case Qt::Key_Delete:
        if (state == dsBrowse) {
            key = 0;
            Delete();
        }
        break;
    case Qt::Key_Escape:
        if (state == dsEdit || state == dsInsert) {
            key = 0;
            m_dataSet->Cancel();
        }
        break;
    default:
        break;
    }
}

void TListPropertyHelper::fieldChanged(TField *field)
{
    // This comes before the m_pasting test, so a Boolean that arrives null becomes true during a
    // paste as well.
    if (field->DataType() == ftBoolean && field->IsNull())
        field->SetAsBoolean(true);
    if (m_pasting)
        return;
    // Each cell change reaches its item at once; posted after the grid has finished writing it.
    PostAfterServing(this, [this] {
        // The state is read again when the call runs, since the record may have been posted or
        // cancelled by then. Several changes to one record queue several calls; the first posts
        // and the others find nothing to do.
        const TDataSetState state = m_dataSet->State();
        if (state == dsEdit || state == dsInsert) {
            m_dataSet->Post();
            listChanged();
        }
    });
}

// Creates the item first and opens its dialog afterwards. Posting the fresh record at once puts a
// real object in the list for the dialog to work on, so cancelling the dialog has to delete it
// again.
void TListPropertyHelper::addItem(bool append)
{
    if (!m_dataSet->Active())
        return;
    m_dataSet->CheckBrowseMode();
    if (append)
        m_dataSet->Append();
    else
        m_dataSet->Insert();
    m_dataSet->Post();
    QObject *item = m_dataSet->Current();
    // Remembered because the cursor may stand elsewhere when the dialog closes. The item is
    // deleted only if the record at this number is still the same object.
    const int recNo = m_dataSet->RecNo();
    listChanged();
    if (!item)
        return;
    if (!ObjectEditorClass()->EditObject(item, m_context)) {
        // No half-made item stays in the list.
        if (m_dataSet->Active() && m_dataSet->RecNo() != recNo)
            m_dataSet->SetRecNo(recNo);
        if (m_dataSet->Active() && m_dataSet->Current() == item)
            m_dataSet->Delete();
    } else if (m_dataSet->Active()) {
        m_dataSet->RefreshItem(item);
    }
    listChanged();
}

void TListPropertyHelper::Add(QObject *)
{
    addItem(true);
}

void TListPropertyHelper::Insert(QObject *)
{
    addItem(false);
}

void TListPropertyHelper::Modify(QObject *)
{
    if (!m_dataSet->Active() || m_dataSet->IsEmpty())
        return;
    // A name typed into a cell and ended with Enter belongs to the item before its dialog
    // opens: the dialog must show it, and must not get it from under its own copy later.
    if (m_grid)
        m_grid->CommitCellEditor();
    m_dataSet->CheckBrowseMode();
    QObject *item = m_dataSet->Current();
    if (!item)
        return;
    // OK has already applied the dialog's changes to the item.
    ObjectEditorClass()->EditObject(item, m_context);
    // The dataset may have been closed while the dialog was open, so it is asked again before the
    // row is refreshed from the item.
    if (m_dataSet->Active())
        m_dataSet->RefreshItem(item);
    listChanged();
}

void TListPropertyHelper::Delete(QObject *)
{
    if (!m_dataSet->Active() || m_dataSet->IsEmpty())
        return;
    // The rows are taken before the question, so those counted in it are the ones deleted.
    QList<int> rows = SelectedRows();
    if (MessageDlg(deleteQuestion(rows), TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes)
        return;
    m_dataSet->CheckBrowseMode();
    // Deleting from the highest row down keeps the remaining numbers valid: with rows 1 and 3,
    // removing 3 leaves 1 in place, while removing 1 first would turn 3 into 2.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    withControlsDisabled([&] {
        for (int row : rows) {
            m_dataSet->SetRecNo(row + 1);
            m_dataSet->Delete();
        }
    });
}

// Without an ItemCaption the question speaks of records. With the caption "column", three rows ask
// about "the 3 selected columns" and a single row asks by its name.
QString TListPropertyHelper::deleteQuestion(const QList<int> &rows) const
{
    if (m_itemCaption.isEmpty())
        return rows.size() > 1 ? Localize(QStringLiteral("Delete the %d selected records?"))
                                     .replace(QStringLiteral("%d"), QString::number(rows.size()))
                               : Localize(QStringLiteral("Delete record?"));
    if (rows.size() > 1)
        return Localize(QStringLiteral("Delete the %1 selected %2?")).arg(rows.size()).arg(m_itemCaptions);
    // The item as the list names it; one without a name yet (an unnamed constraint) is told by
    // its kind alone.
    const TVmxObjectListBase *items = m_dataSet->ItemList();
    // The bounds are checked because the row numbers come from the grid, and a row past the end of
    // the list would have no item to name.
    const QObject *item = items && !rows.isEmpty() && rows.first() < items->Count() ? items->Item(rows.first()) : nullptr;
    const QString name = item && !m_itemNameProperty.isEmpty()
                             ? item->property(m_itemNameProperty.toLatin1().constData()).toString()
                             : QString();
    if (name.isEmpty())
        return Localize(QStringLiteral("Delete this %1?")).arg(m_itemCaption);
    // The two-argument arg fills both places in one pass, so a caption containing "%2" is not
    // itself filled in.
    return Localize(QStringLiteral("Delete %1 \"%2\"?")).arg(m_itemCaption, name);
}

void TListPropertyHelper::MoveUp(QObject *)
{
    QList<int> rows = SelectedRows();
    if (rows.isEmpty() || rows.first() <= 0)
        return;
    m_dataSet->CheckBrowseMode();
    withControlsDisabled([&] {
        for (int &row : rows) {
            // Exchange takes record numbers: row 2 is record 3 and trades places with record 2.
            // The row is then lowered so that selectRows finds the item where it went.
            m_dataSet->Exchange(row + 1, row);
            --row;
        }
    });
    selectRows(rows);
}

void TListPropertyHelper::MoveDown(QObject *)
{
    QList<int> rows = SelectedRows();
    if (rows.isEmpty() || rows.last() >= m_dataSet->RecordCount() - 1)
        return;
    m_dataSet->CheckBrowseMode();
    withControlsDisabled([&] {
        // Goes from the back so that neighbours do not trade places with each other: for rows 1
        // and 2, row 2 moves to 3 first and row 1 then takes the free place at 2.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            m_dataSet->Exchange(*it + 1, *it + 2);
            ++*it;
        }
    });
    selectRows(rows);
}

// Runs a change of several steps with the dataset's controls disabled, and enables them again
// whether or not it throws. listChanged is called after a failure too, because some of the steps
// may already have altered the list.
void TListPropertyHelper::withControlsDisabled(const std::function<void()> &change)
{
    m_dataSet->DisableControls();
    try {
        change();
    } catch (...) {
        m_dataSet->EnableControls();
        listChanged();
        throw;
    }
    m_dataSet->EnableControls();
    listChanged();
}

void TListPropertyHelper::selectRows(const QList<int> &rows)
{
    if (rows.isEmpty())
        return;
    // Makes the last moved row the current record. This has to come before the selection is
    // rebuilt, as moving the cursor makes the grid select that row alone.
    m_dataSet->SetRecNo(rows.last() + 1);
    // The grid follows the cursor from its own queued calls, which select the current row
    // alone; the moved rows are selected again after them.
    auto reselect = [this, rows] {
        if (!m_grid)
            return;
        QItemSelectionModel *selection = m_grid->View()->selectionModel();
        const int lastColumn = std::max(0, m_grid->View()->model()->columnCount() - 1);
        QItemSelection wanted;
        for (int row : rows)
            if (const QModelIndex first = m_grid->IndexOfDataRow(row, 0); first.isValid())
                wanted.select(first, m_grid->IndexOfDataRow(row, lastColumn));
        selection->select(wanted, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        UpdateButtons();
    };
    // Run now so that the selection is right straight away, and once more after the grid's queued
    // calls. The lambda holds its own copy of rows because the second run happens after this
    // method has returned.
    reselect();
    PostAfterServing(this, reselect);
}

void TListPropertyHelper::Copy(QObject *)
{
    if (ClipboardFormat.isEmpty() || !m_dataSet->Active() || m_dataSet->IsEmpty())
        return;
    m_dataSet->CheckBrowseMode();
    QList<int> rows = SelectedRows();
    // Sorted so that the items are written in list order, whatever order the rows were selected
    // in.
    std::sort(rows.begin(), rows.end());
    TJsonArray items;
    for (int row : rows)
        if (QObject *item = m_dataSet->GetItem(row))
            items.append(ObjectToJSON(item));
    const QString json = JSONToText(items);
    // The bytes are UTF-8, which Paste decodes in the same way.
    GetClipboard()->SetFormatData(ClipboardFormat, json.toUtf8(), json);
}

void TListPropertyHelper::Paste(QObject *)
{
    auto *list = m_dataSet->ItemList();
    if (ClipboardFormat.isEmpty() || !list || !m_dataSet->Active())
        return;
    std::shared_ptr<IClipboard> clipboard = GetClipboard();
    if (!clipboard->HasFormat(ClipboardFormat))
        return;
    const std::optional<TJsonValue> document = ParseJSON(QString::fromUtf8(clipboard->GetFormatData(ClipboardFormat)));
    if (!document || !document->isArray())
        throw Exception(QStringLiteral("The clipboard does not hold a list of objects"));
    // Every item is read before the list changes, so a bad one pastes nothing. Items of another
    // class take the properties whose names they share with the list's class.
    std::vector<std::unique_ptr<QObject>> created;
    for (const TJsonValue &value : document->toArray()) {
        std::unique_ptr<QObject> item = CreateObjectByRtti(list->GetItemClass());
        const TJsonValue *properties = value.toObject().Find(QStringLiteral("Value"));
        if (!properties || !properties->isObject())
            throw Exception(QStringLiteral("The clipboard does not hold a list of objects"));
        TJsonObject json;
        // The type is set to the list's own class and only the values are taken from the
        // clipboard, which lets items copied from a list of another class be read here.
        json.Add(QStringLiteral("Type"), ClassName(item.get()));
        json.Add(QStringLiteral("Value"), properties->toObject());
        JSONToObjectByProperty(json, item.get(), [](const QString &, const QString &) {});
        created.push_back(std::move(item));
    }
    if (created.empty())
        return;
    m_dataSet->CheckBrowseMode();
    // The items go in front of the current record, or into an empty list. With record 3 current
    // and two items, at is 2, they land in rows 2 and 3, and the cursor is set to record 4, the
    // last one pasted.
    const int at = m_dataSet->IsEmpty() ? list->Count() : m_dataSet->RecNo() - 1;
    // Keeps fieldChanged from queuing posts while the items go straight into the list. Both this
    // flag and the update bracket have to be undone on the failure path too.
    m_pasting = true;
    list->BeginUpdate();
    try {
        for (size_t i = 0; i < created.size(); ++i)
            list->InsertCreated(at + int(i), std::move(created[i]));
    } catch (...) {
        list->EndUpdate();
        m_pasting = false;
        throw;
    }
    list->EndUpdate();
    m_pasting = false;
    m_dataSet->SetRecNo(at + int(created.size()));
    listChanged();
}

void TListPropertyHelper::listChanged()
{
    // Without a source there is no property to report, but the buttons are still brought up to
    // date.
    if (Source())
        m_owner->BufferPropertyChanged(Source(), PropertyName());
    UpdateButtons();
}

void TListPropertyHelper::queueButtonUpdate()
{
    // One waiting call serves any number of scrolls. The flag is cleared before UpdateButtons
    // runs, so a scroll during the update can queue another.
    if (m_updateQueued)
        return;
    m_updateQueued = true;
    PostAfterServing(this, [this] {
        m_updateQueued = false;
        UpdateButtons();
    });
}

// Runs on every timer tick, so it should stay cheap and free of side effects. A closed dataset
// counts as empty, and the two move buttons use the same limits at which MoveUp and MoveDown
// return early.
void TListPropertyHelper::UpdateButtons()
{
    const bool active = m_dataSet->Active();
    const int count = active ? m_dataSet->RecordCount() : 0;
    const bool hasRecords = count > 0;
    const QList<int> rows = SelectedRows();
    AddButton->setEnabled(active);
    InsertButton->setEnabled(active);
    DeleteButton->setEnabled(hasRecords);
    ModifyButton->setEnabled(hasRecords);
    CopyButton->setEnabled(hasRecords);
    MoveUpButton->setEnabled(hasRecords && !rows.isEmpty() && rows.first() > 0);
    MoveDownButton->setEnabled(hasRecords && !rows.isEmpty() && rows.last() < count - 1);
    // Stays false when there is no clipboard service or when asking it fails, so a clipboard error
    // only disables the button.
    bool canPaste = false;
    if (!ClipboardFormat.isEmpty() && active) {
        if (auto clipboard = FindService<IClipboard>())
            GuardedCall([&] { canPaste = clipboard->HasFormat(ClipboardFormat); });
    }
    PasteButton->setEnabled(canPaste);
}

// ---- TVclObjectListPropertyEditor ------------------------------------------------------------

bool TVclObjectListPropertyEditor::HandlesProperty(const QMetaProperty &property, TProperty *) const
{
    // For a pointer to a QObject class the meta type gives the meta-object of the class pointed
    // to, and for plain values such as int it gives null. Subclasses of TVmxObjectListBase are
    // accepted through inherits.
    const QMetaObject *propertyClass = property.metaType().metaObject();
    return propertyClass && (property.metaType().flags() & QMetaType::PointerToQObject)
           && propertyClass->inherits(&TVmxObjectListBase::staticMetaObject);
}

void TVclObjectListPropertyEditor::AddPropertyEditor(const QMetaObject *, const QString &propertyName,
                                                     TObjectEditorHelper *helper, QObject *panel,
                                                     TProperty *description) const
{
    Assert(!propertyName.isEmpty(), QStringLiteral("An object list needs a property name"));
    auto *host = qobject_cast<QWidget *>(panel);
    Assert(host != nullptr, QStringLiteral("A property panel must be a windowed control"));
    // No pointer is kept here: the new object receives helper as its owner through its base class,
    // and it builds the grid and the buttons inside host.
    new TListPropertyHelper(helper, propertyName, host, description);
}

} // namespace vmx
