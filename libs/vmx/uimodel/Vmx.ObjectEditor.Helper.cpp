/*
 * Holds an edited object together with the working copy its controls are bound to. SetSource drops
 * the old copy, CreateBuffer makes the next one (a clone, a fresh object or the source itself) and
 * SetBuffer hands it to the child helpers, which unhook from the old object and hook to the new.
 * Changes the copy reports come back through bufferChanged to BufferPropertyChanged, left to the
 * descendant. Apply writes the copy back and rebuilds it, while Cancel and Reset change it in
 * place. No copy is made until the view is marked as built.
 */
#include "Vmx.ObjectEditor.Helper.h"

#include "Vmx.Assert.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Localizer.h"
#include "Vmx.NotifyPropertyChanged.h"
#include "Vmx.Rtti.h"

#include <exception>

namespace vmx {

// ---- Per-property helpers ----------------------------------------------------------------------

TEditorHelper::~TEditorHelper()
{
    Release();
}

void TEditorHelper::Release()
{
    // Set before SetSource so that TPropertyEditorHelper skips its name check: a helper that never
    // got a property name can still be destroyed.
    m_destroying = true;
    SetSource(nullptr);
}

void TEditorHelper::SetSource(QObject *value)
{
    if (value == m_source)
        return;
    if (m_source)
        UnhookSource();
    m_source = value;
    if (m_source)
        HookSource();
}

void TPropertyEditorHelper::SetSource(QObject *value)
{
    if (!Destroying())
        Assert(!m_propertyName.isEmpty(), QStringLiteral("A property helper needs a property name"));
    TEditorHelper::SetSource(value);
}

// ---- The editor helper -------------------------------------------------------------------------

TObjectEditorHelper::TObjectEditorHelper(QObject *parent) : QObject(parent) {}

TObjectEditorHelper::~TObjectEditorHelper()
{
    // Members are destroyed before QObject deletes the children, so without this the child helpers
    // would still be bound to a freed copy.
    Release();
}

void TObjectEditorHelper::Release()
{
    if (m_destroying)
        return;
    m_destroying = true;
    DropBuffer();
    Pages.clear();
    LabelLists.clear();
}

QObject *TObjectEditorHelper::GetContainer(const QString &page) const
{
    for (const auto &entry : Pages)
        if (entry.first.compare(page, Qt::CaseInsensitive) == 0)
            return entry.second;
    return nullptr;
}

void TObjectEditorHelper::SetSource(QObject *value)
{
    Assert(m_sourceClass != nullptr, QStringLiteral("The editor helper does not know its source class"));
    Assert(!value || value->metaObject()->inherits(m_sourceClass),
           QStringLiteral("Cannot edit %1 in a view of %2").arg(value ? ClassName(value) : QString(), ClassName(m_sourceClass)));
    if (value == m_source)
        return;
    DropBuffer();
    m_source = value;
    CreateBuffer();
    if (m_buffer)
        BufferPropertyChanged(m_buffer, QString());
}

void TObjectEditorHelper::SetBuffer(QObject *value)
{
    if (value == m_buffer)
        return;
    // The children let go of the old copy before m_buffer changes and take the new one after it,
    // so HookSource runs with this helper already switched over.
    const QList<TEditorHelper *> helpers = findChildren<TEditorHelper *>(Qt::FindDirectChildrenOnly);
    for (TEditorHelper *helper : helpers)
        helper->SetSource(nullptr);
    if (auto *notify = dynamic_cast<INotifyPropertyChanged *>(m_buffer))
        notify->RemoveObserver(TPropertyChangedEvent(this, &TObjectEditorHelper::bufferChanged));
    m_buffer = value;
    if (auto *notify = dynamic_cast<INotifyPropertyChanged *>(m_buffer))
        notify->AddObserver(TPropertyChangedEvent(this, &TObjectEditorHelper::bufferChanged));
    for (TEditorHelper *helper : helpers)
        helper->SetSource(m_buffer);
    if (!m_destroying)
        m_onBufferChange.Invoke(this);
}

void TObjectEditorHelper::bufferChanged(QObject *sender, const QString &propertyName)
{
    BufferPropertyChanged(sender, propertyName);
}

void TObjectEditorHelper::SetBuffered(bool value)
{
    if (value == m_buffered)
        return;
    DropBuffer();
    m_buffered = value;
    CreateBuffer();
}

void TObjectEditorHelper::DropBuffer()
{
    // Unbinding comes before freeing, so no child helper or observer is left on a dead object. An
    // unbuffered source is not in m_ownedBuffer and is merely unbound.
    QObject *old = m_buffer;
    SetBuffer(nullptr);
    if (m_ownedBuffer && m_ownedBuffer.get() == old)
        m_ownedBuffer.reset();
}

void TObjectEditorHelper::CreateBuffer()
{
    if (!m_viewBuilt)
        return;
    Assert(m_buffer == nullptr, QStringLiteral("The working copy is already made"));
    QObject *copy = nullptr;
    if (!m_source) {
        if (!m_sourceClass)
            return;
        m_ownedBuffer = CreateObjectByRtti(m_sourceClass);
        copy = m_ownedBuffer.get();
    } else if (m_buffered) {
        m_ownedBuffer = CloneObject(m_source);
        copy = m_ownedBuffer.get();
    } else {
        copy = m_source;
    }
    // Defaults go in before the controls are bound, so they show what the copy starts with.
    if (m_context)
        m_context->SetDefault(copy);
    SetBuffer(copy);
}

bool TObjectEditorHelper::Changed() const
{
    if (!m_buffer)
        return false;
    // A copy made from nothing is an object yet to be created: there is something to apply and
    // something to cancel from the start, or a new design could be neither kept nor left.
    if (!m_source)
        return m_buffered;
    // Unbuffered, the copy is the source itself, so nothing counts as changed.
    return m_source != m_buffer && !SameObjectProperties(m_source, m_buffer);
}

bool TObjectEditorHelper::Valid() const
{
    return !m_context || !m_buffer || m_context->IsValid(m_buffer);
}

TObjectEditorHelper::TButtonStates TObjectEditorHelper::ButtonStates(bool isForm) const
{
    const bool changed = Changed();
    const bool valid = Valid();
    TButtonStates states;
    // Example: an unchanged, valid copy under a context that does not accept the same value leaves
    // Ok and Apply off, and Cancel on just for a form; with no context Ok is on.
    states.Ok = valid && (changed || !m_context || m_context->GetAcceptSameValue());
    states.Apply = changed && valid;
    states.Cancel = changed || isForm;
    return states;
}

namespace {

[[noreturn]] void rethrowCause(const std::exception_ptr &error)
{
    // Exceptions that carry a cause are caught here and unwrapped one level per call; the
    // innermost carries none, slips past this handler and reaches the caller.
    try {
        std::rethrow_exception(error);
    } catch (const std::nested_exception &nested) {
        if (nested.nested_ptr())
            rethrowCause(nested.nested_ptr());
        throw;
    }
}

} // namespace

void TObjectEditorHelper::Apply(QObject *)
{
    if (!m_buffer || !m_buffered)
        return;
    if (m_customApplyChanges) {
        m_beforeApplyChanges.Invoke(this, m_source, m_buffer);
        try {
            m_onApplyChanges.Invoke(this, m_source, m_buffer);
        } catch (...) {
            m_afterApplyChanges.Invoke(this, m_source, m_buffer);
            throw;
        }
        m_afterApplyChanges.Invoke(this, m_source, m_buffer);
        // The handlers did the writing, so the copy is brought in line with the source, not the
        // other way round.
        if (m_source)
            CopyObjectProperties(m_source, m_buffer);
    } else if (m_source) {
        try {
            CopyObjectProperties(m_buffer, m_source);
        } catch (...) {
            // The copier names the property it was writing; why the object refused the value
            // ("Duplicate column names: ...") is what the user must read.
            rethrowCause(std::current_exception());
        }
    }
    // A fresh copy of what the source now holds, with every editor bound to it again.
    QObject *source = m_source;
    // SetSource ignores an unchanged object, so the null in between forces a new copy. Without a
    // source both calls return at once and the present copy stays.
    SetSource(nullptr);
    SetSource(source);
}

void TObjectEditorHelper::Cancel(QObject *)
{
    if (m_source && m_buffer && m_buffered && !SameObjectProperties(m_source, m_buffer)) {
        CopyObjectProperties(m_source, m_buffer);
        BufferPropertyChanged(m_buffer, QString());
    }
    m_onCancelChanges.Invoke(this);
}

void TObjectEditorHelper::Reset(QObject *)
{
    // Without buffering the copy is the source, which a reset must not touch before Apply.
    if (!m_source || !m_buffer || !m_buffered)
        return;
    auto *resetable = dynamic_cast<IResetable *>(m_buffer);
    if (!resetable)
        return;
    if (MessageDlg(Localize(QStringLiteral("Reset to default values?")), TMsgDlgType::mtWarning, mbYes | mbNo) != mrYes)
        return;
    resetable->Reset();
    BufferPropertyChanged(m_buffer, QString());
}

} // namespace vmx
