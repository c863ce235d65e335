#pragma once
// The dataset over the rows of one SQL statement run on a connection. Rows are paged in from
// one statement kept prepared between pages; the result columns are traced to their tables so
// that a single-table result gets a hidden rowid column and can be edited through its key.
#include "Vmx.DataSet.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.RecordLoader.h"
#include "Vmx.SQLite3.WriteBack.h"
#include "Vmx.SQLiteParser.h"

#include <QHash>

#include <memory>
#include <optional>

namespace vmx {

// The hidden rowid column's name for a table of a schema, with the running number of the
// columns added to one statement.
QString HiddenRowIDColumnName(const QString &schema, const QString &table, int number);
// Whether a field is such a column (by its name and visibility).
bool IsHiddenRowIDField(const TField *field);
// The start of the names of parameters the program adds to a statement of Text: Base,
// lengthened until Text holds it nowhere, so that none of them is a parameter of the text's own.
QString UnusedParamPrefix(const QString &Text, const QString &Base);

class TDLSQLiteDatabase;
class TParams;

// The names a dataset gives the result columns of Statement when one differs from SQLite's own
// (a repeated name: "a", "a_1"); none when every name is SQLite's, or when Statement does not
// compile.
QStringList RenamedResultColumns(TDLSQLiteDatabase &Database, const QString &Statement);
// A SELECT of every row of Statement with its result columns, by position, under Names; a WHERE
// or an ORDER BY may follow it. Where names repeat, a SELECT over Statement as a subquery would
// read SQLite's names for them ("a:1", a random one from the sixth "a" on), which no field has,
// and "a_1" might be another column's name there.
QString ResultUnderNames(const QString &Statement, const QStringList &Names);

class TDLBufferedData;

// What a field's value shows as depends on, taken from the field once, so that a thread that
// holds no field can tell what a stored value shows as (see ShownValueText).
struct TShownValueForm
{
    TFieldType Type = ftUnknown;
    // A float field's display format, where it pads its digits.
    QString FloatFormat;
    // A currency field's declared scale; -1 for the locale's own.
    int CurrencyDecimals = -1;
};
// The text a value stored as SQLite's Storage class shows as in a field of Form, as
// TDLSQLDataSet::GetActualDisplayValue gives it; none where the field itself must say, under
// the settings (a number in a date or time column).
std::optional<QString> ShownValueText(const TShownValueForm &Form, int Storage, const Value &Stored);

class TDLSQLDataSet : public TDLDataSet, public ISQLiteActualValues, public ISQLiteDatabaseClient
{
public:
    explicit TDLSQLDataSet(QObject *owner = nullptr);
    ~TDLSQLDataSet() override;

    // A sorted result without a key, of at most this many columns, reads its first page by a
    // sort that keeps only that page, with every column after the user's order; a wider one is
    // sorted whole before its first row shows.
    static constexpr int MaxTieBreakColumns = 64;

