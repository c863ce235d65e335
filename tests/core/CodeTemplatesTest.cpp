/*
 * Checks the code-template expander against a list of templates written out by hand and against a
 * small in-memory editor. The tests feed template text to ParseCodeTemplates or to a
 * TAutoComplete, let Execute replace the word before the caret, and then compare the editor's text
 * and caret. The editor stands in behind ITemplateEditor, so an expansion reaches it through
 * ReplaceText and SetCaret, and the shortcut arrives through BindKey. Template source uses CRLF
 * line ends, while the editor splits and joins its text on a bare line feed.
 */
#include "Taviro.AutoComplete.h"
#include "Taviro.Settings.h"
#include "Taviro.SettingsService.h"
#include "TestSupport.h"
#include "Vmx.Binding.Properties.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace taviro;

namespace {

// A plain-text editor: lines, a caret, read-only switch and key bindings.
class TextEditor : public ITemplateEditor
{
public:
    // A negative column puts the caret at the end of the chosen line, so "ssf" starts at column 3.
    // The line must exist, because its size is read here. The initialiser also relies on lines
    // being declared before caretColumn.
    explicit TextEditor(QString text, int line = 0, int column = -1)
        : lines(text.split(u'\n')), caretLine(line), caretColumn(column < 0 ? int(lines[line].size()) : column)
    {
    }
    bool IsReadOnly() const override { return readOnly; }
    int CaretLine() const override { return caretLine; }
    int CaretColumn() const override { return caretColumn; }
    // A line number out of range gives an empty string here, whereas ReplaceText indexes directly
    // and needs a valid line.
    QString LineText(int line) const override { return lines.value(line); }
    void ReplaceText(int line, int column, int length, const QString &text) override
    {
        // The edit covers a single line. The new text goes in first and the result is split
        // afterwards, so whatever stood behind the replaced part ends up behind the last inserted
        // line. A carriage return in the text would stay in the line, as only line feeds split it.
        QString joined = lines[line];
        joined.replace(column, length, text);
        const QStringList replaced = joined.split(u'\n');
        lines.removeAt(line);
        for (qsizetype i = 0; i < replaced.size(); ++i)
            lines.insert(line + i, replaced[i]);
        // The caret ends up right behind the inserted text. Without a line break that is column
        // plus length. With one, only the characters after the last break count: "A\nBC" has size
        // 4 and its break at 1, so the column is 4 - 1 - 1 = 2.
        const qsizetype lastBreak = text.lastIndexOf(u'\n');
        caretLine = line + int(text.count(u'\n'));
        caretColumn = int(lastBreak < 0 ? column + text.size() : text.size() - lastBreak - 1);
    }
    void SetCaret(int line, int column) override
    {
        caretLine = line;
        caretColumn = column;
    }
    // Binding a shortcut that is already bound replaces its command.
    void BindKey(vmx::TShortCut shortCut, std::function<void()> command) override { keys[shortCut.Value] = command; }
    void UnbindKey(vmx::TShortCut shortCut) override { keys.erase(shortCut.Value); }
    // A shortcut that is not bound does nothing, so pressing it leaves the text as it was.
    void press(quint16 shortCut)
    {
        if (auto found = keys.find(shortCut); found != keys.end())
            found->second();
    }
    QString text() const { return lines.join(u'\n'); }

