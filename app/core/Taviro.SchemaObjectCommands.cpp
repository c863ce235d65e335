#include "Taviro.SchemaObjectCommands.h"

#include "Taviro.CommandSupport.h"
#include "Taviro.MetadataList.h"

#include "Taviro.DataMigration.Options.h"
#include "Taviro.DataMigration.SQLiteToSQLiteDb.h"
#include "Vmx.AsciiCase.h"
#include "Vmx.ClipObjects.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Exceptions.h"
#include "Vmx.ObjectList.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.ChangeNotices.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.UI.Tools.h"

#include <QPair>
#include <QSet>

#include <algorithm>

using namespace vmx;

namespace taviro {

namespace {

const QString kDeleteSavepoint = QStringLiteral("taviro_delete_objects");
const QString kEmptySavepoint = QStringLiteral("taviro_empty_tables");
const QString kReindexSavepoint = QStringLiteral("taviro_reindex_tables");
const QString kRenameSavepoint = QStringLiteral("taviro_rename_table");

// The name of a table, virtual table or view as the schema model keeps it; empty for any other
// item.
QString schemaObjectName(const QObject *item)
{
    if (const auto *table = qobject_cast<const TBaseTableInfo *>(item))
        return table->TableName();
    if (const auto *table = qobject_cast<const TSQLiteVirtualTableInfo *>(item))
        return table->TableName();
    if (const auto *view = qobject_cast<const TBaseViewInfo *>(item))
        return view->ViewName();
    return QString();
}

bool isObject(const QObject *item)
{
    return qobject_cast<const TBaseTableInfo *>(item) || qobject_cast<const TSQLiteVirtualTableInfo *>(item)
           || qobject_cast<const TBaseViewInfo *>(item);
}

// The tables among the items (virtual tables and views are not), in order.
QList<TBaseTableInfo *> tablesAmong(const QList<QObject *> &items)
{
    QList<TBaseTableInfo *> tables;
    for (QObject *item : items)
        if (auto *table = qobject_cast<TBaseTableInfo *>(item))
            tables.append(table);
    return tables;
}

bool askYesNo(const QString &question)
{
    return MessageDlg(question, TMsgDlgType::mtConfirmation, mbYes | mbNo) == mrYes;
}

// Schema and name as SQLite stores them; an unqualified name is of "main".
QString nameKey(const QString &name)
{
    return MetadataNameKey(name);
}

// Undoes what ran since the savepoint: only the savepoint's part of a transaction that was open
// before, the whole transaction the savepoint itself began otherwise. SQLite may have ended the
// transaction already.
void rollbackSavepoint(TDLSQLiteDatabase &db, const QString &savepoint, bool transactionWasOpen)
{
    if (!db.InTransaction())
        return;
    if (transactionWasOpen) {
        db.Execute(QStringLiteral("rollback to savepoint ") + QuoteName(savepoint));
        db.Execute(QStringLiteral("release savepoint ") + QuoteName(savepoint));
    } else {
        db.Execute(QStringLiteral("rollback"));
    }
}

// Runs Work inside the savepoint: released when it succeeds, rolled back when it fails.
void inSavepoint(TDLSQLiteDatabase &db, const QString &savepoint, const std::function<void()> &work)
{
    const bool transactionWasOpen = db.InTransaction();
    db.Execute(QStringLiteral("savepoint ") + QuoteName(savepoint));
    try {
        work();
        db.Execute(QStringLiteral("release savepoint ") + QuoteName(savepoint));
    } catch (...) {
        try {
            rollbackSavepoint(db, savepoint, transactionWasOpen);
        } catch (...) {
            // The failure of the work is the one the user must see.
        }
        throw;
    }
}

// Runs Work inside the savepoint with the window served and Stop offered meanwhile (Caption
// on the Stop bar); statements SQLite steps without asking the progress question (emptying or
// dropping a table) run apart so that the window is served during them too. False when Stop
// ended it: the savepoint is undone then. A Stop that comes after the work is through does
// not undo it, and the command counts as done. Inside a transaction the user began, a write
// that Stop comes during runs on to its end: SQLite could stop it only by rolling back the
// user's whole transaction, and the savepoint undoes just what it did.
bool servedInSavepoint(TDLSQLiteDatabase &db, const QString &caption, const QString &savepoint,
                       const std::function<void()> &work)
{
    TDLSQLiteDatabase::TStepsApart apart(db, db.InTransaction());
    bool through = false;
    const bool finished = db.RunServed(caption, [&] {
        inSavepoint(db, savepoint, work);
        through = true;
    });
    return finished || through;
}

// Runs the command (a verb such as "delete from ") on each table in its own database, the
// tables of one database together in one savepoint served as servedInSavepoint serves it,
// database after database. False when Stop ended it; DoneBefore then tells whether the tables
// of an earlier database were done.
bool runOnTables(const QList<TBaseTableInfo *> &tables, const std::function<TDLSQLiteDatabaseExt *(QObject *)> &connection,
                 const QString &verb, const QString &caption, const QString &savepoint, bool &doneBefore)
{
    QList<QPair<TDLSQLiteDatabaseExt *, QList<TBaseTableInfo *>>> groups;
    for (TBaseTableInfo *table : tables) {
        TDLSQLiteDatabaseExt *db = connection(table);
        if (!db)
            continue;
        auto group = std::find_if(groups.begin(), groups.end(), [db](const auto &g) { return g.first == db; });
        if (group == groups.end())
            groups.append({db, {table}});
        else
            group->second.append(table);
    }
    doneBefore = false;
    for (const auto &[db, group] : groups) {
        if (!servedInSavepoint(*db, caption, savepoint, [&, db = db] {
                for (TBaseTableInfo *table : group)
                    ExecuteOneStatement(*db, verb + QuoteQualifiedName(table->TableName()));
            }))
            return false;
        doneBefore = true;
    }
    return true;
}

// True when a table among Tables other than Table refers to it through a foreign key. A
// parent named without schema is in the schema of the table that names it.
bool isReferenced(const TBaseTableInfo *table, const QList<TBaseTableInfo *> &tables)
{
    const QString key = nameKey(table->TableName());
    for (const TBaseTableInfo *other : tables) {
        const auto *child = qobject_cast<const TSQLiteTableInfo *>(other);
        if (!child || other == table)
            continue;
        const QString childSchema = MetadataSchemaOf(child->TableName());
        for (int i = 0; i < child->ForeignKeys().Count(); ++i) {
            QString schema, name;
            SplitObjectName(child->ForeignKeys().Items(i)->ParentTableName(), schema, name);
            if (MetadataRawNameKey(schema.isEmpty() ? childSchema : schema, name) == key)
                return true;
        }
    }
    return false;
}

} // namespace

TSchemaObjectCommands::TSchemaObjectCommands(TMetadataList &Databases, TSchemaObjectCommandsContext Context)
    : FDatabases(Databases), FContext(std::move(Context))
{
}

TDLSQLiteDatabaseExt *TSchemaObjectCommands::itemConnection(QObject *item) const
{
    TDLSQLiteMetadata *metadata = FDatabases.GetItemMetadata(item);
    TDLSQLiteDatabaseExt *db = metadata ? metadata->Database() : nullptr;
    return db && db->Connected() ? db : nullptr;
}

// ---- new objects ---------------------------------------------------------------------------

void TSchemaObjectCommands::NewTable() { FContext.DesignNewObject(&TSQLiteTableInfo::staticMetaObject); }
void TSchemaObjectCommands::NewView() { FContext.DesignNewObject(&TSQLiteViewInfo::staticMetaObject); }
void TSchemaObjectCommands::NewVirtualTable()
{
    FContext.DesignNewObject(&TSQLiteVirtualTableInfo::staticMetaObject);
}

// ---- rename --------------------------------------------------------------------------------

void TSchemaObjectCommands::RenameTable()
{
    QObject *item = FContext.CurrentObject();
    if (!qobject_cast<TBaseTableInfo *>(item) && !qobject_cast<TSQLiteVirtualTableInfo *>(item))
        return;
    TDLSQLiteDatabaseExt *db = itemConnection(item);
    if (!db)
        return;
    const QString alias = db->AliasName();
    const QString oldName = schemaObjectName(item);
    QString schema, shortName;
    SplitObjectName(oldName, schema, shortName);
    if (schema.isEmpty())
        schema = QStringLiteral("main");

    QString answer = shortName;
    GenericTextInput(QStringLiteral("Rename Table ") + oldName, QStringLiteral("New name: "), nullptr, answer);
    // A name written in quotes is the name inside them.
    const QString newName = IsWellQuotedIdentifier(answer.trimmed()) ? UnquoteIdentifier(answer.trimmed()) : answer;
    QString selected = shortName;
    if (newName != shortName && !newName.trimmed().isEmpty()) {
        const QString renameOld = QStringLiteral("alter table ") + QuoteNames(schema, shortName) + QStringLiteral(" rename to ");
        if (!SameTextAscii(newName, shortName)) {
            ExecuteOneStatement(*db, renameOld + QuoteName(newName));
        } else {
            // SQLite sees no new name in a change of letter case alone: the table goes through
            // a name of its own first. Both steps or neither, so no table is left under it.
            QString temporary;
            for (int n = 0;; ++n) {
                temporary = QStringLiteral("%1_%2").arg(QStringLiteral("_taviro_temp_table")).arg(n);
                if (!db->ObjectExists(QuoteNames(schema, temporary)))
                    break;
            }
            TChangeNotificationsOff quiet(*db);
            inSavepoint(*db, kRenameSavepoint, [&] {
                ExecuteOneStatement(*db, renameOld + QuoteName(temporary));
                ExecuteOneStatement(*db, QStringLiteral("alter table ") + QuoteNames(schema, temporary)
                                             + QStringLiteral(" rename to ") + QuoteName(newName));
            });
        }
        selected = newName;
    }
    FDatabases.SelectItem(alias, QuoteNamesIfNeeded(schema, selected));
    FContext.Changed();
}

// ---- reindex and empty ---------------------------------------------------------------------

void TSchemaObjectCommands::ReindexTable()
{
    const QList<TBaseTableInfo *> tables = tablesAmong(FContext.SelectedItems());
    if (tables.isEmpty())
        return;
    bool stopped = false;
    {
        TWaitCursor wait;
        bool doneBefore = false;
        stopped = !runOnTables(tables, [this](QObject *item) { return itemConnection(item); }, QStringLiteral("reindex "),
                               QStringLiteral("Reindexing\u2026"), kReindexSavepoint, doneBefore);
    }
    MessageDlg(stopped ? QStringLiteral("Reindex was stopped; the indexes are as they were.")
                       : QStringLiteral("Reindex completed OK"),
               TMsgDlgType::mtInformation, mbOK);
}

void TSchemaObjectCommands::EmptyTable()
{
    if (!FContext.CurrentMetadata())
        return;
    const QList<TBaseTableInfo *> tables = tablesAmong(FContext.SelectedItems());
    if (tables.isEmpty())
        return;
    const QString question = tables.size() == 1
                                 ? QStringLiteral("Delete all records in table %1?").arg(tables.first()->TableName())
                                 : QStringLiteral("Delete all records in selected tables?");
    if (!askYesNo(question))
        return;
    // Each table is emptied in its own database: a table of the same name elsewhere is not
    // the one the user chose. The tables of a database go together, so that Stop leaves
    // them all as they were.
    bool emptiedBefore = false;
    const bool stopped = !runOnTables(tables, [this](QObject *item) { return itemConnection(item); },
                                      QStringLiteral("delete from "), QStringLiteral("Emptying the tables\u2026"),
                                      kEmptySavepoint, emptiedBefore);
    FContext.Changed();
    if (stopped)
        MessageDlg(emptiedBefore ? QStringLiteral("Emptying the tables was stopped; the tables of the database it was "
                                                  "emptying are as they were, those of the databases before it are empty.")
                                 : QStringLiteral("Emptying the tables was stopped; the tables are as they were."),
                   TMsgDlgType::mtInformation, mbOK);
}

// ---- delete --------------------------------------------------------------------------------

void TSchemaObjectCommands::DeleteItem()
{
    QList<QObject *> objects;
    QSet<TDLSQLiteMetadata *> databases;
    for (QObject *item : FContext.SelectedItems())
        if (isObject(item)) {
            objects.append(item);
            databases.insert(FDatabases.GetItemMetadata(item));
        }
    if (objects.isEmpty())
        return;
    if (databases.size() > 1)
        throw Exception(QStringLiteral("The selected objects belong to different databases; delete them one database "
                                       "at a time."));
    TDLSQLiteDatabaseExt *db = itemConnection(objects.first());
    if (!db)
        return;

    QString question = QStringLiteral("Delete selected objects?");
    if (objects.size() == 1)
        question = (qobject_cast<TBaseViewInfo *>(objects.first()) ? QStringLiteral("Delete View %1?")
                                                                      : QStringLiteral("Delete Table %1?"))
                       .arg(schemaObjectName(objects.first()));
    if (!askYesNo(question))
        return;

    TChangeNotificationsOff quiet(*db);
    const auto drop = [&](const char *kind, const QObject *item) {
        ExecuteOneStatement(*db, QString::fromLatin1(kind) + QuoteQualifiedName(schemaObjectName(item)));
    };
    const bool finished = servedInSavepoint(*db, QStringLiteral("Deleting the objects\u2026"), kDeleteSavepoint, [&] {
        // Views first: they read the tables. Then virtual tables, which no key refers to.
        for (qsizetype i = objects.size() - 1; i >= 0; --i)
            if (qobject_cast<TBaseViewInfo *>(objects[i]))
                drop("drop view ", objects.takeAt(i));
        for (qsizetype i = objects.size() - 1; i >= 0; --i)
            if (qobject_cast<TSQLiteVirtualTableInfo *>(objects[i]))
                drop("drop table ", objects.takeAt(i));
        // A table goes only once no other remaining table refers to it: with foreign keys on,
        // dropping a parent first would check its rows against children about to go too.
        QList<TBaseTableInfo *> tables;
        for (QObject *item : objects)
            tables.append(static_cast<TBaseTableInfo *>(item));
        bool dropped = true;
        while (!tables.isEmpty() && dropped) {
            dropped = false;
            for (qsizetype i = tables.size() - 1; i >= 0; --i) {
                if (isReferenced(tables[i], tables))
                    continue;
                drop("drop table ", tables.takeAt(i));
                dropped = true;
            }
        }
        if (!tables.isEmpty())
            throw Exception(QStringLiteral("Could not delete all the selected objects."));
    });
    FContext.Changed();
    if (!finished)
        MessageDlg(QStringLiteral("Deleting the objects was stopped; the database is as it was."),
                   TMsgDlgType::mtInformation, mbOK);
}

// ---- copy and paste ------------------------------------------------------------------------

void TSchemaObjectCommands::CopyItem()
{
    TClipObjects objects;
    TDLSQLiteMetadata *database = nullptr;
    for (QObject *item : FContext.SelectedItems()) {
        TDLSQLiteMetadata *itemDatabase = FDatabases.GetItemMetadata(item);
        if (!itemDatabase)
            continue;
        if (!database) {
            database = itemDatabase;
            objects.SetDatabaseAlias(database->AliasName());
            objects.SetDatabaseFile(database->Database() ? database->Database()->FileName() : QString());
        } else if (itemDatabase != database) {
            return; // objects of two databases never travel together
        }
        const QString name = schemaObjectName(item);
        if (!name.isEmpty())
            objects.AddItem(name);
    }
    if (!objects.Items().isEmpty())
        CopyComponentToClipboard(SchemaObjectsClipboardFormat(), objects);
}

void TSchemaObjectCommands::PasteItem()
{
    std::unique_ptr<TClipObjects> objects = PasteComponentFromClipboard<TClipObjects>(SchemaObjectsClipboardFormat());
    if (!objects || objects->Items().isEmpty())
        return;
    TDLSQLiteMetadata *target = FContext.CurrentMetadata();
    if (!target)
        return;
    // An alias names a database in one window only: the file must be the same one too. The
    // objects are read from their database at paste time, so without it there is nothing to
    // copy, and the user is told so rather than left with a Paste that does nothing.
    TDLSQLiteMetadata *source = FDatabases.FindAlias(objects->DatabaseAlias());
    if (!source || !source->Database()
        || DatabaseIdentity(source->Database()->FileName()) != DatabaseIdentity(objects->DatabaseFile()))
        throw Exception(QStringLiteral("The objects cannot be pasted: the database %1 (%2) they were copied from is "
                                       "no longer open under that alias. Open it as %1, or copy the objects again.")
                            .arg(QuoteName(objects->DatabaseAlias()), objects->DatabaseFile()));
    if (target == source)
        throw Exception(QStringLiteral("The objects cannot be pasted into the database they were copied from."));
    QList<QObject *> found;
    for (const QString &name : objects->Items()) {
        QObject *item = nullptr;
        if (source->FindObject(name, item) && item)
            found.append(item);
    }
    if (found.isEmpty())
        throw Exception(QStringLiteral("The objects cannot be pasted: none of them exists in %1 any more.")
                            .arg(QuoteName(source->AliasName())));
    CopyObjects(found, source, target);
}

void TSchemaObjectCommands::CopyObjects(const QList<QObject *> &Selection, QObject *Source, QObject *Target)
{
    auto *source = qobject_cast<TDLSQLiteMetadata *>(Source);
    auto *target = qobject_cast<TDLSQLiteMetadata *>(Target);
    if (!source || !target || !source->Database() || !target->Database())
        return;
    if (source == target)
        throw Exception(QStringLiteral("The objects cannot be pasted into the database they were copied from."));
    if (!askYesNo(QStringLiteral("Copy selected objects from %1 to %2?")
                      .arg(QuoteName(source->AliasName()), QuoteName(target->AliasName()))))
        return;
    TSQLiteToSQLiteDb transfer;
    transfer.InitGlobalOptions();
    TSQLiteToSQLiteOptions &options = transfer.Options();
    options.EmptyDestination = false;
    options.DropDestination = false;
    options.IncludeDBProperties = false;
    options.UseTransaction = true;
    options.PreserveRowID = true;
    transfer.SetDestDatabase(target->Database());
    transfer.SetSourceMetadata(source);
    for (QObject *item : Selection) {
        auto *object = qobject_cast<TMetadataBaseItem *>(item);
        if (!object || !isObject(object))
            continue;
        auto option = std::make_unique<TObjectOption>();
        option->SetSource(object);
        // Objects of an attached schema of the source land in the target's own schema.
        QString schema, name;
        SplitObjectName(schemaObjectName(object), schema, name);
        if (!schema.isEmpty() && !SameTextAscii(schema, u"temp")) {
            QObject *copy = option->Dest();
            if (auto *table = qobject_cast<TBaseTableInfo *>(copy))
                table->SetTableName(QuoteNameIfNeeded(name));
            else if (auto *table = qobject_cast<TSQLiteVirtualTableInfo *>(copy))
                table->SetTableName(QuoteNameIfNeeded(name));
            else if (auto *view = qobject_cast<TBaseViewInfo *>(copy))
                view->SetViewName(QuoteNameIfNeeded(name));
        }
        options.ObjectOptions().AddCreated(std::move(option));
    }
    TWaitCursor wait;
    // Copying a big table takes seconds: the window is served meanwhile, and Stop undoes the
    // whole copy (the transfer runs in a savepoint of its own). A Stop that comes once the
    // copy is through changes nothing.
    bool through = false;
    const bool finished = target->Database()->RunServed(QStringLiteral("Copying the objects\u2026"), [&] {
        transfer.Execute();
        through = true;
    }) || through;
    FContext.Changed();
    if (!finished)
        MessageDlg(QStringLiteral("Copying the objects was stopped; the database is as it was."),
                   TMsgDlgType::mtInformation, mbOK);
}

} // namespace taviro
