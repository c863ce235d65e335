#pragma once
// The file, entry point and scope of an extension to load. Choosing a file proposes the entry
// point the library offers; a file without one leaves it empty, so OK waits until the user
// types one.
#include "Vmx.NotifyPropertyChanged.h"
#include "Vmx.ObjectEditor.h"
#include "Vmx.ValueTypes.h"

namespace taviro {

class TExtensionOptions : public vmx::TNotifyPropertyChanged
{
    Q_OBJECT
    // The file first: copying the model sets the proposal, which the entry point then replaces.
    Q_PROPERTY(vmx::TFileName FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(QString EntryPoint READ EntryPoint WRITE SetEntryPoint)
    Q_PROPERTY(bool Auto READ Auto WRITE SetAuto)
public:
    Q_INVOKABLE explicit TExtensionOptions(QObject *parent = nullptr) : vmx::TNotifyPropertyChanged(parent) {}

    const vmx::TFileName &FileName() const { return FFileName; }
    // A new name makes EntryPoint the library's proposal (ProposeEntryPoint).
    void SetFileName(const vmx::TFileName &Value);
    const QString &EntryPoint() const { return FEntryPoint; }
    void SetEntryPoint(const QString &Value);
    bool Auto() const { return FAuto; }
    void SetAuto(bool Value);

    // The entry point SQLite would call for the file: the first of the well-known ones the
    // library exports, else "sqlite3_<name>_init" built from the file name as SQLite builds
    // it, when exported; empty for a missing or unloadable file and for a library exporting
    // neither. The library is read, not loaded: none of its code runs.
    static QString ProposeEntryPoint(const QString &FileName);

private:
    vmx::TFileName FFileName;
    QString FEntryPoint;
    bool FAuto = false;
};

class TExtensionOptionsViewModel : public vmx::TObjectViewModel
{
    Q_OBJECT
public:
    // The file dialog starts in the folder of the last extension loaded.
    Q_INVOKABLE explicit TExtensionOptionsViewModel(QObject *parent = nullptr);
    const QMetaObject *SourceClassType() const override { return &TExtensionOptions::staticMetaObject; }
};

// OK waits for a file name and an entry point; there is no message area, only the button.
class TExtensionOptionsContext : public vmx::TObjectEditorContext
{
public:
    void Validate(QObject *Source, QStringList &Errors) override;
};

} // namespace taviro
