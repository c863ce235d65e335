/*
 * Backs the editor for type mappings: rows that pair a declared type name with a field type, and
 * the list holding them. A row stores a changed value before announcing it, so a listener already
 * reads the new one. The list copies values, not rows, from and to TDLTypeMappings, and brackets
 * its bulk changes with BeginUpdate and EndUpdate.
 */
#include "Vmx.DbCommon.TypeMappingExt.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.Rtti.h"

#include <algorithm>

namespace vmx {

TDLTypeMappingExt::TDLTypeMappingExt(QObject *parent) : TNotifyPropertyChanged(parent) {}

void TDLTypeMappingExt::SetDeclaredType(const QString &value)
{
    if (value == m_declaredType)
        return;
    m_declaredType = value;
    NotifyPropertyChanged(QStringLiteral("DeclaredType"));
}

void TDLTypeMappingExt::SetDataType(TFieldType value)
{
    if (value == m_dataType)
        return;
    m_dataType = value;
    NotifyPropertyChanged(QStringLiteral("DataType"));
}

QString TDLTypeMappingExt::DisplayType() const
{
    return FieldTypeName(m_dataType).mid(2);
}

void TDLTypeMappingExt::SetDisplayType(const QString &value)
{
    // Text that matches no name leaves ftUnknown here, so it resets a row that had a type and
    // changes nothing on one that had none.
    TFieldType found = ftUnknown;
    for (int t = ftUnknown; t <= ftLastFieldType; ++t) {
        if (SameTextAscii(FieldTypeName(TFieldType(t)).mid(2), value)) {
            found = TFieldType(t);
            break;
        }
    }
    if (found == m_dataType)
        return;
    SetDataType(found);
    NotifyPropertyChanged(QStringLiteral("DisplayType"));
}

TDLTypeMappingsExt::TDLTypeMappingsExt(bool ownsObjects, QObject *parent) : TVmxObjectList(ownsObjects, parent) {}

void TDLTypeMappingsExt::Sort()
{
    std::vector<TDLTypeMappingExt *> rows;
    for (int i = 0; i < Count(); ++i)
        rows.push_back(Items(i));
    // The order is worked out on a copy of the pointers; rows with equal names keep their relative
    // order.
    std::stable_sort(rows.begin(), rows.end(), [](const TDLTypeMappingExt *a, const TDLTypeMappingExt *b) {
        return CompareTextAscii(a->DeclaredType(), b->DeclaredType()) < 0;
    });
    BeginUpdate();
    try {
        // Exchanges move the rows into place without taking them out of the list.
        for (int i = 0; i < Count(); ++i) {
            // Searched afresh each time, because earlier exchanges move rows. For C, A, B the
            // first pass swaps places 0 and 1, giving A, C, B; the second swaps 1 and 2, giving A,
            // B, C.
            const int from = IndexOf(rows[size_t(i)]);
            if (from != i)
                Exchange(i, from);
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TDLTypeMappingsExt::Assign(const TDLTypeMappings &source)
{
    BeginUpdate();
    try {
        Clear();
        for (int i = 0; i < source.Count(); ++i) {
            // Filled before it joins the list. Names are taken as spelled and without the
            // duplicate check of AddTypeMapping.
            auto row = std::make_unique<TDLTypeMappingExt>();
            row->SetDeclaredType(source.Items(i).DeclaredType);
            row->SetDataType(source.Items(i).DataType);
            AddCreated(std::move(row));
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TDLTypeMappingsExt::AssignTo(TDLTypeMappings &target) const
{
    target.Clear();
    for (int i = 0; i < Count(); ++i)
        target.AppendTypeMapping(Items(i)->DeclaredType(), Items(i)->DataType());
}

void TDLTypeMappingsExt::EnsureSQLiteTypeMappings()
{
    // A row named "int" counts as INT and keeps the field type it has.
    AddMissingTypeMapping(QStringLiteral("INT"), ftLargeint);
    AddMissingTypeMapping(QStringLiteral("INTEGER"), ftLargeint);
    AddMissingTypeMapping(QStringLiteral("REAL"), ftFloat);
    AddMissingTypeMapping(QStringLiteral("TEXT"), ftWideString);
    AddMissingTypeMapping(QStringLiteral("BLOB"), ftBlob);
    AddMissingTypeMapping(QStringLiteral("ANY"), ftWideString);
}

TDLTypeMappingExt *TDLTypeMappingsExt::FindDeclaredType(const QString &declaredType) const
{
    // With duplicate names the earliest row wins.
    for (int i = 0; i < Count(); ++i)
        if (SameTextAscii(Items(i)->DeclaredType(), declaredType))
            return Items(i);
    return nullptr;
}

void TDLTypeMappingsExt::AddTypeMapping(const QString &declaredType, TFieldType dataType)
{
    // Checked before anything is created, so a refused name leaves the list unchanged.
    if (FindDeclaredType(declaredType))
        throw Exception(QStringLiteral("Assertion failure"));
    auto row = std::make_unique<TDLTypeMappingExt>();
    // "varchar" is stored as VARCHAR.
    row->SetDeclaredType(UpperCaseAscii(declaredType));
    row->SetDataType(dataType);
    AddCreated(std::move(row));
}

void TDLTypeMappingsExt::AddMissingTypeMapping(const QString &declaredType, TFieldType dataType)
{
    if (!FindDeclaredType(declaredType))
        AddTypeMapping(declaredType, dataType);
}

void RegisterTypeMappingClasses()
{
    RegisterClass<TDLTypeMappingExt>();
}

} // namespace vmx
