/*
 * Keeps an editable list of database file extensions, each with a flag telling whether it is tied
 * to this program. Refresh reads the registered extensions into m_fileExtensions and builds the
 * items from them and the default ones. The user's choices then change only the items, until Apply
 * compares them with m_fileExtensions, registers or unregisters the differences and refreshes
 * again. Refresh must therefore run before Apply.
 */
#include "Taviro.FileAssociations.h"

#include "Taviro.BaseSettings.h"
#include "Taviro.FileTypeUtils.h"
#include "Taviro.Tools.h"
#include "Vmx.Logging.h"
#include "Vmx.Rtti.h"
#include "Vmx.System.AppFolders.h"
#include "Vmx.System.RegFileType.h"

#include <algorithm>
#include <vector>

namespace vmx {

namespace {

const QString kTypeName = QStringLiteral("sqlitedb");

} // namespace

TFileAssociation::TFileAssociation(QObject *parent) : TNotifyPropertyChanged(parent) {}

void TFileAssociation::SetExtension(const QString &extension)
{
    if (m_extension == extension)
        return;
    m_extension = extension;
    NotifyPropertyChanged(QStringLiteral("Extension"));
}

void TFileAssociation::SetSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    NotifyPropertyChanged(QStringLiteral("Selected"));
}

int CompareFileAssociations(const TFileAssociation *a, const TFileAssociation *b)
{
    const int byExtension = a->Extension().compare(b->Extension(), Qt::CaseInsensitive);
    if (byExtension != 0)
        return byExtension < 0 ? -1 : 1;
    // For equal extensions the selected item comes first: selected against unselected gives 0 - 1
    // = -1.
    return int(b->Selected()) - int(a->Selected());
}

TFileAssociationList::TFileAssociationList(QObject *parent) : TVmxObjectList<TFileAssociation>(true, parent) {}

void TFileAssociationList::Refresh()
{
    const ProcScope scope = TLogging::BeginProc(QStringLiteral("TFileAssociationList.Refresh"));
    GetAssociatedExtensions(m_fileExtensions, kTypeName, GetProgramPath());
    QStringList extensions;
    for (const QString &extension : m_fileExtensions)
        AddSortedUnique(extensions, extension);
    // Defaults are offered even when not registered; they then appear unselected. A missing
    // settings service raises here, before the items are touched.
    for (const QString &extension : GetBaseSettings()->DefaultDBExtensions())
        AddSortedUnique(extensions, extension);

    BeginUpdate();
    try {
        Clear();
        for (const QString &extension : extensions) {
            auto *item = new TFileAssociation;
            item->SetExtension(extension);
            item->SetSelected(m_fileExtensions.contains(extension, Qt::CaseInsensitive));
            Add(item);
        }
    } catch (...) {
        // Closes the update opened above on the failure path too, so the calls stay paired.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TFileAssociationList::Apply()
{
    const QString program = GetProgramPath();
    bool anySelected = false;
    for (int i = 0; i < Count(); ++i) {
        const TFileAssociation *item = Items(i);
        // Compared with the state at the last Refresh, so an item whose flag is unchanged causes
        // no system call.
        const bool registered = m_fileExtensions.contains(item->Extension(), Qt::CaseInsensitive);
        anySelected = anySelected || item->Selected();
        if (item->Selected() && !registered)
            RegisterFileType(item->Extension(), kTypeName, QStringLiteral("SQLite Database"), DesktopExecProgram(program),
                             QString());
        else if (!item->Selected() && registered)
            UnregisterFileType(item->Extension(), kTypeName);
    }
    // The type name is shared by all the extensions, so it goes only when no item is selected,
    // which includes an empty list.
    if (!anySelected)
        UnregisterFileTypeName(kTypeName);
    Refresh();
}

void TFileAssociationList::Sort()
{
    std::vector<TFileAssociation *> sorted;
    for (int i = 0; i < Count(); ++i)
        sorted.push_back(Items(i));
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TFileAssociation *a, const TFileAssociation *b) { return CompareFileAssociations(a, b) < 0; });
    BeginUpdate();
    for (int i = 0; i < int(sorted.size()); ++i) {
        // Slots before i are already final, so the item is found at i or later. C A B becomes A C
        // B, then A B C.
        const int at = IndexOf(sorted[size_t(i)]);
        if (at != i)
            Exchange(i, at);
    }
    EndUpdate();
}

bool TFileAssociationList::SameAs(TFileAssociationList &source)
{
    if (Count() != source.Count())
        return false;
    // Sorting makes the comparison independent of order, but it lastingly reorders both lists, the
    // caller's source included.
    Sort();
    source.Sort();
    for (int i = 0; i < Count(); ++i) {
        if (CompareFileAssociations(Items(i), source.Items(i)) != 0)
            return false;
    }
    return true;
}

namespace file_associations {

void initialize()
{
    RegisterClass<TFileAssociation>();
}

} // namespace file_associations

} // namespace vmx
