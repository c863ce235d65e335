#pragma once
// Delimited text with a header line as an in-memory dataset, the way a paste reads it.
#include "Vmx.System.Encoding.h"

#include <QChar>

class QIODevice;

namespace vmx {

class TDLMemDataSet;

// Fields detected, rows loaded, the cursor on the first row. The first failing line raises
// with its line number; the dataset keeps no half-made record. Text without any value leaves
// the dataset closed and without fields.
void TextToMemData(TDLMemDataSet &memDataSet, QIODevice *stream, TEncodingPtr encoding, QChar decimalSeparator,
                   QChar delimiter);

} // namespace vmx
