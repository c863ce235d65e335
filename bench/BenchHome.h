// The surroundings of a benchmark that starts the program's libraries: settings in a home of
// this run, and the libraries started in the program's order and stopped in reverse.
#pragma once

#include "BenchSupport.h"
#include "Vmx.Exchange.h"
#include "Vmx.Schema.h"
#include "Vmx.UiModel.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <initializer_list>
#include <utility>
#include <vector>

namespace bench {

// The settings the program reads and writes live in a folder of this run, never in the user's
// own; the fixture cache stays where every benchmark finds it. Made before the application.
class ScratchHome
{
public:
    ScratchHome()
    {
        qputenv("TAVIRO_BENCH_CACHE", QByteArray::fromStdString(cacheFolder().string()));
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (m_home.path() + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/config")).toUtf8());
    }

private:
    QTemporaryDir m_home;
};

// Libraries started in the order given and stopped in reverse when it goes.
class Libraries
{
public:
    using Part = std::pair<void (*)(), void (*)()>;
    Libraries(std::initializer_list<Part> parts) : m_parts(parts)
    {
        for (const Part &part : m_parts)
            part.first();
    }
    ~Libraries()
    {
        for (auto it = m_parts.rbegin(); it != m_parts.rend(); ++it)
            it->second();
    }
    Libraries(const Libraries &) = delete;
    Libraries &operator=(const Libraries &) = delete;

private:
    std::vector<Part> m_parts;
};

// The libraries data exchange stands on, with data exchange itself.
class ExchangeLibraries : public Libraries
{
public:
    ExchangeLibraries()
        : Libraries{{vmx::uimodel::initialize, vmx::uimodel::finalize},
                    {vmx::schema::initialize, vmx::schema::finalize},
                    {vmx::exchange::initialize, vmx::exchange::finalize}}
    {
    }
};

} // namespace bench
