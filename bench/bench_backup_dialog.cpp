// The backup dialog's copy of a database, run as the dialog runs it (its progress, the window's
// turns and the clean-up), beside the sqlite3 shell's ".backup" of the same file in the same run.
#include "BenchSQLite.h"

#include "Taviro.Backup.h"
#include "Vmx.SQLite3.Database.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Seconds the dialog's copy needs, or a negative number when it did not complete.
double dialogBackup(vmx::TSQLite3Driver &driver, const QString &source, const QString &dest)
{
    vmx::TDLSQLiteDatabase db(&driver);
    db.SetFileName(source);
    db.Open();
    taviro::TBackupDatabase backup(&db);
    backup.Show();
    backup.SetFileName(dest);
    bench::Timer timer;
    // The copy runs apart; this thread runs its loop as the dialog's would.
    backup.Start();
    while (backup.Running())
        testsupport::waitForEvents(50);
    const double seconds = timer.seconds();
    return backup.ProgressText() == QStringLiteral("Backup complete!") ? seconds : -1;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWithSQLite(argc, argv, [](vmx::TSQLite3Driver &driver, bool quick) {
        const QString shell = bench::sqliteShell();
        if (shell.isEmpty())
            return 1;
        const QString source = bench::blobFixture(driver, quick ? 2 : 1000);
        if (source.isEmpty())
            return 1;
        QTemporaryDir dir;
        // The source is read from the page cache by both: one untimed read first. The two run
        // in turn and the best round of each counts, so a burst of load elsewhere on the
        // machine does not land on one side only.
        bench::shellBackup(shell, source, dir.filePath(QStringLiteral("warm.db")));
        QFile::remove(dir.filePath(QStringLiteral("warm.db")));
        double shellSeconds = 1e300, dialogSeconds = 1e300;
        for (int round = 0; round < (quick ? 1 : 3); ++round) {
            const QString shellCopy = dir.filePath(QStringLiteral("shell.db"));
            const QString dialogCopy = dir.filePath(QStringLiteral("dialog.db"));
            const double s = bench::shellBackup(shell, source, shellCopy);
            const double d = dialogBackup(driver, source, dialogCopy);
            if (s < 0 || d < 0) {
                std::fprintf(stderr, "a backup failed (shell %g, dialog %g)\n", s, d);
                return 1;
            }
            shellSeconds = std::min(shellSeconds, s);
            dialogSeconds = std::min(dialogSeconds, d);
            QFile::remove(shellCopy);
            QFile::remove(dialogCopy);
        }
        bench::report(quick ? "backup_dialog_2mb" : "backup_dialog_1gb", dialogSeconds, "s", shellSeconds, "<=1.2");
        // The quick form is a smoke test of a sanitizer build: its figure judges nothing.
        return quick || dialogSeconds <= 1.2 * shellSeconds ? 0 : 1;
    });
}
