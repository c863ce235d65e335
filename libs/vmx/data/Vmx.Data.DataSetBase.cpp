/*
 * Implements a dataset that keeps one active record buffer over a store reached through Internal*
 * and GetRecord calls, plus the chain that tells controls about it. Navigation and editing move
 * the store's cursor, fetch into a spare buffer, swap it in and then raise a data event. Events
 * run from TDataSet through its TDataSource objects to their TDataLink objects, and input comes
 * back the other way when deUpdateRecord asks links to write their data. m_state decides which
 * operations and field writes are accepted, while m_disableCount holds events back.
 * TMasterDataLink uses the same chain to make a detail dataset follow its master. A small
 * in-memory byte stream is also defined here.
 */
#include "Vmx.Data.DataSetBase.h"

#include "Vmx.SQLIdentifiers.h"

#include <algorithm>
#include <cstring>

namespace vmx {

namespace {

// The states in which SetFieldData accepts a value. This is wider than isEditState, because
// calculation, filter and key states write field values without a record being edited.
bool isWriteState(TDataSetState s)
{
    switch (s) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc:
        return true;
    default:
        return false;
    }
}

bool isEditState(TDataSetState s)
{
    return s == dsEdit || s == dsInsert;
}

} // namespace

// ---- TMemoryStream --------------------------------------------------------------------------

qint64 TMemoryStream::Read(void *buffer, qint64 count)
{
    // The outer max matters when Seek has left the position past the end, where the difference is
    // negative. With 10 bytes held, position 8 and count 5, two bytes are read; at position 12
    // none are.
    const qint64 n = std::max<qint64>(0, std::min<qint64>(count, m_data.size() - m_position));
    if (n > 0)
        std::memcpy(buffer, m_data.constData() + m_position, size_t(n));
    m_position += n;
    return n;
}

qint64 TMemoryStream::Write(const void *buffer, qint64 count)
{
    if (count <= 0)
        return 0;
    const qint64 end = m_position + count;
    // Writing inside the existing data overwrites it and leaves the size alone; the array grows
    // only when the write runs past the end.
    if (end > m_data.size()) {
        Reserve(end);
        m_data.resize(end);
    }
    std::memcpy(m_data.data() + m_position, buffer, size_t(count));
    m_position = end;
    return count;
}

qint64 TMemoryStream::Seek(qint64 offset, int origin)
{
    qint64 base = 0;
    if (origin == 1)
        base = m_position;
    else if (origin == 2)
        base = m_data.size();
    // Only the lower bound is clamped. A position past the end is allowed: Read then returns 0 and
    // Write extends the data up to it.
    m_position = std::max<qint64>(0, base + offset);
    return m_position;
}

void TMemoryStream::SetSize(qint64 size)
{
    Reserve(size);
    m_data.resize(size);
    // Shrinking pulls the position back to the new end, while growing leaves it where it was.
    m_position = std::min(m_position, size);
}

void TMemoryStream::Truncate()
{
    SetSize(m_position);
}

QByteArray TMemoryStream::ReadAll()
{
    QByteArray out = m_data.mid(m_position);
    m_position = m_data.size();
    return out;
}

void TMemoryStream::Reserve(qint64 size)
{
    if (size > m_data.capacity())
        m_data.reserve(size);
}

// ---- TDataSet -------------------------------------------------------------------------------

TDataSet::TDataSet(QObject *owner) : QObject(owner), m_fields(this) {}

TDataSet::~TDataSet()
{
    // SetDataSet(nullptr) calls back into RemoveDataSource, which erases from m_dataSources, so
    // the loop has to walk a copy.
    const std::vector<TDataSource *> sources = m_dataSources;
    for (TDataSource *source : sources)
        source->SetDataSet(nullptr);
    // A descendant that forgot to close leaves buffers its store made; they are its to free.
}

