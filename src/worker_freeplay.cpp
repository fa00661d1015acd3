// Keep playing: after a timecode loss, Arena's SMPTE clips run on their own timeline until the
// timecode returns, listening changes or the worker stops.
#include "i18n.h"
#include "thread.h"
#include "worker.h"

#include <system_error>

namespace worker {

// Builds the path from the clip's layer and clip numbers, with the type as its single Int
// argument; for example, layer 2, clip 5 and type 0 give
// "/composition/layers/2/clips/5/transporttype" with 0 (Timeline).
osc::Msg transport_msg(const arena::PlayingClip& clip, int32_t type) {
    return osc::Msg{"/composition/layers/" + std::to_string(clip.layer) + "/clips/" + std::to_string(clip.clip) +
                        "/transporttype",
                    {osc::Arg{type}}};
}

// Input 2 maps to 3 (SMPTE 2); every other input, 1 included, maps to 2 (SMPTE 1).
int32_t smpte_type(uint8_t input) { return input == 2 ? 3 : 2; }

void free_play(const FreePlayJob& job) {
    // This may take seconds: no lock is held meanwhile.
    arena::Bytes got = arena::get_composition(job.host, job.rest_port, job.limits);
    std::vector<arena::PlayingClip> clips;
    if (got.ok()) clips = arena::parse_playing_smpte(*got.value);

    const std::string_view prefix = i18n::lane_prefix(job.lane);
    // The record's lock is taken before the shared lock, in the declared order. It is held through
    // the sends and the store, so a switch-back either ran first (then `done` stops this thread)
    // or runs later and finds these clips.
    std::lock_guard record(job.record->mu);
    if (job.record->done) return;  // the episode ended meanwhile
    if (!got.ok()) {
        std::lock_guard lock(job.shared->mu);
        push_log(job.shared->data, i18n::msg_free_play_read_failed(prefix, got.error), true);
        return;
    }
    // Keeps only the clips fed by this lane's SMPTE input; the other lane's clips belong to that
    // lane's episode.
    std::erase_if(clips, [&](const arena::PlayingClip& c) { return c.input != job.input; });
    // Held under the record's lock, so a switch-back cannot overtake these.
    if (auto socket = Socket::open()) {
        for (const auto& c : clips) send_now(*socket, job.targets, transport_msg(c, 0));
    }
    job.record->clips = clips;
    std::lock_guard lock(job.shared->mu);
    push_log(job.shared->data,
             i18n::msg_free_play_switched(prefix, static_cast<i18n::Num>(clips.size()), job.input), false);
}

void FreePlayRuns::begin() {
    std::lock_guard lock(mu_);
    ++running_;
}

void FreePlayRuns::end() {
    {
        std::lock_guard lock(mu_);
        --running_;
    }
    cv_.notify_all();
}

bool FreePlayRuns::wait_idle(Clock::duration limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return running_ == 0; });
}

bool spawn_free_play(FreePlayJob job) {
    FreePlayRunsPtr runs = job.runs;
    // Counted before the thread exists, so `wait_idle` cannot see zero between this call and the
    // thread's start.
    if (runs) runs->begin();
    try {
        std::thread([job = std::move(job)]() mutable {
            thread::set_name("free-play");
            FreePlayRunsPtr runs = std::move(job.runs);
            {
                // The job is moved into a scoped local so that its shared status and record are
                // released before `end` drops the count. The worker's end may then tear them down
                // safely.
                FreePlayJob mine = std::move(job);  // its shared status is let go before the count drops
                free_play(mine);
            }
            if (runs) runs->end();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        if (runs) runs->end();
        return false;
    }
}

size_t restore_free_play(const FreePlays& records, const Socket* socket, std::span<const SockAddr> targets) {
    size_t total = 0;
    for (const auto& rec : records) {
        std::lock_guard lock(rec->mu);
        // `done` is set before the clips are taken, so a free-play thread that locks the record
        // afterwards does nothing. The exchange empties the record, so a second call sends
        // nothing.
        rec->done = true;
        std::vector<arena::PlayingClip> clips = std::exchange(rec->clips, {});
        if (socket) {
            for (const auto& c : clips) send_now(*socket, targets, transport_msg(c, smpte_type(c.input)));
        }
        // Clips are counted even when there is no socket to send them with.
        total += clips.size();
    }
    return total;
}

void end_free_play(FreePlay& record, engine::Sink& out) {
    std::lock_guard lock(record.mu);
    record.done = true;
    std::vector<arena::PlayingClip> clips = std::exchange(record.clips, {});
    // The switch-back goes through the sink with a delay of 0. It therefore joins the lane's
    // pending sends and goes out in scheduling order with this cycle's due messages.
    for (const auto& c : clips) out.send(transport_msg(c, smpte_type(c.input)), 0);
    if (!clips.empty()) out.log(i18n::msg_restored_clips_smpte(static_cast<i18n::Num>(clips.size())));
}

}  // namespace worker
