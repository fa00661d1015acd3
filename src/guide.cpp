/*
 * Splits the embedded guide documents into pages, sorts help-text lines by their markup, and wraps
 * text into lines using a width for each code point. All text handling goes through decode, a
 * lenient UTF-8 reader that turns a malformed byte into U+FFFD and moves one byte forward, so
 * every loop advances even over broken input. pages() builds its table once in a function-local
 * static; each Page key holds a c_str pointer into a deque of strings. wrap tracks one candidate
 * break point at a time. When a code point would overflow the line, the line ends at that point,
 * or, if there is none, just before the code point.
 */
#include "guide.h"

#include <algorithm>
#include <deque>

namespace guide {

namespace {

// U+FFFD, returned for each byte that starts no valid sequence.
constexpr uint32_t BAD = 0xfffd;

// The code point at `i` and the index after it; a byte that starts no valid sequence is read alone.
uint32_t decode(std::string_view s, size_t i, size_t& next) {
    auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t b0 = byte(i);
    // The length comes from the lead byte's high bits: 110xxxxx gives 2, 1110xxxx gives 3,
    // 11110xxx gives 4. A continuation byte, or 0xf8 to 0xff, gives 0.
    size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xe ? 3 : (b0 >> 3) == 0x1e ? 4 : 0;
    // A sequence cut off by the end of the text is also read as one bad byte.
    if (len == 0 || i + len > s.size()) {
        next = i + 1;
        return b0 < 0x80 ? b0 : BAD;
    }
    // The mask keeps the lead byte's payload bits, and each continuation byte adds 6 more. "é" is
    // c3 a9: (0x03 << 6) | 0x29 = 0xe9.
    uint32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1f) : len == 3 ? (b0 & 0x0f) : (b0 & 0x07);
    for (size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80) {
            next = i + 1;
            return BAD;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3f);
    }
    next = i + len;
    return cp;
}

// Unicode's White_Space.
bool is_space(uint32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
           c == 0x3000;
}

// Characters of scripts written without blanks between words (Chinese, Japanese, their punctuation).
bool breaks_anywhere(uint32_t c) {
    return (c >= 0x2e80 && c <= 0x2fdf) || (c >= 0x3000 && c <= 0x30ff) || (c >= 0x3400 && c <= 0x4dbf) ||
           (c >= 0x4e00 && c <= 0x9fff) || (c >= 0xf900 && c <= 0xfaff) || (c >= 0xff00 && c <= 0xffef);
}

constexpr std::u32string_view NO_BREAK_BEFORE =
    U"，。、．：；！？）」』】〕〉》｝〙〗〟ー々ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ…‥・"
    U"),.;:!?]}%”’";
constexpr std::u32string_view NO_BREAK_AFTER = U"（「『【〔〈《｛〘〖〝([{“‘";

bool can_break_between(uint32_t a, uint32_t b) {
    // The punctuation rules come first: no break between "字" and "，". Between two Latin letters
    // this gives false, because those lines break only at blanks.
    if (NO_BREAK_BEFORE.find(b) != std::u32string_view::npos) return false;
    if (NO_BREAK_AFTER.find(a) != std::u32string_view::npos) return false;
    return breaks_anywhere(a) || breaks_anywhere(b);
}

