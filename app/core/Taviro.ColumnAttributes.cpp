/*
 * Walks the fields of an open dataset and sets the caption and visibility of each from the object
 * view model created for the dataset's item class.
 */
#include "Taviro.ColumnAttributes.h"

#include "Vmx.ObjectDataSet.h"
#include "Vmx.ObjectEditor.h"

using namespace vmx;

namespace taviro {

void ApplyColumnAttributes(TBaseObjectDataSet &DataSet)
{
    const QMetaObject *itemClass = DataSet.ItemClass();
    if (!itemClass)
        return;
    const std::unique_ptr<TObjectViewModel> viewModel = TObjectEditor::CreateViewModel(itemClass);
    if (!viewModel || viewModel->Properties().Count() == 0)
        return;
    for (int i = 0; i < DataSet.FieldCount(); ++i) {
        TField *field = DataSet.Fields()[i];
        const TProperty *description = viewModel->GetPropertyByName(field->FieldName());
        if (!description) {
            field->SetVisible(false);
            continue;
        }
        const QString title = description->GetValue(QStringLiteral("ColumnTitle"));
        if (!title.isEmpty())
            field->SetDisplayLabel(title);
        // Visibility is only switched off in this loop: a field hidden beforehand stays hidden
        // whatever its description says.
        if (description->IsFalse(QStringLiteral("ColumnVisible")))
            field->SetVisible(false);
    }
}

} // namespace taviro