    // ---- Properties
    TDLSQLiteDatabase *Database() const { return FDatabase; }
    // Another connection cancels a pending edit, closes the dataset and moves the free notice.
    void SetDatabase(TDLSQLiteDatabase *database);
    const QString &OrderClause() const { return FOrderClause; }
    void SetOrderClause(const QString &value);
    // The statement the first page in Order's order is read by, prepared and bound: the cost
    // of such a read is almost all in its first step, which a caller may take apart from the
    // window (TSQLiteReadApart) before offering the statement back. Null when the dataset reads
    // no rows; raises what SQLite says of an order it refuses. Text: the text prepared.
    std::unique_ptr<TSQLiteSQLHandle> PrepareFirstPage(const QString &Order, QString &Text);
    // The same in the dataset's order, for the rows from Offset on: past the first page, a read
    // of every row of the result, whose rows before Offset are stepped past.
    std::unique_ptr<TSQLiteSQLHandle> PrepareFetchFrom(int Offset, QString &Text);
    // The next read of rows whose text is Text, from a row at or after the one Handle stands on
    // (the rows it stepped past, TSQLiteSQLHandle::SteppedRows), reads Handle instead of
    // preparing its own; taken once. A null handle withdraws an offer not taken.
    void OfferFetch(std::unique_ptr<TSQLiteSQLHandle> Handle, const QString &Text);
    // The statement that reads the window of rows from Start, Start being where the store is
    // about to read its next window (TDLBufferedData::WindowStartFor), to be stepped apart from
    // the window: Skip rows past, then Keep rows copied (TSQLiteReadApart), so that the read
    // of the window afterwards steps SQLite over nothing. Where the fetch statement stands
    // where that read goes on from, it is that statement, lent (Lent, Skip 0; TakeBackFetch
    // returns it); else a new one, offered back as PrepareFetchFrom's is (OfferFetch with
    // Text): the rows from Start, or for the window that ends at the result's last row, the
    // rows backwards from there (as LoadWindowFromEnd reads them). Null under a filter of the
    // dataset's own, whose test of each row only the program can make, and where the rows
    // changed since the last page was read (LoadRecords then reads them again as it must).
    std::unique_ptr<TSQLiteSQLHandle> PrepareWindow(int Start, qint64 &Skip, int &Keep, QString &Text, bool &Lent);
    // Whether the statement read tests its rows by a condition (a WHERE or a HAVING anywhere in
    // it, the filter row's among them): one that passes few rows spreads them over the rows it
    // tests, and a window of them near the rows read may cost a pass over most of a table.
    bool TestsEachRow() const;
    // The lent fetch statement, with its rows copied ahead, back as the fetch statement; false,
    // the handle dropped, when the rows were read afresh meanwhile.
    bool TakeBackFetch(std::unique_ptr<TSQLiteSQLHandle> Handle);
    // The statement of the first page an open under the filter Filter (no filter when empty)
    // would read, in the order kept across it, prepared and bound with the filter's values but
    // not stepped: where the filter passes few rows, the first step scans most of the table, and
    // a caller may take it apart from the window before offering the statement back (OfferFetch
    // with Text) and setting the filter, whose open then reads it. Null where SQLite would not
    // run the filter (the dataset filters its rows itself) or refuses the statement.
    std::unique_ptr<TSQLiteSQLHandle> PrepareFilteredFirstPage(const QString &Filter, QString &Text);
    // The result's last page read by its order turned around (`… limit N`), prepared and
    // bound: its first step, which sorts every row under an order the user chose, may be taken
    // apart from the window before ShowLastPage reads it. Null where the rows have no order
    // that can be turned around (ReversedFetchText), a filter of the dataset's own passes over
    // rows, or a row is being inserted.
    std::unique_ptr<TSQLiteSQLHandle> PrepareLastPage();
    // Holds the rows of Handle (PrepareLastPage's) as the result's last rows, in its order, and
    // puts the cursor on the last. Where the number of rows is not known (or another
    // connection changed the rows since it was), they stand unnumbered until NumberLastRows.
    void ShowLastPage(std::unique_ptr<TSQLiteSQLHandle> Handle);
    // The rows held are the result's last, whose numbers are not known yet: nothing before
    // them is held, and a read of other rows reads the result afresh from its first row.
    bool LastRowsUnnumbered() const { return FLastRowsUnnumbered; }
    bool RowsNumbered() const override { return !FLastRowsUnnumbered; }
    // One row, the number of rows of the result, prepared and bound: the count whose first
    // step may be taken apart from the window. Where SQLite does not take the result as a
    // subquery, the result's own statement, counting by steps (TSQLiteSQLHandle::CountsBySteps)
    // if it changes nothing. Null where neither compiles.
    std::unique_ptr<TSQLiteSQLHandle> PrepareCount();
    // Counted (PrepareCount's, stepped) numbers the unnumbered last rows, the cursor on the
    // last. False, the rows left unnumbered, when the count is not theirs: a step that gave no
    // count, or another connection (or this one) changed the rows since they were read.
    bool NumberLastRows(std::unique_ptr<TSQLiteSQLHandle> Counted);
    // Counted (PrepareCount's, stepped) makes the number of rows known, as a count on this
    // thread does, with the files' change counters of the count's own read (so that what reads
    // from the end later knows whether the rows are still those counted); AfterCount follows.
    // False, nothing changed, when the step gave no count.
    bool TakeCount(std::unique_ptr<TSQLiteSQLHandle> Counted);
    // Whether the number of rows is known and nothing changed the rows since they were counted,
    // as this connection's statements now see them.
    bool EndStillKnown() const;
    // A move to the last row where PrepareLastPage has none: once the rows are counted and
    // still so (EndStillKnown), the statement of the rows in the dataset's order, prepared and
    // bound, that stands where the last page begins once stepped past Skip rows; offered (OfferFetch
    // with Text) to the move, which then reads that page alone. Null where the count is not
    // known, a filter of the dataset's own passes over rows (only the program's test of each
    // row tells which pass), or a row is being inserted.
    std::unique_ptr<TSQLiteSQLHandle> PrepareLastPageForward(qint64 &Skip, QString &Text);
    // A filter of the dataset's own decides which rows pass: SQLite cannot count them.
    bool OwnFilterActive() const { return FilteringActive(); }
    // Where set and answering true, the count a read asks for with RecordCounting (LoadRecords)
    // is left to the caller, to be run apart from the window (PrepareCount, stepped, then
    // TakeCount) instead of inside the read; it is called from inside the read, and only queues.
    // Unset, or answering false, the read counts on its own thread, served.
    std::function<bool(TDLSQLDataSet &)> OnCountWanted;
    // A read asked for the count and left it to OnCountWanted; none came since.
    bool CountWanted() const { return FCountWanted; }
    // The number of rows became known by TakeCount: what shows it follows.
    TNotifyEvent AfterCount;
    bool SmartBuffering() const { return FSmartBuffering; }
    void SetSmartBuffering(bool value);
    bool RefreshAfterPost = true;
    bool AllowPreprocess = true;
    bool RecordCounting = false;
    bool InsertNulls = false;
    // Keeps OrderClause across exactly one close and open.
    bool KeepOrderClause = false;
    // Counts the closes that gave the rows up rather than reading them again: those whose
    // order was not kept (a new statement, the dataset's source changed or dropped). Work on
    // the rows begun before such a close has nothing left to do once it came.
    quint64 RowsGeneration() const { return FRowsGeneration; }

