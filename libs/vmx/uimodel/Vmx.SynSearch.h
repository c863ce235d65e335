#pragma once
// Find, find next, find previous and replace in the SQL editors. TSynSearch keeps the options
// and the texts with their histories between uses; it reaches the editor through ISynEditor and
// the dialogs through services, so the application core drives it without naming a widget.
#include "Vmx.Events.h"
#include "Vmx.Guid.h"

#include <QFlags>
#include <QObject>
#include <QRect>
#include <QString>
#include <QTextCursor>

#include <memory>

class QTextDocument;

namespace vmx {

// What the replace loop does with one found text.
enum TSynReplaceAction { raCancel, raSkip, raReplace, raReplaceAll };

// (Sender, found text, replacement, line, column, var action); line and column count from 1.
struct TReplaceTextEvent : TEvent<QObject *, const QString &, const QString &, int, int, TSynReplaceAction &>
{
    using TEvent::TEvent;
};

// What searching needs of an editor.
class ISynEditor
{
public:
    static constexpr Guid IID{"{4C2F8E1B-6A3D-4F57-9B0E-D81C7A52E3F6}"};
    virtual ~ISynEditor() = default;
    virtual QTextDocument *EditorDocument() const = 0;
    virtual QTextCursor EditorCursor() const = 0;
    // Sets caret and selection and brings them into view.
    virtual void SetEditorCursor(const QTextCursor &cursor) = 0;
    virtual bool EditorReadOnly() const = 0;
    // The client area, and the rectangle of the character at Position (its left, top and
    // bottom), both in screen coordinates.
    virtual QRect EditorScreenRect() const = 0;
    virtual QRect PositionScreenRect(int position) const = 0;
    // Fires the editor's replace-text event; false when no handler is assigned.
    virtual bool DoReplaceText(const QString &found, const QString &replacement, int line, int column,
                               TSynReplaceAction &action) = 0;
    // The system's asterisk sound.
    virtual void Beep() = 0;
};

// How one search runs.
enum TSynSearchOption : unsigned {
    ssoMatchCase = 1u << 0,
    ssoWholeWord = 1u << 1,
    ssoBackwards = 1u << 2,
    ssoEntireScope = 1u << 3,   // from the start (or end) of the scope instead of the caret
    ssoSelectedOnly = 1u << 4,  // the scope is the selection
    ssoReplace = 1u << 5,
    ssoReplaceAll = 1u << 6,    // every match of the scope, not only the first
    ssoPrompt = 1u << 7,        // the replace-text event is asked before each replacement
};
Q_DECLARE_FLAGS(TSynSearchOptions, TSynSearchOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TSynSearchOptions)

// Searches (and replaces) in the editor: the first match is selected, or with ssoReplace
// replaced (every match with ssoReplaceAll). A regular expression is matched within lines; a
// match of empty text moves the next search one character on, so a replace-all always ends.
// Answers the number of matches found (replaced or skipped). An invalid regular expression
// raises vmx::Exception.
int SynSearchReplace(ISynEditor &editor, const QString &search, const QString &replacement,
                     TSynSearchOptions options, bool regularExpression);

// The stored options of the editor search, in their order.
struct TSynSearchOptionsRecord
{
    bool gbSearchBackwards = false;
    bool gbSearchCaseSensitive = false;
    bool gbSearchFromCaret = false;
    bool gbSearchSelectionOnly = false;
    bool gbSearchTextAtCaret = false;
    bool gbSearchWholeWords = false;
    bool gbSearchRegex = false;
    QString gsSearchText;
    QString gsSearchTextHistory;
    QString gsReplaceText;
    QString gsReplaceTextHistory;
};

// The contents of the search and replace dialog: filled before it is shown, read back after OK.
struct TTextSearchDialogData
{
    bool SearchBackwards = false;
    bool SearchCaseSensitive = false;
    bool SearchFromCursor = false;
    bool SearchInSelectionOnly = false;
    bool SearchWholeWords = false;
    bool SearchRegularExpression = false;
    QString SearchText;
    QString SearchTextHistory;
    QString ReplaceText;
    QString ReplaceTextHistory;
};

class ITextSearchDialog
{
public:
    static constexpr Guid IID{"{B6E0D3A7-2F49-4C81-A5D6-7E3B9C04F128}"};
    virtual ~ITextSearchDialog() = default;
    // The search dialog, or the replace dialog when Replace; true when closed with OK, Data
    // then holding what the user chose (histories updated).
    virtual bool Execute(TTextSearchDialogData &data, bool replace) = 0;
};

// Asks before one replacement. The dialog is kept from the first question of a replace run to
// its end, when the service is released.
class IConfirmReplaceDialog
{
public:
    static constexpr Guid IID{"{E1A47C9D-5B36-4E02-8F7A-3C96D0B2E845}"};
    virtual ~IConfirmReplaceDialog() = default;
    // The modal result: mrYes, mrNo, mrYesToAll, or anything else for cancel.
    virtual int Confirm(const QRect &editorRect, int x, int y1, int y2, const QString &foundText) = 0;
};

class TSynSearch : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSynSearch(QObject *parent = nullptr);
    ~TSynSearch() override;

    TSynSearchOptionsRecord SearchOptions;

    void ShowSearchReplaceDialog(ISynEditor &editor, bool replace);
    void DoSearchReplaceText(ISynEditor &editor, bool replace, bool backwards);
    // The editor's replace-text event (the caller assigns it before a replace).
    Q_INVOKABLE void SynEditorReplaceText(QObject *Sender, const QString &ASearch, const QString &AReplace, int Line,
                                          int Column, vmx::TSynReplaceAction &Action);

private:
    std::shared_ptr<IConfirmReplaceDialog> m_confirm;
};

// The selected text when the selection lies within one line, else the word at the caret.
QString TextAtCaret(const QTextCursor &cursor);

// Keeps a history of texts, most recent first, as lines: Text moves (or goes) to the top; an
// equal entry (letter case ignored unless CaseSensitive) is removed first.
QStringList AddToHistory(QStringList items, const QString &text, bool caseSensitive);

namespace synsearch {
// Registers the replace-text event type.
void initialize();
} // namespace synsearch

} // namespace vmx

Q_DECLARE_METATYPE(vmx::TReplaceTextEvent)
Q_DECLARE_METATYPE(vmx::TSynReplaceAction)
