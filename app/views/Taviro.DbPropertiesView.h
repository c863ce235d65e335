#pragma once
// The database tab: the schemas of the current database with their files and object counts
// above, its pragmas and those of the library, session and connection side by side below, and
// the maintenance and apply buttons at the bottom. The user's height of the upper box is kept.
#include "Vmx.Events.h"
#include "Vmx.Forms.h"

#include <memory>

Q_MOC_INCLUDE("Vmx.DataSet.h")

namespace vmx {
class IUxGuideNotify;
class TDataSet;
class TDataSource;
class TVmxButton;
class TVmxDBGridDX;
class TVmxGroupBox;
class TVmxPanel;
class TVmxSplitter;
} // namespace vmx

namespace taviro {

class TTaviroDbPropertiesView : public vmx::TViewPanel
{
    Q_OBJECT
    // The datasets the three grids show (their data sources belong to the view).
    Q_PROPERTY(vmx::TDataSet *DbDataSet READ DbDataSet WRITE SetDbDataSet)
    Q_PROPERTY(vmx::TDataSet *DbPropertiesDataSet READ DbPropertiesDataSet WRITE SetDbPropertiesDataSet)
    Q_PROPERTY(vmx::TDataSet *LibPropertiesDataSet READ LibPropertiesDataSet WRITE SetLibPropertiesDataSet)
    Q_PROPERTY(vmx::TNotifyEvent OnEditLibProperties MEMBER FOnEditLibProperties)
    Q_PROPERTY(vmx::TNotifyEvent OnEditDbProperties MEMBER FOnEditDbProperties)
public:
    // Owner is the tab sheet.
    Q_INVOKABLE explicit TTaviroDbPropertiesView(QWidget *owner = nullptr);
    ~TTaviroDbPropertiesView() override;

    vmx::TDataSet *DbDataSet() const;
    void SetDbDataSet(vmx::TDataSet *value);
    vmx::TDataSet *DbPropertiesDataSet() const;
    void SetDbPropertiesDataSet(vmx::TDataSet *value);
    vmx::TDataSet *LibPropertiesDataSet() const;
    void SetLibPropertiesDataSet(vmx::TDataSet *value);

    vmx::TVmxPanel *FMainPanel = nullptr;
    vmx::TVmxGroupBox *FDbGroupBox = nullptr;
    vmx::TVmxDBGridDX *FDbGrid = nullptr;
    vmx::TVmxSplitter *FHorzSplitter = nullptr;
    vmx::TVmxGroupBox *FDbPropertiesGroupBox = nullptr;
    vmx::TVmxDBGridDX *FDbPropertiesGrid = nullptr;
    vmx::TVmxGroupBox *FLibPropertiesGroupBox = nullptr;
    vmx::TVmxDBGridDX *FLibPropertiesGrid = nullptr;
    vmx::TVmxPanel *FBottomPanel = nullptr;
    vmx::TVmxButton *FIntegrityCheckButton = nullptr;
    vmx::TVmxButton *FBackupButton = nullptr;
    vmx::TVmxButton *FRepairButton = nullptr;
    vmx::TVmxButton *FVacuumButton = nullptr;
    vmx::TVmxButton *FReindexButton = nullptr;
    vmx::TVmxButton *FRefreshButton = nullptr;
    vmx::TVmxButton *FApplyButton = nullptr;
    vmx::TVmxButton *FCancelButton = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    vmx::TVmxDBGridDX *newGrid(QWidget *box, vmx::TDataSource *source, int stretchColumn);
    // A double click or Enter on a pragma row asks for its new value; Enter stays on the row.
    void hookEdit(vmx::TVmxDBGridDX *grid, vmx::TNotifyEvent &event);
    vmx::TVmxButton *newButton(const QString &name, const QString &caption, int tabOrder);
    static void applyLayout(QObject *target);
    // The two lower boxes share the width equally.
    void shareLowerWidth();

    std::unique_ptr<vmx::TDataSource> FDbDataSource;
    std::unique_ptr<vmx::TDataSource> FDbPropertiesDataSource;
    std::unique_ptr<vmx::TDataSource> FLibPropertiesDataSource;
    vmx::TNotifyEvent FOnEditLibProperties;
    vmx::TNotifyEvent FOnEditDbProperties;
    std::shared_ptr<vmx::IUxGuideNotify> FGuideNotify;
};

// The key the height of the "Databases" box is kept under.
inline constexpr const char *DbPropertiesGridHeightKey = "DbPropertiesGridHeight";

} // namespace taviro
