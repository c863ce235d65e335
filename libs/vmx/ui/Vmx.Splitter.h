#pragma once
// The splitter of forms built in code: a thin handle aligned to a side in its parent's align
// layout; dragging it resizes the control it stands next to on that side.
#include "Vmx.AlignLayout.h"

#include <QPointer>
#include <QWidget>

namespace vmx {

class TVmxSplitter : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int Align READ AlignValue WRITE SetAlignValue)
    Q_PROPERTY(TResizeStyle ResizeStyle READ ResizeStyle WRITE SetResizeStyle)
    Q_PROPERTY(int MinSize MEMBER m_minSize)
public:
    enum TResizeStyle { rsNone, rsLine, rsUpdate, rsPattern };
    Q_ENUM(TResizeStyle)

    Q_INVOKABLE explicit TVmxSplitter(QWidget *parent = nullptr);

    // Top, bottom, left and right place the handle on that side; other values are ignored.
    void SetAlign(TAlign align);
    TAlign Align() const;
    int AlignValue() const { return int(Align()); }
    void SetAlignValue(int value) { SetAlign(TAlign(value)); }
    // Live resizing for rsUpdate; otherwise the control takes its size when the drag ends.
    TResizeStyle ResizeStyle() const { return m_live ? rsUpdate : rsNone; }
    void SetResizeStyle(TResizeStyle value) { m_live = value == rsUpdate; }

    // The control the handle resizes: the one set, else the nearest child of the parent that
    // was added before the handle on the same side.
    QWidget *Control() const;
    void SetControl(QWidget *control) { m_control = control; }

    // Moves the handle by Delta pixels along its axis (towards the parent's inside is
    // positive for top and left handles), as a drag does.
    void MoveBy(int delta);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool vertical() const;
    int along(const QPoint &p) const { return vertical() ? p.x() : p.y(); }

    QPointer<QWidget> m_control;
    bool m_live = true;
    int m_minSize = 30;
    int m_pressAt = 0;
    int m_pending = 0;
    bool m_dragging = false;
};

} // namespace vmx
