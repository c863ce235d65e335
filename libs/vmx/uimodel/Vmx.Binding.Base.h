#pragma once
// The records both binders keep, and the list they keep them in: records are hashed by the
// address of their source object into 256 buckets, so that a notice from one source walks one
// bucket only.
#include <QObject>
#include <QString>

#include <array>
#include <memory>
#include <vector>

namespace vmx {

// Whether Obj publishes a method, or a property, of that name, letter case ignored as the
// binders ignore it; false for no object. For a binding to a member that only some targets
// have.
bool HasPublishedMethod(const QObject *obj, const QString &name);
bool HasPublishedProperty(const QObject *obj, const QString &name);

// One binding, seen from its source: an object and the name of one of its published members.
class TSourceBindInfo
{
public:
    TSourceBindInfo(QObject *source, QString sourcePropertyName);
    virtual ~TSourceBindInfo();
    TSourceBindInfo(const TSourceBindInfo &) = delete;
    TSourceBindInfo &operator=(const TSourceBindInfo &) = delete;

    QObject *Source() const { return m_source; }
    const QString &SourcePropertyName() const { return m_sourcePropertyName; }

    // Bits 4 to 11 of the object's address: heap objects are at least 16-byte aligned.
    static int HashOf(const QObject *obj) { return int((quintptr(obj) >> 4) & 255); }
    int Hash() const { return HashOf(m_source); }

    // Whether the record refers to Obj and goes when Obj is destroyed.
    virtual bool References(const QObject *obj) const { return obj == m_source; }
    // Obj is being destroyed: forget it wherever it is held besides the source.
    virtual void ClearObjectReferences(QObject *obj) {}

    // Set when the record leaves its list; a notice that still walks a copy of the list
    // skips it, so a binding removed by an earlier target is never updated again.
    bool Removed() const { return m_removed; }
    void MarkRemoved() { m_removed = true; }

    // The member name in lower case: the key notices are matched on.
    const QString &Key() const { return m_key; }

private:
    QObject *m_source;
    QString m_sourcePropertyName;
    QString m_key;
    bool m_removed = false;
};

using TSourceBindInfoPtr = std::shared_ptr<TSourceBindInfo>;

// A record that copies a value from its source to somewhere else, when the source announces
// a change or fires the change event the record was made with (empty: none).
class TBindInfo : public TSourceBindInfo
{
public:
    TBindInfo(QObject *source, QString sourcePropertyName, QString changeEvent)
        : TSourceBindInfo(source, std::move(sourcePropertyName)), m_changeEvent(std::move(changeEvent))
    {
    }
    const QString &ChangeEvent() const { return m_changeEvent; }
    virtual void UpdateTarget() = 0;

private:
    QString m_changeEvent;
};

class TSourceBindInfoHashList
{
public:
    static constexpr int BucketCount = 256;

    TSourceBindInfoHashList() = default;
    virtual ~TSourceBindInfoHashList();
    TSourceBindInfoHashList(const TSourceBindInfoHashList &) = delete;
    TSourceBindInfoHashList &operator=(const TSourceBindInfoHashList &) = delete;

    void Add(TSourceBindInfoPtr info);
    // Takes the record out of its bucket and marks it removed; nullptr when it is not here.
    TSourceBindInfoPtr Extract(const TSourceBindInfo *info);
    void Remove(const TSourceBindInfo *info) { Extract(info); }
    void Clear();

    const std::vector<TSourceBindInfoPtr> &Bucket(int hash) const { return m_buckets[size_t(hash)]; }
    int Count() const;

protected:
    std::array<std::vector<TSourceBindInfoPtr>, BucketCount> m_buckets;
};

class TBindInfoList : public TSourceBindInfoHashList
{
public:
    // The records of Source (identity) whose member name equals Name without regard to letter
    // case, every record of Source for an empty Name; most recently added first.
    std::vector<TSourceBindInfoPtr> Filter(const QObject *source, const QString &name) const;
    // The same without taking shares of the records: for a caller that keeps removed records
    // alive until it is done with the list.
    std::vector<TSourceBindInfo *> FilterRaw(const QObject *source, const QString &name) const;
    // The most recently added record that Filter would give first; nullptr when none.
    TSourceBindInfoPtr FindFirst(const QObject *source, const QString &name) const;
    bool HasSource(const QObject *source) const { return FindFirst(source, QString()) != nullptr; }

    // Removes every record that references Obj, in each bucket from the last record to the
    // first. Returns the removed records, so the caller can tidy up after them.
    virtual std::vector<TSourceBindInfoPtr> RemoveReference(const QObject *obj);
    // Tells every record that Obj is being destroyed.
    virtual void ClearObjectReferences(QObject *obj);
};

} // namespace vmx
