#pragma once
// Commands and menus described without any toolkit: a view model fills an action list and flat
// menus whose items name their parent item and their action; the bar builder turns them into
// the window's menus and toolbars and follows the actions' property notices. A view model only
// sets Enabled, Visible or Caption, and every item showing the action follows.
#include "Vmx.Events.h"
#include "Vmx.NotifyPropertyChanged.h"
#include "Vmx.ObjectList.h"
#include "Vmx.ValueTypes.h"

namespace vmx {

class TVmxAction : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString DefaultCaption READ DefaultCaption WRITE SetDefaultCaption)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(QString ImageName READ ImageName WRITE SetImageName)
    Q_PROPERTY(vmx::TNotifyEvent OnExecute READ OnExecute WRITE SetOnExecute)
    Q_PROPERTY(vmx::TShortCut Shortcut READ Shortcut WRITE SetShortcut)

public:
    Q_INVOKABLE explicit TVmxAction(QObject *parent = nullptr);

    // Each setter does nothing for the current value (texts compare case-sensitively) and
    // otherwise announces its property.
    const QString &Name() const { return m_name; }
    void SetName(const QString &value);
    const QString &Caption() const { return m_caption; }
    void SetCaption(const QString &value);
    // The caption as given at creation, before translation; setting it sets Caption too.
    const QString &DefaultCaption() const { return m_defaultCaption; }
    void SetDefaultCaption(const QString &value);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool value);
    bool Visible() const { return m_visible; }
    void SetVisible(bool value);
    const QString &ImageName() const { return m_imageName; }
    void SetImageName(const QString &value);
    // Unchanged when the method is the same, whatever object it is bound to.
    const TNotifyEvent &OnExecute() const { return m_onExecute; }
    void SetOnExecute(const TNotifyEvent &value);
    TShortCut Shortcut() const { return m_shortcut; }
    void SetShortcut(TShortCut value);

    // Runs the command; false when it has none.
    bool Execute() { return m_onExecute.Invoke(this); }

private:
    QString m_name;
    QString m_caption;
    QString m_defaultCaption;
    bool m_enabled = true;
    bool m_visible = true;
    QString m_imageName;
    TNotifyEvent m_onExecute;
    TShortCut m_shortcut;
};

class TVmxActionList : public TVmxObjectList<TVmxAction>
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TVmxActionList(QObject *parent = nullptr);

    // Sets Name, DefaultCaption (and so Caption), ImageName, OnExecute and Shortcut in this
    // order and appends the action.
    TVmxAction *Add(const QString &name, const QString &defaultCaption, const QString &imageName,
                    const TNotifyEvent &onExecute, TShortCut shortcut = TShortCut());
    TVmxAction *Add(const QString &name, const QString &defaultCaption, const QString &imageName,
                    TShortCut shortcut = TShortCut());
    // The first action of exactly that name (case-sensitive); nullptr when none.
    TVmxAction *GetItemByName(const QString &name) const;
    TVmxAction *ItemByName(const QString &name) const { return GetItemByName(name); }
};

class TVmxMenuItem : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(QString ParentName READ ParentName WRITE SetParentName)
    Q_PROPERTY(QString ActionName READ ActionName WRITE SetActionName)
    Q_PROPERTY(QString DefaultCaption READ DefaultCaption WRITE SetDefaultCaption)
    Q_PROPERTY(QString ImageName READ ImageName WRITE SetImageName)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool IsSeparator READ IsSeparator WRITE SetIsSeparator)
    Q_PROPERTY(bool IsSubItem READ IsSubItem WRITE SetIsSubItem)

public:
    Q_INVOKABLE explicit TVmxMenuItem(QObject *parent = nullptr);

    const QString &Name() const { return m_name; }
    void SetName(const QString &value);
    // The item this one hangs under; empty for a top-level item.
    const QString &ParentName() const { return m_parentName; }
    void SetParentName(const QString &value);
    // The action shown; empty for sub-menus and separators.
    const QString &ActionName() const { return m_actionName; }
    void SetActionName(const QString &value);
    // Setting it sets Caption too.
    const QString &DefaultCaption() const { return m_defaultCaption; }
    void SetDefaultCaption(const QString &value);
    const QString &ImageName() const { return m_imageName; }
    void SetImageName(const QString &value);
    const QString &Caption() const { return m_caption; }
    void SetCaption(const QString &value);
    bool IsSeparator() const { return m_isSeparator; }
    void SetIsSeparator(bool value);
    // An item that only opens a sub-menu.
    bool IsSubItem() const { return m_isSubItem; }
    void SetIsSubItem(bool value);

private:
    QString m_name;
    QString m_parentName;
    QString m_actionName;
    QString m_defaultCaption;
    QString m_imageName;
    QString m_caption;
    bool m_isSeparator = false;
    bool m_isSubItem = false;
};

// A menu as a flat list in the order added; the tree is given by ParentName only. Parents are
// always added before their children, so the menu can be built in one pass in list order.
class TVmxMenu : public TVmxObjectList<TVmxMenuItem>
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TVmxMenu(QObject *parent = nullptr);

    // Each fails the assertion "Assertion failure" when a non-empty ParentName names no item
    // of the menu yet.
    TVmxMenuItem *Add(const QString &name, const QString &parentName, const QString &actionName,
                      const QString &defaultCaption, const QString &imageName = QString());
    TVmxMenuItem *AddSubItem(const QString &name, const QString &parentName, const QString &defaultCaption,
                             const QString &imageName = QString());
    TVmxMenuItem *AddSeparator(const QString &parentName);
    // The items whose ParentName equals Name without regard to case; the top-level items for
    // an empty Name.
    int ChildCount(const QString &name) const;
    // The first item of that name without regard to case; nullptr when none.
    TVmxMenuItem *GetItemByName(const QString &name) const;

private:
    TVmxMenuItem *append(const QString &parentName, std::unique_ptr<TVmxMenuItem> item);
};

} // namespace vmx
