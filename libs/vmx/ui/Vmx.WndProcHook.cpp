/*
 * Puts one event filter on each hooked control and runs its hooks around the control's own
 * handling. Registration finds or creates the control's THookInfos in the single TWndProcHook, and
 * adding a hook installs the filter if needed. Each dispatch pushes a level onto m_stack holding
 * the next entry of both chains, and Add and Delete adjust these levels, so running dispatches
 * follow the change. When the control dies, its THookInfos leaves the controller and frees itself
 * later.
 */
#include "Vmx.WndProcHook.h"

#include "Vmx.Exceptions.h"

#include <QEvent>

#include <algorithm>

namespace vmx {

namespace {
// Becomes null by itself when the object is deleted, so a registration after finalize starts a new
// instance.
QPointer<TWndProcHook> g_instance;
} // namespace

bool TControlHook::Call(QEvent *event) const
{
    bool handled = false;
    // Qt's calling convention: the first slot is the address for the return value, the next ones
    // the addresses of the arguments.
    void *args[] = {&handled, &event};
    return invoke(args) && handled;
}

// ---- THookInfos -----------------------------------------------------------------------------

THookInfos::THookInfos(QObject *control, TWndProcHook *controller)
    : QObject(controller), m_control(control), m_controller(controller)
{
    // The signal comes from the QObject destructor, when the control's derived parts are already
    // gone, so the slot must not call into it.
    connect(control, &QObject::destroyed, this, &THookInfos::ControlDestroyed);
}

THookInfos::~THookInfos()
{
    unhook();
}

void THookInfos::hook()
{
    if (m_hooked || m_controlDestroyed)
        return;
    // Done once per hooked period: installing the same filter again would move it ahead of filters
    // added since.
    m_control->installEventFilter(this);
    m_hooked = true;
}

void THookInfos::unhook()
{
    if (!m_hooked)
        return;
    m_hooked = false;
    if (!m_controlDestroyed)
        m_control->removeEventFilter(this);
}

void THookInfos::Add(THookOrder order, const TControlHook &hook)
{
    auto entry = std::make_shared<Entry>(Entry{hook, nullptr});
    if (m_last[order])
        m_last[order]->next = entry;
    else
        m_first[order] = entry;
    m_last[order] = entry;
    // A dispatch that has run through its chain already still meets the new hook.
    for (Level &level : m_stack)
        if (!level[order])
            level[order] = entry;
    this->hook();
}

bool THookInfos::Delete(THookOrder order, const TControlHook &hook)
{
    std::shared_ptr<Entry> previous;
    // The shared pointers keep an unlinked entry alive while its own call is still running, so a
    // hook may remove itself.
    for (std::shared_ptr<Entry> entry = m_first[order]; entry; previous = entry, entry = entry->next) {
        if (!(entry->hook == hook))
            continue;
        (previous ? previous->next : m_first[order]) = entry->next;
        // Removing the tail moves the end back to the previous entry, or to null together with
        // m_first when the chain is now empty.
        if (m_last[order] == entry)
            m_last[order] = previous;
        // A dispatch about to run this hook runs its successor instead.
        for (Level &level : m_stack)
            if (level[order] == entry)
                level[order] = entry->next;
        // The filter goes only when both chains are empty. The return ends the search at the first
        // match, so a hook added twice must be deleted twice.
        if (!m_first[hoBeforeMsg] && !m_first[hoAfterMsg])
            unhook();
        return true;
    }
    return false;
}

void THookInfos::ControlDestroyed()
{
    if (m_controlDestroyed)
        return;
    m_controlDestroyed = true;
    m_hooked = false; // the toolkit drops the filters of a dead object itself
    // Leaving the list at once matters because a new control may get the same address, and Find
    // compares addresses only.
    if (m_controller)
        m_controller->Forget(this);
    // Without a parent, deleting the controller no longer frees this object while a dispatch may
    // still be running in it.
    setParent(nullptr);
    deleteLater();
}

bool THookInfos::runChain(THookOrder order, size_t level, QEvent *event)
{
    while (std::shared_ptr<Entry> entry = m_stack[level][order]) {
        // Advanced before the call, so that Add and Delete inside the hook work on the entry due
        // next. The level is looked up by index each time because a nested dispatch may reallocate
        // the stack.
        m_stack[level][order] = entry->next;
        const bool handled = entry->hook.Call(event);
        if (handled || m_controlDestroyed)
            return true;
    }
    return false;
}

bool THookInfos::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_control || m_ownHandling > 0 || m_controlDestroyed)
        return false;
    // The after slot stays empty until the control's own handling is done.
    m_stack.push_back(Level{m_first[hoBeforeMsg], nullptr});
    const size_t level = m_stack.size() - 1;
    struct Close
    {
        std::vector<Level> &stack;
        ~Close()
        {
            if (!stack.empty())
                stack.pop_back();
        }
    } close{m_stack};
    // The object may be freed by a hook only through deleteLater, so it outlives this call.

    if (runChain(hoBeforeMsg, level, event)) {
        if (m_controlDestroyed)
            event->accept(); // nothing may look at the dead control for this event again
        return true;
    }
    if (!m_first[hoAfterMsg])
        return false; // the control's own handling runs as usual
    // The control's own handling now, so the after-hooks see its outcome. Whether the event
    // was accepted stays on the event, so the toolkit still passes an ignored one on.
    ++m_ownHandling;
    const QPointer<QObject> guard(this);
    // A direct call bypasses the event filters. From here the filter has to answer true, or Qt
    // would deliver the event to the control a second time.
    m_control->event(event);
    if (!guard)
        return true;
    --m_ownHandling;
    if (m_controlDestroyed) {
        event->accept();
        return true;
    }
    // Read afresh, so after-hooks added or removed by the before-hooks or the own handling are
    // taken into account.
    m_stack[level][hoAfterMsg] = m_first[hoAfterMsg];
    if (runChain(hoAfterMsg, level, event) && m_controlDestroyed)
        event->accept();
    return true;
}

