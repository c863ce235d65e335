/*
 * Builds a window's actions, main menu, toolbars and popup menus as Qt objects from lists of
 * definitions, and supplies their glyphs and the palettes. CreateMainMenu finds or makes the
 * owner's TBarManager and TActionListVcl, recreates the actions, then builds the menu and the
 * toolbars, whose items look their actions up by name; the actions must therefore exist first. A
 * click on an item triggers its action, which executes the definition. Captions and states travel
 * the other way, through property bindings to the action and its changed signal to the items.
 * Object names tie the parts together, so their prefixes matter.
 */
#include "Vmx.BarManager.h"

#include "Vmx.Actions.h"
#include "Vmx.Assert.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.Exceptions.h"
#include "Vmx.UI.ImageTools.Intf.h"
#include "Vmx.UI.ImageTools.h"
#include "Vmx.Logging.h"
#include "Vmx.UI.Scaling.h"
#include "Vmx.UISettings.h"
#include "Vmx.ValueTypes.h"

#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>
#include <QToolBar>

#include <functional>

// The glyphs are compiled into this library, which the program links statically.
static void initGlyphResources()
{
    // Q_INIT_RESOURCE does not work inside a namespace, so this function stands outside vmx.
    // Without the call the linker may drop the resources of a static library.
    Q_INIT_RESOURCE(glyphs);
}

