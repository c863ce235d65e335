/*
 * Keeps records of loadable extensions and of what they register. Entries reach TExtensionList
 * through Add, which takes ownership and turns duplicates away, while Assign fills either kind of
 * list with fresh copies made by copyOfEntry. The driver's inspection adds function and collation
 * records to the two lists owned by a description, and SortByName then reorders such a list in
 * place. Freeing an entry does not close its module, so whoever opened the handle must close it
 * first.
 */
#include "Vmx.SQLite3.Extensions.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.Rtti.h"

#include <algorithm>

namespace vmx {

namespace {

[[noreturn]] void invalidCast()
{
    throw Exception(QStringLiteral("Invalid class typecast"));
}

bool sameEntry(const TSQLiteExtension &e, const QString &fileName, const QString &entryPoint)
{
    return e.FileName == fileName && SameTextAscii(e.EntryPoint, entryPoint);
}

// A null pointer fails the cast just as a foreign class does, so callers get a usable entry or an
// exception.
TSQLiteExtension *entryOf(QObject *item)
{
    auto *entry = qobject_cast<TSQLiteExtension *>(item);
    if (!entry)
        invalidCast();
    return entry;
}

// A new entry with the names and the flag of E; handles and addresses belong to the original.
TSQLiteExtension *copyOfEntry(const TSQLiteExtension &e)
{
    auto *copy = new TSQLiteExtension();
    copy->FileName = e.FileName;
    copy->EntryPoint = e.EntryPoint;
    copy->Auto = e.Auto;
    return copy;
}

// Sorts a snapshot of the pointers, then swaps the list into that order. For c, a, b the snapshot
// is a, b, c: step 0 swaps positions 0 and 1 to give a, c, b, step 1 swaps 1 and 2, and step 2
// finds c in place.
template <class List>
void sortByName(List &list)
{
    using Item = std::remove_pointer_t<decltype(list.Items(0))>;
    std::vector<Item *> sorted;
    sorted.reserve(size_t(list.Count()));
    for (int i = 0; i < list.Count(); ++i)
        sorted.push_back(list.Items(i));
    // Stable, so functions registered under one name with different argument counts keep their
    // relative order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Item *a, const Item *b) {
        return QString::compare(a->Name, b->Name, Qt::CaseSensitive) < 0;
    });
    list.BeginUpdate();
    for (int i = 0; i < int(sorted.size()); ++i) {
        // Looked up afresh each time because earlier exchanges move items; positions below i are
        // already final.
        const int at = list.IndexOf(sorted[size_t(i)]);
        if (at != i)
            list.Exchange(i, at);
    }
    list.EndUpdate();
}

} // namespace

// ---- Entries and the plain list -----------------------------------------------------------

TSQLiteExtension::TSQLiteExtension(QObject *parent)
    : QObject(parent)
{
}

TExtensionList::TExtensionList(QObject *parent)
    : QObject(parent)
{
}

TExtensionList::~TExtensionList() = default;

