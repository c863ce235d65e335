/*
 * Docks child widgets to the sides of their parent and works out the size the parent needs for
 * them. Entries are kept in the order of adding; served() turns that into docking order, which
 * setGeometry walks forwards, cutting each child's strip from the free rectangle, and aligned()
 * walks backwards, adding the sizes up again. The two walks must agree, or the parent's hint no
 * longer fits what is laid out. Changes to the entries end in invalidate(), which drops the cached
 * sizes. SetAlign and SetMargins reach the layout through of(), so the control needs its parent
 * first.
 */
#include "Vmx.AlignLayout.h"

#include "Vmx.Exceptions.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace vmx {

TVmxAlignLayout::TVmxAlignLayout(QWidget *parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

// The layout owns its items, not the widgets in them: deleting a QWidgetItem leaves the widget to
// its parent.
TVmxAlignLayout::~TVmxAlignLayout()
{
    for (Entry &entry : m_entries)
        delete entry.item;
}

TVmxAlignLayout *TVmxAlignLayout::of(QWidget *parent)
{
    if (!parent)
        throw Exception(QStringLiteral("A control without parent has no align layout"));
    if (auto *layout = qobject_cast<TVmxAlignLayout *>(parent->layout()))
        return layout;
    if (parent->layout())
        throw Exception(QStringLiteral("The parent is laid out otherwise: ") + parent->objectName());
    // Constructing a QLayout with a parent installs it there, so the next call finds this one.
    return new TVmxAlignLayout(parent);
}

// The pointer returned leads into m_entries and is invalid once an entry is added or taken.
TVmxAlignLayout::Entry *TVmxAlignLayout::find(const QWidget *widget)
{
    for (Entry &entry : m_entries)
        if (entry.item->widget() == widget)
            return &entry;
    return nullptr;
}

const TVmxAlignLayout::Entry *TVmxAlignLayout::find(const QWidget *widget) const
{
    return const_cast<TVmxAlignLayout *>(this)->find(widget);
}

void TVmxAlignLayout::addWidget(QWidget *widget, TAlign align, const QMargins &margins)
{
    // A widget already known is changed in place: it keeps its position among its side's children
    // and gets no second entry.
    if (Entry *entry = find(widget)) {
        entry->align = align;
        entry->margins = margins;
        invalidate();
        return;
    }
    // Makes the widget a child of the layout's parent and takes it out of a layout that held it
    // before.
    addChildWidget(widget);
    widget->installEventFilter(this);
    m_entries.push_back({new QWidgetItem(widget), align, margins});
    invalidate();
}

// A known widget keeps its margins; an unknown one is added with none.
void TVmxAlignLayout::setAlign(QWidget *widget, TAlign align)
{
    if (Entry *entry = find(widget)) {
        entry->align = align;
        invalidate();
    } else {
        addWidget(widget, align);
    }
}

// An unknown widget reads as alNone, the same as one added with that alignment.
TAlign TVmxAlignLayout::align(const QWidget *widget) const
{
    const Entry *entry = find(widget);
    return entry ? entry->align : TAlign::alNone;
}

// An unknown widget is added as alNone, where setGeometry leaves the margins unused until setAlign
// picks a side. So margins and alignment may be set in either order.
void TVmxAlignLayout::setItemMargins(QWidget *widget, const QMargins &margins)
{
    if (Entry *entry = find(widget)) {
        entry->margins = margins;
        invalidate();
    } else {
        addWidget(widget, TAlign::alNone, margins);
    }
}

QMargins TVmxAlignLayout::itemMargins(const QWidget *widget) const
{
    const Entry *entry = find(widget);
    return entry ? entry->margins : QMargins();
}

void TVmxAlignLayout::setAutoSize(bool on)
{
    // With SetFixedSize, QLayout holds the parent at sizeHint(), so the constraint itself is the
    // stored state.
    setSizeConstraint(on ? QLayout::SetFixedSize : QLayout::SetDefaultConstraint);
}

bool TVmxAlignLayout::autoSize() const
{
    return sizeConstraint() == QLayout::SetFixedSize;
}

// Takes ownership of the item. It starts as alNone, so a widget stays where it is until setAlign
// gives it a side.
void TVmxAlignLayout::addItem(QLayoutItem *item)
{
    if (QWidget *widget = item->widget())
        widget->installEventFilter(this);
    m_entries.push_back({item, TAlign::alNone, {}});
    invalidate();
}

QLayoutItem *TVmxAlignLayout::itemAt(int index) const
{
    return index >= 0 && index < int(m_entries.size()) ? m_entries[size_t(index)].item : nullptr;
}

// Ownership passes to the caller, and the entries behind the index move down by one.
QLayoutItem *TVmxAlignLayout::takeAt(int index)
{
    if (index < 0 || index >= int(m_entries.size()))
        return nullptr;
    QLayoutItem *item = m_entries[size_t(index)].item;
    m_entries.erase(m_entries.begin() + index);
    invalidate();
    return item;
}

int TVmxAlignLayout::count() const
{
    return int(m_entries.size());
}

// Hidden widgets count as empty and take no room; alNone is not among the sides. Tops A, B and
// bottoms C, D, added in that order, are served as A, B, D, C.
std::vector<const TVmxAlignLayout::Entry *> TVmxAlignLayout::served() const
{
    std::vector<const Entry *> order;
    for (TAlign side : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient}) {
        std::vector<const Entry *> group;
        for (const Entry &entry : m_entries)
            if (entry.align == side && !entry.item->isEmpty())
                group.push_back(&entry);
        // The child nearest the edge is served first: the last added on the bottom and right.
        if (side == TAlign::alBottom || side == TAlign::alRight)
            std::reverse(group.begin(), group.end());
        order.insert(order.end(), group.begin(), group.end());
    }
    return order;
}

