#pragma once
// The "Cues from Arena save" window: its state, and what it decides, as plain functions tested
// without a window. The state lives in the application record while the window is open; the record
// loads the save, keeps it fresh, runs the live scan and carries out what the body hands back
// (app_arena_window.cpp); the body draws from the decisions below (ui/arena_save_window.cpp).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arena.h"
#include "arena_scan.h"
#include "avc.h"
#include "model.h"
#include "platform/waker.h"
#include "worker.h"

namespace app {

using WallTime = std::chrono::system_clock::time_point;

// The window's state. Present in the record exactly while the window is open; closing the window
// drops it, with the receiver of a live scan still running (its result goes nowhere).
struct ArenaSave {
    // Present while a live scan runs.
    std::optional<worker::Receiver<arena::ScanResult>> live_rx;
    std::vector<avc::SmpteClip> clips;  // of the loaded save; empty when none is loaded or it failed
    std::optional<std::filesystem::path> path;
    std::optional<std::string> error;       // of the last load
    std::optional<std::string> saved_text;  // the file's time, local "%Y-%m-%d %H:%M:%S"
    std::optional<arena::LiveScan> live_scan;
    std::chrono::steady_clock::time_point live_at{};  // when live_scan arrived
    std::optional<std::string> live_error;
    std::optional<WallTime> mtime;  // the file's time at the last load
    std::optional<std::chrono::steady_clock::time_point> last_check;
    std::optional<std::chrono::steady_clock::time_point> reloaded_at;
    bool reloaded_by_hand = false;
    std::optional<std::chrono::steady_clock::time_point> live_started_at;
    std::set<uint32_t> ticked;  // column numbers
    uint32_t deck = 0;          // 0: none chosen yet
    bool use_live = true;
    bool whole_column = false;
    bool clear_when_ended = false;
};

// Arena's selected deck against the save: SMPTE clips only Arena has, and saved ones Arena no
// longer has as SMPTE (their `clip` is the saved column).
struct ArenaDiff {
    uint32_t deck = 0;
    std::vector<arena::LiveClip> added;
    std::vector<arena::LiveClip> removed;

    friend bool operator==(const ArenaDiff&, const ArenaDiff&) = default;
};

// New end times for the listed cue with this id.
using EndTimeUpdate = std::pair<std::string, std::vector<model::LayerEnd>>;

// What the body asks of the frame, carried out after drawing.
struct ArenaActions {
    bool choose = false;  // the file dialog
    bool reload = false;  // the Reload button
    std::optional<std::vector<model::Cue>> add;
    std::optional<std::vector<EndTimeUpdate>> fill;
};

// What the body draws from besides the state: the difference from Arena, the clips in force and
// the window's frame rate.
struct ArenaFrame {
    const std::optional<ArenaDiff>& diff;
    const std::vector<avc::SmpteClip>& clips;
    uint32_t fps = 30;
};

// ---- Data flow ----

// The file's modification time; none when it cannot be read.
std::optional<WallTime> file_mtime(const std::filesystem::path& path);
// `t` as local time in the strftime format.
std::string local_time_text(WallTime t, const char* format);

// The automatic reload looks at the file once a whole second has passed since the last look.
bool reload_check_due(std::optional<std::chrono::steady_clock::time_point> last_check,
                      std::chrono::steady_clock::time_point now);
// The file's time moved since the load, and the file has been left alone for a whole second (or
// its time lies ahead of the clock), so a save still being written is not read half-done.
bool reload_due(std::optional<WallTime> loaded, WallTime current, WallTime wall_now);
// A live scan starts when live reading is on, none runs, and the last one started over 3 s ago.
bool live_scan_due(const ArenaSave& s, std::chrono::steady_clock::time_point now);

// Live reading is on and a scan result is there.
bool live_in_force(const ArenaSave& s);
// The saved clips, with the live scan's deck taken from the scan when live is in force; sorted
// stably by (deck, column, layer).
std::vector<avc::SmpteClip> effective_clips(const ArenaSave& s);
// The save against Arena's selected deck, when live is not in force, the save is loaded and its
// file is named like the composition Arena has open. None when there is no difference.
std::optional<ArenaDiff> arena_diff(const ArenaSave& s,
                                    const std::optional<std::pair<uint32_t, std::vector<arena::LiveClip>>>& live_smpte,
                                    std::string_view composition);
// The window's frame rate: the setting, or for automatic the rate the worker reports for LTC 1,
// else 30.
uint32_t window_fps(model::FpsMode mode, std::optional<uint32_t> lane1_fps);

// ---- Deck and columns ----

// The distinct decks of the clips, ascending.
std::vector<uint32_t> decks_on_offer(std::span<const avc::SmpteClip> clips);
// `deck` when on offer, else the first deck on offer (0 when none is).
uint32_t settle_deck(uint32_t deck, std::span<const uint32_t> offer);
// The clips of one deck, in their order.
std::vector<avc::SmpteClip> deck_clips(std::span<const avc::SmpteClip> clips, uint32_t deck);
// "{number} · {name}" for a deck Arena names, else "Deck {number}"; with a live deck, marked
// live for it and saved for every other.
std::string deck_text(uint32_t deck, const std::vector<arena::Deck>& decks, std::optional<uint32_t> live_deck);
std::vector<std::string> arena_deck_choices(std::span<const uint32_t> offer, const std::vector<arena::Deck>& decks,
                                            std::optional<uint32_t> live_deck);
// "L{layer} {name}" of each clip, joined by "、".
std::string layer_name_labels(std::span<const avc::SmpteClip> column_clips);
struct ColumnRow {
    uint32_t column = 0;
    std::string text;  // "Column {}   {start} – {end}   {layers}"

