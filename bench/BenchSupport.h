#pragma once
// Shared helpers of the benchmark programs: argument handling and the one output line
// that scripts compare over time.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace bench {

inline bool quickMode(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--quick") == 0)
            return true;
    return false;
}

// BENCH <name> value=<number> unit=<unit> ref=<number> ratio=<value/ref> goal=<bound>
inline void report(const std::string &name, double value, const std::string &unit, double ref,
                   const std::string &goal)
{
    const double ratio = ref != 0 ? value / ref : 0;
    std::printf("BENCH %s value=%.6g unit=%s ref=%.6g ratio=%.3f goal=%s\n", name.c_str(), value,
                unit.c_str(), ref, ratio, goal.c_str());
    std::fflush(stdout);
}

class Timer
{
public:
    Timer() : m_start(std::chrono::steady_clock::now()) {}
    double seconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    }

private:
    std::chrono::steady_clock::time_point m_start;
};

} // namespace bench
