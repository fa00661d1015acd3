// Start-up: the command line and the window description.
#include <cstdio>
#include <cstdlib>

#include "app.h"

namespace app {

namespace {

constexpr std::string_view USAGE =
    "用法:quillon [--wav 檔案.wav] [--settings 設定.json] [--listen]\n"
    "  --wav       用 wav 檔當 LTC 輸入(排練/測試,不碰音訊裝置)\n"
    "  --settings  設定檔換位置(測試用)\n"
    "  --listen    一開就開始監聽\n";

}  // namespace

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

void usage() {
    std::fwrite(USAGE.data(), 1, USAGE.size(), stderr);
    std::fflush(stderr);
    std::exit(2);
}

platform::WindowDesc window_desc() {
    return platform::WindowDesc{
        .app_name = "BRELLOX",
        .title = "BRELLOX",
        .width = 1240,
        .height = 840,
        .min_width = 870,
        .min_height = 480,
        .icon = platform::decode_icon(icon_png()),
    };
}

}  // namespace app
