// The lane monitor: badge, frame rate, frames beyond the rate and the lookahead, on one row.
#include "ui/lane_monitor.h"

#include "app.h"
#include "i18n.h"
#include "ui/layout.h"
#include "ui/widgets.h"

namespace ui {

Badge lane_badge(worker::LtcState state, bool listening) {
    using worker::LtcState;
    // Not listening, or Off, always gives Not started whatever else holds. Otherwise each state
    // has its own text, text colour and fill.
    if (!listening || state == LtcState::Off)
        return {i18n::pick("未開始", "Not started"), theme::TEXT_SECONDARY, theme::rgb(0x23262d)};
    switch (state) {
        case LtcState::Waiting:
            return {i18n::pick("等待 LTC", "Waiting for LTC"), theme::ACCENT_ORANGE, theme::premultiplied(29, 9, 4, 30)};
        case LtcState::Live:
            return {i18n::pick("LTC 在線", "LTC live"), theme::rgb(0xff0000), theme::premultiplied(40, 0, 0, 40)};
        case LtcState::Lost:
            return {i18n::pick("LTC 中斷", "LTC lost"), theme::ERROR_RED, theme::premultiplied(37, 17, 17, 38)};
        case LtcState::Off: break;
    }
    // Reached only by Off, already handled above, or by a value outside the named states; it
    // repeats the Not started look.
    return {i18n::pick("未開始", "Not started"), theme::TEXT_SECONDARY, theme::rgb(0x23262d)};
}

std::string rate_text(const worker::LaneStatus& lane) {
    // A dash is shown while no rate is known.
    if (!lane.fps) return "— fps";
    // 30 with drop frame is shown as 29.97 DF.
    if (*lane.fps == 30 && lane.drop_frame) return "29.97 DF fps";
    return std::to_string(*lane.fps) + " fps";
}

RateItem rate_item(const worker::LaneStatus& lane, model::FpsMode setting, bool listening) {
    const std::optional<uint32_t> set = model::rate(setting);
    // Warns only when a fixed rate is set, listening is on, a rate was detected and the two
    // differ. For example, set 25 and detected 30 gives an orange text with a hover explanation.
    if (set && listening && lane.detected_fps && *set != *lane.detected_fps) {
        return {i18n::msg_fps_warning(i18n::Num(*set), i18n::Num(*lane.detected_fps)), theme::ACCENT_ORANGE, true,
                i18n::pick("上方的影格率設定跟 LTC 訊號不同，cue 會在錯的時間觸發。改成「自動偵測」或訊號的影格率。",
                           "The frame-rate setting doesn't match the LTC signal, so cues fire at the wrong time. "
                           "Switch to Auto detect or the signal's rate.")};
    }
    return {rate_text(lane), theme::TEXT_SECONDARY, false, nullptr};
}

// Not listening gives no rate. Otherwise the detected rate is preferred, and the lane's fps is the
// fallback.
std::optional<uint32_t> check_rate(const worker::LaneStatus& lane, bool listening) {
    if (!listening) return std::nullopt;
    if (lane.detected_fps) return lane.detected_fps;
    return lane.fps;
}

size_t frames_beyond(const std::vector<model::Cue>& cues, size_t lane_index, uint32_t rate) {
    size_t n = 0;
    for (const model::Cue& c : cues) {
        if (c.skip) continue;
        if (model::ltc_lane(c.ltc) != lane_index) continue;
        auto t = tc::Tc::parse(c.time);
        // At 25 fps, a cue at frame 25 or higher counts and frame 24 does not. Skipped cues, other
        // lanes and unparsable times are not counted.
        if (t && t->frames >= rate) ++n;
    }
    return n;
}

std::optional<Warning> frames_beyond_warning(const std::vector<model::Cue>& cues, size_t lane_index,
                                             const worker::LaneStatus& lane, bool listening) {
    const std::optional<uint32_t> r = check_rate(lane, listening);
    if (!r) return std::nullopt;
    const size_t bad = frames_beyond(cues, lane_index, *r);
    if (bad == 0) return std::nullopt;
    return Warning{i18n::msg_frames_beyond_fps(i18n::Num(bad), i18n::Num(*r)),
                   i18n::pick("這些 cue 的格號在這個影格率不存在，會晚到下一秒的第 0 格才觸發。",
                              "These frame numbers don't exist at this rate; the cue fires at frame 0 of the next "
                              "second instead.")};
}

std::optional<std::string> lookahead_text(int32_t frames, size_t lane_index) {
    // Only lane 0 shows the lookahead, and only when it is not zero. Positive values read as
    // early, negative ones as late.
    if (lane_index != 0 || frames == 0) return std::nullopt;
    if (frames > 0) return i18n::msg_frames_early(frames);
    // Widened to int64_t before negating, so the smallest int32_t value does not overflow.
    return i18n::msg_frames_late(-int64_t(frames));
}

}  // namespace ui

namespace app {

void App::ui_monitor(const worker::Shared& status, size_t lane, bool listening, ui::Row& row) {
    const worker::LaneStatus& st = status.lanes[lane];
    // The lane index scopes the IDs, so the widgets of both lanes stay distinct.
    ImGui::PushID(int(lane));

    const ui::Badge badge = ui::lane_badge(st.state, listening);
    const ImVec2 text_size = ui::measure(badge.text, theme::Family::Proportional, ui::BADGE_SIZE);
    // The pill is the text size plus BADGE_MARGIN on each side.
    const ImVec2 pill(text_size.x + 2 * ui::BADGE_MARGIN.x, text_size.y + 2 * ui::BADGE_MARGIN.y);
    const ImVec2 pill_at = row.place(pill);
    ImGui::GetWindowDrawList()->AddRectFilled(pill_at, ImVec2(pill_at.x + pill.x, pill_at.y + pill.y), badge.fill,
                                              ui::BADGE_ROUNDING);
    // The text starts inside the pill drawn above, offset by the margin from the top-left corner
    // that row.place returned.
    ImGui::SetCursorScreenPos(ImVec2(pill_at.x + ui::BADGE_MARGIN.x, pill_at.y + ui::BADGE_MARGIN.y));
    ui::text(badge.text, badge.text_colour, ui::BADGE_SIZE);

    const ui::RateItem rate = ui::rate_item(st, settings.fps, listening);
    ui::at(row, ui::measure(rate.text, theme::Family::Proportional, theme::BODY_SIZE));
    ui::text(rate.text, rate.colour, theme::BODY_SIZE);
    if (rate.hover) ui::hover_text(rate.hover);

    if (auto beyond = ui::frames_beyond_warning(settings.cues, lane, st, listening)) {
        ui::at(row, ui::measure(beyond->text, theme::Family::Proportional, theme::BODY_SIZE));
        ui::text(beyond->text, theme::ACCENT_ORANGE, theme::BODY_SIZE);
        ui::hover_text(beyond->hover);
    }
    if (auto ahead = ui::lookahead_text(settings.opts.lookaheadFrames, lane)) {
        ui::at(row, ui::measure(*ahead, theme::Family::Proportional, ui::LOOKAHEAD_SIZE));
        ui::text(*ahead, theme::TEXT_SECONDARY, ui::LOOKAHEAD_SIZE);
    }
    ImGui::PopID();
}

}  // namespace app
