#pragma once
// A keyed container over a four-level, 256-way hash tree: each level hashes the key with its
// own rotation, so finding an item costs four bucket steps and a short list scan.
#include "Vmx.Containers.Base.h"

#include <memory>

namespace vmx {

class THashNode;

class THashContainer : public TIndexedContainer
{
public:
    // An owning container deletes its items when they are removed or cleared and on its end.
    explicit THashContainer(bool ownsObjects);
    ~THashContainer() override;
    THashContainer(const THashContainer &) = delete;
    THashContainer &operator=(const THashContainer &) = delete;

    int Count() const override { return m_count; }
    void Add(TIndexableObject *item) override;
    void Remove(TIndexableObject *item) override;
    void Clear() override;
    TIndexableObject *GetFirst(const QString &key) const override;
    TIndexableObject *GetNext(TIndexableObject *item) const override;
    // Buckets 0 to 255 at every level, each list in the order its items were added.
    void ForEach(const TIndexedContainerProc &proc, bool &continueWalk) const override;

    // The bucket of key at a level (0 to 3): a 16-bit value rotated left by 2 x (level + 1)
    // bits and XORed with each UTF-16 code unit; the low 8 bits.
    static int Bucket(QStringView key, int level);

private:
    bool m_ownsObjects;
    std::unique_ptr<THashNode> m_root;
    int m_count = 0;
};

} // namespace vmx
