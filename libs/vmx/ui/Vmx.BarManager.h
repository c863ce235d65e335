#pragma once
// Turns the toolkit-neutral actions and menus of a view model into the window's menu bar,
// toolbars and popup menus. Every bar item stays bound to what it shows: an action's Caption,
// Enabled, Visible and Shortcut reach each item showing it at once.
//
// Names: the menu bar "bar_MainMenu", a toolbar "bar_" + its item name, a menu or popup item
// its bar's (or popup's) prefix + "_" + its item name, a toolbar button "tbitem_" + its item
// name. A popup's prefix is its name + "_" + a process-wide count of popups built.
#include <QAction>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPalette>
#include <QStringList>

#include "Vmx.UI.ImageTools.h"

#include <functional>
#include <optional>

class QMenu;
class QMenuBar;
class QToolBar;
class QWidget;

namespace vmx {

class TVmxActionList;
class TVmxMenu;

// The bars of a window and the glyph lists they draw from; the window's child "BarManager".
// The five lists stay index-aligned: an item's ImageIndex names its picture in each.
class TBarManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool LargeIcons READ LargeIcons WRITE SetLargeIcons)
public:
    explicit TBarManager(QWidget *owner);

    QMenuBar *MainMenu() const { return m_mainMenu; }
    void SetMainMenu(QMenuBar *bar) { m_mainMenu = bar; }
    // The toolbars in the order built.
    QList<QToolBar *> Toolbars() const;
    QToolBar *FindBar(const QString &name) const;

    int SmallSize() const { return m_smallSize; }
    int LargeSize() const { return m_largeSize; }
    bool LargeIcons() const { return m_largeIcons; }
    // The toolbars built so far take the large or the small glyphs at once.
    void SetLargeIcons(bool on);

    TVmxImageList &Images() { return m_images; }
    TVmxImageList &DisabledImages() { return m_disabledImages; }
    TVmxImageList &HotImages() { return m_hotImages; }
    TVmxImageList &LargeImages() { return m_largeImages; }
    TVmxImageList &DisabledLargeImages() { return m_disabledLargeImages; }

    // Loads the glyph of that name into the five lists; its index, or -1 for an empty name.
    int AddGlyph(const QString &imageName);
    // The icon of an image index at the small or the large size.
    QIcon Icon(int imageIndex, bool large) const;

private:
    QMenuBar *m_mainMenu = nullptr;
    int m_smallSize;
    int m_largeSize;
    bool m_largeIcons = false;
    TVmxImageList m_images, m_disabledImages, m_hotImages, m_largeImages, m_disabledLargeImages;
};

// The window's own actions made from a TVmxActionList: its child "MainActions". They carry the
// keyboard shortcuts; bar items only show and trigger them.
class TActionListVcl : public QObject
{
    Q_OBJECT
public:
    explicit TActionListVcl(QWidget *owner);
    QList<QAction *> Actions() const { return m_actions; }
    // The action of that name without regard to letter case; null when none.
    QAction *Find(const QString &name) const;
    void Clear();
    void Add(QAction *action) { m_actions.append(action); }

private:
    QList<QAction *> m_actions;
};

// A list of recent files at the end of a sub-menu: at most 10 entries; a click on an entry
// with a text hands that text to the handler. Items is bound to a string-list property.
class TRecentItemsList : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
public:
    static constexpr int MaxItems = 10;
    TRecentItemsList(QMenu *menu, std::function<void(const QString &)> onFileName);

    QStringList Items() const { return m_items; }
    void SetItems(const QStringList &items);
    // The entries shown, in order.
    QList<QAction *> Entries() const { return m_entries; }
    void Click(int index);

private:
    QMenu *m_menu;
    std::function<void(const QString &)> m_onFileName;
    QStringList m_items;
    QList<QAction *> m_entries;
};

TBarManager *GetBarManager(QWidget *owner);
TActionListVcl *GetActionList(QWidget *owner);
// Replaces the window's actions by one per TVmxAction, bound to it.
void RecreateActions(TVmxActionList *actions, TActionListVcl *actionList);

// Builds the glyph lists, the actions, the menu bar (put on the owner when it is a main
// window) and the toolbars. "Action not found: ", "Bar not found: " and a nameless item fail
// as assertions: menus are program data.
void CreateMainMenu(TVmxActionList *actions, TVmxMenu *mainMenu, TVmxMenu *toolbars, QWidget *owner);
// Fills a popup menu from a menu; the actions are the owner's as they are.
void InitPopupMenu(TVmxActionList *actions, TVmxMenu *menu, QMenu *popup, QWidget *owner);
// Adds a recent-files list under every sub-menu item of the bars (a TBarManager) or of a popup
// (a QMenu) whose name ends with Suffix; Items follows the source's string-list property.
QList<TRecentItemsList *> AddRecentFilesMenu(QObject *barComponent, const QString &suffix, QObject *source,
                                             const QString &sourcePropertyName,
                                             std::function<void(const QString &)> onFileName);
// The look-and-feel choices: the toolkit's styles, then our palettes.
QStringList GetLookAndFeelNames();

// The palettes offered beside the styles.
inline const QString LightPaletteName = QStringLiteral("Light");
inline const QString DarkPaletteName = QStringLiteral("Dark");
// The palette a look-and-feel name stands for (either name above, in any letter case); none
// for a style's name, whose own palette is shown.
std::optional<QPalette> LookAndFeelPalette(const QString &name);

namespace barmanager {
void initialize();
} // namespace barmanager

} // namespace vmx
