/*
 * Builds a panel that covers a sibling widget and offers ways to open a database. The fixed parts
 * are made once in the constructor, while Fill rebuilds the command buttons and the recent files
 * on each call. An event filter on the covered widget keeps the panel's geometry in step with it,
 * and a click on a recent file leaves as the RecentChosen signal.
 */
#include "Taviro.EmptyState.h"

#include "Vmx.UI.DragDrop.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace taviro {

namespace {

constexpr int kShownRecent = 8;

// Empties a layout together with its widgets. takeAt hands each item over to the caller, so it has
// to be deleted here; nested layouts are emptied first by recursion.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            delete widget;
        else if (QLayout *inner = item->layout())
            clearLayout(inner);
        // A nested layout is its own item, so this also frees the inner layout just emptied.
        delete item;
    }
}

} // namespace

TTaviroEmptyState::TTaviroEmptyState(QWidget *Covered, QWidget *Parent) : QFrame(Parent), FCovered(Covered)
{
    setObjectName(QStringLiteral("EmptyState"));
    setAutoFillBackground(true);
    setFrameShape(QFrame::StyledPanel);
    auto *outer = new QVBoxLayout(this);
    // The stretches of 1 above and 2 below set the column a little above the middle: of 300 spare
    // pixels, 100 go above it and 200 below.
    outer->addStretch(1);
    auto *column = new QVBoxLayout;
    outer->addLayout(column);
    outer->addStretch(2);

    auto *title = new QLabel(QStringLiteral("No database is open"), this);
    title->setObjectName(QStringLiteral("EmptyStateTitle"));
    QFont big = title->font();
    // pointSizeF is -1 for a font sized in pixels, and such a font keeps its size. A 10-point font
    // becomes 14 points.
    if (big.pointSizeF() > 0)
        big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    title->setFont(big);
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto *hint = new QLabel(QStringLiteral("Open a SQLite database file or create a new one.\n"
                                           "A database file may also be dropped here or on the tree."),
                            this);
    hint->setObjectName(QStringLiteral("EmptyStateHint"));
    hint->setAlignment(Qt::AlignHCenter);
    column->addWidget(hint, 0, Qt::AlignHCenter);

    FCommands = new QWidget(this);
    new QHBoxLayout(FCommands);
    column->addWidget(FCommands, 0, Qt::AlignHCenter);

    FRecentCaption = new QLabel(QStringLiteral("Recent databases:"), this);
    column->addWidget(FRecentCaption, 0, Qt::AlignHCenter);
    FRecentList = new QVBoxLayout;
    column->addLayout(FRecentList);

    FDragDrop = new vmx::TDragDrop(this);
    FDragDrop->SetDropTarget(this);
    FDragDrop->SetAcceptDrag(true);

    if (FCovered)
        FCovered->installEventFilter(this);
    Follow();
}

// Replaces whatever an earlier call put in. A null action is skipped, and of a list of 12 files
// the first 8 get a button.
void TTaviroEmptyState::Fill(QAction *Open, QAction *New, const QStringList &Recent)
{
    clearLayout(FCommands->layout());
    for (QAction *action : {Open, New}) {
        if (!action)
            continue;
        auto *button = new QToolButton(FCommands);
        button->setObjectName(QStringLiteral("EmptyState_") + action->objectName());
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        FCommands->layout()->addWidget(button);
    }
    clearLayout(FRecentList);
    int shown = 0;
    for (const QString &file : Recent) {
        if (shown == kShownRecent)
            break;
        ++shown;
        auto *button = new QPushButton(QFileInfo(file).fileName(), this);
        button->setObjectName(QStringLiteral("EmptyStateRecent"));
        button->setToolTip(QDir::toNativeSeparators(file));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        // The path is captured by value because the loop's reference is gone by the time of the
        // click.
        connect(button, &QPushButton::clicked, this, [this, file] { emit RecentChosen(file); });
        FRecentList->addWidget(button, 0, Qt::AlignHCenter);
    }
    FRecentCaption->setVisible(shown > 0);
}

// Only watches: the event still goes on to the base class, so the covered widget gets its moves
// and resizes as usual.
bool TTaviroEmptyState::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == FCovered && (Event->type() == QEvent::Resize || Event->type() == QEvent::Move))
        Follow();
    return QFrame::eventFilter(Watched, Event);
}

void TTaviroEmptyState::Follow()
{
    if (!FCovered)
        return;
    // The tabs stay reachable: only the page under them is covered.
    QRect area = FCovered->geometry();
    // setTop moves only the upper edge and the bottom stays. With the tab widget at y 40 and a tab
    // bar covering rows 0 to 29 inside it, the panel starts at 40 + 29 + 1 = 70.
    if (auto *tabs = qobject_cast<QTabWidget *>(FCovered.data()); tabs && tabs->tabBar()->isVisible())
        area.setTop(area.top() + tabs->tabBar()->geometry().bottom() + 1);
    setGeometry(area);
    raise();
}

} // namespace taviro
