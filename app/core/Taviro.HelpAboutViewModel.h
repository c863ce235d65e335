#pragma once
// The model behind the about box and the start-up splash: the product title and the version
// line. Its view draws the pictures; the model lives until the about box closes.
#include "Vmx.Events.h"
#include "Vmx.ViewModels.h"

namespace taviro {

class TTaviroHelpAboutViewModel : public vmx::TViewModel
{
    Q_OBJECT
    // Its own title, not the tab title the base keeps.
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(QString Version READ Version WRITE SetVersion)
    Q_PROPERTY(vmx::TNotifyEvent OnExecute MEMBER FOnExecute)
public:
    // The version the line shows when the program file carries none.
    static QString DefaultVersion() { return QStringLiteral("5.3"); }
    // Whether this is a build for debugging, which the version line says.
    static bool IsDebugBuild();

    Q_INVOKABLE explicit TTaviroHelpAboutViewModel(QObject *parent = nullptr);

    bool IsSplashScreen() const override { return true; }

    QString Title() const { return FTitle; }
    void SetTitle(const QString &value);
    QString Version() const { return FVersion; }
    void SetVersion(const QString &value);

    // Asks the view to show itself as the about box.
    Q_INVOKABLE void Execute();
    // The view closed: the model goes with it.
    Q_INVOKABLE void ViewClose(QObject *Sender);

    // "Version: <file version or DefaultVersion()>[ (debug)] (<build architecture>)", "(debug)"
    // only for a debug build.
    static QString VersionLine(const QString &fileVersion, bool DebugBuild = IsDebugBuild());

private:
    QString FTitle;
    QString FVersion;
    vmx::TNotifyEvent FOnExecute;
};

} // namespace taviro
