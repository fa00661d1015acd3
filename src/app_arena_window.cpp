// The "Cues from Arena save" window in the record: opening it, loading the save, the frame's step
// that keeps the save and the live scan fresh around the drawing, and what the body's two actions
// do to the cue list.
#include <cstdlib>
#include <system_error>
#include <thread>

#include "app.h"
#include "fsutil.h"

namespace app {

using namespace std::chrono_literals;

namespace {

constexpr auto DECK_LIST_EVERY = 3s;  // while the window is open
constexpr const char* SAVED_TIME_FORMAT = "%Y-%m-%d %H:%M:%S";

// Where Arena keeps its compositions, when that folder exists.
std::optional<std::string> compositions_folder() {
    const char* home = std::getenv("HOME");
    if (!home) home = std::getenv("USERPROFILE");
    if (!home) return std::nullopt;
    std::filesystem::path folder = std::filesystem::path(home) / "Documents" / "Resolume Arena" / "Compositions";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return std::nullopt;
    return folder.string();
}

}  // namespace

void App::open_arena_save() {
    if (arena_save || settings.locked) return;
    ArenaSave s;
    if (auto guessed = avc::guess_path(composition_name)) load_arena_save(s, *guessed);
    for (const auto& d : decks) {
        if (d.selected) {
            s.deck = d.index;
            break;
        }
    }
    arena_save.emplace(std::move(s));
    ctx->request_repaint();
}

void App::load_arena_save(ArenaSave& s, const std::filesystem::path& path) {
    // The time first: a write landing between the two is then seen by the next check, instead of
    // its time being taken for the content read before it.
    const std::optional<WallTime> mtime = file_mtime(path);
    auto read = avc::read(path);
    if (read) {
        s.clips = std::move(*read);
        s.error.reset();
    } else {
        s.clips.clear();
        s.error = read.error();
    }
    s.mtime = mtime;
    if (mtime) s.saved_text = local_time_text(*mtime, SAVED_TIME_FORMAT);
    else s.saved_text.reset();
    s.last_check = now();
    s.path = path;
    if (s.deck == 0) {
        s.whole_column = true;
        s.clear_when_ended = true;
    }
}

void App::start_live_scan(ArenaSave& s) {
    auto [tx, rx] = worker::channel<arena::ScanResult>();
    live_scans->begin();
    try {
        // Detached: closing the window drops the receiver, and the result then goes nowhere.
        std::thread([host = settings.host, web = settings.opts.restPort, osc = settings.port,
                     reply = settings.opts.oscReplyPort, tx, ctx = ctx, runs = live_scans]() mutable {
            live_scan_job(std::move(host), web, osc, reply, std::move(tx), std::move(ctx));
            runs->end();
        }).detach();
    } catch (const std::system_error& e) {
        live_scans->end();
        tx.send(arena::ScanResult::fail(fsutil::os_error_text(e.code().value())));
    }
    s.live_rx.emplace(std::move(rx));
    s.live_started_at = now();
}

void App::wait_for_live_scans() {
    const arena::ScanLimits limits;
    live_scans->wait_idle(limits.total + limits.web.connect + limits.web.io + 500ms);
}

void App::step_arena_save(const worker::Shared& status) {
    if (!arena_save) return;
    // The window's state is out of the record while the window draws.
    ArenaSave s = std::move(*arena_save);
    arena_save.reset();
    const Instant t = now();

    // The save is read again once Arena has written it.
    if (s.path && reload_check_due(s.last_check, t)) {
        s.last_check = t;
        if (auto m = file_mtime(*s.path); m && reload_due(s.mtime, *m, std::chrono::system_clock::now())) {
            load_arena_save(s, *s.path);
            s.reloaded_at = t;
            s.reloaded_by_hand = false;
        }
    }
    ctx->request_repaint_after(1s);

    // The composition's name, selected deck and live clips stay a few seconds fresh.
    if (!decks_rx && (!decks_read_at || timers::elapsed_more(*decks_read_at, t, DECK_LIST_EVERY)))
        start_deck_fetch(false);

    if (s.live_rx) {
        auto got = s.live_rx->try_recv();
        if (got.value) {
            if (got.value->ok()) {
                s.live_scan = std::move(**got.value);
                s.live_at = t;
                s.live_error.reset();
            } else {
                s.live_error = got.value->error();
                s.live_scan.reset();
            }
            s.live_rx.reset();
        } else if (got.disconnected) {
            s.live_rx.reset();
        }
    }
    if (live_scan_due(s, t)) start_live_scan(s);

    const std::vector<avc::SmpteClip> clips = effective_clips(s);
    const std::optional<ArenaDiff> diff = arena_diff(s, live_smpte, composition_name);
    const uint32_t fps = window_fps(settings.fps, status.lanes[0].fps);

    ArenaActions acts;
    const bool open = ui_arena_window(s, ArenaFrame{diff, clips, fps}, acts);

    if (acts.reload && s.path) {
        load_arena_save(s, *s.path);
        s.reloaded_at = now();
        s.reloaded_by_hand = true;
        ctx->request_repaint();
    }
    if (acts.choose) choose_arena_file();
    if (acts.fill) fill_end_times(*acts.fill);
    if (acts.add) add_cues_from_save(std::move(*acts.add));
    if (open) arena_save = std::move(s);
}

void App::choose_arena_file() {
    platform::FileDialog d;
    d.title = i18n::pick("從 Arena 存檔產生 cue", "Cues from Arena save");
    d.filters = {{i18n::pick("Arena 合成檔", "Arena composition"), {"avc"}}};
    d.start_folder = compositions_folder();
    auto path = ask_open_file(d);
    deliver_dialog(path ? std::optional(DialogResult{DialogResult::ArenaSave{std::move(*path)}}) : std::nullopt);
    ctx->request_repaint();
}

void App::take_arena_file(const std::string& path) {
    // A window closed while the dialog was open takes nothing.
    if (!arena_save) return;
    load_arena_save(*arena_save, path);
    arena_save->ticked.clear();
}

void App::fill_end_times(const std::vector<EndTimeUpdate>& updates) {
    if (refuse_locked()) return;
    const std::vector<model::Cue> before = settings.cues;
    const size_t filled = apply_end_times(settings.cues, updates);
    commit_cues(before, "fill-ends");
    post_log(i18n::msg_end_times_filled(i18n::Num(filled), menu::undo_shortcut()), false);
}

void App::add_cues_from_save(std::vector<model::Cue> cues) {
    if (refuse_locked()) return;
    const std::vector<model::Cue> before = settings.cues;
    const size_t n = cues.size();
    settings.cues.insert(settings.cues.end(), std::make_move_iterator(cues.begin()), std::make_move_iterator(cues.end()));
    commit_cues(before, "gen");
    post_log(i18n::msg_cues_added_from_save(i18n::Num(n), menu::undo_shortcut()), false);
}

}  // namespace app
