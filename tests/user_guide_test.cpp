// The user guide window through the headless harness: every page in every language, the topic
// column, and how the help text's lines look.
#include "app_fakes.h"
#include "ui/user_guide.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app.h"
#include "fixtures.h"
#include "guide.h"
#include "i18n.h"
#include "model_json.h"
#include "ui_harness.h"

using i18n::Lang;
using ui_test::Harness;

namespace {

// The body of a page as the language shows it.
std::string_view body_in(Lang lang, const guide::Page& p) {
    if (lang == Lang::ZhHant) return p.body.zh;
    if (lang == Lang::En) return p.body.en;
    const char* t = i18n::table(lang).find(p.body.zh);
    return t ? t : "";
}

std::string_view title_in(Lang lang, const guide::Page& p) {
    if (lang == Lang::ZhHant) return p.title.zh;
    if (lang == Lang::En) return p.title.en;
    const char* t = i18n::table(lang).find(p.title.zh);
    return t ? t : "";
}

// The first few characters of a text (whole code points).
std::string opening(std::string_view s, size_t chars) {
    size_t i = 0;
    for (size_t n = 0; i < s.size() && n < chars; ++n) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xc0) == 0x80) ++i;
    }
    return std::string(s.substr(0, i));
}

// The page's title as drawn in the page (18 points), not its topic button; only in `window` when
// one is named.
std::optional<ui_test::DrawnText> page_title(const Harness& h, std::string_view title, std::string_view window = {}) {
    for (const auto& t : window.empty() ? h.find_all(title) : h.find_all_in(window, title))
        if (t.size > ui::GUIDE_TOPIC_TEXT_SIZE + 1) return t;
    return std::nullopt;
}

// The colour of the glyphs drawn inside a text's rectangle (the harness gives a run's first colour
// only, and a lead and its rest share a run); 0 when they differ.
ImU32 glyph_colour(const Harness& h, std::string_view text) {
    auto t = h.find(text);
    if (!t) return 0;
    std::optional<ImU32> colour;
    bool mixed = false;
    const ImDrawData* dd = ImGui::GetDrawData();
    for (int l = 0; l < dd->CmdListsCount; ++l) {
        const ImDrawList* list = dd->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
            const ImDrawVert* vtx = list->VtxBuffer.Data + cmd.VtxOffset;
            for (unsigned i = 0; i + 6 <= cmd.ElemCount; i += 3) {
                const unsigned b = idx[i];
                if (!(idx[i + 1] == b + 1 && idx[i + 2] == b + 2 && idx[i + 3] == b && idx[i + 4] == b + 2 &&
                      idx[i + 5] == b + 3))
                    continue;
                const ImVec2 a = vtx[b].pos, c = vtx[b + 2].pos;
                if (a.x >= t->rect.min.x - 0.01f && a.y >= t->rect.min.y - 0.01f && c.x <= t->rect.max.x + 0.01f &&
                    c.y <= t->rect.max.y + 0.01f) {
                    if (colour && *colour != vtx[b].col) mixed = true;
                    colour = vtx[b].col;
                }
                i += 3;
            }
        }
    }
    return colour && !mixed ? *colour : 0;
}

}  // namespace

TEST(UserGuide, EveryPageInEveryLanguageWithoutMissingGlyphsOrTexts) {
    const auto pages = guide::pages();
    for (Lang lang : i18n::ALL_LANGS) {
        SCOPED_TRACE(i18n::code(lang));
        Harness h(lang, ImVec2(1240, 6000));  // tall enough for the longest page: nothing scrolled away
        uint64_t page = 0;
        h.frame([&] { ui::user_guide(page); });
        for (size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE(pages[i].title.en);
            page = i;
            h.frames(1);
            // The glyph probe: nothing came out as a box.
            std::string missing;
            for (const auto& m : h.missing_glyphs())
                if (missing.size() < 300) missing += "U+" + std::to_string(m.codepoint) + " in " + m.in_text + "\n";
            EXPECT_TRUE(h.missing_glyphs().empty()) << missing;

            // The page's own language, not a fallback: its title and the start of its first line.
            auto title = page_title(h, title_in(lang, pages[i]));
            ASSERT_TRUE(title) << h.all_text();
            auto lines = guide::parse(body_in(lang, pages[i]));
            ASSERT_FALSE(lines.empty());
            EXPECT_TRUE(h.has(opening(lines.front().text, 4))) << opening(lines.front().text, 4) << "\n" << h.all_text();
            EXPECT_TRUE(h.has("BRELLOX 0.6.5")) << "the footer";

            // Nothing of the page reaches past its width: every line was wrapped.
            const float left = title->rect.min.x;
            for (const auto& t : h.texts()) {
                if (t.rect.min.x < left - 0.5f) continue;  // the topic column
                EXPECT_LE(t.rect.max.x, left + ui::GUIDE_PAGE_WIDTH + 0.5f) << t.text;
            }
        }
    }
}

