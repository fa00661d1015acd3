#pragma once
// The application record: the live settings and everything the window needs between frames.
// One per process, owned by the GUI runner and touched only on the main thread.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <filesystem>
#include <functional>
#include <map>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "app_arena_save.h"
#include "arena.h"
#include "audio.h"
#include "fit.h"
#include "fsutil.h"
#include "guide.h"
#include "i18n.h"
#include "menu.h"
#include "model.h"
#include "platform/file_dialog.h"
#include "platform/folder_opener.h"
#include "platform/gui.h"
#include "platform/process.h"
#include "project.h"
#include "tc.h"
#include "thread.h"
#include "updater.h"
#include "worker.h"

namespace ui {
struct Effects;
struct Row;
struct DialogKeys;
}  // namespace ui

namespace app {

// ---- Start-up ----

// The command line.
struct Args {
    std::optional<std::string> wav;       // --wav: a WAV file as the LTC source (test mode)
    std::optional<std::string> settings;  // --settings: this settings file instead of the data folder's
    bool listen = false;                  // --listen: start listening at launch
};

// The arguments after the program name; none when the usage text is due. A later repeat of an option
// replaces the earlier value, and a value is taken as it stands, even when it looks like an option.
std::optional<Args> parse_args(std::span<const std::string_view> args);

// The usage text, four lines, the same in every language.
std::string_view usage_text();
// Writes the usage text to standard error and ends the process with status 2.
[[noreturn]] void usage();

// The embedded icon (PNG).
std::span<const uint8_t> icon_png();
// The one window: title, sizes and the decoded icon.
platform::WindowDesc window_desc();

// ---- Timers (plain logic, tested with a fake clock) ----

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

namespace timers {

inline constexpr Clock::duration SETTINGS_DEBOUNCE = std::chrono::milliseconds(300);
inline constexpr Clock::duration BACKUP_INTERVAL = std::chrono::seconds(60);
inline constexpr Clock::duration FIRST_UPDATE_CHECK = std::chrono::seconds(5);
inline constexpr Clock::duration UPDATE_INTERVAL = std::chrono::hours(12);
inline constexpr Clock::duration STATUS_HOLD = std::chrono::milliseconds(400);
inline constexpr Clock::duration METER_HOLD = std::chrono::milliseconds(120);
inline constexpr float METER_DECAY = 0.85f;

// More than `d` has passed since `t`; a clock reading earlier than `t` is never due.
bool elapsed_more(Instant t, Instant now, Clock::duration d);

// The settings are written 0.3 s after the last change.
bool settings_save_due(std::optional<Instant> dirty_at, Instant now);

enum class BackupStep : uint8_t { Nothing, Baseline, Write };
// Frame 1 takes the baseline; later a changed show is backed up once 60 s have passed since the
// last backup or the last failed try.
BackupStep backup_step(uint64_t hash, uint64_t backup_hash, std::optional<Instant> backup_at, Instant now);

struct UpdateCheckStep {
    bool start = false;
    Clock::duration repaint_after{};
};
// The automatic update check: first once the GUI has run 5 s, then every 12 h; never while listening.
UpdateCheckStep update_check_step(std::optional<Instant> last_check, double input_time, bool listening, Instant now);

// One frame of a level meter: the peak since the last frame, the shown level and its last peak instant.
void meter_step(float peak, float& shown, Instant& at, Instant now);

// The short hold after a restart of listening: lanes still waiting show the kept status, an empty
// playing list shows the kept one. True while holding (the frame asks for a repaint in 50 ms);
// the kept status is dropped once the hold is over.
bool hold_status(worker::Shared& copy, std::optional<worker::Shared>& snap, Instant snap_at, Instant now);

// The cue the table scrolls to when the playing cues changed: the first one in list order that
// is newly playing.
void scroll_step(const std::vector<model::Cue>& cues, const std::vector<std::string>& playing,
                 std::vector<std::string>& playing_seen, std::optional<std::string>& scroll_to);

}  // namespace timers

// ---- Documents ----

// An action that may lose unsaved work: it passes the guard (App::request_action) first.
struct PendingAction {
    struct Quit {
        friend bool operator==(Quit, Quit) = default;
    };
    struct New {
        friend bool operator==(New, New) = default;
    };
    struct Open {  // choose the file with the open dialog
        friend bool operator==(Open, Open) = default;
    };
    struct OpenPath {  // an entry of the recent list
        std::string path;
        friend bool operator==(const OpenPath&, const OpenPath&) = default;
    };
    struct InstallUpdate {
        friend bool operator==(InstallUpdate, InstallUpdate) = default;
    };
    using Kind = std::variant<Quit, New, Open, OpenPath, InstallUpdate>;

