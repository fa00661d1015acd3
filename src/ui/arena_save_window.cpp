// The "Cues from Arena save" window: its floating frame and its body, top to bottom: the save row,
// how fresh the clips are, warnings about Arena's unsaved changes, the deck, the columns to
// schedule, the two plan options, the preview, and the two actions. The body only writes the
// window's state and reports its actions; the frame's step carries them out after drawing.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "app.h"
#include "theme.h"
#include "ui/cue_list.h"
#include "ui/floating_window.h"
#include "ui/widgets.h"

namespace app {

using namespace std::chrono_literals;
using i18n::pick;

namespace {

// The window's first place and size.
const ImVec2 FIRST_POS{120, 80};
const ImVec2 FIRST_SIZE{780, 640};

// The body.
constexpr float SMALL = 12;
constexpr float MEDIUM = 12.5f;
constexpr float DECK_COMBO_WIDTH = 260;
constexpr float COLUMN_LIST_MAX_HEIGHT = 140;
constexpr float PREVIEW_MIN_HEIGHT = 170;
constexpr float PREVIEW_SHORTFALL = 50;  // at least this much of the height stays below the preview
const ImVec2 GRID_SPACING{18, 4};        // between the preview's columns and rows
const ImVec2 ADD_BUTTON_MIN{150, 32};
constexpr ImU32 ADD_BUTTON_TEXT = theme::rgb(0x0b1f18);
constexpr auto NOTICE_FOR = 4s;

constexpr ImU32 GREY = theme::TEXT_SECONDARY;
constexpr ImU32 ORANGE = theme::ACCENT_ORANGE;
constexpr ImU32 RED = theme::ERROR_RED;
constexpr ImU32 MINT = theme::ACCENT_GREEN;
constexpr ImU32 LIGHT = theme::TEXT;

// The height the body needs with its preview at the least, kept in the window's own storage.
const ImGuiID MIN_HEIGHT_KEY = ImHashStr("arena_save/min_height");
// How high the rows under the preview were drawn; before the first time, about two button rows.
const ImGuiID BELOW_KEY = ImHashStr("arena_save/below_preview");
constexpr float ROWS_BELOW_GUESS = 100;
constexpr float MIN_WIDTH = 320;

// The floating window, placed and sized at first and resizable. It is never shorter than its body
// needs (within the main window), so the actions under the preview stay in reach; a main window too
// small for that scrolls the body. Always followed by ui::end_floating_window.
bool begin_window(std::string_view title, bool* open) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    float min_height = 0;
    if (ImGuiWindow* w = ImGui::FindWindowByName("###arena_save")) {
        const float room = vp->Pos.y + vp->Size.y - w->Pos.y - 8;
        min_height = std::min(w->StateStorage.GetFloat(MIN_HEIGHT_KEY, 0), std::max(room, 0.0f));
    }
    ui::FloatingWindow frame{title, "arena_save", ImVec2(vp->Pos.x + FIRST_POS.x, vp->Pos.y + FIRST_POS.y), true,
                             FIRST_SIZE};
    frame.min_size = ImVec2(MIN_WIDTH, min_height);
    return ui::begin_floating_window(frame, open);
}

// A text wrapping at the window's edge.
void line(std::string_view text, ImU32 colour, float size = 0) {
    theme::note_text(text);
    std::optional<theme::FontScope> font;
    if (size > 0) font.emplace(theme::Family::Proportional, size);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// A text after the last item of the row. A row of buttons or check boxes already sets its texts
// down by the frame padding, which puts a text of body size or smaller on the middle of the row.
void beside(std::string_view text, ImU32 colour, float size) {
    ImGui::SameLine();
    ui::text(text, colour, size);
}

void tooltip(std::string_view text) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    theme::note_text(text);
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// A checkbox whose text wraps at the window's edge; a click on the text ticks it too.
bool wrapped_checkbox(const char* id, std::string_view text, bool& value) {
    theme::note_text(text);
    bool changed = ImGui::Checkbox(id, &value);
    ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    if (ImGui::IsItemClicked()) {
        value = !value;
        changed = true;
    }
    return changed;
}

// The height of `rows` rows of `row_height` with the item spacing between them, at most `limit`.
float list_height(size_t rows, float row_height, float spacing, float limit) {
    if (rows == 0) return 1;
    return std::min(limit, float(rows) * (row_height + spacing) - spacing);
}

}  // namespace

bool App::ui_arena_window(ArenaSave& s, const ArenaFrame& f, ArenaActions& acts) {
    bool open = true;
    if (!begin_window(pick("從 Arena 存檔產生 cue", "Cues from Arena save"), &open)) {
        ui::end_floating_window();
        return open;
    }
    const Instant t = now();
    const bool live = live_in_force(s);
    ImGui::GetStateStorage()->SetFloat(MIN_HEIGHT_KEY, 0);  // until the preview says more

    // 1. The save row.
    ImGui::AlignTextToFramePadding();
    ui::text(pick("存檔", "Save file"), GREY);
    ImGui::SameLine();
    if (s.path) ui::text(s.path->filename().string());
    else ui::text(pick("（還沒選）", "(none chosen)"));
    ImGui::SameLine();
    if (ui::button(pick("選擇…", "Choose…"))) acts.choose = true;
    if (s.path) {
        ImGui::SameLine();
        if (ui::button(pick("重新讀取", "Reload"))) acts.reload = true;
        tooltip(pick("在 Arena 存檔（⌘S）之後按這個", "Press this after saving in Arena (⌘S)"));
    }
    if (s.reloaded_at && t - *s.reloaded_at < NOTICE_FOR) {
        ImGui::SameLine();
        ui::text(s.reloaded_by_hand ? pick("✓ 已重新讀取", "✓ Reloaded")
                                    : pick("✓ Arena 存檔有更新，已自動重新讀取", "✓ Arena save changed — reloaded automatically"),
                 MINT);
        // The notice goes on time.
        ctx->request_repaint_after(*s.reloaded_at + NOTICE_FOR - t);
    }

    // 2-4. The save's time, another composition open in Arena, the load error.
    if (s.saved_text) {
        line(live ? i18n::msg_save_time_live_deck(*s.saved_text, s.live_scan->deck) : i18n::msg_save_time_only(*s.saved_text),
             GREY, SMALL);
    }
    if (!composition_name.empty() && s.path && s.path->stem().string() != composition_name)
        line(i18n::msg_other_composition_open(composition_name), ORANGE, SMALL);
    if (s.error) line(*s.error, RED);

    // 5-6. Live reading.
    {
        const char* label = pick("目前的 deck 直接讀 Arena（不用存檔）", "Read the current deck straight from Arena (no save needed)");
        theme::note_text(label);
        if (ImGui::Checkbox(label, &s.use_live)) s.live_started_at.reset();
    }
    if (s.use_live) {
        if (s.live_scan) {
            // The wall-clock time at which the result arrived.
            const WallTime arrived = std::chrono::system_clock::now() -
                                     std::chrono::duration_cast<std::chrono::system_clock::duration>(t - s.live_at);
            beside(i18n::msg_deck_live(s.live_scan->deck, i18n::Num(s.live_scan->clips.size()),
                                       local_time_text(arrived, "%H:%M:%S")),
                   MINT, MEDIUM);
        } else if (!s.live_error) {
            beside(pick("讀取中…", "Reading…"), GREY, MEDIUM);
        }
        if (s.live_error) line(i18n::msg_live_read_failed(*s.live_error), ORANGE, SMALL);
        if (s.live_scan && !s.live_scan->skipped.empty())
            line(i18n::msg_skipped_no_length(s.live_scan->skipped), GREY, SMALL);
    }

    // 7. What Arena has that the save has not, and the other way round.
    if (f.diff) {
        std::string text = i18n::msg_unsaved_smpte_changes(f.diff->deck);
        for (const auto& c : f.diff->added) text += "\n" + i18n::msg_smpte_added_live(c.clip, c.layer, c.name);
        for (const auto& c : f.diff->removed) text += "\n" + i18n::msg_smpte_removed_live(c.clip, c.layer, c.name);
        line(text, ORANGE, MEDIUM);
    }

    // 8. Nothing to schedule.
    if (f.clips.empty()) {
        if (s.path && !s.error) line(pick("這個存檔裡沒有用 SMPTE 的 clip", "No SMPTE clips in this save"), GREY);
        ui::end_floating_window();
        return open;
    }

    // 9.1-9.2. The deck.
    ImGui::Separator();
    const std::vector<uint32_t> offer = decks_on_offer(f.clips);
    if (uint32_t settled = settle_deck(s.deck, offer); settled != s.deck) {
        s.deck = settled;
        s.ticked.clear();
    }
    const std::optional<uint32_t> live_deck = live ? std::optional(s.live_scan->deck) : std::nullopt;
    {
        ImGui::AlignTextToFramePadding();
        ui::text("Deck", GREY);
        ImGui::SameLine();
        const std::vector<std::string> choices = arena_deck_choices(offer, decks, live_deck);
        const std::string shown = deck_text(s.deck, decks, live_deck);
        theme::note_text(shown);
        for (const auto& c : choices) theme::note_text(c);
        ImGui::SetNextItemWidth(DECK_COMBO_WIDTH);
        if (ImGui::BeginCombo("##deck", shown.c_str())) {
            for (size_t i = 0; i < offer.size(); ++i) {
                ImGui::PushID(int(i));
                if (ImGui::Selectable(choices[i].c_str(), offer[i] == s.deck) && offer[i] != s.deck) {
                    s.deck = offer[i];
                    s.ticked.clear();
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }

    // 9.3-9.5. The columns to schedule.
    const std::vector<avc::SmpteClip> clips = deck_clips(f.clips, s.deck);
    line(pick("勾選要排的 column（同一首歌連續的幾段）", "Tick the columns to schedule (consecutive sections of one song)"),
         GREY, MEDIUM);
    {
        const std::vector<ColumnRow> rows = column_rows(clips, f.fps);
        theme::FontScope font(theme::Family::Proportional, MEDIUM);
        const float spacing = ImGui::GetStyle().ItemSpacing.y;
        ImGui::BeginChild("##columns",
                          ImVec2(0, list_height(rows.size(), ImGui::GetFrameHeight(), spacing, COLUMN_LIST_MAX_HEIGHT)));
        for (const ColumnRow& r : rows) {
            ImGui::PushID(int(r.column));
            bool on = s.ticked.count(r.column) > 0;
            theme::note_text(r.text);
            if (ImGui::Checkbox(r.text.c_str(), &on)) {
                if (on) s.ticked.insert(r.column);
                else s.ticked.erase(r.column);
            }
            ImGui::PopID();
        }
        ImGui::EndChild();
    }

    // 9.6. The plan's options.
    ImGui::Separator();
    wrapped_checkbox("##whole", pick("第一個勾選的 column 用「播放 column」整排觸發（該 column 各層 in 點相同時才整排，不同就各層在自己的 in "
                                     "點單獨觸發；其餘各層在下一段開始時單層接續）",
                                     "Fire the first ticked column as a whole column (only when all its layers share the same "
                                     "in point, otherwise each layer fires at its own in point; other layers hand off one by "
                                     "one as each next section starts)"),
                     s.whole_column);
    wrapped_checkbox("##clear", pick("每個 clip 播完就清除那一層（Arena 取消選取，這裡也不再顯示播放中）",
                                     "Clear each layer when its clip ends (deselected in Arena, and no longer shown as playing here)"),
                     s.clear_when_ended);

    // 9.7-9.10. The plan and its preview.
    const ArenaBatch batch = arena_batch(s, clips, decks, settings.cues, f.fps);
    ui::space(4);
    ui::text(i18n::msg_preview_count(i18n::Num(batch.cues.size()), f.fps));
    const ImGuiStyle& st = ImGui::GetStyle();
    // A row is a line of text and the space between rows.
    const float preview_content = float(batch.cues.size()) * (ImGui::GetTextLineHeight() + GRID_SPACING.y) + 1;
    const float preview_top = ImGui::GetCursorPosY();
    float preview_height;
    {
        // What follows the preview (the add row and the fill row, as high as they were drawn last)
        // stays in view below it.
        ImGuiStorage* kept = ImGui::GetStateStorage();
        const float below = std::max(PREVIEW_SHORTFALL, kept->GetFloat(BELOW_KEY, ROWS_BELOW_GUESS));
        const float limit = std::max(ImGui::GetContentRegionAvail().y - below, PREVIEW_MIN_HEIGHT);
        preview_height = std::min(preview_content, limit);
        ImGui::BeginChild("##preview", ImVec2(0, preview_height));
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(GRID_SPACING.x / 2, GRID_SPACING.y / 2));
        if (!batch.cues.empty() && ImGui::BeginTable("##plan", 5, ImGuiTableFlags_SizingFixedFit)) {
            // The label takes the width left and wraps in it, so a long one is read whole.
            for (int c = 0; c < 4; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed);
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthStretch);
            ImGuiListClipper clipper;
            clipper.Begin(int(batch.cues.size()));
            while (clipper.Step()) {
                for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                    const PreviewRow r = preview_row(batch.cues[size_t(i)], batch.listed[size_t(i)]);
                    const ImU32 colour = r.listed ? GREY : LIGHT;
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    ui::text(r.time, colour, theme::MONOSPACE_SIZE, theme::Family::Monospace);
                    ImGui::TableNextColumn();
                    ui::text(r.action, colour);
                    ImGui::TableNextColumn();
                    ui::text(r.target, colour);
                    ImGui::TableNextColumn();
                    ui::text(r.end, GREY, theme::MONOSPACE_SIZE, theme::Family::Monospace);
                    ImGui::TableNextColumn();
                    ImGui::PushTextWrapPos(0.0f);
                    ui::text(r.label, colour);
                    ImGui::PopTextWrapPos();
                }
            }
            ImGui::EndTable();
        }
        ImGui::PopStyleVar();
        ImGui::EndChild();
    }

    // 9.11. Add the new cues.
    ui::space(6);
    {
        const std::string label = i18n::msg_add_to_cue_list(i18n::Num(batch.fresh));
        theme::note_text(label);
        float width;
        {
            theme::StyleScope style(theme::TextStyle::Button);
            width = std::max(ADD_BUTTON_MIN.x, ImGui::CalcTextSize(label.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x);
        }
        ImGui::PushStyleColor(ImGuiCol_Button, MINT);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ui::blend(MINT, theme::STRONG, 0.2f));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, ui::blend(MINT, ADD_BUTTON_TEXT, 0.15f));
        ImGui::PushStyleColor(ImGuiCol_Text, ADD_BUTTON_TEXT);
        ImGui::BeginDisabled(batch.fresh == 0);
        if (ui::button(label.c_str(), ImVec2(width, ADD_BUTTON_MIN.y))) acts.add = batch.new_cues();
        ImGui::EndDisabled();
        ImGui::PopStyleColor(4);
        beside(i18n::msg_undo_batch_hint(menu::undo_shortcut()), GREY, SMALL);
    }

