#pragma once
// The table designer's editor: compares the table in the database with the user's edited copy,
// follows the copy's column renames and deletions in an old-to-new column mapping, and writes
// the change script into the copy: a plain rename, or a rebuild that moves the old table aside,
// creates the new one under the old name, copies every row with its rowid, and renames last,
// so that views, triggers and the foreign keys of other tables follow the table.
#include "Vmx.SQLite3.Editor.Base.h"
#include "Vmx.SQLite3.SQLGen.h"

#include "Vmx.SQLite3.Metadata.h"

#include <QPointer>

namespace vmx {

class TDesignScriptWriter;
class TSQLiteTableInfo;

// Change kinds of a table.
enum TTableChangeKind : int {
    tckNewTable = 1,
    tckName = 2,
    tckIndexes = 4,
    tckTriggers = 8,
    tckStructure = 0x10,
};

// The first of "rowid", "_rowid_", "oid" that no column of the table is named; empty for a
// WITHOUT ROWID table and when all three are column names.
QString GetRowIDAlias(const TSQLiteTableInfo &table);
// The stored texts of a table, its indexes and its triggers of the table's own schema, in a
// fixed order: what the apply compares with the file before it rebuilds the table.
QString StoredTableTexts(const QString &tableSQL, QStringList partsSQL);
QString StoredTableTexts(const TSQLiteTableInfo &table);

class TSQLiteTableEditor : public TSQLiteBaseEditor
{
    Q_OBJECT
    Q_PROPERTY(vmx::TSQLiteTableInfo *DestTableInfo READ DestTableInfo WRITE SetDestTableInfo)
    Q_PROPERTY(vmx::TSQLiteTableInfo *SourceTableInfo READ SourceTableInfo WRITE SetSourceTableInfo)
public:
    Q_INVOKABLE explicit TSQLiteTableEditor(QObject *parent = nullptr);
    ~TSQLiteTableEditor() override;

    const TColumnMappingList &ColumnMapping() const { return m_columnMapping; }
    TSQLiteTableInfo *DestTableInfo() const { return m_dest.data(); }
    // Every call queues a recomputation of the script; a new copy also gets a new mapping.
    void SetDestTableInfo(TSQLiteTableInfo *value);
    TSQLiteTableInfo *SourceTableInfo() const { return m_source.data(); }
    // Set the source before the copy: the mapping is built when the copy arrives.
    void SetSourceTableInfo(TSQLiteTableInfo *value);

    // The stored texts of the source when the copy was taken (StoredTableTexts); empty
    // without a source or a copy. A table changed since then must not be rebuilt from the copy.
    const QString &DesignedSource() const { return m_designedSource; }

    int GetChangeKinds() const;
    void GetScript(TDesignScript &script) override;

    // The handlers of the copy's column events.
    void DestFieldRenamed(QObject *sender, const QString &oldName, const QString &newName);
    void DestFieldDeleted(QObject *sender, const QString &fieldName);

protected:
    QObject *SourceObject() const override { return m_source.data(); }
    QObject *DestObject() const override { return m_dest.data(); }
    void StoreScripts(bool clear) override;

private:
    void BuildColumnMapping();
    void observeDest(bool on);
    // Renames the old table's columns the copy renames, at the start of a rebuild.
    void renameColumns(TDesignScriptWriter &w, TDesignScript &script) const;
    // Old and new name of each column the copy renames.
    QList<std::pair<QString, QString>> columnRenames() const;
    // The source's index the copy's index is, when the design changed nothing of it but the
    // names of renamed columns; nullptr otherwise.
    const TSQLiteIndexInfo *unchangedSourceIndex(const TSQLiteTableInfo &build, const TSQLiteIndexInfo &index) const;
    bool onlyRenamedColumns(const QString &ownerName, const TSQLiteTriggerInfo &trigger) const;
    // The source column still has a pair: it was not deleted in the copy.
    bool sourceColumnMapped(const QString &name) const;
    // One comment per table constraint of the source that goes with a deleted column.
    QStringList droppedConstraintNotes() const;

    TColumnMappingList m_columnMapping;
    QPointer<TSQLiteTableInfo> m_dest;
    QPointer<TSQLiteTableInfo> m_source;
    QString m_designedSource;
};

} // namespace vmx
