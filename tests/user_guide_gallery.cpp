// The program's own window with the user guide open at one page, for screenshots:
//   scripts/shot --out guide-ko-3.png -- build/user_guide_gallery ko 3
// Arguments: a language code (zh, en, zh-Hans, ja, ko, vi) and a page index. Run it with scratch
// HOME and XDG folders (scripts/shot does): it starts the whole record, settings and show log too.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app.h"
#include "i18n.h"
#include "platform/gui.h"

int main(int argc, char** argv) {
    const std::string code = argc > 1 ? argv[1] : "zh";
    const uint64_t page = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 0;
    platform::WindowDesc desc = app::window_desc();
    auto waker = std::make_shared<platform::Waker>();
    auto error = platform::run(desc, waker, [&](platform::Gui& gui) -> std::unique_ptr<platform::Application> {
        auto record = app::App::create(gui, app::Args{});
        i18n::set_lang(i18n::from_code(code));
        record->settings.lang = code;
        record->guide_page = page;
        return record;
    });
    if (error) {
        std::fprintf(stderr, "Error: %s\n", error->c_str());
        return 1;
    }
    return 0;
}
