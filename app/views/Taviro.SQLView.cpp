#include "Taviro.SQLView.h"

#include "Taviro.DBGrid.h"
#include "Taviro.SQLViewModel.h"
#include "Taviro.Settings.h"
#include "Taviro.SettingsService.h"
#include "Taviro.TemplateEditor.h"
#include "Taviro.TerminationSignals.h"
#include "Taviro.ViewTools.h"
#include "Vmx.AlignLayout.h"
#include "Vmx.BarManager.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.Button.h"
#include "Vmx.DBNavigator.h"
#include "Vmx.Data.DataSetBase.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Labels.h"
#include "Vmx.NotifyPropertyChanged.h"
#include "Vmx.Panel.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.ServedEvents.h"
#include "Vmx.Splitter.h"
#include "Vmx.SynCompletionProposal.h"
#include "Vmx.SynMemo.h"
#include "Vmx.SynSQLSyn.h"
#include "Vmx.SyntaxHighlighterList.h"
#include "Vmx.Tokenizer.h"
#include "Vmx.UI.DragDrop.h"
#include "Vmx.UxGuide.h"

#include <QCursor>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <limits>

namespace taviro {

using namespace vmx;

namespace {

QWidget *AddAligned(QWidget *widget, QWidget *parent, TAlign align)
{
    TVmxAlignLayout::of(parent)->addWidget(widget, align);
    return widget;
}

TVmxPanel *NewAlignedPanel(QWidget *parent, const QString &name, TAlign align)
{
    TVmxPanel *panel = NewPanel(parent, name);
    AddAligned(panel, parent, align);
    return panel;
}

} // namespace

TTaviroSQLView::TTaviroSQLView(QWidget *owner) : TViewPanel(owner), FDataSource(std::make_unique<TDataSource>())
{
    setObjectName(QStringLiteral("SQLView"));
    setFrameShape(QFrame::NoFrame);
    if (owner) {
        if (!owner->layout() || qobject_cast<TVmxAlignLayout *>(owner->layout()))
            TVmxAlignLayout::of(owner)->addWidget(this, TAlign::alClient);
        else
            owner->layout()->addWidget(this);
    }

    FUxGuide = GetUxGuide();
    if (auto *notify = dynamic_cast<INotifyPropertyChanged *>(FUxGuide.get()))
        notify->AddObserver(TPropertyChangedEvent(this, &TTaviroSQLView::UxGuideChanged));

    FDataSource->OnStateChange = [this](TDataSource &) { GuardedCall([this] { RefreshTextResults(); }); };

    FSQLPopupMenu = new QMenu(this);
    FSQLPopupMenu->setObjectName(QStringLiteral("SQLPopupMenu"));
    PropertyBinding()->Add(&GetSettings(), QStringLiteral("MenuFont"), FSQLPopupMenu, QStringLiteral("font"));

    FMainPanel = NewAlignedPanel(this, QStringLiteral("MainPanel"), TAlign::alClient);
    FTopPanel = NewAlignedPanel(FMainPanel, QStringLiteral("TopPanel"), TAlign::alClient);
    FSynMemoPanel = NewAlignedPanel(FTopPanel, QStringLiteral("SynMemoPanel"), TAlign::alClient);
    FSynMemoPanel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);

