// The main window's commands and menus against tables written out by hand from what the
// program promises its users: names, captions, images, keys and handlers of every action, and
// the content and order of every menu, toolbar and popup.
#include "MainActionsTestSupport.h"
#include "Taviro.MainViewModel.h"
#include "TestSupport.h"

#include "Vmx.Actions.h"
#include "Vmx.Localizer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using namespace taviro;

namespace {

// One line per action: name | caption | image | shortcut | handler ("own" or "none").
const char *const g_expectedActions = R"(acFileNew|New Database|pngFileNew|Ctrl+N|own
acFileNewMemory|New In-Memory Database|pngFileNew||own
acFileOpen|Open Database|pngFileOpen|Ctrl+O|own
acFileOpenDemo|Open Demo Database|pngFileOpen||own
acFileClose|Close Database|pngFileClose||own
acFileCloseAll|Close All Databases|pngFileCloseAll||own
acFileRenameAlias|Rename Database Alias|pngRenameDatabase||own
acFileAttach|Attach Database|pngFileAttach||own
acFileDetach|Detach Database|||own
acFileImport|Import...|||own
acFileExport|Export...|||own
acFileExit|Exit|pngFileExit|Ctrl+Q|own
acViewTreePanel|Tree panel|pngTree||own
acViewDatabaseTab|Database tab|pngTab||own
acViewDataTab|Data tab|pngTab||own
acViewDDLTab|DDL tab|pngTab||own
acViewDesignTab|Design tab|pngTab||own
acViewSQLTab|SQL tab|pngTab||own
acViewLog|Log|pngTab||own
acViewSchema|Schema|pngTab||own
acViewSQLBuilder|SQL Builder|pngTab||own
acViewExtensions|Extensions|pngTab||own
acBuildSQL|Build SQL|pngNewSQLTab||own
acBuildAndExecuteSQL|Build and Execute SQL|pngExecuteSQL||own
acDatabaseRefresh|Refresh|pngDatabaseRefresh||none
acIntegrityCheck|Check|pngDatabaseCheck||none
acVacuum|Vacuum|pngDatabaseVacuum||none
acReindexAllTables|Reindex All Tables|pngReindexAllTables||none
acChangeKey|Change Key...|||own
acApplyDbProperties|Apply|pngApply||none
acCancelDbProperties|Cancel|pngCancel||none
acLoadExtension|Load Extension|pngFileLoadExtension||own
acUnloadExtension|Unload Extension|||own
acNewTable|New Table|pngNewTable||own
acNewView|New View|pngNewView||own
acNewVirtualTable|New Virtual Table|pngNewVirtualTable||own
acRenameTable|Rename Table|pngRenameTable||own
acReindexTable|Reindex Table|pngReindexTable||own
acEmptyTable|Empty Table|pngEmptyTable||own
acDeleteItem|Delete|pngDeleteItem|Delete|own
acDeleteItem_Menu|Delete|pngDeleteItem||own
acCopyItem|Copy|pngCopy|Ctrl+C|own
acPasteItem|Paste|pngPaste|Ctrl+V|own
acClearText|Clear|pngClear||own
acCutText|Cut|pngCut|Ctrl+X|own
acCopyText|Copy|pngCopy|Ctrl+C|own
acPasteText|Paste|pngPaste|Ctrl+V|own
acSelectAllText|Select All|pngSelectAll|Ctrl+A|own
acDeleteText|Delete|pngDeleteItem|Delete|own
acRecordEditor|Record Editor|pngRecordEditor||own
acTextEditor|Text Editor|pngTextEditor||own
acImageEditor|Image Editor|pngImageEditor||own
acHexEditor|Hex Editor|pngHexEditor||own
acToggleCellSelect|Switch to Cell Select Mode|||own
acSetCellsToValue|Set Cells To Value|pngSetCellsToValue||own
acSetCellsToNull|Set Cells To Null|pngSetCellsToNull||own
acDeleteSelectedRows|Delete Selected Rows|pngDeleteItem||own
acSelectColumns|Select Columns|pngSelectColumns||own
acGenerateRandomData|Generate Random Data|pngGenerateRandomData||own
acCopyRecords|Copy Records|pngCopy|Ctrl+C|own
acPasteRecords|Paste Records|pngPaste|Ctrl+V|own
acCloneRecord|Clone Record|pngCopy||own
acShowCustomFormatDialog|Custom Format Cells|||own
acViewSQLResults|Show results window|pngTab||own
acFormatSQL|Format SQL|pngFormatSQL||own
acExecuteSQL|Execute SQL|pngExecuteSQL|F5|own
acExecuteCurrentSQLLine|Execute SQL (current line)|pngExecuteSQL|Shift+F5|own
acExecuteCurrentSQLStatement|Execute SQL (current statement)|pngExecuteSQL|Ctrl+F5|own
acStopQuery|Stop Query|pngStopQuery||own
acNewSQLTab|New SQL Tab|pngNewSQLTab||own
acCloseSQLTab|Close SQL Tab|pngCloseSQLTab||own
acCloseSQLTabFromTab|Close SQL Tab|pngCloseSQLTab||own
acCloseOtherSQLTabsFromTab|Close Other SQL Tabs|pngCloseSQLTab||own
acOpenSQLScript|Open SQL Script|pngLoadSQLScript||own
acSaveSQLScript|Save SQL Script|pngSaveSQLScript|Ctrl+S|own
acSaveSQLScriptAs|Save SQL Script as...|pngSaveSQLScript||own
acFind|Find...|pngFind|Ctrl+F|own
acFindNext|Find next...|pngFindNext|F3|own
acFindPrev|Find previous...|pngFindPrev|Shift+F3|own
acReplace|Replace...|pngReplace|Ctrl+H|own
acCommentText|Comment/Uncomment Text|pngCommentText|Ctrl+/|own
acBeginTransaction|Begin Transaction|pngBeginTransaction||own
acSavepoint|New Savepoint|pngSavepoint||own
acCommit|Commit|pngCommit||own
acReleaseSavepoint|Release Savepoint|pngReleaseSavepoint||own
acRollback|Rollback|pngRollback||own
acRollbackToSavepoint|Rollback To Savepoint|pngRollbackToSavepoint||own
acDataTransferWizard|Data Transfer Wizard...|pngDataTransferWizard||own
acToolsOptions|Options|pngToolsOptions||own
acIncreaseFontSize|Increase Font Size|pngIncreaseFontSize|Ctrl+Num +|own
acDecreaseFontSize|Decrease Font Size|pngDecreaseFontSize|Ctrl+Num -|own
acHelpContents|Contents|pngHelpContents||own
acTaviroHomepage|Taviro Homepage|pngTaviroHomepage||own
acSQLiteOnlineHelp|SQLite Online Help|pngSQLiteOnlineHelp||own
acSQLiteHomepage|SQLite Homepage|pngSQLiteHomepage||own
acSendFeedback|Send Feedback|pngSendFeedback||own
acCheckForNewVersion|Check For New Version|pngCheckForNewVersion||own
acHelpAbout|About Taviro|pngHelpAbout||own)";

