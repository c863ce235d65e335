#pragma once
// What the SQL tab does with a script before any of it runs: cutting it into statements and
// dot-command lines, telling the two apart, the dot commands that set parameters, and the
// reading of a typed parameter value.
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace vmx {
class TParam;
class TParams;
} // namespace vmx

namespace taviro {

// The statements and dot lines of the script in order, each without the blanks SQLite skips
// around it (never a character SQLite reads otherwise), empty ones dropped. A
// line whose first character other than blanks and control characters is "." is one dot item,
// unless that "." lies inside quoted text, a bracketed name or a comment begun on an earlier
// line, or the statement before the line has not ended: then the line belongs to the statement
// around it.
QStringList SplitScript(const QString &Text);

// Where one item of a script lies in its text.
struct TScriptItem
{
    qsizetype Start = 0;
    qsizetype Length = 0;
};
// SplitScript's items as places in the text, for a run that reads them there rather than
// holding a copy of each.
std::vector<TScriptItem> SplitScriptItems(const QString &Text);

// False for a dot command: the first character that is an ASCII letter, "_", "*", "-", "/"
// or "." is a ".".
bool IsSQLStatement(QStringView Item);

// The value a typed text stands for: NULL, a quoted string, an X'..' BLOB, a string kept with
// its leading zeros, a 64-bit integer, a float in the user's locale format, else the text.
void SetParamFromText(vmx::TParam &Param, const QString &Text);

// Runs one dot item against the run's parameters: ".reset params" empties them and
// ".set param :p = value" sets one. Other six-token forms do nothing; anything else raises
// "Extended syntax error".
void ExecuteDotCommand(const QString &Item, vmx::TParams &RunParams);

} // namespace taviro
