// The lane area: big timecodes, the lane headers with two lanes, the divider and the auto-trigger
// switch at the right end.
#include "ui/timecode_lanes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app.h"
#include "i18n.h"
#include "ui/edits.h"
#include "ui/layout.h"
#include "ui/widgets.h"

namespace ui {

// Shows dashes in DIM while not listening or while the lane has no timecode. Otherwise the frame
// separator is ';' for drop frame and ':' for non-drop, so 1 h 2 min 3 s frame 4 in drop frame
// reads "01:02:03;04". The colour is red while the lane's state is Lost.
TcText tc_text(const worker::LaneStatus& lane, bool listening) {
    if (!listening || !lane.tc) return {"--:--:--:--", theme::DIM};
    const tc::Tc& t = *lane.tc;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u%c%02u", t.hours, t.minutes, t.seconds, lane.drop_frame ? ';' : ':',
                  t.frames);
    return {buf, lane.state == worker::LtcState::Lost ? theme::ERROR_RED : theme::LIVE_TIMECODE};
}

std::vector<Galley> tc_galleys(const worker::Shared& status, bool listening, float size, size_t lanes) {
    std::vector<Galley> out;
    // The font scope has to be active before CalcTextSize, so each extent is measured in the
    // timecode family at `size`.
    theme::FontScope font(theme::Family::Timecode, size);
    // Stops at the smaller of `lanes` and the worker's lane count, so fewer galleys than `lanes`
    // can come back.
    for (size_t i = 0; i < lanes && i < status.lanes.size(); ++i) {
        TcText t = tc_text(status.lanes[i], listening);
        const ImVec2 extent = ImGui::CalcTextSize(t.text.data(), t.text.data() + t.text.size());
        out.push_back({std::move(t.text), t.colour, size, extent});
    }
    return out;
}

// A text's width grows linearly with its size, about w72·s/72, so the size that fills `room` with
// n texts is room·72/(w72·n). For example, width 1000, two lanes and w72 400 give room
// 1000−276−64+60 = 720 and a size of 64.8. With one lane the room is 724, which gives 130.3 and is
// clamped to 72.
float timecode_size(float width, size_t lanes, float w72) {
    const float n = lanes == 2 ? 2.0f : 1.0f;
    // A zero, negative or NaN `w72` all fail this test, so the division below never runs on them.
    if (!(w72 > 0)) return TIMECODE_MIN;
    const float room = width - 276 - 64 * (n - 1) + (lanes == 2 ? 60 : 0);
    return std::clamp(room * 72 / (w72 * n), TIMECODE_MIN, TIMECODE_MAX);
}

// For example, a size of 72 gives round(4.176) = 4 points.
float digit_inset(float size) { return std::round(size * 0.058f); }

// LTC 2 is right-aligned against the auto-trigger block: the wider of its two texts, the spacing
// and the switch, plus LTC2_GAP. LTC 1 starts at `left`, moved left by the digit inset. With one
// lane the second entries are still computed but go unused, and divider_x stays 0.
LaneGeometry lane_geometry(float left, float right, size_t lanes, float size, std::array<float, 2> text_width,
                           float w14, float w12) {
    LaneGeometry g;
    g.ltc2_right = right - (std::max(w14, w12) + AUTO_TRIGGER_SPACING + SWITCH_SIZE.x) - LTC2_GAP;
    g.box_x[0] = left;
    g.box_x[1] = g.ltc2_right - text_width[1];
    g.text_x[0] = left - digit_inset(size);
    g.text_x[1] = g.box_x[1];
    // The divider sits midway between the end of LTC 1's text and the start of LTC 2's. It is
    // rounded so the 1-point line falls on a whole point.
    if (lanes == 2) g.divider_x = std::round((g.text_x[0] + text_width[0] + g.text_x[1]) / 2);
    return g;
}

// The switch is bound to settings.opts.armed and has already flipped it, so only pushing the
// options to the worker is left to do.
Effects armed_flipped() {
    Effects e;
    e.push_options = true;
    return e;
}

const char* auto_trigger_state(bool armed) {
    return armed ? i18n::pick("依時間碼切換", "Following timecode")
                 : i18n::pick("已暫停（只監看，不送出）", "Paused (monitoring only, nothing sent)");
}

}  // namespace ui