void TExtensionList::checkIndex(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

TSQLiteExtension *TExtensionList::Items(int index) const
{
    checkIndex(index);
    return m_items[size_t(index)].get();
}

int TExtensionList::Add(TSQLiteExtension *item)
{
    // Owned before the search, so the early return frees a refused item. After -1 the caller's
    // pointer is dangling.
    std::unique_ptr<TSQLiteExtension> owned(item);
    for (const auto &e : m_items)
        if (sameEntry(*e, item->FileName, item->EntryPoint) && e->Auto == item->Auto)
            return -1;
    m_items.push_back(std::move(owned));
    return Count() - 1;
}

int TExtensionList::Add(QObject *item)
{
    // A failed cast throws before ownership passes, so the object still belongs to the caller.
    return Add(entryOf(item));
}

void TExtensionList::Assign(const TExtensionList &source)
{
    // Clear() would otherwise destroy the entries about to be copied.
    if (&source == this)
        return;
    Clear();
    for (const auto &e : source.m_items)
        Add(copyOfEntry(*e));
}

TSQLiteExtension *TExtensionList::Find(const QString &fileName, const QString &entryPoint) const
{
    for (const auto &e : m_items)
        if (sameEntry(*e, fileName, entryPoint))
            return e.get();
    return nullptr;
}

// Copied entries have a null address, so a null argument finds the first entry without one.
TSQLiteExtension *TExtensionList::FindByEntryPointAddr(const void *entryPointAddr) const
{
    for (const auto &e : m_items)
        if (e->EntryPointAddr == entryPointAddr)
            return e.get();
    return nullptr;
}

void TExtensionList::SetItem(int index, QObject *item)
{
    TSQLiteExtension *entry = entryOf(item);
    // Checked before the reset: on a bad index the old entry stays and the caller keeps the new
    // one.
    checkIndex(index);
    m_items[size_t(index)].reset(entry);
}

void TExtensionList::Delete(int index)
{
    checkIndex(index);
    m_items.erase(m_items.begin() + index);
}

void TExtensionList::Clear()
{
    m_items.clear();
}

TExtensionListExt::TExtensionListExt(QObject *parent)
    : TVmxObjectList<TSQLiteExtension>(true, parent)
{
}

void TExtensionListExt::Assign(const TExtensionList &source)
{
    // Earlier content goes first, so the copies end up at the same indexes as in the source.
    Clear();
    for (int i = 0; i < source.Count(); ++i)
        TVmxObjectList<TSQLiteExtension>::Add(copyOfEntry(*source.Items(i)));
}

// ---- Functions, collations and descriptions -----------------------------------------------

QString TextRepEncoding(int textRep)
{
    switch (textRep) {
    case 1: return QStringLiteral("UTF-8");
    case 2: return QStringLiteral("UTF16-LE");
    case 3: return QStringLiteral("UTF16-BE");
    case 4: return QStringLiteral("UTF-16");
    case 5: return QStringLiteral("ANY");
    // SQLITE_UTF8 with SQLITE_DETERMINISTIC is 1 + 2048 = 2049, which matches no case and yields
    // an empty string.
    default: return QString();
    }
}

TSQLiteFunction::TSQLiteFunction(QObject *parent)
    : QObject(parent)
{
}

// textRep comes before args, the reverse of SQLite's own registration calls; both are int, so a
// swap would compile unnoticed.
TSQLiteFunction::TSQLiteFunction(const QString &name, const QString &installFunction, int textRep, int args)
    : Name(name)
    , InstallFunction(installFunction)
    , Args(args)
    , TextRep(textRep)
{
}

TSQLiteCollation::TSQLiteCollation(QObject *parent)
    : QObject(parent)
{
}

TSQLiteCollation::TSQLiteCollation(const QString &name, const QString &installFunction, int textRep)
    : Name(name)
    , InstallFunction(installFunction)
    , TextRep(textRep)
{
}

TSQLiteFunctionList::TSQLiteFunctionList(QObject *parent)
    : TVmxObjectList<TSQLiteFunction>(true, parent)
{
}

TSQLiteCollationList::TSQLiteCollationList(QObject *parent)
    : TVmxObjectList<TSQLiteCollation>(true, parent)
{
}

void SortByName(TSQLiteFunctionList &list)
{
    sortByName(list);
}

void SortByName(TSQLiteCollationList &list)
{
    sortByName(list);
}

TSQLiteExtensionInfo::TSQLiteExtensionInfo(QObject *parent)
    : QObject(parent)
    , m_functions(std::make_unique<TSQLiteFunctionList>())
    , m_collations(std::make_unique<TSQLiteCollationList>())
{
}

// Delegates first so that both lists exist, empty, before the fields are set.
TSQLiteExtensionInfo::TSQLiteExtensionInfo(const QString &fileName, const QString &entryPoint, bool isAuto,
                                           bool loaded)
    : TSQLiteExtensionInfo()
{
    FileName = fileName;
    EntryPoint = entryPoint;
    Auto = isAuto;
    Loaded = loaded;
}

TSQLiteExtensionInfo::~TSQLiteExtensionInfo() = default;

void RegisterExtensionClasses()
{
    RegisterClass<TSQLiteExtension>();
    RegisterClass<TExtensionList>();
    RegisterClass<TExtensionListExt>();
}

} // namespace vmx
