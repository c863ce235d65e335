#pragma once
// The object editor's descriptions: property dialogs are built from a per-class view model (a
// title, which frame parts to show, and an ordered list of property descriptions) instead of
// hand-made forms. A description names a published property of the edited class, carries its
// settings as "key=value" lines, and its kind decides which editor is chosen. Three registries
// (view models, property kinds, property editors) are filled by the modules' start-up; the
// per-edit context can supply the view model, defaults and validation.
//
// TObjectEditor is the builder's class-level interface: its steps are virtual, the widget
// library implements them, and every caller goes through ObjectEditorClass().
#include "Vmx.Events.h"
#include "Vmx.Guid.h"
#include "Vmx.ObjectList.h"
#include "Vmx.Dialogs.h"
#include "Vmx.UISettings.h"

#include <QMetaProperty>
#include <QObject>
#include <QStringList>

#include <memory>

namespace vmx {

class TBaseObjectDataSet;
class TProperty;
class TObjectEditorHelper;

// (Sender, Source, Items): fill Items with the choices for Source.
struct TGetItemsEvent : TEvent<QObject *, QObject *, QStringList &>
{
    using TEvent::TEvent;
};
// (Sender, Source, Value, DisplayValue, Chosen): asks the user for a choice the list does not
// offer; sets Chosen when Value, shown as DisplayValue, was taken.
struct TChooseItemEvent : TEvent<QObject *, QObject *, QString &, QString &, bool &>
{
    using TEvent::TEvent;
};
// (Sender, AProperty): a description was added to a view model.
struct TPropertyInit : TEvent<QObject *, vmx::TProperty *>
{
    using TEvent::TEvent;
};
// (Sender, Source, Target): fired around a custom apply; Target is the working copy.
struct TApplyChangesEvent : TEvent<QObject *, QObject *, QObject *>
{
    using TEvent::TEvent;
};

// ---- Settings text ---------------------------------------------------------------------------

// Items separated by commas only (blanks belong to the items); an item that starts with a
// double quote runs to the closing one, a doubled quote standing for one, so that it may hold
// commas.
QStringList SplitCommaText(const QString &text);
// The reverse: items holding a comma, a quote or nothing are quoted.
QString JoinCommaText(const QStringList &items);

// ---- Descriptions ----------------------------------------------------------------------------

class TObjectViewModel;

class TProperty : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(vmx::TGetItemsEvent OnGetItems MEMBER m_onGetItems)
public:
    Q_INVOKABLE explicit TProperty(QObject *parent = nullptr);
    ~TProperty() override;

    const QString &Name() const { return m_name; }
    void SetName(const QString &value) { m_name = value; }
    // "key=value" lines; keys compare without regard to letter case.
    const QStringList &Properties() const { return m_properties; }
    TObjectViewModel *Owner() const { return m_owner; }
    void SetOwner(TObjectViewModel *owner) { m_owner = owner; }

    // Forces the editor of this property; nullptr lets the editor registry choose. A class that
    // is not a property editor raises "Invalid Value parameter in TAttribute.SetEditorClass".
    const QMetaObject *EditorClass() const { return m_editorClass; }
    void SetEditorClass(const QMetaObject *value);

    const TGetItemsEvent &OnGetItems() const { return m_onGetItems; }
    void SetOnGetItems(const TGetItemsEvent &value) { m_onGetItems = value; }

    // Class-level: may this kind describe that published property (called on the registry's
    // instance of each kind). The base describes every property.
    virtual bool HandlesProperty(const QMetaProperty &property) const;
    // Fills a fresh description from the property: the name and the single setting
    // "Label=<name>".
    virtual void Initialize(const QMetaProperty &property);

    // The value of Key; empty when absent.
    QString GetValue(const QString &key) const;
    // Sets or adds the line; an empty value removes it.
    void SetValue(const QString &key, const QString &value);
    // Replaces every setting from comma text.
    void SetProperties(const QString &commaText);
    // The settings as comma text.
    QString PropertiesText() const { return JoinCommaText(m_properties); }
    // Whether the setting reads "True" (or "False") ignoring case; an absent key is neither.
    bool IsTrue(const QString &key) const;
    bool IsFalse(const QString &key) const;

private:
    int indexOfKey(const QString &key) const;

    QString m_name;
    QStringList m_properties;
    TObjectViewModel *m_owner = nullptr;
    const QMetaObject *m_editorClass = nullptr;
    TGetItemsEvent m_onGetItems;
};

