// The audio input section: the LTC 1 row (device, channel, the connection grid, the listen
// button), the LTC 2 row, the level bars and the diagnosis lines.
#include "ui/input_section.h"

#include <imgui_internal.h>

#include <algorithm>

#include "app.h"
#include "i18n.h"
#include "ui/layout.h"
#include "ui/text_fit.h"
#include "ui/widgets.h"

namespace ui {

MeterCounts counts(const audio::Meter& m) {
    return {m.samples.load(std::memory_order_relaxed), m.edges.load(std::memory_order_relaxed),
            m.frames.load(std::memory_order_relaxed)};
}

// Checks run in a fixed order. Not listening gives nothing. Lost gives a red line naming the loss
// timeout, and it appears at once. Any state other than Waiting gives nothing. Waiting stays
// silent until DIAGNOSIS_DELAY has passed since `started`, and then gives a grey line chosen from
// the meter's counts.
std::optional<Line> diagnosis(size_t lane_index, worker::LtcState state, bool listening,
                              std::chrono::steady_clock::time_point started, std::chrono::steady_clock::time_point now,
                              MeterCounts meter, uint32_t loss_timeout_ms) {
    if (!listening) return std::nullopt;
    if (state == worker::LtcState::Lost) {
        return Line{lane_index == 0 ? i18n::msg_no_timecode(loss_timeout_ms) : i18n::msg_ltc2_no_timecode(loss_timeout_ms),
                    theme::ERROR_RED};
    }
    if (state != worker::LtcState::Waiting) return std::nullopt;
    // With the 1500 ms delay, a reading at started + 1500 ms still gives nothing, because the test
    // is "no more than", while started + 1501 ms goes on.
    if (now < started || now - started <= DIAGNOSIS_DELAY) return std::nullopt;
    const char* text;
    // The counts are read along the signal path: no samples means no audio, samples without edges
    // means silence, edges with frames means decoding works, and edges without frames means a
    // signal that does not decode as timecode.
    if (meter.samples == 0) {
        text = i18n::pick("沒有樣本：音訊沒進來（裝置沒開、選錯裝置，或麥克風權限被拒）",
                          "No samples: no audio coming in (device not open, wrong device, or microphone permission "
                          "denied)");
    } else if (meter.edges == 0) {
        text = i18n::pick("有樣本沒有訊號：這一軌是靜音或音量太小（選錯聲道、線沒接，或音量開太小）",
                          "Samples but no signal: this channel is silent or too quiet (wrong channel, cable not "
                          "connected, or level too low)");
    } else if (meter.frames > 0) {
        text = i18n::pick("正在收時間碼", "Receiving timecode");
    } else {
        text = i18n::pick("有訊號解不出時間碼：不是 LTC，或音量太低", "Signal but no timecode: not LTC, or level too low");
    }
    return Line{text, theme::TEXT_SECONDARY};
}

size_t listed_channels(const std::vector<audio::DeviceInfo>& devices, std::string_view name) {
    // An empty name stands for the system default, taken as the first listed device. With no
    // devices listed, or a name not in the list, 2 channels are assumed.
    if (name.empty()) return devices.empty() ? 2 : devices.front().channels;
    for (const auto& d : devices)
        if (d.name == name) return d.channels;
    return 2;
}

size_t ltc1_channels(const model::Settings& s, const std::vector<audio::DeviceInfo>& devices, const OpenInputs& open) {
    // The real channel count of an open LTC 1 input wins over the listed one. A WAV file counts as
    // 2 channels.
    if (open.ltc1) return *open.ltc1;
    if (open.wav) return 2;
    return listed_channels(devices, s.device);
}

size_t ltc2_channels(const model::Settings& s, const std::vector<audio::DeviceInfo>& devices, const OpenInputs& open) {
    // With a WAV file, LTC 2 reads the same source as LTC 1. On the same device as LTC 1 it
    // follows LTC 1's count, so both combos offer the same channels. Otherwise its own open input
    // comes first, then the list.
    if (open.wav) return open.ltc1 ? *open.ltc1 : 2;
    if (s.device2 == s.device) return ltc1_channels(s, devices, open);
    if (open.ltc2) return *open.ltc2;
    return listed_channels(devices, s.device2);
}

std::string channel_label(uint64_t channel, size_t count) {
    // A count of 0 is treated as 1, so channel 0 still gets a normal label. For example, channel 4
    // of 2 gives the missing label numbered 5, channel 1 of 2 gives Right (2), and channel 2 of 6
    // gives number 3.
    const uint64_t m = std::max<size_t>(count, 1);
    if (channel >= m) return i18n::msg_channel_missing(i18n::Num(channel + 1));
    if (count == 2) return channel == 0 ? i18n::pick("左（1）", "Left (1)") : i18n::pick("右（2）", "Right (2)");
    return i18n::msg_channel(i18n::Num(channel + 1));
}

std::vector<std::string> channel_choices(size_t count) {
    std::vector<std::string> out;
    // There is always at least one choice, so the combo is not empty even for a count of 0.
    const size_t m = std::max<size_t>(count, 1);
    for (size_t c = 0; c < m; ++c) out.push_back(channel_label(c, count));
    return out;
}

std::string device_preview(std::string_view setting, const std::vector<audio::DeviceInfo>& devices, bool pending) {
    // While the list is pending, the setting is shown as it stands, so a saved device is not
    // reported as not connected before the list has been read.
    if (pending) return setting.empty() ? i18n::pick("系統預設", "System default") : std::string(setting);
    if (!setting.empty()) {
        for (const auto& d : devices)
            if (d.name == setting) return d.name;
        return i18n::msg_device_not_connected(setting);
    }
    // An empty setting shows the first listed device as the system default; an empty list shows
    // its own text instead.
    if (devices.empty()) return i18n::pick("（找不到輸入裝置）", "(no input device)");
    return i18n::msg_device_system_default(devices.front().name);
}

std::vector<DeviceChoice> device_choices(const std::vector<audio::DeviceInfo>& devices) {
    std::vector<DeviceChoice> out;
    if (devices.empty()) return out;
    // Index 0 is the system default with value "", so these indices line up with the combo's
    // labels; device_combo maps the chosen index back through this vector.
    out.push_back({"", i18n::msg_system_default_named(devices.front().name)});
    for (const auto& d : devices) out.push_back({d.name, i18n::msg_device_channels(d.name, i18n::Num(d.channels))});
    return out;
}

std::string file_name(std::string_view path) {
    // Only '/' splits the path. A path ending in '/' has an empty last component, and then the
    // whole path is returned.
    const size_t slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return std::string(name.empty() ? path : name);
}

bool same_channel(const model::Settings& s, bool wav) {
    // With a WAV file both lanes read one source, so only the channels need to match.
    return (wav || s.device2 == s.device) && s.channel2 == s.channel;
}

ListenLook listen_look(bool listening) {
    if (listening)
        return {i18n::pick("停止監聽", "Stop listening"), theme::ERROR_RED, theme::premultiplied(39, 18, 18, 40)};
    return {i18n::pick("開始監聽", "Start listening"), theme::rgb(0x0b1f18), theme::ACCENT_GREEN};
}

Effects choose_device(model::Settings& s, std::string name, const std::vector<audio::DeviceInfo>& devices) {
    // Choosing the current device again changes nothing and asks for no effect.
    if (name == s.device) return {};
    s.device = std::move(name);
    // Judged against the device just chosen, listening or not: the open input is still the old one.
    if (s.channel >= listed_channels(devices, s.device)) s.channel = 0;
    // Any real change is saved and listening restarted, so the new device gets opened.
    Effects e;
    e.mark_settings = true;
    e.restart_listening = true;
    return e;
}

Effects choose_channel(model::Settings& s, uint64_t channel) {
    // Picking the current channel again is likewise a no-op.
    if (channel == s.channel) return {};
    s.channel = channel;
    Effects e;
    e.mark_settings = true;
    e.restart_listening = true;
    return e;
}

Effects ltc2_row_done(const model::Settings& s, std::string_view device2_before, uint64_t channel2_before) {
    // The LTC 2 row writes device2 and channel2 directly while it draws. This compares them with
    // the values captured before the row, so one save and restart covers both combos.
    if (s.device2 == device2_before && s.channel2 == channel2_before) return {};
    Effects e;
    e.mark_settings = true;
    e.restart_listening = true;
    return e;
}

Effects refresh_devices() {
    Effects e;
    e.list_devices = true;
    return e;
}

Effects listen_clicked(bool listening) {
    Effects e;
    // Asks for the opposite of the current listening state.
    e.listen = !listening;
    return e;
}

}  // namespace ui

