#pragma once
// Interface identifiers: a 128-bit GUID written as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
// An interface carries its identifier as a constant, parsed and checked at compile time:
//     static constexpr vmx::Guid IID{"{B56ABFF2-A096-40D9-A9E4-49588B8C73BB}"};
#include <QString>

#include <array>
#include <cstdint>

namespace vmx {

class Guid
{
public:
    constexpr Guid() = default;

    // Only literals in the registry form are accepted; anything else does not compile.
    consteval Guid(const char (&text)[39])
    {
        if (text[0] != '{' || text[37] != '}')
            invalid();
        int pos = 1;
        int byte = 0;
        while (pos < 37) {
            if (pos == 9 || pos == 14 || pos == 19 || pos == 24) {
                if (text[pos] != '-')
                    invalid();
                ++pos;
                continue;
            }
            m_bytes[size_t(byte++)] = std::uint8_t(nibble(text[pos]) * 16 + nibble(text[pos + 1]));
            pos += 2;
        }
    }

    friend constexpr bool operator==(const Guid &, const Guid &) = default;

    bool isNull() const { return *this == Guid(); }
    // The registry text form: braces, upper-case hexadecimal groups 8-4-4-4-12.
    QString toString() const;
    const std::array<std::uint8_t, 16> &bytes() const { return m_bytes; }

private:
    static constexpr int nibble(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        invalid();
        return 0;
    }
    // Not constexpr: reaching it during constant evaluation is a compile error.
    static void invalid();

    std::array<std::uint8_t, 16> m_bytes{};
};

} // namespace vmx
