#pragma once
// The view containers: TVmxForm keeps its window placement under its name, TViewForm is the
// base of top-level windows and dialogs, TViewPanel the embeddable view of a tab page.
#include "Vmx.Dialogs.h"
#include "Vmx.Events.h"
#include "Vmx.ViewModels.h"

#include <QDialog>
#include <QFrame>

namespace vmx {

class TVmxButton;

class TVmxForm : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(bool PersistPlacement READ PersistPlacement WRITE SetPersistPlacement)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(int HelpContext READ HelpContext WRITE SetHelpContext)
    Q_PROPERTY(QString HelpFile READ HelpFile WRITE SetHelpFile)
public:
    enum TPosition { poDesigned, poDefaultPosOnly, poScreenCenter, poOwnerFormCenter };
    Q_ENUM(TPosition)

    explicit TVmxForm(QWidget *owner = nullptr);
    ~TVmxForm() override;

    bool PersistPlacement() const { return m_persistPlacement; }
    void SetPersistPlacement(bool value) { m_persistPlacement = value; }
    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString &value) { setWindowTitle(value); }
    // The help topic the form's Help button shows, and the file it is in (empty: the program's).
    int HelpContext() const { return m_helpContext; }
    void SetHelpContext(int value) { m_helpContext = value; }
    const QString &HelpFile() const { return m_helpFile; }
    void SetHelpFile(const QString &value) { m_helpFile = value; }
    TPosition Position() const { return m_position; }
    void SetPosition(TPosition value) { m_position = value; }

    // The form's name; with PersistPlacement the stored placement is applied (bounds only).
    void SetName(const QString &name);

    // Closes a modal run with that result (as a button with a modal result does).
    void SetModalResult(int result) { done(result); }
    int ModalResult() const { return result(); }

    // The button that Esc clicks, and the one Enter clicks (the default button).
    TVmxButton *CancelButton() const;
    TVmxButton *DefaultButton() const;

    void done(int result) override;
    // Closing the window answers mrCancel.
    void reject() override;

    // The stored text of this form's placement, as the form would store it now.
    QString PlacementText() const;
    // Applies a stored text (see Vmx.Placement.h); an empty text does nothing.
    void ApplyPlacement(const QString &text, bool showState);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void savePlacement();
    void restorePlacement(bool showState);
    void applyPosition();

    bool m_persistPlacement = false;
    bool m_placementApplied = false;
    bool m_saved = false;
    TPosition m_position = poDesigned;
    int m_helpContext = 0;
    QString m_helpFile;
};

class TViewForm : public TVmxForm
{
    Q_OBJECT
    Q_PROPERTY(bool HideBorder READ HideBorder WRITE SetHideBorder)
    Q_PROPERTY(bool Selected READ Selected WRITE SetSelected)
    Q_PROPERTY(vmx::TNotifyEvent OnSelectedChanged MEMBER m_onSelectedChanged)
public:
    Q_INVOKABLE explicit TViewForm(QWidget *owner = nullptr);

    bool HideBorder() const { return m_hideBorder; }
    void SetHideBorder(bool value);
    bool Selected() const { return m_selected; }
    void SetSelected(bool value);

    // Shows the form modally, then frees it (a target for action binding by name).
    Q_INVOKABLE void Execute(QObject *sender);

    // Which edges of a borderless window of that size a point of the resize frame grabs;
    // none inside the frame.
    static Qt::Edges FrameEdgesAt(const QSize &size, const QPoint &pos, int frameWidth);
    // The width of the resize frame a form without a title bar draws around its content.
    int FrameWidth() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_hideBorder = false;
    QMargins m_contentMargins;
    // A resize the form drives itself, where the window system cannot take it over.
    Qt::Edges m_resizeEdges;
    QPoint m_resizeStart;
    QRect m_resizeGeometry;
    bool m_selected = false;
    TNotifyEvent m_onSelectedChanged;
};

class TViewPanel : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(bool Selected READ Selected WRITE SetSelected)
    Q_PROPERTY(vmx::TNotifyEvent OnSelectedChange MEMBER m_onSelectedChange)
    Q_PROPERTY(vmx::TNotifyEvent OnShow MEMBER m_onShow)
public:
    Q_INVOKABLE explicit TViewPanel(QWidget *owner = nullptr);
    ~TViewPanel() override;

    bool Selected() const { return m_selected; }
    // Selecting brings the enclosing tab sheets forward and focuses GetFocusControl, unless
    // the focus is already on a candidate inside the panel.
    virtual void SetSelected(bool value);
    // The top-most, then left-most control that a selected view focuses, or null.
    virtual QWidget *GetFocusControl();
    // Called when the screens change.
    virtual void DisplayChanged() {}

    void setVisible(bool visible) override;

    // Whether a control is one a selected view may focus.
    static bool IsFocusCandidate(const QWidget *control);

protected:
    // Fires OnShow.
    virtual void DoOnShow();

private:
    void focusChanged(QWidget *old, QWidget *now);

    bool m_selected = false;
    // Whether the last focus the panel's window had lay inside the panel.
    bool m_focusInside = false;
    TNotifyEvent m_onSelectedChange;
    TNotifyEvent m_onShow;
};

// Makes a view form for a view model: named after the view-model class (which restores its
// placement), remembering its placement, without a minimise button unless it is the main one.
class TViewFactoryVcl : public TViewFactory
{
public:
    QObject *CreateViewContainer(TViewModel *viewModel) const override;
};

} // namespace vmx
