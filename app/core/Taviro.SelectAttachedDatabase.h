#pragma once
// The attached database to detach, chosen from a list that takes no free text: OK waits until
// one is chosen.
#include "Vmx.NotifyPropertyChanged.h"
#include "Vmx.ObjectEditor.h"

#include <QStringList>

namespace taviro {

class TSelectAttachedDatabase : public vmx::TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QString Alias READ Alias WRITE SetAlias)
public:
    Q_INVOKABLE explicit TSelectAttachedDatabase(QObject *parent = nullptr) : vmx::TNotifyPropertyChanged(parent) {}
    const QString &Alias() const { return FAlias; }
    void SetAlias(const QString &Value);

private:
    QString FAlias;
};

class TSelectAttachedDatabaseViewModel : public vmx::TObjectViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSelectAttachedDatabaseViewModel(QObject *parent = nullptr);
    const QMetaObject *SourceClassType() const override { return &TSelectAttachedDatabase::staticMetaObject; }
};

class TSelectAttachedDatabaseContext : public vmx::TObjectEditorContext
{
public:
    std::unique_ptr<vmx::TObjectViewModel> CreateViewModel(const QMetaObject *SourceClass) override;

    // The aliases of the attached databases.
    QStringList Aliases;
};

} // namespace taviro
