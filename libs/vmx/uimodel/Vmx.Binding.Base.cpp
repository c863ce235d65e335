/*
 * Answers whether an object publishes a member, and implements the binding records and the hashed
 * list that holds them. A record interns its member name in lower case when it is made, and
 * lookups fetch the same shared copy, so that most matches need only a pointer comparison. Lookups
 * by source walk one bucket from its newest record back, while removal by reference walks them
 * all. Records are shared and are marked when they leave the list, so code still holding one can
 * tell.
 */
#include "Vmx.Binding.Base.h"

#include "Vmx.Events.h"

#include <QSet>

#include <algorithm>
#include <mutex>

namespace vmx {

// An overloaded name counts as published here, although the action binder refuses to bind it.
bool HasPublishedMethod(const QObject *obj, const QString &name)
{
    return obj && !FindPublishedMethods(obj->metaObject(), name).isEmpty();
}

bool HasPublishedProperty(const QObject *obj, const QString &name)
{
    return obj && FindPublishedProperty(obj->metaObject(), name) >= 0;
}

namespace {

// Member names in lower case, one shared copy each: keys of records compare equal by their
// data pointer, which a notice to many records of one source walks through quickly.
std::mutex g_keysMutex;
// Callers must hold g_keysMutex. The set is never deleted, so records destroyed late in program
// exit do not depend on its lifetime.
QSet<QString> &keys()
{
    static auto *set = new QSet<QString>;
    return *set;
}

// "OnClick" and "onclick" both give the one stored "onclick": inserting an equal key keeps the
// existing element, and the returned QString shares its data.
QString internKey(const QString &name)
{
    const QString key = name.toLower();
    std::lock_guard lock(g_keysMutex);
    return *keys().insert(key);
}

// The shared copy when there is one, else the key itself.
QString sharedKey(const QString &name)
{
    // Looking up does not insert, so queries for unknown names do not grow the set. A key missing
    // here belongs to no record, as each record interns its own on construction.
    const QString key = name.toLower();
    std::lock_guard lock(g_keysMutex);
    const auto it = keys().constFind(key);
    return it == keys().cend() ? key : *it;
}

} // namespace

// The key is built from the member, not from the parameter, which has been moved from by then.
// This relies on m_sourcePropertyName being declared before m_key.
TSourceBindInfo::TSourceBindInfo(QObject *source, QString sourcePropertyName)
    : m_source(source), m_sourcePropertyName(std::move(sourcePropertyName)), m_key(internKey(m_sourcePropertyName))
{
}

TSourceBindInfo::~TSourceBindInfo() = default;

// ---- Hash list ---------------------------------------------------------------------------

TSourceBindInfoHashList::~TSourceBindInfoHashList()
{
    Clear();
}

// The bucket follows from the source's address: one ending in 0x1A50 gives 0x1A5 after the shift
// and 0xA5, bucket 165, after the mask. Duplicates are not looked for.
void TSourceBindInfoHashList::Add(TSourceBindInfoPtr info)
{
    m_buckets[size_t(info->Hash())].push_back(std::move(info));
}

// The record's hash is read first, so info must point to a living record even when it is not in
// the list.
TSourceBindInfoPtr TSourceBindInfoHashList::Extract(const TSourceBindInfo *info)
{
    auto &bucket = m_buckets[size_t(info->Hash())];
    const auto it = std::find_if(bucket.begin(), bucket.end(),
                                 [&](const TSourceBindInfoPtr &p) { return p.get() == info; });
    if (it == bucket.end())
        return nullptr;
    TSourceBindInfoPtr extracted = std::move(*it);
    bucket.erase(it);
    extracted->MarkRemoved();
    return extracted;
}

void TSourceBindInfoHashList::Clear()
{
    for (auto &bucket : m_buckets) {
        for (const TSourceBindInfoPtr &info : bucket)
            info->MarkRemoved();
        bucket.clear();
    }
}

int TSourceBindInfoHashList::Count() const
{
    size_t count = 0;
    for (const auto &bucket : m_buckets)
        count += bucket.size();
    return int(count);
}

// ---- Bind-info list ----------------------------------------------------------------------

namespace {

// Key: the name in lower case, empty for every record of the source.
bool matches(const TSourceBindInfo &info, const QObject *source, const QString &key)
{
    // Equal data pointers settle the usual case; the full comparison covers keys that do not share
    // the interned copy.
    return info.Source() == source
           && (key.isEmpty() || info.Key().constData() == key.constData() || info.Key() == key);
}

} // namespace

// The result holds shares, so its records survive changes to the list made while the caller walks
// it.
std::vector<TSourceBindInfoPtr> TBindInfoList::Filter(const QObject *source, const QString &name) const
{
    std::vector<TSourceBindInfoPtr> result;
    const QString key = sharedKey(name);
    const auto &bucket = Bucket(TSourceBindInfo::HashOf(source));
    for (auto it = bucket.rbegin(); it != bucket.rend(); ++it)
        if (matches(**it, source, key))
            result.push_back(*it);
    return result;
}

std::vector<TSourceBindInfo *> TBindInfoList::FilterRaw(const QObject *source, const QString &name) const
{
    std::vector<TSourceBindInfo *> result;
    const QString key = sharedKey(name);
    const auto &bucket = Bucket(TSourceBindInfo::HashOf(source));
    for (auto it = bucket.rbegin(); it != bucket.rend(); ++it)
        if (matches(**it, source, key))
            result.push_back(it->get());
    return result;
}

TSourceBindInfoPtr TBindInfoList::FindFirst(const QObject *source, const QString &name) const
{
    const QString key = sharedKey(name);
    const auto &bucket = Bucket(TSourceBindInfo::HashOf(source));
    for (auto it = bucket.rbegin(); it != bucket.rend(); ++it)
        if (matches(**it, source, key))
            return *it;
    return nullptr;
}

std::vector<TSourceBindInfoPtr> TBindInfoList::RemoveReference(const QObject *obj)
{
    std::vector<TSourceBindInfoPtr> removed;
    for (auto &bucket : m_buckets) {
        // Going from the end, an erase shifts only records already visited, so none is skipped.
        // The test compares before it decrements, which ends the unsigned index at 0.
        for (size_t i = bucket.size(); i-- > 0;) {
            if (i < bucket.size() && bucket[i]->References(obj)) {
                TSourceBindInfoPtr info = std::move(bucket[i]);
                bucket.erase(bucket.begin() + qsizetype(i));
                info->MarkRemoved();
                // Keeping the record here puts off its destructor until the walk is over.
                removed.push_back(std::move(info));
            }
        }
    }
    return removed;
}

void TBindInfoList::ClearObjectReferences(QObject *obj)
{
    // A record may write a target here, and the write may change the list: walk a copy.
    std::vector<TSourceBindInfoPtr> all;
    for (const auto &bucket : m_buckets)
        all.insert(all.end(), bucket.begin(), bucket.end());
    for (const TSourceBindInfoPtr &info : all)
        if (!info->Removed())
            info->ClearObjectReferences(obj);
}

} // namespace vmx
