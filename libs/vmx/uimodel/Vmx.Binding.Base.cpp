#include "Vmx.Binding.Base.h"

#include <algorithm>

namespace vmx {

TSourceBindInfo::TSourceBindInfo(QObject *source, QString sourcePropertyName)
    : m_source(source), m_sourcePropertyName(std::move(sourcePropertyName))
{
}

TSourceBindInfo::~TSourceBindInfo() = default;

// ---- Hash list ---------------------------------------------------------------------------

TSourceBindInfoHashList::~TSourceBindInfoHashList()
{
    Clear();
}

void TSourceBindInfoHashList::Add(TSourceBindInfoPtr info)
{
    m_buckets[size_t(info->Hash())].push_back(std::move(info));
}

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

bool matches(const TSourceBindInfo &info, const QObject *source, const QString &name)
{
    return info.Source() == source
           && (name.isEmpty() || info.SourcePropertyName().compare(name, Qt::CaseInsensitive) == 0);
}

} // namespace

std::vector<TSourceBindInfoPtr> TBindInfoList::Filter(const QObject *source, const QString &name) const
{
    std::vector<TSourceBindInfoPtr> result;
    const auto &bucket = Bucket(TSourceBindInfo::HashOf(source));
    for (auto it = bucket.rbegin(); it != bucket.rend(); ++it)
        if (matches(**it, source, name))
            result.push_back(*it);
    return result;
}

TSourceBindInfoPtr TBindInfoList::FindFirst(const QObject *source, const QString &name) const
{
    const auto &bucket = Bucket(TSourceBindInfo::HashOf(source));
    for (auto it = bucket.rbegin(); it != bucket.rend(); ++it)
        if (matches(**it, source, name))
            return *it;
    return nullptr;
}

std::vector<TSourceBindInfoPtr> TBindInfoList::RemoveReference(const QObject *obj)
{
    std::vector<TSourceBindInfoPtr> removed;
    for (auto &bucket : m_buckets) {
        for (size_t i = bucket.size(); i-- > 0;) {
            if (i < bucket.size() && bucket[i]->References(obj)) {
                TSourceBindInfoPtr info = std::move(bucket[i]);
                bucket.erase(bucket.begin() + qsizetype(i));
                info->MarkRemoved();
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
