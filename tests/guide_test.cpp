/*
 * Tests the help-text reader and the guide pages built on it. guide::parse turns a body into
 * classified lines, split_lead and trim prepare a line's text, and wrap breaks text into byte
 * spans using a caller's per-character advance. The page tests run every page body, in Chinese,
 * English and the four table languages, through parse via shape() and compare the shapes and
 * markers. One test changes the global language with i18n::set_lang and sets it back to ZhHant at
 * its end. The last test reads the translation JSON files from the source tree.
 */
#include "guide.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "fixtures.h"
#include "i18n.h"
#include "json.h"
#include "model.h"
#include "ui/cue_list.h"

using guide::LineKind;

namespace {

// A page's shape as one character per line: P paragraph, H heading, ! note, N step, • bullet, – dash.
std::string shape(std::string_view body) {
    // Emits one character per parsed line, in order; parse drops empty lines, so they add nothing.
    // The bullet and dash characters are multi-byte UTF-8, so compare whole strings rather than
    // lengths.
    std::string s;
    for (const guide::Line& l : guide::parse(body)) {
        switch (l.kind) {
            case LineKind::Paragraph: s += "P"; break;
            case LineKind::Heading: s += "H"; break;
            case LineKind::Note: s += "!"; break;
            case LineKind::Step: s += "N"; break;
            case LineKind::Bullet: s += "•"; break;
            case LineKind::Dash: s += "–"; break;
        }
    }
    return s;
}

}  // namespace

// ---- The help-text format ----

TEST(HelpText, EachLineByTheFirstRuleThatMatches) {
    // Indent is 0 except for steps and bullets (LIST_INDENT) and dashes (DASH_INDENT).
    struct Case {
        const char* line;
        LineKind kind;
        const char* text;
        const char* marker;
        float indent;
    };
    // A marker counts only when a blank and some text follow it: "##Steps", "!Loud" and "•Tight"
    // stay paragraphs. So do a marker alone and a marker with only a trailing blank, since the
    // line is trimmed before matching. A step takes one or two digits and a period.
    const Case cases[] = {
        {"## Steps", LineKind::Heading, "Steps", "", 0},
        {"  ## Steps  ", LineKind::Heading, "Steps", "", 0},
        {"##Steps", LineKind::Paragraph, "##Steps", "", 0},
        {"## ", LineKind::Paragraph, "##", "", 0},  // trimmed first: "##" alone
        {"# Title", LineKind::Paragraph, "# Title", "", 0},
        {"### Deeper", LineKind::Paragraph, "### Deeper", "", 0},
        {"! Mind the deck", LineKind::Note, "Mind the deck", "", 0},
        {"!", LineKind::Paragraph, "!", "", 0},
        {"! ", LineKind::Paragraph, "!", "", 0},
        {"!Loud", LineKind::Paragraph, "!Loud", "", 0},
        {"1. Pick the deck", LineKind::Step, "Pick the deck", "1.", guide::LIST_INDENT},
        {"12. Twelve", LineKind::Step, "Twelve", "12.", guide::LIST_INDENT},
        {"123. Three digits", LineKind::Paragraph, "123. Three digits", "", 0},
        {"1.5 seconds", LineKind::Paragraph, "1.5 seconds", "", 0},
        {"a. Letter", LineKind::Paragraph, "a. Letter", "", 0},
        {"Done. Next", LineKind::Paragraph, "Done. Next", "", 0},
        {"1.", LineKind::Paragraph, "1.", "", 0},
        {"2. 選 deck。再勾選", LineKind::Step, "選 deck。再勾選", "2.", guide::LIST_INDENT},
        {"• Bullet", LineKind::Bullet, "Bullet", "•", guide::LIST_INDENT},
        {"•", LineKind::Paragraph, "•", "", 0},
        {"• ", LineKind::Paragraph, "•", "", 0},
        {"•Tight", LineKind::Paragraph, "•Tight", "", 0},
        {"- Dash item", LineKind::Dash, "Dash item", "–", guide::DASH_INDENT},
        {"-", LineKind::Paragraph, "-", "", 0},
        {"- ", LineKind::Paragraph, "-", "", 0},
        {"-- Double", LineKind::Paragraph, "-- Double", "", 0},
        {"\t- Indented dash", LineKind::Dash, "Indented dash", "–", guide::DASH_INDENT},
        // Markup of other formats is shown as written.
        {"* Star", LineKind::Paragraph, "* Star", "", 0},
        {"**bold** and `code`", LineKind::Paragraph, "**bold** and `code`", "", 0},
        {"<b>tag</b>", LineKind::Paragraph, "<b>tag</b>", "", 0},
        // Full-width blanks are trimmed like any other.
        {"\u3000• 全形空白", LineKind::Bullet, "全形空白", "•", guide::LIST_INDENT},
        {"Plain text.", LineKind::Paragraph, "Plain text.", "", 0},
    };
    // ASSERT ends the test at the first case that does not give exactly one line, so lines[0]
    // below is never read from an empty result.
    for (const Case& c : cases) {
        auto lines = guide::parse(c.line);
        ASSERT_EQ(lines.size(), 1u) << c.line;
        EXPECT_EQ(lines[0].kind, c.kind) << c.line;
        EXPECT_EQ(lines[0].text, c.text) << c.line;
        EXPECT_EQ(lines[0].marker, c.marker) << c.line;
        EXPECT_EQ(lines[0].indent, c.indent) << c.line;
    }
}

