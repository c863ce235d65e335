#pragma once
// Code templates: the user types a shortcut such as "ssf" in an SQL editor, presses Ctrl+J, and
// the word before the caret becomes the template's text with the caret where the template's
// "|" stood. One expander serves every editor; editors reach it through a small text interface
// so that the expansion rules live here, testable without a widget.
#include "Vmx.ValueTypes.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace taviro {

// The built-in templates, lines separated by CR LF.
const QString &BuiltInCodeTemplates();

struct TCodeTemplate
{
    QString Shortcut;
    QString Description;
    // Lines joined by CR LF; may still hold the "|" caret marker.
    QString Body;
};

// Two forms. With a first line starting "[": each template opens with a header line
// "[shortcut | description]" and owns the lines up to the next header, empty lines included
// except at its start. Otherwise: a line names a shortcut and the lines after it that start
// with "=" are its body, without the "="; empty lines are ignored.
QList<TCodeTemplate> ParseCodeTemplates(const QString &text);

// What the expander needs of an editor. Lines and columns count from 0; a column may lie
// beyond the end of its line (a caret placed in free space). Text handed over separates
// lines with "\n".
class ITemplateEditor
{
public:
    virtual ~ITemplateEditor() = default;
    virtual bool IsReadOnly() const = 0;
    virtual int CaretLine() const = 0;
    virtual int CaretColumn() const = 0;
    virtual QString LineText(int line) const = 0;
    // Replaces Length characters of Line from Column by Text; the caret ends after Text.
    virtual void ReplaceText(int line, int column, int length, const QString &text) = 0;
    virtual void SetCaret(int line, int column) = 0;
    // Makes the editor call Command when the user presses ShortCut.
    virtual void BindKey(vmx::TShortCut shortCut, std::function<void()> command) = 0;
    virtual void UnbindKey(vmx::TShortCut shortCut) = 0;
};

// One expansion, for an editor to apply.
struct TTemplateExpansion
{
    int TokenColumn = 0; // where the replaced word starts in the caret's line
    int TokenLength = 0;
    QString Text;        // lines separated by "\n", marker removed
    bool HasCaret = false;
    int CaretLine = 0;   // relative to the caret's line
    int CaretColumn = 0;
};

class TAutoComplete : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(QString Text READ Text WRITE SetText)
public:
    // Ctrl+J.
    static constexpr quint16 ExpandShortCut = vmx::TShortCut::scCtrl | 'J';

    explicit TAutoComplete(QObject *parent = nullptr);
    ~TAutoComplete() override;

    // False: the expander holds no templates.
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool value);
    const QString &Text() const { return m_text; }
    void SetText(const QString &value);

    // The templates in use: Text while enabled, none while not.
    const QList<TCodeTemplate> &Templates() const { return m_templates; }
    // Takes the templates of Text without changing the Text property (the built-in list at
    // start-up, before the settings are bound).
    void SetTemplateList(const QString &text);

    // The template for Token: the last one whose shortcut equals it (letter case ignored),
    // else the only one whose shortcut starts with it; nullptr otherwise.
    const TCodeTemplate *FindTemplate(const QString &token) const;
    // The expansion at a caret in LineText; nothing when there is no token, no template or
    // the caret lies beyond the end of the line.
    std::optional<TTemplateExpansion> Expansion(const QString &lineText, int caretColumn) const;
    // Expands at the editor's caret; whether anything changed.
    bool Execute(ITemplateEditor &editor) const;

    // Ctrl+J in the editor expands. An editor must be removed before it is destroyed.
    void AddEditor(ITemplateEditor *editor);
    void RemoveEditor(ITemplateEditor *editor);

private:
    void reload();

    bool m_enabled = true;
    QString m_text;
    QList<TCodeTemplate> m_templates;
    QList<ITemplateEditor *> m_editors;
};

// The one expander of the program; exists between taviro::core::initialize() and finalize().
TAutoComplete &GetAutoComplete();

namespace auto_complete {
void initialize();
void finalize();
} // namespace auto_complete

} // namespace taviro
