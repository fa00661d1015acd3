// The record's construction, shut-down and runner hooks.
#include <imgui.h>

#include "app.h"
#include "quit_guard.h"

namespace app {

std::unique_ptr<App> App::create(platform::Gui& gui, Args args) {
    std::unique_ptr<App> app(new App());
    app->settings_path = std::move(args.settings);
    app->wav_test = std::move(args.wav);
    app->ctx = gui.waker();
    quit_guard::install(app->ctx);
    return app;
}

App::~App() = default;

std::array<float, 4> App::clear_color() const { return {8 / 255.0f, 8 / 255.0f, 8 / 255.0f, 180 / 255.0f}; }

}  // namespace app
