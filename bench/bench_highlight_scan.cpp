// Highlighter throughput: the SQL highlighter colouring a whole 150,000-line script held in a
// text document, beside our SQL tokenizer cutting the same script into tokens.
#include "BenchSupport.h"

#include "Vmx.Data.h"
#include "Vmx.Sql.h"
#include "Vmx.SynSQLSyn.h"
#include "Vmx.System.h"
#include "Vmx.Tokenizer.h"
#include "Vmx.UiModel.h"

#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace {

// Lines the highlighter gave at least one format range: proof that it did the work.
int formattedLines(const QTextDocument &doc)
{
    int n = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        if (!b.layout()->formats().isEmpty())
            ++n;
    return n;
}

int run(bool quick)
{
    const std::string utf8 = bench::sqlScript(quick);
    const QString text = QString::fromStdString(utf8);
    const double megabytes = double(utf8.size()) / (1024.0 * 1024.0);
    const int rounds = quick ? 1 : 9;

    QTextDocument doc;
    doc.setPlainText(text);
    vmx::TVmxSynSQLiteSyn highlighter;
    highlighter.setDocument(&doc);

    double best = 1e9, bestRef = 1e9;
    int tokens = 0;
    for (int r = 0; r < rounds; ++r) {
        {
            bench::Timer t;
            highlighter.rehighlight();
            best = std::min(best, t.seconds());
        }
        {
            bench::Timer t;
            vmx::TTokenizer tokenizer;
            tokenizer.SetText(text);
            tokens = tokenizer.TokenCount();
            bestRef = std::min(bestRef, t.seconds());
        }
    }
    const int lines = formattedLines(doc);
    if (tokens == 0 || lines < doc.blockCount() / 2) {
        std::fprintf(stderr, "highlight_scan: %d of %d lines coloured, %d tokens\n", lines, doc.blockCount(), tokens);
        return 1;
    }
    // Seconds for the whole script, so that the ratio reads as "times slower than the tokenizer".
    bench::report("highlight_scan", best, "s", bestRef, "<=2.0");
    std::fprintf(stderr, "highlight_scan: %.1f MB, %d lines, %.1f MB/s against %.1f MB/s\n", megabytes,
                 doc.blockCount(), megabytes / best, megabytes / bestRef);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const bool quick = bench::quickMode(argc, argv);
    vmx::system::initialize();
    vmx::sql::initialize();
    vmx::data::initialize();
    vmx::uimodel::initialize();
    const int result = run(quick);
    vmx::uimodel::finalize();
    vmx::data::finalize();
    vmx::sql::finalize();
    vmx::system::finalize();
    return result;
}
