// The theme: style values, the font set per language (which faces, in which order, what happens
// when one is missing), font files and collection faces (also damaged ones), and the glyph atlas
// that has to show every text without a box.
#include "theme.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "fixtures.h"
#include "ui/widgets.h"
#include "ui_harness.h"

namespace fs = std::filesystem;
using i18n::Lang;
using List = std::vector<std::string>;

namespace {

constexpr const char* DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* HACK = "/usr/share/fonts/truetype/hack/Hack-Regular.ttf";
constexpr const char* HACK_BOLD = "/usr/share/fonts/truetype/hack/Hack-Bold.ttf";
constexpr const char* NOTO = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr const char* NOTO_BOLD = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
constexpr const char* SYMBOLA = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";

// A folder standing for the file system root, holding links to some of the real font files.
struct FontRoot {
    fixtures::TempDir dir{"brellox-fonts"};
    void link(const std::string& target, std::string at = {}) {
        fs::path p = dir.path / fs::path(at.empty() ? target : at).relative_path();
        fs::create_directories(p.parent_path());
        fs::create_symlink(target, p);
    }
};

ImU32 style_colour(ImGuiCol c) { return ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[c]); }

// Which file a font-data entry reads (by its bytes), for comparing with the expected path.
const theme::FontBytes* bytes_of(theme::FontFinder& f, const char* path) {
    auto d = f.file(path);
    return d ? d->bytes.get() : nullptr;
}

}  // namespace

// ---- Style ----

TEST(Style, SpacingPaddingRadiiAndColours) {
    ImGui::CreateContext();
    theme::apply();
    const ImGuiStyle& s = ImGui::GetStyle();
    EXPECT_EQ(s.ItemSpacing.x, 8);
    EXPECT_EQ(s.ItemSpacing.y, 8);
    EXPECT_EQ(s.FramePadding.x, 11);
    EXPECT_EQ(s.FramePadding.y, 8);  // a body-size frame is the interaction height, 30
    EXPECT_EQ(14 + 2 * s.FramePadding.y, theme::INTERACT_HEIGHT);
    EXPECT_EQ(s.FrameRounding, 7);
    EXPECT_EQ(s.FrameBorderSize, 0);
    struct Colour {
        ImGuiCol col;
        ImU32 value;
    };
    const Colour colours[] = {
        {ImGuiCol_Text, theme::rgb(0xe8eaee)},          {ImGuiCol_WindowBg, theme::rgb(0x16181d)},
        {ImGuiCol_PopupBg, theme::rgb(0x16181d)},       {ImGuiCol_FrameBg, theme::rgb(0x1d2027)},
        {ImGuiCol_Button, theme::rgb(0x1d2027)},        {ImGuiCol_ButtonHovered, theme::rgb(0x272b34)},
        {ImGuiCol_ButtonActive, theme::rgb(0x2e333d)},  {ImGuiCol_FrameBgHovered, theme::rgb(0x272b34)},
        {ImGuiCol_FrameBgActive, theme::rgb(0x2e333d)}, {ImGuiCol_Header, theme::rgb(0x2b5d4c)},
        {ImGuiCol_TextSelectedBg, theme::rgb(0x2b5d4c)}, {ImGuiCol_Separator, theme::rgb(0x262a32)},
        {ImGuiCol_TableRowBgAlt, theme::rgb(0x16181d)},  {ImGuiCol_NavHighlight, theme::rgb(0x7cf2c8)},
    };
    for (const Colour& c : colours) EXPECT_EQ(style_colour(c.col), c.value) << ImGui::GetStyleColorName(c.col);
    // Text sizes, and the fonts they are drawn with.
    EXPECT_EQ(theme::text_size(theme::TextStyle::Body), 14);
    EXPECT_EQ(theme::text_size(theme::TextStyle::Button), 13.5f);
    EXPECT_EQ(theme::text_size(theme::TextStyle::Small), 12);
    EXPECT_EQ(theme::text_size(theme::TextStyle::Heading), 16);
    EXPECT_EQ(theme::text_size(theme::TextStyle::Monospace), 13);
    EXPECT_EQ(theme::text_family(theme::TextStyle::Monospace), theme::Family::Monospace);
    EXPECT_EQ(theme::text_family(theme::TextStyle::Heading), theme::Family::Proportional);
    EXPECT_EQ(ImGui::GetIO().FontDefault->FontSize, 14);
    EXPECT_EQ(theme::font(theme::Family::Timecode, 72)->FontSize, 72);
    EXPECT_EQ(theme::font(theme::Family::Mixed, 24)->FontSize, 24);
    // Each size is baked at its own size; one not baked yet stands in with the nearest bake.
    EXPECT_EQ(theme::font(theme::Family::Proportional, 13.5f)->FontSize, 13.5f);
    EXPECT_EQ(theme::font(theme::Family::Proportional, 12.5f)->FontSize, 12.5f);
    EXPECT_EQ(theme::font(theme::Family::Proportional, 17)->FontSize, 18);
    EXPECT_TRUE(theme::redraw_needed());
    theme::before_frame(ImGui::GetIO());
    EXPECT_EQ(theme::font(theme::Family::Proportional, 17)->FontSize, 17);
    ImGui::DestroyContext();
}

// ---- Font set ----

