#include "Taviro.Repair.Form.h"

#include "Taviro.Repair.h"
#include "Taviro.ViewTools.h"
#include "Vmx.AlignLayout.h"
#include "Vmx.Button.h"
#include "Vmx.CheckBox.h"
#include "Vmx.Edit.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Localizer.h"
#include "Vmx.Memo.h"
#include "Vmx.UxGuide.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QVBoxLayout>

namespace taviro {

TfrmRepair::TfrmRepair(TRepairDatabase &Repair, QWidget *owner) : vmx::TViewForm(owner), FRepair(Repair)
{
    using vmx::SetAlign;
    using vmx::SetMargins;
    using vmx::TAlign;
    auto g = vmx::GetUxGuide();
    setFont(g->GetMainFont());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    SetCaption(vmx::Localize(QStringLiteral("Repair database")));
    SetPosition(poOwnerFormCenter);
    setMinimumSize(90 * g->GetHorzBaseUnits(), 33 * g->GetVertBaseUnits());
    resize(minimumSize());
    const int marginH = g->GetSpacingDialogBoxMarginHorz();

    auto *gbDestination = new vmx::TVmxGroupBox(this);
    gbDestination->setObjectName(QStringLiteral("gbDestination"));
    gbDestination->setTitle(vmx::Localize(QStringLiteral("Destination")));
    SetAlign(gbDestination, TAlign::alTop);
    SetMargins(gbDestination, marginH, g->GetSpacingUnrelatedControlsVert(), marginH, 0);
    auto *rows = new QVBoxLayout(gbDestination);
    rows->setContentsMargins(g->GetSpacingFromLeftEdgeOfGroupBoxHorz(), g->GetSpacingFirstControlInGroupBoxVert(),
                             g->GetSpacingFromLeftEdgeOfGroupBoxHorz(), g->GetSpacingLastControlInGroupBoxVert());
    rows->setSpacing(g->GetSpacingSmallestSpaceBetweenControlsVert());
    rbSameDatabase = new vmx::TVmxRadioButton(gbDestination);
    rbSameDatabase->setObjectName(QStringLiteral("rbSameDatabase"));
    rbSameDatabase->setText(vmx::Localize(QStringLiteral("Same file")));
    rows->addWidget(rbSameDatabase);
    auto *newRow = new QHBoxLayout;
    newRow->setSpacing(g->GetSpacingRelatedControlsHorz());
    rbNewDatabase = new vmx::TVmxRadioButton(gbDestination);
    rbNewDatabase->setObjectName(QStringLiteral("rbNewDatabase"));
    rbNewDatabase->setText(vmx::Localize(QStringLiteral("New file")) + u':');
    rbNewDatabase->setChecked(true);
    newRow->addWidget(rbNewDatabase);
    edFileName = new vmx::TVmxEdit(gbDestination);
    edFileName->setObjectName(QStringLiteral("edFileName"));
    edFileName->setFixedHeight(g->GetTextBoxHeight());
    newRow->addWidget(edFileName, 1);
    btnFileName = new vmx::TVmxButton(gbDestination);
    btnFileName->setObjectName(QStringLiteral("btnFileName"));
    btnFileName->SetCaption(QStringLiteral("..."));
    btnFileName->setFixedSize(g->GetTextBoxHeight(), g->GetTextBoxHeight());
    newRow->addSpacing(-g->GetSpacingRelatedControlsHorz());
    newRow->addWidget(btnFileName);
    rows->addLayout(newRow);

    auto *pnlBottom = new vmx::TVmxPanel(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    SetAlign(pnlBottom, TAlign::alBottom);
    pnlBottom->setFixedHeight(g->GetCommandButtonHeight() + g->GetSpacingUnrelatedControlsVert()
                              + g->GetSpacingDialogBoxMarginVert());
    btnStart = new vmx::TVmxButton(pnlBottom);
    btnStart->setObjectName(QStringLiteral("btnStart"));
    btnStart->setFixedHeight(g->GetCommandButtonHeight());
    btnStart->SetAutoWidth(true);
    SetAlign(btnStart, TAlign::alLeft);
    SetMargins(btnStart, marginH, g->GetSpacingUnrelatedControlsVert(), 0, g->GetSpacingDialogBoxMarginVert());
    btnClose = new vmx::TVmxButton(pnlBottom);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setFixedHeight(g->GetCommandButtonHeight());
    btnClose->SetAutoWidth(true);
    btnClose->SetCaption(vmx::Localize(QStringLiteral("Close")));
    btnClose->SetModalResult(vmx::mrOk);
    btnClose->SetCancel(true);
    btnClose->setDefault(true);
    SetAlign(btnClose, TAlign::alRight);
    SetMargins(btnClose, 0, g->GetSpacingUnrelatedControlsVert(), marginH, g->GetSpacingDialogBoxMarginVert());

    auto *gbLog = new vmx::TVmxGroupBox(this);
    gbLog->setObjectName(QStringLiteral("gbLog"));
    gbLog->setTitle(vmx::Localize(QStringLiteral(" Log ")));
    SetAlign(gbLog, TAlign::alClient);
    SetMargins(gbLog, marginH, g->GetSpacingRelatedControlsVert(), marginH, 0);
    auto *logLayout = new QVBoxLayout(gbLog);
    logLayout->setContentsMargins(g->GetSpacingFromLeftEdgeOfGroupBoxHorz(), g->GetSpacingFirstControlInGroupBoxVert(),
                                  g->GetSpacingFromLeftEdgeOfGroupBoxHorz(), g->GetSpacingLastControlInGroupBoxVert());
    mmoLog = new vmx::TVmxMemo(gbLog);
    mmoLog->setObjectName(QStringLiteral("mmoLog"));
    mmoLog->setReadOnly(true);
    mmoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    logLayout->addWidget(mmoLog);

    connect(rbSameDatabase, &QRadioButton::toggled, this,
            [this](bool on) { vmx::GuardedCall([&] { FRepair.SetSameFile(on); }); });
    connect(edFileName, &QLineEdit::textEdited, this,
            [this](const QString &text) { vmx::GuardedCall([&] { FRepair.SetFileName(text); }); });
    connect(btnFileName, &QPushButton::clicked, this,
            [this] { vmx::GuardedCall([this] { FRepair.BrowseFileName(); }); });
    connect(btnStart, &QPushButton::clicked, this, [this] { vmx::GuardedCall([this] { FRepair.Start(); }); });
    FRepair.AddObserver(vmx::TPropertyChangedEvent(this, &TfrmRepair::RepairChanged));
    UpdateControls();
    btnStart->setFocus();
}

TfrmRepair::~TfrmRepair()
{
    FRepair.RemoveObserver(vmx::TPropertyChangedEvent(this, &TfrmRepair::RepairChanged));
}

void TfrmRepair::showEvent(QShowEvent *event)
{
    vmx::TViewForm::showEvent(event);
    FRepair.Show();
    UpdateControls();
}

void TfrmRepair::done(int result)
{
    // Esc and Close wait for the repair; Stop ends it.
    if (!FRepair.CanClose())
        return;
    vmx::TViewForm::done(result);
}

void TfrmRepair::RepairChanged(QObject *, const QString &PropertyName)
{
    if (PropertyName == QLatin1String("Log")) {
        mmoLog->setPlainText(FRepair.Log().join(u'\n'));
        mmoLog->verticalScrollBar()->setValue(mmoLog->verticalScrollBar()->maximum());
        return;
    }
    UpdateControls();
}

void TfrmRepair::UpdateControls()
{
    rbSameDatabase->setChecked(FRepair.SameFile());
    rbNewDatabase->setChecked(!FRepair.SameFile());
    if (edFileName->text() != FRepair.FileName())
        edFileName->setText(FRepair.FileName());
    edFileName->setEnabled(FRepair.FileNameEnabled());
    btnFileName->setEnabled(FRepair.FileNameEnabled());
    btnStart->SetCaption(FRepair.StartCaption());
    btnStart->setEnabled(FRepair.StartEnabled());
}

namespace repair_form {

void initialize()
{
    TModalFormService<IRepairDialog, TfrmRepair, TRepairDatabase>::Register();
}

} // namespace repair_form

} // namespace taviro
