// The main view model's commands that bring database files into the open-database list and
// take them out again: new, open (with the retries for encrypted files), recent, dropped,
// demo, attach, detach, rename, close.
#include "Taviro.MainViewModel.h"

#include "Taviro.DatabaseFiles.h"
#include "Taviro.DbCache.h"
#include "Taviro.EditObjectDialog.h"
#include "Taviro.MetadataList.h"
#include "Taviro.PickAlias.h"
#include "Taviro.SQLViewModel.h"
#include "Taviro.SelectAttachedDatabase.h"
#include "Taviro.Settings.h"
#include "Taviro.SettingsService.h"
#include "Taviro.SplashScreen.Intf.h"
#include "Taviro.Tools.h"
#include "Vmx.AsciiCase.h"
#include "Vmx.Dialogs.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.ServiceFactory.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

using namespace vmx;

namespace taviro {

namespace {

constexpr int kNotADatabase = 26; // also the answer of an encrypted file to a wrong key

const QString kLastDatabaseFolder = QStringLiteral("LastDatabaseFolder");

bool isNotADatabase(const ESQLiteException &e)
{
    return (e.ErrorCode() & 0xff) == kNotADatabase;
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

bool shiftHeld()
{
    // Without a GUI application (tools, tests) no key can be held.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance())
           && QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
}

} // namespace

QStringList TTaviroMainViewModel::OpenAliases() const
{
    QStringList aliases;
    for (int i = 0; i < FMetadataList->Count(); ++i)
        aliases.append(FMetadataList->Items(i)->AliasName());
    return aliases;
}

// The proposal is accepted although it is in use: renaming may keep the current name.
bool TTaviroMainViewModel::PickAlias(QString &Alias, const QStringList &ExistingNames)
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

bool TTaviroMainViewModel::ChooseAlias(const QString &FileName, QString &Alias, const QStringList &ExistingNames)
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
bool TTaviroMainViewModel::resolveAlias(const QString &fileName, QString &alias)
{
    if (!alias.isEmpty() || (!IsMemoryDatabaseName(fileName) && FMetadataList->GetMetadata(fileName)))
        return true;
    return ChooseAlias(fileName, alias, OpenAliases());
}

void TTaviroMainViewModel::OpenDatabaseWithAlias(const QString &FileName, const QString &Alias,
                                                 const QByteArray &EncryptionKey, bool OpenReadOnly)
{
    const QString fileName = IsMemoryDatabaseName(FileName) ? QStringLiteral(":memory:") : FileName;
    QString alias = Alias;
    if (!resolveAlias(fileName, alias))
        return;
    FMetadataList->OpenDatabase(fileName, alias, OpenReadOnly, EncryptionKey);
    TTaviroSettings &settings = GetSettings();
    QStringList recent = settings.GetRecentDatabases();
    AddToRecentList(DatabaseIdentity(fileName), recent);
    settings.SetRecentDatabases(recent);
}

bool TTaviroMainViewModel::askForKey(const QString &fileName, const QString &caller, QByteArray &key)
{
    if (auto splash = FindService<ISplashScreen>())
        splash->CloseSplash(caller);
    QString typed;
    if (!PasswordInput(QStringLiteral("File is encrypted or not a database: ") + QFileInfo(fileName).fileName(),
                       QStringLiteral("Enter Encryption Key"), QString(), false, typed))
        return false;
    key = KeyFromText(typed);
    return true;
}

void TTaviroMainViewModel::OpenDatabase(const QString &FileName, const QString &Alias, bool OpenReadOnly)
{
    QString alias = Alias;
    if (!resolveAlias(FileName, alias))
        return;
    QByteArray key;
    for (;;) {
        try {
            OpenDatabaseWithAlias(FileName, alias, key, OpenReadOnly);
            return;
        } catch (const Exception &) {
        }
        try {
            OpenDatabaseWithAlias(FileName, alias, defaultKey(), OpenReadOnly);
            return;
        } catch (const ESQLiteException &e) {
            if (!isNotADatabase(e) || !SupportsEncryption())
                throw;
        }
        if (!askForKey(FileName, QStringLiteral("TTaviroMainViewModel.OpenDatabase"), key))
            return;
    }
}

void TTaviroMainViewModel::AttachDatabaseFile(const QString &FileName)
{
    TDLSQLiteDatabaseExt *db = FMetadataList->Database(FMetadataList->CurrentMetadata());
    if (!db)
        return;
    QStringList names;
    db->GetDatabaseNames(names);
    QString alias;
    if (!ChooseAlias(FileName, alias, names))
        return;
    db->Attach(FileName, alias, QByteArray());
}

void TTaviroMainViewModel::clearColumnsCache(const QString &alias)
{
    if (TColumnsCache *cache = GetSettings().GetColumnsCache())
        cache->ClearAlias(alias);
}

// ---- commands

void TTaviroMainViewModel::acFileNewExecute(QObject *)
{
    QString fileName;
    if (!chooseDatabaseFile(false, fileName))
        return;
    CreateNewDatabaseFile(fileName);
    try {
        OpenDatabaseWithAlias(fileName, QString(), QByteArray(), false);
    } catch (...) {
        if (!FMetadataList->GetMetadata(fileName))
            QFile::remove(fileName);
        throw;
    }
    // The empty file was made for this database only: a cancelled alias leaves nothing behind.
    if (!FMetadataList->GetMetadata(fileName))
        QFile::remove(fileName);
}

void TTaviroMainViewModel::acFileNewMemoryExecute(QObject *)
{
    OpenDatabaseWithAlias(QStringLiteral(":memory:"), QString(), QByteArray(), false);
}

void TTaviroMainViewModel::acFileOpenExecute(QObject *)
{
    QString fileName;
    if (!chooseDatabaseFile(true, fileName))
        return;
    QString alias;
    if (!resolveAlias(fileName, alias))
        return;
    try {
        OpenDatabaseWithAlias(fileName, alias, QByteArray(), false);
        return;
    } catch (const Exception &) {
        if (!SupportsEncryption())
            throw;
    }
    QByteArray key = defaultKey();
    for (;;) {
        try {
            OpenDatabaseWithAlias(fileName, alias, key, false);
            return;
        } catch (const ESQLiteException &e) {
            if (!isNotADatabase(e))
                throw;
        }
        if (!askForKey(fileName, QStringLiteral("TTaviroMainViewModel.acFileOpenExecute"), key))
            return;
    }
}

void TTaviroMainViewModel::acFileOpenDemoExecute(QObject *)
{
    OpenDatabaseWithAlias(EnsureDemoDatabase(), QString(), QByteArray(), false);
}

void TTaviroMainViewModel::OpenRecentDatabase(QObject *, const QString &FileName)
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

void TTaviroMainViewModel::DropFile(QObject *, const QString &FileName)
{
    if (SameTextAscii(QFileInfo(FileName).suffix(), QLatin1String("sql"))) {
        OpenSQLFile(FileName);
        return;
    }
    if (!IsDatabaseFile(FileName))
        return;
    const bool shift = IsShiftDown ? IsShiftDown() : shiftHeld();
    if (shift && FMetadataList->Database(FMetadataList->CurrentMetadata()))
        AttachDatabaseFile(FileName);
    else
        OpenDatabase(FileName, QString(), false);
}

void TTaviroMainViewModel::acFileCloseExecute(QObject *)
{
    TDLSQLiteMetadata *metadata = FMetadataList->CurrentMetadata();
    if (!metadata)
        return;
    // Closing would end the transaction and drop the edits without a word.
    if (TDLSQLiteDatabaseExt *db = metadata->Database())
        if (!queryPendingEdits(db) || !queryTransactions(db))
            return;
    clearColumnsCache(metadata->AliasName());
    FMetadataList->CloseCurrentDatabase();
}

void TTaviroMainViewModel::acFileCloseAllExecute(QObject *)
{
    if (!queryPendingEdits() || !queryTransactions())
        return;
    if (TColumnsCache *cache = GetSettings().GetColumnsCache())
        cache->Clear();
    FMetadataList->CloseAllDatabases();
}

void TTaviroMainViewModel::acFileRenameAliasExecute(QObject *)
{
    TDLSQLiteDatabaseExt *db = FMetadataList->Database(FMetadataList->CurrentMetadata());
    if (!db)
        return;
    const QString previous = db->AliasName();
    QString alias = previous;
    if (!PickAlias(alias, OpenAliases()) || alias.trimmed().isEmpty())
        return;
    if (TColumnsCache *cache = GetSettings().GetColumnsCache())
        cache->RenameAlias(previous, alias);
    // The query-builder layout is kept by alias too.
    const QString layout = FMetadataList->GetLayout(previous);
    db->SetAliasName(alias);
    if (!layout.isEmpty())
        FMetadataList->SetLayout(alias, layout);
    UpdateDatabaseDescription();
}

void TTaviroMainViewModel::acFileAttachExecute(QObject *)
{
    TDLSQLiteDatabaseExt *db = FMetadataList->Database(FMetadataList->CurrentMetadata());
    if (!db || !db->Connected())
        return;
    QString fileName;
    if (chooseDatabaseFile(true, fileName))
        AttachDatabaseFile(fileName);
}

void TTaviroMainViewModel::acFileDetachExecute(QObject *)
{
    TDLSQLiteDatabaseExt *db = FMetadataList->Database(FMetadataList->CurrentMetadata());
    if (!db || !db->Connected())
        return;
    TSelectAttachedDatabase choice;
    auto context = std::make_shared<TSelectAttachedDatabaseContext>();
    context->Aliases = attachedSchemas(*db);
    if (EditObjectInDialog(&choice, context) && !choice.Alias().isEmpty())
        db->Detach(choice.Alias());
}

void TTaviroMainViewModel::acFileExitExecute(QObject *)
{
    FOnClose.Invoke(this);
}

} // namespace taviro
