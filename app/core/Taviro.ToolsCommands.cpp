#include "Taviro.ToolsCommands.h"

#include "Taviro.DataTransferWizard.h"
#include "Taviro.FileAssociations.h"
#include "Taviro.HelpAboutViewModel.h"
#include "Taviro.Settings.h"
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

// A command that silently does nothing looks broken: when the desktop could not open the
// address, the user is told so and given the address.
void openAddress(const QUrl &url)
{
    if (DesktopAddressOpener()(url))
        return;
    const QString address = url.isLocalFile() ? url.toLocalFile() : url.toString();
    MessageDlg(Localize(QStringLiteral("The desktop could not open the address: ")) + address, TMsgDlgType::mtWarning,
               mbOK);
}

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

std::function<bool(const QUrl &)> &DesktopAddressOpener()
{
    static std::function<bool(const QUrl &)> opener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return opener;
}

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

TToolsCommands::TToolsCommands(TTaviroSettings &Settings) : FSettings(Settings)
{
    if (TObjectEditor *editor = ObjectEditorClass())
        FSettingsForm = editor->CreateFormContainer(QStringLiteral("Settings_Editor"));
}

TToolsCommands::~TToolsCommands() = default;

void TToolsCommands::InitSettingsView()
{
    TObjectEditor *editor = ObjectEditorClass();
    if (!editor || !FSettingsForm)
        return;
    TObjectEditorHelper *helper = nullptr;
    editor->MakeObjectView(&TTaviroSettings::staticMetaObject, FSettingsForm.get(), helper);
    FSettingsEditorHelper = helper;
}

TObjectEditorHelper *TToolsCommands::SettingsEditorHelper() const
{
    return static_cast<TObjectEditorHelper *>(FSettingsEditorHelper.data());
}

void TToolsCommands::DataTransferWizard(TMetadataList *List)
{
    ExecuteDataTransferWizard(List);
}

void TToolsCommands::ToolsOptions()
{
    TTaviroSettings &settings = FSettings;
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

void TToolsCommands::IncreaseFontSize()
{
    stepFontSizes(FSettings, +1);
}

void TToolsCommands::DecreaseFontSize()
{
    stepFontSizes(FSettings, -1);
}

void TToolsCommands::HelpContents()
{
    const QString fileName = HelpFileName();
    // A command that silently does nothing looks broken: say why instead.
    if (!QFileInfo(fileName).isFile()) {
        MessageDlg(Localize(QStringLiteral("The help file was not found: ")) + fileName, TMsgDlgType::mtWarning, mbOK);
        return;
    }
    openAddress(QUrl::fromLocalFile(fileName));
}

void TToolsCommands::TaviroHomepage()
{
    openAddress(QUrl(QLatin1String(kHomePage)));
}

void TToolsCommands::SQLiteOnlineHelp()
{
    openAddress(QUrl(QLatin1String(kSQLiteDocumentation)));
}

void TToolsCommands::SQLiteHomepage()
{
    openAddress(QUrl(QLatin1String(kSQLiteHomePage)));
}

void TToolsCommands::SendFeedback()
{
    openAddress(QUrl(QLatin1String(kSupportMail)));
}

void TToolsCommands::CheckForNewVersion(const TUpdateInfo &Info)
{
    // A request while a check runs is ignored by the check itself.
    CheckForUpdates(false, Info);
}

void TToolsCommands::HelpAbout()
{
    // The about box's model lives until its view closes.
    TViewModel *model = nullptr;
    QObject *view = nullptr;
    CreateServiceClasses(&TTaviroHelpAboutViewModel::staticMetaObject, model, view);
    static_cast<TTaviroHelpAboutViewModel *>(model)->Execute();
}

} // namespace taviro
