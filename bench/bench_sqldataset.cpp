// The SQL dataset over generated files of five columns (integers, texts, a small blob):
// - the time to the first page at three table sizes, beside the smallest size (flat: the
//   first page never depends on how many rows follow);
// - a full traversal reading every field, beside a raw sqlite3_step loop reading every column;
// - the peak memory of the whole traversal, beside the memory before its first row.
#include "BenchSQLite.h"

#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.SQLDataSet.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <string>

using namespace vmx;

namespace {

// Seconds from nothing to an open dataset showing its first page.
double firstPage(TSQLite3Driver &driver, const QString &file)
{
    TDLSQLiteDatabase db(&driver);
    db.SetFileName(file);
    db.Open();
    bench::CpuTimer timer;
    TDLSQLDataSet ds;
    ds.SetDatabase(&db);
    ds.SetSQLStr(QStringLiteral("select * from t"));
    ds.Open();
    const double seconds = timer.seconds();
    if (ds.IsEmpty() || !ds.CanModify())
        std::fprintf(stderr, "first page: empty or not editable\n");
    return seconds;
}

double rawTraversal(TSQLite3Driver &driver, const QString &file, qint64 &rows)
{
    TDLSQLiteDatabase db(&driver);
    db.SetFileName(file);
    db.Open();
    TSQLite3Driver &d = *db.SQLite3Driver();
    bench::CpuTimer timer;
    sqlite3_stmt *stmt = db.PrepareChecked(QStringLiteral("select * from t"));
    const int columns = d.sqlite3_column_count(stmt);
    qint64 sum = 0;
    rows = 0;
    while (d.sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            switch (d.sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
                sum += d.sqlite3_column_int64(stmt, c);
                break;
            case SQLITE_TEXT: {
                const void *text = d.sqlite3_column_text16(stmt, c);
                const int bytes = d.sqlite3_column_bytes16(stmt, c);
                sum += QString(static_cast<const QChar *>(text), bytes / 2).size();
                break;
            }
            case SQLITE_BLOB: {
                const void *blob = d.sqlite3_column_blob(stmt, c);
                sum += QByteArray(static_cast<const char *>(blob), d.sqlite3_column_bytes(stmt, c)).size();
                break;
            }
            default:
                break;
            }
        }
        ++rows;
    }
    d.sqlite3_finalize(stmt);
    const double seconds = timer.seconds();
    if (sum == 42)
        std::printf("unlikely\n");
    return seconds;
}

// Reads every field of every row through the dataset; notes the memory before the first row
// is read (the peak is set back to it) and the peak after the last.
double dataSetTraversal(TSQLite3Driver &driver, const QString &file, qint64 &rows, qint64 &before, qint64 &hwmAll)
{
    TDLSQLiteDatabase db(&driver);
    db.SetFileName(file);
    db.Open();
    TDLSQLDataSet ds;
    ds.SetDatabase(&db);
    ds.SetSQLStr(QStringLiteral("select * from t"));
    before = bench::resetPeakKb();
    bench::CpuTimer timer;
    ds.Open();
    std::vector<TField *> fields;
    for (const auto &f : ds.Fields())
        fields.push_back(f.get());
    qint64 sum = 0;
    rows = 0;
    for (; !ds.Eof(); ds.Next()) {
        for (TField *f : fields) {
            const Value v = f->AsVariant();
            sum += v.type() == Value::Type::String ? v.toString().size()
                   : v.type() == Value::Type::Bytes ? v.toBytes().size()
                                                    : v.toInt64();
        }
        ++rows;
    }
    const double seconds = timer.seconds();
    hwmAll = bench::statusKb("VmHWM");
    if (sum == 42)
        std::printf("unlikely\n");
    return seconds;
}

// The traversal of the middle size and its peak memory, in a process of its own: the opens of
// the other cases leave memory behind that the traversal would reuse unseen.
int traversalCase(TSQLite3Driver &driver, const QString &file, qint64 expected)
{
    qint64 rawRows = 0, dsRows = 0, before = 0, hwmAll = 0;
    const double raw = rawTraversal(driver, file, rawRows);
    const double viaDataSet = dataSetTraversal(driver, file, dsRows, before, hwmAll);
    if (before <= 0) {
        std::fprintf(stderr, "the peak memory could not be set back\n");
        return 1;
    }
    if (rawRows != expected || dsRows != expected) {
        std::fprintf(stderr, "traversal read %lld and %lld rows of %lld\n", rawRows, dsRows, expected);
        return 1;
    }
    bench::report("traversal_" + std::to_string(expected), viaDataSet, "cpu_s", raw, "<=2");
    bench::report("scroll_peak_memory_" + std::to_string(expected), double(hwmAll) / 1024, "MB",
                  double(before) / 1024, "<=1.1");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool traversalOnly = bench::argumentAfter(argc, argv, "--case") == "traversal";
    return bench::runWithSQLite(argc, argv, [traversalOnly](TSQLite3Driver &driver, bool quick) {
        const std::vector<qint64> sizes = quick ? std::vector<qint64>{1000, 10000, 100000}
                                                : std::vector<qint64>{10000, 1000000, 10000000};
        std::vector<QString> files;
        for (qint64 size : sizes)
            files.push_back(bench::rowsFixture(driver, size));
        if (traversalOnly)
            return traversalCase(driver, files[1], sizes[1]);

        // The best of a few opens: one open takes a millisecond or two, so a single one mostly
        // measures what else the machine was doing. The first round warms the library.
        auto bestFirstPage = [&driver](const QString &file) {
            double best = firstPage(driver, file);
            for (int i = 0; i < 4; ++i)
                best = std::min(best, firstPage(driver, file));
            return best;
        };
        bestFirstPage(files.front());
        const double smallest = bestFirstPage(files.front());
        for (size_t i = 0; i < sizes.size(); ++i) {
            const double seconds = i == 0 ? smallest : bestFirstPage(files[i]);
            bench::report("first_page_" + std::to_string(sizes[i]), seconds * 1000, "cpu_ms", smallest * 1000, "<=1.5");
        }
        std::vector<std::string> child{"--case", "traversal"};
        if (quick)
            child.push_back("--quick");
        bool ok = false;
        std::fputs(bench::runSelf(child, &ok).c_str(), stdout);
        return ok ? 0 : 1;
    });
}