TEST(FontSet, FamiliesOfEachLanguage) {
    theme::FontFinder finder;
    struct Case {
        Lang lang;
        int lang_face;  // face of the Noto collections for "lang"/"bold-lang"; -1 for none
    };
    const Case cases[] = {{Lang::ZhHant, -1}, {Lang::En, -1}, {Lang::Vi, -1},
                          {Lang::ZhHans, 2},  {Lang::Ja, 0},  {Lang::Ko, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(i18n::code(c.lang));
        std::string messages;
        theme::FontDefinitions d = theme::font_definitions(c.lang, finder, messages);
        const bool lang = c.lang_face >= 0;
        List prop = lang ? List{"ui", "ProggyClean", "lang", "cjk", "hangul", "emoji-icon-font"}
                         : List{"ui", "ProggyClean", "cjk", "hangul", "emoji-icon-font"};
        List mono = prop;
        mono.insert(mono.begin(), "Hack");
        List bold = lang ? List{"bold-lang", "bold-cjk"} : List{"bold-cjk"};
        List bold_mono = bold;
        bold_mono.insert(bold_mono.begin(), "bold-mono");
        bold.insert(bold.end(), prop.begin(), prop.end());
        bold_mono.insert(bold_mono.end(), mono.begin(), mono.end());
        List mixed = lang ? List{"ui", "ProggyClean", "lang-mixed", "cjk-mixed", "hangul-mixed", "emoji-icon-font"}
                          : List{"ui", "ProggyClean", "cjk-mixed", "hangul-mixed", "emoji-icon-font"};
        EXPECT_EQ(d.families["proportional"], prop);
        EXPECT_EQ(d.families["monospace"], mono);
        EXPECT_EQ(d.families["bold"], bold);
        EXPECT_EQ(d.families["bold-mono"], bold_mono);
        EXPECT_EQ(d.families["mixed"], mixed);
        EXPECT_EQ(d.families["timecode"], List{"Hack"});
        EXPECT_EQ(d.families.size(), 6u);

        // The faces: Traditional Chinese by its name in the collection (not face 0, Japanese).
        auto& data = d.font_data;
        EXPECT_EQ(data["ui"].bytes.get(), bytes_of(finder, DEJAVU));
        EXPECT_EQ(data["Hack"].bytes.get(), bytes_of(finder, HACK));
        EXPECT_EQ(data["emoji-icon-font"].bytes.get(), bytes_of(finder, SYMBOLA));
        EXPECT_EQ(data["bold-mono"].bytes.get(), bytes_of(finder, HACK_BOLD));
        EXPECT_EQ(data["cjk"].bytes.get(), bytes_of(finder, NOTO));
        EXPECT_EQ(data["cjk"].index, 3);
        EXPECT_EQ(data["hangul"].bytes.get(), bytes_of(finder, NOTO));
        EXPECT_EQ(data["hangul"].index, 1);
        EXPECT_EQ(data["bold-cjk"].bytes.get(), bytes_of(finder, NOTO_BOLD));
        EXPECT_EQ(data["bold-cjk"].index, 3);
        EXPECT_EQ(data["cjk-mixed"].index, 3);
        EXPECT_FLOAT_EQ(data["cjk-mixed"].scale, 0.88f);
        EXPECT_FLOAT_EQ(data["cjk"].scale, 1);
        EXPECT_EQ(data.count("lang"), size_t(lang));
        EXPECT_EQ(data.count("bold-lang"), size_t(lang));
        if (lang) {
            EXPECT_EQ(data["lang"].index, c.lang_face);
            EXPECT_EQ(data["bold-lang"].index, c.lang_face);
            EXPECT_EQ(data["bold-lang"].bytes.get(), bytes_of(finder, NOTO_BOLD));
            EXPECT_FLOAT_EQ(data["lang-mixed"].scale, 0.88f);
            // Japanese glyphs are marked to move down (see the atlas for why they are not moved).
            const float drop = c.lang == Lang::Ja ? 0.3f : 0.0f;
            EXPECT_FLOAT_EQ(data["lang"].y_offset_factor, drop);
            EXPECT_FLOAT_EQ(data["bold-lang"].y_offset_factor, drop);
            EXPECT_FLOAT_EQ(data["lang-mixed"].y_offset_factor, drop);
        }
        EXPECT_EQ(messages, "中文字型：" + std::string(NOTO) + "\n");
    }
    // A stored language of 6 or more is Traditional Chinese.
    std::string m;
    auto odd = theme::font_definitions(static_cast<Lang>(9), finder, m);
    const auto& odd_bold = odd.families["bold"];
    ASSERT_FALSE(odd_bold.empty());
    EXPECT_EQ(odd_bold.front(), "bold-cjk");
}

TEST(FontSet, AMissingFaceIsSimplyAbsent) {
    const std::string chinese_missing =
        "✗ 找不到中文字型，介面上的中文會顯示成方框。找過：[\"/System/Library/Fonts/PingFang.ttc\", "
        "\"/System/Library/Fonts/Hiragino Sans GB.ttc\", \"/System/Library/Fonts/STHeiti Medium.ttc\", "
        "\"C:/Windows/Fonts/msjh.ttc\", \"C:/Windows/Fonts/msyh.ttc\", \"C:/Windows/Fonts/simhei.ttf\", "
        "\"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc\"]\n";
    const std::string bold_missing = "✗ 找不到粗體字型，播放中的 cue 用一般字重\n";
    struct Case {
        const char* what;
        std::vector<const char*> files;
        Lang lang;
        List prop, mono, bold, bold_mono, timecode;
        std::string messages;
    };
    const Case cases[] = {
        {"Latin and Hack only", {DEJAVU, HACK}, Lang::Ja,
         {"ui", "ProggyClean"}, {"Hack", "ui", "ProggyClean"}, {"ui", "ProggyClean"}, {"Hack", "ui", "ProggyClean"},
         {"Hack"}, chinese_missing + bold_missing},
        {"no fonts at all", {}, Lang::ZhHant,
         {"ProggyClean"}, {"ProggyClean"}, {"ProggyClean"}, {"ProggyClean"}, {}, chinese_missing + bold_missing},
        {"no bold collection", {DEJAVU, HACK, NOTO}, Lang::Ko,
         {"ui", "ProggyClean", "lang", "cjk", "hangul"}, {"Hack", "ui", "ProggyClean", "lang", "cjk", "hangul"},
         {"ui", "ProggyClean", "lang", "cjk", "hangul"}, {"Hack", "ui", "ProggyClean", "lang", "cjk", "hangul"},
         {"Hack"}, "中文字型：" + std::string(NOTO) + "\n" + bold_missing},
        {"no Latin face: the defaults lead", {NOTO, NOTO_BOLD, SYMBOLA}, Lang::ZhHant,
         {"ProggyClean", "cjk", "hangul", "emoji-icon-font"}, {"ProggyClean", "cjk", "hangul", "emoji-icon-font"},
         {"bold-cjk", "ProggyClean", "cjk", "hangul", "emoji-icon-font"},
         {"bold-cjk", "ProggyClean", "cjk", "hangul", "emoji-icon-font"}, {}, "中文字型：" + std::string(NOTO) + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FontRoot root;
        for (const char* f : c.files) root.link(f);
        theme::FontFinder finder(root.dir.path);
        std::string messages;
        auto d = theme::font_definitions(c.lang, finder, messages);
        EXPECT_EQ(d.families["proportional"], c.prop);
        EXPECT_EQ(d.families["monospace"], c.mono);
        EXPECT_EQ(d.families["bold"], c.bold);
        EXPECT_EQ(d.families["bold-mono"], c.bold_mono);
        EXPECT_EQ(d.families["timecode"], c.timecode);
        EXPECT_EQ(messages, c.messages);
        // Every name in a family is a registered entry.
        for (auto& [family, names] : d.families)
            for (auto& n : names) EXPECT_TRUE(d.font_data.count(n)) << family << ": " << n;
    }
}

TEST(FontSet, ChineseFaceSearchOrder) {
    // A PingFang among the system's assets is taken before the fixed list, down to four folders.
    struct Case {
        const char* what;
        std::vector<std::string> pingfangs;  // where PingFang.ttc files lie
        std::string found;
    };
    const Case cases[] = {
        {"four folders down", {"/System/Library/AssetsV2/a/b/c/d/PingFang.ttc", "/System/Library/Fonts/PingFang.ttc"},
         "/System/Library/AssetsV2/a/b/c/d/PingFang.ttc"},
        {"five folders down is not searched",
         {"/System/Library/AssetsV2/a/b/c/d/e/PingFang.ttc", "/System/Library/Fonts/PingFang.ttc"},
         "/System/Library/Fonts/PingFang.ttc"},
        {"the fixed list in its order", {"/System/Library/Fonts/STHeiti Medium.ttc", NOTO},
         "/System/Library/Fonts/STHeiti Medium.ttc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FontRoot root;
        root.link(DEJAVU);
        for (const std::string& p : c.pingfangs) root.link(p == NOTO ? NOTO : DEJAVU, p);
        theme::FontFinder finder(root.dir.path);
        ASSERT_TRUE(finder.chinese().path);
        EXPECT_EQ(*finder.chinese().path, c.found);
        std::string messages;
        auto d = theme::font_definitions(Lang::ZhHant, finder, messages);
        EXPECT_EQ(messages.rfind("中文字型：" + c.found + "\n", 0), 0u) << messages;
        EXPECT_EQ(d.font_data["cjk"].index, 0);  // face 0 of any file but the Noto collection
    }
}

// ---- Font files ----

TEST(FontFiles, ReadMappedOrWholeOrNothing) {
    auto dejavu = theme::read_font_file(DEJAVU);
    ASSERT_TRUE(dejavu);
    EXPECT_TRUE(dejavu->bytes->mapped);
    EXPECT_EQ(dejavu->bytes->size, fs::file_size(DEJAVU));
    EXPECT_EQ(dejavu->index, 0);
    EXPECT_EQ(dejavu->scale, 1);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(dejavu->bytes->data), 4), std::string_view("\0\1\0\0", 4));

    // A file the system cannot map (it says its size is 0) is read whole.
    auto proc = theme::read_font_file("/proc/self/status");
    ASSERT_TRUE(proc);
    EXPECT_FALSE(proc->bytes->mapped);
    EXPECT_GT(proc->bytes->size, 0u);
    EXPECT_EQ(proc->bytes->data, proc->bytes->owned.data());

    fixtures::TempDir dir;
    std::ofstream(dir.path / "empty.ttf").close();
    auto empty = theme::read_font_file((dir.path / "empty.ttf").string());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->bytes->size, 0u);

    EXPECT_FALSE(theme::read_font_file((dir.path / "missing.ttf").string()));
    EXPECT_FALSE(theme::read_font_file(dir.path.string()));  // a folder
    EXPECT_FALSE(theme::read_font_file(std::string(DEJAVU) + std::string(1, '\0') + "x"));
}