TEST(HelpText, LinesSplitAtLineFeedsAndEmptyOnesAreSkipped) {
    // Lines split at "\n" and are each trimmed, so the "\r" endings and the blank-only "   " leave
    // nothing behind, and five lines remain.
    auto lines = guide::parse("Intro\r\n\r\n## Head\n   \n• one\r\n- two\n! note\n");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(shape("Intro\r\n\r\n## Head\n   \n• one\r\n- two\n! note\n"), "PH•–!");
    EXPECT_EQ(lines[0].text, "Intro");
    EXPECT_EQ(lines[2].text, "one");  // no carriage return left behind
    EXPECT_TRUE(guide::parse("").empty());
    EXPECT_TRUE(guide::parse("\n\n \r\n").empty());
}

TEST(HelpText, LeadOfAListItem) {
    struct Case {
        const char* text;
        const char* lead;
        const char* rest;
    };
    // These lengths sit on either side of split_lead's 40-character limit; forty_han has 40
    // characters but 120 bytes, which shows the limit counts characters.
    const std::string forty(40, 'x');
    const std::string forty_one(41, 'x');
    const std::string forty_han = [] {
        std::string s;
        for (int i = 0; i < 40; ++i) s += "字";
        return s;
    }();
    // The lead runs through the first ": " or the full-width "：", and the full-width one wins when
    // both occur. A colon with no blank after it, as in "12:30" or a final ":", does not split.
    const Case cases[] = {
        {"Fade in: the seconds", "Fade in: ", "the seconds"},
        {"淡入：進場要幾秒", "淡入：", "進場要幾秒"},
        // The full-width colon wins even when ": " comes first.
        {"Arena: Preferences → OSC 打開：Output", "Arena: Preferences → OSC 打開：", "Output"},
        {"No colon at all", "", "No colon at all"},
        {"At 12:30 sharp", "", "At 12:30 sharp"},
        {": starts with one", ": ", "starts with one"},
        {"Ends with a colon:", "", "Ends with a colon:"},
        {"Two: colons: here", "Two: ", "colons: here"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        auto e = guide::split_lead(c.text);
        EXPECT_EQ(e.lead, c.lead) << c.text;
        EXPECT_EQ(e.rest, c.rest) << c.text;
    }
    // At most 40 characters before the colon, counted as characters, not bytes.
    std::string at_limit = forty + ": rest";
    EXPECT_EQ(guide::split_lead(at_limit).lead, forty + ": ");
    std::string over = forty_one + ": rest";
    EXPECT_EQ(guide::split_lead(over).lead, "");
    EXPECT_EQ(guide::split_lead(over).rest, over);
    std::string han = forty_han + "：後面";
    EXPECT_EQ(guide::split_lead(han).lead, forty_han + "：");
    // One more 字 makes 41 characters before the colon, past the limit, so no lead is taken.
    std::string han_over = "字" + han;
    EXPECT_EQ(guide::split_lead(han_over).lead, "");
}

TEST(HelpText, TrimTakesUnicodeBlanks) {
    EXPECT_EQ(guide::trim(" \t x y \r\n"), "x y");
    EXPECT_EQ(guide::trim("\u3000\u00a0全形\u3000"), "全形");
    EXPECT_EQ(guide::trim("\u3000"), "");
    EXPECT_EQ(guide::trim("·"), "·");  // a middle dot is no blank
    // A lone byte 0xFF is not valid UTF-8; trim keeps it and strips only the blank after it.
    EXPECT_EQ(guide::trim("\xff "), "\xff");
}

// ---- Line breaking ----

TEST(Wrap, BreaksAtBlanksAndBetweenChineseCharacters) {
    // Every character one unit wide, so the widths are character counts.
    auto one = [](uint32_t) { return 1.0f; };
    auto lines_of = [&](std::string_view text, float width) {
        std::vector<std::string> out;
        for (guide::Span s : guide::wrap(text, width, one)) out.emplace_back(text.substr(s.begin, s.end - s.begin));
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(lines_of("", 10), V{});
    EXPECT_EQ(lines_of("short", 10), V{"short"});
    EXPECT_EQ(lines_of("exactly10!", 10), V{"exactly10!"});
    // At width 9, "one two" is 7 units and adding " three" would make 13. Then "three four" would
    // be 10, so each of the last two words takes its own line.
    EXPECT_EQ(lines_of("one two three four", 9), (V{"one two", "three", "four"}));
    // Blanks at a break are dropped, however many.
    EXPECT_EQ(lines_of("one    two", 5), (V{"one", "two"}));
    EXPECT_EQ(lines_of("trailing   ", 20), V{"trailing"});
    // A word wider than a line is cut where it must.
    EXPECT_EQ(lines_of("abcdefghij", 4), (V{"abcd", "efgh", "ij"}));
    // The long word first moves to a line of its own after "a", then is cut at width 4.
    EXPECT_EQ(lines_of("a abcdefgh", 4), (V{"a", "abcd", "efgh"}));
    // Chinese breaks between any two characters...
    EXPECT_EQ(lines_of("一二三四五六", 4), (V{"一二三四", "五六"}));
    // ... and between Chinese and Latin, but a closing mark stays with what it closes and an
    // opening one with what it opens.
    EXPECT_EQ(lines_of("按開始監聽，然後", 5), (V{"按開始監", "聽，然後"}));
    // "先按一「" would fit width 4, but "「" may not end a line, so it opens the second line and "「開始」"
    // fills it.
    EXPECT_EQ(lines_of("先按一「開始」", 4), (V{"先按一", "「開始」"}));
    EXPECT_EQ(lines_of("cue表格", 4), (V{"cue表", "格"}));
    // Korean and Vietnamese words break at blanks only.
    EXPECT_EQ(lines_of("타임코드가 들어오면", 7), (V{"타임코드가", "들어오면"}));
    // "Tự động" is seven characters; adding " nhận" would make twelve, and these words break only
    // at blanks.
    EXPECT_EQ(lines_of("Tự động nhận", 8), (V{"Tự động", "nhận"}));
    // A character wider than the line still gets a line of its own.
    EXPECT_EQ(guide::wrap("ab", 0.5f, one).size(), 2u);
}

TEST(Wrap, MeasuresWithTheGivenAdvances) {
    // Wide Chinese characters (2) and narrow Latin ones (1).
    auto adv = [](uint32_t c) { return c < 0x80 ? 1.0f : 2.0f; };
    // With adv, "OSC " is 4 units and each Chinese character 2, so "OSC 輸入" is exactly 8. "預設" (4)
    // cannot take " 7000" (5 more), so "7000" goes to a third line.
    std::string_view text = "OSC 輸入預設 7000";
    std::vector<std::string> got;
    for (guide::Span s : guide::wrap(text, 8, adv)) got.emplace_back(text.substr(s.begin, s.end - s.begin));
    EXPECT_EQ(got, (std::vector<std::string>{"OSC 輸入", "預設", "7000"}));
}

// ---- Documents and pages ----

TEST(GuideDocuments, SplitAtTitles) {
    // Text before the first "# " title is dropped. Each body runs to the next title, with outer
    // blank lines trimmed and "\r" removed; inner blank lines are kept. A title followed directly
    // by another gets an empty body.
    auto s = guide::split_document(
        "ignored before the first title\n# One\n\nfirst line\r\n\n• second\n\n\n# Two\n# Three\nonly\n");
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].title, "One");
    EXPECT_EQ(s[0].body, "first line\n\n• second");
    EXPECT_EQ(s[1].title, "Two");
    EXPECT_EQ(s[1].body, "");
    EXPECT_EQ(s[2].body, "only");
    EXPECT_TRUE(guide::split_document("no title at all\n").empty());
}

