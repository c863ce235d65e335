#pragma once
// The dataset model: a cursor over rows with a state machine (browse, edit, insert, ...),
// before and after events, one active record buffer plus the edit and old-value buffers that a
// descendant keeps, bookmarks as byte arrays, calculated fields, data sources and data links.
//
// Unlike models that keep a ring of buffers for every visible row, a dataset here holds only
// the active record: views read other rows from the record store by position.
#include "Vmx.Data.Events.h"
#include "Vmx.Data.Fields.h"
#include "Vmx.Data.Params.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace vmx {

class TDLRecData;
class TDataSource;
class TDataLink;
using TRecordBuffer = TDLRecData *;
using TBookmark = QByteArray;

enum TDataSetState {
    dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue,
    dsOldValue, dsCurValue, dsBlockRead, dsInternalCalc, dsOpening
};

enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TDataAction { daFail, daAbort, daRetry };
// loStoredValues: the keys are values as SQLite stores them (see TDLDataSet), matched by their
// storage class as well, so that a key 1 never finds a record holding '1'.
enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2, loStoredValues = 4 };
enum TFilterOption : unsigned { foCaseInsensitive = 1, foNoPartialCompare = 2 };
enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

enum TDataEvent {
    deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange,
    deUpdateRecord, deUpdateState, deCheckBrowseMode
};

// A silent exception: it ends an operation without anything being reported.
class EAbort : public Exception
{
public:
    EAbort() : Exception(QStringLiteral("Operation aborted")) {}
};

// A stream over bytes held in memory, the base of blob streams.
class TMemoryStream
{
public:
    virtual ~TMemoryStream() = default;
    qint64 Read(void *buffer, qint64 count);
    virtual qint64 Write(const void *buffer, qint64 count);
    qint64 Seek(qint64 offset, int origin); // origin 0 begin, 1 current, 2 end
    qint64 Position() const { return m_position; }
    void SetPosition(qint64 position) { Seek(position, 0); }
    qint64 Size() const { return m_data.size(); }
    virtual void SetSize(qint64 size);
    // Cuts the stream at its position.
    virtual void Truncate();
    const QByteArray &Bytes() const { return m_data; }
    QByteArray ReadAll();
    void WriteBytes(const QByteArray &bytes) { Write(bytes.constData(), bytes.size()); }

protected:
    // Makes room for at least `size` bytes; the base grows as QByteArray does.
    virtual void Reserve(qint64 size);
    QByteArray m_data;
    qint64 m_position = 0;
};

// Each notify event is two slots: the std::function hook that code of the data layer sets, and
// the published event of the same name that the binders take over by name; the hook runs first.
class TDataSet : public QObject
{
    Q_OBJECT
    Q_PROPERTY(vmx::TDataSetNotifyEvent BeforeOpen MEMBER FBeforeOpenEvent)
    Q_PROPERTY(vmx::TDataSetNotifyEvent AfterOpen MEMBER FAfterOpenEvent)
    Q_PROPERTY(vmx::TDataSetNotifyEvent BeforeClose MEMBER FBeforeCloseEvent)
    Q_PROPERTY(vmx::TDataSetNotifyEvent AfterClose MEMBER FAfterCloseEvent)
    Q_PROPERTY(vmx::TDataSetNotifyEvent BeforeInsert MEMBER FBeforeInsertEvent)
    Q_PROPERTY(vmx::TDataSetNotifyEvent AfterInsert MEMBER FAfterInsertEvent)
    Q_PROPERTY(vmx::TDataSetNotifyEvent BeforeEdit MEMBER FBeforeEditEvent)
    Q_PROPERTY(vmx::TDataSetNotifyEvent AfterEdit MEMBER FAfterEditEvent)
    Q_PROPERTY(vmx::TDataSetNotifyEvent BeforePost MEMBER FBeforePostEvent)
    Q_PROPERTY(vmx::TDataSetNotifyEvent AfterPost MEMBER FAfterPostEvent)
    Q_PROPERTY(vmx::TDataSetNotifyEvent BeforeCancel MEMBER FBeforeCancelEvent)
    Q_PROPERTY(vmx::TDataSetNotifyEvent AfterCancel MEMBER FAfterCancelEvent)
    Q_PROPERTY(vmx::TDataSetNotifyEvent BeforeDelete MEMBER FBeforeDeleteEvent)
    Q_PROPERTY(vmx::TDataSetNotifyEvent AfterDelete MEMBER FAfterDeleteEvent)
    Q_PROPERTY(vmx::TDataSetNotifyEvent BeforeScroll MEMBER FBeforeScrollEvent)
    Q_PROPERTY(vmx::TDataSetNotifyEvent AfterScroll MEMBER FAfterScrollEvent)
    Q_PROPERTY(vmx::TDataSetNotifyEvent BeforeRefresh MEMBER FBeforeRefreshEvent)
    Q_PROPERTY(vmx::TDataSetNotifyEvent AfterRefresh MEMBER FAfterRefreshEvent)
    Q_PROPERTY(vmx::TDataSetNotifyEvent OnNewRecord MEMBER FOnNewRecordEvent)
    Q_PROPERTY(vmx::TDataSetNotifyEvent OnCalcFields MEMBER FOnCalcFieldsEvent)

public:
    using TNotifyEvent = std::function<void(TDataSet &)>;
    using TErrorEvent = std::function<void(TDataSet &, const Exception &, TDataAction &)>;
    using TFilterRecordEvent = std::function<void(TDataSet &, bool &accept)>;

