/*
 * Runs the modal edit of one object; a registered service decides alone, so its false answer never
 * falls through to the object editor.
 */
#include "Taviro.EditObjectDialog.h"

#include "Vmx.Assert.h"
#include "Vmx.ServiceFactory.h"

namespace taviro {

bool EditObjectInDialog(QObject *Source, const vmx::TObjectEditorContextPtr &Context)
{
    if (auto dialog = vmx::FindService<IEditObjectDialog>())
        return dialog->EditObject(Source, Context);
    vmx::TObjectEditor *editor = vmx::ObjectEditorClass();
    vmx::Assert(editor != nullptr, QStringLiteral("No object editor is registered"));
    return editor->EditObject(Source, Context);
}

} // namespace taviro
