#pragma once
// The model of an extensions tab: the SQLite extensions known to the program (the library
// binding's automatic ones and those loaded into the current database), and the functions and
// collations of the selected one. It also keeps the SQL highlighter's function-name list equal
// to what the current database offers.
#include "Vmx.ObjectEditor.h"
#include "Vmx.ViewModels.h"

#include <QPointer>

#include <memory>

Q_MOC_INCLUDE("Vmx.DataSet.h")
Q_MOC_INCLUDE("Vmx.SQLite3.Extensions.h")
Q_MOC_INCLUDE("Vmx.SQLite3.Metadata.h")

namespace vmx {
class IAsync;
class TDataSet;
class TDLObjectListDataSet;
class TDLSQLiteDatabaseExt;
class TDLSQLiteMetadata;
class TSQLiteExtensionInfo;
class TVmxObjectListBase;
namespace taviro {
class TExtensionList;
}
} // namespace vmx

namespace taviro {

class TTaviroExtensionsViewModel : public vmx::TViewModel
{
    Q_OBJECT
    Q_PROPERTY(vmx::TDLSQLiteMetadata *Metadata READ Metadata WRITE SetMetadata)
    Q_PROPERTY(vmx::TDataSet *ExtensionsDataSet READ ExtensionsDataSet)
    Q_PROPERTY(vmx::TDataSet *FunctionsDataSet READ FunctionsDataSet)
    Q_PROPERTY(vmx::TDataSet *CollationsDataSet READ CollationsDataSet)
    Q_PROPERTY(vmx::TSQLiteExtensionInfo *CurrentExtension READ CurrentExtension)
public:
    // The names the highlighter knows while no database is open.
    static const char *const BuiltInFunctionNames;

    Q_INVOKABLE explicit TTaviroExtensionsViewModel(QObject *parent = nullptr);
    ~TTaviroExtensionsViewModel() override;

    vmx::TDLSQLiteMetadata *Metadata() const;
    // Moves the connection's bindings to the new database's, rebuilds the list at once and
    // announces "Metadata".
    void SetMetadata(vmx::TDLSQLiteMetadata *value);
    vmx::TDataSet *ExtensionsDataSet() const;
    vmx::TDataSet *FunctionsDataSet() const;
    vmx::TDataSet *CollationsDataSet() const;
    vmx::TSQLiteExtensionInfo *CurrentExtension() const;

    // Bound to the current connection's events of those names.
    Q_INVOKABLE void DatabaseAfterConnect(QObject *Sender);
    Q_INVOKABLE void DatabaseAfterDisconnect(QObject *Sender);
    // The library binding's change of automatic extensions and the connection's OnLoadExtension.
    Q_INVOKABLE void AutoExtensionsChanged(QObject *Sender);

    void RefreshExtensions();

private:
    void bindDatabase(bool on);
    void UpdateCurrentExtension();
    void UpdateFunctionNames();
    void showList(vmx::TDLObjectListDataSet &dataSet, vmx::TVmxObjectListBase *list);

    QPointer<vmx::TDLSQLiteMetadata> m_metadata;
    // The connection the bindings were made on: the component may have let go of it since.
    QPointer<vmx::TDLSQLiteDatabaseExt> m_boundDatabase;
    std::unique_ptr<vmx::TSQLiteExtensionInfo> m_dummyExtension;
    std::unique_ptr<vmx::taviro::TExtensionList> m_extensions;
    std::unique_ptr<vmx::TDLObjectListDataSet> m_extensionsDataSet;
    std::unique_ptr<vmx::TDLObjectListDataSet> m_functionsDataSet;
    std::unique_ptr<vmx::TDLObjectListDataSet> m_collationsDataSet;
    QPointer<vmx::TSQLiteExtensionInfo> m_currentExtension;
    std::shared_ptr<vmx::IAsync> m_async;
    bool m_destroying = false;
};

// The column captions of the tab's three grids; a grid shows only the columns named here.
class TSQLiteExtensionInfoViewModel : public vmx::TObjectViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteExtensionInfoViewModel(QObject *parent = nullptr);
    const QMetaObject *SourceClassType() const override;
};

class TSQLiteFunctionViewModel : public vmx::TObjectViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteFunctionViewModel(QObject *parent = nullptr);
    const QMetaObject *SourceClassType() const override;
};

class TSQLiteCollationViewModel : public vmx::TObjectViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteCollationViewModel(QObject *parent = nullptr);
    const QMetaObject *SourceClassType() const override;
};

namespace extensions_view_model {
// Registers the three column descriptions.
void initialize();
} // namespace extensions_view_model

} // namespace taviro
