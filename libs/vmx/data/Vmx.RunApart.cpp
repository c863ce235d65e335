#include "Vmx.RunApart.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vmx {

namespace {

// Threads that each run one piece of work at a time and wait for the next once it is over: a
// thread started and ended for every served step cost the window more than the step of a small
// read. Work asked for while every thread is busy (work run apart inside another's wait) gets
// a new thread. They end with the process.
class TApartThreads
{
public:
    static TApartThreads &instance()
    {
        static TApartThreads threads;
        return threads;
    }

    // Runs work on a thread that waits for one, or on a new one, and then done, once that
    // thread waits again: work asked for right after done finds it. Does not wait for them.
    // Neither may throw.
    void run(std::function<void()> work, std::function<void()> done)
    {
        TThread *thread = nullptr;
        {
            std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                thread = m_idle.back();
                m_idle.pop_back();
            } else {
                m_threads.push_back(std::make_unique<TThread>());
                thread = m_threads.back().get();
                thread->thread = std::thread([this, thread] { loop(*thread); });
            }
        }
        {
            std::lock_guard lock(thread->mutex);
            thread->work = std::move(work);
            thread->done = std::move(done);
        }
        thread->wake.notify_one();
    }

    ~TApartThreads()
    {
        for (const auto &thread : m_threads) {
            {
                std::lock_guard lock(thread->mutex);
                thread->quit = true;
            }
            thread->wake.notify_one();
            thread->thread.join();
        }
    }

private:
    struct TThread
    {
        std::thread thread;
        std::mutex mutex;
        std::condition_variable wake;
        std::function<void()> work, done;
        bool quit = false;
    };

    void loop(TThread &thread)
    {
        for (;;) {
            std::function<void()> work, done;
            {
                std::unique_lock lock(thread.mutex);
                thread.wake.wait(lock, [&] { return thread.work || thread.quit; });
                if (!thread.work)
                    return;
                work = std::exchange(thread.work, nullptr);
                done = std::exchange(thread.done, nullptr);
            }
            work();
            {
                std::lock_guard lock(m_mutex);
                m_idle.push_back(&thread);
            }
            done();
        }
    }

    std::mutex m_mutex;
    std::vector<std::unique_ptr<TThread>> m_threads;
    std::vector<TThread *> m_idle;
};

} // namespace

void RunApart(const std::function<void()> &Work, const std::function<void()> &Poll, const std::function<void()> &Abandon)
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr failure;
    TApartThreads::instance().run(
        [&] {
            try {
                Work();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        [&] {
            // Told under the lock: once it is let go, this frame may be gone.
            std::lock_guard lock(mutex);
            done = true;
            finished.notify_one();
        });
    const auto ended = [&](std::chrono::milliseconds within) {
        std::unique_lock lock(mutex);
        return finished.wait_for(lock, within, [&] { return done; });
    };
    try {
        while (!ended(std::chrono::milliseconds(10)))
            Poll();
    } catch (...) {
        if (Abandon)
            Abandon();
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return done; });
        throw;
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace vmx
