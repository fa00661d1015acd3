/*
 * Covers the i18n layer: a process-wide atomic language byte set by set_lang, pick choosing
 * between a Chinese and an English literal, message functions that format a Chinese key and then
 * re-fill a translated template through parse_template, placeholder_name and fill, and
 * per-language tables loaded from JSON objects and built on first use. Most tests run under the
 * I18n fixture, which pins Traditional Chinese before and after each test, and the helper in
 * switches the language for one call only, so results never depend on what an earlier test left
 * set. Later tests cross-check every registered key against the tables, the English templates and
 * the literals scanned from the source tree. The last tests check that tables are built once and
 * that readers on other threads get whole texts while the language changes.
 */
#include "i18n.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "guide.h"
#include "menu.h"

using i18n::Lang;

// Runs first in its process: nothing has set the language yet.
TEST(I18nStart, ProcessStartsInTraditionalChinese) {
    // LANG is read raw here: a fresh process holds byte 0, which must map to ZhHant. The test
    // relies on no earlier test in the process having called set_lang, which is why it sits
    // outside the fixture.
    EXPECT_EQ(i18n::LANG.load(), 0);
    EXPECT_EQ(i18n::current(), Lang::ZhHant);
}

namespace {

// Each test starts and ends in Traditional Chinese, the language of a fresh process.
class I18n : public ::testing::Test {
protected:
    // Resetting in both SetUp and TearDown means a test that stops midway with another language
    // set cannot leak that language into the next test.
    void SetUp() override { i18n::set_lang(Lang::ZhHant); }
    void TearDown() override { i18n::set_lang(Lang::ZhHant); }
};

// Runs make with lang active and then restores ZhHant, so each result is produced in exactly one
// language. If make throws, the reset is skipped.
std::string in(Lang lang, const std::function<std::string()>& make) {
    i18n::set_lang(lang);
    std::string s = make();
    i18n::set_lang(Lang::ZhHant);
    return s;
}

// The chosen literal is copied into a std::string before in switches the language back, so the
// caller keeps the text picked under lang.
std::string pick_in(Lang lang, const char* zh, const char* en) {
    return in(lang, [&] { return std::string(i18n::pick(zh, en)); });
}

}  // namespace

TEST_F(I18n, FromCodeIsExactAndCaseSensitive) {
    struct Case {
        const char* code;
        Lang lang;
    };
    // Only the six exact codes map to their languages. Differing case, a region suffix, an
    // underscore, padding and the empty string all fall back to ZhHant. So does "zh-Hant", which
    // is not one of the six codes.
    const Case cases[] = {
        {"zh", Lang::ZhHant}, {"en", Lang::En},       {"zh-Hans", Lang::ZhHans}, {"ja", Lang::Ja},
        {"ko", Lang::Ko},     {"vi", Lang::Vi},       {"EN", Lang::ZhHant},      {"zh-hans", Lang::ZhHant},
        {"zh-Hant", Lang::ZhHant}, {"ja-JP", Lang::ZhHant}, {"", Lang::ZhHant}, {" en", Lang::ZhHant},
        {"en ", Lang::ZhHant}, {"zh_Hans", Lang::ZhHant},
    };
    // The quotes around each code in the failure message make leading or trailing blanks visible.
    for (const Case& c : cases) EXPECT_EQ(i18n::from_code(c.code), c.lang) << '"' << c.code << '"';
}

TEST_F(I18n, CodesRoundTripAndBytesReadByValue) {
    const char* codes[] = {"zh", "en", "zh-Hans", "ja", "ko", "vi"};
    // Bytes 0 to 5 are the enum values in the order of codes. Each byte must survive byte → Lang →
    // code → Lang unchanged.
    for (uint8_t b = 0; b < 6; ++b) {
        Lang lang = i18n::from_byte(b);
        EXPECT_EQ(static_cast<uint8_t>(lang), b);
        EXPECT_STREQ(i18n::code(lang), codes[b]);
        EXPECT_EQ(i18n::from_code(i18n::code(lang)), lang);
    }
    // Any byte past the last language maps to ZhHant, so no out-of-range enum value can appear.
    for (int b : {6, 7, 100, 255}) EXPECT_EQ(i18n::from_byte(static_cast<uint8_t>(b)), Lang::ZhHant);
    // A stray byte in the atomic reads as Traditional Chinese.
    i18n::LANG.store(9);
    // current() reads LANG through the same mapping, so byte 9 gives ZhHant and pick returns its
    // Chinese argument.
    EXPECT_EQ(i18n::current(), Lang::ZhHant);
    EXPECT_STREQ(i18n::pick("取消", "Cancel"), "取消");
}

TEST_F(I18n, PickReturnsTheLiteralsThemselves) {
    // Static arrays give fixed addresses, and EXPECT_EQ on char pointers compares those addresses.
    // The test therefore checks that pick returns the very argument, not a copy or a table entry.
    static const char zh[] = "這句不在任何表裡";
    static const char en[] = "Not in any table";
    i18n::set_lang(Lang::ZhHant);
    EXPECT_EQ(i18n::pick(zh, en), zh);
    i18n::set_lang(Lang::En);
    EXPECT_EQ(i18n::pick(zh, en), en);
    // Missing from the tables: Simplified Chinese falls back to the Chinese text, the others to English.
    i18n::set_lang(Lang::ZhHans);
    EXPECT_EQ(i18n::pick(zh, en), zh);
    // Without a table entry, Japanese, Korean and Vietnamese each get the English literal.
    for (Lang l : {Lang::Ja, Lang::Ko, Lang::Vi}) {
        i18n::set_lang(l);
        EXPECT_EQ(i18n::pick(zh, en), en) << i18n::code(l);
    }
}

// ---- Template re-filling ----

TEST(Template, ParsesLiteralsAndPlaceholders) {
    using K = i18n::Seg::Kind;
    // A lit segment keeps its text with doubled braces already collapsed. An arg segment keeps the
    // placeholder raw, with its braces and any format spec.
    auto lit = [](const char* s) { return i18n::Seg{K::Lit, s, {}}; };
    auto arg = [](std::string_view s) { return i18n::Seg{K::Arg, {}, s}; };
    struct Case {
        std::string_view tmpl;
        std::vector<i18n::Seg> segs;
    };
    // Traced examples: "{{x}}" gives the single literal "{x}" because doubled braces escape. A
    // lone "}" stays literal. An unclosed "{" takes the rest of the text as one placeholder, so "a
    // {b" is the literal "a " plus the arg "{b". In "x{{{a}}}y", "{{" is an escaped brace, "{a}"
    // is the placeholder and "}}" is an escaped closing brace.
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
    // Empty, positional ("{0}") and spec-only placeholders have no name. A name is the text before
    // any ':' spec, so "{f:?}" is f. An unclosed "{ab" still yields "ab", while a bare "{" yields
    // none.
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
    // fill matches the key's literals against the formatted text to read each value back, then
    // writes those values into the translation's placeholders. Example: key "讀不到 {}：{e}" with text
    // "讀不到 x：y：E". The first literal matches, {} takes the text up to the first "：" and gets "x",
    // and {e} takes "y：E" to the end. The Japanese result is "x を読み込めません：y：E". In the host case,
    // {host} stops at the first ':' and is empty, leaving ":1:7000" for {port}.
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
    // Unnamed values pair with unnamed placeholders in order, and named ones pair by name. With
    // "{a}-{a}" and "1-2", the translation gets "1", so the first value read for a repeated name
    // is the one used.
    for (const Case& c : cases)
        EXPECT_EQ(i18n::fill(c.key, c.formatted, c.translation), c.want) << c.key << " / " << c.formatted;
}

