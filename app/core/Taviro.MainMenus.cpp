#include "Taviro.MainViewModel.h"

namespace taviro {

void TTaviroMainViewModel::InitMenus() {}

} // namespace taviro
