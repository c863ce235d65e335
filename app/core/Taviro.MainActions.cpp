#include "Taviro.MainViewModel.h"

namespace taviro {

void TTaviroMainViewModel::InitActions() {}

} // namespace taviro
