// Cost of destroying objects that observe something: each observer object is watched and
// its methods sit in an observer list, so its death must reach that list. The reference is
// destroying the same number of QObjects that each have a function connected to destroyed(),
// the least any destroy notice costs under Qt; a second figure checks that the cost per object
// stays flat when there are ten times as many. Each figure is the best of several rounds, so
// that other work on the machine disturbs it less.
#include "BenchSupport.h"

#include "Vmx.NotifyPropertyChanged.h"
#include "Vmx.System.h"

#include <algorithm>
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

double destroyConnected(int n)
{
    std::vector<std::unique_ptr<QObject>> objects;
    int notices = 0;
    for (int i = 0; i < n; ++i) {
        objects.push_back(std::make_unique<QObject>());
        QObject::connect(objects.back().get(), &QObject::destroyed, [&notices] { ++notices; });
    }
    bench::Timer timer;
    objects.clear();
    return timer.seconds() * 1e9 / n;
}

template <class Fn>
double best(Fn fn, int n, int rounds)
{
    double result = fn(n);
    for (int i = 1; i < rounds; ++i)
        result = std::min(result, fn(n));
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    vmx::system::initialize();
    const int n = bench::quickMode(argc, argv) ? 2000 : 20000;
    const int rounds = bench::quickMode(argc, argv) ? 1 : 5;
    destroyObservers(n / 10); // warm-up
    const double watched = best(destroyObservers, n, rounds);
    const double connected = best(destroyConnected, n, rounds);
    bench::report("destroy_watched_observer", watched, "ns/object", connected, "<=10");
    const double large = best(destroyObservers, n * 10, rounds);
    bench::report("destroy_watched_observer_scaling", large, "ns/object", watched, "<=2");
    vmx::system::finalize();
    return 0;
}
