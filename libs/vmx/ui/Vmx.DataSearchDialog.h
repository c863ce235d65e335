#pragma once
// The search dialog of the data grids: the text search dialog with a row for the columns to
// search in, chosen through the field selection behind "...".
#include "Vmx.TextSearchDialog.h"

#include <QStringList>

namespace vmx {

class TfrmDataSearchDialog : public TfrmTextSearchDialog
{
    Q_OBJECT
    Q_PROPERTY(QString FieldsText READ FieldsText WRITE SetFieldsText)
    Q_PROPERTY(QString FieldsTextHistory READ FieldsTextHistory WRITE SetFieldsTextHistory)

public:
    explicit TfrmDataSearchDialog(QWidget *owner = nullptr);

    // The chosen columns as one comma-separated list.
    QString FieldsText() const;
    void SetFieldsText(const QString &value);
    QString FieldsTextHistory() const;
    void SetFieldsTextHistory(const QString &value);

    // Opens the field selection; the combo text then lists the selection, quoted.
    void SelectFields();

    TVmxPanel *FFieldsPanel = nullptr;
    TVmxComboBox *FFieldsComboBox = nullptr;
    TVmxLabel *FSearchInFieldsLabel = nullptr;
    TVmxButton *FSelectFieldsButton = nullptr;

    QStringList FDisplayNames;   // display name of every searchable column
    QStringList FSelectedFields; // the columns chosen so far
    QStringList FAvailableFields; // the column names of the dataset

protected:
    // Only the fields row: the search dialog's constructor built the rest.
    void CreateControls() override;
    void ArrangeControls() override;
    void FormCloseQuery() override;
    int RowsHeight() const override;
    QList<TVmxLabel *> RowLabels() const override;
};

namespace datasearchdialog {
// Registers the dialog as the data search service.
void initialize();
} // namespace datasearchdialog

} // namespace vmx
