#pragma once
// The view designer's editor: compares the view in the database with the user's edited copy
// and writes the script that drops the view and creates it again with its triggers.
#include "Vmx.SQLite3.Editor.Base.h"
#include "Vmx.SQLite3.Metadata.h"

#include <QPointer>

namespace vmx {

enum TViewChangeKind : int {
    vckNewView = 1,
    vckName = 2,
    vckTriggers = 4,
    vckDefinition = 8,
};

class TSQLiteViewEditor : public TSQLiteBaseEditor
{
    Q_OBJECT
    Q_PROPERTY(vmx::TSQLiteViewInfo *DestViewInfo READ DestViewInfo WRITE SetDestViewInfo)
    Q_PROPERTY(vmx::TSQLiteViewInfo *SourceViewInfo READ SourceViewInfo WRITE SetSourceViewInfo)
public:
    Q_INVOKABLE explicit TSQLiteViewEditor(QObject *parent = nullptr);
    ~TSQLiteViewEditor() override;

    TSQLiteViewInfo *DestViewInfo() const { return m_dest.data(); }
    void SetDestViewInfo(TSQLiteViewInfo *value);
    TSQLiteViewInfo *SourceViewInfo() const { return m_source.data(); }
    void SetSourceViewInfo(TSQLiteViewInfo *value);

    int GetChangeKinds() const;
    void GetScript(TDesignScript &script) override;

protected:
    QObject *SourceObject() const override { return m_source.data(); }
    QObject *DestObject() const override { return m_dest.data(); }
    void StoreScripts(bool clear) override;

private:
    QPointer<TSQLiteViewInfo> m_dest;
    QPointer<TSQLiteViewInfo> m_source;
};

} // namespace vmx
