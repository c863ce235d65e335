#pragma once
// The tab control of views: pages are TVmxTabSheet; every live page control is listed.
#include <QTabWidget>

#include <QList>

namespace vmx {

class TVmxPageControl;

class TVmxTabSheet : public QWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TVmxTabSheet(QWidget *parent = nullptr);
    // The page control the sheet is a page of, or null.
    TVmxPageControl *PageControl() const;
};

class TVmxPageControl : public QTabWidget
{
    Q_OBJECT
    Q_PROPERTY(int TabIndex READ currentIndex WRITE setCurrentIndex)
    Q_PROPERTY(int Style READ Style WRITE SetStyle)
public:
    // The tab styles the control paints itself; every other style draws the toolkit's tabs.
    enum : int { DefaultStyle = 0, SlantedStyle = 9 };

    Q_INVOKABLE explicit TVmxPageControl(QWidget *parent = nullptr);
    ~TVmxPageControl() override;

    // A new page with that caption, owned by the control.
    TVmxTabSheet *AddTab(const QString &caption);

    int Style() const;
    void SetStyle(int style);

    static QList<TVmxPageControl *> PageControls();
    // Page controls created while this is on start in the slanted style; off at start.
    static bool SlantedTabs();
    static void SetSlantedTabs(bool on);
};

} // namespace vmx
