#include "Vmx.SQLite3.Query.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.SQLite3.Columns.h"
#include "Vmx.SQLite3.DataLink.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLiteParser.h"
#include "Vmx.Tokenizer.h"

#include <QRegularExpression>

#include <algorithm>

namespace vmx {

namespace {

// The one statement of Text without what follows its last token; empty when Text holds no
// statement or more than one.
QString StatementCode(const QString &Text)
{
    return StripStatementEnd(SingleStatementText(Text));
}

// Whether a condition written as the WHERE of Text tests what its result shows: Text is a
// plain SELECT of one table whose every result column is that table's column under its own
// name. A WHERE reads the table's columns, not the result's: an alias, names given to other
// columns or a second table would have it test something else than the column it names.
bool ConditionJoinsAsWhere(const QString &Text)
{
    const TSQLiteParserRef parser = TSQLiteParser::GetParser(Text);
    if (!parser->IsSimpleSelect())
        return false;
    TFieldInfoRecs fields;
    TTableInfoRecs tables;
    parser->GetFieldInfo(fields, tables);
    return tables.size() == 1 && !fields.empty() && std::all_of(fields.begin(), fields.end(), [](const TFieldInfoRec &f) {
               return f.TableIndex == 0 && !f.FieldName.isEmpty()
                      && (f.FieldAlias.isEmpty() || SameTextAscii(f.FieldAlias, f.FieldName));
           });
}

} // namespace

TDLQuery::TDLQuery(QObject *owner) : TDLSQLDataSet(owner), FDataLink(std::make_unique<TDLDataLink>(this))
{
}

TDLQuery::~TDLQuery()
{
    try {
        Close();
    } catch (...) {
        HandleCurrentException();
    }
    FDataLink.reset();
}

void TDLQuery::SetSQL(const QStringList &lines)
{
    FSQL = lines;
    SQLChanged();
}

void TDLQuery::SetCompiledSQL(const QString &Text, std::unique_ptr<TSQLiteSQLHandle> Compiled, const TParams &Params)
{
    Close();
    FSQL = QStringList{Text};
    FParams.Clear();
    for (int k = 0; k < Params.Count(); ++k) {
        TParam *param = FParams.CreateParam(Params.Items(k)->DataType, Params.Items(k)->Name);
        param->SetValue(Params.Items(k)->GetValue());
    }
    FParamsKnown = false;
    SetSQLStr(Text);
    SetCompiled(std::move(Compiled));
}

void TDLQuery::SQLChanged()
{
    Close();
    const QString text = SQLText();
    // The list never outlives its text: one that is not rebuilt now is built on first use.
    if (Database() && TSQLiteParser::GetParser(text)->IsSelectSQL())
        Database()->CreateParams(text, FParams);
    else
        FParams.Clear();
    FParamsKnown = false;
    SetSQLStr(text);
}

void TDLQuery::SetSQLStr(const QString &value)
{
    TDLSQLDataSet::SetSQLStr(value);
    FServerFilter.reset();
}

TDataSource *TDLQuery::DataSource() const
{
    return FDataLink->DataSource();
}

void TDLQuery::SetDataSource(TDataSource *source)
{
    CheckMasterSource(source);
    FDataLink->SetDataSource(source);
    FServerFilter.reset();
}

TParams &TDLQuery::Params()
{
    if (FParams.Count() == 0 && Database() && Database()->Connected())
        Database()->CreateParams(SQLText(), FParams);
    return FParams;
}

void TDLQuery::AssignParams(const TParams &params)
{
    for (const auto &from : params) {
        if (TParam *to = Params().FindParam(from->Name)) {
            to->DataType = from->DataType;
            to->SetValue(from->GetValue());
        }
    }
}

int TDLQuery::ParamCount()
{
    return Params().Count();
}

TParam *TDLQuery::ParamByName(const QString &name)
{
    return Params().ParamByName(name);
}

void TDLQuery::ExecSQL()
{
    if (!Database())
        throw EDatabaseError(QStringLiteral("Database not assigned."));
    if (!Database()->Connected())
        Database()->Open();
    SetAborted(false);
    std::unique_ptr<TSQLiteSQLHandle> handle = Database()->CreateSQLHandle(SQLStr());
    while (!handle->Complete() && !Aborted()) {
        Database()->Prepare(handle.get());
        if (FParams.Count() > 0)
            Database()->BindParams(handle.get(), FParams);
        Database()->ExecuteNext(handle.get());
    }
}

void TDLQuery::ApplyMasterParams(const QString &text)
{
    if (TSQLiteParser::GetParser(text)->IsExplainSQL())
        return;
    TDataSet *master = DataSource() ? DataSource()->DataSet() : nullptr;
    for (const auto &param : FParams) {
        if (param->Bound())
            continue;
        if (!master)
            throw EDatabaseError(QStringLiteral("Required param not set: ") + param->Name);
        QString name = param->Name;
        if (name.startsWith(u':'))
            name.remove(0, 1);
        const TField *field = master->FieldByName(name);
        param->DataType = field->DataType();
        param->SetValue(field->IsNull() ? Value::null() : field->AsVariant());
        // Still unbound: the next fetch takes the master's value again.
        param->SetBound(false);
    }
}

void TDLQuery::BindStatement(TSQLiteSQLHandle *handle)
{
    BindFiltered(handle, FFilterValues);
}

void TDLQuery::BindFiltered(TSQLiteSQLHandle *handle, const TParams &Values)
{
    // The names are the compiled statement's own: compiling the text again only to learn them
    // would double the work of every open. Only the first statement bound is the text's (with
    // the filter's condition at most): a later one may go on after the last key read, whose
    // marks are the program's and no parameters a user or a master record could give.
    if (!FParamsKnown && FParams.Count() == 0 && Database() && Database()->Connected() && handle->Statement())
        for (const QString &name : ParamNames(*Database()->SQLite3Driver(), handle->Statement()))
            if (name.isEmpty() || !Values.FindParam(name))
                FParams.CreateParam(ftUnknown, name);
    if (handle->Statement())
        FParamsKnown = true;
    ApplyMasterParams(SQLText());
    if (Database()) {
        Database()->BindParams(handle, FParams);
        if (Values.Count() > 0)
            Database()->BindParams(handle, Values);
    }
}

bool TDLQuery::GetServerFilter()
{
    return FilterJoinsText() && !FClientFilter;
}

bool TDLQuery::FilterJoinsText()
{
    if (!Database())
        return false;
    if (!FServerFilter) {
        // A condition joins a plain SELECT of one table as its WHERE, which keeps its rows
        // editable; any other result (a compound one, one grouped, ordered or limited already,
        // one that renames or joins) is filtered as a whole, read as a subquery. A text of
        // more than one statement is not filtered by the database. The probes are prepared,
        // not stepped: the first row of a sorted or filtered result may cost every row's steps,
        // on the window's thread.
        const QString text = StatementCode(SQLText());
        FFilterAppends = false;
        FFilterColumns.clear();
        if (!text.isEmpty())
            FFilterColumns = RenamedResultColumns(*Database(), text);
        if (text.isEmpty()) {
            FServerFilter = false;
        } else if (FFilterColumns.isEmpty() && ConditionJoinsAsWhere(text)
                   && Database()->Compiles(FilteredStatement(text, QStringLiteral("1=1"), true))) {
            FFilterAppends = true;
            FServerFilter = true;
        } else {
            FServerFilter = Database()->Compiles(FilteredStatement(text, QStringLiteral("1=1"), false, FFilterColumns));
        }
    }
    return *FServerFilter;
}

QString TDLQuery::RenameFilterParams(const QString &Condition, const QString &Text, TParams &Values)
{
    // The condition names its values as the filter conversion does; a text whose own
    // parameters could take those names gets the values under names it holds nowhere.
    static const QString base = QStringLiteral(":taviro_filter_");
    const QString prefix = UnusedParamPrefix(Text, base);
    if (prefix == base || Values.Count() == 0)
        return Condition;
    static const QRegularExpression name(QStringLiteral(":taviro_filter_(\\d+)(?![\\w$])"));
    for (const auto &value : Values)
        value->Name.replace(name, prefix + QStringLiteral("\\1"));
    return QString(Condition).replace(name, prefix + QStringLiteral("\\1"));
}

bool TDLQuery::ConditionIsCode(const QString &Statement, const QString &Condition)
{
    const qsizetype where = Statement.size() - Condition.size() - 6;
    return where >= 0 && QStringView(Statement).mid(where, 5) == u"WHERE" && PositionsInCode(Statement, {where}).front();
}

QString TDLQuery::FilteredStatement(const QString &text, const QString &condition, bool appended,
                                   const QStringList &columns)
{
    // The line breaks keep a closing comment of the text from swallowing what follows it.
    if (appended)
        return text + QStringLiteral("\r\n WHERE ") + condition;
    if (columns.isEmpty())
        return QStringLiteral("select * from (\n") + text + QStringLiteral("\n)\r\n WHERE ") + condition;
    // A result that repeats a name is filtered by position, under the fields' names, which the
    // condition uses and the dataset reads back unchanged.
    return ResultUnderNames(text, columns) + QStringLiteral("\r\n WHERE ") + condition;
}

QString TDLQuery::StatementUnder(const QString &FilterText, TParams &Values, bool &ClientFilter)
{
    ClientFilter = false;
    const QString text = SQLText();
    if (FilterText.isEmpty() || !FilterJoinsText())
        return text;
    const QString condition = RenameFilterParams(Loader().FixFilterExpression(FilterText, this, Values, text), text, Values);
    const QString statement
        = condition.isEmpty() ? text : FilteredStatement(StatementCode(text), condition, FFilterAppends, FFilterColumns);
    // Whatever the condition holds, the statement stays one, and the condition is read as
    // code: a filter written where nothing reads it would show every row as filtered.
    if (condition.isEmpty() || !IsOneStatement(statement) || !ConditionIsCode(statement, condition)) {
        Values.Clear();
        ClientFilter = true;
        return text;
    }
    return statement;
}

QString TDLQuery::FilteredSQL(const QString &FilterText, TParams &Values)
{
    if (StatementCount(SQLText()) > 1)
        return QString();
    bool clientFilter = false;
    const QString statement = StatementUnder(FilterText, Values, clientFilter);
    return clientFilter ? QString() : statement;
}

void TDLQuery::InternalOpen()
{
    FFilterValues.Clear();
    const QString text = SQLText();
    // The rows shown are those of one statement: the others of a text of several would run
    // as well, whatever their rows (a DELETE after the SELECT), before anything is shown.
    if (StatementCount(text) > 1) {
        FClientFilter = false;
        throw EDatabaseError(QStringLiteral("Not a single statement: ") + text);
    }
    const QString statement = StatementUnder(Filtered() ? Filter() : QString(), FFilterValues, FClientFilter);
    if (statement != SQLStr()) {
        // Changing the text clears what the server-filter probe learned about the same text.
        const std::optional<bool> probe = FServerFilter;
        SetSQLStr(statement);
        FServerFilter = probe;
    }
    TDLSQLDataSet::InternalOpen();
}

} // namespace vmx
