#pragma once
// Arena composition files (.avc): the clips whose transport runs on SMPTE timecode, and the cues
// planned from them.
//
// The reader is a substring scanner over a fixed set of element and attribute spellings, not an
// XML parser. It never fails on content: whatever it cannot read is skipped, so a half-written or
// damaged save still gives every clip that can be read. Only reading the file itself can fail.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model.h"
#include "result.h"

namespace avc {

// One SMPTE-clocked clip. Numbers are 1-based.
struct SmpteClip {
    std::string name;
    double start_ms = 0;  // timecode position at which the clip starts (its SMPTE offset)
    double end_ms = 0;    // start_ms plus the clip's duration
    uint32_t deck = 0;
    uint32_t layer = 0;
    uint32_t column = 0;
    uint8_t input = 1;  // LTC lane: 1 for Arena's "SMPTE 1", 2 for "SMPTE 2"

    friend bool operator==(const SmpteClip&, const SmpteClip&) = default;
};

// ---- Reader ----

// The whole file, invalid UTF-8 replaced, through `parse`. The only error is an unreadable file:
// msg_cannot_read with the path and the system's error text.
result::Result<std::vector<SmpteClip>, std::string> read(const std::filesystem::path& path);

// Every readable SMPTE-clocked clip of the text, sorted stably by (deck, column, layer).
std::vector<SmpteClip> parse(std::string_view text);

// "{home}/Documents/Resolume Arena/Compositions/{name}.avc" when that is an existing regular file;
// home is HOME, else USERPROFILE.
std::optional<std::filesystem::path> guess_path(std::string_view composition_name);

// The scanner's helpers.
// The raw value of ` name="…"` in a tag; none without the pattern or its closing quote.
std::optional<std::string_view> attr(std::string_view tag, std::string_view name);
// The first tag `<element …>` (with a blank after the element name), or the first whose name
// attribute equals `wanted` byte for byte.
std::optional<std::string_view> find_element(std::string_view text, std::string_view element,
                                             std::optional<std::string_view> wanted = std::nullopt);
// &quot; &apos; &lt; &gt; &amp;, replaced in that order, each over the result of the one before.
std::string unescape(std::string_view text);

// Decimal with one optional leading '+', digits only, within the type's range.
std::optional<uint32_t> parse_u32(std::string_view s);
std::optional<uint8_t> parse_u8(std::string_view s);
// Optional sign, digits, fraction and exponent, or inf / infinity / nan in any case; nothing else.
std::optional<double> parse_f64(std::string_view s);

// ---- Planner ----

enum class PlanKind : uint8_t { Column = 0, Clip = 1 };
// "Column" or "Clip"; goes into generated cue ids.
std::string_view to_text(PlanKind k);

struct Planned {
    std::string label;
    double time_ms = 0;
    uint32_t layer = 0;  // 0 for a whole-column cue
    uint32_t column = 0;
    PlanKind kind = PlanKind::Clip;
    uint8_t input = 1;

    friend bool operator==(const Planned&, const Planned&) = default;
};

struct PlanOptions {
    uint32_t fps = 30;          // for the one-frame tolerance; 0 counts as 1
    bool whole_column = false;  // fire the first ticked column as one column cue when it can
};

// The cues for the clips of one deck in the ticked columns (any order, duplicates ignored), sorted
// by time, Column before Clip, then layer.
std::vector<Planned> plan(std::span<const SmpteClip> clips, std::span<const uint32_t> ticked, PlanOptions opts);

// ---- From planned cues to cue records ----

// "HH:MM:SS:FF" of a time at `fps` (0 counts as 1); negative and NaN are 0, hours not wrapped.
std::string timecode_text(double ms, uint32_t fps);

// One past the largest cue number (trimmed, one leading '+', unsigned 32-bit); 1 when none has
// one. 64 bits, so a list numbered up to 4294967295 goes on to 4294967296.
uint64_t first_cue_number(std::span<const model::Cue> cues);
// The smallest group colour 1..8 that no cue uses; 1 when all are used.
uint8_t batch_colour(std::span<const model::Cue> cues);

// One cue record per planned cue, in order, numbered from `first_num`. Ids are
// "gen-{ms}-{Kind}-{layer}-{column}"; an id already used by a cue of `listed` or earlier in the
// batch gets "-2", "-3", … so two decks planning the same slot at the same time never share one.
std::vector<model::Cue> cues_from_plan(std::span<const Planned> planned, uint64_t first_num, uint8_t colour,
                                       uint32_t fps, uint32_t deck, std::string_view deck_name,
                                       std::span<const model::Cue> listed = {});

// The end time of each clip (of the cue's deck, in (deck, column, layer) order) that the cue plays:
// every layer of its column for a column cue, its own layer (0 counts as 1) for a clip cue.
std::vector<model::LayerEnd> layer_ends_for_cue(std::span<const SmpteClip> clips, const model::Cue& cue,
                                                uint32_t fps);

// True when a listed cue has the same time text, action, column and deck, and for clip cues the
// same layer. Names, labels and ids are not compared.
bool find_planned_cue(std::span<const model::Cue> listed, const model::Cue& cue);

}  // namespace avc
