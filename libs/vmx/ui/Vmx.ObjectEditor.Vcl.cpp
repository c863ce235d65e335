/*
 * Builds an object editor out of Qt widgets and sizes the result. TVclObjectEditor creates the
 * page list, page control, group and property panels, labels and button row in a container, while
 * TVclHelper holds the state of one such editor: its page controls, buttons, current tab and focus
 * handling. TValidator fills the memo under the pages with the errors of the helper's working
 * copy. Sizes come from metric routines registered with a notifier, which read their inputs from
 * dynamic properties of the widget, so a property has to be in place before its routine runs. Once
 * the tree is built, ResizeFormContainer measures it recursively. initialize() installs the single
 * editor instance and finalize() withdraws it.
 */
#include "Vmx.ObjectEditor.Vcl.h"

#include "Vmx.AlignLayout.h"
#include "Vmx.Assert.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.Button.h"
#include "Vmx.CheckBox.h"
#include "Vmx.ComboBox.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Forms.h"
#include "Vmx.Labels.h"
#include "Vmx.Localizer.h"
#include "Vmx.Logging.h"
#include "Vmx.Memo.h"
#include "Vmx.PageControl.h"
#include "Vmx.Panel.h"
#include "Vmx.Rtti.h"
#include "Vmx.Splitter.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QScopeGuard>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

