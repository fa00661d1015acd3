#pragma once
// The audio system on RtAudio 5: PulseAudio on Linux, Core Audio on macOS.
#include <memory>
#include <mutex>

#include "audio.h"

class RtAudio;

namespace audio {

class RtAudioBackend final : public Backend {
public:
    RtAudioBackend();
    ~RtAudioBackend() override;

    Result<std::vector<DeviceId>> devices() override;
    std::optional<DeviceId> default_input() override;
    std::optional<std::string> name(DeviceId id) override;
    bool has_input(DeviceId id) override;
    Result<InputConfig> default_input_config(DeviceId id) override;
    Result<std::unique_ptr<BackendStream>> build_input_stream(DeviceId id, const InputConfig& config, DataFn data,
                                                              ErrorFn error) override;

private:
    // Device queries share one instance; each stream has its own.
    std::mutex mu_;
    std::unique_ptr<RtAudio> query_;
    RtAudio* query();
};

}  // namespace audio
