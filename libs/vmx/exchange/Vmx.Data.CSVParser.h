#pragma once
// Comma-separated text with double-quote quoting, for any one-character delimiter.
#include "Vmx.Data.TextParser.h"

namespace vmx {

// A CR ends a value but not a record: CR LF ends a record once, and a lone CR followed by more
// text starts a further value of the same record (unless LoneCREndsRecord is set). A quote where
// none may stand, or one left open at the end of the text, makes the whole record fail with
// LastError; reading goes on with the next record.
class TCSVParser : public TTextParser
{
public:
    using TTextParser::TTextParser;
    void ReadValues(TVariantArray &values) override;
};

// What a record that fails says, for every reader of the comma-separated rules.
const QString &UnexpectedQuoteError();
const QString &UnclosedQuoteError();

} // namespace vmx
