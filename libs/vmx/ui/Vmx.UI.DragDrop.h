#pragma once
// Makes a control accept files dropped on it from the desktop and reports them with the drop
// position. Only local files count: a drop that brings no file:// address is refused.
#include "Vmx.Events.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>

class QEvent;
class QWidget;

namespace vmx {

// (Sender, drop position in the target's coordinates, the dropped files' full paths)
struct TDropEvent : TEvent<QObject *, const QPoint &, const QStringList &>
{
    using TEvent::TEvent;
};

class TDragDrop : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool AcceptDrag READ AcceptDrag WRITE SetAcceptDrag)
    Q_PROPERTY(QWidget *DropTarget READ DropTarget WRITE SetDropTarget)
    Q_PROPERTY(vmx::TDropEvent OnDrop MEMBER m_onDrop)
public:
    // Accepts nothing until AcceptDrag is set (or Loaded applies the stored default, true).
    Q_INVOKABLE explicit TDragDrop(QObject *owner = nullptr);
    ~TDragDrop() override;

    bool AcceptDrag() const { return m_acceptDrag; }
    void SetAcceptDrag(bool value);
    QWidget *DropTarget() const { return m_dropTarget; }
    // Moves the acceptance from the old target to the new one.
    void SetDropTarget(QWidget *target);
    // Applies the value a stored form gives AcceptDrag: accepting.
    void Loaded();

    // The files of the last drop.
    const QStringList &Files() const { return m_files; }
    // When set, receives a copy of each drop's files.
    QStringList *TargetStrings() const { return m_targetStrings; }
    void SetTargetStrings(QStringList *strings) { m_targetStrings = strings; }

    // The drop hook on the target: takes drags that bring local files, reports the drop.
    Q_INVOKABLE bool DropHook(QEvent *event);

private:
    void hook();
    void unhook();

    bool m_acceptDrag = false;
    bool m_isHooked = false;
    QStringList m_files;
    QStringList *m_targetStrings = nullptr;
    QPointer<QWidget> m_dropTarget;
    TDropEvent m_onDrop;
};

namespace dragdrop {
void initialize();
} // namespace dragdrop

} // namespace vmx

Q_DECLARE_METATYPE(vmx::TDropEvent)