class TStringProperty : public TProperty
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TStringProperty(QObject *parent = nullptr) : TProperty(parent) {}
    bool GetMultiLine() const { return GetValue(QStringLiteral("MultiLine")).compare(QLatin1String("True"), Qt::CaseInsensitive) == 0; }
    bool HandlesProperty(const QMetaProperty &property) const override;
};

class TFileNameProperty : public TProperty
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TFileNameProperty(QObject *parent = nullptr) : TProperty(parent) {}
    bool HandlesProperty(const QMetaProperty &property) const override;

    QString DefaultExt;
    QString Title;
    QString Filter;
    TOpenOptions Options;
    TOpenOptionsEx OptionsEx;
    QString InitialDir;
};

class TBaseListProperty : public TProperty
{
    Q_OBJECT
    Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
    Q_PROPERTY(QStringList DisplayValues READ DisplayValues WRITE SetDisplayValues)
public:
    Q_INVOKABLE explicit TBaseListProperty(QObject *parent = nullptr) : TProperty(parent) {}

    const QStringList &Items() const { return m_items; }
    void SetItems(const QStringList &value) { m_items = value; }
    const QStringList &DisplayValues() const { return m_displayValues; }
    void SetDisplayValues(const QStringList &value) { m_displayValues = value; }
    // DisplayValues[Index] when there are that many display values, else Items[Index].
    QString GetDisplayValue(int index) const;

private:
    QStringList m_items;
    QStringList m_displayValues;
};

enum TPickListEditorType { plRadioGroup, plDropDown, plDropDownList };

class TPickListProperty : public TBaseListProperty
{
    Q_OBJECT
    Q_PROPERTY(vmx::TChooseItemEvent OnChooseItem MEMBER m_onChooseItem)
public:
    Q_INVOKABLE explicit TPickListProperty(QObject *parent = nullptr) : TBaseListProperty(parent) {}

    TPickListEditorType EditorType = plRadioGroup;
    // A radio group whose event is assigned offers, under its items, a button with this caption
    // that asks for another choice; a choice taken joins the items.
    QString ChooseItemCaption;
    const TChooseItemEvent &OnChooseItem() const { return m_onChooseItem; }
    void SetOnChooseItem(const TChooseItemEvent &value) { m_onChooseItem = value; }

    // Enumerations other than Boolean.
    bool HandlesProperty(const QMetaProperty &property) const override;
    // One item per value from the lowest ordinal to the highest, display values a copy.
    void Initialize(const QMetaProperty &property) override;

private:
    TChooseItemEvent m_onChooseItem;
};

class TCheckListProperty : public TBaseListProperty
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TCheckListProperty(QObject *parent = nullptr) : TBaseListProperty(parent) {}
    // Sets.
    bool HandlesProperty(const QMetaProperty &property) const override;
    // One item per element of the set, in element order.
    void Initialize(const QMetaProperty &property) override;
};

class TDirectoryNameProperty : public TProperty
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TDirectoryNameProperty(QObject *parent = nullptr) : TProperty(parent) {}
    bool HandlesProperty(const QMetaProperty &property) const override;

    QString Title;
    QString InitialDir;
};

// Describes nothing by itself: a view model adds it explicitly.
class TFieldListProperty : public TProperty
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TFieldListProperty(QObject *parent = nullptr) : TProperty(parent) {}
    bool HandlesProperty(const QMetaProperty &) const override { return false; }
};

// The names of an enumeration's values from ordinal 0 up, or of a set's elements from bit 0
// up. Raises an assertion failure when the values do not start at 0 or leave gaps.
QStringList EnumerationItems(const QMetaProperty &property);

// ---- View model ------------------------------------------------------------------------------

class TObjectViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(vmx::TPropertyInit OnPropertyInit MEMBER m_onPropertyInit)
    Q_PROPERTY(QString Title MEMBER Title)
    Q_PROPERTY(bool ShowList MEMBER ShowList)
    Q_PROPERTY(bool ShowTabs MEMBER ShowTabs)
    Q_PROPERTY(bool ShowOkButton MEMBER ShowOkButton)
    Q_PROPERTY(bool ShowCancelButton MEMBER ShowCancelButton)
    Q_PROPERTY(bool ShowApplyButton MEMBER ShowApplyButton)
    Q_PROPERTY(bool ShowResetButton MEMBER ShowResetButton)