TEST(FontFiles, NotoFacesByName) {
    struct Case {
        const char* path;
        const char* name;
        int index;
    };
    const Case cases[] = {
        {NOTO, "Noto Sans CJK JP", 0},         {NOTO, "Noto Sans CJK KR", 1},  {NOTO, "Noto Sans CJK SC", 2},
        {NOTO, "Noto Sans CJK TC", 3},         {NOTO, "Noto Sans Mono CJK TC", 8},
        {NOTO_BOLD, "Noto Sans CJK TC Bold", 3}, {NOTO_BOLD, "Noto Sans CJK KR Bold", 1},
        {NOTO, "Noto Sans", 0},                 // the first face whose name holds the text
        {NOTO, "noto sans cjk tc", -1},          // exact case
        {NOTO, "Noto Sans CJK TC Bold", -1},     // not in the regular collection
        {DEJAVU, "anything at all", 0},          // not a collection: the whole file
    };
    for (const Case& c : cases) {
        auto d = theme::collection_face(c.path, c.name);
        if (c.index < 0) {
            EXPECT_FALSE(d) << c.name;
        } else {
            ASSERT_TRUE(d) << c.name;
            EXPECT_EQ(d->index, c.index) << c.name;
        }
    }
    EXPECT_FALSE(theme::collection_face("/no/such/file.ttc", "Noto Sans CJK TC"));
}

