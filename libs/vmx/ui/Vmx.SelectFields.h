#pragma once
// The chooser of an ordered column subset: offered columns on the left, chosen ones in their
// order on the right, buttons between to move them across and reorder them.
#include "Vmx.Forms.h"

#include <QStringList>

class QListWidget;

namespace vmx {

class TVmxButton;
class TVmxLabel;
class TVmxPanel;

class TfrmSelectFields : public TViewForm
{
    Q_OBJECT
public:
    explicit TfrmSelectFields(QWidget *owner = nullptr);

    // Display names: every column offered, and the chosen ones in order.
    void SetFields(const QStringList &available, const QStringList &selected);
    QStringList SelectedFieldNames() const { return FSelectedFieldNames; }

    void Add();
    void AddAll();
    void Remove();
    void RemoveAll();
    void MoveUp();
    void MoveDown();
    void UpdateButtons();

    TVmxPanel *pnlTop, *pnlLeft, *pnlCenter, *pnlRight, *pnlBottom;
    TVmxLabel *lblAvailableFields, *lblSelectedFields;
    QListWidget *lbAvailableFields, *lbSelectedFields;
    TVmxButton *btnAdd, *btnAddAll, *btnRemove, *btnRemoveAll, *btnMoveUp, *btnMoveDown;
    TVmxButton *btnOK, *btnCancel;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Refills both lists; each selects the given row, clamped to its last, or its first row.
    void fillLists(int leftRow, int rightRow);
    void arrangeColumns();

    QStringList FAvailableFieldNames;
    QStringList FSelectedFieldNames;
    bool FInitialized = false;
};

// Shows the chooser for Names (shown by the DisplayNames at the same index); Selection is read
// at the start and replaced on OK. Names of the selection that are not offered are dropped.
bool RunSelectFields(const QStringList &names, const QStringList &displayNames, QStringList &selection,
                     const QString &caption);

} // namespace vmx
