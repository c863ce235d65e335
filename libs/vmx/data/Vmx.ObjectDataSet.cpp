/*
 * Turns a list of QObjects into dataset records and carries edits back, using Qt's property
 * metadata to match fields to properties by name. Opening builds field definitions from the item
 * class, then LoadItems copies the objects into the record store through ObjectToRecord. Posting
 * runs RecordToObject on the listed or newly made object and reads the result back before the base
 * class stores the record. Records and list entries are paired purely by position, so posting,
 * deleting and refreshing rely on both keeping the same order. FLeavingItem is set only during a
 * refresh, to leave out an object that is still listed but about to go.
 */
#include "Vmx.ObjectDataSet.h"

#include "Vmx.Json.h"
#include "Vmx.ObjectDataSet.Data.h"
#include "Vmx.Rtti.h"
#include "Vmx.ValueTypes.h"

#include <QMetaEnum>

namespace vmx {

namespace {

const QString RecNoFieldName = QStringLiteral("RecNo");

[[noreturn]] void unsupportedProperty(const QMetaProperty &p, TTypeKind kind)
{
    throw EDatabaseError(QStringLiteral("TDLObjectDataSet: Unsupported property type %1: %2")
                             .arg(QString::fromLatin1(p.name()), TypeKindName(kind)));
}

bool isTextKind(TTypeKind kind)
{
    return kind == TTypeKind::tkString || kind == TTypeKind::tkLString || kind == TTypeKind::tkWString
           || kind == TTypeKind::tkUString;
}

bool isTextField(TFieldType type)
{
    return type == ftString || type == ftMemo || type == ftWideString || type == ftWideMemo;
}

// Asked inside the enumeration cases, before a key is looked up: a bool has no enumerator to take
// names from.
bool isBoolean(const QMetaProperty &p)
{
    return p.metaType().id() == QMetaType::Bool;
}

bool isDateTime(const QMetaProperty &p)
{
    return p.metaType() == QMetaType::fromType<TDateTime>();
}

bool isObjectPointer(const QMetaProperty &p)
{
    return p.metaType().flags().testFlag(QMetaType::PointerToQObject);
}

// An unsigned 32-bit value does not fit a signed 32-bit field: its upper half would show as
// negative numbers, and writing them back would store different values.
bool isUnsigned32(const QMetaProperty &p)
{
    const int id = p.metaType().id();
    // unsigned long has 4 bytes on Windows but 8 on 64-bit Linux, so its size decides. As a signed
    // 32-bit number, 3000000000 would show as -1294967296.
    return id == QMetaType::UInt || (id == QMetaType::ULong && sizeof(unsigned long) == 4);
}

// The field a property becomes; false for a property that gets none (floating point types
// narrower than a double).
bool fieldOfProperty(const QMetaProperty &p, int maxStringSize, TFieldType &type, int &size)
{
    size = 0;
    const TTypeKind kind = PropertyKind(p);
    switch (kind) {
    case TTypeKind::tkInteger:
        type = isUnsigned32(p) ? ftLargeint : ftInteger;
        return true;
    case TTypeKind::tkChar:
    case TTypeKind::tkWChar:
        type = ftWideString;
        size = 1;
        return true;
    // Enumerations, sets and class values travel as text, so they share the sizing of real
    // strings: a maximum of 50 gives a wide string of 50, and 0 gives a wide memo. Booleans must
    // be picked out first.
    case TTypeKind::tkEnumeration:
    case TTypeKind::tkSet:
    case TTypeKind::tkClass:
    case TTypeKind::tkString:
    case TTypeKind::tkLString:
    case TTypeKind::tkWString:
    case TTypeKind::tkUString:
        if (isBoolean(p)) {
            type = ftBoolean;
        } else if (maxStringSize != 0) {
            type = ftWideString;
            size = maxStringSize;
        } else {
            type = ftWideMemo;
        }
        return true;
    case TTypeKind::tkFloat:
        if (isDateTime(p)) {
            type = ftDateTime;
            return true;
        }
        if (p.metaType().id() == QMetaType::Double) {
            type = ftFloat;
            return true;
        }
        // No definition is made for such a property, but it raises no error either, unlike the
        // kinds that reach the default case.
        return false;
    case TTypeKind::tkInt64:
        type = ftLargeint;
        return true;
    default:
        unsupportedProperty(p, kind);
    }
}

// The published property a data field stands for; an invalid one for a field of another kind
// and for one that names no property (the record number).
QMetaProperty propertyOfField(const QMetaObject *meta, const TField *field)
{
    if (field->FieldKind() != fkData)
        return QMetaProperty();
    // The lookup goes by name, so the order of the fields and fields made by the user do not
    // matter. Callers must test the result with isValid.
    return FindProperty(meta, field->FieldName());
}

// "[a,b]": a set as text.
QString setText(const QMetaProperty &p, const QVariant &v)
{
    return u'[' + SetToText(p.enumerator(), EnumPropertyValue(v)) + u']';
}

// Reverses setText and also accepts text without brackets or with spaces. With a = 1 and b = 4,
// "[a, b]" becomes the names a and b, whose bits combine to 5; "[]" has no names left after the
// split and gives 0.
QVariant setFromText(const QMetaProperty &p, QString text)
{
    text = text.trimmed();
    if (text.startsWith(u'['))
        text.remove(0, 1);
    if (text.endsWith(u']'))
        text.chop(1);
    qint64 bits = 0;
    for (const QString &name : text.split(u',', Qt::SkipEmptyParts))
        bits |= EnumKeyValue(p.enumerator(), name.trimmed());
    return EnumPropertyVariant(p.metaType(), bits);
}

} // namespace

TBaseObjectDataSet::TBaseObjectDataSet(QObject *owner) : TDLDataSet(owner)
{
}

TBaseObjectDataSet::~TBaseObjectDataSet()
{
    // An exception that left a destructor would end the program, so a failing close is handed to
    // the common handler instead.
    try {
        Close();
    } catch (...) {
        HandleCurrentException();
    }
}

void TBaseObjectDataSet::SetMaxStringSize(int value)
{
    if (ChangeFieldLayout(value != FMaxStringSize))
        FMaxStringSize = value;
}

void TBaseObjectDataSet::SetShowRecNo(bool value)
{
    if (ChangeFieldLayout(value != FShowRecNo))
        FShowRecNo = value;
}

// The closed check comes before the comparison, so it applies even when the setting keeps its
// value. The setters store the new value only after this returns true, so a failed check leaves
// the old one in place.
bool TBaseObjectDataSet::ChangeFieldLayout(bool differs)
{
    CheckInactive();
    if (!differs)
        return false;
    // The definitions made from the class no longer fit; fields the user made stay.
    if (DefaultFields() || FieldCount() == 0)
        FieldDefs().Clear();
    return true;
}

std::unique_ptr<TDLDataSetData> TBaseObjectDataSet::CreateRecordStore()
{
    return std::make_unique<TDLObjectDataSetData>(this);
}

void TBaseObjectDataSet::ApplyColumnAttributes(const TColumnAttributeSource &source)
{
    if (!source)
        return;
    const std::optional<TColumnAttributeMap> columns = source(GetItemClass());
    if (!columns)
        return;
    CheckInactive();
    // Fields and definitions must both go first: InternalInitFieldDefs returns early when
    // definitions exist, and takes the base class's way when it finds fields the user made.
    DestroyFields();
    FieldDefs().Clear();
    InternalInitFieldDefs();
    CreateFieldsFromDefs();
    for (const auto &field : Fields()) {
        // The map's keys are in lower case, so the field name has to be lowered to match.
        const auto it = columns->constFind(field->FieldName().toLower());
        if (it == columns->constEnd()) {
            field->SetVisible(false);
            continue;
        }
        if (!it->Title.isEmpty())
            field->SetDisplayLabel(it->Title);
        field->SetVisible(it->Visible);
    }
}

// Existing definitions win, then fields made by the user, and only without either is the item
// class consulted. To rebuild from the class, the definitions must therefore be cleared
// beforehand, as ChangeFieldLayout does.
void TBaseObjectDataSet::InternalInitFieldDefs()
{
    if (FieldDefs().Count() > 0)
        return;
    if (FieldCount() > 0 && !DefaultFields()) {
        TDLDataSet::InternalInitFieldDefs();
        return;
    }
    const QMetaObject *itemClass = GetItemClass();
    if (!itemClass)
        throw EDatabaseError(QStringLiteral("Unassigned object class"));
    if (FShowRecNo)
        FieldDefs().Add(RecNoFieldName, ftInteger);
    for (const QMetaProperty &p : PublishedProperties(itemClass)) {
        TFieldType type = ftUnknown;
        int size = 0;
        if (fieldOfProperty(p, FMaxStringSize, type, size))
            FieldDefs().Add(QString::fromLatin1(p.name()), type, size);
    }
}

void TBaseObjectDataSet::InternalOpen()
{
    TDLDataSet::InternalOpen();
    LoadItems();
}

// Record i stands for list object i once this is done. With a skipped object that holds for the
// list as it will be after the removal: skipping object 2 of five gives four records, and object 3
// lands in record 2.
void TBaseObjectDataSet::LoadItems(const QObject *skip)
{
    TDLDataSetData *store = RecordStore();
    store->Clear();
    const int count = GetItemCount();
    for (int i = 0; i < count; ++i) {
        const QObject *obj = GetItem(i);
        if (obj == skip)
            continue;
        std::unique_ptr<TDLRecData> record = NewRecData();
        ObjectToRecord(record.get(), obj);
        // The values have just come from the object, so the record must not count as edited.
        record->ClearModifiedFlag();
        store->Append(std::move(record));
    }
    NumberRecords();
}

// Numbers are 1-based positions, not stored identities. Inserting before record 3 turns the old 3
// into 4, which is why posting and deleting call this again.
void TBaseObjectDataSet::NumberRecords()
{
    if (!FShowRecNo)
        return;
    // Fields made by the user may not include the number column; then there is nothing to fill.
    const TField *field = FindField(RecNoFieldName);
    TDLDataSetData *store = RecordStore();
    if (!field || !store)
        return;
    for (int i = 0; i < store->Count(); ++i) {
        const Value number(i + 1);
        store->GetItems(i)->SetField(field, &number);
    }
}

std::unique_ptr<QObject> TBaseObjectDataSet::NewItem()
{
    const QMetaObject *itemClass = GetItemClass();
    if (!itemClass)
        throw EDatabaseError(QStringLiteral("Unassigned object class"));
    return CreateObjectByRtti(itemClass);
}

void TBaseObjectDataSet::ObjectToRecord(TDLRecData *record, const QObject *obj)
{
    const QMetaObject *meta = obj->metaObject();
    for (const auto &f : Fields()) {
        const TField *field = f.get();
        const QMetaProperty p = propertyOfField(meta, field);
        // A skipped field keeps what the record already held; it is not set to null.
        if (!p.isValid() || !p.isReadable())
            continue;
        const QVariant v = p.read(obj);
        const TTypeKind kind = PropertyKind(p);
        Value value;
        switch (kind) {
        case TTypeKind::tkInteger:
            // Widened through the unsigned type, so that values above 2147483647 stay positive in
            // the large integer field.
            value = isUnsigned32(p) ? Value(qint64(v.toUInt())) : Value(v.toInt());
            break;
        case TTypeKind::tkChar:
        case TTypeKind::tkWChar:
            value = Value(v.toString());
            break;
        case TTypeKind::tkEnumeration:
            if (isBoolean(p)) {
                value = Value(v.toBool());
            } else {
                const qint64 number = EnumPropertyValue(v);
                const char *key = p.enumerator().valueToKey(int(number));
                // A value that matches no single key is shown as its number, for example "7",
                // rather than as an empty text.
                value = Value(key ? QString::fromLatin1(key) : QString::number(number));
            }
            break;
        case TTypeKind::tkFloat:
            value = isDateTime(p) ? Value::fromDateTime(v.toDouble()) : Value(v.toDouble());
            break;
        case TTypeKind::tkString:
        case TTypeKind::tkLString:
        case TTypeKind::tkWString:
        case TTypeKind::tkUString:
            // Generated fields for strings are text fields, but a field made by the user can carry
            // the same name with another type; it is left alone.
            if (!isTextField(field->DataType()))
                continue;
            value = Value(v.toString());
            break;
        case TTypeKind::tkSet:
            value = Value(setText(p, v));
            break;
        case TTypeKind::tkClass:
            // Nested objects and gadgets become JSON, and a string list becomes one line per
            // string. Other class types are passed over without an error, and RecordToObject
            // passes over the same ones.
            if (isObjectPointer(p))
                value = Value(ObjectToJSONText(v.value<QObject *>()));
            else if (p.metaType().id() == QMetaType::QStringList)
                value = Value(v.toStringList().join(u'\n'));
            else if (p.metaType().metaObject())
                value = Value(GadgetToJSONText(v));
            else
                continue;
            break;
        case TTypeKind::tkInt64:
            value = Value(qint64(v.toLongLong()));
            break;
        default:
            unsupportedProperty(p, kind);
        }
        record->SetField(field, &value);
    }
}

void TBaseObjectDataSet::RecordToObject(TDLRecData *record, QObject *obj)
{
    const QMetaObject *meta = obj->metaObject();
    for (const auto &f : Fields()) {
        const TField *field = f.get();
        const QMetaProperty p = propertyOfField(meta, field);
        if (!p.isValid() || !p.isWritable())
            continue;
        Value value;
        record->GetField(field, &value);
        const TTypeKind kind = PropertyKind(p);
        QVariant v;
        switch (kind) {
        case TTypeKind::tkInteger:
            // Goes through 64 bits before narrowing to unsigned, the counterpart of the widening
            // in ObjectToRecord, so 3000000000 survives the round trip.
            v = isUnsigned32(p) ? QVariant(uint(value.toInt64())) : QVariant(value.toInt32());
            break;
        case TTypeKind::tkInt64:
            v = QVariant(qlonglong(value.toInt64()));
            break;
        case TTypeKind::tkFloat:
            v = QVariant(isDateTime(p) ? value.toDateTime() : value.toDouble());
            break;
        case TTypeKind::tkChar:
        case TTypeKind::tkWChar: {
            // An empty text leaves the null character: there is no first character to take.
            const QString text = value.toString();
            v = QVariant::fromValue(text.isEmpty() ? QChar() : text.front());
            break;
        }
        case TTypeKind::tkEnumeration:
            if (isBoolean(p)) {
                v = QVariant(value.toBool());
            } else {
                const QString text = value.toString();
                // An empty text names no key, so the property keeps its present value.
                if (text.isEmpty())
                    continue;
                v = EnumPropertyVariant(p.metaType(), EnumKeyValue(p.enumerator(), text));
            }
            break;
        case TTypeKind::tkString:
        case TTypeKind::tkLString:
        case TTypeKind::tkWString:
        case TTypeKind::tkUString:
            v = QVariant(value.toString());
            break;
        case TTypeKind::tkSet:
            v = setFromText(p, value.toString());
            break;
        case TTypeKind::tkClass:
            if (isObjectPointer(p)) {
                // The nested object is updated in place and the pointer itself is never written,
                // so its ownership does not change. A null pointer is skipped: there is no object
                // to fill.
                if (QObject *nested = p.read(obj).value<QObject *>())
                    JSONTextToObject(value.toString(), nested);
                continue;
            }
            if (p.metaType().id() == QMetaType::QStringList) {
                const QString text = value.toString();
                // Splitting an empty text would give a list with one empty string, so an empty
                // list needs its own case.
                v = QVariant(text.isEmpty() ? QStringList() : text.split(u'\n'));
                break;
            }
            if (p.metaType().metaObject()) {
                // JSONTextToGadget fills an existing gadget, so the current value is read first to
                // give it one of the right type.
                v = p.read(obj);
                JSONTextToGadget(value.toString(), v);
                break;
            }
            continue;
        default:
            unsupportedProperty(p, kind);
        }
        // Fields are written in turn, so those before a refused one have already reached the
        // object when this throws.
        if (!p.write(obj, v))
            throw EDatabaseError(QStringLiteral("Could not set property %1").arg(QString::fromLatin1(p.name())));
    }
}

// Without an active record the result is a fresh object with the defaults of its class, not null.
std::unique_ptr<QObject> TBaseObjectDataSet::ActiveRecordToObject()
{
    std::unique_ptr<QObject> obj = NewItem();
    if (TDLRecData *record = GetActiveRecData())
        RecordToObject(record, obj.get());
    return obj;
}

void TBaseObjectDataSet::InternalInitRecord(TRecordBuffer buffer)
{
    TDLDataSet::InternalInitRecord(buffer);
    // A new record starts with the values a new object of the class has.
    const std::unique_ptr<QObject> defaults = NewItem();
    ObjectToRecord(buffer, defaults.get());
}

void TBaseObjectDataSet::InternalPost()
{
    TDLRecData *active = ActiveBuffer();
    if (!active)
        throw EDatabaseError(QStringLiteral("The dataset has no active record"));
    // The record is read back from the object: it shows what the object kept (a setter may
    // refuse or change a value, a read-only property keeps its own).
    const auto writeBack = [&](QObject *obj) {
        // The order matters: reading the object first would overwrite the user's edits in the
        // record.
        RecordToObject(active, obj);
        ObjectToRecord(active, obj);
    };
    if (State() == dsEdit) {
        writeBack(GetItem(CurRec()));
    } else if (State() == dsInsert) {
        std::unique_ptr<QObject> obj = NewItem();
        // The new object is filled before the list receives it. If a property cannot be written,
        // the exception frees the object and the list stays as it was.
        writeBack(obj.get());
        // Appends for a record added at the end, or when there is no current position, as CurRec
        // below 0 tells; otherwise the object takes the current position and the later ones move
        // up.
        if (active->BookmarkFlag() == bfEOF || CurRec() < 0)
            AddItem(std::move(obj));
        else
            InsertItem(CurRec(), std::move(obj));
    }
    TDLDataSet::InternalPost();
    NumberRecords();
}

void TBaseObjectDataSet::InternalDelete()
{
    // The object is removed while CurRec still gives its position; the base class deals with the
    // record afterwards.
    DeleteItem(CurRec());
    TDLDataSet::InternalDelete();
    NumberRecords();
}

void TBaseObjectDataSet::InternalRefresh()
{
    CheckActive();
    LoadItems(FLeavingItem);
    TDLDataSetData *store = RecordStore();
    // After a shorter reload the position may lie past the end. At index 4 of five records, losing
    // one moves it to 3; an empty store gives -1.
    if (CurRec() >= store->Count())
        SetCurRec(store->Count() - 1);
    RecountFiltered();
}

// Finds the object by a linear search and uses its position as the record index. The store may
// hold fewer records than the list has objects, hence the check against its count.
void TBaseObjectDataSet::RefreshItem(QObject *item)
{
    int position = -1;
    const int count = GetItemCount();
    for (int i = 0; i < count && position < 0; ++i)
        if (GetItem(i) == item)
            position = i;
    TDLDataSetData *store = RecordStore();
    if (position < 0 || !store || position >= store->Count())
        return;
    TDLRecData *record = store->GetItems(position);
    ObjectToRecord(record, item);
    record->ClearModifiedFlag();
    // For the current record the dataset is repositioned and resynchronised, so that its buffers
    // take up the new values; for another record a change notice is enough.
    if (position == CurRec()) {
        CursorPosChanged();
        Resync();
    } else {
        DataEvent(deDataSetChange);
    }
}

void TBaseObjectDataSet::RefreshKeepPosition()
{
    RefreshKeepPosition(nullptr);
}

void TBaseObjectDataSet::RefreshKeepPosition(const QObject *leaving)
{
    const int recNo = RecNo();
    // Refresh takes no argument, so the object reaches InternalRefresh through this member. It is
    // cleared on both ways out; otherwise a later plain refresh would still compare against an
    // object that may be gone.
    FLeavingItem = leaving;
    try {
        Refresh();
    } catch (...) {
        FLeavingItem = nullptr;
        SetRecNo(recNo);
        throw;
    }
    FLeavingItem = nullptr;
    // The number is kept, not the object: if record 2 leaves while record 4 is current, number 4
    // now shows what was record 5.
    SetRecNo(recNo);
}

} // namespace vmx
