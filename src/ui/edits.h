#pragma once
// What an edit made in the main view asks of the record, beyond the settings it changed in place.
// The panels' plain functions return one; `app::App::apply_effects` carries it out in a fixed order.
#include <optional>

namespace ui {

struct Effects {
    std::optional<bool> show_lock;      // turn the show lock on or off
    std::optional<bool> window_on_top;  // the window's level: floating or normal
    bool send_target = false;           // SetTarget with the settings' host and port
    bool send_fps = false;              // SetFps with the settings' frame rate
    bool push_options = false;          // SetOptions with the settings' options (marks the settings too)
    bool mark_settings = false;         // saved 0.3 s after the last change
    bool reset_min_size = false;        // the window fit sends a new minimum size
    bool list_devices = false;          // list the audio inputs again, at once
    bool restart_listening = false;     // reopen the inputs (nothing when not listening)
    std::optional<bool> listen;         // start (true) or stop (false) listening
    bool deck_fetch = false;            // read Arena's deck list again, quietly

    bool any() const { return *this != Effects{}; }
    friend bool operator==(const Effects&, const Effects&) = default;
};

}  // namespace ui
