/*
 * Shows a dialog that pairs destination columns with source columns, and offers it as two
 * services: one for two datasets, one for plain name lists. The pairs live in the in-memory table
 * FFieldMappings, one record per destination; the grid's combo boxes are a view of it, and grid
 * row n is record n + 1. btnOKClick turns the table into the parallel result lists FSourceFields
 * and FDestFields, which ShowPreview then uses for its columns. The calls have an order:
 * InitializeComponents, then the setters, then FormShow, then exec, and the result lists are read
 * last.
 */
#include "Vmx.UI.MapFields.h"

#include "Vmx.AlignLayout.h"
#include "Vmx.Assert.h"
#include "Vmx.Button.h"
#include "Vmx.CheckBox.h"
#include "Vmx.Dialogs.h"
#include "Vmx.InputDialogs.h"
#include "Vmx.Labels.h"
#include "Vmx.Localizer.h"
#include "Vmx.MemDataSet.h"
#include "Vmx.Panel.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.UI.MapFields.Intf.h"
#include "Vmx.UxGuide.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTableWidget>

#include <algorithm>

namespace vmx {

namespace {

const QString SourceFieldName = QStringLiteral("SourceField");
const QString DestinationFieldName = QStringLiteral("DestinationField");

// The name without one level of quoting: [x], "x", `x` and 'x' sort as x.
QString SortKey(const QString &name)
{
    // The length test keeps a lone quote character as it is, and keeps front and back from being
    // called on an empty name.
    if (name.size() >= 2) {
        const QChar first = name.front();
        const QChar last = name.back();
        // For [Order Id], ten characters long, mid(1, 8) gives Order Id. One level comes off, so
        // [[x]] sorts as [x].
        if ((first == u'[' && last == u']') || (first == last && (first == u'"' || first == u'`' || first == u'\'')))
            return name.mid(1, name.size() - 2);
    }
    return name;
}

TVmxButton *newButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new TVmxButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->SetCaption(caption);
    button->SetAutoWidth(true);
    button->setFixedHeight(GetUxGuide()->GetCommandButtonHeight());
    return button;
}

} // namespace

// The constructor creates no controls; InitializeComponents does, so SetPrompt, SetPasteOptions
// and FormShow must not be called before it.
TfrmFieldMapping::TfrmFieldMapping(QWidget *owner) : TViewForm(owner)
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

TfrmFieldMapping::~TfrmFieldMapping() = default;

