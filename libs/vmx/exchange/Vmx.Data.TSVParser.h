#pragma once
// Tab-separated text as spreadsheets write it: a value is taken as it stands, except one that
// starts with a double quote and ends with one before its tab or line end, which is quoted (a
// cell holding a line break, a tab or a leading quote comes so; a doubled quote inside stands
// for one). A value that only starts with a quote is taken as it stands. Every value is a
// string; no record can be malformed.
#include "Vmx.Data.TextParser.h"

namespace vmx {

class TTSVParser : public TTextParser
{
public:
    TTSVParser(QIODevice *stream, TEncodingPtr encoding);
    void ReadValues(TVariantArray &values) override;

private:
    bool NextChar(QChar &c);
    // Characters to be read again before the stream's.
    void PushBack(const QString &chars);
    // The rest of a quoted value after its opening quote into Text; false (and every character
    // read given back) when the value is no quoted one.
    bool ReadQuoted(QString &text);

    QString FPending;
    qsizetype FPendingAt = 0;
    // A quote was found open up to the end of the text: no later value can close one, so
    // none is tried again (each try would read to the end once more).
    bool FNoClosingQuote = false;
};

} // namespace vmx
