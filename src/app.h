#pragma once
// The application record: the live settings and everything the window needs between frames.
// One per process, owned by the GUI runner and touched only on the main thread.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/gui.h"

namespace app {

// ---- Start-up ----

// The command line.
struct Args {
    std::optional<std::string> wav;       // --wav: a WAV file as the LTC source (test mode)
    std::optional<std::string> settings;  // --settings: this settings file instead of the data folder's
    bool listen = false;                  // --listen: start listening at launch
};

// The arguments after the program name; none when the usage text is due. A later repeat of an option
// replaces the earlier value, and a value is taken as it stands, even when it looks like an option.
std::optional<Args> parse_args(std::span<const std::string_view> args);

// The usage text, four lines, the same in every language.
std::string_view usage_text();
// Writes the usage text to standard error and ends the process with status 2.
[[noreturn]] void usage();

// The embedded icon (PNG).
std::span<const uint8_t> icon_png();
// The one window: title, sizes and the decoded icon.
platform::WindowDesc window_desc();

// ---- The record ----

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

class App final : public platform::Application {
public:
    // Builds the record once the window exists.
    static std::unique_ptr<App> create(platform::Gui& gui, Args args);
    ~App() override;

    void update(platform::Gui& gui, platform::Frame& frame) override;
    std::array<float, 4> clear_color() const override;

    // ---- Fields ----
    std::optional<std::string> settings_path;
    std::optional<std::string> wav_test;
    std::shared_ptr<platform::Waker> ctx;

    bool close_allowed = false;
    bool close_now = false;
    uint8_t frame_count = 0;

private:
    App() = default;
};

}  // namespace app
