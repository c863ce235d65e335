/*
 * Loads translations from the .lng files in the application's folder into a dictionary and looks
 * texts up in it, falling back in steps when one is missing. LoadLanguageFile parses the lines and
 * RegisterText stores them, with m_index mapping a language and text ID to a position in
 * m_dictionary. The free Localize functions and the Qt translator share the one g_localizer, which
 * lives from initialize() to finalize(). FormatText then fills the placeholders of a text with
 * arguments.
 */
#include "Vmx.Localizer.h"

#include "Vmx.Exceptions.h"
#include "Vmx.Logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTranslator>

namespace vmx {

namespace {

const QString English = QStringLiteral("English");

TLocalizer *g_localizer = nullptr;

// Lower case makes lookups ignore case. The separator keeps pairs apart that would otherwise join
// to the same string, such as "ab" with "c" and "a" with "bc".
QString key(const QString &language, const QString &textId)
{
    return language.toLower() + u'\x1f' + textId.toLower();
}

// Shifts only a to z, so "café" becomes "CAFé".
QString asciiUpper(const QString &text)
{
    QString result = text;
    for (QChar &c : result)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return result;
}

// Qt's own texts (dialog buttons, context menus of editors) through the same dictionary.
class TLocalizerTranslator : public QTranslator
{
public:
    // A translator without a loaded file counts as empty by default; this one takes its texts from
    // the dictionary instead.
    bool isEmpty() const override { return false; }
    QString translate(const char *, const char *sourceText, const char *, int) const override
    {
        // A null string tells Qt that there is no translation here, and it goes on to the next
        // translator or the source text.
        if (!g_localizer || !sourceText || !*sourceText)
            return QString();
        return g_localizer->Localize(QString::fromUtf8(sourceText));
    }
};

TLocalizerTranslator *g_translator = nullptr;

} // namespace

// Takes what follows the first "=", trims blanks and control characters at both ends, then removes
// one pair of quotes. Spaces inside the quotes survive: Text = " OK " gives OK with a space on
// each side. A line without "=" gives an empty string.
QString LanguageLineValue(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return QString();
    qsizetype begin = eq + 1;
    qsizetype end = line.size();
    while (begin < end && line.at(begin) <= QChar(u' '))
        ++begin;
    while (end > begin && line.at(end - 1) <= QChar(u' '))
        --end;
    QString value = line.mid(begin, end - begin);
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        value = value.mid(1, value.size() - 2);
    return value;
}

// ---- Dictionary --------------------------------------------------------------------------

TLocalizer::TLocalizer(QObject *parent)
    : TNotifyPropertyChanged(parent), m_languages{English}, m_language(English), m_currentLanguage(English)
{
}

TLocalizer::~TLocalizer() = default;

void TLocalizer::addLanguage(const QString &language)
{
    // English is listed from construction on, so a file for it adds no entry and sends no
    // notification.
    if (m_languages.contains(language))
        return;
    m_languages.append(language);
    m_languages.sort();
    NotifyPropertyChanged(QStringLiteral("Languages"));
}

void TLocalizer::RegisterText(const QString &language, const QString &textId, const QString &text)
{
    const QString k = key(language, textId);
    // Checked before the empty text is dropped, so an empty duplicate throws too; the first
    // registration stays in force.
    if (m_index.contains(k))
        throw Exception(QStringLiteral("Text already exists in dictionary: %1 %2").arg(textId, language));
    // An empty translation is not kept, so the lookup falls back as if it were missing.
    if (text.isEmpty())
        return;
    m_index.insert(k, qsizetype(m_dictionary.size()));
    m_dictionary.push_back({language, textId, text});
}

// Null when there is no entry. The pointer leads into m_dictionary, so copy the text rather than
// keep it while more texts are registered.
const QString *TLocalizer::find(const QString &language, const QString &textId) const
{
    const auto it = m_index.constFind(key(language, textId));
    return it == m_index.cend() ? nullptr : &m_dictionary[size_t(*it)].Text;
}

// With German current, the ID "Save" gives the German text; failing that, an English entry "Save
// file" comes back as "SAVE FILE"; failing both, "###SAVE###". With English current, a missing
// entry gives the ID unchanged.
QString TLocalizer::Localize(const QString &textId) const
{
    if (const QString *text = find(m_currentLanguage, textId))
        return *text;
    // An English override shows through in capitals where a translation is missing.
    if (const QString *english = find(English, textId))
        return asciiUpper(*english);
    if (m_currentLanguage == English)
        return textId;
    return QStringLiteral("###") + asciiUpper(textId) + QStringLiteral("###");
}

void TLocalizer::LoadLanguages()
{
    const QDir folder(QCoreApplication::applicationDirPath());
    // Sorted by name, which settles the winner when two files define the same text: the earlier
    // one.
    const QStringList files = folder.entryList({QStringLiteral("*.lng")}, QDir::Files, QDir::Name);
    for (const QString &file : files)
        LoadLanguageFile(folder.filePath(file));
}

void TLocalizer::LoadLanguageFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    // A byte order mark decides the encoding; without one the file is read as UTF-8.
    const auto encoding = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    const QString text = decoder(bytes);

