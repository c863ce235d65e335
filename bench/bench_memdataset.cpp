// Appending and scanning rows of a memory dataset, beside the same work on a plain list of
// variant rows (what a naive in-memory table would cost).
#include "BenchSupport.h"

#include "Vmx.Data.h"
#include "Vmx.MemDataSet.h"
#include "Vmx.Sql.h"
#include "Vmx.System.h"

#include <QCoreApplication>
#include <QList>
#include <QVariant>

using namespace vmx;

// Fills and then reads back each table under its own timer, and turns the times into rows per
// second. The dataset and the list get the same ids and names, so their rates can be set side by
// side. Each table lives in its own block, so the dataset is gone before the libraries are
// finalized in reverse order.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    vmx::system::initialize();
    vmx::sql::initialize();
    vmx::data::initialize();
    const int rows = bench::quickMode(argc, argv) ? 2000 : 200000;

    double appendRate = 0, scanRate = 0;
    {
        TDLMemDataSet ds;
        ds.FieldDefs().Add(QStringLiteral("ID"), ftLargeint);
        ds.FieldDefs().Add(QStringLiteral("Name"), ftWideString, 40);
        ds.Open();
        // Fetched once after Open, so the loops time field access without the lookup by index.
        TField *id = ds.Fields()[0];
        TField *name = ds.Fields()[1];
        bench::Timer t;
        for (int i = 0; i < rows; ++i) {
            ds.Append();
            id->SetAsLargeInt(i);
            name->SetAsString(QStringLiteral("name %1").arg(i));
            ds.Post();
        }
        appendRate = rows / t.seconds();
        bench::Timer s;
        qint64 sum = 0;
        for (ds.First(); !ds.Eof(); ds.Next())
            sum += id->AsLargeInt() + name->AsString().size();
        scanRate = rows / s.seconds();
        // Using the sum keeps the compiler from dropping the scan; the ids alone add up to
        // 1,999,000 for 2,000 rows, so nothing prints.
        if (sum == 42)
            std::printf("unlikely\n");
    }
    double refAppend = 0, refScan = 0;
    {
        QList<QVariantList> table;
        bench::Timer t;
        // No space is reserved, so the list's regrowth counts in its time.
        for (int i = 0; i < rows; ++i)
            table.append(QVariantList{QVariant(qint64(i)), QVariant(QStringLiteral("name %1").arg(i))});
        refAppend = rows / t.seconds();
        bench::Timer s;
        qint64 sum = 0;
        for (const QVariantList &row : table)
            sum += row[0].toLongLong() + row[1].toString().size();
        refScan = rows / s.seconds();
        if (sum == 42)
            std::printf("unlikely\n");
    }
    // Rates rise as the work gets faster, so these goals are lower bounds.
    bench::report("memdataset_append_post", appendRate, "rows/s", refAppend, ">=0.03");
    bench::report("memdataset_scan", scanRate, "rows/s", refScan, ">=0.05");

    vmx::data::finalize();
    vmx::sql::finalize();
    vmx::system::finalize();
    return 0;
}