// ---- Message functions in Traditional Chinese and English ----

TEST_F(I18n, MessagesInChineseAndEnglish) {
    // The four numbers print as 01:02:03 with frame 04. The bool passed to msg_timecode_in selects
    // ';' rather than ':' before the frame, as the two timecode cases show.
    tc::Tc t{1, 2, 3, 4};
    std::vector<std::string> ab = {"A", "B"};
    struct Case {
        std::function<std::string()> make;
        const char* zh;
        const char* en;
    };
    // Each case gives the exact Traditional Chinese and English lines. The fade values print
    // without trailing zeros: 2 as "2", 0.5 as "0.5", 1e10 as "10000000000". The session header
    // shows an absent frame rate as the language's "auto detect" words and leaves out the LTC 2
    // part when its channel is absent.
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
    // Both languages run the same lambda, so a message function must read the language at call
    // time rather than hold text made earlier.
    for (const Case& c : cases) {
        EXPECT_EQ(in(Lang::ZhHant, c.make), c.zh);
        EXPECT_EQ(in(Lang::En, c.make), c.en);
    }
}

TEST_F(I18n, SessionHeaderAndFixedWordsFollowTheLanguage) {
    auto header = [] {
        // With no frame rate given, the header writes the active language's own "auto detect"
        // words, so even the fixed words inside a formatted line follow the language.
        return i18n::msg_session_header("S", 1, "h", 7000, std::nullopt, 1, std::nullopt, 0, 0);
    };
    EXPECT_NE(in(Lang::ZhHant, header).find("影格率 自動偵測 ·"), std::string::npos);
    EXPECT_NE(in(Lang::En, header).find("fps Auto detect ·"), std::string::npos);
    EXPECT_NE(in(Lang::ZhHans, header).find("帧率 自动检测 ·"), std::string::npos);
    EXPECT_NE(in(Lang::Ja, header).find("自動検出"), std::string::npos);
    EXPECT_NE(in(Lang::Ko, header).find("자동 감지"), std::string::npos);
    EXPECT_NE(in(Lang::Vi, header).find("fps Tự động nhận diện"), std::string::npos);
    // The LTC 2 part is made in the language of the line.
    auto two = [] { return i18n::msg_session_header("S", 1, "h", 7000, 30, 1, 2, 0, 0); };
    // In Japanese the second channel's words must also be Japanese, not the Chinese text of its
    // own key.
    EXPECT_NE(in(Lang::Ja, two).find("チャンネル 1 · LTC 2 チャンネル 2 · "), std::string::npos);

    auto untitled = [] { return i18n::msg_backups_title(std::nullopt); };
    // With no name, msg_backups_title puts in each language's own word for untitled, with that
    // language's quotation marks.
    EXPECT_EQ(in(Lang::Ko, untitled), "\"제목 없음\"의 백업, 최신순");
    EXPECT_EQ(in(Lang::ZhHans, untitled), "“未命名”的备份，新的在上面");
}

// The LTC 2 channel is a named value of the Chinese key: every language shows its number.
TEST_F(I18n, ListeningLinesKeepTheLtc2ChannelInEveryLanguage) {
    struct Case {
        Lang lang;
        const char* device;   // msg_listening_ltc2_device("Mic", 3)
        const char* channel;  // msg_listening_ltc2_channel(3)
    };
    const Case cases[] = {
        {Lang::ZhHant, "；LTC 2：Mic 第 3 軌", "；LTC 2 讀第 3 軌"},
        {Lang::En, "; LTC 2: Mic channel 3", "; LTC 2 on channel 3"},
        {Lang::ZhHans, "；LTC 2：Mic 第 3 声道", "；LTC 2 读取第 3 声道"},
        {Lang::Ja, "；LTC 2：Mic チャンネル 3", "；LTC 2 はチャンネル 3 を使用"},
        {Lang::Ko, "; LTC 2: Mic 3번 채널", "; LTC 2는 3번 채널 읽기"},
        {Lang::Vi, "; LTC 2: Mic kênh 3", "; LTC 2 đọc kênh 3"},
    };
    // Both calls run inside in, so "Mic" and the number 3 are filled into the language's template,
    // and the line must match the expected text exactly.
    for (const Case& c : cases) {
        EXPECT_EQ(in(c.lang, [] { return i18n::msg_listening_ltc2_device("Mic", 3); }), c.device) << i18n::code(c.lang);
        EXPECT_EQ(in(c.lang, [] { return i18n::msg_listening_ltc2_channel(3); }), c.channel) << i18n::code(c.lang);
    }
}

