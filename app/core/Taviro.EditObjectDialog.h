#pragma once
// The object editor's modal dialog as the commands open it: through a service that tests
// replace, else the program's object editor.
#include "Vmx.Guid.h"
#include "Vmx.ObjectEditor.h"

namespace taviro {

class IEditObjectDialog
{
public:
    static constexpr vmx::Guid IID{"{6D1F4B27-93A8-4E5C-B0D2-7C48E1A95F36}"};
    virtual ~IEditObjectDialog() = default;
    // Edits Source with Context; true when closed with OK, Source then holding the changes.
    virtual bool EditObject(QObject *Source, const vmx::TObjectEditorContextPtr &Context) = 0;
};

// The registered service's answer, else the object editor's; raises when there is neither.
bool EditObjectInDialog(QObject *Source, const vmx::TObjectEditorContextPtr &Context);

} // namespace taviro