TEST(GuidePages, ThirteenTopicsOfTheSameShapeInEveryLanguage) {
    struct Topic {
        const char* zh;
        const char* en;
        const char* shape;
    };
    // Every language's body must parse to these shapes, so adding or dropping a line in one
    // translation fails here.
    const Topic topics[] = {
        {"這是什麼", "What it does", "P•••"},
        {"快速開始", "Quick start", "NNNNN"},
        {"Cue 表", "The cue list", "P••••••–––•••••!!"},
        {"從 Arena 產生 cue", "Cues from Arena", "PH•••!HNNH••••"},
        {"淡入淡出", "Fades", "P••••••!"},
        {"雙 LTC", "Dual LTC", "P••••••!"},
        {"觸發時機", "Timing", "•••!"},
        {"專案與保護", "Projects and safety", "••••••••"},
        {"演出紀錄", "Show logs", "PP•••••"},
        {"同時帶動多台 Arena", "Driving several Arenas", "P••••••••"},
        {"進階設定", "Advanced settings", "H••••••H••–––––•–––!H••••H•"},
        {"軟體更新", "Software Update", "PHNN•!H•••H•••"},
        {"疑難排解", "Troubleshooting", "••••••"},
    };
    auto pages = guide::pages();
    ASSERT_EQ(pages.size(), std::size(topics));
    for (size_t i = 0; i < pages.size(); ++i) {
        const guide::Page& p = pages[i];
        SCOPED_TRACE(topics[i].en);
        EXPECT_STREQ(p.title.zh, topics[i].zh);
        EXPECT_STREQ(p.title.en, topics[i].en);
        EXPECT_EQ(shape(p.body.zh), topics[i].shape);
        EXPECT_EQ(shape(p.body.en), topics[i].shape);
        // The translations keep the lines in order: same kinds, same step numbers.
        auto markers = [](std::string_view body) {
            std::vector<std::string> m;
            for (const guide::Line& l : guide::parse(body)) m.emplace_back(l.marker);
            return m;
        };
        for (i18n::Lang l : {i18n::Lang::ZhHans, i18n::Lang::Ja, i18n::Lang::Ko, i18n::Lang::Vi}) {
            // The other four languages are looked up in their tables by the Chinese body and title
            // text.
            const char* body = i18n::table(l).find(p.body.zh);
            const char* title = i18n::table(l).find(p.title.zh);
            ASSERT_NE(body, nullptr) << i18n::code(l) << ": the table has no entry for the page";
            ASSERT_NE(title, nullptr) << i18n::code(l);
            EXPECT_EQ(shape(body), topics[i].shape) << i18n::code(l);
            // Equal markers mean the same step numbers in the same places, not only the same
            // kinds. STRNE rejects an entry that merely copies the Chinese text.
            EXPECT_EQ(markers(body), markers(p.body.zh)) << i18n::code(l);
            EXPECT_STRNE(body, p.body.zh) << i18n::code(l);
        }
    }
}

