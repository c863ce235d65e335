#pragma once
// Progress bar, status bar, tree list and scroll bar of views.
#include <QProgressBar>
#include <QScrollBar>
#include <QStatusBar>
#include <QTreeWidget>

class QLabel;

namespace vmx {

class TVmxProgressBar : public QProgressBar
{
    Q_OBJECT
    Q_PROPERTY(int Min READ minimum WRITE setMinimum)
    Q_PROPERTY(int Max READ maximum WRITE setMaximum)
    Q_PROPERTY(int Position READ value WRITE setValue)
public:
    Q_INVOKABLE explicit TVmxProgressBar(QWidget *parent = nullptr);
};

// Panels are labels in a row; a bar with exactly one panel is a simple panel.
class TVmxStatusBar : public QStatusBar
{
    Q_OBJECT
    Q_PROPERTY(bool SimplePanel READ SimplePanel WRITE SetSimplePanel)
    Q_PROPERTY(QString SimpleText READ SimpleText WRITE SetSimpleText)
public:
    Q_INVOKABLE explicit TVmxStatusBar(QWidget *parent = nullptr);

    int PanelCount() const { return int(m_panels.size()); }
    QLabel *AddPanel();
    void DeletePanel(int index);
    QLabel *Panel(int index) const { return m_panels.value(index); }

    bool SimplePanel() const { return m_panels.size() == 1; }
    // Either value leaves exactly one panel.
    void SetSimplePanel(bool value);
    QString SimpleText() const;
    // Writes nothing unless the bar has exactly one panel.
    void SetSimpleText(const QString &text);

protected:
    void changeEvent(QEvent *event) override;

private:
    // Keeps the text readable: white on a dark palette, black on a light one.
    void followPalette();

    QList<QLabel *> m_panels;
};

class TVmxTreeList : public QTreeWidget
{
    Q_OBJECT
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex)
public:
    Q_INVOKABLE explicit TVmxTreeList(QWidget *parent = nullptr);
    // The focused node's row in its parent, -1 without one.
    int ItemIndex() const;
    // A top-level row focuses that item; any other value removes the focus.
    void SetItemIndex(int value);
};

class TVmxScrollBar : public QScrollBar
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TVmxScrollBar(QWidget *parent = nullptr);
};

} // namespace vmx
