/*
 * Brings a list of extension descriptions in line with what a driver and a connection currently
 * hold. Update first gathers the wanted entries into a temporary list, with names and flags only,
 * and hands it to MergeFrom, which compares the two lists through FindInfo. An entry found in both
 * keeps its object, so details filled in by an earlier inspection survive a refresh.
 */
#include "Taviro.SQLite3.Extensions.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.DriverHack.h"

namespace vmx::taviro {

TExtensionList::TExtensionList(QObject *parent)
    : TVmxObjectList<TSQLiteExtensionInfo>(true, parent)
{
}

TSQLiteExtensionInfo *TExtensionList::FindInfo(const QString &FileName, const QString &EntryPoint) const
{
    for (int i = 0; i < Count(); ++i) {
        TSQLiteExtensionInfo *info = Items(i);
        if (info->FileName == FileName && SameTextAscii(info->EntryPoint, EntryPoint))
            return info;
    }
    return nullptr;
}

bool TExtensionList::Update(const TDLSQLiteDatabaseExt *Database)
{
    // A connection whose driver cannot inspect counts as no connection at all: the process driver
    // steps in, and the extensions loaded into that connection are not listed.
    auto *driver = Database ? dynamic_cast<TSQLite3DriverHackExtensionDetail *>(Database->SQLite3Driver()) : nullptr;
    const bool withDatabase = driver != nullptr;
    if (!driver) {
        driver = dynamic_cast<TSQLite3DriverHackExtensionDetail *>(SQLite3Driver());
        if (!driver)
            throw Exception(QStringLiteral("Invalid class typecast"));
    }
    TExtensionList current;
    const vmx::TExtensionList &autos = driver->AutoExtensions();
    for (int i = 0; i < autos.Count(); ++i)
        current.Add(new TSQLiteExtensionInfo(autos.Items(i)->FileName, autos.Items(i)->EntryPoint, true, false));
    // An automatic extension is loaded into the connection as well: its loaded entry decides,
    // in place, so that the merge sees one description and an unchanged state reads as one.
    if (withDatabase)
        for (int i = 0; i < Database->Extensions().Count(); ++i) {
            const TSQLiteExtension *e = Database->Extensions().Items(i);
            if (TSQLiteExtensionInfo *seen = current.FindInfo(e->FileName, e->EntryPoint)) {
                seen->Auto = e->Auto;
                seen->Loaded = true;
            } else {
                current.Add(new TSQLiteExtensionInfo(e->FileName, e->EntryPoint, e->Auto, true));
            }
        }
    return MergeFrom(current, *driver);
}

bool TExtensionList::MergeFrom(const TExtensionList &NewList, TSQLite3DriverHackExtensionDetail &Driver)
{
    bool changed = false;
    // Runs backwards so that Delete(i) shifts only entries already visited.
    for (int i = Count() - 1; i >= 0; --i)
        if (!NewList.FindInfo(Items(i)->FileName, Items(i)->EntryPoint)) {
            Delete(i);
            changed = true;
        }
    for (int i = 0; i < NewList.Count(); ++i) {
        const TSQLiteExtensionInfo *wanted = NewList.Items(i);
        if (TSQLiteExtensionInfo *have = FindInfo(wanted->FileName, wanted->EntryPoint)) {
            if (have->Auto != wanted->Auto) {
                have->Auto = wanted->Auto;
                changed = true;
            }
            if (have->Loaded != wanted->Loaded) {
                have->Loaded = wanted->Loaded;
                changed = true;
            }
            // A known extension ends here with at most its flags changed; only unmatched ones
            // reach the inspection below.
            continue;
        }
        auto *info = new TSQLiteExtensionInfo(wanted->FileName, wanted->EntryPoint, wanted->Auto, wanted->Loaded);
        try {
            // Inspection comes before Add, so a failure frees the new description and leaves no
            // half-described entry in the list. Removals, flag changes and additions made earlier
            // in the merge stay.
            Driver.UpdateExtensionInfo(*info);
        } catch (...) {
            delete info;
            throw;
        }
        Add(info);
        changed = true;
    }
    return changed;
}

} // namespace vmx::taviro
