/*
 * Offers an update in a dialog, fetches the package and its published digest, and passes a
 * matching package to the desktop. The registered service builds one form per request, fills it
 * through SetInfo and runs it modally; SetInfo comes first because both the window width and the
 * download use the file name it derives. A button click runs DownloadAndVerify, whose outcome then
 * goes to showOutcome. The downloading flag and the cancel object are shared by the button, Escape
 * and the close handler, which act while that first click is still on the stack.
 */
#include "Vmx.WebUpdate.h"

#include "Vmx.AlignLayout.h"
#include "Vmx.Button.h"
#include "Vmx.CheckBox.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Labels.h"
#include "Vmx.Localizer.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.StatusBar.h"
#include "Vmx.System.MD5.h"
#include "Vmx.UxGuide.h"
#include "Vmx.WebUpdate.Tools.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QUrl>

namespace vmx {

namespace {

// The package's name: the last part of the address's path, or of a local path.
QString packageName(const QString &source)
{
    const QUrl url(source);
    const QString path = url.isValid() && !url.scheme().isEmpty() ? url.path() : source;
    const QString name = path.section(u'/', -1);
    // An address ending in a slash has an empty last part, and an empty name would make the target
    // the temporary folder itself.
    return name.isEmpty() ? QStringLiteral("setup") : name;
}

class TWebUpdateDialogVcl : public IWebUpdateDialog
{
public:
    using Interfaces = InterfaceList<IWebUpdateDialog>;

    void ShowUpdateDialog(const QString &installedVersion, const QString &webVersion,
                          const TUpdateInfo &info) override
    {
        // The form lives on the stack, so the call returns only after the dialog has closed, and
        // no state carries over to the next one.
        TfrmWebUpdate form(GetUxGuide()->GetMainForm());
        form.SetInfo(installedVersion, webVersion, info);
        form.exec();
    }
};

} // namespace

std::function<bool(const QUrl &)> &TfrmWebUpdate::UrlOpener()
{
    // The reference leads to a single static, so assigning to it changes the opener for every
    // form, including ones already open.
    static std::function<bool(const QUrl &)> opener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return opener;
}

TfrmWebUpdate::TfrmWebUpdate(QWidget *owner) : TViewForm(owner)
{
    auto g = GetUxGuide();
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    SetCaption(Localize(QStringLiteral("Check for update")));
    // One object serves all downloads of this form, which is why each start has to reset it.
    m_cancel = new TDownloadCancel(this);
    const int marginH = g->GetSpacingDialogBoxMarginHorz();
    const int marginV = g->GetSpacingDialogBoxMarginVert();

    auto *group = new TVmxGroupBox(this);
    group->setTitle(Localize(QStringLiteral("New version available:")));
    SetAlign(group, TAlign::alTop);
    SetMargins(group, marginH, marginV, marginH, 0);
    auto *grid = new QGridLayout(group);
    grid->setContentsMargins(g->GetSpacingFromLeftEdgeOfGroupBoxHorz(), g->GetSpacingFirstControlInGroupBoxVert(),
                             g->GetSpacingFromLeftEdgeOfGroupBoxHorz(), g->GetSpacingLastControlInGroupBoxVert());
    grid->setHorizontalSpacing(g->GetSpacingTextLabelHorz());
    grid->setVerticalSpacing(g->GetSpacingBetweenControlsInGroupBoxVert());
    const char *captions[] = {"Product name:", "Publisher:", "Installed version:", "Latest version:"};
    int captionWidth = 0;
    for (int row = 0; row < 4; ++row) {
        auto *caption = new TVmxLabel(group);
        caption->setText(Localize(QString::fromLatin1(captions[row])));
        // Measured on the translated text, with one extra letter as spare room; the widest of the
        // four captions then sets the column's minimum width.
        captionWidth = std::max(captionWidth, fontMetrics().horizontalAdvance(caption->text() + u'Z'));
        m_values[row] = new TVmxLabel(group);
        m_values[row]->setObjectName(QStringLiteral("Value%1").arg(row));
        grid->addWidget(caption, row, 0);
        grid->addWidget(m_values[row], row, 1);
    }
    grid->setColumnMinimumWidth(0, captionWidth);
    grid->setColumnStretch(1, 1);
    auto *line = new QFrame(group);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    grid->addWidget(line, 4, 0, 1, 2);
    m_status = new TVmxLabel(group);
    m_status->setObjectName(QStringLiteral("Status"));
    m_manualDownload = new TVmxLabel(group);
    m_manualDownload->setObjectName(QStringLiteral("ManualDownload"));
    // The label shows rich text, so a translation containing & or < must be escaped or it would be
    // read as markup. The # target is only a placeholder: the handler ignores it and reads
    // m_updateUrl at the moment of the click.
    m_manualDownload->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(Localize(QStringLiteral("Manual download")).toHtmlEscaped()));
    m_manualDownload->setCursor(Qt::PointingHandCursor);
    m_manualDownload->hide();
    connect(m_manualDownload, &QLabel::linkActivated, this,
            [this] { GuardedCall([this] { UrlOpener()(QUrl::fromUserInput(m_updateUrl)); }); });
    // The status text and the link share row 5: the text spans both columns and the link sits at
    // the right edge of the second.
    grid->addWidget(m_status, 5, 0, 1, 2);
    grid->addWidget(m_manualDownload, 5, 1, Qt::AlignRight);
    m_progress = new TVmxProgressBar(group);
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    grid->addWidget(m_progress, 6, 0, 1, 2);

