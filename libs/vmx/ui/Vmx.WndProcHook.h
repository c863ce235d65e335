#pragma once
// Hooks into a control's event handling without subclassing it: per control two ordered
// chains of hook methods, one run before and one after the control's own handling. A hook
// answering true has handled the event, which ends the dispatch. The chains may change while
// an event is dispatched (a hook added runs in that dispatch, a hook removed does not), and the
// control may die inside a hook: nothing of it is touched afterwards.
#include "Vmx.Events.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <memory>
#include <vector>

class QEvent;

namespace vmx {

enum THookOrder { hoBeforeMsg, hoAfterMsg };

// A hook is a published method bool Name(QEvent *event) of some object; hooks are the same
// when object and method are.
struct TControlHook : TEventHandler
{
    using TEventHandler::TEventHandler;
    // False when the hook's object is gone.
    bool Call(QEvent *event) const;
};

class TWndProcHook;

// The hooks of one control: an event filter on it.
class THookInfos : public QObject
{
    Q_OBJECT
public:
    THookInfos(QObject *control, TWndProcHook *controller);
    ~THookInfos() override;

    QObject *Control() const { return m_control; }
    TWndProcHook *Controller() const { return m_controller; }
    bool ControlIsDead() const { return m_controlDestroyed; }

    void Add(THookOrder order, const TControlHook &hook);
    // Removes the first entry of that hook; false when there is none.
    bool Delete(THookOrder order, const TControlHook &hook);
    // Forgets the control and leaves the controller; the object frees itself later, outside a
    // dispatch that may still run on it.
    void ControlDestroyed();

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry
    {
        TControlHook hook;
        std::shared_ptr<Entry> next;
    };
    using Level = std::array<std::shared_ptr<Entry>, 2>; // the next hook of each chain

    // Runs the chain from the level's iterator on; true when a hook handled the event or the
    // control died.
    bool runChain(THookOrder order, size_t level, QEvent *event);
    void hook();
    void unhook();

    QObject *m_control;
    QPointer<TWndProcHook> m_controller;
    std::array<std::shared_ptr<Entry>, 2> m_first;
    std::array<std::shared_ptr<Entry>, 2> m_last;
    std::vector<Level> m_stack; // one level per nested dispatch
    bool m_controlDestroyed = false;
    bool m_hooked = false;
    int m_ownHandling = 0; // the control's own handling runs; its events pass untouched
};

// The hooks of every control; one per process.
class TWndProcHook : public QObject
{
    Q_OBJECT
public:
    static TWndProcHook *Instance();

    // False, and nothing changes, without a control or an assigned hook.
    bool RegisterWndProc(QObject *control, const TControlHook &hook, THookOrder order);
    bool UnRegisterWndProc(QObject *control, const TControlHook &hook, THookOrder order);

    THookInfos *Find(const QObject *control) const;
    void Forget(THookInfos *infos);

private:
    using QObject::QObject;
    std::vector<THookInfos *> m_hookInfos; // owned (children of this object)
};

bool RegisterWndProcHook(QObject *control, const TControlHook &hook, THookOrder order);
bool UnRegisterWndProcHook(QObject *control, const TControlHook &hook, THookOrder order);

namespace wndprochook {
// Frees every hook list, each giving its control back its own handling.
void finalize();
} // namespace wndprochook

} // namespace vmx
