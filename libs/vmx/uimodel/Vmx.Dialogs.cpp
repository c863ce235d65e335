#include "Vmx.Dialogs.h"

#include "Vmx.Assert.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.UI.MapFields.Intf.h"

#include <QFileInfo>

namespace vmx {

int MessageDlg(const QString &msg, TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx)
{
    return MessageDlgPosHelp(msg, type, buttons, helpCtx, -1, -1, QString());
}

int MessageDlgPosHelp(const QString &msg, TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx,
                      int x, int y, const QString &helpFileName)
{
    return GetService<IMessageDialog>()->MessageDlgPosHelp(msg, type, buttons, helpCtx, x, y,
                                                           helpFileName);
}

bool ShowHelpContext(int helpContext, const QString &helpFile)
{
    const auto help = FindService<IHelpSystem>();
    return help && help->ShowHelpContext(helpContext, helpFile);
}

std::shared_ptr<IOptionDialog> GetOptionDialog()
{
    return GetService<IOptionDialog>();
}

bool GenericTextInput(const QString &caption, const QString &prompt, const QStringList *values,
                      QString &value)
{
    return GetService<IInputDialogs>()->GenericTextInput(caption, prompt, values, value);
}

bool PasswordInput(const QString &caption, const QString &prompt, const QString &confirmPrompt,
                   bool confirm, QString &password)
{
    return GetService<IInputDialogs>()->PasswordInput(caption, prompt, confirmPrompt, confirm, password);
}

bool BrowseForFolder(const QString &title, QString &directory)
{
    return GetService<IInputDialogs>()->BrowseForFolder(title, directory);
}

bool SelectFields(const QStringList &names, const QStringList &displayNames, QStringList &selection,
                  const QString &caption)
{
    return GetService<IInputDialogs>()->SelectFields(names, displayNames, selection, caption);
}

bool MapFields(const QString &caption, const QStringList &sourceFields, const QStringList &destFields,
               QStringList &mapping)
{
    return GetService<IFieldMappingDialog>()->MapFields(caption, sourceFields, destFields, mapping);
}

std::shared_ptr<IMapFields> GetMapFields()
{
    return GetService<IMapFields>();
}

bool ExecuteDataSearchDialog(TDataSearchDialogData &data)
{
    return GetService<IDataSearchDialog>()->Execute(data);
}

bool ChooseDocumentFile(QString &FileName, bool ForSaving, const QString &DefaultExt, const QString &Filter,
                        const QString &FolderKey)
{
    auto dialog = GetService<IOpenDialog>();
    Assert(dialog != nullptr, QStringLiteral("No file dialog is registered"));
    dialog->SetIsSaveDialog(ForSaving);
    dialog->SetOptions(dialog->GetOptions() | (ForSaving ? ofOverwritePrompt : ofFileMustExist));
    dialog->SetDefaultExt(DefaultExt);
    dialog->SetFilter(Filter);
    const auto keyValues = FindService<IKeyValueSettings>();
    if (!FileName.isEmpty() && QFileInfo::exists(FileName))
        dialog->SetInitialDir(QFileInfo(FileName).absolutePath());
    else if (keyValues)
        dialog->SetInitialDir(keyValues->GetValues(FolderKey));
    dialog->SetFileName(FileName);
    if (!dialog->Execute())
        return false;
    FileName = dialog->GetFileName();
    if (keyValues)
        keyValues->SetValues(FolderKey, QFileInfo(FileName).absolutePath());
    return true;
}

} // namespace vmx
