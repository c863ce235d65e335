#pragma once
// The clipboard, selection, comment and find operations of the program's text controls, served
// to the main view model's text commands: the SQL editor's own operations, the standard ones of
// memos and rich-text edits, and the find dialog of the text results.
#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTextEdit;

namespace vmx {
class TFindDialog;
}

namespace taviro {

// The window of a find dialog: shows the dialog's text and options, writes every change back
// to it and fires its find event from Find Next. It goes when the dialog goes.
class TfrmFindText : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmFindText(vmx::TFindDialog &Dialog, QWidget *parent = nullptr);

    QLineEdit *edFindText = nullptr;
    QCheckBox *cbMatchCase = nullptr;
    QCheckBox *cbWholeWord = nullptr;
    QRadioButton *rbUp = nullptr;
    QRadioButton *rbDown = nullptr;
    QPushButton *btnFindNext = nullptr;
    QPushButton *btnCancel = nullptr;

    vmx::TFindDialog *Dialog() const;
    // Shows what the dialog holds now.
    void Load();
    // Moves the window off the caret of Target when it covers it: below the caret in the upper
    // half of the screen, else above it.
    void MoveOffCaret(QTextEdit &Target);

private:
    QPointer<vmx::TFindDialog> FDialog;
};

namespace text_control_commands {
// Serves the text commands of the core.
void initialize();
void finalize();
// The find dialog's window while it exists.
TfrmFindText *FindDialog();
} // namespace text_control_commands

} // namespace taviro
