#pragma once
// The Design tab's table designer: restructures a table of the database, or creates a new one,
// through the table editor; its apply keeps every row or leaves the database as it was.
#include "Taviro.BaseDesignViewModel.h"

namespace vmx {
class TSQLiteTableInfo;
class TSQLiteTableEditor;
} // namespace vmx

namespace taviro {

class TTaviroTableDesignViewModel : public TTaviroBaseDesignViewModel
{
    Q_OBJECT
    Q_MOC_INCLUDE("Vmx.SQLite3.Editor.Table.h")
    Q_PROPERTY(QObject *CurrentObject READ CurrentObject WRITE SetCurrentObject)
    Q_PROPERTY(const QMetaObject *SourceClass READ SourceClass)
    Q_PROPERTY(vmx::TSQLiteTableInfo *Source READ Source WRITE SetSource)
    Q_PROPERTY(vmx::TSQLiteTableInfo *Target READ Target WRITE SetTarget)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(vmx::TDLSQLiteMetadata *CurrentMetadata READ CurrentMetadata WRITE SetCurrentMetadata)
    Q_PROPERTY(bool Modified READ Modified WRITE SetModified)
    Q_PROPERTY(vmx::TNotifyEvent OnResetTab MEMBER m_onResetTab)
public:
    Q_INVOKABLE explicit TTaviroTableDesignViewModel(QObject *parent = nullptr);

    const QMetaObject *SourceClass() const override;
    vmx::TSQLiteTableInfo *Source() const;
    void SetSource(vmx::TSQLiteTableInfo *value);
    vmx::TSQLiteTableInfo *Target() const;
    void SetTarget(vmx::TSQLiteTableInfo *value);
    vmx::TSQLiteTableEditor &TableEditor() const;

protected:
    void EditorSetSource(QObject *value) override;
    void EditorSetTarget(QObject *value) override;
};

} // namespace taviro
