#pragma once
// The audio input section: each LTC input's device and channel, the listen button, the level bars
// and a one-line diagnosis when no timecode arrives. Texts, choices and edits, decided without a
// window.
#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio.h"
#include "model.h"
#include "theme.h"
#include "ui/edits.h"
#include "worker.h"

namespace ui {

inline constexpr float DEVICE_COMBO_WIDTH = 232;
inline constexpr float CHANNEL_COMBO_WIDTH = 96;
inline const ImVec2 REFRESH_SIZE{28, 30};
inline const ImVec2 LISTEN_SIZE{96, 34};
inline constexpr float DEVICE_GROUP_SPACING = 4;
inline constexpr float DIAGNOSIS_SIZE = 12;
inline constexpr float SAME_CHANNEL_SIZE = 12.5f;
inline constexpr std::chrono::milliseconds DIAGNOSIS_DELAY{1500};

// ---- Diagnosis ----

struct MeterCounts {
    uint64_t samples = 0, edges = 0, frames = 0;
};
MeterCounts counts(const audio::Meter& m);

struct Line {
    std::string text;
    ImU32 colour;

    friend bool operator==(const Line&, const Line&) = default;
};
// What is wrong with lane `lane_index` (0: LTC 1, 1: LTC 2) while listening; none when nothing
// is to be said yet. A clock reading earlier than `started` counts as no time passed.
std::optional<Line> diagnosis(size_t lane_index, worker::LtcState state, bool listening,
                              std::chrono::steady_clock::time_point started, std::chrono::steady_clock::time_point now,
                              MeterCounts meter, uint32_t loss_timeout_ms);

// ---- Channels ----

// The channel count of the listed device named `name` (the first listed one for ""); 2 when none.
size_t listed_channels(const std::vector<audio::DeviceInfo>& devices, std::string_view name);

// What is open right now: the channel counts of the open inputs, and whether a WAV file is the source.
struct OpenInputs {
    std::optional<size_t> ltc1;  // present while listening
    std::optional<size_t> ltc2;  // LTC 2 on a device of its own, open
    bool wav = false;
};
size_t ltc1_channels(const model::Settings& s, const std::vector<audio::DeviceInfo>& devices, const OpenInputs& open);
size_t ltc2_channels(const model::Settings& s, const std::vector<audio::DeviceInfo>& devices, const OpenInputs& open);

// "Left (1)" / "Right (2)" on a two-channel input, "Channel 3" otherwise, "Channel 5 (missing)"
// beyond the input's channels.
std::string channel_label(uint64_t channel, size_t count);
// One label per channel 0 .. max(count, 1) − 1.
std::vector<std::string> channel_choices(size_t count);

// ---- Devices ----

// The device combo's text. `pending`: the list is being read, or was not read yet.
std::string device_preview(std::string_view setting, const std::vector<audio::DeviceInfo>& devices, bool pending);

struct DeviceChoice {
    std::string value;  // "" for the system default
    std::string label;

    friend bool operator==(const DeviceChoice&, const DeviceChoice&) = default;
};
// The system default first, then every listed device; nothing when none is listed.
std::vector<DeviceChoice> device_choices(const std::vector<audio::DeviceInfo>& devices);

// The last component of the WAV test file's path.
std::string file_name(std::string_view path);

// LTC 2 reads the same input and channel as LTC 1.
bool same_channel(const model::Settings& s, bool wav);

struct ListenLook {
    const char* text;
    ImU32 text_colour;
    ImU32 fill;
};
ListenLook listen_look(bool listening);

// ---- Edits ----

// LTC 1's device chosen: a channel the new device does not have goes back to 0.
Effects choose_device(model::Settings& s, std::string name, const std::vector<audio::DeviceInfo>& devices);
Effects choose_channel(model::Settings& s, uint64_t channel);
// After the LTC 2 row: a changed device or channel is saved and the inputs reopened.
Effects ltc2_row_done(const model::Settings& s, std::string_view device2_before, uint64_t channel2_before);
Effects refresh_devices();
Effects listen_clicked(bool listening);

}  // namespace ui
