/*
 * Derives control sizes and spacings from two base units measured on the main form's font, and
 * reruns layout procedures when those units change. A timer in the guide polls the font, since a
 * change is found only by measuring again; a difference is stored and then announced to the
 * observers. Each notifier observes one guide and answers an announcement by calling its
 * registered procedures, which can read the new metrics from the guide. The main form has to be
 * set before the units are more than zero.
 */
#include "Vmx.UxGuide.h"

#include "Vmx.Exceptions.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.UI.Scaling.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace vmx {

// The floors of 75 and 24 pixels hold for small fonts and before the first measurement: H = 6
// gives 75, H = 7 gives 87.5, rounded to 88.
int TUxMetrics::CommandButtonWidth() const { return std::max(MulDiv(50, H, 4), 75); }
int TUxMetrics::CommandButtonHeight() const { return std::max(MulDiv(12, V, 8), 24); }
int TUxMetrics::CheckBoxHeight() const { return MulDiv(10, V, 8); }
// The 8 added here is in pixels, not dialog units, so it does not grow with the font: V = 16 gives
// 24.
int TUxMetrics::ComboBoxHeight() const { return TextLabelHeight() + 8; }
int TUxMetrics::OptionButtonHeight() const { return MulDiv(10, V, 8); }
int TUxMetrics::TextBoxHeight() const { return TextLabelHeight() + 8; }
int TUxMetrics::TextLabelHeight() const { return MulDiv(8, V, 8); }
int TUxMetrics::ScreenTextHeight() const { return MulDiv(8, V, 8); }
int TUxMetrics::ProgressBarHeight() const { return MulDiv(8, V, 8); }
int TUxMetrics::RadioButtonHeight() const { return MulDiv(10, V, 8); }
int TUxMetrics::SliderHeight() const { return MulDiv(15, V, 8); }
int TUxMetrics::SpacingDialogBoxMarginVert() const { return MulDiv(7, V, 8); }
int TUxMetrics::SpacingDialogBoxMarginHorz() const { return MulDiv(7, H, 4); }
int TUxMetrics::SpacingTextParagraphVert() const { return MulDiv(7, V, 8); }
int TUxMetrics::SpacingTextLabelVert() const { return MulDiv(3, V, 8); }
int TUxMetrics::SpacingTextLabelHorz() const { return MulDiv(3, H, 4); }
int TUxMetrics::SpacingRelatedControlsHorz() const { return MulDiv(2, H, 4); }
int TUxMetrics::SpacingRelatedControlsVert() const { return MulDiv(2, V, 8); }
int TUxMetrics::SpacingUnrelatedControlsHorz() const { return MulDiv(5, H, 4); }
int TUxMetrics::SpacingUnrelatedControlsVert() const { return MulDiv(5, V, 8); }
int TUxMetrics::SpacingFirstControlInGroupBoxVert() const { return MulDiv(11, V, 8); }
int TUxMetrics::SpacingFirstControlInGroupBoxHorz() const { return MulDiv(4, H, 4); }
int TUxMetrics::SpacingBetweenControlsInGroupBoxVert() const { return MulDiv(2, V, 8); }
int TUxMetrics::SpacingLastControlInGroupBoxVert() const { return MulDiv(7, V, 8); }
int TUxMetrics::SpacingBetweenButtonsVert() const { return MulDiv(4, V, 8); }
int TUxMetrics::SpacingBetweenButtonsHorz() const { return MulDiv(4, H, 4); }
int TUxMetrics::SpacingFromLeftEdgeOfGroupBoxHorz() const { return MulDiv(6, H, 4); }
int TUxMetrics::SpacingSmallestSpaceBetweenControlsHorz() const { return MulDiv(2, H, 4); }
int TUxMetrics::SpacingSmallestSpaceBetweenControlsVert() const { return MulDiv(2, V, 8); }
int TUxMetrics::SpacingTextLabelBesideControlVert() const { return MulDiv(3, V, 8); }
int TUxMetrics::SpacingCheckBoxBesideButtonVert() const { return MulDiv(2, V, 8); }
int TUxMetrics::DefaultMemoHeight() const { return 10 * TextBoxHeight(); }
int TUxMetrics::DefaultGridHeight() const { return 10 * TextBoxHeight(); }
int TUxMetrics::DefaultSplitterWidth() const { return std::max(MulDiv(4, H, 8), 5); }
int TUxMetrics::DefaultSplitterHeight() const { return DefaultSplitterWidth(); }

TUxMetrics MeasureBaseUnits(const QFont &font)
{
    const QFontMetrics fm(font);
    // All 52 letters are measured as one string, so cx / 26 is twice the average width; adding 1
    // and halving rounds that average. For cx = 338: 13 + 1 = 14, halved to 7. For cx = 312: 13 /
    // 2 = 6.5, which goes to the even 6.
    const int cx = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    TUxMetrics units;
    // std::nearbyint rounds halves to even under the default rounding mode.
    units.H = int(std::nearbyint((cx / 26.0 + 1.0) / 2.0));
    units.V = fm.height();
    return units;
}

// ---- TUxGuide ----------------------------------------------------------------------------

TUxGuide::TUxGuide(QObject *parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, [this] { GuardedCall([this] { CheckModified(); }); });
    m_timer->start();
    CheckModified();
}