namespace app {

void App::ui_lanes(const worker::Shared& status, bool listening, float size) {
    // Two lanes exactly when settings.ltc2 is set.
    const size_t lanes = settings.ltc2 ? 2 : 1;
    const std::vector<ui::Galley> galleys = ui::tc_galleys(status, listening, size, lanes);
    const ImVec2 area = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float right = area.x + width;
    // The height comes from the first galley alone, which assumes the worker reports at least one
    // lane.
    const float text_height = galleys[0].extent.y;
    const float height = ui::lane_height(text_height, lanes);
    const float bottom = area.y + height;
    const float d = ui::descent(text_height);

    const char* title = i18n::pick("自動觸發", "Auto trigger");
    const char* state = ui::auto_trigger_state(settings.opts.armed);
    // Both auto-trigger texts are measured before anything is drawn, so lane_geometry can keep
    // room for them.
    const float w14 = ui::measure(title, theme::Family::Proportional, theme::BODY_SIZE).x;
    const float w12 = ui::measure(state, theme::Family::Proportional, ui::AUTO_TRIGGER_STATE_SIZE).x;
    const ui::LaneGeometry geo = ui::lane_geometry(area.x, right, lanes, size,
                                                   {galleys[0].extent.x, lanes == 2 ? galleys[1].extent.x : 0}, w14, w12);

    for (size_t i = 0; i < lanes; ++i) {
        // Each lane's header widgets get their own ID scope, so both lanes can reuse the same
        // widget IDs.
        ImGui::PushID(int(i));
        float top = area.y;
        if (lanes == 2) {
            // With two lanes, a header row is centred in LANE_HEADER_HEIGHT at the lane's left
            // edge, and the timecode is pushed down below it.
            ui::Row row{geo.box_x[i], area.y + ui::LANE_HEADER_HEIGHT / 2, ImGui::GetStyle().ItemSpacing.x};
            ui_monitor_host(i, size, status, listening, row);
            top += ui::LANE_HEADER_HEIGHT;
        }
        ImGui::SetCursorScreenPos(ImVec2(geo.text_x[i], top));
        ui::text(galleys[i].text, galleys[i].colour, size, theme::Family::Timecode);
        ImGui::PopID();
    }

    if (lanes == 2) {
        // The divider runs from the digits' baseline up by 0.73 of the font size.
        const float y1 = bottom - d;
        const float y0 = y1 - 0.73f * size;
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(geo.divider_x, y0), ImVec2(geo.divider_x + 1, y1), ui::DIVIDER);
    }

    // The switch row is centred AUTO_TRIGGER_ROW/2 above a line about 4 points below the baseline.
    // It is laid out from `right` leftwards.
    const float row_bottom = bottom - std::round(d - 4);
    ui::Row row{right, row_bottom - ui::AUTO_TRIGGER_ROW / 2, ui::AUTO_TRIGGER_SPACING, true};
    ui_auto_trigger(row, w14, w12);

    // The pieces above are placed at absolute positions. This single item of the full size makes
    // the content after it start below the lane area.
    ImGui::SetCursorScreenPos(area);
    ImGui::Dummy(ImVec2(width, height));
}

void App::ui_monitor_host(size_t lane, float size, const worker::Shared& status, bool listening, ui::Row& row) {
    // LTC 1's digits are moved left by digit_inset while LTC 2's are not. Lane 1's header is moved
    // right by the same inset instead.
    if (lane == 1) row.space(ui::digit_inset(size));
    const std::string tag = ui::lane_tag_text(lane);
    ui::at(row, ui::measure(tag, theme::Family::Proportional, ui::LANE_TAG_TEXT_SIZE));
    ui::text(tag, theme::ACCENT_GREEN, ui::LANE_TAG_TEXT_SIZE);
    ui_monitor(status, lane, listening, row);
}

void App::ui_auto_trigger(ui::Row& row, float w14, float w12) {
    // The switch is placed first, at the far right, and the text column goes to its left.
    ui::at(row, ui::SWITCH_SIZE);
    if (ui::toggle_switch("armed", settings.opts.armed).changed) apply_effects(ui::armed_flipped());

    const char* title = i18n::pick("自動觸發", "Auto trigger");
    const char* state = ui::auto_trigger_state(settings.opts.armed);
    // w14 is still valid here; only the state text changes with `armed`.
    w12 = ui::measure(state, theme::Family::Proportional, ui::AUTO_TRIGGER_STATE_SIZE).x;  // it may just have flipped
    const float h14 = ui::measure(title, theme::Family::Proportional, theme::BODY_SIZE).y;
    const float h12 = ui::measure(state, theme::Family::Proportional, ui::AUTO_TRIGGER_STATE_SIZE).y;
    const float column = std::max(w14, w12);
    // Both texts are right-aligned in a column as wide as the wider of them, with a 1-point gap
    // between the lines.
    const ImVec2 at = row.place(ImVec2(column, h14 + 1 + h12));
    ImGui::SetCursorScreenPos(ImVec2(at.x + column - w14, at.y));
    ui::text(title, theme::STRONG, theme::BODY_SIZE);
    ImGui::SetCursorScreenPos(ImVec2(at.x + column - w12, at.y + h14 + 1));
    ui::text(state, theme::TEXT_SECONDARY, ui::AUTO_TRIGGER_STATE_SIZE);
}

}  // namespace app
