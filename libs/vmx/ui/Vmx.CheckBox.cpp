#include "Vmx.CheckBox.h"

#include "Vmx.Exceptions.h"

namespace vmx {

// A check box announces a click whenever its state changes, also when set from code.
TVmxCheckBox::TVmxCheckBox(QWidget *parent) : QCheckBox(parent)
{
    connect(this, &QCheckBox::toggled, this, [this] { GuardedCall([this] { m_onClick.Invoke(this); }); });
}

TVmxRadioButton::TVmxRadioButton(QWidget *parent) : QRadioButton(parent)
{
    setAutoFillBackground(false);
    connect(this, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            GuardedCall([this] { m_onClick.Invoke(this); });
    });
}

TVmxGroupBox::TVmxGroupBox(QWidget *parent) : QGroupBox(parent)
{
}

void TVmxGroupBox::resizeEvent(QResizeEvent *event)
{
    QGroupBox::resizeEvent(event);
    GuardedCall([this] { m_onResize.Invoke(this); });
}

} // namespace vmx
