// The Software Update window and the update badge: what they show.
#include "ui/update_window.h"

namespace ui {

std::optional<std::string> update_badge(const updater::State& state) {
    const auto* ready = std::get_if<updater::Ready>(&state);
    if (!ready) return std::nullopt;
    return i18n::msg_update_badge(ready->version);
}

std::string update_badge_tooltip() {
    return i18n::pick("新版已經下載好。按一下看內容並安裝", "A new version is downloaded. Click to see what's new and install");
}

std::optional<std::string> update_blocking_reason(bool locked, bool listening) {
    if (locked)
        return i18n::pick("演出鎖定中不能更新，請先解除鎖定。", "Can't update while the show lock is on. Release the lock first.");
    if (listening)
        return i18n::pick("監聽中不能更新，請先按「停止監聽」。", "Can't update while listening. Click “Stop listening” first.");
    return std::nullopt;
}

float download_fraction(uint64_t done, uint64_t total) {
    if (total == 0) return 0;
    if (done >= total) return 1;
    return static_cast<float>(static_cast<double>(done) / static_cast<double>(total));
}

UpdateView update_view(const updater::State& state, const std::optional<updater::Manifest>& manifest,
                       const std::optional<std::string>& blocking, bool busy,
                       const std::optional<std::string>& note) {
    using Part = UpdateView::Part;
    UpdateView v;
    v.current_version = i18n::msg_current_version(updater::CURRENT_VERSION);
    v.note = note;
    std::visit(
        [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, updater::Idle>) {
                v.part = Part::Idle;
            } else if constexpr (std::is_same_v<T, updater::Checking>) {
                v.part = Part::Checking;
                v.headline = i18n::pick("正在檢查更新…", "Checking for updates…");
            } else if constexpr (std::is_same_v<T, updater::UpToDate>) {
                v.part = Part::UpToDate;
                v.headline = i18n::pick("已經是最新版。", "You're up to date.");
            } else if constexpr (std::is_same_v<T, updater::Downloading>) {
                v.part = Part::Downloading;
                v.headline = i18n::msg_downloading_version(s.version);
                v.progress = download_fraction(s.done, s.total);
            } else if constexpr (std::is_same_v<T, updater::Ready>) {
                v.part = Part::Ready;
                v.headline = i18n::msg_version_ready(s.version);
                if (manifest) v.notes = manifest->notes_for(i18n::code(i18n::current()));
                v.blocking = blocking;
            } else {
                v.part = Part::Failed;
                v.headline = i18n::pick("檢查更新失敗。請稍後再試，或到官網下載。",
                                        "Couldn't check for updates. Try again later, or download from the website.");
                v.failure = s.text;
            }
        },
        state);
    // A ready update stays on offer: no further check replaces it.
    v.check_enabled = !busy && v.part != Part::Ready;
    return v;
}

}  // namespace ui
