#pragma once
// One long piece of work run on another thread while the calling thread stays its own: it is
// called back every few milliseconds to serve its window and to pass a Stop on, and it gets
// the work's failure back once the work has ended.
#include <functional>

namespace vmx {

// Runs Work on a thread of a pool (one that waits for work, or a new one while every thread is
// busy, as with work run apart inside another's wait) and calls Poll on this thread every 10 ms
// until Work has ended. How a Stop reaches Work is the caller's own: Poll sets what Work reads,
// or interrupts its connection. Returns only once Work has ended, since Work may use the
// caller's frame; Work's exception is thrown here then, on the caller's thread. When Poll
// throws, Abandon (if given; it must not throw) is called to make Work end soon, Work is
// waited for, and Poll's exception goes on.
void RunApart(const std::function<void()> &Work, const std::function<void()> &Poll,
              const std::function<void()> &Abandon = {});

} // namespace vmx
