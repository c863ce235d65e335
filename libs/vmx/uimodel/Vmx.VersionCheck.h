#pragma once
// The update check: fetches the newest version number from the address the program names, on
// a thread of its own, and on the user-interface thread either offers the update or says that
// the program is current or that the server was out of reach. A silent check (the one on a
// timer) speaks only when there is an update.
#include "Vmx.Guid.h"

#include <QDateTime>
#include <QObject>
#include <QString>

namespace vmx {

// Where the program's versions are published. Empty addresses are never fetched.
struct TUpdateInfo
{
    QString CompanyName;
    QString ProductName;
    QString UrlHomePage;
    QString UrlVersion;   // a plain text holding the newest version number
    QString UrlInstaller; // the package
    QString UrlMD5;       // a text whose first word is the package's MD5 digest
};

// The dialog that downloads, verifies and offers the update; the widget library serves it.
class IWebUpdateDialog
{
public:
    static constexpr Guid IID{"{6A0F3B9E-1D24-4C7B-8E55-3F9A2C71D0E4}"};
    virtual ~IWebUpdateDialog() = default;
    virtual void ShowUpdateDialog(const QString &installedVersion, const QString &webVersion,
                                  const TUpdateInfo &info) = 0;
};

// Checks the running program's version (its cached file version) against the published one.
void CheckForUpdates(bool silent, const TUpdateInfo &info);
// Does nothing (and answers false) while a check runs; otherwise starts one.
bool StartVersionCheck(const QString &installedVersion, const TUpdateInfo &info, bool silent);
bool VersionCheckRunning();
// When the last check ended; the program keeps it in its settings between runs.
QDateTime LastUpdateCheck();
void SetLastUpdateCheck(const QDateTime &when);

// Announces the end of every check, after its result was shown.
class TVersionCheckNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void Finished();
};
TVersionCheckNotifier *VersionCheckNotifier();

namespace versioncheck {
// Waits for a running check's fetch to end.
void finalize();
} // namespace versioncheck

} // namespace vmx
