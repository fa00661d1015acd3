#pragma once
// The user guide: its pages and the small line-based help-text format they are written in.
//
// The Traditional Chinese and English pages are embedded from assets/guide (zh.txt, en.txt); the
// other four languages find each page under its Chinese text in the translation tables, like every
// other fixed text. A document holds the pages in order, each starting with a line "# Title".
//
// Help text. Each line, trimmed of white space, is by the first rule that matches:
//   (empty)          skipped
//   "## Heading"     a heading
//   "! Note"         a note box
//   "12. Step"       a numbered step (one or two digits, a dot, a blank)
//   "• Bullet"       a bullet
//   "- Item"         a dash item (indented further)
//   anything else    a paragraph, as written (so unknown markup shows as text)
// In steps, bullets and dash items, a short lead ending in "：" or ": " is emphasised.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "i18n.h"

namespace guide {

// ---- Pages ----

struct Page {
    i18n::Key title;
    i18n::Key body;
};

// The pages, in topic order: the embedded documents split once and kept for the run.
std::span<const Page> pages();
// The page a chosen topic value shows: the last page for a value beyond the table.
size_t page_index(uint64_t value);

// The embedded documents.
extern const std::string_view DOCUMENT_ZH;
extern const std::string_view DOCUMENT_EN;

// One page of a document as written.
struct Section {
    std::string title;
    std::string body;  // lines joined by "\n", blank lines at both ends dropped, no "\r"
};
// Splits a document at its "# Title" lines; anything before the first title is ignored.
std::vector<Section> split_document(std::string_view document);

// ---- Help text ----

enum class LineKind : uint8_t { Paragraph, Heading, Note, Step, Bullet, Dash };

struct Line {
    LineKind kind;
    std::string_view text;    // the line without its markup
    std::string_view marker;  // steps "1." … "99.", bullets "•", dash items "–"; else empty
    float indent = 0;         // list items: the gap before the marker
};

inline constexpr float LIST_INDENT = 4;
inline constexpr float DASH_INDENT = 26;

// The lines of a page body, in order; views into `body`.
std::vector<Line> parse(std::string_view body);

// A list item's text split for emphasis: the lead (up to and with the first "：", or else the first
// ": ") when it is at most 40 characters before its colon, and the rest. No such lead: all is rest.
struct Emphasis {
    std::string_view lead;
    std::string_view rest;
};
Emphasis split_lead(std::string_view text);

// White space at both ends removed (ASCII and the other Unicode blanks, such as U+3000).
std::string_view trim(std::string_view text);

// ---- Line breaking ----

// One line of wrapped text: bytes [begin, end) of the text.
struct Span {
    size_t begin = 0, end = 0;
    friend bool operator==(const Span&, const Span&) = default;
};
// Breaks `text` into lines no wider than `width`, measured with `advance` (the width of one code
// point). Lines break at blanks (dropped at the break) and between Chinese and Japanese characters,
// never before closing or after opening punctuation; a run that fits no line is cut where it must.
// Every line holds at least one character. An empty text gives no lines.
std::vector<Span> wrap(std::string_view text, float width, const std::function<float(uint32_t)>& advance);

}  // namespace guide