namespace app {

namespace {

ui::OpenInputs open_inputs(const App& a) {
    ui::OpenInputs o;
    // Only open sources give counts. An absent source leaves its optional empty, and ltc1_channels
    // or ltc2_channels then fall back to the list.
    if (a.ltc1_source) o.ltc1 = a.ltc1_source->channels;
    if (a.ltc2_source) o.ltc2 = a.ltc2_source->channels;
    o.wav = a.wav_test.has_value();
    return o;
}

// The file note of WAV test mode: one row, cut short, in a 264 × 30 slot.
void file_note(const std::string& text) {
    theme::note_text(text);
    // The end pointer is passed because a string_view need not end in a null character.
    auto width = [](std::string_view s) { return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x; };
    ui::label_slot(ui::fit_with_ellipsis(text, ui::LABEL_SLOT_SIZE.x, width), theme::ACCENT_ORANGE);
}

bool refresh_button(const char* id) {
    ImGui::PushID(id);
    // Zero horizontal padding keeps the arrow centred in the fixed 28-point-wide button.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, ImGui::GetStyle().FramePadding.y));
    const bool clicked = ui::button("↻", ui::REFRESH_SIZE);
    ImGui::PopStyleVar();
    ui::hover_text(i18n::pick("重新整理裝置清單", "Refresh device list"));
    ImGui::PopID();
    return clicked;
}

// A device combo showing `setting`; the value chosen this frame, if any.
std::optional<std::string> device_combo(const char* id, const std::string& setting, const App& a) {
    // The list counts as pending while a device read is under way (devices_rx holds a value), or
    // during the first two frames when no WAV file is used.
    const bool pending = a.devices_rx.has_value() || (a.frame_count <= 2 && !a.wav_test);
    const std::vector<ui::DeviceChoice> choices = ui::device_choices(a.devices);
    std::vector<std::string> labels;
    std::optional<size_t> selected;
    for (size_t i = 0; i < choices.size(); ++i) {
        labels.push_back(choices[i].label);
        // The first matching choice is selected. A setting not in the list leaves nothing
        // selected, and the preview then reports it as not connected.
        if (choices[i].value == setting && !selected) selected = i;
    }
    auto chosen = ui::combo(id, ui::DEVICE_COMBO_WIDTH, ui::device_preview(setting, a.devices, pending), labels, selected);
    if (!chosen) return std::nullopt;
    return choices[*chosen].value;
}

std::optional<uint64_t> channel_combo(const char* id, uint64_t channel, size_t count) {
    // A channel beyond the count has no entry to select, so the combo shows its missing label with
    // nothing selected.
    auto chosen = ui::combo(id, ui::CHANNEL_COMBO_WIDTH, ui::channel_label(channel, count), ui::channel_choices(count),
                            channel < std::max<size_t>(count, 1) ? std::optional<size_t>(channel) : std::nullopt);
    if (!chosen) return std::nullopt;
    return uint64_t(*chosen);
}

void diagnosis_line(const App& a, size_t lane, const worker::Shared& status) {
    // Lane 0 reads meter1 and any other lane reads meter2.
    const audio::Meter& meter = lane == 0 ? *a.meter1 : *a.meter2;
    // `listening` is passed as true because callers draw this line only while listening.
    auto line = ui::diagnosis(lane, status.lanes[lane].state, true, a.listen_started_at, a.now(), ui::counts(meter),
                              a.settings.opts.lossTimeoutMs);
    if (line) ui::text(line->text, line->colour, ui::DIAGNOSIS_SIZE);
}

}  // namespace

void App::ui_input_section(bool listening, const worker::Shared& status) {
    ui_input_row(listening);
    ui::space(4);
    ui::level_bar(meter1_shown);
    if (listening) diagnosis_line(*this, 0, status);
    // LTC 2's row, level bar and diagnosis appear only when settings.ltc2 is on.
    if (settings.ltc2) {
        ui::space(6);
        ui_ltc2_row();
        ui::space(4);
        ui::level_bar(meter2_shown);
        if (listening) diagnosis_line(*this, 1, status);
    }
}

void App::ui_input_row(bool listening) {
    // This is the content region's right edge in screen coordinates, used to right-align the
    // listen button.
    const float right = ImGui::GetContentRegionMax().x + ImGui::GetWindowPos().x;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ui::Columns cols{start, ImGui::GetStyle().ItemSpacing.x, start.y};
    if (settings.ltc2) {  // the LTC 1 tag
        cols.begin();
        ui::field_caption("");
        ui::lane_tag(0);
        cols.end();
    }

    cols.begin();  // the input heading and the device list
    ui::field_caption(i18n::pick("音訊輸入", "Audio input"));
    // In WAV test mode, a note with the file name takes the place of the device combo and the
    // refresh button.
    if (wav_test) {
        file_note(i18n::msg_input_file(ui::file_name(*wav_test)));
    } else {
        if (auto chosen = device_combo("##device", settings.device, *this))
            apply_effects(ui::choose_device(settings, std::move(*chosen), devices));
        ImGui::SameLine(0, ui::DEVICE_GROUP_SPACING);
        if (refresh_button("refresh1")) apply_effects(ui::refresh_devices());
    }
    cols.end();

    cols.begin();  // the channel
    ui::field_caption(i18n::pick("聲道", "Channel"));
    if (auto c = channel_combo("##channel", settings.channel, ui::ltc1_channels(settings, devices, open_inputs(*this))))
        apply_effects(ui::choose_channel(settings, *c));
    cols.end();

    cols.begin();
    // The connection grid is editable only while the settings are not locked.
    ui_connection_grid(!settings.locked);
    cols.end();

    // At the right end, on the row's bottom edge.
    const ui::ListenLook look = ui::listen_look(listening);
    // The button is right-aligned but never placed left of where the columns ended, so on a narrow
    // window it follows them instead of overlapping. Its bottom meets the row's bottom edge.
    ImGui::SetCursorScreenPos(ImVec2(std::max(right - ui::LISTEN_SIZE.x, cols.at.x), cols.bottom - ui::LISTEN_SIZE.y));
    ImGui::PushStyleColor(ImGuiCol_Button, look.fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, look.fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, look.fill);
    ImGui::PushStyleColor(ImGuiCol_Text, look.text_colour);
    // The text is centred in the fixed size; the theme's padding would push a long one off centre.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, ImGui::GetStyle().FramePadding.y));
    const bool clicked = ui::button(look.text, ui::LISTEN_SIZE);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(4);
    if (clicked) apply_effects(ui::listen_clicked(listening));
}

void App::ui_ltc2_row() {
    // Captured so that ltc2_row_done can tell whether the combos below changed anything.
    const std::string device2_before = settings.device2;
    const uint64_t channel2_before = settings.channel2;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // The row's y is the middle of the interaction height, and the tag is placed against it.
    ui::Row row{start.x, start.y + theme::INTERACT_HEIGHT / 2, ImGui::GetStyle().ItemSpacing.x};
    // Moves row.x past the group just ended plus the spacing, so the next item starts after it.
    auto group_end = [&] {
        ImGui::EndGroup();
        row.x = ImGui::GetItemRectMax().x + row.spacing;
    };

    ui::at(row, ui::LANE_TAG_SIZE);
    ui::lane_tag(1);
    // Each group starts at the row's top rather than its middle, like the combos of the LTC 1 row.
    ImGui::SetCursorScreenPos(ImVec2(row.x, start.y));
    ImGui::BeginGroup();
    if (wav_test) {
        file_note(i18n::msg_file_source(ui::file_name(*wav_test)));
    } else {
        // Unlike LTC 1, the choice goes straight into settings. Saving and reopening come from
        // ltc2_row_done at the end of the row.
        if (auto chosen = device_combo("##device2", settings.device2, *this)) settings.device2 = std::move(*chosen);
        ImGui::SameLine(0, ui::DEVICE_GROUP_SPACING);
        if (refresh_button("refresh2")) apply_effects(ui::refresh_devices());
    }
    group_end();
    ImGui::SetCursorScreenPos(ImVec2(row.x, start.y));
    ImGui::BeginGroup();
    if (auto c = channel_combo("##channel2", settings.channel2, ui::ltc2_channels(settings, devices, open_inputs(*this))))
        settings.channel2 = *c;
    group_end();
    // This is only a warning; the doubled choice is kept.
    if (ui::same_channel(settings, wav_test.has_value())) {
        const char* warning = i18n::pick("⚠ 跟第一組同一軌", "⚠ Same channel as LTC 1");
        ui::at(row, ui::measure(warning, theme::Family::Proportional, ui::SAME_CHANNEL_SIZE));
        ui::text(warning, theme::ACCENT_ORANGE, ui::SAME_CHANNEL_SIZE);
    }
    ImGui::SetCursorScreenPos(start);
    // The dummy covers the whole row, so the cursor moves below it and the window takes in its
    // size. The width is kept at least 1.
    ImGui::Dummy(ImVec2(std::max(row.x - start.x, 1.0f), theme::INTERACT_HEIGHT));
    // Effects are asked for only when device2 or channel2 differs from the values before the row.
    apply_effects(ui::ltc2_row_done(settings, device2_before, channel2_before));
}

}  // namespace app
