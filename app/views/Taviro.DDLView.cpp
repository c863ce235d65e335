/*
 * Builds a read-only SQL editor above a "Format SQL" check box and reports two things to
 * listeners: a click on the box and a change in visibility. The view does not format anything
 * itself; it saves the switch, raises the event and shows the text it is given. The box is
 * restored from the settings during construction, and layout follows the UX guide through a
 * notifier that the destructor must leave.
 */
#include "Taviro.DDLView.h"

#include "Taviro.ViewTools.h"
#include "Vmx.AlignLayout.h"
#include "Vmx.CheckBox.h"
#include "Vmx.Panel.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.SynMemo.h"
#include "Vmx.SynSQLSyn.h"
#include "Vmx.SyntaxHighlighterList.h"
#include "Vmx.UxGuide.h"

#include <QFontMetrics>

namespace taviro {

namespace {

// The gutter keeps one width for every object shown, so the text does not jump sideways when
// a longer DDL comes in.
constexpr int kGutterDigits = 10;

// Booleans are stored in their number form: -1 for true, 0 for false. Any other number reads
// as true, a word as what it says, anything else as false.
bool storedBool(const QString &text)
{
    // "-1" and "2" parse as numbers and read as true, "0" as false; "yes" does not parse and then
    // fails the word test.
    bool isNumber = false;
    const int number = text.toInt(&isNumber);
    if (isNumber)
        return number != 0;
    return text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

} // namespace

TTaviroDDLView::TTaviroDDLView(QWidget *owner) : vmx::TViewPanel(owner)
{
    PlaceTabView(this, owner, true);
    setFrameShape(QFrame::NoFrame);

    FSynMemo = NewReadOnlyEditor(this, FSynMemoPanel, kGutterDigits);
    FHighlighter = new vmx::TVmxSynSQLiteSyn(this);
    vmx::ApplyEditorTheme(*FHighlighter);
    FSynMemo->SetHighlighter(FHighlighter);

    FBottomPanel = NewPanel(this, QStringLiteral("FBottomPanel"));
    vmx::SetAlign(FBottomPanel, vmx::TAlign::alBottom);
    FFormatSQL = new vmx::TVmxCheckBox(FBottomPanel);
    FFormatSQL->setObjectName(QStringLiteral("FFormatSQL"));
    FFormatSQL->setText(QStringLiteral("Format SQL"));
    vmx::SetAlign(FFormatSQL, vmx::TAlign::alLeft);
    if (auto settings = vmx::KeyValueSettings())
        FFormatSQL->setChecked(storedBool(settings->GetValues(QLatin1String(FormatSQLKey))));
    // Connected after the stored state is shown: reading it back must not write it.
    connect(FFormatSQL, &QCheckBox::clicked, this, [this] { vmx::GuardedCall([this] { formatSQLClick(); }); });

    FGuideNotify = vmx::FindService<vmx::IUxGuideNotify>();
    if (FGuideNotify)
        FGuideNotify->Add(this, &TTaviroDDLView::applyLayout);
    else
        applyLayout(this);
}

TTaviroDDLView::~TTaviroDDLView()
{
    // The notifier is shared and may outlive the view, so the same pair given to Add is removed
    // before the pointer dangles.
    if (FGuideNotify)
        FGuideNotify->Remove(this, &TTaviroDDLView::applyLayout);
}

void TTaviroDDLView::applyLayout(QObject *target)
{
    auto *view = static_cast<TTaviroDDLView *>(target);
    auto g = vmx::GetUxGuide();
    const int h = g->GetSpacingSmallestSpaceBetweenControlsHorz();
    const int v = g->GetSpacingSmallestSpaceBetweenControlsVert();
    const int dmh = g->GetSpacingDialogBoxMarginHorz();
    if (view->parentWidget())
        vmx::SetMargins(view, h, v, h, v);
    vmx::SetMargins(view->FFormatSQL, dmh, v, 0, 0);
    const int captionWidth = QFontMetrics(view->font()).horizontalAdvance(view->FFormatSQL->text());
    // With a box height of 17, a caption of 60, h = 6 and dmh = 11, the width is 17 + 60 + 6 + 22
    // = 105. With v = 7 the panel becomes 21 + 17 = 38 high.
    view->FFormatSQL->setFixedWidth(g->GetCheckBoxHeight() + captionWidth + h + 2 * dmh);
    view->FFormatSQL->setFixedHeight(g->GetCheckBoxHeight());
    view->FBottomPanel->setFixedHeight(3 * v + g->GetCheckBoxHeight());
}

QString TTaviroDDLView::Text() const
{
    return FSynMemo->Text();
}

void TTaviroDDLView::SetText(const QString &value)
{
    FSynMemo->SetText(value);
}

bool TTaviroDDLView::ShowFormatted() const
{
    return FFormatSQL->isChecked();
}

void TTaviroDDLView::SetShowFormatted(bool value)
{
    // setChecked does not emit clicked, so a change made from code is neither saved nor announced.
    FFormatSQL->setChecked(value);
}

void TTaviroDDLView::showEvent(QShowEvent *event)
{
    vmx::TViewPanel::showEvent(event);
    setShown(true);
}

void TTaviroDDLView::hideEvent(QHideEvent *event)
{
    vmx::TViewPanel::hideEvent(event);
    setShown(false);
}

void TTaviroDDLView::setShown(bool value)
{
    // Repeated show or hide events raise one notification per real change, and a hide before the
    // first show raises none.
    if (FShown == value)
        return;
    // Set before the event, so listeners that read Shown() see the new state.
    FShown = value;
    vmx::GuardedCall([this] { FOnShownChange.Invoke(this); });
}

void TTaviroDDLView::formatSQLClick()
{
    // The state is stored before listeners run; without a settings service they are still told.
    if (auto settings = vmx::KeyValueSettings())
        settings->SetValues(QLatin1String(FormatSQLKey),
                            FFormatSQL->isChecked() ? QStringLiteral("-1") : QStringLiteral("0"));
    FOnFormatSQLChange.Invoke(this);
}

void TTaviroDDLView::HighlightersChange(QObject *)
{
    vmx::ApplyEditorTheme(*FHighlighter);
    // Text already in the editor keeps its old colours until it is highlighted again.
    FHighlighter->rehighlight();
}

} // namespace taviro
