#pragma once
// The clipboard, selection, comment and find operations of the program's text controls, served
// to the main view model's text commands: the SQL editor's own operations, the standard ones of
// memos and rich-text edits, and the find dialog of the text results.
#include <QDialog>
#include <QPointer>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTextEdit;

namespace taviro {

// The find dialog of a rich-text edit: modeless, searching from the selection down to the end
// or up to the start, and keeping itself off the text it found.
class TfrmFindText : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmFindText(QWidget *parent = nullptr);

    QLineEdit *edFindText = nullptr;
    QCheckBox *cbMatchCase = nullptr;
    QCheckBox *cbWholeWord = nullptr;
    QRadioButton *rbUp = nullptr;
    QRadioButton *rbDown = nullptr;
    QPushButton *btnFindNext = nullptr;
    QPushButton *btnCancel = nullptr;

    QTextEdit *Target() const;
    void SetTarget(QTextEdit *Value);
    // Told the text of every search.
    std::function<void(const QString &)> OnFindText;

    // One search in the target; a hit is selected, else "Text not found" is shown. True on a hit.
    bool FindNext();

private:
    void moveOffCaret();

    QPointer<QWidget> FTarget; // a QTextEdit
};

namespace text_control_commands {
// Serves the text commands of the core.
void initialize();
void finalize();
// The find dialog while it exists.
TfrmFindText *FindDialog();
} // namespace text_control_commands

} // namespace taviro
