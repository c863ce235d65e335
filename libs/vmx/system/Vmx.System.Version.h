#pragma once
// The version of a program file. Programs here carry no version resource; the running program
// knows its own version (the application's name, organisation and version), so its file reads
// those, and every other file reads empty. Versions are cached per file.
#include <QObject>
#include <QString>

namespace vmx {

class TVersion : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(QString CompanyName READ CompanyName)
    Q_PROPERTY(QString FileDescription READ FileDescription)
    Q_PROPERTY(QString FileVersion READ FileVersion)
    Q_PROPERTY(QString InternalName READ InternalName)
    Q_PROPERTY(QString LegalCopyright READ LegalCopyright)
    Q_PROPERTY(QString LegalTradeMarks READ LegalTradeMarks)
    Q_PROPERTY(QString OriginalFilename READ OriginalFilename)
    Q_PROPERTY(QString ProductName READ ProductName)
    Q_PROPERTY(QString ProductVersion READ ProductVersion)
    Q_PROPERTY(QString Comments READ Comments)
    Q_PROPERTY(QString Language READ Language)
public:
    explicit TVersion(const QString &fileName = QString(), QObject *parent = nullptr);

    QString FileName() const { return m_fileName; }
    // Reads the version of that file again.
    void SetFileName(const QString &fileName);
    QString CompanyName() const { return m_companyName; }
    QString FileDescription() const { return m_fileDescription; }
    QString FileVersion() const { return m_fileVersion; }
    QString InternalName() const { return m_internalName; }
    QString LegalCopyright() const { return QString(); }
    QString LegalTradeMarks() const { return QString(); }
    QString OriginalFilename() const { return m_originalFilename; }
    QString ProductName() const { return m_productName; }
    QString ProductVersion() const { return m_fileVersion; }
    QString Comments() const { return QString(); }
    QString Language() const { return m_language; }

private:
    QString m_fileName;
    QString m_companyName;
    QString m_fileDescription;
    QString m_fileVersion;
    QString m_internalName;
    QString m_originalFilename;
    QString m_productName;
    QString m_language;
};

// The cached version of a file (compared as canonical paths); the cache owns it.
TVersion *GetCachedFileVersion(const QString &fileName);

// Negative when A is older than B, 0 when equal, positive when newer. Each text is
// major.minor.release.build; a missing part is 0 and a part that is not a whole number is 0.
int CompareVersions(const QString &a, const QString &b);

namespace version {
void finalize();
} // namespace version

} // namespace vmx