    QString language;
    QString textId;
    QString translated;
    for (QStringView lineView : QStringTokenizer(text, u'\n')) {
        if (lineView.endsWith(u'\r'))
            lineView.chop(1);
        const QString line = lineView.toString();
        if (line.startsWith(QStringLiteral("Language"))) {
            // The first Language line with a value holds for the whole file; later ones are
            // ignored.
            if (language.isEmpty()) {
                language = LanguageLineValue(line);
                if (!language.isEmpty())
                    addLanguage(language);
            }
        } else if (line.startsWith(QStringLiteral("TextID"))) {
            // Must be tested ahead of "Text", which is a prefix of it; the other way round, ID
            // lines would be taken for translations.
            textId = LanguageLineValue(line);
        } else if (line.startsWith(QStringLiteral("Text"))) {
            translated = LanguageLineValue(line);
            if (language.isEmpty() || textId.isEmpty())
                continue;
            try {
                RegisterText(language, textId, translated);
            } catch (const Exception &e) {
                // One bad line must not leave the rest of this file and every later file
                // untranslated.
                TLogging::Log(e.message() + QStringLiteral(" (") + fileName + u')');
            }
            // Ties each Text line to the TextID before it, even when registering failed: a second
            // Text line without a new ID is skipped.
            textId.clear();
            translated.clear();
        }
    }
}

// ---- Free functions ----------------------------------------------------------------------

TLocalizer *Localizer()
{
    return g_localizer;
}

QString Localize(const QString &textId)
{
    // Without a localizer the ID itself serves as the text.
    return g_localizer ? g_localizer->Localize(textId) : textId;
}

// Replaces each placeholder by an argument; the type letter is not interpreted, so %s and %d act
// alike. "%1:s of %0:s" with "10" and "3" gives "3 of 10". After an explicit index, counting goes
// on from there: "%1:s %s" takes arguments 1 and 2.
QString FormatText(const QString &format, const QStringList &args)
{
    QString result;
    result.reserve(format.size());
    int next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != u'%' || i + 1 >= format.size()) {
            result += c;
            continue;
        }
        if (format.at(i + 1) == u'%') {
            result += u'%';
            ++i;
            continue;
        }
        // %[index:]type with a letter type; anything else stays as written.
        qsizetype j = i + 1;
        int index = -1;
        qsizetype digits = j;
        while (digits < format.size() && format.at(digits).isDigit())
            ++digits;
        if (digits > j && digits < format.size() && format.at(digits) == u':') {
            index = format.mid(j, digits - j).toInt();
            j = digits + 1;
        }
        // In "%5d" the digits have no colon after them, so j still points at "5": the "%" is
        // written and "5d" follows as plain text.
        if (j >= format.size() || !format.at(j).isLetter()) {
            result += c;
            continue;
        }
        const int argument = index >= 0 ? index : next;
        if (argument >= args.size())
            throw Exception(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(format));
        result += args.at(argument);
        next = argument + 1;
        // Leaves i on the type letter; the loop's own step then passes it.
        i = j;
    }
    return result;
}

QString Localize(const QString &textId, const QStringList &args)
{
    // The text is translated before the arguments go in, so a translation can reorder them by
    // index.
    return FormatText(Localize(textId), args);
}

namespace localizer {

void initialize()
{
    if (g_localizer)
        return;
    g_localizer = new TLocalizer;
    // Translators are installed on the application object; without one, only direct calls to
    // Localize are served.
    if (QCoreApplication::instance()) {
        g_translator = new TLocalizerTranslator;
        QCoreApplication::installTranslator(g_translator);
    }
}

void finalize()
{
    if (g_translator) {
        // Taken out of Qt before it is deleted, and ahead of the localizer it answers from. Both
        // pointers end up null, so initialize() can run again.
        QCoreApplication::removeTranslator(g_translator);
        delete g_translator;
        g_translator = nullptr;
    }
    delete g_localizer;
    g_localizer = nullptr;
}

} // namespace localizer

} // namespace vmx
