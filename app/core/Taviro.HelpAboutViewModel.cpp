#include "Taviro.HelpAboutViewModel.h"

#include "Vmx.Localizer.h"
#include "Vmx.System.Version.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace taviro {

TTaviroHelpAboutViewModel::TTaviroHelpAboutViewModel(QObject *parent) : vmx::TViewModel(parent)
{
    SetTitle(vmx::Localize(QStringLiteral("Taviro")));
    const vmx::TVersion *own = vmx::GetCachedFileVersion(QCoreApplication::applicationFilePath());
    SetVersion(VersionLine(own->FileVersion()));
}

bool TTaviroHelpAboutViewModel::IsDebugBuild()
{
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}

QString TTaviroHelpAboutViewModel::VersionLine(const QString &fileVersion, bool DebugBuild)
{
    QString version = fileVersion.isEmpty() ? DefaultVersion() : fileVersion;
    if (DebugBuild)
        version += QStringLiteral(" (debug)");
    // The line names the architecture the program was built for, as the main window's title does.
    return vmx::Localize(QStringLiteral("Version")) + QStringLiteral(": ") + version + QStringLiteral(" (")
           + QSysInfo::buildCpuArchitecture() + u')';
}

void TTaviroHelpAboutViewModel::SetTitle(const QString &value)
{
    if (FTitle == value)
        return;
    FTitle = value;
    NotifyPropertyChanged(QStringLiteral("Title"));
}

void TTaviroHelpAboutViewModel::SetVersion(const QString &value)
{
    if (FVersion == value)
        return;
    FVersion = value;
    NotifyPropertyChanged(QStringLiteral("Version"));
}

void TTaviroHelpAboutViewModel::Execute()
{
    FOnExecute.Invoke(this);
}

void TTaviroHelpAboutViewModel::ViewClose(QObject *)
{
    // The view is still inside its close handling: the model goes once that is over.
    deleteLater();
}

} // namespace taviro
