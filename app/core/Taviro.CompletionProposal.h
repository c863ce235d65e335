#pragma once
// The content of the SQL completion popup: which entries may be typed at the caret, in which
// order, with which texts. The popup widget asks for them each time it opens (its OnExecute
// event takes CompletionProposalExecute); the names of the current database come through
// events, so that whoever knows the current database answers.
#include "Taviro.CompletionRules.h"
#include "Vmx.Events.h"
#include "Vmx.SynCompletion.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class QTextDocument;

namespace vmx {
class TDDLInternalCache;
class TDLSQLiteDatabase;
}

namespace taviro {

// (Sender, var List): fills List with names.
struct TStringsEvent : vmx::TEvent<QObject *, QStringList &>
{
    using TEvent::TEvent;
};
// (Sender, TableName, var List): fills List with the columns of a table.
struct TGetFieldNamesEvent : vmx::TEvent<QObject *, const QString &, QStringList &>
{
    using TEvent::TEvent;
};

// One line of the popup: the category in the first column, the name in bold in the second,
// and what accepting it inserts.
struct TCompletionEntry
{
    QString Category;
    QString Name;
    QString InsertText;
    // Orders the entries only: 0 databases, 1 tables and their kin, 3 columns, 4 savepoints,
    // 5 everything else.
    int Group = 5;
    bool operator==(const TCompletionEntry &) const = default;
};

class TCompletionProposal : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(taviro::TStringsEvent OnGetDatabases MEMBER m_onGetDatabases)
    Q_PROPERTY(taviro::TStringsEvent OnGetSavepoints MEMBER m_onGetSavepoints)
    Q_PROPERTY(taviro::TStringsEvent OnGetCollations MEMBER m_onGetCollations)
    Q_PROPERTY(taviro::TStringsEvent OnGetTableNames MEMBER m_onGetTableNames)
    Q_PROPERTY(taviro::TStringsEvent OnGetViewNames MEMBER m_onGetViewNames)
    Q_PROPERTY(taviro::TGetFieldNamesEvent OnGetFieldNames MEMBER m_onGetFieldNames)
    Q_PROPERTY(taviro::TStringsEvent OnGetIndexNames MEMBER m_onGetIndexNames)
    Q_PROPERTY(taviro::TStringsEvent OnGetTriggerNames MEMBER m_onGetTriggerNames)

public:
    explicit TCompletionProposal(QObject *parent = nullptr);

    // False: nothing is built.
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool value) { m_enabled = value; }

    // The entries for the caret at CaretPosition of Document, CurrentWord being typed before
    // it, in the order they are shown. Empty when disabled or when building them failed.
    QList<TCompletionEntry> Execute(QTextDocument &document, int caretPosition, const QString &currentWord);
    // The same for a caret between two texts.
    QList<TCompletionEntry> Execute(const QString &textBefore, const QString &textAfter,
                                    const QString &currentWord);
    // The popup's execute handler: Items become the entries, category, name and insert text.
    Q_INVOKABLE void CompletionProposalExecute(QObject *Sender, QTextDocument *Document, int CaretPosition,
                                               const QString &CurrentInput, vmx::TSynCompletionItems &Items);

    // What the last execution worked from.
    const QString &SQLBefore() const { return m_context.SQLBefore; }
    const QString &SQLAfter() const { return m_context.SQLAfter; }
    const TSQLTokenItemArray &TokensBefore() const { return m_context.TokensBefore; }
    const QString &CurrentInput() const { return m_currentInput; }
    const QList<TCompletionEntry> &Entries() const { return m_entries; }

    const TStringsEvent &OnGetDatabases() const { return m_onGetDatabases; }

private:
    QList<TCompletionEntry> run(const QString &currentWord, const std::function<TCompletionContext()> &context);
    QList<TCompletionEntry> build(const TCompletionContext &context);
    void addNames(QList<TCompletionEntry> &out, TSQLTokenType kind, const QString &typedSchema);
    void addColumns(QList<TCompletionEntry> &out);
    QStringList names(const TStringsEvent &event);
    QString columnTable() const;

    bool m_enabled = true;
    TCompletionContext m_context;
    QString m_currentInput;
    QList<TCompletionEntry> m_entries;

    TStringsEvent m_onGetDatabases;
    TStringsEvent m_onGetSavepoints;
    TStringsEvent m_onGetCollations;
    TStringsEvent m_onGetTableNames;
    TStringsEvent m_onGetViewNames;
    TGetFieldNamesEvent m_onGetFieldNames;
    TStringsEvent m_onGetIndexNames;
    TStringsEvent m_onGetTriggerNames;
};

// The single popup content of the program, created on first use; exists until
// taviro::core::finalize().
TCompletionProposal &GetCompletionProposal();

// Makes Popup (the editors' completion popup, made by the view that hosts it) ask Content for
// its lines and follow the settings from now on: CodeCompletionAutoInvoke drives its
// AutoInvoke and CodeCompletionDelay its TimerInterval. (CodeCompletionEnabled drives
// Content's Enabled through the main view model.) The bindings end with whichever object
// goes first.
void BindCompletionPopup(QObject &settings, TCompletionProposal &content, QObject &popup);

class TMetadataList;

// Answers the popup's name events from one connection: the schemas, savepoints and collations
// of the connection, the objects of every schema (those of main bare, the others written
// schema.name, system objects left out) and the result columns of a table. The objects come
// from the schema model of the open-database list when one is set, else from the connection.
// Without a connected database every list stays empty.
class TCompletionNames : public QObject
{
    Q_OBJECT
public:
    explicit TCompletionNames(QObject *parent = nullptr);

    // The connection asked: the current database of the open-database list when one is set,
    // else the database set.
    vmx::TDLSQLiteDatabase *Database() const;
    void SetDatabase(vmx::TDLSQLiteDatabase *database);
    void SetMetadataList(TMetadataList *list);

    // Assigns every name event of Proposal to this object.
    void Attach(TCompletionProposal &proposal);

    Q_INVOKABLE void GetDatabases(QObject *Sender, QStringList &List);
    Q_INVOKABLE void GetSavepoints(QObject *Sender, QStringList &List);
    Q_INVOKABLE void GetCollations(QObject *Sender, QStringList &List);
    Q_INVOKABLE void GetTableNames(QObject *Sender, QStringList &List);
    Q_INVOKABLE void GetViewNames(QObject *Sender, QStringList &List);
    Q_INVOKABLE void GetIndexNames(QObject *Sender, QStringList &List);
    Q_INVOKABLE void GetTriggerNames(QObject *Sender, QStringList &List);
    Q_INVOKABLE void GetFieldNames(QObject *Sender, const QString &TableName, QStringList &List);

private:
    vmx::TDLSQLiteDatabase *connected() const;
    const vmx::TDDLInternalCache *schemaRows() const;

    QPointer<QObject> m_database; // a TDLSQLiteDatabase
    QPointer<QObject> m_list;     // a TMetadataList
};

namespace completion {
void initialize();
void finalize();
} // namespace completion

} // namespace taviro

Q_DECLARE_METATYPE(taviro::TStringsEvent)
Q_DECLARE_METATYPE(taviro::TGetFieldNamesEvent)
