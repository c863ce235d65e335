/*
 * Builds two modal input forms in code and offers them, with a folder chooser and a field chooser,
 * through one dialog service. For the two forms a service call makes the form on the stack, lets
 * CreateControls create its children, sets the caption, runs it, and writes the entry to the
 * caller's variable only when the result is mrOk. CreateControls has to come first, because the
 * control pointers stay null until then. Sizes and spacings come from the UX guide, and both forms
 * take their OK and Cancel buttons from one shared helper.
 */
#include "Vmx.InputDialogs.h"

#include "Vmx.AlignLayout.h"
#include "Vmx.Button.h"
#include "Vmx.CheckBox.h"
#include "Vmx.ComboBox.h"
#include "Vmx.Edit.h"
#include "Vmx.FileDialog.h"
#include "Vmx.Labels.h"
#include "Vmx.Localizer.h"
#include "Vmx.Panel.h"
#include "Vmx.SelectFields.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.UxGuide.h"

#include <QFileDialog>
#include <QFontMetrics>

namespace vmx {

namespace {

bool g_nativeFileDialogs = false;

// The forms use the result without a null test, so a UX guide must be available before one of them
// is built.
std::shared_ptr<IUxGuide> guide()
{
    return GetUxGuide();
}

TVmxPanel *newPanel(QWidget *parent, const QString &name)
{
    auto *panel = new TVmxPanel(parent);
    panel->setObjectName(name);
    return panel;
}

} // namespace

void SetUseNativeFileDialogs(bool on)
{
    g_nativeFileDialogs = on;
}

bool UseNativeFileDialogs()
{
    return g_nativeFileDialogs;
}

// Both pointers are outputs and are overwritten. The buttons become children of the panel, so the
// caller must not delete them.
void CreateOkCancelButtons(QWidget *panel, TVmxButton *&ok, TVmxButton *&cancel)
{
    auto g = guide();
    ok = new TVmxButton(panel);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setFixedHeight(g->GetCommandButtonHeight());
    ok->SetCaption(Localize(QStringLiteral("OK")));
    ok->SetAutoWidth(true);
    ok->setDefault(true);
    ok->SetModalResult(mrOk);
    SetAlign(ok, TAlign::alRight);
    // OK has no side margins: the gap between the buttons is Cancel's left margin, and the
    // distance to the dialog's edge is Cancel's right margin. Button height plus top and bottom
    // margin equals the height both forms give pnlBottom, so these sums must change together.
    SetMargins(ok, 0, g->GetSpacingUnrelatedControlsVert(), 0, g->GetSpacingDialogBoxMarginVert());

    cancel = new TVmxButton(panel);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setFixedHeight(g->GetCommandButtonHeight());
    cancel->SetCaption(Localize(QStringLiteral("Cancel")));
    cancel->SetAutoWidth(true);
    cancel->SetCancel(true);
    cancel->SetModalResult(mrCancel);
    SetAlign(cancel, TAlign::alRight);
    SetMargins(cancel, g->GetSpacingBetweenButtonsHorz(), g->GetSpacingUnrelatedControlsVert(),
               g->GetSpacingDialogBoxMarginHorz(), g->GetSpacingDialogBoxMarginVert());
}

// ---- TfrmGenericTextInput ------------------------------------------------------------------

TfrmGenericTextInput::TfrmGenericTextInput(QWidget *owner) : TViewForm(owner)
{
}

// Call it once, before Value or exec. It creates either cbValues or edValue and leaves the other
// null, which is how Value later knows which one to read.
void TfrmGenericTextInput::CreateControls(const QStringList *values, const QString &value)
{
    auto g = guide();
    setFont(g->GetMainFont());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    SetCaption(QStringLiteral("Title"));
    pnlTop = newPanel(this, QStringLiteral("pnlTop"));
    // The dialog sizes itself to its content, which is at least this wide.
    pnlTop->setMinimumWidth(50 * g->GetHorzBaseUnits());
    SetAlign(pnlTop, TAlign::alTop);
    // The input has a top margin and none below, so it fills the rest of the panel: with a text
    // box height of 24 and a margin of 10 the panel is 34 high and the input spans 10 to 34.
    pnlTop->setFixedHeight(g->GetTextBoxHeight() + g->GetSpacingDialogBoxMarginVert());

    lblPrompt = new TVmxLabel(pnlTop);
    lblPrompt->setObjectName(QStringLiteral("lblPrompt"));
    lblPrompt->SetLayout(TVmxLabel::tlCenter);
    SetAlign(lblPrompt, TAlign::alLeft);
    SetMargins(lblPrompt, g->GetSpacingDialogBoxMarginHorz(), g->GetSpacingDialogBoxMarginVert(), 0, 0);

    // A null list and an empty list both lead to the free text edit; the null test must stand
    // first.
    const bool choice = values && !values->isEmpty();
    QWidget *input;
    if (choice) {
        cbValues = new TVmxComboBox(pnlTop);
        cbValues->setObjectName(QStringLiteral("cbValues"));
        cbValues->SetStyle(TVmxComboBox::csDropDownList);
        cbValues->SetItems(*values);
        // indexOf gives -1 for a value that is not in the list, so no item is preselected then.
        cbValues->setCurrentIndex(int(values->indexOf(value)));
        input = cbValues;
    } else {
        edValue = new TVmxEdit(pnlTop);
        edValue->setObjectName(QStringLiteral("edValue"));
        edValue->setText(value);
        input = edValue;
    }
    input->setFixedHeight(g->GetTextBoxHeight());
    SetAlign(input, TAlign::alClient);
    SetMargins(input, g->GetSpacingTextLabelHorz(), g->GetSpacingDialogBoxMarginVert(),
               g->GetSpacingDialogBoxMarginHorz(), 0);

    pnlBottom = newPanel(this, QStringLiteral("pnlBottom"));
    SetAlign(pnlBottom, TAlign::alTop);
    pnlBottom->setFixedHeight(g->GetCommandButtonHeight() + g->GetSpacingUnrelatedControlsVert()
                              + g->GetSpacingDialogBoxMarginVert());
    CreateOkCancelButtons(pnlBottom, btnOK, btnCancel);

    input->setFocus();
    TVmxAlignLayout::of(this)->setAutoSize(true);
}

// Needs CreateControls to have run; before that both pointers are null and the edit branch would
// dereference one.
QString TfrmGenericTextInput::Value() const
{
    return cbValues ? cbValues->currentText() : edValue->text();
}

// ---- TfrmPasswordInput ---------------------------------------------------------------------

TfrmPasswordInput::TfrmPasswordInput(QWidget *owner) : TViewForm(owner)
{
}

// Both rows are built even without confirmation, so the handlers can use edConfirmValue without a
// null test.
void TfrmPasswordInput::CreateControls(const QString &prompt, const QString &confirmPrompt, bool confirm)
{
    auto g = guide();
    FConfirm = confirm;
    // The blank added to each prompt keeps a gap before the entry. With measured widths of 40 and
    // 70 pixels both labels become 70 wide.
    const QFontMetrics fm(font());
    // Both entries start at the same x.
    const int labelWidth = std::max(fm.horizontalAdvance(prompt + u' '), fm.horizontalAdvance(confirmPrompt + u' '));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    SetCaption(QStringLiteral("Title"));

    // Builds one label and entry row and hands the two controls back through the reference
    // parameters. It captures locals by reference, so it may only be called within this method.
    auto row = [&](const QString &name, TVmxLabel *&label, const QString &caption, TVmxEdit *&edit,
                   const QString &editName) {
        TVmxPanel *panel = newPanel(this, name);
        SetAlign(panel, TAlign::alTop);
        panel->setFixedHeight(g->GetTextBoxHeight() + g->GetSpacingDialogBoxMarginVert());
        label = new TVmxLabel(panel);
        label->SetLayout(TVmxLabel::tlCenter);
        label->setText(caption);
        label->setFixedWidth(labelWidth);
        SetAlign(label, TAlign::alLeft);
        SetMargins(label, g->GetSpacingDialogBoxMarginHorz(), g->GetSpacingDialogBoxMarginVert(), 0, 0);
        edit = new TVmxEdit(panel);
        edit->setObjectName(editName);
        edit->setFixedHeight(g->GetTextBoxHeight());
        edit->SetPasswordChar(u'*');
        SetAlign(edit, TAlign::alClient);
        SetMargins(edit, g->GetSpacingTextLabelHorz(), g->GetSpacingDialogBoxMarginVert(),
                   g->GetSpacingDialogBoxMarginHorz(), 0);
        // The inner lambda copies the edit pointer, which has to outlive this call; the form owns
        // the edit, so the pointer lasts as long as the connection is needed.
        connect(edit, &QLineEdit::textChanged, this, [this, edit] { EnableControls(edit); });
        return panel;
    };
    pnlValue = row(QStringLiteral("pnlValue"), lblPrompt, prompt, edValue, QStringLiteral("edValue"));
    // The dialog sizes itself to its content, which is at least this wide.
    pnlValue->setMinimumWidth(60 * g->GetHorzBaseUnits());
    lblPrompt->setObjectName(QStringLiteral("lblPrompt"));
    pnlConfirmValue = row(QStringLiteral("pnlConfirmValue"), lblConfirmPrompt, confirmPrompt,
                          edConfirmValue, QStringLiteral("edConfirmValue"));
    lblConfirmPrompt->setObjectName(QStringLiteral("lblConfirmPrompt"));
    // Hiding the panel takes the second row out of sight, while FConfirm takes it out of the test
    // in EnableControls.
    pnlConfirmValue->setVisible(confirm);

    pnlBottom = newPanel(this, QStringLiteral("pnlBottom"));
    SetAlign(pnlBottom, TAlign::alTop);
    pnlBottom->setFixedHeight(g->GetCommandButtonHeight() + g->GetSpacingUnrelatedControlsVert()
                              + g->GetSpacingDialogBoxMarginVert());
    cbShowChars = new TVmxCheckBox(pnlBottom);
    cbShowChars->setObjectName(QStringLiteral("cbShowChars"));
    cbShowChars->setText(Localize(QStringLiteral("Show characters")));
    SetAlign(cbShowChars, TAlign::alLeft);
    SetMargins(cbShowChars, g->GetSpacingDialogBoxMarginHorz(), g->GetSpacingUnrelatedControlsVert(), 0,
               g->GetSpacingDialogBoxMarginVert());
    connect(cbShowChars, &QCheckBox::toggled, this, [this] { cbShowCharsClick(cbShowChars); });
    // toggled fires only on a change, so checking and unchecking runs the handler twice and ends
    // with both entries masked. Both edits must exist by now.
    cbShowChars->setChecked(true);
    cbShowChars->setChecked(false);
    CreateOkCancelButtons(pnlBottom, btnOK, btnCancel);

    // Sets the first state of OK, since no text change has happened since the button was created.
    EnableControls(this);
    edValue->setFocus();
    TVmxAlignLayout::of(this)->setAutoSize(true);
}

// Runs on each text change in either entry. The sender is not used; the state is worked out afresh
// from both texts.
void TfrmPasswordInput::EnableControls(QObject *)
{
    // The entries are connected before the buttons are created, so a text change during
    // construction arrives here with btnOK still null.
    if (!btnOK)
        return;
    // The comparison is exact, case included: "abc" against "ab" disables OK. Two empty entries
    // are equal, so an empty password can be confirmed.
    btnOK->setEnabled(!FConfirm || edValue->text() == edConfirmValue->text());
}

void TfrmPasswordInput::cbShowCharsClick(QObject *)
{
    // A null QChar stands for no mask. Both entries get the same mask, so they never differ in
    // what they show.
    const QChar mask = cbShowChars->isChecked() ? QChar() : QChar(u'*');
    edValue->SetPasswordChar(mask);
    edConfirmValue->SetPasswordChar(mask);
}

// ---- the service ---------------------------------------------------------------------------

namespace {

class TInputDialogsVcl : public IInputDialogs
{
public:
    using Interfaces = InterfaceList<IInputDialogs>;

