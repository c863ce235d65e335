#pragma once
// The content of one SQL tab: the highlighted SQL editor above a row of controls (navigator,
// Execute, Stop Query, the script's file name) and, below a splitter, the tab's result as a
// grid or as plain text. The view holds no SQL logic: it reports the editor's text, selection,
// caret line and the statement under the caret to the tab's view model, which runs them on a
// worker thread. While a run goes, only the Stop button (once the run has lasted long enough),
// the Stop of the run's bar and the dialogs they open take input; a close of the window waits
// for the run's end.
#include "Taviro.ActionHandlers.h"
#include "Taviro.ResultsGridSettings.h"
#include "Vmx.Events.h"
#include "Vmx.Forms.h"
#include "Vmx.UISettings.h"
#include "Vmx.ValueTypes.h"


#include <memory>

class QMenu;
class QPlainTextEdit;

namespace vmx {
class INotifyPropertyChanged;
class IUxGuide;
class TDataSource;
class TDragDrop;
class TSynCompletionProposal;
class TVmxButton;
class TVmxDBNavigator;
class TVmxLabel;
class TVmxPanel;
class TVmxSplitter;
class TVmxSynMemo;
class TVmxSynSQLiteSyn;
class TWorkerStop;
} // namespace vmx

namespace taviro {

class TSynMemoTemplateEditor;

class TTaviroSQLView : public vmx::TViewPanel, public TResultsGridSettings
{
    Q_OBJECT
    Q_MOC_INCLUDE("Taviro.MetadataList.h")
    Q_PROPERTY(QObject *DataSet READ DataSet WRITE SetDataSet)
    Q_PROPERTY(QString SQL READ SQL WRITE SetSQL)
    Q_PROPERTY(QString SelectedSQL READ SelectedSQL WRITE SetSelectedSQL)
    Q_PROPERTY(QString CurrentSQLLine READ CurrentSQLLine WRITE SetCurrentSQLLine)
    Q_PROPERTY(vmx::TNotifyEvent OnChange MEMBER FOnChange)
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
    Q_PROPERTY(QString FileNameCaption READ FileNameCaption WRITE SetFileNameCaption)
    Q_PROPERTY(QString FileNameHint READ FileNameHint WRITE SetFileNameHint)
    Q_PROPERTY(vmx::uisettings::TShowResults ShowResults READ ShowResults WRITE SetShowResults)
    Q_PROPERTY(int MaxTextSize READ MaxTextSize WRITE SetMaxTextSize)
    Q_PROPERTY(vmx::TFont EditorFont READ EditorFont WRITE SetEditorFont)
    // Follows the view model's CanStop: Stop is offered once a run has lasted long enough.
    Q_PROPERTY(bool StopEnabled READ StopEnabled WRITE SetStopEnabled)
    // Follows the view model's RunStopped: the result area tells that the run was stopped.
    Q_PROPERTY(bool RunStopped READ RunStopped WRITE SetRunStopped)
    // Follows the view model's CloseWaiting: the bar of the run says that a close waits for it.
    Q_PROPERTY(bool CloseWaiting READ CloseWaiting WRITE SetCloseWaiting)
    // Follows the view model's ResultOutOfDate: the result area says that the file changed.
    Q_PROPERTY(bool ResultOutOfDate READ ResultOutOfDate WRITE SetResultOutOfDate)
    // Follows the view model's DatabaseCaption: the database the tab runs on.
    Q_PROPERTY(QString DatabaseCaption READ DatabaseCaption WRITE SetDatabaseCaption)
    Q_PROPERTY(taviro::TFileEvent OnDropFile MEMBER FOnDropFile)
    Q_PROPERTY(taviro::TFileEvent OnOpenRecentSQLScript MEMBER FOnOpenRecentSQLScript)
    Q_PROPERTY(vmx::TNotifyEvent OnGridDblClick MEMBER FOnGridDblClick)
    Q_PROPERTY(vmx::TNotifyEvent OnQueryAborted MEMBER FOnQueryAborted)

public:
    // Owner is the tab sheet; the view fills it.
    Q_INVOKABLE explicit TTaviroSQLView(QWidget *owner = nullptr);
    ~TTaviroSQLView() override;

    vmx::TDataSource *DataSource() const { return FDataSource.get(); }
    QObject *DataSet() const;
    void SetDataSet(QObject *Value);
    // The editor's text, lines broken by line feeds as the editor keeps them.
    QString SQL() const;
    void SetSQL(const QString &Value);
    // The selection, or the whole text without one, with CR LF line breaks.
    const QString &SelectedSQL() const { return FSelectedSQL; }
    void SetSelectedSQL(const QString &Value);
    const QString &CurrentSQLLine() const { return FCurrentSQLLine; }
    void SetCurrentSQLLine(const QString &Value);

    const QString &FileNameCaption() const { return FFileNameCaption; }
    void SetFileNameCaption(const QString &Value);
    const QString &FileNameHint() const { return FFileNameHint; }
    void SetFileNameHint(const QString &Value);
    vmx::uisettings::TShowResults ShowResults() const { return FShowResults; }
    void SetShowResults(vmx::uisettings::TShowResults Value);
    int MaxTextSize() const { return FMaxTextSize; }
    void SetMaxTextSize(int Value);
    const vmx::TFont &EditorFont() const { return FEditorFont; }
    void SetEditorFont(const vmx::TFont &Value);
    bool StopEnabled() const;
    void SetStopEnabled(bool Value);
    bool RunStopped() const;
    void SetRunStopped(bool Value);
    bool CloseWaiting() const { return FCloseWaiting; }
    void SetCloseWaiting(bool Value);
    bool ResultOutOfDate() const;
    void SetResultOutOfDate(bool Value);
    QString DatabaseCaption() const;
    void SetDatabaseCaption(const QString &Value);

