#include "Vmx.FileDialog.h"

#include "Vmx.InputDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTemporaryDir>

namespace vmx {

namespace {

// Answers from the name alone. Called on the file system model's own thread as well as the
// window's: it keeps no state.
class TFileNameIconProvider : public QFileIconProvider
{
public:
    using QFileIconProvider::icon;

    QIcon icon(const QFileInfo &info) const override
    {
        if (info.isDir())
            return icon(Folder);
        const QMimeType mime = mimeOf(info);
        return QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName(), icon(File)));
    }

    QString type(const QFileInfo &info) const override
    {
        if (info.isDir())
            return QCoreApplication::translate("Vmx.FileDialog", "Folder");
        return mimeOf(info).comment();
    }

private:
    static QMimeType mimeOf(const QFileInfo &info)
    {
        return QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    }
};

QFileIconProvider *fileNameIconProvider()
{
    // Shared by every dialog and kept for the life of the process: a dialog's model may still
    // ask it from its own thread while the dialog is being destroyed.
    static TFileNameIconProvider *const provider = new TFileNameIconProvider;
    return provider;
}

// An empty folder of the process's own. The toolkit's dialog starts listing the folder it is
// built on (the last one any dialog showed, when none is given) on a thread of its own at once,
// with its own icon provider: it is built on this one, and shown the caller's once ours is set.
QString emptyFolder()
{
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/taviro-dialog-XXXXXX"));
    return folder.isValid() ? folder.path() : QString();
}

QString &lastFolder()
{
    static QString folder;
    return folder;
}

} // namespace

std::unique_ptr<QFileDialog> NewFileDialog(const QString &caption, const QString &directory)
{
    auto dialog = std::make_unique<QFileDialog>(nullptr, caption, emptyFolder());
    dialog->setOption(QFileDialog::DontUseNativeDialog, !UseNativeFileDialogs());
    dialog->setIconProvider(fileNameIconProvider());
    QString shown = directory;
    if (shown.isEmpty())
        shown = lastFolder().isEmpty() ? QDir::currentPath() : lastFolder();
    dialog->setDirectory(shown);
    QObject::connect(dialog.get(), &QFileDialog::directoryEntered, [](const QString &folder) {
        if (folder != emptyFolder())
            lastFolder() = folder;
    });
    return dialog;
}

} // namespace vmx
