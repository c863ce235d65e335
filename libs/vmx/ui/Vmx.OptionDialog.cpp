/*
 * Asks a question with a row of answer buttons, and wraps the toolkit's file dialog as a service
 * for opening and saving. The option form makes one button per answer; a click stores the answer's
 * index and sets a modal result, and OptionResult combines the two into the value for the caller.
 * The file service keeps the caller's settings in fields of its own, creates the dialog on first
 * need and applies the options again before showing it. Whether it saves or opens must be set
 * before any call that creates the dialog.
 */
#include "Vmx.OptionDialog.h"

#include "Vmx.AlignLayout.h"
#include "Vmx.Assert.h"
#include "Vmx.Button.h"
#include "Vmx.Exceptions.h"
#include "Vmx.FileDialog.h"
#include "Vmx.InputDialogs.h"
#include "Vmx.Labels.h"
#include "Vmx.Localizer.h"
#include "Vmx.Panel.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.UxGuide.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

#include <memory>

namespace vmx {

TfrmOptionDialog::TfrmOptionDialog(const QString &caption, const QString &prompt, const QStringList &options,
                                   int defaultAction, int cancelAction, QWidget *owner)
    : TViewForm(owner), CancelAction(cancelAction), DefaultAction(defaultAction), Prompt(prompt)
{
    auto g = GetUxGuide();
    setFont(g->GetMainFont());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    SetCaption(caption);

    PromptPanel = new TVmxPanel(this);
    PromptPanel->setObjectName(QStringLiteral("PromptPanel"));
    SetAlign(PromptPanel, TAlign::alTop);

    PromptLabel = new TVmxLabel(PromptPanel);
    PromptLabel->setObjectName(QStringLiteral("PromptLabel"));
    PromptLabel->setText(prompt);
    PromptLabel->setWordWrap(true);
    PromptLabel->SetAlignment(TVmxLabel::taCenter);
    PromptLabel->SetLayout(TVmxLabel::tlCenter);
    PromptLabel->setFixedHeight(5 * g->GetTextLabelHeight());
    // The prompt does not widen the dialog: the buttons decide its width.
    PromptLabel->setMinimumWidth(0);
    PromptLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    SetAlign(PromptLabel, TAlign::alTop);

    // The button row is a child of the prompt panel, not of the form, so it stacks under the label
    // there: both are aligned to the top, the label first.
    ButtonPanel = new TVmxPanel(PromptPanel);
    ButtonPanel->setObjectName(QStringLiteral("ButtonPanel"));
    ButtonPanel->setFixedHeight(g->GetCommandButtonHeight());
    SetAlign(ButtonPanel, TAlign::alTop);
    SetMargins(ButtonPanel, 0, g->GetSpacingSmallestSpaceBetweenControlsVert(), 0, g->GetSpacingDialogBoxMarginVert());

    const int marginH = g->GetSpacingDialogBoxMarginHorz();
    for (int i = 0; i < options.size(); ++i) {
        auto *button = new TVmxButton(ButtonPanel);
        button->setObjectName(QStringLiteral("Option%1").arg(i));
        button->setFixedHeight(g->GetCommandButtonHeight());
        button->SetCaption(options[i]);
        button->SetAutoWidth(true);
        button->setProperty("Tag", i);
        // The cancel answer closes with mrCancel and every other answer with mrOk, which
        // OptionResult relies on. When cancelAction matches no index, no button cancels, and
        // leaving the dialog another way still returns that value.
        button->SetModalResult(i == cancelAction ? mrCancel : mrOk);
        if (i == cancelAction)
            button->SetCancel(true);
        if (i == defaultAction) {
            button->setDefault(true);
            button->setFocus();
        }
        // The index is captured by value, because the loop variable is gone by the time a button
        // is clicked.
        connect(button, &QPushButton::clicked, this, [this, i] { Result = i; });
        SetAlign(button, TAlign::alRight);
        // The outer buttons carry the dialog margin and the inner gaps sit on the left of each
        // later button. With three answers the left margins are marginH, gap, gap and the right
        // ones 0, 0, marginH; a single answer gets marginH on both sides.
        const int left = i == 0 ? marginH : g->GetSpacingBetweenButtonsHorz();
        const int right = i == options.size() - 1 ? marginH : 0;
        SetMargins(button, left, 0, right, 0);
        Buttons.append(button);
    }
    // Without answers the window keeps a usable width (a window of no width is never shown),
    // so that it can be closed.
    if (options.isEmpty())
        ButtonPanel->setMinimumWidth(g->GetCommandButtonWidth() + 2 * marginH);
    TVmxAlignLayout::of(this)->setAutoSize(true);
}

void TfrmOptionDialog::showEvent(QShowEvent *event)
{
    // The form's width is the button row's: each button as wide as its caption needs, with
    // its margins (the auto-sizing layout takes it from there).
    for (TVmxButton *button : Buttons)
        button->AdjustWidth();
    TViewForm::showEvent(event);
}

// Read this after exec has returned. With answers Yes, No, Cancel and cancelAction 2, a click on
// No leaves Result 1 with mrOk and gives 1; Cancel ends with mrCancel and gives 2, as does closing
// the window. The test for Result >= 0 covers an mrOk that came without a click on an answer.
int TfrmOptionDialog::OptionResult() const
{
    return result() == mrOk && Result >= 0 ? Result : CancelAction;
}

// ---- file dialogs --------------------------------------------------------------------------

namespace {

// "Description|patterns|Description|patterns" to the toolkit's "Description (patterns)" lines;
// a description that already shows its patterns keeps its text.
QStringList toNameFilters(const QString &filter)
{
    // Parts are taken in pairs, so a last description without patterns is dropped and an empty
    // filter gives an empty list. "Text (*.txt)|*.txt;*.log|All|*.*" becomes "Text (*.txt *.log)"
    // and "All (*)".
    const QStringList parts = filter.split(u'|');
    QStringList result;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList each = QString(parts[i + 1]).replace(u';', u' ').split(u' ', Qt::SkipEmptyParts);
        // Names need not hold a dot here: "*.*" would hide the files without one.
        for (QString &pattern : each)
            if (pattern == u"*.*")
                pattern = QStringLiteral("*");
        const QString patterns = each.join(u' ');
        // The toolkit reads the patterns from the parentheses, so a bracketed ending of the
        // description is replaced by the real patterns instead of being followed by a second pair.
        const QString description = parts[i].trimmed();
        if (description.endsWith(u')') && description.contains(u'('))
            result.append(description.left(description.lastIndexOf(u'(')).trimmed() + QStringLiteral(" (") + patterns + u')');
        else
            result.append(description + QStringLiteral(" (") + patterns + u')');
    }
    return result;
}

class TOpenDialogVcl : public IOpenDialog
{
public:
    using Interfaces = InterfaceList<IOpenDialog>;