void TDataSet::CheckActive() const
{
    if (!Active())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void TDataSet::CheckInactive() const
{
    if (Active())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
}

void TDataSet::SetState(TDataSetState state)
{
    // Setting the same state again sends no event and keeps m_modified. A real change clears
    // m_modified, so code that needs the flag must read it before changing state, as
    // CheckBrowseMode does.
    if (m_state == state)
        return;
    m_state = state;
    m_modified = false;
    DataEvent(deUpdateState);
}

// Switches state without an event and raises m_disableCount so that nothing reaches the data
// sources meanwhile. Each call must be matched by RestoreState with the returned value, on the
// exception path too, or notices stay off.
TDataSetState TDataSet::SetTempState(TDataSetState state)
{
    const TDataSetState old = m_state;
    m_state = state;
    ++m_disableCount;
    return old;
}

void TDataSet::RestoreState(TDataSetState state)
{
    m_state = state;
    --m_disableCount;
}

// ---- Open and close

void TDataSet::SetActive(bool active)
{
    if (Active() == active)
        return;
    // The state becomes dsBrowse only after the cursor is open and the first record fetched, so
    // links that turn active find data. AfterScroll fires only if there is a record.
    if (active) {
        fire(BeforeOpen);
        OpenCursor();
        SetState(dsBrowse);
        DoAfterOpen();
        if (!IsEmpty())
            DoAfterScroll();
    } else {
        DoBeforeClose();
        // Links must go inactive before CloseCursor frees the buffers and perhaps the fields they
        // may be showing.
        SetState(dsInactive);
        CloseCursor();
        fire(AfterClose);
    }
}

void TDataSet::OpenCursor()
{
    CheckInactive();
    // Assigned directly rather than through SetState, so data sources hear nothing until the open
    // has succeeded.
    m_state = dsOpening;
    try {
        DoInternalOpen();
    } catch (...) {
        // A failed open is unwound through CloseCursor, so InternalClose can run after an
        // InternalOpen that did not finish. An error during this cleanup is handled on the spot,
        // so that the caller gets the original one.
        m_state = dsInactive;
        try {
            CloseCursor();
        } catch (...) {
            HandleCurrentException();
        }
        throw;
    }
}

void TDataSet::DoInternalOpen()
{
    // Records whether fields existed before opening. If there were none, CloseCursor destroys
    // those present at closing; fields set up beforehand survive.
    m_defaultFields = FieldCount() == 0;
    m_hasCalcFields = false;
    InternalOpen();
    // Checked after InternalOpen, because that call may be what creates the fields. GetCalcFields
    // does nothing unless this flag is set.
    for (const auto &f : m_fields)
        m_hasCalcFields = m_hasCalcFields || f->Calculated();
    m_buffer = AllocRecordBuffer();
    m_spare = AllocRecordBuffer();
    // Starts from the empty condition, with both m_bof and m_eof true. A successful fetch clears
    // only m_eof, so an empty dataset reports both ends at once.
    ClearBuffers();
    if (FetchActive(gmNext) == grOK)
        m_eof = false;
    m_bof = true;
}

void TDataSet::CloseCursor()
{
    ClearBuffers();
    // The buffers may be null when this runs after a failed open. They are freed before
    // InternalClose, while the store that allocated them has not yet been closed.
    if (m_buffer)
        FreeRecordBuffer(m_buffer);
    if (m_spare)
        FreeRecordBuffer(m_spare);
    m_buffer = m_spare = nullptr;
    InternalClose();
    if (m_defaultFields)
        DestroyFields();
    m_defaultFields = false;
}

void TDataSet::DoAfterOpen()
{
    fire(AfterOpen);
}

void TDataSet::DoBeforeClose()
{
    fire(BeforeClose);
}

void TDataSet::DoAfterPost()
{
    fire(AfterPost);
}

void TDataSet::DoOnNewRecord()
{
    fire(OnNewRecord);
}

void TDataSet::InternalHandleException()
{
    HandleCurrentException();
}

void TDataSet::UpdateFieldDefs()
{
    // Updated is set only after InternalInitFieldDefs returns, so if it throws, the next call
    // tries again.
    if (!m_fieldDefs->Updated) {
        InternalInitFieldDefs();
        m_fieldDefs->Updated = true;
    }
}

void TDataSet::CreateFieldsFromDefs()
{
    for (const auto &def : *m_fieldDefs)
        def->CreateField(this);
}

void TDataSet::DestroyFields()
{
    m_fields.Clear();
}

// Gives each data field the number of the definition with the same name. Fields of other kinds,
// and every field when unbinding, get 0, which marks them as having no column in the store.
void TDataSet::BindFields(bool binding)
{
    for (const auto &f : m_fields) {
        if (!binding) {
            f->SetFieldNo(0);
            continue;
        }
        if (f->FieldKind() != fkData) {
            f->SetFieldNo(0);
            continue;
        }
        const TFieldDef *def = m_fieldDefs->Find(f->FieldName());
        f->SetFieldNo(def->FieldNo);
    }
}

TFieldFactory TDataSet::GetFieldClass(TFieldType type)
{
    return DefaultFieldClass(type);
}

// Appends to the list without clearing it, and relies on ExtractListItem to advance pos. If a
// lookup throws, names resolved earlier stay in the list, which is why
// TMasterDataLink::UpdateFields clears it on failure.
void TDataSet::GetFieldList(std::vector<TField *> &list, const QString &fieldNames) const
{
    qsizetype pos = 0;
    while (pos < fieldNames.size()) {
        const QString name = ExtractListItem(fieldNames, pos, u';');
        list.push_back(FieldByName(name));
    }
}

// ---- Buffers

void TDataSet::ClearBuffers()
{
    // The generation goes up whenever the active record is dropped or replaced, so a holder of an
    // old value can tell that the buffer has changed.
    ++m_generation;
    m_recordCount = 0;
    m_bof = true;
    m_eof = true;
    m_cursorOnActive = false;
}

// Reads into the spare buffer and swaps only on success, so a failed fetch leaves the active
// record intact. The store's cursor may have moved even then, so m_cursorOnActive stays false and
// UpdateCursorPos must put it back before the next operation on that record.
TGetResult TDataSet::FetchActive(TGetMode mode)
{
    m_cursorOnActive = false;
    const TGetResult r = GetRecord(m_spare, mode, true);
    if (r == grOK) {
        std::swap(m_buffer, m_spare);
        ++m_generation;
        m_recordCount = 1;
        m_cursorOnActive = true;
    }
    return r;
}

// Brings the store's cursor back to the active record. The bookmark flag says how: a stored or
// inserted row is found through its own bookmark, a row inserted into an empty set goes to the
// start, and an appended one goes to the end.
void TDataSet::UpdateCursorPos()
{
    if (m_recordCount == 0 || m_cursorOnActive)
        return;
    switch (GetBookmarkFlag(m_buffer)) {
    case bfCurrent:
    case bfInserted:
        InternalSetToRecord(m_buffer);
        break;
    case bfBOF:
        InternalFirst();
        break;
    case bfEOF:
        InternalLast();
        break;
    }
    m_cursorOnActive = true;
}

// Rereads the active record from the store after a change. If the current row is gone, the next
// one is tried, then the prior: after deleting the last of three rows, the second becomes active.
// When all three fail, the dataset is treated as empty.
void TDataSet::Resync()
{
    m_cursorOnActive = false;
    TGetResult r = GetRecord(m_spare, gmCurrent, false);
    if (r != grOK)
        r = GetRecord(m_spare, gmNext, false);
    if (r != grOK)
        r = GetRecord(m_spare, gmPrior, false);
    if (r != grOK) {
        ClearBuffers();
    } else {
        std::swap(m_buffer, m_spare);
        ++m_generation;
        m_recordCount = 1;
        m_cursorOnActive = true;
        // The record now active may stand anywhere: a refresh opens at the first record and
        // then finds its own further down, and a move from there must not stop as if at the
        // first (or last) record. A move that meets an end says so again.
        m_bof = false;
        m_eof = false;
    }
    DataEvent(deDataSetChange);
}

void TDataSet::ClearCalcFields(TRecordBuffer)
{
}

void TDataSet::CalculateFields(TRecordBuffer buffer)
{
    // ClearCalcFields runs before the handler, giving a descendant the chance to wipe values left
    // from an earlier calculation.
    m_calcBuffer = buffer;
    ClearCalcFields(buffer);
    fire(OnCalcFields);
}

void TDataSet::GetCalcFields(TRecordBuffer buffer)
{
    if (!m_hasCalcFields)
        return;
    // The state is swapped directly to avoid an event and to keep m_modified. Under dsCalcFields,
    // SetFieldData accepts writes but sends no deFieldChange; otherwise each value set by
    // OnCalcFields would start another calculation.
    const TDataSetState saved = m_state;
    m_state = dsCalcFields;
    try {
        CalculateFields(buffer);
    } catch (...) {
        m_state = saved;
        throw;
    }
    m_state = saved;
}

// ---- Navigation

bool TDataSet::IsEmpty() const
{
    return !Active() || m_recordCount == 0;
}

int TDataSet::RecordCount()
{
    CheckActive();
    // The base cannot count its records, so an open dataset answers -1, meaning unknown, rather
    // than 0.
    return -1;
}

int TDataSet::RecNo()
{
    return -1;
}

void TDataSet::SetRecNo(int)
{
}

// Settles pending work before a move or another operation. Links are told first, which lets a
// master's link settle its detail dataset before the master's own record is posted.
void TDataSet::CheckBrowseMode()
{
    CheckActive();
    DataEvent(deCheckBrowseMode);
    switch (m_state) {
    case dsEdit:
    case dsInsert:
        // Control input must be written before m_modified is tested, since those writes are what
        // set it. An unmodified record is cancelled, so an untouched new row is dropped instead of
        // stored.
        UpdateRecord();
        if (m_modified)
            Post();
        else
            Cancel();
        break;
    case dsSetKey:
        Post();
        break;
    default:
        break;
    }
}

void TDataSet::First()
{
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    InternalFirst();
    if (FetchActive(gmNext) == grOK)
        m_eof = false;
    // m_bof is set even when a record was found, since being at the first record is known here. If
    // the fetch failed, m_eof is still true from ClearBuffers.
    m_bof = true;
    DataEvent(deDataSetChange);
    DoAfterScroll();
}

void TDataSet::Last()
{
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    InternalLast();
    if (FetchActive(gmPrior) == grOK)
        m_bof = false;
    m_eof = true;
    DataEvent(deDataSetChange);
    DoAfterScroll();
}

// Returns the signed number of records moved. On row 3 of 5, MoveBy(4) fetches rows 4 and 5, fails
// on the next fetch, sets m_eof and returns 2. Merely landing on the last row does not set m_eof;
// only a fetch beyond it does.
int TDataSet::MoveBy(int distance)
{
    CheckBrowseMode();
    if (distance != 0)
        BeforeMoveBy(distance);
    int moved = 0;
    if ((distance > 0 && !m_eof) || (distance < 0 && !m_bof)) {
        m_bof = false;
        m_eof = false;
        DoBeforeScroll();
        // A previous move that hit an end left the store's cursor off the active record. Without
        // this step, moving back from the end would count from the wrong place.
        UpdateCursorPos();
        while (distance > 0) {
            if (FetchActive(gmNext) != grOK) {
                m_eof = true;
                break;
            }
            ++moved;
            --distance;
        }
        while (distance < 0) {
            if (FetchActive(gmPrior) != grOK) {
                m_bof = true;
                break;
            }
            --moved;
            ++distance;
        }
        // The event carries a pointer to this int, which links dereference during the call.
        // BeforeScroll and AfterScroll fire even if nothing moved, but this event does not.
        if (moved != 0)
            DataEvent(deDataSetScroll, &moved);
        DoAfterScroll();
    }
    return moved;
}

// ---- Editing

bool TDataSet::CanModify()
{
    return true;
}

void TDataSet::CheckCanModify()
{
    if (!CanModify())
        throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
}

void TDataSet::CheckRequiredFields()
{
    for (const auto &f : m_fields) {
        // Read-only and non-data fields are skipped, because the user could not supply their
        // value. The first empty field throws, and Post then leaves the dataset in its edit state.
        if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->IsNull())
            throw EDatabaseError(QStringLiteral("Field '%1' must have a value").arg(f->DisplayName()));
    }
}

