/*
 * Keeps the saved syntax highlighters in one global list and applies them to the highlighters of
 * editors. An entry is found by language name together with whether its whitespace background is
 * dark, so a language can have a light and a dark set. ApplyEditorTheme paints a plain base and
 * lays the matching entry over it. The list is copied through the published properties of its
 * items and is written to and read from JSON. InitializeSyntaxHighlighterList must run before
 * SyntaxHighlighters or ApplyEditorTheme is used.
 */
#include "Vmx.SyntaxHighlighterList.h"

#include "Vmx.Colors.h"
#include "Vmx.EditorTheme.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Rtti.h"

#include <exception>

namespace vmx {

namespace {

// ToJSON writes these keys and FromJSON looks them up, so changing one makes JSON written earlier
// unreadable.
const QString TypeKey = QStringLiteral("Type");
const QString ItemsKey = QStringLiteral("Items");

// Owns the list from InitializeSyntaxHighlighterList to FinalizeSyntaxHighlighterList and is null
// outside that time.
std::unique_ptr<TVmxSyntaxHighlighterList> g_list;

[[noreturn]] void invalidCast()
{
    throw Exception(QStringLiteral("Invalid class typecast"));
}

// The new object stays owned as a QObject until the cast has succeeded, so one of the wrong class
// is deleted when invalidCast throws. Only then does ownership pass to the typed pointer.
std::unique_ptr<TSynCustomHighlighter> createHighlighter(const QMetaObject *metaObject)
{
    std::unique_ptr<QObject> created = CreateObjectByRtti(metaObject);
    auto *highlighter = qobject_cast<TSynCustomHighlighter *>(created.get());
    if (!highlighter)
        invalidCast();
    created.release();
    return std::unique_ptr<TSynCustomHighlighter>(highlighter);
}

// Chooses by the kind of property: events and plain values are written over, while an object
// property keeps the destination's own object and has its contents copied. Handing over the
// pointer would leave two highlighters sharing one object. If either side has no object, the
// property is left as it is.
void copyProperty(const TSynCustomHighlighter &source, TSynCustomHighlighter &destination, const QMetaProperty &p)
{
    const QVariant value = p.read(&source);
    if (IsEventType(p.metaType()) || IsValueKind(PropertyKind(p))) {
        p.write(&destination, value);
        return;
    }
    if (PropertyKind(p) == TTypeKind::tkClass) {
        if (p.metaType().flags() & QMetaType::PointerToQObject) {
            const QObject *from = value.value<QObject *>();
            QObject *to = p.read(&destination).value<QObject *>();
            if (from && to)
                CopyObjectProperties(from, to);
            return;
        }
        // Name lists and value types with properties of their own are values.
        p.write(&destination, value);
        return;
    }
    // CopyHighlighterProperties wraps this in an exception that names the class and the property.
    throw Exception(QStringLiteral("Unsupported property type: ") + QString::fromLatin1(p.name()));
}

} // namespace

// ---- The highlighter copy ----------------------------------------------------------------

void CopyHighlighterProperties(const TSynCustomHighlighter &source, TSynCustomHighlighter &destination)
{
    const QMetaObject *sourceClass = source.metaObject();
    // The destination must be of the source's class or derived from it, because the source's
    // property list is used to read and write both objects.
    if (!destination.metaObject()->inherits(sourceClass))
        throw Exception(QStringLiteral("Cannot copy %1 to %2").arg(ClassName(&source), ClassName(&destination)));
    destination.BeginUpdate(); // one repaint for the whole copy
    try {
        for (const QMetaProperty &p : PublishedProperties(sourceClass)) {
            if (!p.isReadable() || !p.isWritable())
                continue;
            try {
                copyProperty(source, destination, p);
            } catch (...) {
                // The original exception stays nested inside the one that names the property.
                std::throw_with_nested(Exception(QStringLiteral("Can not copy property ") + ClassName(&source) + u'.'
                                                 + QString::fromLatin1(p.name())));
            }
        }
        // Runs after the published properties, so what the class copies itself has the last word.
        if (auto *copier = dynamic_cast<ICopyProperties *>(&destination))
            copier->CopyProperties(&source);
    } catch (...) {
        // Updates are ended on the failing path too. Properties copied before the failure keep
        // their new values.
        destination.EndUpdate();
        throw;
    }
    destination.EndUpdate();
}

void PaintHighlighterBackground(TSynCustomHighlighter &highlighter, TColor color)
{
    // One text colour for all attributes, picked for contrast: white on a dark background, black
    // on a light one.
    const TColor text = IsDark(color) ? TColor(clWhite) : TColor(clBlack);
    highlighter.BeginUpdate();
    for (int i = 0; i < highlighter.AttrCount(); ++i) {
        highlighter.Attribute(i)->SetBackground(color);
        highlighter.Attribute(i)->SetForeground(text);
    }
    highlighter.EndUpdate();
}

void ApplyEditorTheme(TSynCustomHighlighter &highlighter)
{
    const TColor background = EditorTheme().GetColor();
    highlighter.BeginUpdate();
    // Painted first, so a language without a saved set still ends up readable in the theme's
    // colours.
    PaintHighlighterBackground(highlighter, background);
    if (const TSynCustomHighlighter *saved =
            SyntaxHighlighters().Find(highlighter.GetLanguageName(), IsDark(background))) {
        highlighter.Assign(*saved);
        // The saved set gives foregrounds and styles; the surface stays one colour.
        for (int i = 0; i < highlighter.AttrCount(); ++i)
            highlighter.Attribute(i)->SetBackground(background);
    }
    highlighter.EndUpdate();
}

// ---- TVmxSyntaxHighlighterList -------------------------------------------------------------

TVmxSyntaxHighlighterList::TVmxSyntaxHighlighterList(QObject *parent) : TVmxObjectList(true, parent) {}

// Darkness is not stored but read from the whitespace background, so changing that colour can move
// an item from light to dark. An item without a whitespace attribute counts as light.
bool TVmxSyntaxHighlighterList::IsDarkItem(const TSynCustomHighlighter &item)
{
    const TSynHighlighterAttributes *space = item.GetDefaultAttribute(TSynCustomHighlighter::SYN_ATTR_WHITESPACE);
    return space && IsDark(space->Background());
}

// A language "SQL" is shown as "SQL" or "SQL Dark". The Find overload with one argument compares
// against this same text, so the two stay in step.
QString TVmxSyntaxHighlighterList::DisplayName(const TSynCustomHighlighter &item)
{
    return IsDarkItem(item) ? item.GetLanguageName() + QStringLiteral(" Dark") : item.GetLanguageName();
}

// The first match wins when there are duplicates, and null means there is none. The list keeps
// ownership of the result.
TSynCustomHighlighter *TVmxSyntaxHighlighterList::Find(const QString &languageName, bool dark) const
{
    for (int i = 0; i < Count(); ++i) {
        TSynCustomHighlighter *item = Items(i);
        if (QString::compare(item->GetLanguageName(), languageName, Qt::CaseInsensitive) == 0
            && IsDarkItem(*item) == dark)
            return item;
    }
    return nullptr;
}

TSynCustomHighlighter *TVmxSyntaxHighlighterList::Find(const QString &displayName) const
{
    for (int i = 0; i < Count(); ++i)
        if (QString::compare(DisplayName(*Items(i)), displayName, Qt::CaseInsensitive) == 0)
            return Items(i);
    return nullptr;
}

void TVmxSyntaxHighlighterList::assignItems(const TVmxSyntaxHighlighterList &other)
{
    // Without this check Clear would empty the very list that is to be copied.
    if (&other == this)
        return;
    // Does not call changed; the callers do so once afterwards. If an item cannot be copied, the
    // old items are already gone, the copies made so far stay and the exception goes on to the
    // caller.
    BeginUpdate();
    try {
        Clear();
        for (int i = 0; i < other.Count(); ++i) {
            const TSynCustomHighlighter *from = other.Items(i);
            // The copy gets the same class as its source, which satisfies the class check in
            // CopyHighlighterProperties. It joins the list only when complete.
            std::unique_ptr<TSynCustomHighlighter> copy = createHighlighter(from->metaObject());
            CopyHighlighterProperties(*from, *copy);
            AddCreated(std::move(copy));
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TVmxSyntaxHighlighterList::Assign(const TVmxSyntaxHighlighterList &other)
{
    assignItems(other);
    changed();
}

void TVmxSyntaxHighlighterList::CopyProperties(const QObject *source)
{
    // One announcement, not one from the assignment and another from the copy.
    if (const auto *list = qobject_cast<const TVmxSyntaxHighlighterList *>(source))
        assignItems(*list);
    changed();
}

// Items are written in list order, and FromJSON adds them back in that order.
TJsonObject TVmxSyntaxHighlighterList::ToJSON() const
{
    TJsonArray items;
    for (int i = 0; i < Count(); ++i)
        items.append(ObjectToJSON(Items(i)));
    TJsonObject result;
    result.Add(TypeKey, ClassName(this));
    result.Add(ItemsKey, std::move(items));
    return result;
}

void TVmxSyntaxHighlighterList::FromJSON(const TJsonObject &value)
{
    const TJsonValue *type = value.Find(TypeKey);
    // Checked before Clear, so a value of the wrong type leaves the present items untouched.
    // Errors further down come after the clearing and leave a partly filled list without a change
    // event.
    if (!type || QString::compare(type->toString(), ClassName(this), Qt::CaseInsensitive) != 0)
        throw Exception(QStringLiteral("Assertion failure"));
    Clear();
    // A value without this key gives an empty list.
    if (const TJsonValue *items = value.Find(ItemsKey)) {
        for (const TJsonValue &element : items->toArray()) {
            if (!element.isObject())
                invalidCast();
            const TJsonValue *itemType = element.toObject().Find(TypeKey);
            std::unique_ptr<TSynCustomHighlighter> item =
                createHighlighter(GetClass(itemType ? itemType->toString() : QString()));
            // The plain pointer is kept because AddCreated takes the ownership; the properties are
            // read into the item when it is already in the list.
            TSynCustomHighlighter *added = item.get();
            AddCreated(std::move(item));
            JSONToObject(&element.toObject(), added);
        }
    }
    changed();
}

void TVmxSyntaxHighlighterList::changed()
{
    m_onChange.Invoke(this);
}

TVmxSyntaxHighlighterList &SyntaxHighlighters()
{
    // Fails with an exception before initialization and after finalization instead of
    // dereferencing null.
    if (!g_list)
        throw Exception(QStringLiteral("Assertion failure"));
    return *g_list;
}

void InitializeSyntaxHighlighterList()
{
    RegisterClass<TVmxSyntaxHighlighterList>();
    // A second call would destroy the earlier list, and references obtained from
    // SyntaxHighlighters would dangle.
    g_list = std::make_unique<TVmxSyntaxHighlighterList>();
}

void FinalizeSyntaxHighlighterList()
{
    // Destroys the list; references to it must not be used afterwards.
    g_list.reset();
}

} // namespace vmx
