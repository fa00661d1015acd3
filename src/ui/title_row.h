#pragma once
// The title row of the main view: the show's name, its saved state and the top bar with the
// toggles, the show-lock label and the now-playing line. What it shows and what a click does,
// decided without a window.
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model.h"
#include "theme.h"
#include "ui/edits.h"
#include "ui/text_fit.h"
#include "ui/widgets.h"

namespace ui {

inline constexpr float TITLE_ROW_HEIGHT = 36;
inline constexpr float NAME_SIZE = 20;
inline constexpr float SAVED_STATE_SIZE = 15;
inline constexpr float TITLE_GAP = 14;  // between the saved state and the top bar
inline constexpr float TOP_BAR_SPACING = 4;
inline constexpr float TOGGLE_SIDE = 30;
inline constexpr float LOCK_LABEL_SIZE = 12.5f;
inline constexpr float UPDATE_BADGE_SIZE = 12.5f;
inline constexpr float NOW_PLAYING_SIZE = 24;
inline constexpr float NOW_PLAYING_SPACING = 8;
inline constexpr ImU32 SAVED_GREEN = theme::rgb(0x4ade80);
inline constexpr ImU32 UNSAVED_YELLOW = theme::rgb(0xfbbf24);

// The show's name: the project file's stem, or "Untitled".
std::string show_name(const std::optional<std::string>& project);

struct SavedState {
    std::string_view text;  // empty: nothing is shown
    ImU32 colour = 0;

    friend bool operator==(const SavedState&, const SavedState&) = default;
};
// `hash` is asked only when the saved hash is there to compare with.
SavedState saved_state(bool has_project, bool cues_empty, std::optional<uint64_t> saved_hash,
                       const std::function<uint64_t()>& hash);

// The five toggles of the top bar, from the right edge leftwards.
enum class Toggle : uint8_t { Lock, OnTop, Log, CueTools, Input };
inline constexpr Toggle TOGGLES[] = {Toggle::Lock, Toggle::OnTop, Toggle::Log, Toggle::CueTools, Toggle::Input};

struct ToggleLook {
    Icon icon;
    ImU32 accent;
    bool selected;
    const char* hover;
};
// `locked` is the show lock as the view saw it when the frame began.
ToggleLook toggle_look(Toggle t, const model::Settings& s, bool locked);
// A click: flips the toggle's setting (the lock through the record) and says what follows.
Effects click_toggle(Toggle t, model::Settings& s, bool locked);

// The playing cues in list order, each by its label, or by its time when the label is empty.
std::vector<std::string> playing_names(const std::vector<model::Cue>& cues, const std::vector<std::string>& playing);
// "▶ " and the names joined by " + ", the names and the arrow in orange, the joins in the text colour.
std::vector<Piece> now_playing_line(const std::vector<std::string>& names);

}  // namespace ui
