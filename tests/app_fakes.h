#pragma once
// Stand-ins for the window system and the audio system, a tap on the worker's commands and a
// reader of the worker's log, for tests and benchmarks that run the application record without a
// screen or sound card.
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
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

// The worker's command channel held by the test: the record's worker is replaced (the real one
// stops, its shared status stays), and what the record sends is read back in order.
struct WorkerTap {
    worker::Receiver<worker::Cmd> rx;

    explicit WorkerTap(app::App& app) {
        auto [tx, r] = worker::channel<worker::Cmd>();
        worker::Handle mine;
        mine.tx = std::move(tx);
        mine.shared = app.worker.shared;
        app.worker = std::move(mine);
        rx = std::move(r);
    }
    // The commands sent since the last call, oldest first.
    std::vector<worker::Cmd> take() {
        std::vector<worker::Cmd> out;
        for (auto got = rx.try_recv(); got.value; got = rx.try_recv()) out.push_back(std::move(*got.value));
        return out;
    }
    // The same, only the commands of kind C (the others are dropped).
    template <class C>
    std::vector<C> take_of() {
        std::vector<C> out;
        for (auto& c : take())
            if (auto* p = std::get_if<C>(&c.v)) out.push_back(std::move(*p));
        return out;
    }
};

// Posts mark `n` to the worker's log and gives the lines logged before it since the previous mark,
// oldest first, "ERR " before error lines; none when the mark never shows (1.5 s).
inline std::optional<std::vector<std::string>> worker_lines_since_mark(app::App& app, int n) {
    const std::string mark = "-- mark " + std::to_string(n) + " --";
    app.post_log(mark, false);
    for (int i = 0; i < 300; ++i) {
        auto log = app.worker.shared->copy().log;  // newest first
        auto at = std::find_if(log.begin(), log.end(), [&](const worker::LogLine& l) { return l.text == mark; });
        if (at == log.end()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        std::vector<std::string> out;
        for (auto it = std::next(at); it != log.end() && it->text.rfind("-- mark ", 0) != 0; ++it)
            out.insert(out.begin(), (it->error ? "ERR " : "") + it->text);
        return out;
    }
    return std::nullopt;
}

}  // namespace fakes