    explicit TDataSet(QObject *owner = nullptr);
    // Descendants close the dataset in their own destructor (the close hooks are virtual).
    ~TDataSet() override;

    // ---- Fields and definitions
    TFields &Fields() { return m_fields; }
    const TFields &Fields() const { return m_fields; }
    TFieldDefs &FieldDefs() { return *m_fieldDefs; }
    TIndexDefs &IndexDefs() { return m_indexDefs; }
    TField *FindField(const QString &name) const { return m_fields.FindField(name); }
    TField *FieldByName(const QString &name) const { return m_fields.FieldByName(name); }
    int FieldCount() const { return m_fields.Count(); }
    // True while the fields were created from the definitions at open (and go at close).
    bool DefaultFields() const { return m_defaultFields; }
    // Builds the field definitions now (from the source, without opening).
    void UpdateFieldDefs();
    void CreateFieldsFromDefs();

    // ---- Opening and closing
    bool Active() const { return m_state != dsInactive && m_state != dsOpening; }
    void SetActive(bool active);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    TDataSetState State() const { return m_state; }
    bool Modified() const { return m_modified; }

    // ---- Navigation
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    int MoveBy(int distance);
    bool Bof() const { return m_bof; }
    bool Eof() const { return m_eof; }
    bool IsEmpty() const;
    virtual int RecordCount();
    virtual int RecNo();
    virtual void SetRecNo(int value);
    // Re-reads the active record around the cursor.
    void Resync();
    void Refresh();
    void CheckBrowseMode();
    void UpdateCursorPos();

    // ---- Editing
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    virtual bool CanModify();
    void UpdateRecord();

    // ---- Bookmarks
    virtual TBookmark GetBookmark();
    void GotoBookmark(const TBookmark &bookmark);
    virtual bool BookmarkValid(const TBookmark &bookmark);
    virtual int CompareBookmarks(const TBookmark &a, const TBookmark &b);

    // Resolves ";"-separated field names (separators inside double quotes or brackets do not
    // split; names are trimmed and unquoted); a missing name raises "Field '%s' not found".
    virtual void GetFieldList(std::vector<TField *> &list, const QString &fieldNames) const;

    // ---- Searching
    virtual bool Locate(const QString &keyFields, const Value &keyValues, unsigned options);
    // Whether the field's value in the current record is this very text, kept as text in a
    // column of another type: set back as it is, it changes nothing (a number or date field
    // would otherwise read blank text as NULL, and other text not at all).
    virtual bool HoldsText(const TField *field, const QString &text)
    {
        Q_UNUSED(field);
        Q_UNUSED(text);
        return false;
    }
    // Whether a date or time typed into the field may be stored as the text typed, as a column
    // of SQLite's keeps it (a time with a fraction of its seconds as many digits as it was
    // given), rather than as the value the field reads it as.
    virtual bool KeepsTypedDateText(const TField *field) const
    {
        Q_UNUSED(field);
        return false;
    }
    virtual Value Lookup(const QString &keyFields, const Value &keyValues, const QString &resultFields);

