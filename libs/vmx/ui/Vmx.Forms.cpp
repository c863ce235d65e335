/*
 * Provides the windows and panels that views are shown in. TVmxForm is a dialog that handles Esc
 * and Enter itself and can keep its placement in the settings under its object name: SetName
 * restores the bounds, showEvent restores them again with the window state, and done or closeEvent
 * stores them once per showing. TViewForm adds a selected flag that follows window activation, and
 * a borderless mode resized by its own frame. TViewPanel's selected flag follows the keyboard
 * focus instead. TViewFactoryVcl builds a view form for a view model.
 */
#include "Vmx.Forms.h"

#include "Vmx.Button.h"
#include "Vmx.Controls.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Logging.h"
#include "Vmx.PageControl.h"
#include "Vmx.Placement.h"
#include "Vmx.PlacementSettings.h"
#include "Vmx.Rtti.h"
#include "Vmx.UxGuide.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace vmx {

namespace {

// Full screen areas, including what task bars cover.
QList<QRect> monitorRects()
{
    QList<QRect> rects;
    for (const QScreen *screen : QGuiApplication::screens())
        rects.append(screen->geometry());
    return rects;
}

// Null without a guide service or before there is a main form; callers must check.
QWidget *mainForm()
{
    if (auto guide = FindService<IUxGuide>())
        return guide->GetMainForm();
    return nullptr;
}

} // namespace

// ---- TVmxForm ------------------------------------------------------------------------------

TVmxForm::TVmxForm(QWidget *owner) : QDialog(owner)
{
}

TVmxForm::~TVmxForm() = default;

void TVmxForm::SetName(const QString &name)
{
    setObjectName(name);
    // The name is the key of the stored placement, so persistence has to be switched on before the
    // name is set; otherwise nothing is restored here. Without a stored placement,
    // restorePlacement changes the position to poOwnerFormCenter.
    if (m_persistPlacement) {
        m_position = poDefaultPosOnly;
        restorePlacement(false);
    }
}

TVmxButton *TVmxForm::CancelButton() const
{
    // isVisibleTo asks whether the button would show if the form did, so the search also works on
    // a form that is not on screen. The first match in child order wins.
    for (TVmxButton *button : findChildren<TVmxButton *>())
        if (button->Cancel() && button->isEnabled() && button->isVisibleTo(this))
            return button;
    return nullptr;
}

TVmxButton *TVmxForm::DefaultButton() const
{
    for (TVmxButton *button : findChildren<TVmxButton *>())
        if (button->isDefault())
            return button;
    return nullptr;
}

void TVmxForm::done(int result)
{
    // Stored before QDialog::done hides the window. The flag is set first, so a close event that
    // belongs to the same closing does not store a second time.
    if (m_persistPlacement && !m_saved) {
        m_saved = true;
        savePlacement();
    }
    QDialog::done(result);
}

void TVmxForm::reject()
{
    // QDialog::closeEvent ends here for a visible dialog, so the title bar's close button also
    // answers mrCancel and passes through done.
    done(mrCancel);
}

void TVmxForm::showEvent(QShowEvent *event)
{
    // A form shown again may store its placement again when it closes.
    m_saved = false;
    QDialog::showEvent(event);
    if (m_persistPlacement)
        restorePlacement(true);
    // Centring is only for a form that has no placement applied; it would move a restored window
    // away from its stored place.
    if (!m_placementApplied)
        applyPosition();
}

void TVmxForm::closeEvent(QCloseEvent *event)
{
    // Closing the window of a modal run answers mrCancel; a plain window just stores.
    if (m_persistPlacement && !m_saved && isVisible()) {
        // Set before the base call, which leads through reject to done; done then finds the
        // placement already stored.
        m_saved = true;
        savePlacement();
    }
    QDialog::closeEvent(event);
}

void TVmxForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Esc presses the cancel button; without one it does nothing, as the form has not
        // said what leaving means.
        if (TVmxButton *button = CancelButton())
            button->click();
        // Accepted even without a cancel button, so that QDialog's own Esc handling never closes
        // the form.
        event->accept();
        return;
    }
    // Enter on the numeric pad carries KeypadModifier, which is masked out below. Enter with Ctrl,
    // Alt or Shift goes on to QDialog.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Enter presses the focused button, else the default button, at once.
        auto *focused = qobject_cast<QPushButton *>(focusWidget());
        QPushButton *button = focused ? focused : DefaultButton();
        if (button && button->isEnabled() && button->isVisibleTo(this))
            button->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TVmxForm::applyPosition()
{
    QRect area;
    switch (m_position) {
    case poOwnerFormCenter: {
        // A form without a parent centres on the main form. If that is hidden, missing or this
        // form itself, the case falls through to the screen.
        QWidget *owner = parentWidget() ? parentWidget()->window() : mainForm();
        if (owner && owner != this && owner->isVisible()) {
            area = owner->frameGeometry();
            break;
        }
        [[fallthrough]];
    }
    case poScreenCenter:
        if (const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen())
            area = s->geometry();
        break;
    case poDesigned:
    case poDefaultPosOnly:
        return;
    }
    // On a screen of 1920 by 1080 at 0,0 the centre is 959,539, so a form of 400 by 300 moves to
    // 759,389. An area that was never set is invalid and leaves the form where it is.
    if (area.isValid())
        move(area.center() - QPoint(width() / 2, height() / 2));
}

QString TVmxForm::PlacementText() const
{
    TWindowPlacement p;
    // Minimised is tested first, so a window that is both minimised and maximised is stored as
    // minimised.
    p.showCmd = isMinimized() ? swShowMinimized : isMaximized() ? swShowMaximized : swShowNormal;
    // For a maximised window these are the bounds it returns to. If Qt has none, the current
    // geometry is stored instead.
    const QRect normal = normalGeometry();
    p.normal = normal.isValid() ? normal : geometry();
    return PlacementToText(p);
}

void TVmxForm::savePlacement()
{
    auto settings = FindPlacementSettings();
    if (!settings)
        return;
    // One list serves the placements of all forms: it is read, changed under this form's name and
    // written back whole.
    QStringList placements = settings->GetPlacements();
    SetNameValue(placements, objectName(), PlacementText());
    settings->SetPlacements(placements);
}

void TVmxForm::restorePlacement(bool showState)
{
    // Runs twice for a form: from SetName with showState false, and from showEvent with true. Only
    // the first run may change m_position, so a position set between the two survives.
    auto settings = FindPlacementSettings();
    if (!settings)
        return;
    const QString text = NameValue(settings->GetPlacements(), objectName());
    if (text.isEmpty()) {
        if (!showState)
            m_position = poOwnerFormCenter;
        return;
    }
    try {
        ApplyPlacement(text, showState);
    } catch (const Exception &e) {
        // One damaged line must not keep a window (the main one included) from opening: the
        // form opens where it would without a stored placement.
        TLogging::Log(this, QStringLiteral("Placement skipped: ") + e.message(), text);
        if (!showState)
            m_position = poOwnerFormCenter;
    }
}

void TVmxForm::ApplyPlacement(const QString &text, bool showState)
{
    if (text.isEmpty())
        return;
    // Parsing and resolving come before m_placementApplied is set: if either throws, the flag
    // stays as it was and a first showing still centres the form.
    const TWindowPlacement stored = PlacementFromText(text);
    std::optional<QRect> mainBounds;
    // The main form passes no main bounds, as it cannot be placed relative to itself.
    if (QWidget *main = mainForm(); main && main != this)
        mainBounds = main->frameGeometry();
    const TPlacementTarget target = ResolvePlacement(stored, monitorRects(), mainBounds, showState);
    m_placementApplied = true;
    if (target.maximized) {
        // The normal bounds lie on the monitor to maximise on, so setting them first both puts
        // the window there and keeps them for when it is restored.
        if (target.normal.isValid())
            setGeometry(target.normal);
        else if (target.maximizeOn)
            setGeometry(*target.maximizeOn);
        // With swHide only the bounds are set and the window state is left alone.
        if (target.showCmd != swHide)
            setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        return;
    }
    // The window leaves the maximised or minimised state first, so that the bounds below apply to
    // a normal window.
    if (target.showCmd != swHide)
        setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
    if (target.normal.isValid())
        setGeometry(target.normal);
}

// ---- TViewForm -----------------------------------------------------------------------------

TViewForm::TViewForm(QWidget *owner) : TVmxForm(owner)
{
    auto guide = FindService<IUxGuide>();
    // The guide's units serve once there is a main form: units of 8 by 16 give 400 by 80. Before
    // that the form takes four fifths of the primary screen, 1536 by 864 on one of 1920 by 1080. A
    // placement restored later replaces this size.
    if (guide && guide->GetMainForm()) {
        resize(50 * guide->GetHorzBaseUnits(), 5 * guide->GetVertBaseUnits());
    } else if (const QScreen *s = QGuiApplication::primaryScreen()) {
        resize(s->size().width() * 4 / 5, s->size().height() * 4 / 5);
    }
    SetPosition(poOwnerFormCenter);
}

