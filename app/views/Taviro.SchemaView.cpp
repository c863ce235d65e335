/*
 * Fills a tab page with one read-only editor and passes the report text straight to and from it,
 * so the view keeps no copy of its own. The margins around the editor come from the UX guide, and
 * the layout routine stays registered for the guide's notices as long as the view lives.
 */
#include "Taviro.SchemaView.h"

#include "Taviro.ViewTools.h"
#include "Vmx.AlignLayout.h"
#include "Vmx.Panel.h"
#include "Vmx.SynMemo.h"
#include "Vmx.UxGuide.h"

namespace taviro {

namespace {
// The same gutter as the DDL tab's, whatever the length of the report.
constexpr int kGutterDigits = 10;
} // namespace

TTaviroSchemaView::TTaviroSchemaView(QWidget *owner) : vmx::TViewPanel(owner)
{
    PlaceTabView(this, owner, true);
    setFrameShape(QFrame::NoFrame);
    FSynMemo = NewReadOnlyEditor(this, FSynMemoPanel, kGutterDigits);

    FGuideNotify = vmx::FindService<vmx::IUxGuideNotify>();
    if (FGuideNotify)
        FGuideNotify->Add(this, &TTaviroSchemaView::applyLayout);
    else
        applyLayout(this);
}

TTaviroSchemaView::~TTaviroSchemaView()
{
    // Undoes the constructor's registration with the same object and method, so that no later
    // notice reaches a destroyed view.
    if (FGuideNotify)
        FGuideNotify->Remove(this, &TTaviroSchemaView::applyLayout);
}

void TTaviroSchemaView::applyLayout(QObject *target)
{
    auto *view = static_cast<TTaviroSchemaView *>(target);
    if (!view->parentWidget())
        return;
    auto g = vmx::GetUxGuide();
    const int h = g->GetSpacingSmallestSpaceBetweenControlsHorz();
    const int v = g->GetSpacingSmallestSpaceBetweenControlsVert();
    vmx::SetMargins(view, h, v, h, v);
}

QString TTaviroSchemaView::Text() const
{
    return FSynMemo->Text();
}

void TTaviroSchemaView::SetText(const QString &value)
{
    FSynMemo->SetText(value);
}

} // namespace taviro
