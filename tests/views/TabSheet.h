#pragma once
// A tab sheet as the main window makes them, for tests that bind one tab's view by its
// factory without the window: a caption for the tab and a tag its rules read.
#include <QString>
#include <QWidget>

class TabSheet : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString Caption MEMBER caption)
    Q_PROPERTY(int Tag MEMBER tag)
public:
    QString caption;
    int tag = 0;
};
