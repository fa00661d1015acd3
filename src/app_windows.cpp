// The windows host: the menu bar and the central panel, the About window, and the one modal dialog
// over a backdrop, whose answer the host carries out.
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>

#include "app.h"
#include "ui/floating_window.h"
#include "ui/frames.h"
#include "ui/menu_bar.h"
#include "ui/modal_dialogs.h"

namespace app {

using i18n::pick;

namespace {

constexpr const char* MODAL_POPUP = "##modal";
constexpr ImU32 BACKDROP = IM_COL32(0, 0, 0, 170);

// Closes the dialog's popup when it is open. The host runs outside any window, where the popup
// was opened, so its id is found the same way.
void close_modal_popup() {
    ImGuiContext& g = *GImGui;
    const ImGuiID id = ImGui::GetID(MODAL_POPUP);
    for (int n = 0; n < g.OpenPopupStack.Size; ++n) {
        if (g.OpenPopupStack[n].PopupId == id) {
            ImGui::ClosePopupToLevel(n, true);
            return;
        }
    }
}

}  // namespace

ModalChoice settle_modal_choice(ModalChoice body, bool dismissed, bool cue_gone) {
    if (cue_gone) return ModalChoice::Close{};
    if (body.is<ModalChoice::None>() && dismissed) return ModalChoice::Close{};
    return body;
}

// ---- 23. The menu bar and the central panel ----

void App::step_central_panel(const worker::Shared& status) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float bar = ui::menu_bar(menu::installed());
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x, vp->Pos.y + bar));
    ImGui::SetNextWindowSize(ImVec2(vp->Size.x, vp->Size.y - bar));
    ui::push_frame(ui::CENTRAL_PANEL);
    ImGui::Begin("##central", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
    ui::pop_frame();
    ui_main(status, listening());
    ImGui::End();
}

// ---- The About window ----

void App::step_about_window() {
    if (!show_about) return;
    bool open = true;
    if (ui::begin_floating_window({pick("關於 BRELLOX", "About BRELLOX"), "about", ImVec2(420, 160)}, &open)) {
        ui_about_window();
    }
    ui::end_floating_window();
    if (!open) show_about = false;
}

// A window that fits its content is measured in a hidden frame when it appears: one more frame
// shows it, even when no input comes to draw one. So does a floating window that came out beyond
// the main window's drawing area: the next frame brings it in.
void App::step_new_windows() {
    if (ui::floating_window_moves()) {
        ctx->request_repaint();
        return;
    }
    for (const ImGuiWindow* w : GImGui->Windows) {
        if (w->Active && w->Appearing) {
            ctx->request_repaint();
            return;
        }
    }
}

// ---- 28. The modal dialog ----

void App::step_modal(platform::Frame& frame) {
    if (!modal) {
        close_modal_popup();
        return;
    }
    const ui::DialogKeys keys = ui::take_dialog_keys(frame.keys);
    const Modal open = *modal;

    // What the body is given.
    std::optional<model::Cue> cue;
    if (const auto* d = std::get_if<Modal::DeleteCue>(&open.kind)) {
        for (const model::Cue& c : settings.cues)
            if (c.id == d->id) cue = c;
    }
    const bool cue_gone = open.is<Modal::DeleteCue>() && !cue;
    const std::string name = settings.project ? project::display_name(settings.project) : pick("未命名", "Untitled");

    // The backdrop is drawn when the frame is rendered, in the style's colour at that time.
    ImGui::GetStyle().Colors[ImGuiCol_ModalWindowDimBg] = theme::to_vec4(BACKDROP);
    if (!ImGui::IsPopupOpen(MODAL_POPUP)) {
        ImGui::OpenPopup(MODAL_POPUP);
        ctx->request_repaint();  // it is measured in a frame of its own before it shows
    }
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    const float width = ui::dialog_width(open) + 2 * ui::MODAL_DIALOG.margin.x;
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, FLT_MAX));
    ui::push_frame(ui::MODAL_DIALOG);
    const bool shown = ImGui::BeginPopupModal(MODAL_POPUP, nullptr,
                                              ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                                  ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize |
                                                  ImGuiWindowFlags_NoSavedSettings);
    ui::pop_frame();

    ModalChoice answer;
    bool backdrop = false;
    if (shown) {
        GImGui->DimBgRatio = 1.0f;  // no fade: the backdrop is there at once
        ui::window_shadow(ui::MODAL_DIALOG.radius);
        std::visit(
            [&](const auto& m) {
                using T = std::decay_t<decltype(m)>;
                if constexpr (std::is_same_v<T, Modal::DeleteCue>) ui_delete_cue_modal(m.id, cue, keys, answer);
                else if constexpr (std::is_same_v<T, Modal::UnsavedChanges>) ui_unsaved_modal(name, m.action, answer);
                else ui_lock_quit_modal(keys, answer);
            },
            open.kind);
        const ImVec2 min = ImGui::GetWindowPos();
        const ImVec2 max(min.x + ImGui::GetWindowWidth(), min.y + ImGui::GetWindowHeight());
        backdrop = ImGui::IsMouseClicked(0) && !ImGui::IsMouseHoveringRect(min, max, false);
        ImGui::EndPopup();
    }
    apply_modal_choice(settle_modal_choice(std::move(answer), backdrop || keys.escape, cue_gone));
    if (!modal) close_modal_popup();
}

void App::apply_modal_choice(ModalChoice choice) {
    std::visit(
        [&](auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, ModalChoice::None>) {
                return;
            } else if constexpr (std::is_same_v<T, ModalChoice::Close>) {
                modal.reset();
            } else if constexpr (std::is_same_v<T, ModalChoice::Delete>) {
                modal.reset();
                // The row may have been locked after the dialog was asked for.
                const model::Cue* cue = find_cue(settings.cues, c.id);
                if (!refuse_locked() && !(cue && cue->locked)) {
                    std::vector<model::Cue> before = settings.cues;
                    std::erase_if(settings.cues, [&](const model::Cue& q) { return q.id == c.id; });
                    commit_cues(before, "del:" + c.id);
                }
                edit_buffers.erase(c.id);
                edit_buffers.erase("end:" + c.id);
            } else if constexpr (std::is_same_v<T, ModalChoice::SaveThen>) {
                modal.reset();
                after_save = std::move(c.action);
                save();
            } else if constexpr (std::is_same_v<T, ModalChoice::DiscardThen>) {
                modal.reset();
                run_action(std::move(c.action));
            } else {
                modal.reset();
                set_show_lock(false);
            }
        },
        choice.kind);
}

}  // namespace app