namespace {

struct NameRecord {
    uint16_t platform;
    uint16_t name_id;
    std::string bytes;  // as stored
};

std::string utf16be(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) {
        out += char(c >> 8);
        out += char(c & 0xff);
    }
    return out;
}

void put16(std::string& b, size_t at, uint32_t v) {
    b[at] = char(v >> 8);
    b[at + 1] = char(v);
}
void put32(std::string& b, size_t at, uint32_t v) {
    put16(b, at, v >> 16);
    put16(b, at + 2, v & 0xffff);
}

// A collection whose faces each have a table directory with one naming table.
std::string collection(const std::vector<std::vector<NameRecord>>& faces) {
    std::string b(12 + 4 * faces.size(), '\0');
    b.replace(0, 4, "ttcf");
    put32(b, 4, 0x00010000);
    put32(b, 8, uint32_t(faces.size()));
    for (size_t f = 0; f < faces.size(); ++f) {
        const size_t face = b.size();
        put32(b, 12 + 4 * f, uint32_t(face));
        b.resize(face + 12 + 16);
        put32(b, face, 0x00010000);
        put16(b, face + 4, 1);
        b.replace(face + 12, 4, "name");
        const size_t n = b.size();
        put32(b, face + 12 + 8, uint32_t(n));
        const auto& recs = faces[f];
        b.resize(n + 6 + 12 * recs.size());
        put16(b, n + 2, uint32_t(recs.size()));
        put16(b, n + 4, uint32_t(6 + 12 * recs.size()));
        std::string storage;
        for (size_t k = 0; k < recs.size(); ++k) {
            const size_t r = n + 6 + 12 * k;
            put16(b, r, recs[k].platform);
            put16(b, r + 6, recs[k].name_id);
            put16(b, r + 8, uint32_t(recs[k].bytes.size()));
            put16(b, r + 10, uint32_t(storage.size()));
            storage += recs[k].bytes;
        }
        b += storage;
    }
    return b;
}

int face_in(const std::string& bytes, std::string_view name) {
    return theme::find_collection_face({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, name);
}

}  // namespace

TEST(FontFiles, CollectionNamesAndDamagedCollections) {
    const NameRecord regular{3, 4, utf16be(u"Apple SD Gothic Neo Regular")};
    const NameRecord semibold{3, 4, utf16be(u"Apple SD Gothic Neo Semibold")};
    const NameRecord family_only{3, 1, utf16be(u"Apple SD Gothic Neo SemiBold")};
    const NameRecord mac{1, 4, "Caf\xe9 Light"};
    const std::string good = collection({{regular}, {family_only, semibold}, {mac}});
    struct Case {
        const char* what;
        std::string bytes;
        const char* name;
        int index;
    };
    std::string past_end = good;
    put32(past_end, 12, uint32_t(good.size() - 3));  // face 0 points past the end
    std::string no_faces = good;
    put32(no_faces, 8, 0);
    std::string string_past_end = good;
    put16(string_past_end, 12 + 12 + 28 + 6 + 8, 0xffff);  // face 0's name string length
    std::string many_faces = good;
    put32(many_faces, 8, 0xffffffff);  // more faces than the header can hold: only those listed
    const Case cases[] = {
        {"a full name", good, "Neo Regular", 0},
        {"case-sensitive", good, "Neo SemiBold", -1},  // only a family name (id 1) says SemiBold
        {"later face", good, "Neo Semibold", 1},
        {"Macintosh bytes are Latin-1", good, "Café", 2},
        {"first match wins", good, "Apple SD Gothic Neo", 0},
        {"no such face", good, "Menlo Bold", -1},
        {"a face past the end stops the search", past_end, "Neo Semibold", -1},
        {"no faces", no_faces, "Neo Regular", -1},
        {"a name string past the end", string_past_end, "Neo Regular", -1},
        {"a face count beyond the header", many_faces, "Café", 2},
        {"a plain font", std::string("OTTO") + std::string(100, '\0'), "x", 0},
        {"shorter than a tag", "tt", "x", 0},
        {"a header cut short", "ttcf\0\1\0\0\0\0\0", "x", -1},
        {"nothing", "", "x", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(face_in(c.bytes, c.name), c.index) << c.what;

    // Cut at every length, and with bytes changed anywhere: an answer, never a read out of bounds.
    for (size_t len = 0; len <= good.size(); ++len) {
        int i = face_in(good.substr(0, len), "Café");
        EXPECT_TRUE(i == -1 || (len < 4 && i == 0) || (len == good.size() && i == 2)) << len;
    }
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        std::string bad = good;
        for (int k = 0; k < 3; ++k) bad[rng() % bad.size()] = char(rng());
        int i = face_in(bad, "Neo");
        EXPECT_GE(i, -1);
        EXPECT_LT(i, 3);
    }
}

TEST(FontFiles, TruncatedNotoCollectionGivesNothing) {
    auto noto = theme::read_font_file(NOTO);
    ASSERT_TRUE(noto);
    const auto all = noto->bytes->span();
    // The faces' naming tables lie somewhere in the file: every cut before the last of them ends
    // the search with nothing (or with a face found before the cut).
    size_t cuts = 0;
    for (size_t len = 0; len < all.size(); len = len < 4096 ? len + 7 : len * 5 / 4) {
        int i = theme::find_collection_face(all.first(len), "Noto Sans CJK TC");
        EXPECT_TRUE(i == -1 || i == 3 || (len < 4 && i == 0)) << len;
        ++cuts;
    }
    EXPECT_GT(cuts, 600u);
    fixtures::TempDir dir;
    const fs::path cut = dir.path / "cut.ttc";
    std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(all.data()), 1000);
    EXPECT_FALSE(theme::collection_face(cut.string(), "Noto Sans CJK TC"));
}

