#pragma once
// The combo box of forms built in code: the platform style names, and an open state that
// stays set until the events that closed the list have been handled.
#include "Vmx.Events.h"

#include <QComboBox>

namespace vmx {

class TVmxComboBox : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(TComboBoxStyle Style READ Style WRITE SetStyle)
    Q_PROPERTY(QString Text READ currentText WRITE SetText)
    Q_PROPERTY(int ItemIndex READ currentIndex WRITE setCurrentIndex)
    Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
    Q_PROPERTY(int DropDownCount READ maxVisibleItems WRITE setMaxVisibleItems)
    Q_PROPERTY(bool AutoComplete READ AutoComplete WRITE SetAutoComplete)
    Q_PROPERTY(vmx::TNotifyEvent OnChange MEMBER m_onChange)
    Q_PROPERTY(vmx::TNotifyEvent OnDropDown MEMBER m_onDropDown)
public:
    enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
    Q_ENUM(TComboBoxStyle)

    Q_INVOKABLE explicit TVmxComboBox(QWidget *parent = nullptr);

    // Editable styles read csDropDown, the fixed list csDropDownList.
    TComboBoxStyle Style() const;
    void SetStyle(TComboBoxStyle value);
    void SetText(const QString &text);
    QStringList Items() const;
    void SetItems(const QStringList &items);
    bool AutoComplete() const;
    void SetAutoComplete(bool value);

    bool IsDroppedDown() const { return m_droppedDown; }

    void showPopup() override;
    void hidePopup() override;

private:
    bool m_droppedDown = false;
    TNotifyEvent m_onChange;
    TNotifyEvent m_onDropDown;
};

} // namespace vmx