public:
    Q_INVOKABLE explicit TObjectViewModel(QObject *parent = nullptr);
    ~TObjectViewModel() override;

    // The descriptions in the order they were added, which is the order of their controls.
    TVmxObjectList<TProperty> &Properties() { return m_properties; }
    const TVmxObjectList<TProperty> &Properties() const { return m_properties; }

    // A new description of that kind, named Name, with the settings of the comma text; neither
    // a label nor enumeration items are filled in.
    TProperty *Add(const QMetaObject *propertyClass, const QString &name, const QString &settings = QString());
    template <class T>
    T *Add(const QString &name, const QString &settings = QString())
    {
        return static_cast<T *>(Add(&T::staticMetaObject, name, settings));
    }
    // The first description of that name, ignoring case; nullptr when none.
    TProperty *GetPropertyByName(const QString &name) const;
    void Clear() { m_properties.Clear(); }

    // Calls OnPropertyInit for a description just added.
    virtual void DoPropertyInit(TProperty *property);
    // Class-level: the class this view model describes.
    virtual const QMetaObject *SourceClassType() const { return &QObject::staticMetaObject; }

    QString Title;
    bool ShowList = true;
    bool ShowTabs = true;
    bool ShowOkButton = true;
    bool ShowCancelButton = true;
    bool ShowApplyButton = true;
    bool ShowResetButton = false;

private:
    void listChanged(QObject *sender, QObject *item, TVmxCollectionNotification action);

    TPropertyInit m_onPropertyInit;
    TVmxObjectList<TProperty> m_properties;
};

// Describes every published property of SourceClass that ViewModel does not describe yet, each
// by the last registered kind that handles it.
void AddDefaultProperties(TObjectViewModel *viewModel, const QMetaObject *sourceClass);

// ---- Contexts --------------------------------------------------------------------------------

// Per-edit options and hooks.
class IObjectEditorContext
{
public:
    virtual ~IObjectEditorContext() = default;
    // May OK be pressed when nothing changed.
    virtual bool GetAcceptSameValue() const = 0;
    virtual void SetAcceptSameValue(bool value) = 0;
    // A view model for that class, or nullptr to use the registry.
    virtual std::unique_ptr<TObjectViewModel> CreateViewModel(const QMetaObject *sourceClass) = 0;
    // One message per line; none means valid.
    virtual void Validate(QObject *source, QStringList &errors) = 0;
    // Puts default values into a freshly made working copy.
    virtual void SetDefault(QObject *source) = 0;
    // Height of the error memo under the pages, in text-box heights; 0 shows none.
    virtual int GetValidatorRows() = 0;
    virtual bool IsValid(QObject *source) = 0;
};

using TObjectEditorContextPtr = std::shared_ptr<IObjectEditorContext>;

class TObjectEditorContext : public IObjectEditorContext
{
public:
    bool GetAcceptSameValue() const override { return AcceptSameValue; }
    void SetAcceptSameValue(bool value) override { AcceptSameValue = value; }
    std::unique_ptr<TObjectViewModel> CreateViewModel(const QMetaObject *) override { return nullptr; }
    void Validate(QObject *, QStringList &errors) override { errors.clear(); }
    void SetDefault(QObject *) override {}
    int GetValidatorRows() override { return 0; }
    bool IsValid(QObject *source) override;

    bool AcceptSameValue = false;
};

// ---- Registries ------------------------------------------------------------------------------

// View models by the class they describe; registering twice lists the class twice.
void RegisterObjectViewModel(const QMetaObject *viewModelClass);
// The first registered view-model class describing exactly SourceClass; nullptr when none.
const QMetaObject *FindObjectViewModelClass(const QMetaObject *sourceClass);

// The class of one kind of editor control. Editors have no instance data: each class has one
// instance, reached through Instance().
class TPropertyEditor : public QObject
{
    Q_OBJECT
public:
    explicit TPropertyEditor(QObject *parent = nullptr) : QObject(parent) {}

    virtual bool HandlesProperty(const QMetaProperty &property, TProperty *description) const = 0;
    // Creates the controls in Panel and their per-property helper, owned by Helper.
    virtual void AddPropertyEditor(const QMetaObject *sourceClass, const QString &propertyName,
                                   TObjectEditorHelper *helper, QObject *panel, TProperty *description) const = 0;
    virtual bool RequiresSeparators() const { return false; }

    // The instance of an editor class (made on first use, kept until shut-down).
    static const TPropertyEditor *Instance(const QMetaObject *editorClass);
};