    // ---- Filtering
    const QString &Filter() const { return m_filterText; }
    virtual void SetFilterText(const QString &text);
    bool Filtered() const { return m_filtered; }
    virtual void SetFiltered(bool filtered);
    unsigned FilterOptions() const { return m_filterOptions; }
    virtual void SetFilterOptions(unsigned options);
    TFilterRecordEvent OnFilterRecord;

    // ---- Controls
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }
    // Record buffers the data links ask for (at least 1).
    int DataLinkBufferCount() const;
    // A control showing the dataset (a grid's open cell editor) may hold input it has not
    // handed to the record yet. That input is a pending edit, as the record's own edit state
    // is, for every question asked before a close or a run; rows read again meanwhile leave it
    // alone, and it goes to the record it was typed for.
    bool ControlsHoldInput() const;
    // The record is being edited or inserted, or a control holds input for it.
    bool EditPending() const;
    // The controls hand their input to its record, which goes into edit state for it, and the
    // edit is posted (cancelled when it changed nothing).
    void PostPendingEdit();
    // The controls drop their input and the record's edit is cancelled.
    void CancelPendingEdit();
    // A control came to hold input, or stopped: the other controls (a navigator's Post and
    // Cancel) follow.
    void ControlInputChanged();

    // ---- Field values (used by the fields)
    virtual bool GetFieldData(const TField *field, Value *value) = 0;
    void SetFieldData(TField *field, const Value *value);
    virtual std::unique_ptr<TMemoryStream> CreateBlobStream(TField *field, TBlobStreamMode mode);
    // Fetches the record as it is stored (before the pending edit) and reads the field from it.
    Value GetOldFieldValue(const TField *field);
    void DataEvent(TDataEvent event, const void *info = nullptr);
    // The class that creates a field of the type; empty for unsupported types.
    virtual TFieldFactory GetFieldClass(TFieldType type);
    // Fields are added and removed only while the dataset is closed (or opening).
    void CheckFieldListChange() const { CheckInactive(); }

    // ---- Events
    bool AutoCalcFields = true;
    TNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll, BeforeRefresh, AfterRefresh;
    TNotifyEvent OnNewRecord, OnCalcFields;
    TErrorEvent OnEditError, OnPostError, OnDeleteError;
    // The published events (see the class comment).
    vmx::TDataSetNotifyEvent FBeforeOpenEvent;
    vmx::TDataSetNotifyEvent FAfterOpenEvent;
    vmx::TDataSetNotifyEvent FBeforeCloseEvent;
    vmx::TDataSetNotifyEvent FAfterCloseEvent;
    vmx::TDataSetNotifyEvent FBeforeInsertEvent;
    vmx::TDataSetNotifyEvent FAfterInsertEvent;
    vmx::TDataSetNotifyEvent FBeforeEditEvent;
    vmx::TDataSetNotifyEvent FAfterEditEvent;
    vmx::TDataSetNotifyEvent FBeforePostEvent;
    vmx::TDataSetNotifyEvent FAfterPostEvent;
    vmx::TDataSetNotifyEvent FBeforeCancelEvent;
    vmx::TDataSetNotifyEvent FAfterCancelEvent;
    vmx::TDataSetNotifyEvent FBeforeDeleteEvent;
    vmx::TDataSetNotifyEvent FAfterDeleteEvent;
    vmx::TDataSetNotifyEvent FBeforeScrollEvent;
    vmx::TDataSetNotifyEvent FAfterScrollEvent;
    vmx::TDataSetNotifyEvent FBeforeRefreshEvent;
    vmx::TDataSetNotifyEvent FAfterRefreshEvent;
    vmx::TDataSetNotifyEvent FOnNewRecordEvent;
    vmx::TDataSetNotifyEvent FOnCalcFieldsEvent;

    TRecordBuffer ActiveBuffer() const { return m_recordCount > 0 ? m_buffer : nullptr; }
    // Changes whenever the active buffer is filled with another record (or a new one), so a
    // holder of the buffer can tell that its record is gone.
    quint64 ActiveRecordGeneration() const { return m_generation; }
    TRecordBuffer CalcBuffer() const { return m_calcBuffer; }
    // Some field of the open dataset is calculated.
    bool HasCalcFields() const { return m_hasCalcFields; }

