/*
 * Provides a tab control that can paint its own tabs with cut corners, and the sheets that serve
 * as its pages. The style is stored in the tab bar, where both the size of a tab and its painting
 * depend on it, so SetStyle makes the bar lay out its tabs again. A caption belongs to the sheet:
 * it is pushed to the tab when it changes and picked up by tabInserted when the sheet becomes a
 * page. The list of live controls and the starting style are shared by all controls and have no
 * locking.
 */
#include "Vmx.PageControl.h"

#include "Vmx.AlignLayout.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionTab>
#include <QTabBar>

namespace vmx {

namespace {
// Pointers without ownership: the constructor adds each control and the destructor takes it out,
// so no entry outlives its control.
QList<TVmxPageControl *> g_pageControls;
bool g_slantedTabs = false;

class TVmxTabBar : public QTabBar
{
public:
    explicit TVmxTabBar(QWidget *parent) : QTabBar(parent) {}

    int style = TVmxPageControl::DefaultStyle;

    // Gives the painter access to initStyleOption, which is protected in the toolkit's bar.
    QStyleOptionTab OptionFor(int index) const
    {
        QStyleOptionTab option;
        initStyleOption(&option, index);
        return option;
    }

protected:
    void paintEvent(QPaintEvent *event) override;
    QSize tabSizeHint(int index) const override;
};

// Tabs with both top corners cut off. The toolkit's tabs mark the hot and the current tab with
// a strip in the highlight colour; these mark them by their fill alone, so the strip never
// shows.
class TVmxPCSlantedPainter
{
public:
    static void Paint(TVmxTabBar &bar)
    {
        QPainter painter(&bar);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QPalette &palette = bar.palette();
        // The current tab last, so that its outline lies over its neighbours'.
        for (int i = 0; i < bar.count(); ++i)
            if (i != bar.currentIndex())
                paintTab(bar, painter, palette, i);
        // The current index is -1 when the bar has no tabs, and then nothing is left to paint.
        if (bar.currentIndex() >= 0)
            paintTab(bar, painter, palette, bar.currentIndex());
    }

    // The outline of a tab: a cut of a third of its height at each top corner.
    static QPainterPath Outline(const QRectF &rect)
    {
        // For a tab 90 wide and 30 high at the origin the cut is 10, and the outline runs (0,30),
        // (0,10), (10,0), (80,0), (90,10), (90,30).
        const qreal cut = rect.height() / 3;
        QPainterPath path;
        path.moveTo(rect.left(), rect.bottom());
        path.lineTo(rect.left(), rect.top() + cut);
        path.lineTo(rect.left() + cut, rect.top());
        path.lineTo(rect.right() - cut, rect.top());
        path.lineTo(rect.right(), rect.top() + cut);
        path.lineTo(rect.right(), rect.bottom());
        // The path is left open at the bottom: filling closes it implicitly, but drawing leaves no
        // line between the tab and its page.
        return path;
    }

private:
    static void paintTab(TVmxTabBar &bar, QPainter &painter, const QPalette &palette, int index)
    {
        const QStyleOptionTab option = bar.OptionFor(index);
        const bool current = index == bar.currentIndex();
        const bool hot = option.state.testFlag(QStyle::State_MouseOver);
        // The half-pixel inset puts the one-pixel outline on pixel centres, which keeps it sharp
        // under antialiasing. The current tab reaches one pixel lower than the others: for a
        // height of 30 its bottom is at 30.5 instead of 29.5.
        const QRectF rect = QRectF(bar.tabRect(index)).adjusted(0.5, 0.5, -0.5, current ? 0.5 : -0.5);
        // Being current wins over being hot, so the current tab does not change its fill under the
        // mouse.
        const QColor fill = current ? palette.color(QPalette::Window)
                            : hot   ? palette.color(QPalette::Midlight)
                                    : palette.color(QPalette::Button);
        const QPainterPath outline = Outline(rect);
        painter.fillPath(outline, fill);
        painter.setPen(QPen(palette.color(QPalette::Mid), 1));
        painter.drawPath(outline);
        const QColor text = option.state.testFlag(QStyle::State_Enabled)
                                ? palette.color(QPalette::WindowText)
                                : palette.color(QPalette::Disabled, QPalette::WindowText);
        painter.setPen(text);
        const int margin = int(rect.height() / 3);
        // The caption stays between the two cut corners and is shortened when it does not fit
        // there.
        const QRect textRect = bar.tabRect(index).adjusted(margin, 0, -margin, 0);
        painter.drawText(textRect, Qt::AlignCenter | Qt::TextShowMnemonic,
                         bar.fontMetrics().elidedText(option.text, bar.elideMode(), textRect.width()));
    }
};

void TVmxTabBar::paintEvent(QPaintEvent *event)
{
    if (style == TVmxPageControl::SlantedStyle)
        TVmxPCSlantedPainter::Paint(*this);
    else
        QTabBar::paintEvent(event);
}

// A slanted tab is wider by two thirds of its height, in whole pixels: 20 more at a height of 30.
// Without this the margins in paintTab would cut into the caption's own room.
QSize TVmxTabBar::tabSizeHint(int index) const
{
    QSize size = QTabBar::tabSizeHint(index);
    // Room for the two cut corners beside the caption.
    if (style == TVmxPageControl::SlantedStyle)
        size.rwidth() += 2 * size.height() / 3;
    return size;
}

// The cast holds because the constructor installs a TVmxTabBar before anything calls this; a bar
// of another class must not be put in its place.
TVmxTabBar *tabBarOf(const TVmxPageControl *control)
{
    return static_cast<TVmxTabBar *>(control->tabBar());
}
} // namespace

TVmxTabSheet::TVmxTabSheet(QWidget *parent) : QWidget(parent)
{
    new TVmxAlignLayout(this);
}

// The toolkit keeps pages inside an inner stack widget, so the search climbs the parents to the
// nearest page control. The index check rules out a sheet that only lies somewhere inside the
// control without being one of its pages.
TVmxPageControl *TVmxTabSheet::PageControl() const
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *pages = qobject_cast<TVmxPageControl *>(w))
            return pages->indexOf(const_cast<TVmxTabSheet *>(this)) >= 0 ? pages : nullptr;
    return nullptr;
}

