/*
 * Lets the user resize a control by dragging a thin handle beside it. The handle keeps no side of
 * its own: the parent's align layout holds it, and both the drag axis and the control to resize
 * are derived from that. Mouse events turn into pixel distances for MoveBy, either step by step
 * while dragging or once at the release.
 */
#include "Vmx.Splitter.h"

#include "Vmx.UxGuide.h"

#include <QMouseEvent>

namespace vmx {

TVmxSplitter::TVmxSplitter(QWidget *parent) : QWidget(parent)
{
    if (auto guide = FindService<IUxGuide>()) {
        setFixedWidth(guide->GetDefaultSplitterWidth());
        setFixedHeight(guide->GetDefaultSplitterHeight());
    }
}

void TVmxSplitter::SetAlign(TAlign align)
{
    if (align != TAlign::alTop && align != TAlign::alBottom && align != TAlign::alLeft && align != TAlign::alRight)
        return;
    // The constructor's fixed sizes read back as minimum sizes, and on the first call the smaller
    // one is the thickness. Without a guide both are 0 and the handle becomes 5 pixels thick.
    const int thickness = std::min(minimumWidth(), minimumHeight());
    vmx::SetAlign(this, align);
    // The handle is thin across its axis and follows the side along it.
    if (align == TAlign::alLeft || align == TAlign::alRight) {
        // Lifts the fixed height set in the constructor, which would otherwise stop the layout
        // from stretching the handle along the side.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        setFixedWidth(thickness > 0 ? thickness : 5);
        setCursor(Qt::SplitHCursor);
    } else {
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setFixedHeight(thickness > 0 ? thickness : 5);
        setCursor(Qt::SplitVCursor);
    }
}

TAlign TVmxSplitter::Align() const
{
    return parentWidget() ? TVmxAlignLayout::of(parentWidget())->align(this) : TAlign::alNone;
}

bool TVmxSplitter::vertical() const
{
    const TAlign a = Align();
    return a == TAlign::alLeft || a == TAlign::alRight;
}

QWidget *TVmxSplitter::Control() const
{
    if (m_control || !parentWidget())
        return m_control;
    auto *layout = TVmxAlignLayout::of(parentWidget());
    const TAlign side = layout->align(this);
    QWidget *found = nullptr;
    // Layout items come in the order they were added, so the last match before the handle is its
    // neighbour. With panels A and B and then the handle, all on the left, B is resized; if B is
    // hidden, it is A.
    for (int i = 0; i < layout->count(); ++i) {
        QWidget *w = layout->itemAt(i)->widget();
        if (w == this)
            break;
        if (w && !w->isHidden() && layout->align(w) == side)
            found = w;
    }
    return found;
}

void TVmxSplitter::MoveBy(int delta)
{
    QWidget *control = Control();
    if (!control || delta == 0)
        return;
    const TAlign side = Align();
    // A handle on the bottom or right grows its control when moved towards the parent's inside,
    // that is up or left.
    const int grow = (side == TAlign::alBottom || side == TAlign::alRight) ? -delta : delta;
    if (vertical())
        control->setFixedWidth(std::max(m_minSize, control->width() + grow));
    else
        control->setFixedHeight(std::max(m_minSize, control->height() + grow));
}

void TVmxSplitter::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_dragging = true;
    m_pending = 0;
    // Screen coordinates, because a live drag moves the handle itself and positions relative to it
    // would shift under the mouse.
    m_pressAt = along(event->globalPosition().toPoint());
}

void TVmxSplitter::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    const int at = along(event->globalPosition().toPoint());
    if (m_live) {
        // Each step is applied at once, so the start point moves along; otherwise the next event
        // would count the same distance again.
        MoveBy(at - m_pressAt);
        m_pressAt = at;
    } else {
        // Replaced rather than summed, since the start point stays where the button went down.
        m_pending = at - m_pressAt;
    }
}

void TVmxSplitter::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragging && !m_live)
        MoveBy(m_pending);
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

} // namespace vmx
