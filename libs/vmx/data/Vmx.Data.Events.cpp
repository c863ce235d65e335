/*
 * Registers the five data-layer event types, each under its type name without the vmx namespace,
 * the string by which a lookup can find it.
 */
#include "Vmx.Data.Events.h"

#include "Vmx.Data.DataSetBase.h"

namespace vmx::data_events {

void initialize()
{
    RegisterEventType<TSQLEvent>(QStringLiteral("TSQLEvent"));
    RegisterEventType<TSQLAfterEvent>(QStringLiteral("TSQLAfterEvent"));
    RegisterEventType<TProfileEvent>(QStringLiteral("TProfileEvent"));
    RegisterEventType<TProgressEvent>(QStringLiteral("TProgressEvent"));
    RegisterEventType<TDataSetNotifyEvent>(QStringLiteral("TDataSetNotifyEvent"));
}

} // namespace vmx::data_events