TEST(UserGuide, TopicsChooseThePage) {
    Harness h(Lang::En);
    uint64_t page = 0;
    h.frame([&] { ui::user_guide(page); });
    const auto pages = guide::pages();
    ASSERT_TRUE(page_title(h, "What it does"));

    ASSERT_TRUE(h.click_text("Fades"));
    EXPECT_EQ(page, 4u);
    h.frames(1);
    EXPECT_TRUE(page_title(h, "Fades")) << h.all_text();
    EXPECT_FALSE(page_title(h, "What it does"));
    // The chosen topic is light on its fill; the others are grey.
    EXPECT_EQ(glyph_colour(h, "Fades"), theme::TEXT);
    EXPECT_EQ(glyph_colour(h, "Timing"), theme::TEXT_SECONDARY);

    // A value beyond the table shows the last page and stays as it is until a topic is clicked.
    page = 99;
    h.frames(1);
    ASSERT_FALSE(pages.empty());
    EXPECT_TRUE(page_title(h, pages.back().title.en));
    EXPECT_EQ(page, 99u);
    ASSERT_TRUE(h.click_text("Quick start"));
    EXPECT_EQ(page, 1u);
}

TEST(UserGuide, EachPageKeepsItsScrollPosition) {
    Harness h(Lang::En, ImVec2(900, 420));
    uint64_t page = 10;  // Advanced settings: longer than the window
    h.frame([&] { ui::user_guide(page); });
    const auto first = page_title(h, "Advanced settings");
    ASSERT_TRUE(first) << h.all_text();
    const float top = first->rect.min.y;
    h.scroll(ImVec2(500, 250), -5);
    auto scrolled = page_title(h, "Advanced settings");
    const float moved = scrolled ? scrolled->rect.min.y : -1000;
    EXPECT_LT(moved, top - 20);

    page = 0;
    h.frames(2);
    const auto other = page_title(h, "What it does");
    ASSERT_TRUE(other) << h.all_text();
    EXPECT_NEAR(other->rect.min.y, top, 0.5f);  // its own, unscrolled
    page = 10;
    h.frames(2);
    auto back = page_title(h, "Advanced settings");
    EXPECT_EQ(back ? back->rect.min.y : -1000, moved);
}

