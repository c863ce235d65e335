#pragma once
// One object of a transfer: the schema object it comes from and the copy of it that the
// destination is made from, so that a caller may rename or alter the copy without touching
// the source's schema.
#include <QObject>
#include <QPointer>

#include <memory>

namespace vmx {

class TMetadataBaseItem;

class TObjectOption : public QObject
{
    Q_OBJECT
public:
    explicit TObjectOption(QObject *parent = nullptr);
    ~TObjectOption() override;

    // Not owned. Another object replaces Dest by a fresh copy of it; the same object keeps it.
    TMetadataBaseItem *Source() const;
    void SetSource(TMetadataBaseItem *value);
    // Owned; nullptr while there is no source.
    TMetadataBaseItem *Dest() const { return m_dest.get(); }

    bool IncludeStructure = true;
    bool IncludeData = true;

private:
    QPointer<QObject> m_source;
    std::unique_ptr<TMetadataBaseItem> m_dest;
};

} // namespace vmx
