/*
 * Maps the style, text, item and auto-complete properties onto the toolkit's combo box. Text
 * changes reach the OnChange handler through a guarded call. Opening and closing the list maintain
 * the flag that IsDroppedDown reads.
 */
#include "Vmx.ComboBox.h"

#include "Vmx.Exceptions.h"

#include <QCompleter>
#include <QLineEdit>
#include <QMetaObject>

namespace vmx {

TVmxComboBox::TVmxComboBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    connect(this, &QComboBox::currentTextChanged, this, [this] { GuardedCall([this] { m_onChange.Invoke(this); }); });
}

TVmxComboBox::TComboBoxStyle TVmxComboBox::Style() const
{
    return isEditable() ? csDropDown : csDropDownList;
}

void TVmxComboBox::SetStyle(TComboBoxStyle value)
{
    setEditable(value != csDropDownList);
    if (isEditable())
        setInsertPolicy(QComboBox::NoInsert);
}

void TVmxComboBox::SetText(const QString &text)
{
    // A fixed list can only select: text that matches no item exactly, case included, gives index
    // -1 and so no selection.
    if (isEditable()) {
        setEditText(text);
    } else {
        setCurrentIndex(findText(text));
    }
}

QStringList TVmxComboBox::Items() const
{
    QStringList items;
    for (int i = 0; i < count(); ++i)
        items.append(itemText(i));
    return items;
}

void TVmxComboBox::SetItems(const QStringList &items)
{
    // Taken before clear(), which empties the edit line; adding items would then put the first one
    // there.
    const QString text = currentText();
    clear();
    addItems(items);
    if (isEditable())
        setEditText(text);
}

bool TVmxComboBox::AutoComplete() const
{
    return completer() != nullptr;
}

void TVmxComboBox::SetAutoComplete(bool value)
{
    if (isEditable() && !value)
        setCompleter(nullptr);
}

void TVmxComboBox::showPopup()
{
    // Runs before the list opens, so items the handler sets are already in it.
    m_onDropDown.Invoke(this);
    QComboBox::showPopup();
    m_droppedDown = true;
}

void TVmxComboBox::hidePopup()
{
    QComboBox::hidePopup();
    // Cleared by a queued call, so that the key or click that closed the list still sees the
    // list as open while it is handled.
    QMetaObject::invokeMethod(this, [this] { m_droppedDown = false; }, Qt::QueuedConnection);
}

} // namespace vmx
