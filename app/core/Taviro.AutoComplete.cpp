/*
 * Turns a short token before an editor's caret into a longer piece of SQL. Template text is parsed
 * into a list of shortcut, description and body; a key press in a registered editor runs Execute,
 * which asks Expansion for the replacement, which in turn picks a template through FindTemplate.
 * Expansion works on one line of text and a column, so only Execute touches the editor. A single
 * shared instance is created by initialize and destroyed by finalize; access outside that span
 * throws. Editors are held as plain pointers and must stay alive while registered.
 */
#include "Taviro.AutoComplete.h"

#include "Vmx.Exceptions.h"

#include <memory>
#include <optional>

namespace taviro {

namespace {

// Written with "\n" here; the text users get separates lines with CR LF. Mind the blank
// after the marker in the trigger templates and the two blanks in the INSERT headers.
constexpr const char *BuiltInTemplateSource = R"sql([atr | ALTER TABLE RENAME]
ALTER TABLE | RENAME TO ;

[ata | ALTER TABLE ADD COLUMN]
ALTER TABLE | ADD COLUMN ;

[an | ANALYZE]
ANALYZE |

[ad | ATTACH DATABASE]
ATTACH DATABASE | AS ;

[bt | BEGIN TRANSACTION]
BEGIN TRANSACTION;

[ct | COMMIT TRANSACTION]
COMMIT TRANSACTION;

[ci | CREATE INDEX]
CREATE INDEX | ON ( );

[cui | CREATE UNIQUE INDEX]
CREATE UNIQUE INDEX | ON ( );

[ct | CREATE TABLE]
CREATE TABLE | ( );

[cta | CREATE TABLE AS]
CREATE TABLE | AS SELECT ;

[ctt | CREATE TEMPORARY TABLE]
CREATE TEMPORARY TABLE | ( );

[ctta | CREATE TEMPORARY TABLE AS]
CREATE TEMPORARY TABLE | AS SELECT ;

[ctbd | CREATE TRIGGER BEFORE DELETE]
CREATE TRIGGER | 
BEFORE DELETE
ON
BEGIN

END;

[ctbi | CREATE TRIGGER BEFORE INSERT]
CREATE TRIGGER | 
BEFORE INSERT
ON
BEGIN

END;

[ctbu | CREATE TRIGGER BEFORE UPDATE OF]
CREATE TRIGGER | 
BEFORE UPDATE OF
ON
BEGIN

END;

[ctad | CREATE TRIGGER AFTER DELETE]
CREATE TRIGGER | 
AFTER DELETE
ON
BEGIN

END;

[ctai | CREATE TRIGGER AFTER INSERT]
CREATE TRIGGER | 
AFTER INSERT
ON
BEGIN

END;

[ctau | CREATE TRIGGER AFTER UPDATE OF]
CREATE TRIGGER | 
AFTER UPDATE OF
ON
BEGIN

END;

[ctid | CREATE TRIGGER INSTEAD OF DELETE]
CREATE TRIGGER | 
INSTEAD OF DELETE
ON
BEGIN

END;

[ctii | CREATE TRIGGER INSTEAD OF INSERT]
CREATE TRIGGER | 
INSTEAD OF INSERT
ON
BEGIN

END;

[ctiu | CREATE TRIGGER INSTEAD OF UPDATE OF]
CREATE TRIGGER | 
INSTEAD OF UPDATE OF
ON
BEGIN

END;

[fer | FOR EACH ROW]
FOR EACH ROW

[cv | CREATE VIEW]
CREATE VIEW | AS
SELECT ;

[cvt | CREATE VIRTUAL TABLE]
CREATE VIRTUAL TABLE |
USING  ( );

[rt | ROLLBACK TRANSACTION]
ROLLBACK TRANSACTION;

[df | DELETE FROM]
DELETE FROM |
WHERE ;

[dd | DETACH DATABASE]
DETACH DATABASE | ;

[dt | DROP TABLE]
DROP TABLE | ;

[di | DROP INDEX]
DROP INDEX | ;

[dtr | DROP TRIGGER]
DROP TRIGGER | ;

[dv | DROP VIEW]
DROP VIEW | ;

[et | END TRANSACTION]
END TRANSACTION;

[ex | EXPLAIN]
EXPLAIN | ;

[i  | INSERT]
INSERT INTO
  | ( )
VALUES
  ( );

[ir  | INSERT OR REPLACE]
INSERT OR REPLACE INTO
  | ( )
VALUES
  ( );

[ie | IF EXISTS]
IF EXISTS

[ine | IF NOT EXISTS]
IF NOT EXISTS

[pg | PRAGMA]
PRAGMA | ;

[re | REINDEX]
REINDEX | ;

[rs | RELEASE SAVEPOINT]
RELEASE SAVEPOINT | ;

[rts | ROLLBACK TO SAVEPOINT]
ROLLBACK TRANSACTION TO SAVEPOINT | ;

[scf | SELECT COUNT FROM]
SELECT COUNT(*) FROM | ;

[ssf | SELECT * FROM]
SELECT * FROM | ;

[sv | SAVEPOINT]
SAVEPOINT | ;

[ut | UPDATE TABLE]
UPDATE |
SET
WHERE ;

[vc | VACUUM]
VACUUM;)sql";

std::unique_ptr<TAutoComplete> g_autoComplete;

} // namespace