    Kind kind;

    template <class T>
        requires std::is_constructible_v<Kind, T>
    PendingAction(T k) : kind(std::move(k)) {}
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(kind);
    }
    friend bool operator==(const PendingAction&, const PendingAction&) = default;
};

// The one modal dialog that can be open.
struct Modal {
    struct DeleteCue {
        std::string id;
        friend bool operator==(const DeleteCue&, const DeleteCue&) = default;
    };
    struct UnsavedChanges {  // the action waits for the answer
        PendingAction action;
        friend bool operator==(const UnsavedChanges&, const UnsavedChanges&) = default;
    };
    struct ShowLockQuit {
        friend bool operator==(ShowLockQuit, ShowLockQuit) = default;
    };
    using Kind = std::variant<DeleteCue, UnsavedChanges, ShowLockQuit>;

    Kind kind;

    template <class T>
        requires std::is_constructible_v<Kind, T>
    Modal(T k) : kind(std::move(k)) {}
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(kind);
    }
    friend bool operator==(const Modal&, const Modal&) = default;
};

// A dialog's answer for one frame; the host carries it out.
struct ModalChoice {
    struct None {
        friend bool operator==(None, None) = default;
    };
    struct Close {  // Cancel, OK, Escape, a click on the backdrop
        friend bool operator==(Close, Close) = default;
    };
    struct Delete {
        std::string id;
        friend bool operator==(const Delete&, const Delete&) = default;
    };
    struct SaveThen {  // save, then the waiting action
        PendingAction action;
        friend bool operator==(const SaveThen&, const SaveThen&) = default;
    };
    struct DiscardThen {  // the waiting action without saving
        PendingAction action;
        friend bool operator==(const DiscardThen&, const DiscardThen&) = default;
    };
    struct ReleaseLock {
        friend bool operator==(ReleaseLock, ReleaseLock) = default;
    };
    using Kind = std::variant<None, Close, Delete, SaveThen, DiscardThen, ReleaseLock>;

    Kind kind = None{};

    ModalChoice() = default;
    template <class T>
        requires std::is_constructible_v<Kind, T>
    ModalChoice(T k) : kind(std::move(k)) {}
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(kind);
    }
    friend bool operator==(const ModalChoice&, const ModalChoice&) = default;
};

// The answer the host acts on: the body's, else Close when the user clicked the backdrop or pressed
// Escape (`dismissed`); a delete dialog whose cue is gone only ever closes.
ModalChoice settle_modal_choice(ModalChoice body, bool dismissed, bool cue_gone);

// Undo and redo from the runner's key queue: Ctrl+Shift+Z and Ctrl+Y redo, Ctrl+Z undoes (Shift is
// tested first). The first match is taken out of `keys`; none when no key asks.
enum class UndoKey : uint8_t { Undo, Redo };
std::optional<UndoKey> take_undo_key(std::vector<platform::KeyEvent>& keys);

// What a file dialog (or the file read behind it) hands to a later frame.
struct DialogResult {
    struct ImportText {  // the whole text of the chosen cue file, not yet parsed
        std::string text;
    };
    struct Exported {
        std::string path;
    };
    struct Open {
        std::string path;
    };
    struct SaveAs {
        std::string path;
    };
    struct ArenaSave {  // an Arena composition file for the import window
        std::string path;
    };
    struct Error {  // a whole message in the current language
        std::string text;
    };
    using Kind = std::variant<ImportText, Exported, Open, SaveAs, ArenaSave, Error>;

    Kind kind;
};

// A backup chosen in the backups window: the host restores it (App::restore_backup).
struct BackupPick {
    std::filesystem::path path;
    std::string stamp;  // the file's stem: the time it was written

    friend bool operator==(const BackupPick&, const BackupPick&) = default;
};