// Runs op until it succeeds or the handler gives up. Without a handler the action stays daFail and
// the original exception goes on; daAbort turns it into EAbort, and any other action runs op
// again. An EAbort from op itself is never offered to the handler.
void TDataSet::CheckOperation(const std::function<void()> &op, const TErrorEvent &handler)
{
    for (;;) {
        try {
            op();
            return;
        } catch (const EAbort &) {
            throw;
        } catch (const Exception &e) {
            TDataAction action = daFail;
            if (handler)
                handler(*this, e, action);
            if (action == daFail)
                throw;
            if (action == daAbort)
                throw EAbort();
        }
    }
}

void TDataSet::Edit()
{
    if (isEditState(m_state))
        return;
    // With no record to edit, editing means adding one. A closed dataset also lands here, and
    // Insert rejects it through CheckBrowseMode.
    if (m_recordCount == 0) {
        Insert();
        return;
    }
    CheckBrowseMode();
    CheckCanModify();
    fire(BeforeEdit);
    UpdateCursorPos();
    // InternalEdit runs before the state changes, so if it fails the dataset is still browsing.
    CheckOperation([this] { InternalEdit(); }, OnEditError);
    GetCalcFields(m_buffer);
    SetState(dsEdit);
    DataEvent(deRecordChange);
    fire(AfterEdit);
}

