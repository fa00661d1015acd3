#include "i18n.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

using i18n::Lang;

// Runs first in its process: nothing has set the language yet.
TEST(I18nStart, ProcessStartsInTraditionalChinese) {
    EXPECT_EQ(i18n::LANG.load(), 0);
    EXPECT_EQ(i18n::current(), Lang::ZhHant);
}

namespace {

// Each test starts and ends in Traditional Chinese, the language of a fresh process.
class I18n : public ::testing::Test {
protected:
    void SetUp() override { i18n::set_lang(Lang::ZhHant); }
    void TearDown() override { i18n::set_lang(Lang::ZhHant); }
};

std::string in(Lang lang, const std::function<std::string()>& make) {
    i18n::set_lang(lang);
    std::string s = make();
    i18n::set_lang(Lang::ZhHant);
    return s;
}

[[maybe_unused]] std::string pick_in(Lang lang, const char* zh, const char* en) {
    return in(lang, [&] { return std::string(i18n::pick(zh, en)); });
}

}  // namespace

TEST_F(I18n, FromCodeIsExactAndCaseSensitive) {
    struct Case {
        const char* code;
        Lang lang;
    };
    const Case cases[] = {
        {"zh", Lang::ZhHant}, {"en", Lang::En},       {"zh-Hans", Lang::ZhHans}, {"ja", Lang::Ja},
        {"ko", Lang::Ko},     {"vi", Lang::Vi},       {"EN", Lang::ZhHant},      {"zh-hans", Lang::ZhHant},
        {"zh-Hant", Lang::ZhHant}, {"ja-JP", Lang::ZhHant}, {"", Lang::ZhHant}, {" en", Lang::ZhHant},
        {"en ", Lang::ZhHant}, {"zh_Hans", Lang::ZhHant},
    };
    for (const Case& c : cases) EXPECT_EQ(i18n::from_code(c.code), c.lang) << '"' << c.code << '"';
}

TEST_F(I18n, CodesRoundTripAndBytesReadByValue) {
    const char* codes[] = {"zh", "en", "zh-Hans", "ja", "ko", "vi"};
    for (uint8_t b = 0; b < 6; ++b) {
        Lang lang = i18n::from_byte(b);
        EXPECT_EQ(static_cast<uint8_t>(lang), b);
        EXPECT_STREQ(i18n::code(lang), codes[b]);
        EXPECT_EQ(i18n::from_code(i18n::code(lang)), lang);
    }
    for (int b : {6, 7, 100, 255}) EXPECT_EQ(i18n::from_byte(static_cast<uint8_t>(b)), Lang::ZhHant);
    // A stray byte in the atomic reads as Traditional Chinese.
    i18n::LANG.store(9);
    EXPECT_EQ(i18n::current(), Lang::ZhHant);
    EXPECT_STREQ(i18n::pick("取消", "Cancel"), "取消");
}

TEST_F(I18n, PickReturnsTheLiteralsThemselves) {
    static const char zh[] = "這句不在任何表裡";
    static const char en[] = "Not in any table";
    i18n::set_lang(Lang::ZhHant);
    EXPECT_EQ(i18n::pick(zh, en), zh);
    i18n::set_lang(Lang::En);
    EXPECT_EQ(i18n::pick(zh, en), en);
    // Missing from the tables: Simplified Chinese falls back to the Chinese text, the others to English.
    i18n::set_lang(Lang::ZhHans);
    EXPECT_EQ(i18n::pick(zh, en), zh);
    for (Lang l : {Lang::Ja, Lang::Ko, Lang::Vi}) {
        i18n::set_lang(l);
        EXPECT_EQ(i18n::pick(zh, en), en) << i18n::code(l);
    }
}

// ---- Template re-filling ----

TEST(Template, ParsesLiteralsAndPlaceholders) {
    using K = i18n::Seg::Kind;
    auto lit = [](const char* s) { return i18n::Seg{K::Lit, s, {}}; };
    auto arg = [](std::string_view s) { return i18n::Seg{K::Arg, {}, s}; };
    struct Case {
        std::string_view tmpl;
        std::vector<i18n::Seg> segs;
    };
    const Case cases[] = {
        {"", {}},
        {"{{x}}", {lit("{x}")}},
        {"a}b", {lit("a}b")}},
        {"a {b", {lit("a "), arg("{b")}},
        {"{", {arg("{")}},
        {"讀不到 {}：{e}", {lit("讀不到 "), arg("{}"), lit("："), arg("{e}")}},
        {"{f:?}{}", {arg("{f:?}"), arg("{}")}},
        {"x{{{a}}}y", {lit("x{"), arg("{a}"), lit("}y")}},
    };
    for (const Case& c : cases) EXPECT_EQ(i18n::parse_template(c.tmpl), c.segs) << c.tmpl;
}