    friend bool operator==(const ColumnRow&, const ColumnRow&) = default;
};
// One row per distinct column of a deck's clips, ascending.
std::vector<ColumnRow> column_rows(std::span<const avc::SmpteClip> deck_clips, uint32_t fps);

// ---- The batch ----

struct ArenaBatch {
    std::vector<model::Cue> cues;  // in preview order
    std::vector<bool> listed;      // per cue: an equal cue is already in the list
    size_t fresh = 0;              // cues not listed yet

    std::vector<model::Cue> new_cues() const;
};
// The cues planned from the ticked columns of the deck's clips: numbered on from the list, one
// colour for the batch, with their layers' end times when asked for.
ArenaBatch arena_batch(const ArenaSave& s, std::span<const avc::SmpteClip> deck_clips,
                       const std::vector<arena::Deck>& decks, const std::vector<model::Cue>& listed, uint32_t fps);

// One row of the preview.
struct PreviewRow {
    std::string time, action, target, end, label;
    bool listed = false;

    friend bool operator==(const PreviewRow&, const PreviewRow&) = default;
};
PreviewRow preview_row(const model::Cue& cue, bool listed);

// ---- End times of listed cues ----

// The deck a listed cue's end times come from: the Arena deck its name names, else its number.
uint32_t cue_deck(const model::Cue& cue, const std::vector<arena::Deck>& decks);
// The cue's new end times from the clips, when they are some and differ from its own.
std::optional<std::vector<model::LayerEnd>> cue_ends_from_save(const model::Cue& cue,
                                                               std::span<const avc::SmpteClip> clips,
                                                               const std::vector<arena::Deck>& decks, uint32_t fps);
// For every unlocked play-column and play-clip cue, in list order.
std::vector<EndTimeUpdate> arena_end_time_updates(const std::vector<model::Cue>& cues,
                                                  std::span<const avc::SmpteClip> clips,
                                                  const std::vector<arena::Deck>& decks, uint32_t fps);
// Gives the first cue of each id its new end times (an id not in the list is dropped); the number
// of cues whose end times changed.
size_t apply_end_times(std::vector<model::Cue>& cues, const std::vector<EndTimeUpdate>& updates);

// ---- The live scan's thread ----

// Scans Arena's selected deck, sends the result (dropped when nobody waits any more), asks for a
// repaint.
void live_scan_job(std::string host, uint16_t web_port, uint16_t osc_port, uint16_t reply_port,
                   worker::Sender<arena::ScanResult> tx, std::shared_ptr<platform::Waker> ctx);

}  // namespace app