TEST(FontFiles, NameDecoding) {
    struct Case {
        std::string bytes;
        std::string utf8;
    };
    const Case utf16[] = {
        {utf16be(u"Hi"), "Hi"},
        {utf16be(u"Hi") + "\x00", "Hi"},                         // an odd last byte is ignored
        {utf16be(u"A\xd83c\xdfb5" u"B"), "A\xf0\x9f\x8e\xb5" "B"},  // a pair is one code point
        {utf16be(u"A\xd83c" u"B"), "AB"},                        // an unpaired high half is dropped
        {utf16be(u"A\xdfb5" u"B"), "AB"},                        // and so is a low half alone
        {utf16be(u"\x5fae\x8edf"), "微軟"},
    };
    for (const Case& c : utf16)
        EXPECT_EQ(theme::name_from_utf16be({reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()}), c.utf8);
    const std::string latin = "Caf\xe9 \xa0\x7f";
    EXPECT_EQ(theme::name_from_latin1({reinterpret_cast<const uint8_t*>(latin.data()), latin.size()}),
              "Café \xc2\xa0\x7f");
}

// ---- Glyphs ----

TEST(Glyphs, EveryTranslatedTextOfEachLanguageIsInTheAtlas) {
    const float row = 22;
    for (Lang lang : i18n::ALL_LANGS) {
        SCOPED_TRACE(i18n::code(lang));
        ui_test::Harness h(lang, ImVec2(4000, row * 460));
        const theme::Family families[] = {theme::Family::Proportional, theme::Family::Monospace, theme::Family::Bold,
                                          theme::Family::BoldMono, theme::Family::Mixed};
        for (theme::Family f : families) theme::font(f, 14);  // sizes first asked for are baked before the frame
        // Drawn straight into the draw list, never noted: only the fixed glyph set can show them.
        const auto& table = i18n::table(lang);
        h.frame([&] {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            float y = 0;
            for (const i18n::Key& k : i18n::registered_keys()) {
                const char* shown = lang == Lang::ZhHant ? k.zh : lang == Lang::En ? k.en : table.find(k.zh);
                if (!shown) shown = lang == Lang::ZhHans ? k.zh : k.en;
                float x = 0;
                for (theme::Family f : families) {
                    ImFont* font = theme::font(f, 14);
                    dl->AddText(font, 14, ImVec2(x, y), theme::TEXT, shown);
                    x += 800;
                }
                y += row;
            }
        });
        std::string missing;
        for (const auto& m : h.missing_glyphs())
            if (missing.size() < 400) missing += "U+" + std::to_string(m.codepoint) + " in " + m.in_text + "\n";
        EXPECT_TRUE(h.missing_glyphs().empty()) << missing;
        EXPECT_EQ(h.redraws(), 0);
        EXPECT_GT(h.texts().size(), i18n::registered_keys().size());
    }
}

TEST(Glyphs, TextNotedBeforeItShowsNeverShowsABox) {
    ui_test::Harness h;
    // A cue label from a show: not among the fixed texts.
    std::string label = "龘靐 Ünïcödé";
    bool note = false;
    h.frame([&] {
        if (note) theme::note_text(label);
        ImGui::TextUnformatted(label.c_str());
    });
    // Not noted: drawn with boxes (the harness sees what the screen would show).
    ASSERT_EQ(h.missing_glyphs().size(), 6u) << h.all_text();
    EXPECT_EQ(h.missing_glyphs()[0].codepoint, 0x9f98u);
    EXPECT_EQ(h.missing_glyphs()[0].in_text, "龘靐 Ünïcödé");
    // Noted: the frame that noted it is drawn again with the new glyphs, before it is shown.
    note = true;
    const int before = h.redraws();
    h.frames(1);
    EXPECT_TRUE(h.missing_glyphs().empty());
    EXPECT_EQ(h.redraws(), before + 1);
    EXPECT_TRUE(h.has("龘靐 Ünïcödé")) << h.all_text();
    h.frames(2);  // no more rebuilds once they are in
    EXPECT_EQ(h.redraws(), before + 1);
    // ui::text notes by itself.
    h.frame([&] { ui::text("鬱鬱蔥蔥"); });
    EXPECT_TRUE(h.missing_glyphs().empty());
    EXPECT_TRUE(h.has("鬱鬱蔥蔥"));
}

TEST(Glyphs, TypedCharactersAreInTheAtlasBeforeTheFrameShowsThem) {
    ui_test::Harness h(Lang::En);
    std::string value;
    ImVec2 field;
    h.frame([&] {
        field = ImGui::GetCursorScreenPos();
        ui::input_text("##note", value);
    });
    h.click(ImVec2(field.x + 20, field.y + 10));
    const int redraws = h.redraws();
    h.type("Ωmega 飆");
    EXPECT_EQ(value, "Ωmega 飆");
    EXPECT_TRUE(h.missing_glyphs().empty()) << h.all_text();
    EXPECT_TRUE(h.has("Ωmega 飆")) << h.all_text();
    EXPECT_EQ(h.redraws(), redraws);  // taken before the frame, not after it
    // A character beyond the 16-bit range ImGui keeps shows as the replacement character, which
    // the atlas holds: no box either.
    h.type("🎵");
    EXPECT_TRUE(h.missing_glyphs().empty());
    EXPECT_TRUE(h.has("Ωmega 飆�")) << h.all_text();
    // Text the program sets in a field is noted as the field shows it.
    value = "第二段 Bridge";
    h.frames(1);
    EXPECT_TRUE(h.missing_glyphs().empty()) << h.all_text();
}