    QStringList lines;
    int caretLine;
    int caretColumn;
    bool readOnly = false;
    std::map<quint16, std::function<void()>> keys;
};

// The built-in templates as their own list describes them: header, then body lines.
struct Spelled
{
    const char *header;
    std::vector<const char *> body;
};

// The order matters, since the first test compares the whole text and looks templates up by index:
// 12 entries, then 9 triggers, then 25 more make 46.
std::vector<Spelled> spelledTemplates()
{
    std::vector<Spelled> list = {
        {"[atr | ALTER TABLE RENAME]", {"ALTER TABLE | RENAME TO ;"}},
        {"[ata | ALTER TABLE ADD COLUMN]", {"ALTER TABLE | ADD COLUMN ;"}},
        {"[an | ANALYZE]", {"ANALYZE |"}},
        {"[ad | ATTACH DATABASE]", {"ATTACH DATABASE | AS ;"}},
        {"[bt | BEGIN TRANSACTION]", {"BEGIN TRANSACTION;"}},
        {"[ct | COMMIT TRANSACTION]", {"COMMIT TRANSACTION;"}},
        {"[ci | CREATE INDEX]", {"CREATE INDEX | ON ( );"}},
        {"[cui | CREATE UNIQUE INDEX]", {"CREATE UNIQUE INDEX | ON ( );"}},
        {"[ct | CREATE TABLE]", {"CREATE TABLE | ( );"}},
        {"[cta | CREATE TABLE AS]", {"CREATE TABLE | AS SELECT ;"}},
        {"[ctt | CREATE TEMPORARY TABLE]", {"CREATE TEMPORARY TABLE | ( );"}},
        {"[ctta | CREATE TEMPORARY TABLE AS]", {"CREATE TEMPORARY TABLE | AS SELECT ;"}},
    };
    const std::pair<const char *, const char *> triggers[] = {
        {"ctbd", "BEFORE DELETE"},    {"ctbi", "BEFORE INSERT"},    {"ctbu", "BEFORE UPDATE OF"},
        {"ctad", "AFTER DELETE"},     {"ctai", "AFTER INSERT"},     {"ctau", "AFTER UPDATE OF"},
        {"ctid", "INSTEAD OF DELETE"}, {"ctii", "INSTEAD OF INSERT"}, {"ctiu", "INSTEAD OF UPDATE OF"},
    };
    static std::vector<std::string> headers; // keeps the built header texts alive
    headers.clear();
    // The list keeps bare pointers into these strings, so the vector must not reallocate while it
    // is filled, and the reserved size has to cover all the triggers. Calling the function again
    // clears the strings, so a list from an earlier call must not be read after that.
    headers.reserve(9);
    for (const auto &[shortcut, when] : triggers) {
        headers.push_back(std::string("[") + shortcut + " | CREATE TRIGGER " + when + "]");
        list.push_back({headers.back().c_str(), {"CREATE TRIGGER | ", when, "ON", "BEGIN", "", "END;"}});
    }
    const std::vector<Spelled> rest = {
        {"[fer | FOR EACH ROW]", {"FOR EACH ROW"}},
        {"[cv | CREATE VIEW]", {"CREATE VIEW | AS", "SELECT ;"}},
        {"[cvt | CREATE VIRTUAL TABLE]", {"CREATE VIRTUAL TABLE |", "USING  ( );"}},
        {"[rt | ROLLBACK TRANSACTION]", {"ROLLBACK TRANSACTION;"}},
        {"[df | DELETE FROM]", {"DELETE FROM |", "WHERE ;"}},
        {"[dd | DETACH DATABASE]", {"DETACH DATABASE | ;"}},
        {"[dt | DROP TABLE]", {"DROP TABLE | ;"}},
        {"[di | DROP INDEX]", {"DROP INDEX | ;"}},
        {"[dtr | DROP TRIGGER]", {"DROP TRIGGER | ;"}},
        {"[dv | DROP VIEW]", {"DROP VIEW | ;"}},
        {"[et | END TRANSACTION]", {"END TRANSACTION;"}},
        {"[ex | EXPLAIN]", {"EXPLAIN | ;"}},
        {"[i  | INSERT]", {"INSERT INTO", "  | ( )", "VALUES", "  ( );"}},
        {"[ir  | INSERT OR REPLACE]", {"INSERT OR REPLACE INTO", "  | ( )", "VALUES", "  ( );"}},
        {"[ie | IF EXISTS]", {"IF EXISTS"}},
        {"[ine | IF NOT EXISTS]", {"IF NOT EXISTS"}},
        {"[pg | PRAGMA]", {"PRAGMA | ;"}},
        {"[re | REINDEX]", {"REINDEX | ;"}},
        {"[rs | RELEASE SAVEPOINT]", {"RELEASE SAVEPOINT | ;"}},
        {"[rts | ROLLBACK TO SAVEPOINT]", {"ROLLBACK TRANSACTION TO SAVEPOINT | ;"}},
        {"[scf | SELECT COUNT FROM]", {"SELECT COUNT(*) FROM | ;"}},
        {"[ssf | SELECT * FROM]", {"SELECT * FROM | ;"}},
        {"[sv | SAVEPOINT]", {"SAVEPOINT | ;"}},
        {"[ut | UPDATE TABLE]", {"UPDATE |", "SET", "WHERE ;"}},
        {"[vc | VACUUM]", {"VACUUM;"}},
    };
    list.insert(list.end(), rest.begin(), rest.end());
    return list;
}

std::unique_ptr<TAutoComplete> builtIn()
{
    auto expander = std::make_unique<TAutoComplete>();
    expander->SetTemplateList(BuiltInCodeTemplates());
    return expander;
}

} // namespace

