// Arena's deck list: the background read, its result in the frame, and the re-reads.
#include <algorithm>
#include <system_error>
#include <thread>

#include "app.h"
#include "arena_web.h"
#include "fsutil.h"
#include "ui/deck_strip.h"

namespace app {

using namespace std::chrono_literals;

namespace {

constexpr Clock::duration REREAD_WHILE_LISTENING = 30s;

}  // namespace

// Runs on the detached reader thread: one blocking fetch, its result sent on the channel, then a
// repaint request so that a frame runs and `step_take_decks` picks up the result without waiting
// for user input.
void arena_info_job(std::string host, uint16_t port, worker::Sender<arena::InfoResult> tx,
                    std::shared_ptr<platform::Waker> ctx) {
    tx.send(arena::fetch_info(host, port));  // dropped when nobody waits any more
    ctx->request_repaint();
}

// Each label is the deck's index, a space and its name, so deck 3 named Intro becomes "3 Intro";
// labels keep the list's order and feed the read log line.
std::vector<std::string> deck_labels(const std::vector<arena::Deck>& decks) {
    std::vector<std::string> out;
    out.reserve(decks.size());
    for (const auto& d : decks) out.push_back(std::to_string(d.index) + " " + d.name);
    return out;
}

// Only one read runs at a time. While a receiver is pending, a new call does not start a thread;
// it only marks the pending read as loud when `asked` is set, so a read the user asked for still
// logs its result.
void App::start_deck_fetch(bool asked) {
    if (decks_rx) {
        decks_rx_loud = decks_rx_loud || asked;
        return;
    }
    auto [tx, rx] = worker::channel<arena::InfoResult>();
    // `begin` comes before the thread exists so that `wait_for_deck_reads` counts the read; every
    // `begin` is matched by an `end`, either on the thread or in the catch below.
    deck_reads->begin();
    try {
        // Detached: a read that outlives the record only finds its receiver gone.
        std::thread([host = settings.host, port = settings.opts.restPort, tx, ctx = ctx, runs = deck_reads]() mutable {
            arena_info_job(std::move(host), port, std::move(tx), std::move(ctx));
            runs->end();
        }).detach();
    } catch (const std::system_error& e) {
        deck_reads->end();
        tx.send(arena::InfoResult::fail(fsutil::os_error_text(e.code().value())));
    }
    decks_rx.emplace(std::move(rx));
    decks_rx_loud = asked;
    // The time marks the start of the read, not its end, so the 30-second re-read interval is
    // counted from each start.
    decks_read_at = now();
}

void App::step_take_decks() {
    if (!decks_rx) return;
    // The flag is read before the reset below clears it.
    const bool asked = decks_rx_loud;
    auto got = decks_rx->try_recv();
    // With nothing received and the sender still alive, the read is still running, so the next
    // frame tries again.
    if (!got.value && !got.disconnected) return;
    decks_rx.reset();
    decks_rx_loud = false;
    // The channel closed with nothing in it: the thread ended without sending a result.
    if (!got.value)
        got.value.emplace(arena::InfoResult::fail(
            i18n::pick("讀取 deck 清單的執行緒中斷了", "The deck-list reader thread stopped")));
    apply_deck_result(std::move(*got.value), asked);
}

void App::apply_deck_result(arena::InfoResult result, bool asked) {
    if (!result) {
        const std::string& e = result.error();
        // Automatic reads repeat: the same failure again, or one that no cue depends on, stays quiet.
        if (asked || (ui::names_decks(settings.cues) && deck_error != e)) post_log(i18n::msg_deck_list_failed(e), true);
        // The last error is remembered so a repeat of the same failure stays quiet; a success
        // clears it, so the next failure logs again.
        deck_error = e;
        return;
    }
    arena::ArenaInfo& info = *result;
    composition_name = std::move(info.composition);
    auto selected = std::find_if(info.decks.begin(), info.decks.end(), [](const arena::Deck& d) { return d.selected; });
    // The live timecode is kept only together with the index of the first deck flagged as
    // selected; with no selected deck it is dropped.
    if (selected != info.decks.end()) live_smpte.emplace(selected->index, std::move(info.live));
    else live_smpte.reset();

    auto [map, repeated] = arena::name_map(info.decks);
    // The worker gets the name map after every successful read, even when the list is unchanged.
    worker.send(worker::Cmd::SetDecks{std::move(map)});
    if (asked || info.decks != decks)
        post_log(i18n::msg_deck_list_read(static_cast<i18n::Num>(info.decks.size()), deck_labels(info.decks)), false);
    // The sorted copy is used only to compare with the last read, so the same repeats in a new
    // order do not log again; the log message itself gets the unsorted list.
    std::vector<std::string> repeated_sorted = repeated;
    std::sort(repeated_sorted.begin(), repeated_sorted.end());
    if (!repeated.empty() && (asked || repeated_sorted != repeated_deck_names))
        post_log(i18n::msg_duplicate_deck_names(repeated), true);
    repeated_deck_names = std::move(repeated_sorted);
    decks = std::move(info.decks);
    deck_error.reset();
}

void App::step_deck_reread() {
    if (!listening()) return;
    // A read starts when none has started yet or the last one started more than 30 seconds ago,
    // and only while listening.
    if (!decks_read_at || timers::elapsed_more(*decks_read_at, now(), REREAD_WHILE_LISTENING)) start_deck_fetch(false);
}

void App::wait_for_deck_reads() {
    const arena::Limits limits;
    // The wait is bounded by the fetch's own connect and I/O limits plus a 500 ms margin, so a
    // read that ends by its own timeouts is still waited for.
    deck_reads->wait_idle(limits.connect + limits.io + 500ms);
}

void App::host_field_left() {
    worker.send(worker::Cmd::SetTarget{settings.host, settings.port});
    // A change of host triggers a quiet read; it logs only on a change or a new error.
    start_deck_fetch(false);
}

}  // namespace app
