/*
 * Runs a modal dialog in which a user picks and orders a subset of columns, and maps the outcome
 * back to field names. RunSelectFields turns names into display names by index, hands them to the
 * form and translates the chosen ones back on OK. Inside the form, two string lists are the only
 * state that counts. Each button edits the list of chosen names and calls fillLists, which
 * rebuilds both list widgets from the strings, restores a selection and refreshes the buttons. The
 * widgets therefore never need to be kept in step by hand.
 */
#include "Vmx.SelectFields.h"

#include "Vmx.AlignLayout.h"
#include "Vmx.Assert.h"
#include "Vmx.Button.h"
#include "Vmx.Exceptions.h"
#include "Vmx.InputDialogs.h"
#include "Vmx.Labels.h"
#include "Vmx.Localizer.h"
#include "Vmx.Panel.h"
#include "Vmx.UxGuide.h"

#include <QFontMetrics>
#include <QListWidget>

namespace vmx {

namespace {

TVmxPanel *newPanel(QWidget *parent, const char *name)
{
    auto *panel = new TVmxPanel(parent);
    panel->setObjectName(QString::fromLatin1(name));
    return panel;
}

TVmxButton *newButton(QWidget *parent, const char *name, const QString &caption, int height)
{
    auto *button = new TVmxButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->SetCaption(caption);
    button->setFixedHeight(height);
    return button;
}

// Lets callers pass a row that was right before the list changed. With three rows left, a request
// for row 3 selects row 2; an empty list keeps its current row of -1, which UpdateButtons reads as
// nothing to act on.
void selectRow(QListWidget *list, int row)
{
    if (list->count() == 0)
        return;
    list->setCurrentRow(std::clamp(row, 0, list->count() - 1));
}

} // namespace

TfrmSelectFields::TfrmSelectFields(QWidget *owner) : TViewForm(owner)
{
    auto g = GetUxGuide();
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFont(g->GetMainFont());
    const int buttonHeight = g->GetCommandButtonHeight();
    const int margin = g->GetSpacingDialogBoxMarginHorz();
    const int marginV = g->GetSpacingDialogBoxMarginVert();

    pnlTop = newPanel(this, "pnlTop");
    pnlBottom = newPanel(this, "pnlBottom");
    pnlLeft = newPanel(this, "pnlLeft");
    pnlRight = newPanel(this, "pnlRight");
    pnlCenter = newPanel(this, "pnlCenter");
    SetAlign(pnlTop, TAlign::alTop);
    SetAlign(pnlBottom, TAlign::alBottom);
    SetAlign(pnlLeft, TAlign::alLeft);
    SetAlign(pnlRight, TAlign::alRight);
    SetAlign(pnlCenter, TAlign::alClient);

    lblAvailableFields = new TVmxLabel(pnlTop);
    lblAvailableFields->setObjectName(QStringLiteral("lblAvailableFields"));
    lblAvailableFields->setText(Localize(QStringLiteral("Available columns")) + u':');
    lblSelectedFields = new TVmxLabel(pnlTop);
    lblSelectedFields->setObjectName(QStringLiteral("lblSelectedFields"));
    lblSelectedFields->setText(Localize(QStringLiteral("Selected columns")) + u':');
    SetAlign(lblAvailableFields, TAlign::alLeft);
    SetMargins(lblAvailableFields, margin, marginV, 0, g->GetSpacingTextLabelVert());
    SetAlign(lblSelectedFields, TAlign::alRight);
    SetMargins(lblSelectedFields, 0, marginV, margin, g->GetSpacingTextLabelVert());

    lbAvailableFields = new QListWidget(pnlLeft);
    lbAvailableFields->setObjectName(QStringLiteral("lbAvailableFields"));
    SetAlign(lbAvailableFields, TAlign::alClient);
    SetMargins(lbAvailableFields, margin, 0, 0, 0);
    lbSelectedFields = new QListWidget(pnlRight);
    lbSelectedFields->setObjectName(QStringLiteral("lbSelectedFields"));
    SetAlign(lbSelectedFields, TAlign::alClient);
    SetMargins(lbSelectedFields, 0, 0, margin, 0);

    btnAdd = newButton(pnlCenter, "btnAdd", Localize(QStringLiteral("Add")) + QStringLiteral("->"), buttonHeight);
    btnAddAll = newButton(pnlCenter, "btnAddAll", Localize(QStringLiteral("Add All")) + QStringLiteral(" ->"), buttonHeight);
    btnRemove = newButton(pnlCenter, "btnRemove", QStringLiteral("<- ") + Localize(QStringLiteral("Remove")), buttonHeight);
    btnRemoveAll = newButton(pnlCenter, "btnRemoveAll", QStringLiteral("<- ") + Localize(QStringLiteral("Remove All")), buttonHeight);
    btnMoveUp = newButton(pnlCenter, "btnMoveUp", Localize(QStringLiteral("Move Up")), buttonHeight);
    btnMoveDown = newButton(pnlCenter, "btnMoveDown", Localize(QStringLiteral("Move Down")), buttonHeight);
    const int spacingH = g->GetSpacingUnrelatedControlsHorz();
    const int between = g->GetSpacingBetweenButtonsVert();
    // The first button gets no top margin, so the column starts level with the lists; the other
    // five are each set off by the standard gap.
    for (TVmxButton *button : {btnAdd, btnAddAll, btnRemove, btnRemoveAll, btnMoveUp, btnMoveDown}) {
        SetAlign(button, TAlign::alTop);
        SetMargins(button, spacingH, button == btnAdd ? 0 : between, spacingH, 0);
    }
    CreateOkCancelButtons(pnlBottom, btnOK, btnCancel);
    // One row of buttons plus the space above and below it. The minimum height further down counts
    // the same three terms again, so the two have to change together.
    pnlBottom->setFixedHeight(buttonHeight + g->GetSpacingUnrelatedControlsVert() + marginV);

    connect(btnAdd, &QPushButton::clicked, this, [this] { Add(); });
    connect(btnAddAll, &QPushButton::clicked, this, [this] { AddAll(); });
    connect(btnRemove, &QPushButton::clicked, this, [this] { Remove(); });
    connect(btnRemoveAll, &QPushButton::clicked, this, [this] { RemoveAll(); });
    connect(btnMoveUp, &QPushButton::clicked, this, [this] { MoveUp(); });
    connect(btnMoveDown, &QPushButton::clicked, this, [this] { MoveDown(); });
    // A double click makes its row the current one, so Add and Remove can work from the current
    // row and need no item passed in.
    connect(lbAvailableFields, &QListWidget::itemDoubleClicked, this, [this] { Add(); });
    connect(lbSelectedFields, &QListWidget::itemDoubleClicked, this, [this] { Remove(); });
    connect(lbAvailableFields, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
    connect(lbSelectedFields, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });

    // The smallest size keeps every button of the centre column in view.
    const int labelArea = QFontMetrics(font()).height() + marginV + g->GetSpacingTextLabelVert();
    // Seven button heights are the six of the centre column plus the OK row, and five gaps
    // separate those six. With a label area of 30, buttons of 25, gaps of 6 and both remaining
    // spacings at 11, this gives 30 + 175 + 30 + 11 + 11 = 257, and a minimum width of 257 * 4 / 3
    // = 342.
    const int minHeight = labelArea + 7 * buttonHeight + 5 * between + g->GetSpacingUnrelatedControlsVert() + marginV;
    setMinimumSize(minHeight * 4 / 3, minHeight);
    resize(480, 320);
    // Set only now that the panels, labels and buttons exist; a resize handled earlier leaves the
    // columns alone, and the direct call below does the first arrangement.
    FInitialized = true;
    arrangeColumns();
}

// Gives the centre panel the room its captions need and splits the rest evenly. With a form 480
// wide and a centre of 100, each side gets (480 - 100) / 2 = 190. The centre itself is never sized
// here: it is client aligned and takes what the two fixed sides leave.
void TfrmSelectFields::arrangeColumns()
{
    if (!FInitialized)
        return;
    auto g = GetUxGuide();
    const QFontMetrics fm(btnAdd->font());
    int widest = 0;
    for (TVmxButton *button : {btnAdd, btnRemove, btnMoveUp, btnMoveDown})
        widest = std::max(widest, fm.horizontalAdvance(TVmxButton::MeasuredCaption(button->Caption())));
    const int center = std::max(widest + 2 * g->GetSpacingUnrelatedControlsHorz(), g->GetCommandButtonWidth());
    // A form narrower than the centre column would give a negative width, so the sides stop at 0.
    const int side = std::max(0, (width() - center) / 2);
    pnlLeft->setFixedWidth(side);
    pnlRight->setFixedWidth(side);
    // The labels lose the outer margin that the lists also have, so that each label spans the same
    // width as the list below it.
    lblAvailableFields->setFixedWidth(std::max(0, side - g->GetSpacingDialogBoxMarginHorz()));
    lblSelectedFields->setFixedWidth(std::max(0, side - g->GetSpacingDialogBoxMarginHorz()));
}

// The column widths are fixed before the base class handles the event, so it already meets the new
// sizes.
void TfrmSelectFields::resizeEvent(QResizeEvent *event)
{
    arrangeColumns();
    TViewForm::resizeEvent(event);
}

// The offered names stay as given from here on; later edits touch only the chosen names, and the
// left list is derived from the difference.
void TfrmSelectFields::SetFields(const QStringList &available, const QStringList &selected)
{
    FAvailableFieldNames = available;
    FSelectedFieldNames = selected;
    fillLists(0, 0);
}

void TfrmSelectFields::fillLists(int leftRow, int rightRow)
{
    lbAvailableFields->clear();
    // Chosen names are left out whatever their letter case, and the rest keep the order in which
    // they were offered. A removed column thus returns to its old place, not to the end.
    for (const QString &name : FAvailableFieldNames)
        if (!FSelectedFieldNames.contains(name, Qt::CaseInsensitive))
            lbAvailableFields->addItem(name);
    lbSelectedFields->clear();
    lbSelectedFields->addItems(FSelectedFieldNames);
    selectRow(lbAvailableFields, leftRow);
    selectRow(lbSelectedFields, rightRow);
    // Clearing and selecting already fire currentRowChanged while the lists are half built; this
    // last call sets the buttons from the finished state.
    UpdateButtons();
}

// A list with rows has a current row after fillLists, so the same test serves for moving one and
// moving all. With three chosen columns, row 0 allows only Move Down, row 1 both directions and
// row 2 only Move Up.
void TfrmSelectFields::UpdateButtons()
{
    const int left = lbAvailableFields->currentRow();
    const int right = lbSelectedFields->currentRow();
    btnAdd->setEnabled(left >= 0);
    btnAddAll->setEnabled(left >= 0);
    btnRemove->setEnabled(right >= 0);
    btnRemoveAll->setEnabled(right >= 0);
    btnMoveUp->setEnabled(right > 0);
    btnMoveDown->setEnabled(right >= 0 && right < lbSelectedFields->count() - 1);
}

void TfrmSelectFields::Add()
{
    const int row = lbAvailableFields->currentRow();
    if (row < 0)
        return;
    FSelectedFieldNames.append(lbAvailableFields->item(row)->text());
    // The old row number now points at the item after the one moved, so repeated adding walks down
    // the list. On the right the new last entry is selected, ready to be moved up.
    fillLists(row, int(FSelectedFieldNames.size()) - 1);
}

void TfrmSelectFields::AddAll()
{
    // Reads the rows shown rather than all offered names, because the shown rows exclude what is
    // already chosen and nothing is appended twice.
    for (int i = 0; i < lbAvailableFields->count(); ++i)
        FSelectedFieldNames.append(lbAvailableFields->item(i)->text());
    fillLists(0, 0);
}

void TfrmSelectFields::Remove()
{
    const int row = lbSelectedFields->currentRow();
    if (row < 0)
        return;
    // The right list mirrors the chosen names row for row, so its current row is a valid index
    // here. The name is kept to find it again on the left.
    const QString name = FSelectedFieldNames.takeAt(row);
    fillLists(0, row);
    // Looks for the exact text including case, so that the column just removed is selected and Add
    // would undo the step. Nothing is found when the name was not among those offered or is still
    // chosen a second time; the first row then stays selected.
    const QList<QListWidgetItem *> back = lbAvailableFields->findItems(name, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (!back.isEmpty())
        lbAvailableFields->setCurrentItem(back.front());
    UpdateButtons();
}

void TfrmSelectFields::RemoveAll()
{
    FSelectedFieldNames.clear();
    fillLists(0, 0);
}

void TfrmSelectFields::MoveUp()
{
    const int row = lbSelectedFields->currentRow();
    if (row <= 0)
        return;
    // Moving row 2 of A, B, C gives A, C, B and selects row 1, so the selection follows the moved
    // column and repeated clicks carry it further.
    FSelectedFieldNames.swapItemsAt(row, row - 1);
    fillLists(lbAvailableFields->currentRow(), row - 1);
}

void TfrmSelectFields::MoveDown()
{
    const int row = lbSelectedFields->currentRow();
    if (row < 0 || row >= FSelectedFieldNames.size() - 1)
        return;
    FSelectedFieldNames.swapItemsAt(row, row + 1);
    // The left row is read as an argument, before fillLists clears that list, so the selection
    // there survives the reorder.
    fillLists(lbAvailableFields->currentRow(), row + 1);
}

bool RunSelectFields(const QStringList &names, const QStringList &displayNames, QStringList &selection,
                     const QString &caption)
{
    QStringList offered;
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Each name needs a display name at its own index; a shorter second list is a programming
        // error and throws before any window opens. Surplus display names are ignored.
        if (i >= displayNames.size())
            throw EAssertionFailed(QStringLiteral("Field name not found: ") + names[i]);
        offered.append(displayNames[i]);
    }
    QStringList chosen;
    for (const QString &name : selection) {
        const qsizetype i = names.indexOf(name);
        if (i >= 0)
            chosen.append(offered[i]);
    }
    TfrmSelectFields form;
    form.SetPersistPlacement(true);
    form.SetName(QStringLiteral("TfrmSelectFields"));
    form.SetCaption(caption);
    form.SetFields(offered, chosen);
    if (form.exec() != mrOk)
        return false;
    QStringList result;
    for (const QString &display : form.SelectedFieldNames()) {
        // The way back relies on offered and names sharing their indexes. The first match counts,
        // so display names have to be distinct.
        const qsizetype i = offered.indexOf(display);
        if (i < 0)
            throw EAssertionFailed(QStringLiteral("Display name not found: ") + display);
        result.append(names[i]);
    }
    // Written only after every name was translated: cancelling or an exception leaves the caller's
    // selection as it was, while OK with nothing chosen empties it.
    selection = result;
    return true;
}

} // namespace vmx
