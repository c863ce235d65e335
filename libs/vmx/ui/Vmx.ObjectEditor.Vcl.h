#pragma once
// The object editor built with widgets: a modal form or a caller's container holding an
// optional page list, the pages with one group box per group and one panel per property (an
// optional label at its left), an optional validation memo, and the OK, Apply, Cancel and Reset
// buttons. Sizes come from the layout metrics and follow their changes.
#include "Vmx.ObjectEditor.Helper.h"
#include "Vmx.Memo.h"
#include "Vmx.UxGuide.h"

#include <QMap>
#include <QPointer>
#include <QWidget>

class QAction;
class QTreeWidget;

namespace vmx {

class TVmxButton;
class TVmxPageControl;

// The helper of a dialog built with widgets: buttons and their enabling, the page control and
// the page list, focusing and the Escape key.
class TVclHelper : public TObjectEditorHelper
{
    Q_OBJECT
    Q_PROPERTY(int TabIndex READ TabIndex WRITE SetTabIndex)
    Q_PROPERTY(vmx::TNotifyEvent OnChange MEMBER m_onChange)
public:
    explicit TVclHelper(QWidget *container);
    ~TVclHelper() override;

    QWidget *Container() const { return m_container; }
    QTreeWidget *TreeList = nullptr;
    TVmxPageControl *PageControl = nullptr;
    // The container when it is a form.
    QWidget *Form = nullptr;
    TVmxButton *OkButton = nullptr;
    TVmxButton *ApplyButton = nullptr;
    TVmxButton *CancelButton = nullptr;
    TVmxButton *ResetButton = nullptr;
    QAction *CancelAction = nullptr;
    // Whoever sizes controls after the layout metrics registers here.
    const std::shared_ptr<IUxGuideNotify> &UxGuideNotify() const { return m_uxGuideNotify; }

    int TabIndex() const { return m_tabIndex; }
    // Focuses the first input control of the new page, now when visible and once more later.
    void SetTabIndex(int value);

    void BufferPropertyChanged(QObject *sender, const QString &propertyName) override;
    void MapListBoxToPageControl() override;
    // Gives every page's labels one width.
    void AlignLabels();
    // The top-most, then left-most control of the active page (or the container) that takes
    // input; nullptr when none.
    QWidget *FirstInputControl() const;
    void FocusFirstInputControl();

    // Escape: cancels a grid cell edit, or closes a dropped-down combo box, or cancels the
    // changes (and closes a form with Cancel).
    Q_INVOKABLE void CancelClick(QObject *Sender = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void metricsChanged(QObject *sender, const QString &propertyName);

    QPointer<QWidget> m_container;
    std::shared_ptr<IUxGuideNotify> m_uxGuideNotify;
    std::shared_ptr<IUxGuide> m_guide;
    int m_tabIndex = 0;
    bool m_focusQueued = false;
    TNotifyEvent m_onChange;
};

// The editors built with widgets: each says how many text-box heights its panel needs.
class TVclPropertyEditor : public TPropertyEditor
{
    Q_OBJECT
public:
    explicit TVclPropertyEditor(QObject *parent = nullptr) : TPropertyEditor(parent) {}
    virtual int GetHeightUnits(TProperty *description) const { return 1; }
};

// Shows the context's validation messages for the working copy, live, in a memo that is
// visible only while there is something to say.
class TValidator : public TEditorHelper
{
    Q_OBJECT
public:
    TValidator(TObjectEditorHelper *owner, TObjectEditorContextPtr context, TVmxMemo *memo);
    ~TValidator() override;

    TVmxMemo *Memo() const { return m_memo; }
    void Revalidate();
    // Asks the edited object whether it would take the working copy's value of the property
    // (its published JudgePropertyValue) and shows its answer with the context's messages
    // until the property changes again.
    void Judge(const QString &propertyName);

protected:
    void HookSource() override;
    void UnhookSource() override;

private:
    void sourceChanged(QObject *sender, const QString &propertyName);

    TObjectEditorContextPtr m_context;
    QPointer<TVmxMemo> m_memo;
    // Per property, why the edited object would refuse the value the user left.
    QMap<QString, QString> m_judged;
};

class TVclObjectEditor : public TObjectEditor
{
public:
    void CreatePageList(QObject *container, TObjectEditorHelper *helper) override;
    void PrepareContainer(QObject *container) override;
    QObject *CreatePropertyPanel(QObject *parent, TProperty *description, const QMetaObject *editorClass,
                                 TObjectEditorHelper *helper) override;
    void CreatePageControl(QObject *container, TObjectEditorHelper *helper, const TObjectEditorContextPtr &context,
                           bool showTabs) override;
    QObject *CreatePropertyLabel(TProperty *description, QObject *panel, TObjectEditorHelper *helper) override;
    void AlignLabelList(const QList<QObject *> &labels) override;
    void SetContainerCaption(QObject *container, TObjectViewModel *viewModel) override;
    void ResizeFormContainer(QObject *container, TObjectViewModel *viewModel) override;
    void CreateButtons(QObject *container, TObjectEditorHelper *helper, bool showOk, bool showCancel, bool showApply,
                       bool showReset) override;
    QObject *CreateGroupPanel(QObject *parent, const QString &caption, bool alignToClient,
                              TObjectEditorHelper *helper) override;
    TObjectEditorHelper *CreateHelper(QObject *container) override;
    void FinishGroupPanel(QObject *groupPanel, const QList<QObject *> &propertyPanels) override;
    void CreateSeparator(QObject *parent, TObjectEditorHelper *helper) override;
    std::unique_ptr<QObject> CreateFormContainer(const QString &name) override;
    bool ShowFormContainer(QObject *container) override;

    // The width and height a control needs to show its content.
    static int MeasuredWidth(QWidget *control);
    static int MeasuredHeight(QWidget *control);
};

// Registers a routine that sizes Target after the layout metrics, through the helper's
// notifier (it runs now and on every change).
void RegisterForMetrics(TObjectEditorHelper *helper, QObject *target, TControlAlignProc proc);
// Gives a property panel of the object editor room for that many text-box heights, now and on
// every later change of the layout metrics.
void SetHeightUnits(QWidget *propertyPanel, int units);
// Centres a single-line control vertically at the text-box height in its panel.
void CenterSingleLineControl(TObjectEditorHelper *helper, QWidget *control);

namespace object_editor_vcl {
// Makes the widget builder the program's object editor.
void initialize();
void finalize();
} // namespace object_editor_vcl

} // namespace vmx
