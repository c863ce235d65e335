/*
 * Fills a version record from the running application's own metadata, leaves it empty for other
 * files, keeps one record per file in a process-wide cache, and compares dotted version texts. The
 * same path normalisation serves the match against the running program and the cache key, so
 * different spellings of one path meet. Cached records stay valid until finalize() deletes them.
 */
#include "Vmx.System.Version.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include <array>
#include <memory>

namespace vmx {

namespace {

// canonicalFilePath() is empty for a file that does not exist; the absolute path then keeps
// missing files from sharing one empty key.
QString canonical(const QString &fileName)
{
    const QString path = QFileInfo(fileName).canonicalFilePath();
    return path.isEmpty() ? QFileInfo(fileName).absoluteFilePath() : path;
}

std::unique_ptr<QHash<QString, TVersion *>> g_cache;

std::array<int, 4> versionParts(const QString &text)
{
    std::array<int, 4> parts{};
    QString rest = text.trimmed();
    // "10.4b.3" gives {10, 0, 3, 0}: a failed conversion and an exhausted text both yield 0, and a
    // fifth part is ignored.
    for (int &part : parts) {
        const qsizetype dot = rest.indexOf(u'.');
        const QString piece = dot < 0 ? rest : rest.left(dot);
        rest = dot < 0 ? QString() : rest.mid(dot + 1);
        bool ok = false;
        const int value = piece.toInt(&ok);
        part = ok ? value : 0;
    }
    return parts;
}

} // namespace

TVersion::TVersion(const QString &fileName, QObject *parent) : QObject(parent)
{
    SetFileName(fileName);
}

void TVersion::SetFileName(const QString &fileName)
{
    m_fileName = fileName;
    m_companyName.clear();
    m_fileDescription.clear();
    m_fileVersion.clear();
    m_internalName.clear();
    m_originalFilename.clear();
    m_productName.clear();
    m_language.clear();
    if (fileName.isEmpty() || !QCoreApplication::instance()
        || canonical(fileName) != canonical(QCoreApplication::applicationFilePath()))
        return;
    m_companyName = QCoreApplication::organizationName();
    m_productName = QCoreApplication::applicationName();
    m_fileDescription = m_productName;
    m_fileVersion = QCoreApplication::applicationVersion();
    m_internalName = QFileInfo(fileName).completeBaseName();
    m_originalFilename = QFileInfo(fileName).fileName();
    m_language = QLocale(QLocale::English, QLocale::UnitedStates).nativeLanguageName();
}

TVersion *GetCachedFileVersion(const QString &fileName)
{
    if (!g_cache)
        g_cache = std::make_unique<QHash<QString, TVersion *>>();
    const QString key = canonical(fileName);
    // The reference points into the hash, where a new key starts as null, so the assignment below
    // fills the cache itself.
    TVersion *&version = (*g_cache)[key];
    if (!version)
        version = new TVersion(fileName);
    return version;
}

int CompareVersions(const QString &a, const QString &b)
{
    const std::array<int, 4> x = versionParts(a);
    const std::array<int, 4> y = versionParts(b);
    // Parts compare as numbers from the left, so "1.10" is newer than "1.9".
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    return 0;
}

namespace version {
void finalize()
{
    if (g_cache)
        qDeleteAll(*g_cache);
    g_cache.reset();
}
} // namespace version

} // namespace vmx
