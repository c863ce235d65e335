#include "Vmx.System.RegFileType.h"

#include "Vmx.Exceptions.h"
#include "Vmx.System.AppFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace vmx {

namespace {

const QString kMimeNamespace = QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info");
const QString kDefaultGroup = QStringLiteral("[Default Applications]");

// The XDG folders, read through the application environment that tests replace.
QString variable(const char *name)
{
    return CurrentAppEnvironment().variable(name);
}

QStringList xdgDirs(const char *name, const QString &fallback)
{
    QStringList result;
    const QString value = variable(name);
    for (const QString &dir : (value.isEmpty() ? fallback : value).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir))
            result << dir;
    }
    return result;
}

QString dataHome()
{
    QString folder = GetUserAppDataFolder();
    folder.chop(1);
    return folder;
}

QString configHome()
{
    // A relative value is ignored, as the XDG rules say.
    const QString value = variable("XDG_CONFIG_HOME");
    return QDir::isAbsolutePath(value) ? value : variable("HOME") + QStringLiteral("/.config");
}

QStringList dataDirs()
{
    return xdgDirs("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
}

QStringList configDirs()
{
    return xdgDirs("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
}

// Type names become file names: letters, digits and . _ + - only.
QString checkedTypeName(const QString &typeName)
{
    bool ok = !typeName.isEmpty() && typeName != QLatin1String(".") && typeName != QLatin1String("..");
    for (QChar c : typeName) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'.' && c != u'_' && c != u'+' && c != u'-')
            ok = false;
    }
    if (!ok)
        throw Exception(QStringLiteral("Invalid file type name \"%1\"").arg(typeName));
    return typeName;
}

QString withoutDots(const QString &extension)
{
    QString bare = extension;
    bare.remove(QLatin1Char('.'));
    return bare;
}

QByteArray readWholeFile(const QString &fileName, bool *ok = nullptr)
{
    QFile file(fileName);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (ok)
        *ok = opened;
    return opened ? file.readAll() : QByteArray();
}

// Writes content unless the file already holds exactly that; true when it wrote.
bool writeIfChanged(const QString &fileName, const QByteArray &content)
{
    bool exists = false;
    if (readWholeFile(fileName, &exists) == content && exists)
        return false;
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw Exception(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, file.errorString()));
    return true;
}

bool removeIfPresent(const QString &fileName)
{
    if (!QFileInfo::exists(fileName))
        return false;
    if (!QFile::remove(fileName))
        throw Exception(QStringLiteral("Cannot remove \"%1\"").arg(fileName));
    return true;
}

void runIfPresent(const QString &tool, const QString &folder)
{
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty() || !QFileInfo(folder).isDir())
        return;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, {folder});
    if (!process.waitForFinished(60000))
        process.kill();
}

// ---- shared-MIME packages ----------------------------------------------------------------

struct MimePackage
{
    bool found = false;
    QString comment;
    QStringList globs;
};

MimePackage readPackage(const QByteArray &xml, const QString &mimeName)
{
    MimePackage package;
    QXmlStreamReader reader(xml);
    bool inType = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            if (reader.name() == QLatin1String("mime-type")) {
                inType = reader.attributes().value(QLatin1String("type")) == mimeName;
                package.found = package.found || inType;
            } else if (inType && reader.name() == QLatin1String("glob")) {
                package.globs << reader.attributes().value(QLatin1String("pattern")).toString();
            } else if (inType && reader.name() == QLatin1String("comment")
                       && !reader.attributes().hasAttribute(QLatin1String("xml:lang"))) {
                package.comment = reader.readElementText();
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("mime-type")) {
            inType = false;
        }
    }
    if (reader.hasError())
        return MimePackage();
    return package;
}

