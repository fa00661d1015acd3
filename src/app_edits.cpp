// The edits of the main view, carried out on the record: what the panels decided, in one order.
#include "app.h"
#include "ui/edits.h"

namespace app {

void App::apply_effects(const ui::Effects& e) {
    if (e.show_lock) set_show_lock(*e.show_lock);
    if (e.window_on_top && gui) gui->set_on_top(*e.window_on_top);
    if (e.send_target) worker.send(worker::Cmd::SetTarget{settings.host, settings.port});
    if (e.send_fps) worker.send(worker::Cmd::SetFps{model::rate(settings.fps)});
    if (e.push_options) push_options();
    if (e.mark_settings) mark_settings_changed();
    if (e.reset_min_size) min_size_sent = false;
    if (e.list_devices) devices = audio::list_inputs(*backend);
    if (e.restart_listening) restart_listening();
    if (e.listen) {
        if (*e.listen) start_listening();
        else stop_listening();
    }
    if (e.deck_fetch) start_deck_fetch(false);
}

}  // namespace app
