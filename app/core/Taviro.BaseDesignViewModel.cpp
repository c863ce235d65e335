#include "Taviro.BaseDesignViewModel.h"

#include "Vmx.Assert.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLite3.Editor.Apply.h"
#include "Vmx.SQLite3.Editor.Base.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.ServedEvents.h"

namespace taviro {

TTaviroBaseDesignViewModel::TTaviroBaseDesignViewModel(std::unique_ptr<vmx::TSQLiteBaseEditor> editor, QObject *parent)
    : TViewModel(parent), m_editor(std::move(editor))
{
    SetTitle(QStringLiteral("Design"));
}

void TTaviroBaseDesignViewModel::BindEditor()
{
    // Every edit of the copy reaches the editor, which decides whether the design differs.
    vmx::PropertyBinding()->Add(m_editor.get(), QStringLiteral("Modified"), this, QStringLiteral("Modified"));
}

TTaviroBaseDesignViewModel::~TTaviroBaseDesignViewModel()
{
    observeSource(false);
    if (vmx::TPropertyBinding *binding = vmx::PropertyBinding())
        binding->RemoveBindingsForObject(m_editor.get());
}

void TTaviroBaseDesignViewModel::SetCurrentObject(QObject *value)
{
    if (m_currentObject == value)
        return;
    m_currentObject = value;
    SetSourceObject(value && value->metaObject()->inherits(SourceClass()) ? value : nullptr);
    NotifyPropertyChanged(QStringLiteral("CurrentObject"));
}

void TTaviroBaseDesignViewModel::SetVisible(bool value)
{
    if (m_visible == value)
        return;
    m_visible = value;
    NotifyPropertyChanged(QStringLiteral("Visible"));
}

vmx::TDLSQLiteMetadata *TTaviroBaseDesignViewModel::CurrentMetadata() const
{
    return static_cast<vmx::TDLSQLiteMetadata *>(m_currentMetadata.data());
}

void TTaviroBaseDesignViewModel::SetCurrentMetadata(vmx::TDLSQLiteMetadata *value)
{
    if (m_currentMetadata == value)
        return;
    m_currentMetadata = value;
    NotifyPropertyChanged(QStringLiteral("CurrentMetadata"));
}

void TTaviroBaseDesignViewModel::SetModified(bool value)
{
    if (m_modified == value)
        return;
    m_modified = value;
    NotifyPropertyChanged(QStringLiteral("Modified"));
}

void TTaviroBaseDesignViewModel::SetSourceObject(QObject *value)
{
    if (m_source == value)
        return;
    observeSource(false);
    m_source = value;
    observeSource(true);
    EditorSetSource(value);
    NotifyPropertyChanged(QStringLiteral("Source"));
}

void TTaviroBaseDesignViewModel::observeSource(bool on)
{
    auto *source = qobject_cast<vmx::TNotifyPropertyChanged *>(m_source.data());
    if (!source)
        return;
    const vmx::TPropertyChangedEvent observer(this, &TTaviroBaseDesignViewModel::sourceChanged);
    if (on)
        source->AddObserver(observer);
    else
        source->RemoveObserver(observer);
}

void TTaviroBaseDesignViewModel::sourceChanged(QObject *, const QString &propertyName)
{
    if (m_reloadQueued || propertyName.compare(QLatin1String("GeneratedSQL"), Qt::CaseInsensitive) != 0)
        return;
    // Later, from the event loop: the object is announced while the schema is being read,
    // perhaps in the middle of an apply whose copy must not go away under it. Not inside work
    // the window's thread serves its events from: the reload reads the schema.
    m_reloadQueued = true;
    vmx::PostAfterServing(this, [this] { reloadUneditedDesign(); });
}

void TTaviroBaseDesignViewModel::reloadUneditedDesign()
{
    m_reloadQueued = false;
    vmx::GuardedCall([this] {
        QObject *source = m_source.data();
        if (!source || !m_target || m_editor->HasPendingEdits())
            return;
        // The view takes a fresh copy when it is given the object again.
        SetSourceObject(nullptr);
        SetSourceObject(source);
    });
}

void TTaviroBaseDesignViewModel::SetTargetObject(QObject *value)
{
    if (m_target == value)
        return;
    m_target = value;
    EditorSetTarget(value);
    NotifyPropertyChanged(QStringLiteral("Target"));
}

void TTaviroBaseDesignViewModel::EditorApply(QObject *, QObject *, QObject *Target)
{
    vmx::Assert(Target && Target->metaObject()->inherits(SourceClass()));
    // The script is the editor's comparison of Source with this copy: a copy the editor has
    // not seen yet is handed to it first.
    SetTargetObject(Target);
    vmx::TDLSQLiteMetadata *metadata = nullptr;
    if (const auto *item = qobject_cast<vmx::TCloneableItem *>(Target))
        metadata = qobject_cast<vmx::TDLSQLiteMetadata *>(item->Owner());
    if (!metadata)
        metadata = CurrentMetadata();
    if (!metadata)
        return;
    vmx::ApplyDesign(*m_editor, *metadata);
}

void TTaviroBaseDesignViewModel::ResetTab()
{
    m_onResetTab.Invoke(this);
}

} // namespace taviro