TEST_F(I18n, TranslatedMessagesOfTheNamedCases) {
    struct Case {
        Lang lang;
        std::function<std::string()> make;
        const char* want;
    };
    std::vector<std::string> ab = {"A", "B"};
    // Each expectation is a whole translated line. Several translations place the values in
    // another order than the Chinese key; the Korean deck line, for example, puts {deck_name}
    // before {left}. That only works because fill reads values back by name.
    const Case cases[] = {
        {Lang::Ja, [] { return i18n::msg_cannot_read("/a/b.json", "Permission denied"); },
         "/a/b.json を読み込めません：Permission denied"},
        // A path holding the key's own separator is cut there; the text stays Japanese.
        {Lang::Ja, [] { return i18n::msg_cannot_read("x：y", "E"); }, "x を読み込めません：y：E"},
        {Lang::Ja, [&] { return i18n::msg_skipped_no_length(ab); }, "スキップ（長さか offset が読めません）：A、B"},
        {Lang::Ja, [] { return i18n::msg_timecode_in("", tc::Tc{1, 0, 0, 0}, false); }, "タイムコード受信 01:00:00:00"},
        {Lang::Ko, [] { return i18n::msg_deck_switched_early("Main", 120, "Intro"); },
         "[LTC] deck Main을(를) 120ms 먼저 선택 (다음: Intro)"},
        {Lang::ZhHans, [] { return i18n::msg_channel(2); }, "第 2 声道"},
        {Lang::Vi, [] { return i18n::msg_channel(2); }, "Kênh 2"},
        {Lang::Vi, [] { return i18n::msg_log_clear(i18n::pick("手動", "Manual"), "#1"); }, "[Thủ công] #1 → xóa"},
        {Lang::Ja, [] { return i18n::msg_log_clear(i18n::pick("手動", "Manual"), "#1"); }, "[手動] #1 → クリア"},
        {Lang::Ko, [] { return i18n::msg_fade_in_suffix(0.25f); }, " (페이드 인 0.25s)"},
        // The shipped tables' texts written out, values in place: a few keys per language, some
        // whose translation puts the values in another order.
        {Lang::ZhHans, [] { return i18n::msg_fps_mismatch("LTC 2 · ", 25, 30); },
         "LTC 2 · 帧率不符：设置为 25 fps，收到的 LTC 是 30 fps（cue 会在错误的时间触发）"},
        {Lang::ZhHans, [] { return i18n::msg_loss_backup_clip(3, 5); }, "LTC 中断 → 清除全部，改播备用画面 layer 3 第 5 格"},
        {Lang::ZhHans, [] { return i18n::msg_listening("Mic", 48000, 2, 1); },
         "开始监听：Mic（48000 Hz，2 声道，读取第 1 声道）"},
        {Lang::Ja, [] { return i18n::msg_fps_mismatch("", 25, 30); },
         "フレームレートが一致しません：設定 25 fps、受信中の LTC は 30 fps（cue が間違ったタイミングで発火します）"},
        {Lang::Ja, [] { return i18n::msg_free_play_switched("LTC 2 · ", 4, 2); },
         "LTC 2 · 再生を継続：SMPTE 2 の clip 4 個を Timeline に切り替えました"},
        {Lang::Ja, [] { return i18n::msg_listening("Mic", 48000, 2, 1); },
         "モニター開始：Mic（48000 Hz、2 チャンネル、チャンネル 1 を使用）"},
        {Lang::Ko, [] { return i18n::msg_loss_backup_clip(3, 5); }, "LTC 끊김 → 모두 지우고 예비 클립 layer 3 5번 재생"},
        {Lang::Ko, [] { return i18n::msg_free_play_switched("", 4, 2); },
         "계속 재생: SMPTE 2 clip 4개를 Timeline으로 전환함"},
        {Lang::Ko, [] { return i18n::msg_address_not_found("arena.local", 7000); },
         "주소를 찾을 수 없음: arena.local:7000"},
        {Lang::Vi, [] { return i18n::msg_fps_mismatch("LTC 2 · ", 24, 25); },
         "LTC 2 · Sai tốc độ khung hình: đặt 24 fps, LTC nhận được là 25 fps (cue sẽ chạy sai thời điểm)"},
        {Lang::Vi, [] { return i18n::msg_restored_clips_smpte(3); }, "LTC trở lại → 3 clip chuyển về SMPTE"},
        {Lang::Vi, [] { return i18n::msg_listening("Mic", 48000, 2, 1); },
         "Bắt đầu nghe: Mic (48000 Hz, 2 kênh, đọc kênh 1)"},
    };
    for (const Case& c : cases) EXPECT_EQ(in(c.lang, c.make), c.want) << i18n::code(c.lang);
}

TEST_F(I18n, MessagesFallBackWhenTheTableHasNothingOrTheValuesDoNotFit) {
    // A key no table holds: Simplified Chinese shows the Chinese text, the others the English one.
    int english_made = 0;
    auto make = [&] {
        // tr takes the key, the Chinese text already formatted, and a function that makes the
        // English text. The counter shows this function runs only in the four languages that end
        // on English, and never for ZhHant or ZhHans.
        return i18n::tr("沒有這個鍵 {}", "沒有這個鍵 1", [&] {
            ++english_made;
            return std::string("No such key 1");
        });
    };
    EXPECT_EQ(in(Lang::ZhHant, make), "沒有這個鍵 1");
    EXPECT_EQ(in(Lang::ZhHans, make), "沒有這個鍵 1");
    EXPECT_EQ(english_made, 0);
    EXPECT_EQ(in(Lang::En, make), "No such key 1");
    EXPECT_EQ(in(Lang::Ja, make), "No such key 1");
    EXPECT_EQ(in(Lang::Ko, make), "No such key 1");
    EXPECT_EQ(in(Lang::Vi, make), "No such key 1");
    EXPECT_EQ(english_made, 4);
    // A registered key whose Chinese text does not fit it: the same fallbacks.
    auto misfit = [] { return i18n::tr("第 {} 軌", "第 2 聲道", [] { return std::string("Channel 2"); }); };
    EXPECT_EQ(in(Lang::ZhHans, misfit), "第 2 聲道");
    EXPECT_EQ(in(Lang::Ko, misfit), "Channel 2");
}

