#include "Vmx.CheckBox.h"

namespace vmx {

TVmxCheckBox::TVmxCheckBox(QWidget *parent) : QCheckBox(parent)
{
}

TVmxRadioButton::TVmxRadioButton(QWidget *parent) : QRadioButton(parent)
{
    setAutoFillBackground(false);
}

TVmxGroupBox::TVmxGroupBox(QWidget *parent) : QGroupBox(parent)
{
}

} // namespace vmx
