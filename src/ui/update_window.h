#pragma once
// What the Software Update window and the top bar's update badge show, decided without a window:
// the drawing only renders these answers.
#include <cstdint>
#include <optional>
#include <string>

#include "i18n.h"
#include "updater.h"

namespace ui {

// ---- The top bar's badge ----

// The badge's text while a downloaded, verified update waits to be installed ("Update 0.7.0");
// none otherwise: a running or failed check shows nothing. A click on it opens the update window.
std::optional<std::string> update_badge(const updater::State& state);
// The badge's hover text.
std::string update_badge_tooltip();

// ---- The window ----

// Why "Update and Reopen" is held back: the show lock first, then listening; none when neither.
std::optional<std::string> update_blocking_reason(bool locked, bool listening);

// The window's body for one frame.
struct UpdateView {
    enum class Part : uint8_t { Idle, Checking, UpToDate, Downloading, Ready, Failed };
    std::string current_version;  // "Current version: 0.6.5"
    Part part = Part::Idle;
    // Checking, UpToDate, Downloading, Ready, Failed: the line that says where the update stands.
    std::string headline;
    float progress = 0;                   // Downloading: 0 to 1
    std::optional<std::string> notes;     // Ready: the release notes in the interface language
    std::optional<std::string> blocking;  // Ready: why the install button is disabled
    std::string failure;                  // Failed: the check's own text, shown on hover
    std::optional<std::string> note;      // an installation refused or failed
    bool check_enabled = false;           // "Check now"
    friend bool operator==(const UpdateView&, const UpdateView&) = default;
};

UpdateView update_view(const updater::State& state, const std::optional<updater::Manifest>& manifest,
                       const std::optional<std::string>& blocking, bool busy,
                       const std::optional<std::string>& note);

// Bytes done over bytes total, 0 for an unknown total, at most 1.
float download_fraction(uint64_t done, uint64_t total);

}  // namespace ui
