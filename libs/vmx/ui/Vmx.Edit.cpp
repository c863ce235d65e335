/*
 * Text box and spin box whose text or value changes are passed on to an OnChange handler with the
 * control as sender, and whose colour is kept in the palette's Base role.
 */
#include "Vmx.Edit.h"

#include "Vmx.ControlTools.h"
#include "Vmx.Exceptions.h"

#include <QPalette>

namespace vmx {

TColor EditColor(const QWidget *control)
{
    const QColor c = control->palette().color(QPalette::Base);
    return TColor::FromRgb(c.red(), c.green(), c.blue());
}

void SetEditColor(QWidget *control, TColor color)
{
    QPalette palette = control->palette();
    palette.setColor(QPalette::Base, ToQColor(color));
    control->setPalette(palette);
}

TVmxEdit::TVmxEdit(QWidget *parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, [this] { GuardedCall([this] { m_onChange.Invoke(this); }); });
}

TColor TVmxEdit::Color() const
{
    return EditColor(this);
}

void TVmxEdit::SetColor(TColor value)
{
    SetEditColor(this, value);
}

void TVmxEdit::SetPasswordChar(QChar value)
{
    m_passwordChar = value;
    // A '*' and a '#' look the same: Password mode draws the style's own mask, and the character
    // is only kept for PasswordChar.
    setEchoMode(value.isNull() ? QLineEdit::Normal : QLineEdit::Password);
}

TVmxSpinEdit::TVmxSpinEdit(QWidget *parent) : QSpinBox(parent)
{
    connect(this, &QSpinBox::valueChanged, this, [this] { GuardedCall([this] { m_onChange.Invoke(this); }); });
}

TColor TVmxSpinEdit::Color() const
{
    return EditColor(this);
}

void TVmxSpinEdit::SetColor(TColor value)
{
    SetEditColor(this, value);
}

} // namespace vmx
