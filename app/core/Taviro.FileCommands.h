#pragma once
// The commands that bring database files into the open-database list and take them out again:
// new, open (with the retries for encrypted files), recent, dropped, demo, attach, detach,
// rename, close.
#include <QString>
#include <QStringList>

#include <functional>

class QByteArray;

namespace vmx {
class TDLSQLiteDatabase;
} // namespace vmx

namespace taviro {

class TMetadataList;

// What the file commands need of the main window besides its open-database list.
struct TFileCommandsContext
{
    // Whether the loaded library can open encrypted files (a key is asked for only then).
    std::function<bool()> SupportsEncryption;
    // Whether what is open on the connection (on every connection when null) may go: edits not
    // posted and open transactions are asked about first.
    std::function<bool(const vmx::TDLSQLiteDatabase *Only)> MayClose;
    // A script file dropped on the window.
    std::function<void(const QString &FileName)> OpenSQLFile;
    // Whether Shift is held while a file is dropped; unset, the keyboard is asked.
    std::function<bool()> IsShiftDown;
    // The current database's alias has changed.
    std::function<void()> AliasRenamed;
};

class TFileCommands
{
public:
    TFileCommands(TMetadataList &Databases, TFileCommandsContext Context);

    // The one routine every open goes through: a file not open yet, or the in-memory
    // database, gets an alias when none is given (nothing opens when the user cancels it);
    // the open database becomes current and the file goes to the top of the recent list.
    void OpenDatabaseWithAlias(const QString &FileName, const QString &Alias, const QByteArray &EncryptionKey,
                               bool OpenReadOnly);
    // Opens with the typed keys as long as the file answers that it is encrypted: each key the
    // user types is tried, then the default key; Cancel ends silently.
    void OpenDatabase(const QString &FileName, const QString &Alias, bool OpenReadOnly);
    // The aliases of the open databases, in list order.
    QStringList OpenAliases() const;
    // Alias receives the unique proposal for the file, taken at once with UseDefaultAlias on,
    // else confirmed or changed by the user; false when the user cancelled.
    bool ChooseAlias(const QString &FileName, QString &Alias, const QStringList &ExistingNames);
    bool PickAlias(QString &Alias, const QStringList &ExistingNames);
    void AttachDatabaseFile(const QString &FileName);

    void FileNew();
    // Asks for a new key twice and encrypts the current database with it (an empty key makes
    // the file plain). The key is handed to the library and kept nowhere but in the connection.
    void ChangeKey();
    // Creates the empty file and opens it, as New Database does once a name is chosen.
    void NewDatabase(const QString &fileName);
    void FileNewMemory();
    void FileOpen();
    void FileOpenDemo();
    // A missing file is said so; an encrypted one is tried with the default key as well.
    void OpenRecentDatabase(const QString &FileName);
    // A script goes to an SQL tab; a database file opens, or with Shift held is attached to
    // the current database.
    void DropFile(const QString &FileName);
    void FileClose();
    void FileCloseAll();
    void FileRenameAlias();
    void FileAttach();
    void FileDetach();

    // Whether Shift is held on the keyboard; never without a GUI application (tools, tests).
    static bool ShiftHeld();

private:
    bool resolveAlias(const QString &fileName, QString &alias);
    // TypedBefore: the key the user typed last did not open the file.
    bool askForKey(const QString &fileName, const QString &caller, bool typedBefore, QByteArray &key);
    void clearColumnsCache(const QString &alias);

    TMetadataList &FDatabases;
    TFileCommandsContext FContext;
};

} // namespace taviro
