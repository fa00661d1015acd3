// Start-up: the command line and the window description.
#include <cstdio>
#include <cstdlib>

#include "app.h"
#include "ui/menu_bar.h"

namespace app {

namespace {

// Written to stderr by usage().
constexpr std::string_view USAGE =
    "用法:quillon [--wav 檔案.wav] [--settings 設定.json] [--listen]\n"
    "  --wav       用 wav 檔當 LTC 輸入(排練/測試,不碰音訊裝置)\n"
    "  --settings  設定檔換位置(測試用)\n"
    "  --listen    一開就開始監聽\n";

}  // namespace

// Each value flag takes the next argument; a value flag given last, or any unknown argument, gives
// nullopt. A repeated flag keeps its last value. For {"--wav", "a.wav", "--listen"}: wav is
// "a.wav" and listen is true.
std::optional<Args> parse_args(std::span<const std::string_view> args) {
    Args out;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        if (a == "--wav" || a == "--settings") {
            if (i + 1 >= args.size()) return std::nullopt;
            (a == "--wav" ? out.wav : out.settings) = std::string(args[++i]);
        } else if (a == "--listen") {
            out.listen = true;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

std::string_view usage_text() { return USAGE; }

// Flushes stderr before exit status 2, so the text is out before the process ends.
void usage() {
    std::fwrite(USAGE.data(), 1, USAGE.size(), stderr);
    std::fflush(stderr);
    std::exit(2);
}

platform::WindowDesc window_desc() {
    // Until the first frame sets it: three quarters of the natural size with every panel shown.
    const fit::Vec min = fit::min_inner_size(fit::natural_size(0, {}, ui::MENU_BAR_HEIGHT), 1);
    return platform::WindowDesc{
        .app_name = "BRELLOX",
        .title = "BRELLOX",
        .width = 1240,
        .height = 840,
        .min_width = min.x,
        .min_height = min.y,
        .icon = platform::decode_icon(icon_png()),
    };
}

}  // namespace app
