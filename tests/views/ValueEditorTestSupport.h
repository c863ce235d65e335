#pragma once
// What the tests of the value editors share: a table on a real file opened as a dataset, the
// value SQLite holds afterwards, and a way to act on a modal editor while it is open.
#include "CoreTestSupport.h"
#include "TestSupport.h"
#include "Vmx.SQLite3.Table.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace valueeditortest {

inline QString q(const char *s)
{
    return QString::fromUtf8(s);
}

// Runs inspect on the modal window of class F once open() shows it. Inspect ends the run (OK,
// Cancel); a window it leaves open is rejected. Answers whether inspect ran.
template <class F>
bool DriveModal(const std::function<void(F &)> &inspect, const std::function<void()> &open)
{
    bool inspected = false;
    QTimer::singleShot(0, [&] {
        auto *form = qobject_cast<F *>(QApplication::activeModalWidget());
        if (!form) {
            if (QWidget *other = QApplication::activeModalWidget())
                other->close();
            return;
        }
        inspected = true;
        inspect(*form);
        if (form->isVisible())
            form->reject();
    });
    open();
    return inspected;
}

// A database file with table t (id, c) made by the script, and a table dataset over it.
class TableFixture
{
public:
    explicit TableFixture(const QString &script, const QString &table = QStringLiteral("t")) : db(script)
    {
        dataSet = std::make_unique<vmx::TDLTable>();
        dataSet->SetDatabase(db.db.get());
        dataSet->SetTableName(table);
        dataSet->Open();
    }
    ~TableFixture()
    {
        if (dataSet)
            dataSet->Close();
    }
    vmx::TField *field(const char *name) const { return dataSet->FieldByName(q(name)); }
    // "quote(c)|typeof(c)" as SQLite holds it for the row.
    QString stored(const char *column = "c", const char *where = "id = 1") const
    {
        return db.db->GetStringValue(QStringLiteral("select quote(%1) || '|' || typeof(%1) from t where %2")
                                         .arg(q(column), q(where)));
    }

    OpenDatabase db;
    std::unique_ptr<vmx::TDLTable> dataSet;
};

} // namespace valueeditortest