void TDataSet::BeginInsertAppend()
{
    CheckBrowseMode();
    CheckCanModify();
    fire(BeforeInsert);
    DoBeforeScroll();
}

void TDataSet::EndInsertAppend()
{
    SetState(dsInsert);
    try {
        DoOnNewRecord();
    } catch (...) {
        // If OnNewRecord throws, the half-made row is abandoned: the cursor returns to where the
        // insert began and Resync loads a stored record over the buffer.
        UpdateCursorPos();
        SetState(dsBrowse);
        Resync();
        throw;
    }
    // Values filled in by OnNewRecord do not count as user changes. Leaving the row without typing
    // therefore cancels it in CheckBrowseMode.
    m_modified = false;
    DataEvent(deDataSetChange);
    fire(AfterInsert);
    DoAfterScroll();
}

void TDataSet::Insert()
{
    BeginInsertAppend();
    UpdateCursorPos();
    const bool hadRecord = m_recordCount > 0;
    // Taken before InternalInitRecord overwrites the buffer. The new row carries the bookmark of
    // the record it was inserted at, so that UpdateCursorPos can find the place again.
    const TBookmark current = hadRecord ? GetBookmarkData(m_buffer) : TBookmark();
    InternalInsert();
    InternalInitRecord(m_buffer);
    ++m_generation;
    ClearCalcFields(m_buffer);
    if (hadRecord) {
        SetBookmarkFlag(m_buffer, bfInserted);
        SetBookmarkData(m_buffer, current);
    } else {
        SetBookmarkFlag(m_buffer, bfBOF);
    }
    m_recordCount = 1;
    m_bof = false;
    m_eof = false;
    EndInsertAppend();
}

void TDataSet::Append()
{
    BeginInsertAppend();
    ClearBuffers();
    InternalInsert();
    InternalInitRecord(m_buffer);
    ClearCalcFields(m_buffer);
    // The bfEOF flag makes UpdateCursorPos go to the end of the store when the row is posted or
    // cancelled. m_eof stays true from ClearBuffers; only m_bof is cleared.
    SetBookmarkFlag(m_buffer, bfEOF);
    m_recordCount = 1;
    m_bof = false;
    EndInsertAppend();
}