// Converted once, on the first call; callers share the same string by reference.
const QString &BuiltInCodeTemplates()
{
    static const QString text = QString::fromUtf8(BuiltInTemplateSource).replace(u'\n', QStringLiteral("\r\n"));
    return text;
}

// ---- Template text -----------------------------------------------------------------------

namespace {

// Brackets and the dot end a token, so "main.ssf" yields "ssf". Other punctuation belongs to it:
// "a,ssf" is looked up whole.
bool isTokenChar(QChar c)
{
    return c.unicode() > 32 && !QStringView(u"()[]{}.").contains(c);
}

// A header line "[shortcut | description]".
TCodeTemplate parseHeader(QStringView line)
{
    TCodeTemplate result;
    // Starts past the "[". The shortcut runs to the first blank, so "[i  | INSERT]" gives "i"
    // whatever the number of blanks before the bar.
    qsizetype pos = 1;
    while (pos < line.size() && line[pos].unicode() > 32)
        ++pos;
    result.Shortcut = line.mid(1, pos - 1).toString();
    auto skipBlanks = [&] {
        while (pos < line.size() && line[pos].unicode() <= 32)
            ++pos;
    };
    skipBlanks();
    if (pos < line.size() && line[pos] == u'|')
        ++pos;
    skipBlanks();
    QStringView description = line.mid(pos);
    if (description.endsWith(u']'))
        description.chop(1);
    result.Description = description.toString();
    return result;
}

} // namespace

QList<TCodeTemplate> ParseCodeTemplates(const QString &text)
{
    QList<TCodeTemplate> result;
    if (text.isEmpty())
        return result;
    // A single CR LF anywhere settles the separator; bare line feeds then stay inside their lines.
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (lines.size() == 1) // text from elsewhere may use bare line feeds
        lines = text.split(u'\n');
    QStringList body;
    // Stores the lines gathered so far in the newest template. It must run before the next
    // template is appended, or the body would land on the wrong one, and once more after the loop
    // for the last template.
    auto finish = [&] {
        if (!result.isEmpty())
            result.last().Body = body.join(QStringLiteral("\r\n"));
        body.clear();
    };
    // The first line alone decides the form for the whole text.
    if (lines.first().startsWith(u'[')) {
        for (const QString &line : lines) {
            if (line.startsWith(u'[')) {
                finish();
                result.append(parseHeader(line));
            } else if (!result.isEmpty() && (!body.isEmpty() || !line.isEmpty())) {
                // Empty lines directly after the header are dropped, later ones kept. The blank
                // line before the next header is therefore stored too, and "DROP TABLE | ;"
                // becomes a body ending in CR LF.
                body.append(line);
            }
        }
    } else {
        for (const QString &line : lines) {
            if (line.isEmpty())
                continue;
            if (line.startsWith(u'=')) {
                if (!result.isEmpty())
                    body.append(line.mid(1));
            } else {
                finish();
                result.append(TCodeTemplate{line, QString(), QString()});
            }
        }
    }
    finish();
    return result;
}

// ---- TAutoComplete -----------------------------------------------------------------------

TAutoComplete::TAutoComplete(QObject *parent) : QObject(parent) {}

TAutoComplete::~TAutoComplete()
{
    // The bound command captures this object, so no editor may keep it afterwards.
    for (ITemplateEditor *editor : std::as_const(m_editors))
        editor->UnbindKey(vmx::TShortCut(ExpandShortCut));
}

// Rebuilds the list from the Text property, which also replaces templates loaded directly through
// SetTemplateList.
void TAutoComplete::SetEnabled(bool value)
{
    m_enabled = value;
    reload();
}

void TAutoComplete::SetText(const QString &value)
{
    // While disabled the text is only remembered; enabling parses it.
    m_text = value;
    reload();
}

void TAutoComplete::SetTemplateList(const QString &text)
{
    m_templates = ParseCodeTemplates(text);
}

void TAutoComplete::reload()
{
    SetTemplateList(m_enabled ? m_text : QString());
}