protected:
    // A descendant whose source describes its columns more fully gives its own definition list
    // (from its constructor, before any definition exists).
    void SetFieldDefsClass(std::unique_ptr<TFieldDefs> fieldDefs) { m_fieldDefs = std::move(fieldDefs); }

    // ---- Hooks a dataset supplies
    virtual TRecordBuffer AllocRecordBuffer() = 0;
    virtual void FreeRecordBuffer(TRecordBuffer &buffer) = 0;
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual bool IsCursorOpen() const = 0;
    virtual void InternalInitFieldDefs() = 0;
    virtual void InternalHandleException();
    virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
    virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
    virtual void InternalPost() = 0;
    virtual void InternalDelete() = 0;
    virtual void InternalEdit() {}
    virtual void InternalInsert() {}
    virtual void InternalCancel() {}
    virtual void InternalRefresh() {}
    // Called by MoveBy before it moves the cursor: the last moment a dataset may read its rows
    // again (Refresh) before the rows the move leads to are shown.
    virtual void BeforeMoveBy(int /*distance*/) {}
    virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
    virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
    virtual TBookmark GetBookmarkData(TRecordBuffer buffer) = 0;
    virtual void SetBookmarkData(TRecordBuffer buffer, const TBookmark &bookmark) = 0;
    virtual void InternalGotoBookmark(const TBookmark &bookmark) = 0;
    virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
    virtual void InternalSetFieldData(TField *field, const Value *value) = 0;
    virtual void ClearCalcFields(TRecordBuffer buffer);
    virtual void DoAfterOpen();
    virtual void DoBeforeClose();
    virtual void DoAfterPost();
    virtual void DoOnNewRecord();

    // ---- Services for descendants
    void SetState(TDataSetState state);
    TDataSetState SetTempState(TDataSetState state);
    void RestoreState(TDataSetState state);
    void CheckActive() const;
    void CheckInactive() const;
    void CheckCanModify();
    void CheckRequiredFields();
    void BindFields(bool binding);
    void DestroyFields();
    void CalculateFields(TRecordBuffer buffer);
    void GetCalcFields(TRecordBuffer buffer);
    void ClearBuffers();
    void DoBeforeScroll() { fire(BeforeScroll); }
    void DoAfterScroll() { fire(AfterScroll); }
    // Runs op; on a database error asks the error event whether to fail, abort or retry.
    void CheckOperation(const std::function<void()> &op, const TErrorEvent &handler);
    // Fetches into the active buffer and remembers that the cursor stands on it.
    TGetResult FetchActive(TGetMode mode);
    void CursorPosChanged() { m_cursorOnActive = false; }
    // Runs the hook, then the published event of the same name.
    void fire(const TNotifyEvent &event);
    void SetModified(bool modified) { m_modified = modified; }
    void SetBookmarkSize(int size) { m_bookmarkSize = size; }
    int BookmarkSize() const { return m_bookmarkSize; }
    void SetBof(bool bof) { m_bof = bof; }
    void SetEof(bool eof) { m_eof = eof; }

private:
    friend class TDataSource;
    void OpenCursor();
    void CloseCursor();
    void DoInternalOpen();
    void BeginInsertAppend();
    void EndInsertAppend();
    void AddDataSource(TDataSource *source);
    void RemoveDataSource(TDataSource *source);
    // The active links of the dataset's sources whose controls hold input.
    std::vector<TDataLink *> linksHoldingInput() const;

    TFields m_fields;
    std::unique_ptr<TFieldDefs> m_fieldDefs = std::make_unique<TFieldDefs>();
    TIndexDefs m_indexDefs;
    std::vector<TDataSource *> m_dataSources;
    TDataSetState m_state = dsInactive;
    TDataSetState m_disableState = dsInactive;
    TDataEvent m_enableEvent = deDataSetChange;
    TRecordBuffer m_buffer = nullptr;
    TRecordBuffer m_spare = nullptr; // fetches land here and swap in when they succeed
    TRecordBuffer m_calcBuffer = nullptr;
    int m_recordCount = 0; // filled buffers: 0 or 1
    quint64 m_generation = 0;
    int m_disableCount = 0;
    int m_bookmarkSize = 0;
    QString m_filterText;
    unsigned m_filterOptions = 0;
    bool m_filtered = false;
    bool m_bof = true;
    bool m_eof = true;
    bool m_modified = false;
    bool m_defaultFields = false;
    bool m_cursorOnActive = false;
    bool m_hasCalcFields = false;
};

