#include "Taviro.FileTypeUtils.h"

#include "Vmx.Logging.h"
#include "Vmx.System.RegFileType.h"

namespace vmx {

void GetAssociatedExtensions(QStringList &list, const QString &typeName, const QString &exeName)
{
    const ProcScope scope = TLogging::BeginProc(QStringLiteral("GetAssociatedExtensions"));
    list.clear();
    if (!FileTypeExists(typeName))
        return;
    const QStringList extensions = FileTypeExtensions(typeName);
    TLogging::Log(QStringLiteral("GetAssociatedExtensions 01 Keys.Count = %1").arg(extensions.size()));

    // The type names one command for all its extensions: either all of them open with this
    // program or none does. Paths compare with letter case counting.
    const QString command = FileTypeDefaultCommand(typeName);
    const QString file = QStringLiteral(" %f");
    if (command == DesktopExecProgram(exeName) + file || command == exeName + file)
        list = extensions;
}

} // namespace vmx