    FSynMemo = new TVmxSynMemo(FSynMemoPanel);
    FSynMemo->setObjectName(QStringLiteral("SynMemo"));
    FSynMemo->setFrameShape(QFrame::NoFrame);
    FSynMemo->SetGutterDigitCount(10);
    AddAligned(FSynMemo, FSynMemoPanel, TAlign::alClient);
    FHighlighter = std::make_unique<TVmxSynSQLiteSyn>();
    FSynMemo->SetHighlighter(FHighlighter.get());
    ApplyEditorTheme(*FHighlighter);
    connect(FSynMemo, &QPlainTextEdit::textChanged, this, [this] { GuardedCall([this] { EditorChanged(); }); });
    connect(FSynMemo, &QPlainTextEdit::selectionChanged, this,
            [this] { GuardedCall([this] { UpdateSelectedSQL(); }); });
    connect(FSynMemo, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        GuardedCall([this] {
            UpdateSelectedSQL();
            UpdateCurrentSQLLine();
        });
    });
    FSynMemo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FSynMemo, &QWidget::customContextMenuRequested, this, [this] {
        UpdateCurrentSQLLine();
        if (!FSQLPopupMenu->isEmpty())
            FSQLPopupMenu->popup(QCursor::pos());
    });
    FTemplateEditor = std::make_unique<TSynMemoTemplateEditor>(FSynMemo);
    GetAutoComplete().AddEditor(FTemplateEditor.get());
    FCompletion = new TSynCompletionProposal(this);
    FCompletion->AddEditor(FSynMemo);

    FBottomPanel = NewAlignedPanel(FMainPanel, QStringLiteral("BottomPanel"), TAlign::alBottom);
    FBottomPanel->setFixedHeight(0);

    // Above the result: a stopped run's result is not all there is, though it may look empty.
    FStoppedLabel = new TVmxLabel(FBottomPanel);
    FStoppedLabel->setObjectName(QStringLiteral("StoppedLabel"));
    FStoppedLabel->setText(QStringLiteral("Query aborted: the result holds only the rows read before Stop."));
    FStoppedLabel->setVisible(false);
    AddAligned(FStoppedLabel, FBottomPanel, TAlign::alTop);
    // A result is read once, when the user runs its statement: a later change of the file
    // only marks it.
    FOutOfDateLabel = new TVmxLabel(FBottomPanel);
    FOutOfDateLabel->setObjectName(QStringLiteral("OutOfDateLabel"));
    FOutOfDateLabel->setText(
        QStringLiteral("The database changed since this result was read: Execute runs the statement again."));
    FOutOfDateLabel->setVisible(false);
    AddAligned(FOutOfDateLabel, FBottomPanel, TAlign::alTop);

    FTextResults = new QPlainTextEdit(FBottomPanel);
    FTextResults->setObjectName(QStringLiteral("TextResults"));
    FTextResults->setReadOnly(true);
    FTextResults->setLineWrapMode(QPlainTextEdit::NoWrap);
    FTextResults->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FTextResults->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    AddAligned(FTextResults, FBottomPanel, TAlign::alClient);
    PopUpTextMenuOnRightClick(FTextResults);

    FGrid = new TSQLiteDBGrid(FBottomPanel);
    FGrid->setObjectName(QStringLiteral("Grid"));
    AddAligned(FGrid, FBottomPanel, TAlign::alClient);
    FGrid->SetDataSource(FDataSource.get());
    FGrid->SetShowFilter(true);
    FGrid->SetSorting(true);
    FGrid->setProperty("OnSortChange", QVariant::fromValue(TNotifyEvent(this, "GridSortChanged")));
    FGrid->setProperty("OnDblClick", QVariant::fromValue(TNotifyEvent(this, "GridDblClicked")));
    SetMainDataPopupMenu(FGrid);

    FSplitter = new TVmxSplitter(FMainPanel);
    FSplitter->setObjectName(QStringLiteral("Splitter"));
    AddAligned(FSplitter, FMainPanel, TAlign::alBottom);
    FSplitter->SetAlign(TAlign::alBottom);
    FSplitter->SetResizeStyle(TVmxSplitter::rsLine);
    FSplitter->SetControl(FBottomPanel);

    FButtonsPanel = NewAlignedPanel(FTopPanel, QStringLiteral("ButtonsPanel"), TAlign::alBottom);

    FNavigator = new TVmxDBNavigator(FButtonsPanel);
    FNavigator->setObjectName(QStringLiteral("Navigator"));
    AddAligned(FNavigator, FButtonsPanel, TAlign::alLeft);
    FNavigator->SetDataSource(FDataSource.get());
    FNavigator->Button(TVmxDBNavigator::nbFilter)->setVisible(false);
    FNavigator->setProperty("OnButtonClick",
                            QVariant::fromValue(TNavigatorButtonClickEvent(this, "NavigatorButtonClick")));

    FExecuteButton = new TVmxButton(FButtonsPanel);
    FExecuteButton->setObjectName(QStringLiteral("ExecuteButton"));
    FExecuteButton->SetAutoWidth(true);
    FExecuteButton->SetCaption(QStringLiteral("Execute"));
    AddAligned(FExecuteButton, FButtonsPanel, TAlign::alLeft);

    FStopButton = new TVmxButton(FButtonsPanel);
    FStopButton->setObjectName(QStringLiteral("StopButton"));
    FStopButton->SetAutoWidth(true);
    FStopButton->SetCaption(QStringLiteral("Stop Query"));
    FStopButton->setEnabled(false);
    AddAligned(FStopButton, FButtonsPanel, TAlign::alLeft);
    connect(FStopButton, &QPushButton::clicked, this, [this] { GuardedCall([this] { StopQuery(); }); });

    FDatabaseLabel = new TVmxLabel(FButtonsPanel);
    FDatabaseLabel->setObjectName(QStringLiteral("DatabaseLabel"));
    FDatabaseLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    AddAligned(FDatabaseLabel, FButtonsPanel, TAlign::alLeft);

    FFileNameLabel = new TVmxLabel(FButtonsPanel);
    FFileNameLabel->setObjectName(QStringLiteral("FileNameLabel"));
    FFileNameLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    AddAligned(FFileNameLabel, FButtonsPanel, TAlign::alClient);

    FFileDragDrop = new TDragDrop(this);
    // Drops arrive at the editor's viewport, where the editor would paste the files' names.
    FFileDragDrop->SetDropTarget(FSynMemo->viewport());
    FFileDragDrop->SetAcceptDrag(true);
    FFileDragDrop->setProperty("OnDrop", QVariant::fromValue(TDropEvent(this, "FilesDropped")));

    FControlsMade = true;
    ApplyLayoutMetrics();
    UpdateResultsVisibility();
    UpdateSelectedSQL();
}