    m_updateButton = new TVmxButton(this);
    m_updateButton->setObjectName(QStringLiteral("btnUpdate"));
    m_updateButton->SetCaption(Localize(QStringLiteral("Download and Install")));
    m_updateButton->setFixedHeight(2 * g->GetCommandButtonHeight());
    SetAlign(m_updateButton, TAlign::alTop);
    SetMargins(m_updateButton, marginH, g->GetSpacingUnrelatedControlsVert(), marginH, marginV);
    connect(m_updateButton, &QPushButton::clicked, this, [this] { GuardedCall([this] { UpdateButtonClick(); }); });
    m_updateButton->setDefault(true);
}

TfrmWebUpdate::~TfrmWebUpdate() = default;

void TfrmWebUpdate::SetInfo(const QString &installedVersion, const QString &webVersion, const TUpdateInfo &info)
{
    // The indices follow the order of the captions laid out in the constructor.
    m_values[0]->setText(info.ProductName);
    m_values[1]->setText(info.CompanyName);
    m_values[2]->setText(installedVersion);
    m_values[3]->setText(webVersion);
    m_updateUrl = info.UrlInstaller;
    m_md5Url = info.UrlMD5;
    m_fileName = QDir::temp().filePath(packageName(m_updateUrl));
}

void TfrmWebUpdate::showEvent(QShowEvent *event)
{
    TViewForm::showEvent(event);
    auto g = GetUxGuide();
    // Sizes the window for the long status line in advance, so starting a download does not need a
    // wider dialog. With a text of 300 pixels and a margin of 10 the width is 360, unless the
    // layout's own hint is larger.
    const QString downloading = Localize(QStringLiteral("Downloading file %s")).replace(QStringLiteral("%s"), m_fileName);
    const int width = fontMetrics().horizontalAdvance(downloading) + 6 * g->GetSpacingDialogBoxMarginHorz();
    resize(std::max(width, sizeHint().width()), sizeHint().height());
    m_manualDownload->show();
}

void TfrmWebUpdate::setDownloading(bool on)
{
    // The flag and the caption change together, because the flag decides whether the next click
    // starts or cancels.
    m_downloading = on;
    m_updateButton->SetCaption(Localize(on ? QStringLiteral("Cancel") : QStringLiteral("Download and Install")));
    if (!on)
        m_progress->setValue(0);
}

void TfrmWebUpdate::UpdateButtonClick()
{
    m_manualDownload->hide();
    // A second click arrives while the first is still inside DownloadAndVerify. It only requests
    // the cancellation; the first call then returns with its outcome and restores the button.
    if (m_downloading) {
        m_cancel->Cancel();
        return;
    }
    // A cancellation left from an earlier run would make a plain failure of this one count as
    // aborted.
    m_cancel->Reset();
    setDownloading(true);
    TOutcome outcome;
    try {
        outcome = DownloadAndVerify();
    } catch (...) {
        // The flag must be cleared before the exception travels on to the guarded click handler;
        // left set, it would keep reject and closeEvent from ever closing the dialog.
        m_status->setText(Localize(QStringLiteral("Error downloading new version.")));
        setDownloading(false);
        throw;
    }
    // The idle state returns before the outcome is shown, so the button is ready again while a
    // message box is open.
    setDownloading(false);
    showOutcome(outcome);
}

