/*
 * Common ground for windows that edit the value of one field: the frame with a button column and
 * status bar, file drops, and the transfer of bytes between field, file and editor. InitForm must
 * run first, since the methods adding buttons and status panels use the containers it creates.
 * Reading a field first makes sure that its data is complete, while writing picks a storage class
 * for cells that were null. File work runs inside served steps that report progress and can end
 * early, which the callers see as an empty or false result.
 */
#include "Taviro.ValueEditor.h"

#include "Vmx.AlignLayout.h"
#include "Vmx.BusyGate.h"
#include "Vmx.Button.h"
#include "Vmx.DataSet.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Panel.h"
#include "Vmx.SQLite3.DataSetData.h"
#include "Vmx.StatusBar.h"
#include "Vmx.System.FileTools.h"
#include "Vmx.TaskPool.h"
#include "Vmx.UI.DragDrop.h"
#include "Vmx.UxGuide.h"

#include <QEvent>
#include <QLabel>
#include <QStyle>

#include <algorithm>

namespace taviro {

TfrmValueEditor::TfrmValueEditor(QWidget *owner) : vmx::TViewForm(owner)
{
}

void TfrmValueEditor::InitForm(const QString &name, int width, int height)
{
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint
                   | Qt::WindowTitleHint);
    setBackgroundRole(QPalette::Button);
    SetPersistPlacement(true);
    SetName(name);
    setObjectName(name);
    resize(width, height);

    FPanelRight = new vmx::TVmxPanel(this);
    FPanelRight->setObjectName(QStringLiteral("FPanelRight"));
    vmx::SetAlign(FPanelRight, vmx::TAlign::alRight);

    FStatusBar = new vmx::TVmxStatusBar(this);
    FStatusBar->setObjectName(QStringLiteral("FStatusBar"));
    FStatusBar->setSizeGripEnabled(false);
    // Across the whole bottom edge: a bar left where it was made is too narrow for its panels,
    // which then paint over one another.
    vmx::SetAlign(FStatusBar, vmx::TAlign::alBottom);
    auto g = vmx::GetUxGuide();
    FStatusBar->setFixedHeight(g->GetTextLabelHeight() + 2 * g->GetSpacingSmallestSpaceBetweenControlsVert());
}

vmx::TVmxButton *TfrmValueEditor::AddButton(const QString &name, const QString &caption, const QString &hint,
                                            int modalResult)
{
    auto *button = new vmx::TVmxButton(FPanelRight);
    button->setObjectName(name);
    button->SetCaption(caption);
    button->setToolTip(hint);
    button->SetModalResult(modalResult);
    // An auto-default button in a dialog could take the Enter key as a click.
    button->setAutoDefault(false);
    if (modalResult == vmx::mrCancel)
        button->SetCancel(true);
    vmx::SetAlign(button, vmx::TAlign::alTop);
    // Tab order follows the order the buttons were added in.
    if (!m_buttons.empty())
        setTabOrder(m_buttons.back(), button);
    m_buttons.push_back(button);
    return button;
}

QLabel *TfrmValueEditor::AddStatusPanel(const QString &name, const QString &sample)
{
    QLabel *panel = FStatusBar->AddPanel();
    panel->setObjectName(name);
    // The width comes from the sample and not from the live text, so panels keep their places as
    // their contents change. A sample 80 wide with an average character of 7 gives 94.
    panel->setFixedWidth(panel->fontMetrics().horizontalAdvance(sample) + 2 * panel->fontMetrics().averageCharWidth());
    return panel;
}

// Sizes the button column by its widest caption and sets the form's minimum size; returns the
// height needed without status bar and frame. The rows argument sets the reserved height
// independently of the number of buttons. Three rows of 23 with gaps of 7, margins of 11 and no
// extra give 69 + 14 + 22 = 105.
int TfrmValueEditor::LayoutButtons(int rows, int extra)
{
    auto g = vmx::GetUxGuide();
    const int marginH = g->GetSpacingDialogBoxMarginHorz();
    const int marginV = g->GetSpacingDialogBoxMarginVert();
    const int buttonHeight = g->GetCommandButtonHeight();
    const int between = g->GetSpacingBetweenButtonsVert();
    int widest = 0;
    for (vmx::TVmxButton *button : m_buttons)
        widest = std::max(widest, button->GetOptimalWidth());
    FPanelRight->setFixedWidth(widest + 2 * marginH);
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        m_buttons[i]->setFixedHeight(buttonHeight);
        vmx::SetMargins(m_buttons[i], marginH, i == 0 ? marginV : between, marginH, 0);
    }
    const int clientHeight = rows * buttonHeight + (rows - 1) * between + 2 * marginV + extra;
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const int minHeight = clientHeight + FStatusBar->height() + 2 * frame;
    // Keeps the minimum at four to three. Multiplying first preserves precision in integer
    // division: a height of 127 gives a width of 169, where 4 / 3 alone would be 1.
    setMinimumSize(minHeight * 4 / 3, minHeight);
    return clientHeight;
}

void TfrmValueEditor::InitDropTarget(QWidget *target)
{
    FFileDragDrop = new vmx::TDragDrop(this);
    FFileDragDrop->SetDropTarget(target);
    // The handler is given by name as a string, so renaming FileDrop means changing this text too.
    FFileDragDrop->setProperty("OnDrop", QVariant::fromValue(vmx::TDropEvent(this, "FileDrop")));
}

void TfrmValueEditor::FileDrop(QObject *, const QPoint &, const QStringList &Files)
{
    vmx::GuardedCall([&] {
        // A drop of several files is ignored as a whole, because the field holds a single value.
        if (!FReadOnly && Files.size() == 1)
            DropFile(Files.front());
    });
}

