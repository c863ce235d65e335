// The schema tree of the main window on a large schema: building every node of the tree (with
// groups and object details shown) for the 10,000-table fixture of the schema benchmarks, and
// expanding its "Tables" group until it has painted, each beside reading the schema model of
// that file.
#include "BenchSQLite.h"
#include "BenchSchemaList.h"

#include "Taviro.MetadataList.h"
#include "Taviro.SchemaTree.h"
#include "Taviro.TreeViewAdapterSQLiteMetadata.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.Schema.h"
#include "Vmx.Ui.h"
#include "Vmx.UiModel.h"

#include <QApplication>

#include <algorithm>
#include <memory>

using namespace vmx;

namespace {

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

    double model = 1e9, build = 1e9, expand = 1e9;
    for (int round = 0; round < (quick ? 1 : 3); ++round) {
        taviro::TMetadataList list;
        TDLSQLiteMetadata *metadata = bench::loadSchema<bench::CpuTimer>(list, database, model);

        taviro::TTreeViewAdapterSQLiteMetadata adapter;
        adapter.SetGroupObjectsByType(true);
        adapter.SetShowObjectDetails(true);
        adapter.SetMetadataList(&list);
        taviro::TTaviroSchemaTree tree(nullptr, 16);
        tree.resize(320, 900);
        tree.show();
        QApplication::processEvents();
        // The flags reach the tree by binding; only the timed rebuild builds it.
        tree.SetTreeViewAdapter(&adapter);
        bench::CpuTimer buildTimer;
        tree.RefreshTree();
        QApplication::processEvents();
        build = std::min(build, buildTimer.seconds());

        const QAbstractItemModel *m = tree.model();
        const QModelIndex databaseNode = m->index(0, 0);
        const QModelIndex tablesNode = m->index(0, 0, databaseNode);
        if (m->rowCount(tablesNode) < tables) {
            std::fprintf(stderr, "the Tables group holds only %d nodes\n", m->rowCount(tablesNode));
            return 1;
        }
        tree.expand(databaseNode);
        tree.repaint();
        bench::CpuTimer expandTimer;
        tree.expand(tablesNode);
        tree.repaint();
        expand = std::min(expand, expandTimer.seconds());
        tree.SetTreeViewAdapter(nullptr);
        adapter.SetMetadataList(nullptr);
        metadata->SetDatabase(nullptr);
    }
    database.Close();
    const std::string size = quick ? "300" : "10k";
    bench::report("tree_view_" + size + "_tables", build * 1000, "ms", model * 1000, "<=1.5");
    bench::report("tree_expand_" + size + "_tables", expand * 1000, "ms", model * 1000, "<=1.5");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWithSQLite<QApplication>(argc, argv, [](TSQLite3Driver &driver, bool quick) {
        vmx::uimodel::initialize();
        vmx::schema::initialize();
        vmx::ui::initialize();
        const int result = run(driver, quick);
        vmx::ui::finalize();
        vmx::schema::finalize();
        vmx::uimodel::finalize();
        return result;
    });
}
