#pragma once
// The processor time the calling thread has had, in ms. Asked on the window's thread, it judges
// whether the window answered by the work that thread did, not by the time a busy machine gave
// the process nothing.
#include <ctime>

namespace testsupport {

inline double threadCpuMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

} // namespace testsupport