TEST(Glyphs, LanguageChangeInstallsTheLanguagesSet) {
    ui_test::Harness h(Lang::ZhHant);
    const char* text = nullptr;
    h.frame([&] { ImGui::TextUnformatted(text = i18n::pick("自動觸發", "Auto trigger")); });
    EXPECT_TRUE(h.has("自動觸發"));
    i18n::set_lang(Lang::Ko);
    h.frames(1);  // this frame draws Korean with the Chinese set's fonts
    h.frames(1);  // before this one the fonts follow the language, as the program's hook does
    EXPECT_TRUE(h.has(i18n::table(Lang::Ko).find("自動觸發"))) << h.all_text();
    EXPECT_TRUE(h.missing_glyphs().empty()) << h.all_text();
}

TEST(Glyphs, GlyphSetAsRanges) {
    theme::GlyphSet g;
    g.add_text("ab\xe4\xb8\x80z");  // a, b, 一, z
    g.add(0x10000);                 // beyond ImGui's 16 bits: ignored
    EXPECT_EQ(g.count(), 4u);
    EXPECT_EQ(g.ranges(), (std::vector<ImWchar>{'a', 'b', 'z', 'z', 0x4e00, 0x4e00, 0}));
    theme::GlyphSet base = theme::language_glyphs(Lang::En);
    EXPECT_TRUE(base.has(0x2026));  // the ellipsis ImGui cuts text with
    EXPECT_TRUE(base.has(0xfffd));  // what it shows for what it cannot decode
    EXPECT_TRUE(base.has(0xd55c));  // 한, of the language menu, in every language
    EXPECT_TRUE(base.has(0x23f1));  // ⏱
    EXPECT_FALSE(base.has(0x9f98));
}

// ---- Font scopes ----

TEST(FontScopes, SizesNestAndBoldRowsSwitchFamilies) {
    ui_test::Harness h(Lang::En);
    h.frame([&] {
        EXPECT_EQ(ImGui::GetFontSize(), 14);
        {
            theme::FontScope mono(theme::Family::Monospace, 12);
            EXPECT_EQ(ImGui::GetFontSize(), 12);
            EXPECT_EQ(ImGui::GetFont(), theme::font(theme::Family::Monospace, 12));
            {
                theme::StyleScope button(theme::TextStyle::Button);
                EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 13.5f);
                ImGui::TextUnformatted("Button text");
            }
            EXPECT_EQ(ImGui::GetFontSize(), 12);  // back to the outer size, not its bake's
            ImGui::TextUnformatted("Mono text");
        }
        EXPECT_EQ(ImGui::GetFontSize(), 14);
        {
            theme::BoldScope bold;
            EXPECT_EQ(ImGui::GetFont(), theme::font(theme::Family::Bold, 14));
            theme::StyleScope mono(theme::TextStyle::Monospace);
            EXPECT_EQ(ImGui::GetFont(), theme::font(theme::Family::BoldMono, 13));
            EXPECT_EQ(theme::effective_family(theme::Family::Proportional), theme::Family::Bold);
        }
        EXPECT_EQ(theme::effective_family(theme::Family::Proportional), theme::Family::Proportional);
    });
    const auto button = h.find("Button text"), mono = h.find("Mono text");
    ASSERT_TRUE(button && mono) << h.all_text();
    EXPECT_NEAR(button->size, 13.5, 0.01);
    EXPECT_NEAR(mono->size, 12, 0.01);
}

// The Chinese, Japanese and Korean faces are much taller for their em than Latin faces: sized by
// that height alone their glyphs came out a fifth smaller than the text around them. They are set
// to the first face's em, and the mixed family keeps them 0.88 of that.
TEST(FontScopes, ChineseGlyphsAreAsLargeAsTheLatinTextAroundThem) {
    for (Lang lang : {Lang::ZhHant, Lang::Ja, Lang::En}) {
        ui_test::Harness h(lang);
        float cjk = 0, mixed = 0, size = 0, latin = 0, bold_cjk = 0, bold_latin = 0, bold_size = 0;
        h.frame([&] {
            theme::note_text("漢字");
            size = ImGui::GetFontSize();
            cjk = ImGui::CalcTextSize("漢").x;
            latin = ImGui::CalcTextSize("Deck 12").x;
            {
                theme::FontScope m(theme::Family::Mixed, size);
                mixed = ImGui::CalcTextSize("漢").x;
            }
            // The bold family starts with a Chinese face, whose metrics the font takes.
            theme::BoldScope bold;
            bold_size = ImGui::GetFontSize();
            bold_cjk = ImGui::CalcTextSize("漢").x;
            bold_latin = ImGui::CalcTextSize("Deck 12").x;
        });
        SCOPED_TRACE(i18n::code(lang));
        EXPECT_GT(cjk, 0.8f * size);
        EXPECT_LE(cjk, 1.0f * size + 1);
        EXPECT_NEAR(mixed, 0.88f * cjk, 1.0f);
        EXPECT_EQ(bold_size, size);
        EXPECT_NEAR(bold_cjk, cjk, 1.0f);
        EXPECT_GT(bold_latin, 0.85f * latin);  // narrower letters, the same size
    }
}

// ---- Crisp text at every zoom ----
//
// The zoom is applied through the framebuffer scale, so a glyph rasterised at its size in points
// would be resampled by the renderer: soft text, and one-texel strokes (hyphens, en dashes, dots)
// that fall between pixel centres and vanish. Text is rasterised at the device pixel size it is
// drawn at and lands on whole pixels.

