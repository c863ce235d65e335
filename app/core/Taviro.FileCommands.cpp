#include "Taviro.FileCommands.h"

#include "Taviro.DatabaseFiles.h"
#include "Taviro.DbCache.h"
#include "Taviro.EditObjectDialog.h"
#include "Taviro.MetadataList.h"
#include "Taviro.PickAlias.h"
#include "Taviro.SelectAttachedDatabase.h"
#include "Taviro.Settings.h"
#include "Taviro.SettingsService.h"
#include "Taviro.SplashScreen.Intf.h"
#include "Taviro.Tools.h"
#include "Vmx.System.FileTools.h"
#include "Vmx.AsciiCase.h"
#include "Vmx.Dialogs.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.ServiceFactory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>

using namespace vmx;

namespace taviro {

namespace {

constexpr int kNotADatabase = 26; // also the answer of an encrypted file to a wrong key

const QString kLastDatabaseFolder = QStringLiteral("LastDatabaseFolder");

bool isNotADatabase(const ESQLiteException &e)
{
    return (e.ErrorCode() & 0xff) == kNotADatabase;
}

// With a library that cannot read keys, an encrypted file is "not a database" to SQLite: the
// user is told what would open it. A file that starts as SQLite's own do is plainly damaged.
[[noreturn]] void rethrowWithKeyHint(const ESQLiteException &e, const QString &fileName)
{
    if (!isNotADatabase(e) || GetSQLiteFileVersion(fileName) == 3)
        throw e;
    throw ESQLiteException(e.message()
                               + QStringLiteral("\r\n\r\nIf the file is encrypted, open it with a key-capable SQLite "
                                                "library: choose one under Tools > Options > SQLite library."),
                           e.ErrorCode());
}

// A database file begins with SQLite's header, an encrypted one with random bytes; an empty
// file is an empty database to SQLite.
bool beginsAsSQLiteFile(const QString &fileName)
{
    // Closing a descriptor of a file ends every lock this process holds on it: a file the
    // process holds open already (a database open here, its log beside it) is not read again,
    // and SQLite's own answer counts.
    if (FileHeldOpen(fileName))
        return true;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return true; // SQLite's own answer says why it cannot be read
    const QByteArray head = file.read(16);
    return head.isEmpty() || head == QByteArray("SQLite format 3\0", 16);
}

// A library that cannot read keys can open no file without SQLite's header: such a file is
// refused before SQLite is asked, so that nothing is written beside it or into it.
void refuseForeignFile(const QString &fileName)
{
    if (IsMemoryDatabaseName(fileName) || !QFileInfo(fileName).isFile() || beginsAsSQLiteFile(fileName))
        return;
    throw ESQLiteException(QStringLiteral("file is not a database: %1 does not begin with the header of a SQLite "
                                          "database file (\"SQLite format 3\").\r\n\r\nIf the file is encrypted, "
                                          "open it with a key-capable SQLite library: choose one under Tools > "
                                          "Options > SQLite library.")
                               .arg(QDir::toNativeSeparators(fileName)),
                           kNotADatabase);
}

QByteArray defaultKey()
{
    return KeyFromText(GetSettings().GetDefaultEncryptionKey());
}

// The file dialog of new, open and attach; "LastDatabaseFolder" follows the chosen file.
// Opens an existing file, or chooses the name of a new one (never an existing file: creating
// refuses those).
bool chooseDatabaseFile(bool mustExist, QString &fileName)
{
    auto dialog = GetService<IOpenDialog>();
    dialog->SetIsSaveDialog(!mustExist);
    if (!mustExist) {
        dialog->SetTitle(QStringLiteral("New Database"));
        dialog->SetOptions(dialog->GetOptions() | ofCreatePrompt);
    }
    dialog->SetDefaultExt(DefaultDatabaseExtension());
    dialog->SetFilter(GetDatabaseFileFilter());
    auto keyValues = KeyValueSettings();
    if (keyValues)
        dialog->SetInitialDir(keyValues->GetValues(kLastDatabaseFolder));
    if (mustExist)
        dialog->SetOptions(dialog->GetOptions() | ofFileMustExist);
    if (!dialog->Execute())
        return false;
    fileName = dialog->GetFileName();
    if (keyValues)
        keyValues->SetValues(kLastDatabaseFolder, QFileInfo(fileName).absolutePath());
    return true;
}

QStringList attachedSchemas(const TDLSQLiteDatabase &db)
{
    QStringList names;
    db.GetDatabaseNames(names);
    QStringList attached;
    for (const QString &name : names)
        if (!SameIdentifier(name, QStringLiteral("main")) && !SameIdentifier(name, QStringLiteral("temp")))
            attached.append(name);
    return attached;
}

} // namespace

TFileCommands::TFileCommands(TMetadataList &Databases, TFileCommandsContext Context)
    : FDatabases(Databases), FContext(std::move(Context))
{
}

bool TFileCommands::ShiftHeld()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance())
           && QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
}