namespace vmx {

namespace {

// Dynamic properties the metric routines read, since a routine is a plain function of its target.
const char *const kUnits = "vmxHeightUnits";
// Set on the validator memo; sizeValidatorMemo and MeasuredHeight both read it and must agree on
// the height.
const char *const kRows = "vmxRows";
// Set on the button row, not on the buttons, which read it through their parent.
const char *const kOnForm = "vmxOnForm";
// Set on each button, true for the first one created, which ends up at the right edge.
const char *const kMarked = "vmxMarked";
const char *const kAlignRight = "vmxAlignRight";
// True for a group box that had no aligned sibling before it. Such a box needs a top margin, while
// a later one is kept apart by the bottom margin of the box above.
const char *const kFirstInParent = "vmxFirstInParent";

// Fetches the guide anew at each call, so a replaced guide takes effect. The static pointer keeps
// it alive while the caller uses the reference, which should not be held beyond the next call on
// the same thread. A guide must exist.
IUxGuide &guide()
{
    static thread_local std::shared_ptr<IUxGuide> cached;
    cached = GetUxGuide();
    return *cached;
}

TVclHelper *vclHelper(TObjectEditorHelper *helper)
{
    auto *vcl = qobject_cast<TVclHelper *>(helper);
    Assert(vcl != nullptr, QStringLiteral("The object editor needs a widget helper"));
    return vcl;
}

// Narrows the QObject of the toolkit-neutral interface to a widget. A null argument fails the
// assertion too, since qobject_cast passes null on.
QWidget *windowed(QObject *obj)
{
    auto *widget = qobject_cast<QWidget *>(obj);
    Assert(widget != nullptr, QStringLiteral("A windowed control is required"));
    return widget;
}

// ---- metric routines ---------------------------------------------------------------------------

void sizePropertyPanel(QObject *target)
{
    auto *panel = static_cast<QWidget *>(target);
    // Panels aligned left, right or client get their height from the layout, and a fixed height
    // would work against it. The panel's parent must therefore have an align layout.
    const TAlign align = TVmxAlignLayout::of(panel->parentWidget())->align(panel);
    if (align == TAlign::alLeft || align == TAlign::alRight || align == TAlign::alClient)
        return;
    IUxGuide &g = guide();
    // With a text box of 21, three units and a spacing of 7 the panel becomes 70 high.
    panel->setFixedHeight(g.GetTextBoxHeight() * panel->property(kUnits).toInt() + g.GetSpacingRelatedControlsVert());
}

// Centres a control one text box high in its property panel by means of margins. With a text box
// of 21, one unit and a spacing of 7 the panel is 28 high: the top margin is 7 / 2 = 3 and the
// bottom one 28 - 3 - 21 = 4, so the odd pixel goes below.
void sizeSingleLineControl(QObject *target)
{
    auto *control = static_cast<QWidget *>(target);
    QWidget *panel = control->parentWidget();
    IUxGuide &g = guide();
    const int textBox = g.GetTextBoxHeight();
    // A panel without the units property reads as 0 and counts as one unit.
    const int units = std::max(1, panel->property(kUnits).toInt());
    const int client = textBox * units + g.GetSpacingRelatedControlsVert();
    const int top = std::max(0, (client - textBox) / 2);
    // The right margin is kept, as it may have been set elsewhere; the other three are replaced.
    const QMargins old = TVmxAlignLayout::of(panel)->itemMargins(control);
    SetMargins(control, 0, top, old.right(), std::max(0, client - top - textBox));
    control->setFixedHeight(textBox);
}

void sizeValidatorMemo(QObject *target)
{
    auto *memo = static_cast<QWidget *>(target);
    IUxGuide &g = guide();
    memo->setFixedHeight(g.GetTextBoxHeight() * memo->property(kRows).toInt());
    const int h = g.GetSpacingSmallestSpaceBetweenControlsHorz();
    SetMargins(memo, h, 0, h, 0);
}

void sizePageControl(QObject *target)
{
    auto *control = static_cast<QWidget *>(target);
    IUxGuide &g = guide();
    const int h = g.GetSpacingSmallestSpaceBetweenControlsHorz();
    const int v = g.GetSpacingSmallestSpaceBetweenControlsVert();
    SetMargins(control, h, v, h, v);
}

void sizeGroupBox(QObject *target)
{
    auto *box = static_cast<QWidget *>(target);
    IUxGuide &g = guide();
    const int horz = g.GetSpacingDialogBoxMarginHorz();
    const int vert = g.GetSpacingDialogBoxMarginVert();
    SetMargins(box, horz, box->property(kFirstInParent).toBool() ? vert : 0, horz, vert);
}

void sizeGroupPanel(QObject *target)
{
    auto *panel = static_cast<QWidget *>(target);
    IUxGuide &g = guide();
    const int h = g.GetSpacingSmallestSpaceBetweenControlsHorz();
    SetMargins(panel, h, g.GetSpacingSmallestSpaceBetweenControlsVert(), h, g.GetSpacingLastControlInGroupBoxVert());
}

void sizeSeparator(QObject *target)
{
    auto *separator = static_cast<QWidget *>(target);
    const int horz = guide().GetSpacingDialogBoxMarginHorz();
    SetMargins(separator, horz, 0, horz, 0);
}

void sizeButtonRow(QObject *target)
{
    auto *row = static_cast<QWidget *>(target);
    IUxGuide &g = guide();
    // Matches the margins sizeButton gives: one space above and two below on a form, one and one
    // elsewhere. With a button of 23 and a space of 4 the row is 35 or 31 high. Change both
    // routines together.
    const int factor = row->property(kOnForm).toBool() ? 3 : 2;
    row->setFixedHeight(g.GetCommandButtonHeight() + factor * g.GetSpacingSmallestSpaceBetweenControlsVert());
}

void sizeButton(QObject *target)
{
    auto *button = static_cast<QWidget *>(target);
    IUxGuide &g = guide();
    button->setFixedSize(g.GetCommandButtonWidth(), g.GetCommandButtonHeight());
    const int top = g.GetSpacingSmallestSpaceBetweenControlsVert();
    const int bottom = (button->parentWidget()->property(kOnForm).toBool() ? 2 : 1) * top;
    if (!button->property(kAlignRight).toBool()) {
        SetMargins(button, g.GetSpacingDialogBoxMarginHorz(), top, 0, bottom);
        return;
    }
    // The button at the right edge keeps the dialog margin; the others keep the gap to their
    // right-hand neighbour.
    const int right = button->property(kMarked).toBool() ? g.GetSpacingDialogBoxMarginHorz()
                                                         : g.GetSpacingBetweenButtonsHorz();
    SetMargins(button, 0, top, right, bottom);
}

void sizePageList(QObject *target)
{
    auto *panel = static_cast<QWidget *>(target);
    SetMargins(panel, guide().GetSpacingDialogBoxMarginHorz(), 0, 0, 0);
}

void sizeSplitter(QObject *target)
{
    static_cast<QWidget *>(target)->setFixedWidth(guide().GetDefaultSplitterWidth());
}

// The page list's panel publishes its width, so that the binder can persist it.
class TPageListPanel : public TVmxPanel
{
    Q_OBJECT
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(vmx::TNotifyEvent OnResize MEMBER m_onResize)
public:
    explicit TPageListPanel(QWidget *parent) : TVmxPanel(parent) {}
    // A fixed width counts at once, even before the layout has resized the panel. Without one the
    // maximum is still QWIDGETSIZE_MAX and the present width is the answer.
    int Width() const { return maximumWidth() < QWIDGETSIZE_MAX ? maximumWidth() : width(); }
    // A negative width, which a stored value could hold, becomes 0. Fixing the width sets both
    // limits, so the layout cannot stretch the panel.
    void SetWidth(int value) { setFixedWidth(std::max(0, value)); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        TVmxPanel::resizeEvent(event);
        // Called from Qt's event delivery, through which an exception must not pass, hence the
        // guarded call.
        GuardedCall([this] { m_onResize.Invoke(this); });
    }

private:
    TNotifyEvent m_onResize;
};

bool isEditControl(const QWidget *w)
{
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QPlainTextEdit *>(w)
           || qobject_cast<const QTextEdit *>(w);
}

// Answers alNone for a widget without a parent or whose parent has no align layout, so the
// measuring code can ask about any widget.
TAlign alignOf(const QWidget *w)
{
    if (!w->parentWidget())
        return TAlign::alNone;
    if (auto *layout = qobject_cast<TVmxAlignLayout *>(w->parentWidget()->layout()))
        return layout->align(w);
    return TAlign::alNone;
}

QMargins marginsOf(const QWidget *w)
{
    if (!w->parentWidget())
        return {};
    if (auto *layout = qobject_cast<TVmxAlignLayout *>(w->parentWidget()->layout()))
        return layout->itemMargins(w);
    return {};
}

// The children laid out by a widget's align layout, in the order they were added.
QList<QWidget *> alignedChildren(const QWidget *w)
{
    QList<QWidget *> result;
    if (auto *layout = qobject_cast<TVmxAlignLayout *>(w->layout()))
        for (int i = 0; i < layout->count(); ++i)
            if (QWidget *child = layout->itemAt(i)->widget())
                result.append(child);
    return result;
}

// Equal limits mean that setFixedWidth or setFixedHeight decided the size, and that beats the
// hint: the separator, fixed at 2, measures 2 whatever its frame would like.
int fixedOrHint(int minimum, int maximum, int hint)
{
    return minimum == maximum ? minimum : hint;
}

} // namespace

// ---- TVclHelper --------------------------------------------------------------------------------

TVclHelper::TVclHelper(QWidget *container) : TObjectEditorHelper(container), m_container(container)
{
    // Kept for the helper's lifetime, so that the destructor removes its observer from the same
    // guide it was added to, even if another guide has become current.
    m_guide = GetUxGuide();
    m_uxGuideNotify = GetService<IUxGuideNotify>();
    if (auto *notify = dynamic_cast<INotifyPropertyChanged *>(m_guide.get()))
        notify->AddObserver(TPropertyChangedEvent(this, &TVclHelper::metricsChanged));
    // Lets eventFilter see the Escape presses that arrive at the container.
    container->installEventFilter(this);
}

TVclHelper::~TVclHelper()
{
    // The guide is shared and can outlive the helper; an observer left behind would be called on a
    // destroyed object.
    if (auto *notify = dynamic_cast<INotifyPropertyChanged *>(m_guide.get()))
        notify->RemoveObserver(TPropertyChangedEvent(this, &TVclHelper::metricsChanged));
    Release();
}

// A label's width depends on its whole list, so no metric routine with a single target can set it.
// It is worked out again here on a change of any guide property.
void TVclHelper::metricsChanged(QObject *, const QString &)
{
    AlignLabels();
}

// Each list is aligned by itself, so a long label in one does not widen the labels of another.
// Does nothing when no editor class is set, as after finalize().
void TVclHelper::AlignLabels()
{
    if (TObjectEditor *editor = ObjectEditorClass())
        for (const QList<QObject *> &labels : LabelLists)
            editor->AlignLabelList(labels);
}

void TVclHelper::SetTabIndex(int value)
{
    if (value == m_tabIndex)
        return;
    // Stored before the page control is switched: its currentChanged signal comes back into this
    // method, and the test above then ends the round trip.
    m_tabIndex = value;
    if (PageControl && PageControl->currentIndex() != value)
        PageControl->setCurrentIndex(value);
    // A zero timer runs once control is back in the event loop, when the new page has been
    // switched in. The flag lets several changes before that share one call, and the context
    // object drops the call if the helper is destroyed first.
    if (!m_focusQueued) {
        m_focusQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_focusQueued = false;
            GuardedCall([this] { FocusFirstInputControl(); });
        });
    }
    m_onChange.Invoke(this);
    // On a visible form the focus moves at once as well; before the form is shown the queued call
    // does the work.
    if (Form && Form->isVisible())
        FocusFirstInputControl();
}

