#pragma once
// What the clipboard, selection and comment commands need of the focused text control. Only the
// widget layer can reach a control's editing operations, so it serves this interface; without
// it (a program without widgets) the commands do nothing.
#include "Vmx.Guid.h"

#include <QString>

class QObject;

namespace vmx {
class TFindDialog;
}

namespace taviro {

enum class TTextCommand { Clear, Cut, Copy, Paste, SelectAll, Delete };

class ITextControlCommands
{
public:
    static constexpr vmx::Guid IID{"{A83C5E19-0F62-4B7D-9E41-D2B6F0C8735A}"};
    virtual ~ITextControlCommands() = default;
    // Runs the command on an SQL editor with the editor's own operation, on a memo or rich-text
    // edit with the control's standard one (Clear: SQL editors only); false for any other
    // control.
    virtual bool Execute(QObject *Control, TTextCommand Command) = 0;
    // Toggles the line comment Prefix on the selected lines of an SQL editor; false for any
    // other control.
    virtual bool ToggleLineComment(QObject *Control, const QString &Prefix) = 0;
    // Shows the window of Dialog, modeless, for searching a rich-text edit (the text results)
    // from its selection; FindNext opens it again to search on. The window is made on first use
    // and goes with Dialog. False when Control is no rich-text edit.
    virtual bool ShowFindDialog(QObject *Control, vmx::TFindDialog &Dialog, bool FindNext) = 0;
    // One search of a rich-text edit for the dialog's text with its direction and options: from
    // the end of the selection down, or from its start up. A hit is selected, the edit focused
    // and the dialog's window moved off it. False when nothing is found or Control is no
    // rich-text edit.
    virtual bool FindText(QObject *Control, const vmx::TFindDialog &Dialog) = 0;
};

} // namespace taviro
