// The per-frame update, in its fixed order.
#include <imgui.h>

#include "app.h"
#include "quit_guard.h"

namespace app {

void App::update(platform::Gui& gui, platform::Frame& frame) {
    // First frames: two immediate repaints so the layout settles.
    if (frame_count < 3) ++frame_count;
    if (frame_count < 3) ctx->request_repaint();

    // Quit-guard flags and the system quit request.
    if (quit_guard::QUIT_REQUESTED.exchange(false) && !quit_guard::LOCKED.load() && !quit_guard::DIRTY.load()) {
        quit_guard::QUIT_CONFIRMED = true;
        close_allowed = true;
        close_now = true;
    }
    // Window close request.
    if (frame.close_requested && !quit_guard::LOCKED.load()) close_now = true;

    // Central area.
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->WorkPos);
    ImGui::SetNextWindowSize(vp->WorkSize);
    ImGui::Begin("##main", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::End();

    if (close_now) {
        close_now = false;
        gui.close();
    }
}

}  // namespace app
