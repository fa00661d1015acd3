/*
 * Drives a cue list from incoming timecode and sends OSC messages through a Sink. set_cues turns
 * cues into Entry records sorted by time key, and index_entries builds lookups by position. Each
 * tick recomputes, from the entries at or before the current key, which column governs, which
 * layer cues are active and which layer ends have come. It compares that with the state kept from
 * the previous tick and hands only the differences to fire, which orders and delays the messages.
 * now_ms is set only by reset_due_fades; loss and return of timecode run configured actions, and
 * early_switch preselects the next deck.
 */
#include "engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "i18n.h"

namespace engine {

namespace {

// Marks "no such entry" in the position-indexed arrays.
constexpr size_t NONE = static_cast<size_t>(-1);

uint32_t one_if_zero(uint32_t v) { return v == 0 ? 1 : v; }

// Adds in 64 bits and clamps to UINT32_MAX, so a large delay cannot wrap to a small one.
uint32_t add_sat32(uint32_t a, uint64_t b) {
    uint64_t s = static_cast<uint64_t>(a) + b;
    return s > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(s);
}

uint64_t add_sat64(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Non-negative rounded value, halves away from zero; saturates instead of overflowing.
uint64_t round_to_u64(double v) {
    // 2.5 gives 3. Zero, negatives and NaN give 0, and values at or above 2^64 give UINT64_MAX.
    if (!(v > 0)) return 0;
    double r = std::round(v);
    if (r >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<uint64_t>(r);
}

bool is_connect(model::Action a) { return a == model::Action::Column || a == model::Action::Clip; }
bool is_layer_cue(model::Action a) { return a == model::Action::Clip || a == model::Action::ClearLayer; }
bool is_column_or_clear(model::Action a) { return a == model::Action::Column || a == model::Action::Clear; }

std::string trimmed(std::string_view s) { return std::string(tc::trim_unicode(s)); }

// Pads to two digits only below 10; larger numbers print whole.
std::string two(uint64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// "HH:MM:SS:FF" of a time key.
std::string key_text(uint64_t key) {
    // A time key is seconds × 100 + frames, so key / 360000 is hours and key / 6000 % 60 is
    // minutes: 372512 gives "01:02:05:12".
    return two(key / 360000) + ":" + two(key / 6000 % 60) + ":" + two(key / 100 % 60) + ":" + two(key % 100);
}

uint64_t tc_key(const tc::Tc& t) {
    // Frames take the last two decimal digits: 01:02:05:12 becomes 3725 × 100 + 12 = 372512.
    return ((static_cast<uint64_t>(t.hours) * 60 + t.minutes) * 60 + t.seconds) * 100 + t.frames;
}

osc::Msg int_msg(std::string addr, int32_t v) { return osc::Msg{std::move(addr), {osc::Arg{v}}}; }

std::string layer_addr(uint32_t layer, const char* tail) {
    return "/composition/layers/" + std::to_string(layer) + tail;
}

void send_duration(uint32_t layer, float v, uint32_t delay, Sink& sink) {
    sink.send(osc::Msg{layer_addr(layer, "/transition/duration"), {osc::Arg{v}}}, delay);
}

// The layers an entry touches: its own for a clip or clear-layer cue, every end's for a column.
template <class F>
void for_each_cue_layer(const model::Cue& c, F f) {
    switch (c.action) {
        case model::Action::Clip:
        case model::Action::ClearLayer:
            f(one_if_zero(c.layer));
            break;
        case model::Action::Column:
            for (const auto& e : c.ends) f(one_if_zero(e.layer));
            break;
        case model::Action::Clear:
            break;
    }
}

// fire orders each batch by this rank: clear-all first, then columns, then clip and clear-layer
// cues, keeping list order within a rank.
int rank(model::Action a) {
    switch (a) {
        case model::Action::Clear: return 0;
        case model::Action::Column: return 1;
        default: return 2;
    }
}

// Small ordered map layer -> entry index, rebuilt every tick.
using LayerIdx = std::vector<std::pair<uint32_t, size_t>>;

// A binary search over the sorted vector; it returns a pointer to the stored entry index, or null.
const size_t* find_layer(const LayerIdx& v, uint32_t layer) {
    auto it = std::lower_bound(v.begin(), v.end(), layer, [](const auto& p, uint32_t l) { return p.first < l; });
    return it != v.end() && it->first == layer ? &it->second : nullptr;
}

// Keeps the vector sorted by layer and overwrites an existing layer's index. When entries are put
// in key order, the latest cue for a layer wins.
void put_layer(LayerIdx& v, uint32_t layer, size_t idx) {
    if (!v.empty() && v.back().first == layer) {  // the common case: the same layer again
        v.back().second = idx;
        return;
    }
    auto it = std::lower_bound(v.begin(), v.end(), layer, [](const auto& p, uint32_t l) { return p.first < l; });
    if (it != v.end() && it->first == layer) it->second = idx;
    else v.insert(it, {layer, idx});
}

}  // namespace

uint64_t key_ms(uint64_t key, uint32_t fps) {
    uint32_t f = one_if_zero(fps);
    // Whole seconds become milliseconds, and frames are scaled by fps: 372512 at 25 fps is 3725000
    // + 480 = 3725480.
    return key / 100 * 1000 + key % 100 * 1000 / f;
}

// The same key gives 3725 × 25 + 12 = 93137 frames, and frames_key turns 93137 back into 372512.
uint64_t key_frames(uint64_t key, uint32_t fps) { return key / 100 * one_if_zero(fps) + key % 100; }

uint64_t frames_key(uint64_t frames, uint32_t fps) {
    uint32_t f = one_if_zero(fps);
    return frames / f * 100 + frames % f;
}

std::optional<Entry> Entry::from_cue(const model::Cue& cue) {
    // A cue whose time does not parse is left out of the engine entirely. Only column and clip
    // cues keep ends. A clip cue keeps only the end on its own layer (0 counts as 1), and ends
    // with unparsable times are dropped.
    if (!tc::Tc::parse(cue.time)) return std::nullopt;
    Entry e{cue, {}, model::time_key(cue.time)};
    if (cue.action == model::Action::Column || cue.action == model::Action::Clip) {
        uint32_t own = one_if_zero(cue.layer);
        for (const auto& end : cue.ends) {
            if (cue.action == model::Action::Clip && end.layer != own) continue;
            if (!tc::Tc::parse(end.time)) continue;
            e.ends.push_back({one_if_zero(end.layer), model::time_key(end.time)});
        }
    }
    return e;
}

Engine::Engine(model::Options options) : opts(std::move(options)) {}

void Engine::set_cues(const std::vector<model::Cue>& cues) {
    std::vector<Entry> es;
    es.reserve(cues.size());
    for (const auto& c : cues) {
        // The stable sort keeps list order among equal keys, and that order decides which cue wins
        // a layer in tick.
        if (c.skip) continue;
        if (auto e = Entry::from_cue(c)) es.push_back(std::move(*e));
    }
    std::stable_sort(es.begin(), es.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });

    // fade_layers holds the layers touched by cues with any fade-in or fade-out, and cue_layers
    // holds every touched layer. fire resets one set or the other, depending on
    // keepArenaTransition.
    fade_layers.clear();
    cue_layers.clear();
    for (const auto& e : es) {
        bool fades = e.cue.fadeIn > 0 || e.cue.fadeOut > 0;
        for_each_cue_layer(e.cue, [&](uint32_t l) {
            cue_layers.insert(l);
            if (fades) fade_layers.insert(l);
        });
    }
    entries = std::move(es);
    index_entries();

    // The remembered column survives only while a column or clear entry still sits at that key;
    // otherwise the next tick treats the column as new.
    if (current) {
        bool found = std::any_of(entries.begin(), entries.end(), [&](const Entry& e) {
            return e.key == *current && is_column_or_clear(e.cue.action);
        });
        if (!found) current.reset();
    }
    // A remembered layer cue is dropped unless a clip or clear-layer entry with the same id still
    // targets that layer, so the next tick reconsiders that layer from scratch.
    std::erase_if(layers, [&](const auto& kv) {
        return std::none_of(entries.begin(), entries.end(), [&](const Entry& e) {
            return e.cue.id == kv.second.id && is_layer_cue(e.cue.action) && one_if_zero(e.cue.layer) == kv.first;
        });
    });
}

// Runs on every set_cues, and again whenever tick finds the index sizes out of step with entries.
// first_of_id_[i] is the first position holding entry i's id, since try_emplace keeps the first.
// last_col_[i] and last_clear_[i] are the last column-or-clear and the last clear at or before i.
// held_ lists held layer cues by ascending position, which tick's lower_bound relies on.
void Engine::index_entries() {
    id_index_.clear();
    first_of_id_.assign(entries.size(), 0);
    last_col_.assign(entries.size(), NONE);
    last_clear_.assign(entries.size(), NONE);
    held_.clear();
    size_t col = NONE, clr = NONE;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& c = entries[i].cue;
        first_of_id_[i] = id_index_.try_emplace(c.id, i).first->second;
        if (is_column_or_clear(c.action)) col = i;
        if (c.action == model::Action::Clear) clr = i;
        last_col_[i] = col;
        last_clear_[i] = clr;
        if (is_layer_cue(c.action) && c.hold) held_.push_back(i);
    }
}

// Column and clear entries at the current key count while they have no ends, or while some end
// layer is neither cleared nor taken over by a layer cue. Layer cues count until their layer is
// cleared.
std::vector<std::string> Engine::active() const {
    std::vector<std::string> ids;
    if (current) {
        auto lo = std::lower_bound(entries.begin(), entries.end(), *current,
                                   [](const Entry& e, uint64_t k) { return e.key < k; });
        for (auto it = lo; it != entries.end() && it->key == *current; ++it) {
            if (!is_column_or_clear(it->cue.action)) continue;
            bool playing = it->ends.empty() || std::any_of(it->ends.begin(), it->ends.end(), [&](const EndKey& e) {
                               return !cleared.count(e.layer) && !layers.count(e.layer);
                           });
            if (playing) ids.push_back(it->cue.id);
        }
    }
    for (const auto& [layer, lc] : layers) {
        if (!cleared.count(layer)) ids.push_back(lc.id);
    }
    return ids;
}

// Forgets what was fired, so the next tick sees everything due as new and fires it again. Pending
// fade resets, the pre-switch and the connect deadline are left as they are.
void Engine::reset_position() {
    current.reset();
    layers.clear();
    ended.clear();
    cleared.clear();
    deck.reset();
    lost = false;
}

const Entry* Engine::entry_by_id(const std::string& id) const {
    auto it = id_index_.find(id);
    // The bounds check covers an index map that is out of step with entries.
    return it == id_index_.end() || it->second >= entries.size() ? nullptr : &entries[it->second];
}

void Engine::note_connect(uint32_t delay_ms) {
    if (delay_ms == 0) return;  // same instant as anything sent after it in this cycle: order holds
    uint64_t due = add_sat64(now_ms, delay_ms);
    if (!connect_due_ms || *connect_due_ms < due) connect_due_ms = due;
}

// A delayed connect is pending until the clock has passed its due millisecond; the clock is
// whole milliseconds, so only a strictly later value proves the connect has left.
bool Engine::connect_pending_at(uint32_t delay_ms) const {
    return connect_due_ms && add_sat64(now_ms, delay_ms) <= *connect_due_ms;
}

void Engine::fire(std::vector<model::Cue> batch, std::string_view why, Sink& sink) {
    bool has_column = std::any_of(batch.begin(), batch.end(),
                                  [](const model::Cue& c) { return c.action == model::Action::Column; });
    // With keepArenaTransition, only the layers whose cues fade are reset; otherwise every layer
    // that any cue touches.
    const auto& reset_layers = opts.keepArenaTransition ? fade_layers : cue_layers;
    // With clearBeforeSwitch, a batch that has a column first sets transition durations to 0. Held
    // layer cues that have not ended and are not already in the batch are added back, so they
    // reconnect after the clear. The clear is then pulsed at delay 0.
    if (has_column && opts.clearBeforeSwitch) {
        for (uint32_t l : reset_layers) set_fade(l, 0, 0.0f, sink);
        for (const auto& [layer, lc] : layers) {
            if (!lc.hold || ended.count(layer)) continue;
            bool in_batch = std::any_of(batch.begin(), batch.end(), [&](const model::Cue& c) { return c.id == lc.id; });
            if (in_batch) continue;
            if (const Entry* e = entry_by_id(lc.id)) batch.push_back(e->cue);
        }
        sink.log(i18n::pick("換 column 前先清除", "Clear before column switch"));
        pulse(opts.clearAddress, 0, sink);
    }
    std::stable_sort(batch.begin(), batch.end(),
                     [](const model::Cue& a, const model::Cue& b) { return rank(a.action) < rank(b.action); });

    // Connects scheduled before this batch: a deck change must not overtake them.
    std::optional<uint64_t> earlier_connect = connect_due_ms;
    // t is the running delay for this batch. Each connect's wait adds to it, so later cues in the
    // batch go out no earlier than earlier ones.
    uint32_t t = 0;
    for (auto& cue : batch) {
        std::string label = trimmed(cue.time + " " + cue.label);
        switch (cue.action) {
            case model::Action::ClearLayer: {
                uint32_t l = one_if_zero(cue.layer);
                set_fade(l, t, cue.fadeOut, sink);
                sink.log(i18n::msg_log_clear_layer(why, label, l));
                pulse(layer_addr(l, "/clear"), t, sink);
                break;
            }
            case model::Action::Clear: {
                for (uint32_t l : reset_layers) {
                    fade_resets.erase(l);
                    send_duration(l, 0.0f, t, sink);
                }
                sink.log(i18n::msg_log_clear(why, label));
                pulse(opts.clearAddress, t, sink);
                break;
            }
            case model::Action::Column:
            case model::Action::Clip: {
                auto [d, deck_label] = resolve_deck(cue, sink);
                bool same = deck && *deck == d;
                // On a deck change, a connect from an earlier batch that is still due at or after
                // now + t would land on the new deck. So t moves to one millisecond past it: now
                // 1000, due 1040 and t 0 give t 41.
                if (!same && earlier_connect && add_sat64(now_ms, t) <= *earlier_connect) {
                    t = add_sat32(0, *earlier_connect - now_ms + 1);
                }
                sink.send(int_msg("/composition/decks/" + std::to_string(d) + "/select", 1), t);
                deck = d;
                // A new deck waits the full deckDelayMs. On the same deck there is no wait unless
                // early_switch selected that deck, and then only the part not yet waited: a delay
                // of 100 and a switch made 60 ms early give 40, and 100 ms or more early gives
                // none. The pre-switch is used only once.
                uint32_t wait = opts.deckDelayMs;
                if (same) {
                    auto ps = pre_switch;
                    pre_switch.reset();
                    if (ps && ps->deck == d && ps->early_ms < wait) t = add_sat32(t, wait - ps->early_ms);
                } else {
                    t = add_sat32(t, wait);
                }
                // Fades are sent at t, so they take effect together with the connect.
                for_each_cue_layer(cue, [&](uint32_t l) { set_fade(l, t, cue.fadeIn, sink); });
                std::string fade_text = cue.fadeIn > 0 ? i18n::msg_fade_in_suffix(cue.fadeIn) : "";
                uint32_t c = one_if_zero(cue.column);
                std::string head = "[" + std::string(why) + "] " + label + fade_text + " → deck " + std::to_string(d) +
                                   deck_label;
                if (cue.action == model::Action::Clip) {
                    uint32_t l = one_if_zero(cue.layer);
                    sink.log(head + " / layer " + std::to_string(l) + " clip " + std::to_string(c));
                    sink.send(int_msg(layer_addr(l, "/clips/") + std::to_string(c) + "/connect", 1), t);
                } else {
                    sink.log(head + " / column " + std::to_string(c));
                    sink.send(int_msg("/composition/columns/" + std::to_string(c) + "/connect", 1), t);
                }
                // Records the latest connect time so that a later deck change can wait for it.
                note_connect(t);
                break;
            }
        }
    }
}

// A blank name uses the numeric deck, with 0 counting as 1. A name is looked up in deck_names.
// When that list is empty or lacks the name, the numeric deck is used, a log line is written, and
// the label gets a "?".
std::pair<uint32_t, std::string> Engine::resolve_deck(const model::Cue& cue, Sink& sink) const {
    std::string name = trimmed(cue.deckName);
    uint32_t n = one_if_zero(cue.deck);
    if (name.empty()) return {n, ""};
    if (deck_names.empty()) {
        sink.log(i18n::msg_deck_list_not_loaded(n, name));
        return {n, "「" + name + "」?"};
    }
    if (auto it = deck_names.find(name); it != deck_names.end()) return {it->second, "「" + name + "」"};
    sink.log(i18n::msg_deck_name_not_found(name, n));
    return {n, "「" + name + "」?"};
}

void Engine::set_fade(uint32_t layer, uint32_t delay_ms, float fade, Sink& sink) {
    // With keepArenaTransition, layers that no fading cue touches get no duration message at all.
    if (opts.keepArenaTransition && !fade_layers.count(layer)) return;
    // A positive fade is capped at 10 and schedules a reset to 0 one second after the fade ends:
    // fade 2.5 at now 5000 with delay 100 resets at 8600. Zero, negative or NaN cancels any
    // pending reset.
    if (fade > 0) {  // false for NaN
        auto r = static_cast<uint64_t>(std::min(static_cast<double>(fade), 10.0) * 1000.0);
        fade_resets[layer] = add_sat64(add_sat64(now_ms, delay_ms), r + 1000);
    } else {
        fade_resets.erase(layer);
    }
    // The duration sent is fade / 10 clamped to 0..1, so 2.5 sends 0.25 and anything from 10 up
    // sends 1.
    float v = fade / 10.0f;
    if (!(v > 0.0f)) v = 0.0f;  // negative or NaN
    if (v > 1.0f) v = 1.0f;
    send_duration(layer, v, delay_ms, sink);
}

void Engine::pulse(std::string address, uint32_t delay_ms, Sink& sink) {
    // Sends 0 and then 1 at the delay, and 0 again 30 ms later, which makes a press and a release.
    sink.send(int_msg(address, 0), delay_ms);
    sink.send(int_msg(address, 1), delay_ms);
    sink.send(int_msg(std::move(address), 0), add_sat32(delay_ms, 30));
}

void Engine::reset_due_fades(uint64_t now, Sink& sink) {
    // This is the only place now_ms is set, and fire, set_fade and note_connect all read it. The
    // connect deadline is dropped once the clock is strictly past it. Each layer whose reset time
    // has come gets duration 0 sent at once.
    now_ms = now;
    if (connect_due_ms && now > *connect_due_ms) connect_due_ms.reset();
    for (auto it = fade_resets.begin(); it != fade_resets.end();) {
        if (it->second <= now) {
            send_duration(it->first, 0.0f, 0, sink);
            it = fade_resets.erase(it);
        } else {
            ++it;
        }
    }
}

void Engine::custom_osc(std::string_view line, std::string_view label, Sink& sink) {
    // A line that does not parse only logs the label; nothing is sent.
    auto msg = osc::parse_line(line);
    if (!msg) {
        sink.log(std::string(label));
        return;
    }
    sink.log(std::string(label) + " → " + msg->describe());
    sink.send(std::move(*msg), 0);
}

void Engine::return_action(Sink& sink) {
    // For Refire, the backup layer is cleared when the configured loss action is Backup. The
    // position is then forgotten, so the rest of this tick fires the due cues afresh.
    lost = false;
    std::string label = i18n::pick("LTC 恢復", "LTC restored");
    switch (model::effective_recover_action(opts)) {
        case model::RecoverAction::Nothing:
            sink.log(label);
            break;
        case model::RecoverAction::Refire:
            sink.log(i18n::pick("LTC 恢復 → 重新觸發目前這個 cue", "LTC restored → re-fire the current cue"));
            if (opts.lossAction == model::LossAction::Backup) {
                pulse(layer_addr(one_if_zero(opts.backupLayer), "/clear"), 0, sink);
            }
            reset_position();
            break;
        case model::RecoverAction::Custom:
            custom_osc(opts.onRecoverOsc, label, sink);
            break;
    }
}

void Engine::on_ltc_lost(Sink& sink) {
    // The flag makes the loss action run once per outage; the next tick runs return_action.
    if (lost) return;
    lost = true;
    switch (model::effective_loss_action(opts)) {
        case model::LossAction::Nothing:
            sink.log(i18n::pick("LTC 中斷", "LTC lost"));
            break;
        case model::LossAction::ClearAll:
            sink.log(i18n::pick("LTC 中斷 → 清除全部", "LTC lost → clear all"));
            pulse(opts.clearAddress, 0, sink);
            break;
        case model::LossAction::Backup: {
            uint32_t l = one_if_zero(opts.backupLayer), c = one_if_zero(opts.backupColumn);
            sink.log(i18n::msg_loss_backup_clip(l, c));
            pulse(opts.clearAddress, 0, sink);
            // The backup clip connects 40 ms in, after the clear pulse's release at 30 ms, and
            // note_connect makes later deck changes wait for it.
            sink.send(int_msg(layer_addr(l, "/clips/") + std::to_string(c) + "/connect", 1), 40);
            note_connect(40);
            break;
        }
        case model::LossAction::Custom:
            custom_osc(opts.onLossOsc, i18n::pick("LTC 中斷", "LTC lost"), sink);
            break;
        case model::LossAction::FreePlay:
            sink.log(i18n::pick("LTC 中斷 → 繼續播放", "LTC lost → keep playing"));
            break;
    }
}

void Engine::tick(const tc::Tc& tc, Sink& sink) {
    // Any tick after a loss counts as recovery, even when the engine is disarmed.
    if (lost) return_action(sink);
    if (!opts.armed) return;
    if (first_of_id_.size() != entries.size()) index_entries();  // entries written directly

    const uint64_t now = tc_key(tc);
    auto key_lower = [&](uint64_t k) {
        return static_cast<size_t>(std::lower_bound(entries.begin(), entries.end(), k,
                                                    [](const Entry& e, uint64_t v) { return e.key < v; }) -
                                   entries.begin());
    };
    // due counts the entries with key ≤ now, so entries[due] onward are still to come.
    const size_t due = static_cast<size_t>(
        std::upper_bound(entries.begin(), entries.end(), now, [](uint64_t v, const Entry& e) { return v < e.key; }) -
        entries.begin());

    // lck is the key of the last column or clear that is due, and lak the key of the last clear.
    std::optional<uint64_t> lck, lak;
    if (due > 0) {
        if (last_col_[due - 1] != NONE) lck = entries[last_col_[due - 1]].key;
        if (last_clear_[due - 1] != NONE) lak = entries[last_clear_[due - 1]].key;
    }

    // Layer state at `now`.
    LayerIdx L;
    auto put = [&](size_t i) { put_layer(L, one_if_zero(entries[i].cue.layer), i); };
    size_t lck_lo = 0, lck_hi = 0;  // the entries whose key is LCK
    // Without a column, every due layer cue applies. With one, only held cues since the last clear
    // apply, plus layer cues from the column's key onward, each later cue replacing an earlier one
    // on its layer.
    if (!lck) {
        for (size_t i = 0; i < due; ++i) {
            if (is_layer_cue(entries[i].cue.action)) put(i);
        }
    } else {
        size_t lak_lo = lak ? key_lower(*lak) : 0;
        lck_lo = key_lower(*lck);
        lck_hi = lck_lo;
        while (lck_hi < due && entries[lck_hi].key == *lck) ++lck_hi;
        // Held clips between the last clear-all and the last column survive the column.
        for (auto it = std::lower_bound(held_.begin(), held_.end(), lak_lo); it != held_.end() && *it < lck_lo; ++it) {
            put(*it);
        }
        for (size_t i = lck_lo; i < due; ++i) {
            if (is_layer_cue(entries[i].cue.action)) put(i);
        }
    }

    // Ended (end less fade-out reached), cleared (end reached), and the current column's end layers.
    const uint32_t f = rate();
    // Moves an end earlier by the fade-out in frames, never below 0: a 2 s fade at 25 fps on end
    // key 1000 gives 250 − 50 = 200 frames, which is key 800.
    auto adjusted = [&](uint64_t e, float fade_out) {
        if (!(fade_out > 0)) return e;
        uint64_t n = round_to_u64(static_cast<double>(fade_out) * f);
        uint64_t fr = key_frames(e, f);
        return frames_key(fr - std::min(fr, n), f);
    };
    // s1 collects layers whose adjusted end has come, s2 those whose real end has come, and s3
    // every end layer of the column entries at lck. Column ends are skipped for layers that a
    // layer cue now covers.
    std::set<uint32_t> s1, s2, s3;
    for (size_t i = lck_lo; i < lck_hi; ++i) {
        const Entry& en = entries[i];
        if (en.cue.action != model::Action::Column) continue;
        for (const auto& [layer, e] : en.ends) {
            s3.insert(layer);
            if (find_layer(L, layer)) continue;
            if (now >= adjusted(e, en.cue.fadeOut)) s1.insert(layer);
            if (now >= e) s2.insert(layer);
        }
    }
    for (const auto& [layer, idx] : L) {
        // A layer cue's end and fade-out come from the first entry with its id, which need not be
        // the entry held in L.
        const Entry& src = entries[first_of_id_[idx]];
        auto it = std::find_if(src.ends.begin(), src.ends.end(), [&](const EndKey& e) { return e.layer == layer; });
        if (it == src.ends.end()) continue;
        if (now >= adjusted(it->key, src.cue.fadeOut)) s1.insert(layer);
        if (now >= it->key) s2.insert(layer);
    }
    // back holds layers that had ended by the last tick but have not ended now, as when the clock
    // moves backwards.
    std::set<uint32_t> back;
    for (uint32_t l : ended) {
        if (!s1.count(l)) back.insert(l);
    }

    // Column state.
    std::vector<model::Cue> batch;
    bool changed = false;
    // The column is refired when lck is new, when a non-held layer cue that was showing has
    // dropped out of L, or when a column end layer has come back uncovered.
    if (!lck) {
        current.reset();
    } else if (!current || *current != *lck) {
        current = lck;
        changed = true;
    } else {
        for (const auto& [layer, lc] : layers) {
            if (!lc.hold && !find_layer(L, layer)) changed = true;
        }
        for (uint32_t l : back) {
            if (!find_layer(L, l) && s3.count(l)) changed = true;
        }
    }
    if (changed) {
        for (size_t i = lck_lo; i < lck_hi; ++i) {
            if (is_column_or_clear(entries[i].cue.action)) batch.push_back(entries[i].cue);
        }
    }

    // Layer cues: new ones, and old ones that must be shown again.
    for (const auto& [layer, idx] : L) {
        // Ended layers are not reconnected. A layer cue is sent when its id is new on that layer,
        // when its layer came back, or when the column is refired and the cue is not held.
        if (s1.count(layer)) continue;
        const model::Cue& c = entries[idx].cue;
        auto it = layers.find(layer);
        bool again = it != layers.end() && it->second.id == c.id;
        if (!again || back.count(layer) || (changed && !c.hold)) batch.push_back(entries[first_of_id_[idx]].cue);
    }

    // Layer ends that have come.
    for (uint32_t layer : s1) {
        // Ends are sent once: a layer that had already ended by the last tick is skipped unless
        // the column is refired. The source is the layer cue in L, or else the latest column entry
        // at lck with an end on that layer.
        if (!changed && ended.count(layer)) continue;
        const Entry* src = nullptr;
        if (const size_t* idx = find_layer(L, layer)) {
            src = &entries[first_of_id_[*idx]];
        } else {
            for (size_t i = lck_hi; i-- > lck_lo;) {
                const Entry& en = entries[i];
                if (en.cue.action != model::Action::Column) continue;
                bool has = std::any_of(en.ends.begin(), en.ends.end(), [&](const EndKey& e) { return e.layer == layer; });
                if (has) {
                    src = &en;
                    break;
                }
            }
        }
        if (!src) continue;
        auto e = std::find_if(src->ends.begin(), src->ends.end(), [&](const EndKey& x) { return x.layer == layer; });
        model::Cue end_cue;
        // The synthetic clear-layer cue carries the source's fade-out, so fire sets that fade
        // before it clears the layer.
        end_cue.id = "end-" + std::to_string(layer);
        end_cue.time = key_text(e->key);
        std::string suffix = src->cue.fadeOut > 0 ? i18n::msg_fade_out(src->cue.fadeOut) : i18n::pick("播完", "ended");
        end_cue.label = trimmed(src->cue.label + " " + suffix);
        end_cue.layer = layer;
        end_cue.fadeOut = src->cue.fadeOut;
        end_cue.action = model::Action::ClearLayer;
        batch.push_back(std::move(end_cue));
    }

    // Saves the state the next tick compares against: layers from L with each cue's id and hold
    // flag, plus ended and cleared.
    layers.clear();
    for (const auto& [layer, idx] : L) layers.emplace(layer, LayerCue{entries[idx].cue.id, entries[idx].cue.hold});
    ended = std::move(s1);
    cleared = std::move(s2);

    if (!batch.empty()) fire(std::move(batch), "LTC", sink);
    // early_switch runs on every armed tick, even when nothing fired.
    early_switch(now, due, sink);
}

void Engine::early_switch(uint64_t now, size_t due, Sink& sink) {
    const uint32_t wait = opts.deckDelayMs;
    // Does nothing when deckDelayMs is 0 or no entry follows.
    if (wait == 0 || due >= entries.size()) return;
    const Entry& next = entries[due];
    const uint32_t f = rate();
    uint64_t next_ms = key_ms(next.key, f), now_at = key_ms(now, f);
    uint64_t left = next_ms > now_at ? next_ms - now_at : 0;
    // Acts only within one frame plus the wait of the next key, which at 25 fps and 100 ms is 140
    // ms, and only once per upcoming key.
    if (left > 1000 / f + static_cast<uint64_t>(wait)) return;
    if (pre_switch && pre_switch->key == next.key) return;
    const Entry* target = nullptr;
    // The first clip or column cue at the next key decides the deck; a key with only clears is
    // left alone.
    for (size_t i = due; i < entries.size() && entries[i].key == next.key; ++i) {
        if (is_connect(entries[i].cue.action)) {
            target = &entries[i];
            break;
        }
    }
    if (!target) return;
    // A connect still waiting for its deck would land on the deck selected now; try next tick.
    if (connect_pending_at(0)) return;
    auto [d, deck_label] = resolve_deck(target->cue, sink);
    // Nothing is sent when that deck is already selected. Otherwise it is selected now, and the
    // lead time is recorded so that fire waits only for what remains.
    if (deck && *deck == d) return;
    sink.log(i18n::msg_deck_switched_early(std::to_string(d) + deck_label, static_cast<int64_t>(left), target->cue.label));
    sink.send(int_msg("/composition/decks/" + std::to_string(d) + "/select", 1), 0);
    deck = d;
    pre_switch = PreSwitch{next.key, d, add_sat32(0, left)};
}

}  // namespace engine
