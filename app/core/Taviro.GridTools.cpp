#include "Taviro.GridTools.h"

#include "Taviro.Tools.h"
#include "Vmx.Data.Fields.h"
#include "Vmx.Exceptions.h"
#include "Vmx.GridSelection.h"
#include "Vmx.InputQuery.h"
#include "Vmx.Localizer.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.SQLDataSet.h"
#include "Vmx.ServiceFactory.h"

#include <exception>

namespace taviro {

namespace {

vmx::Value ToValue(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Nullptr:
        return vmx::Value::null();
    case QMetaType::QByteArray:
        return vmx::Value(v.toByteArray());
    case QMetaType::Int:
    case QMetaType::LongLong:
        return vmx::Value(v.toLongLong());
    case QMetaType::Double:
        return vmx::Value(v.toDouble());
    default:
        return vmx::Value(v.toString());
    }
}

// The value as the user named it: text, bytes or a number go to SQLite as they are, and the
// column's affinity decides what it keeps, as for the same literal in an insert. Converted by
// the field's type instead, bytes typed into a text column would become text with U+FFFD in
// place of what does not decode, text into a BLOB column bytes, and a number the field does
// not take would be refused where the column holds it. A dataset that is not of SQLite
// converts it as its fields do.
void AssignCell(vmx::TField *Field, const vmx::Value &Value)
{
    if (auto *dataSet = dynamic_cast<vmx::TDLSQLDataSet *>(Field->DataSet()))
        dataSet->SetActualValue(Field, Value);
    else
        Field->SetValue(Value);
}

} // namespace

void SetCells(vmx::TDataSet *DataSet, vmx::TDLSQLiteDatabase *Database, const QList<vmx::TBookmark> &Bookmarks,
              const QStringList &FieldNames, const vmx::Value &Value)
{
    if (!DataSet || !Database)
        return;
    // The grid follows once, when the rows are read again at the end, not after every row;
    // for the same reason no posted row is read back on its own.
    struct Batch
    {
        vmx::TDataSet *dataSet;
        vmx::TDLSQLDataSet *sqlDataSet;
        bool refreshAfterPost;
        explicit Batch(vmx::TDataSet *d)
            : dataSet(d), sqlDataSet(dynamic_cast<vmx::TDLSQLDataSet *>(d)),
              refreshAfterPost(sqlDataSet && sqlDataSet->RefreshAfterPost)
        {
            dataSet->DisableControls();
            if (sqlDataSet)
                sqlDataSet->RefreshAfterPost = false;
        }
        ~Batch()
        {
            if (sqlDataSet)
                sqlDataSet->RefreshAfterPost = refreshAfterPost;
            vmx::GuardedCall([this] { dataSet->EnableControls(); });
        }
    } batch(DataSet);
    vmx::TBulkPostsScope bulk(DataSet);
    try {
        Database->RunInSavepoint(QStringLiteral("taviro_set_cells"), [&] {
            for (const vmx::TBookmark &bookmark : Bookmarks) {
                DataSet->GotoBookmark(bookmark);
                DataSet->Edit();
                try {
                    for (const QString &name : FieldNames)
                        AssignCell(DataSet->FieldByName(name), Value);
                    DataSet->Post();
                } catch (...) {
                    DataSet->Cancel();
                    throw;
                }
            }
        });
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        vmx::GuardedCall([&] { DataSet->Refresh(); });
        std::rethrow_exception(failure);
    }
    DataSet->Refresh();
}

bool SetCellsToValue(vmx::TDataSet *DataSet, vmx::TDLSQLiteDatabase *Database, const QList<vmx::TBookmark> &Bookmarks,
                     const QStringList &FieldNames, const std::function<bool(QString &Text)> &Ask)
{
    const QString key = QStringLiteral("LastSetCellValue");
    auto settings = vmx::KeyValueSettings();
    const QString last = settings ? settings->GetValues(key) : QString();
    QString text = last;
    const bool confirmed = Ask ? Ask(text)
                               : vmx::InputQuery(vmx::Localize(QStringLiteral("Set cells to the same value")),
                                                 vmx::Localize(QStringLiteral("Enter the value to set the cells to")) + u':',
                                                 text, last, true, false, true);
    if (!confirmed)
        return false;
    SetCells(DataSet, Database, Bookmarks, FieldNames, ToValue(vmx::SQLTextToVariant(text)));
    // Kept only once the cells took it: a value the table refused is not offered again.
    if (settings)
        settings->SetValues(key, text);
    return true;
}

void SetCells(vmx::IGridSelection *Grid, vmx::TDLSQLiteDatabase *Database, const vmx::Value &Value)
{
    if (!Grid || !Grid->GridDataSet())
        return;
    SetCells(Grid->GridDataSet(), Database, Grid->GetSelectedBookmarks(), Grid->GetSelectedFieldNames(), Value);
}

bool SetCellsToValue(vmx::IGridSelection *Grid, vmx::TDLSQLiteDatabase *Database,
                     const std::function<bool(QString &Text)> &Ask)
{
    if (!Grid || !Grid->GridDataSet())
        return false;
    // The selection is read before the question: answering it must not change the cells meant.
    return SetCellsToValue(Grid->GridDataSet(), Database, Grid->GetSelectedBookmarks(), Grid->GetSelectedFieldNames(), Ask);
}

} // namespace taviro