void TfrmFieldMapping::InitializeComponents()
{
    SetPosition(poOwnerFormCenter);
    FMainPanel = new TVmxPanel(this);
    FMainPanel->setObjectName(QStringLiteral("FMainPanel"));
    SetAlign(FMainPanel, TAlign::alClient);

    FDescriptionLabel = new TVmxLabel(FMainPanel);
    FDescriptionLabel->setObjectName(QStringLiteral("FDescriptionLabel"));
    FDescriptionLabel->setText(Localize(QStringLiteral("Please select the field mapping for the Paste operation:")));
    FDescriptionLabel->setWordWrap(true);
    SetAlign(FDescriptionLabel, TAlign::alTop);

    FBottomPanel = new TVmxPanel(FMainPanel);
    FBottomPanel->setObjectName(QStringLiteral("FBottomPanel"));
    SetAlign(FBottomPanel, TAlign::alBottom);
    FAutoButton = newButton(FBottomPanel, "FAutoButton", Localize(QStringLiteral("Auto")));
    SetAlign(FAutoButton, TAlign::alLeft);
    FClearButton = newButton(FBottomPanel, "FClearButton", Localize(QStringLiteral("Clear All")));
    SetAlign(FClearButton, TAlign::alLeft);
    CreateOkCancelButtons(FBottomPanel, FOKButton, FCancelButton);
    connect(FAutoButton, &QPushButton::clicked, this, [this] { btnAutoClick(); });
    connect(FClearButton, &QPushButton::clicked, this, [this] { btnClearClick(); });
    connect(FOKButton, &QPushButton::clicked, this, [this] { btnOKClick(); });

    FOptionsPanel = new TVmxPanel(FMainPanel);
    FOptionsPanel->setObjectName(QStringLiteral("FOptionsPanel"));
    SetAlign(FOptionsPanel, TAlign::alBottom);
    FFirstLineIsHeader = new TVmxCheckBox(FOptionsPanel);
    FFirstLineIsHeader->setObjectName(QStringLiteral("FFirstLineIsHeader"));
    FFirstLineIsHeader->setText(Localize(QStringLiteral("First line is a header")));
    SetAlign(FFirstLineIsHeader, TAlign::alLeft);
    FEmptyCellsLabel = new TVmxLabel(FOptionsPanel);
    FEmptyCellsLabel->setObjectName(QStringLiteral("FEmptyCellsLabel"));
    FEmptyCellsLabel->setText(Localize(QStringLiteral("Empty cells:")));
    SetAlign(FEmptyCellsLabel, TAlign::alLeft);
    FEmptyCells = new QComboBox(FOptionsPanel);
    FEmptyCells->setObjectName(QStringLiteral("FEmptyCells"));
    FEmptyCells->addItems({Localize(QStringLiteral("NULL")), Localize(QStringLiteral("Empty text"))});
    SetAlign(FEmptyCells, TAlign::alLeft);
    // The panel stays hidden unless SetPasteOptions finds something to offer, so the name-list
    // service, which never calls that setter, shows no options.
    FOptionsPanel->hide();
    connect(FFirstLineIsHeader, &QCheckBox::toggled, this, [this] { ShowPreview(); });
    // Connected after the items are added: the first item moves the index from -1 to 0, and the
    // signal would call ShowPreview before FPreview has been created below.
    connect(FEmptyCells, &QComboBox::currentIndexChanged, this, [this] { ShowPreview(); });

    FPreview = new QTableWidget(FMainPanel);
    FPreview->setObjectName(QStringLiteral("FPreview"));
    FPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FPreview->verticalHeader()->hide();
    FPreview->hide();
    SetAlign(FPreview, TAlign::alBottom);

    dbgFieldMappings = new QTableWidget(FMainPanel);
    dbgFieldMappings->setObjectName(QStringLiteral("dbgFieldMappings"));
    dbgFieldMappings->setColumnCount(2);
    dbgFieldMappings->setHorizontalHeaderLabels(
        {Localize(QStringLiteral("Source Field")), Localize(QStringLiteral("Destination Field"))});
    dbgFieldMappings->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    dbgFieldMappings->verticalHeader()->hide();
    dbgFieldMappings->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgFieldMappings->setSelectionMode(QAbstractItemView::SingleSelection);
    SetAlign(dbgFieldMappings, TAlign::alClient);

    // This table, not the grid, holds the current choices. An empty SourceField means that the
    // destination gets nothing.
    FFieldMappings = std::make_unique<TDLMemDataSet>();
    FFieldMappings->SetFilterDateFormat(QStringLiteral("yyyy-mm-dd"));
    CreateField<TWideStringField>(*FFieldMappings, SourceFieldName, 200)->SetDisplayLabel(QStringLiteral("Source Field"));
    CreateField<TWideStringField>(*FFieldMappings, DestinationFieldName, 200)
        ->SetDisplayLabel(QStringLiteral("Destination Field"));
    FFieldMappings->CreateDataSet();
    setFont(GetUxGuide()->GetMainFont());
    ApplyLayoutMetrics();
}

