// Cost of destroying objects that observe something: each observer object is watched and
// its methods sit in an observer list, so its death must reach that list. The reference is
// destroying the same number of plain QObjects; a second figure checks that the cost per
// object stays flat when there are ten times as many.
#include "BenchSupport.h"

#include "Vmx.NotifyPropertyChanged.h"
#include "Vmx.System.h"

#include <memory>
#include <vector>

namespace {

class Observer : public QObject
{
public:
    void Changed(QObject *, const QString &) { ++calls; }
    int calls = 0;
};

// Nanoseconds per destroyed observer, with n observables each observed by its own observer
// and all observed by one shared observer as well.
double destroyObservers(int n)
{
    std::vector<std::unique_ptr<vmx::TNotifyPropertyChanged>> observables;
    std::vector<std::unique_ptr<Observer>> observers;
    Observer shared;
    for (int i = 0; i < n; ++i) {
        observables.push_back(std::make_unique<vmx::TNotifyPropertyChanged>());
        observers.push_back(std::make_unique<Observer>());
        observables.back()->AddObserver({observers.back().get(), &Observer::Changed});
        observables.back()->AddObserver({&shared, &Observer::Changed});
    }
    bench::Timer timer;
    observers.clear();
    const double seconds = timer.seconds();
    observables.clear();
    return seconds * 1e9 / n;
}

double destroyPlain(int n)
{
    std::vector<std::unique_ptr<QObject>> objects;
    for (int i = 0; i < n; ++i)
        objects.push_back(std::make_unique<QObject>());
    bench::Timer timer;
    objects.clear();
    return timer.seconds() * 1e9 / n;
}

} // namespace

int main(int argc, char **argv)
{
    vmx::system::initialize();
    const int n = bench::quickMode(argc, argv) ? 2000 : 20000;
    destroyObservers(n / 10); // warm-up
    const double watched = destroyObservers(n);
    const double plain = destroyPlain(n);
    bench::report("destroy_watched_observer", watched, "ns/object", plain, "<=25");
    const double large = destroyObservers(n * 10);
    bench::report("destroy_watched_observer_scaling", large, "ns/object", watched, "<=2");
    vmx::system::finalize();
    return 0;
}
