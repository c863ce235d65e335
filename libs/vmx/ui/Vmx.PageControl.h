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
public:
    Q_INVOKABLE explicit TVmxPageControl(QWidget *parent = nullptr);
    ~TVmxPageControl() override;

    // A new page with that caption, owned by the control.
    TVmxTabSheet *AddTab(const QString &caption);

    static QList<TVmxPageControl *> PageControls();
};

} // namespace vmx
