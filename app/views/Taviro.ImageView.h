#pragma once
// The modal picture editor of one field value. It shows the picture scaled to the window,
// takes a picture from a file, the clipboard or an external program (through a watched
// temporary file), and on OK writes back the encoded bytes as they came: a picture that was
// only shown is never encoded again, and a loaded file is stored as the file's bytes.
#include "Taviro.ValueEditor.h"
#include "Vmx.UI.ImageTools.Intf.h"

#include <QByteArray>

#include <functional>
#include <memory>

class QLabel;

namespace vmx {
class TPicture;
class TThreadTimer;
class TVmxButton;
class TVmxFileNotification;
class TVmxImage;
class TVmxPanel;
} // namespace vmx

namespace taviro {

// Opens a file in the program the desktop associates with it, or, with openWith, in a program
// the user chooses.
void OpenFileExternally(const QString &fileName, bool openWith);
// Tests put their own launcher here; an empty function restores the desktop's.
void SetExternalOpener(std::function<void(const QString &fileName, bool openWith)> opener);

class TfrmImageView : public TfrmValueEditor
{
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(bool Modified READ Modified WRITE SetModified)
public:
    Q_INVOKABLE explicit TfrmImageView(QWidget *owner = nullptr);
    ~TfrmImageView() override;

    // Edits the field's picture modally; on OK a changed picture goes into the record (NULL
    // for no picture), which is left in edit state. Raises "Could not load data for field %s"
    // before showing anything when the complete value cannot be read.
    static void EditImage(vmx::TField *field);

    // The steps of EditImage, apart so that they can be driven without a modal loop.
    void LoadField(vmx::TField *field);
    void ApplyToField();

    const QString &Title() const { return FTitle; }
    void SetTitle(const QString &value) { FTitle = value; }
    bool Modified() const { return FModified; }
    void SetModified(bool value);
    // The bytes OK writes: those of the field, of the loaded file, or of a pasted picture.
    const QByteArray &Bytes() const { return FBytes; }
    vmx::TImageFormat Format() const;
    // The picture's file or the temporary file of an external edit; empty before one.
    const QString &ExternalFileName() const { return FFileName; }

    // A file that holds no picture the editor can show changes nothing and says so.
    void LoadFromFile(const QString &fileName);
    // Saves in the picture's own format under the name with that format's extension, with the
    // window served; nothing without a recognised picture. Answers the name written (empty for
    // none, or when stopped).
    QString SaveToFile(const QString &fileName);
    void CopyToClipboard();
    void PasteFromClipboard();
    void ClearImage();
    void EditExternally(bool openWith);
    // Sizes the window to show the picture whole, at most at 70% of the screen.
    void FitWindowToImage();

    // The save filter and extension of a format; empty for none.
    static QString SaveFilterOf(vmx::TImageFormat format);
    static QString ExtensionOf(vmx::TImageFormat format);

    vmx::TVmxButton *FLoadButton = nullptr;
    vmx::TVmxButton *FSaveButton = nullptr;
    vmx::TVmxButton *FCopyButton = nullptr;
    vmx::TVmxButton *FPasteButton = nullptr;
    vmx::TVmxButton *FClearButton = nullptr;
    vmx::TVmxButton *FOKButton = nullptr;
    vmx::TVmxButton *FCancelButton = nullptr;
    vmx::TVmxButton *FOpenButton = nullptr;
    vmx::TVmxButton *FOpenWithButton = nullptr;
    vmx::TVmxPanel *FImagePanel = nullptr;
    vmx::TVmxImage *FImage = nullptr;
    QLabel *FStatusPanelModified = nullptr;
    QLabel *FStatusPanelFieldName = nullptr;
    QLabel *FStatusPanelSize = nullptr;
    QLabel *FStatusPanelFormat = nullptr;
    QLabel *FStatusPanelScale = nullptr;
    int FMinClientHeight = 0;

    // True while the external program's file is watched.
    bool Watching() const;

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void DropFile(const QString &fileName) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void DoLayout() override;

private:
    void LoadClick();
    void SaveClick();
    void ReloadExternalFile();
    void UpdateStatusBar();
    // Takes a picture and its bytes; false when the bytes hold no picture.
    bool TakePicture(const QByteArray &bytes);
    bool TakePicture(const vmx::TPicture &picture, const QByteArray &bytes);
    void RemoveExternalFile();

    QString FTitle;
    QByteArray FBytes;
    bool FModified = false;
    QString FFileName;
    std::unique_ptr<vmx::TVmxFileNotification> FNotif;
    std::unique_ptr<vmx::TThreadTimer> FTimer;
};

} // namespace taviro