TEST(CodeTemplates, BuiltInTextIsExactlyTheListedTemplates)
{
    QStringList blocks;
    const std::vector<Spelled> spelled = spelledTemplates();
    for (const Spelled &s : spelled) {
        QStringList lines{QString::fromLatin1(s.header)};
        for (const char *line : s.body)
            lines.append(QString::fromLatin1(line));
        blocks.append(lines.join(QStringLiteral("\r\n")));
    }
    EXPECT_EQ(spelled.size(), 46u);
    EXPECT_EQ(BuiltInCodeTemplates(), blocks.join(QStringLiteral("\r\n\r\n")));
    EXPECT_FALSE(BuiltInCodeTemplates().endsWith(u'\n'));

    // A body takes in all lines up to the next header, including the empty line between two
    // blocks. That is why the body at 12 ends in a line break and the last one, at 45, does not.
    const QList<TCodeTemplate> parsed = ParseCodeTemplates(BuiltInCodeTemplates());
    // The size is asserted because the checks below index into the list.
    ASSERT_EQ(parsed.size(), 46);
    // COMMIT TRANSACTION and CREATE TABLE share this shortcut, and parsing keeps both.
    EXPECT_EQ(std::count_if(parsed.begin(), parsed.end(), [](const TCodeTemplate &t) { return t.Shortcut == u"ct"; }), 2);
    // Index 33 is 12 + 9 + 12, the thirteenth entry of the last group. Its header has two spaces
    // before the bar, which must not become part of the shortcut.
    EXPECT_EQ(parsed[33].Shortcut, QStringLiteral("i"));
    EXPECT_EQ(parsed[33].Description, QStringLiteral("INSERT"));
    EXPECT_EQ(parsed[12].Body, QStringLiteral("CREATE TRIGGER | \r\nBEFORE DELETE\r\nON\r\nBEGIN\r\n\r\nEND;\r\n"));
    EXPECT_EQ(parsed[45].Body, QStringLiteral("VACUUM;"));
}

TEST(CodeTemplates, TheSecondFormNamesAShortcutAndItsEqualsLines)
{
    // The empty line between the two "=" lines is skipped and does not end the template. The "|"
    // stays in the body, as it is resolved only on expansion.
    const QList<TCodeTemplate> parsed =
        ParseCodeTemplates(QStringLiteral("sel\r\n=SELECT |\r\n\r\n=FROM t;\r\nupd\r\n=UPDATE"));
    ASSERT_EQ(parsed.size(), 2);
    EXPECT_EQ(parsed[0].Shortcut, QStringLiteral("sel"));
    EXPECT_EQ(parsed[0].Body, QStringLiteral("SELECT |\r\nFROM t;"));
    EXPECT_EQ(parsed[1].Body, QStringLiteral("UPDATE"));
    const QList<TCodeTemplate> header = ParseCodeTemplates(QStringLiteral("[x\tdescr]\r\n\r\nbody"));
    ASSERT_EQ(header.size(), 1);
    EXPECT_EQ(header[0].Shortcut, QStringLiteral("x"));
    EXPECT_EQ(header[0].Description, QStringLiteral("descr"));
    EXPECT_EQ(header[0].Body, QStringLiteral("body")); // empty lines at the start of a body are dropped
}

