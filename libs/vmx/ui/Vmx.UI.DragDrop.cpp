/*
 * Turns file drops on a widget into an event, by hooking the messages of the target widget rather
 * than subclassing it. Setting the target or the acceptance switches the widget's own drop flag
 * and the hook together. While hooked, DropHook sees the target's events first, claims the drags
 * that carry local files and leaves the others to the widget. A drop is stored first and reported
 * last.
 */
#include "Vmx.UI.DragDrop.h"

#include "Vmx.WndProcHook.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace vmx {

namespace {

QStringList localFiles(const QMimeData *mime)
{
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    return files;
}

TControlHook dropHook(TDragDrop *dragDrop)
{
    return TControlHook(dragDrop, "DropHook");
}

} // namespace

TDragDrop::TDragDrop(QObject *owner) : QObject(owner)
{
}

TDragDrop::~TDragDrop()
{
    unhook();
}

// Clearing the flag directly gets past the equality test in SetAcceptDrag, so the target is set up
// even when the flag was already true.
void TDragDrop::Loaded()
{
    m_acceptDrag = false;
    SetAcceptDrag(true);
}

void TDragDrop::SetAcceptDrag(bool value)
{
    if (m_acceptDrag == value)
        return;
    m_acceptDrag = value;
    if (!m_dropTarget)
        return;
    m_dropTarget->setAcceptDrops(value);
    if (value)
        hook();
    else
        unhook();
}

void TDragDrop::SetDropTarget(QWidget *target)
{
    if (m_dropTarget == target)
        return;
    // Switching off while the old target is still set releases it; the saved flag is then applied
    // to the new one.
    const bool accept = m_acceptDrag;
    SetAcceptDrag(false);
    m_dropTarget = target;
    SetAcceptDrag(accept);
}

void TDragDrop::hook()
{
    if (m_isHooked || !m_dropTarget)
        return;
    m_isHooked = RegisterWndProcHook(m_dropTarget, dropHook(this), hoBeforeMsg);
}

void TDragDrop::unhook()
{
    if (!m_isHooked)
        return;
    m_isHooked = false;
    if (m_dropTarget)
        UnRegisterWndProcHook(m_dropTarget, dropHook(this), hoBeforeMsg);
}

bool TDragDrop::DropHook(QEvent *event)
{
    switch (event->type()) {
    // Anything but files is the target's own to take, such as text dragged inside an editor.
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDropEvent *>(event);
        if (localFiles(drag->mimeData()).isEmpty())
            return false;
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QStringList files = localFiles(drop->mimeData());
        if (files.isEmpty())
            return false;
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // Stored before the event is raised, so a handler already finds this drop in Files() and
        // in the target strings.
        m_files = files;
        if (m_targetStrings)
            *m_targetStrings = m_files;
        m_onDrop.Invoke(this, drop->position().toPoint(), m_files);
        return true;
    }
    default:
        return false;
    }
}

namespace dragdrop {
void initialize()
{
    RegisterEventType<TDropEvent>(QStringLiteral("TDropEvent"));
}
} // namespace dragdrop

} // namespace vmx
