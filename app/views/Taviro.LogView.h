/*
 * Declares a tab view that owns a data source and shows it through a grid it does not let anyone
 * edit. A data set set from outside passes through the data source to the grid; the button's click
 * leaves as OnClear.
 */
#pragma once
// The log tab: the statements the open databases ran, read only, in a sortable grid, with a
// "Clear" button under it.
#include "Vmx.Events.h"
#include "Vmx.Forms.h"

#include <memory>

namespace vmx {
class IUxGuideNotify;
class TDataSet;
class TDataSource;
class TVmxButton;
class TVmxPanel;
} // namespace vmx

namespace taviro {

class TSQLiteDBGrid;

class TTaviroLogView : public vmx::TViewPanel
{
    Q_OBJECT
    Q_MOC_INCLUDE("Vmx.Data.DataSetBase.h")
    Q_PROPERTY(vmx::TDataSet *DataSet READ DataSet WRITE SetDataSet)
    Q_PROPERTY(bool ShowCellHints READ ShowCellHints WRITE SetShowCellHints)
    Q_PROPERTY(vmx::TNotifyEvent OnClear MEMBER FOnClear)
public:
    // Owner: the tab sheet.
    Q_INVOKABLE explicit TTaviroLogView(QWidget *owner = nullptr);
    ~TTaviroLogView() override;

    vmx::TDataSource *DataSource() const { return FDataSource.get(); }
    vmx::TDataSet *DataSet() const;
    void SetDataSet(vmx::TDataSet *value);
    bool ShowCellHints() const;
    void SetShowCellHints(bool value);

    TSQLiteDBGrid *Grid() const { return FGrid; }
    vmx::TVmxButton *ClearButton() const { return FClearButton; }
    QWidget *GetFocusControl() override;

private:
    static void applyLayout(QObject *target);
    Q_INVOKABLE void clearClick(QObject *Sender);
    Q_INVOKABLE void gridSortChange(QObject *Sender);

    vmx::TVmxPanel *FGridResultsPanel = nullptr;
    vmx::TVmxPanel *FBottomPanel = nullptr;
    TSQLiteDBGrid *FGrid = nullptr;
    // Owned here and borrowed by the grid, which is detached from it in the destructor.
    std::unique_ptr<vmx::TDataSource> FDataSource;
    vmx::TVmxButton *FClearButton = nullptr;
    // Exposed as a MEMBER property, so a binding can fill it by the name "OnClear".
    vmx::TNotifyEvent FOnClear;
    // Empty when no such service is found; the constructor and the destructor both test it.
    std::shared_ptr<vmx::IUxGuideNotify> FGuideNotify;
};

} // namespace taviro