    // ---- bound by name
    // The statement under the caret: the text from the end of the last statement before the
    // caret that ends with ";" to the end of the statement the caret stands in.
    Q_INVOKABLE void GetCurrentSQLStatement(QObject *Sender, QString &SQL);
    Q_INVOKABLE void QueryStarted(QObject *Sender);
    Q_INVOKABLE void QueryStopped(QObject *Sender);
    Q_INVOKABLE void HighlightersChange(QObject *Sender);
    Q_INVOKABLE void ShowSQLResults(QObject *Sender);
    // Selects the statement that failed in the last run of the tab's view model (Sender) and
    // tells the view model where the error stands in the editor.
    Q_INVOKABLE void ShowErrorPlace(QObject *Sender);
    // Asks "Stop query execution?" while a run goes; Yes raises OnQueryAborted.
    Q_INVOKABLE void StopQuery();
    // Fills the editor's popup and adds the recent scripts under its "OpenRecentSQLScript".
    void AfterBinding(QObject *RecentScriptsSource);

    bool QueryInProgress() const { return FQueryInProgress; }
    bool Aborted() const { return FAborted; }

    QWidget *GetFocusControl() override;
    void DisplayChanged() override;

    // The parts, for the factory, the main window and tests.
    vmx::TVmxSynMemo *SynMemo() const { return FSynMemo; }
    vmx::TVmxButton *ExecuteButton() const { return FExecuteButton; }
    vmx::TVmxButton *StopButton() const { return FStopButton; }
    QMenu *SQLPopupMenu() const { return FSQLPopupMenu; }
    TSQLiteDBGrid *Grid() const override { return FGrid; }
    vmx::TVmxDBNavigator *Navigator() const { return FNavigator; }
    QPlainTextEdit *TextResults() const { return FTextResults; }
    vmx::TVmxLabel *FileNameLabel() const { return FFileNameLabel; }
    vmx::TVmxLabel *DatabaseLabel() const { return FDatabaseLabel; }
    vmx::TVmxPanel *BottomPanel() const { return FBottomPanel; }
    vmx::TSynCompletionProposal *CompletionPopup() const { return FCompletion; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void ApplyLayoutMetrics();
    void UxGuideChanged(QObject *Sender, const QString &PropertyName);
    void EditorChanged();
    void UpdateSelectedSQL();
    void UpdateCurrentSQLLine();
    void UpdateResultsVisibility();
    void RefreshTextResults();
    void EnableStopButton(bool Value);
    Q_INVOKABLE void NavigatorButtonClick(QObject *Sender, int Index, bool &Continue);
    Q_INVOKABLE void GridSortChanged(QObject *Sender);
    Q_INVOKABLE void GridDblClicked(QObject *Sender);
    Q_INVOKABLE void FilesDropped(QObject *Sender, const QPoint &Point, const QStringList &Files);

    vmx::TVmxPanel *FMainPanel = nullptr;
    vmx::TVmxPanel *FSynMemoPanel = nullptr;
    vmx::TVmxSynMemo *FSynMemo = nullptr;
    vmx::TVmxSplitter *FSplitter = nullptr;
    vmx::TVmxPanel *FButtonsPanel = nullptr;
    vmx::TVmxPanel *FBottomPanel = nullptr;
    vmx::TVmxPanel *FTopPanel = nullptr;
    std::unique_ptr<vmx::TDataSource> FDataSource;
    TSQLiteDBGrid *FGrid = nullptr;
    vmx::TVmxDBNavigator *FNavigator = nullptr;
    vmx::TVmxButton *FExecuteButton = nullptr;
    vmx::TVmxButton *FStopButton = nullptr;
    vmx::TVmxLabel *FFileNameLabel = nullptr;
    vmx::TVmxLabel *FStoppedLabel = nullptr;
    vmx::TVmxLabel *FOutOfDateLabel = nullptr;
    vmx::TVmxLabel *FDatabaseLabel = nullptr;
    vmx::TNotifyEvent FOnChange;
    QMenu *FSQLPopupMenu = nullptr;
    QString FSelectedSQL;
    QString FFileNameHint;
    QString FFileNameCaption;
    QString FCurrentSQLLine;
    QPlainTextEdit *FTextResults = nullptr;
    vmx::uisettings::TShowResults FShowResults = vmx::uisettings::srGrid;
    int FMaxTextSize = 0;
    vmx::TDragDrop *FFileDragDrop = nullptr;
    TFileEvent FOnDropFile;
    vmx::TNotifyEvent FOnGridDblClick;
    bool FAborted = false;
    bool FQueryInProgress = false;
    bool FCloseWaiting = false;
    vmx::TNotifyEvent FOnQueryAborted;
    TFileEvent FOnOpenRecentSQLScript;

    std::unique_ptr<vmx::TVmxSynSQLiteSyn> FHighlighter;
    vmx::TSynCompletionProposal *FCompletion = nullptr;
    std::unique_ptr<TSynMemoTemplateEditor> FTemplateEditor;
    std::unique_ptr<vmx::TWorkerStop> FStopLetThrough;
    std::shared_ptr<vmx::IUxGuide> FUxGuide;
    vmx::TFont FEditorFont;
    bool FControlsMade = false;
};

} // namespace taviro
