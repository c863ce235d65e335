#pragma once
// What the table, view and virtual-table designers of the Design tab share: the object chosen
// in the schema tree, the one in the database that is designed (Source) and the user's edited
// copy (Target), both handed on to the designer's editor, whose Modified the designer follows,
// and the apply of the editor's change script to the schema component's database.
#include "Vmx.Events.h"
#include "Vmx.ViewModels.h"

#include <QPointer>

#include <memory>

namespace vmx {
class TDLSQLiteMetadata;
class TSQLiteBaseEditor;
} // namespace vmx

namespace taviro {

class TTaviroBaseDesignViewModel : public vmx::TViewModel
{
    Q_OBJECT
    Q_MOC_INCLUDE("Vmx.SQLite3.Metadata.h")
public:
    ~TTaviroBaseDesignViewModel() override;

    // The class of the objects this designer designs.
    virtual const QMetaObject *SourceClass() const = 0;

    QObject *CurrentObject() const { return m_currentObject.data(); }
    // Source becomes the object when it is of the designer's class, nothing otherwise.
    void SetCurrentObject(QObject *value);
    bool Visible() const { return m_visible; }
    void SetVisible(bool value);
    vmx::TDLSQLiteMetadata *CurrentMetadata() const;
    void SetCurrentMetadata(vmx::TDLSQLiteMetadata *value);
    bool Modified() const { return m_modified; }
    void SetModified(bool value);

    vmx::TSQLiteBaseEditor &Editor() const { return *m_editor; }
    // Source and Target untyped.
    QObject *SourceObject() const { return m_source.data(); }
    QObject *TargetObject() const { return m_target.data(); }

    // The object editor's apply handler (Sender, Source, Target): runs the editor's change
    // script for Target on the schema component Target belongs to, or on CurrentMetadata.
    // Raises the refusal or the failing statement's error once the database is put back.
    Q_INVOKABLE void EditorApply(QObject *Sender, QObject *Source, QObject *Target);
    // Asks the view to show its first page again.
    Q_INVOKABLE void ResetTab();

protected:
    TTaviroBaseDesignViewModel(std::unique_ptr<vmx::TSQLiteBaseEditor> editor, QObject *parent);
    // Makes the designer follow the editor's Modified; called once the designer's class, which
    // publishes the property, is constructed.
    void BindEditor();

    void SetSourceObject(QObject *value);
    void SetTargetObject(QObject *value);

    // Hand the objects to the editor through its typed setters.
    virtual void EditorSetSource(QObject *value) = 0;
    virtual void EditorSetTarget(QObject *value) = 0;

    vmx::TNotifyEvent m_onResetTab;

private:
    // The object in the database was read again (a change from the SQL tab or another
    // program): a design without edits of the user's is reloaded from it, so that the copy
    // does not stay behind the table it would be applied to.
    void sourceChanged(QObject *sender, const QString &propertyName);
    void reloadUneditedDesign();
    void observeSource(bool on);

    std::unique_ptr<vmx::TSQLiteBaseEditor> m_editor;
    bool m_reloadQueued = false;
    QPointer<QObject> m_currentObject;
    QPointer<QObject> m_source;
    QPointer<QObject> m_target;
    QPointer<QObject> m_currentMetadata;
    bool m_visible = false;
    bool m_modified = false;
};

} // namespace taviro
