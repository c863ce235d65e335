/*
 * Hosts an object editor generated for a source class and passes its edits on as events. The
 * editor is built by createEditor once both class and context are set, and is rebuilt when either
 * changes or when the display of constraint names is switched. SetSource then gives it the object
 * to edit, while the helper's buffer, the copy being edited, comes back through SetTarget. A
 * rebuild that would lose pending edits is put off until the next different source arrives. The
 * open page survives rebuilds and, under the view's identifier, is stored in the key-value
 * settings when the view is destroyed.
 */
#include "Taviro.DesignView.h"

#include "Taviro.SchemaItemViewModels.h"
#include "Taviro.ViewTools.h"
#include "Vmx.AlignLayout.h"
#include "Vmx.Binding.Actions.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.Assert.h"
#include "Vmx.Exceptions.h"
#include "Vmx.ObjectEditor.Helper.h"
#include "Vmx.Rtti.h"
#include "Vmx.ServiceFactory.h"

#include <QAction>

namespace taviro {

TTaviroObjectDesignView::TTaviroObjectDesignView(QWidget *owner) : vmx::TViewPanel(owner)
{
    if (owner)
        vmx::SetAlign(this, vmx::TAlign::alClient);
    setFrameShape(QFrame::NoFrame);
    setVisible(false);
    createEditor();
}

// Without an identifier there is no key to store the page under, and without an editor there is no
// page. An exception leaving a destructor would end the program, so the catch takes everything.
TTaviroObjectDesignView::~TTaviroObjectDesignView()
{
    if (FIdentifier.isEmpty() || !FEditorHelper)
        return;
    try {
        if (auto settings = vmx::KeyValueSettings())
            settings->SetValues(tabIndexKey(), QString::number(TabIndex()));
    } catch (...) {
        // A page that cannot be remembered is no reason to fail closing the tab.
    }
}

// Does nothing until both class and context are known. Both setters call it, so they may come in
// either order and the second one builds the editor.
void TTaviroObjectDesignView::createEditor()
{
    if (!FSourceClass || !FContext)
        return;
    vmx::TObjectEditor *editor = vmx::ObjectEditorClass();
    vmx::Assert(editor != nullptr);
    vmx::TObjectEditorHelper *helper = nullptr;
    // The old editor and its helper go with the container's children.
    FEditorHelper = nullptr;
    // FEditorHelper is null during this call, so TabIndex and Source answer 0 and null if asked
    // meanwhile and don't touch the old helper.
    editor->MakeObjectView(FSourceClass, this, helper, FContext);
    FEditorHelper = helper;
    // The helper is new after each rebuild, so this binding and the events below have to be made
    // again each time.
    vmx::PropertyBinding()->Add(helper, QStringLiteral("Buffer"), this, QStringLiteral("Target"),
                                QStringLiteral("OnBufferChange"));
    static constexpr vmx::TActionBinding::TEventHandlerName kEvents[] = {
        {"BeforeApplyChanges", "EditorBeforeApplyChanges"},
        {"OnApplyChanges", "EditorApplyChanges"},
        {"AfterApplyChanges", "EditorAfterApplyChanges"},
        {"OnCancelChanges", "EditorCancelChanges"},
    };
    vmx::ActionBinding()->BindAll(helper, this, kEvents, true);
    // Applying runs the events instead of copying the edited copy back.
    helper->SetCustomApplyChanges(true);
    FNeedRecreateEditor = false;
}

QObject *TTaviroObjectDesignView::Source() const
{
    return FEditorHelper ? FEditorHelper->Source() : nullptr;
}

// Needs an editor, so class and context must be set first. Setting the same source again returns
// early and also leaves a postponed rebuild waiting.
void TTaviroObjectDesignView::SetSource(QObject *value)
{
    vmx::Assert(FEditorHelper != nullptr);
    if (value == Source())
        return;
    if (FNeedRecreateEditor) {
        // The page has to be read before createEditor replaces the helper that knows it.
        const int page = TabIndex();
        createEditor();
        setTabIndex(page);
    }
    FEditorHelper->SetSource(value);
    enableCommands();
}

void TTaviroObjectDesignView::SetShown(bool value)
{
    setVisible(value);
    // A designer shown for a new object is given no source to set its commands by, and its
    // Escape must end that design too.
    enableCommands();
}

void TTaviroObjectDesignView::enableCommands()
{
    // isHidden is true only when this view itself was hidden. isVisible would also be false while
    // a parent is hidden, for instance on a tab that isn't in front, and would switch the commands
    // off there.
    for (QAction *action : findChildren<QAction *>())
        action->setEnabled(!isHidden());
}

void TTaviroObjectDesignView::SetTarget(QObject *value)
{
    if (FTarget == value)
        return;
    FTarget = value;
    FOnChange.Invoke(this);
}

void TTaviroObjectDesignView::SetSourceClass(const QMetaObject *value)
{
    if (FSourceClass == value)
        return;
    FSourceClass = value;
    createEditor();
}

void TTaviroObjectDesignView::SetContext(vmx::TObjectEditorContextPtr value)
{
    if (FContext == value)
        return;
    FContext = std::move(value);
    createEditor();
}

// Restores the page remembered for this identifier: "Table" is looked up as "Table_TabIndex". The
// editor should exist by then, as setTabIndex has no effect without one. An empty identifier
// leaves the page as it is.
void TTaviroObjectDesignView::SetIdentifier(const QString &value)
{
    if (FIdentifier == value)
        return;
    FIdentifier = value;
    if (FIdentifier.isEmpty())
        return;
    auto settings = vmx::KeyValueSettings();
    // A value that is no number shows the first page.
    setTabIndex(settings ? settings->GetValues(tabIndexKey()).toInt() : 0);
}

bool TTaviroObjectDesignView::ShowConstraintNames() const
{
    // The namespace is required: the member hides the free function, and an unqualified call would
    // call itself endlessly.
    return taviro::ShowConstraintNames();
}

void TTaviroObjectDesignView::SetShowConstraintNames(bool value)
{
    if (value == taviro::ShowConstraintNames())
        return;
    taviro::SetShowConstraintNames(value);
    QObject *source = Source();
    QObject *target = FTarget;
    // A new object being designed has no source: its copy is always a pending edit.
    const bool pending = target && (!source || !vmx::SameObjectProperties(source, target));
    if (!FEditorHelper || pending) {
        // Rebuilding now would throw away the pending edits, so only the flag is set and SetSource
        // catches up later. Without an editor no flag is needed, since the next one built reads
        // the new setting.
        FNeedRecreateEditor = FEditorHelper != nullptr;
        return;
    }
    const int page = TabIndex();
    createEditor();
    // The new helper starts without page or source, so both are handed over from the values saved
    // before the rebuild.
    setTabIndex(page);
    if (source)
        FEditorHelper->SetSource(source);
}

int TTaviroObjectDesignView::TabIndex() const
{
    return FEditorHelper ? FEditorHelper->property("TabIndex").toInt() : 0;
}

void TTaviroObjectDesignView::setTabIndex(int value)
{
    if (FEditorHelper)
        FEditorHelper->setProperty("TabIndex", value);
}

QString TTaviroObjectDesignView::tabIndexKey() const
{
    return FIdentifier + QStringLiteral("_TabIndex");
}

// This handler and the three after it are found by name through the table in createEditor, so they
// must be renamed together with it. They pass the helper's arguments on unchanged.
void TTaviroObjectDesignView::EditorBeforeApplyChanges(QObject *Sender, QObject *Source, QObject *Target)
{
    FBeforeApplyChanges.Invoke(Sender, Source, Target);
}

void TTaviroObjectDesignView::EditorApplyChanges(QObject *Sender, QObject *Source, QObject *Target)
{
    FOnApplyChanges.Invoke(Sender, Source, Target);
}

void TTaviroObjectDesignView::EditorAfterApplyChanges(QObject *Sender, QObject *Source, QObject *Target)
{
    FAfterApplyChanges.Invoke(Sender, Source, Target);
}

void TTaviroObjectDesignView::EditorCancelChanges(QObject *Sender)
{
    FOnCancelChanges.Invoke(Sender);
}

// The unused argument gives it the form of a notification handler, so it can be bound to an event
// by name.
void TTaviroObjectDesignView::ResetTab(QObject *)
{
    setTabIndex(0);
}

TTaviroDesignView::TTaviroDesignView(QWidget *owner) : vmx::TViewPanel(owner)
{
    PlaceTabView(this, owner, true);
    setFrameShape(QFrame::NoFrame);
}

} // namespace taviro