size_t code_points(std::string_view s) {
    size_t n = 0;
    // Counts decode steps, so each bad byte counts as one character.
    for (size_t i = 0, next = 0; i < s.size(); i = next, ++n) decode(s, i, next);
    return n;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

// ---- Pages ----

std::vector<Section> split_document(std::string_view doc) {
    std::vector<Section> out;
    std::vector<std::string_view> lines;  // of the current page's body
    // Drops blank lines at both ends of the collected lines, joins the rest with '\n' into the
    // last section, and starts a new collection. Before the first title there is no section, so
    // nothing is kept.
    auto finish = [&] {
        if (out.empty()) return;
        while (!lines.empty() && trim(lines.back()).empty()) lines.pop_back();
        size_t first = 0;
        while (first < lines.size() && trim(lines[first]).empty()) ++first;
        std::string& body = out.back().body;
        for (size_t i = first; i < lines.size(); ++i) {
            if (i > first) body += '\n';
            body += lines[i];
        }
        lines.clear();
    };
    size_t pos = 0;
    while (pos < doc.size()) {
        size_t nl = doc.find('\n', pos);
        std::string_view line = doc.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? doc.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (starts_with(line, "# ")) {
            finish();
            out.push_back(Section{std::string(trim(line.substr(2))), {}});
        } else if (!out.empty()) {
            lines.push_back(line);
        }
    }
    // The last section has no following title to close it.
    finish();
    return out;
}

std::span<const Page> pages() {
    struct Table {
        std::deque<std::string> texts;  // the pages' texts, fixed for the run
        std::vector<Page> pages;
    };
    static const Table table = [] {
        Table t;
        std::vector<Section> zh = split_document(DOCUMENT_ZH);
        std::vector<Section> en = split_document(DOCUMENT_EN);
        // A deque never moves its existing elements when one is appended, so each earlier c_str
        // pointer stays valid.
        auto keep = [&](std::string s) { return t.texts.emplace_back(std::move(s)).c_str(); };
        // Pages are paired by position; pages beyond the shorter document are left out.
        for (size_t i = 0; i < std::min(zh.size(), en.size()); ++i) {
            t.pages.push_back(Page{{keep(zh[i].title), keep(en[i].title)}, {keep(zh[i].body), keep(en[i].body)}});
        }
        return t;
    }();
    return table.pages;
}

size_t page_index(uint64_t value) {
    size_t n = pages().size();
    if (n == 0) return 0;
    // With 5 pages, value 7 gives 4; with no pages, 0.
    return value < n ? static_cast<size_t>(value) : n - 1;
}

// ---- Help text ----

std::string_view trim(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        size_t next = 0;
        // Stops at the first code point that is not a blank; a bad byte decodes to U+FFFD and so
        // ends the trim.
        if (!is_space(decode(s, begin, next))) break;
        begin = next;
    }
    size_t end = s.size();
    while (end > begin) {
        // Step back to the start of the last code point.
        size_t start = end - 1;
        while (start > begin && (static_cast<uint8_t>(s[start]) & 0xc0) == 0x80) --start;
        size_t next = 0;
        uint32_t c = decode(s, start, next);
        // If that sequence does not end exactly at `end`, the tail is malformed and is not taken
        // for a blank.
        if (next != end || !is_space(c)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

std::vector<Line> parse(std::string_view body) {
    std::vector<Line> out;
    size_t pos = 0;
    for (;;) {
        size_t nl = body.find('\n', pos);
        std::string_view raw = body.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        std::string_view line = trim(raw);

        size_t dot = line.find(". ");
        // One or two digits then ". ": "12. Step" is a step, but "123. x" is a paragraph.
        bool step = (dot == 1 || dot == 2) &&
                    std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(dot),
                                [](char c) { return c >= '0' && c <= '9'; });
        if (line.empty()) {
            // skipped
        } else if (starts_with(line, "## ")) {
            out.push_back(Line{LineKind::Heading, line.substr(3), {}});
        } else if (starts_with(line, "! ")) {
            out.push_back(Line{LineKind::Note, line.substr(2), {}});
        } else if (step) {
            out.push_back(Line{LineKind::Step, line.substr(dot + 2), line.substr(0, dot + 1), LIST_INDENT});
        } else if (line.size() >= 4 && starts_with(line, "• ")) {
            out.push_back(Line{LineKind::Bullet, line.substr(4), line.substr(0, 3), LIST_INDENT});
        } else if (line.size() >= 3 && starts_with(line, "- ")) {
            // The en dash marker is a literal, so unlike the other markers it does not point into
            // `body`.
            out.push_back(Line{LineKind::Dash, line.substr(2), "–", DASH_INDENT});
        } else {
            out.push_back(Line{LineKind::Paragraph, line, {}});
        }

        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return out;
}

Emphasis split_lead(std::string_view text) {
    std::string_view sep = "：";
    // A full-width colon is tried first, even when ": " appears earlier. "設定：說明" gives the lead
    // "設定：".
    size_t at = text.find(sep);
    if (at == std::string_view::npos) {
        sep = ": ";
        at = text.find(sep);
    }
    // The limit counts code points, not bytes, so a 40-character Chinese lead qualifies.
    if (at == std::string_view::npos || code_points(text.substr(0, at)) > 40) return Emphasis{{}, text};
    return Emphasis{text.substr(0, at + sep.size()), text.substr(at + sep.size())};
}

// ---- Line breaking ----

std::vector<Span> wrap(std::string_view text, float width, const std::function<float(uint32_t)>& advance) {
    std::vector<Span> lines;
    size_t start = 0;          // where the current line starts
    float used = 0;            // its width so far, blanks at its end included
    size_t cut_end = 0;        // the last place it may end (after which blanks are dropped) ...
    size_t cut_next = 0;       // ... and where the next line then starts; 0: no such place yet
    size_t blank_from = std::string_view::npos;  // the start of the blanks just read
    uint32_t prev = 0;

    auto width_of = [&](size_t from, size_t to) {
        float w = 0;
        for (size_t i = from, next = 0; i < to; i = next) w += advance(decode(text, i, next));
        return w;
    };

    for (size_t i = 0, next = 0; i < text.size(); i = next) {
        uint32_t c = decode(text, i, next);
        // Blanks add to the width but are never break points themselves; the break is chosen at
        // the next non-blank character.
        if (is_space(c)) {
            if (blank_from == std::string_view::npos) blank_from = i;
            used += advance(c);
            prev = c;
            continue;
        }
        if (blank_from != std::string_view::npos) {
            // A break right after blanks at a line's start would give an empty line, so only
            // blanks after some text make one. Blanks at the very start of the text therefore stay
            // on the first line.
            if (blank_from > start) {
                cut_end = blank_from;
                cut_next = i;
            }
            blank_from = std::string_view::npos;
        } else if (i > start && can_break_between(prev, c)) {
            cut_end = cut_next = i;
        }
        float w = advance(c);
        // The check i > start keeps at least one code point on every line, even one wider than
        // `width`.
        if (used + w > width && i > start) {
            if (cut_next > start) {
                lines.push_back(Span{start, cut_end});
                start = cut_next;
                // The text between the break and the current character moves to the new line, so
                // it is measured again. "ab cd" at width 4, 1 per character: at 'd' the width
                // would be 5, so [0,2) is emitted, the new line starts at 3, and its width starts
                // at 1.
                used = width_of(start, i);
            } else {
                lines.push_back(Span{start, i});
                start = i;
                used = 0;
            }
            // Break points before the new start are stale.
            cut_end = cut_next = 0;
        }
        used += w;
        prev = c;
    }
    // Blanks at the end of the text are dropped, so a text of only blanks gives no lines.
    size_t end = blank_from != std::string_view::npos ? blank_from : text.size();
    if (end > start) lines.push_back(Span{start, end});
    return lines;
}

}  // namespace guide
