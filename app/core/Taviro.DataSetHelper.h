#pragma once
// Opening a result with fields built for it: the columns of a saved list in its order (or all
// of them), the key columns the grid needs to write edits back, an optional column of row
// numbers, and display formats from the declared scale.
#include <QString>
#include <QStringList>

namespace vmx {
class TDataSet;
}

namespace taviro {

// Closes the dataset and opens it again with new fields. A non-empty Names list gives the
// visible columns in its order (the record-number name among them where it appears); a list
// naming a column that no longer exists is ignored as a whole. Without one, every column shows
// in table order, after the record number when ShowRecordNumbers. The columns of KeyFields
// (";"-separated, quotes honoured) are always loaded, hidden when the list leaves them out.
// When the open fails the dataset is opened with its default fields; raises when that fails
// too, or when a key column does not exist. The controls are enabled again in every case and
// the dataset stands on its first row.
void RebuildFieldsAndOpen(vmx::TDataSet &DataSet, const QStringList *Names, const QString &KeyFields,
                          bool ShowRecordNumbers);

} // namespace taviro