QStringList TFileCommands::OpenAliases() const
{
    QStringList aliases;
    for (int i = 0; i < FDatabases.Count(); ++i)
        aliases.append(FDatabases.Items(i)->AliasName());
    return aliases;
}

// The proposal is accepted although it is in use: renaming may keep the current name.
bool TFileCommands::PickAlias(QString &Alias, const QStringList &ExistingNames)
{
    TPickAlias pick;
    pick.SetAlias(Alias);
    auto context = std::make_shared<TPickAliasContext>();
    context->Aliases = ExistingNames;
    context->DefaultAlias = Alias;
    context->AcceptSameValue = true;
    if (!EditObjectInDialog(&pick, context))
        return false;
    Alias = pick.Alias();
    return true;
}

bool TFileCommands::ChooseAlias(const QString &FileName, QString &Alias, const QStringList &ExistingNames)
{
    Alias = MakeUniqueAlias(FileName, ExistingNames);
    if (GetSettings().GetUseDefaultAlias())
        return true;
    QString picked = Alias;
    if (!PickAlias(picked, ExistingNames))
        return false;
    // The dialog refuses a blank name; a service that let one through still gets none.
    Alias = UniqueAlias(picked, FileName, {});
    return true;
}

// The alias is settled once before the retries, so that a typed key never asks for it again.
bool TFileCommands::resolveAlias(const QString &fileName, QString &alias)
{
    if (!alias.isEmpty() || (!IsMemoryDatabaseName(fileName) && FDatabases.GetMetadata(fileName)))
        return true;
    return ChooseAlias(fileName, alias, OpenAliases());
}

void TFileCommands::OpenDatabaseWithAlias(const QString &FileName, const QString &Alias,
                                                 const QByteArray &EncryptionKey, bool OpenReadOnly)
{
    const QString fileName = IsMemoryDatabaseName(FileName) ? QStringLiteral(":memory:") : FileName;
    QString alias = Alias;
    if (!resolveAlias(fileName, alias))
        return;
    FDatabases.OpenDatabase(fileName, alias, OpenReadOnly, EncryptionKey);
    TTaviroSettings &settings = GetSettings();
    QStringList recent = settings.GetRecentDatabases();
    AddToRecentList(DatabaseIdentity(fileName), recent);
    settings.SetRecentDatabases(recent);
}

bool TFileCommands::askForKey(const QString &fileName, const QString &caller, bool typedBefore, QByteArray &key)
{
    if (auto splash = FindService<ISplashScreen>())
        splash->CloseSplash(caller);
    QString typed;
    // Asked again after a typed key, the user learns that this key did not open the file.
    const QString prompt = typedBefore ? QStringLiteral("The key is wrong. Enter Encryption Key")
                                       : QStringLiteral("Enter Encryption Key");
    if (!PasswordInput(QStringLiteral("File is encrypted or not a database: ") + QFileInfo(fileName).fileName(),
                       prompt, QString(), false, typed))
        return false;
    key = KeyFromText(typed);
    return true;
}

