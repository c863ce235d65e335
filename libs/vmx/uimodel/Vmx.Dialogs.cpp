/*
 * Gives callers plain functions for message boxes, input prompts, field mapping, searching and
 * file choice, while the dialogs themselves come from registered services looked up at each call.
 * Most functions just forward their arguments and the result. ChooseDocumentFile also sets up the
 * file dialog and remembers the folder used, and the row conflict question is built here as text
 * and shown through the option dialog. That question is itself a service, available once
 * initialize has run.
 */
#include "Vmx.Dialogs.h"

#include "Vmx.Assert.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.SQLite3.WriteBack.h"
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
    // Help is optional: FindService may give null, and the result is then false, the same as when
    // the help system itself answers false.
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

// FileName goes in as the suggestion and comes out as the choice. On cancel both it and the folder
// stored under FolderKey stay as they were.
bool ChooseDocumentFile(QString &FileName, bool ForSaving, const QString &DefaultExt, const QString &Filter,
                        const QString &FolderKey)
{
    auto dialog = GetService<IOpenDialog>();
    Assert(dialog != nullptr, QStringLiteral("No file dialog is registered"));
    dialog->SetIsSaveDialog(ForSaving);
    // Added to the options the dialog already has, not replacing them: saving asks before
    // overwriting, opening demands an existing file.
    dialog->SetOptions(dialog->GetOptions() | (ForSaving ? ofOverwritePrompt : ofFileMustExist));
    dialog->SetDefaultExt(DefaultExt);
    dialog->SetFilter(Filter);
    const auto keyValues = FindService<IKeyValueSettings>();
    // The folder of an existing file wins over the remembered one. With "/data/a.csv" on disk the
    // dialog starts in "/data"; with an empty or not yet existing name it starts in the folder
    // stored under FolderKey, or keeps its own when there are no settings.
    if (!FileName.isEmpty() && QFileInfo::exists(FileName))
        dialog->SetInitialDir(QFileInfo(FileName).absolutePath());
    else if (keyValues)
        dialog->SetInitialDir(keyValues->GetValues(FolderKey));
    dialog->SetFileName(FileName);
    if (!dialog->Execute())
        return false;
    FileName = dialog->GetFileName();
    // Stored only after a choice was made, so the next call with the same FolderKey and no
    // existing file starts here.
    if (keyValues)
        keyValues->SetValues(FolderKey, QFileInfo(FileName).absolutePath());
    return true;
}

namespace {

// The row as another program left it beside the edit, each column on a line; the user applies
// the edit to that row, drops it, or goes on editing.
class TAskRowChangedElsewhere : public IRowChangedElsewhere
{
public:
    using Interfaces = InterfaceList<IRowChangedElsewhere>;
    // Builds one line per column and asks through GetOptionDialog, which is looked up when the
    // question is put, so the option dialog need not be registered before this class.
    TRowChangeChoice Ask(const TRowChangedElsewhere &row) override
    {
        QStringList lines;
        lines << QStringLiteral("Another program changed this row of %1 after it was read:").arg(row.TableName)
              << QString();
        for (const TRowChangedElsewhere::TColumn &column : row.Columns) {
            // A column read as 10, now 12 and edited to 15 gives "Price: 12 (was 10 when read);
            // your edit: 15"; an unchanged one shows just its current value. The values go into
            // one arg call, which substitutes them in a single pass, so a "%2" inside the data is
            // shown as it is.
            QString line = column.AsRead == column.Now
                               ? QStringLiteral("%1: %2").arg(column.Name, column.Now)
                               : QStringLiteral("%1: %2 (was %3 when read)").arg(column.Name, column.Now, column.AsRead);
            if (column.Edited)
                line += QStringLiteral("; your edit: %1").arg(column.Edit);
            lines << line;
        }
        lines << QString() << QStringLiteral("Only the columns you edited are written; the others keep their values as they are now.");
        const int choice = GetOptionDialog()->GetOption(
            QStringLiteral("Row changed by another program"), lines.join(u'\n'),
            {QStringLiteral("Apply my edit to the row as it is now"), QStringLiteral("Drop my edit"),
             QStringLiteral("Keep editing")},
            0, 2);
        // The answer is the index of the caption in the list above, so the two must change
        // together. Anything but 0 or 1 means keep editing, so an unexpected answer neither writes
        // nor drops the edit.
        return choice == 0 ? TRowChangeChoice::Apply : choice == 1 ? TRowChangeChoice::Drop : TRowChangeChoice::KeepEditing;
    }
};

} // namespace

namespace dialogs {
void initialize()
{
    RegisterServiceFactory<TNewObjectServiceFactory<TAskRowChangedElsewhere>>();
}
} // namespace dialogs

} // namespace vmx