void TDataSet::UpdateRecord()
{
    // dsCalcFields counts as a write state for SetFieldData, but there is no control input to
    // collect while fields are being calculated.
    if (!isWriteState(m_state) || m_state == dsCalcFields)
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    DataEvent(deUpdateRecord);
}

void TDataSet::Post()
{
    // Control input is collected first so that BeforePost and the required-field check see the
    // final values. An exception anywhere up to InternalPost leaves the dataset in edit or insert
    // state with its buffer kept.
    UpdateRecord();
    if (m_state == dsEdit || m_state == dsInsert) {
        DataEvent(deCheckBrowseMode);
        fire(BeforePost);
        CheckRequiredFields();
        UpdateCursorPos();
        CheckOperation([this] { InternalPost(); }, OnPostError);
        SetState(dsBrowse);
        Resync();
        DoAfterPost();
    } else if (m_state == dsSetKey) {
        SetState(dsBrowse);
    }
}

void TDataSet::Cancel()
{
    if (!isEditState(m_state) && m_state != dsSetKey)
        return;
    DataEvent(deCheckBrowseMode);
    fire(BeforeCancel);
    const bool wasEditing = isEditState(m_state);
    // Key entry has no record change to undo in the store, so InternalCancel is skipped for it,
    // but the record is still reread.
    if (wasEditing) {
        UpdateCursorPos();
        InternalCancel();
    }
    SetState(dsBrowse);
    Resync();
    fire(AfterCancel);
}

void TDataSet::Delete()
{
    CheckActive();
    // A row being inserted is not stored yet, so deleting it just cancels. In dsEdit the deletion
    // goes ahead without posting, and the pending changes are dropped.
    if (m_state == dsInsert || m_state == dsSetKey) {
        Cancel();
        return;
    }
    if (m_recordCount == 0)
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    DataEvent(deCheckBrowseMode);
    fire(BeforeDelete);
    DoBeforeScroll();
    UpdateCursorPos();
    CheckOperation([this] { InternalDelete(); }, OnDeleteError);
    SetState(dsBrowse);
    Resync();
    fire(AfterDelete);
    DoAfterScroll();
}

void TDataSet::Refresh()
{
    CheckBrowseMode();
    fire(BeforeRefresh);
    UpdateCursorPos();
    InternalRefresh();
    Resync();
    fire(AfterRefresh);
}

// ---- Bookmarks

TBookmark TDataSet::GetBookmark()
{
    // An inserted or appended row has no place of its own in the store yet, so it yields an empty
    // bookmark, which GotoBookmark ignores.
    if (m_recordCount > 0 && (m_state == dsBrowse || isEditState(m_state))
        && GetBookmarkFlag(m_buffer) == bfCurrent)
        return GetBookmarkData(m_buffer);
    return TBookmark();
}

void TDataSet::GotoBookmark(const TBookmark &bookmark)
{
    if (bookmark.isEmpty())
        return;
    CheckBrowseMode();
    DoBeforeScroll();
    InternalGotoBookmark(bookmark);
    // When the fetch fails, the previous record is still in the active buffer, and the next
    // UpdateCursorPos returns the cursor to it.
    if (FetchActive(gmCurrent) != grOK)
        throw EDatabaseError(QStringLiteral("Record not found"));
    m_bof = false;
    m_eof = false;
    DataEvent(deDataSetChange);
    DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark &)
{
    return false;
}

int TDataSet::CompareBookmarks(const TBookmark &, const TBookmark &)
{
    return 0;
}

bool TDataSet::Locate(const QString &, const Value &, unsigned)
{
    return false;
}

Value TDataSet::Lookup(const QString &, const Value &, const QString &)
{
    return Value::null();
}

// ---- Filtering

void TDataSet::SetFilterText(const QString &text)
{
    // The filter setters only store their values; nothing is refetched here, so the active record
    // stays as it is.
    m_filterText = text;
}

void TDataSet::SetFiltered(bool filtered)
{
    m_filtered = filtered;
}

void TDataSet::SetFilterOptions(unsigned options)
{
    m_filterOptions = options;
}

// ---- Field values

void TDataSet::SetFieldData(TField *field, const Value *value)
{
    if (!isWriteState(m_state))
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    // Read-only applies to data fields only, and not while a search key or filter value is being
    // entered, since those writes do not change a record.
    if (field->ReadOnly() && field->FieldKind() == fkData && m_state != dsSetKey && m_state != dsFilter)
        throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(field->DisplayName()));
    InternalSetFieldData(field, value);
    if (m_state != dsCalcFields && m_state != dsInternalCalc && m_state != dsFilter && m_state != dsNewValue)
        DataEvent(deFieldChange, field);
}

Value TDataSet::GetOldFieldValue(const TField *field)
{
    // GetFieldData runs under dsOldValue, and both exit paths restore the state and the notice
    // count. A field without a value comes back as null.
    const TDataSetState saved = SetTempState(dsOldValue);
    Value v;
    bool has = false;
    try {
        has = GetFieldData(field, &v);
    } catch (...) {
        RestoreState(saved);
        throw;
    }
    RestoreState(saved);
    return has ? v : Value::null();
}

