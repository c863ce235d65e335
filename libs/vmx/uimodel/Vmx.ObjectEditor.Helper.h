#pragma once
// The working copy of an edited object. Every built property dialog or embedded editor has one
// editor helper: it holds the edited object (Source), the copy the controls are bound to
// (Buffer), the page map, and the OK, Apply, Cancel and Reset logic. Each property editor makes
// a per-property helper, a child of the editor helper, that binds its controls to one property
// of whatever working copy the editor helper hands it.
#include "Vmx.ObjectEditor.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>

#include <memory>

namespace vmx {

// Binds something to the current working copy: HookSource when one arrives, UnhookSource
// when it goes.
class TEditorHelper : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *Source READ Source WRITE SetSource)
public:
    explicit TEditorHelper(QObject *parent = nullptr) : QObject(parent) {}
    // A descendant that hooks anything calls Release() in its own destructor.
    ~TEditorHelper() override;

    QObject *Source() const { return m_source; }
    virtual void SetSource(QObject *value);

protected:
    virtual void HookSource() {}
    virtual void UnhookSource() {}
    // Unhooks while the descendant still exists.
    void Release();
    bool Destroying() const { return m_destroying; }

private:
    QObject *m_source = nullptr;
    bool m_destroying = false;
};

class TPropertyEditorHelper : public TEditorHelper
{
    Q_OBJECT
public:
    explicit TPropertyEditorHelper(QObject *parent = nullptr) : TEditorHelper(parent) {}

    const QString &PropertyName() const { return m_propertyName; }
    void SetPropertyName(const QString &value) { m_propertyName = value; }
    // A source needs a property name.
    void SetSource(QObject *value) override;

private:
    QString m_propertyName;
};

class TObjectEditorHelper : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *Source READ Source WRITE SetSource)
    Q_PROPERTY(QObject *Buffer READ Buffer WRITE SetBuffer)
    Q_PROPERTY(vmx::TNotifyEvent OnBufferChange MEMBER m_onBufferChange)
    Q_PROPERTY(vmx::TApplyChangesEvent OnApplyChanges MEMBER m_onApplyChanges)
    Q_PROPERTY(vmx::TApplyChangesEvent BeforeApplyChanges MEMBER m_beforeApplyChanges)
    Q_PROPERTY(vmx::TApplyChangesEvent AfterApplyChanges MEMBER m_afterApplyChanges)
    Q_PROPERTY(vmx::TNotifyEvent OnCancelChanges MEMBER m_onCancelChanges)
public:
    explicit TObjectEditorHelper(QObject *parent = nullptr);
    ~TObjectEditorHelper() override;

    // Page name to the container of its controls.
    QList<QPair<QString, QObject *>> Pages;
    // The container stored for a page name (exact), nullptr when unknown.
    QObject *GetContainer(const QString &page) const;
    // Per page, the labels to give one width.
    QList<QList<QObject *>> LabelLists;

    QObject *Source() const { return m_source; }
    // Must be of SourceClass. A different object drops the working copy, makes a new one and
    // updates the buttons.
    void SetSource(QObject *value);
    QObject *Buffer() const { return m_buffer; }
    // Rebinds every per-property helper to the new copy and fires OnBufferChange.
    void SetBuffer(QObject *value);
    bool Buffered() const { return m_buffered; }
    void SetBuffered(bool value);
    const QMetaObject *SourceClass() const { return m_sourceClass; }
    void SetSourceClass(const QMetaObject *value) { m_sourceClass = value; }
    const TObjectEditorContextPtr &Context() const { return m_context; }
    void SetContext(TObjectEditorContextPtr value) { m_context = std::move(value); }
    // The view has been built: working copies may be made from now on.
    bool ViewBuilt() const { return m_viewBuilt; }
    void SetViewBuilt(bool value) { m_viewBuilt = value; }
    bool CustomApplyChanges() const { return m_customApplyChanges; }
    void SetCustomApplyChanges(bool value) { m_customApplyChanges = value; }

    void SetOnApplyChanges(const TApplyChangesEvent &e) { m_onApplyChanges = e; }
    void SetBeforeApplyChanges(const TApplyChangesEvent &e) { m_beforeApplyChanges = e; }
    void SetAfterApplyChanges(const TApplyChangesEvent &e) { m_afterApplyChanges = e; }
    void SetOnCancelChanges(const TNotifyEvent &e) { m_onCancelChanges = e; }
    void SetOnBufferChange(const TNotifyEvent &e) { m_onBufferChange = e; }

    // Makes the working copy from the current source (a fresh object of the source class
    // when there is none), then applies the context's defaults.
    void CreateBuffer();

    // The working copy differs from the source in some published property; a buffered copy
    // made without a source (a new object) always counts as changed.
    bool Changed() const;
    // No context, or the context finds the working copy valid.
    bool Valid() const;
    struct TButtonStates
    {
        bool Ok = false;
        bool Apply = false;
        bool Cancel = false;
    };
    // The buttons' enabling for the current working copy; IsForm: the container is a form.
    TButtonStates ButtonStates(bool isForm) const;

    Q_INVOKABLE void Apply(QObject *Sender = nullptr);
    Q_INVOKABLE void Ok(QObject *Sender = nullptr) { Apply(Sender); }
    Q_INVOKABLE void Cancel(QObject *Sender = nullptr);
    // Asks "Reset to default values?" and resets the working copy, not the source.
    Q_INVOKABLE void Reset(QObject *Sender = nullptr);

    // Run on every property change of the working copy and after each new source.
    virtual void BufferPropertyChanged(QObject *sender, const QString &propertyName) = 0;
    virtual void MapListBoxToPageControl() = 0;

protected:
    // Drops the working copy (freed when the helper made it).
    void DropBuffer();
    bool Destroying() const { return m_destroying; }
    // Called by the descendant's destructor while it still exists.
    void Release();

private:
    void bufferChanged(QObject *sender, const QString &propertyName);

    QObject *m_source = nullptr;
    QObject *m_buffer = nullptr;
    std::unique_ptr<QObject> m_ownedBuffer;
    bool m_buffered = false;
    bool m_viewBuilt = false;
    bool m_customApplyChanges = false;
    bool m_destroying = false;
    const QMetaObject *m_sourceClass = nullptr;
    TObjectEditorContextPtr m_context;
    TNotifyEvent m_onBufferChange;
    TApplyChangesEvent m_onApplyChanges;
    TApplyChangesEvent m_beforeApplyChanges;
    TApplyChangesEvent m_afterApplyChanges;
    TNotifyEvent m_onCancelChanges;
};

} // namespace vmx
