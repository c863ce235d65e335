#pragma once
// Routines the tab views share that need no widget: a file path shortened to a pixel width,
// and a dataset's records written as aligned plain-text columns for the text results.
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace vmx {
class TDataSet;
class TField;
} // namespace vmx

namespace taviro {

// Which folders a shortened path keeps beside its file name.
enum class TShortenPathMode {
    KeepNearestFile,  // root/.../Data/Shop/file.db
    KeepNearestStart, // root/Data/.../file.db
};

// Text itself when it fits MaxWidth pixels drawn in Font, else a shorter form with "..." in
// place of folders; the file name alone when even ".../" and the file name do not fit. A path
// starting at the root keeps its leading "/" while it fits.
QString ShortenPathToWidth(const QString &Text, int MaxWidth, const QFont &Font,
                           TShortenPathMode Mode = TShortenPathMode::KeepNearestFile);

// A grid of texts: one row per record, one column per field, rows made on demand.
class TDataSetData
{
public:
    explicit TDataSetData(int FieldCount);

    int FieldCount() const { return FFieldCount; }
    int RowCount() const { return int(FRows.size()); }
    // Adds rows until Row exists; a negative position or Col past the fields is an assertion
    // failure.
    void SetValues(int Col, int Row, const QString &Value);
    // Row must exist and Col lie within the fields.
    const QString &GetValues(int Col, int Row) const;

private:
    int FFieldCount;
    QList<QStringList> FRows;
};

// Reports a progress text ("Scanning 314 records...").
using TTextProgress = std::function<void(const QString &)>;

// The text of a cell in the text results: "(null)", "(blob)" for binary fields, the first line
// of a text followed by " (more...)" when it had more, else the field's display text.
QString DataSetCellText(const vmx::TField &Field);

// The visible fields of the dataset's records as lines: a header of the display labels, a rule
// and one line per record, every column as wide as its widest text plus one blank, numbers
// right-aligned. Records are read from the first on until their cell texts pass MemoryLimit
// characters; the record that passes it is kept and a note follows the lines. Empty for no
// dataset or a closed one. The dataset is left on its first record.
QStringList DataSetTextLines(vmx::TDataSet *DataSet, qint64 MemoryLimit, const TTextProgress &Progress = nullptr);

} // namespace taviro