std::unique_ptr<TMemoryStream> TDataSet::CreateBlobStream(TField *field, TBlobStreamMode)
{
    throw EDatabaseError(QStringLiteral("Not a blob field"));
}

// ---- Notices

void TDataSet::DataEvent(TDataEvent event, const void *info)
{
    // A field change must pass a non-null TField in info. This part runs even while controls are
    // disabled, so m_modified stays correct, and calculated fields are refreshed before links are
    // told, so they read current values.
    if (event == deFieldChange) {
        const auto *field = static_cast<const TField *>(info);
        if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) {
            m_modified = true;
            if (m_state != dsSetKey && AutoCalcFields && m_hasCalcFields && field->FieldKind() == fkData
                && m_recordCount > 0)
                GetCalcFields(m_buffer);
        }
    }
    if (!ControlsDisabled() && m_state != dsBlockRead) {
        const std::vector<TDataSource *> sources = m_dataSources;
        for (TDataSource *source : sources)
            source->DataEvent(event, info);
    } else if ((event == deUpdateState && m_state == dsInactive) || event == deLayoutChange) {
        // While notices are held back, a close or a layout change is remembered by upgrading the
        // event that EnableControls will send, because a plain data refresh would not make links
        // rebuild.
        m_enableEvent = deLayoutChange;
    }
}

std::vector<TDataLink *> TDataSet::linksHoldingInput() const
{
    std::vector<TDataLink *> result;
    for (TDataSource *source : m_dataSources)
        for (TDataLink *link : source->m_links)
            if (link->Active() && link->HoldsInput())
                result.push_back(link);
    return result;
}

bool TDataSet::ControlsHoldInput() const
{
    return !linksHoldingInput().empty();
}

bool TDataSet::EditPending() const
{
    return Active() && (isEditState(m_state) || ControlsHoldInput());
}

void TDataSet::PostPendingEdit()
{
    if (!Active())
        return;
    // Active links that hold input write it to the record first; CheckBrowseMode then posts or
    // cancels according to whether anything changed.
    for (TDataLink *link : linksHoldingInput())
        link->UpdateRecord();
    CheckBrowseMode();
}

void TDataSet::ControlInputChanged()
{
    for (TDataSource *source : m_dataSources)
        for (TDataLink *link : source->m_links)
            if (link->Active())
                link->InputChanged();
}

void TDataSet::CancelPendingEdit()
{
    if (!Active())
        return;
    // Discarded separately because Cancel returns at once when the dataset is not editing, which
    // would leave the typed input in the control.
    for (TDataLink *link : linksHoldingInput())
        link->DiscardInput();
    Cancel();
}

// Calls nest; only the outermost one records the state to compare with later.
void TDataSet::DisableControls()
{
    if (m_disableCount == 0) {
        m_disableState = m_state;
        m_enableEvent = deDataSetChange;
    }
    ++m_disableCount;
}

void TDataSet::EnableControls()
{
    if (m_disableCount == 0)
        return;
    if (--m_disableCount > 0)
        return;
    // Only the last matching call sends anything. If the dataset was closed and reopened in
    // between, the state compares equal and no state event goes out, but the saved deLayoutChange
    // still makes links rebuild.
    if (m_state != m_disableState)
        DataEvent(deUpdateState);
    if (m_disableState != dsInactive && m_state != dsInactive)
        DataEvent(m_enableEvent);
}

int TDataSet::DataLinkBufferCount() const
{
    int count = 1;
    for (const TDataSource *source : m_dataSources)
        for (const TDataLink *link : source->m_links)
            count = std::max(count, link->BufferCount());
    return count;
}

void TDataSet::AddDataSource(TDataSource *source)
{
    m_dataSources.push_back(source);
}

void TDataSet::RemoveDataSource(TDataSource *source)
{
    m_dataSources.erase(std::remove(m_dataSources.begin(), m_dataSources.end(), source),
                        m_dataSources.end());
}

// ---- TDataSource ----------------------------------------------------------------------------

TDataSource::TDataSource(QObject *owner) : QObject(owner) {}

TDataSource::~TDataSource()
{
    if (m_dataSet)
        m_dataSet->RemoveDataSource(this);
    m_dataSet = nullptr;
    const std::vector<TDataLink *> links = m_links;
    for (TDataLink *link : links) {
        // The link fields are cleared directly, so links get no ActiveChanged or EditingChanged
        // call here. The null source also keeps a link that outlives this object from calling
        // RemoveDataLink on it.
        link->m_dataSource = nullptr;
        link->m_active = false;
        link->m_editing = false;
    }
}

