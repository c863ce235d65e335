// The thumb-tracking switch of the main view model on real grids: every grid's scroll bars
// follow it, the grids made after a change included.
#include "CoreTestSupport.h"
#include "Taviro.MainViewModel.h"

#include "Vmx.DBGrid.DX.h"

#include <QScrollBar>
#include <QTableView>

#include <gtest/gtest.h>

#include <memory>

using namespace taviro;

namespace {

bool tracks(const vmx::TVmxDBGridDX &grid)
{
    const bool rows = grid.RowScrollBar()->hasTracking();
    const bool columns = grid.View()->horizontalScrollBar()->hasTracking();
    EXPECT_EQ(rows, columns);
    return rows && columns;
}

} // namespace

TEST(GridThumbTracking, TheMainViewModelsSwitchReachesTheScrollBarsOfEveryGrid)
{
    TTaviroMainViewModel vm;
    NoticeRecorder notices(vm);
    vmx::TVmxDBGridDX before;
    ASSERT_FALSE(vm.ThumbTracking());
    EXPECT_FALSE(tracks(before));

    vm.SetThumbTracking(true);
    vm.SetThumbTracking(true);
    EXPECT_EQ(notices.count(QStringLiteral("ThumbTracking")), 1);
    EXPECT_TRUE(tracks(before));
    auto after = std::make_unique<vmx::TVmxDBGridDX>();
    EXPECT_TRUE(tracks(*after)) << "a grid made later starts with the switch";

    after.reset(); // a grid that is gone is no longer told
    vm.SetThumbTracking(false);
    EXPECT_FALSE(vm.ThumbTracking());
    EXPECT_FALSE(tracks(before));
    EXPECT_EQ(notices.count(QStringLiteral("ThumbTracking")), 2);
}