// Runs once when the controls are built and again from FormShow, because SetPrompt may have
// changed the label, whose height goes into the minimum size.
void TfrmFieldMapping::ApplyLayoutMetrics()
{
    auto g = GetUxGuide();
    setFont(g->GetMainFont());
    const int marginH = g->GetSpacingDialogBoxMarginHorz();
    const int marginV = g->GetSpacingDialogBoxMarginVert();
    const int unrelated = g->GetSpacingUnrelatedControlsVert();
    const int between = g->GetSpacingBetweenButtonsHorz();
    SetMargins(FDescriptionLabel, marginH, marginV, marginH, 0);
    SetMargins(dbgFieldMappings, marginH, g->GetSpacingTextLabelVert(), marginH, 0);
    SetMargins(FPreview, marginH, g->GetSpacingTextLabelVert(), marginH, 0);
    FOptionsPanel->setFixedHeight(g->GetCommandButtonHeight() + g->GetSpacingTextLabelVert());
    SetMargins(FFirstLineIsHeader, marginH, g->GetSpacingTextLabelVert(), 0, 0);
    SetMargins(FEmptyCellsLabel, 2 * between, g->GetSpacingTextLabelVert(), 0, 0);
    SetMargins(FEmptyCells, between, g->GetSpacingTextLabelVert(), 0, 0);
    FPreview->setFixedHeight(6 * g->GetCommandButtonHeight());
    // The panel is as high as a button plus the top and bottom margins given to the buttons below,
    // so they fit exactly: a button of 23 with margins of 11 and 11 makes 45.
    FBottomPanel->setFixedHeight(g->GetCommandButtonHeight() + marginV + unrelated);
    SetMargins(FAutoButton, marginH, unrelated, 0, marginV);
    SetMargins(FClearButton, between, unrelated, 0, marginV);
    SetMargins(FOKButton, 0, unrelated, 0, marginV);
    SetMargins(FCancelButton, between, unrelated, marginH, marginV);
    int buttons = 0;
    for (TVmxButton *button : {FAutoButton, FClearButton, FOKButton, FCancelButton})
        buttons += button->sizeHint().width();
    const int frame = width() - contentsRect().width();
    const int label = FDescriptionLabel->sizeHint().height();
    // The width counts three gaps between the four buttons and a margin at each end. With buttons
    // adding up to 300, gaps of 7 and margins of 11 it is 300 + 21 + 22 = 343, plus the frame.
    setMinimumSize(buttons + 3 * between + 2 * marginH + frame,
                   label + marginV + FBottomPanel->height() + g->GetSpacingTextLabelVert() + 8 * g->GetCommandButtonHeight());
    // Room for the four buttons and two columns of names, however the buttons measured before
    // the form was first laid out.
    resize(std::max(minimumWidth(), 520), std::max(minimumHeight(), 360));
}

// Keeps only the pointers, so both datasets must outlive their use by the form: the preview reads
// the source again after changes in the dialog.
void TfrmFieldMapping::SetDataSets(TDataSet *sourceDataSet, TDataSet *destDataSet)
{
    FSourceDataSet = sourceDataSet;
    FDestDataSet = destDataSet;
    FByName = false;
}

// Switches the form to plain names, without datasets or preview. mapping holds the proposed source
// for the destination at the same index, and it may be shorter than destFields.
void TfrmFieldMapping::SetFieldNames(const QStringList &sourceFields, const QStringList &destFields,
                                     const QStringList &mapping)
{
    FSourceNames = sourceFields;
    FDestNames = destFields;
    FProposal = mapping;
    FByName = true;
}

void TfrmFieldMapping::SetPrompt(const QString &prompt)
{
    FDescriptionLabel->setText(prompt);
}

void TfrmFieldMapping::SetPasteOptions(TPasteOptions *options)
{
    // The pointer is kept, not copied: btnOKClick writes the user's choices back through it. It is
    // set before the controls because changing them fires ShowPreview, which reads it.
    FPasteOptions = options;
    const bool firstLine = options && options->OfferFirstLine;
    const bool emptyCells = options && options->OfferEmptyCells;
    FFirstLineIsHeader->setVisible(firstLine);
    FFirstLineIsHeader->setChecked(!options || options->FirstLineIsHeader);
    FEmptyCellsLabel->setVisible(emptyCells);
    FEmptyCells->setVisible(emptyCells);
    FEmptyCells->setCurrentIndex(options && options->EmptyCellsAreText ? 1 : 0);
    FOptionsPanel->setVisible(firstLine || emptyCells);
}

