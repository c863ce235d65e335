#include "Vmx.SQLite3.Editor.Table.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.Data.SqlLiterals.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Rtti.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Editor.Support.h"

namespace vmx {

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

TSQLiteTableEditor::TSQLiteTableEditor(QObject *parent) : TSQLiteBaseEditor(parent), m_columnMapping(true)
{
}

TSQLiteTableEditor::~TSQLiteTableEditor()
{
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
        observeDest(false);
        m_dest = value;
        observeDest(true);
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

void TSQLiteTableEditor::BuildColumnMapping()
{
    m_columnMapping.Clear();
    if (!m_source || !m_dest)
        return;
    const QString sourceAlias = GetRowIDAlias(*m_source);
    const QString destAlias = GetRowIDAlias(*m_dest);
    if (!sourceAlias.isEmpty() && !destAlias.isEmpty())
        m_columnMapping.AddCreated(std::make_unique<TColumnMapping>(sourceAlias, destAlias, true));
    for (int i = 0; i < m_source->Fields().Count(); ++i) {
        const QString name = m_source->Fields().Items(i)->FieldName();
        m_columnMapping.AddCreated(std::make_unique<TColumnMapping>(name, name, false));
    }
}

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

void TSQLiteTableEditor::DestFieldDeleted(QObject *, const QString &fieldName)
{
    for (int i = m_columnMapping.Count() - 1; i >= 0; --i)
        if (!m_columnMapping.Items(i)->IsRowID && SameTextAscii(m_columnMapping.Items(i)->DestField, fieldName))
            m_columnMapping.Delete(i);
}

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
    // Moving the old table aside must leave every reference to it on the old name, where the
    // new table takes them over.
    w.Add(PragmaSQL(S, QStringLiteral("legacy_alter_table"), QStringLiteral("on")));
    w.Add(PragmaSQL(S, QStringLiteral("foreign_keys"), QStringLiteral("off")));
    w.OpenSavepoint();

    // The new table is built under the old name and renamed last.
    std::unique_ptr<TSQLiteTableInfo> renamedCopy;
    const TSQLiteTableInfo *build = &dest;
    if (m_source && script.BuildName != script.FinalName) {
        renamedCopy = CloneObject(&dest);
        renamedCopy->SetTableName(QuoteObjectName(S, script.BuildName));
        build = renamedCopy.get();
    }

    if (m_source) {
        TDLSQLiteDatabase *db = SourceConnection(m_source.data());
        for (int i = 0; i < m_source->Indexes().Count(); ++i)
            w.Add(IndexDropSQL(*m_source, *m_source->Indexes().Items(i)));
        for (int i = 0; i < m_source->Triggers().Count(); ++i) {
            const TBaseTriggerInfo &trigger = *m_source->Triggers().Items(i);
            w.Add(trigger.IsTemporary() ? DropTriggerSQL(QStringLiteral("temp"), trigger)
                                        : TriggerDropSQL(*m_source, trigger));
        }
        script.OldTableName = UniqueObjectName(db, S, kTempTablePrefix);
        w.Add(RenameTableSQL(QuoteObjectName(S, script.SourceName), script.OldTableName));
    }

    w.Add(TableCreateSQL(*build, false));

    if (m_source) {
        TColumnMappingList pairs(true);
        pairs.CopyFrom(m_columnMapping);
        if ((m_source->WithoutRowID() || dest.WithoutRowID()) && pairs.Count() > 0 && pairs.Items(0)->IsRowID)
            pairs.Delete(0);
        for (int i = pairs.Count() - 1; i >= 0; --i) {
            const auto *field = qobject_cast<const TSQLiteFieldInfo *>(dest.FieldByName(pairs.Items(i)->DestField));
            if (field && !field->GeneratedExpr().isEmpty())
                pairs.Delete(i);
        }
        script.KeepsRowIDs = m_source->WithoutRowID() || dest.WithoutRowID()
                             || (pairs.Count() > 0 && pairs.Items(0)->IsRowID);
        if (pairs.Count() > 0) {
            script.CopyRows = w.Add(InsertSelectSQL(QuoteObjectName(S, script.OldTableName),
                                                    QuoteObjectName(S, script.BuildName), pairs,
                                                    QStringLiteral("ABORT")));
        }
        script.DropOld = w.Add(DropTableSQL(S, script.OldTableName));
    }

    for (int i = 0; i < build->Indexes().Count(); ++i)
        w.Add(IndexCreateSQL(*build, *static_cast<const TSQLiteIndexInfo *>(build->Indexes().Items(i))));
    for (int i = 0; i < build->Triggers().Count(); ++i)
        w.Add(TriggerText(build->TableName(), *static_cast<const TSQLiteTriggerInfo *>(build->Triggers().Items(i)),
                          m_source ? m_source->TableName() : QString()));

    if (m_source && script.BuildName != script.FinalName) {
        w.Add(PragmaSQL(S, QStringLiteral("legacy_alter_table"), QStringLiteral("off")));
        w.Rename(script.BuildName, script.FinalName, SourceConnection(m_source.data()));
    }
    w.CloseSavepoint();
    w.Add(PragmaSQL(S, QStringLiteral("foreign_keys"), QStringLiteral("on")));
    w.Add(PragmaSQL(S, QStringLiteral("legacy_alter_table"), QStringLiteral("off")));
}

void TSQLiteTableEditor::StoreScripts(bool clear)
{
    QStringList list;
    if (!clear)
        GetSQL(list);
    m_dest->SetChangeScript(ScriptListText(list));
}

} // namespace vmx