// Every message function, in every language: the Chinese text fits its key, the English text fits
// its registered template, and each translated language gives the key's translation re-filled.
TEST_F(I18n, EveryMessageFunctionInEveryLanguage) {
    std::vector<std::string> names = {"n1", "n2"};
    struct Case {
        const char* key;
        std::function<std::string()> make;
    };
    // Each case names its key by hand and calls the function with distinct marker values (t1, t2,
    // 11, 12, …), so a value placed in the wrong slot changes the text.
    const Case cases[] = {
        {"讀不到 {}：{e}", [&] { return i18n::msg_cannot_read("t1", "t2"); }},
        {"寫不進 {}：{e}", [&] { return i18n::msg_cannot_write("t1", "t2"); }},
        {"不是 JSON：{e}", [&] { return i18n::msg_not_json("t1"); }},
        {"有一個讀不懂：{e}", [&] { return i18n::msg_unreadable_entry("t1"); }},
        {"專案檔讀不懂：{e}", [&] { return i18n::msg_unreadable_project("t1"); }},
        {"設定檔讀不懂，改用預設值：{e}", [&] { return i18n::msg_settings_unreadable_defaults("t1"); }},
        {"已從舊版（Electron）接過設定與 {n} 個 cue", [&] { return i18n::msg_imported_old_version(11); }},
        {"設定檔讀不懂，已備份成 settings-v2.json.bad：{e}", [&] { return i18n::msg_settings_unreadable_backed_up("t1"); }},
        {"設定檔讀不懂，已備份成 {f}，改用預設值：{e}", [&] { return i18n::msg_settings_file_unreadable_backed_up("t1", "t2"); }},
        {"寫不進去：{e}", [&] { return i18n::msg_cannot_write_file("t1"); }},
        {"讀不到檔案：{e}", [&] { return i18n::msg_cannot_read_file("t1"); }},
        {"找不到輸入裝置「{name}」（拔掉了？）", [&] { return i18n::msg_input_device_not_found("t1"); }},
        {"讀不到裝置設定：{e}", [&] { return i18n::msg_device_config_unreadable("t1"); }},
        {"開不了音訊輸入：{e}", [&] { return i18n::msg_audio_input_open_failed("t1"); }},
        {"音訊輸入無法開始：{e}", [&] { return i18n::msg_audio_input_start_failed("t1"); }},
        {"不支援的取樣格式：{f:?}", [&] { return i18n::msg_unsupported_sample_format("t1"); }},
        {"檔案：{f}", [&] { return i18n::msg_file_source("t1"); }},
        {"不支援的 wav 格式（format {format}，{bits} bit）", [&] { return i18n::msg_unsupported_wav_format(11, 12); }},
        {"找不到 {host}：{e}", [&] { return i18n::msg_cannot_resolve_error("t1", "t2"); }},
        {"連不到 Arena 的 Webserver（{host}:{port}）：{e}。請到 Arena 的 Preferences → Webserver 打開 REST API", [&] { return i18n::msg_arena_webserver_unreachable("t1", 11, "t2"); }},
        {"送不出請求：{e}", [&] { return i18n::msg_request_send_failed("t1"); }},
        {"讀回應失敗：{e}", [&] { return i18n::msg_response_read_failed("t1"); }},
        {"找不到 {host}", [&] { return i18n::msg_cannot_resolve("t1"); }},
        {"Arena 回應 {status}", [&] { return i18n::msg_arena_status("t1"); }},
        {"[{why}] {label} → 清除", [&] { return i18n::msg_log_clear("t1", "t2"); }},
        {"[{why}] {label} → 清除 layer {layer}", [&] { return i18n::msg_log_clear_layer("t1", "t2", 11); }},
        {"（淡入 {}s）", [&] { return i18n::msg_fade_in_suffix(1.5f); }},
        {"淡出 {fade_out}s", [&] { return i18n::msg_fade_out(1.5f); }},
        {"還沒讀到 Arena 的 deck 清單，「{name}」先用編號 {n}", [&] { return i18n::msg_deck_list_not_loaded(11, "t1"); }},
        {"Arena 裡找不到名為「{name}」的 deck，改用編號 {n}", [&] { return i18n::msg_deck_name_not_found("t1", 11); }},
        {"[LTC] 提早 {left}ms 切到 deck {deck_name}（下一個 cue {}）", [&] { return i18n::msg_deck_switched_early("t1", 11, "t2"); }},
        {"LTC 中斷 → 清除全部，改播備用畫面 layer {l} 第 {c} 格", [&] { return i18n::msg_loss_backup_clip(11, 12); }},
        {"LTC 恢復 → {n} 個 clip 切回 SMPTE", [&] { return i18n::msg_restored_clips_smpte(11); }},
        {"{}影格率不符：設定 {f} fps，收到的 LTC 是 {g} fps（cue 會在錯的時間觸發）", [&] { return i18n::msg_fps_mismatch("LTC 2 · ", 11, 12); }},
        {"{}收到時間碼 {}", [&] { return i18n::msg_timecode_in("LTC 2 · ", tc::Tc{1, 2, 3, 4}, true); }},
        {"找不到位址 {host}:{port}", [&] { return i18n::msg_address_not_found("t1", 11); }},
        {"{n} 個 clip 切回 SMPTE", [&] { return i18n::msg_clips_back_to_smpte(11); }},
        {"OSC 送出失敗：{e}", [&] { return i18n::msg_osc_send_failed("t1"); }},
        {"{}繼續播放：{n} 個 SMPTE {input} clip 改用 Timeline", [&] { return i18n::msg_free_play_switched("LTC 2 · ", 11, 12); }},
        {"{}繼續播放：讀不到 Arena 目前在播的 clip（{e}）", [&] { return i18n::msg_free_play_read_failed("LTC 2 · ", "t2"); }},
        {"開始監聽：{}（{} Hz，{} 軌，讀第 {ch} 軌）", [&] { return i18n::msg_listening("t1", 11, 12, 13); }},
        {"；LTC 2：{} 第 {ch2} 軌", [&] { return i18n::msg_listening_ltc2_device("t1", 11); }},
        {"LTC 2 開啟音訊失敗：{e}", [&] { return i18n::msg_ltc2_audio_open_failed("t1"); }},
        {"開啟音訊失敗：{e}", [&] { return i18n::msg_audio_open_failed("t1"); }},
        {"；LTC 2 讀第 {ch2} 軌", [&] { return i18n::msg_listening_ltc2_channel(11); }},
        {"Arena 回的不是 JSON：{e}", [&] { return i18n::msg_arena_not_json("t1"); }},
        {"收不到 Arena 的回覆：埠 {reply_port} 被別的程式占用（{e}）。關掉那個程式，或在進階設定改成 Arena OSC 輸出的埠", [&] { return i18n::msg_reply_port_in_use(11, "t1"); }},
        {"Arena 沒有回覆 OSC 查詢。請到 Arena 的 Preferences → OSC 打開 Output，送到這台電腦的 {reply_port} 埠", [&] { return i18n::msg_arena_osc_no_answer(11); }},
        {"Column {first} 整排", [&] { return i18n::msg_column_whole(11); }},
        {"播完清除 · {}", [&] { return i18n::msg_clear_when_ended("t1"); }},
        {"播完 {t}", [&] { return i18n::msg_ends_at("t1"); }},
        {"Layer {} · 格 {}", [&] { return i18n::msg_layer_slot(11, 12); }},
        {"{}（表上已有，略過）", [&] { return i18n::msg_already_listed("t1"); }},
        {"✓ deck {} 是 Arena 現況（{} 個 SMPTE clip，{}）", [&] { return i18n::msg_deck_live(11, 12, "t1"); }},
        {"{base}（存檔）", [&] { return i18n::msg_source_save("t1"); }},
        {"{base}（Arena 現況）", [&] { return i18n::msg_source_live("t1"); }},
        {"加入 cue 表（{n} 個）", [&] { return i18n::msg_add_to_cue_list(11); }},
        {"幫表上的 cue 補上播完時間（{} 個）", [&] { return i18n::msg_fill_end_times_button(11); }},
        {"Deck 名稱：{short}。仍可只用編號", [&] { return i18n::msg_deck_names_status("t1"); }},
        {"Deck 名稱：已從 Arena 讀到 {} 個，Deck 欄可以直接選", [&] { return i18n::msg_deck_names_read(11); }},
        {"存檔時間 {t} —— deck {d} 用 Arena 現況，其他 deck 用存檔（Arena 還沒存的修改要先按 ⌘S）", [&] { return i18n::msg_save_time_live_deck("t1", 11); }},
        {"存檔時間 {t} —— 只看得到存檔的內容，Arena 裡還沒存的修改不會算進來（先在 Arena 按 ⌘S）", [&] { return i18n::msg_save_time_only("t1"); }},
        {"注意：Arena 目前開的是「{}」，和這個存檔名稱不同", [&] { return i18n::msg_other_composition_open("t1"); }},
        {"即時讀取失敗，改用存檔：{e}", [&] { return i18n::msg_live_read_failed("t1"); }},
        {"略過（讀不到長度或 offset）：{}", [&] { return i18n::msg_skipped_no_length(names); }},
        {"⚠ Arena 的 deck {deck} 有還沒存進存檔的 SMPTE 修改 —— 在 Arena 按 ⌘S，這裡會自動重新讀取：", [&] { return i18n::msg_unsaved_smpte_changes(11); }},
        {"　＋ Column {} · Layer {} {}（Arena 是 SMPTE，存檔裡不是）", [&] { return i18n::msg_smpte_added_live(11, 12, "t1"); }},
        {"　－ Column {} · Layer {} {}（存檔裡是 SMPTE，Arena 已經不是）", [&] { return i18n::msg_smpte_removed_live(11, 12, "t1"); }},
        {"預覽：{} 個（時間碼以 {fps} fps 計算）", [&] { return i18n::msg_preview_count(11, 12); }},
        {" · LTC 2 第 {} 軌", [&] { return i18n::msg_header_ltc2_channel(11); }},
        {"紀錄檔開不了（不影響觸發）：{e}", [&] { return i18n::msg_log_file_open_failed("t1"); }},
        {"專案 {proj} · {} 個 cue · Arena {}:{} · 影格率 {} · 第 {} 軌{ltc2} · 切 deck 後等待 {} ms · 提早 {} 格", [&] { return i18n::msg_session_header("t1", 11, "t2", 12, 23, 14, std::nullopt, 16, -17); }},
        {"測試模式：輸入改用檔案 {}", [&] { return i18n::msg_test_mode_file("t1"); }},
        {"專案檔 {} 不見了（被移動或刪除？）。內容還在，請用「另存新檔」存一份", [&] { return i18n::msg_project_file_missing("t1"); }},
        {"設定存檔失敗：{e}", [&] { return i18n::msg_settings_save_failed("t1"); }},
        {"Arena 裡有同名的 deck：{}（用名稱時只會選到第一個，請改成不同名稱）", [&] { return i18n::msg_duplicate_deck_names(names); }},
        {"讀不到 Arena 的 deck 清單：{e}", [&] { return i18n::msg_deck_list_failed("t1"); }},
        {"從 Arena 讀到 {} 個 deck：{}", [&] { return i18n::msg_deck_list_read(11, names); }},
        {"已匯入 {n} 個 cue（可用 {undo} 復原）", [&] { return i18n::msg_cues_imported(11, "t1"); }},
        {"匯入失敗：{e}", [&] { return i18n::msg_import_failed("t1"); }},
        {"已匯出到 {}", [&] { return i18n::msg_exported_to("t1"); }},
        {"已幫 {n} 個 cue 補上播完時間（可用 {undo} 復原）", [&] { return i18n::msg_end_times_filled(11, "t1"); }},
        {"已從存檔加入 {n} 個 cue（可用 {undo} 復原）", [&] { return i18n::msg_cues_added_from_save(11, "t1"); }},
        {"自動備份失敗：{e}", [&] { return i18n::msg_auto_backup_failed("t1"); }},
        {"已儲存 {}", [&] { return i18n::msg_saved("t1"); }},
        {"儲存失敗：{e}", [&] { return i18n::msg_save_failed("t1"); }},
        {"已還原 {} 的備份（可用 {undo} 復原 cue 表）", [&] { return i18n::msg_backup_restored("t1", "t2"); }},
        {"還原失敗：{e}", [&] { return i18n::msg_restore_failed("t1"); }},
        {"開啟失敗：{e}", [&] { return i18n::msg_open_failed("t1"); }},
        {"已開啟專案 {}（{} 個 cue）", [&] { return i18n::msg_project_opened("t1", 11); }},
        {"正在安裝新版 {version}，完成後會自動重新開啟", [&] { return i18n::msg_installing_version("t1"); }},
        {"更新失敗：{d}", [&] { return i18n::msg_update_failed("t1"); }},
        {"沒有權限寫入 {dir}。請到官網下載新版手動安裝。", [&] { return i18n::msg_update_no_permission("t1"); }},
        {"{hint}。點一下直接輸入，或左右拖曳", [&] { return i18n::msg_drag_value_hint("t1"); }},
        {"{} 層各自清除", [&] { return i18n::msg_layers_clear(11); }},
        {"第 {} 軌", [&] { return i18n::msg_channel(11); }},
        {"第 {} 軌（不存在）", [&] { return i18n::msg_channel_missing(11); }},
        {"+{extra} 台", [&] { return i18n::msg_more_targets(11); }},
        {"同時送到：\n{}", [&] { return i18n::msg_also_sending_to(names); }},
        {"檔案：{name}", [&] { return i18n::msg_input_file("t1"); }},
        {"{} 個", [&] { return i18n::msg_cue_count(11); }},
        {"重做  {}", [&] { return i18n::msg_redo_label("t1"); }},
        {"復原  {}", [&] { return i18n::msg_undo_label("t1"); }},
        {"刪除後可以用 {undo} 復原", [&] { return i18n::msg_undo_after_delete("t1"); }},
        {"加入後可以用 {undo} 復原；同一批會標同一個顏色", [&] { return i18n::msg_undo_batch_hint("t1"); }},
        {"{}（系統預設）", [&] { return i18n::msg_device_system_default("t1"); }},
        {"系統預設（{}）", [&] { return i18n::msg_system_default_named("t1"); }},
        {"{}  ·  {} 軌", [&] { return i18n::msg_device_channels("t1", 11); }},
        {"{}（未連接）", [&] { return i18n::msg_device_not_connected("t1"); }},
        {"新版 {version}", [&] { return i18n::msg_update_badge("t1"); }},
        {"每次開啟存一份（含每一則 OSC），保留最近 {} 份", [&] { return i18n::msg_log_files_hint(11); }},
        {"「{}」的備份，新的在上面", [&] { return i18n::msg_backups_title(std::optional<i18n::Text>("p")); }},
        {"「{name}」有未儲存的變更", [&] { return i18n::msg_unsaved_changes_title("t1"); }},
        {"超過 {} ms 沒收到時間碼：來源停了、線鬆了，或換了聲道", [&] { return i18n::msg_no_timecode(11); }},
        {"LTC 2 超過 {} ms 沒收到時間碼", [&] { return i18n::msg_ltc2_no_timecode(11); }},
        {"Layer {} 播完 {}", [&] { return i18n::msg_layer_ends(11, "t1"); }},
        {"⚠ 設定 {f} fps，收到 {g}", [&] { return i18n::msg_fps_warning(11, 12); }},
        {"⚠ {bad} 個 cue 格號超過 {f} fps", [&] { return i18n::msg_frames_beyond_fps(11, 12); }},
        {"提早 {n} 格", [&] { return i18n::msg_frames_early(11); }},
        {"延後 {} 格", [&] { return i18n::msg_frames_late(11); }},
        {"{} · （只用編號）", [&] { return i18n::msg_deck_number_only(11); }},
        {"Arena 裡找不到「{name}」，觸發時會改用編號 {}", [&] { return i18n::msg_deck_name_missing_hint("t1", 11); }},
        {"用名稱「{name}」：觸發時依名稱找編號，Arena 裡調換順序也不用改", [&] { return i18n::msg_deck_by_name_hint("t1"); }},
        {"目前版本 {cur}", [&] { return i18n::msg_current_version("t1"); }},
        {"正在下載新版 {version}…", [&] { return i18n::msg_downloading_version("t1"); }},
        {"新版 {version} 已經下載好", [&] { return i18n::msg_version_ready("t1"); }},
    };
    std::map<std::string_view, const char*> english;
    // Maps each registered Chinese key to its English template, used both to check English output
    // and to confirm that a case's key is registered.
    for (const i18n::Key& k : i18n::registered_keys()) english[k.zh] = k.en;
    std::set<std::string_view> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        seen.insert(c.key);
        // A case whose key is not registered stops here, because the lookups below need the key.
        ASSERT_TRUE(english.count(c.key));
        std::string zh = in(Lang::ZhHant, c.make);
        // Re-filling the Chinese output into its own key must reproduce the output. That shows the
        // output matches the key's literals and carries one value per placeholder.
        EXPECT_EQ(i18n::fill(c.key, zh, c.key), zh);
        std::string en = in(Lang::En, c.make);
        // (Re-filling cannot split two placeholders side by side, as "ch {}{}" has.)
        if (std::string_view(english[c.key]).find("}{") == std::string_view::npos) {
            // The English template is parsed against the English output in the same way, so the
            // English text must fit its registered form.
            EXPECT_EQ(i18n::fill(english[c.key], en, english[c.key]), en);
        }
        // Marker values are not translated, so equal outputs would mean the English text fell back
        // to Chinese.
        EXPECT_NE(en, zh);
        for (Lang l : {Lang::ZhHans, Lang::Ja, Lang::Ko, Lang::Vi}) {
            // The expected text is built from the table entry the way a message should be built:
            // values read back from the Chinese output and written into the translation.
            const char* t = i18n::table(l).find(c.key);
            ASSERT_NE(t, nullptr) << i18n::code(l);
            auto want = i18n::fill(c.key, zh, t);
            ASSERT_TRUE(want.has_value()) << i18n::code(l);
            EXPECT_EQ(in(l, c.make), *want) << i18n::code(l);
            // Not the fallback, unless the language writes it like the fallback does.
            if (std::string_view(t) != c.key && std::string_view(t) != english[c.key]) {
                // Without this check, a translation that is text-for-text the fallback could not
                // be told apart from a missed lookup.
                EXPECT_NE(*want, l == Lang::ZhHans ? zh : en) << i18n::code(l);
            }
        }
    }
    // One case per function, each with a key of its own.
    EXPECT_EQ(std::size(cases), 126u);
    // seen matching the case count rules out a key listed twice. Together with the count of
    // brace-bearing registered keys in the table test, it shows every message key has a case here.
    EXPECT_EQ(seen.size(), 126u);
}

