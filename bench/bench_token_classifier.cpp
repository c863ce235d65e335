// Classifying a large script for code completion, against tokenising the same text alone:
// the classifier adds its rules on top of the tokenizer and must stay linear in the text.
#include "BenchSupport.h"

#include "Vmx.SQLParser.h"
#include "Vmx.Sql.h"
#include "Vmx.System.h"

#include <QCoreApplication>

#include <algorithm>
#include <string>

namespace {

// Statements of several kinds, rich in the phrases that merge (CREATE TEMP TABLE, PRIMARY KEY,
// IF NOT EXISTS, ORDER BY, IS NOT NULL), since merging is where quadratic work would hide.
QString makeScript(size_t bytes)
{
    std::string s;
    s.reserve(bytes + 1024);
    for (int row = 0; s.size() < bytes; ++row) {
        const std::string n = std::to_string(row);
        switch (row % 4) {
        case 0:
            s += "CREATE TEMP TABLE IF NOT EXISTS t" + n + " (id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL, "
                 "parent INTEGER REFERENCES p(id) ON DELETE SET NULL);\n";
            break;
        case 1:
            s += "INSERT INTO main.t" + n + " (id, name) VALUES (" + n + ", 'name " + n + "');\n";
            break;
        case 2:
            s += "SELECT a.id, a.name AS n, b.x + 1 FROM main.t" + n + " a JOIN u b ON a.id = b.id "
                 "WHERE a.name IS NOT NULL ORDER BY a.id;\n";
            break;
        default:
            s += "UPDATE t" + n + " SET name = 'x' WHERE id = " + n + "; -- done\n";
            break;
        }
    }
    return QString::fromStdString(s);
}

struct Timing
{
    double classify;
    double tokenize;
};

Timing measure(const QString &text, int rounds)
{
    Timing best{1e9, 1e9};
    for (int r = 0; r < rounds; ++r) {
        {
            vmx::sqlparser::TSQLParser parser;
            bench::Timer t;
            parser.SetText(text);
            volatile auto command = parser.SQLCommand();
            (void)command;
            best.classify = std::min(best.classify, t.seconds());
        }
        {
            vmx::TTokenizer tokenizer;
            bench::Timer t;
            tokenizer.SetText(text);
            volatile int count = tokenizer.TokenCount();
            (void)count;
            best.tokenize = std::min(best.tokenize, t.seconds());
        }
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = bench::quickMode(argc, argv);
    vmx::system::initialize();
    vmx::sql::initialize();

    const size_t base = quick ? 16 * 1024 : 256 * 1024;
    const int rounds = quick ? 1 : 5;
    double perByteSmallest = 0, perByteLargest = 0;
    for (int step = 0; step < 3; ++step) {
        const size_t bytes = base << step;
        const QString text = makeScript(bytes);
        const Timing t = measure(text, rounds);
        const std::string name = "classify_" + std::to_string(bytes / 1024) + "kb";
        // The classifier does all of the tokenizer's work and more; within a few times its cost.
        bench::report(name, t.classify * 1000.0, "ms", t.tokenize * 1000.0, "<=4.0");
        if (step == 0)
            perByteSmallest = t.classify / double(bytes);
        if (step == 2)
            perByteLargest = t.classify / double(bytes);
    }
    // Linear work: the time per byte at four times the size stays that of the smallest size.
    bench::report("classify_growth", perByteLargest * 1e9, "ns/byte",
                  perByteSmallest * 1e9, "<=1.3");

    vmx::sql::finalize();
    vmx::system::finalize();
    return 0;
}