// "own" for a command the main view model runs, "none" for one another view runs.
QStringList actionLines(const TTaviroMainViewModel &vm)
{
    // Lines come out in the order of the action list, so comparing them with the table checks the
    // order of the commands as well as their content.
    QStringList lines;
    const vmx::TVmxActionList &actions = *vm.Actions();
    for (int i = 0; i < actions.Count(); ++i) {
        const vmx::TVmxAction *a = actions.Items(i);
        // An action without a handler stays "none". One bound to an object other than this view
        // model becomes "foreign", a word the table does not contain, so such a binding makes the
        // comparison fail.
        QString handler = QStringLiteral("none");
        if (a->OnExecute().Assigned())
            handler = a->OnExecute().Object() == &vm ? QStringLiteral("own") : QStringLiteral("foreign");
        // Empty parts keep their bars: acFileDetach has neither image nor shortcut and gives
        // "acFileDetach|Detach Database|||own". Caption() is the text in the current language, so
        // the table matches only while no translation is in force.
        lines << QStringList{a->Name(), a->Caption(), a->ImageName(), shortcutText(a->Shortcut()), handler}.join(
            QLatin1Char('|'));
    }
    return lines;
}

// A menu as indented lines: "-" for a separator, else the name, the action after "->", an own
// caption in quotes, an own image in brackets and "(filled by the view)" for a sub-item.
QString dumpMenu(const vmx::TVmxMenu &menu)
{
    // Goes through the items in their stored order and does not regroup them under their parents.
    // A heading's children therefore appear wherever the list has them, marked only by
    // indentation.
    QStringList lines;
    for (int i = 0; i < menu.Count(); ++i) {
        const vmx::TVmxMenuItem *item = menu.Items(i);
        int depth = 0;
        // Climbs from parent to parent until an item has none, counting the steps. A parent is
        // looked up by name in the same menu and used at once, so every parent name must belong to
        // an item of that menu, and the chain must not lead back to itself.
        for (QString parent = item->ParentName(); !parent.isEmpty(); parent = menu.GetItemByName(parent)->ParentName())
            ++depth;
        // Two spaces for each level: miFile has no parent and starts at the margin, while
        // miFileNew below it is indented by two.
        QString line(depth * 2, QLatin1Char(' '));
        // A separator is written without its name or other properties, but after the indentation,
        // so one inside a submenu still shows its level.
        if (item->IsSeparator()) {
            lines << line + QLatin1Char('-');
            continue;
        }
        // The parts follow in a fixed order, and those that are empty are left out. An item with
        // nearly all of them reads: miFileReopen "Open Recent Database" [pngFileOpen] (filled by
        // the view).
        line += item->Name();
        if (!item->ActionName().isEmpty())
            line += QStringLiteral(" -> ") + item->ActionName();
        // DefaultCaption is the untranslated text, so unlike the action table these dumps do not
        // depend on the current language. Most items have no caption of their own and name just
        // their action.
        if (!item->DefaultCaption().isEmpty())
            line += QStringLiteral(" \"") + item->DefaultCaption() + QLatin1Char('"');
        if (!item->ImageName().isEmpty())
            line += QStringLiteral(" [") + item->ImageName() + QLatin1Char(']');
        // Marks an item whose entries the view supplies when it shows the menu, such as the recent
        // files. The model holds the item alone, so no children are listed for it.
        if (item->IsSubItem())
            line += QStringLiteral(" (filled by the view)");
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

// A published menu model of the main view model and what it must hold.
struct MenuCase
{
    // The name of a property of the main view model; menuOf reads the menu through it, so the
    // spelling must match the property exactly.
    const char *name;
    // The text dumpMenu must return, character for character. It has no newline after the last
    // line because the dump only puts newlines between lines.
    const char *expected;
};

// The order of lines is the order of items in the model. In MainMenu the eight headings come first
// and the children of all of them follow, so an item for an existing heading goes among its
// siblings and not directly below the heading's own line. The same item name may occur in several
// menus, with another action or image: miFileReopen has pngFileOpen in MainMenu and
// pngDatabaseReopen in TreePopupMenu.
const MenuCase g_menus[] = {
    {"MainMenu", R"(miFile "File"
miView "View"
miDatabase "Database"
miObject "Object"
miSQL "SQL"
miTransaction "Transaction"
miTools "Tools"
miHelp "Help"
  miFileNew -> acFileNew
  miFileNewMemory -> acFileNewMemory
  miFileOpen -> acFileOpen
  miFileReopen "Open Recent Database" [pngFileOpen] (filled by the view)
  miFileOpenDemo -> acFileOpenDemo
  miFileClose -> acFileClose
  miFileCloseAll -> acFileCloseAll
  miFileRenameAlias -> acFileRenameAlias
  -
  miFileAttach -> acFileAttach
  miFileDetach -> acFileDetach "Detach Database"
  -
  miFileImport -> acFileImport
  miFileExport -> acFileExport
  -
  miFileExit -> acFileExit
  miViewTreePanel -> acViewTreePanel
  miViewDatabaseTab -> acViewDatabaseTab
  miViewDataTab -> acViewDataTab
  miViewDDLTab -> acViewDDLTab
  miViewDesignTab -> acViewDesignTab
  miViewSQLTab -> acViewSQLTab
  miViewSQLResults -> acViewSQLResults "SQL tab results"
  -
  miViewLog -> acViewLog
  miViewSchema -> acViewSchema
  miViewSQLBuilder -> acViewSQLBuilder
  miViewExtensions -> acViewExtensions
  miDatabaseRefresh -> acDatabaseRefresh
  miIntegrityCheck -> acIntegrityCheck
  miVacuum -> acVacuum
  miReindexAllTables -> acReindexAllTables
  -
  miChangeKey -> acChangeKey
  miNewTable -> acNewTable
  miNewView -> acNewView
  miNewVirtualTable -> acNewVirtualTable
  miRenameTable -> acRenameTable
  miReindexTable -> acReindexTable
  miEmptyTable -> acEmptyTable
  miDeleteItem -> acDeleteItem_Menu
  miExecuteSQL -> acExecuteSQL
  miExecuteCurrentSQLLine -> acExecuteCurrentSQLLine
  miExecuteCurrentSQLStatement -> acExecuteCurrentSQLStatement
  -
  miFormatSQL -> acFormatSQL
  -
  miNewSQLTab -> acNewSQLTab
  miCloseSQLTab -> acCloseSQLTab
  -
  miOpenSQLScript -> acOpenSQLScript
  miOpenRecentSQLScript "Open Recent SQL Script" [pngLoadSQLScript] (filled by the view)
  miSaveSQLScript -> acSaveSQLScript
  miSaveSQLScriptAs -> acSaveSQLScriptAs
  miBeginTransaction -> acBeginTransaction
  miSavepoint -> acSavepoint
  miCommit -> acCommit
  miReleaseSavepoint -> acReleaseSavepoint
  miRollback -> acRollback
  miRollbackToSavepoint -> acRollbackToSavepoint
  miDataTransferWizard -> acDataTransferWizard
  -
  miToolsOptions -> acToolsOptions
  -
  miIncreaseFontSize -> acIncreaseFontSize
  miDecreaseFontSize -> acDecreaseFontSize
  miHelpContents -> acHelpContents
  miTaviroHomepage -> acTaviroHomepage
  miSQLiteOnlineHelp -> acSQLiteOnlineHelp
  miSQLiteHomepage -> acSQLiteHomepage
  miSendFeedback -> acSendFeedback
  miCheckForNewVersion -> acCheckForNewVersion
  -
  miHelpAbout -> acHelpAbout)"},
    {"ToolbarMenu", R"(miFile "File"
miDatabase "Database"
miTable "Table"
miSQL "SQL"
miTransaction "Transaction"
miTools "Tools"
  miFileNew -> acFileNew
  miFileNewMemory -> acFileNewMemory
  miFileOpen -> acFileOpen
  miFileClose -> acFileClose
  miFileRenameAlias -> acFileRenameAlias
  miFileAttach -> acFileAttach
  miFileLoadExtension -> acLoadExtension
  miFileExit -> acFileExit
  miDatabaseRefresh -> acDatabaseRefresh
  miIntegrityCheck -> acIntegrityCheck
  miVacuum -> acVacuum
  miReindexAllTables -> acReindexAllTables
  miNewTable -> acNewTable
  miReindexTable -> acReindexTable
  miNewView -> acNewView
  miExecuteSQL -> acExecuteSQL
  miBeginTransaction -> acBeginTransaction
  miCommit -> acCommit
  miRollback -> acRollback
  miToolsOptions -> acToolsOptions
  miIncreaseFontSize -> acIncreaseFontSize
  miDecreaseFontSize -> acDecreaseFontSize)"},
    {"TreePopupMenu", R"(miFileNew -> acFileNew
miFileNewMemory -> acFileNewMemory
miFileOpen -> acFileOpen
miFileReopen "Open Recent Database" [pngDatabaseReopen] (filled by the view)
miFileOpenDemo -> acFileOpenDemo
miFileClose -> acFileClose
miFileCloseAll -> acFileCloseAll
miFileRenameAlias -> acFileRenameAlias
miDatabaseRefresh -> acDatabaseRefresh
-
miFileAttach -> acFileAttach
miFileDetach -> acFileDetach "Detach Database"
-
miFileLoadExtension -> acLoadExtension
miFileUnloadExtension -> acUnloadExtension "Unload Extension"
-
miNewTable -> acNewTable
miNewVirtualTable -> acNewVirtualTable
miRenameTable -> acRenameTable
miReindexTable -> acReindexTable
miEmptyTable -> acEmptyTable
miDeleteItem -> acDeleteItem
-
miNewView -> acNewView
-
miCopyItem -> acCopyItem
miPasteItem -> acPasteItem)"},
    {"MainDataPopupMenu", R"(miRecordEditor -> acRecordEditor
miTextEditor -> acTextEditor
miImageEditor -> acImageEditor
miHexEditor -> acHexEditor
-
miSetCellsToValue -> acSetCellsToValue
miSetCellsToNull -> acSetCellsToNull
-
miDeleteSelectedRows -> acDeleteSelectedRows
miGenerateRandomData -> acGenerateRandomData
-
miToggleCellSelect -> acToggleCellSelect
miSelectColumns -> acSelectColumns
miShowCustomFormatDialog -> acShowCustomFormatDialog
-
miCopyRecords -> acCopyRecords
miPasteRecords -> acPasteRecords
miCloneRecord -> acCloneRecord
-
miFind -> acFind
miFindNext -> acFindNext
miFindPrev -> acFindPrev)"},
    {"DataPopupMenu", R"(miCopyRecords -> acCopyRecords
-
miFind -> acFind
miFindNext -> acFindNext
miFindPrev -> acFindPrev)"},
    {"SQLPopupMenu", R"(miViewSQLResults -> acViewSQLResults
-
miExecuteSQL -> acExecuteSQL
miExecuteCurrentSQLLine -> acExecuteCurrentSQLLine
miExecuteCurrentSQLStatement -> acExecuteCurrentSQLStatement
-
miFormatSQL -> acFormatSQL
miCommentText -> acCommentText
-
miNewSQLTab -> acNewSQLTab
miCloseSQLTab -> acCloseSQLTab
-
miOpenSQLScript -> acOpenSQLScript
miOpenRecentSQLScript "Open Recent SQL Script" [pngLoadSQLScript] (filled by the view)
miSaveSQLScript -> acSaveSQLScript
miSaveSQLScriptAs -> acSaveSQLScriptAs
-
miFind -> acFind
miFindNext -> acFindNext
miFindPrev -> acFindPrev
miReplace -> acReplace
-
miEdit "Edit"
  miCutText -> acCutText
  miCopyText -> acCopyText
  miPasteText -> acPasteText
  miSelectAllText -> acSelectAllText
  miDeleteText -> acDeleteText)"},
    {"SQLTabPopupMenu", R"(miNewSQLTab -> acNewSQLTab
miCloseSQLTab -> acCloseSQLTabFromTab
miCloseOtherSQLTabs -> acCloseOtherSQLTabsFromTab
miOpenSQLScript -> acOpenSQLScript
miOpenRecentSQLScript "Open Recent SQL Script" [pngLoadSQLScript] (filled by the view))"},
    {"TextPopupMenu", R"(miCopyText -> acCopyText
miSelectAllText -> acSelectAllText
-
miFind -> acFind
miFindNext -> acFindNext
miFindPrev -> acFindPrev
miReplace -> acReplace)"},
    {"ExtensionPopupMenu", R"(miLoadExtension -> acLoadExtension
miUnloadExtension -> acUnloadExtension)"},
};

vmx::TVmxMenu *menuOf(const TTaviroMainViewModel &vm, const char *name)
{
    // Reads the menu through the property system, the way a view can bind to it, and not through a
    // getter. An unknown name or a property of another type gives a null pointer.
    return qvariant_cast<vmx::TVmxMenu *>(vm.property(name));
}

} // namespace

TEST(MainActionTable, HoldsEveryCommandInOrder)
{
    // Constructing the view model is enough: it fills the action list and builds the menus, so the
    // tests call nothing else first.
    TTaviroMainViewModel vm;
    const QStringList expected = QString::fromUtf8(g_expectedActions).split(QLatin1Char('\n'));
    // Checks the table itself before it is used. A new command needs its line at the right place
    // in the table and this number raised with it.
    ASSERT_EQ(expected.size(), 98);
    // Both sides are compared as one text, so a missing, extra or moved action fails just as a
    // changed caption or key does.
    EXPECT_EQ(actionLines(vm).join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')));

    // Names are looked up exactly: the menu's twin is its own action, another case finds nothing.
    const vmx::TVmxActionList &actions = *vm.Actions();
    vmx::TVmxAction *deleteItem = actions.GetItemByName(QStringLiteral("acDeleteItem"));
    vmx::TVmxAction *deleteMenu = actions.GetItemByName(QStringLiteral("acDeleteItem_Menu"));
    // Both pointers are dereferenced below, so the test must stop here if either name is not
    // found.
    ASSERT_TRUE(deleteItem && deleteMenu);
    EXPECT_NE(deleteItem, deleteMenu);
    // The twin has the same caption and image but no shortcut, so the Delete key belongs to only
    // one of the two. It must come directly after the original in the list.
    EXPECT_EQ(actions.IndexOf(deleteMenu), actions.IndexOf(deleteItem) + 1);
    EXPECT_EQ(actions.GetItemByName(QStringLiteral("acdeleteitem")), nullptr);
    // The two delete commands run one handler; others run their own.
    EXPECT_EQ(deleteItem->OnExecute().Method().name(), deleteMenu->OnExecute().Method().name());
    // acDeleteText has the same caption, image and key as acDeleteItem, so the handler is what
    // sets the two apart.
    EXPECT_NE(deleteItem->OnExecute().Method().name(),
              actions.GetItemByName(QStringLiteral("acDeleteText"))->OnExecute().Method().name());
}

TEST(MainMenus, EachModelHoldsItsItemsInOrder)
{
    TTaviroMainViewModel vm;
    // The first pass checks the menus as the constructor built them, the second as they are after
    // InitMenus has run again. Items appended to the old ones would show up as repeated lines.
    for (int pass = 0; pass < 2; ++pass) {
        for (const MenuCase &menuCase : g_menus) {
            SCOPED_TRACE(menuCase.name);
            // Fetched anew in each pass, so the second one looks at whatever menu the property
            // holds after the rebuild and not at a pointer kept from before it.
            vmx::TVmxMenu *menu = menuOf(vm, menuCase.name);
            ASSERT_NE(menu, nullptr);
            EXPECT_EQ(dumpMenu(*menu), QString::fromUtf8(menuCase.expected));
        }
        // Building again gives the same models, not doubled ones.
        vm.InitMenus();
    }
}

TEST(MainMenus, EveryItemNamesAnActionOfTheList)
{
    TTaviroMainViewModel vm;
    for (const MenuCase &menuCase : g_menus) {
        const vmx::TVmxMenu &menu = *menuOf(vm, menuCase.name);
        for (int i = 0; i < menu.Count(); ++i) {
            const QString action = menu.Items(i)->ActionName();
            // Headings, separators and the items filled by the view have no action, so an empty
            // name is allowed. Any other name must be in the list.
            if (!action.isEmpty()) {
                // Items refer to actions by plain text, so a misspelt name would still compile.
                // The message gives the menu and the action, since the pointer comparison alone
                // would tell neither.
                EXPECT_NE(vm.Actions()->GetItemByName(action), nullptr) << menuCase.name << ": " << action.toStdString();
            }
        }
    }
}

TEST(MainActionTable, CaptionsTakeTheLanguageChosenAtStart)
{
    vmx::TLocalizer *localizer = vmx::Localizer();
    ASSERT_NE(localizer, nullptr);
    // The process ID makes the name differ between test programs running at the same time; process
    // 4242, for example, would use "Testish 4242".
    const QString language = QStringLiteral("Testish %1").arg(QCoreApplication::applicationPid());
    // The English caption is the key of a translation, so these two words have to equal the
    // default captions of acFileExit and miFile.
    localizer->RegisterText(language, QStringLiteral("Exit"), QStringLiteral("Leave"));
    localizer->RegisterText(language, QStringLiteral("File"), QStringLiteral("Folder"));
    struct Restore
    {
        vmx::TLocalizer *localizer;
        // Remembers the language in force when the object is made. Members are initialized in the
        // order they are declared, so the pointer has to stay above this line, which already uses
        // it.
        QString language = localizer->CurrentLanguage();
        // Puts the language back however the test ends. The localizer is shared by the whole
        // program, and the action table test compares translated captions with English ones.
        ~Restore() { localizer->SetCurrentLanguage(language); }
    } restore{localizer};
    // Has to come before the view model is constructed, because the test is about captions that
    // follow the language chosen at the start.
    localizer->SetCurrentLanguage(language);

    TTaviroMainViewModel vm;
    const vmx::TVmxAction *exit = vm.Actions()->GetItemByName(QStringLiteral("acFileExit"));
    EXPECT_EQ(exit->Caption(), QStringLiteral("Leave"));
    // The default caption stays English next to the translated one, which is why dumpMenu can rely
    // on it.
    EXPECT_EQ(exit->DefaultCaption(), QStringLiteral("Exit"));
    // Menu headings carry their own captions and not those of an action, so their translation is
    // checked separately.
    const vmx::TVmxMenuItem *file = vm.MainMenu()->GetItemByName(QStringLiteral("miFile"));
    EXPECT_EQ(file->Caption(), QStringLiteral("Folder"));
    EXPECT_EQ(file->DefaultCaption(), QStringLiteral("File"));
}
