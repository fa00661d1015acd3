#pragma once
// The application record under the headless ImGui harness, for tests of its windows: a settings
// file of its own, no audio devices, a recording folder opener, a still clock, and (unless asked
// otherwise) the worker's command channel held by the test, so what the record sends is seen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app.h"
#include "app_fakes.h"
#include "fixtures.h"
#include "fsutil.h"
#include "model_json.h"
#include "quit_guard.h"
#include "ui_harness.h"

namespace rig {

// Keeps the data folder and caches out of the real home folder.
inline const bool scratch_home = [] {
    fixtures::use_scratch_home("brellox-window-home");
    return true;
}();

using fakes::FakeGui;
using fakes::NoAudio;

class Rig {
public:
    ~Rig() {
        app.reset();  // before the harness: the record's last save and the worker's end
        h.reset();
        quit_guard::reset_for_tests();
        i18n::set_lang(i18n::Lang::ZhHant);
    }

    // `capture_worker` false: the real worker runs.
    void start(model::Settings s, i18n::Lang lang = i18n::Lang::En, ImVec2 display = ImVec2(1240, 840),
               app::Args args = {}, bool capture_worker = true) {
        quit_guard::reset_for_tests();
        h = std::make_unique<ui_test::Harness>(lang, display);
        s.lang = i18n::code(lang);
        settings_file = (dir.path / "settings.json").string();
        auto text = model_json::to_text(s);
        ASSERT_TRUE(text.ok());
        ASSERT_TRUE(fsutil::write_file(settings_file, *text).ok());
        args.settings = settings_file;
        app = app::App::create(gui, std::move(args), [this] { return clock; }, &audio);
        app->opener = opener;
        if (capture_worker) {
            auto [tx, r] = worker::channel<worker::Cmd>();
            worker::Handle mine;
            mine.tx = std::move(tx);
            mine.shared = app->worker.shared;
            app->worker = std::move(mine);  // the real worker stops here
            rx.emplace(std::move(r));
        }
    }

    // Draws the whole record (the harness keeps drawing it for input helpers): three frames, as a
    // window that fits its content shows from its second or third frame on, and more while the
    // record asks for them at once (as the runner would draw them).
    void frame() {
        h->frame_bare([this] { app->update(gui, h->input()); });
        h->frames(2);
        settle();
    }
    // Draws frames while the record asks for one at once (at most 20).
    void settle() {
        for (int i = 0; i < 20 && gui.w->take_due(platform::Waker::Clock::now()); ++i) h->frames(1);
    }

    // The commands sent since the last call, in order.
    std::vector<worker::Cmd> commands() {
        std::vector<worker::Cmd> out;
        if (!rx) return out;
        for (auto got = rx->try_recv(); got.value; got = rx->try_recv()) out.push_back(std::move(*got.value));
        return out;
    }
    template <class C>
    std::vector<C> sent() {
        std::vector<C> out;
        for (auto& c : commands())
            if (auto* x = std::get_if<C>(&c.v)) out.push_back(std::move(*x));
        return out;
    }

    fixtures::TempDir dir;
    std::string settings_file;
    FakeGui gui;
    NoAudio audio;
    app::Instant clock = app::Instant{} + std::chrono::seconds(100);
    std::shared_ptr<platform::RecordingFolderOpener> opener = std::make_shared<platform::RecordingFolderOpener>();
    std::unique_ptr<ui_test::Harness> h;
    std::unique_ptr<app::App> app;
    std::optional<worker::Receiver<worker::Cmd>> rx;
};

}  // namespace rig
