/*
 * Checks change detection on real files in temporary folders, first as a plain comparison of two
 * file snapshots and then through a running watcher. The watcher tests name a target, set a
 * callback, start the watcher and then change the disk, because only changes after the start are
 * expected to be reported. Reports arrive later than the write that caused them, so the tests wait
 * for a counter or a recorded size before the next step. Without that wait, neighbouring changes
 * could merge into one report and the counts would not hold.
 */
#include "TestSupport.h"
#include "ThreadTestSupport.h"
#include "Vmx.FileNotification.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>

using namespace vmx;
using testing_support::TempDir;
using testing_support::waitUntil;

namespace {

// Creates the file when it is missing, and adds one byte by default, so a file's size tells how
// many appends it has had. A failed ASSERT leaves only this helper; the calling test is marked as
// failed but runs on.
void append(const QString &fileName, const QByteArray &bytes = "x")
{
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::Append));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// UTIME_OMIT leaves the access time alone. The nanoseconds are set to zero, so two calls with the
// same seconds give exactly the same modification time.
void setModifiedSeconds(const QString &fileName, time_t seconds)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(fileName).constData(), times, 0), 0);
}

} // namespace

TEST(FileChanged, ComparesOnlyWhatTheFilterSelects)
{
    TempDir dir;
    const QString file = dir.file(QStringLiteral("watched.db"));
    const QString sibling = dir.file(QStringLiteral("other.db"));
    append(file);
    const TVmxFileNotifyOptions defaults = foNotifyFilename | foNotifyLastWrite;
    FileSnapshot snapshot = TakeFileSnapshot(file);
    EXPECT_TRUE(snapshot.Exists);

    EXPECT_FALSE(FileChanged(file, defaults, snapshot));
    append(sibling);
    EXPECT_FALSE(FileChanged(file, defaults, snapshot));

    // The two modes differ from each other, so the second chmod is a real change whichever mode
    // the snapshot holds by then.
    ASSERT_EQ(chmod(QFile::encodeName(file).constData(), 0600), 0);
    EXPECT_FALSE(FileChanged(file, defaults, snapshot)); // attributes are not asked for
    ASSERT_EQ(chmod(QFile::encodeName(file).constData(), 0640), 0);
    EXPECT_TRUE(FileChanged(file, defaults | foNotifyAttributes, snapshot));
    EXPECT_FALSE(FileChanged(file, defaults | foNotifyAttributes, snapshot)); // snapshot replaced

    // This time lies in January 1970, far from the time of the first write, so the change shows
    // however coarse the file system's time stamps are.
    setModifiedSeconds(file, 1000000);
    EXPECT_TRUE(FileChanged(file, defaults, snapshot));
    append(file);
    setModifiedSeconds(file, 1000000); // same time, larger file
    // The file has grown from 1 to 2 bytes, but size is not in the filter. This call must also
    // leave the old size in the snapshot: had it stored 2, the next call would compare 2 with 2
    // and miss the change.
    EXPECT_FALSE(FileChanged(file, defaults, snapshot));
    EXPECT_TRUE(FileChanged(file, defaults | foNotifySize, snapshot));

    ASSERT_TRUE(QFile::remove(file));
    EXPECT_TRUE(FileChanged(file, {}, snapshot)); // existence counts whatever the filter
    // For a deleted file the stored snapshot equals a default one, so asking again finds missing
    // against missing and reports nothing.
    EXPECT_EQ(snapshot, FileSnapshot{});
    EXPECT_FALSE(FileChanged(file, {}, snapshot));
    append(file);
    EXPECT_TRUE(FileChanged(file, {}, snapshot));
}

// A new value on one side clears the other, but setting the value already held is no change and
// clears nothing. The watcher is not started here, so the real folders named are never watched.
TEST(FileNotification, DirectoryAndFileNameExcludeEachOther)
{
    TVmxFileNotification watcher;
    EXPECT_EQ(watcher.Options(), foNotifyFilename | foNotifyDirname | foNotifyLastWrite);
    EXPECT_FALSE(watcher.Subtree());
    watcher.SetDirectory(QStringLiteral("/tmp"));
    watcher.SetFileName(QStringLiteral("/tmp/a.db"));
    EXPECT_EQ(watcher.Directory(), QString());
    watcher.SetDirectory(QStringLiteral("/var"));
    EXPECT_EQ(watcher.FileName(), QString());
    watcher.SetDirectory(QStringLiteral("/var"));
    EXPECT_EQ(watcher.Directory(), QStringLiteral("/var"));
    watcher.SetFileName(QString()); // the same (empty) value: nothing changes
    EXPECT_EQ(watcher.Directory(), QStringLiteral("/var"));
}

