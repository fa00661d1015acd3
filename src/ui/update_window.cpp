// The Software Update window and the update badge: what they show, and the window's drawing.
#include "ui/update_window.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "app.h"
#include "theme.h"
#include "ui/floating_window.h"
#include "ui/widgets.h"

namespace ui {

// std::get_if yields a pointer only when the state holds Ready; every other alternative gives no
// badge.
std::optional<std::string> update_badge(const updater::State& state) {
    const auto* ready = std::get_if<updater::Ready>(&state);
    if (!ready) return std::nullopt;
    return i18n::msg_update_badge(ready->version);
}

std::string update_badge_tooltip() {
    return i18n::pick("新版已經下載好。按一下看內容並安裝", "A new version is downloaded. Click to see what's new and install");
}

// The lock is tested first, so with both true only the lock message shows; update_view uses the
// answer only for a ready update.
std::optional<std::string> update_blocking_reason(bool locked, bool listening) {
    if (locked)
        return i18n::pick("演出鎖定中不能更新，請先解除鎖定。", "Can't update while the show lock is on. Release the lock first.");
    if (listening)
        return i18n::pick("監聽中不能更新，請先按「停止監聽」。", "Can't update while listening. Click “Stop listening” first.");
    return std::nullopt;
}

// Worked through: 50 of 200 gives 0.25; a total of 0 gives 0 instead of dividing by zero; 300 of
// 200 is capped at 1. Dividing in double keeps large byte counts accurate before the narrowing to
// float.
float download_fraction(uint64_t done, uint64_t total) {
    if (total == 0) return 0;
    if (done >= total) return 1;
    return static_cast<float>(static_cast<double>(done) / static_cast<double>(total));
}

// std::visit calls the lambda with the alternative the state holds, and the if constexpr chain
// picks one branch per type. Each branch fills only the fields its part uses; the rest keep
// UpdateView's defaults. The final else takes every remaining alternative as Failed and reads its
// text member.
UpdateView update_view(const updater::State& state, const std::optional<updater::Manifest>& manifest,
                       const std::optional<std::string>& blocking, bool busy,
                       const std::optional<std::string>& note) {
    using Part = UpdateView::Part;
    UpdateView v;
    v.current_version = i18n::msg_current_version(updater::CURRENT_VERSION);
    // The note does not depend on the state and is drawn after whichever part is shown.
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
                // Notes are asked for only when a manifest is there, in the current interface
                // language; without one the notes frame is skipped.
                if (manifest) v.notes = manifest->notes_for(i18n::code(i18n::current()));
                // Copied only here, so no other part shows a blocking reason, even while the lock
                // is on.
                v.blocking = blocking;
            } else {
                v.part = Part::Failed;
                v.headline = i18n::pick("檢查更新失敗。請稍後再試，或到官網下載。",
                                        "Couldn't check for updates. Try again later, or download from the website.");
                // Kept apart from the translated headline; the window shows it only as a tooltip.
                v.failure = s.text;
            }
        },
        state);
    // A ready update stays on offer: no further check replaces it.
    v.check_enabled = !busy && v.part != Part::Ready;
    return v;
}

}  // namespace ui

// ---- Drawing ----

namespace ui {

namespace {

// Shared by the wrap position, the window's content width and the progress bar, so all three line
// up.
constexpr float CONTENT_WIDTH = 440;
constexpr ImU32 UP_TO_DATE = theme::rgb(0x4ade80);
constexpr ImU32 INSTALL_FILL = theme::ACCENT_GREEN;
constexpr ImU32 INSTALL_TEXT = theme::rgb(0x0b1f18);
// The button never shrinks below 96 by 34; a longer label widens it to its text plus padding.
const ImVec2 INSTALL_MIN_SIZE{96, 34};
constexpr float INSTALL_ROUNDING = 8;
constexpr ImU32 NOTES_FILL = theme::PANEL;
constexpr ImU32 NOTES_STROKE = theme::SEPARATOR;
constexpr float NOTES_ROUNDING = 10;
const ImVec2 NOTES_MARGIN{14, 10};
// The toolkit's dark hyperlink colour.
constexpr ImU32 HYPERLINK = theme::rgb(0x5aaaff);

// A ring segment that turns and breathes, as long as it is shown.
void spinner() {
    const float side = theme::INTERACT_HEIGHT;
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(side, side));
    const double t = ImGui::GetTime();
    // The start turns one full circle per second of ImGui time, while sin(t) swings the arc's span
    // between +240° and -240°: at t = 0.25 the arc starts at π/2 and spans about 59°, and where
    // sin(t) is 0 it collapses to a point.
    const double start = t * 2 * std::numbers::pi;
    const double end = start + 240.0 * std::numbers::pi / 180 * std::sin(t);
    const ImVec2 c(pos.x + side / 2, pos.y + side / 2);
    // Two points under half the side keep the 3-point stroke, 1.5 to each side, inside the
    // reserved square.
    const float r = side / 2 - 2;
    ImVec2 points[20];
    for (int i = 0; i < 20; ++i) {
        double a = start + (end - start) * i / 19;
        points[i] = ImVec2(c.x + r * float(std::cos(a)), c.y + r * float(std::sin(a)));
    }
    ImGui::GetWindowDrawList()->AddPolyline(points, 20, theme::STRONG, ImDrawFlags_None, 3);
}

// A bar across `width`, rounded at the ends, filled to `fraction`.
void progress_bar(float fraction, float width) {
    const float height = theme::INTERACT_HEIGHT;
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, height));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(pos, ImVec2(pos.x + width, pos.y + height), theme::FIELD, height / 2);
    if (fraction > 0) {
        // On the 440 window width, 0.5 fills 220; a fill narrower than the bar's height is widened
        // to that height, so a barely started download shows a whole rounded cap.
        float fill = std::max(height, width * fraction);  // the rounded ends need the bar's height
        dl->AddRectFilled(pos, ImVec2(pos.x + fill, pos.y + height), theme::SELECTION, height / 2);
    }
}