void TVclHelper::BufferPropertyChanged(QObject *, const QString &)
{
    // Without a working copy there is nothing to apply or take back, and the buttons keep the
    // state they have.
    if (!Buffered())
        return;
    // The argument tells whether the editor has a form of its own. Each button is tested for null
    // below, since CreateButtons makes just the ones asked for.
    const TButtonStates states = ButtonStates(Form != nullptr);
    if (OkButton)
        OkButton->setEnabled(states.Ok);
    if (ApplyButton)
        ApplyButton->setEnabled(states.Apply);
    if (CancelButton)
        CancelButton->setEnabled(states.Cancel);
}

// Ties list rows and pages together in both directions. Both were filled from the helper's Pages
// in the same order, so a row's index is its page's index. Choosing row 2 switches to page 2,
// whose signal finds row 2 already current and stops there. Needs CreatePageList and
// CreatePageControl to have run.
void TVclHelper::MapListBoxToPageControl()
{
    if (!TreeList || !PageControl)
        return;
    QTreeWidget *list = TreeList;
    TVmxPageControl *pages = PageControl;
    connect(list, &QTreeWidget::currentItemChanged, pages, [list, pages](QTreeWidgetItem *current) {
        // The current item is null when the list loses its selection; -1 then leaves the page as
        // it is.
        const int index = current ? list->indexOfTopLevelItem(current) : -1;
        if (index >= 0 && index != pages->currentIndex())
            pages->setCurrentIndex(index);
    });
    connect(pages, &QTabWidget::currentChanged, list, [list](int index) {
        if (QTreeWidgetItem *item = list->topLevelItem(index); item && item != list->currentItem())
            list->setCurrentItem(item);
    });
    // The page is set explicitly as well: CreatePageList may already have made the first row
    // current, and then setCurrentItem emits no signal.
    if (list->topLevelItemCount() > 0) {
        list->setCurrentItem(list->topLevelItem(0));
        pages->setCurrentIndex(0);
    }
}

// Finds the enabled input control that stands highest, then leftmost, or null when there is none.
// With pages, the search covers the current page alone, so neither the page list nor the button
// row can win.
QWidget *TVclHelper::FirstInputControl() const
{
    QWidget *root = m_container;
    if (PageControl && PageControl->currentWidget())
        root = PageControl->currentWidget();
    if (!root)
        return nullptr;
    // Candidates sit in different parents, so their positions are compared in the window's
    // coordinates.
    QWidget *top = root->window();
    QList<QWidget *> candidates;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        // isVisibleTo asks whether the control would show once the window does, so this also works
        // before the form is shown.
        if (w->focusPolicy() == Qt::NoFocus || !w->isEnabled() || !w->isVisibleTo(top))
            continue;
        // Of a group of radio buttons the checked one is the candidate, so that taking the focus
        // does not suggest another choice.
        auto *radio = qobject_cast<QRadioButton *>(w);
        const bool kind = qobject_cast<QLineEdit *>(w) || qobject_cast<QPlainTextEdit *>(w)
                          || qobject_cast<QTextEdit *>(w) || qobject_cast<QComboBox *>(w)
                          || qobject_cast<QCheckBox *>(w) || (radio && radio->isChecked())
                          || qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QPushButton *>(w)
                          || qobject_cast<QAbstractItemView *>(w);
        // The line edit inside a spin box or combo box is its owner's.
        if (kind && !qobject_cast<QAbstractSpinBox *>(w->parentWidget()) && !qobject_cast<QComboBox *>(w->parentWidget()))
            candidates.append(w);
    }
    if (candidates.isEmpty())
        return nullptr;
    auto position = [top](QWidget *w) { return w->mapTo(top, QPoint(0, 0)); };
    // Controls at (10, 40), (200, 12) and (90, 12) yield the one at (90, 12): the smaller y wins
    // first and x breaks the tie. Rows count as equal at exactly the same y.
    return *std::min_element(candidates.begin(), candidates.end(), [&](QWidget *a, QWidget *b) {
        const QPoint pa = position(a), pb = position(b);
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
}

void TVclHelper::FocusFirstInputControl()
{
    if (QWidget *w = FirstInputControl())
        w->setFocus(Qt::OtherFocusReason);
}

// Handles the Cancel action in steps, each of which ends the call when it applies: an open cell
// editor is cancelled first, then a dropped-down combo box is closed, and failing both the whole
// edit is cancelled.
void TVclHelper::CancelClick(QObject *)
{
    // The climb starts at the parent of the focused widget, so a view that merely has the focus
    // itself does not count as being edited.
    QWidget *focused = QApplication::focusWidget();
    // An in-place cell editor lives in an item view's viewport: the view cancels the edit.
    for (QWidget *w = focused ? focused->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *view = qobject_cast<QAbstractItemView *>(w->parentWidget()); view && w == view->viewport()) {
            // sendEvent delivers before it returns, so the events can live on the stack. They go
            // to the editor widget, where the view's delegate watches for Escape.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(focused, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(focused, &release);
            return;
        }
    }
    // The search needs the button to find the window. An open list uses up this Escape, and the
    // next one reaches the edit itself.
    if (CancelButton) {
        for (TVmxComboBox *combo : CancelButton->window()->findChildren<TVmxComboBox *>()) {
            if (combo->IsDroppedDown()) {
                combo->hidePopup();
                return;
            }
        }
    }
    // A dialog closes even when its copy cannot be put back: the copy goes with the dialog and
    // the edited object was never touched.
    const auto close = qScopeGuard([this] {
        // Runs when the method is left after Cancel, by an exception too. An embedded editor has
        // no Form, so the cast gives null and nothing closes.
        if (auto *form = qobject_cast<TVmxForm *>(Form))
            form->SetModalResult(mrCancel);
    });
    Cancel(this);
}

