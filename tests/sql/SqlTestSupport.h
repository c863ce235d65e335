#pragma once
// Helpers shared by the SQL library's tests.
#include <QString>

#include <ostream>

// Readable failure messages for QString comparisons.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

#include "Vmx.SQLIdentifiers.h"

// Sets the identifier quote pair for one test and restores the previous one.
class ScopedQuotes
{
public:
    explicit ScopedQuotes(const QString &quotes) : m_saved(vmx::IdentifierQuotes())
    {
        vmx::SetIdentifierQuotes(quotes);
    }
    ~ScopedQuotes() { vmx::SetIdentifierQuotes(m_saved); }

private:
    QString m_saved;
};
