// The record's side of the self-updater: starting checks, the Install action and what the host does
// with the Software Update window's clicks.
#include "app.h"
#include "quit_guard.h"

namespace app {

namespace {

std::string install_error_text(const updater::InstallError& e) {
    using E = updater::InstallError;
    return std::visit(
        [](const auto& k) -> std::string {
            using T = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<T, E::NotInstalled>) {
                return i18n::pick("這個版本不能自動更新（不是安裝好的 app）。請到官網下載新版。",
                                  "This copy can't update itself (it isn't an installed app). Please download the "
                                  "new version from the website.");
            } else if constexpr (std::is_same_v<T, E::NotInApplications>) {
                return i18n::pick("請先把 BRELLOX 拖進「應用程式」資料夾，從那裡打開後再更新。",
                                  "Move BRELLOX into the Applications folder and open it from there, then update.");
            } else if constexpr (std::is_same_v<T, E::NoPermission>) {
                return i18n::msg_update_no_permission(k.folder);
            } else {
                return i18n::msg_update_failed(k.text);
            }
        },
        e.kind);
}

}  // namespace

void App::start_update_check() {
    updater.start_check([w = ctx] { w->request_repaint(); });
}

void App::request_update_check() {
    last_update_check = now();
    update_note.reset();
    start_update_check();
}

void App::install_update() {
    updater::State state = updater.state();
    const auto* ready = std::get_if<updater::Ready>(&state);
    if (!ready) return;
    // Refused before anything runs; the window shows why.
    if (settings.locked) {
        update_note = i18n::pick("演出鎖定中不能更新，請先解除鎖定。",
                                 "Can't update while the show lock is on. Release the lock first.");
        show_update = true;
        return;
    }
    if (listening()) {
        update_note = i18n::pick("監聽中不能更新，請先按「停止監聽」。",
                                 "Can't update while listening. Click “Stop listening” first.");
        show_update = true;
        return;
    }
    auto installed = updater::install(*ready, *processes, updater.install_env);
    if (installed) {
        post_log(i18n::msg_installing_version(ready->version), false);
        // As for Quit: the swap program waits for this process to end.
        close_allowed = true;
        quit_guard::QUIT_CONFIRMED = true;
        close_now = true;
        return;
    }
    std::string text = install_error_text(installed.error());
    post_log(text, true);
    // The update is no longer on offer: left ready, it would refuse every further check and fail
    // the same way at each click. The next check fetches and verifies it afresh; until then the
    // window shows why this one failed.
    updater.set_state(updater::Idle{});
    update_note = std::move(text);
    show_update = true;
}

void App::apply_update_report(const UpdateReport& report) {
    if (report.closed) {
        show_update = false;
        update_note.reset();
    }
    if (report.check) request_update_check();
    if (report.website) platform::open_url(*processes, std::string(updater::DOWNLOAD_PAGE_URL));
    if (report.install) {
        update_note.reset();
        request_action(PendingAction::InstallUpdate{});
    }
}

}  // namespace app
