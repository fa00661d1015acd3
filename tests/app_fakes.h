#pragma once
// Stand-ins for the window system and the audio system, for tests and benchmarks that run the
// application record without a screen or sound card.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.h"

namespace fakes {

// A window that accepts every request and never closes.
struct FakeGui : platform::Gui {
    std::shared_ptr<platform::Waker> w = std::make_shared<platform::Waker>();
    std::shared_ptr<platform::Waker> waker() override { return w; }
    double input_time() const override { return 0; }
    void set_title(std::string_view) override {}
    void set_on_top(bool) override {}
    void set_min_size(float, float) override {}
    void close() override {}
};

// An audio system without inputs.
struct NoAudio : audio::Backend {
    audio::Result<std::vector<audio::DeviceId>> devices() override { return std::vector<audio::DeviceId>{}; }
    std::optional<audio::DeviceId> default_input() override { return std::nullopt; }
    std::optional<std::string> name(audio::DeviceId) override { return std::nullopt; }
    bool has_input(audio::DeviceId) override { return false; }
    audio::Result<audio::InputConfig> default_input_config(audio::DeviceId) override { return std::string("none"); }
    audio::Result<std::unique_ptr<audio::BackendStream>> build_input_stream(audio::DeviceId, const audio::InputConfig&,
                                                                            audio::DataFn, audio::ErrorFn) override {
        return std::string("none");
    }
};

}  // namespace fakes