void TViewForm::SetHideBorder(bool value)
{
    // More than a shortcut: a second call with true would save the already widened margins as the
    // original ones, and they would grow each time. Changing the window flag below also hides a
    // window that is on screen, so the caller has to show it again.
    if (m_hideBorder == value)
        return;
    m_hideBorder = value;
    // No title bar, but a frame the user can still resize the window by.
    setWindowFlag(Qt::FramelessWindowHint, value);
    // Without tracking, moves arrive only while a button is down, and the resize cursor would not
    // appear on hovering.
    setMouseTracking(value);
    if (value) {
        m_contentMargins = contentsMargins();
        const int frame = FrameWidth();
        // The wider margins keep a layout's children off the frame strip, so the form itself gets
        // the mouse there.
        setContentsMargins(m_contentMargins + QMargins(frame, frame, frame, frame));
    } else {
        setContentsMargins(m_contentMargins);
        unsetCursor();
    }
}

int TViewForm::FrameWidth() const
{
    // A style frame of 2 gives 5 pixels to grab; a style frame of 0 would give 3 and is raised to
    // 4.
    return std::max(4, style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) + 3);
}

Qt::Edges TViewForm::FrameEdgesAt(const QSize &size, const QPoint &pos, int frameWidth)
{
    // With a size of 200 by 100 and a frame of 5, x from 195 to 199 is the right edge, and the
    // point 2,98 gives left and bottom together, a corner. A point outside the form gives no
    // edges.
    if (!QRect(QPoint(0, 0), size).contains(pos))
        return {};
    Qt::Edges edges;
    if (pos.x() < frameWidth)
        edges |= Qt::LeftEdge;
    else if (pos.x() >= size.width() - frameWidth)
        edges |= Qt::RightEdge;
    if (pos.y() < frameWidth)
        edges |= Qt::TopEdge;
    else if (pos.y() >= size.height() - frameWidth)
        edges |= Qt::BottomEdge;
    return edges;
}

namespace {
Qt::CursorShape resizeCursor(Qt::Edges edges)
{
    // Expects at least one edge; an empty set would get the vertical cursor. Opposite corners
    // share a diagonal.
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical)
        return edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge)
                   ? Qt::SizeFDiagCursor
                   : Qt::SizeBDiagCursor;
    return horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}
} // namespace

void TViewForm::paintEvent(QPaintEvent *event)
{
    TVmxForm::paintEvent(event);
    if (!m_hideBorder)
        return;
    // Drawn in the margin strip, over what the base painted. The line is one pixel wide, thinner
    // than the strip that can be grabbed.
    QPainter painter(this);
    QStyleOptionFrame option;
    option.initFrom(this);
    option.lineWidth = 1;
    option.frameShape = QFrame::Box;
    option.state |= QStyle::State_Raised;
    style()->drawPrimitive(QStyle::PE_Frame, &option, &painter, this);
}

void TViewForm::mousePressEvent(QMouseEvent *event)
{
    const Qt::Edges edges = m_hideBorder && event->button() == Qt::LeftButton
                                ? FrameEdgesAt(size(), event->position().toPoint(), FrameWidth())
                                : Qt::Edges();
    if (!edges) {
        TVmxForm::mousePressEvent(event);
        return;
    }
    event->accept();
    // The window manager resizes best (snapping, limits of the screen); where it cannot, the
    // form follows the mouse itself.
    if (windowHandle() && windowHandle()->startSystemResize(edges))
        return;
    // Reached only when the system does not take over the resize. A set m_resizeEdges marks the
    // drag as running until the left button is released.
    m_resizeEdges = edges;
    m_resizeStart = event->globalPosition().toPoint();
    m_resizeGeometry = geometry();
}

