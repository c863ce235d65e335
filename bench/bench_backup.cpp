// The connection's online backup of a database file beside the sqlite3 shell's ".backup" of the
// same file, and beside a plain copy of the file, in the same run.
#include "BenchSQLite.h"

#include "Vmx.SQLite3.Database.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace {

double ourBackup(vmx::TSQLite3Driver &driver, const QString &source, const QString &dest, int &rc)
{
    vmx::TDLSQLiteDatabase db(&driver);
    db.SetFileName(source);
    db.Open();
    bench::Timer timer;
    rc = db.Backup(dest, [](int, int, bool &) {});
    return timer.seconds();
}

double fileCopy(const QString &source, const QString &dest)
{
    bench::Timer timer;
    if (!QFile::copy(source, dest))
        return -1;
    // Durable like the two backups, which sync their destination when they commit.
    QFile f(dest);
    if (f.open(QIODevice::ReadWrite))
        ::fdatasync(f.handle());
    return timer.seconds();
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWithSQLite(argc, argv, [](vmx::TSQLite3Driver &driver, bool quick) {
        const QString shell = bench::sqliteShell();
        if (shell.isEmpty())
            return 1;
        QTemporaryDir dir;
        // About 100 MB (the size the figures are named after), or 2 MB for the smoke run.
        const QString source = bench::blobFixture(driver, quick ? 2 : 103);
        if (source.isEmpty())
            return 1;
        const double megabytes = QFileInfo(source).size() / 1e6;
        // Both read the source from the page cache: one untimed read first. Each way runs in
        // turn, and the best of the rounds counts, so that a burst of load on the machine
        // does not land on one side only.
        fileCopy(source, dir.filePath(QStringLiteral("warm.db")));
        double shellSeconds = 1e300, ourSeconds = 1e300, copySeconds = 1e300;
        int backupResult = 0;
        for (int round = 0; round < (quick ? 1 : 3); ++round) {
            for (const char *name : {"shell.db", "ours.db", "copy.db"})
                QFile::remove(dir.filePath(QString::fromLatin1(name)));
            shellSeconds = std::min(shellSeconds, bench::shellBackup(shell, source, dir.filePath(QStringLiteral("shell.db"))));
            int result = -1;
            ourSeconds = std::min(ourSeconds, ourBackup(driver, source, dir.filePath(QStringLiteral("ours.db")), result));
            if (result != 0)
                backupResult = result;
            copySeconds = std::min(copySeconds, fileCopy(source, dir.filePath(QStringLiteral("copy.db"))));
        }
        if (shellSeconds < 0 || copySeconds < 0 || backupResult != 0) {
            std::fprintf(stderr, "a backup failed (shell %g, copy %g, ours rc %d)\n", shellSeconds, copySeconds,
                         backupResult);
            return 1;
        }
        const std::string size = std::to_string(int(megabytes + 0.5)) + "mb";
        bench::report("backup_vs_shell_" + size, ourSeconds, "s", shellSeconds, "<=1.5");
        bench::report("backup_vs_file_copy_" + size, megabytes / ourSeconds, "MB/s", megabytes / copySeconds, ">=0.1");
        return 0;
    });
}