// The builder. One instance stands for the class; its steps are the class-level operations.
class TObjectEditor
{
public:
    virtual ~TObjectEditor();

    // ---- steps, implemented by the widget library
    virtual void CreatePageList(QObject *container, TObjectEditorHelper *helper) = 0;
    // Frees what the container owns (so that one container can be built again).
    virtual void PrepareContainer(QObject *container) = 0;
    virtual QObject *CreatePropertyPanel(QObject *parent, TProperty *description, const QMetaObject *editorClass,
                                         TObjectEditorHelper *helper) = 0;
    virtual void CreatePageControl(QObject *container, TObjectEditorHelper *helper,
                                   const TObjectEditorContextPtr &context, bool showTabs) = 0;
    virtual QObject *CreatePropertyLabel(TProperty *description, QObject *panel, TObjectEditorHelper *helper) = 0;
    virtual void AlignLabelList(const QList<QObject *> &labels) = 0;
    virtual void SetContainerCaption(QObject *container, TObjectViewModel *viewModel) = 0;
    virtual void ResizeFormContainer(QObject *container, TObjectViewModel *viewModel) = 0;
    virtual void CreateButtons(QObject *container, TObjectEditorHelper *helper, bool showOk, bool showCancel,
                               bool showApply, bool showReset) = 0;
    virtual QObject *CreateGroupPanel(QObject *parent, const QString &caption, bool alignToClient,
                                      TObjectEditorHelper *helper) = 0;
    virtual TObjectEditorHelper *CreateHelper(QObject *container) = 0;
    virtual void FinishGroupPanel(QObject *groupPanel, const QList<QObject *> &propertyPanels) {}
    virtual void CreateSeparator(QObject *parent, TObjectEditorHelper *helper) = 0;
    virtual std::unique_ptr<QObject> CreateFormContainer(const QString &name) = 0;
    // True when the container was closed with OK.
    virtual bool ShowFormContainer(QObject *container) = 0;

    // ---- built on the steps
    // Edits Source in a modal dialog named "<class>_Editor"; true when closed with OK.
    bool EditObject(QObject *source, const TObjectEditorContextPtr &context = nullptr);
    // Builds the view of SourceClass into a container the caller owns; the caller sets the
    // helper's Source afterwards.
    void MakeObjectView(const QMetaObject *sourceClass, QObject *container, TObjectEditorHelper *&helper,
                        const TObjectEditorContextPtr &context = nullptr);
    // The editor class for a description: its EditorClass, else the last registered editor
    // that handles it; nullptr when none does.
    static const QMetaObject *FindEditorClass(const QMetaProperty &property, TProperty *description);

    // A new view model owned by the caller: the context's, else the registered class's, else
    // an empty base view model.
    static std::unique_ptr<TObjectViewModel> CreateViewModel(const QMetaObject *sourceClass,
                                                              const TObjectEditorContextPtr &context = nullptr);
    static void RegisterAttribute(const QMetaObject *propertyClass);
    static void RegisterPropertyEditor(const QMetaObject *editorClass);
    static const QList<const QMetaObject *> &PropertyKinds();
    static const QList<const QMetaObject *> &PropertyEditors();

protected:
    void CreatePropertyEditors(const QMetaObject *sourceClass, TObjectViewModel *viewModel,
                               TObjectEditorHelper *helper, const QString &page);
};

// Gives a closed object dataset's columns the titles ("ColumnTitle") and the visibility
// ("ColumnVisible") that the descriptions of its item class carry for Context, the class
// described as its property dialog would describe it.
void ApplyColumnAttributes(TBaseObjectDataSet &dataSet, const TObjectEditorContextPtr &context = nullptr);

// The builder every caller uses; set by the widget library's start-up, nullptr before.
TObjectEditor *ObjectEditorClass();
void SetObjectEditorClass(TObjectEditor *editor);

namespace object_editor {
// Registers the event types, the property kinds in their fixed order and the apply-event
// dispatcher; finalize() empties the registries.
void initialize();
void finalize();
} // namespace object_editor

} // namespace vmx

Q_DECLARE_METATYPE(vmx::TGetItemsEvent)
Q_DECLARE_METATYPE(vmx::TPropertyInit)
Q_DECLARE_METATYPE(vmx::TChooseItemEvent)
Q_DECLARE_METATYPE(vmx::TApplyChangesEvent)