TTaviroSQLView::~TTaviroSQLView()
{
    FStopLetThrough.reset();
    if (auto *notify = dynamic_cast<INotifyPropertyChanged *>(FUxGuide.get()))
        notify->RemoveObserver(TPropertyChangedEvent(this, &TTaviroSQLView::UxGuideChanged));
    GuardedCall([this] { GetAutoComplete().RemoveEditor(FTemplateEditor.get()); });
    FCompletion->RemoveEditor(FSynMemo);
    FSynMemo->SetHighlighter(nullptr);
    // The grid and the navigator go with the widgets, after the data source.
    FDataSource->OnStateChange = nullptr;
    FGrid->SetDataSource(nullptr);
    FNavigator->SetDataSource(nullptr);
    FDataSource->SetDataSet(nullptr);
}

// ---- layout -----------------------------------------------------------------------------------

void TTaviroSQLView::ApplyLayoutMetrics()
{
    // The first resize comes while the controls are being made.
    if (!FControlsMade)
        return;
    IUxGuide &g = *FUxGuide;
    const int h = g.GetSpacingSmallestSpaceBetweenControlsHorz();
    const int v = g.GetSpacingSmallestSpaceBetweenControlsVert();
    SetControlMargins(FSynMemoPanel, h, v, h, 0);
    FSplitter->setFixedHeight(qMax(g.GetDefaultSplitterHeight(), 8));
    SetControlMargins(FSplitter, 0, 0, 0, 0);
    const int buttonHeight = g.GetCommandButtonHeight();
    FButtonsPanel->setFixedHeight(buttonHeight);
    SetControlMargins(FButtonsPanel, 0, v, 0, v);
    FNavigator->setFixedWidth(buttonHeight * FNavigator->ButtonCount());
    for (QWidget *control : {static_cast<QWidget *>(FNavigator), static_cast<QWidget *>(FExecuteButton),
                             static_cast<QWidget *>(FStopButton)})
        SetControlMargins(control, h, 0, 0, 0);
    SetControlMargins(FGrid, h, v, h, v);
    SetControlMargins(FTextResults, h, v, h, v);
    SetControlMargins(FStoppedLabel, h, v, h, 0);
    SetControlMargins(FOutOfDateLabel, h, v, h, 0);
    SetControlMargins(FDatabaseLabel, h, 0, 0, 0);
    SetControlMargins(FFileNameLabel, h, 0, h, 0);
}

