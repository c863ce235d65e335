#pragma once
// The tabs of the main window and the SQL tabs among them: bringing a tab of a kind to the
// front, adding and closing SQL tabs, script files, running and formatting the selected tab's
// SQL, and the SQL builder's statement taken to an SQL tab.
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QObject;
struct QMetaObject;

namespace vmx {
class TViewModel;
class TViewModelList;
} // namespace vmx

namespace taviro {

class TMetadataList;
class TTaviroSQLViewModel;

// What the tab commands need of the main window besides its tab list.
struct TSQLTabCommandsContext
{
    // The tab in front, and making one the tab in front.
    std::function<vmx::TViewModel *()> SelectedTab;
    std::function<void(vmx::TViewModel *Tab)> TabSelected;
    // The tab view the tab popup menu was last opened on.
    std::function<QObject *()> LastPopupTab;
    // Runs Work once the current event is done.
    std::function<void(std::function<void()> Work)> Later;
    // Some tabs are gone: what may be done has changed.
    std::function<void()> TabsClosed;
    // The open databases, whose statements the log records.
    TMetadataList *Databases = nullptr;
};

class TSQLTabCommands
{
public:
    TSQLTabCommands(vmx::TViewModelList &Tabs, TSQLTabCommandsContext Context);

    // The first tab of the class or a class derived from it; nullptr when none.
    vmx::TViewModel *FindTabViewModel(const QMetaObject *Class) const;
    // The first tab of the class, made and added when there is none; not brought to the front.
    vmx::TViewModel *FindOrCreateTab(const QMetaObject *Class);
    // That tab, made when there is none, brought to the front.
    vmx::TViewModel *ShowTabViewModel(const QMetaObject *Class);
    void SelectTab(vmx::TViewModel *Tab);
    // The SQL tabs in tab order.
    std::vector<TTaviroSQLViewModel *> SQLTabs() const;
    TTaviroSQLViewModel *NewSQLTab();
    // The last SQL tab holding no text, else a new one; brought to the front.
    TTaviroSQLViewModel *GetEmptySQLTab();
    // Loads the file into the SQL tab that has it open already (the same file, however named),
    // else into an empty one.
    TTaviroSQLViewModel *OpenSQLFile(const QString &FileName);
    // The SQL of the SQL builder tab in front, else of the first one; empty without one.
    QString BuilderSQL() const;
    // The Design tab in front, ready for a new object of the class.
    void DesignNewObject(const QMetaObject *ObjectClass);

    void ViewDatabaseTab();
    void ViewDataTab();
    void ViewDDLTab();
    void ViewDesignTab();
    void ViewSQLTab();
    // The log, schema report, SQL builder and extensions tabs, made when first asked for.
    void ViewLog();
    void ViewSchema();
    void ViewSQLBuilder();
    void ViewExtensions();
    // The SQL of the SQL builder tab in a new SQL tab, run there by the second.
    void BuildSQL();
    void BuildAndExecuteSQL();
    // The results of the SQL tab in front, or of the first one when another kind of tab is.
    void ViewSQLResults();
    void NewSQLTabCommand();
    // Closing runs once the current event is done: the menu that asked for it has closed. The
    // tab is chosen now, so a later popup cannot change which one goes.
    void CloseSQLTab();
    void CloseSQLTabFromTab();
    void CloseOtherSQLTabsFromTab();
    void OpenSQLScript();
    void SaveSQLScript();
    void SaveSQLScriptAs();
    void ExecuteSQL();
    void ExecuteCurrentSQLLine();
    void ExecuteCurrentSQLStatement();
    void FormatSQL();

private:
    TTaviroSQLViewModel *selectedSQLTab() const;
    // The SQL tab whose view is the tab the tab popup menu was opened on.
    TTaviroSQLViewModel *popupSQLTab() const;
    void closeSQLTabsLater(TTaviroSQLViewModel *tab, bool others);
    // Closes a tab whose close was agreed to, once its run has ended.
    void closeTab(QPointer<TTaviroSQLViewModel> tab);
    void buildSQL(bool execute);

    vmx::TViewModelList &FTabs;
    TSQLTabCommandsContext FContext;
};

} // namespace taviro
