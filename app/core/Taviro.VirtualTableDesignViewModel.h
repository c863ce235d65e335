#pragma once
// The Design tab's virtual-table designer: changes a virtual table of the database, carrying its
// rows over where the module lets them be read, or creates a new one.
#include "Taviro.BaseDesignViewModel.h"

namespace vmx {
class TSQLiteVirtualTableInfo;
class TSQLiteVirtualTableEditor;
} // namespace vmx

namespace taviro {

class TTaviroVirtualTableDesignViewModel : public TTaviroBaseDesignViewModel
{
    Q_OBJECT
    Q_MOC_INCLUDE("Vmx.SQLite3.Editor.VirtualTable.h")
    Q_PROPERTY(QObject *CurrentObject READ CurrentObject WRITE SetCurrentObject)
    Q_PROPERTY(const QMetaObject *SourceClass READ SourceClass)
    Q_PROPERTY(vmx::TSQLiteVirtualTableInfo *Source READ Source WRITE SetSource)
    Q_PROPERTY(vmx::TSQLiteVirtualTableInfo *Target READ Target WRITE SetTarget)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(vmx::TDLSQLiteMetadata *CurrentMetadata READ CurrentMetadata WRITE SetCurrentMetadata)
    Q_PROPERTY(bool Modified READ Modified WRITE SetModified)
    Q_PROPERTY(vmx::TNotifyEvent OnResetTab MEMBER m_onResetTab)
public:
    Q_INVOKABLE explicit TTaviroVirtualTableDesignViewModel(QObject *parent = nullptr);

    const QMetaObject *SourceClass() const override;
    vmx::TSQLiteVirtualTableInfo *Source() const;
    void SetSource(vmx::TSQLiteVirtualTableInfo *value);
    vmx::TSQLiteVirtualTableInfo *Target() const;
    void SetTarget(vmx::TSQLiteVirtualTableInfo *value);
    vmx::TSQLiteVirtualTableEditor &VirtualTableEditor() const;

protected:
    void EditorSetSource(QObject *value) override;
    void EditorSetTarget(QObject *value) override;
};

} // namespace taviro