void TVmxTabSheet::SetCaption(const QString &value)
{
    m_caption = value;
    if (TVmxPageControl *pages = PageControl())
        pages->setTabText(pages->indexOf(this), value);
}

TVmxPageControl::TVmxPageControl(QWidget *parent) : QTabWidget(parent)
{
    // The bar is replaced before any page exists, as the toolkit requires.
    setTabBar(new TVmxTabBar(this));
    // Needs the new bar in place. With the flag off this returns at once, since the bar already
    // starts in the default style.
    SetStyle(g_slantedTabs ? SlantedStyle : DefaultStyle);
    g_pageControls.append(this);
}

TVmxPageControl::~TVmxPageControl()
{
    g_pageControls.removeOne(this);
}

// During addTab the sheet has no caption yet, so tabInserted leaves the tab's text alone;
// SetCaption then stores the caption in the sheet as well.
TVmxTabSheet *TVmxPageControl::AddTab(const QString &caption)
{
    auto *sheet = new TVmxTabSheet(this);
    addTab(sheet, caption);
    sheet->SetCaption(caption);
    return sheet;
}

int TVmxPageControl::Style() const
{
    return tabBarOf(this)->style;
}

void TVmxPageControl::SetStyle(int style)
{
    TVmxTabBar *bar = tabBarOf(this);
    if (bar->style == style)
        return;
    // Stored before the refresh below, because tabSizeHint reads the style when the tabs are
    // measured again.
    bar->style = style;
    // The tab sizes depend on the style.
    bar->setIconSize(bar->iconSize());
    bar->updateGeometry();
    bar->update();
}

// The sheet's own caption wins over the text passed to addTab or insertTab; an empty caption, or a
// page that is not a TVmxTabSheet, leaves that text.
void TVmxPageControl::tabInserted(int index)
{
    QTabWidget::tabInserted(index);
    auto *sheet = qobject_cast<TVmxTabSheet *>(widget(index));
    if (sheet && !sheet->Caption().isEmpty())
        setTabText(index, sheet->Caption());
}

// Returns a copy of the list, so a caller can loop over it while controls come and go, but a
// pointer in it is stale once its control is destroyed.
QList<TVmxPageControl *> TVmxPageControl::PageControls()
{
    return g_pageControls;
}

bool TVmxPageControl::SlantedTabs()
{
    return g_slantedTabs;
}

// Changes only the starting style of controls created afterwards; existing ones keep theirs until
// SetStyle is called on them.
void TVmxPageControl::SetSlantedTabs(bool on)
{
    g_slantedTabs = on;
}

} // namespace vmx