TEST(Template, PlaceholderNames) {
    struct Case {
        const char* p;
        std::optional<std::string_view> name;
    };
    const Case cases[] = {
        {"{}", std::nullopt}, {"{0}", std::nullopt}, {"{:?}", std::nullopt}, {"{1:?}", std::nullopt},
        {"{e}", "e"},         {"{host}", "host"},    {"{f:?}", "f"},          {"{a1}", "a1"},
        {"{", std::nullopt},  {"{ab", "ab"},
    };
    for (const Case& c : cases) EXPECT_EQ(i18n::placeholder_name(c.p), c.name) << c.p;
}

TEST(Template, FillReadsValuesBackAndPoursThem) {
    struct Case {
        const char* key;
        const char* formatted;
        const char* translation;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"讀不到 {}：{e}", "讀不到 /a/b.json：Permission denied", "{} を読み込めません：{e}",
         "/a/b.json を読み込めません：Permission denied"},
        // Named values change places.
        {"[LTC] 提早 {left}ms 切到 deck {deck_name}（下一個 cue {}）",
         "[LTC] 提早 120ms 切到 deck Main（下一個 cue Intro）",
         "[LTC] deck {deck_name}을(를) {left}ms 먼저 선택 (다음: {})",
         "[LTC] deck Main을(를) 120ms 먼저 선택 (다음: Intro)"},
        // A value holding the next literal is cut at its first occurrence; the rest moves along.
        {"讀不到 {}：{e}", "讀不到 x：y：E", "{} を読み込めません：{e}", "x を読み込めません：y：E"},
        {"找不到位址 {host}:{port}", "找不到位址 ::1:7000", "{host}:{port}", "::1:7000"},
        {"找不到位址 {host}:{port}", "找不到位址 ::1:7000", "[{host}] [{port}]", "[] [:1:7000]"},
        // The empty lane prefix is an empty value.
        {"{}收到時間碼 {}", "收到時間碼 01:00:00:00", "{}タイムコード受信 {}", "タイムコード受信 01:00:00:00"},
        {"{a} 和 {b}", "1 和 2", "{a} {a} {b}", "1 1 2"},
        // Unused values are dropped; format specs play no part.
        {"{}：{e}", "x：E", "{e}", "E"},
        {"不支援的取樣格式：{f:?}", "不支援的取樣格式：F64", "Format {f:?}", "Format F64"},
        {"{a}-{a}", "1-2", "{a}", "1"},
        {"", "", "", ""},
        {"固定", "固定", "Fixed", "Fixed"},
        {"讀不到 {}：{e}", "讀不到 x：E!", "{}{e}", "xE!"},
        // Failures.
        {"讀不到 {}：{e}。", "讀不到 x：E。!", "{}{e}", std::nullopt},  // text left over
        {"讀不到 {}：{e}", "讀到 x：E", "{}{e}", std::nullopt},        // literal does not match
        {"讀不到 {}：{e}", "讀不到 x", "{}{e}", std::nullopt},         // literal never occurs
        {"{}{}", "ab", "{}{}", std::nullopt},                          // side by side
        {"{a}：{b}", "1：2", "{c}", std::nullopt},                     // unknown name
        {"{}：{b}", "1：2", "{}{}", std::nullopt},                     // too many unnamed
        {"", "x", "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(i18n::fill(c.key, c.formatted, c.translation), c.want) << c.key << " / " << c.formatted;
}

// ---- Message functions in Traditional Chinese and English ----

TEST_F(I18n, MessagesInChineseAndEnglish) {
    tc::Tc t{1, 2, 3, 4};
    std::vector<std::string> ab = {"A", "B"};
    struct Case {
        std::function<std::string()> make;
        const char* zh;
        const char* en;
    };
    const Case cases[] = {
        {[] { return i18n::msg_cannot_read("/a/b.json", "Permission denied"); },
         "讀不到 /a/b.json：Permission denied", "Cannot read /a/b.json: Permission denied"},
        {[] { return i18n::msg_deck_switched_early("Main", 120, "Intro"); },
         "[LTC] 提早 120ms 切到 deck Main（下一個 cue Intro）", "[LTC] deck Main selected 120ms early (next: Intro)"},
        {[] { return i18n::msg_deck_list_not_loaded(3, "Main"); }, "還沒讀到 Arena 的 deck 清單，「Main」先用編號 3",
         "Arena deck list not loaded yet; using deck 3 for \"Main\""},
        {[&] { return i18n::msg_timecode_in(i18n::lane_prefix(1), t, true); }, "LTC 2 · 收到時間碼 01:02:03;04",
         "LTC 2 · Timecode in: 01:02:03;04"},
        {[&] { return i18n::msg_timecode_in(i18n::lane_prefix(0), t, false); }, "收到時間碼 01:02:03:04",
         "Timecode in: 01:02:03:04"},
        {[] { return i18n::msg_fade_in_suffix(2.0f); }, "（淡入 2s）", " (fade in 2s)"},
        {[] { return i18n::msg_fade_out(0.5f); }, "淡出 0.5s", "fade out 0.5s"},
        {[] { return i18n::msg_fade_out(1.25f); }, "淡出 1.25s", "fade out 1.25s"},
        {[] { return i18n::msg_fade_out(0.1f); }, "淡出 0.1s", "fade out 0.1s"},
        {[] { return i18n::msg_fade_out(1e10f); }, "淡出 10000000000s", "fade out 10000000000s"},
        {[&] { return i18n::msg_skipped_no_length(ab); }, "略過（讀不到長度或 offset）：A、B",
         "Skipped (no length or offset): A, B"},
        {[&] { return i18n::msg_duplicate_deck_names(ab); }, "Arena 裡有同名的 deck：A、B（用名稱時只會選到第一個，請改成不同名稱）",
         "Arena has decks with the same name: A、B (by name only the first is used; please rename them)"},
        {[&] { return i18n::msg_deck_list_read(2, ab); }, "從 Arena 讀到 2 個 deck：A、B", "Read 2 decks from Arena: A、B"},
        {[&] { return i18n::msg_also_sending_to(ab); }, "同時送到：\nA\nB", "Also sending to:\nA\nB"},
        {[] { return i18n::msg_redo_label("⇧⌘Z"); }, "重做  ⇧⌘Z", "Redo  ⇧⌘Z"},
        {[] { return i18n::msg_undo_label("⌘Z"); }, "復原  ⌘Z", "Undo  ⌘Z"},
        {[] { return i18n::msg_backups_title(std::nullopt); }, "「未命名」的備份，新的在上面",
         "Backups of “Untitled”, newest first"},
        {[] { return i18n::msg_backups_title("Show"); }, "「Show」的備份，新的在上面", "Backups of “Show”, newest first"},
        {[] { return i18n::msg_session_header("Show", 3, "127.0.0.1", 7000, std::nullopt, 1, std::nullopt, 60, -2); },
         "專案 Show · 3 個 cue · Arena 127.0.0.1:7000 · 影格率 自動偵測 · 第 1 軌 · 切 deck 後等待 60 ms · 提早 -2 格",
         "Project Show · 3 cues · Arena 127.0.0.1:7000 · fps Auto detect · ch 1 · deck wait 60 ms · lookahead -2 fr"},
        {[] { return i18n::msg_session_header("Show", 3, "127.0.0.1", 7000, 25, 1, 2, 60, 0); },
         "專案 Show · 3 個 cue · Arena 127.0.0.1:7000 · 影格率 25 · 第 1 軌 · LTC 2 第 2 軌 · 切 deck 後等待 60 ms · 提早 0 格",
         "Project Show · 3 cues · Arena 127.0.0.1:7000 · fps 25 · ch 1 · LTC 2 ch 2 · deck wait 60 ms · lookahead 0 fr"},
        {[] { return i18n::msg_listening("Mic", 48000, 2, 1); }, "開始監聽：Mic（48000 Hz，2 軌，讀第 1 軌）",
         "Listening: Mic (48000 Hz, 2 channels, reading channel 1)"},
        {[] { return i18n::msg_smpte_removed_live(1, 2, "Clip"); }, "　－ Column 1 · Layer 2 Clip（存檔裡是 SMPTE，Arena 已經不是）",
         "　− Column 1 · Layer 2 Clip (SMPTE in the save, no longer in Arena)"},
        {[] { return i18n::msg_unsupported_sample_format("F64"); }, "不支援的取樣格式：F64", "Unsupported sample format: F64"},
        {[] { return i18n::msg_log_clear("LTC", "#1"); }, "[LTC] #1 → 清除", "[LTC] #1 → clear"},
        {[] { return i18n::msg_input_file("ltc.wav"); }, "檔案：ltc.wav", "File: ltc.wav"},
        {[] { return i18n::msg_deck_name_missing_hint("Main", 4); }, "Arena 裡找不到「Main」，觸發時會改用編號 4",
         "“Main” not found in Arena; deck 4 will be used when firing"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(in(Lang::ZhHant, c.make), c.zh);
        EXPECT_EQ(in(Lang::En, c.make), c.en);
    }
}
