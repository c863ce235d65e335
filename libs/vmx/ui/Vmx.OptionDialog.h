#pragma once
// One question with any number of answers as buttons in a row, and the file dialogs.
#include "Vmx.Forms.h"

#include <QList>

namespace vmx {

class TVmxButton;
class TVmxLabel;
class TVmxPanel;

class TfrmOptionDialog : public TViewForm
{
    Q_OBJECT
public:
    TfrmOptionDialog(const QString &caption, const QString &prompt, const QStringList &options,
                     int defaultAction, int cancelAction, QWidget *owner = nullptr);

    // The index of the answer that closed the dialog, CancelAction for any other way out.
    int OptionResult() const;

    QList<TVmxButton *> Buttons;
    TVmxLabel *PromptLabel = nullptr;
    TVmxPanel *PromptPanel = nullptr;
    TVmxPanel *ButtonPanel = nullptr;
    int CancelAction;
    int DefaultAction;
    QString Prompt;
    int Result = -1;

protected:
    void showEvent(QShowEvent *event) override;
};

namespace optiondialog {
// Registers the option dialog and the file dialog services.
void initialize();
} // namespace optiondialog

} // namespace vmx