// Fills the table from the datasets or the given names, makes the first mapping and shows it. The
// services call it after the setters and before exec.
void TfrmFieldMapping::FormShow()
{
    SetCaption(Localize(QStringLiteral("Field Mapping")));
    if (!FByName) {
        Assert(FSourceDataSet != nullptr);
        Assert(FDestDataSet != nullptr);
        FSourceNames.clear();
        for (const auto &field : FSourceDataSet->Fields())
            FSourceNames << field->FieldName();
        FDestNames.clear();
        FNoValueNames.clear();
        for (const auto &field : FDestDataSet->Fields()) {
            // Hidden fields, and fields of a kind other than fkData, are not offered as
            // destinations.
            if (!field->Visible() || field->FieldKind() != fkData)
                continue;
            // A paste lists the columns the pasted text has a column for as the grid shows them,
            // those that take no value (generated) too.
            const bool noValue = FPasteOptions && field->ReadOnly() && FSourceNames.contains(field->FieldName());
            // A read-only Id column is listed in a paste when the source has a column Id, spelled
            // alike, and is left out otherwise. FNoValueNames then keeps the listed one out of the
            // result.
            if (field->ReadOnly() && !noValue)
                continue;
            FDestNames << field->FieldName();
            if (noValue)
                FNoValueNames << field->FieldName();
        }
    }
    ApplyLayoutMetrics();

    // Sorts a copy, because ShowPreview uses a name's position in FSourceNames to find its cell in
    // FirstLine. Names equal but for quotes and case keep their source order.
    QStringList sorted = FSourceNames;
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
        return SortKey(a).compare(SortKey(b), Qt::CaseInsensitive) < 0;
    });
    // The empty entry at index 0 stands for no source, and ShowRows falls back to it.
    FPickList = QStringList{QString()} + sorted;

    // The rows are appended afresh below, so the table must be empty after this pair of calls; a
    // row left over would list its destination twice.
    FFieldMappings->Close();
    FFieldMappings->Open();
    for (qsizetype i = 0; i < FDestNames.size(); ++i) {
        FFieldMappings->Append();
        FFieldMappings->FieldByName(DestinationFieldName)->SetAsString(FDestNames.at(i));
        // A proposal counts only if it is exactly one of the source names. With sources a and b,
        // three destinations and the mapping a, zz, the rows get a, nothing, nothing.
        FFieldMappings->FieldByName(SourceFieldName)->SetAsString(
            FByName && FSourceNames.contains(FProposal.value(i)) ? FProposal.value(i) : QString());
        FFieldMappings->Post();
    }
    // With names the caller's proposal stands and only the result lists are built. With datasets
    // the rows are matched by name, and MapRows builds the lists itself.
    if (FByName) {
        FFieldMappings->First();
        btnOKClick();
    } else {
        MapRows(true);
    }
    FFieldMappings->First();
    ShowRows();
}

void TfrmFieldMapping::btnAutoClick()
{
    MapRows(true);
    ShowRows();
}

void TfrmFieldMapping::btnClearClick()
{
    MapRows(false);
    ShowRows();
}

// Writes the source of every row, so choices made by hand are replaced: by the source of the same
// name when automatic, otherwise by nothing. Rows without a match, and those that take no value,
// end up empty.
void TfrmFieldMapping::MapRows(bool automatic)
{
    TDLMemDataSet &rows = *FFieldMappings;
    const int current = rows.RecNo();
    rows.First();
    while (!rows.Eof()) {
        QString source;
        const QString dest = rows.FieldByName(DestinationFieldName)->AsString();
        if (automatic && !FNoValueNames.contains(dest)) {
            // The source's own spelling: only that is an entry of the row's list.
            for (const QString &name : FSourceNames)
                if (name.compare(dest, Qt::CaseInsensitive) == 0) {
                    source = name;
                    // The first match in source order wins: with sources ID and id, the
                    // destination id gets ID.
                    break;
                }
        }
        rows.Edit();
        rows.FieldByName(SourceFieldName)->SetAsString(source);
        rows.Post();
        rows.Next();
    }
    // RecNo counts from 1 and GotoRow from 0, hence the subtraction.
    GotoRow(current - 1);
    btnOKClick();
}

