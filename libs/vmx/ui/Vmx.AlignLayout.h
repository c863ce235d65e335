#pragma once
// The align layout: children stick to a side of their parent (top, bottom, left, right), fill
// what is left (client) or keep the bounds they were given (none), each with its own margins.
// Sides are served in the order top, bottom, left, right, client; on each side the children
// stand in the order they were added, read top to bottom and left to right, so the last child
// added to the right side stands at the right edge. With auto size the parent takes the size
// its children need.
#include <QLayout>
#include <QMargins>

#include <vector>

namespace vmx {

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TVmxAlignLayout : public QLayout
{
    Q_OBJECT
public:
    explicit TVmxAlignLayout(QWidget *parent = nullptr);
    ~TVmxAlignLayout() override;

    // The parent's align layout, made on first use (a parent holding another layout raises).
    static TVmxAlignLayout *of(QWidget *parent);

    void addWidget(QWidget *widget, TAlign align, const QMargins &margins = {});
    void setAlign(QWidget *widget, TAlign align);
    TAlign align(const QWidget *widget) const;
    void setItemMargins(QWidget *widget, const QMargins &margins);
    QMargins itemMargins(const QWidget *widget) const;

    // The parent follows the size its children need, and cannot be resized by the user.
    void setAutoSize(bool on);
    bool autoSize() const;

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    void setGeometry(const QRect &rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    void invalidate() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry
    {
        QLayoutItem *item;
        TAlign align;
        QMargins margins;
    };
    Entry *find(const QWidget *widget);
    const Entry *find(const QWidget *widget) const;
    // Entries in the order they are served.
    std::vector<const Entry *> served() const;
    QSize needed(bool minimum) const;
    QSize aligned(bool minimum) const;

    std::vector<Entry> m_entries;
    // What the aligned children need, until the layout is invalidated: asked for its minimum,
    // each layout asks its children for both their hint and their minimum, so without it a
    // window's nesting is walked twice per level.
    mutable QSize m_alignedHint;
    mutable QSize m_alignedMinimum;
    mutable bool m_hintKnown = false;
    mutable bool m_minimumKnown = false;
};

// Aligns a child inside its parent through the parent's align layout.
void SetAlign(QWidget *control, TAlign align);
// Sets a control's margins in its parent's align layout; a negative value is a range error.
void SetMargins(QWidget *control, int left, int top, int right, int bottom);

} // namespace vmx