    // A run of posts that ends with a refresh (a paste, many cells set at once): until the
    // matching EndBulkPosts an insert writes its row and leaves the rows read so far as they
    // are (the row joins no window and is not read back), so that a post costs its statement
    // and not a fetch of the rows around it. The new rows show with the refresh, which is the
    // caller's. Edits are kept in the window as always. Nests.
    void BeginBulkPosts()
    {
        if (FBulkPosts++ == 0)
            FBulkCookiesNoted = false;
    }
    void EndBulkPosts();
    bool InBulkPosts() const { return FBulkPosts > 0; }
    // Within bulk posts, an insert that the table ignored (ON CONFLICT IGNORE, a trigger's
    // RAISE(IGNORE)) is counted in IgnoredInserts instead of raising, as SQLite's INSERT of
    // many rows passes over such a row and keeps the others.
    bool PassIgnoredInserts = false;
    qint64 IgnoredInserts = 0;
    // Within bulk posts: inserts a row that no record holds, Values being what the actual values
    // of Fields (fields of this dataset) would be, as a post of a record holding them would
    // insert it. For many rows, which a record and a post each would cost more than their
    // statements.
    void InsertValues(const std::vector<const TField *> &Fields, const std::vector<Value> &Values);

    const QString &SQLStr() const { return FSQLStr; }
    virtual void SetSQLStr(const QString &value);
    // The next open, and the field definitions read before it, take this statement, compiled
    // from the dataset's text already (by a script run), instead of compiling the text again.
    // A change of the text forgets it.
    void SetCompiled(std::unique_ptr<TSQLiteSQLHandle> Compiled);
    // The statement an open of the compiled one (SetCompiled) will read its rows from (the
    // rewrite with the row ids, or the compiled statement itself), compiled and bound but not
    // stepped, so that its first step, which may sort every row, is taken apart before Open
    // (SetPendingStep with its result); nullptr when the open is to decide alone.
    TSQLiteSQLHandle *PrepareReadAhead();
    // The statement PrepareReadAhead gave was stepped once, with this result.
    void ReadAheadStepped(int Result);
    bool Aborted() const { return FAborted; }
    void SetAborted(bool value) { FAborted = value; }
    // The user stopped the last post's search for its row: the cursor stands on the first
    // rows (see FindAfterPost), and a move that was to follow the post is not to read more.
    bool PostSearchStopped() const { return FPostSearchStopped; }
    // Rows known so far, kept by the paged store (0 without one).
    int LastRecNo() const;
    void SetLastRecNo(int value);
    bool EofReached() const { return FEofReached; }
    void SetEofReached(bool value) { FEofReached = value; }