bool TVclHelper::eventFilter(QObject *watched, QEvent *event)
{
    // Escape that no control inside took is the Cancel action's shortcut.
    if (watched == m_container && event->type() == QEvent::KeyPress && CancelAction && CancelAction->isEnabled()) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Escape with a modifier is passed on, as is a plain one while the action is disabled.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            GuardedCall([this] { CancelAction->trigger(); });
            // Reporting the key as handled keeps the container from acting on the same Escape a
            // second time.
            return true;
        }
    }
    return TObjectEditorHelper::eventFilter(watched, event);
}

// ---- TValidator --------------------------------------------------------------------------------

TValidator::TValidator(TObjectEditorHelper *owner, TObjectEditorContextPtr context, TVmxMemo *memo)
    : TEditorHelper(owner), m_context(std::move(context)), m_memo(memo)
{
}

TValidator::~TValidator()
{
    // Done here because, once this destructor ends, virtual calls no longer reach this class.
    Release();
}

void TValidator::HookSource()
{
    // A source that does not announce its changes is validated now and after each accepted call of
    // Judge, but not while it is being edited.
    if (auto *notify = dynamic_cast<INotifyPropertyChanged *>(Source()))
        notify->AddObserver(TPropertyChangedEvent(this, &TValidator::sourceChanged));
    Revalidate();
}

void TValidator::UnhookSource()
{
    if (auto *notify = dynamic_cast<INotifyPropertyChanged *>(Source()))
        notify->RemoveObserver(TPropertyChangedEvent(this, &TValidator::sourceChanged));
    // The source is still set while it is unhooked; the memo hides as if it were gone.
    if (m_memo)
        m_memo->setVisible(false);
}

void TValidator::sourceChanged(QObject *, const QString &propertyName)
{
    // A value being changed again is not judged until the user leaves it again.
    if (propertyName.isEmpty())
        m_judged.clear();
    else
        m_judged.remove(propertyName);
    // An empty name stands for a change of the whole object and drops all verdicts; a named
    // property drops just its own. The errors are then collected afresh.
    Revalidate();
}

// Asks the edited object about the value the working copy holds for one property and keeps the
// answer. A verdict on Name shows in the memo, disappears when Name changes, through
// sourceChanged, and can return when Name is judged again.
void TValidator::Judge(const QString &propertyName)
{
    // Two sources are in play: the helper's is the object being edited, the validator's own is the
    // working copy.
    auto *helper = qobject_cast<TObjectEditorHelper *>(parent());
    QObject *edited = helper ? helper->Source() : nullptr;
    // Without a working copy the controls write to the object itself, which judges as it goes.
    if (!edited || !Source() || edited == Source()
        || edited->metaObject()->indexOfMethod("JudgePropertyValue(QString,QVariant)") < 0)
        return;
    QString verdict;
    const QVariant value = Source()->property(propertyName.toLatin1().constData());
    // The method is found by name, so any class can take part by declaring it invokable with this
    // signature. The direct connection runs it at once, which the return value requires. If the
    // call fails, the earlier verdict stays.
    if (!QMetaObject::invokeMethod(edited, "JudgePropertyValue", Qt::DirectConnection, Q_RETURN_ARG(QString, verdict),
                                   Q_ARG(QString, propertyName), Q_ARG(QVariant, value)))
        return;
    // An empty answer means the value is accepted, and it clears an older verdict on that
    // property.
    if (verdict.isEmpty())
        m_judged.remove(propertyName);
    else
        m_judged.insert(propertyName, verdict);
    Revalidate();
}

// Puts the context's errors and the kept verdicts into the memo and shows it just when there is
// text. The visibility also matters for size, as MeasuredHeight counts a hidden memo as 0.
void TValidator::Revalidate()
{
    if (!m_memo)
        return;
    if (Source() && m_context) {
        // The context's errors come first; a verdict with the same wording as one of them, or as
        // an earlier verdict, is shown once.
        QStringList errors;
        m_context->Validate(Source(), errors);
        for (const QString &verdict : std::as_const(m_judged))
            if (!errors.contains(verdict))
                errors << verdict;
        const QString text = errors.join(u'\n');
        // Setting the text resets the memo's cursor and scroll position, so unchanged text is left
        // alone.
        if (m_memo->toPlainText() != text)
            m_memo->setPlainText(text);
    }
    m_memo->setVisible(Source() && !m_memo->toPlainText().isEmpty());
}

// ---- TVclObjectEditor --------------------------------------------------------------------------

void RegisterForMetrics(TObjectEditorHelper *helper, QObject *target, TControlAlignProc proc)
{
    // The metric routines cast their target to QWidget without a check, so they may be registered
    // for widgets alone.
    vclHelper(helper)->UxGuideNotify()->Add(target, proc);
}

