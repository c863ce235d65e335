#pragma once
// The field-mapping dialog: one row per writable field of the target, each with a fixed pick
// list of the source's columns, and "Auto" (pair by name) and "Clear All". It answers both the
// paste's question (datasets) and the table designer's (column names).
#include "Vmx.Forms.h"
#include "Vmx.GridSelection.h"

#include <QStringList>

#include <memory>

class QComboBox;
class QTableWidget;

namespace vmx {

class TDataSet;
class TDLMemDataSet;
class TVmxButton;
class TVmxCheckBox;
class TVmxLabel;
class TVmxPanel;

class TfrmFieldMapping : public TViewForm
{
    Q_OBJECT
public:
    explicit TfrmFieldMapping(QWidget *owner = nullptr);
    ~TfrmFieldMapping() override;

    // Builds the controls and the row dataset.
    Q_INVOKABLE void InitializeComponents();
    // Rows from the datasets given, then the automatic mapping.
    Q_INVOKABLE void FormShow();
    Q_INVOKABLE void btnAutoClick();
    Q_INVOKABLE void btnClearClick();
    // Collects the answer from the rows.
    Q_INVOKABLE void btnOKClick();

    void SetDataSets(TDataSet *sourceDataSet, TDataSet *destDataSet);
    // Columns by name instead of datasets: the rows start with Mapping (per destination, the
    // source column or empty) instead of the automatic mapping.
    void SetFieldNames(const QStringList &sourceFields, const QStringList &destFields, const QStringList &mapping);
    void SetPrompt(const QString &prompt);
    // The choices the pasted text leaves (shown only when it leaves them); OK writes the
    // answers back. The options must outlive the dialog's answer.
    void SetPasteOptions(TPasteOptions *options);

    // What the row of a destination that takes no value (generated) shows in place of a list.
    static QString TakesNoValueText();
    // The pick list: an empty entry, then the source columns.
    QStringList PickList() const { return FPickList; }
    int RowCount() const;
    QString DestinationField(int row) const;
    QString SourceField(int row) const;
    // As a user picks an entry of the row's list; an entry not in the list is refused.
    void SetSourceField(int row, const QString &source);

    // The answer: pairs of the rows with a source, in row order.
    const QStringList &SourceFields() const { return FSourceFields; }
    const QStringList &DestFields() const { return FDestFields; }

    TVmxPanel *FMainPanel = nullptr;
    TVmxPanel *FBottomPanel = nullptr;
    QTableWidget *dbgFieldMappings = nullptr;
    // The first rows of the source as they will be written: a column per destination field
    // with a source, in row order; above them, struck through, a first line left out as a
    // header.
    QTableWidget *FPreview = nullptr;
    TVmxButton *FCancelButton = nullptr;
    TVmxButton *FOKButton = nullptr;
    TVmxButton *FAutoButton = nullptr;
    TVmxButton *FClearButton = nullptr;
    TVmxLabel *FDescriptionLabel = nullptr;
    // The choices of the paste: whether the first line is a header, and what empty cells are
    // ("NULL" first, then "Empty text").
    TVmxPanel *FOptionsPanel = nullptr;
    TVmxCheckBox *FFirstLineIsHeader = nullptr;
    TVmxLabel *FEmptyCellsLabel = nullptr;
    QComboBox *FEmptyCells = nullptr;

private:
    void ApplyLayoutMetrics();
    void MapRows(bool automatic);
    void ShowRows();
    void ShowPreview();
    void StoreSource(int row, const QString &source);
    void GotoRow(int row);

    std::unique_ptr<TDLMemDataSet> FFieldMappings;
    QStringList FSourceFields;
    QStringList FDestFields;
    TDataSet *FSourceDataSet = nullptr;
    TDataSet *FDestDataSet = nullptr;
    QStringList FSourceNames;
    QStringList FDestNames;
    QStringList FProposal;
    // Destination fields the grid shows that take no value (generated): listed, never paired.
    QStringList FNoValueNames;
    bool FByName = false;
    QStringList FPickList;
    bool FShowing = false;
    TPasteOptions *FPasteOptions = nullptr;
};

namespace mapfields {
// Registers the dialog as the field-mapping services.
void initialize();
} // namespace mapfields

} // namespace vmx