    // The analysis of the open statement.
    const QString &InternalTableName() const { return FInternalTableName; }
    // The active record's row as it was read, and whether the table still holds it so, as a
    // post of it judges: another connection may have changed it, or put another row under its
    // key. A command over many records takes each row as it visits them and judges them later.
    TSQLiteWriteBack::TRowAsRead RecordAsRead();
    bool TableHoldsRowAsRead(const TSQLiteWriteBack::TRowAsRead &Row);
    // The same of Count rows at once; false also where they cannot be judged together.
    bool TableHoldsRowsAsRead(const TSQLiteWriteBack::TRowAsRead *Rows, size_t Count);
    const QString &CurrentSQL() const { return FCurrentSQL; }
    TFieldInfoRecs &FieldInfoRecs() { return FFieldInfoRecs; }
    TTableInfoRecs &TableInfoRecs() { return FTableInfoRecs; }
    qint64 LastRecordLoaded() const { return FLastRecordLoaded; }

    // Fetches one page of rows into the store.
    void LoadRecords(int offset, int limit) { LoadRecords(offset, limit, false); }

    QString GetDeclaredType(const TField *field) const;
    Value GetActualValue(const TField *field) override;
    // Sets the field of the record being edited or inserted to the value as SQLite is to store
    // it (see TDLSQLiteRecData::SetActualValue): no conversion by the field's type.
    void SetActualValue(TField *field, const Value &value);
    Value GetActualOldValue(const TField *field) override;
    void GetWholeOldValues(const std::vector<const TField *> &fields, std::vector<std::optional<Value>> &values) override;
    QString GetActualDisplayValue(const TField *field);
    TShownValueForm ShownValueForm(const TField *field) const;
    // The statement of every row of the result, in the order and under the filter the rows show
    // in, prepared and bound: a walk through all of them (a search) apart from the window, whose
    // row numbers are the rows' places among those shown where no filter of the dataset's own
    // passes over rows. Null where it does not compile.
    std::unique_ptr<TSQLiteSQLHandle> PrepareAllRows(QString &Text);
    // The field's column in such a statement; -1 where none fills it.
    int ResultColumnOf(const TField *field);
    // GetActualDisplayValue of the active record, but of a stored text (or a blob's literal)
    // longer than maxChars characters only the first maxChars, followed by an ellipsis: all a
    // cell can paint of it, without copying megabytes for each cell, and without reading a
    // value the page left out. Never a value to edit, copy or compare. GetActualDisplayValue
    // reads such a value whole.
    QString GetDisplayValueStart(const TField *field, qsizetype maxChars);

