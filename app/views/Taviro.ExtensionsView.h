#pragma once
// The extensions tab: the SQLite extensions known to the program above, and the SQL functions
// and collations of the selected one side by side below. The grid of extensions has the popup
// to load and unload them; the user's height of the upper box is kept.
#include "Vmx.Forms.h"

#include <memory>

class QMenu;

Q_MOC_INCLUDE("Vmx.DataSet.h")

namespace vmx {
class IUxGuideNotify;
class TDataSet;
class TDataSource;
class TVmxDBGridDX;
class TVmxGroupBox;
class TVmxPanel;
class TVmxSplitter;
} // namespace vmx

namespace taviro {

class TTaviroExtensionsView : public vmx::TViewPanel
{
    Q_OBJECT
    // The datasets the three grids show (their data sources belong to the view).
    Q_PROPERTY(vmx::TDataSet *ExtensionsDataSet READ ExtensionsDataSet WRITE SetExtensionsDataSet)
    Q_PROPERTY(vmx::TDataSet *FunctionsDataSet READ FunctionsDataSet WRITE SetFunctionsDataSet)
    Q_PROPERTY(vmx::TDataSet *CollationsDataSet READ CollationsDataSet WRITE SetCollationsDataSet)
public:
    // Owner is the tab sheet.
    Q_INVOKABLE explicit TTaviroExtensionsView(QWidget *owner = nullptr);
    ~TTaviroExtensionsView() override;

    vmx::TDataSet *ExtensionsDataSet() const;
    void SetExtensionsDataSet(vmx::TDataSet *value);
    vmx::TDataSet *FunctionsDataSet() const;
    void SetFunctionsDataSet(vmx::TDataSet *value);
    vmx::TDataSet *CollationsDataSet() const;
    void SetCollationsDataSet(vmx::TDataSet *value);
    // The popup of the extensions grid, filled by the factory from the main view model.
    QMenu *ExtensionPopupMenu() const { return FExtensionPopupMenu; }

    vmx::TVmxPanel *FMainPanel = nullptr;
    vmx::TVmxGroupBox *FExtensionsGroupBox = nullptr;
    vmx::TVmxDBGridDX *FExtensionsGrid = nullptr;
    vmx::TVmxSplitter *FHorzSplitter = nullptr;
    vmx::TVmxGroupBox *FFunctionsGroupBox = nullptr;
    vmx::TVmxDBGridDX *FFunctionsGrid = nullptr;
    vmx::TVmxGroupBox *FCollationsGroupBox = nullptr;
    vmx::TVmxDBGridDX *FCollationsGrid = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    vmx::TVmxGroupBox *newBox(const QString &name, const QString &title);
    static vmx::TVmxDBGridDX *newGrid(vmx::TVmxGroupBox *box, vmx::TDataSource *source, const QString &name);
    static void applyLayout(QObject *target);
    // The two lower boxes share the width equally.
    void shareLowerWidth();

    std::unique_ptr<vmx::TDataSource> FExtensionsDataSource;
    std::unique_ptr<vmx::TDataSource> FFunctionsDataSource;
    std::unique_ptr<vmx::TDataSource> FCollationsDataSource;
    QMenu *FExtensionPopupMenu = nullptr;
    std::shared_ptr<vmx::IUxGuideNotify> FGuideNotify;
};

// The key the height of the "Extensions" box is kept under.
inline constexpr const char *ExtensionsGridHeightKey = "ExtensionsGridHeight";

} // namespace taviro