TEST(UserGuide, HelpTextLinesAndTheirLook) {
    static const guide::Page page{
        {"標題", "Title"},
        {"說明", "Intro text\n## Section\n! Careful here\n1. Step: go\n• Lead: rest of it\n- Dashed\n"
                 "• A lead far too long to stand out, over forty: stays dim\n[x] unknown"}};
    Harness h(Lang::En);
    h.frame([&] { ui::help_text(page); });
    EXPECT_TRUE(h.missing_glyphs().empty());
    struct Case {
        const char* text;
        ImU32 colour;
        float size;
    };
    const Case cases[] = {
        {"Title", theme::STRONG, ui::GUIDE_TITLE_SIZE},
        {"Intro text", theme::TEXT, ui::GUIDE_TEXT_SIZE},
        {"Section", theme::ACCENT_GREEN, ui::GUIDE_HEADING_SIZE},
        {"⚠", theme::ACCENT_ORANGE, ui::GUIDE_TEXT_SIZE},
        {"Careful here", theme::ACCENT_ORANGE, ui::GUIDE_TEXT_SIZE},
        {"1.", theme::ACCENT_GREEN, ui::GUIDE_TEXT_SIZE},
        {"Step:", theme::STRONG, ui::GUIDE_TEXT_SIZE},
        {"go", ui::GUIDE_REST_TEXT, ui::GUIDE_TEXT_SIZE},
        {"•", theme::ACCENT_GREEN, ui::GUIDE_TEXT_SIZE},
        {"Lead:", theme::STRONG, ui::GUIDE_TEXT_SIZE},
        {"rest of it", ui::GUIDE_REST_TEXT, ui::GUIDE_TEXT_SIZE},
        {"–", theme::ACCENT_GREEN, ui::GUIDE_TEXT_SIZE},
        {"Dashed", ui::GUIDE_REST_TEXT, ui::GUIDE_TEXT_SIZE},
        {"A lead far too long", ui::GUIDE_REST_TEXT, ui::GUIDE_TEXT_SIZE},
        {"[x] unknown", theme::TEXT, ui::GUIDE_TEXT_SIZE},
        {"BRELLOX 0.6.5", theme::TEXT_SECONDARY, ui::GUIDE_FOOTER_SIZE},
    };
    float last_y = -1;
    for (const Case& c : cases) {
        auto t = h.find(c.text);
        ASSERT_TRUE(t) << c.text << "\n" << h.all_text();
        EXPECT_EQ(glyph_colour(h, c.text), c.colour) << c.text;
        EXPECT_NEAR(t->size, c.size, 0.01f) << c.text;
        EXPECT_GE(t->rect.min.y, last_y - 6) << c.text << ": lines keep their order";
        last_y = t->rect.min.y;
    }
    // Dash items sit further in than bullets and steps, by the difference of their indents.
    EXPECT_NEAR(h.find("–")->rect.min.x - h.find("•")->rect.min.x, guide::DASH_INDENT - guide::LIST_INDENT, 1.5f);
    EXPECT_NEAR(h.find("Dashed")->rect.min.x - h.find("Lead:")->rect.min.x, guide::DASH_INDENT - guide::LIST_INDENT,
                0.5f);
    // The note's text follows its sign on the same row.
    EXPECT_NEAR(h.find("⚠")->rect.min.y, h.find("Careful here")->rect.min.y, 3);
    EXPECT_GT(h.find("Careful here")->rect.min.x, h.find("⚠")->rect.max.x);
}

// ---- The window in the frame (step 26) ----

namespace {

using fakes::FakeGui;
using fakes::NoAudio;

// The program's record in a scratch home, its settings in `lang`. Make the harness first: the
// record builds its fonts in the harness's context.
struct GuideApp {
    fixtures::TempDir dir;
    FakeGui gui;
    NoAudio audio;
    std::unique_ptr<app::App> app;

    explicit GuideApp(Lang lang) {
        setenv("HOME", dir.path.c_str(), 1);
        setenv("XDG_DATA_HOME", (dir.path / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir.path / "cache").c_str(), 1);
        model::Settings s;
        s.lang = i18n::code(lang);
        const std::string settings = (dir.path / "settings.json").string();
        EXPECT_TRUE(fsutil::write_file(settings, *model_json::to_text(s)).ok());
        app::Args args;
        args.settings = settings;
        app = app::App::create(gui, std::move(args), &app::Clock::now, &audio);
    }
    ~GuideApp() { app.reset(); }
};

// The text without its blanks (a line break drops the blank it breaks at).
std::string without_blanks(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != ' ') out += c;
    return out;
}

}  // namespace

TEST(UserGuideWindow, OpensWhereItShouldAndItsCloseButtonClosesIt) {
    Harness h(Lang::En);
    GuideApp g(Lang::En);
    auto& app = g.app;
    auto& gui = g.gui;
    h.frame_bare([&] { app->update(gui, h.input()); });
    EXPECT_FALSE(h.has("User guide"));

    app->guide_page = 6;
    h.frames(2);
    auto title = h.find("User guide");
    ASSERT_TRUE(title) << h.all_text();
    EXPECT_TRUE(page_title(h, "Timing")) << h.all_text();
    ImGuiWindow* w = ImGui::FindWindowByName("User guide###user-guide");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Pos.x, 200);
    EXPECT_EQ(w->Pos.y, 100);
    EXPECT_EQ(w->Size.x, 830);
    EXPECT_EQ(w->Size.y, 560);

    // A topic click inside the window changes the record's page.
    ASSERT_TRUE(h.click_text("Fades"));
    EXPECT_EQ(app->guide_page, 4u);

    // The close button: a square of the font size at the right end of the title bar.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float button = ImGui::GetFontSize();
    h.click(ImVec2(w->Pos.x + w->Size.x - style.FramePadding.x - button / 2, w->Pos.y + style.FramePadding.y + button / 2));
    EXPECT_FALSE(app->guide_page.has_value());
    h.frames(1);
    EXPECT_FALSE(h.has("User guide"));
}