    // The table whose columns give required and generated flags to the field definitions;
    // empty for a query (a table dataset names its table).
    virtual QString FieldDefsTableName() const { return QString(); }
    // The data source whose current record this dataset follows; nullptr for none.
    virtual TDataSource *MasterDataSource() const { return nullptr; }

    // ---- Overrides of the dataset base
    bool Sortable() override;
    bool ValidRecordCount() override { return FEofReached; }
    void CalcRecordCount() override;
    bool RequestFullData(const TField *field) override;
    bool CanLoadFieldLater(const TField *field) override;
    bool LoadWholeValueInto(TDLRecData *record, const TField *field) override;
    bool HoldsText(const TField *field, const QString &text) override;
    bool KeepsTypedDateText(const TField *) const override { return true; }
    TFieldType DataTypeToSupportedDataType(TFieldType dataType) override;
    QString GetGUIDFieldAsString(const TField *field, bool quote) override;
    bool ColumnKeepsAnyType(const TField *field) const override;
    QString ColumnGuidText(const TField *field) override;
    void DoCustomLike(const Value &source, const Value &pattern, bool &result) override;
    std::unique_ptr<TDLDataSetData> CreateRecordStore() override;
    TRecDataClass GetRecordClass() override;
    void InitializeFields() override;
    int GetUnfilteredCount() override;

protected:
    // "Circular reference" when following source would lead, through the masters of the SQL
    // datasets on the way, back to this dataset.
    void CheckMasterSource(TDataSource *source) const;
    // Called with the prepared fetch statement before rows are stepped.
    virtual void BindStatement(TSQLiteSQLHandle *handle);
    // The text the dataset would open under the filter Filter (none when empty), Values being
    // the values its condition names; empty where SQLite would not run the filter, or where
    // the dataset writes no filter into its text.
    virtual QString FilteredSQL(const QString &Filter, TParams &Values);
    // Binds a statement of a FilteredSQL text as BindStatement binds the dataset's own, with
    // Values for the filter's.
    virtual void BindFiltered(TSQLiteSQLHandle *handle, const TParams &Values);

    void InternalOpen() override;
    void InternalClose() override;
    void DoBeforeClose() override;
    void InternalRefresh() override;
    void InternalInitFieldDefs() override;
    void InternalFirst() override;
    void InternalLast() override;
    void InternalPost() override;
    void InternalDelete() override;
    void InternalCancel() override;
    void DoAfterPost() override;
    void FindPostedRecord() override;
    // In the window read last, then in the window where SQLite puts the row, asked by its key
    // as stored: a few windows, however long the result. False when neither holds it (or the
    // dataset's own filter passes over it there).
    bool LocateKeyedRecord(const QString &keyFields, const std::vector<Value> &keyValues,
                           const std::vector<Value> &storedValues) override;
    // Found nowhere near, the record is the row now at the cursor's number.
    void FindRefreshedRecord(int position, int recNo, const QString &keyFields, const std::vector<Value> &keys,
                             const std::vector<Value> &stored) override;
    void BeforeMoveBy(int distance) override;

    // Rewrites a single-table SELECT so that it also returns the table's rowid; Compiled is
    // SQL compiled already. The rewrite, compiled, when it is used; none when SQL stays.
    // MakeFields: a hidden rowid column the rewrite adds gets its field, where the dataset has
    // fields already; not for a statement the dataset does not read yet.
    std::unique_ptr<TSQLiteSQLHandle> AddRowIDColumns(QString &SQL, sqlite3_stmt *Compiled = nullptr,
                                                      bool MakeFields = true);
    void DetermineKeyFields();
    // The one table the traced columns come from, quoted where needed; empty for none or many.
    QString TracedTableName() const;

