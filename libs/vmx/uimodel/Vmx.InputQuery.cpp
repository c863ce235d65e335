/*
 * Asks for one text by wrapping it in a temporary TInputQuery and handing that, with a context, to
 * the registered object editor. The context describes the Value property to the editor and
 * supplies the default text; the answer is copied back to the caller only on acceptance.
 */
#include "Vmx.InputQuery.h"

#include "Vmx.Assert.h"

namespace vmx {

namespace {
QString boolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}
} // namespace

void TInputQuery::SetValue(const QString &value)
{
    if (value == m_value)
        return;
    m_value = value;
    NotifyPropertyChanged(QStringLiteral("Value"));
}

std::unique_ptr<TObjectViewModel> TInputQueryContext::CreateViewModel(const QMetaObject *sourceClass)
{
    // An exact match of the class: a class derived from TInputQuery gets no view model here
    // either.
    if (sourceClass != &TInputQuery::staticMetaObject)
        return nullptr;
    auto viewModel = std::make_unique<TInputQueryViewModel>();
    viewModel->ShowApplyButton = false;
    viewModel->Title = Caption;
    // With Multiline set the options read "Syntax=Text,AlignToClient=True"; the flag is also
    // passed below as an attribute of its own.
    TProperty *value = viewModel->Add<TStringProperty>(QStringLiteral("Value"),
                                                       QStringLiteral("Syntax=Text,AlignToClient=") + boolText(Multiline));
    value->SetValue(QStringLiteral("Label"), Prompt);
    value->SetValue(QStringLiteral("ShowGutter"), boolText(ShowGutter));
    value->SetValue(QStringLiteral("Multiline"), boolText(Multiline));
    // One value asked for: Enter answers the question, as in every prompt; a line break is
    // typed with Ctrl+Enter or Shift+Enter.
    value->SetValue(QStringLiteral("EnterAccepts"), boolText(true));
    return viewModel;
}

void TInputQueryContext::SetDefault(QObject *source)
{
    if (auto *query = qobject_cast<TInputQuery *>(source))
        query->SetValue(DefaultValue);
}

bool InputQuery(const QString &caption, const QString &prompt, QString &value, const QString &defaultValue,
                bool acceptSameValue, bool showGutter, bool multiline)
{
    TObjectEditor *editor = ObjectEditorClass();
    Assert(editor != nullptr, QStringLiteral("No object editor is registered"));
    // Lives on the stack, so the editor must be done with it when EditObject returns.
    TInputQuery query;
    // The caller's text goes in first; DefaultValue travels in the context and reaches the query
    // through SetDefault.
    query.SetValue(value);
    auto context = std::make_shared<TInputQueryContext>();
    context->DefaultValue = defaultValue;
    context->Caption = caption;
    context->Prompt = prompt;
    context->ShowGutter = showGutter;
    context->Multiline = multiline;
    context->AcceptSameValue = acceptSameValue;
    if (!editor->EditObject(&query, context))
        return false;
    value = query.Value();
    return true;
}

bool InputQuery(const QString &caption, const QString &prompt, const QString &defaultValue, bool showGutter,
                bool multiline, QString &value)
{
    // Overwritten before the dialog opens, so after a cancel the caller finds defaultValue here,
    // not its earlier text.
    value = defaultValue;
    return InputQuery(caption, prompt, value, defaultValue, false, showGutter, multiline);
}

namespace input_query {
void initialize()
{
    RegisterObjectViewModel(&TInputQueryViewModel::staticMetaObject);
}
} // namespace input_query

} // namespace vmx
