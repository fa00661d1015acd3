#pragma once
// The show's records: cues, options, targets and the settings kept between runs.
// Plain values; copying one copies everything it holds.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace model {

enum class Action : uint8_t { Column = 0, Clip = 1, ClearLayer = 2, Clear = 3 };

struct LayerEnd {
    uint32_t layer = 0;
    std::string time;

    friend bool operator==(const LayerEnd&, const LayerEnd&) = default;
};

// Counter part of cue ids; taken by fetch-and-add from any thread.
extern std::atomic<uint64_t> NEXT_ID;

// "<nanos hex>-<counter hex>", lower case, no leading zeros.
std::string format_cue_id(uint64_t nanos, uint64_t counter);
// Wall clock (0 before 1970) and the next counter value.
std::string new_cue_id();

struct Cue {
    std::string id;  // empty here; defaults() gives a fresh one
    std::string num;
    bool locked = false;
    bool skip = false;
    uint8_t color = 0;
    std::string time = "00:00:00:00";
    Action action = Action::Column;
    uint32_t deck = 1;
    std::string deckName;
    uint32_t layer = 1;
    bool hold = false;
    uint32_t column = 1;
    std::string label;
    std::vector<LayerEnd> ends;
    float fadeIn = 0.0f;
    float fadeOut = 0.0f;
    uint8_t ltc = 1;

    // A new cue with a fresh id; takes one value from NEXT_ID.
    static Cue defaults();
    Cue clone() const { return *this; }
    // Same length and every pair equal over all fields; a NaN fade never equals.
    static bool eq(const std::vector<Cue>& a, const std::vector<Cue>& b);

    friend bool operator==(const Cue&, const Cue&) = default;
};

// The LTC input a cue's `ltc` value puts it on, as a lane index: 1 (LTC 2) for exactly 2, 0 (LTC 1)
// for every other value, 0 and 3 or more included. The worker splits the cues by it, so whatever
// shows a cue's lane goes by it too: the window must show what fires.
size_t ltc_lane(uint8_t ltc);

// Gives each cue whose id an earlier cue of the list already has a fresh id, and changes nothing
// else. Rows, undo keys and the worker's playing list name cues by id, so a list read from a file
// (which may have been edited by hand) must not hold one id twice.
void renew_repeated_ids(std::vector<Cue>& cues);

// ((h*60 + m)*60 + s)*100 + f; UINT64_MAX when the text does not parse.
uint64_t time_key(std::string_view time);
// Stable by time key; up to 20 cues by insertion, longer lists by merge sort.
void sort_cues(std::vector<Cue>& cues);
void insertion_sort_cues(std::vector<Cue>& cues);

enum class LossAction : uint8_t { Nothing = 0, ClearAll = 1, Backup = 2, Custom = 3, FreePlay = 4 };
enum class RecoverAction : uint8_t { Nothing = 0, Refire = 1, Custom = 2 };

struct Target {
    bool enabled = true;
    std::string host;
    uint16_t port = 7000;
    std::string name;

    friend bool operator==(const Target&, const Target&) = default;
};

struct Options {
    bool armed = true;
    uint32_t deckDelayMs = 60;
    bool clearBeforeSwitch = false;
    std::string clearAddress = "/composition/disconnectall";
    uint32_t lossTimeoutMs = 500;
    std::string onLossOsc;
    std::string onRecoverOsc;
    std::optional<LossAction> lossAction;
    uint32_t backupLayer = 1;
    uint32_t backupColumn = 1;
    std::optional<RecoverAction> recoverAction;
    uint16_t restPort = 8080;
    uint16_t oscReplyPort = 7001;
    bool keepArenaTransition = false;
    int32_t lookaheadFrames = 0;
    std::vector<Target> extraTargets;

    Options clone() const { return *this; }

    friend bool operator==(const Options&, const Options&) = default;
};

// An absent action means Custom when the matching custom text, trimmed, is not empty, else Nothing.
LossAction effective_loss_action(const Options& o);
RecoverAction effective_recover_action(const Options& o);

enum class FpsMode : uint8_t { Auto = 0, Fps24 = 1, Fps25 = 2, Fps30 = 3 };

// The rate the worker is told: none for Auto.
std::optional<uint32_t> rate(FpsMode m);

struct Settings {
    std::string device;
    uint64_t channel = 0;
    FpsMode fps = FpsMode::Auto;
    std::string host = "127.0.0.1";
    uint16_t port = 7000;
    Options opts;
    std::vector<Cue> cues;
    bool ltc2 = false;
    std::string device2;
    uint64_t channel2 = 1;
    std::optional<std::string> project;  // path text; none for an untitled show
    std::optional<uint64_t> savedHash;
    std::vector<std::string> recent;    // path texts, newest first
    bool locked = false;
    bool onTop = false;
    std::string lang = "zh";
    bool showInput = true;
    bool showCueTools = true;
    bool showLog = true;
    bool autoUpdate = true;

    static Settings defaults() { return Settings{}; }
    Settings clone() const { return *this; }

    friend bool operator==(const Settings&, const Settings&) = default;
};

// Stored texts of the enumerations.
// Stored names of the enumerations, in variant order.
std::span<const std::string_view> names(Action);
std::span<const std::string_view> names(LossAction);
std::span<const std::string_view> names(RecoverAction);
std::span<const std::string_view> names(FpsMode);

std::string_view to_text(Action a);
std::string_view to_text(LossAction a);
std::string_view to_text(RecoverAction a);
std::string_view to_text(FpsMode m);
std::optional<Action> action_from_text(std::string_view s);
std::optional<LossAction> loss_action_from_text(std::string_view s);
std::optional<RecoverAction> recover_action_from_text(std::string_view s);
std::optional<FpsMode> fps_mode_from_text(std::string_view s);

}  // namespace model