void TFileCommands::OpenDatabase(const QString &FileName, const QString &Alias, bool OpenReadOnly)
{
    if (!FContext.SupportsEncryption())
        refuseForeignFile(FileName);
    QString alias = Alias;
    if (!resolveAlias(FileName, alias))
        return;
    QByteArray key;
    for (bool typed = false;; typed = true) {
        try {
            OpenDatabaseWithAlias(FileName, alias, key, OpenReadOnly);
            return;
        } catch (const Exception &) {
        }
        try {
            OpenDatabaseWithAlias(FileName, alias, defaultKey(), OpenReadOnly);
            return;
        } catch (const ESQLiteException &e) {
            if (!FContext.SupportsEncryption())
                rethrowWithKeyHint(e, FileName);
            if (!isNotADatabase(e))
                throw;
        }
        if (!askForKey(FileName, QStringLiteral("TTaviroMainViewModel.OpenDatabase"), typed, key))
            return;
    }
}

void TFileCommands::AttachDatabaseFile(const QString &FileName)
{
    TDLSQLiteDatabaseExt *db = FDatabases.Database(FDatabases.CurrentMetadata());
    if (!db)
        return;
    QStringList names;
    db->GetDatabaseNames(names);
    QString alias;
    if (!ChooseAlias(FileName, alias, names))
        return;
    db->Attach(FileName, alias, QByteArray());
}

void TFileCommands::clearColumnsCache(const QString &alias)
{
    if (TColumnsCache *cache = GetSettings().GetColumnsCache())
        cache->ClearAlias(alias);
}

// ---- commands

void TFileCommands::FileNew()
{
    QString fileName;
    if (!chooseDatabaseFile(false, fileName))
        return;
    NewDatabase(fileName);
}

void TFileCommands::NewDatabase(const QString &fileName)
{
    CreateNewDatabaseFile(fileName);
    try {
        OpenDatabaseWithAlias(fileName, QString(), QByteArray(), false);
    } catch (...) {
        if (!FDatabases.GetMetadata(fileName))
            QFile::remove(fileName);
        throw;
    }
    // The empty file was made for this database only: a cancelled alias leaves nothing behind.
    if (!FDatabases.GetMetadata(fileName))
        QFile::remove(fileName);
}

void TFileCommands::ChangeKey()
{
    TDLSQLiteDatabaseExt *db = FDatabases.Database(FDatabases.CurrentMetadata());
    if (!db)
        return;
    if (!FContext.SupportsEncryption())
        throw Exception(QStringLiteral("The SQLite library in use cannot encrypt databases. Choose a key-capable "
                                       "library under Tools > Options > SQLite library."));
    QString typed;
    if (!PasswordInput(QStringLiteral("Change Key: ") + db->AliasName(), QStringLiteral("New encryption key"),
                       QStringLiteral("Confirm the key"), true, typed))
        return;
    const bool wasEncrypted = !db->EncryptionKeys(QStringLiteral("main")).isEmpty();
    db->ChangeEncryptionKey(QStringLiteral("main"), KeyFromText(typed));
    MessageDlg(wasEncrypted ? QStringLiteral("The encryption key was changed.")
                            : QStringLiteral("The database is now encrypted."),
               TMsgDlgType::mtInformation, mbOK);
}

void TFileCommands::FileNewMemory()
{
    OpenDatabaseWithAlias(QStringLiteral(":memory:"), QString(), QByteArray(), false);
}

void TFileCommands::FileOpen()
{
    QString fileName;
    if (!chooseDatabaseFile(true, fileName))
        return;
    if (!FContext.SupportsEncryption())
        refuseForeignFile(fileName);
    QString alias;
    if (!resolveAlias(fileName, alias))
        return;
    try {
        OpenDatabaseWithAlias(fileName, alias, QByteArray(), false);
        return;
    } catch (const ESQLiteException &e) {
        if (!FContext.SupportsEncryption())
            rethrowWithKeyHint(e, fileName);
    } catch (const Exception &) {
        if (!FContext.SupportsEncryption())
            throw;
    }
    QByteArray key = defaultKey();
    for (bool typed = false;; typed = true) {
        try {
            OpenDatabaseWithAlias(fileName, alias, key, false);
            return;
        } catch (const ESQLiteException &e) {
            if (!isNotADatabase(e))
                throw;
        }
        if (!askForKey(fileName, QStringLiteral("TTaviroMainViewModel.acFileOpenExecute"), typed, key))
            return;
    }
}

