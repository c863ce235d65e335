#pragma once
// What the table, view and virtual-table editors share: the Modified state announced to the
// designer, the change script as a list of statements, and the plan the apply runs, which
// knows where in the script rows are copied, where the old object goes and where the work is
// checked before it is kept.
#include "Vmx.NotifyPropertyChanged.h"

#include <QStringList>

#include <memory>

namespace vmx {

class IAsync;

// Name of the savepoint every change script opens, and the prefix of the name under which an
// old table waits while its replacement is filled.
extern const QString kApplyDesignSavepoint;
extern const QString kTempTablePrefix;

// A change script as the apply runs it. Statements carry no ";"; a statement that starts with
// "--" is a comment and runs as nothing. Positions are indexes into Statements, -1 when the
// script has no such step.
struct TDesignScript
{
    enum TKind { skNone, skNewObject, skRename, skRebuild };

    TKind Kind = skNone;
    QStringList Statements;
    QString Schema;       // unquoted, "main" when the name has none
    QString SourceName;   // the object's name before the script, unqualified
    QString FinalName;    // its name after the script, unqualified
    QString BuildName;    // the name the new object is created and filled under
    QString OldTableName; // unqualified name the old table waits under; empty without one
    int Savepoint = -1;
    int CopyRows = -1;    // the INSERT that fills the new table (or where the data step goes)
    int DropOld = -1;     // the DROP of the old table
    int Release = -1;
    // The rows keep their rowids; false when a rowid table has no free name to copy them by.
    bool KeepsRowIDs = true;
    // The last of the statements that rename columns of the old table before it is moved aside
    // (so that views and triggers follow the new names, as ALTER TABLE RENAME COLUMN makes
    // them), -1 without renamed columns.
    int ColumnsRenamed = -1;
    // Unedited triggers and indexes of the table written from their stored text: the renames
    // rewrite that text in the file, and the apply takes it from there once they ran.
    struct TKeptText
    {
        int Statement = -1;
        QString Name; // unqualified, as stored
        bool Temporary = false;
    };
    QList<TKeptText> KeptTriggers;
    QList<TKeptText> KeptIndexes;
    // The statements that drop the old table's indexes and create the new table's: a trial of
    // the script's change to the schema leaves them out, as it leaves the rows, since a big
    // index costs its pages to drop and its rows to build.
    QList<int> IndexStatements;
    // The statements written from the file's own texts: they run as they stand, while the
    // others run with the line ends of their code as the program's editors show them (LF).
    QList<int> StoredTexts;

    bool IsEmpty() const { return Statements.isEmpty(); }
    // Every statement + ";" + CRLF, as one list entry each.
    QStringList Entries() const;
};

// The statements of a list, each entry followed by CRLF: one empty line between statements.
QString ScriptListText(const QStringList &entries);

class TSQLiteBaseEditor : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(bool Modified READ Modified WRITE SetModified)
public:
    explicit TSQLiteBaseEditor(QObject *parent = nullptr);
    ~TSQLiteBaseEditor() override;

    bool Modified() const { return m_modified; }
    void SetModified(bool value);

    // Appends the change script, one statement + ";" + CRLF per entry.
    virtual void GetSQL(QStringList &list);
    // The plan the apply runs; an empty one when nothing changed. Raises what the script's
    // writers raise.
    virtual void GetScript(TDesignScript &script) = 0;
    // Writes the copy's change script now and recomputes Modified. A script that cannot be
    // written leaves the copy's script empty and its error in ScriptError, and raises it.
    void UpdateChangeScript();
    // Why the last script could not be written; empty when it could.
    const QString &ScriptError() const { return m_scriptError; }

    // The user has edited the copy since it was handed over (a new object's copy always
    // counts): the design must not be replaced by a fresh copy of the object.
    bool HasPendingEdits() const;

    // The observer of the copy: every new GeneratedSQL queues a recomputation.
    void DestPropertyChanged(QObject *sender, const QString &propertyName);

protected:
    // The object in the database (nullptr for a new one) and the edited copy.
    virtual QObject *SourceObject() const = 0;
    virtual QObject *DestObject() const = 0;
    // Stores the script texts in the copy; with Clear, empty texts.
    virtual void StoreScripts(bool clear) = 0;
    // Starts or stops hearing the copy's announcements; a copy on its way out may refuse to
    // let go, which is ignored.
    void ObserveCopy(TNotifyPropertyChanged *copy, bool on);
    // Queues UpdateChangeScript on the user-interface thread unless it is already waiting. The
    // queued run raises nothing: a design still being made (a view without its query yet)
    // cannot be written on most edits, and its error waits in ScriptError for the apply.
    void QueueUpdate();
    IAsync &Async() { return *m_async; }
    // Called by the copy's setter when another copy arrives.
    void CopyArrived();

private:
    void updateChangeScriptQuietly();

    bool m_modified = false;
    QString m_scriptError;
    QString m_copyArrivedAs; // the copy's GeneratedSQL when it arrived
    std::shared_ptr<IAsync> m_async;
};

} // namespace vmx