// Connects data links (grids, editors, master links) to a dataset.
class TDataSource : public QObject
{
public:
    explicit TDataSource(QObject *owner = nullptr);
    ~TDataSource() override;

    TDataSet *DataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet *dataSet);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    bool AutoEdit = true;
    TDataSetState State() const { return m_state; }
    // Puts the dataset into edit state when AutoEdit allows and it is browsing.
    void Edit();

    std::function<void(TDataSource &)> OnStateChange;
    std::function<void(TDataSource &, TField *)> OnDataChange;
    std::function<void(TDataSource &)> OnUpdateData;

private:
    friend class TDataSet;
    friend class TDataLink;
    void DataEvent(TDataEvent event, const void *info);
    void NotifyDataLinks(TDataEvent event, const void *info);
    void AddDataLink(TDataLink *link);
    void RemoveDataLink(TDataLink *link);

    TDataSet *m_dataSet = nullptr;
    std::vector<TDataLink *> m_links;
    TDataSetState m_state = dsInactive;
    bool m_enabled = true;
};

// A consumer of a dataset's notices. Descendants override the notices they care about.
class TDataLink
{
public:
    TDataLink();
    virtual ~TDataLink();

    TDataSource *DataSource() const { return m_dataSource; }
    void SetDataSource(TDataSource *source);
    TDataSet *DataSet() const;
    bool Active() const { return m_active; }
    bool Editing() const { return m_editing; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly);
    // How many record buffers this link would like the dataset to consider (visible rows).
    int BufferCount() const { return m_bufferCount; }
    void SetBufferCount(int count);
    int ActiveRecord() const { return 0; }
    int RecordCount() const;
    bool Edit();
    void UpdateRecord();
    // Marks that the link holds a change to write back on UpdateData.
    void Modified() { m_modified = true; }
    // Input the link's control holds and has not handed to the record yet; UpdateRecord hands
    // it over.
    virtual bool HoldsInput() const { return false; }
    // Drops that input: the control shows the record's value again.
    virtual void DiscardInput() {}
    // A control of the dataset came to hold input, or stopped (see ControlsHoldInput).
    virtual void InputChanged() {}

protected:
    virtual void ActiveChanged() {}
    // The link's data source came to show another dataset (or none), open or not: a dataset
    // still closed reads its first rows before the link hears that it is active.
    virtual void DataSetReplaced() {}
    virtual void CheckBrowseMode() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int distance) { DataSetChanged(); }
    virtual void EditingChanged() {}
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void RecordChanged(TField *field) {}
    virtual void UpdateData() {}

private:
    friend class TDataSource;
    void DataEvent(TDataEvent event, const void *info);
    void UpdateState();

    QPointer<TDataSource> m_dataSource;
    int m_bufferCount = 1;
    bool m_active = false;
    bool m_editing = false;
    bool m_readOnly = false;
    bool m_updating = false;
    bool m_modified = false;
};

// The link a detail dataset keeps to its master: on every change of the master's current
// record it calls OnMasterChange; when the master closes, OnMasterDisable.
class TMasterDataLink : public TDataLink
{
public:
    explicit TMasterDataLink(TDataSet *detail) : m_detail(detail) {}
    TDataSet *DetailDataSet() const { return m_detail; }
    const QString &FieldNames() const { return m_fieldNames; }
    void SetFieldNames(const QString &names);
    // The master's fields named by FieldNames, resolved while the master is open.
    const std::vector<TField *> &Fields() const { return m_masterFields; }

    std::function<void()> OnMasterChange;
    std::function<void()> OnMasterDisable;

protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    void LayoutChanged() override;
    void RecordChanged(TField *field) override;

private:
    void UpdateFields();
    TDataSet *m_detail;
    QString m_fieldNames;
    std::vector<TField *> m_masterFields;
};

template <class F>
F *CreateField(TDataSet &dataSet, const QString &name, int size)
{
    auto field = std::make_unique<F>();
    field->SetFieldName(name);
    if (size > 0)
        field->SetSize(size);
    return static_cast<F *>(dataSet.Fields().Add(std::move(field)));
}

} // namespace vmx
