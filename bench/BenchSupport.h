#pragma once
// Shared helpers of the benchmark programs: argument handling and the one output line
// that scripts compare over time.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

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

// Prints a figure whose goal is at most Bound times its reference; false when it misses.
inline bool reportJudged(const std::string &name, double value, const std::string &unit, double ref, double bound)
{
    char goal[32];
    std::snprintf(goal, sizeof goal, "<=%g", bound);
    report(name, value, unit, ref, goal);
    const bool met = value <= bound * ref;
    if (!met)
        std::fprintf(stderr, "%s: missed its goal\n", name.c_str());
    return met;
}

// The value after Flag on the command line ("--case grid_memory" gives "grid_memory"), or empty.
inline std::string argumentAfter(int argc, char **argv, const char *flag)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], flag) == 0)
            return argv[i + 1];
    return {};
}

// Runs this program again, as a process of its own, with Args; returns what it printed on
// standard output, or nothing when it failed. A figure of memory or of start-up measured in a
// process of its own cannot inherit what the cases before it left behind.
inline std::string runSelf(const std::vector<std::string> &args, bool *ok = nullptr)
{
    if (ok)
        *ok = false;
    int out[2];
    if (pipe(out) != 0)
        return {};
    const pid_t child = fork();
    if (child < 0) {
        close(out[0]);
        close(out[1]);
        return {};
    }
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char *> argv;
        std::string self = "/proc/self/exe";
        argv.push_back(self.data());
        std::vector<std::string> copies = args;
        for (std::string &a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0)
            break;
        text.append(buffer, size_t(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (ok)
        *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return text;
}

// The number a child printed after "Key=" (runSelf's output), or -1.
inline double childFigure(const std::string &output, const std::string &key)
{
    const std::string mark = key + "=";
    const size_t at = output.rfind(mark);
    return at == std::string::npos ? -1 : std::strtod(output.c_str() + at + mark.size(), nullptr);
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

// Seconds on the clock Id (CLOCK_THREAD_CPUTIME_ID, CLOCK_PROCESS_CPUTIME_ID, ...).
inline double clockSeconds(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Processor seconds (user and system) since it was made: of this process's threads, all of
// them, and of the child processes waited for meanwhile (a shell run as the reference). On a
// shared machine wall time is mostly waiting for a processor; these say what each side asked of it.
class ProcessCpuTimer
{
public:
    ProcessCpuTimer() : m_self(self()), m_children(children()) {}
    double seconds() const { return self() - m_self; }
    double childSeconds() const { return children() - m_children; }
    // The time on the wall meanwhile: what a copy that syncs the disk more often costs shows
    // only here.
    double wallSeconds() const { return m_wall.seconds(); }

private:
    static double self() { return clockSeconds(CLOCK_PROCESS_CPUTIME_ID); }
    static double children()
    {
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        const auto s = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        return s(usage.ru_utime) + s(usage.ru_stime);
    }
    double m_self;
    double m_children;
    Timer m_wall;
};

// One side's processor and wall seconds; negative when it gave none.
struct CpuAndWall
{
    double cpu = -1;
    double wall = -1;
    static CpuAndWall of(const ProcessCpuTimer &timer, bool child = false)
    {
        return {child ? timer.childSeconds() : timer.seconds(), timer.wallSeconds()};
    }
    // Keeps the best of each, so that a burst of load lands on neither figure alone.
    void keepBest(const CpuAndWall &other)
    {
        cpu = cpu < 0 ? other.cpu : std::min(cpu, other.cpu);
        wall = wall < 0 ? other.wall : std::min(wall, other.wall);
    }
};

// ---- Shared fixtures, generated once and cached on disk ----------------------------------

// $TAVIRO_BENCH_CACHE, else $XDG_CACHE_HOME/taviro-bench, else ~/.cache/taviro-bench; created
// when missing. Fixtures there are named after their generator's version and size, so a
// changed generator never reads an old file.
inline std::filesystem::path cacheFolder()
{
    namespace fs = std::filesystem;
    fs::path folder;
    if (const char *own = std::getenv("TAVIRO_BENCH_CACHE"); own && *own)
        folder = own;
    else if (const char *xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
        folder = fs::path(xdg) / "taviro-bench";
    else if (const char *home = std::getenv("HOME"); home && *home)
        folder = fs::path(home) / ".cache" / "taviro-bench";
    else
        folder = fs::temp_directory_path() / "taviro-bench";
    fs::create_directories(folder);
    return folder;
}

// The file's bytes, made by make() and stored under Name the first time. Written to a
// temporary name and renamed, so that a run cut short leaves no half file behind.
template <class Make>
std::string cachedFixture(const std::string &name, Make make)
{
    const std::filesystem::path file = cacheFolder() / name;
    if (std::ifstream in{file, std::ios::binary}) {
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    const std::string text = make();
    const std::filesystem::path part = file.string() + "." + std::to_string(getpid()) + ".part";
    {
        std::ofstream out{part, std::ios::binary | std::ios::trunc};
        out.write(text.data(), std::streamsize(text.size()));
        if (!out)
            return text; // a full disk costs the cache, not the run
    }
    std::filesystem::rename(part, file);
    return text;
}

// An SQL script of the kind users open in the editor: CREATE TABLE statements, INSERTs with
// string literals and block comments (some spanning lines), and SELECTs over several lines.
// Exactly `lines` lines, LF-ended; about 10 MB at 150,000 lines. The same text in every run.
inline std::string makeSqlScript(int lines)
{
    std::string s;
    s.reserve(size_t(lines) * 72);
    uint32_t seed = 20240611u;
    auto next = [&seed](uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    static const char *const words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot",
                                        "golf", "hotel", "india", "juliet", "kilo", "lima"};
    int written = 0;
    auto line = [&](const std::string &text) {
        if (written < lines) {
            s += text;
            s += '\n';
            ++written;
        }
    };
    int table = 0;
    while (written < lines) {
        const uint32_t pick = next(100);
        const std::string t = "t" + std::to_string(table % 40);
        if (pick < 4) {
            ++table;
            const std::string name = "t" + std::to_string(table % 40);
            line("CREATE TABLE IF NOT EXISTS " + name + " (");
            line("  id INTEGER PRIMARY KEY AUTOINCREMENT,");
            line("  name TEXT NOT NULL DEFAULT '',");
            line("  amount REAL CHECK (amount >= 0), -- never negative");
            line("  created TEXT DEFAULT (datetime('now')),");
            line("  payload BLOB");
            line(");");
        } else if (pick < 10) {
            line("/* batch " + std::to_string(written) + ": rows copied from the " + words[next(12)] + " export,");
            line("   checked by hand; amounts are in cents */");
        } else if (pick < 18) {
            line("SELECT a.id, a.name, count(*) AS n, sum(b.amount) AS total");
            line("FROM " + t + " AS a JOIN \"" + words[next(12)] + " items\" AS b ON b.owner = a.id");
            line("WHERE a.name LIKE '%" + std::string(words[next(12)]) + "%' AND b.amount BETWEEN " +
                 std::to_string(next(1000)) + " AND " + std::to_string(1000 + next(9000)));
            line("GROUP BY a.id, a.name HAVING n > 1 ORDER BY total DESC LIMIT 20;");
        } else {
            const uint32_t id = next(10000000);
            std::string row = "INSERT INTO " + t + " (id, name, amount) VALUES (" + std::to_string(id) + ", '" +
                              words[next(12)] + " " + words[next(12)] + "''s note', " +
                              std::to_string(next(100000)) + "." + std::to_string(next(100)) + ");";
            if (pick % 5 == 0)
                row += " /* checked */";
            line(row);
        }
    }
    return s;
}

// The editor benchmarks' script: 150,000 lines (3,000 with --quick), cached on disk.
inline std::string sqlScript(bool quick)
{
    const int lines = quick ? 3000 : 150000;
    return cachedFixture("sql_script_v2_" + std::to_string(lines) + ".sql",
                         [lines] { return makeSqlScript(lines); });
}

// A data load as users run it in the SQL tab: `statements` INSERT statements of about 200
// bytes each into items(id, name, amount, note), ids 1 .. statements, inside one BEGIN ...
// COMMIT. The same text in every run; about 20 MB at 100,000 statements.
inline std::string makeInsertScript(int statements)
{
    static const char *const words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot",
                                        "golf", "hotel", "india", "juliet", "kilo", "lima"};
    std::string s;
    s.reserve(size_t(statements) * 205 + 32);
    uint32_t seed = 20261212u;
    auto next = [&seed](uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    s += "BEGIN;\n";
    for (int i = 1; i <= statements; ++i) {
        std::string note;
        while (note.size() < 96) {
            note += words[next(12)];
            note += ' ';
        }
        s += "INSERT INTO items (id, name, amount, note) VALUES (" + std::to_string(i) + ", '" + words[next(12)] +
             " " + words[next(12)] + "''s entry', " + std::to_string(next(100000)) + "." +
             std::to_string(10 + next(90)) + ", '" + note + "');\n";
    }
    s += "COMMIT;\n";
    return s;
}

// The SQL tab's load: 100,000 statements (2,000 with --quick), cached on disk.
inline std::string insertScript(bool quick)
{
    const int statements = quick ? 2000 : 100000;
    return cachedFixture("insert_script_v1_" + std::to_string(statements) + ".sql",
                         [statements] { return makeInsertScript(statements); });
}

// A schema of the size a large application database reaches: `tables` tables of 8 columns,
// each with one index and one trigger; `fkPairs` of them refer to another table by a foreign
// key; `views` views joining two tables; `fts` FTS5 tables. One script, the same in every run.
inline std::string makeSchemaScript(int tables, int fkPairs, int views, int fts)
{
    std::string s;
    s.reserve(size_t(tables) * 600);
    auto name = [](const char *prefix, int n) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%s%05d", prefix, n);
        return std::string(buffer);
    };
    s += "BEGIN;\n";
    for (int i = 0; i < tables; ++i) {
        const std::string t = name("t", i);
        // The first fkPairs tables refer to the table fkPairs places after them.
        const std::string ref = i < fkPairs && i + fkPairs < tables ? " REFERENCES " + name("t", i + fkPairs) + "(id)" : "";
        s += "CREATE TABLE " + t + " (id INTEGER PRIMARY KEY, name TEXT NOT NULL, amount REAL DEFAULT 0,"
             " created TEXT, code VARCHAR(20) UNIQUE, note TEXT COLLATE NOCASE, ref INTEGER" + ref +
             ", flag INTEGER CHECK (flag IN (0, 1)));\n";
        s += "CREATE INDEX " + name("ix", i) + " ON " + t + " (name, created);\n";
        s += "CREATE TRIGGER " + name("tr", i) + " AFTER UPDATE OF amount ON " + t + " BEGIN UPDATE " + t +
             " SET created = datetime('now') WHERE id = new.id; END;\n";
    }
    for (int i = 0; i < views; ++i)
        s += "CREATE VIEW " + name("v", i) + " AS SELECT a.id, a.name, b.amount FROM " + name("t", i) +
             " AS a JOIN " + name("t", (i + 1) % tables) + " AS b ON b.id = a.ref WHERE a.flag = 1;\n";
    for (int i = 0; i < fts; ++i)
        s += "CREATE VIRTUAL TABLE " + name("f", i) + " USING fts5(title, body);\n";
    s += "COMMIT;\n";
    return s;
}

} // namespace bench