// Changes a panel's units after its creation and applies them at once. The panel must already be a
// child of a widget with an align layout, which sizePropertyPanel consults.
void SetHeightUnits(QWidget *propertyPanel, int units)
{
    propertyPanel->setProperty(kUnits, units);
    sizePropertyPanel(propertyPanel);
}

// The control fills the panel as client, and the margins sizeSingleLineControl sets around it
// leave one text box height in the middle. It must be a direct child of the property panel, whose
// units that routine reads.
void CenterSingleLineControl(TObjectEditorHelper *helper, QWidget *control)
{
    SetAlign(control, TAlign::alClient);
    RegisterForMetrics(helper, control, sizeSingleLineControl);
}

void TVclObjectEditor::PrepareContainer(QObject *container)
{
    QWidget *widget = windowed(container);
    // A copy, since each deletion below changes the widget's own list. It holds all child objects
    // and not just widgets, so a Cancel action from an earlier build goes too. The layout stays.
    const QObjectList children = widget->children();
    for (QObject *child : children)
        if (child != widget->layout())
            delete child;
    // An embedded container takes its font from its parent instead.
    if (widget->isWindow())
        widget->setFont(guide().GetMainFont());
}

void TVclObjectEditor::SetContainerCaption(QObject *container, TObjectViewModel *viewModel)
{
    if (auto *form = qobject_cast<TVmxForm *>(container))
        form->SetCaption(viewModel->Title);
}

TObjectEditorHelper *TVclObjectEditor::CreateHelper(QObject *container)
{
    auto *helper = new TVclHelper(windowed(container));
    // Form stays unset for an embedded editor. BufferPropertyChanged and CancelClick depend on
    // that difference.
    if (auto *form = qobject_cast<TVmxForm *>(container))
        helper->Form = form;
    return helper;
}

void TVclObjectEditor::CreatePageList(QObject *container, TObjectEditorHelper *helper)
{
    TVclHelper *vcl = vclHelper(helper);
    auto *panel = new TPageListPanel(windowed(container));
    panel->setObjectName(QStringLiteral("pnlPageList"));
    SetAlign(panel, TAlign::alLeft);
    RegisterForMetrics(helper, panel, sizePageList);
    // One and a half buttons in whole numbers: 112 for a button of 75. Set before Persist, so that
    // this default cannot overwrite a width the binder puts in.
    panel->SetWidth(guide().GetCommandButtonWidth() * 3 / 2);

    auto *list = new QTreeWidget(panel);
    list->setObjectName(QStringLiteral("tlPages"));
    list->setColumnCount(1);
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    list->setSortingEnabled(false);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->header()->setStretchLastSection(true);
    // The row order must stay that of Pages, because MapListBoxToPageControl matches rows and
    // pages by index.
    for (const auto &page : helper->Pages)
        list->addTopLevelItem(new QTreeWidgetItem(QStringList{page.first}));
    if (list->topLevelItemCount() > 0)
        list->setCurrentItem(list->topLevelItem(0));
    SetAlign(list, TAlign::alClient);
    vcl->TreeList = list;
    // Width and OnResize are the property names TPageListPanel declares. They are passed as text,
    // so the compiler does not notice a rename.
    PropertyBinding()->Persist(panel, QStringLiteral("Width"), QStringLiteral("ObjectEditorListWidth"),
                               QStringLiteral("OnResize"));

    auto *splitter = new TVmxSplitter(windowed(container));
    splitter->setObjectName(QStringLiteral("splPageList"));
    splitter->SetAlign(TAlign::alLeft);
    splitter->SetControl(panel);
    RegisterForMetrics(helper, splitter, sizeSplitter);
}

void TVclObjectEditor::CreatePageControl(QObject *container, TObjectEditorHelper *helper,
                                         const TObjectEditorContextPtr &context, bool showTabs)
{
    TVclHelper *vcl = vclHelper(helper);
    auto *panel = new TVmxPanel(windowed(container));
    panel->setObjectName(QStringLiteral("pnlPages"));
    SetAlign(panel, TAlign::alClient);

    // Without validator rows neither memo nor validator is made, and the pages take the whole
    // panel.
    if (context && context->GetValidatorRows() > 0) {
        auto *memo = new TVmxMemo(panel);
        memo->setObjectName(QStringLiteral("mmoValidator"));
        memo->setReadOnly(true);
        memo->setProperty(kRows, context->GetValidatorRows());
        SetAlign(memo, TAlign::alBottom);
        RegisterForMetrics(helper, memo, sizeValidatorMemo);
        // Hidden until Revalidate has something to show.
        memo->setVisible(false);
        // No variable keeps the validator: it is made with the helper as owner, and Judge reaches
        // the edited object through that parent.
        new TValidator(helper, context, memo);
    }

    auto *pages = new TVmxPageControl(panel);
    pages->setObjectName(QStringLiteral("pcPages"));
    SetAlign(pages, TAlign::alClient);
    RegisterForMetrics(helper, pages, sizePageControl);
    // A single page shows no tab even when tabs are asked for. Document mode then also drops the
    // frame around the page.
    const bool tabs = showTabs && helper->Pages.size() >= 2;
    pages->tabBar()->setVisible(tabs);
    pages->setDocumentMode(!tabs);
    for (auto &page : helper->Pages) {
        TVmxTabSheet *sheet = pages->AddTab(page.first);
        auto *scroll = new QScrollArea(sheet);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        SetAlign(scroll, TAlign::alClient);
        // Made without a parent, as the scroll area takes ownership in setWidget.
        auto *box = new TVmxPanel;
        box->setObjectName(QStringLiteral("sbPage") + page.first);
        TVmxAlignLayout::of(box);
        scroll->setWidget(box);
        // The loop runs by reference so that this reaches the helper's own list, where the page's
        // panel can be found later.
        page.second = box;
    }
    // The trip to the last page and back takes place before currentChanged is connected below, so
    // it does not reach SetTabIndex.
    if (helper->Pages.size() >= 2) {
        pages->setCurrentIndex(int(helper->Pages.size()) - 1);
        pages->setCurrentIndex(0);
    }
    vcl->PageControl = pages;
    QObject::connect(pages, &QTabWidget::currentChanged, vcl, [vcl](int index) {
        GuardedCall([vcl, index] { vcl->SetTabIndex(index); });
    });
}

