#pragma once
// Copying rows to the clipboard in every form at once: tab-separated text for every program,
// three comma-separated variants and the JSON dataset for this program's own paste; and the
// paste, which reads the richest of them back into a dataset.
#include "Vmx.GridSelection.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vmx {

class TDataSet;
class TValueRows;

// Writes the rows at Bookmarks (every row of the dataset, also those not yet read, when empty)
// with the fields FieldNames in that order (the visible data fields when empty): text/plain,
// the three CSV formats and the JSON dataset, plus MarkerFormat with one zero byte when it is
// not empty. The clipboard keeps what was put before a failure, which then reaches the caller.
// The dataset's cursor is back on its row afterwards.
void CopyDataSetToClipboard(TDataSet *DataSet, const QList<QByteArray> &Bookmarks, const QStringList &FieldNames,
                            const QString &MarkerFormat = QString());

// The savepoint every paste runs in.
inline const QString PasteSavepointName = QStringLiteral("taviro_paste_transaction");
inline const QString PasteMappingPrompt = QStringLiteral("Please review the field mapping for the Paste operation:");

// Reads the first form the clipboard holds (the JSON dataset, the comma-separated forms from
// the richest down, then plain text; nothing else) whole, lets OnMapFields pair the columns
// (without MapFields, or without a handler, by name) and inserts the rows into Target inside
// the savepoint: all of them, or on a failure none, which is then raised. Each value reaches
// an SQL dataset as SQLite is to store it: with the storage class the form carries, or as
// text that the column's affinity decides about (see ReadClipRows). Nothing happens without data, with MarkerFormat given and not held, or when no
// column is paired. A target of an SQL dataset is left with its insert settings as it had them.
// Gives the number of rows inserted: 0 when nothing happens, without the rows the table ignored.
qint64 PasteDataFromClipboard(TDataSet *Target, const QString &MarkerFormat, bool MapFields,
                            const TMapFieldsEvent &OnMapFields);

// The paste's steps, for rows read from elsewhere (a file) a batch at a time.
// The fields of Target that rows without a header pair with by position (ShownFields, the
// reader's target names), and the fields that take a value (DestFields).
void PasteTargetFields(TDataSet &Target, QStringList &ShownFields, QStringList &DestFields);
// The mapping of the paste over Rows (the first rows, with the column readings of all of them):
// the header box, the empty cells' choice and the preview of what the table will store; by
// name without OnMapFields. OfferEmptyCells set before stays set (empty cells further on).
// False when no column is paired (the user cancelled).
bool MapPasteRows(const TValueRows &Rows, TDataSet &Target, const TMapFieldsEvent &OnMapFields,
                  QStringList &SourceFields, QStringList &DestFields, TPasteOptions &Options);
// Inserts Rows into Target as the paste does, in no savepoint of its own: the rows inserted,
// without those the table ignored (Ignored). Raises on the first row that fails, naming its line.
qint64 InsertPasteRows(const TValueRows &Rows, TDataSet &Target, const QStringList &SourceFields,
                       const QStringList &DestFields, const TPasteOptions &Options,
                       std::optional<qint64> *FirstRowID = nullptr, qint64 *Ignored = nullptr);

namespace clipdata {
// Registers the copy as the service the grids reach it through.
void initialize();
} // namespace clipdata

} // namespace vmx