// The receiving end of a dialog's one-result channel: its sender sends at most once, then goes.
using DialogRx = worker::Receiver<DialogResult>;

// The project file extension as Save As gives it: kept when exactly "brlx", else set to it.
std::string with_project_extension(std::string_view path);

// ---- Cue list edits ----

// One change to one field of one cue, made in the cue table and applied after it is drawn.
struct CueEdit {
    struct Number {  // the number text
        std::string text;
    };
    struct Time {  // a committed timecode field, trimmed; the list is sorted again
        std::string text;
    };
    struct Lane {  // the LTC input, 1 or 2
        uint8_t ltc = 1;
    };
    struct Colour {  // the group colour, 0 for none
        uint8_t color = 0;
    };
    struct Act {
        model::Action action = model::Action::Column;
    };
    struct Deck {  // number and name together, as the deck picker sets them
        uint32_t deck = 1;
        std::string name;
    };
    struct Layer {
        uint32_t layer = 1;
    };
    struct Column {  // the column or clip slot
        uint32_t column = 1;
    };
    struct End {  // the end time of one layer; an empty text removes that layer's ends
        uint32_t layer = 1;
        std::string time;
    };
    struct Fades {  // fade seconds, from the field `field` (0 fade-in, 1 fade-out)
        uint8_t field = 0;
        std::optional<float> in;
        std::optional<float> out;
        bool reset = false;  // chosen from the reset menu, not dragged or typed
    };
    struct Hold {
        bool on = false;
    };
    struct Label {
        std::string text;
    };
    struct Skip {
        bool on = false;
    };
    struct Lock {
        bool on = false;
    };
    using Kind = std::variant<Number, Time, Lane, Colour, Act, Deck, Layer, Column, End, Fades, Hold, Label, Skip, Lock>;

    Kind kind;

    template <class T>
        requires std::is_constructible_v<Kind, T>
    CueEdit(T k) : kind(std::move(k)) {}
};

// What happened in the cue table while it was drawn; the panel applies the frame's events in
// order after the table. Those about a cue name it by id, never by row: an earlier event of the
// same frame may have sorted the list again.
struct RowEvent {
    struct Fire {
        std::string id;
    };
    struct Capture {  // the cue's time set to its input's current timecode
        std::string id;
    };
    struct Delete {  // asks first (the delete dialog)
        std::string id;
    };
    struct Edit {
        std::string id;
        CueEdit edit;
    };
    // One go at a field began or ended (typing in it, a drag), named by the undo key of its
    // edits; one that ends with the list as it began leaves the undo history as it was (Escape
    // takes typing back).
    struct GestureBegin {
        std::string key;
    };
    struct GestureEnd {
        std::string key;
    };
    using Kind = std::variant<Fire, Capture, Delete, Edit, GestureBegin, GestureEnd>;

    Kind kind;

    template <class T>
        requires std::is_constructible_v<Kind, T>
    RowEvent(T k) : kind(std::move(k)) {}
};

// The undo key of an edit: its field's prefix and the cue's id ("label:<id>", "fade1:<id>").
std::string undo_key(const CueEdit& edit, std::string_view id);
// The cue of the list with this id; null when there is none.
model::Cue* find_cue(std::vector<model::Cue>& cues, std::string_view id);
// Puts the edit into the cue; false when the cue already held it.
bool apply_edit(model::Cue& cue, const CueEdit& edit);
// A locked row takes no edit but its own unlocking (the show lock holds every row, the lock too).
bool edit_reaches(const model::Cue& cue, const CueEdit& edit);
// The edit sorts the list again (a committed timecode).
bool edit_sorts(const CueEdit& edit);
// The edit is complete in itself and closes the history's merge window (clicks and commits,
// unlike typing and dragging, which close it when the gesture ends).
bool edit_ends_merge(const CueEdit& edit);
// The cue "+ Blank" and "+ Current timecode" add at `time`: deck, layer, hold and action of the
// last cue (clear-everything becomes play-column) and its column plus one; defaults otherwise.
model::Cue cue_to_add(const std::vector<model::Cue>& cues, std::string time);
// "HH:MM:SS:FF", with ";" before the frames for drop-frame timecode.
std::string timecode_text(const tc::Tc& t, bool drop_frame);

// ---- The record ----

// ---- Persistence as the record uses it ----

