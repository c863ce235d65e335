#pragma once
// One long piece of work of a dialog (a backup, a repair, rows generated) on a thread of its
// own, while the dialog's thread goes back to its own event loop at once. The work tells its
// progress and asks for what only the dialog's thread may do through calls queued to that
// thread; its end arrives there the same way. Nothing of the dialog's thread waits for the work
// but the destruction of a run that is still going, which stops it first.
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vmx {

class TWorkApart : public QObject
{
    Q_OBJECT
public:
    explicit TWorkApart(QObject *parent = nullptr);
    // A run still going is stopped (Stop) and waited for: whatever it uses must be left alone.
    ~TWorkApart() override;

    // Runs Work on a thread of its own and returns at once. Finished is called on this object's
    // thread, as a queued call, once Work has returned, with Work's exception (nullptr when none).
    // Raises when a run is still going.
    void Start(std::function<void()> Work, std::function<void(std::exception_ptr Failure)> Finished);
    // From Start until Finished has been called.
    bool Running() const { return FRunning; }
    // Asks the work to end soon: StopRequested answers true from now on, and OnStop (when set)
    // is called on this thread (to interrupt a statement, say). Does not wait.
    void Stop();
    bool StopRequested() const { return FShared->Stop.load(); }
    // The same, as a flag the work may hand to what reads one (a statement's stop).
    const std::atomic<bool> &StopFlag() const { return FShared->Stop; }
    std::function<void()> OnStop;

    // Calls for the work, from its own thread.
    // Call runs on this object's thread as a queued call; dropped when the object is gone.
    void Post(std::function<void()> Call);
    // Call runs on this object's thread and the work waits for it; false (Call not run, or its
    // end not waited for) once the run is given up by the object's destruction. Call's exception
    // is raised here, on the work's thread.
    bool Ask(std::function<void()> Call);

private:
    struct TShared
    {
        std::mutex Mutex;
        std::condition_variable Changed;
        std::atomic<bool> Stop{false};
        bool WorkDone = false;
        bool GivenUp = false;
    };
    void Join();

    std::shared_ptr<TShared> FShared;
    std::thread FThread;
    bool FRunning = false;
};

} // namespace vmx