// This program's own keys are named as the platform names them (Ctrl on Linux) in every text and
// language; Arena's ⌘S is Arena's key and stays.
TEST_F(I18n, TextsNameThisProgramsKeysAsThePlatformDoes) {
#if defined(__APPLE__)
    // The expected shortcut texts for this platform. The menu module must agree with them before
    // any text is checked.
    const std::string undo = "⌘Z", redo = "⇧⌘Z";
#else
    const std::string undo = "Ctrl+Z", redo = "Ctrl+Shift+Z";
#endif
    ASSERT_EQ(menu::undo_shortcut(), undo);
    ASSERT_EQ(menu::redo_shortcut(), redo);

    // The texts shown with the undo key: the delete dialog, the Arena window's hint, and the log lines
    // after an import, a batch from an Arena save, filled-in end times and a backup restore.
    struct Shown {
        const char* what;
        std::function<std::string()> make;
    };
    // The undo key is taken from the menu module, so the texts are checked with the value the
    // program actually passes in.
    const std::string key = menu::undo_shortcut();
    const Shown shown[] = {
        {"delete dialog", [&] { return i18n::msg_undo_after_delete(key); }},
        {"Arena window", [&] { return i18n::msg_undo_batch_hint(key); }},
        {"import", [&] { return i18n::msg_cues_imported(3, key); }},
        {"from a save", [&] { return i18n::msg_cues_added_from_save(3, key); }},
        {"end times", [&] { return i18n::msg_end_times_filled(3, key); }},
        {"restore", [&] { return i18n::msg_backup_restored("2025-05-01 20:15", key); }},
        {"undo tooltip", [&] { return i18n::msg_undo_label(key); }},
        {"redo tooltip", [&] { return i18n::msg_redo_label(menu::redo_shortcut()); }},
    };
    // Every text shown with a shortcut, in every language, must contain the platform's undo or
    // redo key.
    for (Lang l : i18n::ALL_LANGS) {
        for (const Shown& s : shown) {
            const std::string text = in(l, s.make);
            // Either key is accepted because the redo tooltip carries only the redo key.
            EXPECT_TRUE(text.find(undo) != std::string::npos || text.find(redo) != std::string::npos)
                << i18n::code(l) << " " << s.what << ": " << text;
#if !defined(__APPLE__)
            // Off the Mac, no ⌘ may appear anywhere in these texts, including a translation's own
            // wording.
            EXPECT_EQ(text.find("⌘"), std::string::npos) << i18n::code(l) << " " << s.what << ": " << text;
#endif
        }
    }

    // No fixed text or message of any language writes a key of this program with ⌘ or ⇧: only
    // Arena's ⌘S. The guide names both systems' keys, so a line of it with the Mac's key also
    // gives Linux's.
    std::set<std::string_view> guide_bodies;
    // Guide page bodies are collected by their Chinese text, so the loop below can recognise which
    // registered keys are guide text.
    for (const guide::Page& p : guide::pages()) guide_bodies.insert(p.body.zh);
    auto without_arenas_key = [](std::string s) {
        // ⌘ takes three bytes in UTF-8, so erasing four bytes from each match removes it together
        // with the S. The search restarts from the beginning after each erase.
        for (size_t at = s.find("⌘S"); at != std::string::npos; at = s.find("⌘S")) s.erase(at, 4);
        return s;
    };
    size_t texts = 0;
    for (const i18n::Key& k : i18n::registered_keys()) {
        for (Lang l : i18n::ALL_LANGS) {
            // ZhHant and English texts come from the key itself, and the other languages from
            // their tables. A missing table entry is skipped and not counted.
            const char* t = l == Lang::ZhHant ? k.zh : l == Lang::En ? k.en : i18n::table(l).find(k.zh);
            if (!t) continue;
            ++texts;
            const std::string text = without_arenas_key(t);
            // A text outside the guide may hold no ⌘ or ⇧ at all once every ⌘S is removed.
            if (!guide_bodies.count(k.zh)) {
                EXPECT_EQ(text.find("⌘"), std::string::npos) << i18n::code(l) << ": " << t;
                EXPECT_EQ(text.find("⇧"), std::string::npos) << i18n::code(l) << ": " << t;
                continue;
            }
            // Guide texts are checked line by line: a line with ⌘ must also contain a Ctrl+ key.
            // The last line has no newline, so end falls back to the text's size, and from then
            // passes the size and ends the loop.
            for (size_t from = 0; from < text.size();) {
                size_t end = text.find('\n', from);
                if (end == std::string::npos) end = text.size();
                const std::string_view line(text.data() + from, end - from);
                if (line.find("⌘") != std::string_view::npos) {
                    EXPECT_NE(line.find("Ctrl+"), std::string_view::npos) << i18n::code(l) << ": " << line;
                }
                from = end + 1;
            }
        }
    }
    // This lower bound keeps the loop from passing while checking almost nothing, for example if
    // table lookups came back empty.
    EXPECT_GT(texts, 6 * 400u);
}

