// The cue list's edit pipeline: adding cues, and applying what the cue table reported while it
// was drawn (edits with their undo steps, captures of the current timecode, manual fires, the
// delete question).
#include <algorithm>
#include <bit>
#include <cstdio>

#include "app.h"

namespace app {

namespace {

// Merges several lambdas into one visitor, so std::visit calls the operator() that matches each
// alternative.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// The deduction guide lets Overloaded{...} take its bases from the lambdas' types.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Sets `field` to `value`; true when it changed.
template <class T, class V>
bool set(T& field, const V& value) {
    // An equal value leaves the field alone and returns false, so an edit that changes nothing
    // records no undo step and sends nothing.
    if (field == value) return false;
    field = value;
    return true;
}

// Fades compare by their bytes: a NaN read from a file is replaced by a typed value, never kept.
bool set_fade(float& field, float value) {
    // Bitwise equality treats an identical NaN as unchanged, which == never would, and tells +0
    // and −0 apart.
    if (std::bit_cast<uint32_t>(field) == std::bit_cast<uint32_t>(value)) return false;
    field = value;
    return true;
}

}  // namespace

model::Cue* find_cue(std::vector<model::Cue>& cues, std::string_view id) {
    // The first cue with the id, or nullptr; the pointer is into the vector, so it must not
    // outlive a change to the vector's size.
    auto it = std::find_if(cues.begin(), cues.end(), [&](const model::Cue& c) { return c.id == id; });
    return it == cues.end() ? nullptr : &*it;
}

std::string undo_key(const CueEdit& edit, std::string_view id) {
    // Keys combine the field and the cue, so undo steps merge per field of one cue; the two fade
    // fields get separate keys, with field 0 mapping to "fade0:".
    std::string_view prefix = std::visit(
        Overloaded{
            [](const CueEdit::Number&) { return std::string_view("num:"); },
            [](const CueEdit::Time&) { return std::string_view("time:"); },
            [](const CueEdit::Lane&) { return std::string_view("ltc:"); },
            [](const CueEdit::Colour&) { return std::string_view("color:"); },
            [](const CueEdit::Act&) { return std::string_view("act:"); },
            [](const CueEdit::Deck&) { return std::string_view("deck:"); },
            [](const CueEdit::Layer&) { return std::string_view("layer:"); },
            [](const CueEdit::Column&) { return std::string_view("col:"); },
            [](const CueEdit::End&) { return std::string_view("end:"); },
            [](const CueEdit::Fades& f) { return std::string_view(f.field == 0 ? "fade0:" : "fade1:"); },
            [](const CueEdit::Hold&) { return std::string_view("hold:"); },
            [](const CueEdit::Label&) { return std::string_view("label:"); },
            [](const CueEdit::Skip&) { return std::string_view("skip:"); },
            [](const CueEdit::Lock&) { return std::string_view("lock:"); },
        },
        edit.kind);
    // A Time edit of cue "c7" gives "time:c7".
    std::string key(prefix);
    key += id;
    return key;
}

bool apply_edit(model::Cue& cue, const CueEdit& edit) {
    return std::visit(
        Overloaded{
            [&](const CueEdit::Number& e) { return set(cue.num, e.text); },
            [&](const CueEdit::Time& e) { return set(cue.time, e.text); },
            [&](const CueEdit::Lane& e) { return set(cue.ltc, e.ltc); },
            [&](const CueEdit::Colour& e) { return set(cue.color, e.color); },
            [&](const CueEdit::Act& e) { return set(cue.action, e.action); },
            [&](const CueEdit::Deck& e) {
                // Both sets run without short-circuiting, so the name is stored even when the
                // number changed.
                bool a = set(cue.deck, e.deck);
                bool b = set(cue.deckName, e.name);
                return a || b;
            },
            [&](const CueEdit::Layer& e) { return set(cue.layer, e.layer); },
            [&](const CueEdit::Column& e) { return set(cue.column, e.column); },
            [&](const CueEdit::End& e) {
                // The list is rebuilt without this layer's entry, and a non-empty time is appended
                // last: {L1 0:10, L2 0:20} with L1 at 0:30 gives {L2 0:20, L1 0:30}; an empty time
                // removes the layer.
                std::vector<model::LayerEnd> ends;
                ends.reserve(cue.ends.size() + 1);
                for (const auto& end : cue.ends)
                    if (end.layer != e.layer) ends.push_back(end);
                if (!e.time.empty()) ends.push_back({e.layer, e.time});
                return set(cue.ends, ends);
            },
            [&](const CueEdit::Fades& e) {
                // A fade is set only when the edit carries a value for it; a and b are computed
                // separately, so both fades are applied.
                bool a = e.in && set_fade(cue.fadeIn, *e.in);
                bool b = e.out && set_fade(cue.fadeOut, *e.out);
                return a || b;
            },
            [&](const CueEdit::Hold& e) { return set(cue.hold, e.on); },
            [&](const CueEdit::Label& e) { return set(cue.label, e.text); },
            [&](const CueEdit::Skip& e) { return set(cue.skip, e.on); },
            [&](const CueEdit::Lock& e) { return set(cue.locked, e.on); },
        },
        edit.kind);
}

bool edit_reaches(const model::Cue& cue, const CueEdit& edit) {
    // A locked cue takes only the Lock edit, so it can still be unlocked.
    return !cue.locked || std::holds_alternative<CueEdit::Lock>(edit.kind);
}

// Only a time edit can change the cue's place, so only it re-sorts the list.
bool edit_sorts(const CueEdit& edit) { return std::holds_alternative<CueEdit::Time>(edit.kind); }

// These edits close the running undo key after the batch, so the next edit opens a new step; a
// Fades edit does so only when it is a reset. Number, deck, layer, column, label and action edits
// can merge.
bool edit_ends_merge(const CueEdit& edit) {
    return std::visit(
        Overloaded{
            [](const CueEdit::Time&) { return true; },
            [](const CueEdit::Lane&) { return true; },
            [](const CueEdit::Colour&) { return true; },
            [](const CueEdit::End&) { return true; },
            [](const CueEdit::Hold&) { return true; },
            [](const CueEdit::Skip&) { return true; },
            [](const CueEdit::Lock&) { return true; },
            [](const CueEdit::Fades& f) { return f.reset; },
            [](const auto&) { return false; },
        },
        edit.kind);
}

model::Cue cue_to_add(const std::vector<model::Cue>& cues, std::string time) {
    model::Cue cue = model::Cue::defaults();
    cue.time = std::move(time);
    // With an empty list, the new cue keeps the defaults apart from its time.
    if (!cues.empty()) {
        const model::Cue& last = cues.back();
        cue.deck = last.deck;
        cue.deckName = last.deckName;
        cue.layer = last.layer;
        cue.hold = last.hold;
        // The next column after the last cue's: column 4 gives 5.
        cue.column = last.column + 1;
        // A Clear action becomes Column; any other action is copied.
        cue.action = last.action == model::Action::Clear ? model::Action::Column : last.action;
    }
    return cue;
}

std::string timecode_text(const tc::Tc& t, bool drop_frame) {
    char buf[64];
    // The fields are zero-padded to two digits, and ';' before the frames marks drop frame:
    // 01:02:03;04.
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u%c%02u", t.hours, t.minutes, t.seconds, drop_frame ? ';' : ':',
                  t.frames);
    return buf;
}

