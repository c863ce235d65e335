/*
 * Registers the copy-objects and file event types under their names, then gives the action binder
 * the source class that dispatches each one.
 */
#include "Taviro.ActionHandlers.h"

namespace taviro::action_handlers {

void initialize()
{
    vmx::RegisterEventType<TCopyObjectsEvent>(QStringLiteral("TCopyObjectsEvent"));
    vmx::RegisterEventType<TFileEvent>(QStringLiteral("TFileEvent"));
    vmx::ActionBinding()->RegisterEventHandler<TCopyObjectsEvent, TCopyObjectsEventSourceInfo>();
    vmx::ActionBinding()->RegisterEventHandler<TFileEvent, TFileEventSourceInfo>();
}

} // namespace taviro::action_handlers