// ---- Translation tables ----

TEST(Tables, LoadTableReadsOneObjectOfStrings) {
    // The document has blanks around it, escaped quotes and newlines, a duplicate key and an empty
    // value. Three entries remain once the second "a" replaces the first.
    i18n::Table t = i18n::load_table(" {\"a\": \"1\", \"b\\n\": \"x\\\"y\\n\", \"a\": \"2\", \"e\": \"\"}\n\t ");
    EXPECT_EQ(t.size(), 3u);
    EXPECT_STREQ(t.find("a"), "2");  // a later member wins
    EXPECT_STREQ(t.find("b\n"), "x\"y\n");
    EXPECT_STREQ(t.find("e"), "");
    EXPECT_EQ(t.find("b"), nullptr);
    // Lookups are exact: a key with a trailing blank finds nothing.
    EXPECT_EQ(t.find("a "), nullptr);

    // Anything other than one object of string members gives an empty table rather than a partial
    // one. That includes trailing text, a second object, a truncated object, a null or array
    // value, and a byte that is not valid UTF-8; the null case shows even its valid first member
    // is dropped.
    const char* bad[] = {"", "   ", "[]", "[\"a\", \"b\"]", "\"a\"", "{\"a\": 1}", "{\"a\": \"1\", \"b\": null}",
                         "{\"a\": \"1\"} x", "{\"a\": \"1\"}{}", "{\"a\": \"1\"", "{\"a\": [\"1\"]}", "\xff"};
    for (const char* doc : bad) EXPECT_EQ(i18n::load_table(doc).size(), 0u) << doc;
}