TfrmWebUpdate::TOutcome TfrmWebUpdate::DownloadAndVerify()
{
    m_status->setText(Localize(QStringLiteral("Downloading file %s")).replace(QStringLiteral("%s"), m_fileName));
    const TDownloadResult download = DownloadToFile(
        m_updateUrl, true, m_fileName,
        [this](qint64 total, qint64 received) {
            // The bar counts in kilobytes, so packages beyond 2 GB fit its integer range.
            m_progress->setMaximum(int(std::max<qint64>(1, total / 1024)));
            // The maximum is set first because a progress bar ignores values beyond its range.
            // With 1 MB of 5 MB received this is 1024 of 5120. The lower bound of 1 covers an
            // unknown total, as a range of 0 to 0 would switch the bar to its busy display.
            m_progress->setValue(int(received / 1024));
        },
        m_cancel);
    // The result alone does not tell a user's abort from an error, so the cancel object is asked.
    if (!download.Ok)
        return m_cancel->Cancelled() ? uoAborted : uoFailed;

    QString digestText;
    if (!GetWebText(m_md5Url, digestText, m_cancel))
        return m_cancel->Cancelled() ? uoAborted : uoMD5Failed;
    // The digest is the text's first word: the usual "digest  file name" lines of checksum
    // files. A text without a blank is refused, so an error page is never taken for a digest.
    const qsizetype blank = digestText.indexOf(u' ');
    // The text "abc123  app.exe" gives abc123. A text that starts with a blank gives an empty
    // digest and is refused below like one without any blank.
    const QString digest = blank < 0 ? QString() : digestText.left(blank).trimmed();
    if (digest.isEmpty())
        return uoMD5Failed;
    // Hexadecimal digits may be published in either case, so the comparison ignores it.
    return FileMD5(m_fileName).compare(digest, Qt::CaseInsensitive) == 0 ? uoOk : uoMD5Failed;
}

void TfrmWebUpdate::showOutcome(TOutcome outcome)
{
    switch (outcome) {
    case uoOk:
        if (UrlOpener()(QUrl::fromLocalFile(m_fileName))) {
            // The installer replaces the program, which must not run meanwhile.
            accept();
            // Without a main form only the dialog closes.
            if (QWidget *main = GetUxGuide()->GetMainForm())
                main->close();
        } else {
            MessageDlg(Localize(QStringLiteral("Cannot execute setup!")), TMsgDlgType::mtError, mbOK);
        }
        break;
    case uoMD5Failed:
        m_status->setText(Localize(QStringLiteral("Setup file failed MD5 check!")));
        m_manualDownload->show();
        break;
    case uoFailed: MessageDlg(Localize(QStringLiteral("Cannot download data!")), TMsgDlgType::mtError, mbOK); break;
    case uoAborted:
        m_status->setText(Localize(QStringLiteral("Download aborted.")));
        m_manualDownload->show();
        break;
    }
}

void TfrmWebUpdate::reject()
{
    // Escape stops a running download; the dialog closes only when none runs.
    if (m_downloading) {
        m_cancel->Cancel();
        return;
    }
    TViewForm::reject();
}

void TfrmWebUpdate::closeEvent(QCloseEvent *event)
{
    // Unlike Escape, closing the window does not cancel: the request is dropped and the download
    // goes on.
    if (m_downloading) {
        event->ignore();
        return;
    }
    TViewForm::closeEvent(event);
}

void TfrmWebUpdate::keyPressEvent(QKeyEvent *event)
{
    // Only the bare key counts; Escape with a modifier takes the base class's path. Accepting the
    // event keeps it from passing on to the parent widget.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        reject();
        return;
    }
    TViewForm::keyPressEvent(event);
}

namespace webupdate {
void initialize()
{
    // The registered class holds no state of its own, since each call builds a new form.
    RegisterServiceFactory<TNewObjectServiceFactory<TWebUpdateDialogVcl>>();
}
} // namespace webupdate

} // namespace vmx