// Rebuilds the result lists from the table and copies the option controls to the caller's options.
// It also runs after each mapping change, not just on OK, and does not itself close the form.
void TfrmFieldMapping::btnOKClick()
{
    if (FPasteOptions) {
        // An option that was not offered keeps the value the caller gave it.
        if (FPasteOptions->OfferFirstLine)
            FPasteOptions->FirstLineIsHeader = FFirstLineIsHeader->isChecked();
        if (FPasteOptions->OfferEmptyCells)
            FPasteOptions->EmptyCellsAreText = FEmptyCells->currentIndex() == 1;
    }
    TDLMemDataSet &rows = *FFieldMappings;
    FSourceFields.clear();
    FDestFields.clear();
    if (!rows.Active())
        return;
    const int current = rows.RecNo();
    rows.First();
    while (!rows.Eof()) {
        const QString source = rows.FieldByName(SourceFieldName)->AsString();
        // Rows without a source or that take no value are left out of both lists, so that index i
        // means the same pair in each. The rows a to x, nothing to y and c to z give a, c and x,
        // z.
        if (!source.isEmpty() && !FNoValueNames.contains(rows.FieldByName(DestinationFieldName)->AsString())) {
            FSourceFields << source;
            FDestFields << rows.FieldByName(DestinationFieldName)->AsString();
        }
        rows.Next();
    }
    GotoRow(current - 1);
}

// Takes a row counted from 0. A row out of range leaves the current record alone, which covers the
// -1 or leftover position of an empty table.
void TfrmFieldMapping::GotoRow(int row)
{
    if (row >= 0 && row < FFieldMappings->RecordCount())
        FFieldMappings->SetRecNo(row + 1);
}

int TfrmFieldMapping::RowCount() const
{
    return FFieldMappings->Active() ? FFieldMappings->RecordCount() : 0;
}

// Moves the table's current record although the method is const, so a caller looping over the
// records must not rely on its position afterwards. The row must lie between 0 and RowCount() - 1.
QString TfrmFieldMapping::DestinationField(int row) const
{
    FFieldMappings->SetRecNo(row + 1);
    return FFieldMappings->FieldByName(DestinationFieldName)->AsString();
}

QString TfrmFieldMapping::SourceField(int row) const
{
    FFieldMappings->SetRecNo(row + 1);
    return FFieldMappings->FieldByName(SourceFieldName)->AsString();
}

// Goes through the row's combo box, so that the same handler runs as for a user's choice: the
// table, the result lists and the preview follow. It needs the combo boxes made by ShowRows; a row
// without one throws, as does a name not in its list.
void TfrmFieldMapping::SetSourceField(int row, const QString &source)
{
    auto *combo = qobject_cast<QComboBox *>(dbgFieldMappings->cellWidget(row, 0));
    const int index = combo ? combo->findText(source, Qt::MatchExactly | Qt::MatchCaseSensitive) : -1;
    if (index < 0)
        throw Exception(QStringLiteral("'%1' is not a column of the pasted data").arg(source));
    combo->setCurrentIndex(index);
}

// The row must be an existing one, since GotoRow ignores others and the edit would then go to
// whichever record is current.
void TfrmFieldMapping::StoreSource(int row, const QString &source)
{
    GotoRow(row);
    FFieldMappings->Edit();
    FFieldMappings->FieldByName(SourceFieldName)->SetAsString(source);
    FFieldMappings->Post();
}

