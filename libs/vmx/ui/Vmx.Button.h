#pragma once
// The push button of forms built in code: a modal result that closes its dialog, a cancel
// switch for Esc, and a width that can follow its caption.
#include "Vmx.Events.h"

#include <QPushButton>

namespace vmx {

class TVmxButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool AutoWidth READ AutoWidth WRITE SetAutoWidth)
    Q_PROPERTY(int ModalResult READ ModalResult WRITE SetModalResult)
    Q_PROPERTY(bool Default READ isDefault WRITE setDefault)
    Q_PROPERTY(bool Cancel READ Cancel WRITE SetCancel)
    Q_PROPERTY(vmx::TNotifyEvent OnClick MEMBER m_onClick)
public:
    Q_INVOKABLE explicit TVmxButton(QWidget *parent = nullptr);

    QString Caption() const { return text(); }
    // Follows the caption's width when AutoWidth is on.
    void SetCaption(const QString &caption);
    bool AutoWidth() const { return m_autoWidth; }
    void SetAutoWidth(bool value);
    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int value) { m_modalResult = value; }
    bool Cancel() const { return m_cancel; }
    void SetCancel(bool value) { m_cancel = value; }

    // The caption's width (mnemonic markers removed) + 3 × "R" + 16, at least a command button.
    int GetOptimalWidth() const;
    // Keeps position and height; the width becomes GetOptimalWidth.
    void AdjustWidth();

    // The caption as it is measured: "&" removed, "&&" kept as one "&", a trailing single "&"
    // counted as "_", an empty result as one blank.
    static QString MeasuredCaption(const QString &caption);

protected:
    void changeEvent(QEvent *event) override;

private:
    void clickedWithResult();

    bool m_autoWidth = false;
    bool m_cancel = false;
    int m_modalResult = 0;
    TNotifyEvent m_onClick;
};

} // namespace vmx