TEST(CodeTemplates, ExpansionPicksTheTemplateAndPlacesTheCaret)
{
    struct Case
    {
        const char *line;
        int caret; // -1: end of line
        const char *expected; // nullptr: nothing happens
        int caretLine;
        int caretColumn;
    };
    // Case is ignored, and of the two "ct" templates the later one, CREATE TABLE, wins. An exact
    // shortcut beats longer ones, so "dt" is not held up by "dtr". Otherwise a prefix has to be
    // unique: "cu" can only be "cui", while "c" begins many and does nothing. The caret goes where
    // the "|" was, or to the end without one: "x = (ssf" starts at column 5, and "SELECT * FROM "
    // adds 14, giving 19. The indent of the line is repeated on the following lines, even on an
    // empty one.
    const Case cases[] = {
        {"ct", -1, "CREATE TABLE  ( );", 0, 13},
        {"CT", -1, "CREATE TABLE  ( );", 0, 13},
        {"i", -1, "INSERT INTO\n   ( )\nVALUES\n  ( );", 1, 2},
        {"dt", -1, "DROP TABLE  ;", 0, 11},
        {"cu", -1, "CREATE UNIQUE INDEX  ON ( );", 0, 20},
        {"c", -1, nullptr, 0, 0},
        {"ssf", -1, "SELECT * FROM  ;", 0, 14},
        {"bt", -1, "BEGIN TRANSACTION;", 0, 18},
        {"x = (ssf", -1, "x = (SELECT * FROM  ;", 0, 19},
        {"t.ssf", -1, "t.SELECT * FROM  ;", 0, 16},
        {"    ctbd", -1,
         "    CREATE TRIGGER  \n    BEFORE DELETE\n    ON\n    BEGIN\n    \n    END;", 0, 19},
        {"  df", -1, "  DELETE FROM \n  WHERE ;", 0, 14},
        {"ssf ", -1, nullptr, 0, 0},
        {"zz", -1, nullptr, 0, 0},
        {"ssf", 1, nullptr, 0, 0}, // "s" alone begins several shortcuts
        {"ssf", 5, nullptr, 0, 0}, // the caret beyond the end of the line
    };
    const std::unique_ptr<TAutoComplete> expander = builtIn();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.line) + " @" + std::to_string(c.caret));
        // The editor is new for each case, while the expander is shared by all of them.
        TextEditor editor(QString::fromLatin1(c.line), 0, c.caret);
        const bool expanded = expander->Execute(editor);
        EXPECT_EQ(expanded, c.expected != nullptr);
        // The caret numbers in a case without an expansion are only fillers and are not compared.
        if (!c.expected) {
            EXPECT_EQ(editor.text(), QString::fromLatin1(c.line));
            continue;
        }
        EXPECT_EQ(editor.text(), QString::fromLatin1(c.expected));
        EXPECT_EQ(editor.caretLine, c.caretLine);
        EXPECT_EQ(editor.caretColumn, c.caretColumn);
    }
}

TEST(CodeTemplates, ReadOnlyEditorsAndDisabledExpandersChangeNothing)
{
    const std::unique_ptr<TAutoComplete> builtInExpander = builtIn();
    TAutoComplete &expander = *builtInExpander;
    TextEditor readOnly(QStringLiteral("ssf"));
    readOnly.readOnly = true;
    EXPECT_FALSE(expander.Execute(readOnly));
    EXPECT_EQ(readOnly.text(), QStringLiteral("ssf"));

    // Ctrl+J reaches the expander once the editor is added, and no more once removed.
    TextEditor editor(QStringLiteral("vc"));
    expander.AddEditor(&editor);
    editor.press(TAutoComplete::ExpandShortCut);
    EXPECT_EQ(editor.text(), QStringLiteral("VACUUM;"));
    expander.RemoveEditor(&editor);
    // Looking at the bindings themselves shows that the key was released, which pressing it could
    // not tell from a command that does nothing.
    EXPECT_TRUE(editor.keys.empty());
}

TEST(CodeTemplates, TheSettingsDriveTheExpanderThroughBindings)
{
    TTaviroSettings settings;
    TAutoComplete expander;
    expander.SetTemplateList(BuiltInCodeTemplates());
    vmx::TPropertyBinding binding;
    binding.Add(&settings, QStringLiteral("CodeTemplateEnabled"), &expander, QStringLiteral("Enabled"));
    binding.Add(&settings, QStringLiteral("CodeTemplates"), &expander, QStringLiteral("Text"));
    // The built-in list was set before the bindings were added, and adding them must not lose it.
    EXPECT_EQ(expander.Templates().size(), 46);

    settings.SetCodeTemplates(QStringLiteral("[sel | mine]\r\nSELECT 1|;"));
    TextEditor edited(QStringLiteral("sel"));
    EXPECT_TRUE(expander.Execute(edited));
    EXPECT_EQ(edited.text(), QStringLiteral("SELECT 1;"));

    settings.SetCodeTemplateEnabled(false);
    // The refused expansion leaves both text and caret alone, so the same editor can be used again
    // once the setting is back on.
    TextEditor off(QStringLiteral("sel"));
    EXPECT_FALSE(expander.Execute(off));
    EXPECT_EQ(off.text(), QStringLiteral("sel"));

    settings.SetCodeTemplateEnabled(true);
    EXPECT_TRUE(expander.Execute(off));
    EXPECT_EQ(off.text(), QStringLiteral("SELECT 1;"));
    // The links are dropped while both the settings and the expander still exist.
    binding.RemoveBindingsForObject(&expander);
}