struct LoadedSettings {
    model::Settings settings;
    std::optional<std::string> note;  // a line for the log: the file was damaged or migrated
};
// The settings from `file`, else from the data folder; defaults (and a note) instead of failing.
LoadedSettings load_settings_file(const std::optional<std::string>& file);
fsutil::Status save_settings_file(const model::Settings& settings, const std::optional<std::string>& file);
// The content hash of the show the settings hold.
uint64_t show_hash(const model::Settings& settings);
// A time-stamped copy of the show under `root`; none when the newest one already holds it.
fsutil::Result<std::optional<std::filesystem::path>> write_backup_file(const std::filesystem::path& root,
                                                                       const model::Settings& settings);

// Body of the audio-input list thread: lists the inputs, sends the list, asks for a repaint.
void list_inputs_job(worker::Sender<std::vector<audio::DeviceInfo>> tx, std::shared_ptr<platform::Waker> ctx,
                     audio::Backend& backend);

// Body of the deck-list read thread: reads Arena's composition, sends the result, asks for a repaint.
void arena_info_job(std::string host, uint16_t port, worker::Sender<arena::InfoResult> tx,
                    std::shared_ptr<platform::Waker> ctx);
// "{number} {name}" per deck, for the log line of a read.
std::vector<std::string> deck_labels(const std::vector<arena::Deck>& decks);

// The show log's first line: program, version, system and the local start time.
std::string log_header(std::chrono::system_clock::time_point now);

class App final : public platform::Application {
public:
    using ClockFn = std::function<Instant()>;

    // Builds the record once the window exists (the order matters: see app_record.cpp).
    static std::unique_ptr<App> create(platform::Gui& gui, Args args, ClockFn clock = &Clock::now,
                                       audio::Backend* backend = nullptr);
    // Saves pending settings, stops the worker, closes the show log, stops the inputs.
    ~App() override;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    void raw_input_hook(platform::Gui& gui, platform::Frame& frame, ImGuiIO& io) override;
    void update(platform::Gui& gui, platform::Frame& frame) override;
    void draw_data_hook(ImDrawData& data) override;
    bool redraw_now() const override;
    std::array<float, 4> clear_color() const override;

    // ---- Listening ----
    bool listening() const { return ltc1_source.has_value(); }
    void start_listening();
    void stop_listening();
    void restart_listening();
    model::Options worker_options() const { return settings.opts.clone(); }
    void push_options();
    void post_log(std::string text, bool error);

    // ---- Settings and the show ----
    void mark_settings_changed() { settings_dirty_at = now(); }
    void save_settings();
    // Beside the --settings file, else in the data folder; none without either.
    std::optional<std::filesystem::path> logs_dir() const;
    // A project is open and differs from its saved state (an untitled show never counts).
    bool project_dirty() const;
    // Kept with the show it was computed from: most frames ask again for an unchanged show, and
    // comparing a show is far cheaper than writing and hashing it.
    uint64_t show_hash() const;
    void auto_backup();

    // ---- Documents (app_doc.cpp, app_dialogs.cpp) ----
    // The settings hold a saved hash equal to the show's: nothing to lose.
    bool show_unchanged() const;
    // Runs the action, or opens the dialog that asks first (the show lock, unsaved changes).
    void request_action(PendingAction action);
    void run_action(PendingAction action);
    void save();
    void save_as();
    void save_to(const std::string& path);
    void open_path(const std::string& path);
    // The reset after a show was opened or created.
    void after_load();
    void undo();
    void redo();
    void set_show_lock(bool on);
    // Beside the --settings file, else in the data folder; none without either.
    std::optional<std::filesystem::path> backups_root() const;
    void refresh_backups();
    // Checks the show lock itself: the request may have been made before the lock went on.
    void restore_backup(const project::Backup& backup);
    // A fresh one-result channel replaces dialog_rx (an older result still in it is dropped) and
    // holds `result`, or nothing for a cancelled dialog; a later frame takes it.
    void deliver_dialog(std::optional<DialogResult> result);
    // The native open and save dialogs (none: cancelled). Neither opens once a quit has been let
    // through; from the moment one opens, quit requests wait until the frame has applied its answer.
    std::optional<std::string> ask_open_file(const platform::FileDialog& d);
    std::optional<std::string> ask_save_file(const platform::FileDialog& d);
    void export_cues_to_file();
    void import_cues_from_file();
    // The recent list, as the menu uses it: nothing while the show lock is on or a modal is open.
    void open_recent(size_t index);
    void clear_recent();
    // A change of the cue list, the list before it kept aside: one undo step under `key` when the
    // list differs, sorted, sent to the worker, settings marked changed.
    void commit_cues(const std::vector<model::Cue>& before, std::string_view key);
    // Under the show lock: posts why nothing changes and answers true.
    bool refuse_locked();