namespace vmx {

namespace {

// Counts the popups built so far; InitPopupMenu puts the number into item names to keep them
// apart.
int g_popupCount = 0;

// The key of a shortcut's virtual-key code; 0 for a code without a key here.
int virtualKeyToQt(int vk)
{
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        return vk; // the same codes
    // F1 to F24 are consecutive on both sides: 0x74 gives Key_F1 + 4, which is F5.
    if (vk >= 0x70 && vk <= 0x87)
        return Qt::Key_F1 + (vk - 0x70);
    // 0x65 gives Key_5, the same key as the digit row; the keypad is not told apart.
    if (vk >= 0x60 && vk <= 0x69)
        return Qt::Key_0 + (vk - 0x60); // the keypad digits
    switch (vk) {
    case 0x08: return Qt::Key_Backspace;
    case 0x09: return Qt::Key_Tab;
    case 0x0D: return Qt::Key_Return;
    case 0x1B: return Qt::Key_Escape;
    case 0x20: return Qt::Key_Space;
    case 0x21: return Qt::Key_PageUp;
    case 0x22: return Qt::Key_PageDown;
    case 0x23: return Qt::Key_End;
    case 0x24: return Qt::Key_Home;
    case 0x25: return Qt::Key_Left;
    case 0x26: return Qt::Key_Up;
    case 0x27: return Qt::Key_Right;
    case 0x28: return Qt::Key_Down;
    case 0x2D: return Qt::Key_Insert;
    case 0x2E: return Qt::Key_Delete;
    case 0x6A: return Qt::Key_Asterisk;
    // Where two codes share a line, the first is the keypad's key and the second the main
    // keyboard's.
    case 0x6B: case 0xBB: return Qt::Key_Plus;
    case 0x6D: case 0xBD: return Qt::Key_Minus;
    case 0x6F: case 0xBF: return Qt::Key_Slash;
    case 0xBC: return Qt::Key_Comma;
    case 0xBE: return Qt::Key_Period;
    default: return 0;
    }
}

QKeySequence toKeySequence(const TShortCut &shortcut)
{
    // The low byte holds the key code and the modifier flags are tested separately: 0x53 with
    // scCtrl becomes Ctrl+S. A code without a key gives an empty sequence, so modifiers alone
    // never make a shortcut.
    const int key = virtualKeyToQt(shortcut.Value & 0xFF);
    if (key == 0)
        return QKeySequence();
    int modifiers = 0;
    if (shortcut.Value & TShortCut::scShift)
        modifiers |= Qt::ShiftModifier;
    if (shortcut.Value & TShortCut::scCtrl)
        modifiers |= Qt::ControlModifier;
    if (shortcut.Value & TShortCut::scAlt)
        modifiers |= Qt::AltModifier;
    return QKeySequence(key | modifiers);
}

// A bar item shows its action: text (unless the menu item has its own), shortcut text, state
// and glyph follow the action whenever it changes.
void linkToAction(QAction *item, QAction *action, bool ownCaption, bool hintOnly)
{
    // Captures the pointers by value, since the lambda outlives this call inside the connection
    // below.
    const auto sync = [item, action, ownCaption, hintOnly] {
        if (hintOnly) {
            item->setToolTip(action->text());
        } else {
            if (!ownCaption)
                item->setText(action->text());
            // Shown beside the caption; the key itself belongs to the action alone, so one key
            // never triggers two items.
            item->setShortcut(action->shortcut());
            item->setShortcutContext(Qt::WidgetShortcut);
        }
        item->setEnabled(action->isEnabled());
        item->setVisible(action->isVisible());
    };
    // The changed signal tells only of later changes, so the present state is copied once here.
    sync();
    // The item is the context object, so the connection ends when either the item or the action is
    // deleted.
    QObject::connect(action, &QAction::changed, item, sync);
    // The item does no work of its own: its click is passed on, and the action's own triggered
    // handler runs.
    QObject::connect(item, &QAction::triggered, action, [action] { action->trigger(); });
}

// Where the items of one build go: the top-level menu (bar or popup) and the prefix of names.
struct TBuildTarget
{
    QWidget *top; // a QMenuBar or a QMenu
    QString prefix;
};

// Searches depth first and ignores case; the first match wins. It sees only items already added to
// the menu.
QAction *findItem(QWidget *menu, const QString &name)
{
    for (QAction *a : menu->actions()) {
        if (a->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return a;
        if (QMenu *sub = a->menu())
            if (QAction *found = findItem(sub, name))
                return found;
    }
    return nullptr;
}

void setGlyph(QAction *item, TBarManager *bars, const QString &imageName, bool large)
{
    if (imageName.isEmpty())
        return;
    const int index = bars->AddGlyph(imageName);
    // SetLargeIcons reads this property to make the icon again in the other size. An item without
    // an image never gets it and is skipped there.
    item->setProperty("ImageIndex", index);
    item->setIcon(bars->Icon(index, large));
}

// The menu item's own image wins, then its action's. An unknown action gives an empty name, for
// which setGlyph does nothing.
QString glyphName(const TVmxMenuItem *menuItem, TVmxActionList *actions)
{
    if (!menuItem->ImageName().isEmpty() || menuItem->ActionName().isEmpty())
        return menuItem->ImageName();
    const TVmxAction *action = actions->GetItemByName(menuItem->ActionName());
    return action ? action->ImageName() : QString();
}

// Works in one pass over the definitions. A child finds its parent among the items already built,
// so a parent must come before its children in the list.
void buildItems(TVmxActionList *actions, TVmxMenu *menu, const TBuildTarget &target, TActionListVcl *actionList,
                TBarManager *bars)
{
    bool previousWasSeparator = false;
    for (int i = 0; i < menu->Count(); ++i) {
        TVmxMenuItem *menuItem = menu->Items(i);
        const bool separator = menuItem->IsSeparator();
        if (separator) {
            // A separator is only remembered and drawn before the next item that is built. Several
            // in a row make one line, and one at the end makes none.
            previousWasSeparator = true;
            continue;
        }
        Assert(!menuItem->Name().isEmpty());
        // An item that others name as their parent becomes a submenu even when it is not marked as
        // one.
        const bool isSub = menuItem->IsSubItem() || menu->ChildCount(menuItem->Name()) > 0;
        QWidget *parentMenu = target.top;
        if (!menuItem->ParentName().isEmpty()) {
            // Built items are named prefix, underscore, name: File in the main menu is
            // bar_MainMenu_File.
            QAction *parentItem = findItem(target.top, target.prefix + u'_' + menuItem->ParentName());
            parentMenu = parentItem ? parentItem->menu() : nullptr;
        }
        const bool beginGroup = previousWasSeparator;
        // Cleared before the check below, so an item that is left out uses up the separator before
        // it.
        previousWasSeparator = false;
        if (!parentMenu)
            continue; // its parent was not built: the item is left out
        const QString name = target.prefix + u'_' + menuItem->Name();
        QAction *item;
        if (isSub) {
            auto *sub = new QMenu(parentMenu);
            sub->setObjectName(name);
            // A QMenu brings its own action, which serves as the item in the parent menu; the
            // submenu belongs to parentMenu and goes with it.
            item = sub->menuAction();
        } else {
            item = new QAction(parentMenu);
        }
        item->setObjectName(name);
        item->setProperty("BeginGroup", beginGroup);
        // The first item of a menu gets no line above it, since there is nothing to divide it
        // from. The BeginGroup property is set all the same.
        if (beginGroup && !parentMenu->actions().isEmpty()) {
            QAction *line = new QAction(parentMenu);
            line->setSeparator(true);
            parentMenu->addAction(line);
        }
        parentMenu->addAction(item);

        QAction *action = menuItem->ActionName().isEmpty() ? nullptr : actionList->Find(menuItem->ActionName());
        if (!menuItem->Caption().isEmpty())
            item->setText(menuItem->Caption());
        Assert(menuItem->ActionName().isEmpty() || action,
               QStringLiteral("Action not found: ") + menuItem->ActionName());
        // With an action, the item follows it, except for a caption of its own. Without one, only
        // the caption is bound, straight to the menu definition.
        if (action)
            linkToAction(item, action, !menuItem->Caption().isEmpty(), false);
        else
            PropertyBinding()->Add(menuItem, QStringLiteral("Caption"), item, QStringLiteral("text"));
        setGlyph(item, bars, glyphName(menuItem, actions), false);
    }
}

// Goes on into submenus that matched as well, so nested matches are found too. Only the end of the
// name is compared: the suffix File matches both bar_MainMenu_File and bar_MainMenu_OpenFile.
void collectSubItems(QWidget *menu, const QString &suffix, QList<QMenu *> &found)
{
    for (QAction *a : menu->actions()) {
        QMenu *sub = a->menu();
        if (!sub)
            continue;
        if (a->objectName().endsWith(suffix, Qt::CaseInsensitive))
            found.append(sub);
        collectSubItems(sub, suffix, found);
    }
}

} // namespace

// ---- TBarManager ----------------------------------------------------------------------------

TBarManager::TBarManager(QWidget *owner)
    : QObject(owner), m_smallSize(GetSmallIconSize()), m_largeSize(GetLargeIconSize()),
      m_images(m_smallSize, m_smallSize), m_disabledImages(m_smallSize, m_smallSize),
      m_hotImages(m_smallSize, m_smallSize), m_largeImages(m_largeSize, m_largeSize),
      m_disabledLargeImages(m_largeSize, m_largeSize)
{
    // GetBarManager finds the manager by this name; the two must stay the same.
    setObjectName(QStringLiteral("BarManager"));
}

// Found afresh on each call among the owner's direct children. The main menu's name also starts
// with bar_, but a QMenuBar is no QToolBar and is left out.
QList<QToolBar *> TBarManager::Toolbars() const
{
    QList<QToolBar *> bars;
    for (QToolBar *bar : parent()->findChildren<QToolBar *>(Qt::FindDirectChildrenOnly))
        if (bar->objectName().startsWith(QLatin1String("bar_")))
            bars.append(bar);
    return bars;
}

// Expects the full object name, with its bar_ prefix.
QToolBar *TBarManager::FindBar(const QString &name) const
{
    for (QToolBar *bar : Toolbars())
        if (bar->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return bar;
    return nullptr;
}

// Before the toolbars exist this only sets the flag, which createToolbars reads for the icon size.
// Later it also switches the bars already there.
void TBarManager::SetLargeIcons(bool on)
{
    if (m_largeIcons == on)
        return;
    m_largeIcons = on;
    const int size = on ? m_largeSize : m_smallSize;
    for (QToolBar *bar : Toolbars()) {
        bar->setIconSize(QSize(size, size));
        for (QAction *button : bar->actions()) {
            bool hasGlyph = false;
            // The flag tells a missing property from index 0, which is a valid glyph: toInt
            // returns 0 for both.
            const int index = button->property("ImageIndex").toInt(&hasGlyph);
            if (hasGlyph)
                button->setIcon(Icon(index, on));
        }
    }
}

// Icon reads the lists with one shared index, so an image must go into all five together. An empty
// name gives -1, for which Icon returns an empty icon.
int TBarManager::AddGlyph(const QString &imageName)
{
    if (imageName.isEmpty())
        return -1;
    return GetImageTools()->AddImageToImageLists(imageName, {{&m_images, itNormal},
                                                             {&m_disabledImages, itDisabled},
                                                             {&m_hotImages, itHot},
                                                             {&m_largeImages, itNormal},
                                                             {&m_disabledLargeImages, itDisabled}});
}

QIcon TBarManager::Icon(int imageIndex, bool large) const
{
    // The count of the small images stands for the other lists too, which holds as long as
    // AddGlyph fills them together.
    if (imageIndex < 0 || imageIndex >= m_images.Count())
        return QIcon();
    if (large)
        return PaletteGlyphIcon(m_largeImages.Image(imageIndex), m_disabledLargeImages.Image(imageIndex));
    return PaletteGlyphIcon(m_images.Image(imageIndex), m_disabledImages.Image(imageIndex),
                            m_hotImages.Image(imageIndex));
}

// ---- TActionListVcl -------------------------------------------------------------------------

TActionListVcl::TActionListVcl(QWidget *owner) : QObject(owner)
{
    setObjectName(QStringLiteral("MainActions"));
}

QAction *TActionListVcl::Find(const QString &name) const
{
    for (QAction *action : m_actions)
        if (action->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return action;
    return nullptr;
}

// Items linked to these actions stay behind without one, so menus and toolbars have to be built
// again afterwards.
void TActionListVcl::Clear()
{
    // The list is emptied first, so Find cannot return an action that is being deleted.
    const QList<QAction *> old = std::exchange(m_actions, {});
    for (QAction *action : old) {
        // The bindings go before the action does, so none is left pointing at a deleted object.
        PropertyBinding()->RemoveBindingsForObject(action);
        delete action;
    }
}

// ---- TRecentItemsList -----------------------------------------------------------------------

TRecentItemsList::TRecentItemsList(QMenu *menu, std::function<void(const QString &)> onFileName)
    : QObject(menu), m_menu(menu), m_onFileName(std::move(onFileName))
{
}

// Replaces the whole list, keeping the first MaxItems names. Deleting an old entry also takes it
// out of the menu; the new ones are appended at the menu's end.
void TRecentItemsList::SetItems(const QStringList &items)
{
    m_items = items.mid(0, MaxItems);
    for (QAction *entry : std::exchange(m_entries, {}))
        delete entry;
    for (int i = 0; i < m_items.size(); ++i) {
        auto *entry = new QAction(m_items[i], m_menu);
        m_menu->addAction(entry);
        // Captures the position, not the name. It stays right because names and entries are
        // replaced together.
        connect(entry, &QAction::triggered, this, [this, i] { GuardedCall([this, i] { Click(i); }); });
        m_entries.append(entry);
    }
}

void TRecentItemsList::Click(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    // A copy, because the callback may lead to SetItems, which replaces m_items.
    const QString fileName = m_items[index];
    if (!fileName.isEmpty() && m_onFileName)
        m_onFileName(fileName);
}

// ---- building -------------------------------------------------------------------------------

TBarManager *GetBarManager(QWidget *owner)
{
    // One manager for each owner. Only direct children are searched, so a nested widget's manager
    // is not taken for the owner's.
    if (auto *bars = owner->findChild<TBarManager *>(QStringLiteral("BarManager"), Qt::FindDirectChildrenOnly))
        return bars;
    return new TBarManager(owner);
}

TActionListVcl *GetActionList(QWidget *owner)
{
    if (auto *list = owner->findChild<TActionListVcl *>(QStringLiteral("MainActions"), Qt::FindDirectChildrenOnly))
        return list;
    return new TActionListVcl(owner);
}

// Makes one QAction for each definition after deleting the former ones. The items linked to those
// lose their action, so the caller builds the menus anew after this.
void RecreateActions(TVmxActionList *actions, TActionListVcl *actionList)
{
    const auto scope = TLogging::BeginProc(QStringLiteral("RecreateActions"));
    actionList->Clear();
    auto *owner = qobject_cast<QWidget *>(actionList->parent());
    // If the list's parent is not a widget, the actions get no glyphs and no owner, and are added
    // to no window.
    TBarManager *bars = owner ? GetBarManager(owner) : nullptr;
    for (int i = 0; i < actions->Count(); ++i) {
        TVmxAction *source = actions->Items(i);
        auto *action = new QAction(owner);
        action->setObjectName(source->Name());
        if (bars && !source->ImageName().isEmpty())
            setGlyph(action, bars, source->ImageName(), false);
        action->setShortcutContext(Qt::WindowShortcut);
        // The definition is the context object, so a click cannot reach it once it has been
        // deleted.
        QObject::connect(action, &QAction::triggered, source, [source] { GuardedCall([source] { source->Execute(); }); });
        // From here on the action's properties are bound to the definition's, and linkToAction
        // carries each change on to the menu items and buttons.
        PropertyBinding()->Add(source, QStringLiteral("Caption"), action, QStringLiteral("text"));
        PropertyBinding()->Add(source, QStringLiteral("Caption"), action, QStringLiteral("toolTip"));
        PropertyBinding()->Add(source, QStringLiteral("Enabled"), action, QStringLiteral("enabled"));
        PropertyBinding()->Add(source, QStringLiteral("Visible"), action, QStringLiteral("visible"));
        PropertyBinding()->Add(source, QStringLiteral("Shortcut"), action, QStringLiteral("shortcut"));
        if (owner)
            owner->addAction(action);
        actionList->Add(action);
    }
}

namespace {

// A definition without a parent name becomes a toolbar, any other a button on the toolbar it
// names. That toolbar must come earlier in the list, since FindBar sees only those already made.
void createToolbars(TVmxActionList *actions, TVmxMenu *toolbars, QWidget *owner, TBarManager *bars,
                    TActionListVcl *actionList)
{
    const auto scope = TLogging::BeginProc(QStringLiteral("CreateMainToolbar"));
    QObject *settings = nullptr;
    // The binding needs a QObject, which the interface need not be; settings then stays null and
    // the visibility is left unbound.
    if (auto ui = FindService<IUISettings>())
        settings = dynamic_cast<QObject *>(ui.get());
    auto *window = qobject_cast<QMainWindow *>(owner);
    for (int i = 0; i < toolbars->Count(); ++i) {
        TVmxMenuItem *menuItem = toolbars->Items(i);
        Assert(!menuItem->Name().isEmpty());
        if (menuItem->ParentName().isEmpty()) {
            auto *bar = new QToolBar(menuItem->Caption(), owner);
            bar->setObjectName(QStringLiteral("bar_") + menuItem->Name());
            bar->setMovable(false);
            bar->setFloatable(false);
            bar->setAllowedAreas(Qt::TopToolBarArea);
            bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
            const int size = bars->LargeIcons() ? bars->LargeSize() : bars->SmallSize();
            bar->setIconSize(QSize(size, size));
            // For an owner that is no QMainWindow the bar is just a child widget, not docked at
            // the top.
            if (window)
                window->addToolBar(Qt::TopToolBarArea, bar);
            // Every toolbar shows and hides with the one setting.
            if (settings && settings->metaObject()->indexOfProperty("ShowToolbar") >= 0)
                PropertyBinding()->Add(settings, QStringLiteral("ShowToolbar"), bar, QStringLiteral("visible"));
            continue;
        }
        QToolBar *bar = bars->FindBar(QStringLiteral("bar_") + menuItem->ParentName());
        Assert(bar, QStringLiteral("Bar not found: ") + menuItem->ParentName());
        auto *button = new QAction(bar);
        button->setObjectName(QStringLiteral("tbitem_") + menuItem->Name());
        QAction *action = menuItem->ActionName().isEmpty() ? nullptr : actionList->Find(menuItem->ActionName());
        Assert(menuItem->ActionName().isEmpty() || action,
               QStringLiteral("Action not found: ") + menuItem->ActionName());
        // Buttons show icons only, so the action's text goes to the tool tip and the shortcut is
        // left to the action.
        if (action)
            linkToAction(button, action, false, true);
        else
            PropertyBinding()->Add(menuItem, QStringLiteral("Caption"), button, QStringLiteral("toolTip"));
        setGlyph(button, bars, glyphName(menuItem, actions), bars->LargeIcons());
        bar->addAction(button);
    }
}

} // namespace

// The order matters: the icon size is set before toolbars are made with it, and the actions are
// recreated before the menu and toolbars look them up.
void CreateMainMenu(TVmxActionList *actions, TVmxMenu *mainMenu, TVmxMenu *toolbars, QWidget *owner)
{
    const auto scope = TLogging::BeginProc(QStringLiteral("CreateMainMenu"));
    TBarManager *bars = GetBarManager(owner);
    if (auto ui = FindService<IUISettings>())
        bars->SetLargeIcons(ui->GetLargeToolbarIcons());
    TActionListVcl *actionList = GetActionList(owner);
    RecreateActions(actions, actionList);

    {
        const auto menuScope = TLogging::BeginProc(QStringLiteral("InternalCreateMainMenu"));
        auto *menuBar = new QMenuBar(owner);
        menuBar->setObjectName(QStringLiteral("bar_MainMenu"));
        menuBar->setWindowTitle(QStringLiteral("Main Menu"));
        // Remembered for AddRecentFilesMenu, which searches this menu bar for its submenus.
        bars->SetMainMenu(menuBar);
        if (auto *window = qobject_cast<QMainWindow *>(owner))
            window->setMenuBar(menuBar);
        buildItems(actions, mainMenu, {menuBar, menuBar->objectName()}, actionList, bars);
    }
    createToolbars(actions, toolbars, owner, bars, actionList);
}

// Adds the items to a popup the caller made. Their actions come from the owner's existing list, so
// CreateMainMenu or RecreateActions has to have run for that owner.
void InitPopupMenu(TVmxActionList *actions, TVmxMenu *menu, QMenu *popup, QWidget *owner)
{
    const auto scope = TLogging::BeginProc(QStringLiteral("InitPopupMenu"));
    TBarManager *bars = GetBarManager(owner);
    TActionListVcl *actionList = GetActionList(owner);
    // A new number on each call keeps names apart: in the third popup built, named Edit, the item
    // Copy is Edit_3_Copy. Filling the same popup twice thus does not hang new children under old
    // submenus.
    ++g_popupCount;
    buildItems(actions, menu, {popup, popup->objectName() + u'_' + QString::number(g_popupCount)}, actionList, bars);
}

// Accepts a bar manager, whose main menu and toolbars are searched, or a popup menu; another
// object gives an empty result. Each matching submenu gets a list of its own, which belongs to
// that submenu and is deleted with it.
QList<TRecentItemsList *> AddRecentFilesMenu(QObject *barComponent, const QString &suffix, QObject *source,
                                             const QString &sourcePropertyName,
                                             std::function<void(const QString &)> onFileName)
{
    QList<QMenu *> menus;
    if (auto *bars = qobject_cast<TBarManager *>(barComponent)) {
        if (bars->MainMenu())
            collectSubItems(bars->MainMenu(), suffix, menus);
        for (QToolBar *bar : bars->Toolbars())
            collectSubItems(bar, suffix, menus);
    } else if (auto *popup = qobject_cast<QMenu *>(barComponent)) {
        collectSubItems(popup, suffix, menus);
    }
    QList<TRecentItemsList *> lists;
    for (QMenu *menu : menus) {
        auto *list = new TRecentItemsList(menu, onFileName);
        // The list's Items follow the source property from here on, so nobody has to call SetItems
        // by hand.
        PropertyBinding()->Add(source, sourcePropertyName, list, QStringLiteral("Items"));
        lists.append(list);
    }
    return lists;
}

QStringList GetLookAndFeelNames()
{
    QStringList names = QStyleFactory::keys();
    // These two are palettes, not Qt styles: LookAndFeelPalette answers for them and returns
    // nullopt for the style names.
    names << DarkPaletteName << LightPaletteName;
    return names;
}

std::optional<QPalette> LookAndFeelPalette(const QString &name)
{
    if (name.compare(LightPaletteName, Qt::CaseInsensitive) == 0) {
        // The style is created only to read its palette. The caller owns it, and the palette is
        // copied out before the style is deleted.
        QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"));
        const QPalette light = fusion ? fusion->standardPalette() : QPalette();
        delete fusion;
        return light;
    }
    if (name.compare(DarkPaletteName, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    QPalette p;
    // Three base colours shared by the roles below, so that windows, buttons and tool tips match.
    const QColor window(45, 45, 48), base(30, 30, 30), text(220, 220, 220);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(38, 79, 120));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    // setColor without a group sets the role for all groups, so the disabled colours must come
    // after the general ones or be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
    return p;
}

namespace barmanager {
// Has to run before the first glyph is loaded and before RecreateActions binds shortcuts.
void initialize()
{
    initGlyphResources();
    // Lets a QVariant holding a TShortCut convert to a QKeySequence, the type of QAction's
    // shortcut property.
    QMetaType::registerConverter<TShortCut, QKeySequence>(&toKeySequence);
}
} // namespace barmanager

} // namespace vmx