// The result points into m_templates and is valid only until the list is next replaced.
const TCodeTemplate *TAutoComplete::FindTemplate(const QString &token) const
{
    const TCodeTemplate *prefixed = nullptr;
    int prefixCount = 0;
    // Going backwards lets a later duplicate win: "ct" finds CREATE TABLE, not COMMIT TRANSACTION.
    // The scan can't stop at a second prefix match, because an exact one may still follow: "i"
    // passes "ine", "ie" and "ir" first. With the built-in list "sc" is unique and expands, while
    // "s" fits several and gives nothing.
    for (qsizetype i = m_templates.size() - 1; i >= 0; --i) {
        const TCodeTemplate &candidate = m_templates[i];
        if (candidate.Shortcut.compare(token, Qt::CaseInsensitive) == 0)
            return &candidate;
        if (candidate.Shortcut.startsWith(token, Qt::CaseInsensitive)) {
            prefixed = &candidate;
            ++prefixCount;
        }
    }
    return prefixCount == 1 ? prefixed : nullptr;
}

std::optional<TTemplateExpansion> TAutoComplete::Expansion(const QString &lineText, int caretColumn) const
{
    // A caret right at the end of the line is accepted; beyond it the scan below would index
    // outside the text.
    if (caretColumn < 0 || caretColumn > lineText.size())
        return std::nullopt;
    int start = caretColumn;
    while (start > 0 && isTokenChar(lineText[start - 1]))
        --start;
    const QString token = lineText.mid(start, caretColumn - start);
    if (token.isEmpty())
        return std::nullopt;
    const TCodeTemplate *found = FindTemplate(token);
    if (!found)
        return std::nullopt;

    // The blank line that separates templates ends the body; it is not part of the text.
    QString body = found->Body;
    if (body.endsWith(QStringLiteral("\r\n")))
        body.chop(2);
    QStringList lines = body.split(QStringLiteral("\r\n"));
    // Following lines are moved under the token's first column, not under the line's own
    // indentation: a token at column 4 gives them 4 more blanks each.
    if (lines.size() > 1 && start > 0) {
        const QString indent(start, u' ');
        for (qsizetype i = 1; i < lines.size(); ++i)
            lines[i].prepend(indent);
    }

    TTemplateExpansion result;
    result.TokenColumn = start;
    result.TokenLength = int(token.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Only the first "|" is a marker; later ones stay in the text.
        const qsizetype marker = lines[i].indexOf(u'|');
        if (marker < 0)
            continue;
        lines[i].remove(marker, 1);
        result.HasCaret = true;
        result.CaretLine = int(i);
        // The first line is inserted at the token, so its column needs the offset: "ssf" at column
        // 2 has its marker at 14 and the caret lands at 16. Later lines already contain the
        // indent.
        result.CaretColumn = int(i == 0 ? start + marker : marker);
        break;
    }
    result.Text = lines.join(u'\n');
    return result;
}

bool TAutoComplete::Execute(ITemplateEditor &editor) const
{
    if (editor.IsReadOnly() || m_templates.isEmpty())
        return false;
    const int line = editor.CaretLine();
    const std::optional<TTemplateExpansion> expansion = Expansion(editor.LineText(line), editor.CaretColumn());
    if (!expansion)
        return false;
    editor.ReplaceText(line, expansion->TokenColumn, expansion->TokenLength, expansion->Text);
    // Has to follow ReplaceText, which leaves the caret after the text. Templates without a
    // marker, such as VACUUM, keep that position.
    if (expansion->HasCaret)
        editor.SetCaret(line + expansion->CaretLine, expansion->CaretColumn);
    return true;
}

void TAutoComplete::AddEditor(ITemplateEditor *editor)
{
    // Adding an editor twice binds the key once.
    if (!editor || m_editors.contains(editor))
        return;
    m_editors.append(editor);
    editor->BindKey(vmx::TShortCut(ExpandShortCut), [this, editor] { Execute(*editor); });
}

void TAutoComplete::RemoveEditor(ITemplateEditor *editor)
{
    // Editors that were never added keep their key bindings untouched.
    if (m_editors.removeAll(editor) > 0)
        editor->UnbindKey(vmx::TShortCut(ExpandShortCut));
}

TAutoComplete &GetAutoComplete()
{
    if (!g_autoComplete)
        throw vmx::Exception(QStringLiteral("Assertion failure"));
    return *g_autoComplete;
}

namespace auto_complete {

void initialize()
{
    // The built-in list is loaded without setting Text, which stays empty until assigned.
    g_autoComplete = std::make_unique<TAutoComplete>();
    g_autoComplete->SetTemplateList(BuiltInCodeTemplates());
}

void finalize()
{
    // Destroying the expander unbinds the editors still registered, so they must exist at this
    // point.
    g_autoComplete.reset();
}

} // namespace auto_complete

} // namespace taviro
