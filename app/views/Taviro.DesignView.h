#pragma once
// The Design tab: a container holding the table, view and virtual-table designers on top of
// each other, each an object-editor view of its schema class that the design view model shows
// or hides. A designer hands the editor's apply and cancel on, follows the constraint-name
// switch without losing a pending edit, and remembers its last page across runs.
#include "Vmx.Events.h"
#include "Vmx.Forms.h"
#include "Vmx.ObjectEditor.Helper.h"

#include <QPointer>

namespace taviro {

class TTaviroObjectDesignView : public vmx::TViewPanel
{
    Q_OBJECT
    Q_PROPERTY(QObject *Source READ Source WRITE SetSource)
    Q_PROPERTY(QObject *Target READ Target WRITE SetTarget)
    Q_PROPERTY(const QMetaObject *SourceClass READ SourceClass WRITE SetSourceClass)
    Q_PROPERTY(vmx::TNotifyEvent OnChange MEMBER FOnChange)
    Q_PROPERTY(vmx::TApplyChangesEvent BeforeApplyChanges MEMBER FBeforeApplyChanges)
    Q_PROPERTY(vmx::TApplyChangesEvent OnApplyChanges MEMBER FOnApplyChanges)
    Q_PROPERTY(vmx::TNotifyEvent OnCancelChanges MEMBER FOnCancelChanges)
    Q_PROPERTY(vmx::TApplyChangesEvent AfterApplyChanges MEMBER FAfterApplyChanges)
    Q_PROPERTY(QString Identifier READ Identifier WRITE SetIdentifier)
    Q_PROPERTY(bool ShowConstraintNames READ ShowConstraintNames WRITE SetShowConstraintNames)
    Q_PROPERTY(bool Shown READ Shown WRITE SetShown)
public:
    // Hidden until its view model shows it; the editor is built once the class and the context
    // are both known.
    Q_INVOKABLE explicit TTaviroObjectDesignView(QWidget *owner = nullptr);
    // Stores the page shown last.
    ~TTaviroObjectDesignView() override;

    // The designed object (nullptr for a new one); the editor must exist.
    QObject *Source() const;
    void SetSource(QObject *value);
    // The edited copy, the editor's working copy.
    QObject *Target() const { return FTarget; }
    void SetTarget(QObject *value);
    const QMetaObject *SourceClass() const { return FSourceClass; }
    void SetSourceClass(const QMetaObject *value);
    const vmx::TObjectEditorContextPtr &Context() const { return FContext; }
    void SetContext(vmx::TObjectEditorContextPtr value);
    // Names the designer's remembered page; setting it shows that page.
    QString Identifier() const { return FIdentifier; }
    void SetIdentifier(const QString &value);
    // The process-wide switch of the constraint-name rows. A change rebuilds the editor at once
    // when nothing is pending, else before the next object is shown.
    bool ShowConstraintNames() const;
    void SetShowConstraintNames(bool value);

    // Whether the designer is to show, whatever its tab: "visible" reads false while the Design
    // tab is not shown, so a binding would take a designer to hide for hidden already and
    // leave it to show beside the next one.
    bool Shown() const { return !isHidden(); }
    void SetShown(bool value);

    vmx::TObjectEditorHelper *EditorHelper() const { return FEditorHelper; }
    // The editor's current page.
    int TabIndex() const;

    Q_INVOKABLE void EditorBeforeApplyChanges(QObject *Sender, QObject *Source, QObject *Target);
    Q_INVOKABLE void EditorApplyChanges(QObject *Sender, QObject *Source, QObject *Target);
    Q_INVOKABLE void EditorAfterApplyChanges(QObject *Sender, QObject *Source, QObject *Target);
    Q_INVOKABLE void EditorCancelChanges(QObject *Sender);
    // Shows the first page.
    Q_INVOKABLE void ResetTab(QObject *Sender = nullptr);

private:
    void createEditor();
    // A hidden designer's commands must not answer keys meant for the visible one.
    void enableCommands();
    void setTabIndex(int value);
    QString tabIndexKey() const;

    QPointer<vmx::TObjectEditorHelper> FEditorHelper;
    const QMetaObject *FSourceClass = nullptr;
    vmx::TObjectEditorContextPtr FContext;
    QPointer<QObject> FTarget;
    vmx::TNotifyEvent FOnChange;
    vmx::TNotifyEvent FOnCancelChanges;
    vmx::TApplyChangesEvent FOnApplyChanges;
    QString FIdentifier;
    vmx::TApplyChangesEvent FBeforeApplyChanges;
    vmx::TApplyChangesEvent FAfterApplyChanges;
    bool FNeedRecreateEditor = false;
};

// The Design tab's container; the designers lie in it.
class TTaviroDesignView : public vmx::TViewPanel
{
    Q_OBJECT
public:
    // Owner is the tab sheet, which stays selectable while a design waits to be applied.
    Q_INVOKABLE explicit TTaviroDesignView(QWidget *owner = nullptr);
};

} // namespace taviro