    QString GetDefaultExt() override { return dialog()->defaultSuffix(); }
    // Like most getters here, this creates the dialog although the value comes from a field, so
    // even reading a setting fixes the choice between open and save.
    QString GetFileName() override
    {
        dialog();
        return m_fileName;
    }
    QString GetFilter() override
    {
        dialog();
        return m_filter;
    }
    QString GetInitialDir() override
    {
        dialog();
        return m_initialDir;
    }
    TOpenOptions GetOptions() override
    {
        dialog();
        return m_options;
    }
    QString GetTitle() override
    {
        dialog();
        return m_title;
    }
    void SetDefaultExt(const QString &value) override { dialog()->setDefaultSuffix(value); }
    void SetFileName(const QString &value) override
    {
        dialog();
        m_fileName = value;
    }
    void SetFilter(const QString &value) override
    {
        // The caller's text is kept as given, because the converted list could not be turned back
        // into it for GetFilter.
        m_filter = value;
        dialog()->setNameFilters(toNameFilters(value));
    }
    void SetInitialDir(const QString &value) override
    {
        m_initialDir = value;
        dialog()->setDirectory(value);
    }
    void SetOptions(TOpenOptions value) override
    {
        // Options set before the dialog exists are only stored; dialog() applies them when it
        // creates one.
        m_options = value;
        applyOptions();
    }
    // The toolkit's dialog has a title of its own ("Open", "Save As") until one is set.
    void SetTitle(const QString &value) override
    {
        m_title = value;
        dialog()->setWindowTitle(value);
    }
    bool GetIsSaveDialog() override { return m_isSaveDialog; }
    void SetIsSaveDialog(bool value) override
    {
        // The accept mode is given to the dialog only at its creation, so a later change would
        // leave the field and the dialog disagreeing. Call this first, before even a getter such
        // as GetFileName.
        Assert(!m_dialog);
        m_isSaveDialog = value;
    }
    TOpenOptionsEx GetOptionsEx() override
    {
        dialog();
        return m_optionsEx;
    }
    void SetOptionsEx(TOpenOptionsEx value) override
    {
        dialog();
        m_optionsEx = value;
    }
    // Shows the dialog modally and returns true only when a file was accepted. On cancel the
    // stored file name stays as it was; on success it becomes the first selected file.
    bool Execute() override
    {
        QFileDialog *d = dialog();
        // Applied once more because the answer of UseNativeFileDialogs may have changed since the
        // dialog was created.
        applyOptions();
        // No folder chosen before, or one gone since: the user's home, not the list of drives.
        if (m_initialDir.isEmpty() || !QFileInfo(m_initialDir).isDir())
            d->setDirectory(QDir::homePath());
        // The file is selected after the folder is set, so that a name with a full path can still
        // lead the dialog to its own folder.
        if (!m_fileName.isEmpty())
            d->selectFile(m_fileName);
        if (d->exec() != QDialog::Accepted || d->selectedFiles().isEmpty())
            return false;
        m_fileName = d->selectedFiles().front();
        return true;
    }

private:
    // Creates the dialog on first use and keeps it for the life of the service object, so settings
    // carry over from one Execute to the next.
    QFileDialog *dialog()
    {
        if (!m_dialog) {
            m_dialog = NewFileDialog();
            m_dialog->setAcceptMode(m_isSaveDialog ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
            applyOptions();
        }
        return m_dialog.get();
    }

    // Works on m_dialog directly and returns when there is none: calling dialog() here would
    // create the dialog as a side effect of merely storing options.
    void applyOptions()
    {
        if (!m_dialog)
            return;
        m_dialog->setOption(QFileDialog::DontUseNativeDialog, !UseNativeFileDialogs());
        // The toolkit's flag is the reverse of the caller's: without ofOverwritePrompt the
        // question about replacing a file is switched off.
        m_dialog->setOption(QFileDialog::DontConfirmOverwrite, !m_options.testFlag(ofOverwritePrompt));
        // Only an open dialog with ofFileMustExist insists on an existing file. A save dialog
        // accepts a new name whatever the flag says, since its target need not exist yet.
        m_dialog->setFileMode(m_isSaveDialog || !m_options.testFlag(ofFileMustExist) ? QFileDialog::AnyFile
                                                                                      : QFileDialog::ExistingFile);
        if (m_options.testFlag(ofCreatePrompt))
            m_dialog->setLabelText(QFileDialog::Accept, Localize(QStringLiteral("Create")));
    }

    bool m_isSaveDialog = false;
    std::unique_ptr<QFileDialog> m_dialog;
    QString m_fileName;
    QString m_filter;
    QString m_initialDir;
    QString m_title;
    // Neither default flag is read by applyOptions, so until SetOptions is called an open dialog
    // accepts names that do not exist and a save dialog does not ask before overwriting.
    TOpenOptions m_options = ofHideReadOnly | ofEnableSizing;
    TOpenOptionsEx m_optionsEx;
};

class TOptionDialogVcl : public IOptionDialog
{
public:
    using Interfaces = InterfaceList<IOptionDialog>;

    // Blocks until the form is closed; the answer is read while the form is still alive on the
    // stack.
    int GetOption(const QString &caption, const QString &prompt, const QStringList &options,
                  int defaultAction, int cancelAction) override
    {
        TfrmOptionDialog form(caption, prompt, options, defaultAction, cancelAction);
        form.exec();
        return form.OptionResult();
    }
};

} // namespace

namespace optiondialog {
void initialize()
{
    RegisterServiceFactory<TNewObjectServiceFactory<TOptionDialogVcl>>();
    RegisterServiceFactory<TNewObjectServiceFactory<TOpenDialogVcl>>();
}
} // namespace optiondialog

} // namespace vmx
