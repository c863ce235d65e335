/*
 * Compares a table of the database with its edited copy and writes the script that turns one into
 * the other. Setting the copy hooks its field events and builds the column mapping; the events
 * then keep the mapping in step with the edits, so that GetScript knows which old column fills
 * which new one. The source has to be there first, because setting it does not rebuild the
 * mapping. GetScript leaves an empty plan, writes a plain rename, or builds the table anew, for an
 * existing table by moving the old one aside, copying its rows and dropping it.
 */
#include "Vmx.SQLite3.Editor.Table.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.Data.SqlLiterals.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Rtti.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Editor.Support.h"

namespace vmx {

// A real column named like an alias hides the rowid under that name, so the first alias without
// such a column is taken: a table with a column rowid gives _rowid_. The result is empty for a
// WITHOUT ROWID table or when all three names are columns.
QString GetRowIDAlias(const TSQLiteTableInfo &table)
{
    if (table.WithoutRowID())
        return QString();
    for (const char *alias : {"rowid", "_rowid_", "oid"}) {
        const QString name = QLatin1String(alias);
        if (!table.FieldByName(name))
            return name;
    }
    return QString();
}

// Sorting the parts makes the result independent of the order in which indexes and triggers were
// read, so two results can be compared as strings. The NUL keeps neighbouring texts from running
// together.
QString StoredTableTexts(const QString &tableSQL, QStringList partsSQL)
{
    partsSQL.sort();
    partsSQL.prepend(tableSQL);
    return partsSQL.join(QChar(0));
}

QString StoredTableTexts(const TSQLiteTableInfo &table)
{
    QStringList parts;
    for (int i = 0; i < table.Indexes().Count(); ++i)
        if (const auto *index = qobject_cast<const TSQLiteIndexInfo *>(table.Indexes().Items(i)); index && !index->SQL().isEmpty())
            parts << index->SQL();
    for (int i = 0; i < table.Triggers().Count(); ++i) {
        const auto *trigger = qobject_cast<const TSQLiteTriggerInfo *>(table.Triggers().Items(i));
        // A temporary trigger of a lasting table is stored in the temp schema.
        if (trigger && !trigger->SQL().isEmpty() && (table.IsTemporary() || !trigger->IsTemporary()))
            parts << trigger->SQL();
    }
    return StoredTableTexts(table.SQL(), parts);
}

TSQLiteTableEditor::TSQLiteTableEditor(QObject *parent) : TSQLiteBaseEditor(parent), m_columnMapping(true)
{
}

TSQLiteTableEditor::~TSQLiteTableEditor()
{
    // A copy that outlives the editor would otherwise call its rename and delete handlers on a
    // destroyed object.
    observeDest(false);
}

void TSQLiteTableEditor::observeDest(bool on)
{
    if (!m_dest)
        return;
    if (on) {
        m_dest->SetOnFieldRename(TRenameEvent(this, &TSQLiteTableEditor::DestFieldRenamed));
        m_dest->SetOnFieldDelete(TDeleteEvent(this, &TSQLiteTableEditor::DestFieldDeleted));
        ObserveCopy(m_dest.data(), true);
        return;
    }
    try {
        m_dest->SetOnFieldRename(TRenameEvent());
        m_dest->SetOnFieldDelete(TDeleteEvent());
    } catch (...) {
        // A copy on its way out may refuse; the editor lets go of it all the same.
    }
    ObserveCopy(m_dest.data(), false);
}

void TSQLiteTableEditor::SetDestTableInfo(TSQLiteTableInfo *value)
{
    if (m_dest != value) {
        // observeDest works on whatever m_dest points to, so the old copy is released before the
        // assignment and the new one hooked after it. Setting the same copy again skips all this,
        // which keeps the mapping gathered from its edits, and only queues a new script.
        observeDest(false);
        m_dest = value;
        observeDest(true);
        CopyArrived();
        BuildColumnMapping();
        NotifyPropertyChanged(QStringLiteral("DestTableInfo"));
    }
    QueueUpdate();
}

void TSQLiteTableEditor::SetSourceTableInfo(TSQLiteTableInfo *value)
{
    if (m_source == value)
        return;
    m_source = value;
    NotifyPropertyChanged(QStringLiteral("SourceTableInfo"));
}

// Pairs every source column with the same name in the copy, so it expects a copy whose columns
// have not been renamed yet: a rename made earlier cannot be recognised here. The stored texts of
// the source are kept beside the mapping they belong to.
void TSQLiteTableEditor::BuildColumnMapping()
{
    m_columnMapping.Clear();
    m_designedSource.clear();
    if (!m_source || !m_dest)
        return;
    m_designedSource = StoredTableTexts(*m_source);
    const QString sourceAlias = GetRowIDAlias(*m_source);
    const QString destAlias = GetRowIDAlias(*m_dest);
    // The rowid pair has to come first, since GetScript looks for it at position 0 only. It is
    // left out when either table has no free alias.
    if (!sourceAlias.isEmpty() && !destAlias.isEmpty())
        m_columnMapping.AddCreated(std::make_unique<TColumnMapping>(sourceAlias, destAlias, true));
    for (int i = 0; i < m_source->Fields().Count(); ++i) {
        const QString name = m_source->Fields().Items(i)->FieldName();
        m_columnMapping.AddCreated(std::make_unique<TColumnMapping>(name, name, false));
    }
}

// SourceField keeps the name in the database while DestField follows the edits: after a to b and
// then b to c, the pair reads a to c and the script renames the column once.
void TSQLiteTableEditor::DestFieldRenamed(QObject *, const QString &oldName, const QString &newName)
{
    // The copy already carries the new name. While another column still has the old name, the
    // pair belongs to that column: a column renamed to a former name does not take its data.
    if (m_dest && m_dest->FieldByName(oldName))
        return;
    for (int i = 0; i < m_columnMapping.Count(); ++i) {
        TColumnMapping *pair = m_columnMapping.Items(i);
        if (!pair->IsRowID && SameTextAscii(pair->DestField, oldName))
            pair->DestField = newName;
    }
}

// A source column without a pair counts as deleted from here on. A column added later under the
// same name gets no pair, so it does not receive the old data. The loop runs backwards because
// Delete shifts the items behind it.
void TSQLiteTableEditor::DestFieldDeleted(QObject *, const QString &fieldName)
{
    for (int i = m_columnMapping.Count() - 1; i >= 0; --i)
        if (!m_columnMapping.Items(i)->IsRowID && SameTextAscii(m_columnMapping.Items(i)->DestField, fieldName))
            m_columnMapping.Delete(i);
}

// The result is a set of flags. A new name together with a changed index gives tckName and
// tckIndexes, which no longer equals tckName in GetScript and so leads to a rebuild. Changed
// properties that are not listed here add no flag and by themselves cause no script.
int TSQLiteTableEditor::GetChangeKinds() const
{
    if (!m_dest)
        return 0;
    if (!m_source)
        return tckNewTable;
    QStringList names;
    GetChangedProperties(m_source.data(), m_dest.data(), names);
    static const QStringList structure{
        QStringLiteral("IsTemporary"), QStringLiteral("WithoutRowID"), QStringLiteral("Strict"),
        QStringLiteral("Fields"), QStringLiteral("PrimaryKeyColumns"), QStringLiteral("PrimaryKeyConstraintName"),
        QStringLiteral("PrimaryKeyConflictClause"), QStringLiteral("ForeignKeys"),
        QStringLiteral("UniqueConstraints"), QStringLiteral("CheckConstraints")};
    int kinds = 0;
    for (const QString &name : names) {
        if (name == QLatin1String("TableName"))
            kinds |= tckName;
        else if (name == QLatin1String("Indexes"))
            kinds |= tckIndexes;
        else if (name == QLatin1String("Triggers"))
            kinds |= tckTriggers;
        else if (structure.contains(name))
            kinds |= tckStructure;
    }
    return kinds;
}

void TSQLiteTableEditor::GetScript(TDesignScript &script)
{
    // The plan is reset first, so a script object can be used again and stays empty when nothing
    // changed.
    script = TDesignScript();
    const int kinds = GetChangeKinds();
    if (kinds == 0)
        return;
    TSQLiteTableInfo &dest = *m_dest;
    TDesignScriptWriter w(script, dest.TableName(), m_source ? m_source->TableName() : QString());
    const QString &S = script.Schema;

    if (kinds == tckName) {
        script.Kind = TDesignScript::skRename;
        // The dependents of the table follow its new name only with the legacy rename off.
        w.Add(PragmaSQL(S, QStringLiteral("legacy_alter_table"), QStringLiteral("off")));
        w.OpenSavepoint();
        w.Rename(script.SourceName, script.FinalName, SourceConnection(m_source.data()));
        w.CloseSavepoint();
        return;
    }

    script.Kind = m_source ? TDesignScript::skRebuild : TDesignScript::skNewObject;
    // The notes are entries of Statements like any other, so the positions recorded further down
    // count them in.
    if (m_source)
        for (const QString &note : droppedConstraintNotes())
            w.Add(note);
    // Moving the old table aside must leave every reference to it on the old name, where the
    // new table takes them over.
    w.Add(PragmaSQL(S, QStringLiteral("legacy_alter_table"), QStringLiteral("on")));
    w.Add(PragmaSQL(S, QStringLiteral("foreign_keys"), QStringLiteral("off")));
    w.OpenSavepoint();

    // The new table is built under the old name and renamed last.
    std::unique_ptr<TSQLiteTableInfo> renamedCopy;
    const TSQLiteTableInfo *build = &dest;
    // The indexes and triggers below are written for the table's name at that moment, which is
    // still the old one. A clone carries that name so that the user's copy is not touched.
    if (m_source && script.BuildName != script.FinalName) {
        renamedCopy = CloneObject(&dest);
        renamedCopy->SetTableName(QuoteNames(S, script.BuildName));
        build = renamedCopy.get();
    }

    if (m_source) {
        TDLSQLiteDatabase *db = SourceConnection(m_source.data());
        // Has to come before the old table moves aside, because the statements it writes address
        // the table by its source name.
        renameColumns(w, script);
        // Indexes and triggers stay with a renamed table and keep their own names, so they would
        // collide with those created for the new table. They are dropped while the old table still
        // has its name.
        for (int i = 0; i < m_source->Indexes().Count(); ++i)
            script.IndexStatements << w.Add(IndexDropSQL(*m_source, *m_source->Indexes().Items(i)));
        for (int i = 0; i < m_source->Triggers().Count(); ++i) {
            // A temporary trigger lives in the temp schema even when its table does not, so it has
            // to be dropped there.
            const TBaseTriggerInfo &trigger = *m_source->Triggers().Items(i);
            w.Add(trigger.IsTemporary() ? DropTriggerSQL(QStringLiteral("temp"), trigger)
                                        : TriggerDropSQL(*m_source, trigger));
        }
        script.OldTableName = UniqueObjectName(db, S, kTempTablePrefix);
        w.Add(RenameTableSQL(QuoteNames(S, script.SourceName), QuoteName(script.OldTableName)));
    }

    w.Add(TableCreateSQL(*build, false));

    if (m_source) {
        // Works on a copy of the mapping: the pairs removed and rewritten below matter to this
        // script only, and the next run needs the full mapping again.
        TColumnMappingList pairs(true);
        pairs.CopyFrom(m_columnMapping);
        // WITHOUT ROWID may have been switched since the mapping was built, so the rowid pair is
        // checked against both tables here.
        if ((m_source->WithoutRowID() || dest.WithoutRowID()) && pairs.Count() > 0 && pairs.Items(0)->IsRowID)
            pairs.Delete(0);
        // The old table carries the new column names by the time its rows are copied.
        if (script.ColumnsRenamed >= 0)
            for (int i = 0; i < pairs.Count(); ++i)
                if (!pairs.Items(i)->IsRowID)
                    pairs.Items(i)->SourceField = pairs.Items(i)->DestField;
        // SQLite refuses an INSERT into a generated column, so such pairs go. The rowid pair
        // survives, since its alias is not a field. Going backwards keeps the remaining positions
        // right.
        for (int i = pairs.Count() - 1; i >= 0; --i) {
            const auto *field = qobject_cast<const TSQLiteFieldInfo *>(dest.FieldByName(pairs.Items(i)->DestField));
            if (field && !field->GeneratedExpr().isEmpty())
                pairs.Delete(i);
        }
        // False only when both tables have rowids and no pair copies them. Without a rowid on one
        // side there is nothing to keep.
        script.KeepsRowIDs = m_source->WithoutRowID() || dest.WithoutRowID()
                             || (pairs.Count() > 0 && pairs.Items(0)->IsRowID);
        // With no pair left there is no INSERT and CopyRows stays -1, while the old table is
        // dropped all the same.
        if (pairs.Count() > 0) {
            script.CopyRows = w.Add(InsertSelectSQL(QuoteNames(S, script.OldTableName),
                                                    QuoteNames(S, script.BuildName), pairs,
                                                    QStringLiteral("ABORT")));
        }
        script.DropOld = w.Add(DropTableSQL(S, script.OldTableName));
    }

    // Indexes come after the rows, so each is built once over the filled table instead of growing
    // with every insert.
    for (int i = 0; i < build->Indexes().Count(); ++i) {
        const auto &index = *static_cast<const TSQLiteIndexInfo *>(build->Indexes().Items(i));
        // A null result means that the index is new or was changed by the user, and its text is
        // then generated from the model.
        const TSQLiteIndexInfo *stored = unchangedSourceIndex(*build, index);
        if (!stored) {
            script.IndexStatements << w.Add(IndexCreateSQL(*build, index));
            continue;
        }
        const int statement = w.Add(StoredIndexText(stored->SQL(), S));
        script.IndexStatements << statement;
        script.StoredTexts << statement;
        if (script.ColumnsRenamed >= 0)
            script.KeptIndexes << TDesignScript::TKeptText{statement, stored->IndexName(), false};
    }
    // Triggers come last, after the rows are copied, so an insert trigger of the new table does
    // not fire for rows that were there before.
    for (int i = 0; i < build->Triggers().Count(); ++i) {
        const auto &trigger = *static_cast<const TSQLiteTriggerInfo *>(build->Triggers().Items(i));
        const QString originalOwner = m_source ? m_source->TableName() : QString();
        // The stored text names the old table, which is also the build name, so it runs even when
        // the table gets a new name: for a renamed to b the trigger is created on a, and the
        // rename below carries it to b. The second test accepts a trigger whose only change is a
        // renamed column in its UPDATE OF list.
        const bool kept = KeepsStoredText(build->TableName(), trigger, originalOwner)
                          || (m_source && MetadataNameKey(build->TableName()) == MetadataNameKey(originalOwner)
                              && onlyRenamedColumns(build->TableName(), trigger));
        const int statement = w.Add(kept ? StoredTriggerText(trigger.SQL(), trigger.IsTemporary())
                                         : TriggerCreateSQL(build->TableName(), trigger));
        if (kept)
            script.StoredTexts << statement;
        if (script.ColumnsRenamed >= 0 && kept) {
            QString schema, name;
            SplitObjectName(trigger.TriggerName(), schema, name);
            script.KeptTriggers << TDesignScript::TKeptText{statement, name, trigger.IsTemporary()};
        }
    }

    if (m_source && script.BuildName != script.FinalName) {
        // Everything is attached to the build name by now, and with the legacy rename off SQLite
        // moves it to the final name. For a change of letter case the name in between may be the
        // one the old table waited under, which is free again after the DROP.
        w.Add(PragmaSQL(S, QStringLiteral("legacy_alter_table"), QStringLiteral("off")));
        w.Rename(script.BuildName, script.FinalName, SourceConnection(m_source.data()));
    }
    w.CloseSavepoint();
    // Stands after the release for the same reason that the switch-off stands before the
    // savepoint.
    w.Add(PragmaSQL(S, QStringLiteral("foreign_keys"), QStringLiteral("on")));
    w.Add(PragmaSQL(S, QStringLiteral("legacy_alter_table"), QStringLiteral("off")));
}

// Renames the columns in the old table itself, in two passes. Swapping a and b gives a to t1, b to
// t2, t1 to b, t2 to a, where t1 and t2 stand for the free names. Without renames nothing is
// written and ColumnsRenamed stays -1.
void TSQLiteTableEditor::renameColumns(TDesignScriptWriter &w, TDesignScript &script) const
{
    const QList<std::pair<QString, QString>> renames = columnRenames();
    if (renames.isEmpty())
        return;
    const QString &S = script.Schema;
    const QString table = QuoteNames(S, script.SourceName);
    // Holds the column names of both the old and the new design, and each name handed out is
    // added, so a free name meets neither a column nor an earlier free name.
    QStringList taken;
    for (int i = 0; i < m_source->Fields().Count(); ++i)
        taken << m_source->Fields().Items(i)->FieldName();
    for (int i = 0; i < m_dest->Fields().Count(); ++i)
        taken << m_dest->Fields().Items(i)->FieldName();
    auto freeName = [&taken] {
        for (int n = 1;; ++n) {
            const QString name = QStringLiteral("_taviro_temp_column_%1").arg(n);
            if (!taken.contains(name, Qt::CaseInsensitive)) {
                taken << name;
                return name;
            }
        }
    };
    // SQLite carries a renamed column into every view and trigger, and into the other tables'
    // keys, only with the legacy behaviour off.
    w.Add(PragmaSQL(S, QStringLiteral("legacy_alter_table"), QStringLiteral("off")));
    // Every renamed column goes through a free name first, so that a swap, a change of letter
    // case, or a new name still held by a deleted column never meets a column of that name.
    // A deleted column goes aside as well when its name is wanted: what still uses it then
    // names a column that is gone, and the check before the release refuses the change.
    QStringList wanted;
    for (const auto &[from, to] : renames)
        wanted << to;
    QStringList asideNames;
    for (const auto &[from, to] : renames) {
        asideNames << freeName();
        w.Add(RenameColumnSQL(table, from, asideNames.last()));
    }
    // Runs between the passes, because the second one needs the name. With c deleted and a renamed
    // to c: a goes to t1, c to t2, then t1 to c. A deleted column whose name nobody wants stays
    // where it is.
    for (int i = 0; i < m_source->Fields().Count(); ++i) {
        const QString name = m_source->Fields().Items(i)->FieldName();
        if (!sourceColumnMapped(name) && wanted.contains(name, Qt::CaseInsensitive))
            w.Add(RenameColumnSQL(table, name, freeName()));
    }
    // asideNames and renames run in parallel: entry i of one belongs to entry i of the other.
    for (int i = 0; i < renames.size(); ++i)
        w.Add(RenameColumnSQL(table, asideNames.at(i), renames.at(i).second));
    // Switched back on for the move of the old table that GetScript writes next, which must not
    // drag the references along.
    script.ColumnsRenamed = w.Add(PragmaSQL(S, QStringLiteral("legacy_alter_table"), QStringLiteral("on")));
}

QList<std::pair<QString, QString>> TSQLiteTableEditor::columnRenames() const
{
    QList<std::pair<QString, QString>> renames;
    for (int i = 0; i < m_columnMapping.Count(); ++i) {
        const TColumnMapping &pair = *m_columnMapping.Items(i);
        // The comparison is exact, so a change from Name to name counts as a rename too.
        if (!pair.IsRowID && pair.SourceField != pair.DestField)
            renames << std::pair{pair.SourceField, pair.DestField};
    }
    return renames;
}

// The index of the table the design leaves as it was, but for the columns it renames: its
// stored text is written back (with SQLite's own renames in it), so that what the user did not
// touch keeps its text, expressions and all.
const TSQLiteIndexInfo *TSQLiteTableEditor::unchangedSourceIndex(const TSQLiteTableInfo &build, const TSQLiteIndexInfo &index) const
{
    if (!m_source)
        return nullptr;
    const TSQLiteIndexInfo *source = nullptr;
    // Indexes are matched by name, so one the user renamed finds no source and is created from the
    // model.
    for (int i = 0; i < m_source->Indexes().Count() && !source; ++i)
        if (SameTextAscii(m_source->Indexes().Items(i)->IndexName(), index.IndexName()))
            source = qobject_cast<const TSQLiteIndexInfo *>(m_source->Indexes().Items(i));
    if (!source || source->SQL().isEmpty())
        return nullptr;
    const QList<std::pair<QString, QString>> renames = columnRenames();
    // The renames are applied to a clone of the source index, and its generated text is then
    // compared with that of the edited index. For an index on a with a renamed to b both read b,
    // and the stored text is kept; had the user also made it unique, the texts would differ.
    const std::unique_ptr<TSQLiteIndexInfo> renamed = CloneObject(source);
    for (int i = 0; i < renamed->IndexFields().Count(); ++i) {
        auto *term = static_cast<TSQLiteIndexFieldInfo *>(renamed->IndexFields().Items(i));
        if (!term->Expression().isEmpty()) {
            term->SetExpression(RenameColumnsInExpression(term->Expression(), renames));
            continue;
        }
        for (const auto &[from, to] : renames)
            if (SameTextAscii(term->FieldName(), from)) {
                term->SetFieldName(to);
                // Stops at the first match, or a swap would undo itself: with a to b and b to a,
                // the term a would become b and then a again.
                break;
            }
    }
    renamed->SetWhere(RenameColumnsInExpression(renamed->Where(), renames));
    return IndexCreateSQL(build, *renamed) == IndexCreateSQL(build, index) ? source : nullptr;
}

// The trigger differs from the source's only by the renamed columns of its UPDATE OF: the
// renames changed it, not the user.
bool TSQLiteTableEditor::onlyRenamedColumns(const QString &ownerName, const TSQLiteTriggerInfo &trigger) const
{
    if (trigger.SQL().isEmpty())
        return false;
    const TSQLiteTriggerInfo *source = nullptr;
    for (int i = 0; i < m_source->Triggers().Count() && !source; ++i)
        if (SameTextAscii(m_source->Triggers().Items(i)->TriggerName(), trigger.TriggerName()))
            source = qobject_cast<const TSQLiteTriggerInfo *>(m_source->Triggers().Items(i));
    // A different stored text means that the trigger is not the one read with this table, so its
    // text cannot be reused.
    if (!source || source->SQL() != trigger.SQL())
        return false;
    QStringList columns = source->Columns();
    // Each column is renamed at most once, for the sake of swaps, as in unchangedSourceIndex.
    for (QString &column : columns)
        for (const auto &[from, to] : columnRenames())
            if (SameTextAscii(column, from)) {
                column = to;
                break;
            }
    const std::unique_ptr<TSQLiteTriggerInfo> renamed = CloneObject(source);
    renamed->SetColumns(columns);
    // Both texts are generated for the same owner, so they can differ only in what belongs to the
    // triggers themselves.
    return TriggerCreateSQL(ownerName, *renamed) == TriggerCreateSQL(ownerName, trigger);
}

bool TSQLiteTableEditor::sourceColumnMapped(const QString &name) const
{
    // An exact comparison is enough, since the callers pass names taken from the source's own
    // fields, as the mapping did.
    for (int p = 0; p < m_columnMapping.Count(); ++p)
        if (!m_columnMapping.Items(p)->IsRowID && m_columnMapping.Items(p)->SourceField == name)
            return true;
    return false;
}

QStringList TSQLiteTableEditor::droppedConstraintNotes() const
{
    // Columns whose pair is gone from the mapping; a renamed column still has its pair and is not
    // listed.
    QStringList deleted;
    for (int i = 0; i < m_source->Fields().Count(); ++i)
        if (!sourceColumnMapped(m_source->Fields().Items(i)->FieldName()))
            deleted << m_source->Fields().Items(i)->FieldName();
    QStringList notes;
    // Constraint (its text for the note) and the columns it names.
    auto note = [&](const QString &constraint, const QStringList &columns) {
        // The return leaves the lambda at the first deleted column found, so a constraint gets one
        // note even when it loses several columns.
        for (const QString &column : columns)
            for (const QString &gone : deleted)
                if (SameTextAscii(column, gone)) {
                    notes << QStringLiteral("-- %1 is dropped: its column %2 is deleted")
                                 .arg(constraint, QuoteIdentifierIfNeeded(gone));
                    return;
                }
    };
    // A key or UNIQUE written on its column goes with the column, as anyone reading the design
    // expects; the table constraints and the indexes are the ones to point out.
    if (m_source->PrimaryKeyAsTableConstraint()) {
        QStringList columns;
        for (int i = 0; i < m_source->PrimaryKeyColumns().Count(); ++i)
            columns << m_source->PrimaryKeyColumns().Items(i)->FieldName();
        // The quoted names are for the text of the note only; the comparison with the deleted
        // columns needs them as they are.
        QStringList shown = columns;
        QuoteIdentifiersIfNeeded(shown);
        note(QStringLiteral("PRIMARY KEY (%1)").arg(shown.join(QStringLiteral(", "))), columns);
    }
    for (int i = 0; i < m_source->UniqueConstraints().Count(); ++i) {
        const TSQLiteUniqueConstraintInfo &unique = *m_source->UniqueConstraints().Items(i);
        QStringList columns;
        for (int j = 0; j < unique.Fields().Count(); ++j)
            columns << unique.Fields().Items(j)->FieldName();
        note(QStringLiteral("UNIQUE (%1)").arg(unique.FieldsDisplay()), columns);
    }
    for (int i = 0; i < m_source->ForeignKeys().Count(); ++i) {
        const TSQLiteForeignKeyInfo &key = *m_source->ForeignKeys().Items(i);
        // A key over one column gets no note, as it goes with that column; one over a and b is
        // reported when either is deleted.
        if (key.ChildKey().size() > 1)
            note(QStringLiteral("FOREIGN KEY (%1) REFERENCES %2")
                     .arg(key.ChildKeyDisplay(), QuoteIdentifierIfNeeded(key.ParentTableName())),
                 key.ChildKey());
    }
    for (int i = 0; i < m_source->Indexes().Count(); ++i) {
        const auto *index = qobject_cast<const TSQLiteIndexInfo *>(m_source->Indexes().Items(i));
        if (!index)
            continue;
        // Its terms and its WHERE may use the column inside an expression.
        QStringList columns;
        // Only deleted columns are collected here, so note reports the index on the first of them,
        // and an empty list gives no note.
        for (const QString &gone : deleted)
            if (IndexUsesColumn(*index, gone))
                columns << gone;
        note(QStringLiteral("%1 %2").arg(index->Unique() ? QStringLiteral("UNIQUE INDEX") : QStringLiteral("INDEX"),
                                         QuoteIdentifierIfNeeded(index->IndexName())),
             columns);
    }
    return notes;
}

void TSQLiteTableEditor::StoreScripts(bool clear)
{
    QStringList list;
    // Writing the script may raise, and the copy then keeps its former text until a call with
    // clear set empties it.
    if (!clear)
        GetSQL(list);
    m_dest->SetChangeScript(ScriptListText(list));
}

} // namespace vmx
