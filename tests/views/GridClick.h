#pragma once
// A click on a row of a grid's dataset, as a user makes it: the row scrolled into the grid's
// window first, then a press and a release on its second column; Shift extends the selection.
#include "TestSupport.h"
#include "Vmx.DBGrid.DX.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QModelIndex>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableView>

#include <gtest/gtest.h>

inline void clickGridRow(vmx::TVmxDBGridDX &grid, int row, Qt::KeyboardModifiers modifiers)
{
    grid.RowScrollBar()->setValue(row);
    testing_support::waitUntil([&] { return grid.IndexOfDataRow(row, 1).isValid(); },
                               std::chrono::milliseconds(3000));
    QWidget *viewport = grid.View()->viewport();
    const QModelIndex index = grid.IndexOfDataRow(row, 1);
    ASSERT_TRUE(index.isValid()) << row;
    const QPoint at = grid.View()->visualRect(index).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      modifiers);
    QApplication::sendEvent(viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        modifiers);
    QApplication::sendEvent(viewport, &release);
}

// The user waits for the grid's work read apart from the window (a sort) to end: its busy sign
// goes, the window's own loop turning meanwhile. False when it had not ended within Limit.
inline bool waitForGridWork(const vmx::TVmxDBGridDX &grid, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    return testing_support::waitUntil([&] { return !grid.Busy(); }, limit);
}

// A click on the caption of the column, as a user sorts by it; unless told not to, the user then
// waits for the rows in the new order.
inline void clickGridHeader(vmx::TVmxDBGridDX &grid, int column, bool waitForRows = true)
{
    QHeaderView *header = grid.View()->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, 4));
    if (waitForRows)
        EXPECT_TRUE(waitForGridWork(grid)) << "the sort had not ended";
}

// Text typed into the column's cell of the grid's filter row in place of what it held, then Enter;
// unless told not to, the user then waits for the filtered rows.
inline void typeIntoFilterRow(vmx::TVmxDBGridDX &grid, int column, const QString &text, bool waitForRows = true)
{
    QHeaderView *header = grid.View()->horizontalHeader();
    QLineEdit *editor = nullptr;
    for (QLineEdit *e : header->findChildren<QLineEdit *>())
        if (e->isVisible() && e->geometry().left() == header->sectionViewportPosition(column))
            editor = e;
    ASSERT_NE(editor, nullptr) << column;
    editor->setFocus();
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    if (waitForRows)
        EXPECT_TRUE(waitForGridWork(grid)) << "the filter had not ended";
}