namespace {

struct Scale {
    float zoom, fb;
};
// Zooms of ordinary screens (0.78 on 1024 × 600, 0.98 on 1600 × 1000), on plain and Retina screens.
constexpr Scale SCALES[] = {{0.75f, 1}, {0.78f, 1}, {0.9f, 1}, {0.98f, 1}, {1, 1},
                            {0.75f, 2}, {0.78f, 2}, {0.9f, 2}, {0.98f, 2}, {1, 2}};

struct TextStyle {
    theme::Family family;
    float size;
};
// The sizes and families the window draws, the seeded ones and others.
constexpr TextStyle STYLES[] = {
    {theme::Family::Proportional, 14},   {theme::Family::Proportional, 13.5f}, {theme::Family::Proportional, 12},
    {theme::Family::Proportional, 12.5f}, {theme::Family::Proportional, 15},   {theme::Family::Monospace, 13},
    {theme::Family::Bold, 14},           {theme::Family::BoldMono, 13},        {theme::Family::Mixed, 24},
    {theme::Family::Timecode, 56},
};

constexpr const char* STROKES = "a-b-c-d \xe2\x80\x93 ltc-demo.wav 1.2.3 --- \xe2\x80\x93\xe2\x80\x93 . 12:00:05:10";
constexpr const char* TIMECODE_STROKES = "--:--:--:-- 12:00:05.10";

std::string scale_name(const Scale& s) { return "zoom " + std::to_string(s.zoom) + " × " + std::to_string(s.fb); }

// Distance from a whole number.
float off_whole(float v) { return std::fabs(v - std::round(v)); }

}  // namespace

TEST(CrispText, EveryGlyphIsItsBitmapOnWholeDevicePixels) {
    ui_test::Harness h(Lang::En, ImVec2(700, 560));
    std::vector<ImVec2> sizes_at_1;
    for (const Scale& s : SCALES) {
        SCOPED_TRACE(scale_name(s));
        h.zoom(s.zoom, s.fb);
        std::vector<ImVec2> sizes;
        ImVec2 button;
        h.frame([&] {
            sizes.clear();
            for (const TextStyle& t : STYLES) {
                theme::FontScope font(t.family, t.size);
                // The timecode is digits and separators only.
                const char* text = t.family == theme::Family::Timecode ? TIMECODE_STROKES : STROKES;
                ImGui::TextUnformatted(text);
                sizes.push_back(ImGui::CalcTextSize(text));
            }
            // Wrapped over lines of a height that is not a whole point, and clipped in a button.
            theme::FontScope font(theme::Family::Proportional, 13.5f);
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 100);
            ImGui::TextUnformatted("one-two-three four\xe2\x80\x93" "five six.seven eight-nine");
            ImGui::PopTextWrapPos();
            ImGui::Button("a-b-c-d-e-f-g-h-i-j", ImVec2(70, 0));
            button = ImGui::GetItemRectSize();
        });
        for (const auto& m : h.missing_glyphs()) ADD_FAILURE() << "U+" << std::hex << m.codepoint << " in " << m.in_text;
        EXPECT_TRUE(h.has("a-b-c-d")) << h.all_text();
        int glyphs = 0;
        for (const ui_test::Harness::Quad& q : h.quads()) {
            ++glyphs;
            const ImVec2 px(q.max.x - q.min.x, q.max.y - q.min.y), texels(q.tex_max.x - q.tex_min.x, q.tex_max.y - q.tex_min.y);
            // One texel to one pixel, and the bitmap's texel grid on the pixel grid (a clipped quad
            // starts inside its bitmap, at a whole texel too).
            ASSERT_NEAR(px.x, texels.x, 0.01) << "quad at " << q.min.x << ", " << q.min.y;
            ASSERT_NEAR(px.y, texels.y, 0.01) << "quad at " << q.min.x << ", " << q.min.y;
            ASSERT_LT(off_whole(q.min.x), 0.01) << q.min.x;
            ASSERT_LT(off_whole(q.min.y), 0.01) << q.min.y;
            ASSERT_LT(off_whole(q.tex_min.x), 0.01) << q.tex_min.x;
            ASSERT_LT(off_whole(q.tex_min.y), 0.01) << q.tex_min.y;
        }
        EXPECT_GT(glyphs, 300);
        // Sizes in points do not follow the zoom: layout is the same at every scale.
        for (const auto& t : h.find_all("a-b-c-d")) {
            EXPECT_NEAR(t.size, std::round(t.size * 2) / 2, 1e-3);  // drawn at a size asked for, not a bake's
        }
        if (sizes_at_1.empty()) sizes_at_1 = sizes;
        ASSERT_EQ(sizes.size(), sizes_at_1.size());
        for (size_t i = 0; i < sizes.size(); ++i) {
            EXPECT_EQ(sizes[i].x, sizes_at_1[i].x) << i;
            EXPECT_EQ(sizes[i].y, sizes_at_1[i].y) << i;
        }
        EXPECT_EQ(button.x, 70);
    }
}

// The program under Xvfb showed "a-b-c-d" as "a b c d" at the zoom of a 1024 × 600 screen: a
// hyphen's quad, one texel high, scaled below one pixel, missed every pixel centre on some lines.
TEST(CrispText, EveryHyphenShowsAtTheZoomOfASmallScreen) {
    ui_test::Harness h(Lang::En, ImVec2(460, 300));
    h.zoom(0.78f);
    const TextStyle styles[] = {{theme::Family::Proportional, 14}, {theme::Family::Proportional, 13.5f},
                                {theme::Family::Proportional, 12}, {theme::Family::Monospace, 13},
                                {theme::Family::Monospace, 12},    {theme::Family::Bold, 14}};
    // Each style on lines one point apart: every fraction of a pixel the text can start at.
    constexpr int LINES = 9;
    h.frame([&] {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        for (size_t i = 0; i < std::size(styles); ++i) {
            theme::FontScope font(styles[i].family, styles[i].size);
            for (int line = 0; line < LINES; ++line)
                ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + 70 * float(i) + float(line), at.y + 28 * float(line)),
                                                    theme::TEXT, "a-b-c-d");
        }
    });
    const ui_test::Harness::Image img = h.paint();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float sx = float(img.width) / display.x, sy = float(img.height) / display.y;
    const float text = theme::to_vec4(theme::TEXT).y, back = theme::to_vec4(theme::WINDOW).y;
    int hyphens = 0;
    for (const ui_test::DrawnText& t : h.find_all("-")) {
        // Its brightest pixel where the quad lies is well on the way to the text colour.
        float brightest = 0;
        for (int y = int(t.rect.min.y * sy) - 1; y <= int(t.rect.max.y * sy) + 1; ++y)
            for (int x = int(t.rect.min.x * sx) - 1; x <= int(t.rect.max.x * sx) + 1; ++x)
                if (x >= 0 && y >= 0 && x < img.width && y < img.height) brightest = std::max(brightest, img.at(x, y).y);
        EXPECT_GT(brightest, back + 0.5f * (text - back)) << "hyphen at " << t.rect.min.x << ", " << t.rect.min.y;
        ++hyphens;
    }
    EXPECT_EQ(hyphens, 3 * LINES * int(std::size(styles)));
    if (const char* dir = std::getenv("BRELLOX_SHOTS")) h.save_png(std::string(dir) + "/hyphens-zoom-0.78.png");
}