TUxGuide::~TUxGuide() = default;

TUxMetrics TUxGuide::metrics()
{
    // Until a form has been measured, each getter tries again instead of waiting for the tick.
    // After that the stored units are returned, which can trail a font change by one timer
    // interval.
    if (!m_mainFormCreated)
        CheckModified();
    return m_units;
}

int TUxGuide::GetHorzBaseUnits()
{
    return metrics().H;
}

int TUxGuide::GetVertBaseUnits()
{
    return metrics().V;
}

QFont TUxGuide::GetMainFont()
{
    if (m_mainForm)
        return m_mainForm->font();
    return QGuiApplication::font();
}

void TUxGuide::SetMainForm(QWidget *form)
{
    // Only stores the form; the units follow at the next CheckModified. The QPointer clears itself
    // when the form is destroyed, and the last units then stay in force.
    m_mainForm = form;
}

void TUxGuide::CheckModified()
{
    if (!m_mainForm)
        return;
    // Set before the announcement, so that observers reading metrics from inside it do not measure
    // again through metrics().
    m_mainFormCreated = true;
    const TUxMetrics measured = MeasureBaseUnits(m_mainForm->font());
    if (measured.H == m_units.H && measured.V == m_units.V)
        return;
    // Stored before the announcement: observers read the new values, and a nested CheckModified
    // finds no difference and does not announce twice.
    m_units = measured;
    m_notifier.NotifyPropertyChanged(this, QStringLiteral("BaseUnits"));
}

void TUxGuide::NotifyPropertyChanged(QObject *sender, const QString &propertyName)
{
    m_notifier.NotifyPropertyChanged(sender, propertyName);
}

void TUxGuide::AddObserver(const TPropertyChangedEvent &observer)
{
    m_notifier.AddObserver(observer);
}

void TUxGuide::RemoveObserver(const TPropertyChangedEvent &observer)
{
    m_notifier.RemoveObserver(observer);
}

// ---- TUxGuideNotify ----------------------------------------------------------------------

TUxGuideNotify::TUxGuideNotify(std::shared_ptr<IUxGuide> guide)
    : m_guide(guide ? std::move(guide) : GetUxGuide())
{
    // IUxGuide does not derive from the notification interface, hence the cross-cast. With a guide
    // that lacks it, procedures run once in Add and not again.
    if (auto notifier = std::dynamic_pointer_cast<INotifyPropertyChanged>(m_guide))
        notifier->AddObserver(TPropertyChangedEvent(this, &TUxGuideNotify::guideChanged));
}

TUxGuideNotify::~TUxGuideNotify()
{
    // Without this the guide, which may outlive the notifier, would keep a callback into a
    // destroyed object. The shared pointer keeps the guide itself alive until here.
    if (auto notifier = std::dynamic_pointer_cast<INotifyPropertyChanged>(m_guide))
        notifier->RemoveObserver(TPropertyChangedEvent(this, &TUxGuideNotify::guideChanged));
}

void TUxGuideNotify::Add(QObject *target, TControlAlignProc proc)
{
    proc(target);
    // The target is kept twice: the QPointer tells whether it still exists, the raw key still
    // identifies it once the QPointer is cleared. Duplicates are not filtered, so a pair added
    // twice runs twice per notice.
    m_items.push_back({target, target, proc});
}

void TUxGuideNotify::Remove(QObject *target, TControlAlignProc proc)
{
    // Counting down keeps the indexes still to be visited valid after an erase.
    for (auto i = m_items.size(); i-- > 0;) {
        if (m_items[i].key == target && m_items[i].proc == proc)
            m_items.erase(m_items.begin() + qsizetype(i));
    }
}

void TUxGuideNotify::guideChanged(QObject *, const QString &)
{
    // A target destroyed without Remove is dropped rather than handed out dangling.
    std::erase_if(m_items, [](const Item &item) { return item.key && !item.target; });
    // Procedures may call Add or Remove, which would invalidate iteration over m_items. Working on
    // a copy means such changes take effect from the next notice.
    const std::vector<Item> items = m_items;
    for (const Item &item : items)
        item.proc(item.target);
}

// ---- service registration ------------------------------------------------------------------

namespace {

std::shared_ptr<TUxGuide> g_guideKeeper;

class TUxGuideFactory : public TServiceFactoryOf<TUxGuide>
{
protected:
    std::shared_ptr<TUxGuide> CreateObject() const override
    {
        // Repeated calls hand out the same guide, so its observers and main form are shared by all
        // who request it.
        if (!g_guideKeeper)
            g_guideKeeper = std::make_shared<TUxGuide>();
        return g_guideKeeper;
    }
};

} // namespace

std::shared_ptr<IUxGuide> GetUxGuide()
{
    return GetService<IUxGuide>();
}

namespace uxguide {

void initialize()
{
    RegisterServiceFactory<TUxGuideFactory>();
    RegisterServiceFactory<TNewObjectServiceFactory<TUxGuideNotify>>();
}

void finalize()
{
    // Releases only this reference; a notifier still holding the guide keeps it, and its timer,
    // alive. A later CreateObject would build a new guide without a main form.
    g_guideKeeper.reset();
}

} // namespace uxguide

} // namespace vmx