// ---- TWndProcHook ---------------------------------------------------------------------------

TWndProcHook *TWndProcHook::Instance()
{
    if (!g_instance)
        g_instance = new TWndProcHook();
    return g_instance;
}

THookInfos *TWndProcHook::Find(const QObject *control) const
{
    const auto it = std::find_if(m_hookInfos.begin(), m_hookInfos.end(),
                                 [control](const THookInfos *infos) { return infos->Control() == control; });
    return it == m_hookInfos.end() ? nullptr : *it;
}

void TWndProcHook::Forget(THookInfos *infos)
{
    m_hookInfos.erase(std::remove(m_hookInfos.begin(), m_hookInfos.end(), infos), m_hookInfos.end());
}

bool TWndProcHook::RegisterWndProc(QObject *control, const TControlHook &hook, THookOrder order)
{
    if (!control || !hook.Assigned())
        return false;
    THookInfos *infos = Find(control);
    if (!infos) {
        // Kept in the list even after its last hook is removed, and reused by the next
        // registration for this control.
        infos = new THookInfos(control, this);
        m_hookInfos.push_back(infos);
    }
    infos->Add(order, hook);
    return true;
}

bool TWndProcHook::UnRegisterWndProc(QObject *control, const TControlHook &hook, THookOrder order)
{
    if (!control || !hook.Assigned())
        return false;
    THookInfos *infos = Find(control);
    if (!infos)
        return false;
    // True tells that the control has a hook list, whether or not this hook was in it.
    infos->Delete(order, hook);
    return true;
}

bool RegisterWndProcHook(QObject *control, const TControlHook &hook, THookOrder order)
{
    return TWndProcHook::Instance()->RegisterWndProc(control, hook, order);
}

bool UnRegisterWndProcHook(QObject *control, const TControlHook &hook, THookOrder order)
{
    // Tested directly rather than through Instance(), which would create a controller just to find
    // nothing in it.
    if (!g_instance)
        return false;
    return g_instance->UnRegisterWndProc(control, hook, order);
}

namespace wndprochook {
void finalize()
{
    delete g_instance.data();
}
} // namespace wndprochook

} // namespace vmx
