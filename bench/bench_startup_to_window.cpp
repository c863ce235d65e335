// Start-up with ten remembered databases of 100 tables each: from main() to the first paint of
// the program's main window with the ten databases open in its tree (subsystems started,
// settings read, library loaded, commands, menus, tab models and the window built, the
// remembered databases reopened with their schemas read), beside a bare Qt program that
// creates its application object, opens the same ten files with the loaded library, reads
// their sqlite_master into a tree in a window and waits for that window's first paint.
//
// Each side starts in a process of its own (this program run again), as a user starts it: a
// start-up measured after another in the same process would find its libraries, fonts and
// allocations already warm. The remembered list is written first by the program itself, in a
// process that opens the ten files and closes.
#include "BenchWindow.h"
#include "WaitForEvents.h"

#include "Taviro.Core.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.SettingsService.h"
#include "Taviro.Settings.h"
#include "Taviro.SplashScreen.h"
#include "Taviro.Views.h"
#include "Vmx.Data.h"
#include "Vmx.Exchange.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.Schema.h"
#include "Vmx.Sql.h"
#include "Vmx.System.h"
#include "Vmx.Ui.h"
#include "Vmx.UiModel.h"
#include "Vmx.ViewModels.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kDatabases = 10;

std::vector<std::string> fixtureNames(int tables)
{
    std::vector<std::string> files;
    for (int i = 0; i < kDatabases; ++i)
        files.push_back((bench::cacheFolder() / ("startup_v1_" + std::to_string(tables) + "_" + std::to_string(i) + ".db"))
                            .string());
    return files;
}

// Ten distinct files (one file opened twice would be one database), made once and cached.
bool makeFixtures(const std::vector<std::string> &files, int tables)
{
    vmx::system::initialize();
    vmx::sql::initialize();
    vmx::data::initialize();
    bool made = true;
    {
        vmx::TSQLite3Driver driver;
        made = driver.sqlite3drv_load_library(QString::fromLatin1(vmx::DefaultSQLiteLibrary));
        for (const std::string &file : files) {
            if (!made || std::filesystem::exists(file))
                continue;
            const std::string part = file + "." + std::to_string(getpid()) + ".part";
            std::filesystem::remove(part);
            sqlite3 *db = nullptr;
            made = driver.sqlite3_open(part.c_str(), &db) == SQLITE_OK;
            const std::string script = bench::makeSchemaScript(tables, tables / 10, 0, 0);
            made = made && driver.sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
            driver.sqlite3_close(db);
            if (made)
                std::filesystem::rename(part, file);
        }
    }
    vmx::data::finalize();
    vmx::sql::finalize();
    vmx::system::finalize();
    return made;
}

// Notes the first paint of any widget of a window that comes once Ready says the content is
// there: the window shown with what it was started for.
class FirstPaint : public QObject
{
public:
    FirstPaint(QWidget &window, std::function<bool()> ready) : m_window(window), m_ready(std::move(ready))
    {
        qApp->installEventFilter(this);
    }
    ~FirstPaint() override { qApp->removeEventFilter(this); }

    // Runs the event loop until that paint came; false after a minute without it.
    bool wait()
    {
        bench::Timer limit;
        bool asked = false;
        while (!m_painted && limit.seconds() < 60) {
            // Content that arrived without a repaint of its own is painted once.
            if (!asked && m_ready()) {
                m_window.update();
                asked = true;
            }
            testsupport::waitForEvents(5);
        }
        return m_painted;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_painted && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window() == &m_window && m_ready())
            m_painted = true;
        return false;
    }

private:
    QWidget &m_window;
    std::function<bool()> m_ready;
    bool m_painted = false;
};

// Every library of the program, started in main()'s order and stopped in reverse.
struct ProgramLibraries
{
    bench::Libraries data{{vmx::system::initialize, vmx::system::finalize},
                          {vmx::sql::initialize, vmx::sql::finalize},
                          {vmx::data::initialize, vmx::data::finalize}};
    bench::WindowLibraries window;
};

// The program's start, as main() runs it, to the first paint of its window with every
// remembered database open. Prints "ms=<milliseconds>".
int programCase(int argc, char **argv)
{
    bench::Timer timer;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Taviro"));
    double seconds = -1;
    {
        ProgramLibraries libraries;
        taviro::InitLanguage();
        taviro::MakeSplash();
        vmx::TViewModel *created = nullptr;
        QObject *view = nullptr;
        vmx::CreateServiceClasses(&taviro::TTaviroMainViewModel::staticMetaObject, created, view);
        auto *vm = qobject_cast<taviro::TTaviroMainViewModel *>(created);
        std::unique_ptr<QWidget> window(qobject_cast<QWidget *>(view));
        if (!vm || !window)
            return 1;
        vm->StartSilentUpdateCheck = [] {};
        {
            FirstPaint paint(*window, [vm] { return vm->MetadataList()->Count() == kDatabases; });
            window->show();
            if (paint.wait())
                seconds = timer.seconds();
            else
                std::fprintf(stderr, "program: %d of %d databases open, no paint with all of them\n",
                             vm->MetadataList()->Count(), kDatabases);
        }
        QPointer<vmx::TViewModel> owned = created;
        window.reset();
        delete owned.data();
    }
    if (seconds < 0)
        return 1;
    std::printf("ms=%.3f\n", seconds * 1000);
    return 0;
}