TEST_F(I18n, FixedTextsOfTheShippedTables) {
    struct Case {
        const char* zh;
        const char* en;
        Lang lang;
        const char* want;
    };
    const Case cases[] = {
        {"自動偵測", "Auto detect", Lang::ZhHans, "自动检测"},
        {"自動偵測", "Auto detect", Lang::Ja, "自動検出"},
        {"自動偵測", "Auto detect", Lang::Ko, "자동 감지"},
        {"自動偵測", "Auto detect", Lang::Vi, "Tự động nhận diện"},
        {"── 正常結束 ──", "── Exited normally ──", Lang::Vi, "── Kết thúc bình thường ──"},
        // Entries equal to their key are hits like any other.
        {"手動", "Manual", Lang::Ja, "手動"},
        {"設定", "Settings", Lang::Ja, "設定"},
        {"動作", "Action", Lang::Ja, "動作"},
        {"右（2）", "Right (2)", Lang::Ja, "右（2）"},
        {"取消", "Cancel", Lang::ZhHans, "取消"},
        {"Cue 表", "Cues", Lang::ZhHans, "Cue 表"},
        // An empty translation is a hit too.
        {"格", "slot", Lang::Vi, ""},
        {"格", "slot", Lang::Ja, "スロット"},
        {"格", "slot", Lang::Ko, "번"},
        {" 格", " fr", Lang::Ja, " フレーム"},
        {" 格", " fr", Lang::ZhHans, " 帧"},
        // Keys are whole texts: a trailing blank the code never writes finds nothing.
        {"格 ", "slot ", Lang::Ja, "slot "},
        {"格 ", "slot ", Lang::ZhHans, "格 "},
    };
    // pick_in switches the language for each case, so each lookup must use the language active at
    // its own call.
    for (const Case& c : cases)
        EXPECT_EQ(pick_in(c.lang, c.zh, c.en), c.want) << c.zh << " " << i18n::code(c.lang);
    // "layer" comes back unchanged in every language, whether from a table entry or from the
    // fallback, since both literals are the same.
    for (Lang l : i18n::ALL_LANGS) EXPECT_EQ(pick_in(l, "layer", "layer"), "layer");
}

TEST(Tables, EachTableHoldsExactlyTheRegisteredKeys) {
    auto keys = i18n::registered_keys();
    std::set<std::string_view> unique;
    // Tables are looked up by the Chinese text, so each key may be registered only once.
    for (const i18n::Key& k : keys) EXPECT_TRUE(unique.insert(k.zh).second) << "registered twice: " << k.zh;

    // Placeholder names, each as often as it occurs, and the number of unnamed ones.
    auto shape = [](std::string_view t) {
        // shape reduces a template to its multiset of placeholder names plus its count of unnamed
        // placeholders. Two templates compare equal when they take the same values, in any order.
        std::multiset<std::string> named;
        size_t unnamed = 0;
        for (const i18n::Seg& s : i18n::parse_template(t)) {
            if (s.kind != i18n::Seg::Kind::Arg) continue;
            // An Arg segment not ending in '}' is the unclosed-brace case that parse_template
            // accepts; here it counts as a failure.
            EXPECT_TRUE(s.arg.ends_with('}')) << "unclosed placeholder in " << t;
            if (auto n = i18n::placeholder_name(s.arg)) named.insert(std::string(*n));
            else ++unnamed;
        }
        return std::make_pair(named, unnamed);
    };
    auto no_doubled = [](std::string_view t) {
        // Doubled braces would come out as literal braces, not placeholders, so no key or
        // translation may contain them.
        EXPECT_EQ(t.find("{{"), std::string_view::npos) << t;
        EXPECT_EQ(t.find("}}"), std::string_view::npos) << t;
    };
    for (const i18n::Key& k : keys) {
        no_doubled(k.zh);
        auto segs = i18n::parse_template(k.zh);
        // Two placeholders side by side in a key would leave fill unable to tell where one value
        // ends and the next begins.
        for (size_t i = 1; i < segs.size(); ++i)
            EXPECT_FALSE(segs[i - 1].kind == i18n::Seg::Kind::Arg && segs[i].kind == i18n::Seg::Kind::Arg)
                << "placeholders side by side in " << k.zh;
        // The English form takes the same number of values, all in order.
        auto [named, unnamed] = shape(k.zh);
        auto [en_named, en_unnamed] = shape(k.en);
        // English templates use unnamed placeholders only, one for each value the key takes.
        EXPECT_TRUE(en_named.empty()) << k.en;
        EXPECT_EQ(en_unnamed, named.size() + unnamed) << k.en;
    }
    size_t message_keys = 0;
    // Counting keys that contain '{' gives the message keys, and this count must match the 126
    // cases of the message test.
    for (const i18n::Key& k : keys) message_keys += std::string_view(k.zh).find('{') != std::string_view::npos;
    EXPECT_EQ(message_keys, 126u);

    for (Lang l : {Lang::ZhHans, Lang::Ja, Lang::Ko, Lang::Vi}) {
        SCOPED_TRACE(i18n::code(l));
        const i18n::Table& t = i18n::table(l);
        // Equal sizes plus every key found mean a table holds no extra entries, because a table
        // keeps one entry per key.
        EXPECT_EQ(t.size(), keys.size());
        for (const i18n::Key& k : keys) {
            const char* tr = t.find(k.zh);
            if (!tr) {
                ADD_FAILURE() << "missing: " << k.zh;
                continue;
            }
            no_doubled(tr);
            // A translation must take exactly the key's named values and the same number of
            // unnamed ones, placed in any order.
            EXPECT_EQ(shape(tr), shape(k.zh)) << k.zh << " -> " << tr;
        }
    }
}

