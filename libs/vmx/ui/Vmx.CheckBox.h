#pragma once
// Check box, radio button and group box of forms built in code.
#include "Vmx.Events.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>

namespace vmx {

class TVmxCheckBox : public QCheckBox
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE setText)
    Q_PROPERTY(bool Checked READ isChecked WRITE setChecked)
    Q_PROPERTY(vmx::TNotifyEvent OnClick MEMBER m_onClick)
public:
    Q_INVOKABLE explicit TVmxCheckBox(QWidget *parent = nullptr);

private:
    TNotifyEvent m_onClick;
};

class TVmxRadioButton : public QRadioButton
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE setText)
    Q_PROPERTY(bool Checked READ isChecked WRITE setChecked)
    Q_PROPERTY(vmx::TNotifyEvent OnClick MEMBER m_onClick)
public:
    Q_INVOKABLE explicit TVmxRadioButton(QWidget *parent = nullptr);

private:
    TNotifyEvent m_onClick;
};

class TVmxGroupBox : public QGroupBox
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ title WRITE setTitle)
public:
    Q_INVOKABLE explicit TVmxGroupBox(QWidget *parent = nullptr);
};

} // namespace vmx