QByteArray writePackage(const QString &mimeName, const QString &comment, const QStringList &globs)
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeDefaultNamespace(kMimeNamespace);
    writer.writeStartElement(kMimeNamespace, QStringLiteral("mime-info"));
    writer.writeStartElement(kMimeNamespace, QStringLiteral("mime-type"));
    writer.writeAttribute(QStringLiteral("type"), mimeName);
    writer.writeTextElement(kMimeNamespace, QStringLiteral("comment"), comment);
    for (const QString &glob : globs) {
        writer.writeStartElement(kMimeNamespace, QStringLiteral("glob"));
        writer.writeAttribute(QStringLiteral("pattern"), glob);
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}

QString globOf(const QString &bareExtension)
{
    return QStringLiteral("*.") + bareExtension;
}

// ---- desktop entries ---------------------------------------------------------------------

// The string escapes of desktop-entry values.
QString escapeDesktopValue(const QString &value)
{
    QString out;
    for (QChar c : value) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

QString unescapeDesktopValue(QStringView value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's': out += u' '; break;
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        default: out += next;
        }
    }
    return out;
}

// The value of key in the [Desktop Entry] group; empty when absent.
QString desktopEntryValue(const QByteArray &content, const QString &key)
{
    bool inEntry = false;
    for (const QString &rawLine : QString::fromUtf8(content).split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (inEntry && eq > 0 && QStringView(line).left(eq).trimmed() == key)
            return unescapeDesktopValue(QStringView(line).mid(eq + 1).trimmed());
    }
    return QString();
}

QByteArray writeDesktopEntry(const QString &typeName, const QString &description, const QString &command,
                             const QString &icon)
{
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\n");
    text += QStringLiteral("Name=") + escapeDesktopValue(description) + u'\n';
    text += QStringLiteral("Exec=") + escapeDesktopValue(command + QStringLiteral(" %f")) + u'\n';
    text += QStringLiteral("MimeType=") + FileTypeMimeName(typeName) + QStringLiteral(";\n");
    if (!icon.isEmpty())
        text += QStringLiteral("Icon=") + escapeDesktopValue(icon) + u'\n';
    text += QStringLiteral("NoDisplay=true\n");
    return text.toUtf8();
}

// ---- mimeapps.list -----------------------------------------------------------------------

