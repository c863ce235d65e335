#pragma once
// Descriptions of the schema items for the object editor: the table, view and virtual-table
// designers and the dialogs that edit one column, index, trigger or constraint are built from
// them, and the grids that list such items take their column titles from them.
#include "Vmx.ObjectEditor.h"

namespace taviro {

// Whether the descriptions have rows that edit constraint names; false at start. Read when a
// description is built, so a change reaches every editor built afterwards.
bool ShowConstraintNames();
void SetShowConstraintNames(bool value);

// The common base of the descriptions below.
class TSQLiteViewModel : public vmx::TObjectViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteViewModel(QObject *parent = nullptr) : TObjectViewModel(parent) {}
};

class TSQLiteTableInfoViewModel : public TSQLiteViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteTableInfoViewModel(QObject *parent = nullptr);
    const QMetaObject *SourceClassType() const override;
};

class TSQLiteViewInfoViewModel : public TSQLiteViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteViewInfoViewModel(QObject *parent = nullptr);
    const QMetaObject *SourceClassType() const override;
};

class TSQLiteVirtualTableInfoViewModel : public TSQLiteViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteVirtualTableInfoViewModel(QObject *parent = nullptr);
    const QMetaObject *SourceClassType() const override;
};

class TSQLiteFieldInfoViewModel : public TSQLiteViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteFieldInfoViewModel(QObject *parent = nullptr);
    const QMetaObject *SourceClassType() const override;
};

class TSQLiteCheckConstraintInfoViewModel : public TSQLiteViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteCheckConstraintInfoViewModel(QObject *parent = nullptr);
    const QMetaObject *SourceClassType() const override;
};

class TSQLiteColumnForeignKeyInfoViewModel : public TSQLiteViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteColumnForeignKeyInfoViewModel(QObject *parent = nullptr);
    const QMetaObject *SourceClassType() const override;
};

class TSQLiteIndexFieldInfoViewModel : public TSQLiteViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteIndexFieldInfoViewModel(QObject *parent = nullptr);
    const QMetaObject *SourceClassType() const override;
};

class TSQLitePrimaryKeyFieldInfoViewModel : public TSQLiteIndexFieldInfoViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLitePrimaryKeyFieldInfoViewModel(QObject *parent = nullptr);
    const QMetaObject *SourceClassType() const override;
};

class TSQLiteIndexInfoViewModel : public TSQLiteViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteIndexInfoViewModel(QObject *parent = nullptr);
    const QMetaObject *SourceClassType() const override;
};

class TSQLiteTriggerInfoViewModel : public TSQLiteViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteTriggerInfoViewModel(QObject *parent = nullptr);
    const QMetaObject *SourceClassType() const override;
};

class TSQLiteForeignKeyInfoViewModel : public TSQLiteViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteForeignKeyInfoViewModel(QObject *parent = nullptr);
    const QMetaObject *SourceClassType() const override;
};

class TSQLiteUniqueConstraintInfoViewModel : public TSQLiteViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteUniqueConstraintInfoViewModel(QObject *parent = nullptr);
    const QMetaObject *SourceClassType() const override;
};

namespace schema_item_view_models {
// Registers the descriptions with the object editor and hides the constraint-name rows.
void initialize();
} // namespace schema_item_view_models

} // namespace taviro
