#include "Vmx.DataSet.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.Data.BufferedData.h"
#include "Vmx.Data.Tools.h"
#include "Vmx.DataSet.Fields.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DataSetData.h"
#include "Vmx.System.DataConversion.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <typeinfo>

namespace vmx {

namespace {

// Field names match without regard to case; the names a key list was split from are nearly
// always spelled as the fields are, which the exact comparison settles without case folding.
bool SameFieldName(const QString &a, const QString &b)
{
    return a == b || SameTextAscii(a, b);
}

TDLFilterExpressionFactory &filterExpressionFactory()
{
    static TDLFilterExpressionFactory factory;
    return factory;
}

constexpr int MaxInt = std::numeric_limits<int>::max();

bool isTextKeyType(TFieldType t)
{
    // Case-insensitive and partial keys apply to 8-bit and wide text alike.
    return t == ftString || t == ftWideString || t == ftFixedChar || t == ftFixedWideChar;
}

// An SQL string literal.
QString quotedText(QString text)
{
    text.replace(u'\'', QStringLiteral("''"));
    return u'\'' + text + u'\'';
}

QString trimRight(const QString &s)
{
    qsizetype n = s.size();
    while (n > 0 && s[n - 1].isSpace())
        --n;
    return s.left(n);
}

} // namespace

TDLFilterExpression::~TDLFilterExpression() = default;

void SetFilterExpressionFactory(TDLFilterExpressionFactory factory)
{
    filterExpressionFactory() = std::move(factory);
}

// ---- Construction ---------------------------------------------------------------------------

TDLDataSet::TDLDataSet(QObject *owner) : TDataSet(owner)
{
    if (filterExpressionFactory()) {
        TDLFilterExpression::Hooks hooks;
        hooks.identifier = [this](const QString &ident, Value &value) { GetFilterIdentifierValue(ident, value); };
        hooks.bindIdentifier = [this](const QString &ident) { return BindFilterIdentifier(ident); };
        hooks.boundIdentifier = [this](int position, Value &value) {
            ReadFilterField(FFilterFields[size_t(position)], value);
        };
        hooks.like = [this](const Value &source, const Value &pattern, bool &result) {
            DoCustomLike(source, pattern, result);
        };
        FExpr = filterExpressionFactory()(std::move(hooks));
        if (FExpr) {
            FExpr->SetCaseInsensitive(false);
            FExpr->SetDateFormat(FFilterDateFormat);
            FExpr->SetTimeFormat(QStringLiteral("hh:mm:ss.zzz"));
            FExpr->SetDecimalSeparator(u'.');
        }
    }
}

TDLDataSet::~TDLDataSet()
{
    try {
        Close();
    } catch (...) {
        HandleCurrentException();
    }
}

void TDLDataSet::SetFilterDateFormat(const QString &format)
{
    FFilterDateFormat = format;
    if (FExpr)
        FExpr->SetDateFormat(format);
}

// ---- Virtual operations ---------------------------------------------------------------------

void TDLDataSet::DoCustomLike(const Value &, const Value &, bool &)
{
}

void TDLDataSet::Prepare()
{
    FInitialized = true;
    FKeyFieldNames.clear();
}

void TDLDataSet::Unprepare()
{
    FInitialized = false;
}

std::unique_ptr<TDLDataSetData> TDLDataSet::CreateRecordStore()
{
    return nullptr;
}

int TDLDataSet::GetUnfilteredCount()
{
    return FRecs ? FRecs->Count() : 0;
}

int TDLDataSet::GetUnfilteredRecNo()
{
    if (State() == dsEdit || State() == dsInsert || RecordCount() <= 0)
        return 0;
    if (State() != dsCalcFields && !CursorBackOnActiveRecord())
        return 1;
    return FCurRec == -1 ? 1 : FCurRec + 1;
}

bool TDLDataSet::GetServerFilter()
{
    return false;
}

TRecDataClass TDLDataSet::GetRecordClass()
{
    return &MakeRecData<TDLRecData>;
}

void TDLDataSet::InitializeFields()
{
}

TFieldType TDLDataSet::DataTypeToSupportedDataType(TFieldType dataType)
{
    return TDLDataSetData::MapDataType(dataType, TDLDataSetData::BaseSupportedTypes());
}

bool TDLDataSet::Sortable()
{
    return false;
}

bool TDLDataSet::ValidRecordCount()
{
    return true;
}

bool TDLDataSet::RequestFullData(const TField *field)
{
    return HasFullData(field);
}

bool TDLDataSet::CanLoadFieldLater(const TField *)
{
    return false;
}

bool TDLDataSet::LoadWholeValueInto(TDLRecData *, const TField *)
{
    return false;
}

bool TDLDataSet::HasFullData(const TField *field)
{
    TDLRecData *rec = GetActiveRecData();
    if (!rec)
        return false;
    // A NULL value is complete: there is nothing to load for it.
    return !rec->GetHasData(field) || rec->GetFullData(field);
}

void TDLDataSet::DiscardData(const TField *field)
{
    if (TDLRecData *rec = GetActiveRecData())
        rec->DiscardData(field);
}

void TDLDataSet::DiscardData(TFieldTypes fieldTypes)
{
    for (const auto &f : Fields())
        if (fieldTypes.contains(f->DataType()))
            DiscardData(f.get());
}

QString TDLDataSet::GetGUIDFieldAsString(const TField *field, bool quote)
{
    return quote ? quotedText(field->AsString()) : field->AsString();
}

void TDLDataSet::CalcRecordCount()
{
}

// ---- Counts and numbers ---------------------------------------------------------------------

bool TDLDataSet::FilteringActive() const
{
    if (!Filtered())
        return false;
    if (OnFilterRecord)
        return true;
    // The rows a filter run by the database passes are all the rows there are: checking them
    // again here would read every one of them.
    return !Filter().isEmpty() && !const_cast<TDLDataSet *>(this)->GetServerFilter();
}

int TDLDataSet::FilteredCount()
{
    if (FRecs && FilteringActive())
        return int(FPassing.size());
    return GetUnfilteredCount();
}

int TDLDataSet::FilteredRecNo()
{
    if (FRecs && FilteringActive()) {
        const auto numberAtCursor = [this] {
            if (FCurRec < 0 || FCurRec >= FRecs->Count())
                return -1;
            const auto it = std::lower_bound(FPassing.begin(), FPassing.end(), FCurRec);
            return it == FPassing.end() || *it != FCurRec ? -1 : int(it - FPassing.begin()) + 1;
        };
        const int number = numberAtCursor();
        // The number of the active record, where a move that met the first or last row left
        // the store's cursor on a row the filter passes over, or past the rows.
        if (number < 0 && State() == dsBrowse && CursorBackOnActiveRecord())
            return numberAtCursor();
        return number;
    }
    return GetUnfilteredRecNo();
}

int TDLDataSet::StoreIndexOfRecNo(int recNo)
{
    if (FRecs && FilteringActive())
        return recNo >= 1 && recNo <= int(FPassing.size()) ? FPassing[size_t(recNo - 1)] : -1;
    return recNo - 1;
}

void TDLDataSet::SetRecNo(int value)
{
    CheckBrowseMode();
    const int count = RecordCount();
    if (!((value >= 1 && value <= count) || count < 0) || value == RecNo())
        return;
    const int position = StoreIndexOfRecNo(value);
    if (position < 0)
        return;
    DoBeforeScroll();
    FCurRec = position;
    CursorPosChanged();
    ResyncOnRecord();
    DoAfterScroll();
}

void TDLDataSet::ResyncOnRecord()
{
    Resync();
    // The cursor stands on a record now: whatever end it stood at before (after appends, at
    // the last record) no longer holds, or the next step would not move.
    if (ActiveBuffer()) {
        SetBof(false);
        SetEof(false);
    }
}

// ---- Filtering ------------------------------------------------------------------------------

namespace {

// The field name a filter identifier stands for, without its brackets or double quotes.
QString filterFieldName(const QString &ident)
{
    if (ident.size() >= 2
        && ((ident.front() == u'[' && ident.back() == u']') || (ident.front() == u'"' && ident.back() == u'"')))
        return ident.mid(1, ident.size() - 2);
    return ident;
}

// Whether a field reads its value as the record at its position gives it (TDLRecData::ReadAt),
// and whether that holds for records of any class: the text fields read the record's bytes
// themselves, the others ask the record's GetField. Other field classes and types read in
// ways of their own and are asked each time.
std::optional<bool> readsRecordPosition(const TField &field)
{
    const std::type_info &cls = typeid(field);
    const TFieldType type = field.DataType();
    if (cls == typeid(TDLStringField) || cls == typeid(TDLWideStringField))
        return type == ftString || type == ftWideString ? std::optional(true) : std::nullopt;
    if (cls == typeid(TIntegerField) || cls == typeid(TLargeintField) || cls == typeid(TDLFloatField)
        || cls == typeid(TFloatField) || cls == typeid(TBooleanField))
        return type == ftInteger || type == ftLargeint || type == ftFloat || type == ftBoolean
                   ? std::optional(false)
                   : std::nullopt;
    return std::nullopt;
}

} // namespace

void TDLDataSet::GetFilterIdentifierValue(const QString &ident, Value &value)
{
    const QString name = filterFieldName(ident);
    if (!name.isEmpty())
        value = FieldByName(name)->AsVariant();
}

int TDLDataSet::BindFilterIdentifier(const QString &ident)
{
    // A name that finds no field stays unbound, so that it raises its error only when a
    // record's evaluation reaches it, as before binding.
    const QString name = filterFieldName(ident);
    TField *field = name.isEmpty() ? nullptr : FindField(name);
    if (!field)
        return -1;
    TFilterField bound{field, -1, false};
    const std::optional<bool> anyRecord = readsRecordPosition(*field);
    if (anyRecord && FRecs && field->FieldKind() == fkData && field->DataSet() == this) {
        bound.index = FRecs->GetFieldIndex(field);
        bound.anyRecord = *anyRecord;
    }
    FFilterFields.push_back(bound);
    return int(FFilterFields.size()) - 1;
}

void TDLDataSet::ReadFilterField(const TFilterField &bound, Value &value)
{
    const TDLRecData *active = GetActiveRecData();
    // Bound by position, the record's flags are read where the value is, without looking the
    // field's position up for each of them: the filter reads a few fields of every record.
    const bool byPosition = bound.index >= 0 && active && bound.index < active->FieldCount()
                            && (bound.anyRecord || typeid(*active) == typeid(TDLRecData));
    if (bound.index >= 0 && !active) {
        value = Value::null();
        return;
    }
    // A long value a page left out is judged whole, as the database would judge it: the part
    // the record holds (nothing, or a start for the cell) would pass or fail it wrongly.
    const bool partial = byPosition ? active->PartialAt(bound.index)
                                    : active && bound.field->FieldKind() == fkData && bound.field->DataSet() == this
                                          && active->GetHasData(bound.field) && !active->GetFullData(bound.field);
    if (partial) {
        if (FWholeOf != active) {
            FWholeBuffer->Assign(*active);
            FWholeOf = active;
        }
        if (!FWholeBuffer->GetFullData(bound.field) && !LoadWholeValueInto(FWholeBuffer.get(), bound.field))
            throw EDatabaseError(QStringLiteral("Could not load data for field [%1]").arg(bound.field->FieldName()));
        const TRecordReadScope scope(*this, FWholeBuffer.get());
        value = bound.field->AsVariant();
        return;
    }
    if (byPosition) {
        if (!active->ReadAt(bound.index, bound.field->DataType(), &value))
            value = Value::null();
        return;
    }
    value = bound.field->AsVariant();
}

void TDLDataSet::UnbindFilterFields()
{
    FFilterFields.clear();
    if (FExpr)
        FExpr->UnbindIdentifiers();
}

void TDLDataSet::BeginFiltering()
{
    if (FFilteringCount++ == 0)
        FFiltering = true;
}

void TDLDataSet::EndFiltering()
{
    if (FFilteringCount > 0 && --FFilteringCount == 0)
        FFiltering = false;
}

bool TDLDataSet::FilterRecord(TDLRecData *record)
{
    if (!FilteringActive())
        return true;
    BeginFiltering();
    TDLRecData *saved = FFilterBuffer;
    FFilterBuffer = record;
    // The whole values read for another record (or an earlier state of this one) are not
    // this record's.
    FWholeOf = nullptr;
    bool accepted = true;
    try {
        if (!Filter().isEmpty() && !GetServerFilter()) {
            if (!FExpr)
                throw EDatabaseError(QStringLiteral("Filter expressions are not available"));
            FExpr->SetText(Filter());
            const Value result = FExpr->Execute();
            accepted = result.type() == Value::Type::Boolean && result.toBool();
        }
        if (OnFilterRecord)
            OnFilterRecord(*this, accepted);
    } catch (...) {
        FFilterBuffer = saved;
        EndFiltering();
        throw;
    }
    FFilterBuffer = saved;
    EndFiltering();
    return accepted;
}

bool TDLDataSet::AcceptsStoreRecord(TDLRecData *record)
{
    if (!FilteringActive())
        return true;
    // Only calculated fields need a copy to be computed into; without them the stored record
    // is read as it stands.
    if (!HasCalcFields())
        return FilterRecord(record);
    FScanBuffer->Assign(*record);
    GetCalcFields(FScanBuffer.get());
    return FilterRecord(FScanBuffer.get());
}

void TDLDataSet::RecountFiltered()
{
    FPassing.clear();
    FPassingValid = false;
    UnbindFilterFields();
    // Filtered by nothing, every row passes: counting them would read them all.
    if (!FilteringActive() || !FRecs)
        return;
    CalcRecordCount();
    BeginFiltering();
    try {
        for (int i = 0; i < FRecs->Count(); ++i) {
            TDLRecData *rec = FRecs->GetItems(i);
            if (rec && AcceptsStoreRecord(rec))
                FPassing.push_back(i);
        }
    } catch (...) {
        EndFiltering();
        throw;
    }
    EndFiltering();
    FPassingValid = true;
}

void TDLDataSet::FilterPositionInserted(int position, bool passes)
{
    if (!FPassingValid)
        return;
    auto it = std::lower_bound(FPassing.begin(), FPassing.end(), position);
    for (auto j = it; j != FPassing.end(); ++j)
        ++*j;
    if (passes)
        FPassing.insert(it, position);
}

void TDLDataSet::FilterPositionDeleted(int position)
{
    if (!FPassingValid)
        return;
    auto it = std::lower_bound(FPassing.begin(), FPassing.end(), position);
    if (it != FPassing.end() && *it == position)
        it = FPassing.erase(it);
    for (auto j = it; j != FPassing.end(); ++j)
        --*j;
}

void TDLDataSet::FilterPositionUpdated(int position, bool passes)
{
    if (!FPassingValid)
        return;
    auto it = std::lower_bound(FPassing.begin(), FPassing.end(), position);
    const bool listed = it != FPassing.end() && *it == position;
    if (passes && !listed)
        FPassing.insert(it, position);
    else if (!passes && listed)
        FPassing.erase(it);
}

void TDLDataSet::ReopenForFilter()
{
    DisableControls();
    try {
        if (FRecs && !FRecs->CanReloadData()) {
            // Closing would free the only copy of the rows: filter them where they are.
            CheckBrowseMode();
            RecountFiltered();
        } else {
            Close();
            Open();
        }
        First();
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
}

void TDLDataSet::SetFilterText(const QString &text)
{
    if (text == Filter())
        return;
    TDataSet::SetFilterText(text);
    Unprepare();
    if (Active() && Filtered())
        ReopenForFilter();
}

void TDLDataSet::SetFiltered(bool filtered)
{
    if (filtered == Filtered())
        return;
    TDataSet::SetFiltered(filtered);
    Unprepare();
    if (Active())
        ReopenForFilter();
}

void TDLDataSet::SetFilterOptions(unsigned options)
{
    TDataSet::SetFilterOptions(options);
    if (FExpr)
        FExpr->SetCaseInsensitive(options & foCaseInsensitive);
}

// ---- Active record and field values ---------------------------------------------------------

TDLRecData *TDLDataSet::GetActiveRecData(TDataSet *dataSet)
{
    auto *ds = dynamic_cast<TDLDataSet *>(dataSet);
    return ds ? ds->GetActiveRecData() : nullptr;
}

TDLRecData *TDLDataSet::GetActiveRecData()
{
    if (FReadRecord)
        return FReadRecord;
    // Calculated fields of a record being fetched are computed while the fetch counts as
    // filtering: they read and write the record being calculated.
    if (State() == dsCalcFields)
        return CalcBuffer();
    if (FFiltering && FFilterBuffer)
        return FFilterBuffer;
    switch (State()) {
    case dsBrowse:
        return ActiveBuffer();
    case dsCalcFields:
        return CalcBuffer();
    case dsFilter:
        return FFilterBuffer;
    case dsOldValue: {
        TDLRecData *active = ActiveBuffer();
        if (!FRecs || !FOldBuffer || !active || active->BookmarkFlag() != bfCurrent)
            return nullptr;
        UpdateCursorPos();
        if (FCurRec < 0 || FCurRec >= FRecs->Count())
            return nullptr;
        TDLRecData *stored = FRecs->GetItems(FCurRec);
        if (!stored)
            return nullptr;
        FOldBuffer->Assign(*stored);
        return FOldBuffer.get();
    }
    case dsEdit:
    case dsInsert:
    case dsNewValue:
    case dsCurValue:
        return ActiveBuffer();
    default:
        return nullptr;
    }
}

TDLDataSet::TRecordReadScope::TRecordReadScope(TDLDataSet &dataSet, TDLRecData *record)
    : m_dataSet(dataSet), m_previous(dataSet.FReadRecord)
{
    dataSet.FReadRecord = record;
}

TDLDataSet::TRecordReadScope::~TRecordReadScope()
{
    m_dataSet.FReadRecord = m_previous;
}

const QString &RecordNumberFieldName()
{
    static const QString name = QStringLiteral("{57B7525E-9944-428E-A7B5-2C932F2035E7}");
    return name;
}

bool IsRecordNumberField(const TField *field)
{
    return field->Calculated() && field->FieldName() == RecordNumberFieldName();
}

qint64 TDLDataSet::RecordNumberOf(TDLRecData *record)
{
    if (!RowsNumbered())
        return 0;
    // The cursor's own row is counted by the cursor; a row read by position knows its number
    // in the whole result when the store pages.
    if (record == ActiveBuffer() && !FReadRecord && State() == dsBrowse)
        return RecNo();
    if (auto *bookmark = dynamic_cast<const TBufferedBookmarkData *>(record->BookmarkData()))
        return bookmark->RecNo();
    return 0;
}

Value TDLDataSet::ReadRecordValue(TDLRecData *record, const TField *field, bool &hasData)
{
    if (IsRecordNumberField(field)) {
        const qint64 number = RecordNumberOf(record);
        hasData = number > 0;
        return hasData ? Value(number) : Value::null();
    }
    Value v;
    hasData = record->GetField(field, &v);
    if (!hasData)
        return Value::null();
    if (field->DataType() == ftGuid)
        return Value(GuidToString(BytesToGUID(v.toBytes())));
    return v;
}

bool TDLDataSet::GetFieldData(const TField *field, Value *value)
{
    TDLRecData *rec = GetActiveRecData();
    if (!rec)
        return false;
    if (!value)
        return rec->GetField(field, nullptr);
    bool has = false;
    Value v = ReadRecordValue(rec, field, has);
    if (has)
        *value = std::move(v);
    return has;
}

void TDLDataSet::InternalSetFieldData(TField *field, const Value *value)
{
    TDLRecData *rec = GetActiveRecData();
    if (!rec)
        return;
    if (!value || value->isEmpty()) {
        rec->SetField(field, nullptr);
        return;
    }
    if (field->DataType() == ftGuid) {
        QString text = value->toString().trimmed();
        if (value->type() == Value::Type::String && IsBlobLiteral(text)) {
            // Bytes that are no GUID show as their literal; entered again, they stay those bytes.
            const Value bytes(HexToBytes(QStringView(text).sliced(2, text.size() - 3)));
            rec->SetField(field, &bytes);
            return;
        }
        if (text.size() == 36)
            text = u'{' + text + u'}';
        const QUuid guid = QUuid::fromString(text);
        if (guid.isNull() && text.compare(QStringLiteral("{00000000-0000-0000-0000-000000000000}")) != 0)
            throw EDatabaseError(QStringLiteral("'%1' is not a valid GUID value").arg(value->toString()));
        const Value bytes(GUIDToBytes(guid));
        rec->SetField(field, &bytes);
        return;
    }
    rec->SetField(field, value);
}

void TDLDataSet::ClearCalcFields(TRecordBuffer buffer)
{
    for (const auto &f : Fields())
        if (f->Calculated() && buffer->DataSetData()->GetFieldIndex(f.get()) >= 0)
            buffer->SetField(f.get(), nullptr);
}

bool TDLDataSet::ReadFieldBytes(const TField *field, QByteArray &data, bool native)
{
    TDLRecData *rec = GetActiveRecData();
    if (!rec)
        return false;
    data = native ? rec->GetNativeData(field) : rec->GetRawData(field);
    return rec->GetHasData(field);
}

void TDLDataSet::StoreFieldBytes(TField *field, const QByteArray &data, bool notNull, bool native)
{
    TDLRecData *rec = GetActiveRecData();
    if (!rec)
        return;
    if (native)
        rec->SetNativeData(field, data);
    else
        rec->SetRawData(field, data);
    rec->SetHasData(field, notNull);
    // A changed value must be written back like any other edit.
    rec->SetModified(field, true);
    DataEvent(deFieldChange, field);
}

bool TDLDataSet::FieldIsNull(const TField *field)
{
    TDLRecData *rec = GetActiveRecData();
    return rec && !rec->GetHasData(field);
}

QString TDLDataSet::GetFieldAsString(const TField *field, bool quote)
{
    if (auto *ds = dynamic_cast<TDLDataSet *>(field->DataSet()))
        return ds->GetGUIDFieldAsString(field, quote);
    return quote ? quotedText(field->AsString()) : field->AsString();
}

std::unique_ptr<TMemoryStream> TDLDataSet::CreateBlobStream(TField *field, TBlobStreamMode mode)
{
    if (!IsBlobFieldType(field->DataType()))
        throw EDatabaseError(QStringLiteral("Not a blob field"));
    return std::make_unique<TDLBlobStream>(field, mode);
}

TFieldFactory TDLDataSet::GetFieldClass(TFieldType type)
{
    const TFieldTypes supported = FRecs ? FRecs->SupportedTypes() : TDLDataSetData::BaseSupportedTypes();
    if (!supported.contains(type))
        return {};
    return TDataSet::GetFieldClass(type);
}

// ---- Buffers and cursor ---------------------------------------------------------------------

std::unique_ptr<TDLRecData> TDLDataSet::NewRecData()
{
    if (!FRecs)
        throw EDatabaseError(QStringLiteral("The dataset has no record store"));
    return FRecs->CreateRecData(GetRecordClass());
}

void TDLDataSet::AddRecData(std::unique_ptr<TDLRecData> record, bool append)
{
    if (append)
        FRecs->Append(std::move(record));
    else
        FRecs->Insert(std::max(FCurRec, 0), std::move(record));
}

TRecordBuffer TDLDataSet::AllocRecordBuffer()
{
    return NewRecData().release();
}

void TDLDataSet::FreeRecordBuffer(TRecordBuffer &buffer)
{
    delete buffer;
    buffer = nullptr;
}

void TDLDataSet::InternalInitFieldDefs()
{
    FieldDefs().Clear();
    for (const auto &f : Fields())
        if (f->FieldKind() == fkData)
            FieldDefs().Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
}

void TDLDataSet::InternalOpen()
{
    InternalInitFieldDefs();
    if (DefaultFields())
        CreateFieldsFromDefs();
    InitializeFields();
    if (FieldDefs().Count() > 0)
        BindFields(true);
    FRecs = CreateRecordStore();
    if (!FRecs)
        throw EDatabaseError(QStringLiteral("The dataset has no record store"));
    SetBookmarkSize(FRecs->GetBookmarkSize());
    FCurRec = -1;
    FOldBuffer = NewRecData();
    FScanBuffer = NewRecData();
    FWholeBuffer = NewRecData();
    FWholeOf = nullptr;
    FPassing.clear();
    FPassingValid = false;
    UnbindFilterFields();
}

void TDLDataSet::InternalClose()
{
    FOldBuffer.reset();
    FScanBuffer.reset();
    FWholeBuffer.reset();
    FWholeOf = nullptr;
    FFilterBuffer = nullptr;
    FRecs.reset();
    FCurRec = -1;
    FPassing.clear();
    FPassingValid = false;
    UnbindFilterFields();
    BindFields(false);
}

void TDLDataSet::InternalFirst()
{
    FCurRec = -1;
}

void TDLDataSet::InternalLast()
{
    FCurRec = ValidRecordCount() && FRecs ? FRecs->Count() : MaxInt;
}

TGetResult TDLDataSet::GetUnfilteredRecord(TRecordBuffer buffer, TGetMode mode)
{
    if (!FRecs)
        return grError;
    FRecs->UpdateBufferCount();
    const int count = FRecs->Count();
    if (count == 0)
        return grEOF;
    switch (mode) {
    case gmNext:
        if (count >= 0 && FCurRec >= count - 1)
            return grEOF;
        ++FCurRec;
        break;
    case gmPrior:
        if (FCurRec > 0)
            --FCurRec;
        else
            return grBOF;
        break;
    case gmCurrent:
        if (FCurRec < 0 || FCurRec >= count)
            return grError;
        break;
    }
    TDLRecData *rec = FRecs->GetItems(FCurRec);
    if (!rec) {
        FCurRec = count;
        return grEOF;
    }
    buffer->Assign(*rec);
    buffer->SetBookmarkFlag(bfCurrent);
    buffer->UpdateBookmark(FCurRec);
    GetCalcFields(buffer);
    return grOK;
}

TGetResult TDLDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck)
{
    BeginFiltering();
    TGetResult result = grError;
    try {
        for (;;) {
            result = GetUnfilteredRecord(buffer, mode);
            if (result != grOK)
                break;
            if (FilterRecord(buffer))
                break;
            if (mode == gmCurrent)
                mode = gmPrior;
        }
    } catch (...) {
        EndFiltering();
        throw;
    }
    EndFiltering();
    if (result == grError && doCheck)
        throw EDatabaseError(QStringLiteral("Record not found"));
    return result;
}

void TDLDataSet::InternalInitRecord(TRecordBuffer buffer)
{
    buffer->Init();
}

void TDLDataSet::InternalAddRecord(TRecordBuffer buffer, bool append)
{
    TDLRecData *active = ActiveBuffer();
    if (!active)
        throw EDatabaseError(QStringLiteral("The dataset has no active record"));
    active->Assign(*buffer);
    active->SetBookmarkFlag(append ? bfEOF : bfInserted);
    InternalPost();
}

void TDLDataSet::InternalPost()
{
    CheckActive();
    TDLRecData *active = ActiveBuffer();
    if (!FRecs || !active)
        throw EDatabaseError(QStringLiteral("The dataset has no active record"));
    SavePostedKeyValues();
    if (State() == dsEdit) {
        TDLRecData *stored = FRecs->GetItems(FCurRec);
        stored->Assign(*active);
        stored->ClearModifiedFlag();
        if (FPassingValid)
            FilterPositionUpdated(FCurRec, AcceptsStoreRecord(stored));
    } else if (State() == dsInsert) {
        std::unique_ptr<TDLRecData> rec = NewRecData();
        rec->Assign(*active);
        rec->ClearModifiedFlag();
        TDLRecData *stored = rec.get();
        int position;
        if (active->BookmarkFlag() == bfEOF) {
            FRecs->Append(std::move(rec));
            position = FRecs->Count() - 1;
            FCurRec = ValidRecordCount() ? position : MaxInt - 1;
        } else {
            position = std::max(FCurRec, 0);
            FRecs->Insert(position, std::move(rec));
        }
        if (FPassingValid)
            FilterPositionInserted(position, AcceptsStoreRecord(stored));
    }
    NotifyRecordUpdated();
}

void TDLDataSet::InternalDelete()
{
    FRecs->Delete(FCurRec);
    FilterPositionDeleted(FCurRec);
    NotifyRecordUpdated();
    if (FCurRec >= FRecs->Count())
        --FCurRec;
    if (FRecs->Count() == 0 && ActiveBuffer())
        ActiveBuffer()->Init();
}

void TDLDataSet::InternalEdit()
{
    // The edit is of the row the cursor stands on, which the views show: where the rows read
    // again put another row there than the record holds, the record takes it first.
    FollowCursor();
    if (TDLRecData *active = ActiveBuffer())
        active->ClearModifiedFlag();
}

void TDLDataSet::InternalRefresh()
{
    CheckActive();
    // There is nothing to read again when the store holds the only copy of the rows, and
    // reopening would free them.
    if (FRecs && !FRecs->CanReloadData())
        return;
    std::vector<Value> keys, stored;
    const QString keyFields = FKeyFieldNames;
    if (ActiveBuffer() && !keyFields.isEmpty()) {
        std::vector<TField *> fields;
        GetFieldList(fields, keyFields);
        for (const TField *field : fields)
            keys.push_back(KeyValueOf(field));
        stored = StoredKeyValues(fields);
    }
    // The record is looked for where it stood first: a refresh on a row far down then reads
    // the rows there, not every row before it.
    const int position = FRecs ? FCurRec : -1;
    const int recNo = FRecs ? RecNo() : -1;
    DisableControls();
    try {
        Close();
        Open();
        if (!keys.empty()
            && !(stored.empty() ? GotoStoredRecordWithKeys(position, keyFields, keys)
                                : GotoStoredRecordWithKeys(position, keyFields, stored, loStoredValues)))
            FindRefreshedRecord(position, recNo, keyFields, keys, stored);
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
}

void TDLDataSet::FindRefreshedRecord(int, int, const QString &keyFields, const std::vector<Value> &keys,
                                     const std::vector<Value> &stored)
{
    LocateKeyedRecord(keyFields, keys, stored);
}

// ---- Bookmarks ------------------------------------------------------------------------------

TBookmarkFlag TDLDataSet::GetBookmarkFlag(TRecordBuffer buffer)
{
    return buffer->BookmarkFlag();
}

void TDLDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag)
{
    buffer->SetBookmarkFlag(flag);
}

TBookmark TDLDataSet::GetBookmarkData(TRecordBuffer buffer)
{
    return buffer->BookmarkData()->GetBookmark();
}

void TDLDataSet::SetBookmarkData(TRecordBuffer buffer, const TBookmark &bookmark)
{
    buffer->BookmarkData()->SetBookmark(bookmark);
}

bool TDLDataSet::GotoStoreBookmark(const TBookmark &bookmark)
{
    if (!FRecs)
        return false;
    const int index = FRecs->GetBookmarkIndex(bookmark);
    if (index == -1)
        return false;
    TDLRecData *rec = FRecs->GetItems(index);
    if (!rec || !AcceptsStoreRecord(rec))
        return false;
    FCurRec = index;
    return true;
}

void TDLDataSet::InternalGotoBookmark(const TBookmark &bookmark)
{
    if (!GotoStoreBookmark(bookmark))
        throw EBookmarkError(QStringLiteral("Bookmark not found"));
}

void TDLDataSet::InternalSetToRecord(TRecordBuffer buffer)
{
    InternalGotoBookmark(GetBookmarkData(buffer));
}

TBookmark TDLDataSet::GetBookmark()
{
    return TDataSet::GetBookmark();
}

bool TDLDataSet::BookmarkValid(const TBookmark &bookmark)
{
    if (!FRecs || !FRecs->BookmarkValid(bookmark))
        return false;
    const int index = FRecs->GetBookmarkIndex(bookmark);
    if (index == -1)
        return false;
    TDLRecData *rec = FRecs->GetItems(index);
    return rec && AcceptsStoreRecord(rec);
}

int TDLDataSet::CompareBookmarks(const TBookmark &a, const TBookmark &b)
{
    return FRecs ? FRecs->CompareBookmarks(a, b) : 0;
}

TBookmark TDLDataSet::GetBookmarkForRecNo(int recNo)
{
    // Under a filter the numbers count the passing records only.
    const int position = StoreIndexOfRecNo(recNo);
    if (!FRecs || position < 0 || position >= FRecs->Count())
        return TBookmark();
    TDLRecData *rec = FRecs->GetItems(position);
    return rec ? rec->BookmarkData()->GetBookmark() : TBookmark();
}

void TDLDataSet::TryGotoBookmark(const TBookmark &bookmark)
{
    if (bookmark.isEmpty())
        return;
    CheckBrowseMode();
    DoBeforeScroll();
    if (GotoStoreBookmark(bookmark)) {
        CursorPosChanged();
        ResyncOnRecord();
    }
    DoAfterScroll();
}

// ---- Open, close and post -------------------------------------------------------------------

void TDLDataSet::DoAfterOpen()
{
    RecountFiltered();
    TDataSet::DoAfterOpen();
}

void TDLDataSet::DoBeforeClose()
{
    TDataSet::DoBeforeClose();
    if (State() != dsEdit && State() != dsInsert)
        return;
    try {
        Post();
    } catch (const EAbort &) {
        Cancel();
    } catch (...) {
        // The edit cannot be kept once the dataset closes, but the user must learn that it
        // was not saved.
        HandleCurrentException();
        try {
            Cancel();
        } catch (...) {
            HandleCurrentException();
        }
    }
}

void TDLDataSet::DoAfterPost()
{
    FindPostedRecord();
    TDataSet::DoAfterPost();
}

void TDLDataSet::FindPostedRecord()
{
    if (!FKeyFieldNames.isEmpty() && !FPostedKeyValues.empty()) {
        // Post has just read the record under the cursor again: when that is the posted one,
        // as it is after most posts, finding it and reading it once more would change nothing.
        const std::vector<TField *> &fields = KeyFields();
        std::vector<Value> keys;
        const bool onPosted = FPostedStoredKeys.empty()
                                  ? PrepareLocateKeys(fields, FPostedKeyValues, 0, keys) && ActiveRecordMatches(fields, keys, 0)
                                  : ActiveRecordMatches(fields, FPostedStoredKeys, loStoredValues);
        if (!onPosted && LocateKeyedRecord(FKeyFieldNames, FPostedKeyValues, FPostedStoredKeys)) {
            CursorPosChanged();
            Resync();
        }
    }
    ForgetPostedKeyValues();
}

void TDLDataSet::EnsurePrepared()
{
    if (!FInitialized)
        Prepare();
}

void TDLDataSet::SavePostedKeyValues()
{
    ForgetPostedKeyValues();
    if (ActiveBuffer() && !FKeyFieldNames.isEmpty()) {
        const std::vector<TField *> &fields = KeyFields();
        FPostedKeyValues.reserve(fields.size());
        for (const TField *field : fields)
            FPostedKeyValues.push_back(KeyValueOf(field));
        FPostedStoredKeys = StoredKeyValues(fields);
    }
}

Value TDLDataSet::KeyValueOf(const TField *field)
{
    if (TDLSQLiteRecData *record = AsSQLiteRecData(GetActiveRecData()))
        if (const QByteArray *bytes = record->RawTextAt(record->FieldIndex(field)))
            return Value::rawText(*bytes);
    return field->AsVariant();
}

std::vector<Value> TDLDataSet::StoredKeyValues(const std::vector<TField *> &fields)
{
    std::vector<Value> values;
    if (const TDLSQLiteRecData *record = AsSQLiteRecData(GetActiveRecData())) {
        values.reserve(fields.size());
        for (const TField *field : fields)
            values.push_back(record->GetActualValue(field));
    }
    return values;
}

bool TDLDataSet::LocateKeyedRecord(const QString &keyFields, const std::vector<Value> &keyValues,
                                   const std::vector<Value> &storedValues)
{
    if (!storedValues.empty() && LocateRecord(keyFields, storedValues, loStoredValues))
        return true;
    return LocateRecord(keyFields, keyValues, 0);
}

const std::vector<TField *> &TDLDataSet::KeyFields()
{
    // Field names are unique in a dataset: a field that is still in the list and still has
    // the name is the one a lookup by that name finds. Its place is checked before the field
    // is touched, so a field that is gone is never read.
    bool valid = FKeyFieldsOf == FKeyFieldNames && FKeyFields.size() == size_t(FKeyFieldsNames.size());
    for (size_t i = 0; valid && i < FKeyFields.size(); ++i)
        valid = Fields().IndexOf(FKeyFields[i]) >= 0
                && SameFieldName(FKeyFields[i]->FieldName(), FKeyFieldsNames.at(qsizetype(i)));
    if (!valid) {
        FKeyFieldsOf.clear();
        FKeyFieldsNames.clear();
        FKeyFields.clear();
        GetFieldList(FKeyFields, FKeyFieldNames);
        SplitIdentifierList(FKeyFieldNames, FKeyFieldsNames, u';');
        FKeyFieldsOf = FKeyFieldNames;
    }
    return FKeyFields;
}

void TDLDataSet::NotifyRecordUpdated()
{
    if (FRecs)
        FRecs->RecordUpdated();
}

void TDLDataSet::CheckModifyState()
{
    switch (State()) {
    case dsEdit:
        if (!CanModify())
            throw EVmxError(QStringLiteral("Can not edit"));
        break;
    case dsInsert:
        if (!CanModify())
            throw EVmxError(QStringLiteral("Can not insert"));
        break;
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc:
        break;
    default:
        throw EVmxError(QStringLiteral("Not editing"));
    }
}

// ---- Locating -------------------------------------------------------------------------------

namespace {

// Whether two values SQLite stores are the same key: of one storage class and equal, an integer
// and a real equal as numbers (SQLite compares them so), text by its characters or kept bytes.
bool SameStoredValue(const Value &a, const Value &b)
{
    const auto numeric = [](Value::Type t) {
        return t == Value::Type::Int32 || t == Value::Type::Int64 || t == Value::Type::Double || t == Value::Type::Boolean;
    };
    const auto textual = [](Value::Type t) { return t == Value::Type::String || t == Value::Type::RawText; };
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() && b.isEmpty();
    if (numeric(a.type()) && numeric(b.type())) {
        if (a.type() == Value::Type::Double || b.type() == Value::Type::Double)
            return a.toDouble() == b.toDouble();
        return a.toInt64() == b.toInt64();
    }
    if (textual(a.type()) && textual(b.type())) {
        if (a.type() == Value::Type::RawText || b.type() == Value::Type::RawText)
            return a.type() == b.type() && a.toBytes() == b.toBytes();
        return a.toString() == b.toString();
    }
    if (a.type() == Value::Type::Bytes && b.type() == Value::Type::Bytes)
        return a.toBytes() == b.toBytes();
    return false;
}

} // namespace

bool TDLDataSet::MatchesKeys(TDLRecData *record, const std::vector<TField *> &fields,
                             const std::vector<Value> &keys, unsigned options)
{
    TDLSQLiteRecData *stored = options & loStoredValues ? AsSQLiteRecData(record) : nullptr;
    if ((options & loStoredValues) && !stored)
        return false;
    for (size_t i = 0; i < fields.size(); ++i) {
        const TField *field = fields[i];
        const Value &key = keys[i];
        if (stored) {
            if (!SameStoredValue(stored->GetActualValue(field), key))
                return false;
            continue;
        }
        bool has = false;
        const Value value = ReadRecordValue(record, field, has);
        if (!has) {
            if (!key.isEmpty())
                return false;
            continue;
        }
        if (key.isEmpty())
            return false;
        if (key.type() == Value::Type::RawText) {
            TDLSQLiteRecData *sqlite = AsSQLiteRecData(record);
            const QByteArray *bytes = sqlite ? sqlite->RawTextAt(sqlite->FieldIndex(field)) : nullptr;
            if (!bytes || *bytes != key.toBytes())
                return false;
            continue;
        }
        Value converted;
        try {
            converted = value.convertedTo(key.type());
        } catch (const Exception &) {
            return false;
        }
        const TFieldType type = field->DataType();
        if (isTextKeyType(type)) {
            QString text = trimRight(converted.toString());
            if (options & loCaseInsensitive)
                text = text.toUpper();
            const QString k = key.toString();
            if (options & loPartialKey ? !text.startsWith(k) : text != k)
                return false;
        } else if (type == ftBlob || type == ftGraphic) {
            if (value.type() != key.type() || value != key)
                return false;
        } else if (converted != key) {
            return false;
        }
    }
    return true;
}

bool TDLDataSet::PrepareLocateKeys(const std::vector<TField *> &fields, const std::vector<Value> &keyValues,
                                   unsigned options, std::vector<Value> &keys)
{
    if (fields.size() != keyValues.size())
        return false;
    keys = keyValues;
    if (options & loStoredValues)
        return true;
    for (size_t i = 0; i < keys.size(); ++i) {
        Value &k = keys[i];
        if (k.type() == Value::Type::RawText)
            continue;
        if (isTextKeyType(fields[i]->DataType()) && !k.isEmpty()) {
            QString text = trimRight(k.toString());
            if (options & loCaseInsensitive)
                text = text.toUpper();
            k = Value(text);
        } else if (k.type() == Value::Type::Int32) {
            k = Value(k.toInt64());
        }
    }
    return true;
}

bool TDLDataSet::ActiveRecordMatches(const std::vector<TField *> &fields, const std::vector<Value> &keys,
                                     unsigned options)
{
    TDLRecData *active = ActiveBuffer();
    return active && active->BookmarkFlag() == bfCurrent && MatchesKeys(active, fields, keys, options);
}

bool TDLDataSet::CursorBackOnActiveRecord()
{
    // The store finds the active record again by its bookmark. The rows around it may have been
    // read again since (a window read afresh after another connection's change, or a read the
    // window's events broke off), and no longer hold it where the bookmark says.
    try {
        UpdateCursorPos();
    } catch (const EBookmarkError &) {
        return false;
    }
    return true;
}

bool TDLDataSet::ActiveRecordAtCursor()
{
    TDLRecData *active = ActiveBuffer();
    if (!FRecs || !active || active->BookmarkFlag() != bfCurrent || FCurRec < 0)
        return true;
    TDLRecData *stored = FRecs->GetItems(FCurRec);
    // The bookmark of each tells its place and its key. No row at the cursor: the rows now end
    // before it.
    if (!stored)
        return FCurRec < FRecs->Count();
    return stored->BookmarkData()->GetBookmark() == active->BookmarkData()->GetBookmark();
}

bool TDLDataSet::StoreRowInserted(int position)
{
    if (!FRecs || !FilteringActive())
        return true;
    TDLRecData *record = FRecs->GetItems(position);
    const bool passes = record && AcceptsStoreRecord(record);
    FilterPositionInserted(position, passes);
    return passes;
}

void TDLDataSet::FollowCursor()
{
    if (State() != dsBrowse || !FRecs)
        return;
    if (FCurRec < 0 || (CursorBackOnActiveRecord() && ActiveRecordAtCursor()))
        return;
    // Where the store holds the record's row nowhere now (another connection deleted it, or
    // the rows after it), the record becomes the row at the cursor's place, or the last row
    // where the rows now end before it.
    const int count = FRecs->Count();
    if (count == 0)
        return;
    FCurRec = std::clamp(FCurRec, 0, count - 1);
    CursorPosChanged();
    Resync();
}

bool TDLDataSet::LocateRecord(const QString &keyFields, const std::vector<Value> &keyValues, unsigned options)
{
    CheckBrowseMode();
    // A search starts from the row the cursor stands on, and one that finds nothing leaves the
    // record there: not on a row read before the rows were read again.
    FollowCursor();
    const bool onActive = CursorBackOnActiveRecord();
    std::vector<TField *> fields;
    GetFieldList(fields, keyFields);
    std::vector<Value> keys;
    if (!PrepareLocateKeys(fields, keyValues, options, keys))
        return false;
    DisableControls();
    bool found = false;
    try {
        found = onActive && ActiveRecordMatches(fields, keys, options);
        if (!found) {
            InternalFirst();
            CursorPosChanged();
            while (GetRecord(FScanBuffer.get(), gmNext, false) == grOK) {
                if (MatchesKeys(FScanBuffer.get(), fields, keys, options)) {
                    found = true;
                    break;
                }
            }
            // With a match the caller re-reads the record under the cursor; without one the
            // cursor goes back to the active record. An active record the store no longer holds
            // leaves nothing to go back to: the cursor stands on the first record instead of
            // failing every later move.
            CursorPosChanged();
            if (!found && !CursorBackOnActiveRecord()) {
                InternalFirst();
                Resync();
            }
        }
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
    return found;
}

bool TDLDataSet::GotoStoredRecordWithKeys(int position, const QString &keyFields, const std::vector<Value> &keyValues,
                                          unsigned options)
{
    if (position < 0 || !FRecs)
        return false;
    std::vector<TField *> fields;
    GetFieldList(fields, keyFields);
    std::vector<Value> keys;
    if (!PrepareLocateKeys(fields, keyValues, options, keys))
        return false;
    TDLRecData *record = FRecs->GetItems(position);
    if (!record || !AcceptsStoreRecord(record) || !MatchesKeys(record, fields, keys, options))
        return false;
    FCurRec = position;
    CursorPosChanged();
    return true;
}

bool TDLDataSet::Locate(const QString &keyFields, const Value &keyValues, unsigned options)
{
    DoBeforeScroll();
    const bool found = LocateRecord(keyFields, VariantToArray(keyValues), options);
    if (found) {
        Resync();
        DoAfterScroll();
    }
    return found;
}

Value TDLDataSet::Lookup(const QString &keyFields, const Value &keyValues, const QString &resultFields)
{
    if (!LocateRecord(keyFields, VariantToArray(keyValues), 0))
        return Value::null();
    Resync();
    std::vector<TField *> results;
    GetFieldList(results, resultFields);
    if (results.size() == 1)
        return results.front()->AsVariant();
    std::vector<Value> values;
    for (TField *f : results)
        values.push_back(f->AsVariant());
    return Value(std::move(values));
}

// ---- Copying --------------------------------------------------------------------------------

void TDLDataSet::CopyRecord(TDataSet &source)
{
    if (!source.Active())
        throw EVmxError(QStringLiteral("Source dataset closed"));
    Append();
    auto *dlSource = dynamic_cast<TDLDataSet *>(&source);
    if (dlSource) {
        for (const auto &f : source.Fields()) {
            if (!FindField(f->FieldName()))
                continue;
            if (!dlSource->RequestFullData(f.get()))
                throw EVmxError(QStringLiteral("Could not load data for field [%1]").arg(f->FieldName()));
        }
        TDLRecData *from = dlSource->GetActiveRecData();
        TDLRecData *to = GetActiveRecData();
        if (from && to)
            to->CopyFrom(*from);
    } else {
        for (const auto &f : source.Fields()) {
            TField *target = FindField(f->FieldName());
            if (!target)
                continue;
            const bool narrowText = (target->DataType() == ftString || target->DataType() == ftMemo)
                                    && (f->DataType() == ftWideString || f->DataType() == ftWideMemo);
            if (narrowText && !f->IsNull())
                target->SetAsString(f->AsString());
            else
                target->SetAsVariant(f->AsVariant());
        }
    }
    Post();
}

void TDLDataSet::CopyRecs(TDataSet &source)
{
    if (!source.Active())
        throw EVmxError(QStringLiteral("Source dataset closed"));
    Open();
    source.DisableControls();
    const TBookmark bookmark = source.GetBookmark();
    auto restore = [&] {
        if (auto *ds = dynamic_cast<TDLDataSet *>(&source))
            ds->TryGotoBookmark(bookmark);
        else if (!bookmark.isEmpty())
            source.GotoBookmark(bookmark);
        source.EnableControls();
    };
    try {
        source.First();
        while (!source.Eof()) {
            CopyRecord(source);
            source.Next();
        }
    } catch (...) {
        try {
            restore();
        } catch (...) {
            HandleCurrentException();
        }
        throw;
    }
    restore();
}

void TDLDataSet::AssignFields(const TFields &fields)
{
    Close();
    Fields().Clear();
    FieldDefs().Clear();
    for (const auto &f : fields) {
        if (!f->Visible())
            continue;
        const TFieldType type = DataTypeToSupportedDataType(f->DataType());
        const bool sized = type == ftString || type == ftWideString || type == ftGuid || type == ftWideMemo;
        FieldDefs().Add(f->FieldName(), type, sized ? f->Size() : 0, false);
    }
}

} // namespace vmx
