#pragma once
// Helpers shared by the SQL library's tests.
#include <QString>

#include <ostream>

// Readable failure messages for QString comparisons.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
