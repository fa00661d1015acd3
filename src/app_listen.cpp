// Listening control: opening and closing the LTC inputs, and the worker's log and options.
#include "app.h"

namespace app {

namespace {

// Frames decoded by an input go to the worker's channel.
ltc::FrameSink frame_sink(const worker::Handle& w) {
    // Each decoded frame becomes a Frame command carrying its lane number (0 for LTC1, 1 for
    // LTC2), the timecode and the drop-frame flag.
    return [tx = w.tx](const ltc::Frame& f) { tx.send(worker::Cmd::Frame{uint32_t(f.lane), f.tc, f.drop_frame}); };
}

// The 24 and 25 modes decode at their own rate; every other mode decodes at 30.
double decoder_rate(model::FpsMode fps) {
    switch (fps) {
        case model::FpsMode::Fps24: return 24.0;
        case model::FpsMode::Fps25: return 25.0;
        default: return 30.0;
    }
}

}  // namespace

// Log lines are not written here; they are sent to the worker as a command.
void App::post_log(std::string text, bool error) { worker.send(worker::Cmd::Log{std::move(text), error}); }

void App::push_options() {
    worker.send(worker::Cmd::SetOptions{worker_options()});
    mark_settings_changed();
}

// The old inputs close before new ones open, and new meters are created each time. `was_open`
// records whether something had been listening, so that the worker is told listening ended if the
// reopen fails.
void App::start_listening() {
    listen_started_at = now();
    bool was_open = ltc1_source.has_value();
    ltc1_source.reset();
    ltc2_source.reset();

    const auto& s = settings;
    double rate = decoder_rate(s.fps);
    meter1 = std::make_shared<audio::Meter>();
    meter2 = std::make_shared<audio::Meter>();

    std::vector<audio::Lane> lanes{audio::Lane{meter1, size_t(s.channel), 0}};
    // LTC2 reads a second lane of the first input when a WAV test file is in use or both device
    // settings match; otherwise it opens its own device.
    bool ltc2_shared = s.ltc2 && (wav_test || s.device2 == s.device);
    bool ltc2_own = s.ltc2 && !ltc2_shared;
    if (ltc2_shared) lanes.push_back(audio::Lane{meter2, size_t(s.channel2), 1});

    auto opened = wav_test ? audio::open_wav(*wav_test, std::move(lanes), frame_sink(worker), rate)
                           : audio::open_device(s.device, std::move(lanes), frame_sink(worker), rate, *backend);
    // On a failed open, nothing is left listening; the worker is told only if something had been
    // open before.
    if (auto* e = std::get_if<std::string>(&opened)) {
        if (was_open) worker.send(worker::Cmd::SetListening{false});
        post_log(i18n::msg_audio_open_failed(*e), true);
        return;
    }
    auto& source = std::get<audio::Source>(opened);
    std::string text = i18n::msg_listening(source.name, source.sample_rate, i18n::Num(source.channels),
                                     i18n::Num(s.channel + 1));
    if (ltc2_shared) text += i18n::msg_listening_ltc2_channel(i18n::Num(s.channel2 + 1));
    ltc1_source.emplace(std::move(source));

    if (ltc2_own) {
        auto second = audio::open_device(s.device2, {audio::Lane{meter2, size_t(s.channel2), 1}}, frame_sink(worker),
                                         rate, *backend);
        // If the second device fails, the failure is logged but LTC1 keeps listening.
        if (auto* e2 = std::get_if<std::string>(&second)) {
            post_log(i18n::msg_ltc2_audio_open_failed(*e2), true);
        } else {
            auto& s2 = std::get<audio::Source>(second);
            text += i18n::msg_listening_ltc2_device(s2.name, i18n::Num(s.channel2 + 1));
            ltc2_source.emplace(std::move(s2));
        }
    }
    worker.send(worker::Cmd::SetListening{true});
    // Every start also triggers a quiet deck read.
    start_deck_fetch(false);
    post_log(std::move(text), false);
}

void App::stop_listening() {
    ltc1_source.reset();
    ltc2_source.reset();
    worker.send(worker::Cmd::SetListening{false});
    post_log(i18n::pick("已停止監聽", "Stopped listening"), false);
}

void App::restart_listening() {
    if (!ltc1_source) return;
    // A copy of the worker's shared state and the time it was taken are stored before the inputs
    // reopen.
    snap = worker.shared->copy();
    snap_at = now();
    start_listening();
}

// This follows the same pattern as `arena_info_job`: one blocking call, its result sent on the
// channel, then a repaint request.
void list_inputs_job(worker::Sender<std::vector<audio::DeviceInfo>> tx, std::shared_ptr<platform::Waker> ctx,
                     audio::Backend& backend) {
    tx.send(audio::list_inputs(backend));
    ctx->request_repaint();
}

}  // namespace app
