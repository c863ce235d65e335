#pragma once
// Translation without touching the code: every text users see is written in English and passed
// through Localize(), which looks it up by the English text itself in the dictionary of the
// current language. The dictionary is filled from language files "*.lng" beside the program.
// Qt's own texts go through the same dictionary by a translator installed at start-up.
//
// A language file holds one "Language=<name>" line and then, for each text, a
// "TextID=<English text>" line followed by a "Text=<translation>" line; a value may be
// enclosed in double quotes to keep outer blanks.
#include "Vmx.NotifyPropertyChanged.h"

#include <QHash>
#include <QStringList>

#include <vector>

namespace vmx {

class TLocalizer : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QStringList Languages READ Languages)

public:
    explicit TLocalizer(QObject *parent = nullptr);
    ~TLocalizer() override;

    // Loads every "*.lng" file of the program's folder, in name order. A duplicate text is
    // logged and skipped; a file that cannot be read raises.
    void LoadLanguages();
    // Loads one language file (a file without byte-order mark is UTF-8).
    void LoadLanguageFile(const QString &fileName);
    // Raises "Text already exists in dictionary: <id> <language>" for a second entry of the
    // same id and language (both compared without regard to case); an empty Text is not kept.
    void RegisterText(const QString &language, const QString &textId, const QString &text);

    // The text for the current language; else the English entry in upper case; else the id
    // itself while the current language is "English", and "###" + the id in upper case +
    // "###" for any other.
    QString Localize(const QString &textId) const;

    // "English" and every language a loaded file named, sorted, without duplicates.
    const QStringList &Languages() const { return m_languages; }
    const QString &Language() const { return m_language; }
    void SetLanguage(const QString &value) { m_language = value; }
    const QString &CurrentLanguage() const { return m_currentLanguage; }
    void SetCurrentLanguage(const QString &value) { m_currentLanguage = value; }

private:
    void addLanguage(const QString &language);
    const QString *find(const QString &language, const QString &textId) const;

    struct TTextEntry
    {
        QString Language;
        QString TextID;
        QString Text;
    };
    std::vector<TTextEntry> m_dictionary;
    // (language, id) folded to lower case -> entry index, so that a lookup costs one probe.
    QHash<QString, qsizetype> m_index;
    QStringList m_languages;
    QString m_language;
    QString m_currentLanguage;
};

// The one dictionary of the program, made by the UI model's start-up; nullptr before and after.
TLocalizer *Localizer();

// The text through the dictionary; the text itself while there is none.
QString Localize(const QString &textId);
// Localize(textId) used as a format with Args in order: "%s", "%d" and "%<index>:s" take the
// next (or the numbered) argument, "%%" is a percent sign.
QString Localize(const QString &textId, const QStringList &args);
// The same formatting on its own.
QString FormatText(const QString &format, const QStringList &args);

// The value of a language-file line: the text after its first "=", without outer blanks and
// control characters, and without the double quotes that enclose a value of two or more
// characters; empty for a line without "=".
QString LanguageLineValue(const QString &line);

namespace localizer {
// Creates the dictionary (current language "English") and, when an application object exists,
// installs the translator that passes Qt's own texts through it; finalize() removes both.
void initialize();
void finalize();
} // namespace localizer

} // namespace vmx
