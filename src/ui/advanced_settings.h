#pragma once
// The advanced settings window and its editors (loss and return actions, further Arena machines):
// what they show and what an edit writes, decided without a window. The drawing is in
// ui/advanced_window.cpp and ui/loss_editors.cpp.
#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model.h"

namespace ui {

// ---- Number fields ----

// A number field's range and drag speed (value per point dragged); speed 0: typed only.
struct NumberLimits {
    int64_t min;
    int64_t max;
    float speed;
};

inline constexpr NumberLimits DECK_DELAY_MS{0, 1000, 1.0f};
inline constexpr NumberLimits LOOKAHEAD_FRAMES{-10, 10, 0.1f};
inline constexpr NumberLimits LOSS_TIMEOUT_MS{100, 5000, 5.0f};
inline constexpr NumberLimits ARENA_PORT{1, 65535, 0.0f};  // every port: web server, OSC replies, OSC
inline constexpr NumberLimits BACKUP_LAYER{1, 99, 0.1f};
inline constexpr NumberLimits BACKUP_SLOT{1, 999, 0.1f};

// The value a field keeps: within its range.
int64_t clamp_number(const NumberLimits& limits, int64_t value);
// What a number field shows: the value and its suffix ("60 ms", "-3 fr").
std::string number_text(int64_t value, std::string_view suffix);
// The field's printf format for a 64-bit value with the suffix ("%lld ms"; a "%" in it doubled).
std::string number_format(std::string_view suffix);

// ---- Window layout ----

inline constexpr float FIELD_WIDTH = 240;                     // W: the loss and return combo boxes
inline constexpr float OSC_FIELD_WIDTH = FIELD_WIDTH + 220;   // the custom OSC lines
inline constexpr float ADDRESS_FIELD_WIDTH = FIELD_WIDTH + 60;
inline constexpr float TEXT_FIELD_HEIGHT = 26;
inline constexpr float HOST_FIELD_WIDTH = 150;
inline constexpr float TARGET_PORT_WIDTH = 72;
inline constexpr float TARGET_NAME_WIDTH = 150;
inline constexpr float NUMBER_FIELD_WIDTH = 96;  // the grid's own number fields
inline constexpr float SMALL_NUMBER_WIDTH = 64;  // the backup clip's layer and slot
inline constexpr float SETTINGS_MAX_WIDTH = 820;
inline constexpr float GRID_MIN_COLUMN = 150;
inline const ImVec2 GRID_SPACING{18, 6};
inline constexpr float LOCK_NOTE_SIZE = 12;
inline constexpr float REMOVE_SIZE = 18;
inline constexpr float NEEDS_IP_SIZE = 12;

// The scroll area's height limit: max(H − 140, 240) for a content area H points high.
float settings_scroll_height(float content_height);

// The "Clear all" address the "Default" button puts back.
inline constexpr std::string_view DEFAULT_CLEAR_ADDRESS = "/composition/disconnectall";
// "Default" is offered while the address differs from it, byte for byte.
bool default_address_offered(std::string_view address);

// The show-log files the show log keeps, as the hint after "Open log folder" says.
inline constexpr int64_t LOG_FILES_KEPT = 10;

// ---- Loss and return editors ----

// The loss actions in the order the combo box lists them.
std::span<const model::LossAction> loss_menu();
std::span<const model::RecoverAction> recover_menu();
// Their names in the current language.
const char* loss_name(model::LossAction a);
const char* recover_name(model::RecoverAction a);

// What the loss editor shows for a selection, besides the combo box.
struct LossLayout {
    const char* beside = nullptr;  // the hint behind the combo box
    bool backup_fields = false;    // "layer" n "slot" n (behind the combo box)
    const char* below = nullptr;   // the hint under the row
    bool osc_field = false;        // the custom OSC line under the row
};
LossLayout loss_layout(model::LossAction selection);

struct RecoverLayout {
    const char* beside = nullptr;
    bool osc_field = false;
};
RecoverLayout recover_layout(model::RecoverAction selection);

// The value to store after the combo box gave `selection`: none when it is the action already in
// effect (an unset action that counts as Custom stays unset when Custom is chosen).
std::optional<model::LossAction> loss_to_store(const model::Options& o, model::LossAction selection);
std::optional<model::RecoverAction> recover_to_store(const model::Options& o, model::RecoverAction selection);

// The hover text of both custom OSC fields: how to write a line, where to find an address.
std::string osc_help_text();
inline constexpr const char* LOSS_OSC_PLACEHOLDER = "/composition/layers/3/clips/1/connect 1";
inline constexpr const char* RECOVER_OSC_PLACEHOLDER = "/composition/… 1";

// ---- Further Arena machines ----

inline constexpr const char* HOST_PLACEHOLDER = "192.168.1.20";
inline constexpr const char* REMOVE_LABEL = "×";

// "Needs an IP": the host, trimmed, is not empty and not an IPv4 or IPv6 address in its standard
// text form (the worker sends only to such addresses; names are not looked up).
bool needs_ip(std::string_view host);
// The entry "+ Add Arena" appends: enabled, no host, port 7000, no name.
model::Target new_target();
// Removes the entry at `index` (the later ones move up); false when there is none.
bool remove_target(std::vector<model::Target>& targets, size_t index);

}  // namespace ui
