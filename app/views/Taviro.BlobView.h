#pragma once
// The modal hex editor of one field value: the complete bytes in a hex editor with a scroll
// bar of the form's own kept in step with it, files, the clipboard, and a write-back only when
// the bytes differ from those loaded (an empty result makes the value NULL).
#include "Taviro.ValueEditor.h"

#include <QByteArray>

class QLabel;

namespace vmx {
class TVmxButton;
class TVmxHexEditor;
class TVmxPanel;
class TVmxScrollBar;
} // namespace vmx

namespace taviro {

class TfrmBlobView : public TfrmValueEditor
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TfrmBlobView(QWidget *owner = nullptr);

    // Edits the field's bytes modally; on OK changed bytes go into the record, which is left
    // in edit state. Raises "Could not load data for field %s" before showing anything when
    // the complete value cannot be read. Nothing happens without a field.
    static void EditBlob(vmx::TField *field);

    // The steps of EditBlob, apart so that they can be driven without a modal loop.
    void LoadField(vmx::TField *field);
    void ApplyToField();
    bool Modified() const;
    const QByteArray &SourceData() const { return FSourceData; }

    // The outer scroll bar's steps for a number of rows: a tenth of them (6 at least, and
    // no more than a scroll bar's step can hold) for a page, 3 for a line.
    static int LargeChangeFor(int rowCount);

    vmx::TVmxPanel *FPanelLeft = nullptr;
    vmx::TVmxButton *FLoadButton = nullptr;
    vmx::TVmxButton *FSaveButton = nullptr;
    vmx::TVmxButton *FCopyButton = nullptr;
    vmx::TVmxButton *FPasteButton = nullptr;
    vmx::TVmxButton *FClearButton = nullptr;
    vmx::TVmxButton *FOKButton = nullptr;
    vmx::TVmxButton *FCancelButton = nullptr;
    vmx::TVmxHexEditor *FHexEditor = nullptr;
    vmx::TVmxScrollBar *FScrollBar = nullptr;
    QLabel *FStatusPanelModified = nullptr;
    QLabel *FStatusPanelCursor = nullptr;
    QLabel *FStatusPanelFieldName = nullptr;
    QLabel *FStatusPanelSize = nullptr;
    QLabel *FStatusPanelKeys = nullptr;

    void LoadFromFile(const QString &fileName);
    void SaveToFile(const QString &fileName);

protected:
    void showEvent(QShowEvent *event) override;
    void DropFile(const QString &fileName) override;
    void DoLayout() override;

private:
    void LoadClick();
    void SaveClick();
    void UpdateStatusBar();
    void UpdateCommands();
    void SyncScrollBar();

    QByteArray FSourceData;
};

} // namespace taviro
