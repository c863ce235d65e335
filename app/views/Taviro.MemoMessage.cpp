/*
 * Shows a long text in a modal window and offers the same through a service, so that callers need
 * not know the form. The constructor builds nothing: InitControls creates the controls, and it has
 * to run before the form is filled or shown, because showEvent and applyMetrics use them without a
 * null check. ShowMemoMessage keeps that order and destroys the form once exec returns.
 */
#include "Taviro.MemoMessage.h"

#include "Taviro.DbPropertiesViewModel.h"
#include "Vmx.AlignLayout.h"
#include "Vmx.Button.h"
#include "Vmx.Labels.h"
#include "Vmx.Localizer.h"
#include "Vmx.Memo.h"
#include "Vmx.Panel.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.UxGuide.h"

#include <memory>

namespace taviro {

TfrmMemoMessage::TfrmMemoMessage(QWidget *owner) : vmx::TViewForm(owner)
{
}

void TfrmMemoMessage::InitControls()
{
    using vmx::SetAlign;
    using vmx::TAlign;
    auto g = vmx::GetUxGuide();
    setFont(g->GetMainFont());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The size is counted in the guide's base units, so it grows with them: units of 7 and 15
    // pixels would give 630 by 330.
    resize(g->GetHorzBaseUnits() * 90, g->GetVertBaseUnits() * 22);
    setBackgroundRole(QPalette::Button);
    SetPosition(poOwnerFormCenter);

    pnlMain = new vmx::TVmxPanel(this);
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    pnlMain->setAutoFillBackground(true);
    SetAlign(pnlMain, TAlign::alClient);

    mmoMessage = new vmx::TVmxMemo(pnlMain);
    mmoMessage->setObjectName(QStringLiteral("mmoMessage"));
    mmoMessage->setReadOnly(true);
    // Lines stay as long as they are, which is why the horizontal scroll bar is needed.
    mmoMessage->SetWordWrap(false);
    // Selection stays possible by mouse and keyboard, so the text can be copied though not edited.
    mmoMessage->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    mmoMessage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    SetAlign(mmoMessage, TAlign::alClient);

    lblTitle = new vmx::TVmxLabel(pnlMain);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    // A placeholder that ShowMemoMessage replaces with its own title.
    lblTitle->setText(vmx::Localize(QStringLiteral("Title:")));
    SetAlign(lblTitle, TAlign::alTop);

    pnlBottom = new vmx::TVmxPanel(pnlMain);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    SetAlign(pnlBottom, TAlign::alBottom);

    btnClose = new vmx::TVmxButton(pnlBottom);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->SetAutoWidth(true);
    btnClose->SetCaption(vmx::Localize(QStringLiteral("Close")));
    btnClose->setDefault(true);
    btnClose->SetCancel(true);
    btnClose->SetModalResult(vmx::mrOk);
    SetAlign(btnClose, TAlign::alRight);
    applyMetrics();
}

// Font and measures are read again at each showing, so changes in the guide since InitControls are
// picked up before the window appears.
void TfrmMemoMessage::showEvent(QShowEvent *event)
{
    setFont(vmx::GetUxGuide()->GetMainFont());
    applyMetrics();
    vmx::TViewForm::showEvent(event);
}

void TfrmMemoMessage::applyMetrics()
{
    auto g = vmx::GetUxGuide();
    const int marginH = g->GetSpacingDialogBoxMarginHorz();
    const int marginV = g->GetSpacingDialogBoxMarginVert();
    lblTitle->setFixedHeight(g->GetTextLabelHeight());
    vmx::SetMargins(lblTitle, marginH, marginV, marginH, 0);
    vmx::SetMargins(mmoMessage, marginH, g->GetSpacingTextLabelVert(), marginH, 0);
    // Leaves room for the button and the margins set on it below: with a button of 23, a margin of
    // 11 and a gap of 11, the panel is 45 high, and 45 less both spaces is 23 again.
    pnlBottom->setFixedHeight(g->GetCommandButtonHeight() + marginV + g->GetSpacingUnrelatedControlsVert());
    btnClose->setFixedHeight(g->GetCommandButtonHeight());
    vmx::SetMargins(btnClose, 0, g->GetSpacingUnrelatedControlsVert(), marginH, marginV);
}

void ShowMemoMessage(const QString &Caption, const QString &Title, const QString &Text)
{
    auto form = std::make_unique<TfrmMemoMessage>();
    form->InitControls();
    form->SetCaption(Caption);
    form->lblTitle->setText(Title);
    form->mmoMessage->setPlainText(Text);
    form->exec();
}

namespace memo_message {

namespace {

class TMemoMessageDialog : public IMemoMessageDialog
{
public:
    using Interfaces = vmx::InterfaceList<IMemoMessageDialog>;
    void ShowMemoMessage(const QString &caption, const QString &title, const QString &text) override
    {
        // The namespace is needed: unqualified, the name would find this method itself and recurse
        // without end.
        taviro::ShowMemoMessage(caption, title, text);
    }
};

} // namespace

void initialize()
{
    vmx::RegisterServiceFactory(std::make_unique<vmx::TNewObjectServiceFactory<TMemoMessageDialog>>());
}

} // namespace memo_message

} // namespace taviro
