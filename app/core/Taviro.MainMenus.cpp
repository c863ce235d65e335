/*
 * Fills the nine menu models of the main window with items that refer to actions by name. Each
 * builder function opens a TMenuBuilder on its model, which starts an update and clears the old
 * items, then appends entries in display order; leaving the function ends the update. The only
 * state carried from call to call is the name of the current parent, so an item's place depends on
 * the last call to under() and on the order of the chain. Small helpers append groups that several
 * menus share. InitMenus runs every builder on the models held by the main view model.
 */
#include "Taviro.MainMenus.h"
#include "Taviro.MainViewModel.h"

#include "Vmx.Actions.h"
#include "Vmx.Localizer.h"

namespace taviro {

namespace {

// Fills one model inside one update; the helpers keep each builder a plain list of items.
class TMenuBuilder
{
public:
    // The model is borrowed and must outlive the builder. The parent name starts as a null string,
    // so items go to the top level until under() is called.
    explicit TMenuBuilder(vmx::TVmxMenu &menu) : m_menu(menu)
    {
        // The update opens before Clear, so that emptying and refilling the model belong to the
        // same update, which the destructor closes.
        m_menu.BeginUpdate();
        m_menu.Clear();
    }
    // Ends the update on every way out of a builder function, an exception included. Helpers take
    // the builder by reference because a copy would end the same update a second time.
    ~TMenuBuilder() { m_menu.EndUpdate(); }

    // An item that runs an action and shows its caption.
    TMenuBuilder &item(const char *name, const char *action)
    {
        // With a null caption, add() translates nothing and the item stores no text of its own.
        add(name, action, nullptr, nullptr);
        return *this;
    }
    // An item with a caption of its own: a top-level menu, or an action shown under another name.
    TMenuBuilder &captioned(const char *name, const char *caption, const char *action = nullptr)
    {
        // Without an action the item is a plain heading: captioned("miFile", "File") only opens a
        // menu, while captioned("miFileDetach", "Detach Database", "acFileDetach") runs a command
        // under its own text.
        add(name, action, caption, nullptr);
        return *this;
    }
    // A sub-menu that the view fills (the recent files).
    TMenuBuilder &subItem(const char *name, const char *caption, const char *image)
    {
        // There is no action name to give here, so the caption and the image have to come from the
        // caller.
        vmx::TVmxMenuItem *added = m_menu.AddSubItem(QString::fromLatin1(name), m_parent,
                                                     QString::fromLatin1(caption), QString::fromLatin1(image));
        // The English text goes in as the default caption and the translation is looked up from
        // it, so the language must be chosen before the menu is built.
        added->SetCaption(vmx::Localize(added->DefaultCaption()));
        return *this;
    }
    TMenuBuilder &separator()
    {
        // A separator needs the parent as much as an item does; it lands after whatever was last
        // added under that parent.
        m_menu.AddSeparator(m_parent);
        return *this;
    }
    // The items added from now on hang under this one; "" for the top level.
    TMenuBuilder &under(const char *parent)
    {
        // Stays in force across statements and inside the helpers until the next call. The
        // builders below add the parent item first and only then switch to it.
        m_parent = QString::fromLatin1(parent);
        return *this;
    }

private:
    // The common path of item() and captioned(). Both pass a null image, so an image of its own is
    // given only through subItem().
    void add(const char *name, const char *action, const char *caption, const char *image)
    {
        // fromLatin1 turns a null pointer into a null QString, so absent parts need no test. Names
        // and captions must stay within Latin-1, or they would be stored garbled.
        vmx::TVmxMenuItem *added =
            m_menu.Add(QString::fromLatin1(name), m_parent, QString::fromLatin1(action),
                       QString::fromLatin1(caption), QString::fromLatin1(image));
        // Only a caption given here is translated here; the text of the other items comes from
        // their action, which is translated when the action list is filled.
        if (caption)
            added->SetCaption(vmx::Localize(added->DefaultCaption()));
    }

