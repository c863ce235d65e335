#pragma once
// Grid columns of an object dataset as the item class's registered object view model
// describes them: "ColumnTitle" gives a column its caption, "ColumnVisible=False" hides it, and
// a property the view model does not describe is not shown.
namespace vmx {
class TBaseObjectDataSet;
}

namespace taviro {

// On the open dataset's fields. Nothing happens when the item class has no view model with
// descriptions.
void ApplyColumnAttributes(vmx::TBaseObjectDataSet &DataSet);

} // namespace taviro
