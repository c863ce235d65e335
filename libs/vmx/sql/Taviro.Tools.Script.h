#pragma once
// The SQL side of the program's utilities: the statements of a script stream, read whole or in
// chunks, and whether a script file opens a transaction itself.
#include "Vmx.System.Encoding.h"

#include <QString>
#include <QStringList>

#include <memory>

class QIODevice;

namespace vmx {

// Files from this size on are read in chunks rather than whole.
constexpr qint64 ScriptCheckWholeFileLimit = 10485760;
// Characters read per chunk.
constexpr int ScriptCheckChunkChars = 262144;

// Where a script stops being read whole and how large its chunks are; tests choose small ones.
struct ScriptCheckLimits
{
    qint64 wholeFileLimit = ScriptCheckWholeFileLimit;
    int chunkChars = ScriptCheckChunkChars;
};

// The statements of a script stream, from where it stands, pass by pass. A stream below
// wholeFileLimit bytes is read and split whole, in one pass; a larger one (or one whose size
// is not known) one chunk of chunkChars characters per pass, the unfinished last statement of
// each chunk carried into the next, so that no statement is cut in two or given twice and at
// most a chunk and one statement are held. Blank statements are left out; text is never changed
// (line breaks inside quoted values stay as they are). Without an encoding, a byte-order mark
// decides, else the system's ANSI encoding; the encoding's own mark is skipped. A UTF-8 script
// keeps the bytes that are no UTF-8 (see HoldsKeptBytes). The stream is not owned.
class TSQLScriptPasses
{
public:
    TSQLScriptPasses(QIODevice &stream, const TEncodingPtr &encoding, const ScriptCheckLimits &limits = {});
    ~TSQLScriptPasses();
    TSQLScriptPasses(const TSQLScriptPasses &) = delete;
    TSQLScriptPasses &operator=(const TSQLScriptPasses &) = delete;

    bool Whole() const;
    // The statements of the next pass, in order (a pass of a large stream may give none);
    // false once the stream is read and nothing is left.
    bool Next(QStringList &statements);

private:
    struct TState;
    std::unique_ptr<TState> m_state;
};

// Whether one of the script's statements is BEGIN [DEFERRED | IMMEDIATE | EXCLUSIVE]
// [TRANSACTION [name]]. The file is decoded in encoding; without one, a byte-order mark decides,
// else the system's ANSI encoding. Large files are read chunk by chunk, each chunk's unfinished
// last statement carried into the next. Raises EFileError when the file cannot be read.
bool CheckSQLScriptFile(const QString &fileName, const TEncodingPtr &encoding,
                        const ScriptCheckLimits &limits = {});

// Whether the statement text is a BEGIN statement (comments and a final semicolon allowed).
bool IsBeginStatement(const QString &statement);

// A UTF-8 script may hold bytes that are no UTF-8 (the sqlite3 shell dumps text as it is
// stored): TSQLScriptPasses keeps them (TEncoding::UTF8KeepingBytes). Whether a statement holds
// such bytes.
bool HoldsKeptBytes(const QString &statement);
// The statement with every quoted text that holds such bytes written as cast(x'..' as text) of
// its bytes, which stores them as they are in a UTF-8 database; such bytes anywhere else (a
// comment, a name) become U+FFFD.
QString KeptBytesAsCasts(const QString &statement);

} // namespace vmx
