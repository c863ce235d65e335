#pragma once
// The event types of the data layer, published by connections and datasets so that the action
// binder can route them to view-model methods by name.
#include "Vmx.Events.h"

namespace vmx {

class TDataSet;

// (Sender, SQL): a statement is about to run or has run.
struct TSQLEvent : TEvent<QObject *, const QString &>
{
    using TEvent::TEvent;
};
// (Sender, SQL, ErrorCode): a statement was prepared with SQLite's result code.
struct TSQLAfterEvent : TEvent<QObject *, const QString &, int>
{
    using TEvent::TEvent;
};
// (Sender, SQL, Time in nanoseconds).
struct TProfileEvent : TEvent<QObject *, const QString &, quint64>
{
    using TEvent::TEvent;
};
// (Sender, var Continue): false stops the running statement or fetch.
struct TProgressEvent : TEvent<QObject *, bool &>
{
    using TEvent::TEvent;
};
// (DataSet).
struct TDataSetNotifyEvent : TEvent<TDataSet *>
{
    using TEvent::TEvent;
};

namespace data_events {
// Registers the types above by their names.
void initialize();
} // namespace data_events

} // namespace vmx

Q_DECLARE_METATYPE(vmx::TSQLEvent)
Q_DECLARE_METATYPE(vmx::TSQLAfterEvent)
Q_DECLARE_METATYPE(vmx::TProfileEvent)
Q_DECLARE_METATYPE(vmx::TProgressEvent)
Q_DECLARE_METATYPE(vmx::TDataSetNotifyEvent)
