#pragma once
// The dataset base of the in-house data library: cursor, buffers, bookmarks, filtering,
// locating and editing over a record store. Descendants supply the store (and, for database
// rows, the write-back of posted records).
#include "Vmx.DataSet.Data.h"

#include <functional>
#include <memory>
#include <vector>

namespace vmx {

class TDLDataSet;

// The name of the column that shows each row's number: a calculated field of this name is
// filled with the number of the row it is read for, and, being calculated, is never written
// back. Saved column lists name it too.
const QString &RecordNumberFieldName();
bool IsRecordNumberField(const TField *field);

// A bookmark that does not resolve to a record.
class EBookmarkError : public EDatabaseError
{
public:
    using EDatabaseError::EDatabaseError;
};

// The filter language as the dataset uses it. The language module supplies the factory when
// it starts; the dataset hands its hooks to every expression it creates.
class TDLFilterExpression
{
public:
    struct Hooks
    {
        // The value of a named identifier (a field of the dataset).
        std::function<void(const QString &ident, Value &value)> identifier;
        // Optional, for speed: binds an identifier once to a position (-1: it stays with
        // `identifier`), whose value `boundIdentifier` then reads for each record.
        std::function<int(const QString &ident)> bindIdentifier;
        std::function<void(int position, Value &value)> boundIdentifier;
        // LIKE as the dataset's source decides it; Result is left alone when it cannot tell.
        std::function<void(const Value &source, const Value &pattern, bool &result)> like;
    };
    virtual ~TDLFilterExpression();
    virtual void SetText(const QString &text) = 0;
    virtual Value Execute() = 0;
    virtual void SetCaseInsensitive(bool caseInsensitive) = 0;
    virtual void SetDateFormat(const QString &format) = 0;
    virtual void SetTimeFormat(const QString &format) = 0;
    virtual void SetDecimalSeparator(QChar separator) = 0;
    // The positions bindIdentifier gave no longer hold; the next Execute binds again.
    virtual void UnbindIdentifiers() {}
};

using TDLFilterExpressionFactory = std::function<std::unique_ptr<TDLFilterExpression>(TDLFilterExpression::Hooks)>;
void SetFilterExpressionFactory(TDLFilterExpressionFactory factory);

class TDLDataSet : public TDataSet
{
public:
    explicit TDLDataSet(QObject *owner = nullptr);
    ~TDLDataSet() override;

    // ---- Properties
    int FilteredCount();
    int FilteredRecNo();
    int UnfilteredCount() { return GetUnfilteredCount(); }
    int UnfilteredRecNo() { return GetUnfilteredRecNo(); }
    bool ServerFilter() { return GetServerFilter(); }
    const QString &FilterDateFormat() const { return FFilterDateFormat; }
    void SetFilterDateFormat(const QString &format);
    int MaxBlobSize = 0;
    bool CacheBlobs = false;
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }
    const QString &KeyFieldNames() const { return FKeyFieldNames; }
    void SetKeyFieldNames(const QString &names) { FKeyFieldNames = names; }
    const QString &OriginKeyFieldNames() const { return FOriginKeyFieldNames; }
    void SetOriginKeyFieldNames(const QString &names) { FOriginKeyFieldNames = names; }
    bool Initialized() const { return FInitialized; }
    // The store while open (views read rows from it by position), nullptr while closed.
    TDLDataSetData *RecordStore() const { return FRecs.get(); }
    // The store position of the record with this 1-based number (filtered when filtering).
    int StoreIndexOfRecNo(int recNo);