// The pages say what the window does, in every language: the Quick start does not ask to turn on
// the auto trigger, which is on at first start, and the cue list page names every column the table
// has, by its header.
TEST(GuidePages, MatchTheWindowInEveryLanguage) {
    ASSERT_TRUE(model::Settings::defaults().opts.armed) << "the auto trigger is on at first start";
    // How each language's Quick start asked to turn it on.
    const std::map<i18n::Lang, const char*> turn_on = {
        {i18n::Lang::ZhHant, "打開「自動觸發」"}, {i18n::Lang::En, "Turn on “Auto trigger”"},
        {i18n::Lang::ZhHans, "打开“自动触发”"},   {i18n::Lang::Ja, "「自動発火」をオンにする"},
        {i18n::Lang::Ko, "\"자동 실행\"을 켭니다"},  {i18n::Lang::Vi, "Bật \"Tự động kích hoạt\""},
    };
    const auto pages = guide::pages();
    ASSERT_GE(pages.size(), 3u);
    // Pages are taken by position: index 1 must be Quick start and index 2 the cue list.
    const guide::Page& quick = pages[1];
    const guide::Page& cues = pages[2];
    for (i18n::Lang l : i18n::ALL_LANGS) {
        SCOPED_TRACE(i18n::code(l));
        // set_lang changes the global language that i18n::pick reads, so each pick in this
        // iteration follows l.
        i18n::set_lang(l);
        const std::string_view start = i18n::pick(quick.body.zh, quick.body.en);
        const std::string label = i18n::pick("自動觸發", "Auto trigger");
        const auto steps = guide::parse(start);
        ASSERT_EQ(steps.size(), 5u);
        // The fifth step must name the trigger by its label in the current language, and no part
        // of the page may still ask to turn it on.
        EXPECT_NE(steps[4].text.find(label), std::string_view::npos) << steps[4].text;
        EXPECT_EQ(start.find(turn_on.at(l)), std::string_view::npos) << start;

        const std::string_view page = i18n::pick(cues.body.zh, cues.body.en);
        for (size_t c = 0; c < ui::COLUMN_COUNT; ++c) {
            auto header = ui::column_header(ui::Col(c));
            if (!header) continue;
            // A header with no Chinese text is looked for by its English text in every language.
            const std::string shown = header->zh ? i18n::pick(header->zh, header->en) : header->en;
            EXPECT_NE(page.find(shown), std::string_view::npos) << shown;
        }
    }
    i18n::set_lang(i18n::Lang::ZhHant);
}

