#pragma once
// The tab control of views: pages are TVmxTabSheet; every live page control is listed.
#include <QTabWidget>

#include <QList>

namespace vmx {

class TVmxPageControl;

class TVmxTabSheet : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(int Tag READ Tag WRITE SetTag)
public:
    Q_INVOKABLE explicit TVmxTabSheet(QWidget *parent = nullptr);
    // The page control the sheet is a page of, or null.
    TVmxPageControl *PageControl() const;
    // The text of the sheet's tab; kept while the sheet is not (yet) a page.
    QString Caption() const { return m_caption; }
    void SetCaption(const QString &value);
    // A mark of the view on the sheet that the window's rules read (the main window lets only
    // sheets marked 1 be chosen while a design is unapplied).
    int Tag() const { return m_tag; }
    void SetTag(int value) { m_tag = value; }

private:
    QString m_caption;
    int m_tag = 0;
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

protected:
    // A sheet captioned before it became a page shows its caption.
    void tabInserted(int index) override;
};

} // namespace vmx
