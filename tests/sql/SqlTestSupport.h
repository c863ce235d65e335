#pragma once
// Helpers shared by the SQL library's tests.
// Readable failure messages for QString comparisons come with the shared fixtures.
#include "TestSupport.h"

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

#include "Vmx.SQLite3.SQLClasses.h"

#include <gtest/gtest.h>

// Sets keyword and function case, the quote pair and the indent width for one test and
// restores them afterwards.
class ScopedWriterSettings
{
public:
    explicit ScopedWriterSettings(vmx::TCaseSwitch letterCase,
                                  const QString &quotes = QStringLiteral("[]"), int indent = 2)
        : m_keywordCase(vmx::KeywordCase), m_functionCase(vmx::FunctionCase),
          m_indent(vmx::IndentWidth), m_quotes(quotes)
    {
        vmx::KeywordCase = letterCase;
        vmx::FunctionCase = letterCase;
        vmx::IndentWidth = indent;
    }
    ~ScopedWriterSettings()
    {
        vmx::KeywordCase = m_keywordCase;
        vmx::FunctionCase = m_functionCase;
        vmx::IndentWidth = m_indent;
    }

private:
    vmx::TCaseSwitch m_keywordCase;
    vmx::TCaseSwitch m_functionCase;
    int m_indent;
    ScopedQuotes m_quotes;
};

// Checks a node's text with the "[]" pair and with the double-quote pair. Without a text of
// its own for the double-quote pair, that text is the first with every bracket turned into a
// double quote.
inline void ExpectUnderBothQuotes(const vmx::TSQLBase &node, const QString &withBrackets,
                                  QString withDoubleQuotes = QString())
{
    EXPECT_EQ(node.Text().toStdString(), withBrackets.toStdString());
    ScopedQuotes doubleQuotes(QStringLiteral("\"\""));
    if (withDoubleQuotes.isNull()) {
        withDoubleQuotes = withBrackets;
        withDoubleQuotes.replace(QLatin1Char('['), QLatin1Char('"')).replace(QLatin1Char(']'), QLatin1Char('"'));
    }
    EXPECT_EQ(node.Text().toStdString(), withDoubleQuotes.toStdString());
}