// Chinese and Japanese pages in the window: a topic picked by its own title shows that page, and
// its opening paragraph breaks into lines that fit the page and fill it, no character lost and
// none of them starting with closing punctuation.
TEST(UserGuideWindow, ChineseAndJapanesePagesWrapBetweenCharacters) {
    const auto pages = guide::pages();
    ASSERT_GT(pages.size(), 2u);
    for (Lang lang : {Lang::ZhHans, Lang::Ja, Lang::ZhHant}) {
        SCOPED_TRACE(i18n::code(lang));
        Harness h(lang);
        GuideApp g(lang);
        h.frame_bare([&] { g.app->update(g.gui, h.input()); });
        g.app->guide_page = 0;
        h.frames(2);
        EXPECT_TRUE(h.has(i18n::pick("使用說明", "User guide"))) << h.all_text();

        // Pages that open with a paragraph: the cue list's short one, then a long one.
        // The window's own texts: the main view behind it shows some of the same words ("cue 列表").
        const std::string guide = "###user-guide";
        for (size_t pick : {size_t{2}, size_t{0}}) {
            const auto topic = h.find_in(guide, title_in(lang, pages[pick]));
            ASSERT_TRUE(topic) << h.all_text();
            h.click(topic->rect.center());
            ASSERT_EQ(g.app->guide_page, pick);
            h.frames(1);
            EXPECT_TRUE(h.missing_glyphs().empty()) << h.missing_glyphs().front().in_text;
            auto title = page_title(h, title_in(lang, pages[pick]), guide);
            ASSERT_TRUE(title) << h.all_text();

            // The paragraph's lines: the runs after the title in body text.
            const auto lines = guide::parse(body_in(lang, pages[pick]));
            ASSERT_FALSE(lines.empty());
            ASSERT_EQ(lines.front().kind, guide::LineKind::Paragraph);
            const std::string want = without_blanks(lines.front().text);
            std::vector<ui_test::DrawnText> rows;
            std::string got;
            bool after_title = false;
            for (const auto& t : h.texts()) {
                if (t.window != title->window) continue;
                if (!after_title) {
                    after_title = t.size == title->size && t.text.find(title->text) != std::string::npos;
                    continue;
                }
                if (got.size() >= want.size()) break;
                if (t.size != ui::GUIDE_TEXT_SIZE || t.colour != theme::TEXT) continue;
                rows.push_back(t);
                got += without_blanks(t.text);
            }
            EXPECT_EQ(got, want);
            if (pick == 0) {
                EXPECT_GE(rows.size(), 2u) << "a long paragraph breaks into lines";
            }
            for (const auto& r : rows) {
                EXPECT_NEAR(r.rect.min.x, title->rect.min.x, 2) << r.text;
                EXPECT_LE(r.rect.max.x, title->rect.min.x + ui::GUIDE_PAGE_WIDTH + 0.5f) << r.text;
                for (std::string_view closing : {"，", "。", "、", "）", "」", "：", "；"})
                    EXPECT_NE(std::string_view(r.text).substr(0, closing.size()), closing) << r.text;
            }
            // Measured as drawn: each full line leaves at most about one Latin word of room.
            for (size_t i = 0; i + 1 < rows.size(); ++i) {
                EXPECT_GT(rows[i].rect.max.x - title->rect.min.x, ui::GUIDE_PAGE_WIDTH - 80) << rows[i].text;
                EXPECT_GT(rows[i + 1].rect.min.y, rows[i].rect.min.y);
            }
        }
    }
}

