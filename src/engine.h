#pragma once
// The cue engine of one LTC input: from a timecode and the cue list, what Arena must show now,
// and the OSC messages that make it so. It does no input or output itself: every message and
// log line leaves through a Sink, and the caller supplies the clock and the frame rate.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "arena.h"
#include "model.h"
#include "osc.h"
#include "tc.h"

namespace engine {

// The engine's only way out. `send` schedules a message `delay_ms` after the caller's current
// cycle; messages with equal due times must leave in the order they were given.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void log(std::string text) = 0;
    virtual void send(osc::Msg msg, uint32_t delay_ms) = 0;
};

// A layer end the engine acts on: the layer (0 already made 1) and its time key.
struct EndKey {
    uint32_t layer = 1;
    uint64_t key = 0;

    friend bool operator==(const EndKey&, const EndKey&) = default;
};

// One cue as the engine uses it.
struct Entry {
    model::Cue cue;
    std::vector<EndKey> ends;
    uint64_t key = 0;

    // None when the cue's time does not parse.
    static std::optional<Entry> from_cue(const model::Cue& cue);
};

// An early deck selection waiting for the cue it was made for.
struct PreSwitch {
    uint64_t key = 0;
    uint32_t deck = 0;
    uint32_t early_ms = 0;

    friend bool operator==(const PreSwitch&, const PreSwitch&) = default;
};

// The cue that last set a layer and still counts.
struct LayerCue {
    std::string id;
    bool hold = false;

    friend bool operator==(const LayerCue&, const LayerCue&) = default;
};

// Conversions of time keys at a frame rate (0 counting as 1).
uint64_t key_ms(uint64_t key, uint32_t fps);
uint64_t key_frames(uint64_t key, uint32_t fps);
uint64_t frames_key(uint64_t frames, uint32_t fps);

struct Engine {
    // Position: the column or clear-all cue that defines the show at the last tick.
    std::optional<uint64_t> current;
    std::optional<PreSwitch> pre_switch;
    model::Options opts;
    std::vector<Entry> entries;  // sorted by key, stable; written by set_cues
    std::optional<uint32_t> deck;
    arena::DeckNameMap deck_names;
    std::map<uint32_t, LayerCue> layers;
    std::set<uint32_t> ended;
    std::set<uint32_t> fade_layers;
    std::set<uint32_t> cue_layers;
    std::set<uint32_t> cleared;
    uint64_t now_ms = 0;
    std::map<uint32_t, uint64_t> fade_resets;
    uint32_t fps = 30;
    bool lost = false;
    // Latest due time (in now_ms terms) of a column or clip connect this engine scheduled with a
    // delay; a deck select before it would make that connect land on the wrong deck.
    std::optional<uint64_t> connect_due_ms;

    explicit Engine(model::Options options);

    // Replaces the entries; keeps the position as far as the new list allows.
    void set_cues(const std::vector<model::Cue>& cues);
    // Ids of the cues that count as playing now.
    std::vector<std::string> active() const;
    // Forgets the show position: the next tick fires the whole state again.
    void reset_position();

    // Firing (reason shown in brackets in the log lines).
    void fire(std::vector<model::Cue> batch, std::string_view why, Sink& sink);
    // (deck number, deck label) of a cue, looked up by its trimmed deck name when it has one.
    std::pair<uint32_t, std::string> resolve_deck(const model::Cue& cue, Sink& sink) const;
    void set_fade(uint32_t layer, uint32_t delay_ms, float fade, Sink& sink);
    static void pulse(std::string address, uint32_t delay_ms, Sink& sink);
    // Takes the caller's clock (ms since it started); call it at the start of every cycle,
    // before a tick or a fire in that cycle.
    void reset_due_fades(uint64_t now, Sink& sink);
    static void custom_osc(std::string_view line, std::string_view label, Sink& sink);

    // Per frame: one timecode, already moved by the lookahead; `fps` set by the caller.
    void tick(const tc::Tc& tc, Sink& sink);
    // Runs the loss action once per loss; the next tick runs the return action.
    void on_ltc_lost(Sink& sink);

private:
    // Derived from `entries` by set_cues, for ticks linear only in the due cues.
    std::vector<size_t> first_of_id_;   // per entry: first entry with the same id
    std::vector<size_t> last_col_;      // per entry: last column or clear-all at or before it, or npos
    std::vector<size_t> last_clear_;    // per entry: last clear-all at or before it, or npos
    std::vector<size_t> held_;          // clip and clear-layer entries with hold, ascending
    std::unordered_map<std::string, size_t> id_index_;  // id -> first entry

    void index_entries();
    const Entry* entry_by_id(const std::string& id) const;
    uint32_t rate() const { return fps == 0 ? 1 : fps; }
    void note_connect(uint32_t delay_ms);
    bool connect_pending_at(uint32_t delay_ms) const;
    void return_action(Sink& sink);
    void early_switch(uint64_t now, size_t due, Sink& sink);
};

}  // namespace engine
