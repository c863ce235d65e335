/*
 * Turns the difference between a stored view and its edited copy into a change script held in one
 * savepoint: drop the old view, create the new one, create its triggers. Setting the copy moves
 * the observation to it and queues an update, and StoreScripts puts the finished text into the
 * copy. Both views are held through QPointer, so one deleted elsewhere reads as null.
 */
#include "Vmx.SQLite3.Editor.View.h"

#include "Vmx.Rtti.h"
#include "Vmx.SQLite3.Editor.Support.h"
#include "Vmx.SQLite3.SQLGen.h"

namespace vmx {

TSQLiteViewEditor::TSQLiteViewEditor(QObject *parent) : TSQLiteBaseEditor(parent)
{
}

TSQLiteViewEditor::~TSQLiteViewEditor()
{
    ObserveCopy(m_dest.data(), false);
}

void TSQLiteViewEditor::SetDestViewInfo(TSQLiteViewInfo *value)
{
    if (m_dest != value) {
        ObserveCopy(m_dest.data(), false);
        m_dest = value;
        ObserveCopy(m_dest.data(), true);
        CopyArrived();
        NotifyPropertyChanged(QStringLiteral("DestViewInfo"));
    }
    QueueUpdate();
}

void TSQLiteViewEditor::SetSourceViewInfo(TSQLiteViewInfo *value)
{
    if (m_source == value)
        return;
    m_source = value;
    NotifyPropertyChanged(QStringLiteral("SourceViewInfo"));
}

int TSQLiteViewEditor::GetChangeKinds() const
{
    if (!m_dest)
        return 0;
    if (!m_source)
        return vckNewView;
    QStringList names;
    GetChangedProperties(m_source.data(), m_dest.data(), names);
    // A changed property that matches no branch adds no bit, so the result can stay 0, and
    // GetScript then leaves the script empty.
    int kinds = 0;
    for (const QString &name : names) {
        if (name == QLatin1String("ViewName"))
            kinds |= vckName;
        else if (name == QLatin1String("Triggers"))
            kinds |= vckTriggers;
        else if (name == QLatin1String("IsTemporary") || name == QLatin1String("AsClause")
                 || name == QLatin1String("Columns"))
            kinds |= vckDefinition;
    }
    return kinds;
}

void TSQLiteViewEditor::GetScript(TDesignScript &script)
{
    script = TDesignScript();
    if (GetChangeKinds() == 0)
        return;
    const TSQLiteViewInfo &dest = *m_dest;
    TDesignScriptWriter w(script, dest.ViewName(), m_source ? m_source->ViewName() : QString());
    // Even a new name alone takes the rebuild, because SQLite's ALTER TABLE does not rename views.
    script.Kind = m_source ? TDesignScript::skRebuild : TDesignScript::skNewObject;
    script.BuildName = script.FinalName;
    w.OpenSavepoint();
    if (m_source)
        script.DropOld = w.Add(ViewDropSQL(*m_source));
    // A SELECT the user did not touch goes back exactly as it was written.
    const bool selectUnchanged = m_source && m_source->AsClause() == dest.AsClause();
    w.Add(ViewCreateSQL(dest, selectUnchanged));
    // Dropping a view drops its triggers too, so each trigger of the copy is written again,
    // changed or not.
    for (int i = 0; i < dest.Triggers().Count(); ++i)
        w.Add(TriggerText(dest.ViewName(), *dest.Triggers().Items(i), m_source ? m_source->ViewName() : QString()));
    w.CloseSavepoint();
}

void TSQLiteViewEditor::StoreScripts(bool clear)
{
    QStringList list;
    if (!clear)
        GetSQL(list);
    m_dest->SetChangeScript(ScriptListText(list));
}

} // namespace vmx