void TDataSource::SetDataSet(TDataSet *dataSet)
{
    if (m_dataSet == dataSet)
        return;
    if (m_dataSet)
        m_dataSet->RemoveDataSource(this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->AddDataSource(this);
    // Needed apart from the state event below: when the old and new datasets are both browsing,
    // that event is dropped as no change, and this is the only notice links receive.
    for (TDataLink *link : std::vector<TDataLink *>(m_links))
        link->DataSetReplaced();
    DataEvent(deUpdateState, nullptr);
}

void TDataSource::SetEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    DataEvent(deUpdateState, nullptr);
}

void TDataSource::Edit()
{
    if (AutoEdit && m_dataSet && m_dataSet->State() == dsBrowse)
        m_dataSet->Edit();
}

void TDataSource::DataEvent(TDataEvent event, const void *info)
{
    if (event == deUpdateState) {
        // A disabled source, or one without a dataset, presents itself as inactive. Links are told
        // only when this derived state changes, and while it is inactive all other events stop
        // here.
        const TDataSetState state = m_enabled && m_dataSet ? m_dataSet->State() : dsInactive;
        if (state == m_state)
            return;
        m_state = state;
        NotifyDataLinks(deUpdateState, nullptr);
        if (OnStateChange)
            OnStateChange(*this);
        return;
    }
    if (m_state == dsInactive)
        return;
    NotifyDataLinks(event, info);
    switch (event) {
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
        if (OnDataChange) {
            // Only these two events carry a field in info. A scroll carries an int pointer, so
            // other events must pass null to the handler.
            TField *field = event == deFieldChange || event == deRecordChange
                                ? const_cast<TField *>(static_cast<const TField *>(info))
                                : nullptr;
            OnDataChange(*this, field);
        }
        break;
    case deUpdateRecord:
        if (OnUpdateData)
            OnUpdateData(*this);
        break;
    default:
        break;
    }
}

void TDataSource::NotifyDataLinks(TDataEvent event, const void *info)
{
    // A handler may add or remove links. The copy keeps the loop valid, and the lookup skips a
    // link that was removed, perhaps destroyed, by an earlier one.
    const std::vector<TDataLink *> links = m_links;
    for (TDataLink *link : links)
        if (std::find(m_links.begin(), m_links.end(), link) != m_links.end())
            link->DataEvent(event, info);
}

void TDataSource::AddDataLink(TDataLink *link)
{
    m_links.push_back(link);
}

void TDataSource::RemoveDataLink(TDataLink *link)
{
    m_links.erase(std::remove(m_links.begin(), m_links.end(), link), m_links.end());
}

// ---- TDataLink ------------------------------------------------------------------------------

TDataLink::TDataLink() = default;

TDataLink::~TDataLink()
{
    if (m_dataSource)
        m_dataSource->RemoveDataLink(this);
}

void TDataLink::SetDataSource(TDataSource *source)
{
    if (m_dataSource == source)
        return;
    if (m_dataSource)
        m_dataSource->RemoveDataLink(this);
    m_dataSource = source;
    if (source)
        source->AddDataLink(this);
    // Called even if both sources are active, because UpdateState reports only differences and
    // would then stay silent.
    DataSetReplaced();
    UpdateState();
}

TDataSet *TDataLink::DataSet() const
{
    return m_dataSource ? m_dataSource->DataSet() : nullptr;
}

void TDataLink::SetReadOnly(bool readOnly)
{
    if (m_readOnly == readOnly)
        return;
    m_readOnly = readOnly;
    UpdateState();
}

void TDataLink::SetBufferCount(int count)
{
    m_bufferCount = std::max(1, count);
}

int TDataLink::RecordCount() const
{
    const TDataSet *ds = DataSet();
    return ds && ds->ActiveBuffer() ? 1 : 0;
}

bool TDataLink::Edit()
{
    if (m_dataSource && !m_readOnly)
        m_dataSource->Edit();
    // The answer comes from m_editing, which UpdateState sets when the dataset's state change
    // arrives back through the source. It is false if the link is read-only or the source did not
    // start an edit.
    return m_editing;
}

void TDataLink::UpdateRecord()
{
    // Writing a field raises deFieldChange, which comes back to this link. The flag stops
    // DataEvent from calling RecordChanged in the middle of UpdateData. If UpdateData throws,
    // m_modified stays set, so the input still counts as unwritten.
    m_updating = true;
    try {
        UpdateData();
    } catch (...) {
        m_updating = false;
        throw;
    }
    m_updating = false;
    m_modified = false;
}

void TDataLink::UpdateState()
{
    const TDataSetState state = m_dataSource ? m_dataSource->State() : dsInactive;
    const bool active = state != dsInactive;
    const bool editing = active && !m_readOnly && (state == dsEdit || state == dsInsert || state == dsSetKey);
    if (active != m_active) {
        // Each flag is stored before its hook runs, so the hook sees the new value, and activity
        // is settled before editing.
        m_active = active;
        ActiveChanged();
    }
    if (editing != m_editing) {
        m_editing = editing;
        EditingChanged();
    }
}

