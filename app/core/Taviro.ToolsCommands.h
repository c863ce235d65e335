#pragma once
// The Tools and Help commands: the data-transfer wizard, the Options dialog, the font size steps, the help file and web
// pages, feedback, the version check on request and the about box.
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QUrl;

namespace vmx {
class TObjectEditorHelper;
struct TUpdateInfo;
} // namespace vmx

namespace taviro {

class TMetadataList;
class TTaviroSettings;

// Where the program's versions are published, for the version check.
vmx::TUpdateInfo TaviroUpdateInfo();
// The help file beside the program.
QString HelpFileName();
// How the help commands hand an address to the desktop: true when the desktop took it. The
// desktop's own handler by default; tests put their own in.
std::function<bool(const QUrl &)> &DesktopAddressOpener();
// The bounds of the font size steps, in points.
inline constexpr int MinFontSize = 4;
inline constexpr int MaxFontSize = 30;

class TToolsCommands
{
public:
    // The commands read and change Settings. The options editor form is made here when the
    // program has an object editor (it has none without widgets).
    explicit TToolsCommands(TTaviroSettings &Settings);
    ~TToolsCommands();
    TToolsCommands(const TToolsCommands &) = delete;
    TToolsCommands &operator=(const TToolsCommands &) = delete;

    // Opens the data-transfer wizard over the open databases of List.
    void DataTransferWizard(TMetadataList *List);
    // Shows the settings in the options editor form, its view built first when it is not yet.
    void ToolsOptions();
    // The application, menu and editor fonts one point larger or smaller, each within its
    // bounds: a font already at its bound stays while the others still move.
    void IncreaseFontSize();
    void DecreaseFontSize();
    // A missing help file is said so, not silently passed over.
    void HelpContents();
    // An address the desktop cannot open (no browser, no mail program) is said so, with the
    // address, so that the user can take it elsewhere.
    void TaviroHomepage();
    void SQLiteOnlineHelp();
    void SQLiteHomepage();
    void SendFeedback();
    void CheckForNewVersion(const vmx::TUpdateInfo &Info);
    void HelpAbout();

    // Builds the view of the settings into the options editor form.
    void InitSettingsView();
    // The options editor form "Settings_Editor" and its link to the settings; null without an
    // object editor.
    QObject *SettingsForm() const { return FSettingsForm.get(); }
    vmx::TObjectEditorHelper *SettingsEditorHelper() const;

private:
    TTaviroSettings &FSettings;
    std::unique_ptr<QObject> FSettingsForm;
    QPointer<QObject> FSettingsEditorHelper;
};

} // namespace taviro
