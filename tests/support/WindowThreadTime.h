#pragma once
// How long the window's thread kept a caller waiting, counted in that thread's own time rather
// than on the wall clock: a machine busy with other processes stretches the wall time of every
// wait, but gives the window's thread no more work to do.
//
// The thread's own time is the processor time it spends (work that does not return to the
// event loop, however long a busy machine makes it last) plus the time in which it is blocked
// on something else (a lock, another thread, a sleep) while an idle event loop of this process
// answers within a quarter second (a machine too busy to run this process delays that loop as
// well), and a wait for the disk only while a read and a synced write of a file of this
// process's own answer as promptly (a disk busy with other processes' work, as under parallel
// tests, delays them as well). Time the thread only waits for a processor counts for nothing.
//
// A span of that time is read as the difference of two readings of OwnMs, taken on any thread.
#include <QString>

#include <functional>
#include <memory>
#include <pthread.h>

class QObject;

namespace testsupport {

class TWindowThreadTime
{
public:
    // Made on the window's thread, which it then judges. DiskReferenceFile: a file of 8 MB that
    // this process reads and writes to tell how promptly the disk answers (made if missing,
    // kept for the next run); by default one beside the test program.
    explicit TWindowThreadTime(const QString &DiskReferenceFile = QString());
    ~TWindowThreadTime();
    TWindowThreadTime(const TWindowThreadTime &) = delete;
    TWindowThreadTime &operator=(const TWindowThreadTime &) = delete;

    // The thread's own time since this judge was made, in ms: CpuMs() + BlockedMs().
    double OwnMs() const;
    // The processor time the thread has spent since then.
    double CpuMs() const;
    // The time since then in which it was blocked while this process and the disk answered.
    double BlockedMs() const;
    pthread_t Thread() const;

    // Posts a call to Receiver, an object of the window's thread, that hands Served how long it
    // waited there, in this judge's time. The wait is taken from the moment the call is queued,
    // not from before: a poster that the machine holds between the two would count the window's
    // idle time as a wait. Callable from any thread; this judge must outlive the call.
    void Post(QObject *Receiver, std::function<void(double WaitedMs)> Served) const;

private:
    class TSampler;
    std::unique_ptr<TSampler> m;
};

} // namespace testsupport