    // ---- The cue list (app_cues.cpp, ui/cue_*.cpp) ----
    // The cue list panel in the region the main view gives it.
    void ui_cue_panel(const worker::Shared& status);
    void ui_cue_header(const worker::Shared& status);  // the title, the show-lock note, the toolbar
    // A new cue at `time` (see cue_to_add); refused under the show lock.
    void add_cue(std::string time);
    // The table's events of one frame, in order; `status` gives the current timecodes of a capture.
    void apply_row_events(const std::vector<RowEvent>& events, const worker::Shared& status);

    // ---- Updates (app_updater.cpp) ----
    // Starts a check on its own thread, unless one runs or an update waits to be installed.
    void start_update_check();
    // A check asked for by the user (the window's "Check now", the menu): it also restarts the
    // automatic timer's period and clears the window's note.
    void request_update_check();
    // The Install action: the downloaded update, unless the show lock or listening holds it back.
    void install_update();
    // What the Software Update window reported this frame; the host acts on it after drawing.
    struct UpdateReport {
        bool closed = false;
        bool install = false;
        bool check = false;
        bool website = false;
    };
    void apply_update_report(const UpdateReport& report);
    // The Software Update window's body (ui/update_window.cpp): the updater's state and manifest as
    // copied for this frame, why installing is held back, whether a check runs; clicks go to `report`.
    void ui_update_window(const updater::State& state, const std::optional<updater::Manifest>& manifest,
                          const std::optional<std::string>& blocking, bool busy, UpdateReport& report);
    // Frame step 25: the window while `show_update` is set, then what its clicks ask for.
    void step_update_window();

    // ---- Arena's deck list ----
    // Starts a background read of Arena's deck list unless one runs; `asked`: the operator asked.
    void start_deck_fetch(bool asked);
    // A read's result: kept, logged and, when good, its deck-name map sent to the worker.
    void apply_deck_result(arena::InfoResult result, bool asked);
    // The Arena address field lost focus: the target goes to the worker, the deck list is read again.
    void host_field_left();
    // Waits, at most as long as one read may take, for deck-list reads still running.
    void wait_for_deck_reads();
    // The deck-name strip above the cue table (ui/deck_strip.cpp).
    void ui_deck_names_strip();

    // ---- The "Cues from Arena save" window (app_arena_window.cpp, ui/arena_save_window.cpp) ----
    // Opens the window (the cue toolbar's "From Arena save…"): the save Arena's open composition
    // has by default, when it is there, and Arena's selected deck. Nothing under the show lock.
    void open_arena_save();
    // (Re)loads the save into the window's state.
    void load_arena_save(ArenaSave& state, const std::filesystem::path& path);
    // The open dialog for a save; its path reaches a later frame as a dialog result.
    void choose_arena_file();
    // That dialog result: loaded into the open window, its ticks cleared; a closed window drops it.
    void take_arena_file(const std::string& path);
    // The body's two actions, each one undo step; refused under the show lock.
    void fill_end_times(const std::vector<EndTimeUpdate>& updates);
    void add_cues_from_save(std::vector<model::Cue> cues);
    void start_live_scan(ArenaSave& state);
    // Waits, at most as long as one scan may take, for live scans still running.
    void wait_for_live_scans();
    // The window and its body; false once its close button was used.
    bool ui_arena_window(ArenaSave& state, const ArenaFrame& frame, ArenaActions& actions);

