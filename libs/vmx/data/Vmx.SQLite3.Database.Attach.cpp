#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Backup.h"

#include "Vmx.SQLite3.Database.Internal.h"
#include "Vmx.Data.SqlLiterals.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.System.DataConversion.h"
#include "Vmx.System.FileTools.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sys/stat.h>

namespace vmx {

namespace {

// Between two tries while another connection writes to the source.
constexpr int kBusyWaitMs = 50;
// Pages per step: small enough that the progress callback keeps the window responsive.
constexpr int kPagesPerStep = 5;
// Busy steps in a row before the backup gives up: about 10 s of waiting. A destination that
// another connection holds stays held as long as that program likes.
constexpr int kMaxBusySteps = 200;

// Both names lead to one file, through links of either kind too.
bool SameFileOnDisk(const QString &A, const QString &B)
{
    struct stat a, b;
    return ::stat(QFile::encodeName(A).constData(), &a) == 0 && ::stat(QFile::encodeName(B).constData(), &b) == 0
           && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QString AttachStatement(const QString &FileName, const QString &Alias)
{
    return QStringLiteral("attach %1 as %2").arg(TextToSQLLiteral(FileName), QuoteIdentifier(Alias));
}

} // namespace

void TDLSQLiteDatabase::Attach(const QString &FileName, const QString &Alias, const QByteArray &EncryptionKey)
{
    // Execute keeps the key dictionary and the schema list in step with the statement, and its
    // error texts never show a key literal.
    const QString attach = AttachStatement(FileName, Alias);
    if (!EncryptionKey.isEmpty()) {
        Execute(attach + QStringLiteral(" key ") + BytesToBlobLiteral(EncryptionKey));
        return;
    }
    try {
        Execute(attach);
        return;
    } catch (const Exception &) {
        // A key-capable library attaches a plain file to an encrypted main database only with
        // an explicit empty key; when the first try failed for another reason, the second
        // fails the same way and its error is the one the caller sees.
    }
    Execute(attach + QStringLiteral(" key ''"));
}

void TDLSQLiteDatabase::Detach(const QString &Alias)
{
    Execute(QStringLiteral("detach %1").arg(QuoteIdentifier(Alias)));
}

void CheckBackupPossible(const TDLSQLiteDatabase &Database, const QString &FileName)
{
    // The backup API copies pages as they are stored: an encrypted main database would land
    // in the destination in a form no key could open.
    if (!Database.EncryptionKeys(QStringLiteral("main")).isEmpty())
        throw Exception(QStringLiteral("Cannot backup encrypted database"));
    TSQLite3Driver &d = *Database.SQLite3Driver();
    if (!d.sqlite3drv_supports_backup())
        throw Exception(QStringLiteral("SQLite library does not support the online backup API"));
    Database.CheckConnected();
    // The destination's lock would wait for the source's, which this very backup holds.
    if (SameFileOnDisk(Database.FileName(), FileName))
        throw Exception(QStringLiteral("Cannot backup database to its own file"));
    // Another database open in the program, or a journal, log or shared memory of one: SQLite
    // would take it for a database of its own and write pages into it.
    CheckFileFreeToReplace(FileName);
    // Pages this connection has written but not committed would be copied half-way, and the
    // source's lock can never be had by the backup while the connection holds it. Asked in a
    // turn: the library answers only once a step another thread runs on the handle returns.
    const TDLSQLiteDatabase::THandleTurn turn(Database);
    if (d.sqlite3_txn_state ? d.sqlite3_txn_state(Database.Handle(), "main") == SQLITE_TXN_WRITE : Database.InTransaction())
        throw Exception(QStringLiteral("Cannot backup database in a write transaction"));
}

int TDLSQLiteDatabase::Backup(const QString &FileName, const TProgressProc &Progress,
                              const std::function<void(int Milliseconds)> &Wait)
{
    CheckBackupPossible(*this, FileName);
    TSQLite3Driver &d = *FSQLite3Driver;
    const bool existed = QFileInfo::exists(FileName);
    int result = SQLITE_OK;
    {
        sqlite3 *dest = nullptr;
        const int openResult = d.sqlite3_open_v2(QFile::encodeName(FileName).constData(), &dest,
                                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                                 nullptr);
        struct CloseAtEnd
        {
            TSQLite3Driver &d;
            sqlite3 *db;
            ~CloseAtEnd()
            {
                if (db)
                    d.sqlite3_close(db);
            }
        } closeAtEnd{d, dest};
        if (openResult != SQLITE_OK)
            return openResult;

        bool stopped = false;
        bool gaveUp = false;
        sqlite3_backup *backup = d.sqlite3_backup_init(dest, "main", FDB, "main");
        if (backup) {
            struct FinishAtEnd
            {
                TSQLite3Driver &d;
                sqlite3_backup *backup;
                ~FinishAtEnd() { d.sqlite3_backup_finish(backup); }
            } finishAtEnd{d, backup};
            int busySteps = 0;
            for (;;) {
                const int rc = d.sqlite3_backup_step(backup, kPagesPerStep);
                bool stop = false;
                if (Progress)
                    Progress(d.sqlite3_backup_remaining(backup), d.sqlite3_backup_pagecount(backup), stop);
                if (stop) {
                    stopped = rc != SQLITE_DONE;
                    break;
                }
                if (rc == SQLITE_OK) {
                    busySteps = 0;
                    continue;
                }
                if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
                    break;
                if (++busySteps > kMaxBusySteps) {
                    gaveUp = true;
                    break;
                }
                // Only a file that another connection holds is worth waiting for; a step that
                // copied its pages goes straight on to the next one.
                if (Wait)
                    Wait(kBusyWaitMs);
                else
                    QThread::msleep(kBusyWaitMs);
            }
        }
        // sqlite3_backup_finish has left the outcome of the whole copy on the destination
        // handle; a copy that was stopped or given up is not complete whatever that says.
        result = stopped ? SQLITE_ABORT : gaveUp ? SQLITE_BUSY : d.sqlite3_errcode(dest);
    }
    // A file this backup made and could not finish is of no use to anyone. A file that was
    // there before keeps its old content: the unfinished copy into it was rolled back.
    if (result != SQLITE_OK && !existed)
        QFile::remove(FileName);
    return result;
}

} // namespace vmx
