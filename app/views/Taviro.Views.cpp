#include "Taviro.Views.h"

#include "Taviro.Backup.Form.h"
#include "Taviro.GenerateRandomData.Form.h"
#include "Taviro.Repair.Form.h"

namespace taviro::views {

void initialize()
{
    backup_form::initialize();
    repair_form::initialize();
    random_data_form::initialize();
}

void finalize()
{
}

} // namespace taviro::views
