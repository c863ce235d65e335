#pragma once
// The modal text editor of one field value: the whole value (not the copy the grid cut), load
// and save as files, word wrap, and a write-back only when the text changed. The editor works
// with LF line breaks; the value keeps the breaks it was loaded with.
#include "Taviro.ValueEditor.h"

#include <memory>
#include <optional>

class QLabel;

class QTextDocument;

namespace vmx {
class TVmxButton;
class TVmxCheckBox;
class TVmxMemo;
class TVmxPanel;
} // namespace vmx

namespace taviro {

class TfrmMemoView : public TfrmValueEditor
{
    Q_OBJECT
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)
public:
    Q_INVOKABLE explicit TfrmMemoView(QWidget *owner = nullptr);
    ~TfrmMemoView() override;

    // Edits the field's text modally; on OK the changed text is written into the record, which
    // is left in edit state for its owner to post. Raises "Could not load data for field %s"
    // when the whole value cannot be read. Nothing happens without a field.
    static void EditText(vmx::TField *field);

    // The steps EditText takes, apart so that they can be driven without a modal loop.
    void LoadField(vmx::TField *field);
    // Writes the text into the field when it differs from what was loaded.
    void ApplyToField();

    bool WordWrap() const;
    void SetWordWrap(bool value);
    // The text as the editor holds it: LF line breaks.
    QString Text() const { return FText; }
    // Replaces the content; the field is not touched until OK.
    void SetText(const QString &text);
    bool Modified() const { return Text() != FSource; }
    // The text of a file in its detected encoding replaces the content.
    void LoadFromFile(const QString &fileName);
    // The content as plain UTF-8, with the value's line breaks, replacing the file atomically.
    void SaveToFile(const QString &fileName);
    // The break the value is written back with: "\r\n", "\n" or "\r".
    const QString &LineBreak() const { return FLineBreak; }

    // Short texts wrap; a longer one does not when it holds a run of more than 200 characters
    // without a blank, tab or line break.
    static bool IsWrappable(const QString &text);
    // The first line break of a text ("\n" for a text without one).
    static QString LineBreakOf(const QString &text);

    vmx::TVmxPanel *FMainPanel = nullptr;
    vmx::TVmxButton *FLoadButton = nullptr;
    vmx::TVmxButton *FSaveButton = nullptr;
    vmx::TVmxButton *FClearButton = nullptr;
    vmx::TVmxButton *FOKButton = nullptr;
    vmx::TVmxButton *FCancelButton = nullptr;
    // A plain text control: it lays out only the lines it shows, where a rich text control lays
    // out the whole of a large text on the window's thread.
    vmx::TVmxMemo *FDataMemo = nullptr;
    vmx::TVmxCheckBox *FWordWrapCheckBox = nullptr;
    QLabel *FStatusPanelModified = nullptr;
    QLabel *FStatusPanelCursor = nullptr;
    QLabel *FStatusPanelFieldName = nullptr;
    QLabel *FStatusPanelSize = nullptr;
    QLabel *FStatusPanelKeys = nullptr;


protected:
    void showEvent(QShowEvent *event) override;
    void DropFile(const QString &fileName) override;
    void DoLayout() override;

private:
    void LoadClick();
    void SaveClick();
    void ApplyWordWrap();
    void UpdateStatusBar();
    void UpdateCursor();
    // The text of a file, read, decoded and laid into a document with the window served, takes
    // the editor's place; nothing when stopped. Answers the file's first line break (empty when
    // it has none) and whether its text wraps.
    struct TFileText
    {
        QString lineBreak;
        bool wrappable = true;
    };
    std::optional<TFileText> TakeFileText(const QString &fileName);
    // A text with LF breaks replaces the editor's, laid into a document of its own first.
    void ShowText(const QString &lines);
    // A document laid apart, with its text as typed and that text's length in characters,
    // takes the place of the control's.
    void TakeDocument(std::unique_ptr<QTextDocument> laid, const QString &typed, qsizetype chars);

    // The editor's text is kept beside its document, change by change, with its length in
    // characters: a large document takes long to give its whole text back, which the status bar
    // wants after each key and a save or OK wants at once.
    void FollowDocument();
    void DocumentChanged(int from, int removed, int added);
    QString FText;
    qsizetype FChars = 0;
    QString FSource;
    QString FLineBreak = QStringLiteral("\n");
    bool FLineBreakKnown = false;
    bool FWrappable = true;
};

} // namespace taviro
