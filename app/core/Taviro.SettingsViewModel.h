#pragma once
// The description the Options dialog is built from: which settings it shows, on which page and
// in which group, under which label, with which editor, bounds and choices. The dialog itself
// is the object editor's view of the settings object; the rows of its type-mapping and
// file-association lists have descriptions of their own.
#include "Vmx.ObjectEditor.h"

namespace taviro {

// The SQLite libraries a user may choose: those beside the program that load as SQLite, then
// the system's own. Telling loads every library, so the answer is kept while the folder's
// files and the loaded library stay the same.
struct TSQLiteLibraryChoices
{
    QStringList FileNames;
    QStringList Descriptions;
};
const TSQLiteLibraryChoices &SQLiteLibraryChoices(const QString &programFolder);
// How many times the libraries were actually probed.
int SQLiteLibraryScanCount();

// The data-type names a type mapping may take: the field types the paged record store holds,
// without their "ft", sorted.
QStringList TypeMappingDisplayTypes();

class TTaviroSettingsViewModel : public vmx::TObjectViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TTaviroSettingsViewModel(QObject *parent = nullptr);
    const QMetaObject *SourceClassType() const override;
};

class TTypeMappingViewModel : public vmx::TObjectViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TTypeMappingViewModel(QObject *parent = nullptr);
    const QMetaObject *SourceClassType() const override;
};

class TFileAssociationViewModel : public vmx::TObjectViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TFileAssociationViewModel(QObject *parent = nullptr);
    const QMetaObject *SourceClassType() const override;
};

namespace settings_view_model {
// Registers the three descriptions with the object editor, and makes the handler that lets the
// Options dialog take a library file from anywhere.
void initialize();
void finalize();
} // namespace settings_view_model

} // namespace taviro