TEST(GuidePages, ChosenValueBeyondTheTableShowsTheLastPage) {
    // page_index returns any valid index unchanged and clamps every larger value, up to
    // UINT64_MAX, to the last page.
    size_t last = guide::pages().size() - 1;
    EXPECT_EQ(guide::page_index(0), 0u);
    EXPECT_EQ(guide::page_index(3), 3u);
    EXPECT_EQ(guide::page_index(last), last);
    EXPECT_EQ(guide::page_index(last + 1), last);
    EXPECT_EQ(guide::page_index(UINT64_MAX), last);
}

TEST(GuidePages, EveryPageIsARegisteredKey) {
    std::set<std::string_view> registered;
    for (const i18n::Key& k : i18n::registered_keys()) registered.insert(k.zh);
    for (const guide::Page& p : guide::pages()) {
        EXPECT_TRUE(registered.count(p.title.zh)) << p.title.zh;
        EXPECT_TRUE(registered.count(p.body.zh)) << p.title.en;
    }
}

// The translation documents are shared by everyone who adds texts: a name written twice (say by
// two merged blocks) would silently keep only the later translation.
TEST(GuidePages, TranslationDocumentsNameEachKeyOnce) {
    const std::filesystem::path dir = std::filesystem::path(BRELLOX_SOURCE_DIR) / "assets" / "i18n";
    for (const char* lang : {"zh-Hans", "ja", "ko", "vi"}) {
        std::string text = fixtures::slurp(dir / (std::string(lang) + ".json"));
        // With keep_order, each occurrence of a repeated key stays a separate member, so the count
        // below sees the duplicate.
        auto doc = json::parse(text, json::ParseOptions{.keep_order = true});
        ASSERT_TRUE(doc) << lang;
        std::map<std::string, int> seen;
        const json::Object* members = doc->as_object();
        ASSERT_TRUE(members) << lang;
        for (const json::Member& m : *members) ++seen[m.key];
        for (const auto& [key, n] : seen) EXPECT_EQ(n, 1) << lang << ": " << key;
    }
}
