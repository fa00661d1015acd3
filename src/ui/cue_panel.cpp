// The cue list panel: its contents come with the cue list.
#include "app.h"

namespace app {

void App::ui_cue_panel(const worker::Shared&) {}

}  // namespace app