// Each side takes its hint along its own axis and the full free extent across it. With 200 by 100
// free, a top child of hint height 30 and margins of 2 gets 196 by 30 at (2, 2).
void TVmxAlignLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    QRect free = rect.marginsRemoved(contentsMargins());
    for (const Entry *entry : served()) {
        const QMargins &m = entry->margins;
        const QSize hint = entry->item->sizeHint();
        QRect r;
        switch (entry->align) {
        case TAlign::alTop:
            r = QRect(free.left() + m.left(), free.top() + m.top(),
                      free.width() - m.left() - m.right(), hint.height());
            // QRect's bottom is top + height - 1, hence the 1: in the example 31 + 1 + 2 makes 34
            // the new top, leaving 66 rows.
            free.setTop(r.bottom() + 1 + m.bottom());
            break;
        case TAlign::alBottom:
            r = QRect(free.left() + m.left(), free.bottom() + 1 - m.bottom() - hint.height(),
                      free.width() - m.left() - m.right(), hint.height());
            free.setBottom(r.top() - 1 - m.top());
            break;
        case TAlign::alLeft:
            r = QRect(free.left() + m.left(), free.top() + m.top(), hint.width(),
                      free.height() - m.top() - m.bottom());
            free.setLeft(r.right() + 1 + m.right());
            break;
        case TAlign::alRight:
            r = QRect(free.right() + 1 - m.right() - hint.width(), free.top() + m.top(),
                      hint.width(), free.height() - m.top() - m.bottom());
            free.setRight(r.left() - 1 - m.left());
            break;
        case TAlign::alClient:
            // The free rectangle is not reduced, so several client children share the same area.
            r = free.marginsRemoved(m);
            break;
        case TAlign::alNone:
            continue;
        }
        // Anchored at the rectangle's top left (a plain layout item would centre a child that
        // cannot grow), within the child's own limits.
        const QSize size = r.size().boundedTo(entry->item->maximumSize()).expandedTo(entry->item->minimumSize());
        // Once the sides have used up the room, r can have a negative extent; the size is kept at
        // 0 or more. The child's minimum wins over its maximum and over the room left.
        if (QWidget *widget = entry->item->widget())
            widget->setGeometry(QRect(r.topLeft(), size.expandedTo(QSize(0, 0))));
        else
            entry->item->setGeometry(QRect(r.topLeft(), size.expandedTo(QSize(0, 0))));
    }
}

