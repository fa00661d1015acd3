// The "Cues from Arena save" window's decisions: freshness of the save and of the live scan, the
// clips in force, the difference from Arena, the deck and column texts, the batch of planned cues
// and the end times of listed cues.
#include "app_arena_save.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <map>

#include "i18n.h"
#include "tc.h"

namespace app {

using namespace std::chrono_literals;
using SteadyTime = std::chrono::steady_clock::time_point;

namespace {

// Live scans start at least this far apart; live_scan_due needs strictly more than this since the
// last start.
constexpr auto LIVE_SCAN_EVERY = 3s;
// The save's modification time is looked at no more often than this; a look exactly one second
// after the last is already due.
constexpr auto RELOAD_CHECK_EVERY = 1s;
// A file must have gone unchanged for this long before it is read, so a save still being written
// waits for a later check.
constexpr auto SETTLED_FILE_AGE = 1s;

// Orders by deck, then column, then layer, compared in turn through std::tie; the sort is stable,
// so clips in the same slot keep their incoming order.
void sort_by_slot(std::vector<avc::SmpteClip>& clips) {
    std::stable_sort(clips.begin(), clips.end(), [](const avc::SmpteClip& a, const avc::SmpteClip& b) {
        return std::tie(a.deck, a.column, a.layer) < std::tie(b.deck, b.column, b.layer);
    });
}

}  // namespace

// ---- Data flow ----

std::optional<WallTime> file_mtime(const std::filesystem::path& path) {
    struct stat st {};
    // A failed stat, such as for a missing or unreadable file, gives none; step_arena_save then
    // does not reload.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    // The seconds and nanoseconds of st_mtim add up to a duration since the epoch, and
    // duration_cast truncates it to the system clock's resolution.
    auto since_epoch = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    return WallTime(std::chrono::duration_cast<WallTime::duration>(since_epoch));
}

std::string local_time_text(WallTime t, const char* format) {
    std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    // localtime_r fills the local buffer in the local time zone rather than a shared static one.
    localtime_r(&secs, &local);
    char buf[64];
    // strftime returns 0 when the text does not fit the 64 bytes, which gives an empty string.
    size_t n = std::strftime(buf, sizeof buf, format, &local);
    return std::string(buf, n);
}

bool reload_check_due(std::optional<SteadyTime> last_check, SteadyTime now) {
    // With no earlier check the check is due at once; otherwise at 0.999 s it is not due, and at
    // 1.000 s it is.
    return !last_check || now - *last_check >= RELOAD_CHECK_EVERY;
}

bool reload_due(std::optional<WallTime> loaded, WallTime current, WallTime wall_now) {
    // The same time as at the last load means nothing changed; with no load yet, any time goes on
    // to the age test.
    if (loaded && *loaded == current) return false;
    const auto age = wall_now - current;
    // A file written 0.4 s ago is not due, and one written 1.2 s ago is. A negative age, where the
    // file's time is ahead of the wall clock, reloads at once instead of waiting for the clock to
    // pass it by a second.
    return age >= SETTLED_FILE_AGE || age < WallTime::duration::zero();
}

bool live_scan_due(const ArenaSave& s, SteadyTime now) {
    // Nothing starts while live reading is off, or while a scan's receiver is still held.
    if (!s.use_live || s.live_rx) return false;
    // The first scan starts without waiting.
    if (!s.live_started_at) return true;
    // A clock reading behind the last start is never due.
    return now > *s.live_started_at && now - *s.live_started_at > LIVE_SCAN_EVERY;
}

// A failed scan resets live_scan in step_arena_save, so the window falls back to the saved clips
// alone.
bool live_in_force(const ArenaSave& s) { return s.use_live && s.live_scan.has_value(); }

std::vector<avc::SmpteClip> effective_clips(const ArenaSave& s) {
    std::vector<avc::SmpteClip> out;
    if (!live_in_force(s)) {
        out = s.clips;
    } else {
        // The scan covers one deck: all saved clips of that deck are replaced by the scan's, and
        // other decks come from the save.
        const uint32_t live = s.live_scan->deck;
        out.reserve(s.clips.size() + s.live_scan->clips.size());
        for (const auto& c : s.clips)
            if (c.deck != live) out.push_back(c);
        // Live clips are appended after the saved ones, and sort_by_slot then merges them into
        // slot order.
        out.insert(out.end(), s.live_scan->clips.begin(), s.live_scan->clips.end());
    }
    sort_by_slot(out);
    return out;
}

std::optional<ArenaDiff> arena_diff(const ArenaSave& s,
                                    const std::optional<std::pair<uint32_t, std::vector<arena::LiveClip>>>& live_smpte,
                                    std::string_view composition) {
    // There is no diff while the live scan supplies the clips, without Arena's live SMPTE list,
    // without a loaded path, after a failed load, or without a composition name.
    if (live_in_force(s) || !live_smpte || !s.path || s.error || composition.empty()) return std::nullopt;
    // The stem must equal the composition name exactly: "Show.avc" matches "Show" but not "show".
    if (s.path->stem().string() != composition) return std::nullopt;
    const auto& [deck, live] = *live_smpte;
    ArenaDiff d;
    d.deck = deck;
    // Added: each live clip with no saved clip of the same deck, layer and column; the live clip's
    // `clip` is compared with the saved column.
    for (const auto& l : live) {
        bool saved = std::any_of(s.clips.begin(), s.clips.end(), [&](const avc::SmpteClip& c) {
            return c.deck == deck && c.layer == l.layer && c.column == l.clip;
        });
        if (!saved) d.added.push_back(l);
    }
    // Removed: each saved clip of that deck that Arena has at no live layer and clip.
    for (const auto& c : s.clips) {
        if (c.deck != deck) continue;
        bool in_arena = std::any_of(live.begin(), live.end(),
                                    [&](const arena::LiveClip& l) { return l.layer == c.layer && l.clip == c.column; });
        if (!in_arena) d.removed.push_back({c.name, c.layer, c.column});
    }
    // Identical sets give none, so there is no difference to show.
    if (d.added.empty() && d.removed.empty()) return std::nullopt;
    return d;
}

uint32_t window_fps(model::FpsMode mode, std::optional<uint32_t> lane1_fps) {
    switch (mode) {
        case model::FpsMode::Fps24: return 24;
        case model::FpsMode::Fps25: return 25;
        case model::FpsMode::Fps30: return 30;
        case model::FpsMode::Auto: break;
    }
    // Automatic takes lane 1's reported rate: 25 gives 25, while an unset rate or 0 gives 30.
    return lane1_fps && *lane1_fps > 0 ? *lane1_fps : 30;
}

// ---- Deck and columns ----

std::vector<uint32_t> decks_on_offer(std::span<const avc::SmpteClip> clips) {
    std::vector<uint32_t> out;
    for (const auto& c : clips) out.push_back(c.deck);
    // Sorting and then removing adjacent duplicates leaves each deck once, ascending: 2, 1, 2
    // becomes 1, 2.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

uint32_t settle_deck(uint32_t deck, std::span<const uint32_t> offer) {
    // With an empty offer, the deck is returned unchanged, whatever it was.
    if (offer.empty() || std::find(offer.begin(), offer.end(), deck) != offer.end()) return deck;
    // When the offer comes from decks_on_offer, this is the lowest deck.
    return offer.front();
}

std::vector<avc::SmpteClip> deck_clips(std::span<const avc::SmpteClip> clips, uint32_t deck) {
    std::vector<avc::SmpteClip> out;
    for (const auto& c : clips)
        if (c.deck == deck) out.push_back(c);
    return out;
}

std::string deck_text(uint32_t deck, const std::vector<arena::Deck>& decks, std::optional<uint32_t> live_deck) {
    const std::string name = arena::deck_name(decks, deck);
    // An unnamed deck 3 reads "Deck 3"; a named one reads "3 · Main".
    const std::string base = name.empty() ? "Deck " + std::to_string(deck) : std::to_string(deck) + " · " + name;
    if (!live_deck) return base;
    // The live and saved marks appear only when a live deck is given.
    return deck == *live_deck ? i18n::msg_source_live(base) : i18n::msg_source_save(base);
}

std::vector<std::string> arena_deck_choices(std::span<const uint32_t> offer, const std::vector<arena::Deck>& decks,
                                            std::optional<uint32_t> live_deck) {
    std::vector<std::string> out;
    out.reserve(offer.size());
    // One text per offered deck, in the same order, so choice i stands for offer[i].
    for (uint32_t d : offer) out.push_back(deck_text(d, decks, live_deck));
    return out;
}

std::string layer_name_labels(std::span<const avc::SmpteClip> column_clips) {
    std::string out;
    for (const auto& c : column_clips) {
        // The separator goes before every label but the first: "L1 Intro、L2 Loop".
        if (!out.empty()) out += "、";
        out += "L" + std::to_string(c.layer) + " " + c.name;
    }
    return out;
}

std::vector<ColumnRow> column_rows(std::span<const avc::SmpteClip> deck_clips, uint32_t fps) {
    std::vector<uint32_t> columns;
    for (const auto& c : deck_clips) columns.push_back(c.column);
    std::sort(columns.begin(), columns.end());
    // Each distinct column once, ascending, gives one row per column.
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    std::vector<ColumnRow> out;
    out.reserve(columns.size());
    for (uint32_t col : columns) {
        std::vector<avc::SmpteClip> in;
        double start = 0, end = 0;
        for (const auto& c : deck_clips) {
            if (c.column != col) continue;
            // A time that is not a number counts as 0, like a negative one.
            const double s = c.start_ms > 0 ? c.start_ms : 0, e = c.end_ms > 0 ? c.end_ms : 0;
            // The first clip of a column sets the span, and later ones widen it: clips at
            // 1000–5000 ms and 2000–8000 ms give 1000–8000 ms.
            start = in.empty() ? s : std::min(start, s);
            end = in.empty() ? e : std::max(end, e);
            in.push_back(c);
        }
        out.push_back({col, "Column " + std::to_string(col) + "   " + avc::timecode_text(start, fps) + " – " +
                                avc::timecode_text(end, fps) + "   " + layer_name_labels(in)});
    }
    return out;
}

// ---- The batch ----

std::vector<model::Cue> ArenaBatch::new_cues() const {
    std::vector<model::Cue> out;
    // arena_batch counts in `fresh` exactly the cues not listed, so the reserve is exact.
    out.reserve(fresh);
    // `cues` and `listed` run in parallel by index.
    for (size_t i = 0; i < cues.size(); ++i)
        if (!listed[i]) out.push_back(cues[i]);
    return out;
}

ArenaBatch arena_batch(const ArenaSave& s, std::span<const avc::SmpteClip> deck_clips,
                       const std::vector<arena::Deck>& decks, const std::vector<model::Cue>& listed, uint32_t fps) {
    // A std::set iterates in ascending order, so the planner gets the ticked columns ascending.
    const std::vector<uint32_t> ticked(s.ticked.begin(), s.ticked.end());  // ascending
    const std::vector<avc::Planned> plan = avc::plan(deck_clips, ticked, {fps, s.whole_column});
    ArenaBatch b;
    // The batch is numbered on from the list and given one colour from it; the list is also passed
    // through to cues_from_plan.
    b.cues = avc::cues_from_plan(plan, avc::first_cue_number(listed), avc::batch_colour(listed), fps, s.deck,
                                 arena::cue_deck_name(decks, s.deck), listed);
    b.listed.reserve(b.cues.size());
    for (auto& c : b.cues) {
        // End times are added before the list lookup, so an already listed cue is compared
        // together with its end times.
        if (s.clear_when_ended) c.ends = avc::layer_ends_for_cue(deck_clips, c, fps);
        const bool in_list = avc::find_planned_cue(listed, c);
        b.listed.push_back(in_list);
        if (!in_list) ++b.fresh;
    }
    return b;
}

PreviewRow preview_row(const model::Cue& cue, bool listed) {
    PreviewRow r;
    r.listed = listed;
    r.time = cue.time;
    const bool column = cue.action == model::Action::Column;
    // A Column action is labelled as playing the column; every other action is labelled as playing
    // a single clip.
    r.action = column ? i18n::pick("播放 column", "Play column") : i18n::pick("播放單一 clip", "Play clip");
    r.target = column ? "Column " + std::to_string(cue.column) : i18n::msg_layer_slot(cue.layer, cue.column);
    if (!cue.ends.empty()) {
        // Only the end that is greatest by `<` on its time is shown.
        auto last = std::max_element(cue.ends.begin(), cue.ends.end(),
                                     [](const model::LayerEnd& a, const model::LayerEnd& b) { return a.time < b.time; });
        r.end = i18n::msg_ends_at(last->time);
    }
    r.label = listed ? i18n::msg_already_listed(cue.label) : cue.label;
    return r;
}

// ---- End times of listed cues ----

uint32_t cue_deck(const model::Cue& cue, const std::vector<arena::Deck>& decks) {
    // A name that is blank after trimming falls back to the cue's deck number.
    const std::string_view name = tc::trim_unicode(cue.deckName);
    if (!name.empty())
        for (const auto& d : decks)
            if (d.name == name) return d.index;
    return cue.deck;
}

namespace {

std::optional<std::vector<model::LayerEnd>> new_ends(const model::Cue& cue, std::span<const avc::SmpteClip> of_deck,
                                                     uint32_t fps) {
    // None when the clips give no end times, or the same ones the cue already has, so unchanged
    // cues produce no update.
    std::vector<model::LayerEnd> ends = avc::layer_ends_for_cue(of_deck, cue, fps);
    if (ends.empty() || ends == cue.ends) return std::nullopt;
    return ends;
}

bool takes_end_times(const model::Cue& c) {
    // Locked cues, and actions other than Column and Clip, never get end times.
    return !c.locked && (c.action == model::Action::Column || c.action == model::Action::Clip);
}

}  // namespace

std::optional<std::vector<model::LayerEnd>> cue_ends_from_save(const model::Cue& cue,
                                                               std::span<const avc::SmpteClip> clips,
                                                               const std::vector<arena::Deck>& decks, uint32_t fps) {
    // Filters every clip for this one deck on each call; arena_end_time_updates groups the clips
    // once instead.
    return new_ends(cue, deck_clips(clips, cue_deck(cue, decks)), fps);
}

std::vector<EndTimeUpdate> arena_end_time_updates(const std::vector<model::Cue>& cues,
                                                  std::span<const avc::SmpteClip> clips,
                                                  const std::vector<arena::Deck>& decks, uint32_t fps) {
    // The clips of each deck once, not once per cue: the list may be long and this runs per frame.
    std::map<uint32_t, std::vector<avc::SmpteClip>> by_deck;
    for (const auto& c : clips) by_deck[c.deck].push_back(c);
    std::vector<EndTimeUpdate> out;
    for (const auto& cue : cues) {
        if (!takes_end_times(cue)) continue;
        auto it = by_deck.find(cue_deck(cue, decks));
        // A cue whose deck has no clips gets no update and keeps its end times.
        if (it == by_deck.end()) continue;
        if (auto ends = new_ends(cue, it->second, fps)) out.emplace_back(cue.id, std::move(*ends));
    }
    return out;
}

size_t apply_end_times(std::vector<model::Cue>& cues, const std::vector<EndTimeUpdate>& updates) {
    // The end times each touched cue had before, so a cue counts once, and only when it ends up changed.
    std::map<size_t, std::vector<model::LayerEnd>> before;
    for (const auto& [id, ends] : updates) {
        // Only the first cue with the id is changed; later cues with the same id are left alone.
        auto it = std::find_if(cues.begin(), cues.end(), [&](const model::Cue& c) { return c.id == id; });
        if (it == cues.end()) continue;
        // try_emplace keeps the first snapshot, so two updates to one cue compare the final ends
        // with the original: A→B then B→A counts 0.
        before.try_emplace(size_t(it - cues.begin()), it->ends);
        it->ends = ends;
    }
    // Counts only the touched cues whose final end times differ from their snapshot.
    return size_t(std::count_if(before.begin(), before.end(), [&](const auto& b) { return cues[b.first].ends != b.second; }));
}

// ---- The live scan's thread ----

void live_scan_job(std::string host, uint16_t web_port, uint16_t osc_port, uint16_t reply_port,
                   worker::Sender<arena::ScanResult> tx, std::shared_ptr<platform::Waker> ctx) {
    // The scan blocks this thread; the repaint request lets the window pick the result up on a
    // following frame.
    tx.send(arena::scan_live(host, web_port, osc_port, reply_port));
    ctx->request_repaint();
}

}  // namespace app
