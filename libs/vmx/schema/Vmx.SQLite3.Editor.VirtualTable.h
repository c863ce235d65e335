#pragma once
// The virtual-table designer's editor: compares the virtual table in the database with the
// user's edited copy and writes the script in two halves around the step that carries the rows
// over: the first moves the old table aside and creates the new one, the second drops the old
// one. A rename alone is a plain rename, which the module survives with its rows.
#include "Vmx.SQLite3.Editor.Base.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.SQLGen.h"

#include <QPointer>

namespace vmx {

enum TVirtualTableChangeKind : int {
    vtckNewTable = 1,
    vtckName = 2,
    vtckModule = 4,
};

// The comment line that marks where the rows are carried over.
extern const QString kCopyDataComment;

class TSQLiteVirtualTableEditor : public TSQLiteBaseEditor
{
    Q_OBJECT
    Q_PROPERTY(vmx::TSQLiteVirtualTableInfo *DestTableInfo READ DestTableInfo WRITE SetDestTableInfo)
    Q_PROPERTY(vmx::TSQLiteVirtualTableInfo *SourceTableInfo READ SourceTableInfo WRITE SetSourceTableInfo)
public:
    Q_INVOKABLE explicit TSQLiteVirtualTableEditor(QObject *parent = nullptr);
    ~TSQLiteVirtualTableEditor() override;

    // Positional pairs of the source's columns and the copy's.
    const TColumnMappingList &ColumnMapping() const { return m_columnMapping; }
    TSQLiteVirtualTableInfo *DestTableInfo() const { return m_dest.data(); }
    void SetDestTableInfo(TSQLiteVirtualTableInfo *value);
    TSQLiteVirtualTableInfo *SourceTableInfo() const { return m_source.data(); }
    void SetSourceTableInfo(TSQLiteVirtualTableInfo *value);

    int GetChangeKinds() const;
    void GetScript(TDesignScript &script) override;
    // The script before and after the data step, and the qualified name the old table waits
    // under (empty without a source).
    void GetSplitSQL(QStringList &listA, QStringList &listB, QString &oldTableName);

    void BuildColumnMapping();

protected:
    QObject *SourceObject() const override { return m_source.data(); }
    QObject *DestObject() const override { return m_dest.data(); }
    void StoreScripts(bool clear) override;

private:
    TColumnMappingList m_columnMapping;
    QPointer<TSQLiteVirtualTableInfo> m_dest;
    QPointer<TSQLiteVirtualTableInfo> m_source;
};

// The statements before and after the data step of a script (the comment line goes first).
void SplitDesignScript(const TDesignScript &script, QStringList &listA, QStringList &listB);

} // namespace vmx