void TTaviroSQLView::UxGuideChanged(QObject *, const QString &)
{
    ApplyLayoutMetrics();
}

void TTaviroSQLView::resizeEvent(QResizeEvent *event)
{
    TViewPanel::resizeEvent(event);
    GuardedCall([this] { ApplyLayoutMetrics(); });
}

void TTaviroSQLView::DisplayChanged()
{
    TViewPanel::DisplayChanged();
    ApplyLayoutMetrics();
}

QWidget *TTaviroSQLView::GetFocusControl()
{
    return FSynMemo;
}

// ---- text, selection and caret ------------------------------------------------------------

QObject *TTaviroSQLView::DataSet() const
{
    return FDataSource->DataSet();
}

void TTaviroSQLView::SetDataSet(QObject *Value)
{
    FDataSource->SetDataSet(qobject_cast<TDataSet *>(Value));
    RefreshTextResults();
}

QString TTaviroSQLView::SQL() const
{
    return FSynMemo->Text();
}

void TTaviroSQLView::SetSQL(const QString &Value)
{
    // The editor keeps its lines broken by line feeds whatever the text came with.
    QString text = Value;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (text == FSynMemo->Text())
        return;
    FSynMemo->setPlainText(text); // the change handling reports it
}

void TTaviroSQLView::SetSelectedSQL(const QString &Value)
{
    if (FSelectedSQL == Value)
        return;
    FSelectedSQL = Value;
    FOnChange.Invoke(this);
}

void TTaviroSQLView::SetCurrentSQLLine(const QString &Value)
{
    if (FCurrentSQLLine == Value)
        return;
    FCurrentSQLLine = Value;
    FOnChange.Invoke(this);
}

void TTaviroSQLView::EditorChanged()
{
    UpdateSelectedSQL();
    FOnChange.Invoke(this);
}

void TTaviroSQLView::UpdateSelectedSQL()
{
    // The text as the editor holds it, each line break a line feed: what Execute SQL runs is
    // what Execute current statement runs, and what SQLite stores of a literal or a CREATE is
    // what the user typed.
    QString selected;
    if (FSynMemo->BlockSelectionActive()) {
        selected = FSynMemo->BlockSelectionText();
    } else {
        const QString text = FSynMemo->Text();
        const QTextCursor cursor = FSynMemo->textCursor();
        selected = cursor.hasSelection()
                       ? text.mid(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart())
                       : text;
    }
    SetSelectedSQL(selected);
}

void TTaviroSQLView::UpdateCurrentSQLLine()
{
    SetCurrentSQLLine(FSynMemo->textCursor().block().text());
}

void TTaviroSQLView::GetCurrentSQLStatement(QObject *, QString &SQL)
{
    // Cut as the run cuts it, so that a ";" in quoted text, a comment or a trigger's body
    // ends nothing here either.
    const QString text = FSynMemo->Text();
    const TStatementRange current = CurrentStatementRange(text, FSynMemo->textCursor().position());
    SQL = text.mid(current.Start, current.End - current.Start);
}

// ---- results ----------------------------------------------------------------------------------

void TTaviroSQLView::SetFileNameCaption(const QString &Value)
{
    FFileNameCaption = Value;
    FFileNameLabel->setText(Value);
}

void TTaviroSQLView::SetFileNameHint(const QString &Value)
{
    FFileNameHint = Value;
    FFileNameLabel->setToolTip(Value);
}

void TTaviroSQLView::SetShowResults(TShowResults Value)
{
    if (FShowResults == Value)
        return;
    FShowResults = Value;
    UpdateResultsVisibility();
    RefreshTextResults();
}

void TTaviroSQLView::SetMaxTextSize(int Value)
{
    if (FMaxTextSize == Value)
        return;
    FMaxTextSize = Value;
    UpdateResultsVisibility();
    RefreshTextResults();
}

