/*
 * Makes cue ids from the wall clock and a shared counter, repairs lists that hold one id twice,
 * sorts cues by timecode, settles which loss and recover actions an options record means, and maps
 * each enumeration to and from its stored text. Both sort paths compute time_key once per cue. The
 * text tables are indexed by enumerator value, so names, to_text and the readers all rely on each
 * table listing its texts in enumerator order.
 */
#include "model.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <numeric>
#include <unordered_set>

#include "tc.h"

namespace model {

// Grows by one per id, so two ids made in the same nanosecond still differ.
std::atomic<uint64_t> NEXT_ID{0};

std::string format_cue_id(uint64_t nanos, uint64_t counter) {
    // Two 64-bit values need at most 16 hex digits each, plus the dash and terminator, so 40 bytes
    // never truncate; nanos 255 and counter 10 give "ff-a".
    char buf[40];
    int n = std::snprintf(buf, sizeof buf, "%llx-%llx", static_cast<unsigned long long>(nanos),
                          static_cast<unsigned long long>(counter));
    return std::string(buf, static_cast<size_t>(n));
}

std::string new_cue_id() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    // A clock set before 1970 gives a negative count, which is clamped to 0 rather than wrapped.
    uint64_t nanos = ns > 0 ? static_cast<uint64_t>(ns) : 0;
    uint64_t counter = NEXT_ID.fetch_add(1);
    return format_cue_id(nanos, counter);
}

Cue Cue::defaults() {
    Cue c;
    c.id = new_cue_id();
    return c;
}

size_t ltc_lane(uint8_t ltc) { return ltc == 2 ? 1 : 0; }

void renew_repeated_ids(std::vector<Cue>& cues) {
    std::unordered_set<std::string> taken;
    bool repeated = false;
    // insert's second is false when the id was already there, so one pass finds any repeat; a list
    // with none is left untouched.
    for (const Cue& c : cues) repeated |= !taken.insert(c.id).second;
    if (!repeated) return;
    // `taken` holds every id of the list, so a fresh one never meets a later cue's own id either.
    std::unordered_set<std::string> seen;
    for (Cue& c : cues) {
        // The first cue with an id keeps it; each later one gets a new id, drawn again until it is
        // not in taken. For ids a, b, a only the third cue changes.
        if (seen.insert(c.id).second) continue;
        do c.id = new_cue_id();
        while (!taken.insert(c.id).second);
    }
}

bool Cue::eq(const std::vector<Cue>& a, const std::vector<Cue>& b) { return a == b; }

uint64_t time_key(std::string_view time) {
    auto t = tc::Tc::parse(time);
    if (!t) return std::numeric_limits<uint64_t>::max();
    // Hours 1, minutes 2, seconds 3, frames 4 give 372304; frames take the last two decimal
    // digits, so keys follow time order while frames stay below 100.
    return ((uint64_t{t->hours} * 60 + t->minutes) * 60 + t->seconds) * 100 + t->frames;
}

void insertion_sort_cues(std::vector<Cue>& cues) {
    std::vector<uint64_t> keys;
    keys.reserve(cues.size());
    for (const auto& c : cues) keys.push_back(time_key(c.time));
    for (size_t i = 1; i < cues.size(); ++i) {
        size_t j = i;
        // Strictly greater, so cues with equal keys never pass each other and the sort is stable;
        // keys move with their cues, so keys[j] always belongs to cues[j].
        while (j > 0 && keys[j - 1] > keys[j]) {
            std::swap(keys[j - 1], keys[j]);
            std::swap(cues[j - 1], cues[j]);
            --j;
        }
    }
}

void sort_cues(std::vector<Cue>& cues) {
    if (cues.size() <= 1) return;
    if (cues.size() <= 20) {
        insertion_sort_cues(cues);
        return;
    }
    // Keys once per cue, then a stable sort of positions; cues are moved, not copied.
    std::vector<uint64_t> keys;
    keys.reserve(cues.size());
    for (const auto& c : cues) keys.push_back(time_key(c.time));
    std::vector<size_t> order(cues.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Unparsable times carry UINT64_MAX and end up last, in their original order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::vector<Cue> sorted;
    sorted.reserve(cues.size());
    for (size_t i : order) sorted.push_back(std::move(cues[i]));
    cues = std::move(sorted);
}

LossAction effective_loss_action(const Options& o) {
    if (o.lossAction) return *o.lossAction;
    // With no stored action, whitespace-only text counts as none: onLossOsc "  " gives Nothing,
    // "/x" gives Custom.
    return tc::trim_unicode(o.onLossOsc).empty() ? LossAction::Nothing : LossAction::Custom;
}

RecoverAction effective_recover_action(const Options& o) {
    if (o.recoverAction) return *o.recoverAction;
    return tc::trim_unicode(o.onRecoverOsc).empty() ? RecoverAction::Nothing : RecoverAction::Custom;
}

std::optional<uint32_t> rate(FpsMode m) {
    switch (m) {
        case FpsMode::Auto: return std::nullopt;
        case FpsMode::Fps24: return 24;
        case FpsMode::Fps25: return 25;
        case FpsMode::Fps30: return 30;
    }
    // Reached only for a value outside the four enumerators.
    return std::nullopt;
}

namespace {

// Position is the enumerator value: text_of and from_text cast between the two, so a new
// enumerator needs its text at the matching index.
constexpr std::string_view ACTION_TEXTS[] = {"column", "clip", "clearlayer", "clear"};
constexpr std::string_view LOSS_TEXTS[] = {"nothing", "clearAll", "backup", "custom", "freePlay"};
constexpr std::string_view RECOVER_TEXTS[] = {"nothing", "refire", "custom"};
constexpr std::string_view FPS_TEXTS[] = {"auto", "24", "25", "30"};

template <typename E, size_t N>
std::string_view text_of(E e, const std::string_view (&texts)[N]) {
    auto i = static_cast<size_t>(e);
    return i < N ? texts[i] : std::string_view{};
}

template <typename E, size_t N>
std::optional<E> from_text(std::string_view s, const std::string_view (&texts)[N]) {
    for (size_t i = 0; i < N; ++i)
        if (texts[i] == s) return static_cast<E>(i);
    return std::nullopt;
}

}  // namespace

std::span<const std::string_view> names(Action) { return ACTION_TEXTS; }
std::span<const std::string_view> names(LossAction) { return LOSS_TEXTS; }
std::span<const std::string_view> names(RecoverAction) { return RECOVER_TEXTS; }
std::span<const std::string_view> names(FpsMode) { return FPS_TEXTS; }

std::string_view to_text(Action a) { return text_of(a, ACTION_TEXTS); }
std::string_view to_text(LossAction a) { return text_of(a, LOSS_TEXTS); }
std::string_view to_text(RecoverAction a) { return text_of(a, RECOVER_TEXTS); }
std::string_view to_text(FpsMode m) { return text_of(m, FPS_TEXTS); }

std::optional<Action> action_from_text(std::string_view s) { return from_text<Action>(s, ACTION_TEXTS); }
std::optional<LossAction> loss_action_from_text(std::string_view s) {
    return from_text<LossAction>(s, LOSS_TEXTS);
}
std::optional<RecoverAction> recover_action_from_text(std::string_view s) {
    return from_text<RecoverAction>(s, RECOVER_TEXTS);
}
std::optional<FpsMode> fps_mode_from_text(std::string_view s) { return from_text<FpsMode>(s, FPS_TEXTS); }

}  // namespace model