    vmx::TVmxMenu &m_menu;
    // A parent is known by its item name, not by a pointer, so renaming an item means changing the
    // matching under() call too.
    QString m_parent;
};

// Groups that several menus show alike.
void addSearchItems(TMenuBuilder &b)
{
    // The items go under the builder's current parent. Four popups use this group, each in its own
    // model, so the same item names occur in all four.
    b.item("miFind", "acFind").item("miFindNext", "acFindNext").item("miFindPrev", "acFindPrev");
}

void addExecuteItems(TMenuBuilder &b)
{
    b.item("miExecuteSQL", "acExecuteSQL")
        .item("miExecuteCurrentSQLLine", "acExecuteCurrentSQLLine")
        .item("miExecuteCurrentSQLStatement", "acExecuteCurrentSQLStatement");
}

// The SQL menu and the SQL editor's popup share this group. The tab header's popup offers no
// saving and therefore lists its two script items itself.
void addScriptFileItems(TMenuBuilder &b)
{
    b.item("miOpenSQLScript", "acOpenSQLScript")
        .subItem("miOpenRecentSQLScript", "Open Recent SQL Script", "pngLoadSQLScript")
        .item("miSaveSQLScript", "acSaveSQLScript")
        .item("miSaveSQLScriptAs", "acSaveSQLScriptAs");
}

} // namespace

void InitMainMenu(vmx::TVmxMenu &Menu)
{
    TMenuBuilder b(Menu);
    // The eight headings are added before any of their children, so this chain alone fixes their
    // order and each parent exists when under() names it.
    b.captioned("miFile", "File")
        .captioned("miView", "View")
        .captioned("miDatabase", "Database")
        .captioned("miObject", "Object")
        .captioned("miSQL", "SQL")
        .captioned("miTransaction", "Transaction")
        .captioned("miTools", "Tools")
        .captioned("miHelp", "Help");

    b.under("miFile")
        .item("miFileNew", "acFileNew")
        .item("miFileNewMemory", "acFileNewMemory")
        .item("miFileOpen", "acFileOpen")
        .subItem("miFileReopen", "Open Recent Database", "pngFileOpen")
        .item("miFileOpenDemo", "acFileOpenDemo")
        .item("miFileClose", "acFileClose")
        .item("miFileCloseAll", "acFileCloseAll")
        .item("miFileRenameAlias", "acFileRenameAlias")
        .separator()
        .item("miFileAttach", "acFileAttach")
        .captioned("miFileDetach", "Detach Database", "acFileDetach")
        .separator()
        .item("miFileImport", "acFileImport")
        .item("miFileExport", "acFileExport")
        .separator()
        .item("miFileExit", "acFileExit");

    // The results entry has a caption of its own here; the SQL popup shows the same action with
    // the action's caption.
    b.under("miView")
        .item("miViewTreePanel", "acViewTreePanel")
        .item("miViewDatabaseTab", "acViewDatabaseTab")
        .item("miViewDataTab", "acViewDataTab")
        .item("miViewDDLTab", "acViewDDLTab")
        .item("miViewDesignTab", "acViewDesignTab")
        .item("miViewSQLTab", "acViewSQLTab")
        .captioned("miViewSQLResults", "SQL tab results", "acViewSQLResults")
        .separator()
        .item("miViewLog", "acViewLog")
        .item("miViewSchema", "acViewSchema")
        .item("miViewSQLBuilder", "acViewSQLBuilder")
        .item("miViewExtensions", "acViewExtensions");

    b.under("miDatabase")
        .item("miDatabaseRefresh", "acDatabaseRefresh")
        .item("miIntegrityCheck", "acIntegrityCheck")
        .item("miVacuum", "acVacuum")
        .item("miReindexAllTables", "acReindexAllTables")
        .separator()
        .item("miChangeKey", "acChangeKey");

    // The menu deletes through the twin that does not ask for the tree's focus.
    b.under("miObject")
        .item("miNewTable", "acNewTable")
        .item("miNewView", "acNewView")
        .item("miNewVirtualTable", "acNewVirtualTable")
        .item("miRenameTable", "acRenameTable")
        .item("miReindexTable", "acReindexTable")
        .item("miEmptyTable", "acEmptyTable")
        .item("miDeleteItem", "acDeleteItem_Menu");

    b.under("miSQL");
    // The helper takes no parent: its items join the SQL menu because miSQL is still current, and
    // so do those of the chain and the second helper that follow.
    addExecuteItems(b);
    b.separator()
        .item("miFormatSQL", "acFormatSQL")
        .separator()
        .item("miNewSQLTab", "acNewSQLTab")
        .item("miCloseSQLTab", "acCloseSQLTab")
        .separator();
    addScriptFileItems(b);

    b.under("miTransaction")
        .item("miBeginTransaction", "acBeginTransaction")
        .item("miSavepoint", "acSavepoint")
        .item("miCommit", "acCommit")
        .item("miReleaseSavepoint", "acReleaseSavepoint")
        .item("miRollback", "acRollback")
        .item("miRollbackToSavepoint", "acRollbackToSavepoint");

    b.under("miTools")
        .item("miDataTransferWizard", "acDataTransferWizard")
        .separator()
        .item("miToolsOptions", "acToolsOptions")
        .separator()
        .item("miIncreaseFontSize", "acIncreaseFontSize")
        .item("miDecreaseFontSize", "acDecreaseFontSize");

    b.under("miHelp")
        .item("miHelpContents", "acHelpContents")
        .item("miTaviroHomepage", "acTaviroHomepage")
        .item("miSQLiteOnlineHelp", "acSQLiteOnlineHelp")
        .item("miSQLiteHomepage", "acSQLiteHomepage")
        .item("miSendFeedback", "acSendFeedback")
        .item("miCheckForNewVersion", "acCheckForNewVersion")
        .separator()
        .item("miHelpAbout", "acHelpAbout");
}

void InitToolbarMenu(vmx::TVmxMenu &Menu)
{
    // This model reuses item names of the main menu, such as miFile. That causes no clash, since
    // each builder fills a separate model.
    TMenuBuilder b(Menu);
    b.captioned("miFile", "File")
        .captioned("miDatabase", "Database")
        .captioned("miTable", "Table")
        .captioned("miSQL", "SQL")
        .captioned("miTransaction", "Transaction")
        .captioned("miTools", "Tools");

    b.under("miFile")
        .item("miFileNew", "acFileNew")
        .item("miFileNewMemory", "acFileNewMemory")
        .item("miFileOpen", "acFileOpen")
        .item("miFileClose", "acFileClose")
        .item("miFileRenameAlias", "acFileRenameAlias")
        .item("miFileAttach", "acFileAttach")
        .item("miFileLoadExtension", "acLoadExtension")
        .item("miFileExit", "acFileExit");
    b.under("miDatabase")
        .item("miDatabaseRefresh", "acDatabaseRefresh")
        .item("miIntegrityCheck", "acIntegrityCheck")
        .item("miVacuum", "acVacuum")
        .item("miReindexAllTables", "acReindexAllTables");
    b.under("miTable").item("miNewTable", "acNewTable").item("miReindexTable", "acReindexTable").item("miNewView", "acNewView");
    b.under("miSQL").item("miExecuteSQL", "acExecuteSQL");
    b.under("miTransaction")
        .item("miBeginTransaction", "acBeginTransaction")
        .item("miCommit", "acCommit")
        .item("miRollback", "acRollback");
    b.under("miTools")
        .item("miToolsOptions", "acToolsOptions")
        .item("miIncreaseFontSize", "acIncreaseFontSize")
        .item("miDecreaseFontSize", "acDecreaseFontSize");
}

void InitTreePopupMenu(vmx::TVmxMenu &Menu)
{
    TMenuBuilder b(Menu);
    // No call to under() follows, so all of these stay at the top level. Delete uses acDeleteItem
    // here, whereas the Object menu puts acDeleteItem_Menu behind the same item name.
    b.item("miFileNew", "acFileNew")
        .item("miFileNewMemory", "acFileNewMemory")
        .item("miFileOpen", "acFileOpen")
        .subItem("miFileReopen", "Open Recent Database", "pngDatabaseReopen")
        .item("miFileOpenDemo", "acFileOpenDemo")
        .item("miFileClose", "acFileClose")
        .item("miFileCloseAll", "acFileCloseAll")
        .item("miFileRenameAlias", "acFileRenameAlias")
        .item("miDatabaseRefresh", "acDatabaseRefresh")
        .separator()
        .item("miFileAttach", "acFileAttach")
        .captioned("miFileDetach", "Detach Database", "acFileDetach")
        .separator()
        .item("miFileLoadExtension", "acLoadExtension")
        .captioned("miFileUnloadExtension", "Unload Extension", "acUnloadExtension")
        .separator()
        .item("miNewTable", "acNewTable")
        .item("miNewVirtualTable", "acNewVirtualTable")
        .item("miRenameTable", "acRenameTable")
        .item("miReindexTable", "acReindexTable")
        .item("miEmptyTable", "acEmptyTable")
        .item("miDeleteItem", "acDeleteItem")
        .separator()
        .item("miNewView", "acNewView")
        .separator()
        .item("miCopyItem", "acCopyItem")
        .item("miPasteItem", "acPasteItem");
}

void InitMainDataPopupMenu(vmx::TVmxMenu &Menu)
{
    TMenuBuilder b(Menu);
    b.item("miRecordEditor", "acRecordEditor")
        .item("miTextEditor", "acTextEditor")
        .item("miImageEditor", "acImageEditor")
        .item("miHexEditor", "acHexEditor")
        .separator()
        .item("miSetCellsToValue", "acSetCellsToValue")
        .item("miSetCellsToNull", "acSetCellsToNull")
        .separator()
        .item("miDeleteSelectedRows", "acDeleteSelectedRows")
        .item("miGenerateRandomData", "acGenerateRandomData")
        .separator()
        .item("miToggleCellSelect", "acToggleCellSelect")
        .item("miSelectColumns", "acSelectColumns")
        .item("miShowCustomFormatDialog", "acShowCustomFormatDialog")
        .separator()
        .item("miCopyRecords", "acCopyRecords")
        .item("miPasteRecords", "acPasteRecords")
        .item("miCloneRecord", "acCloneRecord")
        .separator();
    addSearchItems(b);
}

void InitDataPopupMenu(vmx::TVmxMenu &Menu)
{
    TMenuBuilder b(Menu);
    b.item("miCopyRecords", "acCopyRecords").separator();
    addSearchItems(b);
}

void InitSQLPopupMenu(vmx::TVmxMenu &Menu)
{
    TMenuBuilder b(Menu);
    b.item("miViewSQLResults", "acViewSQLResults").separator();
    addExecuteItems(b);
    b.separator()
        .item("miFormatSQL", "acFormatSQL")
        .item("miCommentText", "acCommentText")
        .separator()
        .item("miNewSQLTab", "acNewSQLTab")
        .item("miCloseSQLTab", "acCloseSQLTab")
        .separator();
    addScriptFileItems(b);
    b.separator();
    addSearchItems(b);
    // The Edit heading comes last because the items after under("miEdit") go into the sub-menu; a
    // further top-level item would need under("") first.
    b.item("miReplace", "acReplace").separator().captioned("miEdit", "Edit");
    b.under("miEdit")
        .item("miCutText", "acCutText")
        .item("miCopyText", "acCopyText")
        .item("miPasteText", "acPasteText")
        .item("miSelectAllText", "acSelectAllText")
        .item("miDeleteText", "acDeleteText");
}

void InitSQLTabPopupMenu(vmx::TVmxMenu &Menu)
{
    TMenuBuilder b(Menu);
    // Closing goes through the FromTab actions here, not through acCloseSQLTab as in the SQL menu.
    b.item("miNewSQLTab", "acNewSQLTab")
        .item("miCloseSQLTab", "acCloseSQLTabFromTab")
        .item("miCloseOtherSQLTabs", "acCloseOtherSQLTabsFromTab")
        .item("miOpenSQLScript", "acOpenSQLScript")
        .subItem("miOpenRecentSQLScript", "Open Recent SQL Script", "pngLoadSQLScript");
}

void InitTextPopupMenu(vmx::TVmxMenu &Menu)
{
    TMenuBuilder b(Menu);
    b.item("miCopyText", "acCopyText").item("miSelectAllText", "acSelectAllText").separator();
    addSearchItems(b);
    b.item("miReplace", "acReplace");
}

void InitExtensionPopupMenu(vmx::TVmxMenu &Menu)
{
    TMenuBuilder b(Menu);
    b.item("miLoadExtension", "acLoadExtension").item("miUnloadExtension", "acUnloadExtension");
}

void TTaviroMainViewModel::InitMenus()
{
    // The nine models must exist by now, since each pointer is dereferenced. The order of the
    // calls is free, and calling this again rebuilds the menus without doubling items, because
    // each builder clears its model first.
    InitMainMenu(*FMainMenu);
    InitToolbarMenu(*FToolbarMenu);
    InitTreePopupMenu(*FTreePopupMenu);
    InitMainDataPopupMenu(*FMainDataPopupMenu);
    InitDataPopupMenu(*FDataPopupMenu);
    InitSQLPopupMenu(*FSQLPopupMenu);
    InitSQLTabPopupMenu(*FSQLTabPopupMenu);
    InitTextPopupMenu(*FTextPopupMenu);
    InitExtensionPopupMenu(*FExtensionPopupMenu);
}

} // namespace taviro