// The release notes in a sunken frame across the full width.
void notes_frame(std::string_view notes) {
    theme::note_text(notes);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // The frame's height is known only after the text has wrapped, so the text goes into channel 1
    // first and the frame into channel 0 afterwards; merging puts the frame behind the text.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(top.x + NOTES_MARGIN.x, top.y + NOTES_MARGIN.y));
    {
        theme::FontScope font(theme::Family::Proportional, 13);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 2 * NOTES_MARGIN.x);
        ImGui::TextUnformatted(notes.data(), notes.data() + notes.size());
        ImGui::PopTextWrapPos();
    }
    // The last item is the wrapped text, so its bottom plus the margin closes the frame.
    const ImVec2 bottom(top.x + width, ImGui::GetItemRectMax().y + NOTES_MARGIN.y);
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(top, bottom, NOTES_FILL, NOTES_ROUNDING);
    dl->AddRect(top, bottom, NOTES_STROKE, NOTES_ROUNDING, 0, 1);
    dl->ChannelsMerge();
    // Back at the top, one Dummy of the frame's full size makes the layout treat the frame as a
    // single item.
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy(ImVec2(width, bottom.y - top.y));
}

bool install_button(const char* label, bool enabled) {
    theme::note_text(label);
    // Every push sits inside BeginDisabled, so a blocked button takes ImGui's disabled look; the
    // pops run in reverse order.
    ImGui::BeginDisabled(!enabled);
    ImGui::PushStyleColor(ImGuiCol_Button, INSTALL_FILL);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, INSTALL_FILL);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, INSTALL_FILL);
    ImGui::PushStyleColor(ImGuiCol_Text, INSTALL_TEXT);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, INSTALL_ROUNDING);
    bool clicked;
    {
        // Measured inside the bold 14 scope, so the size fits the font the button is drawn in.
        theme::FontScope font(theme::Family::Bold, 14);
        const ImVec2 text = ImGui::CalcTextSize(label);
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        clicked = ImGui::Button(label, ImVec2(std::max(INSTALL_MIN_SIZE.x, text.x + 2 * pad.x),
                                              std::max(INSTALL_MIN_SIZE.y, text.y + 2 * pad.y)));
    }
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(4);
    ImGui::EndDisabled();
    return clicked;
}

// A text in the hyperlink colour, underlined under the pointer, with the address as its tooltip.
bool link(const char* label, std::string_view address) {
    theme::note_text(label);
    const ImVec2 size = ImGui::CalcTextSize(label);
    // As tall as the buttons beside it, the text centred on their line.
    const float height = std::max(size.y, ImGui::GetFrameHeight());
    const ImVec2 item = ImGui::GetCursorScreenPos();
    // The text sits half the spare height down: a 16-point text in a 24-point frame starts 4
    // points lower.
    const ImVec2 pos(item.x, item.y + (height - size.y) / 2);
    // The invisible button gives the hit area and an ID taken from the label.
    bool clicked = ImGui::InvisibleButton(label, ImVec2(size.x, height));
    bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddText(pos, HYPERLINK, label);
    if (hovered) {
        dl->AddLine(ImVec2(pos.x, pos.y + size.y), ImVec2(pos.x + size.x, pos.y + size.y), HYPERLINK);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        theme::note_text(address);
        ImGui::BeginTooltip();
        ImGui::TextUnformatted(address.data(), address.data() + address.size());
        ImGui::EndTooltip();
    }
    return clicked;
}

}  // namespace

}  // namespace ui