// Returns the panel that takes the property panels. With a caption it lies inside a new group box,
// to which host is switched; without one it is placed straight in the parent.
QObject *TVclObjectEditor::CreateGroupPanel(QObject *parent, const QString &caption, bool alignToClient,
                                            TObjectEditorHelper *helper)
{
    QWidget *host = windowed(parent);
    const TAlign align = alignToClient ? TAlign::alClient : TAlign::alTop;
    if (!caption.isEmpty()) {
        auto *box = new TVmxGroupBox(host);
        box->setObjectName(QStringLiteral("gb") + caption);
        box->setTitle(caption);
        // Asked before SetAlign adds the box to the layout, or the box would count itself and no
        // box would be the first.
        box->setProperty(kFirstInParent, alignedChildren(host).isEmpty());
        SetAlign(box, align);
        RegisterForMetrics(helper, box, sizeGroupBox);
        host = box;
    }
    auto *panel = new TVmxPanel(host);
    panel->setObjectName(QStringLiteral("pnlGroup") + caption);
    TVmxAlignLayout::of(panel);
    SetAlign(panel, align);
    RegisterForMetrics(helper, panel, sizeGroupPanel);
    return panel;
}

void TVclObjectEditor::FinishGroupPanel(QObject *groupPanel, const QList<QObject *> &propertyPanels)
{
    // The panel takes the height of its content through its layout.
    windowed(groupPanel)->updateGeometry();
}

QObject *TVclObjectEditor::CreatePropertyPanel(QObject *parent, TProperty *description, const QMetaObject *editorClass,
                                               TObjectEditorHelper *helper)
{
    QWidget *host = windowed(parent);
    // Makes the static_cast below valid: the instance belongs to a class derived from
    // TVclPropertyEditor.
    Assert(editorClass && editorClass->inherits(&TVclPropertyEditor::staticMetaObject),
           QStringLiteral("Not an editor built with widgets: ") + ClassName(editorClass));
    auto *editor = static_cast<const TVclPropertyEditor *>(TPropertyEditor::Instance(editorClass));
    auto *panel = new TVmxPanel(host);
    panel->setObjectName(QStringLiteral("pnl") + description->Name());
    // Has to precede the registration, as sizePropertyPanel multiplies by this value and a missing
    // one reads as 0.
    panel->setProperty(kUnits, editor->GetHeightUnits(description));
    TVmxAlignLayout::of(panel);
    // A client panel shares out the remaining height, and sizePropertyPanel leaves its height
    // alone.
    SetAlign(panel, description->IsTrue(QStringLiteral("AlignToClient")) ? TAlign::alClient : TAlign::alTop);
    RegisterForMetrics(helper, panel, sizePropertyPanel);
    return panel;
}

void TVclObjectEditor::CreateSeparator(QObject *parent, TObjectEditorHelper *helper)
{
    auto *separator = new QFrame(windowed(parent));
    separator->setObjectName(QStringLiteral("separator"));
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    separator->setFixedHeight(2);
    SetAlign(separator, TAlign::alTop);
    RegisterForMetrics(helper, separator, sizeSeparator);
}

QObject *TVclObjectEditor::CreatePropertyLabel(TProperty *description, QObject *panel, TObjectEditorHelper *helper)
{
    auto *label = new TVmxLabel(windowed(panel));
    label->setObjectName(QStringLiteral("lbl") + description->Name());
    label->setText(description->GetValue(QStringLiteral("Label")));
    label->SetLayout(TVmxLabel::tlCenter);
    SetAlign(label, TAlign::alLeft);
    SetMargins(label, 0, 0, guide().GetSpacingBetweenButtonsHorz(), 0);
    return label;
}

// Gives the labels of one list a common width, so that the controls beside them start in one
// column. Texts of 60 and 85 pixels both get 89.
void TVclObjectEditor::AlignLabelList(const QList<QObject *> &labels)
{
    if (labels.isEmpty())
        return;
    // The first label's font stands for the whole list, so the labels must share one font. They
    // must also be QLabels, as the cast below is unchecked.
    const QFontMetrics metrics(windowed(labels.front())->font());
    int widest = 0;
    for (QObject *obj : labels)
        widest = std::max(widest, metrics.horizontalAdvance(static_cast<QLabel *>(windowed(obj))->text()));
    for (QObject *obj : labels)
        windowed(obj)->setFixedWidth(widest + 4);
}