// The bare program: the application object, the ten files opened and their schema tables read
// into a tree, the window's first paint. Prints "ms=<milliseconds>".
int bareCase(int argc, char **argv, const std::vector<std::string> &files)
{
    bench::Timer timer;
    QApplication app(argc, argv);
    vmx::TSQLite3Driver driver;
    if (!driver.sqlite3drv_load_library(QString::fromLatin1(vmx::DefaultSQLiteLibrary)))
        return 1;
    QTreeWidget tree;
    tree.resize(1200, 740);
    for (const std::string &file : files) {
        sqlite3 *db = nullptr;
        if (driver.sqlite3_open(file.c_str(), &db) != SQLITE_OK)
            return 1;
        auto *top = new QTreeWidgetItem(&tree, {QString::fromStdString(file)});
        sqlite3_stmt *stmt = nullptr;
        driver.sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, rootpage, sql FROM sqlite_master", -1, &stmt,
                                  nullptr);
        while (driver.sqlite3_step(stmt) == SQLITE_ROW)
            new QTreeWidgetItem(top, {QString::fromUtf8(reinterpret_cast<const char *>(driver.sqlite3_column_text(stmt, 1))),
                                      QString::fromUtf8(reinterpret_cast<const char *>(driver.sqlite3_column_text(stmt, 0)))});
        driver.sqlite3_finalize(stmt);
        driver.sqlite3_close(db);
    }
    FirstPaint paint(tree, [] { return true; });
    tree.show();
    if (!paint.wait())
        return 1;
    std::printf("ms=%.3f\n", timer.seconds() * 1000);
    return 0;
}

// The program remembers the ten databases as a user leaves it: opened, then closed.
int prepareCase(int argc, char **argv, const std::vector<std::string> &files)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Taviro"));
    ProgramLibraries libraries;
    taviro::TTaviroSettings &settings = taviro::GetSettings();
    settings.SetRememberOpenDatabases(true);
    settings.SetCheckUpdateDays(0);
    int open = 0;
    {
        taviro::TTaviroMainViewModel vm;
        vm.StartSilentUpdateCheck = [] {};
        for (int i = 0; i < int(files.size()); ++i)
            vm.MetadataList()->OpenDatabase(QString::fromStdString(files[size_t(i)]), QStringLiteral("db%1").arg(i),
                                            false, QByteArray());
        QApplication::processEvents();
        open = vm.MetadataList()->Count();
    }
    return open == kDatabases ? 0 : 1;
}

double bestOf(int rounds, const std::vector<std::string> &args)
{
    double best = -1;
    for (int i = 0; i < rounds; ++i) {
        bool ok = false;
        const double ms = bench::childFigure(bench::runSelf(args, &ok), "ms");
        if (!ok || ms < 0)
            return -1;
        best = best < 0 ? ms : std::min(best, ms);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    // The fixtures stay in the cache between runs; the settings live in a home of this run,
    // which the processes started below inherit.
    const bool quick = bench::quickMode(argc, argv);
    const std::string which = bench::argumentAfter(argc, argv, "--case");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    const int tables = quick ? 20 : 100;
    const std::vector<std::string> files = fixtureNames(tables);
    if (which == "program")
        return programCase(argc, argv);
    if (which == "bare")
        return bareCase(argc, argv, files);
    if (which == "prepare")
        return prepareCase(argc, argv, files);

    if (!makeFixtures(files, tables)) {
        std::fprintf(stderr, "cannot make the fixtures\n");
        return 1;
    }
    QTemporaryDir home;
    qputenv("TAVIRO_BENCH_CACHE", QByteArray::fromStdString(bench::cacheFolder().string()));
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    std::vector<std::string> args;
    if (quick)
        args.push_back("--quick");
    auto with = [&args](const char *name) {
        std::vector<std::string> a = args;
        a.insert(a.end(), {"--case", name});
        return a;
    };
    bool prepared = false;
    bench::runSelf(with("prepare"), &prepared);
    if (!prepared) {
        std::fprintf(stderr, "the program did not open the ten databases\n");
        return 1;
    }
    // The first run of each warms the files and the libraries into the system's cache.
    const int rounds = quick ? 1 : 3;
    const double bare = bestOf(rounds + 1, with("bare"));
    const double program = bestOf(rounds + 1, with("program"));
    if (bare < 0 || program < 0) {
        std::fprintf(stderr, "a start did not reach its first paint\n");
        return 1;
    }
    bench::report("startup_to_window", program, "ms", bare, "<=5.0");
    return 0;
}