void TfrmValueEditor::changeEvent(QEvent *event)
{
    // Activation registers the drop target again, as another window may have taken it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && FFileDragDrop && !FReadOnly) {
        FFileDragDrop->SetAcceptDrag(false);
        FFileDragDrop->SetAcceptDrag(true);
    }
    vmx::TViewForm::changeEvent(event);
}

void TfrmValueEditor::resizeEvent(QResizeEvent *event)
{
    vmx::TViewForm::resizeEvent(event);
    // Resize events can arrive before the form is set up, when there is nothing to lay out yet.
    if (FInitialized)
        vmx::GuardedCall([this] { DoLayout(); });
}

bool TfrmValueEditor::FieldIsReadOnly(vmx::TField *field)
{
    // A field without a data set counts as read-only, and that test must precede CanModify, which
    // needs the data set.
    return field->ReadOnly() || !field->DataSet() || !field->DataSet()->CanModify();
}

void TfrmValueEditor::RequireFullData(vmx::TField *field)
{
    auto *dataSet = dynamic_cast<vmx::TDLDataSet *>(field->DataSet());
    if (!dataSet || dataSet->State() == vmx::dsInsert)
        return;
    // Editing the cut copy would write the cut copy back.
    if (!dataSet->RequestFullData(field))
        throw vmx::Exception(QStringLiteral("Could not load data for field %1").arg(field->DisplayName()));
}

QByteArray TfrmValueEditor::ReadFullBytes(vmx::TField *field)
{
    auto *dataSet = dynamic_cast<vmx::TDLDataSet *>(field->DataSet());
    if (!dataSet)
        return field->AsBytes();
    if (dataSet->State() == vmx::dsInsert)
        return QByteArray();
    // Must come before the native read, which could otherwise return a cut copy. It raises when
    // the full value cannot be loaded.
    RequireFullData(field);
    QByteArray bytes;
    dataSet->GetNativeFieldData(field, bytes);
    return bytes;
}

namespace {

// Scales progress to a share of the whole: 30 of 120 with a whole of 50 gives 12. The result is -1
// when the total is not known, and done is capped so that it cannot exceed the share.
int percentOf(qint64 done, qint64 total, int whole = 100)
{
    return total > 0 ? int(std::min(done, total) * whole / total) : -1;
}

} // namespace

// Reads a file and, if given, runs a follow-up on its bytes. With a follow-up, reading fills the
// first half of the progress and the follow-up the second: its own 60 percent shows as 50 + 30 =
// 80. Returns no value if the read yields none or the follow-up does not run to its end.
std::optional<QByteArray> TfrmValueEditor::ReadFileServed(const QString &fileName, const TAfterRead &then)
{
    std::optional<QByteArray> bytes;
    bool taken = true;
    vmx::ServeSteps(QStringLiteral("Loading file\u2026"), [&](const vmx::TWorkStep &step) {
        const int readShare = then ? 50 : 100;
        bytes = vmx::ReadFileBytes(fileName, [&step, readShare](qint64 done, qint64 total) {
            return step(percentOf(done, total, readShare));
        });
        if (!bytes || !then)
            return;
        // Shared by the work and the progress callback, so the counter lives as long as either of
        // them holds it.
        auto percent = std::make_shared<std::atomic<int>>(0);
        taken = vmx::RunApart([then, read = *bytes, percent](vmx::TApartWork &work) { then(read, work, *percent); },
                              [&step, percent] { return step(50 + *percent / 2); });
    });
    if (!taken)
        return std::nullopt;
    return bytes;
}

bool TfrmValueEditor::SaveFileServed(const std::function<QByteArray()> &make, const QString &fileName)
{
    bool saved = false;
    vmx::ServeSteps(QStringLiteral("Saving file\u2026"), [&](const vmx::TWorkStep &step) {
        // The work holds its own reference to the buffer, so the buffer does not depend on this
        // scope staying alive.
        auto bytes = std::make_shared<QByteArray>();
        // If making the bytes is broken off, the function leaves before the file is touched and
        // returns false. Progress stays at 0 meanwhile, as make reports none.
        if (!vmx::RunApart([bytes, make](vmx::TApartWork &) { *bytes = make(); }, [&step] { return step(0); }))
            return;
        saved = vmx::SaveBytesToFile(*bytes, fileName,
                                     [&step](qint64 done, qint64 total) { return step(percentOf(done, total)); });
    });
    return saved;
}

void TfrmValueEditor::EnsureEditing(vmx::TDataSet *dataSet)
{
    // A record being inserted already accepts changes; calling Edit is needed only outside both
    // states.
    if (dataSet->State() != vmx::dsEdit && dataSet->State() != vmx::dsInsert)
        dataSet->Edit();
}

void TfrmValueEditor::WriteBytes(vmx::TField *field, const QByteArray &bytes)
{
    // No bytes means a cleared field, so loading an empty file does not store a zero-length value.
    if (bytes.isEmpty()) {
        field->Clear();
        return;
    }
    if (auto *dataSet = dynamic_cast<vmx::TDLDataSet *>(field->DataSet())) {
        // Bytes given to an empty cell are bytes, whatever the column's declared type; a
        // value that was text stays text.
        auto *record = dynamic_cast<vmx::TDLSQLiteRecData *>(dataSet->GetActiveRecData());
        // The null test has to run before the bytes are stored, since the cell is no longer null
        // afterwards.
        if (record && (dataSet->FieldIsNull(field) || record->GetStorageClass(field) == vmx::scNull))
            record->SetStorageClass(field, vmx::scBlob);
        dataSet->SetNativeFieldData(field, bytes, true);
    } else
        field->SetAsBytes(bytes);
}

} // namespace taviro