// The desktop ids of mimeName in the [Default Applications] group of one mimeapps.list.
QStringList defaultApplications(const QByteArray &content, const QString &mimeName)
{
    bool inGroup = false;
    for (const QString &rawLine : QString::fromUtf8(content).split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == kDefaultGroup;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (inGroup && eq > 0 && QStringView(line).left(eq).trimmed() == mimeName)
            return line.mid(eq + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    return {};
}

// Sets (desktopId not empty) or removes our line for mimeName; a line that names another
// program is replaced when setting and kept when removing. Every other line stays as it is.
bool editMimeApps(const QString &mimeName, const QString &desktopId, const QString &ourDesktopId)
{
    const QString fileName = MimeAppsListFile();
    QStringList lines = QString::fromUtf8(readWholeFile(fileName)).split(QLatin1Char('\n'));
    // A file ending in a line break splits into a last empty piece; keep it out of the groups.
    const bool endsWithBreak = !lines.isEmpty() && lines.last().isEmpty();
    if (endsWithBreak)
        lines.removeLast();

    const QString ourLine = mimeName + u'=' + desktopId;
    qsizetype groupStart = -1;
    qsizetype groupEnd = lines.size();
    qsizetype found = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            if (groupStart >= 0 && groupEnd == lines.size())
                groupEnd = i;
            if (line == kDefaultGroup && groupStart < 0)
                groupStart = i;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (groupStart >= 0 && groupEnd == lines.size() && found < 0 && eq > 0
            && QStringView(line).left(eq).trimmed() == mimeName)
            found = i;
    }

    if (desktopId.isEmpty()) {
        if (found < 0)
            return false;
        const QStringList ids = lines[found].mid(lines[found].indexOf(u'=') + 1).split(u';', Qt::SkipEmptyParts);
        if (ids.value(0).trimmed() != ourDesktopId)
            return false;
        lines.removeAt(found);
    } else if (found >= 0) {
        if (lines[found] == ourLine)
            return false;
        lines[found] = ourLine;
    } else if (groupStart >= 0) {
        // After the group's last entry, before the blank lines that separate it from the next.
        qsizetype insertAt = groupEnd;
        while (insertAt - 1 > groupStart && lines[insertAt - 1].trimmed().isEmpty())
            --insertAt;
        lines.insert(insertAt, ourLine);
    } else {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << kDefaultGroup << ourLine;
    }
    QString text = lines.join(QLatin1Char('\n'));
    if (!text.isEmpty())
        text += u'\n';
    return writeIfChanged(fileName, text.toUtf8());
}

QString desktopIdOf(const QString &typeName)
{
    return typeName + QStringLiteral(".desktop");
}

QString findDesktopFile(const QString &desktopId)
{
    QStringList folders{dataHome()};
    folders += dataDirs();
    for (const QString &folder : folders) {
        const QString candidate = folder + QStringLiteral("/applications/") + desktopId;
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return QString();
}

// Every package file of the user's and the system's data folders that mentions mimeName.
QList<QByteArray> packagesMentioning(const QString &mimeName)
{
    QList<QByteArray> result;
    QStringList folders{dataHome()};
    folders += dataDirs();
    const QByteArray needle = mimeName.toUtf8();
    for (const QString &folder : folders) {
        const QDir packages(folder + QStringLiteral("/mime/packages"));
        for (const QString &name : packages.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name)) {
            // The system's own package runs to megabytes and rarely names our type: it is looked
            // through where it lies, and copied only when it does.
            QFile file(packages.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const qint64 size = file.size();
            const uchar *mapped = size > 0 ? file.map(0, size) : nullptr;
            const QByteArray read = mapped ? QByteArray() : file.readAll();
            const QByteArrayView content = mapped ? QByteArrayView(mapped, size) : QByteArrayView(read);
            if (content.contains(needle))
                result << content.toByteArray();
        }
    }
    return result;
}

} // namespace

QString FileTypeMimeName(const QString &typeName)
{
    return QStringLiteral("application/x-") + typeName;
}

QString FileTypePackageFile(const QString &typeName)
{
    return dataHome() + QStringLiteral("/mime/packages/") + checkedTypeName(typeName) + QStringLiteral(".xml");
}

QString FileTypeDesktopFile(const QString &typeName)
{
    return dataHome() + QStringLiteral("/applications/") + desktopIdOf(checkedTypeName(typeName));
}

QString MimeAppsListFile()
{
    return configHome() + QStringLiteral("/mimeapps.list");
}

QString CheckedFileExtension(const QString &extension)
{
    const QString bare = withoutDots(extension);
    bool ok = !bare.isEmpty();
    for (QChar c : bare) {
        if (c.isSpace() || c.category() == QChar::Other_Control || QStringView(u"*?[]/\\").contains(c))
            ok = false;
    }
    if (!ok)
        throw Exception(QStringLiteral("Invalid file extension \"%1\"").arg(extension));
    return bare;
}

QString DesktopExecProgram(const QString &program)
{
    QString quoted = QStringLiteral("\"");
    for (QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    return quoted + u'"';
}

void RegisterFileType(const QString &extension, const QString &typeName, const QString &description,
                      const QString &command, const QString &icon)
{
    if (withoutDots(extension).isEmpty() || command.isEmpty())
        return;
    const QString bare = CheckedFileExtension(extension);
    const QString type = checkedTypeName(typeName.isEmpty() ? bare + QStringLiteral("_auto_file") : typeName);
    const QString mimeName = FileTypeMimeName(type);

    const QString packageFile = FileTypePackageFile(type);
    MimePackage package = readPackage(readWholeFile(packageFile), mimeName);
    const QString glob = globOf(bare);
    if (!package.globs.contains(glob, Qt::CaseInsensitive))
        package.globs << glob;
    const bool mimeChanged = writeIfChanged(packageFile, writePackage(mimeName, description, package.globs));

    bool desktopChanged = writeIfChanged(FileTypeDesktopFile(type), writeDesktopEntry(type, description, command, icon));
    desktopChanged = editMimeApps(mimeName, desktopIdOf(type), desktopIdOf(type)) || desktopChanged;

    if (mimeChanged)
        runIfPresent(QStringLiteral("update-mime-database"), dataHome() + QStringLiteral("/mime"));
    if (desktopChanged)
        runIfPresent(QStringLiteral("update-desktop-database"), dataHome() + QStringLiteral("/applications"));
}

void UnregisterFileType(const QString &extension, const QString &typeName)
{
    const QString bare = withoutDots(extension);
    if (bare.isEmpty())
        return;
    const QString packageFile = FileTypePackageFile(typeName);
    bool exists = false;
    const QByteArray xml = readWholeFile(packageFile, &exists);
    const QString mimeName = FileTypeMimeName(typeName);
    MimePackage package = readPackage(xml, mimeName);
    if (!exists || !package.found)
        return;
    const QString glob = globOf(bare);
    const qsizetype before = package.globs.size();
    package.globs.removeIf([&](const QString &g) { return g.compare(glob, Qt::CaseInsensitive) == 0; });
    if (package.globs.size() == before)
        return;
    if (writeIfChanged(packageFile, writePackage(mimeName, package.comment, package.globs)))
        runIfPresent(QStringLiteral("update-mime-database"), dataHome() + QStringLiteral("/mime"));
}

void UnregisterFileTypeName(const QString &typeName)
{
    const bool mimeChanged = removeIfPresent(FileTypePackageFile(typeName));
    bool desktopChanged = removeIfPresent(FileTypeDesktopFile(typeName));
    desktopChanged = editMimeApps(FileTypeMimeName(typeName), QString(), desktopIdOf(typeName)) || desktopChanged;
    if (mimeChanged)
        runIfPresent(QStringLiteral("update-mime-database"), dataHome() + QStringLiteral("/mime"));
    if (desktopChanged)
        runIfPresent(QStringLiteral("update-desktop-database"), dataHome() + QStringLiteral("/applications"));
}

QStringList FileTypeExtensions(const QString &typeName)
{
    const QString mimeName = FileTypeMimeName(typeName);
    QStringList result;
    for (const QByteArray &xml : packagesMentioning(mimeName)) {
        for (const QString &glob : readPackage(xml, mimeName).globs) {
            // Only plain "*.ext" globs name an extension.
            const QString extension = glob.mid(1);
            if (!glob.startsWith(QLatin1String("*.")) || extension.size() < 2
                || extension.contains(QRegularExpression(QStringLiteral("[*?\\[\\]]"))))
                continue;
            if (!result.contains(extension, Qt::CaseInsensitive))
                result << extension;
        }
    }
    return result;
}

bool FileTypeExists(const QString &typeName)
{
    const QString mimeName = FileTypeMimeName(typeName);
    for (const QByteArray &xml : packagesMentioning(mimeName)) {
        if (readPackage(xml, mimeName).found)
            return true;
    }
    return false;
}

QString FileTypeDefaultCommand(const QString &typeName)
{
    const QString mimeName = FileTypeMimeName(typeName);
    QStringList lists{MimeAppsListFile()};
    for (const QString &dir : configDirs())
        lists << dir + QStringLiteral("/mimeapps.list");
    lists << dataHome() + QStringLiteral("/applications/mimeapps.list");
    for (const QString &dir : dataDirs())
        lists << dir + QStringLiteral("/applications/mimeapps.list");

    for (const QString &list : lists) {
        for (const QString &id : defaultApplications(readWholeFile(list), mimeName)) {
            const QString desktopFile = findDesktopFile(id.trimmed());
            if (!desktopFile.isEmpty())
                return desktopEntryValue(readWholeFile(desktopFile), QStringLiteral("Exec"));
        }
    }
    return QString();
}

} // namespace vmx