// On whole pixels, the letters of a short word keep even gaps (a long one may take a pixel more
// or less somewhere, to stay within two pixels of its place): rounding each glyph's place on its
// own set "7000" as "70 00" and "Channel" as "Channe l".
TEST(CrispText, RepeatedLettersOfAShortWordStepEvenly) {
    ui_test::Harness h(Lang::En, ImVec2(600, 700));
    const char* const words[] = {"000", "lll", "mmm", "---", "..."};
    for (float zoom : {0.75f, 0.78f, 0.9f, 0.98f}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        h.zoom(zoom);
        h.frame([&] {
            for (const TextStyle& t : STYLES) {
                if (t.family == theme::Family::Timecode) continue;
                theme::FontScope font(t.family, t.size);
                for (const char* w : words) {
                    ImGui::TextUnformatted(w);
                    ImGui::SameLine(0, 17);
                }
                ImGui::NewLine();
            }
        });
        // The glyphs of each word (one line, one font, one letter) in drawing order.
        std::vector<std::vector<float>> lefts;
        float top = -1, texel = -1;
        for (const ui_test::Harness::Quad& q : h.quads()) {
            ASSERT_LT(off_whole(q.min.x), 0.01) << q.min.x;
            if (q.min.y != top || q.tex_min.x != texel || lefts.back().size() == 3) lefts.emplace_back();
            top = q.min.y;
            texel = q.tex_min.x;
            lefts.back().push_back(q.min.x);
        }
        int words_seen = 0;
        for (const auto& xs : lefts) {
            if (xs.size() != 3) continue;
            ++words_seen;
            EXPECT_NEAR(xs[2] - xs[1], xs[1] - xs[0], 0.01) << "a word at " << xs[0];
        }
        EXPECT_EQ(words_seen, 5 * 9);
    }
}

TEST(CrispText, OneRebuildPerZoomChangeWithBitmapsForWhatIsShown) {
    ui_test::Harness h(Lang::ZhHant);
    bool more = false;
    const char* shown = i18n::pick("自動觸發", "Auto trigger");
    const char* later = i18n::pick("演出鎖定中，cue 表不能更動", "Show lock is on: the cue list can't be changed");
    h.frame([&] {
        ImGui::TextUnformatted(shown);
        if (more) ImGui::TextUnformatted(later);
    });
    const auto stats = [] { return theme::atlas_stats(); };
    const size_t full = stats().bitmaps;
    const int before = stats().rebuilds;
    h.zoom(0.9f);
    h.frames(3);
    EXPECT_EQ(stats().rebuilds, before + 1);  // before the first frame at the new zoom
    EXPECT_EQ(stats().scale, 0.9f);
    h.zoom(0.9f);  // holding still
    h.frames(3);
    EXPECT_EQ(stats().rebuilds, before + 1);
    // Made anew for a zoom, the atlas holds bitmaps for what is on screen, not the whole set.
    h.zoom(0.8f);
    h.frames(1);
    EXPECT_EQ(stats().rebuilds, before + 2);
    EXPECT_LT(stats().bitmaps, 20u);
    EXPECT_GT(full, 1000u);
    // A fixed text first shown at this zoom: the frame is drawn again with its bitmaps before it
    // counts, never shown without them.
    more = true;
    const int redraws = h.redraws();
    h.frames(1);
    EXPECT_EQ(h.redraws(), redraws + 1);
    EXPECT_TRUE(h.missing_glyphs().empty()) << h.all_text();
    EXPECT_TRUE(h.has(later)) << h.all_text();
    for (const ui_test::Harness::Quad& q : h.quads()) ASSERT_NEAR(q.max.x - q.min.x, q.tex_max.x - q.tex_min.x, 0.01);
    h.frames(2);
    EXPECT_EQ(h.redraws(), redraws + 1);
}

TEST(CrispText, EachSizeIsBakedAtThatSize) {
    ui_test::Harness h(Lang::En);
    float size = 40;
    const ImFont* font = nullptr;
    h.frame([&] {
        theme::FontScope f(theme::Family::Timecode, size);
        ImGui::TextUnformatted("12:34:56:07");
        font = ImGui::GetFont();
    });
    EXPECT_EQ(font->FontSize, 40);
    ASSERT_TRUE(h.has("12:34:56:07")) << h.all_text();
    EXPECT_EQ(h.find("12:34:56:07")->size, 40);
    // A window being resized asks for another timecode size every frame: sizes no longer drawn go
    // (the seeds stay, and the last few sizes asked for).
    for (size = 36; size <= 72; size += 3) h.frames(1);
    EXPECT_EQ(font->FontSize, 72);
    EXPECT_LE(theme::atlas_stats().fonts, 13u + 8u + 2u);
}
