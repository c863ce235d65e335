// The Tools and Help commands of the main window's model: the data-transfer wizard, the Options dialog, the font size
// steps, the help file and web pages, feedback, the version check on request and the about box.
#include "Taviro.DataTransferWizard.h"
#include "Taviro.FileAssociations.h"
#include "Taviro.HelpAboutViewModel.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.Settings.h"
#include "Taviro.SettingsService.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Localizer.h"
#include "Vmx.ObjectEditor.Helper.h"
#include "Vmx.ObjectEditor.h"
#include "Vmx.System.AppFolders.h"
#include "Vmx.VersionCheck.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

using namespace vmx;

namespace taviro {

namespace {

const char *const kHomePage = "https://taviro.org/";
const char *const kSupportMail = "mailto:support@taviro.org";
const char *const kSQLiteHomePage = "https://www.sqlite.org/";
const char *const kSQLiteDocumentation = "https://www.sqlite.org/docs.html";

// The desktop's own handler opens the address; like the shell, whether it could is not asked.
void openAddress(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}

// The three fonts one point larger or smaller, each within its bounds: a font already at its
// bound stays while the others still move.
void stepFontSizes(TTaviroSettings &settings, int step)
{
    struct TFontSetting
    {
        TFont (TTaviroSettings::*get)() const;
        void (TTaviroSettings::*set)(const TFont &);
    };
    const TFontSetting fonts[] = {{&TTaviroSettings::ApplicationFont, &TTaviroSettings::SetApplicationFont},
                                  {&TTaviroSettings::MenuFont, &TTaviroSettings::SetMenuFont},
                                  {&TTaviroSettings::EditorFont, &TTaviroSettings::SetEditorFont}};
    for (const TFontSetting &font : fonts) {
        TFont copy = (settings.*font.get)();
        const int size = copy.Size() + step;
        if (size < MinFontSize || size > MaxFontSize)
            continue;
        copy.SetSize(size);
        (settings.*font.set)(copy);
    }
}

} // namespace

TUpdateInfo TaviroUpdateInfo()
{
    TUpdateInfo info;
    info.CompanyName = QStringLiteral("Taviro Software");
    info.ProductName = QStringLiteral("Taviro");
    info.UrlHomePage = QLatin1String(kHomePage);
    info.UrlVersion = QStringLiteral("https://taviro.org/download/version.txt");
    info.UrlInstaller = QStringLiteral("https://taviro.org/download/taviro-linux.tar.gz");
    info.UrlMD5 = QStringLiteral("https://taviro.org/download/taviro-linux.tar.gz.md5");
    return info;
}

QString HelpFileName()
{
    return GetProgramFolder() + QStringLiteral("Taviro.chm");
}

void TTaviroMainViewModel::acDataTransferWizardExecute(QObject *)
{
    ExecuteDataTransferWizard(MetadataList());
}

void TTaviroMainViewModel::acToolsOptionsExecute(QObject *)
{
    TTaviroSettings &settings = GetSettings();
    // The dialog shows the associations as the desktop has them now, not as they were read.
    if (TFileAssociationList *associations = settings.GetFileAssociations())
        associations->Refresh();
    TObjectEditor *editor = ObjectEditorClass();
    if (!editor || !FSettingsForm)
        return;
    // The view is built once the start-up reaches the event loop; a command may come first.
    if (!SettingsEditorHelper())
        InitSettingsView();
    TObjectEditorHelper *helper = SettingsEditorHelper();
    // Taking the settings anew rebuilds the working copy from their current values.
    helper->SetSource(nullptr);
    helper->SetSource(&settings);
    editor->ShowFormContainer(FSettingsForm.get());
}

void TTaviroMainViewModel::acIncreaseFontSizeExecute(QObject *)
{
    stepFontSizes(GetSettings(), +1);
}

void TTaviroMainViewModel::acDecreaseFontSizeExecute(QObject *)
{
    stepFontSizes(GetSettings(), -1);
}

void TTaviroMainViewModel::acHelpContentsExecute(QObject *)
{
    const QString fileName = HelpFileName();
    // A command that silently does nothing looks broken: say why instead.
    if (!QFileInfo(fileName).isFile()) {
        MessageDlg(Localize(QStringLiteral("The help file was not found: ")) + fileName, TMsgDlgType::mtWarning, mbOK);
        return;
    }
    openAddress(QUrl::fromLocalFile(fileName));
}

void TTaviroMainViewModel::acTaviroHomepageExecute(QObject *)
{
    openAddress(QUrl(QLatin1String(kHomePage)));
}

void TTaviroMainViewModel::acSQLiteOnlineHelpExecute(QObject *)
{
    openAddress(QUrl(QLatin1String(kSQLiteDocumentation)));
}

void TTaviroMainViewModel::acSQLiteHomepageExecute(QObject *)
{
    openAddress(QUrl(QLatin1String(kSQLiteHomePage)));
}

void TTaviroMainViewModel::acSendFeedbackExecute(QObject *)
{
    openAddress(QUrl(QLatin1String(kSupportMail)));
}

void TTaviroMainViewModel::acCheckForNewVersionExecute(QObject *)
{
    // A request while a check runs is ignored by the check itself.
    CheckForUpdates(false, UpdateInfo);
}

void TTaviroMainViewModel::acHelpAboutExecute(QObject *)
{
    // The about box's model lives until its view closes.
    TViewModel *model = nullptr;
    QObject *view = nullptr;
    CreateServiceClasses(&TTaviroHelpAboutViewModel::staticMetaObject, model, view);
    static_cast<TTaviroHelpAboutViewModel *>(model)->Execute();
}

} // namespace taviro