void TTaviroSQLView::SetEditorFont(const TFont &Value)
{
    FEditorFont = Value;
    const QFont font = ToQFont(Value, true);
    FTextResults->setFont(font);
    FSynMemo->setFont(font); // the gutter draws in the editor's font
    FCompletion->SetFont(font);
}

bool TTaviroSQLView::RunStopped() const
{
    return !FStoppedLabel->isHidden();
}

void TTaviroSQLView::SetRunStopped(bool Value)
{
    FStoppedLabel->setVisible(Value);
}

void TTaviroSQLView::SetCloseWaiting(bool Value)
{
    FCloseWaiting = Value;
}

bool TTaviroSQLView::ResultOutOfDate() const
{
    return !FOutOfDateLabel->isHidden();
}

void TTaviroSQLView::SetResultOutOfDate(bool Value)
{
    FOutOfDateLabel->setVisible(Value);
}

QString TTaviroSQLView::DatabaseCaption() const
{
    return FDatabaseLabel->text();
}

void TTaviroSQLView::SetDatabaseCaption(const QString &Value)
{
    FDatabaseLabel->setText(Value);
}

bool TTaviroSQLView::StopEnabled() const
{
    return FStopButton->isEnabled();
}

void TTaviroSQLView::SetStopEnabled(bool Value)
{
    EnableStopButton(Value && FQueryInProgress);
}

void TTaviroSQLView::EnableStopButton(bool Value)
{
    // A disabled button hands the focus it had (a click on Stop gives it, and the window
    // system gives it back once the question closes) to the next control of the window, which
    // lies outside this tab: the tab would count as left and its run's status be cleared. The
    // editor keeps it inside instead.
    if (!Value && window()->focusWidget() == FStopButton && FSynMemo->isVisible() && FSynMemo->isEnabled())
        FSynMemo->setFocus(Qt::OtherFocusReason);
    FStopButton->setEnabled(Value);
}

void TTaviroSQLView::UpdateResultsVisibility()
{
    FTextResults->setVisible(FShowResults == srText);
    FGrid->setVisible(FShowResults == srGrid);
    FNavigator->setVisible(FShowResults == srGrid);
}

void TTaviroSQLView::RefreshTextResults()
{
    if (FShowResults != srText)
        return;
    ShowDataSetAsText(FDataSource->DataSet(), FTextResults, nullptr, qint64(FMaxTextSize) * 1024 * 1024);
}

void TTaviroSQLView::ShowSQLResults(QObject *)
{
    FBottomPanel->setFixedHeight(height() / 2);
}

void TTaviroSQLView::GridSortChanged(QObject *)
{
    ApplyGridSortOrder(FGrid);
}

void TTaviroSQLView::GridDblClicked(QObject *)
{
    FOnGridDblClick.Invoke(FGrid->View());
}

void TTaviroSQLView::NavigatorButtonClick(QObject *, int Index, bool &Continue)
{
    if (GridDoesNavigatorButton(FGrid, Index))
        Continue = false;
}

// ---- run and Stop -----------------------------------------------------------------------------

// While a script runs the window takes input as at any other time: the run goes on apart, the
// commands that would start another run of the tab are disabled, and Stop ends it.
void TTaviroSQLView::QueryStarted(QObject *)
{
    FAborted = false;
    FQueryInProgress = true;
    EnableStopButton(false);
    // The window's thread may wait for the run (a read of another tab on its connection): the
    // Stop on show in this tab stops the run from inside that wait as well.
    FStopLetThrough = std::make_unique<TWorkerStop>(FStopButton);
    // Execute is disabled for the run: the focus a click gave it stays in the tab, as Stop's does.
    if (window()->focusWidget() == FExecuteButton && FSynMemo->isVisible() && FSynMemo->isEnabled())
        FSynMemo->setFocus(Qt::OtherFocusReason);
}

