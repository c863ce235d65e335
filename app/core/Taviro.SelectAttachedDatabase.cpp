/*
 * Backs the choice of one attached database: an object that holds the chosen alias, a view model
 * that offers it as a drop-down list, and a context that fills the list.
 */
#include "Taviro.SelectAttachedDatabase.h"

namespace taviro {

void TSelectAttachedDatabase::SetAlias(const QString &Value)
{
    if (Value == FAlias)
        return;
    FAlias = Value;
    NotifyPropertyChanged(QStringLiteral("Alias"));
}

TSelectAttachedDatabaseViewModel::TSelectAttachedDatabaseViewModel(QObject *parent) : vmx::TObjectViewModel(parent)
{
    Title = QStringLiteral("Select Attached Database");
    ShowApplyButton = false;
    auto *alias = Add<vmx::TPickListProperty>(QStringLiteral("Alias"), QStringLiteral("Label=Alias"));
    alias->EditorType = vmx::plDropDownList;
}

std::unique_ptr<vmx::TObjectViewModel> TSelectAttachedDatabaseContext::CreateViewModel(const QMetaObject *SourceClass)
{
    // Compares the exact class, so a derived one gets nullptr too. Aliases must be filled before
    // this call.
    if (SourceClass != &TSelectAttachedDatabase::staticMetaObject)
        return nullptr;
    auto viewModel = std::make_unique<TSelectAttachedDatabaseViewModel>();
    static_cast<vmx::TPickListProperty *>(viewModel->GetPropertyByName(QStringLiteral("Alias")))->SetItems(Aliases);
    return viewModel;
}

} // namespace taviro
