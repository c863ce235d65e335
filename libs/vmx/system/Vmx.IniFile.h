#pragma once
// A read-only view of a small ini file: "[Section]" headers and "Key=Value" lines. Sections and
// keys compare without regard to letter case; the first occurrence of a key wins. A missing or
// unreadable file reads as empty, so every key takes its default.
#include <QHash>
#include <QString>

namespace vmx {

class TIniFile
{
public:
    explicit TIniFile(const QString &fileName);

    const QString &FileName() const { return m_fileName; }
    // The value text with blanks trimmed; defaultValue when the key is missing.
    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    // A signed decimal integer, or hexadecimal after "0x"/"0X"; defaultValue when the key is
    // missing, empty or not an integer.
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    // An integer: 0 is false, any other true; defaultValue otherwise.
    bool ReadBool(const QString &section, const QString &key, bool defaultValue) const;

private:
    static QString lookupKey(const QString &section, const QString &key);

    QString m_fileName;
    QHash<QString, QString> m_values; // "section\nkey" in lower case -> value
};

} // namespace vmx