    // Rows into this dataset, and its records back into the table, on its connection.
    TSQLiteRecordLoader Loader() const { return TSQLiteRecordLoader(FDatabase); }
    TSQLiteWriteBack &WriteBack();

private:
    void DatabaseDestroyed() override;
    void ReopenForFilter() override;
    // The connection's transaction was rolled back: the rows are read again once the dataset
    // is browsing (a pending edit is left to the user, and the rows follow when it ends).
    void TransactionRolledBack() override;
    void RefreshWhenBrowsing();
    bool FRefreshAfterEdit = false;
    // Rows are being read (LoadRecords): a long read serves the window's queued calls
    // meanwhile, and a refresh among them waits for its end.
    int FLoadingRecords = 0;
    int FBulkPosts = 0;
    // The schema cookies were read for the bulk posts under way (see InsertValues).
    bool FBulkCookiesNoted = false;
    // Cancels a pending edit, closes and lets go of every statement on the connection.
    void ReleaseDatabase();
    // Opens on the compiled current statement of Compiled, which gives it up.
    void OpenStatement(TSQLiteSQLHandle &Compiled);
    // What an open of Compiled's current statement reads: its columns traced to their tables
    // (FFieldInfoRecs, FTableInfoRecs), SQL the text read, and the rewrite with the row ids
    // compiled, or none where the statement is read as compiled.
    std::unique_ptr<TSQLiteSQLHandle> TraceOpened(TSQLiteSQLHandle &Compiled, QString &SQL, bool MakeFields);
    void CountRecords();
    // The statement whose rows a count counts: the current one without a final ORDER BY.
    QString CountedSQL() const;
    // The rows counted on this thread, served; none when the user stopped the count.
    std::optional<int> CountRows();
    // Whether the store's window holds the last row of the result.
    bool WindowReachesEnd() const;
    // Fetches the window at offset again from a fresh statement.
    void ReloadWindow(int offset);
    // Reads the window again after a post whose triggers changed other rows; followPosted
    // keeps the cursor on the posted row (found by its key).
    void ReloadWindowAfterTriggers(bool followPosted);
    // Puts the cursor on a row just inserted by its key, looking only in the window around
    // where it was inserted and, under a filter of the dataset's own, in the window where
    // SQLite puts it, or else in those at either end. Served, with a Stop: see FindAfterPost.
    // The store's place of the new row; -1 where it is in none of the windows read;
    // InsertedRowOutside where the result does not hold it (the rows stay where they were).
    int FindInsertedRow(TDLRecData *active);
    static constexpr int InsertedRowOutside = -2;
    // SQLite's place (0-based) of the row whose key fields hold Keys, as stored, among the rows
    // the fetch statement now hands out, asked by the key in one statement instead of reading
    // the rows before it; -1 when no row of the result has that key; none when SQLite cannot
    // say (the numbering does not compile, the key names several rows). A place to look, to
    // be confirmed by the key of the row read there.
    std::optional<int> RowPlaceOfKeys(const std::vector<TField *> &fields, const std::vector<Value> &keys);
    // Runs Find, which reads rows to find a row just posted, served as the grid's long reads
    // are: a window far down a large result is read again by stepping over every row before
    // it. A Stop leaves the row written and unsought: the first rows are read again (one
    // page) with the cursor on the first, and no search follows. False when stopped.
    bool FindAfterPost(const std::function<void()> &Find);
    bool Compiles(const QString &SQL) const;
    // Text prepared and bound as the fetch statement is; null where it is not one statement.
    std::unique_ptr<TSQLiteSQLHandle> PrepareBound(const QString &Text);
    QString OrderedSQL(const QString &orderClause) const;
    // The result's columns under the names a clause after it orders by.
    QStringList ResultColumnNames() const;
    // RenamedResultColumns of the current statement, learned once per statement.
    const QStringList &RenamedColumns() const;
    // The order the user chose with a tie-break that orders every row, or empty without an
    // order or where there is none to add.
    QString TotalOrderClause() const;
    // The text the fetch statement runs.
    QString FetchText() const;
    // The text that reads the rows from Offset, Limit of them, when no statement stands there.
    QString FetchTextFrom(int Offset, int Limit);
    // The rows of FetchText in exactly the opposite order, limited to Limit rows after Skip;
    // empty when that order is not total (rows that sort alike could come in either order), or
    // when SQLite would not compile it.
    QString ReversedFetchText(int limit, int skip);
    // Reads the window of rows from offset, when it ends at the last row, by the reversed order
    // instead of stepping over every row before it, where the end is known for the rows as they
    // are; false when the window is left to the forward read.
    bool LoadWindowFromEnd(int offset, int limit);
    // The text LoadWindowFromEnd reads the window at offset by (Rows of it); empty where it
    // does not read it.
    QString FromEndText(int offset, int limit, int &rows);
    void NoteEndKnown();
    // A fetch statement for the rows after the last key read, numbered on from offset; none
    // when the rows do not come in the order of that key.
    std::unique_ptr<TSQLiteSQLHandle> ResumeAfterLastKey(const QString &text, int offset);
    // The result columns that hold the rowid, or the key of a table without rowid.
    QStringList KeyColumns() const;
    // 1 when SQLite hands out the rows of the text in the ascending order of that key, -1 in
    // its descending order, 0 in any other.
    int KeyOrder(const QString &text);
    int PlannedKeyOrder(const QString &text);
    void NoteLastKey();
    // Whether rows changed since the last page was read, by this connection or another.
    bool RowsChangedSinceLastPage() const;
    // Append: the page goes on after the rows the store holds, read by the fetch statement
    // where it stands (see ReadOn).
    void LoadRecords(int offset, int limit, bool append);
    // The store's window moves down to Offset within its rows: when the fetch statement still
    // stands where they end, the rows they share stay and only the rows after them are read.
    bool ReadOn(int offset, int limit);
    // Whether ReadOn would read on for the window at offset.
    bool WouldReadOn(int offset, int limit);
    // Where the fetch statement was lent (PrepareWindow): the row it was to go on from.
    qint64 FLentAt = -1;
    // Whether the fetch statement stands at the row, read up to it by the last page and not
    // reset since, in the result the rows were numbered in: stepped on, it hands out that row.
    bool FetchStandsAt(qint64 offset);
    // Steps the fetch statement, not yet stepped, up to the row of the last key read; false,
    // with the statement reset, when no row has that key (or the rows have no key).
    bool StepToLastKey(sqlite3_stmt *stmt);
    void RemoveHiddenRowIDFields();