    // Value is the preset on entry and the answer on return; after a cancel it is unchanged. The
    // prompt is set after CreateControls because lblPrompt does not exist earlier.
    bool GenericTextInput(const QString &caption, const QString &prompt, const QStringList *values,
                          QString &value) override
    {
        TfrmGenericTextInput form;
        form.CreateControls(values, value);
        form.SetCaption(caption);
        form.lblPrompt->setText(prompt);
        if (form.exec() != mrOk)
            return false;
        value = form.Value();
        return true;
    }

    // The old password is neither shown nor changed on cancel. Reading edValue alone is enough, as
    // OK is enabled only while a required confirmation matches it.
    bool PasswordInput(const QString &caption, const QString &prompt, const QString &confirmPrompt,
                       bool confirm, QString &password) override
    {
        TfrmPasswordInput form;
        form.CreateControls(prompt, confirmPrompt, confirm);
        form.SetCaption(caption);
        if (form.exec() != mrOk)
            return false;
        password = form.edValue->text();
        return true;
    }

    // Directory gives the starting folder and receives the choice. Unlike the text inputs, a
    // cancel leaves it empty, so a caller that wants its old value must keep a copy.
    bool BrowseForFolder(const QString &title, QString &directory) override
    {
        // The copy is taken before clear, which would otherwise wipe the starting folder too.
        const QString initial = directory;
        directory.clear();
        const std::unique_ptr<QFileDialog> dialog = NewFileDialog(title, initial);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        // The empty test guards front, which must not be called on an empty list.
        if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
            return false;
        directory = dialog->selectedFiles().front();
        return true;
    }

    // Selection is passed on by reference, so the called function decides what it holds after a
    // cancel.
    bool SelectFields(const QStringList &names, const QStringList &displayNames, QStringList &selection,
                      const QString &caption) override
    {
        return vmx::RunSelectFields(names, displayNames, selection, caption);
    }
};

} // namespace

namespace inputdialogs {
// Makes the dialogs reachable through the service registry; the class itself is local to this
// source.
void initialize()
{
    RegisterServiceFactory<TNewObjectServiceFactory<TInputDialogsVcl>>();
}
} // namespace inputdialogs

} // namespace vmx
