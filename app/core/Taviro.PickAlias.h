#pragma once
// The alias asked for a database being opened or attached, or a new alias for an open one. The
// object editor shows the model; the context offers the names in use, proposes a name and keeps
// OK disabled, with the reason under the field, while the typed name is blank or taken.
#include "Vmx.NotifyPropertyChanged.h"
#include "Vmx.ObjectEditor.h"

#include <QStringList>

namespace taviro {

class TPickAlias : public vmx::TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QString Alias READ Alias WRITE SetAlias)
public:
    Q_INVOKABLE explicit TPickAlias(QObject *parent = nullptr) : vmx::TNotifyPropertyChanged(parent) {}
    const QString &Alias() const { return FAlias; }
    void SetAlias(const QString &Value);

private:
    QString FAlias;
};

class TPickAliasViewModel : public vmx::TObjectViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TPickAliasViewModel(QObject *parent = nullptr);
    const QMetaObject *SourceClassType() const override { return &TPickAlias::staticMetaObject; }
};

class TPickAliasContext : public vmx::TObjectEditorContext
{
public:
    std::unique_ptr<vmx::TObjectViewModel> CreateViewModel(const QMetaObject *SourceClass) override;
    // "Alias already exists" for a name in use other than the proposal (letter case aside),
    // else "Alias is blank" for a name of blanks only.
    void Validate(QObject *Source, QStringList &Errors) override;
    void SetDefault(QObject *Source) override;
    int GetValidatorRows() override { return 1; }

    // The names already in use, and the proposed name, which is accepted although in use.
    QStringList Aliases;
    QString DefaultAlias;
};

} // namespace taviro
