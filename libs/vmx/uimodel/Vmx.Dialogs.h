#pragma once
// The dialogs through which the program asks and tells, as services: the application core
// calls the routines below without naming a form, the widget library registers the forms that
// serve them, and tests put fakes ahead of those (RegisterServiceFactoryFirst).
#include "Vmx.Guid.h"

#include <QFlags>
#include <QString>
#include <QStringList>

#include <memory>

namespace vmx {

struct TDataSearchDialogData;

// Modal results of the dialogs and their buttons.
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrClose = 8,
    mrHelp = 9,
    mrAll = 12,
    mrNoToAll = 13,
    mrYesToAll = 14,
};

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// The buttons in their order; a set of them is passed to MessageDlg.
enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
    mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9,
    mbHelp = 1u << 10,
    mbClose = 1u << 11,
};
Q_DECLARE_FLAGS(TMsgDlgButtons, TMsgDlgBtn)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMsgDlgButtons)

class IMessageDialog
{
public:
    static constexpr Guid IID{"{5B7C3E0A-8F41-4D2B-9C36-0E1A7D4F8B21}"};
    virtual ~IMessageDialog() = default;
    // The modal result of the button pressed. X and Y of 0 or more place the dialog; both
    // negative centre it on the screen.
    virtual int MessageDlgPosHelp(const QString &msg, TMsgDlgType type, TMsgDlgButtons buttons,
                                  int helpCtx, int x, int y, const QString &helpFileName) = 0;
};

int MessageDlg(const QString &msg, TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx = 0);
int MessageDlgPosHelp(const QString &msg, TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx,
                      int x, int y, const QString &helpFileName);

// The program's help: shows the topic of a help context, from the given help file or, when
// that is empty, the program's own. The widget library registers a viewer that hands the file
// to the desktop; tests put a fake ahead of it.
class IHelpSystem
{
public:
    static constexpr Guid IID{"{C4A2E815-37D9-4F60-B1E8-5A0D92C7F3B6}"};
    virtual ~IHelpSystem() = default;
    // False when there is no help to show.
    virtual bool ShowHelpContext(int helpContext, const QString &helpFile) = 0;
};

// Asks the registered help system, when there is one, for that context.
bool ShowHelpContext(int helpContext, const QString &helpFile);

// One question, any number of answers as buttons; the 0-based index of the answer chosen, or
// CancelAction when the dialog is dismissed.
class IOptionDialog
{
public:
    static constexpr Guid IID{"{8FC01EC9-D644-45AF-8DAD-968E0E7DF81E}"};
    virtual ~IOptionDialog() = default;
    virtual int GetOption(const QString &caption, const QString &prompt, const QStringList &options,
                          int defaultAction, int cancelAction) = 0;
};

std::shared_ptr<IOptionDialog> GetOptionDialog();

// Small modal inputs. Each answers true when the user confirmed.
class IInputDialogs
{
public:
    static constexpr Guid IID{"{2E9D6A41-7C05-4B8E-A3F2-61C8B09D5E74}"};
    virtual ~IInputDialogs() = default;
    // A one-line text, or a choice among Values when there is at least one.
    virtual bool GenericTextInput(const QString &caption, const QString &prompt,
                                  const QStringList *values, QString &value) = 0;
    // The incoming Password is never shown; it is replaced on OK.
    virtual bool PasswordInput(const QString &caption, const QString &prompt,
                               const QString &confirmPrompt, bool confirm, QString &password) = 0;
    // Directory is cleared first, so a cancelled dialog leaves it empty.
    virtual bool BrowseForFolder(const QString &title, QString &directory) = 0;
    // An ordered subset of Names (shown by their DisplayNames); Selection is replaced on OK.
    virtual bool SelectFields(const QStringList &names, const QStringList &displayNames,
                              QStringList &selection, const QString &caption) = 0;
};

bool GenericTextInput(const QString &caption, const QString &prompt, const QStringList *values,
                      QString &value);
