#include "project.h"

#include <gtest/gtest.h>

#include "fsutil.h"

namespace {

using Strs = std::vector<std::string>;

}  // namespace

TEST(PathText, ComponentsIgnoreDotsAndExtraSeparators) {
    struct Case {
        const char* path;
        std::vector<std::string_view> want;
    } cases[] = {
        {"", {}},
        {"/", {"/"}},
        {"a//b", {"a", "b"}},
        {"a/./b/", {"a", "b"}},
        {"./a", {"a"}},
        {"/a/../b", {"/", "a", "..", "b"}},
        {"//a", {"/", "a"}},
    };
    for (const auto& c : cases) EXPECT_EQ(fsutil::components(c.path), c.want) << c.path;
    EXPECT_TRUE(fsutil::same_path("a//b", "a/b"));
    EXPECT_TRUE(fsutil::same_path("a/./b", "a/b/"));
    EXPECT_FALSE(fsutil::same_path("a/../b", "b"));
    EXPECT_FALSE(fsutil::same_path("A/b", "a/b"));
    EXPECT_FALSE(fsutil::same_path("/a/b", "a/b"));
}

TEST(PathText, FileNameStemExtensionParent) {
    struct Case {
        const char* path;
        std::optional<std::string_view> name;
        std::optional<std::string> parent;
    } cases[] = {
        {"/shows/Tour 2024.brlx", "Tour 2024.brlx", "/shows"},
        {"show.brlx", "show.brlx", ""},
        {"a/b/", "b", "a"},
        {"a/b/.", "b", "a"},
        {"a//b", "b", "a"},
        {"/a", "a", "/"},
        {"/", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {".", std::nullopt, std::nullopt},
        {"a/..", std::nullopt, "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fsutil::file_name(c.path), c.name) << c.path;
        EXPECT_EQ(fsutil::parent(c.path), c.parent) << c.path;
    }
    struct Name {
        const char* name;
        const char* stem;
        std::optional<std::string_view> ext;
    } names[] = {
        {"show.brlx", "show", "brlx"},   {"show.final.brlx", "show.final", "brlx"},
        {".brlx", ".brlx", std::nullopt}, {"show.", "show", ""},
        {"show", "show", std::nullopt},  {"..x", ".", "x"},
    };
    for (const auto& n : names) {
        EXPECT_EQ(fsutil::stem(n.name), n.stem) << n.name;
        EXPECT_EQ(fsutil::extension(n.name), n.ext) << n.name;
    }
}

TEST(PathText, WithExtensionAndJoin) {
    struct Case {
        const char* path;
        const char* ext;
        std::optional<std::string> want;
    } cases[] = {
        {"dir/settings-v2.json", "json.tmp", "dir/settings-v2.json.tmp"},
        {"show.cfg", "json.tmp", "show.json.tmp"},
        {"show", "json.tmp", "show.json.tmp"},
        {"/x/show.quillon", "brlx.tmp", "/x/show.brlx.tmp"},
        {"/x/.brlx", "brlx.tmp", "/x/.brlx.brlx.tmp"},
        {"a/show.brlx/", "brlx.tmp", "a/show.brlx.tmp"},
        {"a/show/.", "bad", "a/show.bad"},
        {"/", "tmp", std::nullopt},
        {"a/..", "tmp", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(fsutil::with_extension(c.path, c.ext), c.want) << c.path;
    EXPECT_EQ(fsutil::join("", "backups"), "backups");
    EXPECT_EQ(fsutil::join("/a", "b"), "/a/b");
    EXPECT_EQ(fsutil::join("/", "b"), "/b");
    EXPECT_EQ(fsutil::join("/a", "/b"), "/b");
}

TEST(Utf8, LossyReplacesEachMaximalInvalidPart) {
    EXPECT_TRUE(fsutil::valid_utf8("Tour 演出 ✓"));
    EXPECT_FALSE(fsutil::valid_utf8("\xed\xa0\x80"));  // surrogate
    EXPECT_EQ(fsutil::lossy_utf8("a\xff" "b"), "a\xef\xbf\xbd" "b");
    // A truncated three-byte sequence is one replacement; a stray continuation byte is another.
    EXPECT_EQ(fsutil::lossy_utf8("\xe6\xbc" "x\x80"), "\xef\xbf\xbd" "x\xef\xbf\xbd");
    EXPECT_EQ(fsutil::lossy_utf8("\xf0\x80\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(DisplayName, Table) {
    struct Case {
        std::optional<std::string> path;
        const char* want;
    } cases[] = {
        {std::nullopt, "未命名"},
        {"/shows/Tour 2024.brlx", "Tour 2024"},
        {"/shows/show.final.brlx", "show.final"},
        {"/shows/.brlx", ".brlx"},
        {"/shows/show.", "show"},
        {"/shows/plain", "plain"},
        {"/", "專案"},
        {"", "專案"},
        {"/shows/..", "專案"},
        {"/shows/bad\xff.brlx", "bad\xef\xbf\xbd"},
    };
    for (const auto& c : cases) EXPECT_EQ(project::display_name(c.path), c.want) << c.path.value_or("(none)");
}

TEST(PushRecent, Table) {
    Strs full = {"/1.brlx", "/2.brlx", "/3.brlx", "/4.brlx", "/5.brlx", "/6.brlx", "/7.brlx", "/8.brlx"};
    struct Case {
        const char* name;
        Strs before;
        const char* path;
        Strs want;
    } cases[] = {
        {"new path on a full list", full, "/new.brlx",
         {"/new.brlx", "/1.brlx", "/2.brlx", "/3.brlx", "/4.brlx", "/5.brlx", "/6.brlx", "/7.brlx"}},
        {"present at position 5", full, "/5.brlx",
         {"/5.brlx", "/1.brlx", "/2.brlx", "/3.brlx", "/4.brlx", "/6.brlx", "/7.brlx", "/8.brlx"}},
        {"equal by components", {"/x.brlx", "/a//b.brlx", "/a/./b.brlx"}, "/a/b.brlx", {"/a/b.brlx", "/x.brlx"}},
        {"case and .. count", {"/A/b.brlx", "/c/../a/b.brlx"}, "/a/b.brlx",
         {"/a/b.brlx", "/A/b.brlx", "/c/../a/b.brlx"}},
        {"empty list", {}, "s.brlx", {"s.brlx"}},
    };
    for (auto& c : cases) {
        Strs list = c.before;
        project::push_recent(list, c.path);
        EXPECT_EQ(list, c.want) << c.name;
    }
}

TEST(IsProjectFile, Table) {
    struct Case {
        const char* path;
        bool want;
    } cases[] = {
        {"x.brlx", true},   {"/d/x.quillon", true}, {"x.BRLX", false}, {"x.brlx.tmp", false},
        {".brlx", false},   {"x", false},           {"/", false},      {"d/x.brlx/", true},
    };
    for (const auto& c : cases) EXPECT_EQ(project::is_project_file(c.path), c.want) << c.path;
}

TEST(Show, FromSettingsAndApplyTouchOnlyTheFiveShowValues) {
    model::Settings s;
    s.fps = model::FpsMode::Fps25;
    s.host = "10.0.0.9";
    s.port = 7100;
    s.opts.deckDelayMs = 120;
    s.cues = {model::Cue::defaults()};
    s.device = "Mic";
    s.project = "/p.brlx";
    s.recent = {"/p.brlx"};
    s.locked = true;
    project::Show show = project::Show::from_settings(s);
    EXPECT_EQ(show.fps, model::FpsMode::Fps25);
    EXPECT_EQ(show.host, "10.0.0.9");
    EXPECT_EQ(show.port, 7100);
    EXPECT_EQ(show.opts, s.opts);
    EXPECT_EQ(show.cues, s.cues);

    model::Settings other;
    other.device = "Line";
    other.ltc2 = true;
    model::Settings want = other;
    want.fps = s.fps;
    want.host = s.host;
    want.port = s.port;
    want.opts = s.opts;
    want.cues = s.cues;
    std::move(show).apply_to(other);
    EXPECT_EQ(other, want);
}