// Brings the grid in line with the table. A combo box is made once per row and reused with its
// list, so FPickList and FNoValueNames must be settled before the first call.
void TfrmFieldMapping::ShowRows()
{
    // While this is set, the combo boxes' change handler does nothing. Otherwise each selection
    // made below would be written back to the table being read and would redraw the preview.
    FShowing = true;
    const int rows = RowCount();
    dbgFieldMappings->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        auto *combo = qobject_cast<QComboBox *>(dbgFieldMappings->cellWidget(row, 0));
        if (FNoValueNames.contains(DestinationField(row))) {
            if (!combo) {
                combo = new QComboBox;
                // A disabled box with one fixed text marks a column that takes no value. It has no
                // change handler, and the selection step below passes it by.
                combo->addItem(TakesNoValueText());
                combo->setEnabled(false);
                dbgFieldMappings->setCellWidget(row, 0, combo);
            }
        } else if (!combo) {
            combo = new QComboBox;
            combo->setEditable(false);
            combo->setMaxVisibleItems(20);
            combo->addItems(FPickList);
            // The handler keeps the row number it was made with, which is right only as long as
            // grid rows are not sorted or moved.
            connect(combo, &QComboBox::currentIndexChanged, this, [this, row, combo] {
                if (FShowing)
                    return;
                StoreSource(row, combo->currentText());
                btnOKClick();
                ShowPreview();
            });
            dbgFieldMappings->setCellWidget(row, 0, combo);
        }
        // findText answers -1 for a source that is not in the list, and max turns that into 0, the
        // empty entry.
        if (combo->isEnabled())
            combo->setCurrentIndex(
                std::max(0, combo->findText(SourceField(row), Qt::MatchExactly | Qt::MatchCaseSensitive)));
        auto *dest = new QTableWidgetItem(DestinationField(row));
        dest->setFlags(dest->flags() & ~Qt::ItemIsEditable);
        dbgFieldMappings->setItem(row, 1, dest);
    }
    // Reading the rows has moved the current record to the last one.
    FFieldMappings->First();
    if (rows > 0)
        dbgFieldMappings->setCurrentCell(0, 0);
    FShowing = false;
    ShowPreview();
}

// Rebuilds the preview from the result lists, so btnOKClick must have run after a mapping change.
// It stays hidden when mapping plain names and when the source is closed or has no rows.
void TfrmFieldMapping::ShowPreview()
{
    FPreview->clear();
    FPreview->setRowCount(0);
    const bool rows = !FByName && FSourceDataSet && FSourceDataSet->Active() && !FSourceDataSet->IsEmpty();
    FPreview->setVisible(rows);
    if (!rows)
        return;
    FPreview->setColumnCount(int(FDestFields.size()));
    FPreview->setHorizontalHeaderLabels(FDestFields);
    const bool offered = FPasteOptions && FPasteOptions->OfferFirstLine;
    const bool header = offered && FFirstLineIsHeader->isChecked();
    // The control decides only when the choice is offered; otherwise the caller's own setting
    // holds, or false without options.
    const bool emptyText = FPasteOptions && FPasteOptions->OfferEmptyCells ? FEmptyCells->currentIndex() == 1
                                                                          : FPasteOptions && FPasteOptions->EmptyCellsAreText;
    int count = 0;
    // Adds one row with a cell per mapped destination. A list that is too short gives blank cells,
    // and surplus entries are ignored.
    const auto addRow = [&](const QStringList &cells) {
        FPreview->setRowCount(count + 1);
        for (qsizetype column = 0; column < FDestFields.size(); ++column)
            FPreview->setItem(count, int(column), new QTableWidgetItem(cells.value(column)));
        ++count;
    };
    // A first line left out as a header is shown all the same, struck through: no line is
    // dropped unseen.
    if (header) {
        // Puts the first line's cells in mapped order: with source names a, b, c, a first line Id,
        // Name, Qty and mapped sources c, a, the row reads Qty, Id.
        QStringList cells;
        for (const QString &source : FSourceFields)
            cells << FPasteOptions->FirstLine.value(FSourceNames.indexOf(source));
        addRow(cells);
        // This relies on the header being row 0 and on addRow having set an item in every column.
        for (int column = 0; column < FPreview->columnCount(); ++column) {
            QTableWidgetItem *item = FPreview->item(0, column);
            QFont font = item->font();
            font.setStrikeOut(true);
            item->setFont(font);
            item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
            item->setToolTip(Localize(QStringLiteral("The first line is a header: it is not stored.")));
        }
    }
    // When the caller supplies this function, its rows are shown instead of the source's own. The
    // code below is then skipped, so a first line that counts as data has to come from the
    // function too.
    if (FPasteOptions && FPasteOptions->StoredRows) {
        for (const QStringList &cells : FPasteOptions->StoredRows(FSourceFields, FDestFields, header, emptyText))
            addRow(cells);
        return;
    }
    // A first line that is a row after all shows as the first row.
    if (offered && !header) {
        QStringList cells;
        for (const QString &source : FSourceFields)
            cells << FPasteOptions->FirstLine.value(FSourceNames.indexOf(source));
        addRow(cells);
    }
    // Reads the whole source on each preview and moves its current record, which is left on the
    // first row afterwards, not where it was before.
    for (FSourceDataSet->First(); !FSourceDataSet->Eof(); FSourceDataSet->Next()) {
        QStringList cells;
        for (const QString &source : FSourceFields) {
            // A source name the dataset does not know gives a blank cell.
            const TField *field = FSourceDataSet->FindField(source);
            cells << (field ? field->AsString() : QString());
        }
        addRow(cells);
    }
    FSourceDataSet->First();
}