void TVclObjectEditor::CreateButtons(QObject *container, TObjectEditorHelper *helper, bool showOk, bool showCancel,
                                     bool showApply, bool showReset)
{
    // Reset by itself makes no row; it appears just beside at least one of the other three.
    if (!showOk && !showCancel && !showApply)
        return;
    TVclHelper *vcl = vclHelper(helper);
    QWidget *host = windowed(container);
    const bool onForm = qobject_cast<TVmxForm *>(host) != nullptr;
    auto *row = new TVmxPanel(host);
    row->setObjectName(QStringLiteral("pnlButtons"));
    row->setProperty(kOnForm, onForm);
    TVmxAlignLayout::of(row);
    SetAlign(row, TAlign::alBottom);
    RegisterForMetrics(helper, row, sizeButtonRow);

    // One line of the table below. slot points at the helper's field that receives the button, and
    // right tells which side of the row it belongs to.
    struct ButtonRow
    {
        bool shown;
        const char *name;
        const char *caption;
        bool right;
        int modalResult;
        const char *method;
        TVmxButton **slot;
    };
    const ButtonRow buttons[] = {
        {showCancel, "btnCancel", "Cancel", true, mrCancel, "Cancel", &vcl->CancelButton},
        {showApply, "btnApply", "Apply", true, mrNone, "Apply", &vcl->ApplyButton},
        {showOk, "btnOk", "OK", true, mrOk, "Ok", &vcl->OkButton},
        {showReset, "btnReset", "Reset", false, mrNone, "Reset", &vcl->ResetButton},
    };
    // Filled in table order. With all four this is Cancel, Apply, OK, Reset, which the backward
    // loops below turn into Reset, OK, Apply, Cancel from left to right, for both placing and
    // tabbing.
    QList<TVmxButton *> created;
    for (const ButtonRow &wanted : buttons) {
        if (!wanted.shown)
            continue;
        auto *button = new TVmxButton(row);
        button->setObjectName(QString::fromLatin1(wanted.name));
        button->SetCaption(Localize(QString::fromLatin1(wanted.caption)));
        button->setProperty(kAlignRight, wanted.right);
        // The first one created is right-aligned in every case: Reset comes last in the table, and
        // the row is not made without one of the others.
        button->setProperty(kMarked, created.isEmpty());
        // An embedded editor has no modal loop for a button to end.
        if (onForm)
            button->SetModalResult(wanted.modalResult);
        // The handler is named as text, so the helper's Ok, Apply, Cancel and Reset must keep
        // their names. The button calls Cancel directly; the detour through CancelClick is for the
        // action.
        button->setProperty("OnClick", QVariant::fromValue(TNotifyEvent(helper, wanted.method)));
        *wanted.slot = button;
        created.append(button);
    }
    // The first button made stands at the right edge and the later ones to its left: the
    // layout puts the last child added to the right at the edge, so they are added backwards.
    for (auto it = created.crbegin(); it != created.crend(); ++it)
        SetAlign(*it, (*it)->property(kAlignRight).toBool() ? TAlign::alRight : TAlign::alLeft);
    for (TVmxButton *button : created)
        RegisterForMetrics(helper, button, sizeButton);
    // Each new button went to the front of the tab order.
    for (qsizetype i = created.size() - 1; i > 0; --i)
        QWidget::setTabOrder(created[i], created[i - 1]);
    if (vcl->OkButton)
        vcl->OkButton->setDefault(true);

    // The action is given no shortcut: the helper's event filter triggers it on Escape. Without a
    // Cancel button CancelAction is not set here, and the filter lets the key pass.
    if (showCancel) {
        auto *action = new QAction(Localize(QStringLiteral("Cancel")), host);
        action->setObjectName(QStringLiteral("Cancel"));
        QObject::connect(action, &QAction::triggered, vcl, [vcl] { vcl->CancelClick(vcl); });
        vcl->CancelAction = action;
    }
}

std::unique_ptr<QObject> TVclObjectEditor::CreateFormContainer(const QString &name)
{
    auto form = std::make_unique<TViewForm>(guide().GetMainForm());
    form->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    form->SetPersistPlacement(true);
    form->SetName(name);
    form->SetPosition(TVmxForm::poOwnerFormCenter);
    // Called for its effect: it gives the form the align layout its children are placed in.
    TVmxAlignLayout::of(form.get());
    return form;
}

// Blocks until the form closes. Closing it by any way but a modal result of mrOk answers false.
bool TVclObjectEditor::ShowFormContainer(QObject *container)
{
    auto *form = qobject_cast<TVmxForm *>(container);
    Assert(form != nullptr, QStringLiteral("The container is not a form"));
    return form->exec() == mrOk;
}

void TVclObjectEditor::ResizeFormContainer(QObject *container, TObjectViewModel *viewModel)
{
    // Declared outside the condition so that it lasts to the end of the method and covers the
    // measuring.
    ProcScope scope;
    if (TLogging::IsEnabled())
        scope = TLogging::BeginProc(QStringLiteral("TVclObjectEditor.ResizeFormContainer"),
                                    QString::fromLatin1(viewModel->metaObject()->className()));
    auto *widget = qobject_cast<QWidget *>(container);
    if (!widget)
        return;
    // A window counts as unaligned, so both its width and its height are set here. In an embedded
    // container the layout decides the direction across its alignment, and a client-aligned one
    // keeps both sizes.
    const TAlign align = widget->isWindow() ? TAlign::alNone : alignOf(widget);
    const int width = MeasuredWidth(widget);
    const int height = MeasuredHeight(widget);
    if (align == TAlign::alNone || align == TAlign::alLeft || align == TAlign::alRight) {
        widget->setMinimumWidth(width);
        // An embedded container does not shrink below its present width: measured at 300 and now
        // 420 wide, it stays at 420. A window takes the measured width.
        widget->resize(std::max(width, widget->isWindow() ? 0 : widget->width()), widget->height());
    }
    if (align == TAlign::alNone || align == TAlign::alTop || align == TAlign::alBottom) {
        widget->setMinimumHeight(height);
        widget->resize(widget->width(), height);
    }
    if (widget->isWindow())
        widget->resize(width, height);
}

