#pragma once
// The small input forms: a one-line text (or a choice among given values), a password with an
// optional confirmation, and the folder chooser; and the service that shows them.
#include "Vmx.Forms.h"

#include <QStringList>

namespace vmx {

class TVmxButton;
class TVmxCheckBox;
class TVmxComboBox;
class TVmxEdit;
class TVmxLabel;
class TVmxPanel;

class TfrmGenericTextInput : public TViewForm
{
    Q_OBJECT
public:
    explicit TfrmGenericTextInput(QWidget *owner = nullptr);

    // A drop-down list of Values when there is at least one (Value selected when among them),
    // else an edit holding Value.
    void CreateControls(const QStringList *values, const QString &value);
    // What OK hands back: the chosen item's text, or the edit's text.
    QString Value() const;

    TVmxPanel *pnlBottom = nullptr;
    TVmxPanel *pnlTop = nullptr;
    TVmxButton *btnOK = nullptr;
    TVmxButton *btnCancel = nullptr;
    TVmxLabel *lblPrompt = nullptr;
    TVmxComboBox *cbValues = nullptr;
    TVmxEdit *edValue = nullptr;
};

class TfrmPasswordInput : public TViewForm
{
    Q_OBJECT
public:
    explicit TfrmPasswordInput(QWidget *owner = nullptr);

    void CreateControls(const QString &prompt, const QString &confirmPrompt, bool confirm);
    // OK is enabled without confirmation, or while both entries are equal.
    void EnableControls(QObject *sender);
    // Both entries show their characters while "Show characters" is checked.
    void cbShowCharsClick(QObject *sender);

    TVmxPanel *pnlBottom = nullptr;
    TVmxButton *btnOK = nullptr;
    TVmxButton *btnCancel = nullptr;
    TVmxPanel *pnlValue = nullptr;
    TVmxLabel *lblPrompt = nullptr;
    TVmxEdit *edValue = nullptr;
    TVmxPanel *pnlConfirmValue = nullptr;
    TVmxLabel *lblConfirmPrompt = nullptr;
    TVmxEdit *edConfirmValue = nullptr;
    TVmxCheckBox *cbShowChars = nullptr;
    bool FConfirm = false;
};

// OK and Cancel at the bottom right of a dialog, in that order, with the dialog's margins.
void CreateOkCancelButtons(QWidget *panel, TVmxButton *&ok, TVmxButton *&cancel);

// Whether file and folder dialogs are the desktop's own; off unless switched on. The desktop's
// dialog may run inside the process and open the files of the folder it shows to learn their
// types, which drops SQLite's locks on a database open there (see NewFileDialog); the
// toolkit's dialog, as the program builds it, does not.
void SetUseNativeFileDialogs(bool on);
bool UseNativeFileDialogs();

namespace inputdialogs {
void initialize();
} // namespace inputdialogs

} // namespace vmx
