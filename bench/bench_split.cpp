// Splitting a large SQL script into statements, against the library's own statement-end test
// (sqlite3_complete) driven over the same text.
#include "BenchSQLite.h"

#include "Vmx.Tokenizer.h"

#include <QStringList>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Inserts with semicolons inside literals, comments, and now and then a trigger whose body
// holds CASE ... END expressions.
std::string makeScript(size_t bytes, bool withTriggers)
{
    std::string s;
    s.reserve(bytes + 1024);
    int row = 0;
    while (s.size() < bytes) {
        if (row % 1000 == 0)
            s += "-- batch " + std::to_string(row / 1000) + "\n";
        if (withTriggers && row % 20000 == 10000) {
            const std::string n = std::to_string(row);
            s += "CREATE TRIGGER trg_" + n + " AFTER INSERT ON orders BEGIN\n"
                 "  UPDATE totals SET amount = amount + CASE WHEN new.amount > 10 THEN new.amount ELSE 0 END;\n"
                 "  INSERT INTO audit VALUES (new.id, CASE new.customer WHEN 'x' THEN 'a;b' ELSE 'c' END);\n"
                 "END;\n";
        }
        const std::string n = std::to_string(row);
        s += "INSERT INTO orders (id, customer, note, amount) VALUES (" + n + ", 'customer " + n
             + "', 'note; with a semicolon', " + std::to_string(row % 997) + ".25);\n";
        ++row;
    }
    return s;
}

// The reference: cut wherever the text since the last cut is a complete statement.
size_t splitWithComplete(const vmx::TSQLite3Driver &driver, std::string &text, std::vector<std::string> &out)
{
    out.clear();
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ';')
            continue;
        const char saved = text[i + 1];
        text[i + 1] = '\0';
        const bool complete = driver.sqlite3_complete(text.data() + start) != 0;
        text[i + 1] = saved;
        if (complete) {
            out.emplace_back(text, start, i + 1 - start);
            start = i + 1;
        }
    }
    if (start < text.size())
        out.emplace_back(text, start);
    return out.size();
}

int countNonBlank(const QStringList &list)
{
    return int(std::count_if(list.begin(), list.end(), [](const QString &s) { return !s.trimmed().isEmpty(); }));
}

int countNonBlank(const std::vector<std::string> &list)
{
    return int(std::count_if(list.begin(), list.end(), [](const std::string &s) {
        return s.find_first_not_of(" \t\r\n") != std::string::npos;
    }));
}

bool runCase(const vmx::TSQLite3Driver &driver, const char *name, size_t bytes, bool withTriggers, int rounds)
{
    std::string utf8 = makeScript(bytes, withTriggers);
    const QString text = QString::fromStdString(utf8);
    const double megabytes = double(utf8.size()) / (1024.0 * 1024.0);

    QStringList ours;
    std::vector<std::string> reference;
    double bestOurs = 1e9, bestRef = 1e9;
    for (int r = 0; r < rounds; ++r) {
        {
            bench::Timer t;
            vmx::SplitSQLStatements(text, ours);
            bestOurs = std::min(bestOurs, t.seconds());
        }
        {
            bench::Timer t;
            splitWithComplete(driver, utf8, reference);
            bestRef = std::min(bestRef, t.seconds());
        }
    }
    // Both must find the same statements, or the figures compare different work.
    const int a = countNonBlank(ours), b = countNonBlank(reference);
    if (a != b) {
        std::fprintf(stderr, "%s: %d statements against %d from the reference\n", name, a, b);
        return false;
    }
    bench::report(name, megabytes / bestOurs, "MB/s", megabytes / bestRef, ">=1.0");
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWithSQLite(argc, argv, [](vmx::TSQLite3Driver &driver, bool quick) {
        const size_t bytes = quick ? 256 * 1024 : 5 * 1024 * 1024;
        const int rounds = quick ? 1 : 15;
        int result = 0;
        // Scripts with triggers go through the token splitter, all others through the fast scan.
        if (!runCase(driver, "split_5mb", bytes, true, rounds))
            result = 1;
        if (!runCase(driver, "split_5mb_plain", bytes, false, rounds))
            result = 1;
        return result;
    });
}
