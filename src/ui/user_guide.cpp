/*
 * Draws the user guide window: a fixed-width column of topic buttons beside a scrolling page. Each
 * text is broken into lines by guide::wrap, measured with the proportional font's glyph advances
 * at the wanted size, then painted straight onto the draw list, with a Dummy reserving the space
 * it took. help_text walks the lines that guide::parse returns and draws each kind as a heading,
 * an orange warning box, a paragraph or a list item with an emphasised lead. App::step_user_guide
 * shows the window while guide_page holds a topic and clears it on close.
 */
#include "ui/user_guide.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app.h"
#include "i18n.h"
#include "ui/floating_window.h"
#include "ui/widgets.h"
#include "updater.h"

namespace ui {

namespace {

// Lines of guide text sit a little apart: Chinese and Japanese glyphs fill their whole box.
float line_height(float size) { return std::round(size * 1.35f); }

// A text broken into lines at `size` in the proportional font.
struct Layout {
    ImFont* font = nullptr;
    float size = 0;
    float line_h = 0;
    std::vector<guide::Span> lines;

    // At least one line, so an empty text still takes a line: 3 lines at line_h 19 give 57.
    float height() const { return line_h * static_cast<float>(std::max<size_t>(lines.size(), 1)); }
};

Layout layout(std::string_view text, float size, float width) {
    theme::note_text(text);
    Layout l;
    l.font = theme::font(theme::Family::Proportional, size);
    l.size = size;
    l.line_h = line_height(size);
    // Advances are scaled from the font's loaded size to `size`; code points above 0xffff are
    // measured as U+FFFD, so the cast to ImWchar never truncates them.
    const float scale = size / l.font->FontSize;
    l.lines = guide::wrap(text, width, [&](uint32_t c) {
        return l.font->GetCharAdvance(static_cast<ImWchar>(c <= 0xffff ? c : 0xfffd)) * scale;
    });
    return l;
}

float text_width(const Layout& l, std::string_view text) {
    return l.font->CalcTextSizeA(l.size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

// Paints a laid-out text with its top left at `at`: the first `lead` bytes in `lead_colour`, the
// rest in `colour`.
void paint(const Layout& l, std::string_view text, ImVec2 at, size_t lead, ImU32 lead_colour, ImU32 colour) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Centres the glyphs in the taller line box: size 14 with line_h 19 gives floor(2.5) = 2.
    const float inset = std::floor((l.line_h - l.size) / 2);
    for (size_t i = 0; i < l.lines.size(); ++i) {
        const guide::Span s = l.lines[i];
        ImVec2 p(at.x, at.y + l.line_h * static_cast<float>(i) + inset);
        // Spans are byte offsets into text, and the lead is clamped into the line's span: with
        // lead 5 and a line of bytes 3 to 10, bytes 3 to 5 take the lead colour and 5 to 10 the
        // rest; a line wholly after the lead is all `colour`.
        const size_t split = std::clamp(lead, s.begin, s.end);
        if (split > s.begin) {
            std::string_view part = text.substr(s.begin, split - s.begin);
            draw->AddText(l.font, l.size, p, lead_colour, part.data(), part.data() + part.size());
            // The second part starts where the measured lead part ends.
            p.x += text_width(l, part);
        }
        if (s.end > split) {
            std::string_view part = text.substr(split, s.end - split);
            draw->AddText(l.font, l.size, p, colour, part.data(), part.data() + part.size());
        }
    }
}

// A wrapped text at the cursor, taking the whole `width`.
void wrapped(std::string_view text, float size, ImU32 colour, float width) {
    Layout l = layout(text, size, width);
    paint(l, text, ImGui::GetCursorScreenPos(), 0, colour, colour);
    // Reserves the painted area so the next item starts below the text.
    ImGui::Dummy(ImVec2(width, l.height()));
}

void note(std::string_view text, float width) {
    const ImVec2 pad(10, 7);
    constexpr std::string_view warn = "⚠";
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    Layout sign = layout(warn, GUIDE_TEXT_SIZE, FLT_MAX);
    const float sign_w = text_width(sign, warn);
    // The sign is laid out unwrapped, and the text wraps in what is left after both paddings, the
    // sign and a gap, kept at least 1 so the wrap never gets a zero or negative width.
    Layout l = layout(text, GUIDE_TEXT_SIZE, std::max(1.0f, width - 2 * pad.x - sign_w - gap));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size(width, l.height() + 2 * pad.y);
    ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), GUIDE_NOTE_FILL, 6);
    paint(sign, warn, ImVec2(at.x + pad.x, at.y + pad.y), 0, theme::ACCENT_ORANGE, theme::ACCENT_ORANGE);
    paint(l, text, ImVec2(at.x + pad.x + sign_w + gap, at.y + pad.y), 0, theme::ACCENT_ORANGE, theme::ACCENT_ORANGE);
    ImGui::Dummy(size);
}

void list_item(const guide::Line& line, float width) {
    // Rounded to 1/32 of a point: an indent of 1.3 becomes 42/32 = 1.3125.
    const float indent = std::round(line.indent * 32) / 32;
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    const ImVec2 at = ImGui::GetCursorScreenPos();

    Layout marker = layout(line.marker, GUIDE_TEXT_SIZE, FLT_MAX);
    const float mw = text_width(marker, line.marker);
    // The marker cell is centred in the first line's box and the marker centred in the cell, so it
    // lines up with the first text line.
    const ImVec2 cell(at.x + indent, at.y + std::floor((line_height(GUIDE_TEXT_SIZE) - GUIDE_MARKER_CELL) / 2));
    ImGui::GetWindowDrawList()->AddText(marker.font, GUIDE_TEXT_SIZE,
                                        ImVec2(cell.x + (GUIDE_MARKER_CELL - mw) / 2,
                                               cell.y + (GUIDE_MARKER_CELL - GUIDE_TEXT_SIZE) / 2),
                                        theme::ACCENT_GREEN, line.marker.data(), line.marker.data() + line.marker.size());

    // The lead's length is passed to paint as the count of leading bytes drawn in the strong
    // colour.
    const guide::Emphasis e = guide::split_lead(line.text);
    Layout l = layout(line.text, GUIDE_TEXT_SIZE, std::max(1.0f, width - indent - GUIDE_MARKER_CELL - 10));
    paint(l, line.text, ImVec2(at.x + indent + GUIDE_MARKER_CELL + gap, at.y), e.lead.size(), theme::STRONG,
          GUIDE_REST_TEXT);
    // At least the cell's height, so a one-line item still covers its marker.
    ImGui::Dummy(ImVec2(width, std::max(GUIDE_MARKER_CELL, l.height())));
}

bool topic_button(std::string_view title, bool chosen, size_t index) {
    const ImVec2 pad(10, 6);
    Layout l = layout(title, GUIDE_TOPIC_TEXT_SIZE, GUIDE_TOPIC_WIDTH - 2 * pad.x);
    const float h = std::max(GUIDE_TOPIC_HEIGHT, l.height() + 2 * pad.y);
    // Every button has the ID "topic"; the pushed index keeps them apart.
    ImGui::PushID(static_cast<int>(index));
    const bool clicked = ImGui::InvisibleButton("topic", ImVec2(GUIDE_TOPIC_WIDTH, h));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    // The chosen fill takes precedence over the hover fill.
    if (chosen || hovered) {
        ImGui::GetWindowDrawList()->AddRectFilled(min, max, chosen ? GUIDE_TOPIC_CHOSEN_FILL : theme::FIELD,
                                                  theme::WIDGET_ROUNDING);
    }
    const ImU32 colour = chosen ? theme::TEXT : theme::TEXT_SECONDARY;
    paint(l, title, ImVec2(min.x + pad.x, min.y + (h - l.height()) / 2), 0, colour, colour);
    return clicked;
}

}  // namespace