    // 9.12. End times for the cues already listed.
    ImGui::Separator();
    {
        std::vector<EndTimeUpdate> updates = arena_end_time_updates(settings.cues, f.clips, decks, f.fps);
        const std::string label = i18n::msg_fill_end_times_button(i18n::Num(updates.size()));
        ImGui::BeginDisabled(updates.empty());
        if (ui::button(label.c_str())) acts.fill = std::move(updates);
        ImGui::EndDisabled();
        tooltip(pick("依這個存檔，幫表上每一個「播放 column / 播放單一 clip」填上各層的播完時間",
                     "Using this save, fill in each layer's end time for every Play column / Play clip cue in the list"));
        beside(pick("表上 cue 的 deck/layer/格 要和存檔對得上", "Listed cues' deck/layer/slot must match the save"), GREY, SMALL);
    }

    // The rows under the preview, and the window's height with the preview at its least, for the
    // next frame.
    const float end = ImGui::GetCursorPosY() - st.ItemSpacing.y;
    ImGui::GetStateStorage()->SetFloat(BELOW_KEY, end - preview_top - preview_height);
    ImGui::GetStateStorage()->SetFloat(
        MIN_HEIGHT_KEY, end - preview_height + std::min(preview_content, PREVIEW_MIN_HEIGHT) + st.WindowPadding.y);
    ui::end_floating_window();
    return open;
}

}  // namespace app
