#pragma once
// The word lists and sample texts of the SQL highlighter's dialects.

namespace vmx {

// The comma-separated words of one token kind in one dialect (both as the highlighter's
// ordinals); "" when the dialect has no list for the kind. The SQLite reserved words are not
// here: they come from the SQL keyword list.
const char *SQLDialectWords(int dialect, int tokenKind);
// The dialect's sample text; "" when it has none.
const char *SQLDialectSample(int dialect);

} // namespace vmx
