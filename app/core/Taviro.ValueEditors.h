#pragma once
// The modal editors of one field value and of a whole record, served by the views; the main
// view model's commands open them through this service, and tests put a fake ahead of it.
#include "Vmx.Guid.h"

namespace vmx {
class TDataSet;
class TField;
} // namespace vmx

namespace taviro {

class IValueEditors
{
public:
    static constexpr vmx::Guid IID{"{B3E7C1A4-5D29-4F86-9A0E-7C41D2F8E693}"};
    virtual ~IValueEditors() = default;

    // Each edits the value of the dataset's current record and leaves the record in edit
    // state for its owner to post.
    virtual void EditText(vmx::TField *field) = 0;
    virtual void EditImage(vmx::TField *field) = 0;
    virtual void EditBlob(vmx::TField *field) = 0;
    // The record editor posts or cancels itself.
    virtual void EditRecord(vmx::TDataSet *dataSet) = 0;
};

} // namespace taviro
