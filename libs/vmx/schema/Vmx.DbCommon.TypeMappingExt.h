#pragma once
// The type mappings as the user edits them: observable rows of a declared type name and its
// field type, kept in the settings and copied into each connection's list.
#include "Vmx.DLTypeMappings.h"
#include "Vmx.NotifyPropertyChanged.h"
#include "Vmx.ObjectList.h"

namespace vmx {

class TDLTypeMappingExt : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QString DeclaredType READ DeclaredType WRITE SetDeclaredType)
    Q_PROPERTY(vmx::TFieldType DataType READ DataType WRITE SetDataType)
    Q_PROPERTY(QString DisplayType READ DisplayType WRITE SetDisplayType STORED false)
public:
    Q_INVOKABLE explicit TDLTypeMappingExt(QObject *parent = nullptr);

    QString DeclaredType() const { return m_declaredType; }
    void SetDeclaredType(const QString &value);
    TFieldType DataType() const { return m_dataType; }
    void SetDataType(TFieldType value);
    // The field type's name without "ft" ("WideString"). Set, it is looked up among the names
    // of all field types without regard to letter case; a name of none gives ftUnknown.
    QString DisplayType() const;
    void SetDisplayType(const QString &value);

private:
    QString m_declaredType;
    TFieldType m_dataType = ftUnknown;
};

class TDLTypeMappingsExt : public TVmxObjectList<TDLTypeMappingExt>
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TDLTypeMappingsExt(bool ownsObjects = true, QObject *parent = nullptr);

    // By declared type, ignoring letter case; one list notice for the whole sort.
    void Sort();
    void Assign(const TDLTypeMappingsExt &source) { CopyFrom(source); }
    void Assign(const TDLTypeMappings &source);
    void AssignTo(TDLTypeMappings &target) const;
    // Adds INT, INTEGER, REAL, TEXT, BLOB and ANY where no row has the name.
    void EnsureSQLiteTypeMappings();
    TDLTypeMappingExt *FindDeclaredType(const QString &declaredType) const;
    // An assertion failure for a name already mapped.
    void AddTypeMapping(const QString &declaredType, TFieldType dataType);
    void AddMissingTypeMapping(const QString &declaredType, TFieldType dataType);
};

// Registers the row class, created by name when the settings are read.
void RegisterTypeMappingClasses();

} // namespace vmx
