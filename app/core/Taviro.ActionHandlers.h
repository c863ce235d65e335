#pragma once
// The application's own event types that the action binder routes to view-model methods by
// name: copying tree objects somewhere and handing over a file (a file dropped on a view).
#include "Vmx.Binding.Actions.h"

#include <QList>

namespace taviro {

// (Sender, Selection, Source, Target).
struct TCopyObjectsEvent : vmx::TEvent<QObject *, const QList<QObject *> &, QObject *, QObject *>
{
    using TEvent::TEvent;
};
// (Sender, FileName).
struct TFileEvent : vmx::TEvent<QObject *, const QString &>
{
    using TEvent::TEvent;
};

class TCopyObjectsEventSourceInfo : public vmx::TActionSourceInfo
{
    Q_OBJECT
public:
    Q_INVOKABLE TCopyObjectsEventSourceInfo(QObject *source, const QString &eventName)
        : vmx::TActionSourceInfo(source, eventName)
    {
    }
    Q_INVOKABLE void EventHandler(QObject *Sender, const QList<QObject *> &Selection, QObject *Source, QObject *Target)
    {
        // A target may change the list the caller passed; every target sees the same objects.
        const QList<QObject *> held = Selection;
        dispatch(Sender, held, Source, Target);
    }
};

class TFileEventSourceInfo : public vmx::TActionSourceInfo
{
    Q_OBJECT
public:
    Q_INVOKABLE TFileEventSourceInfo(QObject *source, const QString &eventName) : vmx::TActionSourceInfo(source, eventName)
    {
    }
    Q_INVOKABLE void EventHandler(QObject *Sender, const QString &FileName) { dispatch(Sender, FileName); }
};

namespace action_handlers {
// Makes both event types known and bindable.
void initialize();
} // namespace action_handlers

} // namespace taviro

Q_DECLARE_METATYPE(taviro::TCopyObjectsEvent)
Q_DECLARE_METATYPE(taviro::TFileEvent)
