/*
 * Carries out the main window's tab commands on a tab list it shares with the window, reaching the
 * rest of the window through the functions in FContext. Showing a tab goes from a class's
 * meta-object to a search of the list, to creation when nothing matches, then to SelectTab, which
 * updates both the list and the window. The script, run and format commands go to the SQL tab in
 * front. Closing has two halves: the tab is chosen and told at once, while its removal runs later,
 * waits for the tab's run and checks again that the tab is still there.
 */
#include "Taviro.SQLTabCommands.h"

#include "Taviro.DDLViewModel.h"
#include "Taviro.DataViewModel.h"
#include "Taviro.DbPropertiesViewModel.h"
#include "Taviro.DesignViewModel.h"
#include "Taviro.ExtensionsViewModel.h"
#include "Taviro.LogViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.QueryBuilderViewModel.h"
#include "Taviro.SQLViewModel.h"
#include "Taviro.SchemaViewModel.h"
#include "Vmx.Exceptions.h"
#include "Vmx.ViewModels.h"

#include <QFileInfo>
#include <QPointer>

using namespace vmx;

namespace taviro {

namespace {

// Two names of one file: the same canonical path, letter case counting, as the file system
// counts it. A file that does not exist (yet) compares by its cleaned absolute path.
QString fileIdentity(const QString &fileName)
{
    const QFileInfo info(fileName);
    // Symbolic links are followed here, so a link and its target give one identity. The result is
    // empty for a file that does not exist, which selects the fallback below.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

} // namespace

// Tabs is kept by reference and must outlive this object. The context's functions are called
// without a test for being set, so each must be filled in before a command that uses it runs.
TSQLTabCommands::TSQLTabCommands(TViewModelList &Tabs, TSQLTabCommandsContext Context)
    : FTabs(Tabs), FContext(std::move(Context))
{
}

// The result is a snapshot of plain pointers: it does not follow later changes to the list, so
// code that may close tabs or serve events while using it must guard them, as closeSQLTabsLater
// does with QPointer.
std::vector<TTaviroSQLViewModel *> TSQLTabCommands::SQLTabs() const
{
    std::vector<TTaviroSQLViewModel *> result;
    for (int i = 0; i < FTabs.Count(); ++i)
        if (auto *sql = qobject_cast<TTaviroSQLViewModel *>(FTabs.Items(i)))
            result.push_back(sql);
    return result;
}

TViewModel *TSQLTabCommands::FindTabViewModel(const QMetaObject *Class) const
{
    for (int i = 0; i < FTabs.Count(); ++i)
        if (FTabs.Items(i)->metaObject()->inherits(Class))
            return FTabs.Items(i);
    return nullptr;
}

TViewModel *TSQLTabCommands::FindOrCreateTab(const QMetaObject *Class)
{
    if (TViewModel *tab = FindTabViewModel(Class))
        return tab;
    // newInstance needs a constructor marked invokable that takes no arguments and gives null
    // without one. The cast of null is null too, so that case and a class of another kind both end
    // in the exception, and the unique_ptr frees whatever was made.
    std::unique_ptr<QObject> made(Class->newInstance());
    auto *tab = qobject_cast<TViewModel *>(made.get());
    if (!tab)
        throw Exception(QStringLiteral("Not a tab view model: ") + QLatin1String(Class->className()));
    FTabs.AddCreated(std::move(made));
    return tab;
}

TViewModel *TSQLTabCommands::ShowTabViewModel(const QMetaObject *Class)
{
    TViewModel *tab = FindOrCreateTab(Class);
    SelectTab(tab);
    return tab;
}

void TSQLTabCommands::SelectTab(TViewModel *Tab)
{
    // The list has its new selection before the window is told, so a TabSelected handler that
    // reads the list finds Tab there.
    FTabs.SetSelected(Tab);
    FContext.TabSelected(Tab);
}

TTaviroSQLViewModel *TSQLTabCommands::NewSQLTab()
{
    auto *tab = new TTaviroSQLViewModel;
    FTabs.Add(tab);
    SelectTab(tab);
    return tab;
}

TTaviroSQLViewModel *TSQLTabCommands::GetEmptySQLTab()
{
    const std::vector<TTaviroSQLViewModel *> tabs = SQLTabs();
    // Searched from the end: with the texts "", "SELECT 1" and "  ", the third tab is taken. Only
    // the text counts, so a tab that has a file name but blank text qualifies as well.
    for (auto it = tabs.rbegin(); it != tabs.rend(); ++it)
        if (isBlank((*it)->SQL())) {
            SelectTab(*it);
            return *it;
        }
    return NewSQLTab();
}

TTaviroSQLViewModel *TSQLTabCommands::OpenSQLFile(const QString &FileName)
{
    const QString identity = fileIdentity(FileName);
    TTaviroSQLViewModel *target = nullptr;
    // The loop runs to the end, so the last match wins if several tabs hold the file.
    for (TTaviroSQLViewModel *tab : SQLTabs())
        if (!tab->FileName().isEmpty() && fileIdentity(tab->FileName()) == identity)
            target = tab;
    if (target)
        SelectTab(target);
    else
        target = GetEmptySQLTab();
    target->Open(FileName);
    return target;
}

TTaviroSQLViewModel *TSQLTabCommands::selectedSQLTab() const
{
    return qobject_cast<TTaviroSQLViewModel *>(FContext.SelectedTab());
}

TTaviroSQLViewModel *TSQLTabCommands::popupSQLTab() const
{
    TTaviroSQLViewModel *found = nullptr;
    // Without the null test, a tab that has no view container would match when there is no popup
    // tab.
    if (QObject *popup = FContext.LastPopupTab())
        for (TTaviroSQLViewModel *tab : SQLTabs())
            if (tab->ViewContainer() == popup)
                found = tab;
    return found;
}

void TSQLTabCommands::ViewDatabaseTab()
{
    ShowTabViewModel(&TTaviroDbPropertiesViewModel::staticMetaObject);
}

void TSQLTabCommands::ViewDataTab() { ShowTabViewModel(&TTaviroDataViewModel::staticMetaObject); }
void TSQLTabCommands::ViewDDLTab() { ShowTabViewModel(&TTaviroDDLViewModel::staticMetaObject); }

void TSQLTabCommands::ViewDesignTab()
{
    ShowTabViewModel(&TTaviroDesignViewModel::staticMetaObject);
}

void TSQLTabCommands::ViewSQLTab() { ShowTabViewModel(&TTaviroSQLViewModel::staticMetaObject); }

// The log records what the open databases run from the moment it is made.
void TSQLTabCommands::ViewLog()
{
    auto *log = static_cast<TTaviroLogViewModel *>(ShowTabViewModel(&TTaviroLogViewModel::staticMetaObject));
    // A log that already has its list keeps it; only a newly made one is connected here.
    if (!log->MetadataList())
        log->SetMetadataList(FContext.Databases);
}

void TSQLTabCommands::ViewSchema()
{
    ShowTabViewModel(&TTaviroSchemaViewModel::staticMetaObject);
}

void TSQLTabCommands::ViewSQLBuilder()
{
    ShowTabViewModel(&TTaviroQueryBuilderViewModel::staticMetaObject);
}

void TSQLTabCommands::ViewExtensions()
{
    ShowTabViewModel(&TTaviroExtensionsViewModel::staticMetaObject);
}

QString TSQLTabCommands::BuilderSQL() const
{
    auto *builder = qobject_cast<TTaviroQueryBuilderViewModel *>(FContext.SelectedTab());
    if (!builder)
        builder = static_cast<TTaviroQueryBuilderViewModel *>(FindTabViewModel(&TTaviroQueryBuilderViewModel::staticMetaObject));
    return builder ? builder->SQL() : QString();
}

void TSQLTabCommands::DesignNewObject(const QMetaObject *ObjectClass)
{
    // The tab is found without being shown, so it comes to the front only after its reset.
    // ResetTab follows both setters because it must run with the old object gone and the new class
    // in place.
    auto *design = static_cast<TTaviroDesignViewModel *>(FindOrCreateTab(&TTaviroDesignViewModel::staticMetaObject));
    design->SetSourceObject(nullptr);
    design->SetSourceClass(ObjectClass);
    design->ResetTab();
    SelectTab(design);
}

void TSQLTabCommands::buildSQL(bool execute)
{
    // Read before NewSQLTab, which changes the tab in front: with a second builder tab in front, a
    // later read would fall back to the first builder's SQL.
    const QString sql = BuilderSQL();
    if (isBlank(sql))
        return;
    TTaviroSQLViewModel *tab = NewSQLTab();
    tab->SetSQL(sql);
    if (execute)
        tab->ExecuteSQL();
}

void TSQLTabCommands::BuildSQL() { buildSQL(false); }
void TSQLTabCommands::BuildAndExecuteSQL() { buildSQL(true); }

// The results of the SQL tab in front, or of the first one when another kind of tab is.
void TSQLTabCommands::ViewSQLResults()
{
    TTaviroSQLViewModel *tab = selectedSQLTab();
    if (!tab)
        tab = static_cast<TTaviroSQLViewModel *>(ShowTabViewModel(&TTaviroSQLViewModel::staticMetaObject));
    tab->ShowSQLResults();
}

void TSQLTabCommands::NewSQLTabCommand() { NewSQLTab(); }

void TSQLTabCommands::closeSQLTabsLater(TTaviroSQLViewModel *tab, bool others)
{
    // With others set, a null tab would differ from every SQL tab, and all of them would be
    // closed.
    if (!tab)
        return;
    // What is closed waits for its run, which may read its result on this thread: the close
    // is told meanwhile, with Stop.
    for (TTaviroSQLViewModel *sql : SQLTabs())
        if (others ? sql != tab : sql == tab)
            sql->NoteCloseAsked();
    // The tab may be destroyed before the work runs, and the QPointer is then null. The work also
    // captures this, so this object must still exist at that time.
    QPointer<TTaviroSQLViewModel> chosen(tab);
    FContext.Later([this, chosen, others] {
        GuardedCall([&] {
            if (!chosen)
                return;
            if (!others) {
                if (chosen->CanClose())
                    closeTab(chosen);
                return;
            }
            // Each close may serve the window while it waits for its tab's run, and what is
            // served may close tabs as well.
            std::vector<QPointer<TTaviroSQLViewModel>> tabs;
            for (TTaviroSQLViewModel *sql : SQLTabs())
                tabs.emplace_back(sql);
            // Goes from the last tab to the first: with A, B and C open and B chosen, C goes
            // before A. A tab that refuses to close stays, and the loop goes on to the next.
            for (auto it = tabs.rbegin(); it != tabs.rend(); ++it)
                if (*it && *it != chosen && (*it)->CanClose())
                    closeTab(*it);
            FContext.TabsClosed();
        });
    });
}

void TSQLTabCommands::closeTab(QPointer<TTaviroSQLViewModel> tab)
{
    // The tab's run ends before the tab goes, with the window served: its statement may be in a
    // step of SQLite's that no stop cuts short, and the run uses the tab's result and the
    // connection until it has ended.
    tab->EndRunServed();
    // Events served during the wait may have destroyed the tab or taken it off the list, so both
    // are checked before removing it.
    if (tab && FTabs.IndexOf(tab.data()) >= 0)
        FTabs.Remove(tab.data());
}

void TSQLTabCommands::CloseSQLTab() { closeSQLTabsLater(selectedSQLTab(), false); }
void TSQLTabCommands::CloseSQLTabFromTab() { closeSQLTabsLater(popupSQLTab(), false); }
void TSQLTabCommands::CloseOtherSQLTabsFromTab() { closeSQLTabsLater(popupSQLTab(), true); }

// ---- scripts

void TSQLTabCommands::OpenSQLScript()
{
    QString fileName;
    if (TTaviroSQLViewModel::ChooseSQLFile(fileName, false))
        OpenSQLFile(fileName);
}

// With another kind of tab in front, this command and the save, run and format commands below do
// nothing; they do not look for another SQL tab as ViewSQLResults does.
void TSQLTabCommands::SaveSQLScript()
{
    if (TTaviroSQLViewModel *tab = selectedSQLTab())
        tab->Save();
}

void TSQLTabCommands::SaveSQLScriptAs()
{
    if (TTaviroSQLViewModel *tab = selectedSQLTab())
        tab->SaveAs(QString());
}

void TSQLTabCommands::ExecuteSQL()
{
    if (TTaviroSQLViewModel *tab = selectedSQLTab())
        tab->ExecuteSQL();
}

void TSQLTabCommands::ExecuteCurrentSQLLine()
{
    if (TTaviroSQLViewModel *tab = selectedSQLTab())
        tab->ExecuteSQLCurrentLine();
}

void TSQLTabCommands::ExecuteCurrentSQLStatement()
{
    if (TTaviroSQLViewModel *tab = selectedSQLTab())
        tab->ExecuteSQLCurrentStatement();
}

void TSQLTabCommands::FormatSQL()
{
    if (TTaviroSQLViewModel *tab = selectedSQLTab())
        tab->FormatSQL();
}

} // namespace taviro
