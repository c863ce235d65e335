/*
 * Supplies the progress bar, status bar, tree list and scroll bar that views use, mostly as thin
 * layers over the Qt widgets. The status bar does the most: it owns a row of labels, keeps its own
 * list of them and recolours their text whenever one is added or the palette changes.
 */
#include "Vmx.StatusBar.h"

#include "Vmx.ControlTools.h"

#include <QEvent>
#include <QLabel>

namespace vmx {

TVmxProgressBar::TVmxProgressBar(QWidget *parent) : QProgressBar(parent)
{
}

TVmxStatusBar::TVmxStatusBar(QWidget *parent) : QStatusBar(parent)
{
    setSizeGripEnabled(false);
}

QLabel *TVmxStatusBar::AddPanel()
{
    auto *panel = new QLabel(this);
    // A long message is cut at the panel's edge rather than widening the window.
    panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Equal stretch factors divide the width evenly among the panels.
    addWidget(panel, 1);
    m_panels.append(panel);
    followPalette();
    return panel;
}

void TVmxStatusBar::DeletePanel(int index)
{
    if (index < 0 || index >= m_panels.size())
        return;
    // The pointer leaves the list before the label is destroyed, so the list never holds a dead
    // panel; the label's destructor takes it out of the bar.
    delete m_panels.takeAt(index);
}

void TVmxStatusBar::SetSimplePanel(bool)
{
    if (m_panels.isEmpty())
        AddPanel();
    // Panels go from the end, so the first one survives with its text.
    while (m_panels.size() > 1)
        DeletePanel(int(m_panels.size()) - 1);
}

QString TVmxStatusBar::SimpleText() const
{
    return SimplePanel() ? m_panels.front()->text() : QString();
}

void TVmxStatusBar::SetSimpleText(const QString &text)
{
    if (SimplePanel())
        m_panels.front()->setText(text);
}

void TVmxStatusBar::changeEvent(QEvent *event)
{
    QStatusBar::changeEvent(event);
    // Only the labels get a new palette in response, not the bar, so this does not trigger itself.
    if (event->type() == QEvent::PaletteChange)
        followPalette();
}

void TVmxStatusBar::followPalette()
{
    const QColor window = palette().color(QPalette::Window);
    const bool dark = IsDark(TColor::FromRgb(window.red(), window.green(), window.blue()));
    for (QLabel *panel : m_panels) {
        // Starts from the label's own palette so that nothing but the text colour changes.
        QPalette p = panel->palette();
        p.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
        panel->setPalette(p);
    }
}

TVmxTreeList::TVmxTreeList(QWidget *parent) : QTreeWidget(parent)
{
}

int TVmxTreeList::ItemIndex() const
{
    QTreeWidgetItem *item = currentItem();
    if (!item)
        return -1;
    // Counts among siblings: the second child of a node gives 1, just as the second top-level item
    // does. The setter reaches top-level rows only.
    return item->parent() ? item->parent()->indexOfChild(item) : indexOfTopLevelItem(item);
}

void TVmxTreeList::SetItemIndex(int value)
{
    if (value >= 0 && value < topLevelItemCount())
        setCurrentItem(topLevelItem(value));
    else
        setCurrentItem(nullptr);
}

TVmxScrollBar::TVmxScrollBar(QWidget *parent) : QScrollBar(parent)
{
}

} // namespace vmx
