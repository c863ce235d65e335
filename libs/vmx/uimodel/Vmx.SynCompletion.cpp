/*
 * Registers the completion item and its list with Qt's meta-type system by qualified name, and
 * their event type likewise.
 */
#include "Vmx.SynCompletion.h"

#include <QTextDocument>

namespace vmx::syncompletion {

void initialize()
{
    qRegisterMetaType<TSynCompletionItem>("vmx::TSynCompletionItem");
    qRegisterMetaType<TSynCompletionItems>("vmx::TSynCompletionItems");
    RegisterEventType<TCompletionExecuteEvent>(QStringLiteral("TCompletionExecuteEvent"));
}

} // namespace vmx::syncompletion
