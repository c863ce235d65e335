// The schema tree's data source on a large schema: answering every node of the tree (count,
// children, text, name and icon, with groups and object details shown) for the 10,000-table
// fixture of the schema benchmarks, beside reading the schema model of that file.
#include "BenchSQLite.h"
#include "BenchSchemaList.h"

#include "Taviro.MetadataList.h"
#include "Taviro.TreeViewAdapterSQLiteMetadata.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.Schema.h"
#include "Vmx.UiModel.h"

#include <algorithm>
#include <memory>

using namespace vmx;

namespace {

// Visits every node below item as the tree does when it builds itself; returns the node count.
long walk(const taviro::TTreeViewAdapterSQLiteMetadata &adapter, QObject *item, size_t &textBytes)
{
    long nodes = 0;
    const int count = adapter.GetItemCount(item);
    for (int i = 0; i < count; ++i) {
        QObject *child = adapter.GetItem(item, i);
        textBytes += size_t(adapter.GetText(child).size() + adapter.GetName(child).size()
                            + adapter.GetIconName(child).size());
        nodes += 1 + walk(adapter, child, textBytes);
    }
    return nodes;
}

int run(TSQLite3Driver &driver, bool quick)
{
    const int tables = quick ? 300 : 10000;
    const std::string file = bench::cachedDatabase(driver, "schema_v1_" + std::to_string(tables) + ".db",
                                                   bench::makeSchemaScript(tables, tables / 10, tables / 20, 20));
    if (file.empty())
        return 1;
    TDLSQLiteDatabaseExt database(&driver);
    database.SetFileName(QString::fromStdString(file));
    database.SetOpenReadOnly(true);
    database.Open();

    double model = 1e9;
    double tree = 1e9;
    long nodes = 0;
    for (int round = 0; round < (quick ? 1 : 3); ++round) {
        taviro::TMetadataList list;
        TDLSQLiteMetadata *metadata = bench::loadSchema<bench::Timer>(list, database, model);

        taviro::TTreeViewAdapterSQLiteMetadata adapter;
        adapter.SetGroupObjectsByType(true);
        adapter.SetShowObjectDetails(true);
        adapter.SetShowSystemTables(true);
        adapter.SetShowShadowTables(true);
        adapter.SetMetadataList(&list);
        size_t textBytes = 0;
        bench::Timer treeTimer;
        nodes = walk(adapter, nullptr, textBytes);
        tree = std::min(tree, treeTimer.seconds());
        if (nodes < tables * 4L || textBytes == 0) {
            std::fprintf(stderr, "the tree holds only %ld nodes\n", nodes);
            return 1;
        }
        adapter.SetMetadataList(nullptr);
        metadata->SetDatabase(nullptr);
    }
    database.Close();
    bench::report(std::string("tree_") + (quick ? "300" : "10k") + "_tables", tree * 1000, "ms", model * 1000, "<=1.5");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWithSQLite(argc, argv, [](TSQLite3Driver &driver, bool quick) {
        vmx::uimodel::initialize();
        vmx::schema::initialize();
        const int result = run(driver, quick);
        vmx::schema::finalize();
        vmx::uimodel::finalize();
        return result;
    });
}
