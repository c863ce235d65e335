/*
 * Registers a dispatcher class with the action binder for each of four data event types;
 * ActionBinding() must already return the binder when this runs.
 */
#include "Vmx.Binding.DataHandlers.h"

#include "Vmx.Data.DataSetBase.h"

namespace vmx::data_handlers {

void initialize()
{
    ActionBinding()->RegisterEventHandler<TSQLEvent, TSQLEventSourceInfo>();
    ActionBinding()->RegisterEventHandler<TSQLAfterEvent, TSQLAfterEventSourceInfo>();
    ActionBinding()->RegisterEventHandler<TProfileEvent, TProfileEventSourceInfo>();
    ActionBinding()->RegisterEventHandler<TDataSetNotifyEvent, TDataSetNotifyEventSourceInfo>();
}

} // namespace vmx::data_handlers
