#pragma once
// The record editor: the current record of a dataset as a vertical form, a caption and a
// data-aware editor per visible data field, in a group box that scrolls inside its viewport,
// with a navigator to move between records. BLOB fields get buttons that open the text,
// picture or hex editor on them. OK posts a pending edit, Cancel cancels it.
#include "Vmx.Forms.h"

#include <vector>

class QScrollBar;

namespace vmx {
class TDataSet;
class TDataSource;
class TField;
class TVmxButton;
class TVmxDBNavigator;
class TVmxGroupBox;
class TVmxPanel;
class TVmxScrollBar;
} // namespace vmx

namespace taviro {

class TfrmRecordEditor : public vmx::TViewForm
{
    Q_OBJECT
public:
    // The buttons of a BLOB field, by index.
    enum TBlobButton { bbAuto, bbHexEditor, bbImageEditor, bbTextEditor };

    Q_INVOKABLE explicit TfrmRecordEditor(QWidget *owner = nullptr);
    ~TfrmRecordEditor() override;

    vmx::TDataSet *DataSet() const { return FDataSet; }
    void SetDataSet(vmx::TDataSet *dataSet) { FDataSet = dataSet; }

    // Opens the editor on the dataset's current record, modally; nothing without a dataset.
    static void EditRecord(vmx::TDataSet *dataSet);
    // Builds the editors, then shows the form modally. Raises "Unsupported field type" for a
    // visible data field no editor is made for, before anything shows.
    int Execute();
    // The first step of Execute, apart so that the form can be driven without a modal loop.
    void BuildEditors();

    // Which editor the "Auto" button of a BLOB field opens: the picture editor for a JPEG, PNG,
    // GIF, BMP or ICO picture, the text editor for bytes that are all printable ASCII, tab or
    // line breaks, else the hex editor.
    static TBlobButton AutoEditorFor(vmx::TField *field);
    // What a BLOB button does on the field.
    static void EditBlobField(vmx::TField *field, TBlobButton button);

    // The editor made for a field; nullptr for none.
    QWidget *EditorOf(const QString &fieldName) const;
    // The group box's top in its viewport (0 or less) and the scroll position it makes.
    int GroupTop() const;
    // The rows a wheel notch scrolls, the same up and down.
    int WheelStep() const;

    vmx::TVmxPanel *FBottomPanel = nullptr;
    vmx::TVmxButton *FCancelButton = nullptr;
    vmx::TVmxButton *FOKButton = nullptr;
    vmx::TVmxPanel *FMainPanel = nullptr;
    vmx::TVmxPanel *FTopPanel = nullptr;
    vmx::TVmxGroupBox *FRecordGroupBox = nullptr;
    vmx::TVmxScrollBar *FScrollBar = nullptr;
    vmx::TDataSource *FDataSource = nullptr;
    vmx::TVmxDBNavigator *FNavigator = nullptr;

    void reject() override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct TEditorEntry
    {
        QWidget *editor;
        QString fieldName;
        int labelTop;
    };
    QWidget *CreateEditor(vmx::TField *field);
    void OKClick();
    void CancelClick();
    void UpdateRecordCaption();
    void LayoutGroup();
    void SetGroupTop(int top);
    void ScrollIntoView(QWidget *editor);
    void FocusChanged(QWidget *now);

    vmx::TDataSet *FDataSet = nullptr;
    std::vector<TEditorEntry> m_editors;
    QMetaObject::Connection m_focusConnection;
};

namespace value_editors {
// Serves the core's value and record editors with these windows.
void initialize();
} // namespace value_editors

} // namespace taviro