// Works out recursively the width a widget needs from its children, margins included. Hidden
// widgets count as 0, except windows, which are measured before they are shown, and tab sheets,
// since a tab widget hides all pages but the current one.
int TVclObjectEditor::MeasuredWidth(QWidget *control)
{
    const bool window = control->isWindow();
    if (control->isHidden() && !window && !qobject_cast<TVmxTabSheet *>(control))
        return 0;
    const TAlign align = window ? TAlign::alNone : alignOf(control);
    const QMargins margins = marginsOf(control);
    int result = 0;
    if (isEditControl(control) && align != TAlign::alNone) {
        // Edit controls count as 50 base units whatever their hint says, 300 pixels for a unit of
        // 6.
        result = 50 * guide().GetHorzBaseUnits();
    } else if (auto *tabs = qobject_cast<QTabWidget *>(control)) {
        for (int i = 0; i < tabs->count(); ++i)
            result = std::max(result, MeasuredWidth(tabs->widget(i)));
        result += 2 * tabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 4;
    } else if (auto *scroll = qobject_cast<QScrollArea *>(control)) {
        // Measures the content, since the scroll area's own hint does not ask for enough room to
        // show all of it.
        result = (scroll->widget() ? MeasuredWidth(scroll->widget()) : 0) + 2 * scroll->frameWidth();
    } else if (window || qobject_cast<TVmxAlignLayout *>(control->layout())) {
        const int inner = 2 * control->contentsRect().left();
        int width = 0;
        const QList<QWidget *> children = alignedChildren(control);
        // The widest client child comes first, then the others follow in layout order: side
        // children add to the width, top and bottom ones just raise it. Without insets, a client
        // of 200 and a left child of 80 make 280, and a top child of 250 then changes nothing.
        for (QWidget *child : children)
            if (alignOf(child) == TAlign::alClient)
                width = std::max(width, inner + MeasuredWidth(child));
        for (QWidget *child : children) {
            const TAlign a = alignOf(child);
            if (a == TAlign::alNone || a == TAlign::alLeft || a == TAlign::alRight)
                width += inner + MeasuredWidth(child);
            else if (a == TAlign::alTop || a == TAlign::alBottom)
                width = std::max(width, inner + MeasuredWidth(child));
        }
        // The group box's title may be wider than its content; the minimum size hint allows for
        // it.
        if (auto *box = qobject_cast<QGroupBox *>(control))
            width = std::max(width, box->minimumSizeHint().width());
        result = width;
    } else if (align != TAlign::alNone) {
        result = fixedOrHint(control->minimumWidth(), control->maximumWidth(), control->sizeHint().width());
    }
    return result + margins.left() + margins.right();
}

// The counterpart of MeasuredWidth, with the same rule for hidden widgets. Here top and bottom
// children add up, while left and right ones compete with that sum.
int TVclObjectEditor::MeasuredHeight(QWidget *control)
{
    const bool window = control->isWindow();
    // Recognised by the name CreatePageControl gives it. It counts with its configured rows, as in
    // sizeValidatorMemo, and skips the general minimum for multi-line edits further down.
    if (control->objectName() == QLatin1String("mmoValidator")) {
        if (control->isHidden())
            return 0;
        const QMargins m = marginsOf(control);
        return guide().GetTextBoxHeight() * control->property(kRows).toInt() + m.top() + m.bottom();
    }
    if (control->isHidden() && !window && !qobject_cast<TVmxTabSheet *>(control))
        return 0;
    const TAlign align = window ? TAlign::alNone : alignOf(control);
    const QMargins margins = marginsOf(control);
    int result = 0;
    if (auto *tabs = qobject_cast<QTabWidget *>(control)) {
        for (int i = 0; i < tabs->count(); ++i)
            result = std::max(result, MeasuredHeight(tabs->widget(i)));
        result += 2 * tabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 4;
        // Asked relative to the tab widget, so the answer is right before the form is shown. The
        // bar is hidden when there are fewer than two pages.
        if (tabs->tabBar()->isVisibleTo(tabs))
            result += tabs->tabBar()->sizeHint().height();
    } else if (auto *scroll = qobject_cast<QScrollArea *>(control)) {
        result = (scroll->widget() ? MeasuredHeight(scroll->widget()) : 0) + 2 * scroll->frameWidth();
    } else if (window || qobject_cast<TVmxAlignLayout *>(control->layout())) {
        const QRect contents = control->contentsRect();
        const int inner = contents.left() + contents.top();
        int height = 0;
        const QList<QWidget *> children = alignedChildren(control);
        // Without insets, a client child of 100, a top one of 30 and a bottom one of 40 make 170.
        // A left child of 120 beside them leaves it at 170, one of 200 raises it to 200.
        for (QWidget *child : children)
            if (alignOf(child) == TAlign::alClient)
                height = std::max(height, inner + MeasuredHeight(child));
        int leftRight = 0;
        for (QWidget *child : children) {
            const TAlign a = alignOf(child);
            if (a == TAlign::alNone || a == TAlign::alTop || a == TAlign::alBottom)
                height += inner + MeasuredHeight(child);
            else if (a == TAlign::alLeft || a == TAlign::alRight)
                leftRight = std::max(leftRight, inner + MeasuredHeight(child));
        }
        result = std::max(height, leftRight);
        // The difference between the box's hint and its layout's hint is what title and frame
        // take: 130 against 100 adds 30.
        if (auto *box = qobject_cast<QGroupBox *>(control))
            result += box->sizeHint().height() - (box->layout() ? box->layout()->sizeHint().height() : 0);
        // A height fixed by a metric routine, as for a property panel, is the least that counts
        // even when the content needs less.
        if (control->maximumHeight() == control->minimumHeight())
            result = std::max(result, control->maximumHeight());
    } else if (align != TAlign::alNone) {
        result = fixedOrHint(control->minimumHeight(), control->maximumHeight(), control->sizeHint().height());
    }
    // Multi-line edits get at least five vertical base units, however small their hint or fixed
    // height.
    if (qobject_cast<QPlainTextEdit *>(control) || qobject_cast<QTextEdit *>(control))
        result = std::max(result, 5 * guide().GetVertBaseUnits());
    return result + margins.top() + margins.bottom();
}

// ---- Start-up ----------------------------------------------------------------------------------

namespace object_editor_vcl {

namespace {
// Owned here; SetObjectEditorClass is handed the bare pointer.
TVclObjectEditor *g_editor = nullptr;
}

// To be called once before an editor is built, and paired with finalize(), which deletes the
// instance.
void initialize()
{
    g_editor = new TVclObjectEditor;
    SetObjectEditorClass(g_editor);
}

void finalize()
{
    // Withdrawn before the deletion, so that ObjectEditorClass() does not hand out a dead pointer;
    // helpers still alive then skip aligning their labels. An editor class that someone else has
    // set in the meantime stays.
    if (ObjectEditorClass() == g_editor)
        SetObjectEditorClass(nullptr);
    delete g_editor;
    g_editor = nullptr;
}

} // namespace object_editor_vcl

} // namespace vmx

#include "Vmx.ObjectEditor.Vcl.moc"
