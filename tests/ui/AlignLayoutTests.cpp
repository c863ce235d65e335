/*
 * Drives the align layout with plain widgets of known size and checks the pixel rectangles it
 * hands out, so each expectation can be worked out by hand from sizes and margins. Most tests
 * build a parent, add children with a side and margins, then lay out by calling setGeometry
 * directly. The auto-size tests instead show the parent and run pending events before reading its
 * size. The last test goes through the free functions SetAlign and SetMargins and reads the result
 * back from the layout they share.
 */
#include "TestSupport.h"
#include "Vmx.AlignLayout.h"

#include <QWidget>

#include <functional>

#include <gtest/gtest.h>

using namespace vmx;
using namespace testing_support;

namespace {

// A fixed size sets minimum and maximum alike, so the layout can place the widget but not stretch
// it. The parent owns the result, and callers never delete it.
QWidget *child(QWidget *parent, QSize size)
{
    auto *w = new QWidget(parent);
    w->setFixedSize(size);
    return w;
}

TEST(AlignLayoutTest, SidesServeInOrderAndClientTakesTheRest)
{
    QWidget parent;
    auto *layout = new TVmxAlignLayout(&parent);
    QWidget *top = child(&parent, {10, 20});
    QWidget *bottom = child(&parent, {10, 15});
    QWidget *left = child(&parent, {30, 10});
    QWidget *ok = child(&parent, {40, 10});
    QWidget *cancel = child(&parent, {50, 10});
    auto *client = new QWidget(&parent);
    // Added in a mixed order on purpose: sides still go top, bottom, left, right, client.
    layout->addWidget(client, TAlign::alClient, QMargins(1, 1, 1, 1));
    layout->addWidget(ok, TAlign::alRight);
    // Margins read left, top, right, bottom. The top row therefore uses 2 + 20 + 3 = 25 pixels of
    // height, which is where the left child starts below.
    layout->addWidget(top, TAlign::alTop, QMargins(5, 2, 5, 3));
    layout->addWidget(cancel, TAlign::alRight, QMargins(4, 0, 6, 0));
    layout->addWidget(left, TAlign::alLeft);
    layout->addWidget(bottom, TAlign::alBottom);
    layout->setGeometry(QRect(0, 0, 300, 200));
    EXPECT_EQ(top->geometry(), QRect(5, 2, 10, 20)); // fixed width keeps its own
    // QRect::bottom() and right() name the last pixel inside, so a 200-pixel height ends at 199
    // and a 300-pixel width at 299.
    EXPECT_EQ(bottom->geometry().bottom(), 199);
    EXPECT_EQ(left->geometry().topLeft(), QPoint(0, 25));
    // The last right-aligned child stands at the right edge; the one before it to its left.
    EXPECT_EQ(cancel->geometry().right(), 299 - 6);
    // Cancel spans 244 to 293 with its 50 pixels. Its left margin of 4 and the step to the
    // neighbouring pixel put the right edge of ok at 239, and so its left edge at 200.
    EXPECT_EQ(ok->geometry().right(), cancel->geometry().left() - 4 - 1);
    // The client starts one margin pixel after the left child and the top row, at (31, 26). Its
    // width is 200 - 31 - 1 = 168 and its height 200 - 15 - 25 - 2 = 158.
    EXPECT_EQ(client->geometry(), QRect(31, 26, ok->geometry().left() - 31 - 1, 200 - 15 - 25 - 2));
}

TEST(AlignLayoutTest, StretchesAcrossTheSide)
{
    QWidget parent;
    auto *layout = new TVmxAlignLayout(&parent);
    auto *top = new QWidget(&parent);
    top->setFixedHeight(24);
    layout->addWidget(top, TAlign::alTop, QMargins(11, 11, 11, 0));
    layout->setGeometry(QRect(0, 0, 200, 100));
    // Only the height is fixed here, so the width fills the side less both margins: 200 - 11 - 11
    // = 178.
    EXPECT_EQ(top->geometry(), QRect(11, 11, 178, 24));
}

TEST(AlignLayoutTest, HiddenChildTakesNoRoom)
{
    QWidget parent;
    auto *layout = new TVmxAlignLayout(&parent);
    QWidget *first = child(&parent, {0, 0});
    first->setFixedHeight(30);
    // The helper fixed the width at 0, so the maximum is lifted again to let the row stretch
    // across the side.
    first->setMaximumWidth(QWIDGETSIZE_MAX);
    QWidget *second = child(&parent, {0, 0});
    second->setFixedHeight(10);
    second->setMaximumWidth(QWIDGETSIZE_MAX);
    layout->addWidget(first, TAlign::alTop);
    layout->addWidget(second, TAlign::alTop);
    parent.show();
    first->hide();
    layout->setGeometry(QRect(0, 0, 100, 100));
    // Had the hidden row kept its 30 pixels, the second would start at 30.
    EXPECT_EQ(second->geometry().top(), 0);
}

TEST(AlignLayoutTest, AutoSizeFitsTheChildren)
{
    QWidget parent;
    auto *layout = new TVmxAlignLayout(&parent);
    QWidget *top = child(&parent, {120, 20});
    QWidget *a = child(&parent, {40, 24});
    QWidget *b = child(&parent, {50, 24});
    layout->addWidget(top, TAlign::alTop, QMargins(10, 10, 10, 0));
    layout->addWidget(a, TAlign::alRight, QMargins(0, 7, 0, 11));
    layout->addWidget(b, TAlign::alRight, QMargins(6, 7, 11, 11));
    layout->setAutoSize(true);
    parent.show();
    processPendingEvents();
    // Width: the wider of the top row (120 + 20) and the buttons (40 + 6 + 50 + 11).
    EXPECT_EQ(parent.size(), QSize(140, 10 + 20 + 7 + 24 + 11));
}

// The sizes a layout keeps between invalidations follow every change of what is inside it,
// however deep: after each change, what the outer layout tells equals what it tells once every
// layout inside has been made to work it out again.
TEST(AlignLayoutTest, KeptSizesFollowEveryChangeInside)
{
    // Three layouts are nested: outer holds middle, middle holds inner, and inner holds the leaf.
    // A change at the leaf has to pass through two kept sizes before the outermost one is right.
    QWidget outer;
    auto *outerLayout = new TVmxAlignLayout(&outer);
    outerLayout->setAutoSize(true);
    auto *middle = new QWidget(&outer);
    outerLayout->addWidget(middle, TAlign::alTop, QMargins(2, 3, 4, 5));
    QWidget *side = child(&outer, {30, 12});
    outerLayout->addWidget(side, TAlign::alLeft);
    auto *middleLayout = new TVmxAlignLayout(middle);
    auto *inner = new QWidget(middle);
    middleLayout->addWidget(inner, TAlign::alClient);
    QWidget *strip = child(middle, {80, 10});
    middleLayout->addWidget(strip, TAlign::alBottom);
    // This child of middle is never handed to a layout with addWidget; the test places it by hand
    // and moves it later.
    QWidget *loose = child(middle, {5, 5});
    loose->move(100, 2);
    auto *innerLayout = new TVmxAlignLayout(inner);
    QWidget *leaf = child(inner, {40, 25});
    innerLayout->addWidget(leaf, TAlign::alTop, QMargins(1, 1, 1, 1));
    outer.show();
    processPendingEvents();

    // Declared outside the table because one step creates the widget and a later one deletes it.
    // The steps run in order and build on each other, so these two cannot be swapped.
    QWidget *extra = nullptr;
    const std::pair<const char *, std::function<void()>> changes[] = {
        {"a leaf grows", [&] { leaf->setFixedSize(90, 40); }},
        {"a leaf is hidden", [&] { leaf->hide(); }},
        {"it is shown again", [&] { leaf->show(); }},
        {"margins change", [&] { innerLayout->setItemMargins(leaf, QMargins(7, 8, 9, 10)); }},
        {"a side changes", [&] { middleLayout->setAlign(strip, TAlign::alRight); }},
        {"a child is added", [&] {
             extra = child(inner, {15, 70});
             innerLayout->addWidget(extra, TAlign::alLeft);
             extra->show();
         }},
        {"a child is removed", [&] { delete extra; }},
        {"a child that keeps its bounds moves", [&] { loose->move(160, 40); }},
        {"the contents margins change", [&] { middleLayout->setContentsMargins(6, 6, 6, 6); }},
        {"the side child narrows", [&] { side->setFixedSize(10, 200); }},
    };
    for (const auto &[name, change] : changes) {
        change();
        processPendingEvents();
        // These are the kept answers, read before anything is invalidated by hand. A change that
        // failed to reach the outer layout would leave old sizes here, and they would differ from
        // the fresh ones below.
        const QSize hint = outerLayout->sizeHint(), minimum = outerLayout->minimumSize();
        const QSize shown = outer.size();
        // Going from the innermost layout outwards makes each one work out its sizes anew.
        for (auto *layout : {innerLayout, middleLayout, outerLayout})
            layout->invalidate();
        EXPECT_EQ(outerLayout->sizeHint(), hint) << name;
        EXPECT_EQ(outerLayout->minimumSize(), minimum) << name;
        processPendingEvents();
        EXPECT_EQ(outer.size(), shown) << name;
    }
}

TEST(AlignLayoutTest, SetMarginsRejectsNegativeValues)
{
    QWidget parent;
    auto *c = new QWidget(&parent);
    // No layout is created here by the test; the free function takes just the child, and the
    // layout is then looked up through the parent.
    SetAlign(c, TAlign::alLeft);
    SetMargins(c, 1, 2, 3, 4);
    EXPECT_EQ(TVmxAlignLayout::of(&parent)->itemMargins(c), QMargins(1, 2, 3, 4));
    EXPECT_EQ(TVmxAlignLayout::of(&parent)->align(c), TAlign::alLeft);
    // A single negative side, here the top, is enough to raise the exception.
    EXPECT_EQ(exceptionMessage([&] { SetMargins(c, 0, -1, 0, 0); }), QStringLiteral("Range check error"));
}

} // namespace
