// A second process for the foundation tests. Its behaviour comes from the environment so that
// its command line reaches the code under test untouched:
//   VMX_HELPER_ANSWER_TIMEOUT  answer timeout of the single-instance guard in ms
//   VMX_HELPER_HALT            set: the guard halts the process after handing over
//   VMX_HELPER_NO_SHOW         set: the guard does not ask to restore the window
// It reports on standard output, one line each: "FIRST", "HANDED_OVER", "UNGUARDED" and, for
// every hand-over it receives, "RESTORE" when asked to restore its window and "RECEIVED "
// followed by the argument list as a JSON array.
#include "OneInstance.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

namespace {

void report(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    vmx::TOneInstance guard;
    bool ok = false;
    const int timeout = qEnvironmentVariableIntValue("VMX_HELPER_ANSWER_TIMEOUT", &ok);
    if (ok)
        guard.SetAnswerTimeout(timeout);
    guard.SetUseHaltToExit(qEnvironmentVariableIsSet("VMX_HELPER_HALT"));
    guard.SetShowOnNewInstance(!qEnvironmentVariableIsSet("VMX_HELPER_NO_SHOW"));
    QObject::connect(&guard, &vmx::TOneInstance::RestoreRequested, [] { report("RESTORE"); });
    QObject::connect(&guard, &vmx::TOneInstance::OnInstanceStarted, [](const QStringList &params) {
        report("RECEIVED " + QJsonDocument(QJsonArray::fromStringList(params)).toJson(QJsonDocument::Compact));
    });

    if (!guard.Init()) {
        report(guard.HandedOver() ? "HANDED_OVER" : "UNGUARDED");
        return guard.HandedOver() ? 3 : 4;
    }
    report("FIRST");
    return QCoreApplication::exec();
}