    // ---- Windows (ui/advanced_window.cpp, ui/backups_window.cpp, app_option_windows.cpp) ----
    // The advanced settings window's content, disabled under the lock; true when an option changed
    // (the host then sends the options to the worker and marks the settings changed).
    bool ui_advanced_window(bool locked);
    void ui_settings_grid(bool& changed);
    // The backups window's content; the backup whose Restore was clicked in this frame, if any.
    std::optional<BackupPick> ui_backups_window(bool locked);
    // Creates the folder with its parents and shows it in the file manager; failures are quiet.
    void open_folder(const std::filesystem::path& dir);
    // Frame steps 24 and 29: the windows in the shared floating frame, and what their reports ask for.
    void step_advanced_window();
    void step_backups_window();

    // ---- Main view (src/ui/) ----
    // The central panel's contents; the lock, panel flags and edits act on the record at once.
    void ui_main(const worker::Shared& status, bool listening);
    // `locked`: the show lock as the view saw it when it began.
    void ui_title_row(bool locked, const worker::Shared& status, bool listening);
    // The region from `left` to `right` (screen x) on the row whose middle is `middle`.
    void ui_top_bar(bool locked, const worker::Shared& status, bool listening, float left, float right, float middle);
    void ui_now_playing(const worker::Shared& status, bool listening, float left, float right, float middle);
    // The lane area: the timecodes at `size` points and the auto-trigger switch.
    void ui_lanes(const worker::Shared& status, bool listening, float size);
    // Lane `lane`'s header with two lanes, and its monitor line (0: LTC 1, 1: LTC 2), on `row`.
    void ui_monitor_host(size_t lane, float size, const worker::Shared& status, bool listening, ui::Row& row);
    void ui_monitor(const worker::Shared& status, size_t lane, bool listening, ui::Row& row);
    // `w14`, `w12`: the widths of its two lines, as the lane area measured them.
    void ui_auto_trigger(ui::Row& row, float w14, float w12);
    void ui_input_section(bool listening, const worker::Shared& status);
    void ui_input_row(bool listening);
    void ui_ltc2_row();
    void ui_connection_grid(bool enabled);
    void ui_log_panel(const worker::Shared& status);
    // Carries out what an edit of the main view asks for, in a fixed order.
    void apply_effects(const ui::Effects& e);

    // ---- Menu, shortcuts, windows, dialogs, window fit (app_menu.cpp, app_windows.cpp, app_fit.cpp) ----
    void apply_menu_action(const menu::MenuAction& action);
    void perform_standard(menu::Standard item);
    void apply_modal_choice(ModalChoice choice);
    // The size the window is designed for, in points.
    fit::Vec natural_size() const;
    // Before the frame: the zoom for this window size, and the frame's sizes and pointer in its points.
    void zoom_input(ImGuiIO& io);

    // Dialog bodies (ui/modal_dialogs.cpp): each writes the user's answer for this frame.
    void ui_unsaved_modal(std::string_view name, const PendingAction& action, ModalChoice& answer);
    void ui_lock_quit_modal(const ui::DialogKeys& keys, ModalChoice& answer);
    void ui_delete_cue_modal(const std::string& id, const std::optional<model::Cue>& cue, const ui::DialogKeys& keys,
                             ModalChoice& answer);
    void ui_about_window();

    // ---- Steps of the frame ----
    void step_first_frames();
    void step_take_devices();
    void step_dialog_results();
    void step_take_decks();
    void step_deck_reread();
    void step_update_check(platform::Gui& gui);
    void step_quit_guard();
    void step_close_request(const platform::Frame& frame);
    void step_backup();
    void step_settings_save();
    worker::Shared step_status_copy();
    void step_repaint_timers();
    void step_meters();
    void step_scroll_target(const worker::Shared& status);
    void step_arena_save(const worker::Shared& status);
    void step_close_now(platform::Gui& gui);
    // Step 26: the user guide window, while `guide_page` holds a value.
    void step_user_guide();

    // ---- Windows (src/ui/) ----
    // The user guide's content for the chosen topic value (a click on a topic changes it).
    void ui_user_guide(uint64_t& page);
    void ui_help_text(const guide::Page& page);

    void step_fit(platform::Gui& gui);
    void step_min_size(platform::Gui& gui);
    void step_title_label();
    void step_shortcuts(platform::Frame& frame);
    void step_menu(platform::Frame& frame);
    void step_window_title(platform::Gui& gui);
    void step_central_panel(const worker::Shared& status);
    // The About window, from the menu; not one of the numbered steps.
    void step_about_window();
    void step_new_windows();
    void step_modal(platform::Frame& frame);

