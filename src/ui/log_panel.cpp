// The log panel: the status copy's log lines in the scroll area the main view opens for them.
#include "ui/log_panel.h"

#include <imgui_internal.h>

#include "app.h"
#include "ui/layout.h"

namespace ui {

LogRow log_row(const worker::LogLine& line) {
    return {line.time + "  " + line.text, line.error ? theme::ERROR_RED : theme::TEXT_SECONDARY};
}

}  // namespace ui

namespace app {

void App::ui_log_panel(const worker::Shared& status) {
    const auto& log = status.log;  // newest first; drawn oldest first
    theme::FontScope font(theme::Family::Monospace, ui::LOG_TEXT_SIZE);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, ui::LOG_LINE_SPACING));
    const float right = ImGui::GetWindowPos().x + ImGui::GetContentRegionMax().x;
    ImGuiListClipper clipper;
    clipper.Begin(int(log.size()), ImGui::GetTextLineHeightWithSpacing());
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const ui::LogRow row = ui::log_row(log[log.size() - 1 - size_t(i)]);
            if (ui::ellipsis_label(row.text, right, row.colour)) ui::hover_text(row.text);
        }
    }
    ImGui::PopStyleVar();
    // At the end it follows new lines; scrolled up, it stays where the operator left it.
    if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) {
        ImGui::SetScrollHereY(1.0f);
        // The scroll moves in the next frame: when the lines now reach below the view (a line came
        // without any input) that frame is asked for, or the newest line would stay half hidden
        // until the mouse moves. In place, the lines end exactly at the view's bottom.
        const ImGuiWindow* w = ImGui::GetCurrentWindow();
        if (w->DC.CursorMaxPos.y > w->InnerRect.Max.y - w->WindowPadding.y + 1) ctx->request_repaint();
    }
}

}  // namespace app
