/*
 * Loads an ini file once, in the constructor, into a hash keyed by lower-cased section and key;
 * the Read methods then work from that hash alone. Numbers and booleans go through ReadString and
 * parseInteger, and text that is no integer gives the caller's default.
 */
#include "Vmx.IniFile.h"

#include <QFile>
#include <QStringList>

#include <limits>
#include <optional>

namespace vmx {

namespace {

std::optional<int> parseInteger(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    if (text.size() > 2 && text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        // Eight hexadecimal digits fill the integer's bits, as with a negative number.
        const qulonglong value = text.mid(2).toULongLong(&ok, 16);
        // 0xFFFFFFFF gives -1; 0x100000000 no longer fits and is refused.
        if (!ok || value > std::numeric_limits<quint32>::max())
            return std::nullopt;
        return int(quint32(value));
    }
    const int value = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

TIniFile::TIniFile(const QString &fileName) : m_fileName(fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QString text = QString::fromUtf8(file.readAll());
    // A byte order mark would otherwise hide a section header on the first line.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QString section;
    for (const QString &raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            // A header without its closing bracket still counts: "[Log" gives Log.
            section = (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Lines without "=" or with nothing before it are skipped.
        if (eq <= 0)
            continue;
        const QString key = lookupKey(section, line.left(eq).trimmed());
        if (!m_values.contains(key))
            m_values.insert(key, line.mid(eq + 1).trimmed());
    }
}

QString TIniFile::lookupKey(const QString &section, const QString &key)
{
    // No section or key read from the file holds a newline, so two different pairs cannot share an
    // entry.
    return section.toLower() + u'\n' + key.toLower();
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const auto it = m_values.constFind(lookupKey(section, key));
    return it == m_values.constEnd() ? defaultValue : *it;
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    // A missing key reads as empty text, which parseInteger refuses.
    return parseInteger(ReadString(section, key, QString())).value_or(defaultValue);
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

} // namespace vmx