void TViewForm::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_hideBorder) {
        TVmxForm::mouseMoveEvent(event);
        return;
    }
    // No drag is running: only the cursor changes, and the move still goes to the base.
    if (!m_resizeEdges) {
        const Qt::Edges edges = FrameEdgesAt(size(), event->position().toPoint(), FrameWidth());
        if (edges)
            setCursor(resizeCursor(edges));
        else
            unsetCursor();
        TVmxForm::mouseMoveEvent(event);
        return;
    }
    event->accept();
    // Measured from the press and applied to the geometry of that moment, so rounding or clamping
    // in one move does not add up over the next.
    const QPoint delta = event->globalPosition().toPoint() - m_resizeStart;
    // At least one pixel stays between the frame strips: a frame of 5 allows no size below 11.
    const QSize minimum = minimumSize().expandedTo(QSize(2 * FrameWidth() + 1, 2 * FrameWidth() + 1));
    const QSize maximum = maximumSize();
    QRect r = m_resizeGeometry;
    // The grabbed edges follow the mouse; the opposite ones stay put, also at the size limits.
    if (m_resizeEdges & Qt::LeftEdge)
        r.setLeft(std::clamp(r.left() + delta.x(), r.right() + 1 - maximum.width(), r.right() + 1 - minimum.width()));
    // QRect's right is left + width - 1, hence the ones here. With left at 100 and a minimum width
    // of 150, right stops at 249, which is exactly 150 pixels.
    if (m_resizeEdges & Qt::RightEdge)
        r.setRight(std::clamp(r.right() + delta.x(), r.left() - 1 + minimum.width(), r.left() - 1 + maximum.width()));
    if (m_resizeEdges & Qt::TopEdge)
        r.setTop(std::clamp(r.top() + delta.y(), r.bottom() + 1 - maximum.height(), r.bottom() + 1 - minimum.height()));
    if (m_resizeEdges & Qt::BottomEdge)
        r.setBottom(std::clamp(r.bottom() + delta.y(), r.top() - 1 + minimum.height(), r.top() - 1 + maximum.height()));
    setGeometry(r);
}

void TViewForm::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_resizeEdges && event->button() == Qt::LeftButton) {
        m_resizeEdges = {};
        event->accept();
        return;
    }
    TVmxForm::mouseReleaseEvent(event);
}

void TViewForm::SetSelected(bool value)
{
    if (m_selected == value)
        return;
    m_selected = value;
    m_onSelectedChanged.Invoke(this);
}

void TViewForm::Execute(QObject *)
{
    // The form deletes itself after its modal run, so it must have been created with new, and the
    // caller must not keep using it once control is back in the event loop.
    exec();
    deleteLater();
}

bool TViewForm::event(QEvent *event)
{
    // The base handles the activation first; the selection handlers then run on a form that is
    // already up to date.
    const bool result = TVmxForm::event(event);
    if (event->type() == QEvent::WindowActivate)
        GuardedCall([this] { SetSelected(true); });
    else if (event->type() == QEvent::WindowDeactivate)
        GuardedCall([this] { SetSelected(false); });
    return result;
}

// ---- TViewPanel ----------------------------------------------------------------------------

TViewPanel::TViewPanel(QWidget *owner) : QFrame(owner)
{
    // A child widget does not paint its own background by default, and the parent's would show
    // through.
    setAutoFillBackground(true);
    connect(qApp, &QApplication::focusChanged, this, &TViewPanel::focusChanged);
    connect(qApp, &QGuiApplication::screenAdded, this, [this] { GuardedCall([this] { DisplayChanged(); }); });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this] { GuardedCall([this] { DisplayChanged(); }); });
}

TViewPanel::~TViewPanel()
{
    // The application's notices outlive the panel's own part: ~QWidget deletes the children
    // after this, and a focused child that goes moves the focus, whose notice would reach a
    // panel that is no longer one.
    disconnect(qApp, nullptr, this, nullptr);
}

void TViewPanel::focusChanged(QWidget *, QWidget *now)
{
    // As a form's active control does, the selection follows the focus within the panel's own
    // window only. A dialog or another program that has the focus for a while (a question
    // asked in the middle of a run, say) leaves the panel selected, and the focus coming back
    // does not select it anew: either would tell the view model that the user changed tabs.
    if (!now || now->window() != window())
        return;
    const bool isInside = isAncestorOf(now);
    // Updated before SetSelected runs, because that may move the focus and re-enter this method,
    // which must then see the new value.
    const bool wasInside = std::exchange(m_focusInside, isInside);
    if (isInside && !wasInside)
        GuardedCall([this] { SetSelected(true); });
    else if (wasInside && !isInside)
        GuardedCall([this] { SetSelected(false); });
}

