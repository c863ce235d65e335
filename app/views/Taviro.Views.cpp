#include "Taviro.Views.h"

#include "Taviro.Backup.Form.h"

namespace taviro::views {

void initialize()
{
    backup_form::initialize();
}

void finalize()
{
}

} // namespace taviro::views
