#pragma once
// Copying rows to the clipboard in every form at once: tab-separated text for every program,
// three comma-separated variants and the JSON dataset for this program's own paste.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace vmx {

class TDataSet;

// Writes the rows at Bookmarks (every row of the dataset, also those not yet read, when empty)
// with the fields FieldNames in that order (the visible data fields when empty): text/plain,
// the three CSV formats and the JSON dataset, plus MarkerFormat with one zero byte when it is
// not empty. The clipboard keeps what was put before a failure, which then reaches the caller.
// The dataset's cursor is back on its row afterwards.
void CopyDataSetToClipboard(TDataSet *DataSet, const QList<QByteArray> &Bookmarks, const QStringList &FieldNames,
                            const QString &MarkerFormat = QString());

namespace clipdata {
// Registers the copy as the service the grids reach it through.
void initialize();
} // namespace clipdata

} // namespace vmx