    TDLSQLiteDatabase *FDatabase = nullptr;
    // The store the dataset made, while it lives (the base owns it).
    TDLBufferedData *FStore = nullptr;
    std::unique_ptr<TSQLiteSQLHandle> FOpenHandle;
    std::unique_ptr<TSQLiteSQLHandle> FCompiled;
    // PrepareReadAhead's rewrite and its text.
    std::unique_ptr<TSQLiteSQLHandle> FReadAhead;
    QString FReadAheadSQL;
    QString FSQLStr;
    bool FAborted = false;
    bool FPostSearchStopped = false;
    // The new row a post wrote stands in none of the windows its search read: the record takes
    // the row at the cursor instead.
    bool FInsertedRowAway = false;
    QString FOrderClause;
    quint64 FRowsGeneration = 0;
    bool FSmartBuffering = true;
    std::unique_ptr<TSQLiteSQLHandle> FFetchHandle;
    std::unique_ptr<TSQLiteSQLHandle> FOfferedFetch;
    QString FOfferedText;
    QHash<QString, QString> FDeclaredTypes;
    // Per field name: a GUID its column holds as text, or empty; asked once per opening.
    QHash<QString, QString> FGuidTexts;
    QString FInternalTableName;
    QString FCurrentSQL;
    // RenamedResultColumns of the statement of FCurrentSQL, learned when an order first needs them.
    mutable std::optional<QStringList> FRenamedColumns;
    mutable QString FRenamedColumnsOf;
    bool FEofReached = false;
    // The files' change counters and this connection's count of changed rows when the number
    // of rows became known: a window read from the end is numbered from it only while they
    // still stand there.
    std::vector<quint32> FEndVersions;
    int FEndChanges = 0;
    // See LastRowsUnnumbered; the files' change counters and the count of changed rows as the
    // rows were read, which the count must find unchanged to number them.
    bool FLastRowsUnnumbered = false;
    std::vector<quint32> FLastPageVersions;
    int FLastPageChanges = 0;
    // See CountWanted.
    bool FCountWanted = false;
    // The count a read asked for: counted here, or left to OnCountWanted.
    void CountAsked();
    // The number of rows is Count, known as the connection's statements now see the files.
    void NoteCount(qint64 Count);
    // The held last rows numbered as the last of Count rows, counted where the files' counters
    // were those given; false, nothing changed, where Count cannot be theirs (other counters
    // than those the rows were read at, see NumberLastRows).
    bool NumberHeldRows(qint64 count, const std::vector<quint32> &countedVersions, int countedChanges);
    // The number of rows a stepped count (PrepareCount's) gave; none when its step gave none.
    std::optional<qint64> CountOf(TSQLiteSQLHandle &Counted) const;
    // Leaves the state of LastRowsUnnumbered: nothing of the result is known any more.
    void ForgetLastRows();
    TTableInfoRecs FTableInfoRecs;
    TFieldInfoRecs FFieldInfoRecs;
    qint64 FLastRecordLoaded = -1;
    // What sequential pages need when the fetch statement was reset while idle and another
    // connection changed the rows meanwhile: the files' change counters as the last page was
    // read, and the key of its last row (empty when the rows have no usable key).
    std::vector<quint32> FLoadedVersions;
    // The connection's count of changed rows as the last page was read: its own writes.
    int FLoadedChanges = 0;
    QStringList FLastKeyColumns;
    std::vector<Value> FLastKey;
    // The fetch statement goes on after the last key read, in a result that may have changed
    // since: its rows are numbered on from the rows read before, which a count of the result
    // now would not match.
    bool FResumed = false;
    // The result columns as the open read them, and the schema generation the last page was
    // read under: a statement compiled again after another connection changed the schema
    // may hand out other columns, whose values must not show under the fields of these.
    QStringList FOpenColumns;
    int FPageGeneration = -1;
    // The last answer of KeyOrder, for its text and the schema generation it was read under.
    struct
    {
        QString Text;
        int Generation = -1;
        int Order = 0;
    } FKeyOrder;
    // Made for the connection on first use and dropped with it.
    std::unique_ptr<TSQLiteWriteBack> FWriteBack;
    // One prepared "select ? like ?" for every record a LIKE filter tests.
    std::unique_ptr<TSQLiteSQLHandle> FLikeHandle;
};

// Bulk posts of an SQL dataset for the guard's lifetime; nothing for a dataset of another kind.
class TBulkPostsScope
{
public:
    explicit TBulkPostsScope(TDataSet *DataSet) : FDataSet(dynamic_cast<TDLSQLDataSet *>(DataSet))
    {
        if (FDataSet)
            FDataSet->BeginBulkPosts();
    }
    ~TBulkPostsScope()
    {
        if (FDataSet)
            FDataSet->EndBulkPosts();
    }
    TBulkPostsScope(const TBulkPostsScope &) = delete;
    TBulkPostsScope &operator=(const TBulkPostsScope &) = delete;

private:
    TDLSQLDataSet *FDataSet;
};

} // namespace vmx
