// The reports of a data transfer as the wizard's progress page shows them, and the keys of the
// wizard's object tree.
#include "Taviro.DataTransferWizard.h"
#include "Taviro.MetadataList.h"

#include <gtest/gtest.h>

using namespace taviro;

TEST(DataTransferRun, TheBarMovesByTheTablesShareOfItsStep)
{
    TMetadataList list;
    TDataTransferRun run(list, nullptr);
    QStringList status;
    std::vector<int> bar;
    run.OnStatus = [&](const QString &text) { status << text; };
    run.OnBarPosition = [&](int position) { bar.push_back(position); };

    run.Progress(1, 4);
    EXPECT_EQ(bar, std::vector<int>{250});
    struct Case
    {
        qint64 records, copied;
        std::vector<int> bar; // the positions the report adds
    };
    const Case cases[] = {
        {200, 100, {375}},
        {200, 200, {500}},
        // An empty table, and one that grew while it was read, leave the bar where it is.
        {0, 0, {}},
        {10, 30, {}},
    };
    for (const Case &c : cases) {
        bar.clear();
        run.TableProgress(QStringLiteral("[t]"), c.records, c.copied);
        EXPECT_EQ(bar, c.bar) << c.records << " " << c.copied;
        EXPECT_EQ(status.last(), QStringLiteral("Table [t]: records copied: %1").arg(c.copied));
    }
    // Before any overall step there is nothing to share.
    run.Progress(0, 0);
    bar.clear();
    run.TableProgress(QStringLiteral("[t]"), 10, 5);
    EXPECT_TRUE(bar.empty());
}

TEST(DataTransferSelection, KeysIgnoreLetterCaseAndUnnamedChildren)
{
    TDataTransferSelection selection;
    selection.AddObject(QStringLiteral("Orders"), QStringLiteral("table"));
    selection.AddChild(QStringLiteral("Orders"), QStringLiteral("table"), QStringLiteral("Copy records"),
                       QStringLiteral("data"));
    selection.AddChild(QStringLiteral("Orders"), QStringLiteral("table"), QStringLiteral("Ix"), QStringLiteral("index"));
    EXPECT_TRUE(selection.IsSelected(QStringLiteral("ORDERS"), QStringLiteral("table")));
    EXPECT_TRUE(selection.IsSelected(QStringLiteral("orders"), QStringLiteral("table"), {}, QStringLiteral("data")));
    EXPECT_TRUE(selection.IsSelected(QStringLiteral("orders"), QStringLiteral("table"), QStringLiteral("IX"),
                                     QStringLiteral("index")));
    EXPECT_FALSE(selection.IsSelected(QStringLiteral("orders"), QStringLiteral("view")));
    EXPECT_FALSE(selection.IsSelected(QStringLiteral("orders"), QStringLiteral("table"), {}, QStringLiteral("structure")));
    // The parts cannot run into each other.
    EXPECT_FALSE(selection.IsSelected(QStringLiteral("Orderstable"), QString()));
}
