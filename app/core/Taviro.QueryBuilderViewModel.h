#pragma once
// The "SQL builder" tab: the builder's layout, kept per database through the layout cache and
// in layout files the user loads and saves, and the SQL the builder produces.
#include "Vmx.Events.h"
#include "Vmx.ViewModels.h"

#include <QPointer>
#include <QStringList>

namespace vmx {
class TDLSQLiteMetadata;
}

namespace taviro {

class TTaviroQueryBuilderViewModel : public vmx::TViewModel
{
    Q_OBJECT
    Q_MOC_INCLUDE("Vmx.SQLite3.Metadata.h")
    Q_PROPERTY(vmx::TDLSQLiteMetadata *CurrentMetadata READ CurrentMetadata WRITE SetCurrentMetadata)
    Q_PROPERTY(QString SQL READ SQL WRITE SetSQL)
    Q_PROPERTY(QString Layout READ Layout WRITE SetLayout)
    Q_PROPERTY(bool Saved READ Saved WRITE SetSaved)
    Q_PROPERTY(vmx::TNotifyEvent OnMetadataChange MEMBER FOnMetadataChange)
public:
    Q_INVOKABLE explicit TTaviroQueryBuilderViewModel(QObject *parent = nullptr);

    vmx::TDLSQLiteMetadata *CurrentMetadata() const;
    // Takes the layout the cache holds for the new database's alias (none: an empty one).
    void SetCurrentMetadata(vmx::TDLSQLiteMetadata *value);
    // Announced as "GeneratedSQL": views bound to the builder's own SQL read that name.
    QString SQL() const { return FSQL; }
    void SetSQL(const QString &value);
    // Every change is kept in the cache under the current database's alias and clears Saved.
    QString Layout() const { return FLayout; }
    void SetLayout(const QString &value);
    bool Saved() const { return FSaved; }
    void SetSaved(bool value);

    // Sender: the builder; Tables is emptied first, Fields is not.
    Q_INVOKABLE void QueryBuilderGetTables(QObject *Sender, QStringList &Tables);
    Q_INVOKABLE void QueryBuilderGetTableFields(QObject *Sender, const QString &TableName, QStringList &Fields);
    // An empty name asks for one; a cancelled dialog saves nothing and returns Saved as it was.
    // "Failed to create folder: " when the file's folder cannot be made.
    Q_INVOKABLE bool Save(const QString &FileName);
    // An empty name asks for one; a cancelled dialog changes nothing.
    Q_INVOKABLE void Load(const QString &FileName);

    static QString LayoutFileFilter();

private:
    static bool chooseLayoutFile(QString &fileName, bool forSaving);

    QString FSQL;
    QPointer<QObject> FCurrentMetadata;
    vmx::TNotifyEvent FOnMetadataChange;
    QString FLayout;
    bool FSaved = false;
};

} // namespace taviro
