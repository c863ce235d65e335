// Cost of one source property change reaching many bound targets. The binder finds the
// source's bindings by name, reads the source and writes each target whose value differs. The
// reference is the same number of direct Qt signal-slot calls, each slot setting the target's
// value: the least a change notice costs under Qt. Both pay for the source's own notice.
#include "BenchSupport.h"

#include "Vmx.Binding.Properties.h"
#include "Vmx.Data.h"
#include "Vmx.NotifyPropertyChanged.h"
#include "Vmx.Sql.h"
#include "Vmx.System.h"
#include "Vmx.UiModel.h"

#include <QCoreApplication>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

class Source : public vmx::TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(int Number READ Number WRITE SetNumber)

public:
    int Number() const { return m_number; }
    void SetNumber(int value)
    {
        if (m_number == value)
            return;
        m_number = value;
        NotifyPropertyChanged(QStringLiteral("Number"));
        emit numberChanged(value);
    }

signals:
    void numberChanged(int value);

private:
    int m_number = 0;
};

class Target : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Value READ Value WRITE SetValue)

public:
    int Value() const { return m_value; }
    void SetValue(int value) { m_value = value; }

private:
    int m_value = -1;
};

// Nanoseconds for one change of the source to reach n targets, the binder's way or by signal.
double update(int n, int changes, bool bySignal)
{
    Source source;
    std::vector<std::unique_ptr<Target>> targets;
    vmx::TPropertyBinding binding;
    for (int i = 0; i < n; ++i) {
        targets.push_back(std::make_unique<Target>());
        if (bySignal)
            QObject::connect(&source, &Source::numberChanged, targets.back().get(), &Target::SetValue);
        else
            binding.Add(&source, QStringLiteral("Number"), targets.back().get(), QStringLiteral("Value"));
    }
    bench::Timer timer;
    for (int i = 1; i <= changes; ++i)
        source.SetNumber(i);
    const double seconds = timer.seconds();
    for (const auto &target : targets)
        if (target->Value() != changes)
            std::abort();
    return seconds * 1e9 / changes;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    vmx::system::initialize();
    vmx::sql::initialize();
    vmx::data::initialize();
    vmx::uimodel::initialize();
    const bool quick = bench::quickMode(argc, argv);
    const int targets = 1000;
    const int changes = quick ? 20 : 500;
    const int rounds = quick ? 1 : 9;
    // The two ways take turns, so that other work on the machine disturbs both alike; each
    // figure is the best of its rounds.
    double bound = 1e300;
    double signal = 1e300;
    for (int round = 0; round < rounds; ++round) {
        bound = std::min(bound, update(targets, changes, false));
        signal = std::min(signal, update(targets, changes, true));
    }
    bench::report("binding_update", bound, "ns/change", signal, "<=3");
    vmx::uimodel::finalize();
    vmx::data::finalize();
    vmx::sql::finalize();
    vmx::system::finalize();
    return 0;
}

#include "bench_binding_update.moc"
