#pragma once
// The Data tab: the rows of the current table or view in the editable grid with a navigator
// and a "Refresh" button above it, or the same rows as plain text.
#include "Taviro.ResultsGridSettings.h"
#include "Vmx.Events.h"
#include "Vmx.Forms.h"
#include "Vmx.UISettings.h"
#include "Vmx.ValueTypes.h"

#include <memory>

class QLabel;

namespace vmx {
class IUxGuide;
class TDataLink;
class TDataSet;
class TDataSource;
class TVmxButton;
class TVmxDBNavigator;
class TVmxPanel;
class TVmxMemo;
} // namespace vmx

namespace taviro {

class TTaviroDataView : public vmx::TViewPanel, public TResultsGridSettings
{
    Q_OBJECT
    Q_MOC_INCLUDE("Taviro.MetadataList.h")
    Q_MOC_INCLUDE("Vmx.Button.h")
    Q_MOC_INCLUDE("Vmx.Data.DataSetBase.h")
    Q_PROPERTY(vmx::TDataSet *DataSet READ DataSet WRITE SetDataSet)
    Q_PROPERTY(bool ShowFilter READ ShowFilter WRITE SetShowFilter)
    Q_PROPERTY(bool CellSelect READ CellSelect WRITE SetCellSelect)
    Q_PROPERTY(bool ShowCellHints READ ShowCellHints WRITE SetShowCellHints)
    Q_PROPERTY(bool CellAutoHeight READ CellAutoHeight WRITE SetCellAutoHeight)
    Q_PROPERTY(bool ImmediateEditor READ ImmediateEditor WRITE SetImmediateEditor)
    Q_PROPERTY(bool ShowImages READ ShowImages WRITE SetShowImages)
    Q_PROPERTY(bool ShowNullValues READ ShowNullValues WRITE SetShowNullValues)
    Q_PROPERTY(bool ShowHyperlinks READ ShowHyperlinks WRITE SetShowHyperlinks)
    Q_PROPERTY(bool HighlightSuspiciousValues READ HighlightSuspiciousValues WRITE SetHighlightSuspiciousValues)
    Q_PROPERTY(bool ShowEditButtons READ ShowEditButtons WRITE SetShowEditButtons)
    Q_PROPERTY(vmx::uisettings::TVmxHorzAlignment HorzAlignment READ HorzAlignment WRITE SetHorzAlignment)
    Q_PROPERTY(vmx::uisettings::TVmxVertAlignment VertAlignment READ VertAlignment WRITE SetVertAlignment)
    Q_PROPERTY(taviro::TMetadataList *MetadataList READ MetadataList WRITE SetMetadataList)
    Q_PROPERTY(vmx::uisettings::TShowResults ShowResults READ ShowResults WRITE SetShowResults)
    Q_PROPERTY(int MaxTextSize READ MaxTextSize WRITE SetMaxTextSize)
    Q_PROPERTY(vmx::TFont EditorFont READ EditorFont WRITE SetEditorFont)
    Q_PROPERTY(vmx::TNotifyEvent OnGridDblClick MEMBER FOnGridDblClick)
    Q_PROPERTY(vmx::TVmxButton *RefreshButton READ RefreshButton)
    Q_PROPERTY(QString ReadStoppedText READ ReadStoppedText WRITE SetReadStoppedText)
public:
    Q_INVOKABLE explicit TTaviroDataView(QWidget *owner = nullptr);
    ~TTaviroDataView() override;

    vmx::TDataSource *DataSource() const { return FDataSource.get(); }
    // The data source's dataset: what the view shows.
    vmx::TDataSet *DataSet() const;
    void SetDataSet(vmx::TDataSet *value);

    vmx::TShowResults ShowResults() const { return FShowResults; }
    void SetShowResults(vmx::TShowResults value);
    // The memory limit of the text results, in megabytes.
    int MaxTextSize() const { return FMaxTextSize; }
    void SetMaxTextSize(int value);
    // The font of the text results.
    vmx::TFont EditorFont() const { return FEditorFont; }
    void SetEditorFont(const vmx::TFont &value);
    vmx::TVmxButton *RefreshButton() const { return FRefreshButton; }
    // Shown beside the refresh button while not empty.
    QString ReadStoppedText() const;
    void SetReadStoppedText(const QString &value);
    QLabel *ReadStoppedLabel() const { return FReadStoppedLabel; }

    TSQLiteDBGrid *Grid() const override { return FGrid; }
    vmx::TVmxDBNavigator *Navigator() const { return FNavigator; }
    vmx::TVmxMemo *TextResults() const { return FTextResults; }
    vmx::TVmxPanel *GridResultsPanel() const { return FGridResultsPanel; }

    QWidget *GetFocusControl() override;

private:
    void applyLayout();
    void updateVisibility();
    void refreshTextResults();
    // A change of the rows rebuilds the text once the notices of that change are through.
    void textResultsChanged();
    void uxGuideChanged(QObject *Sender, const QString &PropertyName);
    Q_INVOKABLE void gridSortChange(QObject *Sender);
    Q_INVOKABLE void gridDblClick(QObject *Sender);
    // The navigator's Delete asks through the grid instead of deleting the current row.
    Q_INVOKABLE void navigatorButtonClick(QObject *Sender, int Index, bool &Continue);

    vmx::TVmxPanel *FGridResultsPanel = nullptr;
    vmx::TVmxMemo *FTextResults = nullptr;
    vmx::TVmxPanel *FTopPanel = nullptr;
    TSQLiteDBGrid *FGrid = nullptr;
    vmx::TVmxDBNavigator *FNavigator = nullptr;
    std::unique_ptr<vmx::TDataSource> FDataSource;
    vmx::TShowResults FShowResults = vmx::srGrid;
    int FMaxTextSize = 0;
    vmx::TFont FEditorFont;
    vmx::TNotifyEvent FOnGridDblClick;
    vmx::TVmxButton *FRefreshButton = nullptr;
    QLabel *FReadStoppedLabel = nullptr;
    std::shared_ptr<vmx::IUxGuide> FGuide;
    std::unique_ptr<vmx::TDataLink> FTextResultsLink;
    bool FTextRefreshQueued = false;
    bool FFillingText = false;
};

} // namespace taviro
