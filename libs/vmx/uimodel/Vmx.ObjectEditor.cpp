/*
 * Builds a property view for an object out of descriptions of its published properties. A
 * TObjectViewModel holds the TProperty descriptions, taken from a context or a registered view
 * model, or derived from the class by AddDefaultProperties. FindEditorClass matches a description
 * with an editor class, and MakeObjectView lays the editors out by page and group before it has
 * the helper make the working copy. Kinds, editors and view models live in one program-wide
 * registry, which finalize() empties. Kinds and editors are searched from the last registered to
 * the first, so a later one takes precedence.
 */
#include "Vmx.ObjectEditor.h"

#include "Vmx.Assert.h"
#include "Vmx.Binding.Actions.h"
#include "Vmx.Logging.h"
#include "Vmx.ObjectDataSet.h"
#include "Vmx.ObjectEditor.Helper.h"
#include "Vmx.Rtti.h"
#include "Vmx.ValueTypes.h"

#include <QHash>
#include <QMetaEnum>

#include <algorithm>
#include <map>

namespace vmx {

namespace {

struct TViewModelEntry
{
    const QMetaObject *viewModelClass;
    // Stays nullptr until FindObjectViewModelClass first reaches the entry, and is remembered from
    // then on.
    const QMetaObject *sourceClass;
};

// The order of kinds and editors carries meaning, because both are searched from the end.
struct TRegistries
{
    QList<TViewModelEntry> viewModels;
    QList<const QMetaObject *> kinds;
    QList<const QMetaObject *> editors;
    // One instance per kind and per editor class answers the class-level questions.
    std::map<const QMetaObject *, std::unique_ptr<TProperty>> kindInstances;
    std::map<const QMetaObject *, std::unique_ptr<TPropertyEditor>> editorInstances;
    // Not owned: finalize() clears the pointer without deleting the object.
    TObjectEditor *objectEditor = nullptr;
};

TRegistries &registries()
{
    // Constructed on first use, so a registration made during static initialisation already finds
    // it ready.
    static TRegistries r;
    return r;
}

const TProperty &kindInstance(const QMetaObject *kind)
{
    auto &instances = registries().kindInstances;
    auto it = instances.find(kind);
    if (it == instances.end()) {
        std::unique_ptr<QObject> created = CreateObjectByRtti(kind);
        auto *property = qobject_cast<TProperty *>(created.get());
        Assert(property != nullptr);
        // Ownership leaves the untyped pointer after the cast has been checked, and goes straight
        // into the map entry.
        created.release();
        it = instances.emplace(kind, std::unique_ptr<TProperty>(property)).first;
    }
    return *it->second;
}

bool isType(const QMetaProperty &property, QMetaType type)
{
    return property.metaType() == type;
}

// Carries a TApplyChangesEvent over to action binding: EventHandler takes the three arguments of
// the event and passes them to dispatch in the same order.
class TApplyChangesEventSourceInfo : public TActionSourceInfo
{
    Q_OBJECT
public:
    Q_INVOKABLE TApplyChangesEventSourceInfo(QObject *source, const QString &eventName)
        : TActionSourceInfo(source, eventName)
    {
    }
    Q_INVOKABLE void EventHandler(QObject *Sender, QObject *Source, QObject *Target)
    {
        dispatch(Sender, Source, Target);
    }
};

} // namespace

// ---- Settings text -----------------------------------------------------------------------------

QStringList SplitCommaText(const QString &text)
{
    // Splits at commas outside quotes and keeps blanks as they are. Example: the text a,"b,""c""",
    // gives three items: a, then b,"c" and, for the trailing comma, an empty one.
    QStringList items;
    // Empty text means no items at all. A list holding one empty item is written by JoinCommaText
    // as two double quotes, which keeps the two cases apart.
    if (text.isEmpty())
        return items;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (true) {
        QString item;
        if (i < n && text[i] == u'"') {
            ++i;
            while (i < n) {
                if (text[i] == u'"') {
                    // A doubled quote inside a quoted item stands for one quote character; a
                    // single one closes the item.
                    if (i + 1 < n && text[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                // Commas are ordinary characters here. When the closing quote is absent, the item
                // runs to the end of the text.
                item += text[i++];
            }
            // Whatever follows the closing quote up to the comma is not part of the item.
            while (i < n && text[i] != u',')
                ++i;
        } else {
            while (i < n && text[i] != u',')
                item += text[i++];
        }
        items.append(item);
        if (i >= n)
            break;
        ++i; // the comma
        // A comma at the very end still opens one more item, so "a," yields two items and not one.
        if (i >= n) {
            items.append(QString());
            break;
        }
    }
    return items;
}

QString JoinCommaText(const QStringList &items)
{
    QStringList parts;
    for (const QString &item : items) {
        // An item is quoted when it is empty or holds a comma or a quote, with inner quotes
        // doubled: say "x" becomes "say ""x""". Blanks need no quoting, since SplitCommaText does
        // not trim them.
        if (item.isEmpty() || item.contains(u',') || item.contains(u'"'))
            parts.append(u'"' + QString(item).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"');
        else
            parts.append(item);
    }
    return parts.join(u',');
}

// ---- TProperty ---------------------------------------------------------------------------------

TProperty::TProperty(QObject *parent) : QObject(parent) {}

TProperty::~TProperty() = default;

void TProperty::SetEditorClass(const QMetaObject *value)
{
    // nullptr is accepted and hands the choice back to the search in FindEditorClass.
    if (value && !value->inherits(&TPropertyEditor::staticMetaObject))
        throw Exception(QStringLiteral("Invalid Value parameter in TAttribute.SetEditorClass"));
    m_editorClass = value;
}

// The base kind takes whatever property it is asked about. It must therefore be registered before
// the more specific kinds: the backward search in AddDefaultProperties would otherwise stop here
// and not reach them.
bool TProperty::HandlesProperty(const QMetaProperty &) const
{
    return true;
}

void TProperty::Initialize(const QMetaProperty &property)
{
    m_name = QString::fromLatin1(property.name());
    // Replaces the whole settings list, so anything set earlier is lost. A property named Width
    // starts out with the single line "Label=Width".
    m_properties = QStringList{QStringLiteral("Label=") + m_name};
}

// Finds the first line whose part before the first "=" equals the key, without regard to case. A
// line with no "=" counts as a bare key, and later lines with the same key are not reached.
int TProperty::indexOfKey(const QString &key) const
{
    for (int i = 0; i < m_properties.size(); ++i) {
        const QString &line = m_properties[i];
        const qsizetype eq = line.indexOf(u'=');
        const QStringView name = eq < 0 ? QStringView(line) : QStringView(line).left(eq);
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString TProperty::GetValue(const QString &key) const
{
    const int i = indexOfKey(key);
    if (i < 0)
        return QString();
    const QString &line = m_properties[i];
    const qsizetype eq = line.indexOf(u'=');
    // Only the first "=" separates, so "Label=a=b" has the value "a=b". A missing key, a bare key
    // and an empty value all come back as an empty string, and callers cannot tell them apart.
    return eq < 0 ? QString() : line.mid(eq + 1);
}

void TProperty::SetValue(const QString &key, const QString &value)
{
    const int i = indexOfKey(key);
    // Storing an empty value removes the line, which reads back the same through GetValue. Other
    // values are written in place, so the order of the settings is kept.
    if (value.isEmpty()) {
        if (i >= 0)
            m_properties.removeAt(i);
        return;
    }
    const QString line = key + u'=' + value;
    if (i >= 0)
        m_properties[i] = line;
    else
        m_properties.append(line);
}

void TProperty::SetProperties(const QString &commaText)
{
    // The new text replaces all settings and is not merged, so a label put there by Initialize
    // goes too unless the text names it again.
    m_properties = SplitCommaText(commaText);
}

// For a missing key both IsTrue and IsFalse answer false, so the caller picks the default by the
// one it asks: !IsFalse("ColumnVisible") is on unless switched off, while IsTrue("AlignToClient")
// is off unless switched on.
bool TProperty::IsTrue(const QString &key) const
{
    return GetValue(key).compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

bool TProperty::IsFalse(const QString &key) const
{
    return GetValue(key).compare(QLatin1String("False"), Qt::CaseInsensitive) == 0;
}

// ---- Kinds -------------------------------------------------------------------------------------

bool TStringProperty::HandlesProperty(const QMetaProperty &property) const
{
    return isType(property, QMetaType::fromType<QString>()) || isType(property, QMetaType::fromType<TIdentString>());
}

bool TFileNameProperty::HandlesProperty(const QMetaProperty &property) const
{
    return isType(property, QMetaType::fromType<TFileName>());
}

bool TDirectoryNameProperty::HandlesProperty(const QMetaProperty &property) const
{
    return isType(property, QMetaType::fromType<TDirectoryName>());
}

QString TBaseListProperty::GetDisplayValue(int index) const
{
    // Display values may be fewer than the items, and the rest show the item itself. With items a,
    // b, c and the single display value A, index 0 gives A and index 2 gives c; an index past both
    // lists gives an empty string. The index must not be negative.
    if (index < m_displayValues.size())
        return m_displayValues[index];
    return m_items.value(index);
}

QStringList EnumerationItems(const QMetaProperty &property)
{
    Assert(property.isEnumType(), QStringLiteral("Not an enumeration: ") + QString::fromLatin1(property.name()));
    const QMetaEnum meta = property.enumerator();
    // Ordinal to name; a set's elements are its single-bit keys, element i being bit i.
    std::map<qint64, QString> byOrdinal;
    for (int k = 0; k < meta.keyCount(); ++k) {
        // The step through uint keeps a flag in bit 31 positive, which the single-bit test below
        // depends on. A negative key of a plain enumeration turns into a huge ordinal and fails
        // the check for gaps.
        const qint64 value = qint64(uint(meta.value(k)));
        qint64 ordinal = value;
        if (meta.isFlag()) {
            // Zero and combined keys are not elements of a set. With keys A=1, B=2 and AB=3, the
            // test gives 3 & 2 = 2 for AB and drops it, while B passes with 2 & 1 = 0 and gets
            // ordinal 1.
            if (value == 0 || (value & (value - 1)) != 0)
                continue;
            ordinal = 0;
            while ((qint64(1) << ordinal) != value)
                ++ordinal;
        }
        // emplace keeps the entry already there, so of several keys with the same value the first
        // declared one gives the name.
        byOrdinal.emplace(ordinal, QString::fromLatin1(meta.key(k)));
    }
    QStringList items;
    qint64 expected = 0;
    for (const auto &[ordinal, name] : byOrdinal) {
        // The position in the result doubles as the ordinal, so a gap would shift the names after
        // it. Ordinals 0, 1 and 3 fail at the third name, where 2 is expected.
        Assert(ordinal == expected, QStringLiteral("Enumeration must start at ordinal 0 without gaps: ")
                                        + QString::fromLatin1(meta.name()));
        items.append(name);
        ++expected;
    }
    return items;
}

bool TPickListProperty::HandlesProperty(const QMetaProperty &property) const
{
    // Qt reports flag types as enumerations too, so they are ruled out here and left to
    // TCheckListProperty.
    return property.isEnumType() && !property.isFlagType();
}

void TPickListProperty::Initialize(const QMetaProperty &property)
{
    TBaseListProperty::Initialize(property);
    const QStringList items = EnumerationItems(property);
    SetItems(items);
    SetDisplayValues(items);
}

bool TCheckListProperty::HandlesProperty(const QMetaProperty &property) const
{
    return property.isFlagType();
}

void TCheckListProperty::Initialize(const QMetaProperty &property)
{
    TBaseListProperty::Initialize(property);
    SetItems(EnumerationItems(property));
}

// ---- View model --------------------------------------------------------------------------------

TObjectViewModel::TObjectViewModel(QObject *parent) : QObject(parent)
{
    ProcScope scope = TLogging::BeginProc(QStringLiteral("TObjectViewModel.Create"));
    // Observing the list, rather than doing the work in Add, also covers descriptions put straight
    // into Properties(), as AddDefaultProperties does.
    m_properties.AddObserver(TVmxCollectionNotifyEvent(this, &TObjectViewModel::listChanged));
}

TObjectViewModel::~TObjectViewModel()
{
    m_properties.RemoveObserver(TVmxCollectionNotifyEvent(this, &TObjectViewModel::listChanged));
}

void TObjectViewModel::listChanged(QObject *, QObject *item, TVmxCollectionNotification action)
{
    if (action != TVmxCollectionNotification::vnAdded)
        return;
    auto *property = static_cast<TProperty *>(item);
    // The owner is set before the event fires, so a handler can already get from the description
    // to its view model.
    property->SetOwner(this);
    DoPropertyInit(property);
}

void TObjectViewModel::DoPropertyInit(TProperty *property)
{
    m_onPropertyInit.Invoke(this, property);
}

TProperty *TObjectViewModel::Add(const QMetaObject *propertyClass, const QString &name, const QString &settings)
{
    // The scope stays empty while logging is off, which saves putting the log text together.
    ProcScope scope;
    if (TLogging::IsEnabled())
        scope = TLogging::BeginProc(QStringLiteral("TObjectViewModel.Add"),
                                    ClassName(propertyClass) + u' ' + name + QStringLiteral(" [") + settings + u']');
    std::unique_ptr<QObject> created = CreateObjectByRtti(propertyClass);
    auto *property = qobject_cast<TProperty *>(created.get());
    Assert(property != nullptr, QStringLiteral("Not a property kind: ") + ClassName(propertyClass));
    // Name and settings go in before the description joins the list, because joining fires
    // OnPropertyInit and its handler would otherwise see an unnamed description.
    property->SetName(name);
    property->SetProperties(settings);
    created.release();
    m_properties.Add(property);
    return property;
}

TProperty *TObjectViewModel::GetPropertyByName(const QString &name) const
{
    for (int i = 0; i < m_properties.Count(); ++i)
        if (m_properties.Items(i)->Name().compare(name, Qt::CaseInsensitive) == 0)
            return m_properties.Items(i);
    return nullptr;
}

void AddDefaultProperties(TObjectViewModel *viewModel, const QMetaObject *sourceClass)
{
    const QList<const QMetaObject *> &kinds = registries().kinds;
    for (const QMetaProperty &property : PublishedProperties(sourceClass)) {
        // A description that is already there wins; this function fills in what the view model
        // leaves out.
        if (viewModel->GetPropertyByName(QString::fromLatin1(property.name())))
            continue;
        // The newest kind is asked first and the first taker ends the search. The shared instance
        // answers, so an object is created just for the kind that fits; a property nobody takes
        // gets no description.
        for (auto it = kinds.crbegin(); it != kinds.crend(); ++it) {
            if (!kindInstance(*it).HandlesProperty(property))
                continue;
            std::unique_ptr<QObject> created = CreateObjectByRtti(*it);
            // Initialize runs before the description is added, for the same reason as in Add. The
            // plain cast relies on RegisterAttribute having accepted nothing but descendants of
            // TProperty.
            static_cast<TProperty *>(created.get())->Initialize(property);
            viewModel->Properties().Add(static_cast<TProperty *>(created.release()));
            break;
        }
    }
}

// ---- Contexts ----------------------------------------------------------------------------------

bool TObjectEditorContext::IsValid(QObject *source)
{
    // An object is valid when Validate reports no error; the messages themselves are dropped here.
    QStringList errors;
    Validate(source, errors);
    return errors.isEmpty();
}

// ---- Registries --------------------------------------------------------------------------------

void RegisterObjectViewModel(const QMetaObject *viewModelClass)
{
    Assert(viewModelClass && viewModelClass->inherits(&TObjectViewModel::staticMetaObject),
           QStringLiteral("Not an object view model: ") + (viewModelClass ? ClassName(viewModelClass) : QString()));
    registries().viewModels.append(TViewModelEntry{viewModelClass, nullptr});
}

const QMetaObject *FindObjectViewModelClass(const QMetaObject *sourceClass)
{
    // The entry is taken by reference so that the class found below is stored in the registry and
    // not in a copy.
    for (TViewModelEntry &entry : registries().viewModels) {
        // The described class is asked of an instance, made on the first lookup rather than at
        // start-up, when nothing is edited yet.
        if (!entry.sourceClass) {
            std::unique_ptr<QObject> created = CreateObjectByRtti(entry.viewModelClass);
            entry.sourceClass = static_cast<TObjectViewModel *>(created.get())->SourceClassType();
        }
        // The class must match exactly: a view model for a base class is not used for its
        // descendants. Of two view models for one class, the one registered first is found.
        if (entry.sourceClass == sourceClass)
            return entry.viewModelClass;
    }
    return nullptr;
}

// Makes the editor on the first request and hands out the same object afterwards. It serves all
// views at once, so nothing that belongs to a single view may be kept in it. The pointer is good
// until finalize() runs.
const TPropertyEditor *TPropertyEditor::Instance(const QMetaObject *editorClass)
{
    auto &instances = registries().editorInstances;
    auto it = instances.find(editorClass);
    if (it == instances.end()) {
        std::unique_ptr<QObject> created = CreateObjectByRtti(editorClass);
        auto *editor = qobject_cast<TPropertyEditor *>(created.get());
        Assert(editor != nullptr, QStringLiteral("Not a property editor: ") + ClassName(editorClass));
        created.release();
        it = instances.emplace(editorClass, std::unique_ptr<TPropertyEditor>(editor)).first;
    }
    return it->second.get();
}

void TObjectEditor::RegisterAttribute(const QMetaObject *propertyClass)
{
    Assert(propertyClass && propertyClass->inherits(&TProperty::staticMetaObject));
    // Appending gives a later kind precedence over earlier ones that handle the same property.
    registries().kinds.append(propertyClass);
}

void TObjectEditor::RegisterPropertyEditor(const QMetaObject *editorClass)
{
    Assert(editorClass && editorClass->inherits(&TPropertyEditor::staticMetaObject));
    registries().editors.append(editorClass);
}

const QList<const QMetaObject *> &TObjectEditor::PropertyKinds()
{
    return registries().kinds;
}

const QList<const QMetaObject *> &TObjectEditor::PropertyEditors()
{
    return registries().editors;
}

TObjectEditor *ObjectEditorClass()
{
    return registries().objectEditor;
}

void SetObjectEditorClass(TObjectEditor *editor)
{
    registries().objectEditor = editor;
}

// ---- The builder -------------------------------------------------------------------------------

TObjectEditor::~TObjectEditor() = default;

std::unique_ptr<TObjectViewModel> TObjectEditor::CreateViewModel(const QMetaObject *sourceClass,
                                                                 const TObjectEditorContextPtr &context)
{
    ProcScope scope = TLogging::BeginProc(QStringLiteral("TObjectEditor.CreateViewModel"), ClassName(sourceClass));
    std::unique_ptr<TObjectViewModel> result;
    // The context has the first say, then the registered view model. If neither provides one, the
    // result is an empty model, which MakeObjectView and ApplyColumnAttributes then fill from the
    // class.
    if (context)
        result = context->CreateViewModel(sourceClass);
    if (!result) {
        if (const QMetaObject *registered = FindObjectViewModelClass(sourceClass))
            result.reset(qobject_cast<TObjectViewModel *>(CreateObjectByRtti(registered).release()));
        else
            result = std::make_unique<TObjectViewModel>();
    }
    return result;
}

void ApplyColumnAttributes(TBaseObjectDataSet &dataSet, const TObjectEditorContextPtr &context)
{
    // Grid columns take their titles and visibility from the same descriptions that drive the
    // editors. The callback holds the context by reference, so it may be used no longer than the
    // caller's context lives.
    dataSet.ApplyColumnAttributes([&context](const QMetaObject *itemClass) -> std::optional<TColumnAttributeMap> {
        if (!itemClass)
            return std::nullopt;
        std::unique_ptr<TObjectViewModel> viewModel = TObjectEditor::CreateViewModel(itemClass, context);
        if (!viewModel)
            return std::nullopt;
        if (viewModel->Properties().Count() == 0)
            AddDefaultProperties(viewModel.get(), itemClass);
        TColumnAttributeMap columns;
        for (int i = 0; i < viewModel->Properties().Count(); ++i) {
            const TProperty *description = viewModel->Properties().Items(i);
            // Columns are keyed by the property name in lower case. A column is shown unless its
            // description says ColumnVisible=False.
            columns.insert(description->Name().toLower(),
                           {description->GetValue(QStringLiteral("ColumnTitle")),
                            !description->IsFalse(QStringLiteral("ColumnVisible"))});
        }
        return columns;
    });
}

const QMetaObject *TObjectEditor::FindEditorClass(const QMetaProperty &property, TProperty *description)
{
    // An editor class set on the description is used without asking whether it handles the
    // property.
    if (description->EditorClass())
        return description->EditorClass();
    const QList<const QMetaObject *> &editors = registries().editors;
    // The newest editor is asked first. If none takes the property the result is nullptr, and
    // CreatePropertyEditors leaves the property out of the view.
    for (auto it = editors.crbegin(); it != editors.crend(); ++it)
        if (TPropertyEditor::Instance(*it)->HandlesProperty(property, description))
            return *it;
    return nullptr;
}

bool TObjectEditor::EditObject(QObject *source, const TObjectEditorContextPtr &context)
{
    std::unique_ptr<QObject> container = CreateFormContainer(ClassName(source) + QStringLiteral("_Editor"));
    TObjectEditorHelper *helper = nullptr;
    MakeObjectView(source->metaObject(), container.get(), helper, context);
    // The view is built without a source, so its controls are first bound to a blank object of the
    // class. This call replaces that object with the working copy of the real source.
    helper->SetSource(source);
    return ShowFormContainer(container.get());
}

void TObjectEditor::MakeObjectView(const QMetaObject *sourceClass, QObject *container, TObjectEditorHelper *&helper,
                                   const TObjectEditorContextPtr &context)
{
    const QString className = sourceClass ? ClassName(sourceClass) : QString();
    ProcScope scope = TLogging::BeginProc(QStringLiteral("TObjectEditor.MakeObjectView"), className);
    // Writes progress marks to the log: step(7) for a class TFoo gives
    // "TObjectEditor.MakeObjectView TFoo 07". The last number logged tells how far a build got.
    auto step = [&className](int n) {
        if (TLogging::IsEnabled())
            TLogging::Log(QStringLiteral("TObjectEditor.MakeObjectView %1 %2").arg(className).arg(n, 2, 10, QChar(u'0')));
    };
    Assert(sourceClass != nullptr && container != nullptr);
    PrepareContainer(container);
    step(1);
    std::unique_ptr<TObjectViewModel> viewModel = CreateViewModel(sourceClass, context);
    step(2);
    if (viewModel->Properties().Count() == 0)
        AddDefaultProperties(viewModel.get(), sourceClass);
    step(3);
    Assert(viewModel->ShowList || viewModel->ShowTabs);
    SetContainerCaption(container, viewModel.get());
    step(4);
    helper = CreateHelper(container);
    step(5);
    helper->SetContext(context);
    step(6);
    // With none of these three buttons there would be nothing to apply a copy with, so the
    // controls then work on the source directly. The Reset button does not count: alone it brings
    // neither a working copy nor a row of buttons.
    const bool anyButton = viewModel->ShowOkButton || viewModel->ShowCancelButton || viewModel->ShowApplyButton;
    helper->SetBuffered(anyButton);
    step(7);
    helper->SetSourceClass(sourceClass);
    step(8);
    // From here on SetSource would make a working copy at once, and CreateBuffer below asserts
    // that there is none yet. Nothing in between may therefore set the source.
    helper->SetViewBuilt(true);
    step(9);
    if (anyButton)
        CreateButtons(container, helper, viewModel->ShowOkButton, viewModel->ShowCancelButton,
                      viewModel->ShowApplyButton, viewModel->ShowResetButton);
    step(10);
    helper->Pages.clear();
    QStringList pages;
    for (int i = 0; i < viewModel->Properties().Count(); ++i) {
        const QString page = viewModel->Properties().Items(i)->GetValue(QStringLiteral("Page"));
        // Page names are compared without regard to case and keep the order and spelling of their
        // first use: General, Data, general gives the two pages General and Data.
        const bool listed = std::any_of(pages.cbegin(), pages.cend(), [&page](const QString &p) {
            return p.compare(page, Qt::CaseInsensitive) == 0;
        });
        if (!listed)
            pages.append(page);
    }
    // The containers are not known yet. They must be filled in before CreatePropertyEditors runs,
    // which reads them through GetContainer.
    for (const QString &page : pages)
        helper->Pages.append({page, nullptr});
    step(11);
    if (viewModel->ShowList && pages.size() >= 2)
        CreatePageList(container, helper);
    step(12);
    CreatePageControl(container, helper, context, viewModel->ShowTabs);
    step(13);
    helper->LabelLists.clear();
    for (const QString &page : pages)
        CreatePropertyEditors(sourceClass, viewModel.get(), helper, page);
    step(14);
    for (const QList<QObject *> &labels : helper->LabelLists)
        AlignLabelList(labels);
    step(15);
    helper->MapListBoxToPageControl();
    step(16);
    // Comes after the editors have made their child helpers, because SetBuffer binds the children
    // that exist at that moment. A helper added later would stay unbound until the next copy.
    helper->CreateBuffer();
    step(17);
    ResizeFormContainer(container, viewModel.get());
    step(18);
}

void TObjectEditor::CreatePropertyEditors(const QMetaObject *sourceClass, TObjectViewModel *viewModel,
                                          TObjectEditorHelper *helper, const QString &page)
{
    ProcScope scope;
    if (TLogging::IsEnabled())
        scope = TLogging::BeginProc(QStringLiteral("TObjectEditor.CreatePropertyEditors"),
                                    QString::fromLatin1(helper->metaObject()->className()) + u' ' + page);
    auto same = [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; };
    const TVmxObjectList<TProperty> &descriptions = viewModel->Properties();
    // The groups of this page, in the order in which the descriptions first name them; the panels
    // are created in the same order.
    QStringList groups;
    for (int i = 0; i < descriptions.Count(); ++i) {
        TProperty *d = descriptions.Items(i);
        if (!same(d->GetValue(QStringLiteral("Page")), page))
            continue;
        const QString group = d->GetValue(QStringLiteral("Group"));
        if (!std::any_of(groups.cbegin(), groups.cend(), [&](const QString &g) { return same(g, group); }))
            groups.append(group);
    }
    helper->LabelLists.append(QList<QObject *>());
    // Kept as an index because the list belongs to the helper and a reference into it could go
    // stale when the list grows.
    const int labelList = int(helper->LabelLists.size()) - 1;
    QObject *pageContainer = helper->GetContainer(page);
    for (const QString &group : groups) {
        // One description that asks for it aligns the whole group. This is settled in a pass of
        // its own because CreateGroupPanel needs the answer before any editor exists; descriptions
        // hidden by ShowInEditor=False count as well.
        bool alignToClient = false;
        for (int i = 0; i < descriptions.Count(); ++i) {
            TProperty *d = descriptions.Items(i);
            if (same(d->GetValue(QStringLiteral("Page")), page) && same(d->GetValue(QStringLiteral("Group")), group)
                && d->IsTrue(QStringLiteral("AlignToClient")))
                alignToClient = true;
        }
        QObject *groupPanel = CreateGroupPanel(pageContainer, group, alignToClient, helper);
        QList<QObject *> panels;
        const QMetaObject *previousEditor = nullptr;
        for (int i = 0; i < descriptions.Count(); ++i) {
            TProperty *d = descriptions.Items(i);
            const QMetaProperty property = FindProperty(sourceClass, d->Name());
            // Passes over descriptions that name no property of the class, belong to another page
            // or group, or are hidden. The group panel is there already, so a group may end up
            // with no editors.
            if (!property.isValid() || !same(d->GetValue(QStringLiteral("Page")), page)
                || !same(d->GetValue(QStringLiteral("Group")), group) || d->IsFalse(QStringLiteral("ShowInEditor")))
                continue;
            const QMetaObject *editorClass = FindEditorClass(property, d);
            if (!editorClass)
                continue;
            // A separator goes between two neighbours when either of them wants one, and not
            // before the first. Properties that were passed over do not count as neighbours.
            if (previousEditor
                && (TPropertyEditor::Instance(previousEditor)->RequiresSeparators()
                    || TPropertyEditor::Instance(editorClass)->RequiresSeparators()))
                CreateSeparator(groupPanel, helper);
            QObject *panel = CreatePropertyPanel(groupPanel, d, editorClass, helper);
            // A property without a label gets none and takes no part in the alignment of its
            // page's labels.
            if (!d->GetValue(QStringLiteral("Label")).isEmpty())
                helper->LabelLists[labelList].append(CreatePropertyLabel(d, panel, helper));
            // The name passed on is the one the class declares, not the spelling used in the
            // description.
            TPropertyEditor::Instance(editorClass)
                ->AddPropertyEditor(sourceClass, QString::fromLatin1(property.name()), helper, panel, d);
            panels.append(panel);
            previousEditor = editorClass;
        }
        FinishGroupPanel(groupPanel, panels);
    }
}

// ---- Start-up ----------------------------------------------------------------------------------

namespace object_editor {

void initialize()
{
    RegisterEventType<TGetItemsEvent>(QStringLiteral("TGetItemsEvent"));
    RegisterEventType<TPropertyInit>(QStringLiteral("TPropertyInit"));
    RegisterEventType<TChooseItemEvent>(QStringLiteral("TChooseItemEvent"));
    RegisterEventType<TApplyChangesEvent>(QStringLiteral("TApplyChangesEvent"));
    ActionBinding()->RegisterEventHandler<TApplyChangesEvent, TApplyChangesEventSourceInfo>();
    // TProperty stands first because it accepts everything: the search from the end must meet the
    // specific kinds before it. A second call without finalize() would list the kinds twice.
    for (const QMetaObject *kind :
         {&TProperty::staticMetaObject, &TStringProperty::staticMetaObject, &TFileNameProperty::staticMetaObject,
          &TBaseListProperty::staticMetaObject, &TPickListProperty::staticMetaObject,
          &TCheckListProperty::staticMetaObject, &TDirectoryNameProperty::staticMetaObject,
          &TFieldListProperty::staticMetaObject})
        TObjectEditor::RegisterAttribute(kind);
}

void finalize()
{
    // Frees the shared instances now instead of at static destruction. Pointers obtained from
    // TPropertyEditor::Instance() are dead afterwards.
    TRegistries &r = registries();
    r.viewModels.clear();
    r.kinds.clear();
    r.editors.clear();
    r.kindInstances.clear();
    r.editorInstances.clear();
    r.objectEditor = nullptr;
}

} // namespace object_editor

} // namespace vmx

#include "Vmx.ObjectEditor.moc"
