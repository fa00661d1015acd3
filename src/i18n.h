#pragma once
// Interface languages, fixed texts, translation tables and the message functions.
//
// Every user-visible text is written as a Traditional Chinese / English pair. Traditional Chinese
// is the key under which the other four languages find their translation. Fixed texts go through
// `pick`; texts with values go through a `msg_*` function, which formats the Chinese key first and
// re-fills the translated template from that text (`fill`).
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tc.h"

namespace i18n {

// The interface language, one byte. Its value is stored in the settings only as its code.
enum class Lang : uint8_t { ZhHant = 0, En = 1, ZhHans = 2, Ja = 3, Ko = 4, Vi = 5 };

inline constexpr size_t LANG_COUNT = 6;
inline constexpr std::array<Lang, LANG_COUNT> ALL_LANGS = {Lang::ZhHant, Lang::En, Lang::ZhHans,
                                                           Lang::Ja,     Lang::Ko, Lang::Vi};

// A scoped enum has no members, so `Lang::from_code` and `Lang::code` live here as free functions.
// Exact, case-sensitive: "zh", "en", "zh-Hans", "ja", "ko", "vi"; anything else is ZhHant.
Lang from_code(std::string_view code);
const char* code(Lang lang);
// A stored byte; 6 or more reads as ZhHant.
Lang from_byte(uint8_t value);

// The process-wide current language (relaxed loads and stores; nothing is published through it).
inline std::atomic<uint8_t> LANG{0};
Lang current();
void set_lang(Lang lang);

// The fixed text in the current language. Both arguments are literals that live for the whole run;
// the result is one of them or a text of a translation table (which lives for the whole run too).
const char* pick(const char* zh, const char* en);

// ---- Translation tables ----

// A key -> translation map whose texts live as long as the table.
struct Table {
    std::deque<std::string> texts;
    std::unordered_map<std::string_view, const char*> map;

    // The translation of `key` (exact bytes), or nullptr.
    const char* find(std::string_view key) const;
    size_t size() const { return map.size(); }
};

// The embedded documents of ZhHans, Ja, Ko and Vi, indexed by the language's value minus 2.
extern const std::array<std::string_view, 4> TRANSLATIONS;

// One table from one document: a JSON object of strings. Anything else gives an empty table.
Table load_table(std::string_view document);

// The table of a translated language, built on its first use (once, whatever the threads).
// ZhHant and En have no table: an empty one is returned.
const Table& table(Lang lang);
// How many times the table of `lang` has been built in this run (0 or 1).
int table_builds(Lang lang);

// One registered text: the Traditional Chinese key and its English form (for a message key, its
// English template). Every key of the translation documents is here, and nothing else.
struct Key {
    const char* zh;
    const char* en;
};
std::span<const Key> registered_keys();

// ---- Template re-filling ----

// One piece of a parsed template: a literal (with "{{" / "}}" already undoubled, never empty) or a
// placeholder with both braces, as a view into the template.
struct Seg {
    enum class Kind : uint8_t { Lit, Arg };
    Kind kind;
    std::string lit;
    std::string_view arg;

