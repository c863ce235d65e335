/*
 * Stores the properties of actions and menu items and announces their changes, and builds the
 * lists that hold them. Most setters go through change(), while those for DefaultCaption also pass
 * the text on to Caption. The Add methods fill a new item completely before it joins its list, and
 * the menu ones all end in append(), which requires the parent to be present already. Action names
 * are matched exactly, menu names without regard to case.
 */
#include "Vmx.Actions.h"

#include "Vmx.Assert.h"

namespace vmx {

namespace {

// Stores the value and announces the property, unless the value is unchanged.
template <class T>
void change(TNotifyPropertyChanged &obj, T &field, const T &value, const char *name)
{
    // Also ends a round trip: a listener that writes the same value back causes no further notice.
    if (field == value)
        return;
    // Stored before the notice, so a listener reading the property gets the new value. The name
    // travels as plain text that the compiler does not check against the declared property, so a
    // rename has to be made in both places.
    field = value;
    obj.NotifyPropertyChanged(QString::fromLatin1(name));
}

} // namespace

// ---- Action ------------------------------------------------------------------------------

TVmxAction::TVmxAction(QObject *parent) : TNotifyPropertyChanged(parent) {}

void TVmxAction::SetName(const QString &value)
{
    change(*this, m_name, value, "Name");
}

void TVmxAction::SetCaption(const QString &value)
{
    change(*this, m_caption, value, "Caption");
}

void TVmxAction::SetDefaultCaption(const QString &value)
{
    // Setting the same default again leaves a translated caption alone. With default "File" and
    // caption "Datei", another "File" changes nothing, while "Open" replaces both.
    if (m_defaultCaption == value)
        return;
    m_defaultCaption = value;
    NotifyPropertyChanged(QStringLiteral("DefaultCaption"));
    // Comes second, so a listener to the Caption notice already finds the new default. When the
    // caption has this text already, only the DefaultCaption notice is sent.
    SetCaption(value);
}

void TVmxAction::SetEnabled(bool value)
{
    change(*this, m_enabled, value, "Enabled");
}

void TVmxAction::SetVisible(bool value)
{
    change(*this, m_visible, value, "Visible");
}

void TVmxAction::SetImageName(const QString &value)
{
    change(*this, m_imageName, value, "ImageName");
}

void TVmxAction::SetOnExecute(const TNotifyEvent &value)
{
    // Written out instead of using change() because only the method is compared, not the object it
    // is bound to.
    if (value.Method() == m_onExecute.Method())
        return;
    m_onExecute = value;
    NotifyPropertyChanged(QStringLiteral("OnExecute"));
}

void TVmxAction::SetShortcut(TShortCut value)
{
    change(*this, m_shortcut, value, "Shortcut");
}

// ---- Action list -------------------------------------------------------------------------

TVmxActionList::TVmxActionList(QObject *parent) : TVmxObjectList<TVmxAction>(true, parent) {}

TVmxAction *TVmxActionList::Add(const QString &name, const QString &defaultCaption, const QString &imageName,
                                const TNotifyEvent &onExecute, TShortCut shortcut)
{
    auto action = std::make_unique<TVmxAction>();
    action->SetName(name);
    action->SetDefaultCaption(defaultCaption);
    action->SetImageName(imageName);
    action->SetOnExecute(onExecute);
    action->SetShortcut(shortcut);
    // Taken before the move, which leaves the unique_ptr empty. The returned pointer does not own
    // the action.
    TVmxAction *added = action.get();
    AddCreated(std::move(action));
    return added;
}

TVmxAction *TVmxActionList::Add(const QString &name, const QString &defaultCaption, const QString &imageName,
                                TShortCut shortcut)
{
    // The empty handler leaves the action without a command, so its Execute() answers false.
    return Add(name, defaultCaption, imageName, TNotifyEvent(), shortcut);
}

TVmxAction *TVmxActionList::GetItemByName(const QString &name) const
{
    // Add does not check for duplicates, so a later action of the same name cannot be reached
    // through this search.
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->Name() == name)
            return Items(i);
    return nullptr;
}