    // ---- Operations of descendants' choice
    virtual void DoCustomLike(const Value &source, const Value &pattern, bool &result);
    virtual void Prepare();
    virtual void Unprepare();
    virtual std::unique_ptr<TDLDataSetData> CreateRecordStore();
    virtual int GetUnfilteredCount();
    virtual int GetUnfilteredRecNo();
    virtual bool GetServerFilter();
    virtual TRecDataClass GetRecordClass();
    virtual void InitializeFields();
    virtual TFieldType DataTypeToSupportedDataType(TFieldType dataType);
    virtual bool Sortable();
    virtual bool ValidRecordCount();
    virtual bool RequestFullData(const TField *field);
    virtual bool HasFullData(const TField *field);
    // RequestFullData can read the field's whole value of a row later: only then may a page
    // leave a long value out.
    virtual bool CanLoadFieldLater(const TField *field);
    // Reads the whole value of the field into Record, which holds only part of it (a long
    // value a page left out), found by the key values Record holds; Record is a copy nobody
    // shows, so nobody is told. False when the value cannot be read again.
    virtual bool LoadWholeValueInto(TDLRecData *record, const TField *field);
    virtual void DiscardData(const TField *field);
    virtual void DiscardData(TFieldTypes fieldTypes);
    virtual QString GetGUIDFieldAsString(const TField *field, bool quote);
    // The field's column stores any type as given (no declared type, or ANY): a number set
    // through a typed setter of a text field stays a number.
    virtual bool ColumnKeepsAnyType(const TField *field) const { Q_UNUSED(field); return false; }
    // A GUID the field's column holds as text, empty when it holds none so: a GUID written into
    // an empty cell takes the form of the column's others rather than the settings' form.
    virtual QString ColumnGuidText(const TField *field) { Q_UNUSED(field); return QString(); }
    virtual void CalcRecordCount();
    // Whether the records know their row numbers: rows read from the end of a result before
    // it was counted do not, and show none.
    virtual bool RowsNumbered() const { return true; }

    // ---- Public operations
    // Notes the key values of the active record, by which the record is found after a post.
    void SavePostedKeyValues();
    // No record is looked for after the post: the one posted stays out of the rows read.
    void ForgetPostedKeyValues()
    {
        FPostedKeyValues.clear();
        FPostedStoredKeys.clear();
    }
    bool Locate(const QString &keyFields, const Value &keyValues, unsigned options) override;
    // The fields' values in the active record as SQLite stores them; empty for a record that is
    // not of SQLite.
    std::vector<Value> StoredValues(const std::vector<TField *> &fields) { return StoredKeyValues(fields); }
    // Whether the active record holds exactly these stored values.
    bool HoldsStoredValues(const std::vector<TField *> &fields, const std::vector<Value> &values)
    {
        return !values.empty() && ActiveRecordMatches(fields, values, loStoredValues);
    }
    Value Lookup(const QString &keyFields, const Value &keyValues, const QString &resultFields) override;
    void CopyRecord(TDataSet &source);
    void CopyRecs(TDataSet &source);
    void AssignFields(const TFields &fields);
    bool GetRawFieldData(const TField *field, QByteArray &data) { return ReadFieldBytes(field, data, false); }
    void SetRawFieldData(TField *field, const QByteArray &data, bool notNull)
    {
        StoreFieldBytes(field, data, notNull, false);
    }
    bool GetNativeFieldData(const TField *field, QByteArray &data) { return ReadFieldBytes(field, data, true); }
    void SetNativeFieldData(TField *field, const QByteArray &data, bool notNull)
    {
        StoreFieldBytes(field, data, notNull, true);
    }
    bool FieldIsNull(const TField *field);
    TBookmark GetBookmarkForRecNo(int recNo);
    void TryGotoBookmark(const TBookmark &bookmark);
    static QString GetFieldAsString(const TField *field, bool quote);
    // The record that field reads and writes use in the dataset's current state.
    static TDLRecData *GetActiveRecData(TDataSet *dataSet);
    TDLRecData *GetActiveRecData();
    // The value of a field in any record of the store (a view reading rows by position), as
    // the field would read it; Null without data.
    Value ReadRecordValue(TDLRecData *record, const TField *field, bool &hasData);
    // While a scope lives, every field read (values, display texts, the actual values of an
    // SQL dataset) reads the given record of the store instead of the active one: a view
    // formats any row as its fields would, without moving the cursor or firing an event.
    class TRecordReadScope
    {
    public:
        TRecordReadScope(TDLDataSet &dataSet, TDLRecData *record);
        ~TRecordReadScope();
        TRecordReadScope(const TRecordReadScope &) = delete;
        TRecordReadScope &operator=(const TRecordReadScope &) = delete;

    private:
        TDLDataSet &m_dataSet;
        TDLRecData *m_previous;
    };

    // While browsing, makes the active record the row at the cursor where it holds another
    // (see ActiveRecordAtCursor): what the fields give (a search, an editor, a command) is then
    // the row the cursor and the views show.
    void FollowCursor();

