// For the benchmarks of the program's window (the programs named *_view, which link the views).
#pragma once

#include "BenchHome.h"

#include "Taviro.Core.h"
#include "Taviro.Views.h"
#include "Vmx.Exchange.h"
#include "Vmx.Schema.h"
#include "Vmx.Ui.h"
#include "Vmx.UiModel.h"

namespace bench {

// Every library of the program's window, started in the program's order.
class WindowLibraries : public Libraries
{
public:
    WindowLibraries()
        : Libraries{{vmx::uimodel::initialize, vmx::uimodel::finalize},
                    {vmx::schema::initialize, vmx::schema::finalize},
                    {vmx::exchange::initialize, vmx::exchange::finalize},
                    {vmx::ui::initialize, vmx::ui::finalize},
                    {taviro::core::initialize, taviro::core::finalize},
                    {taviro::views::initialize, taviro::views::finalize}}
    {
    }
};

} // namespace bench
