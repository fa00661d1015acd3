// The modal dialogs' bodies: unsaved changes, the show lock refusing a quit, and deleting a cue.
// Each draws its heading, a framed explanation and a row of buttons, and writes the answer.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "ui/modal_dialogs.h"

#include <algorithm>
#include <span>

#include "menu.h"
#include "tc.h"
#include "ui/cue_list.h"
#include "ui/widgets.h"

namespace ui {

namespace {

constexpr float BOX_TEXT = 13;
constexpr float BOX_GAP = 6;      // below the framed box
constexpr float BUTTONS_GAP = 10;  // above the buttons
constexpr float HINT_TEXT = 12.5f;
constexpr float TIME_TEXT = 15;
constexpr ImU32 MAIN_LABEL = theme::rgb(0x0b1f18);
constexpr ImU32 DANGER_LABEL = theme::rgb(0xffffff);

// A text of the box, wrapping at the box's inner edge.
void box_text(std::string_view s, float wrap_at) {
    theme::note_text(s);
    theme::FontScope font(theme::Family::Proportional, BOX_TEXT);
    ImGui::PushTextWrapPos(wrap_at);
    ImGui::TextUnformatted(s.data(), s.data() + s.size());
    ImGui::PopTextWrapPos();
}

// The framed box across the available width around what `content` draws; `content` gets the
// window-local x at which its text wraps.
template <class F>
void framed_box(F&& content) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 top = ImGui::GetCursorScreenPos();
    // This x is window-local, as PushTextWrapPos expects.
    const float wrap_at = ImGui::GetCursorPosX() + width - BOX_MARGIN.x;
    // The content goes on channel 1 and the fill and outline on channel 0, so the box lies behind
    // text drawn before it.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(top.x + BOX_MARGIN.x, top.y + BOX_MARGIN.y));
    ImGui::BeginGroup();
    content(wrap_at);
    ImGui::EndGroup();
    const ImVec2 bottom_right(top.x + width, ImGui::GetItemRectMax().y + BOX_MARGIN.y);
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(top, bottom_right, BOX_FILL, BOX_RADIUS);
    dl->AddRect(top, bottom_right, BOX_OUTLINE, BOX_RADIUS, 0, 1.0f);
    dl->ChannelsMerge();
    // A Dummy over the box's whole area makes the box one item, so what follows starts below it.
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy(ImVec2(width, bottom_right.y - top.y));
    space(BOX_GAP);
}

struct Button {
    const char* label;
    DialogButton kind;
};

// The buttons left to right, the last one ending at the right edge; the index of the one clicked.
std::optional<size_t> button_row(std::span<const Button> buttons) {
    theme::FontScope font(theme::Family::Proportional, DIALOG_BUTTON_TEXT);
    const float pad = ImGui::GetStyle().FramePadding.x;
    std::vector<float> widths;
    // The total starts with the gaps between buttons: three buttons give two gaps.
    float total = DIALOG_BUTTON_GAP * float(buttons.size() - 1);
    for (const Button& b : buttons) {
        theme::note_text(b.label);
        // Example: a 40-wide label with a padding of 8 needs 56; when DIALOG_BUTTON_MIN.x is
        // larger, that minimum is used instead.
        widths.push_back(std::max(DIALOG_BUTTON_MIN.x, ImGui::CalcTextSize(b.label).x + 2 * pad));
        total += widths.back();
    }
    // This indent makes the row end at the right edge; when the buttons are wider than the space,
    // the indent is 0 and the row starts at the left.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - total));
    std::optional<size_t> clicked;
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, DIALOG_BUTTON_RADIUS);
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (i > 0) ImGui::SameLine(0, DIALOG_BUTTON_GAP);
        const ButtonLook look = button_look(buttons[i].kind);
        // Counts the colours pushed, 1 or 4, so the pop matches each button's look.
        int colours = 1;
        ImGui::PushStyleColor(ImGuiCol_Text, look.label);
        if (look.fill) {
            for (ImGuiCol c : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive})
                ImGui::PushStyleColor(c, *look.fill);
            colours += 3;
        }
        if (ImGui::Button(buttons[i].label, ImVec2(widths[i], DIALOG_BUTTON_MIN.y))) clicked = i;
        ImGui::PopStyleColor(colours);
    }
    ImGui::PopStyleVar();
    return clicked;
}

}  // namespace

DialogKeys take_dialog_keys(std::vector<platform::KeyEvent>& keys) {
    DialogKeys out;
    // Only presses of Enter, keypad Enter and Escape are taken out of `keys`, so nothing else
    // handles them; repeats, releases and other keys stay in the list.
    std::erase_if(keys, [&](const platform::KeyEvent& e) {
        if (e.action != GLFW_PRESS) return false;
        // The assignment yields true, which both records the key and erases the event.
        if (e.key == GLFW_KEY_ENTER || e.key == GLFW_KEY_KP_ENTER) return out.enter = true;
        if (e.key == GLFW_KEY_ESCAPE) return out.escape = true;
        return false;
    });
    return out;
}

float dialog_width(const app::Modal& modal) {
    // Every other modal is 380 wide.
    if (modal.is<app::Modal::UnsavedChanges>()) return 420;
    if (modal.is<app::Modal::ShowLockQuit>()) return 470;
    return 380;
}

ButtonLook button_look(DialogButton kind) {
    switch (kind) {
        case DialogButton::Main: return {MAIN_LABEL, theme::ACCENT_GREEN};
        case DialogButton::Danger: return {DANGER_LABEL, theme::ERROR_RED};
        case DialogButton::Plain: break;
    }
    // A plain button pushes only its label colour and keeps the default button fills.
    return {theme::TEXT, std::nullopt};
}