    // ---- Platform questions answered here
    int RecordCount() override { return FilteredCount(); }
    int RecNo() override { return FilteredRecNo(); }
    void SetRecNo(int value) override;
    bool CanModify() override { return FCanModify && !FReadOnly; }
    TBookmark GetBookmark() override;
    bool BookmarkValid(const TBookmark &bookmark) override;
    int CompareBookmarks(const TBookmark &a, const TBookmark &b) override;
    bool GetFieldData(const TField *field, Value *value) override;
    std::unique_ptr<TMemoryStream> CreateBlobStream(TField *field, TBlobStreamMode mode) override;
    TFieldFactory GetFieldClass(TFieldType type) override;
    void SetFilterText(const QString &text) override;
    void SetFiltered(bool filtered) override;
    void SetFilterOptions(unsigned options) override;

protected:
    // ---- Hooks of the dataset model
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer &buffer) override;
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return FRecs != nullptr; }
    void InternalInitFieldDefs() override;
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
    void InternalFirst() override;
    void InternalLast() override;
    void InternalInitRecord(TRecordBuffer buffer) override;
    void InternalAddRecord(TRecordBuffer buffer, bool append) override;
    void InternalPost() override;
    void InternalDelete() override;
    void InternalEdit() override;
    void InternalRefresh() override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
    void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
    TBookmark GetBookmarkData(TRecordBuffer buffer) override;
    void SetBookmarkData(TRecordBuffer buffer, const TBookmark &bookmark) override;
    void InternalGotoBookmark(const TBookmark &bookmark) override;
    void InternalSetToRecord(TRecordBuffer buffer) override;
    void InternalSetFieldData(TField *field, const Value *value) override;
    void ClearCalcFields(TRecordBuffer buffer) override;
    void DoAfterOpen() override;
    void DoBeforeClose() override;
    void DoAfterPost() override;
    // Puts the cursor on the record just posted, by the key values noted for it, when it is
    // not there already; a search of the whole result when it is not in the rows read.
    virtual void FindPostedRecord();

    // ---- Services for descendants
    std::unique_ptr<TDLRecData> NewRecData();
    void AddRecData(std::unique_ptr<TDLRecData> record, bool append);
    void EnsurePrepared();
    void NotifyRecordUpdated();
    void CheckModifyState();
    bool LocateRecord(const QString &keyFields, const std::vector<Value> &keyValues, unsigned options);
    // Puts the store's cursor back on the active record: false when the store no longer holds
    // it where its bookmark points.
    bool CursorBackOnActiveRecord();
    // Whether the store's record at the cursor is the row the active record holds. Rows read
    // again from a result another connection changed (rows before it deleted, or the row
    // itself) put another row at the cursor's number, while the active record still holds the
    // row read before. A record the store does not hold at the cursor is read for it.
    bool ActiveRecordAtCursor();
    // A row the store now holds at Position moved those after it one on: the rows a filter of
    // the dataset's own keeps are listed so, without reading the others. Whether the row is
    // shown (a filter of the dataset's own passes it, or there is none).
    bool StoreRowInserted(int position);
    // Makes the stored record at Position current when it holds the key values; false, the
    // cursor left alone, when it does not.
    bool GotoStoredRecordWithKeys(int position, const QString &keyFields, const std::vector<Value> &keyValues,
                                  unsigned options = 0);
    // Finds the record with the stored key values first, and only when no record holds them
    // exactly, one whose key reads alike (a record not read again after its post may hold a
    // value of another class than SQLite kept). Here a search of every row; false, the cursor
    // back where it was, when none holds them.
    virtual bool LocateKeyedRecord(const QString &keyFields, const std::vector<Value> &keyValues,
                                   const std::vector<Value> &storedValues);
    // A refresh found the record's row not at Position, its store place before (RecNo, its
    // number): puts the cursor on the row with the key values (Stored: as SQLite stores them,
    // none when unknown), found by LocateKeyedRecord.
    virtual void FindRefreshedRecord(int position, int recNo, const QString &keyFields, const std::vector<Value> &keys,
                                     const std::vector<Value> &stored);

    bool FilterRecord(TDLRecData *record);
    void BeginFiltering();
    void EndFiltering();
    void RecountFiltered();
    bool GotoStoreBookmark(const TBookmark &bookmark);
    bool FilteringActive() const;
    void SetCanModify(bool canModify) { FCanModify = canModify; }
    int CurRec() const { return FCurRec; }
    void SetCurRec(int curRec) { FCurRec = curRec; }
    // A changed filter is applied by reading the rows again, or where they cannot be read again
    // by filtering the ones held.
    virtual void ReopenForFilter();