bool TVmxAlignLayout::eventFilter(QObject *watched, QEvent *event)
{
    // A child that keeps its own bounds widens the parent wherever it is put, and a move
    // tells no layout: the sizes kept here and above are worked out again.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
        const Entry *entry = find(static_cast<const QWidget *>(watched));
        // Only alNone children count: aligned ones are moved by setGeometry itself, and
        // invalidating for them would make a layout pass ask for another.
        if (entry && entry->align == TAlign::alNone)
            invalidate();
    }
    return QLayout::eventFilter(watched, event);
}

// Qt also calls this when a child's size hint changes or it is shown or hidden, so the cached
// sizes go then too.
void TVmxAlignLayout::invalidate()
{
    m_hintKnown = false;
    m_minimumKnown = false;
    QLayout::invalidate();
}

QSize TVmxAlignLayout::needed(bool minimum) const
{
    QSize inner = aligned(minimum);
    // Children that keep their own bounds still need to be inside the parent: read each time,
    // where they stand now.
    for (const Entry &entry : m_entries) {
        if (entry.align == TAlign::alNone && entry.item->widget() && !entry.item->isEmpty()) {
            const QRect g = entry.item->widget()->geometry();
            // The right and bottom edges count from the parent's corner: a child at x 10, 50 wide,
            // needs a width of 60.
            inner = inner.expandedTo(QSize(g.right() + 1, g.bottom() + 1));
        }
    }
    const QMargins cm = contentsMargins();
    return inner.grownBy(cm);
}

// A side served early spans what is served later, so it is compared with their total. Without
// margins, a client of 100 by 50, a left child of 40 by 30 and a top child of 80 by 20 give 100 by
// 50, then 140 by 50, then 140 by 70.
QSize TVmxAlignLayout::aligned(bool minimum) const
{
    bool &known = minimum ? m_minimumKnown : m_hintKnown;
    QSize &inner = minimum ? m_alignedMinimum : m_alignedHint;
    if (known)
        return inner;
    // Walked from the innermost child outwards: each side adds its extent along its axis and
    // widens the other axis to what it needs itself.
    const std::vector<const Entry *> order = served();
    inner = QSize(0, 0);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const Entry *entry = *it;
        const QMargins &m = entry->margins;
        // Also for the minimum the hint counts along the axis, because setGeometry gives a side
        // child its hint there. Only the cross axis and the client can shrink.
        const QSize along = entry->item->sizeHint();
        const QSize across = minimum ? entry->item->minimumSize() : along;
        switch (entry->align) {
        case TAlign::alTop:
        case TAlign::alBottom:
            inner = QSize(std::max(inner.width(), across.width() + m.left() + m.right()),
                          inner.height() + along.height() + m.top() + m.bottom());
            break;
        case TAlign::alLeft:
        case TAlign::alRight:
            inner = QSize(inner.width() + along.width() + m.left() + m.right(),
                          std::max(inner.height(), across.height() + m.top() + m.bottom()));
            break;
        case TAlign::alClient:
            inner = inner.expandedTo(across.grownBy(m));
            break;
        case TAlign::alNone:
            break;
        }
    }
    known = true;
    return inner;
}

QSize TVmxAlignLayout::sizeHint() const
{
    return needed(false);
}

QSize TVmxAlignLayout::minimumSize() const
{
    return needed(true);
}

void SetAlign(QWidget *control, TAlign align)
{
    TVmxAlignLayout::of(control->parentWidget())->setAlign(control, align);
}

void SetMargins(QWidget *control, int left, int top, int right, int bottom)
{
    // Checked before of(), so a bad value leaves no new layout on the parent.
    if (left < 0 || top < 0 || right < 0 || bottom < 0)
        throw ERangeError(QStringLiteral("Range check error"));
    TVmxAlignLayout::of(control->parentWidget())->setItemMargins(control, QMargins(left, top, right, bottom));
}

} // namespace vmx
