// The About window: the program's name and version (the standard About panel of a Mac).
#include "app.h"
#include "ui/widgets.h"
#include "updater.h"

namespace app {

void App::ui_about_window() {
    ui::modal_heading("BRELLOX");
    ui::text(updater::CURRENT_VERSION, theme::TEXT_SECONDARY);
}

}  // namespace app
