#pragma once
// The Edit commands on what has the focus: find, find next and previous, and replace in SQL
// editors, the current grid and the text results; the clipboard, selection and comment
// operations of text controls.
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace vmx {
class IDataSearchGrid;
class TDataSearch;
class TDataSet;
class TField;
class TFindDialog;
class TSynSearch;
} // namespace vmx

namespace taviro {

enum class TTextCommand;

// What the edit commands read of the main window's state.
struct TEditCommandsContext
{
    std::function<QObject *()> ActiveControl;
    std::function<QObject *()> CurrentGrid;
    std::function<vmx::TDataSet *()> CurrentDataSet;
    std::function<vmx::TField *()> CurrentField;
    // The find dialog's text has changed what "find next" may do.
    std::function<void()> SearchChanged;
};

class TEditCommands
{
public:
    explicit TEditCommands(TEditCommandsContext Context);
    ~TEditCommands();
    TEditCommands(const TEditCommands &) = delete;
    TEditCommands &operator=(const TEditCommands &) = delete;

    vmx::TSynSearch *SynSearch() const { return FSynSearch.get(); }
    vmx::TDataSearch *DataSearch() const { return FDataSearch.get(); }
    // The find dialog of the rich-text controls (the text results); its window comes from the
    // text-control service and goes with it.
    vmx::TFindDialog *FindDialog() const { return FFindDialog.get(); }
    QString FindDialogText() const;
    // The find dialog's find event: searches the rich-text control it was opened for, even
    // while the dialog's own window has the focus.
    void FindDialogFind();

    // An SQL editor with the focus is searched, else the current grid while it shows the
    // current dataset and has rows, else a rich-text control with the focus.
    void Find();
    void FindNext();
    void FindPrev();
    // Only in an SQL editor that may be changed; the editor asks before each replacement.
    void Replace();
    void RunTextCommand(TTextCommand Command);
    // Toggles "--" on the selected lines of the focused SQL editor.
    void CommentText();

private:
    vmx::IDataSearchGrid *searchableGrid() const;
    void showFindDialog(bool findNext);

    TEditCommandsContext FContext;
    std::unique_ptr<vmx::TSynSearch> FSynSearch;
    std::unique_ptr<vmx::TDataSearch> FDataSearch;
    std::unique_ptr<vmx::TFindDialog> FFindDialog;
    // The rich-text control the find dialog was opened for.
    QPointer<QObject> FFindTarget;
};

} // namespace taviro
