#pragma once
// The one-line text box and the integer spin box of forms built in code.
#include "Vmx.Events.h"
#include "Vmx.ValueTypes.h"

#include <QLineEdit>
#include <QSpinBox>

namespace vmx {

enum TBorderStyle { bsNone, bsSingle };

class TVmxEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ text WRITE setText)
    Q_PROPERTY(bool ReadOnly READ isReadOnly WRITE setReadOnly)
    Q_PROPERTY(vmx::TColor Color READ Color WRITE SetColor)
    Q_PROPERTY(int BorderStyle READ BorderStyle WRITE SetBorderStyle)
    Q_PROPERTY(QChar PasswordChar READ PasswordChar WRITE SetPasswordChar)
    Q_PROPERTY(vmx::TNotifyEvent OnChange MEMBER m_onChange)
public:
    Q_INVOKABLE explicit TVmxEdit(QWidget *parent = nullptr);

    TColor Color() const;
    void SetColor(TColor value);
    // Kept for the views that set it; the frame follows the style.
    int BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(int value) { m_borderStyle = value; }
    // A character other than NUL hides the text.
    QChar PasswordChar() const { return m_passwordChar; }
    void SetPasswordChar(QChar value);

private:
    int m_borderStyle = bsSingle;
    QChar m_passwordChar;
    TNotifyEvent m_onChange;
};

class TVmxSpinEdit : public QSpinBox
{
    Q_OBJECT
    Q_PROPERTY(int Value READ value WRITE setValue)
    Q_PROPERTY(bool ReadOnly READ isReadOnly WRITE setReadOnly)
    Q_PROPERTY(vmx::TColor Color READ Color WRITE SetColor)
    Q_PROPERTY(int BorderStyle READ BorderStyle WRITE SetBorderStyle)
    Q_PROPERTY(int Min READ minimum WRITE setMinimum)
    Q_PROPERTY(int Max READ maximum WRITE setMaximum)
    Q_PROPERTY(vmx::TNotifyEvent OnChange MEMBER m_onChange)
public:
    Q_INVOKABLE explicit TVmxSpinEdit(QWidget *parent = nullptr);

    TColor Color() const;
    void SetColor(TColor value);
    int BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(int value) { m_borderStyle = value; }

private:
    int m_borderStyle = bsSingle;
    TNotifyEvent m_onChange;
};

// The base colour of an editing control as a colour value, and back.
TColor EditColor(const QWidget *control);
void SetEditColor(QWidget *control, TColor color);

} // namespace vmx