QString TfrmFieldMapping::TakesNoValueText()
{
    return Localize(QStringLiteral("(generated: takes no value)"));
}

// ---- the services ----------------------------------------------------------------------------

namespace {

// Holds no state between calls: each call builds its own form, which is gone when the call
// returns.
class TMapFieldsVcl : public IMapFields, public IFieldMappingDialog
{
public:
    using Interfaces = InterfaceList<IMapFields, IFieldMappingDialog>;

    // On OK the two lists come back parallel, with unmapped destinations left out; on any other
    // result both are emptied.
    bool DataMapFields(TDataSet *sourceDataSet, TDataSet *destDataSet, const QString &prompt, QStringList &destFields,
                       QStringList &sourceFields, TPasteOptions *options) override
    {
        TfrmFieldMapping form;
        form.InitializeComponents();
        form.SetDataSets(sourceDataSet, destDataSet);
        form.SetPrompt(prompt);
        form.SetPasteOptions(options);
        form.FormShow();
        if (form.exec() == mrOk) {
            // The first-line box and the empty-cells list only refresh the preview when changed,
            // so this call makes sure that their last state reaches the options.
            form.btnOKClick();
            sourceFields = form.SourceFields();
            destFields = form.DestFields();
            return true;
        }
        sourceFields.clear();
        destFields.clear();
        return false;
    }

    // mapping carries the proposal in and the result out, both by position in destFields. Unless
    // the user confirms, it is left as it was.
    bool MapFields(const QString &caption, const QStringList &sourceFields, const QStringList &destFields,
                   QStringList &mapping) override
    {
        TfrmFieldMapping form;
        form.InitializeComponents();
        form.SetFieldNames(sourceFields, destFields, mapping);
        form.FormShow();
        // This has to follow FormShow, which sets the caption anew.
        if (!caption.isEmpty())
            form.SetCaption(form.Caption() + QStringLiteral(" - ") + caption);
        if (form.exec() != mrOk)
            return false;
        form.btnOKClick();
        // The form leaves out unmapped destinations, so the result is spread back over destFields:
        // for x, y, z with x from a and z from c it is a, empty, c. Names in destFields must be
        // unique, since indexOf finds the first.
        mapping = QStringList(destFields.size(), QString());
        for (qsizetype i = 0; i < form.DestFields().size(); ++i)
            mapping[destFields.indexOf(form.DestFields().at(i))] = form.SourceFields().at(i);
        return true;
    }
};

} // namespace

namespace mapfields {
// Must run before either of the two dialog services is asked for, as it registers the class that
// implements both.
void initialize()
{
    RegisterServiceFactory<TNewObjectServiceFactory<TMapFieldsVcl>>();
}
} // namespace mapfields

} // namespace vmx
