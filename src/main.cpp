#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "app.h"
#include "platform/gui.h"
#include "platform/quit_signals.h"
#include "quit_guard.h"

int main(int argc, char** argv) {
    // Before any thread starts, so only the quit thread ever takes these signals.
    platform::block_quit_signals();

    std::vector<std::string_view> argv_rest(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::optional<app::Args> args = app::parse_args(argv_rest);
    if (!args) app::usage();

    platform::WindowDesc desc = app::window_desc();
    auto waker = std::make_shared<platform::Waker>();
    // A system quit request that the guard lets through leaves the loop like a close, so the
    // record's shut-down runs and the process ends with status 0. The signals wait (blocked) until
    // the record exists, so the guard never answers for a show it has not seen yet.
    std::optional<platform::QuitSignals> quit;
    auto error = platform::run(desc, waker, [&](platform::Gui& gui) -> std::unique_ptr<platform::Application> {
        auto record = app::App::create(gui, std::move(*args));
        quit.emplace([waker](int) { quit_guard::request_quit(*waker); });
        return record;
    });
    if (error) {
        std::fprintf(stderr, "Error: %s\n", error->c_str());
        return 1;
    }
    return 0;
}
