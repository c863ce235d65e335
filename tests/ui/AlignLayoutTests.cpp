#include "TestSupport.h"
#include "Vmx.AlignLayout.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace vmx;
using namespace testing_support;

namespace {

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
    layout->addWidget(top, TAlign::alTop, QMargins(5, 2, 5, 3));
    layout->addWidget(cancel, TAlign::alRight, QMargins(4, 0, 6, 0));
    layout->addWidget(left, TAlign::alLeft);
    layout->addWidget(bottom, TAlign::alBottom);
    layout->setGeometry(QRect(0, 0, 300, 200));
    EXPECT_EQ(top->geometry(), QRect(5, 2, 10, 20)); // fixed width keeps its own
    EXPECT_EQ(bottom->geometry().bottom(), 199);
    EXPECT_EQ(left->geometry().topLeft(), QPoint(0, 25));
    // The last right-aligned child stands at the right edge; the one before it to its left.
    EXPECT_EQ(cancel->geometry().right(), 299 - 6);
    EXPECT_EQ(ok->geometry().right(), cancel->geometry().left() - 4 - 1);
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
    EXPECT_EQ(top->geometry(), QRect(11, 11, 178, 24));
}

TEST(AlignLayoutTest, HiddenChildTakesNoRoom)
{
    QWidget parent;
    auto *layout = new TVmxAlignLayout(&parent);
    QWidget *first = child(&parent, {0, 0});
    first->setFixedHeight(30);
    first->setMaximumWidth(QWIDGETSIZE_MAX);
    QWidget *second = child(&parent, {0, 0});
    second->setFixedHeight(10);
    second->setMaximumWidth(QWIDGETSIZE_MAX);
    layout->addWidget(first, TAlign::alTop);
    layout->addWidget(second, TAlign::alTop);
    parent.show();
    first->hide();
    layout->setGeometry(QRect(0, 0, 100, 100));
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

TEST(AlignLayoutTest, SetMarginsRejectsNegativeValues)
{
    QWidget parent;
    auto *c = new QWidget(&parent);
    SetAlign(c, TAlign::alLeft);
    SetMargins(c, 1, 2, 3, 4);
    EXPECT_EQ(TVmxAlignLayout::of(&parent)->itemMargins(c), QMargins(1, 2, 3, 4));
    EXPECT_EQ(TVmxAlignLayout::of(&parent)->align(c), TAlign::alLeft);
    EXPECT_EQ(exceptionMessage([&] { SetMargins(c, 0, -1, 0, 0); }), QStringLiteral("Range check error"));
}

} // namespace
