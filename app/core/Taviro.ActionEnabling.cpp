#include "Taviro.MainViewModel.h"

namespace taviro {

void TTaviroMainViewModel::UpdateActions() { FAsyncEnableActionsPending = false; }

} // namespace taviro