namespace {

// The first argument of `call(` where it is a string literal (adjacent literals joined), or none.
// Only unqualified or "i18n::" calls count: `ec.message(...)` and `x::tr(...)` are others'.
std::optional<std::string> literal_argument(const std::string& src, size_t name_at, size_t open) {
    // A name preceded by an identifier character is part of a longer name, and one preceded by '.'
    // or '>' is a member call. After ':', only the exact "i18n::" qualifier counts, and the
    // name_at < 6 check keeps compare from reaching before the start of the text.
    if (name_at > 0) {
        char before = src[name_at - 1];
        if (std::isalnum(static_cast<unsigned char>(before)) || before == '_' || before == '.' || before == '>')
            return std::nullopt;
        if (before == ':' && (name_at < 6 || src.compare(name_at - 6, 6, "i18n::") != 0)) return std::nullopt;
    }
    // Collects consecutive string literals after the parenthesis and joins them, then stops at the
    // first token that is not a literal.
    std::string out;
    bool any = false;
    size_t i = open + 1;
    for (;;) {
        while (i < src.size() && std::isspace(static_cast<unsigned char>(src[i]))) ++i;
        if (i >= src.size() || src[i] != '"') break;
        any = true;
        // A backslash takes the next character. n and t become newline and tab, and any other
        // escaped character is kept as written, so an escaped quote gives a quote. A backslash at
        // the very end is kept as is.
        for (++i; i < src.size() && src[i] != '"'; ++i) {
            if (src[i] != '\\' || i + 1 >= src.size()) {
                out += src[i];
                continue;
            }
            char c = src[++i];
            out += c == 'n' ? '\n' : c == 't' ? '\t' : c;  // the escapes texts use
        }
        // Steps past the closing quote. At the end of the input, i passes the size and the loop's
        // next check stops it.
        ++i;
    }
    // A call whose first argument is not a literal, such as a variable, has no key to check and is
    // skipped.
    if (!any) return std::nullopt;
    return out;
}

}  // namespace

// A fixed text or message key written in the sources but missing from the registry would show in
// Chinese in every translated language; the table tests cannot see it.
TEST(Tables, EveryKeyInTheSourcesIsRegistered) {
    std::set<std::string_view> registered;
    for (const i18n::Key& k : i18n::registered_keys()) registered.insert(k.zh);
    // Sources are found through the build's source-directory macro. A missing directory fails
    // before any scanning starts.
    const std::filesystem::path src_dir = std::filesystem::path(BRELLOX_SOURCE_DIR) / "src";
    ASSERT_TRUE(std::filesystem::is_directory(src_dir)) << src_dir;

    std::map<std::string, size_t> found;  // call name -> literal first arguments seen
    for (const auto& entry : std::filesystem::recursive_directory_iterator(src_dir)) {
        auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".h") continue;
        // Binary mode keeps the bytes as written, so UTF-8 keys compare byte for byte with the
        // registry.
        std::ifstream in(entry.path(), std::ios::binary);
        std::string text(std::istreambuf_iterator<char>(in), {});
        // Each search also matches longer names ending in these letters, such as a member message(
        // call. literal_argument rejects those by the character before the name.
        for (std::string call : {"pick(", "tr(", "message("}) {
            for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
                // open is the index of the '(' itself, the last character of call.
                auto key = literal_argument(text, at, at + call.size() - 1);
                if (!key) continue;
                ++found[call];
                EXPECT_TRUE(registered.count(*key)) << entry.path().filename().string() << ": " << call << "\""
                                                    << *key << "\" is not a registered key";
            }
        }
    }
    // The scan itself works: the sources hold many of each.
    EXPECT_GE(found["pick("], 20u);
    // These lower bounds show the scan found calls at all; a scan that matched nothing would
    // otherwise pass with no checks made.
    EXPECT_GE(found["message("], 100u);
}

TEST(Tables, OnlyTheLanguagesThatSayIdenticalTextsAreIdentical) {
    // Korean and Vietnamese write no interface text as Chinese does, except "layer".
    for (Lang l : {Lang::Ko, Lang::Vi})
        for (const i18n::Key& k : i18n::registered_keys())
            if (std::string_view(k.zh) != "layer") {
                // Korean and Vietnamese are held to this rule; Japanese and Simplified Chinese
                // entries may equal their keys, as the fixed-text test shows.
                EXPECT_STRNE(i18n::table(l).find(k.zh), k.zh) << i18n::code(l);
            }
}

TEST(Tables, BuiltOnFirstUseOnlyAndOnceAcrossThreads) {
    // Chinese and English never build a table.
    int before_hans = i18n::table_builds(Lang::ZhHans);
    for (Lang l : {Lang::ZhHant, Lang::En, Lang::Ko}) pick_in(l, "自動偵測", "Auto detect");
    EXPECT_EQ(i18n::table_builds(Lang::ZhHant), 0);
    EXPECT_EQ(i18n::table_builds(Lang::En), 0);
    // Korean reads 1 whether this call or an earlier test built its table, since a table is built
    // at most once in a process.
    EXPECT_EQ(i18n::table_builds(Lang::Ko), 1);
    EXPECT_EQ(i18n::table_builds(Lang::ZhHans), before_hans);

    // Many threads ask for every translated language at the same moment.
    std::atomic<bool> go{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        // Thread i takes byte 2 + i % 4, so the four translated languages get four threads each.
        threads.emplace_back([&, i] {
            Lang l = i18n::from_byte(static_cast<uint8_t>(2 + i % 4));
            while (!go.load()) std::this_thread::yield();
            // A null lookup counts as a wrong result, so every thread must see a complete table.
            if (i18n::table(l).find("自動偵測") == nullptr) ++wrong;
        });
    }
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    // Each table was built exactly once, even with 16 threads racing for the four of them.
    for (Lang l : {Lang::ZhHans, Lang::Ja, Lang::Ko, Lang::Vi}) EXPECT_EQ(i18n::table_builds(l), 1);

    // Switching back and forth reuses the table.
    for (Lang l : {Lang::Ja, Lang::En, Lang::Ja}) pick_in(l, "手動", "Manual");
    // Switching away from a language and back does not rebuild its table.
    EXPECT_EQ(i18n::table_builds(Lang::Ja), 1);
}

TEST(Tables, ConcurrentMessagesWhileTheLanguageChanges) {
    // Readers on other threads while the main thread switches languages: every text is whole.
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::set<std::string> allowed;
    // allowed holds the channel-3 text of each language, each made on this thread under a single
    // language.
    for (Lang l : i18n::ALL_LANGS) allowed.insert(in(l, [] { return i18n::msg_channel(3); }));
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            // Readers call msg_channel with no language pinned, so each result must equal one
            // language's whole text, never a mix caused by a change in the middle of formatting.
            while (!stop.load())
                if (!allowed.count(i18n::msg_channel(3))) ++bad;
        });
    // n % 6 cycles through all six language bytes, 2000 switches in all, while the readers run.
    for (int n = 0; n < 2000; ++n) i18n::set_lang(i18n::from_byte(static_cast<uint8_t>(n % 6)));
    stop = true;
    for (auto& t : threads) t.join();
    // This suite has no fixture, so Traditional Chinese is restored by hand before the result is
    // checked.
    i18n::set_lang(Lang::ZhHant);
    EXPECT_EQ(bad.load(), 0);
}
