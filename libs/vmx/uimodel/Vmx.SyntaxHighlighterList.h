#pragma once
// The user's saved colour sets for highlighters, one light and one dark set per language, kept
// in the settings and saved as JSON; and the step that gives a highlighter the editor theme's
// background with the saved set whose darkness matches it.
#include "Vmx.Events.h"
#include "Vmx.Json.h"
#include "Vmx.ObjectList.h"
#include "Vmx.SynHighlighter.h"

namespace vmx {

class TVmxSyntaxHighlighterList : public TVmxObjectList<TSynCustomHighlighter>, public IJSONObjectSerializer
{
    Q_OBJECT
    Q_PROPERTY(vmx::TNotifyEvent OnChange READ OnChange WRITE SetOnChange)

public:
    Q_INVOKABLE explicit TVmxSyntaxHighlighterList(QObject *parent = nullptr);

    const TNotifyEvent &OnChange() const { return m_onChange; }
    void SetOnChange(const TNotifyEvent &value) { m_onChange = value; }

    // An item's language name and darkness (its whitespace attribute has a dark background).
    static bool IsDarkItem(const TSynCustomHighlighter &item);
    // The language name, followed by " Dark" for a dark item.
    static QString DisplayName(const TSynCustomHighlighter &item);

    // The first item of that language (letter case ignored) and darkness; nullptr when none.
    TSynCustomHighlighter *Find(const QString &languageName, bool dark) const;
    // The first item of that display name, letter case ignored; nullptr when none.
    TSynCustomHighlighter *Find(const QString &displayName) const;

    // Copies of the other list's items, then OnChange.
    void Assign(const TVmxSyntaxHighlighterList &other);
    // From another highlighter list as Assign; then OnChange.
    void CopyProperties(const QObject *source) override;

    // {"Type": "TVmxSyntaxHighlighterList", "Items": [each item's object form]}.
    TJsonObject ToJSON() const override;
    // A foreign "Type" is an assertion failure that leaves the list alone; an element whose
    // class is unknown or no highlighter fails with the items read so far kept and no OnChange.
    void FromJSON(const TJsonObject &value) override;

private:
    void assignItems(const TVmxSyntaxHighlighterList &other);
    void changed();

    TNotifyEvent m_onChange;
};

// Copies every published property of Source's class that can be read and written: values as
// they are, attributes and name lists into the destination's own, event handlers; then the
// destination's ICopyProperties. Destination must be of Source's class or a descendant:
// "Cannot copy <source class> to <destination class>". A failure on one property is raised as
// "Can not copy property <class>.<property>" with the first failure nested in it.
void CopyHighlighterProperties(const TSynCustomHighlighter &source, TSynCustomHighlighter &destination);

// Every attribute gets Color as background, with white text on a dark colour and black text on
// a light one.
void PaintHighlighterBackground(TSynCustomHighlighter &highlighter, TColor color);
// Paints the highlighter in the editor theme's background, then takes the foregrounds and
// styles of the saved set of its language whose darkness matches that background.
void ApplyEditorTheme(TSynCustomHighlighter &highlighter);

// The process-wide list; exists between vmx::uimodel::initialize() and finalize().
TVmxSyntaxHighlighterList &SyntaxHighlighters();

// Module start-up and shut-down (from vmx::uimodel::initialize/finalize).
void InitializeSyntaxHighlighterList();
void FinalizeSyntaxHighlighterList();

} // namespace vmx
