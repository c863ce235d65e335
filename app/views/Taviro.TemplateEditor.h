#pragma once
// Lets the code-template expander work in an SQL editor widget: its caret and lines as the
// expander reads them, and its keys bound to the expander's commands.
#include "Taviro.AutoComplete.h"

#include <QPointer>

#include <map>

class QShortcut;

namespace vmx {
class TSynMemoDX;
}

namespace taviro {

class TSynMemoTemplateEditor : public ITemplateEditor
{
public:
    explicit TSynMemoTemplateEditor(vmx::TSynMemoDX *editor);
    ~TSynMemoTemplateEditor() override;

    bool IsReadOnly() const override;
    int CaretLine() const override;
    int CaretColumn() const override;
    QString LineText(int line) const override;
    void ReplaceText(int line, int column, int length, const QString &text) override;
    void SetCaret(int line, int column) override;
    void BindKey(vmx::TShortCut shortCut, std::function<void()> command) override;
    void UnbindKey(vmx::TShortCut shortCut) override;

private:
    QPointer<vmx::TSynMemoDX> m_editor;
    std::map<quint16, QPointer<QShortcut>> m_keys;
};

} // namespace taviro