void user_guide(uint64_t& page) {
    const auto pages = guide::pages();
    if (pages.empty()) return;
    // Taken before either child begins, so both columns get the same height.
    const float height = ImGui::GetContentRegionAvail().y;

    // The topics, in table order. A column too short for them scrolls with the wheel.
    ImGui::BeginChild("##topics", ImVec2(GUIDE_TOPIC_WIDTH, height), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 4));
    // page_index turns the stored value into a table index; a click writes the clicked index back
    // into page.
    const size_t chosen = guide::page_index(page);
    for (size_t i = 0; i < pages.size(); ++i) {
        if (topic_button(i18n::pick(pages[i].title.zh, pages[i].title.en), i == chosen, i)) page = i;
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();

    ImGui::SameLine(0, GUIDE_TOPIC_GAP);

    // One scroll area per page, so that each keeps its own position.
    const size_t shown = guide::page_index(page);
    char id[32];
    std::snprintf(id, sizeof id, "##page-%zu", shown);
    ImGui::BeginChild(id, ImVec2(0, height), false, ImGuiWindowFlags_NoBackground);
    help_text(pages[shown]);
    ImGui::EndChild();
}

void help_text(const guide::Page& page) {
    // The page is 600 wide, narrower only when the window is.
    const float width = std::max(1.0f, std::min(GUIDE_PAGE_WIDTH, ImGui::GetContentRegionAvail().x));

    wrapped(i18n::pick(page.title.zh, page.title.en), GUIDE_TITLE_SIZE, theme::STRONG, width);
    ui::space(8);

    for (const guide::Line& line : guide::parse(i18n::pick(page.body.zh, page.body.en))) {
        switch (line.kind) {
            case guide::LineKind::Heading:
                ui::space(8);
                wrapped(line.text, GUIDE_HEADING_SIZE, theme::ACCENT_GREEN, width);
                ui::space(4);
                break;
            case guide::LineKind::Note:
                ui::space(4);
                note(line.text, width);
                ui::space(8);
                break;
            case guide::LineKind::Paragraph:
                wrapped(line.text, GUIDE_TEXT_SIZE, theme::TEXT, width);
                ui::space(7);
                break;
            case guide::LineKind::Step:
            case guide::LineKind::Bullet:
            case guide::LineKind::Dash:
                list_item(line, width);
                ui::space(6);
                break;
        }
    }

    ui::space(18);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // A one-point separator on the draw list, with a Dummy reserving its height, then the footer.
    ImGui::GetWindowDrawList()->AddLine(at, ImVec2(at.x + width, at.y), theme::SEPARATOR);
    ImGui::Dummy(ImVec2(width, 1));
    const std::string footer = "BRELLOX " + std::string(updater::CURRENT_VERSION);
    wrapped(footer, GUIDE_FOOTER_SIZE, theme::TEXT_SECONDARY, width);
}

}  // namespace ui

namespace app {

void App::ui_user_guide(uint64_t& page) { ui::user_guide(page); }

void App::ui_help_text(const guide::Page& page) { ui::help_text(page); }

void App::step_user_guide() {
    // The window exists only while guide_page holds a value; a click writes straight into it, and
    // closing resets it.
    if (!guide_page) return;
    bool open = true;
    ui::FloatingWindow frame{i18n::pick("使用說明", "User guide"), "user-guide", ImVec2(200, 100), true,
                             ImVec2(830, 560)};
    if (ui::begin_floating_window(frame, &open)) ui_user_guide(*guide_page);
    ui::end_floating_window();
    if (!open) guide_page.reset();
}

}  // namespace app