    Instant now() const { return clock(); }

    // ---- Fields that own data ----
    model::Settings settings;
    std::optional<std::string> settings_path;
    worker::Handle worker;
    std::shared_ptr<audio::Meter> meter1;
    std::optional<audio::Source> ltc1_source;
    std::shared_ptr<audio::Meter> meter2;
    std::optional<audio::Source> ltc2_source;
    std::optional<worker::Shared> snap;
    std::optional<std::string> wav_test;
    std::vector<audio::DeviceInfo> devices;
    std::map<std::string, std::string> edit_buffers;
    std::optional<DialogRx> dialog_rx;
    project::History history;
    std::optional<Modal> modal;
    std::optional<PendingAction> after_save;
    std::vector<project::Backup> backups;
    std::string title_sent;
    std::shared_ptr<platform::Waker> ctx;
    std::vector<arena::Deck> decks;
    std::optional<worker::Receiver<arena::InfoResult>> decks_rx;
    // Deck-list reads still running (counted like the worker's free-play threads): the shut-down
    // waits for them a bounded time, as they use process-wide tables that go at exit.
    worker::FreePlayRunsPtr deck_reads = std::make_shared<worker::FreePlayRuns>();
    // Arena's selected deck and its connected SMPTE clips, from the last good read.
    std::optional<std::pair<uint32_t, std::vector<arena::LiveClip>>> live_smpte;
    std::string composition_name;
    // The "Cues from Arena save" window's state; none while it is closed.
    std::optional<ArenaSave> arena_save;
    // Its live scans still running, waited for at shut-down like the deck-list reads.
    worker::FreePlayRunsPtr live_scans = std::make_shared<worker::FreePlayRuns>();
    std::optional<std::string> scroll_to;
    std::vector<std::string> playing_seen;
    std::string cue_focus;  // id of the cue whose row holds the active widget; empty when none
    std::optional<worker::Receiver<std::vector<audio::DeviceInfo>>> devices_rx;
    updater::Updater updater;
    std::optional<std::string> update_note;
    std::optional<std::string> deck_error;
    // The repeated deck names of the last good read, sorted: the warning about them is logged again
    // only when they change (the deck list is read every few seconds while some windows are open).
    std::vector<std::string> repeated_deck_names;

    // ---- Plain values ----
    bool decks_rx_loud = false;
    std::optional<uint64_t> guide_page;
    Instant snap_at{};
    Instant meter1_at{};
    Instant meter2_at{};
    Instant listen_started_at{};
    std::optional<Instant> settings_dirty_at;
    std::optional<Instant> last_update_check;
    std::optional<Instant> decks_read_at;
    uint64_t backup_hash = 0;
    std::optional<Instant> backup_at;
    float natural_width = 0;
    bool min_size_sent = false;
    std::array<float, 2> min_size_last{};
    float hook_zoom = 1.0f;
    float meter1_shown = 0;
    float meter2_shown = 0;
    bool title_centred = false;
    bool fitted = false;
    bool drop_focus = false;
    bool close_allowed = false;
    bool close_now = false;
    bool show_backups = false;
    bool show_advanced = false;
    bool show_update = false;
    i18n::Lang fonts_lang = i18n::Lang::ZhHant;
    float zoom = 1.0f;  // the whole interface is drawn at this scale (window fit)
    bool show_about = false;
    bool menu_close_request = false;  // Close Window from the menu: this frame's close request
    uint8_t frame_count = 0;

    struct ShowHashMemo {
        bool valid = false;
        project::Show show;
        uint64_t hash = 0;
    };
    mutable ShowHashMemo show_hash_memo;

    ClockFn clock;
    platform::Gui* gui = nullptr;       // the window, for its level; it outlives the record
    audio::Backend* backend = nullptr;  // the audio system; tests bring a fake
    std::shared_ptr<platform::FileDialogs> dialogs;  // the native file dialogs; tests bring scripted ones
    std::shared_ptr<platform::FolderOpener> opener;  // the file manager; tests bring a recording one
    std::shared_ptr<platform::Processes> processes;  // external programs; tests bring a recording stand-in
    thread::StopThread list_thread;

private:
    App() = default;
};

}  // namespace app
