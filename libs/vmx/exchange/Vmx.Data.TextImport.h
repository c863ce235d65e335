#pragma once
// Delimited text turned into typed rows: the text is read once to decide every column's name
// and type, then again to append one record per line to a dataset, or to hand one INSERT per
// line to a callback.
#include "Vmx.Data.TextParser.h"

#include <QStringList>

#include <functional>

class QIODevice;

namespace vmx {

class TDataSet;
class TParams;

class TTextImporter
{
public:
    using TImportProgressEvent = std::function<void(TTextImporter &sender, const QString &msg, bool &canceled)>;
    using TSQLCallbackEvent = std::function<void(const QString &SQL, TParams &params)>;

    // DecimalSeparator: how numbers read in a column whose own texts do not settle it (a
    // decimal comma or point among them does); QChar() keeps the texts of such a column as
    // they are, as a paste does.
    TTextImporter();
    ~TTextImporter();
    TTextImporter(const TTextImporter &) = delete;
    TTextImporter &operator=(const TTextImporter &) = delete;

    // Replaces the (closed) dataset's fields by one per column of the text: named after the
    // header (duplicates get "_1", "_2", ...) or "Field_<i>", typed by every value of the
    // column when DetectTypes is on, else wide memo fields.
    void DetectFields(TDataSet &dataSet, QIODevice *stream, bool hasHeader, TEncodingPtr encoding,
                      QChar decimalSeparator, QChar delimiter, bool detectTypes);
    // Opens the dataset and appends one record per non-blank line.
    void LoadDataSet(TDataSet &dataSet, QIODevice *stream, bool hasHeader, TEncodingPtr encoding,
                     QChar decimalSeparator, QChar delimiter);
    // One "insert into" with parameters per line, to OnSQLCallback; the dataset gives the
    // column names when there is no header, and the types numbers are converted to.
    void SQLImport(TDataSet &dataSet, QIODevice *stream, bool hasHeader, TEncodingPtr encoding,
                   QChar decimalSeparator, QChar delimiter, const QString &tableName);

    TImportProgressEvent OnProgress;
    TSQLCallbackEvent OnSQLCallback;
    // Off: the first failing line ends the import. On: it goes to Errors and the line is skipped.
    bool IgnoreErrors = false;
    // Every error of the importer's life, with its line number.
    const QStringList &Errors() const { return FErrors; }
    // Once a progress handler cancelled, every later operation does nothing.
    bool Canceled() const { return FCanceled; }

    class TTarget;

private:
    void Import(TDataSet &dataSet, QIODevice *stream, bool hasHeader, const TEncodingPtr &encoding,
                QChar decimalSeparator, QChar delimiter, TTarget &target);
    void Progress(const QString &msg);

    QStringList FErrors;
    bool FCanceled = false;
};

} // namespace vmx
