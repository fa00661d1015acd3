/*
 * Reads the clips that run on SMPTE timecode out of a composition file's text, and turns chosen
 * clips into cue records. read loads the file, repairing bad UTF-8, and hands the text to parse.
 * parse walks each deck element, then read_deck and read_clip walk each clip inside it. These use
 * find_element, attr, unescape and the number parsers, all plain substring searches over tags.
 * plan picks the clips of the ticked columns, orders them by start time and can fold the first
 * column into one column cue; cues_from_plan turns that plan into numbered records with unique
 * generated ids.
 */
#include "avc.h"

#include <fast_float/fast_float.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "fsutil.h"
#include "i18n.h"
#include "json.h"
#include "tc.h"

namespace avc {

namespace {

constexpr size_t npos = std::string_view::npos;

// The first occurrence of `pre` + `mid` + `post` at or after `from`, without building the pattern.
size_t find3(std::string_view text, size_t from, std::string_view pre, std::string_view mid, std::string_view post) {
    // Starting at from + pre.size() means p - pre.size() never drops below from, so the prefix
    // check cannot underflow. For example, over `<P name="x">` with " ", "name" and `="`, it finds
    // "name" at 3, sees the space at 2 and `="` at 7, and returns 2.
    size_t at = from + pre.size();
    while (at <= text.size()) {
        size_t p = text.find(mid, at);
        if (p == npos) return npos;
        if (text.substr(p - pre.size(), pre.size()) == pre && text.substr(p + mid.size(), post.size()) == post)
            return p - pre.size();
        // A candidate without the right neighbours is passed by a single byte, so a later
        // occurrence of mid is still tried.
        at = p + 1;
    }
    return npos;
}

// A tag ending in "/>" has no body and no closing tag, so the scanners step past it instead of
// searching for a close.
bool self_closing(std::string_view tag) { return tag.size() >= 2 && tag.substr(tag.size() - 2) == "/>"; }

// Accumulates in 64 bits and checks the bound after every digit; since T is at most 32 bits wide,
// v stays far below the 64-bit limit. For uint8_t, "256" reaches 25, then 256 > 255 gives none.
// Leading zeros pass, so "007" is 7, while "+", "-1" and "" give none.
template <class T>
std::optional<T> parse_uint(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(ch - '0');
        if (v > std::numeric_limits<T>::max()) return std::nullopt;
    }
    return static_cast<T>(v);
}

// An index read as a 1-based number: the index plus one. The largest index has no such number,
// so it is refused rather than wrapped round to 0.
std::optional<uint32_t> one_based(std::optional<std::string_view> raw) {
    // An absent attribute gives none, which makes the caller skip the whole deck or clip; "0"
    // becomes 1.
    if (!raw) return std::nullopt;
    auto v = parse_u32(*raw);
    if (!v || *v == std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return *v + 1;
}

// A missing attribute and a value that parse_f64 refuses both give none.
std::optional<double> number_attr(std::string_view tag, std::string_view name) {
    auto raw = attr(tag, name);
    return raw ? parse_f64(*raw) : std::nullopt;
}

// Both bounds of a named ValueRange, when both are numbers.
struct Range {
    double min, max;
};
// Takes the first ValueRange tag whose name attribute matches. If either bound is missing or not a
// number, for instance max="abc", the whole range is none.
std::optional<Range> range(std::string_view body, std::string_view name) {
    auto tag = find_element(body, "ValueRange", name);
    if (!tag) return std::nullopt;
    auto lo = number_attr(*tag, "min");
    auto hi = number_attr(*tag, "max");
    if (!lo || !hi) return std::nullopt;
    return Range{*lo, *hi};
}

// Tries three sources in order. First is the Name parameter's unescaped value, returned untrimmed,
// when it is not blank after trimming. Next is the VideoFile value, reduced to the stem of
// fsutil's file name, or the whole unescaped path when fsutil finds no file name. Last is a
// localized placeholder. Both searches scan the whole clip body and take the first matching tag.
std::string clip_name(std::string_view body) {
    if (auto tag = find_element(body, "Param", "Name")) {
        if (auto raw = attr(*tag, "value")) {
            std::string name = unescape(*raw);
            if (!tc::trim_unicode(name).empty()) return name;
        }
    }
    if (auto tag = find_element(body, "VideoFile")) {
        if (auto raw = attr(*tag, "value")) {
            std::string path = unescape(*raw);
            if (auto file = fsutil::file_name(path)) return std::string(fsutil::stem(*file));
            return path;
        }
    }
    return i18n::pick("（無名稱）", "(no name)");
}

// One clip of a deck; none when any of its requirements fails.
std::optional<SmpteClip> read_clip(std::string_view tag, std::string_view body, uint32_t deck) {
    // Layer and column are stored 0-based in the file; a clip missing either is dropped.
    auto layer = one_based(attr(tag, "layerIndex"));
    auto column = one_based(attr(tag, "columnIndex"));
    if (!layer || !column) return std::nullopt;

    // Transport 2 and 3 are Arena's "SMPTE 1" and "SMPTE 2"; anything else is not clocked by us.
    auto transport = find_element(body, "ParamChoice", "TransportType");
    if (!transport) return std::nullopt;
    auto raw = attr(*transport, "value");
    auto kind = raw ? parse_u8(*raw) : std::nullopt;
    // The clip's lane is this number minus one, so transport 2 gives input 1 and transport 3 gives
    // input 2.
    if (!kind || (*kind != 2 && *kind != 3)) return std::nullopt;

    // A clip without a PhaseSourceSMPTE element is dropped. The Offset parameter is only searched
    // for after that element, so an Offset earlier in the body is ignored; a missing or unreadable
    // offset counts as 0.
    size_t phase = body.find("<PhaseSourceSMPTE");
    if (phase == npos) return std::nullopt;
    double start = 0;
    if (auto offset = find_element(body.substr(phase), "Param", "Offset"))
        start = number_attr(*offset, "value").value_or(0.0);

    // minMax is required, and its max is the duration; a readable startStop overrides it with max
    // minus min. Example: offset 5000, minMax 0..12000 and startStop 2000..8000 give start_ms 5000
    // and end_ms 11000.
    auto min_max = range(body, "minMax");
    if (!min_max) return std::nullopt;
    double duration = min_max->max;
    if (auto start_stop = range(body, "startStop")) duration = start_stop->max - start_stop->min;

    SmpteClip c;
    c.name = clip_name(body);
    c.start_ms = start;
    c.end_ms = start + duration;
    c.deck = deck;
    c.layer = *layer;
    c.column = *column;
    c.input = static_cast<uint8_t>(*kind - 1);
    return c;
}

// Each "<Clip " tag's body runs to the next "</Clip>", or to the end of the deck text when none
// follows, and the scan resumes at that closing tag. A tag without a closing '>' ends the scan,
// and a self-closing clip contributes nothing.
void read_deck(std::string_view body, uint32_t deck, std::vector<SmpteClip>& out) {
    size_t pos = 0;
    for (;;) {
        size_t lt = body.find("<Clip ", pos);
        if (lt == npos) return;
        size_t gt = body.find('>', lt);
        if (gt == npos) return;
        std::string_view tag = body.substr(lt, gt + 1 - lt);
        if (self_closing(tag)) {
            pos = gt + 1;
            continue;
        }
        size_t close = body.find("</Clip>", gt + 1);
        size_t end = close == npos ? body.size() : close;
        pos = end;
        if (auto c = read_clip(tag, body.substr(gt + 1, end - gt - 1), deck)) out.push_back(std::move(*c));
    }
}

// A composition is almost all ASCII: pass over it eight bytes at a time, and check the rest from
// the first byte that is not ASCII (everything before it is whole characters).
bool valid_utf8(std::string_view s) {
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        // memcpy loads eight bytes without an aligned or typed read. The mask holds the top bit of
        // every byte, so a non-zero result means some byte in the word is 0x80 or above.
        std::memcpy(&w, s.data() + i, 8);
        if (w & 0x8080808080808080ull) break;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    // The byte loop above stops exactly on the first non-ASCII byte, so json::valid_utf8 starts on
    // a character boundary. An all-ASCII text returns true without calling it.
    return i == s.size() || json::valid_utf8(s.substr(i));
}

// Total order of times: -0 before +0, every NaN last.
bool time_less(double a, double b) {
    // This is a strict weak order, as stable_sort needs. Two NaNs compare false both ways, so all
    // NaNs are equivalent and follow every number. For equal non-NaN values, only -0 before +0 is
    // true.
    bool na = std::isnan(a), nb = std::isnan(b);
    if (na || nb) return !na && nb;
    if (a != b) return a < b;
    return std::signbit(a) && !std::signbit(b);
}

void append_number(std::string& out, uint64_t v) {
    // 24 bytes hold the 20 digits of the largest uint64_t, so to_chars always has room here.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Truncated to whole milliseconds, saturating; negative and NaN give 0.
uint64_t whole_ms(double ms) {
    // Converting a double at or above 2^64 to uint64_t is undefined, so such values saturate
    // instead. 1234.9 gives 1234; -5 and NaN give 0.
    if (!(ms > 0)) return 0;
    if (ms >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(ms);
}

}  // namespace

// ---- Reader ----

std::optional<std::string_view> attr(std::string_view tag, std::string_view name) {
    // The leading space in the pattern keeps `name` from matching the tail of a longer attribute
    // such as `layername=`.
    size_t p = find3(tag, 0, " ", name, "=\"");
    if (p == npos) return std::nullopt;
    // Skips the space, the name and `="`. For ` name="x"` found at p=2 with a four-letter name,
    // the value begins at 9. The value runs raw up to the next '"' with entities still encoded;
    // single-quoted values are not recognized.
    size_t begin = p + name.size() + 3;
    size_t end = tag.find('"', begin);
    if (end == npos) return std::nullopt;
    return tag.substr(begin, end - begin);
}

std::optional<std::string_view> find_element(std::string_view text, std::string_view element,
                                             std::optional<std::string_view> wanted) {
    size_t pos = 0;
    for (;;) {
        // Requiring a blank after the element name keeps `<Param` from matching `<ParamChoice`,
        // but it also passes over a tag with no attributes such as `<Param>`. Names are compared
        // on the raw, still-escaped attribute value.
        size_t lt = find3(text, pos, "<", element, " ");
        if (lt == npos) return std::nullopt;
        size_t gt = text.find('>', lt);
        if (gt == npos) return std::nullopt;
        std::string_view tag = text.substr(lt, gt + 1 - lt);
        if (!wanted || attr(tag, "name") == *wanted) return tag;
        pos = gt + 1;
    }
}

std::string unescape(std::string_view text) {
    std::string s(text);
    // Text without '&' is returned as copied, with no passes.
    if (s.find('&') == npos) return s;
    // &amp; is replaced last so a decoded '&' cannot start a new entity: "&amp;lt;" becomes
    // "&lt;", not "<". Numeric character references are left untouched.
    static constexpr std::pair<std::string_view, char> ENTITIES[] = {
        {"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}};
    for (auto [entity, ch] : ENTITIES) {
        size_t p = s.find(entity);
        // A pass rebuilds the string only when its entity occurs at all.
        if (p == npos) continue;
        std::string out;
        out.reserve(s.size());
        size_t from = 0;
        for (; p != npos; p = s.find(entity, from)) {
            out.append(s, from, p - from);
            out += ch;
            from = p + entity.size();
        }
        out.append(s, from);
        s = std::move(out);
    }
    return s;
}

std::optional<uint32_t> parse_u32(std::string_view s) { return parse_uint<uint32_t>(s); }
std::optional<uint8_t> parse_u8(std::string_view s) { return parse_uint<uint8_t>(s); }

std::optional<double> parse_f64(std::string_view s) {
    // The one '+' is removed here, and a second sign after it is refused. So "+-1" and "++1" give
    // none, while "+1.5" gives 1.5.
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s[0] == '+' || s[0] == '-')) return std::nullopt;
    }
    // fast_float also takes "nan(…)", which is not a decimal number here.
    if (s.empty() || s.find('(') != npos) return std::nullopt;
    double v = 0;
    auto r = fast_float::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be consumed, so "1.5x" gives none, as does any error reported through
    // ec.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// The deck scan mirrors read_deck: each non-self-closing "<Deck " tag's body runs to "</Deck>" or
// to the end of the text. A deck without a readable deckIndex is skipped along with its clips. The
// final stable sort keeps file order among clips with the same deck, column and layer.
std::vector<SmpteClip> parse(std::string_view text) {
    std::vector<SmpteClip> out;
    size_t pos = 0;
    for (;;) {
        size_t lt = text.find("<Deck ", pos);
        if (lt == npos) break;
        size_t gt = text.find('>', lt);
        if (gt == npos) break;
        std::string_view tag = text.substr(lt, gt + 1 - lt);
        if (self_closing(tag)) {
            pos = gt + 1;
            continue;
        }
        size_t close = text.find("</Deck>", gt + 1);
        size_t end = close == npos ? text.size() : close;
        pos = end;
        if (auto deck = one_based(attr(tag, "deckIndex"))) read_deck(text.substr(gt + 1, end - gt - 1), *deck, out);
    }
    std::stable_sort(out.begin(), out.end(), [](const SmpteClip& a, const SmpteClip& b) {
        if (a.deck != b.deck) return a.deck < b.deck;
        if (a.column != b.column) return a.column < b.column;
        return a.layer < b.layer;
    });
    return out;
}

result::Result<std::vector<SmpteClip>, std::string> read(const std::filesystem::path& path) {
    using R = result::Result<std::vector<SmpteClip>, std::string>;
    // The path is converted lossily, so a file name that is not UTF-8 still yields a printable
    // message.
    auto fail = [&](int err) {
        return R::fail(i18n::msg_cannot_read(json::to_utf8_lossy(path.native()), fsutil::os_error_text(err)));
    };
    try {
        // O_CLOEXEC keeps the descriptor from being inherited by programs started through exec.
        fsutil::Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (f.fd < 0) return fail(errno);
        struct stat st {};
        if (::fstat(f.fd, &st) != 0) return fail(errno);
        std::string bytes;
        // Sized up front: growing by doubling would briefly hold two copies of a large file.
        if (S_ISREG(st.st_mode) && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size) + 1);
        char buf[65536];
        for (;;) {
            // Reads in 64 KiB chunks until end of file. An interrupted read is retried, and any
            // other error reports errno. Pipes and other non-regular files simply grow the string.
            ssize_t n = ::read(f.fd, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail(errno);
            }
            if (n == 0) break;
            bytes.append(buf, static_cast<size_t>(n));
        }
        // Valid text is parsed directly. Otherwise the repaired copy is made, and the swap
        // releases the raw bytes before parsing, so only one copy is alive during parse.
        if (valid_utf8(bytes)) return parse(bytes);
        std::string text = json::to_utf8_lossy(bytes);
        std::string().swap(bytes);
        return parse(text);
    } catch (const std::bad_alloc&) {
        return fail(ENOMEM);
    }
}

std::optional<std::filesystem::path> guess_path(std::string_view composition_name) {
    // The name comes from Arena over the network: it names one file in the folder, never a path.
    if (composition_name.find_first_of(std::string_view("/\\\0", 3)) != npos) return std::nullopt;
    const char* home = std::getenv("HOME");
    if (!home) home = std::getenv("USERPROFILE");
    if (!home) return std::nullopt;
    std::filesystem::path p = std::filesystem::path(home) / "Documents" / "Resolume Arena" / "Compositions" /
                              (std::string(composition_name) + ".avc");
    std::error_code ec;
    // The error_code overload turns a permission or lookup error into false instead of an
    // exception.
    if (!std::filesystem::is_regular_file(p, ec)) return std::nullopt;
    return p;
}

// ---- Planner ----

std::string_view to_text(PlanKind k) { return k == PlanKind::Column ? "Column" : "Clip"; }

std::vector<Planned> plan(std::span<const SmpteClip> clips, std::span<const uint32_t> ticked, PlanOptions opts) {
    // Columns are sorted so binary_search can test membership; duplicates do no harm. kept holds
    // pointers into clips.
    std::vector<uint32_t> columns(ticked.begin(), ticked.end());
    std::sort(columns.begin(), columns.end());
    std::vector<const SmpteClip*> kept;
    for (const SmpteClip& c : clips)
        if (std::binary_search(columns.begin(), columns.end(), c.column)) kept.push_back(&c);
    if (kept.empty()) return {};
    std::stable_sort(kept.begin(), kept.end(),
                     [](const SmpteClip* a, const SmpteClip* b) { return time_less(a->start_ms, b->start_ms); });

    uint32_t first_column = (*std::min_element(kept.begin(), kept.end(), [](auto* a, auto* b) {
                                return a->column < b->column;
                            }))->column;
    // One frame in milliseconds, the tolerance for starting together: 40 at 25 fps, and 1000 when
    // fps is 0.
    double frame = 1000.0 / (opts.fps == 0 ? 1 : opts.fps);

    // In start order, the first clip of the first column holds its earliest start.
    const SmpteClip* lead = nullptr;
    bool whole = opts.whole_column;
    // whole stays true only when every first-column clip starts less than one frame after the lead
    // and uses the lead's input. At 25 fps, starts of 1000 and 1030 still qualify, while 1000 and
    // 1040 do not. A NaN start also fails the test.
    for (const SmpteClip* c : kept) {
        if (c->column != first_column) continue;
        if (!lead) lead = c;
        if (!(c->start_ms - lead->start_ms < frame) || c->input != lead->input) whole = false;
    }

    std::vector<Planned> out;
    out.reserve(kept.size() + 1);
    // When folded, the column cue carries layer 0 and the lead's time and input, and it stands for
    // every clip of that column.
    if (whole)
        out.push_back({i18n::msg_column_whole(first_column), lead->start_ms, 0, first_column, PlanKind::Column,
                       lead->input});
    for (const SmpteClip* c : kept) {
        if (whole && c->column == first_column) continue;
        out.push_back({c->name, c->start_ms, c->layer, c->column, PlanKind::Clip, c->input});
    }
    // Ties at the same time go Column (0) before Clip (1), then by layer; the stable sort keeps
    // start order for the rest.
    std::stable_sort(out.begin(), out.end(), [](const Planned& a, const Planned& b) {
        if (time_less(a.time_ms, b.time_ms)) return true;
        if (time_less(b.time_ms, a.time_ms)) return false;
        if (a.kind != b.kind) return a.kind < b.kind;
        return a.layer < b.layer;
    });
    return out;
}

// ---- From planned cues to cue records ----

std::string timecode_text(double ms, uint32_t fps) {
    uint64_t f = fps == 0 ? 1 : fps;
    // The frame count is floor(fps × ms / 1000 + 0.1), where the 0.1 absorbs floating error:
    // 1033.333 ms at 30 fps gives 31 frames rather than 30. Example: 3725040 ms at 25 fps is 93126
    // frames, which prints as "01:02:05:01".
    double x = std::floor(static_cast<double>(f) * (ms > 0 ? ms : 0.0) / 1000.0 + 0.1);
    uint64_t n = x >= 18446744073709551616.0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(x);
    std::string out;
    out.reserve(11);
    const uint64_t parts[] = {n / f / 3600, n / f / 60 % 60, n / f % 60, n % f};
    for (uint64_t v : parts) {
        if (!out.empty()) out += ':';
        // Only values below 10 are padded, so hours past 99 print with more digits, as do frame
        // numbers when fps is above 100.
        if (v < 10) out += '0';
        append_number(out, v);
    }
    return out;
}

uint64_t first_cue_number(std::span<const model::Cue> cues) {
    // Numbers that are not plain unsigned values after trimming are ignored: for "3", " 12 " and
    // "A" the result is 13.
    std::optional<uint32_t> top;
    for (const model::Cue& c : cues)
        if (auto n = parse_u32(tc::trim_unicode(c.num)); n && (!top || *n > *top)) top = n;
    return top ? static_cast<uint64_t>(*top) + 1 : 1;
}

uint8_t batch_colour(std::span<const model::Cue> cues) {
    bool used[9] = {};
    // Colours outside 1..8 are ignored; with 1, 2 and 4 in use the result is 3.
    for (const model::Cue& c : cues)
        if (c.color >= 1 && c.color <= 8) used[c.color] = true;
    for (uint8_t i = 1; i <= 8; ++i)
        if (!used[i]) return i;
    return 1;
}

std::vector<model::Cue> cues_from_plan(std::span<const Planned> planned, uint64_t first_num, uint8_t colour,
                                       uint32_t fps, uint32_t deck, std::string_view deck_name,
                                       std::span<const model::Cue> listed) {
    // Ids are made first and kept in place, so the set can look at them without copies. Only
    // listed ids of the generated form can be met.
    std::vector<std::string> ids(planned.size());
    // The views point into listed's ids and into ids. Each id is inserted only once it is final,
    // and ids is never resized, so the views stay valid until the ids are moved out below.
    std::unordered_set<std::string_view> used;
    used.reserve(planned.size());
    for (const model::Cue& c : listed)
        if (c.id.starts_with("gen-")) used.insert(c.id);
    // Next suffix to try per base id, so a slot planned many times over stays linear.
    std::unordered_map<std::string, uint64_t> next_suffix;
    for (size_t i = 0; i < planned.size(); ++i) {
        const Planned& p = planned[i];
        std::string& id = ids[i];
        id.reserve(40);
        id += "gen-";
        // Times are truncated to whole milliseconds, so cues at 1000.2 and 1000.7 share a base id,
        // and the second one gets a suffix.
        append_number(id, whole_ms(p.time_ms));
        id += '-';
        id += to_text(p.kind);
        id += '-';
        append_number(id, p.layer);
        id += '-';
        append_number(id, p.column);
        if (used.count(id)) {
            // The counter starts at 2 and persists per base id. So three planned cues on an
            // already listed base become -2, -3 and -4 without retesting earlier suffixes; the
            // loop still skips any suffix that is taken.
            uint64_t& n = next_suffix.try_emplace(id, 2).first->second;
            std::string base = id;
            do {
                id = base + '-';
                append_number(id, n++);
            } while (used.count(id));
        }
        used.insert(id);
    }

    std::vector<model::Cue> out;
    out.reserve(planned.size());
    uint64_t num = first_num;
    for (size_t i = 0; i < planned.size(); ++i) {
        const Planned& p = planned[i];
        model::Cue c;
        c.id = std::move(ids[i]);
        append_number(c.num, num++);
        c.time = timecode_text(p.time_ms, fps);
        c.action = p.kind == PlanKind::Column ? model::Action::Column : model::Action::Clip;
        c.deck = deck;
        c.deckName = std::string(deck_name);
        // A column cue's layer 0 is stored as 1 in the record.
        c.layer = p.layer == 0 ? 1 : p.layer;
        c.column = p.column;
        c.label = p.label;
        c.color = colour;
        // Lane 0 is stored as 1, and anything above 2 as 2.
        c.ltc = p.input == 0 ? 1 : std::min<uint8_t>(p.input, 2);
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<model::LayerEnd> layer_ends_for_cue(std::span<const SmpteClip> clips, const model::Cue& cue,
                                                uint32_t fps) {
    uint32_t layer = cue.layer == 0 ? 1 : cue.layer;
    bool whole = cue.action == model::Action::Column;
    std::vector<model::LayerEnd> out;
    // Matches on column, and on layer only for clip cues. The clips' deck is not compared, and the
    // ends follow the order of clips.
    for (const SmpteClip& c : clips)
        if (c.column == cue.column && (whole || c.layer == layer)) out.push_back({c.layer, timecode_text(c.end_ms, fps)});
    return out;
}

bool find_planned_cue(std::span<const model::Cue> listed, const model::Cue& cue) {
    return std::any_of(listed.begin(), listed.end(), [&](const model::Cue& l) {
        // Times are compared as text, so the same time written in another format does not match.
        return l.time == cue.time && l.action == cue.action && l.column == cue.column && l.deck == cue.deck &&
               (cue.action == model::Action::Column || l.layer == cue.layer);
    });
}

}  // namespace avc
