/*
 * Fills an in-memory dataset from text in two passes over one stream: the first creates the
 * fields, the second appends the rows. The dataset must be closed and without fields before the
 * first pass, and is created and opened between the two.
 */
#include "Vmx.Data.TextToMemData.h"

#include "Vmx.Data.TextImport.h"
#include "Vmx.MemDataSet.h"

namespace vmx {

void TextToMemData(TDLMemDataSet &memDataSet, QIODevice *stream, TEncodingPtr encoding, QChar decimalSeparator,
                   QChar delimiter)
{
    try {
        memDataSet.Close();
        TTextImporter importer;
        importer.IgnoreErrors = false;
        memDataSet.FieldDefs().Clear();
        memDataSet.Fields().Clear();
        importer.DetectFields(memDataSet, stream, true, encoding, decimalSeparator, delimiter, true);
        // Text without a single value: no columns, so nothing to open.
        if (memDataSet.FieldCount() == 0)
            return;
        memDataSet.CreateDataSet();
        memDataSet.Open();
        importer.LoadDataSet(memDataSet, stream, true, encoding, decimalSeparator, delimiter);
        memDataSet.First();
    } catch (...) {
        // The failure may come before Open, and then there is no record to cancel.
        if (memDataSet.Active())
            memDataSet.Cancel();
        throw;
    }
}

} // namespace vmx
