#include "Vmx.SQLite3.Editor.Apply.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.Data.SqlLiterals.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Editor.Support.h"
#include "Vmx.SQLite3.Editor.Table.h"
#include "Vmx.SQLite3.Editor.View.h"
#include "Vmx.SQLite3.Editor.VirtualTable.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.RecordSet.h"
#include "Vmx.SQLite3.SQLGen.h"
#include "Vmx.Rtti.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.Tokenizer.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <optional>

namespace vmx {

const QString kForeignKeyGuardMessage = QStringLiteral(
    "The current table has foreign key references and cannot be restructured while a transaction is in progress.");
const QString kIncompleteTableMessage = QStringLiteral("Table %1 could not be read completely and cannot be restructured.");
const QString kRowIDsRenumberedMessage = QStringLiteral("Row ids of %1 will be renumbered.");
const QString kRowsNotCarriedMessage = QStringLiteral("The rows of %1 will not be carried over. Continue?");
const QString kSourceChangedMessage = QStringLiteral(
    "Table %1 was changed since its design was opened; applying the design would undo that change. "
    "Reload the design and make your changes again.");
const QString kColumnsChangeMessage = QStringLiteral(
    "The columns of %1 change with this design, and carrying its rows over to other columns is not available. "
    "Keep the columns as they are, or create the new virtual table beside the old one and copy the rows yourself.");
const QString kSchemaNotReadMessage = QStringLiteral("The schema could not be read again after the change:\r\n\r\n%1");
const QString kApplyStoppedMessage = QStringLiteral("Applying the changes was stopped; the database is as it was.");
const QString kCheckDependentsSavepoint = QStringLiteral("taviro_check_dependents");

namespace {

// The user declined a question while the script ran: roll back, report nothing as an error.
struct TApplyCancelled
{
};

// A trial of the script reached its end: roll back, nothing to report.
struct TTrialDone
{
};

bool confirm(const QString &question)
{
    const int answer = MessageDlg(question, TMsgDlgType::mtConfirmation, TMsgDlgButtons(mbOK) | mbCancel);
    return answer == mrOk || answer == mrYes;
}

// What the module of a virtual table keeps, as far as carrying its rows over is concerned.
enum class TModuleRows {
    Copyable,        // its rows read and write like a table's
    ExternalContent, // its rows live in a table of their own: the index is rebuilt from there
    Unreadable,      // contentless, or a module whose storage is unknown
};

QString contentOption(const QString &arguments, bool &present)
{
    static const QRegularExpression content(
        QStringLiteral(R"re((?:^|[\s,])content\s*=\s*(?:'((?:[^']|'')*)'|"([^"]*)"|\[([^\]]*)\]|([^\s,]*)))re"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = content.match(arguments);
    present = match.hasMatch();
    if (!present)
        return QString();
    for (int i = 1; i <= 4; ++i)
        if (match.capturedStart(i) >= 0)
            return match.captured(i);
    return QString();
}

TModuleRows moduleRows(const QString &moduleName, const QString &arguments)
{
    const QString module = LowerCaseAscii(moduleName);
    if (module == QLatin1String("fts4") || module == QLatin1String("fts5")) {
        bool present = false;
        const QString table = contentOption(arguments, present);
        if (!present)
            return TModuleRows::Copyable;
        return table.isEmpty() ? TModuleRows::Unreadable : TModuleRows::ExternalContent;
    }
    static const QStringList known{QStringLiteral("fts3"), QStringLiteral("rtree"), QStringLiteral("rtree_i32"),
                                   QStringLiteral("geopoly")};
    return known.contains(module) ? TModuleRows::Copyable : TModuleRows::Unreadable;
}

// The database could not be put back (SQLite may already have rolled back the whole
// transaction, taking the savepoint with it): the user must hear of that first, and still of
// the statement that started it. The script's exception keeps its type and SQL text.
// The script's error with what failed while cleaning up after it put first; Lead holds %1 for
// the later failure's text.
std::exception_ptr withLaterFailure(std::exception_ptr scriptError, const QString &Lead, const std::exception &later)
{
    const QString laterMessage = Lead.arg(QString::fromUtf8(later.what()));
    try {
        std::rethrow_exception(scriptError);
    } catch (Exception &e) {
        e.setMessage(QStringLiteral("%1\r\n\r\nIt failed first with: %2").arg(laterMessage, e.message()));
        return std::current_exception();
    } catch (...) {
        // A declined question carries no text: what the later step raised is all there is to say.
        return std::make_exception_ptr(Exception(laterMessage));
    }
}

std::exception_ptr withUndoFailure(std::exception_ptr scriptError, const std::exception &undo)
{
    return withLaterFailure(scriptError, QStringLiteral("The change could not be undone: %1"), undo);
}

// The statement with each CR LF of its code made a LF: SQLite stores the text of a CREATE as it
// runs, and a CR LF inside a quoted text or name is part of the value.
QString lineFeedsInCode(const QString &statement)
{
    std::vector<qsizetype> returns;
    for (qsizetype i = statement.indexOf(QLatin1String("\r\n")); i >= 0; i = statement.indexOf(QLatin1String("\r\n"), i + 2))
        returns.push_back(i);
    if (returns.empty())
        return statement;
    const std::vector<bool> inCode = PositionsInCode(statement, returns);
    QString text = statement;
    for (size_t k = returns.size(); k-- > 0;)
        if (inCode[k])
            text.remove(returns[k], 1);
    return text;
}

bool isFullText(const QString &moduleName)
{
    return LowerCaseAscii(moduleName).startsWith(QLatin1String("fts"));
}

class TDesignApply
{
public:
    TDesignApply(TSQLiteBaseEditor &editor, TDLSQLiteMetadata &metadata) : m_editor(editor), m_meta(metadata) {}

    TDesignApplyResult Run();

private:
    // Refusals and questions, all before anything runs.
    bool checkTable(TSQLiteTableEditor &editor);
    bool checkVirtualTable(TSQLiteVirtualTableEditor &editor);
    void checkNewDefinition(const TSQLiteTableInfo &dest);
    QStringList definitionUsers(const TSQLiteTableInfo &dest, const QString &probe);
    QString goneColumn(const QString &error, const TSQLiteTableInfo &dest) const;
    QString goneColumnSentence(const QString &column, const QStringList &users) const;
    void tryRebuild();
    void refuseBrokenDependents();
    void readPragmas();
    void restorePragmas();
    // After a stopped apply, outside its work: what it left open undone.
    void undoStopped(bool usersTransaction);
    void runScript();
    void beforeStatement(int index);

    qint64 count(const QString &name);
    void compareRowCounts();
    void keepSequence();
    void copyVirtualRows();
    QStringList usersOf(const QStringList &names) const;
    QStringList referencingTables() const;
    void checkSourceUnchanged();
    void takeRenamedTexts();
    bool viewWorks(const QString &view);
    // A view or trigger that no longer works, and SQLite's words for it.
    struct TBroken
    {
        QString kind; // "view" or "trigger"; empty when SQLite named no object of the schema
        QString name;
        QString error;
        bool sameAs(const TBroken &other) const
        {
            return kind.isEmpty() ? other.kind.isEmpty() && error == other.error
                                  : kind == other.kind && SameTextAscii(name, other.name);
        }
    };
    QList<TBroken> brokenDependents();
    QList<TBroken> newlyBroken();
    void checkDependents();
    void validateViews();
    QSet<QString> foreignKeyViolations(bool afterScript);
    void checkForeignKeys();
    QString qualified(const QString &name) const { return QuoteNames(m_script.Schema, name); }

    TSQLiteBaseEditor &m_editor;
    TDLSQLiteMetadata &m_meta;
    TDLSQLiteDatabase *m_db = nullptr;
    TDesignScript m_script;
    TSQLiteTableEditor *m_table = nullptr;
    TSQLiteVirtualTableEditor *m_virtual = nullptr;
    bool m_foreignKeys = false;
    bool m_legacyAlter = false;
    bool m_autoincrement = false;
    QStringList m_checkedTables; // foreign_key_check before and after
    QSet<QString> m_violationsBefore;
    QStringList m_viewsToValidate;
    // The views and triggers that did not work before the script ran.
    std::optional<QList<TBroken>> m_brokenBefore;
    // The script runs as a trial of its change to the schema (tryRebuild).
    bool m_trial = false;
};

TDesignApplyResult TDesignApply::Run()
{
    // What the user sees must be what runs: the script is written again now, and a script that
    // cannot be written runs nothing.
    m_editor.UpdateChangeScript();
    m_editor.GetScript(m_script);
    if (m_script.IsEmpty())
        return TDesignApplyResult::Nothing;
    m_db = m_meta.Database();
    if (!m_db)
        throw Exception(QStringLiteral("The schema has no database connection."));
    m_db->CheckConnected();

    m_table = qobject_cast<TSQLiteTableEditor *>(&m_editor);
    m_virtual = qobject_cast<TSQLiteVirtualTableEditor *>(&m_editor);
    readPragmas();
    if (m_table && !checkTable(*m_table))
        return TDesignApplyResult::Cancelled;
    if (m_virtual && !checkVirtualTable(*m_virtual))
        return TDesignApplyResult::Cancelled;

    // The users of the old and the new name must still work when the savepoint is released.
    QStringList names{m_script.SourceName, m_script.FinalName};
    names.removeAll(QString());
    m_viewsToValidate = usersOf(names);
    // A view that does not work now is not this change's doing; the designed view itself must
    // work whatever it did before.
    const bool viewEditor = qobject_cast<TSQLiteViewEditor *>(&m_editor);
    m_viewsToValidate.removeIf([&](const QString &view) {
        return (viewEditor && view == qualified(m_script.SourceName)) || !viewWorks(view);
    });
    if (viewEditor && !m_viewsToValidate.contains(qualified(m_script.FinalName)))
        m_viewsToValidate.prepend(qualified(m_script.FinalName));

    m_meta.BeginUpdate();
    bool finished = true;
    const bool usersTransaction = m_db->InTransaction();
    try {
        if (m_virtual) {
            // A virtual table's rows may need the user to map its columns half-way through,
            // which no served work can ask.
            runScript();
        } else {
            // Rebuilding or indexing a big table takes seconds: the window is served
            // meanwhile, and Stop undoes the whole change. A Stop that comes once the script
            // is through changes nothing. Inside a transaction the user began, a write that
            // Stop comes during runs to its end for the script's savepoint to undo: stopped
            // half-way, SQLite would roll back the user's whole transaction.
            TDLSQLiteDatabase::TStepsApart apart(*m_db, m_db->InTransaction());
            bool through = false;
            finished = m_db->RunServed(QStringLiteral("Applying the changes\u2026"), [&] {
                runScript();
                through = true;
            }) || through;
        }
    } catch (const TApplyCancelled &) {
        m_meta.EndUpdate();
        return TDesignApplyResult::Cancelled;
    } catch (...) {
        m_meta.EndUpdate();
        throw;
    }
    if (!finished) {
        undoStopped(usersTransaction);
        m_meta.EndUpdate();
        // Raised, so that the design the user made stays for another try.
        throw Exception(kApplyStoppedMessage);
    }
    // The savepoint is released: what happens from here on cannot undo the change.
    EndUpdateAfterApply(m_meta);
    return TDesignApplyResult::Applied;
}

bool TDesignApply::checkTable(TSQLiteTableEditor &editor)
{
    const TSQLiteTableInfo *source = editor.SourceTableInfo();
    const TSQLiteTableInfo *dest = editor.DestTableInfo();
    for (int i = 0; i < dest->PrimaryKeyColumns().Count(); ++i)
        m_autoincrement = m_autoincrement || dest->PrimaryKeyColumns().Items(i)->Autoincrement();
    if (!source)
        return true;
    const QString name = m_script.SourceName;
    // SQLite's own tables and the storage of virtual tables belong to SQLite and the modules.
    if (source->IsSystemTable() || source->IsShadow() || name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
        throw Exception(QStringLiteral("Table %1 belongs to SQLite or to a virtual table and cannot be restructured.").arg(name));
    if (source->IsTemporary() != dest->IsTemporary())
        throw Exception(QStringLiteral("Table %1 exists: it cannot be made temporary or permanent.").arg(name));
    if (m_script.Kind != TDesignScript::skRebuild)
        return true;
    if (source->Incomplete())
        throw Exception(kIncompleteTableMessage.arg(name));
    checkNewDefinition(*dest);
    tryRebuild();

    // Inside a transaction foreign_keys cannot be switched off: moving the table aside would
    // point the other tables' keys at the name that is dropped, deleting their rows.
    const QStringList children = m_foreignKeys ? referencingTables() : QStringList();
    if (m_foreignKeys && m_db->InTransaction()) {
        for (const QString &child : children)
            if (!SameTextAscii(child, name))
                throw Exception(kForeignKeyGuardMessage);
    }
    if (!m_script.KeepsRowIDs && m_db->GetRowIDAliasName(QuoteNames(m_script.Schema, name)).isEmpty()
        && !confirm(kRowIDsRenumberedMessage.arg(name)))
        return false;

    if (m_foreignKeys) {
        m_checkedTables << name;
        for (const QString &child : children)
            if (!m_checkedTables.contains(child, Qt::CaseInsensitive))
                m_checkedTables << child;
    }
    return true;
}

// SQLite reads a table's CHECK constraints and generated columns when it prepares its CREATE:
// prepared under a free name before anything runs, the new definition tells a column they still
// use (one the design deletes or renames) while the table is untouched, instead of failing
// half-way through the rebuild.
void TDesignApply::checkNewDefinition(const TSQLiteTableInfo &dest)
{
    const QString probeName = UniqueObjectName(m_db, m_script.Schema, QStringLiteral("_taviro_check_"));
    const QString probe = QuoteNames(m_script.Schema, probeName);
    std::unique_ptr<TSQLiteTableInfo> copy = CloneObject(&dest);
    copy->SetTableName(probe);
    QString error;
    try {
        m_db->CheckValidSQL(TableCreateSQL(*copy, false));
        return;
    } catch (const std::exception &e) {
        // SQLite's own words; the probe's statement after them is no business of the user's.
        error = QString::fromUtf8(e.what()).section(QStringLiteral("\r\n\r\n"), 0, 0).replace(probeName, m_script.SourceName);
    }
    const QStringList users = definitionUsers(dest, probe);
    const QString column = goneColumn(error, dest);
    QString message;
    if (!column.isEmpty())
        message = goneColumnSentence(column, users.isEmpty() ? QStringList{QStringLiteral("the new definition")} : users);
    else if (!users.isEmpty())
        message = QStringLiteral("The new definition of %1 is not valid: %2 (in %3).")
                      .arg(m_script.SourceName, error, users.join(QStringLiteral(", ")));
    else
        message = QStringLiteral("The new definition of %1 is not valid: %2.").arg(m_script.SourceName, error);
    throw Exception(message + QStringLiteral(" Nothing was changed."));
}

// The generated columns and CHECK constraints of the new definition that SQLite refuses, each
// asked alone beside the columns' bare names.
QStringList TDesignApply::definitionUsers(const TSQLiteTableInfo &dest, const QString &probe)
{
    auto refused = [&](const QStringList &columns, const QString &piece) {
        try {
            m_db->CheckValidSQL(QStringLiteral("CREATE TABLE %1(%2)").arg(probe, (columns + QStringList{piece}).join(QStringLiteral(", "))));
            return false;
        } catch (const std::exception &) {
            return true;
        }
    };
    QStringList names;
    for (int i = 0; i < dest.Fields().Count(); ++i)
        names << QuoteName(dest.Field(i)->FieldName());
    QStringList users;
    for (int i = 0; i < dest.Fields().Count(); ++i) {
        const TSQLiteFieldInfo &field = *dest.Field(i);
        if (field.GeneratedExpr().isEmpty())
            continue;
        QStringList others = names;
        others.removeAt(i);
        const QString piece = QStringLiteral("%1 AS (%2)").arg(QuoteName(field.FieldName()), field.GeneratedExpr());
        if (refused(others, piece))
            users << QStringLiteral("generated column \"%1\" AS (%2)").arg(field.FieldName(), field.GeneratedExpr());
    }
    for (int i = 0; i < dest.CheckConstraints().Count(); ++i) {
        const QString expression = dest.CheckConstraints().Items(i)->Expression();
        if (refused(names, QStringLiteral("CHECK (%1)").arg(expression)))
            users << QStringLiteral("CHECK (%1)").arg(expression);
    }
    return users;
}

// The column of the table that the design deletes (or renames) and SQLite's error names as
// missing, bare or after a qualifier; empty when the error names no such column.
QString TDesignApply::goneColumn(const QString &error, const TSQLiteTableInfo &dest) const
{
    static const QRegularExpression missing(QStringLiteral("no such column: (.+)$"));
    const QRegularExpressionMatch match = missing.match(error);
    const TSQLiteTableInfo *source = m_table ? m_table->SourceTableInfo() : nullptr;
    if (!match.hasMatch() || !source)
        return QString();
    const QString named = LowerCaseAscii(match.captured(1).trimmed());
    for (int i = 0; i < source->Fields().Count(); ++i) {
        const QString column = source->Fields().Items(i)->FieldName();
        const QString folded = LowerCaseAscii(column);
        if (!dest.FieldByName(column) && (named == folded || named.endsWith(QLatin1Char('.') + folded)))
            return column;
    }
    return QString();
}

QString TDesignApply::goneColumnSentence(const QString &column, const QStringList &users) const
{
    return QStringLiteral("Column \"%1\" of %2 is gone from the new design, but %3 uses it.")
        .arg(column, m_script.SourceName, users.join(QStringLiteral(", ")));
}

// The rebuild's change to the schema, tried before anything runs: the script without the rows,
// the old table's drop and the indexes, undone once SQLite has read every view and trigger
// again beside the new table. A view or trigger that uses a column the design deletes is then
// told by name while nothing has changed, where the run itself would find it only after
// copying every row.
void TDesignApply::tryRebuild()
{
    if (m_script.Savepoint < 0 || m_script.Release <= m_script.Savepoint)
        return; // nothing here could be undone
    // The trial leaves the schema as it was: a reading of it that fails once the trial is over
    // (owed from before, since only then do the versions differ) fails the same without it,
    // and is told by whoever reads the schema next, the apply's own end among them.
    const auto endUpdate = [this] {
        m_trial = false;
        try {
            m_meta.EndUpdate();
        } catch (const std::exception &) {
        }
    };
    m_trial = true;
    m_meta.BeginUpdate();
    try {
        runScript();
    } catch (const TTrialDone &) {
    } catch (...) {
        endUpdate();
        throw;
    }
    endUpdate();
}

void TDesignApply::refuseBrokenDependents()
{
    const QList<TBroken> broken = newlyBroken();
    if (broken.isEmpty())
        return;
    const TSQLiteTableInfo &dest = *m_table->DestTableInfo();
    QStringList columns;
    QList<QStringList> usersOfColumn;
    QStringList others;
    // What failed before, by name, with the column it failed on: SQLite tells a view over a
    // broken view when the broken one is put away, as a table that is missing.
    QList<std::pair<QString, QString>> seen;
    for (const TBroken &b : broken) {
        // SQLite's words after "error in <kind> <name>" and what follows up to ": ".
        const qsizetype colon =
            b.kind.isEmpty() ? -1 : b.error.indexOf(QLatin1String(": "), QStringLiteral("error in %1 %2").arg(b.kind, b.name).size());
        const QString detail = colon < 0 ? b.error : b.error.mid(colon + 2);
        QString column = goneColumn(detail, dest);
        static const QString missingTable = QStringLiteral("no such table: ");
        const QString table = detail.startsWith(missingTable) ? LowerCaseAscii(detail.mid(missingTable.size())) : QString();
        for (const auto &[name, through] : seen) {
            const QString folded = LowerCaseAscii(name);
            if (column.isEmpty() && !table.isEmpty() && (table == folded || table.endsWith(QLatin1Char('.') + folded)))
                column = through;
        }
        seen.append({b.name, column});
        const QString user = b.kind.isEmpty() ? QString() : QStringLiteral("%1 \"%2\"").arg(b.kind, b.name);
        if (column.isEmpty()) {
            others << (user.isEmpty() ? detail : QStringLiteral("%1 (%2)").arg(user, detail));
            continue;
        }
        const qsizetype at = columns.indexOf(column);
        if (at < 0) {
            columns << column;
            usersOfColumn << QStringList{user};
        } else {
            usersOfColumn[at] << user;
        }
    }
    QStringList sentences;
    for (qsizetype i = 0; i < columns.size(); ++i)
        sentences << goneColumnSentence(columns.at(i), usersOfColumn.at(i));
    if (!others.isEmpty())
        sentences << QStringLiteral("The new design of %1 would break %2.").arg(m_script.SourceName, others.join(QStringLiteral(", ")));
    throw Exception(sentences.join(u' ') + QStringLiteral(" Nothing was changed."));
}

bool TDesignApply::checkVirtualTable(TSQLiteVirtualTableEditor &editor)
{
    const TSQLiteVirtualTableInfo *source = editor.SourceTableInfo();
    const TSQLiteVirtualTableInfo *dest = editor.DestTableInfo();
    if (!source || m_script.CopyRows < 0)
        return true;
    if (moduleRows(dest->ModuleName(), dest->ModuleArguments()) == TModuleRows::ExternalContent)
        return true;
    if (moduleRows(source->ModuleName(), source->ModuleArguments()) != TModuleRows::Copyable)
        return confirm(kRowsNotCarriedMessage.arg(m_script.SourceName));
    return true;
}

void TDesignApply::readPragmas()
{
    QStringList values;
    m_db->GetValues(QStringLiteral("PRAGMA legacy_alter_table"), values);
    // A library that does not know the pragma cannot keep references where a rebuild needs
    // them: it would carry views and keys over to the name that is dropped.
    if (values.isEmpty())
        throw Exception(QStringLiteral("The SQLite library in use does not support PRAGMA legacy_alter_table; "
                                       "objects cannot be restructured safely with it."));
    m_legacyAlter = values.first() == QLatin1String("1");
    m_foreignKeys = m_db->GetStringValue(QStringLiteral("PRAGMA foreign_keys")) == QLatin1String("1");
}

void TDesignApply::undoStopped(bool usersTransaction)
{
    // Inside the stopped work every statement after the Stop fails, the undo's too: a
    // savepoint the check of dependents took before the design's own began a transaction of its
    // own, which would be left holding the file. What is left open is undone here, once the work
    // is over; a savepoint that is gone already (SQLite rolled its transaction back) is nothing
    // to undo.
    const auto quietly = [this](const QString &sql) {
        try {
            m_db->Execute(sql);
        } catch (const std::exception &) {
        }
    };
    if (!usersTransaction && m_db->InTransaction()) {
        quietly(QStringLiteral("ROLLBACK"));
    } else if (usersTransaction) {
        for (const QString &savepoint : {kApplyDesignSavepoint, kCheckDependentsSavepoint}) {
            quietly(RollbackToSavepointSQL(savepoint));
            quietly(ReleaseSavepointSQL(savepoint));
        }
    }
    try {
        restorePragmas();
    } catch (const std::exception &) {
    }
}

void TDesignApply::restorePragmas()
{
    // foreign_keys cannot change inside a transaction: there the statement is a no-op, and the
    // value was never changed either.
    m_db->Execute(PragmaSQL(QString(), QStringLiteral("foreign_keys"), m_foreignKeys ? QStringLiteral("on") : QStringLiteral("off")));
    m_db->Execute(PragmaSQL(QString(), QStringLiteral("legacy_alter_table"),
                            m_legacyAlter ? QStringLiteral("on") : QStringLiteral("off")));
}

void TDesignApply::runScript()
{
    bool open = false;
    try {
        if (!m_trial && !m_checkedTables.isEmpty())
            m_violationsBefore = foreignKeyViolations(false);
        if (!m_brokenBefore)
            m_brokenBefore = brokenDependents();
        for (int i = 0; i < m_script.Statements.size(); ++i) {
            if (m_trial && (i == m_script.CopyRows || i == m_script.DropOld || m_script.IndexStatements.contains(i)))
                continue;
            beforeStatement(i);
            const QString &statement = m_script.Statements.at(i);
            if (statement.startsWith(QLatin1String("--")))
                continue;
            m_db->Execute(m_script.StoredTexts.contains(i) ? statement : lineFeedsInCode(statement));
            if (i == m_script.Savepoint) {
                open = true;
                checkSourceUnchanged();
            } else if (i == m_script.ColumnsRenamed) {
                takeRenamedTexts();
            } else if (i == m_script.Release) {
                open = false;
            }
        }
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        try {
            if (open) {
                m_db->Execute(RollbackToSavepointSQL(kApplyDesignSavepoint));
                m_db->Execute(ReleaseSavepointSQL(kApplyDesignSavepoint));
            }
        } catch (const std::exception &undo) {
            error = withUndoFailure(error, undo);
        } catch (...) {
            error = std::current_exception();
        }
        // A connection left with foreign_keys off would let later edits break references
        // unnoticed: the user must hear of it together with the first failure.
        try {
            restorePragmas();
        } catch (const std::exception &restore) {
            error = withLaterFailure(
                error, QStringLiteral("foreign_keys and legacy_alter_table could not be set back: %1"), restore);
        }
        std::rethrow_exception(error);
    }
    restorePragmas();
}

void TDesignApply::beforeStatement(int index)
{
    if (index == m_script.CopyRows && m_virtual)
        copyVirtualRows();
    if (index == m_script.DropOld && m_table) {
        compareRowCounts();
        if (m_autoincrement)
            keepSequence();
    }
    if (index == m_script.Release) {
        if (m_trial) {
            refuseBrokenDependents();
            throw TTrialDone();
        }
        validateViews();
        checkDependents();
        if (!m_checkedTables.isEmpty())
            checkForeignKeys();
    }
}

qint64 TDesignApply::count(const QString &name)
{
    return m_db->GetStringValue(QStringLiteral("SELECT count(*) FROM %1").arg(qualified(name))).toLongLong();
}

void TDesignApply::compareRowCounts()
{
    const qint64 before = count(m_script.OldTableName);
    const qint64 after = count(m_script.BuildName);
    if (before != after)
        throw Exception(QStringLiteral("Only %1 of the %2 rows of %3 could be copied; the change was undone.")
                            .arg(after)
                            .arg(before)
                            .arg(m_script.SourceName));
}

void TDesignApply::keepSequence()
{
    // Deleted top rows leave the sequence above the largest rowid; copying alone would let
    // the new table hand out their ids again.
    const QString sequence = qualified(QStringLiteral("sqlite_sequence"));
    const QString master = qualified(QStringLiteral("sqlite_master"));
    if (m_db->GetStringValue(QStringLiteral("SELECT count(*) FROM %1 WHERE name = 'sqlite_sequence'").arg(master))
        == QLatin1String("0"))
        return;
    const QString select = QStringLiteral("SELECT seq FROM %1 WHERE name = %2").arg(sequence);
    const QString old = m_db->GetStringValue(select.arg(TextToSQLLiteral(m_script.OldTableName)));
    if (old.isEmpty())
        return;
    const QString current = m_db->GetStringValue(select.arg(TextToSQLLiteral(m_script.BuildName)));
    if (current.isEmpty())
        m_db->Execute(QStringLiteral("INSERT INTO %1(name, seq) VALUES(?, ?)").arg(sequence),
                      {Value(m_script.BuildName), Value(old.toLongLong())});
    else if (old.toLongLong() > current.toLongLong())
        m_db->Execute(QStringLiteral("UPDATE %1 SET seq = ? WHERE name = ?").arg(sequence),
                      {Value(old.toLongLong()), Value(m_script.BuildName)});
}

void TDesignApply::copyVirtualRows()
{
    const TSQLiteVirtualTableInfo *source = m_virtual->SourceTableInfo();
    const TSQLiteVirtualTableInfo *dest = m_virtual->DestTableInfo();
    const QString from = qualified(m_script.OldTableName);
    const QString to = qualified(m_script.BuildName);
    if (moduleRows(dest->ModuleName(), dest->ModuleArguments()) == TModuleRows::ExternalContent) {
        // The rows live in the content table: the new index is built from there.
        m_db->Execute(QStringLiteral("INSERT INTO %1(%2) VALUES('rebuild')").arg(to, QuoteName(m_script.BuildName)));
        return;
    }
    if (moduleRows(source->ModuleName(), source->ModuleArguments()) != TModuleRows::Copyable)
        return; // the user agreed to let them go

    QStringList sourceFields, destFields;
    m_db->GetDataFieldNamesFromTable(from, sourceFields);
    m_db->GetDataFieldNamesFromTable(to, destFields);
    // By name first; a column without a namesake takes the old column at its position, when
    // that one is not taken by name elsewhere.
    QStringList mapping;
    for (int i = 0; i < destFields.size(); ++i) {
        QString match;
        for (const QString &field : sourceFields)
            if (SameTextAscii(field, destFields.at(i)))
                match = field;
        if (match.isEmpty() && i < sourceFields.size()
            && !destFields.contains(sourceFields.at(i), Qt::CaseInsensitive))
            match = sourceFields.at(i);
        mapping << match;
    }
    bool same = sourceFields.size() == destFields.size();
    for (int i = 0; same && i < destFields.size(); ++i)
        same = SameTextAscii(sourceFields.at(i), destFields.at(i));
    if (!same) {
        // Which old column fills which new one only the user can say; without the dialog that
        // asks, guessing could put rows into the wrong columns.
        if (!FindService<IFieldMappingDialog>())
            throw Exception(kColumnsChangeMessage.arg(m_script.SourceName));
        if (!MapFields(m_script.SourceName, sourceFields, destFields, mapping))
            throw TApplyCancelled();
    }

    TColumnMappingList pairs(true);
    // Full-text rows are found by their rowid: it goes along.
    if (isFullText(source->ModuleName()) && isFullText(dest->ModuleName()))
        pairs.AddCreated(std::make_unique<TColumnMapping>(QStringLiteral("rowid"), QStringLiteral("rowid"), true));
    for (int i = 0; i < destFields.size() && i < mapping.size(); ++i)
        if (!mapping.at(i).isEmpty())
            pairs.AddCreated(std::make_unique<TColumnMapping>(mapping.at(i), destFields.at(i)));
    if (pairs.Count() == 0)
        return;
    m_db->Execute(InsertSelectSQL(from, to, pairs, QStringLiteral("ABORT")));
    compareRowCounts();
}

// The tables of the schema whose foreign keys name the table, as SQLite reads them, so that a
// table whose text the schema reader refused counts as well. A key always refers to a table of
// its own schema: the other schemas cannot hold one.
QStringList TDesignApply::referencingTables() const
{
    QStringList tables;
    m_db->GetValues(QStringLiteral("SELECT DISTINCT m.name FROM %1 AS m, pragma_foreign_key_list(m.name, %2) AS k "
                                   "WHERE m.type = 'table' AND m.sql NOT LIKE 'create virtual%' "
                                   "AND k.\"table\" = %3 COLLATE NOCASE ORDER BY m.name")
                        .arg(qualified(QStringLiteral("sqlite_master")), TextToSQLLiteral(m_script.Schema),
                             TextToSQLLiteral(m_script.SourceName)),
                    tables);
    return tables;
}

// The design was made from the table as it was when the copy was taken; a column or index added
// since (from the SQL tab or another program) is in neither the copy nor the column mapping,
// and the rebuild would drop it with its data.
void TDesignApply::checkSourceUnchanged()
{
    if (!m_table || !m_table->SourceTableInfo() || m_table->DesignedSource().isEmpty())
        return;
    const QString master = qualified(QStringLiteral("sqlite_master"));
    const QString name = TextToSQLLiteral(m_script.SourceName);
    const QString table = m_db->GetStringValue(
        QStringLiteral("SELECT sql FROM %1 WHERE type = 'table' AND name = %2 COLLATE NOCASE").arg(master, name));
    QStringList parts;
    m_db->GetValues(QStringLiteral("SELECT sql FROM %1 WHERE type IN ('index', 'trigger') AND tbl_name = %2 COLLATE NOCASE "
                                   "AND sql IS NOT NULL")
                        .arg(master, name),
                    parts);
    if (StoredTableTexts(table, parts) != m_table->DesignedSource())
        throw Exception(kSourceChangedMessage.arg(m_script.SourceName));
}

// Every view of the database that may use one of the names, and the views that may use those.
// Read from the file, not from the schema model: a view uses a table also inside a CTE or a
// scalar subquery, which the model's list of used tables misses. A view can use a table only
// when its text names it, so the text decides, letter case aside.
QStringList TDesignApply::usersOf(const QStringList &names) const
{
    struct TView
    {
        QString qualifiedName;
        QString name;
        QString text;
    };
    QList<TView> views;
    QStringList schemas;
    m_db->GetDatabaseNames(schemas);
    for (const QString &schema : schemas) {
        const IRecordSetPtr set = m_db->GetRecordSet(
            QStringLiteral("SELECT name, sql FROM %1 WHERE type = 'view'").arg(QuoteNames(schema, QStringLiteral("sqlite_master"))));
        for (int r = 0; r < set->GetRecordCount(); ++r)
            views << TView{QuoteNames(schema, set->GetValue(r, 0)), set->GetValue(r, 0), LowerCaseAscii(set->GetValue(r, 1))};
    }
    QStringList needles;
    for (const QString &name : names)
        needles << LowerCaseAscii(name);
    QStringList users;
    for (qsizetype next = 0; next < needles.size(); ++next) {
        for (const TView &view : views) {
            if (users.contains(view.qualifiedName) || !view.text.contains(needles.at(next)))
                continue;
            users << view.qualifiedName;
            needles << LowerCaseAscii(view.name);
        }
    }
    return users;
}

bool TDesignApply::viewWorks(const QString &view)
{
    try {
        m_db->CheckValidSQL(QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(view));
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void TDesignApply::validateViews()
{
    QStringList broken;
    QString firstError;
    for (const QString &view : m_viewsToValidate) {
        try {
            m_db->CheckValidSQL(QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(view));
        } catch (const std::exception &e) {
            broken << view;
            if (firstError.isEmpty())
                firstError = QString::fromUtf8(e.what());
        }
    }
    if (!broken.isEmpty())
        throw Exception(QStringLiteral("The change was undone: these views would no longer work: %1\r\n\r\n%2")
                            .arg(broken.join(QStringLiteral(", ")), firstError));
}

// The views and triggers of the schema (and the temporary ones) that no longer work, as SQLite
// tells them. SQLite reads every view and trigger again when a table is renamed with the legacy
// behaviour off, and stops at the first that fails: a table made for the purpose and renamed
// inside a savepoint that is rolled back asks exactly that, and the one that failed, put away
// there, lets SQLite tell the next.
QList<TDesignApply::TBroken> TDesignApply::brokenDependents()
{
    struct TObject
    {
        QString schema, kind, name;
    };
    QList<TObject> objects;
    QStringList schemas{m_script.Schema};
    if (!SameTextAscii(m_script.Schema, QStringLiteral("temp")))
        schemas << QStringLiteral("temp");
    for (const QString &schema : schemas) {
        const IRecordSetPtr set = m_db->GetRecordSet(QStringLiteral("SELECT type, name FROM %1 WHERE type IN ('view', 'trigger')")
                                                         .arg(QuoteNames(schema, QStringLiteral("sqlite_master"))));
        for (int r = 0; r < set->GetRecordCount(); ++r)
            objects << TObject{schema, set->GetValue(r, 0), set->GetValue(r, 1)};
    }
    const QString probe = UniqueObjectName(m_db, m_script.Schema, QStringLiteral("_taviro_check_"));
    const bool legacy = m_db->GetStringValue(QStringLiteral("PRAGMA legacy_alter_table")) == QLatin1String("1");
    const QString &savepoint = kCheckDependentsSavepoint;
    QList<TBroken> broken;
    m_db->Execute(SavepointSQL(savepoint));
    try {
        m_db->Execute(PragmaSQL(QString(), QStringLiteral("legacy_alter_table"), QStringLiteral("off")));
        m_db->Execute(QStringLiteral("CREATE TABLE %1(x)").arg(qualified(probe)));
        for (qsizetype left = objects.size(); left >= 0; --left) {
            try {
                m_db->Execute(RenameTableSQL(qualified(probe), probe + QStringLiteral("_renamed")));
                break;
            } catch (const std::exception &e) {
                const QString error = QString::fromUtf8(e.what()).section(QStringLiteral("\r\n\r\n"), 0, 0);
                // The object SQLite names, by the longest name that fits its words.
                qsizetype failed = -1;
                for (qsizetype i = 0; i < objects.size(); ++i) {
                    const QString prefix = QStringLiteral("error in %1 %2").arg(objects.at(i).kind, objects.at(i).name);
                    if (error.startsWith(prefix) && error.size() > prefix.size()
                        && (error.at(prefix.size()) == u':' || error.at(prefix.size()) == u' ')
                        && (failed < 0 || objects.at(i).name.size() > objects.at(failed).name.size()))
                        failed = i;
                }
                if (failed < 0) {
                    broken << TBroken{QString(), QString(), error};
                    break;
                }
                const TObject object = objects.takeAt(failed);
                broken << TBroken{object.kind, object.name, error};
                m_db->Execute(QStringLiteral("DROP %1 %2")
                                  .arg(object.kind == QLatin1String("view") ? QStringLiteral("VIEW") : QStringLiteral("TRIGGER"),
                                       QuoteNames(object.schema, object.name)));
            }
        }
    } catch (const std::exception &e) {
        broken << TBroken{QString(), QString(), QString::fromUtf8(e.what())};
    }
    m_db->Execute(RollbackToSavepointSQL(savepoint));
    m_db->Execute(ReleaseSavepointSQL(savepoint));
    m_db->Execute(PragmaSQL(QString(), QStringLiteral("legacy_alter_table"), legacy ? QStringLiteral("on") : QStringLiteral("off")));
    return broken;
}

// The views and triggers that no longer work and did before: one that failed before is not
// this change's doing.
QList<TDesignApply::TBroken> TDesignApply::newlyBroken()
{
    QList<TBroken> broken = brokenDependents();
    broken.removeIf([this](const TBroken &b) {
        return m_brokenBefore && std::any_of(m_brokenBefore->begin(), m_brokenBefore->end(),
                                             [&](const TBroken &before) { return before.sameAs(b); });
    });
    return broken;
}

void TDesignApply::checkDependents()
{
    const QList<TBroken> broken = newlyBroken();
    if (!broken.isEmpty())
        throw Exception(QStringLiteral("The change was undone: a view or trigger would no longer work: %1")
                            .arg(QString(broken.first().error).remove(QStringLiteral(" after rename"))));
}

// The unedited triggers and indexes of the table as the column renames left them in the file:
// written back from their old text, they would name columns that are gone.
void TDesignApply::takeRenamedTexts()
{
    for (const TDesignScript::TKeptText &kept : m_script.KeptTriggers) {
        const QString master = kept.Temporary ? QuoteNames(QStringLiteral("temp"), QStringLiteral("sqlite_master"))
                                              : qualified(QStringLiteral("sqlite_master"));
        const QString sql = m_db->GetStringValue(QStringLiteral("SELECT sql FROM %1 WHERE type = 'trigger' AND name = %2")
                                                     .arg(master, TextToSQLLiteral(kept.Name)));
        if (sql.isEmpty())
            throw Exception(QStringLiteral("Trigger %1 could not be read again after its columns were renamed.").arg(kept.Name));
        m_script.Statements[kept.Statement] = StoredTriggerText(sql, kept.Temporary);
    }
    for (const TDesignScript::TKeptText &kept : m_script.KeptIndexes) {
        const QString sql = m_db->GetStringValue(QStringLiteral("SELECT sql FROM %1 WHERE type = 'index' AND name = %2")
                                                     .arg(qualified(QStringLiteral("sqlite_master")), TextToSQLLiteral(kept.Name)));
        if (sql.isEmpty())
            throw Exception(QStringLiteral("Index %1 could not be read again after its columns were renamed.").arg(kept.Name));
        m_script.Statements[kept.Statement] = StoredIndexText(sql, m_script.Schema);
    }
}

QSet<QString> TDesignApply::foreignKeyViolations(bool afterScript)
{
    QSet<QString> rows;
    for (QString table : m_checkedTables) {
        // The table itself carries its final name once the script has run.
        if (afterScript && SameTextAscii(table, m_script.SourceName))
            table = m_script.FinalName;
        // A key is told by its parent and columns: its number is its place in the table's
        // text, which a rebuild may write in another order.
        const IRecordSetPtr set = m_db->GetRecordSet(
            QStringLiteral("SELECT c.\"table\", c.rowid, c.parent, "
                           "(SELECT group_concat(k.\"from\" || '>' || ifnull(k.\"to\", ''), ',') "
                           "FROM (SELECT * FROM pragma_foreign_key_list(c.\"table\", %1) ORDER BY id, seq) AS k "
                           "WHERE k.id = c.fkid) "
                           "FROM pragma_foreign_key_check(%2, %1) AS c")
                .arg(TextToSQLLiteral(m_script.Schema), TextToSQLLiteral(table)));
        for (int r = 0; r < set->GetRecordCount(); ++r) {
            // The table under its new name is still the table.
            auto named = [this](const QString &name) {
                return LowerCaseAscii(SameTextAscii(name, m_script.FinalName) ? m_script.SourceName : name);
            };
            rows.insert(named(set->GetValue(r, 0)) + QLatin1Char('|') + set->GetValue(r, 1) + QLatin1Char('|')
                        + named(set->GetValue(r, 2)) + QLatin1Char('|') + LowerCaseAscii(set->GetValue(r, 3)));
        }
    }
    return rows;
}

void TDesignApply::checkForeignKeys()
{
    QStringList added;
    for (const QString &row : foreignKeyViolations(true))
        if (!m_violationsBefore.contains(row))
            added << row;
    if (!added.isEmpty()) {
        added.sort();
        throw Exception(QStringLiteral("The change was undone: it would break foreign keys (table|rowid|parent|columns): %1")
                            .arg(added.mid(0, 10).join(QStringLiteral(", "))));
    }
}

} // namespace

void EndUpdateAfterApply(TDLSQLiteMetadata &metadata)
{
    try {
        metadata.EndUpdate();
    } catch (const std::exception &e) {
        // The change is in the file: an object the reader cannot read is news for the user,
        // not a failure of what was already done.
        MessageDlg(kSchemaNotReadMessage.arg(QString::fromUtf8(e.what())), TMsgDlgType::mtWarning, TMsgDlgButtons(mbOK));
    }
}

TDesignApplyResult ApplyDesign(TSQLiteBaseEditor &editor, TDLSQLiteMetadata &metadata)
{
    return TDesignApply(editor, metadata).Run();
}

} // namespace vmx
