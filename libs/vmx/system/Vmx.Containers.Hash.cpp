/*
 * Files items in a tree of hash nodes under the key each one reports, and finds them by walking
 * the same buckets again. Adding creates missing nodes on the way down, while lookup and removal
 * give up at the first missing one. Different keys can end in the same list, so lookups compare
 * the full key there. Since the path is recomputed from KeyValue() each time, an item's key must
 * not change while it is filed.
 */
#include "Vmx.Containers.Hash.h"

#include <algorithm>
#include <array>
#include <vector>

namespace vmx {

namespace {

constexpr int kLevels = 4;
constexpr int kBuckets = 256;

// The items of one level-3 bucket, in insertion order.
struct TListNode
{
    std::vector<TIndexableObject *> items;
};

} // namespace

// Levels 0 to 2 hold hash nodes of the next level, level 3 holds list nodes; children are
// made when the first item reaches their bucket.
class THashNode
{
public:
    explicit THashNode(int level) : m_level(level) {}

    TListNode *FindList(QStringView key) const
    {
        const THashNode *node = this;
        // Three steps lead through levels 0 to 2; the fourth bucket, taken below at level 3, picks
        // the list.
        while (node->m_level < kLevels - 1) {
            node = node->m_children[size_t(THashContainer::Bucket(key, node->m_level))].get();
            if (!node)
                return nullptr;
        }
        return node->m_lists[size_t(THashContainer::Bucket(key, node->m_level))].get();
    }

    TListNode &MakeList(QStringView key)
    {
        THashNode *node = this;
        while (node->m_level < kLevels - 1) {
            auto &child = node->m_children[size_t(THashContainer::Bucket(key, node->m_level))];
            if (!child)
                child = std::make_unique<THashNode>(node->m_level + 1);
            node = child.get();
        }
        auto &list = node->m_lists[size_t(THashContainer::Bucket(key, node->m_level))];
        if (!list)
            list = std::make_unique<TListNode>();
        return *list;
    }

    void ForEach(const TIndexedContainerProc &proc, bool &continueWalk) const
    {
        for (int bucket = 0; bucket < kBuckets && continueWalk; ++bucket) {
            if (m_level < kLevels - 1) {
                if (const auto &child = m_children[size_t(bucket)])
                    child->ForEach(proc, continueWalk);
            } else if (const auto &list = m_lists[size_t(bucket)]) {
                // A copy, so that the procedure may remove the item it is given.
                const std::vector<TIndexableObject *> items = list->items;
                for (TIndexableObject *item : items) {
                    if (!continueWalk)
                        break;
                    // The flag is tested before each call and in the bucket loops, so clearing it
                    // here also ends the walk in the parent nodes.
                    proc(item, continueWalk);
                }
            }
        }
    }

    void DeleteItems()
    {
        for (int bucket = 0; bucket < kBuckets; ++bucket) {
            if (m_level < kLevels - 1) {
                if (auto &child = m_children[size_t(bucket)])
                    child->DeleteItems();
            } else if (auto &list = m_lists[size_t(bucket)]) {
                for (TIndexableObject *item : list->items)
                    delete item;
                list->items.clear();
            }
        }
    }

private:
    int m_level;
    // A node uses one of these two arrays, depending on its level; the other stays all null.
    std::array<std::unique_ptr<THashNode>, kBuckets> m_children;
    std::array<std::unique_ptr<TListNode>, kBuckets> m_lists;
};

// For "AB" (0x41, 0x42), level 0 rotates 0x41 by 2 to 0x104, XORs to 0x146 and yields bucket 0x46;
// level 1 rotates by 4 to 0x410 and yields 0x52. An empty key gives bucket 0 at every level.
int THashContainer::Bucket(QStringView key, int level)
{
    const int rotation = 2 * (level + 1);
    quint16 h = 0;
    for (QChar c : key) {
        h = quint16((h << rotation) | (h >> (16 - rotation)));
        h ^= c.unicode();
    }
    return h & 0xff;
}

THashContainer::THashContainer(bool ownsObjects)
    : m_ownsObjects(ownsObjects), m_root(std::make_unique<THashNode>(0))
{
}

THashContainer::~THashContainer()
{
    Clear();
}

void THashContainer::Add(TIndexableObject *item)
{
    // Duplicates are not detected: an owning container must get each pointer once, because
    // clearing deletes every entry.
    m_root->MakeList(item->KeyValue()).items.push_back(item);
    ++m_count;
}

void THashContainer::Remove(TIndexableObject *item)
{
    TListNode *list = m_root->FindList(item->KeyValue());
    if (!list)
        return;
    // Searches by pointer, not by key, so another item with an equal key stays.
    auto it = std::find(list->items.begin(), list->items.end(), item);
    if (it == list->items.end())
        return;
    list->items.erase(it);
    --m_count;
    // The item is freed last, when neither the list nor the count includes it any more.
    if (m_ownsObjects)
        delete item;
}

void THashContainer::Clear()
{
    // The nodes hold bare pointers, so owned items must be deleted before the tree is replaced.
    if (m_ownsObjects)
        m_root->DeleteItems();
    m_root = std::make_unique<THashNode>(0);
    m_count = 0;
}

TIndexableObject *THashContainer::GetFirst(const QString &key) const
{
    const TListNode *list = m_root->FindList(key);
    if (!list)
        return nullptr;
    for (TIndexableObject *item : list->items) {
        if (item->KeyValue() == key)
            return item;
    }
    return nullptr;
}

TIndexableObject *THashContainer::GetNext(TIndexableObject *item) const
{
    const QString key = item->KeyValue();
    const TListNode *list = m_root->FindList(key);
    if (!list)
        return nullptr;
    // The position of item itself is the starting point, so it must still be filed; after its
    // removal the result is null.
    auto it = std::find(list->items.begin(), list->items.end(), item);
    if (it == list->items.end())
        return nullptr;
    for (++it; it != list->items.end(); ++it) {
        if ((*it)->KeyValue() == key)
            return *it;
    }
    return nullptr;
}

void THashContainer::ForEach(const TIndexedContainerProc &proc, bool &continueWalk) const
{
    m_root->ForEach(proc, continueWalk);
}

} // namespace vmx
