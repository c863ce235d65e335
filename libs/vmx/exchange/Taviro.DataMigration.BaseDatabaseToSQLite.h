#pragma once
// Stands in the registry for any connection copied into an SQLite database; the services of
// particular sources derive from it. It serves no pair itself.
#include "Taviro.DataMigration.h"

namespace vmx {

class TBaseDatabaseToSQLite : public TDataMigrationService
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TBaseDatabaseToSQLite(QObject *parent = nullptr) : TDataMigrationService(parent) {}

    const QMetaObject *SourceClass() const override { return &QObject::staticMetaObject; }
    const QMetaObject *DestClass() const override;
};

} // namespace vmx
