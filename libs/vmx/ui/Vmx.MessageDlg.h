#pragma once
// The program's message box, built in code from a message, a type and a set of buttons and
// sized from the font's average character. Ctrl+C copies its whole content as text.
#include "Vmx.Dialogs.h"
#include "Vmx.Forms.h"

#include <memory>

namespace vmx {

class TVmxLabel;

class TMessageForm : public TViewForm
{
    Q_OBJECT
public:
    explicit TMessageForm(QWidget *owner = nullptr);

    TVmxLabel *Message = nullptr;
    QString MessageText;

    // The text Ctrl+C puts on the clipboard: the caption, the message and the buttons' captions
    // between lines of 27 hyphens, CR LF at each line end.
    QString DialogText() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// The default button is OK when present, else Yes, else Retry; the cancel button Cancel, else
// No, else OK.
std::unique_ptr<TMessageForm> CreateMessageDialog(const QString &msg, TMsgDlgType type,
                                                  TMsgDlgButtons buttons);
// Places (X, Y of 0 or more), shows modally and answers the modal result; the form is freed.
int DoMessageDlgPosHelp(std::unique_ptr<TMessageForm> form, int helpCtx, int x, int y,
                        const QString &helpFileName);

namespace messagedlg {
void initialize();
} // namespace messagedlg

} // namespace vmx
