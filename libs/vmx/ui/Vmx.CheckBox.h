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
    // Persisted by forms that let the user size the box with a splitter.
    Q_PROPERTY(int Height READ height WRITE SetHeight)
    Q_PROPERTY(vmx::TNotifyEvent OnResize MEMBER m_onResize)
public:
    Q_INVOKABLE explicit TVmxGroupBox(QWidget *parent = nullptr);

    // The height the box keeps in an align layout (a splitter changes it the same way).
    void SetHeight(int value) { setFixedHeight(value); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    TNotifyEvent m_onResize;
};

} // namespace vmx
