#include "Taviro.SettingsService.h"

#include "Taviro.Folders.h"
#include "Taviro.QueuedWrites.h"
#include "Taviro.Settings.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.DLTypeMappings.h"
#include "Vmx.DbCommon.TypeMappingExt.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Json.h"
#include "Vmx.Logging.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.SyntaxHighlighterList.h"
#include "Vmx.System.FileTools.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace taviro {

namespace {

// Ties the settings' highlighter list to the editors' process-wide one through a binding.
class THighlighterContainer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(vmx::TVmxSyntaxHighlighterList *Highlighters READ Highlighters WRITE SetHighlighters)
public:
    vmx::TVmxSyntaxHighlighterList *Highlighters() const { return &vmx::SyntaxHighlighters(); }
    void SetHighlighters(vmx::TVmxSyntaxHighlighterList *value)
    {
        if (value && value != &vmx::SyntaxHighlighters())
            vmx::SyntaxHighlighters().Assign(*value);
    }
};

class TTaviroSettingsServiceFactory : public vmx::TServiceFactoryOf<TTaviroSettings>
{
protected:
    // The references handed out do not own the object.
    std::shared_ptr<TTaviroSettings> CreateObject() const override;
};

std::unique_ptr<TTaviroSettings> g_settings;
std::unique_ptr<THighlighterContainer> g_container;
const vmx::TServiceFactory *g_factory = nullptr;

std::shared_ptr<TTaviroSettings> TTaviroSettingsServiceFactory::CreateObject() const
{
    return std::shared_ptr<TTaviroSettings>(g_settings.get(), [](TTaviroSettings *) {});
}

const QString SettingsFileTail = QStringLiteral("Settings/Settings.json");

// No message box: the program starts with what could be read, and the log says what was not.
void reportProblem(const QString &message)
{
    qWarning("%s", qUtf8Printable(message));
    vmx::TLogging::Log(message);
}

// "<file>.<local time>.damaged", with a counter when that name is taken: a second damage must
// not replace the copy of the first, which may be the only one that still holds the user's data.
QString freeDamagedCopyName(const QString &fileName)
{
    const QString stem = fileName + u'.' + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = stem + QStringLiteral(".damaged");
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = stem + u'-' + QString::number(n) + QStringLiteral(".damaged");
    return name;
}

// Keeps the unreadable file for the user before the next save replaces it.
void keepDamagedCopy(const QString &fileName, const QString &reason)
{
    const QString copyName = freeDamagedCopyName(fileName);
    const bool copied = QFile::copy(fileName, copyName) && QFile::setPermissions(copyName, vmx::PrivateFilePermissions);
    reportProblem(QStringLiteral("The settings file \"%1\" could not be read in full: %2. %3")
                      .arg(fileName, reason,
                           copied ? QStringLiteral("It was copied to \"%1\".").arg(copyName)
                                  : QStringLiteral("It could not be copied to \"%1\".").arg(copyName)));
}

} // namespace

TTaviroSettings &GetSettings()
{
    if (!g_settings)
        throw vmx::Exception(QStringLiteral("Assertion failure"));
    return *g_settings;
}

QString UserSettingsFileName()
{
    return vmx::GetUserDataFolder() + SettingsFileTail;
}

QString CommonSettingsFileName()
{
    return vmx::GetCommonDataFolder() + SettingsFileTail;
}

bool ReadSettingsFile(TTaviroSettings &settings, const QString &fileName)
{
    if (!QFileInfo::exists(fileName))
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        keepDamagedCopy(fileName, file.errorString());
        return true;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        keepDamagedCopy(fileName, file.errorString());
        return true;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const std::optional<vmx::TJsonValue> json = vmx::ParseJSON(vmx::LoadStringFromStream(buffer));
    if (!json || !json->isObject()) {
        keepDamagedCopy(fileName, QStringLiteral("it is not a JSON object"));
        return true;
    }
    QStringList badMembers;
    try {
        vmx::JSONToObjectByProperty(json->toObject(), &settings, [&](const QString &name, const QString &reason) {
            badMembers.append(name + QStringLiteral(" (") + reason + u')');
        });
    } catch (const vmx::Exception &e) {
        keepDamagedCopy(fileName, e.message());
        return true;
    }
    if (!badMembers.isEmpty())
        keepDamagedCopy(fileName, QStringLiteral("these settings kept their defaults: ") + badMembers.join(QStringLiteral(", ")));
    return true;
}

