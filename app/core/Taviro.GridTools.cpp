#include "Taviro.GridTools.h"

#include "Taviro.Tools.h"
#include "Vmx.Data.Fields.h"
#include "Vmx.Exceptions.h"
#include "Vmx.GridSelection.h"
#include "Vmx.InputQuery.h"
#include "Vmx.Localizer.h"
#include "Vmx.SQLite3.Database.h"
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

} // namespace

void SetCells(vmx::TDataSet *DataSet, vmx::TDLSQLiteDatabase *Database, const QList<vmx::TBookmark> &Bookmarks,
              const QStringList &FieldNames, const vmx::Value &Value)
{
    if (!DataSet || !Database)
        return;
    const bool outerTransaction = Database->InTransaction();
    Database->Execute(QStringLiteral("savepoint taviro_set_cells"));
    try {
        for (const vmx::TBookmark &bookmark : Bookmarks) {
            DataSet->GotoBookmark(bookmark);
            DataSet->Edit();
            try {
                for (const QString &name : FieldNames)
                    DataSet->FieldByName(name)->SetValue(Value);
                DataSet->Post();
            } catch (...) {
                DataSet->Cancel();
                throw;
            }
        }
        Database->Execute(QStringLiteral("release savepoint taviro_set_cells"));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        vmx::GuardedCall([&] {
            if (!Database->InTransaction())
                return;
            if (outerTransaction) {
                Database->Execute(QStringLiteral("rollback to savepoint taviro_set_cells"));
                Database->Execute(QStringLiteral("release savepoint taviro_set_cells"));
            } else {
                Database->Rollback();
            }
        });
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
    struct KeepText
    {
        std::shared_ptr<vmx::IKeyValueSettings> settings;
        const QString &key;
        const QString &text;
        ~KeepText()
        {
            if (settings)
                vmx::GuardedCall([this] { settings->SetValues(key, text); });
        }
    } keepText{settings, key, text};
    SetCells(DataSet, Database, Bookmarks, FieldNames, ToValue(vmx::SQLTextToVariant(text)));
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