    friend bool operator==(const Seg&, const Seg&) = default;
};

std::vector<Seg> parse_template(std::string_view tmpl);
// The name of a placeholder such as "{e}" or "{f:?}"; none for "{}", "{0}", "{:?}".
// An unclosed placeholder ("{ab") is named by everything after its "{".
std::optional<std::string_view> placeholder_name(std::string_view placeholder);
// The translation filled with the values read back out of `formatted`, which was made from `key`.
std::optional<std::string> fill(std::string_view key, std::string_view formatted, std::string_view translation);

// The translated text of a message in `lang`, or none (no entry, or the values did not fit).
std::optional<std::string> translate(Lang lang, std::string_view key, std::string_view chinese);

// A message in the current language: the Chinese text, the English text (formatted by `english`
// only when needed, at most once) or the re-filled translation, with the usual fallbacks.
template <class F>
std::string tr(std::string_view key, std::string chinese, F&& english) {
    Lang lang = current();
    if (lang == Lang::ZhHant) return chinese;
    if (lang != Lang::En) {
        if (auto t = translate(lang, key, chinese)) return std::move(*t);
        if (lang == Lang::ZhHans) return chinese;
    }
    return english();
}

// The lane prefix of log lines: "" for lane index 0 (LTC 1), "LTC 2 · " for lane index 1.
const char* lane_prefix(size_t lane_index);

// ---- Message functions ----
// Values are taken in the order of the English template. Texts (paths, errors, names) are taken as
// given; whole numbers are written in decimal; fade times in their shortest decimal form.
using Text = std::string_view;
using Num = int64_t;

// Show model and persistence
std::string msg_cannot_read(Text path, Text e);
std::string msg_cannot_write(Text path, Text e);
std::string msg_not_json(Text e);
std::string msg_unreadable_entry(Text e);
std::string msg_unreadable_project(Text e);
std::string msg_settings_unreadable_defaults(Text e);
std::string msg_imported_old_version(Num n);
std::string msg_settings_unreadable_backed_up(Text e);
std::string msg_settings_file_unreadable_backed_up(Text f, Text e);
std::string msg_cannot_write_file(Text e);
std::string msg_cannot_read_file(Text e);

// Audio inputs and WAV test source
std::string msg_input_device_not_found(Text name);
std::string msg_device_config_unreadable(Text e);
std::string msg_audio_input_open_failed(Text e);
std::string msg_audio_input_start_failed(Text e);
std::string msg_unsupported_sample_format(Text f);  // short name: "I16", "F32", ...
std::string msg_file_source(Text f);
std::string msg_unsupported_wav_format(Num format, Num bits);

// Arena web-server client
std::string msg_cannot_resolve_error(Text host, Text e);
std::string msg_arena_webserver_unreachable(Text host, Num port, Text e);
std::string msg_request_send_failed(Text e);
std::string msg_response_read_failed(Text e);
std::string msg_cannot_resolve(Text host);
std::string msg_arena_status(Text status);

// Cue engine. `why` is "LTC" or pick("手動", "Manual").
std::string msg_log_clear(Text why, Text label);
std::string msg_log_clear_layer(Text why, Text label, Num layer);
std::string msg_fade_in_suffix(float seconds);
std::string msg_fade_out(float fade_out);
std::string msg_deck_list_not_loaded(Num n, Text name);
std::string msg_deck_name_not_found(Text name, Num n);
std::string msg_deck_switched_early(Text deck_name, Num left, Text next_label);
std::string msg_loss_backup_clip(Num l, Num c);

// Worker and free play. `prefix` is the lane prefix (see `lane_prefix`).
std::string msg_restored_clips_smpte(Num n);
std::string msg_fps_mismatch(Text prefix, Num f, Num g);
std::string msg_timecode_in(Text prefix, const tc::Tc& tc, bool drop_frame);
std::string msg_address_not_found(Text host, Num port);
std::string msg_clips_back_to_smpte(Num n);
std::string msg_osc_send_failed(Text e);
std::string msg_free_play_switched(Text prefix, Num n, Num input);
std::string msg_free_play_read_failed(Text prefix, Text e);

// Listening control. Channels are counted from 1.
std::string msg_listening(Text name, Num sample_rate, Num channels, Num ch);
std::string msg_listening_ltc2_device(Text name, Num ch2);
std::string msg_ltc2_audio_open_failed(Text e);
std::string msg_audio_open_failed(Text e);
std::string msg_listening_ltc2_channel(Num ch2);

// Arena composition and live-state import
std::string msg_arena_not_json(Text e);
std::string msg_reply_port_in_use(Num reply_port, Text e);
std::string msg_arena_osc_no_answer(Num reply_port);
std::string msg_column_whole(Num first);
std::string msg_clear_when_ended(Text clip_name);
std::string msg_ends_at(Text t);
std::string msg_layer_slot(Num layer, Num slot);
std::string msg_already_listed(Text label);
std::string msg_deck_live(Num deck, Num clips, Text time);  // time as "%H:%M:%S"
std::string msg_source_save(Text base);
std::string msg_source_live(Text base);
std::string msg_add_to_cue_list(Num n);
std::string msg_fill_end_times_button(Num n);
std::string msg_deck_names_status(Text short_names);
std::string msg_deck_names_read(Num n);
std::string msg_save_time_live_deck(Text t, Num d);
std::string msg_save_time_only(Text t);
std::string msg_other_composition_open(Text name);
std::string msg_live_read_failed(Text e);
// Joined with "、" in the Chinese text and ", " in the English one.
std::string msg_skipped_no_length(std::span<const std::string> names);
std::string msg_unsaved_smpte_changes(Num deck);
std::string msg_smpte_added_live(Num column, Num layer, Text clip_name);
std::string msg_smpte_removed_live(Num column, Num layer, Text clip_name);
std::string msg_preview_count(Num n, Num fps);

// Application shell
std::string msg_header_ltc2_channel(Num ch);
std::string msg_log_file_open_failed(Text e);
// fps: none for the automatic setting; ltc2_channel: none while the second input is off.
std::string msg_session_header(Text proj, Num cues, Text host, Num port, std::optional<Num> fps, Num ch,
                               std::optional<Num> ltc2_channel, Num deck_wait_ms, Num lookahead);
std::string msg_test_mode_file(Text path);
std::string msg_project_file_missing(Text path);
std::string msg_settings_save_failed(Text e);
std::string msg_duplicate_deck_names(std::span<const std::string> names);  // joined with "、"
std::string msg_deck_list_failed(Text e);
std::string msg_deck_list_read(Num n, std::span<const std::string> labels);  // joined with "、"
std::string msg_cues_imported(Num n, Text undo);
std::string msg_import_failed(Text e);
std::string msg_exported_to(Text path);
std::string msg_end_times_filled(Num n, Text undo);
std::string msg_cues_added_from_save(Num n, Text undo);
std::string msg_auto_backup_failed(Text e);
std::string msg_saved(Text path);
std::string msg_save_failed(Text e);
std::string msg_backup_restored(Text stamp, Text undo);
std::string msg_restore_failed(Text e);
std::string msg_open_failed(Text e);
std::string msg_project_opened(Text path, Num cues);
std::string msg_installing_version(Text version);
std::string msg_update_failed(Text d);
std::string msg_update_no_permission(Text dir);

// Main window
std::string msg_drag_value_hint(Text hint);
std::string msg_layers_clear(Num n);
std::string msg_channel(Num ch);
std::string msg_channel_missing(Num ch);
std::string msg_more_targets(Num extra);
std::string msg_also_sending_to(std::span<const std::string> targets);  // one per line
std::string msg_input_file(Text name);
std::string msg_cue_count(Num n);
std::string msg_redo_label(Text shortcut);
std::string msg_undo_label(Text shortcut);
std::string msg_undo_after_delete(Text undo);
std::string msg_undo_batch_hint(Text undo);
std::string msg_device_system_default(Text name);
std::string msg_system_default_named(Text name);
std::string msg_device_channels(Text name, Num channels);
std::string msg_device_not_connected(Text name);
std::string msg_update_badge(Text version);
std::string msg_log_files_hint(Num kept);
// name: the project's display name; none gives pick("未命名", "Untitled").
std::string msg_backups_title(std::optional<Text> name);
std::string msg_unsaved_changes_title(Text name);
std::string msg_no_timecode(Num ms);
std::string msg_ltc2_no_timecode(Num ms);
std::string msg_layer_ends(Num layer, Text t);
std::string msg_fps_warning(Num f, Num g);
std::string msg_frames_beyond_fps(Num bad, Num f);
std::string msg_frames_early(Num n);
std::string msg_frames_late(Num n);
std::string msg_deck_number_only(Num deck);
std::string msg_deck_name_missing_hint(Text name, Num deck);
std::string msg_deck_by_name_hint(Text name);

// Updater window
std::string msg_current_version(Text cur);
std::string msg_downloading_version(Text version);
std::string msg_version_ready(Text version);

}  // namespace i18n