namespace app {

// Draws one frame of the window from update_view's answer, with App's update_note as the note.
// Clicks only set flags in report; the caller applies them after the window ends.
void App::ui_update_window(const updater::State& state, const std::optional<updater::Manifest>& manifest,
                           const std::optional<std::string>& blocking, bool busy, UpdateReport& report) {
    using Part = ui::UpdateView::Part;
    const ui::UpdateView v = ui::update_view(state, manifest, blocking, busy, update_note);
    // Every text wraps at the window's width.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ui::CONTENT_WIDTH);

    ui::text(v.current_version, theme::TEXT_SECONDARY, 12.5f);
    ui::space(6);
    switch (v.part) {
        case Part::Idle: break;
        case Part::Checking: {
            ui::spinner();
            ImGui::SameLine();
            ImGui::AlignTextToFramePadding();
            ui::text(v.headline);
            // 33 ms between repaints is about 30 frames a second; only the Checking part asks for
            // one.
            ctx->request_repaint_after(std::chrono::milliseconds(33));  // the spinner turns
            break;
        }
        case Part::UpToDate: ui::text(v.headline, ui::UP_TO_DATE, 14); break;
        case Part::Downloading:
            ui::text(v.headline);
            ui::progress_bar(v.progress, ui::CONTENT_WIDTH);
            break;
        case Part::Ready:
            // Colour 0 leaves the current text colour; only the size and the bold family change.
            ui::text(v.headline, 0, 17, theme::Family::Bold);
            // With notes, the gap before the reason and the button is 12 points; without them it
            // is 6.
            if (v.notes) {
                ui::notes_frame(*v.notes);
                ui::space(6);
            }
            ui::space(6);
            if (v.blocking) ui::text(*v.blocking, theme::ACCENT_ORANGE, 13);
            if (ui::install_button(i18n::pick("更新並重新開啟", "Update and Reopen"), !v.blocking)) report.install = true;
            ui::text(i18n::pick("會先結束 BRELLOX，換成新版後自動重新開啟。設定與 cue 表都會保留。",
                                "BRELLOX quits, switches to the new version and reopens. Your settings and cues are kept."),
                     theme::TEXT_SECONDARY, 12);
            break;
        case Part::Failed:
            ui::text(v.headline, theme::ERROR_RED, 13);
            // Refers to the headline just drawn, so the failure text shows only over that line.
            if (ImGui::IsItemHovered()) {
                theme::note_text(v.failure);
                ImGui::BeginTooltip();
                ImGui::TextUnformatted(v.failure.c_str());
                ImGui::EndTooltip();
            }
            break;
    }
    if (v.note) ui::text(*v.note, theme::ERROR_RED, 13);
    ui::space(8);

    // False while the updater is busy or a ready update waits, so no new check can be asked for
    // then.
    ImGui::BeginDisabled(!v.check_enabled);
    if (ui::button(i18n::pick("立即檢查", "Check now"))) report.check = true;
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ui::link(i18n::pick("到官網下載…", "Download from the website…"), updater::DOWNLOAD_PAGE_URL)) report.website = true;
    ui::space(6);

    const char* auto_label = i18n::pick("自動檢查並下載更新", "Automatically check for and download updates");
    theme::note_text(auto_label);
    // The checkbox edits a copy; the setting is written and marked changed only when it reports a
    // toggle.
    bool on = settings.autoUpdate;
    // The box at the size of a line of text, not of a button.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 2));
    bool toggled = ImGui::Checkbox(auto_label, &on);
    ImGui::PopStyleVar();
    if (toggled) {
        settings.autoUpdate = on;
        mark_settings_changed();
    }
    ui::text(i18n::pick("下載好會在視窗上方提示，按「更新並重新開啟」才會安裝；監聽中不會更新。",
                        "When an update is downloaded you'll see a notice at the top. It installs only when you click "
                        "“Update and Reopen”, never while listening."),
             theme::TEXT_SECONDARY, 12);
    ImGui::PopTextWrapPos();
}

// Runs each frame while show_update is set. The updater is read once before drawing, so the window
// shows one snapshot for the whole frame.
void App::step_update_window() {
    if (!show_update) return;
    const updater::State state = updater.state();
    const std::optional<updater::Manifest> manifest = updater.manifest();
    const bool busy = updater.busy();
    const auto blocking = ui::update_blocking_reason(settings.locked, listening());
    UpdateReport report;
    bool open = true;
    ui::FloatingWindow frame{i18n::pick("軟體更新", "Software Update"), "software-update", ImVec2(360, 120)};
    frame.content_width = ui::CONTENT_WIDTH;
    if (ui::begin_floating_window(frame, &open)) ui_update_window(state, manifest, blocking, busy, report);
    ui::end_floating_window();
    // A false open after the window marks it closed; the report is applied once, after drawing.
    report.closed = !open;
    apply_update_report(report);
}

}  // namespace app
