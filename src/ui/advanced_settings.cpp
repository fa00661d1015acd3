/*
 * Supplies the advanced settings window with stateless helpers: clamping and text for number
 * fields, the height of the scroll area, and the menus and labels for what happens on loss and on
 * return. They also cover which extra fields each loss or return choice shows, whether a choice
 * differs from the options' effective value and so must be stored, and list edits for further
 * Arena targets. Every label comes from `i18n::pick`, given a Chinese and an English string.
 */
#include "ui/advanced_settings.h"

#include <algorithm>
#include <array>

#include "i18n.h"
#include "tc.h"
#include "worker.h"

namespace ui {

// ---- Number fields ----

int64_t clamp_number(const NumberLimits& limits, int64_t value) { return std::clamp(value, limits.min, limits.max); }

// The suffix is appended as it stands: 250 with " ms" gives "250 ms".
std::string number_text(int64_t value, std::string_view suffix) {
    return std::to_string(value) + std::string(suffix);
}

// A printf-style format for the int64_t value: each '%' in the suffix is doubled so it prints
// literally, so "%" gives "%lld%%" and " ms" gives "%lld ms".
std::string number_format(std::string_view suffix) {
    std::string out = "%lld";
    for (char c : suffix) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

// ---- Window layout ----

float settings_scroll_height(float content_height) { return std::max(content_height - 140.0f, 240.0f); }

// False when the address already is the default, so the default is not offered a second time.
bool default_address_offered(std::string_view address) { return address != DEFAULT_CLEAR_ADDRESS; }

// ---- Loss and return editors ----

namespace {

using model::LossAction;
using model::RecoverAction;

constexpr std::array<LossAction, 5> LOSS_MENU = {LossAction::Nothing, LossAction::FreePlay, LossAction::ClearAll,
                                                 LossAction::Backup, LossAction::Custom};
constexpr std::array<RecoverAction, 3> RECOVER_MENU = {RecoverAction::Nothing, RecoverAction::Refire,
                                                       RecoverAction::Custom};

}  // namespace

std::span<const LossAction> loss_menu() { return LOSS_MENU; }
std::span<const RecoverAction> recover_menu() { return RECOVER_MENU; }

const char* loss_name(LossAction a) {
    switch (a) {
        case LossAction::Nothing: return i18n::pick("不動作（畫面停住）", "Do nothing (picture holds)");
        case LossAction::ClearAll: return i18n::pick("清除全部", "Clear all");
        case LossAction::Backup: return i18n::pick("改播備用畫面", "Play a backup clip");
        case LossAction::Custom: return i18n::pick("自訂 OSC", "Custom OSC");
        case LossAction::FreePlay: return i18n::pick("繼續播放", "Keep playing");
    }
    // Reached only for a value outside the enumerators, which gets an empty label.
    return "";
}

const char* recover_name(RecoverAction a) {
    switch (a) {
        case RecoverAction::Nothing: return i18n::pick("不動作（等下一個 cue）", "Do nothing (wait for the next cue)");
        case RecoverAction::Refire: return i18n::pick("重新觸發目前這個 cue", "Re-fire the current cue");
        case RecoverAction::Custom: return i18n::pick("自訂 OSC", "Custom OSC");
    }
    return "";
}

// Nothing, ClearAll and FreePlay put a note beside the menu, FreePlay and Backup one below it;
// Backup also shows its slot fields and Custom the OSC field.
LossLayout loss_layout(LossAction selection) {
    LossLayout l;
    switch (selection) {
        case LossAction::Nothing: l.beside = i18n::pick("SMPTE clip 停在最後一格", "SMPTE clips hold on their last frame"); break;
        case LossAction::ClearAll: l.beside = i18n::pick("畫面變黑", "Output goes black"); break;
        case LossAction::FreePlay:
            l.beside = i18n::pick("SMPTE clip 從停住的地方接著播", "SMPTE clips play on from where they stopped");
            l.below = i18n::pick("暫時改用 Timeline，LTC 恢復時切回 SMPTE；中斷期間 cue 暫停。要開 Arena 的 Webserver",
                                 "Switched to Timeline until LTC returns, then back to SMPTE; cues pause meanwhile. "
                                 "Needs Arena's Webserver");
            break;
        case LossAction::Backup:
            l.backup_fields = true;
            l.below = i18n::pick("目前 deck 的這一格。會先清除全部再播；那一格的 clip 不要設 SMPTE",
                                 "That slot in the current deck. Clears all first; don't set that clip to SMPTE");
            break;
        case LossAction::Custom: l.osc_field = true; break;
    }
    return l;
}

// Only Refire has a note, and only Custom shows the OSC field.
RecoverLayout recover_layout(RecoverAction selection) {
    RecoverLayout l;
    if (selection == RecoverAction::Refire)
        l.beside = i18n::pick("重送現在該播的 deck、column、clip；中斷時有清除就選這個",
                              "Sends what should be playing again; use it if “On loss” clears");
    l.osc_field = selection == RecoverAction::Custom;
    return l;
}

std::optional<LossAction> loss_to_store(const model::Options& o, LossAction selection) {
    // Choosing what the options already resolve to gives nullopt, so only a change from the
    // effective action is stored.
    if (selection == model::effective_loss_action(o)) return std::nullopt;
    return selection;
}

std::optional<RecoverAction> recover_to_store(const model::Options& o, RecoverAction selection) {
    if (selection == model::effective_recover_action(o)) return std::nullopt;
    return selection;
}

std::string osc_help_text() {
    return std::string(i18n::pick("寫法是「位址 空格 數值」，按鈕填 1，滑桿填 0～1。",
                                  "Write “address space value”: 1 for buttons, 0–1 for sliders.")) +
           "\n" +
           i18n::pick("查位址：Arena 選單 Shortcuts → Edit OSC，點那個控制項，右邊 Shortcuts 面板會顯示位址。",
                      "To find an address: in Arena choose Shortcuts → Edit OSC and click the control; the Shortcuts "
                      "panel on the right shows it.");
}

// ---- Further Arena machines ----

bool needs_ip(std::string_view host) {
    std::string_view h = tc::trim_unicode(host);
    // A host that is empty after tc::trim_unicode needs nothing; any other host that parse_ip
    // rejects needs an address.
    return !h.empty() && !worker::SockAddr::parse_ip(h, 0);
}

// A new row starts with its first field true, empty strings, and 7000 in its third field.
model::Target new_target() { return model::Target{true, "", 7000, ""}; }

bool remove_target(std::vector<model::Target>& targets, size_t index) {
    // An out-of-range index leaves the list as it is and returns false.
    if (index >= targets.size()) return false;
    targets.erase(targets.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

}  // namespace ui
