#pragma once
// What the window shows where the tabs are while no database is open: how to go on (open a
// file, make a new one, one of the files used last, or a file dropped here).
#include <QFrame>
#include <QPointer>
#include <QStringList>

class QAction;
class QLabel;
class QVBoxLayout;

namespace vmx {
class TDragDrop;
}

namespace taviro {

class TTaviroEmptyState : public QFrame
{
    Q_OBJECT

public:
    // Lies over Covered (a sibling) and follows its place and size.
    TTaviroEmptyState(QWidget *Covered, QWidget *Parent);

    // Fills the offers: the two commands' actions and the recent files, newest first.
    void Fill(QAction *Open, QAction *New, const QStringList &Recent);
    // The drop support, whose OnDrop the owner sets.
    vmx::TDragDrop *DragDrop() const { return FDragDrop; }
    // Takes the place of the covered page again (its tabs may have changed).
    void Follow();

signals:
    void RecentChosen(const QString &FileName);

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:

    QPointer<QWidget> FCovered;
    QVBoxLayout *FRecentList = nullptr;
    QLabel *FRecentCaption = nullptr;
    QWidget *FCommands = nullptr;
    vmx::TDragDrop *FDragDrop = nullptr;
};

} // namespace taviro