UnsavedTexts unsaved_texts(const app::PendingAction& action) {
    using i18n::pick;
    // Quit and installing an update share one explanation and discard label; every other action
    // gets the backup text.
    if (action.is<app::PendingAction::Quit>() || action.is<app::PendingAction::InstallUpdate>())
        return {pick("不存的話，變更仍會留在這台電腦，下次打開還在；只是沒寫進專案檔。",
                     "If you don't save, the changes stay on this computer and will be here next time; they just "
                     "aren't written to the project file."),
                pick("先不存", "Not now")};
    return {pick("不存的話，目前內容會先自動備份一份：重新開這個專案後按「備份…」可以找回。",
                 "If you don't save, the current content is backed up first: reopen this project and use Backups "
                 "to get it back."),
            pick("不儲存", "Don't save")};
}

CueSummary cue_summary(const model::Cue& cue) {
    using i18n::pick;
    CueSummary s;
    s.dot = group_colour(cue.color);
    // The number is shown, with "#", only when it is not blank after trimming.
    if (!tc::trim_unicode(cue.num).empty()) s.number = "#" + cue.num;
    s.time = cue.time;
    switch (cue.action) {
        case model::Action::Column: s.action = pick("播放 column", "Play column"); break;
        case model::Action::Clip: s.action = pick("播放單一 clip", "Play clip"); break;
        case model::Action::ClearLayer: s.action = pick("清除這一層", "Clear layer"); break;
        case model::Action::Clear: s.action = pick("清除全部", "Clear all"); break;
    }
    s.note = cue.label;
    return s;
}

}  // namespace ui

namespace app {

using i18n::pick;

void App::ui_unsaved_modal(std::string_view name, const PendingAction& action, ModalChoice& answer) {
    const ui::UnsavedTexts texts = ui::unsaved_texts(action);
    ui::modal_heading(i18n::msg_unsaved_changes_title(name));
    ui::framed_box([&](float wrap_at) { ui::box_text(texts.explanation, wrap_at); });
    ui::space(ui::BUTTONS_GAP);
    const ui::Button buttons[] = {{pick("取消", "Cancel"), ui::DialogButton::Plain},
                                  {texts.discard, ui::DialogButton::Plain},
                                  {pick("儲存", "Save"), ui::DialogButton::Main}};
    // With no click, SIZE_MAX falls to the default case and `answer` is left unchanged. This
    // dialog takes no keys, so only a click answers.
    switch (ui::button_row(buttons).value_or(SIZE_MAX)) {
        case 0: answer = ModalChoice::Close{}; break;
        // The pending action travels with the answer, to run after discarding or saving.
        case 1: answer = ModalChoice::DiscardThen{action}; break;
        case 2: answer = ModalChoice::SaveThen{action}; break;
        default: break;
    }
}

void App::ui_lock_quit_modal(const ui::DialogKeys& keys, ModalChoice& answer) {
    ui::modal_heading(pick("演出鎖定中，不能結束", "Show lock is on: can't quit"));
    ui::framed_box([&](float wrap_at) {
        ui::box_text(pick("要結束 BRELLOX，請先解除演出鎖定（右上角的鎖頭），再結束一次。",
                          "To quit BRELLOX, release the show lock first (the padlock at the top right), then quit "
                          "again."),
                     wrap_at);
    });
    ui::space(ui::BUTTONS_GAP);
    const ui::Button buttons[] = {{pick("解除鎖定", "Release lock"), ui::DialogButton::Plain},
                                  {pick("知道了", "OK"), ui::DialogButton::Main}};
    auto clicked = ui::button_row(buttons);
    // An empty optional equals neither 0u nor 1u. Releasing the lock needs a click, while Enter or
    // Escape closes the dialog like OK.
    if (clicked == 0u) answer = ModalChoice::ReleaseLock{};
    else if (clicked == 1u || keys.enter || keys.escape) answer = ModalChoice::Close{};
}

void App::ui_delete_cue_modal(const std::string& id, const std::optional<model::Cue>& cue, const ui::DialogKeys& keys,
                              ModalChoice& answer) {
    ui::modal_heading(pick("刪除這個 cue？", "Delete this cue?"));
    // Without a cue, the summary box is skipped, but the heading, the undo hint and the buttons
    // still appear.
    if (cue) {
        const ui::CueSummary s = ui::cue_summary(*cue);
        ui::framed_box([&](float wrap_at) {
            bool first = true;
            // Every part after the first goes on the same line as the one before it.
            auto next = [&] {
                if (!first) ImGui::SameLine();
                first = false;
            };
            if (s.dot) {
                next();
                ui::text("●", *s.dot);
            }
            if (!s.number.empty()) {
                next();
                ui::text(s.number, theme::TEXT_SECONDARY);
            }
            next();
            ui::text(s.time, theme::STRONG, ui::TIME_TEXT, theme::Family::Monospace);
            next();
            ui::text(s.action, theme::TEXT_SECONDARY);
            // The note wraps on its own line below the one-line summary.
            if (!s.note.empty()) ui::box_text(s.note, wrap_at);
        });
    }
    ui::text(i18n::msg_undo_after_delete(menu::undo_shortcut()), theme::TEXT_SECONDARY, ui::HINT_TEXT);
    ui::space(ui::BUTTONS_GAP);
    const ui::Button buttons[] = {{pick("取消", "Cancel"), ui::DialogButton::Plain},
                                  {pick("刪除", "Delete"), ui::DialogButton::Danger}};
    auto clicked = ui::button_row(buttons);
    // Escape closes and Enter deletes. If both arrive in one frame, this branch is checked first,
    // so closing wins.
    if (clicked == 0u || keys.escape) answer = ModalChoice::Close{};
    else if (clicked == 1u || keys.enter) answer = ModalChoice::Delete{id};
}

}  // namespace app
