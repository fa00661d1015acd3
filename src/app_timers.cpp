// The time-based duties of the frame as plain logic: every one is tested against the clock reading
// the frame passes in, so a fake clock drives them in tests.
#include <algorithm>

#include "app.h"

namespace app::timers {

// Strictly more than d: with t at 10 s and d at 2 s, now at 12 s gives false and 12.1 s gives
// true. A t later than now gives false rather than an underflow.
bool elapsed_more(Instant t, Instant now, Clock::duration d) { return now >= t && now - t > d; }

bool settings_save_due(std::optional<Instant> dirty_at, Instant now) {
    return dirty_at && elapsed_more(*dirty_at, now, SETTINGS_DEBOUNCE);
}

BackupStep backup_step(uint64_t hash, uint64_t backup_hash, std::optional<Instant> backup_at, Instant now) {
    // With no backup yet timed, the caller records the current hash as its baseline without
    // writing.
    if (!backup_at) return BackupStep::Baseline;
    if (hash != backup_hash && elapsed_more(*backup_at, now, BACKUP_INTERVAL)) return BackupStep::Write;
    return BackupStep::Nothing;
}

UpdateCheckStep update_check_step(std::optional<Instant> last_check, double input_time, bool listening,
                                  Instant now) {
    // Before any check, the first one waits until input_time passes FIRST_UPDATE_CHECK seconds;
    // later ones wait UPDATE_INTERVAL after the last.
    bool due = last_check ? elapsed_more(*last_check, now, UPDATE_INTERVAL)
                          : input_time > std::chrono::duration<double>(FIRST_UPDATE_CHECK).count();
    UpdateCheckStep out;
    // No check starts while listening, even when one is due.
    out.start = due && !listening;
    bool absent_after = !last_check && !out.start;
    // While the first check is still to come, repaint each second to notice it; otherwise every
    // 600 seconds.
    out.repaint_after = absent_after ? Clock::duration(std::chrono::seconds(1)) : std::chrono::seconds(600);
    return out;
}

void meter_step(float peak, float& shown, Instant& at, Instant now) {
    // A new peak restarts the hold and shows the larger of the decayed value and the peak; in
    // silence the shown value holds for METER_HOLD, then shrinks by METER_DECAY each step.
    if (peak > 0) {
        at = now;
        float decayed = shown * METER_DECAY;
        shown = decayed > peak ? decayed : peak;  // a failed comparison (NaN) keeps the peak
    } else if (elapsed_more(at, now, METER_HOLD)) {
        shown *= METER_DECAY;
    }
}

bool hold_status(worker::Shared& copy, std::optional<worker::Shared>& snap, Instant snap_at, Instant now) {
    if (!snap) return false;
    // Within STATUS_HOLD of snap_at, or with the clock behind it, each Waiting lane takes the
    // snapshot's lane at the same index, and an empty playing list takes the snapshot's. After
    // that the snapshot is dropped.
    if (now < snap_at || now - snap_at < STATUS_HOLD) {
        for (size_t i = 0; i < copy.lanes.size(); ++i) {
            if (copy.lanes[i].state == worker::LtcState::Waiting) copy.lanes[i] = snap->lanes[i];
        }
        if (copy.playing.empty()) copy.playing = snap->playing;
        return true;
    }
    snap.reset();
    return false;
}

void scroll_step(const std::vector<model::Cue>& cues, const std::vector<std::string>& playing,
                 std::vector<std::string>& playing_seen, std::optional<std::string>& scroll_to) {
    // Acts only when the playing list changed; the target is the first cue in list order that
    // started playing. With seen {a} and playing {a, b}, b is chosen; with nothing seen before,
    // the first playing cue is chosen.
    if (playing == playing_seen) return;
    auto has = [](const std::vector<std::string>& ids, const std::string& id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    for (const auto& cue : cues) {
        if (has(playing, cue.id) && (playing_seen.empty() || !has(playing_seen, cue.id))) {
            scroll_to = cue.id;
            break;
        }
    }
    // Updated even when no cue started, for instance when one stopped.
    playing_seen = playing;
}

}  // namespace app::timers
