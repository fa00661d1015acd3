// The per-frame update, in its fixed order. Steps that belong to panels and windows still to come
// are marked where they go.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "app.h"
#include "quit_guard.h"
#include "theme.h"

namespace app {

using namespace std::chrono_literals;

void App::raw_input_hook(platform::Gui&, platform::Frame&, ImGuiIO& io) {
    zoom_input(io);
    // Fonts change only here, before the frame: ImGui locks them while it draws.
    if (i18n::current() != fonts_lang) {  // the frame's step 6: the language changed
        fonts_lang = i18n::current();
        theme::install_fonts();
    }
    theme::before_frame(io);  // characters typed for this frame, and text noted in the last one
    // A rebuild's font pages are given back by a frame a second later: an idle window gets it too.
    if (auto due = theme::release_due()) ctx->request_repaint_at(*due);
}

void App::draw_data_hook(ImDrawData& data) { theme::after_frame(data); }  // text on whole pixels

bool App::redraw_now() const { return theme::redraw_needed(); }

void App::update(platform::Gui& gui, platform::Frame& frame) {
    step_fit(gui);                                         // 1
    step_min_size(gui);                                    // 2
    step_first_frames();                                   // 3
    step_take_devices();                                   // 4
    if (drop_focus) {                                      // 5
        drop_focus = false;
        // Only the active item lets go: taking the window focus away would close an open dialog.
        ImGui::ClearActiveID();
    }
    // 6. Language change: in the raw-input hook, where the fonts can change.
    step_title_label();                                    // 7
    step_dialog_results();                                 // 8
    step_take_decks();                                     // 9
    step_deck_reread();                                    // 10
    step_shortcuts(frame);                                 // 11
    step_menu(frame);                                      // 12
    step_update_check(gui);                                // 13
    step_quit_guard();                                     // 14
    step_close_request(frame);                             // 15
    step_backup();                                         // 16
    step_window_title(gui);                                // 17
    step_settings_save();                                  // 18
    worker::Shared status = step_status_copy();            // 19
    step_repaint_timers();                                 // 20
    step_meters();                                         // 21
    step_scroll_target(status);                            // 22
    step_central_panel(status);                            // 23
    step_advanced_window();                                // 24
    step_update_window();                                  // 25
    step_user_guide();                                     // 26
    step_arena_save(status);                               // 27
    step_about_window();
    step_modal(frame);                                     // 28
    step_backups_window();                                 // 29
    step_new_windows();
    step_close_now(gui);                                   // 30
}

void App::step_first_frames() {
    if (frame_count >= 3) return;
    ++frame_count;
    if (frame_count < 3) {
        ctx->request_repaint();
    } else if (devices.empty() && !wav_test) {
        auto [tx, rx] = worker::channel<std::vector<audio::DeviceInfo>>();
        devices_rx.emplace(std::move(rx));
        if (list_thread.joinable()) list_thread.join();
        try {
            list_thread = thread::StopThread(list_inputs_job, std::move(tx), ctx, std::ref(*backend));
        } catch (const std::system_error&) {
            // No thread left to list the inputs with: the process is out of resources.
            std::fputs("failed to spawn thread\n", stderr);
            std::abort();
        }
    } else {
        ctx->request_repaint();
    }
}

void App::step_take_devices() {
    if (!devices_rx) return;
    auto got = devices_rx->try_recv();
    if (got.value) {
        devices = std::move(*got.value);
        devices_rx.reset();
    } else if (got.disconnected) {
        devices_rx.reset();
    }
}

void App::step_update_check(platform::Gui& gui) {
    if (!settings.autoUpdate) return;
    auto step = timers::update_check_step(last_update_check, gui.input_time(), listening(), now());
    if (step.start) {
        last_update_check = now();
        update_note.reset();
        start_update_check();
    }
    ctx->request_repaint_after(step.repaint_after);
}

void App::step_quit_guard() {
    quit_guard::DIRTY = project_dirty();
    quit_guard::LOCKED = settings.locked;
    // A file dialog's answer still waits for the next frame: a quit request that came while the
    // dialog was open waits with it, so the answer is applied (a path saved to, a show opened) first.
    if (dialog_rx) {
        if (quit_guard::QUIT_REQUESTED.load()) ctx->request_repaint();
        return;
    }
    quit_guard::dialog_settled();
    // With a dialog open the request is dropped: the open dialog is answered first.
    if (quit_guard::QUIT_REQUESTED.exchange(false) && !modal) request_action(PendingAction::Quit{});
}

void App::step_close_request(const platform::Frame& frame) {
    const bool requested = frame.close_requested || std::exchange(menu_close_request, false);
    if (!requested) return;
    if (settings.locked && !close_allowed) {
        modal = Modal::ShowLockQuit{};
    } else if (project_dirty() && !close_allowed) {
        modal = Modal::UnsavedChanges{PendingAction::Quit{}};
    } else {
        close_now = true;  // the window closes at the end of the frame
    }
}

void App::step_backup() {
    uint64_t h = show_hash();
    switch (timers::backup_step(h, backup_hash, backup_at, now())) {
        case timers::BackupStep::Baseline:
            backup_hash = h;
            backup_at = now();
            break;
        case timers::BackupStep::Write: auto_backup(); break;
        case timers::BackupStep::Nothing: break;
    }
}

void App::step_settings_save() {
    if (timers::settings_save_due(settings_dirty_at, now())) save_settings();
}

worker::Shared App::step_status_copy() {
    worker::Shared copy = worker.shared ? worker.shared->copy() : worker::Shared{};
    if (timers::hold_status(copy, snap, snap_at, now())) ctx->request_repaint_after(50ms);
    return copy;
}

void App::step_repaint_timers() {
    if (listening()) ctx->request_repaint_after(33ms);
    if (settings_dirty_at) ctx->request_repaint_after(320ms);
}

void App::step_meters() {
    timers::meter_step(meter1->take_peak(), meter1_shown, meter1_at, now());
    timers::meter_step(meter2->take_peak(), meter2_shown, meter2_at, now());
}

void App::step_scroll_target(const worker::Shared& status) {
    timers::scroll_step(settings.cues, status.playing, playing_seen, scroll_to);
}

void App::step_close_now(platform::Gui& gui) {
    if (!close_now) return;
    close_now = false;
    gui.close();
}

}  // namespace app