void TFileCommands::FileOpenDemo()
{
    OpenDatabaseWithAlias(EnsureDemoDatabase(), QString(), QByteArray(), false);
}

void TFileCommands::OpenRecentDatabase(const QString &FileName)
{
    if (!IsMemoryDatabaseName(FileName) && !QFileInfo::exists(FileName)) {
        MessageDlg(QStringLiteral("File not found:\r\n\r\n") + FileName, TMsgDlgType::mtWarning, mbOK);
        return;
    }
    try {
        OpenDatabase(FileName, QString(), false);
    } catch (const Exception &) {
        const QByteArray key = defaultKey();
        if (key.isEmpty())
            throw;
        OpenDatabaseWithAlias(FileName, QString(), key, false);
    }
}

void TFileCommands::DropFile(const QString &FileName)
{
    if (SameTextAscii(QFileInfo(FileName).suffix(), QLatin1String("sql"))) {
        FContext.OpenSQLFile(FileName);
        return;
    }
    if (!IsDatabaseFile(FileName))
        return;
    const bool shift = FContext.IsShiftDown ? FContext.IsShiftDown() : ShiftHeld();
    if (shift && FDatabases.Database(FDatabases.CurrentMetadata()))
        AttachDatabaseFile(FileName);
    else
        OpenDatabase(FileName, QString(), false);
}

void TFileCommands::FileClose()
{
    const QPointer<TDLSQLiteMetadata> metadata = FDatabases.CurrentMetadata();
    if (!metadata)
        return;
    // Closing would end the transaction and drop the edits without a word. The questions, and
    // the wait for a run on the connection, serve the window: what it did meanwhile may have
    // closed the database already.
    if (TDLSQLiteDatabaseExt *db = metadata->Database())
        if (!FContext.MayClose(db) || !metadata || metadata != FDatabases.CurrentMetadata())
            return;
    clearColumnsCache(metadata->AliasName());
    FDatabases.CloseCurrentDatabase();
}

void TFileCommands::FileCloseAll()
{
    if (!FContext.MayClose(nullptr))
        return;
    if (TColumnsCache *cache = GetSettings().GetColumnsCache())
        cache->Clear();
    FDatabases.CloseAllDatabases();
}

void TFileCommands::FileRenameAlias()
{
    TDLSQLiteDatabaseExt *db = FDatabases.Database(FDatabases.CurrentMetadata());
    if (!db)
        return;
    const QString previous = db->AliasName();
    QString alias = previous;
    if (!PickAlias(alias, OpenAliases()) || alias.trimmed().isEmpty())
        return;
    if (TColumnsCache *cache = GetSettings().GetColumnsCache())
        cache->RenameAlias(previous, alias);
    // The query-builder layout is kept by alias too.
    const QString layout = FDatabases.GetLayout(previous);
    db->SetAliasName(alias);
    if (!layout.isEmpty())
        FDatabases.SetLayout(alias, layout);
    FContext.AliasRenamed();
}

void TFileCommands::FileAttach()
{
    TDLSQLiteDatabaseExt *db = FDatabases.Database(FDatabases.CurrentMetadata());
    if (!db || !db->Connected())
        return;
    QString fileName;
    if (chooseDatabaseFile(true, fileName))
        AttachDatabaseFile(fileName);
}

void TFileCommands::FileDetach()
{
    TDLSQLiteDatabaseExt *db = FDatabases.Database(FDatabases.CurrentMetadata());
    if (!db || !db->Connected())
        return;
    TSelectAttachedDatabase choice;
    auto context = std::make_shared<TSelectAttachedDatabaseContext>();
    context->Aliases = attachedSchemas(*db);
    if (EditObjectInDialog(&choice, context) && !choice.Alias().isEmpty())
        db->Detach(choice.Alias());
}

} // namespace taviro