private:
    // A field a filter identifier is bound to. Where `index` >= 0 the value is read from the
    // record at that position, as the field's own AsVariant reads it, but without looking the
    // position up again for every record; `anyRecord`: whatever the record's class.
    struct TFilterField
    {
        TField *field;
        int index;
        bool anyRecord;
    };
    // The number the record-number column shows for the record; 0 when it has none.
    qint64 RecordNumberOf(TDLRecData *record);
    // Resync after the cursor was put on a record by position or bookmark.
    void ResyncOnRecord();
    bool ReadFieldBytes(const TField *field, QByteArray &data, bool native);
    void StoreFieldBytes(TField *field, const QByteArray &data, bool notNull, bool native);
    TGetResult GetUnfilteredRecord(TRecordBuffer buffer, TGetMode mode);
    void GetFilterIdentifierValue(const QString &ident, Value &value);
    int BindFilterIdentifier(const QString &ident);
    void ReadFilterField(const TFilterField &bound, Value &value);
    // Forgets the fields bound to the filter's identifiers.
    void UnbindFilterFields();
    bool AcceptsStoreRecord(TDLRecData *record);
    bool MatchesKeys(TDLRecData *record, const std::vector<TField *> &fields,
                     const std::vector<Value> &keys, unsigned options);
    // The key field's value in the active record to find that record by again: text whose bytes
    // the record keeps (no valid UTF-8) is those bytes, since such texts may show alike.
    Value KeyValueOf(const TField *field);
    // The key fields' values in the active record as SQLite stores them (their storage class
    // with them), for loStoredValues; empty for a record that is not of SQLite.
    std::vector<Value> StoredKeyValues(const std::vector<TField *> &fields);
    // The key values as records are compared with the fields; false when their counts differ.
    static bool PrepareLocateKeys(const std::vector<TField *> &fields, const std::vector<Value> &keyValues,
                                  unsigned options, std::vector<Value> &keys);
    // The fields KeyFieldNames names; looked up again only when the names or the fields changed.
    const std::vector<TField *> &KeyFields();
    bool ActiveRecordMatches(const std::vector<TField *> &fields, const std::vector<Value> &keys, unsigned options);
    // Bookkeeping of the records that pass the filter, by store position.
    void FilterPositionInserted(int position, bool passes);
    void FilterPositionDeleted(int position);
    void FilterPositionUpdated(int position, bool passes);

    int FCurRec = -1;
    std::unique_ptr<TDLDataSetData> FRecs;
    bool FInitialized = false;
    bool FReadOnly = false;
    QString FKeyFieldNames;
    std::unique_ptr<TDLRecData> FOldBuffer;
    std::unique_ptr<TDLRecData> FScanBuffer;
    // A copy of the record a filter judges, holding the whole values the record holds only
    // part of; WholeOf is the record it copies during one FilterRecord, else nullptr.
    std::unique_ptr<TDLRecData> FWholeBuffer;
    const TDLRecData *FWholeOf = nullptr;
    TDLRecData *FFilterBuffer = nullptr;
    TDLRecData *FReadRecord = nullptr; // see TRecordReadScope
    bool FFiltering = false;
    std::unique_ptr<TDLFilterExpression> FExpr;
    // The fields the filter's identifiers are bound to, by position.
    std::vector<TFilterField> FFilterFields;
    QString FFilterDateFormat = QStringLiteral("yyyy-mm-dd");
    int FFilteringCount = 0;
    QString FOriginKeyFieldNames;
    std::vector<Value> FPostedKeyValues;
    std::vector<Value> FPostedStoredKeys;
    // What KeyFields found: the names it was asked for, each field's name as they give it.
    QString FKeyFieldsOf;
    QStringList FKeyFieldsNames;
    std::vector<TField *> FKeyFields;
    std::vector<int> FPassing; // sorted store positions of the records that pass the filter
    bool FPassingValid = false;
    bool FCanModify = true;
};

} // namespace vmx