// ---- The record's side ----

void App::add_cue(std::string time) {
    // The cue is built before the lock check; when the lock refuses, nothing is added.
    model::Cue cue = cue_to_add(settings.cues, std::move(time));
    if (refuse_locked()) return;
    std::vector<model::Cue> before = settings.cues;
    settings.cues.push_back(std::move(cue));
    commit_cues(before, "add");
}

void App::apply_row_events(const std::vector<RowEvent>& events, const worker::Shared& status) {
    // Gathered across all the events and applied once after the loop.
    bool end_merge = false;
    for (const RowEvent& event : events) {
        std::visit(
            Overloaded{
                [&](const RowEvent::Fire& e) {
                    if (const model::Cue* cue = find_cue(settings.cues, e.id)) worker.send(worker::Cmd::Fire{*cue});
                },
                [&](const RowEvent::Capture& e) {
                    const model::Cue* cue = find_cue(settings.cues, e.id);
                    if (!cue || cue->locked) return;
                    // The cue's LTC setting chooses which lane's timecode is captured.
                    const worker::LaneStatus& lane = status.lanes[model::ltc_lane(cue->ltc)];
                    if (!lane.tc) {
                        post_log(i18n::pick("目前沒有時間碼可用", "No timecode available right now"), false);
                        return;
                    }
                    // The lock check comes after the timecode check, so a missing timecode is
                    // reported first.
                    if (refuse_locked()) return;
                    std::vector<model::Cue> before = settings.cues;
                    // The second lookup gives a mutable cue; the time is overwritten even when it
                    // is the same.
                    find_cue(settings.cues, e.id)->time = timecode_text(*lane.tc, lane.drop_frame);
                    // Sorted, sent and saved even when the time was already that one.
                    commit_cues(before, "capture:" + e.id);
                },
                [&](const RowEvent::Delete& e) {
                    // The delete button is disabled under either lock; a press from the frame a lock
                    // went on asks nothing.
                    const model::Cue* cue = find_cue(settings.cues, e.id);
                    if (settings.locked || !cue || cue->locked) return;
                    // Only the question opens here, holding the id; nothing is removed yet.
                    modal = Modal::DeleteCue{e.id};
                },
                [&](const RowEvent::Edit& e) {
                    if (settings.locked) return;
                    model::Cue* cue = find_cue(settings.cues, e.id);
                    if (!cue || !edit_reaches(*cue, e.edit)) return;  // deleted in the meantime, or locked
                    // The snapshot is recorded only when apply_edit reports a change.
                    std::vector<model::Cue> before = settings.cues;
                    if (!apply_edit(*cue, e.edit)) return;
                    history.record(before, undo_key(e.edit, e.id));
                    if (edit_sorts(e.edit)) {
                        // A committed time never merges with what follows, even under its key.
                        history.last_key.reset();
                        // Sorting comes after the history record, so undo brings back the order
                        // from before the edit.
                        model::sort_cues(settings.cues);
                    }
                    end_merge |= edit_ends_merge(e.edit);
                    // Every effective edit sends the whole list to the worker and marks the
                    // settings changed.
                    worker.send(worker::Cmd::SetCues{settings.cues});
                    mark_settings_changed();
                },
                [&](const RowEvent::GestureBegin& e) { history.begin_gesture(settings.cues, e.key); },
                [&](const RowEvent::GestureEnd& e) { history.end_gesture(settings.cues, e.key); },
            },
            event.kind);
    }
    // Resetting after the whole batch lets edits within this batch merge, but not with those of
    // the next frame.
    if (end_merge) history.last_key.reset();
}

}  // namespace app