bool PasswordInput(const QString &caption, const QString &prompt, const QString &confirmPrompt,
                   bool confirm, QString &password);
bool BrowseForFolder(const QString &title, QString &directory);
bool SelectFields(const QStringList &names, const QStringList &displayNames, QStringList &selection,
                  const QString &caption);

// Which column of one table fills each column of another. Mapping holds, per destination
// column, the name of the source column copied into it (empty: none); it comes in with a
// proposal and holds the user's choice on OK.
class IFieldMappingDialog
{
public:
    static constexpr Guid IID{"{B3F5E2C7-1A94-4D06-8E3B-72C9D0A5F146}"};
    virtual ~IFieldMappingDialog() = default;
    virtual bool MapFields(const QString &caption, const QStringList &sourceFields,
                           const QStringList &destFields, QStringList &mapping) = 0;
};

bool MapFields(const QString &caption, const QStringList &sourceFields, const QStringList &destFields,
               QStringList &mapping);

// The search dialog of the data grids: filled from Data, shown modally; true on OK, Data then
// holding what the user chose.
class IDataSearchDialog
{
public:
    static constexpr Guid IID{"{7A0C5E92-3D18-4B6F-A4E1-C95F02D7B836}"};
    virtual ~IDataSearchDialog() = default;
    virtual bool Execute(TDataSearchDialogData &data) = 0;
};

bool ExecuteDataSearchDialog(TDataSearchDialogData &data);

// The options of a file dialog, as the callers set them.
enum TOpenOption : unsigned {
    ofOverwritePrompt = 1u << 1,
    ofHideReadOnly = 1u << 2,
    ofPathMustExist = 1u << 11,
    ofFileMustExist = 1u << 12,
    // The dialog chooses a file to create: its button says so.
    ofCreatePrompt = 1u << 13,
    ofEnableSizing = 1u << 25,
};
Q_DECLARE_FLAGS(TOpenOptions, TOpenOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TOpenOptions)

enum TOpenOptionEx : unsigned { ofExNoPlacesBar = 1u << 0 };
Q_DECLARE_FLAGS(TOpenOptionsEx, TOpenOptionEx)

// One open or save dialog per request to the registry.
class IOpenDialog
{
public:
    static constexpr Guid IID{"{3DE36EB0-516D-4E70-BB13-EEEDCC28DA92}"};
    virtual ~IOpenDialog() = default;

    virtual QString GetDefaultExt() = 0;
    virtual QString GetFileName() = 0;
    // Descriptions and pattern lists alternate, separated by "|": "SQL files (*.sql)|*.sql".
    virtual QString GetFilter() = 0;
    virtual QString GetInitialDir() = 0;
    virtual TOpenOptions GetOptions() = 0;
    virtual QString GetTitle() = 0;
    virtual void SetDefaultExt(const QString &value) = 0;
    virtual void SetFileName(const QString &value) = 0;
    virtual void SetFilter(const QString &value) = 0;
    virtual void SetInitialDir(const QString &value) = 0;
    virtual void SetOptions(TOpenOptions value) = 0;
    virtual void SetTitle(const QString &value) = 0;
    virtual bool GetIsSaveDialog() = 0;
    // Only before any other member is used: the kind cannot change afterwards.
    virtual void SetIsSaveDialog(bool value) = 0;
    virtual TOpenOptionsEx GetOptionsEx() = 0;
    virtual void SetOptionsEx(TOpenOptionsEx value) = 0;
    virtual bool Execute() = 0;
};

// The open or save dialog of a kind of document: the default extension and filter given, the
// folder of FileName when that file exists, else the folder last chosen for the kind (the
// key-value setting FolderKey). On acceptance FileName becomes the chosen file and FolderKey its
// folder; false, with both unchanged, when the user cancels. Saving asks before overwriting;
// opening takes only a file that exists.
bool ChooseDocumentFile(QString &FileName, bool ForSaving, const QString &DefaultExt, const QString &Filter,
                        const QString &FolderKey);

} // namespace vmx
