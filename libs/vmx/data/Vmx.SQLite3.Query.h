#pragma once
// The SQL dataset that runs a text of one or more statements with named parameters, taking
// the values of parameters without one from the current record of a master data source.
#include "Vmx.Data.Params.h"
#include "Vmx.SQLite3.SQLDataSet.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace vmx {

class TDLDataLink;

class TDLQuery : public TDLSQLDataSet
{
public:
    explicit TDLQuery(QObject *owner = nullptr);
    ~TDLQuery() override;

    // The statement text, one line per item. Setting it closes the query; a SELECT text
    // rebuilds the parameter list.
    const QStringList &SQL() const { return FSQL; }
    void SetSQL(const QStringList &lines);
    void SetSQL(const QString &text) { SetSQL(QStringList{text}); }
    // The text with its parameters, as a script run compiled and bound it already: the next
    // open reads Compiled (a statement of Text) instead of compiling the text again.
    void SetCompiledSQL(const QString &Text, std::unique_ptr<TSQLiteSQLHandle> Compiled, const TParams &Params);
    QString SQLText() const { return FSQL.join(u'\n'); }

    // The master whose current record supplies parameter values; "Circular reference" when it
    // would make the query its own master.
    TDataSource *DataSource() const;
    void SetDataSource(TDataSource *source);
    TDataSource *MasterDataSource() const override { return DataSource(); }

    // Built from the text on first use.
    TParams &Params();
    // Copies the values of parameters of the same name.
    void AssignParams(const TParams &params);
    int ParamCount();
    TParam *ParamByName(const QString &name);

    // Runs every statement of the text in turn (Params bound to each when it has items).
    void ExecSQL();

    void SetSQLStr(const QString &value) override;
    bool GetServerFilter() override;

protected:
    void BindStatement(TSQLiteSQLHandle *handle) override;
    QString FilteredSQL(const QString &FilterText, TParams &Values) override;
    void BindFiltered(TSQLiteSQLHandle *handle, const TParams &Values) override;
    void InternalOpen() override;

private:
    void SQLChanged();
    void ApplyMasterParams(const QString &text);
    // Whether a filter's condition can be written into the text (see FServerFilter).
    bool FilterJoinsText();
    // The filter's condition and Values with names no parameter of Text has.
    QString RenameFilterParams(const QString &Condition, const QString &Text, TParams &Values);
    // The statement the query opens under the filter FilterText (none when empty), Values
    // getting the values its condition names; the text as it stands, with ClientFilter set,
    // where the condition cannot be written into it.
    QString StatementUnder(const QString &FilterText, TParams &Values, bool &ClientFilter);
    // The text with condition as its WHERE, or as the WHERE of a SELECT over it; with columns,
    // of a SELECT over it whose result columns are given those names, in order.
    static QString FilteredStatement(const QString &text, const QString &condition, bool appended,
                                     const QStringList &columns = {});
    // Whether SQLite reads the WHERE before Condition, which ends Statement, as code.
    static bool ConditionIsCode(const QString &Statement, const QString &Condition);

    QStringList FSQL;
    TParams FParams;
    // FParams lists the parameters of the text: read from the first statement of the text
    // bound, never from a later one, which holds marks of the program's own besides.
    bool FParamsKnown = false;
    std::unique_ptr<TDLDataLink> FDataLink;
    std::optional<bool> FServerFilter;
    // With FServerFilter: the condition joins the text as its own WHERE.
    bool FFilterAppends = false;
    // With FServerFilter: the names the filtered statement gives the result's columns.
    QStringList FFilterColumns;
    // The filter could not be written as SQL at the last open: the dataset filters itself.
    bool FClientFilter = false;
    // The values of the filter written into the statement at the last open, by their names.
    TParams FFilterValues;
};

} // namespace vmx
