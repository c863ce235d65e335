#pragma once
// The menus of the main window as toolkit-neutral models: each builder clears its model and
// fills it with items that name actions of the main action list; the view renders them into
// the menu bar, the toolbars and the popups. Captions, images and states that change at run
// time live on the actions, so the models never change after they are built.

namespace vmx {
class TVmxMenu;
}

namespace taviro {

void InitMainMenu(vmx::TVmxMenu &Menu);
// Each top-level item becomes a toolbar, its children the buttons.
void InitToolbarMenu(vmx::TVmxMenu &Menu);
void InitTreePopupMenu(vmx::TVmxMenu &Menu);
// The full popup of a grid that shows table data.
void InitMainDataPopupMenu(vmx::TVmxMenu &Menu);
// The short popup of a grid that only shows results.
void InitDataPopupMenu(vmx::TVmxMenu &Menu);
void InitSQLPopupMenu(vmx::TVmxMenu &Menu);
// The popup of an SQL tab's header.
void InitSQLTabPopupMenu(vmx::TVmxMenu &Menu);
void InitTextPopupMenu(vmx::TVmxMenu &Menu);
// The popup of the database tab's extension list.
void InitExtensionPopupMenu(vmx::TVmxMenu &Menu);

} // namespace taviro
