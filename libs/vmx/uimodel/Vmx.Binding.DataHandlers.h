#pragma once
// Dispatchers of the data layer's event types, so that a connection's statement events and a
// dataset's notify events bind to view-model methods by name.
#include "Vmx.Binding.Actions.h"
#include "Vmx.Data.Events.h"

namespace vmx {

class TSQLEventSourceInfo : public TActionSourceInfo
{
    Q_OBJECT
public:
    Q_INVOKABLE TSQLEventSourceInfo(QObject *source, const QString &eventName) : TActionSourceInfo(source, eventName) {}
    Q_INVOKABLE void EventHandler(QObject *Sender, const QString &SQL) { dispatch(Sender, SQL); }
};

class TSQLAfterEventSourceInfo : public TActionSourceInfo
{
    Q_OBJECT
public:
    Q_INVOKABLE TSQLAfterEventSourceInfo(QObject *source, const QString &eventName)
        : TActionSourceInfo(source, eventName)
    {
    }
    Q_INVOKABLE void EventHandler(QObject *Sender, const QString &SQL, int ErrorCode) { dispatch(Sender, SQL, ErrorCode); }
};

class TProfileEventSourceInfo : public TActionSourceInfo
{
    Q_OBJECT
public:
    Q_INVOKABLE TProfileEventSourceInfo(QObject *source, const QString &eventName) : TActionSourceInfo(source, eventName) {}
    Q_INVOKABLE void EventHandler(QObject *Sender, const QString &SQL, quint64 Time) { dispatch(Sender, SQL, Time); }
};

class TDataSetNotifyEventSourceInfo : public TActionSourceInfo
{
    Q_OBJECT
public:
    Q_INVOKABLE TDataSetNotifyEventSourceInfo(QObject *source, const QString &eventName)
        : TActionSourceInfo(source, eventName)
    {
    }
    Q_INVOKABLE void EventHandler(vmx::TDataSet *DataSet) { dispatch(DataSet); }
};

namespace data_handlers {
// Registers them with the action binder.
void initialize();
} // namespace data_handlers

} // namespace vmx
