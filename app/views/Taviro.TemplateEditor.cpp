/*
 * Adapts an SQL editor widget to the template expander: positions pass as zero-based lines and
 * columns, edits go through text cursors, and a bound key becomes a shortcut object parented to
 * the widget. The widget is held by a guarded pointer, so once it is destroyed it counts as
 * read-only, the readers return zero or empty text and the writers do nothing.
 */
#include "Taviro.TemplateEditor.h"

#include "Vmx.Exceptions.h"
#include "Vmx.SynMemo.h"

#include <QShortcut>
#include <QTextBlock>

#include <optional>

namespace taviro {

TSynMemoTemplateEditor::TSynMemoTemplateEditor(vmx::TSynMemoDX *editor) : m_editor(editor) {}

TSynMemoTemplateEditor::~TSynMemoTemplateEditor()
{
    // The widget, as their parent, may have deleted the shortcuts already; their guarded pointers
    // are then null and the delete does nothing.
    for (auto &[key, shortcut] : m_keys)
        delete shortcut.data();
}

bool TSynMemoTemplateEditor::IsReadOnly() const
{
    return !m_editor || m_editor->isReadOnly();
}

int TSynMemoTemplateEditor::CaretLine() const
{
    return m_editor ? m_editor->textCursor().blockNumber() : 0;
}

int TSynMemoTemplateEditor::CaretColumn() const
{
    return m_editor ? m_editor->textCursor().positionInBlock() : 0;
}

QString TSynMemoTemplateEditor::LineText(int line) const
{
    return m_editor ? m_editor->document()->findBlockByNumber(line).text() : QString();
}

namespace {

// A cursor at Column of Line, kept within the line; null when there is no such line.
std::optional<QTextCursor> cursorAt(const vmx::TSynMemoDX *editor, int line, int column)
{
    const QTextBlock block = editor ? editor->document()->findBlockByNumber(line) : QTextBlock();
    if (!block.isValid())
        return std::nullopt;
    QTextCursor cursor(block);
    // A block's length counts its separator: "abc" has length 4 and columns 0 to 3.
    cursor.setPosition(block.position() + qBound(0, column, block.length() - 1));
    return cursor;
}

} // namespace

void TSynMemoTemplateEditor::ReplaceText(int line, int column, int length, const QString &text)
{
    std::optional<QTextCursor> cursor = cursorAt(m_editor, line, column);
    if (!cursor)
        return;
    // The end stays within the line: from column 4 of "select", a length of 10 takes the last two
    // characters and not the line break.
    cursor->setPosition(qMin(cursor->position() + length, cursor->block().position() + cursor->block().length() - 1),
                        QTextCursor::KeepAnchor);
    cursor->insertText(text);
    m_editor->setTextCursor(*cursor);
}

void TSynMemoTemplateEditor::SetCaret(int line, int column)
{
    if (std::optional<QTextCursor> cursor = cursorAt(m_editor, line, column))
        m_editor->setTextCursor(*cursor);
}

void TSynMemoTemplateEditor::BindKey(vmx::TShortCut shortCut, std::function<void()> command)
{
    // Two shortcuts on one key would be ambiguous, and Qt would then emit activated for neither.
    UnbindKey(shortCut);
    if (!m_editor)
        return;
    auto *shortcut = new QShortcut(QVariant::fromValue(shortCut).value<QKeySequence>(), m_editor);
    // The key acts only while the editor itself has the focus.
    shortcut->setContext(Qt::WidgetShortcut);
    // An expansion that fails is reported like any other error from the event loop.
    QObject::connect(shortcut, &QShortcut::activated, shortcut,
                     [command = std::move(command)] { vmx::GuardedCall(command); });
    m_keys[shortCut.Value] = shortcut;
}

void TSynMemoTemplateEditor::UnbindKey(vmx::TShortCut shortCut)
{
    const auto found = m_keys.find(shortCut.Value);
    if (found == m_keys.end())
        return;
    delete found->second.data();
    m_keys.erase(found);
}

} // namespace taviro