TEST(FileNotification, OneFileReportsEachBurstOnceAndIgnoresSiblings)
{
    TempDir dir;
    const QString file = dir.file(QStringLiteral("watched.db"));
    append(file);
    TVmxFileNotification watcher;
    watcher.SetFileName(file);
    // Appends in quick succession can fall on the same time stamp; with size in the filter they
    // still count as changes.
    watcher.SetOptions(watcher.Options() | foNotifySize);
    // The size of the file at each report tells the reports apart.
    QList<qint64> reportedSizes;
    QThread *ranOn = nullptr;
    // The size is read when the callback runs, not when the write happened, so one report after
    // the whole burst sees the final size.
    watcher.SetOnChanged([&] {
        reportedSizes << TakeFileSnapshot(file).Size;
        ranOn = QThread::currentThread();
    });
    watcher.Start();
    watcher.Start(); // one watcher only
    EXPECT_TRUE(watcher.Enabled());

    for (int i = 0; i < 20; ++i)
        append(dir.file(QStringLiteral("other.db")));
    // The file starts with 1 byte, so the burst ends at 21. The later writes of one and two bytes
    // give 22 and 24, and the exact list 21, 22, 24 leaves no room for a second report of the
    // burst or one caused by the sibling.
    for (int i = 0; i < 20; ++i)
        append(file);
    ASSERT_TRUE(waitUntil([&] { return reportedSizes.contains(21); }));
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());

    // The watcher reads its notices in order: once the report of a later write has come, every
    // notice of the burst has been dealt with.
    append(file);
    ASSERT_TRUE(waitUntil([&] { return reportedSizes.contains(22); }));
    append(file, "yy");
    ASSERT_TRUE(waitUntil([&] { return reportedSizes.contains(24); }));
    EXPECT_EQ(reportedSizes, (QList<qint64>{21, 22, 24}));

    watcher.Stop();
    watcher.Stop();
    EXPECT_FALSE(watcher.Enabled());
}

TEST(FileNotification, DeletionAndRecreationAreTwoChanges)
{
    TempDir dir;
    const QString file = dir.file(QStringLiteral("watched.db"));
    append(file);
    TVmxFileNotification watcher;
    watcher.SetFileName(file);
    int changes = 0;
    watcher.SetOnChanged([&] { ++changes; });
    watcher.SetEnabled(true);
    ASSERT_TRUE(QFile::remove(file));
    // The deletion must be reported before the file comes back; otherwise a single comparison
    // could find the file present again and count one change instead of two.
    ASSERT_TRUE(waitUntil([&] { return changes == 1; }));
    append(file);
    ASSERT_TRUE(waitUntil([&] { return changes == 2; }));
    watcher.SetEnabled(false);
}

TEST(FileNotification, FolderWatchSeesNewFilesAndWithSubtreeNewSubfolders)
{
    TempDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("sub")));
    TVmxFileNotification watcher;
    watcher.SetDirectory(dir.path());
    watcher.SetSubtree(true);
    int changes = 0;
    watcher.SetOnChanged([&] { ++changes; });
    watcher.Start();

    append(dir.file(QStringLiteral("sub/inner.txt")));
    // At least, not exactly: creating and filling a file may lead to more than one report for a
    // folder, so the test relies only on the count growing.
    ASSERT_TRUE(waitUntil([&] { return changes >= 1; }));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("sub/new")));
    // Waiting for the new folder's own report gives the watcher time to take that folder in before
    // a file is written inside it.
    ASSERT_TRUE(waitUntil([&] { return changes >= 2; }));
    const int seen = changes;
    append(dir.file(QStringLiteral("sub/new/deep.txt")));
    ASSERT_TRUE(waitUntil([&] { return changes > seen; }));
}

TEST(FileNotification, AFolderThatCannotBeWatchedIsLogged)
{
    CapturedLog log;
    TempDir dir;
    TVmxFileNotification watcher;
    watcher.SetDirectory(dir.file(QStringLiteral("missing")));
    watcher.Start();
    // A failed watch does not switch the watcher off: it stays enabled until Stop, and the failure
    // shows only in the log. The log collects over the whole test, so the second start raises the
    // count from 1 to 2.
    EXPECT_TRUE(watcher.Enabled());
    EXPECT_EQ(log.linesWith(QStringLiteral("Cannot watch \"") + dir.file(QStringLiteral("missing")) + u'"').size(), 1);
    watcher.Stop();

    // One file in a missing folder: the folder is what cannot be watched.
    watcher.SetFileName(dir.file(QStringLiteral("missing/x.db")));
    watcher.Start();
    EXPECT_EQ(log.linesWith(QStringLiteral("Cannot watch \"") + dir.file(QStringLiteral("missing")) + u'"').size(), 2);
}

TEST(FileNotification, AThrowingHandlerIsReportedAndWatchingGoesOn)
{
    CapturedExceptions captured;
    TempDir dir;
    const QString file = dir.file(QStringLiteral("watched.db"));
    append(file);
    // Held by pointer so that the test can destroy it at a chosen moment, while the counter and
    // the captured exceptions used by its callback are still alive.
    auto watcher = std::make_unique<TVmxFileNotification>();
    watcher->SetFileName(file);
    watcher->SetOptions(foNotifySize);
    int changes = 0;
    watcher->SetOnChanged([&] {
        if (++changes == 1)
            throw Exception(QStringLiteral("change failed"));
    });
    watcher->Start();
    append(file);
    ASSERT_TRUE(waitUntil([&] { return changes == 1; }));
    append(file);
    ASSERT_TRUE(waitUntil([&] { return changes == 2; }));
    EXPECT_EQ(captured.messages(), QStringList{QStringLiteral("change failed")});
    // Destroyed while watching, with notices possibly still on their way.
    append(file);
    watcher.reset();
    // Runs whatever was queued before the destruction; a notice that still reached the deleted
    // watcher would show up here.
    testing_support::processPendingEvents();
}
