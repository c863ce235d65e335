#pragma once
// What the modal editors of one field value share: a column of command buttons at the right,
// a status bar of fixed-width panels, the edited field and whether it may be changed, and the
// reading and writing of the field's complete value.
#include "Vmx.Forms.h"

#include <QByteArray>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

class QLabel;

namespace vmx {
class TApartWork;
class TDataSet;
class TDragDrop;
class TField;
class TVmxButton;
class TVmxPanel;
class TVmxStatusBar;
} // namespace vmx

namespace taviro {

class TfrmValueEditor : public vmx::TViewForm
{
    Q_OBJECT
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
public:
    explicit TfrmValueEditor(QWidget *owner = nullptr);

    vmx::TField *Field() const { return FField; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }

    vmx::TVmxPanel *FPanelRight = nullptr;
    vmx::TVmxStatusBar *FStatusBar = nullptr;
    vmx::TDragDrop *FFileDragDrop = nullptr;

    // A drop of exactly one file on a value that may change goes to DropFile.
    Q_INVOKABLE void FileDrop(QObject *Sender, const QPoint &Point, const QStringList &Files);

    // A field may not be changed when it is read-only itself or its dataset cannot be modified.
    static bool FieldIsReadOnly(vmx::TField *field);
    // Makes the record hold the field's whole value (the grid holds values cut at its limit);
    // raises "Could not load data for field %s" when the dataset cannot give it. A record
    // being inserted holds whole values already.
    static void RequireFullData(vmx::TField *field);
    // The field's complete value as bytes; nothing in a record being inserted.
    static QByteArray ReadFullBytes(vmx::TField *field);
    // Puts the dataset into edit state unless it is editing or inserting already.
    static void EnsureEditing(vmx::TDataSet *dataSet);
    // Writes bytes into the field in its own storage form; an empty array makes it NULL.
    static void WriteBytes(vmx::TField *field, const QByteArray &bytes);
    // The bytes of a file the user chose to load, which may be hundreds of megabytes: read
    // apart with the window served, how far it is and a Stop offered after the Stop delay.
    // Nothing when stopped; raises EFileError for a file that cannot be read.
    // Then, when given, takes what was read on a thread of its own under the same bar (decoding
    // it), telling how far it is in Percent; the read is then the first half of the way. Nothing
    // when either was stopped.
    using TAfterRead = std::function<void(const QByteArray &bytes, vmx::TApartWork &work, std::atomic<int> &percent)>;
    static std::optional<QByteArray> ReadFileServed(const QString &fileName, const TAfterRead &then = nullptr);
    // Bytes the user chose to save into a file, which may be hundreds of megabytes: made by Make
    // and written apart with the window served, how far it is and a Stop offered after the Stop
    // delay. Make runs on a thread of its own and must own what it reads. Stopped, the file
    // stays as it was, and false is answered; raises EFileError for a file that cannot be
    // written, also as it was.
    static bool SaveFileServed(const std::function<QByteArray()> &make, const QString &fileName);

protected:
    // The form's common frame: persisted under name, the given initial size.
    void InitForm(const QString &name, int width, int height);
    vmx::TVmxButton *AddButton(const QString &name, const QString &caption, const QString &hint, int modalResult = 0);
    // A status panel as wide as its sample text.
    QLabel *AddStatusPanel(const QString &name, const QString &sample);
    // Sizes the button column to its widest button and stacks the buttons inside the dialog
    // margins; the form may not get lower than needed to show rows buttons (plus extra pixels)
    // nor narrower than 4/3 of that. Answers the client height the buttons need.
    int LayoutButtons(int rows, int extra = 0);
    const std::vector<vmx::TVmxButton *> &Buttons() const { return m_buttons; }
    // Makes target take dropped files, not accepting until the form says so.
    void InitDropTarget(QWidget *target);
    virtual void DropFile(const QString &fileName) = 0;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    // Called on every resize once construction has finished.
    virtual void DoLayout() { LayoutButtons(int(m_buttons.size())); }

    vmx::TField *FField = nullptr;
    bool FReadOnly = false;
    bool FInitialized = false;

private:
    std::vector<vmx::TVmxButton *> m_buttons;
};

} // namespace taviro