void TTaviroSQLView::QueryStopped(QObject *Sender)
{
    // A termination (a session ending) stopped the run: nobody is there to close the window.
    if (auto *viewModel = qobject_cast<TTaviroSQLViewModel *>(Sender); viewModel && viewModel->EndedByTermination())
        QTimer::singleShot(0, window(), [window = window()] { window->close(); });
    FStopLetThrough.reset();
    EnableStopButton(false);
    FQueryInProgress = false;
    TDataSet *dataSet = FDataSource->DataSet();
    if (!dataSet || !dataSet->Active())
        return;
    if (FBottomPanel->height() < 3 * FUxGuide->GetTextBoxHeight())
        FBottomPanel->setFixedHeight(height() / 2);
    if (FSynMemo->isVisible() && FSynMemo->isEnabled())
        FSynMemo->setFocus();
}

void TTaviroSQLView::ShowErrorPlace(QObject *Sender)
{
    auto *viewModel = qobject_cast<TTaviroSQLViewModel *>(Sender);
    if (!viewModel || viewModel->ErrorPlace().Start < 0)
        return;
    const TTaviroSQLViewModel::TErrorPlace &place = viewModel->ErrorPlace();
    // The run was given the whole text, the selection, the caret's line or statement, as the
    // editor holds it: places in it are places in the editor once the text's own start there
    // is added.
    const auto editorPosition = [](qsizetype Position) { return Position; };
    const QString &run = place.Text;
    const QString text = FSynMemo->Text();
    const QTextCursor cursor = FSynMemo->textCursor();
    qsizetype origin = -1;
    if (cursor.hasSelection() && text.mid(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()) == run)
        origin = cursor.selectionStart();
    // Otherwise the place of the run's text that holds the caret, else its first.
    for (qsizetype at = text.indexOf(run); origin < 0 && at >= 0; at = text.indexOf(run, at + 1))
        if (at <= cursor.position() && cursor.position() <= at + run.size())
            origin = at;
    if (origin < 0)
        origin = text.indexOf(run);
    if (origin < 0)
        return;
    const qsizetype start = origin + editorPosition(place.Start);
    const qsizetype end = origin + editorPosition(place.Start + place.Length);
    // The statement without the blanks and line breaks around it.
    qsizetype first = start, last = end;
    while (first < last && text.at(first).isSpace())
        ++first;
    while (last > first && text.at(last - 1).isSpace())
        --last;
    QTextCursor select(FSynMemo->document());
    select.setPosition(int(first));
    select.setPosition(int(last), QTextCursor::KeepAnchor);
    FSynMemo->setTextCursor(select);
    FSynMemo->ensureCursorVisible();
    const qsizetype error = origin + editorPosition(place.ErrorPosition());
    const qsizetype at = place.Offset >= 0 ? error : first;
    const qsizetype lineStart = QStringView(text).left(at).lastIndexOf(u'\n') + 1;
    viewModel->ErrorPlaceShown(int(QStringView(text).left(at).count(u'\n')) + 1, int(at - lineStart) + 1);
}

void TTaviroSQLView::StopQuery()
{
    if (!FQueryInProgress)
        return;
    {
        // Asked, maybe, inside a wait of the window's thread for the run, which lets it be answered.
        const TWorkerQuestion question;
        if (MessageDlg(QStringLiteral("Stop query execution?"), TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes)
            return;
    }
    // The run may have ended while the question was open.
    if (!FQueryInProgress)
        return;
    FAborted = true;
    FOnQueryAborted.Invoke(this);
}

void TTaviroSQLView::HighlightersChange(QObject *)
{
    ApplyEditorTheme(*FHighlighter);
}

// ---- files ------------------------------------------------------------------------------------

void TTaviroSQLView::FilesDropped(QObject *, const QPoint &, const QStringList &Files)
{
    if (Files.size() == 1)
        FOnDropFile.Invoke(this, Files.first());
}

void TTaviroSQLView::AfterBinding(QObject *RecentScriptsSource)
{
    if (!RecentScriptsSource)
        return;
    AddRecentFilesMenu(FSQLPopupMenu, QStringLiteral("OpenRecentSQLScript"), RecentScriptsSource,
                       QStringLiteral("RecentSQLScripts"),
                       [this](const QString &FileName) { FOnOpenRecentSQLScript.Invoke(this, FileName); });
}

} // namespace taviro