bool TViewPanel::IsFocusCandidate(const QWidget *control)
{
    // Only the checked button of a radio group counts, so the focus does not land on one that is
    // not chosen.
    if (qobject_cast<const TVmxRadioButton *>(control))
        return static_cast<const TVmxRadioButton *>(control)->isChecked();
    return qobject_cast<const TVmxEdit *>(control) || qobject_cast<const TVmxComboBox *>(control)
           || qobject_cast<const TVmxCheckBox *>(control) || qobject_cast<const TVmxMemo *>(control)
           || qobject_cast<const TVmxSpinEdit *>(control) || qobject_cast<const TVmxButton *>(control)
           || control->inherits("vmx::TSynMemoDX") || control->inherits("vmx::TVmxDBGrid");
}

void TViewPanel::SetSelected(bool value)
{
    if (m_selected == value)
        return;
    // Set before the focus moves: setFocus comes back through focusChanged, whose
    // SetSelected(true) then returns at once, and the event fires a single time.
    m_selected = value;
    if (value) {
        QWidget *active = window() ? window()->focusWidget() : nullptr;
        // A control of the panel that already has the focus keeps it; the user may just have
        // clicked it.
        if (!(active && IsFocusCandidate(active) && isAncestorOf(active))) {
            // Walks up from the panel and brings every enclosing tab sheet to the front, as a
            // control on a hidden page cannot take the focus. After a sheet the walk goes on from
            // its page control, so nested tabs are covered too.
            for (QWidget *w = this; w; w = w->parentWidget()) {
                if (auto *sheet = qobject_cast<TVmxTabSheet *>(w)) {
                    if (TVmxPageControl *pages = sheet->PageControl()) {
                        pages->setCurrentWidget(sheet);
                        w = pages;
                    }
                }
            }
            QWidget *focus = GetFocusControl();
            if (focus && focus->isEnabled() && focus->focusPolicy() != Qt::NoFocus)
                focus->setFocus(Qt::OtherFocusReason);
        }
    }
    m_onSelectedChange.Invoke(this);
}

QWidget *TViewPanel::GetFocusControl()
{
    // Gathers the candidates at any depth below the panel, then picks the topmost, and the
    // leftmost among those at the same height. Null if there is none.
    std::vector<QWidget *> found;
    auto collect = [&](auto &&self, QWidget *parent) -> void {
        QList<QWidget *> children;
        // Only the current page is searched; controls on the other pages are hidden.
        if (auto *pages = qobject_cast<TVmxPageControl *>(parent)) {
            if (QWidget *page = pages->currentWidget())
                children.append(page);
        } else {
            children = parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        }
        for (QWidget *child : children) {
            if (child->isWindow())
                continue;
            if (IsFocusCandidate(child) && child->isEnabled() && child->isVisibleTo(this)
                && child->focusPolicy() != Qt::NoFocus)
                found.push_back(child);
            self(self, child);
        }
    };
    // A lambda cannot name itself, so it gets itself as its first argument to recurse.
    collect(collect, this);
    QWidget *top = window();
    auto key = [top](QWidget *w) {
        // Window coordinates make controls from different parents comparable: one at x 200, y 12
        // comes before one at x 10, y 40.
        const QPoint p = w->mapTo(top, QPoint(0, 0));
        return std::pair(p.y(), p.x());
    };
    auto best = std::min_element(found.begin(), found.end(),
                                 [&](QWidget *a, QWidget *b) { return key(a) < key(b); });
    return best == found.end() ? nullptr : *best;
}

void TViewPanel::setVisible(bool visible)
{
    // isHidden is the panel's own flag, so hiding or showing a parent does not count. Repeated
    // calls with true raise OnShow only for the change from hidden.
    const bool wasVisible = !isHidden();
    QFrame::setVisible(visible);
    if (visible && !wasVisible)
        DoOnShow();
}

void TViewPanel::DoOnShow()
{
    m_onShow.Invoke(this);
}

// ---- TViewFactoryVcl -----------------------------------------------------------------------

QObject *TViewFactoryVcl::CreateViewContainer(TViewModel *viewModel) const
{
    // Has no parent, so nothing deletes it until Execute does or its holder takes care of it.
    auto *form = new TViewForm(nullptr);
    if (!viewModel->IsMainViewModel())
        form->setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    // Must come before SetName, which restores the placement only if this is on. The class name is
    // the key, so all views of one view model class share a stored placement.
    form->SetPersistPlacement(true);
    form->SetName(ClassName(viewModel));
    return form;
}

} // namespace vmx
