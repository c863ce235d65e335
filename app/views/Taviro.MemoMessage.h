#pragma once
// A modal window for texts too long for a message box: a title line, the text in a read-only
// memo that scrolls both ways, and a Close button that Enter and Escape both press.
#include "Vmx.Forms.h"

namespace vmx {
class TVmxButton;
class TVmxLabel;
class TVmxMemo;
class TVmxPanel;
} // namespace vmx

namespace taviro {

class TfrmMemoMessage : public vmx::TViewForm
{
    Q_OBJECT
public:
    explicit TfrmMemoMessage(QWidget *owner = nullptr);

    vmx::TVmxPanel *pnlMain = nullptr;
    vmx::TVmxMemo *mmoMessage = nullptr;
    vmx::TVmxLabel *lblTitle = nullptr;
    vmx::TVmxPanel *pnlBottom = nullptr;
    vmx::TVmxButton *btnClose = nullptr;

    void InitControls();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void applyMetrics();
};

// Shows the window modally and frees it afterwards.
void ShowMemoMessage(const QString &Caption, const QString &Title, const QString &Text);

namespace memo_message {
// Serves the core's memo dialog with this window.
void initialize();
} // namespace memo_message

} // namespace taviro
