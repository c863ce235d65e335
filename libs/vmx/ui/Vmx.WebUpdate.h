#pragma once
// The web update dialog: downloads the package into the temporary folder with progress and
// cancel, checks it against the published MD5 digest, and hands a verified package to the
// desktop, which opens it with the user's installer. Nothing downloaded is ever executed.
#include "Vmx.Forms.h"
#include "Vmx.VersionCheck.h"

#include <functional>

class QLabel;
class QUrl;

namespace vmx {

class TDownloadCancel;
class TVmxButton;
class TVmxLabel;
class TVmxProgressBar;

class TfrmWebUpdate : public TViewForm
{
    Q_OBJECT
public:
    enum TOutcome { uoOk, uoMD5Failed, uoFailed, uoAborted };
    Q_ENUM(TOutcome)

    explicit TfrmWebUpdate(QWidget *owner = nullptr);
    ~TfrmWebUpdate() override;

    void SetInfo(const QString &installedVersion, const QString &webVersion, const TUpdateInfo &info);
    // The local path the package is downloaded to: the temporary folder and the package's name.
    QString FileName() const { return m_fileName; }
    bool Downloading() const { return m_downloading; }

    // "Download and Install": starts a download, or cancels the one running.
    void UpdateButtonClick();
    // Downloads and checks the package; the outcome, also shown in the dialog.
    TOutcome DownloadAndVerify();

    // How a verified package and the manual-download address are handed to the desktop; tests
    // replace it.
    static std::function<bool(const QUrl &)> &UrlOpener();

    TVmxButton *UpdateButton() const { return m_updateButton; }
    QLabel *StatusLabel() const { return m_status; }
    QLabel *ManualDownloadLink() const { return m_manualDownload; }
    TVmxProgressBar *ProgressBar() const { return m_progress; }

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showOutcome(TOutcome outcome);
    void setDownloading(bool on);

    QString m_updateUrl;
    QString m_md5Url;
    QString m_fileName;
    bool m_downloading = false;
    TDownloadCancel *m_cancel = nullptr;
    QLabel *m_values[4] = {};
    QLabel *m_status = nullptr;
    QLabel *m_manualDownload = nullptr;
    TVmxProgressBar *m_progress = nullptr;
    TVmxButton *m_updateButton = nullptr;
};

namespace webupdate {
// Serves IWebUpdateDialog with this dialog.
void initialize();
} // namespace webupdate

} // namespace vmx
