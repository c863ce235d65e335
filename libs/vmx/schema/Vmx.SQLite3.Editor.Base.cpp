/*
 * Keeps an editor's change script in step with the copy being edited. A change of the copy's
 * GeneratedSQL queues a deferred update, which stores the scripts again and then recomputes
 * Modified from source and copy. Pending edits are judged separately, against the GeneratedSQL
 * text that CopyArrived recorded, so it must run once the copy is in place.
 */
#include "Vmx.SQLite3.Editor.Base.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.Async.h"
#include "Vmx.Rtti.h"

#include <exception>

namespace vmx {

const QString kApplyDesignSavepoint = QStringLiteral("taviro_apply_design_transaction");
const QString kTempTablePrefix = QStringLiteral("_taviro_temp_table_");

namespace {
const QString kCrLf = QStringLiteral("\r\n");
}

QStringList TDesignScript::Entries() const
{
    QStringList entries;
    // An entry opening with "--" counts as a comment and gets only the line break; "DROP TABLE t"
    // becomes "DROP TABLE t;" plus CR LF.
    for (const QString &statement : Statements)
        entries << (statement.startsWith(QLatin1String("--")) ? statement + kCrLf
                                                                : statement + QLatin1Char(';') + kCrLf);
    return entries;
}

QString ScriptListText(const QStringList &entries)
{
    QString text;
    // Entries() already ends each entry with a line break, so this second one leaves a blank line
    // after it.
    for (const QString &entry : entries)
        text += entry + kCrLf;
    return text;
}

TSQLiteBaseEditor::TSQLiteBaseEditor(QObject *parent) : TNotifyPropertyChanged(parent), m_async(CreateAsync())
{
}

TSQLiteBaseEditor::~TSQLiteBaseEditor()
{
    // Queued updates call back into this object, so they are stopped before its members go.
    m_async->StopAllTasks();
}

void TSQLiteBaseEditor::SetModified(bool value)
{
    if (m_modified == value)
        return;
    m_modified = value;
    NotifyPropertyChanged(QStringLiteral("Modified"));
}

void TSQLiteBaseEditor::GetSQL(QStringList &list)
{
    TDesignScript script;
    GetScript(script);
    list << script.Entries();
}

void TSQLiteBaseEditor::UpdateChangeScript()
{
    std::exception_ptr error;
    if (DestObject()) {
        try {
            StoreScripts(false);
            m_scriptError.clear();
        } catch (const std::exception &e) {
            // A stale script would apply a design the user no longer sees: better none at all.
            m_scriptError = QString::fromUtf8(e.what());
            // Held rather than thrown at once, so that Modified is still brought up to date below.
            error = std::current_exception();
            StoreScripts(true);
        }
    }
    // No copy means unmodified; a copy without a source, a new object, is always modified.
    SetModified(DestObject() && (!SourceObject() || !SameObjectProperties(SourceObject(), DestObject())));
    if (error)
        std::rethrow_exception(error);
}

void TSQLiteBaseEditor::CopyArrived()
{
    const QObject *copy = DestObject();
    m_copyArrivedAs = copy ? copy->property("GeneratedSQL").toString() : QString();
}

bool TSQLiteBaseEditor::HasPendingEdits() const
{
    const QObject *copy = DestObject();
    return copy && (!SourceObject() || copy->property("GeneratedSQL").toString() != m_copyArrivedAs);
}

void TSQLiteBaseEditor::ObserveCopy(TNotifyPropertyChanged *copy, bool on)
{
    if (!copy)
        return;
    const TPropertyChangedEvent observer(this, &TSQLiteBaseEditor::DestPropertyChanged);
    if (on) {
        copy->AddObserver(observer);
        return;
    }
    // Detaching is best effort: an exception from the removal does not reach the caller.
    try {
        copy->RemoveObserver(observer);
    } catch (...) {
    }
}

void TSQLiteBaseEditor::QueueUpdate()
{
    m_async->DoLater(this, &TSQLiteBaseEditor::updateChangeScriptQuietly, toIfNotQueued);
}

void TSQLiteBaseEditor::updateChangeScriptQuietly()
{
    try {
        UpdateChangeScript();
    } catch (const std::exception &) {
        // Kept in ScriptError; the copy's script is empty until the design can be written.
    }
}

void TSQLiteBaseEditor::DestPropertyChanged(QObject *, const QString &propertyName)
{
    if (SameTextAscii(propertyName, QStringLiteral("GeneratedSQL")))
        QueueUpdate();
}

} // namespace vmx
