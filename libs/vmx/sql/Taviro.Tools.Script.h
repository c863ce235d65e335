#pragma once
// The SQL side of the program's utilities: whether a script file opens a transaction itself.
#include "Vmx.System.Encoding.h"

#include <QString>

namespace vmx {

// Files from this size on are read in pieces rather than whole.
constexpr qint64 ScriptCheckWholeFileLimit = 10485760;
// Characters read per piece.
constexpr int ScriptCheckChunkChars = 262144;

// Where a script stops being read whole and how large its pieces are; tests choose small ones.
struct ScriptCheckLimits
{
    qint64 wholeFileLimit = ScriptCheckWholeFileLimit;
    int chunkChars = ScriptCheckChunkChars;
};

// Whether one of the script's statements is BEGIN [DEFERRED | IMMEDIATE | EXCLUSIVE]
// [TRANSACTION [name]]. The file is decoded in encoding; without one, a byte-order mark decides,
// else the system's ANSI encoding. Large files are read piece by piece, each piece's unfinished
// last statement carried into the next. Raises EFileError when the file cannot be read.
bool CheckSQLScriptFile(const QString &fileName, const TEncodingPtr &encoding,
                        const ScriptCheckLimits &limits = {});

// Whether the statement text is a BEGIN statement (comments and a final semicolon allowed).
bool IsBeginStatement(const QString &statement);

} // namespace vmx