void TDataLink::DataEvent(TDataEvent event, const void *info)
{
    if (event == deUpdateState) {
        UpdateState();
        return;
    }
    if (!m_active)
        return;
    switch (event) {
    case deFieldChange:
    case deRecordChange:
        if (!m_updating)
            RecordChanged(const_cast<TField *>(static_cast<const TField *>(info)));
        break;
    case deDataSetChange:
        DataSetChanged();
        break;
    case deDataSetScroll:
        DataSetScrolled(info ? *static_cast<const int *>(info) : 0);
        break;
    case deLayoutChange:
        LayoutChanged();
        break;
    case deUpdateRecord:
        UpdateRecord();
        break;
    case deCheckBrowseMode:
        CheckBrowseMode();
        break;
    default:
        break;
    }
}

// ---- TMasterDataLink ------------------------------------------------------------------------

void TMasterDataLink::SetFieldNames(const QString &names)
{
    if (m_fieldNames == names)
        return;
    m_fieldNames = names;
    // The cached field pointers belong to the old names, so they are looked up again and the
    // detail is told.
    ActiveChanged();
}

void TMasterDataLink::UpdateFields()
{
    m_masterFields.clear();
    if (Active() && DataSet()) {
        try {
            DataSet()->GetFieldList(m_masterFields, m_fieldNames);
        } catch (...) {
            // A partly resolved list would link the detail on too few fields, so it is emptied
            // before the error goes on.
            m_masterFields.clear();
            throw;
        }
    }
}

void TMasterDataLink::ActiveChanged()
{
    // The fields are resolved even if the detail is closed, so they are ready when it opens; only
    // the callbacks need an open detail.
    UpdateFields();
    if (!m_detail->Active())
        return;
    if (Active() && !m_masterFields.empty()) {
        if (OnMasterChange)
            OnMasterChange();
    } else if (OnMasterDisable) {
        OnMasterDisable();
    }
}

void TMasterDataLink::CheckBrowseMode()
{
    if (m_detail->Active())
        m_detail->CheckBrowseMode();
}

void TMasterDataLink::LayoutChanged()
{
    // A layout change can mean that the master's fields were destroyed and created again, so the
    // cached pointers must be refreshed.
    ActiveChanged();
}

void TMasterDataLink::RecordChanged(TField *field)
{
    // A null field means the whole record may have changed. Otherwise only a linked field matters:
    // with the names "A;B", a change to C leaves the detail alone. Key entry in the master is
    // ignored.
    if (DataSource() && DataSource()->State() != dsSetKey && m_detail->Active() && !m_masterFields.empty()
        && (!field || std::find(m_masterFields.begin(), m_masterFields.end(), field) != m_masterFields.end())
        && OnMasterChange)
        OnMasterChange();
}

// Runs the code hook first, then the published event paired with it in the table. The pair is
// found by the address of the member, so callers must pass the member itself, not a copy, and a
// new event needs its own row or only its hook will run.
void TDataSet::fire(const TNotifyEvent &event)
{
    if (event)
        event(*this);
    static const std::pair<TNotifyEvent TDataSet::*, TDataSetNotifyEvent TDataSet::*> published[] = {
        {&TDataSet::BeforeOpen, &TDataSet::FBeforeOpenEvent},
        {&TDataSet::AfterOpen, &TDataSet::FAfterOpenEvent},
        {&TDataSet::BeforeClose, &TDataSet::FBeforeCloseEvent},
        {&TDataSet::AfterClose, &TDataSet::FAfterCloseEvent},
        {&TDataSet::BeforeInsert, &TDataSet::FBeforeInsertEvent},
        {&TDataSet::AfterInsert, &TDataSet::FAfterInsertEvent},
        {&TDataSet::BeforeEdit, &TDataSet::FBeforeEditEvent},
        {&TDataSet::AfterEdit, &TDataSet::FAfterEditEvent},
        {&TDataSet::BeforePost, &TDataSet::FBeforePostEvent},
        {&TDataSet::AfterPost, &TDataSet::FAfterPostEvent},
        {&TDataSet::BeforeCancel, &TDataSet::FBeforeCancelEvent},
        {&TDataSet::AfterCancel, &TDataSet::FAfterCancelEvent},
        {&TDataSet::BeforeDelete, &TDataSet::FBeforeDeleteEvent},
        {&TDataSet::AfterDelete, &TDataSet::FAfterDeleteEvent},
        {&TDataSet::BeforeScroll, &TDataSet::FBeforeScrollEvent},
        {&TDataSet::AfterScroll, &TDataSet::FAfterScrollEvent},
        {&TDataSet::BeforeRefresh, &TDataSet::FBeforeRefreshEvent},
        {&TDataSet::AfterRefresh, &TDataSet::FAfterRefreshEvent},
        {&TDataSet::OnNewRecord, &TDataSet::FOnNewRecordEvent},
        {&TDataSet::OnCalcFields, &TDataSet::FOnCalcFieldsEvent},
    };
    for (const auto &[hook, publishedEvent] : published) {
        if (&(this->*hook) == &event) {
            (this->*publishedEvent).Invoke(this);
            return;
        }
    }
}

} // namespace vmx
