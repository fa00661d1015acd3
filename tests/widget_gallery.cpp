// The widget gallery in a real window (GLFW, OpenGL, the program's runner), for screenshots:
//   scripts/shot --out widgets-ja.png -- build/widget_gallery ja
// The argument is a language code (zh, en, zh-Hans, ja, ko, vi).
#include <imgui.h>

#include <cstdio>
#include <memory>
#include <string>

#include "i18n.h"
#include "platform/gui.h"
#include "theme.h"
#include "widget_gallery.h"

namespace {

// The application the platform runner drives: the theme sees the input before each frame and the
// draw data after it, redraw_now passes on theme::redraw_needed, and the only state kept between
// frames is the gallery's State.
class Gallery final : public platform::Application {
public:
    void raw_input_hook(platform::Gui&, platform::Frame&, ImGuiIO& io) override { theme::before_frame(io); }

    void update(platform::Gui&, platform::Frame&) override {
        // One undecorated window covers the main viewport's work area, so a screenshot holds
        // nothing but the gallery; the background colour pushed before Begin is popped only after
        // End, one push to one pop.
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(vp->WorkPos);
        ImGui::SetNextWindowSize(vp->WorkSize);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, theme::PANEL);
        ImGui::Begin("##gallery", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        gallery::draw(state_);
        ImGui::End();
        ImGui::PopStyleColor();
    }

    void draw_data_hook(ImDrawData& data) override { theme::after_frame(data); }
    bool redraw_now() const override { return theme::redraw_needed(); }
    std::array<float, 4> clear_color() const override { return {8 / 255.0f, 8 / 255.0f, 8 / 255.0f, 1}; }

private:
    gallery::State state_;
};

}  // namespace

int main(int argc, char** argv) {
    // With no argument the language is zh; the code also ends the window title, so "ja" gives a
    // title ending in "widgets ja".
    const std::string code = argc > 1 ? argv[1] : "zh";
    i18n::set_lang(i18n::from_code(code));
    platform::WindowDesc desc;
    desc.app_name = "BRELLOX";
    desc.title = "BRELLOX widgets " + code;
    desc.width = 900;
    desc.height = 840;
    auto waker = std::make_shared<platform::Waker>();
    // The factory applies the theme before the gallery exists; if the runner returns an error it
    // is printed to stderr and the exit status is 1.
    auto error = platform::run(desc, waker, [](platform::Gui&) -> std::unique_ptr<platform::Application> {
        theme::apply();
        return std::make_unique<Gallery>();
    });
    if (error) {
        std::fprintf(stderr, "Error: %s\n", error->c_str());
        return 1;
    }
    return 0;
}
