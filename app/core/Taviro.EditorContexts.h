#pragma once
// The editor contexts of the Design tab's table, view and virtual-table designers. The object
// editor asks a context first for the description of every class it builds a dialog for (a
// column, a foreign key, an index column, a trigger), so the context can hook the pick lists of
// those dialogs to the live database, and it asks the context to check the edited copy after
// every change.
#include "Vmx.ObjectEditor.h"

#include <QObject>
#include <QPointer>

Q_MOC_INCLUDE("Vmx.SQLite3.Metadata.h")

namespace vmx {
class TDLSQLiteMetadata;
class TSQLiteTableInfo;
} // namespace vmx

namespace taviro {

// The messages that keep a designed table from being applied, one a line: no columns, or
// column names that SQLite would take for the same (ASCII letters folded), named once each by
// their first spelling.
QStringList ValidateTableColumns(const vmx::TSQLiteTableInfo &table);

class TSQLiteTableEditorContext : public QObject, public vmx::TObjectEditorContext
{
    Q_OBJECT
    Q_PROPERTY(vmx::TDLSQLiteMetadata *CurrentMetadata READ CurrentMetadata WRITE SetCurrentMetadata)
public:
    Q_INVOKABLE explicit TSQLiteTableEditorContext(QObject *parent = nullptr);
    ~TSQLiteTableEditorContext() override;

    // The database a table without an owner (a new one) belongs to; followed by binding, not
    // owned, forgotten when it goes.
    vmx::TDLSQLiteMetadata *CurrentMetadata() const;
    void SetCurrentMetadata(vmx::TDLSQLiteMetadata *value);

    std::unique_ptr<vmx::TObjectViewModel> CreateViewModel(const QMetaObject *sourceClass) override;
    // Replaces Errors with the table's messages; anything but a table has none.
    void Validate(QObject *source, QStringList &errors) override;
    int GetValidatorRows() override { return 2; }

    // The nearest object of class Wanted from Item up through the owners, a table without an
    // owner standing in CurrentMetadata; nullptr when the chain ends first.
    QObject *FindOwner(QObject *item, const QMetaObject *wanted) const;

    // The pick-list suppliers (Sender, Source: the edited item, Items: filled).
    Q_INVOKABLE void GetParentTableNames(QObject *Sender, QObject *Source, QStringList &Items);
    Q_INVOKABLE void GetParentKeyNames(QObject *Sender, QObject *Source, QStringList &Items);
    Q_INVOKABLE void GetParentColumnNames(QObject *Sender, QObject *Source, QStringList &Items);
    Q_INVOKABLE void GetChildKeyNames(QObject *Sender, QObject *Source, QStringList &Items);
    Q_INVOKABLE void GetTriggerColumnNames(QObject *Sender, QObject *Source, QStringList &Items);
    Q_INVOKABLE void GetSQLTypes(QObject *Sender, QObject *Source, QStringList &Items);
    Q_INVOKABLE void GetCollations(QObject *Sender, QObject *Source, QStringList &Items);
    Q_INVOKABLE void GetTableColumnNames(QObject *Sender, QObject *Source, QStringList &Items);

private:
    vmx::TSQLiteTableInfo *ownerTable(QObject *item) const;
    vmx::TDLSQLiteMetadata *ownerDatabase(QObject *item) const;
    // The columns of the table a foreign key of Item names as its parent, read in the schema of
    // Item's own table.
    QStringList parentColumns(QObject *item, const QString &parentTableName) const;

    QPointer<vmx::TDLSQLiteMetadata> m_currentMetadata;
};

class TSQLiteViewEditorContext : public QObject, public vmx::TObjectEditorContext
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteViewEditorContext(QObject *parent = nullptr) : QObject(parent) {}

    std::unique_ptr<vmx::TObjectViewModel> CreateViewModel(const QMetaObject *sourceClass) override;
    // A view is not checked: Errors stay as they are.
    void Validate(QObject *, QStringList &) override {}
    int GetValidatorRows() override { return 2; }

    // The columns of the trigger's table or view, whatever its event.
    Q_INVOKABLE void GetTriggerColumnNames(QObject *Sender, QObject *Source, QStringList &Items);
};

class TSQLiteVirtualTableEditorContext : public QObject, public vmx::TObjectEditorContext
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteVirtualTableEditorContext(QObject *parent = nullptr) : QObject(parent) {}

    std::unique_ptr<vmx::TObjectViewModel> CreateViewModel(const QMetaObject *sourceClass) override;
    void Validate(QObject *, QStringList &) override {}
    int GetValidatorRows() override { return 2; }
};

} // namespace taviro
