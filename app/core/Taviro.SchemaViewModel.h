#pragma once
// The "Schema" tab: the plain-text report of the current database, rebuilt after the database
// changes or its schema is read again.
#include "Vmx.ViewModels.h"

#include <QPointer>

#include <memory>

Q_MOC_INCLUDE("Vmx.SQLite3.Metadata.h")

namespace vmx {
class IAsync;
class TDLSQLiteMetadata;
} // namespace vmx

namespace taviro {

class TTaviroSchemaViewModel : public vmx::TViewModel
{
    Q_OBJECT
    Q_PROPERTY(vmx::TDLSQLiteMetadata *CurrentMetadata READ CurrentMetadata WRITE SetCurrentMetadata)
    Q_PROPERTY(QString Schema READ Schema WRITE SetSchema)
public:
    Q_INVOKABLE explicit TTaviroSchemaViewModel(QObject *parent = nullptr);
    ~TTaviroSchemaViewModel() override;

    vmx::TDLSQLiteMetadata *CurrentMetadata() const;
    // The report follows after the current event, so that a burst of changes builds it once.
    void SetCurrentMetadata(vmx::TDLSQLiteMetadata *value);
    QString Schema() const { return m_schema; }
    void SetSchema(const QString &value);

    // Bound to the open-database list's AfterRefresh: a changed schema shows at once.
    Q_INVOKABLE void MetadataAfterRefresh(QObject *Sender);

private:
    void updateReport();

    QString m_schema;
    QPointer<QObject> m_currentMetadata;
    std::shared_ptr<vmx::IAsync> m_async;
};

} // namespace taviro
