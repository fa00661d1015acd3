/*
 * Maps languages to and from codes and bytes, keeps the current language in an atomic byte, and
 * builds one translation table per translated language on first use. Each table is built under
 * `std::call_once` into a static slot, so `table` can hand out references that stay valid for the
 * whole run. `fill` turns a formatted Chinese message back into its values: it parses the key
 * template, matches its literals against the formatted text and captures what lies between them.
 * `pour` then writes those captures into the parsed translation template.
 */
#include "i18n.h"

#include <mutex>

#include "json.h"

namespace i18n {

namespace {

// Indexed by the `Lang` value, so `from_code` returns the index of the first exact match and
// `code` reads by index.
constexpr std::array<const char*, LANG_COUNT> CODES = {"zh", "en", "zh-Hans", "ja", "ko", "vi"};

// `once` lets exactly one caller run the build, `table` keeps the result and `builds` counts
// finished builds for `table_builds`.
struct TableSlot {
    std::once_flag once;
    Table table;
    std::atomic<int> builds{0};
};

// One slot per translated language (value minus 2); never freed, so lookups may hand out pointers.
std::array<TableSlot, 4>& slots() {
    static std::array<TableSlot, 4> s;
    return s;
}

// Only values 2 to 5 (ZhHans, Ja, Ko, Vi) have a table, and each one's slot is its value minus 2.
bool is_translated(Lang lang) { return static_cast<uint8_t>(lang) >= 2; }

}  // namespace

// Example: 5 gives Vi, while 6 or 200 give ZhHant.
Lang from_byte(uint8_t value) { return value < LANG_COUNT ? static_cast<Lang>(value) : Lang::ZhHant; }

Lang from_code(std::string_view code) {
    for (size_t i = 0; i < CODES.size(); ++i)
        if (code == CODES[i]) return static_cast<Lang>(i);
    return Lang::ZhHant;
}

// Going through `from_byte` keeps the index in range: a `Lang` holding 9 reads `CODES[0]`, "zh".
const char* code(Lang lang) { return CODES[static_cast<uint8_t>(from_byte(static_cast<uint8_t>(lang)))]; }

Lang current() { return from_byte(LANG.load(std::memory_order_relaxed)); }

void set_lang(Lang lang) { LANG.store(static_cast<uint8_t>(lang), std::memory_order_relaxed); }

const char* Table::find(std::string_view key) const {
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
}

// The deque keeps every appended string at a fixed address, so the string_view keys and `c_str`
// pointers in `map` stay valid as more are added. If a key appears twice, `insert_or_assign` makes
// the later text win.
Table load_table(std::string_view document) {
    Table t;
    auto parsed = json::parse(document);
    if (!parsed) return t;
    const json::Object* members = parsed->as_object();
    if (!members) return t;
    // Checked before anything is stored, so a single non-string value leaves the whole table empty
    // rather than partial.
    for (const json::Member& m : *members)
        if (!m.value.is_string()) return t;
    for (const json::Member& m : *members) {
        const std::string& key = t.texts.emplace_back(m.key);
        const std::string& text = t.texts.emplace_back(*m.value.as_string());
        t.map.insert_or_assign(std::string_view(key), text.c_str());
    }
    return t;
}

const Table& table(Lang lang) {
    static const Table empty;
    lang = from_byte(static_cast<uint8_t>(lang));
    if (!is_translated(lang)) return empty;
    TableSlot& slot = slots()[static_cast<size_t>(lang) - 2];
    // Concurrent first callers wait until the one build finishes; later callers skip the lambda
    // and read the finished table.
    std::call_once(slot.once, [&] {
        slot.table = load_table(TRANSLATIONS[static_cast<size_t>(lang) - 2]);
        slot.builds.fetch_add(1, std::memory_order_relaxed);
    });
    return slot.table;
}

int table_builds(Lang lang) {
    lang = from_byte(static_cast<uint8_t>(lang));
    if (!is_translated(lang)) return 0;
    return slots()[static_cast<size_t>(lang) - 2].builds.load(std::memory_order_relaxed);
}

const char* pick(const char* zh, const char* en) {
    Lang lang = current();
    if (lang == Lang::ZhHant) return zh;
    if (lang == Lang::En) return en;
    // The Chinese literal is the key. With no entry, ZhHans falls back to the Chinese literal and
    // Ja, Ko and Vi to the English one.
    if (const char* t = table(lang).find(zh)) return t;
    return lang == Lang::ZhHans ? zh : en;
}

const char* lane_prefix(size_t lane_index) { return lane_index == 0 ? "" : "LTC 2 · "; }

// ---- Template re-filling ----

std::vector<Seg> parse_template(std::string_view t) {
    std::vector<Seg> out;
    std::string lit;
    auto flush = [&] {
        if (!lit.empty()) out.push_back(Seg{Seg::Kind::Lit, std::move(lit), {}});
        lit.clear();
    };
    // Example: "a{{b}}{x}c" gives Lit "a{b}", Arg "{x}", Lit "c". A lone '}' stays in the literal
    // text.
    size_t i = 0;
    while (i < t.size()) {
        char c = t[i];
        if (c == '{' && i + 1 < t.size() && t[i + 1] == '{') {
            lit += '{';
            i += 2;
        } else if (c == '{') {
            flush();
            size_t close = t.find('}', i + 1);
            // With no closing brace, the placeholder runs to the end of the template.
            size_t end = close == std::string_view::npos ? t.size() : close + 1;
            out.push_back(Seg{Seg::Kind::Arg, {}, t.substr(i, end - i)});
            i = end;
        } else if (c == '}' && i + 1 < t.size() && t[i + 1] == '}') {
            lit += '}';
            i += 2;
        } else {
            lit += c;
            ++i;
        }
    }
    flush();
    return out;
}

std::optional<std::string_view> placeholder_name(std::string_view p) {
    if (p.empty() || p.front() != '{') return std::nullopt;
    std::string_view inner = p.substr(1);
    if (!inner.empty() && inner.back() == '}') inner.remove_suffix(1);
    std::string_view name = inner.substr(0, inner.find(':'));
    // An empty name lands here too, since it has no non-digit, so "{}" and "{:?}" count as
    // unnamed.
    if (name.find_first_not_of("0123456789") == std::string_view::npos) return std::nullopt;
    return name;
}

namespace {

struct Capture {
    std::optional<std::string_view> name;
    std::string_view value;
};

// Writes `segs` with the captures: names by name, unnamed ones in order.
std::optional<std::string> pour(const std::vector<Seg>& segs, const std::vector<Capture>& caps,
                                size_t reserve) {
    std::string out;
    out.reserve(reserve);
    // `cursor` walks `caps` once for the whole template, so the k-th unnamed placeholder gets the
    // k-th unnamed capture. A named placeholder takes the first capture of that name and can
    // repeat it.
    size_t cursor = 0;
    for (const Seg& s : segs) {
        if (s.kind == Seg::Kind::Lit) {
            out += s.lit;
            continue;
        }
        if (auto name = placeholder_name(s.arg)) {
            const Capture* hit = nullptr;
            for (const Capture& c : caps)
                if (c.name == name) {
                    hit = &c;
                    break;
                }
            // One placeholder without a value makes the whole result none, so the caller falls
            // back instead of showing a half-filled text.
            if (!hit) return std::nullopt;
            out += hit->value;
            continue;
        }
        while (cursor < caps.size() && caps[cursor].name) ++cursor;
        if (cursor == caps.size()) return std::nullopt;
        out += caps[cursor++].value;
    }
    return out;
}

}  // namespace

std::optional<std::string> fill(std::string_view key, std::string_view formatted,
                                std::string_view translation) {
    // Example: key "讀不到 {}：{e}" and formatted "讀不到 a.txt：boom". The first literal matches, "{}"
    // captures "a.txt" up to "：", and "{e}", being last, captures "boom". pos then equals the
    // size, and a translation "{e} ({})" becomes "boom (a.txt)".
    std::vector<Seg> ks = parse_template(key);
    std::vector<Capture> caps;
    size_t pos = 0;
    for (size_t i = 0; i < ks.size(); ++i) {
        const Seg& s = ks[i];
        if (s.kind == Seg::Kind::Lit) {
            if (formatted.substr(pos, s.lit.size()) != s.lit) return std::nullopt;
            pos += s.lit.size();
        } else if (i + 1 == ks.size()) {
            caps.push_back({placeholder_name(s.arg), formatted.substr(pos)});
            pos = formatted.size();
        } else if (ks[i + 1].kind == Seg::Kind::Arg) {
            return std::nullopt;
        } else {
            // The value ends at the first occurrence of the next literal, even if the value itself
            // contains that literal.
            size_t at = formatted.find(ks[i + 1].lit, pos);
            if (at == std::string_view::npos) return std::nullopt;
            caps.push_back({placeholder_name(s.arg), formatted.substr(pos, at - pos)});
            pos = at;
        }
    }
    // Text left over after the key's last literal means the formatted text was not made from this
    // key.
    if (pos != formatted.size()) return std::nullopt;
    return pour(parse_template(translation), caps, translation.size() + 16);
}

std::optional<std::string> translate(Lang lang, std::string_view key, std::string_view chinese) {
    const char* t = table(lang).find(key);
    if (!t) return std::nullopt;
    return i18n::fill(key, chinese, t);
}

}  // namespace i18n
