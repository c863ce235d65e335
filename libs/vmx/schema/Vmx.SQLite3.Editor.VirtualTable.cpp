/*
 * Plans how a virtual table becomes its edited copy. A new name alone gives a rename; other
 * changes of an existing table move it aside, create the new one, mark the place for the data step
 * and drop the old one. GetScript builds the whole script and SplitDesignScript cuts it at that
 * mark, so the rows can be carried over between the halves. The column pairs are matched by
 * position and built again for each script that has changes.
 */
#include "Vmx.SQLite3.Editor.VirtualTable.h"

#include "Vmx.Async.h"
#include "Vmx.Rtti.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Editor.Support.h"

namespace vmx {

const QString kCopyDataComment = QStringLiteral("-- Prompt for column mapping and then copy data from old table");

// With CopyRows at 5, entries 0 to 5 go to listA and the rest to listB. A script without a data
// step is cut before its Release entry instead. Both lists are appended to, so pass them empty.
void SplitDesignScript(const TDesignScript &script, QStringList &listA, QStringList &listB)
{
    const QStringList entries = script.Entries();
    const int split = script.CopyRows >= 0 ? script.CopyRows + 1 : script.Release;
    for (int i = 0; i < entries.size(); ++i)
        (i < split ? listA : listB) << entries.at(i);
}

TSQLiteVirtualTableEditor::TSQLiteVirtualTableEditor(QObject *parent)
    : TSQLiteBaseEditor(parent), m_columnMapping(true)
{
}

TSQLiteVirtualTableEditor::~TSQLiteVirtualTableEditor()
{
    ObserveCopy(m_dest.data(), false);
}

void TSQLiteVirtualTableEditor::SetDestTableInfo(TSQLiteVirtualTableInfo *value)
{
    if (m_dest != value) {
        ObserveCopy(m_dest.data(), false);
        m_dest = value;
        ObserveCopy(m_dest.data(), true);
        CopyArrived();
        BuildColumnMapping();
        NotifyPropertyChanged(QStringLiteral("DestTableInfo"));
    }
    QueueUpdate();
}

void TSQLiteVirtualTableEditor::SetSourceTableInfo(TSQLiteVirtualTableInfo *value)
{
    if (m_source == value)
        return;
    m_source = value;
    NotifyPropertyChanged(QStringLiteral("SourceTableInfo"));
    // The pairs are rebuilt later, so ColumnMapping can still show the old ones right after this
    // call. No script update is queued here, unlike in SetDestTableInfo: set the source before the
    // copy.
    Async().DoLater(this, &TSQLiteVirtualTableEditor::BuildColumnMapping, toIfNotQueued);
}

// Source columns a, b, c against copy columns x, y give a-x, b-y and c with an empty target.
// Further columns of the copy get no pair, and without a source the list stays empty.
void TSQLiteVirtualTableEditor::BuildColumnMapping()
{
    m_columnMapping.Clear();
    if (!m_source)
        return;
    for (int i = 0; i < m_source->Fields().Count(); ++i) {
        QString dest;
        if (m_dest && i < m_dest->Fields().Count())
            dest = m_dest->Fields().Items(i)->FieldName();
        m_columnMapping.AddCreated(std::make_unique<TColumnMapping>(m_source->Fields().Items(i)->FieldName(), dest));
    }
}

int TSQLiteVirtualTableEditor::GetChangeKinds() const
{
    if (!m_dest)
        return 0;
    if (!m_source)
        return vtckNewTable;
    QStringList names;
    GetChangedProperties(m_source.data(), m_dest.data(), names);
    int kinds = 0;
    // Other differences, such as in the columns, add no bit and by themselves cause no script.
    for (const QString &name : names) {
        if (name == QLatin1String("TableName"))
            kinds |= vtckName;
        else if (name == QLatin1String("ModuleName") || name == QLatin1String("ModuleArguments"))
            kinds |= vtckModule;
    }
    return kinds;
}

void TSQLiteVirtualTableEditor::GetScript(TDesignScript &script)
{
    script = TDesignScript();
    const int kinds = GetChangeKinds();
    if (kinds == 0)
        return;
    // A build queued by SetSourceTableInfo may not have run yet, and the columns may have changed
    // since the last one.
    BuildColumnMapping();
    const TSQLiteVirtualTableInfo &dest = *m_dest;
    TDesignScriptWriter w(script, dest.TableName(), m_source ? m_source->TableName() : QString());
    const QString &S = script.Schema;
    const QString legacy = QStringLiteral("legacy_alter_table");

    // The kinds are bits, so this holds for the name alone: a new name with a new module gives 2 |
    // 4 = 6 and takes the rebuild below.
    if (kinds == vtckName) {
        // The module renames its own storage along: the rows stay where they are.
        script.Kind = TDesignScript::skRename;
        w.Add(PragmaSQL(S, legacy, QStringLiteral("off")));
        w.OpenSavepoint();
        w.Rename(script.SourceName, script.FinalName, SourceConnection(m_source.data()));
        w.CloseSavepoint();
        return;
    }

    script.Kind = m_source ? TDesignScript::skRebuild : TDesignScript::skNewObject;
    w.OpenSavepoint();
    // Declared outside the block below because build may point into it until the CREATE is
    // written.
    std::unique_ptr<TSQLiteVirtualTableInfo> renamedCopy;
    const TSQLiteVirtualTableInfo *build = &dest;
    if (m_source) {
        script.OldTableName = UniqueObjectName(SourceConnection(m_source.data()), S, kTempTablePrefix);
        // Views and triggers that use the table keep its name, which the new table takes over.
        w.Add(PragmaSQL(S, legacy, QStringLiteral("on")));
        w.Add(RenameTableSQL(QuoteNames(S, script.SourceName), QuoteName(script.OldTableName)));
        w.Add(PragmaSQL(S, legacy, QStringLiteral("off")));
        if (script.BuildName != script.FinalName) {
            // The temporary build name goes into a clone, so the user's copy keeps the name it was
            // given.
            renamedCopy = CloneObject(&dest);
            renamedCopy->SetTableName(QuoteNames(S, script.BuildName));
            build = renamedCopy.get();
        }
    }
    w.Add(VirtualTableCreateSQL(*build));
    if (m_source) {
        // This entry only holds the place and moves no rows itself. It stands after the CREATE and
        // before the DROP, while both tables exist.
        script.CopyRows = w.Add(kCopyDataComment);
        script.DropOld = w.Add(DropTableSQL(S, script.OldTableName));
        w.Rename(script.BuildName, script.FinalName, SourceConnection(m_source.data()));
    }
    w.CloseSavepoint();
}

void TSQLiteVirtualTableEditor::GetSplitSQL(QStringList &listA, QStringList &listB, QString &oldTableName)
{
    TDesignScript script;
    GetScript(script);
    SplitDesignScript(script, listA, listB);
    oldTableName = script.OldTableName.isEmpty() ? QString() : QuoteNames(script.Schema, script.OldTableName);
}

void TSQLiteVirtualTableEditor::StoreScripts(bool clear)
{
    QStringList list, listA, listB;
    QString oldTableName;
    if (!clear) {
        // One script feeds all four texts, so the old table's generated name is the same in both
        // halves and in OldTableName. When clearing, they are all written from empty values.
        TDesignScript script;
        GetScript(script);
        list = script.Entries();
        SplitDesignScript(script, listA, listB);
        if (!script.OldTableName.isEmpty())
            oldTableName = QuoteNames(script.Schema, script.OldTableName);
    }
    m_dest->SetChangeScript(ScriptListText(list));
    m_dest->SetChangeScript1(ScriptListText(listA));
    m_dest->SetChangeScript2(ScriptListText(listB));
    m_dest->SetOldTableName(oldTableName);
}

} // namespace vmx