namespace {

// The file may hold encryption keys: its owner alone may read it, whatever it was before.
constexpr QFileDevice::Permissions SettingsFilePermissions = vmx::PrivateFilePermissions;

QByteArray settingsFileBytes(const TTaviroSettings &settings)
{
    // The writer escapes everything outside printable ASCII, so Latin-1 loses nothing.
    return (vmx::ObjectToJSONText(&settings) + u'\n').toLatin1();
}

} // namespace

void WriteSettingsFile(const TTaviroSettings &settings, const QString &fileName)
{
    const QByteArray bytes = settingsFileBytes(settings);
    const QString folder = QFileInfo(fileName).absolutePath();
    if (!QDir().mkpath(folder))
        throw vmx::Exception(QStringLiteral("Failed to create folder: ") + folder + u'/');
    // An older silent save still queued would land over this one.
    queued_writes::Supersede(fileName);
    vmx::SaveBytesToFile(bytes, fileName, SettingsFilePermissions);
}

void QueueSaveSettings()
{
    queued_writes::Queue(UserSettingsFileName(), settingsFileBytes(GetSettings()), SettingsFilePermissions, nullptr,
                         {});
}

void LoadSettings()
{
    LoadSettings(GetSettings(), UserSettingsFileName(), CommonSettingsFileName());
}

void LoadSettings(TTaviroSettings &settings, const QString &userFileName, const QString &commonFileName)
{
    try {
        if (!ReadSettingsFile(settings, userFileName))
            ReadSettingsFile(settings, commonFileName);
    } catch (...) {
        vmx::LogExceptionReport(vmx::DescribeCurrentException());
    }
    vmx::TDLTypeMappingsExt &mappings = *settings.GetTypeMappings();
    if (mappings.Count() == 0)
        mappings.Assign(vmx::DefaultTypeMappings());
    mappings.EnsureSQLiteTypeMappings();
    mappings.Sort();
    if (settings.GetHighlighters()->Count() == 0)
        SetDefaultHighlighters(*settings.GetHighlighters());
    // Files written before cells took their alignment from the data type get it once.
    if (!settings.GetAlignmentFixed()) {
        settings.SetHorzAlignment(vmx::taDefault);
        settings.SetVertAlignment(vmx::taVDefault);
        settings.SetAlignmentFixed(true);
    }
}

void SaveSettings()
{
    WriteSettingsFile(GetSettings(), UserSettingsFileName());
}

bool SaveSettingsAtExit(const TTaviroSettings &settings, const QString &fileName) noexcept
{
    try {
        WriteSettingsFile(settings, fileName);
        return true;
    } catch (...) {
        // At exit there is nobody to tell but the log; the old file is still in place.
        vmx::LogExceptionReport(vmx::DescribeCurrentException());
        return false;
    }
}

namespace settings_service {

void initialize()
{
    g_settings = std::make_unique<TTaviroSettings>();
    g_factory = vmx::RegisterServiceFactoryFirst(std::make_unique<TTaviroSettingsServiceFactory>());
    LoadSettings();
    g_container = std::make_unique<THighlighterContainer>();
    vmx::PropertyBinding()->Add(g_settings.get(), QStringLiteral("Highlighters"), g_container.get(),
                                QStringLiteral("Highlighters"));
}

void finalize()
{
    // What the window queued is written before the program ends.
    queued_writes::WaitForAll();
    if (!g_settings)
        return;
    SaveSettingsAtExit(*g_settings, UserSettingsFileName());
    if (vmx::TPropertyBinding *binding = vmx::PropertyBinding())
        binding->RemoveBindingsForObject(g_container.get());
    vmx::UnregisterServiceFactory(g_factory);
    g_factory = nullptr;
    g_settings.reset();
    g_container.reset();
}

} // namespace settings_service

} // namespace taviro

#include "Taviro.SettingsService.moc"