// ---- Menu item ---------------------------------------------------------------------------

TVmxMenuItem::TVmxMenuItem(QObject *parent) : TNotifyPropertyChanged(parent) {}

void TVmxMenuItem::SetName(const QString &value)
{
    change(*this, m_name, value, "Name");
}

void TVmxMenuItem::SetParentName(const QString &value)
{
    change(*this, m_parentName, value, "ParentName");
}

void TVmxMenuItem::SetActionName(const QString &value)
{
    change(*this, m_actionName, value, "ActionName");
}

void TVmxMenuItem::SetDefaultCaption(const QString &value)
{
    // Works as for actions: an unchanged default must not overwrite a caption set since.
    if (m_defaultCaption == value)
        return;
    m_defaultCaption = value;
    NotifyPropertyChanged(QStringLiteral("DefaultCaption"));
    SetCaption(value);
}

void TVmxMenuItem::SetImageName(const QString &value)
{
    change(*this, m_imageName, value, "ImageName");
}

void TVmxMenuItem::SetCaption(const QString &value)
{
    change(*this, m_caption, value, "Caption");
}

void TVmxMenuItem::SetIsSeparator(bool value)
{
    change(*this, m_isSeparator, value, "IsSeparator");
}

void TVmxMenuItem::SetIsSubItem(bool value)
{
    change(*this, m_isSubItem, value, "IsSubItem");
}

// ---- Menu --------------------------------------------------------------------------------

TVmxMenu::TVmxMenu(QObject *parent) : TVmxObjectList<TVmxMenuItem>(true, parent) {}

TVmxMenuItem *TVmxMenu::append(const QString &parentName, std::unique_ptr<TVmxMenuItem> item)
{
    // Checked before the item joins the list, so an item naming itself as parent fails too, unless
    // an earlier item has that name. An empty name means top level and needs no search.
    Assert(parentName.isEmpty() || GetItemByName(parentName) != nullptr);
    TVmxMenuItem *added = item.get();
    AddCreated(std::move(item));
    return added;
}

TVmxMenuItem *TVmxMenu::Add(const QString &name, const QString &parentName, const QString &actionName,
                            const QString &defaultCaption, const QString &imageName)
{
    auto item = std::make_unique<TVmxMenuItem>();
    item->SetName(name);
    item->SetParentName(parentName);
    item->SetActionName(actionName);
    item->SetDefaultCaption(defaultCaption);
    item->SetImageName(imageName);
    return append(parentName, std::move(item));
}

TVmxMenuItem *TVmxMenu::AddSubItem(const QString &name, const QString &parentName, const QString &defaultCaption,
                                   const QString &imageName)
{
    // The action name stays empty, as the item only opens its sub-menu.
    auto item = std::make_unique<TVmxMenuItem>();
    item->SetName(name);
    item->SetParentName(parentName);
    item->SetDefaultCaption(defaultCaption);
    item->SetImageName(imageName);
    item->SetIsSubItem(true);
    return append(parentName, std::move(item));
}

TVmxMenuItem *TVmxMenu::AddSeparator(const QString &parentName)
{
    // A separator gets no name and so cannot serve as a parent: append() reads an empty parent
    // name as top level.
    auto item = std::make_unique<TVmxMenuItem>();
    item->SetParentName(parentName);
    item->SetIsSeparator(true);
    return append(parentName, std::move(item));
}

int TVmxMenu::ChildCount(const QString &name) const
{
    // Counts direct children only, separators included. With File at top level and two items whose
    // parents are written "File" and "file", the name "FILE" gives 2 and an empty name gives 1.
    int count = 0;
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->ParentName().compare(name, Qt::CaseInsensitive) == 0)
            ++count;
    return count;
}

TVmxMenuItem *TVmxMenu::GetItemByName(const QString &name) const
{
    // Compares the same way as ChildCount, so a parent accepted by append() in another spelling
    // still has its children counted. Unnamed separators match an empty name.
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->Name().compare(name, Qt::CaseInsensitive) == 0)
            return Items(i);
    return nullptr;
}

} // namespace vmx
