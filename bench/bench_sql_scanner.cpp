// Scanning a large SQL script into the grammar's terminal symbols, against the library's own
// tokenizer driven over the same text (sqlite3_complete reads every token of its argument).
// The reference only tracks whether a statement has ended; ours records every symbol's
// position, length and line and looks every name up among the keywords, so the goal is a
// fraction of the reference's speed.
#include "BenchSQLite.h"

#include "Vmx.SQLite3.Scanner.h"

#include <algorithm>
#include <string>

namespace {

// DDL and DML of the kind the schema model parses: keywords, quoted names, literals, numbers,
// operators and comments.
std::string makeScript(size_t bytes)
{
    std::string s;
    s.reserve(bytes + 1024);
    int row = 0;
    while (s.size() < bytes) {
        const std::string n = std::to_string(row);
        if (row % 50 == 0)
            s += "/* section " + n + " */\nCREATE TABLE IF NOT EXISTS [table " + n
                 + "] (id INTEGER PRIMARY KEY AUTOINCREMENT, \"name\" TEXT NOT NULL DEFAULT 'x',"
                   " amount REAL CHECK (amount >= -1.5e3), blob BLOB DEFAULT x'00ff');\n";
        s += "INSERT INTO orders (id, customer, note, amount) VALUES (" + n + ", 'customer " + n
             + "', 'it''s a note', " + std::to_string(row % 997) + ".25) -- row " + n + "\n;\n"
             + "SELECT o.id, sum(o.amount) AS total FROM orders o WHERE o.customer <> :name AND "
               "o.amount BETWEEN 1 AND 0x7F GROUP BY o.id HAVING count(*) > 1;\n";
        ++row;
    }
    return s;
}

int scanAll(const QString &text, vmx::TSQLiteBaseParserScanner &scanner)
{
    scanner.SrcStream() = text;
    scanner._Reset();
    int count = 0;
    for (int sym = -1; sym != vmx::symEOF; ++count)
        scanner.Get(sym);
    scanner.Comments().Clear();
    return count;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWithSQLite(argc, argv, [](vmx::TSQLite3Driver &driver, bool quick) {
        int result = 0;
        const size_t bytes = quick ? 256 * 1024 : 5 * 1024 * 1024;
        const int rounds = quick ? 1 : 15;
        const std::string utf8 = makeScript(bytes);
        const QString text = QString::fromStdString(utf8);
        const double megabytes = double(utf8.size()) / (1024.0 * 1024.0);
        vmx::TSQLiteBaseParserScanner scanner;
        double bestOurs = 1e9, bestRef = 1e9;
        int tokens = 0, complete = 0;
        for (int r = 0; r < rounds; ++r) {
            {
                bench::Timer t;
                tokens = scanAll(text, scanner);
                bestOurs = std::min(bestOurs, t.seconds());
            }
            {
                bench::Timer t;
                complete = driver.sqlite3_complete(utf8.c_str());
                bestRef = std::min(bestRef, t.seconds());
            }
        }
        if (tokens < 100 || complete != 1) {
            std::fprintf(stderr, "scan went wrong: %d tokens, complete=%d\n", tokens, complete);
            result = 1;
        } else {
            bench::report("sql_scan_5mb", megabytes / bestOurs, "MB/s", megabytes / bestRef, ">=0.15");
        }
        return result;
    });
}
